// The editing engine on a score made by Create Score: three staves of a
// quarter note and rests per bar, two pages, five systems on page 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/globals.h"
#include "edit_checks.h"
#include "render/render.h"
#include "score/edit/editing.h"
#include "score/edit/insert_state.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/score_session.h"
#include "score/view/selection.h"
#include "scorebuild/create_score_fixture.h"
#include "support/score_fixture.h"

namespace editing_built_test {

using Bytes = std::vector<uint8_t>;

// Offsets of the elements of slot on page 1 that pass the test.
template <typename Test>
std::vector<int32_t> PageOneOffsets(int32_t slot, Test test) {
    std::vector<int32_t> offsets;
    const int32_t end = g_pageStartTable[1][slot];
    for (int32_t at = 0; at < end;) {
        const int32_t size = ScoreElementLength(g_staffStreams[slot] + at);
        if (test(g_staffStreams[slot] + at)) offsets.push_back(at);
        at += size;
    }
    return offsets;
}

// The stream without its staff-start items, whose anchors the page fit moves.
Bytes WithoutStaffStarts(const Bytes& stream) {
    Bytes out;
    for (size_t at = 0; at < stream.size();) {
        const size_t size = static_cast<size_t>(ScoreElementLength(stream.data() + at));
        if (stream[at] != 0x87)
            out.insert(out.end(), stream.begin() + at, stream.begin() + at + size);
        at += size;
    }
    return out;
}

bool IsClef(const uint8_t* e) {
    return ElementKind(e[0]) == kElementClef;
}
bool IsChord(const uint8_t* e) {
    return ElementKind(e[0]) == kElementChord;
}

class BuiltScore : public scorebuild_test::CreateScoreTest {
protected:
    void SetUp() override {
        CreateScoreTest::SetUp();
        Build(scorebuild_test::QuarterNoteTracks(3, 1, 40));
        CreateScore(true, nullptr, true, nullptr, nullptr, nullptr);
        ASSERT_EQ(g_pageCount, 2);
        ASSERT_EQ(g_staffCount, 4);
        GoToPage(1, true);
        g_scoreZoom = 1;
        g_useAltZoom = 0;
        g_viewOriginX = g_viewOriginY = 0;
        g_selectionCount = 0;
        g_selectedObject = g_currentObject = -1;
        g_insertRow = g_currentRow = -2;
        g_rewriteNotes = 0;
        g_currentVoice = 0;
        score_test::PaintPageTables();
        ASSERT_EQ(g_paintRowCount, 15);
        ASSERT_EQ(PageOneOffsets(1, IsClef).size(), 5u) << "one clef per system";
    }
    void TearDown() override {
        g_rewriteNotes = 0;
        g_currentVoice = 0;
        g_selectionCount = 0;
        g_selectedObject = g_currentObject = -1;
        g_insertObject = nullptr;
        CreateScoreTest::TearDown();
    }
    static void MakeCurrent(int32_t slot, int32_t offset) {
        g_currentObject = FindObjectIndex(slot, offset);
        ASSERT_GE(g_currentObject, 0) << offset;
        ASSERT_TRUE(SelectObjectNearCursor(false));
        g_currentObject = -1;
    }
    static void SetInsert(uint8_t* buffer, const Bytes& element) {
        std::copy(element.begin(), element.end(), buffer);
        g_insertObject = buffer;
    }
};

TEST_F(BuiltScore, TheInsertionPointByThePointer) {
    // Staff 1, system 1: clef, key, time, chord @12, item @18, rest @37 ...
    const int32_t chord = FindObjectIndex(1, 12);
    const int32_t item = FindObjectIndex(1, 18);
    const int32_t rest = FindObjectIndex(1, 37);
    ASSERT_GE(chord, 0);
    ASSERT_EQ(item, chord + 1);
    ASSERT_EQ(rest, chord + 2);
    struct Case {
        const char* name;
        uint8_t itemByte, restByte;
        bool leftOfEverything;
        int32_t expected;
        bool before;
    };
    const Case cases[] = {
        {"an item of the same moment is passed over", 0xBF, 0x55, false, item, false},
        {"a fingering is not", 0x7F, 0x55, false, chord, false},
        {"a crescendo is not", 0x97, 0x55, false, chord, false},
        {"a diminuendo is not", 0x9F, 0x55, false, chord, false},
        {"a shifted rest after it is passed over too", 0xBF, 0xD5, false, rest, false},
        {"nothing left of the pointer: before the first", 0xBF, 0x55, true, FindObjectIndex(1, 7),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_staffStreams[1][18] = c.itemByte;
        g_staffStreams[1][37] = c.restByte;
        g_currentRow = 0;
        g_pointerX = c.leftOfEverything ? 10 : g_objectTable[chord].x1 + 2;
        g_insertRestBuffer[0] = 0xD5;
        g_currentVoice = 3;
        ASSERT_TRUE(SelectObjectNearCursor(false));
        EXPECT_EQ(g_selectedObject, c.expected);
        EXPECT_EQ(g_insertBefore != 0, c.before);
        EXPECT_EQ(g_replaceLength, 0);
        EXPECT_EQ(g_insertRestBuffer[0], 0x55) << "a new rest is not shifted";
        EXPECT_EQ(g_insertRestBuffer[1] >> 6, 3) << "and takes the current voice";
    }
    // A row with no selectable object finds nothing.
    for (int slot = 1; slot <= 3; ++slot) g_staffNotSelectable[slot] = 1;
    EXPECT_FALSE(SelectObjectNearCursor(false));
    for (int slot = 1; slot <= 3; ++slot) g_staffNotSelectable[slot] = 0;
}

TEST_F(BuiltScore, AnAddedRestTakesTheVoiceAndTheTablesFollow) {
    const int32_t chord = FindObjectIndex(1, 12);
    g_currentRow = 0;
    g_pointerX = g_objectTable[chord].x1 + 2;
    g_staffStreams[1][18] = 0x7F;  // a fingering: the rest goes right after the chord
    g_currentVoice = 2;
    ASSERT_TRUE(SelectObjectNearCursor(false));
    ASSERT_EQ(g_selectedObject, chord);
    SetInsert(g_insertRestBuffer, {0x55, 0x00});
    const Bytes before = score_test::Stream(1);
    const int32_t pageTwo = g_pageStartTable[1][1];
    ASSERT_TRUE(PlaceInsertObject(false, true, true, true, true));
    Bytes expected = before;
    expected.insert(expected.begin() + 18, {0x55, 0x80});
    Bytes placed = score_test::Stream(1);
    // The staff line's re-layout may shift the rest beside the chord and the
    // page fit moves the staff-start items; the rest of the stream only moves.
    EXPECT_EQ(placed[18] & 0x7F, 0x55);
    placed[18] = 0x55;
    EXPECT_EQ(WithoutStaffStarts(placed), WithoutStaffStarts(expected));
    EXPECT_EQ(g_pageStartTable[1][1], pageTwo + 2);
    EXPECT_EQ(g_selectedObject, chord + 1) << "the new rest is the selection";
    EXPECT_EQ(g_scoreIsSaved, 0);
    score_test::ExpectTablesInStep();
}

TEST_F(BuiltScore, ReplacingMovesLaterOffsetsAndPageStartsByTheDifference) {
    struct Case {
        const char* name;
        int32_t offset;
        Bytes element;
        int32_t delta;
    };
    const Case cases[] = {
        {"a clef by a clef", 7, {0x39, 0x00}, 0},
        {"a key by a longer element", 9, {0x0C, 0x14, 0x00, 0x00, 0x20, 0x11}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes before = score_test::Stream(1);
        const int32_t starts[] = {g_pageStartTable[1][1], g_pageStartTable[1][2]};
        const int32_t oldLength = ScoreElementLength(before.data() + c.offset);
        MakeCurrent(1, c.offset);
        SetInsert(InsertBufferForKind(c.element[0]), c.element);
        ASSERT_TRUE(PlaceInsertObject(true, false, true, false, true));
        Bytes expected = before;
        expected.erase(expected.begin() + c.offset, expected.begin() + c.offset + oldLength);
        expected.insert(expected.begin() + c.offset, c.element.begin(), c.element.end());
        EXPECT_EQ(score_test::Stream(1), expected);
        EXPECT_EQ(g_pageStartTable[1][1], starts[0] + c.delta);
        EXPECT_EQ(g_pageStartTable[1][2], starts[1]) << "other staves keep theirs";
        score_test::ExpectTablesInStep();
    }
}

TEST_F(BuiltScore, APercussionClefStandsForTheRestOfItsPage) {
    struct Case {
        Bytes clef;
        bool carried;
    };
    const Case cases[] = {{{0x51, 0x00}, true}, {{0x49, 0x00}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.clef[0]));
        score_test::SetStream(1, score_test::Stream(1));  // fresh capacity, same bytes
        std::vector<int32_t> clefs = PageOneOffsets(1, IsClef);
        for (int32_t at : clefs) g_staffStreams[1][at] = 0x09;
        g_staffStreams[1][clefs[3] + 1] = 0x08;  // a clef no command writes
        const int32_t pageTwoClef = g_pageStartTable[1][1] + 7;
        ASSERT_EQ(g_staffStreams[1][pageTwoClef], 0x09);
        score_test::PaintPageTables();
        MakeCurrent(1, clefs[1]);
        SetInsert(g_insertClefBuffer, c.clef);
        ASSERT_TRUE(PlaceInsertObject(true, false, true, false, true));
        const uint8_t later = c.carried ? c.clef[0] : 0x09;
        EXPECT_EQ(g_staffStreams[1][clefs[0]], 0x09) << "earlier clefs stay";
        EXPECT_EQ(g_staffStreams[1][clefs[1]], c.clef[0]);
        EXPECT_EQ(g_staffStreams[1][clefs[2]], later);
        EXPECT_EQ(g_staffStreams[1][clefs[3]], 0x09) << "the marked clef stays";
        EXPECT_EQ(g_staffStreams[1][clefs[4]], later);
        EXPECT_EQ(g_staffStreams[1][pageTwoClef], 0x09) << "the next page keeps its clef";
    }
}

TEST_F(BuiltScore, RewriteNotesCarriesANewClefOverTheOldOnesRepeats) {
    const std::vector<int32_t> clefs = PageOneOffsets(1, IsClef);
    g_staffStreams[1][clefs[3]] = 0x21;  // an alto clef in system 4 ends the carrying
    g_rewriteNotes = 1;
    MakeCurrent(1, clefs[0]);
    SetInsert(g_insertClefBuffer, {0x39, 0x00});  // bass for treble
    ASSERT_TRUE(PlaceInsertObject(true, false, true, false, true));
    const uint8_t expectedClefs[] = {0x39, 0x39, 0x39, 0x21, 0x09};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g_staffStreams[1][clefs[i]], expectedClefs[i]) << i;
    // C5 sits on step 17 under the treble clef and on step 29 under the bass.
    for (int32_t at : PageOneOffsets(1, IsChord)) {
        const bool underBass = at < clefs[3];
        EXPECT_EQ(g_staffStreams[1][at + 5] & 31, underBass ? 29 : 17) << at;
    }
    score_test::ExpectTablesInStep();
}

TEST_F(BuiltScore, AnEmptyChordPlacedOverAnObjectDeletesIt) {
    const Bytes before = score_test::Stream(1);
    MakeCurrent(1, 12);
    SetInsert(g_insertChordBuffer, {0x04});
    EXPECT_FALSE(PlaceInsertObject(false, false, true, false, true)) << "adding it does nothing";
    EXPECT_EQ(score_test::Stream(1), before);
    ASSERT_TRUE(PlaceInsertObject(true, false, true, false, true));
    Bytes expected = before;
    expected.erase(expected.begin() + 12, expected.begin() + 18);
    EXPECT_EQ(score_test::Stream(1), expected);
    score_test::ExpectTablesInStep();
}

}  // namespace editing_built_test
