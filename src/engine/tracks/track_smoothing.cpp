#include "engine/tracks/track_smoothing.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/internal/track_steps.h"
#include "engine/pitch/pitch_operations.h"
#include "engine/tracks/frame_track_index.h"
#include "engine/tracks/pitch_tracks.h"
#include "engine/tracks/track_measurement.h"
#include "platform/win32.h"

namespace {

using engine::Frames;
using engine::LevelDb;
using engine::TakeTrackId;

// Point flag that finalising clears.
constexpr uint8_t kPointPending = 0x04;
constexpr double kBackgroundRatio = 0.031622775;  // -30 dB
constexpr double kBackgroundRaise = 5.6234131;    // +15 dB
constexpr double kBackgroundScale = 2 * 0.707;    // per FFT bin
constexpr double kLowestHighHarmonicHz = 1250.0;
constexpr double kSteadyFrequencySpread = 138.53723;  // a spread above f / this is a glide
constexpr double kSplitChange = 1.3;

bool IsOpenHarmonic(const PitchTrack& track) {
    return !(track.flags & kTrackClosed) && track.kind == 1 && track.points;
}

int16_t RoundedPan(double pan) {
    const double rounded = pan >= 0 ? pan + 0.5001 : pan - 0.5001;
    return static_cast<int16_t>(std::clamp(rounded, -32767.0, 32767.0));
}

// End (exclusive) of the frames the block measures and corrects.
int32_t TailEnd(const AnalysisContext* context) {
    return int32_t(context->coreEndFrame + g_trackingTailFrames);
}

template <typename Visit>
void ForOpenHarmonicTracks(AnalysisContext* context, Visit visit) {
    PitchTrackSection& s = context->tracks;
    for (uint32_t i = 0; i < s.trackCount; ++i)
        if (IsOpenHarmonic(s.tracks[i])) visit(s.tracks[i]);
}

double& ChannelLevel(TrackPoint& point, int channel) {
    return channel == 0 ? point.measurement.levelA : point.measurement.levelB;
}

// Stage 4: the measurement's sort keys, and every point not finalised to be
// measured anew.
void SetSortKeys(AnalysisContext* context) {
    ForOpenHarmonicTracks(context, [](PitchTrack& track) {
        const double least = 0.5 / std::max<int>(1, track.harmonic);
        for (uint32_t i = 0; i < track.count; ++i) {
            TrackPoint& point = track.points[i];
            point.cost = std::max(least, PointLevel(point));
            point.flags &= ~kPointMeasured;
            if (!(point.flags & kPointFinalised)) point.measureCount = 0;
        }
    });
}

// Stage 7.
void CutAndFinalise(AnalysisContext* context) {
    const int32_t limit = int32_t(context->coreEndFrame + g_contextLookAheadFrames);
    const int32_t coreStart = int32_t(context->coreStartFrame);
    ForOpenHarmonicTracks(context, [&](PitchTrack& track) {
        if (track.start + int32_t(track.count) > limit)
            track.count = static_cast<uint16_t>(std::max(0, limit - track.start));
        for (int32_t i = std::max(0, coreStart - track.start); i < int32_t(track.count); ++i) {
            TrackPoint& point = track.points[i];
            point.pan = PanOfLevels(point.measurement.levelA, point.measurement.levelB);
            point.flags = static_cast<uint8_t>((point.flags & ~kPointPending) | kPointFinalised);
        }
    });
}

// The free slots a new group takes, one per harmonic: closed slots first,
// then unused ones.  False when there are not enough.
bool ReserveGroupSlots(const PitchTrackSection& s, int32_t* slots) {
    int n = 0;
    for (uint32_t i = 0; i < s.trackCount && n < kTrackHarmonics; ++i)
        if (s.tracks[i].flags & kTrackClosed) slots[n++] = int32_t(i);
    for (uint32_t i = s.trackCount; i < kMaxPitchTracks && n < kTrackHarmonics; ++i)
        slots[n++] = int32_t(i);
    return n == kTrackHarmonics;
}

struct GroupMember {
    uint32_t entry;
    PitchTrack* track;
};

// Step 10.3 to 10.5: the members that began before t go on from t in a new
// group.
void SplitGroupAt(AnalysisContext* context, int32_t t, const GroupMember* members, uint32_t count) {
    PitchTrackSection& s = context->tracks;
    FrameTrackIndex& index = context->smoothing.index;
    int32_t slots[kTrackHarmonics];
    if (!HasFreePointBlocks(context, kTrackHarmonics) || !ReserveGroupSlots(s, slots)) return;
    const int32_t group = TakeTrackId(&g_nextTrackGroup);
    const int32_t lateEnd = int32_t(context->coreEndFrame) - Frames(0.05);
    bool taken[kTrackHarmonics] = {};
    for (uint32_t m = 0; m < count; ++m) {
        PitchTrack& member = *members[m].track;
        if (member.start >= t || member.harmonic < 1 || member.harmonic > kTrackHarmonics) continue;
        const int h = member.harmonic - 1;
        if (taken[h]) continue;
        taken[h] = true;
        const int32_t slot = slots[h];
        PitchTrack& made = s.tracks[slot];
        s.trackCount = std::max<uint32_t>(s.trackCount, uint32_t(slot) + 1);
        TrackPoint* block = AllocPointBlock(context, false);
        if (!block) {
            made = PitchTrack{};
            made.flags = kTrackClosed;
            continue;
        }
        const int32_t kept = t - member.start;
        made = member;
        made.points = block;
        made.start = static_cast<int16_t>(t);
        made.count = static_cast<uint16_t>(int32_t(member.count) - kept);
        std::memcpy(block, member.points + kept, sizeof(TrackPoint) * made.count);
        made.flags = static_cast<uint8_t>(member.flags | kTrackSplit);
        made.serial = TakeTrackId(&g_nextTrackSerial);
        made.group = group;
        member.count = static_cast<uint16_t>(kept);
        if (MeasuredPointCount(member) < MinTrackFrames(member.kind, member.startF0))
            ClosePitchTrack(context, &member);
        const int32_t madeEnd = std::min<int32_t>(t + made.count, int32_t(index.frames));
        for (int32_t frame = t; frame < madeEnd; ++frame) {
            const size_t base = size_t(frame) * kFrameIndexEntries;
            for (uint32_t j = 0; j < index.counts[frame]; ++j) {
                if (index.tracks[base + j] != &member) continue;
                index.tracks[base + j] = &made;
                index.points[base + j] = &made.points[frame - t];
            }
        }
        if (t + int32_t(made.count) < lateEnd &&
            MeasuredPointCount(made) < MinTrackFrames(made.kind, made.startF0))
            ClosePitchTrack(context, &made);
    }
}

}  // namespace

