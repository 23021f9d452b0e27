/*
 * Links the pitch candidates found in each frame into tracks, one per harmonic, where the
 * harmonics of one tone share a group number. TrackPitchCandidates drives a job: it searches the
 * frames, takes over the previous job's published tracks, links the candidates frame by frame
 * through TrackFrameCandidates and ends with FinishPitchTracks. Points lie in two fixed pools with
 * one use byte per block, and a closed track gives its block back and leaves its slot for a new
 * one. The section also caches group keys and harmonic lists, which hold only while no track is
 * opened or closed.
 */
#include "engine/tracks/pitch_tracks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/partials/frame_partials.h"
#include "engine/pitch/candidate_search.h"
#include "engine/pitch/pitch_operations.h"
#include "engine/wave_open.h"
#include "platform/win32.h"
#include "engine/internal/track_steps.h"

int32_t g_nextTrackGroup = 0;
int32_t g_nextTrackSerial = 0;

namespace {

using engine::Frames;
using engine::LevelDb;
using engine::TakeTrackId;

// Cost of points that only fill a gap, far above the cost of ordinary links, so a later candidate
// can replace such a point in FindBestLink's comparison.
constexpr double kFilledCost = 1e8;

bool IsOpen(const PitchTrack& track) {
    return (track.flags & kTrackClosed) == 0;
}

void CloseGroup(AnalysisContext* context, int32_t group) {
    PitchTrackSection& s = context->tracks;
    for (uint32_t i = 0; i < s.trackCount; ++i)
        if (IsOpen(s.tracks[i]) && s.tracks[i].group == group)
            ClosePitchTrack(context, &s.tracks[i]);
}

// Number of frames in 0.2 seconds, rounded and at least 1: 20 frames at 0.01 seconds per frame,
// which is also the fallback when the run has no frame duration.
uint32_t HistoryFrameCount() {
    const double spf = g_runSecondsPerFrame > 0 ? g_runSecondsPerFrame : 0.01;
    return std::max<uint32_t>(1, static_cast<uint32_t>(0.2 / spf + 0.5001));
}

// Step 2: the previous job's published tracks, all or none.
void CarryOverTracks(AnalysisContext* context, BlockResult* previous) {
    PitchTrackSection& s = context->tracks;
    s.trackCount = 0;
    if (!previous || !previous->publishedTracks) return;
    // Blocks for the whole set are required before the first track is copied, so a group does not
    // arrive with some of its harmonics missing.
    if (!HasFreePointBlocks(context, previous->publishedCount)) return;
    for (uint32_t i = 0; i < previous->publishedCount && s.trackCount < kMaxPitchTracks; ++i) {
        PitchTrack& published = previous->publishedTracks[i];
        TrackPoint* points = AllocPointBlock(context, false);
        if (!points) break;
        PitchTrack& track = s.tracks[s.trackCount++];
        // The copied record still holds the published pointer, so points and count are set again
        // right after; the count is cut to what a large block can hold.
        track = published;
        track.points = points;
        track.count =
            static_cast<uint16_t>(std::min<uint32_t>(published.count, s.largeBlockPoints));
        if (published.points)
            std::memcpy(points, published.points, sizeof(TrackPoint) * track.count);
        // The published points are heap memory of the previous result, not a pool block. They are
        // freed here once copied, and the pointer is cleared so that they are not freed a second
        // time.
        std::free(published.points);
        published.points = nullptr;
    }
}

}  // namespace

// The section must come in zeroed: searchedCandidates and searchedCounts are not set here, yet
// FreePitchTracks frees them. On failure the arrays already made stay in the section for that
// function.
bool AllocPitchTracks(PitchTrackSection* s) {
    // One point per frame of overlap, block and tail, so a track that starts at frame 0 can run
    // through the whole job without outgrowing its block.
    s->largeBlockPoints = g_overlapFrames + g_trackingTailFrames + g_blockFrames;
    if (s->largeBlockPoints == 0) s->largeBlockPoints = 1;
    s->tracks = static_cast<PitchTrack*>(std::calloc(kMaxPitchTracks, sizeof(PitchTrack)));
    s->largePool = static_cast<TrackPoint*>(
        std::calloc(size_t(kLargePointBlocks) * s->largeBlockPoints, sizeof(TrackPoint)));
    s->largeUsed = static_cast<uint8_t*>(std::calloc(kLargePointBlocks, 1));
    s->smallPool = static_cast<TrackPoint*>(
        std::calloc(size_t(kSmallPointBlocks) * kSmallBlockPoints, sizeof(TrackPoint)));
    s->smallUsed = static_cast<uint8_t*>(std::calloc(kSmallPointBlocks, 1));
    s->candidates =
        static_cast<PitchCandidate*>(std::calloc(kMaxPitchCandidates, sizeof(PitchCandidate)));
    s->kept = static_cast<PitchTrackSection::KeptMark*>(
        std::calloc(kMaxPitchTracks, sizeof(PitchTrackSection::KeptMark)));
    s->startHistoryFrames = HistoryFrameCount();
    s->startHistory = static_cast<CandidateHistoryFrame*>(
        std::calloc(s->startHistoryFrames, sizeof(CandidateHistoryFrame)));
    s->groupKeys = static_cast<uint64_t*>(std::calloc(kMaxPitchTracks, sizeof(uint64_t)));
    s->harmonicSlots = static_cast<uint16_t*>(std::calloc(kMaxPitchTracks, sizeof(uint16_t)));
    s->groupKeyCount = 0;
    s->groupKeysMade = false;
    s->trackCount = 0;
    s->candidateCount = 0;
    // Group -1 marks a slot as not yet judged. The zeros from calloc would look like a mark for
    // group 0.
    if (s->kept)
        for (uint32_t i = 0; i < kMaxPitchTracks; ++i) s->kept[i].group = -1;
    return s->tracks && s->largePool && s->largeUsed && s->smallPool && s->smallUsed &&
           s->candidates && s->kept && s->startHistory && s->groupKeys && s->harmonicSlots;
}

// The section is reset at the end, so a second call finds only null pointers. The candidates
// pointer must be the section's own array here, not the place in the searched candidates it is set
// to during linking.
void FreePitchTracks(PitchTrackSection* s) {
    std::free(s->tracks);
    std::free(s->largePool);
    std::free(s->largeUsed);
    std::free(s->smallPool);
    std::free(s->smallUsed);
    std::free(s->candidates);
    std::free(s->kept);
    std::free(s->searchedCandidates);
    std::free(s->searchedCounts);
    std::free(s->startHistory);
    std::free(s->groupKeys);
    std::free(s->harmonicSlots);
    *s = PitchTrackSection{};
}

