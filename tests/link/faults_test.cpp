// Injected system-call faults on the live path: after each one the library
// is sound, does not spin, loses nothing else, and TmcReopen works.
#include <gtest/gtest.h>

#include <thread>

#include "receiver_emulator.h"
#include "support/fault_injection.h"
#include "support/process_support.h"
#include "receiver/operations.h"
#include "support/test_support.h"

namespace rdstmc {
namespace {

using namespace std::chrono_literals;
using app::TuningSentence;

using test::ProcessCpuSeconds;

class Faults : public ::testing::Test {
protected:
    // receiver_ is declared before faults_, so the emulator and its device path exist when the
    // injector is built from that path.
    Faults() : faults_(receiver_.DevicePath()) {}
    void SetUp() override {
        Connect(&freq_);
        // The frequency recorder is connected before the open, so no report read right after it is
        // missed.
        ASSERT_TRUE(TmcOpen(receiver_.DevicePath().c_str(), 115200));
    }
    void TearDown() override {
        TmcClose();
        test::DisconnectAll();
    }
    // Each report moves the tuner, so each one is heard.
    bool Heard(int frequency) {
        // Any event with the frequency counts, not just the last, since tests here send several
        // sentences and check the full list separately.
        return test::WaitUntil([&] {
            for (const auto& e : freq_.Events())
                if (e.frequency == frequency) return true;
            return false;
        });
    }
    // The reader's pace while the fault lasts, in calls per second of `kind`.
    template <typename Count>
    double CallsPerSecond(Count count, std::chrono::milliseconds window) {
        // Counts are reset at the window's start, so only calls made during it are measured: 20
        // reads in a 2000 ms window give 20 * 1000 / 2000 = 10 per second.
        faults_.ResetCounts();
        std::this_thread::sleep_for(window);  // the measuring window, not a wait for anything
        return count() * 1000.0 / static_cast<double>(window.count());
    }

