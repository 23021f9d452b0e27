// MakeGlyphora: the system start, the event loop and the end of a system
// (remaining width, open slurs, staff bands).  Events and bar ends are in
// events.cpp and bar_end.cpp.
#include "scorebuild/system/system_builder.h"

#include <algorithm>
#include <cstring>

#include "model/globals.h"
#include "rhythm/onset_grid.h"
#include "score/page/page_store.h"
#include "score/tables/key_tables.h"
#include "scorebuild/build_globals.h"
#include "scorebuild/clefs/clef_choice.h"
#include "scorebuild/records/noteheads.h"
#include "scorebuild/system/internal/builder.h"
#include "scorebuild/system/signatures.h"

namespace system_build {

bool TrackShown(int32_t track) {
    return IsBuildTrack(track);
}

// Clamped so that loops over halves stay inside arrays sized kStaffHalves; a track without note
// lists yields 0 and is passed over by those loops.
int32_t HalfCount(int32_t track) {
    return std::clamp<int32_t>(g_tracks[track].noteListCount, 0, kStaffHalves);
}

// Gives at least 1, so voice 0 can be read for a half whose stored count is 0; HalfCursor and
// HalfRight start from that voice.
int32_t VoiceCount(int32_t track, int32_t half) {
    return std::clamp<int32_t>(g_voiceCounts[track * kStaffHalves + half], 1, kVoicesPerHalf);
}

const NoteList& SlotList(const VoiceSlot& slot) {
    return StaffHalfNoteList(slot.track, slot.half);
}

// Null tells the caller that the cursor stands outside the list, normally because the voice has
// used up its notes. NextPart passes this on as its own null.
const NoteRecord* SlotNote(const Builder& b, const VoiceSlot& slot) {
    const NoteList& list = SlotList(slot);
    const int32_t index = b.state->noteCursor[slot.track][slot.half][slot.voice];
    if (index < 0 || static_cast<uint32_t>(index) >= list.count) return nullptr;
    return &list.notes[index];
}

// The rests in front of a note come first, then the parts of the note itself, so the rhythm cursor
// counts only once notationPartCursor has reached the rest count. A count of -1 means there are
// none of that kind. Null means either that the voice has no note here or that both cursors have
// run through the current one.
const NotationPart* NextPart(const Builder& b, const VoiceSlot& slot, bool* isRest) {
    const NoteRecord* note = SlotNote(b, slot);
    *isRest = false;
    if (!note) return nullptr;
    const int32_t rest = b.state->notationPartCursor[slot.track][slot.half][slot.voice];
    if (note->notationPartCount != -1 && rest < note->notationPartCount &&
        rest < kNotationPartCapacity) {
        *isRest = true;
        return &note->notationParts[rest];
    }
    const int32_t rhythm = b.state->rhythmPartCursor[slot.track][slot.half][slot.voice];
    if (note->rhythmPartCount != -1 && rhythm < note->rhythmPartCount &&
        rhythm < kRhythmPartCapacity)
        return &note->rhythmParts[rhythm];
    return nullptr;
}

// A rest with beam above 1 stands for a run of bars, and restRunCursor tells how far into the run
// the voice is: a run stored at bar 10 with the cursor at 2 belongs to bar 12.
int32_t PartBar(const Builder& b, const VoiceSlot& slot, const NotationPart& part, bool isRest) {
    int32_t bar = static_cast<int32_t>(part.bar);
    if (isRest && part.beam > 1) bar += b.state->restRunCursor[slot.track][slot.half][slot.voice];
    return bar;
}

bool IsSmallNote(const NoteRecord& note) {
    // The word is also the rhythm pass's grid position, all ones for the
    // inner notes of a tuplet: that sets no flag (the second and third notes
    // of a triplet were drawn as small notes, their spacing 1.5 mm).
    return note.rhythmState != kNoGridPosition && (note.rhythmState & 0x10000) != 0;
}

double HalfCursor(const Builder& b, int32_t track, int32_t half) {
    double x = b.state->voiceX[track][half][0];
    for (int32_t v = 1; v < VoiceCount(track, half); ++v)
        x = std::max(x, b.state->voiceX[track][half][v]);
    return x;
}

double HalfRight(const Builder& b, int32_t track, int32_t half) {
    double r = b.lastRight[track][half][0];
    for (int32_t v = 1; v < VoiceCount(track, half); ++v)
        r = std::max(r, b.lastRight[track][half][v]);
    return r;
}

// Signature writers work on one x and r for the whole half; writing both back to each voice here
// keeps the half's voices level afterwards.
void SetHalf(Builder& b, int32_t track, int32_t half, double x, double r) {
    for (int32_t v = 0; v < VoiceCount(track, half); ++v) {
        b.state->voiceX[track][half][v] = x;
        b.lastRight[track][half][v] = r;
    }
}

// Returns 0 also when the halves are all hidden, so the result is a usable index but no proof that
// the half is shown.
int32_t FirstShownHalf(const Builder& b, int32_t track) {
    for (int32_t h = 0; h < HalfCount(track); ++h)
        if (!b.state->partHidden[track][h]) return h;
    return 0;
}

void ResetAccidentals(Builder& b, int32_t track, int32_t half) {
    int16_t* accidentals = b.accidentals[track][half];
    std::memset(accidentals, 0, sizeof(int16_t) * 32);
    // The table call takes a sharp flag and a plain count: key -3 goes in as false and 3. Clef
    // types start at 1 and the table at 0, so a clef must have been chosen before this runs; type
    // 0 would pass -1.
    const int32_t key = std::clamp(b.state->keySignature[track][half], -7, 7);
    KeyAccidentalsByStaffLine(accidentals, key > 0, key < 0 ? -key : key,
                              b.state->clef[track][half].current.type - 1);
}

// Out-of-range indexes read as '0', which lets callers ask for the bar before the current one
// without testing for the first bar.
int32_t BarCode(const PageLayoutState& state, int32_t index) {
    if (index < 0 || index >= kMaxBars) return '0';
    return state.barlineCodes[index];
}

// Records the state, the request byte by value, and the lengths of the symbol and notehead arrays
// rather than their contents. Records appended later therefore lie beyond the saved counts.
void SaveBarStart(Builder& b) {
    CopyLayoutState(b.barStart.get(), *b.state);
    b.barStartRequest = *b.request;
    if (b.write && b.page) {
        b.barStartSymbols = b.page->symbolCount;
        b.barStartHeads = b.page->noteheadCount;
    }
}

namespace {

// Adding 0.5 before the cut rounds to the nearest dot for lengths of zero or more: 1 mm at 300 dpi
// is 11.81 and becomes 12.
int32_t Dots(double millimetres) {
    return static_cast<int32_t>(
        static_cast<float>(millimetres) * static_cast<float>(g_pageDpi) / 25.4f + 0.5f);
}

void SaveEventStart(Builder& b) {
    CopyLayoutState(b.eventStart.get(), *b.state);
    b.eventStartRequest = *b.request;
    if (b.write && b.page) {
        b.eventStartSymbols = b.page->symbolCount;
        b.eventStartHeads = b.page->noteheadCount;
    }
}

double LargestCursor(const Builder& b) {
    // x0 is returned only when there is no slot; otherwise the first cursor replaces it, even a
    // smaller one.
    double largest = b.x0;
    bool any = false;
    ForEachSlot([&](const system_build::VoiceSlot& s) {
        const double x = b.state->voiceX[s.track][s.half][s.voice];
        largest = any ? std::max(largest, x) : x;
        any = true;
    });
    return largest;
}

// False when the bar table is used up.
bool StartSystem(Builder& b, int32_t pageIndex) {
    PageLayoutState& state = *b.state;
    // Hiding is settled first because the left edge, the barlines and the clefs below depend on
    // which halves are shown. In modes other than 0 the flags from the incoming state stand.
    ForEachHalf([&](int32_t t, int32_t h) {
        state.aboveExtents[t][h].count = 0;
        state.belowExtents[t][h].count = 0;
        state.openLine[t][h] = -1;
        if (b.mode == 0) state.partHidden[t][h] = (pageIndex != 0 && g_scoreStaffCount >= 5);
    });
    ForEachSlot([&](const system_build::VoiceSlot& s) {
        for (PendingSlur& slur : state.pendingSlurs[s.track][s.half][s.voice]) slur = PendingSlur{};
        state.openTie[s.track][s.half][s.voice] = -1;
    });

    b.x0 = 0.0;
    // The left edge comes from the first shown half that has a staff record, converted from dots:
    // 150 dots at 300 dpi are 12.7 mm. When measuring, x0 stays 0; since rightLimit is x0 plus
    // width, both passes still have the same room.
    if (b.write && b.page && b.page->staves) {
        bool found = false;
        ForEachHalf([&](int32_t t, int32_t h) {
            const int32_t record = g_staffRecordOfPart[t * kStaffHalves + h];
            if (found || state.partHidden[t][h] || record < 0 || record >= kPageStaffLimit) return;
            b.x0 = static_cast<float>(b.page->staves[record].left) * 25.4f /
                   static_cast<float>(g_pageDpi);
            found = true;
        });
    }
    // A system opening with bar code '9' starts 15 mm further right and gives up 15 mm of width,
    // so the indent does not push the right limit outwards. This must precede the computation of
    // rightLimit.
    if (BarCode(state, state.barIndex) == '9') {
        b.x0 = g_layoutLeftPx * 25.4 / g_pageDpi + 15.0;
        b.width -= 15.0;
    }
    b.rightLimit = b.x0 + b.width;

    ForEachSlot([&](const system_build::VoiceSlot& s) {
        state.voiceX[s.track][s.half][s.voice] = b.x0 + 2.0;
        b.lastRight[s.track][s.half][s.voice] = b.x0 + 2.0;
    });
    // Only halves whose clef type is still 0 get a choice, so a clef carried over from the
    // previous system stays. It has to happen before PlaceClef and ResetAccidentals, which both
    // read the type.
    if (!g_rescoring) {
        ForEachHalf([&](int32_t t, int32_t h) {
            ClefState& clefs = state.clef[t][h];
            if (clefs.current.type != 0) return;
            clefs.current =
                ChooseClef(&clefs, state.keySignature[t][h], t, h, state.transposition[t],
                           state.noteCursor[t][h][0], state.rhythmPartCursor[t][h][0],
                           state.program[t], &state.clefChoice[t][h]);
        });
    }
    state.barsPlaced = 0;
    // Bar length in ticks with the whole note at 1024: 3/4 and 6/8 both give 768. A denominator of
    // 0 or less falls back to 1024.
    b.barTicks =
        state.timeDenominator > 0
            ? static_cast<int32_t>(
                  static_cast<double>(state.timeNumerator) / state.timeDenominator * 1024.0 + 0.5)
            : 1024;

    if (BarCode(state, state.barIndex) == '9') {
        ForEachHalf([&](int32_t t, int32_t h) {
            if (h == FirstShownHalf(b, t)) state.barStartX[state.barIndex] = state.voiceX[t][h][0];
        });
        // These barlines start from x0 and use throwaway x and r, so the voice cursors, already 2
        // mm inside, do not move.
        ForEachHalf([&](int32_t t, int32_t h) {
            double x = b.x0;
            double r = 0.0;
            PlaceBarline(b.page, &x, &r, '9', b.write, &state, t, h, b.mode);
        });
        // Tested before the increment so that barIndex stays a valid table index even on failure.
        // The opening barline uses up a table entry of its own, and the music starts at the next
        // one.
        if (state.barIndex + 1 >= kMaxBars) return false;
        ++state.barIndex;
    }
    // Clef goes before key because both advance the same x. PlaceClef gets mode 1 in place of 0,
    // as mode 0 would show again the halves just hidden. The old key is given as 0, so the
    // signature is placed as if no key preceded it.
    ForEachHalf([&](int32_t t, int32_t h) {
        double x = HalfCursor(b, t, h);
        double r = HalfRight(b, t, h);
        const Clef clef = state.clef[t][h].current;
        PlaceClef(b.page, &x, &r, true, b.write, &state, t, h, b.mode == 0 ? 1 : b.mode, clef.type,
                  clef.octave);
        PlaceKeySignature(b.page, &x, &r, state.keySignature[t][h], 0, b.write, false, &state, t, h,
                          b.mode);
        SetHalf(b, t, h, x, r);
        ResetAccidentals(b, t, h);
    });
    // Halves with different clefs or keys end at different cursors; what follows needs one common
    // starting point.
    AlignAllVoices(&state, b.lastRight);

    const int32_t previous = BarCode(state, state.barIndex - 1);
    if (state.barIndex > 0 && (previous == '2' || previous == '4')) {
        ForEachHalf([&](int32_t t, int32_t h) {
            double x = state.voiceX[t][FirstShownHalf(b, t)][0];
            double r = 0.0;
            PlaceBarline(b.page, &x, &r, '2', b.write, &state, t, h, b.mode);
            SetHalf(b, t, h, x, r);
        });
    }

    // The music counts as being at its start only if each voice stands on its start note with no
    // rest, part or rest run consumed. One voice further on is enough to make this a continuation,
    // and rescoring never counts as a start.
    bool atStart = !g_rescoring;
    ForEachSlot([&](const system_build::VoiceSlot& s) {
        const int32_t t = s.track, h = s.half, v = s.voice;
        if (state.noteCursor[t][h][v] != (*b.startCursors)[t][h][v] ||
            state.notationPartCursor[t][h][v] != 0 || state.rhythmPartCursor[t][h][v] != 0 ||
            state.restRunCursor[t][h][v] != 0)
            atStart = false;
    });
    if (atStart) {
        // Only the amount is found here; the signature for it waits for the first turn of the
        // event loop, which clears pickupPending.
        DetectPickup(b);
        b.pickupPending = b.pickupTicks > 0;
    }
    ForEachSlot([&](const system_build::VoiceSlot& s) {
        state.voiceX[s.track][s.half][s.voice] += 2.0;
        b.lastRight[s.track][s.half][s.voice] += 2.0;
    });
    // Later systems open with clef and key alone. The index test guards g_currentTrack, which may
    // name no track; the common-time symbol is then off.
    if (atStart) {
        const bool common = g_currentTrack >= 0 && g_currentTrack < kMaxTracks &&
                            g_tracks[g_currentTrack].timeSigSymbol != 0;
        ForEachHalf([&](int32_t t, int32_t h) {
            double x = HalfCursor(b, t, h);
            double r = HalfRight(b, t, h);
            PlaceTimeSignature(b.page, &x, &r, state.timeNumerator, state.timeDenominator, common,
                               false, false, b.write, &state, t, h, b.mode);
            SetHalf(b, t, h, x, r);
        });
    }
    // Taken last, so the saved bar start already contains the clefs, keys and opening time
    // signature.
    SaveBarStart(b);
    return true;
}

void FinishSystem(Builder& b, int16_t* bandHeights, int16_t* topOffsets, double* remaining) {
    PageLayoutState& state = *b.state;
    const double largest = LargestCursor(b);
    *remaining = b.rightLimit - largest;
    // A slur still open here has no end note in this system, so its arc is stretched to the end of
    // the music. The arc is reached through the start notehead's attachment, whose value is an
    // index into arcs; each index is checked against the current counts, and a slur that fails is
    // skipped.
    if (b.write && b.page) {
        const int16_t endX = static_cast<int16_t>(LayoutXToPixels(largest));
        ForEachSlot([&](const system_build::VoiceSlot& s) {
            for (PendingSlur& slur : state.pendingSlurs[s.track][s.half][s.voice]) {
                if (!slur.open) continue;
                if (slur.startHead < 0 || slur.startHead >= b.page->noteheadCount) continue;
                const NoteheadRecord& head = b.page->noteheads[slur.startHead];
                if (slur.startAttachment < 0 || slur.startAttachment >= head.attachmentCount)
                    continue;
                const int32_t arcIndex = head.attachments[slur.startAttachment].value;
                if (arcIndex < 0 || arcIndex >= b.page->arcCount) continue;
                ArcRecord& arc = b.page->arcs[arcIndex];
                arc.x2 = endX;
                // A negative y2 marks an end height not yet set; the arc then ends level with its
                // start.
                if (arc.y2 < 0) arc.y2 = arc.y1;
            }
        });
    }

    const double h = g_staffHeightMm;
    const int32_t tolerance = Dots(1.0);
    // The first shown half is measured against the lowest staff of the preceding system, kept in
    // the state, and later ones against the shown half above them.
    const StaffExtentList* previous = &state.previousBelowExtents;
    StaffExtentList lastBelow{};
    int32_t lastSlot = -1;
    int32_t lastBelowValue = 0;
    int32_t lastAbove = 0;
    bool first = true;
    ForEachHalf([&](int32_t t, int32_t half) {
        const int32_t slot = t * kStaffHalves + half;
        // Returning early leaves previous untouched, so the next shown half is measured against
        // the last shown one and not against this hidden staff.
        if (state.partHidden[t][half]) {
            bandHeights[slot] = 0;
            topOffsets[slot] = 0;
            return;
        }
        int32_t above = 0;
        int32_t below = 0;
        // Without measuring, the band has fixed proportions: a 7 mm staff gets 4.62 mm above and
        // below, 16.24 mm in total before rounding.
        if (!state.measureGaps) {
            above = Dots(h * 0.66);
            bandHeights[slot] = static_cast<int16_t>(Dots(h * 2 * 0.66 + h));
            topOffsets[slot] = static_cast<int16_t>(above);
        } else {
            // The room the upper staff already reserved below itself is subtracted as
            // previousBelowMax, so it is not counted twice. This must be read before it is
            // overwritten with this half's own value a few lines down.
            above = LargestStaffExtent(state.aboveExtents[t][half], *previous,
                                       state.previousBelowMax, tolerance) +
                    tolerance;
            int32_t ownBelow = 0;
            const StaffExtentList& list = state.belowExtents[t][half];
            for (int32_t i = 0; i < list.count; ++i)
                ownBelow = std::max(ownBelow, list.entries[i].extent);
            below = ownBelow + tolerance;
            state.previousBelowMax = ownBelow;
            // Floors keep a sparsely filled staff from collapsing: 0.66 of the staff height on
            // either side, and 1.41 above the first shown staff.
            above = std::max(above, first ? Dots(h * 0.75) + Dots(h * 0.66) : Dots(h * 0.66));
            below = std::max(below, Dots(h * 0.66));
            bandHeights[slot] = static_cast<int16_t>(Dots(h) + below + above);
            topOffsets[slot] = static_cast<int16_t>(above);
        }
        previous = &state.belowExtents[t][half];
        lastSlot = slot;
        lastBelow = state.belowExtents[t][half];
        lastBelowValue = below;
        lastAbove = above;
        first = false;
    });
    // Stored for the first staff of the next system. If no half was shown, the earlier values
    // stay. When gaps are measured, the last band is computed again with the larger floor of 1.41
    // staff heights below, matching the one above the first staff.
    if (lastSlot >= 0) {
        state.previousBelowExtents = lastBelow;
        if (state.measureGaps) {
            const int32_t below = std::max(lastBelowValue, Dots(h * 0.75) + Dots(h * 0.66));
            bandHeights[lastSlot] = static_cast<int16_t>(Dots(h) + below + lastAbove);
        }
    }
}

}  // namespace

}  // namespace system_build

