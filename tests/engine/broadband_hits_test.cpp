// The broadband hit finder on generated sound: noise bursts are hits, the
// onsets of harmonic tones are not, and jobs' overlaps do not count twice.
#include "engine/notes/broadband_hits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 44100;
constexpr uint32_t kHop = 512;

// Seconds of silence.
std::vector<float> Silence(double seconds) {
    return std::vector<float>(size_t(seconds * kRate + 0.5), 0.0f);
}

// Adds white noise from `onset` for `seconds`, dying away with time constant
// `decay` (0: steady); a fixed generator, so every run hears the same noise.
void AddNoise(std::vector<float>* out, double onset, double seconds, double amplitude,
              double decay) {
    uint32_t state = 12345;
    const size_t first = size_t(onset * kRate + 0.5);
    for (size_t i = 0; i < size_t(seconds * kRate) && first + i < out->size(); ++i) {
        double sum = 0;  // twelve uniforms: near enough to Gaussian
        for (int k = 0; k < 12; ++k) {
            state = state * 1664525u + 1013904223u;
            sum += (state >> 8) / double(1u << 24);
        }
        const double envelope = decay > 0 ? std::exp(-double(i) / kRate / decay) : 1.0;
        (*out)[first + i] += float(amplitude * (sum - 6) * envelope);
    }
}

// Adds a tone of f0 with harmonics up to 16 kHz falling as 1/k^rolloff from
// `onset` for `seconds`, 10 ms ramps.  Roll-off 1 is a sawtooth; played
// instruments fall faster in the top octaves (2 and more).
void AddTone(std::vector<float>* out, double onset, double seconds, double f0, double amplitude,
             double rolloff) {
    const size_t first = size_t(onset * kRate + 0.5);
    const size_t length = size_t(seconds * kRate + 0.5);
    const size_t ramp = size_t(kRate / 100);
    for (int k = 1; k * f0 < 16000; ++k)
        for (size_t i = 0; i < length && first + i < out->size(); ++i) {
            double gain = 1.0;
            if (i < ramp) gain = 0.5 - 0.5 * std::cos(M_PI * double(i) / ramp);
            if (length - i < ramp)
                gain = std::min(gain, 0.5 - 0.5 * std::cos(M_PI * double(length - i) / ramp));
            (*out)[first + i] += float(amplitude / std::pow(k, rolloff) * gain *
                                       std::sin(2 * M_PI * k * f0 * double(i) / kRate));
        }
}

std::vector<double> HitsOf(const std::vector<float>& samples) {
    ResetBroadbandHits(kRate, kHop);
    FeedBroadbandHits(samples.data(), 0, uint32_t(samples.size()));
    return BroadbandHitTimes();
}

struct HitCase {
    const char* name;
    std::vector<float> (*sound)();
    std::vector<double> onsets;  // seconds: where the hits start
};

void PrintTo(const HitCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<float> BurstAfterSilence() {
    std::vector<float> out = Silence(1.0);
    AddNoise(&out, 0.3, 0.15, 3000, 0.03);
    return out;
}
std::vector<float> BurstsUnderAHeldTone() {
    std::vector<float> out = Silence(1.5);
    AddTone(&out, 0.1, 1.3, 220, 6000, 2);
    AddNoise(&out, 0.5, 0.15, 3000, 0.03);
    AddNoise(&out, 1.0, 0.15, 3000, 0.03);
    return out;
}
std::vector<float> ToneOnsets() {
    std::vector<float> out = Silence(2.0);
    const double hz[] = {110, 220, 330, 440, 659, 880};
    for (int i = 0; i < 6; ++i) AddTone(&out, 0.2 + 0.25 * i, 0.2, hz[i], 8000, 2);
    return out;
}
std::vector<float> SteadyNoise() {
    std::vector<float> out = Silence(1.0);
    AddNoise(&out, 0.0, 1.0, 3000, 0);
    return out;
}

class BroadbandHits : public ::testing::TestWithParam<HitCase> {};

// Each hit lies within two frames of its burst's start (a frame's window
// reaches half a frame either side of its centre), and nothing else is one.
TEST_P(BroadbandHits, AreFoundAtNoiseBurstsOnly) {
    const HitCase& c = GetParam();
    const std::vector<double> hits = HitsOf(c.sound());
    std::string found;
    for (double t : hits) found += std::to_string(t) + " ";
    for (double onset : c.onsets) {
        bool near = false;
        for (double t : hits) near = near || std::fabs(t - onset) <= 0.025;
        EXPECT_TRUE(near) << "no hit at " << onset << "; found " << found;
    }
    for (double t : hits) {
        bool near = false;
        for (double onset : c.onsets) near = near || std::fabs(t - onset) <= 0.025;
        EXPECT_TRUE(near) << "a hit at " << t << "; found " << found;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sounds, BroadbandHits,
    ::testing::Values(HitCase{"BurstAfterSilence", BurstAfterSilence, {0.3}},
                      HitCase{"BurstsUnderAHeldTone", BurstsUnderAHeldTone, {0.5, 1.0}},
                      HitCase{"ToneOnsets", ToneOnsets, {}},
                      HitCase{"SteadyNoise", SteadyNoise, {}},
                      HitCase{"Silence", [] { return Silence(0.5); }, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Jobs overlap and start before the run (their first hops are silence): fed
// as the jobs bring them, the samples give the same hits as fed at once.
TEST(BroadbandHitJobs, OverlappingJobsGiveTheSameHitsAsOneFeed) {
    const std::vector<float> sound = BurstsUnderAHeldTone();
    const std::vector<double> whole = HitsOf(sound);
    ASSERT_FALSE(whole.empty());
    ResetBroadbandHits(kRate, kHop);
    const int64_t job = 32 * kHop, overlap = 8 * kHop;
    for (int64_t start = -overlap; start < int64_t(sound.size()); start += job - overlap) {
        std::vector<float> samples(size_t(job), 0.0f);
        for (int64_t i = 0; i < job; ++i)
            if (start + i >= 0 && start + i < int64_t(sound.size())) samples[i] = sound[start + i];
        const int64_t inside = std::min<int64_t>(job, int64_t(sound.size()) - start);
        FeedBroadbandHits(samples.data(), start, uint32_t(inside));
    }
    EXPECT_EQ(BroadbandHitTimes(), whole);
    EXPECT_TRUE(IsNearBroadbandHit(0.51, 0.035, 0.035));
    EXPECT_FALSE(IsNearBroadbandHit(0.75, 0.035, 0.035));
}

}  // namespace
