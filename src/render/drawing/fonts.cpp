// Font_Create, the music font and its installation, the glyph table and the
// one-deep font selection.
#include "render/drawing/fonts.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "export/values/beat_counter.h"
#include "render/drawing/surface.h"
#include "render/render.h"
#include "render/view/score_draw.h"
#include "render/view/transform.h"
#include "unicode/utils/file.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"
#include "unicode/utils/uni_user.h"

namespace {

// Entries are looked up by name, so several names may share a code: dot, rdot and staccato are all
// 0x2E. The ts digits rise from 0x36, so ts0 plus 4 is ts4 (0x3A), but the timecount codes fall
// from 0x5A, so an offset added to timecount0 does not reach the others. Fewer rows than
// kGlyphCount would leave null names, which Glyph_Find would hand to strcmp.
constexpr GlyphEntry kGlyphs[kGlyphCount] = {
    {"chead", 0x41},      {"mhead", 0x43},       {"sbhead", 0x45},       {"bhead", 0x46},
    {"xhead", 0x47},      {"sharp", 0x23},       {"flat", 0x24},         {"dsharp", 0x25},
    {"dflat", 0x26},      {"natural", 0x27},     {"natsharp", 0x28},     {"natflat", 0x29},
    {"tclef", 0x5D},      {"aclef", 0x5C},       {"bclef", 0x5B},        {"tab", 0x6B},
    {"tabs", 0x6C},       {"dot", 0x2E},         {"rdot", 0x2E},         {"staccato", 0x2E},
    {"accent", 0x74},     {"tenuto", 0x78},      {"plus", 0x77},         {"upbow", 0x7A},
    {"downbow", 0x79},    {"fermatau", 0x76},    {"fermatad", 0x75},     {"marcatou", 0x71},
    {"marcatod", 0x70},   {"staccatissu", 0x73}, {"staccatissd", 0x72},  {"harmonic", 0x6F},
    {"xrest", 0x2B},      {"brest", 0x2C},       {"sbrest", 0x2D},       {"mrest", 0x2F},
    {"crest", 0x30},      {"qrest", 0x31},       {"sqrest", 0x32},       {"dsqrest", 0x33},
    {"hdsqrest", 0x34},   {"shdsqrest", 0x35},   {"flagd1", 0x61},       {"flagd2", 0x63},
    {"flagd3", 0x65},     {"flagd4", 0x67},      {"flagd5", 0x69},       {"flagu1", 0x62},
    {"flagu2", 0x64},     {"flagu3", 0x66},      {"flagu4", 0x68},       {"flagu5", 0x6A},
    {"repeatdots", 0x7D}, {"bracket1", 0x7B},    {"clefs8", 0x4E},       {"clefs15", 0x4F},
    {"44", 0x50},         {"24", 0x51},          {"timecount0", 0x5A},   {"timecount1", 0x59},
    {"timecount2", 0x58}, {"timecount3", 0x57},  {"timecount4", 0x56},   {"timecount5", 0x55},
    {"timecount6", 0x54}, {"timecount7", 0x53},  {"timecount8", 0x52},   {"ts0", 0x36},
    {"ts1", 0x37},        {"ts2", 0x38},         {"ts3", 0x39},          {"ts4", 0x3A},
    {"ts5", 0x3B},        {"ts6", 0x3C},         {"ts7", 0x3D},          {"ts8", 0x3E},
    {"ts9", 0x3F},        {"pedalengage", 0xA1}, {"pedalrelease", 0xA2}, {"trill", 0xA8},
    {"mordentu", 0xA9},   {"mordentl", 0xAA},    {"coda", 0xB0},         {"segno", 0xB1},
    {"turn", 0xAC},       {"turni", 0xAE},
};

constexpr const WCHAR* kMusicFace = u"Glyphora Extra";
constexpr const WCHAR* kMusicShortFace = u"Glyphora";
// Index 0 is the largest size; this is the index MusicFont_Select takes. MusicFont_Rebuild
// multiplies by 10 because Font_Create works in tenths of a point.
constexpr int kMusicSizes[3] = {72, 48, 32};

WCHAR LowerAscii(WCHAR c) {
    return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c + 32) : c;
}
// Case-insensitive comparison of the first `count` characters (whole texts
// when count is -1).
bool SameText(const WCHAR* a, const WCHAR* b, int count = -1) {
    // The terminator is compared like any other character, so with count -1 "Glyphora" and
    // "Glyphora Extra" differ at index 8 (0 against a space), while with count 8 they match.
    // Stopping at a shared terminator keeps the loop inside both texts.
    for (int i = 0; count < 0 || i < count; ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
        if (!a[i]) return true;
    }
    return true;
}

