// The score view's key map: selection steps, head moves and additions,
// insertion shortcuts, clipboard and undo keys, scrolling and the page
// turning of Performance Mode.
#include "score/view/score_keys.h"

#include <algorithm>
#include <cstring>

#include "app/frame_setup.h"
#include "app/globals.h"
#include "app/keypad.h"
#include "app/notation_dialogs.h"
#include "app/score_dialogs.h"
#include "app/shell_settings.h"
#include "devices/score_playback.h"
#include "platform/win32.h"
#include "render/render.h"
#include "render/view/transform.h"
#include "score/doc/score_undo.h"
#include "score/edit/bar_relayout.h"
#include "score/edit/editing.h"
#include "score/edit/insert_commands.h"
#include "score/edit/insert_state.h"
#include "score/edit/internal/selection_edits.h"
#include "score/edit/page_fit.h"
#include "score/edit/score_clipboard.h"
#include "score/elements.h"
#include "score/internal/view_rules.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/render_services.h"
#include "score/score_session.h"
#include "score/score_view.h"
#include "score/view/internal/view_input.h"
#include "score/view/performance_mode.h"
#include "score/view/score_mouse.h"
#include "score/view/score_view_state.h"
#include "score/view/selection.h"
#include "unicode/utils/clock.h"
#include "unicode/utils/drag.h"
#include "unicode/utils/timers.h"

// Turns key numbers into selection steps, chord edits, insertions and scrolling.
// HandleScoreEditKey sends an editing key to EditEachSelected when two or more objects are
// selected, which runs ScoreKeyCommand on them in turn; otherwise ScoreKeyCommand runs once. Chord
// edits change the bytes in g_insertObject, for the heads flagged in g_headSelection, and reach
// the score through WriteBackSelectedNote, so the object must be loaded first. A return of 1 means
// that the key was used, 0 that it was refused or has no meaning here.
int32_t g_lastFretDigitTime = -1000;

