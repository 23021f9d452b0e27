// The track view's side panels drawn headless into a bitmap (shapes,
// translucency, texts), their hover from the pointer and their clicks; and
// the view's icon buttons: placement by row, states and clicks.
#include "trackview/side_panels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/toolbars.h"
#include "app/track_part.h"
#include "app/view_buttons.h"
#include "devices/audio_state.h"
#include "devices/playback.h"
#include "devices/wave_overview.h"
#include "engine/instrument_types.h"
#include "model/contour_edits.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "render/render.h"
#include "trackview/trackview_fixture.h"
#include "trackview/trackview_state.h"

namespace side_panels_test {

namespace gdi = platform::testing::gdi;
using trackview_test::TrackViewTest;

constexpr int kWidth = 400;
constexpr int kHeight = 400;

// Draws into a memory DC whose drawing calls are recorded in a display list that the tests read
// back. Drawing also fills g_waveviewHitRects, which the hover code compares with the pointer, and
// the hover globals in turn tell a click what it hits. Tests therefore go in the order draw,
// hover, click.
class SidePanels : public TrackViewTest {
protected:
    void SetUp() override {
        TrackViewTest::SetUp();
        GdiplusStartupInput input{1, nullptr, FALSE, FALSE};
        // GDI+ has to be running before the graphics object is created below; the token is needed
        // again for the shutdown.
        ASSERT_EQ(Ok, GdiplusStartup(&token_, &input, nullptr));
        g_translucentDrawing = 1;
        g_drawSmoothLines = 1;
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = kWidth;
        info.bmiHeader.biHeight = kHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        dc_ = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        // The DC's own bitmap is kept, since it has to be selected back before ours can be
        // deleted.
        oldBitmap_ = SelectObject(dc_, bitmap_);
        g_hdcCurrent = dc_;
        ASSERT_EQ(Ok, GdipCreateFromHDC(dc_, &graphics_.nativeGraphics));
        // Rectangles from an earlier test would still catch the pointer, so a panel can be hit
        // here only once it has been drawn.
        for (RECT& r : g_waveviewHitRects) r = {-1, -1, -1, -1};
        g_hoverSlider = -1;
        g_hoverSliderValue = 0;
        g_hoverPanelInstrument = -1;
        g_minimumDurationStep = 0;
    }
    // Order matters: the graphics object goes before its DC and before GDI+ shuts down, and the
    // bitmap is deselected before it is deleted.
    void TearDown() override {
        GdipDeleteGraphics(graphics_.nativeGraphics);
        g_hdcCurrent = nullptr;
        SelectObject(dc_, oldBitmap_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
        GdiplusShutdown(token_);
        g_hoverSlider = -1;
        g_hoverPanelInstrument = -1;
        g_dragMode = 0;
        g_lanePaneHeight = 0;
        FreeInstrumentTypes();
        TrackViewTest::TearDown();
    }
    gdi::DisplayList Drawn() const { return gdi::DisplayListOf(dc_); }
    // Keeps the order of drawing, which lets the tests match panel rows by index.
    std::vector<std::u16string> Texts() const {
        std::vector<std::u16string> texts;
        for (const auto& p : Drawn())
            if (p.op == "TextOut" || p.op == "ExtTextOut") texts.push_back(p.text);
        return texts;
    }
    const gdi::Primitive* FirstOf(const std::string& op) const {
        // Static so that the returned pointer outlives the call. The next call refills the list,
        // so a result must be used before then.
        static gdi::DisplayList list;
        list = Drawn();
        for (const auto& p : list)
            if (p.op == op) return &p;
        return nullptr;
    }

    // The note-sensitivity slider's panel and track at (200, 40).
    static constexpr int kSliderX = 200, kSliderY = 40;
    void DrawSlider(int slider = 0, int x = kSliderX, int y = kSliderY) {
        DrawSliderPanel(slider, x, y, &graphics_);
        DrawPanelTabs(slider, x, y, 0, &graphics_);
    }

    Graphics graphics_;
    ULONG_PTR token_ = 0;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
};

// The slider's track runs from y + 34 to y + 210, 176 pixels for 0 to 100. An offset of 88 gives
// 50, and 89 gives 50.57, rounded to 51. Inside the panel but beyond the track's ends the value is
// held at 0 or 100; outside the panel no slider is hovered.
TEST_F(SidePanels, TheSliderValueFollowsThePointersHeightOverTheTrack) {
    DrawSlider();
    struct Case {
        int x, y;
        int slider, value;
    };
    const Case cases[] = {
        {kSliderX - 12, kSliderY + 34, 0, 0},        // track top
        {kSliderX - 12, kSliderY + 34 + 88, 0, 50},  // middle
        {kSliderX - 12, kSliderY + 34 + 89, 0, 51},  // rounded
        {kSliderX - 12, kSliderY + 210, 0, 100},     // track bottom
        {kSliderX - 2, kSliderY + 240, 0, 100},      // below the track: held at the maximum
        {kSliderX - 20, kSliderY + 2, 0, 0},         // above it: held at 0
        {kSliderX + 3, kSliderY + 100, -1, 0},       // right of the panel
        {kSliderX - 12, kSliderY + 250, -1, 0},      // below the panel
    };
    for (const Case& c : cases) {
        bool changed = false;
        const bool over = HoverSidePanels(c.x, c.y, &changed);
        EXPECT_EQ(over, c.slider >= 0) << c.x << "," << c.y;
        EXPECT_EQ(g_hoverSlider, c.slider) << c.x << "," << c.y;
        // Without a hovered slider the value means nothing and is not compared.
        if (c.slider >= 0) {
            EXPECT_EQ(g_hoverSliderValue, c.value) << c.x << "," << c.y;
        }
    }
}

// A plain click applies the hovered value at once: 50 becomes a threshold of 200 - 2 * 50 = 100.
// With the argument true the click starts drag mode 10 instead. Both report the click as taken.
TEST_F(SidePanels, APlainSliderClickSetsTheThresholdAndASecondaryOneStartsTheDrag) {
    AddTrack(u"Voice");
    DrawSlider();
    g_noteFilterThreshold = 200.0f;
    HoverSidePanels(kSliderX - 12, kSliderY + 34 + 88, nullptr);
    ASSERT_EQ(g_hoverSliderValue, 50);
    EXPECT_TRUE(ApplySidePanelClick(false));
    EXPECT_FLOAT_EQ(g_noteFilterThreshold, 100.0f);
    EXPECT_EQ(g_dragMode, 0);
    EXPECT_TRUE(ApplySidePanelClick(true));
    EXPECT_EQ(g_dragMode, 10);
    g_dragMode = 0;
    // Nothing hovered: the click is not the panels'.
    HoverSidePanels(10, 10, nullptr);
    EXPECT_FALSE(ApplySidePanelClick(false));
}

// This slider counts in steps: halfway down its track is step 2 and the bottom step 4. A click on
// step 4 is still taken, but g_minimumDurationStep stays at 2. With a lower pane only 20 pixels
// high the slider does not respond to the pointer at all.
TEST_F(SidePanels, TheDurationSliderNeedsALowerPaneAndItsLastStepDoesNothing) {
    AddTrack(u"Voice");
    DrawSlider(1);
    g_lanePaneHeight = 20;
    HoverSidePanels(kSliderX - 12, kSliderY + 34 + 88, nullptr);
    EXPECT_EQ(g_hoverSlider, -1) << "a lower pane below 32 pixels";
    // Hit testing reads the pane height at each hover, so the slider need not be drawn again.
    g_lanePaneHeight = 100;
    HoverSidePanels(kSliderX - 12, kSliderY + 34 + 88, nullptr);
    ASSERT_EQ(g_hoverSlider, 1);
    EXPECT_EQ(g_hoverSliderValue, 2);
    EXPECT_TRUE(ApplySidePanelClick(false));
    EXPECT_EQ(g_minimumDurationStep, 2);
    HoverSidePanels(kSliderX - 12, kSliderY + 210, nullptr);
    ASSERT_EQ(g_hoverSliderValue, 4);
    EXPECT_TRUE(ApplySidePanelClick(false));
    EXPECT_EQ(g_minimumDurationStep, 2);
}

// The percentage comes from the threshold and not from the 30 passed in: (200 - 100) / 2 = 50.
TEST_F(SidePanels, TheHoveredSensitivityLabelShowsTheLevelAsAPercentage) {
    g_noteFilterThreshold = 100.0f;
    g_hoverSlider = 0;
    DrawPanelTabs(0, kSliderX, kSliderY, 30, &graphics_);
    const auto texts = Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"Note sensitivity: 50%"), texts.end())
        << gdi::Describe(Drawn());
    // Not hovered: no label.
    gdi::ClearDisplayList(dc_);
    g_hoverSlider = -1;
    DrawPanelTabs(0, kSliderX, kSliderY, 30, &graphics_);
    EXPECT_TRUE(Texts().empty());
}

