/*
 * Turns the heads and symbols of one system into byte streams, one per staff, with placement
 * entries for the elements written. FormatSystem reserves the streams and runs FormatStaff for
 * each staff; that loop looks for the leftmost unused record each turn and hands heads to
 * BuildChord and symbols to WriteSymbol. Both mark what they take with a status of 6 or more,
 * which is what lets the loop end. StaffRun carries the stream slot, open arcs, overlap and hidden
 * heads through one staff. Page texts and the 0x80 end bytes come last, after the staves.
 */
#include "scorebuild/format/formatter.h"

#include <algorithm>
#include <cmath>

#include "score/model.h"
#include "score/page/staff_geometry.h"
#include "scorebuild/format/attached_marks.h"
#include "scorebuild/format/internal/format_state.h"
#include "scorebuild/format/page_streams.h"
#include "scorebuild/format/rest_shifting.h"

namespace scorebuild_format {

namespace {

constexpr int32_t kStreamStep = 16384;
// Growth since the last reservation is checked only between turns, so whatever one turn writes has
// to fit in the room left: 16384 - 1784 = 14600.
constexpr int32_t kRegrowAfter = 1784;
constexpr int32_t kNoCandidate = 8192;
constexpr int16_t kUsed = 10;

// The geometry services read page staff records; a created page's staves
// are evenly divided (no line rows while a score is built).
PageStaffRecord Geometry(const StaffRecord& staff) {
    PageStaffRecord r{};
    r.left = staff.left;
    r.top = staff.top;
    r.bottom = staff.bottom;
    r.right = staff.left;
    r.lineCount = staff.lineCount;
    r.type = staff.staffType == 2 ? 2 : 0;
    r.lineSpacing = staff.lineSpacing;
    return r;
}

int32_t StepY(const StaffRecord& staff, int32_t x, int32_t step) {
    const PageStaffRecord r = Geometry(staff);
    return GetStaffStepY(&r, 1, 0, x, step);
}

// An inch becomes 127 units at any resolution: 600 pixels at 300 dpi give 254. Fractions are cut
// toward zero.
int32_t StreamUnits(int32_t pixels) {
    if (g_pageDpi <= 0) return 0;
    return static_cast<int32_t>(std::trunc(static_cast<double>(pixels) * 127.0 / g_pageDpi));
}

void Put16(uint8_t* at, int32_t value) {
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

int32_t PowerOfTwo(int32_t value) {
    int32_t log = 0;
    while ((1 << log) < value) ++log;
    return log;
}

// The first value among `allowed` read from runs of the digits: all of
// them, then every run one shorter from the left, down to single digits.
int32_t ReadDigits(const std::vector<int32_t>& digits, bool (*allowed)(int32_t)) {
    const int32_t n = static_cast<int32_t>(digits.size());
    // Digits 3 and 2 as a numerator: 32 is above the limit of 31, so runs of one are tried and 3
    // is returned.
    for (int32_t length = n; length >= 1; --length) {
        for (int32_t start = 0; start + length <= n; ++start) {
            int32_t value = 0;
            for (int32_t i = start; i < start + length; ++i) value = value * 10 + digits[i];
            if (allowed(value)) return value;
        }
    }
    return -1;
}

// Collects a run of digit symbols from chosen on, in record order, topStep 4 going to the
// numerator and 8 to the denominator. A signature that cannot be read is dropped with a true
// result, because false would stop the whole system; its digits stay used and are not tried again.
bool WriteTimeFromDigits(StaffRun& run, int32_t chosen, int32_t staffRecord, int32_t K,
                         float half) {
    PageSymbols& page = *run.page;
    SymbolRecord& first = page.symbols[chosen];
    std::vector<int32_t> numerator, denominator;
    int32_t numeratorX = -32768, denominatorX = -32768;
    int32_t lastX = first.x1;
    int32_t left = first.x1, right = first.x2;
    for (int32_t i = chosen; i < page.symbolCount; ++i) {
        SymbolRecord& s = page.symbols[i];
        if (s.staff != run.staff) continue;
        if (s.type < 32 || s.type > 41) break;
        // The run ends when a digit starts more than one and a half widths from the last: a width
        // of 20 allows a step of 30.
        if (std::abs(s.x1 - lastX) > 3 * (s.x2 - s.x1) / 2) break;
        if (numerator.size() >= 3 || denominator.size() >= 3) break;
        const int32_t digit = s.type - 32;
        if (s.topStep == 4 && s.x1 >= numeratorX) {
            numerator.push_back(digit);
            numeratorX = s.x1;
        } else if (s.topStep == 8 && s.x1 >= denominatorX) {
            denominator.push_back(digit);
            denominatorX = s.x1;
        }
        lastX = s.x1;
        s.status = kUsed;
        left = std::min<int32_t>(left, s.x1);
        right = std::max<int32_t>(right, s.x2);
    }
    if (numerator.empty() || denominator.empty()) return true;
    const int32_t top = ReadDigits(numerator, [](int32_t v) { return v >= 1 && v <= 31; });
    const int32_t bottom =
        ReadDigits(denominator, [](int32_t v) { return v >= 1 && v <= 128 && (v & (v - 1)) == 0; });
    if (top < 0 || bottom < 0) return true;
    // 6/8 gives (6 << 3) + 3 = 51 and 7 - 3 = 4. The limits above keep both in range: a numerator
    // of 31 gives 251, a denominator of 128 gives 0.
    const uint8_t bytes[2] = {static_cast<uint8_t>((top << 3) + 3),
                              static_cast<uint8_t>(7 - PowerOfTwo(bottom) + (first.flag ? 8 : 0))};
    if (Emit(run, bytes, 2, 2) < 0) return false;
    const StaffRecord& staff = page.staves[staffRecord];
    Place(run, left, right, K + static_cast<int32_t>(4 * half),
          K + static_cast<int32_t>((2 * staff.lineCount + 2) * half));
    return true;
}

// Tuplets and special objects go into the stream before the rest, chord symbols and texts after
// it, which is why the attachments are walked twice.
bool WriteRest(StaffRun& run, int32_t index, int32_t staffRecord) {
    PageSymbols& page = *run.page;
    SymbolRecord& s = page.symbols[index];
    int32_t value = 0, attachment = 0, code;
    while ((code = NextSymbolAttachment(&page, index, &value, &attachment)) >= 0) {
        bool ok = true;
        if (code == 192)
            ok = WriteTuplet(run, value, s.voice, s.x1, s.x2, s.staffTop - s.lineSpacing,
                             s.staffTop - s.lineSpacing);
        else if (code >= 208 && code <= 215)
            ok = WriteSpecialObject(code, run.slot, s.attachments[attachment - 1]);
        if (!ok) return false;
    }
    uint8_t bytes[2];
    const bool barRest = s.type == kSymbolWholeOrBarRest;
    if (barRest) {
        // The value is split, its low four bits here and the next six in byte 1: 20 gives 0x4D and
        // 1, to which the voice is added in the top two bits.
        bytes[0] = static_cast<uint8_t>((s.value << 4) + 0x0D);
        bytes[1] = static_cast<uint8_t>(((s.value >> 4) & 0x3F) + (s.voice << 6));
    } else {
        bytes[0] = static_cast<uint8_t>(((s.type - 8 * s.typeBase) << 4) + 5);
        bytes[1] = static_cast<uint8_t>(s.value + (s.flag ? 0x20 : 0) + (s.voice << 6));
    }
    const int32_t at = Emit(run, bytes, 2, 2);
    if (at < 0) return false;
    const StaffRecord& staff = page.staves[staffRecord];
    const int32_t entry = Place(run, barRest ? (s.x1 + s.x2) / 2 : s.x1, s.x2,
                                StepY(staff, s.x1, s.topStep), StepY(staff, s.x1, s.bottomStep));
    Tag(entry, s.extraValue);
    const int32_t middle = StaffMiddle(run, staffRecord, s.staffTop);
    attachment = 0;
    while ((code = NextSymbolAttachment(&page, index, &value, &attachment)) >= 0) {
        // Patches bits 2..3 of the byte already in the stream, the last such code winning. A bar
        // rest is left out because those bits hold part of its value.
        if (code >= 144 && code <= 148 && !barRest) {
            uint8_t& second = g_workStreams[run.slot][at + 1];
            const uint8_t bits = code == 146 ? 2 : code == 147 ? 3 : 1;
            second = static_cast<uint8_t>((second & ~0x0C) | (bits << 2));
        } else if (code == 176) {
            if (!WriteChordItem(run, value, s.x1, middle)) return false;
        }
    }
    attachment = 0;
    while ((code = NextSymbolTextLink(&page, index, &value, &attachment)) >= 0)
        if (!WriteTextItem(run, code, value, s.x1, middle)) return false;
    return true;
}

bool WriteSymbol(StaffRun& run, int32_t index, int32_t staffRecord) {
    PageSymbols& page = *run.page;
    SymbolRecord& s = page.symbols[index];
    // Set before anything can return, since a symbol left free would be picked by FormatStaff
    // again and again.
    s.status = kUsed;
    if (staffRecord < 0) return true;  // no staff to measure it against
    const StaffRecord& staff = page.staves[staffRecord];
    const float half = HalfSpace(run, staffRecord);
    const PageStaffRecord geometry = Geometry(staff);
    const int32_t K = staff.clefOffset + staff.top - static_cast<int32_t>(4 * half) +
                      GetStaffLineYRounded(&geometry, 0, 0, s.x1);
    const int32_t ya = StepY(staff, s.x1, s.topStep);
    const int32_t yb = StepY(staff, s.x1, s.bottomStep);
    const int32_t digitTop = K + static_cast<int32_t>(4 * half);
    const int32_t digitBottom = K + static_cast<int32_t>((2 * staff.lineCount + 2) * half);
    const int32_t type = s.type;
    if (type >= 1 && type <= 11) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(((type - 1) << 3) + 1),
                                  static_cast<uint8_t>(s.value & 0xFF)};
        if (Emit(run, bytes, 2, 2) < 0) return false;
        Place(run, s.x1, s.x2, ya, yb);
    } else if (type == kSymbolKeyFlats || type == kSymbolKeySharps) {
        const uint8_t byte = static_cast<uint8_t>((s.value << 4) + (type == 16 ? 2 : 10));
        if (Emit(run, &byte, 1, 1) < 0) return false;
        Place(run, s.x1, s.x2, K, K + static_cast<int32_t>(16 * half));
    } else if (type >= 32 && type <= 41) {
        return WriteTimeFromDigits(run, index, staffRecord, K, half);
    } else if (type == kSymbolCommonTime || type == kSymbolCutTime) {
        // Same layout as WriteTimeFromDigits: 0x23 and 5 are what 4/4 gives, 0x13 and 6 what 2/2
        // gives, with 0x20 added to the second byte for the symbol form.
        const uint8_t bytes[2] = {
            static_cast<uint8_t>(type == 42 ? 0x23 : 0x13),
            static_cast<uint8_t>(type == 42 ? 0x25 + (s.flag ? 8 : 0) : 0x26)};
        if (Emit(run, bytes, 2, 2) < 0) return false;
        Place(run, s.x1, s.x2, digitTop, digitBottom);
    } else if (type >= 48 && type <= 57) {
        const uint8_t bytes[3] = {static_cast<uint8_t>((type - 48) << 3), 0x03, 0x80};
        if (Emit(run, bytes, 3, 3) < 0) return false;
        const int32_t bar = Place(run, s.x1, s.x2, ya, yb);
        // A bar gets a second, zero-width entry one pixel right of its own box. If the bar itself
        // got no entry, the symbol's x2 stands in for the edge.
        const int32_t after = (bar >= 0 ? g_workElementPlaces[bar].right : s.x2) + 1;
        const int32_t time = Place(run, after, after, staff.top, staff.top);
        if (time >= 0) g_workElementPlaceTags[time] = 0;
    } else if ((type >= 64 && type <= 71) || type == kSymbolWholeOrBarRest) {
        return WriteRest(run, index, staffRecord);
    }
    // Types with no branch here are used up without writing a byte.
    return true;
}

// The seven bytes end with the system's left edge and this staff's top, both in stream units; the
// placement lies at negative x, left of the page.
bool SystemStart(StaffRun& run, int32_t staffRecord, int32_t systemX) {
    const StaffRecord& staff = run.page->staves[staffRecord];
    uint8_t bytes[7] = {0x87, 4, 0};
    Put16(bytes + 3, systemX);
    Put16(bytes + 5, StreamUnits(staff.top));
    if (Emit(run, bytes, 7, 7) < 0) return false;
    Place(run, -100, -99, staff.top, staff.bottom);
    return true;
}

bool FormatStaff(StaffRun& run, int32_t systemX) {
    PageSymbols& page = *run.page;
    int32_t reservedAt = g_workStreamLengths[run.slot];
    bool firstTurn = true;
    for (;;) {
        if (g_workStreamLengths[run.slot] - reservedAt >= kRegrowAfter) {
            if (!ReserveWorkStream(run.slot, kStreamStep)) return false;
            reservedAt = g_workStreamLengths[run.slot];
        }
        int32_t head = -1, headKey = kNoCandidate;
        for (int32_t i = 0; i < page.noteheadCount; ++i) {
            const NoteheadRecord& h = page.noteheads[i];
            if (h.staff != run.staff || h.status >= 6) continue;
            // A quarter of the way into the head: x1 100 and x2 120 give 105.
            const int32_t key = (h.x1 + (h.x1 + h.x2) / 2) / 2;
            if (key < headKey) headKey = key, head = i;
        }
        const int32_t headX = head >= 0 ? page.noteheads[head].x1 : kNoCandidate;
        int32_t symbol = -1, symbolX = kNoCandidate;
        for (int32_t i = 0; i < page.symbolCount; ++i) {
            const SymbolRecord& s = page.symbols[i];
            if (s.staff != run.staff || s.status >= 6 || s.x1 >= symbolX) continue;
            // A symbol goes ahead of the head unless its middle is right of the head's x1: 90..110
            // goes before a head at 100, 92..112 waits.
            if (head >= 0 && (s.x1 + s.x2) / 2 > headX) continue;
            symbolX = s.x1, symbol = i;
        }
        if (symbol < 0 && head < 0) break;
        // Left until a record is found, so an empty staff gets no system start.
        if (firstTurn) {
            firstTurn = false;
            const int32_t staffRecord = StaffRecordOf(run, run.staff);
            if (staffRecord >= 0 && !SystemStart(run, staffRecord, systemX)) return false;
        }
        if (symbol >= 0) {
            const int32_t staffRecord = StaffRecordOf(run, page.symbols[symbol].staff);
            if (staffRecord >= 0) SetChordTolerance(page.staves, staffRecord);
            if (!WriteSymbol(run, symbol, staffRecord)) return false;
        } else if (!BuildChord(run, head)) {
            return false;
        }
    }
    return true;
}

}  // namespace

