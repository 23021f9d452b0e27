/*
 * Checks how partials are taken from a frame's peak map, followed through neighbouring frames and
 * refined, and how the key scan picks values near a centre. Most extraction tests clear the peak
 * maps or partials, write a few entries by hand and call one step directly. Extraction needs
 * OrderPeakPositions after the row is written, and then repeated calls that share one cursor. The
 * path and scan tests compare the engine either with tables or with a plain loop that serves as
 * the definition.
 */
#include "engine/partials/partial_extraction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/frame_fixture.h"
#include "engine/partials/internal/frame_loop_steps.h"
#include "engine/partials/internal/partial_paths.h"

namespace {

using engine_test::FrameTest;
using engine_test::kFullScale;

class Extraction : public FrameTest {
protected:
    // Empties the peak maps of the block's frames.
    void ClearPeakMaps() {
        // The range goes past the block's end by the look-ahead frames, so no entry stays there
        // that a test did not write itself.
        for (int32_t f = start_; f < end_ + int32_t(g_lookAheadFrames); ++f)
            for (uint32_t j = 0; j < g_fftSize; ++j) Peaks(f)[j] = PeakMapEntry{};
    }
    // The stop level grows with the FFT size; tests write levels as multiples of it, so they stay
    // on their side of it at whatever size.
    double StopLevel() const { return 2.0 * g_fftSize * 0.707; }
};

TEST_F(Extraction, EntriesBelowTheStopLevelEndTheFrameAtOnce) {
    TakeJob(context_, 0, {});  // silence: every measurement fails
    ClearPeakMaps();
    const int32_t frame = start_ + 5;
    PeakMapEntry* row = Peaks(frame);
    row[100] = {5e9, 0.0f, 0};  // no frequency: never taken
    row[50] = {StopLevel() * 1.01, 550.0f, 0};
    row[60] = {StopLevel() * 0.99, 660.0f, 0};
    row[70] = {StopLevel() * 2, 770.0f, 0};
    // Extraction visits the entries in the order stored here, strongest first: 70, then 50, then
    // 60. A row changed later needs a new ordering.
    OrderPeakPositions(context_, row);

    PartialEstimate result;
    // The cursor is a place in that order, and -1 stands before the first. The energy starts at -1
    // so that the 0 expected below proves it was written.
    int32_t cursor = -1;
    double energy = -1;
    ASSERT_TRUE(ExtractNextPartial(context_, frame, &result, &cursor, &energy));
    EXPECT_EQ(result.frequency, 0) << "silence: the measurement fails, the result is zero";
    EXPECT_EQ(result.amplitude, 0);
    EXPECT_EQ(energy, 0);
    EXPECT_EQ(row[70].level, 0) << "the entry is used up all the same";
    EXPECT_EQ(row[70].frequency, 770.0f);
    ASSERT_TRUE(ExtractNextPartial(context_, frame, &result, &cursor, &energy));
    EXPECT_EQ(row[50].level, 0);
    // The refused call still steps onto the next entry, the one at 0.99 of the stop level, and
    // leaves the cursor there.
    const int32_t stopAt = cursor + 1;
    EXPECT_FALSE(ExtractNextPartial(context_, frame, &result, &cursor, &energy));
    EXPECT_EQ(cursor, stopAt) << "stopped on the weak entry";
    EXPECT_EQ(row[60].level, StopLevel() * 0.99) << "the weak entry is not used";
}

TEST_F(Extraction, AnEntryWithoutContinuationIsStillMeasured) {
    TakeJob(context_, 0, JobTone({440.0}, 0.25));
    ClearPeakMaps();
    const int32_t frame = start_ + 20;
    PeakMapEntry* row = Peaks(frame);
    // The entry is 1.5 Hz above the tone, so a result near 440 must come from measuring the
    // samples and not from copying the entry.
    row[40] = {1e7, 441.5f, 0};
    OrderPeakPositions(context_, row);
    PartialEstimate result;
    int32_t cursor = -1;
    double energy = 0;
    ASSERT_TRUE(ExtractNextPartial(context_, frame, &result, &cursor, &energy));
    // The path holds the entry alone; the search within 7 Hz finds the sine.
    EXPECT_NEAR(result.frequency, 440.0, 0.1);
    EXPECT_NEAR(result.amplitude, 0.25 * kFullScale, 0.03 * 0.25 * kFullScale);
    EXPECT_EQ(result.energy, 441.5) << "the energy field carries the entry's frequency";
    EXPECT_EQ(result.balance, 0);
    EXPECT_GE(result.phase, 0);
    // This output is separate from result.energy, which holds the entry's frequency here.
    EXPECT_GT(energy, 0);
    EXPECT_EQ(row[40].level, 0);
}

struct Peak {
    int32_t frameOffset;  // from the walk's frame
    int32_t position;
    float hz;
    // In the cases below a difference of 5632 from the walk's balance is accepted and one of 5633
    // is not.
    int16_t balance;
};
struct PathCase {
    const char* name;
    std::vector<Peak> peaks;       // the first is the walk's entry
    std::vector<float> extracted;  // partials already taken from the walk's frame
    std::vector<double> path;      // from the walk's frame on; 0 = none
};

// The walk goes forward only and takes the closest entry within the tolerance, unless another peak
// of the frame before lies closer to that entry: 444 is 4 Hz from 440 but 2 Hz from 446, so the
// walk ends. A single missed frame gets the midpoint of its neighbours, 441 between 440 and 442;
// after two missed frames the walk is over.
TEST_F(Extraction, APeakPathFollowsTheClosestEntryThatNoOtherPeakClaims) {
    // At 440 Hz the tolerance is 10 Hz, the neighbourhood positions 36 .. 44.
    const PathCase cases[] = {
        {"continues through drifting entries",
         {{0, 40, 440, 0}, {1, 40, 441, 0}, {2, 41, 442.5f, 0}, {3, 41, 443, 0}},
         {},
         {440, 441, 442.5, 443}},
        {"the closest candidate wins",
         {{0, 40, 440, 0}, {1, 39, 434, 0}, {1, 41, 442, 0}, {1, 42, 449, 0}},
         {},
         {440, 442}},
        {"one frame missed is bridged",
         {{0, 40, 440, 0}, {2, 40, 442, 0}, {3, 40, 442, 0}},
         {},
         {440, 441, 442, 442}},
        {"two frames missed end the walk", {{0, 40, 440, 0}, {3, 40, 440, 0}}, {}, {440}},
        {"outside the tolerance", {{0, 40, 440, 0}, {1, 41, 450.5f, 0}}, {}, {440}},
        // The first is no candidate (and, as far from the second, no rival
        // of it): the frame is bridged to the second.
        {"balances too far apart",
         {{0, 40, 440, 0}, {1, 40, 440.5f, -5633}, {2, 40, 442, 5632}},
         {},
         {440, 441, 442}},
        {"another peak of the frame before lies closer",
         {{0, 40, 440, 0}, {0, 41, 446, 0}, {1, 40, 444, 0}},
         {},
         {440}},
        {"... but not when its balance is far off",
         {{0, 40, 440, 0}, {0, 41, 446, 9000}, {1, 40, 444, 0}},
         {},
         {440, 444}},
        {"a partial taken from the walk's frame counts as a peak",
         {{0, 40, 440, 0}, {1, 40, 444, 0}},
         {446},
         {440}},
        {"... found behind a row of far ones",
         {{0, 40, 440, 0}, {1, 40, 444, 0}},
         {100, 200, 300, 500, 600, 700, 800, 900, 1000, 1100, 446},
         {440}},
        {"a row of far ones claims nothing",
         {{0, 40, 440, 0}, {1, 40, 444, 0}},
         {100, 200, 300, 500, 600, 700, 800, 900, 1000, 1100, 448.5f},
         {440, 444}},
    };
    const int32_t frame = start_ + 10;
    // The path array starts four frames before the walk, so the start is at index 4 and the
    // indices below it must stay zero.
    const int32_t firstFrame = frame - 4;
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClearPeakMaps();
        ClearPartials();
        for (const Peak& p : c.peaks)
            Peaks(frame + p.frameOffset)[p.position] = {1e7, p.hz, p.balance};
        // With 4 Hz between 440 and 444, a partial at 446 lies closer and claims the entry, while
        // one at 448.5 is 4.5 Hz away and does not. In the long lists it comes last, so a scan
        // that stops early would miss it.
        for (float hz : c.extracted) Put(frame, hz, 100);
        // The keys are copied after the case's partials are put, so that the copy covers them.
        CopyPartialKeys(context_);
        double path[kPartialPathFrames] = {};
        // The start is filled in by the caller; the walk adds only the frames after it.
        path[frame - firstFrame] = c.peaks[0].hz;
        FollowPeakPath(context_, frame, &Peaks(frame)[c.peaks[0].position], firstFrame, frame + 20,
                       path);
        for (int i = 0; i < kPartialPathFrames; ++i) {
            const int32_t offset = i - (frame - firstFrame);
            // Frames the walk does not reach keep the zero they were initialised with.
            const double expected =
                offset >= 0 && offset < int32_t(c.path.size()) ? c.path[offset] : 0.0;
            EXPECT_NEAR(path[i], expected, 1e-4) << "frame offset " << offset;
        }
    }
}

