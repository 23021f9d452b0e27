/*
 * Picks the clef a staff half shows at a given note. ChooseClef opens a window of bars when the
 * caller's window end is -1 or has been passed, and lets VoteClefOverWindow turn the pitches of
 * its chord heads into clefs->chosen. It then weighs that choice against the current clef by
 * testing whether the whole chord stays within the allowed staff steps. The walk helpers share one
 * cursor form, a note index with a rhythm part index, and a note index equal to the list's count
 * means the end. clefs->current is read here but not written, so the caller updates it between
 * calls.
 */
#include "scorebuild/clefs/clef_choice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "model/note_order.h"
#include "score/pitch/pitch.h"
#include "scorebuild/records/noteheads.h"

namespace {

constexpr Clef kNoClef{0, 0};
constexpr Clef kTreble{2, 0};
constexpr Clef kBass{8, 0};
// The vote tables are indexed by the clef type itself: row 0 stays empty and types 1 to 8 have a
// row. A type such as 12 has none and must be filtered out before indexing.
constexpr int kClefTypes = 9;
constexpr int kOctaveCodes = 5;

int32_t StepUnder(int32_t pitch, int32_t key, Clef clef) {
    return PitchToStaffStep(pitch, key, clef.type, clef.octave);
}

// A (note, part) the window walk may stop at: a shown note of the staff
// half with computed parts and a voice.
bool WalkableNote(const NoteRecord& note, int32_t track, int32_t half) {
    return note.listIndex == half && note.rhythmPartCount > 0 && note.voice < kVoicesPerHalf &&
           IsNoteShown(&note, track, -1.0f);
}

// Bounds the loops over rhythmParts by the array's capacity, whatever count the record holds. A
// zero or negative count makes those loops run no times.
int32_t PartCount(const NoteRecord& note) {
    return note.rhythmPartCount < kRhythmPartCapacity ? note.rhythmPartCount : kRhythmPartCapacity;
}

// Must hold before PairBar, which indexes the list and the parts unchecked. The end position (note
// = count) fails here.
bool ValidPair(const NoteList& list, const PartWalk& walk) {
    if (walk.note < 0 || static_cast<uint32_t>(walk.note) >= list.count) return false;
    const NoteRecord& note = list.notes[walk.note];
    return walk.part >= 0 && walk.part < PartCount(note);
}

int32_t PairBar(const NoteList& list, const PartWalk& walk) {
    return static_cast<int32_t>(list.notes[walk.note].rhythmParts[walk.part].bar);
}

// Next pair: the note's later parts, then the first part at or after bar
// `from` of the following walkable notes.  False at the end of the list
// (walk.note = count).
bool StepPart(PartWalk* walk, int32_t track, int32_t half, int32_t from) {
    const NoteList& list = StaffHalfNoteList(track, half);
    // A note index of -1 skips this block and starts the search below at index 0.
    if (walk->note >= 0 && static_cast<uint32_t>(walk->note) < list.count) {
        const NoteRecord& note = list.notes[walk->note];
        for (int32_t part = walk->part + 1; part < PartCount(note); ++part) {
            if (static_cast<int32_t>(note.rhythmParts[part].bar) < from) continue;
            walk->part = part;
            return true;
        }
    }
    for (uint32_t index = static_cast<uint32_t>(walk->note + 1); index < list.count; ++index) {
        const NoteRecord& note = list.notes[index];
        if (!WalkableNote(note, track, half)) continue;
        for (int32_t part = 0; part < PartCount(note); ++part) {
            if (static_cast<int32_t>(note.rhythmParts[part].bar) < from) continue;
            walk->note = static_cast<int32_t>(index);
            walk->part = part;
            return true;
        }
    }
    walk->note = static_cast<int32_t>(list.count);
    walk->part = 0;
    return false;
}

// Integer mean of the staff steps of notes under clef.
int32_t MeanStep(const std::vector<int32_t>& notes, int32_t track, int32_t half, int32_t key,
                 int32_t transposition, Clef clef) {
    // The same 16 that PickClef measures from, so an empty list puts each clef at distance 0.
    if (notes.empty()) return 16;
    int64_t sum = 0;
    for (int32_t note : notes)
        sum += StepUnder(NotePitch(track, half, note, transposition), key, clef);
    // The division drops the fraction: steps 14, 15 and 17 sum to 46 and give 15.
    return static_cast<int32_t>(sum / static_cast<int64_t>(notes.size()));
}

// The winner among the clefs with the highest total (type 1..8, octave
// 0..4): the current clef when it is one, else the one whose mean step lies
// nearest the middle line, the earlier on ties.  (0, 0) when nothing voted.
Clef PickClef(const int32_t totals[kClefTypes][kOctaveCodes], Clef current,
              const std::vector<int32_t>& notes, int32_t track, int32_t half, int32_t key,
              int32_t transposition) {
    int32_t best = 0;
    for (int type = 1; type <= 8; ++type)
        for (int octave = 0; octave < kOctaveCodes; ++octave)
            if (totals[type][octave] > best) best = totals[type][octave];
    if (best <= 0) return kNoClef;
    // The range test comes first because the current clef may be (0, 0) or a type without a table
    // row.
    if (current.type >= 1 && current.type <= 8 && current.octave >= 0 &&
        current.octave < kOctaveCodes && totals[current.type][current.octave] == best)
        return current;
    Clef winner = kNoClef;
    float nearest = 0.0f;
    for (int type = 1; type <= 8; ++type) {
        for (int octave = 0; octave < kOctaveCodes; ++octave) {
            if (totals[type][octave] != best) continue;
            const Clef clef{type, octave};
            const float distance = std::fabs(
                static_cast<float>(MeanStep(notes, track, half, key, transposition, clef)) - 16.0f);
            // With two clefs tied, mean steps of 20 and 10 give distances 4 and 6, and the first
            // wins.
            if (winner.type == 0 || distance < nearest) {
                winner = clef;
                nearest = distance;
            }
        }
    }
    return winner;
}

// Guards the table indexing. Callers test this and not the weight, since a vote for no clef can
// carry weight 1.
bool IsVote(Clef clef) {
    return clef.type >= 1 && clef.type <= 8 && clef.octave >= 0 && clef.octave < kOctaveCodes;
}

// True when a later chord head of the window, at its first part, does not
// fit the chosen clef but fits the current one: going back to the chosen
// clef now would only be undone there, a clef change lasting a beat.
bool LaterHeadNeedsCurrent(const ClefState& clefs, int32_t key, int32_t track, int32_t half,
                           int32_t transposition, PartWalk walk, int32_t windowStart,
                           int32_t windowEnd) {
    const NoteList& list = StaffHalfNoteList(track, half);
    // The walk is a copy and advances before the first test, so the pair being decided is not
    // examined itself.
    while (NextPartInWindow(&walk, track, half, windowStart, windowEnd)) {
        if (walk.part != 0 || !IsChordHead(list.notes[walk.note], walk.note)) continue;
        if (!ClefFits(track, half, key, transposition, walk.note, clefs.chosen) &&
            ClefFits(track, half, key, transposition, walk.note, clefs.current))
            return true;
    }
    return false;
}

}  // namespace

