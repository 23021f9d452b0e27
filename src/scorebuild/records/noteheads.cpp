/*
 * Places one column of noteheads or one rest at a voice's position and, when writing, turns it
 * into page records. PlaceNoteheads reads the layout state's cursors, gathers the chord, finds
 * each head's staff position and stem side, grows the staff extents and moves the voice's x;
 * PlaceRestSymbol does the like for rests through a cursor the caller passes. Measuring and
 * writing share this path, so a change to widths affects both. Ties and slurs find their arcs
 * through indices stored in attachments of earlier heads, which makes writing order matter. A full
 * head, arc or symbol array sets page->overflow.
 */
#include "scorebuild/records/noteheads.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "model/globals.h"
#include "model/note_order.h"
#include "rhythm/onset_grid.h"
#include "score/elements.h"
#include "score/instrument_table.h"
#include "score/model.h"
#include "score/pitch/pitch.h"
#include "scorebuild/build_globals.h"
#include "scorebuild/carried/carried_items.h"
#include "scorebuild/internal/part_rules.h"
#include "scorebuild/values/note_values.h"

namespace {

using part_rules::ClampShort;
using part_rules::IsTuplet;

constexpr uint32_t kSmallNoteFlag = 0x10000;

// Caps the count at the array's size but lets a negative count through; a cursor on such a note
// then fails the part test in PlaceNoteheads.
int32_t PartCount(const NoteRecord& note) {
    return std::min(note.rhythmPartCount, kRhythmPartCapacity);
}

// A full list drops the attachment and returns false. Code that relies on finding the attachment
// again must test the result, as the carried tie does before it sets openTie.
bool Attach(Attachment* attachments, int16_t* count, int16_t code, int32_t value) {
    if (*count >= kAttachmentCapacity) return false;
    Attachment& attachment = attachments[(*count)++];
    attachment = Attachment{};
    attachment.code = code;
    attachment.value = value;
    return true;
}

bool Attach(NoteheadRecord& head, int16_t code, int32_t value) {
    return Attach(head.attachments, &head.attachmentCount, code, value);
}

// Index of the head's first attachment with code, -1 without.
int32_t FindAttachment(const NoteheadRecord& head, int16_t code) {
    for (int i = 0; i < head.attachmentCount && i < kAttachmentCapacity; ++i)
        if (head.attachments[i].code == code) return i;
    return -1;
}

// The accidental code a written alteration needs against the bar's state,
// 0 when the state already gives it.
int16_t AccidentalCode(int32_t alteration, int32_t inForce) {
    // The state in force decides the sign: alteration 1 gives a plain sharp after 0, a natural and
    // sharp after 2, and nothing after 1.
    if (alteration == inForce) return 0;
    switch (alteration) {
        case 2:
            return kAttachDoubleSharp;
        case 1:
            return inForce == 2 ? kAttachNaturalSharp : kAttachSharp;
        case -1:
            return inForce == -2 ? kAttachNaturalFlat : kAttachFlat;
        case -2:
            return kAttachDoubleFlat;
        case 0:
            return kAttachNatural;
        default:
            return 0;
    }
}

// Codes 7 and 8 have no stem, and codes 3 to 6 share the default of three spaces. The result is in
// the unit of space.
int32_t StemLength(int32_t code, int32_t space) {
    switch (code) {
        case 0:
            return 7 * space;
        case 1:
            return 6 * space;
        case 2:
            return 5 * space;
        case 7:
        case 8:
            return 0;
        default:
            return 3 * space;
    }
}

// Multiplying before dividing loses less to whole numbers: a line spacing of 12 gives widths of
// 32, 20 and 16.
int32_t HeadWidth(int32_t code, int32_t lineSpacing) {
    if (code == 8) return 8 * lineSpacing / 3;
    if (code == 7) return 5 * lineSpacing / 3;
    return 4 * lineSpacing / 3;
}

// Lines of the tuplet number's distance: m of the notehead writer.
int32_t TupletDistance(int32_t code, bool stemTowardsNumber) {
    // With the stem on the number's side, code 0 gives 5 / 2 + 5 = 7, code 2 gives 6 and code 5
    // gives 5; otherwise 2 lines are enough.
    return (code <= 5 && stemTowardsNumber) ? (5 - code) / 2 + 5 : 2;
}

// One head of the column while it is being placed. The first member is the note at the voice's
// cursor and decides what the column has once, such as tuplet number and ties.
struct Member {
    int32_t note;
    int32_t position;    // staff position 1..31 (tablature: the string)
    int32_t alteration;  // normal build: -2..2; re-scoring: carried code 0..7
    int32_t fret;        // tablature
    int8_t crossStaff;
    // Points into the note lists, so it holds only while those lists are left unchanged.
    const NotationPart* part;
};

// Gives null when there is no page or the half has no record on it. Measuring runs can live with
// that; writing cannot.
const StaffRecord* StaffOfHalf(const PageSymbols* page, int32_t track, int32_t half) {
    if (!page || !page->staves) return nullptr;
    const int32_t index = g_staffRecordOfPart[track * kStaffHalves + half];
    if (index < 0 || index >= kPageStaffLimit) return nullptr;
    return &page->staves[index];
}

}  // namespace

// With a single note list both halves read list 0, and the listIndex test in IsVoiceNote tells
// their notes apart.
NoteList& StaffHalfNoteList(int32_t track, int32_t half) {
    return g_tracks[track].noteLists[g_singleNoteList ? 0 : std::clamp(half, 0, 1)];
}

