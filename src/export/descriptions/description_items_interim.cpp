// INTERIM: the items parse their text, position and (for chord symbols and
// diagrams) their text form only.  Missing: the class tree per item kind,
// NIFF output (text, lyric, dynamic, chord and diagram chunks with their
// placement tags), MusicXML output (words, dynamics, metronome, harmony,
// lyrics, wedges), dynamic-word and metronome parsing, lyric verse numbers.
#include "export/descriptions/description_items.h"
#include "export/reader/decode.h"
#include "score/elements.h"
#include "score/model.h"

namespace {

// The top bit is the sign and the low seven bits the size in steps of 5, so this is not two's
// complement: 0x83 gives -15, 0x80 gives 0, and the range is -635 to 635.
int32_t SignedMagnitude(uint8_t value) {
    const int32_t magnitude = 5 * (value & 127);
    return (value & 0x80) ? -magnitude : magnitude;
}

}  // namespace

// The answer decides the payload layout in parse: four position bytes before the text, or two.
bool CNiffDescriptionText::isAbsolute() const {
    switch (textClass_) {
        case DescriptionTextClass::kGeneral:
        case DescriptionTextClass::kTitle:
        case DescriptionTextClass::kSubtitle:
        case DescriptionTextClass::kPageNumber:
        case DescriptionTextClass::kLyricist:
        case DescriptionTextClass::kComposer:
            return true;
        default:
            return false;
    }
}

void CNiffDescriptionText::parse(const uint8_t* element, int32_t) {
    const int32_t payloadLength = ItemPayloadLength(element);
    const uint8_t* payload = ItemPayload(element);
    const bool wide = g_scoreFormatVersion >= 3;
    // A chord returns before any position is read, so its offsets stay as they were. The length
    // test must come first, since it guards the read of payload[2]; a shorter payload gives an
    // empty text rather than an error.
    if (textClass_ == DescriptionTextClass::kGuitarChord) {
        text = (payloadLength >= 3 && (payload[2] & 2)) ? ChordSymbolText(element) : u"";
        return;
    }
    if (textClass_ == DescriptionTextClass::kGuitarGrid) {
        if (payloadLength < 5) throw CNiffWriterError(0, 0);
        // 24 bits, low byte first: bits 2 to 5 are the first fret, and from bit 6 up come six
        // fields of three bits, one per string, the last ending at bit 23.
        const uint32_t bits = payload[2] | payload[3] << 8 | uint32_t{payload[4]} << 16;
        const uint32_t firstFret = (bits >> 2) & 15;
        text.clear();
        for (int string = 0; string < 6; ++string) {
            const uint32_t value = (bits >> (6 + 3 * string)) & 7;
            // 7 and 0 are marks of their own and take no first fret; with a first fret of 4, a
            // value of 2 gives '6'.
            text.push_back(value == 7   ? u'x'
                           : value == 0 ? u'0'
                                        : static_cast<char16_t>(u'0' + firstFret + value));
        }
        return;
    }
    const int32_t fixedBytes = isAbsolute() ? 4 : 2;
    // Guards the position reads below and keeps the text length from going negative; a payload of
    // just the position bytes is valid and has no text.
    if (payloadLength < fixedBytes) throw CNiffWriterError(0, 0);
    if (isAbsolute()) {
        // Unsigned 16-bit values, low byte first: the bytes 0x2C 0x01 are 300 and give 600.
        offsetX = 2 * (payload[0] | payload[1] << 8);
        offsetY = 2 * (payload[2] | payload[3] << 8);
    } else {
        offsetX = SignedMagnitude(payload[0]);
        offsetY = SignedMagnitude(payload[1]);
    }
    const int32_t bytes = payloadLength - fixedBytes;
    const bool clean = textClass_ != DescriptionTextClass::kMetronome;
    // Wide text takes two bytes a character, so seven text bytes give a count of 3 and the odd
    // byte is dropped.
    text = ElementText(payload + fixedBytes, wide ? bytes / 2 : bytes, clean);
}

// Only a chord with an empty text stays out of the table; other classes count even when their text
// is empty.
bool CNiffDescriptionText::inStringTable() const {
    return textClass_ != DescriptionTextClass::kGuitarChord || !text.empty();
}

std::unique_ptr<CNiffDescriptionText> CNiffDescriptionText::clone() const {
    return std::make_unique<CNiffDescriptionText>(*this);
}

std::unique_ptr<CNiffDescriptionText> CNiffDescriptionTextLabel::clone() const {
    return std::make_unique<CNiffDescriptionTextLabel>(*this);
}

void CNiffDescriptionHairpin::parse(const uint8_t* element) {
    // Offsets count from the element's start in the three-byte header form.
    const int32_t shift = g_scoreFormatVersion >= 3 ? 0 : 1;
    // at(9) is the last byte read below, so header and payload together must cover 10 bytes, or 9
    // when shift is 1.
    if (ItemPayloadOffset(g_scoreFormatVersion) + ItemPayloadLength(element) < 10 - shift) {
        throw CNiffWriterError(0, 0);
    }
    auto at = [&](int offset) { return element[offset - shift]; };
    // The top bit of the high byte is the sign, and the mask takes it out of the magnitude: low
    // 0x10 with high 0x81 is 272 and gives -1360.
    auto horizontal = [&](int low, int high) {
        const int32_t magnitude = ((at(high) << 8) & 0x7FFF) | at(low);
        return (at(high) & 0x80) ? -5 * magnitude : 5 * magnitude;
    };
    // The sign runs the other way from SignedMagnitude: a set top bit means positive, so 0x83
    // gives 15 and 0x03 gives -15.
    auto vertical = [&](int offset) {
        const int32_t magnitude = at(offset) & 127;
        return (at(offset) & 0x80) ? 5 * magnitude : -5 * magnitude;
    };
    startX = horizontal(3, 4);
    startY = vertical(5);
    endX = horizontal(6, 7);
    endY = vertical(8);
    openingSize = at(9) * 10;
}

// The code only chooses the class tag, on which parse and inStringTable branch later. Codes
// without a case, such as 2 and 3, give null, so the caller must test the result.
std::unique_ptr<CNiffDescriptionText> MakeDescriptionText(int itemCode) {
    using C = DescriptionTextClass;
    C textClass;
    switch (itemCode) {
        case 0:
            textClass = C::kMisc;
            break;
        case 1:
            textClass = C::kLyric;
            break;
        case 4:
            textClass = C::kRehearsal;
            break;
        case 5:
            textClass = C::kTitle;
            break;
        case 6:
            textClass = C::kComposer;
            break;
        case 7:
            textClass = C::kLyricist;
            break;
        case 8:
            textClass = C::kCopyright;
            break;
        case 17:
            textClass = C::kGeneral;
            break;
        case 20:
            textClass = C::kPageNumber;
            break;
        case 21:
            textClass = C::kDynamic;
            break;
        case 22:
            textClass = C::kTechnique;
            break;
        case 23:
            textClass = C::kMetronome;
            break;
        case 25:
            textClass = C::kSubtitle;
            break;
        default:
            return nullptr;
    }
    return std::make_unique<CNiffDescriptionText>(textClass);
}