int16_t PanOfLevels(double levelA, double levelB) {
    // One analysed signal has no stereo position.
    if (kAnalysisChannels < 2) return 0;
    const double total = levelA + levelB;
    return RoundedPan(total > 0 ? levelB / total * 65534 - 32767 : 0);
}

void SmoothTrackFundamentalsAndLevels(AnalysisContext* context) {
    const int32_t lowWidth = Frames(0.035);
    const int32_t width = Frames(0.025);
    const int32_t levelWidth = Frames(0.35);
    // Each point's level as the level sums read it: its own until its turn,
    // its smoothed one after, for the sums run in place along the track.
    // Read from here, a point's level is worked out once, not once a sum.
    thread_local std::vector<double> t_levels;
    ForOpenHarmonicTracks(context, [&](PitchTrack& track) {
        const int32_t count = track.count;
        TrackPoint* points = track.points;
        if (t_levels.size() < size_t(count)) t_levels.resize(size_t(count));
        double* const level = t_levels.data();
        for (int32_t i = 0; i < count; ++i) level[i] = PointLevel(points[i]);
        for (int32_t i = 0; i < count; ++i) {
            TrackPoint& point = points[i];
            if (point.flags & kPointFinalised) continue;
            const int32_t m = std::min(point.f0 < 100 ? lowWidth : width, i);
            double sum = 0, weights = 0;
            for (int32_t k = std::max(0, i - m); k <= std::min(i + m, count - 1); ++k) {
                const double w = 1.0 - double(std::abs(k - i)) / (m + 1);
                sum += w * points[k].f0;
                weights += w;
            }
            // Held here until every fundamental of the track is smoothed.
            point.measurement.frequency = static_cast<float>(weights > 0 ? sum / weights : 0);
            double levels = 0;
            int32_t n = 0;
            for (int32_t k = std::max(0, i - levelWidth - 1);
                 k <= std::min(i + levelWidth - 1, count - 1); ++k, ++n)
                levels += level[k];
            point.measurement.levelA = point.measurement.levelB = n > 0 ? levels / n : 0;
            level[i] = PointLevel(point);
        }
        for (int32_t i = 0; i < count; ++i) {
            TrackPoint& point = points[i];
            if (!(point.flags & kPointFinalised)) point.f0 = point.measurement.frequency;
            if (point.measureCount == 0) point.measurement.phaseA = point.measurement.phaseB = -1;
        }
    });
}

