// Contour edits tied to notes: creation, range copies, legato phases,
// stretching, padding, levels and gains, value accessors and the caches.
#include "model/contour_edits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/analysis_setup.h"
#include "engine/contour_list.h"
#include "model/contour.h"
#include "model/effects.h"
#include "model/globals.h"
#include "model/internal/alloc.h"
#include "model/internal/contour_math.h"
#include "model/note_order.h"
#include "model/selection.h"
#include "model/timebase.h"

// Owned slots: a filled slot holds a contour that FreePreviewContours releases, and null means the
// slot is empty, which is also the state at start-up.
NoteContour* g_previewContours[kPreviewContourCount] = {};

namespace {

using contour_math::ClampAmplitude;
using contour_math::CurrentSecondsPerFrame;
using contour_math::CurrentList;
using contour_math::IsSteady;

// Written as the phase wherever there is none to copy: beside zero amplitudes in cleared or padded
// frames, and beside copied amplitudes when the source track has no phase array.
constexpr uint32_t kNoPhase = 0xFFFF;

// Both bounds matter: chordCount says how many entries are in use, kMaxChordEntries how many the
// array can hold. A valid entry may still have a null contour, so callers test the result. The
// pointer is borrowed; the note's entry keeps it.
NoteContour* EntryContour(const NoteRecord* note, int32_t entry) {
    if (!note || entry < 0 || entry >= note->chordCount || entry >= kMaxChordEntries)
        return nullptr;
    return note->chord[entry].contour;
}

// A steady contour stores one frequency for its whole length, so frame 7 reads index 0 there and
// index 7 in any other contour. Amplitudes and phases are stored per frame in both kinds and must
// not be indexed through this.
size_t FrequencyIndex(const NoteContour* contour, size_t i) {
    return IsSteady(contour) ? 0 : i;
}

// Raises the contour's harmonic count to count, laying its storage out anew;
// the new harmonics take the series counts of like and are empty.
bool GrowHarmonics(NoteContour* contour, int32_t count, const NoteContour* like) {
    const int32_t old = contour->harmonicCount;
    for (int32_t j = old; j < count; ++j) {
        contour->harmonics[j] = nullptr;
        contour->seriesCount[j] = like->seriesCount[j];
    }
    // The raised count has to be in place before the duplication, since the copy takes its layout
    // from this record. The old count is kept for the failure path, where the extra slots simply
    // fall outside it again.
    contour->harmonicCount = static_cast<uint8_t>(count);
    NoteContour* grown = nullptr;
    if (!DuplicateContour(contour, &grown, false)) {
        FreeContour(grown);
        contour->harmonicCount = static_cast<uint8_t>(old);
        return false;
    }
    // The old arrays go only now that the copy exists, so a failed duplication leaves the
    // contour's data as it was. The record itself stays at its address, and pointers to it held by
    // a note remain valid; pointers to its tracks do not.
    FreeContourArrays(contour);
    contour->frequency = grown->frequency;
    contour->analysedFrequency = grown->analysedFrequency;
    contour->frameWord = grown->frameWord;
    contour->trackPool = grown->trackPool;
    contour->frequencyPool = grown->frequencyPool;
    contour->amplitudePool = grown->amplitudePool;
    contour->phasePool = grown->phasePool;
    // The track pointers refer to the duplicate's pools, so they must move together with those
    // pools.
    std::memcpy(contour->harmonics, grown->harmonics, sizeof contour->harmonics);
    contour->capacityFrames = grown->capacityFrames;
    // Frees just the emptied record. FreeContour here would also release the arrays that contour
    // has taken over.
    Model_Free(grown);
    return true;
}

}  // namespace

