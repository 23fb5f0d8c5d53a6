/*
 * Gives tests direct reach into the receiver's shared state record and the status worker's
 * activity events, reading or setting single fields so a test can check or steer the decoders
 * without a port.
 */
#include "support/seams.h"

#include "receiver/receiver_state.h"
#include "status/status_worker.h"

namespace rdstmc::test {

void SetQueriesAvailable(bool available) { State().replayRunning.store(available); }

// Published values are zeroed first; then the quality ring and the decoder scratch are replaced
// with default-built ones while dataLock is held.
void ResetDecoders() {
    ZeroFillPublished(State());
    ReceiverState& s = State();
    platform::LockGuard guard(s.dataLock);
    s.quality = QualityRing{};
    s.scratch = DecoderScratch{};
}

int AfExpected() { return State().scratch.afExpected; }
int AfCollected() { return State().scratch.afCollected; }
uint32_t LastRdsTick() { return State().scratch.lastRdsTick; }
uint32_t LastTmcTick() { return State().scratch.lastTmcTick; }
uint64_t LogRecordsLost() { return State().logRecordsLost.load(); }
unsigned char TunerMode() { return State().tunerMode.load(); }
int SeekParameter() { return State().seekParameter.load(); }
void SetTunerMode(unsigned char mode) { State().tunerMode.store(mode); }

platform::NamedEvent* RdsEvent() { return RdsActivityEvent(); }
platform::NamedEvent* TmcEvent() { return TmcActivityEvent(); }

// Reports whether the event was set and leaves it reset, so a second call with no new activity
// returns false.
bool TakeRdsActivity() {
    const bool set = State().rdsActivity.Wait(0);
    State().rdsActivity.Reset();
    return set;
}

bool TakeTmcActivity() {
    const bool set = State().tmcActivity.Wait(0);
    State().tmcActivity.Reset();
    return set;
}

void OpenActivityEvents() { rdstmc::OpenActivityEvents(); }

}  // namespace rdstmc::test
