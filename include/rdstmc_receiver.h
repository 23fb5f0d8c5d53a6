/*
 * rdstmc::Receiver: a receiver as a C++ object. Each one has its own port,
 * feed or recording, its own state, listeners, status and log, exactly as a
 * C handle from rdstmc_receiver_new (rdstmc_c.h); Receiver::Default() is the
 * one the classic Tmc... functions act on. Every member has the contract of
 * the classic function of the same name, for this receiver alone; paths,
 * ports and commands are UTF-8.
 *
 * Threads: a receiver's listeners are called on its own workers (or inside
 * its Feed), one at a time. A callback may use any receiver, its own
 * included, except to feed or destroy its own; what it calls never waits
 * (rdstmc_ext.h says what a feed from a callback does).
 */
#ifndef RDSTMC_RECEIVER_H
#define RDSTMC_RECEIVER_H

#include <cstddef>

#include "rdstmc.h"
#include "rdstmc_ext.h"

struct rdstmc_receiver;

namespace rdstmc {

class RDSTMC_API Receiver {
public:
    /* A receiver of its own, closed. Throws std::bad_alloc when there is no memory. */
    Receiver();
    /* Closes it, stops its replay and log, disconnects its listeners (waiting
     * for calls in progress) and frees it. From its own callback, or when a
     * callback does not return within seconds, it is closed and kept instead. */
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    /* The receiver the classic functions act on; it lives as long as the process. */
    static Receiver& Default();

    /* ---- Connection ---- */
    bool Open(const char* port, unsigned baud);
    bool Close();
    bool IsOpen() const;
    bool Reopen();
    bool IsDevicePresent() const;
    TmcError LastError() const;

    /* ---- Bytes or groups the program received itself ---- */
    bool OpenFeed(TmcWriteFunction write, void* context);
    bool Feed(const void* bytes, size_t length);
    bool FeedGroup(const TmcRdsGroup& group, unsigned tick);
    bool OpenTunerFeed(TmcTunerFunction tune, void* context);
    bool FeedTuning(int frequency, int quality, unsigned tick);
    bool FeedStationName(const char name[8], unsigned tick);

    /* ---- Recording and replay ---- */
    bool StartLogging(const char* path);
    bool StopLogging();
    bool StartSimulation(const char* path);
    bool StopSimulation();

    /* ---- Queries ---- */
    TmcStatus GetStatus() const;
    bool GetTunerFrequency(int& frequency) const;
    bool GetRdsHealth(int& health) const;
    bool GetRdsAF(int list[25]) const;
    bool GetRdsStation(unsigned long& pi, unsigned short name[], int capacity) const;
    bool GetRadioText(unsigned short text[], int capacity) const;
    bool GetRdsTime(TmcRdsTime& time) const;
    bool GetSentenceTick(unsigned& tick) const;

    /* ---- Commands ---- */
    bool ControlTuner(TmcControlCmd command, int value);
    bool SendCommand(const char* text);

    /* ---- Listeners: as Connect and Disconnect in rdstmc.h ---- */
    bool Connect(ITmcFrequencyListener* listener);
    bool Connect(ITmcRdsListener* listener);
    bool Connect(ITmcStatusListener* listener);
    bool Connect(ITmcRawDataListener* listener);
    bool Connect(ITmcDeviceListener* listener);
    bool Connect(ITmcGroupListener* listener);
    bool Disconnect(ITmcFrequencyListener* listener);
    bool Disconnect(ITmcRdsListener* listener);
    bool Disconnect(ITmcStatusListener* listener);
    bool Disconnect(ITmcRawDataListener* listener);
    bool Disconnect(ITmcDeviceListener* listener);
    bool Disconnect(ITmcGroupListener* listener);

    /* The same receiver as a C handle, for the rdstmc_receiver_ functions. */
    rdstmc_receiver* Handle() const;

private:
    struct DefaultTag {};
    explicit Receiver(DefaultTag);
    rdstmc_receiver* handle_;
};

}  /* namespace rdstmc */

#endif
