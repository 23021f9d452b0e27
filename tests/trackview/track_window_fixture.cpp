/*
 * Starts the whole program headless for each test, adds tracks through the model's own calls and
 * sizes the track window to a wanted client height. SetUp needs the base fixture first, then the
 * screen size, then StartUp; the view globals are set last, after the reset of the view state.
 * TearDown leaves through the program's message loop before it shuts down.
 */
#include "trackview/track_window_fixture.h"

#include <cmath>

#include "app/track_part.h"
#include "devices/audio_state.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "trackview/trackview_fixture.h"
#include "trackview/trackview_state.h"

namespace trackview_test {

void TrackWindowTest::SetUp() {
    ShellTest::SetUp();
    platform::testing::SetScreenSize(1024, 768);
    // A failed assertion here leaves SetUp and skips the test body, but TearDown still runs.
    ASSERT_TRUE(StartUp(nullptr, "", false));
    platform::testing::PumpMessages();
    // The view state of an earlier test of the run does not carry over.
    ResetTrackViewState();
    g_lanePaneHeight = 100;
    g_projectSaved = 1;
    g_displayMeterWindow = 1;
}

void TrackWindowTest::TearDown() {
    g_isRecording = g_midiRecording = g_isOpeningAudio = 0;
    g_projectSaved = 1;
    // The quit is posted first so that the loop handles what is queued and then returns instead of
    // waiting for more.
    PostQuitMessage(0);
    RunMessageLoop();
    ShutDown();
    ShellTest::TearDown();
}

uint32_t TrackWindowTest::AddTrackWithNotes(const std::u16string& name, uint8_t flags,
                                            std::initializer_list<uint8_t> pitches) {
    // MVAddTrack takes the new track's name from this buffer; the name and its terminating zero
    // must fit in it.
    std::copy(name.begin(), name.end(), g_defaultTrackName);
    g_defaultTrackName[name.size()] = 0;
    const int32_t index = MVAddTrack(g_trackCount, 1, FALSE, FALSE);
    EXPECT_GE(index, 0);
    TrackRecord& record = g_tracks[index];
    record.flags = flags;
    record.secondsPerFrame = kFrameSeconds;
    record.hopSamples = record.setupHopSamples = 512;
    // 4 s at 512/44100 s a frame is 344.5, cut to 344 frames.
    record.frameCount = static_cast<uint32_t>(4.0 / kFrameSeconds);
    record.timeSigNumerator = 4;
    record.timeSigDenominator = 4;
    float start = 0.25f;
    for (uint8_t pitch : pitches) {
        EXPECT_TRUE(MVAddNote(index, 0));
        NoteList& list = record.noteLists[0];
        NoteRecord& note = list.notes[list.count - 1];
        InitNoteRecord(&note, 1);
        note.start = note.analysedStart = note.notatedStart = start;
        note.end = note.analysedEnd = note.notatedEnd = start + 0.25f;
        note.chord[0].midiPitch = pitch;
        // Equal temperament from 13.75 Hz at pitch 9: pitch 69 gives 13.75 * 2^5 = 440 Hz.
        note.chord[0].frequency = 13.75f * std::pow(2.0f, (pitch - 9) / 12.0f);
        note.chord[0].level = 200;
        start += 0.5f;
    }
    if (g_currentTrack < 0) g_currentTrack = index;
    return static_cast<uint32_t>(index);
}

void TrackWindowTest::SetViewClientHeight(int height) {
    SendMessageW(g_hwndMdiClient, WM_MDIRESTORE, reinterpret_cast<WPARAM>(g_hwndWaveFrame), 0);
    RECT frame{};
    GetWindowRect(g_hwndWaveFrame, &frame);
    const int width = frame.right - frame.left;
    // Two passes: the first measures what the frame's borders and the view's
    // scroll bar take.
    for (int pass = 0; pass < 2; ++pass) {
        GetWindowRect(g_hwndWaveFrame, &frame);
        // The outer height changes by what the client area lacks: an outer 500 around a client of
        // 420 becomes 380 for a wanted 300.
        const int outer = frame.bottom - frame.top + (height - ViewClientHeight());
        SetWindowPos(g_hwndWaveFrame, nullptr, 0, 0, width, outer,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

int TrackWindowTest::ViewClientHeight() {
    RECT client{};
    GetClientRect(g_hwndWaveview, &client);
    return client.bottom - client.top;
}

POINT TrackWindowTest::ViewScreenPoint(int x, int y) {
    POINT point{x, y};
    ClientToScreen(g_hwndWaveview, &point);
    return point;
}

}  // namespace trackview_test
