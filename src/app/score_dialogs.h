// The dialogs that act on a whole score, staves or tracks (Transpose 463,
// Rescore 1294), the MIDI reverb (343), the page zoom (192), the About box
// (110) and the scanned-pages notice (321).  User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

INT_PTR CALLBACK TransposeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK RescoreDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ReverbDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PageZoomDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ScannedPagesNoticeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Semitones of an interval: size index 0-14 (unison .. two octaves), quality
// 0 augmented, 1 major or perfect, 2 minor or diminished; negative for down.
int32_t IntervalSemitones(int32_t sizeIndex, int32_t qualityIndex, bool down);

// The Transpose dialog's remembered choices: interval size (0-14) and
// quality (0-2), downwards, and whether key signatures move too.
extern int32_t g_transposeInterval;
extern int32_t g_transposeQuality;
extern uint8_t g_transposeDown;
extern uint8_t g_transposeKeySignatures;

// The Rescore dialog's remembered page size (0-17, rows of kRescorePageSizes)
// and orientation.
constexpr int kRescorePageSizeCount = 18;
// Width and height in inches, in the order of strings 55000 ...
extern const float kRescorePageSizes[kRescorePageSizeCount][2];
extern int32_t g_rescorePageSize;
extern uint8_t g_rescoreLandscape;

// MIDI output reverb, read by both MIDI writers: "&Use reverb" (start on),
// the level 0-127 (start 60) and the custom percentage the dialog last showed.
extern uint8_t g_useReverb;
extern int32_t g_reverbDepth;
extern WCHAR g_reverbCustomText[8];

// The scanned-page window's "show the notice again" flag, written by the
// notice's check box.
extern uint8_t g_showScannedPagesNotice;
