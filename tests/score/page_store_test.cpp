// The page data file: the version-7 write against its reference, older
// versions read, malformed files refused whole, stamps, the "Dir" fallback,
// failed saves.
#include "score/page/page_store.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "doc_fixture.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "score/doc/current_page.h"
#include "score/model.h"
#include "score/page/page_data_file.h"
#include "score/page/staff_geometry.h"
#include "score/view/score_view_layout.h"
#include "support/file_size_limit.h"
#include "support/score_fixture.h"

namespace {

using namespace score_test;
using test_support::FileSizeLimit;

// Little-endian file bytes, built by hand for the older versions.
class FileBytes {
public:
    // Appends the low byte first whatever the host's byte order, so 1 | 7 << 8 (0x0701) becomes 01
    // 07 00 00. Returning the object lets a test spell a file as one chain in file order.
    FileBytes& i32(int32_t value) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return *this;
    }
    // Copies the bit pattern into an integer, since shifts don't work on a double, and then emits
    // it low byte first.
    FileBytes& real64(double value) {
        uint64_t raw;
        std::memcpy(&raw, &value, 8);
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(raw >> (8 * i)));
        return *this;
    }
    FileBytes& real32(float value) {
        uint32_t raw;
        std::memcpy(&raw, &value, 4);
        return i32(static_cast<int32_t>(raw));
    }
    // Line rows are stored high byte first, unlike the other values here. The cast to unsigned
    // before the shift keeps a negative sample from being sign-extended.
    FileBytes& be16(int16_t value) {
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8));
        bytes.push_back(static_cast<uint8_t>(value));
        return *this;
    }
    // left, right, top, bottom, A, group, lines, B, anchor x, y, C.
    FileBytes& staff(int32_t left, int32_t top, int32_t lines) {
        // Eleven 32-bit values, 44 bytes, in file order: left, right, top, bottom, whereas the
        // in-memory record has left, top, right, bottom. staff(100, 300, 5) gives right 2100,
        // bottom 340 and anchor (1100, 320). What follows these values depends on the file
        // version, so each test appends it itself.
        for (int32_t v :
             {left, left + 2000, top, top + 40, 0, 0, lines, 1, left + 1000, top + 20, top})
            i32(v);
        return *this;
    }
    // Public so that tests can cut, pad or copy a built file to make malformed ones.
    std::vector<uint8_t> bytes;
};

// Gives each test a score of one current page whose link, key and stamp agree with each other and
// with the hand-built files. Tests then break one of these ties, or the file itself, and look at
// what the globals hold after a load or save.
class PageStore : public ScoreDocument {
protected:
    void SetUp() override {
        ScoreDocument::SetUp();
        std::memset(&g_pageLayout, 0, sizeof g_pageLayout);
        g_staffRecordCount = 0;
        g_pageWidth = 2100;
        g_pageHeight = 2970;
        g_staffCount = 3;
        g_pageCount = 1;
        g_currentPage = 1;
        // Id 33 is 0x21, which is where the name Data0021 comes from. The last value is the page's
        // key, equal to g_pageKeys[1] below.
        g_pageLinks[1] = PageLink{33, 300, 0x1234};
        g_pageKeys[1] = 0x1234;
        // The hand-built files carry this same 77. With any other value a load would drop their
        // placed objects as stale.
        g_pageDataStamps[1] = 77;
        g_pageDataPending = 1;
    }
    void TearDown() override {
        g_pageCount = 0;
        g_currentPage = 0;
        ScoreDocument::TearDown();
    }

    std::u16string DataFile() const { return Shared(u"TDir0001\\Data0021"); }
    // The directory result is ignored because a test may write several files in turn, and the
    // directory then already exists.
    void WriteDataFile(const std::vector<uint8_t>& bytes) {
        _wmkdir(Shared(u"TDir0001").c_str());
        WriteHostFile(DataFile(), bytes);
    }

