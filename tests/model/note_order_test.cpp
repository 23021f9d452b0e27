/*
 * Checks how a track's notes are put in order and what has to follow when they move: the current,
 * join and selected indices, the live MIDI map, the notated spans, the chord links and, after a
 * change of the chord setting, the notation. The sorting tests put spans on a track, call
 * SortTrackNotes and find the notes again by tag or id. A track argument of -1 stands for
 * g_currentTrack. The later tests cover the note filter, the search for visible neighbours and the
 * pitch helpers, which partly depend on the same global track and filter state.
 */
#include "model/note_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "devices/audio_state.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/model_fixture.h"
#include "model/tracks.h"
#include "rhythm/rhythm.h"

namespace model_test {
namespace {

// Each test starts with one empty current track of 100000 frames of 0.01 s, which is 1000 seconds
// and longer than the spans used on it.
class NoteOrder : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        AddTrack(u"T");
        g_currentTrack = 0;
        g_tracks[0].secondsPerFrame = 0.01;
        g_tracks[0].frameCount = 100000;
    }
    NoteList& List() { return g_tracks[0].noteLists[0]; }
    // A sort moves records between positions, so call this again afterwards instead of keeping a
    // reference across the sort.
    NoteRecord& Note(uint32_t i) { return List().notes[i]; }

    // Notes tagged by their MIDI pitch (60 + i in the given order) so they
    // can be followed through a sort.
    void AddSpans(const std::vector<std::pair<float, float>>& spans) {
        for (size_t i = 0; i < spans.size(); ++i)
            AddNote(0, spans[i].first, spans[i].second, static_cast<uint8_t>(60 + i));
    }
    // Whether the rhythm pass wrote notation into a note of track.
    static bool Notated(uint32_t track, uint32_t i) {
        return g_tracks[track].noteLists[0].notes[i].rhythmPartCount > 0;
    }
    // Gives the original numbers of the notes in their present order; {1, 0, 2} means that the
    // first two were exchanged.
    std::vector<int> Tags() {
        std::vector<int> tags;
        for (uint32_t i = 0; i < List().count; ++i) tags.push_back(Note(i).chord[0].midiPitch - 60);
        return tags;
    }
    uint32_t PositionOfTag(int tag) {
        for (uint32_t i = 0; i < List().count; ++i)
            if (Note(i).chord[0].midiPitch == 60 + tag) return i;
        return 0xFFFFFFFF;
    }
};

TEST_F(NoteOrder, OrdersByStartThenEndAndKeepsEqualNotesInPlace) {
    AddSpans({{2, 3}, {1, 4}, {1, 2}, {0, 1}, {1, 2}});
    EXPECT_FALSE(SortTrackNotes(-1, 0, FALSE, 0, FALSE, FALSE));
    // Tags 2 and 4 both span 1 to 2 and keep their order. Tag 1 starts with them but ends at 4, so
    // it comes after both.
    EXPECT_EQ(std::vector<int>({3, 2, 4, 1, 0}), Tags());
}

TEST_F(NoteOrder, PartialSortNeverMovesNotesBeforeTheFirstIndex) {
    AddSpans({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {9, 10}, {0.5f, 1}, {8, 9}});
    SortTrackNotes(-1, 0, FALSE, 5, FALSE, FALSE);
    // Only positions 5 to 7 take part. Tag 6 starts at 0.5 and would belong right after tag 0, but
    // it goes no further forward than position 5.
    EXPECT_EQ(std::vector<int>({0, 1, 2, 3, 4, 6, 7, 5}), Tags());
    for (uint32_t i = 5; i < List().count; ++i) {
        // The notes in the sorted part also get their notated span from the played one.
        EXPECT_EQ(Note(i).start, Note(i).notatedStart);
        EXPECT_EQ(Note(i).end, Note(i).notatedEnd);
    }
}

