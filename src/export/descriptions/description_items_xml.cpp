// The MusicXML output of the description items: word, dynamic and metronome
// directions, wedges, lyrics and chord symbols ("harmony").
#include <algorithm>
#include <cmath>

#include "export/descriptions/description_items.h"
#include "export/musicxml/musicxml_export.h"
#include "export/musicxml/xml_writer.h"
#include "export/reader/decode.h"
#include "score/model.h"
#include "scorebuild/chord_symbols.h"
#include "unicode/utils/str.h"

namespace {

using FileExporting::Malformed;

// relative-y first, then relative-x, in MusicXML tenths.
std::u16string PositionPair(int32_t x, int32_t y) {
    WCHAR pair[80];
    // The y value is lowered by 20 after scaling, and both values are cut towards zero: at a scale
    // of 1, y = 30 gives 10 and y = 5 gives -15.
    FormatText(pair, 80, u"%s=\"%d\" %s=\"%d\"", u"relative-y",
               static_cast<int32_t>(std::trunc(y * g_xmlScale - 20)), u"relative-x",
               static_cast<int32_t>(std::trunc(x * g_xmlScale)));
    return pair;
}

// "name relative-y=... relative-x=..."
std::u16string WithPosition(const WCHAR* name, int32_t x, int32_t y) {
    // The result is a tag name with its attributes already attached, good for an opening tag only;
    // the matching end tag must be given the bare name.
    WCHAR joined[120];
    FormatText(joined, 120, u"%s %s", name, PositionPair(x, y).c_str());
    return joined;
}

// Raises the depth by hand so that the content is nested inside the direction. Each caller must
// finish with closeTag for "direction".
void OpenDirectionAbove(XmlWriter& writer) {
    writer.openTagWithAttribute(u"direction placement", u"above", nullptr, nullptr, u"\r\n");
    writer.setDepth(writer.depth() + 1);
}


}  // namespace

// Word texts.

void CNiffDescriptionTextWords::writeMusicXml(XmlWriter& writer) {
    writeMusicXmlDirection(writer);
}

// Fixes the frame and leaves the content to two virtual hooks, which the dynamics override. The
// order matters, because MusicXML wants direction-type first, then offset, then sound.
void CNiffDescriptionTextRelative::writeMusicXmlDirection(XmlWriter& writer) {
    OpenDirectionAbove(writer);
    writer.openBlock(u"direction-type");
    writeDirectionType(writer);
    writer.closeTag(u"direction-type");
    writeDirectionTail(writer);
    writer.closeTag(u"direction");
}

void CNiffDescriptionTextRelative::writeDirectionType(XmlWriter& writer) {
    // The bare name is passed as well because the first argument carries attributes, which an end
    // tag cannot have.
    writer.textElement(WithPosition(u"words", offsetX, offsetY).c_str(), text.c_str(), u"words");
}

void CNiffDescriptionTextRelative::writeDirectionTail(XmlWriter& writer) {
    writer.intElement(u"offset", 0);
}

// Dynamics.

void CNiffDescriptionTextDynamic::writeMusicXml(XmlWriter& writer) {
    const int32_t index = wordIndex();
    if (index == 0) {
        // Not a dynamic word: written as the words it is.
        CNiffDescriptionTextRelative::writeMusicXmlDirection(writer);
    } else if (index <= 15) {
        // Indices 16 to 18, the crescendo and diminuendo words, write nothing. writeDirectionType
        // relies on this limit, as its mark table ends at 15.
        writeMusicXmlDirection(writer);
    }
}

void CNiffDescriptionTextDynamic::writeDirectionType(XmlWriter& writer) {
    const int32_t index = wordIndex();
    // Needed although writeMusicXml calls the base frame for such text: that frame still reaches
    // this override through the virtual call, and index - 1 would be -1 in the table.
    if (index == 0) {
        CNiffDescriptionTextRelative::writeDirectionType(writer);
        return;
    }
    // Ordered by word index less one, so "mf", index 6, is entry 5. The slash in each name closes
    // the empty element, and the null entry stands for "sp".
    static constexpr const WCHAR* kMarks[15] = {u"pppp/", u"ppp/", u"pp/",  u"p/",   u"mp/",
                                                u"mf/",   u"f/",   u"ff/",  u"fff/", u"ffff/",
                                                nullptr,  u"sf/",  u"sfz/", u"fz/",  u"fp/"};
    const std::u16string block = WithPosition(u"dynamics", offsetX, offsetY);
    writer.openBlock(block.c_str());
    if (kMarks[index - 1] != nullptr) {
        EmptyElement(writer, kMarks[index - 1]);
    } else {
        // The format has no element of its own for "sp".
        writer.textElement(u"other-dynamics", text.c_str());
    }
    writer.closeTag(u"dynamics");
}

