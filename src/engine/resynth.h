// Additive re-synthesis of analysed notes for playback: every sounding note
// is rebuilt from its processed contour as a sum of sinusoidal partials, one
// block at a time, loudest partials first within a real-time budget.
//
// Thread: the audio playback thread.  ResynthesiseBlock takes g_modelMutex
// for the whole block; the other routines expect it held.  The item buffer
// g_resynthItems is used by that one thread only.
#pragma once

#include <cstdint>

#include "model/records.h"

// Seconds a note sounds after its end: its tail level L (0..7, from the tail
// bits of chord entry 0's contour flags: 0x0008 gives 4, 0x0002 gives 2,
// 0x0080 gives 1) x 12 x hopSamples / sample rate of the current track.  0
// without a contour, without a current track or with a sample rate of 0.
float NoteTailExtension(const NoteRecord* note);

constexpr uint32_t kMaxResynthItems = 18432;
constexpr uint32_t kMaxStretchedWindowSets = 256;
constexpr int kWindowSetRamps = 8;

// One partial to render: a harmonic slot of a processed contour.
struct ResynthItem {
    NoteContour* contour;  // owned by the block; several items may share it
    NoteContour* second;   // always null
    int32_t harmonic;      // slot index
    float peak;            // largest series-0 amplitude of the slot
    float stretch;         // the note's time-stretch ratio
};

// Raised-cosine fade-in ramps for a hop of n samples: ramp i (0..6) has
// trunc(n / 2^i + 0.5) values rising to exactly 1; ramp 7 is empty.
struct WindowSet {
    double* ramp[kWindowSetRamps];
    int32_t length[kWindowSetRamps];
    int32_t hop;  // the n it was built for
};

// Allocated on first use (kMaxResynthItems entries) and kept for the run.
extern ResynthItem* g_resynthItems;

// Samples per playback block: the smallest power of two, at least 2, not
// below trunc(g_playbackRate / 20).
uint32_t ResynthBlockLength();

// Adds the notes sounding in analysis frames [firstFrame, endFrame) of the
// current track's time base into out: planar floats, blockLength values per
// channel (blockLength = ResynthBlockLength()), zeroed by the caller.
// Channels 0 and 1 are rendered (one channel: mono); further channels are
// left alone.  Tracks: the current one with currentTrackOnly, else the
// selected ones, else all.  Stops after the item during which 70 % of the
// block's duration (in Clock() milliseconds) is spent.
void ResynthesiseBlock(float* out, int32_t firstFrame, int32_t endFrame, int32_t channels,
                       bool selectedOnly, bool currentTrackOnly);

// Items of track's notes (indexes of note list 0 in start order, count of
// them) that sound in [firstFrame, endFrame), sorted by peak, loudest first;
// at most kMaxResynthItems.  *mostSeries is raised to the largest series
// count of a collected slot.  The caller frees the items' contours (each
// once).
void CollectResynthItems(int32_t track, const int32_t* order, uint32_t orderCount,
                         int32_t firstFrame, int32_t endFrame, bool selectedOnly,
                         ResynthItem* items, uint32_t* itemCount, int32_t* mostSeries);

// Adds series `series` of harmonic slot `harmonic` of a processed contour
// (frames already absolute on the track) into the block, with its tail copies.
// Block length is ResynthBlockLength(); item is the item being rendered
// (unused but for the caller's bookkeeping); ramps from windows.
void RenderPartial(NoteContour* contour, float* out, int32_t harmonic, int32_t track,
                   int32_t firstFrame, int32_t endFrame, float stretch, int32_t series,
                   int32_t channels, const ResynthItem* item, const WindowSet* windows);

// One sinusoid run of runLength samples starting at sample start of the
// block, faded in and out over trunc(runLength x fadeFraction + 0.5)
// samples centred on its ends (the ramp is used when it is long enough, else
// a ramp of the fade's own length is computed).  phase0/phase1 in radians for
// channels 0 and 1; pan -32767 (left) .. +32767 (right), 0 = both full.
void RenderSineRun(float* out, uint32_t blockLength, int32_t start, int32_t runLength,
                   double frequency, double amplitude, double phase0, double phase1, int32_t pan,
                   int32_t channels, const double* ramp, int32_t rampLength, double fadeFraction);

// Builds the ramps for hop n (false when memory runs out; the set is then
// empty).  FreeWindowSet releases them.
bool BuildWindowSet(WindowSet* set, int32_t n);
void FreeWindowSet(WindowSet* set);

// Playback level 0..255 of the contour's first instrument candidate on track:
// the state byte of its instrument slot (the empty id counts as id 0; ids of
// 512 or more give 0).
uint8_t InstrumentPlaybackLevel(const NoteContour* contour, int32_t track);

// Tail level 0..7 of a contour's flags.
uint32_t ContourTailLevel(uint16_t flags);
