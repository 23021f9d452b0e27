// Contour edits tied to notes: creation, range copies, legato phases,
// stretching, padding, levels, gains and the contour caches.
#include "model/contour_edits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/contour_list.h"
#include "model/contour.h"
#include "model/edit_fixture.h"
#include "model/effects.h"
#include "model/globals.h"
#include "model/internal/alloc.h"

namespace {

using model_test::FirstPhase;
using model_test::MakeContour;
using model_test::PhaseDistance;

class ContourEdits : public model_test::EditTest {};

// The frame count comes from the span up to analysedEnd, not up to the note's end: (1.25 - 1.0) /
// 0.01 = 25 frames, where the end at 1.5 would give 50.
TEST_F(ContourEdits, CreatedContoursFollowTheNote) {
    NoteRecord& note = AddNote(0, 1.0f, 1.5f, 69);
    note.chord[0].level = 300;
    note.analysedEnd = 1.25f;  // stretched twice: 25 analysed frames
    const int32_t id = g_contourIdCounter;
    ASSERT_TRUE(CreateNoteContour(&note, 0, nullptr));
    const NoteContour* contour = note.chord[0].contour;
    EXPECT_EQ(id, contour->id);
    EXPECT_EQ(0, contour->firstFrame);
    EXPECT_EQ(25, contour->endFrame);
    EXPECT_EQ(kMaxHarmonics, contour->harmonicCount);
    EXPECT_EQ(0.0f, contour->pitchRatio);
    EXPECT_EQ(440.0f, contour->frequency[24]);
    EXPECT_EQ(300, contour->harmonics[0]->amplitude[24]);
    EXPECT_EQ(0, contour->harmonics[1]->amplitude[24]);
    EXPECT_EQ(48, contour->harmonics[47]->number);
    EXPECT_EQ(kNoInstrument, contour->candidates[7].instrumentId);

    // A note of no length gets one silent frame; a template lends its shape.
    NoteRecord& empty = AddNote(0, 2.0f, 2.0f, 60);
    // The template lends its harmonic and series counts, here 5 and a zero, but not its three
    // frames: the length still comes from the note.
    NoteContour* shape = MakeContour(0, 3, 5, 100.0f);
    shape->seriesCount[2] = 0;
    ASSERT_TRUE(CreateNoteContour(&empty, 0, shape));
    const NoteContour* made = empty.chord[0].contour;
    EXPECT_EQ(1, made->endFrame);
    EXPECT_EQ(5, made->harmonicCount);
    EXPECT_EQ(0, made->seriesCount[2]);
    EXPECT_EQ(0, made->harmonics[0]->amplitude[0]);
    FreeContour(shape);

    // A failed allocation leaves no half-made contour on the entry.
    NoteRecord& failing = AddNote(0, 3.0f, 3.2f, 60);
    model_testing::FailAllocations(2);
    EXPECT_FALSE(CreateNoteContour(&failing, 0, nullptr));
    EXPECT_EQ(nullptr, failing.chord[0].contour);
}

TEST_F(ContourEdits, RangeCopiesClearFramesPastTheSource) {
    const uint32_t s = AddContourNote(1.0f, 1.1f, 69, 8);    // frames 100..109, 8 harmonics
    const uint32_t d = AddContourNote(1.05f, 1.25f, 57, 4);  // frames 105..124, 4 harmonics
    NoteContour* source = Note(s).chord[0].contour;
    NoteContour* destination = Note(d).chord[0].contour;
    for (int32_t i = 0; i < 10; ++i) source->harmonics[0]->phase[i] = 1000u + i;
    source->inharmonicity = 0.002f;
    destination->inharmonicity = 0.0f;
    source->flags |= 0x0100;
    ASSERT_TRUE(AdjustContourEffect(source, kEffectGain, 2.0f, 1, 0.0f));
    ASSERT_TRUE(AdjustContourEffect(destination, kEffectGain, 1.0f, 1, 0.0f));
    // Frames 105..119: source indexes 5..9, then past the source.
    CopyContourRange(&Note(d), 0, &Note(s), 0, 105, 120, 0);
    destination = Note(d).chord[0].contour;
    EXPECT_EQ(8, destination->harmonicCount);
    EXPECT_EQ(8, destination->harmonics[7]->number);
    // Frame 109 is index 4 in the destination and index 9 in the source, the last frame the source
    // has. Harmonic n of these contours has amplitude 100 / n in whole numbers, so the eighth
    // gives 12.
    EXPECT_EQ(100 / 8, destination->harmonics[7]->amplitude[4]);
    EXPECT_EQ(440.0f, destination->frequency[4]);
    EXPECT_EQ(1009u, destination->harmonics[0]->phase[4]);
    // Indexes 5 to 14 are frames 110 to 119: inside the range but past the source's last frame.
    // They are cleared rather than left with the destination's old values, and a cleared phase is
    // 0xFFFF, not zero.
    for (int32_t i = 5; i < 15; ++i) {
        EXPECT_EQ(0.0f, destination->frequency[i]);
        EXPECT_EQ(0, destination->harmonics[0]->amplitude[i]);
        EXPECT_EQ(0xFFFFu, destination->harmonics[0]->phase[i]);
    }
    EXPECT_FLOAT_EQ(Note(d).chord[0].frequency, destination->frequency[15]);  // beyond the range
    EXPECT_FLOAT_EQ(0.002f, destination->inharmonicity);  // all energy from the source
    EXPECT_TRUE(destination->flags & 0x0100);
    ASSERT_EQ(1, destination->effectCount);
    // Both contours had a gain effect before the copy. Amounts of the same type add up in one
    // entry, 1 + 2 = 3, instead of taking a second one.
    EXPECT_FLOAT_EQ(3.0f, destination->effects[0].amount);
    // The source's whole span, its index running two frames behind.
    CopyContourRange(&Note(d), 0, &Note(s), 0, -1, -1, 2);
    EXPECT_EQ(1002u, destination->harmonics[0]->phase[0]);
    EXPECT_EQ(1007u, destination->harmonics[0]->phase[5]);
    EXPECT_EQ(0xFFFFu, destination->harmonics[0]->phase[6]);
}

TEST_F(ContourEdits, LegatoPhasesJoinOnlyAClosePredecessor) {
    struct Case {
        const char* name;
        float previousEnd;  // seconds after the case's base; the next note starts at 1.0
        float previousHz;   // the next note is at 440 Hz: the rule allows 16.94 Hz
        bool joined;
    };
    const Case cases[] = {
        {"ending at the start, same pitch", 1.0f, 440.0f, true},
        {"ending 0.6 frames early", 0.994f, 440.0f, false},
        {"within the frequency rule", 1.0f, 456.0f, true},
        {"beyond the frequency rule", 1.0f, 460.0f, false},
    };
    float base = 0.0f;  // cases 100 s apart: beyond the 18 s look-back
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t before = AddContourNote(base + 0.5f, base + c.previousEnd, 69, 1);
        const uint32_t after = AddContourNote(base + 1.0f, base + 1.2f, 69, 1);
        base += 100.0f;
        NoteContour* first = Note(before).chord[0].contour;
        // The earlier note gets a constant pitch and hand-written phases, chosen so that a joined
        // start lands away from 0 and can be told from an untouched one.
        for (int32_t i = 0; i < ContourFrames(first); ++i) {
            first->frequency[i] = first->harmonics[0]->frequency[i] = c.previousHz;
            first->harmonics[0]->phase[i] = PackPhasePair(1.0f + 0.3f * i, 0.0f);
        }
        NoteContour* second = Note(after).chord[0].contour;
        // Sets a known start of exactly 0, which the cases that must not join compare against
        // without tolerance.
        RecomputeContourPhases(second, 0, 1.0f, false);  // starts at phase 0
        AlignLegatoPhases(false, static_cast<int32_t>(after), nullptr, nullptr, false);
        const double start = FirstPhase(second->harmonics[0]->phase[0]);
        if (c.joined) {
            // A joined note continues one hop after the last frame, turning at the earlier note's
            // pitch: 441 samples at 440 Hz make 4.4 turns, so the start lies 0.4 of a turn further
            // on.
            const double step = 441 * 2 * M_PI * c.previousHz / 44100;
            const double last = FirstPhase(first->harmonics[0]->phase[ContourFrames(first) - 1]);
            EXPECT_LT(PhaseDistance(WrapPhase(last + step), start), 1e-3);
        } else {
            EXPECT_EQ(0.0, start);
        }
    }
}

