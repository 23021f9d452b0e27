// Font_Create, the music font's installation and sizes, the glyph table and
// the one-deep font selection.
#include "render/drawing/fonts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "export/values/beat_counter.h"
#include "platform/testing.h"
#include "render/render.h"
#include "render/render_fixture.h"
#include "render/symbols/glyphs.h"
#include "unicode/utils/osapi.h"

namespace tg = platform::testing::gdi;
using FileExporting::CNiffWriterError;

namespace {

// Checks how fonts are requested and created, how the music font gets installed on demand, and how
// its three sizes, the glyph table and the font selection behave. The installation tests work in a
// test Windows folder that holds the font file but has not registered it, so the first request for
// the face has to do that. The drawing tests need the glyph table and the sized fonts built first.
// Results are read from GDI itself and from the globals that record the search, the installation
// attempt and the open selection.
std::string FontsFolderHost() {
    WCHAR folder[MAX_PATH];
    GetWindowsDirectoryW(folder, MAX_PATH);  // makes the folder and copies the font
    return platform::testing::TestFolderHost() + "/Windows/Fonts";
}

// GDI passes the extended structure behind the LOGFONTW pointer, which is where the full name is
// found. Returning 1 keeps the enumeration going, and a match is never reset by later fonts.
int CALLBACK Found(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM found) {
    if (std::u16string(reinterpret_cast<const ENUMLOGFONTEXW*>(font)->elfFullName) ==
        u"Glyphora Extra")
        *reinterpret_cast<bool*>(found) = true;
    return 1;
}
bool MusicFontListed() {
    HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTW query{};
    // The default character set makes the enumeration cover fonts of every character set. Asking
    // GDI keeps the answer independent of the program's own g_musicFontFound.
    query.lfCharSet = DEFAULT_CHARSET;
    bool found = false;
    EnumFontFamiliesExW(dc, &query, Found, reinterpret_cast<LPARAM>(&found), 0);
    DeleteDC(dc);
    return found;
}

LOGFONTW Described(HFONT font) {
    // Starts zeroed, so a handle that GetObjectW rejects gives a description full of zeros.
    LOGFONTW described{};
    GetObjectW(font, sizeof described, &described);
    return described;
}

// Heights are tenths of a point, scaled by 1.25, and the device flag doubles them. The product is
// cut to a whole number, then divided by ten with rounding: 120 x 1.25 x 1.33 = 199.5, then 199,
// then 19.9, giving 20. The result is negative because GDI reads a negative height as character
// height without internal leading.
TEST(FontRequest, HeightsFollowTheTenthsDeviceAndZoom) {
    struct Case {
        int height;
        bool device, zoom;
        double scoreZoom;
        LONG expected;
    };
    const Case cases[] = {
        {120, false, false, 1.33, -15},  // 150 units
        {120, true, false, 1.33, -30},   // 300
        {120, false, true, 1.33, -20},   // 199.5 truncated to 199
        {120, true, true, 1.33, -40},    // 399
        {95, false, false, 1, -12},      // 118.75 truncated before the factor: 118
        {-120, false, false, 1, -15},    // by magnitude
        {0, true, true, 2, 0},
    };
    for (const Case& c : cases) {
        g_scoreZoom = c.scoreZoom;
        EXPECT_EQ(c.expected, FontRequest(u"Arial", c.height, 0, c.device, c.zoom).lfHeight)
            << c.height << " " << c.device << c.zoom;
    }
    g_useAltZoom = 1;
    g_altZoom = 2.0;
    EXPECT_EQ(-30, FontRequest(u"Arial", 120, 0, false, true).lfHeight);  // the zoom in use
}

TEST(FontRequest, StyleBitsAndQualityByFace) {
    const LOGFONTW bold = FontRequest(u"Arial", 100, kFontBold | kFontUnderline, false, false);
    EXPECT_EQ(700, bold.lfWeight);
    EXPECT_EQ(0, bold.lfItalic);
    EXPECT_EQ(1, bold.lfUnderline);
    EXPECT_EQ(0, bold.lfStrikeOut);
    EXPECT_EQ(DEFAULT_CHARSET, bold.lfCharSet);
    EXPECT_EQ(0, bold.lfWidth);
    const LOGFONTW other = FontRequest(u"Arial", 100, kFontItalic | kFontStrikeOut, false, false);
    EXPECT_EQ(400, other.lfWeight);
    EXPECT_EQ(1, other.lfItalic);
    EXPECT_EQ(1, other.lfStrikeOut);
    EXPECT_EQ(DEFAULT_QUALITY, other.lfQuality);
    // Both music face names ask for antialiasing, whatever their letter case, but the shorter
    // "Glyph" does not, so a matching beginning is not enough.
    EXPECT_EQ(ANTIALIASED_QUALITY, FontRequest(u"Glyphora Extra", 100, 0, false, false).lfQuality);
    EXPECT_EQ(ANTIALIASED_QUALITY, FontRequest(u"glyphora", 100, 0, false, false).lfQuality);
    EXPECT_EQ(DEFAULT_QUALITY, FontRequest(u"Glyph", 100, 0, false, false).lfQuality);
}

// A width is given in the same tenths as the height and scales the font's natural average
// character width by width / height. So 240 by 240 gives the natural average, 240 by 480 twice
// that, and a width of 0 leaves the choice to GDI.
TEST(FontCreate, AWidthEqualToTheHeightKeepsProportionsOthersStretch) {
    render_test::Canvas canvas;
    HFONT natural = Font_Create(canvas.dc, u"Arial", 240, 0, 0, false, false);
    ASSERT_NE(nullptr, natural);
    EXPECT_EQ(0, Described(natural).lfWidth);
    HGDIOBJ old = SelectObject(canvas.dc, natural);
    TEXTMETRICW metrics{};
    GetTextMetricsW(canvas.dc, &metrics);
    // The font must be out of the device context before it is deleted.
    SelectObject(canvas.dc, old);
    DeleteObject(natural);

    HFONT same = Font_Create(canvas.dc, u"Arial", 240, 240, 0, false, false);
    HFONT wide = Font_Create(canvas.dc, u"Arial", 240, 480, 0, false, false);
    EXPECT_EQ(LONG(metrics.tmAveCharWidth), Described(same).lfWidth);
    EXPECT_EQ(LONG(2 * metrics.tmAveCharWidth), Described(wide).lfWidth);
    EXPECT_EQ(-30, Described(wide).lfHeight);
    DeleteObject(same);
    DeleteObject(wide);
}

class MusicFontInstall : public ::testing::Test {
protected:
    void SetUp() override {
        // The test folder has to be in place before the fonts folder is looked up, because that
        // lookup creates it and copies the font. The two assertions then pin the starting point:
        // the file exists, but GDI does not list the face.
        render_test::UseTestWindowsFolder();
        fonts = FontsFolderHost();
        ASSERT_TRUE(std::filesystem::exists(fonts + "/DUZUDO__.TTF"));
        ASSERT_FALSE(MusicFontListed());
    }
    // The lower-case name also checks that the face is recognised regardless of case.
    HFONT Request() { return Font_Create(canvas.dc, u"glyphora extra", 240, 0, 0, false, false); }
    render_test::Canvas canvas;
    std::string fonts;
};

TEST_F(MusicFontInstall, AnInstalledFontIsUsedWithoutInstalling) {
    const std::u16string file = platform::testing::TestFolder() + u"\\Windows\\Fonts\\DUZUDO__.TTF";
    // Registering the file beforehand makes the face known to GDI, so the request finds it and the
    // attempt flag stays 0.
    ASSERT_EQ(1, AddFontResourceW(file.c_str()));
    HFONT font = Request();
    EXPECT_NE(nullptr, font);
    EXPECT_EQ(1, g_musicFontFound);
    EXPECT_EQ(0, g_fontInstallTried);
    DeleteObject(font);
}

TEST_F(MusicFontInstall, AMissingFontIsInstalledOnceAndOnlyTheOldResourceFileDeleted) {
    // The licence text merely supplies contents for two dummy files. One bears the name of the
    // font's old resource file and must go, and the other must survive the installation.
    std::filesystem::copy_file(fonts + "/OFL.txt", fonts + "/DUZUDO__.FOT");
    std::filesystem::copy_file(fonts + "/OFL.txt", fonts + "/keep.txt");
    HFONT first = Request();
    EXPECT_NE(nullptr, first);
    EXPECT_EQ(1, g_fontInstallTried);
    EXPECT_TRUE(MusicFontListed());
    EXPECT_FALSE(std::filesystem::exists(fonts + "/DUZUDO__.FOT"));
    EXPECT_TRUE(std::filesystem::exists(fonts + "/keep.txt"));
    EXPECT_TRUE(std::filesystem::exists(fonts + "/DUZUDO__.TTF"));
    HFONT second = Request();
    EXPECT_NE(nullptr, second);
    EXPECT_EQ(1, g_musicFontFound);
    DeleteObject(first);
    DeleteObject(second);
}

// The track view's lanes ask by the short name before any score has asked.
TEST_F(MusicFontInstall, TheShortNameInstallsAMissingFontToo) {
    // The second round asks again once the face is listed, and must end in the same state.
    for (int call = 0; call < 2; ++call) {
        HFONT font = Font_Create(canvas.dc, u"Glyphora", 240, 0, 0, false, false);
        EXPECT_NE(nullptr, font) << call;
        DeleteObject(font);
        EXPECT_TRUE(MusicFontListed()) << call;
        EXPECT_EQ(1, g_fontInstallTried) << call;
    }
}

TEST_F(MusicFontInstall, AFailedInstallationIsNotTriedAgain) {
    const std::string saved = platform::testing::TestFolderHost() + "/saved.ttf";
    std::filesystem::rename(fonts + "/DUZUDO__.TTF", saved);
    // A text file under the font's name makes registration fail while the file still exists.
    std::filesystem::copy_file(fonts + "/OFL.txt", fonts + "/DUZUDO__.TTF");  // not a font
    EXPECT_EQ(nullptr, Request());
    EXPECT_EQ(1, g_fontInstallTried);
    std::filesystem::remove(fonts + "/DUZUDO__.TTF");
    std::filesystem::rename(saved, fonts + "/DUZUDO__.TTF");
    // The real font is back in place, so a second attempt could succeed. Getting null shows that
    // the flag set by the first failure prevents one.
    EXPECT_EQ(nullptr, Request());  // at once: no second attempt
    EXPECT_FALSE(MusicFontListed());
    HFONT text = Font_Create(canvas.dc, u"Arial", 100, 0, 0, false, false);
    EXPECT_NE(nullptr, text);  // other faces are unaffected
    DeleteObject(text);
}

TEST_F(MusicFontInstall, TheNarrowPathRegistersTheFontFileInTheFontsFolder) {
    // This has to precede the request, since the choice between wide and narrow calls decides how
    // the font is registered.
    render_test::ForceNarrowApi();
    ASSERT_EQ(0, OS_UseWideApi());
    HFONT font = Request();
    EXPECT_NE(nullptr, font);
    EXPECT_TRUE(MusicFontListed());
    EXPECT_FALSE(std::filesystem::exists("DUZUDO__.FOT"));  // nothing in the current folder
    DeleteObject(font);
}

TEST(MusicFontSizes, RebuiltWhenForcedOrWhenTheZoomChanges) {
    render_test::UseTestWindowsFolder();
    render_test::Canvas canvas;
    g_scoreZoom = 1.0;
    MusicFont_Rebuild(canvas.dc, false);
    const HFONT first[3] = {g_musicFonts[0], g_musicFonts[1], g_musicFonts[2]};
    for (int i = 0; i < 3; ++i) ASSERT_NE(nullptr, first[i]);
    // 720 tenths x 1.25 x 2 = 1800, and a tenth of that is 180. The other two sizes are two thirds
    // of the one before: 120, then 80.
    EXPECT_EQ(-180, Described(first[0]).lfHeight);  // 72 points, device 2, zoom 1
    EXPECT_EQ(-120, Described(first[1]).lfHeight);
    EXPECT_EQ(-80, Described(first[2]).lfHeight);

    MusicFont_Rebuild(canvas.dc, false);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(first[i], g_musicFonts[i]);
    MusicFont_Rebuild(canvas.dc, true);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(first[i], g_musicFonts[i]);
        // A type of 0 means the handle no longer names an object, so a rebuild deletes the old
        // fonts. A handle copied from g_musicFonts must not be used after one.
        EXPECT_EQ(0u, GetObjectType(first[i]));
    }
    g_scoreZoom = 2.0;
    MusicFont_Rebuild(canvas.dc, false);
    EXPECT_DOUBLE_EQ(2.0, g_musicFontZoom);
    EXPECT_EQ(-360, Described(g_musicFonts[0]).lfHeight);
}

