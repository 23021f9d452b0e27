// The recalculation entry points on small tracks: which bars they redo, which
// they keep, what they return, and that a pass and a detection on another
// thread never overlap.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <tuple>
#include <vector>

#include "app/resources/strings.h"
#include "app/track_document.h"
#include "groups/track_fixture.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "rhythm/bar_list.h"
#include "rhythm/barline_detection.h"
#include "rhythm/onset_grid.h"
#include "rhythm/rhythm.h"
#include "rhythm_test_support.h"

namespace rhythm_test {
namespace {

class Recalculation : public TrackFixture {
protected:
    void SetUp() override {
        TrackFixture::SetUp();
        ResetRhythmState();
        RegisterStringTable();
        if (!g_modelMutex) g_modelMutex = CreateMutexW(nullptr, FALSE, nullptr);
        g_songTempo = 120;
        g_tracks[0].flags = kTrackRhythmFlag;  // bars follow the tempo: 2 s in 4/4
        g_tracks[0].frameCount = 2000;
    }
    void TearDown() override {
        FreeNotes(notes_);
        ResetRhythmState();
        TrackFixture::TearDown();
    }
    static void FreeNotes(std::vector<NoteRecord>& notes) {
        for (NoteRecord& note : notes) {
            FreeNotationParts(note.rhythmParts, std::min(note.rhythmPartCount, 64));
            FreeNotationParts(note.notationParts, std::min(note.notationPartCount, 16));
            note.rhythmPartCount = note.notationPartCount = 0;
        }
    }
    // One quarter note at the start of every bar of `bars`, 2-s bars.
    void QuarterPerBar(uint32_t bars) {
        std::vector<NoteSpec> notes;
        for (uint32_t b = 0; b < bars; ++b) notes.push_back({b * 2.0f, b * 2.0f + 0.45f, 60});
        SetNotes(notes);
    }
    // Bars of `length` seconds over [0, count x length), notated once.
    void NotatedBars(uint32_t count, float length) {
        SetBars(count, length);
        BarList_Get()->rebuild();
    }
    std::vector<float> BarEnds() const {
        return std::vector<float>(g_tracks[0].barEnd, g_tracks[0].barEnd + g_tracks[0].barCount);
    }
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> bytes(notes_.size() * sizeof(NoteRecord));
        if (!notes_.empty()) std::memcpy(bytes.data(), notes_.data(), bytes.size());
        return bytes;
    }
    bool Notated(size_t i) const { return notes_[i].rhythmPartCount > 0; }
};

TEST_F(Recalculation, FlagWordsWithoutARecalculationBitChangeNothing) {
    QuarterPerBar(4);
    NotatedBars(4, 2.0f);
    const std::vector<uint8_t> before = Bytes();
    for (uint32_t flags : {0x0u, 0x200u, 0x400u, 0x600u, 0x200000u, 0x1000000u}) {
        EXPECT_EQ(-1, RecalculateRhythmRange(flags, 0.0f, 8.0f)) << std::hex << flags;
        EXPECT_EQ(before, Bytes()) << std::hex << flags;
        EXPECT_EQ(4u, g_tracks[0].barCount);
    }
    // An audio track is never touched, whatever the flags.
    g_tracks[0].flags = kTrackAudioNotes;
    EXPECT_EQ(-1, RecalculateRhythmRange(0x401, 0.0f, 8.0f));
    EXPECT_EQ(-1, RecalculateRhythmFromTime(0x0, 0.0f));
    EXPECT_EQ(-1, RecalculateRhythmToEnd(0x0, 0.0f));
    EXPECT_EQ(before, Bytes());
}

// A drag step on a long track: the grid sort after each move looks only
// around the notes moved, and must give exactly what passes over the whole
// track give.  The music has off-grid starts in every level (so notes move),
// chords and overlaps (several voices and staves), triplets (notes without a
// position among the others), notes the filter hides, chord links, and
// indexes the swaps must keep on their notes.
TEST_F(Recalculation, RangeOnALongTrackMatchesTheWholeTrackSort) {
    constexpr uint32_t kBars = 240;
    struct Outcome {
        std::vector<std::tuple<float, float, float, float, uint32_t, int, int, float, int, int>>
            notes;
        std::vector<Values> values;
        std::vector<std::vector<uint32_t>> bars;
        std::vector<float> barEnds;
        std::vector<int32_t> indexes;
        bool operator==(const Outcome&) const = default;
    };
    const auto run = [&](bool wholeTrack) {
        FreeNotes(notes_);
        ResetRhythmState();
        std::vector<NoteSpec> specs;
        uint32_t seed = 12345;
        const auto next = [&seed](uint32_t range) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % range;
        };
        for (uint32_t b = 0; b < kBars; ++b) {
            const float bar = 2.0f * static_cast<float>(b);
            if (b % 7 == 3) {  // a triplet on the first beat, then the second beat
                for (int k = 0; k < 3; ++k)
                    specs.push_back({bar + 0.01f + k * 0.1666f, bar + 0.15f + k * 0.1666f, 67});
                specs.push_back({bar + 0.505f, bar + 1.0f, 67});
            }
            for (uint32_t k = 0, count = 3 + next(8); k < count; ++k) {
                // Anywhere on a 64th-note grid, a little off it.
                const float start = bar + next(64) * 0.03125f + next(5) * 0.002f;
                const float length = 0.06f + next(12) * 0.0625f;
                const uint8_t pitch = static_cast<uint8_t>(40 + next(40));
                specs.push_back({start, start + length, pitch});
                if (next(4) == 0)  // a chord partner
                    specs.push_back({start, start + length, static_cast<uint8_t>(pitch + 4)});
            }
        }
        std::stable_sort(specs.begin(), specs.end(),
                         [](const NoteSpec& a, const NoteSpec& b) { return a.start < b.start; });
        SetNotes(specs);
        for (size_t i = 0; i < notes_.size(); ++i) {
            if (i % 37 == 5) notes_[i].filterScore = 255;  // hidden at the threshold below
            if (i > 0 && notes_[i].start == notes_[i - 1].start)
                notes_[i].chordLink = notes_[i - 1].chordLink = static_cast<float>(i - 1);
        }
        g_tracks[0].flags |= kTrackFiltered;
        g_noteFilterThreshold = 150.0f;
        NotatedBars(kBars, 2.0f);
        const uint32_t middle = static_cast<uint32_t>(notes_.size() / 2);
        g_currentNote = static_cast<int32_t>(middle);
        g_selectedNotes[0] = middle + 1;
        g_selectedNotes[1] = middle + 7;
        g_selectedNoteCount = 2;
        g_gridSortWalksWholeTrack = wholeTrack;
        // The first pass sorts the whole track from its performed times; the
        // second is the step of a drag over a few bars in the middle.
        EXPECT_EQ(-1, RecalculateRhythmRange(0x401, 0.0f, 2.0f * kBars));
        for (uint32_t n = middle; n < middle + 6; ++n) {
            notes_[n].start += 0.37f;
            notes_[n].end += 0.37f;
            notes_[n].notatedStart = notes_[n].start;
            notes_[n].notatedEnd = notes_[n].end;
        }
        const float from = notes_[middle].start - 2.0f;
        EXPECT_EQ(-1, RecalculateRhythmRange(0x4, from, from + 6.0f));
        g_gridSortWalksWholeTrack = false;

        Outcome outcome;
        for (const NoteRecord& note : notes_) {
            outcome.notes.emplace_back(note.start, note.end, note.notatedStart, note.notatedEnd,
                                       note.rhythmState, note.voice, note.listIndex, note.chordLink,
                                       note.flags, note.chord[0].midiPitch);
            outcome.values.push_back(NoteValues(note));
            outcome.values.push_back(RestValues(note));
            outcome.bars.push_back(NoteBars(note));
            outcome.bars.push_back(RestBars(note));
        }
        outcome.barEnds = BarEnds();
        outcome.indexes = {g_currentNote, static_cast<int32_t>(g_selectedNotes[0]),
                           static_cast<int32_t>(g_selectedNotes[1])};
        return outcome;
    };
    const Outcome whole = run(true);
    const Outcome windowed = run(false);
    ASSERT_EQ(whole.notes.size(), windowed.notes.size());
    for (size_t i = 0; i < whole.notes.size(); ++i)
        ASSERT_EQ(whole.notes[i], windowed.notes[i]) << "note " << i;
    EXPECT_TRUE(whole == windowed);
    // The music did move: notes off the grid were put on it.
    size_t moved = 0;
    for (const auto& note : whole.notes) moved += std::get<0>(note) != std::get<2>(note);
    EXPECT_GT(moved, whole.notes.size() / 2);
}