void CNiffDescriptionTextDynamic::writeDirectionTail(XmlWriter& writer) {
    writer.intElement(u"offset", 0);
    static constexpr int32_t kSound[10] = {11, 26, 40, 54, 69, 83, 98, 112, 127, 141};
    const int32_t index = wordIndex();
    // Only the ten steady levels from "pppp" to "ffff" have a loudness: "f", index 7, gives 98.
    // The accents from "sp" to "fp" and free words get no sound element.
    if (index >= 1 && index <= 10) {
        writer.openTagWithIntAttribute(u"sound dynamics", kSound[index - 1], nullptr, u"/",
                                       u"\r\n");
    }
}

// Metronome marks.

namespace {

// A null name means that the code has no note value; test it before writing the beat unit.
struct BeatUnit {
    const WCHAR* name;
    bool dot;
};

// Every code the mark's parse gives; nullptr names for the others.
BeatUnit BeatUnitFor(int32_t code) {
    static constexpr const WCHAR* kNames[6] = {u"whole",  u"half", u"quarter",
                                               u"eighth", u"16th", u"32nd"};
    // Codes 0 to 5 are plain values and 7 to 12 the same values dotted, so 2 is a quarter and 9 a
    // dotted quarter. Code 6 and anything outside these ranges has no name.
    if (code >= 0 && code <= 5) return {kNames[code], false};
    if (code >= 7 && code <= 12) return {kNames[code - 7], true};
    return {nullptr, false};
}

}  // namespace

void CNiffDescriptionMetronome::writeMetronome(XmlWriter&) {}

void CNiffDescriptionTextMetronome::writeMusicXml(XmlWriter& writer) {
    writeMusicXmlDirection(writer);
}

void CNiffDescriptionTextMetronome::writeMusicXmlDirection(XmlWriter& writer) {
    // Tested before the beat unit, so that a text that is no mark writes nothing instead of
    // falling back to words.
    if (beatsPerMinute == 0) return;
    if (BeatUnitFor(beatUnit).name == nullptr) {
        // A metronome needs its beat unit; without one the mark stays words.
        CNiffDescriptionTextRelative::writeMusicXmlDirection(writer);
        return;
    }
    // Builds its own frame because the base one would write words as the direction type and add an
    // offset.
    OpenDirectionAbove(writer);
    writer.openBlock(u"direction-type");
    writeMetronome(writer);
    writer.closeTag(u"direction-type");
    writer.closeTag(u"direction");
}

void CNiffDescriptionTextMetronome::writeMetronome(XmlWriter& writer) {
    // The name must not be null here; writeMusicXmlDirection checks that before it calls. Code 9
    // with 60 beats writes a quarter, a dot and 60, in the order MusicXML asks for.
    const BeatUnit unit = BeatUnitFor(beatUnit);
    const std::u16string block = WithPosition(u"metronome", offsetX, offsetY);
    writer.openBlock(block.c_str());
    writer.textElement(u"beat-unit", unit.name);
    if (unit.dot) writer.textElement(u"beat-unit-dot", nullptr);
    writer.intElement(u"per-minute", beatsPerMinute);
    writer.closeTag(u"metronome");
}

// Lyrics.

