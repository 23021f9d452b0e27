/*
 * Keeps, for each frame of a job, the list of open harmonic tracks that have a point there, so
 * that later steps can look up a frame without passing over every track. The arrays are allocated
 * once, emptied for a job and filled by BuildFrameTrackIndex from the context's pitch tracks. The
 * entries are raw pointers into track slots and point blocks, which may be closed, cut or moved
 * after the build. LiveIndexPoint therefore checks an entry against its track's present state
 * before handing it out.
 */
#include "engine/tracks/frame_track_index.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"

// The section is cleared first, so after a failure the arrays that could not be made are null and
// FreeTrackSmoothing can release the rest.
bool AllocTrackSmoothing(TrackSmoothingSection* s) {
    *s = TrackSmoothingSection{};
    FrameTrackIndex& index = s->index;
    index.frames = std::max<uint32_t>(1, g_overlapFrames + g_blockFrames + g_trackingTailFrames);
    const size_t entries = size_t(index.frames) * kFrameIndexEntries;
    index.counts = static_cast<uint16_t*>(std::calloc(index.frames, sizeof(uint16_t)));
    index.points = static_cast<TrackPoint**>(std::calloc(entries, sizeof(TrackPoint*)));
    index.tracks = static_cast<PitchTrack**>(std::calloc(entries, sizeof(PitchTrack*)));
    s->listCapacity = static_cast<uint32_t>(std::max<size_t>(entries, kMaxPitchTracks));
    s->measureList = static_cast<uint32_t*>(std::calloc(s->listCapacity, sizeof(uint32_t)));
    s->openList =
        static_cast<OpenMeasurement*>(std::calloc(s->listCapacity, sizeof(OpenMeasurement)));
    return index.counts && index.points && index.tracks && s->measureList && s->openList;
}

void FreeTrackSmoothing(TrackSmoothingSection* s) {
    std::free(s->index.counts);
    std::free(s->index.points);
    std::free(s->index.tracks);
    std::free(s->measureList);
    std::free(s->openList);
    *s = TrackSmoothingSection{};
}

void ResetTrackSmoothing(TrackSmoothingSection* s) {
    FrameTrackIndex& index = s->index;
    if (index.counts) std::memset(index.counts, 0, sizeof(uint16_t) * index.frames);
    s->openCount = 0;
}

// A first pass over the tracks appends each one to the frames it covers, then a second pass sorts
// each frame's list. Going by track slot in the first pass gives the order that equal entries
// keep.
void BuildFrameTrackIndex(AnalysisContext* context) {
    FrameTrackIndex& index = context->smoothing.index;
    PitchTrackSection& s = context->tracks;
    if (!index.counts || !index.points || !index.tracks) return;
    std::memset(index.counts, 0, sizeof(uint16_t) * index.frames);
    const int32_t frames = int32_t(index.frames);
    for (uint32_t t = 0; t < s.trackCount; ++t) {
        PitchTrack& track = s.tracks[t];
        if ((track.flags & kTrackClosed) || track.kind != 1 || !track.points) continue;
        // A track may start before frame 0 of the job. With start -3 and count 10 it is listed at
        // frames 0 to 6, using its points 3 to 9.
        const int32_t first = std::max<int32_t>(0, track.start);
        const int32_t end = std::min<int32_t>(frames, track.start + int32_t(track.count));
        for (int32_t frame = first; frame < end; ++frame) {
            uint16_t& count = index.counts[frame];
            if (count >= kFrameIndexEntries) continue;
            const size_t at = size_t(frame) * kFrameIndexEntries + count++;
            index.points[at] = &track.points[frame - track.start];
            index.tracks[at] = &track;
        }
    }
    struct Entry {
        TrackPoint* point;
        PitchTrack* track;
    };
    Entry sorted[kFrameIndexEntries];
    for (int32_t frame = 0; frame < frames; ++frame) {
        const uint32_t count = index.counts[frame];
        const size_t base = size_t(frame) * kFrameIndexEntries;
        // Point and track are sorted as a pair, because the two parallel lists must keep matching
        // entry by entry.
        for (uint32_t j = 0; j < count; ++j)
            sorted[j] = {index.points[base + j], index.tracks[base + j]};
        // Stable, as the adjacent swaps it stands for.
        std::stable_sort(sorted, sorted + count, [](const Entry& a, const Entry& b) {
            if (a.point->f0 != b.point->f0) return a.point->f0 < b.point->f0;
            if (a.track->group != b.track->group) return a.track->group < b.track->group;
            return a.track->harmonic < b.track->harmonic;
        });
        for (uint32_t j = 0; j < count; ++j) {
            index.points[base + j] = sorted[j].point;
            index.tracks[base + j] = sorted[j].track;
        }
    }
}

TrackPoint* LiveIndexPoint(const FrameTrackIndex& index, uint32_t frame, uint32_t entry,
                           PitchTrack** track) {
    *track = nullptr;
    // Places past the frame's count may still hold pointers of an earlier job, so they must not be
    // read.
    if (frame >= index.frames || entry >= index.counts[frame]) return nullptr;
    const size_t at = size_t(frame) * kFrameIndexEntries + entry;
    // The slot may have been closed, or taken over by another track, since the build; the checks
    // below compare only with what it holds now.
    PitchTrack* owner = index.tracks[at];
    TrackPoint* point = index.points[at];
    if (!owner || !point || (owner->flags & kTrackClosed) || !owner->points) return nullptr;
    // Compared as addresses: the point may lie in another block than the
    // track's now.
    const auto address = reinterpret_cast<uintptr_t>(point);
    const auto first = reinterpret_cast<uintptr_t>(owner->points);
    if (address < first || address >= first + sizeof(TrackPoint) * owner->count) return nullptr;
    const size_t offset = address - first;
    if (offset % sizeof(TrackPoint) != 0) return nullptr;
    // The point must also still stand for this frame: in a track that starts at frame 20, the
    // entry for frame 23 has to be the fourth point, at offset 3.
    if (owner->start + int32_t(offset / sizeof(TrackPoint)) != int32_t(frame)) return nullptr;
    *track = owner;
    return point;
}
