/*
 * Checks how note starts and ends are put on a grid of 32nd notes, thinned level by level and
 * written back as notated times. A typical test sets the bars, adds notes and calls
 * PlaceNotesOnGrid, which stores start positions in the notes, end positions in a separate vector,
 * and sorts the notes. SimplifyGridLevel then moves starts to coarser positions, and
 * ApplyGridToNotes turns the result into seconds, so the calls have to keep that order. Sorting
 * exchanges notes between slots: an index taken earlier may name another note afterwards, so
 * several tests tag a note by its pitch.
 */
#include "rhythm/onset_grid.h"

#include <gtest/gtest.h>

#include "model/globals.h"
#include "rhythm/note_ends.h"
#include "rhythm_test_support.h"
#include "trackview/hover.h"

namespace {

// The hover index is reset on both sides of a test because placing notes can renumber it, and a
// leftover value would point into the next test's track.
class OnsetGridTest : public rhythm_test::RhythmTrackTest {
protected:
    void SetUp() override {
        RhythmTrackTest::SetUp();
        g_hoverNote = -1;
    }
    void TearDown() override {
        g_hoverNote = -1;
        RhythmTrackTest::TearDown();
    }
    uint32_t Position(uint32_t n) { return Note(n).rhythmState; }
    // A note at a grid position of the current signature, ending `length`
    // units later.
    uint32_t AddAt(uint32_t position, uint32_t length = 1, uint8_t voice = 0) {
        return AddNote(position, position + length, voice);
    }
    // End positions indexed by note slot, filled by PlaceNotesOnGrid. They have to swap together
    // with the notes, or later steps would read another note's end.
    std::vector<uint32_t> ends_;
};

TEST_F(OnsetGridTest, TrackWithoutBarsKeepsPerformedTimes) {
    const uint32_t n = AddNoteAt(0.5, 1.0);
    // These differ from the performed 0.5 and 1.0, so the last two checks hold only if
    // ApplyGridToNotes writes the performed times back.
    Note(n).notatedStart = 0.7f;
    Note(n).notatedEnd = 0.9f;
    PlaceNotesOnGrid(ends_);
    EXPECT_EQ(Position(n), kNoGridPosition);
    ApplyGridToNotes(ends_);
    EXPECT_EQ(Note(n).notatedStart, 0.5f);
    EXPECT_EQ(Note(n).notatedEnd, 1.0f);
}

TEST_F(OnsetGridTest, PositionsOfStartsAndEnds) {
    SetBars(3, 2.0);
    // A 2 s bar of 4/4 has 32 units of 0.0625 s, so the start is 1.13 / 0.0625 = 18.08 and the end
    // 1.5 / 0.0625 = 24.
    const uint32_t inside = AddNoteAt(1.13, 1.5);
    const uint32_t onLine = AddNoteAt(2.0, 4.0);
    // The start lies inside the third bar, but the end at 6.5 is past the last bar line at 6.0,
    // and that alone costs the note its position.
    const uint32_t beyond = AddNoteAt(5.0, 6.5);
    PlaceNotesOnGrid(ends_);
    EXPECT_EQ(Position(inside), 18u);  // truncate(18.08 + 0.5)
    EXPECT_EQ(ends_[inside], 24u);
    EXPECT_EQ(Position(onLine), 32u);  // the first unit of the next bar
    EXPECT_EQ(ends_[onLine], 64u);     // an end on a bar line belongs to the bar before
    EXPECT_EQ(Position(beyond), kNoGridPosition);
}

TEST_F(OnsetGridTest, TripletOnTheFirstBeat) {
    SetBars(1, 2.0);
    const uint32_t a = AddNoteAt(0.01, 0.16);
    const uint32_t b = AddNoteAt(0.17, 0.33);
    const uint32_t c = AddNoteAt(0.34, 0.49);
    const uint32_t d = AddNoteAt(0.505, 1.0);
    PlaceNotesOnGrid(ends_);
    // 0x10 marks the three triplet notes and 0x08 the notes on the beats that bound the group, so
    // a carries both and d only 0x08.
    EXPECT_EQ(Note(a).flags & 0x18, 0x18);
    EXPECT_EQ(Note(b).flags & 0x18, 0x10);
    EXPECT_EQ(Note(c).flags & 0x18, 0x10);
    EXPECT_EQ(Note(d).flags & 0x18, 0x08);
    EXPECT_EQ(Position(a), 0u);
    // Thirds of a beat fall between units (8 / 3 = 2.67), so b and c get no position and take
    // their notated start from the triplet.
    EXPECT_EQ(Position(b), kNoGridPosition);
    EXPECT_EQ(Position(c), kNoGridPosition);
    EXPECT_EQ(Position(d), 8u);
    EXPECT_FLOAT_EQ(Note(a).notatedStart, 0.0f);
    EXPECT_FLOAT_EQ(Note(b).notatedStart, static_cast<float>(0.5 / 3));
    EXPECT_FLOAT_EQ(Note(c).notatedStart, static_cast<float>(1.0 / 3));
    EXPECT_FLOAT_EQ(Note(d).notatedStart, 0.5f);
    // Each member ends on the next tuplet point.
    EXPECT_FLOAT_EQ(Note(a).notatedEnd, Note(b).notatedStart);
    EXPECT_FLOAT_EQ(Note(c).notatedEnd, 0.5f);

    // Marks are cleared again before the next placement.
    Note(c).notatedStart = 0.25f;
    // Only the notated start of c has changed, yet the triplet is no longer found: placement reads
    // the notated starts, not the performed ones.
    PlaceNotesOnGrid(ends_);
    EXPECT_EQ(Note(a).flags & 0x18, 0);
}

// A triplet that no note of its voice follows on the next beat (a rest, or
// the end of the music) closes on that beat; even eighths before a rest stay.
// One case per bar, in time order.
TEST_F(OnsetGridTest, TripletBeforeARestOrTheEndClosesOnTheBeat) {
    struct Case {
        const char* what;
        double beat;                // start of the group, seconds (beats of 0.5 s)
        std::vector<double> group;  // starts of the group's notes
        double after;               // start of the voice's next note, < 0 for none
        bool triplet;
    };
    const Case cases[] = {
        {"rest after beat 1", 0.0, {0.01, 0.17, 0.34}, 1.0, true},
        {"eighths before a rest", 2.0, {2.0, 2.25}, 3.0, false},
        {"last beat of the music", 5.5, {5.5, 5.665, 5.84}, -1, true},
    };
    SetBars(3, 2.0);
    // The saved indexes stay valid after placement because the notes are added in time order,
    // which leaves nothing to exchange.
    std::vector<std::vector<uint32_t>> groups;
    for (const Case& c : cases) {
        groups.emplace_back();
        for (double start : c.group) groups.back().push_back(AddNoteAt(start, start + 0.15));
        if (c.after >= 0) AddNoteAt(c.after, c.after + 0.5);
    }
    PlaceNotesOnGrid(ends_);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::vector<uint32_t>& group = groups[i];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Note(group[0]).flags & 0x18, c.triplet ? 0x18 : 0);
        for (size_t m = 1; m < group.size(); ++m) {
            EXPECT_EQ(Note(group[m]).flags & 0x18, c.triplet ? 0x10 : 0);
            if (c.triplet) {
                EXPECT_NEAR(Note(group[m]).notatedStart, c.beat + m * 0.5 / 3, 1e-5);
            }
        }
        if (c.triplet) {
            EXPECT_NEAR(Note(group.back()).notatedEnd, c.beat + 0.5, 1e-5);
        }
    }
}

