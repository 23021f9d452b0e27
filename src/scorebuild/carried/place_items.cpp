// PlaceCarriedItems: the marks and texts a rescored note or rest carries
// become page records attached to its head or rest, or are measured (staff
// extents and the room they need to the right).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "render/symbols/text.h"
#include "score/page/page_store.h"
#include "scorebuild/build_globals.h"
#include "scorebuild/carried/carried_items.h"
#include "scorebuild/chord_symbols.h"
#include "unicode/utils/str.h"

namespace carried_place {

constexpr int32_t kTextLimitCharacters = 4095;
constexpr int32_t kLabelCharacters = 15;
constexpr int32_t kTextCharacters = 255;
constexpr int32_t kMarkCharacters = 15;
// Text records share the attachment value with labels, so their index is shifted by this base:
// text record 3 is attached as 4099, a label by its bare index.
constexpr int32_t kTextRecordAttachmentBase = 4096;

enum : int16_t {
    kAttachFingering = 31,
    kAttachCrescendo = 160,
    kAttachDiminuendo = 161,
    kAttachPedalFirst = 208,
    kAttachOrnamentFirst = 211,
};

// Maps an item code (the upper five bits of an element's first byte) to the kind stored in the
// page record and the code of its attachment.
struct TextKind {
    int32_t code;
    int32_t recordKind;
    int16_t attachment;
};
// The table is also the test for text items in PlaceCarriedItems: a code listed here goes to
// PlaceText, unless it is 14, 15, 18 or 19, which are dispatched earlier.
constexpr TextKind kTextKinds[] = {
    {0, 9, 24},   {1, 13, 19}, {4, 23, 28}, {9, 19, 25}, {10, 20, 26},
    {12, 21, 27}, {21, 6, 20}, {22, 7, 21}, {23, 8, 22},
};

const TextKind* FindTextKind(int32_t code) {
    for (const TextKind& kind : kTextKinds)
        if (kind.code == code) return &kind;
    return nullptr;
}

// Pixels of a length in millimetres, rounded.
int32_t Px(double mm) {
    return static_cast<int32_t>(std::lround(mm * g_pageDpi / 25.4));
}

double PxToMm(double pixels) {
    return pixels * 25.4 / g_pageDpi;
}

// Clamps before the cast, so a far-off coordinate sticks at the limit instead of wrapping: 40000
// gives 32767. Fractions are cut toward zero.
int16_t Short(double value) {
    return static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0));
}

// Bit 7 is a sign flag over a 7-bit magnitude, not two's complement: 0x83 gives -3 and 0x80 gives
// 0.
int32_t Signed7(uint8_t byte) {
    return (byte & 128) ? -(byte & 127) : (byte & 127);
}

int32_t Sign(int32_t value) {
    return (value > 0) - (value < 0);
}

// The staff record of the staff half on the page, null when none.
const StaffRecord* StaffOf(const PageSymbols* page, int32_t track, int32_t half) {
    if (!page || !page->staves || track < 0 || track >= kMaxTracks || half < 0 ||
        half >= kStaffHalves)
        return nullptr;
    // The table is flat, with kStaffHalves entries per track, so both indexes must be in range
    // before the lookup.
    const int32_t index = g_staffRecordOfPart[track * kStaffHalves + half];
    if (index < 0 || index >= kPageStaffLimit) return nullptr;
    return &page->staves[index];
}

// State shared by the Place functions during one PlaceCarriedItems call. Only writing guarantees
// that page, attachments, attachmentCount, staff and state are all set, so it has to be tested
// before they are used.
struct Walk {
    PageSymbols* page = nullptr;
    Attachment* attachments = nullptr;
    int16_t* attachmentCount = nullptr;
    PageLayoutState* state = nullptr;
    const StaffRecord* staff = nullptr;
    int32_t track = 0, half = 0, voice = 0;
    int32_t topY = 0, bottomY = 0, leftX = 0, rightX = 0;
    bool writing = false;
    double k = 1.0;       // new staff height over the old
    double halfPx = 0.0;  // H: half the staff height's millimetre value, taken as pixels
    double lower = 0.0;   // dx limits, half millimetres
    double upper = 0.0;
    int32_t version = 5;
    // Widest need so far in millimetres; only lyrics and chord symbols raise it.
    double room = 0.0;

