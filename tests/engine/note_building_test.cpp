/*
 * Checks how rows of harmonic groups in the analysis slices turn into notes with contours on track
 * 0, and how two contours are joined. SetSlices writes the drawn rows into the shared slice buffer
 * and sets the track's done and ready marks; after that either Runs lists the runs found or
 * BuildNotesFromSlices makes notes from a range of run frames. The outcome is read from the
 * track's first note list and from globals such as the level maxima. A second SetSlices call
 * replaces the slices but leaves the notes, which is how a test plays two jobs in a row.
 */
#include "app/track_part.h"
#include "engine/notes/note_building.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/engine_fixture.h"
#include "engine/internal/analysis_run.h"
#include "engine/notes/analysis_slices.h"
#include "model/contour.h"
#include "model/globals.h"

namespace {

// Slices drawn as rows, one row per group: 'x' the group is present in that
// slice, '.' it is not.  At 44100 Hz a frame lasts 11.6 ms: gaps of up to 2
// frames are bridged, after 4 stable frames.
class NoteBuilding : public engine_test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        CreateTrackPartMutexes();
        SetTrackAnalysisParameters(0);
        ASSERT_TRUE(AllocSliceBuffer());
        // The builds raise these two maxima, so they start from zero for the tests that compare
        // them.
        g_pitchedLevelMax = g_bandLevelMax = 0;
    }
    void TearDown() override {
        FreeSliceBuffer();
        EngineTest::TearDown();
    }
    double FramePeriod() const { return g_tracks[0].secondsPerFrame; }

    // The defaults give a pitched group at 220 Hz, which is MIDI pitch 57: 12 semitones below 440
    // Hz at 69.
    struct Row {
        std::string pattern;
        float f0 = 220;
        bool band = false;
        int32_t group = 10;
    };
    // Fills the slices from run frame `done` on and makes them ready.
    void SetSlices(const std::vector<Row>& rows, uint32_t done = 0) {
        // Clearing also resets the group counts, which the loop below counts up from, and leaves
        // the slices behind the longest row empty.
        std::memset(g_sliceBuffer, 0, sizeof(AnalysisSlice) * g_sliceCount);
        size_t count = 0;
        for (const Row& row : rows) {
            count = std::max(count, row.pattern.size());
            for (size_t j = 0; j < row.pattern.size(); ++j) {
                if (row.pattern[j] != 'x') continue;
                // The first character of a pattern goes into slice 0 whatever `done` is; only the
                // marks set at the end tell which run frame that slice stands for.
                AnalysisSlice& slice = g_sliceBuffer[j];
                // Groups are packed in row order, so where an earlier row is absent a later one
                // moves up: its index can differ from slice to slice.
                HarmonicGroup& group = slice.groups[slice.groupCount++];
                group.fundamental = row.f0;
                group.flags = kGroupAlways | (row.band ? kGroupBand : 0);
                group.group = row.group;
                // A band group's kind comes back as the contour's first candidate instrument; a
                // pitched group's does not.
                group.kind = row.band ? 6 : 1;
                group.slotCount = kHarmonicSlots;
                for (uint32_t k = 0; k < kHarmonicSlots; ++k) {
                    group.slots[k].measure = 1;
                    group.slots[k].harmonic = row.band ? 0 : uint8_t(k + 1);
                }
                // Only the first two slots get a partial, so a frame's level is 100 + 50 = 150;
                // the differing phases and amplitudes show which slot a contour value came from.
                group.slots[0].partial = SlicePartial{row.f0, 1234, 100};
                group.slots[1].partial = SlicePartial{2 * row.f0, 5678, 50};
            }
        }
        TrackRecord& track = g_tracks[0];
        track.notesDoneFrame = done;
        // With a 64-character row and `done` 32 the ready mark is 96.
        track.slicesReadyFrame = g_slicesReadyCopy = done + uint32_t(count);
    }
    // The runs FindNextRun finds, as "start:pattern".
    std::vector<std::string> Runs(uint32_t maximum) {
        // The run borrows this storage, so it must have room for `maximum` entries and outlive the
        // loop; a bridged frame shows as a null group.
        std::vector<HarmonicGroup*> storage(maximum);
        SliceRun run{storage.data(), 0};
        uint32_t cursor = 0;
        std::vector<std::string> runs;
        // The cursor is carried from call to call so that the search goes on where it stopped; a
        // negative start means no run is left.
        for (int32_t start; (start = FindNextRun(&run, maximum, &cursor)) >= 0;) {
            std::string drawn = std::to_string(start) + ":";
            for (uint32_t k = 0; k < run.length; ++k) drawn += run.groups[k] ? 'x' : '.';
            runs.push_back(drawn);
        }
        return runs;
    }
    const NoteList& Notes() const { return g_tracks[0].noteLists[0]; }
};

