// INTERIM: the music fonts are not made yet; MusicFont_Rebuild only records
// that it was asked, so the zoom can be tested before the fonts exist.
#include "render/drawing/fonts.h"

int g_musicFontRebuildCalls = 0;

void MusicFont_Rebuild(HDC, bool) {
    ++g_musicFontRebuildCalls;
}