TEST_F(OnsetGridTest, LevelCountsBySignature) {
    struct Case {
        uint16_t numerator, denominator;
        int32_t levels;
    };
    // The count follows the beat, not the bar length: 2/4 to 5/4 all have two levels, 2/2 with its
    // longer beat has three. 3/8 counts like 7/8, not like the compound 6/8, and a 32nd-note beat
    // leaves nothing to thin.
    const Case cases[] = {{4, 4, 2}, {3, 4, 2},  {2, 4, 2}, {5, 4, 2}, {2, 2, 3}, {6, 8, 2},
                          {9, 8, 2}, {12, 8, 2}, {6, 4, 3}, {3, 8, 1}, {7, 8, 1}, {3, 32, 0}};
    for (const Case& c : cases) {
        SetBars(1, 2.0, c.numerator, c.denominator);
        EXPECT_EQ(GridLevelCount(CurrentOnsetGrid().unitsPerBeat), c.levels)
            << c.numerator << "/" << c.denominator;
    }
}

struct SimplifyCase {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> notes;  // position, length
    int32_t level;
    std::vector<uint32_t> positions;
};

TEST_F(OnsetGridTest, SimplifyingMovesLoneDetailToTheCoarserLevel) {
    // The step is one unit at level 1 and two at level 2. A note one step past a multiple of four
    // steps moves back, one three steps past it moves on: at level 2, 10 = 8 + 2 goes to 8 and 14
    // = 8 + 6 goes to 16. A near neighbour in the same voice can block the move. In the drag case
    // 6 goes on to 8 and takes 5 along to 7.
    const SimplifyCase cases[] = {
        {"1 moves back", {{1, 1}}, 1, {0}},
        {"1 kept by a note at 0", {{0, 1}, {1, 1}}, 1, {0, 1}},
        {"1 kept by a note at 2", {{1, 1}, {2, 2}}, 1, {1, 2}},
        {"3 moves on", {{3, 2}}, 1, {4}},
        {"3 kept by a note at 1", {{0, 1}, {1, 1}, {3, 2}}, 1, {0, 1, 3}},
        {"3 kept by a note at 2", {{2, 1}, {3, 2}}, 1, {2, 3}},
        {"3 kept by a note at 4", {{3, 1}, {4, 2}}, 1, {3, 4}},
        {"3 sounding on moves past a note at 2", {{2, 1}, {3, 5}}, 1, {2, 4}},
        {"partners move together", {{1, 1}, {1, 1}}, 1, {0, 0}},
        {"a note a step before is dragged along", {{5, 1}, {6, 6}}, 2, {7, 8}},
        {"a 16th before the beat moves on", {{14, 1}}, 2, {16}},
        {"a 16th after the beat moves back", {{10, 1}}, 2, {8}},
        {"another voice does not count", {{0, 1}, {1, 1}}, 1, {0, 0}},
    };
    for (const SimplifyCase& c : cases) {
        // The framework has already run SetUp and will run TearDown after the loop, so tearing
        // down first keeps the pairs balanced and gives each case an empty track.
        TearDown();
        SetUp();
        SetBars(2, 2.0);
        for (size_t i = 0; i < c.notes.size(); ++i) {
            // The voice is chosen by the case's name, so the text here and in the table must stay
            // equal.
            const bool otherVoice = std::string(c.name) == "another voice does not count" && i == 0;
            AddAt(c.notes[i].first, c.notes[i].second, otherVoice ? 1 : 0);
        }
        PlaceNotesOnGrid(ends_);
        SimplifyGridLevel(c.level, 0, 0, ends_);
        std::vector<uint32_t> positions;
        for (uint32_t n = 0; n < NoteCount(); ++n) positions.push_back(Position(n));
        EXPECT_EQ(positions, c.positions) << c.name;
    }
}

