/*
 * Moves the notated ends of the current track's notes onto a grid of thirty-seconds of a whole
 * note. Times become grid units through bar cursors, one pair per voice slot, which only move
 * forward, so notes have to be visited in order of start. A first pass rounds each note's end by
 * its metric position and the next note in its voice; a second gives runs of evenly spaced notes
 * one common duration. Both write through SetChordEnds, which changes a whole chord from its
 * leader. Bars and notes are read from the global current track, which must stay the same
 * throughout.
 */
#include "rhythm/note_ends.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "model/contour.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "rhythm/internal/current_track.h"

namespace {

using rhythm_tracks::CurrentTrack;

constexpr uint8_t kTupletMemberMark = kNoteRhythmMark10;

NoteRecord& NoteAt(uint32_t index) {
    return g_tracks[g_currentTrack].noteLists[0].notes[index];
}

// The bars of the current track, with virtual bars past the last one.
struct Bars {
    // Past the last bar the length of that bar goes on; without bars, virtual bars of 2.0 start at
    // 0 or at the track's origin.
    Bars() {
        if (const TrackRecord* track = CurrentTrack()) {
            count = std::min<uint32_t>(track->barCount, kMaxBars);
            origin = track->barOrigin;
            ends = track->barEnd;
        }
        if (count == 1) lastLength = ends[0] - origin;
        if (count >= 2) lastLength = ends[count - 1] - ends[count - 2];
    }
    float lengthOf(uint32_t bar) const {
        if (bar >= count) return lastLength;
        return bar == 0 ? ends[0] - origin : ends[bar] - ends[bar - 1];
    }
    // With bars ending at 2, 4 and 6, bar 5 is virtual and starts at 6 + (5 - 3) x 2 = 10.
    float startOf(uint32_t bar) const {
        if (bar < count) return bar == 0 ? origin : ends[bar - 1];
        const float last = count == 0 ? origin : ends[count - 1];
        return static_cast<float>(last + static_cast<double>(bar - count) * lastLength);
    }
    float endOf(const BarCursor& cursor) const {
        return cursor.bar < count ? ends[cursor.bar] : cursor.barStart + lastLength;
    }
    // The comparison is strict: a time exactly on the end of a real bar stays in that bar and
    // reads as unit U there, not as unit 0 of the next. A cursor already beyond t is left alone.
    void advance(BarCursor& cursor, float t) const {
        while (cursor.bar < count && t > ends[cursor.bar]) cursor.barStart = ends[cursor.bar++];
        // A last bar without positive length has to stop here, or the loop at the end would never
        // get past t.
        if (cursor.bar < count || !(lastLength > 0.0f) || !(t > endOf(cursor))) return;
        // Virtual bars, all of one length: jump.
        const double bars = std::floor((t - cursor.barStart) / lastLength);
        // The cap keeps the conversion to an unsigned integer defined for huge times; the loop
        // below makes up what rounding or the cap left over.
        const uint32_t step = static_cast<uint32_t>(std::min(bars, 1.0e7));
        cursor.bar += step;
        cursor.barStart = startOf(cursor.bar);
        while (t > endOf(cursor)) cursor.barStart = startOf(++cursor.bar);
    }

