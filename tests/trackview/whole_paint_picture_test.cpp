// A whole paint of a headless track view with a notation track and an audio
// track, in both note modes, compared with references that were looked at;
// and the played part of a note box read back pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/globals.h"
#include "app/track_part.h"
#include "devices/audio_state.h"
#include "devices/playback.h"
#include "engine/analysis_setup.h"
#include "model/globals.h"
#include "model/timebase.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "render/drawing/fonts.h"
#include "render/render.h"
#include "support/contour_builder.h"
#include "support/picture.h"
#include "trackview/notation_strip_fixture.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"
#include "trackview/waveview_paint.h"

namespace trackview_test {
namespace whole_paint_cases {

namespace gdi = platform::testing::gdi;

constexpr int kViewWidth = 800;
constexpr int kViewHeight = 900;

class WholePaint : public NotationStripTest {
protected:
    void SetUp() override {
        NotationStripTest::SetUp();
        GdiplusStartupInput input{1, nullptr, FALSE, FALSE};
        ASSERT_EQ(Ok, GdiplusStartup(&token_, &input, nullptr));
        Render_CreatePaintMutex();
        CreateTrackPartMutexes();
        g_translucentDrawing = 1;
        g_drawGradients = 0;
        g_drawSmoothLines = 0;
        g_drawAlpha = 255;
        g_displayLowHz = 100;
        g_mciDevice = -1;
        g_audioPausePos = -1.0f;
        g_midiPausePos = -1.0f;
        g_keySignatureChanged = 1;
        // The program installs the music font at start-up; so does the test,
        // whatever an earlier test of the run tried.
        g_fontInstallTried = 0;
        HFONT font = Font_Create(dc_, u"Glyphora Extra", 100, 0, 0, false, false);
        ASSERT_NE(font, nullptr);
        DeleteObject(font);
        window_ = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, kViewWidth,
                                  kViewHeight, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, window_);
        g_hwndWaveview = window_;
        Scene();
    }
    void TearDown() override {
        g_audioPausePos = -1.0f;
        g_cursorDrawnCs = g_playStartCs = g_playEndCs = 0;
        if (windowDc_) ReleaseDC(window_, windowDc_);
        DestroyWindow(window_);
        g_hwndWaveview = reinterpret_cast<HWND>(3);
        g_hdcCurrent = nullptr;
        GdiplusShutdown(token_);
        NotationStripTest::TearDown();
    }

    // A flute with a bar of quarters and a half note with a sharp, and a sung
    // audio track below it.
    void Scene() {
        const uint32_t flute = AddNotationTrack(u"Flute", 2);
        g_tracks[flute].frameCount = static_cast<uint32_t>(4.0 / kFrameSeconds);
        const uint8_t pitches[4] = {72, 74, 76, 77};
        for (int i = 0; i < 4; ++i) Sounding(AddVoiceNote(flute, 0.5f * i, 0.5f * (i + 1),
                                                           pitches[i], 0, {Value(5, 0)}));
        Sounding(AddVoiceNote(flute, 2.0f, 3.0f, 73, 0, {Value(6, 1)}));
        const uint32_t voice = AddTrack(u"Voice", kTrackAudioNotes);
        g_tracks[voice].frameCount = static_cast<uint32_t>(4.0 / kFrameSeconds);
        NoteRecord& sung = AddNote(voice, 0.5f, 2.5f, 67);
        sung.chord[0].frequency = 392.0f;
        sung.chord[0].level = 100;
        sung.chord[0].contour =
            model_test::MakeContour(0, static_cast<int32_t>(2.0 / kFrameSeconds), 2, 392.0f);
        g_currentTrack = static_cast<int32_t>(flute);
    }
    // Gives a note a contour over its span (frames count from the note's
    // start) at its pitch and a full level.
    static void Sounding(NoteRecord& note) {
        const double hz = 440.0 * std::pow(2.0, (note.chord[0].midiPitch - 69) / 12.0);
        note.chord[0].frequency = static_cast<float>(hz);
        note.chord[0].level = 100;
        note.chord[0].contour = model_test::MakeContour(
            0, static_cast<int32_t>((note.end - note.start) / kFrameSeconds), 2,
            static_cast<float>(hz));
    }

    HDC WindowDc() {
        if (!windowDc_) windowDc_ = GetDC(window_);
        return windowDc_;
    }
    void PaintAll() {
        RECT client = {};
        GetClientRect(window_, &client);
        PaintWaveview(window_, WindowDc(), &client);
    }
    void ExpectWindowMatches(const std::string& name) {
        test_support::ExpectPictureMatchesGolden(
            test_support::GoldenPictureBeside(__FILE__, name), name,
            [this](const std::string& path) { return gdi::SnapshotWindow(window_, path); });
    }
    int WindowX(double seconds) const {
        return static_cast<int>(TimeOriginX() + SnapTimeToFrame(seconds) * ViewPixelsPerSecond()) -
               static_cast<int>(g_trackViewScrollX + 0.5f);
    }

    HWND window_ = nullptr;
    HDC windowDc_ = nullptr;
    ULONG_PTR token_ = 0;
};

TEST_F(WholePaint, TranscriptionModeOnTheStaff) {
    g_noteMode = kNoteModeTranscription;
    g_scaleMode = kScaleModeDiatonic;
    PaintAll();
    ExpectWindowMatches("whole_paint_transcription");
}

TEST_F(WholePaint, SonivellModeOnTheKeyboard) {
    g_noteMode = kNoteModeSonivell;
    g_scaleMode = kScaleModeChromatic;
    PaintAll();
    ExpectWindowMatches("whole_paint_sonivell");
}

TEST_F(WholePaint, ThePlayedPartOfABoxIsLightBlueUpToTheCursor) {
    g_noteMode = kNoteModeTranscription;
    g_scaleMode = kScaleModeChromatic;
    // Paused inside the half note from 2 s to 3 s.
    g_audioPausePos = 2.5f;
    g_playStartCs = 0;
    g_playEndCs = 100000;
    g_cursorDrawnCs = 249;
    PaintAll();
    const PitchPaneGeometry g = MeasurePitchPaneGeometry(kViewHeight);
    int lower = 0, upper = 0;
    PitchBand(73, g, &lower, &upper);
    const int y = (lower + upper) / 2 - g_pitchScrollY;
    const int xs = WindowX(2.0), cursor = WindowX(2.5), xe = WindowX(3.0);
    ASSERT_LT(xs + 6, cursor - 6);
    auto lightBlue = [](COLORREF c) {
        return GetRValue(c) >= 170 && GetGValue(c) >= 170 && GetBValue(c) >= 240;
    };
    for (int x = xs + 4; x < cursor - 3; x += 4)
        EXPECT_TRUE(lightBlue(GetPixel(WindowDc(), x, y))) << "x " << x;
    for (int x = cursor + 3; x < xe - 4; x += 4)
        EXPECT_FALSE(lightBlue(GetPixel(WindowDc(), x, y))) << "x " << x;
}

}  // namespace whole_paint_cases
}  // namespace trackview_test