struct RunCase {
    const char* name;
    const char* pattern;
    bool band;
    uint32_t maximum;
    std::vector<std::string> runs;
};

// Five frames before a gap are enough to bridge it, four are not. After a bridged gap of two
// frames, two present frames allow the next gap and one does not. A band run ends at its first gap
// even after five frames. With a maximum of 3, seven frames give runs at 0 and 3; the frame left
// over sits in the last ready slice and starts none.
TEST_F(NoteBuilding, RunsBridgeShortGapsOnlyOnceStable) {
    const RunCase cases[] = {
        {"one present frame", "x....", false, 100, {"0:x"}},
        {"in the last ready slice", "....x", false, 100, {}},
        {"two-frame gap after five", "xxxxx..xxx", false, 100, {"0:xxxxx..xxx"}},
        {"three-frame gap", "xxxxx...xxx", false, 100, {"0:xxxxx", "8:xxx"}},
        {"gap after only four", "xxxx.xxxx", false, 100, {"0:xxxx", "5:xxxx"}},
        {"second gap after as many frames", "xxxxx..xx.xxx", false, 100, {"0:xxxxx..xx.xxx"}},
        {"second gap too soon", "xxxxx..x.xxx", false, 100, {"0:xxxxx..x", "9:xxx"}},
        {"band run at its first gap", "xxxxx.xx", true, 100, {"0:xxxxx", "6:xx"}},
        {"longest run splits", "xxxxxxx", false, 3, {"0:xxx", "3:xxx"}},
    };
    for (const RunCase& c : cases) {
        // The ready mark equals the pattern's length, so the last character is the last ready
        // slice; trailing dots therefore matter to a case.
        SetSlices({Row{c.pattern, 220, c.band}});
        EXPECT_EQ(Runs(c.maximum), c.runs) << c.name;
    }
}

// The first and third rows share group number 10 but differ in the band flag, and still come out
// as two runs. Both start at slice 0 and so precede the run from slice 2.
TEST_F(NoteBuilding, RunsFollowTheirOwnGroup) {
    SetSlices({Row{"xxxxxx", 220, false, 10}, Row{"..xxxx", 330, false, 11},
               Row{"xxxxxx", 440, true, 10}});
    EXPECT_EQ(Runs(100), (std::vector<std::string>{"0:xxxxxx", "0:xxxxxx", "2:xxxx"}));
}

TEST_F(NoteBuilding, ASingleFrameMakesANoteUnlessItIsTheLastReadySlice) {
    SetSlices({Row{"..x.."}});
    // The contour takes the counter's value from before the build, and the counter then moves on.
    const int32_t id = g_contourIdCounter;
    BuildNotesFromSlices(0, 5);
    ASSERT_EQ(Notes().count, 1u);
    const NoteRecord& note = Notes().notes[0];
    EXPECT_FLOAT_EQ(note.start, float(2 * FramePeriod()));
    EXPECT_FLOAT_EQ(note.end, float(3 * FramePeriod()));
    EXPECT_EQ(note.chordCount, 1);
    EXPECT_EQ(note.chord[0].midiPitch, 57);
    const NoteContour* contour = note.chord[0].contour;
    ASSERT_NE(contour, nullptr);
    // Contour frames count from the note's start, so the group in slice 2 fills contour frame 0.
    EXPECT_EQ(contour->firstFrame, 0);
    EXPECT_EQ(contour->endFrame, 1);
    EXPECT_EQ(contour->flags, kContourFromEngine | kContourNoGapFill);
    EXPECT_EQ(contour->sourceId, 10);
    EXPECT_EQ(contour->id, id);
    EXPECT_GT(g_contourIdCounter, id);
    EXPECT_EQ(contour->candidates[0].instrumentId, 0xFFFF);

    // A new current track starts with an empty note list, so the note made above cannot be counted
    // again; its analysis parameters have to be set anew.
    engine_test::MakeCurrentTrack(44100);
    SetTrackAnalysisParameters(0);
    SetSlices({Row{"....x"}});
    BuildNotesFromSlices(0, 5);
    EXPECT_EQ(Notes().count, 0u);
}

