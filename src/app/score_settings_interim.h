// INTERIM: the shell's score-related settings and menu handle, defined here
// until the settings and menus of the shell exist.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// "Print guitar tab rhythm" of "Global settings" (byte; UI thread).
extern uint8_t g_printTabRhythm;
// "Shade unhighlighted music" and "Show bad timing" of "Global settings"
// (bytes; UI thread).
extern uint8_t g_shadeUnhighlighted;
extern uint8_t g_showBadTiming;
// "Show voice numbers" and "Show attachment" of "Global settings" (bytes;
// UI thread).
extern uint8_t g_showVoiceNumbers;
extern uint8_t g_showAttachment;
// The score view's zoom follows the window size (byte; set and cleared by the
// zoom commands; UI thread).
extern uint8_t g_fitPageMode;
// "Automatic page margins" (byte; UI thread): the page fit after edits.
// Off until the shell's settings reader sets it.
extern uint8_t g_autoPageMargins;
// The score menu bar (menu 110); null until the shell loads it.
extern HMENU g_hMenuScore;
// "Auto save period" of "General settings" in minutes (below 2: every minute).
extern int32_t g_autoSavePeriod;
// "View palette" and "View rhythm errors" of "Global settings".
extern uint8_t g_viewPalette;
extern uint8_t g_viewRhythmErrors;