// In the third case 442 is 2 Hz from 440 but 1 Hz from 443, so it is refused and the direction
// ends. Unlike a peak path, a partial path bridges nothing: one empty frame stops it even if the
// frame after would match.
TEST_F(Extraction, APartialPathStopsWhereAnotherPartialClaimsTheNext) {
    struct Case {
        const char* name;
        std::vector<std::vector<float>> frames;  // frame f - 1, f, f + 1, f + 2; f's first is p
        std::vector<double> path;                // f - 1 .. f + 2
    } cases[] = {
        {"both directions", {{439.5f}, {440}, {440.5f}, {441}}, {439.5, 440, 440.5, 441}},
        {"the closest continues", {{}, {440}, {438, 441}, {}}, {0, 440, 441, 0}},
        {"a closer partial of the frame before claims it",
         {{}, {440, 443}, {442}, {442}},
         {0, 440, 0, 0}},
        {"the first without a match ends the direction", {{}, {440}, {}, {440}}, {0, 440, 0, 0}},
    };
    const int32_t frame = start_ + 10;
    const int32_t firstFrame = frame - 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearPartials();
        for (int32_t k = 0; k < 4; ++k)
            for (float hz : c.frames[k]) Put(frame - 1 + k, hz, 100);
        double path[kPartialPathFrames] = {};
        path[frame - firstFrame] = 440;
        // The pointer has to lead into the frame's own row, because the walk compares against the
        // other partials of that row; the first one put is entry 0.
        const FramePartial* p = &Row(frame)[0];
        // Both directions write into the same array on either side of the start. The forward limit
        // is the first frame not visited, the backward limit the last one that is.
        FollowPartialPath(context_, p, frame, +1, firstFrame, frame + 10, path);
        FollowPartialPath(context_, p, frame, -1, firstFrame, start_, path);
        for (int32_t k = 0; k < 4; ++k)
            EXPECT_NEAR(path[frame - 1 + k - firstFrame], c.path[k], 1e-4) << k;
    }
}