bool NextPartInWindow(PartWalk* walk, int32_t track, int32_t half, int32_t windowStart,
                      int32_t windowEnd) {
    const NoteList& list = StaffHalfNoteList(track, half);
    if (!StepPart(walk, track, half, windowStart)) return false;
    // The first pair past the window ends the walk without a look at the notes behind it, so the
    // result relies on the list running in bar order. With a window of bars 3 to 5, a note with
    // parts in bars 5 and 6 leaves the walk on its second part.
    if (PairBar(list, *walk) <= windowEnd) return true;
    if (walk->part == 0) walk->note = static_cast<int32_t>(list.count);
    return false;
}

// Counts pairs, not notes: a chord head with two rhythm parts in the bar adds 2. The result is 0
// when walk does not already stand in that bar.
int32_t CountHeadsAtPosition(PartWalk* walk, int32_t track, int32_t half, int32_t position) {
    const NoteList& list = StaffHalfNoteList(track, half);
    int32_t heads = 0;
    while (ValidPair(list, *walk) && PairBar(list, *walk) == position) {
        if (IsChordHead(list.notes[walk->note], walk->note)) ++heads;
        if (!StepPart(walk, track, half, 0)) break;
    }
    return heads;
}

bool ClefFits(int32_t track, int32_t half, int32_t key, int32_t transposition, int32_t note,
              Clef clef) {
    if (clef.type == 0) return false;
    for (int32_t member : CollectChordNotes(track, half, note)) {
        const int32_t step = StepUnder(NotePitch(track, half, member, transposition), key, clef);
        // Steps 1 to 31 lie at most 15 from the middle line at 16, and one member outside rejects
        // the clef for the whole chord.
        if (step < 1 || step > 31) return false;
    }
    return true;
}

