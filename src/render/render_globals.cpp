// Owner of the score renderer's globals (see render.h for who touches what).
#include "render/drawing/fonts.h"
#include "render/render.h"

// Gives the state shared by the drawing routines its storage and start values: the output context
// and colour, the font and glyph tables, the zoom and view origin, and the row and object tables.
// Nothing here runs, so a variable keeps its start value until drawing code writes it. Zero-filled
// tables with a count beside them start out empty.
HANDLE g_paintMutex = nullptr;
HDC g_hdcCurrent = nullptr;
COLORREF g_drawColour = 0;
uint8_t g_drawAlpha = 255;
uint8_t g_translucentDrawing = 1;
DrawPoint g_drawPoint = {0, 0};
COLORREF g_colourTable[kColourTableSize] = {};
RGBQUAD g_dibColourTable[256] = {};
HCURSOR g_cursors[kCursorCount] = {};
HBITMAP g_uiBitmaps[kUiBitmapCount] = {};
uint8_t g_themedButtons = 0;

GlyphEntry g_glyphTable[kGlyphCount] = {};
int32_t g_glyphCount = 0;
HFONT g_musicFonts[3] = {};
double g_musicFontZoom = 0;
uint8_t g_fontSelected = 0;
HFONT g_savedFont = nullptr;
uint8_t g_musicFontFound = 0;
uint8_t g_fontInstallTried = 0;

HFONT g_textFonts[kTextStyles][kTextVariants] = {};

// Starts non-zero because drawing code divides by it: DrawBarTimingMarks uses 1 / g_scoreZoom as a
// line width.
double g_scoreZoom = 1.33;
double g_altZoom = 1.33;
uint8_t g_useAltZoom = 0;
double g_viewOriginX = 0;
double g_viewOriginY = 0;
ViewClip g_viewClip = {0, 0, 0, 0};
POINT g_updateRectOrigin = {0, 0};
uint8_t g_printing = 0;
int32_t g_imageStripHeight = kStripHidden;
// Non-zero makes the beam and glyph routines leave out their output, though DrawGlyphByName may
// still rebuild the music font.
uint8_t g_measureOnly = 0;
int32_t g_paintStaff = 0;

StaffRow g_staffRows[kViewRows] = {};
int32_t g_viewRowCount = 0;
int32_t g_paintRowCount = 0;
int32_t g_rowMiddle[kPaintRows] = {};
int32_t g_rowTop[kPaintRows] = {};
int32_t g_rowBottom[kPaintRows] = {};
int32_t g_rowLeft[kPaintRows] = {};
int32_t g_rowRight[kPaintRows] = {};
int32_t g_rowFirstElement[kPaintRows] = {};
int32_t g_rowLastElement[kPaintRows] = {};

// The one extra entry makes index kObjectTableEntries itself a valid place to write.
ScoreObjectRef g_objectTable[kObjectTableEntries + 1] = {};
int16_t g_objectCount = 0;
double g_barLinePointsX[kBarLinePoints] = {};
double g_barLinePointsY[kBarLinePoints] = {};
int32_t g_barLinePointCount = 0;
uint8_t g_headSelection[kChordHeads] = {};

uint8_t g_smallGlyphs = 0;
uint8_t g_bracketGroupOpen = 0;
int32_t g_rowLayoutStart = 0;
int32_t g_bracketLabelWords[2] = {14, 17};

RECT g_pageExtent = {kExtentUnset, kExtentUnset, kExtentUnset, kExtentUnset};
int32_t g_barLineAlignment[kAlignedBars * kAlignedSystems] = {};
int32_t g_selectedHeadX[32] = {};
int32_t g_selectedStepPoints[32] = {};
RECT g_redrawRect = {0, 0, 0, 0};
void* g_pageBits = nullptr;
