// What the library reports, handed to the view and the traffic picture: the
// listeners of the monitor and the service alike.
#pragma once
#include <atomic>
#include <mutex>
#include <string>

#include <rdstmc.h>
#include <rdstmc_ext.h>
#include <rdstmc_rds.h>

#include "traffic.h"
#include "view.h"

namespace rdstmc::app {

class Listeners : public ITmcFrequencyListener,
                  public ITmcRdsListener,
                  public ITmcStatusListener,
                  public ITmcRawDataListener,
                  public ITmcDeviceListener,
                  public ITmcGroupListener {
public:
    Listeners(View& view, Traffic& traffic) : view_(view), traffic_(traffic) {}

    void OnFrequencyChanged(int frequency, int quality, unsigned char tunerMode) override {
        view_.Frequency(frequency, quality, tunerMode);
    }
    void OnRadioText(const unsigned short* text) override {
        view_.RadioText(text);
    }
    void OnRdsTime(const TmcRdsTime& time) override {
        view_.Time(time);
    }
    // The receiver repeats the name about once a second; show changes only.
    void OnStationName(int pi, const unsigned short* name) override {
        const std::string key = std::to_string(pi) + ":" + Utf8(name);
        if (key == lastStation_) return;
        lastStation_ = key;
        view_.Station(static_cast<unsigned>(pi), name);
    }
    void OnAlternativeFrequencies(const int* list) override {
        view_.AlternativeFrequencies(list);
    }
    void OnStatusChanged(const TmcStatus& status) override {
        view_.Status(status);
        if (status == TmcStatusStopped) stopped_.store(true);
    }
    void OnRawData(const unsigned int& word0, const unsigned int& word1) override {
        traffic_.Group(word0, word1);
    }
    // Every group, for all of RDS beside the subset the listeners above report.
    void OnRdsGroup(const TmcRdsGroup& group) override {
        const uint32_t changes = rds_.Feed(group);
        if (changes) view_.Rds(changes, rds_.State());
        if (changes & kRdsServiceName) KeepName(rds_.State().serviceName);
        if (RdsGroupTypeOf(group.blocks[1]) == kRdsGroup1A) {
            traffic_.Group(static_cast<unsigned>(group.blocks[0]) << 16 | group.blocks[1],
                           static_cast<unsigned>(group.blocks[2]) << 16 | group.blocks[3]);
        }
    }
    void OnDeviceChanged(bool present) override {
        view_.Device(present);
        if (present) cameBack_.store(true);
    }

    // For a source with no module to report the station's name (a
    // multiplex decoded here): the name this decoder found, once after each
    // change, so that RDS is decoded once a group. The receiver takes no
    // feed from inside its own callback, so the name waits here for the
    // source to tell it once the group is handed over.
    bool TakeNewName(std::string& name) {
        if (!nameWaiting_.exchange(false)) return false;
        std::lock_guard<std::mutex> guard(nameLock_);
        name = newName_;
        return true;
    }
    // The station may be another (a retune, a return after silence): its RDS
    // is decoded afresh, its name told again. From the thread that feeds the
    // receiver, between groups.
    void StartAfresh() { rds_.Reset(); }

    bool Stopped() const { return stopped_.load(); }
    // True once after the receiver came back from being disconnected.
    bool CameBack() { return cameBack_.exchange(false); }

private:
    void KeepName(const char* name) {
        std::lock_guard<std::mutex> guard(nameLock_);
        newName_ = name;
        nameWaiting_ = true;
    }

    View& view_;
    Traffic& traffic_;
    std::string lastStation_;  // reader thread only
    RdsDecoder rds_;           // reader thread only
    std::mutex nameLock_;
    std::string newName_;      // nameLock_
    std::atomic<bool> nameWaiting_{false};
    std::atomic<bool> stopped_{false};
    std::atomic<bool> cameBack_{false};
};

}  // namespace rdstmc::app
