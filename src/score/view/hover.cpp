// Tracking the object and staff row under the pointer in the score view, the
// focus and the cursor.
#include <cstdlib>
#include <cstring>

#include "app/globals.h"
#include "app/shell_settings.h"
#include "app/view_buttons.h"
#include "platform/win32.h"
#include "render/painters/staff_names.h"
#include "render/render.h"
#include "render/view/object_table.h"
#include "render/view/page_painter.h"
#include "render/view/transform.h"
#include "score/edit/editing.h"
#include "score/edit/insert_state.h"
#include "score/edit/score_clipboard.h"
#include "score/elements.h"
#include "score/internal/view_rules.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/render_services.h"
#include "score/score_view.h"
#include "score/view/score_mouse.h"
#include "score/view/score_view_state.h"
#include "score/view/selection.h"
#include "unicode/utils/drag.h"
#include "unicode/utils/winstate.h"

// Turns the pointer position into a current object or staff row, picks the cursor for it and
// repaints the band around it. An unforced PaintScoreView is the tracking pass: it scales the
// pointer to score units, tests the object table and then the rows, fills the hover boxes and
// invalidates the old and new areas. A forced one reloads and lays out the page instead.
// FocusScoreView marks the view as entered and runs a tracking pass, and ClearScoreHover takes the
// mark and the band away. The hover boxes, g_currentObject and g_currentRow carry the result from
// one pass to the next.
int32_t g_hoverPlaceBox[4];
HCURSOR g_hoverCursor;
uint8_t g_overStaffLabel;
uint8_t g_scoreHoverEntered;
int32_t g_lastViewLeft, g_lastViewTop;

