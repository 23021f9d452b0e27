// The track view's painter on a headless window: which pane buffers a paint
// makes and copies, what a failing buffer shows and that it leaks nothing,
// the pitch pane's grids and overlays read back from the window's pixels,
// the throttle, pending modes and scroll animation under the manual clock,
// the score pass, the model lock, and the status strip.
#include "trackview/waveview_paint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/track_part.h"
#include "devices/audio_state.h"
#include "devices/playback.h"
#include "devices/wave_overview.h"
#include "engine/analysis_setup.h"
#include "model/globals.h"
#include "model/timebase.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "render/render.h"
#include "support/hang_guard.h"
#include "support/picture.h"
#include "trackview/status_strip.h"
#include "trackview/trackview_fixture.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"
#include "unicode/utils/clock.h"

namespace trackview_test {
namespace {

namespace gdi = platform::testing::gdi;

// The outer size of the window. The client area becomes lower than 900 once the horizontal scroll
// bar appears, so tests use the measured clientHeight_ for positions.
constexpr int kWidth = 800;
constexpr int kHeight = 900;

// Channels are int and not BYTE, so that a failure message prints them as numbers instead of
// characters.
struct Rgb {
    int r, g, b;
};

Rgb RgbOf(COLORREF c) {
    return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

// Owns the window, its long-lived DC and the GDI+ session, and fixes the drawing options so that
// pixel colours can be predicted. Tests add tracks, paint, and then either read pixels back or
// examine the recorded list of drawing calls.
class WaveviewPaintTest : public TrackViewTest {
protected:
    void SetUp() override {
        TrackViewTest::SetUp();
        GdiplusStartupInput input{1, nullptr, FALSE, FALSE};
        // GDI+ has to be running before the first paint and is shut down only after the window is
        // gone.
        ASSERT_EQ(Ok, GdiplusStartup(&token_, &input, nullptr));
        Render_CreatePaintMutex();
        CreateTrackPartMutexes();  // the painter takes the analysis-output mutex too
        g_viewPixelsPerSecond = 32.0f;
        g_translucentDrawing = 1;
        // Gradients and smoothed lines would mix colours at edges. Both are off by default so that
        // tests can compare exact values, and a test that wants gradients turns them on itself.
        g_drawGradients = 0;
        g_drawSmoothLines = 0;
        g_drawAlpha = 255;
        g_displayLowHz = 60;
        // -1 means that no excerpt plays, which keeps the playback throttle from dropping paints.
        g_mciDevice = -1;
        window_ = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight,
                                  nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, window_);
        g_hwndWaveview = window_;
        MeasureClient();
    }
    // The view shows a horizontal scroll bar once its extent is set.
    void MeasureClient() {
        RECT client = {};
        GetClientRect(window_, &client);
        clientHeight_ = client.bottom;
        clientWidth_ = client.right;
    }
    void TearDown() override {
        // A test may have left the manual clock on or the audio state changed, so these go back
        // first, whatever the test did.
        platform::testing::UseRealClock();
        g_mciDevice = -1;
        g_isOpeningAudio = 0;
        // The DC is made on first use and may not exist. It is released while its window still
        // does.
        if (dc_) ReleaseDC(window_, dc_);
        DestroyWindow(window_);
        g_hwndWaveview = reinterpret_cast<HWND>(3);
        g_hdcCurrent = nullptr;
        GdiplusShutdown(token_);
        TrackViewTest::TearDown();
    }

    // A track of `seconds` with the notes' frames at 44.1 kHz / 512.
    uint32_t Track(const std::u16string& name, double seconds, uint8_t flags = 0) {
        const uint32_t t = AddTrack(name, flags);
        // Replaces the frame count that AddTrack gave. The division truncates: 10 s is 861.3
        // frames and becomes 861, so a track can be up to one frame shorter than asked.
        g_tracks[t].frameCount = static_cast<uint32_t>(seconds / kFrameSeconds);
        return t;
    }

    // Painting and reading pixels share this one DC, which stays open until TearDown.
    HDC Dc() {
        if (!dc_) dc_ = GetDC(window_);
        return dc_;
    }
    void Paint(RECT area) { PaintWaveview(window_, Dc(), &area); }
    // Measures again after painting because the paint can add the horizontal scroll bar. Positions
    // taken from PitchPaneBottom are therefore right only after a PaintAll.
    void PaintAll() {
        Paint({0, 0, clientWidth_, clientHeight_});
        MeasureClient();
    }
    // The list of a paint on a fresh window DC.
    gdi::DisplayList PaintAndRecord(RECT area) {
        HDC dc = GetDC(window_);
        PaintWaveview(window_, dc, &area);
        // The DC is released before the list is fetched. Both calls run on the caller's thread, as
        // Win32 requires of GetDC and ReleaseDC, which matters when a test paints from a second
        // thread.
        ReleaseDC(window_, dc);
        return gdi::LastPaint(window_);
    }
    COLORREF Pixel(int x, int y) { return GetPixel(Dc(), x, y); }
    // The client area is stacked as pitch pane, lane pane and status strip, so the first one's
    // bottom is what the other two leave over.
    int PitchPaneBottom() const {
        return clientHeight_ - LanePaneHeightInUse() - kStatusStripHeight;
    }
    // Window x of a time as the painter places it.
    int WindowX(double seconds) const {
        // Position and scroll become whole pixels separately, and one combined rounding could
        // differ by a pixel. With a position of 10.6 and a scroll of 0.5 this gives 10 - 1 = 9,
        // whereas truncating 10.1 would give 10.
        return static_cast<int>(TimeOriginX() + SnapTimeToFrame(seconds) * ViewPixelsPerSecond()) -
               static_cast<int>(g_trackViewScrollX + 0.5f);
    }
    // Rows of column x between top and bottom whose pixel passes `test`,
    // searched one pixel either side.
    template <class Test>
    int RowsAt(int x, int top, int bottom, Test test) {
        // Takes the best of the three columns and not their sum, so a line that lands one pixel
        // off still counts in full but a wide one does not count three times. The bottom row is
        // excluded.
        int best = 0;
        for (int dx = -1; dx <= 1; ++dx) {
            int count = 0;
            for (int y = top; y < bottom; ++y) count += test(Pixel(x + dx, y)) ? 1 : 0;
            best = std::max(best, count);
        }
        return best;
    }

    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    int clientHeight_ = 0;
    int clientWidth_ = 0;
    ULONG_PTR token_ = 0;
};

// A pane is drawn into a buffer and reaches the window as one BitBlt, so these entries tell which
// buffers a paint used. An empty result means that nothing was copied.
std::vector<gdi::Primitive> BlitsOf(const gdi::DisplayList& list) {
    std::vector<gdi::Primitive> blits;
    for (const gdi::Primitive& p : list)
        if (p.op == "BitBlt") blits.push_back(p);
    return blits;
}

// The top y and height of each copy to the window.
std::vector<std::pair<int, int>> BlitRows(const gdi::DisplayList& list) {
    // The first point is the top left corner of the copy and the second the opposite one, so the
    // height is the difference of their y values.
    std::vector<std::pair<int, int>> rows;
    for (const gdi::Primitive& p : BlitsOf(list))
        rows.push_back({static_cast<int>(p.points[0].second),
                        static_cast<int>(p.points[1].second - p.points[0].second)});
    return rows;
}

TEST_F(WaveviewPaintTest, EachPaneGetsABufferOnlyWhereTheUpdateReachesIt) {
    Track(u"Flute", 10.0);
    Track(u"Oboe", 10.0);
    PaintAll();
    // Taken after a full paint, when the scroll bar and the lane pane have their final heights.
    const int b = PitchPaneBottom();                       // lane pane from here
    const int ruler = clientHeight_ - kStatusStripHeight;  // status strip from here
    struct Case {
        const char* name;
        RECT area;
        std::vector<std::pair<int, int>> copies;  // pitch / lane buffers, then the ruler
    };
    // The pitch buffer covers just the rows of the update, as in 20 to 100 giving 80 rows, and
    // stops at the lane pane: an update from b - 10 to b + 10 gives 10. The lane buffer has the
    // full pane height however few rows are asked for. The ruler's 28 rows are copied in each
    // case, even when no pane is touched.
    const Case cases[] = {
        {"pitch pane only", {10, 20, 200, 100}, {{20, 80}, {ruler, 28}}},
        {"lane pane only", {10, b + 10, 200, b + 40}, {{b, g_lanePaneHeight}, {ruler, 28}}},
        {"both panes",
         {0, b - 10, 100, b + 10},
         {{b - 10, 10}, {b, g_lanePaneHeight}, {ruler, 28}}},
        {"ruler strip only", {0, ruler + 2, 100, ruler + 20}, {{ruler, 28}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.copies, BlitRows(PaintAndRecord(c.area)));
    }
}

TEST_F(WaveviewPaintTest, ASingleAudioTrackHasNoLanePaneAndAOnePixelLaneBuffer) {
    Track(u"Voice", 10.0, kTrackAudioNotes);
    PaintAll();
    EXPECT_EQ(0, LanePaneHeightInUse());
    const int ruler = clientHeight_ - kStatusStripHeight;
    // With no lanes in use the pitch pane reaches down to the status strip.
    EXPECT_EQ(ruler, PitchPaneBottom());
    // Reaching into the strip: the pitch pane to the strip, a 1-px lane buffer.
    const std::vector<std::pair<int, int>> expected = {{ruler - 40, 40}, {ruler, 1}, {ruler, 28}};
    EXPECT_EQ(expected, BlitRows(PaintAndRecord({0, ruler - 40, 300, ruler + 5})));
}

// Each failing step of a buffer shows its text on the window DC and leaves
// nothing made; the lane buffer's failure also frees the pitch buffer made
// before it.
TEST_F(WaveviewPaintTest, ABufferThatCannotBeMadeShowsItsTextAndReleasesEverything) {
    Track(u"Flute", 10.0);
    Track(u"Oboe", 10.0);
    // Fonts and caches are made once, outside the counts.
    PaintAll();
    // Goes through a failing paint once before anything is counted, so that whatever the failure
    // text creates on first use does not look like a leak below.
    platform::testing::FailHeapCall(platform::testing::HeapCall::Create, 0);
    PaintAll();
    struct Case {
        const char* text;
        std::function<void(int)> fail;  // fails the call after n successes
        // 0 fails the first such call, made for the pitch pane's buffer. 1 lets that one pass and
        // fails the call for the lane pane's buffer.
        int successes;
    };
    using platform::testing::FailHeapCall;
    using platform::testing::HeapCall;
    const Case cases[] = {
        {"DISPLAY PROBLEM: Cannot allocate heap object for bitmap.",
         [](int n) { FailHeapCall(HeapCall::Create, n); }, 0},
        {"DISPLAY PROBLEM: Cannot allocate heap memory for bitmap.",
         [](int n) { FailHeapCall(HeapCall::Alloc, n); }, 0},
        {"DISPLAY PROBLEM: Cannot create device context.",
         [](int n) { gdi::FailGdiCall(gdi::GdiCall::CreateCompatibleDC, n); }, 0},
        {"DISPLAY PROBLEM: Cannot create DIB section.",
         [](int n) { gdi::FailGdiCall(gdi::GdiCall::CreateDIBSection, n); }, 0},
        {"DISPLAY PROBLEM: Cannot select bitmap object into current DC.",
         [](int n) { gdi::FailGdiCall(gdi::GdiCall::SelectBitmap, n); }, 0},
        // The second buffer (the lane pane's) fails.
        {"DISPLAY PROBLEM: Cannot allocate heap object for bitmap.",
         [](int n) { FailHeapCall(HeapCall::Create, n); }, 1},
        {"DISPLAY PROBLEM: Cannot select bitmap object into current DC.",
         [](int n) { gdi::FailGdiCall(gdi::GdiCall::SelectBitmap, n); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " after " + std::to_string(c.successes));
        HDC dc = GetDC(window_);
        // Counted after GetDC and compared before ReleaseDC, so the window DC itself does not
        // affect the result.
        const size_t heaps = platform::testing::LiveHeapCount();
        const size_t objects = gdi::LiveObjectCount();
        // The failure is armed right before the paint, so no other call can use it up.
        c.fail(c.successes);
        RECT area = {0, 0, clientWidth_, clientHeight_};
        PaintWaveview(window_, dc, &area);
        EXPECT_EQ(heaps, platform::testing::LiveHeapCount());
        EXPECT_EQ(objects, gdi::LiveObjectCount());
        ReleaseDC(window_, dc);
        const gdi::DisplayList list = gdi::LastPaint(window_);
        bool shown = false;
        for (const gdi::Primitive& p : list)
            shown |= p.text == std::u16string(c.text, c.text + std::strlen(c.text));
        EXPECT_TRUE(shown) << gdi::Describe(list);
        // One failing buffer stops the whole paint: even a pitch buffer that was made successfully
        // is not copied.
        EXPECT_TRUE(BlitsOf(list).empty()) << "nothing else is painted";
    }
}

TEST_F(WaveviewPaintTest, TheLastBarHasNoLineAndABarPastTheAudioEndsTheLinesDotted) {
    const uint32_t t = Track(u"Flute", 3.5);
    SetBars(t, 0.0f, {1.0f, 2.0f, 3.0f});
    PaintAll();
    // A window of 180 rows. A solid line must fill more than 150 of them, while a dotted one falls
    // between 40 and 140.
    const int top = 120, bottom = 300;
    auto black = [](COLORREF c) { return RgbOf(c).r < 20 && RgbOf(c).g < 20 && RgbOf(c).b < 20; };
    EXPECT_GT(RowsAt(WindowX(1.0), top, bottom, black), 150) << "bar line 1";
    EXPECT_GT(RowsAt(WindowX(2.0), top, bottom, black), 150) << "bar line 2";
    EXPECT_EQ(0, RowsAt(WindowX(3.0), top, bottom, black)) << "the last bar's line";

    // The bars at 9 and 10 s lie past the 3.5 s of audio, so the lines stop at the end of the
    // audio instead.
    SetBars(t, 0.0f, {1.0f, 2.0f, 9.0f, 10.0f});
    PaintAll();
    // Uses the frame count and not 3.5 s, because 301 whole frames last 3.49 s. No scroll is
    // subtracted, as the view is still at its start.
    const int end = TimeOriginX() + static_cast<int>(g_tracks[t].frameCount * kFrameSeconds *
                                                     ViewPixelsPerSecond());
    const int dotted = RowsAt(end, top, bottom, black);
    EXPECT_GT(dotted, 40) << "a dotted line at the end of the audio";
    EXPECT_LT(dotted, 140) << "dotted, not solid";
}

TEST_F(WaveviewPaintTest, AZeroLengthTimeSelectionIsAMarkerAndARangeIsFilled) {
    Track(u"Flute", 10.0);
    g_timeSelActive = 1;
    const int mid = 200;
    // The fill colour of a selected range, matched exactly.
    auto shade = [](COLORREF c) {
        const Rgb p = RgbOf(c);
        return p.r == 200 && p.g == 200 && p.b == 214;
    };
    g_timeSelStart = g_timeSelEnd = 2.0f;
    PaintAll();
    const int x = WindowX(2.0);
    const Rgb line = RgbOf(Pixel(x, mid));
    EXPECT_TRUE(line.r == 146 && line.g == 146 && line.b == 174)
        << line.r << "," << line.g << "," << line.b;
    EXPECT_FALSE(shade(Pixel(x + 10, mid))) << "no fill beside a marker";
    // The top triangle points down from the marker's top (y 3).
    const Rgb triangle = RgbOf(Pixel(x, 6));
    // Half of each channel of the marker's line: 146 / 2 = 73 and 174 / 2 = 87.
    EXPECT_TRUE(triangle.r == 73 && triangle.g == 73 && triangle.b == 87)
        << triangle.r << "," << triangle.g << "," << triangle.b;

    g_timeSelEnd = 4.0f;
    PaintAll();
    // Keyboard lines cross the fill here and there.
    const int b = PitchPaneBottom();
    const int cx = (WindowX(2.0) + WindowX(4.0)) / 2;
    // Asks for three quarters of the rows and not all, to allow for the lines drawn across the
    // fill.
    EXPECT_GT(RowsAt(cx, 10, b - 2, shade), (b - 12) * 3 / 4);
    EXPECT_EQ(0, RowsAt(WindowX(4.0) + 20, 10, b - 2, shade));

    // With gradients the middle third is the shade and the ends lighter.
    g_drawGradients = 1;
    PaintAll();
    // The fill starts at y 3, and the checks keep 4 pixels away from the borders between thirds.
    // With b = 603 a third is 200 rows, the rows tested run from 207 to 399, and more than 150 of
    // these 192 must have the plain shade.
    const int third = (b - 3) / 3;
    EXPECT_GT(RowsAt(cx, 3 + third + 4, b - third - 4, shade), third * 3 / 4);
    auto light = [](COLORREF c) { return RgbOf(c).r > 240; };
    EXPECT_GT(RowsAt(cx, b - 8, b, light), 4) << "white at the bottom";
    EXPECT_GT(RowsAt(cx, 4, 12, light), 4) << "white at the top";
}

// The keyboard lines are drawn at alpha 64: with translucency over the
// audio track's dark background they stay dark; without, they become the
// opaque colour blended toward white.
TEST_F(WaveviewPaintTest, WithoutTransparenciesAlphaColoursAreOpaqueBlendsTowardWhite) {
    Track(u"Voice", 10.0, kTrackAudioNotes);
    Track(u"Piano", 10.0);
    g_scaleMode = kScaleModeChromatic;
    PaintAll();
    const PitchPaneGeometry g = MeasurePitchPaneGeometry(clientHeight_);
    int y = -1;
    // Looks for a keyboard line well inside the visible pane, skipping the C pitches. FrequencyToY
    // counts from the top of the scrollable content, so the scroll is subtracted. If no pitch
    // fits, y stays -1 and the assertion below ends the test.
    for (int pitch = 40; pitch < 100 && y < 0; ++pitch) {
        if (pitch % 12 == 0) continue;
        const int at = FrequencyToY(MidiPitchFrequency(pitch), g) - g_pitchScrollY;
        if (at > 60 && at < PitchPaneBottom() - 20) y = at;
    }
    ASSERT_GT(y, 0);
    // Left of the side panels, which cover the view's right edge.
    const int x = WindowX(2.0) + 3;
    // The line may fall a pixel above or below the computed row, so the brightest of three rows is
    // taken, judged by red alone.
    auto brightest = [&] {
        Rgb best = {0, 0, 0};
        for (int dy = -1; dy <= 1; ++dy) {
            const Rgb p = RgbOf(Pixel(x, y + dy));
            if (p.r > best.r) best = p;
        }
        return best;
    };
    g_translucentDrawing = 1;
    PaintAll();
    const Rgb translucent = brightest();
    EXPECT_LT(translucent.r, 60);
    g_translucentDrawing = 0;
    PaintAll();
    const Rgb opaque = brightest();
    // (96, 96, 112) at alpha 64: c + (255 - c) x 191 / 255.
    EXPECT_NEAR(215, opaque.r, 2);
    // Blue works out as 112 + 143 x 191 / 255 = 219, and red as 96 + 159 x 191 / 255 = 215.
    EXPECT_NEAR(219, opaque.b, 2);
}

TEST_F(WaveviewPaintTest, TheOverviewStripHidesWhileAudioIsBusyAndRepaintsPartiallyAsAWhole) {
    Track(u"Voice", 10.0, kTrackAudioNotes);
    const uint32_t frames = g_tracks[0].frameCount;
    std::vector<uint8_t> levels(8 * frames);
    // Eight levels for each frame. Steps of 37 run through all 256 values before repeating, so
    // neighbouring levels differ and a shifted repaint would show.
    for (size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<uint8_t>((i * 37) % 256);
    // The global points into the local vector, so it is cleared before the test returns and the
    // vector goes away.
    g_waveOverview = levels.data();
    g_waveOverviewCount = static_cast<uint32_t>(levels.size());
    ASSERT_EQ(32, WaveOverviewStripHeight());

    PaintAll();
    std::vector<COLORREF> whole;
    for (int x = 300; x < 340; ++x)
        for (int y = 4; y < 36; ++y) whole.push_back(Pixel(x, y));
    EXPECT_EQ(RGB(32, 32, 32), Pixel(TimeOriginX() - 10, 8)) << "the strip's background";

    HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
    // The wiped area is wider than the repaint that follows, so any pixel the partial paint leaves
    // out shows up as magenta in the comparison.
    RECT wipe = {290, 0, 350, 60};
    FillRect(Dc(), &wipe, magenta);
    DeleteObject(magenta);
    Paint({300, 0, 340, 50});
    std::vector<COLORREF> part;
    for (int x = 300; x < 340; ++x)
        for (int y = 4; y < 36; ++y) part.push_back(Pixel(x, y));
    EXPECT_EQ(whole, part);

    // From here on the strip has to give way although its levels are still present.
    g_isOpeningAudio = 1;
    PaintAll();
    EXPECT_NE(RGB(32, 32, 32), Pixel(TimeOriginX() - 10, 8)) << "no strip while audio is busy";
    g_waveOverview = nullptr;
    g_waveOverviewCount = 0;
}

TEST_F(WaveviewPaintTest, DuringPlaybackAPaintWithin100MsOfTheLastDrawsNothing) {
    Track(u"Flute", 10.0);
    // With the manual clock the time between paints is exact and does not depend on the speed of
    // the machine.
    platform::testing::UseManualClock(100000);
    PaintAll();
    g_mciDevice = 1;  // the excerpt plays
    platform::testing::AdvanceClock(60);
    EXPECT_TRUE(PaintAndRecord({0, 0, 100, 100}).empty());
    // Now 110 ms have passed since the last real paint but only 50 ms since the dropped one.
    // Drawing again shows that a dropped paint does not restart the interval.
    platform::testing::AdvanceClock(50);
    EXPECT_FALSE(BlitsOf(PaintAndRecord({0, 0, 100, 100})).empty());
}

TEST_F(WaveviewPaintTest, APendingModeAppliesTenCentisecondsAfterItsRequest) {
    Track(u"Flute", 10.0);
    struct Case {
        const char* name;
        int32_t waitedBefore;  // centiseconds between the request and the paint
    };
    for (const Case& c : {Case{"at once", 0}, Case{"after 4", 4}, Case{"after 30", 30}}) {
        SCOPED_TRACE(c.name);
        platform::testing::UseManualClock(50000);
        const int32_t request = Clock_Centiseconds();
        g_noteMode = kNoteModeTranscription | kNoteModeSonivell;
        // Records the mode to end up in and the time of the request. Until it is applied,
        // g_noteMode holds both mode bits.
        g_noteModeTransition = {kNoteModeSonivell, static_cast<uint32_t>(request)};
        platform::testing::AdvanceClock(c.waitedBefore * 10);
        PaintAll();
        EXPECT_EQ(kNoteModeSonivell, g_noteMode);
        EXPECT_GE(Clock_Centiseconds(), request + 10);
        // A paint that comes early waits out the rest: after 4 it waits 6 more and ends near
        // request + 10. After 30 the mode is already due, so the paint must end by request + 31.
        // One centisecond is allowed for rounding.
        EXPECT_LE(Clock_Centiseconds(), std::max(request + 11, request + c.waitedBefore + 1))
            << "no wait past the due time";
    }
}

TEST_F(WaveviewPaintTest, TheScrollAnimationReachesItsTargetsInEightSteps) {
    Track(u"Flute", 60.0);
    Track(u"Oboe", 60.0);
    platform::testing::UseManualClock(70000);
    g_hScrollFrom = 0;
    g_hScrollTarget = 800;
    g_vScrollFrom = 0;
    g_vScrollTarget = 60;
    // Counts the steps that remain. Each paint takes one, and 0 means that the animation is over.
    g_gridTransitionStep = kTrackChangeSteps;
    g_scrollAnimClock = static_cast<uint32_t>(Clock_Centiseconds());
    std::vector<float> offsets;
    for (int i = 0; i < kTrackChangeSteps; ++i) {
        PaintAll();
        offsets.push_back(g_trackViewScrollX);
    }
    EXPECT_EQ(0, g_gridTransitionStep);
    // The last step must land on the target exactly, with no rounding left over.
    EXPECT_EQ(800.0f, offsets.back());
    EXPECT_EQ(60, g_trackViewScrollY);
    for (size_t i = 0; i + 1 < offsets.size(); ++i) {
        EXPECT_LT(offsets[i], 800.0f) << "step " << i << " is still on the way";
        // Offsets may repeat but not go back, so the view does not jitter on its way.
        EXPECT_LE(offsets[i], offsets[i + 1]) << "step " << i;
    }
}

TEST_F(WaveviewPaintTest, AScorePassCopiesNothingAndTheNextPaintDrawsBothPanes) {
    Track(u"Flute", 10.0);
    Track(u"Oboe", 10.0);
    PaintAll();
    // A one-time request: the paint clears the flag itself, so the next one draws to the window
    // again.
    g_waveviewOffscreenPaint = 1;
    EXPECT_TRUE(BlitsOf(PaintAndRecord({0, 0, 16, 16})).empty()) << "nothing copied, no ruler";
    EXPECT_EQ(0, g_waveviewOffscreenPaint);
    const int b = PitchPaneBottom();
    const std::vector<std::pair<int, int>> both = {
        {0, b}, {b, g_lanePaneHeight}, {clientHeight_ - kStatusStripHeight, 28}};
    EXPECT_EQ(both, BlitRows(PaintAndRecord({0, 0, clientWidth_, clientHeight_})));
}

TEST_F(WaveviewPaintTest, APaintWaitsForAWorkerHoldingTheModelLockThenDraws) {
    Track(u"Flute", 10.0);
    ASSERT_NE(nullptr, g_modelMutex);
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A Win32 mutex belongs to the thread that took it and must be released by that thread, so the
    // worker does both. The held event makes sure it owns the lock before the painter starts.
    std::thread worker([&] {
        WaitForSingleObject(g_modelMutex, INFINITE);
        SetEvent(held);
        // The wait is bounded, so a failure elsewhere cannot leave the worker blocked for good.
        WaitForSingleObject(release, test_wait::kHangGuardMs);
        ReleaseMutex(g_modelMutex);
    });
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(held, test_wait::kHangGuardMs));
    std::atomic<bool> painted{false};
    gdi::DisplayList list;
    std::thread painter([&] {
        list = PaintAndRecord({0, 0, 100, 100});
        // Set after the list is stored, so once it reads true the paint is complete.
        painted = true;
    });
    EXPECT_FALSE(painted.load()) << "the paint cannot end while the model is locked";
    SetEvent(release);
    worker.join();
    // The paint sends to the view, whose messages this thread handles.
    EXPECT_TRUE(test_wait::WaitFor(
        [&] {
            // Peeking also delivers messages sent from other threads. Without it the painter would
            // stay blocked in its send to this thread's window.
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
            return painted.load();
        },
        "the paint after the model lock is released"));
    // Joining has to wait until the messages have been handled; doing so earlier would leave both
    // threads waiting for each other.
    painter.join();
    EXPECT_TRUE(painted.load());
    EXPECT_FALSE(BlitsOf(list).empty());
    CloseHandle(held);
    CloseHandle(release);
}

// ---------------------------------------------------------------------------
// Status strip.

class StatusStrip : public WaveviewPaintTest {
protected:
    // The texts the strip draws, in order, and its red segment fills.
    std::vector<std::u16string> Texts(gdi::DisplayList* list = nullptr) {
        HDC dc = CreateCompatibleDC(nullptr);
        BITMAPINFO info = {};
        // The negative height makes the bitmap top-down, so row 0 is the top of the strip. The
        // header is 40 bytes and each pixel 32 bits.
        info.bmiHeader = {40, kWidth + 1, -28, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(dc, bitmap);
        DrawStatusStripContent(dc, kWidth + 1);
        // The list belongs to the memory DC and is fetched before that is deleted. The old bitmap
        // then goes back in, because GDI does not delete a bitmap that is still selected.
        const gdi::DisplayList drawn = gdi::DisplayListOf(dc);
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        std::vector<std::u16string> texts;
        for (const gdi::Primitive& p : drawn)
            if (p.op == "TextOut" && !p.text.empty()) texts.push_back(p.text);
        if (list) *list = drawn;
        return texts;
    }
    // Formats with the program's own function, so the tests check which times appear and where,
    // not how a time is written.
    static std::u16string MinSec(float seconds) {
        WCHAR text[64];
        FormatMinSec(text, seconds);
        return text;
    }
};

TEST_F(StatusStrip, NothingHoveredShowsTheVisibleRangeAndCurrentView) {
    Track(u"Flute", 10.0);
    g_visibleTimeStart = 1.5f;
    g_visibleTimeEnd = 7.25f;
    g_noteMode = kNoteModeSonivell;
    const std::vector<std::u16string> sonivell = {MinSec(1.5f), u"-", MinSec(7.25f),
                                                  u"CURRENT VIEW"};
    EXPECT_EQ(sonivell, Texts());

    // Transcription adds the tempo and the bars; a time before bar 1 shows 1.
    g_noteMode = kNoteModeTranscription;
    // Both times lie before the first bar, so both ends of the bar range are raised to 1.
    g_visibleTimeStart = -3.0f;
    g_visibleTimeEnd = -1.0f;
    const std::vector<std::u16string> texts = Texts();
    ASSERT_EQ(6u, texts.size());
    EXPECT_EQ(u"CURRENT VIEW", texts[4]);
    EXPECT_EQ(u"BARS 1-1", texts[5]);
    EXPECT_NE(std::u16string::npos, texts[3].find(u" BPM"));
}

TEST_F(StatusStrip, AHoveredItemShowsItsTextsWithTheSeparatorOfTheAudioState) {
    Track(u"Flute", 10.0);
    g_noteMode = kNoteModeSonivell;
    std::u16string status = u"Note", time = u"0:01.00", extra = u"0:02.00", name = u"A4",
                   hz = u"440.0 Hz";
    auto set = [](WCHAR* out, const std::u16string& text) {
        std::copy(text.begin(), text.end(), out);
        out[text.size()] = 0;
    };
    set(g_readoutStatus, status);
    set(g_readoutTime, time);
    set(g_readoutExtra, extra);
    set(g_readoutPitchName, name);
    set(g_readoutFrequencyText, hz);
    // The texts come in drawing order, which differs from the order in which they were set: the
    // times first, then the pitch name, the status and the frequency.
    EXPECT_EQ((std::vector<std::u16string>{time, u"-", extra, name, status, hz}), Texts());
    g_isOpeningAudio = 1;
    EXPECT_EQ((std::vector<std::u16string>{time, u"/", extra, name, status, hz}), Texts());
}

TEST_F(StatusStrip, TuningSegmentsByDistanceFromThePitch) {
    struct Case {
        double cents;
        int32_t segments;
    };
    // The sign gives the side of the pitch. 12 cents either way lights nothing, 25 gives 3, and 90
    // stays at the limit of 5 that 50 already reaches.
    const Case cases[] = {{0, 0}, {12, 0}, {-12, 0}, {25, 3}, {50, 5}, {-50, -5}, {90, 5}};
    for (const Case& c : cases) {
        // 1200 cents make an octave and pitch 69 is 440 Hz, so 50 cents above is 440 x 2^(50 /
        // 1200) = 452.9 Hz.
        const double hz = 440.0 * std::pow(2.0, c.cents / 1200.0);
        EXPECT_EQ(c.segments, TuningSegments(hz, 69)) << c.cents << " cents";
    }
}

TEST_F(StatusStrip, AQuarterToneLightsTheFiveSegmentsOnItsSide) {
    Track(u"Flute", 10.0);
    g_currentNote = 0;
    g_readoutPitch = 69;
    // Draws the strip for one frequency and returns the left edges of the red segments in drawing
    // order, from the centre outwards.
    auto litLefts = [&](double hz) {
        g_readoutFrequency = static_cast<float>(hz);
        gdi::DisplayList list;
        Texts(&list);
        std::vector<int> lefts;
        for (const gdi::Primitive& p : list)
            if (p.brush.colour == RGB(255, 0, 0) && !p.points.empty())
                lefts.push_back(static_cast<int>(p.points[0].first));
        return lefts;
    };
    // 0.5 / 12 of an octave is 50 cents. The segments are 12 pixels apart and run right from 514
    // when sharp, left from 498 when flat.
    EXPECT_EQ((std::vector<int>{514, 526, 538, 550, 562}),
              litLefts(440.0 * std::pow(2.0, 0.5 / 12)));
    EXPECT_EQ((std::vector<int>{498, 486, 474, 462, 450}),
              litLefts(440.0 * std::pow(2.0, -0.5 / 12)));
    EXPECT_TRUE(litLefts(440.0 * std::pow(2.0, 0.12 / 12)).empty());
    g_currentNote = -1;
    EXPECT_TRUE(litLefts(440.0 * std::pow(2.0, 0.5 / 12)).empty()) << "no note, no playback";
}

TEST_F(StatusStrip, NoteValueGlyphWidths) {
    HDC dc = CreateCompatibleDC(nullptr);
    // The glyph function takes no DC and draws through this global, so it is set for the calls and
    // cleared before the DC is deleted.
    g_hdcCurrent = dc;
    struct Case {
        int32_t kind, size, width;
    };
    // Head width w eighths of the size, + 0.5, + 7 with a flag, + 1, truncated.
    const Case cases[] = {{0, 8, 17}, {4, 8, 17}, {5, 8, 10},  {6, 8, 10},
                          {7, 8, 12}, {8, 8, 16}, {4, 16, 26}, {8, 16, 31}};
    // Kind 4 has w = 9 and a flag: at size 8 that is 9 + 0.5 + 7 + 1 = 17.5, cut to 17, and at
    // size 16 it is 18 + 8.5 = 26.5, cut to 26. The flag's 7 pixels do not grow with the size.
    for (const Case& c : cases)
        EXPECT_EQ(c.width, DrawNoteValueGlyph(c.kind, 20, c.size, 40, 28, RGB(0, 0, 0), nullptr))
            << "kind " << c.kind << " size " << c.size;
    g_hdcCurrent = nullptr;
    DeleteDC(dc);
}

// ---------------------------------------------------------------------------
// Pictures for people: the pitch pane in both scale modes with the status
// strip below, compared with references that were looked at.

class WaveviewPicture : public WaveviewPaintTest {
protected:
    // Compares the window's current pixels, so the caller has to paint first. The reference
    // picture is looked up next to this source file.
    void ExpectWindowMatches(const std::string& name) {
        test_support::ExpectPictureMatchesGolden(
            test_support::GoldenPictureBeside(__FILE__, name), name,
            [this](const std::string& path) { return gdi::SnapshotWindow(window_, path); });
    }
};

TEST_F(WaveviewPicture, DiatonicStaffWithBarsAndATimeRange) {
    const uint32_t t = Track(u"Flute", 4.5);
    Track(u"Oboe", 4.5);
    // Bars of one second that start a quarter second in. The last time, 4.25 s, is still inside
    // the 4.5 s of audio, so no dotted end line appears.
    SetBars(t, 0.25f, {1.25f, 2.25f, 3.25f, 4.25f});
    g_tracks[t].timeSigNumerator = 3;
    g_scaleMode = kScaleModeDiatonic;
    g_keySignatureChanged = 1;
    g_timeSelActive = 1;
    g_timeSelStart = 1.5f;
    g_timeSelEnd = 2.0f;
    g_selectedBars[0] = 1;
    g_selectedBarCount = 1;
    PaintAll();
    ExpectWindowMatches("pitch_pane_diatonic");
}

TEST_F(WaveviewPicture, ChromaticAudioTrackWithOverviewAndAMarker) {
    Track(u"Voice", 4.0, kTrackAudioNotes);
    const uint32_t frames = g_tracks[0].frameCount;
    std::vector<uint8_t> levels(8 * frames);
    // A sine between 8 and 248, which stays within a byte and gives the strip a smooth outline.
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = static_cast<uint8_t>(128 + 120 * std::sin(i / 40.0));
    g_waveOverview = levels.data();
    g_waveOverviewCount = static_cast<uint32_t>(levels.size());
    // The bar at 9 s lies past the 4 s of audio, which brings the dotted end line into the
    // picture.
    SetBars(0, 0.0f, {1.0f, 2.0f, 3.0f, 9.0f});
    g_scaleMode = kScaleModeChromatic;
    g_timeSelActive = 1;
    // Equal start and end give the marker instead of a filled range.
    g_timeSelStart = g_timeSelEnd = 2.5f;
    g_visibleTimeStart = 0;
    PaintAll();
    ExpectWindowMatches("pitch_pane_chromatic");
    // The levels are local to this test, so the global must not keep pointing at them.
    g_waveOverview = nullptr;
    g_waveOverviewCount = 0;
}

}  // namespace
}  // namespace trackview_test
