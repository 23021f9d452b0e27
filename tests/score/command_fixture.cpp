/*
 * Builds small scores from raw element bytes and puts the program's global score state into a
 * known condition around each test. The byte helpers compose elements and locate them again in a
 * stream. Build installs the streams, counts pages and lays out staff records, then Repaint fills
 * the object table and gives each object a computed place. Selection and lookup work by index into
 * that table, so indexes should be fetched again after a repaint.
 */
#include "command_fixture.h"

#include <algorithm>

#include "app/keypad_table.h"
#include "app/resources/dialogs.h"
#include "app/resources/strings.h"
#include "edit_checks.h"
#include "platform/testing.h"
#include "render/render.h"
#include "score/doc/score_undo.h"
#include "score/edit/editing.h"
#include "score/edit/insert_state.h"
#include "score/edit/page_fit.h"
#include "score/edit/score_clipboard.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/render_services.h"
#include "score/score_view.h"
#include "score/view/selection.h"
#include "support/score_fixture.h"

namespace score_test {

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Steps from element to element by their lengths, so equal bytes inside another element's payload
// don't count as a match. nth is zero-based, and a length of 0 ends the walk with -1.
int32_t OffsetOf(const Bytes& stream, const Bytes& element, int nth) {
    int seen = 0;
    for (int32_t at = 0; at < static_cast<int32_t>(stream.size());) {
        const int32_t size = ScoreElementLengthIn(
            stream.data(), static_cast<int32_t>(stream.size()), at, g_scoreFormatVersion);
        if (size == 0) break;
        if (Bytes(stream.begin() + at, stream.begin() + at + size) == element && seen++ == nth)
            return at;
        at += size;
    }
    return -1;
}

// The length field is low byte first and leaves out the three header bytes. Code 4 with payload
// {0, 0} and text "a" gives 0x27, 4, 0, 0, 0, 'a', 0.
Bytes TextItem(int code, const Bytes& payload, const std::u16string& text) {
    Bytes body = payload;
    for (char16_t c : text) {
        body.push_back(static_cast<uint8_t>(c));
        body.push_back(static_cast<uint8_t>(c >> 8));
    }
    return Join({{static_cast<uint8_t>(code << 3 | 7), static_cast<uint8_t>(body.size()),
                  static_cast<uint8_t>(body.size() >> 8)},
                 body});
}

// Note(5, 16, 1) gives 0x0C, 0x14, 0, 0, 0x08, 0x10: the code sits two bits up, the voice three.
Bytes Note(int code, int position, int voice) {
    return Bytes{0x0C, static_cast<uint8_t>(code << 2),  0,
                 0,    static_cast<uint8_t>(voice << 3), static_cast<uint8_t>(position)};
}

namespace {
// Filled by SetUp and written back by TearDown, so a test may change the keypad table without
// affecting the next one.
KeypadToolEntry g_savedKeypad[kKeypadKeys];
uint8_t g_savedAutoMargins;
}  // namespace

size_t CommandPage::dialogsBefore_ = 0;

// Moves a mark to the end of the platform's dialog list; the list itself is left as it is.
void CommandPage::ForgetDialogs() {
    dialogsBefore_ = platform::testing::Dialogs().size();
}

void CommandPage::SetUp() {
    // Must come first: the base sets the current and insert rows to -1, which the lines below
    // replace with -2.
    ScoreDocument::SetUp();
    // The score's commands open the real dialogs (cancelled unscripted).
    RegisterStringTable();
    RegisterDialogTemplates();
    ForgetDialogs();
    g_scoreFormatVersion = 5;
    std::copy(g_keypadKeyTable, g_keypadKeyTable + kKeypadKeys, g_savedKeypad);
    // Page texts stay where the tests put them.
    g_savedAutoMargins = g_autoPageMargins;
    g_autoPageMargins = 0;
    g_selectionCount = 0;
    g_selectedObject = g_currentObject = -1;
    g_insertRow = -2;
    g_currentRow = -2;
    g_rewriteNotes = 0;
    g_currentVoice = 0;
    g_placementArmed = g_pastePlacement = 0;
    g_replaceSelected = 0;
    g_insertObject = nullptr;
    for (auto& flag : g_headSelection) flag = 0;
    // The page opens unscrolled, as opening a score leaves the view; a test
    // that scrolled an object into view must not move the next one's page.
    g_scoreScrollX = g_scoreScrollY = 0;
    g_scoreMaxScrollX = g_scoreMaxScrollY = 0;
}

void CommandPage::TearDown() {
    std::copy(g_savedKeypad, g_savedKeypad + kKeypadKeys, g_keypadKeyTable);
    g_autoPageMargins = g_savedAutoMargins;
    ClearScoreClipboard();
    SetEditStreamGrower(nullptr);
    g_selectionCount = 0;
    g_selectedObject = g_currentObject = -1;
    g_objectCount = 0;
    g_elementPlaceCount = 0;
    g_paintRowCount = g_viewRowCount = 0;
    g_staffRecordCount = 0;
    g_insertObject = nullptr;
    g_placementArmed = g_pastePlacement = 0;
    for (auto& flag : g_headSelection) flag = 0;
    g_scoreScrollX = g_scoreScrollY = 0;
    g_scoreMaxScrollX = g_scoreMaxScrollY = 0;
    ScoreDocument::TearDown();
}

void CommandPage::Build(const std::vector<Bytes>& streams) {
    g_staffCount = static_cast<int32_t>(streams.size());
    for (size_t slot = 0; slot < streams.size(); ++slot)
        SetStream(static_cast<int>(slot), streams[slot]);
    ASSERT_TRUE(CountScorePages());
    g_currentPage = 1;
    // Record r spans 300 + 100r to 340 + 100r, the same 100-pixel row step that Repaint uses for
    // its objects.
    for (int r = 0; r < 12; ++r) {
        g_pageStaffRecords[r] = PageStaffRecord{};
        g_pageStaffRecords[r].top = static_cast<int16_t>(300 + 100 * r);
        g_pageStaffRecords[r].bottom = static_cast<int16_t>(340 + 100 * r);
        g_pageStaffRecords[r].right = 2000;
        g_pageStaffRecords[r].lineCount = 5;
    }
    g_staffRecordCount = 12;
    g_pageScalePercent = g_pageScaleBase = 100;
    g_scoreZoom = 1;
    g_viewOriginX = g_viewOriginY = 0;
    g_pageDpi = 300;
    Repaint();
}

void CommandPage::Repaint() {
    // The painter fills the row table only on a page with places.
    PaintPageTables();
    // The first paint supplies the object count; taking it as the place count lets the second
    // paint fill the row table.
    g_elementPlaceCount = g_objectCount;
    PaintPageTables();
    int32_t step = 0, row = -3;
    for (int32_t i = 0; i < g_objectCount; ++i) {
        const ScoreObjectRef& ref = g_objectTable[i];
        if (ref.row != row) step = 0;
        row = ref.row;
        const uint8_t* e = g_staffStreams[ref.slot] + ref.offset;
        const bool symbol = ElementKind(e[0]) == kElementSymbol;
        // A symbol doesn't advance the step. Chord, symbol, chord in one row land at x 100, 105
        // and 110, and two symbols in succession share one x.
        const int32_t x = 100 + 10 * step - (symbol ? 5 : 0);
        if (!symbol) ++step;
        g_elementPlaces[i] = ElementPlace{x, x + 8, 300 + 100 * row, 320 + 100 * row};
    }
    g_elementPlaceCount = g_objectCount;
}

int32_t CommandPage::Object(int32_t slot, const Bytes& element, int nth) {
    return FindObjectIndex(slot, OffsetOf(Stream(slot), element, nth));
}

// Selects through the program's own routine, which takes the object from g_currentObject; that is
// reset afterwards.
void CommandPage::Select(int32_t object) {
    ASSERT_GE(object, 0);
    g_selectionCount = 0;
    g_currentObject = object;
    ASSERT_TRUE(SelectObjectNearCursor(false));
    g_currentObject = -1;
}

// A negative index fails the test and ends the list there, with the earlier objects already
// entered.
void CommandPage::SelectList(std::initializer_list<int32_t> objects) {
    g_selectionCount = 0;
    g_selectedObject = -1;
    for (int32_t object : objects) {
        ASSERT_GE(object, 0);
        g_selectionList[g_selectionCount++] = static_cast<int16_t>(object);
    }
}

// Returns a copy, so it can be compared after a command has changed the stream. An index outside
// the table gives an empty result.
Bytes CommandPage::ElementOf(int32_t object) {
    if (object < 0 || object >= g_objectCount) return {};
    const ScoreObjectRef& ref = g_objectTable[object];
    const uint8_t* e = g_staffStreams[ref.slot] + ref.offset;
    return Bytes(e, e + ScoreElementLength(e));
}

// Reading doesn't move the mark, so a second call returns the same ids again until ForgetDialogs
// runs.
std::vector<int> CommandPage::DialogsOpened() {
    std::vector<int> opened;
    const auto dialogs = platform::testing::Dialogs();
    for (size_t i = dialogsBefore_; i < dialogs.size(); ++i)
        opened.push_back(dialogs[i].templateId);
    return opened;
}

}  // namespace score_test