TEST_F(Recalculation, EmptyBarListStartsFromTheFirstNote) {
    // No notes: nothing to do.
    EXPECT_EQ(1, RecalculateRhythmRange(0x4, 0.0f, 1.0f));
    EXPECT_EQ(1, RecalculateRhythmFromBarIndex(0, 0x0, false));
    EXPECT_EQ(0u, g_tracks[0].barCount);

    // With notes the bar lines are placed at the tempo (the track follows
    // it) and every note is notated; the bars cover the notes: -1.
    QuarterPerBar(3);
    EXPECT_EQ(-1, RecalculateRhythmRange(0x4, 0.0f, 1.0f));
    EXPECT_EQ((std::vector<float>{2.0f, 4.0f, 6.0f}), BarEnds());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(Notated(i)) << i;
        EXPECT_EQ(i, notes_[i].rhythmParts[0].bar);
        EXPECT_EQ(0, notes_[i].voice);
    }
}

TEST_F(Recalculation, LastNoteShortcutTruncatesTheBarsAFullRangeKeepsThem) {
    // Bars reach well past the notes; an edit at the last note's start.
    struct Case {
        uint32_t flags;
        uint32_t bars;
    };
    for (const Case& c : {Case{0x8, 4}, Case{0x4, 4}, Case{0x1, 4}, Case{0x108, 10},
                          Case{0x401, 10}, Case{0x100000, 10}}) {
        SCOPED_TRACE(c.flags);
        FreeNotes(notes_);
        QuarterPerBar(4);
        NotatedBars(10, 2.0f);
        EXPECT_EQ(-1, RecalculateRhythmRange(c.flags, 6.0f, 6.2f));
        EXPECT_EQ(c.bars, g_tracks[0].barCount);
        for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(Notated(i)) << i;
    }
}

