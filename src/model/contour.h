// Note contours: allocation into pooled blocks, copying, resizing, re-laying
// and shortening, the per-frame accessors and phase recomputation.
//
// Storage: all per-harmonic data lie in four blocks (trackPool and the
// frequency, amplitude and phase pools).  With L = the sum over the first
// harmonicCount harmonics of max(seriesCount, 1), C = capacityFrames and
// F = 1 for a Steady contour else C: amplitude and phase pools hold L x C
// entries, the frequency pool L x F.  Inside a harmonic, series s of frame
// index i lies at s x frames + i (frames = endFrame - firstFrame, the current
// stride, not the capacity); a Steady contour's frequency series s at s.
//
// Ownership: a contour is owned by its chord entry; it owns its three
// per-frame arrays, trackPool and the pools.  Records and arrays come from the
// model's heap calls.  Release with FreeContour (or ClearContour and then the
// record itself).
//
// Locks: contours are part of the model: edits happen under g_modelMutex or
// on the thread that builds the note.  Every accessor accepts a null contour
// (0, nothing stored); out-of-range harmonics, series and frames read as 0 and
// writes outside the frame range are ignored.
#pragma once

#include <cstdint>

#include "model/records.h"

// A zeroed record from the model heap, or null.  Arrays are not allocated.
NoteContour* NewContourRecord();
// ClearContour and release of the record itself; null is ignored.
void FreeContour(NoteContour* contour);

// Copies the 48 series counts (null = all 1), allocates the three per-frame
// arrays for capacity frames (0 = 4096) and the pools for harmonicCount
// harmonics (0 = 48).  Does not set harmonicCount; pool contents are
// undefined.  On failure the contour is left without arrays, false.
bool AllocContourArrays(NoteContour* contour, int32_t frames, const uint8_t* seriesCounts,
                        int32_t harmonicCount);
// Allocates trackPool (cleared) and the three pools for the first h harmonics
// and points harmonics[0..h-1] into them.  capacity 0 = 4096.
bool AllocContourHarmonics(NoteContour* contour, int32_t h, int32_t capacity,
                           int32_t frequencyEntries);
// Deep copy with the next id.  With widen (ignored for a Steady source) the
// copy has 48 harmonics and harmonic j takes the source harmonic numbered
// j + 1.  On an array failure *out holds the record without arrays (the
// caller releases it) and the result is false; null *out when even the
// record cannot be made.
bool DuplicateContour(const NoteContour* source, NoteContour** out, bool widen);
// Changes the capacity (0 = 4096), keeping the data and the series stride.
bool ResizeContour(NoteContour* contour, int32_t capacity);
// Re-lays every series from the current stride to newFrames (raising the
// capacity first when needed).  The caller then sets firstFrame and endFrame.
bool RestrideContour(NoteContour* contour, int32_t newFrames);
// Removes count frames from start: at firstFrame the remaining frames keep
// their numbers, elsewhere the later frames move count frames earlier.
void DeleteContourFrames(NoteContour* contour, int32_t start, int32_t count);
// Releases arrays and pools; harmonicCount and seriesCount are kept.
void FreeContourArrays(NoteContour* contour);
// harmonicCount = 0, then FreeContourArrays.
void ClearContour(NoteContour* contour);

// Frames covered (endFrame - firstFrame).
inline int32_t ContourFrames(const NoteContour* contour) {
    return contour->endFrame - contour->firstFrame;
}

float ContourFundamentalAt(const NoteContour* contour, int32_t frame);
// Series s < 0 asks for the frequency tied to the fundamental (number x f0,
// stretched by the inharmonicity) when the harmonic has a number.
float ContourHarmonicFrequency(const NoteContour* contour, int32_t harmonic, int32_t frame,
                               int32_t series);
void SetContourHarmonicFrequency(NoteContour* contour, int32_t harmonic, float value, int32_t frame,
                                 int32_t series);
void SetContourFundamental(NoteContour* contour, int32_t frame, float value, bool shiftHarmonics);
double ContourHarmonicAmplitude(const NoteContour* contour, int32_t harmonic, int32_t frame,
                                int32_t series);
uint32_t ContourHarmonicPhase(const NoteContour* contour, int32_t harmonic, int32_t frame,
                              int32_t series);
int16_t ContourFrameWord(const NoteContour* contour, int32_t frame);
// Sum of series-0 amplitudes of harmonics first .. end-1 (end 0 or beyond the
// count = all); disabled harmonics skipped; out[k] (when given) grows by each.
double SumHarmonicAmplitudes(const NoteContour* contour, int32_t frame, int32_t first, int32_t end,
                             double* out);

// A phase in [0, 6.283185207179586]; negative, NaN and 0 results are 0.
double WrapPhase(double phase);
// Two phases in 1/10000 radian, the first in the low 16 bits.
uint32_t PackPhasePair(float first, float second);
// Rebuilds phase-continuous phases of every enabled series (track < 0 =
// g_currentTrack; nothing when that is negative too).  Steady contours are
// left alone.  With chooseStart the start phases are chosen from the stored
// phases 50 ms in; otherwise they start at 0.  Clears PhasesStale.
void RecomputeContourPhases(NoteContour* contour, int32_t track, float stretch, bool chooseStart);
