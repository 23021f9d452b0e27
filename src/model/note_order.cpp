// Note order (the sorts with their index remapping) and the note filter.
#include "model/note_order.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "devices/audio_state.h"
#include "model/globals.h"
#include "model/internal/alloc.h"
#include "model/pitch.h"
#include "model/timebase.h"
#include "rhythm/rhythm.h"

namespace {

// Orders by start and, for equal starts, by end. Two notes equal in both are not after each other
// in either direction, so the bubble passes keep their order and come to an end.
bool After(float start, float end, float otherStart, float otherEnd) {
    return start > otherStart || (start == otherStart && end > otherEnd);
}

bool AfterByTime(const NoteRecord& a, const NoteRecord& b) {
    return After(a.start, a.end, b.start, b.end);
}

bool AfterByNotation(const NoteRecord& a, const NoteRecord& b) {
    return After(a.notatedStart, a.notatedEnd, b.notatedStart, b.notatedEnd);
}

// Checks the index against the array size kMaxTracks, not against g_trackCount.
const TrackRecord* CurrentTrackRecord() {
    if (g_currentTrack < 0 || g_currentTrack >= kMaxTracks) return nullptr;
    return &g_tracks[g_currentTrack];
}

// chordLink holds the index of a group's leading note as a float, so a note whose link equals its
// own index is the leader. This is why links must change whenever a leader moves.
bool HeadsGroup(const NoteRecord& note, uint32_t index) {
    return note.chordLink == static_cast<float>(index);
}

// The exchange of notes i and i+1 with every index that points at them.
class Exchanger {
public:
    Exchanger(NoteRecord* notes, bool liveMap, bool currentTrack)
        : notes_(notes), liveMap_(liveMap), currentTrack_(currentTrack) {}