using namespace system_build;

// A field added to PageLayoutState must be added here too, or bar and event snapshots will lose
// it. Entries of tracks beyond the count keep whatever the destination held. The early return
// matters because memcpy must not be given overlapping ranges.
void CopyLayoutState(PageLayoutState* destination, const PageLayoutState& source) {
    if (destination == &source) return;
    const size_t tracks = std::min<size_t>(g_trackCount, kMaxTracks);
    PageLayoutState& d = *destination;
// Valid only for arrays whose first dimension is the track; arrays indexed by bar, such as
// barlineCodes and barStartX, need COPY_WHOLE.
#define COPY_TRACKS(field) std::memcpy(d.field, source.field, sizeof(source.field[0]) * tracks)
#define COPY_WHOLE(field) std::memcpy(&d.field, &source.field, sizeof(source.field))
    COPY_TRACKS(noteCursor);
    COPY_TRACKS(rhythmPartCursor);
    COPY_TRACKS(notationPartCursor);
    COPY_TRACKS(restRunCursor);
    COPY_TRACKS(lineCount);
    COPY_TRACKS(tablature);
    COPY_TRACKS(smallStaff);
    COPY_WHOLE(barlineCodes);
    COPY_TRACKS(staffName);
    COPY_TRACKS(clef);
    COPY_TRACKS(keySignature);
    d.timeNumerator = source.timeNumerator;
    d.timeDenominator = source.timeDenominator;
    COPY_TRACKS(voiceX);
    COPY_TRACKS(tickPos);
    COPY_TRACKS(tupletStartTick);
    COPY_TRACKS(pendingSlurs);
    COPY_TRACKS(openTie);
    d.barIndex = source.barIndex;
    d.barsPlaced = source.barsPlaced;
    d.measureGaps = source.measureGaps;
    COPY_TRACKS(partHidden);
    COPY_TRACKS(openLine);
    COPY_WHOLE(barStartX);
    COPY_TRACKS(aboveExtents);
    COPY_TRACKS(belowExtents);
    COPY_WHOLE(previousBelowExtents);
    d.previousBelowMax = source.previousBelowMax;
    COPY_WHOLE(planningValues);
    COPY_TRACKS(transposition);
    COPY_TRACKS(program);
    COPY_TRACKS(clefChoice);
#undef COPY_TRACKS
#undef COPY_WHOLE
}