TEST_F(NoteOrder, ExchangeRenumbersCurrentJoinAndSelection) {
    AddSpans({{0, 1}, {1, 2}, {2, 3}, {4, 5}, {3, 4}});
    g_currentNote = 4;
    g_joinNote = 3;
    g_selectedNotes[0] = 1;
    g_selectedNotes[1] = 3;
    g_selectedNoteCount = 2;
    SortTrackNotes(-1, 0, FALSE, 0, FALSE, FALSE);
    // Notes 3 and 4 change places, so an index that named one of them now names the other: the
    // current note goes from 4 to 3 and the join note from 3 to 4. Selected note 1 did not move.
    EXPECT_EQ(3, g_currentNote);
    EXPECT_EQ(4, g_joinNote);
    EXPECT_EQ(1u, g_selectedNotes[0]);
    EXPECT_EQ(4u, g_selectedNotes[1]);  // not re-sorted

    // Sorting another track touches none of them.
    AddTrack(u"U");
    AddNote(1, 5, 6);
    AddNote(1, 1, 2);
    // Two notes change places here as well, but the global indices refer to the current track and
    // must stay.
    SortTrackNotes(1, 0, FALSE, 0, FALSE, FALSE);
    EXPECT_EQ(3, g_currentNote);
    EXPECT_EQ(1.0f, g_tracks[1].noteLists[0].notes[0].start);
}

TEST_F(NoteOrder, LiveMapFollowsOnlyWhenAsked) {
    MIDILivePortCntrl controller;
    // Keys 60 and 64 hold notes 0 and 2.
    KeyNote held60;
    held60.key = 60;
    held60.start = 3;
    held60.inTrack = 1;
    held60.noteIndex = 0;
    KeyNote held64 = held60;
    held64.key = 64;
    held64.start = 2;
    held64.noteIndex = 2;
    controller.tracker.notes.emplace(held60.start, held60);
    controller.tracker.notes.emplace(held64.start, held64);
    g_midiLiveCntrl = &controller;
    auto indexOf = [&](uint32_t key) {
        for (const auto& [start, entry] : controller.tracker.notes)
            if (entry.key == key) return entry.noteIndex;
        // No note has the index -2, so a missing entry fails the comparisons below.
        return -2;
    };
    AddSpans({{3, 4}, {1, 2}, {2, 3}});
    // The old notes 1, 2, 0 now stand in this order. Note 0 went to position 2 and note 2 to
    // position 1, and the fifth argument asks for the map entries to follow.
    SortTrackNotes(-1, 0, FALSE, 0, TRUE, FALSE);
    EXPECT_EQ(2, indexOf(60));  // the note held by key 60 went last
    EXPECT_EQ(1, indexOf(64));
    Note(0).start = 9;
    Note(0).end = 10;
    SortTrackNotes(-1, 0, FALSE, 0, FALSE, FALSE);
    // The first note moved to the end, so the note of key 60 is now at position 1. Its entry still
    // says 2 because the fifth argument was FALSE.
    EXPECT_EQ(2, indexOf(60));
    // The controller ends with this test, so the global must not go on pointing to it.
    g_midiLiveCntrl = nullptr;
}

TEST_F(NoteOrder, ShuffledTrackFullSortRemapsEveryIndex) {
    // Three notes share each start from 0 to 99 and last 1, 2 and 3 seconds. All 300 spans are
    // different, so there is only one correct order.
    std::vector<std::pair<float, float>> spans;
    for (int i = 0; i < 300; ++i)
        spans.push_back({static_cast<float>(i / 3), static_cast<float>(i / 3) + 1 + (i % 3)});
    std::mt19937 random(7);
    std::shuffle(spans.begin(), spans.end(), random);
    for (size_t i = 0; i < spans.size(); ++i) {
        NoteRecord& note = AddNote(0, spans[i].first, spans[i].second);
        note.rhythmState = static_cast<uint32_t>(i);  // the note's identity
    }
    g_currentNote = 17;
    g_joinNote = 250;
    // The indices run from 0 to 273 and so stay within the 300 notes.
    for (uint32_t s = 0; s < 40; ++s) g_selectedNotes[s] = s * 7;
    g_selectedNoteCount = 40;

    // Both ways of sorting have to meet the same checks. The ids are taken anew before each sort,
    // because the shuffle at the end of a pass moves notes without renumbering any index.
    for (BOOL full : {TRUE, FALSE}) {
        SCOPED_TRACE(full ? "full" : "bubble");
        const uint32_t currentId = Note(g_currentNote).rhythmState;
        const uint32_t joinId = Note(g_joinNote).rhythmState;
        std::vector<uint32_t> selectedIds;
        for (uint32_t s = 0; s < g_selectedNoteCount; ++s)
            selectedIds.push_back(Note(g_selectedNotes[s]).rhythmState);
        SortTrackNotes(-1, 0, FALSE, 0, FALSE, full);
        for (uint32_t i = 1; i < List().count; ++i) {
            const NoteRecord& a = Note(i - 1);
            const NoteRecord& b = Note(i);
            ASSERT_TRUE(a.start < b.start || (a.start == b.start && a.end <= b.end)) << i;
        }
        EXPECT_EQ(currentId, Note(g_currentNote).rhythmState);
        EXPECT_EQ(joinId, Note(g_joinNote).rhythmState);
        for (uint32_t s = 0; s < g_selectedNoteCount; ++s)
            EXPECT_EQ(selectedIds[s], Note(g_selectedNotes[s]).rhythmState) << s;
        std::shuffle(List().notes, List().notes + 60, random);  // disorder the front again
    }
}

