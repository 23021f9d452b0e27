#include "engine/partials/frame_partials.h"

#include <cstdlib>

#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"

uint32_t FramePartialFrameCount() {
    const uint32_t after =
        g_lookAheadFrames > g_trackingTailFrames ? g_lookAheadFrames : g_trackingTailFrames;
    return g_blockFrames + after;
}

bool AllocFramePartials(FramePartialSection* section) {
    *section = FramePartialSection{};
    const uint32_t frames = FramePartialFrameCount();
    const uint32_t positions = g_fftSize;
    if (frames == 0 || positions == 0) return false;
    section->frameCount = frames;
    section->positions = positions;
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
    return section->partials && section->counts && section->extractedEnergy && section->previous &&
           section->indexList && section->sortLows && section->sortHighs && section->scratch &&
           section->order && section->nearFrequencies && section->humLevels;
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
    *section = FramePartialSection{};
}

FramePartial* FramePartialRow(AnalysisContext* context, int32_t frame, uint16_t** count) {
    FramePartialSection& section = context->framePartials;
    *count = nullptr;
    const int64_t index = int64_t(frame) - context->coreStartFrame;
    if (index == -1 && section.previous) {
        *count = &section.previousCount;
        return section.previous;
    }
    if (index < 0 || index >= int64_t(section.frameCount) || !section.partials) return nullptr;
    *count = &section.counts[index];
    return section.partials + size_t(index) * kMaxFramePartials;
}