// Releases every block by clearing the use bytes. Track records and points keep their old
// contents, which stay out of reach because the track count is 0 and new tracks overwrite their
// slot.
void ResetPitchTracks(PitchTrackSection* s) {
    s->trackCount = 0;
    s->candidateCount = 0;
    s->groupKeysMade = false;
    if (s->largeUsed) std::memset(s->largeUsed, 0, kLargePointBlocks);
    if (s->smallUsed) std::memset(s->smallUsed, 0, kSmallPointBlocks);
    if (s->kept)
        for (uint32_t i = 0; i < kMaxPitchTracks; ++i) s->kept[i].group = -1;
}

// Takes the first block whose use byte is 0, or returns null when the pool is full. The block is
// not cleared and may hold an earlier track's points, so a track's count may rise only over points
// already written.
TrackPoint* AllocPointBlock(AnalysisContext* context, bool small) {
    PitchTrackSection& s = context->tracks;
    uint8_t* used = small ? s.smallUsed : s.largeUsed;
    const uint32_t blocks = small ? kSmallPointBlocks : kLargePointBlocks;
    if (!used) return nullptr;
    const void* free = std::memchr(used, 0, blocks);
    if (!free) return nullptr;
    const size_t b = static_cast<const uint8_t*>(free) - used;
    used[b] = 1;
    return small ? s.smallPool + b * kSmallBlockPoints : s.largePool + b * s.largeBlockPoints;
}

// Counts free large blocks only, and stops as soon as there are enough. A request for 0 is treated
// as 1.
bool HasFreePointBlocks(AnalysisContext* context, uint32_t n) {
    const PitchTrackSection& s = context->tracks;
    if (!s.largeUsed) return false;
    const uint32_t needed = std::max<uint32_t>(1, n);
    uint32_t free = 0;
    for (uint32_t b = 0; b < kLargePointBlocks && free < needed; ++b) free += s.largeUsed[b] == 0;
    return free >= needed;
}

// The address decides which pool the block belongs to, and the integer division gives the block
// number, so a pointer to a later point of a block frees that same block. Null and addresses
// outside both pools are ignored.
void ReleasePointBlock(AnalysisContext* context, const TrackPoint* points) {
    PitchTrackSection& s = context->tracks;
    if (!points) return;
    const auto address = reinterpret_cast<uintptr_t>(points);
    const auto large = reinterpret_cast<uintptr_t>(s.largePool);
    const auto small = reinterpret_cast<uintptr_t>(s.smallPool);
    const size_t largeBytes = size_t(kLargePointBlocks) * s.largeBlockPoints * sizeof(TrackPoint);
    const size_t smallBytes = size_t(kSmallPointBlocks) * kSmallBlockPoints * sizeof(TrackPoint);
    if (s.largePool && address >= large && address < large + largeBytes)
        s.largeUsed[(address - large) / (s.largeBlockPoints * sizeof(TrackPoint))] = 0;
    else if (s.smallPool && address >= small && address < small + smallBytes)
        s.smallUsed[(address - small) / (kSmallBlockPoints * sizeof(TrackPoint))] = 0;
}

// Returns true at once when the points already lie in the small pool, and false with nothing
// changed when that pool is full. The caller must make sure that the track's count fits
// kSmallBlockPoints, because further points are not copied. After a move, pointers into the old
// block no longer belong to the track.
bool MovePointsToSmallPool(AnalysisContext* context, TrackPoint** points) {
    PitchTrackSection& s = context->tracks;
    const auto address = reinterpret_cast<uintptr_t>(*points);
    const auto small = reinterpret_cast<uintptr_t>(s.smallPool);
    if (s.smallPool && address >= small &&
        address < small + size_t(kSmallPointBlocks) * kSmallBlockPoints * sizeof(TrackPoint))
        return true;
    TrackPoint* block = AllocPointBlock(context, true);
    if (!block) return false;
    // A large block always holds at least the small block's points.
    std::memcpy(block, *points,
                sizeof(TrackPoint) * std::min<uint32_t>(kSmallBlockPoints, s.largeBlockPoints));
    ReleasePointBlock(context, *points);
    *points = block;
    return true;
}

// Points outside the small pool are taken to be in a large block, so the answer holds only for
// tracks whose points come from the pools. A track without points has capacity 0.
uint32_t TrackCapacity(AnalysisContext* context, const PitchTrack& track) {
    const PitchTrackSection& s = context->tracks;
    const auto address = reinterpret_cast<uintptr_t>(track.points);
    const auto small = reinterpret_cast<uintptr_t>(s.smallPool);
    if (!track.points) return 0;
    if (s.smallPool && address >= small &&
        address < small + size_t(kSmallPointBlocks) * kSmallBlockPoints * sizeof(TrackPoint))
        return kSmallBlockPoints;
    return s.largeBlockPoints;
}

double PointLevel(const TrackPoint& point) {
    return (point.measurement.levelA + point.measurement.levelB) / 2;
}

// Adds the mean of the two levels of each open track of the group that has a point at the frame.
// perHarmonic, when given, needs kTrackHarmonics entries. A track with a harmonic number outside 1
// to kTrackHarmonics still counts in the sum but gets no entry there.
double GroupLevelAtFrame(const PitchTrack* tracks, uint32_t count, int32_t group, int32_t frame,
                         double* perHarmonic, bool skipFilled) {
    if (perHarmonic) std::fill(perHarmonic, perHarmonic + kTrackHarmonics, 0.0);
    double sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const PitchTrack& track = tracks[i];
        if (!IsOpen(track) || track.group != group || !track.points) continue;
        const int32_t index = frame - track.start;
        if (index < 0 || index >= track.count) continue;
        const TrackPoint& point = track.points[index];
        if (skipFilled && (point.flags & kPointFilled)) continue;
        const double level = PointLevel(point);
        sum += level;
        if (perHarmonic && track.harmonic >= 1 && track.harmonic <= kTrackHarmonics)
            perHarmonic[track.harmonic - 1] += level;
    }
    return sum;
}

namespace {

// A group's open tracks, gathered once where its level is taken at several
// frames with no track changing in between.  Summed in slot order, as
// GroupLevelAtFrame sums them, the levels agree with it to the bit.
class GroupMembers {
public:
    GroupMembers(const PitchTrack* tracks, uint32_t count, int32_t group)
        : tracks_(tracks), count_(count), group_(group) {
        for (uint32_t i = 0; i < count; ++i) {
            const PitchTrack& track = tracks[i];
            if (!IsOpen(track) || track.group != group || !track.points) continue;
            // One member too many makes the whole list unused, and LevelAtFrame goes back to the
            // pass over all slots; a sum over a cut list would be too low.
            if (size_ == kKept) {
                overflow_ = true;
                return;
            }
            members_[size_++] = &track;
        }
    }