TEST_F(NoteOrder, AudioNoteTrackStopsAfterTheNotatedSpans) {
    g_tracks[0].flags = kTrackAudioNotes;
    AddSpans({{2, 3}, {1, 2}});
    // This differs from the note's start, so the last check shows that the sort set it anew: the
    // note ends up at position 1 with 2, not 7.
    Note(0).notatedStart = 7;
    EXPECT_FALSE(SortTrackNotes(-1, 1, TRUE, 0, FALSE, FALSE));
    EXPECT_FALSE(Notated(0, 0) || Notated(0, 1));
    EXPECT_EQ(2.0f, Note(1).notatedStart);
}

TEST_F(NoteOrder, EmptyOrMissingTrackChangesNothing) {
    EXPECT_FALSE(SortTrackNotes(-1, 0, TRUE, 0, FALSE, FALSE));
    // Now -1 leads to a current track of -1, so there is no track to sort and the call has to
    // return without using the index.
    g_currentTrack = -1;
    EXPECT_FALSE(SortTrackNotes(-1, 0, TRUE, 0, FALSE, FALSE));
}

TEST_F(NoteOrder, ChordSettingChangeRecalculatesTheSortedTrack) {
    AddTrack(u"U");
    AddNote(1, 0, 1);
    AddNote(1, 2, 3);
    g_tracks[1].frameCount = 500;
    g_tracks[1].secondsPerFrame = 0.01;
    g_tracks[1].timeSigNumerator = 4;
    g_tracks[1].timeSigDenominator = 4;
    for (uint32_t b = 0; b < 5; ++b) g_tracks[1].barEnd[b] = 1.0f + b;
    g_tracks[1].barCount = 5;
    // The current track gets three bars and the sorted one five, so the size of the bar list at
    // the end tells whose bars are loaded.
    for (uint32_t b = 0; b < 3; ++b) g_tracks[0].barEnd[b] = 1.0f + b;
    g_tracks[0].barCount = 3;

    // Without a change by the chord pass no recalculation follows.
    g_tracks[1].noteLists[0].listValue = 1;
    EXPECT_FALSE(SortTrackNotes(1, 1, TRUE, 0, FALSE, FALSE));
    EXPECT_FALSE(Notated(1, 0) || Notated(1, 1));

    // A refresh that changes the list's chord setting (a name the instrument
    // table does not know gives 1) recalculates the sorted track on its own
    // bars: each note fills its bar as a whole note in voice 0 of the upper
    // staff part.  The bar list is the current track's again afterwards.
    g_tracks[1].noteLists[0].listValue = 0;
    EXPECT_TRUE(SortTrackNotes(1, 1, TRUE, 0, FALSE, FALSE));
    EXPECT_EQ(1u, g_tracks[1].noteLists[0].listValue);
    // The first note spans 0 to 1, which is bar 0. The second spans 2 to 3, which is the third bar
    // and so index 2.
    const uint32_t expectedBars[] = {0, 2};
    for (uint32_t i = 0; i < 2; ++i) {
        const NoteRecord& note = g_tracks[1].noteLists[0].notes[i];
        ASSERT_EQ(1, note.rhythmPartCount) << i;
        EXPECT_EQ(expectedBars[i], note.rhythmParts[0].bar) << i;
        EXPECT_EQ(7, note.rhythmParts[0].duration) << i;
        EXPECT_EQ(0, note.voice) << i;
        EXPECT_EQ(0, note.listIndex) << i;
    }
    EXPECT_EQ(3u, BarList_Get()->bars.size());
    EXPECT_EQ(0, g_currentTrack);
}

