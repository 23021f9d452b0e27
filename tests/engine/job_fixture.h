// A worker's context for one job of a run at a chosen rate, filled with a
// generated signal: the basis of the band, measurement and spectrum tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "app/track_part.h"
#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/engine_fixture.h"
#include "support/signals.h"

namespace engine_test {

// 16-bit sample units of full scale 1.0.
constexpr double kFullScale = 32767.0;

class JobTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        CreateTrackPartMutexes();
    }
    void TearDown() override {
        Release();
        ReleaseResamplingFilters();
        EngineTest::TearDown();
    }
    // A run of the current track at rate and a context for its jobs.
    void Prepare(uint32_t rate) {
        Release();
        MakeCurrentTrack(rate);
        SetTrackAnalysisParameters(0);
        ASSERT_TRUE(SetupAnalysisRun());
        context_ = static_cast<AnalysisContext*>(std::calloc(1, sizeof(AnalysisContext)));
        ASSERT_TRUE(InitAnalysisContext(context_));
    }
    // The job's samples (full scale 1.0; shorter signals are padded with
    // zeros), then its band signals and an empty spectrum cache.
    void Load(const std::vector<double>& signal) {
        float* samples = context_->samples[0];
        for (uint32_t i = 0; i < g_jobSamples; ++i)
            samples[i] = i < signal.size() ? static_cast<float>(signal[i] * kFullScale) : 0.0f;
        BuildBandSignals(context_);
        ResetSpectrumCache(context_);
    }
    std::vector<double> JobTone(std::vector<double> hz, double amplitude) {
        return test_signals::Tone(static_cast<uint32_t>(g_runSampleRate),
                                  double(g_jobSamples) / g_runSampleRate, hz, amplitude);
    }
    // Takes job `job` with the given samples (full scale 1.0) into context as
    // the pool takes a posted job: header, samples, band signals and the
    // job's BlockResult node.
    void TakeJob(AnalysisContext* context, uint32_t job, const std::vector<double>& samples) {
        AnalysisWorkerSlot slot{};
        slot.channelSamples[0] = static_cast<float*>(std::malloc(sizeof(float) * g_jobSamples));
        for (uint32_t i = 0; i < g_jobSamples; ++i)
            slot.channelSamples[0][i] =
                i < samples.size() ? static_cast<float>(samples[i] * kFullScale) : 0.0f;
        slot.jobNumber = job;
        slot.coreStartFrame = g_overlapFrames;
        slot.coreEndFrame = g_overlapFrames + g_blockFrames;
        slot.blockPosition = int32_t(job * g_blockFrames);
        TakeAnalysisJob(context, &slot);
    }
    void Release() {
        if (!context_) return;
        FreeAnalysisContext(context_);
        std::free(context_);
        context_ = nullptr;
    }
    const ChannelBandSignals& Bands() const { return context_->bands[0]; }

    AnalysisContext* context_ = nullptr;
};

}  // namespace engine_test