// Three texts use the music font, and they are matched in drawing order. The label is looked up
// among all texts, because it is drawn in another font.
TEST_F(SidePanels, TheDurationSliderShowsItsNoteSymbolsInTheMusicFont) {
    g_hoverSlider = 1;
    DrawPanelTabs(1, kSliderX, kSliderY, 2, &graphics_);
    std::vector<gdi::Primitive> glyphs;
    for (const auto& p : Drawn())
        if ((p.op == "TextOut" || p.op == "ExtTextOut") && p.font.face == u"Glyphora")
            glyphs.push_back(p);
    ASSERT_EQ(glyphs.size(), 3u) << gdi::Describe(Drawn());
    EXPECT_EQ(glyphs[0].text, u"\x43");  // mhead
    EXPECT_EQ(glyphs[1].text, u"\x41");  // chead
    EXPECT_EQ(glyphs[2].text, u"\x66");  // flagu3
    EXPECT_EQ(glyphs[0].textColour, RGB(255, 255, 255)) << "hovered: the highlight colour";
    const auto texts = Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"Minimum note duration: "), texts.end());
}

// The first byte of a colour is its alpha: 0xC0 or 0xD2 with translucent drawing, 0xFF without.
// Each of the three shapes is one filled polygon, recorded in the order of the calls, and
// anti-aliasing follows the smooth setting.
TEST_F(SidePanels, PanelsAreTranslucentOrOpaqueAndSmoothOrNotBySetting) {
    struct Case {
        uint8_t translucent, smooth;
        uint32_t dark, strip;
    };
    const Case cases[] = {{1, 1, 0xC0000000u, 0xD2C0C0C0u}, {0, 0, 0xFF000000u, 0xFFC0C0C0u}};
    for (const Case& c : cases) {
        gdi::ClearDisplayList(dc_);
        g_translucentDrawing = c.translucent;
        g_drawSmoothLines = c.smooth;
        DrawSliderPanel(0, kSliderX, kSliderY, &graphics_);
        DrawTopStrip(300, 4, 80, &graphics_);
        DrawBottomCorner(300, 390, 120, &graphics_);
        std::vector<gdi::Primitive> polygons;
        for (const auto& p : Drawn())
            if (p.op == "GdipFillPolygon") polygons.push_back(p);
        ASSERT_EQ(polygons.size(), 3u) << gdi::Describe(Drawn());
        EXPECT_EQ(polygons[0].argb, c.dark);
        EXPECT_EQ(polygons[1].argb, c.strip);
        EXPECT_EQ(polygons[2].argb, c.dark);
        for (const auto& p : polygons) EXPECT_EQ(p.antiAlias, c.smooth != 0);
        // The slider panel's lower edge slants: its right end is at y + 256, 12 pixels below the
        // left one.
        EXPECT_TRUE(gdi::PointsNear(polygons[0],
                                    {{kSliderX - 24, kSliderY - 1},
                                     {kSliderX + 1, kSliderY - 1},
                                     {kSliderX + 1, kSliderY + 256},
                                     {kSliderX - 24, kSliderY + 244}},
                                    0.5));
        // The strip is 80 wide at its lower edge, from 300 - 80 = 220, and 12 wider at the top.
        // The corner shape below starts at 300 - 120 = 180 and widens by 24 towards the bottom.
        EXPECT_TRUE(gdi::PointsNear(polygons[1], {{220, 28}, {301, 28}, {301, 3}, {208, 3}}, 0.5));
        EXPECT_TRUE(
            gdi::PointsNear(polygons[2], {{180, 342}, {301, 342}, {301, 391}, {156, 391}}, 0.5));
    }
}

