// The per-part state of the MusicXML measures walk that the writer keeps:
// what the next "attributes" block must say, what has been written once per
// part, and the volta ending being carried.  XmlWriter::resetPart sets it at
// the start of each part.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

struct XmlClefState {
    const WCHAR* sign = nullptr;  // "G", "C", "F", "TAB", "percussion"
    int32_t line = 0;             // 0: none
    int32_t octaveChange = 0;
    bool pending = false;
    bool rearm = true;
};

struct XmlPartState {
    static constexpr int kMaxStaves = 64;

    int32_t divisions = 1;  // per quarter note
    int32_t staff = 0;      // stream slot
    int32_t staves = 1;
    int32_t transposition = 0;

    int32_t fifths = 0;
    bool keyPending = false;
    bool keyRearm = true;

    int32_t timeBeats = 4;
    int32_t timeCode = 5;  // denominator 128 >> code
    bool timeSymbol = false;
    bool timePending = false;
    bool timeRearm = true;

    XmlClefState clefs[kMaxStaves];

    bool divisionsWritten = false;
    bool staffDetailsWritten = false;
    bool transpositionWritten = false;
    // Until the first attributes block is closed, notes, rests and line
    // elements are not written.
    bool attributesWritten = false;

    int32_t endingNumber = 0;  // 0: no ending
    int32_t endingBarsLeft = 0;
    int32_t endingBarCount = 0;
};