namespace {

bool DragRuns() {
    return g_scoreDragFlag != 0 || g_scoreSelDragFlag != 0;
}

bool PageChangePending() {
    return std::strncmp(g_pageImageName, "waitimage!", 10) == 0;
}

// An object table entry can be stale, so the slot, the stream and the element length at the offset
// are checked before a pointer is formed. Callers must expect null.
const uint8_t* ElementOf(int32_t object) {
    const ScoreObjectRef& ref = g_objectTable[object];
    if (ref.slot < 0 || ref.slot >= kStreamSlots || !g_staffStreams[ref.slot]) return nullptr;
    if (ScoreElementLengthIn(g_staffStreams[ref.slot], g_staffStreamLengths[ref.slot], ref.offset,
                             g_scoreFormatVersion) == 0)
        return nullptr;
    return g_staffStreams[ref.slot] + ref.offset;
}

bool Contains(const ScoreObjectRef& box, double x, double y) {
    return x >= box.x1 && x <= box.x2 && y >= box.y1 && y <= box.y2;
}

double CityBlock(const ScoreObjectRef& box, double x, double y) {
    return std::abs(x - (box.x1 + box.x2) / 2.0) + std::abs(y - (box.y1 + box.y2) / 2.0);
}

// The detail, rhythm-error and keypad windows follow the page on show.
void UpdateToolWindows() {
    if (WindowExists(g_hwndDetail)) ShowWindow(g_hwndDetail, SW_HIDE);
    const bool score = g_elementPlaceCount > 0 && !g_pageHasNoScore;
    const struct {
        HWND window;
        bool wanted;
    } panes[] = {{g_hwndNavigator, g_viewRhythmErrors != 0},
                 {g_hwndKeypad, g_viewPalette != 0}};
    for (const auto& pane : panes) {
        if (!WindowExists(pane.window)) continue;
        ShowWindow(pane.window, score && pane.wanted ? SW_SHOWNOACTIVATE : SW_HIDE);
    }
}

HCURSOR Cursor(LPCWSTR id) {
    return LoadCursorW(nullptr, id);
}

// The cursor zones of line objects (PickLineEnd*) on the hover box.
HCURSOR HoverCursorFor(const uint8_t* e) {
    // Width and x are both in score units, with x counted from the box's left edge. For the symbol
    // with code 1 and a width of 40, x below 10 or above 30 gives the four-way cursor and the
    // middle gives the up-down one.
    const int32_t width = g_hoverBox[1] - g_hoverBox[0];
    const double x = g_pointerX / g_scoreZoom - g_viewOriginX - g_hoverBox[0];
    const int32_t code = e[0] >> 3;
    if (ElementKind(e[0]) == kElementSymbol) {
        if ((code & 15) == 1)
            return Cursor(x < width / 4.0 || x > 3 * width / 4.0 ? IDC_SIZEALL : IDC_SIZENS);
        if ((code & 15) == 2) return Cursor(IDC_SIZENS);
    }
    if (ElementKind(e[0]) == kElementItem) {
        if (code == 12) return Cursor(x >= width / 2.0 ? IDC_SIZEWE : IDC_ARROW);
        if (code == 18 || code == 19) {
            if (x < width / 4.0) return Cursor(IDC_SIZEALL);
            if (x > 3 * width / 4.0) return Cursor(IDC_SIZEWE);
        }
    }
    return Cursor(IDC_ARROW);
}

// A note's place box gains its head height: around it without a stem, else
// twice on the stem's side.
void WidenForNote(const uint8_t* e, int32_t row) {
    // Changes g_hoverPlaceBox in place, so it must run once, after the box has been filled. The
    // box height serves as head height when the row has no staff record with at least two lines.
    double head = g_hoverPlaceBox[3] - g_hoverPlaceBox[2];
    if (row >= 0 && row < g_staffRecordCount && g_pageStaffRecords[row].lineCount >= 2) {
        const PageStaffRecord& r = g_pageStaffRecords[row];
        head = static_cast<double>(r.bottom - r.top) / (r.lineCount - 1);
    }
    // Five lines spanning 80 give a head of 20, which is 10 at 50 percent. A stemless note then
    // grows by 5 above and below, another one by 20 on one side.
    const int32_t h = static_cast<int32_t>(head * g_pageScaleBase / 100);
    if (ChordDurationCode(e) > 6) {
        g_hoverPlaceBox[2] -= h / 2;
        g_hoverPlaceBox[3] += h / 2;
    } else if (e[4] & 0x20) {
        g_hoverPlaceBox[3] += 2 * h;
    } else {
        g_hoverPlaceBox[2] -= 2 * h;
    }
}

// The band is widened by a unit and a pixel; an object of the fixed staves
// (row -2) takes 20 units around it.
void RedrawHoverBox(const int32_t box[4], int32_t row) {
    const int32_t margin = row == -2 ? 20 : 2;
    InvalidateScoreRect(box[0] - margin, box[2] - margin, box[1] + margin, box[3] + margin);
}

}  // namespace