TEST_F(NoteOrder, ChordGroupsShareANarrowedSpanAndOrderFollowsIt) {
    // 4/4 without bars: 2-second bars for the chord pass, so notes starting
    // within 1/16 s and ending within 1/6 s of each other form a chord.
    auto chordTrack = [] {
        g_tracks[0].timeSigNumerator = 4;
        g_tracks[0].timeSigDenominator = 4;
        g_tracks[0].flags = 0;
        g_tracks[0].noteLists[0].listValue = 0;
    };
    chordTrack();
    // Notes 0 and 1 form a chord; note 2 stands alone.
    AddSpans({{0.0f, 1.5f}, {0.04f, 1.45f}, {1.8f, 3.0f}});
    SortTrackNotes(-1, 0, TRUE, 0, FALSE, FALSE);
    // The starts are 0.04 s apart and the ends 0.05 s, both within the limits. The shared span
    // goes from the later start to the earlier end, which gives 0.04 to 1.45.
    EXPECT_EQ(0.04f, Note(0).notatedStart);
    EXPECT_EQ(1.45f, Note(0).notatedEnd);
    EXPECT_EQ(0.04f, Note(1).notatedStart);
    EXPECT_EQ(1.45f, Note(1).notatedEnd);
    EXPECT_EQ(1.8f, Note(2).notatedStart);
    // chordLink holds the position of the group's first note as a float. A note that stands alone
    // links to itself, here at position 2.
    EXPECT_EQ(0.0f, Note(1).chordLink);
    EXPECT_EQ(2.0f, Note(2).chordLink);

    // A group whose narrowed start puts it after a single note: the notated
    // order exchanges them and the links follow the group's head.
    RemoveAllTracks(FALSE, FALSE);
    AddTrack(u"V");
    g_currentTrack = 0;
    chordTrack();
    // Tags 0 and 2 start 0.05 s apart and both end at 3, so they form a group. Tag 1 starts
    // between them but ends at 0.9, too far away to join.
    AddSpans({{0.0f, 3.0f}, {0.02f, 0.9f}, {0.05f, 3.0f}});
    SortTrackNotes(-1, 0, TRUE, 0, FALSE, FALSE);
    // The group (tags 0 and 2) is narrowed to 0.05..3 and moves behind tag 1.
    EXPECT_EQ(std::vector<int>({1, 0, 2}), Tags());
    EXPECT_EQ(0.05f, Note(1).notatedStart);
    EXPECT_EQ(0.05f, Note(2).notatedStart);
    // The links give positions after the exchange: the group's first note was at 0 and is now at
    // 1.
    EXPECT_EQ(1.0f, Note(1).chordLink);
    EXPECT_EQ(1.0f, Note(2).chordLink);
    EXPECT_EQ(0.0f, Note(0).chordLink);
}

TEST_F(NoteOrder, NoteFilter) {
    NoteRecord note{};
    note.start = 1;
    note.end = 2;
    note.filterScore = 255;
    EXPECT_TRUE(IsNoteShown(&note, -1, 0));  // unfiltered track shows everything

    g_tracks[0].flags = kTrackAudioNotes;
    struct Case {
        float threshold;
        uint8_t score;
        bool shown;
    };
    // The cases agree with a highest shown score of threshold * 255 / 200. A threshold of 100
    // gives 127.5, so 127 is shown and 128 is not; 200 gives 255, and 0 lets only score 0 pass.
    for (const Case& c : {Case{100, 128, false}, Case{100, 127, true}, Case{200, 255, true},
                          Case{0, 0, true}, Case{0, 1, false}}) {
        note.filterScore = c.score;
        EXPECT_EQ(c.shown, IsNoteShown(&note, -1, c.threshold)) << c.threshold << " " << +c.score;
        g_noteFilterThreshold = c.threshold;
        // With -1 as the threshold the function uses g_noteFilterThreshold, so the answer must be
        // the same.
        EXPECT_EQ(c.shown, IsNoteShown(&note, -1, -1));
    }
    // Score 0 with threshold 200 passes the score test, so only the other conditions can hide the
    // note from here on. Its middle is (1 + 2) / 2 = 1.5, and a bar origin of exactly 1.5 still
    // shows it.
    note.filterScore = 0;
    g_noteFilterThreshold = 200;
    g_tracks[0].barOrigin = 1.6f;  // the note's middle lies before the first bar
    EXPECT_FALSE(IsNoteShown(&note, -1, -1));
    g_tracks[0].barOrigin = 1.5f;
    EXPECT_TRUE(IsNoteShown(&note, -1, -1));

    note.chordCount = 1;
    // A steady contour hides the note on an audio note track whatever its score; without the track
    // flag it is shown again. The note is in no list, so the test frees the contour itself.
    note.chord[0].contour = MakeContour(0, 4, 1, 100.0f, kContourSteady);
    EXPECT_FALSE(IsNoteShown(&note, -1, -1));
    g_tracks[0].flags = 0;
    EXPECT_TRUE(IsNoteShown(&note, -1, -1));
    FreeContour(note.chord[0].contour);
}