    emulator::ReceiverEmulator receiver_;
    test::FaultInjector faults_;
    test::FrequencyRecorder freq_;
};

TEST_F(Faults, InterruptedReadsAndPollsAreRetriedWithoutLoss) {
    // Three interrupted reads and three interrupted polls come first; the reader must retry them
    // rather than treat them as errors.
    faults_.FailReads(3, EINTR);
    faults_.FailPolls(3, EINTR);
    ASSERT_TRUE(receiver_.Send(TuningSentence(9000, 40) + TuningSentence(9100, 40)));
    EXPECT_TRUE(Heard(910));
    // Exactly two events, in order, shows the interruptions neither dropped nor repeated a
    // sentence.
    ASSERT_EQ(freq_.Events().size(), 2u);
    EXPECT_EQ(freq_.Events()[0].frequency, 900);
}

TEST_F(Faults, ShortAndRefusedWritesStillDeliverWholeSentences) {
    receiver_.ClearReceived();
    // With each write capped at 3 bytes, the 14-byte framed command needs at least five writes: 3
    // + 3 + 3 + 3 + 2.
    faults_.LimitWrites(3);
    faults_.ResetCounts();
    EXPECT_TRUE(TmcSendCommand("$PLTCM,A1"));
    EXPECT_GE(faults_.Writes(), 5) << "14 bytes, 3 at a time";
    faults_.LimitWrites(0);
    // Two EAGAIN refusals and then one EINTR must each be retried until the whole sentence is
    // written.
    faults_.FailWrites(2, EAGAIN);
    EXPECT_TRUE(TmcSendCommand("$PLTCM,+"));
    faults_.FailWrites(1, EINTR);
    EXPECT_TRUE(TmcSendCommand("$PLTCM,-"));
    ASSERT_TRUE(receiver_.WaitForLines(3, 5000ms));
    const auto lines = receiver_.Received();
    // Each command arrives whole with its checksum and CR LF, so no short or refused write left a
    // fragment.
    EXPECT_EQ(lines[0].text, "$PLTCM,A1*1A\r\n");
    EXPECT_EQ(lines[1].text, "$PLTCM,+*41\r\n");
    EXPECT_EQ(lines[2].text, "$PLTCM,-*47\r\n");
}

TEST_F(Faults, AWriteErrorIsReportedAndTheNextWriteWorks) {
    receiver_.ClearReceived();
    faults_.FailWrites(1, EIO);
    // A hard error is reported to the caller as false rather than retried.
    EXPECT_FALSE(TmcSendCommand("$PLTCM,A1"));
    EXPECT_TRUE(TmcSendCommand("$PLTCM,A1"));
    ASSERT_TRUE(receiver_.WaitForLines(1, 5000ms));
    // One line only: the failed send left nothing the receiver took as a line.
    EXPECT_EQ(receiver_.Received().size(), 1u);
}

TEST_F(Faults, AWriteTheDeviceNeverTakesTimesOutWithoutSpinning) {
    // A count of -1 keeps the fault until Clear, so the write never succeeds.
    faults_.FailWrites(-1, EAGAIN);
    const double cpuBefore = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(TmcSendCommand("$PLTCM,A1"));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // kTimeScale stretches the bound on slow builds, such as under a sanitizer.
    EXPECT_LT(took, 2.0 * test::kTimeScale) << "the write gives up at its half-second deadline";
    // CPU time over wall time must stay under a fifth, so a retry loop that spins fails the test.
    EXPECT_LT((ProcessCpuSeconds() - cpuBefore) / took, 0.2);
    faults_.Clear();
    EXPECT_TRUE(TmcSendCommand("$PLTCM,A1"));
}

TEST_F(Faults, AnIoErrorMidStreamIsPacedAndLosesNothingQueuedBehindIt) {
    ASSERT_TRUE(receiver_.Send(TuningSentence(9000, 40)));
    ASSERT_TRUE(Heard(900));
    // Every read now fails with EIO until Clear; the second sentence waits unread in the device
    // meanwhile.
    faults_.FailReads(-1, EIO);
    // Waiting in the pseudo-terminal while the reads fail.
    ASSERT_TRUE(receiver_.Send(TuningSentence(9100, 40)));
    const double cpuBefore = ProcessCpuSeconds();
    const double readsPerSecond = CallsPerSecond([&] { return faults_.Reads(); }, 2000ms);
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    EXPECT_GE(readsPerSecond, 1) << "the reader keeps trying";
    // Between 1 and 15 reads a second: the reader neither stops nor spins.
    EXPECT_LE(readsPerSecond, 15) << "failed reads are paced at about 10 a second";
    // Divided by 2.0, the window's length in seconds, giving the share of one core used.
    EXPECT_LT(cpu / 2.0, 0.05);
    // Still one event: nothing behind the error was read while reads failed.
    EXPECT_EQ(freq_.Events().size(), 1u);
    faults_.Clear();
    EXPECT_TRUE(Heard(910)) << "the bytes behind the error are read once it clears";
    // Reopen must still work after the fault, and reading goes on from the reopened port.
    ASSERT_TRUE(TmcReopen());
    ASSERT_TRUE(receiver_.Send(TuningSentence(9200, 40)));
    EXPECT_TRUE(Heard(920));
}

TEST_F(Faults, ADeviceThatPollsReadyButHasNothingToReadIsNotSpunOn) {
    // Data is waiting, so poll says readable, yet every read says EAGAIN.
    faults_.FailReads(-1, EAGAIN);
    ASSERT_TRUE(receiver_.Send(TuningSentence(9000, 40)));
    const double cpuBefore = ProcessCpuSeconds();
    const double readsPerSecond = CallsPerSecond([&] { return faults_.Reads(); }, 2000ms);
    EXPECT_GE(readsPerSecond, 1);
    // A looser bound than the EIO case: up to 200 reads a second are accepted when poll keeps
    // reporting data.
    EXPECT_LE(readsPerSecond, 200);
    EXPECT_LT((ProcessCpuSeconds() - cpuBefore) / 2.0, 0.05);
    faults_.Clear();
    EXPECT_TRUE(Heard(900));
}

TEST_F(Faults, AHangUpMidStreamIsPacedAndReopenWorksWhenTheDeviceIsBack) {
    ASSERT_TRUE(receiver_.Send(TuningSentence(9000, 40)));
    ASSERT_TRUE(Heard(900));
    // With a hang-up the reader's polls are counted, not its reads.
    faults_.HangUp(true);
    const double cpuBefore = ProcessCpuSeconds();
    const double pollsPerSecond = CallsPerSecond([&] { return faults_.Polls(); }, 2000ms);
    EXPECT_GE(pollsPerSecond, 1) << "the reader keeps trying";
    EXPECT_LE(pollsPerSecond, 15);
    EXPECT_LT((ProcessCpuSeconds() - cpuBefore) / 2.0, 0.05);
    faults_.HangUp(false);
    // Once the hang-up ends, a reopen must succeed and new sentences be heard.
    ASSERT_TRUE(TmcReopen());
    ASSERT_TRUE(receiver_.Send(TuningSentence(9100, 40)));
    EXPECT_TRUE(Heard(910));
}

TEST_F(Faults, AnOpenPortWithNoDataWakesOnlyAFewTimesASecond) {
    // Over 3 seconds, at most 3 a second allows 9 polls, and at least 0.3 a second needs one poll
    // at least, since 0.9 rounds up to a whole call.
    const double pollsPerSecond = CallsPerSecond([&] { return faults_.Polls(); }, 3000ms);
    EXPECT_LE(pollsPerSecond, 3) << "one read wait per second";
    EXPECT_GE(pollsPerSecond, 0.3) << "the reader is still waiting on the device";
}

TEST(OpenFaults, AFailedOpenOrLineSettingLeavesNothingBehindAndTheNextOpenWorks) {
    emulator::ReceiverEmulator receiver;
    test::FaultInjector faults(receiver.DevicePath());
    // One good run first, so whatever the process keeps for its life (the
    // event objects, a sanitizer's own files) is there before counting.
    ASSERT_TRUE(TmcOpen(receiver.DevicePath().c_str(), 115200));
    ASSERT_TRUE(TmcClose());
    // The reader lets go of the device as it ends, a moment after "stopped";
    // an open, even one that fails, first waits for the last run's workers.
    EXPECT_FALSE(TmcOpen("/dev/rdstmc-no-such-port", 115200));
    // The baseline is taken after the good run and one failed open, so descriptors the process
    // keeps for its life and the last reader's are settled before counting.
    const int descriptors = test::OpenDescriptorCount();
    faults.FailOpens(1, EBUSY);
    EXPECT_FALSE(TmcOpen(receiver.DevicePath().c_str(), 115200));
    // A failed open of a real device sets the open-failed status like a missing one.
    EXPECT_EQ(TmcGetStatus(), TmcStatusOpenFailed);
    // The device opens but setting its line fails; the descriptor opened must still be released.
    faults.FailLineSettings(1, EIO);
    EXPECT_FALSE(TmcOpen(receiver.DevicePath().c_str(), 115200));
    EXPECT_TRUE(test::WaitUntil([&] { return test::OpenDescriptorCount() == descriptors; }, 3000ms))
        << test::OpenDescriptorCount() << " descriptors, " << descriptors << " before";
    ASSERT_TRUE(TmcOpen(receiver.DevicePath().c_str(), 115200));
    EXPECT_TRUE(TmcClose());
}

TEST(LogFaults, AFailingLogFileLosesOnlyTheRecordsItRefused) {
    test::TempDir dir;
    const std::string log = dir.File("faulty.log");
    emulator::ReceiverEmulator receiver;
    // The injector is keyed by the log file's name, so only the log's calls fail while the port
    // works.
    test::FaultInjector faults("faulty.log");
    test::FrequencyRecorder freq;
    Connect(&freq);
    ASSERT_TRUE(TmcStartLogging(log.c_str()));
    ASSERT_TRUE(TmcOpen(receiver.DevicePath().c_str(), 115200));
    const std::string first = TuningSentence(9000, 40), second = TuningSentence(9100, 40),
                      third = TuningSentence(9200, 40), fourth = TuningSentence(9300, 40);
    // Each sentence tunes to a different frequency, so n events mean n sentences decoded.
    auto heard = [&](size_t n) { return test::WaitUntil([&] { return freq.Events().size() >= n; }); };

    // The log's open fails once, so the first record is lost.
    faults.FailOpens(1, ENOSPC);
    ASSERT_TRUE(receiver.Send(first));
    ASSERT_TRUE(heard(1));
    // One refused write loses the second record.
    faults.FailWrites(1, ENOSPC);
    ASSERT_TRUE(receiver.Send(second));
    ASSERT_TRUE(heard(2));
    // Writes of at most 5 bytes cut the third record, which must still be completed in the log.
    faults.LimitWrites(5);
    ASSERT_TRUE(receiver.Send(third));
    ASSERT_TRUE(heard(3));
    faults.Clear();
    ASSERT_TRUE(receiver.Send(fourth));
    ASSERT_TRUE(heard(4)) << "decoding goes on whatever the log does";

    TmcClose();
    TmcStopLogging();
    // Records are whole: the refused ones are missing, the cut one completed.
    std::string kept;
    for (const std::string& line : {third, fourth}) kept += line;
    // Only the third and fourth records remain, each whole.
    EXPECT_EQ(test::LoggedSentences(test::ReadFile(log)), kept);
    test::DisconnectAll();
}

}  // namespace
}  // namespace rdstmc

