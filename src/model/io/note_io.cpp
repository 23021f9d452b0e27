/*
 * Turns one note into a byte record and back. Writer and reader walk the same fields in the same
 * order, so a change on one side needs its twin on the other and a version gate in the reader.
 * Chord entries carry their contour, or just its id in undo mode, and the notation parts go
 * through their own codec on the same bytes. A read clears the note's pointers and counts before
 * it fills the body, and when a step fails the outer function releases what was attached.
 */
#include "model/io/note_io.h"

#include <algorithm>
#include <cstring>

#include "model/contour.h"
#include "model/globals.h"
#include "model/io/contour_io.h"
#include "model/tracks.h"
#include "rhythm/notation_part_codec.h"
#include "unicode/utils/message.h"

namespace {

constexpr uint32_t kNoContourId = 0xFFFFFFFFu;
constexpr size_t kEntryPadding = 64;
// rhythmState is stored from this version on.
constexpr int32_t kRhythmStateVersion = 52;

// Contours and parts are freed while the counts still cover them. The counts go to zero
// afterwards, so a second release finds nothing to walk.
void ReleaseRead(NoteRecord* note) {
    FreeChordEntryContours(note, -1);
    note->chordCount = 0;
    FreeNotationParts(note->rhythmParts, note->rhythmPartCount);
    FreeNotationParts(note->notationParts, note->notationPartCount);
    note->rhythmPartCount = 0;
    note->notationPartCount = 0;
}

// Reads one of a note's arrays; the array stores just the parts read.
template <int32_t Capacity>
bool ReadStoredParts(NotationByteSource& source, int32_t version,
                     NotationPartArray<Capacity>& parts, int32_t& count) {
    // The parts are decoded into a full-size local array first, so a failed decode attaches no
    // storage to the note. A count of 0 or below holds nothing.
    NotationPart read[Capacity];
    if (!ReadNotationParts(source, version, read, Capacity, count)) return false;
    if (count > 0)
        std::memcpy(static_cast<void*>(parts.hold(count)), read,
                    sizeof(NotationPart) * static_cast<size_t>(count));
    return true;
}

// Reads one entry in the order WriteNoteRecord stores it. On failure the entry may be half filled;
// its contour pointer is set after the contour has been read completely, so the cleanup does not
// meet a partial one.
bool ReadChordEntry(RecordReader& in, ChordEntry& entry, int32_t version, bool undoMode,
                    uint32_t contourFormat) {
    entry.frequency = in.f32();
    entry.midiPitch = in.byteInWord();
    entry.level = in.u32();
    if (!in.ok()) return false;
    // An entry stored past the tenth lands here again: its contour goes.
    FreeContour(entry.contour);
    entry.contour = nullptr;
    entry.contourId = 0;
    if (undoMode) {
        // 0xFFFFFFFF, written for an entry without a contour, is kept here as it is.
        entry.contourId = in.u32();
    } else {
        NoteContour* contour = NewContourRecord();
        if (!contour) return false;
        if (!ReadContour(in, contour, version, contourFormat, false)) {
            FreeContour(contour);
            return false;
        }
        // A stored empty contour becomes a null pointer and uses up no id.
        if (contour->firstFrame == -1) {
            FreeContour(contour);
        } else {
            contour->id = g_contourIdCounter++;
            entry.contour = contour;
        }
    }
    return in.skip(kEntryPadding);
}

bool ReadNoteBody(RecordReader& in, NoteRecord* note, int32_t version, bool undoMode,
                  uint32_t contourFormat) {
    note->notatedStart = in.f32();
    note->notatedEnd = in.f32();
    note->start = in.f32();
    note->end = in.f32();
    note->analysedStart = in.f32();
    note->analysedEnd = in.f32();
    in.skip(8);
    const uint8_t stored = in.byteInWord();
    if (!in.ok()) return false;
    const uint8_t kept = std::min<uint8_t>(stored, kMaxChordEntries);
    note->chordCount = kept;
    if (kept == 0) std::memset(&note->chord[0], 0, sizeof note->chord[0]);
    for (uint32_t i = 0; i < stored; ++i) {
        // With 12 entries stored, kept is 10 and entries 10 and 11 both land in index 9, so the
        // stream stays in step with the stored count. With none stored the loop does not run, so
        // kept - 1u is not evaluated at zero.
        ChordEntry& entry = note->chord[std::min<uint32_t>(i, kept - 1u)];
        if (!ReadChordEntry(in, entry, version, undoMode, contourFormat)) return false;
    }
    note->scoreWord = in.u32();
    note->scoreByte = in.byteInWord();
    if (!in.ok()) return false;

    // The parts are read through the same reader, so the fixed fields below go on where the last
    // part ends.
    RecordByteSource source(in);
    if (!ReadStoredParts(source, version, note->rhythmParts, note->rhythmPartCount) ||
        !ReadStoredParts(source, version, note->notationParts, note->notationPartCount))
        return in.fail();

    for (uint32_t& word : note->rhythmWords) word = in.u32();
    note->chordLink = in.f32();
    note->spareBytes[0] = in.u8();
    note->spareBytes[1] = in.u8();
    note->filterScore = in.u8();
    note->flags = in.u8();
    if (version >= kRhythmStateVersion) {
        note->rhythmState = in.u32();
    } else {
        note->rhythmState = 0;
        // Older records have one byte here instead of the four-byte state.
        in.skip(1);
    }
    note->listIndex = in.u8();
    note->voice = in.u8();
    in.skip(1);
    return in.ok();
}

}  // namespace

