/*
 * Exercises starting, pausing, resuming, stopping and failing of track audio, track MIDI, score
 * and source-audio excerpt playback. The fixtures form a family: Playback sets up an audio track
 * and three play buttons, Excerpt adds a wave file to it, TrackMidi turns it into a MIDI track
 * with an output port, and ScorePlayback adds a two-staff score to that. A test typically chooses
 * an output device, presses play, lets time pass through a manual clock or a wait for the playback
 * thread, and then checks globals, icons, message boxes, sent MIDI events or written samples. The
 * state is global, so set-up and tear-down must bring it to known values.
 */
#include "devices/playback.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/shell_settings.h"
#include "app/view_buttons.h"
#include "devices/audio_state.h"
#include "devices/devices_fixture.h"
#include "devices/midi_playback.h"
#include "devices/playback_rate.h"
#include "devices/playback_start.h"
#include "devices/score_playback.h"
#include "devices/shell_services.h"
#include "devices/wave_playback.h"
#include "devices/work_wave.h"
#include "export/midi/score_midi_writer.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "render/render.h"
#include "render/view/transform.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/view/bar_range.h"
#include "score/view/score_view_state.h"
#include "score/view/selection.h"
#include "support/alsa_file_pcm.h"
#include "support/hang_guard.h"
#include "support/score_fixture.h"
#include "support/score_stream_builder.h"
#include "support/signals.h"
#include "support/soundfont_builder.h"
#include "trackview/hover.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/timers.h"