void PaintScoreView(bool force) {
    // Unforced passes are dropped during drags, panning and Performance Mode, so the hover state
    // stays frozen there. A forced pass goes through regardless.
    if (!force && (DragRuns() || g_scorePanActive || g_dragPending || g_performanceMode)) return;
    g_pageHasNoScore = g_pageCount < 1 || g_elementPlaceCount == 0;
    if (WindowExists(g_hwndScoreView)) {
        WindowStateBlock state{};
        Window_GetState(g_hwndScoreView, &state);
        if (state.scrollX != g_lastViewLeft || state.scrollY != g_lastViewTop) {
            if (WindowExists(g_hwndDetail)) InvalidateRect(g_hwndDetail, nullptr, FALSE);
            g_lastViewLeft = state.scrollX;
            g_lastViewTop = state.scrollY;
        }
    }
    // The old box, row and object are kept before anything is overwritten; the end of the pass
    // compares against them and repaints the old area from them.
    int32_t previousBox[4];
    std::memcpy(previousBox, g_hoverBox, sizeof previousBox);
    const int32_t previousRow = g_currentRow;
    const int32_t previousObject = g_currentObject;
    // Cleared this early, so each early return below leaves no object current.
    g_currentObject = -1;

    if (force) {
        // The forced path ends without a hit test. Until the next tracking pass finds one, no
        // object is current.
        LoadPageData();
        g_scoreViewDepth = -1;
        RelayoutScore();
        SavePageData(false);
        UpdateScoreViewLayout(true, false);
        if (g_elementPlaceCount == 0) UpdateToolWindows();
        if (WindowExists(g_hwndOutImage)) InvalidateRect(g_hwndOutImage, nullptr, FALSE);
        return;
    }
    if (g_pageViewWidth == 0 || g_pageViewHeight == 0) return;
    if (g_elementPlaceCount == 0) return UpdateToolWindows();

    // This can run a complete nested tracking pass before the present one goes on.
    if (!g_scoreHoverEntered && g_pointerWindow == g_hwndScoreView) FocusScoreView();

    // Pointer 300 at zoom 2 is 150 units; with both origins at 50, x becomes 100 and y becomes
    // 200, since the vertical origin is added.
    const double x = g_pointerX / g_scoreZoom - g_viewOriginX;
    const double y = g_pointerY / g_scoreZoom + g_viewOriginY;  // y down
    g_overStaffLabel = 0;
    // The label test uses the row found by the previous pass, because the new row is not known
    // yet.
    const int32_t labelRow = g_currentRow;
    if (labelRow >= 0 && labelRow < g_viewRowCount && labelRow < kViewRows) {
        // The labels are kept in view pixels of the page.
        const RECT& label = g_staffLabelRects[labelRow];
        const double zoom = g_scoreZoom;
        g_overStaffLabel = x >= label.left / zoom && x < label.right / zoom &&
                           y >= label.top / zoom && y < label.bottom / zoom;
    }

    int32_t fixedHit = -1, hit = -1;
    double nearest = 0;
    bool headHit = false;
    const int32_t count = g_objectCount < kObjectTableEntries ? g_objectCount : kObjectTableEntries;
    // Objects of staves that cannot be selected are looked up separately. The first one under the
    // pointer is remembered, but it counts only when the second loop and the selected chord give
    // no hit.
    for (int32_t i = 0; i < count && fixedHit < 0; ++i) {
        const ScoreObjectRef& ref = g_objectTable[i];
        if (ref.slot > 0 && ref.slot < kStreamSlots && g_staffNotSelectable[ref.slot] &&
            Contains(ref, x, y))
            fixedHit = i;
    }
    // Boxes may overlap. A chord whose head lies under the pointer wins at once and ends the
    // search; otherwise the box with the nearest middle wins, and on a tie the earlier object
    // stays.
    for (int32_t i = 0; i < count && !headHit; ++i) {
        const ScoreObjectRef& ref = g_objectTable[i];
        if (ref.slot <= 0 || ref.slot >= kStreamSlots || g_staffNotSelectable[ref.slot] ||
            !Contains(ref, x, y))
            continue;
        const uint8_t* e = ElementOf(i);
        if (!e) continue;
        if (ElementKind(e[0]) == kElementChord) {
            // g_currentRow stands at the object's own row during the head test. It must be put
            // back, since the row search further down falls back on its old value.
            const int32_t saved = g_currentRow;
            g_currentRow = ref.row;
            const int32_t head =
                HeadUnderPointer(-g_pointerY, ref.slot, CrossStaffOffset(e, ref.slot), e);
            g_currentRow = saved;
            if (head >= 0) {
                hit = i;
                headHit = true;
                break;
            }
        }
        const double distance = CityBlock(ref, x, y);
        if (hit < 0 || distance < nearest) {
            hit = i;
            nearest = distance;
        }
    }
    // With nothing hit, the selected chord stays current while the pointer is within its left and
    // right edges, at whatever height, as long as the last row is the insert row. This lets the
    // pointer move above or below the note without losing it.
    if (hit < 0 && g_selectedObject >= 0 && g_selectedObject < count && g_insertObject &&
        ElementKind(g_insertObject[0]) == kElementChord && g_insertRow == g_currentRow) {
        const ScoreObjectRef& selected = g_objectTable[g_selectedObject];
        if (x >= selected.x1 && x <= selected.x2) hit = g_selectedObject;
    }

    int32_t row = g_currentRow;
    if (hit >= 0) {
        g_currentObject = hit;
        row = g_objectTable[hit].row;
    } else if (fixedHit >= 0 && fixedHit < g_elementPlaceCount && !PageChangePending()) {
        g_currentObject = fixedHit;
        row = -2;
    } else {
        int32_t best = -1;
        double bestDistance = 0;
        // The nearest row middle within 12 units wins. With middles at 100 and 130, y 110 takes
        // the first row, while y 115 is 15 from both and takes neither. The previous row then
        // stays if y is still between its top and bottom, so the row does not flicker in the gap;
        // failing that it becomes -1.
        for (int32_t r = 0; r < g_viewRowCount && r < kPaintRows; ++r) {
            const double distance = std::abs(y - g_rowMiddle[r]);
            if (distance <= 12 && (best < 0 || distance < bestDistance)) {
                best = r;
                bestDistance = distance;
            }
        }
        if (best >= 0) {
            row = best;
        } else if (!(row >= 0 && row < g_viewRowCount && y >= g_rowTop[row] &&
                     y <= g_rowBottom[row])) {
            row = -1;
        }
    }

    // Null makes UpdateScoreCursor fall back to the arrow when no element is found.
    g_hoverCursor = nullptr;
    if (g_currentObject >= 0) {
        const ScoreObjectRef& ref = g_objectTable[g_currentObject];
        g_hoverBox[0] = ref.x1;
        g_hoverBox[1] = ref.x2;
        g_hoverBox[2] = ref.y1;
        g_hoverBox[3] = ref.y2;
        // The insertion box follows the selected object, whose box may have moved since the last
        // layout.
        if (g_currentObject == g_selectedObject)
            std::memcpy(g_insertBox, g_hoverBox, sizeof g_insertBox);
        if (g_currentObject < g_elementPlaceCount) {
            const ElementPlace& p = g_elementPlaces[g_currentObject];
            // Two window pixels expressed in score units, so the margin looks the same at each
            // zoom: 1 unit at zoom 2, 4 units at zoom 0.5.
            const double margin = 2 / g_scoreZoom;
            g_hoverPlaceBox[0] = static_cast<int32_t>(
                static_cast<int32_t>(p.x1 * g_pageScalePercent / 100) - margin);
            g_hoverPlaceBox[1] = static_cast<int32_t>(
                static_cast<int32_t>(p.x2 * g_pageScalePercent / 100) + margin);
            g_hoverPlaceBox[2] =
                static_cast<int32_t>(static_cast<int32_t>(p.y1 * g_pageScaleBase / 100) - margin);
            g_hoverPlaceBox[3] =
                static_cast<int32_t>(static_cast<int32_t>(p.y2 * g_pageScaleBase / 100) + margin);
        }
        if (const uint8_t* e = ElementOf(g_currentObject)) {
            g_hoverCursor = HoverCursorFor(e);
            if (ElementKind(e[0]) == kElementChord) WidenForNote(e, ref.row);
        }
    } else if (row >= 0 && row < g_viewRowCount) {
        g_hoverBox[0] = g_rowLeft[row];
        g_hoverBox[1] = g_rowRight[row];
        g_hoverBox[2] = g_rowTop[row];
        g_hoverBox[3] = g_rowBottom[row];
    }
    UpdateToolWindows();

    const bool changed =
        std::memcmp(previousBox, g_hoverBox, sizeof previousBox) != 0 || row != previousRow;
    if (changed && g_hoverBox[0] * g_scoreZoom < g_pageViewWidth) {
        // The invalidations are made while holding the paint mutex, and there must be no way out
        // of this block before it is released.
        WaitForSingleObject(g_paintMutex, INFINITE);
        if (row != previousRow) {
            InvalidateStaffRow(previousRow);
            InvalidateStaffRow(row);
        }
        // The view's paint draws the band: the old box is repainted without
        // it, the new one with it.
        if (previousObject >= 0) RedrawHoverBox(previousBox, previousRow);
        if (g_currentObject >= 0) RedrawHoverBox(g_hoverBox, row);
        ReleaseMutex(g_paintMutex);
    }
    // The new row is stored only after the old one has served as label row, fallback and repaint
    // area.
    g_currentRow = row;
    UpdateScoreCursor();
}