// Row 0 is the entry for no instrument. Row 1 shows the name registered for instrument 9, and row
// 2 falls back to a number because no name was set for it.
TEST_F(SidePanels, InstrumentRowsNameTheirInstrumentOrItsNumberOrUnset) {
    SetInstrumentType(9, u"Flute", 60, 96, 100, 0.05f, 1, 1, 1, 1, 1, 0);
    DrawInstrumentPanel(380, 380, &graphics_);
    const auto texts = Texts();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], u"Unset");
    EXPECT_EQ(texts[1], u"Flute");
    EXPECT_EQ(texts[2], u"Inst 11");
    // The rows' hit rectangle.
    EXPECT_EQ(g_waveviewHitRects[kPanelRowsRect].left, 380 - 94);
    EXPECT_EQ(g_waveviewHitRects[kPanelRowsRect].top, 380 - 180);
    // A hovered row gets the ">" marker.
    HoverSidePanels(380 - 94 + 4, 380 - 180 + 14 + 3, nullptr);
    EXPECT_EQ(g_hoverPanelInstrument, 9);
    EXPECT_EQ(g_hoverPanelMarker, 1);
    gdi::ClearDisplayList(dc_);
    DrawInstrumentPanel(380, 380, &graphics_);
    const auto hovered = Texts();
    EXPECT_NE(std::find(hovered.begin(), hovered.end(), u">"), hovered.end());
    // Row 11 holds instrument 1 and row 1 holds instrument 9, so a row's position is not its
    // instrument number.
    HoverSidePanels(380 - 94 + 40, 380 - 180 + 14 * 11 + 2, nullptr);
    EXPECT_EQ(g_hoverPanelInstrument, 1);
    EXPECT_EQ(g_hoverPanelName, 1);
}

