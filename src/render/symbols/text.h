// Score texts: 33 text styles, texts drawn as runs of one font each with
// bold, italic and underline switches, colour changes and small note symbols
// from the music font inside them, and the font cache g_textFonts.
// User-interface thread, inside a paint (MeasureTextInFont: any time on it).
#pragma once

#include "platform/win32.h"

// Control characters inside a score text.
enum TextControl : WCHAR {
    kTextNoteThirtySecond = 1,
    kTextNoteSixteenth = 2,
    kTextNoteEighth = 3,
    kTextNoteQuarter = 4,
    kTextNoteHalf = 5,
    kTextNoteWhole = 6,
    kTextNoteDot = 7,
    kTextMarked = 8,  // colour 11 from here (not while printing)
    kTextBoldOn = 13,
    kTextBoldOff = 14,
    kTextItalicOn = 15,
    kTextItalicOff = 16,
    kTextUnderlineOn = 17,
    kTextUnderlineOff = 18,
    kTextTilde = 126,  // screen: colour 3 from here; printing: the text ends
};

// The face (LF_FACESIZE characters; unchanged for an unknown style), height
// in points, width (0) and style bits (1 bold, 2 italic) of a text style.
void SelectTextFont(int style, WCHAR* face, int* heightPoints, int* widthPoints, int* styleBits);
// The text style of a kind-7 item of the staff streams by its item code.
int TextStyleForItem(int itemCode);

// Draws a text at (x, y), the start of its baseline: in score drawing
// coordinates with a font sized for the device when scoreUnits, else in DC
// units (y negated).  Returns the drawn width in device units; -1 after a
// null text, which only empties the font cache.  editObject is this text's
// object index, for the edit highlight of the text being edited.
int DrawScoreText(int colour, const WCHAR* text, int style, bool scoreUnits, bool alignRight,
                  bool applyZoom, int editObject, double x, double y);
// One run in one font: its width in device units plus 4 (0 while measuring
// only).  A null text deletes every cached font, sets the DC's background
// transparent and its alignment to the baseline, and returns -1.
int DrawStyledTextRun(int style, bool bold, bool italic, bool underline, bool scoreUnits,
                      bool alignRight, bool applyZoom, double x, double y, const WCHAR* text,
                      int colour);
// The extent (device pixels) of the text in the plain font of the style, on a
// DC of the frame window.  A missing plain font is made as the page painter's
// score texts make it (scaled for the device and the zoom in use) and cached,
// so the same text measures the same whatever was painted last.
void MeasureTextInFont(const WCHAR* text, int style, SIZE* size);
// The width of a plain text in the plain font of the style, in score units
// (five to the millimetre of the page), whatever the zoom and the device.
double ScoreTextWidth(const WCHAR* text, int style);
