// What is in force at a position of the score, for the score MIDI writer:
// time signature, each staff's clef, key, velocity, length percentage and
// instrument change, the tempo and the swing style; the length of a system
// measured in another staff; the beat of a time signature; item texts.
//
// User-interface thread only; everything here only reads the score model.
// `score` null means the score model's own streams (g_staffStreams); a
// layout whose streams are set is read instead.  Every walk is bounded by
// the stream lengths.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"
#include "score/model.h"

// Tempo changes a score may hold, and the highest swing style.
constexpr int kMaxTempoEntries = 1024;
constexpr int kMaxSwingStyle = 5;

struct PageLayout;

// Results of ScanScoreTimeKeyTempo.  The per-staff arrays are indexed by
// stream slot; slot 0 is never scanned and keeps what the caller put there.
struct ScoreScanState {
    int32_t numerator = 4;
    int32_t denominatorCode = 5;  // denominator 128 >> code
    uint8_t implied = 0;          // always 0 from the scan
    int32_t tempo = 100;          // quarter notes per minute
    int32_t swing = 0;            // 0 straight .. 5 dotted eighths
    int32_t clefType[kStreamSlots] = {};
    int32_t clefOctave[kStreamSlots] = {};
    int32_t keyCount[kStreamSlots] = {};
    uint8_t keySharps[kStreamSlots] = {};
    int32_t velocity[kStreamSlots] = {};
    int32_t lengthPercent[kStreamSlots] = {};
    int32_t program[kStreamSlots] = {};  // 0-based General MIDI, -1 none
};

// The state at the limits (per slot, a stream offset; null: all 0, the
// opening state).  Returns 1 + the page marks passed before the limit in the
// last staff scanned, 0 when the score has no staff beyond slot 0.
int32_t ScanScoreTimeKeyTempo(const PageLayout* score, const int32_t* limits,
                              ScoreScanState* state);

// The state of one staff up to (not including) offset, walked in stream
// order from the caller's opening values.  An empty system of the staff is
// walked in the stream that carries it; `continuation` reports a walk that
// ended inside such a borrowed system.
struct StaffWalkState {
    int32_t pages = 1, systems = 0, bars = 0;  // out
    int32_t numerator = 4, denominatorCode = 5;
    uint8_t implied = 0;
    int32_t clefType = 1, clefOctave = 0;
    uint8_t keySharps = 0;
    int32_t keyCount = 0;
    int32_t tempo = 100, swing = 0;
    bool continuationActive = false;  // out
    int32_t continuationStaff = 0;    // out: the stream that carries the system
    int32_t continuationResume = 0;   // out: where the staff's own walk resumes
};
// 1 when the walk reached offset, 0 when the stream ended first.
int32_t ScanStaffStateAt(const PageLayout* score, int32_t staff, int32_t offset,
                         StaffWalkState* state);

// Ticks of the system holding offset (with before, only elements before the
// offset decide the system), measured in the first other staff whose same
// system is not empty; 0 when there is none.  Bars before the playback start
// point do not count.  A time signature met becomes the one in force.
int32_t SystemLengthFromOtherStaff(const PageLayout* score, int32_t staff, int32_t offset,
                                   bool before, int32_t* numerator, int32_t* denominatorCode,
                                   uint8_t* implied);

// Hundredths of a quarter note of the beat a time signature implies
// (duration codes 0..8, 128th to breve; compound numerators 6, 9, 12 ...
// give the dotted beat; other codes 100).
double NoteValueHundredths(int32_t numerator, int32_t durationCode);

// The text of a placed text item (titles, page texts) and of a
// staff-attached one (symbols 1..7 expanded to strings 11901..11907), at most
// 255 characters, into text (256 units).  itemLength bounds the read.
void ReadItemText(const uint8_t* item, int32_t itemLength, WCHAR text[256]);
void ReadItemTextWithSymbols(const uint8_t* item, int32_t itemLength, WCHAR text[256],
                             bool normalise);
