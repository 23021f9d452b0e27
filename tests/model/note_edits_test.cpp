// Structural note edits: splitting, deletions, chord pitches and order,
// track transposition, the track of an instrument and play marks.
#include "model/note_edits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/track_document.h"
#include "devices/audio_state.h"
#include "engine/instrument_types.h"
#include "engine/wave_open.h"
#include "model/contour.h"
#include "model/edit_fixture.h"
#include "model/globals.h"
#include "model/selection.h"
#include "model/tracks.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"

namespace {

using model_test::MakeContour;

// Times here turn into frames of 0.01 s: a note of one second carries a contour of 100 frames,
// which is where the frame counts in the checks come from.
class NoteEdits : public model_test::EditTest {};

TEST_F(NoteEdits, SplitPointsTooCloseToTheEndsChangeNothing) {
    const uint32_t n = AddContourNote(1.0f, 2.0f);
    // 1.004 s is frame 100.4 and rounds to the note's first frame, and 1.996 s rounds to its end
    // at 200. Either cut would leave a part without frames. 2.5 s lies past the note.
    for (float at : {1.0f, 1.004f, 1.996f, 2.0f, 2.5f}) {  // snapped to frames first
        SCOPED_TRACE(at);
        EXPECT_FALSE(SplitNote(2, static_cast<int32_t>(n), at, 0));
        EXPECT_EQ(1u, NoteCount());
        EXPECT_EQ(100, ContourFrames(Note(n).chord[0].contour));
    }
    // 100 frames over 500 parts would be 0.2 frames a part.
    EXPECT_FALSE(SplitNote(500, static_cast<int32_t>(n), -1.0f, 0));  // parts under a frame
    g_tracks[0].frameCount = 0;
    EXPECT_FALSE(SplitNote(2, static_cast<int32_t>(n), 1.5f, 0));
}

TEST_F(NoteEdits, SplitCutsTheNoteAndItsContours) {
    const uint32_t n = AddContourNote(1.0f, 2.0f);
    NoteContour* contour = Note(n).chord[0].contour;
    // A rising ramp makes the amplitude name its source frame: 1040 can only come from frame 40.
    for (int32_t i = 0; i < 100; ++i) contour->harmonics[0]->amplitude[i] = uint16_t(1000 + i);
    ASSERT_TRUE(SplitNote(2, static_cast<int32_t>(n), 1.4f, 1));
    ASSERT_EQ(2u, NoteCount());
    const NoteRecord& first = Note(0);
    const NoteRecord& second = Note(1);
    EXPECT_NEAR(1.0f, first.start, 1e-6);
    EXPECT_NEAR(1.4f, first.end, 1e-5);
    EXPECT_NEAR(1.4f, second.start, 1e-5);
    EXPECT_NEAR(2.0f, second.end, 1e-6);
    EXPECT_EQ(40, ContourFrames(first.chord[0].contour));
    ASSERT_EQ(60, ContourFrames(second.chord[0].contour));
    // The cut at 1.4 s falls 40 frames in, so the second part must begin with source frame 40 and
    // end with 99.
    EXPECT_EQ(1040, second.chord[0].contour->harmonics[0]->amplitude[0]);
    EXPECT_EQ(1099, second.chord[0].contour->harmonics[0]->amplitude[59]);
    EXPECT_NE(first.chord[0].contour, second.chord[0].contour);
    EXPECT_EQ(69, second.chord[0].midiPitch);
    // Peak of the first two thirds of the part's 60 frames: frame 39.
    EXPECT_EQ(1079u + 50 + 33 + 25, second.chord[0].level);
    EXPECT_EQ(0, g_undoCount);  // not the selection mode
}

TEST_F(NoteEdits, SplitOfAStretchedNoteKeepsTheAnalysedRatio) {
    const uint32_t n = AddContourNote(1.0f, 1.5f);
    // The note now plays for 1.0 s over 0.5 s of analysed sound. A cut at 1.4 s is 0.4 of the way
    // through, so the analysed cut is 1.0 + 0.4 * 0.5 = 1.2 s, and the 50 frames divide into 20
    // and 30.
    Note(n).end = 2.0f;  // stretched twice
    ASSERT_TRUE(SplitNote(2, static_cast<int32_t>(n), 1.4f, 0));
    EXPECT_NEAR(1.2f, Note(0).analysedEnd, 1e-5);
    EXPECT_NEAR(1.2f, Note(1).analysedStart, 1e-5);
    EXPECT_NEAR(1.5f, Note(1).analysedEnd, 1e-6);
    EXPECT_EQ(20, ContourFrames(Note(0).chord[0].contour));
    EXPECT_EQ(30, ContourFrames(Note(1).chord[0].contour));
}

TEST_F(NoteEdits, SplitOfTheCurrentNoteOutsideTheViewFallsToTheMiddle) {
    const uint32_t n = AddContourNote(1.0f, 2.0f);
    g_currentNote = static_cast<int32_t>(n);  // the pointer lies left of the lanes
    // A negative time gives no usable cut point, and two parts then meet at 1.0 + 1.0 / 2 = 1.5 s.
    ASSERT_TRUE(SplitNote(2, static_cast<int32_t>(n), -1.0f, 0));
    EXPECT_NEAR(1.5f, Note(1).start, 1e-5);
}

TEST_F(NoteEdits, SplitIntoEqualPartsGivesEachItsOwnBlocks) {
    const uint32_t n = AddContourNote(1.0f, 1.9f);
    NoteRecord& note = Note(n);
    note.rhythmPartCount = 1;
    note.rhythmParts[0].extraBytes = static_cast<uint8_t*>(malloc(16));
    note.rhythmParts[0].extraByteCount = 16;
    // Three parts of 0.9 s are 0.3 s each, which puts the cuts at 1.3 and 1.6 s and gives 30
    // frames a part.
    ASSERT_TRUE(SplitNote(3, static_cast<int32_t>(n), -1.0f, 0));
    ASSERT_EQ(3u, NoteCount());
    EXPECT_NEAR(1.3f, Note(1).start, 1e-5);
    EXPECT_NEAR(1.6f, Note(2).start, 1e-5);
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(30, ContourFrames(Note(k).chord[0].contour));
    // The later parts must not carry the rhythm block's pointer along, as several notes would then
    // own one block.
    EXPECT_EQ(-1, Note(1).rhythmPartCount);
    EXPECT_EQ(nullptr, Note(2).rhythmParts[0].extraBytes);
    // Releasing every note (the fixture's tear-down) frees each block once.
}

TEST_F(NoteEdits, SplitInSelectionMode) {
    const uint32_t a = AddContourNote(1.0f, 2.0f);
    const uint32_t b = AddContourNote(3.0f, 4.0f);
    SelectNote(static_cast<int32_t>(a));
    SelectNote(static_cast<int32_t>(b));
    // Note index -1 means the selected note. With two notes selected the call refuses and must not
    // leave an undo step behind.
    EXPECT_FALSE(SplitNote(2, -1, 1.5f, 1));
    EXPECT_EQ(0, g_undoCount);
    ClearNoteSelection();
    SelectNote(static_cast<int32_t>(b));
    // The same call succeeds once the recording flag is cleared, so the flag alone causes this
    // refusal.
    g_isRecording = 1;
    EXPECT_FALSE(SplitNote(2, -1, 3.5f, 1));
    g_isRecording = 0;
    ASSERT_TRUE(SplitNote(2, -1, 3.5f, 1));
    // The step keeps the selection of the split note.
    ASSERT_EQ(1, g_undoCount);
    // The undo slot holds the selection from before the split, note 1 alone, while the live
    // selection covers both halves, 1 and 2.
    ASSERT_EQ(1u, g_undoSlots[0].selectedNoteCount);
    EXPECT_EQ(1u, g_undoSlots[0].selectedNotes[0]);
    ASSERT_EQ(3u, NoteCount());
    EXPECT_TRUE(IsNoteSelected(-1, 1));
    EXPECT_TRUE(IsNoteSelected(-1, 2));
}

TEST_F(NoteEdits, DeletingANoteRenumbersTheSelection) {
    for (int i = 0; i < 7; ++i) AddContourNote(1.0f + i, 1.5f + i);
    for (int32_t i : {1, 3, 5}) SelectNote(i);
    g_currentNote = 5;
    // Of the selection 1, 3, 5 the deleted 3 drops out and 5 becomes 4, as does the current note.
    // The note now at index 3 is the former 4, which starts at 5 s.
    EXPECT_TRUE(DeleteNote(3));
    ASSERT_EQ(2u, g_selectedNoteCount);
    EXPECT_EQ(1u, g_selectedNotes[0]);
    EXPECT_EQ(4u, g_selectedNotes[1]);
    EXPECT_EQ(4, g_currentNote);
    EXPECT_EQ(6u, NoteCount());
    EXPECT_FLOAT_EQ(5.0f, Note(3).start);
}

TEST_F(NoteEdits, DeletingChordEntries) {
    const uint32_t single = AddContourNote(1.0f, 1.5f);
    // Removing a note's sole chord entry removes the note itself, so the next note added takes
    // index 0 again.
    DeleteChordEntry(static_cast<int32_t>(single), 0);
    EXPECT_EQ(0u, NoteCount());

    const uint32_t chord = AddContourNote(2.0f, 2.5f, 60);
    NoteRecord& note = Note(chord);
    note.chordCount = 3;
    note.chord[1].midiPitch = 64;  // no contour
    note.chord[2].midiPitch = 67;
    note.chord[2].contour = MakeContour(0, 50, 2, 392.0f);
    g_currentNote = static_cast<int32_t>(chord);
    g_currentChordEntry = 2;
    // Entry 2 slides into place 1 together with its contour. The place it left must hold null, or
    // two entries would own the same contour. The current entry follows from 2 to 1.
    DeleteChordEntry(static_cast<int32_t>(chord), 1);
    ASSERT_EQ(2, note.chordCount);
    EXPECT_EQ(67, note.chord[1].midiPitch);
    EXPECT_NE(nullptr, note.chord[1].contour);
    EXPECT_EQ(1, g_currentChordEntry);
    EXPECT_EQ(nullptr, note.chord[2].contour);

    // Deleting the selection removes entry 0 of each listed note, entries
    // without a contour included.
    const uint32_t bare = AddContourNote(3.0f, 3.5f, 50);
    Note(bare).chordCount = 2;
    FreeChordEntryContours(&Note(bare), 0);
    SelectNote(static_cast<int32_t>(chord));
    SelectNote(static_cast<int32_t>(bare));
    // Both outputs start at 7, a value the call is not expected to give, which proves that it
    // writes them.
    int32_t first = 7;
    int32_t none = 7;
    DeleteSelectedNotes(&first, &none);
    EXPECT_EQ(0u, g_selectedNoteCount);
    EXPECT_EQ(0, none);
    // The value reported is the note handled last: 0 goes first, then 1.
    EXPECT_EQ(1, first);
    EXPECT_EQ(1, Note(0).chordCount);
    EXPECT_EQ(67, Note(0).chord[0].midiPitch);
    EXPECT_EQ(1, Note(1).chordCount);
    // The selection is now empty, and both outputs become -1.
    DeleteSelectedNotes(&first, &none);
    EXPECT_EQ(-1, first);
    EXPECT_EQ(-1, none);
}

// Deleting the selection must give what deleting entry 0 of the first listed
// note until the list is empty gives, duplicates and the current note
// included.
TEST_F(NoteEdits, DeletingTheSelectionMatchesOneEntryAtATime) {
    // What both routes are compared on. Pitches identify the entries that survived, as 40 + i + 12
    // * e differs between the entries of one note.
    struct Outcome {
        std::vector<std::vector<uint8_t>> notes;  // pitches of each note's entries
        int32_t currentNote, currentEntry, first;
    };
    auto build = [&](uint32_t seed) {
        // Seeding first makes a second build with the same seed repeat the notes, selection and
        // current note exactly, so both routes start from equal data.
        srand(seed);
        for (uint32_t i = 0; i < 30; ++i) {
            NoteRecord& note = AddNote(0, 1.0f + i, 1.5f + i, static_cast<uint8_t>(40 + i));
            note.chordCount = static_cast<uint8_t>(1 + rand() % 3);
            for (int e = 0; e < note.chordCount; ++e) {
                note.chord[e].midiPitch = static_cast<uint8_t>(40 + i + 12 * e);
                if (rand() % 2) note.chord[e].contour = MakeContour(0, 5, 1, 100.0f);
            }
        }
        g_selectedNoteCount = 0;
        const uint32_t listed = 5 + rand() % 25;
        // Draws 0 to 31 while the notes end at 29, so the list can hold repeats as well as the
        // indexes 30 and 31, which name no note.
        for (uint32_t l = 0; l < listed; ++l) g_selectedNotes[g_selectedNoteCount++] = rand() % 32;
        g_currentNote = rand() % 30;
        g_currentChordEntry = rand() % 3;
    };
    auto outcome = [&](int32_t first) {
        Outcome result{{}, g_currentNote, g_currentChordEntry, first};
        for (uint32_t n = 0; n < NoteCount(); ++n) {
            std::vector<uint8_t> pitches;
            for (int e = 0; e < Note(n).chordCount; ++e)
                pitches.push_back(Note(n).chord[e].midiPitch);
            result.notes.push_back(pitches);
        }
        return result;
    };
    auto clear = [&] {
        // The notes are freed before the list is overwritten, since the overwrite drops the
        // pointers to them. The empty list lets the next build start again at index 0.
        FreeTrackNotes(&g_tracks[0], FALSE);
        g_tracks[0].noteLists[0] = NoteList{};
    };
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        build(seed);
        int32_t expectedFirst = -1;
        // The slow route that sets the expected result. It takes the head of the list and removes
        // entry 0 of that note, so a note with three entries that is listed twice loses two of
        // them, one per turn.
        while (g_selectedNoteCount > 0) {
            const uint32_t before = g_selectedNoteCount;
            const int32_t note = static_cast<int32_t>(g_selectedNotes[0]);
            if (static_cast<uint32_t>(note) < NoteCount()) {
                DeleteChordEntry(note, 0);
                expectedFirst = note;
            }
            // The list does not shrink by itself when the head names no note, or when the note
            // lives on with fewer entries. The head is then dropped by hand, without which the
            // loop would not end.
            if (g_selectedNoteCount == before) {
                // The 4 is the size in bytes of one uint32_t index.
                std::memmove(g_selectedNotes, g_selectedNotes + 1, 4 * (g_selectedNoteCount - 1));
                --g_selectedNoteCount;
            }
        }
        const Outcome expected = outcome(expectedFirst);
        clear();
        build(seed);
        int32_t first = 0;
        // The second output is optional, and null is passed for it here.
        DeleteSelectedNotes(&first, nullptr);
        const Outcome got = outcome(first);
        EXPECT_EQ(expected.notes, got.notes);
        EXPECT_EQ(expected.currentNote, got.currentNote);
        EXPECT_EQ(expected.currentEntry, got.currentEntry);
        EXPECT_EQ(expected.first, got.first);
        clear();
    }
}

