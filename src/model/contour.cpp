// Note contours: allocation, copying, resizing, re-laying, shortening, release.
#include "model/contour.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>

#include "model/globals.h"
#include "model/internal/alloc.h"
#include "model/internal/contour_math.h"

namespace {

using contour_math::IsSteady;
using contour_math::SeriesStorage;

// Series slots of the first h harmonics.
size_t SeriesSlots(const NoteContour* contour, int32_t h) {
    // Counts storage slots rather than series: a harmonic whose series count is 0 still takes one
    // slot, so counts of 1, 2 and 0 give 1 + 2 + 1 = 4. PointHarmonics has to step through the
    // pools by the same sums, or its blocks would run past the end of a pool.
    size_t total = 0;
    for (int32_t j = 0; j < h && j < kMaxHarmonics; ++j)
        total += static_cast<size_t>(SeriesStorage(contour->seriesCount[j]));
    return total;
}

// No constructor runs for the elements, so T must be a plain type for which the bytes from
// Model_Calloc are a valid value. A null result means failure and is left to the caller.
template <typename T>
T* AllocArray(size_t count) {
    return static_cast<T*>(Model_Calloc(count, sizeof(T)));
}

// Points harmonics[0..h-1] at their blocks in the pools.
void PointHarmonics(NoteContour* contour, int32_t h, size_t capacity, size_t frequencyEntries) {
    // The offset counts the slots of the earlier harmonics and is scaled by the entries per slot
    // of each pool. With series counts 1, 2 and 0 and a capacity of 100, the amplitude blocks
    // start at 0, 100 and 300; with one frequency entry per slot the frequency blocks start at 0,
    // 1 and 3.
    size_t offset = 0;
    for (int32_t j = 0; j < h && j < kMaxHarmonics; ++j) {
        // Only the three data pointers of the track are set. Its number and mark stay as they are,
        // which lets ResizeContour call this on a track pool that is already filled in.
        HarmonicTrack* track = &contour->trackPool[j];
        contour->harmonics[j] = track;
        track->amplitude = contour->amplitudePool + offset * capacity;
        track->phase = contour->phasePool + offset * capacity;
        track->frequency = contour->frequencyPool + offset * frequencyEntries;
        offset += static_cast<size_t>(SeriesStorage(contour->seriesCount[j]));
    }
}

// Forgets the arrays without releasing them: FreeContourArrays calls it after the release, and
// DuplicateContour to detach a copied record from the arrays of its source. The counts and the
// frame range are not touched.
void ClearPointers(NoteContour* contour) {
    contour->frequency = nullptr;
    contour->analysedFrequency = nullptr;
    contour->frameWord = nullptr;
    contour->trackPool = nullptr;
    contour->frequencyPool = nullptr;
    contour->amplitudePool = nullptr;
    contour->phasePool = nullptr;
    std::fill(std::begin(contour->harmonics), std::end(contour->harmonics), nullptr);
    contour->capacityFrames = 0;
}

}  // namespace

NoteContour* NewContourRecord() {
    return AllocArray<NoteContour>(1);
}

void FreeContour(NoteContour* contour) {
    if (!contour) return;
    // The arrays must go before the record, which holds the only pointers used to release them.
    ClearContour(contour);
    Model_Free(contour);
}

