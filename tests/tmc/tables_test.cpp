// Event and location tables written by the test in the formats users load.
#include <gtest/gtest.h>

#include <filesystem>

#include "rdstmc_tmc.h"
#include "support/test_support.h"
#include "support/tmc_tables.h"

namespace rdstmc {
namespace {

// A message at `location` of table `ltn`, sent under `pi` with the
// extended country code `ecc`.
TmcMessage At(uint16_t pi, int ltn, uint16_t location, uint8_t ecc, int extent = 0) {
    TmcMessage m{};
    m.pi = pi;
    m.ltn = ltn;
    m.location = location;
    m.ecc = ecc;
    m.extent = extent;
    return m;
}

TEST(EventTable, ReadsCodesTextsAndUrgencyAndKeepsUrgencyInRange) {
    test::TempDir dir;
    const std::string path = dir.File("events.txt");
    // Covers a comment line, CRLF and LF endings, spaces around fields, an extra column, third
    // columns of U and X, a line with no code and an out-of-range code.
    test::WriteFile(path,
                    "# code;text;urgency\r\n"
                    "101;stationary traffic\r\n"
                    "  401 ; closed ; U ;extra column\n"
                    "1500;accident;X\n"
                    "bad line\n"
                    "9999;out of range\n");
    EventTable events;
    ASSERT_TRUE(test::Loads(events, path));
    // Only 101, 401 and 1500 load; the line without a code and 9999 are skipped.
    EXPECT_EQ(events.Size(), 3u);
    EXPECT_EQ(events.Text(101), "stationary traffic");
    EXPECT_EQ(events.Text(401), "closed");
    EXPECT_EQ(events.Text(102), "");
    TmcMessage m{};
    m.eventCount = 1;
    m.events[0] = 401;
    EXPECT_EQ(events.UrgencyOf(m), TmcUrgency::Urgent);
    m.urgencyChange = 3;
    // A change of +3 from Urgent stops at ExtremelyUrgent, the top of the range.
    EXPECT_EQ(events.UrgencyOf(m), TmcUrgency::ExtremelyUrgent);
    m.events[0] = 101;
    m.urgencyChange = -1;
    // 101 has no urgency column and stays Normal even with urgencyChange -1, never going below the
    // range.
    EXPECT_EQ(events.UrgencyOf(m), TmcUrgency::Normal);
    m.events[0] = 1500;
    // urgencyChange is still -1, so 1500, marked X, comes out one step lower at Urgent.
    EXPECT_EQ(events.UrgencyOf(m), TmcUrgency::Urgent);

    test::WriteFile(path, "# nothing\n");
    // A file with no event lines is refused, and the reason says so.
    const ::testing::AssertionResult refused = test::Loads(events, path);
    EXPECT_FALSE(refused);
    EXPECT_NE(std::string(refused.message()).find("no event lines"), std::string::npos);
    EXPECT_EQ(events.Text(101), "stationary traffic") << "a failed load keeps the table";
}

TEST(LocationTable, NamesPointsSegmentsRoadsAndAreasInUtf8) {
    test::TempDir dir;
    test::WriteLocationTables(dir);
    LocationTable table;
    ASSERT_TRUE(test::Loads(table, dir.Path()));
    EXPECT_EQ(table.Size(), 5u);
    EXPECT_EQ(table.Describe(0xD3C5, 12, 42156), "A1 Hamburg - Bremen: Dibbersen") << "point, road via its segment";
    EXPECT_EQ(table.Describe(0xD3C5, 12, 42157), "A1 Hamburg - Bremen: Stra\xC3\x9F" "e") << "point on a road";
    EXPECT_EQ(table.Describe(0xD3C5, 12, 200), "A1 Dibbersen - Bremen");
    EXPECT_EQ(table.Describe(0xD3C5, 12, 100), "A1 Hamburg - Bremen");
    EXPECT_EQ(table.Describe(0xD3C5, 12, 300), "L\xC3\xBCneburger Heide");
    EXPECT_EQ(table.Describe(0xD3C5, 12, 999), "") << "not in the table";
    // The same location under another table number, another country nibble, or table 0 gives an
    // empty description.
    EXPECT_EQ(table.Describe(0xD3C5, 13, 42156), "") << "another table";
    EXPECT_EQ(table.Describe(0x63C5, 12, 42156), "") << "a station of another country";
    EXPECT_EQ(table.Describe(0xD3C5, 0, 42156), "") << "an encrypted service's locations are no table codes";

    test::TempDir empty;
    // A directory with no tables is refused, and the reason names NAMES.DAT.
    const ::testing::AssertionResult refused = test::Loads(table, empty.Path());
    EXPECT_FALSE(refused);
    EXPECT_NE(std::string(refused.message()).find("NAMES.DAT"), std::string::npos);
}

// Two countries share the PI nibble D; the station's extended country code
// (group 1A) tells which one's table 12 a location belongs to.
TEST(LocationTable, TheExtendedCountryCodeTellsCountriesOfOneNibbleApart) {
    test::TempDir dir;
    test::WriteLocationTables(dir);
    // A copy of country 58's rows as country 99 (ECC E1), its point renamed.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        const std::string path = entry.path().string();
        std::string text = test::ReadFile(path), copies;
        for (size_t at = 0; (at = text.find("\r\n58;", at)) != std::string::npos; at += 2) {
            const size_t row = at + 2, end = text.find("\r\n", row);
            copies += "99;" + text.substr(row + 3, end - row - 3) + "\r\n";
        }
        // Only NAMES.DAT's copy is renamed, so a lookup under country 99 can be told apart by
        // name.
        if (path.find("NAMES.DAT") != std::string::npos) {
            copies.replace(copies.find("Dibbersen"), 9, "Elsewhere");
        }
        // COUNTRIES.DAT gets one row for country 99 with ECC E1 under the same nibble D, instead
        // of a copy of 58's row.
        if (path.find("COUNTRIES.DAT") != std::string::npos) copies = "99;E1;D;Other\r\n";
        test::WriteFile(path, text + copies);
    }
    LocationTable table;
    ASSERT_TRUE(test::Loads(table, dir.Path()));
    // 0xE0 picks country 58's name, and 0xE1 picks the copied 99.
    EXPECT_EQ(table.Describe(0xD3C5, 12, 42156, 0xE0), "A1 Hamburg - Bremen: Dibbersen");
    EXPECT_EQ(table.Describe(0xD3C5, 12, 42156, 0xE1), "A1 Hamburg - Bremen: Elsewhere");
    EXPECT_EQ(table.Describe(0xD3C5, 12, 42156, 0xE2), "") << "a country the tables do not hold";
    EXPECT_NE(table.Describe(0xD3C5, 12, 42156), "") << "without the code, a country of the nibble";