// Two kinds of note count as unset: one without a contour (note 0) and one whose first candidate
// holds 0xFFFF (note 2). Note 1 has instrument 9 and must be left out.
TEST_F(SidePanels, TheUnsetMarkerSelectsTheNotesWithoutAnInstrument) {
    const uint32_t track = AddTrack(u"Voice");
    NoteRecord& plain = AddNote(track, 0.0f, 0.5f);
    (void)plain;
    NoteRecord& flute = AddNote(track, 0.5f, 1.0f);
    ASSERT_TRUE(CreateNoteContour(&flute, 0, nullptr));
    flute.chord[0].contour->candidates[0].instrumentId = 9;
    NoteRecord& unset = AddNote(track, 1.0f, 1.5f);
    ASSERT_TRUE(CreateNoteContour(&unset, 0, nullptr));
    unset.chord[0].contour->candidates[0].instrumentId = 0xFFFF;
    DrawInstrumentPanel(380, 380, &graphics_);
    // Three pixels below the top is row 0, and x + 4 is over its marker rather than its name.
    HoverSidePanels(380 - 94 + 4, 380 - 180 + 3, nullptr);
    ASSERT_EQ(g_hoverPanelInstrument, 0);
    ASSERT_EQ(g_hoverPanelMarker, 1);
    EXPECT_TRUE(ApplySidePanelClick(false));
    std::vector<uint32_t> selected(g_selectedNotes, g_selectedNotes + g_selectedNoteCount);
    EXPECT_EQ(selected, (std::vector<uint32_t>{0, 2}));
}