namespace {

using devices_test::DevicesTest;
using test_signals::Le32;
using test_signals::ReadFile;

constexpr double kTwoPi = 6.283185307179586;

// Stand-in handles for the three play icons (the tests own the buttons).
HICON FakeIcon(uintptr_t value) {
    return reinterpret_cast<HICON>(value);
}
// The three values differ from one another and from null, so comparing a button's icon tells idle,
// active and paused apart, and also tells them from the null that TearDown leaves in the icon
// globals.
const HICON kIdle = FakeIcon(0x1801), kActive = FakeIcon(0x2231), kPaused = FakeIcon(0x5041);

// A play command of the no-device tables.
struct PlayPress {
    const char* name;
    // A plain function pointer, so the lambdas in the tables can capture nothing; a press that
    // needs another mode has to set the global itself, as the Space case does with g_playbackMode.
    void (*press)();
    bool asks;  // an audition of a range would ask at every click
};

// One box saying `text` since `before` when the press asks, none otherwise;
// `shown` is the count of boxes in all.
void ExpectAskedOnce(const PlayPress& press, size_t before, const char16_t* text, size_t* shown) {
    // The count goes to `shown` before the assertion, so the caller has it even when the check
    // fails. A fatal assertion returns from this helper alone, which is why callers wrap the call
    // in ASSERT_NO_FATAL_FAILURE.
    const auto boxes = platform::testing::MessageBoxes();
    *shown = boxes.size();
    ASSERT_EQ(before + (press.asks ? 1 : 0), boxes.size());
    // The count check above guarantees that a box exists here: with `asks` set the size is at
    // least before + 1, so back() is valid and is the box this press raised.
    if (press.asks) EXPECT_NE(std::u16string::npos, boxes.back().text.find(text));
}

// A track of 10 ms frames at 44100 Hz, flagged as audio notes (so that the
// view's playback plays audio), with one play button per group.
class Playback : public DevicesTest {
protected:
    void SetUp() override {
        DevicesTest::SetUp();
        TrackRecord& track = g_tracks[0];
        track.flags = kTrackAudioNotes;
        track.secondsPerFrame = 0.01;
        // The hop has to agree with the other two values: 44100 samples per second times 0.01 s
        // per frame is 441 samples. Tests rely on it when they turn frames into samples, for
        // example 10 frames into 4410.
        track.hopSamples = 441;
        track.frameCount = 6000;  // a minute: nothing ends by itself during a test
        track.waveFormat = WAVEFORMATEX{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
        track.timeSigNumerator = track.timeSigDenominator = 4;
        g_songTempo = 120;
        g_iconPlayIdle = kIdle;
        g_iconPlayActive = kActive;
        g_iconPlayPaused = kPaused;
        g_waveviewButtonCount = 3;
        for (int group = 0; group < 3; ++group) {
            g_waveviewButtons[group] = ViewIconButton{};
            g_waveviewButtons[group].group = static_cast<uint8_t>(group);
            g_waveviewButtons[group].icon = kIdle;
        }
        // No time range and no selected note: a press with -1, -1 then plays the whole track.
        // Tests of range playback set these globals themselves before they press.
        g_timeSelActive = 0;
        g_timeSelStart = g_timeSelEnd = -1;
        g_selectedNoteCount = 0;
        g_playbackMode = 1;
        g_noteMode = 4;
    }
    // The playbacks are stopped first, while buttons, icons and track are still in place, and only
    // then are the players released and the globals reset. The base class is torn down last
    // because the steps before it still work on the state it set up.
    void TearDown() override {
        StopScorePlayback();
        StopMidiPlayback();
        StopAudioPlayback(FALSE);
        DestroyWavePlayback();
        ReleaseSegmentPlayer();
        g_wavePlaybackEnded = false;
        g_rangePlayback = g_transportPlayback = g_barTimedPlayback = g_excerptPlayback = 0;
        g_audioFormPlayback = g_selectedNotesPlayback = 0;
        g_audioPausePos = g_midiPausePos = g_scorePlayPosition = -1;
        g_iconPlayIdle = g_iconPlayActive = g_iconPlayPaused = nullptr;
        g_waveviewButtonCount = 0;
        // A whole-track audio playback raises the priority of the entire test process. Putting it
        // back here keeps a test that ends in mid-playback from upsetting the priority checks of
        // the tests after it.
        SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
        g_playbackRate = 44100;
        DevicesTest::TearDown();
    }

    HICON Icon(int group) const { return g_waveviewButtons[group].icon; }

    // A 440 Hz note over [first, first + frames) frames of the current track,
    // one harmonic of amplitude `amplitude`.
    void AddTone(int32_t first, int32_t frames, double hz = 440.0, uint16_t amplitude = 8000) {
        // The new note is taken to be the last of the list, so its record is fetched at count - 1.
        // Set the track's secondsPerFrame before calling: the frame numbers are turned into
        // seconds with it, so AddTone(200, 50) at 0.01 gives a note from 2.0 to 2.5 s.
        ASSERT_TRUE(MVAddNote(0, 0));
        NoteList& list = g_tracks[0].noteLists[0];
        NoteRecord& note = list.notes[list.count - 1];
        InitNoteRecord(&note, 1);
        const double spf = g_tracks[0].secondsPerFrame;
        note.start = note.analysedStart = note.notatedStart = static_cast<float>(first * spf);
        note.end = note.analysedEnd = note.notatedEnd = static_cast<float>((first + frames) * spf);
        note.chord[0].frequency = static_cast<float>(hz);
        note.chord[0].midiPitch = 69;
        note.chord[0].level = 255;
        NoteContour* contour = NewContourRecord();
        // Contour frames count from the start of the note, not of the track, and the end is
        // exclusive: a 50-frame note has the range 0 to 50 and the loop below fills entries 0 to
        // 49.
        contour->firstFrame = 0;
        contour->endFrame = frames;
        contour->pitchRatio = 1.0f;
        ASSERT_TRUE(AllocContourArrays(contour, frames, nullptr, 1));
        contour->harmonicCount = 1;
        HarmonicTrack* harmonic = contour->harmonics[0];
        harmonic->number = 1;
        // Phase advance per frame in radians. At 440 Hz and 0.01 s a frame holds 4.4 cycles, so
        // the step is about 27.646.
        const double step = kTwoPi * hz * spf;
        for (int32_t i = 0; i < frames; ++i) {
            contour->frequency[i] = static_cast<float>(hz);
            harmonic->amplitude[i] = amplitude;
            harmonic->frequency[i] = static_cast<float>(hz);
            // The phase is folded in double before it is narrowed to float, so late frames lose no
            // precision. Frame 1 gives 27.646 less four full turns, about 2.513, which is the 0.4
            // of a cycle left over. Phases that did not follow the frequency would break the sine
            // at the frame borders.
            const float phase = static_cast<float>(std::fmod(step * i, kTwoPi));
            harmonic->phase[i] = PackPhasePair(phase, phase);
        }
        // The contour is attached last, once its arrays are allocated and filled, so a failed
        // allocation above leaves the note without a half-built contour.
        note.chord[0].contour = contour;
    }

    // The view's "Play/Pause Performance".
    static void PressViewPlay() { StartPlayback(false, false, -1, -1, true, false, false); }
};

// ---- Play, pause, resume and stop -----------------------------------------

TEST_F(Playback, ViewPlayPausesOnTheSecondPressAndResumesThereOnTheThird) {
    platform::testing::UseNullPlaybackDevice(true);
    PressViewPlay();
    ASSERT_TRUE(IsAudioPlaying());
    EXPECT_FALSE(g_rangePlayback);
    EXPECT_EQ(kActive, Icon(kPlayGroupView));
    EXPECT_EQ(kIdle, Icon(kPlayGroupTransport)) << "only the playback's group changes";
    EXPECT_EQ(static_cast<DWORD>(HIGH_PRIORITY_CLASS), GetPriorityClass(GetCurrentProcess()));

    PressViewPlay();
    EXPECT_FALSE(IsAudioPlaying());
    EXPECT_GE(g_audioPausePos, 0.0f);
    EXPECT_TRUE(IsPlaying(true)) << "a held pause counts with includePaused";
    EXPECT_FALSE(IsPlaying());
    EXPECT_EQ(kPaused, Icon(kPlayGroupView));
    // Kept in a local because the next press consumes the pause position and sets the global back
    // to -1, which stands for no pause.
    const float pausedAt = g_audioPausePos;

    PressViewPlay();
    ASSERT_TRUE(IsAudioPlaying());
    EXPECT_EQ(-1.0f, g_audioPausePos);
    EXPECT_EQ(static_cast<int32_t>(pausedAt * 100), g_playStartCs) << "resumes where it paused";
    // The half millisecond guards the truncation. A pause at 0.29 s is stored in single precision
    // as slightly less than 0.29 and would divide to frame 28; with 0.0005 added the quotient is
    // about 29.05 and the frame is 29.
    EXPECT_EQ(static_cast<uint32_t>((pausedAt + 0.0005) / 0.01), g_wavePlayback->startFrame);
    EXPECT_EQ(kActive, Icon(kPlayGroupView));

    StopAudioPlayback(TRUE);
    EXPECT_FALSE(IsPlaying(true));
    EXPECT_EQ(kIdle, Icon(kPlayGroupView));
    EXPECT_EQ(nullptr, g_wavePlayback);
}

// What the view plays from the selection: (start, end) in cs, frames, and
// whether only selected notes sound.  The range widens by a frame each side;
// 1 cs of tolerance for the single-precision sums.  On an audio track the
// next press stops the range and plays it again from its start (never a
// pause).
TEST_F(Playback, ViewPlaybackOfASelectionPlaysTheWidenedRangeAndTheNextPressRestartsIt) {
    platform::testing::UseNullPlaybackDevice(true);
    AddTone(200, 50);  // 2.0 .. 2.5 s
    struct Case {
        const char* name;
        bool timeRange;
        bool selectNote;
        // One pair of numbers serves for centiseconds and for frames, because a frame of this
        // track lasts exactly 1 cs. The range 1 to 2 s is 100 to 200 in both units, and widening
        // it by one frame on each side gives 99 to 201.
        int32_t startCs, endCs;
        bool selectedOnly;
    } cases[] = {
        {"time range 1..2 s", true, false, 99, 201, false},
        // The note's end includes its resynthesis tail (none without tail bits).
        {"selected note", false, true, 199, 251, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_timeSelActive = c.timeRange;
        g_timeSelStart = c.timeRange ? 1.0f : -1.0f;
        g_timeSelEnd = c.timeRange ? 2.0f : -1.0f;
        // The selection is emptied for each case, so the time range and the selected note are
        // tested apart and the expected selectedNotesOnly value has a single cause.
        g_selectedNoteCount = 0;
        if (c.selectNote) {
            g_selectedNotes[0] = 0;
            g_selectedNoteCount = 1;
        }
        PressViewPlay();
        ASSERT_TRUE(IsAudioPlaying());
        EXPECT_TRUE(g_rangePlayback);
        EXPECT_NEAR(c.startCs, g_playStartCs, 1);
        EXPECT_NEAR(c.endCs, g_playEndCs, 1);
        EXPECT_NEAR(c.startCs, g_wavePlayback->startFrame, 1);
        EXPECT_NEAR(c.endCs, g_wavePlayback->endFrame, 1);
        EXPECT_EQ(c.selectedOnly, g_wavePlayback->selectedNotesOnly != 0);
        EXPECT_EQ(static_cast<DWORD>(NORMAL_PRIORITY_CLASS), GetPriorityClass(GetCurrentProcess()))
            << "a range playback leaves the priority alone";

        // The second press has to leave a running playback with the same start. Checking the pause
        // position first shows that the range was stopped and started again, not paused and
        // resumed.
        PressViewPlay();
        EXPECT_EQ(-1.0f, g_audioPausePos) << "a range playback stops, it does not pause";
        ASSERT_TRUE(IsAudioPlaying());
        EXPECT_NEAR(c.startCs, g_playStartCs, 1);
        EXPECT_NEAR(c.startCs, g_wavePlayback->startFrame, 1);
        // The case must end with nothing playing: a range left running would make the next case's
        // first press act on that playback instead of making a fresh start.
        EXPECT_TRUE(StopRangePlayback());
        EXPECT_EQ(kIdle, Icon(kPlayGroupView));
    }
}

TEST_F(Playback, AStartAtOrAfterTheEndOnlyResetsTheIcons) {
    platform::testing::UseNullPlaybackDevice(true);
    // The icon is set to paused beforehand because SetUp leaves it idle; otherwise the final check
    // would hold even if the refused start did nothing at all.
    g_waveviewButtons[kPlayGroupView].icon = kPaused;
    StartPlayback(false, false, 5.0f, 4.0f, true, false, false);
    EXPECT_FALSE(IsPlaying(true));
    EXPECT_EQ(nullptr, g_wavePlayback);
    EXPECT_EQ(kIdle, Icon(kPlayGroupView));
}

TEST_F(Playback, AViewRequestWhileTheScorePlaysOnlyStopsTheScore) {
    platform::testing::UseNullPlaybackDevice(true);
    // A held score position is enough to count as a playing score, so no MIDI segment has to be
    // started. The first press is used up by clearing it to -1, and only the second one starts the
    // track.
    g_scorePlayPosition = 3.0f;  // a paused score counts as playing
    PressViewPlay();
    EXPECT_EQ(-1.0f, g_scorePlayPosition);
    EXPECT_FALSE(IsPlaying(true));
    PressViewPlay();
    EXPECT_TRUE(IsAudioPlaying()) << "the next request plays";
}

TEST_F(Playback, WithoutAnOutputDeviceNothingPlaysAndTheButtonsGoBackToIdle) {
    platform::testing::UseNoPlaybackDevice();
    PressViewPlay();
    EXPECT_FALSE(IsPlaying(true));
    EXPECT_EQ(nullptr, g_wavePlayback);
    EXPECT_EQ(kIdle, Icon(kPlayGroupView));
}

// Without a sound device each play command that streams audio says so once,
// and the buttons do not go on showing a playback nobody hears.
TEST_F(Playback, WithoutAnOutputDeviceEveryAudioStartSaysSoAndNothingIsLeftPlaying) {
    const PlayPress cases[] = {
        {"Play/Pause Performance", [] { StartPlayback(false, false, -1, -1, true, false, false); },
         true},
        {"Play/Pause (Space)",
         [] {
             // Mode 2 makes the Space command take the audio path that this test is about; SetUp
             // leaves mode 1. The loop puts 1 back after each case so that the setting does not
             // leak into the following press.
             g_playbackMode = 2;
             TogglePlayback(-1, -1);
         },
         true},
        {"audition of a range", [] { StartPlayback(true, true, 0.4f, 1.1f, true, false, false); },
         false},
    };
    platform::testing::UseNoPlaybackDevice();
    for (const PlayPress& c : cases) {
        SCOPED_TRACE(c.name);
        platform::testing::AnswerMessageBox(IDOK);
        // Boxes accumulate over the cases, so each press is judged by the growth since this count
        // and not by the total.
        const size_t before = platform::testing::MessageBoxes().size();
        c.press();
        EXPECT_FALSE(IsPlaying(true));
        EXPECT_EQ(nullptr, g_wavePlayback);
        for (int group = 0; group < 3; ++group) EXPECT_EQ(kIdle, Icon(group)) << group;
        size_t shown = 0;
        // What is true here: no output device, and why.
        ASSERT_NO_FATAL_FAILURE(ExpectAskedOnce(
            c, before,
            u"Sorry - no sound output device was found, so nothing can be played.\n\n"
            u"No sound output device is set up.",
            &shown));
        // A stop of what never started changes nothing and says nothing.
        StopAudioPlayback(TRUE);
        StopMidiPlayback();
        // The timer is called by hand to play the part of a late cursor tick. Together with the
        // two stops before it, it must neither change an icon nor raise a second box, which the
        // comparison with `shown` checks.
        PlayCursorTimer(nullptr, 0);
        EXPECT_FALSE(IsPlaying(true));
        for (int group = 0; group < 3; ++group) EXPECT_EQ(kIdle, Icon(group)) << group;
        EXPECT_EQ(shown, platform::testing::MessageBoxes().size());
        g_playbackMode = 1;
    }
}

TEST_F(Playback, StopRangePlaybackStopsOnlyARangePlayback) {
    platform::testing::UseNullPlaybackDevice(true);
    PressViewPlay();
    // A whole-track playback is running, so the call must return false and leave it alone. After
    // the explicit 1 to 3 s range below, the same call returns true and stops it.
    EXPECT_FALSE(StopRangePlayback());
    EXPECT_TRUE(IsAudioPlaying());
    StopAudioPlayback(TRUE);
    StartPlayback(true, false, 1.0f, 3.0f, true, false, false);
    ASSERT_TRUE(IsAudioPlaying());
    EXPECT_TRUE(StopRangePlayback());
    EXPECT_FALSE(IsPlaying(true));
}

// ---- The wave sink ----------------------------------------------------------

// Block bytes: an eighth of a second, at least 1024, in whole frames.
TEST_F(Playback, BlocksAreAnEighthOfASecondInWholeFrames) {
    platform::testing::UseNullPlaybackDevice(true);
    struct Case {
        uint32_t rate;
        double secondsPerFrame;
        // Taking the first row: an eighth of a second is 88200 / 8 = 11025 bytes, a frame is 441
        // samples or 882 bytes, and 12 whole frames fit, giving 12 * 882 = 10584. In the last row
        // 2000 bytes hold three frames of 512, so 1536.
        uint32_t blockBytes;
    } cases[] = {
        {44100, 0.01, 10584},  // 12 frames of 441 samples
        {22050, 0.01, 5292},   // 12 frames of 220.5 samples
        {8000, 0.01, 1920},    // 12 frames of 80 samples
        {8000, 0.032, 1536},   // 3 frames of 256 samples
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        // Just the rate and the frame length change from case to case. The hop and the byte rate
        // keep their 44100 Hz values, so the expected block sizes have to follow from these two
        // fields.
        g_tracks[0].waveFormat.nSamplesPerSec = c.rate;
        g_tracks[0].secondsPerFrame = c.secondsPerFrame;
        StartPlayback(true, false, 0.0f, 10.0f, false, true, false);
        ASSERT_NE(nullptr, g_wavePlayback);
        EXPECT_EQ(c.rate, g_playbackRate);
        EXPECT_EQ(c.blockBytes, g_wavePlayback->blockBytes);
        // The buffer is four blocks, and each notification lies on the last byte of its block.
        // With blocks of 10584 bytes the offsets are 10583, 21167, 31751 and 42335, the last being
        // the final byte of the 42336-byte buffer.
        EXPECT_EQ(4 * c.blockBytes, g_wavePlayback->bufferBytes);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(c.blockBytes * (i + 1) - 1, g_wavePlayback->positions[i].dwOffset);
        StopAudioPlayback(FALSE);
    }
}

// Goertzel power of hz in samples [first, first + count) of 16-bit mono PCM
// that starts at byte 44.
double ToneLevel(const std::vector<uint8_t>& wav, size_t first, size_t count, double hz,
                 double rate) {
    // Correlates the samples with a cosine and a sine at hz and takes the length of the resulting
    // vector, so the phase of the tone does not matter. Dividing by the count gives about half the
    // amplitude: a sine of amplitude 8000 yields about 4000.
    double c = 0, s = 0;
    for (size_t n = 0; n < count; ++n) {
        const size_t at = 44 + 2 * (first + n);
        // Samples beyond the end of the file add nothing while the division still uses the full
        // count, so a window past the end looks like silence. Callers that test for silence must
        // first make sure that the file is long enough.
        if (at + 1 >= wav.size()) break;
        // Joins the low and the high byte of a little-endian sample; the cast to 16 bits restores
        // the sign. Bytes FF FF make 65535 and become -1.
        const double v = static_cast<int16_t>(wav[at] | wav[at + 1] << 8);
        c += v * std::cos(kTwoPi * hz * n / rate);
        s += v * std::sin(kTwoPi * hz * n / rate);
    }
    return std::sqrt(c * c + s * s) / static_cast<double>(count);
}

// The whole of a short track (0.1 s) fits in the first fill: it still plays,
// four silent blocks follow, and the end puts the priority back.
TEST_F(Playback, ARangeEndingInTheFirstFillPlaysThenFourSilentBlocksAndThePriorityIsReset) {
    const std::string sink = folder_.file("sink.wav");
    platform::testing::UseManualClock(1000);
    platform::testing::UseWavPlaybackDevice(sink);
    // Ten frames are 4410 samples, less than one block of 5292, so the first fill of the buffer
    // already reaches the end of the range.
    g_tracks[0].frameCount = 10;
    AddTone(0, 10);
    PressViewPlay();
    ASSERT_NE(nullptr, g_wavePlayback);
    EXPECT_EQ(0u, g_wavePlayback->moreData.load()) << "the range ended in the first fill";
    EXPECT_EQ(static_cast<DWORD>(HIGH_PRIORITY_CLASS), GetPriorityClass(GetCurrentProcess()));
    // The thread clears its own pointer when it ends, so a null pointer is the signal to wait for.
    // The priority is checked after that, since putting it back is part of the thread's ending.
    test_wait::WaitFor([] { return g_wavePlayback->thread.load() == nullptr; },
                       "the playback thread to end");
    EXPECT_EQ(static_cast<DWORD>(NORMAL_PRIORITY_CLASS), GetPriorityClass(GetCurrentProcess()));
    EXPECT_FALSE(g_wavePlayback->IsPlaying());
    EXPECT_EQ(kActive, Icon(kPlayGroupView)) << "the thread leaves the views alone";
    // The thread changes no icon, so the button still shows active after the sound has ended. The
    // next cursor tick finds the playback over and does the closing stop that turns it idle.
    PlayCursorTimer(nullptr, 0);  // the user-interface thread's closing stop
    EXPECT_EQ(kIdle, Icon(kPlayGroupView));

    const std::vector<uint8_t> wav = ReadFile(sink);
    ASSERT_GE(wav.size(), 44u);
    const size_t samples = (wav.size() - 44) / 2;
    // The closing tick may already have removed the playback object, hence the null test. The
    // fallback is the same value worked out by hand: 10584 bytes per block are 5292 samples.
    const size_t block = g_wavePlayback ? g_wavePlayback->blockBytes / 2 : 5292;
    // This length check also gives the silence check below its meaning: four blocks are 21168
    // samples, so a window ending at sample 10726 lies wholly inside the file and its zeros were
    // really written.
    ASSERT_GE(samples, 4 * block) << "at least the first four blocks were consumed";
    // 8000 of amplitude gives a level near 4000 at the tone; silence is 0.
    EXPECT_GT(ToneLevel(wav, 441, 3087, 440, 44100), 1000.0) << "the track's tone plays";
    // The window starts 1024 samples after the 4410 of the track, clear of the end of the tone.
    // Exact equality with 0.0 is intended: digital zeros correlate to exactly zero, and one
    // non-zero sample could already show.
    EXPECT_EQ(0.0, ToneLevel(wav, 4410 + 1024, block, 440, 44100)) << "then silence";
}

TEST_F(Playback, ABlockWhoseFillFindsTheFillMutexBusyIsSilent) {
    const std::string sink = folder_.file("busy.wav");
    platform::testing::UseManualClock(1000);
    platform::testing::UseWavPlaybackDevice(sink);
    g_tracks[0].frameCount = 10;
    AddTone(0, 10);
    // Another thread holds the mutex (its owner could take it again).
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The holder thread takes the fill mutex, reports through `held` and keeps the mutex until
    // `release` is set. Both events are manual-reset, so a signal given before the other side
    // starts to wait is not lost.
    std::thread holder([&] {
        WaitForSingleObject(g_playbackFillMutex, INFINITE);
        SetEvent(held);
        WaitForSingleObject(release, INFINITE);
        ReleaseMutex(g_playbackFillMutex);
    });
    // Without this wait the press could reach the mutex before the holder does, and the first fill
    // would then render the tone after all.
    WaitForSingleObject(held, INFINITE);
    PressViewPlay();  // the first fill would render the whole track
    // The mutex is given back only after the press has returned, so the first fill, which runs
    // inside the press, is certain to find it taken. The thread is joined before the events it
    // uses are closed.
    SetEvent(release);
    holder.join();
    CloseHandle(held);
    CloseHandle(release);
    ASSERT_NE(nullptr, g_wavePlayback);
    EXPECT_TRUE(g_wavePlayback->IsPlaying()) << "playback goes on";
    test_wait::WaitFor([] { return g_wavePlayback->thread.load() == nullptr; },
                       "the playback thread to end");
    const std::vector<uint8_t> wav = ReadFile(sink);
    // The file has to reach beyond the 4410 samples of the track before the zero below proves
    // anything, because ToneLevel counts missing samples as silence. In the previous test the same
    // stretch holds the tone, so the busy mutex is what makes the difference.
    ASSERT_GT(wav.size(), 44u + 2 * 4410);
    EXPECT_EQ(0.0, ToneLevel(wav, 0, 4410, 440, 44100));
}

// ---- Original-audio excerpt -------------------------------------------------

class Excerpt : public Playback {
protected:
    void SetUp() override {
        Playback::SetUp();
        g_tracks[0].sourceTrack = 0;
        // 100 frames of 0.01 s match the 44100 samples written below, so the track and its wave
        // file both last exactly one second.
        g_tracks[0].frameCount = 100;  // 1 s
        // Sample i holds i % 1000, so that every copied position can be told.
        std::vector<uint8_t> data;
        for (uint32_t i = 0; i < 44100; ++i) {
            // Low byte first, then the high byte on the next line. Values run from 0 to 999 and
            // therefore stay positive when they are read back as signed 16-bit samples.
            data.push_back(static_cast<uint8_t>(i % 1000));
            data.push_back(static_cast<uint8_t>((i % 1000) >> 8));
        }
        ASSERT_TRUE(test_signals::WriteFile(
            folder_.file("0000.fw"), test_signals::WavFile(test_signals::WavLayout{}, data)));
        // The wave file is put into its scrambled state with the track file mutex held, and the
        // mutex is released before a test runs, so that the excerpt code does not find it taken.
        WaitForSingleObject(g_trackFileMutex, INFINITE);
        ScrambleTrackWave();
        ReleaseMutex(g_trackFileMutex);
    }
};

TEST_F(Excerpt, WholeTrackExcerptHasTheWholeAudioAndItsNotificationRemovesTheFile) {
    platform::testing::UseNullPlaybackDevice(true);
    StartPlayback(false, false, -1, -1, true, false, true);
    // -1 in g_mciDevice means that no device is open, so a value above it shows that the excerpt
    // was opened. The stop at the end of the test has to bring -1 back.
    ASSERT_GT(g_mciDevice, -1);
    EXPECT_TRUE(IsAudioPlaying());
    EXPECT_EQ(kActive, Icon(kPlayGroupExcerpt));
    EXPECT_EQ(static_cast<DWORD>(NORMAL_PRIORITY_CLASS), GetPriorityClass(GetCurrentProcess()))
        << "the excerpt leaves the priority alone";
    const std::vector<uint8_t> wav = ReadFile(folder_.file("MV.fp"));
    // One second of 16-bit mono is 44100 * 2 = 88200 bytes behind a 44-byte header. The RIFF size
    // leaves out its own first eight bytes, which is why 88200 + 36 is expected at offset 4.
    ASSERT_EQ(44u + 88200u, wav.size());
    EXPECT_EQ(0, std::memcmp(wav.data(), "RIFF", 4));
    EXPECT_EQ(88200u + 36, Le32(wav, 4));
    EXPECT_EQ(0, std::memcmp(wav.data() + 8, "WAVEfmt ", 8));
    EXPECT_EQ(16u, Le32(wav, 16));
    EXPECT_EQ(44100u, Le32(wav, 24));
    EXPECT_EQ(88200u, Le32(wav, 28));
    EXPECT_EQ(88200u, Le32(wav, 40));
    // Sample 999 is the largest value of the pattern, 0x03E7, and needs both bytes. A copy that
    // was off by one sample would show 998 or 0 here instead.
    EXPECT_EQ(999, static_cast<int16_t>(wav[44 + 2 * 999] | wav[45 + 2 * 999] << 8));
    EXPECT_TRUE(IsWaveHeaderScrambled(SystemFile("0000.fw").c_str())) << "scrambled again";

    StopAudioPlayback(TRUE);  // what the frame does on MM_MCINOTIFY
    EXPECT_EQ(-1, g_mciDevice);
    EXPECT_FALSE(std::filesystem::exists(folder_.file("MV.fp")));
    EXPECT_EQ(kIdle, Icon(kPlayGroupExcerpt));
}

// Without an output device the excerpt says there is none (not that the
// format is wrong), and why.
TEST_F(Excerpt, AnMciFailureShowsItsTextAndLeavesNothingOpen) {
    platform::testing::UseNoPlaybackDevice();
    platform::testing::AnswerMessageBox(IDOK);
    StartPlayback(false, false, -1, -1, true, false, true);
    EXPECT_EQ(-1, g_mciDevice);
    EXPECT_FALSE(IsPlaying(true));
    EXPECT_EQ(kIdle, Icon(kPlayGroupExcerpt));
    const auto shown = platform::testing::MessageBoxes();
    ASSERT_EQ(1u, shown.size());
    // Finding the text at position 0 demands that the box begins with it but allows more to
    // follow. The streamed text is printed when the check fails.
    EXPECT_EQ(0u, shown[0].text.find(u"Sorry - no sound output device was found, so nothing can "
                                     u"be played.\n\nNo sound output device is set up."))
        << std::string(shown[0].text.begin(), shown[0].text.end());
    EXPECT_FALSE(std::filesystem::exists(folder_.file("MV.fp")));

    // Not shown for a range playback.
    g_timeSelActive = 1;
    g_timeSelStart = 0.2f;
    g_timeSelEnd = 0.4f;
    // The first argument makes this a range playback, which fails in the same way but in silence:
    // the number of boxes stays at the one raised above.
    StartPlayback(true, false, -1, -1, true, false, true);
    EXPECT_EQ(-1, g_mciDevice);
    EXPECT_EQ(1u, platform::testing::MessageBoxes().size());
}

TEST_F(Excerpt, ARangeCopiesThoseSamplesAndRefusalsWriteNothing) {
    // 0.5 to 0.75 s covers samples 22050 to 33074, that is 11025 samples or 22050 bytes of data.
    // The first one copied must hold 22050 % 1000 = 50, which proves the starting position as well
    // as the length.
    ASSERT_TRUE(PlayExcerptMci(SystemFile("part.wav").c_str(), 0.5f, 0.75f));
    const std::vector<uint8_t> wav = ReadFile(folder_.file("part.wav"));
    ASSERT_EQ(44u + 2u * 11025, wav.size());
    EXPECT_EQ(22050 % 1000, static_cast<int16_t>(wav[44] | wav[45] << 8));

    g_isRecording = 1;
    EXPECT_FALSE(PlayExcerptMci(SystemFile("refused.wav").c_str(), -1, -1));
    // The recording flag is cleared before the next refusal is tried, so that the missing source
    // track alone has to cause it. The last line covers both calls, since they name the same file.
    g_isRecording = 0;
    g_tracks[0].sourceTrack = kNoSourceTrack;
    EXPECT_FALSE(PlayExcerptMci(SystemFile("refused.wav").c_str(), -1, -1));
    EXPECT_FALSE(std::filesystem::exists(folder_.file("refused.wav")));
}

// ---- Count-in -------------------------------------------------------------

TEST_F(Playback, CountInOfOneBarAt120In44LastsTwoSeconds) {
    ASSERT_TRUE(InitSegmentPlayer(false));
    g_tracks[0].frameCount = 0;  // an empty track: the count-in starts at bar 0
    // At tempo 120 a quarter lasts 0.5 s, so one bar of 4/4 takes 4 * 0.5 = 2 s.
    EXPECT_FLOAT_EQ(2.0f, StartCountIn(true, 4663, nullptr));
    EXPECT_EQ(std::u16string(u"Leading In..."), std::u16string(g_recordButtonLabel));
}

}  // namespace

// ---- MIDI playback of the tracks ------------------------------------------

namespace midi {

using platform::testing::MidiEvent;

// Note-ons (status 0x9n, velocity > 0) sent to a port: pitch and due time in
// milliseconds from `start` (100 ns units).
std::vector<std::pair<int, int64_t>> NoteOns(const std::u16string& port, REFERENCE_TIME start) {
    // `start` is only subtracted from the event times and filters nothing. A test that wants to
    // see just the events of a later press must call ClearMidiSent first. By the MIDI standard a
    // note-on with velocity 0 is a note-off, hence the velocity condition.
    std::vector<std::pair<int, int64_t>> out;
    for (const MidiEvent& event : platform::testing::MidiSentTo(port))
        if (event.bytes.size() == 3 && (event.bytes[0] & 0xF0) == 0x90 && event.bytes[2] > 0)
            out.emplace_back(event.bytes[1], (event.time - start) / 10000);
    return out;
}

// Moves the manual clock in steps, letting the performance send what falls due.
void PlayFor(uint64_t milliseconds) {
    // Time advances in whole steps of 50 ms, so a request is rounded up: 1200 takes 24 steps, 1210
    // would take 25. One single jump would not give the performance its regular turns in between.
    for (uint64_t done = 0; done < milliseconds; done += 50) {
        platform::testing::AdvanceClock(50);
        SegmentStillPlaying();
    }
}

REFERENCE_TIME MasterNow() {
    // Turns clock milliseconds into the 100 ns units of the event times: 1000 ms become
    // 10,000,000. NoteOns divides by the same 10000. Take this value before the press, so that the
    // event times count from the press.
    return static_cast<REFERENCE_TIME>(platform::testing::PeekClock()) * 10000;
}

}  // namespace midi

// A track of notes (no audio) played through "Loopback Out".
class TrackMidi : public Playback {
protected:
    void SetUp() override {
        Playback::SetUp();
        platform::testing::UseManualClock(1000);
        // Clearing the flag set by Playback::SetUp sends the view's playback down the MIDI path
        // instead of the audio path.
        g_tracks[0].flags = 0;
        // The order matters: port names exist only after a listing, and the listing needs a
        // player. So the player is set up first, the ports are listed, the index is looked up by
        // name, and a second set-up opens the chosen port.
        ASSERT_TRUE(InitSegmentPlayer(false));
        EXPECT_FALSE(ListMidiOutputPorts(false)) << "listing alone opens nothing";
        g_midiPlaybackDevice = PortIndex(u"Loopback Out");
        ASSERT_GE(g_midiPlaybackDevice, 0);
        ASSERT_TRUE(InitSegmentPlayer(true));
    }
    // Looks the name up in the latest listing and returns -1 when it is not there. The index is
    // good for that listing, so look it up again after the ports have changed.
    static int32_t PortIndex(const std::u16string& name) {
        for (int32_t i = 0; i < g_midiOutPortCount; ++i)
            if (name == g_midiOutPortNames[i]) return i;
        return -1;
    }
    void AddNote(float start, float end, uint8_t pitch) {
        ASSERT_TRUE(MVAddNote(0, 0));
        NoteList& list = g_tracks[0].noteLists[0];
        NoteRecord& note = list.notes[list.count - 1];
        InitNoteRecord(&note, 1);
        note.start = note.analysedStart = note.notatedStart = start;
        note.end = note.analysedEnd = note.notatedEnd = end;
        note.chord[0].midiPitch = pitch;
        // Equal temperament around A at 440 Hz: pitch 60 gives 440 * 2^(-9/12), about 261.6 Hz.
        // The pitch is promoted to int before the subtraction, so pitches below 69 give the
        // negative exponent they need.
        note.chord[0].frequency = 440.0f * std::pow(2.0f, (pitch - 69) / 12.0f);
        note.chord[0].level = 262144;
    }
};

TEST_F(TrackMidi, ViewPlaybackSendsTheTracksNotesAtTheirTimesThenPausesAndResumes) {
    AddNote(0.5f, 1.0f, 60);
    AddNote(1.5f, 2.0f, 64);
    const REFERENCE_TIME start = midi::MasterNow();
    PressViewPlay();
    ASSERT_TRUE(IsMidiPlaying());
    EXPECT_EQ(3, g_midiPlaybackKind);
    EXPECT_EQ(kActive, Icon(kPlayGroupView));
    // 1.2 s lies between the two note starts at 0.5 and 1.5 s, so exactly one note-on is due, and
    // the pause that follows falls before the second note.
    midi::PlayFor(1200);
    const auto first = midi::NoteOns(u"Loopback Out", start);
    ASSERT_EQ(1u, first.size()) << "only the first note is due by 1.2 s";
    EXPECT_EQ(60, first[0].first);
    // The writer's performance grid is 50 ms; the wait for the start up to 2 s
    // of manual clock moved before the cursor's start was taken.
    EXPECT_NEAR(500, first[0].second, 60);

    PressViewPlay();
    EXPECT_FALSE(IsMidiPlaying());
    EXPECT_GT(g_midiPausePos, 0.0f);
    EXPECT_EQ(kPaused, Icon(kPlayGroupView));
    const float pausedAt = g_midiPausePos;

    // The log is emptied so that the first note of the first run cannot be taken for one sent
    // after the resume.
    platform::testing::ClearMidiSent();
    const REFERENCE_TIME resumed = midi::MasterNow();
    PressViewPlay();
    ASSERT_TRUE(IsMidiPlaying());
    EXPECT_EQ(-1.0f, g_midiPausePos);
    EXPECT_EQ(static_cast<int32_t>(pausedAt * 100), g_playStartCs);
    midi::PlayFor(2000);
    const auto rest = midi::NoteOns(u"Loopback Out", resumed);
    ASSERT_FALSE(rest.empty());
    // The resumed playback starts at about 1.2 s, so the note at 0.5 s is behind it and the one at
    // 1.5 s, pitch 64, has to come first. A playback started over from the beginning would send
    // 60.
    EXPECT_EQ(64, rest[0].first) << "resumes after the first note";
}

TEST_F(TrackMidi, ANoteModeChangeRestartsTheTransportLoopFromItsStart) {
    AddNote(0.5f, 1.0f, 60);
    AddNote(1.5f, 2.0f, 64);
    TogglePlayback(-1, -1);
    ASSERT_TRUE(IsTransportPlaying());
    // Runs past both notes before the mode changes, so a pitch 60 heard afterwards must come from
    // the restart and is not a leftover of the first pass.
    midi::PlayFor(2500);
    platform::testing::ClearMidiSent();
    const REFERENCE_TIME restarted = midi::MasterNow();
    SetNoteMode(kNoteModeSonivell, FALSE);
    ASSERT_TRUE(IsTransportPlaying());
    EXPECT_EQ(-1, g_pendingPlayStartCs) << "a loop is restarted, not suspended";
    midi::PlayFor(1200);
    const auto again = midi::NoteOns(u"Loopback Out", restarted);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(60, again[0].first) << "from the loop's start";

    // The same mode again changes nothing.
    platform::testing::ClearMidiSent();
    const REFERENCE_TIME unchanged = midi::MasterNow();
    SetNoteMode(kNoteModeSonivell, FALSE);
    // 600 ms is long enough to expose a restart, because the note at 0.5 s would be sent again
    // within that time.
    midi::PlayFor(600);
    EXPECT_TRUE(midi::NoteOns(u"Loopback Out", unchanged).empty())
        << "the playback went on past its first note";
}

TEST_F(TrackMidi, ANoteModeChangeSuspendsAViewPlaybackUntilTheModeIsReached) {
    AddNote(0.5f, 1.0f, 60);
    PressViewPlay();
    ASSERT_TRUE(IsMidiPlaying());
    ASSERT_FALSE(IsTransportPlaying());
    midi::PlayFor(300);
    SetNoteMode(kNoteModeSonivell, FALSE);
    EXPECT_FALSE(IsMidiPlaying());
    // The suspended playback is remembered as a start position in centiseconds, with -1 for none
    // pending. StartPendingPlayback takes the position up, starts the playback again and sets it
    // back to -1.
    EXPECT_GE(g_pendingPlayStartCs, 0);
    StartPendingPlayback();
    EXPECT_TRUE(IsMidiPlaying()) << "the painter restarts it once the mode is in force";
    EXPECT_EQ(-1, g_pendingPlayStartCs);
}

TEST_F(TrackMidi, ChangingTrackStopsOnlyAPreviewOfTheSelectedNotes) {
    AddNote(0.5f, 1.0f, 60);
    AddNote(1.5f, 2.0f, 64);
    ASSERT_EQ(1, MVAddTrack(1, 1, FALSE, FALSE));
    // The new track gets the timing that SetUp gave to track 0, so that it could be made current
    // and the refusal below is due to the running playback.
    g_tracks[1].secondsPerFrame = 0.01;
    g_tracks[1].frameCount = 6000;
    g_tracks[1].timeSigNumerator = g_tracks[1].timeSigDenominator = 4;
    // The whole track plays: no other track can be made current.
    PressViewPlay();
    ASSERT_TRUE(IsMidiPlaying());
    EXPECT_FALSE(SelectTrack(1, FALSE));
    EXPECT_EQ(0, g_currentTrack);
    // The whole-track playback has to end before the second half. Otherwise the next press would
    // pause it instead of starting a preview of the selected note.
    StopMidiPlayback();
    // A preview of the selected note is stopped and the track changes.
    g_selectedNotes[0] = 1;
    g_selectedNoteCount = 1;
    PressViewPlay();
    ASSERT_TRUE(IsSelectedNotesPreview());
    EXPECT_TRUE(SelectTrack(1, FALSE));
    EXPECT_EQ(1, g_currentTrack);
    EXPECT_FALSE(IsPlaying(true));
}

TEST_F(TrackMidi, ATrackWithoutNotesPlaysNothing) {
    PlayTrackMidi(false, false, -1, -1, false, true, 0);
    EXPECT_FALSE(IsMidiPlaying());
    // The temporary file must not appear either, so an empty track is turned away before anything
    // is written.
    EXPECT_FALSE(std::filesystem::exists(folder_.file("Temp0001.dat")));
}

TEST_F(TrackMidi, ASegmentThatNoLongerPlaysIsStoppedAtTheFirstCursorTick) {
    AddNote(0.5f, 1.0f, 60);
    PressViewPlay();
    ASSERT_TRUE(IsMidiPlaying());
    ASSERT_TRUE(std::filesystem::exists(folder_.file("Temp0001.dat")));
    // The segment is stopped behind the playback's back, so the playback state still says playing
    // although nothing sounds. The next cursor tick has to notice this and do the whole clean-up:
    // state, button and temporary file.
    StopMidiSegment(g_segmentPlayer);  // as a segment that never started
    PlayCursorTimer(nullptr, 0);
    EXPECT_EQ(0, g_segmentPlayState);
    EXPECT_FALSE(IsPlaying(true));
    EXPECT_EQ(kIdle, Icon(kPlayGroupView));
    EXPECT_FALSE(std::filesystem::exists(folder_.file("Temp0001.dat")));
}

TEST_F(TrackMidi, PortListingKeepsAtMost256AndNeverTheVirtualDevice) {
    // The two letters encode i in base 26, so all 300 names differ; the last one, 299, ends in N
    // and L. They are more than enough to go past the limit of 256.
    for (int i = 0; i < 300; ++i)
        platform::testing::AddLoopbackMidiPort(
            u"Extra " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                std::u16string(1, static_cast<char16_t>(u'A' + i / 26)),
            true, DMUS_PC_EXTERNAL);
    EXPECT_FALSE(ListMidiOutputPorts(false));
    EXPECT_EQ(256, g_midiOutPortCount);
    EXPECT_EQ(-1, PortIndex(u"Orlevant Melvanta"));
    // The synthesiser port is still found among the 256 kept, so the flood of extra ports does not
    // push it out.
    EXPECT_GE(PortIndex(u"Loopback Synth"), 0);
}

TEST_F(TrackMidi, TheLatencyFollowsTheKindOfPort) {
    g_midiPlaybackDevice = PortIndex(u"Loopback Synth");
    // The latency is taken from the port when the player is set up, so a change of the device
    // index needs this second set-up to take effect. The synthesiser gives 40 ms, the external
    // port 10 ms.
    ASSERT_TRUE(InitSegmentPlayer(true));
    EXPECT_FLOAT_EQ(0.04f, g_midiOutputLatency);
    g_midiPlaybackDevice = PortIndex(u"Loopback Out");
    ASSERT_TRUE(InitSegmentPlayer(true));
    EXPECT_FLOAT_EQ(0.01f, g_midiOutputLatency);
}

TEST_F(TrackMidi, WithoutAPlayerEveryStartAsksForADevice) {
    AddNote(0.5f, 1.0f, 60);
    ReleaseSegmentPlayer();
    platform::testing::AnswerMessageBox(IDOK);
    PressViewPlay();
    EXPECT_FALSE(IsMidiPlaying());
    const auto shown = platform::testing::MessageBoxes();
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(std::u16string::npos,
              shown.back().text.find(u"Please select a MIDI playback device from Preferences."));
}

// A player whose port could not be opened (no MIDI output on the machine, or
// the saved one gone) hears nothing: every MIDI start asks for a device and
// leaves nothing playing, no temporary file and idle buttons.
TEST_F(TrackMidi, WithoutAnOpenPortEveryStartAsksForADeviceAndNothingPlays) {
    // The order of the rows counts: the metronome preview comes right after an audition, which
    // fails without a box, and it must still ask for a device itself.
    const PlayPress cases[] = {
        {"view Play/Pause", [] { StartPlayback(false, false, -1, -1, true, false, false); }, true},
        {"transport Play/Pause", [] { TogglePlayback(-1, -1); }, true},
        {"audition of a range", [] { StartPlayback(true, true, 0.4f, 1.1f, true, false, false); },
         false},
        {"metronome preview after an audition",
         [] { PlayTrackMidi(true, false, 0.0f, 2.0f, true, false, 2.0f); }, true},
    };
    AddNote(0.5f, 1.0f, 60);
    // The index lies within the table but beyond the listed ports, which imitates a saved port
    // that is no longer there. The player itself exists, unlike in the previous test, where it was
    // released.
    g_midiPlaybackDevice = kMaxMidiOutPorts - 1;  // no such port
    ASSERT_TRUE(InitSegmentPlayer(false));
    ASSERT_FALSE(ListMidiOutputPorts(true));
    ASSERT_FALSE(MidiOutputOpen());
    for (const PlayPress& c : cases) {
        SCOPED_TRACE(c.name);
        platform::testing::AnswerMessageBox(IDOK);
        const size_t before = platform::testing::MessageBoxes().size();
        c.press();
        EXPECT_FALSE(IsPlaying(true));
        EXPECT_NE(3, g_segmentPlayState);
        EXPECT_FALSE(std::filesystem::exists(folder_.file("Temp0001.dat")));
        for (int group = 0; group < 3; ++group) EXPECT_EQ(kIdle, Icon(group)) << group;
        size_t shown = 0;
        ASSERT_NO_FATAL_FAILURE(ExpectAskedOnce(
            c, before, u"Please select a MIDI playback device from Preferences.", &shown));
        StopMidiPlayback();
        // A stop and a tick after the failed start must stay silent too. A box here would mean
        // that some part of the playback was left marked as running.
        PlayCursorTimer(nullptr, 0);
        EXPECT_EQ(shown, platform::testing::MessageBoxes().size());
    }
    // Choosing a port that exists makes the same press play.
    g_midiPlaybackDevice = PortIndex(u"Loopback Out");
    ASSERT_TRUE(InitSegmentPlayer(true));
    PressViewPlay();
    EXPECT_TRUE(IsMidiPlaying());
}

// The software synthesiser is offered on a machine without a sound card,
// but choosing it leaves the player without a port: the play command says
// the synthesiser could not start and why, instead of playing into nowhere
// or asking for a device the preferences already show chosen.
TEST_F(TrackMidi, TheSynthesiserWithoutASoundCardLeavesNoPortAndPlaySaysWhy) {
    // The message expected below depends on there being no sound hardware, so the test is skipped
    // where the sound device directory exists.
    if (access("/dev/snd", F_OK) == 0) GTEST_SKIP() << "this machine has a sound card";
    const std::string soundfont = folder_.file("sine.sf2");
    ASSERT_TRUE(testsupport::SoundfontBuilder(testsupport::SineSample(44100, 441, 200, 69, 0.5))
                    .Write(soundfont));
    // The player is released before the synthesiser is installed and set up again afterwards, so
    // that the new port belongs to the player from the start.
    ReleaseSegmentPlayer();
    platform::testing::UseSoftwareSynthOnSoundCard(soundfont);
    ASSERT_TRUE(InitSegmentPlayer(false));
    ListMidiOutputPorts(false);
    g_midiPlaybackDevice = PortIndex(u"Software Synthesizer (GM)");
    ASSERT_GE(g_midiPlaybackDevice, 0) << "listed all the same";
    // Being listed is no promise that a port opens: the set-up with the port reports failure, and
    // so does the listing that tries to open it.
    EXPECT_FALSE(InitSegmentPlayer(true));
    EXPECT_FALSE(ListMidiOutputPorts(true));
    EXPECT_FALSE(MidiOutputOpen()) << "a port that did not open is not kept";
    AddNote(0.5f, 1.0f, 60);
    platform::testing::AnswerMessageBox(IDOK);
    PressViewPlay();
    EXPECT_FALSE(IsPlaying(true));
    EXPECT_EQ(kIdle, Icon(kPlayGroupView));
    const auto shown = platform::testing::MessageBoxes();
    ASSERT_EQ(1u, shown.size());
    // The box must begin with the synthesiser's own message, while the reason may stand anywhere
    // after it. Exactly one box is allowed, so the general request to select a device must not
    // appear as well.
    EXPECT_EQ(0u, shown[0].text.find(u"Sorry - the software synthesiser chosen for MIDI playback "
                                     u"in Preferences could not start"));
    EXPECT_NE(std::u16string::npos, shown[0].text.find(u"No sound output device was found"));
}

// ---- Score playback -------------------------------------------------------

// Two staves of two bars of quarter notes on one page, played through
// "Loopback Out".
class ScorePlayback : public TrackMidi {
protected:
    void SetUp() override {
        TrackMidi::SetUp();
        score_test::ClearModel();
        g_scoreFormatVersion = 5;
        // Slot 0 counts as well: the two sounding staves use slots 1 and 2, which is why loops
        // over the staves in these tests run from 1 to 2.
        g_staffCount = 3;
        score_test::SetStream(0, {0x80, 0x88, 0x90});
        for (int slot = 1; slot <= 2; ++slot) {
            // The staves are written at different heights, so their notes can be told apart when
            // pitches are compared.
            const int low = slot == 1 ? 10 : 2;
            score_test::ScoreStreamBuilder staff;
            staff.clef(1).time(4, 4);
            // Four quarters fill the 4/4 bar set above. The second loop goes on from 4 to 7, so
            // the second bar has other notes than the first, and a test can see from the pitches
            // which bar was played.
            for (int i = 0; i < 4; ++i) staff.note(5, 0, low + i);
            staff.bar();
            for (int i = 4; i < 8; ++i) staff.note(5, 0, low + i);
            staff.bar().endSystem().endScore();
            score_test::SetStream(slot, staff.bytes());
            g_staffLineCount[slot] = 5;
        }
        g_pageCount = 1;
        g_currentPage = 1;
        g_playbackSystems = 1;
        std::memset(g_staffPlaying, 0, sizeof g_staffPlaying);
        PlaybackStartPoint = {0, 0};
        g_selectedObject = -1;
        g_selectionCount = 0;
        g_objectCount = 0;
    }
    void TearDown() override {
        // The score playback is stopped while the staves it plays still exist; the model is
        // cleared only afterwards.
        StopScorePlayback();
        score_test::ClearModel();
        g_objectCount = 0;
        g_selectedObject = -1;
        g_playbackSystems = 1;
        TrackMidi::TearDown();
    }
    // Offset of the n-th chord (from 0) of a staff's stream.
    static int32_t ChordOffset(int slot, int n) {
        const int32_t length = g_staffStreamLengths[slot];
        // Walks the stream element by element. The counter drops only on a chord, because && skips
        // the decrement for other kinds: n = 5 passes five chords and returns the sixth, the
        // second note of the second bar. An element of length 0 ends the walk, which would
        // otherwise never advance.
        for (int32_t at = 0; at < length;) {
            if (ElementKind(g_staffStreams[slot][at]) == kElementChord && n-- == 0) return at;
            const int32_t size = ScoreElementLengthIn(g_staffStreams[slot], length, at, 5);
            if (size == 0) break;
            at += size;
        }
        return -1;
    }
    // Pitches of the note-ons sent since start, in order.
    static std::vector<int> Pitches(REFERENCE_TIME start) {
        std::vector<int> out;
        for (const auto& [pitch, ms] : midi::NoteOns(u"Loopback Out", start)) out.push_back(pitch);
        return out;
    }
};

TEST_F(ScorePlayback, NothingSelectedPlaysEveryStaffFromThePageThenPausesAndResumesAtTheNextBar) {
    REFERENCE_TIME start = midi::MasterNow();
    StartScorePlayback();
    ASSERT_EQ(1, g_segmentPlayState);
    EXPECT_TRUE(IsScorePlaying());
    EXPECT_EQ(1, g_midiPlaybackKind);
    EXPECT_EQ(1, g_staffPlaying[1]);
    EXPECT_EQ(1, g_staffPlaying[2]);
    EXPECT_EQ(0, PlaybackStartPoint.system);
    EXPECT_EQ(0, PlaybackStartPoint.bar);
    ASSERT_GE(g_barTimeTable.size(), 2u);
    // The length comes from the bar table that the start has filled: up to the end of the last
    // bar, plus half a second for notes that are sent late.
    midi::PlayFor(static_cast<uint64_t>(g_barTimeTable.back().endSeconds * 1000) + 500);
    const std::vector<int> whole = Pitches(start);
    ASSERT_EQ(16u, whole.size()) << "eight quarters on each staff";

    StopScorePlayback();
    EXPECT_FALSE(std::filesystem::exists(folder_.file("Temp0001.dat")));
    platform::testing::ClearMidiSent();
    StartScorePlayback();
    // 700 ms falls inside the first bar, which the check against endSeconds of bar 0 confirms. The
    // resume can then be expected at bar 1.
    midi::PlayFor(700);
    StartScorePlayback();  // pause
    EXPECT_EQ(0, g_segmentPlayState);
    EXPECT_GT(g_scorePlayPosition, 0.0f);
    EXPECT_LT(g_scorePlayPosition, g_barTimeTable[0].endSeconds);
    EXPECT_TRUE(IsScorePlaying()) << "a held pause counts as playing";

    platform::testing::ClearMidiSent();
    start = midi::MasterNow();
    StartScorePlayback();  // resume from the first bar after the pause
    ASSERT_EQ(1, g_segmentPlayState);
    EXPECT_EQ(0, PlaybackStartPoint.system);
    EXPECT_EQ(1, PlaybackStartPoint.bar);
    midi::PlayFor(3000);
    const std::vector<int> resumed = Pitches(start);
    ASSERT_EQ(8u, resumed.size()) << "the second bar of both staves";
    // The notes of both staves are sent bar by bar, so the first eight note-ons are bar 0 and the
    // rest are bar 1. The resumed playback has to repeat exactly this second half.
    EXPECT_EQ(std::vector<int>(whole.begin() + 8, whole.end()), resumed);
}

TEST_F(ScorePlayback, OneSelectedNoteWithoutPlaybackSystemsPlaysItsStaffFromItsBar) {
    g_playbackSystems = 0;
    g_objectCount = 1;
    // Chord 5 is the second note of bar 1. Playback starts at the beginning of the bar and not at
    // the note, so four quarters are expected below and not three.
    g_objectTable[0] = ScoreObjectRef{0, 2, 0, 2, 2, ChordOffset(2, 5), 0};
    g_selectedObject = 0;
    const REFERENCE_TIME start = midi::MasterNow();
    StartScorePlayback();
    ASSERT_EQ(1, g_segmentPlayState);
    EXPECT_EQ(0, g_staffPlaying[1]);
    EXPECT_EQ(1, g_staffPlaying[2]);
    EXPECT_EQ(0, PlaybackStartPoint.system);
    EXPECT_EQ(1, PlaybackStartPoint.bar);
    midi::PlayFor(3000);
    const std::vector<int> pitches = Pitches(start);
    EXPECT_EQ(4u, pitches.size()) << "the four quarters of the second bar of staff 2";

    StopScorePlayback();
    g_playbackSystems = 1;
    // The writer lays the page out again for its follow table.
    g_objectCount = 1;
    g_objectTable[0] = ScoreObjectRef{0, 2, 0, 2, 2, ChordOffset(2, 5), 0};
    g_selectedObject = 0;
    StartScorePlayback();
    EXPECT_EQ(1, g_staffPlaying[1]) << "with playback systems every staff plays";
    EXPECT_EQ(1, PlaybackStartPoint.bar);
}

// A bar-range selection decides the staves and the start before the
// selection list and the selected object: its staff plays from its bar.
TEST_F(ScorePlayback, ABarRangeSelectionPlaysItsStaffFromItsBarBeforeOtherSelections) {
    g_playbackSystems = 0;
    g_objectCount = 3;
    // Object 0: a note in staff 1's first bar (the selected object); 1 and 2:
    // the first two notes of staff 2's second bar (the bar range).
    g_objectTable[0] = ScoreObjectRef{0, 2, 0, 2, 1, ChordOffset(1, 0), 0};
    g_objectTable[1] = ScoreObjectRef{0, 2, 0, 2, 2, ChordOffset(2, 4), 0};
    g_objectTable[2] = ScoreObjectRef{0, 2, 0, 2, 2, ChordOffset(2, 5), 0};
    g_selectedObject = 0;
    g_barRangeSelection.inForce = true;
    // The objects are listed in reverse order on purpose; the start bar must not depend on the
    // order in which the range was collected.
    g_barRangeSelection.objects = {2, 1};
    const REFERENCE_TIME start = midi::MasterNow();
    StartScorePlayback();
    g_barRangeSelection = {};
    ASSERT_EQ(1, g_segmentPlayState);
    EXPECT_EQ(0, g_staffPlaying[1]);
    EXPECT_EQ(1, g_staffPlaying[2]);
    EXPECT_EQ(0, PlaybackStartPoint.system);
    EXPECT_EQ(1, PlaybackStartPoint.bar);
    midi::PlayFor(3000);
    EXPECT_EQ(4u, Pitches(start).size()) << "the four quarters of staff 2's second bar";

    // Not in force: the selected object decides again.
    StopScorePlayback();
    // The range still names staff 2, but inForce is false after the reset above. The first note of
    // staff 1, the selected object, must therefore decide the staff and the bar.
    g_barRangeSelection.objects = {1, 2};
    g_objectCount = 3;
    g_objectTable[0] = ScoreObjectRef{0, 2, 0, 2, 1, ChordOffset(1, 0), 0};
    g_selectedObject = 0;
    StartScorePlayback();
    g_barRangeSelection = {};
    EXPECT_EQ(1, g_staffPlaying[1]);
    EXPECT_EQ(0, g_staffPlaying[2]);
    EXPECT_EQ(0, PlaybackStartPoint.bar);
}

// A staff whose start system holds nothing counts with the flagged ones: a
// note selected on the only other staff then makes every staff play.
TEST_F(ScorePlayback, AStaffEmptyInTheStartSystemCountsAsHeard) {
    g_playbackSystems = 0;
    score_test::ScoreStreamBuilder empty;
    // Staff 1 now ends its only system at once and has no notes. With playback systems off, the
    // selected note would by itself flag staff 2 alone.
    empty.endSystem().endScore();
    score_test::SetStream(1, empty.bytes());
    g_objectCount = 1;
    g_objectTable[0] = ScoreObjectRef{0, 2, 0, 2, 2, ChordOffset(2, 5), 0};
    g_selectedObject = 0;
    StartScorePlayback();
    ASSERT_EQ(1, g_segmentPlayState);
    EXPECT_EQ(1, g_staffPlaying[1]) << "the empty staff and the selected one are every staff";
    EXPECT_EQ(1, g_staffPlaying[2]);
    EXPECT_EQ(1, PlaybackStartPoint.bar);
}

TEST(StaffSystemIsEmpty, OnlyASystemThatBeginsWithItsEndIsEmpty) {
    // This test uses no fixture, so it sets the format version itself; StaffSystemIsEmpty is not
    // given it as an argument.
    g_scoreFormatVersion = 5;
    score_test::ScoreStreamBuilder filled, emptyFirst, emptySecond;
    filled.clef(1).note(5, 0, 10).bar().endSystem().note(5, 0, 11).bar().endSystem().endScore();
    emptyFirst.endSystem().note(5, 0, 11).bar().endSystem().endScore();
    // Two system ends in a row: the first closes the system with the note, and the second closes a
    // system that holds nothing.
    emptySecond.note(5, 0, 10).bar().endSystem().endSystem().endScore();
    const struct {
        const char* name;
        std::vector<uint8_t> stream;
        int32_t system;
        bool empty;
    } cases[] = {
        {"notes in system 0", filled.bytes(), 0, false},
        {"notes in system 1", filled.bytes(), 1, false},
        {"system 0 only its end", emptyFirst.bytes(), 0, true},
        {"system 1 after an empty system 0", emptyFirst.bytes(), 1, false},
        {"system 1 only its end", emptySecond.bytes(), 1, true},
        {"system 0 before an empty system 1", emptySecond.bytes(), 0, false},
        {"a system past the stream", filled.bytes(), 5, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.empty, StaffSystemIsEmpty(c.stream.data(),
                                              static_cast<int32_t>(c.stream.size()), 0, c.system))
            << c.name;
}

// The played system's mark is drawn by painting that system's rows again:
// the area covers the rows of that system on every staff and no other row.
TEST_F(ScorePlayback, ThePlayedSystemsAreaIsTheRowsOfThatSystem) {
    for (int slot = 1; slot <= 2; ++slot) {
        score_test::ScoreStreamBuilder staff;
        // Each staff now has two systems with one bar of four quarters. Chord 4 * system + 1 is
        // thus the second chord of each system: chord 1 in system 0 and chord 5 in system 1.
        staff.clef(1).time(4, 4);
        for (int system = 0; system < 2; ++system) {
            for (int i = 0; i < 4; ++i) staff.note(5, 0, 4 + i);
            staff.bar().endSystem();
        }
        staff.endScore();
        score_test::SetStream(slot, staff.bytes());
    }
    g_pageViewWidth = 600;
    // Rows by system, then staff; each 100 units high, 20 apart.
    const int32_t rowOfChord[2][2] = {{0, 1}, {2, 3}};
    g_objectCount = 0;
    for (int system = 0; system < 2; ++system)
        for (int slot = 1; slot <= 2; ++slot) {
            const int32_t row = rowOfChord[system][slot - 1];
            // Row positions go downwards into negative numbers: row 1 reaches from -120 to -220.
            // StaffRowRect gives view rectangles with the top as the smaller value, so the
            // expected area is the smallest top and the largest bottom.
            g_rowTop[row] = -(120 * row);
            g_rowBottom[row] = -(120 * row + 100);
            // The second chord of the system's first bar.
            g_objectTable[g_objectCount++] =
                ScoreObjectRef{0, 2, 0, 2, slot, ChordOffset(slot, 4 * system + 1), row};
        }
    struct Case {
        int32_t system;
        std::vector<int32_t> rows;
    };
    for (const Case& c : {Case{0, {0, 1}}, Case{1, {2, 3}}}) {
        RECT area{};
        ASSERT_TRUE(PlayedSystemArea(c.system, &area)) << "system " << c.system;
        const RECT first = StaffRowRect(c.rows[0], 0, g_pageViewWidth);
        const RECT last = StaffRowRect(c.rows[1], 0, g_pageViewWidth);
        EXPECT_EQ(std::min(first.top, last.top), area.top) << "system " << c.system;
        EXPECT_EQ(std::max(first.bottom, last.bottom), area.bottom) << "system " << c.system;
        EXPECT_EQ(0, area.left);
        EXPECT_EQ(g_pageViewWidth, area.right);
        for (int32_t row = 0; row < 4; ++row) {
            if (std::find(c.rows.begin(), c.rows.end(), row) != c.rows.end()) continue;
            const RECT other = StaffRowRect(row, 0, g_pageViewWidth);
            // Neighbouring rows' margins may overlap; their middles may not.
            const LONG middle = (other.top + other.bottom) / 2;
            EXPECT_FALSE(middle >= area.top && middle < area.bottom)
                << "row " << row << " of the other system";
        }
    }
    RECT none{};
    EXPECT_FALSE(PlayedSystemArea(2, &none)) << "no row lies in a third system";
    g_objectCount = 0;
}

TEST_F(ScorePlayback, AnyTrackPlaybackStopsTheScoreAndScorePlaybackStopsTheTracks) {
    StartScorePlayback();
    ASSERT_EQ(1, g_segmentPlayState);
    // The toggle is used up by stopping the score. The second half checks the opposite direction,
    // where a score start only stops the tracks.
    TogglePlayback(-1, -1);
    EXPECT_EQ(0, g_segmentPlayState);
    EXPECT_FALSE(IsScorePlaying());

    AddNote(0.5f, 1.0f, 60);
    PressViewPlay();
    ASSERT_TRUE(IsMidiPlaying());
    StartScorePlayback();
    EXPECT_FALSE(IsMidiActive()) << "the tracks stop";
    EXPECT_FALSE(IsScorePlaying()) << "and the score does not start on the same press";
}

TEST_F(ScorePlayback, WithoutAnOpenPortThePlayCommandAsksForADevice) {
    g_midiPlaybackDevice = kMaxMidiOutPorts - 1;
    ASSERT_TRUE(InitSegmentPlayer(false));
    ASSERT_FALSE(ListMidiOutputPorts(true));
    platform::testing::AnswerMessageBox(IDOK);
    StartScorePlayback();
    EXPECT_FALSE(IsScorePlaying());
    EXPECT_EQ(0, g_segmentPlayState);
    EXPECT_FALSE(std::filesystem::exists(folder_.file("Temp0001.dat")));
    const auto shown = platform::testing::MessageBoxes();
    ASSERT_EQ(1u, shown.size());
    EXPECT_NE(std::u16string::npos, shown[0].text.find(u"Please select a MIDI playback device"));
}

// A score start whose file cannot be written plays nothing: its play button
// does not stay on "playing".
TEST_F(ScorePlayback, AStartWhoseFileCannotBeWrittenLeavesThePlayButtonIdle) {
    std::filesystem::create_directory(folder_.file("Temp0001.dat"));  // no file can go there
    g_scoreViewButtonCount = 1;
    g_scoreViewButtons[0] = ViewIconButton{};
    g_scoreViewButtons[0].icon = kIdle;
    platform::testing::AnswerMessageBox(IDOK);
    StartScorePlayback();
    EXPECT_FALSE(IsScorePlaying());
    EXPECT_EQ(kIdle, g_scoreViewButtons[0].icon);
    // Removing the directory clears the way for the file, so the second start shows that the
    // failed one left no state behind that blocks playing.
    std::filesystem::remove(folder_.file("Temp0001.dat"));
    // The next press plays and shows it.
    StartScorePlayback();
    EXPECT_TRUE(IsScorePlaying());
    EXPECT_EQ(kActive, g_scoreViewButtons[0].icon);
    StopScorePlayback();
    // Playback::TearDown itself resets g_waveviewButtonCount but not this count, so the button
    // added here is taken out by hand.
    g_scoreViewButtonCount = 0;
}

// ---- Through the real back ends -----------------------------------------------

// Goertzel level of hz over a whole signal.
double LevelAt(const std::vector<float>& signal, double hz, double rate) {
    double c = 0, s = 0;
    for (size_t n = 0; n < signal.size(); ++n) {
        c += signal[n] * std::cos(kTwoPi * hz * n / rate);
        s += signal[n] * std::sin(kTwoPi * hz * n / rate);
    }
    // An empty signal gives 0 instead of a division by zero. Samples are scaled to the range -1 to
    // 1, so a sine of amplitude A yields about A / 2 on that scale.
    return signal.empty() ? 0 : std::sqrt(c * c + s * s) / static_cast<double>(signal.size());
}

// Every `step`-th 16-bit sample of a raw file, from `offset` (a channel).
std::vector<float> RawSamples(const std::string& path, size_t step, size_t offset) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    std::vector<float> out;
    // `step` and `offset` count samples of two bytes. Step 2 with offset 0 reads bytes 0, 4, 8 and
    // so on, the first channel of a stereo file; step 1 reads a mono file whole. A lone last byte
    // is ignored.
    for (size_t i = 2 * offset; i + 1 < bytes.size(); i += 2 * step)
        out.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8) / 32768.0f);
    return out;
}