    double LevelAtFrame(int32_t frame, bool skipFilled) const {
        if (overflow_)
            return GroupLevelAtFrame(tracks_, count_, group_, frame, nullptr, skipFilled);
        double sum = 0;
        for (uint32_t m = 0; m < size_; ++m) {
            const PitchTrack& track = *members_[m];
            const int32_t index = frame - track.start;
            if (index < 0 || index >= track.count) continue;
            const TrackPoint& point = track.points[index];
            if (skipFilled && (point.flags & kPointFilled)) continue;
            sum += PointLevel(point);
        }
        return sum;
    }

private:
    // A group has a track per harmonic; more are read in place.
    static constexpr uint32_t kKept = 2 * kTrackHarmonics;
    const PitchTrack* tracks_;
    uint32_t count_;
    int32_t group_;
    const PitchTrack* members_[kKept];
    uint32_t size_ = 0;
    bool overflow_ = false;
};

// A group's open tracks with points by the section's group keys (made now if
// need be), in slot order: the levels agree with GroupLevelAtFrame's to the
// bit, for the cost of one search instead of a pass over every slot.
class KeyedGroup {
public:
    KeyedGroup(PitchTrackSection& s, int32_t group)
        : tracks_(s.tracks), count_(s.trackCount), group_(group) {
        if (!s.groupKeys) return;
        // The keys are shared by later lookups until the flag is cleared. Starts, counts and
        // points are read from the tracks at each call, so extending or cutting a track does no
        // harm, but opening or closing one makes the keys out of date.
        if (!s.groupKeysMade) {
            uint32_t n = 0;
            for (uint32_t i = 0; i < s.trackCount; ++i)
                if (IsOpen(s.tracks[i]) && s.tracks[i].points)
                    s.groupKeys[n++] = Key(s.tracks[i].group) | i;
            std::sort(s.groupKeys, s.groupKeys + n);
            s.groupKeyCount = n;
            s.groupKeysMade = true;
        }
        const uint64_t* keys = s.groupKeys;
        // Key(group) has slot bits 0, so the search lands on the group's lowest slot, and the
        // group's other tracks follow in slot order.
        first_ = std::lower_bound(keys, keys + s.groupKeyCount, Key(group));
        end_ = first_;
        while (end_ != keys + s.groupKeyCount && (*end_ & ~kSlotBits) == Key(group)) ++end_;
        keyed_ = true;
    }

    double LevelAtFrame(int32_t frame, bool skipFilled) const {
        if (!keyed_) return GroupLevelAtFrame(tracks_, count_, group_, frame, nullptr, skipFilled);
        double sum = 0;
        for (const uint64_t* at = first_; at != end_; ++at) {
            // Unlike GroupLevelAtFrame this tests neither the closed flag nor the points pointer:
            // a key whose track was closed after the keys were made would lead to a null read.
            const PitchTrack& track = tracks_[*at & kSlotBits];
            const int32_t index = frame - track.start;
            if (index < 0 || index >= track.count) continue;
            const TrackPoint& point = track.points[index];
            if (skipFilled && (point.flags & kPointFilled)) continue;
            sum += PointLevel(point);
        }
        return sum;
    }

    // With each track's share at its harmonic, nothing skipped.
    double LevelsAtFrame(int32_t frame, double* perHarmonic) const {
        if (!keyed_) return GroupLevelAtFrame(tracks_, count_, group_, frame, perHarmonic, false);
        std::fill(perHarmonic, perHarmonic + kTrackHarmonics, 0.0);
        double sum = 0;
        for (const uint64_t* at = first_; at != end_; ++at) {
            const PitchTrack& track = tracks_[*at & kSlotBits];
            const int32_t index = frame - track.start;
            if (index < 0 || index >= track.count) continue;
            const double level = PointLevel(track.points[index]);
            sum += level;
            if (track.harmonic >= 1 && track.harmonic <= kTrackHarmonics)
                perHarmonic[track.harmonic - 1] += level;
        }
        return sum;
    }

private:
    static constexpr uint64_t kSlotBits = 0xFFFFFFFFu;
    // The group goes in the upper 32 bits and the slot number in the lower, so group 3 in slot 5
    // is 0x300000005. Sorting the plain numbers then brings each group together.
    static uint64_t Key(int32_t group) { return uint64_t(uint32_t(group)) << 32; }
    const PitchTrack* tracks_;
    uint32_t count_;
    int32_t group_;
    const uint64_t* first_ = nullptr;
    const uint64_t* end_ = nullptr;
    bool keyed_ = false;
};

}  // namespace

// Gives the distances in Hz from f down and up to the given number of semitones, each at least
// floorHz. The semitones are rounded to a fixed step so that no power is computed per call. One
// semitone at 440 Hz gives about 24.7 down and 26.2 up.
void ToneToleranceHz(double* down, double* up, double f, double semitones, double floorHz) {
    static constexpr double kSteps[] = {
        1.0 / 128, 1.0 / 16, 1.0 / 12, 1.0 / 8, 1.0 / 6, 1.0 / 4, 1.0 / 3, 0.45, 1.0 / 2, 2.0 / 3,
        3.0 / 4,   1,        1.5,      2,       3,       4,       6,       8,    12};
    constexpr int kCount = sizeof(kSteps) / sizeof(kSteps[0]);
    struct Factors {
        double up[kCount];
        double down[kCount];
    };
    // Filled on the first call only; C++ makes other threads wait for the initialisation of a
    // local static.
    static const Factors factors = [] {
        Factors made{};
        for (int i = 0; i < kCount; ++i) {
            made.up[i] = std::pow(2.0, kSteps[i] / 12) - 1;
            made.down[i] = 1 - std::pow(2.0, -kSteps[i] / 12);
        }
        return made;
    }();
    int chosen = kCount - 1;
    for (int i = 0; i < kCount; ++i) {
        if (kSteps[i] < semitones) continue;
        chosen = i;
        // The nearer of the two neighbouring steps wins, and a tie goes to the lower one: 5
        // semitones lies midway between 4 and 6 and uses 4. Above 12 semitones the last step stays
        // chosen.
        if (i > 0 && semitones - kSteps[i - 1] <= kSteps[i] - semitones) chosen = i - 1;
        break;
    }
    *down = std::max(f * factors.down[chosen], floorHz);
    *up = std::max(f * factors.up[chosen], floorHz);
}

// Up to 600 Hz the time is 18 periods held between 0.06 and 0.17 seconds, so 200 Hz needs 0.09.
// Above that it rises from 0.06 to 0.08 at 2000 Hz. A frequency of 0 or less gives the longest
// time.
double MinTrackSeconds(double f) {
    if (f > 600) return 0.06 + 0.02 * std::min(1.0, (f - 600) / 1400);
    return std::max(0.06, std::min(f > 0 ? 18 / f : 0.17, 0.17));
}

uint32_t MinTrackFrames(uint8_t kind, double f) {
    if (kind != 1) return 1;
    return FramesForSeconds(MinTrackSeconds(f));
}

// Id 0 means no band and also ends the table, so a band placed after such an entry is not found.
const AnalysisBand* FindAnalysisBand(uint8_t id) {
    if (id == 0) return nullptr;
    for (const AnalysisBand& band : g_analysisBands) {
        if (band.id == 0) break;
        if (band.id == id) return &band;
    }
    return nullptr;
}