    // Takes the next attachment slot, or returns false and changes nothing when the array is full.
    // Texts, chord symbols, hairpins and slurs raise their record count only on true, so a record
    // that nothing points to is overwritten by the next one.
    bool attach(int16_t code, int32_t value, int32_t x1 = 0, int32_t x2 = 0, int32_t y1 = 0,
                int32_t y2 = 0) {
        if (*attachmentCount >= kAttachmentCapacity) return false;
        Attachment& a = attachments[(*attachmentCount)++];
        a = Attachment{Short(x1), Short(x2), Short(y1), Short(y2), code, value};
        return true;
    }
    // Vertical zero for texts, chord symbols and hairpins. Page y grows downward, so a place above
    // the middle has the smaller y.
    int32_t middle() const { return (staff->top + staff->bottom) / 2; }
    void above(int32_t left, int32_t right, double extent) {
        if (state && track >= 0 && track < kMaxTracks && half >= 0 && half < kStaffHalves)
            AddStaffExtent(&state->aboveExtents[track][half], left, right,
                           static_cast<int32_t>(extent));
    }
    void below(int32_t left, int32_t right, double extent) {
        if (state && track >= 0 && track < kMaxTracks && half >= 0 && half < kStaffHalves)
            AddStaffExtent(&state->belowExtents[track][half], left, right,
                           static_cast<int32_t>(extent));
    }
};

// The carried text of an item: narrow before format version 3, UTF-16 from
// it; never more than 4095 characters.
std::u16string ItemText(const uint8_t* e, int32_t size, int32_t code, int32_t version) {
    std::u16string text;
    if (version < 3) {
        // In the narrow layout the text starts at byte 4, or at byte 5 for code 12, which has a
        // style byte in front. Byte 1 gives the count, capped by the element's size: a value of 7
        // allows 5 characters, or 4 for code 12.
        const int32_t from = code == 12 ? 5 : 4;
        const int32_t count = std::min<int32_t>(e[1] - (code == 12 ? 3 : 2), size - from);
        for (int32_t i = 0; i < count && e[from + i]; ++i)
            text += static_cast<char16_t>(e[from + i]);
    } else {
        // Characters are stored low byte first. Testing at + 1 keeps an odd last byte from being
        // read as half a character.
        for (int32_t at = code == 12 ? 6 : 5; at + 1 < size; at += 2) {
            const char16_t c = static_cast<char16_t>(e[at] | e[at + 1] << 8);
            if (!c) break;
            text += c;
        }
    }
    if (text.size() > kTextLimitCharacters) text.resize(kTextLimitCharacters);
    return text;
}

// Width in pixels of a lyric or chord text as the page will print it.
int32_t MeasuredTextPixels(const std::u16string& text, int32_t style) {
    SIZE size{};
    MeasureTextInFont(text.c_str(), style, &size);
    // At 254 dpi perPixel is 0.4, so a measured cx of 20 becomes 20 / 0.4 * 1.4 = 70 pixels.
    const double perPixel = 0.4 / (g_pageDpi / 254.0);
    return static_cast<int32_t>(std::lround(size.cx / perPixel * 1.4));
}

