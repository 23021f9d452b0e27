/*
 * Turns the note, rest and line elements of a staff stream into MusicXML. XmlReadLineElement
 * writes nothing itself: it stores tuplets, slurs, ties, pedal marks and ornaments in the writer's
 * part, so it must see them before the note they belong to. XmlWriteChord and XmlWriteRest first
 * call moveToVoice to place the element in the bar, then write the note using that stored state,
 * and last advance the clock and the output position. Separate readers started from the part's
 * clock do the look-aheads for beams, ties and tuplets.
 */
#include "export/musicxml/xml_notes.h"

#include <algorithm>

#include "export/reader/bar_padder.h"
#include "export/reader/decode.h"
#include "export/reader/read_aheads.h"
#include "score/elements.h"
#include "score/model.h"
#include "unicode/utils/str.h"

namespace {

// Indexed by the step 0..6 that XmlStepAndOctave returns, with C as 0.
constexpr WCHAR kStepLetters[] = u"CDEFGAB";

using FileExporting::IsZero;

// A reader standing at element with the part's bar clock, for look-aheads.
CGYReader AskingReader(const XmlWriter& writer, const uint8_t* element) {
    CGYReader reader;
    reader.clock = writer.part.clock;
    reader.setSource(element, writer.part.staff);
    return reader;
}

// Whether the next chord of a voice continues a beam.
class CGYReaderNextBeam : public CGYReader {
public:
    explicit CGYReaderNextBeam(int32_t voice) : voice_(voice) {}
    void readStem(const ExportChord& chord) override {
        CGYReader::readStem(chord);
        // Grace notes and other voices are passed over; the first remaining chord decides and
        // stops the reader. If none comes, continues stays false and the beam ends.
        if (chord.voice != voice_ || chord.grace) return;
        continues = chord.beamed && !chord.beamStart;
        stop = 1;
    }
    // Every chord counts, whether it fits into the look-ahead's bar or not.
    bool skipsBarEnd() const override { return true; }
    bool continues = false;

private:
    int32_t voice_;
};

// Alteration of a NIFF accidental shape, and its MusicXML name.
int32_t ShapeAlteration(int32_t shape) {
    // Shape 0 (no accidental) and shape 3 (natural) both give 0, so a caller that must tell them
    // apart has to test the shape itself.
    static constexpr int32_t kAlterations[8] = {0, -2, -1, 0, 1, 2, -1, 1};
    return shape >= 0 && shape < 8 ? kAlterations[shape] : 0;
}

const WCHAR* AccidentalName(int32_t shape) {
    // MusicXML 2.0 names the double flat "flat-flat".
    static constexpr const WCHAR* kNames[8] = {nullptr,         u"flat-flat",    u"flat",
                                               u"natural",      u"sharp",        u"double-sharp",
                                               u"natural-flat", u"natural-sharp"};
    return shape >= 1 && shape < 8 ? kNames[shape] : nullptr;
}

// Each code doubles the value before it, from 0 for a 128th through 5 for a quarter to 8 for a
// breve.
const WCHAR* TypeName(int32_t code) {
    static constexpr const WCHAR* kTypes[9] = {u"128th",   u"64th", u"32nd",  u"16th", u"eighth",
                                               u"quarter", u"half", u"whole", u"breve"};
    return code >= 0 && code <= 8 ? kTypes[code] : nullptr;
}

}  // namespace

// Accidental memory.

PartAccidental& XmlWriter::accidental(int32_t step, int32_t octave) {
    // An entry is created at its first lookup with the alteration the key gives the letter. With
    // fifths 2 the prefix "FC" makes F and C sharp; with -3 the prefix "BEA" makes B, E and A
    // flat. Later lookups return the stored entry, so a change of part.fifths alone does not reach
    // it.
    auto [entry, created] = part.accidentals.try_emplace({step, octave});
    if (created) {
        const int32_t fifths = part.fifths;
        const std::u16string_view sharps = u"FCGDAEB";
        const std::u16string_view flats = u"BEADGCF";
        const WCHAR letter = kStepLetters[step];
        if (fifths > 0 && sharps.substr(0, fifths).find(letter) != std::u16string_view::npos) {
            entry->second.alteration = 1;
        } else if (fifths < 0 &&
                   flats.substr(0, -fifths).find(letter) != std::u16string_view::npos) {
            entry->second.alteration = -1;
        }
    }
    return entry->second;
}

