// The lane pane's pass drawn into a DIB section and read back from the
// recorded display list: the time-selection marker, the arrows to selected
// tracks above and below, rows culled by the scroll except in a score pass,
// the order of a track-order drag, the reference length's fallback tempo and
// the play cursor of a looped transport playback.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/track_part.h"
#include "devices/playback.h"
#include "model/globals.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "render/render.h"
#include "trackview/lane_geometry.h"
#include "trackview/trackview_fixture.h"
#include "trackview/trackview_state.h"
#include "trackview/waveview_paint.h"

namespace trackview_test {
namespace lane_pane_cases {

namespace gdi = platform::testing::gdi;

// The bitmap holds just the lane pane, which ends 28 px above the client's bottom: window rows 488
// up to 872 of 900.
constexpr int kWidth = 700;
constexpr int kPane = 384;
constexpr int kClientBottom = 900;
constexpr int kOriginX = 106;
// Has to agree with the view scale set in SetUp, since Paint hands this number to the painter
// directly.
constexpr double kPixelsPerSecond = 100.0;

// A test sets globals, calls Paint and inspects the display list recorded for the memory DC; Ops,
// Texts and Count pick entries out of that list. GDI+ runs from SetUp until the DC and bitmap have
// been released.
class LanePane : public TrackViewTest {
protected:
    void SetUp() override {
        TrackViewTest::SetUp();
        GdiplusStartupInput input{1, nullptr, FALSE, FALSE};
        ASSERT_EQ(Ok, GdiplusStartup(&token_, &input, nullptr));
        g_translucentDrawing = 1;
        g_drawGradients = 0;
        g_drawSmoothLines = 0;
        g_drawAlpha = 255;
        g_viewPixelsPerSecond = 25.0f;  // x the zoom of 4: 100 px/s
        g_songTempo = 120;

        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = kWidth;
        // A positive height makes the section bottom-up, so the first row in memory is the lowest
        // one of the picture.
        info.bmiHeader.biHeight = kPane;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        dc_ = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<uint32_t*>(bits);
        // The DC's first bitmap is kept because it has to be selected again before the section can
        // be deleted.
        oldBitmap_ = SelectObject(dc_, bitmap_);
        g_hdcCurrent = dc_;
    }
    void TearDown() override {
        g_dragMode = 0;
        g_dragLaneFrom = g_dragLaneTo = -1;
        g_trackViewScrollY = 0;
        // DeleteObject fails on a bitmap that is still selected into a DC, so the old one goes
        // back in first.
        SelectObject(dc_, oldBitmap_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
        g_hdcCurrent = nullptr;
        GdiplusShutdown(token_);
        TrackViewTest::TearDown();
    }

    // A notation track of `seconds` with one staff.
    uint32_t Track(const std::u16string& name, double seconds = 4.0) {
        const uint32_t t = AddTrack(name);
        // The cast drops the fraction of a frame, so the track may be up to one frame shorter than
        // asked for.
        g_tracks[t].frameCount = static_cast<uint32_t>(seconds / kFrameSeconds);
        return t;
    }

    // Runs one pass and returns only what that pass drew, because the recorded list is cleared
    // first. The paint state is rebuilt as well, so nothing carries over from one pass to the next
    // except the globals and the bitmap's pixels.
    gdi::DisplayList Paint(bool scorePass = false) {
        gdi::ClearDisplayList(dc_);
        paint_ = WaveviewPaint{};
        WaveviewPaint& p = paint_;
        p.update = {0, kClientBottom - 28 - kPane, kWidth, kClientBottom - 28};
        p.client = {0, 0, kWidth, kClientBottom};
        p.scorePass = scorePass;
        p.lanePane = kPane;
        p.pitchPaneBottom = kClientBottom - 28 - kPane;
        p.originX = kOriginX;
        p.pixelsPerSecond = kPixelsPerSecond;
        p.trackSeconds = 4.0;
        // The track's 4 s at 100 px/s.
        p.trackExtent = 400;
        p.lane.dc = dc_;
        p.lane.pixels = bits_;
        p.lane.width = kWidth;
        p.lane.height = kPane;
        PaintLanePane(p);
        return gdi::DisplayListOf(dc_);
    }

    static std::vector<gdi::Primitive> Ops(const gdi::DisplayList& list, const std::string& op) {
        std::vector<gdi::Primitive> found;
        for (const gdi::Primitive& p : list)
            if (p.op == op) found.push_back(p);
        return found;
    }
    static COLORREF Rgb(const gdi::Primitive& p) {
        // Drops the alpha byte and swaps the order: ARGB keeps red in bits 16 to 23, a COLORREF
        // keeps it in the lowest byte.
        return RGB((p.argb >> 16) & 0xFF, (p.argb >> 8) & 0xFF, p.argb & 0xFF);
    }
    // Index in the list of each text drawn, by text.
    static std::vector<std::pair<std::u16string, size_t>> Texts(const gdi::DisplayList& list) {
        std::vector<std::pair<std::u16string, size_t>> texts;
        // The index is kept because a later entry was drawn later, which lets a test compare the
        // drawing order.
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].op == "TextOut" || list[i].op == "ExtTextOut")
                texts.push_back({list[i].text, i});
        return texts;
    }
    static int Count(const gdi::DisplayList& list, const std::u16string& text) {
        int n = 0;
        for (const auto& t : Texts(list))
            if (t.first == text) ++n;
        return n;
    }

