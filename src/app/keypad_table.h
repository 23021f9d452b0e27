// The keypad's key table: per key 0..17 of the current layout, the tool it
// applies to the selected chords and rests and the tool's value.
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

constexpr int kKeypadKeys = 18;
// The table of the current keypad layout.
// INTERIM: the keypad window and its layouts are missing; one fixed layout
// (keys 5..9 whole to sixteenth, 11 dot, 12 rest, 13 tie, 14..16 sharp, flat,
// natural, 17 staccato) that tests may rewrite.
extern KeypadToolEntry g_keypadKeyTable[kKeypadKeys];
