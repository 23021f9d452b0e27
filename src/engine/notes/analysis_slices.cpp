/*
 * Turns the pitch tracks of an analysis block into per-frame groups of harmonics, from which the
 * notes are built. TransferBlockNotes copies tracks that are long enough into the hand-over table,
 * one row per frame; FillAnalysisSlices then groups each row, packs the groups into the shared
 * slice buffer and has the notes built. Both count rows from their first argument, so they need
 * the same one, transfer before fill. Transfer appends to the row counts, so these must be reset
 * between blocks. The current track's slicesReadyFrame and notesDoneFrame decide where a row lands
 * in the buffer.
 */
#include "engine/notes/analysis_slices.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "devices/audio_state.h"
#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/notes/note_building.h"
#include "engine/wave_open.h"
#include "model/contour.h"
#include "model/globals.h"
#include "platform/win32.h"

// Owner of the slice buffer; see analysis_slices.h for the lock.
AnalysisSlice* g_sliceBuffer = nullptr;
// Capacity of g_sliceBuffer in slices; PackHarmonicGroups drops a frame whose index reaches it.
uint32_t g_sliceCount = 0;
uint32_t g_slicesReadyCopy = 0;

bool AllocSliceHandOver(SliceHandOverSection* section) {
    const uint32_t frames = g_blockFrames + g_overlapFrames;
    section->frames = frames;
    // With zero frames one element is still requested, because calloc may return null for a size
    // of zero and that would read as a failure.
    section->counts = static_cast<uint32_t*>(std::calloc(frames ? frames : 1, sizeof(uint32_t)));
    // calloc: pages never written stay uncommitted, so a run of few tracks
    // keeps its resident size small.
    section->entries = static_cast<PartialTrackEntry*>(
        std::calloc(size_t(frames ? frames : 1) * kMaxSliceEntries, sizeof(PartialTrackEntry)));
    if (!section->counts || !section->entries) {
        FreeSliceHandOver(section);
        return false;
    }
    return true;
}

// Also cleans up a half-finished allocation, since free accepts null. With frames at 0,
// TransferBlockNotes finds no row to write.
void FreeSliceHandOver(SliceHandOverSection* section) {
    std::free(section->entries);
    std::free(section->counts);
    section->entries = nullptr;
    section->counts = nullptr;
    section->frames = 0;
}

// Clearing the counts is enough: entries at or past a row's count are not read, and the large
// entry table need not be touched.
void ResetSliceHandOver(SliceHandOverSection* section) {
    if (section->counts) std::memset(section->counts, 0, sizeof(uint32_t) * section->frames);
}

void TransferBlockNotes(AnalysisContext* context, uint32_t first, uint32_t end) {
    PitchTrackSection& tracks = context->tracks;
    SliceHandOverSection& handOver = context->handOver;
    for (uint32_t t = 0; t < tracks.trackCount; ++t) {
        PitchTrack& track = tracks.tracks[t];
        if ((track.flags & kTrackClosed) || !track.points) continue;
        // A track that is still too short is skipped before ClosePitchTrack, so this call neither
        // hands it over nor closes it.
        if (MeasuredPointCount(track) < MinTrackFrames(track.kind, track.startF0)) continue;
        float fundamental = 0;
        // Tracks of kind 1 carry a fundamental in each point; the others use their band's start
        // frequency throughout, or 0 when no band is found.
        if (track.kind != 1) {
            const AnalysisBand* band = FindAnalysisBand(track.kind);
            fundamental = band ? band->startHz : 0.0f;
        }
        for (uint32_t j = 0; j < track.count; ++j) {
            // Signed, because a track may start before the block: with start 90 and first 100,
            // points 0 to 9 are skipped and point 10 lands in row 0.
            const int32_t frame = int32_t(track.start) + int32_t(j);
            if (frame < int32_t(first)) continue;
            if (frame >= int32_t(end)) break;
            const uint32_t index = uint32_t(frame) - first;
            if (index >= handOver.frames) break;
            uint32_t& count = handOver.counts[index];
            // A full row loses this point only; the track's later frames are still tried.
            if (count >= kMaxSliceEntries) continue;
            const TrackPoint& point = track.points[j];
            PartialTrackEntry& entry = FrameEntries(handOver, index)[count++];
            entry.partial.frequency = point.measurement.frequency;
            entry.partial.phasePair =
                PackPhasePair(point.measurement.phaseA, point.measurement.phaseB);
            entry.partial.amplitude = PointLevel(point);
            entry.pan = point.pan;
            entry.measureCount = point.measureCount;
            entry.taken = 0;
            entry.serial = track.serial;
            entry.group = track.group;
            entry.fundamental = track.kind == 1 ? point.f0 : fundamental;
            entry.inharmonicitySum = track.inharmonicitySum;
            entry.levelSum = track.levelSum;
            entry.kind = track.kind;
            entry.harmonic = track.harmonic;
            entry.headBytes[0] = entry.headBytes[1] = 0;
        }
        ClosePitchTrack(context, &track);
    }
}

