// Pitch traces and lane shapes: the drawing operations the track view's
// painter, note overlays and notation strips call.  All run on the
// user-interface thread inside the paint, with the model mutex held by the
// painter; nothing here locks.
//
// Pixel buffers are 32-bit (blue in the low byte), rows stored bottom-up, one
// row = width pixels; rows outside a buffer are never written.  Colours are
// COLORREF values (red in the low byte).  Only notes the note filter shows
// are drawn or counted.
#pragma once

#include <cstdint>

#include "model/records.h"
#include "platform/win32/types.h"
#include "render/drawing/primitives.h"
#include "trackview/instrument_clef.h"
#include "trackview/pitch_mapping.h"

// Where a pitch trace goes: the pitch pane's buffer, its update rectangle
// (window coordinates; buffer row of window row y = update.bottom - y), the
// visible frames [firstFrame, endFrame) of the current track, the content x
// of time 0, the transposition (key offset) and the pane's geometry.
struct PitchTraceTarget {
    uint32_t* pixels;
    int32_t width;
    int32_t height;
    RECT update;
    int32_t firstFrame;
    int32_t endFrame;
    int32_t originX;
    int32_t transposition;
    PitchPaneGeometry geometry;
};
// Writes the trace of chord entry `entry` of a note of the current track into
// the buffer, one vertical run per column from the previous column's row,
// blended toward its colour with an opacity from its amplitude.  A drag
// contour (the copy being dragged) replaces the entry's own.  Draws nothing
// when no processed copy can be made.  Always true.
bool DrawPitchTrace(const NoteRecord& note, int32_t entry, bool selected, bool current,
                    double cursorSeconds, const PitchTraceTarget& target,
                    const NoteContour* dragContour);
// The columns of DrawPitchTrace from a processed copy already made (drag: the
// copy stands for a drag contour).  The copy is only read.
void DrawPitchTraceColumns(const NoteRecord& note, const NoteContour& copy, bool selected,
                           bool current, double cursorSeconds, const PitchTraceTarget& target,
                           bool drag);
// The opacity and colour blend the traces use: each channel becomes
// old x (255 - a) / 255 + c x a / 255, each term truncated.  The colour is a
// COLORREF, the pixel blue-low.
uint32_t BlendPixel(uint32_t pixel, COLORREF colour, int32_t alpha);

// Whether p + a is a staff line of the record's staff kind.
bool IsStaffLinePitch(const InstrumentClefRecord& record, int32_t transposition, int32_t pitch);
// Stores y in g_staffLineY when p + a is an outer or second line (the bottom
// lines as y - 1).
void RecordStaffLineY(const InstrumentClefRecord& record, int32_t transposition, int32_t pitch,
                      int32_t y);
// The pitches around MIDI pitch b that need ledger lines; lowest and highest
// keep the caller's values inside the staff.  parity: 1 when the staff step
// of 24 + a is even.
void EntryLedgerRange(const InstrumentClefRecord& record, int32_t transposition, int32_t pitch,
                      int32_t* lowest, int32_t* highest, int32_t* parity);

// The lane pane's buffer and the update rectangle.  Buffer row of lane-pane
// window row y is lanePane - y (lanePane = LanePaneHeightInUse()).
struct LaneTarget {
    uint32_t* pixels;
    int32_t width;
    int32_t height;
    RECT update;
};
// The row of an audio track: background, bar lines, rules, edge indicators
// and a miniature of its pitch traces in a window of maxPitchSpan semitones
// centred on its notes.
void DrawAudioLane(int32_t track, int32_t leftX, int32_t rowY, COLORREF colour,
                   const LaneTarget& target, int32_t maxPitchSpan, int32_t originX,
                   Graphics* surface, double viewStart, double viewEnd);
// The label of an audio track's row; sets g_labelColumnRight.
void DrawAudioLaneLabel(int32_t track, int32_t rowY, COLORREF colour, const RECT& update,
                        Graphics* surface);
// Distance texts and arrows at both ends of a row pointing to the nearest
// notes outside the view; for the current track's row also sets
// g_noteBeforeView and g_noteAfterView.  bars: distances in bars, else
// seconds.  bufferLeft: the window x of the bitmap's column 0 (the update's
// left edge).
void DrawLaneEdgeIndicators(int32_t track, int32_t rowY, COLORREF colour, bool bars,
                            Graphics* surface, double viewStart, double viewEnd,
                            int32_t bufferLeft = 0);
// The range the edge indicators measure from: the whole view's, so that a
// repaint of part of the view neither points at notes in view nor moves the
// indicators; a score pass keeps the range it was given.
void EdgeIndicatorRange(double* viewStart, double* viewEnd);
// The neighbours DrawLaneEdgeIndicators points at: i = the first note inside
// the view with a 64-px margin (else the first after it), j = the last
// inside (else the last before it).
void LaneEdgeNeighbours(int32_t track, double viewStart, double viewEnd, int32_t* first,
                        int32_t* last);
// The text of an edge distance ("%d%s" with " bar", " bars", " sec" or
// " secs"); false (no indicator) below 1.
bool EdgeDistanceText(double distance, bool bars, WCHAR* out, int capacity);

void DrawGrandStaffBrace(int32_t x, int32_t y, bool wide, COLORREF colour, Graphics* surface,
                         double height);
void DrawSelectedTrackMarker(int32_t track, Graphics* surface, const RECT& update, COLORREF colour);
void DrawBarNumber(int32_t x, int32_t y, COLORREF colour, int32_t number);
void DrawTrackNameLabel(const WCHAR* name, int32_t rightX, int32_t baselineY, int32_t maxWidth,
                        COLORREF colour);
// The text DrawTrackNameLabel shows: the name, else the instrument's short
// name, else the name cut at the end with "." added, whichever first fits
// maxWidth as `measure` measures it.
void FitTrackName(const WCHAR* name, int32_t maxWidth, int32_t (*measure)(const WCHAR*, int),
                  WCHAR* out, int capacity);

// One entry of the notation strips' scratch table.
struct StripEntry {
    int32_t note;
    int32_t part;
    int32_t bar;
};
// A table with room for the largest per-list sum of the shown notes' rhythm
// parts (at least one entry), uninitialised; the caller frees it (delete[]).
StripEntry* BuildLaneNoteTable(uint32_t* capacity = nullptr);
// Displayed length of the reference track in seconds.
float ReferenceTrackDisplayLength();
