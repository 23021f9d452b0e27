// The "attributes" block of MusicXML measures: what changed since the last
// block is written once, in the order the format asks for.
#include <string_view>

#include "export/musicxml/xml_writer.h"
#include "export/values/beat_counter.h"
#include "score/model.h"

namespace {

struct Tuning {
    WCHAR step;
    int32_t octave;
};
// Lowest string first.  Guitar tuning for every tablature staff but the
// four-line (bass) one, which has no tuning of its own otherwise.
constexpr Tuning kSixStrings[6] = {{u'E', 2}, {u'A', 2}, {u'D', 3},
                                   {u'G', 3}, {u'B', 3}, {u'E', 4}};
constexpr Tuning kFourStrings[4] = {{u'E', 1}, {u'A', 1}, {u'D', 2}, {u'G', 2}};

}  // namespace

// The fresh XmlPartState clears the written and pending flags, so the new part states its
// divisions again. Divisions are raised to at least 1 because with 0 writeDuration would yield
// zero durations.
void XmlWriter::resetPart(int32_t staff, int32_t divisions, int32_t transposition) {
    part = XmlPartState{};
    part.staff = staff;
    part.divisions = divisions < 1 ? 1 : divisions;
    part.transposition = transposition;
}

void XmlWriter::openAttributesSection() {
    pushSection(&attributesSection);
    openSections();
}

// Records the clef and marks it pending; flushAttributes writes it when the section closes. An
// unchanged clef is dropped unless rearm is set. The pointer is stored, not the text, so sign must
// outlive its use in part.clefs.
void XmlWriter::setClef(int32_t staffIndex, const WCHAR* sign, int32_t line, int32_t octaveChange) {
    if (staffIndex < 0 || staffIndex >= XmlPartState::kMaxStaves) throw CNiffWriterError(0, 0);
    XmlClefState& clef = part.clefs[staffIndex];
    const bool same = clef.sign != nullptr && std::u16string_view(clef.sign) == sign &&
                      clef.line == line && clef.octaveChange == octaveChange;
    if (same && !clef.rearm) return;
    openAttributesSection();
    clef.sign = sign;
    clef.line = line;
    clef.octaveChange = octaveChange;
    clef.pending = true;
    clef.rearm = false;
}

void XmlWriter::setKey(int32_t fifths) {
    if (fifths == part.fifths && !part.keyRearm) return;
    openAttributesSection();
    part.fifths = fifths;
    part.keyPending = true;
    part.keyRearm = false;
}

// The symbol flag counts as part of the signature, so going from plain 4/4 to the common-time sign
// is written although the beats are equal.
void XmlWriter::setTime(int32_t code, int32_t beats, bool symbol) {
    if (code == part.timeCode && beats == part.timeBeats && symbol == part.timeSymbol &&
        !part.timeRearm) {
        return;
    }
    openAttributesSection();
    part.timeCode = code;
    part.timeBeats = beats;
    part.timeSymbol = symbol;
    part.timePending = true;
    part.timeRearm = false;
}

// Must run inside an open attributes section. Once it has run, a second call writes nothing until
// a setter marks something pending.
void XmlWriter::flushAttributes() {
    if (!part.divisionsWritten) {
        intElement(u"divisions", part.divisions);
        part.divisionsWritten = true;
    }
    if (part.keyPending) {
        openBlock(u"key");
        intElement(u"fifths", part.fifths);
        closeTag(u"key");
        part.keyPending = false;
    }
    if (part.timePending) {
        // The low three bits of the code pick the beat type: 5 gives 128 >> 5 = 4, and 4 gives 8.
        const int32_t beatType = 128 >> (part.timeCode & 7);
        if (part.timeSymbol && part.timeBeats == 2 && beatType == 2) {
            openTagWithAttribute(u"time symbol", u"cut", nullptr, nullptr, u"\r\n");
            // A tag opened with an attribute needs depth_ raised by hand, unlike openBlock in the
            // last branch; closeTag ends either form.
            ++depth_;
        } else if (part.timeSymbol && part.timeBeats == 4 && beatType == 4) {
            openTagWithAttribute(u"time symbol", u"common", nullptr, nullptr, u"\r\n");
            ++depth_;
        } else {
            openBlock(u"time");
        }
        intElement(u"beats", part.timeBeats);
        intElement(u"beat-type", beatType);
        closeTag(u"time");
        part.timePending = false;
    }
    for (int32_t index = 0; index < part.staves && index < XmlPartState::kMaxStaves; ++index) {
        XmlClefState& clef = part.clefs[index];
        if (!clef.pending) continue;
        openTagWithIntAttribute(u"clef number", index + 1, nullptr, nullptr, u"\r\n");
        ++depth_;
        textElement(u"sign", clef.sign);
        if (clef.line != 0) intElement(u"line", clef.line);
        if (clef.octaveChange != 0) intElement(u"clef-octave-change", clef.octaveChange);
        closeTag(u"clef");
        clef.pending = false;
    }
    const int32_t lines = g_staffLineCount[part.staff];
    const bool small = g_staffSmall[part.staff] != 0;
    if (!part.staffDetailsWritten && (lines != 5 || small)) {
        openBlock(u"staff-details");
        if (small) textElement(u"staff-type", u"editorial");
        if (lines != 5) {
            intElement(u"staff-lines", lines);
            if (g_staffTablature[part.staff] != 0) {
                const Tuning* tuning = lines == 4 ? kFourStrings : kSixStrings;
                for (int32_t line = 1; line <= lines && line <= 6; ++line) {
                    openTagWithIntAttribute(u"staff-tuning line", line, nullptr, nullptr, u"\r\n");
                    ++depth_;
                    charElement(u"tuning-step", tuning[line - 1].step);
                    intElement(u"tuning-octave", tuning[line - 1].octave);
                    closeTag(u"staff-tuning");
                }
            }
        }
        closeTag(u"staff-details");
    }
    // Set even when nothing was written, so the decision is made once per part, at the first
    // flush.
    part.staffDetailsWritten = true;
    if (!part.transpositionWritten && part.transposition != 0) {
        openBlock(u"transpose");
        intElement(u"chromatic", part.transposition);
        closeTag(u"transpose");
    }
    part.transpositionWritten = true;
}

// Does nothing unless the attributes section is the current one. The flush has to come before
// popSection, while the block can still take children.
void XmlWriter::closeAttributes() {
    if (currentSection_ != &attributesSection) return;
    if (attributesSection.opened) flushAttributes();
    popSection();
    part.attributesWritten = true;
}

// If the part has had no block yet, opening and closing one makes flushAttributes write at least
// the divisions.
void XmlWriter::ensureAttributes() {
    closeAttributes();
    if (part.attributesWritten) return;
    openAttributesSection();
    closeAttributes();
}

void XmlWriter::writeMultipleRest(int32_t bars) {
    closeAttributes();
    openAttributesSection();
    // Flushed by hand so that divisions and other attributes precede measure-style; the flush
    // inside closeAttributes then finds nothing left to write after it.
    flushAttributes();
    openBlock(u"measure-style");
    intElement(u"multiple-rest", bars);
    closeTag(u"measure-style");
    closeAttributes();
}