// With untiedOnly false the whole memory is dropped, and the next lookups start again from the
// key.
void XmlWriter::setKeyAccidentals(bool untiedOnly) {
    if (part.fifths > 7 || part.fifths < -7) throw CNiffWriterError(0, 0);
    // Entries are made from the key when next looked up; tied-over entries
    // are kept when only the untied ones are reset.
    for (auto entry = part.accidentals.begin(); entry != part.accidentals.end();) {
        if (untiedOnly && entry->second.tiedOver) {
            ++entry;
        } else {
            entry = part.accidentals.erase(entry);
        }
    }
}

// An F sharpened by an accidental and tied over the bar line must stay sharp for the tied note
// although the bar's other accidentals lapse. The restoreAfterTie mark lets XmlWriteChord drop the
// entry once the tie has ended.
void XmlWriter::resetAccidentalsAtBarline() {
    for (auto& [key, entry] : part.accidentals) {
        if (entry.tiedOver) entry.restoreAfterTie = true;
    }
    setKeyAccidentals(true);
}

void XmlWriter::setAccidental(int32_t step, int32_t octave, int32_t alteration) {
    PartAccidental& entry = accidental(step, octave);
    entry.alteration = alteration;
    // An accidental written in the present bar holds in its own right, so the end of a tie must
    // not erase it.
    entry.restoreAfterTie = false;
}

void XmlWriter::setTiedOver(int32_t step, int32_t octave, bool tiedOver) {
    accidental(step, octave).tiedOver = tiedOver;
}

int32_t XmlWriter::accidentalAt(int32_t step, int32_t octave) {
    return accidental(step, octave).alteration;
}

// Placement and durations.

int32_t XmlWriter::writeDuration(const CBeatCounter& length) const {
    const int64_t perWhole = 4 * int64_t{part.divisions};
    if (perWhole % length.denominator() != 0) throw CNiffWriterError(0, 0);
    return static_cast<int32_t>(length.numerator() * (perWhole / length.denominator()));
}

// Brings the output to the place where the voice's next element starts. With sameTime that is the
// clock's present position, otherwise the voice's own position. False means the length does not
// fit into the bar: nothing has been written then, but the clock may already have moved.
bool XmlWriter::moveToVoice(int32_t voice, bool sameTime, const CBeatCounter& length) {
    ReaderClock& clock = part.clock;
    const int32_t v = voice < 0 ? 0 : voice;
    if (sameTime) {
        clock.syncVoice(v);
    } else {
        clock.commit(v, true);
        clock.position = clock.voices[v].position;
    }
    const CBeatCounter start = sameTime ? clock.position : clock.voices[v].position;
    if (!clock.fitsInBar(length)) return false;
    // A positive offset means the output is past the start. Output at 3/4 and start at 0 give a
    // backup of 3/4; output at 1/4 and start at 1/2 give -1/4, which is negated for a forward of
    // 1/4.
    const CBeatCounter offset = part.outputPosition.minus(start);
    if (!IsZero(offset)) {
        const bool back = offset.compare(CBeatCounter()) == 2;
        openBlock(back ? u"backup" : u"forward");
        intElement(u"duration", writeDuration(back ? offset : CBeatCounter().minus(offset)));
        closeTag(back ? u"backup" : u"forward");
    }
    // From here on the output stands at the element's start; the callers add its length after
    // writing it.
    part.outputPosition = start;
    return true;
}

// Ties, tuplets and notations.