// A link of -1 marks a note without a chord; otherwise the link is the index of the chord's first
// note. It is a float, which holds whole numbers exactly up to 2^24.
bool IsChordHead(const NoteRecord& note, int32_t index) {
    return note.chordLink == -1.0f || note.chordLink == static_cast<float>(index);
}

// Averages the note's chord entries and drops the fraction: 60, 64 and 67 sum to 191 and give 63,
// to which the transposition is added. An index outside the list, or a note without entries, gives
// the transposition alone.
int32_t NotePitch(int32_t track, int32_t half, int32_t note, int32_t transposition) {
    const NoteList& list = StaffHalfNoteList(track, half);
    if (note < 0 || static_cast<uint32_t>(note) >= list.count) return transposition;
    const NoteRecord& record = list.notes[note];
    const int entries = std::min<int>(record.chordCount, kMaxChordEntries);
    if (entries == 0) return transposition;
    uint32_t sum = 0;
    for (int e = 0; e < entries; ++e) sum += record.chord[e].midiPitch;
    return static_cast<int32_t>(sum / static_cast<uint32_t>(entries)) + transposition;
}

// The result starts with the given note and adds members found after it in the list, so the call
// belongs on the chord's first note. An index outside the list gives an empty result.
std::vector<int32_t> CollectChordNotes(int32_t track, int32_t half, int32_t note) {
    std::vector<int32_t> chord;
    const NoteList& list = StaffHalfNoteList(track, half);
    if (note < 0 || static_cast<uint32_t>(note) >= list.count) return chord;
    chord.push_back(note);
    const NoteRecord& first = list.notes[note];
    const float link = first.chordLink;
    if (link == -1.0f) return chord;
    for (uint32_t index = static_cast<uint32_t>(note) + 1; index < list.count; ++index) {
        const NoteRecord& other = list.notes[index];
        if (g_rescoring) {
            // Notes not shown are passed over before the link is compared, so one lying between
            // two members does not cut the chord short.
            if (!IsNoteShown(&other, track, -1.0f)) continue;
            if (other.chordLink != link) break;
            chord.push_back(static_cast<int32_t>(index));
        } else {
            // Outside re-scoring, other notes may lie between the members, so the scan goes on
            // until a note starts at or after the first one's end. That stop relies on the list
            // being in order of start.
            if (!(other.notatedStart < first.notatedEnd)) break;
            if (other.chordLink == link && IsNoteShown(&other, track, -1.0f))
                chord.push_back(static_cast<int32_t>(index));
        }
    }
    return chord;
}

// A shown note of the voice with its rests computed (chord members after the
// first have none).
static bool IsVoiceNote(const NoteRecord& note, int32_t track, int32_t half, int32_t voice) {
    return note.notationPartCount != -1 && note.listIndex == half && note.voice == voice &&
           IsNoteShown(&note, track, -1.0f);
}

// Returns list.count, not -1, when the voice has no further note, so callers must compare with the
// count before indexing. A negative note starts the search at the list's first entry.
int32_t NextNoteOfVoice(int32_t note, int32_t track, int32_t half, int32_t voice) {
    const NoteList& list = StaffHalfNoteList(track, half);
    for (uint32_t index = note < 0 ? 0 : static_cast<uint32_t>(note) + 1; index < list.count;
         ++index)
        if (IsVoiceNote(list.notes[index], track, half, voice)) return static_cast<int32_t>(index);
    return static_cast<int32_t>(list.count);
}

// The staff position whose drum-map entry plays a drum note's key (the note
// list holds drum keys, not pitches): the one nearest the middle line, the
// lower on a tie; 0 when the map plays the key nowhere.  The map is the one
// the exports use, found through the staff half's stream slot, whose line
// count picks the drum line of the instrument table.
static int32_t DrumMapPosition(const PageLayoutState& state, int32_t track, int32_t half,
                               int32_t key) {
    // Repeats the slot numbering of SetUpStaffSlots: slot 0 is the page texts, and each track in
    // use takes one slot per half.
    int32_t slot = 1;
    for (int32_t t = 0; t < track && t < kMaxTracks; ++t)
        if (IsBuildTrack(t))
            slot += std::clamp<int32_t>(g_tracks[t].noteListCount, 0, kStaffHalves);
    slot += half;
    // A slot past the table, or one whose line count differs from the track's, is passed on as -1
    // instead of pointing at some other stream.
    if (slot >= kStreamSlots || g_staffLineCount[slot] != state.lineCount[track]) slot = -1;
    uint8_t map[32] = {};
    FindInstrumentByName(state.staffName[track], nullptr, slot, map, nullptr, nullptr);
    int32_t best = 0;
    // Position 0 is left out because 0 means not found. If a key sits at 14 and 18, both are 2
    // away from 16, and the strict comparison keeps 14.
    for (int32_t position = 1; position < 32; ++position)
        if (map[position] == key && (best == 0 || std::abs(position - 16) < std::abs(best - 16)))
            best = position;
    return best;
}

