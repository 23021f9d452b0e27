// Decoding of staff-stream elements into the readers' records, and the small
// decoding functions the MusicXML, NIFF and MIDI writers call on raw
// elements.  Every function takes an element whose whole length the caller
// has checked lies inside its stream; malformed contents throw
// CNiffWriterError (code 0, value 0; the tuplet check code 1, value 4).
// Values the score editor never writes (articulation field 7, clef octave
// codes 5-7, ornament values above 4) decode to "none".
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "export/descriptions/description_items.h"
#include "export/reader/records.h"

class CGYReader;

// Mark element -> 1..9 bar-line styles, 10 end of system, 11 page mark,
// 12 end of score, 0 plain bar line (every other code).
int32_t ClassifyMark(const uint8_t* element);

struct NoteElementFields {
    int32_t voice = 0;
    CBeatCounter length;
    uint8_t noteheadShape = 0;
    int32_t durationCode = 0;
    int32_t dots = 0;
    int32_t headCount = 0;
    bool sameTime = false;
    bool stemDown = false;
    bool small = false;
    bool grace = false;
};
NoteElementFields DecodeNoteElement(const uint8_t* element);
int32_t DecodeArticulations(const uint8_t* element);

// Head i of a chord on an ordinary staff; throws on a tablature staff.  With
// wantTie the tie look-ahead runs from the chord for reader.
ExportHead DecodeNoteheadStaff(const uint8_t* element, int32_t staff, int32_t head,
                               const CGYReader* reader, bool wantTie);
// Head i of a chord on a tablature staff (steps above 19 capped for chord
// records when capStep is set).
ExportHead DecodeNoteheadTab(const uint8_t* element, int32_t staff, int32_t head,
                             const CGYReader* reader, bool wantTie, bool capStep = true);
ExportChord BuildExportChord(const uint8_t* element, const CGYReader* reader, int32_t staff,
                             bool wantReadAheads);

// The tuplet of a spanning mark of subtype 0; valid is false when its
// counted note count is 0.
TupletRecord DecodeTupletElement(const uint8_t* element, const CGYReader* reader, bool wantCount,
                                 bool& valid);
SlurRecord DecodeSlurElement(const uint8_t* element, const CGYReader* reader, bool wantSlurEnd);

struct TimeSigElement {
    FileExporting::CTimeSig timeSig;
    bool hidden = false;
    bool implied = false;  // byte 1 bit 3
};
// Throws for a numerator of 0, which no bar can be measured in, unless the
// element is the placeholder after a bar line (hidden, nothing decoded).
TimeSigElement DecodeTimeSigElement(const uint8_t* element);

// Key value 0 (none), 1..7 sharps, 8..14 flats; +64 when hidden.
int32_t DecodeKeyValue(uint8_t element);

// Payload of a kind-7 item of the streams in memory.
int32_t ItemPayloadLength(const uint8_t* element);
const uint8_t* ItemPayload(const uint8_t* element);

// length characters of element text at text (UTF-16LE from format version 3,
// else narrow in the ANSI code page).  The filter drops hidden runs (0x13 or
// 0x15 up to 0x14 or 0x16) and control characters; narrow text is always
// filtered.
std::u16string ElementText(const uint8_t* text, int32_t length, bool filter);
// Chord symbol of a chord item: root name, quality suffix, "/" and the bass.
std::u16string ChordSymbolText(const uint8_t* element);

struct EndingInfo {
    uint8_t barCount = 0;  // payload byte 2
    int32_t number = 1;    // last digit 1..9 in the text, 1 when none
};
EndingInfo EndingNumber(const uint8_t* element);
// Pedal mark (subtype 10): 2 release, 1 engage.
int32_t PedalMarkValue(const uint8_t* element);
// Ornament (subtype 12): trill 7, inverted mordent 2, mordent 1, turn 5,
// inverted turn 6; 0 for values the editor does not write.
int32_t OrnamentMarkValue(const uint8_t* element);
// MIDI pitch of a tablature head; throws for a staff that is not tablature.
int32_t TabNoteMidiPitch(const uint8_t* element, int32_t staff, int32_t head);

// Lyrics in line order: lines run from the highest lyric down, and among
// lyrics at the same height the one added last comes first.
class CGYLyricList {
public:
    virtual ~CGYLyricList() = default;
    struct Entry {
        std::unique_ptr<CNiffDescriptionText> lyric;
        int32_t line = 0;
    };

    void add(const CNiffDescriptionText& lyric);
    // perLyric for the lyrics of line 0, then line 1, ... up to the count.
    void forEachLine();
    void clear() { entries_.clear(); }
    const std::list<Entry>& entries() const { return entries_; }

protected:
    virtual void perLyric(CNiffDescriptionText& lyric, int32_t line) = 0;

private:
    std::list<Entry> entries_;
};
