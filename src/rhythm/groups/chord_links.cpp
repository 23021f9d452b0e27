/*
 * Prepares the notes of one track for notation by editing them in place: one pass cuts a note's
 * end back to the start of a following note, the other gathers notes of nearly equal span into
 * chords. Both walk the first note list by index and leave their loops on start times, so the list
 * must be sorted by notated start. The chord pass derives its tolerances from the bar around each
 * note, picks the best candidate and runs the conflict check before NoteGroup::add writes the link
 * into the note.
 */
#include "rhythm/groups/chord_links.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/globals.h"
#include "model/note_order.h"
#include "rhythm/rhythm.h"
#include "score/instrument_table.h"

namespace {

// A negative index stands for the current track, which can itself be negative, so the range is
// tested after the substitution.
TrackRecord* TrackOrCurrent(int32_t track) {
    if (track < 0) track = g_currentTrack;
    if (track < 0 || track >= kMaxTracks || static_cast<uint32_t>(track) >= g_trackCount)
        return nullptr;
    return &g_tracks[track];
}

int32_t TrackIndex(int32_t track) {
    return track < 0 ? g_currentTrack : track;
}

// A bar for a track without bars: one bar at the project tempo when the bars
// follow it, else 2 seconds.  A tempo of 0 or less counts as 120.
float DefaultBarLength(const TrackRecord& record) {
    if (!(record.flags & kTrackRhythmFlag)) return 2.0f;
    const int32_t tempo = g_songTempo > 0 ? g_songTempo : 120;
    const TimeSigPair signature{record.timeSigNumerator, record.timeSigDenominator};
    // At tempo 120 with four beats this is 60.0 / 120 * 4 = 2 seconds; 60.0 keeps the division in
    // floating point.
    return static_cast<float>(60.0 / tempo * BeatsPerBar(signature));
}

float BarStart(const TrackRecord& record, uint32_t b) {
    return b == 0 ? record.barOrigin : record.barEnd[b - 1];
}

uint8_t PitchOf(const NoteRecord& note) {
    return note.chord[0].midiPitch;
}

// Whether notes of this staff part may be linked into chords.
bool Linkable(const TrackRecord& record, const NoteRecord& note) {
    // The index test guards the array access. A listValue of 0 permits chords; LinkChordNotes
    // stores 1 when the instrument's polyphony is 0.
    return note.listIndex < kMaxNoteLists && record.noteLists[note.listIndex].listValue == 0;
}

// Counts how many of the two distances lie below t0, then below t1, and adds them up as the
// tie-break. With t0 = 0.031 and t1 = 0.0625, distances 0.02 and 0.05 give 1, 2 and 0.07.
ChordMatch MatchOf(float d1, float d2, const ChordTolerance& t) {
    return {(d1 < t.t[0]) + (d2 < t.t[0]), (d1 < t.t[1]) + (d2 < t.t[1]), d1 + d2};
}

}  // namespace

ChordTolerance ChordTolerances(float barLength, int32_t numerator) {
    if (numerator <= 0) return {{0, 0, 0, 0}};
    // A 2-second bar with numerator 4 gives a unit of 0.5, hence tolerances of about 0.031,
    // 0.0625, 0.125 and 0.167 seconds. The numerators tested next double each share of the unit.
    const float e = barLength / static_cast<float>(numerator);
    if (numerator == 6 || numerator == 9 || numerator == 12)
        return {{e / 8, e / 4, e / 2, 2 * e / 3}};
    return {{e / 16, e / 8, e / 4, e / 3}};
}

ChordTolerance ChordTolerances(float barLength) {
    return ChordTolerances(barLength, CurrentTimeSig().numerator);
}