namespace rdstmc {
namespace {

// Every refusal says why, and a success clears the reason.
TEST(OpenErrors, EachRefusalOfAPortSaysWhy) {
    emulator::ReceiverEmulator receiver;
    test::FaultInjector faults(receiver.DevicePath());
    test::TempDir dir;
    const std::string file = dir.File("not-a-port");
    test::WriteFile(file, "unchanged");
    const std::string device = receiver.DevicePath();
    // A success maps to TmcErrorNone, so an open that wrongly succeeds shows as a mismatched error
    // and not a stale reason.
    const auto refusal = [](bool opened) { return opened ? TmcErrorNone : TmcGetLastError(); };

    EXPECT_EQ(refusal(TmcOpen("/dev/rdstmc-no-such-port", 38400)), TmcErrorNotFound);
    EXPECT_EQ(refusal(TmcOpen(file.c_str(), 38400)), TmcErrorNotADevice);
    EXPECT_EQ(test::ReadFile(file), "unchanged");
    EXPECT_EQ(refusal(TmcOpen(device.c_str(), 12345)), TmcErrorBadRate);
    // The null pointer is cast to pick the UTF-16 overload.
    EXPECT_EQ(refusal(TmcOpen(static_cast<const unsigned short*>(nullptr), 38400)), TmcErrorBadArgument);
    EXPECT_EQ(refusal(TmcOpen("", 38400)), TmcErrorBadArgument);
    // Tests run as root, whom the system never refuses: the refusal is the system's answer, injected.
    faults.FailOpens(1, EACCES);
    // After the injected EACCES, the next open below succeeds and clears the reason.
    EXPECT_EQ(refusal(TmcOpen(device.c_str(), 38400)), TmcErrorPermissionDenied);

    ASSERT_TRUE(TmcOpen(device.c_str(), 38400));
    EXPECT_EQ(TmcGetLastError(), TmcErrorNone);
    EXPECT_EQ(refusal(TmcOpen(device.c_str(), 38400)), TmcErrorAlreadyOpen);
    ReceiverState* other = NewReceiver();
    ASSERT_NE(other, nullptr);
    // A second receiver opening the device the default receiver holds is refused as in use.
    EXPECT_FALSE(Open(*other, rdstmc_detail::Units(test::Wide(device).c_str()), 38400));
    EXPECT_EQ(other->lastError.load(), TmcErrorInUse) << "held by the default receiver of this very program";
    // The default receiver's reason is still the one from its own last refusal.
    EXPECT_EQ(TmcGetLastError(), TmcErrorAlreadyOpen) << "each receiver keeps its own reason";
    EXPECT_TRUE(FreeReceiver(other));
    EXPECT_TRUE(TmcClose());
    EXPECT_STREQ(TmcErrorText(TmcErrorInUse), "in use by another program, or already open in this one");
}

TEST(OpenErrors, EachRefusalOfARecordingSaysWhy) {
    test::TempDir dir;
    const std::string recording = dir.File("drive.log"), empty = dir.File("empty.log");
    test::WriteFile(recording, test::ReadFile(RDSTMC_BUNDLED_RECORDING_PATH));
    test::WriteFile(empty, "");
    EXPECT_FALSE(TmcStartSimulation(dir.File("missing.log").c_str()));
    EXPECT_EQ(TmcGetLastError(), TmcErrorNotFound);
    // An empty recording is refused as a bad argument, not as missing.
    EXPECT_FALSE(TmcStartSimulation(empty.c_str()));
    EXPECT_EQ(TmcGetLastError(), TmcErrorBadArgument);

    // Another receiver playing it holds the file.
    ReceiverState* other = NewReceiver();
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(StartSimulation(*other, rdstmc_detail::Units(test::Wide(recording).c_str())));
    int frequency = 0;
    // A tuning report heard: its worker has the file open.
    ASSERT_TRUE(test::WaitUntil([&] { return GetTunerFrequency(*other, frequency) && frequency != 0; }, 5000ms));
    EXPECT_FALSE(TmcStartSimulation(recording.c_str()));
    EXPECT_EQ(TmcGetLastError(), TmcErrorInUse);
    EXPECT_TRUE(FreeReceiver(other));
}

}  // namespace
}  // namespace rdstmc