// Enumeration callback: returning 0 stops at the first match, 1 asks for the next font. The cast
// holds because EnumFontFamiliesExW passes an ENUMLOGFONTEXW, whose full name is longer than
// lfFaceName can hold.
int CALLBACK FindMusicFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM) {
    const auto* full = reinterpret_cast<const ENUMLOGFONTEXW*>(font);
    if (SameText(full->elfFullName, kMusicFace)) {
        g_musicFontFound = 1;
        return 0;
    }
    return 1;
}

// Registers "DUZUDO__.TTF" of the Windows fonts folder once per run.  Every
// step stays inside that folder; the only file deleted there is an old
// "DUZUDO__.FOT".
bool InstallMusicFont() {
    WCHAR windows[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    // A length of MAX_PATH or more means the buffer was too small and holds no usable path.
    // Leaving here does not set g_fontInstallTried, so a later request tries again.
    if (length == 0 || length >= MAX_PATH) return false;
    const std::u16string fonts = std::u16string(windows) + u"\\Fonts";
    const std::u16string resource = fonts + u"\\DUZUDO__.FOT";
    int added = 0;
    if (OS_UseWideApi()) {
        // CreateScalableFontResourceW fails when its target file already exists, so an old
        // resource is first unregistered and then deleted.
        if (GetFileAttributesW(resource.c_str()) != INVALID_FILE_ATTRIBUTES) {
            RemoveFontResourceW(resource.c_str());
            File_Delete(resource.c_str());
        }
        CreateScalableFontResourceW(0, resource.c_str(), u"DUZUDO__.TTF", fonts.c_str());
        added = AddFontResourceW(resource.c_str());
    } else {
        const std::string narrowFonts = TempAnsiFromWide(fonts.c_str());
        const std::string narrowResource = narrowFonts + "\\DUZUDO__.FOT";
        CreateScalableFontResourceA(0, narrowResource.c_str(), "DUZUDO__.TTF", narrowFonts.c_str());
        added = AddFontResourceA((narrowFonts + "\\DUZUDO__.TTF").c_str());
    }
    // Set even when nothing was added, so a failed installation is not repeated for each font
    // request.
    g_fontInstallTried = 1;
    return added > 0;
}

// The music font is present, installing it when it is not (once per run).
bool EnsureMusicFont(HDC dc, const LOGFONTW& request) {
    // The callback can only set the flag, so it has to be cleared before each enumeration. A
    // successful installation leaves it at 0 until the next enumeration finds the font.
    g_musicFontFound = 0;
    // Without a caller's DC the screen's is borrowed for the enumeration and released straight
    // after it.
    HDC screen = dc ? nullptr : GetDC(nullptr);
    LOGFONTW query = request;
    // The platform has no narrow enumeration; the wide one serves both paths.
    EnumFontFamiliesExW(dc ? dc : screen, &query, FindMusicFamily, 0, 0);
    if (screen) ReleaseDC(nullptr, screen);
    if (g_musicFontFound) return true;
    if (g_fontInstallTried) return false;
    return InstallMusicFont();
}

[[noreturn]] void SelectionMisuse() {
    throw FileExporting::CNiffWriterError(0, 0);
}

}  // namespace