int32_t XmlWriter::writeTie(int32_t voice, int32_t slot, bool grace, bool cue, bool startsTie) {
    const int32_t v = voice < 0 ? 0 : voice;
    if (slot < 0 || slot >= 32 || v > 3) throw CNiffWriterError(0, 0);
    int32_t flags = 0;
    // The stop is handled before the start, because both use the same slot and a continuing tie
    // has to be closed before it is opened again.
    if (part.tieOpen[v][slot]) {
        if (!cue) EmptyElement(*this, u"tie type=\"stop\"/");
        part.tieOpen[v][slot] = false;
        flags |= 2;
    }
    if (part.tieMark && !grace && startsTie) {
        if (part.tieOpen[v][slot]) throw CNiffWriterError(0, 0);
        if (!cue) EmptyElement(*this, u"tie type=\"start\"/");
        part.tieOpen[v][slot] = true;
        flags |= 1;
    }
    return flags;
}

// Expresses the tuplet's span as a number of normal notes, if possible in its own unit. For three
// eighths in a quarter the span is 1/4 and the unit 8; with 3 divisions a is min(12, 8) = 8, so
// normal becomes 1 * (8 / 4) = 2 and the type an eighth.
void XmlWriter::writeTimeModification(int32_t voice) {
    const XmlPartState::Tuplet& tuplet = part.tuplets[voice < 0 ? 0 : voice];
    if (!tuplet.armed && !tuplet.active) return;
    const int32_t n = tuplet.span.numerator();
    const int32_t q = tuplet.span.denominator();
    const int32_t m = std::max(tuplet.unit, q);
    const int32_t a = std::min(4 * part.divisions, m);
    int32_t normal = n;
    int32_t typeDenominator = q;
    // If a is no multiple of the span's denominator, the span's own numerator and denominator are
    // kept.
    if (a % q == 0) {
        normal = n * (a / q);
        typeDenominator = a;
    }
    openBlock(u"time-modification");
    intElement(u"actual-notes", tuplet.actual);
    intElement(u"normal-notes", normal);
    // A denominator that is no note value has no type to name.
    if (const WCHAR* type = XmlNoteTypeName(typeDenominator)) textElement(u"normal-type", type);
    closeTag(u"time-modification");
}

