/*
 * Turns the attachments of a page's symbols and noteheads into elements of a staff's work stream.
 * The Next functions hand out one attachment per call through a cursor kept by the caller; the
 * Write functions and StartArc encode an item, append it with Emit and record its page rectangle
 * with Place. They return false only when the stream cannot grow, and true when there is simply
 * nothing to write. Arcs take two steps: StartArc leaves an open span that EndArc fills in.
 * Written texts get kind 255, which keeps them from being offered again.
 */
#include "scorebuild/format/attached_marks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/shell_settings.h"
#include "score/model.h"
#include "score/page/staff_geometry.h"
#include "scorebuild/chord_symbols.h"
#include "scorebuild/format/internal/format_state.h"
#include "scorebuild/format/page_streams.h"
#include "scorebuild/format/rest_shifting.h"

namespace {

// Links below this value index the page's labels, the others its texts: 0x1003 is text 3.
constexpr int32_t kTextLinkBase = 0x1000;

// A height of 0xFF switches an arc off, so its attachments are not offered.
bool ArcEnabled(const PageSymbols* page, int32_t arc) {
    return arc >= 0 && arc < page->arcCount && page->arcs[arc].height != 0xFF;
}

bool HairpinEnabled(const PageSymbols* page, int32_t line) {
    return line >= 0 && line < page->lineCount && (page->lines[line].flags & 1) != 0;
}

// Whether an attachment of this code is to be offered, given its target.
bool Usable(const PageSymbols* page, int32_t code, int32_t value) {
    // For these codes the value is an arc index, for the next group a line index. Attachments with
    // other codes have no target to check here.
    if (code == 162 || code == 163 || code == 164 || code == 167 || code == 168)
        return ArcEnabled(page, value);
    if (code == 160 || code == 161 || code == 165 || code == 166)
        return HairpinEnabled(page, value);
    return true;
}

bool MarkCode(int32_t code) {
    return (code >= 144 && code <= 164) || code == 176 || code == 192 ||
           (code >= 208 && code <= 215);
}

// The cursor starts at 0 and is left just behind the match: a hit at index 2 leaves 3. At the end
// it is set to the count, so further calls return -1 as well. The count is clamped so that the
// search stays inside the attachment array.
int32_t NextAttachment(const PageSymbols* page, const Attachment* list, int32_t count,
                       int32_t* value, int32_t* attachment, bool (*wanted)(int32_t)) {
    count = std::clamp<int32_t>(count, 0, kAttachmentCapacity);
    for (int32_t i = std::max(0, *attachment); i < count; ++i) {
        const int32_t code = list[i].code;
        if (!wanted(code) || !Usable(page, code, list[i].value)) continue;
        *value = list[i].value;
        *attachment = i + 1;
        return code;
    }
    *attachment = count;
    return -1;
}

// The linked label or text's kind and first character, or false.
bool LinkedRecord(const PageSymbols* page, int32_t link, int32_t* kind, const WCHAR** text) {
    if (link >= 0 && link < kTextLinkBase) {
        if (link >= page->labelCount) return false;
        *kind = page->labels[link].kind;
        *text = page->labels[link].text;
        return true;
    }
    // A negative link also comes here, gives a negative index and is refused.
    const int32_t index = link - kTextLinkBase;
    if (index < 0 || index >= page->textCount) return false;
    *kind = page->texts[index].kind;
    *text = page->texts[index].text;
    return true;
}

int32_t NextLink(const PageSymbols* page, const Attachment* list, int32_t count, int32_t* link,
                 int32_t* attachment, int32_t* kind) {
    count = std::clamp<int32_t>(count, 0, kAttachmentCapacity);
    for (int32_t i = std::max(0, *attachment); i < count; ++i) {
        const int32_t code = list[i].code;
        if (code < 16 || code > 31) continue;
        const WCHAR* text = nullptr;
        if (!LinkedRecord(page, list[i].value, kind, &text)) continue;
        // Kind 255 marks a record that WriteTextItem or WriteFingering has already used. Without
        // this test a text linked from several heads would be written more than once.
        if (*kind == 255 || text[0] == 0xFFFF || text[0] == 0xFFFE) continue;
        *link = list[i].value;
        *attachment = i + 1;
        return code;
    }
    *attachment = count;
    return -1;
}

// Translates a record's kind into the codes the writers take: 31 is what WriteFingering collects,
// the others are entries of WriteTextItem's table. Kinds that give -1 are skipped by
// NextHeadTextLink.
int32_t TranslateHeadTextKind(int32_t kind) {
    switch (kind) {
        case 6:
            return 20;
        case 7:
            return 21;
        case 8:
            return 22;
        case 9:
            return 24;
        case 13:
            return 19;
        case 16:
            return 31;
        case 19:
            return 25;
        case 20:
            return 26;
        case 21:
            return 27;
        case 23:
            return 28;
        default:
            return -1;
    }
}

}  // namespace