float HalfSpace(const StaffRun& run, int32_t staffRecord) {
    if (staffRecord < 0) return 0.0f;
    const PageStaffRecord r = Geometry(run.page->staves[staffRecord]);
    return static_cast<float>(GetStaffLineSpacing(&r, 1, 0)) * 0.5f;
}

int32_t StaffMiddle(const StaffRun& run, int32_t staffRecord, int32_t fallback) {
    if (staffRecord < 0) return fallback;
    const StaffRecord& staff = run.page->staves[staffRecord];
    return (staff.top + staff.bottom) / 2;
}

}  // namespace scorebuild_format

// Slot 0 is not touched here, and slot n takes staff n - 1: a g_staffCount of 3 formats staves 0
// and 1. False means a stream could not be reserved or a staff not written; the end bytes are then
// missing.
bool FormatSystem(PageSymbols* page, int32_t firstStaffRecord, int32_t staffRecordCount) {
    using namespace scorebuild_format;
    const int32_t staves = std::clamp<int32_t>(g_staffCount, 1, kStreamSlots);
    for (int32_t slot = 1; slot < staves; ++slot)
        if (!ReserveWorkStream(slot, kStreamStep)) return false;

    int32_t systemX = 65536;
    staffRecordCount = std::min<int32_t>(staffRecordCount, kPageStaffLimit);
    for (int32_t i = std::max(0, firstStaffRecord); firstStaffRecord >= 0 && i < staffRecordCount;
         ++i) {
        // Staves of one system must be neighbours in the table, as the search for the leftmost
        // edge stops at the first other systemId.
        if (page->staves[i].systemId != page->staves[firstStaffRecord].systemId) break;
        systemX = std::min(systemX, StreamUnits(page->staves[i].left));
    }

    for (int32_t slot = 1; slot < staves; ++slot) {
        // A new run for each staff, so that arcs and overlaps do not carry over to the next.
        StaffRun run;
        run.page = page;
        run.firstStaffRecord = firstStaffRecord;
        run.staffRecordCount = staffRecordCount;
        run.staff = slot - 1;
        run.slot = slot;
        const bool ok = FormatStaff(run, systemX);
        // Comes before the test of ok, so that hidden heads get their real staffTop back on
        // failure too.
        ClearRejected(run);
        if (!ok) return false;
    }

    // Page texts of this system; a full placement table is reported, not overwritten.
    auto pageText = [](int32_t kind) {
        return (kind >= 1 && kind <= 4) || kind == 17 || kind == 18;
    };
    int32_t pending = 0;
    for (int32_t i = 0; i < page->labelCount; ++i)
        if (pageText(page->labels[i].kind)) ++pending;
    for (int32_t i = 0; i < page->textCount; ++i)
        if (pageText(page->texts[i].kind)) ++pending;
    if (g_workElementPlaceCount + pending > kWorkPlaceCapacity) page->overflow = 1;
    WritePageTexts(page->labels, &page->labelCount, page->texts, &page->textCount);

    for (int32_t slot = 1; slot < kStreamSlots; ++slot) {
        // Slots without a staff still get an end byte, so they need a little room of their own; if
        // that cannot be had, the slot is left as it is.
        if (slot >= staves && !ReserveWorkStream(slot, 32)) continue;
        g_workStreams[slot][g_workStreamLengths[slot]++] = 0x80;
    }
    return true;
}
