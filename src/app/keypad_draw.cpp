// The keypad's pictures and texts: tabs, voices, the layout toggle, item
// backgrounds and symbols (made by tools/make_keypad_bitmaps.py), and the
// tooltip strings.
#include <algorithm>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/keypad.h"
#include "platform/user_resources.h"
#include "render/render.h"

namespace {

// Bitmap resources; each is a strip of equal pictures side by side.
enum KeypadImage : int {
    kImageTabs,          // 20 x 18: per tab plain, marked, lit
    kImageVoices,        // 23 x 18: per voice plain, lit
    kImageToggle,        // 9 x 9
    kImageSquare,        // 28 x 28 backgrounds: plain, then the four voice colours
    kImageTall,          // 28 x 56, the same five
    kImageWide,          // 56 x 28, the same five
    kImageSymbols,       // 18 x 18 symbols of codes 0..127
    kImageSymbolHalves,  // 18 x 18 halves of codes 128 on, two per code
    kImageCount,
};
// KeypadImage indexes this list, kKeypadImageFiles and g_keypadImages alike, so a picture added or
// moved in the enum has to move in both lists too.
constexpr UINT kKeypadImageIds[kImageCount] = {650, 651, 652, 653, 654, 655, 656, 657};
constexpr const char* kKeypadImageFiles[kImageCount] = {
    "keypad_tabs.bmp", "keypad_voices.bmp", "keypad_toggle.bmp",  "keypad_items.bmp",
    "keypad_tall.bmp", "keypad_wide.bmp",   "keypad_symbols.bmp", "keypad_symbols2.bmp"};
constexpr int kKeypadSymbolSize = 18;
constexpr int kKeypadSymbolHalves = 40;  // codes 128..147

// Handles owned here and freed by ReleaseKeypadImages; an entry stays null when its bitmap did not
// load.
HBITMAP g_keypadImages[kImageCount] = {};
// Records that a load was tried, not that it succeeded.
bool g_keypadImagesLoaded = false;

// Loads the whole set on first use, so drawing needs no earlier call to LoadKeypadImages. The
// result may be null, which KeypadBlit checks.
HBITMAP KeypadImage(int which) {
    if (!g_keypadImagesLoaded) LoadKeypadImages(g_hInstance);
    return g_keypadImages[which];
}

// Copies picture `index` (width x height) of a strip to (x, y).
void KeypadBlit(HDC dc, int which, int index, int width, int height, int x, int y,
                DWORD rop = SRCCOPY) {
    HBITMAP strip = KeypadImage(which);
    if (!strip || index < 0) return;
    BITMAP info{};
    // A picture beyond the strip's right edge is skipped whole: index 4 at width 28 needs a strip
    // at least 140 pixels wide.
    if (!GetObjectW(strip, sizeof info, &info) || (index + 1) * width > info.bmWidth) return;
    HDC source = CreateCompatibleDC(dc);
    if (!source) return;
    HGDIOBJ old = SelectObject(source, strip);
    BitBlt(dc, x, y, width, height, source, index * width, 0, rop);
    // The strip must leave the memory DC before the DC goes, since GDI will not delete a bitmap
    // that is still selected into one.
    SelectObject(source, old);
    DeleteDC(source);
}

// The item's symbol centred on a place of the size; black on white, so
// that an AND blit leaves the background round it.
void KeypadDrawSymbol(HDC dc, int code, int width, int height) {
    if (code < 0 || code > 255) return;
    if (code < 128) {
        // On a 28 x 28 item the offset is (28 - 18) / 2 = 5 on both axes; on a 28 x 56 one it is 5
        // across and 19 down.
        KeypadBlit(dc, kImageSymbols, code, kKeypadSymbolSize, kKeypadSymbolSize,
                   (width - kKeypadSymbolSize) / 2, (height - kKeypadSymbolSize) / 2, SRCAND);
        return;
    }
    // Codes from 128 on have symbols 36 pixels wide, stored as two neighbouring halves: code 131
    // uses pictures 6 and 7.
    const int first = 2 * (code - 128);
    // Code 147 is the last with both halves, 38 and 39; from 148 on nothing is drawn.
    if (first + 1 >= kKeypadSymbolHalves) return;
    // On a 56 x 28 item the left half starts at 10 and the right half at 28, both 5 down, so they
    // meet in the middle.
    const int left = (width - 2 * kKeypadSymbolSize) / 2, top = (height - kKeypadSymbolSize) / 2;
    KeypadBlit(dc, kImageSymbolHalves, first, kKeypadSymbolSize, kKeypadSymbolSize, left, top,
               SRCAND);
    KeypadBlit(dc, kImageSymbolHalves, first + 1, kKeypadSymbolSize, kKeypadSymbolSize,
               left + kKeypadSymbolSize, top, SRCAND);
}

}  // namespace