// Builds a flat contour for a chord entry: the entry's frequency throughout, its level on the
// first harmonic and zero on the others. A template lends its flags, harmonic count and series
// counts, but none of its sample data. The entry is not checked against chordCount, so it can be
// built before it is counted. If allocation fails, the entry ends with a null contour and its
// former contour is lost.
bool CreateNoteContour(NoteRecord* note, int32_t entry, const NoteContour* templateContour) {
    if (!note || entry < 0 || entry >= kMaxChordEntries) return false;
    ChordEntry& chord = note->chord[entry];
    // The template's shape, read before the record is cleared (it may be the
    // entry's own contour).
    uint8_t series[kMaxHarmonics];
    const bool withTemplate = templateContour != nullptr;
    if (withTemplate) std::memcpy(series, templateContour->seriesCount, sizeof series);
    const int32_t harmonics = withTemplate ? templateContour->harmonicCount : 0;
    const uint16_t flags = withTemplate ? templateContour->flags : 0;

    NoteContour* contour = chord.contour;
    // An existing record is reused in place, so its address survives a successful rebuild.
    if (!contour) contour = NewContourRecord();
    if (!contour) return false;
    // Must precede the memset, which wipes the array pointers that ClearContour still needs to
    // find.
    ClearContour(contour);
    std::memset(contour, 0, sizeof *contour);
    // A rebuilt contour gets a new id too, even though its record is the old one.
    contour->id = g_contourIdCounter++;

    const float ratio = NoteStretchRatio(note);
    const int32_t startFrame = TimeToFrame(-1, note->start);
    const int32_t endFrame = TimeToFrame(-1, note->end);
    // The stretch ratio is timeline frames per contour frame. A note spanning 51 frames at ratio 2
    // gets 25.5 + 0.5 = 26 contour frames. The lower bound of 1 keeps a very short note from
    // asking for empty arrays.
    const int32_t frames =
        std::max(1, static_cast<int32_t>((endFrame - startFrame) / ratio + 0.5f));
    // Set before the allocation so that the arrays are laid out under the same flags, steady or
    // not, that decide the indexing below.
    contour->flags = flags;
    if (!AllocContourArrays(contour, frames, withTemplate ? series : nullptr, harmonics)) {
        FreeContour(contour);
        chord.contour = nullptr;
        return false;
    }
    chord.contour = contour;
    contour->harmonicCount = static_cast<uint8_t>(withTemplate ? harmonics : kMaxHarmonics);
    contour->firstFrame = 0;
    contour->endFrame = frames;
    for (int32_t h = 0; h < contour->harmonicCount; ++h) {
        // Harmonic numbers count from 1, while the array index counts from 0.
        contour->harmonics[h]->number = static_cast<uint8_t>(h + 1);
        contour->harmonics[h]->mark = 0;
    }
    // A note that covers less than one timeline frame still gets one contour frame, but a silent
    // one.
    const bool spans = endFrame - startFrame >= 1;
    const uint16_t level = spans ? ClampAmplitude(chord.level + 0.5) : 0;
    uint32_t frequencyBits;
    // analysedFrequency holds the bit pattern of a float in an integer array, so the value is
    // moved with memcpy; a plain assignment would convert 440.0 to the integer 440.
    std::memcpy(&frequencyBits, &chord.frequency, sizeof frequencyBits);
    const bool steady = IsSteady(contour);
    for (int32_t i = 0; i < frames; ++i) {
        if (!steady || i == 0) {
            contour->frequency[i] = chord.frequency;
            contour->analysedFrequency[i] = frequencyBits;
        }
        contour->frameWord[i] = 0;
        for (int32_t h = 0; h < contour->harmonicCount; ++h) {
            HarmonicTrack* track = contour->harmonics[h];
            for (int32_t s = 0; s < contour->seriesCount[h]; ++s) {
                // Series lie one after another, each frames long. With 100 frames, frame 5 of
                // series 2 is at 2 * 100 + 5 = 205. Changing the frame count therefore moves the
                // data of all series but the first.
                const size_t at = static_cast<size_t>(s) * frames + i;
                track->amplitude[at] = h == 0 ? level : 0;
                track->phase[at] = 0;
                if (!steady)
                    track->frequency[at] = 0.0f;
                else if (i == 0)
                    track->frequency[s] = 0.0f;
            }
        }
    }
    for (InstrumentCandidate& candidate : contour->candidates)
        candidate = InstrumentCandidate{kNoInstrument, 0, 0, 0.0f};
    return true;
}

