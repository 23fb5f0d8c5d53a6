// A scan's table from a capture of our own making: each station with its
// PI, name, programme type, TMC service and level.
#include "band_scan.h"

#include <gtest/gtest.h>

#include "iq_signal.h"

namespace rdstmc {
namespace {

TEST(BandScan, TabulatesEachStationsNameProgrammeTypeAndTmcService) {
    // The name in four 0A groups (programme type 10), then the TMC
    // service's two system groups: table 6, then service 33.
    std::vector<mpx::Group> groups;
    for (int round = 0; round < 3; ++round) {
        for (uint16_t segment = 0; segment < 4; ++segment) {
            const char* name = "SCAN FM ";
            groups.push_back({{0x2222, static_cast<uint16_t>(0x0140 | segment), 0xCDCD,
                               static_cast<uint16_t>(name[2 * segment] << 8 | name[2 * segment + 1])}});
        }
        groups.push_back({{0x2222, 0x3550, 0x0180, 0xCD46}});
        groups.push_back({{0x2222, 0x3550, static_cast<uint16_t>(0x4000 | 33 << 6), 0xCD46}});
    }
    mpx::IqStation station;
    station.offsetHz = 200000;
    station.levelDb = -20;
    station.groups = groups;
    mpx::CaptureSettings settings;
    settings.sampleRate = 1024000;
    const std::vector<std::complex<float>> capture = mpx::MakeCapture({station}, settings);

    app::BandScan scan(settings.sampleRate, 98.0e6);
    scan.Process(BandSampleFormat::Cf32, reinterpret_cast<const unsigned char*>(capture.data()), capture.size());
    const std::vector<app::ScannedStation> found = scan.Stations();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].hz, 98.2e6);
    EXPECT_EQ(found[0].pi, 0x2222);
    EXPECT_EQ(found[0].name, "SCAN FM ");
    EXPECT_EQ(found[0].programmeType, 10);
    EXPECT_EQ(found[0].ltn, 6);
    EXPECT_EQ(found[0].sid, 33);
    const std::string table = app::ScanTable(found);
    EXPECT_NE(table.find("  98.2  2222  SCAN FM   10 Pop music"), std::string::npos) << table;
    EXPECT_NE(table.find("LTN 6, SID 33"), std::string::npos) << table;
}

}  // namespace
}  // namespace rdstmc