int32_t NextSymbolAttachment(const PageSymbols* page, int32_t index, int32_t* value,
                             int32_t* attachment) {
    const SymbolRecord& symbol = page->symbols[index];
    return NextAttachment(page, symbol.attachments, symbol.attachmentCount, value, attachment,
                          [](int32_t code) {
                              // Unlike the notehead filter MarkCode, this one leaves out code 164.
                              return (code >= 144 && code <= 163) || code == 176 || code == 192 ||
                                     (code >= 208 && code <= 215);
                          });
}

// Pass 0 offers codes 165 to 168, any other pass the codes of MarkCode. The cursor must be set
// back to 0 between passes, because a finished pass leaves it at the end of the list.
int32_t NextHeadAttachment(const PageSymbols* page, int32_t index, int32_t* value, int32_t pass,
                           int32_t* attachment) {
    const NoteheadRecord& head = page->noteheads[index];
    if (pass == 0)
        return NextAttachment(page, head.attachments, head.attachmentCount, value, attachment,
                              [](int32_t code) { return code >= 165 && code <= 168; });
    return NextAttachment(page, head.attachments, head.attachmentCount, value, attachment,
                          MarkCode);
}

// Returns the attachment's own code, 16 to 31, whereas NextHeadTextLink returns a code translated
// from the linked record's kind.
int32_t NextSymbolTextLink(const PageSymbols* page, int32_t index, int32_t* link,
                           int32_t* attachment) {
    const SymbolRecord& symbol = page->symbols[index];
    int32_t kind = 0;
    return NextLink(page, symbol.attachments, symbol.attachmentCount, link, attachment, &kind);
}

int32_t NextHeadTextLink(const PageSymbols* page, int32_t index, int32_t* link,
                         int32_t* attachment) {
    const NoteheadRecord& head = page->noteheads[index];
    int32_t kind = 0;
    // NextLink moves the cursor on at each hit, so records of an untranslated kind are stepped
    // over and the loop ends.
    while (NextLink(page, head.attachments, head.attachmentCount, link, attachment, &kind) >= 0) {
        const int32_t code = TranslateHeadTextKind(kind);
        if (code >= 0) return code;
    }
    return -1;
}

// Gives 1 to 7 for attachment codes 128 to 134, taking the first one found, and 0 for a head
// without any.
int32_t HeadAccidentalCode(const NoteheadRecord* heads, int32_t index) {
    const NoteheadRecord& head = heads[index];
    const int32_t count = std::clamp<int32_t>(head.attachmentCount, 0, kAttachmentCapacity);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t code = head.attachments[i].code;
        if (code >= 128 && code <= 134) return code - 127;
    }
    return 0;
}

