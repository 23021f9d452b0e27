// What the score readers decode one staff-stream element into.  Numeric
// codes (clef shapes, notehead, rest and accidental shapes, articulation
// bits) are those of NIFF, which the NIFF writer stores unchanged and the
// MusicXML writer maps to its own words.
#pragma once

#include <cstdint>
#include <vector>

#include "export/values/beat_counter.h"

struct ExportHead {
    int8_t staffStep = 0;  // steps above the bottom line of a five-line staff
    uint8_t string = 255;  // tablature string (0 lowest); 255 off tablature
    uint8_t fret = 0;
    uint8_t firstAccidental = 0;
    uint8_t secondAccidental = 0;
    uint8_t tie = 0;  // 1 once the tie look-ahead has run for the head

    // What events call the head's line: its string, else its staff step.
    int32_t line() const { return string != 255 ? string : staffStep; }
};

struct ExportChord {
    CBeatCounter length;  // note value, not scaled by tuplets
    int32_t voice = 0;
    int32_t dots = 0;
    int32_t tag = 0;
    uint8_t sameTime = 0;
    uint8_t noteheadShape = 0;
    int32_t headCount = 0;
    uint8_t stemDown = 0;
    uint8_t beamStart = 0;
    uint8_t beamed = 0;
    uint8_t small = 0;
    uint8_t grace = 0;
    uint8_t beamChordCount = 0;
    int32_t articulations = 0;
    std::vector<ExportHead> heads;  // highest staff step first
    int32_t staffLineCount = 5;
};

struct RestRecord {
    CBeatCounter length;
    int32_t voice = 0;  // -1 for padding rests placed before any output
    int32_t dots = 0;
    int32_t tag = 0;
    uint8_t sameTime = 0;
    uint8_t shape = 0;
    int32_t barCount = 0;  // 0 ordinary rest; bars of a multi-bar rest
};

struct TupletRecord {
    FileExporting::CTimeSig ratio;  // note count / note unit
    CBeatCounter span;              // the time the tuplet's notes fill
    uint8_t shape = 1;              // bracket shape, 1 or 7
    int32_t voice = 0;
    uint8_t noteCount = 255;  // 255 when not counted

    // span x ratio denominator / ratio numerator: what one written length
    // of the tuplet's notes lasts.
    CBeatCounter factor() const;
};

struct SlurRecord {
    CBeatCounter end;
    int32_t voice = 0;
};

// NIFF articulation bits.
enum : int32_t {
    kArticulationStrongAccent = 1,
    kArticulationAccent = 2,
    kArticulationTenuto = 4,
    kArticulationStaccato = 8,
    kArticulationDownBow = 16,
    kArticulationUpBow = 32,
    kArticulationHarmonic = 64,
    kArticulationFermata = 128,
    kArticulationStopped = 1024,
    kArticulationStaccatissimo = 2048,
};
