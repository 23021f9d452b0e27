// The recalculation entry points on small tracks: which bars they redo, which
// they keep, what they return, and that a pass and a detection on another
// thread never overlap.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "app/resources/strings.h"
#include "app/track_document.h"
#include "groups/track_fixture.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "rhythm/bar_list.h"
#include "rhythm/barline_detection.h"
#include "rhythm/rhythm.h"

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