bool WriteSpecialObject(int32_t code, int32_t slot, const Attachment& attachment) {
    if (code < 208 || code > 215) return true;
    // Only the slot is filled in, as Emit needs no more and Place touches the page only if there
    // is one. A failure is reported through the result, since this run is local.
    scorebuild_format::StaffRun run;
    run.slot = slot;
    // Codes 208 to 210 become 0xD6 with sub-codes 0 to 2, codes 211 to 215 become 0xE6 with 0 to
    // 4; 213 gives 0xE6 and 2.
    const uint8_t first = code <= 210 ? 0xD6 : 0xE6;
    const uint8_t sub = static_cast<uint8_t>(code <= 210 ? code - 208 : code - 211);
    const uint8_t bytes[5] = {first, 0, 0, sub, 0};
    if (Emit(run, bytes, 5, 5) < 0) return false;
    Place(run, attachment.x1, attachment.x2, attachment.y1, attachment.y2);
    return true;
}

namespace scorebuild_format {

namespace {

// An inch is 25.4 mm, so this converts pixels to half millimetres: 300 pixels at 300 dpi give
// 50.8. Without a resolution the factor is 0, which avoids the division by zero.
double UnitFactor() {
    return g_pageDpi > 0 ? 50.8 / g_pageDpi : 0.0;
}

int32_t Truncated(double pixels) {
    return static_cast<int32_t>(std::trunc(pixels * UnitFactor()));
}

int32_t Rounded(double pixels) {
    return static_cast<int32_t>(std::lround(pixels * UnitFactor()));
}

// The capacity bounds the search, so a text that fills its array needs no terminator.
int32_t TextLength(const WCHAR* text, int32_t capacity) {
    int32_t n = 0;
    while (n < capacity && text[n]) ++n;
    return n;
}

}  // namespace

int32_t StaffRecordOf(const StaffRun& run, int32_t staff) {
    return FindStaffInSystem(run.page->staves, run.staffRecordCount, run.firstStaffRecord, staff);
}

// Bit 7 is the sign and the low seven bits the amount, not two's complement: -5 becomes 133.
// Larger amounts are held at 127, so 200 gives 127 and -200 gives 255.
uint8_t SignMagnitude(int32_t v) {
    if (v >= 0) return static_cast<uint8_t>(std::min(v, 127));
    return static_cast<uint8_t>(128 + std::min(-v, 127));
}

// Copies size bytes but lengthens the stream by counted only, so bytes beyond counted are
// overwritten by the next element. Returns the offset of the first byte, which StartArc keeps for
// later changes, or -1 after setting run.failed.
int32_t Emit(StaffRun& run, const uint8_t* bytes, int32_t size, int32_t counted) {
    if (!ReserveWorkStream(run.slot, size)) {
        run.failed = true;
        return -1;
    }
    const int32_t at = g_workStreamLengths[run.slot];
    std::memcpy(g_workStreams[run.slot] + at, bytes, static_cast<size_t>(size));
    g_workStreamLengths[run.slot] += counted;
    return at;
}

int32_t Place(StaffRun& run, int32_t left, int32_t right, int32_t top, int32_t bottom) {
    // A full table is not a write failure: the page is flagged as overflowing, and the writers,
    // which ignore the -1, still return true with their element in the stream.
    if (g_workElementPlaceCount >= kWorkPlaceCapacity) {
        if (run.page) run.page->overflow = 1;
        return -1;
    }
    const int32_t entry = AddWorkElementPlace(left, right, top, bottom);
    g_workElementPlaceTags[entry] = 0;  // untagged entries hold no stale tag
    return entry;
}

void Tag(int32_t entry, float value) {
    // Accepts the -1 of a failed Place and does nothing. The float is stored as its raw bits.
    if (entry < 0 || entry >= kWorkPlaceCapacity) return;
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    g_workElementPlaceTags[entry] = bits;
}

bool WriteTuplet(StaffRun& run, int32_t value, int32_t voice, int32_t left, int32_t right,
                 int32_t top, int32_t bottom) {
    // The value packs the unit exponent in bits 16 to 20, the actual count in bits 8 to 15 and the
    // normal count in bits 0 to 7. With exponent 7 and 3 in the place of 2, the span is 2 << 7 =
    // 256, so the span bytes are 0 and 1, and voice 1 makes the second 65. This span is already in
    // time units, and ComputeTupletSpans leaves the element alone.
    const int32_t unit = (value >> 16) & 0x1F;
    const int32_t actual = (value >> 8) & 0xFF;
    const int32_t normal = value & 0xFF;
    const int64_t span = static_cast<int64_t>(normal) << unit;
    const uint8_t bytes[5] = {0x86, static_cast<uint8_t>(span & 0xFF),
                              static_cast<uint8_t>(((span >> 8) & 0x3F) + ((voice & 3) << 6)),
                              static_cast<uint8_t>(actual + (g_bracketTuplets ? 0x80 : 0)),
                              static_cast<uint8_t>((1 << unit) - 1)};
    if (Emit(run, bytes, 5, 5) < 0) return false;
    Place(run, left, right, top, bottom);
    return true;
}

bool WriteHairpin(StaffRun& run, int32_t code, int32_t line, int32_t anchor) {
    if (line < 0 || line >= run.page->lineCount) return true;
    const LineRecord& l = run.page->lines[line];
    // The start is stored relative to the anchor as 16 bits with bit 15 as the sign: -20 units
    // become 0x8014.
    const int32_t w = Truncated(l.x1 - anchor);
    const uint16_t x1Word = static_cast<uint16_t>(w < 0 ? std::min(-w, 0x7FFF) + 0x8000 : w);
    const int32_t length = l.x2 - l.x1;
    // A line that runs backwards is given a length of 10 pixels.
    const uint16_t x2Word = static_cast<uint16_t>(Truncated(length < 0 ? 10 : length));
    // A thin opening that is cut to 0 becomes 1: 5 pixels at 300 dpi are 0.85 units.
    const int32_t opening = std::max(1, Truncated(l.thickness) & 0xFF);
    const uint8_t bytes[10] = {static_cast<uint8_t>(code == 160 ? 0x97 : 0x9F),
                               7,
                               0,
                               static_cast<uint8_t>(x1Word & 0xFF),
                               static_cast<uint8_t>(x1Word >> 8),
                               SignMagnitude(Truncated(static_cast<double>(l.y1) - l.refY)),
                               static_cast<uint8_t>(x2Word & 0xFF),
                               static_cast<uint8_t>(x2Word >> 8),
                               SignMagnitude(Truncated(static_cast<double>(l.y2) - l.refY)),
                               static_cast<uint8_t>(opening)};
    if (Emit(run, bytes, 10, 10) < 0) return false;
    Place(run, l.x1, l.x2, l.y1 - l.thickness, l.y2 + l.thickness);
    return true;
}

void EndArc(StaffRun& run, int32_t arc) {
    for (ArcSlot& slot : run.arcs) {
        if (slot.spanAt < 0 || slot.arc != arc) continue;
        // The count written is one less than slot.chords, so 1 gives 0 and ComputeTupletSpans
        // closes the arc at the second chord behind it. With no chord the bytes stay 0xFF 0xFF,
        // and the arc later becomes an empty symbol. A capped count of 255 cannot be mistaken for
        // that, as its second byte is 0.
        if (slot.chords >= 1) {
            uint8_t* span = g_workStreams[run.slot] + slot.spanAt;
            span[0] = static_cast<uint8_t>(std::min(slot.chords - 1, 255));
            span[1] = 0;
        }
        // A negative spanAt marks a slot as free, which lets StartArc use it again.
        slot = ArcSlot{};
        return;
    }
}

bool StartArc(StaffRun& run, int32_t code, int32_t arc, int32_t headIndex) {
    PageSymbols& page = *run.page;
    if (arc < 0 || arc >= page.arcCount) return true;
    const ArcRecord& a = page.arcs[arc];
    NoteheadRecord& h = page.noteheads[headIndex];
    // An arc that starts here and ends within a head's width of one already started is not written
    // again. The earlier arc becomes undecided, so it may still turn into a tie. The new arc gets
    // no slot, and a later EndArc for it finds nothing to do.
    for (const StartedArc& started : run.startedHere) {
        if (std::abs(started.x2 - a.x2) <= h.x2 - h.x1) {
            g_workStreams[run.slot][started.firstByteAt] = 0x8E;
            return true;
        }
    }
    ArcSlot* slot = nullptr;
    for (ArcSlot& candidate : run.arcs)
        if (candidate.spanAt < 0) {
            slot = &candidate;
            break;
        }
    if (!slot) {
        run.arcs.emplace_back();
        slot = &run.arcs.back();
    }
    // The starting head takes its stem direction from the head that carries attachment 167 for the
    // same arc, if that is on the same staff and has a duration of at most 6. The search does not
    // stop at a hit, so the last match counts.
    if (code == 162 && (h.duration == 7 || h.duration == 8)) {
        for (int32_t i = 0; i < page.noteheadCount; ++i) {
            const NoteheadRecord& other = page.noteheads[i];
            if (i == headIndex || other.staff != h.staff || other.duration > 6) continue;
            const int32_t count =
                std::clamp<int32_t>(other.attachmentCount, 0, kAttachmentCapacity);
            for (int32_t k = 0; k < count; ++k)
                if (other.attachments[k].code == 167 && other.attachments[k].value == arc)
                    h.stemDown = other.stemDown;
        }
    }
    uint8_t first = 0x8E;
    // An arc that starts more than two line spacings from the head's middle cannot become a tie.
    // With a spacing of 10 and a head top of 100, the middle is 105, and an arc starting at 130 is
    // 25 away, so it is a slur only.
    if (code == 163 || std::abs(h.y1 + h.lineSpacing / 2 - a.y1) > 2 * h.lineSpacing) first = 0xF6;
    // The two 0xFF bytes hold the place of the span until EndArc writes the count.
    const uint8_t bytes[5] = {first, 0xFF, 0xFF, a.height, a.slope};
    const int32_t at = Emit(run, bytes, 5, 5);
    if (at < 0) return false;
    *slot = ArcSlot{at + 1, code == 162 ? 0 : 1, arc};
    run.startedHere.push_back(StartedArc{a.x2, at});
    Place(run, a.x1, a.x2, a.y1, a.y2);
    // These codes close at once: their slot began with one chord, so EndArc writes a count of 0.
    if (code == 163 || code == 164) EndArc(run, arc);
    return true;
}

bool WriteChordItem(StaffRun& run, int32_t markIndex, int32_t anchor, int32_t middle) {
    PageSymbols& page = *run.page;
    if (markIndex < 0 || markIndex >= page.markCount) return true;
    MarkRecord& k = page.marks[markIndex];
    const bool hasText = k.text[0] != 0;
    uint8_t diagram[3];
    // The low two bits of the first diagram byte tell what the item holds: 0 nothing, 1 a diagram,
    // 2 a text, 3 both.
    if (k.diagram == 255) {
        diagram[0] = hasText ? 2 : 0;
        diagram[1] = diagram[2] = 0;
    } else {
        const int32_t d0 = k.diagram;
        const int32_t d1 = k.diagramBytes[0], d2 = k.diagramBytes[1], d3 = k.diagramBytes[2];
        const int32_t d4 = k.diagramBytes[3], d5 = k.diagramBytes[4], d6 = k.diagramBytes[5];
        // The seven values are packed without gaps, so d1 and d4 are split between two bytes. With
        // d0 = 3, d1 = 6 and a text, the first byte is 0x8F: 3 in the low bits, 3 above them and
        // the low two bits of d1 on top; the remaining 1 goes to bit 0 of the second byte.
        diagram[0] = static_cast<uint8_t>(((d0 + 16 * d1) << 2) + (hasText ? 3 : 1));
        diagram[1] = static_cast<uint8_t>(((d2 + 8 * d3 - 64 * d4) * 2 + (d1 >> 2)) & 0xFF);
        diagram[2] = static_cast<uint8_t>(((8 * d6 + d5) * 4 + (d4 >> 1)) & 0xFF);
    }
    uint8_t chord[2] = {0, 0};
    WCHAR text[17];
    std::memcpy(text, k.text, sizeof k.text);
    // Ends the string for the parsers even when the record's text fills all its places.
    text[16] = 0;
    int32_t used = 0;
    const int32_t root = hasText ? ParseChordRoot(text, &used) : -1;
    if (root >= 0) {
        int32_t qualityLength = 0;
        int32_t quality = ParseChordQuality(text + used, &qualityLength);
        // An unknown quality counts as 0 and a missing bass as the root. If no root is found, both
        // chord bytes stay 0.
        if (quality < 0) quality = 0;
        int32_t bassLength = 0;
        int32_t bass = ParseChordBass(text + used + qualityLength, &bassLength);
        if (bass < 0) bass = root;
        // The quality is split as well: root 2, quality 10 and bass 2 give 66 and 17.
        chord[0] = static_cast<uint8_t>((root + (quality << 5)) & 0xFF);
        chord[1] = static_cast<uint8_t>((bass << 3) + (quality >> 3));
    }
    // Bytes 1 and 2 are the number of bytes that follow them, low byte first. The vertical offset
    // is positive above the middle, the reverse of a hairpin's, which is positive below its
    // reference.
    const uint8_t bytes[10] = {0x77,
                               7,
                               0,
                               SignMagnitude(Rounded(k.x1 - anchor)),
                               SignMagnitude(Rounded(middle - k.y2)),
                               diagram[0],
                               diagram[1],
                               diagram[2],
                               chord[0],
                               chord[1]};
    if (Emit(run, bytes, 10, 10) < 0) return false;
    Place(run, k.x1, k.x2, k.y1, k.y2);
    return true;
}

bool WriteTextItem(StaffRun& run, int32_t code, int32_t link, int32_t anchor, int32_t middle) {
    static constexpr struct {
        int32_t code;
        uint8_t first;
    } kItems[] = {{19, 0x0F}, {20, 0xAF}, {21, 0xB7}, {22, 0xBF}, {24, 0x07},
                  {25, 0x4F}, {26, 0x57}, {27, 0x67}, {28, 0x27}};
    uint8_t first = 0;
    for (const auto& item : kItems)
        if (item.code == code) first = item.first;
    // A code without a table entry writes nothing, and its record stays unused.
    if (!first) return true;
    PageSymbols& page = *run.page;
    const WCHAR* text;
    int32_t characters, x1, x2, y1, y2, baseline;
    uint8_t style;
    int32_t* kind;
    if (link >= 0 && link < kTextLinkBase && link < page.labelCount) {
        LabelRecord& r = page.labels[link];
        text = r.text, characters = TextLength(r.text, 16), style = r.style, kind = &r.kind;
        x1 = r.x1, x2 = r.x2, y1 = r.y1, y2 = r.y2, baseline = r.baseline;
    } else if (link >= kTextLinkBase && link - kTextLinkBase < page.textCount) {
        TextRecord& r = page.texts[link - kTextLinkBase];
        text = r.text, characters = TextLength(r.text, 256), style = r.style, kind = &r.kind;
        x1 = r.x1, x2 = r.x2, y1 = r.y1, y2 = r.y2, baseline = r.baseline;
    } else {
        return true;
    }
    const bool ending = code == 27;
    // Counts the two offset bytes, the style byte of code 27 and two bytes per character: 4
    // characters give 10, or 11 for code 27.
    const int32_t payload = 2 * characters + (ending ? 3 : 2);
    uint8_t bytes[3 + 3 + 2 * 256 + 2];
    int32_t n = 0;
    bytes[n++] = first;
    bytes[n++] = static_cast<uint8_t>(payload & 0xFF);
    bytes[n++] = static_cast<uint8_t>(payload >> 8);
    bytes[n++] = SignMagnitude(Truncated(x1 - anchor));
    bytes[n++] = SignMagnitude(Truncated(middle - baseline));
    if (ending) bytes[n++] = style;
    for (int32_t i = 0; i < characters; ++i) {
        bytes[n++] = static_cast<uint8_t>(text[i] & 0xFF);
        bytes[n++] = static_cast<uint8_t>(text[i] >> 8);
    }
    // The two zero bytes are copied behind the element but not counted, so they end the text only
    // until the next element is written over them.
    bytes[n] = bytes[n + 1] = 0;
    if (Emit(run, bytes, n + 2, n) < 0) return false;
    *kind = 255;
    Place(run, x1, x2, y1, y2);
    return true;
}

bool WriteFingering(StaffRun& run, const std::vector<int32_t>& heads) {
    PageSymbols& page = *run.page;
    struct Digit {
        int32_t value;
        int32_t centre;
    };
    std::vector<Digit> digits;
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    for (int32_t head : heads) {
        int32_t attachment = 0, link = 0;
        int32_t code;
        while ((code = NextHeadTextLink(&page, head, &link, &attachment)) >= 0) {
            // Only labels can be fingerings; links to page texts are passed over.
            if (code != 31 || link < 0 || link >= kTextLinkBase) continue;
            if (digits.size() >= 10) continue;  // beyond the tenth: left unused
            LabelRecord& label = page.labels[link];
            // The text "10" gives 10, otherwise the first character decides: '3' is 51, less 48 is
            // 3.
            const int32_t value = (label.text[0] == u'1' && label.text[1] == u'0')
                                      ? 10
                                      : static_cast<int32_t>(label.text[0]) - 48;
            if (digits.empty()) {
                left = label.x1, right = label.x2, top = label.y1, bottom = label.y2;
            } else {
                left = std::min<int32_t>(left, label.x1),
                right = std::max<int32_t>(right, label.x2);
                top = std::min<int32_t>(top, label.y1),
                bottom = std::max<int32_t>(bottom, label.y2);
            }
            digits.push_back(Digit{value, (label.y1 + label.y2) / 2});
            // Marked as used while collecting, so the same label reached through another head is
            // not taken twice.
            label.kind = 255;
        }
    }
    if (digits.empty()) return true;
    // Lowest label on the page (largest y) first.
    for (size_t pass = 0; pass < digits.size(); ++pass)
        for (size_t i = 0; i + 1 < digits.size(); ++i)
            if (digits[i].centre < digits[i + 1].centre) std::swap(digits[i], digits[i + 1]);
    // Five bytes hold up to ten digits, the lower half of each byte first: 1, 3 and 5 become 0x31
    // and 0x05. Unused halves stay 0.
    uint8_t payload[5] = {static_cast<uint8_t>(digits[0].value), 0, 0, 0, 0};
    for (size_t k = 1; k < digits.size(); ++k) {
        const uint8_t nibble = static_cast<uint8_t>(digits[k].value & 0x0F);
        payload[k / 2] = (k % 2) ? static_cast<uint8_t>((payload[k / 2] & 0x0F) | (nibble << 4))
                                 : static_cast<uint8_t>((payload[k / 2] & 0xF0) | nibble);
    }
    const uint8_t bytes[8] = {0x7F,       5,          0,          payload[0],
                              payload[1], payload[2], payload[3], payload[4]};
    if (Emit(run, bytes, 8, 8) < 0) return false;
    Place(run, left, right, top, bottom);
    return true;
}

}  // namespace scorebuild_format
