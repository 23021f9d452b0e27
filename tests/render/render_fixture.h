// Shared helpers of the renderer's tests: a memory canvas that becomes the
// current drawing DC, the narrow-API switch, stand-in resources and windows.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32.h"

namespace render_test {

// A memory DC holding a top-down 32-bit DIB section painted white; while it
// lives it is g_hdcCurrent.  Its display list starts empty.
struct Canvas {
    explicit Canvas(int width = 200, int height = 200);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    // Pixel at (x, y) as 0x00RRGGBB.
    uint32_t At(int x, int y) const;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    uint32_t* bits = nullptr;
    int width, height;
};

// Sets the diagnostics value that makes the system take the narrow calls
// (and so 16-bit GDI coordinates) from the next probe on.
void ForceNarrowApi();

// A folder of the test's own that becomes the resource folder; removed with it.
class ResourceFolder {
public:
    ResourceFolder();
    ~ResourceFolder();
    ResourceFolder(const ResourceFolder&) = delete;
    ResourceFolder& operator=(const ResourceFolder&) = delete;
    // Registers a 24-bit bitmap of width x 1 pixels under the id.
    void AddBitmap(UINT id, int width);
    std::string path;
};

// The Windows folder (and its "Fonts", holding the built music font) in the
// test's private folder.
void UseTestWindowsFolder();

// The state a score paint starts from in these tests: the test Windows
// folder, the glyph table, colour i of the palette as RGB(i, 100, 0), zoom 1,
// the origin at 0 and a painting area that takes everything.
void PrepareScorePaint();

// A visible pop-up window without frame whose client area is width x height.
HWND CreatePlainWindow(int width, int height);

}  // namespace render_test
