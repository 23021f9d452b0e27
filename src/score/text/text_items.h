// Text items (kind 7) of the staff streams: their class, their text, building
// them into the item build buffer and giving the current one a new style and
// text.  User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/win32/types.h"

// The text code of style index 0..15 of the text dialogs' style lists; any
// other index gives 0.
int32_t TextStyleCode(int32_t styleIndex);
// Writes an item of code style (coordinate bytes, then the text) into out
// in the layout of g_scoreFormatVersion; the text is cut to what the length
// field holds.  out must hold kInsertItemBytes.
void WriteTextItem(uint8_t* out, int32_t style, const uint8_t* coordinates,
                   int32_t coordinateBytes, const WCHAR* text);
// Relative texts (placed by dx and dy from the object they follow): styles 0,
// 1, 2, 3, 4, 9, 10, 12, 21, 22, 23.  Every other style is absolute.
bool IsPlainTextStyle(int32_t style);
// The text of a text item with room for 1024 more characters, or null for an
// item that is no text (hairpins, chord items, staff starts ...).
std::unique_ptr<WCHAR[]> GetTextItemString(const uint8_t* element);
// Builds a text item of style at view offsets x, y (relative styles) or page
// position x, y (absolute styles) into g_insertItemBuffer, which becomes the
// insert object.  Below format version 3 the one length byte bounds the text:
// a longer text is cut.
void BuildTextItem(int32_t style, int32_t x, int32_t y, const WCHAR* text);
// Gives the current text item (the insert object) a new style and text and
// places it; false when nothing changed.
bool SetTextItemString(const WCHAR* text, int32_t style, bool relayoutRow);
