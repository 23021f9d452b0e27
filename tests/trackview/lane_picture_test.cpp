// The track view's shapes drawn headless into 32-bit DIB sections, as the
// painter draws them: a pitch trace checked pixel by pixel, and an audio
// lane with its label, edge indicators, selection marker and a brace compared
// with a reference picture.  Text rasterising may move glyph edges by a
// pixel, so a few pixels may differ from the reference; a layout or colour
// fault changes many.  MELVANTA_UPDATE_GOLDEN=1 rewrites the reference (look
// at it before committing); a failing comparison leaves the picture it got
// beside the test binary as "<name>.actual.png".
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/analysis_setup.h"
#include "model/contour.h"
#include "model/globals.h"
#include "platform/win32.h"
#include "render/render.h"
#include "support/contour_builder.h"
#include "trackview/lane_drawing.h"
#include "trackview/trackview_fixture.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"
#include "support/picture.h"

namespace trackview_test {
namespace {

// A bottom-up 32-bit DIB section selected into its own DC, painted white.
struct Dib {
    Dib(int w, int h) : width(w), height(h) {
        BITMAPINFO info{};
        info.bmiHeader = {40, w, h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        dc = CreateCompatibleDC(nullptr);
        void* raw = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &raw, nullptr, 0);
        bits = static_cast<uint32_t*>(raw);
        old = SelectObject(dc, bitmap);
        for (int i = 0; i < w * h; ++i) bits[i] = 0x00FFFFFF;
    }
    ~Dib() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // Memory row q (bottom-up), column x.
    uint32_t Row(int x, int q) const { return bits[q * width + x] & 0xFFFFFF; }

    int width, height;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    uint32_t* bits = nullptr;
};

void ExpectMatchesGolden(const Dib& dib, const std::string& name) {
    test_support::ExpectPictureMatchesGolden(
        test_support::GoldenPictureBeside(__FILE__, name), name, [&dib](const std::string& path) {
            return test_support::WritePixelsPng(dib.bits, dib.width, dib.height, true, path);
        });
}

class LanePicture : public TrackViewTest {
protected:
    void SetUp() override {
        TrackViewTest::SetUp();
        GdiplusStartupInput input{1, nullptr, FALSE, FALSE};
        ASSERT_EQ(Ok, GdiplusStartup(&token_, &input, nullptr));
        g_viewPixelsPerSecond = 32.0f;
        g_drawAlpha = 255;
        g_translucentDrawing = 0;
    }
    void TearDown() override {
        g_hdcCurrent = nullptr;
        GdiplusShutdown(token_);
        TrackViewTest::TearDown();
    }
    ULONG_PTR token_ = 0;
};

TEST_F(LanePicture, PitchTraceInADibSectionPixelByPixel) {
    AddTrack(u"Voice");
    NoteRecord& note = AddNote(0, 0.0f, 1.0f, 69);
    note.chord[0].contour = model_test::MakeContour(0, 20, 1, 440.0f, kContourSteady);
    g_steadyAmplitudeMax = 1.0f;
    Dib dib(48, 600);
    PitchTraceTarget target = {};
    target.pixels = dib.bits;
    target.width = dib.width;
    target.height = dib.height;
    target.update = {106, 0, 106 + dib.width, dib.height};
    target.endFrame = 1000;
    target.originX = 106;
    target.geometry = MakePitchPaneGeometry(30.0, 4434.0, 580, 0);
    ASSERT_TRUE(DrawPitchTrace(note, 0, false, false, -1.0, target, nullptr));

    // The expected picture: 20 frames of 0.0116 s are columns 0 .. 28 at 128
    // px a second, each a run of 17 rows of grey 192 around the 440 Hz row,
    // lighter on the rows the tint table names.
    const int32_t r = dib.height - FrequencyToY(440.0, target.geometry);
    auto grey = [](int n) {
        const uint32_t c = 192 + 63 * n / 255;
        return c << 16 | c << 8 | c;
    };
    for (int x = 0; x < dib.width; ++x)
        for (int q = 0; q < dib.height; ++q) {
            uint32_t expected = 0x00FFFFFF;
            if (x <= 28 && q >= r - 8 && q <= r + 8) {
                int n = 0;
                if (x == 0 || q == r - 8 || q == r + 8)
                    n = 0;
                else if (q == r - 7)
                    n = 47;
                else if (x == 1 || q == r + 7)
                    n = 127;
                expected = grey(n);
            }
            ASSERT_EQ(expected, dib.Row(x, q)) << x << ", " << q;
        }
}

TEST_F(LanePicture, AudioLaneWithLabelIndicatorsAndBrace) {
    const uint32_t audio = AddTrack(u"Flute", kTrackAudioNotes);
    AddTrack(u"Piano");
    g_currentTrack = static_cast<int32_t>(audio);
    g_trackSelected[audio] = 1;
    g_trackLabelWidth = 60;
    g_lanePaneHeight = 130;
    SetBars(audio, 0.25f, {1.25f, 2.25f});
    // A rising and a level note inside the view, one far after it.
    NoteRecord& rising = AddNote(audio, 0.3f, 1.0f, 72);
    rising.chord[0].contour = model_test::MakeContour(0, 60, 2, 523.25f);
    for (int32_t f = 0; f < 60; ++f) rising.chord[0].contour->frequency[f] = 523.25f + 4.0f * f;
    NoteRecord& level = AddNote(audio, 1.4f, 2.0f, 67);
    level.chord[0].contour = model_test::MakeContour(0, 50, 1, 392.0f);
    AddNote(audio, 9.0f, 9.5f, 64);
    // Both recognised as the flute (instrument 9) for a colour of their own.
    for (NoteRecord* note : {&rising, &level})
        note->chord[0].contour->candidates[0] = {9, 1, 0, 1.0f};
    // The right indicator sits by the view's right edge (24 px in from it in
    // the Transcription note mode).
    g_hwndWaveview = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 520 + 24, 200, nullptr,
                                     nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, g_hwndWaveview);