// Turns one pitch into a weighted vote by the instrument's clef pair. The octave tests come first,
// so the pitch bands below them see clefs without such an octave. Weight 20 marks a pitch deep in
// a clef's range, 1 and 2 the border zones: one single note of weight 20 outvotes nine of weight
// 2. A clef pair that matches no case gives no vote.
ClefVote ClefVoteForPitch(const ClefState& clefs, int32_t pitch, int32_t program, int32_t half) {
    const Clef instrument = clefs.instrument;
    const Clef alternative = clefs.alternative;
    const auto hasOctave = [&](auto test) {
        return test(instrument.octave) || (alternative.type != 0 && test(alternative.octave));
    };
    const ClefVote none{kNoClef, 1};
    if (hasOctave([](int32_t octave) { return octave == 2; }))
        return {pitch < 49 ? kBass : Clef{2, 2}, 1};
    if (hasOctave([](int32_t octave) { return octave == 1 || octave == 3 || octave == 4; }))
        return none;
    if (instrument == kTreble && alternative.type == 0) return {pitch < 49 ? kBass : kTreble, 1};
    if (instrument == kTreble && alternative == kBass && program == 61) {
        if (pitch >= 55) return {kTreble, 20};
        if (pitch >= 50) return {kTreble, 1};
        return {kBass, 2};
    }
    if (instrument.type == 5) {
        if (pitch >= 80) return {kTreble, 20};
        if (pitch >= 75) return {kTreble, 2};
        if (pitch >= 72) return {Clef{5, 0}, 2};
        if (pitch >= 35) return {Clef{5, 0}, 20};
        return {kBass, 1};
    }
    if (instrument == kBass && alternative.type == 0) return {pitch > 73 ? kTreble : kBass, 1};
    if (instrument == kBass && alternative == Clef{6, 0}) {
        if (pitch >= 75) return {kTreble, 20};
        if (pitch >= 72) return {kTreble, 2};
        if (pitch >= 65) return {Clef{6, 0}, 2};
        if (pitch >= 61) return {Clef{6, 0}, 1};
        if (pitch >= 55) return {kBass, 1};
        if (pitch >= 48) return {kBass, 2};
        return {kBass, 20};
    }
    if (instrument.type == 12) {
        if (pitch >= 72) return {kTreble, 20};
        if (pitch >= 66) return {kTreble, 2};
        // Between 55 and 65 the pitch does not decide, so the staff half does.
        if (pitch >= 55) return {half == 1 ? kBass : kTreble, 1};
        if (pitch >= 52) return {kBass, 2};
        return {kBass, 20};
    }
    return none;
}