    uint32_t count = 0;
    float origin = 0.0f;
    const float* ends = nullptr;
    float lastLength = 2.0f;
};

// truncate((t - bar start) x U / bar length + 0.5) in 32-bit float.
int32_t UnitsInBar(float t, const BarCursor& cursor, float length, uint32_t U) {
    // Written as negated comparisons so that NaN also ends in 0; the limit on units keeps the
    // integer conversion defined.
    if (!(length > 0.0f)) return 0;
    const float units = (t - cursor.barStart) * static_cast<float>(U) / length + 0.5f;
    if (!(std::abs(units) < 1.0e9f)) return 0;
    return static_cast<int32_t>(units);
}

int32_t SlotOf(const NoteRecord& note) {
    return VoiceSlot(note.listIndex, note.voice);
}

// Two notes share a chord when either names the other as leader or both name the same one. The
// test for >= 0 keeps two unlinked notes, both at -1, from passing as a chord.
bool InChordOf(const NoteRecord& m, uint32_t mIndex, const NoteRecord& n, uint32_t nIndex) {
    return m.chordLink == static_cast<float>(nIndex) ||
           (m.chordLink == n.chordLink && n.chordLink >= 0.0f) ||
           n.chordLink == static_cast<float>(mIndex);
}

// A leader's link is its own index; a note standing alone has -1.
bool LeadsChord(const NoteRecord& note, uint32_t index) {
    return note.chordLink == static_cast<float>(index) || note.chordLink == -1.0f;
}

// A struck or plucked note: its level peaks in the first quarter and falls
// away, and the analysis ends it once it has fallen to about half, long
// before the player lets it go.  A held note keeps its level to the end.
bool FadesFromItsAttack(const NoteRecord& note) {
    // Only the first chord entry's contour is judged. Without one, or with fewer than 4 frames,
    // the note counts as held.
    const NoteContour* contour = note.chordCount > 0 ? note.chord[0].contour : nullptr;
    if (!contour || contour->endFrame - contour->firstFrame < 4) return false;
    const int32_t frames = contour->endFrame - contour->firstFrame;
    std::vector<double> level(static_cast<size_t>(frames));
    double peak = 0.0;
    int32_t peakAt = 0;
    for (int32_t g = 0; g < frames; ++g) {
        level[static_cast<size_t>(g)] =
            SumHarmonicAmplitudes(contour, contour->firstFrame + g, 0, 0, nullptr);
        if (level[static_cast<size_t>(g)] > peak) {
            peak = level[static_cast<size_t>(g)];
            peakAt = g;
        }
    }
    // With 40 frames the peak may lie at frame 10 at the latest. Among equal peaks the first
    // counts.
    if (!(peak > 0.0) || peakAt * 4 > frames) return false;
    double secondHalf = 0.0;
    for (int32_t g = frames / 2; g < frames; ++g) secondHalf += level[static_cast<size_t>(g)];
    secondHalf /= frames - frames / 2;
    // Both tests are needed: the mean shows that the later half is quieter, the last frame that
    // the level is still down at the end.
    return secondHalf <= 0.8 * peak && level.back() <= 0.6 * peak;
}

// The metre in grid units.
struct EndMetre {
    // With numerator and denominator 4 and four beats, U is 4 x 32 / 4 = 32, upb 8 and minUnit 4.
    // A numerator of 0 or less leaves U at 0, which usable() rejects before anything divides by U
    // or upb.
    explicit EndMetre(TimeSigPair pair) {
        if (pair.numerator <= 0) return;
        const int32_t denominator = MetreDenominator(pair);
        U = static_cast<uint32_t>(pair.numerator) * 32 / static_cast<uint32_t>(denominator);
        b = std::max(BeatsPerBar(pair), 0);
        upb = b > 0 ? U / static_cast<uint32_t>(b) : 0;
        compound = IsCompoundMetre(pair);
        minUnit = std::max<int32_t>(1, (16 / denominator) * (compound ? 2 : 1));
    }
    bool usable() const { return U >= 1 && upb >= 1; }
    // The next coarser-to-finer division: by 3 from the beat in compound
    // metres, else by 2.
    int32_t divide(int32_t d) const {
        return compound && d == static_cast<int32_t>(upb) ? d / 3 : d / 2;
    }

    uint32_t U = 0;
    int32_t b = 0;
    uint32_t upb = 0;
    bool compound = false;
    int32_t minUnit = 1;
};

}  // namespace

// Must run before a pass over the notes, with the first bar of its range, because cursors cannot
// go back.
void ResetBarCursors(BarCursor (&starts)[kCursorKeys], BarCursor (&ends)[kCursorKeys],
                     uint32_t bar) {
    const Bars bars;
    for (int k = 0; k < kCursorKeys; ++k) starts[k] = ends[k] = {bars.startOf(bar), bar};
}