// FollowPartialPath as a plain scan of the partials themselves.
void PlainPartialPath(AnalysisContext* context, const FramePartial* partial, int32_t frame,
                      int32_t direction, int32_t firstFrame, int32_t limit, double* path) {
    float current = partial->frequency;
    // Held in 32 bits so that a difference such as 30000 - -20000 = 50000 does not overflow.
    int32_t balance = partial->balance;
    const FramePartial* lastMatched = partial;
    int32_t previousFrame = frame;
    for (int32_t g = frame + direction;; g += direction) {
        // The walk also ends at the array's edges, so a write stays within the kPartialPathFrames
        // entries.
        const int32_t index = g - firstFrame;
        if (direction > 0 ? (index > kPartialPathFrames - 1 || g >= limit)
                          : (index < 0 || g < limit))
            break;
        uint16_t* count = nullptr;
        uint16_t* previousCount = nullptr;
        const FramePartial* row = FramePartialRow(context, g, &count);
        const FramePartial* previousRow = FramePartialRow(context, previousFrame, &previousCount);
        if (!row || !previousRow) break;
        // The tolerance follows the frequency matched last, so it can change along the path. At
        // 440 Hz the second term is 10 Hz.
        const float tolerance = std::min(1.5f * g_fftBinHz, current / 44.0f);
        const FramePartial* match = nullptr;
        float matchDistance = 0;
        for (uint32_t i = 0; i < *count; ++i) {
            const FramePartial& q = row[i];
            const float distance = std::fabs(q.frequency - current);
            // Written as a negated less-than so that a NaN distance is dropped too; a plain >=
            // would let it through.
            if (!(distance < tolerance)) continue;
            if (std::abs(q.balance - balance) > kPartialBalanceTolerance) continue;
            // At equal distances the candidate found first in the row stays, so the row order
            // decides ties.
            if (match && !(distance < matchDistance)) continue;
            bool rejected = false;
            for (uint32_t k = 0; k < *previousCount && !rejected; ++k) {
                const FramePartial& other = previousRow[k];
                if (&other == lastMatched) continue;
                if (std::abs(other.balance - q.balance) > kPartialBalanceTolerance) continue;
                // Only a strictly closer partial claims the candidate; one at the same distance
                // leaves it to the walk.
                rejected = std::fabs(other.frequency - q.frequency) < distance;
            }
            if (rejected) continue;
            match = &q;
            matchDistance = distance;
        }
        // There is no bridging: the first frame without a match ends the walk.
        if (!match) break;
        path[index] = match->frequency;
        current = match->frequency;
        balance = match->balance;
        lastMatched = match;
        // Rivals for the next step come from the frame just matched, not from the frame where the
        // walk began.
        previousFrame = g;
    }
}

