/*
 * Turns one staff's element stream into the measures of a MusicXML part. WriteXmlMeasures builds a
 * MeasureWalk, whose run steps through the stream by element length and hands notes, clefs, keys
 * and times to the writer, while marks close bars through padBar. Two positions in the writer's
 * part steer it: the clock says where the music stands, outputPosition_ where the written XML
 * stands, and padBar brings them together before it fills a bar. At a system's end measureNumber_
 * is checked against the index and missing bars are added; a staff that disagrees raises
 * CNiffWriterError.
 */
#include "export/musicxml/measures.h"

#include <cmath>

#include "export/musicxml/musicxml_export.h"
#include "export/musicxml/part_passes.h"
#include "export/musicxml/xml_notes.h"
#include "export/reader/bar_padder.h"
#include "score/elements.h"
#include "score/model.h"

namespace {

struct ClefLook {
    const WCHAR* sign;
    int32_t line;
};

ClefLook ClefFor(int32_t type) {
    static constexpr ClefLook kClefs[11] = {
        {u"G", 1}, {u"G", 2}, {u"C", 1},   {u"C", 2},   {u"C", 3},          {u"C", 4},
        {u"F", 3}, {u"F", 4}, {u"TAB", 5}, {u"TAB", 3}, {u"percussion", 0},
    };
    if (type < 0 || type > 10) throw CNiffWriterError(0, 0);
    return kClefs[type];
}

// Codes 1 and 2 are one octave down and up, 3 and 4 two octaves. The codes 5 to 7, which three
// bits can also hold, count as no change instead of an error.
int32_t OctaveChange(int32_t code) {
    static constexpr int32_t kChanges[5] = {0, -1, 1, -2, 2};
    return code >= 0 && code <= 4 ? kChanges[code] : 0;
}

class MeasureWalk {
public:
    MeasureWalk(XmlWriter& writer, const CGYReaderIndexer& index, int32_t staff)
        : writer_(writer), index_(index), staff_(staff) {}

    void run();
    int32_t skipped = 0;

private:
    const uint8_t* stream() const { return g_staffStreams[staff_]; }
    int32_t length() const { return stream() ? g_staffStreamLengths[staff_] : 0; }
    void startSystemClock(const StaffSystemEntry* entry);
    void padBar(int32_t type);
    void mark(int32_t offset);
    void clef(const uint8_t* element);
    void music(const uint8_t* element);
    void item(const uint8_t* element);
    void key(const uint8_t* element);
    void time(const uint8_t* element);
    void endOfSystem(int32_t offset);
    void endOfScore();
    // The number written: one less than the count after a pickup.
    int32_t writtenMeasureNumber() const { return measureNumber_ - (index_.pickup() ? 1 : 0); }

