// A job of a 44100 Hz run taken into a worker's context as the pool takes it
// (with its BlockResult node), and hand-made frame partials: the basis of the
// extraction and frame-loop tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/job_fixture.h"
#include "engine/partials/frame_partials.h"
#include "engine/pitch/pitch_operations.h"
#include "engine/spectra/peak_picking.h"
#include "engine/wave_open.h"

namespace engine_test {

class FrameTest : public JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        savedPitches_ = g_maxSimultaneousPitches;
        g_maxSimultaneousPitches = 12;
        Prepare(44100);
        start_ = int32_t(g_overlapFrames);
        end_ = start_ + int32_t(g_blockFrames);
        // Job 0's geometry, for the steps that run without a taken job.
        context_->coreStartFrame = g_overlapFrames;
        context_->coreEndFrame = g_overlapFrames + g_blockFrames;
    }
    void TearDown() override {
        FreeBlockResult(nullptr);
        g_maxSimultaneousPitches = savedPitches_;
        JobTest::TearDown();
    }
    // The spectra and peak maps of the block with its margins, as the frame
    // loop makes them, and the peak picking over them.
    void Spectra(AnalysisContext* context) {
        const int32_t margin = int32_t(g_spectrumMarginFrames);
        for (int32_t f = start_ - margin; f < end_ + margin + int32_t(g_lookAheadFrames); ++f)
            ComputeMultiResolutionSpectra(context, 0, int64_t(f) * g_runHopSamples);
        ASSERT_TRUE(PickSpectralPeaks(context));
    }
    PeakMapEntry* Peaks(int32_t frame) {
        return PeakMapRow(context_, 0, frame - start_ + int32_t(g_spectrumMarginFrames));
    }
    FramePartial* Row(int32_t frame, AnalysisContext* context = nullptr) {
        uint16_t* count = nullptr;
        return FramePartialRow(context ? context : context_, frame, &count);
    }
    uint16_t& Count(int32_t frame, AnalysisContext* context = nullptr) {
        uint16_t* count = nullptr;
        FramePartialRow(context ? context : context_, frame, &count);
        return *count;
    }
    // Empties every frame's list and frame S - 1.
    void ClearPartials() {
        FramePartialSection& section = context_->framePartials;
        for (uint32_t i = 0; i < section.frameCount; ++i) section.counts[i] = 0;
        section.previousCount = 0;
    }
    // Appends a partial as the extraction makes it (no extraction energy).
    FramePartial& Put(int32_t frame, float hz, double weight, float phase = 0) {
        uint16_t& count = Count(frame);
        FramePartial& p = Row(frame)[count];
        p = FramePartial{};
        p.frequency = hz;
        p.pitch = PitchOfFrequency(hz);
        p.value = hz;
        p.weight = weight;
        p.measurements[0] = PartialMeasurement{phase, hz, p.pitch, 0, weight};
        context_->framePartials
            .extractedEnergy[size_t(frame - start_) * kMaxFramePartials + count] = 0;
        ++count;
        return p;
    }
    // The partials of a frame within `reach` Hz of hz.
    std::vector<const FramePartial*> Near(int32_t frame, double hz, double reach,
                                          AnalysisContext* context = nullptr) {
        std::vector<const FramePartial*> found;
        const FramePartial* row = Row(frame, context);
        for (uint32_t i = 0; i < Count(frame, context); ++i)
            if (std::fabs(row[i].frequency - hz) < reach) found.push_back(&row[i]);
        return found;
    }
    // The strongest partial of a frame (null when empty).
    const FramePartial* Strongest(int32_t frame, AnalysisContext* context = nullptr) {
        const FramePartial* row = Row(frame, context);
        const FramePartial* best = nullptr;
        for (uint32_t i = 0; i < Count(frame, context); ++i)
            if (!best || row[i].weight > best->weight) best = &row[i];
        return best;
    }
    // A harmonic tone over the job: harmonic m at amplitude / m.
    std::vector<double> HarmonicTone(double f0, int harmonics, double amplitude) {
        std::vector<double> out(g_jobSamples, 0.0);
        for (int m = 1; m <= harmonics; ++m) {
            const auto tone = JobTone({f0 * m}, amplitude / m);
            for (size_t i = 0; i < out.size(); ++i) out[i] += tone[i];
        }
        return out;
    }

    int32_t start_ = 0, end_ = 0;
    uint16_t savedPitches_ = 12;
};

}  // namespace engine_test