TEST_F(Extraction, PartialPathsThroughCrowdedFramesMatchAPlainScan) {
    // Dense rows on a quarter-hertz grid (equal distances, claims by the
    // frame before), balances on both sides of the tolerance, row lengths
    // that leave a remainder of four, a NaN, and frame S - 1.
    std::mt19937 random(3);
    // Steps of 0.25 Hz up to 24 either way keep the frequencies between 434 and 446 Hz, so rows
    // hold many duplicates and equal distances.
    std::uniform_int_distribution<int> grid(-24, 24);
    std::uniform_int_distribution<int> sides(0, 3);
    const int16_t balances[] = {0, 20000, -20000, 30000};
    // Three frames into the block, a backward walk can cross the block's start and reach the frame
    // before it.
    const int32_t frame = start_ + 3;
    const int32_t firstFrame = frame - 4;
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        ClearPartials();
        for (int32_t f = start_ - 1; f <= frame + 4; ++f) {
            const int count = 13 + (trial + f) % 7;
            for (int i = 0; i < count; ++i) {
                FramePartial p{};
                p.frequency = 440.0f + 0.25f * grid(random);
                p.balance = balances[sides(random)];
                p.weight = 100;
                // A NaN must neither match nor claim anything; a walk that starts from it leaves
                // its path all zero, so the exact comparison below still holds.
                if (trial == 5 && i == 2) p.frequency = NAN;
                // The frame before the block is kept in a list of its own, so its partials are
                // appended there instead of being put into a row.
                if (f == start_ - 1) {
                    context_->framePartials.previous[context_->framePartials.previousCount++] = p;
                } else {
                    Put(f, p.frequency, 100).balance = p.balance;
                }
            }
        }
        for (uint32_t i = 0; i < Count(frame); ++i) {
            const FramePartial* p = &Row(frame)[i];
            double keyed[kPartialPathFrames] = {}, plain[kPartialPathFrames] = {};
            for (int32_t direction : {+1, -1}) {
                // Forward the limit is exclusive, so frame + 4, the last row filled, is still
                // visited; backward it is inclusive and lets the walk into start_ - 1.
                const int32_t limit = direction > 0 ? frame + 5 : start_ - 1;
                FollowPartialPath(context_, p, frame, direction, firstFrame, limit, keyed);
                PlainPartialPath(context_, p, frame, direction, firstFrame, limit, plain);
            }
            for (int k = 0; k < kPartialPathFrames; ++k)
                EXPECT_EQ(keyed[k], plain[k]) << i << " " << k;
        }
    }
}

