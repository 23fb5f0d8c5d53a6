/*
 * Turns tuner commands into $PLTCM sentences for the receiver, and reads back the tune and search
 * sentences it recognises. Inside the program frequencies are in 100 kHz steps, and on the wire
 * they are in 10 kHz units, so sending multiplies by kWireUnitsPerStep and reading divides by it.
 * Stepping wraps at the band edges from the published frequency, read under the data lock. A
 * search sends its parameter only when it changes, then mode A3, then the direction. After a
 * successful send, tunerMode becomes 0 for any search and 1 for everything else.
 */
#include <cstdio>
#include <cstring>
#include <string_view>

#include "receiver/receiver_state.h"
#include "receiver/operations.h"
#include "session/transport.h"
#include "link/sentence.h"
#include "text/text.h"

namespace rdstmc {
namespace {

constexpr unsigned kWireUnitsPerStep = 10;  // 100 kHz in the wire's 10 kHz units
constexpr int kSeekNarrow = 470;
constexpr int kSeekWide = 502;

constexpr char kModeA1[] = "$PLTCM,A1";
constexpr char kModeA3[] = "$PLTCM,A3";
constexpr char kSearchUp[] = "$PLTCM,+";
constexpr char kSearchDown[] = "$PLTCM,-";

// Tunes to `frequency` (100 kHz units) with no range check. The product is
// formed modulo 2^32, so any stored or requested value gives a defined
// sentence rather than signed overflow.
bool SendTune(ReceiverState& s, int frequency) {
    // For example, a frequency of 1000 becomes a wire value of 10000, giving "$PLTCM,H2,10000".
    const int wire = static_cast<int>(static_cast<unsigned>(frequency) * kWireUnitsPerStep);
    char text[32];
    std::snprintf(text, sizeof text, "$PLTCM,H2,%d", wire);
    return session::SendSentence(s, text);
}

// One 100 kHz step from `frequency`, also formed modulo 2^32.
int Stepped(int frequency, int step) {
    return static_cast<int>(static_cast<unsigned>(frequency) + static_cast<unsigned>(step));
}

// The read is taken under dataLock, the lock the decoders hold while updating the record, so it
// never sees a half-written update.
int StoredFrequency(ReceiverState& s) {
    platform::LockGuard guard(s.dataLock);
    return s.published.frequency;
}

// A receiver-driven search, with the search parameter sent first when it
// changes. The parameter is stored before it is sent and kept if that fails.
bool Search(ReceiverState& s, int parameter, const char* direction) {
    // exchange stores the new parameter and returns the old one. Two F470 seeks in a row therefore
    // send "$PLTCM,F,470" only once. A parameter of 0 (a plain seek) skips this step and leaves
    // the stored value unchanged.
    if (parameter != 0 && s.seekParameter.exchange(parameter) != parameter) {
        char text[32];
        std::snprintf(text, sizeof text, "$PLTCM,F,%d", parameter);
        if (!session::SendSentence(s, text)) return false;
    }
    return session::SendSentence(s, kModeA3) && session::SendSentence(s, direction);
}

}  // namespace

// A closed port returns false before anything is sent. Switching on the unsigned value sends every
// unknown command to the default case. tunerMode is stored only when the send succeeded.
bool ControlTuner(ReceiverState& s, TmcControlCmd command, int value) {
    if (!s.portOpen.load()) return false;
    bool sent = false;
    unsigned char mode = 1;
    switch (static_cast<unsigned>(command)) {
        case TmcTune:
            sent = SendTune(s, value);
            break;
        case TmcStepUp: {
            const int f = StoredFrequency(s);
            // At TmcBandTop, stepping up wraps to TmcBandBottom; below the top it moves one step
            // up.
            sent = SendTune(s, f == TmcBandTop ? TmcBandBottom : Stepped(f, 1));
            break;
        }
        case TmcStepDown: {
            const int f = StoredFrequency(s);
            sent = SendTune(s, f == TmcBandBottom ? TmcBandTop : Stepped(f, -1));
            break;
        }
        case TmcSeekUp: sent = Search(s, 0, kSearchUp); mode = 0; break;
        case TmcSeekDown: sent = Search(s, 0, kSearchDown); mode = 0; break;
        case TmcSeekUpF470: sent = Search(s, kSeekNarrow, kSearchUp); mode = 0; break;
        case TmcSeekDownF470: sent = Search(s, kSeekNarrow, kSearchDown); mode = 0; break;
        case TmcSeekUpF502: sent = Search(s, kSeekWide, kSearchUp); mode = 0; break;
        case TmcSeekDownF502: sent = Search(s, kSeekWide, kSearchDown); mode = 0; break;
        case TmcModeA1: sent = session::SendSentence(s, kModeA1); break;
        default: return false;
    }
    if (sent) s.tunerMode.store(mode);
    return sent;
}

bool ReadTunerCommand(const char* sentence, size_t length, int& frequency, int& search) {
    const std::string_view line(sentence, length);
    const auto is = [&](const char* command) {
        const size_t n = std::strlen(command);
        // The command must be followed immediately by '*'. For example, "$PLTCM,+*" matches
        // kSearchUp, while "$PLTCM,+5*" does not.
        return line.size() > n && line.compare(0, n, command) == 0 && line[n] == '*';
    };
    // Both outputs are zeroed first. A search sets only `search`, and a tune leaves `search` at 0.
    frequency = search = 0;
    if (is(kSearchUp) || is(kSearchDown)) {
        search = is(kSearchUp) ? 1 : -1;
        return true;
    }
    constexpr std::string_view kTune = "$PLTCM,H2,";
    if (line.compare(0, kTune.size(), kTune) != 0) return false;
    long long wire = 0;
    size_t at = kTune.size();
    bool negative = at < line.size() && line[at] == '-';
    if (negative) ++at;
    const size_t digits = at;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9' && at - digits < 10) wire = wire * 10 + (line[at++] - '0');
    if (at == digits || at >= line.size() || line[at] != '*') return false;
    frequency = static_cast<int>((negative ? -wire : wire) / static_cast<long long>(kWireUnitsPerStep));
    return true;
}

// The wide text is converted into an ASCII buffer of kMaxCommandLength + 1 bytes. A failed
// conversion returns false without sending anything.
bool SendCommand(ReceiverState& s, const unsigned short text[]) {
    if (!s.portOpen.load()) return false;
    char ascii[kMaxCommandLength + 1];
    if (!text::WideToAscii(text, ascii, sizeof ascii)) return false;
    return session::SendSentence(s, ascii);
}

}  // namespace rdstmc

// These free functions act on the receiver that rdstmc::State() returns.
bool TmcControlTuner(TmcControlCmd command, int value) { return rdstmc::ControlTuner(rdstmc::State(), command, value); }
bool TmcSendCommand(const unsigned short text[]) { return rdstmc::SendCommand(rdstmc::State(), text); }
