// The GDI+ flat API the system calls: graphics on a DC, anti-aliased pens and
// brushes with alpha, linear gradients, paths and text.  Coordinates are
// device pixels of the DC with pixel centres on whole numbers, as in GDI+.
// Every call returns a GpStatus; objects are freed by their Gdip*Delete*.
#pragma once

#include "platform/win32/gdi.h"

typedef float REAL;
// Alpha is in the top byte and blue in the lowest, while a COLORREF has red in the lowest and no
// alpha. Passing one for the other swaps red and blue and, with a zero top byte, makes the colour
// fully transparent.
typedef DWORD ARGB;

typedef enum {
    // Success is zero, the reverse of the BOOL that GDI calls return, so compare with Ok rather
    // than using the status as a condition.
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20
} GpStatus;
typedef GpStatus Status;

typedef enum {
    SmoothingModeInvalid = -1,
    SmoothingModeDefault = 0,
    SmoothingModeHighSpeed = 1,
    SmoothingModeHighQuality = 2,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4
} SmoothingMode;

typedef enum {
    TextRenderingHintSystemDefault = 0,
    TextRenderingHintSingleBitPerPixelGridFit = 1,
    TextRenderingHintSingleBitPerPixel = 2,
    TextRenderingHintAntiAliasGridFit = 3,
    TextRenderingHintAntiAlias = 4,
    TextRenderingHintClearTypeGridFit = 5
} TextRenderingHint;

typedef enum {
    UnitWorld = 0,
    UnitDisplay = 1,
    UnitPixel = 2,
    UnitPoint = 3,
    UnitInch = 4,
    UnitDocument = 5,
    UnitMillimeter = 6
} GpUnit;
typedef GpUnit Unit;

typedef enum {
    // Solid to dash-dot-dot have the same numbers as PS_SOLID to PS_DASHDOTDOT, but the match ends
    // there: 5 is a custom pattern here and PS_NULL in GDI.
    DashStyleSolid = 0,
    DashStyleDash = 1,
    DashStyleDot = 2,
    DashStyleDashDot = 3,
    DashStyleDashDotDot = 4,
    DashStyleCustom = 5
} GpDashStyle;

typedef enum {
    LineCapFlat = 0,
    LineCapSquare = 1,
    LineCapRound = 2,
    LineCapTriangle = 3
} GpLineCap;

// One less than GDI's ALTERNATE and WINDING. A cast would turn ALTERNATE, 1, into FillModeWinding,
// and WINDING, 2, into no valid mode.
typedef enum { FillModeAlternate = 0, FillModeWinding = 1 } GpFillMode;

typedef enum {
    LinearGradientModeHorizontal = 0,
    LinearGradientModeVertical = 1,
    LinearGradientModeForwardDiagonal = 2,
    LinearGradientModeBackwardDiagonal = 3
} LinearGradientMode;

typedef enum {
    WrapModeTile = 0,
    WrapModeTileFlipX = 1,
    WrapModeTileFlipY = 2,
    WrapModeTileFlipXY = 3,
    WrapModeClamp = 4
} GpWrapMode;

// The values are bits: bold 1 and italic 2 make 3, and adding an underline gives 7, which has no
// name of its own. Test single bits instead of comparing whole values.
typedef enum {
    FontStyleRegular = 0,
    FontStyleBold = 1,
    FontStyleItalic = 2,
    FontStyleBoldItalic = 3,
    FontStyleUnderline = 4,
    FontStyleStrikeout = 8
} FontStyle;

typedef enum {
    StringAlignmentNear = 0,
    StringAlignmentCenter = 1,
    StringAlignmentFar = 2
} StringAlignment;

typedef struct {
    REAL X, Y;
} GpPointF;
typedef struct {
    INT X, Y;
} GpPoint;
typedef struct {
    // Holds a size where RECT holds the far corner. A RECT of 10, 10, 30, 20 becomes X 10, Y 10,
    // Width 20, Height 10.
    REAL X, Y, Width, Height;
} GpRectF;
typedef struct {
    INT X, Y, Width, Height;
} GpRect;

