// Standard MIDI File import: a format 1 file opens as a new song, one track
// per track chunk after the first (the conductor chunk gives the tempo and
// the time signature), its notes fed through the MIDI keyboard input's
// key-note tracker as if they had been played.  User-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32/types.h"

// One event of a track chunk that the import acts on.
struct SmfImportEvent {
    enum Kind { NoteOff, NoteOn, ProgramChange, Tempo, TimeSignature };
    Kind kind = NoteOff;
    uint32_t chunk = 0;  // "MTrk" chunks counted from 0
    uint64_t ticks = 0;  // sum of the chunk's delta times so far
    uint8_t key = 0, velocity = 0, program = 0;
    uint32_t microsecondsPerQuarter = 0;
    uint8_t numerator = 0, denominatorPower = 0;
};

// What walks the chunks receives.  Each call returns 0 to go on, or a
// message id that ends the walk with it.
class SmfImportVisitor {
public:
    virtual ~SmfImportVisitor() = default;
    virtual UINT ChunkStart(uint32_t chunk) = 0;
    virtual UINT Event(const SmfImportEvent& event) = 0;
    virtual UINT ChunkEnd(uint32_t chunk) = 0;
};

struct SmfImportHeader {
    uint16_t format = 0;
    uint16_t trackCount = 0;
    uint8_t division[2] = {};
};

// Message ids of the refusals.
enum : UINT {
    kSmfNotMidi = 10277,
    kSmfUnreadable = 10278,
    kSmfNotFormat1 = 11511,
    kSmfUnsupportedTimeSignature = 10677,
};

// Checks the header in the import's order: "MThd" (else 10277), format 1
// (else 11511), length 6, a track count and a division that are not 0 (else
// 10278).  0 when the file may be read.
UINT ReadSmfImportHeader(const std::vector<uint8_t>& file, SmfImportHeader* header);
// Walks every "MTrk" chunk after the header (other chunks are skipped) with
// the import's grammar: running status carried across chunks, note, program,
// tempo and time-signature events reported, everything else skipped.  Never
// reads past the file: a track chunk longer than the file is read up to the
// file's end; a variable-length quantity over four bytes, an event or meta
// length past its chunk, a data byte with no status before it, or a key of
// 0x80 or more gives 10278.  0 at the end of the file, else the refusal's id
// or the visitor's.
UINT WalkSmfImportEvents(const std::vector<uint8_t>& file, SmfImportVisitor& visitor);

// Imports the file at path as the new song.  1 when imported (also with no
// tracks), 0 when the user cancelled the save question or the file was
// refused (with its message; a refusal in the second pass keeps the tracks
// read so far).  A file refused by its header or first pass is refused before
// the save question, with the open song left as it was.  Refused with message 10334 or 10335 while
// the audio part is busy, since the reset would pull the tracks from under it, and with 10278 when
// the last note lies more than a day into the song.
int ImportMidiFile(const WCHAR* path);

// Imports begun, for the callers' tests.
extern uint32_t g_midiImportsStarted;