    // A staff 40 pixels high with five lines, so the line spacing is 10. The two trailing -1
    // values are the connectors, meaning none. The casts are needed because top + 40 is an int,
    // which braces refuse to narrow.
    static PageStaffRecord Staff(int16_t top, int16_t group) {
        return PageStaffRecord{100,  top, 2100, static_cast<int16_t>(top + 40), 0,   group,
                               5,    1,   1100, static_cast<int16_t>(top + 20), top, 0,
                               10.0, -1,  -1};
    }
    // Two staves of one system, three placed objects, shifted content.
    void BuildTwoStaffPage() {
        g_pageStaffRecords[0] = Staff(300, 0);
        g_pageStaffRecords[1] = Staff(400, 0);
        // Only the second staff gets connectors, so a load that mixed up the records or fell back
        // to -1 would show.
        g_pageStaffRecords[1].connectorA = 150;
        g_pageStaffRecords[1].connectorB = 160;
        g_staffRecordCount = 2;
        g_pageDpi = 300;
        // Each place is x1, x2, y1, y2. The three differ in every value, and the tags are exact in
        // binary, so they can be compared with plain equality after a round trip.
        const ElementPlace places[] = {
            {110, 130, 310, 330}, {200, 220, 290, 345}, {-100, -99, 400, 440}};
        const float tags[] = {1.5f, 2.25f, -1.0f};
        for (int i = 0; i < 3; ++i) {
            g_elementPlaces[i] = places[i];
            g_elementPlaceTags[i] = tags[i];
        }
        g_elementPlaceCount = 3;
        g_pageLayout.pageWidth = 2100;
        g_pageLayout.pageHeight = 2970;
        // The offsets have different sizes and signs so that a swapped or negated shift shows:
        // left 100 becomes 105 and top 400 becomes 397 in the layout's copy.
        g_pageLayout.offsetX = 5;
        g_pageLayout.offsetY = -3;
    }
    // What a malformed or missing file must leave.
    static void ExpectNothingLoaded() {
        EXPECT_EQ(g_staffRecordCount, 0);
        EXPECT_EQ(g_pageLayout.staffRecordCount, 0);
        EXPECT_EQ(g_elementPlaceCount, 0);
        EXPECT_EQ(g_pageHasNoScore, 1);
    }
};

// Sixteen bytes a row behind a four-digit hex offset: 20 bytes give a full "0000:" row and a
// "0010:" row of four. The newline test covers both a full row and a short last one, so the text
// ends in exactly one newline; no bytes give an empty string.
std::string HexDump(const std::vector<uint8_t>& bytes) {
    std::string out;
    char line[24];
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0) {
            std::snprintf(line, sizeof line, "%04zx:", i);
            out += line;
        }
        std::snprintf(line, sizeof line, " %02X", bytes[i]);
        out += line;
        if (i % 16 == 15 || i + 1 == bytes.size()) out += "\n";
    }
    return out;
}