// Deleting several notes at once must leave the notes, the selection and the
// current note as deleting them one by one from the highest index does.
TEST_F(NoteEdits, DeletingNotesTogetherMatchesOneAtATime) {
    // Entry 0's pitch is 40 plus the note's first index, so the pitch list shows exactly which
    // notes are left and in what order.
    struct Outcome {
        std::vector<uint8_t> pitches;
        std::vector<uint32_t> selection;
        int32_t currentNote;
    };
    std::vector<uint32_t> doomed;
    auto build = [&](uint32_t seed) {
        srand(seed);
        for (uint32_t i = 0; i < 30; ++i) {
            NoteRecord& note = AddNote(0, 1.0f + i, 1.5f + i, static_cast<uint8_t>(40 + i));
            note.chordCount = static_cast<uint8_t>(1 + rand() % 3);
            if (rand() % 2) note.chord[0].contour = MakeContour(0, 5, 1, 100.0f);
        }
        // A selection lists a note once per selected chord entry at most.
        g_selectedNoteCount = 0;
        // The count drawn is 0 to 3. A note with two entries is listed twice for a draw of 2, but
        // not at all for a draw of 3, as the loop's condition fails at once. The list comes out in
        // ascending order.
        for (uint32_t n = 0; n < 30; ++n)
            for (int e = rand() % 4; e > 0 && e <= Note(n).chordCount; --e)
                g_selectedNotes[g_selectedNoteCount++] = n;
        // Ranges from -1, no current note, to 30, one past the last note.
        g_currentNote = rand() % 32 - 1;
        doomed.clear();
        for (uint32_t n = 0; n < 32; ++n)  // 30 and 31 name no note
            if (rand() % 3 == 0) doomed.push_back(n);
    };
    auto outcome = [&] {
        Outcome result{{}, {g_selectedNotes, g_selectedNotes + g_selectedNoteCount}, g_currentNote};
        for (uint32_t n = 0; n < NoteCount(); ++n)
            result.pitches.push_back(Note(n).chord[0].midiPitch);
        return result;
    };
    auto clear = [&] {
        FreeTrackNotes(&g_tracks[0], FALSE);
        g_tracks[0].noteLists[0] = NoteList{};
    };
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        build(seed);
        // Going from the highest index down keeps the lower ones valid, since a deletion shifts
        // just the notes above it.
        for (auto n = doomed.rbegin(); n != doomed.rend(); ++n)
            DeleteNote(static_cast<int32_t>(*n));
        const Outcome expected = outcome();
        clear();
        build(seed);
        // The list is passed in descending order with its highest index repeated at the end, so
        // DeleteNotes can rely neither on ascending order nor on distinct entries.
        std::vector<uint32_t> shuffled(doomed.rbegin(), doomed.rend());
        if (!shuffled.empty()) shuffled.push_back(shuffled.front());  // a repeat is ignored
        DeleteNotes(shuffled);
        const Outcome got = outcome();
        EXPECT_EQ(expected.pitches, got.pitches);
        EXPECT_EQ(expected.selection, got.selection);
        EXPECT_EQ(expected.currentNote, got.currentNote);
        clear();
    }
}

