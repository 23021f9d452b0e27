// Byte layout of the Standard MIDI Files both MIDI writers produce: format 1,
// 256 ticks per quarter note (one score tick is one MIDI tick), big-endian
// numbers, variable-length delta times, no running status.  The writers decide
// what to write and when; MidiFileEncoder decides how it looks on disk.
//
// User-interface thread only (the writers run there); an encoder is used by
// one writer at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32.h"

// Writes value as a variable-length quantity (7 bits a byte, most significant
// group first, bit 7 on every byte but the last); returns the bytes written.
int VarLenWrite(FILE* stream, uint32_t value);

// MIDI clocks per metronome click of a time signature whose denominator is
// 128 >> denominatorCode (code 5 is a quarter, 4 an eighth).  Compound
// signatures (numerator divisible by 3, denominator 8 or more) click on the
// dotted beat.
int TicksPerBeat(int numerator, int denominatorCode);

// Microseconds per quarter note of a tempo in quarter notes per minute, for
// the tempo event: the score writer rounds to nearest, the track writer
// truncates.  Tempos too slow for 24 bits (below about 3.6 per minute, and
// zero or negative ones) give the slowest tempo the event can hold, 0xFFFFFF.
uint32_t TempoMicrosecondsRounded(double quartersPerMinute);
uint32_t TempoMicrosecondsTruncated(double quartersPerMinute);

enum class MidiTextKind : uint8_t {
    Text = 0x01,
    Copyright = 0x02,
    TrackName = 0x03,
    Lyric = 0x05,
    Marker = 0x06,
};

// How a note is ended.  The score writer sends a Note On with velocity 0 and
// never status 8n; the track writer sends a Note Off (8n, key, 0).  Each keeps
// its own form.
enum class NoteEndForm {
    ZeroVelocityNoteOn,
    NoteOffStatus,
};

class MidiFileEncoder {
public:
    MidiFileEncoder() = default;
    // Takes over a stream opened for binary writing at its start; finish()
    // closes it with File_Close.
    explicit MidiFileEncoder(FILE* stream) : stream_(stream) {}
    // A file that finish() has not completed is abandoned (see abandon()).
    ~MidiFileEncoder();
    MidiFileEncoder(const MidiFileEncoder&) = delete;
    MidiFileEncoder& operator=(const MidiFileEncoder&) = delete;

    // Opens path + "~new" through the file layer, without a buffer: the file
    // at path is replaced only by finish(), once every byte is written, so a
    // failed or cancelled write never leaves a partial file in its place.
    // False when it cannot be opened (with showError, after the error box
    // "Cannot open " and path).
    bool open(const WCHAR* path, bool showError);
    FILE* stream() const { return stream_; }

    // "MThd", length 6, format 1, the number of track chunks that follow
    // (set-up track included), division 256.
    void writeHeader(int trackCount);
    // "MTrk" and a length field to be filled in by finish().
    void beginTrack();
    // General MIDI on, full master volume, centred master balance, each at
    // delta 0; at the head of the first track.
    void writeSetupMessages();
    // FF kind, length, the text in the ANSI code page without terminator.
    // Empty texts are written too (length 0); skipping them is the caller's.
    void writeText(uint32_t delta, MidiTextKind kind, const WCHAR* text);
    // FF 51 03 and 24 bits (larger values are clamped to 0xFFFFFF).
    void writeTempo(uint32_t delta, uint32_t microsecondsPerQuarter);
    // FF 58 04 numerator, 7 - code, TicksPerBeat, 8.
    void writeTimeSignature(uint32_t delta, int numerator, int denominatorCode);
    // FF 59 02 sharps (negative: flats), 0 (major).
    void writeKeySignature(uint32_t delta, int sharps);

    // Channel messages on channels 1..16.  Data bytes are limited to 0..127;
    // a Note On's velocity to 1..127 so it can never end a note by accident.
    void writeNoteOn(uint32_t delta, int channel, int key, int velocity);
    void writeNoteOff(uint32_t delta, int channel, int key, NoteEndForm form);
    // Programs are numbered from 1 as in General MIDI; the byte is program - 1.
    void writeProgramChange(uint32_t delta, int channel, int program);
    void writeControlChange(uint32_t delta, int channel, int controller, int value);
    // Any other three-byte channel message (key pressure, pitch bend); the
    // status byte names the channel itself.
    void writeChannelMessage(uint32_t delta, uint8_t status, int first, int second);

    // FF 2F 00 and the track's length (bytes after its length field).
    void endTrack(uint32_t delta);
    // Fills in every track's length field, in track order, closes the file
    // and, for a file opened by open(), puts it in place of the old one.  A
    // track left open is taken to end at the end of the file.  False, with
    // the new file removed and an old one kept, when a byte, a length seek or
    // the close failed.
    bool finish();
    // Closes and removes a file opened by open() (the cancel path); the file
    // at path stays as it was.  False when the removal failed (text 25012 in
    // the error block).
    bool abandon();

private:
    struct TrackLength {
        long lengthField;  // file position of the 32-bit length
        uint32_t length;
        bool ended;
    };

    void putByte(int value);
    void putBytes(const void* bytes, size_t count);
    void putDelta(uint32_t delta);
    void putBigEndian(uint32_t value, int byteCount);
    // second null: a two-byte message.
    void channelMessage(uint32_t delta, int status, int channel, int first, const int* second);

    FILE* stream_ = nullptr;
    std::u16string path_;   // the file to replace; empty for a given stream
    std::u16string fresh_;  // path + "~new", where the bytes go
    std::vector<TrackLength> tracks_;
    bool shortWrite_ = false;
};

// The file layer's open-failure box: "Cannot open " and path.
void ShowCannotOpenFile(const WCHAR* path);
