#include "render/render_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "app/globals.h"
#include "app/shell_settings.h"
#include "platform/testing.h"
#include "platform/user_resources.h"
#include "render/drawing/fonts.h"
#include "render/pageimages/page_images.h"
#include "render/render.h"
#include "score/view/score_view_state.h"
#include "score/doc/score_file.h"
#include "score/model.h"
#include "score/render_services.h"
#include "unicode/utils/osapi.h"

namespace render_test {

Canvas::Canvas(int w, int h) : width(w), height(h) {
    BITMAPINFO info{};
    // The negative height makes the bitmap top-down, so row 0 comes first in memory, and 32-bit
    // rows need no padding. At relies on both when it indexes the pixels.
    info.bmiHeader = {40, w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    dc = CreateCompatibleDC(nullptr);
    void* raw = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &raw, nullptr, 0);
    bits = static_cast<uint32_t*>(raw);
    // The DC's original bitmap is kept because it has to be selected back before ours can be
    // deleted.
    old = SelectObject(dc, bitmap);
    RECT all{0, 0, w, h};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // The white fill is itself a drawing call. Clearing the list after it leaves just what the
    // test draws.
    platform::testing::gdi::ClearDisplayList(dc);
    g_hdcCurrent = dc;
}

Canvas::~Canvas() {
    // Another canvas may have become current since, and its DC must not be dropped.
    if (g_hdcCurrent == dc) g_hdcCurrent = nullptr;
    // A bitmap cannot be deleted while it is selected into a DC, so the order is deselect, delete
    // bitmap, delete DC. The bits pointer is dead after this.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

uint32_t Canvas::At(int x, int y) const {
    // The mask drops the unused top byte. The coordinates index memory directly and must lie
    // inside the canvas: at width 200, (3, 2) reads element 403.
    return bits[y * width + x] & 0xFFFFFF;
}

void ForceNarrowApi() {
    HKEY key = nullptr;
    DWORD disposition = 0;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                    u"Software\\Derevuva Software\\DerevuvaDiagnostics\\Unicode\\Version", 0,
                    nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY,
                    nullptr, &key, &disposition);
    if (!key) return;
    const std::u16string text = u"Win9X";
    // The value is the key's default one, as its name is null. The size is in bytes and includes
    // the terminating zero: five characters make (5 + 1) * 2 = 12.
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    // Forgets the earlier probe, whose cached answer would otherwise hide the new value. If the
    // key could not be opened, this is not reached and nothing changes.
    g_osProbed = 0;
}

ResourceFolder::ResourceFolder() {
    // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/melvanta-render-XXXXXX";
    path = mkdtemp(pattern);
    platform::user::SetResourceFolder(path);
}

ResourceFolder::~ResourceFolder() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void ResourceFolder::AddBitmap(UINT id, int width) {
    // BMP rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and takes 16. With 54
    // bytes of headers (14 + 40) and a single row, the file is 70 bytes long.
    const int stride = (width * 3 + 3) & ~3;
    const uint32_t size = 54 + stride;
    std::vector<uint8_t> file(size, 0);
    // Writes the low byte first, as the format requires, whatever the byte order of the host.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, 1);
    // Planes and bit depth are 16-bit fields; both values fit the low byte and the high one is
    // already zero.
    file[26] = 1;
    file[28] = 24;
    const std::string name = "bitmap" + std::to_string(id) + ".bmp";
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before its name is registered.
    std::ofstream(path + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    platform::user::RegisterBitmap(id, name);
}

namespace {
LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}
}  // namespace

void UseTestWindowsFolder() {
    platform::testing::gdi::SetWindowsFolder(platform::testing::TestFolderHost() + "/Windows");
}

void PrepareScorePaint() {
    UseTestWindowsFolder();
    Glyph_InitTable();
    // A different red for each index lets a test read the palette entry from a drawn colour:
    // RGB(3, 100, 0) is entry 3.
    for (int i = 0; i < kColourTableSize; ++i) g_colourTable[i] = RGB(i, 100, 0);
    g_scoreZoom = 1.0;
    g_viewClip = {-10000, 10000, 10000, -10000};
}

HWND CreatePlainWindow(int width, int height) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = PlainProc;
    windowClass.lpszClassName = u"RenderTestWindow";
    // Registering the class again in a later call fails harmlessly, so the result is not checked;
    // the window uses the class already there.
    RegisterClassExW(&windowClass);
    return CreateWindowExW(0, u"RenderTestWindow", u"", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                           nullptr, nullptr, nullptr, nullptr);
}