bool ChordMemberConflict(const ChordTolerance& t, const NoteGroup& g, int32_t n) {
    const TrackRecord* record = TrackOrCurrent(g.track);
    if (!record || g.members.empty()) return false;
    const NoteRecord* notes = record->noteLists[0].notes;
    const int32_t count = static_cast<int32_t>(record->noteLists[0].count);
    if (!notes || n < 0 || n >= count) return false;
    const float S = g.start;
    const float E = g.end;
    const int32_t k0 = *g.members.begin();
    const float sn = notes[n].notatedStart;
    const float en = notes[n].notatedEnd;

    // Start check.
    {
        const float D = std::abs(S - sn);
        // Looks for a short note that begins near the earlier start and fills the gap up to the
        // later one. Starts of 1.0 and 1.25 give D = 0.25, so a note from 1.0 to 1.25 is a
        // conflict: its length is below 0.375. Equal starts give D = 0, which no note of positive
        // length can pass.
        const float reference = S > sn ? sn : S;
        for (int32_t m = (S > sn ? k0 : n) - 1; m >= 0; --m) {
            const float x = reference - notes[m].notatedStart;
            const float dm = notes[m].notatedEnd - notes[m].notatedStart;
            if (std::abs(x) < t.t[0] && dm < 1.5f * D &&
                std::abs(reference - notes[m].notatedEnd) >= std::abs(x))
                return true;
            // Starts only get earlier from here, so no further note can come within t0 of the
            // reference.
            if (std::abs(x) >= t.t[0] && x > 0) break;
        }
    }
    // End check.
    const float D = std::abs(E - en);
    // The mirror case works back from the later end, with the wider tolerance t2. For ends of 2.0
    // and 1.5, a note from 1.5 to 2.0 explains the difference.
    const float reference = E > en ? E : en;
    for (int32_t m = (E > en ? n : k0) + 1; m < count; ++m) {
        if (!IsNoteShown(&notes[m], g.track, -1)) continue;
        const float sm = notes[m].notatedStart;
        const float em = notes[m].notatedEnd;
        if (sm > reference) return false;
        if (std::abs(reference - em) < t.t[2] && em - sm < 1.5f * D &&
            std::abs(reference - sm) >= std::abs(reference - em))
            return true;
    }
    return false;
}

// For each note i, later notes j are tried in start order. The tests skip a j whose overlap looks
// intended, and the first j to pass them all becomes i's new end. With a beat of 0.5 s, a note
// from 0 to 0.55 followed by one from 0.5 to 1.0 is cut to 0.5.
void SnapNoteEndsToNextOnsets(int32_t track) {
    TrackRecord* record = TrackOrCurrent(track);
    if (!record || !record->noteLists[0].notes) return;
    NoteRecord* notes = record->noteLists[0].notes;
    const uint32_t count = record->noteLists[0].count;
    const TimeSigPair signature{record->timeSigNumerator, record->timeSigDenominator};
    const int32_t beats = BeatsPerBar(signature);
    // A signature without beats (from a damaged file) cuts nothing.
    if (signature.numerator <= 0 || signature.denominator <= 0 || beats <= 0) return;
    const uint32_t bars = std::min<uint32_t>(record->barCount, kMaxBars);
    const float halfFrame = static_cast<float>(0.5 * record->secondsPerFrame);
    auto counts = [&](uint32_t k) {
        return IsNoteShown(&notes[k], -1, -1) && notes[k].rhythmPartCount != -1;
    };

    // Earlier notes still sounding at the current start. Their ends are read from the notes each
    // time, so cuts made earlier in this pass count.
    std::vector<uint32_t> open;
    uint32_t b = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!counts(i)) continue;
        const float si = notes[i].notatedStart;
        const float ei = notes[i].notatedEnd;
        std::erase_if(open, [&](uint32_t k) { return si >= notes[k].notatedEnd; });

        float B = DefaultBarLength(*record);
        if (bars > 0) {
            while (b + 1 < bars && si > record->barEnd[b]) ++b;
            B = record->barEnd[b] - BarStart(*record, b);
        }
        const float beat = B / static_cast<float>(beats);
        const float tol = IsCompoundMetre(signature) ? beat / 4 : beat / 6;
        // One thirty-second note: a 2-second 4/4 bar gives 2 * 4 / (32 * 4) = 0.0625 s.
        const float unit =
            B * static_cast<float>(signature.denominator) / (32.0f * signature.numerator);

        for (uint32_t j = i + 1; j < count; ++j) {
            if (!counts(j)) continue;
            const float sj = notes[j].notatedStart;
            const float ej = notes[j].notatedEnd;
            const float dj = ej - sj;
            if (sj >= ei) break;
            if (si + tol > sj) continue;
            // j must outlast i by more than an eighth of its own length or of a beat, whichever is
            // less; a note ending inside i cuts nothing.
            if (ei + std::min(dj, beat) / 8 >= ej) continue;
            const float v = ei - sj;
            // This test and the next two keep long overlaps: i covers three quarters of a j that
            // starts at least 7/8 beat later, the overlap reaches 7/8 beat, or the starts are
            // under a quarter beat apart and the overlap exceeds a third of a beat.
            if (sj - 7.0f / 8.0f * beat >= si && v >= 0.75f * dj) continue;
            if (v >= 7.0f / 8.0f * beat) continue;
            if (sj - si < beat / 4 && v > beat / 3) continue;
            // When i covers over two thirds of j, another note that ends within i, before its last
            // quarter, is taken as a sign of separate voices, and this j is passed over.
            if (v > 2.0f / 3.0f * dj) {
                const float shortened = ei - (ei - si) / 4;
                auto endsInside = [&](float x) {
                    return x + halfFrame >= si + unit && shortened + halfFrame >= x;
                };
                bool held = false;
                for (uint32_t k : open) held = held || endsInside(notes[k].notatedEnd);
                for (uint32_t m = i + 1; m < j && !held; ++m)
                    held = IsNoteShown(&notes[m], -1, -1) && endsInside(notes[m].notatedEnd);
                if (held) continue;
            }
            // Ornament test: j lies between i and a later note K of i's line.
            int64_t K = -1;
            const uint8_t pi = PitchOf(notes[i]);
            const uint8_t pj = PitchOf(notes[j]);
            // Seeks the earliest-ending later note that outlasts i by a quarter beat while j's
            // pitch lies above both or below both: pitches 60, 72, 62 qualify, 60, 61, 62 do not.
            for (uint32_t k = j + 1; k < count; ++k) {
                if (!counts(k)) continue;
                const float sk = notes[k].notatedStart;
                const float ek = notes[k].notatedEnd;
                if (K >= 0 && sk >= notes[K].notatedStart + beat / 4) break;
                const uint8_t pk = PitchOf(notes[k]);
                const bool outside = (pj > pi && pj > pk) || (pj < pi && pj < pk);
                if (outside && ek >= ei + beat / 4 && sk > sj + beat / 6 &&
                    (K < 0 || notes[K].notatedEnd > ek))
                    K = k;
                if (sk + halfFrame >= ej - dj / 4) break;
            }
            if (K >= 0) {
                const float sK = notes[K].notatedStart;
                const float dK = notes[K].notatedEnd - sK;
                // When i reaches to within a quarter beat of K and j covers most of K, i and K
                // count as one line with j sounding across it, so i keeps its end.
                if (ei + beat / 4 >= sK && (sK > sj + dj / 3 || sj < ei - (ei - si) / 3) &&
                    sK < ej - dj / 4 && ej > sK + 2.0f / 3.0f * dK)
                    continue;
            }
            notes[i].notatedEnd = sj;
            break;
        }
        open.push_back(i);
    }
}

