// The own-drawn toolbar strips ("OwnToolbar"): button records, the command
// table they are filled from, layout, drawing, pointer tracking and the
// actions of buttons without a command.  Every strip has a fixed array of
// buttons, filled once when its window is created; afterwards only the states
// change.  User-interface thread only; every paint of a button holds
// g_paintMutex.
#pragma once

#include <cstdint>

#include "platform/win32.h"

enum ToolbarButtonState : uint16_t {
    kButtonNormal = 0,
    kButtonRaised = 1,  // under the pointer
    kButtonPressed = 2,
    kButtonShaded = 3,  // greyed, not clickable
    kButtonSeparator = 4,
    kButtonTextLabel = 5,
    kButtonOn = 6,  // a toggle that is set
};

struct ToolbarButton {
    int32_t x, y;   // pixels in the strip; y 1 in the frame's strip, 2 elsewhere
    int32_t width;  // 0: a separator
    int32_t height;
    int32_t gap;  // the left gap it was added with
    HICON icon;
    int32_t picture;  // -1: an icon button
    WCHAR label[64];
    uint8_t visible;
    uint16_t state;      // ToolbarButtonState
    uint16_t kind;       // 0 plain, 2 toggle
    int32_t face;        // 16 or 19: which face bitmaps
    uint8_t groupIndex;  // 1-based place in a split group (1 alone)
    uint8_t groupSize;
    int32_t key;      // row of g_toolbarCommands
    int32_t command;  // WM_COMMAND posted to the frame; 0: ToolbarButtonAction
    uint16_t helpId;  // tooltip, status text and tooltip tool id
};

struct ToolbarCommand {
    int32_t key;       // -1 ends the table
    HICON* icon;       // global holding the loaded icon (null: none)
    uint16_t labelId;  // 0: no label
    uint16_t zero;
    int32_t command;
    uint32_t helpId;
};
extern const ToolbarCommand g_toolbarCommands[];

// The strips' arrays and counts.  The frame's strip is filled by the frame;
// the others by the windows that own them.
constexpr int kMaxToolbarButtons = 48;
extern ToolbarButton g_frameToolbarButtons[kMaxToolbarButtons];
extern int g_frameToolbarCount;
extern ToolbarButton g_scoreToolbarButtons[kMaxToolbarButtons];
extern int g_scoreToolbarCount;
extern ToolbarButton g_waveToolbarButtons[kMaxToolbarButtons];
extern int g_waveToolbarCount;
extern ToolbarButton g_inkToolbarButtons[kMaxToolbarButtons];
extern int g_inkToolbarCount;
extern ToolbarButton g_scannedToolbarButtons[kMaxToolbarButtons];
extern int g_scannedToolbarCount;

// The tooltip window of a strip (null: none).  Set by the strip's owner when
// it creates both; AddToolbarButton registers each button with it.
void SetToolbarTooltip(HWND strip, HWND tooltip);
HWND ToolbarTooltip(HWND strip);
// Registers (or removes) the tool `id` of window's rectangle with a tooltip
// window; its text comes by TTN_GETDISPINFO.  Nothing without both windows.
void AddTooltipTool(HWND tooltip, HWND window, UINT id, const RECT& rect);
void RemoveTooltipTool(HWND tooltip, HWND window, UINT id);

// Loads the button icons (the globals the command table points at) and the
// face bitmaps; start-up, before any strip is made.
void LoadToolbarImages(HINSTANCE instance);
void ReleaseToolbarImages();

// Appends an entry looked up by key (an unknown key gives an empty button);
// count is in/out.  The width is baseWidth plus the label's width (+ 5).
void AddToolbarButton(ToolbarButton* buttons, int* count, int gap, int baseWidth, int key,
                      int groupIndex, int groupSize);
// Appends a separator (width 0) or a text label of the width (+ 5).
void AddToolbarSpacer(ToolbarButton* buttons, int* count, int gap, int width, const WCHAR* text);
// Draws one entry on g_hdcCurrent (palette selected by the caller).
void DrawToolbarButton(const ToolbarButton* buttons, int index);
// Draws one entry into the strip window under g_paintMutex.
void RedrawToolbarButton(HWND strip, const ToolbarButton* buttons, int index);
// The array and count of a strip window; null for other windows.
ToolbarButton* ToolbarButtonsOfWindow(HWND window, int* count);
// Pointer handling: mode 1 the pointer moved, 2 the button went down.
void TrackToolbarHover(HWND strip, int x, int y, int mode);
void ToolbarRelease(HWND strip, int x, int y);
void EndToolbarHover(HWND strip);
// Forgets the pointer state (no button under the pointer or held).
void ResetToolbarPointer();
// The action of a button without a command id; false for unknown keys.
bool ToolbarButtonAction(int key);
// Width in pixels of a string-table text in the default GUI font on the
// frame's DC.
int LabelWidth(UINT id);
// Up to 80 characters of a string-table text; "Unused" gives an empty text.
int LoadButtonLabel(WCHAR* buffer, UINT id);
int LoadButtonLabelA(char* buffer, UINT id);

LRESULT CALLBACK ToolbarWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Resource ids of the face bitmaps (22 pixels high: left cap 2, middle 1,
// right cap 2 columns), raised and pressed, in the two faces.
constexpr UINT kFaceRaised16 = 620;
constexpr UINT kFacePressed16 = 621;
constexpr UINT kFaceRaised19 = 622;
constexpr UINT kFacePressed19 = 623;
// The transport icons: idle, playing, paused.
constexpr UINT kPlayIcons[3] = {180, 182, 183};
// The icon of the narrow drop-down arrow buttons.
constexpr UINT kArrowIcon = 248;
// The loaded icon of a resource id used by the table (null when not loaded).
HICON ToolbarIcon(UINT resourceId);
