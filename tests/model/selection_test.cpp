/*
 * Tests which notes count as selected and what the selection calls do with them. There are two
 * sources: a list of note indices for the current track, and a time range that decides instead
 * while g_timeSelMode is set. Further tests cover times, bars and pitches derived from the
 * selection, and moving selected notes to another track. The calls work on global state, so each
 * test sets up the current track, list and range it needs before it asks.
 */
#include "model/selection.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "engine/resynth.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/model_fixture.h"
#include "model/timebase.h"
#include "platform/testing.h"
#include "trackview/trackview_state.h"

namespace model_test {
namespace {

// Gives each test two tracks without notes, with track 0 current. Hop size and sample rate are set
// as well as the frame length, because the tail tests compute seconds from them.
class Selection : public ModelTest {
protected:
    void SetUp() override {
        // The base fixture is set up first, since the tracks are added on top of its state.
        ModelTest::SetUp();
        AddTrack(u"Zero");
        AddTrack(u"One");
        g_currentTrack = 0;
        for (uint32_t t = 0; t < 2; ++t) {
            g_tracks[t].secondsPerFrame = kSpf;
            g_tracks[t].hopSamples = 512;
            g_tracks[t].waveFormat.nSamplesPerSec = 44100;
            g_tracks[t].frameCount = 861;  // about 10 s
        }
    }