TEST_F(NoteEdits, RepeatedChordPitchesSpread) {
    g_tracks[0].flags |= kTrackChordSpread;
    struct Case {
        std::vector<uint8_t> pitches;
        bool changed;
        uint8_t entry0;
    };
    // Entry 0 moves to the nearest pitch that the chord does not hold. In the first row 59 is
    // taken, so 60 goes to 61. In the second both 59 and 61 are taken, and 58 is chosen over 62.
    // In the last there is nothing below 0, which leaves 1.
    const Case cases[] = {
        {{60, 60, 59}, true, 61},
        {{60, 59, 60, 61}, true, 58},
        {{60, 61, 62}, false, 60},
        {{0, 0}, true, 1},
    };
    for (const Case& c : cases) {
        NoteRecord& note = AddNote(0, 1.0f, 2.0f);
        note.chordCount = static_cast<uint8_t>(c.pitches.size());
        for (size_t e = 0; e < c.pitches.size(); ++e) note.chord[e].midiPitch = c.pitches[e];
        EXPECT_EQ(c.changed, SpreadChordPitches(static_cast<int32_t>(NoteCount() - 1)));
        EXPECT_EQ(c.entry0, Note(NoteCount() - 1).chord[0].midiPitch);
    }
    // Without the track flag the call changes nothing and returns false, even after entry 0 is put
    // back to its first value of 60.
    g_tracks[0].flags &= ~kTrackChordSpread;
    Note(0).chord[0].midiPitch = 60;
    EXPECT_FALSE(SpreadChordPitches(0));
}