// Counts up to kMaxNoteLists lists, unlike HalfCount, which stops at the staff halves. An invalid
// track has 0 notes.
uint32_t TrackNoteCount(int32_t track) {
    if (track < 0 || track >= kMaxTracks) return 0;
    const TrackRecord& record = g_tracks[track];
    uint32_t count = 0;
    for (int32_t list = 0; list < std::min<int32_t>(record.noteListCount, kMaxNoteLists); ++list)
        count += record.noteLists[list].count;
    return count;
}

// With an entry of extent 30 at 100..120, one of 20 at 110..140 and base 25, the candidates are 5
// and 25, so 25 is returned. The any flag allows a negative result when the entries stay below
// base; an empty a gives 0.
int32_t LargestStaffExtent(const StaffExtentList& a, const StaffExtentList& b, int32_t base,
                           int32_t tolerance) {
    int32_t largest = 0;
    bool any = false;
    const auto take = [&](int32_t value) {
        largest = any ? std::max(largest, value) : value;
        any = true;
    };
    for (int32_t i = 0; i < a.count && i < kExtentCapacity; ++i) {
        const StaffExtent& e = a.entries[i];
        take(e.extent - base);
        for (int32_t j = 0; j < b.count && j < kExtentCapacity; ++j) {
            const StaffExtent& f = b.entries[j];
            const int32_t left = f.left - tolerance;
            const int32_t right = f.right + tolerance;
            // The third test catches an entry that spans the other completely: with 100..200
            // against 140..150, neither edge of the first lies inside the second.
            const bool overlap = (e.left >= left && e.left <= right) ||
                                 (e.right >= left && e.right <= right) ||
                                 (e.left - tolerance <= f.left && e.right + tolerance >= f.right);
            if (overlap) take(e.extent + f.extent - base);
        }
    }
    return static_cast<int16_t>(std::clamp<int32_t>(largest, INT16_MIN, INT16_MAX));
}

