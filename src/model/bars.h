// Bars and tempo: conversions between times and fractional bar numbers on the
// reference grid (the track with the most bars), the bar holding a time, the
// tempo a bar list implies, stepping between bars and the voices of a bar.
//
// Bar i of a track spans [barEnd[i-1], barEnd[i]) with barOrigin in place of
// barEnd[-1].  A fractional bar number is i + (t - start of bar i) / (length
// of bar i).  Times of other tracks are carried onto the current track's grid
// by the track view's mapping (MapTimeToCurrentGrid).  With note mode bit 0x08
// the time <-> bar conversions are the identity.
//
// Bar lists come from files and edits: nothing here reads past barCount and
// a bar of zero length never divides by zero.  Callers hold g_modelMutex or
// run on the user-interface thread; nothing here locks.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// Fractional bar of a time on the reference grid; -1 before the first bar,
// barCount - 0.001 past the last, 0 when the reference track has no bars.
float TimeToBar(float seconds);
// Time of a fractional bar.  Past the last bar: the end of the last bar.
// Below 0: bar 0's span extended backwards.  0 when there are no bars.
float BarToTime(float bar);
// Index of the bar holding time, looking one frame of the current track and a
// millisecond ahead; start and end (either may be null) get the bar's mapped
// span, or -1 when there is none.  With useReference the reference track's
// bars, else the current track's.  barCount when no bar ends after the
// look-ahead, 0 without bars.
int32_t BarIntervalAt(float* barStart, float* barEnd, float seconds, BOOL useReference);
// Where the time lies within the bar BarIntervalAt finds for it (0 at its
// start, 1 at its end).  Within the look-ahead before a bar line the result
// belongs to the next bar and is slightly negative.  0 without bars, past the
// last bar or for a bar of zero length.
float BarFractionAt(BOOL useReference, float seconds);
// Tempo in quarter notes per minute implied by the mean bar length of track
// (negative = current), in the current track's time signature.  120 without
// bars, with a mean bar length that is not positive or a denominator of 0.
int32_t TrackTempo(int32_t track);
// TrackTempo of the first track that has bars and either is the only track or
// is no audio-note track; g_songTempo when there is none.
int32_t TempoFromFirstBarredTrack();
// Current track: the last visible note before note that ends by the start of
// note's bar (+1 ms); 0 when there is none.
int32_t PrevBarLastNote(int32_t note);
// Current track: the first visible note after note that starts at or after
// the end of note's bar (-1 ms); the last index when there is none or note is
// the last.  Past the last bar the end of the last bar is used.
int32_t NextBarFirstNote(int32_t note);
// Voices used in bar of track (an index, not -1) by the visible notes of
// note-list index list: the highest voice + 1, at least 1 (voice 0xFF is
// none).  1 for a bar or track that does not exist.
uint8_t CountVoicesInBar(int32_t track, uint8_t list, int32_t bar);
