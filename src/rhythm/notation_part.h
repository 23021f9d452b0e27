// One standard note or rest value of one bar, as the rhythm pass stores it in
// the notes.  Every NoteRecord carries 64 of them for the note itself
// (rhythmParts) and 16 for the rests before it (notationParts).
//
// The two extra blocks are owned by the part: whoever releases a note frees
// both blocks of every counted part (the model does, in FreeTrackNotes) and
// zeroes their pointers and counts.  Both come from malloc and are released
// with free.  The notation pass never fills them.
#pragma once

#include <cstdint>

// One extra record: seven unsigned words carried for the project document.
struct NotationExtraRecord {
    uint32_t values[7];
};

struct NotationPart {
    uint8_t duration;         // 0-7: 128th .. whole; lasts 2^(code-7) of a whole note
    uint8_t dots;             // 0-3
    uint32_t bar;             // bar index the value lies in, from 0
    uint32_t beam;            // note: beam state 0-3; rest: whole-bar run length
    uint32_t stem;            // 2 not chosen, 0 or 1 once chosen
    uint8_t tupletNormal;     // 1 outside a tuplet
    uint8_t tupletActual;     // 1 outside a tuplet
    uint32_t tupletPosition;  // 0 first, 1 inside, 2 last
    uint8_t tupletUnit;       // duration code of one tuplet note; 0 outside
    uint8_t* extraBytes;      // owned, null when none
    uint32_t extraByteCount;
    NotationExtraRecord* extraRecords;  // owned, null when none
    uint32_t extraRecordCount;
    uint8_t flag;
};

// Array sizes of NoteRecord.
constexpr int kRhythmPartCapacity = 64;
constexpr int kNotationPartCapacity = 16;
