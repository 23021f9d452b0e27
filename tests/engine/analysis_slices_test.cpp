/*
 * Follows tracked partials from a job's pitch tracks to the per-frame analysis slices.
 * TransferBlockNotes moves tracks that are long enough into the hand-over, a table of entries for
 * each output frame, and FillAnalysisSlices then sorts those entries into harmonic groups and
 * slots and advances the track's frame counters. The fixture builds tracks or hand-over entries by
 * hand, so the two steps can be tested together through Output or separately. They share the job
 * context, the global slice buffer and g_tracks[0].
 */
#include "engine/notes/analysis_slices.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/internal/analysis_run.h"
#include "engine/job_fixture.h"
#include "engine/wave_open.h"
#include "model/globals.h"
#include "platform/win32.h"

namespace {

using engine_test::JobTest;

class AnalysisSlices : public JobTest {
protected:
    // Stands in for job 0 of a run: the core begins after the overlap and blockPosition is 0, so
    // the job frame at the core start is track frame 0. Tracks and hand-over are reset because the
    // helpers append to them.
    void SetUp() override {
        JobTest::SetUp();
        Prepare(44100);
        ASSERT_TRUE(AllocSliceBuffer());
        g_runBaseFrame = 0;
        context_->jobNumber = 0;
        context_->coreStartFrame = g_overlapFrames;
        context_->coreEndFrame = g_overlapFrames + g_blockFrames;
        context_->blockPosition = 0;
        context_->lastBlock = 0;
        ResetPitchTracks(&context_->tracks);
        ResetSliceHandOver(&context_->handOver);
    }
    void TearDown() override {
        // Some tests have already lost the buffer by this point, so FreeSliceBuffer must accept a
        // second call.
        FreeSliceBuffer();
        JobTest::TearDown();
    }

