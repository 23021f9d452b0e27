/*
 * Checks the conversions between seconds and bar numbers, and the tempo, note stepping and voice
 * counts that rest on the same bar lists. A bar list is an origin plus end times: bar i runs from
 * the end before it, or from the origin for bar 0, to barEnd[i]. The fixture gives track 0 two
 * bars of two seconds and makes it current. Tests then change the global tracks, note mode or song
 * tempo before calling the functions, which read that state themselves.
 */
#include "model/bars.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "model/globals.h"
#include "model/model_fixture.h"
#include "model/tracks.h"
#include "trackview/trackview_state.h"

namespace model_test {
namespace {

class Bars : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        AddTrack(u"Reference");
        g_currentTrack = 0;
        SetFrame(0, 0.0116);
        SetBars(0, 0.0f, {2.0f, 4.0f});
    }

    static void SetFrame(uint32_t track, double secondsPerFrame) {
        g_tracks[track].secondsPerFrame = secondsPerFrame;
    }
    // Entries past the count hold stale values, as lists shortened by edits
    // do: nothing may read them.
    static void SetBars(uint32_t track, float origin, std::initializer_list<float> ends) {
        TrackRecord& record = g_tracks[track];
        for (float& end : record.barEnd) end = 100.0f;
        record.barOrigin = origin;
        record.barCount = 0;
        // barCount is both the write index and the final count, so it has to be zeroed first.
        for (float end : ends) record.barEnd[record.barCount++] = end;
    }
    void AddNotes(std::initializer_list<std::pair<float, float>> spans) {
        for (const auto& [start, end] : spans) AddNote(0, start, end);
    }
};

// Inside a bar the result is its index plus the fraction passed: 3.0 is halfway through 2 to 4, so
// 1.5. A time before the origin gives -1, and one at or past the last end stays just below the bar
// count, at 1.999, so its whole part still names a real bar.
TEST_F(Bars, TimeToBarOnTheReferenceGrid) {
    struct Case {
        float seconds, bar;
    };
    for (const Case& c : {Case{3.0f, 1.5f}, Case{-0.5f, -1.0f}, Case{5.0f, 1.999f},
                          Case{0.0f, 0.0f}, Case{2.0f, 1.0f}, Case{4.0f, 1.999f}})
        EXPECT_FLOAT_EQ(c.bar, TimeToBar(c.seconds)) << c.seconds;
}

TEST_F(Bars, BarToTimeClampsPastTheLastBarAndExtrapolatesBelowZero) {
    struct Case {
        float bar, seconds;
    };
    // Below zero each bar counts two seconds, so -0.5 gives -1.0. This does not round-trip, since
    // TimeToBar answers -1 for -0.5 seconds.
    for (const Case& c : {Case{1.5f, 3.0f}, Case{0.0f, 0.0f}, Case{1.0f, 2.0f}, Case{2.0f, 4.0f},
                          Case{2.5f, 4.0f}, Case{7.0f, 4.0f}, Case{1e30f, 4.0f}, Case{-0.5f, -1.0f},
                          Case{-2.0f, -4.0f}, Case{-1e6f, -2e6f}})
        EXPECT_FLOAT_EQ(c.seconds, BarToTime(c.bar)) << c.bar;
}

TEST_F(Bars, ConversionsWithoutBarsOrInTheIdentityMode) {
    // In this mode both conversions return their argument unchanged, although the track has bars.
    g_noteMode = kNoteModeSonivell;
    EXPECT_FLOAT_EQ(3.25f, TimeToBar(3.25f));
    EXPECT_FLOAT_EQ(-7.0f, BarToTime(-7.0f));
    g_noteMode = kNoteModeTranscription;
    g_tracks[0].barCount = 0;
    EXPECT_EQ(0.0f, TimeToBar(3.0f));
    EXPECT_EQ(0.0f, BarToTime(1.5f));
    EXPECT_EQ(0, BarIntervalAt(nullptr, nullptr, 1.0f, TRUE));
    EXPECT_EQ(0.0f, BarFractionAt(FALSE, 1.0f));
}

