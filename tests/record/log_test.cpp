/*
 * Tests the sentence log: which sentences are recorded and in what "[tick],sentence" form, what
 * start and stop report, that logging survives a reconnect, how the tick is printed past 2^31, and
 * how write failures (a missing directory, a pipe nobody reads, a file locked by another holder)
 * lose only records. Each lost record is counted by the lost-records counter, and the receiver's
 * own handling goes on. The LogTest fixture gives every test an emulator, a temporary directory
 * and a log path. Its TearDown stops logging, closes the port and resets the tick offset, so no
 * test leaks state into the next. Records are read back with Sentences.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "support/patterns.h"
#include "support/seams.h"
#include "platform/clock.h"
#include "receiver/receiver_state.h"
#include "receiver_emulator.h"
#include "record/sentence_log.h"
#include "support/test_support.h"

namespace rdstmc {
namespace {

using namespace std::chrono_literals;
using app::Frame;

// Splits a log into its records, checking each one's "[tick]," stamp.
std::vector<std::string> Sentences(const std::string& log, std::vector<long long>* ticks = nullptr) {
    std::vector<std::string> out;
    // Captures the tick, with an optional minus, and the sentence from '$' through '\n'; text that
    // does not match is skipped silently, which is why the first test rebuilds the whole file to
    // prove nothing else is in it.
    for (const auto& record : test::AllMatches(log, R"(\[(-?[0-9]+)\],(\$[^\n]*\n))")) {
        out.push_back(record[2]);
        if (ticks) ticks->push_back(std::stoll(record[1]));
    }
    return out;
}

class LogTest : public ::testing::Test {
protected:
    void TearDown() override {
        TmcStopLogging();
        TmcClose();
        platform::SetTickOffsetForTesting(0);
    }
    bool WaitForRecords(size_t n) {
        // Polls the file, since records from a live connection appear only after Send has
        // returned.
        return test::WaitUntil([&] { return Sentences(test::ReadFile(path_)).size() >= n; });
    }
    // Feeds a tuning whose record the log cannot take, checks that the
    // receiver took the tuning all the same, and says how many records that lost.
    uint64_t RecordsLostToATakenTuning() {
        test::QueriesAvailable available;
        const uint64_t lostBefore = test::LogRecordsLost();
        // TuningSentence(9000, 1) is reported back as frequency 900, so the query below proves
        // that the receiver took the tuning.
        test::Feed(app::TuningSentence(9000, 1));
        int f = 0;
        EXPECT_TRUE(TmcGetTunerFrequency(f));
        EXPECT_EQ(f, 900);
        return test::LogRecordsLost() - lostBefore;
    }
    // Members are built in declaration order, so dir_ exists before path_ is formed from it.
    emulator::ReceiverEmulator receiver_;
    test::TempDir dir_;
    std::string path_ = dir_.File("sentences.log");
};

TEST_F(LogTest, EveryValidSentenceIsRecordedByteForByte) {
    ASSERT_TRUE(TmcStartLogging(path_.c_str()));
    ASSERT_TRUE(TmcOpen(receiver_.DevicePath().c_str(), 9600));
    const std::string tq = app::TuningSentence(9690, 40);
    const std::string unknown = Frame("$PLTXY,1,2,3");
    const std::string unhandled = Frame("$PLTRD,7");
    // Frame's checksum digits follow the 11 characters of "$PLTTS,1,2*", so bare is a correctly
    // checked sentence that ends in a lone LF.
    const std::string bare = "$PLTTS,1,2*" + Frame("$PLTTS,1,2").substr(11, 2) + "\n";  // no CR
    // The noise and the bad-checksum frame must not be recorded; the unknown and unhandled types
    // still are, since their framing is valid.
    receiver_.Send("noise" + tq + app::FrameWithBadChecksum("$PLTTS,1,2") + unknown + unhandled + bare);
    ASSERT_TRUE(WaitForRecords(4));
    const std::string log = test::ReadFile(path_);
    std::vector<long long> ticks;
    EXPECT_EQ(Sentences(log, &ticks), (std::vector<std::string>{tq, unknown, unhandled, bare}));
    std::string rebuilt;
    for (size_t i = 0; i < ticks.size(); ++i) {
        // Rebuilding "[tick]," plus sentence for every record and comparing it with the whole file
        // shows that no other bytes were written.
        rebuilt += "[" + std::to_string(ticks[i]) + "]," + Sentences(log)[i];
    }
    EXPECT_EQ(rebuilt, log) << "nothing else in the file";
}

TEST_F(LogTest, LoggingOutlivesTheConnection) {
    ASSERT_TRUE(TmcStartLogging(path_.c_str()));
    ASSERT_TRUE(TmcOpen(receiver_.DevicePath().c_str(), 9600));
    receiver_.Send(app::TuningSentence(9000, 1));
    ASSERT_TRUE(WaitForRecords(1));
    ASSERT_TRUE(TmcClose());
    // The reopened connection writes into the same log without logging being restarted.
    ASSERT_TRUE(TmcOpen(receiver_.DevicePath().c_str(), 9600));
    receiver_.Send(app::TuningSentence(9100, 1));
    ASSERT_TRUE(WaitForRecords(2));
    ASSERT_TRUE(TmcStopLogging());
    // After the stop the receiver still takes the 920 tuning, yet the file keeps its two records.
    receiver_.Send(app::TuningSentence(9200, 1));
    int f = 0;
    ASSERT_TRUE(test::WaitUntil([&] { return TmcGetTunerFrequency(f) && f == 920; }));
    EXPECT_EQ(Sentences(test::ReadFile(path_)).size(), 2u) << "nothing after the stop";
}

TEST_F(LogTest, StartAndStopTellWhetherTheyChangedAnything) {
    const std::string other = dir_.File("other.log");
    EXPECT_FALSE(TmcStopLogging());
    // "/tmp/" plus 260 characters makes 265, over the 255 limit.
    EXPECT_FALSE(TmcStartLogging(("/tmp/" + std::string(260, 'x')).c_str())) << "paths over 255 are refused";
    ASSERT_TRUE(TmcStartLogging(path_.c_str()));
    // A start while logging is already on is refused and does not redirect the log, so the record
    // below lands in path_.
    EXPECT_FALSE(TmcStartLogging(other.c_str()));
    test::Feed(app::TuningSentence(9000, 1));
    EXPECT_EQ(Sentences(test::ReadFile(path_)).size(), 1u) << "the second path was not taken";
    EXPECT_TRUE(test::ReadFile(other).empty());
    EXPECT_TRUE(TmcStopLogging());
    EXPECT_FALSE(TmcStopLogging());
}

TEST_F(LogTest, TheTickIsPrintedSignedPastTwoToThe31) {
    ASSERT_TRUE(TmcStartLogging(path_.c_str()));
    // An offset of 0x80000000 pushes the tick to 2^31 or beyond, which a signed 32-bit print shows
    // as negative.
    platform::SetTickOffsetForTesting(0x80000000u);
    test::Feed(app::TuningSentence(9000, 1));
    std::vector<long long> ticks;
    ASSERT_EQ(Sentences(test::ReadFile(path_), &ticks).size(), 1u);
    EXPECT_LT(ticks[0], 0);
}

TEST_F(LogTest, TheLongestLineIsNeverCut) {
    const std::string body = "$PLTTS,1,";
    // Frame adds five characters, so padding with '9' to 255 minus the body minus five gives a
    // 255-character sentence, as the assert confirms.
    const std::string longest = Frame(body + std::string(255 - body.size() - 5, '9'));
    ASSERT_EQ(longest.size(), 255u);
    char record[kLogRecordSize];
    // INT32_MIN has the widest form, "[-2147483648]," at 14 characters, so this 269-byte record is
    // the longest one that kLogRecordSize must hold.
    const size_t n = FormatLogRecord(-2147483647 - 1, longest.c_str(), longest.size(), record);
    EXPECT_EQ(std::string(record, n), "[-2147483648]," + longest);
}

TEST_F(LogTest, AnUnwritableLogLosesRecordsButNothingElse) {
    const std::string missingDir = dir_.File("no");
    // Start is accepted even though the directory does not exist yet; the failure shows only when
    // a record is written.
    ASSERT_TRUE(TmcStartLogging((missingDir + "/x.log").c_str()));
    EXPECT_EQ(RecordsLostToATakenTuning(), 1u) << "the lost record is counted";
    const uint64_t lostBefore = test::LogRecordsLost();
    // Logging stays on: once the file can be written, records arrive again.
    ASSERT_EQ(mkdir(missingDir.c_str(), 0700), 0);
    test::Feed(app::TuningSentence(9100, 1));
    EXPECT_EQ(test::LoggedSentences(test::ReadFile(missingDir + "/x.log")), app::TuningSentence(9100, 1));
    EXPECT_EQ(test::LogRecordsLost(), lostBefore);
    EXPECT_TRUE(TmcStopLogging());
}

TEST_F(LogTest, APipeWithNobodyReadingCostsRecordsNeverTheReceiver) {
    const std::string pipe = dir_.File("pipe");
    // No process opens the FIFO for reading; the test still finishes, so the write loses its
    // record instead of blocking the receiver.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_TRUE(TmcStartLogging(pipe.c_str()));
    EXPECT_EQ(RecordsLostToATakenTuning(), 1u);
    EXPECT_TRUE(TmcStopLogging());
}

// lsof and the like hold each open file of a process for a moment while they
// look at it, and a lock goes only with the last holder: a record written in
// that moment must still get through.
TEST_F(LogTest, ALookAtTheProcessesOpenFilesCostsNoRecordYetARealHolderKeepsTheFile) {
    ASSERT_TRUE(TmcStartLogging(path_.c_str()));
    const uint64_t lostBefore = test::LogRecordsLost();
    std::atomic<bool> looking{true};
    // Walks /proc/self/fd over and over, reading each descriptor's link the way tools that inspect
    // open files do, until looking is cleared.
    std::thread lister([&] {
        char target[256];
        while (looking.load()) {
            DIR* d = opendir("/proc/self/fd");
            if (d == nullptr) return;
            while (const dirent* e = readdir(d)) {
                // The link target is not used: only the act of opening each descriptor matters.
                if (readlinkat(dirfd(d), e->d_name, target, sizeof target) < 0) continue;
            }
            closedir(d);
        }
    });
    const std::string line = app::TuningSentence(9000, 40);
    constexpr int kRecords = 100000;
    // 100000 direct writes race the lister; none may be lost, and the file must end with exactly
    // that many lines.
    for (int i = 0; i < kRecords; ++i) WriteLogLine(State(), line.c_str(), line.size());
    looking.store(false);
    lister.join();
    EXPECT_EQ(test::LogRecordsLost(), lostBefore);
    const std::string log = test::ReadFile(path_);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), kRecords);

    // A real holder still has the file to itself: the record is refused and counted.
    const int holder = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    WriteLogLine(State(), line.c_str(), line.size());
    close(holder);
    EXPECT_EQ(test::LogRecordsLost(), lostBefore + 1);
    // The unchanged size shows that no part of the refused record reached the file.
    EXPECT_EQ(test::ReadFile(path_).size(), log.size());
}

}  // namespace
}  // namespace rdstmc
