// The passes that clean up a track's notes after an analysis run: splits at
// pitch and level steps, pruning of masked contour parts, trimming of quiet
// tails and the note filter's level scores.
//
// Every pass works on note list 0 of a track and on the contour of each
// note's first chord entry; a note without that contour is left alone.
// Amplitudes are the contours' 16-bit harmonic amplitudes, levels in dB are
// 20 log10(x / 32768) (-180 dB for x <= 0) and frame counts come from the
// track's secondsPerFrame.
//
// Threads and locks: the wave-data thread at the end of a run (after the
// workers have stopped), the project reader (PruneMaskedContourParts) and the
// track view's edits (TrimNoteSilentTail).  g_modelMutex guards the notes;
// each entry says who takes it.
#pragma once

#include <cstdint>

#include "model/records.h"

// Splits the current track's notes where the pitch moves to another stable
// pitch or the level rises in a clear step (notes made by a split are visited
// too), moves the start of every note but the parts of level steps with
// TrimNoteRisingHead, then re-sorts the whole list.  Takes g_modelMutex for
// the whole pass.
void TrimAndSplitNotes();
// Removes the parts of each note's contour that the rest of the track masks:
// top harmonics that never rise above the floor, the tail after the last
// frame that does (the note's spans shrink in proportion) and amplitude
// layers that never do.  Harmonics that are off stay off.  track < 0 means
// the current track.  Takes g_modelMutex.
void PruneMaskedContourParts(int32_t track);
// Cuts the frames at the end of the note's contour that stay more than 5 dB
// below the loudest frame of its second 50 ms; the note's end and analysed
// end follow the contour's new end.  Current track's frame length.  The
// caller holds g_modelMutex.
void TrimNoteSilentTail(NoteRecord* note);
// Gives a note (not a steady one) whose contour is shorter than a pitch
// track must last at its frequency (MinTrackSeconds) the highest filter
// score, so that any raised filter hides it: the run's end calls it once the
// quiet tails are cut, when a thump at another note's attack has shrunk to
// the little it sounds.  Current track's frame length.  The caller holds
// g_modelMutex.
void HideNoteShorterThanTrack(NoteRecord* note);
// Gives a note (not a steady one) that starts in a broadband hit's ring (from
// kHitReachSeconds before a hit that the run's hit finder found to
// kHitRingSeconds after it) and whose level
// falls more than kHitFallDecibels within kHitRingSeconds of its early peak
// (the highest level of its first kHitPeakSeconds; a contour that ends before
// counts as silent there) the highest filter score: the noise of a drum or
// other hit gives pitches wherever its spectrum peaks, and they die with the
// hit, while a note played with it settles.  A short note without a hit keeps
// its score however fast it ends.  Call it before the quiet tails are cut, on
// the whole contour.  Current track's frame length.  The caller holds
// g_modelMutex.
void HideHitTrace(NoteRecord* note);
inline constexpr double kHitReachSeconds = 0.035;
inline constexpr double kHitPeakSeconds = 0.05;
inline constexpr double kHitRingSeconds = 0.1;
inline constexpr double kHitFallDecibels = 13.0;
// Moves the start of a note (not a steady one) to where the level of its
// contour first crosses half the highest level of its first 0.1 s (for a low
// note, of its measurement window and 50 ms), between two frames' centres, or
// a slow rise's earlier start, and cuts the contour's frames before the frame that
// holds the new start.  The start, notated start and analysed start move by
// the same time; the contour's frames stay counted from the start's frame.
// Current track's frame length.  The caller holds g_modelMutex.
void TrimNoteRisingHead(NoteRecord* note);
// Gives every note of the current track that ends at or after the first
// unscored note (less 1 s) and before upper (seconds; 0 = no bound) its
// filter score from NoteLevelFromContour, marks it scored and sets the note
// filter to kRecommendedNoteSensitivity.  Nothing on a track with TrackFlags
// 0x10.  Sets the progress bar every 16th note.  second is not used.  Takes
// g_modelMutex between progress updates.
void SetNoteFilterScores(float upper, float second);
// How far the note's first 0.1 s lies below its loudest overlapping
// neighbour: 0 as loud or louder, rising with the gap in dB to 1 at 50 dB or
// more below.  The caller holds g_modelMutex.
float NoteLevelFromContour(int32_t track, int32_t note);