    // Exchanges the records together with the live MIDI map and, on the current track, the current
    // note, the join note and the selection. Chord links are not touched here; BubbleByNotation
    // rewrites them before it calls this.
    void Swap(uint32_t i) {
        if (liveMap_ && g_midiLiveCntrl) g_midiLiveCntrl->SwapLiveNoteIndices(i);
        std::swap(notes_[i], notes_[i + 1]);
        if (!currentTrack_) return;
        // The casts let one lambda serve both signed and unsigned index variables. The else
        // matters: without it an index just moved to i + 1 would be moved straight back.
        const auto follow = [i](auto& index) {
            if (index == static_cast<std::remove_reference_t<decltype(index)>>(i))
                index = static_cast<std::remove_reference_t<decltype(index)>>(i + 1);
            else if (index == static_cast<std::remove_reference_t<decltype(index)>>(i + 1))
                index = static_cast<std::remove_reference_t<decltype(index)>>(i);
        };
        follow(g_currentNote);
        follow(g_joinNote);
        for (uint32_t s = 0; s < g_selectedNoteCount && s < kMaxSelectedNotes; ++s)
            follow(g_selectedNotes[s]);
    }

private:
    NoteRecord* notes_;
    bool liveMap_;
    bool currentTrack_;
};

// Bubble passes by current times from first on, each pass narrowed to the
// stretch around the exchanges of the one before.
void BubbleByTime(NoteRecord* notes, uint32_t count, uint32_t first, Exchanger& exchanger) {
    if (count < 2 || first >= count - 1) return;
    uint32_t passStart = first;
    uint32_t passEnd = count - 1;
    for (;;) {
        bool exchanged = false;
        uint32_t firstExchange = 0;
        uint32_t lastExchange = 0;
        for (uint32_t i = passStart; i < passEnd; ++i) {
            if (!AfterByTime(notes[i], notes[i + 1])) continue;
            exchanger.Swap(i);
            if (!exchanged) firstExchange = i;
            lastExchange = i;
            exchanged = true;
        }
        if (!exchanged) return;
        // The record carried down to firstExchange may still belong before its lower neighbour, so
        // the next pass starts one earlier. Pairs above the last exchange were found in order.
        // With exchanges from 5 to 9, the next pass compares pairs 4 to 9.
        passStart = std::max(first, firstExchange > 0 ? firstExchange - 1 : 0);
        passEnd = std::min(lastExchange + 1, count - 1);
    }
}

// Steps 5 and 7 share the walk over a chord group's visible notes.
template <typename Visit>
uint32_t WalkGroup(NoteRecord* notes, uint32_t count, uint32_t head, Visit visit) {
    const NoteRecord& leader = notes[head];
    uint32_t m = head + 1;
    for (; m < count; ++m) {
        const NoteRecord& note = notes[m];
        if (!IsNoteShown(&note, -1, -1)) continue;
        if (note.chordLink == leader.chordLink)
            visit(m);
        else if (note.start >= leader.end)
            break;
    }
    return m;
}

// Gives all shown notes of a chord group the stretch they have in common, from the latest start to
// the earliest end. A leader at 1.0 to 2.0 with a member at 1.02 to 1.9 leaves both at 1.02 to
// 1.9.
void NarrowChordGroups(NoteRecord* notes, uint32_t count, uint32_t first) {
    for (uint32_t k = first; k < count; ++k) {
        const NoteRecord& leader = notes[k];
        if (!IsNoteShown(&leader, -1, -1) || !HeadsGroup(leader, k)) continue;
        float low = leader.notatedStart;
        float high = leader.notatedEnd;
        const uint32_t stop = WalkGroup(notes, count, k, [&](uint32_t m) {
            low = std::max(low, notes[m].start);
            high = std::min(high, notes[m].end);
        });
        // The walk stopped at the very next note, so the leader stands alone and keeps its times.
        if (stop == k + 1) continue;
        // A second walk is needed because the common stretch is known only after the whole group
        // has been seen. It starts at k so that the leader gets the times too.
        for (uint32_t m = k; m < stop; ++m) {
            NoteRecord& note = notes[m];
            if (note.chordLink != leader.chordLink || !IsNoteShown(&note, -1, -1)) continue;
            note.notatedStart = low;
            note.notatedEnd = high;
        }
    }
}

void BubbleByNotation(NoteRecord* notes, uint32_t count, uint32_t first, Exchanger& exchanger) {
    if (count < 2 || first >= count - 1) return;
    for (bool exchanged = true; exchanged;) {
        exchanged = false;
        for (uint32_t k = first; k + 1 < count; ++k) {
            if (!AfterByNotation(notes[k], notes[k + 1])) continue;
            // Both tests are made before the links change, since the loop below rewrites the very
            // values they read.
            const bool leaderHere = HeadsGroup(notes[k], k);
            const bool leaderNext = HeadsGroup(notes[k + 1], k + 1);
            const float here = static_cast<float>(k);
            const float next = static_cast<float>(k + 1);
            // Links follow a leader to its new index: when the leader at 3 changes places with
            // note 4, links of 3 become 4. If both notes lead groups, the two link values are
            // exchanged in the same walk.
            for (uint32_t n = first; n < count; ++n) {
                float& link = notes[n].chordLink;
                if (leaderHere && link == here)
                    link = next;
                else if (leaderNext && link == next)
                    link = here;
            }
            exchanger.Swap(k);
            exchanged = true;
        }
    }
}

// Runs after the notation sort, when the links hold the final indexes, and gives each shown member
// the notated end of its leader.
void ShareGroupEnds(NoteRecord* notes, uint32_t count, uint32_t first) {
    for (uint32_t i = first; i < count; ++i) {
        const NoteRecord& leader = notes[i];
        if (!IsNoteShown(&leader, -1, -1) || !HeadsGroup(leader, i)) continue;
        const float end = leader.notatedEnd;
        WalkGroup(notes, count, i, [&](uint32_t m) { notes[m].notatedEnd = end; });
    }
}

}  // namespace