// Kinds below 4 use the harmonic count; higher kinds are looked up as band ids and give 0 when the
// band is unknown or has no bins.
uint32_t BandPartialCount(uint8_t kind) {
    if (kind < 4) return kTrackHarmonics;
    const AnalysisBand* band = FindAnalysisBand(kind);
    return band && band->bins > 0 ? static_cast<uint32_t>(band->bins) : 0;
}

// Counts points that carry neither the filled nor the unconfirmed flag, which is what RetireTracks
// compares with the minimum track length.
uint32_t MeasuredPointCount(const PitchTrack& track) {
    uint32_t measured = 0;
    if (!track.points) return 0;
    for (uint32_t i = 0; i < track.count; ++i)
        measured += (track.points[i].flags & (kPointFilled | kPointUnconfirmed)) == 0;
    return measured;
}

// The block goes back to its pool at once and may be handed to another track, so the pointer is
// cleared with it. The other fields of the record stay until the slot is reused. Group keys made
// before the call must not be used afterwards.
void ClosePitchTrack(AnalysisContext* context, PitchTrack* track) {
    track->flags |= kTrackClosed;
    ReleasePointBlock(context, track->points);
    track->points = nullptr;
}

namespace {

struct LinkChoice {
    int32_t track = -1;
    // Index of the last point that is kept; the candidate continues the track right after it.
    int32_t linkIndex = -1;
    double cost = 0;
};

// The section's harmonicSlots and harmonicStarts from the tracks as they are.
void IndexHarmonicTracks(PitchTrackSection& s) {
    // This is a counting sort of the track slots by harmonic. With two tracks of harmonic 1 and
    // three of harmonic 2, the starts become 0 for harmonic 1, 2 for harmonic 2 and 5 for harmonic
    // 3, so the slots of h lie from starts[h] up to starts[h + 1].
    uint32_t* starts = s.harmonicStarts;
    std::fill(starts, starts + kTrackHarmonics + 2, 0u);
    auto linkable = [&](const PitchTrack& track) {
        return IsOpen(track) && track.points && track.kind == 1 && track.harmonic >= 1 &&
               track.harmonic <= kTrackHarmonics;
    };
    for (uint32_t i = 0; i < s.trackCount; ++i)
        if (linkable(s.tracks[i])) ++starts[s.tracks[i].harmonic + 1];
    for (int h = 1; h <= kTrackHarmonics + 1; ++h) starts[h] += starts[h - 1];
    // Each harmonic's slots go in from its start on, which leaves every start
    // at the next one's: they are moved back one harmonic after.
    for (uint32_t i = 0; i < s.trackCount; ++i)
        if (linkable(s.tracks[i])) s.harmonicSlots[starts[s.tracks[i].harmonic]++] = uint16_t(i);
    for (int h = kTrackHarmonics + 1; h >= 1; --h) starts[h] = starts[h - 1];
    starts[0] = 0;
}

// Step 5 for one candidate: the best track to continue, or none.  False when
// the candidate is dropped (a duplicate of a finalised point, or its best
// link is followed by a finalised point).
bool FindBestLink(AnalysisContext* context, const PitchCandidate& candidate, int harmonic,
                  int32_t frame, LinkChoice* best) {
    PitchTrackSection& s = context->tracks;
    const float f0 = candidate.f0;
    // Only tracks of the candidate's strongest harmonic are examined; LinkCandidate later extends
    // the whole group of the one chosen.
    const double candidateLevel = candidate.slots[harmonic - 1].weight;
    double candidateLevels[kTrackHarmonics];
    double total = 0;
    for (int n = 0; n < kTrackHarmonics; ++n) {
        const FramePartial& slot = candidate.slots[n];
        candidateLevels[n] = slot.frequency != 0 ? slot.weight : 0.0;
        total += candidateLevels[n];
    }
    const int32_t loudFramesNeeded = Frames(0.025);
    for (uint32_t at = s.harmonicStarts[harmonic]; at < s.harmonicStarts[harmonic + 1]; ++at) {
        const uint32_t i = s.harmonicSlots[at];
        const PitchTrack& track = s.tracks[i];
        const int32_t here = frame - track.start;
        // A finalised point at this very frame within half a semitone, or 6 Hz if that is wider,
        // already stands for this tone. At 100 Hz half a semitone is about 2.9 Hz, so candidates
        // between 94 and 106 are dropped.
        if (here >= 0 && here < track.count && (track.points[here].flags & kPointFinalised)) {
            double down, up;
            const float pointF0 = track.points[here].f0;
            ToneToleranceHz(&down, &up, pointF0, 0.5, 6.0);
            if (f0 > pointF0 - down && f0 < pointF0 + up) return false;
        }
        if (track.start >= frame || track.count == 0) continue;
        // Index of the last point before this frame. A track starting at 10 with 8 points covers
        // frames 10 to 17: at frame 20 last is 7 and the gap 2, while at frame 15 last is 4 and
        // the gap 0, since a point written there may still be replaced.
        const int32_t last = std::min<int32_t>(track.count, here) - 1;
        const int32_t gap = std::max(0, frame - (track.start + track.count));
        int32_t allowed = 0;
        if (gap >= 1) {
            int32_t loud = 0;
            const KeyedGroup members(s, track.group);
            // Counts back from the track's end and stops once enough frames are loud. Filled
            // points are left out, so a group that consists mostly of bridged gaps cannot be
            // carried over another gap.
            for (int32_t q = track.count - 1; q >= 0 && loud < loudFramesNeeded; --q)
                if (members.LevelAtFrame(track.start + q, true) >= 1.0) ++loud;
            if (loud < loudFramesNeeded) continue;
            double recent = 0;
            for (int32_t q = std::max(0, last - 2); q <= last; ++q)
                recent = std::max(recent, track.points[q].measurement.levelA);
            int32_t u = 1;
            // Longer gaps are allowed for a recently strong track, unless the candidate is much
            // louder than it was. With recent 200 and a candidate of 300, 200 x 1.778 is about 356
            // and exceeds 300, so up to three frames may be missing; with a candidate of 400 only
            // one may.
            if (recent * 1.77827941 > candidateLevel) {
                if (recent > 128) u = 2;
                if (recent > 192) u = 3;
            }
            if (int32_t(track.count) >= Frames(0.05) && candidateLevel > 768) u = std::max(u, 2);
            // The gap may not be longer than the track itself, so a track of one point can bridge
            // a single frame.
            allowed = std::min<int32_t>(u, track.count);
            if (gap > allowed) continue;
        }
        // The first frame to be written would lie before the job's core, and points there are not
        // changed by linking.
        if (track.start + last + 1 < int32_t(context->coreStartFrame)) continue;

        const double f = track.points[last].f0;
        double down, up;
        if (f > 500) {
            ToneToleranceHz(&down, &up, f, 0.75, 0.0);
        } else {
            // Below 500 Hz the tolerance has a floor in Hz, wider where the spectral background at
            // the track's pitch is zero.
            const bool quiet =
                f > 60 && SpectralBackgroundAt(context, frame, static_cast<float>(f), 0, true) == 0;
            ToneToleranceHz(&down, &up, f, 2.0 / 3, quiet ? 4.0 : 1.0);
        }
        double lower = f - down;
        double upper = f + up;
        // A pitch already on the move widens the window in its own direction, up to 2.5 times the
        // tolerance. For a fall from 203 to 200 Hz without a gap, the lower bound of about 192.4
        // would move down by 15 but is held at about 181.1.
        if (last >= 1 && f >= 150 && gap <= 1) {
            const double g = track.points[last - 1].f0;
            const double k = gap == 0 ? 5 : 2;
            if (g > f)
                lower = std::max(lower - k * (g - f), f - 2.5 * down);
            else
                upper = std::min(upper + k * (f - g), f + 2.5 * up);
        }
        if (f0 < lower || f0 > upper) continue;

        const double tolerance = f0 >= f ? up : down;
        // The cost adds up the missing frames relative to those allowed, the pitch distance in
        // units of the tolerance, the difference of the harmonic levels and the difference in
        // total level. One missing frame of two allowed costs 0.75; a pitch at the edge of the
        // plain tolerance costs 1.
        double cost = double(frame - (track.start + last + 1)) / std::max(1, allowed) * 1.5 +
                      std::fabs(f - f0) / std::max(tolerance, 0.0001);
        double groupLevels[kTrackHarmonics];
        const double groupLevel =
            KeyedGroup(s, track.group).LevelsAtFrame(track.start + last, groupLevels);
        const double larger = std::max(total, groupLevel);
        if (larger > 0) {
            // For candidate levels 100 and 50 against group levels 80 and 50, the difference 20
            // over the larger total 150, times 1.5, adds 0.2.
            double difference = 0;
            for (int n = 0; n < kTrackHarmonics; ++n)
                difference += std::fabs(candidateLevels[n] - groupLevels[n]);
            cost += difference / larger * 1.5;
        }
        cost += std::fabs(LevelDb(total) - LevelDb(groupLevel)) / 10 * 1.5;
        // A point already at this frame, perhaps from a candidate with a higher total, is given up
        // only for a strictly lower cost. A finalised one is let through here, so that the test
        // after the loop can drop the candidate instead of starting a second track beside it.
        if (last + 1 < track.count && !(track.points[last + 1].flags & kPointFinalised) &&
            !(track.points[last + 1].cost > cost))
            continue;
        // On equal cost the track in the lower slot stays chosen.
        if (best->track < 0 || cost < best->cost) {
            best->track = int32_t(i);
            best->linkIndex = last;
            best->cost = cost;
        }
    }
    if (best->track >= 0) {
        const PitchTrack& track = s.tracks[best->track];
        if (best->linkIndex + 1 < track.count &&
            (track.points[best->linkIndex + 1].flags & kPointFinalised))
            return false;
    }
    return true;
}

// Writes points c .. e of one harmonic track for the candidate (newest first).
void WriteLinkPoints(AnalysisContext* context, PitchTrack* track, const PitchCandidate& candidate,
                     int harmonic, int32_t frame, double cost) {
    // e is the place of the present frame and c the first place to be written. The caller has
    // already cut the track to the link point, so the places from c to e - 1 are the gap.
    const int32_t e = frame - track->start;
    const int32_t c = track->count;
    if (e < 0 || !track->points) return;
    const int32_t capacity = int32_t(TrackCapacity(context, *track));
    const FramePartial& partial = candidate.slots[harmonic - 1];
    const bool present = partial.frequency != 0;
    TrackPoint before{};
    if (c > 0 && c < e) before = track->points[c - 1];
    // The gap is interpolated only when both its ends have a frequency. Without one before the
    // gap, a present partial is written to every place from c to e; without a present partial, the
    // places are filled at level 0 with the candidate's pitch.
    const bool bridged = c > 0 && c < e && before.measurement.frequency != 0 && present;
    const float newF0 = candidate.f0;
    const float newFrequency = candidate.f0 * float(harmonic);
    for (int32_t q = e; q >= c && q >= 0; --q) {
        // The loop begins at the newest place, so if that one lies past the block, nothing is
        // written and the count stays as it was.
        if (q >= capacity) break;
        TrackPoint& point = track->points[q];
        point = TrackPoint{};
        if (present && (q == e || !bridged)) {
            point.measurement.levelA = point.measurement.levelB = partial.weight;
            point.f0 = newF0;
            point.measurement.frequency = newFrequency;
            // Points of a candidate confirmed fewer than twice do not count towards the track's
            // measured length.
            point.flags = candidate.confirmation < 2 ? kPointUnconfirmed : 0;
            point.cost = cost;
        } else {
            point.cost = kFilledCost;
            point.flags = kPointFilled;
            if (bridged) {
                // With c = 8 and e = 10, place 8 gets one third of the way to the new values and
                // place 9 two thirds; place 10 is the candidate itself. The pan heads towards 0,
                // the value the new point has.
                const double t = double(q + 1 - c) / double(e - c + 1);
                point.measurement.frequency =
                    static_cast<float>(before.measurement.frequency +
                                       (newFrequency - before.measurement.frequency) * t);
                point.f0 = static_cast<float>(before.f0 + (newF0 - before.f0) * t);
                const double pan = before.pan + (0 - before.pan) * t;
                point.pan = static_cast<int16_t>(std::clamp<int32_t>(int32_t(pan), -32767, 32767));
            } else {
                point.measurement.frequency = newFrequency;
                point.f0 = newF0;
            }
        }
        point.measurement.phaseB = point.measurement.phaseA;
        track->count = static_cast<uint16_t>(std::max<int32_t>(track->count, q + 1));
        // The two sums give a mean inharmonicity weighted by level. Only the present frame adds to
        // them, not the bridged places, and only for tracks that started within this job's core.
        if (q == e && track->start >= int32_t(context->coreStartFrame)) {
            const double level = PointLevel(point);
            track->inharmonicitySum += static_cast<float>(level * candidate.inharmonicity);
            track->levelSum += static_cast<float>(level);
        }
    }
}

// Step 6.  False when the rest of the frame is skipped.
bool LinkCandidate(AnalysisContext* context, const PitchCandidate& candidate,
                   const LinkChoice& best, int32_t frame) {
    // Extends the group of the chosen track or, without one, starts a new group with a track per
    // harmonic. map holds the slot for each harmonic number, with -1 for none.
    PitchTrackSection& s = context->tracks;
    int32_t map[kTrackHarmonics + 1];
    std::fill(map, map + kTrackHarmonics + 1, -1);
    const bool newGroup = best.track < 0;
    int32_t group;
    if (!newGroup) {
        group = s.tracks[best.track].group;
        for (uint32_t i = 0; i < s.trackCount; ++i) {
            const PitchTrack& track = s.tracks[i];
            if (IsOpen(track) && track.group == group && track.harmonic >= 1 &&
                track.harmonic <= kTrackHarmonics)
                map[track.harmonic] = int32_t(i);
        }
    } else {
        // Closed slots are reused first, then those past the present count. Slots and blocks for a
        // full set of harmonics must be there before anything is changed, so returning false
        // leaves the tracks untouched.
        int n = 1;
        for (uint32_t i = 0; i < s.trackCount && n <= kTrackHarmonics; ++i)
            if (!IsOpen(s.tracks[i])) map[n++] = int32_t(i);
        for (uint32_t i = s.trackCount; i < kMaxPitchTracks && n <= kTrackHarmonics; ++i)
            map[n++] = int32_t(i);
        if (n <= kTrackHarmonics) return false;
        if (!HasFreePointBlocks(context, kTrackHarmonics)) return false;
        group = TakeTrackId(&g_nextTrackGroup);
        // The key list does not know the tracks about to be opened, so the next KeyedGroup has to
        // build it again.
        s.groupKeysMade = false;
    }
    for (int n = 1; n <= kTrackHarmonics; ++n) {
        if (newGroup) {
            // Harmonics only get higher from here, so the first one above the limit ends the
            // group; a high fundamental gets fewer tracks.
            if (double(n) * candidate.f0 > kNewTrackHighestHz || map[n] < 0) break;
            TrackPoint* points = AllocPointBlock(context, false);
            if (!points) break;
            PitchTrack& track = s.tracks[map[n]];
            track = PitchTrack{};
            track.points = points;
            track.start = static_cast<int16_t>(frame);
            track.startF0 = candidate.f0;
            track.serial = TakeTrackId(&g_nextTrackSerial);
            track.kind = 1;
            track.group = group;
            track.harmonic = static_cast<uint8_t>(n);
            s.trackCount = std::max<uint32_t>(s.trackCount, uint32_t(map[n]) + 1);
        } else {
            // A harmonic that has no open track in the group is not started again.
            if (map[n] < 0) continue;
            PitchTrack& track = s.tracks[map[n]];
            // Points after the link are discarded before the new ones are written. The index was
            // found on the best track but is applied to every member, so it counts on members that
            // start at the same frame, as a new group's do.
            if (best.linkIndex < int32_t(track.count) - 1)
                track.count = static_cast<uint16_t>(best.linkIndex + 1);
        }
        WriteLinkPoints(context, &s.tracks[map[n]], candidate, n, frame,
                        newGroup ? -1.0 : best.cost);
    }
    return true;
}

// Step 7.
void RetireTracks(AnalysisContext* context, int32_t frame) {
    PitchTrackSection& s = context->tracks;
    const int32_t quietFrames = Frames(0.05);
    // Keeping this below the look-ahead limits the level test to tracks shorter than that, even
    // where 0.2 seconds would be more frames.
    const int32_t shortTrack = std::min<int32_t>(Frames(0.2), int32_t(g_lookAheadFrames) - 1);
    const int32_t early = Frames(0.035);
    for (uint32_t i = 0; i < s.trackCount; ++i) {
        PitchTrack& track = s.tracks[i];
        // Only tracks that ended more than 0.05 seconds before this frame are judged; the others
        // may still be continued.
        if (!IsOpen(track) || track.start + track.count >= frame - quietFrames) continue;
        // The mark records group, start and count of a track that passed. If one of them differs,
        // the slot holds another track or this one was extended or cut, and it is judged again.
        PitchTrackSection::KeptMark& mark = s.kept[i];
        // Its points and its group's have not changed since it was kept.
        if (mark.group == track.group && mark.start == track.start && mark.count == track.count)
            continue;
        if (MeasuredPointCount(track) < MinTrackFrames(track.kind, track.startF0)) {
            ClosePitchTrack(context, &track);
            continue;
        }
        if (track.kind != 1) continue;
        if (track.count < shortTrack) {
            double sum = 0, peak = 0, earlyPeak = 0;
            const GroupMembers members(s.tracks, s.trackCount, track.group);
            for (int32_t q = 0; q < track.count; ++q) {
                if (track.points[q].flags & (kPointFilled | kPointUnconfirmed)) continue;
                const double level = members.LevelAtFrame(track.start + q, false);
                sum += level;
                peak = std::max(peak, level);
                if (q < early) earlyPeak = std::max(earlyPeak, level);
            }
            // A short track survives with an early peak of 320 or more, or with both a peak of 384
            // and a sum of 4096. An early peak of 300 with peak 400 and sum 3000 closes it. The
            // levels are those of the group, so the whole group goes.
            if (earlyPeak < 320 && (peak < 384 || sum < 4096)) {
                CloseGroup(context, track.group);
                continue;
            }
        }
        // A short finished track gives its large block back for new tracks. The result is not
        // needed: when the small pool is full, the points simply stay where they are.
        if (track.count <= kSmallBlockPoints) MovePointsToSmallPool(context, &track.points);
        mark = {track.group, track.start, track.count};
    }
}

}  // namespace

