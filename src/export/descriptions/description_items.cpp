// Parsing of the description items and their NIFF chunks.
#include "export/descriptions/description_items.h"

#include "export/niff/niff_storage.h"
#include "export/reader/decode.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/tables/tempo_words.h"

namespace {

using FileExporting::Malformed;

// The top bit is the sign and the low seven bits are the size, in steps of 5. So 0x03 gives 15,
// 0x83 gives -15, and both 0x00 and 0x80 give 0; the range is -635 to 635.
int32_t SignedMagnitude(uint8_t value) {
    const int32_t magnitude = 5 * (value & 127);
    return (value & 0x80) ? -magnitude : magnitude;
}

// Characters of text after fixedBytes of the payload.
int32_t TextCharacters(const uint8_t* element, int32_t fixedBytes) {
    const int32_t payloadLength = ItemPayloadLength(element);
    // Checked before the subtraction, so a payload shorter than its fixed part cannot yield a
    // negative count.
    if (payloadLength < fixedBytes) Malformed();
    const int32_t bytes = payloadLength - fixedBytes;
    // From format version 3 on a character takes two bytes, so 9 text bytes count as 4 characters
    // and the odd byte is dropped. Older versions use one byte per character.
    return g_scoreFormatVersion >= 3 ? bytes / 2 : bytes;
}

// Starts a tag; its data follows only when it started.
bool Tag(NiffStorage& storage, uint8_t tag) {
    return storage.tagStart(tag);
}

// Call it only after a chunk has started, because the tags attach to that chunk. Each tag is
// tested by itself: if one does not start, its data is left out and the other is still tried.
void AnchorAndPlacement(const char anchor[4], int32_t x, int32_t y) {
    NiffStorage& storage = RequireNiffStorage();
    if (Tag(storage, 3)) {
        for (int i = 0; i < 4; ++i) storage.writeByte(static_cast<uint8_t>(anchor[i]));
    }
    if (Tag(storage, 1)) {
        storage.writeShort(static_cast<int16_t>(x));
        storage.writeShort(static_cast<int16_t>(y));
    }
}

}  // namespace

// The base.

void CNiffDescriptionText::parse(const uint8_t* element, int32_t offset) {
    parseWith(element, offset, true);
}

// The common tail of the parse methods. The text goes through parseText, which the chord and
// diagram classes replace. The offset is kept just as passed, and the chunk writers emit that
// number in place of the characters, so it must be where this item's string lies in the string
// table.
void CNiffDescriptionText::parseWith(const uint8_t* element, int32_t offset, bool clean) {
    parseText(element, clean);
    stringOffset = offset;
}

void CNiffDescriptionText::parseText(const uint8_t* element, bool clean) {
    // textStart and textLength are a pair: both must skip the same number of fixed payload bytes,
    // 4 for absolute texts and 2 for relative ones.
    text = ElementText(textStart(element), textLength(element), clean);
}

bool CNiffDescriptionText::inStringTable() const {
    return true;
}

void CNiffDescriptionText::writeNiff() {
    writeNiffChunk();
}

bool CNiffDescriptionText::writeNiffChunk() {
    return writeTextChunk();
}

// False means no chunk was started and nothing was written; callers that add tags rely on this
// result.
bool CNiffDescriptionText::writeTextChunk() {
    NiffStorage& storage = RequireNiffStorage();
    if (!storage.chunkStart("text")) return false;
    storage.writeLong(stringOffset);
    return true;
}

// Does nothing by default, so an item kind without its own version adds nothing to the MusicXML
// output.
void CNiffDescriptionText::writeMusicXml(XmlWriter&) {}

CNiffDescriptionTextLyric* CNiffDescriptionText::asLyric() {
    return nullptr;
}

CNiffDescriptionTextDynamic* CNiffDescriptionText::asDynamic() {
    return nullptr;
}

// Absolute texts.

void CNiffDescriptionTextAbsolute::parse(const uint8_t* element, int32_t offset) {
    parseWithPosition(element, offset);
}

void CNiffDescriptionTextAbsolute::parseWithPosition(const uint8_t* element, int32_t offset) {
    // The four position bytes must exist before they are read; the text after them may be empty.
    if (ItemPayloadLength(element) < 4) Malformed();
    const uint8_t* payload = ItemPayload(element);
    // Low byte first, read as unsigned and doubled: bytes 0x10 0x01 make 272, stored as 544.
    offsetX = 2 * (payload[0] | payload[1] << 8);
    offsetY = 2 * (payload[2] | payload[3] << 8);
    parseWith(element, offset, true);
}

const uint8_t* CNiffDescriptionTextAbsolute::textStart(const uint8_t* element) const {
    return ItemPayload(element) + 4;
}

int32_t CNiffDescriptionTextAbsolute::textLength(const uint8_t* element) const {
    return TextCharacters(element, 4);
}

