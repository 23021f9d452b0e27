// The score view's mouse event: row labels, context menus and dialogs, drag
// starts, added heads, selection, copy presses and placing clicks, in that
// order, and the drags they start.
#include "score/view/score_mouse.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/frame_setup.h"
#include "app/globals.h"
#include "app/instrument_dialogs.h"
#include "app/keypad.h"
#include "app/notation_dialogs.h"
#include "app/score_dialogs.h"
#include "app/shell_settings.h"
#include "app/view_buttons.h"
#include "platform/win32.h"
#include "render/drawing/primitives.h"
#include "render/render.h"
#include "render/view/transform.h"
#include "score/doc/score_undo.h"
#include "score/edit/editing.h"
#include "score/edit/insert_commands.h"
#include "score/edit/insert_state.h"
#include "score/edit/internal/edit_tables.h"
#include "score/edit/internal/selection_edits.h"
#include "score/edit/score_clipboard.h"
#include "score/elements.h"
#include "score/internal/view_rules.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/render_services.h"
#include "score/score_session.h"
#include "score/score_view.h"
#include "score/staves.h"
#include "score/view/internal/view_input.h"
#include "score/view/score_keys.h"
#include "score/view/score_view_state.h"
#include "score/view/selection.h"
#include "unicode/utils/drag.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"
#include "unicode/utils/timers.h"
#include "unicode/utils/winstate.h"

// Turns one mouse event on the score view into a menu, a selection, an edit or the start of a
// drag. ScoreViewContextCommand decides and hands on to the helpers, which work on g_insertObject,
// the loaded copy of an element, and write it back with PlaceInsertObject. A drag start registers
// callbacks that run until the release; an object drag is polled by a timer instead. g_dragStartX
// and g_dragStartY are shared by all three drags with different units: window pixels with negated
// y for an object, score units for the lasso, pointer plus scroll for panning.
int32_t g_dragStartX, g_dragStartY;
// 1 from StartPan until EndPanDrag; a start that finds it already set skips the repaint of the
// view.
uint8_t g_scorePanActive;