// Offsets are in half millimetres. They are limited first, then used either to report a staff
// extent or to write a record; a lyric's room is worked out before that split, so both modes
// return it.
void PlaceText(Walk& w, const uint8_t* e, int32_t size, int32_t code) {
    const TextKind* kind = FindTextKind(code);
    const int32_t at = w.version >= 3 ? 3 : 2;
    if (!kind || size <= at + 1) return;
    double dx = Signed7(e[at]);
    double dy = Signed7(e[at + 1]);
    const bool lyric = code == 1;
    // The upper limit is applied after the lower one and wins if the two cross. A lyric has no
    // upper limit and does not start left of leftX: dx -5 becomes 0.
    dx = std::max(dx, w.lower);
    if (!lyric) dx = std::min(dx, w.upper);
    if (lyric) dx = std::max(dx, 0.0);
    // As dy counts half millimetres, the limit is 3.5 staff heights on paper: a height of 8 mm
    // caps dy at 56, or 28 mm. The new height stands in when no source height is set.
    const double dyLimit =
        7 * (g_sourceStaffHeightMm > 0 ? g_sourceStaffHeightMm : g_staffHeightMm);
    dy = std::clamp(dy, -dyLimit, dyLimit);
    const std::u16string text = ItemText(e, size, code, w.version);
    const int32_t characters = static_cast<int32_t>(text.size());
    if (lyric && !text.empty()) {
        const int32_t width = MeasuredTextPixels(text, TextStyleForItem(1));
        // Room is the part of the lyric that passes rightX, plus its shift. At 254 dpi, a width of
        // 70 pixels, a head 12 pixels wide and dx 4 need 5.8 + 2 = 7.8 mm.
        w.room = std::max(w.room, PxToMm(width + w.leftX - w.rightX) + dx / 2);
    }
    const double leftMm = dx / 2;
    const int32_t left = w.leftX + Px(leftMm);
    // The box is taken as one millimetre per character, not as the measured width.
    const int32_t right = left + Px(characters);
    if (!w.writing) {
        if (dy < 1)
            w.below(left, right, Px(-dy / 2 * w.k + 0) - w.halfPx - Px(2.0));
        else
            w.above(left, right, Px(dy / 2 * w.k) - w.halfPx - Px(0.5));
        return;
    }
    // Only code 12 has a style byte, directly after the two offsets; other items, and an element
    // that ends before it, get style 0.
    const uint8_t style =
        code == 12 && size > (w.version >= 3 ? 5 : 4) ? e[w.version >= 3 ? 5 : 4] : 0;
    // dy follows the change of staff size while dx does not: dy 10 with k 1.2 puts the baseline 6
    // mm above the middle.
    const int32_t baseline = w.middle() - Px(dy / 2 * w.k);
    const double exactLeft = w.leftX + leftMm * g_pageDpi / 25.4;
    // Up to 15 characters go into a label. Longer texts, and short ones once the labels are full,
    // take a text record; with neither free the item is dropped.
    if (characters < 16 && w.page->labelCount < kLabelLimit) {
        LabelRecord& label = w.page->labels[w.page->labelCount];
        label = LabelRecord{};
        Text_Copy(label.text, kLabelCharacters + 1, text.c_str());
        label.recordKind = label.kind = kind->recordKind;
        label.x1 = Short(std::round(exactLeft));
        label.x2 = Short(label.x1 + Px(characters));
        label.y1 = Short(baseline - Px(2.0));
        label.y2 = Short(baseline);
        label.baseline = Short(baseline);
        label.style = style;
        label.flags &= ~1;
        if (w.attach(kind->attachment, w.page->labelCount)) ++w.page->labelCount;
    } else if (w.page->textCount < kTextLimit) {
        TextRecord& record = w.page->texts[w.page->textCount];
        record = TextRecord{};
        Text_Copy(record.text, kTextCharacters + 1, text.c_str());
        record.recordKind = record.kind = kind->recordKind;
        // A label rounds its left edge, a text record takes off half a pixel and truncates: 100.6
        // gives 101 there and 100 here.
        record.x1 = Short(std::trunc(exactLeft - 0.5));
        record.x2 = Short(record.x1 + Px(characters));
        record.y1 = Short(baseline - Px(2.0));
        record.y2 = Short(baseline);
        record.baseline = Short(baseline);
        record.style = style;
        record.flags &= ~1;
        if (w.attach(kind->attachment, kTextRecordAttachmentBase + w.page->textCount))
            ++w.page->textCount;
    }
}

