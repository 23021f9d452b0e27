/*
 * Checks the bar, metre, note-lookup and instrument-profile helpers against values worked out by
 * hand. The helpers read the global track table, so the fixture writes bars and notes for two
 * tracks straight into g_tracks, chooses one through g_currentTrack and then calls the helpers or
 * the RhythmPassState singleton. The globals and the singleton outlive a single test, so both are
 * reset before and after each one. Many tests walk a table of cases and print the failing input
 * beside the mismatch.
 */
#include "rhythm/rhythm_basics.h"

#include <gtest/gtest.h>

#include <vector>

#include "model/globals.h"

namespace {

// Two tracks; notes live in the fixture's own storage.
class RhythmBasicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Model_ResetGlobals();
        g_trackCount = 2;
        g_currentTrack = 0;
        RhythmPassState::release();
    }
    void TearDown() override {
        // The lists borrow their memory from storage_, so they are emptied before the globals are
        // reset and no global is left pointing into vectors that die with the fixture.
        for (int t = 0; t < 2; ++t) g_tracks[t].noteLists[0] = NoteList{};
        RhythmPassState::release();
        Model_ResetGlobals();
    }

    // The ends are absolute times: bar 0 runs from the origin to ends[0], and each later bar
    // starts where the one before it ends. Nothing is bounds-checked, so the vector has to fit the
    // barEnd table.
    void SetBars(int track, float origin, std::vector<float> ends, uint16_t numerator = 4,
                 uint16_t denominator = 4) {
        TrackRecord& record = g_tracks[track];
        record.barOrigin = origin;
        record.barCount = static_cast<uint32_t>(ends.size());
        for (size_t i = 0; i < ends.size(); ++i) record.barEnd[i] = ends[i];
        record.timeSigNumerator = numerator;
        record.timeSigDenominator = denominator;
    }

    // Notes as (notated start, notated end).
    void SetNotes(int track, std::vector<std::pair<float, float>> spans) {
        // Resizing may move the vector's memory, so each call must store the data pointer in the
        // track's list again.
        std::vector<NoteRecord>& notes = storage_[track];
        notes.assign(spans.size(), NoteRecord{});
        for (size_t i = 0; i < spans.size(); ++i) {
            notes[i].notatedStart = notes[i].start = spans[i].first;
            notes[i].notatedEnd = notes[i].end = spans[i].second;
        }
        NoteList& list = g_tracks[track].noteLists[0];
        list.notes = notes.data();
        list.count = list.capacity = static_cast<uint32_t>(notes.size());
    }

    std::vector<NoteRecord> storage_[2];
};

TEST_F(RhythmBasicsTest, BeatsPerBar) {
    // With 6, 9 or 12 over 8 the beats are groups of three, so 12/8 gives 12 / 3 = 4. 7/8 does not
    // divide that way and keeps its numerator.
    const std::pair<TimeSigPair, int32_t> cases[] = {{{6, 8}, 2}, {{9, 8}, 3}, {{12, 8}, 4},
                                                     {{5, 4}, 5}, {{4, 4}, 4}, {{3, 4}, 3},
                                                     {{2, 2}, 2}, {{7, 8}, 7}};
    for (auto [signature, beats] : cases) EXPECT_EQ(BeatsPerBar(signature), beats);
}

