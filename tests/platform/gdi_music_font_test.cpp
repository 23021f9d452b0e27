#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/testing.h"
#include "platform/win32.h"

namespace tg = platform::testing::gdi;

namespace {

HFONT MusicFont(const char16_t* face, LONG height) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = ANTIALIASED_QUALITY;
    std::char_traits<char16_t>::copy(lf.lfFaceName, face, std::char_traits<char16_t>::length(face));
    return CreateFontIndirectW(&lf);
}

int CALLBACK FindGlyphora(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM found) {
    const auto* full = reinterpret_cast<const ENUMLOGFONTEXW*>(font);
    if (std::u16string(full->elfFullName) == u"Glyphora Extra") {
        *reinterpret_cast<bool*>(found) = true;
        return 0;
    }
    return 1;
}

bool MusicFontListed(HDC dc) {
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    std::char_traits<char16_t>::copy(lf.lfFaceName, u"Glyphora Extra", 15);
    bool found = false;
    EnumFontFamiliesExW(dc, &lf, FindGlyphora, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

// Installs the music font as the score painters do: Windows folder + "\Fonts".
class MusicFontTest : public ::testing::Test {
protected:
    void SetUp() override {
        tg::SetWindowsFolder(platform::testing::TestFolderHost() + "/Windows");
        dc = CreateCompatibleDC(nullptr);
        ASSERT_FALSE(MusicFontListed(dc));
        char16_t folder[MAX_PATH];
        UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
        ASSERT_GT(length, 0u);
        std::u16string fonts = std::u16string(folder) + u"\\Fonts";
        std::u16string resource = fonts + u"\\DUZUDO__.FOT";
        ASSERT_TRUE(
            CreateScalableFontResourceW(0, resource.c_str(), u"DUZUDO__.TTF", fonts.c_str()));
        ASSERT_EQ(AddFontResourceW(resource.c_str()), 1);
        ASSERT_TRUE(MusicFontListed(dc));
    }
    void TearDown() override { DeleteDC(dc); }
    HDC dc = nullptr;
};

struct Ink {
    int top = 1 << 30, bottom = -1, left = 1 << 30, right = -1;
};

// Draws one character at the baseline origin (60, 100) and returns its ink.
Ink DrawGlyph(HFONT font, char16_t code) {
    BITMAPINFO info{};
    info.bmiHeader = {40, 200, -200, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    void* raw;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &raw, nullptr, 0);
    auto* bits = static_cast<uint32_t*>(raw);
    SelectObject(dc, bitmap);
    RECT all{0, 0, 200, 200};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    TextOutW(dc, 60, 100, &code, 1);
    Ink ink;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            if ((bits[y * 200 + x] & 0xFF) < 128) {
                ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y + 1);
                ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x + 1);
            }
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    DeleteDC(dc);
    DeleteObject(bitmap);
    return ink;
}

}  // namespace

TEST_F(MusicFontTest, EveryCodeOfTheGlyphTableIsPresent) {
    HFONT font = MusicFont(u"Glyphora Extra", -1500);  // one pixel per font unit
    SelectObject(dc, font);
    ABC abc[0xB2];
    ASSERT_TRUE(GetCharABCWidthsW(dc, 0, 0xB1, abc));
    const char16_t codes[] =
        u"ACEFG#$%&'()]\\[kl.txwzyvuqpsro+,-/012345acegibdfhj}{NOPQZYXWVUTSR6789:;<=>?"
        u"\u00A1\u00A2\u00A8\u00A9\u00AA\u00B0\u00B1\u00AC\u00AE";
    for (char16_t code : std::u16string_view(codes)) EXPECT_GT(abc[code].abcB, 0u) << int(code);
    // Codes outside the table are not in the font (the .notdef box is all that shows).
    EXPECT_EQ(abc[u'B'].abcB, abc[0x01].abcB);
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

TEST_F(MusicFontTest, AdvancesInFontUnitsAndAStaffSpaceOfAFifteenthOfTheEm) {
    HFONT font = MusicFont(u"Glyphora Extra", -1500);
    SelectObject(dc, font);
    // Advances of the source glyphs scaled by 100/250 (one staff space = 100 units of 1500);
    // the black notehead's is its ink placed from 1 to 9 view units (100 units each 6).
    struct {
        char16_t code;
        int advance;
    } cases[] = {{u'A', 150}, {u'#', 100}, {u'$', 90}, {u']', 268}, {u'.', 40}, {u'6', 188}};
    for (auto k : cases) {
        INT width = 0;
        ASSERT_TRUE(GetCharWidth32W(dc, k.code, k.code, &width));
        EXPECT_EQ(width, k.advance) << char(k.code);
    }
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);

    // At an em of 150 pixels a staff space is 10: a black notehead is one space
    // high, centred on the baseline, starting one view unit (1/90 em) right of
    // the origin.
    HFONT drawn = MusicFont(u"Glyphora Extra", -150);
    Ink head = DrawGlyph(drawn, u'A');
    EXPECT_NEAR(head.bottom - head.top, 10, 1);
    EXPECT_NEAR((head.top + head.bottom) / 2.0, 100, 1);
    EXPECT_NEAR(head.left, 60 + 150 / 90.0, 1);
    // The sharp is centred on the baseline too, about 2.8 spaces tall.
    Ink sharp = DrawGlyph(drawn, u'#');
    EXPECT_NEAR((sharp.top + sharp.bottom) / 2.0, 100, 1);
    EXPECT_NEAR(sharp.bottom - sharp.top, 28, 2);
    // The treble clef's origin is on its G line: it reaches 4.4 spaces up and 2.6 down.
    Ink clef = DrawGlyph(drawn, u']');
    EXPECT_NEAR(clef.top, 100 - 44, 2);
    EXPECT_NEAR(clef.bottom, 100 + 26, 2);
    DeleteObject(drawn);
}

