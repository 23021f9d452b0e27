// Filling the unused rest of a bar with rests.  CBarPadder decides the rest
// values; CBarPadderNiff feeds each rest back into a reader as if it had been
// read, CBarPadderXML writes MusicXML rest notes.
//
// The smaller pieces are emitted first, so the larger rests end on the bar's
// end and fall on beats (3/8 left in 4/4 is an eighth, then a quarter); gaps
// below the smallest unit (at least 1/64) stay unfilled.
#pragma once

#include <cstdint>

#include "export/reader/reader.h"

class XmlWriter;

class CBarPadder {
public:
    virtual ~CBarPadder() = default;

    // One rest of a note value.
    virtual void emitRest(ReaderClock& clock, const CBeatCounter& length, int32_t voice,
                          int32_t tag) = 0;
    // One rest filling a whole empty bar.
    virtual void emitBarRest(ReaderClock& clock, const CBeatCounter& length, int32_t voice,
                             int32_t tag) = 0;

    // Fills the rest of the clock's current bar, in the clock's last voice.
    void pad(ReaderClock& clock, const CBeatCounter& smallestUnit);
    void split(ReaderClock& clock, const CBeatCounter& gap, const CBeatCounter& startUnit,
               int32_t voice, int32_t tag, const CBeatCounter& smallestUnit);
};

// Rests go back into the reader through readRest and preRead; nothing is
// emitted while the reader is stopped.
class CBarPadderNiff : public CBarPadder {
public:
    explicit CBarPadderNiff(CGYReader& reader) : reader_(reader) {}
    void emitRest(ReaderClock& clock, const CBeatCounter& length, int32_t voice,
                  int32_t tag) override;
    void emitBarRest(ReaderClock& clock, const CBeatCounter& length, int32_t voice,
                     int32_t tag) override;

private:
    void feed(const CBeatCounter& length, int32_t voice, int32_t tag, uint8_t shape,
              int32_t barCount);
    CGYReader& reader_;
};

// MusicXML rest notes at the writer's current depth; divisions are ticks per
// quarter note.  A rest that divisions cannot express exactly throws
// CNiffWriterError rather than writing a wrong duration.
class CBarPadderXML : public CBarPadder {
public:
    CBarPadderXML(XmlWriter& writer, int32_t divisions) : writer_(writer), divisions_(divisions) {}
    void emitRest(ReaderClock& clock, const CBeatCounter& length, int32_t voice,
                  int32_t tag) override;
    void emitBarRest(ReaderClock& clock, const CBeatCounter& length, int32_t voice,
                     int32_t tag) override;

private:
    void write(ReaderClock& clock, const CBeatCounter& length, int32_t voice, int32_t tag,
               const WCHAR* type);
    XmlWriter& writer_;
    int32_t divisions_;
};

// The MusicXML note type of a plain note value by its denominator; null for
// any other.
const WCHAR* XmlNoteTypeName(int32_t denominator);