void PackHarmonicGroups(uint32_t i, const EntryGroup* groups, uint32_t count,
                        const PartialTrackEntry* entries) {
    const TrackRecord& track = g_tracks[g_currentTrack];
    // Frames that are ready but not yet turned into notes come first in the buffer: with 300
    // ready, 200 done and i = 5, the slice is 105. This relies on slicesReadyFrame not yet
    // including the current block.
    const uint32_t s = i + track.slicesReadyFrame - track.notesDoneFrame;
    if (!g_sliceBuffer || s >= g_sliceCount) return;
    AnalysisSlice& slice = g_sliceBuffer[s];
    slice.groupCount = 0;
    for (uint32_t g = 0; g < count && slice.groupCount < kMaxHarmonicGroupsPerSlice; ++g) {
        const PartialTrackEntry& head = entries[groups[g].firstEntry];
        HarmonicGroup& out = slice.groups[slice.groupCount];
        std::memset(&out, 0, sizeof out);
        out.fundamental = head.fundamental;
        out.flags = kGroupAlways | (head.kind != 1 ? kGroupBand : 0);
        out.levelSum = head.levelSum;
        out.pan = head.pan;
        out.slotCount = kHarmonicSlots;
        out.kind = head.kind;
        out.group = head.group;
        for (uint32_t k = 0; k < kHarmonicSlots; ++k) {
            HarmonicSlot& slot = out.slots[k];
            // A harmonic without an entry gets measure 1 and one with an unmeasured entry gets 0;
            // both keep the zeroed partial. A measure of 1 alone therefore does not prove that a
            // partial was found.
            const int32_t e = groups[g].slotEntry[k];
            if (e < 0) {
                slot.measure = 1;
            } else if (entries[e].measureCount == 0) {
                slot.measure = 0;
            } else {
                slot.measure = entries[e].measureCount;
                slot.partial = entries[e].partial;
            }
            slot.harmonic = (out.flags & kGroupBand) ? 0 : uint8_t(k + 1);
        }
        ++slice.groupCount;
    }
}

