// Test controls of the drawing module: the display list every DC records,
// PNG snapshots, the screen's properties and the print script.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/gdi.h"

namespace platform::testing::gdi {

struct PenInfo {
    int style = PS_NULL;  // PS_SOLID, PS_DOT …; PS_NULL when nothing is stroked
    double width = 0;     // device units (cosmetic pens: 1)
    COLORREF colour = 0;
};

struct BrushInfo {
    UINT style = BS_NULL;  // BS_SOLID, BS_HATCHED, BS_NULL
    COLORREF colour = 0;
};

struct FontInfo {
    std::u16string face;  // face name as asked for in the LOGFONT
    LONG height = 0;      // lfHeight
    LONG width = 0;       // lfWidth
    LONG weight = 0;
    bool italic = false;
};

// One drawing call as it reached the device.
struct Primitive {
    std::string
        op;  // the call's name: "LineTo", "Rectangle", "TextOut", "BitBlt", "GdipDrawLine" …
    std::vector<std::pair<double, double>> points;  // device coordinates
    PenInfo pen;
    BrushInfo brush;
    FontInfo font;
    std::u16string text;
    COLORREF textColour = 0;
    UINT textAlign = 0;
    int rop2 = R2_COPYPEN;
    DWORD rop = 0;           // blits: the raster operation
    uint32_t argb = 0;       // GDI+ primitives: the pen's or brush's colour
    bool antiAlias = false;  // GDI+ smoothing
};
using DisplayList = std::vector<Primitive>;

// The primitives drawn on a DC since it was made (or since ClearDisplayList).
DisplayList DisplayListOf(HDC dc);
void ClearDisplayList(HDC dc);
// The list of the last window DC released for the window (GetDC or paint).
DisplayList LastPaint(HWND hwnd);

// True when each point of `actual` is within `tolerance` of `expected`.
bool PointsNear(const Primitive& actual, const std::vector<std::pair<double, double>>& expected,
                double tolerance);
// A readable dump of a list, for failure messages.
std::string Describe(const DisplayList& list);

// PNG of what the DC's surface holds (memory and window DCs; a printer DC's
// current page is not available).  False on failure.
bool SnapshotDC(HDC dc, const std::string& pngPath);
bool SnapshotWindow(HWND hwnd, const std::string& pngPath);

// The screen that GetDC(NULL) and GetDeviceCaps report.
struct Screen {
    int width = 1920;
    int height = 1080;
    int bitsPerPixel = 32;
    int numColours = -1;  // NUMCOLORS: -1 = true colour
    int dpi = 96;
};
void SetScreen(const Screen& screen);

// What the next printer DC is: paper in millimetres, device resolution, and
// where the PDF goes (empty: DOCINFO's lpszOutput, else a file named after the
// document in the user's documents folder).
struct PrintScript {
    double paperWidthMm = 210.0;
    double paperHeightMm = 297.0;
    int dpi = 600;
    double marginMm = 5.0;  // the unprintable edge (PHYSICALOFFSETX/Y)
    std::string outputPath;
    // The n-th StartPage of each job on the printer fails (0: none does), as
    // a printer that runs out of paper or goes off line.
    int startPageFailsAt = 0;
};
void SetPrintScript(const PrintScript& script);
// The PDF written by the last EndDoc, or empty.
std::string LastPrintOutput();

// The host folder GetWindowsDirectory names (its "Fonts" holds the music
// font); empty: the default under the user's data folder.
void SetWindowsFolder(const std::string& hostPath);

// --- Failures.  The call that follows `succeedFirst` more successful ones
// fails once (CreateCompatibleDC and CreateDIBSection give null; selecting a
// bitmap into a DC gives null); -1 switches the failure off.
enum class GdiCall { CreateCompatibleDC, CreateDIBSection, SelectBitmap };
void FailGdiCall(GdiCall call, int succeedFirst);
// Handles made and not yet deleted (DCs, bitmaps, pens, brushes, fonts,
// regions, palettes); stock objects are not counted.
size_t LiveObjectCount();

// GdiplusStartup answers GenericError while set.
void SetGdiplusStartupFails(bool fails);

}  // namespace platform::testing::gdi