TEST_F(Bars, ReferenceBarsAreCarriedOntoTheCurrentGrid) {
    // The reference track has one-second bars; the current track's bars are
    // two seconds long, so reference bar 2 lies past the current grid's end
    // and continues at the project tempo (two seconds in 4/4 at 120).
    AddTrack(u"Fast");
    SetBars(1, 0.0f, {1.0f, 2.0f, 3.0f});
    ASSERT_EQ(1u, FindReferenceTrack());
    // 5.0 is halfway through the continued bar from 4 to 6, hence 2.5. The current grid alone
    // would have stopped at 1.999.
    EXPECT_FLOAT_EQ(2.5f, TimeToBar(5.0f));
    EXPECT_FLOAT_EQ(0.5f, TimeToBar(1.0f));
    EXPECT_FLOAT_EQ(5.0f, BarToTime(2.5f));
    g_songTempo = 60;  // four-second bars past the end of the current grid
    // The current grid ends at 4.0, and half of a four-second bar is added to it.
    EXPECT_FLOAT_EQ(6.0f, BarToTime(2.5f));
}

// The look-ahead is 0.0116 + 0.001 = 0.0126 seconds. So 1.9995 counts as 2.0121 and falls in bar
// 1, while 1.9870 counts as 1.9996 and stays in bar 0. 3.99 passes the last end: the index is then
// the bar count and both times are -1.
TEST_F(Bars, BarIntervalLooksOneFrameAndAMillisecondAhead) {
    float start = 0;
    float end = 0;
    EXPECT_EQ(1, BarIntervalAt(&start, &end, 1.9995f, FALSE));
    EXPECT_FLOAT_EQ(2.0f, start);
    EXPECT_FLOAT_EQ(4.0f, end);
    EXPECT_EQ(0, BarIntervalAt(&start, &end, 1.9870f, TRUE));
    EXPECT_FLOAT_EQ(0.0f, start);
    EXPECT_EQ(2, BarIntervalAt(&start, &end, 3.99f, TRUE));
    EXPECT_EQ(-1.0f, start);
    EXPECT_EQ(-1.0f, end);
    EXPECT_EQ(1, BarIntervalAt(nullptr, nullptr, 3.0f, TRUE));

    // The look-ahead picks bar 1, but the fraction uses the time as given: (1.9995 - 2.0) / 2 =
    // -0.00025. Callers must expect a slightly negative value just before a bar line.
    EXPECT_LT(BarFractionAt(TRUE, 1.9995f), 0.0f);
    EXPECT_GT(BarFractionAt(TRUE, 1.9995f), -0.001f);
    EXPECT_FLOAT_EQ(0.75f, BarFractionAt(FALSE, 3.5f));
    EXPECT_EQ(0.0f, BarFractionAt(FALSE, 10.0f));
}

TEST_F(Bars, BarsOfZeroLengthNeverDivideByZero) {
    // Bars 0 and 1 both start and end at 2.0, so time 2.0 belongs to bar 2, the first one with any
    // length.
    SetBars(0, 2.0f, {2.0f, 2.0f, 4.0f});
    EXPECT_FLOAT_EQ(2.0f, TimeToBar(2.0f));
    EXPECT_FLOAT_EQ(2.0f, BarToTime(1.5f));  // the bar's start
    EXPECT_EQ(0.0f, BarFractionAt(FALSE, 1.0f));
    SetBars(0, 2.0f, {2.0f, 2.0f});
    EXPECT_EQ(120, TrackTempo(0));
}

// Tempo is in quarter notes per minute: numerator * 4 / denominator quarters over the bar length.
// 6/8 has three quarters in two seconds, so 90; 5/8 has 2.5, so 75. A zero denominator must not be
// divided by and gives 120.
TEST_F(Bars, TrackTempoUsesTheCurrentTracksTimeSignature) {
    struct Case {
        uint16_t numerator, denominator;
        int32_t tempo;
    };
    for (const Case& c :
         {Case{4, 4, 120}, Case{3, 4, 90}, Case{6, 8, 90}, Case{5, 8, 75}, Case{4, 0, 120}}) {
        g_tracks[0].timeSigNumerator = c.numerator;
        g_tracks[0].timeSigDenominator = c.denominator;
        EXPECT_EQ(c.tempo, TrackTempo(0)) << c.numerator << "/" << c.denominator;
    }
    AddTrack(u"Other");
    SetBars(1, 1.0f, {2.0f, 3.0f});  // one-second bars
    g_tracks[1].timeSigNumerator = g_tracks[1].timeSigDenominator = 4;
    g_tracks[0].timeSigNumerator = 3;
    g_tracks[0].timeSigDenominator = 4;
    // Three quarters from track 0's 3/4 in a one-second bar make 180. Track 1's own 4/4 would have
    // given 240.
    EXPECT_EQ(180, TrackTempo(1));
    SetBars(1, 0.0f, {});
    EXPECT_EQ(120, TrackTempo(1));
    SetBars(1, 0.0f, {1e-30f});
    EXPECT_GT(TrackTempo(1), 0);  // a damaged list: no overflow
}