void PlaceFingering(Walk& w, const uint8_t* e, int32_t size) {
    // Five bytes of two nibbles fill at most these ten entries. The low nibble comes first and
    // zeros are skipped: bytes 0x31, 0x02 give 1, 3, 2.
    int32_t digits[10];
    int32_t n = 0;
    for (int32_t b = 3; b <= 7 && b < size; ++b)
        for (int32_t nibble : {e[b] & 15, e[b] >> 4})
            if (nibble) digits[n++] = nibble;
    if (n == 0) return;
    // Three digits ask for 3 * 2.4 + 2.2 = 9.4 mm.
    const double height = n * 2.4 + 2.2;
    const int32_t right = w.leftX + Px(3.6);
    if (!w.writing) {
        w.above(w.leftX, right, w.topY + Px(height));
        return;
    }
    // The smaller y is the higher edge, so a head above the staff lifts the fingering with it.
    const int32_t top = std::min<int32_t>(w.staff->top, w.topY) - Px(height);
    // Because the loop tests the attachment capacity, attach cannot fail inside it, and the record
    // counts can be raised within the call.
    for (int32_t i = 0; i < n && *w.attachmentCount < kAttachmentCapacity; ++i) {
        WCHAR digit[4];
        FormatText(digit, 4, u"%d", digits[i]);
        if (w.page->labelCount < kLabelLimit) {
            LabelRecord& label = w.page->labels[w.page->labelCount];
            label = LabelRecord{};
            Text_Copy(label.text, kLabelCharacters + 1, digit);
            label.recordKind = label.kind = 16;
            label.x1 = Short(w.leftX);
            label.x2 = Short(right);
            label.y1 = Short(top);
            label.y2 = Short(top + Px(2.4));
            label.baseline = label.y2;
            w.attach(kAttachFingering, w.page->labelCount++);
        } else if (w.page->textCount < kTextLimit) {
            TextRecord& record = w.page->texts[w.page->textCount];
            record = TextRecord{};
            Text_Copy(record.text, kTextCharacters + 1, digit);
            record.recordKind = record.kind = 16;
            record.x1 = Short(w.leftX);
            record.x2 = Short(right);
            record.y1 = Short(top);
            record.y2 = Short(top + Px(2.4));
            record.baseline = record.y2;
            w.attach(kAttachFingering, kTextRecordAttachmentBase + w.page->textCount++);
        }
    }
}

// In the flag byte, bit 0 announces a diagram, bit 1 a chord name, bits 2-5 hold the diagram value
// and bits 6-7 the first diagram bits. The name bytes keep their place after the two diagram bytes
// even when bit 0 is clear.
void PlaceChordSymbol(Walk& w, const uint8_t* e, int32_t size) {
    const int32_t at = w.version >= 3 ? 3 : 2;
    const int32_t flagsAt = w.version >= 3 ? 5 : 4;
    if (size <= flagsAt) return;
    const int32_t dx = Signed7(e[at]);
    const int32_t dy = Signed7(e[at + 1]);
    const uint8_t flags = e[flagsAt];
    std::u16string text;
    if ((flags & 2) && size > flagsAt + 4) {
        const uint8_t first = e[flagsAt + 3], second = e[flagsAt + 4];
        // Root takes 5 bits, quality 6 bits across both bytes, bass 5 bits. Bytes 0x83, 0x51 give
        // root 3, quality 4 + 8 = 12 and bass 10, shown as "D7/G". Assigning to a string copies
        // the text out of the builder's static buffer.
        text = BuildChordSymbolText(first & 31, (first >> 5) | (second & 7) << 3, second >> 3);
        const int32_t width = MeasuredTextPixels(text, TextStyleForItem(14));
        w.room = std::max(w.room, PxToMm(width + w.leftX - w.rightX) + dx / 2.0);
    }
    const int32_t left = w.leftX + Px(dx / 2.0);
    const int32_t right = left + Px(10.0);
    if (!w.writing) {
        if (dy < 1)
            w.below(left, right, Px(-dy / 2.0 * w.k) - w.halfPx - Px(2.0));
        else
            w.above(left, right, Px(dy / 2.0 * w.k) - w.halfPx);
        return;
    }
    if (w.page->markCount >= kMarkLimit) return;
    MarkRecord& mark = w.page->marks[w.page->markCount];
    mark = MarkRecord{};
    // 255 stays when the item has no diagram; a real value lies between 0 and 15.
    mark.diagram = 255;
    if ((flags & 1) && size > flagsAt + 2) {
        mark.diagram = (flags >> 2) & 15;
        // Two bits of the flag byte and two whole bytes form 18 bits, split into six 3-bit values
        // from the lowest up: flags 0xC1, then 0x02 and 0, give 3 + 8 = 11, so the first value is
        // 3 and the second 1.
        const uint32_t bits = flags >> 6 | e[flagsAt + 1] << 2 | e[flagsAt + 2] << 10;
        for (int i = 0; i < 6; ++i) mark.diagramBytes[i] = (bits >> (3 * i)) & 7;
    }
    Text_Copy(mark.text, kMarkCharacters + 1, text.c_str());
    mark.x1 = Short(left);
    mark.x2 = Short(right);
    mark.y2 = Short(w.middle() - Px(dy / 2.0 * w.k));
    mark.y1 = Short(mark.y2 - Px(10.0));
    if (w.attach(kAttachChordSymbol, w.page->markCount)) ++w.page->markCount;
}