// Each group is pushed as an optional section, and openSections is called just before a child is
// written, so groups without marks leave no empty tags. The order of the groups is the order of
// the output. byte2 and byte3 carry the chord's marks, and XmlWriteChord passes 0 for them after
// the first head so that they appear once.
void XmlWriter::writeNotations(int32_t voice, int32_t notatedTicks, int32_t string, int32_t fret,
                               uint8_t byte2, uint8_t byte3, int32_t tieFlags, bool firstHead,
                               bool grace) {
    const int32_t v = voice < 0 ? 0 : voice;
    CXMLOptionalSection notations(u"notations");
    pushSection(&notations);

    CXMLOptionalSection ornaments(u"ornaments");
    pushSection(&ornaments);
    static constexpr const WCHAR* kOrnaments[8] = {
        nullptr, u"mordent/", u"inverted-mordent/", nullptr,
        nullptr, u"turn/",    u"inverted-turn/",    u"trill-mark/"};
    if (part.ornament > 0 && part.ornament < 8 && kOrnaments[part.ornament] != nullptr) {
        openSections();
        EmptyElement(*this, kOrnaments[part.ornament]);
    }
    popSection();

    CXMLOptionalSection articulations(u"articulations");
    pushSection(&articulations);
    // The top three bits hold one value, so staccato (5), staccatissimo (6) and fermata (1 to 4)
    // exclude one another.
    const int32_t field = byte2 >> 5;
    struct Mark {
        bool on;
        const WCHAR* text;
    };
    const Mark articulationMarks[] = {{(byte3 & 2) != 0, u"strong-accent/"},
                                      {(byte3 & 1) != 0, u"accent/"},
                                      {(byte3 & 4) != 0, u"tenuto/"},
                                      {field == 5, u"staccato/"},
                                      {field == 6, u"staccatissimo/"}};
    for (const Mark& mark : articulationMarks) {
        if (!mark.on) continue;
        openSections();
        EmptyElement(*this, mark.text);
    }
    popSection();

    CXMLOptionalSection technical(u"technical");
    pushSection(&technical);
    const Mark technicalMarks[] = {{(byte3 & 16) != 0, u"down-bow/"},
                                   {(byte3 & 8) != 0, u"up-bow/"},
                                   {(byte3 & 32) != 0, u"open-string/"},
                                   {(byte3 & 64) != 0, u"stopped/"}};
    for (const Mark& mark : technicalMarks) {
        if (!mark.on) continue;
        openSections();
        EmptyElement(*this, mark.text);
    }
    if (string >= 0) {
        openSections();
        // The stream counts strings from 0 at the lowest, MusicXML from 1 at the highest: on six
        // lines string 0 becomes 6 and string 5 becomes 1.
        intElement(u"string", g_staffLineCount[part.staff] - string);
        intElement(u"fret", fret);
    }
    popSection();

    if (field >= 1 && field <= 4) {
        openSections();
        EmptyElement(*this, u"fermata/");
    }

    // Grace notes take no time, so they neither start nor use up slurs and tuplets.
    if (!grace) {
        WCHAR rest[32];
        // Lengths are counted down once per chord, at its first head; doing it for each head would
        // end slurs and tuplets too early.
        if (firstHead) {
            bool started = false;
            for (int32_t slot = 0; slot < XmlPartState::kSlurSlots; ++slot) {
                XmlPartState::Slur& slur = part.slurs[slot];
                if (!slur.inUse || slur.voice != v) continue;
                if (!slur.active) {
                    // A waiting slur starts only while slurPending is set, and at most one starts
                    // per note.
                    if (!part.slurPending || started) continue;
                    FormatText(rest, 32, u" number=\"%d\"/", slot + 1);
                    openSections();
                    openTagWithAttribute(u"slur type", u"start", nullptr, rest, u"\r\n");
                    slur.active = true;
                    started = true;
                }
                // The slur's length runs from its first note's start.
                slur.remainingTicks -= notatedTicks;
                if (slur.remainingTicks <= 0) {
                    FormatText(rest, 32, u" number=\"%d\"/", slot + 1);
                    openSections();
                    openTagWithAttribute(u"slur type", u"stop", nullptr, rest, u"\r\n");
                    // Clearing the slot frees its number for the next slur that XmlReadLineElement
                    // reads.
                    slur = XmlPartState::Slur{};
                }
            }
            if (started) part.slurPending = false;
        }
        if (tieFlags & 2) {
            openSections();
            EmptyElement(*this, u"tied type=\"stop\"/");
        }
        if (tieFlags & 1) {
            openSections();
            EmptyElement(*this, u"tied type=\"start\"/");
        }
        XmlPartState::Tuplet& tuplet = part.tuplets[v];
        if (firstHead && (tuplet.armed || tuplet.active)) {
            // A voice holds one tuplet at a time, so the voice number serves as the tuplet's
            // number.
            FormatText(rest, 32, u" number=\"%d\"/", v + 1);
            if (tuplet.armed) {
                openSections();
                openTagWithAttribute(u"tuplet type", u"start", nullptr, rest, u"\r\n");
                tuplet.armed = false;
                tuplet.active = true;
            }
            // The tuplet's length and count run from its first note.
            tuplet.remainingTicks -= notatedTicks;
            --tuplet.remainingNotes;
            // Whichever runs out first, ticks or notes, ends the tuplet. A multi-bar rest passes 0
            // ticks and so moves just the count.
            if (tuplet.remainingTicks <= 0 || tuplet.remainingNotes <= 0) {
                openSections();
                openTagWithAttribute(u"tuplet type", u"stop", nullptr, rest, u"\r\n");
                tuplet = XmlPartState::Tuplet{};
            }
        }
    }
    popSection();
}

// The steps of positions.