// The tab covers just the buttons of the requested group. For the two in group 0 its lower edge
// ends at 4 + 2 * 24 = 52, and the upper edge reaches 12 pixels further, to 64. The button of
// group 1 does not widen it.
TEST_F(SidePanels, TheTabBehindAButtonGroupSlantsOutAtTheTop) {
    ViewIconButton buttons[3] = {};
    buttons[0].group = buttons[1].group = 0;
    buttons[2].group = 1;
    for (ViewIconButton& b : buttons) b.width = b.height = 22;
    g_translucentDrawing = 0;
    PanelTabBackground(buttons, 3, 0, 4, 36);
    const gdi::Primitive* tab = FirstOf("GdipFillPolygon");
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->argb, 0xFF000000u);
    EXPECT_TRUE(gdi::PointsNear(*tab, {{52, 60}, {3, 60}, {3, 35}, {64, 35}}, 0.5));
    gdi::ClearDisplayList(dc_);
    // No button belongs to group 2. The list was cleared first, so a polygon found now could come
    // only from this call.
    PanelTabBackground(buttons, 3, 2, 4, 4);
    EXPECT_EQ(FirstOf("GdipFillPolygon"), nullptr) << "an empty group has no tab";
}

// The view's icon buttons in a track view of 300 x 400 client pixels.
class ViewButtons : public TrackViewTest {
protected:
    // Creates the two windows the buttons need: the view, whose client height places the bottom
    // row, and the frame, which receives the posted commands. The four buttons fall into groups 0,
    // 0, 1 and 2, and the tests address them by the index given here.
    void SetUp() override {
        TrackViewTest::SetUp();
        g_hwndWaveview = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 300, 400, nullptr,
                                         nullptr, nullptr, nullptr);
        ASSERT_TRUE(g_hwndWaveview);
        RECT client{};
        GetClientRect(g_hwndWaveview, &client);
        height_ = client.bottom;
        g_hwndFrame = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                      nullptr, nullptr);
        // Adding a button appends at this count and raises it, so it has to start from 0.
        g_waveviewButtonCount = 0;
        AddViewIconButton(g_waveviewButtons, &g_waveviewButtonCount, 0, 0, 0x1011);   // play
        AddViewIconButton(g_waveviewButtons, &g_waveviewButtonCount, 0, 24, 0x1000);  // record
        AddViewIconButton(g_waveviewButtons, &g_waveviewButtonCount, 1, 0, 0x1016);   // zoom
        AddViewIconButton(g_waveviewButtons, &g_waveviewButtonCount, 2, 0, 0x1014);   // mode
    }
    void TearDown() override {
        g_waveviewButtonCount = 0;
        DestroyWindow(g_hwndWaveview);
        DestroyWindow(g_hwndFrame);
        g_hwndWaveview = g_hwndFrame = nullptr;
        g_lanePaneHeight = 0;
        g_isRecording = 0;
        g_mciDevice = -1;
        // The placement test leaves this pointing at an array on its own stack, so it must not
        // survive the test.
        g_waveOverview = nullptr;
        g_waveOverviewCount = 0;
        TrackViewTest::TearDown();
    }
    // Top of a button's rectangle, -1 when its row is hidden.
    int Top(int index) {
        RECT r{};
        return ViewIconButtonRect(g_waveviewButtons, index, &r) ? r.top : -1;
    }
    int height_ = 0;
};

// The last argument picks the row that supplies the command and help id, while x is the given
// offset plus 1, hence 1 and 25. A number without a row still adds a button, but one with command
// 0 and no icon.
TEST_F(ViewButtons, AButtonTakesItsRowOfTheCommandTable) {
    const ViewIconButton& play = g_waveviewButtons[0];
    EXPECT_EQ(play.command, 42028);
    EXPECT_EQ(play.helpId, 50419);
    EXPECT_EQ(play.x, 1);
    EXPECT_EQ(play.y, 1);
    EXPECT_EQ(play.width, 22);
    EXPECT_EQ(g_waveviewButtons[1].x, 25);
    AddViewIconButton(g_waveviewButtons, &g_waveviewButtonCount, 0, 48, 0x7777);
    EXPECT_EQ(g_waveviewButtons[4].command, 0);
    EXPECT_EQ(g_waveviewButtons[4].icon, nullptr);
}

