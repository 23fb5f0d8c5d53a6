/*
 * Tests tuner control and command pass-through on the default receiver, against an emulator on a
 * pseudo-terminal. SetUp opens the port and waits for the lines the open itself writes, then
 * clears them so that `Sent()` returns only what each test caused. Report makes the emulator
 * announce a frequency and waits until the library has stored it, so step commands start from a
 * known value. Expectations compare exact framed sentences, checksums included, and TearDown
 * closes the port and drops any listeners.
 */
#include <gtest/gtest.h>

#include <thread>

#include "support/seams.h"
#include "receiver/receiver_state.h"
#include "receiver_emulator.h"
#include "support/test_support.h"

namespace rdstmc {
namespace {

using namespace std::chrono_literals;
using app::TuningSentence;

class TunerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TmcOpen(receiver_.DevicePath().c_str(), 115200));
        // The open writes two lines of its own. Clearing before they arrive would let them leak
        // into the first `Sent()`.
        ASSERT_TRUE(receiver_.WaitForLines(2, 2000ms));
        receiver_.ClearReceived();
    }
    void TearDown() override {
        TmcClose();
        test::DisconnectAll();
    }
    // The lines written since the last call.
    std::vector<std::string> Sent() {
        std::vector<std::string> out;
        for (const auto& l : receiver_.Received()) out.push_back(l.text);
        receiver_.ClearReceived();
        return out;
    }
    // `wireFrequency` is in the receiver's units and the query answers a tenth of it: 10800 is
    // read back as 1080.
    void Report(int wireFrequency) {
        receiver_.Send(TuningSentence(wireFrequency, 40));
        int f = 0;
        ASSERT_TRUE(test::WaitUntil([&] { return TmcGetTunerFrequency(f) && f == wireFrequency / 10; }));
    }
    using Lines = std::vector<std::string>;
    emulator::ReceiverEmulator receiver_;
};

TEST_F(TunerTest, TuneSendsTheFrequencyInTenKilohertzUnits) {
    ASSERT_TRUE(TmcControlTuner(TmcTune, 1000));
    // The argument is multiplied by 10 on the wire: 1000 goes out as 10000.
    EXPECT_EQ(Sent(), Lines{"$PLTCM,H2,10000*0D\r\n"});
    ASSERT_TRUE(TmcControlTuner(TmcTune, 5));
    EXPECT_EQ(Sent(), Lines{app::Frame("$PLTCM,H2,50")}) << "no range check";
}

TEST_F(TunerTest, StepsWrapTheBandAtItsExactEdges) {
    // 10800 is the top edge, so a step up wraps to 8750, and a step down from 8750 wraps back to
    // 10800.
    Report(10800);
    ASSERT_TRUE(TmcControlTuner(TmcStepUp, 0));
    EXPECT_EQ(Sent(), Lines{"$PLTCM,H2,8750*36\r\n"});
    Report(8750);
    ASSERT_TRUE(TmcControlTuner(TmcStepDown, 0));
    EXPECT_EQ(Sent(), Lines{"$PLTCM,H2,10800*05\r\n"});
    Report(8990);
    ASSERT_TRUE(TmcControlTuner(TmcStepUp, 0));
    EXPECT_EQ(Sent(), Lines{"$PLTCM,H2,9000*35\r\n"});
    // No report followed the step to 9000, so this step works from the stored 899 and sends 8980,
    // not 8990.
    ASSERT_TRUE(TmcControlTuner(TmcStepDown, 0));
    EXPECT_EQ(Sent(), Lines{app::Frame("$PLTCM,H2,8980")});
}

TEST_F(TunerTest, StepsFromAHugeStoredFrequencyWrapWithoutOverflow) {
    // 2147483650 does not fit in an int, yet the stored frequency becomes 214748365, its tenth.
    receiver_.Send(app::Frame("$PLTTQ,2147483650,40,0,0,0"));
    int f = 0;
    ASSERT_TRUE(test::WaitUntil([&] { return TmcGetTunerFrequency(f) && f == 214748365; }));
    ASSERT_TRUE(TmcControlTuner(TmcStepUp, 0));
    EXPECT_EQ(Sent(), Lines{app::Frame("$PLTCM,H2,-2147483636")}) << "(214748365 + 1) * 10 modulo 2^32";
}

TEST_F(TunerTest, SearchesSendTheParameterOnlyWhenItChanges) {
    // Open leaves the seek parameter at 502, so only A3 and the direction are sent. Switching to
    // 470 adds F,470 first, while the following down seek and the plain seek send no F line
    // because the parameter is unchanged.
    ASSERT_TRUE(TmcControlTuner(TmcSeekUpF502, 0));
    EXPECT_EQ(Sent(), (Lines{"$PLTCM,A3*18\r\n", "$PLTCM,+*41\r\n"})) << "502 is set by the open";
    ASSERT_TRUE(TmcControlTuner(TmcSeekUpF470, 0));
    EXPECT_EQ(Sent(), (Lines{"$PLTCM,F,470*33\r\n", "$PLTCM,A3*18\r\n", "$PLTCM,+*41\r\n"}));
    ASSERT_TRUE(TmcControlTuner(TmcSeekDownF470, 0));
    EXPECT_EQ(Sent(), (Lines{"$PLTCM,A3*18\r\n", "$PLTCM,-*47\r\n"}));
    ASSERT_TRUE(TmcControlTuner(TmcSeekDown, 0));
    EXPECT_EQ(Sent(), (Lines{"$PLTCM,A3*18\r\n", "$PLTCM,-*47\r\n"}));
    ASSERT_TRUE(TmcControlTuner(TmcModeA1, 0));
    EXPECT_EQ(Sent(), Lines{"$PLTCM,A1*1A\r\n"});
}