void LoadKeypadImages(HINSTANCE instance) {
    // Set before the loads, so a missing picture is not looked for again at every draw; only
    // ReleaseKeypadImages clears it.
    g_keypadImagesLoaded = true;
    for (int i = 0; i < kImageCount; ++i)
        if (!g_keypadImages[i])
            g_keypadImages[i] = static_cast<HBITMAP>(
                LoadImageW(instance, MAKEINTRESOURCEW(kKeypadImageIds[i]), IMAGE_BITMAP, 0, 0, 0));
}

// Clearing the handles and the flag together lets a later draw load the pictures afresh instead of
// using deleted bitmaps.
void ReleaseKeypadImages() {
    for (HBITMAP& image : g_keypadImages) {
        if (image) DeleteObject(image);
        image = nullptr;
    }
    g_keypadImagesLoaded = false;
}

// Draws in button coordinates: the viewport origin moves to the button's corner, the picture
// code's range picks the strip, and the origin is put back at the end. The caller must pass an
// index inside the array, as only negative ones are refused.
void DrawKeypadButton(const ToolbarButton* buttons, int index) {
    HDC dc = g_hdcCurrent;
    if (!dc || !buttons || index < 0) return;
    const ToolbarButton& b = buttons[index];
    if (b.width < 1 || b.height < 1) return;
    // The existing origin is added to the button's place rather than replaced, so an offset the
    // caller has set still counts.
    POINT origin{};
    GetViewportOrgEx(dc, &origin);
    SetViewportOrgEx(dc, origin.x + b.x, origin.y + b.y, nullptr);
    const bool lit = b.state == kButtonPressed || b.state == kButtonOn;
    const int picture = b.picture;
    if (picture >= 256 && picture < 256 + kKeypadLayouts) {
        const int tab = picture - 256;
        // Lit wins over marked. Tab 2 shows picture 8 when lit, 7 when its layout has an item on
        // and 6 otherwise.
        const int variant = lit ? 2 : KeypadHasItemOn(tab) ? 1 : 0;
        KeypadBlit(dc, kImageTabs, tab * 3 + variant, 20, 18, 0, 0);
    } else if (picture >= 512 && picture < 516) {
        // Two pictures per voice: code 514 lit gives 2 * 2 + 1 = 5.
        KeypadBlit(dc, kImageVoices, (picture - 512) * 2 + (lit ? 1 : 0), std::min(b.width, 23), 18,
                   0, 0);
    } else if (picture == 517) {
        KeypadBlit(dc, kImageToggle, 0, 9, 9, 0, 0);
    } else if (picture >= 0 && picture < 256) {
        // The exact button size chooses the background strip; sizes other than 28 x 56 and 56 x 28
        // take the square one.
        const bool tall = b.width == 28 && b.height == 56;
        const bool wide = b.width == 56 && b.height == 28;
        const int which = tall ? kImageTall : wide ? kImageWide : kImageSquare;
        // With no voice button on, g_keypadVoice is -1 and the clamp gives lit items the first
        // voice's colour.
        const int voice = std::clamp(g_keypadVoice, 0, 3);
        // Picture 0 is the plain background, so voice 2 lights an item with picture 3.
        const int variant = lit ? 1 + voice : 0;
        KeypadBlit(dc, which, variant, tall || wide ? (wide ? 56 : 28) : 28, tall ? 56 : 28, 0, 0);
        const bool shaded = b.state == kButtonShaded;
        // Blank places get their background but no symbol. Code 146 counts as blank only on a 56 x
        // 28 button.
        const bool blank =
            picture == kCodeEmpty || picture == 255 || (wide && picture == kCodeWideEmpty);
        // The symbol comes after the background because its AND blit darkens what is already
        // there; shaded items show the background alone.
        if (!shaded && !blank) KeypadDrawSymbol(dc, picture, b.width, b.height);
    }
    // Without this the next button drawn on the same DC would be offset by this one's position.
    SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
}