// Copies the timeline frames from first up to, not including, end into the destination entry,
// blending the contour-wide values as well. A -1 in either bound selects the source contour's
// whole span. Destination frames with no source frame behind them are silenced. A source entry
// without a contour is accepted and silences an explicit range, but source itself must not be
// null, since its start time is read regardless.
void CopyContourRange(NoteRecord* destination, int32_t de, const NoteRecord* source, int32_t se,
                      int32_t first, int32_t end, int32_t skip) {
    NoteContour* to = EntryContour(destination, de);
    if (!to || !to->frequency) return;
    const NoteContour* from = EntryContour(source, se);
    // A contour without frequency data counts as no contour, which leads to the clearing branch
    // below.
    if (from && !from->frequency) from = nullptr;
    const int32_t sourceStart = TimeToFrame(-1, source->start);
    if (first == -1 || end == -1) {
        const int32_t start = std::max(sourceStart, 0);
        // With no source contour the whole-span request becomes the empty range 0 to 0, so nothing
        // is cleared.
        first = from ? start + from->firstFrame : 0;
        end = from ? start + from->endFrame : 0;
    }
    if (from && to->harmonicCount < from->harmonicCount) {
        const int32_t old = to->harmonicCount;
        // Growth comes before any sample is written, so running out of memory here leaves the
        // destination's data unchanged.
        if (!GrowHarmonics(to, from->harmonicCount, from)) return;
        for (int32_t h = old; h < to->harmonicCount; ++h) {
            to->harmonics[h]->number = from->harmonics[h] ? from->harmonics[h]->number : 0;
            to->harmonics[h]->mark = from->harmonics[h] ? from->harmonics[h]->mark : 0;
        }
    }
    // Turns the first timeline frame into a contour frame of each note. With a source starting at
    // frame 10 and a ratio of 2, first = 30 gives (30 - 10) / 2 + 0.5 = 10.5, so i0 is 10. The
    // destination does the same with its own start and ratio.
    const int32_t i0 =
        static_cast<int32_t>((first - sourceStart) / NoteStretchRatio(source) + 0.5f);
    const int32_t j0 = static_cast<int32_t>(
        (first - TimeToFrame(-1, destination->start)) / NoteStretchRatio(destination) + 0.5f);

    if (from) {
        // Inharmonicity is one value per contour, so the two are averaged, weighted by summed
        // amplitude: the source from i0 on, the destination over its leading j0 - i0 frames. Sums
        // of 300 and 100 give weights 0.75 and 0.25. This must run before the copy overwrites
        // destination amplitudes.
        double sourceEnergy = 0;
        for (int32_t i = std::max(i0, from->firstFrame); i < from->endFrame; ++i)
            sourceEnergy += SumHarmonicAmplitudes(from, i, 0, 0, nullptr);
        double destinationEnergy = 0;
        for (int32_t i = to->firstFrame; i < std::min(to->endFrame, to->firstFrame + j0 - i0); ++i)
            destinationEnergy += SumHarmonicAmplitudes(to, i, 0, 0, nullptr);
        const double energy = sourceEnergy + destinationEnergy;
        // Avoids dividing by zero when both sides are silent; both weights are then 0, and so is
        // the resulting inharmonicity.
        const double sourceWeight = energy != 0 ? sourceEnergy / energy : sourceEnergy;
        const double destinationWeight =
            energy != 0 ? destinationEnergy / energy : destinationEnergy;
        to->inharmonicity = static_cast<float>(from->inharmonicity * sourceWeight +
                                               to->inharmonicity * destinationWeight);
        to->flags |= from->flags;
        const int32_t effects = std::min<int32_t>(from->effectCount, kMaxContourEffects);
        for (int32_t e = 0; e < effects; ++e) {
            const ContourEffect& effect = from->effects[e];
            AdjustContourEffect(to, effect.type, effect.amount, effect.variant, effect.rate);
        }
    }

    // Old and new contour may differ in length, so each needs its own stride to find a series.
    const int32_t toFrames = ContourFrames(to);
    const int32_t fromFrames = from ? ContourFrames(from) : 0;
    for (int32_t k = 0; k < end - first; ++k) {
        const int32_t j = j0 + k;
        // j only rises, so once past the end nothing further can fit. Frames ahead of firstFrame
        // are merely skipped, as later ones may still land inside.
        if (j >= to->endFrame) break;
        if (i0 + k < skip || j < to->firstFrame) continue;
        // skip delays the source: with i0 = 0 and skip = 3, the first three destination frames are
        // left as they are and the fourth receives source frame 0.
        const int32_t i = i0 + k - skip;
        const size_t jIndex = static_cast<size_t>(j - to->firstFrame);
        const bool inside = from && i >= from->firstFrame && i < from->endFrame;
        if (inside) {
            const size_t iIndex = static_cast<size_t>(i - from->firstFrame);
            to->frequency[FrequencyIndex(to, jIndex)] =
                from->frequency[FrequencyIndex(from, iIndex)];
            if (to->analysedFrequency)
                to->analysedFrequency[FrequencyIndex(to, jIndex)] =
                    from->analysedFrequency ? from->analysedFrequency[FrequencyIndex(from, iIndex)]
                                            : 0u;
            if (to->frameWord)
                to->frameWord[jIndex] = from->frameWord ? from->frameWord[iIndex] : int16_t{0};
            for (int32_t h = 0; h < std::min(from->harmonicCount, to->harmonicCount); ++h) {
                HarmonicTrack* out = to->harmonics[h];
                const HarmonicTrack* in = from->harmonics[h];
                if (!out) continue;
                for (int32_t s = 0; s < to->seriesCount[h]; ++s) {
                    const size_t at = static_cast<size_t>(s) * toFrames + jIndex;
                    // Track frequencies of a steady contour hold one value per series, so the
                    // series number alone is the index.
                    const size_t frequencyAt = IsSteady(to) ? static_cast<size_t>(s) : at;
                    if (in && s < from->seriesCount[h]) {
                        const size_t src = static_cast<size_t>(s) * fromFrames + iIndex;
                        out->amplitude[at] = in->amplitude ? in->amplitude[src] : 0;
                        out->phase[at] = in->phase ? in->phase[src] : kNoPhase;
                        out->frequency[frequencyAt] =
                            in->frequency
                                ? in->frequency[IsSteady(from) ? static_cast<size_t>(s) : src]
                                : 0.0f;
                    } else {
                        // The destination can have more series than the source; the surplus ones
                        // are silenced so that no old sound remains in the copied frame.
                        out->amplitude[at] = 0;
                        out->phase[at] = kNoPhase;
                        out->frequency[frequencyAt] = 0.0f;
                    }
                }
            }
        } else {
            // The single frequency of a steady contour serves its other frames too, so clearing
            // one frame must leave it alone.
            if (!IsSteady(to)) {
                to->frequency[jIndex] = 0.0f;
                if (to->analysedFrequency) to->analysedFrequency[jIndex] = 0;
            }
            if (to->frameWord) to->frameWord[jIndex] = 0;
            for (int32_t h = 0; h < to->harmonicCount; ++h) {
                HarmonicTrack* out = to->harmonics[h];
                if (!out) continue;
                for (int32_t s = 0; s < to->seriesCount[h]; ++s) {
                    const size_t at = static_cast<size_t>(s) * toFrames + jIndex;
                    out->amplitude[at] = 0;
                    out->phase[at] = kNoPhase;
                    if (!IsSteady(to)) out->frequency[at] = 0.0f;
                }
            }
        }
    }
}