bool AllocContourArrays(NoteContour* contour, int32_t frames, const uint8_t* seriesCounts,
                        int32_t harmonicCount) {
    if (seriesCounts)
        std::memcpy(contour->seriesCount, seriesCounts, kMaxHarmonics);
    else
        std::memset(contour->seriesCount, 1, kMaxHarmonics);
    // Zero frames asks for the default capacity, so a contour that has no frames yet still gets
    // room to grow.
    const int32_t capacity = frames == 0 ? kDefaultContourFrames : frames;
    // Steadiness is read from the record itself, so whatever decides it must be in place before
    // this call. DuplicateContour meets this by copying the whole record first.
    const int32_t frequencyEntries = IsSteady(contour) ? 1 : capacity;
    // The capacity reads 0 until AllocContourHarmonics has succeeded, so a half-built contour
    // never claims room it does not have.
    contour->capacityFrames = 0;
    // A negative count would become a huge size_t in the allocations below, so it is refused here.
    if (capacity < 0) {
        contour->frequency = nullptr;
        contour->analysedFrequency = nullptr;
        contour->frameWord = nullptr;
        FreeContourArrays(contour);
        return false;
    }
    // These pointers are overwritten, not released, so the contour has to arrive without arrays of
    // its own, as a new record or one that has been through FreeContourArrays.
    contour->frequency = AllocArray<float>(static_cast<size_t>(frequencyEntries));
    contour->analysedFrequency = AllocArray<uint32_t>(static_cast<size_t>(frequencyEntries));
    contour->frameWord = AllocArray<int16_t>(static_cast<size_t>(capacity));
    // If one of the first three arrays is missing, the pools are never attempted, and the release
    // below sees the pool pointers the contour came in with; they must therefore be null or owned.
    // If the pools fail, AllocContourHarmonics has already released everything and the second
    // release finds only nulls.
    if (!contour->frequency || !contour->analysedFrequency || !contour->frameWord ||
        !AllocContourHarmonics(contour, harmonicCount ? harmonicCount : kMaxHarmonics, capacity,
                               frequencyEntries)) {
        FreeContourArrays(contour);
        return false;
    }
    return true;
}

bool AllocContourHarmonics(NoteContour* contour, int32_t h, int32_t capacity,
                           int32_t frequencyEntries) {
    if (capacity == 0) capacity = kDefaultContourFrames;
    h = std::clamp(h, 0, kMaxHarmonics);
    // Reads seriesCount, which must be filled in before this call. Later changes to the series
    // counts would no longer match the block layout fixed here.
    const size_t slots = SeriesSlots(contour, h);
    contour->trackPool = AllocArray<HarmonicTrack>(static_cast<size_t>(h));
    contour->frequencyPool = AllocArray<float>(slots * static_cast<size_t>(frequencyEntries));
    contour->amplitudePool = AllocArray<uint16_t>(slots * static_cast<size_t>(capacity));
    contour->phasePool = AllocArray<uint32_t>(slots * static_cast<size_t>(capacity));
    // Failure also drops the per-frame arrays, not just the pools, so a contour has either all of
    // its storage or none.
    if (!contour->trackPool || !contour->frequencyPool || !contour->amplitudePool ||
        !contour->phasePool) {
        FreeContourArrays(contour);
        return false;
    }
    PointHarmonics(contour, h, static_cast<size_t>(capacity),
                   static_cast<size_t>(frequencyEntries));
    contour->capacityFrames = capacity;
    return true;
}

