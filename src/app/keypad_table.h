// The keypad's key table: per item position of the current layout, the tool
// it applies to the selected chords and rests and the tool's value.
// User-interface thread only.
#pragma once

#include <cstdint>

enum KeypadTool : uint8_t {
    kToolNone = 0,
    kToolDuration,           // value: duration code 0..8
    kToolDots,               // value: 1..3
    kToolArticulation,       // value: the bit of chord byte 3 toggled
    kToolArticulationGroup,  // value: 5 staccato, 1 fermata, 6 staccatissimo
    kToolRemoveArticulation,
    kToolAccidental,  // value: 0 clear, 1..7 natural .. natural-flat
    kToolCrossHead,
    kToolFlipStem,
    kToolBeam,        // value: 0, 1 or 3
    kToolFlagToggle,  // chord byte 4 bit 2 with byte 3 bit 7
    kToolFlagSettle,
    kToolRest,
    kToolBarRest,
    kToolTie,
};

struct KeypadToolEntry {
    uint8_t tool;
    uint8_t value;
};

// Room for the largest layout (44 items).
constexpr int kKeypadKeys = 44;
// The tools of the current keypad layout by item position, rewritten by
// every SelectKeypadLayout (app/keypad.cpp); items without a tool (clearing,
// layout and empty places) hold kToolNone.
extern KeypadToolEntry g_keypadKeyTable[kKeypadKeys];
// The tool of an item code; kToolNone for codes without one.
KeypadToolEntry KeypadToolOfCode(int code);