    // Notes at 0, 1, 2, ... seconds, half a second long.
    void AddNotes(uint32_t track, int count) {
        // On a track without notes, index i is also the start time in seconds, which the expected
        // values below rely on.
        for (int i = 0; i < count; ++i) AddNote(track, static_cast<float>(i), i + 0.5f);
    }
    static NoteRecord& Note(uint32_t track, uint32_t index) {
        return g_tracks[track].noteLists[0].notes[index];
    }
    // Copies just the first g_selectedNoteCount entries, so stale ones behind them do not show.
    static std::vector<uint32_t> List() {
        return {g_selectedNotes, g_selectedNotes + g_selectedNoteCount};
    }
    // Turns on the range mode as well. Tests that want the bounds without the mode set the globals
    // directly.
    static void SetTimeRange(float start, float end) {
        g_timeSelMode = 1;
        g_timeSelStart = start;
        g_timeSelEnd = end;
    }
};

TEST_F(Selection, ListModeKeepsOneAscendingEntryPerNote) {
    AddNotes(0, 8);
    Note(0, 2).chordCount = 3;
    // Selecting twice, on a note with three chord entries, still has to give one list item.
    SelectNote(2);
    SelectNote(2);
    EXPECT_EQ(std::vector<uint32_t>{2}, List());
    EXPECT_TRUE(IsNoteSelected(0, 2));
    EXPECT_TRUE(IsChordEntrySelected(-1, 2, 1));  // any entry of a listed note
    EXPECT_FALSE(IsNoteSelected(1, 2));           // another track
    DeselectNote(2);
    EXPECT_TRUE(List().empty());

    // Added out of order to show that each add puts the note in its sorted place.
    for (int32_t n : {7, 3, 5}) SelectNote(n);
    EXPECT_EQ((std::vector<uint32_t>{3, 5, 7}), List());
    // The list holds notes and not chord entries, so two entries of note 4 add it once and a
    // single deselect removes it.
    SelectChordEntry(4, 0);
    SelectChordEntry(4, 1);
    EXPECT_EQ((std::vector<uint32_t>{3, 4, 5, 7}), List());
    DeselectChordEntry(4);
    EXPECT_EQ((std::vector<uint32_t>{3, 5, 7}), List());

    // After a sort has renumbered the list out of order, an add still leaves
    // it ascending.
    g_selectedNotes[0] = 6;
    // The list is now 6, 5, 7. Merely inserting 1 before the first larger item would give 1, 6, 5,
    // 7, so the add has to sort the whole list.
    SelectNote(1);
    EXPECT_EQ((std::vector<uint32_t>{1, 5, 6, 7}), List());
}

// Covers notes that must not enter the list. With these track flags and this threshold, note 1 is
// hidden by its filter score, and neither way of selecting may add it. Indices past the end or
// below zero are ignored.
TEST_F(Selection, HiddenMissingAndEntrylessNotes) {
    AddNotes(0, 3);
    g_tracks[0].flags = kTrackAudioNotes;
    g_noteFilterThreshold = 0.0f;
    Note(0, 1).filterScore = 255;
    SelectNote(1);
    SelectChordEntry(1, 0);
    SelectNote(17);
    SelectNote(-1);
    EXPECT_TRUE(List().empty());

    // A note without chord entries tests as selected although the list is empty. A negative note
    // or entry index tests as not selected.
    Note(0, 2).chordCount = 0;
    EXPECT_TRUE(IsNoteSelected(0, 2));
    EXPECT_FALSE(IsNoteSelected(0, -1));
    EXPECT_FALSE(IsChordEntrySelected(0, 0, -1));
}

TEST_F(Selection, TimeRangeMode) {
    AddNote(0, 1.99995f, 3.0f);
    AddNote(0, 4.0f, 5.0f);
    AddNote(0, 3.0f, 3.5f);
    Note(0, 1).chordCount = 3;
    // Note 0 starts 0.00005 s before the range and still counts as inside. Note 1 starts exactly
    // at the end and does not.
    SetTimeRange(2.0f, 4.0f);
    EXPECT_TRUE(IsNoteSelected(0, 0));
    EXPECT_FALSE(IsNoteSelected(0, 1));
    EXPECT_TRUE(IsNoteSelected(-1, 2));

    // A note outside the range is listed once per chord entry; one inside it
    // is not listed at all.
    SelectNote(1);
    SelectNote(0);
    EXPECT_EQ((std::vector<uint32_t>{1, 1, 1}), List());
    EXPECT_FALSE(IsNoteSelected(0, 1));  // the range alone decides the test
    // With the mode off the list counts again, and its three copies of note 1 make the note
    // selected.
    g_timeSelMode = 0;
    EXPECT_TRUE(IsNoteSelected(0, 1));
    g_timeSelMode = 1;

    // Once a track is marked, the range holds for marked tracks only. Track 0 drops out while just
    // track 1 is marked and returns when it is marked too.
    g_trackSelected[1] = 1;
    for (int32_t n = 0; n < 3; ++n) EXPECT_FALSE(IsNoteSelected(0, n)) << n;
    g_trackSelected[0] = 1;
    EXPECT_TRUE(IsNoteSelected(0, 0));

    // A range of zero length selects nothing, not even note 2, which starts exactly at 3.0.
    SetTimeRange(3.0f, 3.0f);
    for (int32_t n = 0; n < 3; ++n) EXPECT_FALSE(IsChordEntrySelected(0, n, 0)) << n;
}

TEST_F(Selection, TheListNeverGrowsPastItsCapacity) {
    AddNotes(0, 2);
    // Fills the list by hand with note 0, so that a write of note 1 into the last slot would be
    // seen even if the count stayed the same.
    for (uint32_t i = 0; i < kMaxSelectedNotes; ++i) g_selectedNotes[i] = 0;
    g_selectedNoteCount = kMaxSelectedNotes;
    SelectNote(1);
    SelectChordEntry(1, 0);
    // The toggle takes only an entry number and finds its note through g_currentNote.
    g_currentNote = 1;
    ToggleChordEntrySelection(0);
    EXPECT_EQ(kMaxSelectedNotes, g_selectedNoteCount);
    EXPECT_EQ(0u, g_selectedNotes[kMaxSelectedNotes - 1]);
}

// Both toggles act on g_currentNote, and a second call undoes the first.
TEST_F(Selection, TogglesClearAndFind) {
    AddNotes(0, 4);
    g_currentNote = 2;
    ToggleCurrentNoteSelection();
    EXPECT_EQ(std::vector<uint32_t>{2}, List());
    ToggleCurrentNoteSelection();
    EXPECT_TRUE(List().empty());
    ToggleChordEntrySelection(0);
    EXPECT_EQ(std::vector<uint32_t>{2}, List());
    ToggleChordEntrySelection(0);
    EXPECT_TRUE(List().empty());

    SelectNote(1);
    // The flag in the note is kept apart from the list, and clearing the selection has to reset
    // both.
    Note(0, 1).flags |= kNoteSelected;
    ClearNoteSelection();
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(0, Note(0, 1).flags & kNoteSelected);

    int32_t note = 0;
    int32_t entry = 0;
    Note(0, 3).chordCount = 2;
    // The search goes by the address of the entry within one track. The same pointer is therefore
    // not found in track 1, and both results become -1.
    FindChordEntry(0, &Note(0, 3).chord[1], &note, &entry);
    EXPECT_EQ(3, note);
    EXPECT_EQ(1, entry);
    FindChordEntry(1, &Note(0, 3).chord[1], &note, &entry);
    EXPECT_EQ(-1, note);
    EXPECT_EQ(-1, entry);
}

TEST_F(Selection, NotesInATimeRangeWithAndWithoutOverlap) {
    AddNote(0, 0.5f, 1.0f);          // before
    AddNote(0, 1.5f, 2.5f);          // starts inside, ends after
    AddNote(0, 1.2f, 1.8f);          // inside
    AddNote(0, 0.9f, 1.2f);          // starts before, ends inside
    AddNote(0, 1.00005f, 1.99995f);  // inside within the tolerance
    g_timeSelStart = 1.0f;
    g_timeSelEnd = 2.0f;
    // FALSE takes only notes that lie wholly within the range, while TRUE adds those that overlap
    // or touch it. The second call leaves notes 2 and 4 in the list once each.
    SelectNotesInTimeRange(FALSE);
    EXPECT_EQ((std::vector<uint32_t>{2, 4}), List());
    SelectNotesInTimeRange(TRUE);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4}), List());  // note 0 touches the start
}

