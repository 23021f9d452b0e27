/*
 * Walks the staves' encoded element streams to find what is in force at a given place: clef, key,
 * time, tempo, swing, loudness and counts of pages, systems and bars. One scan covers the staves
 * together up to a limit in each, another follows a single staff to an offset, and a third
 * measures a system in ticks from another staff that carries it. They share the element size, bar
 * line and text helpers, and turn item text into tempo or expression values through the word
 * tables. Streams come from the given layout or else from the global staves, and the format
 * version, current page and playback start point are read from globals.
 */
#include "export/midi/score_state_scan.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/frame_window.h"
#include "devices/playback_start.h"
#include "score/elements.h"
#include "score/page/page_store.h"
#include "score/tables/key_tables.h"
#include "score/tables/tempo_words.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"

namespace {

// Item codes are the first byte of an item shifted right by 3. The two styles further down are
// compared with the first byte of a mark shifted the same way, so the number spaces are separate
// and a value may occur in both.
constexpr uint8_t kCodeCrescendo = 18;
constexpr uint8_t kCodeDiminuendo = 19;
constexpr uint8_t kCodeExpression = 21;
constexpr uint8_t kCodeTempo = 23;
constexpr uint8_t kCodeRepeatEnding = 12;
constexpr int kJumpPointStyle = 9;
constexpr int kStartRepeatStyle = 2;

// Borrowed pointers, indexed by staff slot. Nothing here frees them, and they must not be kept
// beyond the layout they came from.
struct Streams {
    uint8_t* const* bytes;
    const int32_t* lengths;
};

// Streams and lengths fall back to the globals independently, so a layout that supplies only one
// of them is paired with the global other.
Streams StreamsOf(const PageLayout* score) {
    return {score && score->streams ? score->streams : g_staffStreams,
            score && score->streamLengths ? score->streamLengths : g_staffStreamLengths};
}

// The clamp keeps every slot index derived from the count inside the stream tables, whatever the
// global holds.
int32_t StaffCount() {
    return std::clamp(g_staffCount, 0, static_cast<int32_t>(kStreamSlots));
}

// Returns 0 for a missing stream or an offset outside it. The walks must stop on 0, because adding
// it to the offset would leave them on the same element for ever.
int32_t ElementSize(const uint8_t* stream, int32_t length, int32_t at) {
    if (!stream || at < 0 || at >= length) return 0;
    return ScoreElementLengthIn(stream, length, at, g_scoreFormatVersion);
}

// A mark that counts as a bar line (jump points are passed over).
bool IsBarLine(uint8_t byte) {
    // Marks with the top bit set divide the stream into systems and pages; they are handled apart
    // and must not add to the bar count.
    if (ElementKind(byte) != kElementMark || (byte & 0x80)) return false;
    return (byte >> 3) != kJumpPointStyle;
}

// Both bit 3 and bit 7 of the second byte must be clear. Bit 3 is the one
// SystemLengthFromOtherStaff reads as an implied signature; bit 7 makes that function pass over
// the signature too.
bool IsVisibleTimeSignature(const uint8_t* element) {
    return (element[1] & 0x88) == 0;
}

int32_t ClefTypeOf(const uint8_t* element) {
    return (element[0] >> 3) & 15;
}

// Tempo and swing entries share one list. A relative value is a percentage of the tempo in force;
// an absolute value is a swing style up to kMaxSwingStyle and a tempo above it. The position is in
// ticks and has whole-bar precision.
struct ScanTempoEntry {
    int64_t position;
    int32_t value;
    bool relative;
};

// Equal entries at one position are kept once, since several staves may carry the same marking.
// Otherwise a relative 80 found in two staves would take a tempo of 120 to 96 and then to 76.
void AddScanTempoEntry(std::vector<ScanTempoEntry>& list, int64_t position, int32_t value, bool relative) {
    if (value == -1 || static_cast<int>(list.size()) >= kMaxTempoEntries) return;
    for (const ScanTempoEntry& entry : list)
        if (entry.position == position && entry.value == value && entry.relative == relative)
            return;
    list.push_back({position, value, relative});
}

// A tempo text: a metronome mark, else a tempo word (kind 6 absolute, 7
// relative).  False when the text holds neither.
bool TempoFromText(const WCHAR* text, int32_t* value, bool* relative) {
    if (ParseMetronomeMark(text, value, nullptr)) {
        *relative = false;
        return true;
    }
    // Words of other kinds, such as dynamics, are refused here, so value and relative may be used
    // only when the result is true.
    int32_t kind = 0;
    if (!FindTempoWord(text, &kind, value)) return false;
    if (kind != kTempoWordTempo && kind != kTempoWordTempoChange) return false;
    *relative = kind == kTempoWordTempoChange;
    return true;
}

using Position = std::pair<int32_t, int32_t>;  // (system, bar)

}  // namespace

