// The editing engine on a small hand-built page of three staves and two
// systems: whole-staff objects, deleting, the selection list, refusals and
// stale tables.  Every edit is checked against the streams and against the
// tables a fresh paint builds from them.
#include "score/edit/editing.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "doc_fixture.h"
#include "edit_checks.h"
#include "platform/testing.h"
#include "render/render.h"
#include "render/view/object_table.h"
#include "render/view/page_painter.h"
#include "score/doc/score_undo.h"
#include "score/edit/insert_state.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/view/selection.h"
#include "support/score_fixture.h"
#include "view_fixture.h"

namespace editing_test {

using score_test::SetStream;
using score_test::Stream;
using Bytes = std::vector<uint8_t>;

const Bytes kClef = {0x09, 0x00};
const Bytes kBassClef = {0x39, 0x00};
const Bytes kKey = {0x1A};  // one sharp
const Bytes kTime44 = {0x23, 0x05};
const Bytes kHiddenTime = {0x03, 0x80};
const Bytes kTime34 = {0x1B, 0x05};
const Bytes kTime24 = {0x13, 0x05};
const Bytes kChord = {0x0C, 0x14, 0x00, 0x00, 0x20, 0x11};  // voice 0
const Bytes kTieVoice0 = {0x96, 0x08, 0x00, 0x00, 0x00};
const Bytes kTieVoice1 = {0x96, 0x08, 0x40, 0x00, 0x00};
const Bytes kBar = {0x00};
const Bytes kSystemEnd = {kMarkEndOfSystem};
const Bytes kPageEnd = {kMarkNewPage, kMarkEndOfScore};

Bytes BarRest(int bars) {
    uint8_t out[2];
    EncodeMultiBarRest(bars, 0, out);
    return Bytes(out, out + 2);
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Staff 1: a bar with two visible time signatures after a hidden one, a
// 3-bar rest; a second system with ties of two voices and a second clef.
// Staff 2: the same first bars, a 1-bar and a 4-bar rest.  Staff 3: no
// hidden time signature, a 1-bar rest.
const Bytes kStaff1 =
    Join({kClef,      kKey,    kTime44,   kChord,     kBar,       kHiddenTime, kTime34,
          kChord,     kTime24, kBar,      BarRest(3), kSystemEnd, kClef,       kTieVoice0,
          kTieVoice1, kChord,  kBassClef, kBar,       kChord,     kSystemEnd,  kPageEnd});
const Bytes kStaff2 =
    Join({kClef, kKey, kTime44, kChord, kBar, kHiddenTime, kTime34, kChord, kTime24, kBar,
          BarRest(1), BarRest(4), kSystemEnd, kClef, kChord, kBar, kChord, kSystemEnd, kPageEnd});
const Bytes kStaff3 =
    Join({kClef, kKey, kTime44, kChord, kBar, kTime34, kChord, kTime24, kBar, BarRest(1),
          kSystemEnd, kClef, kChord, kBar, kChord, kSystemEnd, kPageEnd});

// Offsets in the streams above.
int32_t OffsetOf(const Bytes& stream, const Bytes& element, int nth) {
    int32_t seen = 0;
    for (int32_t at = 0; at < static_cast<int32_t>(stream.size());) {
        const int32_t size = ScoreElementLength(stream.data() + at);
        if (Bytes(stream.begin() + at, stream.begin() + at + size) == element && seen++ == nth)
            return at;
        at += size;
    }
    return -1;
}

// Grows every block but the one of the slot named here.
int32_t g_failingSlot = -1;
int FailingGrower(void** block, size_t size, size_t at, size_t by) {
    if (g_failingSlot >= 0 && *block == g_staffStreams[g_failingSlot]) return 0;
    void* grown = realloc(*block, size + by);
    if (!grown) return 0;
    *block = grown;
    (void)at;
    return 1;
}

class EditingEngine : public score_test::ScoreDocument {
protected:
    void SetUp() override {
        ScoreDocument::SetUp();
        g_scoreFormatVersion = 5;
        g_staffCount = 4;
        SetStream(0, kPageEnd);
        SetStream(1, kStaff1);
        SetStream(2, kStaff2);
        SetStream(3, kStaff3);
        ASSERT_TRUE(CountScorePages());
        g_currentPage = 1;
        for (int r = 0; r < 6; ++r) {
            g_pageStaffRecords[r] = PageStaffRecord{};
            g_pageStaffRecords[r].top = static_cast<int16_t>(300 + 100 * r);
            g_pageStaffRecords[r].bottom = static_cast<int16_t>(340 + 100 * r);
            g_pageStaffRecords[r].right = 2000;
            g_pageStaffRecords[r].lineCount = 5;
            g_pageStaffRecords[r].group = static_cast<int16_t>(r / 3);
        }
        g_staffRecordCount = 6;
        g_pageScalePercent = g_pageScaleBase = 100;
        g_scoreZoom = 1;
        g_viewOriginX = g_viewOriginY = 0;
        g_selectionCount = 0;
        g_selectedObject = g_currentObject = -1;
        g_insertRow = -2;
        g_currentRow = -2;
        g_rewriteNotes = 0;
        // The painter fills the row table only on a page with places.
        Paint();
        g_elementPlaceCount = g_objectCount;
        Paint();
        PlaceObjects();
    }
    void TearDown() override {
        SetEditStreamGrower(nullptr);
        g_failingSlot = -1;
        g_selectionCount = 0;
        g_selectedObject = g_currentObject = -1;
        g_objectCount = 0;
        g_elementPlaceCount = 0;
        g_paintRowCount = g_viewRowCount = 0;
        g_staffRecordCount = 0;
        g_insertObject = nullptr;
        g_rewriteNotes = 0;
        ScoreDocument::TearDown();
    }

    // Places by musical position: each row's elements 10 pixels apart, a
    // symbol beside the element it leads to.
    static void PlaceObjects() {
        int32_t step = 0, row = -2;
        for (int32_t i = 0; i < g_objectCount; ++i) {
            const ScoreObjectRef& ref = g_objectTable[i];
            if (ref.row != row) step = 0;
            row = ref.row;
            const uint8_t* e = g_staffStreams[ref.slot] + ref.offset;
            const bool symbol = ElementKind(e[0]) == kElementSymbol;
            const int32_t x = row < 0 ? -1 : 100 + 10 * step - (symbol ? 5 : 0);
            if (!symbol) ++step;
            g_elementPlaces[i] = ElementPlace{x, x + 8, 300 + 100 * row, 320 + 100 * row};
        }
        g_elementPlaceCount = g_objectCount;
    }
    static void Paint() { score_test::PaintPageTables(); }
    static std::vector<score_test::ObjectEntry> Entries() { return score_test::ObjectEntries(); }
    // The object index of the nth element equal to `element` in slot.
    static int32_t Object(int32_t slot, const Bytes& element, int nth = 0) {
        return FindObjectIndex(slot, OffsetOf(Stream(slot), element, nth));
    }
    static void Select(int32_t object) {
        ASSERT_GE(object, 0);
        g_currentObject = object;
        ASSERT_TRUE(SelectObjectNearCursor(false));
        g_currentObject = -1;
    }
    static void SetInsert(uint8_t* buffer, const Bytes& element) {
        std::copy(element.begin(), element.end(), buffer);
        g_insertObject = buffer;
    }
};

TEST_F(EditingEngine, ABarLineGoesIntoTheSecondSystemOfEveryStaff) {
    Select(Object(2, kChord, 2));  // staff 2, first chord of system 2
    SetInsert(g_insertBarlineBuffer, kBar);
    g_pointerPageX = 115;  // just right of the first chord of each system-2 line
    ASSERT_TRUE(PlaceInsertObject(false, false, true, false, true));
    const Bytes expected[] = {
        Join({kClef,   kKey,       kTime44,    kChord,  kBar,       kHiddenTime,
              kTime34, kChord,     kTime24,    kBar,    BarRest(3), kSystemEnd,
              kClef,   kTieVoice0, kTieVoice1, kChord,  kBar,       kBassClef,
              kBar,    kChord,     kSystemEnd, kPageEnd}),
        Join({kClef,  kKey,    kTime44, kChord,     kBar,       kHiddenTime, kTime34,
              kChord, kTime24, kBar,    BarRest(1), BarRest(4), kSystemEnd,  kClef,
              kChord, kBar,    kBar,    kChord,     kSystemEnd, kPageEnd}),
        Join({kClef, kKey, kTime44, kChord, kBar, kTime34, kChord, kTime24, kBar, BarRest(1),
              kSystemEnd, kClef, kChord, kBar, kBar, kChord, kSystemEnd, kPageEnd}),
    };
    for (int slot = 1; slot <= 3; ++slot) EXPECT_EQ(Stream(slot), expected[slot - 1]) << slot;
    EXPECT_EQ(g_scoreIsSaved, 0);
    score_test::ExpectTablesInStep();
}

TEST_F(EditingEngine, AKeyWithCtrlGoesToEveryStaffButTablature) {
    g_staffTablature[3] = 1;
    // Key state follows the input queue of a focused window.
    HWND window = score_test::CreateTestWindow(0, 0, 200, 200);
    SetForegroundWindow(window);
    SetFocus(window);
    platform::testing::KeyDown(VK_CONTROL);
    platform::testing::PumpMessages();
    ASSERT_LT(GetKeyState(VK_CONTROL), 0);
    Select(Object(2, kChord, 2));
    const Bytes twoSharps = {0x2A};
    SetInsert(g_insertKeyBuffer, twoSharps);
    g_pointerPageX = 115;
    ASSERT_TRUE(PlaceInsertObject(false, false, true, false, false));
    EXPECT_NE(OffsetOf(Stream(1), twoSharps, 0), -1);
    EXPECT_NE(OffsetOf(Stream(2), twoSharps, 0), -1);
    EXPECT_EQ(Stream(3), kStaff3) << "a tablature staff has no key";
    score_test::ExpectTablesInStep();

    // Without Ctrl, or told to ignore it, a key goes into its own staff only.
    Select(Object(1, kChord, 0));
    SetInsert(g_insertKeyBuffer, twoSharps);
    ASSERT_TRUE(PlaceInsertObject(false, false, true, false, true));
    EXPECT_EQ(OffsetOf(Stream(2), twoSharps, 1), -1);
    EXPECT_NE(OffsetOf(Stream(1), twoSharps, 1), -1);
    platform::testing::KeyUp(VK_CONTROL);
    platform::testing::PumpMessages();
    DestroyWindow(window);
    g_staffTablature[3] = 0;
}

TEST_F(EditingEngine, AStreamThatCannotGrowLeavesEveryStaffAsItWas) {
    SetEditStreamGrower(FailingGrower);
    g_failingSlot = 3;
    Select(Object(1, kChord, 2));
    SetInsert(g_insertBarlineBuffer, kBar);
    g_pointerPageX = 115;
    const auto entries = Entries();
    EXPECT_FALSE(PlaceInsertObject(false, false, true, false, true));
    EXPECT_EQ(Stream(1), kStaff1);
    EXPECT_EQ(Stream(2), kStaff2);
    EXPECT_EQ(Stream(3), kStaff3);
    EXPECT_EQ(Entries(), entries);
    const auto boxes = platform::testing::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"There is insufficient memory available to add this object.");

    // A single-staff add that cannot grow is refused the same way.
    Select(Object(3, kChord, 1));
    SetInsert(g_insertChordBuffer, kChord);
    EXPECT_FALSE(PlaceInsertObject(false, false, true, false, true));
    EXPECT_EQ(Stream(3), kStaff3);
    EXPECT_EQ(platform::testing::MessageBoxes().size(), 2u);
}

TEST_F(EditingEngine, TheSecondVisibleTimeSignatureIsReplacedInEveryStaff) {
    // Staff 3 has no hidden time signature before its 3/4: were hidden ones
    // counted, its 2/4 would not match staff 2's.
    Select(Object(2, kTime24));
    const Bytes sixEight = {0x33, 0x04};
    SetInsert(g_insertItemBuffer, sixEight);
    ASSERT_TRUE(PlaceInsertObject(true, false, true, false, true));
    for (int slot = 1; slot <= 3; ++slot) {
        const Bytes stream = Stream(slot);
        EXPECT_EQ(OffsetOf(stream, kTime24, 0), -1) << slot;
        EXPECT_NE(OffsetOf(stream, sixEight, 0), -1) << slot;
        EXPECT_NE(OffsetOf(stream, kTime34, 0), -1) << slot;
        EXPECT_EQ(OffsetOf(stream, sixEight, 0), OffsetOf(slot == 1   ? kStaff1
                                                          : slot == 2 ? kStaff2
                                                                      : kStaff3,
                                                          kTime24, 0));
    }
    EXPECT_NE(OffsetOf(Stream(1), kHiddenTime, 0), -1);
    score_test::ExpectTablesInStep();
}

TEST_F(EditingEngine, DeletingAThreeBarRestKeepsTheSingleBarRests) {
    Select(Object(1, BarRest(3)));
    ASSERT_TRUE(DeleteSelectedObject(true, false, true));
    EXPECT_EQ(OffsetOf(Stream(1), BarRest(3), 0), -1);
    EXPECT_EQ(OffsetOf(Stream(2), BarRest(4), 0), -1) << "a longer rest at the same place goes too";
    EXPECT_NE(OffsetOf(Stream(2), BarRest(1), 0), -1);
    EXPECT_EQ(Stream(3), kStaff3) << "its 1-bar rest is no like element";
    EXPECT_EQ(g_selectedObject, -1) << "the neighbour selection stand-in empties the selection";
    score_test::ExpectTablesInStep();
}

TEST_F(EditingEngine, DeletingClefsAndKeysAtTheStartOfALine) {
    struct Case {
        const char* name;
        Bytes element;
        int nth;
        Bytes expected;
    };
    const Bytes withoutBassClef = [] {
        Bytes s = kStaff1;
        s.erase(s.begin() + OffsetOf(kStaff1, kBassClef, 0),
                s.begin() + OffsetOf(kStaff1, kBassClef, 0) + 2);
        return s;
    }();
    const Bytes hiddenKey = [] {
        Bytes s = kStaff1;
        s[OffsetOf(kStaff1, kKey, 0)] = 0x82;
        return s;
    }();
    const Case cases[] = {
        {"the first clef of a line stays", kClef, 1, kStaff1},
        {"a second clef in the line goes", kBassClef, 0, withoutBassClef},
        {"the first key becomes hidden without accidentals", kKey, 0, hiddenKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetStream(1, kStaff1);
        ASSERT_TRUE(CountScorePages());
        Paint();
        PlaceObjects();
        Paint();
        Select(Object(1, c.element, c.nth));
        DeleteSelectedObject(true, false, false);
        EXPECT_EQ(Stream(1), c.expected);
        EXPECT_EQ(Stream(2), kStaff2);
        EXPECT_EQ(g_selectedObject, c.expected == kStaff1 ? g_selectedObject : -1);
        score_test::ExpectTablesInStep();
    }
}

TEST_F(EditingEngine, ADeletedChordEmptiesOnlyTheTieOfItsVoice) {
    Select(Object(1, kChord, 2));
    ASSERT_TRUE(DeleteSelectedObject(true, false, false));
    Bytes expected = kStaff1;
    const int32_t chord = OffsetOf(kStaff1, kChord, 2);
    expected.erase(expected.begin() + chord, expected.begin() + chord + 6);
    expected[OffsetOf(kStaff1, kTieVoice0, 0)] = kEmptySymbol;
    EXPECT_EQ(Stream(1), expected);
    EXPECT_EQ(g_selectedObject, -1);
    score_test::ExpectTablesInStep();
}

TEST_F(EditingEngine, AMultiSelectionIsDeletedEntryByEntry) {
    // Three chords of three staves; each deletion renumbers the entries
    // still to come.
    const int16_t chosen[] = {static_cast<int16_t>(Object(1, kChord, 1)),
                              static_cast<int16_t>(Object(2, kChord, 0)),
                              static_cast<int16_t>(Object(3, kChord, 2))};
    for (int i = 0; i < 3; ++i) g_selectionList[i] = chosen[i];
    g_selectionCount = 3;
    g_selectedObject = -1;
    for (int i = 0; i < 3; ++i) {
        if (g_selectionList[i] < 0) continue;
        g_selectedObject = g_selectionList[i];
        ASSERT_TRUE(DeleteSelectedObject(false, false, false));
        EXPECT_EQ(g_selectionList[i], -1);
    }
    EXPECT_EQ(CompactSelectionList(), 0);
    EXPECT_EQ(g_selectedObject, -1);
    const auto without = [](const Bytes& stream, int nth) {
        Bytes s = stream;
        const int32_t at = OffsetOf(stream, kChord, nth);
        s.erase(s.begin() + at, s.begin() + at + 6);
        return s;
    };
    EXPECT_EQ(Stream(1), without(kStaff1, 1));
    EXPECT_EQ(Stream(2), without(kStaff2, 0));
    EXPECT_EQ(Stream(3), without(kStaff3, 2));
    score_test::ExpectTablesInStep();
}

TEST_F(EditingEngine, SelectionListBookkeeping) {
    struct Case {
        std::vector<int16_t> list;
        int32_t count, selected;
    };
    const Case cases[] = {
        {{-1, -1}, 0, -1},
        {{-1, 7, -1}, 0, 7},
        {{3, -1, 5, 9}, 3, -1},
    };
    for (const Case& c : cases) {
        g_selectedObject = -1;
        g_selectionCount = static_cast<int16_t>(c.list.size());
        for (size_t i = 0; i < c.list.size(); ++i) g_selectionList[i] = c.list[i];
        EXPECT_EQ(CompactSelectionList(), c.count);
        EXPECT_EQ(g_selectedObject, c.selected);
    }
    EXPECT_EQ(std::vector<int16_t>(g_selectionList, g_selectionList + 3),
              (std::vector<int16_t>{3, 5, 9}));
    g_selectionCount = 0;
    const int32_t chord = Object(2, kChord, 1);
    g_selectedObject = chord;
    EXPECT_TRUE(IsObjectSelected(2, OffsetOf(kStaff2, kChord, 1)));
    EXPECT_FALSE(IsObjectSelected(2, OffsetOf(kStaff2, kChord, 0)));
    EXPECT_EQ(FindObjectIndex(2, 1), -1) << "no element starts there";
}

TEST_F(EditingEngine, ElementClassesForDragsAndHeads) {
    struct Case {
        Bytes element;
        bool plain, hidden;
    };
    const Case cases[] = {
        {kBar, true, false},
        {{0x80}, false, false},
        {{0x82}, false, false},
        {{0x09, 0x08}, false, false},
        {kTime44, true, false},
        {{0x23, 0x08}, false, false},
        {kHiddenTime, false, true},
        {{0x7E, 0, 0, 0, 0}, true, true},
        {{0xFE, 0, 0, 0, 0}, true, true},
        {{0x1D, 0x20}, false, false},
        {{0x1D, 0x00}, true, false},
        {kChord, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsPlainElement(c.element.data()), c.plain) << int(c.element[0]);
        EXPECT_EQ(IsHiddenMarkElement(c.element.data()), c.hidden) << int(c.element[0]);
    }
    ClearHeadSelection();
    const Bytes twoHeads = {0x14, 0x14, 0, 0, 0x20, 0x11, 0x13};
    g_headSelection[0] = 1;
    EXPECT_FALSE(AreAllHeadsSelected(twoHeads.data()));
    g_headSelection[1] = 1;
    EXPECT_TRUE(AreAllHeadsSelected(twoHeads.data()));
    EXPECT_FALSE(AreAllHeadsSelected(nullptr)) << "anything else needs all 31";
    ClearHeadSelection();
}

TEST_F(EditingEngine, FullTablesRefuseAnAddWithABeep) {
    Select(Object(1, kChord, 0));
    SetInsert(g_insertChordBuffer, kChord);
    const auto entries = Entries();
    g_elementPlaceCount = kMaxElementPlaces;
    const int beeps = platform::testing::BeepCount();
    EXPECT_FALSE(PlaceInsertObject(false, false, true, false, true));
    EXPECT_EQ(platform::testing::BeepCount(), beeps + 1);
    EXPECT_EQ(Stream(1), kStaff1);
    EXPECT_EQ(Entries(), entries);
    EXPECT_EQ(g_elementPlaceCount, kMaxElementPlaces);
}

TEST_F(EditingEngine, StaleTablesNeverReachPastAStream) {
    struct Case {
        const char* name;
        int32_t selected;
        ScoreObjectRef entry;
    };
    const Case cases[] = {
        {"index past the table", 5000, {}},
        {"offset past the stream", 0, {0, 10, 0, 10, 1, 9999, 0}},
        {"negative offset", 0, {0, 10, 0, 10, 1, -4, 0}},
        {"slot out of range", 0, {0, 10, 0, 10, 70, 0, 0}},
        {"row out of range", 0, {0, 10, 0, 10, 1, 99999, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Paint();
        if (c.selected == 0) g_objectTable[0] = c.entry;
        g_selectedObject = c.selected;
        g_insertRow = 500;
        SetInsert(g_insertChordBuffer, kChord);
        EXPECT_FALSE(PlaceInsertObject(false, true, true, true, true));
        g_selectedObject = c.selected;
        EXPECT_FALSE(DeleteSelectedObject(true, true, true));
        EXPECT_EQ(Stream(1), kStaff1);
        EXPECT_EQ(Stream(2), kStaff2);
    }
    g_insertRow = -2;
}

}  // namespace editing_test