    XmlWriter& writer_;
    const CGYReaderIndexer& index_;
    int32_t staff_;
    // The measure being filled, counted from 1 even with a pickup, because it is compared with the
    // index's bar totals.
    int32_t measureNumber_ = 1;
    int32_t system_ = 0;
    // Number of the current system's first measure: after systems of 4 and 5 bars it is 1 + 4 + 5
    // = 10.
    int32_t barsBefore_ = 1;
    // Despite the name it is cleared in endOfSystem and not at bar lines, so it tells whether the
    // system has had a note or rest. mark needs this for code 2.
    bool barHasNotes_ = false;
    bool barHasContent_ = false;
    bool timeSeen_ = false;
    const WCHAR* clefSign_ = nullptr;
    int32_t clefLine_ = 0;
    XmlClefContext clef_;
    // These references are bound through writer_, so they must stay declared after it: members are
    // initialised in declaration order.
    ReaderClock& clock_ = writer_.part.clock;
    CBeatCounter& outputPosition_ = writer_.part.outputPosition;
    // True while the writer's depth is that of the open measure's content. It goes false for good
    // when padBar ends the last measure.
    bool measureDepthOpen_ = false;
    bool finished_ = false;
};

void MeasureWalk::startSystemClock(const StaffSystemEntry* entry) {
    if (entry == nullptr) return;
    clock_.timeSig = entry->timeSig;
    clock_.queue = entry->barTimeSigs;
    clock_.popTimeSig();
}

void MeasureWalk::run() {
    if (PartMidiSettings(staff_, nullptr).percussion) {
        CGYReaderDrumSoundEnumerator drums;
        drums.setSource(g_staffStreams[staff_], staff_);
        drums.enumerate(writer_.part.drumUsed, writer_.part.drumNumbers);
        writer_.part.percussion = true;
    }
    clock_.reset();
    startSystemClock(index_.entry(0, staff_));
    clock_.position = CBeatCounter();
    // A pickup is a measure that bar numbering passes over: it is bar 0 and
    // the first whole bar is bar 1, as readers number it when they check bars.
    writer_.openTagWithIntAttribute(u"measure number", writtenMeasureNumber(), nullptr,
                                    index_.pickup() ? u" implicit=\"yes\"" : nullptr, u"\r\n");
    writer_.setDepth(writer_.depth() + 1);
    measureDepthOpen_ = true;
    writer_.scanEndings(stream(), 0, length(), true);

    for (int32_t offset = 0; offset < length() && !finished_;) {
        // Elements differ in size, so each step relies on the length just read. A length of 0
        // would hold the loop at the same offset, hence the error.
        const int32_t size = ScoreElementLengthIn(stream(), length(), offset, g_scoreFormatVersion);
        if (size == 0) throw CNiffWriterError(0, 0);
        const uint8_t* element = stream() + offset;
        const ScoreElementKind kind = ElementKind(element[0]);
        if (kind != kElementMark) barHasContent_ = true;
        switch (kind) {
            case kElementMark:
                // A bar line, print element or measure tag cannot stand inside attributes, so an
                // open block is ended before the mark is handled.
                writer_.closeAttributes();
                mark(offset);
                break;
            case kElementClef:
                clef(element);
                break;
            case kElementKeySignature:
                key(element);
                break;
            case kElementTimeSignature:
                time(element);
                break;
            case kElementChord:
            case kElementRest:
            case kElementSymbol:
                music(element);
                break;
            case kElementItem:
                item(element);
                break;
        }
        offset += size;
    }
    // A stream without an end-of-score mark ends at its length.
    if (!finished_) endOfScore();
}

void MeasureWalk::music(const uint8_t* element) {
    // A part never starts its music before its attributes.
    writer_.ensureAttributes();
    const ScoreElementKind kind = ElementKind(element[0]);
    if (kind != kElementSymbol) {
        // The pedal, segno and coda marks of this note or rest, even when
        // the note itself is left out.
        writer_.scanSegnoCoda(stream(), static_cast<int32_t>(element - stream()), length());
        writer_.writeNoteDirections();
        barHasNotes_ = true;
    }
    // Nothing is written for these two. They leave before the skip test, so they never add to the
    // count of elements left out.
    if (element[0] == 0x7E || element[0] == kEmptySymbol) return;
    // Once a note or rest has failed to fit, the rest of the bar is dropped and counted too: if
    // the third of five notes fails, skipped grows by 3. padBar clears the flag.
    if (writer_.part.skipRestOfBar) {
        ++skipped;
        return;
    }
    if (kind == kElementSymbol) {
        XmlReadLineElement(writer_, element);
        return;
    }
    const bool written = kind == kElementChord ? XmlWriteChord(writer_, element, clef_)
                                               : XmlWriteRest(writer_, element);
    if (!written) {
        writer_.part.skipRestOfBar = true;
        ++skipped;
    }
}

void MeasureWalk::item(const uint8_t* element) {
    // Other items are written by the note or rest they follow.
    const int32_t code = element[0] >> 3;
    if (code == 18) writer_.registerHairpin(element, 2);
    if (code == 19) writer_.registerHairpin(element, 1);
}

// Ends the current measure. The order matters: level the output with the clock, fill the bar, move
// the clock on, write the right bar line inside the measure, then lower the depth and open the
// next measure with the left bar line that writeBarline returned.
void MeasureWalk::padBar(int32_t type) {
    if (!measureDepthOpen_) throw CNiffWriterError(0, 0);  // more bars than the index gives
    writer_.ensureAttributes();
    const int32_t divisions = writer_.part.divisions;
    clock_.commit(-1, false);
    const CBeatCounter target = clock_.voices[0].position;
    const CBeatCounter offset = outputPosition_.minus(target);
    if (offset.isNonZero()) {
        // A result of 2 means the output is ahead of the music and has to go back. In the other
        // case the difference is negated, so the duration is positive either way.
        const bool back = offset.compare(CBeatCounter()) == 2;
        const CBeatCounter amount = back ? offset : CBeatCounter().minus(offset);
        // Positions are fractions of a whole note and durations are counted in divisions. With 8
        // divisions to the quarter a whole has 32, so 1/4 becomes 8, while 1/12 does not divide
        // evenly and stops the export.
        const int64_t perWhole = 4 * int64_t{divisions};
        if (perWhole % amount.denominator() != 0) throw CNiffWriterError(0, 0);
        writer_.openBlock(back ? u"backup" : u"forward");
        writer_.intElement(u"duration", static_cast<int32_t>(amount.numerator() *
                                                             (perWhole / amount.denominator())));
        writer_.closeTag(back ? u"backup" : u"forward");
    }
    outputPosition_ = target;
    clock_.position = target;
    CBarPadderXML padder(writer_, divisions);
    padder.pad(clock_, CBeatCounter(1, 4 * divisions));
    clock_.nextBar();
    outputPosition_ = CBeatCounter();
    writer_.part.skipRestOfBar = false;
    writer_.part.barWritten = false;
    const int32_t left = writer_.writeBarline(type, u"right");
    writer_.setDepth(writer_.depth() - 1);
    measureDepthOpen_ = false;
    const int32_t closed = measureNumber_++;
    // With 4 bars in all, closing bar 4 returns here with its end tag unwritten and
    // measureDepthOpen_ false, so a further padBar throws instead of starting a fifth measure.
    if (closed >= index_.totalBars()) return;  // the last measure ends at the score's end
    writer_.closeTagInline(u"measure", false);
    writer_.openTagWithIntAttribute(u"measure number", writtenMeasureNumber(), nullptr, nullptr,
                                    u"\r\n");
    writer_.setDepth(writer_.depth() + 1);
    measureDepthOpen_ = true;
    writer_.writeBarline(left, u"left");
}

// Code 2 before any note of the system draws a left bar line and closes nothing; after notes it
// closes the bar, as the other codes up to 8 do. Codes 10 to 15 and from 19 on also close a bar,
// but with type 0.
void MeasureWalk::mark(int32_t offset) {
    const int32_t code = stream()[offset] >> 3;
    if (code == 2 && !barHasNotes_) {
        writer_.scanEndings(stream(), offset, length(), false);
        writer_.writeBarline(2, u"left");
        barHasNotes_ = true;
    } else if (code <= 8 || (code >= 10 && code <= 15) || code >= 19) {
        writer_.resetAccidentalsAtBarline();
        // The bars a multi-bar rest covers after its first one.
        for (; writer_.part.extraBars > 0; --writer_.part.extraBars) padBar(0);
        padBar(code <= 8 ? code : 0);
        timeSeen_ = false;
        writer_.scanEndings(stream(), offset, length(), true);
    } else if (code == 9) {
        writer_.openBlock(u"print");
        writer_.openBlock(u"measure-layout");
        writer_.intElement(u"measure-distance", static_cast<int32_t>(std::trunc(g_xmlScale * 100)));
        writer_.closeTag(u"measure-layout");
        writer_.closeTag(u"print");
    } else if (code == 16) {
        endOfSystem(offset);
    } else if (code == 18) {
        endOfScore();
    }
}

void MeasureWalk::endOfSystem(int32_t offset) {
    if (BarIsUnfinished(clock_, barHasContent_)) padBar(10);
    CBeatCounter longest;
    int32_t systemBars = 0;
    index_.longest(system_, longest, systemBars);
    // The sum is the measure number due after this system. If the second system has 4 bars and
    // barsBefore_ is 6, that is 10; with measureNumber_ at 8, two bars are padded. A negative
    // result means the staff closed more bars than the index counted.
    int32_t missing = systemBars + barsBefore_ - measureNumber_;
    if (missing < 0) throw CNiffWriterError(0, 0);
    // Up to and including the score's last measure, which stays open.
    for (; missing > 0 && measureNumber_ <= index_.totalBars(); --missing) padBar(10);
    ++system_;
    barsBefore_ += systemBars;
    // The print element goes into the next system's first measure, which padBar has already
    // opened. After the last measure there is none, and no index entry is required.
    if (measureNumber_ <= index_.totalBars()) {
        const StaffSystemEntry& next = index_.requireEntry(system_, staff_);
        writer_.openTag(u"print new-system=\"yes\"/", u"\r\n");
        writer_.part.timeRearm = true;
        for (XmlClefState& clef : writer_.part.clefs) clef.rearm = true;
        startSystemClock(&next);
    }
    writer_.scanEndings(stream(), offset, length(), true);
    barHasNotes_ = barHasContent_ = timeSeen_ = false;
}

// Reached from the end mark or, without one, from run. If padBar has already lowered the depth, it
// is raised just for the wedges, and the end tag is written without lowering it again.
void MeasureWalk::endOfScore() {
    if (finished_) return;
    finished_ = true;
    // A wedge never runs on into the next part.
    if (!measureDepthOpen_) writer_.setDepth(writer_.depth() + 1);
    writer_.finishWedges();
    if (!measureDepthOpen_) writer_.setDepth(writer_.depth() - 1);
    if (measureDepthOpen_) {
        writer_.closeTag(u"measure");
    } else {
        writer_.closeTagInline(u"measure", false);
    }
}

void MeasureWalk::clef(const uint8_t* element) {
    const ClefLook look = ClefFor((element[0] >> 3) & 15);
    // An octave clef (treble 8va for the piano's top, bass 8vb for its
    // bottom) differs from the plain one only in its octave change: without
    // it every note after it would be written an octave off.
    const int32_t octaveChange = OctaveChange(element[1] & 7);
    // clefSign_ is null until the first clef, so that one is always written. Later a clef is
    // dropped when sign, line and octave change all match.
    if (clefSign_ != nullptr && std::u16string_view(clefSign_) == look.sign &&
        clefLine_ == look.line && clef_.octaveChange == octaveChange) {
        return;
    }
    writer_.setClef(0, look.sign, look.line, octaveChange);
    clefSign_ = look.sign;
    clefLine_ = look.line;
    clef_ = XmlClefContext{look.sign, look.line, OctaveChange(element[1] & 7)};
}

// The count is in bits 4 to 6 and bit 3 means sharps: upper bits 00111 give 3 fifths, 00110 give
// -3. The comparison has to come before the new value is stored.
void MeasureWalk::key(const uint8_t* element) {
    if (element[0] & 0x80) return;
    const int32_t count = (element[0] >> 4) & 7;
    const int32_t fifths = (element[0] & 8) ? count : -count;
    if (writer_.part.keyRearm || fifths != writer_.part.fifths) writer_.setKey(fifths);
    writer_.part.fifths = fifths;
    writer_.setKeyAccidentals(false);
}

// One time signature is accepted per bar. Those passed over for their flag bits do not set
// timeSeen_, so a later one in the same bar still counts.
void MeasureWalk::time(const uint8_t* element) {
    if (timeSeen_ || (element[1] & 0x80) || (element[1] & 0x08)) return;
    const int32_t beats = element[0] >> 3;
    if (beats == 0) throw CNiffWriterError(0, 0);
    timeSeen_ = true;
    writer_.setTime(element[1] & 7, beats, (element[1] & 0x20) != 0);
}

}  // namespace

int32_t WriteXmlMeasures(XmlWriter& writer, const CGYReaderIndexer& index, int32_t staff) {
    MeasureWalk walk(writer, index, staff);
    walk.run();
    return walk.skipped;
}