// The third case is the one that succeeds: neighbours at 439.9 and 440.1 Hz give a moving path,
// and the weight of 100 is far below the tone's. The others each change that case in one respect
// and must leave the partial as it was.
TEST_F(Extraction, RefinementReplacesAPartialOnlyWithAStrongerFitThatExplainsMore) {
    TakeJob(context_, 0, JobTone({440.0}, 0.25));
    const int32_t frame = start_ + 20;
    struct Case {
        const char* name;
        float before, after;  // neighbours' frequencies (0: none)
        double weight;
        double extractedEnergy;
        bool replaced;
    } cases[] = {
        {"no partial in either neighbour", 0, 0, 100, 0, false},
        {"the same frequency all along", 440, 440, 100, 0, false},
        {"a path that moves, a weak partial", 439.9f, 440.1f, 100, 0, true},
        {"the extraction explained more", 439.9f, 440.1f, 100, 1e30, false},
        {"already stronger", 439.9f, 440.1f, 1e6, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearPartials();
        if (c.before != 0) Put(frame - 1, c.before, 8000);
        FramePartial& p = Put(frame, 440, c.weight);
        // Set beforehand so that a zero after a refusal shows that the call cleared the bit.
        p.usage[0] = 1;
        // The energies lie in one flat table with kMaxFramePartials places per frame; the partial
        // is the first of its frame, so its place is the row's first.
        context_->framePartials.extractedEnergy[size_t(frame - start_) * kMaxFramePartials] =
            c.extractedEnergy;
        if (c.after != 0) Put(frame + 1, c.after, 8000);
        // A copy, because refinement changes the partial in place.
        const FramePartial before = p;
        EXPECT_EQ(RefineFramePartial(context_, &p, frame), c.replaced);
        EXPECT_EQ(p.usage[0] & 1, c.replaced ? 1 : 0);
        if (!c.replaced) {
            EXPECT_EQ(p.weight, before.weight);
            EXPECT_EQ(p.frequency, before.frequency);
            EXPECT_EQ(p.value, before.value);
            continue;
        }
        EXPECT_NEAR(p.frequency, 440, 0.1);
        EXPECT_NEAR(p.weight, 0.25 * kFullScale, 0.03 * 0.25 * kFullScale);
        EXPECT_GT(p.value, 1e3) << "the explained energy";
        // A replacement also updates the first stored measurement, which must agree with the
        // partial's own weight and frequency.
        EXPECT_EQ(p.measurements[0].amplitude, p.weight);
        EXPECT_EQ(p.measurements[0].frequency, p.frequency);
        EXPECT_EQ(p.balance, 0);
    }
}

}  // namespace

#include "engine/partials/internal/key_scan.h"