// Each code doubles the value before it, with code 5 giving 100. Numerators of 6, 9, 12 and so on
// count as compound and give three times as much: 6 with code 4 is 50 * 3 = 150, while 3 with code
// 4 stays 50. Codes outside 0 to 8 give 100.
double NoteValueHundredths(int32_t numerator, int32_t durationCode) {
    static const double kSimple[9] = {3.125, 6.25, 12.5, 25, 50, 100, 200, 400, 800};
    if (durationCode < 0 || durationCode > 8) return 100;
    const bool compound = numerator >= 4 && numerator % 3 == 0;
    return kSimple[durationCode] * (compound ? 3 : 1);
}

// Fills text with at most 255 characters and a terminator; a missing or too short item gives an
// empty string. Codes 1 to 7 are copied as they are, unlike in ReadItemTextWithSymbols.
void ReadItemText(const uint8_t* item, int32_t itemLength, WCHAR text[256]) {
    text[0] = 0;
    if (!item || itemLength < 2) return;
    int32_t count = 0;
    if (g_scoreFormatVersion < 3) {
        char narrow[256];
        // The text is bounded both by the item's own length byte and by the bytes really there.
        // With item[1] = 10 and itemLength = 12 both limits give 6 characters, bytes 6 to 11.
        const int32_t available = std::min(static_cast<int32_t>(item[1]) - 4, itemLength - 6);
        for (int32_t i = 0; i < available && i < 255 && item[6 + i] != 0; ++i)
            narrow[count++] = static_cast<char>(item[6 + i]);
        narrow[count] = 0;
        const WCHAR* wide = TempWideFromAnsi(narrow);
        Text_Copy(text, 256, wide ? wide : u"");
        return;
    }
    // From format 3 on the characters are 16-bit units, low byte first. The test on at + 1 drops
    // an odd last byte instead of reading past the item.
    for (int32_t at = 7; at + 1 < itemLength && count < 255; at += 2)
        text[count++] = static_cast<WCHAR>(item[at] | item[at + 1] << 8);
    text[count] = 0;
}

void ReadItemTextWithSymbols(const uint8_t* item, int32_t itemLength, WCHAR text[256],
                             bool normalise) {
    (void)normalise;  // copying the text onto itself changes nothing here
    text[0] = 0;
    if (!item || itemLength <= 0) return;
    // A repeat ending holds one more byte in front of its text, so its characters start one byte
    // later in either format.
    const int32_t extra = (item[0] >> 3) == kCodeRepeatEnding ? 1 : 0;
    std::u16string raw;
    if (g_scoreFormatVersion < 3) {
        for (int32_t at = 4 + extra; at < itemLength && item[at] != 0; ++at)
            raw.push_back(static_cast<unsigned char>(item[at]));
        std::string narrow(raw.begin(), raw.end());
        const WCHAR* wide = TempWideFromAnsi(narrow.c_str());
        raw = wide ? std::u16string(wide) : std::u16string();
    } else {
        for (int32_t at = 5 + extra; at + 1 < itemLength; at += 2) {
            const WCHAR c = static_cast<WCHAR>(item[at] | item[at + 1] << 8);
            if (c == 0) break;
            raw.push_back(c);
        }
    }
    int32_t count = 0;
    for (WCHAR c : raw) {
        if (count >= 255) break;
        // Codes 1 to 7 stand for symbols and are replaced by library texts 11901 to 11907. One
        // code can grow into several characters, so the limit of 255 is tested again for each of
        // them; a text that cannot be loaded adds nothing.
        if (c >= 1 && c <= 7) {
            WCHAR symbol[32];
            if (LoadLibraryText(11900 + c, symbol, 32) <= 0) symbol[0] = 0;
            for (int i = 0; symbol[i] != 0 && count < 255; ++i) text[count++] = symbol[i];
        } else {
            text[count++] = c;
        }
    }
    text[count] = 0;
}