void PaintScoreView(bool force, bool reload) {
    // Only force without reload takes this short path. Force with reload runs the full load and
    // layout, and without force the call is a normal tracking pass whatever reload says.
    if (force && !reload) {
        // A repaint of what is laid out: the page fit calls it from inside
        // the relayout that a reload runs.
        if (!WindowExists(g_hwndScoreView)) return;
        InvalidateRect(g_hwndScoreView, nullptr, FALSE);
        // UpdateWindow sends the paint message and returns after it is handled, so the whole
        // repaint runs while the mutex is held. A Win32 mutex can be taken again by the thread
        // that owns it.
        WaitForSingleObject(g_paintMutex, INFINITE);
        UpdateWindow(g_hwndScoreView);
        ReleaseMutex(g_paintMutex);
        return;
    }
    PaintScoreView(force);
}

void ClearScoreHover() {
    if (DragRuns()) return;
    SetCursor(Cursor(IDC_ARROW));
    // When this returns true the function stops before clearing g_scoreHoverEntered, so the view
    // still counts as entered.
    if (HoverViewIconButtons(g_scoreViewButtons, g_scoreViewButtonCount, g_pointerX, g_pointerY))
        return;
    g_scoreHoverEntered = 0;
    // Without a current object there is no band to erase. g_currentObject itself is left as it is.
    if (g_elementPlaceCount == 0 || g_currentObject < 0) return;
    if (g_hoverBox[0] * g_scoreZoom >= g_pageViewWidth) return;
    // Repainted without the band now that the pointer has left.
    WaitForSingleObject(g_paintMutex, INFINITE);
    RedrawHoverBox(g_hoverBox, g_currentRow);
    ReleaseMutex(g_paintMutex);
}