void CNiffDescriptionTextAbsolute::writeNiff() {
    if (writeNiffChunk()) AnchorAndPlacement("pghd", offsetX, offsetY);
}

bool CNiffDescriptionTextAbsolute::writeNiffChunk() {
    return writeTextChunk();
}

// Relative texts.

void CNiffDescriptionTextRelative::parseRelativePosition(const uint8_t* element) {
    if (ItemPayloadLength(element) < 2) Malformed();
    const uint8_t* payload = ItemPayload(element);
    offsetX = SignedMagnitude(payload[0]);
    offsetY = SignedMagnitude(payload[1]);
}

void CNiffDescriptionTextRelative::parse(const uint8_t* element, int32_t offset) {
    parseRelativePosition(element);
    parseWith(element, offset, true);
}

const uint8_t* CNiffDescriptionTextRelative::textStart(const uint8_t* element) const {
    return ItemPayload(element) + 2;
}

int32_t CNiffDescriptionTextRelative::textLength(const uint8_t* element) const {
    return TextCharacters(element, 2);
}

void CNiffDescriptionTextRelative::writeNiff() {
    // The vertical offset changes sign on output: a position byte of 0x83 is parsed as -15 and
    // written as 15. The tags follow only if the chunk started, so a chord without a symbol gets
    // none.
    if (writeNiffChunk()) AnchorAndPlacement("tmsl", offsetX, -offsetY);
}

bool CNiffDescriptionTextRelative::writeNiffChunk() {
    return writeTextChunk();
}

// Dynamics.

int32_t DynamicWordIndex(const std::u16string& text) {
    // The order is part of the output: the position, counted from 1, is the number written to the
    // dynm chunk, so "pppp" is 1, "mf" is 6 and "dim" is 18. Moving or inserting a word would
    // change the numbers after it. The match is exact, including case.
    static constexpr const char16_t* kWords[18] = {
        u"pppp", u"ppp", u"pp", u"p",   u"mp", u"mf", u"f",     u"ff",        u"fff",
        u"ffff", u"sp",  u"sf", u"sfz", u"fz", u"fp", u"cresc", u"crescendo", u"dim"};
    for (int32_t i = 0; i < 18; ++i) {
        if (text == kWords[i]) return i + 1;
    }
    return 0;
}

bool CNiffDescriptionTextDynamic::inStringTable() const {
    // Must agree with writeNiffChunk: only index 0 takes the text chunk, which refers to
    // stringOffset. A listed word is written as a number and needs no string.
    return wordIndex() == 0;
}

bool CNiffDescriptionTextDynamic::writeNiffChunk() {
    const int32_t index = wordIndex();
    if (index == 0) return writeTextChunk();
    NiffStorage& storage = RequireNiffStorage();
    if (!storage.chunkStart("dynm")) return false;
    storage.writeByte(static_cast<uint8_t>(index));
    return true;
}

// Lyrics.

bool CNiffDescriptionTextLyric::writeNiffChunk() {
    NiffStorage& storage = RequireNiffStorage();
    if (!storage.chunkStart("lyrc")) return false;
    storage.writeLong(stringOffset);
    storage.writeByte(verse);
    return true;
}

// Chord symbols.

void CNiffDescriptionTextGuitarChord::parse(const uint8_t* element, int32_t offset) {
    parseRelativePosition(element);
    parseWith(element, offset, true);
}

void CNiffDescriptionTextGuitarChord::parseText(const uint8_t* element, bool) {
    // The first two bytes are the position already read by parse; the third holds the flags. Its
    // bit 1 tells whether there is a symbol; without it the text stays empty, inStringTable
    // answers false and no chunk is written.
    if (ItemPayloadLength(element) < 3) Malformed();
    hasSymbol = (ItemPayload(element)[2] & 2) != 0;
    text = hasSymbol ? ChordSymbolText(element) : u"";
}

bool CNiffDescriptionTextGuitarChord::inStringTable() const {
    return hasSymbol;
}

bool CNiffDescriptionTextGuitarChord::writeNiffChunk() {
    if (!hasSymbol) return false;
    NiffStorage& storage = RequireNiffStorage();
    if (!storage.chunkStart("chrd")) return false;
    storage.writeLong(stringOffset);
    return true;
}

// Chord diagrams.

void CNiffDescriptionTextGuitarGrid::parse(const uint8_t* element, int32_t offset) {
    parseWith(element, offset, true);
}