namespace {

// Object-drag bookkeeping: the press in window pixels, which movements have
// started, the grab offset inside the element (page units) and its size.
struct ObjectDrag {
    int32_t pressX, pressY;
    // One-way latches: each is set once the pointer is more than 16 pixels from the press on its
    // axis and stays set for the rest of the drag, so moving back near the press still moves the
    // element.
    bool horizontal, vertical;
    // Subtracted from the pointer position on every move, so that the element keeps the spot where
    // it was gripped instead of jumping its corner to the pointer.
    int32_t grabX, grabY;
    int32_t width, height;
};
ObjectDrag g_objectDrag;
// The lasso's opposite corner (score units, y down) as last drawn.
int32_t g_lassoX, g_lassoY;
// Must match the screen exactly: the band is toggled, so a wrong value here would leave a stray
// band behind or draw one where it should vanish.
bool g_lassoDrawn;
// The row label's staff menu while it is shown.
HMENU g_staffMenu;

// Window pixels (y down) to score units (y down).
double ScoreX(int32_t x) {
    // The origin is subtracted here but added in ScoreY, so the two are not interchangeable. With
    // zoom 2 and origin -100, window x 50 becomes 25 + 100 = 125.
    return x / ScoreViewZoom() - g_viewOriginX;
}
double ScoreY(int32_t y) {
    return y / ScoreViewZoom() + g_viewOriginY;
}
// A percentage of zero or below counts as scale 1, since the drag code divides by the result.
double PageScale() {
    return g_pageScalePercent > 0 ? g_pageScalePercent / 100 : 1;
}

// Accepts null, so callers can pass the result of a failed load or lookup straight in.
bool ElementIsNote(const uint8_t* e) {
    return e && ElementKind(e[0]) == kElementChord;
}

bool EditablePage() {
    return PageEditable();
}

// The step under negated y on the staff of the object's own row (the row
// under the pointer may be another by now).
int32_t RawStepOnObjectRow(int32_t negatedY, int32_t object, const uint8_t* note) {
    // Swaps g_currentRow for the object's row around the StaffStepAtY call and puts it back, so
    // callers see no change. The result is not limited: it may lie off the staff, which callers
    // use to tell a miss from a hit. An object with a negative row is measured on the current row.
    const int32_t slot = g_objectTable[object].slot;
    const int32_t saved = g_currentRow;
    if (g_objectTable[object].row >= 0) g_currentRow = g_objectTable[object].row;
    const int32_t step = StaffStepAtY(negatedY, slot, note ? CrossStaffOffset(note, slot) : 0);
    g_currentRow = saved;
    return step;
}

// The same limited to the staff's valid positions.
int32_t StepUnderPointer(int32_t negatedY, int32_t object, const uint8_t* note) {
    // Tablature steps count strings from 0, other staves use 1 to 31. On six strings a raw step of
    // 7 becomes 5; on an ordinary staff a raw step of -2 becomes 1.
    const int32_t slot = g_objectTable[object].slot;
    const int32_t step = RawStepOnObjectRow(negatedY, object, note);
    if (IsTablatureSlot(slot)) return std::clamp(step, 0, StringCount(slot) - 1);
    return std::clamp(step, 1, 31);
}

// Bit 0x20 of byte 4 means stem down. Voices 1 and 3 point down, voice 0 points down when its
// first head is at step 16 or above, and the rest point up; a voice 0 chord whose first head is at
// 18 gets the bit. Tablature notes are left as they are.
void SetStem(uint8_t* note, int32_t slot) {
    if (IsTablatureSlot(slot)) return;
    if ((note[4] & 0x40) && ChordDurationCode(note) < 5) return;  // beamed: keeps its stem
    const int32_t voice = ChordVoice(note);
    const bool down = voice == 1 || voice == 3 || (voice == 0 && (note[5] & 31) >= 16);
    note[4] = static_cast<uint8_t>(down ? note[4] | 0x20 : note[4] & ~0x20);
}

// A new head at step on the insert chord; the new head alone is selected.
bool AddHead(int32_t step, int32_t slot) {
    // Byte 0 holds the kind in its low three bits and the head count above them; the heads follow
    // from byte 5. The new head is appended behind the last one, counted, and only then sorted
    // into place. Works on whatever chord is in g_insertObject, so the caller must have loaded the
    // target first.
    uint8_t* note = g_insertObject;
    const int32_t count = ChordHeadCount(note);
    if (count >= kChordHeads) {
        MessageBeep(0);  // the count field has five bits
        return false;
    }
    const bool tab = IsTablatureSlot(slot);
    // On tablature the string goes into the top three bits and the low five start at 0; on other
    // staves the low five bits hold the step and the top three start at 0.
    note[5 + count] = static_cast<uint8_t>(tab ? step << 5 : step);
    // Raises the count without touching the kind: a chord with two heads goes from 2 << 3 to 3 <<
    // 3 with the same low bits. It has to precede the sort and the write-back, which work on the
    // counted heads.
    note[0] = static_cast<uint8_t>((note[0] & 7) | (count + 1) << 3);
    std::fill(g_headSelection, g_headSelection + kChordHeads, 0);
    g_headSelection[count] = 1;
    g_selectedStep = step;
    SortInsertChordHeads(slot);
    return WriteBackSelectedNote(true);
}

void RepaintInsertBox() {
    InvalidateInsertObjectArea(g_insertBox[0], g_insertBox[2], g_insertBox[1], g_insertBox[3]);
}

// ---- Selecting with a press --------------------------------------------------

void SelectPressed(int32_t object, int32_t negatedY) {
    // Makes one object the single selection and settles which of its heads are selected. A press
    // on a head takes that head, or toggles it with Ctrl; a press elsewhere on the chord takes all
    // heads. Anything that is not a chord, or fails to load, gets all flags set.
    const bool ctrl = ControlKeyHeld();
    g_selectedObject = object;
    g_currentObject = object;
    const bool loaded = SelectObjectNearCursor(false);
    // Set a second time so that the pressed object stays current whatever the lookup near the
    // cursor left here.
    g_currentObject = object;
    const uint8_t* e = loaded ? g_insertObject : nullptr;
    // The flags survive only for a Ctrl press on a chord, because ToggleHeadSelection needs the
    // earlier choice to add to or take from.
    if (!(ctrl && ElementIsNote(e))) std::fill(g_headSelection, g_headSelection + kChordHeads, 0);
    if (ElementIsNote(e)) {
        const int32_t slot = g_objectTable[object].slot;
        const int32_t head = HeadUnderPointer(negatedY, slot, CrossStaffOffset(e, slot), e);
        if (head < 0) {
            std::fill(g_headSelection, g_headSelection + kChordHeads, 1);
        } else {
            // This step becomes the reference from which a following object drag measures its
            // movement.
            g_selectedStep = IsTablatureSlot(slot) ? e[5 + head] >> 5 : e[5 + head] & 31;
            if (ctrl) {
                ToggleHeadSelection(head);
            } else if (!g_headSelection[head]) {
                std::fill(g_headSelection, g_headSelection + kChordHeads, 0);
                g_headSelection[head] = 1;
            }
        }
    } else {
        std::fill(g_headSelection, g_headSelection + kChordHeads, 1);
    }
    InsertBoxFromObject(object);
    g_insertRow = g_currentRow;
    SyncKeypadToSelection();
}

void MultiSelectPress(int32_t object, int32_t negatedY) {
    const bool ctrl = ControlKeyHeld();
    // The first press of a multi-selection takes the single selected object along into the list,
    // if it may join. The single selection is then cleared, as the list replaces it.
    if (g_selectionCount == 0 && g_selectedObject >= 0) {
        if (MayJoinSelection(g_selectedObject)) AddToSelectionList(g_selectedObject);
        g_selectedObject = -1;
    }
    // Ctrl toggles: an object already in the list is taken out by closing the gap, any other is
    // added.
    if (ctrl) {
        bool removed = false;
        for (int32_t i = 0; i < g_selectionCount; ++i) {
            if (g_selectionList[i] != object) continue;
            std::copy(g_selectionList + i + 1, g_selectionList + g_selectionCount,
                      g_selectionList + i);
            --g_selectionCount;
            removed = true;
            break;
        }
        if (!removed) AddToSelectionList(object);
    } else {
        // Shift extends the list to the pressed object. With objects 10 to 14 selected, a press on
        // 7 runs over 7 to 10 and a press on 20 over 14 to 20; a press on 12 covers 12 alone. With
        // an empty list both ends are negative and only the pressed object is added.
        const int32_t low = FirstSelectedObject(), high = LastSelectedObject();
        int32_t from = object, to = object;
        if (low >= 0 && object < low) to = low;
        if (high >= 0 && object > high) from = high;
        for (int32_t i = from; i <= to && g_selectionCount < kMaxSelection; ++i)
            AddToSelectionList(i);
    }
    // Negative entries do not count as selected, so the list length alone cannot tell whether a
    // multi-selection is left.
    int32_t live = 0, only = -1;
    for (int32_t i = 0; i < g_selectionCount; ++i) {
        if (g_selectionList[i] < 0) continue;
        ++live;
        only = g_selectionList[i];
    }
    // Two or more live entries stay a list, with no single selection beside it and every head flag
    // set.
    if (live >= 2) {
        g_selectedObject = -1;
        std::fill(g_headSelection, g_headSelection + kChordHeads, 1);
        InvalidateSelectionArea();
        return;
    }
    // With fewer than two, the list is dropped and a lone survivor becomes the ordinary single
    // selection, so the single-object code paths apply to it again.
    g_selectionCount = 0;
    if (only >= 0) SelectPressed(only, negatedY);
}

// ---- Context ------------------------------------------------------------------

void ShowMenuAt(HMENU menu, HWND window, int32_t x, int32_t y) {
    // Takes client pixels with y down; callers that hold a negated y must flip it first. The menu
    // is shown without TPM_RETURNCMD, so the choice reaches the frame window as a WM_COMMAND
    // message. A null menu is ignored.
    if (!menu) return;
    POINT at{x, y};
    if (WindowExists(window)) ClientToScreen(window, &at);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, g_hwndFrame, nullptr);
}

HMENU CreateMenu() {
    // Positions count from 0, so this is the fifth entry. The submenu belongs to g_hMenuScore and
    // must not be destroyed by the caller, unlike the popup that StaffLabelMenu builds for itself.
    return g_hMenuScore ? GetSubMenu(g_hMenuScore, 4) : nullptr;
}