namespace {

// Steady contours and those flagged as legato are never picked as a neighbour, whether looking
// backward or forward.
bool LegatoCandidate(const NoteContour* contour) {
    return contour && contour->frequency && !(contour->flags & (kContourSteady | kContourLegato));
}

// endFrame is exclusive, hence the last frame is endFrame - 1.
float LastFrequency(const NoteContour* contour) {
    return ContourFundamentalAt(contour, contour->endFrame - 1);
}

float FirstFrequency(const NoteContour* contour) {
    return ContourFundamentalAt(contour, contour->firstFrame);
}

// The allowed pitch jump in hertz grows with frequency but never drops below 6. At 440 Hz it is
// about 16.9; at 100 Hz the quotient is about 3.8, so 6 applies.
float LegatoTolerance(float hz) {
    return std::max(hz / 25.97573f, 6.0f);
}

}  // namespace

// Realigns the phases of a note's first chord entry to the note it continues from, if there is
// one. With propagate set, it then walks forward through the notes that continue from this one and
// realigns each in turn, since each depends on the phases of the one before.
void AlignLegatoPhases(bool resetInharmonicity, int32_t note, const NoteContour* reference,
                       const NoteRecord* referenceNote, bool propagate) {
    NoteList* list = CurrentList();
    if (!list || note < 0 || static_cast<uint32_t>(note) >= list->count) return;
    // Two notes count as adjoining when the end of one and the start of the other differ by less
    // than half a frame.
    const double halfFrame = CurrentSecondsPerFrame() / 2;
    NoteRecord* current = &list->notes[note];
    NoteContour* contour = EntryContour(current, 0);
    if (!contour || !contour->frequency) return;
    const float first = FirstFrequency(contour);
    int32_t predecessor = -1;
    float closest = 0;
    // Walking back can stop at the first start more than 18 seconds earlier because the list is
    // expected in order of start time. A longer predecessor is therefore not found.
    for (int32_t d = note - 1; d >= 0 && list->notes[d].start + 18 >= current->start; --d) {
        const NoteRecord& earlier = list->notes[d];
        const NoteContour* candidate = EntryContour(&earlier, 0);
        if (!(std::fabs(earlier.end - current->start) < halfFrame) || !LegatoCandidate(candidate))
            continue;
        // Several notes of a chord may end at this point, so the one whose last frequency is
        // nearest to this note's first wins.
        const float distance = std::fabs(LastFrequency(candidate) - first);
        if (predecessor < 0 || distance < closest) {
            predecessor = d;
            closest = distance;
        }
    }
    // Even the nearest candidate is dropped if the jump is too wide; the note is then realigned
    // without a predecessor.
    if (predecessor >= 0 && closest > LegatoTolerance(first)) predecessor = -1;
    const NoteRecord* before = predecessor >= 0 ? &list->notes[predecessor] : nullptr;
    RealignContourPhases(contour, resetInharmonicity, NoteStretchRatio(current), reference,
                         NoteStretchRatio(referenceNote ? referenceNote : current),
                         before ? EntryContour(before, 0) : nullptr,
                         before ? NoteStretchRatio(before) : 1.0f);
    if (!propagate) return;
    int32_t last = note;
    for (;;) {
        const NoteRecord& aligned = list->notes[last];
        const float lastHz = LastFrequency(EntryContour(&aligned, 0));
        int32_t next = -1;
        float nearest = 0;
        for (uint32_t n = static_cast<uint32_t>(last) + 1; n < list->count; ++n) {
            const NoteRecord& later = list->notes[n];
            // Relies on the same start order: no later note can adjoin once one starts beyond the
            // window.
            if (later.start > aligned.end + halfFrame) break;
            if (!(std::fabs(later.start - aligned.end) < halfFrame)) continue;
            // Selected notes are passed over, so the chain either goes on through an unselected
            // neighbour or ends here.
            if (IsNoteSelected(-1, static_cast<int32_t>(n))) continue;
            const NoteContour* candidate = EntryContour(&later, 0);
            if (!LegatoCandidate(candidate)) continue;
            const float distance = std::fabs(FirstFrequency(candidate) - lastHz);
            if (next < 0 || distance < nearest) {
                next = static_cast<int32_t>(n);
                nearest = distance;
            }
        }
        if (next < 0 || nearest > LegatoTolerance(lastHz)) return;
        // Propagation is off in the nested call, which keeps the recursion one level deep; this
        // loop does the walking. The call searches for its own predecessor, by the same closeness
        // rule. As next is greater than last, the loop must end.
        AlignLegatoPhases(false, next, nullptr, nullptr, false);
        last = next;
    }
}