namespace {

constexpr int32_t kHeadBytes = 5;  // a chord's heads follow its five bytes

// One byte per head: the low five bits hold the staff position, or the fret on tablature, and the
// high three bits hold the string.
uint8_t* Heads() {
    return g_insertObject + kHeadBytes;
}

bool SelectedNote() {
    return g_selectedObject >= 0 && InsertIsChord();
}

// Gives -1 when no single object is selected or its number lies past the table.
int32_t SelectedSlot() {
    return g_selectedObject >= 0 && g_selectedObject < g_objectCount
               ? g_objectTable[g_selectedObject].slot
               : -1;
}

void Scroll(UINT message, int code) {
    if (WindowExists(g_hwndScoreView)) SendMessageW(g_hwndScoreView, message, code, 0);
}

// ---- Heads ------------------------------------------------------------------

int32_t HeadPosition(int32_t head, bool tablature) {
    // On tablature a byte of 71 is 2 * 32 + 7: string 2, fret 7.
    return tablature ? Heads()[head] >> 5 : Heads()[head] & 31;
}

bool WriteBackAndShow() {
    // A moved or added head can be out of order, and the code here takes the first head as the
    // lowest and the last as the highest, so the heads are sorted before they are written back.
    SortInsertChordHeads(SelectedSlot());
    const bool placed = WriteBackSelectedNote(g_selectionCount == 0);
    // While a list is being edited the view stays where it is; only a single selection is scrolled
    // into view and gets its box again.
    if (placed && g_selectionCount == 0 && g_selectedObject >= 0) {
        ScrollObjectIntoView(g_selectedObject, nullptr);
        InsertBoxFromObject(g_selectedObject);
    }
    return placed;
}

// Down/Up (steps -1/+1) and the Ctrl octaves (-7/+7) on the selected heads.
uint8_t MoveHeads(int32_t steps) {
    const int32_t slot = SelectedSlot();
    const bool tab = IsTablatureSlot(slot);
    const int32_t count = ChordHeadCount(g_insertObject);
    if (count < 1) return 0;
    if (tab) {
        const int32_t last = StringCount(slot) - 1;
        // On tablature a step is one string whatever its size, so an octave key also moves by one.
        const int32_t by = steps > 0 ? 1 : -1;
        // The whole move is refused when the outermost head in that direction is at the edge,
        // whether or not that head is selected.
        if ((by < 0 && HeadPosition(0, true) <= 0) ||
            (by > 0 && HeadPosition(count - 1, true) >= last))
            return 0;
        for (int32_t h = 0; h < count; ++h) {
            if (!g_headSelection[h]) continue;
            const int32_t string = std::clamp(HeadPosition(h, true) + by, 0, last);
            // The low five bits keep the fret while the string changes.
            Heads()[h] = static_cast<uint8_t>((Heads()[h] & 31) | string << 5);
        }
    } else {
        if ((steps < 0 && HeadPosition(0, false) <= 1) ||
            (steps > 0 && HeadPosition(count - 1, false) >= 31))
            return 0;
        for (int32_t h = 0; h < count; ++h) {
            if (!g_headSelection[h]) continue;
            // An octave that would pass the edge stops there: with +7, heads at 20 and 28 go to 27
            // and 31.
            const int32_t step = std::clamp(HeadPosition(h, false) + steps, 1, 31);
            Heads()[h] = static_cast<uint8_t>((Heads()[h] & 0xE0) | step);
        }
    }
    WriteBackAndShow();
    return 1;
}

// Alt+Down/Up, and plain Down/Up on tablature: the head selection moves.
uint8_t MoveHeadSelection(bool down) {
    const int32_t count = ChordHeadCount(g_insertObject);
    // With a single head there is nowhere for the selection to move.
    if (count < 2) return 0;
    int32_t first = -1, last = -1, selected = 0;
    for (int32_t h = 0; h < count; ++h) {
        if (!g_headSelection[h]) continue;
        if (first < 0) first = h;
        last = h;
        ++selected;
    }
    int32_t pick;
    // With all heads or none selected, going down starts at the highest head and going up at the
    // lowest. After that the selection moves to the neighbour and wraps at the ends: in a chord of
    // three, down goes 2, 1, 0 and then 2 again.
    if (selected == count || first < 0) {
        pick = down ? count - 1 : 0;
    } else if (down) {
        pick = first == 0 ? count - 1 : first - 1;
    } else {
        pick = last == count - 1 ? 0 : last + 1;
    }
    std::fill(g_headSelection, g_headSelection + kChordHeads, 0);
    g_headSelection[pick] = 1;
    g_selectedStep = HeadPosition(pick, IsTablatureSlot(SelectedSlot()));
    InsertBoxFromObject(g_selectedObject);
    return 1;
}

// Digits 2..9 (interval above the highest selected head) and Shift+2..9
// (below the lowest).  A chord never takes a 32nd head: its count field has
// five bits.
uint8_t AddIntervalHead(int32_t interval, bool below) {
    const int32_t count = ChordHeadCount(g_insertObject);
    if (count < 1) return 0;
    int32_t from = -1;
    // Heads are sorted: the lowest selected is the first, the highest the last.
    for (int32_t h = 0; h < count; ++h) {
        if (g_headSelection[h] && (from < 0 || !below)) from = h;
    }
    if (from < 0) return 0;
    const int32_t base = HeadPosition(from, false);
    // An interval counts both of its notes, so a third is two steps: from position 10, interval 3
    // gives 12 above or 8 below.
    const int32_t step = below ? base - (interval - 1) : base + (interval - 1);
    if (step < 1 || step > 31) return 0;
    for (int32_t h = 0; h < count; ++h)
        if (HeadPosition(h, false) == step) return 0;
    if (count >= kChordHeads) {
        MessageBeep(0);
        return 0;
    }
    // The head is added at the end for now; WriteBackAndShow sorts it into place.
    Heads()[count] = static_cast<uint8_t>(step);
    // The count sits in the high five bits of the first byte and the low three bits must survive.
    // Going from 3 to 4 heads stores 4 * 8 = 32 plus those three bits.
    g_insertObject[0] = static_cast<uint8_t>((g_insertObject[0] & 7) | (count + 1) << 3);
    std::fill(g_headSelection, g_headSelection + kChordHeads, 0);
    g_headSelection[count] = 1;
    g_selectedStep = step;
    WriteBackAndShow();
    return 1;
}

// A digit on a tablature staff sets the fret of the selected heads; one
// typed soon after the previous extends the number.
uint8_t SetFret(int32_t digit) {
    const int32_t now = Clock_Centiseconds();
    const int32_t count = ChordHeadCount(g_insertObject);
    int32_t fret = digit;
    // Digits less than a second apart build one number. The start value of -1000 keeps the first
    // digit from counting as a continuation, even at clock zero.
    if (now - g_lastFretDigitTime <= 99) {
        int32_t current = -1;
        for (int32_t h = 0; h < count && current < 0; ++h)
            if (g_headSelection[h]) current = Heads()[h] & 31;
        if (current >= 0) {
            // Only the last digit of the old fret is carried on, and a result above 31 does not
            // fit in five bits. Typing 1, 2, 5 quickly gives 1, 12, 25; a quick 4 after 17 would
            // give 74, so the fret becomes 4.
            const int32_t extended = (current % 10) * 10 + digit;
            if (extended <= 31) fret = extended;
        }
    }
    g_lastFretDigitTime = now;
    // Every selected head gets the same fret; its string bits stay.
    for (int32_t h = 0; h < count; ++h)
        if (g_headSelection[h]) Heads()[h] = static_cast<uint8_t>((Heads()[h] & 0xE0) | fret);
    WriteBackAndShow();
    return 1;
}

uint8_t Digit(int32_t key) {
    if (!SelectedNote()) return 0;
    const int32_t digit = key - 48;
    if (IsTablatureSlot(SelectedSlot())) return SetFret(digit);
    // On an ordinary staff 0 and 1 are no usable interval, so the key is refused.
    if (digit < 2) return 0;
    return AddIntervalHead(digit, false);
}

// ---- Stepping the selection ---------------------------------------------------

enum class Step { Plain, Extend, Bar, ExtendToBar };

bool SkippedInStep(const uint8_t* e, Step mode) {
    if (!e) return true;
    const uint8_t b = e[0];
    if (b == kMarkEndOfSystem || b == kMarkNewPage || b == kMarkEndOfScore) return true;
    if (b == 0x87 || b == 0x7E || b == kEmptySymbol) return true;
    if (IsHiddenMarkElement(e)) return true;
    const ScoreElementKind kind = ElementKind(b);
    // Extending by one object passes over marks and time signatures. ExtendToBar must still see
    // the marks, because it stops at them.
    if (mode == Step::Extend && (kind == kElementMark || kind == kElementTimeSignature))
        return true;
    if (mode == Step::ExtendToBar && kind == kElementTimeSignature) return true;
    return false;
}

bool StepCandidate(int32_t object, Step mode) {
    const ScoreObjectRef& ref = g_objectTable[object];
    // The bounds keep the slot inside the table; slot 0 is not checked against it.
    if (ref.slot > 0 && ref.slot < kStreamSlots && g_staffNotSelectable[ref.slot]) return false;
    return !SkippedInStep(ViewObjectElement(object), mode);
}

void SelectOne(int32_t object) {
    ClearSelection();
    g_selectedObject = object;
    if (LoadObject(object) && InsertIsChord()) {
        const int32_t count = ChordHeadCount(g_insertObject);
        // A chord that is stepped onto starts with only its highest head selected, the last in
        // sorted order.
        std::fill(g_headSelection, g_headSelection + kChordHeads, 0);
        if (count > 0) {
            g_headSelection[count - 1] = 1;
            g_selectedStep = HeadPosition(count - 1, IsTablatureSlot(g_objectTable[object].slot));
        }
    }
    InsertBoxFromObject(object);
    g_insertRow = g_objectTable[object].row;
}

uint8_t StepSelection(int32_t key) {
    if (!PageEditable() || g_objectCount <= 0) return 0;
    // The direction decides both the way the table is searched and which end of the selection
    // moves.
    const bool backwards = key == 396 || key == 410 || key == 412 || key == 428 || key == 444;
    Step mode = Step::Plain;
    if (key == 412 || key == 413) mode = Step::Extend;
    if (key == 428 || key == 429) mode = Step::Bar;
    if (key == 444 || key == 445) mode = Step::ExtendToBar;
    const bool extending = mode == Step::Extend || mode == Step::ExtendToBar;

    int32_t low = FirstSelectedObject(), high = LastSelectedObject();
    // With nothing selected the search starts just outside the table, so the first step lands on
    // the last object going back or the first going forward.
    if (low < 0) low = high = backwards ? g_objectCount : -1;
    int32_t at = backwards ? low : high;
    int32_t reached = -1;
    for (;;) {
        at += backwards ? -1 : 1;
        if (at < 0 || at >= g_objectCount) break;
        if (!StepCandidate(at, mode)) continue;
        const uint8_t* e = ViewObjectElement(at);
        if (mode == Step::Bar && ElementKind(e[0]) != kElementMark) continue;
        reached = at;
        // ExtendToBar goes on until it meets a mark and remembers the last candidate on the way,
        // so without a further mark it reaches to the end of the table. The other modes stop at
        // the first hit.
        if (mode != Step::ExtendToBar || ElementKind(e[0]) == kElementMark) break;
    }
    // There is nothing further in that direction: the key is used up and the selection stays.
    if (reached < 0 && !extending) return 1;
    if (reached >= 0) {
        if (!extending) {
            low = high = reached;
        } else if (backwards) {
            low = reached;
        } else {
            high = reached;
        }
    }
    // Extending needs a selection to start from. Without one, the end that does not move is still
    // outside the table and nothing changes.
    if (low < 0 || high >= g_objectCount) return 1;
    if (low == high) {
        if (!LoadObject(low)) return 1;
        SelectOne(low);
    } else {
        // The list is built afresh from the whole range, leaving out marks and time signatures
        // even when the range ends at a mark.
        g_selectionCount = 0;
        for (int32_t i = low; i <= high && g_selectionCount < kMaxSelection; ++i) {
            const uint8_t* e = ViewObjectElement(i);
            if (!e || SkippedInStep(e, Step::Extend)) continue;
            AddToSelectionList(i);
        }
        g_selectedObject = -1;
        // In a list, the heads of each chord count as selected, so that an edit covers the whole
        // chord.
        std::fill(g_headSelection, g_headSelection + kChordHeads, 1);
        SettleSelectionList();
        InvalidateSelectionArea();
    }
    // The end that moved is the one to bring into view.
    const int32_t last = backwards ? low : high;
    ScrollObjectIntoView(last, nullptr);
    if (g_insertRow != g_currentRow) {
        g_currentRow = g_insertRow;
        if (WindowExists(g_hwndOutImage)) InvalidateRect(g_hwndOutImage, nullptr, FALSE);
    }
    if (WindowExists(g_hwndScoreView)) InvalidateRect(g_hwndScoreView, nullptr, FALSE);
    return 1;
}

uint8_t SelectAll() {
    g_selectionCount = 0;
    g_selectedObject = -1;
    for (int32_t i = 0; i < g_objectCount && g_selectionCount < kMaxSelection; ++i) {
        const ScoreObjectRef& ref = g_objectTable[i];
        if (ref.slot > 0 && ref.slot < kStreamSlots && g_staffNotSelectable[ref.slot]) continue;
        AddToSelectionList(i);
    }
    SettleSelectionList();
    // SettleSelectionList can leave one object as the single selection; its bytes and box are then
    // needed, as after a click.
    if (g_selectedObject >= 0) {
        LoadObject(g_selectedObject);
        InsertBoxFromObject(g_selectedObject);
    } else {
        std::fill(g_headSelection, g_headSelection + kChordHeads, 1);
    }
    InvalidateSelectionArea();
    return 1;
}

// Escape: stops playback, cancels a drag, leaves Performance Mode or drops
// the selection.
uint8_t EscapeKey() {
    // Each press deals with one thing, in this order: playback in the performance window has to
    // stop before the mode is left.
    if (ScorePlaying()) {
        StopScorePlayback();
        return 1;
    }
    if (g_scoreDragFlag) {
        CancelObjectDrag();
        return 1;
    }
    if (g_performanceMode) {
        LeavePerformanceMode();
        return 1;
    }
    // An armed placement is not ended here; the 0 leaves the key to the caller.
    if (g_placementArmed) return 0;
    g_selectionCount = 0;
    g_selectedObject = -1;
    if (WindowExists(g_hwndScoreView)) InvalidateRect(g_hwndScoreView, nullptr, FALSE);
    return 1;
}

void ShowCreateSubmenu(int position) {
    if (!g_hMenuScore) return;
    HMENU create = GetSubMenu(g_hMenuScore, 4);
    if (HMENU popup = create ? GetSubMenu(create, position) : nullptr) ShowPopupMenuAtCursor(popup);
}

// Keys that edit each object of a multi-selection in turn.
bool EditsEachObject(int32_t key) {
    return key == 8 || key == 127 || (key >= 48 && key <= 57) || key == 88 ||
           (key >= 562 && key <= 569) || (key >= 1074 && key <= 1081) || key == 398 || key == 399;
}

uint8_t EditEachSelected(int32_t key) {
    if ((key == 8 || key == 127) && !PageEditable()) return 1;
    // One undo state is pushed before the loop and g_scoreUndoSaved is reset after it, so the
    // edits of the list belong together.
    PushScoreUndo();
    InvalidateSelectionArea();
    const int32_t savedCurrent = g_currentObject;
    int32_t rows[kPaintRows] = {};
    int32_t rowSlots[kPaintRows] = {};
    for (int32_t i = 0; i < g_selectionCount; ++i) {
        const int32_t object = g_selectionList[i];
        // An edit can shorten the object table, so each number from the list is checked just
        // before it is used.
        if (object < 0 || object >= g_objectCount) continue;
        // Set again for each object, because the edit before it may have changed the flags.
        std::fill(g_headSelection, g_headSelection + kChordHeads, 1);
        const int32_t row = g_objectTable[object].row;
        if (row >= 0 && row < kPaintRows) {
            // Rows are only noted here; each touched row is laid out once after the loop, however
            // many of its objects changed.
            rows[row] = 1;
            rowSlots[row] = g_objectTable[object].slot;
        }
        // ScoreKeyCommand works on the single selection, so each object in turn takes that place
        // while the list stays as it is.
        g_currentObject = object;
        g_selectedObject = object;
        if (SelectObjectNearCursor(false)) ScoreKeyCommand(key);
    }
    g_selectedObject = -1;
    for (int32_t r = 0; r < kPaintRows; ++r)
        if (rows[r]) RelayoutStaffLine(rowSlots[r], r);
    // The list, the page size and the picture are brought up to date only after the rows have been
    // laid out, and the page is stored last.
    CompactSelectionList();
    FitPageToContent();
    g_scoreUndoSaved = 0;
    // The deleted objects must not stay in the selection.
    if (key == 8 || key == 127) g_selectionCount = 0;
    g_currentObject = savedCurrent;
    g_selectedObject = -1;
    if (g_selectionCount == 1) SettleSelectionList();
    PaintScoreView(false);
    SavePageData(true);
    g_scoreIsSaved = 0;
    UpdateScoreTitles(nullptr);
    if (WindowExists(g_hwndScoreView)) {
        InvalidateRect(g_hwndScoreView, nullptr, FALSE);
        WaitForSingleObject(g_paintMutex, INFINITE);
        UpdateWindow(g_hwndScoreView);
        ReleaseMutex(g_paintMutex);
    }
    return 1;
}

// Performance Mode's own meaning of the keys; -1 when the key is refused.
int32_t PerformanceKey(int32_t key) {
    if (ScorePlaying()) {
        // In this play state any key stops the playback, also one that is then refused.
        if (g_segmentPlayState == 1) StopScorePlayback();
        if (key == 10414) return 414;
        if (key == 10415) return 415;
        // While the score plays, only Escape and 80, the play key, get past this point besides the
        // two page turns above.
        if (key != 27 && key != 80) return -1;
    }
    // Several keys share the four page commands of TurnPerformancePage; a key without a meaning of
    // its own here goes on unchanged.
    switch (key) {
        case 10414:
        case 32:
        case 394:
        case 397:
        case 398:
            return 414;
        case 10415:
        case 396:
        case 399:
        case 410:
            return 415;
        case 428:
        case 431:
        case 447:
            return 30;
        case 429:
        case 430:
        case 446:
            return 395;
        default:
            return key;
    }
}

// The editing keys do nothing on a page without score or in Performance Mode.
bool EditingKey(int32_t) {
    return PageEditable();
}

}  // namespace

