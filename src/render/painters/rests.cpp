// Rests and multi-bar rests: glyph and height (beside another voice's chord),
// dots, fermata, the H-bar with its count, the box and the advance.
#include <algorithm>
#include <cmath>

#include "app/shell_settings.h"
#include "render/painters/internal/painter_state.h"
#include "render/render.h"
#include "render/symbols/text.h"
#include "render/view/object_table.h"
#include "render/view/transform.h"
#include "score/elements.h"
#include "score/page/page_store.h"
#include "score/render_services.h"
#include "unicode/utils/str.h"

namespace {

constexpr int kRestCountStyle = 18;

// One printed rest shape with the measurements that place its box and dots.
struct RestForm {
    const char* glyph;
    double width;
    double top, bottom;  // line spacings from the glyph's origin, downward
    double dotOffset;
};

// Indexed by the three-bit length code r, shortest first. PaintRestElement() takes the length as 1
// << r, so the order is fixed: "crest" at 5 stands for 32 units and "sbrest" at 7 for 128.
const RestForm kRestForms[8] = {
    {"shdsqrest", 15, -2, 3, -4}, {"hdsqrest", 14, -2, 2.5, -5}, {"dsqrest", 12, -2, 2, -7},
    {"sqrest", 10, -1, 2, -8},    {"qrest", 8, -1, 1, 0},        {"crest", 7, -1.5, 1.5, 0},
    {"mrest", 9, -1, 1, 2},       {"sbrest", 9, 0, 2, 4},
};

double RestStaffMiddle(const PainterState& state) {
    return state.staffTop + state.staffHeight / 2;
}

bool RestNormalSize(const PainterState& state) {
    return !g_staffSmall[state.slot];
}

// Rests on tablature staves without printed rhythm are a screen aid.
bool RestShown(const PainterState& state) {
    // Decides about drawing only; callers still advance the position and record or count the
    // object.
    if (!state.drawn || state.countOnly) return false;
    if (g_staffTablature[state.slot] && !g_printTabRhythm) return !g_printing && !g_performanceMode;
    return true;
}

int RestColour(const PainterState& state, int voice) {
    // Selection wins over the voice colours, which replace nothing but colour 7: voice 2 gives 58
    // when selected and 62 when voice numbers show. The Performance Mode tag comes last and
    // overrides both. Ordinals count from 1, hence the - 1 in the index.
    int colour = state.colour;
    if (state.selected)
        colour = 56 + voice;
    else if (g_showVoiceNumbers && !g_performanceMode && colour == 7)
        colour = 60 + voice;
    if (g_performanceMode && state.ordinal >= 1 && state.ordinal - 1 < kMaxElementPlaces &&
        state.layout->elementPlaceTags[state.ordinal - 1] == -1.0f)
        colour = 54;
    return colour;
}

// An element that is not drawn is still counted, which keeps object numbers the same in the
// count-only and drawing passes.
void Box(PainterState& state, double x1, double x2, double y1, double y2) {
    if (state.drawn && !state.countOnly)
        AddObjectRef(static_cast<int>(x1), static_cast<int>(x2), static_cast<int>(y1),
                     static_cast<int>(y2), ElementRow(state), state.slot, state.offset);
    else
        CountObjectOnly();
}

void PaintMultiBarRest(PainterState& state, const uint8_t* e) {
    const int voice = e[1] >> 6;
    const int count = MultiBarRestCount(e);
    AdvanceSpansByBar(state, voice);
    // Kept because ElementPositionX() can move state.x, and the distance moved sets the length of
    // the H-bar below.
    const double before = state.x;
    ElementPositionX(state.ordinal, state.x, e, ElementRow(state), *state.layout);
    const double x = state.x;
    const double x0 = std::max(before, state.lastBarX);
    const int lines = state.lineCount;
    const double ls = state.lineSpacing;
    // The upper edge of the sign, counted in lines from the top: five lines give 5 / 2 - 1 = 1, so
    // the sign spans the second to the fourth line. One line gives -1, a spacing above the line,
    // so the sign is centred on it.
    const double lineY =
        state.staffTop + (lines < 4 ? lines - std::max(1, lines / 2) - 1 : lines / 2 - 1) * ls;
    const bool shown = RestShown(state);
    const int row = g_paintRowCount;
    const bool rowHasRight = row >= 0 && row < state.layout->staffRecordCount &&
                             row < kPageStaffRecordRoom &&
                             state.layout->staffRecords[row].right != 0;
    if (shown) SetOutputColour(RestColour(state, voice));
    double left = x;
    if (count >= 2) {
        // With x0 = 100 and x = 130, h is 30: the bar runs from 100 to 160 when the row has a
        // right edge, otherwise from 100 to 130. The minimum of 8 keeps a sign visible in a narrow
        // bar.
        const double h = std::max(8.0, x - x0);
        const double barLength = rowHasRight ? 2 * h : h;
        const double secondStroke = rowHasRight ? x + h : x;
        if (shown) {
            ScoreDraw_FilledRect(x - h, -lineY, 1, -2 * ls);
            const double thickness = RestNormalSize(state) ? 4 : 2;
            ScoreDraw_FilledRect(x - h, -(lineY + ls - thickness / 2), barLength, -thickness);
            ScoreDraw_FilledRect(secondStroke, -lineY, 1, -2 * ls);
        }
        left = x - h;
        state.x = rowHasRight ? x + h : x + h / 2;
        if (shown) {
            WCHAR text[16];
            FormatText(text, 16, u"%d", count);
            const int digits = Text_Length(text);
            double baseline = lineY - 3 - ls;
            if (lines < 3) baseline += (3 - lines) * ls - ls / 3;
            // Takes half the text width as 5 units per digit, so a count of 12 starts 10 units
            // left of the middle.
            DrawScoreText(RestColour(state, voice), text, kRestCountStyle, true, false, true, -1,
                          (left + state.x) / 2 - 5 * digits, -baseline);
        }
    } else if (count == 1) {
        const double y = lines < 4 ? state.staffTop : lineY;
        if (shown) DrawGlyphIfVisible("sbrest", -1, 0, state.x, -y);
        state.x += 8;
    } else {
        // Other counts draw no sign, yet still get a box and a small advance.
        state.x = x + 1;
    }
    Box(state, left, state.x + 1, lineY, lineY + 2 * ls);
    state.x += state.staffSpace + 12 + (RestNormalSize(state) ? 6 : 0);
    state.lastLow = state.lastHigh = 14;
    state.anchorX = x;
}

}  // namespace

