// Broadband hits, from the samples the wave-data thread posts.
#include "engine/notes/broadband_hits.h"

#include <algorithm>
#include <cmath>

#include "engine/vector_kit.h"

namespace {

// The top octaves, where a struck or plucked note's harmonics are few and
// weak and a hit's noise is strong.
constexpr double kLowestHz = 2000.0;
constexpr double kHighestHz = 16000.0;
constexpr int kBands = 12;
// A band rises when its energy passes the larger of the two frames before by
// this much; a hit raises three bands in four at once.
constexpr double kRiseDecibels = 9.0;
constexpr double kRisingShare = 0.75;
// Spectral flatness (geometric over arithmetic mean of the bins' power) of
// the top octaves: a noise burst spreads its power over every bin (0.1 and
// up); harmonics and the gaps between them give almost 0.
constexpr double kNoiseFlatness = 0.07;
// A hit is loud up there: the top octaves hold at least this share of the
// frame's energy (a low note's faint top harmonics after silence do not).
constexpr double kLeastTopShare = 0.01;
// Energy that counts as silence in a band, per FFT point at full scale 1.
constexpr double kSilencePerPoint = 1e-7;
constexpr double kFullScale = 32768.0;
// About 23 ms: short enough that a hit's first frame holds it alone.
constexpr double kFrameSeconds = 0.0232;

struct Finder {
    double rate = 0;
    uint32_t hop = 0;
    uint32_t fftLength = 0;
    int64_t taken = 0;       // samples of the run taken so far
    int64_t frameStart = 0;  // run sample of pending[0]
    std::vector<float> pending;
    // The kit's plans take arrays of any alignment.
    std::vector<double> window, input, spectrum, power, previous, before, bands;
    std::vector<double> hits;
};

// The wave-data thread's finder for the current run.
Finder g_finder;

// Bin edges of the top-octave bands for an FFT of `length` at `rate`; fewer
// than four bands (a low rate): none.
std::vector<uint32_t> BandEdges(uint32_t length, double rate) {
    std::vector<uint32_t> edges;
    const double top = std::min(kHighestHz, 0.45 * rate);
    if (!(rate > 0) || top <= kLowestHz) return edges;
    for (int b = 0; b <= kBands; ++b) {
        const double hz = kLowestHz * std::pow(top / kLowestHz, double(b) / kBands);
        const auto bin = static_cast<uint32_t>(std::lround(hz * length / rate));
        if (edges.empty() || bin > edges.back()) edges.push_back(bin);
    }
    if (edges.size() < 5) edges.clear();
    return edges;
}

void AnalyseFrame(Finder* f) {
    for (uint32_t i = 0; i < f->fftLength; ++i)
        f->input[i] = f->pending[i] * f->window[i] / kFullScale;
    RealFftToComplex(f->spectrum.data(), f->input.data(), f->fftLength);
    for (uint32_t k = 0; k <= f->fftLength / 2; ++k) {
        const double re = f->spectrum[2 * k], im = f->spectrum[2 * k + 1];
        f->power[k] = re * re + im * im;
    }
    if (IsBroadbandHitFrame(f->power, f->fftLength, f->rate, f->previous, f->before, &f->bands))
        f->hits.push_back((double(f->frameStart) + 0.5 * f->fftLength) / f->rate);
    f->before = f->previous;
    f->previous = f->bands;
}

}  // namespace

bool IsBroadbandHitFrame(const std::vector<double>& power, uint32_t fftLength, double rate,
                         const std::vector<double>& previous, const std::vector<double>& before,
                         std::vector<double>* bands) {
    const std::vector<uint32_t> edges = BandEdges(fftLength, rate);
    bands->assign(edges.empty() ? 0 : edges.size() - 1, 0.0);
    if (edges.empty() || power.size() <= edges.back()) return false;
    double sum = 0, logSum = 0;
    for (size_t b = 0; b + 1 < edges.size(); ++b)
        for (uint32_t k = edges[b]; k < edges[b + 1]; ++k) (*bands)[b] += power[k];
    if (previous.size() != bands->size() || before.size() != bands->size()) return false;
    const double silence = kSilencePerPoint * fftLength;
    int rising = 0;
    for (size_t b = 0; b < bands->size(); ++b) {
        const double earlier = std::max(previous[b], before[b]);
        if (10.0 * std::log10(((*bands)[b] + silence) / (earlier + silence)) > kRiseDecibels)
            ++rising;
    }
    if (rising < kRisingShare * double(bands->size())) return false;
    const uint32_t bins = edges.back() - edges.front();
    for (uint32_t k = edges.front(); k < edges.back(); ++k) sum += power[k];
    double whole = 0;
    for (double p : power) whole += p;
    if (!(sum >= kLeastTopShare * whole)) return false;
    const double mean = sum / bins;
    if (!(mean > 0)) return false;
    // The floor keeps a bin of digital silence from ruling the product.
    for (uint32_t k = edges.front(); k < edges.back(); ++k)
        logSum += std::log(power[k] + 1e-9 * mean);
    return std::exp(logSum / bins) / mean >= kNoiseFlatness;
}

void ResetBroadbandHits(double rate, uint32_t hop) {
    Finder& f = g_finder;
    f = Finder{};
    if (!(rate > 0)) return;
    f.rate = rate;
    f.fftLength = 64;
    while (f.fftLength * 2 <= kFrameSeconds * rate * 1.5) f.fftLength *= 2;
    f.hop = hop > 0 && hop <= f.fftLength ? hop : f.fftLength / 2;
    f.window.resize(f.fftLength);
    HannWindow(f.window.data(), f.fftLength);
    f.input.resize(f.fftLength);
    f.spectrum.resize(f.fftLength + 2);
    f.power.resize(f.fftLength / 2 + 1);
    // Without its plans the run has no hits: nothing is hidden.
    if (!PrepareFftLength(f.fftLength)) f.fftLength = 0;
}

void FeedBroadbandHits(const float* samples, int64_t first, uint32_t count) {
    Finder& f = g_finder;
    if (f.fftLength == 0 || !samples) return;
    for (uint32_t i = 0; i < count; ++i) {
        if (first + i < f.taken) continue;
        if (first + i > f.taken) {
            // A gap (a job that was never posted): start the frames anew.
            f.pending.clear();
            f.previous.clear();
            f.before.clear();
            f.frameStart = first + i;
        }
        if (f.pending.empty()) f.frameStart = first + i;
        f.pending.push_back(samples[i]);
        f.taken = first + i + 1;
        if (f.pending.size() == f.fftLength) {
            AnalyseFrame(&f);
            f.pending.erase(f.pending.begin(), f.pending.begin() + f.hop);
            f.frameStart += f.hop;
        }
    }
}

const std::vector<double>& BroadbandHitTimes() {
    return g_finder.hits;
}

bool IsNearBroadbandHit(double seconds, double before, double after) {
    const std::vector<double>& hits = g_finder.hits;
    auto at = std::lower_bound(hits.begin(), hits.end(), seconds - before);
    return at != hits.end() && *at <= seconds + after;
}