// The row label's staff menu: a staff moves to the chosen slot.
void StaffLabelMenu(HWND window, int32_t x, int32_t y) {
    const int32_t row = g_currentRow;
    if (row < 0 || row >= g_viewRowCount || row >= kViewRows) return;
    const int32_t own = g_staffRows[row].slot;
    const int32_t system = g_staffRows[row].system;
    // Counts the staves of the same system on either side of this one; they decide below which
    // slots leave enough room.
    int32_t above = 0, below = 0;
    for (int32_t r = 0; r < g_viewRowCount && r < kViewRows; ++r) {
        if (g_staffRows[r].system != system) continue;
        if (r < row) ++above;
        if (r > row) ++below;
    }
    HMENU menu = CreatePopupMenu();
    // Slots run from 1 to g_staffCount - 1, and a slot without a name is listed as the library
    // text followed by its number.
    for (int32_t m = 1; m < g_staffCount; ++m) {
        WCHAR name[kStaffNameUnits + 16];
        if (g_staffNames[m][0]) {
            std::memcpy(name, g_staffNames[m], sizeof g_staffNames[m]);
        } else {
            WCHAR staff[32] = {};
            LoadLibraryText(302, staff, 32);
            FormatText(name, kStaffNameUnits + 16, u"%s %d", staff, m);
        }
        UINT flags = MF_STRING;
        if (m == own) flags |= MF_CHECKED;
        // Slot m has m - 1 slots above it and g_staffCount - m - 1 below, and both must hold the
        // neighbouring staves. With g_staffCount 5, one staff above and two below, slot 1 is
        // greyed (0 < 1), slot 2 is open (1 and 2), and slot 3 is greyed (1 < 2).
        if (m != own && (m - 1 < above || g_staffCount - m - 1 < below)) flags |= MF_GRAYED;
        AppendMenuW(menu, flags, static_cast<UINT_PTR>(m - 1), name);
    }
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    WCHAR instruments[64] = {};
    LoadLibraryText(10004, instruments, 64);
    // The staff entries end at id g_staffCount - 2, so g_staffCount is free to stand for the
    // instruments dialog.
    AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(g_staffCount), instruments);
    POINT at{x, y};
    if (WindowExists(window)) ClientToScreen(window, &at);
    g_staffMenu = menu;
    const int chosen =
        static_cast<int>(TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x,
                                        at.y, 0, g_hwndFrame, nullptr));
    DestroyMenu(menu);
    g_staffMenu = nullptr;
    if (chosen == g_staffCount) {
        ShowInstrumentsDialog(IsRealHandle(g_hwndScoreView) ? g_hwndScoreView : g_hwndFrame);
    } else if (chosen >= 0 && chosen + 1 != own && chosen < g_staffCount - 1 &&
               !(chosen == 0 && own == 1)) {
        // The undo state must be pushed before the staves move, or it would hold the new order.
        PushScoreUndo();
        RearrangeStaves(own, chosen + 1);
        g_scoreUndoSaved = 0;
    }
    PaintScoreView(true);
}

// Right press or double-click: true when a menu or dialog took the event.
bool ContextAction(HWND window, int32_t x, int32_t y, int32_t buttons) {
    // Double-clicks come here too. Dialogs and the barline menu open on either event; the create
    // menu opens only on a right press, because it leaves g_replaceSelected at 0 and the test at
    // the end then asks for the right button.
    const bool right = (buttons & kRightBit) != 0;
    HMENU menu = nullptr;
    int dialog = 0;
    if (g_currentObject < 0) {
        menu = CreateMenu();
        g_replaceSelected = 0;
    } else {
        // The old box is repainted before the selection moves, since InsertBoxFromObject
        // overwrites the rectangle that needs repainting.
        RepaintInsertBox();
        SelectObjectNearCursor(false);
        InsertBoxFromObject(g_currentObject);
        const uint8_t* e = ViewObjectElement(g_currentObject);
        if (!e) return false;
        switch (ElementKind(e[0])) {
            case kElementChord:
            case kElementSymbol:
                menu = CreateMenu();
                g_replaceSelected = 0;
                break;
            case kElementMark:
                menu = g_hMenuBarlineSymbols;
                // Setting the replace flag here also lets a double-click open this menu and makes
                // the clicked mark the selected object.
                g_replaceSelected = 1;
                break;
            case kElementClef:
                dialog = 1295;
                break;
            case kElementKeySignature:
                dialog = 239;
                break;
            case kElementTimeSignature:
                dialog = 240;
                break;
            case kElementRest:
                if (IsMultiBarRest(e)) {
                    dialog = kMultirestDialog;
                } else {
                    menu = CreateMenu();
                    g_replaceSelected = 0;
                }
                break;
            case kElementItem: {
                // Codes 14 and 15 have dialogs of their own, the listed ranges share the text
                // dialog, and any other item falls back to the create menu. Code 11, for instance,
                // gets the menu and code 12 the text dialog.
                const int32_t code = ElementItemCode(e);
                if (code == 14) {
                    dialog = kChordSymbolDialog;
                } else if (code == 15) {
                    dialog = kFingeringDialog;
                } else if (code == 0 || code == 1 || (code >= 4 && code <= 10) || code == 12 ||
                           code == 17 || (code >= 20 && code <= 25)) {
                    dialog = kTextDialog;
                } else {
                    menu = CreateMenu();
                    g_replaceSelected = 0;
                }
                break;
            }
        }
    }
    if (dialog) {
        // What the dialog inserts replaces the clicked element.
        g_selectedObject = g_currentObject;
        g_replaceSelected = 1;
        RunNotationDialog(dialog, g_hwndScoreView, false);
        return true;
    }
    if (menu && (right || g_replaceSelected)) {
        if (g_replaceSelected) g_selectedObject = g_currentObject;
        // y arrives negated, while ShowMenuAt wants it downwards.
        ShowMenuAt(menu, window, x, -y);
        return true;
    }
    return false;
}

// ---- Drag starts ----------------------------------------------------------------

bool StartObjectDrag(int32_t x, int32_t negatedY) {
    // Moves the selected object, even if the pointer is over another one, but needs some object
    // under the pointer. Returns false before changing any drag state when the page is not
    // editable, the index is out of range or the object cannot be loaded, so DragStart can fall
    // back to panning.
    const int32_t selected = g_selectedObject;
    if (!EditablePage() || g_currentObject < 0 || selected < 0 || selected >= g_objectCount)
        return false;
    const uint8_t* e = ViewObjectElement(selected);
    if (!e || !LoadObject(selected)) return false;
    if (ElementIsNote(e)) {
        const int32_t slot = g_objectTable[selected].slot;
        // The raw step is used so that a press off the staff is recognised and leaves the earlier
        // reference step alone, instead of being pulled to the edge.
        const int32_t step = RawStepOnObjectRow(negatedY, selected, e);
        const bool valid =
            IsTablatureSlot(slot) ? step >= 0 && step < StringCount(slot) : step >= 1 && step <= 31;
        if (valid) g_selectedStep = step;
    }
    // There is no move callback: the timer claimed below calls TrackObjectDrag, which reads the
    // pointer position itself.
    Drag_SetCallbacks(nullptr, EndScoreDrag);
    // Pushed once per drag, before the first change, so that CancelObjectDrag can return to this
    // state with one undo.
    PushScoreUndo();
    g_dragStartX = x;
    g_dragStartY = negatedY;
    // The press is kept with y down, to compare directly with g_pointerY. Grab offset and size
    // stay 0 if the object has no entry in g_elementPlaces.
    g_objectDrag = ObjectDrag{x, -negatedY, false, false, 0, 0, 0, 0};
    g_dragMovesStart = g_dragMovesEnd = 1;
    if (selected < g_elementPlaceCount) {
        const ElementPlace& place = g_elementPlaces[selected];
        // Window pixels go to score units and then to page units before the corner is subtracted.
        // At zoom 1, scale 1 and origin 0, a press at 130 on an element starting at 120 stores 10;
        // moving the pointer to 150 then puts its start at 140.
        g_objectDrag.grabX = static_cast<int32_t>(ScoreX(x) / PageScale()) - place.x1;
        g_objectDrag.grabY = static_cast<int32_t>(ScoreY(-negatedY) / PageScale()) - place.y1;
        g_objectDrag.width = place.x2 - place.x1;
        g_objectDrag.height = place.y2 - place.y1;
        g_insertPlace = InsertPlace{place.x1, place.x2, place.y1, place.y2};
    }
    ComputeDragLimits();
    if (ElementKind(e[0]) == kElementItem) {
        const int32_t code = ElementItemCode(e);
        if (code == 12) PickLineEndHalf(static_cast<int32_t>(ScoreX(x)), 0);
        if (code == 18 || code == 19) PickLineEndQuarter(static_cast<int32_t>(ScoreX(x)), 0);
    } else if (ElementKind(e[0]) == kElementSymbol && SymbolCode(e) == 1) {
        PickLineEndQuarter(static_cast<int32_t>(ScoreX(x)), 0);
    }
    Timer_Claim(g_hwndScoreView, TrackObjectDrag);
    // TrackObjectDrag does nothing until this is set, and ScoreViewContextCommand ignores events
    // while it is.
    g_scoreDragFlag = 1;
    return true;
}

