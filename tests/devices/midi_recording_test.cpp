/*
 * Drives MIDI keyboard recording through the same ToggleRecording command that starts and stops
 * it, with a manual clock and injected messages in place of real hardware. The fixture opens the
 * live port, picks the input by name and clears the globals that steer a recording. A case starts
 * the command, queues time-stamped messages, then polls so that the clock passes them and the
 * record timer collects them. After the stop, the checks read the notes from g_tracks. The order
 * matters: messages are stamped relative to the clock at the moment of queueing, so moving the
 * clock in between shifts them.
 */
#include "devices/midi_recording.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/globals.h"
#include "app/program_entry.h"
#include "app/track_part.h"
#include "devices/audio_state.h"
#include "devices/devices_fixture.h"
#include "devices/midi_input.h"
#include "devices/recording.h"
#include "model/globals.h"
#include "model/records.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "trackview/track_undo.h"

namespace midi_recording_test {

namespace pt = platform::testing;

// REFERENCE_TIME counts units of 100 ns, so one millisecond is 10,000 of them.
constexpr REFERENCE_TIME kUnitsPerMs = 10000;

// The record command with the MIDI keyboard chosen as the source ("Loopback
// In"), no tracks, no count-in unless a case asks for one.
class MidiRecording : public devices_test::DevicesTest {
protected:
    // Leaves a working port and a valid g_midiInputDevice, or fails the test. COM must be up
    // before the port object is used, and the port is activated before its devices are enumerated.
    void SetUp() override {
        DevicesTest::SetUp();
        pt::UseManualClock(20000);
        pt::SetRealSoundDevicesVisible(false);
        pt::SetDiskFreeSpace(uint64_t(1) << 40);
        CreateTrackPartMutexes();
        RemoveAllTracks(TRUE, FALSE);
        g_currentTrack = -1;
        g_applicationMode = 0;  // no new-track dialogs
        g_newTrackFlagsMode = 0;
        g_resetBeforeRecording = 0;  // an earlier test's tray mode may have asked for a reset
        g_songTempo = 120;
        g_midiDeviceMode = 0;
        ASSERT_EQ(S_OK, CoInitialize(nullptr));
        g_midiLiveCntrl = new MIDILivePortCntrl();
        ASSERT_EQ(1, g_midiLiveCntrl->ActivatePort());
        g_midiInputDeviceCount = 0;
        ASSERT_EQ(1, g_midiLiveCntrl->EnumerateMIDIRecordingDevices());
        // The index is looked up by name since the position in the list is not fixed; -1 remains
        // when the name is absent, and the check below then fails.
        g_midiInputDevice = -1;
        for (int32_t i = 0; i < g_midiInputDeviceCount; ++i)
            if (std::u16string(g_midiInputDeviceNames[i]) == u"Loopback In") g_midiInputDevice = i;
        ASSERT_GE(g_midiInputDevice, 0);
        g_recordFromMidiKeyboard = 1;
    }
    // Stops a recording or count-in that a failed case left running while the port object still
    // exists, then frees that object before COM is closed.
    void TearDown() override {
        if (g_midiRecording || g_midiCountInPending) ToggleRecording(FALSE);
        g_midiCountInPending = 0;
        g_recordFromMidiKeyboard = 0;
        delete g_midiLiveCntrl;
        g_midiLiveCntrl = nullptr;
        CoUninitialize();
        g_applicationMode = 1;
        DevicesTest::TearDown();
    }