void PlaceHairpin(Walk& w, const uint8_t* e, int32_t size, int32_t code, double rightLimit) {
    // From format version 3 on, the fields read here lie one byte later.
    const int32_t v = w.version >= 3 ? 1 : 0;
    if (size <= 8 + v) return;
    // A 15-bit magnitude with its sign in the top bit: bytes 0x05, 0x81 give -261, which is 130.5
    // mm to the left.
    int32_t dx = e[2 + v] | (e[3 + v] & 127) << 8;
    if (e[3 + v] & 128) dx = -dx;
    const int32_t startDy = Signed7(e[4 + v]);
    const int32_t endDy = Signed7(e[7 + v]);
    const int32_t length = e[5 + v] | e[6 + v] << 8;
    const int32_t thickness = e[8 + v];
    const int32_t left = w.leftX + Px(dx / 2.0);
    // The end is cut at the right limit plus half a millimetre, however long the stored hairpin
    // is.
    const int32_t right = std::min(left + Px(length / 2.0), LayoutXToPixels(rightLimit + 0.5));
    if (!w.writing) {
        // The sign runs opposite to that of texts: negative is above the middle of the staff.
        if (startDy < 0)
            w.above(left, right, Px(-startDy / 2.0 * w.k) - w.halfPx - Px(1.9));
        else
            w.below(left, right, Px(startDy / 2.0 * w.k) - w.halfPx - Px(1.9));
        return;
    }
    if (w.page->lineCount >= kLineLimit) return;
    const int32_t reference = w.middle();
    const int32_t index = w.page->lineCount;
    LineRecord& line = w.page->lines[index];
    line = LineRecord{};
    line.x1 = Short(left);
    line.x2 = Short(right);
    line.y1 = Short(reference + Px(startDy / 2.0 * w.k));
    line.y2 = Short(reference + Px(endDy / 2.0 * w.k));
    line.refY = reference;
    // The field is a signed byte, so a thickness over 127 pixels would turn negative without the
    // clamp.
    line.thickness = static_cast<int8_t>(std::clamp(Px(thickness / 2.0 * w.k), 0, 127));
    line.flags = 1;
    // Index of the last hairpin attached on this staff half. StaffOf has already checked track and
    // half, since writing is false without a staff.
    int32_t& open = w.state->openLine[w.track][w.half];
    if (open >= 0 && open < w.page->lineCount) {
        LineRecord& previous = w.page->lines[open];
        const int32_t cut = left - Px(1.5);
        // The earlier hairpin is pulled back to end 1.5 mm before this one, but only if it ends on
        // the same side of the staff and reaches that far.
        if (Sign(previous.y2 - previous.refY) == Sign(endDy) && cut <= previous.x2)
            previous.x2 = Short(cut);
    }
    if (!w.attach(code == 18 ? kAttachCrescendo : kAttachDiminuendo, index)) return;
    // Set only after attach succeeded, so openLine does not name a slot the next line will reuse.
    open = index;
    ++w.page->lineCount;
}