// Takes the frame's candidates from the highest total down, so the strongest choose their tracks
// first, then retires tracks that have ended. It must be called in frame order, since linking
// looks back at the points of earlier frames.
void TrackFrameCandidates(AnalysisContext* context, int32_t frame) {
    PitchTrackSection& s = context->tracks;
    s.frame = frame;
    // Tracks may have been closed at the end of the previous frame, so keys made then cannot be
    // used.
    s.groupKeysMade = false;
    const uint16_t count = std::min<uint16_t>(s.candidateCount, kMaxPitchCandidates);
    uint16_t order[kMaxPitchCandidates];
    for (uint16_t i = 0; i < count; ++i) order[i] = i;
    // Stable: equal scores keep the search's order.
    std::stable_sort(order, order + count, [&](uint16_t a, uint16_t b) {
        return s.candidates[a].total > s.candidates[b].total;
    });
    bool harmonicsIndexed = false;
    for (uint16_t k = 0; k < count; ++k) {
        const PitchCandidate& candidate = s.candidates[order[k]];
        int harmonic = 0;
        double strongest = 0;
        for (int n = 0; n < kTrackHarmonics; ++n) {
            const FramePartial& slot = candidate.slots[n];
            if (slot.frequency != 0 && slot.weight > strongest) {
                strongest = slot.weight;
                harmonic = n + 1;
            }
        }
        // A candidate without an audible partial is passed over, as is one whose fundamental is
        // not above 0; written this way the test also catches a NaN.
        if (harmonic == 0 || !(candidate.f0 > 0)) continue;
        // Built once, and only if a candidate needs it. It stays valid for the frame because
        // linking closes no track, and tracks started in this frame are passed over by
        // FindBestLink's start test.
        if (!harmonicsIndexed) IndexHarmonicTracks(s);
        harmonicsIndexed = true;
        LinkChoice best;
        if (!FindBestLink(context, candidate, harmonic, frame, &best)) continue;
        // Without slots or blocks for a new group the weaker candidates are given up for this
        // frame, even those that could have continued a track; retiring still runs and may free
        // blocks.
        if (!LinkCandidate(context, candidate, best, frame)) break;
    }
    RetireTracks(context, frame);
}

