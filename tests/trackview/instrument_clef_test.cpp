/*
 * Checks how an instrument's name becomes a staff layout: first staff kind, staff count, written
 * offset and octave mark. The fixture points the global start folder at a test folder, copies the
 * built instrument table into its Resources and then resets the table, so the order of those steps
 * matters. Teardown resets the table again and puts the old folder back.
 */
#include "trackview/instrument_clef.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/testing.h"
#include "platform/win32.h"
#include "score/instrument_table.h"
#include "trackview/trackview_fixture.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/str.h"
#include "support/source_file.h"

namespace trackview_test {
namespace {

// The authored instrument table in a test folder's Resources.
class InstrumentClef : public TrackViewTest {
protected:
    void SetUp() override {
        TrackViewTest::SetUp();
        // Must come before the overwrite below, because TearDown copies this value back into the
        // global.
        Text_Copy(savedStart_, MAX_PATH, g_startFolder);
        const std::u16string folder = platform::testing::TestFolder();
        Text_Copy(g_startFolder, MAX_PATH, (folder + u"\\").c_str());
        _wmkdir((folder + u"\\Resources").c_str());
        const std::string built = (test_support::BuildFolder() / "resources").string() + "/GeneralMIDI.txt";
        FILE* file = std::fopen(built.c_str(), "rb");
        ASSERT_NE(nullptr, file);
        std::string text;
        // The int keeps EOF apart from a byte of 0xFF. Both files are opened in binary mode, so
        // line ends are copied unchanged.
        for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
        std::fclose(file);
        FILE* out = _wfopen((folder + u"\\Resources\\GeneralMIDI.txt").c_str(), u"wb");
        ASSERT_NE(nullptr, out);
        fwrite(text.data(), 1, text.size(), out);
        fclose(out);
        ResetInstrumentTable();
    }
    void TearDown() override {
        ResetInstrumentTable();
        Text_Copy(g_startFolder, MAX_PATH, savedStart_);
        TrackViewTest::TearDown();
    }
    WCHAR savedStart_[MAX_PATH] = {};
};

TEST_F(InstrumentClef, RecordsFromTrackNames) {
    struct Case {
        const char16_t* name;
        uint8_t kind;
        uint8_t staves;
        int32_t offset;
        int8_t octave;
    } cases[] = {
        {u"Piano", kStaffGrand, 2, 0, 0},
        {u"Clarinet in B flat", kStaffTreble, 1, 2, 0},  // sounds 2 below: written 2 up
        {u"Viola", 5, 1, 0, 0},
        {u"Guitar", kStaffTreble, 1, 0, 1},
        {u"Qwxyzzy", kStaffTreble, 1, 0, 0},  // no such instrument: one treble staff
    };
    for (const Case& c : cases) {
        InstrumentClefRecord record;
        // None of the cases expects 99, so a lookup that leaves the offset unwritten fails even
        // where 0 is expected.
        int32_t offset = 99;
        LookUpInstrumentClef(c.name, &record, &offset);
        EXPECT_EQ(c.kind, FirstStaffKind(record)) << std::u16string(c.name).size();
        EXPECT_EQ(c.staves, record.staffCount) << std::u16string(c.name).size();
        EXPECT_EQ(c.offset, offset) << std::u16string(c.name).size();
        EXPECT_EQ(c.octave, record.octaveMark[0]) << std::u16string(c.name).size();
    }
    InstrumentClefRecord odd = {};
    // A kind of 200 has to read back as treble instead of being passed through.
    odd.staffKind[0] = 200;
    EXPECT_EQ(kStaffTreble, FirstStaffKind(odd));
}

}  // namespace
}  // namespace trackview_test
