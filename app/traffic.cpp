/*
 * Turns RDS groups into a traffic picture. Group picks out the groups the decoder reads and feeds
 * them to it. Apply hands each decoded message to the picture, stamped with the time of the
 * sentence it came in. Tick lets the picture's clock expire messages. Every change passes through
 * Changed to the view and marks the picture as both unsaved and unmapped. The map layer is
 * rewritten at once, while the picture file is saved at most every ten seconds of wall time and on
 * ShowPicture. mutex_ guards the decoder and the picture between Group and the other callers.
 */
#include "traffic.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include <rdstmc_rds.h>

#include "geojson.h"
#include "system.h"
#include "tool_support.h"

namespace rdstmc::app {
namespace {

// A changed picture is written at most this often while a program runs,
// and always at its end.
constexpr int64_t kSaveIntervalSeconds = 10;

}  // namespace

bool LoadTables(const std::string& eventsPath, const std::string& locationsPath, EventTable& events,
                LocationTable& locations, std::string& error) {
    // An empty path skips that table. The events load first, so if they fail the locations are
    // never tried.
    if (!eventsPath.empty() && !events.Load(eventsPath, error)) return false;
    return locationsPath.empty() || locations.Load(locationsPath, error);
}

Traffic::Traffic(View& view, const TrafficOptions& options, RecordingClock& clock,
                 std::function<bool(unsigned&)> sentenceTick)
    : view_(view), options_(options), clock_(clock), sentenceTick_(std::move(sentenceTick)) {}

bool Traffic::Restore(std::string& error, std::string& warning) {
    if (options_.pictureFile.empty()) return true;
    std::lock_guard<std::mutex> guard(mutex_);
    // No file yet is a first run, not a fault.
    std::error_code ignored;
    const std::filesystem::file_status status = std::filesystem::status(app::PathOf(options_.pictureFile), ignored);
    // A status error yields an unknown status, which counts as nonexistent here, so the run starts
    // empty.
    if (!std::filesystem::exists(status)) return true;
    // A pipe or a device would hold the start (and its stop signal) until
    // another program opened it, and is no place to keep a picture.
    if (!std::filesystem::is_regular_file(status)) {
        error = options_.pictureFile + ": not a regular file, so no place for the traffic picture";
        return false;
    }
    // A picture that fails to load is either set aside in favour of an empty start, or stays an
    // error.
    if (!picture_.Load(options_.pictureFile, clock_.Now(), error)) return SetAside(error, warning);
    view_.Note("restored " + std::to_string(picture_.Size()) + " traffic messages from " + options_.pictureFile);
    // Each restored message is told as New, so the view and the map show it as if it had just
    // arrived.
    for (size_t i = 0; i < picture_.Size(); ++i) Changed(TrafficPicture::Change::New, picture_.At(i));
    WriteMap();
    return true;
}

bool Traffic::SetAside(std::string& error, std::string& warning) {
    // A file that cannot even be read is no damaged picture: it stays, refused.
    if (!options_.setDamagedFileAside || !std::ifstream(app::PathOf(options_.pictureFile), std::ios::binary)) return false;
    std::string stamp = IsoUtc(static_cast<long long>(std::time(nullptr)));
    // The timestamp loses its '-' and ':' to suit a file name, keeping the digits, T and Z.
    stamp.erase(std::remove_if(stamp.begin(), stamp.end(), [](char c) { return c == '-' || c == ':'; }), stamp.end());
    const std::string aside = options_.pictureFile + ".damaged-" + stamp;
    std::error_code failed;
    std::filesystem::rename(app::PathOf(options_.pictureFile), app::PathOf(aside), failed);
    if (failed) {
        error += "; it could not be moved aside (" + failed.message() + ")";
        return false;
    }
    // On success the load error becomes the warning and error is emptied, so Restore reports
    // success.
    warning = error + "; moved aside to " + aside + ", starting with an empty picture";
    error.clear();
    view_.Note(warning);
    return true;
}

void Traffic::Group(uint32_t word0, uint32_t word1) {
    const RdsGroupType group = RdsGroupTypeOf(static_cast<uint16_t>(word0));
    // The second word's low 16 bits are taken as the application id that IsTmcAid tests.
    const unsigned aid = word1 & 0xFFFF;
    // Shown as blocks with --raw, or when the decoder does not read the group
    // (a 3A group of another application).
    const bool decoded = group == kRdsGroup1A || group == kRdsGroup4A || group == kRdsGroup8A ||
                         (group == kRdsGroup3A && IsTmcAid(aid));
    if (options_.raw || !decoded) view_.RawGroup(word0, word1);

    unsigned tick = 0;
    // Uses the time of the sentence that carried the group, on the clock's timeline, when the
    // source can give it, and the clock's present otherwise. It is taken before the lock.
    const int64_t now = sentenceTick_(tick) ? clock_.At(tick) : clock_.Now();
    std::lock_guard<std::mutex> guard(mutex_);
    int64_t utc = 0;
    int offset = 0;
    // A clock-time group moves the picture's local offset; the decoder still gets the group as
    // well.
    if (TmcClockTimeOf(word0, word1, utc, offset)) picture_.SetLocalOffset(offset);
    switch (decoder_.Feed(word0, word1)) {
        case TmcDecoder::Result::Message:
            // With allMessages, every decoded message is shown before Apply, whether or not it
            // changes the picture.
            if (options_.allMessages) view_.TrafficMessage(decoder_.Message(), options_.events, options_.locations);
            Apply(decoder_.Message(), now);
            break;
        case TmcDecoder::Result::SystemInfo:
            // A country code alone is no TMC service.
            if (decoder_.SystemInfo().aid != 0) view_.TrafficSystem(decoder_.SystemInfo());
            break;
        case TmcDecoder::Result::TuningInfo: view_.TrafficTuning(decoder_.TuningInfo()); break;
        case TmcDecoder::Result::None: break;
    }
}

void Traffic::Changed(TrafficPicture::Change change, const TmcStoredMessage& stored) {
    view_.TrafficChange(change, stored, options_.events, options_.locations);
    changed_ = mapChanged_ = true;
}

void Traffic::Apply(const TmcMessage& message, int64_t now) {
    picture_.Apply(message, now, [&](TrafficPicture::Change c, const TmcStoredMessage& s) { Changed(c, s); });
    // The map follows each change at once, while saving waits for Tick.
    if (mapChanged_) WriteMap();
}

void Traffic::Tick() {
    std::lock_guard<std::mutex> guard(mutex_);
    picture_.Advance(clock_.Now(), [&](TrafficPicture::Change c, const TmcStoredMessage& s) { Changed(c, s); });
    if (mapChanged_) WriteMap();
    // Saves at most once every kSaveIntervalSeconds of wall time, counted from the last attempt.
    if (changed_ && WallClockUtc() - savedAt_ >= kSaveIntervalSeconds) Save();
}

void Traffic::ShowPicture() {
    std::lock_guard<std::mutex> guard(mutex_);
    picture_.Advance(clock_.Now(), [&](TrafficPicture::Change c, const TmcStoredMessage& s) { Changed(c, s); });
    std::vector<TmcStoredMessage> messages;
    for (size_t i = 0; i < picture_.Size(); ++i) messages.push_back(picture_.At(i));
    view_.TrafficPictureNow(messages, options_.events, options_.locations);
    // Saves whether or not anything changed, so the file is current at the end.
    Save();
    WriteMap();
}

void Traffic::WithPicture(const std::function<void(const std::vector<TmcStoredMessage>&)>& f) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<TmcStoredMessage> messages;
    messages.reserve(picture_.Size());
    for (size_t i = 0; i < picture_.Size(); ++i) messages.push_back(picture_.At(i));
    // f runs on a copy while holding mutex_. Calling back into this Traffic from f would deadlock,
    // because std::mutex is not recursive.
    f(messages);
}

