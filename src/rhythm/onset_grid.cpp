/*
 * Puts the current track's note starts on a grid of 1/32-note units, recognises tuplets, thins out
 * detail that is too fine, and turns the result back into times. PlaceNotesOnGrid sorts by start
 * and fills rhythmState and the caller's endUnits; SimplifyGridLevel then shifts notes level by
 * level, and ApplyGridToNotes writes the notated times. The steps share the note records
 * themselves, with endUnits running parallel to them by index. Both must therefore change places
 * together, which is why the sorts go through NoteArray::swap. Forward scans here stop early on
 * the strength of sorted notes, so each move is followed by a re-sort.
 */
#include "rhythm/onset_grid.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "model/globals.h"
#include "model/note_order.h"
#include "rhythm/rhythm_basics.h"
#include "trackview/hover.h"
#include "rhythm/internal/current_track.h"

bool g_gridSortWalksWholeTrack = false;

namespace {

using rhythm_tracks::CurrentTrack;

// The opening note of a tuplet gets both bits, a closing note the edge bit and the notes between
// the member bit. A note with either bit is passed over by the level shifts and by
// ApplyGridToNotes.
constexpr uint8_t kTupletEdge = kNoteRhythmMark08;
constexpr uint8_t kTupletMember = kNoteRhythmMark10;
constexpr uint8_t kTupletBits = kNoteRhythmMark08 | kNoteRhythmMark10;

// The notes of the current track and the swaps that keep note indexes on
// their notes.
class NoteArray {
public:
    // Borrows the note list and the end units and owns neither. Without a current track or a note
    // list count stays 0, so the loops below find nothing to visit.
    explicit NoteArray(std::vector<uint32_t>* ends) : endUnits(ends) {
        if (TrackRecord* track = CurrentTrack(); track && track->noteLists[0].notes) {
            notes = track->noteLists[0].notes;
            count = track->noteLists[0].count;
        }
    }

    bool shown(uint32_t n) const { return IsNoteShown(&notes[n], -1, -1); }
    // The next shown note after n, count when none.
    uint32_t nextShown(uint32_t n) const {
        for (uint32_t k = n + 1; k < count; ++k)
            if (shown(k)) return k;
        return count;
    }

    // Exchanges notes p < q.  Chord leaders are renumbered in the windows
    // backwards from p - 1 up to and including the first shown note that
    // stopBack accepts, and forwards from q + 1 likewise with stopForward.
    template <typename StopBack, typename StopForward>
    void swap(uint32_t p, uint32_t q, StopBack stopBack, StopForward stopForward,
              std::initializer_list<uint32_t*> followers = {}) {
        // The callers pass a shown note and the next shown one, so whatever lies between p and q
        // is hidden and needs no renumbering. A note is renumbered before the stop test, which is
        // how the stopping note itself is included.
        for (uint32_t k = p; k-- > 0;) {
            if (!shown(k)) continue;
            renumber(notes[k], p, q);
            if (stopBack(notes[k])) break;
        }
        for (uint32_t k = q + 1; k < count; ++k) {
            if (!shown(k)) continue;
            renumber(notes[k], p, q);
            if (stopForward(notes[k])) break;
        }
        // A note that leads itself must name the place it is about to take: with p = 4 and q = 6,
        // a link of 4 in note 4 becomes 6 before the record moves to index 6.
        if (notes[p].chordLink == static_cast<float>(p)) notes[p].chordLink = static_cast<float>(q);
        if (notes[q].chordLink == static_cast<float>(q)) notes[q].chordLink = static_cast<float>(p);
        std::swap(notes[p], notes[q]);
        // End units belong to a note by index, so they travel with the record. As p < q, testing q
        // covers both entries.
        if (endUnits && q < endUnits->size()) std::swap((*endUnits)[p], (*endUnits)[q]);
        // The indexes followed may differ in type, so p and q are cast to the type of each. An
        // index equal to neither stays as it is.
        const auto follow = [&](auto& index) {
            if (index == static_cast<std::remove_reference_t<decltype(index)>>(p))
                index = static_cast<std::remove_reference_t<decltype(index)>>(q);
            else if (index == static_cast<std::remove_reference_t<decltype(index)>>(q))
                index = static_cast<std::remove_reference_t<decltype(index)>>(p);
        };
        follow(g_currentNote);
        follow(g_hoverNote);
        follow(g_joinNote);
        for (uint32_t s = 0; s < g_selectedNoteCount && s < kMaxSelectedNotes; ++s)
            follow(g_selectedNotes[s]);
        // A follower holding count, the mark for no note, is never changed, because p and q are
        // both below count.
        for (uint32_t* index : followers) follow(*index);
    }