TEST_F(TunerTest, TheNextReportCarriesTheTunerMode) {
    test::FrequencyRecorder freq;
    Connect(&freq);
    ASSERT_TRUE(TmcControlTuner(TmcSeekUp, 0));
    receiver_.Send(TuningSentence(9120, 40));
    ASSERT_TRUE(test::WaitUntil([&] { return freq.Events().size() == 1; }));
    // A search reports tuner mode 0, while a direct tune reports 1.
    EXPECT_EQ(freq.Events()[0].tunerMode, 0) << "after a receiver-driven search";
    ASSERT_TRUE(TmcControlTuner(TmcTune, 950));
    receiver_.Send(TuningSentence(9500, 40));
    ASSERT_TRUE(test::WaitUntil([&] { return freq.Events().size() == 2; }));
    EXPECT_EQ(freq.Events()[1].tunerMode, 1) << "after a direct tune";
}

TEST_F(TunerTest, SentencesFromTwoThreadsAreWholeAndSpaced) {
    // Six sentences from two threads must each arrive whole, at least 140 ms apart.
    std::thread a([] {
        for (int i = 0; i < 3; ++i) TmcControlTuner(TmcTune, 900 + i);
    });
    std::thread b([] {
        for (int i = 0; i < 3; ++i) TmcSendCommand("$PLTCM,A1");
    });
    a.join();
    b.join();
    const auto lines = receiver_.Received();
    ASSERT_EQ(lines.size(), 6u);
    for (size_t i = 0; i < lines.size(); ++i) {
        // `rfind` at position 0 tests for a prefix. The tunes 900 to 902 go out as 9000 to 9020.
        EXPECT_TRUE(lines[i].text == "$PLTCM,A1*1A\r\n" || lines[i].text.rfind("$PLTCM,H2,90", 0) == 0)
            << lines[i].text;
        if (i > 0) {
            EXPECT_GE(lines[i].at - lines[i - 1].at, 140ms);
        }
    }
}

TEST_F(TunerTest, BadCommandsSendNothing) {
    // Both values lie outside the command enumeration.
    EXPECT_FALSE(TmcControlTuner(static_cast<TmcControlCmd>(10), 0));
    EXPECT_FALSE(TmcControlTuner(static_cast<TmcControlCmd>(-1), 0));
    // Framing adds five bytes ("*XX\r\n"). The 250 characters below frame to 255 bytes and are
    // accepted, while 251 would frame to 256 and are refused.
    EXPECT_FALSE(TmcSendCommand(std::string(251, 'A').c_str())) << "cannot be framed in 256 bytes";
    EXPECT_FALSE(TmcSendCommand("$PLTCM,\xC3\xA9")) << "not ASCII";
    EXPECT_TRUE(TmcSendCommand(("$" + std::string(249, 'A')).c_str()));
    const auto lines = Sent();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 255u);
}

TEST_F(TunerTest, PassThroughFramesTheCommand) {
    ASSERT_TRUE(TmcSendCommand("$PLTCM,RFA,1"));
    // A command built from a UTF-16 literal through `test::W` is framed the same way as the narrow
    // form.
    ASSERT_TRUE(TmcSendCommand(test::W(u"$PLTCM,A3")));
    EXPECT_EQ(Sent(), (Lines{app::Frame("$PLTCM,RFA,1"), "$PLTCM,A3*18\r\n"}));
}

TEST_F(TunerTest, WithoutAPortNothingIsSent) {
    // Once closed, both command paths fail and nothing reaches the emulator.
    ASSERT_TRUE(TmcClose());
    EXPECT_FALSE(TmcControlTuner(TmcTune, 1000));
    EXPECT_FALSE(TmcSendCommand("$PLTCM,A1"));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(TunerTest, AFailedWriteIsReportedAndLeavesTheModeAsItWas) {
    ASSERT_TRUE(TmcControlTuner(TmcSeekUp, 0));
    ASSERT_EQ(test::TunerMode(), 0);
    // After the hangup, writes fail. A successful tune would have set mode 1, so the mode staying
    // 0 shows the failed tune changed nothing.
    receiver_.Hangup();
    EXPECT_FALSE(TmcControlTuner(TmcTune, 1000));
    EXPECT_EQ(test::TunerMode(), 0);
    EXPECT_FALSE(TmcControlTuner(TmcSeekUpF470, 0));
    EXPECT_EQ(test::SeekParameter(), 470) << "stored before the send, kept when it fails";
    EXPECT_FALSE(TmcSendCommand("$PLTCM,A1")) << "the truth, not 'always true'";
}

}  // namespace
}  // namespace rdstmc
