// The floating symbol keypad ("ZevArizov"): five 18-item layouts and one
// 44-item layout of toggle buttons that give the score's notes their value,
// dots, accidental, articulation, beam, tie and voice.  The buttons are
// ToolbarButton records drawn and hit by the toolbar code; the picture field
// holds the item code.  The 256 item flags are the tools in force that the
// score editing reads.  User-interface thread only; drawing under
// g_paintMutex.
#pragma once

#include <cstdint>

#include "app/toolbars.h"
#include "platform/win32.h"

constexpr int kKeypadLayouts = 5;     // the 18-item layouts 0..4
constexpr int kWideKeypadLayout = 5;  // the 44-item layout
constexpr int kKeypadNarrowItems = 18;
constexpr int kKeypadWideItems = 44;
// Entries 0-4 tabs, 5-8 voices, 9 the layout toggle, 10 on the items.
constexpr int kKeypadFirstTab = 0;
constexpr int kKeypadFirstVoice = 5;
constexpr int kKeypadToggle = 9;
constexpr int kKeypadFirstItem = 10;
constexpr int kKeypadNarrowButtons = kKeypadFirstItem + kKeypadNarrowItems;
constexpr int kKeypadWideButtons = kKeypadFirstItem + kKeypadWideItems;

// Item groups: what an item replaces when it is switched on.
enum KeypadGroup : uint8_t {
    kGroupMarks = 0,  // articulations and other marks, which combine freely
    kGroupNoteValues = 1,
    kGroupBeams = 2,
    kGroupDots = 3,
    kGroupAccidentals = 4,
    kGroupClearing = 8,
    kGroupUnavailable = 9,  // shown shaded
};

// Item codes the keypad logic names.
enum KeypadCode : uint8_t {
    kCodeQuarter = 0,
    kCodeEighth = 1,
    kCodeSixteenth = 2,
    kCodeHalf = 3,
    kCodeWhole = 4,
    kCodeDot = 5,
    kCodeAccent = 6,
    kCodeTenuto = 7,
    kCodeStaccato = 8,
    kCodeFermata = 9,
    kCodeFlat = 12,
    kCodeSharp = 13,
    kCodeNatural = 14,
    kCodeClearTools = 16,
    kCodeEmpty = 18,
    kCodeTie = 29,
    kCodeMarcato = 32,
    kCodeStaccatissimo = 33,
    kCodePlus = 34,
    kCodeUpbow = 35,
    kCodeDownbow = 36,
    kCodeShortFermata = 37,
    kCodeLongFermata = 38,
    kCodeHarmonic = 39,
    kCodeDoubleSharp = 40,
    kCodeDoubleFlat = 41,
    kCodeNaturalSharp = 42,
    kCodeNaturalFlat = 45,
    kCodeCrossHead = 51,
    kCodeDiamondHead = 52,
    kCodeBreve = 54,
    kCode128th = 56,
    kCode64th = 57,
    kCodeTripleDot = 58,
    kCodeDoubleDot = 59,
    kCodeStartBeam = 61,
    kCodeMiddleBeam = 62,
    kCodeNoBeam = 63,
    kCodeCue = 73,
    kCode32nd = 74,
    kCodeNextLayout = 80,
    kCodeFirstLayout = 81,
    kCodeAppoggiatura = 87,
    kCodeRest = 128,
    kCodeRemoveArticulation = 131,
    kCodeRemoveAccidentals = 132,
    kCodeBarRest = 134,
    kCodeWideEmpty = 146,
};

// The item codes of each layout in position order, and the group of a code
// (codes the tables do not list are unavailable).
extern const uint8_t kKeypadLayoutCodes[kKeypadLayouts][kKeypadNarrowItems];
extern const uint8_t kKeypadWideCodes[kKeypadWideItems];
uint8_t KeypadItemGroup(int code);

// The two button arrays (18-item layouts and the 44-item layout) and the
// one in use.
extern ToolbarButton g_keypadNarrowButtons[kKeypadNarrowButtons];
extern ToolbarButton g_keypadWideButtons[kKeypadWideButtons];
ToolbarButton* KeypadButtons(int* count);

// The keypad's state: the layout shown (0..5, -1 before the first
// SelectKeypadLayout), the voice button that is on (0..3, -1 none) and the
// 256 item flags, one per item code.
extern int32_t g_keypadLayout;
extern int32_t g_keypadVoice;
constexpr int kKeypadItemFlags = 256;
extern uint8_t g_keypadItemOn[kKeypadItemFlags];
// Set when a keypad key (not a click) armed object placement; Escape then
// disarms it.
extern uint8_t g_keypadPlacementByKey;

// Appends a keypad button (kind 2, a group of one, help id = its index) to
// the array and its tooltip tool on the keypad's tooltip window.
void AddKeypadButton(ToolbarButton* buttons, int* count, int x, int y, int width, int height,
                     int picture, int face);
// Drops the keypad buttons' tooltip tools and lays the buttons of the narrow
// (28 buttons) or wide (54) arrangement out again.
void LayoutKeypad(bool wide);
// Shows a layout: tabs, item codes, groups, shading and states.  Switching
// between the narrow and wide arrangement resizes and re-lays the pane.
void SelectKeypadLayout(int layout);
// A click on button index of the keypad in use.
void KeypadClick(int index);
// WM_KEYDOWN of the keypad and the score view; true when the keypad took
// the key.  flags is the key message's lParam (bit 24: extended key).
bool KeypadKey(UINT virtualKey, LPARAM flags);
// Clears the flags and lights the items of the selected note or rest.
void SyncKeypadToSelection();
// Switches the lit items of the layout off (Clear tools excepted).
void ClearKeypadHighlight();
// Moves the "on" state to voice button 0..3.
void SetKeypadHighlight(int voice);
// The tooltip of button index of the keypad in use (64 characters).
void KeypadTooltipText(WCHAR* buffer, int index);
// Whether any item of a layout is on.
bool KeypadHasItemOn(int layout);

// Draws a keypad button (picture code >= 0) at its place on g_hdcCurrent.
void DrawKeypadButton(const ToolbarButton* buttons, int index);
// The keypad's pictures: tabs, voices, toggle, item backgrounds and the two
// symbol sets.  Loaded once; missing pictures draw nothing.
void LoadKeypadImages(HINSTANCE instance);
void ReleaseKeypadImages();
// The keypad's strings and pictures for the resource loader.
void RegisterKeypadResources();