// The summed weights of the members decide the clef, but the returned weight is the largest single
// vote for it, so a thick chord counts no more in the window than its strongest note. Three bass
// votes of weight 2 total 6 and are returned as 2.
ClefVote BestClefForChord(const ClefState& clefs, int32_t track, int32_t half, int32_t key,
                          int32_t transposition, int32_t note, int32_t program, Clef current) {
    const std::vector<int32_t> chord = CollectChordNotes(track, half, note);
    if (chord.empty()) return {kNoClef, 0};
    if (chord.size() == 1)
        return ClefVoteForPitch(clefs, NotePitch(track, half, chord[0], transposition), program,
                                half);
    int32_t totals[kClefTypes][kOctaveCodes] = {};
    int32_t largest[kClefTypes][kOctaveCodes] = {};
    for (int32_t member : chord) {
        const ClefVote vote =
            ClefVoteForPitch(clefs, NotePitch(track, half, member, transposition), program, half);
        if (!IsVote(vote.clef)) continue;
        totals[vote.clef.type][vote.clef.octave] += vote.weight;
        int32_t& top = largest[vote.clef.type][vote.clef.octave];
        if (vote.weight > top) top = vote.weight;
    }
    const Clef winner = PickClef(totals, current, chord, track, half, key, transposition);
    if (winner.type == 0) return {kNoClef, 0};
    return {winner, largest[winner.type][winner.octave]};
}

void VoteClefOverWindow(ClefState* clefs, int32_t key, int32_t track, int32_t half,
                        int32_t transposition, int32_t program, int32_t note, int32_t rhythmPart,
                        int32_t windowStart, int32_t windowEnd) {
    const NoteList& list = StaffHalfNoteList(track, half);
    int32_t votes[kClefTypes][kOctaveCodes] = {};
    std::vector<int32_t> notes;
    PartWalk walk{note, rhythmPart};
    bool inWindow = ValidPair(list, walk) && PairBar(list, walk) >= windowStart &&
                    PairBar(list, walk) <= windowEnd;
    while (inWindow) {
        // Pushed once per part and for chord members too, so a note with two parts in the window
        // weighs double in the tie-breaking mean.
        notes.push_back(walk.note);
        if (IsChordHead(list.notes[walk.note], walk.note)) {
            const ClefVote vote = BestClefForChord(*clefs, track, half, key, transposition,
                                                   walk.note, program, clefs->current);
            if (IsVote(vote.clef)) votes[vote.clef.type][vote.clef.octave] += vote.weight;
        }
        inWindow = NextPartInWindow(&walk, track, half, windowStart, windowEnd);
    }
    // A window without a single vote leaves the earlier choice.
    const Clef winner = PickClef(votes, clefs->current, notes, track, half, key, transposition);
    if (winner.type != 0) clefs->chosen = winner;
}

Clef FallbackClef(int32_t track, int32_t half, int32_t key, int32_t transposition, int32_t note) {
    static constexpr Clef kOrder[] = {{8, 1}, {2, 2}, {8, 3}, {2, 4}};
    for (const Clef clef : kOrder)
        if (ClefFits(track, half, key, transposition, note, clef)) return clef;
    // The last clef is returned even when the chord does not fit it, so the caller gets a usable
    // clef in any case.
    return kOrder[3];
}