// The staff position of a note's head under the staff half's clef and key:
// a drum note's from the drum map, when it plays the key somewhere.
static int32_t HeadPosition(const PageLayoutState& state, int32_t track, int32_t half, int32_t note,
                            int32_t transposition, int32_t* alteration) {
    const Clef clef = state.clef[track][half].current;
    const int32_t key = state.keySignature[track][half];
    const int32_t pitch = NotePitch(track, half, note, transposition);
    // A drum key that the map lacks gives 0 and falls through to the ordinary pitch rule below.
    const int32_t drum =
        IsPercussionStaff(state, track) ? DrumMapPosition(state, track, half, pitch) : 0;
    if (drum > 0) {
        if (alteration) *alteration = 0;
        return drum;
    }
    if (alteration) *alteration = AccidentalForPitch(pitch, key);
    return PitchToStaffPosition(pitch, key, clef.type, clef.octave);
}

// The counterpart of NextNoteOfVoice, but with -1 for no note. An index past the end is pulled
// back, so the search then begins at the last entry.
static int32_t PreviousNoteOfVoice(int32_t note, int32_t track, int32_t half, int32_t voice) {
    const NoteList& list = StaffHalfNoteList(track, half);
    for (int32_t index = std::min<int32_t>(note, static_cast<int32_t>(list.count)) - 1; index >= 0;
         --index)
        if (IsVoiceNote(list.notes[index], track, half, voice)) return index;
    return -1;
}

// The stem side of a beam group on a staff of one voice, as the notation
// strip decides it when it draws the group: down when the mean of its
// values' mean head positions lies above the middle line.  The group runs
// from the nearest value with beam state 1 at or before (note, part) to the
// value with beam state 3; ties within a note are values of the group too.
static bool BeamGroupStemDown(const PageLayoutState& state, int32_t track, int32_t half,
                              int32_t voice, int32_t note, int32_t part, int32_t transposition) {
    // Bounds both walks; a longer run of beamed values is judged by the first 256 that the forward
    // walk meets.
    constexpr int32_t kGroupLimit = 256;
    const NoteList& list = StaffHalfNoteList(track, half);
    const auto value = [&](int32_t n, int32_t p) -> const NotationPart& {
        return list.notes[n].rhythmParts[p];
    };
    // Back to the group's start; an unbeamed value before it ends the search
    // too, should the start be missing.
    for (int32_t steps = 0; steps < kGroupLimit && value(note, part).beam != 1; ++steps) {
        // Steps back one part, and from a note's first part to the last part of the voice's
        // previous note.
        int32_t n = note, p = part - 1;
        if (p < 0) {
            n = PreviousNoteOfVoice(note, track, half, voice);
            if (n < 0 || PartCount(list.notes[n]) == 0) break;
            p = PartCount(list.notes[n]) - 1;
        }
        if (value(n, p).beam == 0 || value(n, p).duration >= 5) break;
        note = n;
        part = p;
    }
    // Each value counts once, whatever its number of heads: a chord at 14 and 18 (mean 16) and a
    // single note at 20 give a mean of 18.
    double sum = 0;
    int32_t values = 0;
    for (int32_t n = note, p = part; values < kGroupLimit;) {
        const NotationPart& current = value(n, p);
        // The first value is exempt, since it normally carries the start mark itself; a later
        // start mark belongs to the next group.
        if (values > 0 && (current.beam == 0 || current.beam == 1)) break;
        if (current.duration >= 5) break;
        const std::vector<int32_t> chord = CollectChordNotes(track, half, n);
        double heads = 0;
        for (int32_t index : chord)
            heads += HeadPosition(state, track, half, index, transposition, nullptr);
        if (!chord.empty()) {
            sum += heads / static_cast<double>(chord.size());
            ++values;
        }
        if (current.beam == 3) break;
        if (++p >= PartCount(list.notes[n])) {
            n = NextNoteOfVoice(n, track, half, voice);
            if (n >= static_cast<int32_t>(list.count) || PartCount(list.notes[n]) == 0) break;
            p = 0;
        }
    }
    // The middle line is position 16, so a mean of exactly 16 turns the stems down while 15.5
    // leaves them up.
    return values > 0 && sum / values > 15.5;
}