// Sorts by time, resets the notated times, lets the rhythm code snap and link the notes, then
// sorts by notated time. True means that notes were linked and the rhythm was recalculated; false
// is also the result of a sort that simply needed no recalculation.
bool SortTrackNotes(int32_t track, uint8_t refresh, BOOL withRhythm, int32_t firstIndex,
                    BOOL updateLiveMap, BOOL fullSort) {
    if (track < 0) track = g_currentTrack;
    if (track < 0 || static_cast<uint32_t>(track) >= g_trackCount) return false;
    NoteList& list = g_tracks[track].noteLists[0];
    if (list.count == 0 || !list.notes) return false;
    NoteRecord* notes = list.notes;
    const uint32_t count = list.count;
    const uint32_t first = static_cast<uint32_t>(std::max(firstIndex, 0));
    const bool isCurrent = track == g_currentTrack;
    Exchanger exchanger(notes, updateLiveMap != 0, isCurrent);

    // The full sort covers the whole array whatever firstIndex says, while the bubble passes leave
    // the notes before first alone.
    if (fullSort)
        SortNotesByTime(notes, count, isCurrent);
    else
        BubbleByTime(notes, count, first, exchanger);

    // Drops earlier snapping and narrowing, so the steps below start from the played times.
    for (uint32_t i = first; i < count; ++i) {
        notes[i].notatedStart = notes[i].start;
        notes[i].notatedEnd = notes[i].end;
    }

    const TrackRecord* current = CurrentTrackRecord();
    // For audio notes on the current track the work ends here, with notated times equal to the
    // plain ones.
    if (current && (current->flags & kTrackAudioNotes)) return false;

    bool linked = false;
    if (withRhythm) {
        SnapNoteEndsToNextOnsets(track);
        linked = LinkChordNotes(track, firstIndex, refresh) != 0;
        // The rhythm code may have grown or moved the array.
        notes = list.notes;
        // With another note count, the indexes used below would no longer fit the array.
        if (!notes || list.count != count) return linked;
        NarrowChordGroups(notes, count, first);
    }
    // A new exchanger is made because the first one holds the old array pointer.
    Exchanger notationExchanger(notes, updateLiveMap != 0, isCurrent);
    BubbleByNotation(notes, count, first, notationExchanger);
    ShareGroupEnds(notes, count, first);

    if (!linked) return false;
    // Neither rebuild nor RecalculateRhythmRange is given a track, so g_currentTrack is switched
    // around them. The second rebuild follows the restored value.
    const int32_t saved = g_currentTrack;
    g_currentTrack = track;
    BarList_Get()->rebuild();
    RecalculateRhythmRange(1025, 0.0, GetTrackDuration(track));
    g_currentTrack = saved;
    BarList_Get()->rebuild();
    return true;
}

// Quicksort by start and end with its own stack of ranges instead of recursion. perm goes through
// the same moves as the records, so perm[j] is the old index of the note now at j. Notes equal in
// both times may change their order, unlike in the bubble passes.
bool SortNotesByTime(NoteRecord* notes, uint32_t count, BOOL remap) {
    if (count < 2) return true;
    const size_t n = count;
    auto* perm = static_cast<uint32_t*>(Model_Alloc(n * sizeof(uint32_t)));
    // Each push puts one pivot in its final place, so the stack cannot outgrow n + 1 entries.
    auto* low = static_cast<uint32_t*>(Model_Alloc((n + 1) * sizeof(uint32_t)));
    auto* high = static_cast<uint32_t*>(Model_Alloc((n + 1) * sizeof(uint32_t)));
    auto* pivot = static_cast<NoteRecord*>(Model_Alloc(sizeof(NoteRecord)));
    // All four blocks are obtained before a record moves, so a failure leaves the notes and
    // indexes as they were.
    if (!perm || !low || !high || !pivot) {
        Model_Free(perm);
        Model_Free(low);
        Model_Free(high);
        Model_Free(pivot);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) perm[i] = i;
    low[0] = 0;
    high[0] = count;
    int64_t level = 0;
    while (level >= 0) {
        uint32_t l = low[level];
        uint32_t r = high[level] - 1;
        // high is exclusive. When a pivot lands at index 0, high becomes 0 and r wraps around to
        // 4294967295; the first test keeps that empty range out.
        if (high[level] > 0 && l < r) {
            // Copying out the pivot leaves a free slot at l. Records are then moved into the free
            // slot from the right and from the left in turn, until l and r meet where the pivot
            // belongs.
            std::memcpy(pivot, &notes[l], sizeof(NoteRecord));
            const uint32_t pivotIndex = perm[l];
            while (l < r) {
                while (l < r && !AfterByTime(*pivot, notes[r])) --r;
                if (l < r) {
                    std::memcpy(&notes[l], &notes[r], sizeof(NoteRecord));
                    perm[l] = perm[r];
                    ++l;
                }
                while (l < r && !AfterByTime(notes[l], *pivot)) ++l;
                if (l < r) {
                    std::memcpy(&notes[r], &notes[l], sizeof(NoteRecord));
                    perm[r] = perm[l];
                    --r;
                }
            }
            std::memcpy(&notes[l], pivot, sizeof(NoteRecord));
            perm[l] = pivotIndex;
            // The part right of the pivot is pushed and sorted next; the left part stays at this
            // level and is taken when the stack comes back to it.
            low[level + 1] = l + 1;
            high[level + 1] = high[level];
            high[level] = l;
            ++level;
        } else {
            --level;
        }
    }

    if (remap) {
        // where[old] = new position; perm is a permutation, so every old index has one.
        uint32_t* where = low;
        // Turns the permutation round, reusing low now that the stack is empty. With perm 2, 0, 1
        // this gives where 1, 2, 0, so a current note 0 becomes 1.
        for (uint32_t j = 0; j < count; ++j) where[perm[j]] = j;
        if (g_currentNote >= 0 && static_cast<uint32_t>(g_currentNote) < count)
            g_currentNote = static_cast<int32_t>(where[g_currentNote]);
        if (g_joinNote >= 0 && static_cast<uint32_t>(g_joinNote) < count)
            g_joinNote = static_cast<int32_t>(where[g_joinNote]);
        for (uint32_t s = 0; s < g_selectedNoteCount && s < kMaxSelectedNotes; ++s)
            if (g_selectedNotes[s] < count) g_selectedNotes[s] = where[g_selectedNotes[s]];
    }
    Model_Free(perm);
    Model_Free(low);
    Model_Free(high);
    Model_Free(pivot);
    return true;
}

