/*
 * Checks the scans that work out which clef, key, time signature, tempo and dynamics hold at a
 * given byte offset of a staff stream, along with the helpers for system lengths and item texts.
 * The scan tests build staff streams, and Load puts them into the global model, which the scans
 * read instead of taking the score as an argument. Limits are offsets into those streams and must
 * fall where the elements really lie, so OffsetAfter finds them by walking the elements. Swing
 * default and playback start are globals too, and the fixture resets them around each test.
 */
#include "export/midi/score_state_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/frame_window.h"
#include "app/resources/strings.h"
#include "devices/playback_start.h"
#include "score/elements.h"
#include "support/score_fixture.h"
#include "support/score_stream_builder.h"

namespace {

using score_test::ScoreStreamBuilder;

// A staff text (expression, tempo): two fixed bytes, then the text.
ScoreStreamBuilder& Text(ScoreStreamBuilder& b, int code, const std::u16string& text) {
    return b.textItem(code, {0, 0}, text);
}

class ScoreStateScanTest : public ::testing::Test {
protected:
    // Some tests change the swing default and the playback start point, so both are put back
    // before and after each test; a leftover start point would shorten the lengths
    // SystemLengthFromOtherStaff returns.
    void SetUp() override {
        score_test::ClearModel();
        RegisterStringTable();
        g_defaultSwingStyle = 0;
        PlaybackStartPoint = {0, 0};
    }
    void TearDown() override {
        score_test::ClearModel();
        g_defaultSwingStyle = 0;
        PlaybackStartPoint = {0, 0};
    }
    // Staves go into slots 1 and up, and slot 0 gets a stream of its own, so the staff count is
    // one more than the number of staves given. The format version comes from the first staff
    // alone, so all staves of one call must be built with the same version.
    void Load(const std::vector<ScoreStreamBuilder>& staves) {
        g_scoreFormatVersion = staves.empty() ? 5 : staves[0].version();
        g_staffCount = static_cast<int32_t>(staves.size()) + 1;
        score_test::SetStream(0, {0x80, 0x88, 0x90});
        for (size_t i = 0; i < staves.size(); ++i)
            score_test::SetStream(static_cast<int>(i) + 1, staves[i].bytes());
    }
    // Offset just after the n-th element matching byte in slot's stream.
    static int32_t OffsetAfter(int slot, uint8_t byte, int n = 1) {
        // Steps by element length rather than searching for the byte, because a data byte inside
        // an element may have the same value. With fewer than n matches the result is the end of
        // the stream.
        const std::vector<uint8_t> bytes = score_test::Stream(slot);
        int32_t at = 0;
        while (at < static_cast<int32_t>(bytes.size())) {
            const int32_t size = ScoreElementLengthFor(bytes.data() + at, g_scoreFormatVersion);
            // The count goes down only on a match, since && skips --n for other elements.
            if (bytes[at] == byte && --n == 0) return at + size;
            at += size;
        }
        return at;
    }
};

TEST_F(ScoreStateScanTest, NoStavesGiveTheDefaults) {
    Load({});
    // Set after Load and still found in the result: the scan takes the swing default from the
    // global when it runs.
    g_defaultSwingStyle = 3;
    ScoreScanState state;
    EXPECT_EQ(ScanScoreTimeKeyTempo(nullptr, nullptr, &state), 0);
    EXPECT_EQ(state.numerator, 4);
    EXPECT_EQ(state.denominatorCode, 5);
    EXPECT_EQ(state.tempo, 100);
    EXPECT_EQ(state.swing, 3);
}

TEST_F(ScoreStateScanTest, OpeningStateAtLimitsZero) {
    ScoreStreamBuilder first, second;
    // The clef 7 after the first bar must not replace clef 1: without limits only what stands
    // before the first note counts.
    first.clef(1).key(2, true).time(4, 4).note(5).bar().clef(7).note(5).bar().endSystem();
    Text(second.clef(7).key(3, false).time(6, 8).time(2, 4, 0x80), 21, u"ff")
        .note(5)
        .bar()
        .endSystem();
    Load({first, second});
    ScoreScanState state;
    EXPECT_EQ(ScanScoreTimeKeyTempo(nullptr, nullptr, &state), 1);
    EXPECT_EQ(state.clefType[1], 1);
    EXPECT_EQ(state.keyCount[1], 2);
    EXPECT_EQ(state.keySharps[1], 1);
    EXPECT_EQ(state.clefType[2], 7);
    EXPECT_EQ(state.keyCount[2], 3);
    EXPECT_EQ(state.keySharps[2], 0);
    // The last staff's first visible time signature; the hidden one never.
    EXPECT_EQ(state.numerator, 6);
    // Code 4 stands for eighths here, as time(6, 8) is what was written; quarters have code 5.
    EXPECT_EQ(state.denominatorCode, 4);
    // The same 150 that NoteValueHundredths gives for numerator 6 and code 4.
    EXPECT_EQ(state.tempo, 150);
    // Texts beyond the limit are not read.
    EXPECT_EQ(state.velocity[2], 66);
    // -1 means that no program has been set on this staff.
    EXPECT_EQ(state.program[2], -1);
    EXPECT_EQ(state.lengthPercent[2], 100);
}

TEST_F(ScoreStateScanTest, TempoWordsBeforeTheLimitAndThePage) {
    ScoreStreamBuilder staff;
    staff.clef(1).time(4, 4);
    Text(staff, 23, u"Allegro").note(5).bar().endSystem().page();
    Text(staff, 23, u"Pi\u00f9 mosso").note(5).bar();
    Text(staff, 21, u"mf").note(5).bar().endSystem().page().note(5).bar().endSystem();
    Load({staff});
    int32_t limits[kStreamSlots] = {};
    // One byte past the second page mark lies within the note that follows it, so the limit need
    // not be on an element boundary.
    limits[1] = OffsetAfter(1, 0x88, 2) + 1;  // inside page 3
    ScoreScanState state;
    EXPECT_EQ(ScanScoreTimeKeyTempo(nullptr, limits, &state), 3);
    // Allegro alone gives 120, as StaffStateFollowsStreamOrder shows, and the second text raises
    // it by a tenth: 120 * 1.1 = 132.
    EXPECT_EQ(state.tempo, 132);
    // Integer arithmetic: 66 * 127 / 100 is 83, compared with the 66 a staff has without a dynamic
    // text.
    EXPECT_EQ(state.velocity[1], 66 * 127 / 100);
}

TEST_F(ScoreStateScanTest, NoteValueHundredthsTable) {
    // Code 5 is worth 100 and each step of the code doubles or halves it, so code 4 gives 50 and
    // code 0 gives 3.125. Numerators 6 and 9 triple the value: 6 with code 8 is 800 * 3 = 2400,
    // while 3 with code 4 stays 50. Code 9 yields plain 100, even with numerator 12.
    const struct {
        int numerator, code;
        double value;
    } cases[] = {{3, 4, 50},    {6, 4, 150},   {9, 5, 300},  {12, 9, 100}, {4, 5, 100},
                 {2, 0, 3.125}, {6, 0, 9.375}, {6, 8, 2400}, {3, 5, 100}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(NoteValueHundredths(c.numerator, c.code), c.value)
            << c.numerator << "/" << c.code;
}

TEST_F(ScoreStateScanTest, StaffStateFollowsStreamOrder) {
    ScoreStreamBuilder staff;
    staff.clef(1).key(1, true).time(3, 4).note(5).bar().clef(6, 1).key(2, false, true);
    Text(staff, 23, u"Allegro").note(5).bar().endSystem().page().time(6, 8).note(5).bar();
    Load({staff});
    StaffWalkState state;
    // The limit is the stream's full length, which still counts as reached and returns 1; the
    // offset 100000 at the end of this test lies beyond the stream and returns 0.
    ASSERT_EQ(
        ScanStaffStateAt(nullptr, 1, static_cast<int32_t>(score_test::Stream(1).size()), &state),
        1);
    EXPECT_EQ(state.clefType, 6);  // four bits
    EXPECT_EQ(state.clefOctave, 1);
    EXPECT_EQ(state.keyCount, 1);  // the hidden key is not taken
    EXPECT_EQ(state.keySharps, 1);
    EXPECT_EQ(state.numerator, 6);
    // Without the text, 6/8 would have brought 150.
    EXPECT_EQ(state.tempo, 120);  // a tempo text keeps the time signature's default out
    // Pages count from one, systems from zero, and the smaller counts start over: the stream has
    // three bars, but only the one on the second page is counted.
    EXPECT_EQ(state.pages, 2);
    EXPECT_EQ(state.systems, 0);
    EXPECT_EQ(state.bars, 1);
    EXPECT_EQ(ScanStaffStateAt(nullptr, 1, 100000, &state), 0);
}

// An empty system of staff 2 is walked in staff 1, which carries it.
TEST_F(ScoreStateScanTest, StaffStateHandsOverAnEmptySystem) {
    ScoreStreamBuilder carrier, empty;
    carrier.clef(1).note(5).bar().endSystem().time(3, 4).note(5).bar().endSystem().note(5).bar();
    empty.clef(7).note(5).bar().endSystem().endSystem().note(5).bar();
    Load({carrier, empty});
    StaffWalkState state;
    // Just after the first end-of-system mark, which is where the second one stands: the start of
    // the empty system.
    const int32_t emptySystem = OffsetAfter(2, 0x80);
    ASSERT_EQ(ScanStaffStateAt(nullptr, 2, emptySystem, &state), 1);
    EXPECT_TRUE(state.continuationActive);
    EXPECT_EQ(state.continuationStaff, 1);
    // The empty system consists of its one-byte end mark, so staff 2 resumes one byte further on.
    EXPECT_EQ(state.continuationResume, emptySystem + 1);
    ASSERT_EQ(ScanStaffStateAt(nullptr, 2, emptySystem + 1, &state), 1);
    EXPECT_FALSE(state.continuationActive);
    EXPECT_EQ(state.numerator, 3);  // the time signature of the borrowed system
    // Only the time signature is borrowed; the clef is still staff 2's own, not the carrier's 1.
    EXPECT_EQ(state.clefType, 7);
    EXPECT_EQ(state.systems, 2);
}

TEST_F(ScoreStateScanTest, SystemLengthFromAnotherStaff) {
    ScoreStreamBuilder measured, empty;
    // The bar(2) at the start adds no length: three notes with their bars make three measures of
    // 3/4, each 768, or 256 per quarter.
    measured.time(3, 4).bar(2).note(5).bar().note(5).bar().note(5).bar().endSystem();
    empty.endSystem();
    Load({measured, empty});
    // Deliberately different from the expected results, so the checks show that the function has
    // written them.
    int32_t numerator = 4, code = 5;
    uint8_t implied = 1;
    EXPECT_EQ(SystemLengthFromOtherStaff(nullptr, 2, 0, true, &numerator, &code, &implied),
              3 * 768);
    EXPECT_EQ(numerator, 3);
    EXPECT_EQ(implied, 0);
    // Bars before the playback start point are left out.
    g_currentPage = 1;
    // Starting at the third bar leaves one measure of 768.
    PlaybackStartPoint = {0, 2};
    EXPECT_EQ(SystemLengthFromOtherStaff(nullptr, 2, 0, true, &numerator, &code, &implied), 768);
    // A bar whose signature is not printed: only that bar is short.
    PlaybackStartPoint = {0, 0};
    ScoreStreamBuilder pickup;
    // The 1/4 signature applies to the first bar only, giving 256; the next two return to 768
    // each, 1792 in total, and the numerator reported is still 3.
    pickup.time(3, 4).time(1, 4, 8).note(5).bar().note(5).bar().note(5).bar().endSystem();
    Load({pickup, empty});
    EXPECT_EQ(SystemLengthFromOtherStaff(nullptr, 2, 0, true, &numerator, &code, &implied),
              256 + 2 * 768);
    EXPECT_EQ(numerator, 3);
    EXPECT_EQ(implied, 0);
    // Every other staff empty: 0.
    Load({empty, empty});
    EXPECT_EQ(SystemLengthFromOtherStaff(nullptr, 1, 0, true, &numerator, &code, &implied), 0);
}

TEST_F(ScoreStateScanTest, ItemTextsAreCutAt255AndExpandSymbols) {
    for (uint8_t version : {uint8_t{2}, uint8_t{5}}) {
        g_scoreFormatVersion = version;
        // The builders must use the same version as the global, because the readers get only bytes
        // and a length and the layout of an item depends on the version.
        ScoreStreamBuilder placed(version), attached(version);
        // A one-byte item length (below version 3) holds no 300 characters.
        const size_t stored = version < 3 ? 200 : 300;
        placed.textItem(5, {0, 0, 0, 0}, std::u16string(stored, u'x'));
        attached.textItem(23, {0, 0}, u"\x04 = 96");
        // Holds the 255 characters at which the text is cut, plus the terminator.
        WCHAR text[256];
        ReadItemText(placed.bytes().data(), static_cast<int32_t>(placed.bytes().size()), text);
        EXPECT_EQ(std::u16string(text), std::u16string(std::min<size_t>(stored, 255), u'x'))
            << int(version);
        ReadItemTextWithSymbols(attached.bytes().data(),
                                static_cast<int32_t>(attached.bytes().size()), text, false);
        EXPECT_EQ(std::u16string(text), u"<Quarter> = 96") << int(version);
        ScoreStreamBuilder ending(version);
        // The number of fixed bytes before the text depends on the item code: four for 5, two for
        // 23 and three here. The reader must skip the right number to find the text.
        ending.textItem(12, {0, 0, 2}, u"2.");
        ReadItemTextWithSymbols(ending.bytes().data(), static_cast<int32_t>(ending.bytes().size()),
                                text, true);
        EXPECT_EQ(std::u16string(text), u"2.") << int(version);
    }
}

}  // namespace