// Start and end have separate cursors, since a long note's end may lie bars ahead of its start. An
// end before its cursor's bar gives a negative unit count, which the bar difference added by the
// callers sets right.
void AdvanceBarCursors(const NoteRecord& note, BarCursor* start, BarCursor* end, float* startLength,
                       float* endLength) {
    const Bars bars;
    if (start) {
        bars.advance(*start, note.notatedStart);
        if (startLength) *startLength = bars.lengthOf(start->bar);
    }
    if (end) {
        bars.advance(*end, note.notatedEnd);
        if (endLength) *endLength = bars.lengthOf(end->bar);
    }
}

// Positions beyond U run on into later bars: with U = 32, position 40 in bar 3 is unit 8 of bar 4.
// Negative positions count as 0.
float GridPositionToTime(int64_t position, uint32_t U, uint32_t bar) {
    if (U == 0) return 0.0f;
    position = std::max<int64_t>(position, 0);
    const Bars bars;
    const uint64_t c = bar + static_cast<uint64_t>(position) / U;
    const uint64_t r = static_cast<uint64_t>(position) % U;
    const uint32_t index = static_cast<uint32_t>(std::min<uint64_t>(c, 0xFFFFFFF0u));
    return static_cast<float>(bars.startOf(index) +
                              static_cast<double>(r) * bars.lengthOf(index) / U);
}

// Called on a chord member that is not the leader, this changes nothing, so the passes may call it
// for every note and the leader's result stands. Stopping at the first start more than 0.001 later
// relies on the set being in order of start.
void SetChordEnds(const NoteSet& set, NoteSet::const_iterator n, float t) {
    if (n == set.end()) return;
    const uint32_t leader = *n;
    const double start = NoteAt(leader).notatedStart;
    for (auto it = n; it != set.end(); ++it) {
        NoteRecord& note = NoteAt(*it);
        if (it != n && static_cast<double>(note.notatedStart) - start > 0.001) break;
        // A note without a chord link stands alone and ends itself.
        if (note.chordLink == static_cast<float>(leader) || (it == n && note.chordLink == -1.0f))
            note.notatedEnd = t;
    }
}

NoteSet::const_iterator FirstNoteOfBar(uint32_t bar, const NoteSet& set) {
    const Bars bars;
    const float time = bar == 0 ? bars.origin : bars.startOf(bar);
    return LowerBoundNoteAtTime(set.begin(), set.end(), time);
}

// Bars past the last real one give the end of the last real bar. The result is a stop mark: the
// passes do not treat that note as part of the range.
NoteSet::const_iterator FirstNoteAfterBar(uint32_t bar, const NoteSet& set) {
    const Bars bars;
    const float time = bars.count == 0 ? 0.0f : bars.ends[std::min(bar, bars.count - 1)];
    return LowerBoundNoteAtTime(set.begin(), set.end(), time);
}

// Holds indices into list 0, not copies. Refusing negative slots here is what lets the passes use
// SlotOf as an index into their cursor arrays without checking again.
NoteSet VoicedNoteSet() {
    NoteSet set;
    const TrackRecord* track = CurrentTrack();
    if (!track || !track->noteLists[0].notes) return set;
    const NoteList& list = track->noteLists[0];
    for (uint32_t n = 0; n < list.count; ++n) {
        const NoteRecord& note = list.notes[n];
        // Voices 4 and up (253..255 included) and staff parts beyond the two
        // keyed ones take no part.
        if (note.voice < 4 && SlotOf(note) >= 0 && IsNoteShown(&note, -1, -1)) set.insert(n);
    }
    return set;
}

// The order matters: the second pass takes the longest duration of a run from the ends the first
// has rounded. Both change only notatedEnd, so one set serves them.
void QuantiseNoteEnds(const BarRange& range, TimeSigPair pair) {
    if (!EndMetre(pair).usable()) return;
    const NoteSet set = VoicedNoteSet();
    if (set.empty()) return;
    QuantiseSingleNoteEnds(set, range, pair);
    EvenOutNoteRuns(set, range, pair);
}