    ULONG_PTR token_ = 0;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
    uint32_t* bits_ = nullptr;
    WaveviewPaint paint_;
};

TEST_F(LanePane, AZeroLengthSelectionIsAMarkerAndARangeFillsOnlyInTimeRangeMode) {
    Track(u"Flute");
    g_currentTrack = 0;
    g_timeSelActive = 1;
    struct Case {
        float start, end;
        uint8_t rangeMode;
        int markerTriangles;
        bool filled;
    };
    const Case cases[] = {{1.5f, 1.5f, 0, 2, false},
                          {1.5f, 1.5f, 1, 2, false},
                          {1.0f, 2.0f, 0, 0, false},
                          {1.0f, 2.0f, 1, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.start << ".." << c.end << " mode " << int(c.rangeMode));
        g_timeSelStart = c.start;
        g_timeSelEnd = c.end;
        g_timeSelMode = c.rangeMode;
        const gdi::DisplayList list = Paint();
        int triangles = 0;
        // The marker is recognised by its colour, so polygons drawn for other things do not
        // disturb the count.
        for (const gdi::Primitive& p : Ops(list, "GdipFillPolygon"))
            if (Rgb(p) == RGB(68, 68, 97)) ++triangles;
        EXPECT_EQ(triangles, c.markerTriangles) << gdi::Describe(list);
        bool filled = false;
        for (const gdi::Primitive& p : Ops(list, "GdipFillRectangle"))
            if (Rgb(p) == RGB(195, 195, 224)) filled = true;
        EXPECT_EQ(filled, c.filled);
    }
    // These globals outlive the loop, so the selection is put back to none.
    g_timeSelActive = 0;
    g_timeSelMode = 0;
    g_timeSelStart = g_timeSelEnd = -1.0f;
}

TEST_F(LanePane, ArrowsNameTheLastSelectedTrackAboveAndBelow) {
    for (int i = 0; i < 8; ++i) Track(u"T" + std::u16string(1, char16_t(u'0' + i)));
    g_currentTrack = 3;
    // Rows of 180 px: scrolled to track 3, tracks 0-2 lie above the pane and
    // 6-7 below it.
    g_trackViewScrollY = LaneTop(3);
    // Two tracks are selected above the pane, and 1, the one nearer to it, is the one expected.
    // The scroll of 540 shows rows 540 to 923, so track 5 (900 to 1079) is still partly in view
    // and track 6 is the first one wholly below.
    g_trackSelected[0] = g_trackSelected[1] = 1;
    g_trackSelected[7] = 1;
    const gdi::DisplayList list = Paint();
    EXPECT_EQ(g_trackAboveView, 1);
    EXPECT_EQ(g_trackBelowView, 7);
    int blue = 0;
    for (const gdi::Primitive& p : Ops(list, "GdipFillPolygon"))
        if (Rgb(p) == RGB(60, 110, 255)) {
            ++blue;
            EXPECT_NEAR(p.points[0].first, 20, 0.5);
        }
    EXPECT_EQ(blue, 2);

    // The second pass has to overwrite the 1 and 7 left by the first with -1.
    g_trackSelected[0] = g_trackSelected[1] = g_trackSelected[7] = 0;
    Paint();
    EXPECT_EQ(g_trackAboveView, -1);
    EXPECT_EQ(g_trackBelowView, -1);
}

TEST_F(LanePane, AScorePassDrawsEveryRowWhateverTheScroll) {
    for (int i = 0; i < 6; ++i) Track(u"Row" + std::u16string(1, char16_t(u'A' + i)));
    g_currentTrack = 0;
    // The scroll is 4 x 180 = 720, so RowA (0 to 179) lies above the pane and RowE is the first
    // row in it. The score pass below runs with the same scroll and still has to draw each name
    // once.
    g_trackViewScrollY = LaneTop(4);
    const gdi::DisplayList screen = Paint(false);
    EXPECT_EQ(Count(screen, u"RowA"), 0) << gdi::Describe(screen);
    EXPECT_EQ(Count(screen, u"RowE"), 1);
    const gdi::DisplayList score = Paint(true);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Count(score, u"Row" + std::u16string(1, char16_t(u'A' + i))), 1) << i;
}