TEST_F(Playback, ThroughTheAlsaFilePcmATrackToneIsPlayedAtItsPitch) {
    platform::testing::SetRealSoundDevicesVisible(false);
    // alsa-lib's configuration takes no blank in a file name.
    const std::string played = folder_.root() + "/played.raw";
    // The configuration object is a named local, so it lives until the playback through it has
    // ended and the file has been read.
    test_signals::AlsaFilePcmConfig alsa(folder_.root() + "/asound.conf", played,
                                         folder_.root() + "/source.raw",
                                         folder_.root() + "/teed.raw");
    platform::testing::UseAlsaPlaybackDevice("test_out");
    // 50 frames of 0.01 s are half a second, or 22050 samples, the least that the file has to hold
    // below.
    g_tracks[0].frameCount = 50;
    AddTone(0, 50, 440.0);
    PressViewPlay();
    ASSERT_NE(nullptr, g_wavePlayback);
    test_wait::WaitFor([] { return g_wavePlayback->thread.load() == nullptr; },
                       "the playback through ALSA to end");
    PlayCursorTimer(nullptr, 0);
    // The sink is destroyed before the file is read, so nothing is still playing into it.
    DestroyWavePlayback();

    const std::vector<float> signal = RawSamples(played, 1, 0);
    ASSERT_GE(signal.size(), 22050u) << "the half second of the track went out";
    // alsa-lib's null slave takes the samples as fast as they come, so the
    // file holds silence around the tone: the loudest tenth of a second.
    double best = 0, fifth = 0;
    // Windows of a tenth of a second overlap by half, so at least one lies wholly inside the
    // half-second tone wherever it begins. Such a window holds 44 whole cycles of 440 Hz and 66 of
    // 660 Hz, so a clean tone hardly leaks into the comparison frequency.
    for (size_t at = 0; at + 4410 <= signal.size(); at += 2205) {
        const std::vector<float> window(signal.begin() + at, signal.begin() + at + 4410);
        const double level = LevelAt(window, 440, 44100);
        if (level > best) {
            best = level;
            fifth = LevelAt(window, 660, 44100);
        }
    }
    // 8000 of contour amplitude is about 0.1 of full scale; a fifth above
    // the clean sine stays near 0.
    EXPECT_GT(best, 0.01);
    EXPECT_GT(best, 10 * fifth);
}