// The factor is the new length over the old, rounded to a whole number: 1.4 gives 1 and leaves the
// note alone, 2.6 gives 3.
TEST_F(ContourEdits, StretchingMultipliesFramesByTheWholeFactor) {
    const uint32_t kept = AddContourNote(1.0f, 1.1f);
    Note(kept).end = 1.14f;  // 1.4 times: untouched
    const uint32_t stretched = AddContourNote(2.0f, 2.1f);
    Note(stretched).end = 2.26f;  // 2.6 times: three frames per frame
    NoteContour* contour = Note(stretched).chord[0].contour;
    // A slope of 30 Hz per frame makes the interpolation visible: with three frames for each old
    // one, the pitch climbs in steps of 10 Hz.
    for (int32_t i = 0; i < 10; ++i) contour->frequency[i] = 400.0f + 30.0f * i;
    g_selectedNotes[0] = kept;
    g_selectedNotes[1] = stretched;
    g_selectedNoteCount = 2;
    StretchSelectedNotes();
    EXPECT_EQ(10, ContourFrames(Note(kept).chord[0].contour));
    contour = Note(stretched).chord[0].contour;
    ASSERT_EQ(30, ContourFrames(contour));
    // The analysed end follows the frames that were made, 2.0 + 30 x 0.01 = 2.3, and not the
    // note's end at 2.26.
    EXPECT_FLOAT_EQ(2.3f, Note(stretched).analysedEnd);
    EXPECT_FLOAT_EQ(400.0f, contour->frequency[0]);
    EXPECT_FLOAT_EQ(410.0f, contour->frequency[1]);
    EXPECT_FLOAT_EQ(420.0f, contour->frequency[2]);
    EXPECT_FLOAT_EQ(670.0f, contour->frequency[29]);  // the last frame has no successor
    EXPECT_EQ(25, contour->harmonics[3]->amplitude[29]);
    EXPECT_FLOAT_EQ(4 * 440.0f, contour->harmonics[3]->frequency[29]);
}