// Returns 1 when the column was placed. It returns 0 when the half is hidden in mode 2, when the
// cursors name no part, or when writing lacks a page, a staff record or room for the whole chord.
// The voice's x is moved here, but the note and rhythm-part cursors are not advanced; that step is
// left to the caller.
int32_t PlaceNoteheads(PageSymbols* page, PageLayoutState* state, int32_t track, int32_t half,
                       int32_t voice, double* columnRight, double* furthestRight,
                       int16_t accidentals[32], int32_t transposition, int32_t write, int32_t mode,
                       double minimumX, double factor, double textAllowance, double textRightLimit,
                       double textLeftLimit) {
    uint8_t& hidden = state->partHidden[track][half];
    // A note placed in mode 0 takes back the half's hidden mark, while mode 2 obeys the mark and
    // places nothing. FitSystemSpacing hands the marks of its first run on to its later runs for
    // this reason.
    if (mode == 0)
        hidden = 0;
    else if (mode == 2 && hidden)
        return 0;

    NoteList& list = StaffHalfNoteList(track, half);
    const int32_t noteIndex = state->noteCursor[track][half][voice];
    const int32_t partIndex = state->rhythmPartCursor[track][half][voice];
    if (noteIndex < 0 || static_cast<uint32_t>(noteIndex) >= list.count) return 0;
    const NoteRecord& note = list.notes[noteIndex];
    if (partIndex < 0 || partIndex >= PartCount(note)) return 0;
    const NotationPart& part = note.rhythmParts[partIndex];
    const bool lastPart = partIndex + 1 >= PartCount(note);
    const StaffRecord* staff = StaffOfHalf(page, track, half);
    if (write && (!page || !staff)) return 0;

    bool stemDown = part.stem == 1;
    bool beamed = part.beam != 0;
    bool beamStart = part.beam == 1;
    CarriedNoteFields carried{};
    // When the source element can be read, its stem and beam replace those of the part, and the
    // stem rule further down is skipped.
    const bool haveCarried = g_rescoring && ReadNoteElementFields(part, &carried);
    if (haveCarried) {
        stemDown = carried.stemDown != 0;
        beamed = carried.beamed != 0;
        beamStart = carried.beamStart != 0;
    }
    // All ones is the grid's "no position" (inner tuplet notes), no flag.
    const bool small =
        note.rhythmState != kNoGridPosition && (note.rhythmState & kSmallNoteFlag) != 0;
    const bool tablature = state->tablature[track] != 0;
    const int32_t code = part.duration;

    // Chord members and their places.
    std::vector<Member> members;
    for (int32_t index : CollectChordNotes(track, half, noteIndex)) {
        const NoteRecord& record = list.notes[index];
        Member member{};
        member.note = index;
        // A member with fewer parts than the first note borrows the first note's part, so
        // member.part is never null.
        member.part = partIndex < PartCount(record) ? &record.rhythmParts[partIndex] : &part;
        if (g_rescoring) {
            if (members.empty()) {
                if (haveCarried) {
                    member.position = carried.position;
                    member.alteration = carried.accidental;
                    member.crossStaff = carried.crossStaff == 1   ? -1
                                        : carried.crossStaff == 2 ? 1
                                                                  : 0;
                }
            } else if (PartCount(record) > 0 && record.rhythmParts[0].extraBytes &&
                       record.rhythmParts[0].extraByteCount > 0) {
                // The low five bits are the position and the high three the accidental: a byte of
                // 84 gives position 20 and accidental code 2.
                const uint8_t head = record.rhythmParts[0].extraBytes[0];
                member.position = head & 31;
                member.alteration = head >> 5;
            }
            // Tablature uses the same two fields for fret and string, so they are moved over: 84
            // then means fret 20 on string 2.
            if (tablature) {
                member.fret = member.position;
                member.position = member.alteration;
            }
        } else {
            member.position =
                HeadPosition(*state, track, half, index, transposition, &member.alteration);
        }
        members.push_back(member);
    }

    // A stem side no notation strip has chosen (the track was never painted,
    // as when the score is built without a display) is chosen by the strip's
    // own rule: with several voices on the staff voices 1 and 3 down, 0 and
    // 2 up; with one, down when the heads lie on or above the middle line,
    // and a beam group takes one side for all its values.  Whole notes and
    // breves have no stem.
    if (!haveCarried && part.stem != 0 && part.stem != 1 && !members.empty() && !tablature &&
        part.duration < 7) {
        if (g_voiceCounts[track * kStaffHalves + half] > 1) {
            stemDown = (note.voice & 1) != 0;
        } else if (beamed && code < 5) {
            stemDown =
                BeamGroupStemDown(*state, track, half, voice, noteIndex, partIndex, transposition);
        } else {
            // Comparing the sum with 16 per head avoids a division: heads at 14 and 18 give 32
            // against 32, and the stem goes down.
            int32_t sum = 0;
            for (const Member& member : members) sum += member.position;
            stemDown = sum >= 16 * static_cast<int32_t>(members.size());
        }
    }

    // Tested before the voice's x and the staff extents change, so a column that finds no room has
    // not moved them.
    if (write && page->noteheadCount + static_cast<int32_t>(members.size()) > kNoteheadLimit) {
        // A chord is written whole or not at all: no head may be lost into a
        // spare entry.
        page->overflow = 1;
        return 0;
    }

    double advance = small ? 2.0 : 3.25;
    // Two heads one staff position apart cannot stand in the same column, so it is widened for the
    // displaced one. Every pair is compared, because the members come in list order and not by
    // height.
    if (!tablature) {
        for (size_t i = 0; i < members.size(); ++i)
            for (size_t j = i + 1; j < members.size(); ++j)
                if (std::abs(members[i].position - members[j].position) == 1)
                    advance = small ? 3.0 : 5.55;
    }

    double& cursor = state->voiceX[track][half][voice];
    // Keeps 2 layout millimetres clear of minimumX and never moves the voice back: with minimumX
    // 10 and a cursor at 11, the column starts at 12 and a full-size head ends at 15.25.
    const double start = std::max(minimumX + 2.0, cursor);
    cursor = start;
    // furthestRight takes this bare head edge, before dots, flag or tie room are added;
    // columnRight takes the edge after them.
    double right = start + advance;
    *furthestRight = std::max(*furthestRight, right);

    const double h = g_staffHeightMm;
    // A staff height spans four spaces, or three for tablature. Staff positions are half a space
    // apart, hence halfSpace.
    const int32_t space = MmToPixels(tablature ? h / 3.0 : h / 4.0);
    const int32_t halfSpace = space / 2;
    const int32_t stem = StemLength(code, space);
    // Measuring may have no staff record, so it falls back on the space derived from the staff
    // height.
    const int32_t lineSpacing = write ? StaffRecordLineSpacing(*staff) : space;
    const int32_t headWidth = HeadWidth(code, lineSpacing);
    const int32_t cursorPx = LayoutXToPixels(cursor);
    StaffExtentList& above = state->aboveExtents[track][half];
    StaffExtentList& below = state->belowExtents[track][half];
    const int32_t voiceCount = g_voiceCounts[track * kStaffHalves + half];
    double widest = 0.0;

    for (size_t i = 0; i < members.size(); ++i) {
        const Member& member = members[i];
        const bool first = i == 0;
        const int32_t position = member.position;
        int32_t extentPosition = position;
        // A head that crosses to the neighbouring staff counts as standing at the outermost
        // position on that side, so that this staff keeps room for it.
        if (member.crossStaff == 1) extentPosition = 1;
        if (member.crossStaff == -1) extentPosition = 31;
        // Extents count outwards from the staff's outer lines, which are positions 20 and 12. A
        // head centred on the top line reaches (20 - 19) half spaces above it; a negative value
        // lies inside the staff. The stem is added on its own side.
        const int32_t aboveExtent = (extentPosition - 19) * halfSpace + (stemDown ? 0 : stem);
        const int32_t belowExtent = (13 - extentPosition) * halfSpace + (stemDown ? stem : 0);
        AddStaffExtent(&above, cursorPx, cursorPx + headWidth, aboveExtent);
        AddStaffExtent(&below, cursorPx, cursorPx + headWidth, belowExtent);
        // This call has no page to write to and its result feeds widest. When writing, the call
        // further down repeats it with the page and the written head's own edges.
        widest =
            std::max(widest, PlaceCarriedItems(nullptr, member.part, nullptr, nullptr, state, track,
                                               half, voice, aboveExtent, belowExtent, cursorPx,
                                               cursorPx + headWidth, write, 0, first ? 0 : 1, mode,
                                               textAllowance, textRightLimit, textLeftLimit));

        // With the stem up the number goes above from position 13, with the stem down from 19. At
        // position 14 both stems point towards the number, so code 2 puts it 6 lines away; at 12
        // with the stem up it goes below, 2 lines away.
        const bool numberAbove = (!stemDown && position >= 13) || (stemDown && position >= 19);
        const int32_t distance = TupletDistance(code, numberAbove != stemDown);
        if (first && IsTuplet(part)) {
            const int32_t numberHalf = MmToPixels(0.66 * h) / 2;
            // How far the head's upper edge lies below the staff's top line; taken off below,
            // because the extent starts at that line and not at the head.
            const int32_t d = (19 - position) * halfSpace;
            if (numberAbove)
                AddStaffExtent(&above, cursorPx, cursorPx + headWidth,
                               numberHalf + distance * space - d);
            else
                AddStaffExtent(&below, cursorPx, cursorPx + headWidth,
                               numberHalf + distance * space + d + space);
        }

        if (write) {
            const int32_t headIndex = page->noteheadCount;
            NoteheadRecord& head = page->noteheads[headIndex];
            head = NoteheadRecord{};
            const int32_t spacing = StaffRecordLineSpacing(*staff);
            head.x1 = ClampShort(cursorPx);
            head.x2 = ClampShort(cursorPx + headWidth);
            head.voice = list.notes[member.note].voice;
            head.position = static_cast<int16_t>(position);
            head.tabValue = tablature ? static_cast<uint8_t>(member.fret) : 0;
            // With the top at 100 and a spacing of 12, position 16 gives 100 + 3 x 12 / 2 = 118
            // and y2 = 130, centred on the middle line at 124.
            head.y1 = ClampShort(staff->top + (19 - position) * spacing / 2);
            head.y2 = ClampShort(head.y1 + spacing);
            head.duration = code;
            head.dots = part.dots;
            head.stemDown = stemDown ? 1 : 0;
            head.stemUp = stemDown ? 0 : 1;
            head.beamed = beamed ? 1 : 0;
            head.beamStart = beamStart ? 1 : 0;
            head.staff = static_cast<int16_t>(g_staffNumberOfPart[track * kStaffHalves + half]);
            head.staffTop = staff->top;
            head.lineSpacing = ClampShort(spacing);
            head.crossStaff = member.crossStaff;
            if (g_rescoring && first && haveCarried) {
                head.elementFlagA = static_cast<uint8_t>(carried.elementFlagA);
                head.elementFlagB = static_cast<uint8_t>(carried.elementFlagB);
                head.headSet = static_cast<uint8_t>(carried.headSet);
            }
            for (int e = 0; e < 4; ++e) head.extents[e] = 3;
            for (int e = 4; e < 8; ++e) head.extents[e] = ClampShort(4 * g_chordTolerance);
            head.extraValue = (member.part->flag & 1) ? -1.0f : 0.0f;

            if (!g_rescoring) {
                // The accidental state has 32 entries, one per staff position, so a position
                // outside that range neither reads nor changes it.
                if (position >= 0 && position < 32) {
                    const int16_t accidental =
                        AccidentalCode(member.alteration, accidentals[position]);
                    if (accidental) Attach(head, accidental, -1);
                }
            } else {
                // Carried codes 1 to 7 become attachment codes 128 to 134. For tablature the field
                // held the string, so it is left out.
                if (!tablature && member.alteration >= 1 && member.alteration <= 7)
                    Attach(head, static_cast<int16_t>(127 + member.alteration), -1);
                if (first && haveCarried) {
                    static constexpr int16_t kArticulation[7] = {0, 144, 146, 147, 148, 149, 150};
                    if (carried.articulation >= 1 && carried.articulation <= 6)
                        Attach(head, kArticulation[carried.articulation], -1);
                    // Each set bit adds the mark at the same index: a markSet of 5 has bits 0 and
                    // 2 and attaches 152 and 155.
                    static constexpr int16_t kMarkBits[7] = {152, 153, 155, 156, 157, 158, 159};
                    for (int bit = 0; bit < 7; ++bit)
                        if (carried.markSet & (1 << bit)) Attach(head, kMarkBits[bit], -1);
                }
                // Carried slurs that end with this part.
                const int32_t length = static_cast<int32_t>(RhythmTicks(*member.part));
                // A slur ends at this head when the ticks it has left equal the part's length
                // exactly. This is tried for each member of the chord, and the slur is not closed
                // here.
                for (PendingSlur& slur : state->pendingSlurs[track][half][voice]) {
                    if (!slur.open || slur.remainingTicks != length) continue;
                    if (slur.startHead < 0 || slur.startHead >= headIndex) continue;
                    const NoteheadRecord& start = page->noteheads[slur.startHead];
                    if (start.staff != head.staff || start.voice != head.voice) continue;
                    if (slur.startAttachment < 0 || slur.startAttachment >= kAttachmentCapacity)
                        continue;
                    // The way to the arc leads over a head index, an attachment index and an arc
                    // index. Each is checked, so that a stale one cannot change an unrelated arc.
                    const Attachment& link = start.attachments[slur.startAttachment];
                    if (link.code != kAttachSlurStart || link.value < 0 ||
                        link.value >= page->arcCount)
                        continue;
                    ArcRecord& arc = page->arcs[link.value];
                    arc.x2 = ClampShort(
                        static_cast<int32_t>(std::lround((head.x1 + head.x2) / 2.0 + 3.25)));
                    // Filled in only while it is negative, so a height set earlier stays.
                    if (arc.y2 < 0)
                        arc.y2 =
                            ClampShort((arc.slope & 0x80) ? head.y1 - spacing : head.y2 + spacing);
                    Attach(head, kAttachArcEnd, link.value);
                }
            }
            if (first) {
                // Index of the head whose carried tie still waits for its end, negative when none
                // does. It is an index into this page's heads, so it means nothing once those
                // heads are taken back.
                int32_t& openTie = state->openTie[track][half][voice];
                uint8_t shape = 0;
                int32_t shapeValue = 0;
                if (g_rescoring && FindTieShapeMark(*member.part, &shape, &shapeValue)) {
                    if (page->arcCount < kArcLimit) {
                        ArcRecord& arc = page->arcs[page->arcCount];
                        arc = ArcRecord{};
                        // The arc ends provisionally at its own head; the voice's next column
                        // moves x2 when it finds openTie.
                        arc.x1 = head.x2;
                        arc.x2 = head.x1;
                        arc.y1 = arc.y2 = head.y1;
                        arc.height = shape;
                        // The size goes into the low seven bits, capped at 127, and the sign into
                        // 0x80: a value of -20 is stored as 148.
                        arc.slope = static_cast<uint8_t>(std::min(std::abs(shapeValue), 127) |
                                                         (shapeValue < 0 ? 0x80 : 0));
                        // The tie is left open only if its attachment was stored, since the
                        // closing head finds the arc through that attachment.
                        if (Attach(head, kAttachTieStart, page->arcCount)) openTie = headIndex;
                        ++page->arcCount;
                    } else {
                        page->overflow = 1;
                    }
                } else if (openTie >= 0 && openTie < headIndex) {
                    const NoteheadRecord& start = page->noteheads[openTie];
                    const int32_t link = FindAttachment(start, kAttachTieStart);
                    // When staff or voice differ, or the start has no tie attachment, openTie is
                    // kept and a later head may still close it.
                    if (start.staff == head.staff && start.voice == head.voice && link >= 0) {
                        const int32_t arcIndex = start.attachments[link].value;
                        if (arcIndex >= 0 && arcIndex < page->arcCount) {
                            page->arcs[arcIndex].x2 = head.x1;
                            Attach(head, kAttachArcEnd, arcIndex);
                        }
                        openTie = -1;
                    }
                }
            }
            widest = std::max(
                widest, PlaceCarriedItems(page, member.part, head.attachments,
                                          &head.attachmentCount, state, track, half, voice, head.y1,
                                          head.y2, head.x1, head.x2, write, 0, first ? 0 : 1, mode,
                                          textAllowance, textRightLimit, textLeftLimit));
            // From here on the count includes this head, so a count of at least 2 below means that
            // there is an earlier one.
            ++page->noteheadCount;

            if (first) {
                // The ratio is attached once per tuplet, at its position 0, packed into one value:
                // unit 2, actual 3 and normal 2 give 2 x 65536 + 3 x 256 + 2 = 131842.
                if (IsTuplet(part) && part.tupletPosition == 0) {
                    Attach(head, kAttachTupletRatio,
                           part.tupletUnit << 16 | part.tupletActual << 8 | part.tupletNormal);
                    // From here on y1 and y2 hold the number's height, no longer the head's edges;
                    // position still tells where the head stands. With y1 = 118, distance 6 and
                    // spacing 12 the number goes to 46, and it never comes lower than the staff's
                    // top.
                    if (numberAbove)
                        head.y1 =
                            ClampShort(std::min<int32_t>(head.y1 - distance * spacing, staff->top));
                    else
                        head.y1 = ClampShort(
                            std::max<int32_t>(head.y2 + distance * spacing, staff->bottom));
                    head.y2 = head.y1;
                }
                if (partIndex > 0 && page->noteheadCount >= 2) {
                    // The tie from the note's previous part ends here.
                    for (int32_t earlier = headIndex - 1; earlier >= 0; --earlier) {
                        // Just the nearest earlier head of the same staff and voice is used; the
                        // break ends the search whatever was found there.
                        NoteheadRecord& previous = page->noteheads[earlier];
                        if (previous.staff != head.staff || previous.voice != head.voice) continue;
                        const int32_t link = FindAttachment(previous, kAttachTieStart);
                        if (link >= 0) {
                            const int32_t arcIndex = previous.attachments[link].value;
                            if (arcIndex >= 0 && arcIndex < page->arcCount) {
                                ArcRecord& arc = page->arcs[arcIndex];
                                arc.x2 = head.x1;
                                const int32_t length = arc.x2 - arc.x1;
                                const uint8_t below = arc.slope & 0x80;
                                // Past the threshold the value falls as the tie grows: 768 / 96 =
                                // 8. Shorter ties get a fixed 20. The 0x80 bit chosen at the start
                                // is kept.
                                const int32_t slope = length > LayoutXToPixels(15.0)
                                                          ? std::min(127, 768 / length)
                                                          : 20;
                                arc.slope = static_cast<uint8_t>(slope | below);
                                Attach(head, kAttachArcEnd, arcIndex);
                            }
                        } else if (page->arcCount < kArcLimit) {
                            // The earlier head started no tie, so the whole arc is made now, from
                            // its right edge to this head, and attached to both.
                            ArcRecord& arc = page->arcs[page->arcCount];
                            arc = ArcRecord{};
                            arc.x1 = previous.x2;
                            arc.x2 = head.x1;
                            arc.y1 = arc.y2 = previous.y1;
                            arc.height = 64;
                            arc.slope = static_cast<uint8_t>(20 | (previous.stemDown ? 0x80 : 0));
                            Attach(previous, kAttachTieFromEarlier, page->arcCount);
                            Attach(head, kAttachArcEnd, page->arcCount);
                            ++page->arcCount;
                        } else {
                            page->overflow = 1;
                        }
                        break;
                    }
                }
                // The note goes on in another part, so a tie starts here with a provisional end 3
                // layout millimetres to the right. The column that places the next part moves that
                // end to its own head.
                if (!lastPart) {
                    if (page->arcCount < kArcLimit) {
                        ArcRecord& arc = page->arcs[page->arcCount];
                        arc = ArcRecord{};
                        arc.x1 = head.x2;
                        arc.x2 = ClampShort(head.x2 + LayoutXToPixels(3.0));
                        arc.y1 = arc.y2 = head.y1;
                        arc.height = 64;
                        // With several voices on the staff, voices 0 and 2 set the 0x80 bit; a
                        // single voice sets it when the stem is down.
                        const bool tieBelow =
                            voiceCount > 1 ? (voice == 0 || voice == 2) : stemDown;
                        // The maximum with 1 prevents a division by zero when both ends clamp to
                        // the same x. A length of 12 gives 256 / 12 = 21.
                        arc.slope =
                            static_cast<uint8_t>(std::min(127, 256 / std::max(1, arc.x2 - arc.x1)) |
                                                 (tieBelow ? 0x80 : 0));
                        Attach(head, kAttachTieStart, page->arcCount);
                        ++page->arcCount;
                    } else {
                        page->overflow = 1;
                    }
                }
            }
        }
        // Updated in measuring runs too, and after the head has been compared with the old state.
        // A sharp written at a position is therefore not repeated by the next note there with the
        // same alteration.
        if (!g_rescoring && position >= 0 && position < 32)
            accidentals[position] = static_cast<int16_t>(member.alteration);
    }

    // The factor acts on this gap alone, not on head, dot or flag widths. This is how
    // FitSystemSpacing stretches a system; small notes keep a fixed gap.
    const double spacing =
        small ? 1.5 : RhythmSpacing(part, state->timeNumerator, state->timeDenominator, 0, factor);
    cursor = right + spacing;
    // The largest need counts, not the sum, and it uses up the rhythmic gap first. With right at
    // 15.25, a gap of 2 and two dots (3.5), the column ends at 18.75 and the cursor moves from
    // 17.25 to 18.75.
    double extra = std::max(part.dots * 1.75, widest);
    // Room for the flag of an unbeamed note with its stem up.
    if (!beamed && !stemDown && code < 5) extra = std::max(extra, 2.5);
    // Room for the tie to the note's next part.
    if (!lastPart) extra = std::max(extra, 5.0);
    if (extra > 0.0) {
        right += extra;
        cursor = std::max(cursor, right);
    }
    *columnRight = right;

    const int32_t next = NextNoteOfVoice(noteIndex, track, half, voice);
    const bool noMore = static_cast<uint32_t>(next) >= list.count && lastPart;
    // The first test proves that next is a valid index before the entry is read. A closing entry
    // with a part count of -1 ends the voice just as the end of the list does.
    const bool endMarkerNext = static_cast<uint32_t>(next) + 1 == list.count &&
                               list.notes[next].rhythmPartCount == -1 &&
                               list.notes[next].notationPartCount <= 0;
    if (noMore || endMarkerNext) cursor += 3.0;
    return 1;
}

