// Colour tables, cursors, interface bitmaps, GDI+ colours and the text
// routines of the drawing surface.
#include "render/drawing/surface.h"

#include <gtest/gtest.h>

#include "app/globals.h"
#include "platform/testing.h"
#include "platform/user_resources.h"
#include "render/render.h"
#include "render/render_fixture.h"

namespace tg = platform::testing::gdi;

namespace {

// The three channels differ, so a swap of red and blue would show in the entries derived from it.
// It also differs from the classic face colour 0xC8D0D4, which matters for the choice of the
// button set.
constexpr COLORREF kFace = RGB(0x30, 0x60, 0x90);

// SetUpColours reads the display and the button face, so both must be in place before it runs. A
// colour count of -1 is what GDI reports above 8 bits per pixel; the 16 and 256 colour displays
// share 8 bits here, so only the count tells them apart.
void SetUpForDisplay(int numColours) {
    tg::Screen screen;
    screen.numColours = numColours;
    screen.bitsPerPixel = numColours == -1 ? 32 : 8;
    tg::SetScreen(screen);
    platform::testing::SetSystemColor(COLOR_BTNFACE, kFace);
    SetUpColours();
}

TEST(ColourTables, AdaptiveColoursFollowTheDisplay) {
    // Entry 9 is declared last, so each row of the table below ends with it rather than following
    // numeric order.
    struct Case {
        int numColours;
        COLORREF entry1, entry2, entry12, entry15, entry19, entry27, entry9;
    };
    // Two parts face and one part white: (2 * 48 + 255) / 3 = 117 for red, 149 for green and 181
    // for blue.
    const COLORREF lightFace =
        RGB((2 * 0x30 + 255) / 3, (2 * 0x60 + 255) / 3, (2 * 0x90 + 255) / 3);
    // A COLORREF keeps red in its low byte, so 0xFAAAB4 means blue 0xFA, green 0xAA and red 0xB4.
    const Case cases[] = {
        {-1, 0xD8D8D8, 0xAAAAAA, 0xDAE5F2, 0xFAAAB4, lightFace, 0x975508, 0x00EEEE},
        {256, 0xC0C0C0, 0x808080, 0xFFFFFF, 0xFF0000, kFace, 0, 0x00EEEE},
        {16, 0xC0C0C0, 0xC0C0C0, 0xFFFFFF, 0xFF0000, kFace, 0, 0x00FFFF},
    };
    for (const Case& c : cases) {
        SetUpForDisplay(c.numColours);
        SCOPED_TRACE(c.numColours);
        EXPECT_EQ(c.entry1, g_colourTable[1]);
        EXPECT_EQ(c.entry2, g_colourTable[2]);
        EXPECT_EQ(c.entry9, g_colourTable[9]);
        EXPECT_EQ(c.entry12, g_colourTable[12]);
        EXPECT_EQ(c.entry15, g_colourTable[15]);
        EXPECT_EQ(kFace, g_colourTable[16]);
        EXPECT_EQ(c.entry19, g_colourTable[19]);
        EXPECT_EQ(c.entry27, g_colourTable[27]);
        EXPECT_EQ(0x000000u, g_colourTable[7]);
        EXPECT_EQ(0xFF00FFu, g_colourTable[26]);
    }
    // These values describe the 16 colour display, which is still set up because it is the last
    // case of the loop above. Another case added after it would break this check.
    const COLORREF sixteen[16] = {0xFFFFFF, 0xC0C0C0, 0xC0C0C0, 0xA0A0A0, 0x808080, 0x808080,
                                  0x808080, 0x000000, 0x800000, 0x00FFFF, 0x00FF00, 0x0000FF,
                                  0xFFFFFF, 0x008000, 0x008080, 0xFF0000};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(sixteen[i], g_colourTable[i]) << i;
}

TEST(ColourTables, FixedColoursMapToTheDisplayAndThePalette) {
    SetUpForDisplay(-1);
    EXPECT_EQ(0x778BDBu, g_colourTable[32 + 17]);  // true colour keeps them
    EXPECT_EQ(0x800080u, g_colourTable[63]);

    // LOGPALETTE already holds one entry, so room for one more makes the two needed.
    LOGPALETTE* palette =
        static_cast<LOGPALETTE*>(malloc(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY)));
    palette->palVersion = 0x300;
    palette->palNumEntries = 2;
    palette->palPalEntry[0] = {0, 0, 0, 0};
    palette->palPalEntry[1] = {255, 255, 255, 0};
    g_hPalette = CreatePalette(palette);
    free(palette);
    // The palette must be in g_hPalette before this call, because the fixed colours from 32 to 63
    // are matched against it during the setup.
    SetUpForDisplay(256);
    EXPECT_EQ(0x000000u, g_colourTable[32 + 7]);
    EXPECT_EQ(0xFFFFFFu, g_colourTable[32 + 0]);
    // The palette holds only black and white, so a colour that skipped the matching would show up
    // as something else.
    for (int i = 32; i < 64; ++i)
        EXPECT_TRUE(g_colourTable[i] == 0 || g_colourTable[i] == 0xFFFFFF) << i;
    // Each channel is nearer to 255 than to 0: 200, 210 and 220 are 55, 45 and 35 away from white.
    EXPECT_EQ(0xFFFFFFu, NearestPaletteColour(RGB(200, 210, 220)));
    DeleteObject(g_hPalette);
}