TmcSystemInfo Traffic::System() {
    std::lock_guard<std::mutex> guard(mutex_);
    return decoder_.SystemInfo();
}

void Traffic::WriteMap() {
    // The flag is cleared before writing, so a failed write is retried only at the next change,
    // not on every group.
    mapChanged_ = false;
    if (options_.geoJsonFile.empty()) return;
    std::vector<TmcStoredMessage> messages;
    for (size_t i = 0; i < picture_.Size(); ++i) messages.push_back(picture_.At(i));
    const bool written = app::ReplaceFileContent(options_.geoJsonFile, GeoJson(messages, options_.events, options_.locations));
    if (!written) view_.Note(options_.geoJsonFile + ": the map layer could not be written");
    TellFileTrouble(mapFailing_, written, options_.geoJsonFile, options_.geoJsonFile + ": the map layer could not be written");
}

void Traffic::Save() {
    // Stamped even when no file is set or the save fails, which spaces retries by the save
    // interval.
    savedAt_ = WallClockUtc();
    changed_ = false;
    if (options_.pictureFile.empty()) return;
    std::string error;
    const bool saved = picture_.Save(options_.pictureFile, error);
    if (!saved) view_.Note(error);
    TellFileTrouble(saveFailing_, saved, options_.pictureFile, error);
}

void Traffic::TellFileTrouble(bool& failing, bool fine, const std::string& file, const std::string& error) {
    // Reports only a change of state: the first failure with its error, then nothing until a write
    // succeeds, which is told once as "written again".
    if (!options_.onFileTrouble || failing == !fine) return;
    failing = !fine;
    options_.onFileTrouble(fine ? file + ": written again" : error);
}

}  // namespace rdstmc::app
