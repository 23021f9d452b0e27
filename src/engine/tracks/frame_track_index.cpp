#include "engine/tracks/frame_track_index.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"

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

namespace {

// Float order as unsigned order (NaN aside); -0 and +0 compare equal, so the
// sum makes them one key.
uint32_t OrderedPitchBits(float f0) {
    const uint32_t bits = std::bit_cast<uint32_t>(f0 + 0.0f);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

}  // namespace

void BuildFrameTrackIndex(AnalysisContext* context) {
    FrameTrackIndex& index = context->smoothing.index;
    PitchTrackSection& s = context->tracks;
    if (!index.counts || !index.points || !index.tracks) return;
    std::memset(index.counts, 0, sizeof(uint16_t) * index.frames);
    const int32_t frames = int32_t(index.frames);
    for (uint32_t t = 0; t < s.trackCount; ++t) {
        PitchTrack& track = s.tracks[t];
        if ((track.flags & kTrackClosed) || track.kind != 1 || !track.points) continue;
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
    // Each entry's fundamental, group and harmonic packed into one number
    // whose order is theirs, its list place last: a plain sort of the keys
    // gives the stable order without reading through the entries.
    struct Key {
        uint64_t pitchGroup;
        uint32_t harmonicPlace;
    };
    Key keys[kFrameIndexEntries];
    TrackPoint* points[kFrameIndexEntries];
    PitchTrack* tracks[kFrameIndexEntries];
    for (int32_t frame = 0; frame < frames; ++frame) {
        const uint32_t count = index.counts[frame];
        if (count < 2) continue;
        const size_t base = size_t(frame) * kFrameIndexEntries;
        std::memcpy(points, index.points + base, sizeof(TrackPoint*) * count);
        std::memcpy(tracks, index.tracks + base, sizeof(PitchTrack*) * count);
        for (uint32_t j = 0; j < count; ++j)
            keys[j] = {uint64_t(OrderedPitchBits(points[j]->f0)) << 32 |
                           (uint32_t(tracks[j]->group) ^ 0x80000000u),
                       uint32_t(tracks[j]->harmonic) << 16 | j};
        std::sort(keys, keys + count, [](const Key& a, const Key& b) {
            if (a.pitchGroup != b.pitchGroup) return a.pitchGroup < b.pitchGroup;
            return a.harmonicPlace < b.harmonicPlace;
        });
        for (uint32_t j = 0; j < count; ++j) {
            const uint32_t from = keys[j].harmonicPlace & 0xFFFF;
            index.points[base + j] = points[from];
            index.tracks[base + j] = tracks[from];
        }
    }
}

TrackPoint* LiveIndexPoint(const FrameTrackIndex& index, uint32_t frame, uint32_t entry,
                           PitchTrack** track) {
    *track = nullptr;
    if (frame >= index.frames || entry >= index.counts[frame]) return nullptr;
    const size_t at = size_t(frame) * kFrameIndexEntries + entry;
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
    if (owner->start + int32_t(offset / sizeof(TrackPoint)) != int32_t(frame)) return nullptr;
    *track = owner;
    return point;
}