void PlaceMark(Walk& w, const uint8_t* e, int32_t code) {
    const int32_t subCode = e[3];
    const int32_t right = w.leftX + Px(3.6);
    if (!w.writing) {
        w.above(w.leftX, right, w.topY + Px(2.4));
        return;
    }
    int16_t attachment = 0;
    int32_t y1 = 0, y2 = 0;
    if (code == 12) {
        if (subCode <= 4) attachment = static_cast<int16_t>(kAttachOrnamentFirst + subCode);
        // Code 12 sits above whichever is higher, the staff or topY; the other branch takes the
        // lower of staff and bottomY and goes below it.
        const int32_t r = std::min<int32_t>(w.staff->top, w.topY);
        y1 = r - Px(2.4);
        y2 = r - Px(1.6);
    } else {
        if (subCode <= 1) attachment = static_cast<int16_t>(kAttachPedalFirst + subCode);
        const int32_t r = std::max<int32_t>(w.staff->bottom, w.bottomY);
        y1 = r + Px(7.0);
        y2 = r + Px(6.2);
    }
    // A mark has no page record, hence the value -1; its box is kept in the attachment itself.
    w.attach(attachment, -1, w.leftX, right, y1, y2);
}

void PlaceSlur(Walk& w, const NotationPart& part, const uint8_t* e, int32_t write) {
    // The pending slur lasts for the symbol's span plus this note's own length, both in ticks.
    const int32_t span = SymbolSpan(e) * kTicksPerUnit;
    const int32_t length = DurationTicks(std::min<int>(part.duration, 20), part.dots);
    if (write && !w.writing) return;
    if (!w.state || w.track < 0 || w.track >= kMaxTracks || w.half < 0 || w.half >= kStaffHalves ||
        w.voice < 0 || w.voice >= kVoicesPerHalf)
        return;
    // Takes the first slot of the voice that is not open; when all are in use the slur is dropped.
    // Measuring claims a slot too, so only the arc record depends on writing.
    PendingSlur* slot = nullptr;
    for (PendingSlur& pending : w.state->pendingSlurs[w.track][w.half][w.voice])
        if (!pending.open) {
            slot = &pending;
            break;
        }
    if (!slot) return;
    *slot = PendingSlur{1, span + length, -1, -1};
    // The slot stays open with -1 for head and attachment when no arc is written.
    if (!w.writing || w.page->arcCount >= kArcLimit) return;
    const int32_t slope = Signed7(e[4]);
    ArcRecord& arc = w.page->arcs[w.page->arcCount];
    arc = ArcRecord{};
    // Rounds halves away from zero: leftX 100 and rightX 110 give 108.25, so x1 is 108.
    const double middle = (w.leftX + w.rightX) / 2.0 + 3.25;
    arc.x1 = Short(middle < 0 ? -std::floor(-middle + 0.5) : std::floor(middle + 0.5));
    arc.x2 = Short(w.rightX + Px(4.0));
    arc.y1 = Short(slope < 0 ? w.topY - 2 : w.bottomY + 2);
    arc.y2 = -1;
    arc.height = e[3];
    // Packs the slope back into sign and magnitude: -5 becomes 133.
    arc.slope = static_cast<uint8_t>(std::min(std::abs(slope), 127) | (slope < 0 ? 128 : 0));
    // Both counts are taken before attach raises the attachment count, so startAttachment is the
    // index of the slur's own attachment.
    slot->startHead = w.page->noteheadCount;
    slot->startAttachment = *w.attachmentCount;
    if (w.attach(kAttachSlurStart, w.page->arcCount)) ++w.page->arcCount;
}

}  // namespace carried_place