namespace {
// The renderer's state and the stand-ins it reads belong to each test.
struct ResetRender {
    // Runs during static initialisation, so the reset is registered before main starts the tests.
    ResetRender() {
        platform::testing::RegisterReset([] {
            g_osProbed = 0;
            g_useWideApi = 0;
            g_osVersionCode = 400;
            g_paintMutex = nullptr;
            g_hdcCurrent = nullptr;
            g_hPalette = nullptr;
            g_drawColour = 0;
            g_drawAlpha = 255;
            g_translucentDrawing = 1;
            g_drawPoint = {0, 0};
            for (COLORREF& c : g_colourTable) c = 0;
            for (RGBQUAD& q : g_dibColourTable) q = RGBQUAD{};
            for (HCURSOR& c : g_cursors) c = nullptr;
            // Handles are set to null here without being destroyed, so whoever created a GDI
            // object remains responsible for deleting it.
            for (HBITMAP& b : g_uiBitmaps) b = nullptr;
            g_themedButtons = 0;
            g_scoreZoom = g_altZoom = 1.33;
            g_useAltZoom = 0;
            g_viewOriginX = g_viewOriginY = 0;
            g_viewClip = {0, 0, 0, 0};
            g_updateRectOrigin = {0, 0};
            g_printing = 0;
            g_imageStripHeight = kStripHidden;
            g_measureOnly = 0;
            g_paintStaff = 0;
            for (StaffRow& row : g_staffRows) row = StaffRow{};
            g_viewRowCount = g_paintRowCount = 0;
            for (int i = 0; i < kPaintRows; ++i) g_rowMiddle[i] = g_rowTop[i] = g_rowBottom[i] = 0;
            for (HFONT& font : g_musicFonts) font = nullptr;
            g_musicFontZoom = 0;
            g_fontSelected = 0;
            g_savedFont = nullptr;
            g_musicFontFound = g_fontInstallTried = 0;
            g_objectCount = 0;
            g_barLinePointCount = 0;
            for (uint8_t& flag : g_headSelection) flag = 0;
            g_smallGlyphs = g_bracketGroupOpen = 0;
            g_rowLayoutStart = 0;
            g_currentRowRef = 0;
            g_shadeUnhighlighted = 0;
            g_printTabRhythm = 1;
            g_showBadTiming = 0;
            g_scoreFormatVersion = 5;
            for (int slot = 0; slot < kStreamSlots; ++slot) {
                g_staffNames[slot][0] = 0;
                g_staffTablature[slot] = 0;
                g_staffLineCount[slot] = 5;
            }

            g_hwndFrame = nullptr;
            g_hInstance = nullptr;
            g_hwndScoreFrame = g_hwndScoreView = PseudoHandle(1);
            g_fitPageMode = 0;
            g_pageLayout = PageLayout{};
            // A neutral factor: page units count as score units until a page geometry sets
            // something else, such as 24 / 70 for a staff space of 70.
            g_pageUnitFactorX = g_pageUnitFactorY = 1.0;
            g_scoreViewDepth = -1;
            g_pageViewWidth = g_pageViewHeight = 0;
            g_performanceMode = 0;
            g_currentRow = -1;
            g_pageRecordCount = 0;
            g_currentPageRecord = -1;
            g_pageHasImage = 0;
            g_pageImage = PageImageStore{};
            g_pageCount = 0;
            g_currentPage = 0;
            g_pageWidth = g_pageHeight = 0;
            g_staffSpace = 0;
            for (int16_t& small : g_staffSmall) small = 0;
            for (PageLink& link : g_pageLinks) link = PageLink{-1, 0, -1};
        });
    }
} g_resetRender;
}  // namespace

}  // namespace render_test
