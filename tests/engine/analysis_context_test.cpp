/*
 * Checks an AnalysisContext from creation to its first job: the buffers a run needs, the release
 * of a half-made context when memory runs out, and the state after a job is taken. Allocation
 * failures are forced after a set number of successes, and a count of live vectors shows whether
 * anything leaked.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/internal/vector_kit_testing.h"
#include "engine/job_fixture.h"

namespace {

using engine_test::JobTest;

class Context : public JobTest {};

TEST_F(Context, EverySectionIsMadeForTheRun) {
    Prepare(44100);
    const ChannelBandSignals& bands = context_->bands[0];
    // The raw band signal is the context's own sample buffer, shared and not a copy.
    EXPECT_EQ(bands.raw, context_->samples[0]);
    EXPECT_EQ(bands.filterCount, g_resamplingFilterCount);
    EXPECT_NE(context_->bandTimeWork, nullptr);
    const SpectrumSection& spectrum = context_->spectrum;
    EXPECT_EQ(spectrum.frameCount, g_blockFrames + 2 * g_spectrumMarginFrames + g_lookAheadFrames);
    EXPECT_EQ(spectrum.binCount, g_fftSize);
    EXPECT_EQ(spectrum.cacheSlots, g_spectrumCacheSlots);
    EXPECT_EQ(spectrum.cache[1][g_spectrumCacheSlots - 1].state, kSpectrumEmpty);
}

TEST_F(Context, RunningOutOfMemoryFreesWhatWasMadeAndFails) {
    Prepare(44100);
    Release();
    // The baseline is taken after Release, so the fixture's own context is not counted in it.
    const size_t live = engine::testing::LiveVectorCount();
    // The band work arrays, the spectrum work arrays, then the cache.
    for (int32_t successes : {0, 1, 2, 3, 5, 6, 100, 6 + 2 * int32_t(g_spectrumCacheSlots) - 1}) {
        // Zeroed memory gives the pointers a defined null state before the setup starts.
        auto* context = static_cast<AnalysisContext*>(std::calloc(1, sizeof(AnalysisContext)));
        // The largest count in the list is one short of the six work arrays and two entries per
        // cache slot, so there only the very last allocation fails.
        engine::testing::FailVectorAllocationAfter(successes);
        EXPECT_FALSE(InitAnalysisContext(context)) << successes;
        // Turns the forced failure off before the checks, so that it cannot hit later allocations.
        engine::testing::FailVectorAllocationAfter(-1);
        EXPECT_EQ(engine::testing::LiveVectorCount(), live) << successes;
        EXPECT_EQ(context->samples[0], nullptr) << successes;
        EXPECT_EQ(context->bands[0].storage, nullptr) << successes;
        FreeAnalysisContext(context);  // a second free is harmless
        std::free(context);
    }
}

TEST_F(Context, TakingAJobBuildsItsBandsAndEmptiesTheCache) {
    Prepare(44100);
    // Stands for a spectrum left by an earlier job; if it stayed valid, the new job would be
    // analysed with old data.
    context_->spectrum.cache[0][5].state = kSpectrumValid;
    const std::vector<double> tone = JobTone({440.0}, 0.25);
    AnalysisWorkerSlot slot{};
    // Allocated with malloc because TakeAnalysisJob takes the buffer over and frees it.
    slot.channelSamples[0] = static_cast<float*>(std::malloc(sizeof(float) * g_jobSamples));
    for (uint32_t i = 0; i < g_jobSamples; ++i)
        slot.channelSamples[0][i] = static_cast<float>(tone[i] * engine_test::kFullScale);
    slot.jobNumber = 0;
    slot.coreStartFrame = g_overlapFrames;
    slot.coreEndFrame = g_overlapFrames + g_blockFrames;
    TakeAnalysisJob(context_, &slot);
    EXPECT_EQ(slot.channelSamples[0], nullptr) << "the posted samples were taken and freed";
    EXPECT_EQ(context_->spectrum.cache[0][5].state, kSpectrumEmpty);
    const float* band = context_->bands[0].fullRate[6];
    double energy = 0;
    // Sums the energy of 512 samples well inside the job, from 46080 to 46591; an unfilled band
    // would give zero.
    for (uint32_t i = 90 * 512; i < 91 * 512; ++i) energy += double(band[i]) * band[i];
    EXPECT_GT(energy, 0) << "band signals were built from the job";
    FreeBlockResult(nullptr);
}

}  // namespace