void StartLasso(int32_t x, int32_t negatedY) {
    Drag_SetCallbacks(TrackLassoDrag, EndLassoDrag);
    // Both corners start at the press, in score units rather than pixels, so the fixed corner
    // stays on its place in the music when the view scrolls during the drag.
    g_dragStartX = g_lassoX = static_cast<int32_t>(ScoreX(x));
    g_dragStartY = g_lassoY = static_cast<int32_t>(ScoreY(-negatedY));
    g_lassoDrawn = false;
    // Blocks ScoreViewContextCommand until EndLassoDrag clears it.
    g_scoreSelDragFlag = 1;
}

void StartPan() {
    Drag_SetCallbacks(TrackPanDrag, EndPanDrag);
    // The anchor is pointer plus scroll, so the new scroll is simply anchor minus pointer. Pointer
    // 300 at scroll 100 gives 400; moving the pointer to 250 gives scroll 150.
    g_dragStartX = g_pointerX + g_scoreScrollX;
    g_dragStartY = g_pointerY + g_scoreScrollY;
    if (!g_scorePanActive && WindowExists(g_hwndScoreView))
        InvalidateRect(g_hwndScoreView, nullptr, FALSE);
    g_scorePanActive = 1;
}

void DragStart(int32_t x, int32_t negatedY) {
    // With the mode off, a plain drag moves the object or, failing that, pans, and Shift draws a
    // lasso or moves the selected object. With the mode on, a plain drag does what Shift did
    // there, and Shift pans without trying the object.
    const bool shift = ShiftKeyDown();
    const bool mode = g_outputDragMode != 0;
    const bool f = mode ? shift : !shift;
    // Nothing under the pointer is never "the selected object".
    if (!f && (g_currentObject < 0 || g_currentObject != g_selectedObject) && EditablePage()) {
        StartLasso(x, negatedY);
        g_placementArmed = 0;
        return;
    }
    if (!mode || !f) {
        // When f is false the drag ends here even if no object drag could start, so such a drag
        // never turns into a pan.
        if (StartObjectDrag(x, negatedY) || !f) return;
    }
    StartPan();
    g_placementArmed = 0;
}

// ---- Copy press and placing click ----------------------------------------------

// Keeps only the selected heads of the insert chord.
void KeepSelectedHeads() {
    // Compacts in place, which works because a kept head is never written behind the one being
    // read. With three heads and flags 0, 1, 1, bytes 6 and 7 move to 5 and 6 and the count
    // becomes 2. With no flag set the chord is left whole, as a chord without heads would be
    // useless to the callers.
    uint8_t* note = g_insertObject;
    const int32_t count = ChordHeadCount(note);
    int32_t kept = 0;
    for (int32_t h = 0; h < count; ++h)
        if (g_headSelection[h]) note[5 + kept++] = note[5 + h];
    if (kept == 0) return;
    note[0] = static_cast<uint8_t>((note[0] & 7) | kept << 3);
}

// Copies the single selected element to the pointer: as a new element on empty space, through the
// clipboard for symbols and items, or over an element it can replace. A multi-selection is refused
// with a message, and a press beside the row only beeps.
void CopyPress(int32_t x, int32_t negatedY, bool outside) {
    if (g_selectionCount > 0) {
        ShowMessageId(10002);
        return;
    }
    if (g_selectedObject < 0) return;
    if (g_currentRow < 0 || outside) {
        MessageBeep(0);
        return;
    }
    RepaintInsertBox();
    const int32_t selected = g_selectedObject;
    if (!LoadObject(selected)) return;
    const bool note = InsertIsChord();
    // Trims only the loaded copy; the chord in the score keeps all its heads.
    if (note) KeepSelectedHeads();
    const uint8_t* pointed = g_currentObject >= 0 ? ViewObjectElement(g_currentObject) : nullptr;
    const int32_t slot = g_objectTable[selected].slot;

    if (!pointed) {
        // The chord is shifted so that its first head lands under the pointer and the intervals
        // stay. Heads at 10 and 14 with the pointer at 12 become 12 and 16; a head that would pass
        // 1 or 31 stops there. Ctrl skips this and keeps the original heights.
        if (note && !ControlKeyHeld()) {
            const int32_t step = StepUnderPointer(negatedY, selected, g_insertObject);
            const int32_t first = g_insertObject[5] & 31;
            const int32_t count = ChordHeadCount(g_insertObject);
            for (int32_t h = 0; h < count; ++h) {
                const int32_t moved =
                    std::clamp((g_insertObject[5 + h] & 31) + step - first, 1, 31);
                g_insertObject[5 + h] =
                    static_cast<uint8_t>((g_insertObject[5 + h] & 0xE0) | moved);
            }
            std::fill(g_headSelection, g_headSelection + kChordHeads, 1);
            SetStem(g_insertObject, slot);
        }
        const int32_t length = ScoreElementLength(g_insertObject);
        // The copy is put aside because finding the insertion point below goes through the same
        // insert buffers.
        std::memcpy(g_savedInsertObject, g_insertObject, static_cast<size_t>(length));
        g_currentObject = -1;
        g_pointerX = x;
        g_pointerY = -negatedY;
        if (!SelectObjectNearCursor(false)) return;
        std::memcpy(InsertBufferForKind(g_savedInsertObject[0]), g_savedInsertObject,
                    static_cast<size_t>(length));
        g_insertObject = InsertBufferForKind(g_savedInsertObject[0]);
        // Zero means nothing is overwritten: the copy goes in between the existing elements.
        g_replaceLength = 0;
        if (PlaceInsertObject(false, false, true, true, false) && note) MergeEqualNotesIntoChord();
        return;
    }
    const ScoreElementKind kind = ElementKind(g_insertObject[0]);
    if (kind == kElementSymbol || kind == kElementItem) {
        if (!CopyToScoreClipboard()) return;
        // The pointed element must be selected and loaded before the paste, as it is what the
        // symbol or item is pasted onto.
        g_selectedObject = g_currentObject;
        if (LoadObject(g_currentObject)) PasteScoreClipboard();
        return;
    }
    // A chord pressed onto another chord does not replace it: the head at the pointer is selected,
    // or a single new head is added there.
    if (note && ElementIsNote(pointed) && g_currentObject != selected) {
        g_selectedObject = g_currentObject;
        if (!LoadObject(g_currentObject)) return;
        const int32_t step = StepUnderPointer(negatedY, g_currentObject, pointed);
        const int32_t pointedSlot = g_objectTable[g_currentObject].slot;
        const int32_t head =
            HeadAtStep(negatedY, pointedSlot, CrossStaffOffset(pointed, pointedSlot), pointed);
        if (head >= 0) {
            std::fill(g_headSelection, g_headSelection + kChordHeads, 0);
            g_headSelection[head] = 1;
            g_selectedStep = step;
        } else {
            AddHead(step, pointedSlot);
        }
        return;
    }
    if (CanReplaceElement(g_insertObject, pointed)) {
        const int32_t length = ScoreElementLength(g_insertObject);
        std::memcpy(g_savedInsertObject, g_insertObject, static_cast<size_t>(length));
        g_selectedObject = g_currentObject;
        if (!LoadObject(g_currentObject)) return;
        // Read after LoadObject has loaded the target and kept across the buffer swap, so the
        // write replaces exactly the target's bytes and not the length of the copy.
        const int32_t replaced = g_replaceLength;
        std::memcpy(InsertBufferForKind(g_savedInsertObject[0]), g_savedInsertObject,
                    static_cast<size_t>(length));
        g_insertObject = InsertBufferForKind(g_savedInsertObject[0]);
        g_replaceLength = replaced;
        PlaceInsertObject(true, false, true, true, false);
        return;
    }
    // Nothing fitted, so the selected object is loaded again; otherwise the insert buffer would
    // still hold the chord with its unselected heads removed.
    g_selectedObject = selected;
    LoadObject(selected);
}