// Declared but not defined here, so callers can hold only pointers to these types. Objects come
// from the create functions through an out parameter and must go back to the matching delete
// function.
struct GpGraphics;
struct GpPen;
struct GpBrush;
struct GpPath;
struct GpFont;
struct GpFontFamily;
struct GpStringFormat;
// Both names are the same type as GpBrush, so no cast is needed to fill with them or delete them.
// The compiler also cannot tell a gradient from a solid brush, so callers must pass the right kind
// to the solid fill and line blend calls.
typedef GpBrush GpSolidFill;
typedef GpBrush GpLineGradient;

typedef void(WINAPI* DebugEventProc)(int level, CHAR* message);
typedef struct {
    UINT GdiplusVersion;
    DebugEventProc DebugEventCallback;
    BOOL SuppressBackgroundThread;
    BOOL SuppressExternalCodecs;
} GdiplusStartupInput;
typedef struct {
    void* NotificationHook;
    void* NotificationUnhook;
} GdiplusStartupOutput;

// The BYTE casts keep an oversized component out of its neighbours, so 256 becomes 0, and the
// DWORD casts come before the shifts so that 255 << 24 does not overflow an int. MakeARGB(255, 16,
// 32, 48) is 0xFF102030.
#define MakeARGB(a, r, g, b)                                                                      \
    ((ARGB)((((DWORD)(BYTE)(a)) << 24) | (((DWORD)(BYTE)(r)) << 16) | (((DWORD)(BYTE)(g)) << 8) | \
            (DWORD)(BYTE)(b)))

// Version 1 only; the token is passed back to GdiplusShutdown.
GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                        GdiplusStartupOutput* output);
// Comes last: delete the graphics, pens, brushes, paths and fonts first, since GDI+ calls are not
// allowed after shutdown.
void GdiplusShutdown(ULONG_PTR token);

// The graphics object draws on the caller's DC without owning it. Delete the graphics before the
// DC is released or deleted.
GpStatus GdipCreateFromHDC(HDC dc, GpGraphics** graphics);
GpStatus GdipDeleteGraphics(GpGraphics* graphics);
GpStatus GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode mode);
GpStatus GdipGetSmoothingMode(GpGraphics* graphics, SmoothingMode* mode);
GpStatus GdipSetTextRenderingHint(GpGraphics* graphics, TextRenderingHint hint);

GpStatus GdipCreatePen1(ARGB colour, REAL width, GpUnit unit, GpPen** pen);
// Takes its colour from a brush, so a line can be drawn with a gradient; GdipCreatePen1 takes one
// plain colour.
GpStatus GdipCreatePen2(GpBrush* brush, REAL width, GpUnit unit, GpPen** pen);
GpStatus GdipDeletePen(GpPen* pen);
GpStatus GdipSetPenColor(GpPen* pen, ARGB colour);
GpStatus GdipSetPenWidth(GpPen* pen, REAL width);
GpStatus GdipSetPenDashStyle(GpPen* pen, GpDashStyle style);
GpStatus GdipSetPenStartCap(GpPen* pen, GpLineCap cap);
GpStatus GdipSetPenEndCap(GpPen* pen, GpLineCap cap);

GpStatus GdipCreateSolidFill(ARGB colour, GpSolidFill** brush);
GpStatus GdipSetSolidFillColor(GpSolidFill* brush, ARGB colour);
GpStatus GdipGetSolidFillColor(GpSolidFill* brush, ARGB* colour);
GpStatus GdipCreateLineBrushFromRect(const GpRectF* rect, ARGB colour1, ARGB colour2,
                                     LinearGradientMode mode, GpWrapMode wrap,
                                     GpLineGradient** brush);
GpStatus GdipCreateLineBrushFromRectI(const GpRect* rect, ARGB colour1, ARGB colour2,
                                      LinearGradientMode mode, GpWrapMode wrap,
                                      GpLineGradient** brush);
GpStatus GdipCreateLineBrush(const GpPointF* point1, const GpPointF* point2, ARGB colour1,
                             ARGB colour2, GpWrapMode wrap, GpLineGradient** brush);
// factors and positions are parallel arrays of count elements, with positions running from 0 to 1.
// A factor is the share of the second colour: between red 0 and red 200, a factor of 0.25 gives
// red 50 at its position.
GpStatus GdipSetLineBlend(GpLineGradient* brush, const REAL* factors, const REAL* positions,
                          INT count);
GpStatus GdipDeleteBrush(GpBrush* brush);

