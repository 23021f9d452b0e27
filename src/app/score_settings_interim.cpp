// INTERIM: owner of the two shell globals the score document reads; the
// shell's settings module replaces it (registry load and save missing).
#include "app/score_settings_interim.h"

uint8_t g_printTabRhythm = 1;
uint8_t g_fitPageMode = 0;
uint8_t g_shadeUnhighlighted = 0;
uint8_t g_showBadTiming = 0;
uint8_t g_showVoiceNumbers = 0;
uint8_t g_showAttachment = 0;
HMENU g_hMenuScore;
int32_t g_autoSavePeriod = 5;
uint8_t g_viewPalette = 1;
uint8_t g_viewRhythmErrors;
uint8_t g_autoPageMargins = 0;
