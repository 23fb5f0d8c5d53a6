// How the programs show each event: one readable line, or one JSON
// object per line. Safe to call from any thread; lines never interleave.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <rdstmc.h>
#include <rdstmc_rds.h>
#include <rdstmc_tmc.h>

#include "band_picture.h"
#include "event.h"

namespace rdstmc::app {

class View {
public:
    // `flushEachLine`: each line goes out as it is made, for a reader
    // following the output; otherwise output is written in large blocks.
    View(std::FILE* out, bool json, bool flushEachLine = true);
    // Events, with their JSON lines, to `sink`, which outlives the view.
    explicit View(EventSink& sink);
    // The view of one station of many, beside the program's own `program`
    // (a file's view) on the same output and clock: each line carries the
    // station's frequency (a column; "mhz" in JSON) and goes out as made.
    // Beside a sink's view, its lines go to the same sink, and their state
    // keys stand under the station's ("98.2/station"), so that each
    // station's state stands apart.
    View(const View& program, double stationHz);

    void Status(TmcStatus status);
    void Frequency(int frequency, int quality, int tunerMode);
    void Health(int health);
    void Station(unsigned pi, const unsigned short* name);
    void RadioText(const unsigned short* text);
    void Time(const TmcRdsTime& time);
    void AlternativeFrequencies(const int* list);
    void RawGroup(unsigned word0, unsigned word1);
    // What an RDS group changed (RdsChange bits) in its station's state:
    // one "rds" line per item.
    void Rds(uint32_t changes, const RdsState& state);
    // A decoded TMC message, with event and location names where the
    // tables are given (either may be null).
    void TrafficMessage(const TmcMessage& message, const EventTable* events, const LocationTable* locations);
    // A change of the traffic picture, and the whole picture.
    void TrafficChange(TrafficPicture::Change change, const TmcStoredMessage& message, const EventTable* events,
                       const LocationTable* locations);
    void TrafficPictureNow(const std::vector<TmcStoredMessage>& messages, const EventTable* events,
                           const LocationTable* locations);
    // The event TrafficPictureNow would make as JSON, not shown: for a
    // reader that joins later.
    Event TrafficPictureEvent(const std::vector<TmcStoredMessage>& messages, const EventTable* events,
                              const LocationTable* locations);
    // The same of a band's merged picture: each message lists its "stations".
    Event TrafficPictureEvent(const std::vector<MergedMessage>& messages, const EventTable* events,
                              const LocationTable* locations);
    // A feature of the map layer came or changed (`feature`), or went
    // (null), bringing the layer to `revision`.
    void MapFeature(uint64_t revision, const std::string& id, const Value* feature);
    // Seconds since the view began: the time its events carry.
    double Seconds() const;
    void TrafficSystem(const TmcSystemInfo& system);
    void TrafficTuning(const TmcTuningInfo& tuning);
    // The receiver's device went away (false) or is back (true).
    void Device(bool present);
    // A remark from the monitor itself (what it is doing, why it stopped).
    void Note(const std::string& text);
    // A remark of the input (what it is doing, why it ended): the latest
    // stands as state, for a reader that joins later.
    void InputNote(const std::string& text);

private:
    // `fields` is the JSON members after "event"; `text` the readable rest,
    // after `label` (the event's name when null); `stateKey` what it brings
    // up to date, empty for none. Only the form shown is made by callers.
    void Emit(EventKind kind, std::string stateKey, Object fields, std::string text, const char* label = nullptr);
    // Emit's work, under mutex_.
    void Deliver(EventKind kind, std::string stateKey, Object fields, std::string text, const char* label);
    // A change of the picture: the event carries the message's identity.
    void Change(Object fields, std::string text, const TmcStoredMessage& stored, TrafficPicture::Change change);
    // An event that brings its own name's state up to date.
    void EmitState(EventKind kind, Object fields, std::string text, const char* label = nullptr);

    std::FILE* out_ = nullptr;
    EventSink* sink_ = nullptr;
    bool json_;
    bool flushEachLine_;
    std::chrono::steady_clock::time_point start_;
    long long stationKhz_ = 0;  // the station's frequency; 0 for a program's own view
    std::mutex mutex_;
    Event event_;       // mutex_: the event being written
    std::string line_;  // mutex_: its JSON line
};

// UTF-16 from the library to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf8(const unsigned short* text);

// Text with its control characters shown as \xNN: a line shows them, never obeys them.
std::string Printable(const std::string& text);

// A stored message's JSON members, as a "tmc_change" line carries them.
Object StoredMessageJson(const TmcStoredMessage& message, const EventTable* events,
                              const LocationTable* locations);

// A stretch in words: "A99 Nordring: Zentrum Süd (3) → Messe (4), 1 location,
// towards Hafen"; its road, and one of its places.
std::string StretchWords(const TmcStretch& stretch);
std::string RoadWords(const TmcStretch& stretch);
std::string PlaceWords(const TmcPlace& place);

}  // namespace rdstmc::app