void CNiffDescriptionTextLyric::writeMusicXmlDirection(XmlWriter& writer) {
    // Verses count from 0 in the item and from 1 in the file.
    writer.openTagWithIntAttribute(u"lyric number", verse + 1, nullptr, nullptr, u"\r\n");
    writer.setDepth(writer.depth() + 1);
    // The state is kept in the writer's part, so a word split over several notes carries on from
    // one lyric to the next. Only verses 0 to 3 have a slot; a later verse starts from 0 each time
    // and can only give "single" or "begin".
    int32_t* state = verse <= 3 ? &writer.part.syllabic[verse] : nullptr;
    const int32_t previous = state ? *state : 0;
    // After "begin" (1) or "middle" (2) the word is unfinished, and this syllable continues it.
    const bool open = previous == 1 || previous == 2;
    const bool hyphen = !text.empty() && text.back() == u'-';
    // The value is both the index into kWords and the state for the next syllable. "A-", "le-",
    // "lu" give 1, 2, 3, that is begin, middle, end; a following "now" gives 0, single.
    int32_t next = 0;
    if (hyphen) {
        next = open ? 2 : 1;
    } else {
        next = open ? 3 : 0;
    }
    static constexpr const WCHAR* kWords[4] = {u"single", u"begin", u"middle", u"end"};
    writer.textElement(u"syllabic", kWords[next]);
    // The hyphen is dropped because the syllabic element already says that the word goes on; only
    // one is removed.
    const std::u16string word = hyphen ? text.substr(0, text.size() - 1) : text;
    writer.textElement(u"text", word.c_str());
    writer.closeTag(u"lyric");
    if (state) *state = next;
}

// Chord symbols.

namespace {

constexpr ChordDegree kNone{0, 0, nullptr};

// alter counts semitones, so Add(9, -1) is an added flat ninth and Add(9) a natural one.
constexpr ChordDegree Add(int32_t value, int32_t alter = 0) {
    return {value, alter, u"add"};
}
constexpr ChordDegree Alter(int32_t value, int32_t alter) {
    return {value, alter, u"alter"};
}
constexpr ChordDegree Subtract(int32_t value) {
    return {value, 0, u"subtract"};
}

struct StepAlter {
    WCHAR step;
    int32_t alter;
};

// Serves the bass as well as the root. There are 17 entries, not 12, because the five black keys
// have both a sharp and a flat spelling: 1 is C sharp and 2 is D flat.
StepAlter RootStep(int32_t index) {
    static constexpr StepAlter kSteps[17] = {
        {u'C', 0},  {u'C', 1}, {u'D', -1}, {u'D', 0},  {u'D', 1}, {u'E', -1},
        {u'E', 0},  {u'F', 0}, {u'F', 1},  {u'G', -1}, {u'G', 0}, {u'G', 1},
        {u'A', -1}, {u'A', 0}, {u'A', 1},  {u'B', -1}, {u'B', 0}};
    // The packed fields are five bits wide and can hold up to 31, so values past the table do
    // occur in malformed input.
    if (index < 0 || index > 16) Malformed();
    return kSteps[index];
}

// Folds ASCII letters only, which is enough for the suffixes in the table.
char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

}  // namespace