TEST_F(ContourEdits, StretchedPhasesUseTheNotesOwnTrack) {
    AddTrack(u"Coarse");
    TrackRecord& coarse = g_tracks[1];
    // Hop and frame length have to agree: 882 / 44100 = 0.02 s. Both differ from the 441 samples
    // and 10 ms that the legato and stretching tests above work with.
    coarse.secondsPerFrame = 0.02;
    coarse.hopSamples = 882;
    coarse.waveFormat.nSamplesPerSec = 44100;
    g_currentTrack = 1;
    NoteRecord& note = AddNote(1, 1.0f, 1.2f, 69);  // 10 frames of 20 ms
    note.chord[0].contour = MakeContour(0, 10, 1, 100.0f);
    note.end = 1.4f;  // twice
    g_selectedNotes[0] = 0;
    g_selectedNoteCount = 1;
    StretchSelectedNotes();
    const NoteContour* contour = note.chord[0].contour;
    ASSERT_EQ(20, ContourFrames(contour));
    // Stretch ratio 1 now: one 882-sample hop of 100 Hz per frame.
    const double step = 882 * 2 * M_PI * 100 / 44100;
    // 882 samples at 100 Hz are two whole turns, so the expected phase lies on the wrap point,
    // where a value just under a full turn is as good as 0. Hence a distance and not a plain
    // comparison.
    EXPECT_LT(PhaseDistance(WrapPhase(step), FirstPhase(contour->harmonics[0]->phase[1])), 1e-3);
}

