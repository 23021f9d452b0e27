/*
 * Chains the harmonic groups of successive slices into runs, turns each run into a contour, and
 * lets that contour lengthen a note of the current track or become a new one. BuildNotesFromSlices
 * drives the pass: it clears the in-note marks, takes runs from FindNextRun in order of first
 * slice, has MakeRunContour fill a contour, offers early ones to ContinueNote and adds notes for
 * others. Slice indices count from the track's notesDoneFrame, fresh contours count in run frames,
 * and a note's contour counts from the note's start, so each hand-over shifts the frames.
 */
#include "engine/notes/note_building.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/analysis_setup.h"
#include "engine/notes/analysis_slices.h"
#include "model/contour.h"
#include "model/contour_edits.h"
#include "model/globals.h"
#include "model/note_edits.h"
#include "model/note_order.h"
#include "model/pitch.h"
#include "model/timebase.h"
#include "model/tracks.h"

// Loudest per-frame harmonic sums so far, kept apart for pitched and band contours. MakeRunContour
// only raises them, even for a run whose contour is dropped or merged afterwards.
double g_pitchedLevelMax = 0;
double g_bandLevelMax = 0;

namespace {

// Slices filled and not yet consumed by notes.
uint32_t ReadySlices() {
    const TrackRecord& track = g_tracks[g_currentTrack];
    // Signed 64-bit arithmetic, because a notesDoneFrame beyond the ready count would wrap to a
    // huge unsigned number. The clamp turns that case into 0 and keeps slice indices inside the
    // buffer.
    const int64_t ready = int64_t(g_slicesReadyCopy) - int64_t(track.notesDoneFrame);
    return uint32_t(std::clamp<int64_t>(ready, 0, g_sliceCount));
}

bool IsSteadyBit(const NoteContour* contour) {
    return (contour->flags & kContourSteady) != 0;
}

// Rounds to the nearest word and saturates: 1234.6 gives 1235, a negative amplitude 0, and a value
// beyond the range 65535 instead of wrapping.
uint16_t AmplitudeWord(double amplitude) {
    return static_cast<uint16_t>(std::min(65535.0, std::max(0.0, amplitude + 0.5)));
}

uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// MIDI pitch as a fraction: 440 Hz gives 12 * 5 + 9 = 69. 0 Hz gives minus infinity, so a frame
// without pitch fails ContinueNote's one-semitone test.
double PitchOf(float hz) {
    return 12.0 * std::log10(hz * 32.0 / 440.0) / std::log10(2.0) + 9.0;
}

// The contour of a run of `length` slices that begins at run frame first, with
// frames first .. first+length-1.  Null when it cannot be allocated.
NoteContour* MakeRunContour(const SliceRun& run, uint32_t length, int32_t first, bool open) {
    // The first group must not be null: it decides for the whole run whether the contour is
    // steady, and it supplies the source id.
    const HarmonicGroup& head = *run.groups[0];
    const bool steady = (head.flags & kGroupBand) != 0;
    NoteContour* contour = NewContourRecord();
    if (!contour) return nullptr;
    contour->flags = kContourFromEngine | kContourNoGapFill | (open ? kContourContinues : 0) |
                     (steady ? kContourSteady : 0);
    if (!AllocContourArrays(contour, int32_t(length), nullptr, kMaxHarmonics)) {
        FreeContour(contour);
        return nullptr;
    }
    contour->harmonicCount = kMaxHarmonics;
    contour->firstFrame = first;
    contour->endFrame = first + int32_t(length);
    for (InstrumentCandidate& candidate : contour->candidates)
        candidate = InstrumentCandidate{0xFFFF, 0, 0, 0.0f};
    if (steady) contour->candidates[0].instrumentId = head.kind;
    // The group id is what ContinueNote later compares to recognise the same track in the next
    // pass.
    contour->sourceId = head.group;
    contour->pitchRatio = 0;
    std::memset(contour->frameWord, 0, sizeof(int16_t) * length);

    double weighted = 0;
    double total = 0;
    for (uint32_t k = 0; k < length; ++k) {
        const HarmonicGroup* group = run.groups[k];
        // A steady contour has a single frequency, at index 0, so later frames must not write one.
        // The harmonics below follow the same rule.
        const bool writesFrequency = !steady || k == 0;
        if (group) {
            if (writesFrequency) {
                contour->frequency[k] = group->fundamental;
                contour->analysedFrequency[k] = FloatBits(group->fundamental);
            }
            contour->frameWord[k] = group->pan;
            double level = 0;
            for (const HarmonicSlot& slot : group->slots) level += slot.partial.amplitude;
            // By now the level-sum field holds the group's inharmonicity.
            weighted += double(group->levelSum) * level;
            total += level;
        } else if (k == 0) {
            contour->frequency[0] = 0;
            contour->analysedFrequency[0] = 0;
        } else if (!steady) {
            // A null group is a short gap that FindNextRun bridged; the frame before is repeated,
            // so the pitch does not fall to 0 inside a note.
            contour->frequency[k] = contour->frequency[k - 1];
            contour->analysedFrequency[k] = contour->analysedFrequency[k - 1];
            contour->frameWord[k] = contour->frameWord[k - 1];
        }
    }
    // Mean inharmonicity weighted by loudness, so faint frames count little. Two frames with B
    // 0.0002 at level 300 and 0.0004 at level 100 give (0.06 + 0.04) / 400 = 0.00025. A silent run
    // gives 0 rather than a division by zero.
    contour->inharmonicity = total > 0 ? float(weighted / total) : 0.0f;

    for (int32_t h = 0; h < kMaxHarmonics; ++h) {
        HarmonicTrack* track = contour->harmonics[h];
        contour->seriesCount[h] = 1;
        track->mark = 0;
        track->number = steady ? 0 : uint8_t(h + 1);
        for (uint32_t k = 0; k < length; ++k) {
            const HarmonicGroup* group = run.groups[k];
            const bool writesFrequency = !steady || k == 0;
            if (group || k == 0) {
                SlicePartial partial{};
                // A harmonic not measured at this frame stays all zero, whatever its slot holds.
                // Only a frame whose whole group is absent repeats the previous values.
                if (group && group->slots[h].measure != 0) partial = group->slots[h].partial;
                track->amplitude[k] = AmplitudeWord(partial.amplitude);
                track->phase[k] = partial.phasePair;
                if (writesFrequency) track->frequency[k] = partial.frequency;
            } else {
                track->amplitude[k] = track->amplitude[k - 1];
                track->phase[k] = track->phase[k - 1];
                if (writesFrequency) track->frequency[k] = track->frequency[k - 1];
            }
        }
    }

    double& levelMax = steady ? g_bandLevelMax : g_pitchedLevelMax;
    for (uint32_t k = 0; k < length; ++k)
        levelMax =
            std::max(levelMax, SumHarmonicAmplitudes(contour, first + int32_t(k), 0, 0, nullptr));
    return contour;
}

// Pitch, level and MIDI pitch of a chord entry from its contour.
void SetEntryFromContour(NoteRecord* note, int32_t entry) {
    ChordEntry& chord = note->chord[entry];
    chord.frequency = ContourRepresentativePitch(chord.contour, 0);
    chord.level = static_cast<uint32_t>(ChordEntryPeakLevel(note, entry));
    // Adding 0.5 before the truncation rounds to the nearest semitone: 59.7 becomes 60.
    chord.midiPitch = static_cast<uint8_t>(int32_t(FrequencyToPitch(chord.frequency, 440) + 0.5f));
}

// Later notes that ended before the continued note and repeat its pitch were
// made from the same sound while the next job's analysis was better centred.
void RemoveLaterDuplicates(int32_t continued, int32_t entry, bool steady) {
    NoteList& list = g_tracks[g_currentTrack].noteLists[0];
    // End and pitch are copied before the loop, since deletions change the list. Walking backwards
    // keeps the indices still to be visited valid.
    const float end = list.notes[continued].end;
    const uint8_t pitch = list.notes[continued].chord[entry].midiPitch;
    for (int32_t n = int32_t(list.count) - 1; n > continued; --n) {
        if (!(list.notes[n].end < end)) continue;
        for (int32_t e = int32_t(list.notes[n].chordCount) - 1; e >= 0; --e) {
            const ChordEntry& chord = list.notes[n].chord[e];
            if (!chord.contour || IsSteadyBit(chord.contour) != steady || chord.midiPitch != pitch)
                continue;
            // Read before the deletion: once the note's only entry is gone, the note at index n
            // must not be looked at again.
            const bool whole = list.notes[n].chordCount < 2;
            DeleteChordEntry(n, uint8_t(e));
            if (whole) break;
        }
    }
}

// Extends the note the run continues.  True when the run was used (merged, or
// freed after a failed merge).
bool ContinueNote(NoteContour* contour, int32_t a, double framePeriod) {
    // A false return leaves the contour untouched and still owned by the caller, as frames are cut
    // only after the last test that can reject a note. After true the contour has been freed.
    TrackRecord& track = g_tracks[g_currentTrack];
    NoteList& list = track.noteLists[0];
    const bool steady = (contour->flags & kContourSteady) != 0;
    const int32_t first = contour->firstFrame;
    const int32_t end = contour->endFrame;
    // At least 30 ms of frames, and never fewer than one; with 10 ms frames this is 3.
    const int32_t shortest = std::max(1, int32_t(0.03 / framePeriod + 0.5));
    for (int32_t n = int32_t(list.count) - 1; n >= 0; --n) {
        NoteRecord* note = &list.notes[n];
        // The half millisecond keeps a time stored as float just below a frame boundary from being
        // truncated to the frame before.
        const int32_t s = int32_t((note->start + 0.0005) / framePeriod);
        const int32_t e = int32_t((note->end + 0.0005) / framePeriod);
        // At most one frame may lie between the note's end and the run: a note ending at frame 100
        // accepts a run from 101 but not from 102.
        if (first - e >= 2) continue;
        for (int32_t entry = 0; entry < note->chordCount; ++entry) {
            NoteContour* old = note->chord[entry].contour;
            if (!old || ((old->flags & kContourSteady) != 0) != steady ||
                old->sourceId != contour->sourceId)
                continue;
            NoteContour* entryContour = nullptr;
            const int32_t oldFrame = NoteEntryContour(note, entry, e - 1, &entryContour);
            const double oldPitch = PitchOf(ContourFundamentalAt(entryContour, oldFrame));
            // Both pitches are taken at the note's last frame if the run covers it, otherwise at
            // the run's nearest frame. A steady contour has one frequency, so its first frame
            // serves.
            const int32_t newFrame = steady ? first : std::min(std::max(e - 1, first), end - 1);
            const double newPitch = PitchOf(ContourFundamentalAt(contour, newFrame));
            if (!(std::fabs(oldPitch - newPitch) <= 1) || s > end) continue;
            if (first < s) {
                // A run that began before the note is cut to the note's start, and must reach more
                // than the shortest length past it to be used.
                if (end <= s + shortest) continue;
                DeleteContourFrames(contour, first, s - first);
            }
            // From run frames to frames counted from the note's start, the time line of the old
            // contour; MergeContours compares the two directly.
            contour->firstFrame -= s;
            contour->endFrame -= s;
            const bool merged = MergeContours(old, contour);
            FreeContour(contour);
            // The contour is already freed, so even a failed merge reports the run as used;
            // otherwise the caller would go on with a dangling pointer.
            if (!merged) return true;
            const float newEnd = float(old->endFrame * framePeriod + note->start);
            note->analysedEnd = note->end = note->notatedEnd = newEnd;
            SetEntryFromContour(note, entry);
            const bool lastNote = n + 1 == int32_t(list.count);
            // Duplicates are looked for only if the note's old end lies before the frame where
            // this pass begins and other notes follow it in the list.
            if (!(int64_t(track.notesDoneFrame) + a <= e) && !lastNote)
                RemoveLaterDuplicates(n, entry, steady);
            return true;
        }
    }
    return false;
}

}  // namespace