uint8_t ScoreKeyCommand(int32_t key) {
    if (g_performanceMode) {
        key = PerformanceKey(key);
        if (key < 0) return 0;
    }
    switch (key) {
        case 27:
            return EscapeKey();
        case 30:
            // In Performance Mode the Home, End and page keys turn screens and pages; otherwise
            // they scroll the window.
            if (g_performanceMode) return TurnPerformancePage(30);
            Scroll(WM_HSCROLL, SB_LEFT);
            return 1;
        case 62:
            Scroll(WM_VSCROLL, SB_TOP);
            return 1;
        case 395:
            if (g_performanceMode) return TurnPerformancePage(395);
            Scroll(WM_HSCROLL, SB_RIGHT);
            return 1;
        case 427:
            Scroll(WM_VSCROLL, SB_BOTTOM);
            return 1;
        case 414:
        case 415:
            if (g_performanceMode) return TurnPerformancePage(key);
            Scroll(WM_VSCROLL, key == 414 ? SB_PAGEDOWN : SB_PAGEUP);
            return 1;
        case 396:
        case 397:
            // The arrows scroll while nothing is selected and step the selection once something
            // is.
            if (FirstSelectedObject() < 0) {
                Scroll(WM_HSCROLL, key == 396 ? SB_LINELEFT : SB_LINERIGHT);
                return 1;
            }
            return StepSelection(key);
        case 398:
        case 399:
            if (SelectedNote() || (g_selectedObject >= 0 && InsertIsChord())) {
                // On tablature the plain arrows move the head selection; on other staves they move
                // the heads themselves.
                if (IsTablatureSlot(SelectedSlot())) return MoveHeadSelection(key == 398);
                return MoveHeads(key == 398 ? -1 : 1);
            }
            if (FirstSelectedObject() < 0) Scroll(WM_VSCROLL, key == 398 ? SB_LINEDOWN : SB_LINEUP);
            return 1;
        case 430:
        case 431:
            if (g_selectedObject < 0 || !InsertIsChord()) return 0;
            return MoveHeads(key == 430 ? -7 : 7);
        case 2446:
        case 2447:
            if (g_selectedObject < 0 || !InsertIsChord()) return 0;
            return MoveHeadSelection(key == 2446);
        case 394:
        case 410:
        case 412:
        case 413:
        case 428:
        case 429:
        case 444:
        case 445:
            return StepSelection(key);
        case 88:
            if (g_selectedObject < 0 || !InsertIsChord()) return 0;
            // The bit is flipped, so pressing the key again restores the note. Only g_insertObject
            // changes here; the write-back puts it into the score.
            g_insertObject[4] ^= 0x20;
            WriteBackSelectedNote(g_selectionCount == 0);
            return 1;
        case 72:
        case 1096:
            InsertLineObject(key == 72 ? 0 : 1);
            return 1;
        case 83:
        case 1107:
            InsertLineObject(key == 83 ? 2 : 3);
            return 1;
        case 75:
            ShowCreateSubmenu(4);
            return 1;
        case 76:
            ShowCreateSubmenu(5);
            return 1;
        case 90:
            ShowCreateSubmenu(7);
            return 1;
        case 81:
            RunNotationDialog(1295, g_hwndScoreView, false);
            return 1;
        case 84:
            RunNotationDialog(240, g_hwndScoreView, false);
            return 1;
        case 2114:
            RunNotationDialog(kMultirestDialog, g_hwndScoreView, false);
            return 1;
        case 578:
            InsertMultiBarRest(1);
            return 1;
        case 1099:
            InsertChordDiagram();
            return 1;
        case 587:
            InsertChordSymbol();
            return 1;
        case 588:
            InsertStyledText(3);
            return 1;
        case 80:
            StartScorePlayback();
            return 1;
        case 577:
            // On a page that cannot be edited the key still counts as used and does nothing, as
            // with the clipboard and undo keys below.
            return EditingKey(key) ? SelectAll() : 1;
        case 579:
            if (EditingKey(key)) CopyToScoreClipboard();
            return 1;
        // Only the copying half of a cut; HandleScoreEditKey then deletes the selection by sending
        // itself key 127.
        case 600:
            if (EditingKey(key)) CopyToScoreClipboard();
            return 1;
        case 598:
            if (EditingKey(key)) PasteScoreClipboard();
            return 1;
        case 602:
            if (EditingKey(key)) UndoScore();
            return 1;
        case 601:
            if (EditingKey(key)) RedoScore();
            return 1;
        default:
            break;
    }
    if (key >= 48 && key <= 57) return Digit(key);
    if (key >= 1074 && key <= 1081) {
        if (!SelectedNote() || IsTablatureSlot(SelectedSlot())) return 0;
        // Key 1076 gives 1076 - 1072 = 4, a head three steps below the lowest selected one.
        return AddIntervalHead(key - 1072, true);
    }
    if (key >= 562 && key <= 569) {
        if (g_selectedObject < 0 || !InsertIsChord()) return 0;
        // Keys 562 to 569 give the numbers 2 to 9.
        SplitNoteIntoTwo(key - 560);
        return 1;
    }
    return DeleteSelectionKey(key);
}

