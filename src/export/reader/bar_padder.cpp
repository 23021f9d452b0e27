/*
 * Fills what is left of a bar with rests, sharing one breakdown between two outputs. pad measures
 * the gap against the clock, then either hands a whole empty bar to emitBarRest or lets split
 * break the gap into note values for emitRest. The NIFF padder ignores the clock it is passed and
 * feeds each rest to its reader, while the MusicXML padder writes a note element and leaves the
 * length pending in the clock.
 */
#include "export/reader/bar_padder.h"

#include "export/musicxml/xml_writer.h"

namespace {

bool Below(const CBeatCounter& a, const CBeatCounter& b) {
    return a.compare(b) == 1;
}

}  // namespace

void CBarPadder::pad(ReaderClock& clock, const CBeatCounter& smallestUnit) {
    const CBeatCounter& bar = clock.timeSig;
    const CBeatCounter gap = bar.minus(clock.position);
    // Voice and tag are copied before anything is emitted, because emitting a rest can change the
    // clock and the rests of one gap must share them.
    const int32_t voice = clock.lastVoice;
    const int32_t tag = clock.lastTag;
    if (Below(gap, bar)) {
        split(clock, gap, CBeatCounter(1, clock.timeSig.denominator()), voice, tag, smallestUnit);
    } else {
        emitBarRest(clock, gap, voice, tag);
    }
}

// The unit is halved until it fits and then reused for the remainder. With 7/16 left in 4/4, 1/4
// leaves 3/16, 1/8 leaves 1/16 and 1/16 leaves nothing. Each recursion follows a cut of at least
// the floor, so it ends.
void CBarPadder::split(ReaderClock& clock, const CBeatCounter& gap, const CBeatCounter& startUnit,
                       int32_t voice, int32_t tag, const CBeatCounter& smallestUnit) {
    const CBeatCounter sixtyFourth(1, 64);
    const CBeatCounter floor = Below(sixtyFourth, smallestUnit) ? smallestUnit : sixtyFourth;
    if (Below(gap, floor)) return;
    CBeatCounter unit = startUnit;
    while (Below(gap, unit) && !Below(unit, floor)) {
        unit = CBeatCounter(unit.numerator(), unit.denominator() * 2);
    }
    if (Below(unit, floor)) return;
    split(clock, gap.minus(unit), unit, voice, tag, smallestUnit);
    emitRest(clock, unit, voice, tag);
}

void CBarPadderNiff::feed(const CBeatCounter& length, int32_t voice, int32_t tag, uint8_t shape,
                          int32_t barCount) {
    if (reader_.stop) return;
    RestRecord rest;
    rest.length = length;
    rest.voice = voice;
    rest.tag = tag;
    rest.shape = shape;
    rest.barCount = barCount;
    reader_.readRest(rest);
    reader_.preRead();
}

void CBarPadderNiff::emitRest(ReaderClock&, const CBeatCounter& length, int32_t voice,
                              int32_t tag) {
    uint8_t shape = 9;
    switch (length.denominator()) {
        case 1:
            shape = 2;
            break;
        case 2:
            shape = 3;
            break;
        case 4:
            shape = 4;
            break;
        case 8:
            shape = 5;
            break;
        case 16:
            shape = 6;
            break;
        case 32:
            shape = 7;
            break;
        case 64:
            shape = 8;
            break;
        default:
            break;
    }
    feed(length, voice, tag, shape, 0);
}

// Shape 2 is used whatever the meter; taking the shape from the denominator would give a 3/4 bar
// shape 4, that of a quarter rest.
void CBarPadderNiff::emitBarRest(ReaderClock&, const CBeatCounter& length, int32_t voice,
                                 int32_t tag) {
    feed(length, voice, tag, 2, 1);
}

const WCHAR* XmlNoteTypeName(int32_t denominator) {
    switch (denominator) {
        case 1:
            return u"whole";
        case 2:
            return u"half";
        case 4:
            return u"quarter";
        case 8:
            return u"eighth";
        case 16:
            return u"16th";
        case 32:
            return u"32nd";
        case 64:
            return u"64th";
        case 128:
            return u"128th";
        default:
            return nullptr;
    }
}

void CBarPadderXML::write(ReaderClock& clock, const CBeatCounter& length, int32_t voice,
                          int32_t tag, const WCHAR* type) {
    // With 8 divisions a whole note has 32 ticks, so 1/8 lasts 4 while 1/64 is refused. Testing
    // divisions_ itself is needed because zero divides evenly by any denominator and would pass as
    // duration 0.
    const int64_t perWhole = 4 * int64_t{divisions_};
    // A duration the divisions cannot express would be written wrong.
    if (divisions_ <= 0 || perWhole % length.denominator() != 0) throw CNiffWriterError(0, 0);
    const int64_t duration = length.numerator() * (perWhole / length.denominator());
    writer_.openBlock(u"note");
    writer_.openTag(u"rest/", u"\r\n");
    writer_.intElement(u"duration", static_cast<int32_t>(duration));
    if (voice != -1) writer_.intElement(u"voice", voice + 1);
    if (type != nullptr) writer_.textElement(u"type", type);
    writer_.closeTag(u"note");
    clock.setPending(voice, tag, length);
}

void CBarPadderXML::emitRest(ReaderClock& clock, const CBeatCounter& length, int32_t voice,
                             int32_t tag) {
    write(clock, length, voice, tag, XmlNoteTypeName(length.denominator()));
}

void CBarPadderXML::emitBarRest(ReaderClock& clock, const CBeatCounter& length, int32_t voice,
                                int32_t tag) {
    write(clock, length, voice, tag, u"whole");
}