TEST_F(OnsetGridTest, CompoundTopLevelMovesTheLastSixteenthToTheBeat) {
    SetBars(2, 1.5, 6, 8);
    const uint32_t before = AddAt(8, 1);
    // In 4/4 a note at 10 would move back to 8; here the beat is 12 units long, so 10 is one step
    // short of it and moves on.
    const uint32_t late = AddAt(10, 6);  // sounds on past the beat: no backward check
    PlaceNotesOnGrid(ends_);
    SimplifyGridLevel(2, 0, 0, ends_);
    EXPECT_EQ(Position(before), 8u);
    EXPECT_EQ(Position(late), 12u);
}

TEST_F(OnsetGridTest, MovingPastTheLastBarAppendsABar) {
    SetBars(1, 2.0);
    // 31 is three past 28, so level 1 moves it on to 32, the first unit of a bar that does not
    // exist yet. The appended bar repeats the 2 s length and ends at 4.0.
    const uint32_t n = AddAt(31, 1);
    PlaceNotesOnGrid(ends_);
    SimplifyGridLevel(1, 0, 0, ends_);
    EXPECT_EQ(Position(n), 32u);
    ApplyGridToNotes(ends_);
    ASSERT_EQ(g_tracks[0].barCount, 2u);
    EXPECT_FLOAT_EQ(g_tracks[0].barEnd[1], 4.0f);
    EXPECT_FLOAT_EQ(Note(n).notatedStart, 2.0f);
    EXPECT_GT(Note(n).notatedEnd, 2.0f);  // an end not past the start moves one unit on
}