TEST_F(TrackMidi, ThroughFluidSynthsFileDriverTheTrackNoteSoundsAtItsPitch) {
    const std::string soundfont = folder_.file("sine.sf2");
    const std::string raw = folder_.file("synth.raw");
    // Key 69 plays a 441 Hz sine.
    ASSERT_TRUE(testsupport::SoundfontBuilder(testsupport::SineSample(44100, 441, 200, 69, 0.5))
                    .Write(soundfont));
    // SetUp has built a player on the manual clock with a loopback port. It is released before the
    // clock and the synthesiser are changed, and a new player is then set up in the same steps as
    // in SetUp.
    ReleaseSegmentPlayer();
    platform::testing::UseRealClock();
    if (!platform::testing::UseSoftwareSynthToFile(soundfont, raw, 44100))
        GTEST_SKIP() << "FluidSynth refused the soundfont or the file driver";
    ASSERT_TRUE(InitSegmentPlayer(false));
    ListMidiOutputPorts(false);
    g_midiPlaybackDevice = PortIndex(u"Software Synthesizer (GM)");
    ASSERT_GE(g_midiPlaybackDevice, 0);
    ASSERT_TRUE(InitSegmentPlayer(true));
    EXPECT_FLOAT_EQ(0.04f, g_midiOutputLatency);
    AddNote(0.1f, 0.6f, 69);
    PressViewPlay();
    ASSERT_TRUE(IsMidiPlaying());
    // Real time passes here, so the test waits for the segment to end; asking whether it still
    // plays also keeps the performance going, as it does in PlayFor.
    test_wait::WaitFor([] { return !SegmentStillPlaying(); }, "the segment to end");
    StopMidiPlayback();
    ReleaseSegmentPlayer();
    platform::testing::ResetAll();  // the synthesiser goes and its driver closes the file

    // The driver's file is stereo, so every second sample from 0 is the left channel.
    const std::vector<float> left = RawSamples(raw, 2, 0);
    ASSERT_GE(left.size(), 22050u);
    // The pitch to look for is the 441 Hz that the soundfont plays for key 69, not 440. The
    // comparison frequency 661.5 is 1.5 times that, a fifth above.
    EXPECT_GT(LevelAt(left, 441, 44100), 10 * LevelAt(left, 661.5, 44100));
    EXPECT_GT(LevelAt(left, 441, 44100), 0.001);
}