void XmlStepAndOctave(const XmlClefContext& clef, int32_t staff, int32_t position, int32_t& step,
                      int32_t& octave) {
    const int32_t p = position + 12;
    const std::u16string_view sign = clef.sign != nullptr ? clef.sign : u"G";
    const bool tablature = g_staffTablature[staff] != 0;
    int32_t diatonic = 0;
    if (sign == u"C" && !tablature) {
        const int32_t i = std::clamp(p - 2 * clef.line + 13, 0, 48);
        diatonic = i + 5;
        octave = diatonic / 7;
    } else if (sign == u"F" || tablature) {
        const int32_t line = tablature ? 4 : clef.line;
        const int32_t i = std::clamp(p - 2 * line + 15, 0, 48);
        diatonic = i + 6;
        octave = diatonic / 7 - 1;
    } else {
        const int32_t line = clef.line == 0 ? 2 : clef.line;
        const int32_t lines = g_staffLineCount[staff];
        const int32_t k = lines == 1 ? 4 : lines == 2 ? 1 : lines == 3 ? -2 : 0;
        int32_t i = p + 4 - 2 * line - k;
        // On two or three lines the distance from 12 is halved, so an i of 16 becomes 14.
        if (lines == 2 || lines == 3) i = (i - 12) / 2 + 12;
        i = std::clamp(i + 7, 0, 49);
        diatonic = i + 4;
        octave = diatonic / 7 + 1;
    }
    step = diatonic % 7;
    // The clef's octave change is added after the division, so it moves the octave and leaves the
    // step alone.
    octave += clef.octaveChange;
}

// Elements.

void XmlReadLineElement(XmlWriter& writer, const uint8_t* element) {
    XmlPartState& part = writer.part;
    switch ((element[0] >> 3) & 15) {
        case 0: {
            // With element[4] at 15 and a count of 3, the unit is 128 / 16 = 8 and the notated
            // length 16 * 3 * 8 = 384 ticks, three eighths. The two top bits of element[2] are the
            // voice and the rest belongs to the span.
            const int32_t actual = element[3] & 127;
            const int32_t unit = 128 / (element[4] + 1);
            const int32_t spanTicks = (((element[2] & 63) << 8) | element[1]) * 8;
            const int32_t notatedTicks = (element[4] + 1) * actual * 8;
            const int32_t voice = element[2] >> 6;
            int32_t notes = 0;
            try {
                const CGYReader asking = AskingReader(writer, element);
                notes = CountTupletNotes(asking, element);
            } catch (const CNiffWriterError& error) {
                if (error.value != 4) throw;
                return;  // a degenerate tuplet is left out
            }
            XmlPartState::Tuplet& tuplet = part.tuplets[voice];
            // A tuplet still running in the voice keeps its state, and the new one is ignored.
            if (notes < 1 || notatedTicks == 0 || spanTicks == 0 || tuplet.active) return;
            tuplet = XmlPartState::Tuplet{};
            tuplet.armed = true;
            tuplet.remainingTicks = notatedTicks;
            tuplet.remainingNotes = notes;
            tuplet.actual = actual;
            tuplet.unit = unit;
            tuplet.span = CBeatCounter(spanTicks, kTicksPerWhole);
            // The readers' factor (span x unit / count), so that the part's
            // divisions cover every scaled length.
            tuplet.factor = tuplet.span.times(CBeatCounter(unit, actual));
            return;
        }
        case 1: {
            for (XmlPartState::Slur& slur : part.slurs) {
                if (slur.inUse) continue;
                // The slot is taken but not yet active; writeNotations writes the start at the
                // voice's next note and counts the length down from there.
                slur = XmlPartState::Slur{true, false, element[2] >> 6,
                                          (((element[2] & 63) << 8) | element[1]) * 8};
                part.slurPending = true;
                return;
            }
            return;  // no free slot: the slur is left out
        }
        case 2:
            // Holds for the next chord written, which clears it after its last head.
            part.tieMark = true;
            return;
        case 10:
            part.pedalMark = PedalMarkValue(element);
            return;
        case 12: {
            // Translates the stored shape into an index of kOrnaments in writeNotations: 0 becomes
            // 7, the trill, and 1 becomes 2, the inverted mordent. Shape 5 and anything above it
            // give no ornament.
            static constexpr int32_t kOrnaments[6] = {7, 2, 1, 5, 6, 0};
            part.ornament = element[3] <= 5 ? kOrnaments[element[3]] : 0;
            return;
        }
        default:
            return;
    }
}