// Three steps in order: the tracks of each group are brought to equal length, tracks that begin
// after the core are closed, and with a single pitch allowed, overlapping groups are closed or cut
// until one remains.
void FinishPitchTracks(AnalysisContext* context) {
    PitchTrackSection& s = context->tracks;
    // The flag serves below as a mark for groups already done. Tracks taken over from the previous
    // job may still carry it and would be skipped.
    for (uint32_t i = 0; i < s.trackCount; ++i)
        if (IsOpen(s.tracks[i]) && s.tracks[i].kind == 1)
            s.tracks[i].flags &= ~kTrackGroupEqualised;
    for (uint32_t i = 0; i < s.trackCount; ++i) {
        const PitchTrack& track = s.tracks[i];
        if (!IsOpen(track) || track.kind != 1 || (track.flags & kTrackGroupEqualised)) continue;
        const int32_t group = track.group;
        uint32_t longest = 0;
        for (uint32_t j = 0; j < s.trackCount; ++j)
            if (IsOpen(s.tracks[j]) && s.tracks[j].group == group)
                longest = std::max<uint32_t>(longest, s.tracks[j].count);
        for (uint32_t j = 0; j < s.trackCount; ++j) {
            PitchTrack& member = s.tracks[j];
            if (!IsOpen(member) || member.group != group) continue;
            // Never past the member's own block (a short track may have
            // moved to a small one).
            const uint32_t target = std::min(longest, TrackCapacity(context, member));
            if (member.count > 0) {
                // Shorter members are extended with their last point at level 0: with a longest
                // count of 40, one with 33 points gets 7 more. The pitch stays readable there
                // while the group's level is not raised. Their flags are cleared, so
                // MeasuredPointCount counts them as measured.
                const TrackPoint last = member.points[member.count - 1];
                for (uint32_t q = member.count; q < target; ++q) {
                    TrackPoint& point = member.points[q];
                    point = last;
                    point.measurement.levelA = point.measurement.levelB = 0;
                    point.flags = 0;
                }
                member.count = static_cast<uint16_t>(std::max<uint32_t>(member.count, target));
            }
            member.flags |= kTrackGroupEqualised;
        }
    }
    // A track that starts at or after the core end has points only in the tail, so it is not kept
    // for this job.
    for (uint32_t i = 0; i < s.trackCount; ++i)
        if (IsOpen(s.tracks[i]) && s.tracks[i].start >= int32_t(context->coreEndFrame))
            ClosePitchTrack(context, &s.tracks[i]);

    if (g_maxSimultaneousPitches != 1) return;
    const int32_t shortPitch = Frames(0.1);
    for (uint32_t v = 0; v < s.trackCount; ++v) {
        for (uint32_t t = 0; t < s.trackCount; ++t) {
            PitchTrack& outer = s.tracks[v];
            PitchTrack& inner = s.tracks[t];
            // Tested again in each pass, because closing a group in the pass before may have
            // closed the outer track too. Slots do not move, so the loops can go on over the same
            // numbers.
            if (!IsOpen(outer) || outer.kind != 1) break;
            if (t == v || !IsOpen(inner) || inner.kind != 1 || inner.group == outer.group) continue;
            if (inner.start >= outer.start + outer.count ||
                outer.start >= inner.start + inner.count)
                continue;
            // On an equal start the track with fewer points counts as the earlier one.
            const bool innerEarlier = inner.start < outer.start ||
                                      (inner.start == outer.start && inner.count < outer.count);
            PitchTrack& earlier = innerEarlier ? inner : outer;
            PitchTrack& later = innerEarlier ? outer : inner;
            // A later track of at most 0.1 seconds that ends before the last core frame is taken
            // as a passing disturbance and its group is closed. One that reaches the core's last
            // frame may still go on, so its length does not count against it.
            if (later.count <= shortPitch &&
                later.start + later.count - 1 < int32_t(context->coreEndFrame) - 1) {
                CloseGroup(context, later.group);
            } else if (later.start - earlier.start <
                       int32_t(MinTrackFrames(earlier.kind, earlier.startF0))) {
                CloseGroup(context, earlier.group);
            } else {
                const int32_t group = earlier.group;
                const int32_t cut = later.start;
                for (uint32_t j = 0; j < s.trackCount; ++j) {
                    PitchTrack& member = s.tracks[j];
                    if (!IsOpen(member) || member.group != group) continue;
                    // The earlier group ends where the later one begins: a member starting at 10
                    // with 50 points, met by a track starting at 40, keeps 30 points, frames 10 to
                    // 39. At least one point is left.
                    const int32_t length = std::max(1, cut - member.start);
                    if (length < member.count) member.count = static_cast<uint16_t>(length);
                }
            }
        }
    }
}

