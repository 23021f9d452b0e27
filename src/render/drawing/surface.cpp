// Colour tables, cursors, interface bitmaps and the outlined text.
#include "render/drawing/surface.h"

#include <cassert>
#include <cstdlib>

#include "app/globals.h"
#include "render/render.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/uni_user.h"

namespace {

// Adaptive colours 0-15 on a true-colour display.
constexpr COLORREF kAdaptive[16] = {0xFFFFFF, 0xD8D8D8, 0xAAAAAA, 0x999999, 0x777777, 0x555555,
                                    0x333333, 0x000000, 0x800000, 0x00EEEE, 0x229922, 0x0000DD,
                                    0xDAE5F2, 0x008855, 0x00BBFF, 0xFAAAB4};
// Adaptive colours 0-15 on a display of 16 colours or fewer.
constexpr COLORREF kSixteen[16] = {0xFFFFFF, 0xC0C0C0, 0xC0C0C0, 0xA0A0A0, 0x808080, 0x808080,
                                   0x808080, 0x000000, 0x800000, 0x00FFFF, 0x00FF00, 0x0000FF,
                                   0xFFFFFF, 0x008000, 0x008080, 0xFF0000};
// Colours 32-63 before they are mapped to the display.
constexpr COLORREF kFixed[32] = {
    0xFFFFFF, 0xC0C0C0, 0xA0A0A0, 0xA0A0A0, 0x808080, 0x808080, 0x808080, 0x000000,
    0x800000, 0x00FFFF, 0x00FF00, 0x0000FF, 0xDAE5ED, 0x008000, 0x008080, 0xFAAAB4,
    0x000080, 0x778BDB, 0xC88278, 0xF9697A, 0x808080, 0x404040, 0xA0A0FF, 0x000090,
    0xFF6E3C, 0x00C833, 0x0099FF, 0xDB7BFF, 0x8C0E0E, 0x007120, 0x0060A0, 0x800080};

// Program cursors by slot; 0 marks a system cursor (kSystemCursors).
constexpr UINT kCursorResources[kCursorCount] = {0, 148, 206, 210, 211, 109, 564, 565, 149, 0,  0,
                                                 0, 150, 0,   0,   0,   0,   0,   208, 209, 212};
// Has to name each slot whose entry in kCursorResources is 0, since those slots take their cursor
// from here. For other slots it returns null.
const WCHAR* SystemCursor(int slot) {
    switch (slot) {
        case kCursorArrow:
        case kCursorArrowAgain:
            return IDC_ARROW;
        case kCursorHand:
            return IDC_HAND;
        case kCursorSizeAll:
            return IDC_SIZEALL;
        case kCursorSizeNorthSouth:
            return IDC_SIZENS;
        case kCursorSizeWestEast:
            return IDC_SIZEWE;
        case kCursorSizeNorthEastSouthWest:
            return IDC_SIZENESW;
        case kCursorSizeNorthWestSouthEast:
            return IDC_SIZENWSE;
        case kCursorIBeam:
            return IDC_IBEAM;
        default:
            return nullptr;
    }
}

// The position in this list is the index in g_uiBitmaps, so entries cannot be reordered without
// changing the code that uses those indexes.
constexpr UINT kDibBitmaps[kUiDibBitmaps] = {353, 354, 421, 422, 355, 356, 358, 359, 423, 424,
                                             360, 362, 363, 425, 426, 351, 365, 366, 367, 368,
                                             369, 370, 371, 372, 373, 374, 375, 376, 377, 378,
                                             364, 386, 385, 382, 387, 384, 383, 420, 419, 650};
constexpr UINT kPlainBitmaps[kUiPlainBitmaps] = {391, 389, 393, 395, 397, 402, 400, 404, 406, 408};
// This list and the classic one fill the same slots of g_uiBitmaps, so the same position in both
// must stand for the same button.
constexpr UINT kThemedButtons[kUiButtonBitmaps] = {409, 413, 411, 410, 412,
                                                   414, 418, 416, 415, 417};
constexpr UINT kClassicButtons[kUiButtonBitmaps] = {390, 398, 392, 394, 396,
                                                    401, 399, 403, 405, 407};

HBITMAP LoadDibSection(UINT id) {
    return static_cast<HBITMAP>(
        UniLoadImage(g_hInstance, MAKEINTRESOURCEW(id), IMAGE_BITMAP, LR_CREATEDIBSECTION));
}

// The themed button set needs NT 5.1 or later and button colours other than
// the classic grey ones.
bool UseThemedButtons() {
    OSVERSIONINFOA version{};
    // The size of OSVERSIONINFOA: five 4-byte fields and 128 characters. GetVersionExA fails
    // unless it is set beforehand.
    version.dwOSVersionInfoSize = 148;
    if (!GetVersionExA(&version) || version.dwPlatformId != VER_PLATFORM_WIN32_NT) return false;
    // The minor version counts only for major version 5: 5.0 is too old, 5.1 is enough, and 6.0
    // passes on its major version alone.
    const bool recent =
        version.dwMajorVersion > 5 || (version.dwMajorVersion == 5 && version.dwMinorVersion >= 1);
    // All three colours must match to count as classic; changing one of them is enough for the
    // themed set. The constants have blue in the high byte, so 0xC8D0D4 is red D4, green D0, blue
    // C8.
    const bool classic = GetSysColor(COLOR_BTNFACE) == 0xC8D0D4 &&
                         GetSysColor(COLOR_BTNHIGHLIGHT) == 0xFFFFFF &&
                         GetSysColor(COLOR_BTNSHADOW) == 0x808080;
    return recent && !classic;
}

// COLORREF keeps red in its low byte and RGBQUAD keeps blue first, so the channels are copied one
// by one.
RGBQUAD Quad(COLORREF colour) {
    RGBQUAD quad{};
    quad.rgbRed = GetRValue(colour);
    quad.rgbGreen = GetGValue(colour);
    quad.rgbBlue = GetBValue(colour);
    return quad;
}

}  // namespace