// Writes one note element per head. False means the chord did not fit into the bar; nothing has
// been written then, and the tie mark and ornament are still set.
bool XmlWriteChord(XmlWriter& writer, const uint8_t* element, const XmlClefContext& clef) {
    XmlPartState& part = writer.part;
    const NoteElementFields fields = DecodeNoteElement(element);
    const int32_t voice = fields.voice;
    const bool grace = fields.grace;
    const bool beamed = !grace && (element[4] & 0x40) != 0;
    const bool beamStart = !grace && (element[4] & 0x80) != 0;
    const int32_t headSet = element[4] & 3;
    const bool tablature = g_staffTablature[part.staff] != 0;
    const XmlPartState::Tuplet& tuplet = part.tuplets[voice];
    CBeatCounter length = grace ? CBeatCounter() : fields.length;
    // An armed tuplet counts too, since the chord that starts it is already scaled.
    if (tuplet.armed || tuplet.active) length = length.times(tuplet.factor);
    if (!writer.moveToVoice(voice, fields.sameTime, length)) return false;

    // Kept free of the tuplet factor, because the tuplet's remaining ticks are counted in notated
    // length.
    const int32_t notatedTicks = DurationTicks(fields.durationCode, fields.dots);
    const std::u16string_view sign = clef.sign != nullptr ? clef.sign : u"G";
    const bool unpitched = sign == u"percussion" || headSet != 0;
    // Made after moveToVoice, so that the look-aheads start from the clock as it stands for this
    // chord.
    const CGYReader asking = AskingReader(writer, element);

    std::u16string beam;
    if (beamed) {
        if (beamStart) {
            beam = u"begin";
        } else {
            CGYReaderNextBeam next(voice);
            next.copyState(asking);
            next.setSource(element, part.staff);
            next.read(1);
            beam = next.continues ? u"continue" : u"end";
        }
    }

    for (int32_t head = 0; head < fields.headCount; ++head) {
        const ExportHead decoded =
            tablature ? DecodeNoteheadTab(element, part.staff, head, nullptr, false)
                      : DecodeNoteheadStaff(element, part.staff, head, nullptr, false);
        // The decoded position must agree with the five bits stored for the head; a mismatch means
        // the element was misread.
        if (!tablature && decoded.staffStep + 12 != (element[5 + head] & 31)) {
            throw CNiffWriterError(0, 0);
        }
        int32_t step = 0;
        int32_t octave = 0;
        XmlStepAndOctave(clef, part.staff, decoded.staffStep, step, octave);
        const bool first = head == 0;

        // Directions stand beside notes, not inside them, so they go out before the first note
        // element is opened.
        if (first) writer.writeRelativeTexts(element);
        writer.openBlock(u"note");
        // Every grace note is marked as one: without it the note would need
        // the duration it does not have.
        if (grace) {
            EmptyElement(writer, u"grace/");
        } else if (fields.small) {
            EmptyElement(writer, u"cue/");
        }
        if (!first) EmptyElement(writer, u"chord/");

        // Tablature heads carry their spelling; others take a written
        // accidental or the bar's memory.
        const int32_t shape = decoded.firstAccidental;
        int32_t alteration = 0;
        if (tablature) {
            alteration = ShapeAlteration(shape);
        } else if (shape != 0) {
            alteration = ShapeAlteration(shape);
            writer.setAccidental(step, octave, alteration);
        } else {
            // Without a written accidental the head sounds as the bar's memory says, including an
            // alteration carried over by a tie.
            alteration = writer.accidentalAt(step, octave);
        }
        if (unpitched) {
            writer.openBlock(u"unpitched");
            writer.charElement(u"display-step", kStepLetters[step]);
            writer.intElement(u"display-octave", octave);
            writer.closeTag(u"unpitched");
        } else {
            writer.openBlock(u"pitch");
            writer.charElement(u"step", kStepLetters[step]);
            if (alteration != 0) writer.intElement(u"alter", alteration);
            writer.intElement(u"octave", octave);
            writer.closeTag(u"pitch");
        }
        if (!grace) writer.intElement(u"duration", writer.writeDuration(length));

        const int32_t slot = tablature ? decoded.string : decoded.staffStep + 12;
        const bool cue = fields.small && !grace;
        bool startsTie = false;
        if (part.tieMark && !grace) {
            // Asked for each head by its own line, so some heads of a chord can be tied while
            // others are not.
            startsTie = CheckTie(asking, element, voice, decoded.line());
        }
        const int32_t ties = writer.writeTie(voice, slot, grace, cue, startsTie);
        if (!tablature) {
            // The start is tested first: a head that ends one tie and begins another stays marked
            // as tied over.
            if (ties & 1) {
                writer.setTiedOver(step, octave, true);
            } else if (ties & 2) {
                writer.setTiedOver(step, octave, false);
                // The tie has ended: a key alteration held over the bar line
                // gives way to the key again.
                const auto entry = part.accidentals.find({step, octave});
                if (entry != part.accidentals.end() && entry->second.restoreAfterTie) {
                    part.accidentals.erase(entry);
                }
            }
        }
        const int32_t drumSlot = decoded.staffStep + 12;
        // Slots not in use have no sound number to refer to.
        if (part.percussion && drumSlot >= 0 && drumSlot < 32 && part.drumUsed[drumSlot]) {
            WCHAR id[40];
            FormatText(id, 40, u"P%d-I%d", part.staff, part.drumNumbers[drumSlot]);
            writer.openTagWithAttribute(u"instrument id", id, nullptr, u"/", u"\r\n");
        }
        writer.intElement(u"voice", voice + 1);
        if (const WCHAR* type = TypeName(fields.durationCode)) writer.textElement(u"type", type);
        for (int32_t dot = 0; dot < fields.dots; ++dot) EmptyElement(writer, u"dot/");
        if (!tablature && headSet == 0) {
            if (const WCHAR* name = AccidentalName(shape)) writer.textElement(u"accidental", name);
        }
        if (!grace) writer.writeTimeModification(voice);
        writer.textElement(u"stem", fields.stemDown ? u"down" : u"up");
        if (headSet == 1) writer.textElement(u"notehead", u"x");
        if (beamed) {
            // An eighth (code 4) gets one level, a 16th two and a 128th five; a quarter or longer
            // gets none.
            for (int32_t level = 1; level <= 5 - fields.durationCode; ++level) {
                writer.openTagWithIntAttribute(u"beam number", level, nullptr, nullptr,
                                               beam.c_str());
                writer.closeTagInline(u"beam", true);
            }
        }
        writer.writeNotations(voice, notatedTicks, tablature ? decoded.string : -1, decoded.fret,
                              first ? element[2] : 0, first ? element[3] : 0, ties, first, grace);
        if (first) writer.writeLyrics(element);
        writer.closeTag(u"note");
    }
    // Cleared after the loop because the heads before the last one still need both.
    part.tieMark = false;
    part.ornament = 0;
    // The clock and the output position advance by the same scaled length; moveToVoice compares
    // the two for the next element.
    part.clock.setPending(voice, 0, length);
    part.outputPosition.add(length);
    part.barWritten = true;
    return true;
}