namespace {

// The indices the key scan's definition visits, one value at a time, up to
// and including the one where visiting stops.
std::vector<uint32_t> PlainVisits(const std::vector<float>& values, float centre, float reach,
                                  size_t stopAfter) {
    std::vector<uint32_t> visited;
    // The count is tested after a value has been added, so the visit that reaches stopAfter is
    // included. The comparison is strict: a reach of 0 finds nothing, a NaN is not visited, and
    // with an infinite reach around 440 the infinities are still left out.
    for (uint32_t i = 0; i < values.size() && visited.size() < stopAfter; ++i)
        if (std::fabs(values[i] - centre) < reach) visited.push_back(i);
    return visited;
}

// Every build of the scan visits what the plain definition does, in order,
// and stops where the visitor says: rows of every length around the vector
// widths, values at the reach to the bit, NaN, infinities, zeros of both
// signs and denormals.
TEST(KeyScan, VectorScansVisitWhatAScanOfOneValueAtATimeVisits) {
    // Below the smallest normal float. Around 0 with this reach, both zeros are visited but the
    // two denormals, exactly at the reach, are not.
    const float denormal = 1e-40f;
    // For centre 440 and reach 0.5 the values 440.5 and 439.5 lie on the edge and are left out,
    // while 440.4999 and 439.5001 are just inside.
    const float pool[] = {440.0f,    440.5f, 439.5f, 441.0f,   439.0f,    NAN,       INFINITY,
                          -INFINITY, 0.0f,   -0.0f,  denormal, -denormal, 440.4999f, 439.5001f};
    std::mt19937 random(11);
    std::uniform_int_distribution<size_t> pick(0, std::size(pool) - 1);
    const struct {
        float centre, reach;
    } probes[] = {{440.0f, 0.5f}, {0.0f, denormal}, {0.0f, 0.0f}, {440.0f, INFINITY}, {NAN, 1.0f}};
    // Lengths from 0 to 35 cover the empty row, rows shorter than a vector of eight floats, and up
    // to four full vectors with varying remainders.
    for (uint32_t count = 0; count <= 35; ++count) {
        std::vector<float> values(count);
        for (float& v : values) v = pool[pick(random)];
        for (const auto& probe : probes) {
            // 1000 is more than the longest row holds, so that scan runs to its end; 1 and 3 can
            // stop it inside a vector.
            for (size_t stopAfter : {size_t(1), size_t(3), size_t(1000)}) {
                SCOPED_TRACE(testing::Message()
                             << "count " << count << " centre " << probe.centre << " reach "
                             << probe.reach << " stop after " << stopAfter);
                const std::vector<uint32_t> expected =
                    PlainVisits(values, probe.centre, probe.reach, stopAfter);
                // Wraps a scan so that its visits are recorded. The visitor returns false once
                // stopAfter indices are in, after recording the last, which matches PlainVisits.
                auto scan = [&](auto run) {
                    std::vector<uint32_t> visited;
                    run([&](uint32_t i) {
                        visited.push_back(i);
                        return visited.size() < stopAfter;
                    });
                    return visited;
                };
                EXPECT_EQ(scan([&](auto visit) {
                              engine::VisitWithin(values.data(), count, probe.centre, probe.reach,
                                                  visit);
                          }),
                          expected);
#if defined(MELVANTA_KEY_SCAN_AVX2)
                // The macro says that the AVX2 scan was built, the flag whether it may be called
                // in this run.
                if (engine::kKeyScanAvx2) {
                    EXPECT_EQ(scan([&](auto visit) {
                                  engine::VisitWithinAvx2(values.data(), count, probe.centre,
                                                          probe.reach, visit);
                              }),
                              expected);
                }
#endif
            }
        }
    }
}

// The search for the strongest entry ends where the empty entries begin; an
// ordering by the whole sort (a negative level among the levels) must not
// inherit the shorter end of the ordering before it.  In silence every
// measurement fails, but each entry taken is used up.
TEST_F(Extraction, EveryLevelledEntryIsTakenWhateverTheOrderingBefore) {
    TakeJob(context_, 0, {});
    ClearPeakMaps();
    const int32_t frame = start_ + 5;
    PeakMapEntry* row = Peaks(frame);
    row[30] = {StopLevel() * 3, 320.0f, 0};
    OrderPeakPositions(context_, row);  // one levelled entry, the rest empty
    // The entry from the first ordering is emptied, so the three entries below can only be found
    // through the second one.
    row[30] = PeakMapEntry{};
    row[9] = {-2.0, 100.0f, 0};
    const int32_t taken[] = {40, 80, 1500};
    // The levels are 42, 82 and 1502 times the stop level, so none of the three ends the frame
    // early.
    for (const int32_t j : taken) row[j] = {StopLevel() * (2 + j), float(j) * 10.7f, 0};
    OrderPeakPositions(context_, row);
    PartialEstimate result;
    int32_t cursor = -1;
    double energy = 0;
    int calls = 0;
    while (ExtractNextPartial(context_, frame, &result, &cursor, &energy) && calls < 10) ++calls;
    EXPECT_EQ(calls, 3);
    // The empty entries have no frequency and are passed over, so the cursor gets as far as the
    // negative one at the very end.
    EXPECT_EQ(cursor, int32_t(g_fftSize) - 1) << "stopped on the negative level, ordered last";
    for (const int32_t j : taken) EXPECT_EQ(row[j].level, 0) << "entry " << j;
    EXPECT_EQ(row[9].level, -2.0) << "a negative level is never taken";
}

}  // namespace