uint32_t MakeDrawColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t level) {
    // With translucency on, g_drawAlpha becomes the alpha byte of the ARGB value and the level is
    // ignored.
    if (g_translucentDrawing)
        return (uint32_t{g_drawAlpha} << 24) | (uint32_t{red} << 16) | (uint32_t{green} << 8) |
               blue;
    // Without translucency the colour is opaque and is moved towards white instead. The fade runs
    // from 0 at full alpha to 65025 (255 * 255) at alpha 0 and level 255, which gives pure white.
    // For alpha 128 and level 192 it is 24384, and a black channel becomes 95.
    const uint32_t fade = uint32_t{level} * (255u - g_drawAlpha);
    auto blend = [fade](uint32_t c) { return c + (255u - c) * fade / 65025u; };
    return 0xFF000000u | (blend(red) << 16) | (blend(green) << 8) | blend(blue);
}

uint32_t MakeDrawColourFromRgb(COLORREF rgb, uint8_t level) {
    return MakeDrawColour(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb), level);
}

COLORREF NearestPaletteColour(COLORREF colour) {
    if (!g_hPalette) return colour;
    PALETTEENTRY entry{};
    const UINT index = GetNearestPaletteIndex(g_hPalette, colour);
    // If the palette entry cannot be read, the caller gets its own colour back.
    if (GetPaletteEntries(g_hPalette, index, 1, &entry) != 1) return colour;
    return RGB(entry.peRed, entry.peGreen, entry.peBlue);
}

void Render_CreatePaintMutex() {
    // SetUpColours may run more than once; the mutex of the first run is kept.
    if (!g_paintMutex) g_paintMutex = UniCreateMutex();
}