    // Plays a message that far after now, then lets the clock pass it.
    static void PlayAfter(std::vector<uint8_t> bytes, uint32_t milliseconds) {
        // Only queues the message with an absolute time stamp; a later Poll or AdvanceClock moves
        // the clock past it. At clock 20000, a delay of 500 gives 20500 * 10000 = 205,000,000
        // units. The cast widens before the multiplication, which in 32 unsigned bits would
        // overflow beyond about 429 seconds.
        pt::InjectMidiInput(
            u"Loopback In", bytes,
            static_cast<REFERENCE_TIME>(pt::PeekClock() + milliseconds) * kUnitsPerMs);
    }
    // The clock moves first, so messages due within this step are already in the past when the
    // timer procedure runs. It is called directly, without a message loop.
    static void Poll(uint32_t milliseconds) {
        pt::AdvanceClock(milliseconds);
        MidiRecordTimer(nullptr, WM_TIMER, kMidiRecordTimer, 0);
    }
    // The count-in's timer fires.
    static void EndCountIn() {
        // The timer procedure is handed a real window handle, which lives just for this call.
        HWND timerWindow =
            CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        StartMidiRecording(timerWindow, WM_TIMER, kMidiCountInTimer, 0);
        DestroyWindow(timerWindow);
    }
    // Needs a valid g_currentTrack: SetUp leaves it at -1, so call this only after a recording has
    // made or chosen a track.
    static const NoteList& Notes() { return g_tracks[g_currentTrack].noteLists[0]; }
};

// A performance played after the count-in lands in a new track at the
// played times; the stop sorts each chord's pitches.
TEST_F(MidiRecording, APerformanceAfterTheCountInRecordsIntoANewTrack) {
    g_newTrackFlagsMode = 2;
    ASSERT_EQ(0, ToggleRecording(TRUE));
    ASSERT_EQ(1u, g_trackCount);
    EXPECT_TRUE(g_midiCountInPending);
    EXPECT_FALSE(g_midiRecording);
    EXPECT_TRUE(IsAudioBusy());
    PlayAfter({0x90, 50, 100}, 100);  // during the count-in: not recorded
    // The clock passes the early note 1.9 s before recording begins. If it were kept, its pitch 50
    // would match no expected entry below.
    pt::AdvanceClock(2000);
    EndCountIn();
    ASSERT_TRUE(g_midiRecording);
    EXPECT_FALSE(g_midiCountInPending);
    EXPECT_EQ(0, g_firstRecordedNote);

    // A chord (67 before 60) at 0.5 s, a note at 1.25 s.
    PlayAfter({0x90, 67, 90}, 500);
    // The clock has not moved since the count-in ended, so these delays are also times from the
    // start of the recording.
    PlayAfter({0x90, 60, 90}, 500);
    PlayAfter({0x80, 67, 0}, 1000);
    PlayAfter({0x80, 60, 0}, 1000);
    Poll(200);
    Poll(200);
    // Two polls have moved the clock 400 ms on, so 850 means 1.25 s and 1350 means 1.75 s into the
    // recording. The second message ends the note, as a note-on with velocity 0 is a note-off in
    // MIDI.
    PlayAfter({0x90, 72, 70}, 850);
    PlayAfter({0x90, 72, 0}, 1350);
    // Eight steps bring the recording to 2.0 s, past the last release; the track length check
    // below relies on that.
    for (int i = 0; i < 8; ++i) Poll(200);
    EXPECT_EQ(0, ToggleRecording(FALSE));
    EXPECT_FALSE(g_midiRecording);
    EXPECT_FALSE(IsAudioBusy());

    const NoteList& notes = Notes();
    ASSERT_GE(notes.count, 2u);
    struct Expected {
        std::vector<uint8_t> pitches;
        float start, end;
    };
    // Pitches are listed in ascending order because they are compared with the sorted chord as a
    // whole.
    const std::vector<Expected> expected = {{{60, 67}, 0.5f, 1.0f}, {{72}, 1.25f, 1.75f}};
    uint32_t matched = 0;
    // The chord may be stored as one record with both pitches or as separate records with one
    // each. The two expected time spans differ by far more than 0.02 s, so a record matches at
    // most one, and matched equals the count only if no stray note exists.
    for (uint32_t n = 0; n < notes.count; ++n) {
        const NoteRecord& note = notes.notes[n];
        std::vector<uint8_t> pitches;
        for (int e = 0; e < note.chordCount; ++e) pitches.push_back(note.chord[e].midiPitch);
        for (const Expected& x : expected)
            if (std::abs(note.start - x.start) < 0.02f && std::abs(note.end - x.end) < 0.02f &&
                (pitches == x.pitches || (pitches.size() == 1 && (pitches[0] == x.pitches[0] ||
                                                                  pitches[0] == x.pitches.back()))))
                ++matched;
    }
    EXPECT_EQ(notes.count, matched) << "every note at a played time and pitch";
    for (uint32_t n = 0; n < notes.count; ++n)
        for (int e = 1; e < notes.notes[n].chordCount; ++e)
            EXPECT_LT(notes.notes[n].chord[e - 1].midiPitch, notes.notes[n].chord[e].midiPitch)
                << "chords sorted by pitch";
    EXPECT_GE(g_tracks[0].frameCount * g_tracks[0].secondsPerFrame, 1.95);
    EXPECT_EQ(u"Recorded Audio", std::u16string(g_documentTitle));
}

// The count-in by the metronome setting: 0 never, 1 for every track but the
// first, 2 always.
TEST_F(MidiRecording, TheCountInFollowsTheMetronomeSettingAndTrackIndex) {
    struct Case {
        int32_t metronome;
        uint32_t tracksBefore;
        bool countsIn;
    } cases[] = {{1, 0, false}, {1, 1, true}, {0, 1, false}, {2, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "setting " << c.metronome << ", tracks " << c.tracksBefore);
        RemoveAllTracks(TRUE, FALSE);
        g_currentTrack = -1;
        // The last track added becomes the current one. The recording then makes one more, whose
        // index is tracksBefore; with setting 1 it is this index that decides, so 0 starts at once
        // and 1 counts in.
        for (uint32_t t = 0; t < c.tracksBefore; ++t) {
            ASSERT_EQ(static_cast<int32_t>(t), MVAddTrack(t, 1, TRUE, FALSE));
            g_currentTrack = static_cast<int32_t>(t);
        }
        g_newTrackFlagsMode = c.metronome;
        ASSERT_EQ(0, ToggleRecording(TRUE));
        EXPECT_EQ(c.tracksBefore + 1, g_trackCount);
        EXPECT_EQ(c.countsIn, g_midiCountInPending != 0);
        EXPECT_EQ(!c.countsIn, g_midiRecording != 0);
        // Ends either state, count-in or recording, so that the next case starts from idle.
        ToggleRecording(FALSE);
        EXPECT_FALSE(IsAudioBusy());
    }
}

// A record command during the count-in stops before any note was taken: no
// recording, and the empty new track goes.
TEST_F(MidiRecording, ARecordCommandDuringTheCountInStops) {
    // With one track already there, the final count of 1 shows that just the new track was
    // removed.
    ASSERT_EQ(0, MVAddTrack(0, 1, TRUE, FALSE));
    g_currentTrack = 0;
    g_newTrackFlagsMode = 2;
    ASSERT_EQ(0, ToggleRecording(TRUE));
    ASSERT_TRUE(g_midiCountInPending);
    EXPECT_EQ(0, ToggleRecording(TRUE));
    EXPECT_FALSE(g_midiCountInPending);
    EXPECT_FALSE(g_midiRecording);
    EXPECT_FALSE(IsAudioBusy());
    EXPECT_EQ(1u, g_trackCount) << "the empty new track is deleted";
}

// Recording into a track that already has notes appends after its end.
TEST_F(MidiRecording, ATrackWithNotesIsAppendedTo) {
    ASSERT_EQ(0, MVAddTrack(0, 1, TRUE, FALSE));
    g_currentTrack = 0;
    TrackRecord& track = g_tracks[0];
    // Adding 0.5 before the cast rounds to the nearest frame, so the track ends within half a
    // frame of 3 s.
    track.frameCount = static_cast<uint32_t>(3.0 / track.secondsPerFrame + 0.5);
    for (float start : {0.5f, 1.5f}) {
        ASSERT_TRUE(MVAddNote(0, 0));
        NoteRecord& note = track.noteLists[0].notes[track.noteLists[0].count - 1];
        InitNoteRecord(&note, 1);
        // The notes end at 1.0 s and 2.0 s, well before the track's end at 3 s, so the checks can
        // tell appending after the track from appending after its last note.
        note.start = note.notatedStart = note.analysedStart = start;
        note.end = note.notatedEnd = note.analysedEnd = start + 0.5f;
        note.chord[0].midiPitch = 55;
    }
    // Taken before recording starts, so that the expected times are measured from the old end even
    // if the track grows.
    const double end = track.frameCount * track.secondsPerFrame;
    // When idle, FALSE starts recording into the current track instead of a new one; during a
    // recording the same call stops it.
    ASSERT_EQ(0, ToggleRecording(FALSE));
    ASSERT_TRUE(g_midiRecording);
    EXPECT_EQ(2, g_firstRecordedNote);
    PlayAfter({0x90, 62, 100}, 400);
    PlayAfter({0x80, 62, 0}, 900);
    for (int i = 0; i < 6; ++i) Poll(200);
    ToggleRecording(FALSE);
    ASSERT_EQ(3u, track.noteLists[0].count);
    const NoteRecord& added = track.noteLists[0].notes[2];
    EXPECT_EQ(62, added.chord[0].midiPitch);
    EXPECT_NEAR(end + 0.4, added.start, track.secondsPerFrame);
    EXPECT_NEAR(end + 0.9, added.end, track.secondsPerFrame);
}

TEST_F(MidiRecording, AnUnavailableDeviceIsRefusedWith11506) {
    const struct {
        const char* name;
        int32_t device;
        bool activated;
    } cases[] = {{"an index past the list", 99, true}, {"no DirectMusic", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveAllTracks(TRUE, FALSE);
        g_currentTrack = -1;
        const int32_t chosen = g_midiInputDevice;
        g_midiInputDevice = c.device;
        if (!c.activated) {
            // This object is never activated and stays in place for the rest of the test, so this
            // case has to come last.
            delete g_midiLiveCntrl;
            g_midiLiveCntrl = new MIDILivePortCntrl();
        }
        // Cleared so that the 1 expected below can come only from this refused attempt.
        g_trackUndoSaved = 0;
        // Boxes of the earlier case are still listed, so the check is on the increase.
        const size_t boxes = pt::MessageBoxes().size();
        EXPECT_EQ(1, ToggleRecording(TRUE));
        ASSERT_EQ(boxes + 1, pt::MessageBoxes().size());
        EXPECT_EQ(0u, pt::MessageBoxes().back().text.find(
                          u"Sorry - the currently selected MIDI device is unavailable."));
        EXPECT_FALSE(IsAudioBusy());
        EXPECT_EQ(1, g_trackUndoSaved);
        g_midiInputDevice = chosen;
    }
}

}  // namespace midi_recording_test
