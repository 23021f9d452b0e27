// The note-list fixture reader that every construction test and the build
// tool rely on.
#include <gtest/gtest.h>

#include "build_fixture.h"
#include "model/globals.h"

namespace {

using namespace scorebuild_test;

// Feeds note-list text to the reader and checks either the records it builds or the exact message
// it refuses with. The first test goes through Build, then follows fixture_.tracks to the record
// in g_tracks. The two refusal tests call BuildTracksFromNoteList themselves and expect false plus
// an error naming the line. Messages are compared whole, so new wording in the reader has to be
// repeated here.
class NoteListReader : public BuildTest {};

TEST_F(NoteListReader, BuildsTracksNotesChordsAndMarkers) {
    // Both staff halves go into one list in the order of the text, not of time: the chord at 0.5 s
    // comes before the note at 0 s. The chord's dotted quarter would last 1 s at tempo 90 but the
    // note lasts 0.5 s; Build accepts that, while the wholeScore cases below refuse such a
    // mismatch.
    Build(R"(# two staff halves
track Piano halves 2 time 3/4 key -2 tempo 90 bars 3 program 5
note 0 1 Bb4,D5 0.5 1.0 5./beam1 rests 5  # after a quarter rest
note 1 0 40 0 2 6.+5/b1/down/t3:2:2:4/hidden
end 1 0 6
)");
    ASSERT_EQ(1u, fixture_.tracks.size());
    const FixtureTrack& info = fixture_.tracks[0];
    EXPECT_EQ(5, info.program);
    EXPECT_EQ(90, info.tempo);
    const TrackRecord& track = g_tracks[info.index];
    EXPECT_EQ(2, track.noteListCount);
    EXPECT_EQ(3, track.timeSigNumerator);
    EXPECT_EQ(-2, track.keySignature);
    EXPECT_EQ(3u, track.barCount);
    EXPECT_FLOAT_EQ(2.0f, track.barEnd[0]);  // three beats at 90
    EXPECT_EQ(1, g_singleNoteList);
    const NoteList& list = track.noteLists[0];
    // Two notes for the chord, one for the tied values and one for the end marker.
    ASSERT_EQ(4u, list.count);
    EXPECT_EQ(70, list.notes[0].chord[0].midiPitch);
    EXPECT_EQ(74, list.notes[1].chord[0].midiPitch);
    // A chord becomes one note per pitch with a link of 0; the note standing alone has -1.
    EXPECT_FLOAT_EQ(0.0f, list.notes[0].chordLink);
    EXPECT_FLOAT_EQ(0.0f, list.notes[1].chordLink);
    EXPECT_FLOAT_EQ(-1.0f, list.notes[2].chordLink);
    EXPECT_EQ(1, list.notes[0].voice);
    EXPECT_EQ(1, list.notes[0].notationPartCount);
    EXPECT_EQ(-1, list.notes[1].notationPartCount);  // rests go with the chord's first note
    EXPECT_EQ(1, list.notes[0].rhythmParts[0].beam);
    EXPECT_EQ(1, list.notes[2].listIndex);
    ASSERT_EQ(2, list.notes[2].rhythmPartCount);
    // Modifiers belong to the one value they follow, so the first part keeps only its dot. In
    // tA:N:K:U the third number is the place in the group, here 2.
    const NotationPart& tuplet = list.notes[2].rhythmParts[1];
    EXPECT_EQ(5, tuplet.duration);
    EXPECT_EQ(1u, tuplet.bar);
    EXPECT_EQ(1u, tuplet.stem);
    EXPECT_EQ(3, tuplet.tupletActual);
    EXPECT_EQ(2u, tuplet.tupletPosition);
    EXPECT_EQ(1, tuplet.flag);
    EXPECT_EQ(1, list.notes[2].rhythmParts[0].dots);
    EXPECT_EQ(-1, list.notes[3].rhythmPartCount);
}

TEST_F(NoteListReader, RefusesBadLinesWithTheirNumber) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Values are counted from 1 across the plus signs, so 5+5/t3:2 fails at value 2 and only that
    // value is quoted. Its tuplet lacks the last two numbers of tA:N:K:U.
    const Case cases[] = {
        {"note 0 0 C4 0 1 5\n", "line 1: a note before any track"},
        {"track T\nnote 2 0 C4 0 1 5\n", "line 2: bad staff half or voice"},
        {"track T\nnote 0 0 H4 0 1 5\n", "line 2: bad pitch H4"},
        {"track T\nnote 0 0 C4 1 0 5\n", "line 2: end 0: a note ends at or after its start (1 s)"},
        {"track T\nnote 0 0 C4 x 1 5\n", "line 2: start x: a time is 0 to 100000 seconds"},
        {"track T\nnote 0 0 C4 0 1e9 5\n", "line 2: end 1e9: a time is 0 to 100000 seconds"},
        {"track T\nnote 0 0 C4 0 1 9\n",
         "line 2: values: value 1 '9': a value is a code 0 to 8 with up to 3 dots and "
         "modifiers (bN, beamN, down, stemN, tA:N:K:U, hidden, small)"},
        {"track T\nnote 0 0 C4 0 1 5+5/t3:2\n",
         "line 2: values: value 2 '5/t3:2': a value is a code 0 to 8 with up to 3 dots and "
         "modifiers (bN, beamN, down, stemN, tA:N:K:U, hidden, small)"},
        {"track T\nnote 0 0 C4 0 1 5 rest 5\n",
         "line 2: 'rest' after the values: only 'rests' may follow them"},
        {"track T\nnote 0 0 C4 0 1 5 rests 5/up\n",
         "line 2: rests: value 1 '5/up': a value is a code 0 to 8 with up to 3 dots and "
         "modifiers (bN, beamN, down, stemN, tA:N:K:U, hidden, small)"},
        {"track T time 3/0\n", "line 1: bad track setting time"},
        {"track T\nchord 0 0 C4\n", "line 2: unknown statement chord"},
    };
    for (const Case& c : cases) {
        // A new fixture for each case keeps an earlier error from satisfying this one.
        NoteListFixture fixture;
        EXPECT_FALSE(BuildTracksFromNoteList(c.text, &fixture)) << c.text;
        EXPECT_EQ(c.error, fixture.error) << c.text;
    }
}