    TmcStretch stretch;
    // The ECC in the message steers Stretch the same way it steers Describe.
    ASSERT_TRUE(table.Stretch(At(0xD3C5, 12, 42156, 0xE1), stretch));
    EXPECT_EQ(stretch.primary.firstName, "Elsewhere");
}

TEST(LocationTable, NamesInLatin9AndCodePage1252ComeOutAsUtf8) {
    struct Case {
        const char* charset;
        std::string bytes;
        std::string utf8;
    };
    // Each case writes the name of location 300 in these bytes under the charset the README names,
    // and the description must come out in UTF-8.
    const Case cases[] = {
        {"ISO-8859-15", "\xA4uro \xA6koda \xBC" "uvre \xB4" "ir", "\u20ACuro \u0160koda \u0152uvre \u017Dir"},
        {"Windows-1252", "\x80uro \x8Akoda \x8C" "uvre \x9E" "abljak", "\u20ACuro \u0160koda \u0152uvre \u017Eabljak"},
        // The same bytes as in Latin-9, read as Latin-1: the README decides.
        {"ISO-8859-1", "\xA4uro \xA6koda", "\u00A4uro \u00A6koda"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        test::WriteLocationTables(dir.Path(), c.charset, c.bytes);
        LocationTable table;
        ASSERT_TRUE(test::Loads(table, dir.Path()));
        EXPECT_EQ(table.Describe(0xD3C5, 12, 300), c.utf8) << c.charset;
    }
}

// A table as a country publishes it loads unchanged, its messages get their
// geometry; a file that cannot be read is named.
TEST(LocationTable, ATabSeparatedTableWithDecimalDegreesLoadsAsPublished) {
    test::TempDir dir;
    test::WritePublishedStyleTables(dir);
    LocationTable table;
    ASSERT_TRUE(test::Loads(table, dir.Path()));
    // The published layout is read through its tab-separated column names and found under PI
    // 0x6403 with ECC E1.
    EXPECT_EQ(table.Describe(0x6403, 17, 16832, 0xE1), "9 Lehtola - Muittari: H\xC3\xA4meenlinna");
    TmcStretch stretch;
    // Extent 2 from 16833 gives three points, each with its coordinates read as decimal degrees.
    ASSERT_TRUE(table.Stretch(At(0x6403, 17, 16833, 0xE1, 2), stretch));
    ASSERT_EQ(stretch.points.size(), 3u);
    EXPECT_NEAR(stretch.points[0].longitude, 25.01563, 1e-9) << "to the table's 10^-5 degree";
    EXPECT_NEAR(stretch.points[0].latitude, 62.72307, 1e-9);
    EXPECT_NEAR(stretch.points[1].latitude, 61.0, 1e-9);
    EXPECT_NEAR(stretch.points[2].longitude, -0.5, 1e-9);

    // Overwriting POINTS.DAT with a file that lacks the code columns makes the whole load fail,
    // and the error names the file and the columns.
    test::WriteFile(dir.File("POINTS.DAT"), "ORDER\tXCOORD\r\n1\t25.0\r\n");
    const ::testing::AssertionResult refused = test::Loads(table, dir.Path());
    EXPECT_FALSE(refused);
    EXPECT_NE(std::string(refused.message()).find("POINTS.DAT: no CID, TABCD and LCD columns"), std::string::npos)
        << refused.message();
}

TEST(Tables, OpenFromAFolderWhoseNameNoAnsiCodePageSpells) {
    test::TempDir dir;
    // A folder whose name mixes letters of different scripts, written as UTF-8.
    const std::string folder = dir.File("\u0141ukasz \u0395\u03BB\u03AD\u03BD\u03B7");
    // u8path reads the name as UTF-8, so the folder is created under that name whatever the narrow
    // code page is.
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(folder)));
    test::WriteLocationTables(folder, "ISO-8859-1", "Heide");
    LocationTable table;
    ASSERT_TRUE(test::Loads(table, folder));
    EXPECT_EQ(table.Describe(0xD3C5, 12, 300), "Heide");

    test::WriteFile(folder + "/events.txt", "101;stationary traffic\n");
    EventTable events;
    // The event table opens from the same folder, with its path given as UTF-8.
    ASSERT_TRUE(test::Loads(events, folder + "/events.txt"));
    EXPECT_EQ(events.Text(101), "stationary traffic");
}

}  // namespace
}  // namespace rdstmc