LRESULT CALLBACK PlainWindow(HWND window, UINT message, WPARAM w, LPARAM l) {
    return DefWindowProcW(window, message, w, l);
}

TEST_F(TrackMidi, ThePlayCursorRepaintsOnlyAfterMoreThanFourCentiseconds) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = PlainWindow;
    windowClass.lpszClassName = u"PlayCursorView";
    RegisterClassExW(&windowClass);
    g_hwndWaveview = CreateWindowExW(0, u"PlayCursorView", u"", WS_POPUP, 0, 0, 100, 100, nullptr,
                                     nullptr, nullptr, nullptr);
    AddNote(0.5f, 1.0f, 60);
    StartPlayback(true, false, 0.0f, 2.0f, true, false, false);  // a range: the view stays put
    ASSERT_TRUE(IsMidiPlaying());
    EXPECT_EQ(0, g_cursorDrawnCs);
    // 40 ms are 4 cs, which is not more than four, so the drawn position stays at 0. Another 10 ms
    // make it 5 cs, and the cursor is drawn there. The timer function is called by hand, so no
    // message loop is needed.
    platform::testing::AdvanceClock(40);
    PlayCursorTimer(nullptr, 0);
    EXPECT_EQ(0, g_cursorDrawnCs) << "4 cs of play time";
    platform::testing::AdvanceClock(10);
    PlayCursorTimer(nullptr, 0);
    EXPECT_EQ(5, g_cursorDrawnCs);
    EXPECT_EQ(1, Timer_Release(g_hwndWaveview, g_eventKey, PlayCursorTimer)) << "it was claimed";
    // The playback is stopped while its window still exists, and the handle is then set to null so
    // that later tests do not draw into a destroyed window.
    StopMidiPlayback();
    DestroyWindow(g_hwndWaveview);
    g_hwndWaveview = nullptr;
}