TEST_F(NoteBuilding, AContourHoldsItsRunAndGapsRepeatTheFrameBefore) {
    SetSlices({Row{"xxxxx..xx"}});
    // Per frame a fundamental, an inharmonicity and a level of its own.
    for (uint32_t k : {0u, 1u, 2u, 3u, 4u, 7u, 8u}) {
        HarmonicGroup& group = g_sliceBuffer[k].groups[0];
        group.fundamental = 220.0f + float(k);
        // These are the values that the contour's inharmonicity is averaged from below.
        group.levelSum = k < 4 ? 0.001f : 0.003f;
        group.slots[0].partial.amplitude = 100 + k;
    }
    g_sliceBuffer[3].groups[0].slots[1].measure = 0;  // not measured at frame 3
    // The range reaches past the nine ready slices, so the run ends inside it and the contour is
    // not marked as continuing.
    BuildNotesFromSlices(0, 20);
    ASSERT_EQ(Notes().count, 1u);
    const NoteContour* c = Notes().notes[0].chord[0].contour;
    ASSERT_EQ(c->endFrame, 9);
    EXPECT_EQ(c->flags & kContourContinues, 0);
    EXPECT_FLOAT_EQ(c->frequency[4], 224);
    EXPECT_FLOAT_EQ(c->frequency[5], 224);
    EXPECT_FLOAT_EQ(c->frequency[6], 224);
    EXPECT_FLOAT_EQ(c->frequency[7], 227);
    EXPECT_EQ(c->harmonics[0]->amplitude[6], 104);
    EXPECT_EQ(c->harmonics[0]->amplitude[7], 107);
    EXPECT_EQ(c->harmonics[0]->phase[0], 1234u);
    EXPECT_EQ(c->harmonics[1]->amplitude[2], 50);
    // An unmeasured slot gives amplitude 0 even though its partial still holds 50.
    EXPECT_EQ(c->harmonics[1]->amplitude[3], 0);
    EXPECT_FLOAT_EQ(c->harmonics[1]->frequency[0], 440);
    EXPECT_EQ(c->harmonics[2]->number, 3);
    // Level-weighted over the present frames (each frame's level: the sum of
    // its group's partials).
    double weighted = 0;
    double total = 0;
    for (uint32_t k : {0u, 1u, 2u, 3u, 4u, 7u, 8u}) {
        // Frame 3 counts its second partial here although that slot is not measured. The levels
        // add up to 1075 and the weighted sum to 2.013, so about 0.00187 is expected; the two
        // bridged frames add nothing.
        const double level = 100 + k + 50;
        weighted += (k < 4 ? 0.001 : 0.003) * level;
        total += level;
    }
    EXPECT_NEAR(c->inharmonicity, weighted / total, 1e-6);
    // The loudest frame is the last one, slice 8, with 108 in its first slot.
    EXPECT_DOUBLE_EQ(g_pitchedLevelMax, 108 + 50);
    EXPECT_DOUBLE_EQ(g_bandLevelMax, 0);
}

// A band run raises only the band maximum, and it carries its kind, 6, as the sole candidate;
// 0xFFFF marks the next one as unused.
TEST_F(NoteBuilding, ABandRunIsASteadyContourOfItsKind) {
    SetSlices({Row{"xxxx.", 1200, true}});
    BuildNotesFromSlices(0, 5);
    ASSERT_EQ(Notes().count, 1u);
    const NoteContour* c = Notes().notes[0].chord[0].contour;
    EXPECT_EQ(c->flags, kContourSteady | kContourNoGapFill | kContourFromEngine);
    EXPECT_EQ(c->candidates[0].instrumentId, 6);
    EXPECT_EQ(c->candidates[1].instrumentId, 0xFFFF);
    EXPECT_FLOAT_EQ(c->frequency[0], 1200);
    EXPECT_EQ(c->harmonics[0]->number, 0);
    EXPECT_DOUBLE_EQ(g_bandLevelMax, 150);
    EXPECT_DOUBLE_EQ(g_pitchedLevelMax, 0);
}