TEST_F(Selection, IndexRangeTimeSpanAndPitchBounds) {
    AddNotes(0, 6);
    int32_t low = 0;
    int32_t high = 0;
    float start = 0;
    float end = 0;
    // With nothing selected the outputs are set to -1, replacing the zeroes they start with.
    SelectedNoteIndexRange(&low, &high);
    EXPECT_EQ(-1, low);
    EXPECT_EQ(-1, high);
    SelectedNotesTimeSpan(&start, &end);
    EXPECT_EQ(-1.0f, start);
    EXPECT_EQ(-1.0f, end);

    for (int32_t n : {4, 1, 3}) SelectNote(n);
    SelectedNoteIndexRange(&low, &high);
    EXPECT_EQ(1, low);
    EXPECT_EQ(4, high);

    // Note 4 sounds on for a tail of level 4 (0x0008): 4 x 12 x 512 / 44100 s.
    Note(0, 4).chord[0].contour = MakeContour(0, 10, 2, 440.0f, 0x0008);
    // The tail is about 0.557 s, so the span runs from the start of note 1 to about 5.057 s, past
    // the written end of note 4.
    SelectedNotesTimeSpan(&start, &end);
    EXPECT_FLOAT_EQ(1.0f, start);
    EXPECT_FLOAT_EQ(4.5f + 4 * 12 * 512 / 44100.0f, end);

    uint8_t lowest = 0;
    uint8_t highest = 0;
    // Note 3 is in the list and note 2 is not. For an unselected note the bounds come back as 255
    // and 0, with the lowest above the highest.
    SelectedNotePitchBounds(3, &lowest, &highest);
    EXPECT_EQ(60, lowest);
    EXPECT_EQ(60, highest);
    SelectedNotePitchBounds(2, &lowest, &highest);
    EXPECT_EQ(255, lowest);
    EXPECT_EQ(0, highest);
}

// Three flag bits add up to the level: 0x0008 counts 4, 0x0002 counts 2 and 0x0080 counts 1. All
// three, 0x008A, give 7 units of 12 hops, about 0.975 s. Other bits, as in 0x8001, add nothing.
TEST_F(Selection, TailLevelFromTheContourFlags) {
    NoteRecord& note = AddNote(0, 0.0f, 1.0f);
    EXPECT_EQ(0.0f, NoteTailExtension(&note));  // no contour
    note.chord[0].contour = MakeContour(0, 4, 1, 440.0f);
    const float unit = 12 * 512 / 44100.0f;
    struct Case {
        uint16_t flags;
        int level;
    };
    for (const Case& c : {Case{0, 0}, Case{0x0008, 4}, Case{0x0002, 2}, Case{0x0080, 1},
                          Case{0x008A, 7}, Case{0x8001, 0}}) {
        note.chord[0].contour->flags = c.flags;
        EXPECT_FLOAT_EQ(c.level * unit, NoteTailExtension(&note)) << c.flags;
    }
    // A sample rate of zero gives no tail instead of a division by zero.
    g_tracks[0].waveFormat.nSamplesPerSec = 0;
    EXPECT_EQ(0.0f, NoteTailExtension(&note));
}

