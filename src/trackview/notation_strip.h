// Notation strips of the lane pane: the staves of a notation track with the
// reference track's bar lines, clef changes and the notes and rests the
// rhythm pass stored in the notes, engraved in the music font; the staff
// header in the label column; and the engraving of one note's values.
//
// Coordinates are the lane pane's buffer pixels, y downward: x = content x
// - R, where R = the rounded horizontal scroll + the painted region's left.
// Y is the top of a staff's strip: its five lines lie at Y + 44 .. Y + 76,
// and a head at staff position N has its baseline at Y + 124 - 4N.
//
// User-interface thread only, inside the painter, which holds g_modelMutex
// (stem sides are written back into the notes under it).  Fonts are made
// per call and deleted before return; a glyph the font lacks is skipped.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"
#include "render/drawing/primitives.h"
#include "scorebuild/layout/layout_state.h"
#include "trackview/instrument_clef.h"
#include "trackview/lane_drawing.h"

// A lane clef is a Clef: type is the clef kind (1 French violin .. 8 bass,
// 12 treble over bass, 0 none chosen yet), octave the octave mark (0 none,
// 1 "8" below, 2 "8" above, 3 "15" below, 4 "15" above).
using LaneClef = Clef;

// Clef kind of one staff: kind 12 stands for treble on the upper and bass on
// the lower staff, kinds outside 1..8 for treble.
int32_t StaffClefKind(int32_t kind, int32_t staff);

// ---- The strip -------------------------------------------------------------

// Draws every staff of a notation track's lane.  Y: the row's top + 30 (the
// lane scroll is subtracted here).  laneClefs: the track's two cache entries,
// set to the clef in force at the view's left edge.  originX: A, the content
// x of display time 0.  entries: the caller's table of capacity entries
// (BuildLaneNoteTable).  viewStart, viewEnd: display times.
void DrawNotationStrip(int32_t track, int32_t leftX, int32_t rightX, int32_t Y, COLORREF laneColour,
                       LaneClef laneClefs[2], const InstrumentClefRecord& instrument,
                       int32_t transposition, int32_t originX, const RECT& painted,
                       int32_t referenceTrack, StripEntry* entries, uint32_t capacity,
                       Graphics* surface, double trackSeconds, double viewStart, double viewEnd);
// Bar lines of the reference track on staff `staff`, connectors, the final
// bar and (staff 0) the warning about bars the rhythm pass gave up on.
// Y is already scroll-corrected; offsetX = A - R; textX: the buffer x of
// the time area's left edge, where the warning starts.
void DrawStaffLines(int32_t Y, COLORREF laneColour, int32_t width, int32_t offsetX, int32_t track,
                    int32_t staff, Graphics* surface, double trackSeconds, int32_t textX);
// Five lines from x to x + width at Y + 44, 52, 60, 68, 76.
void DrawFiveLineStaff(int32_t x, int32_t Y, int32_t width, COLORREF colour, Graphics* surface);
// The earliest notated start of the beam group and tuplet the note's values
// close, so that a group begun left of the view is reached in time.
double GroupStartTime(int32_t track, int32_t note, int32_t staff, int32_t voice);

// ---- The staff header ------------------------------------------------------

// Clef, key and time signature of each staff, the start line, connector,
// brace, track name and first bar number; stores the header's left x in
// g_staffHeaderLeft.
void DrawNotationLaneLabel(int32_t track, int32_t Y, COLORREF labelColour,
                           const LaneClef laneClefs[2], const RECT& painted, Graphics* surface);
// Each returns its width; with measureOnly nothing is drawn.  0 when the
// music font cannot be made.  The key width is the same for every notation
// lane: 10 x the largest |key| of the notation tracks (at most 7).
int32_t DrawKeyAccidentals(LaneClef clef, int32_t staff, int32_t key, int32_t x, int32_t Y,
                           COLORREF colour, bool measureOnly);
int32_t DrawTimeSignature(int32_t numerator, int32_t denominator, int32_t x, int32_t Y,
                          COLORREF colour, bool measureOnly);
// Digit glyphs "ts0".."ts9" 10 px apart on the DC's font (selected by the
// caller).
int32_t DrawTimeSigDigits(int32_t value, int32_t x, int32_t y, bool measureOnly);
int32_t DrawClefGlyph(LaneClef clef, int32_t staff, int32_t x, int32_t Y, COLORREF colour,
                      bool measureOnly);

// ---- Engraving one note ----------------------------------------------------

// One value of the open beam group.  y values are head positions without the
// glyph's 16-px baseline offset (Y + 108 - 4 x position).
struct BeamGroupEntry {
    int32_t x;
    int32_t lowY;
    int32_t highY;
    int32_t meanY;
    int32_t beams;  // 5 - duration code, at least 0
    int32_t note;
    int32_t part;
    int32_t headSpan;
    bool seconds;
    uint32_t beam;  // NotationPart.beam
    uint32_t stem;  // 0 up, 1 down
};
struct TupletItem {
    int32_t x;
    int32_t y;
    int32_t note;
    int32_t part;
    COLORREF colour;
    uint8_t actual;
    uint8_t normal;
};
constexpr int kBeamGroupCapacity = 256;
constexpr int kTupletCapacity = 32;
// What DrawBarNotation carries from one call to the next within one voice
// of one staff; the first flag of a call clears it (the tuplets only on a
// rests call).
struct BarNotationState {
    BeamGroupEntry beamGroup[kBeamGroupCapacity];
    int32_t beamCount;
    TupletItem tuplets[kTupletCapacity];
    int32_t tupletCount;
    int32_t previousHeadX;
};
extern BarNotationState g_barNotation;

constexpr int kAccidentalPositions = 32;

// Engraves the rests before note `note` (rests) or its own values, spread
// over spanSeconds from startSeconds.  accidentals: the voice's memory by
// staff position (the strip's).  originX = A - R.  barFlagged: the rhythm
// pass gave up on the note's bar.  With noDraw nothing is drawn and no font
// made, but the memory, the open groups and the stem sides change as if
// drawn.  Returns the head width + the last value's x - originX.
int32_t DrawBarNotation(int32_t voice, int32_t voiceCount, int32_t key, int32_t transposition,
                        LaneClef clef, double spanSeconds, int32_t track, int32_t note,
                        int16_t accidentals[kAccidentalPositions], int32_t originX, int32_t Y,
                        bool barFlagged, COLORREF laneColour, bool rests, bool noDraw,
                        double startSeconds, bool first, Graphics* surface, double trackSeconds,
                        int32_t staff);