TEST_F(LanePane, ATrackOrderDragDrawsTheDraggedRowLastAndMovesTheDropRowDown) {
    for (int i = 0; i < 3; ++i) Track(u"Lane" + std::u16string(1, char16_t(u'A' + i)));
    g_currentTrack = 0;
    const gdi::DisplayList before = Paint();
    // Gives the y of the first entry with that text, or -1 when there is none, so the check that
    // laneAY is not negative also proves the label was drawn.
    auto yOf = [](const gdi::DisplayList& list, const std::u16string& text) {
        for (const gdi::Primitive& p : list)
            if ((p.op == "TextOut" || p.op == "ExtTextOut") && p.text == text)
                return p.points.empty() ? -1.0 : p.points[0].second;
        return -1.0;
    };
    const double laneAY = yOf(before, u"LaneA");
    ASSERT_GE(laneAY, 0) << gdi::Describe(before);

    // Lane C is dragged before lane A, the pointer over the pane's middle.
    g_dragMode = kDragTrackOrder;
    g_dragLaneFrom = 2;
    g_dragLaneTo = 0;
    // The middle of window rows 488 to 872, which is 680.
    g_pointerY = kClientBottom - 28 - kPane / 2;
    const gdi::DisplayList during = Paint();
    const std::vector<std::pair<std::u16string, size_t>> texts = Texts(during);
    ASSERT_FALSE(texts.empty());
    // The loop keeps the last index of each label, as a row may be drawn more than once. A label
    // that is never drawn leaves 0; for lane A the y check at the end would then fail too.
    size_t lastA = 0, lastC = 0;
    for (const auto& t : texts) {
        if (t.first == u"LaneA") lastA = t.second;
        if (t.first == u"LaneC") lastC = t.second;
    }
    EXPECT_GT(lastC, lastA) << gdi::Describe(during);
    // Dropping lane C before lane A opens a gap of the dragged lane's own height, 180 px, above
    // lane A.
    EXPECT_EQ(yOf(during, u"LaneA"), laneAY + LaneHeight(2));
}

