// Drawing music-font glyphs by name.  User-interface thread, inside a paint.
#pragma once

#include <cstdint>

// The music-font size for a size index: -1 asks for the automatic size
// (one step smaller on a small staff and in small-glyph mode); above 2 is 2.
int ResolveGlyphSize(int sizeIndex);
// Draws the glyph `name` (character code + codeOffset) at the score point
// (x, y), y up.  On screen at zoom 1.5 or less a "dot" is a filled two-pixel
// square instead.  Unknown names draw nothing.
void DrawGlyphByName(const char* name, uint8_t codeOffset, double x, int sizeIndex, double y);