void PlacingClick(int32_t x, int32_t negatedY) {
    if (g_keypadEntry || !g_insertObject) {
        // Keypad entry writes through the keypad's own value buttons.
        MessageBeep(0);
        return;
    }
    const bool first = true;
    const uint8_t* pointed = g_currentObject >= 0 ? ViewObjectElement(g_currentObject) : nullptr;
    const ScoreElementKind kind = ElementKind(g_insertObject[0]);
    const int32_t length = ScoreElementLength(g_insertObject);
    // Every branch that loads another object overwrites the armed element, so it is saved here and
    // brought back with restore() before it is placed.
    std::memcpy(g_savedInsertObject, g_insertObject, static_cast<size_t>(length));
    uint8_t* armed = g_insertObject;
    auto restore = [&] {
        std::memcpy(armed, g_savedInsertObject, static_cast<size_t>(length));
        g_insertObject = armed;
    };
    bool beep = false;
    if (kind == kElementItem) {
        const int32_t code = ElementItemCode(armed);
        // On empty space only these item codes can stand alone as page text; the others need a
        // chord or rest to attach to and beep.
        if (!pointed) {
            if ((code >= 5 && code <= 8) || code == 17 || code == 25)
                PlacePageTextAt(x, -negatedY);
            else
                beep = true;
        } else if (ElementKind(pointed[0]) == kElementChord ||
                   ElementKind(pointed[0]) == kElementRest) {
            const int32_t target = g_currentObject;
            const bool attachable = code == 0 || code == 1 || code == 4 || code == 12 ||
                                    code == 14 || code == 15 || code == 18 || code == 19 ||
                                    code == 9 || code == 10 || (code >= 21 && code <= 23);
            if (attachable) {
                g_selectedObject = target;
                beep = !AttachInsertObject(target);
            } else if (CanReplaceElement(armed, pointed)) {
                g_selectedObject = target;
                LoadObject(target);
                const int32_t replaced = g_replaceLength;
                restore();
                g_replaceLength = replaced;
                PlaceInsertObject(true, false, first, true, false);
            } else {
                beep = true;
            }
        } else {
            beep = true;
        }
    } else if (kind == kElementSymbol) {
        // Symbols need a chord or rest. Code 0 builds a tuplet, codes 1, 10 and 12 are attached,
        // and other codes only select the element.
        const bool onNote = pointed && (ElementKind(pointed[0]) == kElementChord ||
                                        ElementKind(pointed[0]) == kElementRest);
        if (!onNote) {
            beep = true;
        } else {
            const int32_t code = SymbolCode(armed);
            g_selectedObject = g_currentObject;
            if (code == 0) {
                MakeTuplet(g_savedInsertObject);
            } else if (code == 1 || code == 10 || code == 12) {
                AttachInsertObject(g_currentObject);
            }
        }
    } else if (!pointed) {
        // A single head takes the height of the pointer; a chord with more heads is placed at the
        // heights it already has.
        if (kind == kElementChord && ChordHeadCount(armed) == 1) {
            const int32_t row = g_currentRow;
            // Without a valid row the staff of slot 1 decides between tablature and ordinary
            // steps.
            const int32_t slot = row >= 0 && row < g_viewRowCount ? g_staffRows[row].slot : 1;
            int32_t step = StaffStepAtY(negatedY, slot, 0);
            step = IsTablatureSlot(slot) ? std::clamp(step, 0, StringCount(slot) - 1)
                                         : std::clamp(step, 1, 31);
            // Only the position bits change. On tablature with low bits 3 and step 2 the byte
            // becomes 3 + 64 = 67; elsewhere the top three bits are kept and the low five take the
            // step.
            armed[5] = static_cast<uint8_t>(IsTablatureSlot(slot) ? (armed[5] & 31) | step << 5
                                                                  : (armed[5] & 0xE0) | step);
            const int32_t voice = g_currentVoice;
            armed[4] = static_cast<uint8_t>((voice == 1 || voice == 3) ? armed[4] | 0x20
                                                                       : armed[4] & ~0x20);
            // Saved again, or restore() below would bring back the old step and stem.
            std::memcpy(g_savedInsertObject, armed, static_cast<size_t>(length));
        }
        g_pointerX = x;
        g_pointerY = -negatedY;
        g_currentObject = -1;
        if (SelectObjectNearCursor(false)) {
            restore();
            g_replaceLength = 0;
            if (PlaceInsertObject(false, true, first, true, false) && kind == kElementChord)
                MergeEqualNotesIntoChord();
        } else {
            beep = true;
        }
    } else if (kind == kElementChord && ElementIsNote(pointed)) {
        // Clicking a chord with an armed chord places nothing: the chord is selected, and if the
        // pointer is on one of its heads, that head alone.
        const int32_t slot = g_objectTable[g_currentObject].slot;
        const int32_t head = HeadAtStep(negatedY, slot, CrossStaffOffset(pointed, slot), pointed);
        g_selectedObject = g_currentObject;
        LoadObject(g_currentObject);
        if (head >= 0) {
            std::fill(g_headSelection, g_headSelection + kChordHeads, 0);
            g_headSelection[head] = 1;
        }
    } else if (CanReplaceElement(armed, pointed)) {
        g_selectedObject = g_currentObject;
        LoadObject(g_currentObject);
        const int32_t replaced = g_replaceLength;
        restore();
        g_replaceLength = replaced;
        PlaceInsertObject(true, false, first, true, false);
    } else {
        beep = true;
    }
    if (beep) MessageBeep(0);
    // One click uses up the armed element, even when it ended in a beep; only the early exit for
    // keypad entry leaves it armed.
    g_placementArmed = 0;
    g_pastePlacement = 0;
    UpdateScoreCursor();
    SyncKeypadToSelection();
}