// A null part stands for a bar rest, with barRests as the number of bars. Returns 1 also when
// there is nothing to place, and then leaves the cursor and both edges as they were; 0 comes only
// from a writing run without page, staff record or room.
int32_t PlaceRestSymbol(PageSymbols* page, PageLayoutState* state, double* cursor,
                        double* rightEdge, double* furthestRight, int32_t track, int32_t half,
                        int32_t voiceValue, const NotationPart* part, int32_t barRests,
                        bool trailingGap, int32_t write, uint8_t flag, int32_t mode,
                        double minimumX, double factor, double textAllowance, double textRightLimit,
                        double textLeftLimit) {
    if (mode == 2 && state->partHidden[track][half]) return 1;
    if (!part && barRests == 0) return 1;
    const bool barRest = part == nullptr;

    const double start = std::max(minimumX + 2.0, *cursor);
    *cursor = start;
    // A single bar rest takes 10 layout millimetres, several bars take 20 and any other rest
    // starts from 3.25.
    double right = start + (barRest ? (barRests == 1 ? 10.0 : 20.0) : 3.25);
    double spacing = 0.0;
    if (!barRest) {
        spacing = RhythmSpacing(*part, state->timeNumerator, state->timeDenominator, 1, factor);
        // Lower codes get a wider symbol: code 2 adds 0.5 and ends 3.75 after the start.
        if (part->duration < 4) right += (4 - part->duration) * 0.25;
    }
    if (furthestRight && part && part->stem == 0) *furthestRight = std::max(*furthestRight, right);

    int32_t articulation = 0;
    if (g_rescoring && part) {
        ForEachCarriedElement(*part, [&](const uint8_t* element, int32_t size) {
            // The low three bits of the first byte tell the element's kind, and bits 2 and 3 of
            // the second the articulation, so a second byte of 8 gives 2. If several rest elements
            // match, the last one counts.
            if ((element[0] & 7) == kElementRest && size >= 2) articulation = (element[1] >> 2) & 3;
        });
    }

    const int32_t leftPx = LayoutXToPixels(start);
    const int32_t rightPx = LayoutXToPixels(right);
    double widest = std::max(
        0.0, part ? PlaceCarriedItems(nullptr, part, nullptr, nullptr, state, track, half,
                                      voiceValue, 0, 0, leftPx, rightPx, write, barRests, 0, mode,
                                      textAllowance, textRightLimit, textLeftLimit)
                  : 0.0);

    if (write) {
        const StaffRecord* staff = StaffOfHalf(page, track, half);
        if (!page || !staff) return 0;
        if (page->symbolCount >= kSymbolLimit) {
            page->overflow = 1;
            return 0;
        }
        SymbolRecord& symbol = page->symbols[page->symbolCount];
        symbol = SymbolRecord{};
        // Bar rests and codes from 8 up share one symbol type; lower codes are counted on from
        // kSymbolRest0.
        const bool wholeOrBar = barRest || part->duration >= 8;
        symbol.type = static_cast<int16_t>(wholeOrBar ? kSymbolWholeOrBarRest
                                                      : kSymbolRest0 + part->duration);
        // For a bar rest the value is the number of bars, for any other rest its number of dots.
        symbol.value = barRest ? barRests : part->dots;
        symbol.topStep = 4;
        symbol.bottomStep = 12;
        symbol.x1 = ClampShort(leftPx);
        symbol.x2 = ClampShort(rightPx);
        symbol.voice = static_cast<int16_t>(voiceValue);
        symbol.staff = static_cast<int16_t>(g_staffNumberOfPart[track * kStaffHalves + half]);
        symbol.staffTop = staff->top;
        symbol.lineSpacing = ClampShort(StaffRecordLineSpacing(*staff));
        symbol.flag = flag;
        symbol.extraValue = (part && (part->flag & 1)) ? -1.0f : 0.0f;
        if (part && IsTuplet(*part) && part->tupletPosition == 0)
            Attach(symbol.attachments, &symbol.attachmentCount, kAttachTupletRatio,
                   part->tupletUnit << 16 | part->tupletActual << 8 | part->tupletNormal);
        if (g_rescoring && articulation >= 1 && articulation <= 3) {
            static constexpr int16_t kRestArticulation[4] = {0, 144, 146, 147};
            Attach(symbol.attachments, &symbol.attachmentCount, kRestArticulation[articulation],
                   -1);
        }
        if (g_rescoring && part)
            widest = std::max(
                widest, PlaceCarriedItems(page, part, symbol.attachments, &symbol.attachmentCount,
                                          state, track, half, voiceValue, staff->top, staff->bottom,
                                          leftPx, rightPx, write, barRests, 0, mode, textAllowance,
                                          textRightLimit, textLeftLimit));
        ++page->symbolCount;
    }

    double extra = widest;
    // A bar rest gets no rhythmic gap. Unless carried items add width, its cursor stays at the
    // start and rightEdge alone tells how far it reaches.
    if (!barRest) {
        *cursor = right + spacing;
        extra = std::max(extra, part->dots * 1.75);
    }
    if (extra > 0.0) {
        right += extra;
        *cursor = std::max(*cursor, right);
    }
    // The same 3 layout millimetres that PlaceNoteheads adds after a voice's last note.
    if (trailingGap) *cursor += 3.0;
    *rightEdge = right;
    return 1;
}
