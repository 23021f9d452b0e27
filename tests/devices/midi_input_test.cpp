#include "devices/midi_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/track_part.h"
#include "devices/audio_state.h"
#include "devices/devices_fixture.h"
#include "devices/midi_recording.h"
#include "model/contour_edits.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "model/records.h"
#include "model/tracks.h"
#include "platform/testing.h"

namespace midi_input_test {

namespace pt = platform::testing;

constexpr double kSpf = 0.01;  // seconds per analysis frame of the test track
constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;

// Track 0 of 10 ms frames, current, with a controller whose tracker feeds it.
class MidiInput : public devices_test::DevicesTest {
protected:
    void SetUp() override {
        DevicesTest::SetUp();
        pt::UseManualClock(5000);
        pt::SetDiskFreeSpace(uint64_t(1) << 40);
        CreateTrackPartMutexes();
        TrackRecord& track = g_tracks[0];
        track.secondsPerFrame = kSpf;
        track.hopSamples = 441;
        track.waveFormat = WAVEFORMATEX{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
        track.frameCount = 0;
        g_firstRecordedNote = 0;
        ASSERT_EQ(S_OK, CoInitialize(nullptr));
        input_ = new MIDILivePortCntrl();
        g_midiLiveCntrl = input_;
    }
    void TearDown() override {
        g_midiLiveCntrl = nullptr;
        delete input_;
        CoUninitialize();
        g_midiRecording = 0;
        DevicesTest::TearDown();
    }

    static const NoteList& Notes() { return g_tracks[0].noteLists[0]; }
    static double TrackSeconds() { return g_tracks[0].frameCount * kSpf; }

    // Activates the controller and opens "Loopback In", its events timed
    // from offset seconds at the manual clock's now.
    void OpenLoopbackInput(float offset) {
        ASSERT_EQ(1, input_->ActivatePort()) << input_->errorText;
        g_midiInputDeviceCount = 0;
        ASSERT_EQ(1, input_->EnumerateMIDIRecordingDevices()) << input_->errorText;
        int32_t loopback = -1;
        for (int32_t i = 0; i < g_midiInputDeviceCount; ++i)
            if (std::u16string(g_midiInputDeviceNames[i]) == u"Loopback In") loopback = i;
        ASSERT_GE(loopback, 0);
        ASSERT_EQ(1, input_->SelectMIDIRecordingDevice(&g_midiInputDevices[loopback]))
            << input_->errorText;
        ASSERT_EQ(1, input_->StartMidiInput(offset)) << input_->errorText;
        start_ = static_cast<REFERENCE_TIME>(pt::PeekClock()) * 10000;
    }
    // A message played at seconds after the input started.
    void Play(std::vector<uint8_t> bytes, double seconds) {
        pt::InjectMidiInput(u"Loopback In", bytes,
                            start_ + static_cast<REFERENCE_TIME>(seconds * kUnitsPerSecond));
    }

    MIDILivePortCntrl* input_ = nullptr;
    REFERENCE_TIME start_ = 0;
};

// What the tracker makes of a short sequence of key events: the notes' spans
// (frame-snapped, at least 0.15 s) and what is left in the tracker.
TEST_F(MidiInput, KeyEventsBecomeFrameSnappedNotes) {
    struct Event {
        bool down;
        uint32_t key;
        float seconds;
    };
    struct Span {
        uint8_t pitch;
        float start, end;
    };
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<Span> notes;
        size_t leftInTracker;
    } cases[] = {
        {"pressed and released within a frame lasts 0.15 s",
         {{true, 60, 1.003f}, {false, 60, 1.006f}},
         {{60, 1.0f, 1.15f}},
         0},
        {"a start is snapped to the nearest frame",
         {{true, 62, 0.4951f}, {false, 62, 1.0f}},
         {{62, 0.5f, 1.0f}},
         0},
        {"a second Note On re-opens the held key's note",
         {{true, 64, 1.0f}, {true, 64, 1.3f}, {false, 64, 2.0f}},
         {{64, 1.0f, 2.0f}},
         0},
        {"a held key reaches the last update",
         {{true, 65, 1.0f}, {true, 67, 1.5f}, {false, 67, 1.6f}},
         {{65, 1.0f, 1.6f}, {67, 1.5f, 1.65f}},
         1},
        {"a release of a key never pressed changes nothing", {{false, 69, 1.0f}}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input_->PrepareKeyNotesForImport();
        while (Notes().count > 0) {
            FreeChordEntryContours(&g_tracks[0].noteLists[0].notes[Notes().count - 1], -1);
            ASSERT_TRUE(MVRemoveNote(0, 0));
        }
        for (const Event& e : c.events)
            if (e.down)
                input_->KeyNoteOn(e.key, 100, e.seconds);
            else
                input_->KeyNoteOff(e.key, e.seconds);
        ASSERT_EQ(c.notes.size(), Notes().count);
        for (size_t i = 0; i < c.notes.size(); ++i) {
            const NoteRecord& note = Notes().notes[i];
            EXPECT_EQ(c.notes[i].pitch, note.chord[0].midiPitch);
            EXPECT_NEAR(c.notes[i].start, note.start, 1e-5);
            EXPECT_NEAR(c.notes[i].end, note.end, 1e-5);
            EXPECT_EQ(note.start, note.notatedStart);
            EXPECT_EQ(note.end, note.notatedEnd);
            EXPECT_NE(nullptr, note.chord[0].contour);
            EXPECT_NEAR(13.75 * std::pow(2.0, (c.notes[i].pitch - 9) / 12.0),
                        note.chord[0].frequency, 1e-3);
        }
        EXPECT_EQ(c.leftInTracker, input_->tracker.notes.size());
    }
}

// UpdateKeyNotes answers where the poll's rhythm recalculation starts: the
// earliest entry's note, or the index a new note will get.
TEST_F(MidiInput, UpdateAnswersTheEarliestEntrysNoteIndex) {
    EXPECT_EQ(-1, input_->UpdateKeyNotes(1.0f)) << "an empty tracker";
    EXPECT_EQ(0, input_->KeyNoteOn(60, 90, 1.0f)) << "the new note's index";
    EXPECT_EQ(0, input_->KeyNoteOn(62, 90, 1.2f));
    EXPECT_EQ(0, input_->KeyNoteOff(60, 1.5f)) << "answered before the entry leaves";
    EXPECT_EQ(1, input_->UpdateKeyNotes(1.6f));
    uint8_t keys[128];
    ASSERT_EQ(1, input_->CopyMidiKeyStates(keys));
    EXPECT_EQ(0, keys[60]);
    EXPECT_EQ(1, keys[62]);
}

// The level of a chord entry comes from its key's velocity; an entry whose
// pitch no key holds gets 72.  (Levels from about 55 up reach the largest
// amplitude a contour stores.)
TEST_F(MidiInput, LevelsFollowVelocityAnd72WithoutAKey) {
    const std::pair<uint32_t, uint32_t> played[] = {{60, 30}, {62, 50}, {65, 72}};
    float at = 1.0f;
    for (const auto& [key, velocity] : played) {
        input_->KeyNoteOn(key, velocity, at);
        input_->KeyNoteOff(key, at + 0.5f);
        at += 1.0f;
    }
    ASSERT_EQ(3u, Notes().count);
    const uint32_t level30 = Notes().notes[0].chord[0].level;
    const uint32_t level50 = Notes().notes[1].chord[0].level;
    const uint32_t level72 = Notes().notes[2].chord[0].level;
    EXPECT_LT(level30, level50);
    EXPECT_LT(level50, level72);

    input_->KeyNoteOn(64, 30, at);
    NoteRecord& chord = g_tracks[0].noteLists[0].notes[3];
    chord.chord[1] = ChordEntry{};
    chord.chord[1].midiPitch = 67;
    chord.chord[1].frequency = 392.0f;
    chord.chordCount = 2;
    ASSERT_TRUE(CreateNoteContour(&chord, 1, nullptr));
    input_->KeyNoteOff(64, at + 0.5f);
    EXPECT_EQ(level30, chord.chord[0].level) << "key 64 at 30";
    EXPECT_EQ(level72, chord.chord[1].level) << "no key holds 67";
}

// The track grows ahead of every event to snap(t + 0.2): by at least two
// frames plus 0.2 s, and not at all when it already reaches that far.
TEST_F(MidiInput, TheTrackGrowsAheadOfTheEvents) {
    struct Case {
        const char* name;
        uint32_t frames;
        float seconds;
        uint32_t framesAfter;
    } cases[] = {
        {"snap(t + 0.2) at the end", 200, 1.8f, 200},
        {"one frame past the end grows two frames and 0.2 s", 200, 1.805f, 222},
        {"far past the end", 200, 3.0f, 340},
        {"an empty track", 0, 0.0f, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input_->PrepareKeyNotesForImport();
        g_tracks[0].frameCount = c.frames;
        input_->UpdateKeyNotes(c.seconds);
        EXPECT_EQ(c.framesAfter, g_tracks[0].frameCount);
    }
}

// The sort of the recorded track keeps every held key on its own note.
TEST_F(MidiInput, HeldKeysFollowTheirNotesThroughTheSort) {
    input_->KeyNoteOn(60, 90, 2.0f);
    input_->KeyNoteOn(64, 90, 1.0f);  // a later event with an earlier time
    ASSERT_EQ(2u, Notes().count);
    ASSERT_EQ(60, Notes().notes[0].chord[0].midiPitch);
    SortTrackNotes(-1, 0, FALSE, 0, TRUE, FALSE);
    ASSERT_EQ(64, Notes().notes[0].chord[0].midiPitch);
    input_->KeyNoteOff(60, 3.0f);
    input_->KeyNoteOff(64, 4.0f);
    EXPECT_NEAR(4.0f, Notes().notes[0].end, 1e-5) << "key 64's note";
    EXPECT_NEAR(3.0f, Notes().notes[1].end, 1e-5) << "key 60's note";
}

// The device list: only DirectMusic's indexes 0 to 254 are looked at, and
// the program's own virtual ports never appear.
TEST_F(MidiInput, TheListSkipsOwnPortsAndStopsAtIndex254) {
    ASSERT_EQ(1, input_->ActivatePort());
    IDirectMusic8* music = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DirectMusic, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IDirectMusic8, reinterpret_cast<void**>(&music)));
    DWORD base = 0;
    DMUS_PORTCAPS caps{};
    caps.dwSize = sizeof caps;
    for (; music->EnumPort(base, &caps) == S_OK; ++base) {
    }
    music->Release();
    for (int i = 0; i < 300; ++i)
        pt::AddLoopbackMidiPort(
            u"Keys " + std::u16string(1, u'A' + i % 26) + std::u16string(1, u'a' + i / 26),
            i % 3 == 2, 0);