// Kind-7 items and marks that move sideways or up and down in a drag.
bool MovesSideways(const uint8_t* e) {
    // Items 11, 16 and those from 26 on stay put, and so do symbols outside the four listed codes.
    // Everything that is neither symbol nor item may move sideways.
    const ScoreElementKind kind = ElementKind(e[0]);
    if (kind == kElementSymbol) {
        const int32_t code = SymbolCode(e);
        return code == 1 || code == 2 || code == 10 || code == 12;
    }
    if (kind == kElementItem) {
        const int32_t code = ElementItemCode(e);
        return code != 11 && code != 16 && code < 26;
    }
    return true;
}
bool MovesUpAndDown(const uint8_t* e) {
    const ScoreElementKind kind = ElementKind(e[0]);
    if (kind == kElementSymbol) {
        const int32_t code = SymbolCode(e);
        return code <= 2 || code == 10 || code == 12;
    }
    if (kind == kElementItem) {
        const int32_t code = ElementItemCode(e);
        return code != 11 && code != 16 && code < 26;
    }
    // Chords end up here as well: their height changes through the steps of their heads, not
    // through the placement rectangle.
    return false;
}

void DrawBand(int32_t x, int32_t y) {
    // The dotted band is drawn and erased by XOR, so drawing it twice takes it off.
    if (!WindowExists(g_hwndScoreView)) return;
    HDC dc = GetDC(g_hwndScoreView);
    if (!dc) return;
    HPEN pen = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    const int previous = SetROP2(dc, R2_NOTXORPEN);
    // The corners are sorted because the pointer may be left of or above the anchor. Both are
    // score units; ScoreRect brings them to window pixels.
    const RECT band = ScoreRect(std::min(g_dragStartX, x), std::min(g_dragStartY, y),
                                std::max(g_dragStartX, x), std::max(g_dragStartY, y));
    Rectangle(dc, band.left, band.top, band.right, band.bottom);
    SetROP2(dc, previous);
    // The old pen and brush go back in before the pen is deleted, as GDI must not delete an object
    // still selected into a device context.
    SelectObject(dc, oldBrush);
    SelectObject(dc, old);
    DeleteObject(pen);
    ReleaseDC(g_hwndScoreView, dc);
}

// Keeps the pointer inside the client area; true when it was at an edge.
void ClampPointerToEdges(int32_t* dx, int32_t* dy) {
    *dx = *dy = 0;
    // The pointer is moved onto the edge as soon as it is within two pixels of it, and dx and dy
    // give the direction. In a client area 800 wide, x 1 becomes 0 with dx -1, x 799 becomes 800
    // with dx 1, and 798 is left alone with dx 0.
    if (!WindowExists(g_hwndScoreView)) return;
    RECT client{};
    GetClientRect(g_hwndScoreView, &client);
    if (g_pointerX < client.left + 2) g_pointerX = client.left, *dx = -1;
    if (g_pointerX > client.right - 2) g_pointerX = client.right, *dx = 1;
    if (g_pointerY < client.top + 2) g_pointerY = client.top, *dy = -1;
    if (g_pointerY > client.bottom - 2) g_pointerY = client.bottom, *dy = 1;
}

}  // namespace

// Expects y negated, and flips it wherever window pixels are needed. Returns 1 only in Performance
// Mode, where the event is otherwise ignored; every other path returns 0, handled or not. The
// order of the tests matters, since each earlier one keeps the event from the later ones.
uint8_t ScoreViewContextCommand(HWND window, int32_t x, int32_t y, int32_t buttons,
                                int32_t labelIndex) {
    if (g_performanceMode) return 1;
    if (g_scoreSelDragFlag) return 0;
    const bool right = (buttons & kRightBit) != 0;
    // The multi-selection survives a copy press, a right press, and Ctrl or Shift over an object;
    // any other event drops it here, even one that is then ignored further down.
    if (g_selectionCount > 0 && buttons != kCopyPress && !right &&
        ((!ControlKeyHeld() && !ShiftKeyDown()) || g_currentObject < 0)) {
        InvalidateSelectionArea();
        g_selectionCount = 0;
    }
    if (g_scoreDragFlag || g_pageCount < 1 || HoverViewIconButtons(nullptr, 0, x, -y)) return 0;
    // Must come before the first ScoreX or ScoreY, which depend on the view origin.
    RefreshViewOrigin();
    g_staffMenu = nullptr;

    const bool editable = EditablePage();
    // The right-button bit is masked off, so a double-click of either button counts.
    const bool doubleClick =
        (buttons & ~kRightBit) == kDoubleClick || (buttons & ~kRightBit) == kAltDoubleClick;
    // Label indices run four ahead of the row numbers, so row 0 answers to label 4. A plain press
    // on the label is not consumed and carries on below.
    if (labelIndex >= 0 && labelIndex == g_currentRow + 4 && editable && !g_placementArmed) {
        if (doubleClick) {
            ShowInstrumentsDialog(IsRealHandle(g_hwndScoreView) ? g_hwndScoreView : g_hwndFrame);
        } else if (right) {
            StaffLabelMenu(window, x, -y);
        }
        if (doubleClick || right) return 0;
    }
    if ((right || doubleClick) && labelIndex < 0 && editable) {
        if (ContextAction(window, x, y, buttons)) return 0;
    }
    if (GetFocus() != g_hwndScoreView) FocusScoreView();

    // A press during placement or a copy press looks at the element under
    // the pointer without losing the armed object.
    if (g_currentObject >= 0 && (g_placementArmed || buttons == kCopyPress) && g_insertObject &&
        (ElementKind(g_insertObject[0]) <= kElementRest || g_keypadEntry)) {
        // While placing, a symbol or item under the pointer is treated as empty space, so the
        // armed element goes in beside it. A copy press keeps the pointed element.
        const uint8_t* pointed = ViewObjectElement(g_currentObject);
        if (pointed &&
            (ElementKind(pointed[0]) == kElementSymbol ||
             ElementKind(pointed[0]) == kElementItem) &&
            g_placementArmed)
            g_currentObject = -1;
    }

    bool outside = false;
    if (g_currentRow >= 0 && g_currentRow < g_paintRowCount) {
        // Allows two score units left of the row and four right of it. Only CopyPress uses the
        // result.
        const double px = ScoreX(x);
        outside = px < g_rowLeft[g_currentRow] - 2 || px > g_rowRight[g_currentRow] + 4;
    }

    if (buttons == kLeftPress && g_placementArmed && editable) {
        PlacingClick(x, y);
        return 0;
    }
    switch (buttons) {
        case kDragStart:
        case kAltDragStart:
            DragStart(x, y);
            return 0;
        case kDoubleClick:
            // Applies to a single selected chord. A double-click at the step of one of its heads
            // selects the whole chord; at any other step it adds a head there.
            if (editable && g_selectedObject >= 0 && g_selectionCount == 0 &&
                LoadObject(g_selectedObject) && InsertIsChord()) {
                const int32_t slot = g_objectTable[g_selectedObject].slot;
                // Searching with the raw step keeps a point off the staff from matching a head on
                // the outermost position; the clamped step is used only for adding.
                const int32_t step = RawStepOnObjectRow(y, g_selectedObject, g_insertObject);
                int32_t head = -1;
                for (int32_t h = 0; h < ChordHeadCount(g_insertObject) && head < 0; ++h) {
                    const uint8_t at = g_insertObject[5 + h];
                    if ((IsTablatureSlot(slot) ? at >> 5 : at & 31) == step) head = h;
                }
                if (head >= 0) {
                    std::fill(g_headSelection, g_headSelection + kChordHeads, 1);
                    std::memcpy(g_insertBox, g_hoverBox, sizeof g_insertBox);
                } else {
                    AddHead(StepUnderPointer(y, g_selectedObject, g_insertObject), slot);
                    InvalidateStaffRow(g_currentRow);
                }
            }
            return 0;
        case kLeftPress:
            if (!editable || g_currentObject < 0) return 0;
            // This test comes before the Ctrl and Shift one, so Ctrl on the object already
            // selected reaches SelectPressed and toggles a head instead of opening a
            // multi-selection.
            if ((g_currentObject == g_selectedObject && g_selectionCount == 0) ||
                (g_selectedObject < 0 && g_selectionCount == 0)) {
                if (g_selectedObject >= 0 && !ControlKeyHeld()) RepaintInsertBox();
                SelectPressed(g_currentObject, y);
            } else if ((ControlKeyHeld() || ShiftKeyDown()) && g_currentRow >= 0) {
                MultiSelectPress(g_currentObject, y);
            } else {
                RepaintInsertBox();
                g_selectionCount = 0;
                SelectPressed(g_currentObject, y);
            }
            return 0;
        case kCopyPress:
            if (editable) CopyPress(x, y, outside);
            return 0;
        default:
            return 0;
    }
}