void InitScoreGraphics() {
    SetUpColours();
    Glyph_InitTable();
}

void Glyph_InitTable() {
    // The count doubles as the "filled" mark, and it is set after the copy. Until then Glyph_Find
    // searches zero entries and returns null.
    if (g_glyphCount != 0) return;
    for (int i = 0; i < kGlyphCount; ++i) g_glyphTable[i] = kGlyphs[i];
    g_glyphCount = kGlyphCount;
}

const GlyphEntry* Glyph_Find(const char* name) {
    if (!name) return nullptr;
    for (int i = 0; i < g_glyphCount; ++i)
        if (std::strcmp(g_glyphTable[i].name, name) == 0) return &g_glyphTable[i];
    return nullptr;
}

void Glyph_Draw(const GlyphEntry* entry, int x, int y) {
    if (!entry) return;
    const WCHAR text[2] = {static_cast<WCHAR>(entry->code), 0};
    TextOutW(g_hdcCurrent, x, y, text, 1);
}

LOGFONTW FontRequest(const WCHAR* face, int height, int style, bool scaleForDevice,
                     bool applyZoom) {
    const double k = (scaleForDevice ? DeviceScaleFactor() : 1.0) * (applyZoom ? ViewZoom() : 1.0);
    // 90 units per inch over 72 points, in single precision, truncated
    // before the device and zoom factor.
    const int unscaled = static_cast<int>(static_cast<float>(height) * (90.0f / 72.0f));
    const int units = static_cast<int>(unscaled * k);
    LOGFONTW font{};
    // A negative lfHeight asks for the character height rather than the cell height. With a factor
    // of 1, height 720 (72 points) gives 900 units, then 90.5, truncated to 90, so lfHeight is
    // -90. The sign of the height is dropped.
    font.lfHeight = -static_cast<LONG>(std::abs(units) / 10.0 + 0.5);
    font.lfWeight = (style & kFontBold) ? 700 : 400;
    font.lfItalic = (style & kFontItalic) ? 1 : 0;
    font.lfUnderline = (style & kFontUnderline) ? 1 : 0;
    font.lfStrikeOut = (style & kFontStrikeOut) ? 1 : 0;
    font.lfCharSet = DEFAULT_CHARSET;
    // Comparing eight characters covers both the full and the short music face. The face is read
    // here without a test, so it must not be null; Font_Create replaces null with an empty text
    // first.
    font.lfQuality = SameText(face, u"Glyphora", 8) ? ANTIALIASED_QUALITY : DEFAULT_QUALITY;
    Text_Copy(font.lfFaceName, LF_FACESIZE, face);
    return font;
}

HFONT Font_Create(HDC dc, const WCHAR* face, int height, int width, int style, bool scaleForDevice,
                  bool applyZoom) {
    if (!face) face = u"";
    LOGFONTW font = FontRequest(face, height, style, scaleForDevice, applyZoom);
    // Returning null keeps GDI from silently substituting another face, in which the symbol codes
    // would draw ordinary characters.
    if (SameText(face, kMusicFace) && !EnsureMusicFont(dc, font)) return nullptr;
    // The track view asks by the short name, which resolves to the same
    // family only once the font is installed: before any score asked for it,
    // its lanes drew no symbols.  Without the font it falls back as before.
    if (SameText(face, kMusicShortFace) && !g_musicFontFound && !g_fontInstallTried) {
        // The search needs the full name, but the font itself is still requested under the short
        // one, so only a copy is changed.
        LOGFONTW music = font;
        Text_Copy(music.lfFaceName, LF_FACESIZE, kMusicFace);
        EnsureMusicFont(dc, music);
    }
    // This first font has the face's natural width. It is the result when no width is asked for;
    // otherwise it only serves to be measured.
    HFONT made = UniCreateFontIndirect(&font);
    if (width == 0 || !made) return made;

    const double k = (scaleForDevice ? DeviceScaleFactor() : 1.0) * (applyZoom ? ViewZoom() : 1.0);
    const int widthUnits =
        static_cast<int>(static_cast<int>(static_cast<float>(width) * (90.0f / 72.0f)) * k);
    const int heightUnits =
        static_cast<int>(static_cast<int>(static_cast<float>(height) * (90.0f / 72.0f)) * k);
    TEXTMETRICW metrics{};
    HGDIOBJ previous = SelectObject(dc, made);
    const BOOL measured = UniGetTextMetrics(dc, &metrics);
    // A font must be out of the DC before it is deleted, so the previous one goes back first.
    SelectObject(dc, previous);
    DeleteObject(made);
    // A zero height has no proportion to keep.
    if (measured && heightUnits != 0)
        font.lfWidth = static_cast<LONG>(
            std::abs(widthUnits) * double(metrics.tmAveCharWidth) / std::abs(heightUnits) + 0.5);
    return UniCreateFontIndirect(&font);
}

