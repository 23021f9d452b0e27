/*
 * Unpacks the bit fields of raw staff-stream elements into records for the readers and writers.
 * BuildExportChord is the longest path: it decodes the fixed bytes, adds articulations and beam
 * flags, then decodes one byte per head according to whether the staff is tablature. Facts that
 * lie further along the stream come from look-ahead functions, which run when the caller asks for
 * them and passes a reader. Text and item functions depend on g_scoreFormatVersion, which must
 * match the stream in memory.
 */
#include "export/reader/decode.h"

#include <algorithm>

#include "export/reader/read_aheads.h"
#include "export/reader/reader.h"
#include "export/values/note_def.h"
#include "score/elements.h"
#include "score/model.h"
#include "scorebuild/chord_symbols.h"
#include "unicode/utils/str.h"

namespace {

using FileExporting::Malformed;

bool IsTablature(int32_t staff) {
    if (staff < 0 || staff >= kStreamSlots) Malformed();
    return g_staffTablature[staff] != 0;
}

// Notehead shapes by head set (rows) and duration code 0-5, 6, 7, 8.
constexpr uint8_t kNoteheadShapes[3][4] = {{4, 3, 2, 1}, {7, 8, 8, 8}, {6, 5, 5, 5}};
// Indexed by the top three bits of a head byte. In the result 1 is a double flat, 2 a flat, 3 a
// natural, 4 a sharp and 5 a double sharp, as in the tablature decoder.
constexpr uint8_t kAccidentalShapes[8] = {0, 3, 4, 2, 5, 1, 7, 6};

bool OpensHiddenRun(char16_t c) {
    return c == 0x13 || c == 0x15;
}
bool ClosesHiddenRun(char16_t c) {
    return c == 0x14 || c == 0x16;
}

// Drops hidden runs and the characters keep() refuses.
template <typename Keep>
std::u16string Filtered(const std::u16string& raw, Keep keep) {
    // Any closing code ends a run, whichever code opened it, and a run left open drops the rest of
    // the text.
    std::u16string out;
    bool hidden = false;
    for (char16_t c : raw) {
        if (hidden) {
            hidden = !ClosesHiddenRun(c);
            continue;
        }
        if (OpensHiddenRun(c)) {
            hidden = true;
            continue;
        }
        if (keep(c)) out.push_back(c);
    }
    return out;
}

}  // namespace

int32_t ClassifyMark(const uint8_t* element) {
    const int32_t code = element[0] >> 3;
    if (code >= 1 && code <= 9) return code;
    switch (code) {
        case 16:
            return 10;
        case 17:
            return 11;
        case 18:
            return 12;
        default:
            return 0;
    }
}

NoteElementFields DecodeNoteElement(const uint8_t* element) {
    NoteElementFields fields;
    fields.voice = (element[4] >> 3) & 3;
    fields.headCount = element[0] >> 3;
    fields.durationCode = (element[1] >> 2) & 15;
    fields.sameTime = (element[1] & 1) != 0;
    fields.dots = element[1] >> 6;
    fields.stemDown = (element[4] & 0x20) != 0;
    const int headSet = element[4] & 3;
    fields.grace = (element[4] & 4) != 0;
    fields.small = (element[3] & 0x80) != 0;
    // Must come before the table lookup: code 8 already uses the last column, and head set 3 has
    // no row.
    if (fields.durationCode > 8 || headSet > 2) Malformed();
    const int column = fields.durationCode <= 5 ? 0 : fields.durationCode - 5;
    fields.noteheadShape = kNoteheadShapes[headSet][column];
    fields.length = NoteValue(fields.durationCode, fields.dots);
    return fields;
}

// The top three bits of byte 2 pick one of several exclusive marks, while the low seven of byte 3
// combine freely. Bytes 0xA0 and 0x05 give staccato, accent and tenuto. Bit 7 of byte 3 is the
// small flag of DecodeNoteElement, so the loop stops before it.
int32_t DecodeArticulations(const uint8_t* element) {
    static constexpr int32_t kField[8] = {0,
                                          kArticulationFermata,
                                          kArticulationFermata,
                                          kArticulationFermata,
                                          kArticulationFermata,
                                          kArticulationStaccato,
                                          kArticulationStaccatissimo,
                                          0};
    static constexpr int32_t kFlags[7] = {
        kArticulationAccent,  kArticulationStrongAccent, kArticulationTenuto, kArticulationUpBow,
        kArticulationDownBow, kArticulationHarmonic,     kArticulationStopped};
    int32_t bits = kField[element[2] >> 5];
    for (int bit = 0; bit < 7; ++bit) {
        if (element[3] & (1 << bit)) bits |= kFlags[bit];
    }
    return bits;
}