TEST_F(OnsetGridTest, AtTheBarTableLimitANoteKeepsItsPerformedTimesAndLeavesTheVoices) {
    SetBars(kMaxBars, 0.1);
    // The last unit of the last possible bar moves on to the first unit of a bar that the table
    // cannot hold.
    const uint32_t n = AddAt(kMaxBars * 32 - 1, 1);
    PlaceNotesOnGrid(ends_);
    SimplifyGridLevel(1, 0, 0, ends_);
    ASSERT_EQ(Position(n), static_cast<uint32_t>(kMaxBars * 32));
    ApplyGridToNotes(ends_);
    EXPECT_EQ(g_tracks[0].barCount, static_cast<uint32_t>(kMaxBars));
    EXPECT_EQ(Note(n).voice, 4);
    EXPECT_EQ(Note(n).notatedStart, Note(n).start);
    // Later per-voice steps pass it by.
    const float end = Note(n).notatedEnd;
    BarRange range{0, kMaxBars - 1};
    QuantiseNoteEnds(range, {4, 4});
    EXPECT_EQ(Note(n).notatedEnd, end);
    for (int32_t k = 1; k <= 2; ++k) SimplifyGridLevel(k, 0, 4, ends_);
}

TEST_F(OnsetGridTest, EveryMoveOfAPassIsSortedPastTheOtherVoices) {
    // The second move comes after the first one's sort, which left the
    // track in order: its sort must still see the note of the other voice
    // sharing the position just before it.
    SetBars(2, 2.0);
    AddAt(1, 1);  // moves back to 0 first
    const uint32_t other = AddAt(33, 2, 1);
    const uint32_t late = AddAt(33, 1);  // then back to 32, past `other`
    Note(late).chord[0].midiPitch = 70;
    PlaceNotesOnGrid(ends_);
    ASSERT_EQ(Position(other), 33u);
    ASSERT_EQ(Position(late), 33u);
    SimplifyGridLevel(1, 0, 0, ends_);
    EXPECT_EQ(Position(0), 0u);
    EXPECT_EQ(Position(1), 32u);
    EXPECT_EQ(Note(1).chord[0].midiPitch, 70);
    EXPECT_EQ(Position(2), 33u);
    EXPECT_EQ(Note(2).voice, 1);
}