TEST_F(LanePane, WithoutBarsAProjectTempoOfZeroCountsAs120) {
    Track(u"Flute");
    g_currentTrack = 0;
    // Staff lines are the black ones, so the largest x among the black lines' points tells how far
    // the staff was drawn at that tempo.
    auto rightmostStaffX = [&](int tempo) {
        g_songTempo = tempo;
        const gdi::DisplayList list = Paint();
        double right = 0;
        for (const gdi::Primitive& p : list)
            if ((p.op == "LineTo" || p.op == "GdipDrawLine") && p.pen.colour == RGB(0, 0, 0))
                for (const auto& point : p.points) right = std::max(right, point.first);
        return right;
    };
    // At 120 a 4/4 bar lasts 2 s, which is 200 px at this scale; the limits of 106 and 600 only
    // make sure that the staff was drawn and does not fill the pane.
    const double at120 = rightmostStaffX(120);
    EXPECT_GT(at120, kOriginX);
    EXPECT_LT(at120, kWidth - 100);  // one 2-s bar, not the whole pane
    EXPECT_EQ(rightmostStaffX(0), at120);
    // A negative tempo must give the same width, so the fallback is not tied to exactly zero.
    EXPECT_EQ(rightmostStaffX(-5), at120);
}

// The lane pane draws the play cursor only while a transport playback of the
// tracks runs (here paused at a held position), never for a view playback or
// a project of one audio track; a bar-timed playback counts the elapsed time
// in bars of 2 s (4/4 at 120) and places it on the track's 1.5-s bars.
TEST_F(LanePane, TheLoopedPlayCursorFollowsTheTransportAndTheNominalTempo) {
    struct Case {
        const char* name;
        uint8_t transport, barTimed;
        bool oneAudioTrack;
        double cursorX;  // -1: none
    };
    const Case cases[] = {
        {"view playback", 0, 0, false, -1},
        {"transport, seconds", 1, 0, false, kOriginX + 301.0 - 1},
        // 3.01 s = 1.505 bars: 1.5 s + 0.505 x 1.5 s.
        {"transport, bar-timed", 1, 1, false, kOriginX + 225.75 - 1},
        {"one audio track", 1, 0, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the tracks of the case before. The last case depends on this, because it needs a
        // project with a single audio track.
        g_trackCount = 0;
        const uint32_t first =
            c.oneAudioTrack ? AddTrack(u"Voice", kTrackAudioNotes) : Track(u"Flute");
        if (c.oneAudioTrack)
            g_tracks[first].frameCount = static_cast<uint32_t>(4.0 / kFrameSeconds);
        else
            SetBars(Track(u"Oboe"), 0.0f, {1.5f, 3.0f, 4.5f});
        // Both tracks of a two-track case get the same bars, 1.5 s each, which differ from the
        // nominal 2 s and so tell the two ways of timing apart.
        SetBars(first, 0.0f, {1.5f, 3.0f, 4.5f});
        g_currentTrack = 0;
        g_transportPlayback = c.transport;
        g_barTimedPlayback = c.barTimed;
        g_midiPausePos = 0.5f;  // a paused playback counts
        // The expected columns treat this as 3.01 s. Timed in seconds the cursor starts at 106 +
        // 301 - 1 = 406; timed in bars it is 1.505 bars, or 2.2575 s on the track, and starts at
        // 330.75.
        g_cursorDrawnCs = 300;
        g_playEndCs = 1000;
        const gdi::DisplayList list = Paint();
        std::vector<double> columns;
        // The cursor is a filled rectangle known by its colour; the x of its first point is
        // collected.
        for (const gdi::Primitive& p : Ops(list, "GdipFillRectangle"))
            if (Rgb(p) == RGB(133, 136, 163))
                columns.push_back(p.points.empty() ? -1.0 : p.points[0].first);
        if (c.cursorX < 0) {
            EXPECT_TRUE(columns.empty()) << gdi::Describe(list);
        } else {
            // Stops the test on any other count, since the next line reads the first element.
            ASSERT_EQ(columns.size(), 1u) << gdi::Describe(list);
            EXPECT_NEAR(columns[0], c.cursorX, 1.0);
        }
    }
    // Put back so that no later paint finds a playback under way.
    g_transportPlayback = g_barTimedPlayback = 0;
    g_midiPausePos = -1.0f;
    g_cursorDrawnCs = g_playEndCs = 0;
}

}  // namespace lane_pane_cases
}  // namespace trackview_test