TEST_F(Recalculation, NotesAppendedAtTheEndRestartAtTheLastNotesBar) {
    // A note past the bars; the edit range ends after it.
    SetNotes({{0, 0.45f, 60}, {2, 2.45f, 60}, {4, 4.45f, 60}, {7.0f, 7.4f, 62}});
    NotatedBars(3, 2.0f);
    EXPECT_EQ(-1, RecalculateRhythmRange(0x6, 7.0f, 9.0f));
    // Bar 3 repeats the last bar's length.
    EXPECT_EQ((std::vector<float>{2.0f, 4.0f, 6.0f, 8.0f}), BarEnds());
    EXPECT_TRUE(Notated(3));
    EXPECT_EQ(3u, notes_[3].rhythmParts[0].bar);
}

TEST_F(Recalculation, FromTimeBacksOffThreeBarsAndKeepsTheBarsBefore) {
    // Kept bars are 2.1 s long; bars placed again at the tempo are 2 s.
    struct Case {
        float t;
        uint32_t keep;
    };
    for (const Case& c : {Case{4.5f, 0}, Case{21.5f, 8}}) {
        SCOPED_TRACE(c.t);
        FreeNotes(notes_);
        QuarterPerBar(12);
        NotatedBars(12, 2.1f);
        EXPECT_EQ(-1, RecalculateRhythmFromTime(0x400, c.t));
        for (uint32_t b = 0; b < c.keep; ++b)
            EXPECT_FLOAT_EQ(2.1f * (b + 1), g_tracks[0].barEnd[b]) << b;
        EXPECT_FLOAT_EQ(2.0f * (c.keep + 1), g_tracks[0].barEnd[c.keep]);
        for (size_t i = 0; i < notes_.size(); ++i) EXPECT_TRUE(Notated(i)) << i;
    }
}

TEST_F(Recalculation, FromBarIndexKeepsOnlyBarsThatExist) {
    QuarterPerBar(4);
    NotatedBars(5, 2.0f);
    g_tracks[0].barEnd[5] = 0.0f;  // never written
    EXPECT_EQ(-1, RecalculateRhythmFromBarIndex(50, 0x4, false));
    EXPECT_EQ((std::vector<float>{2.0f, 4.0f, 6.0f, 8.0f, 10.0f}), BarEnds());
    // Keeping the bars goes to the last bar whatever n says.
    EXPECT_EQ(-1, RecalculateRhythmFromBarIndex(1, 0x204, false));
    EXPECT_EQ(5u, g_tracks[0].barCount);
    // Bar 1 stays, bars after it are appended again by repeating its length
    // until the notes are covered.
    EXPECT_EQ(-1, RecalculateRhythmFromBarIndex(1, 0x4, false));
    EXPECT_EQ((std::vector<float>{2.0f, 4.0f, 6.0f, 8.0f}), BarEnds());
}