namespace {

// Harmonic numbers name slots 1..48; anything else has no slot.
bool HasSlot(const PartialTrackEntry& entry) {
    return entry.harmonic >= 1 && entry.harmonic <= kHarmonicSlots;
}

// The first free entry opens a group and collects all later entries with its group number, so a
// number opens one group per frame. Entries of groups 7, 9, 7 with harmonics 1, 2, 3 give one
// group with slots 0 and 2 filled and another with slot 1. If two entries share a harmonic, the
// later one takes the slot. Groups beyond the array's capacity are dropped.
void GroupFrame(PartialTrackEntry* entries, uint32_t count, EntryGroup* groups,
                uint32_t* groupCount) {
    *groupCount = 0;
    for (uint32_t e = 0; e < count && *groupCount < kMaxHarmonicGroupsPerSlice; ++e) {
        PartialTrackEntry& entry = entries[e];
        if (entry.taken || !HasSlot(entry)) continue;
        EntryGroup& group = groups[(*groupCount)++];
        group.firstEntry = int32_t(e);
        std::fill(std::begin(group.slotEntry), std::end(group.slotEntry), -1);
        entry.taken = 1;
        group.slotEntry[entry.harmonic - 1] = int32_t(e);
        for (uint32_t later = e + 1; later < count; ++later) {
            PartialTrackEntry& other = entries[later];
            if (other.taken || other.group != entry.group || !HasSlot(other)) continue;
            other.taken = 1;
            group.slotEntry[other.harmonic - 1] = int32_t(later);
        }
    }
}

}  // namespace

void FillAnalysisSlices(AnalysisContext* context, uint32_t first, uint32_t end) {
    if (g_currentTrack < 0 || g_currentTrack >= kMaxTracks) return;
    TrackRecord& track = g_tracks[g_currentTrack];
    SliceHandOverSection& handOver = context->handOver;
    EntryGroup groups[kMaxHarmonicGroupsPerSlice];
    const uint32_t frames = end > first ? end - first : 0;
    for (uint32_t i = 0; i < frames && i < handOver.frames; ++i) {
        PartialTrackEntry* entries = FrameEntries(handOver, i);
        uint32_t count = 0;
        GroupFrame(entries, handOver.counts[i], groups, &count);
        PackHarmonicGroups(i, groups, count, entries);
    }
    // Advanced only after the loop, because PackHarmonicGroups adds its row number to the old
    // value.
    track.slicesReadyFrame += frames;

    const int32_t block = int32_t(g_blockFrames);
    const int32_t k = int32_t(context->jobNumber);
    // Inner block borders are shifted back by half a block so that the ranges join without gap or
    // overlap. With 100-frame blocks and a base of 0, three blocks cover 0 to 50, 50 to 150 and
    // 150 to 300.
    const int32_t start = k * block - (k > 0 ? block / 2 : 0) + g_runBaseFrame;
    const int32_t stop = (k + 1) * block - (context->lastBlock ? 0 : block / 2) + g_runBaseFrame;

    // The note list and frameCount are the model's: its lock, inside ours,
    // keeps edits, playback and project I/O from reading them half made.
    if (g_modelMutex) WaitForSingleObject(g_modelMutex, INFINITE);
    // Without a buffer no notes are built, yet frameCount below still advances.
    if (g_sliceBuffer) {
        g_slicesReadyCopy = track.slicesReadyFrame;
        BuildNotesFromSlices(start, stop);
    }
    track.frameCount += uint32_t(std::max(0, stop - start));
    if (g_modelMutex) ReleaseMutex(g_modelMutex);
    // Once the waiting frames cover this block's range they count as done, and the next block
    // packs from slice 0 again. Otherwise they stay waiting and the next block's slices go behind
    // them.
    if (int64_t(track.slicesReadyFrame) - int64_t(track.notesDoneFrame) >=
        std::max<int64_t>(0, stop - start)) {
        track.notesDoneFrame = track.slicesReadyFrame;
        // A plug-in's run hands completed notes to its event file at once:
        // the wave-data thread may be waiting for the plug-in's next block.
        if (g_pluginFeeding && g_waveDataSemaphore)
            ReleaseSemaphore(g_waveDataSemaphore, 1, nullptr);
    }

    // The run ends here: the buffer is released and both counters return to 0, so the next run
    // starts packing at slice 0.
    if (context->lastBlock) {
        std::free(g_sliceBuffer);
        g_sliceBuffer = nullptr;
        g_sliceCount = 0;
        track.notesDoneFrame = track.slicesReadyFrame = 0;
    }
}