// Each end is first snapped to the nearest unit, then drawn to the next note if close to it or
// fading, else rounded to a division of the beat, and last capped at the next note's start.
void QuantiseSingleNoteEnds(const NoteSet& set, const BarRange& range, TimeSigPair pair) {
    const EndMetre metre(pair);
    if (!metre.usable() || set.empty()) return;
    const int32_t U = static_cast<int32_t>(metre.U);
    const int32_t upb = static_cast<int32_t>(metre.upb);
    const auto first = FirstNoteOfBar(range.firstBar, set);
    const auto last = FirstNoteAfterBar(range.lastBar, set);
    BarCursor starts[kCursorKeys];
    BarCursor ends[kCursorKeys];
    ResetBarCursors(starts, ends, range.firstBar);

    for (auto it = first; it != last && it != set.end(); ++it) {
        const uint32_t n = *it;
        NoteRecord& note = NoteAt(n);
        // Marked notes keep their ends, but may still be the next note that limits another's end.
        if (note.flags & kTupletMemberMark) continue;
        const int32_t k = SlotOf(note);
        BarCursor& startCursor = starts[k];
        BarCursor& endCursor = ends[k];
        float startLength = 0.0f;
        float endLength = 0.0f;
        AdvanceBarCursors(note, &startCursor, &endCursor, &startLength, &endLength);

        auto next = set.end();
        for (auto m = std::next(it); m != set.end(); ++m) {
            const NoteRecord& candidate = NoteAt(*m);
            if (SlotOf(candidate) == k && !InChordOf(candidate, *m, note, n)) {
                next = m;
                break;
            }
        }
        // The first note past the range counts as no next note, so it neither draws nor limits
        // this end.
        if (next == last) next = set.end();
        int32_t nextU = 0;
        const int32_t barsBetween = static_cast<int32_t>(endCursor.bar - startCursor.bar);
        if (next != set.end()) {
            // Looks ahead on a copy, as the voice's own cursor could not return. The probe carries
            // the next start in notatedEnd because that is the field an end cursor reads.
            BarCursor copy = endCursor;
            float length = 0.0f;
            NoteRecord probe{};
            probe.notatedEnd = NoteAt(*next).notatedStart;
            AdvanceBarCursors(probe, nullptr, &copy, nullptr, &length);
            nextU = UnitsInBar(NoteAt(*next).notatedStart, copy, length, metre.U) +
                    static_cast<int32_t>(copy.bar - startCursor.bar) * U;
        }

        const int32_t sU = UnitsInBar(note.notatedStart, startCursor, startLength, metre.U);
        int32_t eU = UnitsInBar(note.notatedEnd, endCursor, endLength, metre.U);
        // A note that rounds to no length gets one unit.
        if (eU == sU && startCursor.bar == endCursor.bar) ++eU;
        SetChordEnds(set, it, GridPositionToTime(eU, metre.U, endCursor.bar));
        // Until here eU counts from the end's bar, as the call above needs; from here on it counts
        // from the start's bar, like sU and nextU. Unit 4 of the following bar becomes 36 with U =
        // 32.
        eU += barsBetween * U;

        bool done = false;
        if (next != set.end()) {
            // Beats per minute from the bar length: four beats in 2 seconds make 120, which sets
            // the margin to 4. With nextU = 16 an end at 13 or later is then drawn to 16; at
            // slower tempos only from 15.
            const int32_t tempo =
                endLength > 0.0f ? static_cast<int32_t>(metre.b * 60.0 / endLength + 0.5) : 0;
            const int32_t margin = tempo >= 120 ? 4 : 2;
            // A fading note's end says when it grew quiet, not when it was
            // let go: up to a bar, it sounds on until the next note.
            const bool fadesOn = nextU - sU <= U && FadesFromItsAttack(note);
            if (eU > nextU - margin || fadesOn) {
                SetChordEnds(set, it, GridPositionToTime(nextU, metre.U, startCursor.bar));
                done = true;
            }
        }
        if (!done) {
            // Finds the coarsest division the start lies on: with a beat of 8, a start at 12 gives
            // 4. The max that follows keeps d from being 0 as a divisor.
            int32_t d = upb;
            while (d > 1 && sU % d != 0) d = metre.divide(d);
            d = std::max(d, 1);
            const int32_t dur = eU - sU;
            if (dur != d) {
                int32_t cand;
                if (dur < d) {
                    // Shorter than d: tries d, then its divisions down to minUnit. With d = 8 a
                    // duration of 5 becomes 4, while 6 is equally far from both and stays 8, since
                    // only a smaller error wins.
                    cand = sU + d;
                    int32_t error = std::abs(sU + d - eU);
                    for (int32_t e = metre.divide(d); e >= metre.minUnit && e > 0; e /= 2) {
                        if (std::abs(e - dur) < error) {
                            cand = sU + e;
                            error = std::abs(e - dur);
                        }
                        // Compound beats also offer two thirds: with a beat of 12, a duration of 7
                        // is 3 away from 4 but 1 away from 8, so 8 is taken.
                        if (metre.compound && e == upb / 3 && std::abs(2 * e - dur) < error) {
                            cand = sU + 2 * e;
                            error = std::abs(2 * e - dur);
                        }
                    }
                } else {
                    cand = eU;
                    for (int32_t d2 = upb; d2 > 1; d2 = metre.divide(d2)) {
                        // The first line of this division after the start. Only an end beyond it
                        // is rounded here, so rounding down cannot reach the start. With sU = 4,
                        // eU = 19 and d2 = 8 the line is 8 and the end becomes 16; otherwise a
                        // finer division is tried.
                        const int32_t firstLine = sU + d2 - ((sU % d2) + d2) % d2;
                        if (eU > firstLine) {
                            const int32_t remainder = ((eU % d2) + d2) % d2;
                            cand = remainder >= d2 / 2 ? eU - remainder + d2 : eU - remainder;
                            break;
                        }
                    }
                }
                // With cand = 16, eU = 19 and the next note at 21, the next note is nearer and the
                // gap closes.
                if (next != set.end() && std::abs(nextU - eU) < std::abs(cand - eU)) cand = nextU;
                SetChordEnds(set, it, GridPositionToTime(cand, metre.U, startCursor.bar));
            }
        }
        // Compared in time, not units, because the next start itself need not lie on the grid.
        if (next != set.end() && note.notatedEnd > NoteAt(*next).notatedStart)
            SetChordEnds(set, it, NoteAt(*next).notatedStart);
    }
}