TEST_F(RhythmBasicsTest, MetreSplitAtEachLevel) {
    struct Case {
        int32_t numerator;
        // The number of pieces that each span is cut into at levels 0 to 4. For 12 the first three
        // splits are 2 * 2 * 3 = 12, which reaches the single beats; from there on everything
        // halves.
        int32_t levels[5];
    };
    const Case cases[] = {
        {2, {2, 2, 2, 2, 2}},
        {3, {3, 2, 2, 2, 2}},
        {4, {2, 2, 2, 2, 2}},
        {6, {2, 3, 2, 2, 2}},
        {9, {3, 3, 2, 2, 2}},
        {12, {2, 2, 3, 2, 2}},
        // A flat division into the beats, then halves.
        {5, {5, 2, 2, 2, 2}},
        {7, {7, 2, 2, 2, 2}},
        {0, {1, 2, 2, 2, 2}},
    };
    for (const Case& c : cases)
        for (int level = 0; level < 5; ++level)
            EXPECT_EQ(MetreSplitAtLevel({c.numerator, 4}, level), c.levels[level])
                << c.numerator << " level " << level;
    EXPECT_EQ(MetreSplitAtLevel({12, 8}, -1), 2);  // not 0, 1 or 2: deeper
    // An odd-sized numerator such as 5 or 7 is split flat into its beats, and that flat count is
    // capped, so 200 gives the limit and not 200.
    EXPECT_EQ(MetreSplitAtLevel({200, 4}, 0), kMaxMetreBeats);
}

TEST_F(RhythmBasicsTest, BarOfTimeKeepsTimesJustPastALineInTheEndingBar) {
    EXPECT_EQ(BarOfTime(1.0f), 0u);  // no bars
    SetBars(0, 0.5f, {2.0f, 4.0f, 6.0f});
    struct Case {
        float time;
        uint32_t bar;
    };
    // A line at 2.0 still claims 2.00005 for the bar that ends there, while 2.001 is past the
    // tolerance and falls in bar 1. Times before the origin give bar 0, and times after the last
    // line give the last bar.
    const Case cases[] = {{0.0f, 0}, {2.0f, 0}, {2.00005f, 0}, {2.001f, 1},
                          {4.0f, 1}, {5.9f, 2}, {6.0f, 2},     {60.0f, 2}};
    for (const Case& c : cases) EXPECT_EQ(BarOfTime(c.time), c.bar) << c.time;
}

TEST_F(RhythmBasicsTest, BarEndsAndStarts) {
    EXPECT_EQ(BarEndTime(0), 0.0f);
    SetBars(0, 0.5f, {2.0f, 4.0f, 6.0f});
    EXPECT_EQ(BarEndTime(0), 2.0f);
    EXPECT_EQ(BarEndTime(2), 6.0f);
    EXPECT_EQ(BarEndTime(99), 6.0f);
    EXPECT_EQ(BarStartTime(0), 0.5f);
    EXPECT_EQ(BarStartTime(1), 2.0f);
    // The odd starting values show that both fields are really written, even when the result is
    // zero.
    BarRange range{7, 7};
    SetWholeTrackBarRange(range);
    EXPECT_EQ(range.firstBar, 0u);
    EXPECT_EQ(range.lastBar, 2u);
    // With no bars the last index must stay 0; an unsigned count minus one would wrap to a huge
    // value.
    g_tracks[0].barCount = 0;
    SetWholeTrackBarRange(range);
    EXPECT_EQ(range.lastBar, 0u);
}

TEST_F(RhythmBasicsTest, DamagedBarCountsStayInsideTheBarTable) {
    SetBars(0, 0.0f, {1.0f});
    // Only the count is damaged. Each reader has to cap it at kMaxBars before indexing, so the
    // highest bar that can be reached is kMaxBars - 1.
    g_tracks[0].barCount = 100000;
    EXPECT_EQ(TrackBarCount(), static_cast<uint32_t>(kMaxBars));
    EXPECT_EQ(BarOfTime(1e9f), static_cast<uint32_t>(kMaxBars - 1));
    EXPECT_EQ(BarEndTime(99999), g_tracks[0].barEnd[kMaxBars - 1]);
}

TEST_F(RhythmBasicsTest, NoCurrentTrackReadsAsEmpty) {
    SetBars(0, 0.0f, {1.0f});
    // The value 2 equals g_trackCount, so it tests the first index past the valid tracks. Track 0
    // has a bar, which shows that the empty answers come from the index and not from missing data.
    for (int32_t current : {-1, 2, 40}) {
        g_currentTrack = current;
        EXPECT_EQ(TrackBarCount(), 0u);
        EXPECT_EQ(BarOfTime(0.5f), 0u);
        EXPECT_EQ(ThirtySecondLengthAt(0.5), 0.0);
        EXPECT_FALSE(RhythmPassState::get().isComplete());
    }
}

