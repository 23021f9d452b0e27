// Fonts of the score: the music font in three sizes that follow the zoom.
// User-interface thread only.
#pragma once

#include "platform/win32.h"

// Remakes the three music-font sizes for the zoom in use (unless they exist,
// force is false and the zoom has not changed), measuring on `dc`.
void MusicFont_Rebuild(HDC dc, bool force);
// INTERIM: calls of the stand-in MusicFont_Rebuild.
extern int g_musicFontRebuildCalls;