void TrackLassoDrag() {
    int32_t dx, dy;
    ClampPointerToEdges(&dx, &dy);
    // At an edge the view scrolls by 32 on each call, held between 0 and the maximum, so the lasso
    // can reach music beyond the window.
    if ((dx || dy) && WindowExists(g_hwndScoreView)) {
        if (dx) {
            g_scoreScrollX =
                std::clamp(g_scoreScrollX + 32 * dx, 0, std::max(0, g_scoreMaxScrollX));
            SendMessageW(g_hwndScoreView, WM_HSCROLL, 0x8000, 0);
        }
        if (dy) {
            g_scoreScrollY =
                std::clamp(g_scoreScrollY + 32 * dy, 0, std::max(0, g_scoreMaxScrollY));
            SendMessageW(g_hwndScoreView, WM_VSCROLL, 0x8000, 0);
        }
    }
    // Converted after the scroll, so the corner fits the view as it now stands.
    const int32_t x = static_cast<int32_t>(ScoreX(g_pointerX));
    const int32_t y = static_cast<int32_t>(ScoreY(g_pointerY));
    if (x == g_lassoX && y == g_lassoY && g_lassoDrawn) return;
    // The old band has to be toggled off at its old corner before g_lassoX and g_lassoY change, or
    // it would stay on the screen.
    if (g_lassoDrawn) DrawBand(g_lassoX, g_lassoY);
    g_lassoX = x;
    g_lassoY = y;
    DrawBand(x, y);
    g_lassoDrawn = true;
}

void EndLassoDrag() {
    if (g_lassoDrawn) DrawBand(g_lassoX, g_lassoY);
    g_lassoDrawn = false;
    const int32_t left = std::min(g_dragStartX, g_lassoX), right = std::max(g_dragStartX, g_lassoX);
    const int32_t top = std::min(g_dragStartY, g_lassoY), bottom = std::max(g_dragStartY, g_lassoY);
    g_selectionCount = 0;
    g_selectedObject = -1;
    for (int32_t i = 0; i < g_objectCount && g_selectionCount < kMaxSelection; ++i) {
        const ScoreObjectRef& box = g_objectTable[i];
        // Only objects lying wholly inside the lasso are taken; one that merely crosses its edge
        // is left out, as is any with a negative x1.
        if (box.x1 < 0 || box.x1 < left || box.x2 > right || box.y1 < top || box.y2 > bottom)
            continue;
        const int32_t slot = box.slot;
        if (slot > 0 && slot < kStreamSlots && g_staffNotSelectable[slot]) continue;
        AddToSelectionList(i);
    }
    // g_selectedObject was cleared above, so a value found afterwards means that the list was
    // settled into a single selection, which is then loaded like one.
    SettleSelectionList();
    if (g_selectedObject >= 0) {
        LoadObject(g_selectedObject);
        std::fill(g_headSelection, g_headSelection + kChordHeads, 1);
        InsertBoxFromObject(g_selectedObject);
    } else {
        std::fill(g_headSelection, g_headSelection + kChordHeads, 1);
        InvalidateSelectionArea();
    }
    g_scoreSelDragFlag = 0;
    // The caller must hold g_paintMutex. It is released while the keypad is updated, so that
    // painting is not blocked meanwhile, and taken again because the caller expects to hold it
    // still.
    ReleaseMutex(g_paintMutex);
    SyncKeypadToSelection();
    WaitForSingleObject(g_paintMutex, INFINITE);
    if (WindowExists(g_hwndScoreView)) InvalidateRect(g_hwndScoreView, nullptr, FALSE);
    if (WindowExists(g_hwndOutImage)) InvalidateRect(g_hwndOutImage, nullptr, FALSE);
}