    // Bubble passes by notated start; equal starts never move.
    void sortByStart() {
        for (bool swapped = true; swapped;) {
            swapped = false;
            for (uint32_t i = 0; i + 1 < count; ++i) {
                if (!shown(i)) continue;
                const uint32_t j = nextShown(i);
                if (j >= count) break;
                // The strict comparison keeps notes with equal starts in their order and lets the
                // passes come to an end; a NaN start also compares false and causes no swap.
                if (!(notes[i].notatedStart > notes[j].notatedStart)) continue;
                // The renumbering windows reach 0.1 s beyond the pair. For starts 2.50 and 2.40
                // they run back to the first shown note before 2.30 and on to the first one after
                // 2.60.
                const double below = static_cast<double>(notes[j].notatedStart) - 0.1;
                const double above = static_cast<double>(notes[i].notatedStart) + 0.1;
                swap(
                    i, j, [&](const NoteRecord& k) { return k.notatedStart < below; },
                    [&](const NoteRecord& k) { return k.notatedStart > above; });
                swapped = true;
            }
        }
    }

    // The shown note before n, count when none.
    uint32_t prevShown(uint32_t n) const {
        for (uint32_t k = std::min(n, count); k-- > 0;)
            if (shown(k)) return k;
        return count;
    }

    // Shown notes i whose grid position lies after that of the next shown
    // note j; a note without position never moves past another.
    bool outOfPositionOrder(uint32_t i, uint32_t j) const {
        // kNoGridPosition is the largest uint32_t, so a placed note never compares as later than
        // an unplaced one. Shown notes without a position thus act as walls: placed notes are
        // sorted between them but not across them.
        const uint32_t pi = notes[i].rhythmState;
        return pi != kNoGridPosition && pi > notes[j].rhythmState;
    }
    std::set<uint32_t> pairsOutOfPositionOrder() const {
        std::set<uint32_t> pairs;
        // With no notes the pointer may be null, so shown(0) must not be reached.
        if (count == 0) return pairs;
        for (uint32_t i = shown(0) ? 0 : nextShown(0); i < count;) {
            const uint32_t j = nextShown(i);
            if (j < count && outOfPositionOrder(i, j)) pairs.insert(i);
            i = j;
        }
        return pairs;
    }

    // Bubble passes by grid position, visiting only the pairs (shown note,
    // next shown note) in `pending`: as long as every other pair is in
    // order, these are the swaps, in the same order, that passes over the
    // whole track make, without a walk over a long track for each move.
    // The indexes in followers stay on their notes.
    void sortByPosition(std::set<uint32_t> pending, std::initializer_list<uint32_t*> followers) {
        if (g_gridSortWalksWholeTrack) return sortByPositionWholeTrack(followers);
        while (!pending.empty()) {
            std::set<uint32_t> nextPass;
            while (!pending.empty()) {
                // Taking the smallest index first makes the pass run from left to right. Positions
                // 5, 3, 4 with pair 0 pending become 3, 5, 4, then pair 1 gives 3, 4, 5; the next
                // pass looks at pair 0 again and finds it in order.
                const uint32_t i = *pending.begin();
                pending.erase(pending.begin());
                // Entries are only candidates: a pair may have been put right by an earlier swap,
                // or its note may be the last shown one, so each is tested again here.
                if (i >= count || !shown(i)) continue;
                const uint32_t j = nextShown(i);
                if (j >= count || !outOfPositionOrder(i, j)) continue;
                const uint32_t pi = notes[i].rhythmState;
                const uint32_t pj = notes[j].rhythmState;
                // The windows are bounded by position instead of time. A shown note without a
                // position counts as larger than pi and ends the forward window, but it does not
                // end the backward one.
                swap(
                    i, j, [&](const NoteRecord& k) { return k.rhythmState < pj; },
                    [&](const NoteRecord& k) { return k.rhythmState > pi; }, followers);
                // The pass goes on with the note that moved up; the pair
                // before the one that moved down comes again in the next.
                pending.insert(j);
                if (const uint32_t before = prevShown(i); before < count) nextPass.insert(before);
            }
            pending.swap(nextPass);
        }
    }