// Order matters because the first prefix match wins: "m7b5" stands before "m7" and "m7" before
// "m", which would otherwise take them both. degreeCount must agree with the degrees listed, since
// the writer loops by it. A new row also needs a higher kChordKindRows, and a count above the rows
// given would leave null suffixes for MatchChordKind to read.
const ChordKindRow g_chordKindTable[kChordKindRows] = {
    {u"", u"major", {}, 0},
    {u"5(no3rd)", u"major", {Subtract(3)}, 1},
    {u"5", u"major", {Subtract(3)}, 1},
    {u"5(omit3)", u"major", {Subtract(3)}, 1},
    {u"m9(maj7)", u"major-minor", {Add(9)}, 1},
    {u"m(maj7)", u"minor", {Add(7)}, 1},
    {u"m(add9)", u"minor", {Add(9)}, 1},
    {u"maj7#11", u"major-seventh", {Add(11, 1)}, 1},
    {u"13sus4", u"suspended-fourth", {Add(7), Add(9), Add(13)}, 3},
    {u"aug7b9", u"dominant", {Add(7), Add(9, -1)}, 2},
    {u"aug7#9", u"dominant", {Add(7), Add(9, 1)}, 2},
    {u"7b5#9", u"dominant", {Alter(5, -1), Add(9, 1)}, 2},
    {u"7sus4", u"suspended-fourth", {Add(7)}, 1},
    {u"9sus4", u"suspended-fourth", {Add(7), Add(9)}, 2},
    {u"maj13", u"major-13th", {}, 0},
    {u"sus2", u"suspended-second", {}, 0},
    {u"sus4", u"suspended-fourth", {}, 0},
    {u"m6/9", u"minor-sixth", {Add(9)}, 1},
    {u"7#11", u"dominant", {Add(11, 1)}, 1},
    {u"m7b5", u"half-diminished", {}, 0},
    {u"maj7", u"major-seventh", {}, 0},
    {u"maj9", u"major-ninth", {}, 0},
    {u"m9b5", u"minor-ninth", {Alter(5, -1)}, 1},
    {u"add9", u"major", {Add(9)}, 1},
    {u"aug7", u"augmented", {Add(7)}, 1},
    {u"aug9", u"augmented", {Add(9)}, 1},
    {u"+7b9", u"augmented", {Add(7), Add(9, -1)}, 2},
    {u"+7#9", u"augmented", {Add(7), Add(9, 1)}, 2},
    {u"dim7", u"diminished-seventh", {}, 0},
    {u"6/9", u"major-sixth", {Add(9)}, 1},
    {u"mb6", u"minor", {Add(6, -1)}, 1},
    // "7b5" names the altered fifth only.
    {u"7b5", u"dominant", {Alter(5, -1)}, 1},
    {u"7b9", u"dominant", {Add(9, -1)}, 1},
    {u"7#9", u"dominant", {Add(9, 1)}, 1},
    {u"9b5", u"dominant-ninth", {Alter(5, -1)}, 1},
    {u"m11", u"minor-11th", {}, 0},
    {u"m13", u"minor-13th", {Subtract(9), Subtract(11)}, 2},
    {u"13b9", u"dominant-13th", {Alter(9, -1)}, 1},
    {u"aug", u"augmented", {}, 0},
    {u"dim", u"diminished", {}, 0},
    {u"m6", u"minor-sixth", {}, 0},
    {u"m7", u"minor-seventh", {}, 0},
    {u"m9", u"minor-ninth", {}, 0},
    {u"11", u"dominant-11th", {}, 0},
    {u"13", u"dominant-13th", {Subtract(5), Subtract(11)}, 2},
    {u"+7", u"augmented", {Add(7)}, 1},
    {u"+9", u"augmented", {Add(9)}, 1},
    {u"m", u"minor", {}, 0},
    {u"6", u"major-sixth", {}, 0},
    {u"7", u"dominant", {}, 0},
    {u"9", u"dominant-ninth", {}, 0},
    {u"+", u"augmented", {}, 0},
};

// Compares only the start of the suffix, so whatever follows a match is ignored: "m7/G" passes
// over "m7b5" and stops at "m7", row 41.
int32_t MatchChordKind(const std::u16string& suffix) {
    // Row 0 is left out because its empty suffix would match every text; the caller chooses it
    // itself.
    for (int32_t row = 1; row < kChordKindRows; ++row) {
        const std::u16string_view entry = g_chordKindTable[row].suffix;
        // Also keeps the loop below from reading past the end of suffix.
        if (entry.size() > suffix.size()) continue;
        bool same = true;
        for (size_t i = 0; i < entry.size() && same; ++i) {
            same = Lower(entry[i]) == Lower(suffix[i]);
        }
        if (same) return row;
    }
    return -1;
}

// The cleaning flag has no use here, as the text is built from the packed codes and not read from
// the element. The seven bytes are required even when the chord has no symbol.
void CNiffDescriptionTextGuitarChordForMXML::parseText(const uint8_t* element, bool) {
    if (ItemPayloadLength(element) < 7) Malformed();
    const uint8_t* payload = ItemPayload(element);
    hasSymbol = (payload[2] & 2) != 0;
    if (!hasSymbol) {
        text.clear();
        return;
    }
    // Two bytes hold three fields: root in five bits, quality in six across the byte boundary,
    // bass in the top five. 0x2A 0x51 gives root 10 (G), quality 1 + 8 = 9 and bass 10 (G).
    const int32_t root = payload[5] & 31;
    quality = (payload[5] >> 5) | ((payload[6] & 7) << 3);
    const int32_t bass = payload[6] >> 3;
    // Both lookups throw on a bad index, so together with the quality test they ensure that
    // BuildChordSymbolText gets only values in range.
    const StepAlter rootStepAlter = RootStep(root);
    const StepAlter bassStepAlter = RootStep(bass);
    if (quality >= kChordQualityCount) Malformed();
    text = BuildChordSymbolText(root, quality, bass);
    rootStep = rootStepAlter.step;
    rootAlter = rootStepAlter.alter;
    bassStep = bassStepAlter.step;
    bassAlter = bassStepAlter.alter;
}

