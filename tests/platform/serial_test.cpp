/*
 * Checks the platform serial layer against the device of a receiver emulator. The first test sends
 * all 256 byte values to the port, collects them back through repeated SerialRead calls, then
 * writes control bytes out and checks that the emulator receives them unchanged. The second test
 * checks which opens are refused (an unknown rate, a missing path, a second opener) and that
 * SerialClose frees the device. The last test checks that a read ends early on an interrupt and
 * that a hang-up is reported as kSerialGone. Each test opens a handle with SerialOpen and releases
 * it with SerialClose.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/serial.h"
#include "receiver_emulator.h"
#include "support/serial_checks.h"
#include "support/test_support.h"

namespace rdstmc {
namespace {

using namespace std::chrono_literals;

TEST(SerialDevice, CarriesEveryByteValueUnchangedBothWays) {
    emulator::ReceiverEmulator receiver;
    platform::SerialDevice* d = platform::SerialOpen(receiver.DevicePath().c_str(), 115200);
    ASSERT_NE(d, nullptr);
    std::string all;
    // Holds bytes 0 to 255 in order, once each, so CR, LF, 0x11 and 0x13 are all carried as plain
    // data.
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    ASSERT_TRUE(receiver.Send(all));
    std::string got;
    char buffer[512];
    // Reads in a loop because one SerialRead may return only part of what was sent; a result of 0
    // or less fails at once rather than spinning.
    while (got.size() < all.size()) {
        const long n = platform::SerialRead(d, buffer, sizeof buffer, 1000);
        ASSERT_GT(n, 0);
        got.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, all) << "raw mode: no CR/LF mapping, no XON/XOFF, no echo";

    // 0x11 and 0x13 are the XON and XOFF characters: as data they must arrive untouched, and the
    // two CR LF endings split the output into exactly two received lines.
    const std::string out = "$PLTCM,A1*1A\r\n\x11\x13\r\n";
    ASSERT_TRUE(platform::SerialWrite(d, out.data(), out.size(), 1000));
    ASSERT_TRUE(receiver.WaitForLines(2, 2000ms));
    EXPECT_EQ(receiver.Received()[0].text, "$PLTCM,A1*1A\r\n");
    EXPECT_EQ(receiver.Received()[1].text, "\x11\x13\r\n");
    platform::SerialClose(d);
}

TEST(SerialDevice, IsHeldExclusivelyAndRefusesUnknownRates) {
    emulator::ReceiverEmulator receiver;
    // The device exists here, so only the rate 12345 can be the reason for the null result.
    EXPECT_EQ(platform::SerialOpen(receiver.DevicePath().c_str(), 12345), nullptr);
    EXPECT_EQ(platform::SerialOpen("/dev/rdstmc-no-such-device", 9600), nullptr);
    platform::SerialDevice* d = platform::SerialOpen(receiver.DevicePath().c_str(), 9600);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(platform::SerialOpen(receiver.DevicePath().c_str(), 9600), nullptr) << "second opener refused";
    platform::SerialClose(d);
    // A different rate on the same path shows that SerialClose released the exclusive hold.
    d = platform::SerialOpen(receiver.DevicePath().c_str(), 230400);
    EXPECT_NE(d, nullptr) << "free again after close";
    platform::SerialClose(d);
}

TEST(SerialDevice, ReadReturnsEarlyOnInterruptAndReportsAVanishedDevice) {
    emulator::ReceiverEmulator receiver;
    platform::SerialDevice* d = platform::SerialOpen(receiver.DevicePath().c_str(), 9600);
    ASSERT_NE(d, nullptr);
    test::ExpectAnInterruptEndsTheWait(d);
    platform::SerialClose(d);

    // A fresh handle is opened so that the hang-up check does not depend on the state the
    // interrupt check left behind.
    d = platform::SerialOpen(receiver.DevicePath().c_str(), 9600);
    ASSERT_NE(d, nullptr);
    // After the emulator hangs up, the next read must report kSerialGone rather than a byte count.
    receiver.Hangup();
    char buffer[16];
    EXPECT_EQ(platform::SerialRead(d, buffer, sizeof buffer, 1000), platform::kSerialGone);
    platform::SerialClose(d);
}

}  // namespace
}  // namespace rdstmc