    // The same by passes over every note of the track.
    void sortByPositionWholeTrack(std::initializer_list<uint32_t*> followers) {
        for (bool swapped = true; swapped;) {
            swapped = false;
            for (uint32_t i = 0; i + 1 < count; ++i) {
                if (!shown(i)) continue;
                const uint32_t j = nextShown(i);
                if (j >= count) break;
                const uint32_t pi = notes[i].rhythmState;
                const uint32_t pj = notes[j].rhythmState;
                if (pi == kNoGridPosition || !(pi > pj)) continue;
                swap(
                    i, j, [&](const NoteRecord& k) { return k.rhythmState < pj; },
                    [&](const NoteRecord& k) { return k.rhythmState > pi; }, followers);
                swapped = true;
            }
        }
    }

    NoteRecord* notes = nullptr;
    uint32_t count = 0;
    // Parallel to notes; swap leaves it alone when it is null or too short to hold the later
    // index.
    std::vector<uint32_t>* endUnits;

private:
    // chordLink stores a note index as a float, hence the casts before comparing. The else
    // matters: without it a link just changed from p to q would be changed straight back.
    static void renumber(NoteRecord& note, uint32_t p, uint32_t q) {
        if (note.chordLink == static_cast<float>(p))
            note.chordLink = static_cast<float>(q);
        else if (note.chordLink == static_cast<float>(q))
            note.chordLink = static_cast<float>(p);
    }
};

// Start time of a grid position; the first unit after the last bar is the
// end of the last bar.
float PositionToStart(const TrackRecord& track, uint32_t position, uint32_t U) {
    // barEnd holds absolute end times, so a bar starts where the one before it ends. With U = 32
    // and 2 s bars from 0, position 40 is bar 1 plus 8 units: 2.0 + 2.0 x 8 / 32 = 2.5.
    const uint32_t count = std::min<uint32_t>(track.barCount, kMaxBars);
    const uint32_t bar = position / U;
    if (bar >= count) return count > 0 ? track.barEnd[count - 1] : track.barOrigin;
    const double start = bar == 0 ? track.barOrigin : track.barEnd[bar - 1];
    return static_cast<float>(start + (track.barEnd[bar] - start) * (position % U) / U);
}

uint32_t TruncatedUnits(float value) {
    // The negated test also sends NaN to 0. Values from 4294967040, the largest float below 2^32,
    // are capped, since converting anything from 2^32 up is undefined; the cap stays one below
    // kNoGridPosition so that a huge position is not taken for a missing one.
    if (!(value > 0.0f)) return 0;
    if (value >= 4294967040.0f) return kNoGridPosition - 1;
    return static_cast<uint32_t>(value);
}

bool SameVoice(const NoteRecord& a, const NoteRecord& b) {
    return a.listIndex == b.listIndex && a.voice == b.voice;
}

// Tries each placed note near a beat as the start of a tuplet filling that one beat. The notes
// must be sorted by start, because the bar cursor only moves forward and the search for a closing
// note stops at the first placed note of the voice beyond the next beat.
void FindTuplets(NoteArray& notes, const TrackRecord& track, const OnsetGrid& grid) {
    const uint32_t bars = std::min<uint32_t>(track.barCount, kMaxBars);
    if (bars == 0) return;
    const uint32_t numerator = track.timeSigNumerator;
    // The beat is divided the way its metre does not divide it: into 2 for numerators such as 6 or
    // 9, into 3 for 3 or 4.
    const int32_t d = numerator > 3 && numerator % 3 == 0 ? 2 : 3;
    const uint32_t b = grid.beats;
    const uint32_t U = grid.unitsPerBar;
    uint32_t bar = 0;
    double barStart = track.barOrigin;
    double barLength = track.barEnd[0] - barStart;
    for (uint32_t i = 0; i < notes.count; ++i) {
        NoteRecord& first = notes.notes[i];
        if (!notes.shown(i) || first.rhythmState == kNoGridPosition) continue;
        // The margin of 1/64 bar lets a note played just early count for the next bar. With 2 s
        // bars it is 0.03125 s, so a start at 1.98 is matched to the first beat of the bar
        // starting at 2.0.
        while (first.notatedStart + barLength / 64 > track.barEnd[bar] && bar + 1 < bars) {
            barStart = track.barEnd[bar];
            ++bar;
            barLength = track.barEnd[bar] - barStart;
        }
        const double tol = barLength / 64;
        uint32_t c = 0;
        while (c < b && !(std::abs(c * barLength / b + barStart - first.notatedStart) < tol)) ++c;
        // A note that is near no beat cannot open a tuplet.
        if (c >= b) continue;
        const double nextBeat = c + 1 == b ? track.barEnd[bar] : (c + 1) * barLength / b + barStart;

        const auto point = [&](double from, double to, int32_t m) {
            return from + m * (to - from) / d;
        };
        // The notes of the voice strictly between i and `last` must each lie
        // near a division of [i's start, closeAt]; at least one must.
        const auto innerNotesFit = [&](uint32_t last, double closeAt) {
            // With a 0.5 s beat and d = 3 the divisions lie at 0.167 and 0.333. In a 2 s bar the
            // tolerance is 0.031, so a straight eighth at 0.25 rejects the whole group.
            bool inner = false;
            for (uint32_t k = i + 1; k < last; ++k) {
                if (!notes.shown(k) || !SameVoice(notes.notes[k], first)) continue;
                inner = true;
                bool near = false;
                for (int32_t m = 1; m < d; ++m)
                    if (std::abs(point(first.notatedStart, closeAt, m) -
                                 notes.notes[k].notatedStart) < tol)
                        near = true;
                if (!near) return false;
            }
            return inner;
        };
        // Marks the tuplet from i to `last` (a closing note, or, with none,
        // the index after the group), its edges snapped to the beat.
        const auto markTuplet = [&](uint32_t last, NoteRecord* close, double closeAt) {
            // The span as played is kept, because snapping the edges below changes
            // first.notatedStart while the inner notes must still be matched against the old
            // divisions.
            const double oldFirst = first.notatedStart;
            const double oldClose = closeAt;
            first.flags |= kTupletBits;
            const uint32_t B = U / b;
            const uint32_t half = B / 2;
            std::vector<NoteRecord*> edges{&first};
            if (close) {
                close->flags |= kTupletEdge;
                edges.push_back(close);
            }
            for (NoteRecord* edge : edges) {
                // Rounds to the nearer beat: with B = 8, position 15 goes up to 16 and 17 goes
                // down to 16. An edge may land on the first unit after the last bar, a case
                // PositionToStart covers.
                const uint32_t r = edge->rhythmState % B;
                edge->rhythmState = r < half ? edge->rhythmState - r : edge->rhythmState + B - r;
                edge->notatedStart = PositionToStart(track, edge->rhythmState, U);
            }
            const double newFirst = first.notatedStart;
            const double newClose = close ? static_cast<double>(close->notatedStart) : closeAt;
            for (uint32_t k = i + 1; k < last; ++k) {
                NoteRecord& member = notes.notes[k];
                if (!notes.shown(k) || !SameVoice(member, first)) continue;
                member.flags |= kTupletMember;
                // Inner notes lose their grid position, which keeps them from opening or closing
                // another tuplet and out of the level shifts. Their time is set directly from the
                // snapped span instead.
                member.rhythmState = kNoGridPosition;
                for (int32_t m = 1; m < d; ++m) {
                    if (std::abs(point(oldFirst, oldClose, m) - member.notatedStart) < tol) {
                        member.notatedStart = static_cast<float>(point(newFirst, newClose, m));
                        break;
                    }
                }
            }
            // Each end goes to the nearest division of the snapped span, the earlier one on a tie,
            // and is then cut at the next start in the voice.
            for (uint32_t k = i; k < last; ++k) {
                NoteRecord& note = notes.notes[k];
                if (!notes.shown(k) || !SameVoice(note, first)) continue;
                double end = point(newFirst, newClose, 1);
                for (int32_t m = 2; m <= d; ++m) {
                    const double candidate = point(newFirst, newClose, m);
                    if (std::abs(candidate - note.notatedEnd) < std::abs(end - note.notatedEnd))
                        end = candidate;
                }
                // When the nearest division is not after the start, the note gets one division: in
                // a triplet over 0 to 0.6, a note at 0.4 ending at 0.42 would end at 0.4 and is
                // given 0.6. The 0.0001 absorbs float rounding.
                if (end < static_cast<double>(note.notatedStart) + 0.0001)
                    end = note.notatedStart + (newClose - newFirst) / d;
                double next = newClose;
                for (uint32_t n = k + 1; n < last; ++n) {
                    const NoteRecord& other = notes.notes[n];
                    if (!notes.shown(n) || !SameVoice(other, first)) continue;
                    // Notes of the same chord, or led by note k, sound together with it and must
                    // not cut its end.
                    if (other.chordLink != note.chordLink &&
                        other.chordLink != static_cast<float>(k)) {
                        next = other.notatedStart;
                        break;
                    }
                }
                note.notatedEnd = static_cast<float>(std::min(end, next));
            }
        };

        bool closed = false;
        bool noteOnNextBeat = false;
        uint32_t after = notes.count;  // the first note of the voice from the next beat on
        for (uint32_t j = i + 1; j < notes.count; ++j) {
            NoteRecord& close = notes.notes[j];
            if (!notes.shown(j) || !SameVoice(close, first)) continue;
            // Taken before the position test, so that a note without a position still bounds the
            // group even though it cannot close it.
            if (after == notes.count && close.notatedStart > nextBeat - tol) after = j;
            if (close.rhythmState == kNoGridPosition) continue;
            if (close.notatedStart >= nextBeat + tol) break;
            if (close.notatedStart <= nextBeat - tol) continue;
            noteOnNextBeat = true;
            // The divisions are measured to the closing note's own start, not to the exact beat,
            // so a slightly late close stretches the whole tuplet.
            if (!innerNotesFit(j, close.notatedStart)) continue;
            markTuplet(j, &close, close.notatedStart);
            closed = true;
        }
        // A group that no note of its voice follows on the next beat (a rest
        // or the end of the music comes there) closes on the beat itself:
        // with only a closing note to end it, a triplet on the last beat
        // before a rest or the end of the piece was never found.
        if (!closed && !noteOnNextBeat && innerNotesFit(after, nextBeat))
            markTuplet(after, nullptr, nextBeat);
    }
}

// Appends bars of the last bar's length until bar exists (up to 2048).
bool EnsureBar(TrackRecord& track, uint32_t bar) {
    // Bars ending at 2.0 and 4.0 are continued with 6.0. A lone bar is measured from barOrigin,
    // having no earlier bar end. A track without bars gains none, and the result is then false.
    while (bar >= track.barCount && track.barCount > 0 && track.barCount < kMaxBars) {
        const uint32_t count = track.barCount;
        const double length = count == 1 ? track.barEnd[0] - track.barOrigin
                                         : track.barEnd[count - 1] - track.barEnd[count - 2];
        track.barEnd[count] = static_cast<float>(track.barEnd[count - 1] + length);
        track.barCount = count + 1;
    }
    return bar < std::min<uint32_t>(track.barCount, kMaxBars);
}

// Unlike PositionToStart this has no fallback past the last bar, so the position's bar must exist;
// ApplyGridToNotes calls EnsureBar first.
float PositionTime(const TrackRecord& track, uint32_t position, uint32_t U) {
    const uint32_t bar = position / U;
    const double start = bar == 0 ? track.barOrigin : track.barEnd[bar - 1];
    return static_cast<float>(start + (track.barEnd[bar] - start) * (position % U) / U);
}

// ShiftNoteOnGrid.  ordered says that no pair of neighbouring shown notes is
// out of grid-position order, so the re-sort needs to look only around the
// notes moved; it holds on return.
void ShiftNoteInOrder(int32_t, uint32_t staffPart, uint32_t voice, uint32_t& index, int32_t shift,
                      uint32_t U, uint32_t step, std::vector<uint32_t>& endUnits, bool& ordered) {
    NoteArray notes(&endUnits);
    if (index >= notes.count || U == 0) return;
    const auto eligible = [&](uint32_t n) {
        const NoteRecord& note = notes.notes[n];
        return notes.shown(n) && note.listIndex == staffPart && note.voice == voice &&
               note.rhythmState != kNoGridPosition && !(note.flags & kTupletBits);
    };
    uint32_t g0 = notes.notes[index].rhythmState;
    // Handed to the sort as a follower, so the index returned is where the last note moved in the
    // first cycle ends up, not where it stood.
    uint32_t lastMoved = index;
    bool firstCycle = true;
    std::set<uint32_t> touched;  // pairs that the moves may have put out of order
    // Every cycle moves notes of one bar towards the start or end of the bar,
    // each at most once; the bound only guards against damaged positions.
    for (uint32_t cycle = 0; cycle <= notes.count; ++cycle) {
        for (uint32_t n = index; n < notes.count; ++n) {
            if (!eligible(n)) continue;
            NoteRecord& note = notes.notes[n];
            // Relies on position order from index on: the eligible notes reached before this break
            // are the partners at g0.
            if (note.rhythmState > g0) break;
            // Computed in 64 bits and clamped, since a negative shift near position 0 would wrap
            // around in unsigned arithmetic. The target below is clamped alike so that the two
            // compare equal.
            const int64_t moved = static_cast<int64_t>(note.rhythmState) + shift;
            note.rhythmState = static_cast<uint32_t>(std::max<int64_t>(moved, 0));
            if (firstCycle) lastMoved = n;
            if (ordered) {
                // Changing note n can only upset the pair it starts and the pair it ends, so these
                // two are enough for the next sort.
                touched.insert(n);
                if (const uint32_t before = notes.prevShown(n); before < notes.count)
                    touched.insert(before);
            }
        }
        const uint32_t target = static_cast<uint32_t>(std::max<int64_t>(int64_t{g0} + shift, 0));
        uint32_t chained = notes.count;
        if (shift > 0) {
            // A move to the right drags notes close behind, a move to the left notes close ahead,
            // so near neighbours keep their distance. With step 2 and shift +2 from position 6, a
            // note at 5 follows to 7, while one at 4 stays.
            for (uint32_t n = index; n-- > 0;) {
                if (eligible(n) && notes.notes[n].rhythmState != target) {
                    chained = n;
                    break;
                }
            }
        } else {
            for (uint32_t n = index + 1; n < notes.count; ++n) {
                if (eligible(n) && notes.notes[n].rhythmState != target) {
                    chained = n;
                    break;
                }
            }
        }
        if (chained < notes.count) {
            const uint32_t position = notes.notes[chained].rhythmState;
            const bool sameBar = position / U == g0 / U;
            const bool near = shift > 0 ? static_cast<uint64_t>(position) + step > g0
                                        : position < static_cast<uint64_t>(g0) + step;
            if (!sameBar || !near) chained = notes.count;
        }
        // While the order is unknown the whole track is scanned for bad pairs; after this sort the
        // touched pairs suffice. The three indexes go along because the next cycle, or the caller,
        // still uses them.
        notes.sortByPosition(ordered ? std::move(touched) : notes.pairsOutOfPositionOrder(),
                             {&index, &lastMoved, &chained});
        ordered = true;
        // The set may have been moved from, which leaves its contents unspecified, so it is
        // emptied before the next cycle.
        touched.clear();
        firstCycle = false;
        if (chained >= notes.count) break;
        index = chained;
        g0 = notes.notes[index].rhythmState;
    }
    index = lastMoved;
}

}  // namespace