TEST_F(NoteBuilding, ARunContinuesTheNoteOfTheJobBeforeWithinASemitone) {
    struct Case {
        float nextF0;
        uint32_t notes;
    };
    // From 220 Hz, 226 Hz is about 0.47 semitones away and continues the note, while 250 Hz is
    // about 2.2 semitones away and starts another.
    for (const Case c : {Case{220, 1}, Case{226, 1}, Case{250, 2}}) {
        engine_test::MakeCurrentTrack(44100);
        SetTrackAnalysisParameters(0);
        // Job 0 hands over run frames 0 .. 32, job 1 frames 32 .. 96.
        SetSlices({Row{std::string(32, 'x')}});
        BuildNotesFromSlices(0, 32);
        ASSERT_EQ(Notes().count, 1u);
        // The run reaches the end of the job's range, which marks the contour as open for the next
        // job.
        EXPECT_EQ(Notes().notes[0].chord[0].contour->flags & kContourContinues, kContourContinues);
        SetSlices({Row{std::string(64, 'x'), c.nextF0}}, 32);
        BuildNotesFromSlices(32, 96);
        ASSERT_EQ(Notes().count, c.notes) << c.nextF0;
        const NoteRecord& note = Notes().notes[0];
        if (c.notes == 1) {
            EXPECT_FLOAT_EQ(note.end, float(96 * FramePeriod()));
            EXPECT_EQ(note.chord[0].contour->endFrame, 96);
            // Frames 31 and 32 are the two sides of the seam: the old pitch stays up to it and the
            // new one begins right after, with no smoothing.
            EXPECT_FLOAT_EQ(note.chord[0].contour->frequency[31], 220);
            EXPECT_FLOAT_EQ(note.chord[0].contour->frequency[32], c.nextF0);
        } else {
            EXPECT_FLOAT_EQ(note.end, float(32 * FramePeriod()));
            EXPECT_FLOAT_EQ(Notes().notes[1].start, float(32 * FramePeriod()));
        }
    }
}

TEST_F(NoteBuilding, AContinuedNoteRemovesLaterNotesOfItsPitchThatEndWithinIt) {
    // The first pass makes note A (group 10, frames 0 .. 20) and a later
    // note B (group 11, frames 22 .. 30).  The second pass, whose range
    // starts at run frame 32, finds group 10 again from frame 20 to 60: A
    // grows to 60, and B, inside it, goes when it has A's MIDI pitch.
    for (const float otherF0 : {221.0f, 262.0f}) {
        engine_test::MakeCurrentTrack(44100);
        SetTrackAnalysisParameters(0);
        // 221 Hz still rounds to MIDI pitch 57, the pitch of note A, while 262 Hz is pitch 60.
        SetSlices({Row{std::string(20, 'x') + std::string(20, '.')},
                   Row{std::string(22, '.') + std::string(8, 'x') + std::string(10, '.'), otherF0,
                       false, 11}});
        BuildNotesFromSlices(0, 40);
        ASSERT_EQ(Notes().count, 2u);
        // `done` stays 0, so slice numbers are still run frames and the run begins at 20, before
        // the job's range at 32. It starts where note A ends, which lets A take it up.
        SetSlices({Row{std::string(20, '.') + std::string(40, 'x')}});
        BuildNotesFromSlices(32, 60);
        ASSERT_EQ(Notes().count, otherF0 < 230 ? 1u : 2u) << otherF0;
        EXPECT_FLOAT_EQ(Notes().notes[0].end, float(60 * FramePeriod()));
    }
}