TEST_F(Bars, TempoFromTheFirstBarredTrack) {
    g_songTempo = 97;
    g_tracks[0].flags = kTrackAudioNotes;
    EXPECT_EQ(120, TempoFromFirstBarredTrack());  // the only track counts though flagged
    AddTrack(u"Unbarred");
    // With a second track present the flagged one is passed over, and the new track has no bars,
    // so the song tempo is returned.
    EXPECT_EQ(97, TempoFromFirstBarredTrack());
    SetBars(1, 0.0f, {1.0f});
    g_tracks[0].timeSigNumerator = g_tracks[0].timeSigDenominator = 4;
    EXPECT_EQ(240, TempoFromFirstBarredTrack());
}

TEST_F(Bars, StepsBetweenBarsSkipHiddenNotes) {
    // Notes 0-2 in bar 0, 3-4 in bar 1, 5 ending past the last bar, 6 after it.
    AddNotes({{0.0f, 0.5f},
              {0.5f, 1.0f},
              {1.0f, 1.9f},
              {2.1f, 2.5f},
              {2.5f, 3.0f},
              {3.5f, 4.5f},
              {4.6f, 5.0f},
              {5.0f, 6.0f}});
    // Bar 1 starts at 2.0, and note 2, ending at 1.9, is the last to end by then.
    EXPECT_EQ(2, PrevBarLastNote(4));
    EXPECT_EQ(0, PrevBarLastNote(1));  // first bar: nothing ends by its start
    EXPECT_EQ(3, NextBarFirstNote(0));
    EXPECT_EQ(6, NextBarFirstNote(5));  // past the last bar: its end is the line
    EXPECT_EQ(7, NextBarFirstNote(7));  // the last note
    // Indexes outside the list give the first note when stepping back and the last when stepping
    // forward.
    EXPECT_EQ(0, PrevBarLastNote(99));
    EXPECT_EQ(7, NextBarFirstNote(-1));

    g_tracks[0].flags = kTrackAudioNotes;
    g_noteFilterThreshold = 100.0f;
    NoteList& notes = g_tracks[0].noteLists[0];
    // A score of 255 against the threshold of 100 hides notes 2 and 3, so each step lands one note
    // further on.
    notes.notes[2].filterScore = 255;
    notes.notes[3].filterScore = 255;
    EXPECT_EQ(1, PrevBarLastNote(4));
    EXPECT_EQ(4, NextBarFirstNote(0));
}

// The result is the highest voice number in the bar plus one, and at least 1. 0xFF marks a note
// without a voice and must not count as voice 255. A track or bar that does not exist also gives
// 1.
TEST_F(Bars, VoicesInABar) {
    AddNotes({{0.0f, 1.0f}, {0.5f, 1.5f}, {1.9f, 2.0f}, {2.5f, 3.0f}});
    NoteRecord* notes = g_tracks[0].noteLists[0].notes;
    notes[0].voice = notes[1].voice = 0xFF;
    notes[2].voice = 0xFF;
    notes[2].notatedEnd = 2.00005f;  // ends within the tolerance of bar 1's start
    notes[3].voice = 5;
    EXPECT_EQ(1, CountVoicesInBar(0, 0, 0));
    notes[1].voice = 2;
    EXPECT_EQ(3, CountVoicesInBar(0, 0, 0));
    EXPECT_EQ(1, CountVoicesInBar(0, 1, 0));  // another note list
    EXPECT_EQ(6, CountVoicesInBar(0, 0, 1));
    notes[2].voice = 7;
    notes[3].voice = 0xFF;
    EXPECT_EQ(8, CountVoicesInBar(0, 0, 0));
    // Note 2 has voice 7 and ends 0.00005 seconds into bar 1. Without the tolerance this would be
    // 8.
    EXPECT_EQ(1, CountVoicesInBar(0, 0, 1));  // note 2 does not reach into bar 1
    EXPECT_EQ(1, CountVoicesInBar(0, 0, 2));  // no such bar
    EXPECT_EQ(1, CountVoicesInBar(0, 0, -1));
    EXPECT_EQ(1, CountVoicesInBar(5, 0, 0));
}

}  // namespace
}  // namespace model_test