bool DuplicateContour(const NoteContour* source, NoteContour** out, bool widen) {
    *out = nullptr;
    NoteContour* copy = NewContourRecord();
    if (!copy) return false;
    // Brings over the frame range, the flags, the counts and the other plain fields in one go. The
    // array pointers copied with them still belong to the source.
    std::memcpy(copy, source, sizeof(NoteContour));
    // Has to come before the first early return: releasing a copy that still held the source's
    // pointers would free the source's arrays.
    ClearPointers(copy);
    // Recognition workers duplicate contours concurrently.
    copy->id = std::atomic_ref<int32_t>(g_contourIdCounter).fetch_add(1);
    *out = copy;

    const bool steady = IsSteady(source);
    if (widen && !steady)
        copy->harmonicCount = kMaxHarmonics;
    else
        widen = false;
    const int32_t frames = ContourFrames(source);
    // The copy gets room for the frames in use, not for the capacity of the source; only a source
    // with no frames gets the default capacity.
    if (!AllocContourArrays(copy, frames, source->seriesCount, copy->harmonicCount)) return false;

    // Harmonic j of the copy takes source harmonic j, or when widening the
    // first source harmonic numbered j + 1.
    const HarmonicTrack* mapped[kMaxHarmonics] = {};
    int32_t mappedIndex[kMaxHarmonics];
    for (int32_t j = 0; j < copy->harmonicCount; ++j) {
        mappedIndex[j] = -1;
        if (widen) {
            // The first match wins, so a second source harmonic with the same number is not
            // carried over. Source harmonics numbered 1 and 3 land in slots 0 and 2; the slots
            // between and after them are filled with zeros below.
            for (int32_t k = 0; k < source->harmonicCount; ++k) {
                const HarmonicTrack* candidate = source->harmonics[k];
                if (candidate && candidate->number - 1 == j) {
                    mappedIndex[j] = k;
                    break;
                }
            }
        } else if (j < source->harmonicCount && source->harmonics[j]) {
            mappedIndex[j] = j;
        }
        HarmonicTrack* track = copy->harmonics[j];
        // A slot without a source still gets its natural number, j + 1, so that a widened contour
        // can be addressed by harmonic number throughout.
        if (mappedIndex[j] < 0) {
            track->number = static_cast<uint8_t>(j + 1);
            track->mark = 0;
        } else {
            mapped[j] = source->harmonics[mappedIndex[j]];
            track->number = mapped[j]->number;
            track->mark = mapped[j]->mark;
        }
    }

    // The copy has the same frame range as the source, so one stride and one position serve both
    // sides. With no frames the loop does not run and no values are copied.
    const size_t stride = static_cast<size_t>(std::max(frames, 0));
    for (size_t i = 0; i < stride; ++i) {
        // A Steady contour has a single entry in both frequency arrays, so only the first pass may
        // write them.
        if (!steady || i == 0) {
            copy->frequency[i] = source->frequency ? source->frequency[i] : 0.0f;
            copy->analysedFrequency[i] =
                source->analysedFrequency ? source->analysedFrequency[i] : 0u;
        }
        copy->frameWord[i] = source->frameWord ? source->frameWord[i] : int16_t{0};
        for (int32_t j = 0; j < copy->harmonicCount; ++j) {
            HarmonicTrack* track = copy->harmonics[j];
            const HarmonicTrack* from = mapped[j];
            // When widening, slot j and the harmonic it takes may have different series counts.
            // The source's own storage limits what is read, and series beyond it become 0.
            const int32_t available = from ? SeriesStorage(source->seriesCount[mappedIndex[j]]) : 0;
            for (int32_t s = 0; s < copy->seriesCount[j]; ++s) {
                const size_t at = static_cast<size_t>(s) * stride + i;
                const bool present = from && s < available;
                track->amplitude[at] = present && from->amplitude ? from->amplitude[at] : 0;
                track->phase[at] = present && from->phase ? from->phase[at] : 0;
                // Steady frequencies are indexed by series alone, one value each, and are written
                // once instead of on every frame.
                if (steady) {
                    if (i == 0)
                        track->frequency[s] =
                            present && from->frequency ? from->frequency[s] : 0.0f;
                } else {
                    track->frequency[at] = present && from->frequency ? from->frequency[at] : 0.0f;
                }
            }
        }
    }
    return true;
}

