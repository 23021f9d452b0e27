// Keyboard recording through the ALSA sequencer: a second sequencer client
// plays the keyboard.  It needs the sequencer device; where it is missing
// the test says so and skips.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/globals.h"
#include "app/track_part.h"
#include "devices/audio_state.h"
#include "devices/devices_fixture.h"
#include "devices/midi_input.h"
#include "devices/midi_recording.h"
#include "devices/recording.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "support/hang_guard.h"

namespace midi_sequencer_recording_test {

namespace pt = platform::testing;

// Adds nothing to the base fixture: this test runs in real time, so it prepares the globals and
// the port itself instead of using a manual clock.
class SequencerKeyboard : public devices_test::DevicesTest {};

// Opens a second sequencer client, records one note from it and compares the stored start and end
// with the moments at which the events were sent.
TEST_F(SequencerKeyboard, APerformanceFromAnotherClientRecordsAtItsTimes) {
    if (access("/dev/snd/seq", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no ALSA sequencer on this machine (/dev/snd/seq is missing or not "
                        "open to us): keyboard recording through it cannot be exercised";
    pt::UseRealMidiBackend();
    pt::SetDiskFreeSpace(uint64_t(1) << 40);
    CreateTrackPartMutexes();
    RemoveAllTracks(TRUE, FALSE);
    g_currentTrack = -1;
    g_applicationMode = 0;
    g_newTrackFlagsMode = 0;
    g_midiDeviceMode = 0;

    // The keyboard's port has to exist before the devices are enumerated below, or it would not be
    // in the list.
    snd_seq_t* keyboard = nullptr;
    ASSERT_GE(snd_seq_open(&keyboard, "default", SND_SEQ_OPEN_DUPLEX, 0), 0);
    snd_seq_set_client_name(keyboard, "Keyboard of a test");
    // Readable and open to read subscriptions, because the port is a source of events: the
    // recording side subscribes to it.
    const int port = snd_seq_create_simple_port(
        keyboard, "Test keyboard 93", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    ASSERT_GE(port, 0);

    ASSERT_EQ(S_OK, CoInitialize(nullptr));
    g_midiLiveCntrl = new MIDILivePortCntrl();
    ASSERT_EQ(1, g_midiLiveCntrl->ActivatePort());
    g_midiInputDeviceCount = 0;
    ASSERT_EQ(1, g_midiLiveCntrl->EnumerateMIDIRecordingDevices());
    g_midiInputDevice = -1;
    for (int32_t i = 0; i < g_midiInputDeviceCount; ++i)
        if (std::u16string(g_midiInputDeviceNames[i]) == u"Test keyboard 93") g_midiInputDevice = i;
    ASSERT_GE(g_midiInputDevice, 0) << "the other client's port is listed";
    g_recordFromMidiKeyboard = 1;

    ASSERT_EQ(0, ToggleRecording(TRUE));
    ASSERT_TRUE(g_midiRecording);
    // Taken right after the recording starts, so the times returned by play count from nearly the
    // same zero as the recorded notes.
    const auto started = std::chrono::steady_clock::now();
    // Sends middle C (60) on channel 0 to the port's subscribers, directly and without a queue, so
    // it is delivered at once. Returns the seconds since the start, read after sending; a note-off
    // ignores the velocity argument.
    auto play = [&](unsigned char type, int velocity) {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        snd_seq_ev_set_source(&event, port);
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        if (type == SND_SEQ_EVENT_NOTEON)
            snd_seq_ev_set_noteon(&event, 0, 60, velocity);
        else
            snd_seq_ev_set_noteoff(&event, 0, 60, 0);
        // Direct output bypasses the client's buffer, so no drain call is needed.
        snd_seq_event_output_direct(keyboard, &event);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const double pressed = play(SND_SEQ_EVENT_NOTEON, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double released = play(SND_SEQ_EVENT_NOTEOFF, 0);
    // No message loop runs here, so the condition itself calls the record timer. It waits for a
    // stored note and also for an empty tracker: stopping while the pitch is still held could end
    // the note at the stop and not at its release.
    EXPECT_TRUE(test_wait::WaitFor(
        [] {
            MidiRecordTimer(nullptr, WM_TIMER, kMidiRecordTimer, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return g_currentTrack >= 0 && g_tracks[g_currentTrack].noteLists[0].count >= 1 &&
                   g_midiLiveCntrl->tracker.notes.empty();
        },
        "the played note is recorded"));
    ToggleRecording(FALSE);
    EXPECT_FALSE(g_midiRecording);

    ASSERT_EQ(1u, g_trackCount);
    const NoteList& notes = g_tracks[0].noteLists[0];
    ASSERT_EQ(1u, notes.count);
    EXPECT_EQ(60, notes.notes[0].chord[0].midiPitch);
    // Scheduling between the two clients and the frame grid: 0.1 s.
    EXPECT_NEAR(pressed, notes.notes[0].start, 0.1);
    EXPECT_NEAR(released, notes.notes[0].end, 0.1);

    g_recordFromMidiKeyboard = 0;
    // The recording side goes first, and COM after it; the keyboard client it listened to is
    // closed last.
    delete g_midiLiveCntrl;
    g_midiLiveCntrl = nullptr;
    CoUninitialize();
    snd_seq_close(keyboard);
    g_applicationMode = 1;
}

}  // namespace midi_sequencer_recording_test