// Fills state with what is in force at limits, one stream offset per slot. Null limits count as 0,
// so only the clef, key and time before each staff's first bar line are looked at, and no tempo or
// expression item is read. Returns the page reached in the last staff, or 0 when there is no staff
// from slot 1 up; the defaults are set even then.
int32_t ScanScoreTimeKeyTempo(const PageLayout* score, const int32_t* limits,
                              ScoreScanState* state) {
    const Streams streams = StreamsOf(score);
    const int32_t staffCount = StaffCount();
    state->numerator = 4;
    state->denominatorCode = 5;
    state->implied = 0;
    state->tempo = 100;
    state->swing = g_defaultSwingStyle;
    for (int32_t s = 1; s < staffCount; ++s) {
        state->clefType[s] = 1;
        state->clefOctave[s] = 0;
        state->keyCount[s] = 0;
        state->keySharps[s] = 0;
        state->velocity[s] = 66;
        state->lengthPercent[s] = 100;
        // -1 means that no instrument word was met before the limit.
        state->program[s] = -1;
    }
    if (staffCount <= 1) return 0;

    std::vector<ScanTempoEntry> list;
    // Latest (system, bar) at which any staff's clef, key or time was taken.
    Position latestClef{0, 0}, latestKey{0, 0}, latestTime{0, 0};
    int32_t pages = 1;
    WCHAR text[256];
    for (int32_t s = 1; s < staffCount; ++s) {
        const uint8_t* stream = streams.bytes[s];
        const int32_t length = streams.lengths[s];
        const int32_t limit = limits ? limits[s] : 0;
        int32_t systems = 0, bars = 0;
        int64_t ticks = 0;
        // The staff's own signature measures its bars for tick positions. It is kept apart from
        // state, which may already hold a signature taken from another staff.
        int32_t walkNumerator = 4, walkCode = 5;
        bool clefTaken = false, keyTaken = false, timeTaken = false;
        pages = 1;
        for (int32_t at = 0; at < length;) {
            const int32_t size = ElementSize(stream, length, at);
            if (size == 0) break;
            const uint8_t* e = stream + at;
            const bool before = at < limit;
            const Position here{systems, bars};
            // Positions compare by system first, then bar. Once a time signature at (2, 1) has
            // been taken, another staff's at (1, 3) is passed over, while one at (2, 1) or later
            // replaces it. At or past the limit a staff's first element of the kind counts
            // regardless, which picks up signatures standing right at the limit.
            auto takes = [&](bool taken, const Position& latest) {
                return (!before && !taken) || here >= latest;
            };
            switch (ElementKind(e[0])) {
                case kElementMark:
                    if (!before) {
                        // Setting at to length is a signal: the check after the switch sees it and
                        // leaves the loop before size is added.
                        if (IsBarLine(e[0])) at = length;  // ends this staff's walk
                        break;
                    }
                    if (e[0] == kMarkEndOfSystem) {
                        // Unlike in ScanStaffStateAt, the system count runs on over page marks, so
                        // positions can be compared across the whole score.
                        ++systems;
                        bars = 0;
                    } else if (e[0] == kMarkNewPage) {
                        ++pages;
                    } else if (IsBarLine(e[0])) {
                        ++bars;
                        // Ticks advance only at bar lines, so a marking anywhere within a bar gets
                        // the position of the bar's start.
                        ticks += BarTicks(walkNumerator, walkCode);
                    }
                    break;
                case kElementClef:
                    if (takes(clefTaken, latestClef)) {
                        state->clefType[s] = ClefTypeOf(e);
                        state->clefOctave[s] = e[1] & 7;
                        latestClef = std::max(latestClef, here);
                        clefTaken = true;
                    }
                    break;
                case kElementKeySignature:
                    if (takes(keyTaken, latestKey)) {
                        state->keySharps[s] = (e[0] & 8) ? 1 : 0;
                        state->keyCount[s] = (e[0] >> 4) & 7;
                        latestKey = std::max(latestKey, here);
                        keyTaken = true;
                    }
                    break;
                case kElementTimeSignature:
                    if (!IsVisibleTimeSignature(e)) break;
                    if (before) {
                        walkNumerator = e[0] >> 3;
                        walkCode = e[1] & 7;
                    }
                    if (takes(timeTaken, latestTime)) {
                        state->numerator = e[0] >> 3;
                        state->denominatorCode = e[1] & 7;
                        // The signature supplies a default tempo only while the list is empty. As
                        // the list is shared, an entry from an earlier staff also stops later
                        // signatures from changing the tempo.
                        if (list.empty())
                            state->tempo = static_cast<int32_t>(
                                NoteValueHundredths(state->numerator, state->denominatorCode));
                        latestTime = std::max(latestTime, here);
                        timeTaken = true;
                    }
                    break;
                case kElementItem: {
                    if (!before) break;
                    const uint8_t code = e[0] >> 3;
                    int32_t& velocity = state->velocity[s];
                    if (code == kCodeCrescendo) velocity = 96;
                    if (code == kCodeDiminuendo) velocity = 48;
                    if (code == kCodeExpression) {
                        ReadItemTextWithSymbols(e, size, text, true);
                        int32_t kind = 0, value = 0;
                        if (!FindTempoWord(text, &kind, &value)) break;
                        // Percentages are scaled to the velocity range with integer division: 80
                        // gives 80 * 127 / 100 = 101. A volume change is added to the velocity in
                        // force, so 10 raises 66 by 12 to 78.
                        if (kind == kTempoWordDynamic) velocity = value * 127 / 100;
                        if (kind == kTempoWordVolumeChange) velocity += value * 127 / 100;
                        if (kind == kTempoWordHairpin) velocity = value < 0 ? 1 : 127;
                        if (kind == kTempoWordNoteLength) state->lengthPercent[s] = value;
                        if (kind == kTempoWordInstrument) state->program[s] = value;
                        if (kind == kTempoWordSwing) AddScanTempoEntry(list, ticks, value, false);
                    }
                    if (code == kCodeTempo) {
                        ReadItemTextWithSymbols(e, size, text, false);
                        int32_t value = 0;
                        bool relative = false;
                        if (TempoFromText(text, &value, &relative))
                            AddScanTempoEntry(list, ticks, value, relative);
                    }
                    break;
                }
                default:
                    break;
            }
            if (at >= length) break;
            at += size;
            // Past the limit there is nothing more to learn once all three signatures are known,
            // so the walk need not go on to the bar line.
            if (clefTaken && keyTaken && timeTaken && at >= limit) break;
        }
    }

    // The entries were gathered staff by staff, so they must be put in time order before the last
    // one can be found. A stable sort keeps equal positions in staff order, which lets the higher
    // staff win.
    std::stable_sort(list.begin(), list.end(), [](const ScanTempoEntry& a, const ScanTempoEntry& b) {
        return a.position < b.position;
    });
    // Searches backwards for the last tempo entry, passing over swing styles; without one, the
    // signature's default stays.
    for (size_t i = list.size(); i-- > 0;) {
        const ScanTempoEntry& entry = list[i];
        if (!entry.relative && entry.value <= kMaxSwingStyle) continue;
        if (!entry.relative) {
            state->tempo = entry.value;
        } else {
            // A relative entry needs the tempo before it, so all earlier entries are replayed from
            // the default. With 120 absolute, then 80 and 50 relative, inForce goes to 120 and 96,
            // and the result is 96 * 50 / 100 = 48.
            int32_t inForce = state->tempo;
            for (size_t k = 0; k < i; ++k) {
                if (list[k].relative)
                    inForce = inForce * list[k].value / 100;
                else if (list[k].value > kMaxSwingStyle)
                    inForce = list[k].value;
            }
            state->tempo = inForce * entry.value / 100;
        }
        break;
    }
    for (size_t i = list.size(); i-- > 0;) {
        if (list[i].relative || list[i].value > kMaxSwingStyle) continue;
        state->swing = list[i].value;
        break;
    }
    return pages;
}

