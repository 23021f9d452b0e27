// One standard note or rest value of one bar, as the rhythm pass stores it in
// the notes.  Every NoteRecord has room for 64 of them for the note itself
// (rhythmParts) and 16 for the rests before it (notationParts).
//
// The two extra blocks are owned by the part: whoever releases a note frees
// both blocks of every counted part (the model does, in FreeTrackNotes) and
// zeroes their pointers and counts.  Both come from malloc and are released
// with free.  The notation pass never fills them.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

// One extra record: seven unsigned words carried for the project document.
struct NotationExtraRecord {
    uint32_t values[7];
};

// The fields are those of the program's record, laid out so that no
// padding sits between them (48 bytes, not 64): a note's values are held by
// the thousand.  Files are written field by field, never from this layout.
struct NotationPart {
    uint8_t duration;         // 0-7: 128th .. whole; lasts 2^(code-7) of a whole note
    uint8_t dots;             // 0-3
    uint8_t tupletNormal;     // 1 outside a tuplet
    uint8_t tupletActual;     // 1 outside a tuplet
    uint32_t bar;             // bar index the value lies in, from 0
    uint32_t beam;            // note: beam state 0-3; rest: whole-bar run length
    uint32_t stem;            // 2 not chosen, 0 or 1 once chosen
    uint32_t tupletPosition;  // 0 first, 1 inside, 2 last
    uint8_t tupletUnit;       // duration code of one tuplet note; 0 outside
    uint8_t flag;
    uint32_t extraByteCount;
    uint32_t extraRecordCount;
    uint8_t* extraBytes;                // owned, null when none
    NotationExtraRecord* extraRecords;  // owned, null when none
};

// Array sizes of NoteRecord.
constexpr int kRhythmPartCapacity = 64;
constexpr int kNotationPartCapacity = 16;

// What an array entry that holds nothing reads as.
inline constexpr NotationPart kEmptyNotationPart{};

// One of a note's two part arrays.  It reads as a fixed array of Capacity
// parts, zeroed when the note was made; only the entries up to the highest
// one written are stored, on the heap (a note has one or two values, and the
// fixed arrays made a note 5.5 KB, too much for long pieces).  Zeroed memory
// is an empty array, so the note stays plain data.
//
// Reading an entry past the stored ones gives an empty part; naming one for
// writing (the non-const operator[] or hold) stores the entries up to it,
// zero-filled.  Storing more may move the stored entries: a pointer or
// reference into the array is good only until an entry further on is named
// for writing.
//
// The stored entries belong to the note as its parts' extra blocks do:
// FreeNotationParts(array, count) (model/tracks.h) gives both back.  A copy
// of a note shares them with its source until it is given its own or
// emptied (= {}); notes moved within their list take them along.
template <int32_t Capacity>
struct NotationPartArray {
    NotationPart* stored;  // malloc'd, storedCount entries; null when none
    int32_t storedCount;

    static constexpr int32_t capacity = Capacity;

    const NotationPart& operator[](int32_t index) const {
        assert(index >= 0 && index < Capacity);
        return index < storedCount ? stored[index] : kEmptyNotationPart;
    }
    NotationPart& operator[](int32_t index) {
        assert(index >= 0 && index < Capacity);
        return hold(index + 1)[index];
    }
    // Stores the first count entries (at most Capacity) and returns them as
    // one array.  Throws std::bad_alloc when the memory cannot be had.
    NotationPart* hold(int32_t count) {
        if (count > Capacity) count = Capacity;
        if (count <= storedCount) return stored;
        void* grown = std::realloc(stored, sizeof(NotationPart) * static_cast<size_t>(count));
        if (!grown) throw std::bad_alloc();
        stored = static_cast<NotationPart*>(grown);
        std::memset(static_cast<void*>(stored + storedCount), 0,
                    sizeof(NotationPart) * static_cast<size_t>(count - storedCount));
        storedCount = count;
        return stored;
    }
    // Gives the stored entries back (not their extra blocks): the array
    // reads as empty.
    void releaseStorage() {
        std::free(stored);
        stored = nullptr;
        storedCount = 0;
    }
};