Clef ChooseClef(ClefState* clefs, int32_t key, int32_t track, int32_t half, int32_t transposition,
                int32_t note, int32_t rhythmPart, int32_t program, int32_t* windowEnd) {
    // Drum notes are placed by the drum map: no pitch clef fits them better.
    if (clefs->instrument == kPercussionClef) return kPercussionClef;
    const NoteList& list = StaffHalfNoteList(track, half);
    const bool haveNote = note >= 0 && static_cast<uint32_t>(note) < list.count &&
                          list.notes[note].rhythmPartCount >= 0;
    if (!haveNote) {
        if (clefs->current.type != 0) return clefs->current;
        if (clefs->instrument.type == 12) return half == 0 ? kTreble : kBass;
        return clefs->instrument;
    }
    const NoteRecord& record = list.notes[note];
    const PartWalk start{note, rhythmPart};
    // Without a valid part there is no bar to place, so the window stays as it is and the 0 below
    // is not used.
    const bool partValid = ValidPair(list, start);
    const int32_t bar = partValid ? PairBar(list, start) : 0;

    bool reopened = false;
    if (partValid && (*windowEnd == -1 || bar > *windowEnd)) {
        reopened = true;
        PartWalk walk = start;
        int32_t end = bar;
        int32_t heads = CountHeadsAtPosition(&walk, track, half, bar);
        // A bar with four heads or more forms the window alone, unless the next bar has fewer than
        // four. Six heads in bar 10 and two in bar 11 give 10..11; five in bar 11 give 10..10.
        if (heads >= 4) {
            PartWalk next = walk;
            if (ValidPair(list, next) && PairBar(list, next) == bar + 1 &&
                CountHeadsAtPosition(&next, track, half, bar + 1) < 4)
                end = bar + 1;
        } else {
            // Adds whole bars until four heads are gathered or the next pair is not in the very
            // next bar. One head in bar 10, two in bar 11 and two in bar 12 end the window at 12.
            while (heads < 4 && ValidPair(list, walk) && PairBar(list, walk) == end + 1) {
                ++end;
                heads += CountHeadsAtPosition(&walk, track, half, end);
            }
        }
        *windowEnd = end;
        // An instrument with a single clef holds no vote here; its pitch rules come into play
        // through bestOrFallback.
        if (clefs->instrument.type == 12 || clefs->alternative.type != 0)
            VoteClefOverWindow(clefs, key, track, half, transposition, program, note, rhythmPart,
                               bar, end);
        else if (clefs->chosen.type == 0)
            clefs->chosen = clefs->instrument;
    }

    // This return can follow a reopening of the window, which leaves chosen different from current
    // for a later head to act on.
    if (!((rhythmPart == 0 || clefs->current.type == 0) && IsChordHead(record, note)))
        return clefs->current;

    const auto fits = [&](Clef clef) {
        return ClefFits(track, half, key, transposition, note, clef);
    };
    const auto bestOrFallback = [&]() {
        Clef best =
            BestClefForChord(*clefs, track, half, key, transposition, note, program, clefs->current)
                .clef;
        // A chord without a vote tries the treble clef before the fallback order.
        if (best.type == 0) best = kTreble;
        return fits(best) ? best : FallbackClef(track, half, key, transposition, note);
    };

    // The window was opened by an earlier call and its choice is not yet in force. The switch
    // happens at this head if the chosen clef fits, unless a later head in the window would need
    // the current one back.
    if (!reopened && !(clefs->current == clefs->chosen)) {
        if (fits(clefs->chosen) && !(partValid && fits(clefs->current) &&
                                     LaterHeadNeedsCurrent(*clefs, key, track, half, transposition,
                                                           start, bar, *windowEnd)))
            return clefs->chosen;
        if (fits(clefs->current)) return clefs->current;
        return bestOrFallback();
    }
    // Both arms equal chosen here, since the block above has returned for each case where current
    // differs from it.
    const Clef proposal = reopened ? clefs->chosen : clefs->current;
    // The limits lie inside the range ClefFits accepts: a top note at step 28 under the bass clef
    // still fits, yet moves the chord to treble if all of it fits there.
    if (clefs->instrument == Clef{12, 0}) {
        int32_t highest = -1;
        for (int32_t member : CollectChordNotes(track, half, note))
            highest = std::max(highest, NotePitch(track, half, member, transposition));
        if (proposal == kBass && StepUnder(highest, key, kBass) > 27 && fits(kTreble))
            return kTreble;
        if (proposal == kTreble && StepUnder(highest, key, kTreble) < 5 && fits(kBass))
            return kBass;
    }
    if (fits(clefs->chosen)) return clefs->current.type == 0 ? clefs->chosen : proposal;
    return bestOrFallback();
}