    Dib dib(520, LanePaneHeightInUse());
    g_hdcCurrent = dib.dc;
    Graphics surface;
    ASSERT_EQ(Ok, GdipCreateFromHDC(dib.dc, &surface.nativeGraphics));
    const LaneTarget target = {dib.bits, dib.width, dib.height, {0, 0, dib.width, dib.height}};
    const double viewEnd = (dib.width - TimeOriginX()) / ViewPixelsPerSecond();
    DrawAudioLane(static_cast<int32_t>(audio), 0, 4, RGB(230, 230, 60), target, 30, TimeOriginX(),
                  &surface, 0.0, viewEnd);
    DrawAudioLaneLabel(static_cast<int32_t>(audio), 4, RGB(255, 255, 255), target.update, &surface);
    DrawGrandStaffBrace(TimeOriginX() - 40, 64, false, RGB(40, 40, 200), &surface, 80.0);
    GdipDeleteGraphics(surface.nativeGraphics);
    EXPECT_EQ(Ok, surface.lastStatus);

    // The painter's hit tests read what the lane wrote.
    EXPECT_EQ(TimeOriginX(), g_labelColumnRight);
    EXPECT_EQ(-1, g_noteBeforeView);
    EXPECT_EQ(2, g_noteAfterView);
    ExpectMatchesGolden(dib, "audio_lane");
    DestroyWindow(g_hwndWaveview);
}

}  // namespace
}  // namespace trackview_test

namespace trackview_test {
namespace {

// A contour may start before its note; compared unsigned, its first frame
// wrapped to a huge number and nothing of the note was drawn.
TEST_F(LanePicture, AContourStartingBeforeItsNoteIsDrawnFromTheNoteStart) {
    const uint32_t audio = AddTrack(u"Flute", kTrackAudioNotes);
    AddTrack(u"Piano");
    g_currentTrack = static_cast<int32_t>(audio);
    g_lanePaneHeight = 130;
    // The note starts at frame 17; the contour 30 frames before it.
    NoteRecord& note = AddNote(audio, 0.2f, 1.0f, 69);
    note.chord[0].contour = model_test::MakeContour(-30, 120, 1, 440.0f);
    note.chord[0].contour->candidates[0] = {9, 1, 0, 1.0f};
    Dib dib(320, 130);
    g_hdcCurrent = dib.dc;
    const LaneTarget target = {dib.bits, dib.width, dib.height, {0, 0, dib.width, dib.height}};
    DrawAudioLane(static_cast<int32_t>(audio), 0, 4, RGB(230, 230, 60), target, 12, TimeOriginX(),
                  nullptr, 0.0, 2.0);
    // Columns inside the note hold a light trace pixel between the rules.
    const int32_t column = TimeOriginX() + 64;  // 0.5 s
    int lit = 0;
    for (int y = 4 + 10; y < 4 + 110; ++y)
        lit += ((dib.Row(column, dib.height - y) >> 16) & 0xFF) > 100;
    EXPECT_GT(lit, 0);
}

}  // namespace
}  // namespace trackview_test
