// What the port is allowed to be, and what becomes of it when its device
// goes away and comes back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <vector>

#include "rdstmc_ext.h"
#include "receiver_emulator.h"
#include "support/test_support.h"

namespace rdstmc {
namespace {

using namespace std::chrono_literals;
using emulator::ReceivedLine;
using emulator::ReceiverEmulator;
using app::TuningSentence;

// Keeps every presence report from OnDeviceChanged, so a test can compare the whole sequence, such
// as {false, true}, and an extra or missing report fails it rather than going unseen.
class DeviceRecorder final : public ITmcDeviceListener {
public:
    void OnDeviceChanged(bool present) override { changes_.Add(present); }
    std::vector<bool> Changes() const { return changes_.All(); }

private:
    test::Heard<bool> changes_;
};

// SetUp connects only the frequency recorder; device_ is connected by the test that needs it.
// TearDown closes the port before disconnecting, so no listener is dropped while a reader may
// still call it.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override { Connect(&freq_); }
    void TearDown() override {
        TmcClose();
        test::DisconnectAll();
    }
    // Only the latest frequency event counts: an earlier match followed by another report does not
    // pass. TuningSentence(9000, 40), for example, is heard as 900.
    bool Heard(int frequency) {
        return test::WaitUntil([&] {
            const auto events = freq_.Events();
            return !events.empty() && events.back().frequency == frequency;
        });
    }
    // Points the link at a new device in one step, as udev does for a
    // /dev/serial/by-id name when an adapter is plugged in again.
    void PointLinkAt(const std::string& device) {
        // The new link is made under another name and then renamed over link_, so the port name
        // always points at some device and is never missing between the two steps.
        const std::string fresh = dir_.File("link.new");
        ASSERT_EQ(symlink(device.c_str(), fresh.c_str()), 0);
        ASSERT_EQ(rename(fresh.c_str(), link_.c_str()), 0);
    }

    test::TempDir dir_;
    // Declared after dir_, so the directory exists when this path is built from it; reordering the
    // members would break that.
    const std::string link_ = dir_.File("ttyRDS");
    test::FrequencyRecorder freq_;
    DeviceRecorder device_;
};

TEST_F(DeviceTest, AFileOrDirectoryNamedAsThePortIsRefusedAndLeftAsItWas) {
    test::StatusRecorder status;
    Connect(&status);
    const std::string file = dir_.File("today.log");
    std::string content;
    // Each record is a bracketed time and a tuning sentence, so if the file were read as a
    // receiver, frequency events would appear and the check below would catch it.
    for (int i = 0; i < 40; ++i) content += "[" + std::to_string(i * 100) + "]," + TuningSentence(9690, 40);
    test::WriteFile(file, content);

    EXPECT_FALSE(TmcOpen(file.c_str(), 38400));
    EXPECT_FALSE(TmcIsOpen());
    EXPECT_EQ(status.Statuses(), std::vector<TmcStatus>{TmcStatusOpenFailed});
    EXPECT_EQ(test::ReadFile(file), content) << "the file was written to";
    EXPECT_TRUE(freq_.Events().empty()) << "the file was read as if it were a receiver";
    // A directory named as the port is refused the same way.
    EXPECT_FALSE(TmcOpen(dir_.Path().c_str(), 38400));
}

TEST_F(DeviceTest, ADeviceThatGoesAwayIsSaidToAndPickedUpAgainByItsNameWhenBack) {
    Connect(&device_);
    auto first = std::make_unique<ReceiverEmulator>();
    // The port is opened through the link, not the emulator's own path, so the reader can find a
    // replacement device under the same name.
    PointLinkAt(first->DevicePath());
    ASSERT_TRUE(TmcOpen(link_.c_str(), 115200));
    EXPECT_TRUE(TmcIsDevicePresent());
    ASSERT_TRUE(first->Send(TuningSentence(9000, 40)));
    ASSERT_TRUE(Heard(900));

    // Hanging up the emulator stands for the adapter being pulled; exactly one report, false, must
    // follow.
    first->Hangup();
    ASSERT_TRUE(test::WaitUntil([&] { return device_.Changes() == std::vector<bool>{false}; }));
    EXPECT_FALSE(TmcIsDevicePresent());
    // Absence of the device is not a close: the program's handle stays open and no status change
    // is required.
    EXPECT_TRUE(TmcIsOpen()) << "the port stays open for the program";

    ReceiverEmulator second;
    PointLinkAt(second.DevicePath());
    // Presence comes back as a second report, true, after only the new link, with no open or
    // reopen from the test.
    ASSERT_TRUE(test::WaitUntil([&] { return device_.Changes() == std::vector<bool>{false, true}; }))
        << "the reader did not find the device again";
    EXPECT_TRUE(TmcIsDevicePresent());
    // A module powered off with its adapter is brought into the state an
    // open puts it in, or it would stay silent.
    ASSERT_TRUE(second.WaitForLines(2, 5000ms));
    // The first two lines the new device receives must be the start-up pair an open sends, in that
    // order.
    const std::vector<ReceivedLine> startup = second.Received();
    EXPECT_EQ(startup[0].text, app::Frame("$PLTCM,H2,8800"));
    EXPECT_EQ(startup[1].text, app::Frame("$PLTCM,RFA,65535"));
    // Cleared so the wait below counts only the line the tune command produces.
    second.ClearReceived();
    ASSERT_TRUE(second.Send(TuningSentence(9100, 40)));
    EXPECT_TRUE(Heard(910)) << "reading goes on from the device that came back";
    EXPECT_TRUE(TmcControlTuner(TmcTune, 969)) << "commands reach the new device";
    EXPECT_TRUE(second.WaitForLines(1, 2000ms));

    ASSERT_TRUE(TmcClose());
    EXPECT_FALSE(TmcIsDevicePresent());
    // The close makes the device read as absent but adds no report to the sequence.
    EXPECT_EQ(device_.Changes(), (std::vector<bool>{false, true})) << "a close is not a removal";
}

}  // namespace
}  // namespace rdstmc