void FocusScoreView() {
    HWND focus = GetFocus();
    // Focus in the detail or navigator window is first moved to the score frame, and then read
    // again because the move may not have taken effect.
    if ((WindowExists(g_hwndDetail) && focus == g_hwndDetail) ||
        (WindowExists(g_hwndNavigator) && focus == g_hwndNavigator)) {
        ClearScoreHover();
        if (WindowExists(g_hwndScoreFrame)) SetFocus(g_hwndScoreFrame);
        focus = GetFocus();
    }
    if (DragRuns()) return;
    // The view is entered only when the focus is on the score frame, the view or a child of the
    // frame. Focus elsewhere is not taken away.
    const bool ours =
        focus && (focus == g_hwndScoreFrame || focus == g_hwndScoreView ||
                  (WindowExists(g_hwndScoreFrame) && IsChild(g_hwndScoreFrame, focus)));
    if (!ours) return;
    // Must be set before the tracking pass below, which would otherwise call this function again.
    g_scoreHoverEntered = 1;
    UpdateScoreCursor();
    PaintScoreView(false);
}

void UpdateScoreCursor() {
    // Outside the score view the cursor belongs to other windows and is left alone.
    if (!WindowExists(g_hwndScoreView) || g_pointerWindow != g_hwndScoreView) return;
    HCURSOR cursor = nullptr;
    if (g_placementArmed && g_elementPlaceCount > 0) {
        // The armed object waits in the current voice; a paste of a group
        // shows the paste cursor.
        static const WORD kVoiceCursors[4] = {148, 206, 210, 211};
        const bool group = g_pastePlacement && g_scoreClipboardCount >= 2;
        // The mask keeps the index within the four table entries. If the voice's cursor cannot be
        // loaded, cursor 148 is tried before the arrow.
        const WORD id = group ? 148 : kVoiceCursors[g_currentVoice & 3];
        cursor = LoadCursorW(g_hInstance, MAKEINTRESOURCEW(id));
        if (!cursor) cursor = LoadCursorW(g_hInstance, MAKEINTRESOURCEW(148));
    } else if (g_elementPlaceCount > 0 && !g_overStaffLabel && !g_pageHasNoScore &&
               g_currentObject >= 0) {
        cursor = g_hoverCursor;
    }
    SetCursor(cursor ? cursor : Cursor(IDC_ARROW));
}