// Decides whether a note passes the filter of its track. A negative track means the current one,
// and a threshold of -1 means the global setting.
bool IsNoteShown(const NoteRecord* note, int32_t track, float threshold) {
    if (track < 0) track = g_currentTrack;
    if (track < 0 || track >= kMaxTracks) return true;
    const TrackRecord& record = g_tracks[track];
    // Without either of these flags the track has no filter and shows all its notes.
    if (!(record.flags & (kTrackAudioNotes | kTrackFiltered))) return true;
    // A note belongs to the time before the bar origin when its middle lies there, even if its end
    // reaches past it.
    if (record.barOrigin > (note->start + note->end) * 0.5f) return false;
    if (note->chordCount > 0 && note->chord[0].contour &&
        (note->chord[0].contour->flags & kContourSteady))
        return false;
    if (threshold == -1.0f) threshold = g_noteFilterThreshold;
    // 200 is the top of the threshold scale and turns the score test off.
    if (threshold >= 200.0f) return true;
    // Scores run to 255 and thresholds to 200, so both are scaled to 1 first. At threshold 100 a
    // score of 127 (0.498) is shown and 128 (0.502) is hidden; equality counts as shown.
    return !(note->filterScore / 255.0f > threshold / 200.0f);
}

// Searches downwards and may return index itself; -1 means that no shown note was found. On a
// track without a filter the index comes back unchanged, with no check against the list.
int32_t PrevVisibleNote(int32_t index) {
    if (index < 0) return -1;
    const TrackRecord* record = CurrentTrackRecord();
    if (!record) return -1;
    if (!(record->flags & (kTrackAudioNotes | kTrackFiltered))) return index;
    const NoteList& list = record->noteLists[0];
    if (list.count == 0) return -1;
    int32_t i = std::min(index, static_cast<int32_t>(list.count) - 1);
    for (; i >= 0; --i)
        if (IsNoteShown(&list.notes[i], -1, -1)) return i;
    return -1;
}

// Searches upwards from index, which is included. The list's count means that nothing was found,
// so the caller must compare before using the result as an index.
uint32_t NextVisibleNote(int32_t track, int32_t index) {
    if (track < 0) track = g_currentTrack;
    if (track < 0 || track >= kMaxTracks) return 0;
    const NoteList& list = g_tracks[track].noteLists[0];
    if (index < 0) index = 0;
    for (uint32_t i = static_cast<uint32_t>(index); i < list.count; ++i)
        if (IsNoteShown(&list.notes[i], -1, -1)) return i;
    return list.count;
}