TEST_F(Recalculation, ResultsAreTheTracksOwnNeverAMarkOfAnotherPass) {
    // Track 1 cannot be covered: no analysis frames, so the detection adds no
    // bars; its pass reports the last bar.  Track 0 is covered: -1.
    g_trackCount = 2;
    std::vector<NoteRecord> other(2);
    other[0].start = other[0].notatedStart = 0.0f;
    other[0].end = other[0].notatedEnd = 1.0f;
    other[1].start = other[1].notatedStart = 9.0f;
    other[1].end = other[1].notatedEnd = 9.5f;
    for (NoteRecord& note : other) {
        note.chordCount = 1;
        note.chord[0].midiPitch = 60;
        note.chordLink = -1.0f;
        note.voice = 255;
    }
    TrackRecord& second = g_tracks[1];
    second.noteLists[0].notes = other.data();
    second.noteLists[0].count = second.noteLists[0].capacity = 2;
    second.noteListCount = 1;
    second.timeSigNumerator = second.timeSigDenominator = 4;
    second.secondsPerFrame = 0.01;
    second.frameCount = 0;
    second.barCount = 2;
    second.barEnd[0] = 2.0f;
    second.barEnd[1] = 4.0f;

    QuarterPerBar(3);
    NotatedBars(3, 2.0f);
    for (int round = 0; round < 2; ++round) {
        g_currentTrack = 0;
        BarList_Get()->rebuild();
        EXPECT_EQ(-1, RecalculateRhythmToEnd(0x0, 0.0f)) << round;
        g_currentTrack = 1;
        BarList_Get()->rebuild();
        EXPECT_EQ(1, RecalculateRhythmToEnd(0x0, 0.0f)) << round;
        EXPECT_EQ(2u, second.barCount);
    }
    g_currentTrack = 0;
    FreeNotes(other);
    second.noteLists[0] = NoteList{};
    g_trackCount = 1;
}

TEST_F(Recalculation, ProgressOnlyFromTwentyFourBars) {
    struct Case {
        uint32_t bars;
        uint32_t shown;
    };
    for (const Case& c : {Case{24, 0}, Case{25, 1}, Case{40, 1}}) {
        SCOPED_TRACE(c.bars);
        FreeNotes(notes_);
        QuarterPerBar(c.bars);
        NotatedBars(c.bars, 2.0f);
        const uint32_t before = g_progressShown;
        EXPECT_EQ(-1, RecalculateRhythmToEnd(0x0, 0.0f));
        EXPECT_EQ(c.shown, g_progressShown - before);
        EXPECT_EQ(nullptr, g_hwndProgress);
        // A range pass never shows progress.
        EXPECT_EQ(-1, RecalculateRhythmRange(0x401, 0.0f, c.bars * 2.0f));
        EXPECT_EQ(c.shown, g_progressShown - before);
    }
}

TEST_F(Recalculation, AtCurrentNoteNeedsANoteOfTheTrack) {
    QuarterPerBar(3);
    NotatedBars(3, 2.0f);
    g_currentNote = 7;
    EXPECT_EQ(0, RecalculateRhythmAtCurrentNote());
    EXPECT_FALSE(Notated(1));
    g_currentNote = 1;
    EXPECT_EQ(-1, RecalculateRhythmAtCurrentNote());
    EXPECT_TRUE(Notated(1));
    g_currentNote = -1;
}

TEST_F(Recalculation, DetectionOnAnotherThreadWaitsForAPass) {
    // A pass holds the model mutex from start to end; the wave-data thread's
    // detection takes it too, so it cannot run inside a pass.
    QuarterPerBar(3);
    NotatedBars(3, 2.0f);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_modelMutex, INFINITE));
    std::atomic<bool> finished{false};
    std::thread detection([&] {
        DetectBeatsAndBarlines(0, 0x4, false);
        finished = true;
    });
    std::thread pass([&] { RecalculateRhythmToEnd(0x0, 0.0f); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(finished);
    ReleaseMutex(g_modelMutex);
    detection.join();
    pass.join();
    EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace rhythm_test