TEST(GlyphTable, BuiltOnceAndSearchedExactly) {
    Glyph_InitTable();
    // The second call must leave the table as it is, so the count stays at kGlyphCount instead of
    // doubling.
    Glyph_InitTable();
    EXPECT_EQ(kGlyphCount, g_glyphCount);
    for (const char* name : {"dot", "rdot", "staccato"}) {
        ASSERT_NE(nullptr, Glyph_Find(name)) << name;
        EXPECT_EQ(0x2E, Glyph_Find(name)->code) << name;
    }
    EXPECT_EQ(nullptr, Glyph_Find("Dot"));
    EXPECT_EQ(nullptr, Glyph_Find("ts-"));
    EXPECT_EQ(nullptr, Glyph_Find(nullptr));
    // The codes run downwards as the number rises: 0x5A less 8 is 0x52.
    EXPECT_EQ(0x5A, Glyph_Find("timecount0")->code);
    EXPECT_EQ(0x52, Glyph_Find("timecount8")->code);
    EXPECT_EQ(0xAE, Glyph_Find("turni")->code);
    EXPECT_EQ(0x50, Glyph_Find("44")->code);
}

class Selection : public ::testing::Test {
protected:
    // The table and fonts come first because drawing by name uses both. The font current at the
    // end is kept so that tests can check that it is put back.
    void SetUp() override {
        render_test::UseTestWindowsFolder();
        Glyph_InitTable();
        g_scoreZoom = 2.0;
        MusicFont_Rebuild(canvas.dc, true);
        callerFont = GetCurrentObject(canvas.dc, OBJ_FONT);
    }
    render_test::Canvas canvas{400, 400};
    HGDIOBJ callerFont = nullptr;
};

