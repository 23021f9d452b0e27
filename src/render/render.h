// The score renderer's shared state: the drawing surface (device context,
// colour, current point, colour tables, cursors and interface bitmaps), the
// paint mutex, and the score view's transform and paint flags.  The desktop
// library includes this header for the paint mutex, the colour table and the
// image strip.
//
// Every global here is defined in render_globals.cpp.  Unless a line says
// otherwise they are read and written on the user-interface thread only, and
// the drawing state is meaningful only while a paint runs.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// ---- Drawing surface -------------------------------------------------------

// Held by every view's painting, by Create Score around its layout paints and
// by the drag callbacks, so that nothing draws on a view while it paints.
// Created once by SetUpColours; any thread may wait on it.
extern HANDLE g_paintMutex;
// The device context the primitives draw on.
extern HDC g_hdcCurrent;
// The current drawing colour (COLORREF), set by Colour_Set from
// g_colourTable; painters also store plain colours into it.
extern COLORREF g_drawColour;
// Alpha of translucent drawing (initially 255).
extern uint8_t g_drawAlpha;
// GDI+ colours carry g_drawAlpha as alpha; when clear they are blended toward
// white instead (initially set; the track view switches it).
extern uint8_t g_translucentDrawing;
// The current point in device units, y already negated.  GDI+ drawing and the
// relative primitives start from it.
struct DrawPoint {
    int32_t x;
    int32_t y;
};
extern DrawPoint g_drawPoint;

// Drawing colours by palette index: 0-31 adaptive, 32-63 fixed (see
// SetUpColours for the roles).
constexpr int kColourTableSize = 64;
extern COLORREF g_colourTable[kColourTableSize];
// Colour table of every 8-bit off-screen bitmap and page image.
extern RGBQUAD g_dibColourTable[256];

// Cursors in the order SetUpColours loads them; a cursor that failed to load
// is null.  Slots named by what they hold (resource number or system cursor).
enum CursorSlot : int {
    kCursorArrow,
    kCursor148,
    kCursor206,
    kCursor210,
    kCursor211,
    kCursor109,
    kCursor564,
    kCursor565,
    kCursor149,
    kCursorHand,
    kCursorSizeAll,
    kCursorSizeNorthSouth,
    kCursor150,
    kCursorArrowAgain,
    kCursorSizeWestEast,
    kCursorSizeNorthEastSouthWest,
    kCursorSizeNorthWestSouthEast,
    kCursorIBeam,
    kCursor208,
    kCursor209,
    kCursor212,
    kCursorCount
};
extern HCURSOR g_cursors[kCursorCount];

// Interface bitmaps in the order ReloadUiBitmaps loads them: 40 DIB sections,
// 10 plain bitmaps, then the 10 DIB sections of the themed or classic button
// set.  A bitmap that failed to load is null; users test for null.
constexpr int kUiDibBitmaps = 40;
constexpr int kUiPlainBitmaps = 10;
constexpr int kUiButtonBitmaps = 10;
constexpr int kUiBitmapCount = kUiDibBitmaps + kUiPlainBitmaps + kUiButtonBitmaps;
extern HBITMAP g_uiBitmaps[kUiBitmapCount];
// 1 when the themed button set is loaded, 0 for the classic one.
extern uint8_t g_themedButtons;

// Creates the paint mutex when it does not exist yet.
void Render_CreatePaintMutex();

// ---- Fonts ------------------------------------------------------------------
struct GlyphEntry;
// The glyph table (built once) and its entry count (0 until built).
extern GlyphEntry g_glyphTable[86];
extern int32_t g_glyphCount;
// The music font at 72, 48 and 32 points for g_musicFontZoom; owned here.
extern HFONT g_musicFonts[3];
extern double g_musicFontZoom;
// The one-deep font selection: set while a font is selected by the glyph
// painters, with the DC's previous font in g_savedFont.
extern uint8_t g_fontSelected;
extern HFONT g_savedFont;
// The music font was found by the last enumeration; its installation has
// been tried in this run (at most once).
extern uint8_t g_musicFontFound;
extern uint8_t g_fontInstallTried;

// Score text fonts by style (64) and variant (bold + 2 italic + 4 underline),
// made on demand, owned here, emptied by a text call with a null text.
constexpr int kTextStyles = 64;
constexpr int kTextVariants = 8;
extern HFONT g_textFonts[kTextStyles][kTextVariants];

// ---- Score view transform and paint flags ----------------------------------