TEST_F(NoteEdits, ChordEntriesSortByFrequency) {
    NoteRecord& note = AddNote(0, 1.0f, 2.0f);
    note.chordCount = 3;
    const float frequencies[] = {500.0f, 300.0f, 400.0f};
    for (int e = 0; e < 3; ++e) note.chord[e].frequency = frequencies[e];
    g_currentNote = 0;
    // The current entry is an index, so it has to follow its entry through the sort: 500 Hz moves
    // from place 0 to place 2.
    g_currentChordEntry = 0;  // the 500 Hz entry
    SortChordEntriesByPitch(0);
    EXPECT_EQ(300.0f, note.chord[0].frequency);
    EXPECT_EQ(500.0f, note.chord[2].frequency);
    EXPECT_EQ(2, g_currentChordEntry);

    float values[] = {3.0f, 1.0f, 2.0f};
    float* pointers[] = {&values[0], &values[1], &values[2]};
    // The sort reorders the pointers and leaves the values in place, so the smallest value is
    // still at values[1].
    SortFloatPointers(pointers, 3);
    EXPECT_EQ(&values[1], pointers[0]);
    EXPECT_EQ(&values[0], pointers[2]);
}

TEST_F(NoteEdits, TransposingATrack) {
    const uint32_t a = AddContourNote(1.0f, 1.2f, 69);
    NoteRecord& high = AddNote(0, 2.0f, 2.2f, 69);
    // An octave up would take this note to 8000 Hz. It is expected to stay at 4000, so a note that
    // would go too high is left alone while the rest of the track moves.
    high.chord[0].frequency = 4000.0f;
    NoteRecord& chord = Note(a);
    chord.chordCount = 2;
    chord.chord[1].frequency = 220.0f;
    chord.chord[1].midiPitch = 57;
    chord.chord[1].contour = MakeContour(0, 20, 2, 220.0f);
    // The entries get different non-zero values, so the later zero checks show that both contours
    // were reset and not one of them twice.
    chord.chord[1].contour->inharmonicity = 0.01f;
    chord.chord[0].contour->inharmonicity = 0.02f;
    chord.chord[1].contour->flags |= kContourPhasesStale;
    chord.chord[0].contour->flags |= kContourPhasesStale;
    chord.chord[0].contour->frequency[5] = 0.0f;  // frames without pitch stay so
    // A non-null handle makes the call run as if a progress window were open. It names no real
    // window and is therefore cleared right after the call.
    g_hwndProgress = reinterpret_cast<HWND>(1);
    g_progressPercent = -1;
    TransposeTrack(0, 12);
    g_hwndProgress = nullptr;
    EXPECT_EQ(4000.0f, Note(1).chord[0].frequency);
    // Twelve semitones are a factor of 2^(12/12) = 2: 440 Hz becomes 880, pitch 69 becomes 81, and
    // the contour's harmonics double along with the base frequency.
    EXPECT_NEAR(880.0f, chord.chord[0].frequency, 0.01);
    EXPECT_EQ(81, chord.chord[0].midiPitch);
    EXPECT_NEAR(440.0f, chord.chord[1].frequency, 0.01);
    NoteContour* moved = chord.chord[0].contour;
    EXPECT_NEAR(880.0f, moved->frequency[0], 0.01);
    EXPECT_NEAR(1760.0f, moved->harmonics[1]->frequency[0], 0.02);
    EXPECT_EQ(0.0f, moved->frequency[5]);
    EXPECT_NEAR(440.0f, chord.chord[1].contour->frequency[19], 0.01);
    // Each moved entry's own contour is reset and gets fresh phases.
    EXPECT_EQ(0.0f, chord.chord[1].contour->inharmonicity);
    EXPECT_FALSE(chord.chord[1].contour->flags & kContourPhasesStale);
    EXPECT_EQ(0.0f, moved->inharmonicity);
    EXPECT_FALSE(moved->flags & kContourPhasesStale);
    EXPECT_EQ(0, g_currentTrack);
}