TEST_F(NoteBuilding, ARunOfTheRangeBeforeWithoutItsNoteIsDropped) {
    // Frames 0 .. 40 ready, this job's range starting at run frame 8: the run
    // from slice 0 belongs to the job before, which made no note of it.
    SetSlices({Row{std::string(12, 'x') + "...."}});
    // No build has run on this track yet, so there is no note to extend, and frames 8 to 11 inside
    // the range do not make one either.
    BuildNotesFromSlices(8, 16);
    EXPECT_EQ(Notes().count, 0u);
}

// A contour of frames first .. end with fundamental f0 and harmonic 1 at amplitude.
NoteContour* MakeContour(int32_t first, int32_t end, float f0, uint16_t amplitude) {
    // The caller owns the contour and frees it. The checks here are EXPECT because an ASSERT can
    // only be used in a function returning void.
    NoteContour* c = NewContourRecord();
    EXPECT_TRUE(AllocContourArrays(c, end - first, nullptr, kMaxHarmonics));
    c->harmonicCount = kMaxHarmonics;
    c->firstFrame = first;
    c->endFrame = end;
    for (int32_t i = 0; i < end - first; ++i) {
        c->frequency[i] = f0;
        c->analysedFrequency[i] = 1;
        c->frameWord[i] = 0;
        for (int32_t h = 0; h < kMaxHarmonics; ++h) {
            c->harmonics[h]->amplitude[i] = h == 0 ? amplitude : 0;
            c->harmonics[h]->phase[i] = 0;
            c->harmonics[h]->frequency[i] = f0 * float(h + 1);
        }
    }
    return c;
}

TEST_F(NoteBuilding, MergingRewritesFromHalfABlockBeforeTheEnd) {
    // Half a block is 32 frames. The source takes over at the later of its own first frame and the
    // target's end less 32: 100 - 32 = 68 in the third case, but 2 in the second, where 10 - 32 is
    // negative.
    ASSERT_EQ(g_blockFrames, 64u);
    struct Case {
        const char* name;
        int32_t targetEnd, sourceFirst, sourceEnd;
        int32_t firstFromSource;  // frames before it keep the target's data
        int32_t silentFrom;       // the gap: held pitch, no sound
    };
    const Case cases[] = {
        {"gap between them", 10, 14, 20, 14, 10},
        {"overlap within half a block", 10, 2, 20, 2, 10},
        {"overlap beyond half a block", 100, 10, 120, 68, 68},
    };
    for (const Case& c : cases) {
        NoteContour* target = MakeContour(0, c.targetEnd, 100, 10);
        NoteContour* source = MakeContour(c.sourceFirst, c.sourceEnd, 200, 20);
        // Either argument order: the earlier contour is the target.
        ASSERT_TRUE(MergeContours(source, target)) << c.name;
        EXPECT_EQ(target->endFrame, c.sourceEnd) << c.name;
        EXPECT_EQ(source->harmonicCount, 0) << c.name;
        for (int32_t f = 0; f < c.sourceEnd; ++f) {
            const bool fromSource = f >= c.firstFromSource;
            // Only the first case has silent frames, 10 to 13; in the others the source begins
            // before silentFrom, so this range is empty.
            const bool silent = f >= c.silentFrom && f < c.sourceFirst;
            const float f0 = fromSource ? 200.0f : 100.0f;
            const uint16_t amplitude = silent ? 0 : (fromSource ? 20 : 10);
            EXPECT_FLOAT_EQ(target->frequency[f], f0) << c.name << " frame " << f;
            EXPECT_EQ(target->harmonics[0]->amplitude[f], amplitude) << c.name << " frame " << f;
        }
        // The merge empties the source but does not free it, so both contours are still released
        // here.
        FreeContour(target);
        FreeContour(source);
    }
    // A source ending within the target adds nothing.
    NoteContour* target = MakeContour(0, 30, 100, 10);
    NoteContour* source = MakeContour(5, 20, 200, 20);
    // Having nothing to add is a success, not a failure.
    EXPECT_TRUE(MergeContours(target, source));
    EXPECT_EQ(target->endFrame, 30);
    EXPECT_FLOAT_EQ(target->frequency[10], 100);
    FreeContour(target);
    FreeContour(source);
}

}  // namespace
