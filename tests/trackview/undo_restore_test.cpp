/*
 * Checks that UndoTracks and RedoTracks bring back notes, selection and zoom, and that damaged
 * trace files leave the model alone. StoreEditStep followed by direct changes to the notes plays
 * the part of an edit; the undo then takes the notes from the step's model file, joins contours to
 * them by id and puts back the traces kept in the step's trace file. UndoTraces leaves the ring
 * out and calls WriteUndoNotes and ReadUndoNotes on a file whose bytes it can alter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/globals.h"
#include "engine/analysis_setup.h"
#include "model/contour.h"
#include "model/contour_edits.h"
#include "model/globals.h"
#include "model/note_edits.h"
#include "platform/testing.h"
#include "support/contour_builder.h"
#include "support/signals.h"
#include "support/temp_shared_folder.h"
#include "trackview/hover.h"
#include "trackview/pitch_mapping.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_fixture.h"
#include "trackview/trackview_state.h"
#include "trackview/undo_note_list.h"
#include "trackview/view_layout.h"

namespace trackview_test {
namespace {

using model_test::MakeContour;

class UndoRestore : public TrackViewTest {
protected:
    void SetUp() override {
        TrackViewTest::SetUp();
        folder_.emplace();
        platform::testing::SetDiskFreeSpace(uint64_t(1) << 30);
        ResetUndoRing();
        track_ = AddTrack(u"Piano", kTrackNoWorkFile);
        g_tracks[track_].hopSamples = 512;  // the reader checks it against the frame period
        g_currentTrack = static_cast<int32_t>(track_);
        AddNote(track_, 1.0f, 2.0f, 60);
        AddNote(track_, 2.0f, 3.0f, 62);
    }
    void TearDown() override {
        platform::testing::SetDiskFreeSpace(std::nullopt);
        ResetUndoRing();
        TrackViewTest::TearDown();
    }
    // Looked up anew at each call, because an undo can replace the lists; a reference kept across
    // it may name notes that are gone.
    NoteList& Notes() { return g_tracks[g_currentTrack].noteLists[0]; }
    std::string UndoFile(const char* prefix, int slot) const {
        char name[32];
        snprintf(name, sizeof name, "MVUndo/%s%04x", prefix, slot);
        return folder_->file(name);
    }
    std::u16string Path(const std::string& name) const {
        return test_signals::SystemPath(folder_->file(name));
    }
    // What an edit does first: a step of the current track's notes.
    void StoreEditStep() {
        UndoNoteList list;
        AddTrackToUndoList(g_currentTrack, &list);
        ASSERT_TRUE(StoreUndoStep(&list, FALSE));
        // A stored step leaves the flag at 1. The change that follows makes the model differ from
        // that step, so the flag is cleared here.
        g_trackUndoSaved = 0;
    }

    std::optional<test_signals::TempSharedFolder> folder_;
    uint32_t track_ = 0;
};

TEST_F(UndoRestore, UndoLandsBeforeTheEditAndRedoReturnsToIt) {
    g_selectedNotes[0] = 1;
    g_selectedNoteCount = 1;
    g_trackViewZoom = 8.0f;
    StoreEditStep();
    // The edit: a changed pitch, a deleted note, another selection and zoom.
    Notes().notes[0].chord[0].midiPitch = 67;
    ASSERT_TRUE(DeleteNote(1));
    g_selectedNoteCount = 0;
    g_trackViewZoom = 2.0f;

    const int beeps = platform::testing::BeepCount();
    // The test has stored one step only, so this undo must itself keep the edited state, which the
    // redo below returns to.
    UndoTracks();
    ASSERT_EQ(2u, Notes().count);
    EXPECT_EQ(60, Notes().notes[0].chord[0].midiPitch);
    EXPECT_FLOAT_EQ(2.0f, Notes().notes[1].start);
    EXPECT_EQ(1u, g_selectedNoteCount);
    EXPECT_EQ(1u, g_selectedNotes[0]);
    EXPECT_FLOAT_EQ(8.0f, g_trackViewZoom);
    EXPECT_EQ(0, g_currentTrack);
    EXPECT_TRUE(CanRedoTracks());

    UndoTracks();  // the oldest step: nothing before it
    EXPECT_EQ(beeps + 1, platform::testing::BeepCount());
    EXPECT_EQ(2u, Notes().count);

    RedoTracks();
    ASSERT_EQ(1u, Notes().count);
    EXPECT_EQ(67, Notes().notes[0].chord[0].midiPitch);
    EXPECT_EQ(0u, g_selectedNoteCount);
    EXPECT_FLOAT_EQ(2.0f, g_trackViewZoom);
    EXPECT_FALSE(CanRedoTracks());

    RedoTracks();  // the newest step: nothing after it
    EXPECT_EQ(beeps + 2, platform::testing::BeepCount());
    EXPECT_EQ(1u, Notes().count);
}

// Undo restores the notes, not the view: the note mode in use stays, unless
// the track cannot be shown in it (Sonivell Mode is for audio notes).
TEST_F(UndoRestore, UndoKeepsTheNoteModeInUse) {
    const struct {
        bool audio;
        uint32_t before, after;
    } cases[] = {
        {true, kNoteModeTranscription, kNoteModeTranscription},
        {true, kNoteModeSonivell, kNoteModeSonivell},
        {false, kNoteModeTranscription, kNoteModeTranscription},
        {false, kNoteModeSonivell, kNoteModeTranscription},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.audio << " " << c.before);
        ResetUndoRing();
        if (c.audio)
            g_tracks[track_].flags |= kTrackAudioNotes;
        else
            g_tracks[track_].flags &= ~kTrackAudioNotes;
        StoreEditStep();
        Notes().notes[0].start += 0.25f;  // a note moved
        // Set after the step is stored, so the slot holds the mode of the round before: in the
        // second round it holds transcription while Sonivell is in use, and Sonivell must stay.
        g_noteMode = c.before;
        UndoTracks();
        EXPECT_FLOAT_EQ(1.0f, Notes().notes[0].start);
        EXPECT_EQ(c.after, g_noteMode);
    }
}

// The read-out under a pointer that has not moved shows the notes as the
// Undo (and the Redo) left them, not as they were before it.
TEST_F(UndoRestore, TheReadOutUnderThePointerFollowsUndoAndRedo) {
    constexpr int32_t kWidth = 800, kHeight = 700;
    g_viewPixelsPerSecond = 32.0f;
    g_trackViewZoom = 4.0f;
    g_scaleMode = kScaleModeChromatic;
    g_noteMode = kNoteModeTranscription;
    g_displayLowHz = 30.0f;
    // A popup without a border at 0, 0 has the same client and screen coordinates, so the point
    // computed below can go straight to SetCursorPos.
    g_hwndWaveview = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, kWidth,
                                     kHeight, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(IsRealHandle(g_hwndWaveview));
    // The pointer rests in the middle of the first note (C4, 1 s to 2 s).
    const NoteRecord& note = Notes().notes[0];
    const PitchPaneGeometry geometry = MeasurePitchPaneGeometry(kHeight);
    int32_t lower = 0, upper = 0;
    NoteEntryYRange(note, 0, note.start, note.start, geometry, &lower, &upper);
    // Half-way through the note: 1.5 s * 32 pixels * zoom 4 = 192 pixels on from the time origin,
    // and the middle of its row less the scroll.
    const POINT at{static_cast<LONG>(TimeOriginX() - 1 + 1.5 * 32.0 * g_trackViewZoom + 0.5),
                   static_cast<LONG>((lower + upper) / 2 + 1 - g_pitchScrollY)};
    SetCursorPos(at.x, at.y);
    UpdateHoverAtPointer();
    ASSERT_EQ(0, g_readoutNote);
    ASSERT_EQ(u"C4", std::u16string(g_readoutPitchName));

    // The note moved up a fifth, away from under the pointer.
    StoreEditStep();
    Notes().notes[0].chord[0].midiPitch = 67;
    UpdateHoverAtPointer();
    ASSERT_EQ(-1, g_readoutNote);
    // What the status shows with no note under the pointer; the redo must bring it back.
    const std::u16string title = g_readoutStatus;

    // No UpdateHoverAtPointer follows from here on, so the undo and the redo have to refresh the
    // read-out themselves.
    UndoTracks();
    ASSERT_EQ(60, Notes().notes[0].chord[0].midiPitch);
    EXPECT_EQ(u"NOTE", std::u16string(g_readoutStatus));
    EXPECT_EQ(u"C4", std::u16string(g_readoutPitchName));
    EXPECT_EQ(0, g_readoutNote);
    RedoTracks();
    ASSERT_EQ(67, Notes().notes[0].chord[0].midiPitch);
    EXPECT_EQ(-1, g_readoutNote);
    EXPECT_EQ(title, std::u16string(g_readoutStatus));

    DestroyWindow(g_hwndWaveview);
    // The handle of the destroyed window must not stay in the global for later tests.
    g_hwndWaveview = reinterpret_cast<HWND>(3);
}

TEST_F(UndoRestore, ASlotWithoutItsModelFileLeavesTheModel) {
    Notes().notes[0].chord[0].contour = MakeContour(0, 20, 2, 261.6f);
    StoreEditStep();
    // The trace file of slot 0 stays, so only the missing model can keep the undo from using it.
    ASSERT_TRUE(std::filesystem::remove(UndoFile("Undo", 0)));
    AddNote(track_, 4.0f, 5.0f, 64);
    NoteContour* trace = Notes().notes[0].chord[0].contour;

    UndoTracks();
    ASSERT_EQ(3u, Notes().count);
    EXPECT_EQ(64, Notes().notes[2].chord[0].midiPitch);
    // The slot's traces would land on other notes: none are read.
    EXPECT_EQ(trace, Notes().notes[0].chord[0].contour);
}

TEST_F(UndoRestore, ContoursFindTheirNotesAgainById) {
    NoteContour* first = MakeContour(0, 20, 2, 261.6f);
    NoteContour* second = MakeContour(0, 20, 2, 293.7f);
    first->id = 41;
    second->id = 42;
    Notes().notes[0].chord[0].contour = first;
    Notes().notes[1].chord[0].contour = second;
    ASSERT_TRUE(StoreUndoStep(nullptr, FALSE));  // no traces in the step's file
    g_trackUndoSaved = 0;
    // The edit swaps the notes (as a re-sort would) and adds one with a trace.
    std::swap(Notes().notes[0], Notes().notes[1]);
    AddNote(track_, 4.0f, 5.0f, 64).chord[0].contour = MakeContour(0, 20, 2, 329.6f);

    UndoTracks();
    ASSERT_EQ(2u, Notes().count);
    EXPECT_EQ(first, Notes().notes[0].chord[0].contour);
    EXPECT_EQ(second, Notes().notes[1].chord[0].contour);
    EXPECT_EQ(60, Notes().notes[0].chord[0].midiPitch);
}

TEST_F(UndoRestore, TheTracesOfTheListedNotesComeBackAsStored) {
    Notes().notes[0].chord[0].contour = MakeContour(0, 20, 2, 261.6f);
    StoreEditStep();
    // The edit changes the trace in place: only the step's trace file has it.
    NoteContour* trace = Notes().notes[0].chord[0].contour;
    // The id stays the same, so matching by id alone would bring back these 5 frames at 300 Hz.
    trace->endFrame = trace->firstFrame + 5;
    SetContourFundamental(trace, trace->firstFrame, 300.0f, true);

    UndoTracks();
    const NoteContour* restored = Notes().notes[0].chord[0].contour;
    ASSERT_NE(nullptr, restored);
    EXPECT_EQ(20, ContourFrames(restored));
    EXPECT_FLOAT_EQ(261.6f, ContourFundamentalAt(restored, restored->firstFrame));
}

// A redo needs the index to be short of the newest step, which is in slot (oldest + count - 1) mod
// 76. With oldest 70 and count 20 that is slot 13, so slot 5 has steps ahead of it; with oldest 11
// and count 75 it is slot 9, and slot 10 is the free one.
TEST_F(UndoRestore, RedoNeedsAStepAheadInTheRing) {
    struct Case {
        int32_t index, oldest, count;
        bool redo;
    };
    for (const Case& c : {Case{0, 0, 0, false}, Case{0, 0, 2, true}, Case{1, 0, 2, false},
                          Case{73, 0, 75, true}, Case{74, 0, 75, false}, Case{75, 0, 75, false},
                          Case{10, 11, 75, false}, Case{5, 70, 20, true}}) {
        g_undoIndex = c.index;
        g_undoOldest = c.oldest;
        g_undoCount = c.count;
        EXPECT_EQ(c.redo, CanRedoTracks()) << c.index << " " << c.oldest << " " << c.count;
    }
    ResetUndoRing();
}

// Keeps the bytes of a valid trace file for note 0 in good_, for the tests to damage and read
// back.
class UndoTraces : public UndoRestore {
protected:
    void SetUp() override {
        UndoRestore::SetUp();
        Notes().notes[0].chord[0].contour = MakeContour(0, 20, 2, 261.6f);
        UndoNoteList list;
        list.notes.push_back({g_currentTrack, 0});
        ASSERT_TRUE(WriteUndoNotes(Path("traces").c_str(), &list));
        good_ = test_signals::ReadFile(folder_->file("traces"));
        // The tests change bytes 4 to 7 and cut 3 off the end, so the file must reach past its 8
        // leading bytes.
        ASSERT_GT(good_.size(), 8u);
    }
    bool Read(const std::vector<uint8_t>& bytes) {
        EXPECT_TRUE(test_signals::WriteFile(folder_->file("traces"), bytes));
        return ReadUndoNotes(Path("traces").c_str());
    }
    std::vector<uint8_t> good_;
};

TEST_F(UndoTraces, AGoodFilePutsTheTraceBack) {
    NoteContour* before = Notes().notes[0].chord[0].contour;
    const int32_t frames = ContourFrames(before);
    before->endFrame = before->firstFrame + 3;  // changed by an edit
    EXPECT_TRUE(Read(good_));
    const NoteContour* after = Notes().notes[0].chord[0].contour;
    ASSERT_NE(nullptr, after);
    EXPECT_EQ(frames, ContourFrames(after));
    EXPECT_FLOAT_EQ(261.6f, ContourFundamentalAt(after, after->firstFrame));
}

TEST_F(UndoTraces, AnEntryThatDoesNotFitIsSkipped) {
    // Layout: count (4), track (1), note (2), k (1), then the records.
    std::vector<uint8_t> pastTheNotes = good_;
    // The low byte of the note index: 7, where the track has two notes.
    pastTheNotes[5] = 7;
    std::vector<uint8_t> elevenEntries = good_;
    elevenEntries[7] = 11;
    // The added records make the file long enough for 11, so what does not fit is k itself and not
    // the length.
    elevenEntries.insert(elevenEntries.end(), 10 * 4, 0);  // ten empty records
    std::vector<uint8_t> noSuchTrack = good_;
    noSuchTrack[4] = 3;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool read;
    };
    // An entry that fits nowhere is passed over and the read still succeeds; a file that ends too
    // early fails the read. In both the note keeps the very same contour, so a record cut short
    // must not replace it halfway.
    for (const Case& c :
         {Case{"note past the count", pastTheNotes, true}, Case{"k = 11", elevenEntries, true},
          Case{"track past the count", noSuchTrack, true},
          Case{"truncated", std::vector<uint8_t>(good_.begin(), good_.end() - 3), false},
          Case{"count past the data", {200, 0, 0, 0, 0, 0, 0, 0}, false}}) {
        NoteContour* before = Notes().notes[0].chord[0].contour;
        EXPECT_EQ(c.read, Read(c.bytes)) << c.name;
        EXPECT_EQ(before, Notes().notes[0].chord[0].contour) << c.name;
    }
}

// The entry is written even though the note has no trace, and reading it back takes away the one
// an edit added.
TEST_F(UndoTraces, AStoredEmptyTraceLeavesNoContour) {
    UndoNoteList list;
    list.notes.push_back({g_currentTrack, 1});  // note 1 has no trace
    ASSERT_TRUE(WriteUndoNotes(Path("empty").c_str(), &list));
    Notes().notes[1].chord[0].contour = MakeContour(0, 20, 2, 293.7f);
    EXPECT_TRUE(ReadUndoNotes(Path("empty").c_str()));
    EXPECT_EQ(nullptr, Notes().notes[1].chord[0].contour);
}

TEST_F(UndoTraces, IndexesPastSixteenBitsAreLeftOutOfTheFile) {
    UndoNoteList list;
    // 70000 needs more than the two bytes of the note field; cut to 16 bits it would name note
    // 4464. The equal files show that the entry count leaves it out too.
    list.notes.push_back({g_currentTrack, 70000});  // no such note either way
    list.notes.push_back({g_currentTrack, 0});
    ASSERT_TRUE(WriteUndoNotes(Path("wide").c_str(), &list));
    EXPECT_EQ(good_, test_signals::ReadFile(folder_->file("wide")));
}

TEST_F(UndoRestore, TheListTakesTheSelectionAndWhatOverlapsIt) {
    AddNote(track_, 2.5f, 4.0f, 64);  // overlaps note 1 only
    AddNote(track_, 5.0f, 6.0f, 65);  // overlaps nothing
    g_selectedNotes[0] = 1;
    g_selectedNotes[1] = 0;
    g_selectedNoteCount = 2;
    UndoNoteList list;
    FillUndoListFromSelection(&list, FALSE);
    ASSERT_EQ(2u, list.notes.size());
    EXPECT_EQ(1, list.notes[0].note);
    EXPECT_EQ(0, list.notes[1].note);
    // The second fill replaces the first. Note 2 (2.5 to 4 s) follows note 1, which it overlaps;
    // note 0 ends at 2 s, where note 1 starts, and is listed once in its own turn.
    FillUndoListFromSelection(&list, TRUE);
    std::vector<int32_t> notes;
    for (const UndoNoteSlot& slot : list.notes) notes.push_back(slot.note);
    EXPECT_EQ((std::vector<int32_t>{1, 2, 0}), notes);
    FreeUndoNoteList(&list);
    EXPECT_TRUE(list.notes.empty());
}

TEST_F(UndoRestore, PitchTraceCopiesFollowTheNote) {
    NoteRecord& note = Notes().notes[1];
    note.chord[0].contour = MakeContour(0, 20, 2, 293.7f);
    ASSERT_TRUE(CopyNotePitchTraces(&note));
    ASSERT_NE(nullptr, g_previewContours[0]);
    // The copy's frames count from the start of the track: 2.0005 s / (512/44100) = 172.3, cut to
    // 172, so the 20 frames run from 172 to 192, while the note's own contour starts at 0.
    const int32_t offset = static_cast<int32_t>((2.0 + 0.0005) / kFrameSeconds);
    EXPECT_EQ(offset, g_previewContours[0]->firstFrame);
    EXPECT_EQ(offset + 20, g_previewContours[0]->endFrame);
    EXPECT_NE(note.chord[0].contour, g_previewContours[0]);
    // The preview contours are global and would outlast the test.
    FreePreviewContours();
}

}  // namespace
}  // namespace trackview_test