// Looks in each voice for three or more chord leaders at one equal step of at most half a beat,
// and gives all but the last the longest duration found among them.
void EvenOutNoteRuns(const NoteSet& set, const BarRange& range, TimeSigPair pair) {
    const EndMetre metre(pair);
    if (!metre.usable() || set.empty()) return;
    const int32_t U = static_cast<int32_t>(metre.U);
    const int32_t upb = static_cast<int32_t>(metre.upb);
    const auto first = FirstNoteOfBar(range.firstBar, set);
    const auto last = FirstNoteAfterBar(range.lastBar, set);
    const bool lastIsNote = last != set.end();
    // Later checks compare note indices with this one, so they count on indices rising along the
    // set.
    const uint32_t lastIndex = lastIsNote ? *last : 0;
    BarCursor starts[kCursorKeys];
    BarCursor ends[kCursorKeys];
    ResetBarCursors(starts, ends, range.firstBar);
    const TrackRecord* track = CurrentTrack();
    const uint32_t staffParts = std::min<uint32_t>(track ? track->noteListCount : 0, 2);

    // Position of t relative to the bar of `base`, through a copy of cursor.
    const auto relative = [&](float t, BarCursor cursor, const BarCursor& base) {
        NoteRecord probe{};
        probe.notatedEnd = t;
        float length = 0.0f;
        AdvanceBarCursors(probe, nullptr, &cursor, nullptr, &length);
        return UnitsInBar(t, cursor, length, metre.U) +
               static_cast<int32_t>(cursor.bar - base.bar) * U;
    };

    for (uint32_t s = 0; s < staffParts; ++s) {
        for (uint32_t v = 0; v < 4; ++v) {
            const int32_t k = VoiceSlot(s, v);
            const auto onVoice = [&](NoteSet::const_iterator it) {
                return SlotOf(NoteAt(*it)) == k;
            };
            const auto nextStart = [&](NoteSet::const_iterator from) {
                for (auto it = from; it != set.end(); ++it)
                    if (onVoice(it) && !(NoteAt(*it).flags & kTupletMemberMark)) return it;
                return set.end();
            };
            auto n = nextStart(first);
            while (n != set.end() && n != last) {
                NoteRecord& note = NoteAt(*n);
                float startLength = 0.0f;
                float endLength = 0.0f;
                AdvanceBarCursors(note, &starts[k], &ends[k], &startLength, &endLength);
                const BarCursor base = starts[k];
                const int32_t sU = UnitsInBar(note.notatedStart, base, startLength, metre.U);
                const int32_t eU = UnitsInBar(note.notatedEnd, ends[k], endLength, metre.U) +
                                   static_cast<int32_t>(ends[k].bar - base.bar) * U;

                int32_t previousStart = sU;
                int32_t previousDuration = eU - sU;
                int32_t longest = 0;
                int32_t firstStep = 0;
                uint32_t accepted = 0;
                auto lastAccepted = set.end();
                auto rejected = set.end();
                for (auto m = std::next(n); m != set.end(); ++m) {
                    if (!onVoice(m) || !LeadsChord(NoteAt(*m), *m)) continue;
                    const NoteRecord& candidate = NoteAt(*m);
                    const int32_t mStart = relative(candidate.notatedStart, ends[k], base);
                    const int32_t mEnd = relative(candidate.notatedEnd, ends[k], base);
                    const int32_t step = mStart - previousStart;
                    // With a beat of 8 units the step may be 4 at most; the first accepted step
                    // fixes the one all later notes must repeat.
                    if (step > upb / 2 || (candidate.flags & kTupletMemberMark) ||
                        (accepted > 0 && step != firstStep)) {
                        rejected = m;
                        break;
                    }
                    // A duration is counted only once a following note is accepted, so the last
                    // note's own is left out. At step 4, durations 4, 3, 4, 8 give 4.
                    longest = std::max(longest, previousDuration);
                    previousDuration = mEnd - mStart;
                    previousStart = mStart;
                    if (accepted == 0) firstStep = step;
                    ++accepted;
                    lastAccepted = m;
                }

                if (accepted >= 2) {
                    for (auto p = n; p != lastAccepted; ++p) {
                        if (!onVoice(p)) continue;
                        if (lastIsNote && *p >= lastIndex) break;
                        NoteRecord& member = NoteAt(*p);
                        // A fresh copy for each member, so starts[k] stays at the run's first
                        // note.
                        BarCursor copy = starts[k];
                        float length = 0.0f;
                        NoteRecord probe{};
                        probe.notatedStart = member.notatedStart;
                        AdvanceBarCursors(probe, &copy, nullptr, &length, nullptr);
                        const int32_t pU = UnitsInBar(member.notatedStart, copy, length, metre.U);
                        SetChordEnds(set, p, GridPositionToTime(pU + longest, metre.U, copy.bar));
                        // Only the next leader in the voice limits the new end; the loop leaves
                        // after it.
                        for (auto q = std::next(p); q != set.end(); ++q) {
                            if (!onVoice(q) || !LeadsChord(NoteAt(*q), *q)) continue;
                            if (member.notatedEnd > NoteAt(*q).notatedStart)
                                SetChordEnds(set, p, NoteAt(*q).notatedStart);
                            break;
                        }
                    }
                }

                // The last note of a run may open the next one, perhaps with another step. Without
                // a run the search resumes at the note that broke it. Both lie beyond n, so the
                // loop moves on; with neither, the voice is finished.
                const auto from = accepted >= 2 ? lastAccepted : rejected;
                if (from == set.end()) break;
                n = nextStart(from);
                if (n == set.end() || n == last || (lastIsNote && *n >= lastIndex)) break;
            }
        }
    }
}