TEST_F(OnsetGridTest, SwapsKeepEveryIndexOnItsNote) {
    SetBars(2, 2.0);
    const uint32_t late = AddNoteAt(1.0, 1.5);
    const uint32_t early = AddNoteAt(0.5, 0.9);
    const uint32_t other = AddNoteAt(2.0, 2.5);
    // chordLink holds a note index as a float, so a swap has to renumber it like the integer
    // indexes below. Placement exchanges late in slot 0 with early in slot 1.
    Note(late).chordLink = static_cast<float>(late);
    Note(early).chordLink = static_cast<float>(early);
    Note(other).chordLink = static_cast<float>(late);  // inside the window after the pair
    Note(late).chord[0].midiPitch = 70;
    g_currentNote = static_cast<int32_t>(late);
    g_hoverNote = static_cast<int32_t>(early);
    g_joinNote = static_cast<int32_t>(late);
    g_selectedNotes[0] = late;
    g_selectedNotes[1] = other;
    g_selectedNoteCount = 2;
    PlaceNotesOnGrid(ends_);
    ASSERT_EQ(Note(1).chord[0].midiPitch, 70);  // exchanged
    EXPECT_EQ(g_currentNote, 1);
    EXPECT_EQ(g_hoverNote, 0);
    EXPECT_EQ(g_joinNote, 1);
    EXPECT_EQ(g_selectedNotes[0], 1u);
    EXPECT_EQ(g_selectedNotes[1], 2u);
    EXPECT_EQ(Note(1).chordLink, 1.0f);
    EXPECT_EQ(Note(0).chordLink, 0.0f);
    EXPECT_EQ(Note(2).chordLink, 1.0f);
    // The ends moved with their notes: 1.5 / 0.0625 = 24 for late, now in slot 1, and 0.9 / 0.0625
    // = 14.4, rounded to 14, for early.
    EXPECT_EQ(ends_[1], 24u);
    EXPECT_EQ(ends_[0], 14u);
}

TEST_F(OnsetGridTest, HiddenNotesStayInTheirSlots) {
    SetBars(2, 2.0);
    g_tracks[0].flags = kTrackFiltered;
    g_noteFilterThreshold = 100.0f;
    const uint32_t late = AddNoteAt(1.0, 1.5);
    // At 0.1 s this note would sort first if it counted. Its score, set to 255 below, exceeds the
    // threshold of 100, so the filter hides it.
    const uint32_t hidden = AddNoteAt(0.1, 0.2);
    const uint32_t early = AddNoteAt(0.5, 0.9);
    Note(hidden).filterScore = 255;
    Note(late).chord[0].midiPitch = 70;
    PlaceNotesOnGrid(ends_);
    EXPECT_EQ(Note(hidden).filterScore, 255);  // still in slot 1
    EXPECT_EQ(Position(hidden), kNoGridPosition);
    EXPECT_EQ(Note(early).chord[0].midiPitch, 70);  // the shown two exchanged around it
}

TEST_F(OnsetGridTest, SignaturesWithoutAGridDivideNothing) {
    struct Case {
        uint16_t numerator, denominator;
        bool grid;
    };
    // Only the zero numerator leaves no grid; a zero denominator still gives one.
    for (const Case& c :
         {Case{3, 32, true}, Case{2, 64, true}, Case{0, 4, false}, Case{5, 0, true}}) {
        TearDown();
        SetUp();
        SetBars(2, 1.0, c.numerator, c.denominator);
        const uint32_t n = AddNoteAt(0.26, 0.4);
        Note(n).notatedEnd = 0.45f;
        PlaceNotesOnGrid(ends_);
        EXPECT_EQ(Position(n) != kNoGridPosition, c.grid) << c.numerator << "/" << c.denominator;
        // Levels up to 3 are asked for whatever the signature has. 3/32 has none, so the calls
        // must cope with a level beyond the count.
        for (int32_t k = 1; k <= 3; ++k) SimplifyGridLevel(k, 0, 0, ends_);
        ApplyGridToNotes(ends_);
        QuantiseNoteEnds(BarRange{0, 1}, {c.numerator, c.denominator});
        if (!c.grid) {
            EXPECT_EQ(Note(n).notatedStart, Note(n).start);
            EXPECT_EQ(Note(n).notatedEnd, Note(n).end);
        }
    }
}

}  // namespace
