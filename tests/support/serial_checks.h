// Checks of the serial service that hold on every platform, run by each
// platform's serial tests on a device of its own.
#pragma once
#include <gtest/gtest.h>

#include <chrono>

#include "platform/serial.h"

namespace rdstmc::test {

// An idle open device: a read with no wait returns at once; an interrupt
// ends a waiting read well before its own timeout, and the device then
// takes no more writes.
inline void ExpectAnInterruptEndsTheWait(platform::SerialDevice* d) {
    char buffer[16];
    EXPECT_EQ(platform::SerialRead(d, buffer, sizeof buffer, 0), 0) << "nothing there, no wait";
    platform::SerialInterrupt(d);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::SerialRead(d, buffer, sizeof buffer, 5000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000)) << "the interrupt ended it";
    EXPECT_FALSE(platform::SerialWrite(d, "x", 1, 1000)) << "an interrupted device takes no more writes";
}

}  // namespace rdstmc::test
