#include "rhythm/note_ends.h"

#include <gtest/gtest.h>

#include "model/contour.h"
#include "model/globals.h"
#include "rhythm_test_support.h"

namespace {

class NoteEndsTest : public rhythm_test::RhythmTrackTest {
protected:
    // Quantises the whole track and returns the notated end of note n in
    // grid units from the rhythm start.
    void Quantise() { QuantiseNoteEnds(BarRange{0, g_tracks[0].barCount - 1}, signature_); }
    double EndUnits(uint32_t n) { return Note(n).notatedEnd / UnitSeconds(); }
};

struct EndCase {
    const char* name;
    double barSeconds;
    uint16_t numerator, denominator;
    double start, end;  // units
    double next;        // units of the next note of the voice; < 0: none
    double expected;
};

TEST_F(NoteEndsTest, SingleNotes) {
    const EndCase cases[] = {
        {"legato at 120", 2.0, 4, 4, 0, 17, 20, 20},
        {"not legato at 60", 4.0, 4, 4, 0, 17, 20, 16},
        {"staccato on a beat ends an eighth on", 2.0, 4, 4, 8, 10, -1, 12},
        {"a 32nd on a 16th position lasts a 16th", 2.0, 4, 4, 2, 3, -1, 4},
        {"6/8: 7 units on the beat make 8", 1.5, 6, 8, 0, 7, -1, 8},
        {"crossing the beat rounds to it", 2.0, 4, 4, 0, 21, -1, 24},
        {"a very short note off the beat lasts to the beat", 2.0, 4, 4, 4, 4.2, -1, 8},
        {"a nearer next note wins", 2.0, 4, 4, 0, 9, 10, 10},
    };
    for (const EndCase& c : cases) {
        TearDown();
        SetUp();
        SetBars(2, c.barSeconds, c.numerator, c.denominator);
        const uint32_t n = AddNote(c.start, c.end);
        Note(n).chordLink = static_cast<float>(n);
        if (c.next >= 0) Note(AddNote(c.next, c.next + 8)).chordLink = 1.0f;
        Quantise();
        EXPECT_NEAR(EndUnits(n), c.expected, 1e-3) << c.name;
    }
}

// A struck note's analysis ends it once its level has fallen to about half;
// it still sounds on to the next note of its voice (within a bar), where a
// held note that stops early is written as short as it sounds.
TEST_F(NoteEndsTest, FadingNotesSoundOnToTheNextNote) {
    enum class Level { kFading, kHeld, kNone };
    struct Case {
        const char* name;
        Level level;
        double end, next;  // units; next < 0: none
        double expected;
    };
    const Case cases[] = {
        {"fading, next a half bar on", Level::kFading, 3, 16, 16},
        {"fading, next a bar on", Level::kFading, 3, 32, 32},
        {"fading, next beyond the bar", Level::kFading, 3, 40, 4},
        {"fading, no next note", Level::kFading, 3, -1, 4},
        {"held", Level::kHeld, 3, 16, 4},
        {"no contour", Level::kNone, 3, 16, 4},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        SetBars(3, 2.0);
        const uint32_t n = AddNote(0, c.end);
        Note(n).chordLink = static_cast<float>(n);
        if (c.level != Level::kNone) {
            constexpr int32_t kFrames = 20;
            NoteContour* contour = NewContourRecord();
            contour->firstFrame = 0;
            contour->endFrame = kFrames;
            ASSERT_TRUE(AllocContourArrays(contour, kFrames, nullptr, 1));
            contour->harmonicCount = 1;
            for (int32_t i = 0; i < kFrames; ++i) {
                // Falls from its first frame to half, or stays level.
                const double level = c.level == Level::kFading ? 1.0 - 0.5 * i / kFrames : 1.0;
                contour->harmonics[0]->amplitude[i] = static_cast<uint16_t>(4000 * level);
            }
            Note(n).chord[0].contour = contour;
            Note(n).chordCount = 1;
        }
        if (c.next >= 0) Note(AddNote(c.next, c.next + 8)).chordLink = 1.0f;
        Quantise();
        EXPECT_NEAR(EndUnits(n), c.expected, 1e-3) << c.name;
    }
}

TEST_F(NoteEndsTest, EndOnTheEndOfTheOnlyBar) {
    SetBars(1, 2.0);
    const uint32_t n = AddNote(0, 30);
    Quantise();
    EXPECT_EQ(Note(n).notatedEnd, 2.0f);
}

TEST_F(NoteEndsTest, ChordMembersEndWithTheirLeader) {
    SetBars(1, 2.0);
    const uint32_t leader = AddNote(0, 21);
    const uint32_t member = AddNote(0, 13);
    const uint32_t other = AddNote(0, 9, 1);
    Note(leader).chordLink = 0.0f;
    Note(member).chordLink = 0.0f;
    Note(other).chordLink = 2.0f;
    Quantise();
    EXPECT_NEAR(EndUnits(leader), 24, 1e-3);
    EXPECT_NEAR(EndUnits(member), 24, 1e-3);
    EXPECT_NEAR(EndUnits(other), 8, 1e-3);  // its own chord: 9 rounds to the beat
}

TEST_F(NoteEndsTest, TupletMembersKeepTheirEnds) {
    SetBars(1, 2.0);
    const uint32_t first = AddNote(0, 8.0 / 3, 0, 0, kNoteRhythmMark08 | kNoteRhythmMark10);
    const uint32_t inner = AddNote(8.0 / 3, 16.0 / 3, 0, 0, kNoteRhythmMark10);
    const uint32_t close = AddNote(8, 9, 0, 0, kNoteRhythmMark08);
    const float firstEnd = Note(first).notatedEnd;
    const float innerEnd = Note(inner).notatedEnd;
    Quantise();
    EXPECT_EQ(Note(first).notatedEnd, firstEnd);
    EXPECT_EQ(Note(inner).notatedEnd, innerEnd);
    EXPECT_NEAR(EndUnits(close), 12, 1e-3);  // the closing note is an ordinary note
}

TEST_F(NoteEndsTest, EvenRunsTakeTheLongestLengthButTheLast) {
    SetBars(1, 2.0);
    const double ends[4] = {1, 2, 1, 2};
    for (int i = 0; i < 4; ++i) {
        const uint32_t n = AddNote(2 * i, 2 * i + ends[i]);
        Note(n).chordLink = static_cast<float>(n);
    }
    const NoteSet set = VoicedNoteSet();
    EvenOutNoteRuns(set, BarRange{0, 0}, signature_);
    EXPECT_NEAR(EndUnits(0), 2, 1e-3);
    EXPECT_NEAR(EndUnits(1), 4, 1e-3);
    EXPECT_NEAR(EndUnits(2), 6, 1e-3);
    EXPECT_NEAR(EndUnits(3), 8, 1e-3);

    // A run of two is no run.
    for (uint32_t n = 0; n < 4; ++n)
        Note(n).notatedEnd = static_cast<float>((2 * n + 1) * UnitSeconds());
    Note(2).notatedStart = Note(2).start = static_cast<float>(20 * UnitSeconds());
    Note(3).notatedStart = Note(3).start = static_cast<float>(28 * UnitSeconds());
    Note(2).notatedEnd = static_cast<float>(21 * UnitSeconds());
    Note(3).notatedEnd = static_cast<float>(29 * UnitSeconds());
    EvenOutNoteRuns(VoicedNoteSet(), BarRange{0, 0}, signature_);
    EXPECT_NEAR(EndUnits(0), 1, 1e-3);
}

TEST_F(NoteEndsTest, CursorsAndVirtualBars) {
    SetBars(2, 2.0, 4, 4, 0.5f);
    EXPECT_FLOAT_EQ(GridPositionToTime(8, 32, 0), 1.0f);
    EXPECT_FLOAT_EQ(GridPositionToTime(40, 32, 0), 3.0f);
    EXPECT_FLOAT_EQ(GridPositionToTime(16, 32, 3), 7.5f);  // virtual bar 3 from 6.5
    BarCursor starts[kCursorKeys];
    BarCursor ends[kCursorKeys];
    ResetBarCursors(starts, ends, 0);
    NoteRecord note{};
    note.notatedStart = 2.5f;  // on the line: the bar that ends there
    note.notatedEnd = 7.0f;    // virtual bar 3
    float startLength = 0.0f;
    float endLength = 0.0f;
    AdvanceBarCursors(note, &starts[0], &ends[0], &startLength, &endLength);
    EXPECT_EQ(starts[0].bar, 0u);
    EXPECT_EQ(ends[0].bar, 3u);
    EXPECT_FLOAT_EQ(ends[0].barStart, 6.5f);
    EXPECT_FLOAT_EQ(endLength, 2.0f);

    // Without bars, virtual bars of 2 s from the rhythm start.
    SetBars(0, 2.0, 4, 4, 1.0f);
    EXPECT_FLOAT_EQ(GridPositionToTime(48, 32, 0), 4.0f);
}

}  // namespace
