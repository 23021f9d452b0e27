// Chords from noteheads: the heads that belong together become one chord
// element, with the marks that start at them written before it and their
// chord symbols and texts after it.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "scorebuild/build_globals.h"
#include "scorebuild/format/attached_marks.h"
#include "scorebuild/format/head_collisions.h"
#include "scorebuild/format/internal/format_state.h"
#include "scorebuild/format/rest_shifting.h"

namespace scorebuild_format {

namespace {

// Reject writes this over a head's staffTop to hide it from Candidate; the real value waits in
// run.rejected until ClearRejected puts it back.
constexpr int16_t kRejected = -1000;
// Byte 0 starts at 0x0C, a count of 1 above three low bits, and each further head adds 8: 31 heads
// give 0xFC, and one more would wrap the byte.
constexpr int32_t kMaxChordHeads = 31;
constexpr size_t kListedHeads = 64;

// One chord while OneChord gathers it: bytes 0..4 are the header and head bytes follow from 5.
// heads counts only those bytes; the box and listed also take in dropped duplicates.
struct Chord {
    uint8_t bytes[5 + kMaxChordHeads] = {};
    int32_t heads = 0;
    int32_t group = 0;
    int32_t set = 0;
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    std::vector<int32_t> listed;
    int32_t lastJoined = -1;
};

// Gives the three-bit value for the top of byte 2. Other codes leave the group as it was, and the
// last mark found among the chord's heads wins.
int32_t Group(int32_t code, int32_t group) {
    switch (code) {
        case 144:
        case 145:
            return 1;
        case 146:
            return 2;
        case 147:
            return 3;
        case 148:
            return 4;
        case 149:
            return 5;
        case 150:
        case 151:
            return 6;
        default:
            return group;
    }
}

// Unlike the group, these bits add up over the chord's heads. Codes 153 and 154 share one, so
// having both is the same as having either. All fit the low seven bits of byte 3, under
// elementFlagA.
int32_t SetBit(int32_t code) {
    switch (code) {
        case 152:
            return 1;
        case 153:
        case 154:
            return 2;
        case 155:
            return 4;
        case 156:
            return 8;
        case 157:
            return 16;
        case 158:
            return 32;
        case 159:
            return 64;
        default:
            return 0;
    }
}

// Both attachment passes of a head: arc ends, then the marks written ahead
// of the chord and the articulations gathered into it.
bool HeadMarks(StaffRun& run, Chord& chord, int32_t index) {
    PageSymbols& page = *run.page;
    int32_t value = 0, attachment = 0, code;
    while ((code = NextHeadAttachment(&page, index, &value, 0, &attachment)) >= 0)
        if (code == 167) EndArc(run, value);
    attachment = 0;
    // Code 176 is offered too but matches no branch; OneChord comes back for it once the chord's
    // bytes are written.
    while ((code = NextHeadAttachment(&page, index, &value, 1, &attachment)) >= 0) {
        const NoteheadRecord& h = page.noteheads[index];
        bool ok = true;
        if (code >= 144 && code <= 151) {
            chord.group = Group(code, chord.group);
        } else if (code >= 152 && code <= 159) {
            chord.set |= SetBit(code);
        } else if (code == 160 || code == 161) {
            ok = WriteHairpin(run, code, value, h.x1);
        } else if (code >= 162 && code <= 164) {
            ok = StartArc(run, code, value, index);
        } else if (code == 192) {
            ok = WriteTuplet(run, value, h.voice, h.x1, h.x2, h.y1, h.y2);
        } else if (code >= 208 && code <= 215) {
            ok = WriteSpecialObject(code, run.slot, h.attachments[attachment - 1]);
        }
        if (!ok) return false;
    }
    return true;
}

// Packs three high and five low bits: position and tabValue for staffType 1, otherwise accidental
// and position. Accidental 2 at position 15 gives (2 << 5) + 15 = 0x4F. Nothing is masked, so a
// low part above 31 would spill upward.
uint8_t HeadByte(const PageSymbols& page, int32_t index, int32_t staffType) {
    const NoteheadRecord& h = page.noteheads[index];
    if (staffType == 1) return static_cast<uint8_t>((h.position << 5) + h.tabValue);
    return static_cast<uint8_t>((HeadAccidentalCode(page.noteheads, index) << 5) + h.position);
}

// Whether a joining head's byte is a duplicate the chord drops.
bool Duplicate(const Chord& chord, uint8_t head, int32_t staffType) {
    int32_t same = 0;
    for (int32_t i = 0; i < chord.heads; ++i) {
        const uint8_t other = chord.bytes[5 + i];
        if (staffType == 1 ? (other >> 5) == (head >> 5) : (other & 0x1F) == (head & 0x1F)) ++same;
    }
    if (staffType == 1) return same > 0;
    // Accidentals are ignored in the comparison. At positions 11..21 a second head with the same
    // position is kept and the third dropped; elsewhere the second is already dropped.
    const int32_t position = head & 0x1F;
    if (position < 11 || position > 21) return same > 0;
    return same >= 2;
}

void Reject(StaffRun& run, int32_t index) {
    NoteheadRecord& h = run.page->noteheads[index];
    run.rejected.emplace_back(index, h.staffTop);
    h.staffTop = kRejected;
}

// Picks the free head of the staff with the lowest key, halfway between left edge and middle: 100
// and 112 give 106. A head whose crossStaff differs from first's could not join, so it is pushed
// back by twice the tolerance.
bool Candidate(const StaffRun& run, const NoteheadRecord& first, int32_t* best) {
    const PageSymbols& page = *run.page;
    int32_t bestKey = 16384;
    *best = -1;
    for (int32_t i = 0; i < page.noteheadCount; ++i) {
        const NoteheadRecord& c = page.noteheads[i];
        if (c.staff != run.staff || c.status >= 6 || c.staffTop == kRejected) continue;
        int32_t key = (HeadLeftEdge(page.noteheads, i) + (c.x1 + c.x2) / 2) / 2;
        if (c.crossStaff != first.crossStaff) key += 2 * g_chordTolerance;
        if (key < bestKey) bestKey = key, *best = i;
    }
    return *best >= 0;
}

// Writes one chord from head f; leaves run.overlap for the next.  *split is
// set when the chord was ended because it held the most head bytes.
bool OneChord(StaffRun& run, int32_t f) {
    PageSymbols& page = *run.page;
    NoteheadRecord& F = page.noteheads[f];
    const int32_t staffRecord = StaffRecordOf(run, F.staff);
    const int32_t staffType = staffRecord >= 0 ? page.staves[staffRecord].staffType : 0;
    if (staffRecord >= 0) SetChordTolerance(page.staves, staffRecord);
    const int32_t halfSpace = static_cast<int32_t>(HalfSpace(run, staffRecord));

    // Counts this chord for the arcs already open, before HeadMarks can end them or start others.
    for (ArcSlot& slot : run.arcs)
        if (slot.spanAt >= 0) ++slot.chords;
    run.startedHere.clear();

    Chord chord;
    if (!HeadMarks(run, chord, f)) return false;
    chord.bytes[0] = 0x0C;
    // Dots sit in bits 6..7, duration in bits 2..5 and the overlap mark in bit 0: one dot,
    // duration 5 and an overlap give 64 + 20 + 1 = 85.
    chord.bytes[1] =
        static_cast<uint8_t>((F.dots << 6) + (F.duration << 2) + (run.overlap != 0 ? 1 : 0));
    chord.bytes[2] = static_cast<uint8_t>((run.overlap == 1 ? 4 : 0) + (F.crossStaff < 0 ? 8 : 0) +
                                          (F.crossStaff > 0 ? 16 : 0));
    chord.bytes[3] = static_cast<uint8_t>(F.elementFlagA << 7);
    chord.bytes[4] =
        static_cast<uint8_t>(F.headSet + ((F.elementFlagB & 1) << 2) + ((F.voice & 3) << 3) +
                             ((F.stemDown & 1) << 5) + ((F.beamed & 1) << 6) + (F.beamStart << 7));
    chord.bytes[5] = HeadByte(page, f, staffType);
    chord.heads = 1;
    // A status of 6 or more hides a head from Candidate, so f cannot be offered to its own chord.
    // The overlap left by the previous chord is in bytes 1 and 2 by now and can be cleared.
    F.status = 10;
    run.overlap = 0;
    chord.left = F.x1, chord.right = F.x2, chord.top = F.y1, chord.bottom = F.y2;
    chord.listed.push_back(f);

    int32_t c;
    while (Candidate(run, F, &c)) {
        NoteheadRecord& C = page.noteheads[c];
        if (CollideHeads(page.noteheads, page.noteheadCount, page.symbols, page.symbolCount, f, c,
                         g_chordTolerance, 0) == 0)
            break;
        // Durations up to 5 may share a chord; from 6 up they must be equal.
        const bool same = (C.duration == F.duration || (C.duration <= 5 && F.duration <= 5)) &&
                          C.crossStaff == F.crossStaff && C.elementFlagA == F.elementFlagA;
        bool joins = false;
        // Stem, voice and the checks above must all match. Staff type 1 asks nothing more; on
        // other staves the head must also lie close to f, or start left of f's middle.
        if (C.stemDown == F.stemDown && C.voice == F.voice && same) {
            if (staffType == 1) {
                joins = true;
            } else if (C.duration >= 7 && C.duration == F.duration &&
                       C.x1 - F.x2 <= 2 * g_chordTolerance) {
                joins = true;
            } else if ((std::abs(HeadLeftEdge(page.noteheads, c) -
                                 HeadLeftEdge(page.noteheads, f)) <= 2 * g_chordTolerance &&
                        HeadsWithinTolerance(page.noteheads, f, halfSpace, c)) ||
                       C.x1 < (F.x1 + F.x2) / 2) {
                joins = true;
            }
        }
        if (!joins) {
            // A nonzero result is kept for the next chord's bytes 1 and 2, and the head is hidden
            // so that Candidate can move on; left visible, it would be offered again without end.
            run.overlap = CollideHeads(page.noteheads, page.noteheadCount, page.symbols,
                                       page.symbolCount, f, c, g_chordTolerance, 1);
            if (run.overlap == 0) break;
            Reject(run, c);
            continue;
        }
        const uint8_t head = HeadByte(page, c, staffType);
        // Tested before the limit, because a duplicate needs no byte and can still merge into a
        // full chord.
        const bool duplicate = Duplicate(chord, head, staffType);
        // Byte 0 counts heads in five bits: a 32nd head starts the next chord.
        if (!duplicate && chord.heads >= kMaxChordHeads) break;
        // The lowest duration number among the heads wins. Clearing 0x3C leaves dots and overlap
        // alone: 85 with a duration of 3 becomes 65 + 12 = 77.
        if (C.duration < F.duration)
            chord.bytes[1] =
                static_cast<uint8_t>((chord.bytes[1] & ~0x3C) | ((C.duration & 0xF) << 2));
        chord.left = std::min<int32_t>(chord.left, C.x1);
        chord.right = std::max<int32_t>(chord.right, C.x2);
        chord.top = std::min<int32_t>(chord.top, C.y1);
        chord.bottom = std::max<int32_t>(chord.bottom, C.y2);
        if (!duplicate) {
            chord.bytes[0] = static_cast<uint8_t>(chord.bytes[0] + 8);
            chord.bytes[5 + chord.heads++] = head;
        }
        C.status = 10;
        if (!HeadMarks(run, chord, c)) return false;
        if (chord.listed.size() < kListedHeads) chord.listed.push_back(c);
        chord.lastJoined = c;
    }

    chord.bytes[2] = static_cast<uint8_t>((chord.bytes[2] & 0x1F) | (chord.group << 5));
    chord.bytes[3] = static_cast<uint8_t>((chord.bytes[3] & 0x80) | (chord.set & 0x7F));
    SortChordHeads(chord.bytes, 4 + chord.heads, staffType);
    if (!WriteFingering(run, chord.listed)) return false;
    if (Emit(run, chord.bytes, 5 + chord.heads, 5 + chord.heads) < 0) return false;
    const int32_t entry = Place(run, chord.left, chord.right, chord.top, chord.bottom);
    Tag(entry, page.noteheads[chord.lastJoined >= 0 ? chord.lastJoined : f].extraValue);

    for (int32_t index : chord.listed) {
        const NoteheadRecord& h = page.noteheads[index];
        const int32_t middle = StaffMiddle(run, staffRecord, h.staffTop);
        int32_t value = 0, attachment = 0, code;
        while ((code = NextHeadAttachment(&page, index, &value, 1, &attachment)) >= 0)
            if (code == 176 && !WriteChordItem(run, value, h.x1, middle)) return false;
        attachment = 0;
        while ((code = NextHeadTextLink(&page, index, &value, &attachment)) >= 0)
            if (code != 31 && !WriteTextItem(run, code, value, h.x1, middle)) return false;
    }
    return true;
}

}  // namespace

void ClearRejected(StaffRun& run) {
    for (auto it = run.rejected.rbegin(); it != run.rejected.rend(); ++it)
        run.page->noteheads[it->first].staffTop = it->second;
    run.rejected.clear();
}

// Writes the chord at first, then those overlapping it. While a chord leaves an overlap, the
// leftmost free head of the staff by x1 starts the next one, the lower index winning ties. Each
// round uses up at least its own head, so the loop ends.
bool BuildChord(StaffRun& run, int32_t first) {
    PageSymbols& page = *run.page;
    int32_t f = first;
    while (f >= 0) {
        if (!OneChord(run, f)) return false;
        if (run.overlap == 0) return true;
        ClearRejected(run);
        f = -1;
        for (int32_t i = 0; i < page.noteheadCount; ++i) {
            const NoteheadRecord& h = page.noteheads[i];
            if (h.staff != run.staff || h.status >= 6) continue;
            if (f < 0 || h.x1 < page.noteheads[f].x1) f = i;
        }
    }
    // No head left to carry the overlap.
    run.overlap = 0;
    return true;
}

}  // namespace scorebuild_format