// Window pixels per score unit (initially 1.33).
extern double g_scoreZoom;
// A second zoom, used instead of g_scoreZoom while g_useAltZoom is set (the
// track view's notation strip).
extern double g_altZoom;
extern uint8_t g_useAltZoom;
// View origin in score units (SetViewOrigin).
extern double g_viewOriginX;
extern double g_viewOriginY;
// The area being painted, in drawing coordinates (y up), widened by margins.
struct ViewClip {
    double left, right, top, bottom;
};
extern ViewClip g_viewClip;
// Left and top, in window pixels, of the update rectangle being painted.
extern POINT g_updateRectOrigin;
// Pages are being sent to the printer.
extern uint8_t g_printing;
// Height of the image strip in unzoomed pixels; kStripHidden when hidden.
constexpr int32_t kStripHidden = 0x10000;
extern int32_t g_imageStripHeight;
// The next paint of the score view only lays the page out (draws nothing).
extern uint8_t g_measureOnly;
// Stream slot of the staff being painted.
extern int32_t g_paintStaff;

// ---- View rows of the page as last painted ---------------------------------
// Downward score units.  The object painter fills them while painting.
constexpr int kPaintRows = 67;  // rows the row tables hold
constexpr int kViewRows = 128;  // rows g_staffRows holds
struct StaffRow {
    int32_t left;    // left x of the row's staff
    int32_t slot;    // stream slot of the staff
    int32_t middle;  // middle y of the staff
    int32_t system;  // system index on the page (0 = first)
};
extern StaffRow g_staffRows[kViewRows];
extern int32_t g_viewRowCount;   // rows whose g_staffRows entries are current
extern int32_t g_paintRowCount;  // rows laid out by the last paint
extern int32_t g_rowMiddle[kPaintRows];
extern int32_t g_rowTop[kPaintRows];     // smallest box top less 1
extern int32_t g_rowBottom[kPaintRows];  // largest box bottom plus 1
// The staff's left margin and left margin + staff-line length.
extern int32_t g_rowLeft[kPaintRows];
extern int32_t g_rowRight[kPaintRows];
// Object-table index of the row's first element and just past its last.
extern int32_t g_rowFirstElement[kPaintRows];
extern int32_t g_rowLastElement[kPaintRows];

// ---- Object table (downward score units, zoom-independent) -----------------
// One entry per drawn element; at most 4096 kept, the entry behind them is
// the spare that further elements overwrite.
struct ScoreObjectRef {
    int16_t x1, x2;  // x2 at least x1 + 2
    int16_t y1, y2;  // y2 at least y1 + 2
    int32_t slot;    // stream slot holding the element
    int32_t offset;  // byte offset of the element in that stream
    int32_t row;     // view row, or -1
};
constexpr int kObjectTableEntries = 4096;
extern ScoreObjectRef g_objectTable[kObjectTableEntries + 1];
extern int16_t g_objectCount;
// Bar lines of the row above: x and the y of the staff's bottom line.
constexpr int kBarLinePoints = 200;
extern double g_barLinePointsX[kBarLinePoints];
extern double g_barLinePointsY[kBarLinePoints];
extern int32_t g_barLinePointCount;  // kept at 199 or less
// Selection flags of the selected chord's heads (saved with each undo state).
constexpr int kChordHeads = 31;
extern uint8_t g_headSelection[kChordHeads];

// ---- Object painter state read by the score-coordinate helpers -------------
// Small-glyph mode (grace notes, clefs within a staff): glyphs at 2/3.
extern uint8_t g_smallGlyphs;
// An instrument group is open and started at the y g_rowLayoutStart.
extern uint8_t g_bracketGroupOpen;
extern int32_t g_rowLayoutStart;
// The staff-label words copied into each queued bracket: the staff-name text
// style and that of a bracket's second label word.
extern int32_t g_bracketLabelWords[2];

// Height in pixels of the scanned-image strip above the score (0 when hidden).
int ImageStripHeight();

// ---- Page painter and object painter state that outlives a call -----------
// The smallest and largest extents of the staves painted (downward score
// units); a field holding kExtentUnset is replaced by the next staff.
constexpr int32_t kExtentUnset = -16777216;
extern RECT g_pageExtent;
// Per system (128) and bar-line number (40), the largest bar x any staff of
// the system reached; used on pages without stored element positions and
// cleared when the page painter sees g_alignBars.
constexpr int kAlignedBars = 40;
constexpr int kAlignedSystems = 128;
extern int32_t g_barLineAlignment[kAlignedBars * kAlignedSystems];
// The selected chord's head x per head (-1 none) and the y of each of the
// 32 staff steps it is measured against (-1 none).
extern int32_t g_selectedHeadX[32];
extern int32_t g_selectedStepPoints[32];
// The update rectangle of the last redraw (window pixels), for the page-image
// helpers that clip to it.
extern RECT g_redrawRect;
// Bits of the page paint's off-screen bitmap (null outside a screen paint).
extern void* g_pageBits;