void TrackPanDrag() {
    int32_t dx, dy;
    ClampPointerToEdges(&dx, &dy);
    // Scroll positions never go below 0, however far the pointer is pulled.
    const int32_t x = std::max(0, g_dragStartX - g_pointerX);
    const int32_t y = std::max(0, g_dragStartY - g_pointerY);
    if (x != g_scoreScrollX) {
        g_scoreScrollX = x;
        if (WindowExists(g_hwndScoreView)) SendMessageW(g_hwndScoreView, WM_HSCROLL, 0x8000, 0);
    }
    if (y != g_scoreScrollY) {
        g_scoreScrollY = y;
        if (WindowExists(g_hwndScoreView)) SendMessageW(g_hwndScoreView, WM_VSCROLL, 0x8000, 0);
    }
    // Anchored anew so that pulling past the start leaves no dead travel. With anchor 400 and
    // pointer 450 the scroll stops at 0 and the anchor becomes 450; moving back to 440 scrolls to
    // 10 at once.
    g_dragStartX = g_pointerX + g_scoreScrollX;
    g_dragStartY = g_pointerY + g_scoreScrollY;
}

void EndPanDrag() {
    UpdateScoreCursor();
    g_scorePanActive = 0;
    if (WindowExists(g_hwndOutImage)) InvalidateRect(g_hwndOutImage, nullptr, FALSE);
}

void TrackObjectDrag(int32_t*, UINT) {
    // The timer may call this at any moment, so it checks that a drag is on and that an object is
    // selected and loaded.
    if (!g_scoreDragFlag || g_selectedObject < 0 || !g_insertObject) return;
    const int32_t px = g_pointerX, py = g_pointerY;
    uint8_t* e = g_insertObject;
    bool changed = false;
    const int32_t slot = g_objectTable[g_selectedObject].slot;
    if (ElementIsNote(e)) {
        const bool tab = IsTablatureSlot(slot);
        const int32_t low = tab ? 0 : 1, high = tab ? StringCount(slot) - 1 : 31;
        const int32_t step = std::clamp(RawStepOnObjectRow(-py, g_selectedObject, e), low, high);
        // The wanted movement is measured from g_selectedStep, the step gripped at the press or
        // reached by the last call.
        int32_t by = step - g_selectedStep;
        const int32_t count = ChordHeadCount(e);
        // Limits the movement for all selected heads together, so their intervals stay. With heads
        // at 28 and 30 and a pull of 5 upwards, the first allows 3 and the second 1, so they end
        // at 29 and 31.
        for (int32_t h = 0; h < count; ++h) {
            if (!g_headSelection[h]) continue;
            const int32_t at = tab ? e[5 + h] >> 5 : e[5 + h] & 31;
            by = std::clamp(by, low - at, high - at);
        }
        if (by != 0) {
            for (int32_t h = 0; h < count; ++h) {
                if (!g_headSelection[h]) continue;
                const int32_t at = (tab ? e[5 + h] >> 5 : e[5 + h] & 31) + by;
                e[5 + h] =
                    static_cast<uint8_t>(tab ? (e[5 + h] & 31) | at << 5 : (e[5 + h] & 0xE0) | at);
            }
            // A moved head may have passed one that was not selected, so the order is restored.
            SortInsertChordHeads(slot);
            // Advances by the movement actually made, not the one asked for, so the next call
            // neither repeats it nor loses the part that was cut off.
            g_selectedStep += by;
            changed = true;
        }
    }
    if (!g_objectDrag.horizontal && MovesSideways(e) && std::abs(px - g_objectDrag.pressX) > 16)
        g_objectDrag.horizontal = true;
    if (!g_objectDrag.vertical && MovesUpAndDown(e) && std::abs(py - g_objectDrag.pressY) > 16)
        g_objectDrag.vertical = true;
    if (g_objectDrag.horizontal) {
        const int32_t pageX = static_cast<int32_t>(ScoreX(px) / PageScale()) - g_objectDrag.grabX;
        // The upper limit is raised to the lower one if it falls short of it, because std::clamp
        // requires an ordered range.
        const int32_t x1 =
            std::clamp(pageX, g_dragLimits.xLow, std::max(g_dragLimits.xLow, g_dragLimits.xHigh));
        // Each end moves only if its flag is set, so a line can be stretched at one end while the
        // other stays.
        if (g_dragMovesStart && x1 != g_insertPlace.x1) {
            g_insertPlace.x1 = x1;
            changed = true;
        }
        if (g_dragMovesEnd && x1 + g_objectDrag.width != g_insertPlace.x2) {
            g_insertPlace.x2 = x1 + g_objectDrag.width;
            changed = true;
        }
        // An end pulled past the other would leave x1 behind x2, so they are exchanged.
        if (g_insertPlace.x2 < g_insertPlace.x1) std::swap(g_insertPlace.x1, g_insertPlace.x2);
    }
    // MovesUpAndDown accepts symbol codes 1 and 2, but their rectangle is not moved vertically
    // here.
    if (g_objectDrag.vertical &&
        !(ElementKind(e[0]) == kElementSymbol && (SymbolCode(e) == 1 || SymbolCode(e) == 2))) {
        const int32_t pageY = static_cast<int32_t>(ScoreY(py) / PageScale()) - g_objectDrag.grabY;
        const int32_t y1 =
            std::clamp(pageY, g_dragLimits.yLow, std::max(g_dragLimits.yLow, g_dragLimits.yHigh));
        if (y1 != g_insertPlace.y1) {
            g_insertPlace.y1 = y1;
            g_insertPlace.y2 = y1 + g_objectDrag.height;
            changed = true;
        }
    }
    g_dragStartX = px;
    g_dragStartY = -py;
    // Without a change the score is left alone, which spares a rewrite on every timer call while
    // the pointer rests.
    if (!changed) return;
    // Taken from the element as it stands in the stream, since that is what the write replaces,
    // whatever length the insert copy has.
    g_replaceLength =
        ScoreElementLength(g_staffStreams[slot] + g_objectTable[g_selectedObject].offset);
    PlaceInsertObject(true, false, false, true, false);
    std::memcpy(g_insertBox, g_hoverBox, sizeof g_insertBox);
}

void EndScoreDrag() {
    // Also called when no drag ran (a release without a drag, the end of a
    // "Replace all"): only a drag that ran changed the state on show.
    const bool ran =
        Timer_Release(g_hwndScoreView, g_eventKey, TrackObjectDrag) != 0 || g_scoreDragFlag != 0;
    g_scoreDragFlag = 0;
    if (ran) g_scoreUndoSaved = 0;
    if (WindowExists(g_hwndScoreView)) InvalidateRect(g_hwndScoreView, nullptr, FALSE);
}

void CancelObjectDrag() {
    // The timer stops first, so no further call of TrackObjectDrag can write into the score being
    // restored.
    Timer_Release(g_hwndScoreView, g_eventKey, TrackObjectDrag);
    g_scoreUndoSaved = 1;
    // StartObjectDrag pushed the state before the drag, so one undo takes back everything the drag
    // changed.
    if (g_scoreUndoCount > 0) UndoScore();
    g_scoreDragFlag = 0;
    g_scoreSelDragFlag = 0;
    g_dragActive = 0;
    g_dragPending = 0;
    // The callbacks are cleared before ReleaseCapture, which sends WM_CAPTURECHANGED to the window
    // at once; by then there is no drag left to finish.
    g_drag.move = nullptr;
    g_drag.end = nullptr;
    ReleaseCapture();
}