TEST_F(Selection, DrawCodeAddsTheOffsetAndRestoresTheFont) {
    g_drawColour = RGB(0, 0, 200);
    MusicFont_Select(0);
    EXPECT_EQ(g_musicFonts[0], GetCurrentObject(canvas.dc, OBJ_FONT));
    // The 7 is added to the character code and does not move x: "ts0" is 0x36, and 0x36 + 7 =
    // 0x3D, the digit 7. Drawing also closes the selection opened before it.
    MusicFont_DrawCode(Glyph_Find("ts0"), 10, 7, -20);
    EXPECT_EQ(0, g_fontSelected);
    EXPECT_EQ(callerFont, GetCurrentObject(canvas.dc, OBJ_FONT));
    const tg::DisplayList list = tg::DisplayListOf(canvas.dc);
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(std::u16string(1, char16_t(0x3D)), list[0].text);
    EXPECT_EQ(RGB(0, 0, 200), list[0].textColour);
    EXPECT_EQ(40.0, list[0].points[0].first);   // 2 x 10 x 2
    EXPECT_EQ(80.0, list[0].points[0].second);  // -(2 x -20 x 2)

    g_measureOnly = 1;  // nothing drawn, the font still restored
    MusicFont_Select(1);
    MusicFont_DrawCode(Glyph_Find("ts0"), 10, 0, -20);
    EXPECT_EQ(0, g_fontSelected);
    EXPECT_EQ(1u, tg::DisplayListOf(canvas.dc).size());
}