TEST_F(MusicFontTest, BothFamilyNamesResolveToTheMusicFont) {
    for (const char16_t* face : {u"Glyphora Extra", u"Glyphora", u"GLYPHORA EXTRA"}) {
        HFONT font = MusicFont(face, -1500);
        SelectObject(dc, font);
        INT width = 0;
        GetCharWidth32W(dc, u'A', u'A', &width);
        EXPECT_EQ(width, 150);
        SelectObject(dc, GetStockObject(SYSTEM_FONT));
        DeleteObject(font);
    }
    // Removing the resource takes it away again.
    char16_t folder[MAX_PATH];
    GetWindowsDirectoryW(folder, MAX_PATH);
    std::u16string resource = std::u16string(folder) + u"\\Fonts\\DUZUDO__.FOT";
    EXPECT_TRUE(RemoveFontResourceW(resource.c_str()));
    EXPECT_FALSE(MusicFontListed(dc));
    EXPECT_EQ(AddFontResourceW(u"Z:\\no\\such\\folder\\DUZUDO__.FOT"), 0);
}

TEST(MusicFontFiles, LicenceShipsBesideTheFontAndTheSourceNameIsGone) {
    // The build puts the program's resources beside its executables.
    std::string folder =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/resources";
    ASSERT_TRUE(std::filesystem::exists(folder + "/DUZUDO__.TTF"));
    ASSERT_TRUE(std::filesystem::exists(folder + "/OFL.txt"));
    std::ifstream font(folder + "/DUZUDO__.TTF", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(font)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("Bravura"), std::string::npos);
    EXPECT_NE(bytes.find("Glyphora"), std::string::npos);
    std::ifstream licence(folder + "/OFL.txt");
    std::string text((std::istreambuf_iterator<char>(licence)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("SIL Open Font License"), std::string::npos);
}

// An earlier build's font in the fonts folder gives way to the program's own;
// one written after it is left alone.
TEST(MusicFontFiles, AnOlderInstalledCopyIsReplaced) {
    const std::string shipped =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().string() +
        "/resources/DUZUDO__.TTF";
    tg::SetWindowsFolder(platform::testing::TestFolderHost() + "/Windows");
    const std::string installed =
        platform::testing::TestFolderHost() + "/Windows/Fonts/DUZUDO__.TTF";
    auto bytes = [](const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    };
    const auto shippedTime = std::filesystem::last_write_time(shipped);
    struct Case {
        std::filesystem::file_time_type written;
        bool replaced;
    } cases[] = {{shippedTime - std::chrono::hours(1), true},
                 {shippedTime + std::chrono::hours(1), false}};
    for (const Case& c : cases) {
        std::filesystem::create_directories(std::filesystem::path(installed).parent_path());
        std::ofstream(installed, std::ios::trunc) << "an earlier font";
        std::filesystem::last_write_time(installed, c.written);
        char16_t folder[MAX_PATH];
        ASSERT_GT(GetWindowsDirectoryW(folder, MAX_PATH), 0u);
        EXPECT_EQ(c.replaced, bytes(installed) == bytes(shipped)) << c.replaced;
    }
}

TEST(MusicFontMissing, FailsLoudlyDrawsNoLettersAndAnEarlierHandleFindsItOnceAdded) {
    tg::SetWindowsFolder(platform::testing::TestFolderHost() + "/Windows");
    char16_t folder[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryW(folder, MAX_PATH), 0u);  // installs the font file
    std::u16string resource = std::u16string(folder) + u"\\Fonts\\DUZUDO__.FOT";
    std::string installed = platform::testing::TestFolderHost() + "/Windows/Fonts/DUZUDO__.TTF";
    std::string good = installed + ".good";
    std::filesystem::rename(installed, good);

    // Made before the face exists, as the score's font cache may do.
    HFONT early = MusicFont(u"Glyphora Extra", -150);
    Ink none = DrawGlyph(early, u'A');
    EXPECT_EQ(none.bottom, -1) << "a text face drew the letter";

    struct {
        const char* content;  // null: no file at all
        DWORD error;
    } failures[] = {{nullptr, ERROR_FILE_NOT_FOUND}, {"not a font", ERROR_INVALID_DATA}};
    for (auto& failure : failures) {
        std::filesystem::remove(installed);
        if (failure.content) std::ofstream(installed) << failure.content;
        SetLastError(0);
        EXPECT_EQ(AddFontResourceW(resource.c_str()), 0);
        EXPECT_EQ(GetLastError(), failure.error);
        EXPECT_EQ(DrawGlyph(early, u'A').bottom, -1);
    }

    std::filesystem::remove(installed);
    std::filesystem::rename(good, installed);
    ASSERT_EQ(AddFontResourceW(resource.c_str()), 1);
    Ink head = DrawGlyph(early, u'A');  // the notehead, one staff space high
    EXPECT_NEAR(head.bottom - head.top, 10, 1);
    DeleteObject(early);
}