namespace {

// Room for `frames` frames of up to `perFrame` candidates each, the last with
// room for kMaxPitchCandidates: a frame's search writes straight into its
// entries and may spill into the next frame's, which that frame's search
// writes again before anything reads them.  False when memory is short (what
// was there stays).
bool ReserveSearchedCandidates(PitchTrackSection& s, uint32_t frames, uint32_t perFrame) {
    // The last frame begins at (frames - 1) x perFrame and needs kMaxPitchCandidates entries from
    // there, which this sum gives. perFrame must not exceed kMaxPitchCandidates and frames must be
    // at least 1.
    const size_t entries = size_t(frames) * perFrame + (kMaxPitchCandidates - perFrame);
    if (entries <= s.searchedCapacity && frames <= s.searchedFrameCapacity) return true;
    auto* candidates = static_cast<PitchCandidate*>(
        std::malloc(std::max<size_t>(entries, 1) * sizeof(PitchCandidate)));
    auto* counts =
        static_cast<uint16_t*>(std::malloc(std::max<uint32_t>(frames, 1) * sizeof(uint16_t)));
    // Both arrays are replaced together or not at all, so the recorded capacities match what is
    // allocated. Old contents are not copied, as each job writes its entries before reading them.
    if (!candidates || !counts) {
        std::free(candidates);
        std::free(counts);
        return false;
    }
    std::free(s.searchedCandidates);
    std::free(s.searchedCounts);
    s.searchedCandidates = candidates;
    s.searchedCounts = counts;
    s.searchedCapacity = entries;
    s.searchedFrameCapacity = frames;
    return true;
}

// Fetches what the linking reads of the candidates' slots (their frequencies
// and weights, two lines a slot).  A frame's kept candidates were written
// while the whole job was searched and have long left the caches.
void PrefetchLinkReads(const PitchCandidate* candidates, uint16_t count) {
    for (uint16_t c = 0; c < count; ++c) {
        // A prefetch is only a hint and changes no result.
        __builtin_prefetch(&candidates[c].total);
        for (int n = 0; n < kTrackHarmonics; ++n) {
            __builtin_prefetch(&candidates[c].slots[n].frequency);
            __builtin_prefetch(&candidates[c].slots[n].weight);
        }
    }
}

// The pitch search of one frame into candidates (room for kMaxPitchCandidates)
// and s.candidateCount; its partial row keeps the partials the search added.
void SearchOneTrackingFrame(AnalysisContext* context, int32_t frame, PitchCandidate* candidates,
                            CandidateHistoryFrame* history, uint32_t historyFrames,
                            uint32_t* historyNewest) {
    PitchTrackSection& s = context->tracks;
    s.frame = frame;
    s.candidateCount = 0;
    uint16_t* rowCount = nullptr;
    FramePartial* row = FramePartialRow(context, frame, &rowCount);
    // A frame without a partial row is searched with a null row and a count of 0. The count the
    // search hands back is stored in the row again, because the search may add partials.
    uint32_t partialCount = row && rowCount ? *rowCount : 0;
    FindPitchCandidatesForFrame(context, partialCount ? row : nullptr, &partialCount, candidates,
                                &s.candidateCount, frame, historyFrames ? history : nullptr,
                                historyFrames, historyNewest);
    if (rowCount) *rowCount = static_cast<uint16_t>(partialCount);
}

}  // namespace