TEST_F(NoteOrder, VisibleNeighbours) {
    AddSpans({{0, 1}, {1, 2}, {2, 3}, {3, 4}});
    // At the threshold of 100 set below, score 255 is too high. Notes 1 and 3 are then hidden, and
    // 0 and 2 stay visible.
    for (uint32_t i = 0; i < 4; ++i) Note(i).filterScore = (i % 2) ? 255 : 0;
    EXPECT_EQ(3, PrevVisibleNote(3));  // unfiltered: the note itself
    g_tracks[0].flags = kTrackFiltered;
    g_noteFilterThreshold = 100;
    EXPECT_EQ(2, PrevVisibleNote(3));
    EXPECT_EQ(0, PrevVisibleNote(1));
    // Going backward, -1 stands for no note, both as argument and as result.
    EXPECT_EQ(-1, PrevVisibleNote(-1));
    EXPECT_EQ(2u, NextVisibleNote(-1, 1));
    // Going forward, the note count, here 4, stands for no further note, also when the search
    // begins past the end.
    EXPECT_EQ(4u, NextVisibleNote(-1, 3));
    EXPECT_EQ(4u, NextVisibleNote(0, 7));
    Note(0).filterScore = 255;
    EXPECT_EQ(-1, PrevVisibleNote(1));
}

TEST_F(NoteOrder, FilterPercentAndPitchConversions) {
    // The percentage is 100 less half the threshold, held between 0 and 100: a threshold of 300
    // would give -50, and -10 would give 105.
    for (auto [threshold, percent] :
         {std::pair{100.0f, 50}, {0.0f, 100}, {200.0f, 0}, {300.0f, 0}, {-10.0f, 100}}) {
        g_noteFilterThreshold = threshold;
        EXPECT_EQ(percent, NoteFilterPercent()) << threshold;
    }
    // Pitch 69 is the reference frequency and an octave has 12 steps, so 880 gives 69 + 12 = 81.
    // Going back, pitch 9 lies 60 steps or five octaves down, which is 440 / 32 = 13.75.
    EXPECT_FLOAT_EQ(81.0f, FrequencyToPitch(880.0f, 440.0f));
    EXPECT_FLOAT_EQ(69.0f, FrequencyToPitch(440.0f, 440.0f));
    EXPECT_NEAR(60.0f, FrequencyToPitch(261.63f, 440.0f), 0.001f);
    EXPECT_FLOAT_EQ(440.0f, PitchToFrequency(69, 440.0f));
    EXPECT_FLOAT_EQ(13.75f, PitchToFrequency(9, 440.0f));
}

TEST_F(NoteOrder, ChordPitchSummaries) {
    NoteRecord& note = AddNote(0, 0, 1);
    note.chordCount = 3;
    note.chord[0].midiPitch = 60;
    note.chord[1].midiPitch = 67;
    note.chord[2].midiPitch = 67;
    // The mean of 60, 67 and 67 is 64.67, cut to 64. Entries 1 and 2 are equally high, and the
    // first of them is the answer.
    EXPECT_EQ(64, MeanChordPitch(-1, 0));
    EXPECT_EQ(1, HighestChordEntry(0));
    note.chordCount = 1;
    EXPECT_EQ(0, HighestChordEntry(0));
    note.chordCount = 0;
    // A note without chord entries gives 0, so the sum must not be divided by the count in that
    // case.
    EXPECT_EQ(0, MeanChordPitch(0, 0));

    NoteRecord& other = AddNote(0, 1, 2);
    other.chord[0].frequency = 123.0f;
    EXPECT_EQ(123.0f, ChordEntryPitch(&other, 0));
    other.chord[0].contour = MakeContour(0, 8, 2, 220.0f);
    // With a contour the pitch comes from the contour, although the entry still stores 123.
    EXPECT_NEAR(220.0f, ChordEntryPitch(&other, 0), 0.01f);
}

}  // namespace
}  // namespace model_test