// Returns false, with nothing written, if the rest does not fit. Whole-bar rests take the bar's
// length, and others are scaled from their note value.
bool XmlWriteRest(XmlWriter& writer, const uint8_t* element) {
    XmlPartState& part = writer.part;
    const int32_t voice = element[1] >> 6;
    const bool multiBar = (element[0] & 8) != 0;
    // A multi-bar rest uses these bits for its bar count, so its dots, hidden and same-time flags
    // are taken as unset.
    const int32_t dots = multiBar ? 0 : element[1] & 3;
    const bool hidden = !multiBar && (element[1] & 0x20) != 0;
    const bool sameTime = !multiBar && (element[0] & 0x80) != 0;
    const CBeatCounter bar = static_cast<const CBeatCounter&>(part.clock.timeSig);
    const bool barEmpty = !part.barWritten || (sameTime && IsZero(part.clock.position));
    // A one-bar rest of a voice that has nothing in this bar yet fills that
    // voice's bar from its start, even after another voice's notes: a staff
    // whose notes are all in a later voice gets voice 0's bar rests after them.
    const ReaderClock::Voice& own = part.clock.voices[voice];
    const bool voiceEmpty = IsZero(own.position) && IsZero(own.pending);
    bool fromVoiceStart = false;
    CBeatCounter length;
    const WCHAR* type = nullptr;
    int32_t bars = 1;
    if (multiBar) {
        // The low six bits of the second byte are the upper part of the count: 1 there and 2 in
        // the high nibble of the first byte give 16 + 2 = 18 bars.
        bars = ((element[1] & 63) << 4) | ((element[0] >> 4) & 15);
        if (!barEmpty) {
            // A rest over several bars needs an empty bar; a single bar can still be filled for a
            // voice that has nothing in it.
            if (bars != 1 || !voiceEmpty) return false;
            fromVoiceStart = true;
        }
        length = bar;
        type = u"whole";
    } else {
        const int32_t index = (element[0] >> 4) & 7;
        // A whole rest fills any bar up to a whole note long: in 3/4 it lasts 3/4 but keeps the
        // type whole. In 3/2 the bar is longer, so it is an ordinary whole rest.
        if (index == 7 && bar.compare(CBeatCounter(1, 1)) != 2) {
            if (!barEmpty) {
                if (sameTime || !voiceEmpty) return false;
                fromVoiceStart = true;
            }
            length = bar;
            type = u"whole";
            bars = 1;
        } else {
            length = NoteValue(index, dots);
            type = TypeName(index);
        }
    }
    const XmlPartState::Tuplet& tuplet = part.tuplets[voice];
    if (tuplet.armed || tuplet.active) length = length.times(tuplet.factor);
    // Puts the clock at the voice's start, and the sameTime argument below makes moveToVoice begin
    // there. After another voice has filled a 4/4 bar this yields a backup of a whole note.
    if (fromVoiceStart) part.clock.position = own.position;
    if (!writer.moveToVoice(voice, sameTime || fromVoiceStart, length)) return false;
    // Comes after the fit check and before the note, so a refused rest leaves no multiple-rest
    // attribute behind.
    if (bars > 1) {
        writer.writeMultipleRest(bars);
        part.extraBars = bars - 1;
    }
    // A hidden rest moves the output on without a visible note.
    if (hidden) {
        writer.openBlock(u"forward");
        writer.intElement(u"duration", writer.writeDuration(length));
        writer.closeTag(u"forward");
    } else {
        writer.writeRelativeTexts(element);
        writer.openBlock(u"note");
        EmptyElement(writer, u"rest/");
        writer.intElement(u"duration", writer.writeDuration(length));
        writer.intElement(u"voice", voice + 1);
        if (type != nullptr) writer.textElement(u"type", type);
        for (int32_t dot = 0; dot < dots; ++dot) EmptyElement(writer, u"dot/");
        // Has to precede writeNotations, which clears the tuplet when this rest is its last
        // member.
        writer.writeTimeModification(voice);
        // In a multi-bar rest these bits belong to the bar count, so they must not be read as a
        // note value.
        const int32_t notatedTicks = multiBar ? 0 : DurationTicks((element[0] >> 4) & 7, dots);
        writer.writeNotations(voice, notatedTicks, -1, 0, 0, 0, 0, true, false);
        writer.writeLyrics(element);
        writer.closeTag(u"note");
    }
    part.clock.setPending(voice, 0, length);
    part.outputPosition.add(length);
    part.barWritten = true;
    return true;
}