TEST_F(Selection, StartAndEndOfTheSelection) {
    AddNotes(0, 4);
    const float duration = static_cast<float>(GetTrackDuration(0));
    // The argument chooses the answer for an empty selection: FALSE gives the start of the track,
    // TRUE its end.
    EXPECT_EQ(0.0f, SelectionStartTime(FALSE));
    EXPECT_FLOAT_EQ(duration, SelectionStartTime(TRUE));
    EXPECT_FLOAT_EQ(duration, SelectionEndTime());

    SelectNote(2);
    SelectNote(1);
    // The earliest start comes from note 1 and the latest end from note 2.
    EXPECT_FLOAT_EQ(1.0f, SelectionStartTime(FALSE));
    EXPECT_FLOAT_EQ(2.5f, SelectionEndTime());

    // An active range takes precedence over the two listed notes. This is a separate switch from
    // g_timeSelMode.
    g_timeSelActive = 1;
    g_timeSelStart = 0.25f;
    g_timeSelEnd = 3.0f;
    EXPECT_FLOAT_EQ(0.25f, SelectionStartTime(FALSE));
    EXPECT_FLOAT_EQ(3.0f, SelectionEndTime());
    g_timeSelStart = g_timeSelEnd = -1.0f;
    EXPECT_EQ(0.0f, SelectionStartTime(FALSE));  // the list is not consulted
    EXPECT_FLOAT_EQ(duration, SelectionEndTime());

    // In bars: before the end the time converts; at the end the stored bar,
    // else the reference track's bar count.
    g_tracks[0].barOrigin = 0.0f;
    // Bars end at 2 and 4 s, so 3 s lies halfway through the second bar, at 1.5. The range end is
    // still -1, which stands for the end of the track and gives the bar count of 2 until a stored
    // bar replaces it.
    g_tracks[0].barEnd[0] = 2.0f;
    g_tracks[0].barEnd[1] = 4.0f;
    g_tracks[0].barCount = 2;
    g_timeSelStart = 3.0f;
    EXPECT_FLOAT_EQ(1.5f, SelectionStartBar());
    EXPECT_FLOAT_EQ(2.0f, SelectionEndBar());
    g_timeSelEndBar = 1.75f;
    EXPECT_FLOAT_EQ(1.75f, SelectionEndBar());
}

TEST_F(Selection, SelectedBars) {
    g_selectedBars[0] = 4;
    g_selectedBars[1] = 9;
    g_selectedBars[2] = 3;
    // Only the first two entries count, so the 3 left in the third slot is not a selected bar.
    g_selectedBarCount = 2;
    EXPECT_TRUE(IsBarSelected(9));
    EXPECT_FALSE(IsBarSelected(3));
    EXPECT_FALSE(IsBarSelected(-1));
}

// The notes at 0, 1 and 2 s join one at 1.25 s. In time order the moved notes land at 0, 1 and 3,
// and the selection has to follow them there.
TEST_F(Selection, SwitchingTrackMovesTheNotesAndKeepsThemSelected) {
    AddNotes(0, 3);
    AddNote(1, 1.25f, 1.5f);
    Note(0, 1).chord[0].contour = MakeContour(0, 10, 2, 440.0f);
    for (int32_t n = 0; n < 3; ++n) SelectNote(n);
    Note(1, 0).flags |= kNoteKeepSelection;  // a stale mark is not kept
    g_trackSelected[0] = 1;

    EXPECT_TRUE(SwitchTrackKeepSelection(1));
    // With the source gone, the target slides from index 1 to 0, so the checks below look at track
    // 0.
    ASSERT_EQ(1u, g_trackCount);  // the emptied source went
    EXPECT_EQ(0, g_currentTrack);
    const NoteList& notes = g_tracks[0].noteLists[0];
    ASSERT_EQ(4u, notes.count);
    EXPECT_EQ(u"One", std::u16string(g_tracks[0].name));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 3}), List());
    EXPECT_FLOAT_EQ(1.0f, notes.notes[1].start);
    EXPECT_NE(nullptr, notes.notes[1].chord[0].contour);
    for (uint32_t n = 0; n < notes.count; ++n)
        EXPECT_EQ(0, notes.notes[n].flags & kNoteKeepSelection) << n;
}

// Only note 1 moves, so both tracks stay and the target keeps index 1. The moved note is the first
// there, which makes its new list index 0.
TEST_F(Selection, SwitchingKeepsASourceThatStillHasNotes) {
    AddNotes(0, 3);
    SelectNote(1);
    g_trackSelected[0] = 1;
    EXPECT_TRUE(SwitchTrackKeepSelection(1));
    EXPECT_EQ(2u, g_trackCount);
    EXPECT_EQ(1, g_currentTrack);
    EXPECT_EQ(2u, g_tracks[0].noteLists[0].count);
    EXPECT_EQ(std::vector<uint32_t>{0}, List());
    EXPECT_EQ(1, g_trackSelected[0]);  // the track flags come back
    EXPECT_EQ(0, g_trackSelected[1]);

    // Switching to the current track or to one that does not exist is refused.
    EXPECT_FALSE(SwitchTrackKeepSelection(1));  // already current
    EXPECT_FALSE(SwitchTrackKeepSelection(7));
}

}  // namespace
}  // namespace model_test