GpStatus GdipDrawLine(GpGraphics* graphics, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
GpStatus GdipDrawLineI(GpGraphics* graphics, GpPen* pen, INT x1, INT y1, INT x2, INT y2);
GpStatus GdipDrawLines(GpGraphics* graphics, GpPen* pen, const GpPointF* points, INT count);
GpStatus GdipDrawLinesI(GpGraphics* graphics, GpPen* pen, const GpPoint* points, INT count);
// The outline runs through x and x + width, so a one pixel pen at x = 10 with width 5 marks
// columns 10 and 15, six columns across. GDI's Rectangle leaves out its right and bottom edges.
GpStatus GdipDrawRectangle(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width,
                           REAL height);
GpStatus GdipDrawRectangleI(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width, INT height);
GpStatus GdipFillRectangle(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width,
                           REAL height);
GpStatus GdipFillRectangleI(GpGraphics* graphics, GpBrush* brush, INT x, INT y, INT width,
                            INT height);
GpStatus GdipDrawEllipse(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height);
GpStatus GdipDrawEllipseI(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width, INT height);
GpStatus GdipFillEllipse(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width,
                         REAL height);
GpStatus GdipFillEllipseI(GpGraphics* graphics, GpBrush* brush, INT x, INT y, INT width,
                          INT height);
// Joins the last point back to the first by itself; GdipDrawLines leaves the shape open.
GpStatus GdipDrawPolygon(GpGraphics* graphics, GpPen* pen, const GpPointF* points, INT count);
GpStatus GdipDrawPolygonI(GpGraphics* graphics, GpPen* pen, const GpPoint* points, INT count);
GpStatus GdipFillPolygon(GpGraphics* graphics, GpBrush* brush, const GpPointF* points, INT count,
                         GpFillMode fillMode);
GpStatus GdipFillPolygonI(GpGraphics* graphics, GpBrush* brush, const GpPoint* points, INT count,
                          GpFillMode fillMode);

GpStatus GdipCreatePath(GpFillMode fillMode, GpPath** path);
GpStatus GdipDeletePath(GpPath* path);
// Extends the open figure: if the line does not start where the last segment ended, a connecting
// line is added. Call GdipStartPathFigure first to keep shapes apart.
GpStatus GdipAddPathLine(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2);
GpStatus GdipAddPathLineI(GpPath* path, INT x1, INT y1, INT x2, INT y2);
GpStatus GdipAddPathBezier(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3,
                           REAL x4, REAL y4);
GpStatus GdipAddPathBezierI(GpPath* path, INT x1, INT y1, INT x2, INT y2, INT x3, INT y3, INT x4,
                            INT y4);
// Begins a new figure without closing the one before; GdipClosePathFigure is what draws the line
// back to its start.
GpStatus GdipStartPathFigure(GpPath* path);
GpStatus GdipClosePathFigure(GpPath* path);
GpStatus GdipFillPath(GpGraphics* graphics, GpBrush* brush, GpPath* path);
GpStatus GdipDrawPath(GpGraphics* graphics, GpPen* pen, GpPath* path);

GpStatus GdipCreateFontFromLogfontW(HDC dc, const LOGFONTW* logFont, GpFont** font);
// Uses the font currently selected into the DC, so select it before this call.
GpStatus GdipCreateFontFromDC(HDC dc, GpFont** font);
GpStatus GdipDeleteFont(GpFont* font);
GpStatus GdipCreateStringFormat(INT flags, WORD language, GpStringFormat** format);
GpStatus GdipDeleteStringFormat(GpStringFormat* format);
GpStatus GdipSetStringFormatAlign(GpStringFormat* format, StringAlignment align);
// A length of -1 means the text is terminated by a null. The colour comes from the brush, not from
// the DC's text colour, and layout is the rectangle within which the format aligns the text.
GpStatus GdipDrawString(GpGraphics* graphics, const WCHAR* text, INT length, const GpFont* font,
                        const GpRectF* layout, const GpStringFormat* format, const GpBrush* brush);
// Takes the same text, font, layout and format as GdipDrawString, and they should match the later
// draw for the bounds to fit it. The last three parameters are outputs.
GpStatus GdipMeasureString(GpGraphics* graphics, const WCHAR* text, INT length, const GpFont* font,
                           const GpRectF* layout, const GpStringFormat* format, GpRectF* bounds,
                           INT* codepointsFitted, INT* linesFilled);
