/*
 * Holds which objects of the painted page are current or selected, finds what lies under the
 * pointer, and works out drag limits and repaint areas. A selection is either the single selected
 * object or a list; both store indices into the painter's object table, which are checked before
 * use because a new paint can make them stale. Pointer tests go from window pixels to score units
 * with y upwards, then to a step on the staff, and from there to a chord head. They rely on the
 * current row, so that must be set first. The drag and area functions read the same table together
 * with the row boxes and element places.
 */
#include "score/view/selection.h"

#include <cmath>

#include "app/globals.h"
#include "platform/win32.h"
#include "render/render.h"
#include "render/view/object_table.h"
#include "render/view/page_painter.h"
#include "render/view/transform.h"
#include "score/edit/editing.h"
#include "score/edit/insert_state.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/score_view.h"

int32_t g_selectedObject = -1;
// Entries are object-table indices; a negative entry is a dead place that the readers below skip.
int16_t g_selectionList[kMaxSelection];
int16_t g_selectionCount;
int32_t g_currentObject = -1;
int32_t g_currentRow = -1;
int32_t g_hoverBox[4];
int32_t g_insertBox[4];
int32_t g_insertRow = -1;
int32_t g_selectedStep;
// Which ends of a line a drag moves, set by the two PickLineEnd functions when their mode is 0.
uint8_t g_dragMovesStart;
uint8_t g_dragMovesEnd;
DragLimits g_dragLimits = {0, 16384, 0, 16384};