void WriteNoteRecord(RecordWriter& out, const NoteRecord* note, bool undoMode) {
    out.f32(note->notatedStart);
    out.f32(note->notatedEnd);
    out.f32(note->start);
    out.f32(note->end);
    out.f32(note->analysedStart);
    out.f32(note->analysedEnd);
    // A second copy of start and end fills the eight bytes that ReadNoteBody skips.
    out.f32(note->start);
    out.f32(note->end);
    const uint8_t entries = std::min<uint8_t>(note->chordCount, kMaxChordEntries);
    out.byteInWord(entries);
    for (uint8_t e = 0; e < entries; ++e) {
        const ChordEntry& entry = note->chord[e];
        out.f32(entry.frequency);
        out.byteInWord(entry.midiPitch);
        out.u32(entry.level);
        if (undoMode)
            out.u32(entry.contour ? static_cast<uint32_t>(entry.contour->id) : kNoContourId);
        else
            WriteContour(out, entry.contour, kContourFormat, false);
        out.zeros(kEntryPadding);
    }
    out.u32(note->scoreWord);
    out.byteInWord(note->scoreByte);
    // A negative count is stored as 0, so -1 and 0 read back alike for the rhythm parts.
    const int32_t values = std::clamp(note->rhythmPartCount, 0, kRhythmPartCapacity);
    out.u32(static_cast<uint32_t>(values));
    for (int32_t i = 0; i < values; ++i) WriteNotationPart(note->rhythmParts[i], out.bytes());
    // Unlike the rhythm parts, "no notation parts" (-1) is stored as such.
    if (note->notationPartCount < 0) {
        out.u32(0xFFFFFFFFu);
    } else {
        const int32_t count = std::min(note->notationPartCount, kNotationPartCapacity);
        out.u32(static_cast<uint32_t>(count));
        for (int32_t i = 0; i < count; ++i) WriteNotationPart(note->notationParts[i], out.bytes());
    }
    for (uint32_t word : note->rhythmWords) out.u32(word);
    out.f32(note->chordLink);
    out.u8(note->spareBytes[0]);
    out.u8(note->spareBytes[1]);
    out.u8(note->filterScore);
    out.u8(note->flags);
    out.u32(note->rhythmState);
    out.u8(note->listIndex);
    out.u8(note->voice);
    out.u8(0);
}

bool WriteNoteRecord(FILE* stream, const NoteRecord* note, bool undoMode) {
    RecordWriter out;
    WriteNoteRecord(out, note, undoMode);
    return out.flushTo(stream);
}

bool ReadNoteRecord(RecordReader& in, NoteRecord* note, int32_t version, bool undoMode,
                    uint32_t contourFormat) {
    // The record is taken as fresh memory: nothing it points to is its own.
    note->rhythmParts = {};
    note->notationParts = {};
    note->rhythmPartCount = note->notationPartCount = 0;
    // These must be null before the body is read: on failure the cleanup visits the full set of
    // entries, also those the record did not reach.
    for (ChordEntry& entry : note->chord) entry.contour = nullptr;
    note->chordCount = 0;
    if (ReadNoteBody(in, note, version, undoMode, contourFormat)) return true;
    // The entries read so far count, whatever chordCount the failure left.
    note->chordCount = kMaxChordEntries;
    ReleaseRead(note);
    ShowMessageId(kMessageUnexpectedFileProblem);
    return false;
}

bool ReadNoteRecord(FILE* stream, NoteRecord* note, int32_t version, bool undoMode,
                    uint32_t contourFormat) {
    RecordReader in(stream);
    return ReadNoteRecord(in, note, version, undoMode, contourFormat);
}
