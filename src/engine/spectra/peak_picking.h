// Peak picking and the low-frequency noise map.  After a block's spectra are
// computed, each frame's fine BinRecords are grouped into peak regions; the
// regions at or below 250 Hz are followed from frame to frame, and those that
// form stable tones (held longer than their required run) are taken out of
// the map.  What stays marked is weak or short-lived low-frequency energy,
// under which later stages suppress low peaks that are not clearly above it.
//
// Frames f0 = S - g_peakMarginFrames .. f1 = E + g_peakMarginFrames +
// g_lookAheadFrames - 1 of the block are processed.  Frame S - 1 is taken from
// the previous job's BlockResult, so consecutive jobs pick peaks strictly in
// job order whatever the number of workers.
//
// Threads: the worker that owns the context; the hand-over of the block's last
// frame happens under g_blockResultMutex.
#pragma once

#include <cstdint>

#include "engine/spectra/spectra.h"

struct AnalysisContext;
struct RegionPeak;

constexpr uint32_t kSeedsUnlisted = 0xFFFFFFFFu;

enum PeakMark : uint8_t {
    kMarkNone = 0,         // not in the noise map
    kMarkKept = 100,       // in the noise map
    kMarkReached = 253,    // reached while following a track
    kMarkMember = 254,     // member of the track being judged
    kMarkCandidate = 255,  // at or below 250 Hz, not yet judged
};

// A seed candidate: its record's level beside its code (frame << 16 | bin),
// so that the seeds are ordered without reaching back into the records.
struct PeakSeed {
    double level;
    uint32_t code;
};

// Working arrays of the peak picking, made with the context (owned).
struct PeakPickingSection {
    RegionPeak* binOrder;  // N region candidates
    PeakSeed* seeds;       // frames x N seed candidates
    // Per processed frame k (frame - f0): how many seeds FormFrameRegions
    // listed at seeds + k N, or kSeedsUnlisted.  frames entries.
    uint32_t* frameSeeds;
    // frames x N: at row k, in bin order, the bins of frame k that
    // FormFrameRegions left with a level or a frequency, the only ones the
    // map's last steps change; frameRegionBins[k] of them, or kSeedsUnlisted.
    uint16_t* regionBins;
    uint32_t* frameRegionBins;
    uint32_t frames;
    BinRecord* previousRecords;  // N: the previous job's last frame
    uint32_t seedCapacity;
    // The records of the track being judged, as seeds are coded.
    uint32_t* members;
    uint32_t memberCount;
    uint32_t memberCapacity;
};
bool AllocPeakPicking(PeakPickingSection* section);
void FreePeakPicking(PeakPickingSection* section);

// Runs on the block's fine records after all its spectra are computed.  Waits
// for the previous job's records (stage kStageFineRecords) and publishes its
// own last frame.  False (and nothing published) when that wait ended because
// an earlier job was abandoned; nothing is written then either, unless
// regionsFormed.  regionsFormed: FormFrameRegions has been called on every
// frame of the block as its spectra were made.
bool PickSpectralPeaks(AnalysisContext* context, bool regionsFormed = false);

// The regions and candidate marks PickSpectralPeaks makes on a frame of the
// block, made as soon as the frame's spectra are, while its records are in the
// cache; frames the peak picking does not process are left alone.
void FormFrameRegions(AnalysisContext* context, int32_t frame);

// Follows the region of (frame, bin) in direction +-1 through the frames of
// the block: each step takes the overlapping region of at least `level`
// closest in frequency and marks it kMarkMember (already marked) or
// kMarkReached, and lists it among the members of the track being judged.
void FollowPeakTrack(AnalysisContext* context, int32_t frame, int32_t bin, int32_t direction,
                     double level);