namespace {

// Value of new frame g x factor + q between old frames g and g + 1.
template <typename T>
double Between(const T* old, int32_t g, int32_t frames, int32_t q, int32_t factor) {
    const double here = old[g];
    // The last frame has no successor, and a zero successor is not a value to glide towards, so
    // both hold the current value. Otherwise, 100 followed by 200 with factor 4 gives 125 at q =
    // 1.
    if (g + 1 >= frames || old[g + 1] == 0) return here;
    return here + (static_cast<double>(old[g + 1]) - here) * q / factor;
}

// Makes the contour factor times as long by linear interpolation. It reads one frequency per frame
// and per series, so the contour must not be steady. Phases are not filled in here; the caller has
// to recompute them afterwards.
void StretchContour(NoteContour* contour, int32_t factor) {
    const int32_t frames = ContourFrames(contour);
    const int32_t stretched = frames * factor;
    // Old values by series, at the old stride.
    std::vector<float> frequency(contour->frequency, contour->frequency + frames);
    // Read as floats, since interpolating the stored integer bit patterns would give meaningless
    // frequencies. They are turned back into bits on writing.
    std::vector<float> analysed(static_cast<size_t>(frames), 0.0f);
    if (contour->analysedFrequency)
        std::memcpy(analysed.data(), contour->analysedFrequency, sizeof(float) * frames);
    std::vector<int16_t> pan;
    if (contour->frameWord) pan.assign(contour->frameWord, contour->frameWord + frames);
    std::vector<std::vector<uint16_t>> amplitudes(contour->harmonicCount);
    std::vector<std::vector<float>> frequencies(contour->harmonicCount);
    for (int32_t h = 0; h < contour->harmonicCount; ++h) {
        const HarmonicTrack* track = contour->harmonics[h];
        const size_t values = static_cast<size_t>(contour->seriesCount[h]) * frames;
        if (!track) continue;
        amplitudes[h].assign(track->amplitude, track->amplitude + values);
        frequencies[h].assign(track->frequency, track->frequency + values);
    }
    // The resize changes the storage that the old values sit in, so all of them have been copied
    // out by now.
    if (!ResizeContour(contour, stretched)) return;
    contour->endFrame = contour->firstFrame + stretched;
    for (int32_t g = 0; g < frames; ++g) {
        for (int32_t q = 0; q < factor; ++q) {
            const size_t at = static_cast<size_t>(g) * factor + q;
            contour->frequency[at] =
                static_cast<float>(Between(frequency.data(), g, frames, q, factor));
            if (contour->analysedFrequency) {
                const float value =
                    static_cast<float>(Between(analysed.data(), g, frames, q, factor));
                std::memcpy(&contour->analysedFrequency[at], &value, sizeof value);
            }
            // The frame word is repeated over the new frames, not interpolated.
            if (contour->frameWord) contour->frameWord[at] = pan[g];
            for (int32_t h = 0; h < contour->harmonicCount; ++h) {
                HarmonicTrack* track = contour->harmonics[h];
                if (!track) continue;
                for (int32_t s = 0; s < contour->seriesCount[h]; ++s) {
                    const size_t from = static_cast<size_t>(s) * frames;
                    const size_t to = static_cast<size_t>(s) * stretched + at;
                    track->amplitude[to] = ClampAmplitude(
                        Between(amplitudes[h].data() + from, g, frames, q, factor) + 0.5);
                    track->frequency[to] = static_cast<float>(
                        Between(frequencies[h].data() + from, g, frames, q, factor));
                }
            }
        }
    }
}

}  // namespace