// Head bytes start at offset 5. The low five bits hold the step plus 12, a range of -12 to 19, so
// 0x4C is step 0 with accidental 2, a sharp.
ExportHead DecodeNoteheadStaff(const uint8_t* element, int32_t staff, int32_t head,
                               const CGYReader* reader, bool wantTie) {
    if (IsTablature(staff)) Malformed();
    const uint8_t headByte = element[5 + head];
    ExportHead result;
    result.staffStep = static_cast<int8_t>((headByte & 31) - 12);
    const int accidental = headByte >> 5;
    result.firstAccidental = kAccidentalShapes[accidental];
    result.secondAccidental = accidental == 6 ? 4 : accidental == 7 ? 2 : 0;
    if (wantTie && reader != nullptr) {
        CheckTie(*reader, element, (element[4] >> 3) & 3, result.line());
        result.tie = 1;
    }
    return result;
}

// The step is computed from string and fret: 0xA3 is string 5 at fret 3, 40 + 3 = 43 semitones on
// a six-string staff and an error on a four-string one. CNoteDef then respells the semitones as a
// diatonic number and an alteration.
ExportHead DecodeNoteheadTab(const uint8_t* element, int32_t staff, int32_t head,
                             const CGYReader* reader, bool wantTie, bool capStep) {
    if (!IsTablature(staff)) Malformed();
    static constexpr int32_t kFourStrings[4] = {4, 9, 14, 19};
    static constexpr int32_t kSixStrings[6] = {16, 21, 26, 31, 35, 40};
    const uint8_t headByte = element[5 + head];
    ExportHead result;
    result.fret = headByte & 31;
    result.string = headByte >> 5;
    const bool fourLines = g_staffLineCount[staff] == 4;
    // A string beyond the staff's tuning is not a note of this staff.
    if (result.string >= (fourLines ? 4 : 6)) Malformed();
    const int32_t pitch = (fourLines ? kFourStrings : kSixStrings)[result.string] + result.fret;
    CNoteDef spelled(7, pitch);
    spelled.normalise();
    const int32_t diatonic = spelled.diatonic();
    if (diatonic - 6 < 3 || diatonic - 6 > 43) Malformed();
    int32_t step = diatonic - 18;
    // 19 is the highest step an ordinary head byte can hold, 31 - 12, so capped heads stay within
    // the same range.
    if (capStep && step > 19) step = 19;
    result.staffStep = static_cast<int8_t>(step);
    switch (spelled.alteration()) {
        case -2:
            result.firstAccidental = 1;
            break;
        case -1:
            result.firstAccidental = 2;
            break;
        case 0:
            result.firstAccidental = 3;
            break;
        case 1:
            result.firstAccidental = 4;
            break;
        default:
            result.firstAccidental = 5;
            break;
    }
    if (wantTie && reader != nullptr) {
        CheckTie(*reader, element, (element[4] >> 3) & 3, result.line());
        result.tie = 1;
    }
    return result;
}

ExportChord BuildExportChord(const uint8_t* element, const CGYReader* reader, int32_t staff,
                             bool wantReadAheads) {
    const NoteElementFields fields = DecodeNoteElement(element);
    ExportChord chord;
    chord.length = fields.length;
    chord.voice = fields.voice;
    chord.dots = fields.dots;
    chord.sameTime = fields.sameTime;
    chord.noteheadShape = fields.noteheadShape;
    chord.headCount = fields.headCount;
    chord.stemDown = fields.stemDown;
    chord.small = fields.small;
    chord.grace = fields.grace;
    chord.articulations = DecodeArticulations(element);
    if (!chord.grace) {
        chord.beamed = (element[4] & 0x40) != 0;
        chord.beamStart = (element[4] & 0xC0) == 0xC0;
        if (wantReadAheads && reader != nullptr && chord.beamStart) {
            const int32_t count = CountBeamChords(*reader, element, chord.voice);
            chord.beamChordCount = static_cast<uint8_t>(std::clamp(count, 0, 255));
            // OpenBeamState throws for fewer than two chords, so a lone start loses both flags.
            // The test uses the unclamped count.
            if (count < 2) chord.beamStart = chord.beamed = 0;
        }
    }
    const bool tablature = IsTablature(staff);
    chord.heads.reserve(fields.headCount);
    for (int32_t head = 0; head < fields.headCount; ++head) {
        chord.heads.push_back(
            tablature ? DecodeNoteheadTab(element, staff, head, reader, wantReadAheads)
                      : DecodeNoteheadStaff(element, staff, head, reader, wantReadAheads));
    }
    // Heads end up from the highest step down, and heads on the same step keep their stored order,
    // including tablature heads capped to 19. After this an index into heads need not match the
    // head byte's index in the element.
    std::stable_sort(
        chord.heads.begin(), chord.heads.end(),
        [](const ExportHead& a, const ExportHead& b) { return a.staffStep > b.staffStep; });
    chord.staffLineCount = g_staffLineCount[staff];
    return chord;
}

