// The frame index of a job's pitch tracks: for every job frame up to the end
// of the tracked tail, the open harmonic tracks that have a point there, and
// the work lists of the harmonic measurement.  Part of a worker's context,
// allocated once per run; frames are job-relative.
//
// Threads: private to the analysis worker that owns the context.
#pragma once

#include <cstdint>

#include "engine/pitch/pitch_track.h"

struct AnalysisContext;

constexpr uint32_t kFrameIndexEntries = 1152;  // entries per frame; more are not listed
// An entry is known elsewhere by frame x kFrameIndexEntries + its place in the
// frame's list, in the low 24 bits.
constexpr uint32_t kPackedEntryMask = 0xFFFFFF;

inline uint32_t PackFrameEntry(uint32_t frame, uint32_t entry) {
    return (frame * kFrameIndexEntries + entry) & kPackedEntryMask;
}

struct FrameTrackIndex {
    uint32_t frames;   // core end + g_trackingTailFrames of the run
    uint16_t* counts;  // per frame
    // Parallel lists, kFrameIndexEntries per frame: the point at the frame
    // and its track.
    TrackPoint** points;
    PitchTrack** tracks;
};

// A measurement of the harmonic measurement that has started and whose
// partial is not yet taken out of the band signals, with its window's frames.
struct OpenMeasurement {
    PitchTrack* track;
    int32_t frame;
    int32_t windowStart;
    int32_t windowEnd;
};

// The smoothing and segmentation arrays of a context: the index and the two
// work lists, each list long enough for every entry of the index (and for
// every track slot, which the group steps use as scratch).
struct TrackSmoothingSection {
    FrameTrackIndex index;
    uint32_t listCapacity;
    uint32_t* measureList;      // packed entries
    OpenMeasurement* openList;  // in start order
    uint32_t openCount;
};

// Sizes from the run's frame counts (after SetupAnalysisRun).  False when
// memory runs out; what was made stays for FreeTrackSmoothing.
bool AllocTrackSmoothing(TrackSmoothingSection* section);
// Safe on a partly made or already freed section.
void FreeTrackSmoothing(TrackSmoothingSection* section);
// Empties the index and the open list (every job).  Only the counts are
// cleared: nothing reads an entry past its frame's count, or a list entry,
// before it is written.
void ResetTrackSmoothing(TrackSmoothingSection* section);

// Lists, for every frame of the index, the open harmonic tracks with a point
// there (in slot order, the first kFrameIndexEntries), ordered by point
// fundamental, then group, then harmonic number; equal ones keep slot order.
void BuildFrameTrackIndex(AnalysisContext* context);

// The index entry's point and track when the entry still stands for a point
// of an open track at that frame (a split may have cut or closed its track
// since the index was built); null otherwise.
TrackPoint* LiveIndexPoint(const FrameTrackIndex& index, uint32_t frame, uint32_t entry,
                           PitchTrack** track);
