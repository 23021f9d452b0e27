// What the mouse and key code share with the painter about the bar grid of
// the current track: widening a time range to whole notes, counting the notes
// of a bar, and keeping a dragged bar line or note edges on musical
// positions.  User-interface thread; reads and writes the model without
// taking g_modelMutex (the caller holds it when it must).
#pragma once

#include <cstdint>

// Widens start..end (seconds) so that no shown note of the current track
// straddles either end: a note ending at or after start + 0.1 ms that begins
// before start moves start to its notated start, and likewise for end.
void WidenRangeToWholeNotes(float* start, float* end);
// Shown notes of the current track lying in the bar: those before the first
// shown note whose notated start reaches the bar's end (less 0.1 ms) that end
// after the bar's start (plus 0.1 ms).  0 for a bar the track does not have.
uint32_t CountNotesInBar(uint32_t bar);
// Thirty-second notes in a bar of the current track's time signature:
// (32 / denominator) x numerator; 0 without a track or with a denominator of 0.
uint32_t ThirtySecondsPerBar();
// Keeps the bar line g_hoverBar of the current track in bounds while it is
// dragged: onto a note start it almost reaches, at least 0.3 s after the bar
// origin and the previous bar line (and 0.3 s before the next one while the
// later lines stay), never below 0.05 s nor past duration (seconds).
// Positions are rounded to analysis frames.  Always true.
bool ClampDraggedBarLine(double duration);
// Which edges SnapNoteEdgesToGrid moves.
enum : int32_t { kSnapBothEdges = 0, kSnapStartEdge = 1, kSnapEndEdge = 2 };
// Moves the start, the end or both of a note of the current track onto the
// nearest bar line or bar subdivision (of the zoom's grid) within two thirds
// of a thirty-second note.  False when the note is then longer than 18 s or,
// with one edge snapped, shorter than max(1.5 frames, 0.125 s), or when the
// index is no note of the current track.
bool SnapNoteEdgesToGrid(uint32_t note, int32_t which);
// A time rounded to the current track's analysis frames as the grid routines
// do: trunc(max(0, x / secondsPerFrame + 0.5001)) frames; unchanged when the
// track has no frame period.
double RoundToTrackFrames(double seconds);