uint8_t DeleteSelectionKey(int32_t key) {
    if (key != 8 && key != 127 && key != 600) return 0;
    // Nothing is deleted while a drag is under way, because the drag still refers to its object.
    if (g_scoreDragFlag || g_objectCount <= 0 || !HasSelection()) return 0;
    if (key == 600) CopyToScoreClipboard();
    // A list, an object that is no chord and a chord with all heads selected are deleted whole;
    // only a single chord with some heads selected goes on to the part below.
    if (g_selectionCount > 0 || g_selectedObject < 0 || !InsertIsChord() ||
        AreAllHeadsSelected(g_insertObject)) {
        // EditEachSelected comes here with a list and a selected object at once, and then only
        // that object is deleted.
        if (g_selectionCount > 0 && g_selectedObject < 0) {
            // One undo state for the whole list: each delete runs without.
            PushScoreUndo();
            for (int32_t i = 0; i < g_selectionCount; ++i) {
                const int32_t object = g_selectionList[i];
                if (object < 0) continue;
                g_selectedObject = object;
                g_currentObject = object;
                if (SelectObjectNearCursor(false)) DeleteSelectedObject(false, true, false);
            }
            g_selectedObject = -1;
            g_selectionCount = 0;
            g_scoreUndoSaved = 0;
            return 1;
        }
        // The first argument is true only for a single selection, as with WriteBackSelectedNote
        // elsewhere.
        return DeleteSelectedObject(g_selectionCount == 0, true, true) ? 1 : 0;
    }
    // Some heads of a chord: the others stay.
    PushScoreUndo();
    const int32_t count = ChordHeadCount(g_insertObject);
    // The remaining heads move down within the same bytes. This loses none, because kept never
    // passes h, and their order stays sorted.
    int32_t kept = 0;
    for (int32_t h = 0; h < count; ++h)
        if (!g_headSelection[h]) Heads()[kept++] = Heads()[h];
    // The new count must be stored with the low three bits kept: two heads left of four gives 2 *
    // 8 = 16 plus those bits.
    g_insertObject[0] = static_cast<uint8_t>((g_insertObject[0] & 7) | kept << 3);
    std::fill(g_headSelection, g_headSelection + kChordHeads, 0);
    // The lowest remaining head becomes the selected one, so that the next key has a head to work
    // on.
    g_headSelection[0] = 1;
    WriteBackSelectedNote(false);
    if (g_selectedObject >= 0 && g_selectedObject < g_objectCount)
        InvalidateStaffRowFromLeft(g_objectTable[g_selectedObject].row);
    return 1;
}