// Gives the first chord entry of strongly stretched selected notes more frames, bringing its frame
// count closer to the note's timeline length. Steady contours are left out because they have no
// frequency per frame to interpolate.
void StretchSelectedNotes() {
    NoteList* list = CurrentList();
    if (!list) return;
    for (uint32_t i = 0; i < g_selectedNoteCount; ++i) {
        if (g_selectedNotes[i] >= list->count) continue;
        NoteRecord& note = list->notes[g_selectedNotes[i]];
        NoteContour* contour = EntryContour(&note, 0);
        if (!contour || !contour->frequency || IsSteady(contour)) continue;
        const float ratio = NoteStretchRatio(&note);
        if (!(ratio > 1.5f)) continue;
        // Rounds to a whole factor: a ratio of 1.6 gives 2, and 2.4 gives 2 as well. The test
        // above guarantees at least 2.
        const int32_t factor = static_cast<int32_t>(ratio + 0.5001f);
        const int32_t frames = ContourFrames(contour);
        if (frames <= 0) continue;
        StretchContour(contour, factor);
        if (!contour->frequency) continue;  // the resize failed
        // The analysed span grows with the contour: 2.0 to 3.0 with factor 2 becomes 2.0 to 4.0.
        // This comes before the phase recomputation, which asks for the stretch ratio again.
        note.analysedEnd = (note.analysedEnd - note.analysedStart) * factor + note.analysedStart;
        // The notes belong to the current track: its frame parameters apply.
        RecomputeContourPhases(contour, g_currentTrack, NoteStretchRatio(&note), false);
    }
}

// Appends silent frames to the note's contours where they end short of the note. Existing frames
// keep their values, and a contour that cannot be resized is passed over while the others are
// still handled.
void PadContoursToNoteLength(NoteRecord* note) {
    const double spf = CurrentSecondsPerFrame();
    if (!note || !(spf > 0)) return;
    const float secondsPerFrame = static_cast<float>(spf);
    for (int32_t e = 0; e < note->chordCount && e < kMaxChordEntries; ++e) {
        NoteContour* contour = note->chord[e].contour;
        if (!contour || !contour->frequency) continue;
        const int32_t frames = ContourFrames(contour);
        float covered = 0.0f;
        // Added up frame by frame in single precision, so the total carries accumulated rounding
        // and can differ slightly from a product. The comparison below allows a millisecond.
        for (int32_t i = 0; i < frames; ++i) covered += secondsPerFrame;
        const float length = note->end - note->start;
        if (!(covered < length - 0.001f)) continue;
        // The missing time in frames, plus one, is added to the end and cut to a whole number.
        // With 0.01 s frames, endFrame 90, 0.9 s covered and a length of 0.955 s: 5.5 + 90 + 1
        // gives 96.
        const int32_t newEnd =
            static_cast<int32_t>((length - covered) / spf + contour->endFrame + 1);
        const int32_t newFrames = newEnd - contour->firstFrame;
        if (newFrames <= frames) continue;
        // Resizing alone leaves the series at their old spacing; restriding moves them to the new
        // one. StretchContour needs no such step because it rewrites the values itself. endFrame
        // changes only after both succeed.
        if (!ResizeContour(contour, newFrames) || !RestrideContour(contour, newFrames)) continue;
        contour->endFrame = newEnd;
        uint32_t frequencyBits;
        std::memcpy(&frequencyBits, &note->chord[e].frequency, sizeof frequencyBits);
        const bool steady = IsSteady(contour);
        for (int32_t i = frames; i < newFrames; ++i) {
            if (!steady) {
                contour->frequency[i] = note->chord[e].frequency;
                if (contour->analysedFrequency) contour->analysedFrequency[i] = frequencyBits;
            }
            if (contour->frameWord) contour->frameWord[i] = 0;
            for (int32_t h = 0; h < contour->harmonicCount; ++h) {
                HarmonicTrack* track = contour->harmonics[h];
                if (!track) continue;
                for (int32_t s = 0; s < contour->seriesCount[h]; ++s) {
                    const size_t at = static_cast<size_t>(s) * newFrames + i;
                    track->amplitude[at] = 0;
                    track->phase[at] = kNoPhase;
                }
            }
        }
    }
}