int32_t FindNextRun(SliceRun* run, uint32_t maximum, uint32_t* cursor) {
    // Returns the slice where the next run starts, or -1 when none is left. The cursor stays on
    // that slice, since it may hold further groups; the in-note marks keep a group from being
    // taken twice. Null entries in the run stand for bridged gaps.
    const double framePeriod = g_tracks[g_currentTrack].secondsPerFrame;
    const uint32_t ready = ReadySlices();
    run->length = 0;
    if (!g_sliceBuffer || maximum == 0 || !(framePeriod > 0)) {
        *cursor = ready;
        return -1;
    }
    // Longest gap a pitched run may bridge, 25 ms rounded: 3 frames at 10 ms. A band run ends at
    // its first missing frame.
    const uint32_t gapLimit = uint32_t(0.025 / framePeriod + 0.5001);
    for (uint32_t j = *cursor; j < ready; ++j) {
        AnalysisSlice& slice = g_sliceBuffer[j];
        for (uint32_t g = 0; g < slice.groupCount; ++g) {
            HarmonicGroup& head = slice.groups[g];
            if ((head.flags & kGroupInNote) || head.group == -1) continue;
            head.flags |= kGroupInNote;
            run->groups[0] = &head;
            run->length = 1;
            // A run in the last ready slice waits for no one: it is dropped.
            if (j + 1 == ready) continue;
            const uint16_t band = head.flags & kGroupBand;
            const uint32_t allowedGap = band ? 0 : gapLimit;
            // Before a first gap is bridged, about 50 ms of found groups must follow the head: 5
            // at 10 ms frames.
            uint32_t stable = uint32_t(0.05 / framePeriod + 0.5001);
            uint32_t stretch = 0;
            uint32_t gap = 0;
            *cursor = j;
            for (uint32_t h = j + 1; h < ready; ++h) {
                AnalysisSlice& next = g_sliceBuffer[h];
                HarmonicGroup* found = nullptr;
                for (uint32_t x = 0; x < next.groupCount && !found; ++x) {
                    HarmonicGroup& candidate = next.groups[x];
                    if (!(candidate.flags & kGroupInNote) && candidate.group != -1 &&
                        (candidate.flags & kGroupBand) == band && candidate.group == head.group)
                        found = &candidate;
                }
                if (found) {
                    if (run->length >= maximum) return int32_t(j);
                    found->flags |= kGroupInNote;
                    run->groups[run->length++] = found;
                    if (gap > 0) {
                        // After a gap, the sound must last at least as long as that gap before
                        // another is bridged, so scattered fragments do not chain into one long
                        // run.
                        stable = gap;
                        stretch = 1;
                    } else {
                        stretch += 1;
                    }
                    gap = 0;
                    if (h + 1 == ready) return int32_t(j);
                    continue;
                }
                gap += 1;
                if (gap > allowedGap || stretch < stable || h + 1 == ready ||
                    run->length >= maximum) {
                    // Takes back the nulls already added for this gap. With a limit of 3, the
                    // fourth missing frame arrives with gap 4 and three nulls in the run, so 3 are
                    // removed.
                    run->length -= gap - 1;
                    return int32_t(j);
                }
                run->groups[run->length++] = nullptr;
            }
            return int32_t(j);
        }
    }
    run->length = 0;
    *cursor = ready;
    return -1;
}