OnsetGrid CurrentOnsetGrid() {
    OnsetGrid grid;
    const TimeSigPair signature = CurrentTimeSig();
    // Without a positive numerator the default grid of zeros is returned, and usable() is false
    // for it.
    if (signature.numerator <= 0) return grid;
    const uint32_t numerator = static_cast<uint32_t>(signature.numerator);
    // 4/4 gives 32 units in 4 beats of 8; 6/8 gives 24 units in 2 beats of 12.
    grid.unitsPerBar = numerator * 32 / static_cast<uint32_t>(MetreDenominator(signature));
    grid.beats = numerator > 3 && numerator % 3 == 0 ? numerator / 3 : numerator;
    grid.unitsPerBeat = grid.unitsPerBar / grid.beats;
    grid.compound = IsCompoundMetre(signature);
    return grid;
}

void PlaceNotesOnGrid(std::vector<uint32_t>& endUnits) {
    TrackRecord* track = CurrentTrack();
    NoteArray notes(&endUnits);
    if (!track || notes.count == 0) return;
    // Must come before the sort, which swaps end units along with the notes.
    endUnits.resize(notes.count, kNoGridPosition);
    notes.sortByStart();

    for (uint32_t n = 0; n < notes.count; ++n) {
        if (notes.shown(n))
            notes.notes[n].flags &= static_cast<uint8_t>(~(kTupletBits | kNoteRhythmMark20));
        else
            notes.notes[n].rhythmState = kNoGridPosition;
    }

    const OnsetGrid grid = CurrentOnsetGrid();
    const uint32_t bars = std::min<uint32_t>(track->barCount, kMaxBars);
    const float lastEnd = bars > 0 ? track->barEnd[bars - 1] : 0.0f;
    const float U = static_cast<float>(grid.unitsPerBar);
    uint32_t startBar = 0;
    uint32_t endBar = 0;
    float startBarStart = track->barOrigin;
    float endBarStart = track->barOrigin;
    for (uint32_t n = 0; n < notes.count; ++n) {
        if (!notes.shown(n)) continue;
        NoteRecord& note = notes.notes[n];
        // A note may end exactly on the last bar line but not start there.
        if (!grid.usable() || bars == 0 || note.notatedStart >= lastEnd ||
            note.notatedEnd > lastEnd) {
            note.rhythmState = kNoGridPosition;
            continue;
        }
        // A start on a bar line belongs to the bar it opens, an end on a bar line to the bar it
        // closes; hence >= here and > below.
        while (note.notatedStart >= track->barEnd[startBar] && startBar + 1 < bars)
            startBarStart = track->barEnd[startBar++];
        while (note.notatedEnd > track->barEnd[endBar] && endBar + 1 < bars)
            endBarStart = track->barEnd[endBar++];
        const float startLength = track->barEnd[startBar] - startBarStart;
        const float endLength = track->barEnd[endBar] - endBarStart;
        const float into =
            startLength > 0.0f ? (note.notatedStart - startBarStart) * U / startLength : 0.0f;
        // Adding 0.5 before truncating rounds to the nearest unit. With U = 32 and 2 s bars, a
        // start at 2.27 lies 4.32 units into bar 1 and gets 36. Just before a bar line this can
        // yield the next bar's first unit.
        note.rhythmState =
            TruncatedUnits(static_cast<float>(startBar) * U + std::max(0.0f, into) + 0.5f);
        // Ends are not sorted, so the cursor may already be in a later bar. The value is then
        // negative and counts back from that bar's start, which is why it is not clamped: for an
        // end at 1.5 with the cursor at 2.0, 32 - 8 = 24.
        const float endInto =
            endLength > 0.0f ? (note.notatedEnd - endBarStart) * U / endLength : 0.0f;
        endUnits[n] = TruncatedUnits(static_cast<float>(endBar) * U + endInto + 0.5f);
    }
    if (grid.usable()) FindTuplets(notes, *track, grid);
}

