// The object painter's state for one call, shared by the element painters.
// Coordinates are score units with y growing downwards from the page top;
// every primitive is given y negated.  User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "render/painters/object_painter.h"
#include "render/symbols/beams.h"
#include "render/symbols/marks.h"
#include "render/view/score_draw.h"

struct PageLayout;

constexpr int kBeamSlots = 8;         // voices 0-3, then their grace notes
constexpr int kBeamSlotNotes = 1024;  // notes one group holds
constexpr int kBeamArticulations = 256;
constexpr int kSpanSlots = 32;  // 4 voices x 8
constexpr int kVoices = 4;

struct BeamSlot {
    BeamNote* notes = nullptr;  // kBeamSlotNotes, work memory of the call
    int32_t count = 0;
    BeamArticulation* articulations = nullptr;  // kBeamArticulations
    int32_t articulationCount = 0;
    bool breakSecondary = false;
};

// A spanning mark open in a pass: its record, its timing and its anchors.
// Types are the mark's code (0-14) or 256 + item code for hairpins.
struct SpanSlot {
    SpanRecord record;
    int32_t length = 0;   // 128ths of a whole note it spans
    int32_t elapsed = 0;  // 128ths passed since it started
    int32_t ordinal = 0;  // element ordinal of its own element
    bool startTaken = false;
    uint8_t byte3 = 0, byte4 = 0;
    double startCursor = 0;  // x cursor of the element where it started
    // Hairpins: offset and length from the next chord's x cursor, the two
    // y values (downward) and the half opening.
    double hairpinOffset = 0, hairpinLength = 0;
    double hairpinY1 = 0, hairpinY2 = 0, hairpinOpening = 0;
};

// A fingering item waiting for the next chord.
struct PendingFingering {
    bool active = false;
    uint8_t digits[5] = {};
    int32_t colour = 7;
    int32_t object = -1;
};

// The ending bracket waiting for its bar lines.
struct PendingEnding {
    int32_t slot = -1;
    int32_t colour = 7;
    double yOffset = 0;
    int32_t barsLeft = 0;
};

struct PainterState {
    PageLayout* layout = nullptr;
    PaintPassFlags* flags = nullptr;
    BracketQueue* brackets = nullptr;
    bool printing = false;
    bool countOnly = false;
    // The pass is drawn (not only walked and recorded).
    bool drawn = true;

    // Page bounds and the walk's position per slot.
    int32_t pageStart[65] = {};
    int32_t pageEnd[65] = {};
    int32_t cursor[65] = {};
    bool hasPositions = false;  // the layout has element positions and rows

    // The element being painted.
    int32_t slot = 0;
    const uint8_t* stream = nullptr;
    int32_t offset = 0;
    int32_t length = 0;  // bytes of the element, within the page
    int32_t end = 0;     // the slot's page end
    bool endPass = false;

    // Staff geometry of the pass.
    double staffSpace = 6, halfSpace = 3, lineSpacing = 6;
    int32_t tabSpacing = 9;
    int32_t lineCount = 5;
    double staffHeight = 24;
    double leftMargin = 60;
    double staffTop = 60;
    double nextStaffTop = 60;
    double x = 68;  // the x cursor
    double lastBarX = 0;
    double staffLineLength = 0;
    int32_t ordinal = 0;  // element ordinal of the page
    int32_t system = 0;
    int32_t elementsInPass = 0;
    uint8_t previousFirstByte = 0xFF;

    // The system: its first staff, top and left, a completed row.
    int32_t systemFirstSlot = -1;
    double systemTop = 0, systemLeft = 0;
    bool rowCompleted = false;

    // Time signature: in force, at the system's start, at the last pass's end.
    int32_t timeNumerator = 4, timeCode = 2;
    int32_t systemTimeNumerator = 4, systemTimeCode = 2;
    int32_t passEndTimeNumerator = 4, passEndTimeCode = 2;
    // Bar lines of the pass and the right end of the last one.
    int32_t barCounter = 0;
    double barEndX = 0;
    // The Performance Mode flag as the walk found it.
    bool performance = false;
    int32_t clefType = 0;
    int32_t keyCount[65] = {};
    bool keySharps[65] = {};