// The span is a 14-bit count of 128ths. Count 3, unit byte 15 and span 32 give unit 128 / 16 = 8
// over a quarter note, and factor() then yields 1/4 * 8/3 = 2/3.
TupletRecord DecodeTupletElement(const uint8_t* element, const CGYReader* reader, bool wantCount,
                                 bool& valid) {
    const int32_t count = element[3] & 127;
    const int32_t unit = 128 / (element[4] + 1);
    const int32_t span = ((element[2] & 63) << 8) | element[1];
    // A unit byte of 128 or more makes the integer division give 0, and a zero count would be the
    // divisor in factor().
    if (count == 0 || unit == 0 || span == 0) throw CNiffWriterError(1, 4);
    TupletRecord tuplet;
    tuplet.ratio = FileExporting::CTimeSig(count, unit);
    tuplet.span = CBeatCounter(span, 128);
    tuplet.voice = element[2] >> 6;
    tuplet.shape = (element[3] & 0x80) ? 7 : 1;
    valid = true;
    if (wantCount && reader != nullptr) {
        const int32_t notes = CountTupletNotes(*reader, element);
        tuplet.noteCount = static_cast<uint8_t>(std::clamp(notes, 0, 255));
        valid = notes != 0;
    }
    return tuplet;
}

SlurRecord DecodeSlurElement(const uint8_t* element, const CGYReader* reader, bool wantSlurEnd) {
    SlurRecord slur;
    slur.end = CBeatCounter(((element[2] & 63) << 8) | element[1], 128);
    slur.voice = element[2] >> 6;
    // The end stored in the element serves as a fallback; the measured one replaces it when
    // look-ahead is wanted.
    if (wantSlurEnd && reader != nullptr) slur.end = MeasureSlur(*reader, element);
    return slur;
}

TimeSigElement DecodeTimeSigElement(const uint8_t* element) {
    const int32_t numerator = element[0] >> 3;
    TimeSigElement decoded;
    decoded.hidden = (element[1] & 0x80) != 0;
    decoded.implied = (element[1] & 0x08) != 0;
    // The empty placeholder the formatter writes after every bar line (0x03
    // 0x80) is no time change; readers skip it.
    if (numerator == 0 && decoded.hidden) return decoded;
    // A bar of no beats would divide every later bar computation by zero.
    if (numerator == 0) Malformed();
    // The shift is at most 7, so the denominator stays between 1 and 128. Bytes 0x33 and 0x04 give
    // 6 over 128 >> 4 = 8.
    decoded.timeSig =
        FileExporting::CTimeSig(numerator, 128 >> (element[1] & 7), (element[1] & 0x20) != 0);
    return decoded;
}

// Bit 3 selects sharps and bits 4 to 6 the count: 0x38 is 3, 0x30 is 3 + 7 = 10, and 0xB0 is 74
// with the hidden bit. A count of 0 must skip the 7, or an empty key would read as seven sharps.
int32_t DecodeKeyValue(uint8_t element) {
    const int32_t count = (element >> 4) & 7;
    int32_t value = (element & 8) || count == 0 ? count : count + 7;
    if (element & 0x80) value += 64;
    return value;
}

int32_t ItemPayloadLength(const uint8_t* element) {
    return g_scoreFormatVersion < 3 ? element[1] : element[1] | element[2] << 8;
}

const uint8_t* ItemPayload(const uint8_t* element) {
    return element + ItemPayloadOffset(g_scoreFormatVersion);
}