void MusicFont_Rebuild(HDC dc, bool force) {
    const double zoom = ViewZoom();
    // One missing size is enough to remake all three, so a size that could not be created is tried
    // again on the next call.
    const bool exist = g_musicFonts[0] && g_musicFonts[1] && g_musicFonts[2];
    if (exist && !force && zoom == g_musicFontZoom) return;
    for (int i = 0; i < 3; ++i) {
        // The old font must not be selected into a DC at this point, so no rebuild may happen
        // between MusicFont_Select and MusicFont_Restore.
        if (g_musicFonts[i]) DeleteObject(g_musicFonts[i]);
        g_musicFonts[i] =
            Font_Create(dc, kMusicFace, kMusicSizes[i] * 10, kMusicSizes[i] * 10, 0, true, true);
    }
    g_musicFontZoom = zoom;
}

void Font_Select(HFONT font) {
    // The test comes before SelectObject, so a misuse leaves the outer selection and its saved
    // font intact.
    if (g_fontSelected) SelectionMisuse();
    g_savedFont = static_cast<HFONT>(SelectObject(g_hdcCurrent, font));
    g_fontSelected = 1;
}

void MusicFont_Select(int sizeIndex) {
    // Out-of-range sizes are clamped: -1 selects the largest font, 5 the smallest.
    if (sizeIndex < 0) sizeIndex = 0;
    if (sizeIndex > 2) sizeIndex = 2;
    Font_Select(g_musicFonts[sizeIndex]);
}

void MusicFont_Restore() {
    if (!g_fontSelected) SelectionMisuse();
    // The saved font belongs to the DC it was taken from, so g_hdcCurrent must not change while a
    // selection is open.
    SelectObject(g_hdcCurrent, g_savedFont);
    g_savedFont = nullptr;
    g_fontSelected = 0;
}

void MusicFont_DrawCode(const GlyphEntry* entry, double x, int offset, double y) {
    // A null entry or a measuring pass skips the drawing but still reaches the restore below. A
    // selection must therefore be open on every call, or the restore throws.
    if (entry && !g_measureOnly) {
        const WCHAR text[2] = {static_cast<WCHAR>(entry->code + offset), 0};
        SetTextColor(g_hdcCurrent, g_drawColour);
        ScoreDraw_Text(text, 1, x, -y);
    }
    MusicFont_Restore();
}

// The state is tested first because an exception leaving a destructor would end the program. After
// a normal restore only the owned font is left to delete, and that happens once it is out of the
// DC. The guard closes whatever selection is open, not just one made in its own scope.
FontSelectionGuard::~FontSelectionGuard() {
    if (g_fontSelected) {
        SelectObject(g_hdcCurrent, g_savedFont);
        g_savedFont = nullptr;
        g_fontSelected = 0;
    }
    if (owned_) DeleteObject(owned_);
}