void SetGroupInharmonicity(AnalysisContext* context) {
    PitchTrackSection& s = context->tracks;
    TrackSmoothingSection& smoothing = context->smoothing;
    const int32_t coreStart = int32_t(context->coreStartFrame);
    // The tracks that started in the core, by group.
    uint32_t* order = smoothing.measureList;
    uint32_t count = 0;
    for (uint32_t i = 0; i < s.trackCount && order && count < smoothing.listCapacity; ++i)
        if (IsOpenHarmonic(s.tracks[i]) && s.tracks[i].start >= coreStart) order[count++] = i;
    std::sort(order, order + count, [&](uint32_t a, uint32_t b) {
        if (s.tracks[a].group != s.tracks[b].group) return s.tracks[a].group < s.tracks[b].group;
        return a < b;
    });
    for (uint32_t first = 0; first < count;) {
        uint32_t end = first;
        double inharmonicity = 0, levels = 0;
        for (; end < count && s.tracks[order[end]].group == s.tracks[order[first]].group; ++end) {
            inharmonicity += s.tracks[order[end]].inharmonicitySum;
            levels += s.tracks[order[end]].levelSum;
        }
        float b = levels != 0 ? static_cast<float>(inharmonicity / levels) : 0.0f;
        if (!(b >= kLeastInharmonicity)) b = 0;
        for (uint32_t j = first; j < end; ++j)
            s.tracks[order[j]].inharmonicitySum = s.tracks[order[j]].levelSum = b;
        first = end;
    }
    ForOpenHarmonicTracks(context, [&](PitchTrack& track) {
        const double b = track.inharmonicitySum > 0 ? track.inharmonicitySum : 0.0;
        const double n = track.harmonic;
        for (int32_t i = std::max(0, coreStart - track.start); i < int32_t(track.count); ++i) {
            TrackPoint& point = track.points[i];
            if (point.flags & kPointFinalised) continue;
            point.measurement.frequency =
                static_cast<float>(b > 0 ? n * point.f0 * ((n * n - 1) * b + 1) : n * point.f0);
        }
    });
}

void MarkTrackOnsets(AnalysisContext* context) {
    const int32_t apart = Frames(0.2);
    const int32_t lookBack = Frames(0.05);
    ForOpenHarmonicTracks(context, [&](PitchTrack& track) {
        const int32_t count = track.count;
        TrackPoint* points = track.points;
        for (int32_t i = 0; i < count; ++i) points[i].flags &= ~kPointOnset;
        int32_t c = 0;
        bool first = true;
        while (c < count) {
            if (first) {
                points[c].flags |= kPointOnset;
                first = false;
                c += apart + 1;
                continue;
            }
            const double f = PointLevel(points[c]);
            double g = f;
            for (int32_t q = std::max(0, c - lookBack); q < c; ++q)
                g = std::min(g, PointLevel(points[q]));
            // A level that is its look-back's lowest cannot have risen.
            if (g != f && LevelDb(f) - LevelDb(g) > 7) {
                int32_t peak = c;
                while (peak + 1 < count && PointLevel(points[peak + 1]) > PointLevel(points[peak]))
                    ++peak;
                points[peak].flags |= kPointOnset;
                c = peak + 1 + apart;
            } else {
                ++c;
            }
        }
    });
}

void CorrectBackgroundLevels(AnalysisContext* context) {
    const double scale = double(g_fftSize) * kBackgroundScale;
    const int32_t first = int32_t(context->coreStartFrame);
    const int32_t end = TailEnd(context);
    auto background = [&](const PitchTrack& track, int32_t i) {
        const TrackPoint& point = track.points[i];
        return SpectralBackgroundAt(context, track.start + i, point.measurement.frequency, 0,
                                    false) /
               scale;
    };
    ForOpenHarmonicTracks(context, [&](PitchTrack& track) {
        const int32_t count = track.count;
        const int32_t from = std::max(0, first - track.start);
        const int32_t to = std::min(count, end - track.start);
        for (int channel = 0; channel < 2; ++channel) {
            for (int32_t i = from; i < to; ++i) {
                TrackPoint& point = track.points[i];
                point.cost = 0;
                if (point.measureCount == 0) continue;
                const double old = ChannelLevel(point, channel);
                double level = old;
                if (background(track, i) > old * kBackgroundRatio) {
                    double sum = 0;
                    int32_t n = 0;
                    for (int32_t k = std::max(0, i - 1); k <= std::min(i + 1, count - 1);
                         ++k, ++n) {
                        TrackPoint& near = track.points[k];
                        if (near.measureCount == 0) continue;
                        sum += std::max(0.0, ChannelLevel(near, channel) -
                                                 background(track, k) * kBackgroundRaise);
                    }
                    level = std::min(sum / n, old);
                }
                point.cost = level;
            }
            for (int32_t i = from; i < to; ++i)
                if (track.points[i].measureCount > 0)
                    ChannelLevel(track.points[i], channel) = track.points[i].cost;
        }
    });
}