// A count of 3 gives 7+7+7; a count of 1 or less still gives a single 7.
std::string TiedWholes(int count) {
    std::string word = "7";
    for (int i = 1; i < count; ++i) word += "+7";
    return word;
}

// A list the score cannot hold whole is refused with the limit it passes,
// never cut short or built with a silent change.
TEST_F(NoteListReader, RefusesWhatTheScoreCannotHoldNamingTheLimit) {
    struct Case {
        // Owns its text, because the TiedWholes rows are joined at run time and a pointer into the
        // temporary would dangle.
        std::string text;
        std::string error;
    };
    // Without settings a track has 4/4 at tempo 120, so a bar lasts 2 s: with 8 bars the note
    // ending at 16 s passes and the one ending at 18 s is refused. At tempo 60, 4+4/t3:2:0:4 lasts
    // 0.5 + 0.333 s. The 65 tied wholes would last 130 s, not the 260 s given, so the expected
    // message also requires the count to be checked before the length.
    const Case cases[] = {
        {"track T bars 2500\n", "line 1: bars 2500: a score holds at most 2047 bars"},
        {"track T bars 2047\ntrack U bars 2048\n",
         "line 2: bars 2048: a score holds at most 2047 bars"},
        {"track T tempo 4\n", "line 1: tempo 4: a score's tempo is 10 to 999 quarters a minute"},
        {"track T tempo 1000\n",
         "line 1: tempo 1000: a score's tempo is 10 to 999 quarters a minute"},
        {"track T bars 8\nnote 0 0 C4 15 16 6\nnote 0 0 D4 16 18 6\n",
         "line 3: the note ends at 18 s, after the last of the track's 8 bars (16 s)"},
        {"track T bars 64\nnote 0 0 C4 0 3600 7\n",
         "line 2: the note ends at 3600 s, after the last of the track's 64 bars (128 s)"},
        {"track T\nend 0 0 9\n",
         "line 2: the end marker ends at 9 s, after the last of the track's 4 bars (8 s)"},
        {"track T\nnote 0 0 C4 0 1 5\n",
         "line 2: the values 5 last 0.5 s at tempo 120, the note 1 s (0 to 1)"},
        {"track T tempo 60\nnote 0 0 C4 0 1 4+4/t3:2:0:4\n",
         "line 2: the values 4+4/t3:2:0:4 last 0.833333 s at tempo 60, the note 1 s (0 to 1)"},
        // A track without bars would drop its notes; a program the table
        // cannot hold would become another.
        {"track T bars 0\nnote 0 0 C4 0 0.5 5\n",
         "line 1: bars 0: a track of a score has 1 to 2047 bars"},
        {"track T program 200\n", "line 1: program 200: a General MIDI program is 1 to 128"},
        {"track T program 0\n", "line 1: program 0: a General MIDI program is 1 to 128"},
        // Two notes sounding at once in one voice would need new values.
        {"track T\nnote 0 1 C4 0 1 6\nnote 0 1 D4 0.5 1 5\n",
         "line 3: start 0.5: the note of line 2 in voice 1 of this staff lasts to 1 s; a "
         "voice's next note starts at or after its end"},
        // A time the bar has no place for, and a tuplet it cannot hold.
        {"track T\nnote 0 0 C5 0.005 0.5 5\n",
         "line 2: start 0.005: not within 0.002 s of a 64th or triplet 32nd of the beat at "
         "tempo 120 (the nearest is 0 s)"},
        {"track T\nnote 0 0 C5 0 0.125 3/t5:4:0:3\n",
         "line 2: values: value 1 is a tuplet 5:4; a bar of 4/4 holds triplets (t3:2) only"},
        {"track T time 6/8\nnote 0 0 C5 0 0.5 4/t3:2:0:4\n",
         "line 2: values: value 1 is a tuplet 3:2; a bar of 6/8 holds duplets (t2:3) only"},
        // A word of more tied values than a note holds is not repeated.
        {"track T bars 2047\nnote 0 0 C4 0 260 " + TiedWholes(65) + "\n",
         "line 2: values: more than 64 tied values"},
        {"track T\nnote 0 0 C4 0 2 " + TiedWholes(1) + "x\n",
         "line 2: values: value 1 '7x': a value is a code 0 to 8 with up to 3 dots and "
         "modifiers (bN, beamN, down, stemN, tA:N:K:U, hidden, small)"},
    };
    for (const Case& c : cases) {
        NoteListFixture fixture;
        // Has to be set before the call, since it asks the reader for the stricter checks.
        fixture.wholeScore = true;
        EXPECT_FALSE(BuildTracksFromNoteList(c.text, &fixture)) << c.text;
        EXPECT_EQ(c.error, fixture.error) << c.text;
    }
}

}  // namespace