bool CandidateHistoryHandedOn() {
    // The history reaches beyond the tail only when it has more frames than it: 20 frames against
    // a tail of 8 must be waited for, 20 against a tail of 20 need not be.
    return HistoryFrameCount() > g_trackingTailFrames;
}

// Runs one job in two phases, first the search of all frames and then the linking, so that the
// wait for the previous job's tracks comes as late as possible. The history must pass from frame
// to frame in order, and so must the tracks.
void TrackPitchCandidates(AnalysisContext* context) {
    PitchTrackSection& s = context->tracks;
    CandidateHistoryFrame* history = nullptr;
    uint32_t historyFrames = 0;
    // A handed-on history starts newest first; the search moves the ring.
    uint32_t historyNewest = 0;
    // When the tail is at least as long as the history, the hand-over leaves the
    // next job nothing but zeros: the search then need not wait for the
    // previous job's, and consecutive jobs search side by side.
    const bool historyHandedOn = CandidateHistoryHandedOn();
    BlockResult* previous =
        historyHandedOn ? WaitPreviousBlockResult(context, kStageCandidateHistory) : nullptr;
    // Null has two meanings: an abandoned context ends the job here, otherwise there is no earlier
    // result and the search starts with an empty history.
    if (!previous && context->abandoned) return;
    if (previous) {
        // The history is used where it lies in the previous result, also after the mutex is
        // released; it is not copied or freed here.
        history = previous->history;
        historyFrames = previous->historyFrames;
        ReleaseMutex(g_blockResultMutex);
    }
    if (!history && s.startHistory) {
        // The search reads only a frame's counted summaries.
        history = s.startHistory;
        historyFrames = s.startHistoryFrames;
        for (uint32_t j = 0; j < historyFrames; ++j) history[j].count = 0;
    }

    const int32_t first = int32_t(context->coreStartFrame);
    const int32_t end = int32_t(context->coreEndFrame + g_trackingTailFrames);
    const uint32_t frames = end > first ? uint32_t(end - first) : 0;
    // At least 1 and at most kMaxPitchCandidates, as ReserveSearchedCandidates needs it.
    const uint32_t perFrame = std::min<uint32_t>(
        std::max<uint32_t>(g_maxSimultaneousPitches, 1), kMaxPitchCandidates);
    // The search needs only the previous job's candidate history; its
    // tracks are needed first by the linking.  With room to keep every
    // frame's candidates, the whole search runs (and its history goes on to
    // the next job) while the previous job still smooths and publishes, and
    // the linking follows over the kept candidates in frame order.
    if (frames > 0 && ReserveSearchedCandidates(s, frames, perFrame)) {
        for (int32_t frame = first; frame < end; ++frame) {
            const uint32_t i = uint32_t(frame - first);
            SearchOneTrackingFrame(context, frame, s.searchedCandidates + size_t(i) * perFrame,
                                   history, historyFrames, &historyNewest);
            // Candidates beyond perFrame are left out of the count, and their entries are
            // overwritten by the search of the next frame.
            s.searchedCounts[i] = std::min<uint16_t>(s.candidateCount, uint16_t(perFrame));
            // The next job's search may start while this one does the tail.
            if (frame == int32_t(context->coreEndFrame) - 1)
                StoreCandidateHistory(context, history, historyFrames, historyNewest, 0);
        }
        // Only now are the earlier tracks needed. The mutex is held while CarryOverTracks copies
        // and frees the published points, and is released before the linking.
        previous = WaitPreviousBlockResult(context, kStagePublished);
        if (!previous && context->abandoned) return;
        CarryOverTracks(context, previous);
        if (previous) ReleaseMutex(g_blockResultMutex);
        // Each frame's kept candidates are linked where they lie.
        PitchCandidate* const own = s.candidates;
        if (frames > 0) PrefetchLinkReads(s.searchedCandidates, s.searchedCounts[0]);
        for (int32_t frame = first; frame < end; ++frame) {
            const uint32_t i = uint32_t(frame - first);
            // The next frame's candidates come in while this one links.
            if (i + 1 < frames)
                PrefetchLinkReads(s.searchedCandidates + size_t(i + 1) * perFrame,
                                  s.searchedCounts[i + 1]);
            s.candidateCount = s.searchedCounts[i];
            // TrackFrameCandidates reads through s.candidates, so the pointer is set to this
            // frame's entries instead of copying them.
            s.candidates = s.searchedCandidates + size_t(i) * perFrame;
            TrackFrameCandidates(context, frame);
        }
        // The section's own array must be put back: FreePitchTracks frees this pointer, and a
        // place inside the searched candidates is not the start of an allocation.
        s.candidates = own;
        FinishPitchTracks(context);
        return;
    }

    // Short of memory: each frame is linked as soon as it is searched.
    previous = WaitPreviousBlockResult(context, kStagePublished);
    if (!previous && context->abandoned) return;
    CarryOverTracks(context, previous);
    if (previous) ReleaseMutex(g_blockResultMutex);
    // Search and linking share the section's own candidate array here, so each frame must be
    // linked before the next search overwrites it.
    for (int32_t frame = first; frame < end; ++frame) {
        SearchOneTrackingFrame(context, frame, s.candidates, history, historyFrames,
                               &historyNewest);
        TrackFrameCandidates(context, frame);
    }
    // The history is stored after the tail has been searched, so the tail's length is passed
    // along; the other path stores at the core's last frame and passes 0.
    StoreCandidateHistory(context, history, historyFrames, historyNewest, g_trackingTailFrames);
    FinishPitchTracks(context);
}