double AlignAllVoices(PageLayoutState* state,
                      double lastRight[kMaxTracks][kStaffHalves][kVoicesPerHalf]) {
    double cursor = 0.0;
    double right = 0.0;
    bool any = false;
    // Two passes are needed, since the maximum must be known before the first slot is overwritten.
    // Without slots the result is 0.
    ForEachSlot([&](const system_build::VoiceSlot& s) {
        const double x = state->voiceX[s.track][s.half][s.voice];
        const double r = lastRight[s.track][s.half][s.voice];
        cursor = any ? std::max(cursor, x) : x;
        right = any ? std::max(right, r) : r;
        any = true;
    });
    ForEachSlot([&](const system_build::VoiceSlot& s) {
        state->voiceX[s.track][s.half][s.voice] = cursor;
        lastRight[s.track][s.half][s.voice] = right;
    });
    return cursor;
}

int32_t MakeGlyphora(PageLayoutState* state, const StartCursors& startCursors, uint8_t* request,
                     PageSymbols* page, int16_t* bandHeights, int16_t* topOffsets,
                     double* remaining, int32_t write, int32_t, int32_t mode, int32_t pageIndex,
                     double width, double factor) {
    // After StartSystem, each turn of the loop handles one event: the voices due next are
    // collected, signatures and accidental room are placed before their parts, and the cursors
    // advance. A look-ahead then decides whether the next event still fits. When a bar is
    // complete, its whole-bar rests are added and EndBar decides whether to go on. FinishSystem
    // runs however the loop ended.
    if (write && !page) write = 0;
    if (state->barIndex < 0 || state->barIndex >= kMaxBars) return -1;
    auto b = std::make_unique<Builder>();
    b->state = state;
    b->startCursors = &startCursors;
    b->request = request;
    b->page = page;
    b->write = write;
    b->mode = mode;
    b->width = width;
    b->factor = factor;
    b->barStart = std::make_unique<PageLayoutState>();
    b->eventStart = std::make_unique<PageLayoutState>();
    b->eventBar = -1;
    b->closingBarline = false;
    b->pickupTicks = 0;
    b->pickupPending = false;
    b->reserve = 0.0;
    b->barStartSymbols = b->eventStartSymbols = page ? page->symbolCount : 0;
    b->barStartHeads = b->eventStartHeads = page ? page->noteheadCount : 0;
    b->barStartRequest = b->eventStartRequest = *request;

    Exit exit = StartSystem(*b, pageIndex) ? Exit::kContinue : Exit::kFailed;
    std::vector<system_build::VoiceSlot> event;
    std::vector<system_build::VoiceSlot> next;
    // Every turn consumes a part, a lead rest or a voice's end; the bound
    // only guards against a malformed note list that never advances.
    for (int64_t turn = 0; exit == Exit::kContinue; ++turn) {
        // Saved before the pickup signature and the event's own symbols, so the snapshot holds
        // nothing this turn adds.
        SaveEventStart(*b);
        if (b->pickupPending) {
            PlacePickupTimeSignature(*b);
            b->pickupPending = false;
        }
        double eventCursor = 0.0;
        CollectEventVoices(*b, &event, &b->eventBar, &eventCursor);
        PlaceEventSignatures(*b, event);
        ReserveAccidentalRoom(*b, event);
        for (const system_build::VoiceSlot& s : event) PlaceNextPart(*b, s, event);
        AdvanceCursors(*b);
        double nextCursor = 0.0;
        // The look-ahead gets a copy of the bar number; eventBar must still name the bar of the
        // event just placed when BarComplete and EndBar run.
        int32_t keptBar = b->eventBar;
        if (CollectEventVoices(*b, &next, &keptBar, &nextCursor) > 0) {
            // The voices of the coming event move to their common cursor before the fit test. A
            // cursor exactly on the right limit already counts as not fitting.
            for (const system_build::VoiceSlot& s : next) state->voiceX[s.track][s.half][s.voice] = nextCursor;
            if (nextCursor >= b->rightLimit) {
                exit = EndSystem(*b);
                break;
            }
        }
        const bool ended = AllVoicesEnded(*b) || (event.empty() && turn > 0 && next.empty());
        if (!ended && !BarComplete(*b) && turn < 1000000) continue;
        // Aligned before the whole-bar rests so they start from one position, and again afterwards
        // because they may move the cursors; that second result is tested against the right limit.
        AlignAllVoices(state, b->lastRight);
        PlaceWholeBarRests(*b);
        if (AlignAllVoices(state, b->lastRight) >= b->rightLimit) {
            exit = EndSystem(*b);
            break;
        }
        if (ended || turn >= 1000000) {
            PlaceFinalBarline(*b);
            exit = Exit::kMusicEnded;
            break;
        }
        exit = EndBar(*b);
    }
    FinishSystem(*b, bandHeights, topOffsets, remaining);
    // Failure is reported only after the bands and the remaining width have been filled in. Any
    // exit other than failure or the end of the music returns 0.
    if (exit == Exit::kFailed) return -1;
    return exit == Exit::kMusicEnded ? 1 : 0;
}
