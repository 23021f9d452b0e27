// The per-part state of the MusicXML measures walk that the writer keeps:
// what the next "attributes" block must say, what has been written once per
// part, and the volta ending being carried.  XmlWriter::resetPart sets it at
// the start of each part.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "export/reader/reader.h"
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

    // Notes and rests.
    // The alteration in force per (step 0..6, octave); made from the key
    // when first looked up, so every octave a clef reaches is covered.
    struct Accidental {
        int32_t alteration = 0;
        bool tiedOver = false;
        bool restoreAfterTie = false;
    };
    std::map<std::pair<int32_t, int32_t>, Accidental> accidentals;

    bool tieOpen[4][32] = {};
    bool tieMark = false;  // the next chord's heads start ties

    struct Tuplet {
        bool armed = false;  // waits for its first note
        bool active = false;
        int32_t remainingTicks = 0;
        int32_t remainingNotes = 0;
        int32_t actual = 0;         // notes of the tuplet
        int32_t unit = 0;           // their value's denominator
        CBeatCounter span;          // the time they fill
        CBeatCounter factor{1, 1};  // sounding / written length
    };
    Tuplet tuplets[4];

    static constexpr int kSlurSlots = 6;  // the slur numbers the format allows
    struct Slur {
        bool inUse = false;
        bool active = false;
        int32_t voice = 0;
        int32_t remainingTicks = 0;
    };
    Slur slurs[kSlurSlots];
    bool slurPending = false;

    int32_t ornament = 0;  // of the next chord: 1 mordent, 2 inverted, 5 turn, 6 inverted, 7 trill

    // The bar clock, where the output stands in the bar, and the bar's skip.
    ReaderClock clock;
    CBeatCounter outputPosition;
    bool skipRestOfBar = false;
    bool barWritten = false;  // a note or rest has been written in the bar
    int32_t extraBars = 0;    // bars of a multi-bar rest still to come

    // Percussion: drum slots in use and their instrument numbers.
    bool percussion = false;
    bool drumUsed[32] = {};
    int32_t drumNumbers[32] = {};

    // Directions of the next note or rest.
    int32_t pedalMark = 0;  // 0 none, 1 start, 2 stop
    int32_t segnoCoda = 0;  // 0 none, 1 segno, 2 coda
    // Per lyric verse 0..3, the syllabic state of its last lyric: 0 single,
    // 1 begin, 2 middle, 3 end.
    int32_t syllabic[4] = {};
};