TEST_F(PageStore, VersionSevenFileMatchesItsReference) {
    BuildTwoStaffPage();
    SavePageData(false);
    const std::string text = HexDump(ReadHostFile(DataFile()));
    const std::string path = GoldenPath("page_data_v7.txt");
    // With the variable set to a value starting with 1, the test rewrites the reference and
    // returns without comparing anything. Binary mode on both streams keeps the newlines identical
    // on each platform.
    if (const char* update = std::getenv("MELVANTA_UPDATE_GOLDEN"); update && *update == '1') {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing reference " << path;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(text, expected.str());
}

TEST_F(PageStore, SaveAndLoadKeepEverything) {
    BuildTwoStaffPage();
    // Fills the line rows of the first staff only, which is why lineRowsPresent is expected to be
    // 1 for it and 0 for the second.
    TrackStaffLines(0, &g_pageStaffRecords[0], nullptr);
    // Rows count from the staff's top, so an even fourth line would hold 30. The odd 31 shows that
    // the samples come from the file and aren't computed again from the spacing.
    g_pageLayout.lineRows[3][500] = 31;  // a measured, uneven line
    SavePageData(false);

    // Taken by value before the globals are wiped; whatever matches it afterwards must have come
    // from the file.
    const PageStaffRecord saved = g_pageStaffRecords[1];
    std::memset(&g_pageLayout, 0, sizeof g_pageLayout);
    std::memset(g_pageStaffRecords, 0, sizeof g_pageStaffRecords);
    g_staffRecordCount = 0;
    LoadPageData();

    ASSERT_EQ(g_staffRecordCount, 2);
    EXPECT_TRUE(g_pageStaffRecords[1] == saved);
    EXPECT_EQ(g_pageStaffRecords[1].connectorA, 150);
    // The layout's copy is shifted by the page offsets, the working one is not.
    EXPECT_EQ(g_pageLayout.staffRecords[1].left, 105);
    EXPECT_EQ(g_pageLayout.staffRecords[1].top, 397);
    EXPECT_EQ(g_pageLayout.staffRecords[1].anchorY, 417);
    EXPECT_EQ(g_pageStaffRecords[1].top, 400);
    EXPECT_EQ(g_pageLayout.lineRowsPresent[0], 1);
    EXPECT_EQ(g_pageLayout.lineRowsPresent[1], 0);
    EXPECT_EQ(g_pageLayout.lineRows[4][1023], 40);
    EXPECT_EQ(g_pageLayout.lineRows[3][500], 31);
    ASSERT_EQ(g_elementPlaceCount, 3);
    EXPECT_EQ(g_elementPlaces[1].y2, 345);
    EXPECT_EQ(g_elementPlaceTags[1], 2.25f);
    EXPECT_EQ(g_pageLayout.offsetX, 5);
    EXPECT_EQ(g_pageHasNoScore, 0);
    EXPECT_EQ(g_pageDpi, 300);
    EXPECT_STREQ(g_pageImageName, "NoScan");
    // 40-pixel staves at 300 dpi: 33 tenths of a millimetre.
    EXPECT_EQ(g_staffSpace, 33);
    // 40 * 254 / 300 is 33.87, cut to 33. Turned back into pixels that is 33 * 300 / 254 = 38.98,
    // and 2400 / 38.98 gives a scale of about 61.6 percent. The expectation has to start from the
    // truncated 33, not from 40 pixels.
    EXPECT_DOUBLE_EQ(g_pageScalePercent, 2400.0 / (33 * 300 / 254.0));
    EXPECT_EQ(g_scoreViewDepth, -1);
    EXPECT_EQ(std::u16string(g_currentPagePath), DataFile()) << "the page file now current";
}

TEST_F(PageStore, PageIdsNameTheirFiles) {
    BuildTwoStaffPage();
    for (auto [id, name] : {std::pair<int16_t, const char16_t*>{33, u"TDir0001\\Data0021"},
                            {5, u"TDir0000\\Data0005"}}) {
        // The save takes the file name from the current page's link, so changing the id alone
        // redirects it. The number in the name is hexadecimal, and the two ids land in different
        // directories.
        g_pageLinks[1].id = id;
        SavePageData(false);
        EXPECT_TRUE(FileExists(Shared(name))) << id;
    }
}

TEST_F(PageStore, OlderVersionsReadWhatTheyHold) {
    struct Case {
        int version;
        double spacing;     // 0 below version 3
        int rowLength;      // 0: no rows (below 4)
        int16_t connector;  // -1 below version 6
        float tag;          // 0 below version 2; thousandths below 7
        int32_t pageWidth;  // the score's below version 2
    };
    const Case cases[] = {
        {1, 0.0, 0, -1, 0.0f, 2100},
        {4, 7.5, 256, -1, 1.25f, 1999},
        {6, 7.5, 1024, 44, 1.25f, 1999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        FileBytes file;
        // The first word packs the record count in its low byte and the version above it: one
        // record in version 4 is 0x0401.
        file.i32(1 | c.version << 8).staff(100, 300, 5);
        if (c.version >= 1) file.i32(0);
        if (c.version >= 3) file.real64(7.5);
        if (c.version >= 4) {
            file.i32(1).i32(0);
            for (int line = 0; line < 5; ++line)
                for (int i = 0; i < c.rowLength; ++i)
                    file.be16(static_cast<int16_t>(line * 10 + 1));
        }
        if (c.version >= 6) file.i32(44).i32(45);
        // One place, then the stamp, and only after the stamp the tags. Below version 7 a tag is
        // an integer in thousandths, so 1250 must load as 1.25. Version 1 ends at the stamp, and
        // its page width then comes from g_pageWidth, 2100.
        file.i32(1).i32(10).i32(20).i32(30).i32(40);
        file.i32(77);
        if (c.version >= 2) file.i32(1250).i32(1999).i32(2800).i32(0).i32(0);
        WriteDataFile(file.bytes);
        // Clears what the previous case loaded. The check that sample 1023 is still 0 after a
        // 256-sample row depends on it.
        std::memset(&g_pageLayout, 0, sizeof g_pageLayout);
        LoadPageData();

        ASSERT_EQ(g_staffRecordCount, 1);
        EXPECT_EQ(g_pageStaffRecords[0].right, 2100);
        EXPECT_EQ(g_pageStaffRecords[0].lineSpacing, c.spacing);
        EXPECT_EQ(g_pageStaffRecords[0].connectorA, c.connector);
        EXPECT_EQ(g_pageLayout.lineRowsPresent[0], c.rowLength ? 1 : 0);
        if (c.rowLength) {
            EXPECT_EQ(g_pageLayout.lineRows[2][c.rowLength - 1], 21);
            EXPECT_EQ(g_pageLayout.lineRows[2][1023], c.rowLength == 1024 ? 21 : 0);
        }
        ASSERT_EQ(g_elementPlaceCount, 1);
        EXPECT_EQ(g_elementPlaces[0].y2, 40);
        EXPECT_EQ(g_elementPlaceTags[0], c.tag);
        EXPECT_EQ(g_pageLayout.pageWidth, c.pageWidth);
        EXPECT_EQ(g_pageHasNoScore, 0);
    }
}

TEST_F(PageStore, MalformedFilesLoadNothing) {
    FileBytes good;
    // The smallest well-formed version 7 file: one staff without line rows or connectors, then one
    // place. The records end at byte 72 and the file at byte 116, and the cuts below are measured
    // from these points.
    good.i32(1 | 7 << 8).staff(100, 300, 5).i32(0).real64(10).i32(0).i32(-1).i32(-1);
    const size_t recordEnd = good.bytes.size();
    good.i32(1).i32(10).i32(20).i32(30).i32(40).i32(77).real32(0).i32(1).i32(2).i32(3).i32(4);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"version 8", FileBytes().i32(1 | 8 << 8).bytes});
    {
        FileBytes b;
        b.i32(1 | 7 << 8).staff(100, 300, 7);
        // Padded to the full length of the good file, so that the line count and not a short read
        // is what gets it refused.
        b.bytes.resize(good.bytes.size(), 0);
        cases.push_back({"seven lines", b.bytes});
    }
    cases.push_back({"empty", {}});
    cases.push_back({"cut in a record", {good.bytes.begin(), good.bytes.begin() + 30}});
    // Ten bytes past the records: the place count is whole, but only six of the place's sixteen
    // bytes are there.
    cases.push_back(
        {"cut in the places", {good.bytes.begin(), good.bytes.begin() + recordEnd + 10}});
    cases.push_back({"cut before the page values", {good.bytes.begin(), good.bytes.end() - 4}});
    {
        FileBytes b;
        b.bytes.assign(good.bytes.begin(), good.bytes.begin() + recordEnd);
        b.i32(-5).i32(77);
        cases.push_back({"negative place count", b.bytes});
    }
    {
        FileBytes rows;
        rows.i32(1 | 7 << 8).staff(100, 300, 5).i32(0).real64(10).i32(1).i32(0);
        rows.bytes.resize(rows.bytes.size() + 100, 0);  // rows end long before 5 x 2 KiB
        cases.push_back({"cut in the line rows", rows.bytes});
    }

    // The control: if this file didn't load, the refusals below would prove nothing about the
    // defects.
    WriteDataFile(good.bytes);
    LoadPageData();
    ASSERT_EQ(g_staffRecordCount, 1) << "the well-formed file loads";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sets the state a successful load would leave, so that each refusal has to clear it
        // rather than find it already empty.
        g_staffRecordCount = 1;
        g_elementPlaceCount = 1;
        g_pageHasNoScore = 0;
        WriteDataFile(c.bytes);
        LoadPageData();
        ExpectNothingLoaded();
    }
}