void CNiffDescriptionTextGuitarChordForMXML::writeMusicXml(XmlWriter& writer) {
    writeMusicXmlDirection(writer);
}

void CNiffDescriptionTextGuitarChordForMXML::writeMusicXmlDirection(XmlWriter& writer) {
    if (!hasSymbol) return;
    // Cuts the root name off the text, a letter and perhaps one accidental: "F#m7" has a root
    // alteration, so two characters go and "m7" is left. The minimum keeps substr from throwing on
    // a shorter text.
    const size_t skip = std::min<size_t>(text.size(), rootAlter != 0 ? 2 : 1);
    int32_t row = MatchChordKind(text.substr(skip));
    // No match is right only for quality 0, which becomes plain major. The error is raised before
    // the first tag is opened, so no half-written harmony is left behind.
    if (row < 0) {
        if (quality != 0) Malformed();
        row = 0;
    }
    const ChordKindRow& kind = g_chordKindTable[row];
    writer.openBlock(u"harmony");
    writer.openBlock(u"root");
    writer.charElement(u"root-step", rootStep);
    if (rootAlter != 0) writer.intElement(u"root-alter", rootAlter);
    writer.closeTag(u"root");
    writer.textElement(u"kind", kind.kind);
    // A bass equal to the root is no separate bass. The alteration must be compared too, since C
    // and C sharp share the step C.
    if (bassStep != rootStep || bassAlter != rootAlter) {
        writer.openBlock(u"bass");
        writer.charElement(u"bass-step", bassStep);
        if (bassAlter != 0) writer.intElement(u"bass-alter", bassAlter);
        writer.closeTag(u"bass");
    }
    // Degrees come last, as MusicXML orders them. The row for "13" writes two, taking away the
    // fifth and the eleventh.
    for (int32_t i = 0; i < kind.degreeCount; ++i) {
        const ChordDegree& degree = kind.degrees[i];
        writer.openBlock(u"degree");
        writer.intElement(u"degree-value", degree.value);
        writer.intElement(u"degree-alter", degree.alter);
        writer.textElement(u"degree-type", degree.type);
        writer.closeTag(u"degree");
    }
    writer.closeTag(u"harmony");
}

// Hairpins.

void CNiffDescriptionHairpin::writeMusicXml(XmlWriter& writer, bool stop) const {
    // Checked before anything is written, so a bad type leaves no open direction.
    if (type != 1 && type != 2) Malformed();
    // A diminuendo is open at its start and a crescendo at its stop; the other end is the point of
    // the wedge and gets spread 0.
    const bool spreads = (!stop && type == 1) || (stop && type == 2);
    const int32_t spread = spreads ? static_cast<int32_t>(std::trunc(openingSize * g_xmlScale)) : 0;
    // Each string ends in the bare attribute name "spread", to which the format below adds the
    // value.
    const WCHAR* wedge = stop        ? u"wedge type=\"stop\" spread"
                         : type == 1 ? u"wedge type=\"diminuendo\" spread"
                                     : u"wedge type=\"crescendo\" spread";
    OpenDirectionAbove(writer);
    writer.openBlock(u"direction-type");
    WCHAR line[200];
    // The slash at the end makes the wedge an empty element, so only the tags around it need
    // closing.
    FormatText(line, 200, u"%s=\"%d\" %s/", wedge, spread, PositionPair(startX, startY).c_str());
    writer.openTag(line, u"\r\n");
    writer.closeTag(u"direction-type");
    writer.intElement(u"offset", 0);
    writer.closeTag(u"direction");
}