TEST_F(ContourEdits, PaddingUsesFrameIndexesFromTheFirstFrame) {
    NoteRecord& note = AddNote(0, 1.0f, 1.2f, 69);
    note.chord[0].contour = MakeContour(3, 10, 2, 440.0f);  // frames 3..12
    PadContoursToNoteLength(&note);
    const NoteContour* contour = note.chord[0].contour;
    EXPECT_EQ(3, contour->firstFrame);
    EXPECT_EQ(24, contour->endFrame);  // (0.2 - 0.1) / 0.01 + 13 + 1
    EXPECT_EQ(50, contour->harmonics[1]->amplitude[9]);
    EXPECT_EQ(880.0f, contour->harmonics[1]->frequency[9]);
    // Indexes 10 to 20 are the added frames 13 to 23. They carry the fundamental on but have no
    // amplitude, so the padding has a pitch and no sound.
    for (int32_t i = 10; i < 21; ++i) {
        EXPECT_EQ(440.0f, contour->frequency[i]);
        EXPECT_EQ(0, contour->harmonics[1]->amplitude[i]);
        EXPECT_EQ(0xFFFFu, contour->harmonics[1]->phase[i]);
    }
}

TEST_F(ContourEdits, PeakLevelLooksAtTheEarlyFrames) {
    const uint32_t n = AddContourNote(1.0f, 1.9f, 69, 2);  // 90 frames
    NoteContour* contour = Note(n).chord[0].contour;
    contour->harmonics[0]->amplitude[40] = 5000;  // inside the first 0.5 s
    contour->harmonics[0]->amplitude[70] = 9000;  // beyond it
    // The level is the largest sum over the harmonics at one frame: 5000 plus the second
    // harmonic's 100 / 2. Frame 70 would give 9050 but lies past the first 50 frames.
    EXPECT_FLOAT_EQ(5050.0f, ChordEntryPeakLevel(&Note(n), 0));
    AddNote(0, 3.0f, 3.5f);
    EXPECT_EQ(255.0f, ChordEntryPeakLevel(&Note(NoteCount() - 1), 0));
    Note(n).chord[0].level = 1;
    UpdateChordEntryLevels(static_cast<int32_t>(n));
    EXPECT_EQ(5050u, Note(n).chord[0].level);
}

TEST_F(ContourEdits, ChordEntryGain) {
    const uint32_t n = AddContourNote(1.0f, 1.1f, 69, 2);
    NoteRecord& note = Note(n);
    note.chordCount = 2;
    note.chord[1].frequency = 10.0f;  // below the edit limit: clamped to 21 Hz
    note.chord[1].contour = MakeContour(0, 10, 2, 660.0f);
    NoteContour* second = note.chord[1].contour;
    for (int32_t i = 0; i < 10; ++i) second->harmonics[0]->amplitude[i] = uint16_t(10 * i);
    second->frequency[4] = second->frequency[5] = 0.0f;
    // The false flag aims the gain at entry 0. Entry 1 is still visited, but only its frames with
    // zero frequency, 4 and 5, are filled.
    SetChordEntryGain(static_cast<int32_t>(n), 0, false, 127);
    // Entry 0 at every frame: 1048576 stored as 65535.
    EXPECT_EQ(65535, note.chord[0].contour->harmonics[0]->amplitude[3]);
    // Entry 1 only where it had no fundamental.
    EXPECT_EQ(30, second->harmonics[0]->amplitude[3]);
    EXPECT_EQ(65535, second->harmonics[0]->amplitude[4]);
    EXPECT_EQ(21.0f, second->frequency[4]);
    EXPECT_EQ(660.0f, second->frequency[6]);

    // Frames 7 and 8 still hold 70 and 80. After the call both read 60, so a gap takes the level
    // of the last frame before it that has a fundamental, not its own leftover.
    second->frequency[7] = second->frequency[8] = 0.0f;
    SetChordEntryGain(static_cast<int32_t>(n), 0, true, 255);
    EXPECT_EQ(60, second->harmonics[0]->amplitude[7]);  // copied from frame 6
    EXPECT_EQ(60, second->harmonics[0]->amplitude[8]);
    EXPECT_EQ(65535, note.chord[0].contour->harmonics[0]->amplitude[3]);  // all: only gaps
}