TEST_F(PageStore, SeventyStaffRecordsKeepTheFirstSixtyFour) {
    FileBytes file;
    // Version 3 has no line rows or connectors, which makes every record 56 bytes long. The six
    // surplus records must still be read past, or the place count would be taken from the middle
    // of record 64.
    file.i32(70 | 3 << 8);
    // Each record's left edge is its own index, so record 63 shows that the first 64 were kept in
    // order.
    for (int s = 0; s < 70; ++s) file.staff(static_cast<int32_t>(s), 300, 5).i32(0).real64(10);
    file.i32(1).i32(10).i32(20).i32(30).i32(40).i32(77).i32(0).i32(2100).i32(2970).i32(0).i32(0);
    WriteDataFile(file.bytes);
    LoadPageData();
    ASSERT_EQ(g_staffRecordCount, 64);
    EXPECT_EQ(g_pageStaffRecords[63].left, 63);
    EXPECT_EQ(g_elementPlaceCount, 1) << "the places after the dropped records are read";
}

TEST_F(PageStore, StaleStampDropsThePlacesOnly) {
    BuildTwoStaffPage();
    SavePageData(false);
    // The file still carries 77. The staff records don't depend on the stamp; the placed objects
    // do, and without them the page counts as having no score.
    g_pageDataStamps[1] = 78;
    LoadPageData();
    EXPECT_EQ(g_staffRecordCount, 2);
    EXPECT_EQ(g_elementPlaceCount, 0);
    EXPECT_EQ(g_pageHasNoScore, 1);
}