void SetUpColours() {
    // The true-colour values go in first; displays with fewer colours overwrite some or all of
    // them further down.
    for (int i = 0; i < 16; ++i) g_colourTable[i] = kAdaptive[i];

    HDC dc = GetDC(g_hwndFrame);
    // NUMCOLORS is -1 for a device with more than 8 bits per pixel, so -1 stands for true colour
    // in all the tests below.
    const int numColours = GetDeviceCaps(dc, NUMCOLORS);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    g_colourTable[16] = face;
    g_colourTable[17] = GetSysColor(COLOR_BTNHIGHLIGHT);
    g_colourTable[18] = GetSysColor(COLOR_BTNSHADOW);
    if (numColours == -1) {
        // Moves a channel a third of the way to white: 210 becomes 675 / 3 = 225.
        auto lighten = [](BYTE c) { return static_cast<BYTE>((2 * c + 255) / 3); };
        g_colourTable[19] =
            RGB(lighten(GetRValue(face)), lighten(GetGValue(face)), lighten(GetBValue(face)));
    } else {
        g_colourTable[19] = face;
    }
    g_colourTable[20] = GetSysColor(COLOR_BTNTEXT);
    g_colourTable[21] = GetSysColor(COLOR_GRAYTEXT);
    // Slots 22, 23 and 29 to 31 are not written by this function and keep their contents, which
    // are also copied into the DIB table below.
    g_colourTable[24] = 0xBBFFFF;
    g_colourTable[25] = 0xFFBB00;
    g_colourTable[26] = 0xFF00FF;
    g_colourTable[27] = 0x975508;
    g_colourTable[28] = 0x555555;

    if (numColours != -1) {
        g_colourTable[1] = 0xC0C0C0;
        g_colourTable[2] = 0x808080;
        g_colourTable[12] = 0xFFFFFF;
        g_colourTable[15] = 0xFF0000;
        g_colourTable[27] = 0;
        g_colourTable[28] = 0;
        // Comes last because it replaces slots 0 to 15 completely, including the four just
        // changed. Slots 27 and 28 stay black.
        if (numColours <= 16)
            for (int i = 0; i < 16; ++i) g_colourTable[i] = kSixteen[i];
    }

    // Collected in a local array while the DC is still held, since GetNearestColor needs it. The
    // same values then go into both tables.
    COLORREF fixed[32];
    for (int i = 0; i < 32; ++i)
        fixed[i] =
            numColours == -1 ? GetNearestColor(dc, kFixed[i]) : NearestPaletteColour(kFixed[i]);
    ReleaseDC(g_hwndFrame, dc);
    for (int i = 0; i < 32; ++i) g_colourTable[32 + i] = fixed[i];

    for (RGBQUAD& quad : g_dibColourTable) quad = RGBQUAD{};
    // Entries 0 to 31 mirror the colour table, 32 to 63 the mapped colours and 64 to 95 a ramp;
    // any beyond that stay black from the clearing above.
    for (int i = 0; i < 32; ++i) g_dibColourTable[i] = Quad(g_colourTable[i]);
    for (int i = 0; i < 32; ++i) g_dibColourTable[32 + i] = Quad(fixed[i]);
    // Replaces the copy made by the loop above, so it has to follow it. g_colourTable[1] keeps its
    // own value.
    g_dibColourTable[1] = Quad(RGB(0xE9, 0xE6, 0xE0));
    for (int i = 0; i < 32; ++i) {
        RGBQUAD& quad = g_dibColourTable[64 + i];
        // The ramp starts at black and stops just short of its end colour: step 16 gives 119 and
        // 103, step 31 gives 230 and 199.
        quad.rgbRed = quad.rgbGreen = static_cast<BYTE>(238 * i / 32);
        quad.rgbBlue = static_cast<BYTE>(206 * i / 32);
    }

    for (int slot = 0; slot < kCursorCount; ++slot) {
        g_cursors[slot] = kCursorResources[slot]
                              ? UniLoadCursor(g_hInstance, MAKEINTRESOURCEW(kCursorResources[slot]))
                              : UniLoadCursor(nullptr, SystemCursor(slot));
        if (slot == kCursorIBeam) UniLoadCursor(nullptr, IDC_APPSTARTING);  // loaded, not kept
    }

    ReloadUiBitmaps();
    Render_CreatePaintMutex();
}

void ReloadUiBitmaps() {
    // Old bitmaps are deleted before loading, so the function can be called repeatedly. Handles
    // copied from g_uiBitmaps before a call are invalid after it.
    for (HBITMAP& bitmap : g_uiBitmaps) {
        if (bitmap) DeleteObject(bitmap);
        bitmap = nullptr;
    }
    for (int i = 0; i < kUiDibBitmaps; ++i) g_uiBitmaps[i] = LoadDibSection(kDibBitmaps[i]);
    g_themedButtons = UseThemedButtons() ? 1 : 0;
    for (int i = 0; i < kUiPlainBitmaps; ++i)
        g_uiBitmaps[kUiDibBitmaps + i] =
            LoadBitmapW(g_hInstance, MAKEINTRESOURCEW(kPlainBitmaps[i]));
    const UINT* buttons = g_themedButtons ? kThemedButtons : kClassicButtons;
    for (int i = 0; i < kUiButtonBitmaps; ++i)
        g_uiBitmaps[kUiDibBitmaps + kUiPlainBitmaps + i] = LoadDibSection(buttons[i]);
}

void DrawOutlinedText(int x, int y, const WCHAR* text, COLORREF colour) {
    if (!text) return;
    int length = 0;
    while (text[length]) ++length;
    // The text is drawn once at each of the eight neighbouring pixels in a light colour and last
    // at its own place, which leaves a one-pixel rim. The background mode is not set here; in
    // opaque mode the later outputs would paint over parts of the rim.
    static constexpr POINT kHalo[8] = {{1, 1}, {-1, -1}, {-1, 1}, {1, -1},
                                       {0, 1}, {0, -1},  {-1, 0}, {1, 0}};
    SetTextColor(g_hdcCurrent, 0xEDF2F6);
    for (const POINT& step : kHalo)
        TextOutChecked(g_hdcCurrent, x + step.x, y + step.y, text, length);
    SetTextColor(g_hdcCurrent, colour);
    TextOutChecked(g_hdcCurrent, x, y, text, length);
}

void TextOutChecked(HDC dc, int x, int y, const WCHAR* text, int count) {
    assert(count >= 0 && "negative text length");
    // Reached when assertions are compiled out: a negative count then draws nothing.
    if (count < 0) return;
    TextOutW(dc, x, y, text, count);
}

void AbortProgram() {
    // Ends the process at once; destructors and atexit handlers do not run.
    std::abort();
}
