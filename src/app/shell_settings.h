// The shell's options in "Global settings" and "General settings": one
// program-wide variable per value, read once at start-up (General first),
// written at shut-down (and General when the preferences are applied).
// User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// ---- "Global settings"
extern int32_t g_detailWidth, g_detailHeight;              // "Detail width"/"height"
extern int32_t g_rhythmErrorsWidth, g_rhythmErrorsHeight;  // "Rhythm errors width"/"height"
// "Show bad timing", "Show attachment", "Show voice numbers", "Shade
// unhighlighted music": the score view's marks.
extern uint8_t g_showBadTiming;
extern uint8_t g_showAttachment;
extern uint8_t g_showVoiceNumbers;
extern uint8_t g_shadeUnhighlighted;
extern uint8_t g_translucentWindows;     // "Translucent Windows"
extern uint8_t g_openFilter;             // "Open Filter"
extern uint8_t g_saveFilter;             // "Save Filter"
extern WCHAR g_openDirectory[MAX_PATH];  // "Open Directory"
extern WCHAR g_saveDirectory[MAX_PATH];  // "Save Directory"
extern uint8_t g_printTabRhythm;         // "Print guitar tab rhythm"
// "Main window position": the frame's placement; length 0 when none stored.
extern WINDOWPLACEMENT g_mainWindowPlacement;
extern uint8_t g_showBppWarning;     // "Show BPPWarning dialog"
extern RECT g_scanPreviewArea;       // "Scanning preview area"
extern int32_t g_previewResolution;  // "Preview resolution"
extern uint8_t g_viewPalette;        // "View palette"
extern uint8_t g_viewFullDetail;     // "View full detail" (the pane starts hidden)
extern uint8_t g_viewRhythmErrors;   // "View rhythm errors" (the pane starts hidden)
extern int32_t g_detailOffsetX, g_detailOffsetY;
extern int32_t g_paletteOffsetX, g_paletteOffsetY;
extern int32_t g_rhythmErrorsOffsetX, g_rhythmErrorsOffsetY;
extern uint8_t g_detailAnchor, g_paletteAnchor, g_rhythmErrorsAnchor;
extern int32_t g_scanResolution;  // "Scan resolution"
// The eight "Show ...Warning dialog" switches, in the order of their names.
constexpr int kWarningSwitches = 8;
extern uint8_t g_showWarning[kWarningSwitches];
extern uint8_t g_optimiseMidiForPlayback;  // "Optimise MIDI for playback"
extern uint8_t g_oneVoicePerMidiTrack;     // "One voice per MIDI track"
extern uint8_t g_bracketTuplets;           // "Bracket tuplets"
extern int32_t g_productRun;               // "Product run" (stored value + 1)
// Written at shut-down only.
extern uint8_t g_scanInGreyShades;        // "Scan in grey shades"
extern uint8_t g_showScannedPageWarning;  // "Show Scanned Page Warning dialog"
// The score view's zoom follows the window size (set and cleared by the zoom
// commands; not stored).
extern uint8_t g_fitPageMode;
// The score menu bar (menu 110); null until the frame's menus are loaded.
extern HMENU g_hMenuScore;

// ---- "General settings"
extern int32_t g_outputDragMode;          // "Output Drag Mode" (1 or other)
extern uint8_t g_quickPrefs;              // "Quick Prefs" (read only)
extern uint8_t g_splashScreen;            // "Splash screen"
extern uint8_t g_playbackIgnoresRepeats;  // "Playback Ignores repeats"
extern uint8_t g_playbackSystems;         // "Playback systems"
extern uint8_t g_useOwnKeypad;            // "Use Glyphora Keypad"
extern uint8_t g_automaticPageMargins;    // "Automatic page margins"
// "Auto save period" in minutes (values below 1 read as 5).
extern int32_t g_autoSavePeriod;
extern int32_t g_midiPlaybackDevice;  // "MV MIDI Playback Device"

void LoadGeneralSettings();
void LoadGlobalSettings();
void SaveGlobalSettings();
void SaveGeneralSettings();
// Sets the general preferences page's controls from the settings.
void FillGeneralPrefsPage();