bool ResizeContour(NoteContour* contour, int32_t capacity) {
    if (capacity == 0) capacity = kDefaultContourFrames;
    // This refusal leaves the contour as it was. The later failures release all of its arrays, so
    // after them the old data are gone as well.
    if (capacity < 0) return false;
    const bool steady = IsSteady(contour);
    const int32_t frames = std::max(ContourFrames(contour), 0);
    const size_t keep = static_cast<size_t>(std::min(frames, capacity));
    const size_t newCapacity = static_cast<size_t>(capacity);
    const size_t frequencyEntries = steady ? 1 : newCapacity;

    float* frequency = AllocArray<float>(frequencyEntries);
    // An optional array that the contour does not have stays absent instead of being created here.
    uint32_t* analysed =
        contour->analysedFrequency ? AllocArray<uint32_t>(frequencyEntries) : nullptr;
    int16_t* frameWord = contour->frameWord ? AllocArray<int16_t>(newCapacity) : nullptr;
    if (!frequency || (contour->analysedFrequency && !analysed) ||
        (contour->frameWord && !frameWord)) {
        Model_Free(frequency);
        Model_Free(analysed);
        Model_Free(frameWord);
        FreeContourArrays(contour);
        return false;
    }
    // For a Steady contour this is at most 1, whatever the frame count.
    const size_t keepFrequency = std::min(keep, frequencyEntries);
    if (contour->frequency)
        std::memcpy(frequency, contour->frequency, keepFrequency * sizeof(float));
    if (analysed)
        std::memcpy(analysed, contour->analysedFrequency, keepFrequency * sizeof(uint32_t));
    if (frameWord) std::memcpy(frameWord, contour->frameWord, keep * sizeof(int16_t));
    // The new per-frame arrays are installed before the pools are allocated. If a pool then fails,
    // FreeContourArrays releases them along with the rest, so they need no separate clean-up.
    Model_Free(contour->frequency);
    Model_Free(contour->analysedFrequency);
    Model_Free(contour->frameWord);
    contour->frequency = frequency;
    contour->analysedFrequency = analysed;
    contour->frameWord = frameWord;

    const int32_t h = contour->harmonicCount;
    const size_t slots = SeriesSlots(contour, h);
    // The existing track pool is reused to keep the numbers and marks, so harmonicCount must not
    // exceed the number of tracks it was allocated for.
    HarmonicTrack* trackPool = contour->trackPool;
    if (!trackPool && h > 0) trackPool = AllocArray<HarmonicTrack>(static_cast<size_t>(h));
    float* frequencyPool = AllocArray<float>(slots * frequencyEntries);
    uint16_t* amplitudePool = AllocArray<uint16_t>(slots * newCapacity);
    uint32_t* phasePool = AllocArray<uint32_t>(slots * newCapacity);
    if ((h > 0 && !trackPool) || !frequencyPool || !amplitudePool || !phasePool) {
        // A reused track pool still belongs to the contour and is released by FreeContourArrays
        // below; freeing it here too would free it twice.
        if (trackPool != contour->trackPool) Model_Free(trackPool);
        Model_Free(frequencyPool);
        Model_Free(amplitudePool);
        Model_Free(phasePool);
        FreeContourArrays(contour);
        return false;
    }

    // Values keep their stride (frames); what no longer fits a block is dropped.
    const size_t stride = static_cast<size_t>(frames);
    // With 100 frames, two series and a new capacity of 150, series 1 stays at 100..199 of a block
    // of 300. With a capacity of 60 the block has 120 entries: series 0 keeps its first 60 values,
    // and series 1, still starting at 100, keeps 20.
    const size_t copyFrames = std::min(keep, newCapacity);
    const size_t copyFrequencies = std::min(frequencyEntries, steady ? size_t{1} : stride);
    size_t offset = 0;
    for (int32_t j = 0; j < h; ++j) {
        const HarmonicTrack* old = contour->harmonics[j];
        const int32_t series = SeriesStorage(contour->seriesCount[j]);
        uint16_t* amplitude = amplitudePool + offset * newCapacity;
        uint32_t* phase = phasePool + offset * newCapacity;
        float* harmonicFrequency = frequencyPool + offset * frequencyEntries;
        const size_t block = static_cast<size_t>(series) * newCapacity;
        const size_t frequencyBlock = static_cast<size_t>(series) * frequencyEntries;
        if (old) {
            for (int32_t s = 0; s < series; ++s) {
                for (size_t i = 0; i < copyFrames; ++i) {
                    const size_t at = static_cast<size_t>(s) * stride + i;
                    if (at >= block) break;
                    if (old->amplitude) amplitude[at] = old->amplitude[at];
                    if (old->phase) phase[at] = old->phase[at];
                }
                for (size_t i = 0; i < copyFrequencies; ++i) {
                    const size_t at = steady ? static_cast<size_t>(s) : s * stride + i;
                    if (at >= frequencyBlock) break;
                    if (old->frequency) harmonicFrequency[at] = old->frequency[at];
                }
            }
        }
        // Advances for a missing harmonic too, to stay in step with PointHarmonics.
        offset += static_cast<size_t>(series);
    }
    // The old pools can go only after the copy loop, because the tracks point into them until
    // PointHarmonics redirects them.
    Model_Free(contour->frequencyPool);
    Model_Free(contour->amplitudePool);
    Model_Free(contour->phasePool);
    contour->trackPool = trackPool;
    contour->frequencyPool = frequencyPool;
    contour->amplitudePool = amplitudePool;
    contour->phasePool = phasePool;
    PointHarmonics(contour, h, newCapacity, frequencyEntries);
    contour->capacityFrames = capacity;
    return true;
}