namespace {

struct KeypadCodeText {
    uint8_t code;
    const char16_t* text;
};
// The items' tooltip texts by code; codes without an entry have none.
constexpr KeypadCodeText kKeypadItemTexts[] = {
    {0, u"Quarter note"},
    {1, u"Eighth note"},
    {2, u"16th note"},
    {3, u"Half note"},
    {4, u"Whole note"},
    {5, u"Rhythm dot"},
    {6, u"Accent"},
    {7, u"Tenuto"},
    {8, u"Staccato"},
    {9, u"Fermata (pause)"},
    {12, u"Flat"},
    {13, u"Sharp"},
    {14, u"Natural"},
    {16, u"Clear tools (Esc)"},
    {29, u"Tie"},
    {31, u"Wedge"},
    {32, u"Marcato"},
    {33, u"Staccatissimo"},
    {34, u"Plus/Closed"},
    {35, u"Upbow"},
    {36, u"Downbow"},
    {37, u"Short fermata"},
    {38, u"Long fermata"},
    {39, u"Harmonic/Open"},
    {40, u"Double sharp"},
    {41, u"Double flat"},
    {42, u"Natural sharp"},
    {43, u"Quarter sharp"},
    {44, u"Quarter flat"},
    {45, u"Natural flat"},
    {46, u"Three quarter sharp"},
    {47, u"Three quarter flat"},
    {51, u"Cross notehead"},
    {52, u"Diamond notehead"},
    {54, u"Breve"},
    {55, u"Long"},
    {56, u"128th note"},
    {57, u"64th note"},
    {58, u"Triple dot"},
    {59, u"Double dot"},
    {60, u"Start secondary beam"},
    {61, u"Start beam"},
    {62, u"Middle of beam"},
    {63, u"No beam"},
    {64, u"16 tremolos"},
    {65, u"32 tremolos"},
    {66, u"2 tremelos"},
    {67, u"4 tremelos"},
    {68, u"8 tremelos"},
    {73, u"Cue size on/off"},
    {74, u"32nd note"},
    {75, u"256th note"},
    {76, u"512th note"},
    {80, u"Next keypad layout"},
    {81, u"First keypad layout"},
    {87, u"Appoggiatura"},
    {128, u"Rest"},
    {131, u"Remove articulation"},
    {132, u"Remove accidentals"},
    {134, u"Bar rest"},
};

// A linear search through the short table; a code without a row, such as 18, gives "Unused" rather
// than null, so callers can use the result directly.
const char16_t* KeypadItemText(int code) {
    for (const KeypadCodeText& row : kKeypadItemTexts)
        if (row.code == code) return row.text;
    return u"Unused";
}

}  // namespace

void RegisterKeypadResources() {
    std::vector<platform::user::StringResource> strings = {
        {51000, u"Common notes (F7)"}, {51001, u"More notes (F8)"},
        {51002, u"Beams (F9)"},        {51003, u"Articulation (F10)"},
        {51004, u"Accidentals (F12)"}, {51005, u"Voice 1 (Alt+1)"},
        {51006, u"Voice 2 (Alt+2)"},   {51007, u"Voice 3 (Alt+3)"},
        {51008, u"Voice 4 (Alt+4)"},   {51009, u"Toggle keypad layout"},
    };
    // Each layout has a block of 20 ids, of which 18 are used, starting at 51020. Layout 1,
    // position 3 is 51010 + 20 + 10 + 3 = 51043.
    for (int layout = 0; layout < kKeypadLayouts; ++layout)
        for (int p = 0; p < kKeypadNarrowItems; ++p)
            strings.push_back({static_cast<UINT>(51010 + 20 * layout + 10 + p),
                               KeypadItemText(kKeypadLayoutCodes[layout][p])});
    platform::user::RegisterStrings(strings);
    // These are the ids LoadKeypadImages passes to LoadImageW, taken from the same array so that
    // both sides agree.
    for (int i = 0; i < kImageCount; ++i)
        platform::user::RegisterBitmap(kKeypadImageIds[i], kKeypadImageFiles[i]);
}
