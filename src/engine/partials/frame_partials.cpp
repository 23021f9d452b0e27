/*
 * Holds the storage for a job's partial lists and turns job frame numbers into rows of it.
 * FramePartialRow subtracts the core start S to find a row, and PartialKeyRow relies on its range
 * check before applying its own offset, which is one row further on because the keys keep frame S
 * - 1 in the same array. The copy functions go through both lookups, so a partial and its key
 * share the same frame and slot index. The sizes come from the run's globals once, at allocation;
 * later lookups trust the stored frameCount.
 */
#include "engine/partials/frame_partials.h"

#include <cstdlib>

#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"

// The larger of the two, not their sum, because both stretches begin at the block's end: a block
// of 100 frames with a look-ahead of 4 and a tail of 6 needs 106 rows.
uint32_t FramePartialFrameCount() {
    const uint32_t after =
        g_lookAheadFrames > g_trackingTailFrames ? g_lookAheadFrames : g_trackingTailFrames;
    return g_blockFrames + after;
}

// Overwrites the section without freeing it, so one that still holds arrays must go through
// FreeFramePartials first. Zeroed counts make every row start empty.
bool AllocFramePartials(FramePartialSection* section) {
    *section = FramePartialSection{};
    const uint32_t frames = FramePartialFrameCount();
    const uint32_t positions = g_fftSize;
    if (frames == 0 || positions == 0) return false;
    section->frameCount = frames;
    section->positions = positions;
    // Until an ordering narrows this, ExtractNextPartial may search the whole index list.
    section->orderedLevels = positions;
    const size_t slots = size_t(frames) * kMaxFramePartials;
    section->partials = static_cast<FramePartial*>(std::calloc(slots, sizeof(FramePartial)));
    section->counts = static_cast<uint16_t*>(std::calloc(frames, sizeof(uint16_t)));
    section->extractedEnergy = static_cast<double*>(std::calloc(slots, sizeof(double)));
    section->previous =
        static_cast<FramePartial*>(std::calloc(kMaxFramePartials, sizeof(FramePartial)));
    section->indexList = static_cast<int32_t*>(std::calloc(positions, sizeof(int32_t)));
    section->sortLows = static_cast<int32_t*>(std::calloc(positions, sizeof(int32_t)));
    section->sortHighs = static_cast<int32_t*>(std::calloc(positions, sizeof(int32_t)));
    section->scratch =
        static_cast<FramePartial*>(std::calloc(kMaxFramePartials, sizeof(FramePartial)));
    section->order = static_cast<uint16_t*>(std::calloc(kMaxFramePartials, sizeof(uint16_t)));
    section->nearFrequencies =
        static_cast<float*>(std::calloc(2 * kMaxFramePartials, sizeof(float)));
    section->humLevels = static_cast<double*>(std::calloc(frames, sizeof(double)));
    const size_t keys = size_t(frames + 1) * kMaxFramePartials;
    section->keyFrequencies = static_cast<float*>(std::calloc(keys, sizeof(float)));
    section->keyPitches = static_cast<float*>(std::calloc(keys, sizeof(float)));
    section->keyBalances = static_cast<int16_t*>(std::calloc(keys, sizeof(int16_t)));
    // One check at the end is enough: a failed calloc leaves null, which free accepts.
    return section->partials && section->counts && section->extractedEnergy && section->previous &&
           section->indexList && section->sortLows && section->sortHighs && section->scratch &&
           section->order && section->nearFrequencies && section->humLevels &&
           section->keyFrequencies && section->keyPitches && section->keyBalances;
}

void FreeFramePartials(FramePartialSection* section) {
    std::free(section->partials);
    std::free(section->counts);
    std::free(section->extractedEnergy);
    std::free(section->previous);
    std::free(section->indexList);
    std::free(section->sortLows);
    std::free(section->sortHighs);
    std::free(section->scratch);
    std::free(section->order);
    std::free(section->nearFrequencies);
    std::free(section->humLevels);
    std::free(section->keyFrequencies);
    std::free(section->keyPitches);
    std::free(section->keyBalances);
    *section = FramePartialSection{};
}

FramePartial* FramePartialRow(AnalysisContext* context, int32_t frame, uint16_t** count) {
    FramePartialSection& section = context->framePartials;
    *count = nullptr;
    // Signed, so that a frame before S gives a negative index. With S = 200, frame 199 gives -1
    // and the separate previous row, frame 200 gives row 0.
    const int64_t index = int64_t(frame) - context->coreStartFrame;
    if (index == -1 && section.previous) {
        *count = &section.previousCount;
        return section.previous;
    }
    if (index < 0 || index >= int64_t(section.frameCount) || !section.partials) return nullptr;
    *count = &section.counts[index];
    return section.partials + size_t(index) * kMaxFramePartials;
}

PartialKeys PartialKeyRow(AnalysisContext* context, int32_t frame) {
    FramePartialSection& section = context->framePartials;
    uint16_t* count = nullptr;
    if (!FramePartialRow(context, frame, &count) || !section.keyFrequencies) return {};
    // The shift by one puts S - 1 at offset 0 and S at kMaxFramePartials.
    const size_t at = size_t(int64_t(frame) - context->coreStartFrame + 1) * kMaxFramePartials;
    return {section.keyFrequencies + at, section.keyPitches + at, section.keyBalances + at};
}

// The index is checked against the row's capacity, not its count. RefineKeyedPartial calls this
// after changing a partial, so that paths followed later see the new values.
void CopyPartialKey(AnalysisContext* context, int32_t frame, uint32_t index) {
    uint16_t* count = nullptr;
    const FramePartial* row = FramePartialRow(context, frame, &count);
    const PartialKeys keys = PartialKeyRow(context, frame);
    if (!row || !keys.frequencies || index >= kMaxFramePartials) return;
    keys.frequencies[index] = row[index].frequency;
    keys.pitches[index] = row[index].pitch;
    keys.balances[index] = row[index].balance;
}

void CopyPartialKeys(AnalysisContext* context) {
    const int32_t first = int32_t(context->coreStartFrame) - 1;
    const int32_t end =
        int32_t(context->coreStartFrame) + int32_t(context->framePartials.frameCount);
    for (int32_t frame = first; frame < end; ++frame) {
        uint16_t* count = nullptr;
        const FramePartial* row = FramePartialRow(context, frame, &count);
        const PartialKeys keys = PartialKeyRow(context, frame);
        if (!row || !keys.frequencies) continue;
        // Keys past the count keep old values, so scans must stop at the row's count.
        for (uint32_t i = 0; i < *count; ++i) {
            keys.frequencies[i] = row[i].frequency;
            keys.pitches[i] = row[i].pitch;
            keys.balances[i] = row[i].balance;
        }
    }
}