// Measures the loudest summed amplitude near the start of the entry, on a processed copy, so the
// stored contour is not altered. The result is 255 when there is no contour or the copy cannot be
// made.
float ChordEntryPeakLevel(const NoteRecord* note, int32_t entry) {
    const NoteContour* contour = EntryContour(note, entry);
    if (!contour) return 255.0f;
    NoteContour* processed = nullptr;
    if (!DeriveProcessedContour(contour, &processed, NoteStretchRatio(note), kPurposeLevel, false,
                                false, -1, nullptr, 0.0f))
        return 255.0f;
    const int32_t frames = ContourFrames(processed);
    // The window is the first two thirds of the frames, but at most half a second. With 0.01 s
    // frames, 300 frames give min(200, 50) = 50, and 60 frames give 40.
    int32_t count = frames * 2 / 3;
    const double spf = CurrentSecondsPerFrame();
    if (spf > 0) count = std::min(count, static_cast<int32_t>(0.5 / spf + 0.5));
    // A single frame would give 0 above, so at least one is measured; the outer limit keeps an
    // empty contour at zero frames and a peak of 0.
    count = std::min(std::max(count, 1), frames);
    float peak = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        peak = std::max(peak, static_cast<float>(SumHarmonicAmplitudes(
                                  processed, processed->firstFrame + i, 0, 0, nullptr)));
    FreeContour(processed);
    return peak;
}

// Refreshes the stored levels from the contours, dropping fractions. Nothing changes if the first
// entry has no contour; a later entry without one receives the 255 fallback.
void UpdateChordEntryLevels(int32_t note) {
    NoteList* list = CurrentList();
    if (!list || note < 0 || static_cast<uint32_t>(note) >= list->count) return;
    NoteRecord& record = list->notes[note];
    if (!EntryContour(&record, 0)) return;
    for (int32_t e = 0; e < record.chordCount && e < kMaxChordEntries; ++e)
        record.chord[e].level = static_cast<uint32_t>(ChordEntryPeakLevel(&record, e));
}

// Fills in fundamentals and first-harmonic amplitudes. The chosen entry has its whole span
// rewritten unless allEntries is set. In the remaining cases just the frames whose fundamental is
// 0 are touched, so existing pitch data stays.
void SetChordEntryGain(int32_t note, int32_t entry, bool allEntries, uint8_t level) {
    NoteList* list = CurrentList();
    if (!list || note < 0 || static_cast<uint32_t>(note) >= list->count) return;
    NoteRecord& record = list->notes[note];
    if (!EntryContour(&record, 0)) return;
    // Step by step in single precision, as the level scale was defined.
    const float x = static_cast<float>(level) * 100.0f / 127.0f;
    // The curve loses a factor of ten per halving of level: x = 100 gives z = 0 and a gain of
    // 1048576, while x = 50 gives z = -10 and 104857.6.
    const float y = std::log10(100.0f / x);
    const float z = -(10.0f * y / 0.3010299956639812f);
    const float gain = PowF(10.0f, z / 10.0f) * 1048576.0f;
    const float lowHz = static_cast<float>(g_pitchEditLowHz);
    const float highHz = static_cast<float>(g_pitchEditHighHz);
    for (int32_t j = 0; j < record.chordCount && j < kMaxChordEntries; ++j) {
        NoteContour* contour = record.chord[j].contour;
        if (!contour || !contour->frequency) continue;
        int32_t first = 0;
        int32_t end = 0;
        GetContourFrameSpan(&record, j, &first, &end, FALSE, -1);
        const bool everyFrame = !allEntries && j == entry;
        for (int32_t f = first; f < end; ++f) {
            NoteContour* target = nullptr;
            // f counts timeline frames; relative is the matching frame within the contour. The
            // contour helpers here take relative, whereas SetContourAmplitudeAt takes f and
            // converts it itself.
            const int32_t relative = NoteEntryContour(&record, j, f, &target);
            if (!everyFrame && ContourFundamentalAt(contour, relative) != 0.0f) continue;
            SetContourFundamental(contour, relative,
                                  std::clamp(record.chord[j].frequency, lowHz, highHz), false);
            float amplitude = gain;
            // Level 255 does not use the curve but continues the neighbouring amplitude. Frames
            // run upward, so a value carried into one gap frame is there for the next to pick up.
            if (level == 255) {
                amplitude = 0.0f;
                if (relative > contour->firstFrame) {
                    amplitude =
                        static_cast<float>(ContourHarmonicAmplitude(contour, 0, relative - 1, 0));
                } else {
                    // The first frame has nothing before it, so the nearest later frame with a
                    // fundamental supplies the amplitude; if there is none it stays 0.
                    for (int32_t g = relative + 1; g < contour->endFrame; ++g)
                        if (ContourFundamentalAt(contour, g) != 0.0f) {
                            amplitude =
                                static_cast<float>(ContourHarmonicAmplitude(contour, 0, g, 0));
                            break;
                        }
                }
            }
            SetContourAmplitudeAt({0, f, amplitude}, &record, j);
        }
    }
}