// Appends the later-ending part of one contour to whichever starts first; on equal starts, a is
// kept. The other is cleared, on failure too, but its record stays the caller's to free. If the
// earlier contour already reaches as far, nothing is copied.
bool MergeContours(NoteContour* a, NoteContour* b) {
    NoteContour* target = a->firstFrame <= b->firstFrame ? a : b;
    NoteContour* source = target == a ? b : a;
    if (target->endFrame < source->endFrame) {
        const int32_t oldEnd = target->endFrame;
        const int32_t frames = source->endFrame - target->firstFrame;
        if ((frames > target->capacityFrames && !ResizeContour(target, frames)) ||
            !RestrideContour(target, frames)) {
            ClearContour(source);
            return false;
        }
        // The end moves only after the arrays have room, so a failed resize leaves the old end in
        // place.
        target->endFrame = source->endFrame;
        const bool steady = (target->flags & kContourSteady) != 0;
        const int32_t base = target->firstFrame;
        // The source replaces at most the last half block of the target. With an old end of 100
        // and 64 block frames, a source from 50 takes over at 68, one from 80 at 80, and one from
        // 105 leaves 100 to 104 to be filled as a gap.
        const int32_t from =
            std::max(oldEnd - int32_t(g_blockFrames / 2), std::min(oldEnd, source->firstFrame));
        // Between the two: the last pitch held, without sound.
        float heldPitch = 0;
        int16_t heldPan = 0;
        // Searches back past frames without pitch; if there is none with a pitch, the gap keeps 0.
        for (int32_t f = oldEnd - 1; f >= base && !steady; --f) {
            if (target->frequency[f - base] != 0) {
                heldPitch = target->frequency[f - base];
                heldPan = target->frameWord ? target->frameWord[f - base] : 0;
                break;
            }
        }
        for (int32_t f = from; f < source->firstFrame; ++f) {
            const int32_t i = f - base;
            if (f >= oldEnd) {
                if (!steady) target->frequency[i] = heldPitch;
                if (target->frameWord) target->frameWord[i] = heldPan;
            }
            if (!steady && target->analysedFrequency) target->analysedFrequency[i] = 0;
            for (int32_t h = 0; h < target->harmonicCount; ++h) {
                HarmonicTrack* track = target->harmonics[h];
                if (!track) continue;
                track->amplitude[i] = 0;
                track->phase[i] = 0;
                if (!steady) track->frequency[i] = 0;
            }
        }
        for (int32_t f = std::max(from, source->firstFrame); f < source->endFrame; ++f) {
            const int32_t i = f - base;
            const int32_t j = f - source->firstFrame;
            if (!steady) {
                target->frequency[i] = source->frequency ? source->frequency[j] : 0;
                if (target->analysedFrequency)
                    target->analysedFrequency[i] =
                        source->analysedFrequency ? source->analysedFrequency[j] : 0;
            }
            if (target->frameWord)
                target->frameWord[i] = source->frameWord ? source->frameWord[j] : 0;
            for (int32_t h = 0; h < target->harmonicCount; ++h) {
                HarmonicTrack* track = target->harmonics[h];
                if (!track) continue;
                const HarmonicTrack* copied =
                    h < source->harmonicCount ? source->harmonics[h] : nullptr;
                // Harmonics the source does not have are silenced, as the extended arrays must be
                // filled for every harmonic track of the target.
                track->amplitude[i] = copied ? copied->amplitude[j] : 0;
                track->phase[i] = copied ? copied->phase[j] : 0;
                if (!steady) track->frequency[i] = copied ? copied->frequency[j] : 0;
            }
        }
    }
    ClearContour(source);
    return true;
}