    std::vector<std::u16string> expected = {u"Loopback In"};
    for (DWORD i = 0; base + i <= 254; ++i)
        if (i % 3 != 2)
            expected.push_back(u"Keys " + std::u16string(1, u'A' + i % 26) +
                               std::u16string(1, u'a' + i / 26));
    g_midiInputDeviceCount = 0;
    ASSERT_EQ(1, input_->EnumerateMIDIRecordingDevices());
    std::vector<std::u16string> listed;
    for (int32_t i = 0; i < g_midiInputDeviceCount; ++i)
        listed.push_back(g_midiInputDeviceNames[i]);
    EXPECT_EQ(expected, listed);
}

TEST_F(MidiInput, CallsBeforeActivationFailWithTheirTexts) {
    g_midiInputDeviceCount = 0;
    EXPECT_EQ(0, input_->EnumerateMIDIRecordingDevices());
    EXPECT_EQ(1, input_->errorCode);
    EXPECT_EQ("MIDILivePortCntrl::EnumerateMIDIRecordingDevices MIDILivePortCntrl not Initialised",
              input_->errorText);
    const GUID any{};
    EXPECT_EQ(0, input_->SelectMIDIRecordingDevice(&any));
    EXPECT_EQ("MIDILivePortCntrl::SelectMIDIRecordingDevice MIDILivePortCntrl not Initialised",
              input_->errorText);
    EXPECT_EQ(0, input_->GetEvents()) << "no port to poll";
    ASSERT_EQ(1, input_->ActivatePort());
    EXPECT_EQ(0, input_->SelectMIDIRecordingDevice(&any)) << "no port of that GUID";
    EXPECT_EQ("MIDILivePort::openPort CreatePort()", input_->errorText);
    EXPECT_EQ(0, input_->StartMidiInput(0.0f)) << "no port chosen";
}

// Events played into the input port become notes at the played times, after
// the offset; velocity 0 ends a note like Note Off; other messages and the
// channel are ignored.
TEST_F(MidiInput, APollTurnsPlayedEventsIntoNotes) {
    g_tracks[0].frameCount = 300;  // notes go after the track's 3 s
    OpenLoopbackInput(3.0f);
    Play({0x90, 60, 100}, 0.5);
    Play({0xB0, 7, 100}, 0.6);
    Play({0x93, 64, 80}, 0.7);
    Play({0x80, 60, 0}, 1.0);
    Play({0x93, 64, 0}, 1.25);
    pt::AdvanceClock(1500);
    EXPECT_EQ(1, input_->GetEvents()) << input_->errorText;
    ASSERT_EQ(2u, Notes().count);
    EXPECT_NEAR(3.5f, Notes().notes[0].start, 1e-4);
    EXPECT_NEAR(4.0f, Notes().notes[0].end, 1e-4);
    EXPECT_EQ(64, Notes().notes[1].chord[0].midiPitch);
    EXPECT_NEAR(3.7f, Notes().notes[1].start, 1e-4);
    EXPECT_NEAR(4.25f, Notes().notes[1].end, 1e-4);
    EXPECT_TRUE(input_->tracker.notes.empty());
    EXPECT_GE(TrackSeconds(), 4.5 - 1e-9) << "grown to the poll's time + 0.2 s";
}

// The first recorded note clears the selections and, as the track's first
// note on a track without tempo bars, sets the rhythm start.
TEST_F(MidiInput, TheFirstRecordedNoteClearsTheSelectionAndSetsTheRhythmStart) {
    OpenLoopbackInput(0.0f);
    g_selectedBarCount = 2;
    g_tracks[0].flags &= static_cast<uint8_t>(~kTrackRhythmFlag);
    g_tracks[0].barOrigin = 7.0f;
    input_->PrepareKeyNotesForImport();  // no rhythm pass to move the start again
    Play({0x90, 60, 100}, 0.42);
    pt::AdvanceClock(600);
    EXPECT_EQ(1, input_->GetEvents());
    ASSERT_EQ(1u, Notes().count);
    EXPECT_EQ(0u, g_selectedBarCount);
    EXPECT_NEAR(0.42f, g_tracks[0].barOrigin, 1e-5);
}

// Without a master clock the poll has no time base: it fails, changing
// nothing.
TEST_F(MidiInput, APollWithoutAClockFailsCleanly) {
    OpenLoopbackInput(0.0f);
    input_->directX->port->masterClock->Release();
    input_->directX->port->masterClock = nullptr;
    IDirectMusic8* music = input_->directX->port->directMusic;
    // A DirectMusic whose clock cannot be had.
    struct NoClock : IDirectMusic8 {
        IDirectMusic8* inner;
        explicit NoClock(IDirectMusic8* music) : inner(music) {}
        HRESULT QueryInterface(REFIID id, void** object) override {
            return inner->QueryInterface(id, object);
        }
        ULONG AddRef() override { return 2; }
        ULONG Release() override { return 1; }
        HRESULT EnumPort(DWORD i, LPDMUS_PORTCAPS caps) override {
            return inner->EnumPort(i, caps);
        }
        HRESULT CreatePort(REFCLSID g, LPDMUS_PORTPARAMS p, IDirectMusicPort** port,
                           LPUNKNOWN outer) override {
            return inner->CreatePort(g, p, port, outer);
        }
        HRESULT CreateMusicBuffer(LPDMUS_BUFFERDESC d, IDirectMusicBuffer** b,
                                  LPUNKNOWN outer) override {
            return inner->CreateMusicBuffer(d, b, outer);
        }
        HRESULT GetMasterClock(LPGUID, IReferenceClock**) override { return E_FAIL; }
        HRESULT SetDirectSound(IUnknown* s, HWND w) override { return inner->SetDirectSound(s, w); }
    } noClock(music);
    input_->directX->port->directMusic = &noClock;
    input_->directX->directMusic = &noClock;
    Play({0x90, 60, 100}, 0.1);
    pt::AdvanceClock(300);
    EXPECT_EQ(0, input_->GetEvents());
    EXPECT_EQ(0u, Notes().count);
    EXPECT_NE("No error recorded.", input_->errorText);
    input_->directX->port->directMusic = music;
    input_->directX->directMusic = music;
}

}  // namespace midi_input_test