TEST(ColourTables, OffscreenTableHasItsOwnEntryOneARampAndBlackAbove) {
    SetUpForDisplay(-1);
    EXPECT_EQ(0xE9, g_dibColourTable[1].rgbRed);
    EXPECT_EQ(0xE6, g_dibColourTable[1].rgbGreen);
    EXPECT_EQ(0xE0, g_dibColourTable[1].rgbBlue);
    EXPECT_EQ(0xD8D8D8u, g_colourTable[1]);  // the colour table keeps its own
    EXPECT_EQ(0xFF, g_dibColourTable[0].rgbRed);
    EXPECT_EQ(0xDD, g_dibColourTable[11].rgbRed);  // 0x0000DD: red in the low byte
    EXPECT_EQ(0x00, g_dibColourTable[11].rgbBlue);
    // Entry 49 is 0x778BDB as a COLORREF, so its low byte 0xDB must arrive in rgbRed and 0x77 in
    // rgbBlue. A plain copy of the number would swap them.
    EXPECT_EQ(0xDB, g_dibColourTable[32 + 17].rgbRed);
    EXPECT_EQ(0x77, g_dibColourTable[32 + 17].rgbBlue);
    // The ramp fills entries 64 to 95 with whole-number division. Step 16 gives 119, 119, 103 and
    // the last step 230, 230, 199, so the full 238, 238, 206 is not reached.
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(238 * i / 32, g_dibColourTable[64 + i].rgbRed);
        EXPECT_EQ(238 * i / 32, g_dibColourTable[64 + i].rgbGreen);
        EXPECT_EQ(206 * i / 32, g_dibColourTable[64 + i].rgbBlue);
    }
    for (int i = 96; i < 256; ++i) {
        const RGBQUAD& q = g_dibColourTable[i];
        EXPECT_EQ(0, q.rgbRed | q.rgbGreen | q.rgbBlue | q.rgbReserved) << i;
    }
}

TEST(ColourTables, TheMutexIsMadeOnce) {
    SetUpForDisplay(-1);
    // Replacing the mutex on a later setup would let a thread holding the old one and a thread
    // taking the new one paint at the same time.
    HANDLE first = g_paintMutex;
    ASSERT_NE(nullptr, first);
    SetUpForDisplay(-1);
    EXPECT_EQ(first, g_paintMutex);
}

TEST(UiResources, CursorsAndBitmapsLoadInTheirOrderAndMissingOnesStayNull) {
    // The second argument of AddBitmap becomes the bitmap's width. The widths 3 to 7 all differ,
    // so a width read back from a slot tells which resource was loaded there.
    render_test::ResourceFolder folder;
    platform::user::RegisterCursor(206, {});
    platform::user::RegisterCursor(212, {});
    folder.AddBitmap(354, 3);  // second DIB section
    folder.AddBitmap(650, 4);  // last DIB section
    folder.AddBitmap(389, 5);  // second plain bitmap
    folder.AddBitmap(390, 6);  // first classic button
    folder.AddBitmap(409, 7);  // first themed button
    // Resources and version are registered first because SetUpForDisplay already loads the cursors
    // and bitmaps.
    platform::testing::SetReportedVersion(VER_PLATFORM_WIN32_NT, 5, 0, 2195);
    SetUpForDisplay(-1);

    EXPECT_NE(nullptr, g_cursors[kCursorArrow]);
    EXPECT_NE(nullptr, g_cursors[kCursorIBeam]);
    EXPECT_NE(nullptr, g_cursors[kCursor206]);
    EXPECT_NE(nullptr, g_cursors[kCursor212]);
    EXPECT_EQ(nullptr, g_cursors[kCursor148]);

    // A null handle gives width 0, so an empty slot fails the comparison instead of disturbing the
    // test.
    auto width = [](HBITMAP bitmap) {
        BITMAP info{};
        return bitmap && GetObjectW(bitmap, sizeof info, &info) ? int(info.bmWidth) : 0;
    };
    int loaded = 0;
    for (HBITMAP bitmap : g_uiBitmaps) loaded += bitmap != nullptr;
    // Five bitmaps were added but four load, because 390 and 409 compete for the same slot, the
    // first one after the DIB sections and the plain bitmaps.
    EXPECT_EQ(4, loaded);
    EXPECT_EQ(3, width(g_uiBitmaps[1]));
    EXPECT_EQ(4, width(g_uiBitmaps[kUiDibBitmaps - 1]));
    EXPECT_EQ(5, width(g_uiBitmaps[kUiDibBitmaps + 1]));
    EXPECT_EQ(6, width(g_uiBitmaps[kUiDibBitmaps + kUiPlainBitmaps]));  // classic: NT 5.0
    EXPECT_EQ(0, g_themedButtons);

    // NT 5.1 with non-classic button colours takes the themed set; the old
    // bitmaps are deleted.
    HBITMAP old = g_uiBitmaps[1];
    platform::testing::SetReportedVersion(VER_PLATFORM_WIN32_NT, 5, 1, 2600);
    ReloadUiBitmaps();
    EXPECT_EQ(1, g_themedButtons);
    EXPECT_EQ(7, width(g_uiBitmaps[kUiDibBitmaps + kUiPlainBitmaps]));
    // GetObjectType returns 0 for a handle that no longer names an object, which shows that the
    // old bitmap was deleted.
    EXPECT_EQ(0u, GetObjectType(old));

    // Classic button colours keep the classic set.
    platform::testing::SetSystemColor(COLOR_BTNFACE, 0xC8D0D4);
    // The version stays at 5.1, so the return to the classic set is due to the button colours
    // alone.
    platform::testing::SetSystemColor(COLOR_BTNHIGHLIGHT, 0xFFFFFF);
    platform::testing::SetSystemColor(COLOR_BTNSHADOW, 0x808080);
    ReloadUiBitmaps();
    EXPECT_EQ(0, g_themedButtons);
}

