// State of the Create Score command that other score parts read.
#pragma once

#include <cstdint>

// Set only while Create Score builds the score (no property of a stored
// score).  Staff geometry divides staves evenly while it is set.
// User-interface thread.  Defined with the other construction globals
// (build_globals.cpp).
// INTERIM: Create Score is not built yet; nothing sets this flag.
extern uint8_t g_scoreFromTracks;

// What Score to tracks keeps of the old score's page: its page-text bytes,
// the page size and the staff box (tenths of a millimetre).  Create Score
// reads the page height, the box top and the bottom distance.
struct SourcePageMargins {
    const uint8_t* pageTextBytes;
    int32_t pageTextLength;
    int32_t pageWidth;
    int32_t pageHeight;
    int32_t boxLeft;
    int32_t boxTop;
    int32_t rightDistance;   // page width - box right
    int32_t bottomDistance;  // page height - box bottom
    // The stream layout of the page-text bytes (g_scoreFormatVersion when
    // they were copied): the build itself switches the model to version 5.
    uint8_t formatVersion;
};
