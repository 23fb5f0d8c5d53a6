// Reading a recording's groups without playing it.
#include <cstring>

#include "link/framing.h"
#include "link/sentence.h"
#include "platform/file.h"
#include "record/log_record.h"
#include "rdstmc_c.h"
#include "rdstmc_ext.h"

namespace {

// Carries the program's sentence callback, its user pointer, and the stamp of the log line being
// read. ParseLogRecord sets stamp for each record before that record's sentences are handed on.
struct Reader {
    rdstmc_recorded_sentence_fn sentence;
    void* user;
    uint32_t stamp;
};

// Called by SplitSentences for each sentence in a record. Each sentence is reported with its
// record's stamp.
void TakeSentence(void* context, const char* line, size_t length) {
    const Reader* reader = static_cast<const Reader*>(context);
    reader->sentence(reader->user, reader->stamp, line, length);
}

struct GroupReader {
    rdstmc_recorded_group_fn group;
    void* user;
};

// Sentences that TmcReadGroupSentence cannot read as a group are skipped without telling the
// program.
void TakeGroup(void* context, uint32_t stamp, const char* sentence, size_t length) {
    const GroupReader* reader = static_cast<const GroupReader*>(context);
    TmcRdsGroup group;
    if (TmcReadGroupSentence(sentence, length, group)) reader->group(reader->user, stamp, group.blocks);
}

// One line of the log, [line, end) with its line feed; its sentence is
// checked as the library checks what a port delivers.
void TakeRecord(Reader& reader, char* line, char* end) {
    size_t sentenceAt = 0;
    // A line that is not a valid record is dropped as a whole.
    if (!rdstmc::ParseLogRecord(line, end, reader.stamp, sentenceAt)) return;
    // Anything left after the record's last complete sentence is not looked at again.
    size_t remainder = 0;
    rdstmc::SplitSentences(line + sentenceAt, end, remainder, TakeSentence, &reader);
}

}  // namespace

extern "C" bool rdstmc_read_recording(const char* path, rdstmc_recorded_group_fn group, void* user) {
    if (group == nullptr) return false;
    GroupReader reader = {group, user};
    return rdstmc_read_recording_sentences(path, TakeGroup, &reader);
}

extern "C" size_t rdstmc_log_record(int32_t stamp, const char* sentence, size_t length, char* out, size_t capacity) {
    char record[rdstmc::kLogRecordSize];
    // A null sentence is allowed only when its length is zero.
    if (sentence == nullptr && length > 0) return 0;
    const size_t n = rdstmc::FormatLogRecord(stamp, sentence, length, record);
    // Copies only when there is room for the record and its terminator, but always returns n + 1.
    // For example, with n of 30 and capacity 30, nothing is written and 31 is returned, telling
    // the caller the size it needs.
    if (out != nullptr && capacity > n) {
        std::memcpy(out, record, n);
        out[n] = '\0';
    }
    return n + 1;
}

extern "C" bool rdstmc_read_log_record(const char* line, size_t length, uint32_t* stamp, size_t* sentence_at) {
    if (line == nullptr || stamp == nullptr || sentence_at == nullptr) return false;
    return rdstmc::ParseLogRecord(line, line + length, *stamp, *sentence_at);
}

extern "C" size_t rdstmc_frame_sentence(const char* body, char* out, size_t capacity) {
    char framed[rdstmc::kLineBufferSize];
    const size_t length = body != nullptr ? rdstmc::FrameSentence(body, framed) : 0;
    // Zero means there was no body or FrameSentence gave nothing. Success always returns at least
    // 1, so the two cases stay apart.
    if (length == 0) return 0;
    if (out != nullptr && capacity > length) std::memcpy(out, framed, length + 1);
    return length + 1;
}

extern "C" bool rdstmc_read_recording_sentences(const char* path, rdstmc_recorded_sentence_fn sentence, void* user) {
    if (path == nullptr || sentence == nullptr) return false;
    rdstmc::platform::File file = rdstmc::platform::FileOpenRead(path);
    if (!file.IsOpen()) return false;
    Reader reader = {sentence, user, 0};
    char buffer[rdstmc::kReceiveBufferSize];
    size_t held = 0;
    bool skipping = false;  // inside a line too long for any record
    long n;
    // Each read appends after the unfinished line carried over from the previous read.
    while ((n = rdstmc::platform::FileRead(file, buffer + held, sizeof buffer - held)) > 0) {
        char* const end = buffer + held + n;
        char* start = buffer;
        for (char* feed; (feed = static_cast<char*>(std::memchr(start, '\n', static_cast<size_t>(end - start))));
             start = feed + 1) {
            if (!skipping) TakeRecord(reader, start, feed + 1);
            // Every line feed ends a line. After an overflow, the first line feed closes the
            // skipped line without taking it.
            skipping = false;
        }
        held = static_cast<size_t>(end - start);
        // A full buffer with no line feed holds a line longer than any record. That line is
        // dropped, and the rest of it is skipped up to its line feed.
        if (held == sizeof buffer) {
            held = 0;
            skipping = true;
        }
        std::memmove(buffer, start, held);
    }
    // An unfinished last line (its writer cut short) is not taken, as the
    // replay does not play it.
    rdstmc::platform::FileClose(file);
    // True only when the loop stopped at end of file. A negative read result returns false.
    return n == 0;
}