// Brings state forward from the start of one staff's stream to offset. Only the counters and
// continuation fields are reset; clef, key, time, tempo and swing keep the caller's values until
// an element changes them, so the caller must set them first. Returns 0 for a bad slot, an
// unreadable element or an offset beyond the stream; state may then be partly updated.
int32_t ScanStaffStateAt(const PageLayout* score, int32_t staff, int32_t offset,
                         StaffWalkState* state) {
    state->pages = 1;
    state->systems = 0;
    state->bars = 0;
    state->continuationActive = false;
    state->continuationStaff = 0;
    state->continuationResume = 0;
    if (staff < 0 || staff >= kStreamSlots) return 0;
    const Streams streams = StreamsOf(score);
    const uint8_t* own = streams.bytes[staff];
    const int32_t ownLength = streams.lengths[staff];
    bool tempoTextMet = false;
    WCHAR text[256];

    // Applies one element (not a structural mark) to the state.
    auto apply = [&](const uint8_t* e, int32_t size) {
        switch (ElementKind(e[0])) {
            case kElementClef:
                state->clefType = ClefTypeOf(e);
                state->clefOctave = e[1] & 7;
                break;
            case kElementKeySignature:
                if (e[0] & 0x80) break;
                state->keySharps = (e[0] & 8) ? 1 : 0;
                state->keyCount = (e[0] >> 4) & 7;
                break;
            case kElementTimeSignature:
                if (!IsVisibleTimeSignature(e)) break;
                state->numerator = e[0] >> 3;
                state->denominatorCode = e[1] & 7;
                state->implied = 0;
                // After a tempo text the signature no longer decides the tempo. Before one, each
                // visible signature sets the default for its note value again.
                if (!tempoTextMet)
                    state->tempo = static_cast<int32_t>(
                        NoteValueHundredths(state->numerator, state->denominatorCode));
                break;
            case kElementItem: {
                const uint8_t code = e[0] >> 3;
                if (code == kCodeTempo) {
                    ReadItemTextWithSymbols(e, size, text, false);
                    int32_t value = 0;
                    bool relative = false;
                    if (!TempoFromText(text, &value, &relative)) break;
                    tempoTextMet = true;
                    // A relative text scales the running tempo at once, so the order of elements
                    // matters: 120 followed by 80 percent gives 96, and a further 50 percent gives
                    // 48.
                    state->tempo = relative ? state->tempo * value / 100 : value;
                } else if (code == kCodeExpression) {
                    ReadItemTextWithSymbols(e, size, text, true);
                    int32_t kind = 0, value = 0;
                    if (FindTempoWord(text, &kind, &value) && kind == kTempoWordSwing)
                        state->swing = value;
                }
                break;
            }
            case kElementMark:
                if (IsBarLine(e[0])) ++state->bars;
                break;
            default:
                break;
        }
    };
    // The own stream's system starting at `at` is empty: it begins with an
    // end-of-system mark (a leading page mark is passed by the caller).
    bool systemStart = true;
    int32_t at = 0;
    while (at < offset) {
        const int32_t size = ElementSize(own, ownLength, at);
        if (size == 0) return 0;
        const uint8_t byte = own[at];
        if (byte == kMarkNewPage) {
            ++state->pages;
            // Systems are counted within the page here and bars within the system, so both start
            // again at a page mark.
            state->systems = 0;
            state->bars = 0;
            systemStart = true;
        } else if (byte == kMarkEndOfSystem) {
            int32_t other = 0, otherAt = 0;
            // An end mark with nothing before it in its system means that this staff leaves the
            // system out. Changes written there are looked up in another staff, since later music
            // depends on them.
            if (systemStart && FindSystemInOtherStaff(score, staff, at, &other, &otherAt, nullptr,
                                                      nullptr, nullptr)) {
                // Walk the system where it is carried, up to its end.
                const uint8_t* carrier = streams.bytes[other];
                const int32_t carrierLength = streams.lengths[other];
                for (int32_t c = otherAt; c < carrierLength;) {
                    const int32_t csize = ElementSize(carrier, carrierLength, c);
                    if (csize == 0 || (carrier[c] & 0x80)) break;
                    apply(carrier + c, csize);
                    c += csize;
                }
            }
            ++state->systems;
            // This also discards any bars counted while reading the other staff.
            state->bars = 0;
            systemStart = true;
        } else {
            apply(own + at, size);
            systemStart = false;
        }
        at += size;
    }
    if (at > ownLength) return 0;
    // Ended at an empty system's mark: the walk stands inside the borrowed system.
    int32_t mark = at;
    // This only looks ahead: a page mark in front of the empty system is stepped over without
    // being added to pages.
    if (systemStart && mark < ownLength && own[mark] == kMarkNewPage) ++mark;
    if (systemStart && mark < ownLength && own[mark] == kMarkEndOfSystem) {
        int32_t other = 0, otherAt = 0;
        if (FindSystemInOtherStaff(score, staff, mark, &other, &otherAt, nullptr, nullptr,
                                   nullptr)) {
            state->continuationActive = true;
            state->continuationStaff = other;
            // The own stream is to be taken up again just after the end-of-system mark, once the
            // borrowed system is done.
            state->continuationResume = mark + 1;
        }
    }
    return at >= offset ? 1 : 0;
}

