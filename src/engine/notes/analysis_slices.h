// The engine's per-frame output: a job's finished pitch tracks become, frame
// by frame, harmonic groups (one per pitch or band component, its harmonics in
// 48 numbered slots) in the shared slice buffer, from which the note builder
// makes notes of the current track.
//
// Threads and locks: TransferBlockNotes runs on an analysis worker on its own
// context; FillAnalysisSlices on the worker whose turn it is, strictly in job
// order, with g_sliceMutex held.  The slice buffer, its count and
// g_slicesReadyCopy are guarded by g_sliceMutex; the buffer is made and freed
// by the wave-data thread while no worker writes (AllocSliceBuffer, the end
// of a run) and freed by the last job.
#pragma once

#include <cstdint>

#include "engine/tracks/pitch_tracks.h"

struct AnalysisContext;

constexpr uint32_t kMaxSliceEntries = 12288;  // hand-over entries per frame
constexpr uint32_t kMaxHarmonicGroupsPerSlice = 24;
constexpr uint32_t kHarmonicSlots = 48;

// HarmonicGroup.flags
enum : uint16_t {
    kGroupInNote = 0x0001,  // taken by the note builder
    kGroupAlways = 0x1000,
    kGroupBand = 0x8000,  // a band component (kind other than 1)
};

// One harmonic's measurement as the slices carry it.
struct SlicePartial {
    float frequency;     // Hz of the harmonic
    uint32_t phasePair;  // two phases in 1/10000 radian, the first low
    double amplitude;    // (levelA + levelB) / 2, 16-bit sample units
};

// One point of a finished track, filed under its frame.
struct PartialTrackEntry {
    SlicePartial partial;
    int16_t pan;
    uint8_t measureCount;  // 0 or 1
    uint8_t taken;         // set while grouping
    int32_t serial;
    int32_t group;
    float fundamental;  // the point's f0, or the band's start frequency
    float inharmonicitySum;
    float levelSum;
    uint8_t kind;
    uint8_t harmonic;
    uint8_t headBytes[2];
};

struct HarmonicSlot {
    SlicePartial partial;
    // 1: the group has no track for the harmonic (partial zero); otherwise
    // the entry's measure count (0: not measured at this frame).
    uint8_t measure;
    uint8_t harmonic;  // slot + 1; 0 in a band group
};

struct HarmonicGroup {
    float fundamental;  // Hz, from the group's first entry
    uint16_t flags;
    HarmonicSlot slots[kHarmonicSlots];
    // Level sum of the group's first track; once the group's inharmonicity is
    // set it holds the coefficient B.
    float levelSum;
    int16_t pan;
    uint8_t slotCount;  // 48
    uint8_t kind;
    int32_t group;  // -1: none
};

struct AnalysisSlice {
    HarmonicGroup groups[kMaxHarmonicGroupsPerSlice];
    uint8_t groupCount;
};

// A worker's hand-over tables: for each of B + O frames a count and up to
// kMaxSliceEntries entries.  The entries are committed lazily by the system;
// only counts are cleared per job, since no entry is read beyond its count.
struct SliceHandOverSection {
    PartialTrackEntry* entries;  // frames x kMaxSliceEntries
    uint32_t* counts;            // frames
    uint32_t frames;
};
bool AllocSliceHandOver(SliceHandOverSection* section);
void FreeSliceHandOver(SliceHandOverSection* section);
void ResetSliceHandOver(SliceHandOverSection* section);
inline PartialTrackEntry* FrameEntries(const SliceHandOverSection& section, uint32_t frame) {
    return section.entries + size_t(frame) * kMaxSliceEntries;
}

// B + O slices (null: none, and then no notes are built); under g_sliceMutex.
extern AnalysisSlice* g_sliceBuffer;
extern uint32_t g_sliceCount;
// The current track's slicesReadyFrame as the note builder reads it.
extern uint32_t g_slicesReadyCopy;

// The grouping of one frame's entries: per slot the entry index, -1 = none.
struct EntryGroup {
    int32_t firstEntry;
    int32_t slotEntry[kHarmonicSlots];
};

// Files every qualifying open track's points within first .. end-1 under
// their frames and closes the track (its block goes back to its pool).  A
// track with too few measured points stays open and unchanged.
void TransferBlockNotes(AnalysisContext* context, uint32_t first, uint32_t end);
// Groups each output frame's entries into the slice buffer, advances the
// current track's counters and frameCount and builds the notes (the model
// lock taken inside g_sliceMutex).  The last job frees the buffer.
// g_sliceMutex held.
void FillAnalysisSlices(AnalysisContext* context, uint32_t first, uint32_t end);
// Packs the groups of output frame i into its slice (slice index from the
// current track's counters; a frame beyond the buffer is dropped).
void PackHarmonicGroups(uint32_t i, const EntryGroup* groups, uint32_t count,
                        const PartialTrackEntry* entries);