uint8_t HandleScoreEditKey(int32_t key) {
    // During a drag only Escape gets through, so that the drag can be cancelled but the score not
    // changed under it.
    if (g_scoreDragFlag && key != 27) return 0;
    uint8_t handled;
    // Keys that do not edit each object, such as copy or select all, run once for the whole list.
    if (g_selectionCount >= 2 && EditsEachObject(key)) {
        handled = EditEachSelected(key);
    } else {
        handled = ScoreKeyCommand(key);
        // The second half of a cut. Key 127 takes the normal way, so a list is deleted through
        // EditEachSelected; the call goes only one level deep, since 127 is not 600.
        if (key == 600 && HasSelection()) {
            // The chord bytes are loaded again so that the delete decides on the selected object
            // and not on what the copy left in g_insertObject.
            if (g_selectedObject >= 0) LoadObject(g_selectedObject);
            HandleScoreEditKey(127);
        }
    }
    // A refused key changes nothing that the keypad shows, so it is left alone.
    if (handled) SyncKeypadToSelection();
    return handled;
}

void ShowPopupMenuAtCursor(HMENU menu) {
    if (!menu) return;
    POINT at{};
    GetCursorPos(&at);
    // GetCursorPos and TrackPopupMenu both use screen coordinates, so the point needs no
    // conversion. The chosen command goes to g_hwndFrame, which must therefore handle the items of
    // this menu.
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_LEFTBUTTON, at.x, at.y, 0, g_hwndFrame, nullptr);
}