// The scale is turned round: threshold 200 gives 0 percent, 0 gives 100 and 150 gives 25. Adding
// 0.5 before the cast rounds to the nearest percent.
int32_t NoteFilterPercent() {
    const int32_t level = static_cast<int32_t>(g_noteFilterThreshold / 200.0f * 100.0f + 0.5f);
    return 100 - std::clamp(level, 0, 100);
}

// 100 percent gives 200, the value at which IsNoteShown stops testing scores.
float NoteFilterThresholdForSensitivity(int32_t percent) {
    return static_cast<float>(2 * std::clamp(percent, 0, 100));
}

// The divisor is log10(2), which makes this 12 times the base-2 logarithm plus 9. At the reference
// frequency log2(32) is 5, so the result is 60 + 9 = 69. The result keeps its fraction, and hz
// must be above zero.
float FrequencyToPitch(float hz, float referenceHz) {
    return static_cast<float>(12.0 * std::log10(32.0 * hz / referenceHz) / 0.3010299956639812 +
                              9.0);
}

// The inverse for whole notes: 69 gives 2^5 / 32, exactly the reference, and 81 gives twice that.
// The subtraction is done in double because midiNote is unsigned and would wrap below 9.
float PitchToFrequency(uint32_t midiNote, float referenceHz) {
    return static_cast<float>(std::pow(2.0, (static_cast<double>(midiNote) - 9.0) / 12.0) *
                              referenceHz / 32.0);
}

// The mean is cut, not rounded: 60, 64 and 67 add up to 191 and give 63. A result of 0 also stands
// for a missing track, note or entry.
uint8_t MeanChordPitch(int32_t track, int32_t note) {
    if (track < 0) track = g_currentTrack;
    if (track < 0 || track >= kMaxTracks || note < 0) return 0;
    const NoteList& list = g_tracks[track].noteLists[0];
    if (static_cast<uint32_t>(note) >= list.count) return 0;
    const NoteRecord& record = list.notes[note];
    const int entries = std::min<int>(record.chordCount, kMaxChordEntries);
    if (entries == 0) return 0;
    uint32_t sum = 0;
    for (int e = 0; e < entries; ++e) sum += record.chord[e].midiPitch;
    return static_cast<uint8_t>(sum / record.chordCount);
}

// Among equal highest pitches the lowest index wins, so 60, 67, 67 gives 1. Entry 0 is also the
// answer for single notes and for indexes outside the list.
uint8_t HighestChordEntry(int32_t note) {
    const TrackRecord* record = CurrentTrackRecord();
    if (!record || note < 0) return 0;
    const NoteList& list = record->noteLists[0];
    if (static_cast<uint32_t>(note) >= list.count) return 0;
    const NoteRecord& chord = list.notes[note];
    const int entries = std::min<int>(chord.chordCount, kMaxChordEntries);
    if (entries < 2) return 0;
    int best = 0;
    for (int e = 1; e < entries; ++e)
        if (chord.chord[e].midiPitch > chord.chord[best].midiPitch) best = e;
    return static_cast<uint8_t>(best);
}

// An entry with a contour takes its pitch from the contour; the stored frequency serves only
// entries without one. note must not be null.
float ChordEntryPitch(const NoteRecord* note, int32_t entry) {
    if (entry < 0 || entry >= kMaxChordEntries) return 0.0f;
    const ChordEntry& chord = note->chord[entry];
    if (chord.contour) return ContourRepresentativePitch(chord.contour, 0.0f);
    return chord.frequency;
}

// This and the next three helpers compute in double and round once on return to float.
float AbsF(float value) {
    return static_cast<float>(std::fabs(static_cast<double>(value)));
}
float LogF(float value) {
    return static_cast<float>(std::log(static_cast<double>(value)));
}
float PowF(float base, float exponent) {
    return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}
float SinF(float value) {
    return static_cast<float>(std::sin(static_cast<double>(value)));
}