void SplitGroupsOnLevelChange(AnalysisContext* context) {
    FrameTrackIndex& index = context->smoothing.index;
    if (!index.counts) return;
    const int32_t end = std::min<int32_t>(int32_t(context->coreEndFrame), int32_t(index.frames));
    GroupMember members[kFrameIndexEntries];
    for (int32_t t = int32_t(context->coreStartFrame); t < end; ++t) {
        const uint32_t count = index.counts[t];
        for (uint32_t j = 0; j < count;) {
            PitchTrack* track;
            TrackPoint* point = LiveIndexPoint(index, uint32_t(t), j, &track);
            if (!point || (point->flags & kPointMeasured)) {
                ++j;
                continue;
            }
            // The group's consecutive entries from here.
            const int32_t group = track->group;
            uint32_t n = 0;
            double sum = 0;
            float change = 0;
            for (; j < count; ++j) {
                PitchTrack* member;
                TrackPoint* here = LiveIndexPoint(index, uint32_t(t), j, &member);
                if (!here || member->group != group || (here->flags & kPointMeasured)) break;
                members[n++] = {j, member};
                sum += PointLevel(*here);
                if (member->start < t)
                    change += std::fabs(static_cast<float>(PointLevel(*here)) -
                                        static_cast<float>(PointLevel(*(here - 1))));
            }
            for (uint32_t m = 0; m < n; ++m) {
                TrackPoint& here = members[m].track->points[t - members[m].track->start];
                here.cost = sum;
                here.flags |= kPointMeasured;
            }
            const PitchTrack& lead = *members[0].track;
            if (t == lead.start) continue;
            const double before = lead.points[t - 1 - lead.start].cost;
            const double larger = std::max(sum, before);
            if (larger > 0 && change / larger > kSplitChange) SplitGroupAt(context, t, members, n);
        }
    }
}

void UnifyGroupPan(AnalysisContext* context, uint32_t first, uint32_t end) {
    PitchTrackSection& s = context->tracks;
    FrameTrackIndex& index = context->smoothing.index;
    for (uint32_t i = 0; i < s.trackCount; ++i) {
        PitchTrack& track = s.tracks[i];
        if ((track.flags & kTrackClosed) || !track.points) continue;
        for (uint32_t k = 0; k < track.count; ++k) track.points[k].flags &= ~kPointMeasured;
    }
    if (!index.counts) return;
    if constexpr (kAnalysisChannels < 2) {
        // Every pan is 0 with one analysed channel (PanOfLevels, and fills
        // that glide towards 0), and so is every group's mean: only the marks
        // are left to give.
        for (uint32_t frame = first; frame < std::min(end, index.frames); ++frame)
            for (uint32_t j = 0; j < index.counts[frame]; ++j) {
                PitchTrack* track;
                if (TrackPoint* point = LiveIndexPoint(index, frame, j, &track))
                    point->flags |= kPointMeasured;
            }
        return;
    }
    struct Entry {
        int32_t group;
        TrackPoint* point;
    };
    Entry entries[kFrameIndexEntries];
    for (uint32_t frame = first; frame < std::min(end, index.frames); ++frame) {
        uint32_t n = 0;
        for (uint32_t j = 0; j < index.counts[frame]; ++j) {
            PitchTrack* track;
            if (TrackPoint* point = LiveIndexPoint(index, frame, j, &track))
                entries[n++] = {track->group, point};
        }
        // Each group's entries of the frame, in list order.
        std::stable_sort(entries, entries + n,
                         [](const Entry& a, const Entry& b) { return a.group < b.group; });
        for (uint32_t g = 0; g < n;) {
            uint32_t e = g;
            double weights = 0, pans = 0;
            for (; e < n && entries[e].group == entries[g].group; ++e) {
                if (entries[e].point->flags & kPointMeasured) continue;
                const double level = PointLevel(*entries[e].point);
                weights += level;
                pans += level * entries[e].point->pan;
            }
            const int16_t pan = RoundedPan(weights > 0 ? pans / weights : 0);
            for (uint32_t q = g; q < e; ++q) {
                if (entries[q].point->flags & kPointMeasured) continue;
                entries[q].point->pan = pan;
                entries[q].point->flags |= kPointMeasured;
            }
            g = e;
        }
    }
}