    // An open track of `count` points from job frame start: the harmonic of
    // f0 at `level`, measured unless `measured` is false.
    PitchTrack& AddTrack(int32_t group, uint8_t harmonic, int16_t start, uint16_t count,
                         double level = 100, bool measured = true, uint8_t kind = 1,
                         float f0 = 220) {
        PitchTrackSection& s = context_->tracks;
        // Takes the next array element in place, so references returned by earlier calls stay
        // usable while more tracks are added.
        PitchTrack& track = s.tracks[s.trackCount++];
        track = PitchTrack{};
        track.points = AllocPointBlock(context_, false);
        track.count = count;
        track.start = start;
        track.serial = int32_t(s.trackCount);
        track.group = group;
        track.startF0 = f0;
        track.levelSum = 0.25f;
        track.kind = kind;
        track.harmonic = harmonic;
        for (uint16_t i = 0; i < count; ++i) {
            TrackPoint& point = track.points[i];
            point = TrackPoint{};
            point.f0 = f0;
            point.measurement.frequency = f0 * harmonic;
            // Both levels are equal so that the slot amplitude can be expected to be `level`
            // itself; the two phases differ so that swapping them would show.
            point.measurement.levelA = point.measurement.levelB = level;
            point.measurement.phaseA = 1.0f;
            point.measurement.phaseB = 2.0f;
            point.measureCount = measured ? 1 : 0;
        }
        return track;
    }
    uint32_t First() const { return g_overlapFrames; }
    // Job 0 outputs only the first half of its core. With 64-frame blocks and overlap that is job
    // frames 64 to 95, or slices 0 to 31.
    uint32_t End() const { return g_overlapFrames + g_blockFrames / 2; }
    void Fill(uint32_t first, uint32_t end) {
        // The slice buffer is filled with g_sliceMutex held, and the caller takes it, not this
        // function's callee.
        WaitForSingleObject(g_sliceMutex, INFINITE);
        FillAnalysisSlices(context_, first, end);
        ReleaseMutex(g_sliceMutex);
    }
    // Transfer has to come first: it writes the entries that the fill reads, and in the other
    // order the new tracks would not reach the slices.
    void Output() {
        TransferBlockNotes(context_, First(), End());
        Fill(First(), End());
    }
    // A hand-made entry of frame 0's table.
    void AddEntry(int32_t group, uint8_t harmonic, double amplitude) {
        uint32_t& count = context_->handOver.counts[0];
        PartialTrackEntry& entry = FrameEntries(context_->handOver, 0)[count++];
        entry = PartialTrackEntry{};
        entry.group = group;
        entry.harmonic = harmonic;
        entry.kind = 1;
        entry.fundamental = 100.0f + float(group);
        entry.measureCount = 1;
        entry.partial.amplitude = amplitude;
    }
};

// Group 5 returns after group 9 in the track order, yet there must be two groups, listed by first
// appearance. Slot index is harmonic - 1, so harmonic 3 at 660 Hz sits in slots[2].
TEST_F(AnalysisSlices, TracksOfAGroupFillItsHarmonicSlots) {
    const int16_t s = int16_t(First());
    AddTrack(5, 1, s, 20, 100);
    AddTrack(5, 3, s, 20, 30);
    AddTrack(9, 1, s, 20, 50, true, 1, 330);
    AddTrack(5, 2, s, 20, 60, /*measured=*/false);
    Output();

    ASSERT_NE(g_sliceBuffer, nullptr);
    const AnalysisSlice& slice = g_sliceBuffer[0];
    ASSERT_EQ(slice.groupCount, 2);
    const HarmonicGroup& group = slice.groups[0];
    EXPECT_EQ(group.group, 5);
    EXPECT_FLOAT_EQ(group.fundamental, 220);
    // (the note builder has taken it since)
    EXPECT_EQ(group.flags, kGroupAlways | kGroupInNote);
    EXPECT_EQ(group.slotCount, 48);
    EXPECT_FLOAT_EQ(group.levelSum, 0.25f);
    // Measured: the entry's partial.
    EXPECT_EQ(group.slots[0].measure, 1);
    EXPECT_DOUBLE_EQ(group.slots[0].partial.amplitude, 100);
    EXPECT_FLOAT_EQ(group.slots[2].partial.frequency, 660);
    // Phases are packed in units of 1/10000, phase A in the low 16 bits and phase B above: 1.0 and
    // 2.0 become 10000 and 20000.
    EXPECT_EQ(group.slots[0].partial.phasePair, 10000u + 65536u * 20000u);
    // Tracked but not measured at this frame: measure 0, no data.
    EXPECT_EQ(group.slots[1].measure, 0);
    EXPECT_DOUBLE_EQ(group.slots[1].partial.amplitude, 0);
    // No track: measure 1, no data.
    EXPECT_EQ(group.slots[3].measure, 1);
    EXPECT_DOUBLE_EQ(group.slots[3].partial.amplitude, 0);
    for (uint32_t k = 0; k < kHarmonicSlots; ++k) EXPECT_EQ(group.slots[k].harmonic, k + 1);
    EXPECT_EQ(slice.groups[1].group, 9);
    EXPECT_FLOAT_EQ(slice.groups[1].fundamental, 330);
}

TEST_F(AnalysisSlices, TransferTakesQualifyingTracksAndLeavesShortOnesOpen) {
    const int16_t s = int16_t(First());
    // The limit is inclusive: exactly `needed` measured points are taken, one fewer is not. The
    // third track has needed + 2 points, but three are filled in, which leaves needed - 1 that
    // count.
    const uint32_t needed = MinTrackFrames(1, 220);
    PitchTrack& kept = AddTrack(1, 1, s, uint16_t(needed));
    PitchTrack& shortTrack = AddTrack(2, 1, s, uint16_t(needed - 1));
    // Filled points do not count as measured.
    PitchTrack& filled = AddTrack(3, 1, s, uint16_t(needed + 2));
    for (int i = 0; i < 3; ++i) filled.points[i].flags = kPointFilled;
    TransferBlockNotes(context_, First(), End());

    EXPECT_EQ(kept.flags & kTrackClosed, kTrackClosed);
    // A taken track gives up its point block, so its points must not be read after the transfer.
    // Tracks left open keep theirs and can still grow.
    EXPECT_EQ(kept.points, nullptr);
    for (const PitchTrack* open : {&shortTrack, &filled}) {
        EXPECT_EQ(open->flags & kTrackClosed, 0);
        EXPECT_NE(open->points, nullptr);
    }
    EXPECT_EQ(context_->handOver.counts[0], 1u);
}

TEST_F(AnalysisSlices, JobZeroHandsOverFromItsCoreStart) {
    // Points from two frames before the core start: the first two are not
    // output; the frame at the core start becomes slice 0.
    PitchTrack& track = AddTrack(4, 1, int16_t(First() - 2), 20);
    // Index 2 is the point at the core start. Its distinct level shows that slice 0 came from
    // there and not from the start of the track.
    track.points[2].measurement.levelA = track.points[2].measurement.levelB = 77;
    Output();
    EXPECT_DOUBLE_EQ(g_sliceBuffer[0].groups[0].slots[0].partial.amplitude, 77);
    // 20 points from First() - 2 cover 18 output frames.
    EXPECT_EQ(g_sliceBuffer[17].groupCount, 1);
    EXPECT_EQ(g_sliceBuffer[18].groupCount, 0);
}

TEST_F(AnalysisSlices, TheLaterEntryOfAHarmonicWins) {
    AddEntry(7, 2, 10);
    AddEntry(7, 2, 20);
    Fill(First(), End());
    ASSERT_EQ(g_sliceBuffer[0].groupCount, 1);
    EXPECT_DOUBLE_EQ(g_sliceBuffer[0].groups[0].slots[1].partial.amplitude, 20);
}

TEST_F(AnalysisSlices, AFrameKeepsTwentyFourGroups) {
    // Amplitudes rise with the group number, so the group dropped is the loudest one: places go by
    // order of arrival, not by level.
    for (int32_t g = 0; g < 25; ++g) AddEntry(g, 1, 1 + g);
    Fill(First(), End());
    const AnalysisSlice& slice = g_sliceBuffer[0];
    ASSERT_EQ(slice.groupCount, kMaxHarmonicGroupsPerSlice);
    EXPECT_EQ(slice.groups[0].group, 0);
    EXPECT_EQ(slice.groups[23].group, 23);
}

TEST_F(AnalysisSlices, HarmonicNumbersWithoutASlotAreDropped) {
    // Only 1 to 48 map to a slot; 0 would land before the array, and 49 and 255 past its end. A
    // group whose entries are all dropped must not take a place either, so group 8 comes first.
    AddEntry(3, 0, 10);
    AddEntry(3, 49, 10);
    AddEntry(3, 255, 10);
    AddEntry(8, 48, 30);
    Fill(First(), End());
    const AnalysisSlice& slice = g_sliceBuffer[0];
    ASSERT_EQ(slice.groupCount, 1);
    EXPECT_EQ(slice.groups[0].group, 8);
    EXPECT_DOUBLE_EQ(slice.groups[0].slots[47].partial.amplitude, 30);
}

TEST_F(AnalysisSlices, BandGroupsCarryTheBandFlagAndNoHarmonicNumbers) {
    AnalysisBand saved[kMaxAnalysisBands];
    std::memcpy(saved, g_analysisBands, sizeof saved);
    // A track of kind 5 finds its band by id, and the group takes the band's start, 1200 Hz, as
    // its fundamental because the track has no f0. The zero row ends the table.
    g_analysisBands[0] = AnalysisBand{5, 1200.0f, 2400.0f, 28.0f};
    g_analysisBands[1] = AnalysisBand{};
    AddTrack(12, 1, int16_t(First()), 4, 40, true, /*kind=*/5, 0);
    Output();
    const HarmonicGroup& group = g_sliceBuffer[0].groups[0];
    ASSERT_EQ(g_sliceBuffer[0].groupCount, 1);
    // The in-note bit is masked out because the note builder may have set it by now.
    EXPECT_EQ(group.flags & ~kGroupInNote, kGroupAlways | kGroupBand);
    EXPECT_FLOAT_EQ(group.fundamental, 1200);
    EXPECT_EQ(group.kind, 5);
    EXPECT_EQ(group.slots[0].harmonic, 0);
    std::memcpy(g_analysisBands, saved, sizeof saved);
}

TEST_F(AnalysisSlices, CountersAdvancePerJobAndTheLastJobFreesTheBuffer) {
    TrackRecord& track = g_tracks[0];
    const uint32_t half = g_blockFrames / 2;
    Output();
    EXPECT_EQ(track.slicesReadyFrame, half);
    EXPECT_EQ(track.notesDoneFrame, half);
    EXPECT_EQ(track.frameCount, half);

    context_->jobNumber = 1;
    context_->blockPosition = int32_t(g_blockFrames);
    context_->lastBlock = 1;
    // With blocks at 64, job 1 starts at track frame 64 + 32 - 64 = 32, exactly where job 0
    // stopped, and its 96 frames bring the total to 128.
    Fill(First() - half, First() + g_blockFrames);
    // The last job runs to its core end: B + B/2 frames after job 0's half block.
    EXPECT_EQ(track.frameCount, 2 * g_blockFrames);
    // The end of the run frees the buffer and returns both progress counters to zero, while
    // frameCount keeps the final length.
    EXPECT_EQ(g_sliceBuffer, nullptr);
    EXPECT_EQ(g_sliceCount, 0u);
    EXPECT_EQ(track.slicesReadyFrame, 0u);
    EXPECT_EQ(track.notesDoneFrame, 0u);
}

// Without a buffer there are no slices to build notes from, but the track must still lengthen by
// the frames that were output.
TEST_F(AnalysisSlices, WithoutASliceBufferFramesStillGrow) {
    FreeSliceBuffer();
    AddTrack(1, 1, int16_t(First()), 20);
    Output();
    EXPECT_EQ(g_tracks[0].frameCount, g_blockFrames / 2);
    EXPECT_EQ(g_tracks[0].noteLists[0].count, 0u);
}

}  // namespace