void CNiffDescriptionTextGuitarGrid::parseText(const uint8_t* element, bool) {
    if (ItemPayloadLength(element) < 5) Malformed();
    const uint8_t* payload = ItemPayload(element);
    // Three bytes, lowest first, form 24 bits: bits 2 to 5 hold the base fret, and from bit 6 on
    // each of the six strings has three bits.
    const uint32_t bits = payload[2] | payload[3] << 8 | uint32_t{payload[4]} << 16;
    const uint32_t firstFret = (bits >> 2) & 15;
    text.clear();
    for (int string = 0; string < 6; ++string) {
        const uint32_t value = (bits >> (6 + 3 * string)) & 7;
        // 7 marks an x and 0 a zero; other values are added to the base fret. With payload bytes 2
        // to 4 equal to 0xC8, 0, 0, the base is 2 and the first string's value 3, so the text is
        // "500000".
        text.push_back(value == 7   ? u'x'
                       : value == 0 ? u'0'
                                    : static_cast<char16_t>(u'0' + firstFret + value));
    }
    frets = 6;
    strings = 6;
}

void CNiffDescriptionTextGuitarGrid::writeNiff() {
    writeNiffChunk();
}

bool CNiffDescriptionTextGuitarGrid::writeNiffChunk() {
    NiffStorage& storage = RequireNiffStorage();
    if (!storage.chunkStart("gtgr")) return false;
    storage.writeByte(frets);
    storage.writeByte(strings);
    storage.writeLong(stringOffset);
    return true;
}

// Metronome marks.

void CNiffDescriptionTextMetronome::parse(const uint8_t* element, int32_t offset) {
    parseRelativePosition(element);
    // Must come before ParseMetronomeMark, which reads the text stored here. This is the one parse
    // that passes false for clean.
    parseWith(element, offset, false);
    int32_t value = 0;
    int32_t unit = 0;
    if (ParseMetronomeMark(text.c_str(), &value, &unit)) {
        beatsPerMinute = value;
        beatUnit = unit;
    } else {
        // Zero marks a text that is not a metronome mark; beatUnit keeps its earlier value.
        beatsPerMinute = 0;
    }
}

// Labels.

void CNiffDescriptionTextLabel::writeNiff() {
    writeNiffChunk();
}

bool CNiffDescriptionTextLabel::writeNiffChunk() {
    return writeTextChunk();
}

// Hairpins.

void CNiffDescriptionHairpin::parse(const uint8_t* element) {
    // Offsets count from the element's start in the three-byte header form.
    const int32_t shift = g_scoreFormatVersion >= 3 ? 0 : 1;
    // The furthest byte read below is at offset 9, so header and payload together must span 10
    // bytes, or 9 in the older form, where every offset is one lower.
    if (ItemPayloadOffset(g_scoreFormatVersion) + ItemPayloadLength(element) < 10 - shift) {
        Malformed();
    }
    auto at = [&](int offset) { return element[offset - shift]; };
    auto horizontal = [&](int low, int high) {
        // Fifteen bits of size with the sign in the high byte's top bit: low 0x2C with high 0x01
        // is 300 and gives 1500, while high 0x81 gives -1500.
        const int32_t magnitude = ((at(high) << 8) & 0x7FFF) | at(low);
        return (at(high) & 0x80) ? -5 * magnitude : 5 * magnitude;
    };
    auto vertical = [&](int offset) {
        const int32_t magnitude = at(offset) & 127;
        // The sign runs opposite to SignedMagnitude: a set top bit gives a positive value, so 0x05
        // becomes -25 and 0x85 becomes 25.
        return (at(offset) & 0x80) ? 5 * magnitude : -5 * magnitude;
    };
    startX = horizontal(3, 4);
    startY = vertical(5);
    endX = horizontal(6, 7);
    endY = vertical(8);
    openingSize = at(9) * 10;
}

// The factory.

std::unique_ptr<CNiffDescriptionText> MakeDescriptionText(int itemCode) {
    switch (itemCode) {
        case 0:
            return std::make_unique<CNiffDescriptionTextMisc>();
        case 1:
            return std::make_unique<CNiffDescriptionTextLyric>();
        case 4:
            return std::make_unique<CNiffDescriptionTextRehearsal>();
        case 5:
            return std::make_unique<CNiffDescriptionTextTitle>();
        case 6:
            return std::make_unique<CNiffDescriptionTextComposer>();
        case 7:
            return std::make_unique<CNiffDescriptionTextLyricist>();
        case 8:
            return std::make_unique<CNiffDescriptionTextCopyright>();
        case 17:
            return std::make_unique<CNiffDescriptionTextGeneral>();
        case 20:
            return std::make_unique<CNiffDescriptionTextPageNumber>();
        case 21:
            return std::make_unique<CNiffDescriptionTextDynamic>();
        case 22:
            return std::make_unique<CNiffDescriptionTextTechnique>();
        case 23:
            return std::make_unique<CNiffDescriptionTextMetronome>();
        case 25:
            return std::make_unique<CNiffDescriptionTextSubtitle>();
        default:
            // Codes without a case give null, so the caller must test the result. Chord symbols,
            // chord diagrams and hairpins are not made here.
            return nullptr;
    }
}
