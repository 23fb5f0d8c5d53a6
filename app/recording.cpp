/*
 * Writes and reads recordings of timestamped sentences, one record per line. AppendLogRecord and
 * LogRecord format a record through rdstmc_log_record. RecordReader walks a buffer line by line
 * with rdstmc_read_log_record, and ParseRecording and ReadRecording gather its records from a
 * string or a file. PlaybackGap turns two stamps into the pause that playback waits.
 */
#include "recording.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <rdstmc_c.h>

namespace rdstmc::app {

// Unsigned subtraction survives the stamp wrapping: previous 2147483000 and stamp -2147483000 give
// 1296 ms. A difference of 2^31 or more counts as going back and gives zero; anything else is
// capped at kLongestPlaybackGap.
std::chrono::milliseconds PlaybackGap(int32_t previous, int32_t stamp) {
    const uint32_t gap = static_cast<uint32_t>(stamp) - static_cast<uint32_t>(previous);
    if (gap >= 0x80000000u) return std::chrono::milliseconds::zero();
    return std::min(std::chrono::milliseconds(gap), kLongestPlaybackGap);
}

void AppendLogRecord(std::string& out, int32_t stamp, std::string_view sentence) {
    // "[-2147483648]," and the longest line the log keeps, and the terminator.
    char record[14 + 255 + 1 + 1];
    const size_t n = rdstmc_log_record(stamp, sentence.data(), sentence.size(), record, sizeof record);
    // A zero or oversized length appends nothing; otherwise the last of the n bytes is not
    // appended.
    if (n > 0 && n <= sizeof record) out.append(record, n - 1);
}

std::string LogRecord(int32_t stamp, std::string_view sentence) {
    std::string record;
    AppendLogRecord(record, stamp, sentence);
    return record;
}

bool RecordReader::Next(int32_t& stamp, std::string_view& sentence) {
    while (at_ < end_) {
        // Finds the end of the current line.
        const char* feed = static_cast<const char*>(std::memchr(at_, '\n', static_cast<size_t>(end_ - at_)));
        if (feed == nullptr) break;  // an unfinished last line is not played
        const char* line = at_;
        // The cursor moves past the newline before parsing, so a line that fails to parse is
        // skipped, not retried.
        at_ = feed + 1;
        uint32_t stamp32 = 0;
        size_t sentenceAt = 0;
        if (!rdstmc_read_log_record(line, static_cast<size_t>(at_ - line), &stamp32, &sentenceAt)) continue;
        stamp = static_cast<int32_t>(stamp32);
        // The view runs to and includes the newline and points into the reader's buffer, so it is
        // valid only while that text lives.
        sentence = std::string_view(line + sentenceAt, static_cast<size_t>(at_ - line) - sentenceAt);
        return true;
    }
    // Once the end or an unfinished tail is reached, every later call returns false.
    at_ = end_;
    return false;
}

std::vector<RecordedSentence> ParseRecording(const std::string& text) {
    std::vector<RecordedSentence> out;
    RecordReader reader(text);
    int32_t stamp;
    std::string_view sentence;
    while (reader.Next(stamp, sentence)) out.push_back({stamp, std::string(sentence)});
    return out;
}

bool ReadRecording(const std::string& path, std::vector<RecordedSentence>& out, std::string& error) {
    // u8path reads the path as UTF-8.
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Only a read error fails here; an empty file gives an empty list and true.
    if (in.bad()) {
        error = "read error";
        return false;
    }
    out = ParseRecording(text.str());
    return true;
}

}  // namespace rdstmc::app