    BeamSlot beams[kBeamSlots];
    SpanSlot spans[kSpanSlots];
    TupletState tuplets[kVoices];
    PendingEnding ending;
    PendingFingering fingering;

    // The last note column: its x, staff-position range and cross-staff flag.
    double lastNoteX = 0;
    int32_t lastLow = -100, lastHigh = -100;
    bool lastCrossStaff = false;
    // A hidden rest was only counted: the next shifted rest is not lifted.
    bool skippedHiddenRest = false;
    // The x the last chord or rest left items to measure from.
    double anchorX = 68;

    // Colours: the element's, the default, and the glyph records.
    int32_t colour = 7;
    int32_t defaultColour = 7;
    bool selected = false;
    GlyphColours normalColours{}, ghostColours{}, alternateColours{};
    uint8_t identityColours[64] = {};
};

// The view row the element's entry names: g_paintRowCount, -1 on slot 0.
int32_t ElementRow(const PainterState& state);
// Advances the object count without an entry (count-only passes).
void CountObjectOnly();

// The element painters, one per element kind.  Each records exactly one
// object entry (or, where the pass is count-only, at least advances the
// count), may set state.endPass, and leaves the x cursor after the element.
void PaintMarkElement(PainterState& state);
void PaintClefElement(PainterState& state);
void PaintKeyElement(PainterState& state);
void PaintTimeElement(PainterState& state);
void PaintChordElement(PainterState& state);
void PaintRestElement(PainterState& state);
void PaintSpanElement(PainterState& state);
void PaintItemElement(PainterState& state);

// What the spanning marks read of the chord being painted.
struct ChordAnchor {
    int voice = 0;
    int duration = 5, dots = 0;
    bool stemDown = false, tablature = false, grace = false;
    double lowY = 0, highY = 0;  // downward y of the first and the last head
    int lowString = 0, highString = 0;
    int closeHeads = 0;  // heads with another head at most a step away
    double x = 0;        // the chord's x cursor
};
// Advances every open spanning mark at a chord: hairpins are drawn, slurs,
// ties, pedals and ornaments take their anchors and may be drawn.
void AdvanceSpansAtChord(PainterState& state, const ChordAnchor& chord);
// The same at an ordinary rest of the voice (value in 128ths).
void AdvanceSpansAtRest(PainterState& state, int voice, int value128);
// A multi-bar rest: every open mark of the voice advances by one bar.
void AdvanceSpansByBar(PainterState& state, int voice);
// The voice's tuplet takes `ticks` of an element whose box starts at
// firstX; closes and draws it at endX when its time is used up.
void AdvanceTuplet(PainterState& state, int voice, double firstX, int32_t ticks, double endX);
// Registers a hairpin item (codes 18, 19) at state.offset.
void RegisterHairpin(PainterState& state, const uint8_t* payload, int32_t payloadLength);
// Draws the pending fingering beside the chord box [left, right].
void DrawPendingFingering(PainterState& state, double left, double right, double measureTop);
// Records an entry with an empty box in `row`.
void RecordEmpty(PainterState& state, int row);

// Draws the bar line at state.offset (bar lines and their box, alignment,
// instrument joins, end-of-staff snap), advancing state.x by the style's
// width.  Returns the bar's cursor x before the advance; barX and style come
// back.  Bar lines the pass does not draw only count.
double PaintBarLine(PainterState& state, int* barX, int* style);
// View row `row` and the row below show staves of one instrument.
bool NextRowSharesInstrument(int row, const PageLayout& layout);
// The staff width of the score in score units.
double StaffWidthUnits();
// Renders and empties the notes of a beam slot (stems, beams, hooks, flags,
// its articulation list).
void PaintBeamGroup(PainterState& state, int slotIndex);
// The staff-start item at state.offset (code 16): places the staff, draws
// its lines, bar number and joining line and opens its row.
void PaintStaffStart(PainterState& state);