TEST_F(Selection, MisuseThrowsAndTheNextPaintDrawsNormally) {
    // Misuse is reported as an exception whose code and value are both 0.
    auto isMisuse = [](const CNiffWriterError& e) { return e.code == 0 && e.value == 0; };
    try {
        MusicFont_Restore();
        ADD_FAILURE() << "restore without a selection";
    } catch (const CNiffWriterError& e) {
        EXPECT_TRUE(isMisuse(e));
    }
    try {
        // The guard must be declared before the selection. When the second selection throws, its
        // destructor closes the first one, which would otherwise stay open and make the next paint
        // fail as nested.
        FontSelectionGuard guard;
        MusicFont_Select(0);
        Font_Select(g_musicFonts[1]);
        ADD_FAILURE() << "nested selection";
    } catch (const CNiffWriterError& e) {
        EXPECT_TRUE(isMisuse(e));
    }
    EXPECT_EQ(0, g_fontSelected);  // the guard closed the open selection
    EXPECT_EQ(callerFont, GetCurrentObject(canvas.dc, OBJ_FONT));
    try {
        FontSelectionGuard guard;
        MusicFont_Select(2);
        // Drawing a glyph by name opens a selection of its own, so it counts as nesting here.
        DrawGlyphByName("chead", 0, 10, 0, -20);  // a glyph inside an open selection
        ADD_FAILURE() << "glyph inside a selection";
    } catch (const CNiffWriterError& e) {
        EXPECT_TRUE(isMisuse(e));
    }
    EXPECT_EQ(0, g_fontSelected);
    tg::ClearDisplayList(canvas.dc);
    DrawGlyphByName("chead", 0, 10, 0, -20);
    EXPECT_EQ(1u, tg::DisplayListOf(canvas.dc).size());
    EXPECT_EQ(callerFont, GetCurrentObject(canvas.dc, OBJ_FONT));
}

TEST_F(Selection, EveryGlyphLeavesInkAtEverySize) {
    // Baseline alignment puts the glyphs around the drawing point instead of below it.
    SetTextAlign(canvas.dc, TA_BASELINE | TA_LEFT);
    SetBkMode(canvas.dc, TRANSPARENT);
    RECT all{0, 0, canvas.width, canvas.height};
    for (int i = 0; i < g_glyphCount; ++i) {
        for (int size = 0; size < 3; ++size) {
            // The canvas is wiped before each glyph so that ink from the previous one cannot hide
            // an empty glyph. The count below masks off the top byte of a pixel, which carries no
            // colour.
            FillRect(canvas.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            DrawGlyphByName(g_glyphTable[i].name, 0, 40, size, -60);  // device (160, 240)
            int ink = 0;
            for (int p = 0; p < canvas.width * canvas.height; ++p)
                ink += (canvas.bits[p] & 0xFFFFFF) != 0xFFFFFF;
            EXPECT_GT(ink, 0) << g_glyphTable[i].name << " size " << size;
        }
    }
}

}  // namespace