namespace {

// Both bounds are needed: the count says what is in use, the table size what may be read.
bool ValidObject(int32_t object) {
    return object >= 0 && object < g_objectCount && object < kObjectTableEntries;
}

bool ValidRow(int32_t row) {
    return row >= 0 && row < g_viewRowCount && row < kPaintRows;
}

// The element of an object, or null when its slot or offset is stale.
const uint8_t* ObjectElement(int32_t object) {
    if (!ValidObject(object)) return nullptr;
    const ScoreObjectRef& ref = g_objectTable[object];
    if (ref.slot < 0 || ref.slot >= kStreamSlots || !g_staffStreams[ref.slot]) return nullptr;
    const int32_t length = g_staffStreamLengths[ref.slot];
    // A length of 0 means that no usable element starts at this offset, so callers may read
    // through the pointer only when this test has passed.
    if (ScoreElementLengthIn(g_staffStreams[ref.slot], length, ref.offset, g_scoreFormatVersion) ==
        0)
        return nullptr;
    return g_staffStreams[ref.slot] + ref.offset;
}

bool ValidStaff(int32_t staff) {
    return staff >= 0 && staff < kStreamSlots;
}

// Spacing of one staff in score units: space and step (halved on small staves).
struct StaffUnits {
    double space, step;
    bool tablature, small;
    int32_t lines;
};

// An unknown staff gets the units of a normal five-line staff, so a caller that steps past the
// first or last staff still has values to work with.
StaffUnits UnitsOf(int32_t staff) {
    StaffUnits u{6, 3, false, false, 5};
    if (!ValidStaff(staff)) return u;
    u.small = g_staffSmall[staff] != 0;
    u.tablature = g_staffTablature[staff] != 0;
    u.lines = g_staffLineCount[staff];
    if (u.small) {
        u.space = 4;
        u.step = 2;
    }
    return u;
}

// Rounded to a whole unit: 9 on a normal staff (6 * 1.5) and 6 on a small one (4 * 1.5).
double TablatureSpacing(const StaffUnits& u) {
    return std::floor(u.space * 1.5 + 0.5);
}

// Step 0's yu for a staff whose row has staff reference y yr.
double StaffBase(const StaffUnits& u, double yr) {
    if (u.tablature) {
        const int32_t t = static_cast<int32_t>(TablatureSpacing(u));
        return -static_cast<double>(t * (u.lines - 1) / 2) - 1 - yr;
    }
    // Step 16 falls on the row's reference in both cases: 16 steps of 3 make 48, and 16 steps of 2
    // make 32.
    double base = u.small ? -yr - 32 : -yr - 32 - 16;
    if (u.lines == 2 || u.lines == 3) base += u.step + 1;
    return base;
}

double NegatedPageY(double y) {
    // The zoom comes off first because the origin is in score units. A y of -200 at zoom 2 with an
    // origin of 50 gives -150.
    return y / g_scoreZoom - g_viewOriginY;
}

double RowReferenceY(int32_t row) {
    // An unknown row reads as reference 0, which looks like a real place; callers that must tell
    // the two apart test ValidRow first.
    return ValidRow(row) ? g_rowMiddle[row] : 0;
}

// A tablature staff gives a line index, with -1 below the lowest line and the line count above the
// highest. Other staves give a step from 0 to 32.
int32_t StepInBase(const StaffUnits& u, double base, double yu) {
    if (u.tablature) {
        const double t = TablatureSpacing(u);
        const int32_t lines = u.lines;
        if (yu >= base + t * (lines - 1) + t / 2) return lines;
        if (yu < base - t / 2) return -1;
        for (int32_t i = 0; i < lines; ++i) {
            // A point exactly between two lines goes to the lower one, because the search runs
            // upwards and stops at the first match.
            if (std::fabs(yu - (base + i * t)) <= t / 2) return i;
        }
        return 0;
    }
    // 16 spaces equal 32 steps on both staff sizes, so the two tests cut off the ends and leave
    // steps 1 to 31 for the loop.
    if (yu >= base + 16 * u.space) return 32;
    if (yu < base + u.step) return 0;
    int32_t best = 0;
    double bestDistance = 0;
    for (int32_t i = 1; i <= 31; ++i) {
        const double low = base + (i - 1) * u.step;
        const double high = base + (i + 1) * u.step;
        // Each step reaches one step to either side, so neighbours overlap and the distance
        // decides. With a step of 3, a point 10 above the base lies within steps 3 and 4, at
        // distances 1 and 2, and step 3 wins. On a tie the lower step stays.
        if (yu < low || yu >= high) continue;
        const double distance = std::fabs(yu - (base + i * u.step));
        if (best == 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// Voices run from 0 to 3; -1 marks an element without one, which ComputeDragLimits treats as
// belonging to every voice.
int32_t VoiceOf(const uint8_t* e) {
    switch (ElementKind(e[0])) {
        case kElementChord:
            return (e[4] >> 3) & 3;
        case kElementRest:
            return e[1] >> 6;
        default:
            return -1;
    }
}

// The hidden flag sits in a different bit for each kind, and a rest can be hidden only when it
// spans several bars. Kinds without a case here count as shown.
bool IsShown(const uint8_t* e) {
    switch (ElementKind(e[0])) {
        case kElementMark:
        case kElementKeySignature:
            return !(e[0] & 0x80);
        case kElementClef:
            return !(e[1] & 0x08);
        case kElementTimeSignature:
            return !(e[1] & 0x88);
        case kElementRest:
            return !(IsMultiBarRest(e) && (e[1] & 0x20));
        default:
            return true;
    }
}

// Symbols and items neither get limits nor act as limits for others.
bool HasDragLimits(const uint8_t* e) {
    const ScoreElementKind kind = ElementKind(e[0]);
    return kind != kElementSymbol && kind != kElementItem;
}

// Element places share the object's index but have a count of their own, so a valid object may
// still lack a place.
bool ValidPlace(int32_t object) {
    return object >= 0 && object < g_elementPlaceCount;
}

void AddRect(RECT& area, bool& any, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // The first rectangle replaces the area instead of widening it, because the caller hands it
    // over uninitialised.
    if (!any) {
        area = RECT{left, top, right, bottom};
        any = true;
        return;
    }
    if (left < area.left) area.left = left;
    if (top < area.top) area.top = top;
    if (right > area.right) area.right = right;
    if (bottom > area.bottom) area.bottom = bottom;
}

}  // namespace

// Stale objects, marks and time signatures are refused, and so is an element whose first byte is
// exactly 0x87.
bool MayJoinSelection(int32_t object) {
    const uint8_t* e = ObjectElement(object);
    if (!e) return false;
    const ScoreElementKind kind = ElementKind(e[0]);
    if (kind == kElementMark || kind == kElementTimeSignature) return false;
    return e[0] != 0x87;
}

// False covers three cases: the list is full, the object may not join, or it is already in the
// list.
bool AddToSelectionList(int32_t object) {
    if (g_selectionCount >= kMaxSelection || !MayJoinSelection(object)) return false;
    for (int32_t i = 0; i < g_selectionCount; ++i) {
        if (g_selectionList[i] == object) return false;
    }
    g_selectionList[g_selectionCount++] = static_cast<int16_t>(object);
    return true;
}

// Brings the list and the single selection into line after entries were added or struck out. A
// list of -1 and 7 becomes an empty list with object 7 selected; two or more live entries keep the
// list and clear the single selection. With no live entry both stay as they are.
void SettleSelectionList() {
    int32_t live = 0;
    int32_t only = -1;
    for (int32_t i = 0; i < g_selectionCount; ++i) {
        if (g_selectionList[i] < 0) continue;
        ++live;
        only = g_selectionList[i];
    }
    if (live == 1) {
        g_selectionCount = 0;
        g_selectedObject = only;
    } else if (live >= 2) {
        g_selectedObject = -1;
    }
}

void ClearSelection() {
    g_selectionCount = 0;
    g_selectedObject = -1;
}

// A list of 9, -1 and 4 gives 4. Once the list has entries it alone decides: if all are dead the
// result is -1, without a look at the single selection.
int32_t FirstSelectedObject() {
    if (g_selectionCount <= 0) return g_selectedObject;
    int32_t first = -1;
    for (int32_t i = 0; i < g_selectionCount; ++i) {
        const int32_t entry = g_selectionList[i];
        if (entry >= 0 && (first < 0 || entry < first)) first = entry;
    }
    return first;
}

int32_t LastSelectedObject() {
    if (g_selectionCount <= 0) return g_selectedObject;
    int32_t last = -1;
    for (int32_t i = 0; i < g_selectionCount; ++i) {
        // Starting from -1 also leaves out the dead entries, as none of them is greater.
        if (g_selectionList[i] > last) last = g_selectionList[i];
    }
    return last;
}

void ToggleHeadSelection(int32_t index) {
    if (index < 0 || index >= kChordHeads) return;
    g_headSelection[index] = !g_headSelection[index];
    int32_t heads = kChordHeads;
    // Just the heads the chord really has are looked at, so a flag left over beyond them cannot
    // keep the object selected.
    if (g_insertObject && ElementKind(g_insertObject[0]) == kElementChord)
        heads = ChordHeadCount(g_insertObject);
    for (int32_t h = 0; h < heads; ++h) {
        if (g_headSelection[h]) return;
    }
    // No head is selected any more, so the current object leaves the selection, be it the single
    // one or an entry of the list.
    if (g_selectionCount <= 0) {
        if (g_selectedObject == g_currentObject) g_selectedObject = -1;
        return;
    }
    for (int32_t i = 0; i < g_selectionCount; ++i) {
        if (g_selectionList[i] != g_currentObject) continue;
        // Closing the gap keeps the other entries in their order.
        for (int32_t j = i; j + 1 < g_selectionCount; ++j)
            g_selectionList[j] = g_selectionList[j + 1];
        --g_selectionCount;
        return;
    }
}

// Two bits of the note send it to the staff before (1) or after (2) its own. Slot 1 and the last
// slot have no such neighbour and give 0.
int32_t CrossStaffOffset(const uint8_t* note, int32_t slot) {
    switch ((note[2] >> 3) & 3) {
        case 1:
            return slot == 1 ? 0 : -1;
        case 2:
            return slot == g_staffCount - 1 ? 0 : 1;
        default:
            return 0;
    }
}

// The offset is added to both the slot and the row, so the units and the reference belong to the
// same staff. g_currentRow must be the row that goes with slot.
int32_t StaffStepAtY(double y, int32_t slot, int32_t staffOffset) {
    const StaffUnits u = UnitsOf(slot + staffOffset);
    const double base = StaffBase(u, RowReferenceY(g_currentRow + staffOffset));
    return StepInBase(u, base, NegatedPageY(y));
}

// Gives the place of step 0 in score units with y upwards, from the same base as the pointer
// tests, or 0 without a current row.
double StaffTopY(int32_t slot) {
    if (!ValidRow(g_currentRow)) return 0;
    return StaffBase(UnitsOf(slot), RowReferenceY(g_currentRow));
}

int32_t HeadAtStep(double y, int32_t slot, int32_t staffOffset, const uint8_t* note) {
    if (!note || ElementKind(note[0]) != kElementChord) return -1;
    const int32_t heads = ChordHeadCount(note);
    if (heads == 0) return -1;
    const int32_t step = StaffStepAtY(y, slot, staffOffset);
    const bool tablature = UnitsOf(slot + staffOffset).tablature;
    for (int32_t h = 0; h < heads; ++h) {
        const uint8_t head = note[5 + h];
        if ((tablature ? head >> 5 : head & 31) == step) return h;
    }
    return -1;
}

// Tries the exact step first, then any head within reach. The second pass is needed because
// StaffStepAtY names one step: a pointer a little nearer to step 11 still finds a lone head on
// step 10.
int32_t HeadUnderPointer(double y, int32_t slot, int32_t staffOffset, const uint8_t* note) {
    if (!note || ElementKind(note[0]) != kElementChord) return -1;
    const StaffUnits u = UnitsOf(slot + staffOffset);
    const bool normal = !u.tablature && !u.small;
    // Moves the test point down by one score unit, which is g_scoreZoom pixels, and by another 0.8
    // pixel on a normal staff.
    const double lowered = y - (normal ? g_scoreZoom + 0.8 : g_scoreZoom);
    const int32_t heads = ChordHeadCount(note);
    const int32_t step = StaffStepAtY(lowered, slot, staffOffset);
    for (int32_t h = 0; h < heads; ++h) {
        const uint8_t head = note[5 + h];
        if ((u.tablature ? head >> 5 : head & 31) == step) return h;
    }
    // RowReferenceY would answer 0 for a missing row, and heads would then be compared with a
    // place that is not theirs.
    if (!ValidRow(g_currentRow + staffOffset)) return -1;
    const double base = StaffBase(u, RowReferenceY(g_currentRow + staffOffset));
    const double yu = NegatedPageY(lowered);
    int32_t found = -1;
    for (int32_t h = 0; h < heads; ++h) {
        const uint8_t head = note[5 + h];
        if (u.tablature) {
            const double t = TablatureSpacing(u);
            if (std::fabs(yu - (base + (head >> 5) * t)) <= t / 2) return h;
        } else {
            const int32_t position = head & 31;
            // A head reaches one step up and down: step 10 with steps of 3 covers 27 to 33 above
            // the base. When two heads qualify, the later one in the chord wins; on tablature the
            // first does.
            if (yu >= base + (position - 1) * u.step && yu < base + (position + 1) * u.step)
                found = h;
        }
    }
    return found;
}

// For a box from 100 to 140, x = 119 gives 0 and x = 120 gives 1. With mode 0 the left half moves
// both ends, so the line shifts, and the right half moves the end alone. Other modes just report
// the half.
int32_t PickLineEndHalf(int32_t x, int32_t mode) {
    if (!ValidObject(g_currentObject)) return 0;
    const ScoreObjectRef& box = g_objectTable[g_currentObject];
    const int32_t width = box.x2 - box.x1;
    const bool start = x - box.x1 < width / 2.0;
    if (mode == 0) {
        g_dragMovesStart = start;
        g_dragMovesEnd = 1;
    }
    return start ? 0 : 1;
}

int32_t PickLineEndQuarter(int32_t x, int32_t mode) {
    if (!ValidObject(g_currentObject)) return 0;
    const ScoreObjectRef& box = g_objectTable[g_currentObject];
    const double width = box.x2 - box.x1;
    const int32_t into = x - box.x1;
    int32_t part = 1;
    // For a box from 100 to 140 the outer parts are x below 110 and x above 130; 110 and 130
    // themselves belong to the middle. An outer part moves its own end, the middle moves both.
    if (into < width / 4) {
        part = 0;
    } else if (into > 3 * width / 4) {
        part = 2;
    }
    if (mode == 0) {
        g_dragMovesStart = part != 2;
        g_dragMovesEnd = part != 0;
    }
    return part;
}

void ComputeDragLimits() {
    // The wide range is set before any test, so a stale selection, a symbol or an item leaves with
    // free movement and not with the limits of an earlier drag.
    g_dragLimits = DragLimits{0, 16384, 0, 16384};
    const int32_t selected = g_selectedObject;
    const uint8_t* own = ObjectElement(selected);
    if (!own || !HasDragLimits(own)) return;
    const int32_t row = g_objectTable[selected].row;
    int32_t bound = 16384;
    if (row >= 0 && row < g_staffRecordCount) {
        // The staff's own edges apply first; a neighbour found below replaces the limit on its
        // side.
        g_dragLimits.xLow = g_pageStaffRecords[row].left;
        bound = g_pageStaffRecords[row].right;
    }
    const int32_t voice = VoiceOf(own);
    const bool shown = IsShown(own);
    // The first neighbour in the same row (or in none) that is not a
    // spanning mark, an item or a hidden mark.
    auto neighbour = [&](int32_t step) {
        // Objects without a row (-1) are still looked at, but the first one from another row ends
        // the search, so a neighbour comes from the selected object's own line of music.
        for (int32_t i = selected + step; ValidObject(i); i += step) {
            const int32_t other = g_objectTable[i].row;
            if (other != row && other != -1) return -1;
            const uint8_t* e = ObjectElement(i);
            if (!e || !HasDragLimits(e) || IsHiddenMarkElement(e)) continue;
            return i;
        }
        return -1;
    };
    auto together = [&](int32_t other) {
        const uint8_t* e = ObjectElement(other);
        const int32_t otherVoice = VoiceOf(e);
        // Two elements hold each other back when both are shown and share a voice, or when one of
        // them has no voice.
        return (voice < 0 || otherVoice < 0 || voice == otherVoice) && shown && IsShown(e);
    };
    // A neighbour before at 100 to 112 sets the lower limit to 112 when the two hold each other
    // back, else to 100, so the object may overlap it but not start earlier.
    const int32_t before = neighbour(-1);
    if (before >= 0 && ValidPlace(before))
        g_dragLimits.xLow =
            together(before) ? g_elementPlaces[before].x2 : g_elementPlaces[before].x1;
    // On the other side, a neighbour at 200 to 212 gives a bound of 200 or 212 by the same rule.
    const int32_t after = neighbour(1);
    if (after >= 0 && ValidPlace(after))
        bound = together(after) ? g_elementPlaces[after].x1 : g_elementPlaces[after].x2;

    double width;
    if (ValidPlace(selected) && g_elementPlaces[selected].x2 != g_elementPlaces[selected].x1) {
        width = g_elementPlaces[selected].x2 - g_elementPlaces[selected].x1;
    } else {
        // The table's box is drawn at the page scale, so it is divided back: 30 units at 150
        // percent are 20 wide. This serves objects whose element place is missing or has no width.
        const double scale = g_pageScalePercent > 0 ? g_pageScalePercent / 100 : 1;
        width = (g_objectTable[selected].x2 - g_objectTable[selected].x1) / scale;
    }
    // The limits apply to the object's left edge, hence the width comes off: a bound of 200 and a
    // width of 10 give 190.
    g_dragLimits.xHigh = bound - static_cast<int32_t>(width);
}

void ScrollObjectIntoView(int32_t object, RECT* screen) {
    if (!ValidObject(object)) return;
    const ScoreObjectRef& box = g_objectTable[object];
    const int32_t strip = ImageStripHeight();
    RECT client{0, 0, 0, 0};
    const bool window = IsRealHandle(g_hwndScoreView) && IsWindow(g_hwndScoreView);
    if (window) GetClientRect(g_hwndScoreView, &client);
    const int32_t width = client.right - client.left;
    const int32_t height = client.bottom - client.top;
    const double z = g_scoreZoom;
    auto clamp = [](int32_t value, int32_t most) {
        // The test for less than 0 comes last, so a negative maximum also ends at 0.
        if (value > most) value = most;
        return value < 0 ? 0 : value;
    };
    const int32_t left = static_cast<int32_t>(box.x1 * z), right = static_cast<int32_t>(box.x2 * z);
    // The image strip's height is added to both edges, and the vertical scroll test below works
    // with these shifted values.
    const int32_t top = static_cast<int32_t>(box.y1 * z) + strip;
    const int32_t bottom = static_cast<int32_t>(box.y2 * z) + strip;
    // Each axis scrolls only when the object sticks out, and then centres it. An object from 900
    // to 940 in a view 600 wide scrolls to 920 - 300 = 620, if the maximum allows it.
    if (left - g_scoreScrollX < 0 || right - g_scoreScrollX > width) {
        g_scoreScrollX = clamp((left + right) / 2 - width / 2, g_scoreMaxScrollX);
        if (window) {
            SetScrollPos(g_hwndScoreView, SB_HORZ, g_scoreScrollX, TRUE);
            SendMessageW(g_hwndScoreView, WM_HSCROLL, 0x8000, 0);
        }
    }
    if (top - g_scoreScrollY < 0 || bottom - g_scoreScrollY > height) {
        g_scoreScrollY = clamp((top + bottom) / 2 - height / 2, g_scoreMaxScrollY);
        if (window) {
            SetScrollPos(g_hwndScoreView, SB_VERT, g_scoreScrollY, TRUE);
            SendMessageW(g_hwndScoreView, WM_VSCROLL, 0x8000, 0);
        }
    }
    if (window) {
        InvalidateRect(g_hwndScoreView, nullptr, FALSE);
        // UpdateWindow paints before it returns, so the paint mutex is held around it. A Win32
        // mutex may be taken again by the thread that owns it.
        WaitForSingleObject(g_paintMutex, INFINITE);
        UpdateWindow(g_hwndScoreView);
        ReleaseMutex(g_paintMutex);
    }
    if (screen)
        *screen = RECT{left - g_scoreScrollX, top - g_scoreScrollY, right - g_scoreScrollX,
                       bottom - g_scoreScrollY};
}

// Widens the box by what the element kind may draw outside it, then by the rows it touches.
// Without an insert object just the basic margins apply.
bool InsertObjectArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2, RECT* area) {
    y1 -= 2;
    y2 += 2;
    x2 += 1;
    const uint8_t* e = g_insertObject;
    if (e) {
        switch (ElementKind(e[0])) {
            case kElementMark:
                x1 -= 1;
                break;
            case kElementClef:
                y1 -= 3;
                y2 += 3;
                break;
            case kElementChord:
                // Bit 0x20 decides which side gets the 16 extra units: the bottom when it is set,
                // the top when not. Only in the second case may the right side grow as well.
                if (ChordDurationCode(e) <= 6) {
                    if (e[4] & 0x20) {
                        y2 += 16;
                    } else {
                        y1 -= 16;
                        if (ChordDurationCode(e) <= 4 && !(e[4] & 0x40)) x2 += 6;
                    }
                }
                if (e[2] > 31) {
                    x1 -= 3;
                    x2 += 3;
                }
                for (int32_t h = 0; h < ChordHeadCount(e); ++h) {
                    // One head with any of its upper three bits set is enough; the margin is added
                    // once, however many heads have them.
                    if (e[5 + h] >= 32) {
                        x1 -= 16;
                        y1 -= 6;
                        y2 += 6;
                        break;
                    }
                }
                break;
            case kElementRest:
                if (IsMultiBarRest(e) && MultiBarRestCount(e) > 0) {
                    x1 -= 4;
                    x2 += 4;
                    y1 -= 20;
                }
                break;
            case kElementSymbol:
                if (SymbolCode(e) == 0) {
                    x1 -= 9;
                    x2 += 9;
                    y1 -= 8;
                    y2 += 8;
                }
                break;
            case kElementItem:
                x1 -= 4;
                x2 += 4;
                y1 -= 4;
                y2 += 4;
                break;
            default:
                break;
        }
    }
    // Rows are compared with the object's own box, not the growing one. Otherwise a row taken in
    // would reach the next, and the area could spread down the whole page.
    const int32_t boxTop = y1, boxBottom = y2;
    for (int32_t r = 0; r < g_viewRowCount && r < kPaintRows; ++r) {
        const int32_t top = g_rowTop[r] - 32, bottom = g_rowBottom[r] + 32;
        if (bottom < boxTop || top > boxBottom) continue;
        if (top < y1) y1 = top;
        if (bottom > y2) y2 = bottom;
        if (g_rowLeft[r] < x1) x1 = g_rowLeft[r];
        // Once a row reaches further right than the box, the area runs to 8191 and not just to the
        // row's end.
        if (g_rowRight[r] > x2) x2 = 8191;
    }
    *area = RECT{x1, y1, x2, y2};
    return true;
}

// Returns false and leaves the area unset when no entry of the list is valid, so the rectangle may
// be read only after true.
bool SelectionArea(RECT* area) {
    bool any = false;
    // Several selected objects often share a row; its band is added once.
    bool rowDone[kPaintRows] = {};
    const int32_t halfStrip = ImageStripHeight() / 2;
    for (int32_t i = 0; i < g_selectionCount; ++i) {
        const int32_t object = g_selectionList[i];
        if (!ValidObject(object)) continue;
        const ScoreObjectRef& ref = g_objectTable[object];
        // Objects on these staves add their own box with a margin of 8. The others add a band as
        // high as the image strip around the row's middle: a strip of 100 and a middle of 300 give
        // 250 to 350.
        if (ref.slot >= 0 && ref.slot < kStreamSlots && g_staffNotSelectable[ref.slot]) {
            AddRect(*area, any, ref.x1 - 8, ref.y1 - 8, ref.x2, ref.y2 + 8);
        } else if (ValidRow(ref.row) && !rowDone[ref.row]) {
            rowDone[ref.row] = true;
            AddRect(*area, any, g_rowLeft[ref.row], g_rowMiddle[ref.row] - halfStrip, 8191,
                    g_rowMiddle[ref.row] + halfStrip);
        }
    }
    if (any) area->right = 8191;
    return any;
}

void InvalidateInsertObjectArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    RECT area;
    if (InsertObjectArea(x1, y1, x2, y2, &area))
        InvalidateScoreRect(area.left, area.top, area.right, area.bottom);
}

void InvalidateSelectionArea() {
    RECT area;
    // An empty or wholly stale list invalidates nothing.
    if (SelectionArea(&area)) InvalidateScoreRect(area.left, area.top, area.right, area.bottom);
}