std::u16string ElementText(const uint8_t* text, int32_t length, bool filter) {
    if (length <= 0) return {};
    std::u16string raw;
    if (g_scoreFormatVersion >= 3) {
        raw.reserve(length);
        for (int32_t i = 0; i < length; ++i) {
            raw.push_back(static_cast<char16_t>(text[2 * i] | text[2 * i + 1] << 8));
        }
        // Unfiltered text ends at its first NUL. The filter just removes a NUL, so text after it
        // stays.
        if (!filter) return raw.substr(0, raw.find(u'\0'));
        return Filtered(raw,
                        [](char16_t c) { return c >= 256 || (c >= 32 && (c < 127 || c > 159)); });
    }
    raw.assign(text, text + length);
    const std::u16string kept =
        Filtered(raw, [](char16_t c) { return (c >= 32 && c <= 126) || (c >= 160 && c <= 255); });
    // The filter has left values from 32 to 255, so each fits one byte and no NUL can cut c_str()
    // short.
    const std::string narrow(kept.begin(), kept.end());
    return std::u16string(TempWideFromAnsi(narrow.c_str()));
}

std::u16string ChordSymbolText(const uint8_t* element) {
    if (ItemPayloadLength(element) < 7) Malformed();
    const uint8_t* payload = ItemPayload(element);
    // The quality straddles two bytes. With 0x42 and 0x11 the root is 2, the quality is 2 + 8 = 10
    // and the bass is 2; a bass equal to the root adds no slash part.
    const int32_t root = payload[5] & 31;
    const int32_t quality = (payload[5] >> 5) | ((payload[6] & 7) << 3);
    const int32_t bass = payload[6] >> 3;
    if (root > 16 || quality > 49) Malformed();
    std::u16string text = ChordRootNames[root];
    if (quality > 0) text += ChordQualityNames[quality];
    if (bass != root) {
        if (bass > 16) Malformed();
        text += u"/";
        text += ChordRootNames[bass];
    }
    return text;
}

EndingInfo EndingNumber(const uint8_t* element) {
    EndingInfo info;
    const int32_t payloadLength = ItemPayloadLength(element);
    if (payloadLength < 3) return info;
    const uint8_t* payload = ItemPayload(element);
    info.barCount = payload[2];
    const int32_t bytes = payloadLength - 3;
    const int32_t characters = g_scoreFormatVersion >= 3 ? bytes / 2 : bytes;
    for (char16_t c : ElementText(payload + 3, characters, true)) {
        if (c >= u'1' && c <= u'9') info.number = c - u'0';
    }
    return info;
}

int32_t PedalMarkValue(const uint8_t* element) {
    return element[3] == 1 ? 2 : 1;
}

int32_t OrnamentMarkValue(const uint8_t* element) {
    static constexpr int32_t kValues[5] = {7, 2, 1, 5, 6};
    return element[3] <= 4 ? kValues[element[3]] : 0;
}

int32_t TabNoteMidiPitch(const uint8_t* element, int32_t staff, int32_t head) {
    // The cap is off because the pitch is rebuilt from the step, and a capped head would come out
    // too low. Adding 18 below undoes the offset the decoder subtracted.
    const ExportHead decoded = DecodeNoteheadTab(element, staff, head, nullptr, false, false);
    int32_t alteration = 0;
    switch (decoded.firstAccidental) {
        case 4:
            alteration = 1;
            break;
        case 2:
            alteration = -1;
            break;
        case 5:
            alteration = 2;
            break;
        case 1:
            alteration = -2;
            break;
        default:
            break;
    }
    const CNoteDef note(decoded.staffStep + 18, 0);
    return alteration + 12 * (note.octave() + 1) + FileExporting::StepSemitones(note.step());
}

void CGYLyricList::add(const CNiffDescriptionText& lyric) {
    int32_t line = 0;
    for (const Entry& entry : entries_) {
        if (entry.lyric->offsetY > lyric.offsetY) ++line;
    }
    for (Entry& entry : entries_) {
        if (entry.line >= line) ++entry.line;
    }
    entries_.push_back(Entry{lyric.clone(), line});
}

void CGYLyricList::forEachLine() {
    const int32_t count = static_cast<int32_t>(entries_.size());
    for (int32_t line = 0; line < count; ++line) {
        for (Entry& entry : entries_) {
            if (entry.line == line) perLyric(*entry.lyric, line);
        }
    }
}

// Dividing the span by count/unit gives the scale from written to sounding length.
CBeatCounter TupletRecord::factor() const {
    if (ratio.numerator() == 0) throw CNiffWriterError(1, 4);
    return span.times(CBeatCounter(ratio.denominator(), ratio.numerator()));
}