int32_t GridLevelCount(uint32_t upb) {
    // A simple beat of 8 units and a compound beat of 12 both give q = 2 and so two levels, with
    // steps of 1 and 2 units.
    const uint32_t q = CurrentOnsetGrid().compound ? upb / 6 : upb / 4;
    if (q == 0) return 0;
    int32_t levels = 1;
    for (uint32_t reach = 1; reach < q; reach *= 2) ++levels;
    return levels;
}

void SimplifyGridLevel(int32_t k, uint32_t staffPart, uint32_t voice,
                       std::vector<uint32_t>& endUnits) {
    const OnsetGrid grid = CurrentOnsetGrid();
    if (!grid.usable()) return;
    const int32_t levels = GridLevelCount(grid.unitsPerBeat);
    // The limit of 30 keeps 4 * step within 32 bits: 4 x 2^29 = 2^31.
    if (k < 1 || k > levels || k > 30) return;
    const uint32_t step = 1u << (k - 1);
    const uint32_t upb = grid.unitsPerBeat;
    const uint32_t U = grid.unitsPerBar;
    const bool compoundTop = grid.compound && k == levels;
    NoteArray notes(&endUnits);
    const auto inVoice = [&](uint32_t n) {
        const NoteRecord& note = notes.notes[n];
        return notes.shown(n) && note.listIndex == staffPart && note.voice == voice &&
               note.rhythmState != kNoGridPosition;
    };

    bool ordered = false;  // known only after the first move's re-sort
    for (uint32_t i = 0; i < notes.count; ++i) {
        if (!inVoice(i) || (notes.notes[i].flags & kTupletBits)) continue;
        const uint32_t g = notes.notes[i].rhythmState;
        // Picks notes that level k alone accounts for: with step 2 these are positions 2, 6, 10,
        // while 4 is coarser and 3 finer.
        if (g % (2 * step) != step) continue;

        bool keep = false;
        for (uint32_t j = i + 1; j < notes.count && !keep; ++j) {
            if (!inVoice(j)) continue;
            const uint32_t position = notes.notes[j].rhythmState;
            // A later note up to one step away keeps this one where it is: with step 2, a note at
            // 6 stays if the voice also has one at 7 or 8.
            if (position > g + step) break;
            if (position > g) keep = true;
        }
        if (keep) continue;

        const uint32_t end = i < endUnits.size() ? endUnits[i] : g;
        // A note on the last step of its group that is held well into the next one is moved even
        // when notes come shortly before it. With step 2 this is position 6 ending after 10; on
        // the top compound level with a beat of 12, position 10 ending after 14.
        const bool sounding = compoundTop ? g % upb == 5 * upb / 6 && end > g + upb / 3
                                          : g % (4 * step) == 3 * step && end > g + 2 * step;
        if (!sounding) {
            for (uint32_t j = i; j-- > 0 && !keep;) {
                if (!inVoice(j)) continue;
                const uint32_t position = notes.notes[j].rhythmState;
                // Written as a sum in 64 bits, because g - 2 * step would wrap around near the
                // start of the track.
                if (static_cast<uint64_t>(position) + 2 * step < g) break;
                if (position < g) keep = true;
            }
            if (keep) continue;
        }

        float ratio;
        if (compoundTop) {
            // Here the beat is split into thirds: with a beat of 12 and step 2, position 2 goes to
            // 0, 6 to 8 and 10 to 12.
            ratio = static_cast<float>(g % upb) / static_cast<float>(upb);
        } else {
            const uint32_t groups = U / step / grid.beats;
            // When the divisions come out even, E is 4 * step and the ratio is 0.25 or 0.75. With
            // U = 32, 4 beats and step 2, E is 8, so position 2 moves back to 0 and 6 on to 8.
            const uint32_t E = groups > 0 ? (4 * U / grid.beats) / groups : 4 * step;
            ratio = E > 0 ? static_cast<float>(g % E) / static_cast<float>(E) : 0.0f;
        }
        const int32_t shift =
            ratio >= 0.3f ? static_cast<int32_t>(step) : -static_cast<int32_t>(step);
        uint32_t index = i;
        ShiftNoteInOrder(g_currentTrack, staffPart, voice, index, shift, U, step, endUnits,
                         ordered);
        // Goes on after the last note moved, so partners that have already been shifted are not
        // examined again at this level.
        i = index;
    }
}