TEST_F(ContourEdits, ValueAccessorsAndTransposition) {
    const uint32_t n = AddContourNote(1.0f, 1.1f, 69, 3);
    NoteRecord& note = Note(n);
    // The frame is absolute: the note starts at frame 100, so 103 is index 3. The value does not
    // fit 16 bits and is stored as 65535.
    SetContourAmplitudeAt({1, 103, 70000.0f}, &note, 0);
    SetContourAmplitudeAt({1, 150, 7.0f}, &note, 0);  // outside: ignored
    EXPECT_EQ(65535, note.chord[0].contour->harmonics[1]->amplitude[3]);
    EXPECT_FLOAT_EQ(100 + 65535 + 33, ContourAmplitudeAt(&note, 0, 103));
    EXPECT_FLOAT_EQ(100 + 50 + 33, ContourAmplitudeAt(&note, 0, 500));  // clamped
    EXPECT_FLOAT_EQ(440.0f, ContourValueAt(&note, 0, 99));
    EXPECT_EQ(0.0f, ContourValueAt(&note, 1, 103));

    NoteContour* contour = note.chord[0].contour;
    // A ratio of 0 counts as 1 here, so twelve semitones up make it 2. A steady contour is left
    // alone; otherwise the second call would give 4.
    contour->pitchRatio = 0.0f;
    TransposeContour(contour, 12.0f);
    EXPECT_NEAR(2.0f, contour->pitchRatio, 1e-5);
    contour->flags |= kContourSteady;
    TransposeContour(contour, 12.0f);
    EXPECT_NEAR(2.0f, contour->pitchRatio, 1e-5);
}

TEST_F(ContourEdits, PreviewContoursAreReleased) {
    // The filled slots are not neighbours, so a release that stopped at an empty slot would miss
    // one.
    g_previewContours[2] = MakeContour(0, 4, 2, 100.0f);
    g_previewContours[9] = MakeContour(0, 4, 2, 100.0f);
    FreePreviewContours();
    for (NoteContour* contour : g_previewContours) EXPECT_EQ(nullptr, contour);
}

TEST_F(ContourEdits, PruningTheBufferDropsMarkedHarmonics) {
    g_bufferedContours = static_cast<NoteContour*>(calloc(3, sizeof(NoteContour)));
    g_bufferedContourCapacity = 3;
    g_bufferedContourCount = 3;
    for (int32_t i = 0; i < 3; ++i) {
        NoteContour* made = MakeContour(0, 5, 4, 100.0f * (i + 1));
        g_bufferedContours[i] = *made;
        free(made);  // the record's blocks now belong to the list entry
    }
    // With every harmonic marked, entry 1 goes as a whole, and entry 2 moves down into its place.
    // Entry 0 loses only its second harmonic.
    for (int32_t k = 0; k < 4; ++k) g_bufferedContours[1].harmonics[k]->mark = 1;
    g_bufferedContours[0].harmonics[1]->mark = 1;
    PruneContourBuffer(1);
    ASSERT_EQ(2u, g_bufferedContourCount);
    const NoteContour& pruned = g_bufferedContours[0];
    ASSERT_EQ(3, pruned.harmonicCount);
    // The remaining tracks close up but keep their numbers and data: index 1 now holds harmonic 3
    // with amplitude 100 / 3 = 33.
    EXPECT_EQ(1, pruned.harmonics[0]->number);
    EXPECT_EQ(3, pruned.harmonics[1]->number);
    EXPECT_EQ(100 / 3, pruned.harmonics[1]->amplitude[4]);
    EXPECT_EQ(300.0f, g_bufferedContours[1].frequency[0]);
    RemoveListedContour(7);  // beyond the count: nothing
    EXPECT_EQ(2u, g_bufferedContourCount);
    PruneContourBuffer(0);
    EXPECT_EQ(0u, g_bufferedContourCount);
    // Emptying the list leaves the array itself allocated, so the test frees it and resets the
    // shared globals for the tests that follow.
    free(g_bufferedContours);
    g_bufferedContours = nullptr;
    g_bufferedContourCapacity = 0;
}

}  // namespace