bool BuildNotesFromSlices(int32_t start, int32_t stop) {
    if (g_currentTrack < 0 || g_currentTrack >= kMaxTracks || !g_sliceBuffer) return true;
    TrackRecord& track = g_tracks[g_currentTrack];
    const double framePeriod = track.secondsPerFrame;
    if (!(framePeriod > 0)) return true;
    const int64_t done = track.notesDoneFrame;
    // From run frames to slice indices: with 200 frames done, start 210 and stop 260 become 10 and
    // 60. Frames already done clamp to 0.
    const int32_t a = int32_t(std::max<int64_t>(0, start - done));
    const int32_t b = int32_t(std::max<int64_t>(0, stop - done));
    const uint32_t ready = ReadySlices();
    // Marks from an earlier pass are removed so that its groups can form runs again; a run
    // reaching back before the start is how an existing note gets continued.
    for (uint32_t s = 0; s < ready; ++s)
        for (uint32_t g = 0; g < g_sliceBuffer[s].groupCount; ++g)
            g_sliceBuffer[s].groups[g].flags &= uint16_t(~kGroupInNote);

    // A run holds at most 30 seconds, 3000 frames of 10 ms.
    const uint32_t maximum = uint32_t(30 / framePeriod);
    std::vector<HarmonicGroup*> storage(std::max<uint32_t>(maximum, 1));
    SliceRun run{storage.data(), 0};
    uint32_t cursor = 0;
    for (;;) {
        const int32_t slice = FindNextRun(&run, maximum, &cursor);
        // Runs come in ascending order of first slice, so the first one at or beyond the stop ends
        // the search.
        if (slice < 0 || slice >= b) break;
        uint32_t length = run.length;
        if (int64_t(slice) + length < a) continue;
        uint32_t longest = 0;
        for (uint32_t k = 0, stretch = 0; k < length; ++k) {
            stretch = run.groups[k] ? stretch + 1 : 0;
            longest = std::max(longest, stretch);
        }
        bool open = false;
        if (int64_t(slice) + length >= b) {
            // A run that reaches the stop is cut there and its contour flagged as continuing.
            length = uint32_t(b - slice);
            open = true;
        }
        while (length > 0 && !run.groups[length - 1]) --length;
        // The run needs 10 ms of unbroken groups somewhere; bridged gaps do not count. The stretch
        // is measured before the cut at the stop.
        if (length == 0 || longest * framePeriod < 0.01) continue;

        const int32_t first = int32_t(done) + slice;
        NoteContour* contour = MakeRunContour(run, length, first, open);
        if (!contour) continue;
        // Only a run present at or before the start can belong to an existing note. One that began
        // earlier and finds no note is dropped below, while one starting exactly there may become
        // a new note.
        if (slice <= a && ContinueNote(contour, a, framePeriod)) continue;
        if (slice < a) {
            FreeContour(contour);
            continue;
        }
        // Saved now, because the contour's frames are shifted to the note's start before the
        // function is done with it.
        const int32_t end = contour->endFrame;
        if (!MVAddNote(uint32_t(g_currentTrack), 0)) {
            FreeContour(contour);
            return true;
        }
        NoteList& list = track.noteLists[0];
        // The new note is the last in the list, and is looked up only after the add has changed
        // the list.
        NoteRecord* note = &list.notes[list.count - 1];
        InitNoteRecord(note, 1);
        note->analysedStart = note->start = note->notatedStart = float(first * framePeriod);
        note->analysedEnd = note->end = note->notatedEnd = float(end * framePeriod);
        note->chord[0].contour = contour;
        contour->id = g_contourIdCounter++;
        contour->endFrame -= first;
        contour->firstFrame = 0;
        // Comes last, since it reads pitch and level through the chord entry's contour, whose
        // frames must already count from the note's start.
        SetEntryFromContour(note, 0);
    }
    return true;
}