// Adds up the ticks of a system that staff leaves out, leaving out bars before the playback start
// point. The caller passes in the time signature in force, and it is updated as signatures are
// met; implied may be null. Returns 0, with the signature untouched, when no other staff carries
// the system.
int32_t SystemLengthFromOtherStaff(const PageLayout* score, int32_t staff, int32_t offset,
                                   bool before, int32_t* numerator, int32_t* denominatorCode,
                                   uint8_t* implied) {
    if (staff < 0 || staff >= kStreamSlots) return 0;
    const Streams streams = StreamsOf(score);
    const uint8_t* own = streams.bytes[staff];
    const int32_t ownLength = streams.lengths[staff];
    // Where the page table has no entry for this page or staff, 0 is used and systems are counted
    // from the start of the stream.
    const int32_t pageStart =
        g_currentPage >= 1 && g_currentPage <= kMaxPages && staff < kPageStartColumns
            ? g_pageStartTable[g_currentPage - 1][staff]
            : 0;
    int32_t systemsOnPage = 0;
    int32_t end = offset;
    for (int32_t at = 0; at < ownLength;) {
        const int32_t size = ElementSize(own, ownLength, at);
        // With before set, the walk stops in front of the element at offset; otherwise that
        // element is included and end lies behind it. The difference decides which system is
        // looked up.
        if (size == 0 || at > offset || (before && at == offset)) break;
        if (own[at] == kMarkEndOfSystem && at >= pageStart) ++systemsOnPage;
        at += size;
        end = at;
    }
    int32_t other = 0, start = 0;
    if (!FindSystemInOtherStaff(score, staff, end, &other, &start, nullptr, nullptr, nullptr))
        return 0;
    const uint8_t* stream = streams.bytes[other];
    const int32_t length = streams.lengths[other];
    int32_t sum = 0;
    int32_t bar = 0;
    bool content = false;
    // A signature that is not printed gives only its own bar its length.
    bool impliedBar = false;
    int32_t printedNumerator = 0, printedCode = -1;
    for (int32_t at = start; at < length;) {
        const int32_t size = ElementSize(stream, length, at);
        if (size == 0) break;
        const uint8_t* e = stream + at;
        // The kind must be tested as well, because items with codes from 16 up also have the top
        // bit set: code 23 shifted left by 3 is 184.
        if (e[0] & 0x80 && ElementKind(e[0]) == kElementMark) break;
        const ScoreElementKind kind = ElementKind(e[0]);
        if (kind == kElementChord || kind == kElementRest) content = true;
        if (kind == kElementTimeSignature && !(e[1] & 0x80)) {
            *numerator = e[0] >> 3;
            *denominatorCode = e[1] & 7;
            impliedBar = (e[1] & 8) != 0;
            if (implied) *implied = impliedBar ? 1 : 0;
            if (!impliedBar) {
                printedNumerator = *numerator;
                printedCode = *denominatorCode;
            }
        }
        if (IsBarLine(e[0])) {
            // A start repeat that opens the system closes no bar, so it adds no ticks and leaves a
            // pending implied signature for the real first bar. After a chord, a rest or an
            // earlier bar line it counts like other bar lines.
            const bool leadingStartRepeat = (e[0] >> 3) == kStartRepeatStyle && !content;
            if (!leadingStartRepeat) {
                // With a start point of system 1, bar 2 and systemsOnPage at 1, bars 0 and 1 are
                // skipped and bars 2 and up are added. Once systemsOnPage is 2, every bar counts.
                if (systemsOnPage > PlaybackStartPoint.system || bar >= PlaybackStartPoint.bar)
                    sum += BarTicks(*numerator, *denominatorCode);
                ++bar;
                content = true;
                // After a printed numerator of 4, an implied 2 measures just one bar, and the bars
                // that follow are measured with 4 again. This must come after the sum, which still
                // needs the implied values.
                if (impliedBar && printedCode >= 0) {
                    *numerator = printedNumerator;
                    *denominatorCode = printedCode;
                    if (implied) *implied = 0;
                }
                impliedBar = false;
            }
        }
        at += size;
    }
    return sum;
}