TEST(DrawColour, TranslucentOrBlendedTowardWhite) {
    struct Case {
        bool translucent;
        uint8_t alpha, level;
        uint32_t expected;
    };
    // The share of white is (255 - alpha) * level / 65025, here 127 * 128 / 65025. For 0x10 that
    // adds 239 * 16256 / 65025 = 59 and gives 75. Alpha 255 adds nothing, and alpha 0 with level
    // 255 gives pure white.
    auto blend = [](uint32_t c) { return c + (255 - c) * 128 * 127 / 65025; };
    // With translucency the alpha goes unchanged into the top byte, 100 becoming 0x64, and the
    // level has no effect. Without it the result is always opaque.
    const Case cases[] = {
        {true, 255, 0, 0xFF102030},
        {true, 100, 200, 0x64102030},
        {false, 255, 200, 0xFF102030},
        {false, 128, 128, 0xFF000000 | blend(0x10) << 16 | blend(0x20) << 8 | blend(0x30)},
        {false, 0, 255, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        g_translucentDrawing = c.translucent;
        g_drawAlpha = c.alpha;
        EXPECT_EQ(c.expected, MakeDrawColour(0x10, 0x20, 0x30, c.level));
        // RGB() keeps red in the low byte while the result has it in bits 16 to 23, so this call
        // also checks the reordering.
        EXPECT_EQ(c.expected, MakeDrawColourFromRgb(RGB(0x10, 0x20, 0x30), c.level));
    }
}

TEST(TextRoutines, OutlinedTextDrawsTheHaloThenTheText) {
    render_test::Canvas canvas;
    DrawOutlinedText(50, 60, u"Ab", RGB(1, 2, 3));
    const tg::DisplayList list = tg::DisplayListOf(canvas.dc);
    ASSERT_EQ(9u, list.size()) << tg::Describe(list);
    // The halo is the text drawn one pixel away in all eight directions. The copy at the true
    // position has to come last, or the halo would cover it.
    const POINT expected[9] = {{51, 61}, {49, 59}, {49, 61}, {51, 59}, {50, 61},
                               {50, 59}, {49, 60}, {51, 60}, {50, 60}};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(u"Ab", list[i].text);
        ASSERT_FALSE(list[i].points.empty());
        EXPECT_EQ(double(expected[i].x), list[i].points[0].first) << i;
        EXPECT_EQ(double(expected[i].y), list[i].points[0].second) << i;
        EXPECT_EQ(i < 8 ? COLORREF(0xEDF2F6) : RGB(1, 2, 3), list[i].textColour) << i;
    }
}

TEST(TextRoutinesDeathTest, NegativeCountAssertsInDebugAndDrawsNothingOtherwise) {
    render_test::Canvas canvas;
    // In a debug build the call runs in a child process that must die; in a release build it runs
    // right here and has to return.
    EXPECT_DEBUG_DEATH(TextOutChecked(canvas.dc, 0, 0, u"x", -1), "negative text length");
    // The count decides how much is drawn, not the terminator: one character of "xy" is "x".
    TextOutChecked(canvas.dc, 0, 0, u"xy", 1);
    const tg::DisplayList list = tg::DisplayListOf(canvas.dc);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(u"x", list.back().text);
}

}  // namespace