TEST_F(NoteEdits, ShiftingAFrameRespectsTheLimits) {
    const uint32_t n = AddContourNote(1.0f, 1.1f, 69, 2);
    NoteRecord& note = Note(n);
    // The frame is counted on the track's time line: the note starts at frame 100, so 103 is index
    // 3 of its contour. The shift is the natural logarithm of the frequency ratio, so 0 changes
    // nothing and log(2) doubles.
    EXPECT_TRUE(ShiftContourPitchAt(&note, 0, 103, 0.0f));
    EXPECT_TRUE(ShiftContourPitchAt(&note, 0, 103, std::log(2.0f)));
    EXPECT_NEAR(880.0f, note.chord[0].contour->frequency[3], 0.01);
    EXPECT_NEAR(1760.0f, note.chord[0].contour->harmonics[1]->frequency[3], 0.02);
    // A ratio of 20 would take 440 Hz to 8800, which is over the limit.
    EXPECT_FALSE(ShiftContourPitchAt(&note, 0, 104, std::log(20.0f)));  // 8800 Hz
    // The note has one chord entry, so entry 1 does not exist and the call refuses.
    EXPECT_FALSE(ShiftContourPitchAt(&note, 1, 104, 0.1f));
}

TEST_F(NoteEdits, InstrumentTracksTakeTheirPlaceInTheOrder) {
    LoadInstrumentTypes();  // the track part's start-up makes the built-in rows
    g_tracks[0].instrumentId = 0xFFFF;  // not in the order table
    AddTrack(u"Piano");
    g_tracks[1].instrumentId = 3;
    AddTrack(u"Flute");
    g_tracks[2].instrumentId = 9;
    g_tracks[2].timeSigNumerator = 3;
    g_tracks[2].timeSigDenominator = 4;
    // These flags and the bar mark below are set so that the checks can tell what a new track
    // takes from its source: the time signature and bar ends carry over, the flags and bar marks
    // do not.
    g_tracks[2].flags = kTrackViewFlag | kTrackAudioNotes;
    g_tracks[2].barCount = 2;
    g_tracks[2].barEnd[1] = 4.0f;
    g_tracks[2].barMark[1] = 5.0;
    g_currentTrack = 2;

    const int32_t clarinet = TrackForInstrument(11, 2);  // after the flute
    ASSERT_EQ(3, clarinet);
    EXPECT_EQ(u"Clarinet", std::u16string(g_tracks[3].name));
    EXPECT_EQ(2, g_tracks[3].sourceTrack);
    EXPECT_EQ(3, g_tracks[3].timeSigNumerator);
    EXPECT_EQ(kTrackRhythmFlag, g_tracks[3].flags);  // notes, not the flute's audio
    EXPECT_EQ(2u, g_tracks[3].barCount);
    EXPECT_EQ(4.0f, g_tracks[3].barEnd[1]);
    EXPECT_EQ(0.0, g_tracks[3].barMark[1]);
    EXPECT_EQ(2, g_currentTrack);

    // The new track goes in at index 1 and pushes the piano to 2, the flute to 3 and the clarinet
    // to 4. Indexes that refer to tracks must move too: the clarinet's source and the current
    // track both go from 2 to 3.
    const int32_t unset = TrackForInstrument(0, 2);  // after the unlisted track 0
    ASSERT_EQ(1, unset);
    EXPECT_EQ(u"Unset", std::u16string(g_tracks[1].name));
    EXPECT_EQ(3, g_tracks[1].sourceTrack);  // the flute moved up
    EXPECT_EQ(3, g_currentTrack);

    const int32_t other = TrackForInstrument(300, 0);  // not in the table: at the end
    EXPECT_EQ(5, other);
    // The fallback name counts from one, so index 5 reads "Inst 6".
    EXPECT_EQ(u"Inst 6", std::u16string(g_tracks[5].name));

    while (g_trackCount < kMaxTracks) AddTrack(u"Filler");
    // The flute's track already has id 9, yet a full table gives -1: the call wants a new track
    // and does not hand back the existing one.
    EXPECT_EQ(-1, TrackForInstrument(9, 0));
    EXPECT_EQ(static_cast<uint32_t>(kMaxTracks), g_trackCount);
}

TEST_F(NoteEdits, PlayMarksAreReset) {
    g_tracks[0].notesDoneFrame = 5;
    g_tracks[0].slicesReadyFrame = 6;
    g_tracks[0].flags |= kTrackLiveFed;
    // The reset reaches past the track's own marks: with the live flag set, the global playback
    // mode drops from 2 to 1, and the captured byte count and audio duration return to zero.
    g_playbackMode = 2;
    g_capturedBytes = 100;
    g_audioDurationSeconds = 3.0f;
    EXPECT_TRUE(ResetTrackPlayMarks(0));
    EXPECT_EQ(0u, g_tracks[0].notesDoneFrame);
    EXPECT_EQ(0u, g_tracks[0].slicesReadyFrame);
    EXPECT_EQ(1u, g_playbackMode);
    EXPECT_EQ(0u, g_capturedBytes);
    EXPECT_EQ(0.0f, g_audioDurationSeconds);
}

}  // namespace