double PlaceCarriedItems(PageSymbols* page, const NotationPart* part, Attachment* attachments,
                         int16_t* attachmentCount, PageLayoutState* state, int32_t track,
                         int32_t half, int32_t voice, int32_t topY, int32_t bottomY, int32_t leftX,
                         int32_t rightX, int32_t write, int32_t /*barRests*/, int32_t startOffset,
                         int32_t mode, double allowance, double rightLimit, double leftLimit) {
    using namespace carried_place;
    // Px and PxToMm need a positive resolution; PxToMm divides by it.
    if (!part || !part->extraBytes || g_pageDpi <= 0) return 0.0;
    const StaffRecord* staff = StaffOf(page, track, half);
    // Writing needs all five; measuring means page and attachments are both null. A mixture
    // returns 0 without touching anything.
    const bool writing = page && attachments && attachmentCount && staff && state;
    if ((page || attachments) && !writing) return 0.0;

    Walk w{};
    w.page = page;
    w.attachments = attachments;
    w.attachmentCount = attachmentCount;
    w.state = state;
    w.staff = staff;
    w.track = track;
    w.half = half;
    w.voice = voice;
    w.topY = topY;
    w.bottomY = bottomY;
    w.leftX = leftX;
    w.rightX = rightX;
    w.writing = writing;
    w.k = g_sourceStaffHeightMm > 0 ? g_staffHeightMm / g_sourceStaffHeightMm : 1.0;
    w.halfPx = g_staffHeightMm / 2;
    w.version = g_scoreFormatVersion;
    const double scale = g_staffHeightMm * 0.75 / 6.0;
    // Takes the staff-size scale back out of leftX, measured from the layout's left edge, so that
    // it can be compared with the millimetre limits. A staff height of 8 mm gives scale 1.
    const double xMm = ((leftX - g_layoutLeftPx) / scale + g_layoutLeftPx) * 25.4 / g_pageDpi;
    // Limits are distances from the head in half millimetres: leftLimit 10 with the head at 20
    // gives -20.5, cut to -20.
    w.lower = std::trunc(2 * (leftLimit - xMm) - 0.5);
    // Beyond what a 7-bit offset can reach, so it means no limit; only writing with a valid bar
    // sets a real one.
    w.upper = 65536;
    if (writing && state->barIndex >= 0 && state->barIndex < kMaxBars)
        w.upper = std::trunc(2 * (state->barStartX[state->barIndex] + allowance - xMm - 2.0) + 0.5);

    const int32_t length = static_cast<int32_t>(part->extraByteCount);
    // Walks the bytes itself because it starts at startOffset and may stop early. The offset moves
    // on before the element is handled, so continue cannot repeat it.
    for (int32_t offset = std::max(startOffset, 0); offset < length;) {
        // With the attachments full nothing more could be tied to the head, so the walk ends.
        if (writing && *attachmentCount >= kAttachmentCapacity) break;
        const int32_t size =
            ScoreElementLengthIn(part->extraBytes, length, offset, g_scoreFormatVersion);
        if (size <= 0) break;
        const uint8_t* e = part->extraBytes + offset;
        offset += size;
        const int kind = e[0] & 7;
        const int32_t code = e[0] >> 3;
        if (kind == kElementSymbol) {
            // Bit 7 of a symbol's first byte is no part of its code (the
            // formatter writes slurs and ties with it set).
            const int32_t symbolCode = SymbolCode(e);
            if (symbolCode == 1)
                PlaceSlur(w, *part, e, write);
            else if (symbolCode == 10 || symbolCode == 12)
                PlaceMark(w, e, symbolCode);
            continue;
        }
        if (kind != kElementItem) continue;
        if (state && track >= 0 && track < kMaxTracks && half >= 0 && half < kStaffHalves) {
            // Mode 0 clears the hidden flag of the staff half; mode 2 ends the whole walk at the
            // first item if the flag is set. Symbols met before that item have already been
            // placed.
            if (mode == 0) state->partHidden[track][half] = 0;
            if (mode == 2 && state->partHidden[track][half]) break;
        }
        // Codes with a layout of their own come first; a code that is not in the text table either
        // is skipped.
        if (code == 15)
            PlaceFingering(w, e, size);
        else if (code == 14)
            PlaceChordSymbol(w, e, size);
        else if (code == 18 || code == 19)
            PlaceHairpin(w, e, size, code, rightLimit);
        else if (FindTextKind(code))
            PlaceText(w, e, size, code);
    }
    return w.room;
}