void LimitHighHarmonicLevels(AnalysisContext* context, PitchTrack* tracks, uint32_t count) {
    const int32_t first = int32_t(context->coreStartFrame);
    const int32_t end = TailEnd(context);
    const int32_t from = Frames(0.05);
    const int32_t edge = Frames(0.025);
    thread_local std::vector<double> means;
    for (uint32_t t = 0; t < count; ++t) {
        PitchTrack& track = tracks[t];
        if (!IsOpenHarmonic(track) || track.harmonic <= 8) continue;
        const double b = track.inharmonicitySum > 0 ? track.inharmonicitySum : 0.0;
        const double n = track.harmonic;
        if (n * track.startF0 * ((n * n - 1) * b + 1) < kLowestHighHarmonicHz) continue;
        const int32_t m = track.startF0 > 120 ? Frames(0.07) : Frames(0.1);
        const int32_t points = track.count;
        TrackPoint* p = track.points;
        auto measured = [&](int32_t i) { return i >= 0 && i < points && p[i].measureCount > 0; };
        if (means.size() < size_t(points)) means.resize(size_t(points));
        // Channels equal to the bit, as one analysed signal gives them, would
        // have the second pass repeat the first.
        bool sameChannels = true;
        for (int32_t i = 0; i < points && sameChannels; ++i)
            sameChannels = std::bit_cast<uint64_t>(p[i].measurement.levelA) ==
                           std::bit_cast<uint64_t>(p[i].measurement.levelB);
        for (int channel = 0; channel < (sameChannels ? 1 : 2); ++channel) {
            auto level = [&](int32_t i) { return ChannelLevel(p[i], channel); };
            // Each measured point's mean with its measured neighbours, read by
            // every point whose range holds it: the levels change only after
            // the channel's pass.
            for (int32_t i = 0; i < points; ++i)
                if (measured(i))
                    means[size_t(i)] = (level(i) + (measured(i - 1) ? level(i - 1) : 0) +
                                        (measured(i + 1) ? level(i + 1) : 0)) /
                                       3;
            for (int32_t l = from; l < points; ++l) {
                const int32_t frame = track.start + l;
                if (frame < first || frame >= end) continue;
                p[l].cost = 0;
                if (p[l].measureCount == 0) continue;
                const double own = level(l);
                double left = own, right = own;
                float low = p[l].measurement.frequency, high = low;
                for (int32_t i = std::max(edge, l - m); i <= std::min(l + m, points - 1); ++i) {
                    if (i == l) continue;
                    double& side = i < l ? left : right;
                    if (!measured(i)) {
                        side = 0;
                        continue;
                    }
                    side = std::min(side, means[size_t(i)]);
                    low = std::min(low, p[i].measurement.frequency);
                    high = std::max(high, p[i].measurement.frequency);
                }
                const bool glide = track.startF0 > 120 &&
                                   high - low > p[l].measurement.frequency / kSteadyFrequencySpread;
                p[l].cost = glide ? own : std::min(own, std::max(left, right));
            }
            for (int32_t l = from; l < points; ++l) {
                const int32_t frame = track.start + l;
                if (frame >= first && frame < end && p[l].measureCount > 0) {
                    ChannelLevel(p[l], channel) = p[l].cost;
                    if (sameChannels) p[l].measurement.levelB = p[l].cost;
                }
            }
        }
    }
}

void SmoothPitchTracks(AnalysisContext* context) {
    SmoothTrackFundamentalsAndLevels(context);
    SetGroupInharmonicity(context);
    BuildFrameTrackIndex(context);
    UnifyGroupPan(context, context->coreStartFrame, uint32_t(TailEnd(context)));
    SetSortKeys(context);
    MarkTrackOnsets(context);
    MeasureTrackHarmonics(context);
    CutAndFinalise(context);
    CorrectBackgroundLevels(context);
    ForOpenHarmonicTracks(context, [](PitchTrack& track) {
        for (uint32_t i = 0; i < track.count; ++i) track.points[i].flags &= ~kPointMeasured;
    });
    SplitGroupsOnLevelChange(context);
}

void FinishBlockTracks(AnalysisContext* context, uint32_t first, uint32_t end) {
    BuildFrameTrackIndex(context);
    LimitHighHarmonicLevels(context, context->tracks.tracks, context->tracks.trackCount);
    UnifyGroupPan(context, first, end);
}
