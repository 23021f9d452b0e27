// Notes and chords: column placement, heads, ledger lines, accidentals,
// dots, stems with flags or beam-slot entries, articulations, fret numbers,
// the object box and the advance.
#include <algorithm>
#include <cmath>

#include "app/shell_settings.h"
#include "render/drawing/primitives.h"
#include "render/painters/internal/painter_state.h"
#include "render/render.h"
#include "render/symbols/glyphs.h"
#include "render/symbols/text.h"
#include "render/view/object_table.h"
#include "render/view/transform.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/render_services.h"
#include "score/view/selection.h"
#include "unicode/utils/str.h"
#include "unicode/utils/winstate.h"

namespace {

constexpr int kMaxHeads = 31;
// Fret numbers are measured and drawn in this same text style; if the two differed, the numbers
// would be off centre.
constexpr int kFretStyle = 28;

// Indexed by the top three bits of a head byte. Entry 0 means no accidental and is null, so it
// must not reach the glyph call.
const char* const kAccidentalGlyphs[8] = {nullptr,  "natural", "sharp",    "flat",
                                          "dsharp", "dflat",   "natsharp", "natflat"};

// The element's bit fields, decoded once for all later steps. The entries of positions are string
// numbers on tablature and staff positions elsewhere, with larger values higher on the page; low
// and high are their extremes.
struct ChordView {
    const uint8_t* e;
    int heads;
    int duration, dots, voice;
    bool grace, cue, stemDown, beamed, newGroup, sameTime, tablature;
    int headSet, cross;
    int positions[kMaxHeads];
    int low, high;
};

// Rebuilds the height of another staff from its settings, as the state describes just the one
// being painted. A normal five-line staff gives 4 * 6 = 24; six tablature lines are 9 apart and
// give 45. A slot out of range falls back to the current staff's height.
double StaffHeightOf(int slot, const PainterState& state) {
    if (slot < 0 || slot >= kStreamSlots) return state.staffHeight;
    const double space = g_staffSmall[slot] ? 4 : 6;
    const double spacing = g_staffTablature[slot] ? static_cast<int>(1.5 * space + 0.5) : space;
    const int lines = std::clamp<int32_t>(g_staffLineCount[slot], 1, 6);
    return lines < 4 ? (2 * lines - 2) * spacing : (lines - 1) * spacing;
}

// The top of the staff the chord's positions are measured from.
double MeasureTop(const PainterState& state, int cross) {
    // A value of 1 measures from the staff above and 2 from the one below, taking the row's middle
    // less half its height. Where that neighbour does not exist, the chord stays on its own staff.
    // The middle of the row below must be known before this row is painted.
    const int row = g_paintRowCount;
    if (cross == 1 && row >= 1 && row - 1 < kPaintRows && state.slot >= 2)
        return g_rowMiddle[row - 1] - StaffHeightOf(state.slot - 1, state) / 2;
    if (cross == 2 && row + 1 < state.layout->staffRecordCount && row + 1 < kPaintRows &&
        state.slot < g_staffCount - 1)
        return g_rowMiddle[row + 1] - StaffHeightOf(state.slot + 1, state) / 2;
    return state.staffTop;
}

// Callers here work with y growing downwards while the drawing calls take it growing upwards,
// hence the sign changes.
void DrawLine(double width, double x1, double yDown1, double x2, double yDown2) {
    ScoreDraw_MoveTo(x1, -yDown1);
    ScoreDraw_LineTo(x2, -yDown2, width);
}

// A diamond head of the black head's size, for head set 2 (the music font
// holds no diamond head).
void DrawDiamondHead(double x, double yDown, double width, double halfSpace) {
    // Left before the path is begun, so Path_BeginFilled and Path_EndFilled stay paired.
    if (g_measureOnly) return;
    Path_BeginFilled();
    // Left, top, right, bottom: x 10, y 50, width 8 and half space 3 give (10,50), (14,47),
    // (18,50), (14,53).
    const POINT points[4] = {{DeviceX(x), DeviceY(-yDown)},
                             {DeviceX(x + width / 2), DeviceY(-(yDown - halfSpace))},
                             {DeviceX(x + width), DeviceY(-yDown)},
                             {DeviceX(x + width / 2), DeviceY(-(yDown + halfSpace))}};
    MoveToEx(g_hdcCurrent, points[0].x, -points[0].y, nullptr);
    for (int i = 1; i < 4; ++i) LineTo(g_hdcCurrent, points[i].x, -points[i].y);
    LineTo(g_hdcCurrent, points[0].x, -points[0].y);
    Path_EndFilled();
}

// The ghost colour 3 wins over the current row's 7.
int RowColour(const PainterState& state, bool ghostTab) {
    if (ghostTab) return 3;
    return g_paintRowCount == g_currentRow ? 7 : state.defaultColour;
}

// True when this chord or the element right after it is marked as sounding at the same time.
// Nothing further ahead is examined, and both bytes read must lie before the page end.
bool SharesColumn(const PainterState& state, const ChordView& chord) {
    if (chord.sameTime) return true;
    const int32_t next = state.offset + state.length;
    if (next + 1 < state.end) {
        const uint8_t* n = state.stream + next;
        if ((n[0] & 7) == kElementChord && (n[1] & 1)) return true;
        if ((n[0] & 7) == kElementRest && (n[0] & 0x80) && !(n[0] & 8)) return true;
    }
    return false;
}

// The marks of the chord, stacked outwards in their order: glyph above,
// glyph below, step above, step below, the code a beam slot keeps.
struct Mark {
    const char* above;
    const char* below;
    int stepAbove, stepBelow;
    // Articulation codes have 0x0100 set, so they cannot be mistaken for a flag bit: a fermata is
    // 0x0101 and an accent 1.
    int code;
    // Set for marks that ignore the side chosen for the chord.
    bool alwaysAbove;
};

// The sequence of tests is the stacking order, from the mark nearest the note to the fermata
// farthest out. The articulation field yields at most one mark and the flags at most seven, so
// eight entries are the most a caller's array must hold.
int CollectMarks(const ChordView& chord, Mark* marks) {
    const int articulation = chord.e[2] >> 5;
    const int flags = chord.e[3] & 0x7F;
    int n = 0;
    if (articulation == 5) marks[n++] = {"dot", "dot", 5, 5, 0x0105, false};
    if (articulation == 6) marks[n++] = {"staccatissu", "staccatissd", 8, 10, 0x0106, false};
    if (flags & 4) marks[n++] = {"tenuto", "tenuto", 6, 6, 4, false};
    if (flags & 1) marks[n++] = {"accent", "accent", 8, 8, 1, false};
    if (flags & 2) marks[n++] = {"marcatou", "marcatod", 8, 8, 2, false};
    if (flags & 32) marks[n++] = {"harmonic", "harmonic", 8, 8, 32, true};
    if (flags & 64) marks[n++] = {"plus", "plus", 10, 10, 64, true};
    if (flags & 8) marks[n++] = {"upbow", "upbow", 14, 14, 8, true};
    if (flags & 16) marks[n++] = {"downbow", "downbow", 12, 12, 16, true};
    if (articulation >= 1 && articulation <= 4)
        marks[n++] = {"fermatau", "fermatad", 10, 11, 0x0101, false};
    return n;
}

}  // namespace

