// Tempo and playback words found in score texts, and metronome marks.
// Pure functions over the text (ParseMetronomeMark reads the string table).
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// Kinds of tempo words.
enum TempoWordKind : uint8_t {
    kTempoWordDynamic = 1,       // level in percent
    kTempoWordVolumeChange = 2,  // percent
    kTempoWordHairpin = 3,       // +10 crescendo, -10 diminuendo
    kTempoWordAccent = 4,
    kTempoWordNoteLength = 5,   // percent
    kTempoWordTempo = 6,        // quarter notes per minute
    kTempoWordTempoChange = 7,  // percent of the tempo in force
    kTempoWordInstrument = 8,   // General MIDI program from 0, -1 the staff's own
    kTempoWordSwing = 9,        // 0 straight .. 5 dotted eighths
};

struct TempoWord {
    const WCHAR* name;
    bool whole;  // the whole phrase must equal the name; else the text begins with it
    uint8_t kind;
    int32_t value;
};
constexpr int kTempoWordCount = 129;
extern const TempoWord g_tempoWords[kTempoWordCount];

// The first table word found in text, word by word (two-word phrases first).
bool FindTempoWord(const WCHAR* text, int32_t* kind, int32_t* value);

// String-table ids of the note-value tags of metronome marks.
enum : UINT {
    IDS_TAG_EIGHTH = 11903,   // "<Eighth>"
    IDS_TAG_QUARTER = 11904,  // "<Quarter>"
    IDS_TAG_HALF = 11905,     // "<Half>"
    IDS_TAG_WHOLE = 11906,    // "<Whole>"
    IDS_TAG_DOTTED = 11907,   // "<Dotted>"
};
// A metronome mark: the last run of digits (10..999) with the note value of
// the tags or note characters 1..7.  With beatKind given: the number and the
// beat kind (0 whole .. 5 thirty-second, 7..12 dotted); without: beats per
// minute in quarter notes, rounded.
bool ParseMetronomeMark(const WCHAR* text, int32_t* value, int32_t* beatKind);