// The expected tops belong to groups 0, 1 and 2, read through buttons 0, 2 and 3. An overview
// strip moves group 0 down by 32 pixels, from 5 to 37, and makes group 2 visible at 5. Group 1
// sits at the edge of the lower pane and disappears when that pane is low or when the sole track
// is an audio track.
TEST_F(ViewButtons, RowsArePlacedByGroupOverviewStripAndLowerPane) {
    uint8_t overview[8] = {};
    struct Case {
        const char* name;
        uint8_t trackFlags;
        int tracks;
        bool strip;
        int lanePane;
        int top0, top1, top2;
    };
    const Case cases[] = {
        {"plain", 0, 2, false, 100, 5, -2, -1},
        {"under the overview strip", kTrackAudioNotes, 2, true, 100, 37, -2, 5},
        {"a low lower pane hides the bottom row", 0, 2, false, 20, 5, -1, -1},
        {"a single audio track hides the bottom row", kTrackAudioNotes, 1, true, 100, 37, -1, 5},
    };
    for (const Case& c : cases) {
        for (int t = 0; t < c.tracks; ++t) AddTrack(u"T", c.trackFlags);
        g_currentTrack = 0;
        g_lanePaneHeight = c.lanePane;
        g_waveOverview = c.strip ? overview : nullptr;
        g_waveOverviewCount = c.strip ? 8 : 0;
        EXPECT_EQ(Top(0), c.top0) << c.name;
        EXPECT_EQ(Top(3), c.top2) << c.name;
        // In the table -2 means shown at a height that depends on the window. For a client height
        // of 400 and a pane of 100 that is 400 - 100 - 23 + 1 = 278.
        const int bottom = c.top1 == -2 ? height_ - c.lanePane - 23 + 1 : -1;
        EXPECT_EQ(Top(2), bottom) << c.name;
        // Tracks would otherwise add up from case to case, and the last case needs exactly one.
        for (TrackRecord& record : g_tracks) FreeTrackNotes(&record, FALSE);
        Model_ResetGlobals();
    }
}

// State 0 is plain, 1 raised under the pointer and 2 pressed. While recording, play stays at 0 but
// record still reacts, and while the original audio plays, record stays at 0.
TEST_F(ViewButtons, HoverRaisesOrPressesAndKeepsTransportButtonsPlainWhenBusy) {
    AddTrack(u"T");
    RECT play{}, record{};
    ASSERT_TRUE(ViewIconButtonRect(g_waveviewButtons, 0, &play));
    ASSERT_TRUE(ViewIconButtonRect(g_waveviewButtons, 1, &record));
    EXPECT_TRUE(HoverViewIconButtons(g_waveviewButtons, g_waveviewButtonCount, play.left + 3,
                                     play.top + 3));
    EXPECT_EQ(g_waveviewButtons[0].state, 1);
    // The widened rectangle: one pixel left of the button still counts.
    EXPECT_TRUE(HoverViewIconButtons(g_waveviewButtons, g_waveviewButtonCount, play.left - 1,
                                     play.top + 3));
    // The hover code notices the held button itself, so the simulated press has to come before the
    // hover call.
    platform::testing::MouseDown(VK_LBUTTON, POINT{play.left + 3, play.top + 3});
    HoverViewIconButtons(g_waveviewButtons, g_waveviewButtonCount, play.left + 3, play.top + 3);
    EXPECT_EQ(g_waveviewButtons[0].state, 2);
    platform::testing::MouseUp(VK_LBUTTON, POINT{play.left + 3, play.top + 3});
    // Handles the queued mouse messages, so the checks below begin with the button up and nothing
    // pending.
    platform::testing::PumpMessages();

    g_isRecording = 1;
    HoverViewIconButtons(g_waveviewButtons, g_waveviewButtonCount, play.left + 3, play.top + 3);
    EXPECT_EQ(g_waveviewButtons[0].state, 0) << "play stays plain while recording";
    HoverViewIconButtons(g_waveviewButtons, g_waveviewButtonCount, record.left + 3, record.top + 3);
    EXPECT_EQ(g_waveviewButtons[1].state, 1) << "the record button follows";
    g_isRecording = 0;
    g_mciDevice = 0;  // the original audio plays
    HoverViewIconButtons(g_waveviewButtons, g_waveviewButtonCount, record.left + 3, record.top + 3);
    EXPECT_EQ(g_waveviewButtons[1].state, 0) << "record stays plain while playing";

    EXPECT_FALSE(HoverViewIconButtons(g_waveviewButtons, g_waveviewButtonCount, 150, 200));
    EXPECT_EQ(g_waveviewButtons[1].state, 0);
}