// Runs on undrawn passes too, since the x advance, the spans and tuplets and the object numbering
// depend on it. Each path adds or counts exactly one object. Heads are laid out first, because the
// stem, marks and box are built from the extremes they leave behind.
void PaintChordElement(PainterState& state) {
    const uint8_t* e = state.stream + state.offset;
    const bool draw = state.drawn && !state.countOnly;
    const int row = ElementRow(state);
    // The number this chord's object will get when it is added near the end; the head selection
    // test needs it earlier.
    const int objectIndex = g_objectCount;

    ChordView chord{};
    chord.e = e;
    // Head bytes are read only within the element (its length is checked
    // against the page end by the walk).
    chord.heads = std::clamp(ChordHeadCount(e), 0, std::min(kMaxHeads, state.length - 5));
    chord.duration = ChordDurationCode(e);
    chord.dots = ChordDots(e);
    chord.voice = ChordVoice(e);
    chord.grace = e[4] & 4;
    chord.cue = e[3] & 0x80;
    chord.stemDown = e[4] & 0x20;
    chord.beamed = e[4] & 0x40;
    chord.newGroup = e[4] & 0x80;
    chord.sameTime = e[1] & 1;
    chord.headSet = e[4] & 3;
    chord.cross = (e[2] >> 3) & 3;
    chord.tablature = g_staffTablature[state.slot] != 0;

    const double top = state.staffTop;
    const double s = state.staffSpace, hs = state.halfSpace;
    // A chord without heads gets a box 8 wide and an advance of 8. It returns before g_smallGlyphs
    // is changed, so there is nothing to restore.
    if (chord.heads == 0) {
        ElementPositionX(state.ordinal, state.x, e, row, *state.layout);
        const int x = static_cast<int>(state.x);
        if (draw)
            AddObjectRef(x, x + 8, static_cast<int>(top + s), static_cast<int>(top + 3 * s), row,
                         state.slot, state.offset);
        else
            CountObjectOnly();
        state.x += 8;
        return;
    }
    const int lines = state.lineCount;
    // Start values outside the five-bit position range, so the first head replaces both.
    chord.low = 99;
    chord.high = -99;
    bool anyAccidental = false;
    for (int i = 0; i < chord.heads; ++i) {
        // The low five bits are the staff position and the top three the accidental; on tablature
        // they are the fret and the string. 0x4D is a sharp at position 13, or fret 13 on string
        // 2.
        const uint8_t head = e[5 + i];
        chord.positions[i] = chord.tablature ? head >> 5 : head & 31;
        chord.low = std::min(chord.low, chord.positions[i]);
        chord.high = std::max(chord.high, chord.positions[i]);
        anyAccidental |= (head >> 5) != 0;
    }

    const bool previousSmallGlyphs = g_smallGlyphs;
    // Set before the first use of scaled, which reads it on every call: where ScaleForSmallStaff
    // leaves 9 unchanged, a cue or grace chord gets 6. The previous value must be put back before
    // leaving.
    g_smallGlyphs = chord.cue || chord.grace ? 1 : 0;
    auto scaled = [&](double v) { return ScaleForSmallStaff(v) * (g_smallGlyphs ? 2.0 / 3 : 1); };

    // Placement of the column.
    if (anyAccidental) state.x += 8;
    bool owed = false;
    if (chord.sameTime) {
        // A simultaneous chord returns to the previous chord's column and moves aside if the two
        // ranges overlap or touch. With 10 to 20 remembered, a chord from 21 to 23 still collides.
        // A shift to the left owes 12 units, which the advance at the end pays so that the next
        // element does not move closer.
        state.x = state.lastNoteX;
        if (state.lastLow - 1 <= chord.high && chord.low <= state.lastHigh + 1) {
            if (chord.stemDown) {
                state.x += 8;
            } else {
                state.x -= 6;
                owed = true;
            }
        }
    }
    // Looked up after the column rules above, so that a stored position can replace their result.
    ElementPositionX(state.ordinal, state.x, e, row, *state.layout);
    const double measureTop = MeasureTop(state, chord.cross);
    const double w = scaled(8);
    // Heads displaced by a second go left of a downward stem and right otherwise. Durations of 7
    // and more have no stem, so theirs go right in either case.
    const bool stemLeft = chord.stemDown && chord.duration < 7;
    const double signedW = stemLeft ? -w : w;
    // Compares neighbouring heads, which relies on them being stored from the lowest position up.
    // Two heads at the same position count as a second too.
    bool hasSecond = false;
    for (int i = 1; i < chord.heads; ++i)
        hasSecond |= chord.positions[i] - chord.positions[i - 1] <= 1;
    double x = state.x;
    // The column before the small nudges below. The advance and the remembered note position use
    // it, so the nudges do not carry over to later elements.
    const double columnX = x;
    if (!chord.stemDown || hasSecond) x -= 1;
    if (g_smallGlyphs) x -= 2;
    const double centre = x + (chord.tablature ? 6 : 5);
    // With w 8 and the column at 100, an upward stem stands at 108 (x 99, centre 104) and a
    // downward one at 101 (x 100, centre 105). Tablature stems use the left formula in both
    // directions.
    const double stemX = chord.stemDown || chord.tablature ? centre - w / 2 : centre + w / 2;

    // Colours.
    const bool ghostTab = chord.tablature && !g_printTabRhythm;
    int chordColour = state.colour;
    const int baseColour = chordColour;
    // Selection comes first; voice colours replace colour 7 alone. Voice 2 gives 58 when selected
    // and 62 when voices are shown.
    if (state.selected)
        chordColour = 56 + chord.voice;
    else if (g_showVoiceNumbers && !g_performanceMode && chordColour == 7)
        chordColour = 60 + chord.voice;
    // Ordinals start at 1 and the tags at 0. This test comes last, so a tag of -1 in performance
    // mode overrides even the selection colour.
    if (g_performanceMode && state.ordinal >= 1 && state.ordinal - 1 < kMaxElementPlaces &&
        state.layout->elementPlaceTags[state.ordinal - 1] == -1.0f)
        chordColour = 54;
    // Heads are coloured one by one when this chord is the selected object and no range is
    // selected.
    const bool headsSelectable = g_selectedObject == objectIndex && g_selectionCount == 0;
    const int otherHeadColour =
        g_showVoiceNumbers && !g_performanceMode && baseColour >= 7 && !state.selected
            ? 60 + chord.voice
            : chordColour;
    // Position lines + 15 is the top line. On five lines with hs 3, position 20 lies at offset 0
    // and position 12 at 24, the bottom line.
    auto headY = [&](int p) { return measureTop + static_cast<int>(hs * (lines - p + 15)); };
    {
        ChordAnchor anchor;
        anchor.voice = chord.voice;
        anchor.duration = chord.duration;
        anchor.dots = chord.dots;
        anchor.stemDown = chord.stemDown;
        anchor.tablature = chord.tablature;
        anchor.grace = chord.grace;
        anchor.lowY = headY(chord.positions[0]);
        anchor.highY = headY(chord.positions[chord.heads - 1]);
        anchor.lowString = chord.positions[0];
        anchor.highString = chord.positions[chord.heads - 1];
        for (int i = 0; i < chord.heads; ++i)
            for (int j = 0; j < chord.heads; ++j)
                if (i != j && std::abs(chord.positions[i] - chord.positions[j]) <= 1) {
                    // Counts heads that have at least one neighbour within a position, each once
                    // thanks to the break: 10, 11 and 14 give 2.
                    ++anchor.closeHeads;
                    break;
                }
        anchor.x = state.x;
        // Called on every pass, drawn or not, once state.x holds the final column.
        AdvanceSpansAtChord(state, anchor);
    }
    if (draw) SetOutputColour(chordColour);

    if (draw && state.selected)
        for (int j = 0; j < 32; ++j)
            g_selectedStepPoints[j] = static_cast<int>((20 - j) * hs) +
                                      static_cast<int>(measureTop) + static_cast<int>(s) - 4;

    // Seconds: which heads go to the other side of the stem.
    bool shifted[kMaxHeads] = {};
    // Every second head of a cluster changes sides, starting from the end away from the stem's
    // tip. Positions 10 and 11 shift 11 with the stem up and 10 with it down; 10, 11 and 12 shift
    // just the 11 either way. The loop direction matters, because each step reads the decision
    // made before it.
    if (!chord.stemDown) {
        for (int i = 1; i < chord.heads; ++i)
            shifted[i] = chord.positions[i] - chord.positions[i - 1] <= 1 && !shifted[i - 1];
    } else {
        for (int i = chord.heads - 1; i >= 1; --i)
            if (chord.positions[i] - chord.positions[i - 1] <= 1 && !shifted[i])
                shifted[i - 1] = true;
    }

    const double lineSpacing = state.lineSpacing;
    // String 0 is the bottom line and string lines - 1 the top one.
    auto stringY = [&](int string) { return measureTop + (lines - 1 - string) * lineSpacing; };

    // Reversed extremes, so the first head sets all four. They are kept up on undrawn passes as
    // well.
    double left = 1e9, right = -1e9, upper = 1e9, lower = -1e9;
    // The first ledger positions outside the staff: 22 and 10 on five lines.
    int nextAbove = lines + 17, nextBelow = 15 - lines;
    double accidentalOffset = 0;
    int lastAccidental = -100;
    bool lastStacked = false;
    // Without tablature rhythm, stems, flags and beams are left out in print and in performance
    // mode; elsewhere on screen they appear in the ghost colour.
    const bool showsRhythm = !ghostTab || (!g_printing && !g_performanceMode);
    const int rowColour = RowColour(state, ghostTab);
    const char* headGlyph = chord.duration == 6   ? "mhead"
                            : chord.duration == 7 ? "sbhead"
                            : chord.duration == 8 ? "bhead"
                                                  : "chead";

    for (int i = 0; i < chord.heads; ++i) {
        const uint8_t head = e[5 + i];
        const int p = chord.positions[i];
        const double headX = x + (shifted[i] ? signedW : 0);
        const int headColour = headsSelectable && i < kChordHeads && g_headSelection[i]
                                   ? 56 + chord.voice
                                   : otherHeadColour;
        if (chord.tablature) {
            const int string = head >> 5;
            const double line = stringY(string);
            WCHAR text[8];
            FormatText(text, 8, u"%d", head & 31);
            // A crossed head keeps the fixed width of 7. Fret text is measured in device pixels,
            // so its width is divided by the device scale and zoom to get score units.
            int tw = 7;
            if (chord.headSet != 1) {
                SIZE size{0, 0};
                MeasureTextInFont(text, kFretStyle, &size);
                tw = static_cast<int>(size.cx / (DeviceScaleFactor() * g_scoreZoom));
            }
            // Centres the number near the stem: a width of 7 with the stem at 50 puts a at 49. The
            // division is in whole numbers.
            const double a = stemX - (tw + 1) / 2 + 3;
            if (draw) {
                if (state.hasPositions && g_paintRowCount != g_currentRow && !g_printing)
                    g_drawColour = state.flags->tabBackground;
                else
                    Colour_Set(0);
                // Covers the string line behind the number and must therefore be painted before
                // the text. It changes the drawing colour, which the next line sets again.
                ScoreDraw_FilledRect(a - 3, -(line - 2), tw + 2, -(lineSpacing / 2));
                SetOutputColour(headColour);
                if (chord.headSet == 0)
                    DrawScoreText(headColour, text, kFretStyle, true, false, true, -1, a - 2,
                                  -(line + lineSpacing - 5));
                else if (chord.headSet == 1)
                    DrawGlyphIfVisible("xhead", -1, 0, a + 4, -line);
            }
            if (state.selected) g_selectedHeadX[i] = static_cast<int>(a - 2);
            left = std::min(left, a - 2);
            right = std::max(right, a + tw);
            upper = std::min(upper, line - 2);
            lower = std::max(lower, line + 2);
            // Tablature heads have no ledger lines or accidentals, so the rest of the loop is
            // skipped.
            continue;
        }
        const double y = headY(p);
        // Ledger lines (staves of five lines or more), never drawn twice.
        if (lines >= 5 && draw) {
            const double start = headX - scaled(2) - (hasSecond && stemLeft ? w : 0);
            const double length = w + scaled(4) + OnePixelInScoreUnits() + (hasSecond ? w : 0);
            bool drew = false;
            // Resumes above the ledger lines already drawn for lower heads. On five lines,
            // position 25 draws 22 and 24 and leaves nextAbove at 26, so a following head at 26
            // adds just its own line.
            for (int q = nextAbove; q <= p; q += 2) {
                if (!drew)
                    SetOutputColour(rowColour == 3 && !ghostTab ? 3 : RowColour(state, false));
                drew = true;
                const double ly = headY(q);
                DrawLine(0.4, start, ly, start + length, ly);
            }
            if (p >= lines + 17) nextAbove = (p & ~1) + 2;
            // The lowest head comes first and draws the ledger lines below the staff down to
            // itself: position 7 on five lines draws 10 and 8.
            for (int q = nextBelow; q >= p; q -= 2) {
                if (!drew) SetOutputColour(RowColour(state, false));
                drew = true;
                const double ly = headY(q);
                DrawLine(0.4, start, ly, start + length, ly);
            }
            if (p <= 15 - lines) nextBelow = (p & ~1) - 2;
            if (drew) SetOutputColour(chordColour);
        }
        if (draw) {
            SetOutputColour(headColour);
            if (chord.headSet == 1)
                DrawGlyphIfVisible("xhead", -1, 0, headX, -y);
            else if (chord.headSet == 2)
                DrawDiamondHead(headX, y, w, hs);
            else if (chord.headSet == 0) {
                const double gx = chord.duration >= 7 ? stemX - w - 0.3 + (headX - x) : headX;
                DrawGlyphIfVisible(headGlyph, -1, 0, gx, -y);
            }
            const int accidental = head >> 5;
            if (accidental) {
                // An accidental less than 5 positions above the last one moves left by its width,
                // unless that one was moved already. Accidentals at 10, 12 and 14 therefore use
                // the near, the far and again the near column.
                if (lastAccidental != -100 && p - lastAccidental < 5 && !lastStacked) {
                    accidentalOffset += AccidentalWidth(accidental);
                    lastStacked = true;
                } else {
                    accidentalOffset = 0;
                    lastStacked = false;
                }
                lastAccidental = p;
                // Measured from the leftmost of the head and the normal column, so it also clears
                // a head displaced to the left.
                DrawGlyphIfVisible(kAccidentalGlyphs[accidental], -1, 0,
                                   std::min(headX, x) - scaled(9) - accidentalOffset, -y);
            }
        }
        if (state.selected && i < 32) g_selectedHeadX[i] = static_cast<int>(headX - 2);
        left = std::min(left, headX - 2);
        right = std::max(right, headX + (chord.duration == 7 ? 10 : chord.duration == 8 ? 11 : 8));
        upper = std::min(upper, y - hs);
        lower = std::max(lower, y + hs);
    }

    // Dots, after the outer column.
    if (chord.dots > 0 && draw && showsRhythm) {
        // Dots start right of the widest head: durations 7 and 8 need more room, and so does a
        // second displaced to the right.
        double dotX = x + static_cast<int>(g_smallGlyphs ? scaled(3 * hs) : 3 * hs) + 1;
        if (chord.duration == 7) dotX += scaled(2);
        if (chord.duration == 8) dotX += scaled(4);
        if (hasSecond && !stemLeft) dotX += w;
        for (int i = 0; i < chord.heads && !chord.tablature; ++i) {
            const int p = chord.positions[i];
            // Halving in whole numbers lifts the dot of a head on a line into the space above. On
            // five lines with hs 3, positions 16 and 17 both give offset 9.
            const double y = measureTop + static_cast<int>(hs * ((lines & ~1) - 2 * (p / 2) + 15));
            for (int k = 0; k < chord.dots; ++k)
                DrawGlyphIfVisible("dot", -1, 0, dotX + k * (hs + 1), -y);
        }
    }
    if (draw) SetOutputColour(rowColour);

    // Stem, flags or the beam slot.
    const int beamSlot = chord.voice + (chord.grace ? 4 : 0);
    BeamSlot& slot = state.beams[beamSlot];
    // The open group must be closed before this chord can enter the slot. An unbeamed chord, a
    // duration without flags or the start of a new group closes it; durations of 7 and more leave
    // it open. An undrawn pass empties the slot without painting.
    if (chord.duration < 7 && slot.count > 0 &&
        (!chord.beamed || chord.duration >= 5 || chord.newGroup)) {
        if (draw)
            PaintBeamGroup(state, beamSlot);
        else
            slot.count = slot.articulationCount = 0;
    }
    double stemEnd = 0;
    bool joined = false;
    if (chord.duration < 7) {
        const int d = chord.duration;
        double length;
        // Short durations need longer stems to hold more flags. At full size with hs 3, an
        // unbeamed duration 4 gives 21, duration 2 gives 30 and duration 0 gives 40, before the
        // small additions below.
        if (d >= 3) {
            length = chord.beamed && d < 5 ? hs * 5 : hs * 7;
            if (d == 3)
                length = std::round(length);
            else if (g_smallGlyphs)
                length = scaled(length) / ScaleForSmallStaff(1.0);
        } else {
            length = chord.beamed ? scaled(20 - 4 * d) + 3 * hs : scaled(25 - 5 * d) + 5 * hs;
        }
        length += 1;
        if (chord.stemDown) length += 1;
        const double yHigh = chord.tablature ? stringY(chord.high) : headY(chord.high);
        const double yLow = chord.tablature ? stringY(chord.low) : headY(chord.low);
        // Full-size stems far from the staff are lengthened to end two spaces below the top line,
        // the middle line of five. With hs 3, s 6 and an upward stem from position 4, the distance
        // is 48, so a length of 22 grows to 36.
        if (!chord.cue && !chord.tablature) {
            const double topPosition = lines + 15;
            if (!chord.stemDown) {
                const double distance = (topPosition - chord.high) * hs;
                if (distance > length + 2 * s) length = distance - 2 * s;
            } else {
                const double distance = (topPosition - chord.low) * hs;
                if (length + distance - 1 < 2 * s) length = 2 * s - distance + 1;
            }
        }
        double from, to;
        // The stem begins at the head farthest from its tip, so it passes all heads, and its
        // length counts from the outermost head.
        if (!chord.stemDown) {
            from = chord.tablature ? yLow - 4 : yLow - 1;
            to = yHigh - length;
            upper = std::min(upper, yHigh - 3 * s);
        } else {
            from = chord.tablature ? yHigh + scaled(5) : yHigh + 1;
            to = yLow + length + 1 - scaled(2);
            lower = std::max(lower, yLow + 3 * s);
        }
        // Kept for the marks, which start from this tip when they sit on the stem's side.
        stemEnd = to;
        if (draw && showsRhythm) DrawLine(0.4, stemX, from, stemX, to);
        if (d < 5) {
            // The stem goes into the slot with the number of beams it needs, 5 - d, and the group
            // is drawn when it is flushed. A chord that finds the slot full falls through and
            // draws its own flags.
            if (chord.beamed && slot.count < kBeamSlotNotes && draw) {
                BeamNote& note = slot.notes[slot.count++];
                note = BeamNote{stemX,
                                -to,
                                static_cast<int16_t>(5 - d),
                                static_cast<uint8_t>(ghostTab ? 3 : rowColour),
                                0,
                                static_cast<uint8_t>(chord.stemDown ? 1 : 0),
                                static_cast<uint8_t>(chord.newGroup ? 1 : 0),
                                state.ordinal};
                joined = true;
            } else if (draw && showsRhythm) {
                const int flag = std::clamp(5 - d, 1, 5);
                const char* const up[] = {"flagu1", "flagu2", "flagu3", "flagu4", "flagu5"};
                const char* const down[] = {"flagd1", "flagd2", "flagd3", "flagd4", "flagd5"};
                if (!chord.stemDown)
                    DrawGlyphIfVisible(up[flag - 1], -1, 0, stemX, -(to + scaled(15)));
                else
                    DrawGlyphIfVisible(down[flag - 1], -1, 0, stemX, -(to + scaled(1)));
            }
        }
    }

    // Articulations, stacked outwards by side.
    Mark marks[10];
    const int markCount = CollectMarks(chord, marks);
    if (markCount > 0) {
        bool above;
        // Voices 1 and 3 take their marks below and voice 2 above. Voice 0 puts them opposite its
        // stem, except that they go above whenever another element shares the column.
        if (chord.voice == 1 || chord.voice == 3)
            above = false;
        else if (chord.voice == 2)
            above = true;
        else
            above = SharesColumn(state, chord) || chord.stemDown;
        // True when the marks sit at the tip of the stem rather than at the heads.
        const bool stemSide = chord.duration < 7 && above != chord.stemDown;
        const double staffBottom = top + state.staffHeight;
        const double lineGap = state.lineSpacing;
        double yAbove = stemSide && !chord.stemDown ? stemEnd : upper;
        double yBelow = stemSide && chord.stemDown ? stemEnd : lower;
        // Staccato and tenuto may sit inside the staff, in the middle of a
        // space; the other marks stay outside it.
        if (!chord.stemDown && stemSide)
            yAbove = std::min(yAbove, top + (g_staffSmall[state.slot] ? 12 : 18));
        auto inStaff = [&](double y) { return y > top && y < staffBottom; };
        for (int m = 0; m < markCount; ++m) {
            const bool up = above || marks[m].alwaysAbove;
            const bool inner = marks[m].code == 0x0105 || marks[m].code == 4;
            double y;
            if (up) {
                // Marks other than staccato and tenuto start from the staff edge or farther out,
                // so their step carries them outside the staff.
                if (!inner) yAbove = std::min(yAbove, top + 2);
                y = yAbove - marks[m].stepAbove;
                // Moves outwards to the middle of a space: with the top at 0 and a line gap of 6,
                // y 13 becomes 9 above, while the branch below turns it into 15.
                if (inner && inStaff(y))
                    y = top + (std::floor((y - top) / lineGap - 0.5) + 0.5) * lineGap;
                // The next mark steps on from here, which keeps the stack from overlapping.
                yAbove = y;
            } else {
                if (!inner) yBelow = std::max(yBelow, staffBottom + 3);
                y = yBelow + marks[m].stepBelow;
                if (inner && inStaff(y))
                    y = top + (std::ceil((y - top) / lineGap - 0.5) + 0.5) * lineGap;
                yBelow = y;
            }
            // The box grows with each mark even when nothing is drawn.
            upper = std::min(upper, y - 4);
            lower = std::max(lower, y + 4);
            if (!draw) continue;
            // Marks at the tip of a beamed stem go to the slot and are handed over with the group
            // when it is flushed. Those on the head side, or beyond the slot's room, are drawn at
            // once.
            if (joined && up == !chord.stemDown && slot.articulationCount < kBeamArticulations) {
                slot.articulations[slot.articulationCount++] =
                    BeamArticulation{centre, -y, marks[m].code};
                continue;
            }
            DrawGlyphIfVisible(up ? marks[m].above : marks[m].below, -1, 0, centre, -y);
        }
    }

    // Box and advance.
    if (chord.stemDown || chord.tablature) {
        left += 1;
        right += 1;
    } else {
        left -= w / 2 + 2;
        right -= w / 2 + 2;
    }
    right += static_cast<int>((hs + 2) * chord.dots);
    const int lift = static_cast<int>(hs);
    // Reached once per chord and after all drawing, so the object number matches the objectIndex
    // taken at the start.
    if (draw)
        AddObjectRef(static_cast<int>(left), static_cast<int>(right),
                     static_cast<int>(upper) - lift, static_cast<int>(lower) - lift, row,
                     state.slot, state.offset);
    else
        CountObjectOnly();
    state.lastNoteX = columnX;
    // Kept for a simultaneous chord that follows. The range is widened on the stem's side:
    // positions 14 to 16 with the stem up and s 6 are remembered as 14 to 22, so the collision
    // test above sees the stem as well.
    state.lastLow = chord.low - (chord.stemDown ? static_cast<int>(s) : 0);
    state.lastHigh = chord.high + (chord.stemDown ? 0 : static_cast<int>(s));
    state.lastCrossStaff = chord.cross == 1 || chord.cross == 2;
    // One dot on a normal staff with hs 3 advances 12 + 4 + 6 = 22 from the column; a small staff
    // leaves out the 6.
    state.x = columnX + 12 + static_cast<int>((hs + 1) * chord.dots) +
              (g_staffSmall[state.slot] ? 0 : 6) + (owed ? 12 : 0);
    // Put back before the fingering and tuplet calls, which therefore run at the glyph size in
    // force before this chord.
    g_smallGlyphs = previousSmallGlyphs;

    state.anchorX = columnX;
    DrawPendingFingering(state, left, right, measureTop);
    // A grace note takes no time from the voice's tuplet.
    AdvanceTuplet(state, chord.voice, left - 1,
                  chord.grace ? 0 : DurationTicks(chord.duration, chord.dots), right);
    if (draw) SetOutputColour(state.colour);
}