void PaintRestElement(PainterState& state) {
    const uint8_t* e = state.stream + state.offset;
    // This bit marks a multi-bar rest, whose bytes hold a bar count, so it is tested before the
    // length and dots are read.
    if (e[0] & 8) return PaintMultiBarRest(state, e);

    const int r = (e[0] >> 4) & 7;
    const bool sameColumn = (e[0] & 0x80) != 0;
    const int dots = e[1] & 3;
    const bool fermata = ((e[1] >> 2) & 7) == 1;
    const bool hidden = (e[1] & 0x20) != 0;
    const int voice = e[1] >> 6;
    const RestForm& form = kRestForms[r];
    const bool normalSize = RestNormalSize(state);
    const double s = state.staffSpace, hs = state.halfSpace, ls = state.lineSpacing;
    int32_t value = 1 << r, add = value;
    // Each dot adds half of the previous addition: r = 5 gives 32, with one dot 48, with two 56.
    // Integer halving makes dots on the shortest form add nothing.
    for (int i = 0; i < dots; ++i) value += (add /= 2);

    // A hidden rest is painted only as an editing aid on screen, in colour 7 or from 56 up;
    // otherwise it takes the short way out.
    const bool countedOnly =
        hidden && (!state.drawn || state.countOnly || state.printing || g_printing ||
                   g_performanceMode || (state.colour < 56 && state.colour != 7));
    if (countedOnly) {
        ElementPositionX(state.ordinal, state.x, e, ElementRow(state), *state.layout);
        CountObjectOnly();
        // Tells the next rest in this column that no visible neighbour has to be avoided, so its
        // offset starts from 0.
        state.skippedHiddenRest = true;
        // The hidden rest still takes its time from the voice's marks.
        AdvanceTuplet(state, voice, state.x, value * kTicksPerUnit, state.x);
        AdvanceSpansAtRest(state, voice, value);
        return;
    }

    // Height offset beside another voice's chord.
    double o;
    const bool lower = voice == 1 || voice == 3;
    if (sameColumn) {
        // Goes back to the column of the last note, since that element has already advanced
        // state.x.
        state.x = state.lastNoteX;
        const bool flat =
            g_staffTablature[state.slot] || state.lastCrossStaff || state.skippedHiddenRest;
        // Clears the other voice, with y counting downward: lastLow = 10 moves a lower-voice rest
        // (22 - 10) / 2 = 6 spaces down, and lastHigh = 18 moves an upper one (18 - 10) / 2 = 4
        // up.
        o = flat ? 0 : lower ? ((22 - state.lastLow) / 2) * s : -((state.lastHigh - 10) / 2) * s;
        // Of codes 0 to 5, those whose glyph reaches more than one spacing below its origin are
        // lifted further; code 4 reaches just one and is not.
        if (!lower) {
            if (r <= 1)
                o -= normalSize ? 12 : 8;
            else if (r == 2 || r == 3 || r == 5)
                o -= s;
        }
    } else {
        o = lower ? (normalSize ? 12 : 8) : 0;
    }
    state.skippedHiddenRest = false;
    ElementPositionX(state.ordinal, state.x, e, ElementRow(state), *state.layout);

    const int lines = state.lineCount;
    double y;
    // Codes up to 5 are centred on the staff. On five lines, code 6 sits on the middle line (5 / 2
    // = 2 spacings down) and code 7 hangs from the one above it.
    if (r <= 5)
        y = RestStaffMiddle(state) + o;
    else if (r == 6)
        y = state.staffTop + (lines >= 4 ? lines / 2 : lines == 2 ? 2 : lines - 1) * ls + o;
    else
        y = state.staffTop + (lines >= 4 ? lines / 2 - 1 : 0) * ls + o;

    const bool shown = RestShown(state);
    const int colour = hidden ? 3 : RestColour(state, voice);
    if (shown) {
        SetOutputColour(colour);
        DrawGlyphIfVisible(form.glyph, -1, 0, state.x, -y);
    }
    const double left = state.x;
    double right = left + ScaleForSmallStaff(form.width);
    const bool twoLine = r == 6 && lines == 2;
    const double top = y + (twoLine ? 0 : form.top) * ls;
    const double bottom = y + (twoLine ? 2 : form.bottom) * ls;
    // Comes after left is taken, so the box still starts at the glyph while the dots and the next
    // element move right.
    if (r <= 3) state.x += 8 + (normalSize ? 4 : 0);

    for (int i = 0; i < dots; ++i) {
        const double dotX =
            state.x + 3 * hs + ScaleForSmallStaff(form.dotOffset) + (hs + 1) * i + 1;
        // Half a space above the middle, so that on an odd number of lines the dot does not land
        // on a staff line.
        if (shown) DrawGlyphIfVisible("dot", -1, 0, dotX, -(RestStaffMiddle(state) + o - hs));
        right = std::max(right, dotX + 4);
    }
    // Placed 3 units above the rest or the staff, whichever is higher; the smaller y is the higher
    // one.
    if (fermata && shown)
        DrawGlyphIfVisible("fermatau", -1, 0, (left + right) / 2 - 2,
                           -(std::min(top, state.staffTop) - 3));
    Box(state, left, right, top, bottom);

    AdvanceTuplet(state, voice, left, value * kTicksPerUnit, right);
    AdvanceSpansAtRest(state, voice, value);
    if (shown) SetOutputColour(state.colour);

    // Turns the offset into half-space steps for the next voice in the column: o = 4 * s gives 8,
    // so lastLow drops to 6 at most and lastHigh rises to at least 8. A rest in its own column
    // resets both to 14 instead.
    const int shift = static_cast<int>(2 * o / s);
    if (sameColumn) {
        state.lastLow = std::min(state.lastLow, 14 - shift);
        state.lastHigh = std::max(state.lastHigh, 16 - shift);
    } else {
        state.lastLow = state.lastHigh = 14;
    }
    state.anchorX = left;
    state.x += 12 + (normalSize ? 6 : 0);
}