// The hover call marks the button, and the click acts on that mark without being given a position.
// A secondary click is not taken. A plain one posts WM_COMMAND to the frame, which is why the test
// looks for it in the message queue.
TEST_F(ViewButtons, AClickPostsTheCommandOfTheButtonUnderThePointer) {
    AddTrack(u"T");
    RECT play{};
    ASSERT_TRUE(ViewIconButtonRect(g_waveviewButtons, 0, &play));
    HoverViewIconButtons(g_waveviewButtons, g_waveviewButtonCount, play.left + 3, play.top + 3);
    EXPECT_FALSE(ApplyViewPanelClick(g_waveviewButtons, g_waveviewButtonCount, true));
    EXPECT_TRUE(ApplyViewPanelClick(g_waveviewButtons, g_waveviewButtonCount, false));
    MSG message{};
    ASSERT_TRUE(PeekMessageW(&message, g_hwndFrame, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(message.wParam, 42028u);
    // Moving the pointer away clears the mark, so the same click finds nothing to act on.
    HoverViewIconButtons(g_waveviewButtons, g_waveviewButtonCount, 150, 200);
    EXPECT_FALSE(ApplyViewPanelClick(g_waveviewButtons, g_waveviewButtonCount, false));
}

TEST_F(SidePanels, ASliderDrawnIntoABitmapAnswersTheViewsHoverAndClick) {
    // The view's own hover and click paths (content x: the scroll added).
    AddTrack(u"Voice");
    g_hwndWaveview = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 300, 400, nullptr, nullptr,
                                     nullptr, nullptr);
    g_waveviewButtonCount = 0;
    g_trackViewScrollX = 40.0f;
    g_noteFilterThreshold = 200.0f;
    DrawSlider();
    // A button count of 0 leaves the panels alone to answer. The x passed in includes the scroll
    // of 40, so 228 stands for 188 on screen, inside the slider. The y is 44 of 176 pixels down
    // the track, which gives 25 and, after the click, a threshold of 200 - 50 = 150.
    EXPECT_TRUE(HoverViewIconButtons(g_waveviewButtons, 0, kSliderX - 12 + 40, kSliderY + 34 + 44));
    EXPECT_EQ(g_hoverSlider, 0);
    EXPECT_EQ(g_hoverSliderValue, 25);
    EXPECT_TRUE(ApplyViewPanelClick(g_waveviewButtons, 0, false));
    EXPECT_FLOAT_EQ(g_noteFilterThreshold, 150.0f);
    EXPECT_FALSE(HoverViewIconButtons(g_waveviewButtons, 0, 5, 5));
    EXPECT_FALSE(ApplyViewPanelClick(g_waveviewButtons, 0, false));
    // This fixture's TearDown does not destroy the view window, so the test does it and clears the
    // handle.
    DestroyWindow(g_hwndWaveview);
    g_hwndWaveview = nullptr;
}

}  // namespace side_panels_test