// Moves only the harmonic data. The per-frame arrays have no series to spread out and are left as
// they are.
bool RestrideContour(NoteContour* contour, int32_t newFrames) {
    const int32_t frames = std::max(ContourFrames(contour), 0);
    if (newFrames < 0 || newFrames == frames) return true;
    const bool steady = IsSteady(contour);
    // ResizeContour derives the stride from firstFrame and endFrame, which is why the caller may
    // change these only after this function returns.
    if (newFrames > frames && newFrames > contour->capacityFrames &&
        !ResizeContour(contour, newFrames))
        return false;
    const size_t from = static_cast<size_t>(frames);
    const size_t to = static_cast<size_t>(newFrames);
    for (int32_t k = 0; k < contour->harmonicCount; ++k) {
        const int32_t series = contour->seriesCount[k];
        HarmonicTrack* track = contour->harmonics[k];
        if (series == 0 || !track) continue;
        auto relay = [&](auto* values, size_t oldStride, size_t newStride) {
            if (!values || oldStride == newStride) return;
            if (oldStride < newStride) {
                // Growing runs from the last series and last frame down, since each value moves to
                // an equal or higher position and would otherwise overwrite values not yet read.
                // From 3 to 5 frames, series 1 moves from 3..5 to 5..7, and 8 and 9 become 0.
                for (int32_t s = series - 1; s >= 0; --s)
                    for (size_t i = newStride; i-- > 0;)
                        values[s * newStride + i] = i < oldStride ? values[s * oldStride + i] : 0;
            } else {
                // Shrinking moves values towards the front, so it has to run upwards.
                for (int32_t s = 0; s < series; ++s)
                    for (size_t i = 0; i < newStride; ++i)
                        values[s * newStride + i] = values[s * oldStride + i];
            }
        };
        relay(track->amplitude, from, to);
        relay(track->phase, from, to);
        if (!steady) relay(track->frequency, from, to);
    }
    return true;
}

void DeleteContourFrames(NoteContour* contour, int32_t start, int32_t count) {
    if (!contour || start < contour->firstFrame || start >= contour->endFrame || count <= 0) return;
    // Cuts the count at the end of the contour. For frames 10..19, deleting 3 from 12 moves 15..19
    // onto 12..16 and leaves endFrame at 17; deleting 3 from 10 leaves frames 13..19 under their
    // old numbers.
    const int32_t removed = std::min(contour->endFrame - start, count);
    const bool steady = IsSteady(contour);
    const size_t stride = static_cast<size_t>(ContourFrames(contour));
    // Runs upwards because each frame is filled from a later one that must not have been
    // overwritten yet.
    for (int32_t frame = start; frame < contour->endFrame - removed; ++frame) {
        const size_t i = static_cast<size_t>(frame - contour->firstFrame);
        const size_t j = i + static_cast<size_t>(removed);
        if (!steady) {
            if (contour->frequency) contour->frequency[i] = contour->frequency[j];
            if (contour->analysedFrequency)
                contour->analysedFrequency[i] = contour->analysedFrequency[j];
        }
        if (contour->frameWord) contour->frameWord[i] = contour->frameWord[j];
        for (int32_t k = 0; k < contour->harmonicCount; ++k) {
            HarmonicTrack* track = contour->harmonics[k];
            if (!track) continue;
            for (int32_t s = 0; s < contour->seriesCount[k]; ++s) {
                const size_t base = static_cast<size_t>(s) * stride;
                if (track->amplitude) track->amplitude[base + i] = track->amplitude[base + j];
                if (track->phase) track->phase[base + i] = track->phase[base + j];
                if (!steady && track->frequency)
                    track->frequency[base + i] = track->frequency[base + j];
            }
        }
    }
    // Must precede the change of the frame range, from which the old stride is read. Shrinking
    // allocates nothing, so the result needs no check.
    RestrideContour(contour, static_cast<int32_t>(stride) - removed);
    if (start == contour->firstFrame)
        contour->firstFrame += removed;
    else
        contour->endFrame -= removed;
}

void FreeContourArrays(NoteContour* contour) {
    if (!contour) return;
    Model_Free(contour->frequency);
    Model_Free(contour->analysedFrequency);
    Model_Free(contour->frameWord);
    Model_Free(contour->trackPool);
    Model_Free(contour->frequencyPool);
    Model_Free(contour->amplitudePool);
    Model_Free(contour->phasePool);
    // The harmonics pointers lead into the freed track pool and have to be cleared with the rest.
    // Null pointers also make a repeated release harmless.
    ClearPointers(contour);
}

void ClearContour(NoteContour* contour) {
    if (!contour) return;
    // With no harmonics counted, loops over the harmonics of the emptied contour do nothing.
    contour->harmonicCount = 0;
    FreeContourArrays(contour);
}