void ShiftNoteOnGrid(int32_t track, uint32_t staffPart, uint32_t voice, uint32_t& index,
                     int32_t shift, uint32_t U, uint32_t step, std::vector<uint32_t>& endUnits) {
    // Nothing is known of the order on entry, so the first sort has to scan the whole track.
    bool ordered = false;
    ShiftNoteInOrder(track, staffPart, voice, index, shift, U, step, endUnits, ordered);
}

void ApplyGridToNotes(std::vector<uint32_t>& endUnits) {
    TrackRecord* track = CurrentTrack();
    NoteArray notes(&endUnits);
    if (!track || notes.count == 0) return;
    const OnsetGrid grid = CurrentOnsetGrid();
    const uint32_t U = grid.unitsPerBar;
    for (uint32_t n = 0; n < notes.count; ++n) {
        NoteRecord& note = notes.notes[n];
        // Tuplet notes already received their times when they were marked, and the unit grid
        // cannot express the inner ones.
        if (!notes.shown(n) || (note.flags & kTupletBits)) continue;
        const uint32_t g = note.rhythmState;
        if (g == kNoGridPosition || !grid.usable()) {
            note.notatedStart = note.start;
            note.notatedEnd = note.end;
            continue;
        }
        uint32_t end = n < endUnits.size() ? endUnits[n] : kNoGridPosition;
        if (end == kNoGridPosition) end = g;
        if (!EnsureBar(*track, g / U)) {
            note.notatedStart = note.start;
            note.notatedEnd = note.end;
            // A voice of 4 puts the note outside the voices below 4 that VoicedNoteSet gathers.
            note.voice = 4;
            continue;
        }
        note.notatedStart = PositionTime(*track, g, U);
        // Gives a note of no length one unit; a later end leaves notatedEnd untouched. With U =
        // 32, a note at 31 ends at 32, the start of the next bar, so that bar must be ensured as
        // well.
        if (end <= g) {
            end = g + 1;
            if (!EnsureBar(*track, end / U)) {
                note.notatedStart = note.start;
                note.notatedEnd = note.end;
                note.voice = 4;
                continue;
            }
            note.notatedEnd = PositionTime(*track, end, U);
        }
    }
    // Sorting waits until the loop is done, since endUnits is read by index there and notes given
    // back their performed times may now be out of order.
    notes.sortByStart();
}