TEST_F(RhythmBasicsTest, ThirtySecondLength) {
    EXPECT_EQ(ThirtySecondLengthAt(1.0), 0.0);  // no bars
    struct Case {
        uint16_t numerator, denominator;
        std::vector<float> ends;
        double time;
        double length;
    };
    // The expected length is bar seconds * denominator / (numerator * 32). For 6/8 over 1.5 s that
    // is 1.5 * 8 / 192 = 0.0625. A zero in either half of the signature gives 0.0.
    const Case cases[] = {
        {4, 4, {2.0f}, 1.0, 0.0625},
        {6, 8, {1.5f}, 1.0, 0.0625},
        {3, 16, {0.375f}, 0.1, 0.0625},
        {5, 4, {2.5f}, 1.0, 0.0625},
        {7, 8, {1.75f}, 1.0, 0.0625},
        // A time exactly on a bar line belongs to the bar that ends there.
        {4, 4, {2.0f, 3.0f}, 2.0, 0.0625},
        {4, 4, {2.0f, 3.0f}, 2.5, 0.03125},
        {4, 4, {2.0f, 3.0f}, 50.0, 0.03125},
        {0, 4, {2.0f}, 1.0, 0.0},
        {4, 0, {2.0f}, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        SetBars(0, 0.0f, c.ends, c.numerator, c.denominator);
        EXPECT_DOUBLE_EQ(ThirtySecondLengthAt(c.time), c.length)
            << c.numerator << "/" << c.denominator << " at " << c.time;
    }
}

TEST_F(RhythmBasicsTest, ThirtySecondLengthStopsAtTheLastNotatedEnd) {
    SetBars(0, 0.0f, {2.0f, 3.0f});
    SetNotes(0, {{0.0f, 1.5f}});
    // The asked time is pulled back to the last notated end, 1.5, which lies in the two-second
    // bar. Without that, bar 1 would answer 0.03125.
    EXPECT_DOUBLE_EQ(ThirtySecondLengthAt(2.5), 0.0625);
}

TEST_F(RhythmBasicsTest, RangeTouchesLastNote) {
    EXPECT_FALSE(RangeTouchesLastNote(1.0f, 1.0f, 1.0f, 1.0f));
    SetNotes(0, {{0.0f, 1.0f}, {2.0f, 3.0f}});
    struct Case {
        float a, b;
        bool touches;
    };
    // Only the last note, 2.0 to 3.0, counts, and one matching edge is enough: a near its start or
    // b near its end. A range that merely encloses the note, such as 1.99 to 3.01, does not touch
    // it.
    const Case cases[] = {{2.0f, 9.0f, true},
                          {9.0f, 3.0f, true},
                          {2.00005f, 9.0f, true},
                          {1.99f, 3.01f, false},
                          {0.0f, 1.0f, false}};
    for (const Case& c : cases)
        EXPECT_EQ(RangeTouchesLastNote(c.a, 0.0001f, c.b, 0.0001f), c.touches) << c.a << " " << c.b;
}

TEST_F(RhythmBasicsTest, CoverageTest) {
    RhythmPassState& state = RhythmPassState::get();
    EXPECT_FALSE(state.isComplete());  // no bars
    SetBars(0, 0.0f, {2.0f, 4.0f});
    EXPECT_TRUE(state.isComplete());  // bars, no notes: passes, unmarked
    EXPECT_FALSE(state.isDone());
    // The last note ends at 4.5, past the final bar line at 4.0. The 4.00005 used further down is
    // within tolerance and passes.
    SetNotes(0, {{0.0f, 1.0f}, {3.0f, 4.5f}});
    EXPECT_FALSE(state.isComplete());
    EXPECT_FALSE(state.isDone());
    SetNotes(0, {{0.0f, 1.0f}, {3.0f, 4.00005f}});
    EXPECT_TRUE(state.isComplete());
    EXPECT_TRUE(state.isDone());
}

TEST_F(RhythmBasicsTest, CoverageLooksAtTheLast32NotesOnly) {
    SetBars(0, 0.0f, {10.0f});
    // The first note overruns the 10-second bar, but the 32 notes after it end by 5.1 at the
    // latest and push it out of the window. Dropping one of them brings it back in, and the check
    // fails.
    std::vector<std::pair<float, float>> spans{{0.0f, 50.0f}};
    for (int i = 0; i < 32; ++i) spans.push_back({1.0f + i * 0.1f, 2.0f + i * 0.1f});
    SetNotes(0, spans);
    EXPECT_TRUE(RhythmPassState::get().isComplete());
    spans.pop_back();
    SetNotes(0, spans);
    EXPECT_FALSE(RhythmPassState::get().isComplete());
}

// The mark made by one pass on one track must not make other tracks or later
// passes look finished.
TEST_F(RhythmBasicsTest, DoneMarkBelongsToItsTrackAndPass) {
    SetBars(0, 0.0f, {2.0f});
    SetNotes(0, {{0.0f, 1.0f}});
    SetBars(1, 0.0f, {2.0f});
    // This note ends at 5.0 in a track whose only bar ends at 2.0, so track 1 cannot pass by
    // itself and any success there would have leaked from track 0.
    SetNotes(1, {{0.0f, 5.0f}});
    RhythmPassState& state = RhythmPassState::get();
    state.beginPass();
    ASSERT_TRUE(state.isComplete());
    EXPECT_TRUE(state.isDone());

    g_currentTrack = 1;
    EXPECT_FALSE(state.isDone());
    state.beginPass();
    EXPECT_FALSE(state.isComplete());
    EXPECT_FALSE(state.isDone());

    g_currentTrack = 0;
    EXPECT_FALSE(state.isDone());  // the new pass cleared it
    ASSERT_TRUE(state.isComplete());
    state.beginPass();
    EXPECT_FALSE(state.isDone());

    // Completing again sets the mark, so that the release below has something to discard.
    ASSERT_TRUE(state.isComplete());
    RhythmPassState::release();
    EXPECT_FALSE(RhythmPassState::get().isDone());
}

TEST_F(RhythmBasicsTest, NoteSetOrderAndLowerBound) {
    SetNotes(0, {{1.0f, 2.0f}, {0.0f, 1.0f}, {1.0f, 1.5f}, {2.0f, 3.0f}, {3.0f, 4.0f}});
    NoteSet set;
    // The set orders indices by the start times of their notes, so the notes have to be in place
    // before the first insert. Notes 0 and 2 both start at 1.0 and fall back to index order,
    // although note 2 ends earlier. The repeated 2 is dropped.
    for (uint32_t i : {4u, 3u, 2u, 1u, 0u, 2u}) set.insert(i);
    EXPECT_EQ(std::vector<uint32_t>(set.begin(), set.end()),
              (std::vector<uint32_t>{1, 0, 2, 3, 4}));
    struct Case {
        float time;
        uint32_t note;  // 99: none
    };
    // The answer is the first note starting at or after the time, with a small tolerance: 1.00005
    // still finds note 0, while 1.001 moves on to note 3.
    const Case cases[] = {{-5.0f, 1},  {0.5f, 0},     {1.0f, 0}, {1.00005f, 0},
                          {1.001f, 3}, {2.99995f, 4}, {3.5f, 99}};
    for (const Case& c : cases) {
        auto it = LowerBoundNoteAtTime(set.begin(), set.end(), c.time);
        EXPECT_EQ(it == set.end() ? 99u : *it, c.note) << c.time;
    }
    // Within a sub-range the end of the range is the answer when nothing fits.
    auto from = std::next(set.begin());
    auto to = std::next(from, 2);  // notes 0 and 2
    // Both notes in the range start at 1.0, so 2.0 finds nothing before its end. Time 0.0 gives
    // note 0 and not note 1, which lies ahead of the range.
    EXPECT_EQ(LowerBoundNoteAtTime(from, to, 2.0f), to);
    EXPECT_EQ(*LowerBoundNoteAtTime(from, to, 0.0f), 0u);
}

TEST_F(RhythmBasicsTest, InstrumentProfiles) {
    struct Case {
        int32_t polyphony;
        std::vector<uint8_t> clefs;
        InstrumentProfile profile;
    };
    // Clef 12 anywhere in the list zeroes the four modes, whatever the polyphony. Otherwise
    // polyphony 1 and 2 have their own rows, and both 0 and 7 get the general one.
    const Case cases[] = {
        {0, {}, {5, 1, 3, 2, 3}},          {1, {2, 11}, {5, 1, 2, 2, 2}},
        {2, {2, 11}, {5, 3, 1, 1, 1}},     {2, {12, 11}, {5, 0, 0, 0, 0}},
        {0, {8, 12, 11}, {5, 0, 0, 0, 0}}, {7, {}, {5, 1, 3, 2, 3}},
    };
    for (const Case& c : cases) {
        const InstrumentProfile p =
            MakeInstrumentProfile(5, c.polyphony, c.clefs.data(), static_cast<int>(c.clefs.size()));
        EXPECT_EQ(p.program, c.profile.program);
        EXPECT_EQ(p.staffMode, c.profile.staffMode) << c.polyphony;
        EXPECT_EQ(p.splitMode, c.profile.splitMode) << c.polyphony;
        EXPECT_EQ(p.voiceMode, c.profile.voiceMode) << c.polyphony;
        EXPECT_EQ(p.layerMode, c.profile.layerMode) << c.polyphony;
    }
    // A two-staff clef beyond the entry's count is not looked at.
    const uint8_t clefs[] = {2, 12};
    EXPECT_EQ(MakeInstrumentProfile(1, 0, clefs, 1).staffMode, 1);
}

TEST_F(RhythmBasicsTest, ProfileOfAnUnknownTrackName) {
    // The lookup must stop at the end of the array by itself. Finding no match, it falls back to
    // program 1 with the modes that polyphony 0 gets.
    for (WCHAR& c : g_tracks[0].name) c = u'x';  // no terminator in the record
    const InstrumentProfile p = BuildInstrumentProfile();
    EXPECT_EQ(p.program, 1);
    EXPECT_EQ(p.staffMode, 1);
    EXPECT_EQ(p.splitMode, 3);
    EXPECT_EQ(p.voiceMode, 2);
    EXPECT_EQ(p.layerMode, 3);
}

TEST_F(RhythmBasicsTest, VoiceSlotsAreBounded) {
    EXPECT_EQ(VoiceSlot(0, 0), 0);
    // The slot is the first argument times four plus the second, here 1 * 4 + 3 = 7. A pair such
    // as (0, 4) is refused because it would land on the slot of (1, 0).
    EXPECT_EQ(VoiceSlot(1, 3), 7);
    EXPECT_EQ(VoiceSlot(0, 4), -1);
    EXPECT_EQ(VoiceSlot(2, 0), -1);
    EXPECT_EQ(VoiceSlot(0, 255), -1);
    EXPECT_EQ(VoiceSlot(254, 1), -1);
}

TEST_F(RhythmBasicsTest, CurrentTimeSig) {
    SetBars(0, 0.0f, {1.0f}, 6, 8);
    const TimeSigPair signature = CurrentTimeSig();
    EXPECT_EQ(signature.numerator, 6);
    EXPECT_EQ(signature.denominator, 8);
    EXPECT_TRUE(IsCompoundMetre(signature));
}

}  // namespace