// Returns 1 only when refresh altered a listValue; new links alone return 0. Notes before
// firstNote keep their links, unless such a change forces the whole track to be linked again.
int32_t LinkChordNotes(int32_t track, int32_t firstNote, uint8_t refresh) {
    TrackRecord* record = TrackOrCurrent(track);
    if (!record) return 0;
    track = TrackIndex(track);
    bool changed = false;
    if (refresh) {
        WCHAR name[kTrackNameLength + 1] = {};
        std::copy(record->name, record->name + kTrackNameLength, name);
        int32_t polyphony = 0;
        FindInstrumentByName(name, nullptr, -1, nullptr, nullptr, &polyphony);
        const uint32_t value = polyphony == 0 ? 1 : 0;
        const int lists = std::min<int>(record->noteListCount, kMaxNoteLists);
        for (int p = 0; p < lists; ++p) {
            if (record->noteLists[p].listValue == value) continue;
            record->noteLists[p].listValue = value;
            changed = true;
        }
        if (changed) firstNote = 0;
    }
    NoteRecord* notes = record->noteLists[0].notes;
    const uint32_t count = notes ? record->noteLists[0].count : 0;
    const uint32_t first = static_cast<uint32_t>(std::max(firstNote, 0));
    // -1 means unlinked. Old links must go before the search, since a note that has one can
    // neither lead nor join.
    for (uint32_t i = first; i < count; ++i) notes[i].chordLink = -1.0f;
    const int32_t numerator = record->timeSigNumerator;
    if (numerator <= 0) return changed ? 1 : 0;

    const uint32_t bars = std::min<uint32_t>(record->barCount, kMaxBars);
    auto countsHere = [&](uint32_t k) {
        return IsNoteShown(&notes[k], -1, -1) && notes[k].rhythmPartCount != -1;
    };
    uint32_t b = 0;
    for (uint32_t i = first; i < count; ++i) {
        if (!IsNoteShown(&notes[i], track, -1) || notes[i].rhythmPartCount == -1) continue;
        const float si = notes[i].notatedStart;
        float B = DefaultBarLength(*record);
        if (bars > 0) {
            while (b + 1 < bars && si >= record->barEnd[b + 1]) ++b;
            // The cursor stays one bar behind the note. With bar ends 2 and 4, a start of 2.5
            // leaves b at 0 and takes 4 - 2; a start before 2 takes the first bar's length, one
            // past 4 the last bar's.
            B = record->barEnd[0] - record->barOrigin;
            if (record->barEnd[b] <= si) {
                if (b + 1 < bars)
                    B = record->barEnd[b + 1] - record->barEnd[b];
                else if (bars >= 2)
                    B = record->barEnd[bars - 1] - record->barEnd[bars - 2];
            }
        }
        const ChordTolerance t = ChordTolerances(B, numerator);
        if (notes[i].chordLink != -1.0f || !Linkable(*record, notes[i])) continue;

        NoteGroup group;
        group.track = track;
        // Links i to itself, so a note that finds no partner ends up as its own leader.
        group.add(static_cast<int32_t>(i));
        std::vector<uint32_t> rejected;
        auto isRejected = [&](uint32_t j) {
            return std::find(rejected.begin(), rejected.end(), j) != rejected.end();
        };
        // Each round links or refuses one note, so the loop ends. The search starts afresh because
        // a join can narrow the group's span.
        for (;;) {
            int64_t best = -1;
            ChordMatch bestMatch{};
            for (uint32_t j = i + 1; j < count; ++j) {
                if (!countsHere(j) || isRejected(j) || notes[j].chordLink != -1.0f ||
                    !Linkable(*record, notes[j]))
                    continue;
                const float sj = notes[j].notatedStart;
                const float ej = notes[j].notatedEnd;
                if (sj >= group.end || sj >= group.start + t.t[1]) break;
                if (std::abs(ej - group.end) >= t.t[3]) continue;
                const float overlap = std::min(ej, group.end) - std::max(sj, group.start);
                if (overlap < 2.0f / 3.0f * std::max(ej - sj, group.end - group.start)) continue;
                // The end distance is divided by 4: ends 0.08 apart weigh no more than starts 0.02
                // apart.
                const ChordMatch match =
                    MatchOf(std::abs(group.start - sj), std::abs(group.end - ej) / 4, t);
                if (best < 0 || ChordMatch::better(match, bestMatch)) {
                    best = j;
                    bestMatch = match;
                }
            }
            if (best < 0) break;

            const uint32_t J = static_cast<uint32_t>(best);
            const float sJ = notes[J].notatedStart;
            const float eJ = notes[J].notatedEnd;
            // J alone, for the conflict test; made without linking J.
            NoteGroup alone;
            alone.track = track;
            alone.members.insert(static_cast<int32_t>(J));
            alone.start = sJ;
            alone.end = eJ;
            bool competitor = false;
            for (uint32_t m = i + 1; m < count; ++m) {
                if (m == J || !countsHere(m)) continue;
                const float sm = notes[m].notatedStart;
                const float em = notes[m].notatedEnd;
                if (sm >= eJ || sm >= sJ + t.t[1]) break;
                const ChordMatch match = MatchOf(std::abs(sm - sJ), std::abs(em - eJ), t);
                if (!ChordMatch::better(match, bestMatch)) continue;
                const float link = notes[m].chordLink;
                if (link != -1.0f && link != static_cast<float>(i)) continue;
                // A note that also fits the group can join it beside J, so it is no rival for J.
                if (std::abs(sm - group.start) < t.t[1] && std::abs(em - group.end) < t.t[3])
                    continue;
                const float overlap = std::min(em, eJ) - std::max(sm, sJ);
                if (overlap < 2.0f / 3.0f * std::max(em - sm, eJ - sJ)) continue;
                if (ChordMemberConflict(t, alone, static_cast<int32_t>(m))) continue;
                competitor = true;
                break;
            }
            // A refused J stays unlinked, and a later leader can still take it.
            if (competitor || ChordMemberConflict(t, group, static_cast<int32_t>(J)))
                rejected.push_back(J);
            else
                group.add(static_cast<int32_t>(J));
        }
    }
    return changed ? 1 : 0;
}
