/*
 * Turns a --replay argument into something playable. It reads the whole input, a file or standard
 * input, into memory. It then decides whether the input is already in the log format or must be
 * converted from another tool's groups. When the library needs a path, it hands over the original
 * file or a temporary copy. RecordStream walks the same content one record at a time, through
 * RecordReader for a log or GroupConverter for a converted source, so a ReplaySource is prepared
 * first and must outlive every stream made over it.
 */
#include "replay_source.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "converter.h"
#include "recording.h"
#include "system.h"
#include "tool_support.h"

namespace rdstmc::app {

namespace {

constexpr char kStandardInput[] = "-";

// Appends all of `in`, in large blocks.
void ReadAll(std::istream& in, std::string& content) {
    // The loop also runs after a short final read: read reports failure on it, but gcount still
    // holds the bytes it got, so the tail is appended before the loop stops.
    constexpr size_t kBlock = 1 << 16;
    char block[kBlock];
    while (in.read(block, kBlock) || in.gcount() > 0) content.append(block, static_cast<size_t>(in.gcount()));
}

}  // namespace

bool ReadInput(const std::string& file, std::string& content, std::string& error) {
    if (file == kStandardInput) {
        app::UseBinaryStandardStreams();
        ReadAll(std::cin, content);
        if (std::cin.bad()) error = "standard input cannot be read";
        return !std::cin.bad();
    }
    std::error_code status;
    // A directory is refused by its own check before opening, so it gets a message of its own
    // rather than a read error.
    if (std::filesystem::is_directory(app::PathOf(file), status)) {
        error = file + ": is a directory, not a recording";
        return false;
    }
    std::ifstream in(app::PathOf(file), std::ios::binary);
    // The size only reserves room; this overload sets status instead of throwing, and when the
    // size is unknown reading goes on without the reservation.
    const std::uintmax_t size = std::filesystem::file_size(app::PathOf(file), status);
    if (!status) content.reserve(static_cast<size_t>(size));
    if (!in) {
        // errno here is the one left by the failed open just above.
        error = file + ": cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    ReadAll(in, content);
    if (in.bad()) error = file + ": cannot be read";
    return !in.bad();
}

std::string ConversionNote(const convert::Conversion& c) {
    return "converted " + std::to_string(c.groups) + " RDS groups" +
           (c.timed ? " with their own times" : ", placed 88 ms apart") +
           (c.incomplete ? ", " + std::to_string(c.incomplete) + " incomplete ones skipped" : "");
}

ReplaySource PrepareReplay(const std::string& file, bool needFile) {
    ReplaySource source;
    const std::string name = file == kStandardInput ? "standard input" : file;
    std::string content;
    if (!ReadInput(file, content, source.error)) return source;
    if (content.empty()) {
        source.error = name + ": is empty";
        return source;
    }
    // Standard input always needs a copy, because the library is handed a file to open.
    bool copy = file == kStandardInput;
    int32_t stamp;
    std::string_view sentence;
    // A log shows itself in its first lines; a group list of millions is not
    // searched through for one.
    constexpr size_t kFormatWindow = 64 * 1024;
    // Only the first 64 KiB are tried, so a log whose first record lies beyond byte 65536 is not
    // seen as a log and goes on to the converter.
    if (app::RecordReader(std::string_view(content).substr(0, kFormatWindow)).Next(stamp, sentence)) {
        source.content = std::move(content);
        // A log that cannot be opened for writing is also played from a private copy.
        copy = copy || !app::CanWrite(file);
    } else {
        // The converter only has to yield one record for the content to count as convertible.
        if (!convert::GroupConverter(content, 0).Next(stamp, sentence)) {
            source.error = name +
                           ": nothing to play. Expected a recording in the library's log format "
                           "(\"[tick],$PLT...\" lines), an RDS Spy log (\"PPPP BBBB CCCC DDDD @YYYY/MM/DD "
                           "HH:MM:SS.ss\") or a list of hexadecimal RDS groups (four blocks a line)";
            return source;
        }
        source.content = std::move(content);
        source.converted = true;
        copy = true;
    }
    // Without needFile nothing is converted here; RecordStream converts while reading.
    if (!needFile) return source;
    std::string log = source.content;
    if (source.converted) {
        // Converted whole, for the library's own replay of a file.
        const convert::Conversion c = convert::Convert(source.content, 0);
        source.note = ConversionNote(c);
        log = c.log;
    }
    // An empty path from the temporary copy means it could not be made, and that becomes the
    // error.
    source.path = copy ? app::WriteTemporaryFile(log) : file;
    source.temporary = copy;
    if (source.path.empty()) source.error = name + ": cannot make a temporary copy to play";
    return source;
}

RecordStream::RecordStream(const ReplaySource& source) {
    if (source.converted) {
        converter_.emplace(source.content, 0);
    } else {
        log_.emplace(source.content);
    }
}

bool RecordStream::Next(int32_t& stamp, std::string_view& sentence) {
    return converter_ ? converter_->Next(stamp, sentence) : log_->Next(stamp, sentence);
}

bool RecordStream::Next(int32_t& stamp, std::string_view& sentence, uint16_t blocks[4], bool& isGroup) {
    // A log record never sets isGroup, so it is cleared first for that path.
    isGroup = false;
    return converter_ ? converter_->NextRecord(stamp, sentence, blocks, isGroup) : log_->Next(stamp, sentence);
}

bool ReadAnyRecording(const std::string& file, std::vector<RecordedSentence>& records, std::string& error) {
    const ReplaySource source = PrepareReplay(file, false);
    // The comma expression stores the message and returns false.
    if (!source.error.empty()) return error = source.error, false;
    RecordStream stream(source);
    int32_t stamp = 0;
    std::string_view sentence;
    while (stream.Next(stamp, sentence)) records.push_back({stamp, std::string(sentence)});
    return true;
}

// Counts are what the converter has read so far, not a total for the file.
const convert::Conversion* RecordStream::Converted() const { return converter_ ? &converter_->Counts() : nullptr; }

}  // namespace rdstmc::app
