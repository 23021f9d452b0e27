// The pitch pane's note pass drawn into a DIB section and read back from the
// recorded display list: note boxes, their level, tuning arrow, accidental
// and selection arrowhead in both note modes, the dimming of a pending mode,
// the played part under the play cursor and the playback read-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/track_part.h"
#include "devices/audio_state.h"
#include "devices/playback.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/selection.h"
#include "model/timebase.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "render/render.h"
#include "support/contour_builder.h"
#include "trackview/trackview_fixture.h"
#include "trackview/trackview_state.h"
#include "trackview/waveview_paint.h"

namespace trackview_test {
namespace note_overlay_cases {

namespace gdi = platform::testing::gdi;

constexpr int kWidth = 600;
constexpr int kHeight = 500;
constexpr int kOriginX = 110;
constexpr double kPixelsPerSecond = 100.0;

double Cents(double hz, double cents) {
    return hz * std::pow(2.0, cents / 1200.0);
}

class NoteOverlays : public TrackViewTest {
protected:
    void SetUp() override {
        TrackViewTest::SetUp();
        GdiplusStartupInput input{1, nullptr, FALSE, FALSE};
        ASSERT_EQ(Ok, GdiplusStartup(&token_, &input, nullptr));
        g_translucentDrawing = 1;
        g_drawGradients = 0;
        g_drawSmoothLines = 0;
        g_drawAlpha = 255;
        g_audioPausePos = -1.0f;
        g_midiPausePos = -1.0f;
        g_noteMode = kNoteModeTranscription;
        g_scaleMode = kScaleModeChromatic;
        g_playbackMode = 1;
        g_currentNote = -1;
        g_currentChordEntry = -1;
        g_movingAmplitudeMax = 300.0f;
        g_steadyAmplitudeMax = 300.0f;

        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = kWidth;
        info.bmiHeader.biHeight = kHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        dc_ = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        oldBitmap_ = SelectObject(dc_, bitmap_);
        g_hdcCurrent = dc_;

        track_ = AddTrack(u"Flute");
        g_tracks[track_].frameCount = static_cast<uint32_t>(5.0 / kFrameSeconds);
        g_currentTrack = static_cast<int32_t>(track_);
        g_visibleTimeStart = 0.0f;
        g_visibleTimeEnd = 5.0f;
    }
    void TearDown() override {
        g_audioPausePos = -1.0f;
        g_cursorDrawnCs = 0;
        g_playEndCs = 0;
        g_playStartCs = 0;
        SelectObject(dc_, oldBitmap_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
        g_hdcCurrent = nullptr;
        GdiplusShutdown(token_);
        TrackViewTest::TearDown();
    }

    // A note of one chord entry at a MIDI pitch, sounding at hz, whose level
    // gives `level` (1 = a third of the amplitude maximum or more).
    NoteRecord& Note(float start, float end, uint8_t pitch, double hz, double level = 1.0) {
        NoteRecord& note = AddNote(track_, start, end, pitch);
        note.chord[0].frequency = static_cast<float>(hz);
        note.chord[0].level = static_cast<uint32_t>(level * g_movingAmplitudeMax / 3.0 + 0.5);
        return note;
    }

    // Runs the pass over the whole buffer and returns what it drew.
    gdi::DisplayList Paint() {
        gdi::ClearDisplayList(dc_);
        paint_ = WaveviewPaint{};
        WaveviewPaint& p = paint_;
        p.update = {0, 0, kWidth, kHeight};
        p.client = {0, 0, kWidth, kHeight + 28};
        p.pitchPaneBottom = kHeight;
        p.lanePane = 0;
        p.originX = kOriginX;
        p.pixelsPerSecond = kPixelsPerSecond;
        p.lineThickness = ((g_noteMode & 4) | 8) / 4;
        p.geometry = MakePitchPaneGeometry(100.0, 2000.0, kHeight - 8, 0);
        p.trackSeconds = 5.0;
        p.trackExtent = 500;
        p.firstFrame = 0;
        p.lastFrame = static_cast<int32_t>(g_tracks[track_].frameCount);
        p.pitch.dc = dc_;
        p.pitch.width = kWidth;
        p.pitch.height = kHeight;
        Graphics graphics;
        GdipCreateFromHDC(dc_, &graphics.nativeGraphics);
        p.graphics = &graphics;
        PaintPitchPaneNotes(p);
        GdipDeleteGraphics(graphics.nativeGraphics);
        p.graphics = nullptr;
        return gdi::DisplayListOf(dc_);
    }

    // Empties the track's note list for the next case, contours freed.
    void ForgetNotes() {
        NoteList& list = g_tracks[track_].noteLists[0];
        for (uint32_t n = 0; n < list.count; ++n)
            for (ChordEntry& entry : list.notes[n].chord) {
                FreeContour(entry.contour);
                entry.contour = nullptr;
            }
        list.count = 0;
    }

    static int BoxX(double seconds) {
        return static_cast<int>(kOriginX + SnapTimeToFrame(seconds) * kPixelsPerSecond);
    }

    // GDI+ primitives drawn right of the label column.
    static std::vector<gdi::Primitive> InTimeArea(const gdi::DisplayList& list,
                                                  const std::string& op) {
        std::vector<gdi::Primitive> found;
        for (const gdi::Primitive& p : list)
            if (p.op == op && !p.points.empty() && p.points[0].first >= kOriginX - 20)
                found.push_back(p);
        return found;
    }
    static int Alpha(const gdi::Primitive& p) { return static_cast<int>(p.argb >> 24); }
    static COLORREF Rgb(const gdi::Primitive& p) {
        return RGB((p.argb >> 16) & 0xFF, (p.argb >> 8) & 0xFF, p.argb & 0xFF);
    }
    // The box body: the tallest fill of the bevelled rectangle.
    static const gdi::Primitive* Body(const std::vector<gdi::Primitive>& fills) {
        const gdi::Primitive* best = nullptr;
        for (const gdi::Primitive& p : fills) {
            const double h = p.points[1].second - p.points[0].second;
            if (!best || h > best->points[1].second - best->points[0].second) best = &p;
        }
        return best;
    }
    static bool HasText(const gdi::DisplayList& list, const std::u16string& text) {
        for (const gdi::Primitive& p : list)
            if (p.op == "TextOut" && p.text == text) return true;
        return false;
    }

    ULONG_PTR token_ = 0;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
    uint32_t track_ = 0;
    WaveviewPaint paint_;
};

// White (arrow) and black (arrowhead) triangles.
int CountTriangles(const std::vector<gdi::Primitive>& polygons, COLORREF colour) {
    return static_cast<int>(std::count_if(polygons.begin(), polygons.end(),
                                          [&](const gdi::Primitive& p) {
                                              return RGB((p.argb >> 16) & 0xFF,
                                                         (p.argb >> 8) & 0xFF, p.argb & 0xFF) ==
                                                     colour;
                                          }));
}

TEST_F(NoteOverlays, BoxLevelTuningArrowAndArrowheadByCase) {
    struct Case {
        const char* name;
        double cents;
        bool selected;
        double level;
        uint32_t noteMode;
        int bodyAlpha;  // -1: no box
        int arrows;
        int arrowheads;
        int red;  // of the body
    };
    const Case cases[] = {
        // In tune within a third of a semitone: no red, no arrow.
        {"in tune", 30, false, 1.0, 4, 255, 0, 0, 0},
        {"sharp", 60, false, 1.0, 4, 255, 1, 0, 255},
        {"flat", -45, false, 1.0, 4, 255, 1, 0, 255},
        // A quiet entry is limited to 0.15; selected it shows at 0.3.
        {"quiet", 0, false, 0.01, 4, 38, 0, 0, 0},
        {"quiet selected", 0, true, 0.01, 4, 76, 0, 1, 0},
        // A pending note-mode change halves every alpha.
        {"pending", 0, true, 1.0, 12, 127, 0, 1, 0},
        // Sonivell mode draws traces, never boxes, arrows or arrowheads.
        {"sonivell", 60, true, 1.0, 8, -1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearNoteSelection();
        ForgetNotes();
        g_noteMode = c.noteMode;
        Note(1.0f, 2.0f, 69, Cents(440.0, c.cents), c.level);
        if (c.selected) SelectNote(0);
        const gdi::DisplayList list = Paint();
        const std::vector<gdi::Primitive> fills = InTimeArea(list, "GdipFillRectangle");
        const std::vector<gdi::Primitive> triangles = InTimeArea(list, "GdipFillPolygon");
        if (c.bodyAlpha < 0) {
            EXPECT_TRUE(fills.empty()) << gdi::Describe(list);
            EXPECT_TRUE(InTimeArea(list, "GdipDrawRectangle").empty());
        } else {
            const gdi::Primitive* body = Body(fills);
            ASSERT_NE(nullptr, body) << gdi::Describe(list);
            EXPECT_NEAR(Alpha(*body), c.bodyAlpha, 1);
            EXPECT_NEAR(body->points[0].first, BoxX(1.0) + 1, 1);
            EXPECT_LE(body->points[1].first, BoxX(2.0));
            if (c.red == 0)
                EXPECT_LT(GetRValue(Rgb(*body)), 128);
            else
                EXPECT_GE(GetRValue(Rgb(*body)), 200);
        }
        EXPECT_EQ(CountTriangles(triangles, RGB(255, 255, 255)), c.arrows);
        EXPECT_EQ(CountTriangles(triangles, RGB(0, 0, 0)), c.arrowheads);
    }
}

TEST_F(NoteOverlays, ADragCopyShowsAtAQuarterButNeverBelowTheLimit) {
    Note(1.0f, 2.0f, 69, 440.0, 1.0);
    SelectNote(0);
    g_currentNote = 0;
    g_currentChordEntry = 0;
    NoteRecord copy = g_tracks[track_].noteLists[0].notes[0];
    copy.start = 3.0f;
    copy.end = 4.0f;
    copy.notatedStart = 3.0f;
    copy.notatedEnd = 4.0f;
    uint32_t index = 0;
    g_dragNoteStates = &copy;
    g_dragNoteIndexes = &index;
    g_dragNoteCount = 1;
    g_dragMode = 1;
    const gdi::DisplayList list = Paint();
    g_dragNoteStates = nullptr;
    g_dragNoteIndexes = nullptr;
    g_dragNoteCount = 0;
    g_dragMode = 0;

    std::vector<gdi::Primitive> copyFills;
    for (const gdi::Primitive& p : InTimeArea(list, "GdipFillRectangle"))
        if (p.points[0].first >= BoxX(3.0) && p.points[0].first < BoxX(4.0)) copyFills.push_back(p);
    const gdi::Primitive* body = Body(copyFills);
    ASSERT_NE(nullptr, body) << gdi::Describe(list);
    // Selected: 1 x 2, a quarter of that, limited to 1 first: 0.5.
    EXPECT_NEAR(Alpha(*body), 127, 1);
}

TEST_F(NoteOverlays, ANarrowBoxGetsANarrowedArrowInsideItsRightEdge) {
    // 0.12 s at 100 px/s: a box about 12 px wide, a semitone sharp of a third.
    Note(1.0f, 1.12f, 69, Cents(440.0, 60));
    const gdi::DisplayList list = Paint();
    const std::vector<gdi::Primitive> triangles = InTimeArea(list, "GdipFillPolygon");
    ASSERT_EQ(CountTriangles(triangles, RGB(255, 255, 255)), 1) << gdi::Describe(list);
    const int xs = BoxX(1.0), xe = BoxX(1.12);
    ASSERT_LT(xe - xs, 19);
    for (const gdi::Primitive& t : triangles) {
        for (const auto& point : t.points) {
            EXPECT_GE(point.first, xs);
            EXPECT_LE(point.first, xe - 1);
        }
    }
}

TEST_F(NoteOverlays, TheDiatonicStaffShowsTheSpelledAccidental) {
    g_scaleMode = kScaleModeDiatonic;
    Note(1.0f, 2.0f, 70, MidiPitchFrequency(70));  // B flat
    Note(3.0f, 4.0f, 69, 440.0);                      // A: none
    const gdi::DisplayList list = Paint();
    int accidentals = 0;
    for (const gdi::Primitive& p : list)
        if (p.op == "TextOut" && (p.text == u"#" || p.text == u"$")) ++accidentals;
    EXPECT_EQ(accidentals, 1) << gdi::Describe(list);
}

// The play cursor at a fixed position of a paused playback.
class NotePlayback : public NoteOverlays {
protected:
    void PlayAt(double seconds) {
        // A paused playback of the view, not a looping transport one left
        // over from an earlier test (nothing resets the flag between tests).
        g_transportPlayback = 0;
        g_audioPausePos = static_cast<float>(seconds);
        g_playStartCs = 0;
        g_playEndCs = 100000;
        g_cursorDrawnCs = static_cast<int32_t>(std::lround(seconds * 100)) - 1;
    }
    // The body fill of the played part: the light blue one or its fade.
    static std::vector<gdi::Primitive> Opaque(const std::vector<gdi::Primitive>& fills) {
        std::vector<gdi::Primitive> found;
        for (const gdi::Primitive& p : fills)
            if (p.argb >> 24 == 255) found.push_back(p);
        return found;
    }
};

TEST_F(NotePlayback, TheBoxIsLightBlueUpToTheCursorAndFadesBackAfterItsEnd) {
    Note(1.0f, 2.0f, 69, 440.0, 0.5);
    struct Case {
        double cursor;
        bool played;  // a played part is drawn
        bool shows;   // the box shows the play position
        COLORREF base;
    };
    // Base colours before the bevel lightens them: (180, 180, 255) while the
    // cursor is inside, then 0.4 of the way back to the box's black.
    const Case cases[] = {{1.5, true, true, RGB(180, 180, 255)},
                          {2.2, true, false, RGB(108, 108, 153)},
                          {2.6, false, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cursor);
        PlayAt(c.cursor);
        const gdi::DisplayList list = Paint();
        const std::vector<gdi::Primitive> played = Opaque(InTimeArea(list, "GdipFillRectangle"));
        EXPECT_EQ(paint_.notePlayPosition, c.shows);
        if (!c.played) {
            EXPECT_TRUE(played.empty()) << gdi::Describe(list);
            continue;
        }
        const gdi::Primitive* body = Body(played);
        ASSERT_NE(nullptr, body) << gdi::Describe(list);
        EXPECT_NEAR(body->points[0].first, BoxX(1.0) + 1, 1);
        const int reach = std::min(BoxX(c.cursor) + 1, BoxX(2.0));
        EXPECT_NEAR(body->points[1].first, reach - 1, 1);
        // The bevel only lightens: the body lies between the base and white.
        const COLORREF rgb = Rgb(*body);
        EXPECT_GE(GetRValue(rgb), GetRValue(c.base));
        EXPECT_GE(GetBValue(rgb), GetBValue(c.base));
        EXPECT_GT(GetBValue(rgb), GetRValue(rgb));
    }
}

TEST_F(NotePlayback, TheReadoutNamesTheEntryUnderTheCursor) {
    NoteRecord& note = Note(1.0f, 2.0f, 69, 440.0);
    note.chord[0].contour = model_test::MakeContour(0, 500, 1, 440.0f);
    PlayAt(1.5);
    Paint();
    EXPECT_EQ(std::u16string(g_readoutStatus), u"PAUSED");
    EXPECT_EQ(std::u16string(g_readoutFrequencyText), u"440Hz");
    EXPECT_EQ(g_readoutPitch, 69);
    EXPECT_EQ(g_readoutNote, 0);
    EXPECT_EQ(std::u16string(g_readoutPitchName), u"A4");
    EXPECT_EQ(paint_.soundingKeys[69], 1);
}

TEST_F(NotePlayback, AContourSilentAtTheCursorGivesNoPitchAndNoKey) {
    for (const uint32_t mode : {kNoteModeTranscription, kNoteModeSonivell}) {
        SCOPED_TRACE(mode);
        g_noteMode = mode;
        ForgetNotes();
        NoteRecord& note = Note(1.0f, 2.0f, 69, 440.0);
        note.chord[0].contour = model_test::MakeContour(0, 500, 1, 0.0f);
        PlayAt(1.5);
        Paint();
        EXPECT_EQ(g_readoutFrequency, 0.0f);
        EXPECT_EQ(g_readoutPitch, 0);
        for (int key = 0; key < 256; ++key) EXPECT_EQ(paint_.soundingKeys[key], 0) << key;
    }
}

TEST_F(NoteOverlays, WithEveryAmplitudeZeroTheLevelIsItsLowerLimit) {
    g_movingAmplitudeMax = 0.0f;
    g_steadyAmplitudeMax = 0.0f;
    NoteRecord& note = AddNote(track_, 1.0f, 2.0f, 69);
    note.chord[0].frequency = 440.0f;
    note.chord[0].level = 50;
    const gdi::DisplayList list = Paint();
    const std::vector<gdi::Primitive> fills = InTimeArea(list, "GdipFillRectangle");
    const gdi::Primitive* body = Body(fills);
    ASSERT_NE(nullptr, body) << gdi::Describe(list);
    EXPECT_NEAR(Alpha(*body), 38, 1);
}

}  // namespace note_overlay_cases
}  // namespace trackview_test