// Sets one harmonic at one timeline frame, giving all its series the same rounded and limited
// value. Points outside the contour or its harmonics are ignored without notice.
void SetContourAmplitudeAt(const ContourAmplitudePoint& point, const NoteRecord* note,
                           int32_t entry) {
    NoteContour* contour = nullptr;
    const int32_t relative = NoteEntryContour(note, entry, point.frame, &contour);
    if (!contour || relative < contour->firstFrame || relative >= contour->endFrame) return;
    if (point.harmonic < 0 || point.harmonic >= contour->harmonicCount) return;
    HarmonicTrack* track = contour->harmonics[point.harmonic];
    if (!track || !track->amplitude) return;
    const size_t frames = static_cast<size_t>(ContourFrames(contour));
    const size_t i = static_cast<size_t>(relative - contour->firstFrame);
    for (int32_t s = 0; s < contour->seriesCount[point.harmonic]; ++s)
        track->amplitude[s * frames + i] = ClampAmplitude(point.value + 0.5);
}

// Returns the sum over the harmonics, not the value of a single one, so it does not simply read
// back what SetContourAmplitudeAt wrote.
float ContourAmplitudeAt(const NoteRecord* note, int32_t entry, int32_t frame) {
    NoteContour* contour = nullptr;
    const int32_t relative = NoteEntryContour(note, entry, frame, &contour);
    if (!contour) return 0.0f;
    return static_cast<float>(SumHarmonicAmplitudes(contour, relative, 0, 0, nullptr));
}

// Returns 0 when the entry has no contour, the same value that marks a frame without a
// fundamental.
float ContourValueAt(const NoteRecord* note, int32_t entry, int32_t frame) {
    NoteContour* contour = nullptr;
    const int32_t relative = NoteEntryContour(note, entry, frame, &contour);
    return contour ? ContourFundamentalAt(contour, relative) : 0.0f;
}

// Changes just the ratio and leaves the stored frequencies alone, so transpositions multiply up:
// 12 semitones from 1 gives about 2, and a further -12 returns to about 1. A ratio of 0 means not
// yet set and is taken as 1.
void TransposeContour(NoteContour* contour, float semitones) {
    if (!contour || IsSteady(contour)) return;
    if (contour->pitchRatio == 0.0f) contour->pitchRatio = 1.0f;
    contour->pitchRatio = static_cast<float>(std::pow(1.059463094, static_cast<double>(semitones)) *
                                             contour->pitchRatio);
}

void FreePreviewContours() {
    for (NoteContour*& contour : g_previewContours) {
        FreeContour(contour);
        // Cleared through the reference, so the slot does not keep a dangling pointer and a
        // repeated call finds it empty.
        contour = nullptr;
    }
}

// With a nonzero flag, drops marked and missing harmonics from the buffered contours and closes
// the gaps; with flag 0 it keeps none, which empties the buffer. Contours left without harmonics
// are removed.
void PruneContourBuffer(int32_t flag) {
    uint32_t i = 0;
    while (i < g_bufferedContourCount) {
        NoteContour& contour = g_bufferedContours[i];
        // kept never exceeds h, so packing downward cannot overwrite a harmonic that is still to
        // be examined.
        int32_t kept = 0;
        for (int32_t h = 0; h < contour.harmonicCount; ++h) {
            const HarmonicTrack* track = contour.harmonics[h];
            if (flag == 0 || !track || track->mark) continue;
            // Records move, not pointers: harmonic j stays trackPool[j].
            if (kept != h) *contour.harmonics[kept] = *contour.harmonics[h];
            // The series count must follow its track, as it tells how many series the track's
            // arrays hold.
            contour.seriesCount[kept] = contour.seriesCount[h];
            ++kept;
        }
        contour.harmonicCount = static_cast<uint8_t>(kept);
        // After a removal the index stays put, because the following contour now occupies this
        // position; advancing would skip it.
        if (kept == 0)
            RemoveListedContour(i);
        else
            ++i;
    }
}