TEST_F(PageStore, NewStampTiesStampsKeysAndFile) {
    BuildTwoStaffPage();
    g_pageKeys[1] = -1;  // no slot holds the key yet: the current page's is used
    SavePageData(true);
    EXPECT_NE(g_pageDataStamps[1], 77);
    EXPECT_EQ(g_pageKeys[1], 0x1234);
    // Succeeds only if the stamp written to the file equals the one now in g_pageDataStamps,
    // because a mismatch would set g_pageHasNoScore to 1.
    LoadPageData();
    EXPECT_EQ(g_pageHasNoScore, 0) << "the file carries the new stamp";
}

TEST_F(PageStore, MissingFileAndTheDirFallback) {
    BuildTwoStaffPage();
    LoadPageData();
    ExpectNothingLoaded();
    EXPECT_EQ(std::u16string(g_currentPagePath), u"") << "no page file";

    // Built again because the failed load above emptied the globals that the save writes from.
    BuildTwoStaffPage();
    SavePageData(false);
    const std::vector<uint8_t> bytes = ReadHostFile(DataFile());
    // With the file gone from TDir0001, only the copy in Dir0001 can satisfy the next load.
    _wremove(DataFile().c_str());
    _wmkdir(Shared(u"Dir0001").c_str());
    WriteHostFile(Shared(u"Dir0001\\Data0021"), bytes);
    LoadPageData();
    EXPECT_EQ(g_staffRecordCount, 2);
    EXPECT_EQ(g_elementPlaceCount, 3);
    EXPECT_EQ(std::u16string(g_currentPagePath), Shared(u"Dir0001\\Data0021"));
}

TEST_F(PageStore, PageWithoutDataFileIsNeitherSavedNorLoaded) {
    BuildTwoStaffPage();
    // An id of -1 marks a page without a data file. Unlike a file that is missing, it makes the
    // load return with the current records and places untouched, and the save keep the old stamp
    // even when asked for a new one.
    g_pageLinks[1].id = -1;
    SavePageData(true);
    EXPECT_EQ(g_pageDataStamps[1], 77);
    LoadPageData();
    EXPECT_EQ(g_staffRecordCount, 2);
    EXPECT_EQ(g_elementPlaceCount, 3);
}

TEST_F(PageStore, ZeroDpiNeverDivides) {
    BuildTwoStaffPage();
    SavePageData(false);
    g_pageLinks[1].dpi = 0;
    // A value other than 100, so that the expectation shows the load set the fallback itself. The
    // scale formula divides by a length multiplied by the dpi, which would be zero here.
    g_pageScalePercent = 55;
    LoadPageData();
    EXPECT_EQ(g_pageScalePercent, 100.0);
    EXPECT_EQ(g_pageScaleBase, 100.0);
    EXPECT_EQ(g_elementPlaceCount, 0);
    EXPECT_EQ(g_pageHasNoScore, 1);
}

