/*
 * Writes a receiver's log, one formatted record per sentence, while logging is on. StartLogging
 * stores the path in native encoding and turns logging on, and StopLogging turns it off. Each
 * record opens, writes and closes the file anew under logLock, so a start or stop never lands in
 * the middle of a write.
 */
#include "record/sentence_log.h"

#include <cstring>

#include "receiver/receiver_state.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "receiver/operations.h"
#include "text/text.h"

namespace rdstmc {
namespace {
constexpr size_t kMaxLogPathLength = 255;
}  // namespace

void WriteLogLine(ReceiverState& s, const char* line, size_t length) {
    // Checked before formatting, so a log that is off costs nothing, and checked again under
    // logLock because a stop may come in between.
    if (!s.loggingOn.load()) return;
    char record[kLogRecordSize];
    const size_t n = FormatLogRecord(static_cast<int32_t>(platform::TickCount()), line, length, record);
    platform::LockGuard guard(s.logLock);
    if (!s.loggingOn.load()) return;
    platform::File file = platform::FileOpenAppend(s.logPath);
    // A record that cannot be written is only counted, never reported to the caller.
    if (!platform::FileWrite(file, record, n)) s.logRecordsLost.fetch_add(1);
    platform::FileClose(file);
}

bool StartLogging(ReceiverState& s, const unsigned short path[]) {
    platform::LockGuard guard(s.logLock);
    // A second start fails and keeps the first path.
    if (s.loggingOn.load()) return false;
    if (path == nullptr || text::WideLength(path, kMaxLogPathLength + 1) > kMaxLogPathLength ||
        !text::WideToNativePath(path, s.logPath, sizeof s.logPath)) {
        return false;
    }
    s.loggingOn.store(true);
    return true;
}

bool StopLogging(ReceiverState& s) {
    platform::LockGuard guard(s.logLock);
    // The exchange returns whether logging was on, so a second stop returns false.
    return s.loggingOn.exchange(false);
}

}  // namespace rdstmc

bool TmcStartLogging(const unsigned short path[]) { return rdstmc::StartLogging(rdstmc::State(), path); }
bool TmcStopLogging() { return rdstmc::StopLogging(rdstmc::State()); }