TEST_F(PageStore, FailedSaveKeepsTheOldFileAndStamps) {
    BuildTwoStaffPage();
    SavePageData(false);
    const std::vector<uint8_t> good = ReadHostFile(DataFile());
    // Makes the new content differ from the saved file, so an overwrite couldn't pass unnoticed.
    for (int i = 0; i < 3; ++i) g_elementPlaces[i].x1 += 1;
    // Five lines of 1024 two-byte samples add 10240 bytes, which takes the file far beyond the
    // 1000-byte limit below.
    TrackStaffLines(0, &g_pageStaffRecords[0], nullptr);  // 10 KiB more
    {
        // The limit lasts only for this block, so it is lifted again before the file is read back
        // and checked.
        FileSizeLimit limit(1000);
        SavePageData(true);
    }
    EXPECT_EQ(ReadHostFile(DataFile()), good);
    EXPECT_EQ(g_pageDataStamps[1], 77);
    const auto boxes = platform::testing::MessageBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().text.find(u"Data0021"), std::u16string::npos);
}

TEST_F(PageStore, LowDiskWarnsAndSaves) {
    BuildTwoStaffPage();
    // 1 MiB free, below the 4 MB the warning speaks of. The warning must appear once and must not
    // stop the save.
    platform::testing::SetDiskFreeSpace(1 << 20);
    SavePageData(false);
    const auto boxes = platform::testing::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"less than 4MB"), std::u16string::npos);
    EXPECT_TRUE(FileExists(DataFile()));
}

TEST_F(PageStore, NewPageIdAvoidsEveryKey) {
    platform::testing::UseManualClock(1000);
    // The value the clock gives now is taken twice over.
    const int32_t now =
        static_cast<int32_t>(static_cast<uint32_t>(time(nullptr)) * 64u + (1000 / 15) % 64);
    // At 1000 ms the low part is 1000 / 15 = 66, and 66 % 64 = 2, so the taken value is seconds *
    // 64 + 2. One key sits in g_pageKeys and its successor in a page link, so a new id has to be
    // checked against both tables.
    g_pageCount = 2;
    g_pageKeys[1] = now;
    g_pageLinks[2] = PageLink{34, 300, now + 1};
    const int32_t id = NewPageId();
    EXPECT_NE(id, now);
    EXPECT_NE(id, now + 1);
}

TEST_F(PageStore, ScoreDocumentsClearThePendingFlag) {
    BuildSampleScore();
    g_pageDataPending = 1;
    const std::u16string path = InFolder(u"pending.opt");
    ASSERT_TRUE(WriteScoreFile(path.c_str(), true, 0, false, false, 0));
    EXPECT_EQ(g_pageDataPending, 0);
    // Raised again so that the read is shown to clear the flag on its own, not thanks to the write
    // before it.
    g_pageDataPending = 1;
    ASSERT_TRUE(ReadScoreFile(path.c_str(), false, false));
    EXPECT_EQ(g_pageDataPending, 0);
}

TEST_F(PageStore, ReadingAScoreResetsTheDisplayStates) {
    BuildSampleScore();
    const std::u16string path = InFolder(u"states.opt");
    ASSERT_TRUE(WriteScoreFile(path.c_str(), true, 0, false, false, 0));
    for (int slot = 0; slot < kStreamSlots; ++slot) {
        // Values other than the expected 2 and 0, set in every slot, so that a slot the read
        // skipped would be noticed.
        g_staffDisplayStates[slot] = 7;
        g_staffDisplayFlags[slot] = 1;
    }
    ASSERT_TRUE(ReadScoreFile(path.c_str(), false, false));
    for (int slot = 0; slot < kStreamSlots; ++slot) {
        EXPECT_EQ(g_staffDisplayStates[slot], 2) << slot;
        EXPECT_EQ(g_staffDisplayFlags[slot], 0) << slot;
    }
}

}  // namespace
