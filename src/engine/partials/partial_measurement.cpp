#include "engine/partials/partial_measurement.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <cpuid.h>
#include <immintrin.h>
// The fit's loops also come in an AVX2 build, chosen at run time.
#define MELVANTA_FIT_LOOPS_AVX2 1
#endif

#include "engine/analysis_setup.h"
#include "engine/internal/simd_target.h"
#include "engine/internal/sine_lookup.h"
#include "engine/partials/band_signals.h"
#include "engine/partials/internal/fit_loops_testing.h"

using engine::kTwoPi;
using engine::SineIndex;
using engine::TableCosine;
using engine::TableSine;
using engine::WrapPhase2Pi;

namespace engine {

const double* ScaledSineCosinePairs() {
    alignas(64) static double pairs[2 * kSineTableEntries];
    static const bool built = [] {
        auto entry = [](uint32_t i) {
            return std::sin(2.0 * M_PI * (i + 0.5) / kSineTableEntries);
        };
        for (uint32_t i = 0; i < kSineTableEntries; ++i) {
            pairs[2 * i] = 16.0 * entry(i);
            pairs[2 * i + 1] = 16.0 * entry((i + 8192) & (kSineTableEntries - 1));
        }
        return true;
    }();
    (void)built;
    return pairs;
}

}  // namespace engine

namespace {

constexpr double kTrialAmplitude = 8191.75;

int64_t FloorDiv(int64_t value, int64_t divisor) {
    int64_t quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --quotient;
    return quotient;
}

int64_t JobEndSample() {
    return int64_t(g_blockFrames + 2 * g_overlapFrames) * g_runHopSamples;
}

double ChirpAt(const double* chirps, int64_t index) {
    if (!chirps || index < 0 || index >= kPartialPathFrames) return 0.0;
    return chirps[index];
}

// A window index computed in floating point, limited to 0 .. length-1 before
// it becomes an integer (an infinite or undefined value reads the first).
uint32_t WindowIndex(double index, uint32_t length) {
    if (!(index >= 0)) return 0;
    if (index > double(length - 1)) return length - 1;
    return static_cast<uint32_t>(index);
}

// The same for a sample loop, with double(length - 1) made once.
struct WindowIndexer {
    explicit WindowIndexer(uint32_t length) : length(length), last(double(length - 1)) {}
    uint32_t operator()(double index) const {
        if (!(index >= 0)) return 0;
        if (index > last) return length - 1;
        return static_cast<uint32_t>(index);
    }
    uint32_t length;
    double last;
};

float LimitPhase(double phase) {
    float limited = static_cast<float>(WrapPhase2Pi(phase));
    if (limited > kMaxPhase) limited = kMaxPhase;
    return limited;
}

// The per-band-sample phase step grows by this times the chirp at each frame
// end.  A chirp is the growth of the full-rate step per full-rate sample, and
// a band sample spans d full-rate samples, so the band step grows d times the
// full-rate amount over a frame; without the d a decimated signal fits a
// chirped partial hardly better than a steady one.
double ChirpStepScale(const BandView& view) {
    return double(g_runHopSamples) * view.decimation;
}

// A band signal as the loops read it.
struct FitSignal {
    const float* samples;
    uint32_t length;
};

// The quadrature loop's walk: the phase walks from begin and the sums take
// the samples of [first, end), weighted by window[n d - windowStart].
struct QuadratureWalk {
    int64_t begin, first, end;
    int64_t hop;
    int64_t decimation;
    int64_t windowStart;
    const double* window;
    uint32_t windowLength;
    const double* chirps;
    double chirpScale;
    double step;
    double phase;
};

// The error parabola's walk over [begin, end): the window position of n is
// (n - centre) positionStep + length / 2 + 0.5001.
struct ParabolaWalk {
    int64_t begin, end;
    int64_t hop;
    double centre;
    double positionStep;
    const double* window;
    uint32_t windowLength;
    const double* chirps;
    double chirpScale;
    double increment;
    double angle;
};

// A walk's window weights and samples made ahead, from origin on.
struct PreparedReads {
    const double* weights;
    const double* samples;
    int64_t origin;
    void At(int64_t n, double* weight, double* x) const {
        *weight = weights[n - origin];
        *x = samples[n - origin];
    }
};

// False while a test has every phase step take StepPhase's general wrap.
bool g_stepInTurn = true;

// Whether the AVX2 pair loops keep their sums in half-width registers: 0 as
// suits the processor, 1 half, 2 full (tests).  The first Zen cores (family
// 17h below model 30h, and their Hygon licensees) split every 256-bit
// operation in two, and there the lanes the full-width sums spend on products
// by 0 and on sums made twice cost as much as the others; where the wide
// operations are whole, the fewer instructions of the full-width sums win.
int g_pairWidth = 0;

#if defined(MELVANTA_FIT_LOOPS_AVX2)
bool SplitsWideOperations() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return false;
    char vendor[13] = {};
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const unsigned baseFamily = (eax >> 8) & 0xF;
    const unsigned family = baseFamily == 0xF ? baseFamily + ((eax >> 20) & 0xFF) : baseFamily;
    const unsigned model = ((eax >> 4) & 0xF) | (baseFamily == 0xF ? (eax >> 12) & 0xF0 : 0);
    if (std::strcmp(vendor, "AuthenticAMD") == 0) return family == 0x17 && model < 0x30;
    return std::strcmp(vendor, "HygonGenuine") == 0 && family == 0x18;
}
#endif

bool HalfWidthPairs() {
#if defined(MELVANTA_FIT_LOOPS_AVX2)
    static const bool splits = SplitsWideOperations();
    return g_pairWidth == 0 ? splits : g_pairWidth == 1;
#else
    return false;
#endif
}

namespace plain {
#define FIT_LOOPS_AVX2 0
#include "engine/partials/internal/fit_loops.inc"
#undef FIT_LOOPS_AVX2
}  // namespace plain

#if defined(MELVANTA_FIT_LOOPS_AVX2)
MELVANTA_TARGET_AVX2_BEGIN
namespace avx2 {
#define FIT_LOOPS_AVX2 1
#include "engine/partials/internal/fit_loops.inc"
#undef FIT_LOOPS_AVX2
}  // namespace avx2
MELVANTA_TARGET_END
#endif

bool g_plainFitLoops = false;
bool g_prepareFitInputs = true;
bool g_fuseExtensionProbes = true;

bool HasAvx2() {
#if defined(MELVANTA_FIT_LOOPS_AVX2)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

bool UseAvx2() {
    return HasAvx2() && !g_plainFitLoops;
}

bool SameSignal(const FitSignal& a, const FitSignal& b) {
    return a.samples == b.samples && a.length == b.length;
}

// Window weights kept under the geometry that makes them: the window, known
// by its address and length (the run set-up makes the Hann window of a
// length), and the walk's shape (the parabola walk's position step, the
// quadrature walk's decimation and offset), over positions counted from the
// walk's centre or window.  A weight depends on its position so counted and
// on nothing else, so the fits along a track, frame after frame and harmonic
// after harmonic, and the searches of frame after frame, mostly read weights
// made before.
struct WeightsGeometry {
    const double* window;
    uint32_t windowLength;
    uint64_t shape[2];
    bool operator==(const WeightsGeometry&) const = default;
};
struct KeptWeights {
    WeightsGeometry geometry{};
    int64_t from = 0, to = 0;
    std::vector<double> weights;
};
// Geometries kept per kind of walk, in sets chosen by the geometry: the fits
// of the tracks of a job go from track to track, each with its own window
// length, and met more geometries in turn than one short list kept.
constexpr int kKeptWeightWays = 4;
constexpr int kKeptWeightSetBits = 5;
struct KeptWeightSet {
    KeptWeights ways[kKeptWeightWays];
};

// The arrays of FitInputs, grown to the longest walk the thread has met, and
// the weights of the last few geometries of each set of each walk, the
// latest first.
struct FitInputArrays {
    std::vector<double> samples;
    KeptWeightSet quadrature[1 << kKeptWeightSetBits];
    KeptWeightSet parabola[1 << kKeptWeightSetBits];
    // Counts the makings that rewrite or move any of the arrays: reads taken
    // from them stand while it stays.
    uint64_t made = 0;
};
thread_local FitInputArrays t_fitInputs;

KeptWeightSet& SetOf(KeptWeightSet* sets, const WeightsGeometry& geometry) {
    uint64_t hash = reinterpret_cast<uintptr_t>(geometry.window) ^ geometry.windowLength;
    hash = (hash ^ geometry.shape[0]) * 0x9e3779b97f4a7c15ull;
    hash = (hash ^ geometry.shape[1]) * 0xff51afd7ed558ccdull;
    return sets[hash >> (64 - kKeptWeightSetBits)];
}

// The weights of [from, to) under geometry, made by fill(out) when no kept
// entry holds them; they stay until kKeptWeightWays other geometries of its
// set have come.  A geometry without a window is kept under none.
template <class Fill>
const double* KeptWeightsOf(KeptWeightSet* sets, const WeightsGeometry& geometry, int64_t from,
                            int64_t to, Fill fill) {
    KeptWeights* const kept = SetOf(sets, geometry).ways;
    auto holds = [&](const KeptWeights& entry) {
        return entry.geometry == geometry && entry.from <= from && to <= entry.to;
    };
    if (geometry.window && holds(kept[0])) return kept[0].weights.data() + (from - kept[0].from);
    int found = 1;
    while (found < kKeptWeightWays && !(geometry.window && holds(kept[found]))) ++found;
    // The entry found, or the oldest to be made again, moves to the front.
    for (int i = std::min(found, kKeptWeightWays - 1); i > 0; --i) std::swap(kept[i], kept[i - 1]);
    KeptWeights& entry = kept[0];
    if (found < kKeptWeightWays) return entry.weights.data() + (from - entry.from);
    const int64_t count = std::max<int64_t>(0, to - from);
    if (entry.weights.size() < size_t(count)) entry.weights.resize(size_t(count));
    fill(entry.weights.data());
    ++t_fitInputs.made;
    entry.geometry = geometry;
    entry.from = from;
    entry.to = from + count;
    return entry.weights.data();
}

// The parabola walk's weights of [begin, end).  With a whole centre, n -
// centre is exact in double, so the weights are those of a walk about 0.
const double* ParabolaWeightsOf(const ParabolaWalk& walk) {
    const bool inRange = walk.centre > -0x1p52 && walk.centre < 0x1p52;
    const int64_t truncated = inRange ? static_cast<int64_t>(walk.centre) : 0;
    const bool whole = inRange && double(truncated) == walk.centre;
    const int64_t centre = whole ? truncated : 0;
    const WeightsGeometry geometry{whole ? walk.window : nullptr,
                                   walk.windowLength,
                                   {std::bit_cast<uint64_t>(walk.positionStep), 0}};
    const int64_t from = walk.begin - centre, to = walk.end - centre;
    return KeptWeightsOf(t_fitInputs.parabola, geometry, from, to, [&](double* out) {
        ParabolaWalk about = walk;
        about.centre -= double(centre);
#if defined(MELVANTA_FIT_LOOPS_AVX2)
        if (UseAvx2()) return avx2::FillParabolaWeights(about, from, to, out);
#endif
        plain::FillParabolaWeights(about, from, to, out);
    });
}

// The quadrature walk's weights of [first, end): window[n d - windowStart],
// with windowStart = q d + r, is window[(n - q) d - r].
const double* QuadratureWeightsOf(const QuadratureWalk& walk) {
    const int64_t d = walk.decimation;
    const int64_t q = FloorDiv(walk.windowStart, d);
    const int64_t r = walk.windowStart - q * d;
    const WeightsGeometry geometry{walk.window, walk.windowLength, {uint64_t(d), uint64_t(r)}};
    const int64_t from = walk.first - q, to = walk.end - q;
    return KeptWeightsOf(t_fitInputs.quadrature, geometry, from, to, [&](double* out) {
        QuadratureWalk about = walk;
        about.windowStart = r;
#if defined(MELVANTA_FIT_LOOPS_AVX2)
        if (UseAvx2()) return avx2::FillQuadratureWeights(about, from, to, out);
#endif
        plain::FillQuadratureWeights(about, from, to, out);
    });
}

// What a walk's set-up is made of apart from its frequency, phase and chirps:
// the band view, the window and the bounds.  Every probe of a frequency
// search has one window range, filter and frame, so one making serves them
// all.  The key holds a filter code, never the one chosen by frequency.
struct ShapeKey {
    const ChannelBandSignals* bands;
    int32_t start, end, filterCode, frame;
    bool operator==(const ShapeKey&) const = default;
};
struct QuadratureShape {
    bool ready;           // false: nothing to walk
    QuadratureWalk walk;  // its step, phase and chirps still to come
    FitSignal signal;
    float rate;  // the view's, for the step
};
struct ParabolaShape {
    bool ready;
    ParabolaWalk walk;  // its increment, angle and chirps still to come
    FitSignal signal;
    double decimation;
    float rate;
};
// An evaluation's window range and filter (PrepareEvaluation) under the band
// frequency's bits, periods, frame and filter code that make them: every
// probe of a frequency search has the same.
struct EvaluationKey {
    uint32_t band;
    uint32_t periods;
    int32_t frame;
    int32_t filterCode;
    bool operator==(const EvaluationKey&) const = default;
};
struct EvaluationSetUp {
    bool held = false;
    EvaluationKey key;  // the rest only when held
    int32_t filterCode;
    WindowRange range;
};

// A walk's reads (PreparedReads, below) as its shape makes them, with the
// count of the thread's array makings they were taken at.
struct KeptReads {
    bool held = false;
    uint64_t made;
    PreparedReads reads;
    // The parabola walks' sum of w x x over the reads, once a walk made it.
    bool energyHeld = false;
    double energy;
};

// The shape of the last key met, and the reads of walks of it.
template <class Shape>
struct KeptShape {
    template <class Make>
    const Shape& Of(const ShapeKey& of, Make make) {
        if (!(held && key == of)) {
            make(&shape);
            key = of;
            held = true;
            reads.held = false;
        }
        return shape;
    }
    bool held = false;
    // Unset until held: the inputs of a single fit clear nothing.
    ShapeKey key;
    Shape shape;
    KeptReads reads;
};

// The window weights and samples of a fit's walks, made ahead of the walks
// and read in order by them.  The weights are the thread's kept ones.  The
// samples are made once for the walks of one fit, and for every probe of a
// frequency search (one window range and, while its band filter stays, one
// signal), over the widest walk's range; never for longer, since the band
// signals change between fits.  One fit or search at a time per thread: the
// arrays are the thread's, and the band signals must not change while they
// are in use.
class FitInputs {
public:
    // This, or null when a test has the walks read the window and the signal
    // at each sample instead.
    FitInputs* Use() { return g_prepareFitInputs ? this : nullptr; }

    // Makes the samples of [from, to) ahead, for walks that read within them.
    void ReadSamples(const FitSignal& signal, int64_t from, int64_t to) {
        Samples(signal, from, to);
    }

    PreparedReads Quadrature(const FitSignal& signal, const QuadratureWalk& walk) {
        const double* samples = Samples(signal, walk.first, walk.end);
        // Undecimated and inside the window, the walk reads a stretch of the
        // window as it stands.
        const int64_t count = std::max<int64_t>(0, walk.end - walk.first);
        const int64_t at = walk.first - walk.windowStart;
        if (walk.decimation == 1 && at >= 0 && at + count <= int64_t(walk.windowLength))
            return {walk.window + at, samples, walk.first};
        return {QuadratureWeightsOf(walk), samples, walk.first};
    }

    PreparedReads Parabola(const FitSignal& signal, const ParabolaWalk& walk) {
        return {ParabolaWeightsOf(walk), Samples(signal, walk.begin, walk.end), walk.begin};
    }

    // The reads of a walk of the held shape: they hang on nothing else (its
    // signal and geometry), so they stand until the shape or an array is
    // made again.
    PreparedReads HeldQuadrature(const QuadratureWalk& walk) {
        return Held(&quadratureShape,
                    [&] { return Quadrature(quadratureShape.shape.signal, walk); });
    }
    PreparedReads HeldParabola(const ParabolaWalk& walk) {
        return Held(&parabolaShape, [&] { return Parabola(parabolaShape.shape.signal, walk); });
    }
    // The sum of w x x over the reads HeldParabola gave, once a walk of them
    // made it; null until then, and once the reads stand no more.  Every
    // walk of the held shape sums over the same samples.
    const double* HeldParabolaEnergy() const {
        const KeptReads& held = parabolaShape.reads;
        const bool stands = held.held && held.made == t_fitInputs.made && held.energyHeld;
        return stands ? &held.energy : nullptr;
    }
    void HoldParabolaEnergy(double energy) {
        parabolaShape.reads.energy = energy;
        parabolaShape.reads.energyHeld = true;
    }

    // The walks' shapes and the evaluation's set-up, kept over the fit or
    // search.
    KeptShape<QuadratureShape> quadratureShape;
    KeptShape<ParabolaShape> parabolaShape;
    EvaluationSetUp evaluation;

private:
    template <class Shape, class Take>
    static PreparedReads Held(KeptShape<Shape>* kept, Take take) {
        KeptReads& held = kept->reads;
        if (!(held.held && held.made == t_fitInputs.made)) {
            held.reads = take();
            held.made = t_fitInputs.made;
            held.held = true;
            held.energyHeld = false;
        }
        return held.reads;
    }

    // The samples of [from, to), read from sample from on.
    const double* Samples(const FitSignal& signal, int64_t from, int64_t to) {
        if (to <= from) return samples_;
        if (!(samples_ && SameSignal(signal, samplesSignal_) && samplesFrom_ <= from &&
              to <= samplesTo_))
            MakeSamples(signal, from, to);
        return samples_ + (from - samplesFrom_);
    }

    [[gnu::noinline]] void MakeSamples(const FitSignal& signal, int64_t from, int64_t to) {
        std::vector<double>& store = t_fitInputs.samples;
        if (store.size() < size_t(to - from)) store.resize(size_t(to - from));
#if defined(MELVANTA_FIT_LOOPS_AVX2)
        if (UseAvx2())
            avx2::FillSamples(signal, from, to, store.data());
        else
#endif
            plain::FillSamples(signal, from, to, store.data());
        ++t_fitInputs.made;
        samples_ = store.data();
        samplesSignal_ = signal;
        samplesFrom_ = from;
        samplesTo_ = to;
    }

    const double* samples_ = nullptr;  // null until made
    FitSignal samplesSignal_{};
    int64_t samplesFrom_ = 0, samplesTo_ = 0;
};

// The fit's sample loops, reading the arrays of inputs, or without inputs the
// window and the signal at each sample.  held: the walk is of the inputs'
// kept shape (ShapeOf), whose reads may stand from an earlier walk.
void RunQuadratureLoop(const FitSignal& signal, const QuadratureWalk& walk, FitInputs* inputs,
                       double sums[4], bool held = false) {
    auto reads = [&] {
        return held ? inputs->HeldQuadrature(walk) : inputs->Quadrature(signal, walk);
    };
#if defined(MELVANTA_FIT_LOOPS_AVX2)
    if (UseAvx2()) {
        if (inputs)
            avx2::QuadratureLoop(reads(), walk, sums);
        else
            avx2::QuadratureLoop(avx2::QuadratureReads(signal, walk), walk, sums);
        return;
    }
#endif
    if (inputs)
        plain::QuadratureLoop(reads(), walk, sums);
    else
        plain::QuadratureLoop(plain::QuadratureReads(signal, walk), walk, sums);
}

void RunParabolaLoop(const FitSignal& signal, const ParabolaWalk& walk, FitInputs* inputs,
                     double e[4], bool held = false) {
    auto reads = [&] { return held ? inputs->HeldParabola(walk) : inputs->Parabola(signal, walk); };
#if defined(MELVANTA_FIT_LOOPS_AVX2)
    if (UseAvx2()) {
        if (inputs)
            avx2::ParabolaLoop(reads(), walk, e);
        else
            avx2::ParabolaLoop(avx2::ParabolaReads(signal, walk), walk, e);
        return;
    }
#endif
    if (inputs)
        plain::ParabolaLoop(reads(), walk, e);
    else
        plain::ParabolaLoop(plain::ParabolaReads(signal, walk), walk, e);
}

float ClampToAnalysisRange(double frequency) {
    if (frequency < g_analysisLowHz) return g_analysisLowHz;
    if (frequency > g_analysisHighHz) return g_analysisHighHz;
    return static_cast<float>(frequency);
}

}  // namespace

namespace engine::testing {
void UsePlainFitLoops(bool plain) {
    g_plainFitLoops = plain;
}
bool FitLoopsHaveAvx2() {
    return HasAvx2();
}
void PrepareFitInputs(bool prepare) {
    g_prepareFitInputs = prepare;
}
void StepPhasesInTurn(bool inTurn) {
    g_stepInTurn = inTurn;
}
void FuseExtensionProbes(bool fuse) {
    g_fuseExtensionProbes = fuse;
}
void SetPairLoopWidth(int width) {
    g_pairWidth = width;
}
}  // namespace engine::testing

uint32_t WindowSamplesForFrequency(float frequency, uint32_t periods) {
    if (!(frequency > 0)) return 0;
    if (periods == 0) periods = 28;
    const double rate = g_runSampleRate;
    double longest = 0.08;
    if (frequency < 65)
        longest = 0.15;
    else if (frequency < 350)
        longest = 0.15 - ((frequency - 65.0) / 285.0) * 0.07;
    const double n = double(periods) * rate / frequency + 0.5001;
    const uint32_t shortest = static_cast<uint32_t>(rate * 0.025 + 0.5001);
    const uint32_t limit = static_cast<uint32_t>(rate * longest + 0.5001);
    uint32_t samples = n >= double(limit) ? limit : static_cast<uint32_t>(n);
    if (samples < shortest) samples = shortest;
    return samples < limit ? samples : limit;
}

WindowRange WindowSampleRange(int32_t position, int32_t lowerBound, float frequency,
                              uint32_t periods) {
    const int64_t hop = g_runHopSamples;
    if (hop == 0) return {position, position};
    const int64_t length = WindowSamplesForFrequency(frequency, periods);
    int64_t reach = std::min<int64_t>(position, length / 2 - hop / 2);
    if (reach < 0) reach = 0;
    const int64_t start = std::max<int64_t>(lowerBound, position - (reach - reach % hop));
    const int64_t end = std::min<int64_t>(start + length, JobEndSample());
    return {static_cast<int32_t>(start), static_cast<int32_t>(end)};
}

WindowRange WindowFrameRange(int32_t frame, int32_t lowerBound, float frequency, uint32_t periods) {
    const int64_t hop = g_runHopSamples;
    if (hop == 0) return {frame, frame};
    const WindowRange samples =
        WindowSampleRange(static_cast<int32_t>(frame * hop), lowerBound, frequency, periods);
    return {static_cast<int32_t>(FloorDiv(samples.start, hop)),
            static_cast<int32_t>(-FloorDiv(-int64_t(samples.end), hop))};
}

int32_t ChooseBandFilter(float frequency) {
    for (int32_t s = static_cast<int32_t>(g_resamplingFilterCount) - 1; s >= 1; --s)
        if (g_resamplingFilters[s].measuredHighHz - 40.0f > frequency) return s;
    return 0;
}

namespace {

void MakeQuadratureShape(const ChannelBandSignals& bands, int32_t start, int32_t end,
                         float frequency, int32_t filterCode, int32_t frame,
                         QuadratureShape* shape) {
    shape->ready = false;
    const BandView view = BandSignalView(bands, start, end, filterCode, frequency);
    if (!view.signal || view.hop == 0 || !(view.rate > 0)) return;
    const double seconds = double(end - start) / g_runSampleRate;
    const double choice = seconds / 0.005 * 1.333 + 0.5001;
    const int windowNumber = choice >= 21
                                 ? kShortHannWindowCount - 1
                                 : std::clamp(static_cast<int>(choice >= 0 ? choice : 0) - 1, 0,
                                              kShortHannWindowCount - 1);
    const double* window = g_shortHannWindows[windowNumber];
    const uint32_t length = g_shortHannWindowLengths[windowNumber];
    if (!window || length == 0) return;

    const int64_t d = view.decimation;
    const int64_t hop = g_runHopSamples;
    const int64_t centre = int64_t(frame) * hop + hop / 2;
    const int64_t windowStart = centre - length / 2;
    const int64_t windowEnd = centre + length / 2;
    const int64_t first = std::max<int64_t>(view.first, FloorDiv(windowStart, d));
    const int64_t last =
        FloorDiv(std::min({int64_t(end), windowEnd, JobEndSample()}), d);  // exclusive

    shape->ready = true;
    QuadratureWalk& walk = shape->walk;
    // The walk starts at the range start, so that the phase found is the
    // phase there even where the short window begins later.
    walk.begin = view.first;
    walk.first = first;
    walk.end = last;
    walk.hop = view.hop;
    walk.decimation = d;
    walk.windowStart = windowStart;
    walk.window = window;
    walk.windowLength = length;
    walk.chirpScale = ChirpStepScale(view);
    shape->signal = {view.signal, view.length};
    shape->rate = view.rate;
}

void MakeParabolaShape(const ChannelBandSignals& bands, int32_t start, int32_t end, float frequency,
                       int32_t filterCode, int32_t frame, ParabolaShape* shape) {
    shape->ready = false;
    const BandView view = BandSignalView(bands, start, end, filterCode, frequency);
    const uint32_t length = g_wideHannWindowLength;
    if (!view.signal || view.hop == 0 || !(view.rate > 0) || !g_wideHannWindow || length == 0)
        return;
    const int64_t h = view.hop;
    const double d = view.decimation;

    shape->ready = true;
    ParabolaWalk& walk = shape->walk;
    walk.begin = view.first;
    walk.end = view.end;
    walk.hop = h;
    walk.centre = double(h / 2 + h * frame);
    // A range that ends at the frame start makes the step infinite; the
    // window indexes are limited before they become integers.
    walk.positionStep = 0.065 / (double(view.end - h * frame) / view.rate) * d;
    walk.window = g_wideHannWindow;
    walk.windowLength = length;
    walk.chirpScale = ChirpStepScale(view);
    shape->signal = {view.signal, view.length};
    shape->decimation = d;
    shape->rate = view.rate;
}

// The shape of key: the kept one where there is a keeper, else made into
// fresh.
template <class Shape, class Make>
const Shape& ShapeOf(KeptShape<Shape>* kept, const ShapeKey& key, Shape* fresh, Make make) {
    if (kept && key.filterCode != kChooseFilter) return kept->Of(key, make);
    make(fresh);
    return *fresh;
}

// The walk of QuadratureSums; false when there is nothing to walk (the sums
// are then 0).
bool PrepareQuadratureWalk(const ChannelBandSignals& bands, int32_t start, int32_t end,
                           float frequency, double initialPhase, const double* chirps,
                           int32_t filterCode, int32_t frame, QuadratureWalk* out,
                           FitSignal* signal, FitInputs* inputs) {
    QuadratureShape fresh;
    const QuadratureShape& shape =
        ShapeOf(inputs ? &inputs->quadratureShape : nullptr,
                {&bands, start, end, filterCode, frame}, &fresh, [&](QuadratureShape* made) {
                    MakeQuadratureShape(bands, start, end, frequency, filterCode, frame, made);
                });
    if (!shape.ready) return false;
    *out = shape.walk;
    out->chirps = chirps;
    out->step = WrapPhase2Pi(kTwoPi * frequency / shape.rate);
    out->phase = WrapPhase2Pi(initialPhase);
    *signal = shape.signal;
    return true;
}

// The walk of AmplitudeErrorParabola and its decimation; false when there is
// nothing to walk (the parabola is then all 0).
bool PrepareParabolaWalk(const ChannelBandSignals& bands, int32_t start, int32_t end, double phase,
                         float frequency, const double* chirps, int32_t frame, int32_t filterCode,
                         ParabolaWalk* out, FitSignal* signal, double* decimation,
                         FitInputs* inputs) {
    ParabolaShape fresh;
    const ParabolaShape& shape =
        ShapeOf(inputs ? &inputs->parabolaShape : nullptr, {&bands, start, end, filterCode, frame},
                &fresh, [&](ParabolaShape* made) {
                    MakeParabolaShape(bands, start, end, frequency, filterCode, frame, made);
                });
    if (!shape.ready) return false;
    *out = shape.walk;
    out->chirps = chirps;
    out->increment = WrapPhase2Pi(kTwoPi * frequency / shape.rate);
    out->angle = WrapPhase2Pi(phase);
    *signal = shape.signal;
    *decimation = shape.decimation;
    return true;
}

ErrorParabola ParabolaOfSums(const double e[4], double d) {
    ErrorParabola result{};
    double e0 = e[0], e1 = e[1], e2 = e[2], e3 = e[3];
    e0 *= d;
    e1 *= d;
    e2 *= d;
    e3 *= d;
    const double D = kTrialAmplitude;
    const double rise2 = e2 - e1;
    const double rise3 = e3 - e1;
    result.e0 = e0;
    result.a = (rise3 - 2 * rise2) / (2 * D * D);
    result.b = (rise2 - 3 * result.a * D * D) / D;
    result.c = e1 - result.a * D * D - result.b * D;
    return result;
}

// The amplitude and energy of the parabola's minimum; 1 when it explains
// something.
double FinishFit(PartialEstimate* estimate, const ErrorParabola& parabola) {
    // Without curvature the parabola has no minimum: nothing is explained.
    if (!(parabola.a > 0) || !std::isfinite(parabola.a) || !std::isfinite(parabola.b)) {
        estimate->amplitude = 0;
        estimate->energy = 0;
        return 0.0;
    }
    const double best = -parabola.b / (2 * parabola.a);
    const double explained =
        parabola.e0 - (parabola.a * best * best + parabola.b * best + parabola.c);
    estimate->amplitude = std::clamp(best, 0.0, 32767.0);
    if (!(explained > 0) || !std::isfinite(explained)) {
        estimate->amplitude = 0;
        estimate->energy = 0;
        return 0.0;
    }
    estimate->energy = explained;
    return 1.0;
}

float PhaseOfSums(const QuadratureResult& q) {
    const double y = (q.sums[0] - q.sums[2]) / 2;
    const double x = (q.sums[1] - q.sums[3]) / 2;
    return LimitPhase(1.5 * M_PI - std::atan2(y, x));
}

#if defined(MELVANTA_FIT_LOOPS_AVX2)
bool SameGeometry(const QuadratureWalk& a, const QuadratureWalk& b) {
    return a.begin == b.begin && a.first == b.first && a.end == b.end && a.hop == b.hop &&
           a.decimation == b.decimation && a.windowStart == b.windowStart && a.window == b.window &&
           a.windowLength == b.windowLength && a.chirpScale == b.chirpScale;
}

bool SameGeometry(const ParabolaWalk& a, const ParabolaWalk& b) {
    return a.begin == b.begin && a.end == b.end && a.hop == b.hop && a.centre == b.centre &&
           a.positionStep == b.positionStep && a.window == b.window &&
           a.windowLength == b.windowLength && a.chirpScale == b.chirpScale;
}
#endif

// The path blended towards f, kept[i] + pull[i] f = (1 - w) path[i] + w f
// with both 0 where the path has no value (which stays without one), as
// chirps between frames with values; returns the blend at frame first.  Only
// frames first .. last, the path's first and last values, are written: the
// chirps outside them are 0, as the caller's zeros stand.  Two frames at a
// time, each lane doing the scalar operations of its frame.
double BlendPath(const double* path, const double* kept, const double* pull, float f, int32_t hop,
                 int first, int last, double chirps[kPartialPathFrames]) {
    if (last < first) return 0;
    double blended[kPartialPathFrames];
    int i = first;
#if defined(__SSE2__)
    const __m128d zero = _mm_setzero_pd();
    const __m128d target = _mm_set1_pd(f);
    for (; i + 1 <= last; i += 2) {
        const __m128d valued = _mm_cmpneq_pd(_mm_loadu_pd(path + i), zero);
        const __m128d blend =
            _mm_add_pd(_mm_loadu_pd(kept + i), _mm_mul_pd(_mm_loadu_pd(pull + i), target));
        _mm_storeu_pd(blended + i, _mm_and_pd(blend, valued));
    }
#endif
    for (; i <= last; ++i) blended[i] = path[i] == 0 ? 0 : kept[i] + pull[i] * f;

    i = first;
#if defined(__SSE2__)
    const __m128d turn = _mm_set1_pd(kTwoPi);
    const __m128d rate = _mm_set1_pd(g_runSampleRate);
    const __m128d hops = _mm_set1_pd(hop);
    for (; i + 2 <= last; i += 2) {
        const __m128d here = _mm_loadu_pd(blended + i);
        const __m128d next = _mm_loadu_pd(blended + i + 1);
        const __m128d both = _mm_and_pd(_mm_cmpneq_pd(here, zero), _mm_cmpneq_pd(next, zero));
        const __m128d rise =
            _mm_div_pd(_mm_div_pd(_mm_mul_pd(_mm_sub_pd(next, here), turn), rate), hops);
        _mm_storeu_pd(chirps + i, _mm_and_pd(rise, both));
    }
#endif
    for (; i < last; ++i)
        chirps[i] = blended[i] != 0 && blended[i + 1] != 0
                        ? (blended[i + 1] - blended[i]) * kTwoPi / g_runSampleRate / hop
                        : 0;
    return blended[first];
}

// The range EvaluatePartialAt fits over, with the estimate made ready.
WindowRange PrepareEvaluation(PartialEstimate* estimate, int32_t frame, uint32_t periods,
                              float bandFrequency, FitInputs* inputs) {
    estimate->phase = kPhaseToMeasure;
    const float band = bandFrequency != 0 ? bandFrequency : estimate->frequency;
    const EvaluationKey key{std::bit_cast<uint32_t>(band), periods, frame, estimate->filterCode};
    EvaluationSetUp fresh;
    EvaluationSetUp& setUp = inputs ? inputs->evaluation : fresh;
    if (!(setUp.held && setUp.key == key)) {
        setUp.filterCode =
            estimate->filterCode == kChooseFilter ? ChooseBandFilter(band) : estimate->filterCode;
        const int32_t hop = static_cast<int32_t>(g_runHopSamples);
        setUp.range = WindowSampleRange(frame * hop, 0, band, periods);
        setUp.key = key;
        setUp.held = true;
    }
    estimate->filterCode = setUp.filterCode;
    const WindowRange range = setUp.range;
    estimate->windowStart = range.start;
    estimate->windowEnd = range.end;
    estimate->word = 0;
    return range;
}

// A phase found at the window start at frequency, referred to the frame
// centre.
float PhaseAtFrame(float frequency, float phase, const WindowRange& range, int32_t frame) {
    const int32_t hop = static_cast<int32_t>(g_runHopSamples);
    const float omega = frequency * static_cast<float>(kTwoPi) / g_runSampleRate;
    const float offset = static_cast<float>(hop / 2 - range.start + frame * hop);
    const float referred = phase + omega * offset;
    return LimitPhase(referred);
}

void ReferPhaseToFrame(PartialEstimate* estimate, const WindowRange& range, int32_t frame) {
    estimate->phase = PhaseAtFrame(estimate->frequency, estimate->phase, range, frame);
}

QuadratureResult SumsOfWalk(const ChannelBandSignals& bands, int32_t start, int32_t end,
                            float frequency, double initialPhase, const double* chirps,
                            int32_t filterCode, int32_t frame, FitInputs* inputs,
                            bool heldReads = false) {
    QuadratureResult result{};
    QuadratureWalk walk;
    FitSignal signal;
    if (PrepareQuadratureWalk(bands, start, end, frequency, initialPhase, chirps, filterCode, frame,
                              &walk, &signal, inputs))
        RunQuadratureLoop(signal, walk, inputs, result.sums,
                          heldReads && inputs && filterCode != kChooseFilter);
    return result;
}

ErrorParabola ParabolaOfWalk(const ChannelBandSignals& bands, int32_t start, int32_t end,
                             double phase, float frequency, const double* chirps, int32_t frame,
                             int32_t filterCode, FitInputs* inputs) {
    ParabolaWalk walk;
    FitSignal signal;
    double d = 1;
    if (!PrepareParabolaWalk(bands, start, end, phase, frequency, chirps, frame, filterCode, &walk,
                             &signal, &d, inputs))
        return ErrorParabola{};
    double e[4];
    RunParabolaLoop(signal, walk, inputs, e);
    return ParabolaOfSums(e, d);
}

// The code a fit walks with: with fullRate a filter's band signal at the full
// rate, its code moved past the decimated ones.
int32_t FitCode(const ChannelBandSignals& bands, int32_t code, bool fullRate) {
    const int32_t filters = int32_t(bands.filterCount);
    return fullRate && code >= 0 && code < filters ? code + filters : code;
}

// FitPartialPhaseAndAmplitude with the walks' reads from inputs.  heldReads:
// the inputs' reads of the walks' shapes are likely held from earlier walks
// (a search's single probes come after its paired ones); a fit on fresh
// inputs would only pay for holding them.
double FitPhaseAndAmplitude(const ChannelBandSignals& bands, PartialEstimate* estimate,
                            int32_t frame, bool fullRate, FitInputs* inputs,
                            bool heldReads = false) {
    const int32_t code = FitCode(bands, estimate->filterCode, fullRate);
    const bool toMeasure = estimate->phase == kPhaseToMeasure;
    // A frequency that is not positive or an empty range explains nothing.
    if (!(estimate->frequency > 0) || estimate->windowEnd <= estimate->windowStart) {
        if (toMeasure) estimate->phase = 0;
        estimate->amplitude = 0;
        estimate->energy = 0;
        return 0.0;
    }
    // Both walks read one view, the quadrature walk within the parabola
    // walk's range: one making of the samples serves both.  The parabola
    // walk's angle waits for the phase.
    ParabolaWalk walk;
    FitSignal signal;
    double d = 1;
    const bool ready = PrepareParabolaWalk(bands, estimate->windowStart, estimate->windowEnd, 0.0,
                                           estimate->frequency, estimate->values, frame, code,
                                           &walk, &signal, &d, inputs);
    if (ready && inputs) inputs->ReadSamples(signal, walk.begin, walk.end);
    if (toMeasure)
        estimate->phase = PhaseOfSums(SumsOfWalk(bands, estimate->windowStart, estimate->windowEnd,
                                                 estimate->frequency, 0.0, estimate->values, code,
                                                 frame, inputs, heldReads));
    if (!ready) return FinishFit(estimate, ErrorParabola{});
    walk.angle = WrapPhase2Pi(estimate->phase);
    double e[4];
    RunParabolaLoop(signal, walk, inputs, e, heldReads && inputs && code != kChooseFilter);
    return FinishFit(estimate, ParabolaOfSums(e, d));
}

#if defined(MELVANTA_FIT_LOOPS_AVX2)
// Two parabola walks of the inputs' kept shape side by side.  The sum of
// w x x is one for every walk of the held reads: the later pairs of a search
// take the one its first pair made.
void ParabolaPairOnKeptShape(const ParabolaWalk walks[2], FitInputs* inputs, double e[2][4]) {
    const PreparedReads reads = inputs->HeldParabola(walks[0]);
    const double* const energy = inputs->HeldParabolaEnergy();
    avx2::ParabolaLoopPair(reads, walks[0], walks[1], e[0], e[1], energy);
    if (!energy) inputs->HoldParabolaEnergy(e[0][0]);
}

// The walks of two to four estimates where the inputs keep the shapes (a
// pair of FitPartialPair's, or a search's probes measured ahead), side by
// side.  The estimates have one key, so one shape of each kind serves every
// walk: the walks share signal and geometry as made, with no check, and the
// set-up is done once.  Three take the lanes of four, the fourth repeating
// the third so that it reads no table lines of its own.
template <int N>
void FitOnKeptShapes(const ChannelBandSignals& bands, PartialEstimate* const estimates[N],
                     int32_t frame, FitInputs* inputs) {
    static_assert(N >= 2 && N <= 4);
    constexpr int kLanes = N == 2 ? 2 : 4;
    const PartialEstimate* const a = estimates[0];
    const int32_t start = a->windowStart, end = a->windowEnd, code = a->filterCode;
    const ShapeKey key{&bands, start, end, code, frame};

    const QuadratureShape& quadrature = inputs->quadratureShape.Of(key, [&](QuadratureShape* made) {
        MakeQuadratureShape(bands, start, end, a->frequency, code, frame, made);
    });
    QuadratureResult sums[N] = {};
    if (quadrature.ready) {
        QuadratureWalk walks[kLanes];
        for (int i = 0; i < N; ++i) {
            walks[i] = quadrature.walk;
            walks[i].chirps = estimates[i]->values;
            walks[i].step = WrapPhase2Pi(kTwoPi * estimates[i]->frequency / quadrature.rate);
            walks[i].phase = WrapPhase2Pi(0.0);
        }
        if constexpr (N == 3) walks[3] = walks[2];
        const PreparedReads reads = inputs->HeldQuadrature(walks[0]);
        if constexpr (N == 2) {
            avx2::QuadratureLoopPair(reads, walks[0], walks[1], sums[0].sums, sums[1].sums);
        } else {
            double out[4][4];
            avx2::QuadratureLoopQuad<N>(reads, walks, out);
            for (int i = 0; i < N; ++i) std::copy(out[i], out[i] + 4, sums[i].sums);
        }
    }
    for (int i = 0; i < N; ++i) estimates[i]->phase = PhaseOfSums(sums[i]);

    const ParabolaShape& parabola = inputs->parabolaShape.Of(key, [&](ParabolaShape* made) {
        MakeParabolaShape(bands, start, end, a->frequency, code, frame, made);
    });
    if (!parabola.ready) {
        for (int i = 0; i < N; ++i) FinishFit(estimates[i], ErrorParabola{});
        return;
    }
    ParabolaWalk walks[kLanes];
    for (int i = 0; i < N; ++i) {
        walks[i] = parabola.walk;
        walks[i].chirps = estimates[i]->values;
        walks[i].increment = WrapPhase2Pi(kTwoPi * estimates[i]->frequency / parabola.rate);
        walks[i].angle = WrapPhase2Pi(estimates[i]->phase);
    }
    if constexpr (N == 3) walks[3] = walks[2];
    double e[kLanes][4];
    if constexpr (N == 2) {
        ParabolaPairOnKeptShape(walks, inputs, e);
    } else {
        avx2::ParabolaLoopQuad<N>(inputs->HeldParabola(walks[0]), walks, e);
        if (!inputs->HeldParabolaEnergy()) inputs->HoldParabolaEnergy(e[0][0]);
    }
    for (int i = 0; i < N; ++i) FinishFit(estimates[i], ParabolaOfSums(e[i], parabola.decimation));
}
#endif

// Fits four (or three) prepared probes of one frequency search side by side
// where the quad walks run and every probe is measured over the search's kept
// shapes; false (nothing fitted) otherwise.  Not where the pairs keep
// half-width sums: there the wide lanes cost twice.
bool FitProbesSideBySide(const ChannelBandSignals& bands, PartialEstimate* const probes[],
                         int count, int32_t frame, FitInputs* inputs) {
#if defined(MELVANTA_FIT_LOOPS_AVX2)
    if (!g_fuseExtensionProbes || !inputs || !UseAvx2() || HalfWidthPairs()) return false;
    const PartialEstimate& a = *probes[0];
    for (int i = 0; i < count; ++i) {
        const PartialEstimate& p = *probes[i];
        if (p.phase != kPhaseToMeasure || !(p.frequency > 0) || p.windowEnd <= p.windowStart ||
            p.windowStart != a.windowStart || p.windowEnd != a.windowEnd ||
            p.filterCode != a.filterCode || p.filterCode == kChooseFilter)
            return false;
    }
    if (count == 3)
        FitOnKeptShapes<3>(bands, probes, frame, inputs);
    else
        FitOnKeptShapes<4>(bands, probes, frame, inputs);
    return true;
#else
    (void)bands, (void)probes, (void)count, (void)frame, (void)inputs;
    return false;
#endif
}

// FitPartialPhaseAndAmplitude at the band rate for two estimates whose phases
// are still to be measured over one window.
void FitPartialPair(const ChannelBandSignals& bands, PartialEstimate* a, PartialEstimate* b,
                    int32_t frame, FitInputs* inputs) {
#if defined(MELVANTA_FIT_LOOPS_AVX2)
    const bool pairable = UseAvx2() && a->phase == kPhaseToMeasure && b->phase == kPhaseToMeasure &&
                          a->frequency > 0 && b->frequency > 0 && a->windowEnd > a->windowStart &&
                          a->windowStart == b->windowStart && a->windowEnd == b->windowEnd &&
                          a->filterCode == b->filterCode;
    if (pairable && inputs && a->filterCode != kChooseFilter) {
        PartialEstimate* const pair[2] = {a, b};
        FitOnKeptShapes<2>(bands, pair, frame, inputs);
        return;
    }
    if (pairable) {
        const int32_t code = a->filterCode;
        QuadratureWalk walks[2];
        FitSignal signals[2];
        QuadratureResult sums[2] = {};
        PartialEstimate* estimates[2] = {a, b};
        bool ready[2];
        for (int i = 0; i < 2; ++i)
            ready[i] = PrepareQuadratureWalk(bands, a->windowStart, a->windowEnd,
                                             estimates[i]->frequency, 0.0, estimates[i]->values,
                                             code, frame, &walks[i], &signals[i], inputs);
        if (ready[0] && ready[1] && SameSignal(signals[0], signals[1]) &&
            SameGeometry(walks[0], walks[1])) {
            if (inputs)
                avx2::QuadratureLoopPair(inputs->Quadrature(signals[0], walks[0]), walks[0],
                                         walks[1], sums[0].sums, sums[1].sums);
            else
                avx2::QuadratureLoopPair(avx2::QuadratureReads(signals[0], walks[0]), walks[0],
                                         walks[1], sums[0].sums, sums[1].sums);
        } else {
            for (int i = 0; i < 2; ++i)
                if (ready[i]) RunQuadratureLoop(signals[i], walks[i], inputs, sums[i].sums);
        }
        for (int i = 0; i < 2; ++i) estimates[i]->phase = PhaseOfSums(sums[i]);

        ParabolaWalk parabolaWalks[2];
        double e[2][4] = {};
        double decimations[2] = {};
        for (int i = 0; i < 2; ++i)
            ready[i] =
                PrepareParabolaWalk(bands, a->windowStart, a->windowEnd, estimates[i]->phase,
                                    estimates[i]->frequency, estimates[i]->values, frame, code,
                                    &parabolaWalks[i], &signals[i], &decimations[i], inputs);
        if (ready[0] && ready[1] && SameSignal(signals[0], signals[1]) &&
            SameGeometry(parabolaWalks[0], parabolaWalks[1])) {
            if (inputs)
                avx2::ParabolaLoopPair(inputs->Parabola(signals[0], parabolaWalks[0]),
                                       parabolaWalks[0], parabolaWalks[1], e[0], e[1]);
            else
                avx2::ParabolaLoopPair(avx2::ParabolaReads(signals[0], parabolaWalks[0]),
                                       parabolaWalks[0], parabolaWalks[1], e[0], e[1]);
        } else {
            for (int i = 0; i < 2; ++i)
                if (ready[i]) RunParabolaLoop(signals[i], parabolaWalks[i], inputs, e[i]);
        }
        for (int i = 0; i < 2; ++i)
            FinishFit(estimates[i],
                      ready[i] ? ParabolaOfSums(e[i], decimations[i]) : ErrorParabola{});
        return;
    }
#endif
    FitPhaseAndAmplitude(bands, a, frame, false, inputs);
    FitPhaseAndAmplitude(bands, b, frame, false, inputs);
}

}  // namespace

bool engine::testing::PairedQuadratureSums(const ChannelBandSignals& bands, int32_t start,
                                           int32_t end, int32_t filterCode, int32_t frame,
                                           const float frequencies[2], const double phases[2],
                                           const double* const chirps[2],
                                           QuadratureResult sums[2]) {
#if defined(MELVANTA_FIT_LOOPS_AVX2)
    if (!UseAvx2()) return false;
    FitInputs prepared;
    FitInputs* const inputs = prepared.Use();
    QuadratureWalk walks[2];
    FitSignal signals[2];
    for (int i = 0; i < 2; ++i)
        if (!PrepareQuadratureWalk(bands, start, end, frequencies[i], phases[i], chirps[i],
                                   filterCode, frame, &walks[i], &signals[i], inputs))
            return false;
    if (!SameSignal(signals[0], signals[1]) || !SameGeometry(walks[0], walks[1])) return false;
    if (inputs)
        avx2::QuadratureLoopPair(inputs->Quadrature(signals[0], walks[0]), walks[0], walks[1],
                                 sums[0].sums, sums[1].sums);
    else
        avx2::QuadratureLoopPair(avx2::QuadratureReads(signals[0], walks[0]), walks[0], walks[1],
                                 sums[0].sums, sums[1].sums);
    return true;
#else
    (void)bands, (void)start, (void)end, (void)filterCode, (void)frame, (void)frequencies,
        (void)phases, (void)chirps, (void)sums;
    return false;
#endif
}

bool engine::testing::PairedErrorParabolas(const ChannelBandSignals& bands, int32_t start,
                                           int32_t end, int32_t filterCode, int32_t frame,
                                           const float frequencies[2], const double phases[2],
                                           const double* const chirps[2], int rounds,
                                           ErrorParabola parabolas[2]) {
#if defined(MELVANTA_FIT_LOOPS_AVX2)
    if (!UseAvx2() || filterCode == kChooseFilter) return false;
    FitInputs prepared;
    FitInputs* const inputs = prepared.Use();
    for (int round = 0; round < rounds; ++round) {
        ParabolaWalk walks[2];
        FitSignal signals[2];
        double decimation = 1;
        for (int i = 0; i < 2; ++i)
            if (!PrepareParabolaWalk(bands, start, end, phases[i], frequencies[i], chirps[i], frame,
                                     filterCode, &walks[i], &signals[i], &decimation, inputs))
                return false;
        if (!SameSignal(signals[0], signals[1]) || !SameGeometry(walks[0], walks[1])) return false;
        double e[2][4];
        if (inputs)
            ParabolaPairOnKeptShape(walks, inputs, e);
        else
            avx2::ParabolaLoopPair(avx2::ParabolaReads(signals[0], walks[0]), walks[0], walks[1],
                                   e[0], e[1]);
        for (int i = 0; i < 2; ++i) parabolas[i] = ParabolaOfSums(e[i], decimation);
    }
    return rounds > 0;
#else
    (void)bands, (void)start, (void)end, (void)filterCode, (void)frame, (void)frequencies,
        (void)phases, (void)chirps, (void)rounds, (void)parabolas;
    return false;
#endif
}

bool engine::testing::FourFitsSideBySide(const ChannelBandSignals& bands,
                                         PartialEstimate* const estimates[], int count,
                                         int32_t frame) {
    FitInputs prepared;
    return (count == 3 || count == 4) &&
           FitProbesSideBySide(bands, estimates, count, frame, prepared.Use());
}

namespace {

void Evaluate(const ChannelBandSignals& bands, PartialEstimate* estimate, int32_t frame,
              uint32_t periods, float bandFrequency, FitInputs* inputs) {
    const WindowRange range = PrepareEvaluation(estimate, frame, periods, bandFrequency, inputs);
    FitPhaseAndAmplitude(bands, estimate, frame, false, inputs);
    ReferPhaseToFrame(estimate, range, frame);
}

void EvaluatePair(const ChannelBandSignals& bands, PartialEstimate* a, PartialEstimate* b,
                  int32_t frame, uint32_t periods, float bandFrequency, FitInputs* inputs) {
    const WindowRange rangeA = PrepareEvaluation(a, frame, periods, bandFrequency, inputs);
    const WindowRange rangeB = PrepareEvaluation(b, frame, periods, bandFrequency, inputs);
    FitPartialPair(bands, a, b, frame, inputs);
    ReferPhaseToFrame(a, rangeA, frame);
    ReferPhaseToFrame(b, rangeB, frame);
}

}  // namespace

QuadratureResult QuadratureSums(const ChannelBandSignals& bands, int32_t start, int32_t end,
                                float frequency, double initialPhase, const double* chirps,
                                int32_t filterCode, int32_t frame) {
    FitInputs inputs;
    return SumsOfWalk(bands, start, end, frequency, initialPhase, chirps, filterCode, frame,
                      inputs.Use());
}

ErrorParabola AmplitudeErrorParabola(const ChannelBandSignals& bands, int32_t start, int32_t end,
                                     double phase, float frequency, const double* chirps,
                                     int32_t frame, int32_t filterCode) {
    FitInputs inputs;
    return ParabolaOfWalk(bands, start, end, phase, frequency, chirps, frame, filterCode,
                          inputs.Use());
}

double FitPartialPhaseAndAmplitude(const ChannelBandSignals& bands, PartialEstimate* estimate,
                                   int32_t frame, bool fullRate) {
    FitInputs inputs;
    return FitPhaseAndAmplitude(bands, estimate, frame, fullRate, inputs.Use());
}

void EvaluatePartialAt(const ChannelBandSignals& bands, PartialEstimate* estimate, int32_t frame,
                       uint32_t periods, float bandFrequency) {
    FitInputs inputs;
    Evaluate(bands, estimate, frame, periods, bandFrequency, inputs.Use());
}

void EvaluatePartialPairAt(const ChannelBandSignals& bands, PartialEstimate* a, PartialEstimate* b,
                           int32_t frame, uint32_t periods, float bandFrequency) {
    FitInputs inputs;
    EvaluatePair(bands, a, b, frame, periods, bandFrequency, inputs.Use());
}

namespace {

// The energies a frequency search has measured, and a guess at the energy
// elsewhere from the parabola through the three nearest.  Only steers which
// probes are measured ahead, never a result.
class EnergyCurve {
public:
    void Add(double frequency, double energy) {
        for (int i = 0; i < count_; ++i)
            if (points_[i].frequency == frequency) return;
        if (count_ < kPoints) points_[count_++] = {frequency, energy};
    }
    bool Guess(double frequency, double* energy) const {
        if (count_ < 3) return false;
        int nearest[3] = {-1, -1, -1};
        double distances[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
        for (int i = 0; i < count_; ++i) {
            double d = std::fabs(points_[i].frequency - frequency);
            // No nearer than the third nearest (the distances rise): no swap.
            if (!(d < distances[2])) continue;
            int at = i;
            for (int k = 0; k < 3; ++k)
                if (d < distances[k]) {
                    std::swap(d, distances[k]);
                    std::swap(at, nearest[k]);
                }
        }
        const Point& a = points_[nearest[0]];
        const Point& b = points_[nearest[1]];
        const Point& c = points_[nearest[2]];
        const double ab = a.frequency - b.frequency, ac = a.frequency - c.frequency,
                     bc = b.frequency - c.frequency;
        const double x = frequency;
        *energy = a.energy * (x - b.frequency) * (x - c.frequency) / (ab * ac) -
                  b.energy * (x - a.frequency) * (x - c.frequency) / (ab * bc) +
                  c.energy * (x - a.frequency) * (x - b.frequency) / (ac * bc);
        return std::isfinite(*energy);
    }

private:
    static constexpr int kPoints = 48;
    struct Point {
        double frequency, energy;
    };
    Point points_[kPoints];
    int count_ = 0;
};

int32_t SearchPartial(const ChannelBandSignals& bands, PartialEstimate* estimate, int32_t frame,
                      float lowHz, float highHz, float minimumStep, int32_t extensionSteps,
                      uint32_t periods, double referenceAmplitude, float windowFrequency) {
    const int32_t hop = static_cast<int32_t>(g_runHopSamples);
    if (hop == 0) return -1;
    const WindowRange range = WindowSampleRange(frame * hop, 0, windowFrequency, 0);
    const int32_t pathFrame = frame - range.start / hop;
    const int32_t endFrame = static_cast<int32_t>(-FloorDiv(-int64_t(range.end), hop));
    const int32_t span = std::max(1, std::max(endFrame - frame, pathFrame + 1)) + 1;
    const uint32_t windowLength = g_wideHannWindowLength;

    // Cleared once: each probe is made over an earlier one (or a copy of a
    // cleared one), and what a probe does not write stays cleared.  The best
    // probe keeps its slot while the probes after it take the other two, and
    // becomes the estimate once the search ends.  The probes measured ahead
    // or past the range are made the same way in slots of their own, and
    // trade slots with the step's probes rather than being copied there.
    PartialEstimate slots[3] = {};
    PartialEstimate* probes[2] = {&slots[0], &slots[1]};
    PartialEstimate* spare = &slots[2];  // the best probe's slot once there is one
    const PartialEstimate* estimateProbe = nullptr;
    float estimateAt = 0;
    float frequencies[2];
    double path[kPartialPathFrames];
    std::copy(estimate->values, estimate->values + kPartialPathFrames, path);
    int firstValue = 0;
    while (firstValue < kPartialPathFrames && path[firstValue] == 0) ++firstValue;
    if (firstValue == kPartialPathFrames) firstValue = 0;
    int lastValue = kPartialPathFrames - 1;
    while (lastValue >= 0 && path[lastValue] == 0) --lastValue;
    const int32_t filterCode = estimate->filterCode;
    estimate->energy = 0;
    estimate->amplitude = 0;

    // A probe at frequency f: the path blended towards f, most near the frame,
    // as (1 - w) path + w f with the weights w of every probe.
    double pull[kPartialPathFrames];
    double kept[kPartialPathFrames];
    for (int i = 0; i < kPartialPathFrames; ++i) {
        if (path[i] == 0) {
            pull[i] = kept[i] = 0;
            continue;
        }
        double w = 1.0;
        if (g_wideHannWindow && windowLength > 0) {
            const double t = i - pathFrame;
            const double position = windowLength * 0.5 * t * 0.125 / span + windowLength / 2;
            w = g_wideHannWindow[WindowIndex(position, windowLength)];
        }
        pull[i] = w;
        kept[i] = (1 - w) * path[i];
    }
    // Made where it is measured, not copied there.  The blend writes the same
    // frames of the values each time, and the measurement every other field
    // but the balance, which stays 0.
    auto makeProbe = [&](float f, PartialEstimate* probe) {
        const double first =
            BlendPath(path, kept, pull, f, hop, firstValue, lastValue, probe->values);
        // An empty path steers nothing: the probe measures at its own frequency.
        probe->frequency = path[firstValue] != 0 ? static_cast<float>(first) : f;
        probe->filterCode = filterCode;
    };
    FitInputs prepared;
    FitInputs* const inputs = prepared.Use();
    // A probe's phase stays at its window start until the probe becomes the
    // estimate: most probes never do.
    auto probeAt = [&](float f, PartialEstimate* probe) {
        makeProbe(f, probe);
        PrepareEvaluation(probe, frame, periods, windowFrequency, inputs);
        FitPhaseAndAmplitude(bands, probe, frame, false, inputs, true);
    };
    // The two probes of a step share their window: measured side by side.
    auto probeBoth = [&] {
        makeProbe(frequencies[0], probes[0]);
        makeProbe(frequencies[1], probes[1]);
        PrepareEvaluation(probes[0], frame, periods, windowFrequency, inputs);
        PrepareEvaluation(probes[1], frame, periods, windowFrequency, inputs);
        FitPartialPair(bands, probes[0], probes[1], frame, inputs);
    };

    double low = lowHz;
    double high = highHz;
    double quarter = (high - low) * 0.25;
    bool narrowedFromBelow = false;
    bool narrowedFromAbove = false;
    double bestEnergy = 0;
    double bestFrequency = 0;
    double estimateEnergy = 0;
    // The second step's probes where they were measured ahead (in the slots
    // of the probes measured ahead, below), beside the first probe past the
    // range (see below).
    bool secondAhead = false;
    float secondFrequencies[2] = {};
    // Once the search narrows, its next step's probes are guessed from the
    // energies measured so far and measured beside this step's: the energy
    // is smooth in frequency near a peak, and most guesses are right, while
    // four walks cost about one and a half pairs.
    EnergyCurve curve;
    bool nextAhead = false;
    float nextFrequencies[2] = {};
    // The probes measured ahead: the second step's, then each later step's.
    PartialEstimate aheadSlots[2];
    PartialEstimate* ahead[2] = {&aheadSlots[0], &aheadSlots[1]};
    bool aheadCleared = false;
    auto clearAhead = [&] {
        if (aheadCleared) return;
        aheadSlots[0] = aheadSlots[1] = PartialEstimate{};
        aheadCleared = true;
    };
    // The probes past the range of the first step's extension (below).
    PartialEstimate pastSlots[2];
    // A step's narrowing of the range by its probes' energies: to the better
    // probe's half, and a quarter further where that found less than the
    // best so far.
    struct Narrowing {
        double low, high;
        int better;
        bool keepsBest, fromBelow, fromAbove;
    };
    auto narrow = [&](const double energies[2]) {
        Narrowing n{low, high, energies[1] > energies[0] ? 1 : 0, false, false, false};
        if (energies[1] <= energies[0]) {
            n.high = n.low + 2 * quarter;
            n.fromAbove = true;
        } else {
            n.low = n.high - 2 * quarter;
            n.fromBelow = true;
        }
        n.keepsBest = bestFrequency == 0 || energies[n.better] >= bestEnergy;
        if (!n.keepsBest) {
            if (n.better == 0) {
                n.low += quarter;
                n.fromBelow = true;
            } else {
                n.high -= quarter;
                n.fromAbove = true;
            }
        }
        return n;
    };
    auto probeWithNext = [&] {
        nextAhead = false;
        double guess[2];
        if (!curve.Guess(frequencies[0], &guess[0]) || !curve.Guess(frequencies[1], &guess[1]))
            return false;
        // Also where the guesses lie too close to tell the step's outcome:
        // a guess right half the time still costs less than the pair alone.
        const Narrowing n = narrow(guess);
        const double q = (n.high - n.low) * 0.25;
        if (!(q > 0.9 * minimumStep)) return false;
        nextFrequencies[0] = ClampToAnalysisRange(n.low + q);
        nextFrequencies[1] = ClampToAnalysisRange(n.high - q);
        makeProbe(frequencies[0], probes[0]);
        makeProbe(frequencies[1], probes[1]);
        clearAhead();
        makeProbe(nextFrequencies[0], ahead[0]);
        makeProbe(nextFrequencies[1], ahead[1]);
        PartialEstimate* const four[4] = {probes[0], probes[1], ahead[0], ahead[1]};
        for (PartialEstimate* probe : four)
            PrepareEvaluation(probe, frame, periods, windowFrequency, inputs);
        nextAhead = FitProbesSideBySide(bands, four, 4, frame, inputs);
        return nextAhead;
    };
    for (int iteration = 0;; ++iteration) {
        if (iteration > 0 && !(quarter > 0.9 * minimumStep)) break;
        frequencies[0] = ClampToAnalysisRange(low + quarter);
        frequencies[1] = ClampToAnalysisRange(high - quarter);
        if (iteration == 1 && secondAhead && frequencies[0] == secondFrequencies[0] &&
            frequencies[1] == secondFrequencies[1]) {
            std::swap(probes[0], ahead[0]);
            std::swap(probes[1], ahead[1]);
        } else if (nextAhead && frequencies[0] == nextFrequencies[0] &&
                   frequencies[1] == nextFrequencies[1]) {
            std::swap(probes[0], ahead[0]);
            std::swap(probes[1], ahead[1]);
            nextAhead = false;
        } else if (iteration == 0 || !probeWithNext()) {
            probeBoth();
        }
        curve.Add(frequencies[0], probes[0]->energy);
        curve.Add(frequencies[1], probes[1]->energy);
        if (!(probes[0]->energy > 0) && !(probes[1]->energy > 0)) break;

        if (iteration == 0) {
            if (std::fabs(probes[0]->energy - probes[1]->energy) > 0.1) {
                const int direction = probes[0]->energy <= probes[1]->energy ? 1 : -1;
                pastSlots[0] = pastSlots[1] = PartialEstimate{};
                PartialEstimate* outer = &pastSlots[0];
                PartialEstimate* inner = &pastSlots[1];
                for (int step = 0; step < extensionSteps - 1; ++step) {
                    const bool keeps = direction > 0 ? probes[0]->energy <= probes[1]->energy
                                                     : probes[0]->energy > probes[1]->energy;
                    if (!keeps) break;
                    const double next = direction < 0 ? low - quarter : high + quarter;
                    if (next < g_analysisLowHz || next > g_analysisHighHz) break;
                    float innerAt = 0;  // where inner was measured, if it was
                    // Four probes past the range in five find less than
                    // its side, and the search goes on with the narrowed
                    // range's two probes, known already: those, the probe
                    // past the range and the one it would bring along are
                    // measured side by side, for less than a pair and a
                    // single walk cost (the phase chain takes as long for
                    // four lanes as for two).
                    // The first probe past a range whose two probes found
                    // nearly alike rarely finds more than its side: there
                    // the inner probe is left out, its lane repeating the
                    // outer's table lines, and measured alone if needed.
                    const double other = direction < 0 ? probes[1]->energy : probes[0]->energy;
                    const double side = direction < 0 ? probes[0]->energy : probes[1]->energy;
                    const bool withInner = step > 0 || !(other >= 0.75 * side);
                    // No best yet: the narrowing is to the better half.
                    const double energies[2] = {probes[0]->energy, probes[1]->energy};
                    const Narrowing n = narrow(energies);
                    const double l = n.low, h = n.high;
                    const double q = (h - l) * 0.25;
                    if (q > 0.9 * minimumStep) {
                        const double shiftedLow = low + 4 * quarter * direction;
                        const double shiftedHigh = high + 4 * quarter * direction;
                        innerAt = direction < 0 ? ClampToAnalysisRange(shiftedLow + quarter)
                                                : ClampToAnalysisRange(shiftedHigh - quarter);
                        secondFrequencies[0] = ClampToAnalysisRange(l + q);
                        secondFrequencies[1] = ClampToAnalysisRange(h - q);
                        clearAhead();
                        makeProbe(secondFrequencies[0], ahead[0]);
                        makeProbe(secondFrequencies[1], ahead[1]);
                        makeProbe(static_cast<float>(next), outer);
                        if (withInner) makeProbe(innerAt, inner);
                        PartialEstimate* const four[4] = {ahead[0], ahead[1], outer, inner};
                        const int count = withInner ? 4 : 3;
                        for (int i = 0; i < count; ++i)
                            PrepareEvaluation(four[i], frame, periods, windowFrequency, inputs);
                        secondAhead = FitProbesSideBySide(bands, four, count, frame, inputs);
                        if (!secondAhead || !withInner) innerAt = 0;
                    }
                    if (!secondAhead) probeAt(static_cast<float>(next), outer);
                    curve.Add(next, outer->energy);
                    if (innerAt != 0) curve.Add(innerAt, inner->energy);
                    if (!(outer->energy > side)) break;
                    secondAhead = false;
                    low += 4 * quarter * direction;
                    high += 4 * quarter * direction;
                    // The probe past the range, and the inner one where it
                    // serves, become the step's probes.
                    const int past = direction < 0 ? 1 : 0;
                    std::swap(probes[past], outer);
                    frequencies[past] = static_cast<float>(next);
                    frequencies[!past] = direction < 0 ? ClampToAnalysisRange(low + quarter)
                                                       : ClampToAnalysisRange(high - quarter);
                    if (frequencies[!past] == innerAt)
                        std::swap(probes[!past], inner);
                    else
                        probeAt(frequencies[!past], probes[!past]);
                    curve.Add(frequencies[0], probes[0]->energy);
                    curve.Add(frequencies[1], probes[1]->energy);
                }
            }
            if (std::max(probes[0]->amplitude, probes[1]->amplitude) < 0.8 * referenceAmplitude) {
                estimate->energy = 0;
                estimate->amplitude = 0;
                return 0;
            }
        }

        const double energies[2] = {probes[0]->energy, probes[1]->energy};
        const Narrowing n = narrow(energies);
        low = n.low;
        high = n.high;
        narrowedFromBelow = narrowedFromBelow || n.fromBelow;
        narrowedFromAbove = narrowedFromAbove || n.fromAbove;
        const int better = n.better;
        const double energy = probes[better]->energy;
        bestEnergy = n.keepsBest ? energy : 0;
        bestFrequency = n.keepsBest ? frequencies[better] : 0;
        quarter = (high - low) * 0.25;
        if (energy > estimateEnergy) {
            estimateEnergy = energy;
            estimateAt = frequencies[better];
            std::swap(probes[better], spare);
            estimateProbe = spare;
        }
    }
    // The phase is referred to the frame at the frequency the probe measured.
    if (estimateProbe) {
        *estimate = *estimateProbe;
        estimate->frequency = estimateAt;
        estimate->phase = PhaseAtFrame(estimateProbe->frequency, estimate->phase,
                                       {estimate->windowStart, estimate->windowEnd}, frame);
    }
    if (narrowedFromBelow && narrowedFromAbove) return 0;
    return narrowedFromBelow ? 1 : -1;
}

// Kept searches.  A search with a window frequency reads one evaluation range
// of one band signal, and its outcome depends on that signal's samples there,
// the arguments, the path and the range's place relative to the frame (a job
// starts a whole number of band hops after the one before, and the walks count
// their frames and window positions from the frame and the range).  The next
// job searches the look-ahead frames again as its first core frames, most
// often with the same path and samples.

// What the searches read of the run besides the band samples; a search is
// kept only for a run with the same.
struct RunStamp {
    const double* wideWindow;
    const double* shortWindows[kShortHannWindowCount];
    ResamplingFilter filters[kResamplingBandCount];
    float rate, lowHz, highHz;
    uint32_t hop, blockFrames, overlapFrames, lookAheadFrames, jobSamples;
    uint32_t wideLength;
    uint32_t shortLengths[kShortHannWindowCount];
    uint32_t filterCount;
    bool operator==(const RunStamp& other) const {
        return std::memcmp(this, &other, sizeof(RunStamp)) == 0;
    }
};
static_assert(sizeof(ResamplingFilter) == 64 &&
                  sizeof(RunStamp) == 8 * (1 + kShortHannWindowCount) + 64 * kResamplingBandCount +
                                          4 * (10 + kShortHannWindowCount),
              "no padding to compare");

RunStamp StampOfRun() {
    RunStamp stamp;
    std::memset(&stamp, 0, sizeof stamp);
    stamp.rate = g_runSampleRate;
    stamp.lowHz = g_analysisLowHz;
    stamp.highHz = g_analysisHighHz;
    stamp.hop = g_runHopSamples;
    stamp.blockFrames = g_blockFrames;
    stamp.overlapFrames = g_overlapFrames;
    stamp.lookAheadFrames = g_lookAheadFrames;
    stamp.jobSamples = g_jobSamples;
    stamp.wideWindow = g_wideHannWindow;
    stamp.wideLength = g_wideHannWindowLength;
    std::copy(g_shortHannWindows, g_shortHannWindows + kShortHannWindowCount, stamp.shortWindows);
    std::copy(g_shortHannWindowLengths, g_shortHannWindowLengths + kShortHannWindowCount,
              stamp.shortLengths);
    stamp.filterCount = g_resamplingFilterCount;
    for (uint32_t s = 0; s < g_resamplingFilterCount && s < kResamplingBandCount; ++s) {
        const ResamplingFilter& filter = g_resamplingFilters[s];
        stamp.filters[s].measuredLowHz = filter.measuredLowHz;
        stamp.filters[s].measuredHighHz = filter.measuredHighHz;
        stamp.filters[s].designedLowHz = filter.designedLowHz;
        stamp.filters[s].designedHighHz = filter.designedHighHz;
        std::copy(filter.rates, filter.rates + 2, stamp.filters[s].rates);
        stamp.filters[s].response = filter.response;
    }
    return stamp;
}

// A job moves its frames by whole band hops of every signal only where every
// decimation divides the hop.
bool JobsShiftByWholeBandHops() {
    const uint32_t hop = g_runHopSamples;
    if (hop == 0 || g_blockFrames == 0) return false;
    for (uint32_t s = 0; s < g_resamplingFilterCount; ++s)
        for (const ResamplingRate& rate : g_resamplingFilters[s].rates)
            if (rate.decimation == 0 || uint64_t(rate.hop) * rate.decimation != hop) return false;
    return true;
}

// Everything a search reads but the samples and the path, with the frame
// counted as the next job counts it and the range from the frame's start.
struct SearchArguments {
    float lowHz, highHz, minimumStep, windowFrequency;
    int32_t extensionSteps;
    uint32_t periods;
    int32_t filterCode;
    int32_t frame;
    int32_t start, end;
    double referenceAmplitude;
};
static_assert(sizeof(SearchArguments) == 48, "no padding to compare");

struct SearchKey {
    SearchArguments arguments;
    double path[kPartialPathFrames];
};
static_assert(sizeof(SearchKey) == 48 + 8 * kPartialPathFrames, "no padding to compare");

uint64_t HashOf(const SearchKey& key) {
    uint64_t words[sizeof(SearchKey) / 8];
    std::memcpy(words, &key, sizeof words);
    uint64_t hash = 0x9e3779b97f4a7c15ull;
    for (uint64_t word : words) hash = (hash ^ word) * 0xff51afd7ed558ccdull;
    return hash ^ (hash >> 29);
}

// The frames of a path or of a search's values outside which every value is
// +0 to the bit: most hold a value at two or three frames only.
struct ValueSpan {
    uint8_t first = 0, count = 0;
    bool operator==(const ValueSpan&) const = default;
};

ValueSpan SpanOf(const double* values) {
    auto zero = [](double v) { return std::bit_cast<uint64_t>(v) == 0; };
    int first = 0;
    while (first < kPartialPathFrames && zero(values[first])) ++first;
    int end = kPartialPathFrames;
    while (end > first && zero(values[end - 1])) --end;
    return {uint8_t(first), uint8_t(end - first)};
}

// A search with its path's and its values' spans in its table's values, and
// the estimate it left but for the values; the window's start and end from
// the frame's start.
struct KeptSearch {
    SearchArguments arguments;
    uint64_t hash;
    uint32_t pathAt, valuesAt;
    ValueSpan path, values;
    uint32_t segment;  // ~0u when the search read no samples
    int32_t first;     // the first sample read, in its signal
    uint32_t sampleCount;
    int32_t result;
    float frequency, phase;
    double energy, amplitude;
    uint32_t word;
    int16_t balance;
    int32_t windowStart, windowEnd, filterCode;
};

// A copy of a stretch of one band signal as searches read it: samples first ..
// first + samples.size() of signal, 0 outside the signal.  The searches of a
// job read overlapping ranges of few signals, so each points into a segment.
struct SampleSegment {
    const float* signal = nullptr;
    int32_t first = 0;
    std::vector<float> samples;
};

// The searches, their paths' and values' spans and the segments they read;
// the first segmentsUsed segments are in use, the others only keep their
// capacity.
struct SearchTable {
    std::vector<KeptSearch> searches;
    std::vector<double> values;
    std::vector<SampleSegment> segments;
    uint32_t segmentsUsed = 0;
    void Clear() {
        searches.clear();
        values.clear();
        segmentsUsed = 0;
    }
};

// The searches a job kept, waiting for the next job; every field under the
// mutex, which the workers take at the start and end of their extraction.
struct HandedOnSearches {
    std::mutex mutex;
    bool held = false;
    uint32_t jobNumber = 0;
    RunStamp stamp{};
    SearchTable table;
};
HandedOnSearches g_handedOn;

// A thread's kept searches: those of its job's look-ahead frames, and those
// of the previous job's, with an open-addressed index by hash.
struct ThreadSearches {
    bool active = false;
    RunStamp stamp{};
    SearchTable keeping;
    SearchTable previous;
    std::vector<uint32_t> index;  // a power of two long; ~0u = free
    std::vector<float> scratch;
};
thread_local ThreadSearches t_searches;

bool g_keepSearches = true;
std::atomic<uint64_t> g_searchesReused{0};  // by every thread, for tests

// The samples a search reads: its view of its signal, 0 outside the signal;
// written to out, grown to hold them.  Returns how many.
size_t ReadSearchSamples(const BandView& view, std::vector<float>* out) {
    if (!view.signal || view.end <= view.first) return 0;
    const int64_t count = int64_t(view.end) - view.first;
    if (out->size() < size_t(count)) out->resize(size_t(count));
    float* const to = out->data();
    const int64_t inFrom = std::clamp<int64_t>(0, view.first, view.end);
    const int64_t inTo = std::clamp<int64_t>(view.length, inFrom, view.end);
    std::fill(to, to + (inFrom - view.first), 0.0f);
    std::copy(view.signal + inFrom, view.signal + inTo, to + (inFrom - view.first));
    std::fill(to + (inTo - view.first), to + count, 0.0f);
    return size_t(count);
}

// The segment that holds the samples read (count of them from first of
// signal): the signal's newest segment, grown to them where it meets or
// overlaps them and holds the same bits there, or else a new one.
uint32_t KeepSamples(SearchTable& table, const float* signal, int32_t first, const float* read,
                     size_t count) {
    const int64_t end = int64_t(first) + int64_t(count);
    for (uint32_t s = table.segmentsUsed; s-- > 0;) {
        SampleSegment& segment = table.segments[s];
        if (segment.signal != signal) continue;
        const int64_t segmentEnd = int64_t(segment.first) + int64_t(segment.samples.size());
        const int64_t from = std::max<int64_t>(first, segment.first);
        const int64_t to = std::min(end, segmentEnd);
        if (from > to || std::memcmp(segment.samples.data() + (from - segment.first),
                                     read + (from - first), sizeof(float) * size_t(to - from)) != 0)
            break;
        if (end > segmentEnd)
            segment.samples.insert(segment.samples.end(), read + (segmentEnd - first),
                                   read + count);
        if (first < segment.first) {
            segment.samples.insert(segment.samples.begin(), read, read + (segment.first - first));
            segment.first = first;
        }
        return s;
    }
    if (table.segmentsUsed == table.segments.size()) table.segments.emplace_back();
    SampleSegment& segment = table.segments[table.segmentsUsed];
    segment.signal = signal;
    segment.first = first;
    segment.samples.assign(read, read + count);
    return table.segmentsUsed++;
}

void IndexPrevious(ThreadSearches& kept) {
    size_t size = 16;
    while (size < 2 * kept.previous.searches.size()) size *= 2;
    kept.index.assign(size, ~0u);
    for (uint32_t i = 0; i < kept.previous.searches.size(); ++i) {
        size_t slot = kept.previous.searches[i].hash & (size - 1);
        while (kept.index[slot] != ~0u) slot = (slot + 1) & (size - 1);
        kept.index[slot] = i;
    }
}

}  // namespace

namespace engine::testing {
void KeepSearches(bool keep) {
    g_keepSearches = keep;
}
uint64_t SearchesReused() {
    return g_searchesReused.load(std::memory_order_relaxed);
}
}  // namespace engine::testing

void BeginKeptSearches(uint32_t jobNumber) {
    ThreadSearches& kept = t_searches;
    kept.active = false;
    kept.keeping.Clear();
    kept.previous.Clear();
    if (!g_keepSearches || !JobsShiftByWholeBandHops() || g_lookAheadFrames == 0) {
        kept.index.clear();
        return;
    }
    kept.stamp = StampOfRun();
    {
        std::lock_guard<std::mutex> lock(g_handedOn.mutex);
        if (g_handedOn.held && jobNumber > 0 && g_handedOn.jobNumber == jobNumber - 1 &&
            g_handedOn.stamp == kept.stamp) {
            std::swap(kept.previous, g_handedOn.table);
            g_handedOn.held = false;
        }
    }
    IndexPrevious(kept);
    kept.active = true;
}

void HandOnKeptSearches(uint32_t jobNumber) {
    ThreadSearches& kept = t_searches;
    if (!kept.active) return;
    kept.active = false;
    {
        std::lock_guard<std::mutex> lock(g_handedOn.mutex);
        std::swap(g_handedOn.table, kept.keeping);
        g_handedOn.held = true;
        g_handedOn.jobNumber = jobNumber;
        g_handedOn.stamp = kept.stamp;
    }
    kept.keeping.Clear();
}

int32_t MeasurePartial(const ChannelBandSignals& bands, PartialEstimate* estimate, int32_t frame,
                       float lowHz, float highHz, float minimumStep, int32_t extensionSteps,
                       uint32_t periods, double referenceAmplitude, float windowFrequency) {
    ThreadSearches& kept = t_searches;
    const int32_t first = int32_t(g_overlapFrames);
    const int32_t lookAheadFrom = first + int32_t(g_blockFrames);
    const int32_t lookAhead = int32_t(g_lookAheadFrames);
    const bool keeps = frame >= lookAheadFrom && frame < lookAheadFrom + lookAhead;
    const bool reads =
        frame >= first && frame < first + lookAhead && !kept.previous.searches.empty();
    // Without a window frequency each probe has its own window and filter.
    if (!kept.active || !(windowFrequency > 0) || !(keeps || reads))
        return SearchPartial(bands, estimate, frame, lowHz, highHz, minimumStep, extensionSteps,
                             periods, referenceAmplitude, windowFrequency);

    const int32_t hop = static_cast<int32_t>(g_runHopSamples);
    const int32_t code = estimate->filterCode == kChooseFilter ? ChooseBandFilter(windowFrequency)
                                                               : estimate->filterCode;
    const WindowRange range = WindowSampleRange(frame * hop, 0, windowFrequency, periods);
    SearchKey key;
    std::memset(&key, 0, sizeof key);
    key.arguments.lowHz = lowHz;
    key.arguments.highHz = highHz;
    key.arguments.minimumStep = minimumStep;
    key.arguments.windowFrequency = windowFrequency;
    key.arguments.extensionSteps = extensionSteps;
    key.arguments.periods = periods;
    key.arguments.filterCode = estimate->filterCode;
    key.arguments.frame = keeps ? frame - int32_t(g_blockFrames) : frame;
    key.arguments.start = range.start - frame * hop;
    key.arguments.end = range.end - frame * hop;
    key.arguments.referenceAmplitude = referenceAmplitude;
    std::copy(estimate->values, estimate->values + kPartialPathFrames, key.path);
    const uint64_t hash = HashOf(key);
    const ValueSpan path = SpanOf(key.path);

    if (reads) {
        const size_t mask = kept.index.size() - 1;
        bool samplesRead = false;
        size_t sampleCount = 0;
        for (size_t slot = hash & mask; kept.index[slot] != ~0u; slot = (slot + 1) & mask) {
            const KeptSearch& search = kept.previous.searches[kept.index[slot]];
            if (search.hash != hash || search.path != path ||
                std::memcmp(&search.arguments, &key.arguments, sizeof key.arguments) != 0 ||
                std::memcmp(kept.previous.values.data() + search.pathAt, key.path + path.first,
                            sizeof(double) * path.count) != 0)
                continue;
            if (!samplesRead) {
                sampleCount = ReadSearchSamples(
                    BandSignalView(bands, range.start, range.end, code, windowFrequency),
                    &kept.scratch);
                samplesRead = true;
            }
            if (search.sampleCount != sampleCount) continue;
            if (sampleCount > 0) {
                const SampleSegment& segment = kept.previous.segments[search.segment];
                if (std::memcmp(segment.samples.data() + (search.first - segment.first),
                                kept.scratch.data(), sizeof(float) * sampleCount) != 0)
                    continue;
            }
            // A probe explained energy exactly when the search wrote its best
            // probe; otherwise only the energy and amplitude were cleared.
            if (search.energy > 0) {
                estimate->frequency = search.frequency;
                estimate->phase = search.phase;
                estimate->energy = search.energy;
                estimate->amplitude = search.amplitude;
                estimate->word = search.word;
                estimate->balance = search.balance;
                std::fill(estimate->values, estimate->values + kPartialPathFrames, 0.0);
                const double* const values = kept.previous.values.data() + search.valuesAt;
                std::copy(values, values + search.values.count,
                          estimate->values + search.values.first);
                estimate->windowStart = search.windowStart + frame * hop;
                estimate->windowEnd = search.windowEnd + frame * hop;
                estimate->filterCode = search.filterCode;
            } else {
                estimate->energy = 0;
                estimate->amplitude = 0;
            }
            g_searchesReused.fetch_add(1, std::memory_order_relaxed);
            return search.result;
        }
        return SearchPartial(bands, estimate, frame, lowHz, highHz, minimumStep, extensionSteps,
                             periods, referenceAmplitude, windowFrequency);
    }

    const int32_t result =
        SearchPartial(bands, estimate, frame, lowHz, highHz, minimumStep, extensionSteps, periods,
                      referenceAmplitude, windowFrequency);
    KeptSearch search;
    search.arguments = key.arguments;
    search.hash = hash;
    search.path = path;
    search.pathAt = uint32_t(kept.keeping.values.size());
    kept.keeping.values.insert(kept.keeping.values.end(), key.path + path.first,
                               key.path + path.first + path.count);
    // Only a search that explained energy gives back more than that.
    search.values = estimate->energy > 0 ? SpanOf(estimate->values) : ValueSpan{};
    search.valuesAt = uint32_t(kept.keeping.values.size());
    kept.keeping.values.insert(kept.keeping.values.end(), estimate->values + search.values.first,
                               estimate->values + search.values.first + search.values.count);
    const BandView view = BandSignalView(bands, range.start, range.end, code, windowFrequency);
    search.sampleCount = uint32_t(ReadSearchSamples(view, &kept.scratch));
    search.first = view.first;
    search.segment = search.sampleCount == 0 ? ~0u
                                             : KeepSamples(kept.keeping, view.signal, view.first,
                                                           kept.scratch.data(), search.sampleCount);
    search.result = result;
    search.frequency = estimate->frequency;
    search.phase = estimate->phase;
    search.energy = estimate->energy;
    search.amplitude = estimate->amplitude;
    search.word = estimate->word;
    search.balance = estimate->balance;
    search.windowStart = estimate->windowStart - frame * hop;
    search.windowEnd = estimate->windowEnd - frame * hop;
    search.filterCode = estimate->filterCode;
    kept.keeping.searches.push_back(search);
    return result;
}

void FitPartialPhaseAndAmplitudePair(const ChannelBandSignals& bands, PartialEstimate* a,
                                     PartialEstimate* b, int32_t frame, bool fullRate) {
    // The pair fit reads each estimate's code as it stands: the full-rate
    // codes go in for its walks and the callers' codes come back.
    PartialEstimate* const estimates[2] = {a, b};
    int32_t codes[2];
    for (int i = 0; i < 2; ++i) {
        codes[i] = estimates[i]->filterCode;
        estimates[i]->filterCode = FitCode(bands, codes[i], fullRate);
    }
    FitInputs inputs;
    FitPartialPair(bands, a, b, frame, inputs.Use());
    for (int i = 0; i < 2; ++i) estimates[i]->filterCode = codes[i];
}

#if defined(MELVANTA_FIT_LOOPS_AVX2)
MELVANTA_TARGET_AVX2_BEGIN
namespace {
namespace avx2 {

// The reads of two walks of one geometry a whole number of frames apart on
// one signal: one weight, and the second walk's sample `shift` further on.
struct ShiftedReads {
    PreparedReads reads;
    int64_t shift;
    void At(int64_t n, double* weight, double* x, double* shifted) const {
        *weight = reads.weights[n - reads.origin];
        *x = reads.samples[n - reads.origin];
        *shifted = reads.samples[n - reads.origin + shift];
    }
};

// QuadratureLoopPair where walk B is walk A moved on by the reads' shift: the
// phase pair counts A's samples, whose frame ends are B's moved back by a
// whole number of hops, so each walk steps as it would alone.
inline void QuadratureLoopShifted(const ShiftedReads& reads, const QuadratureWalk& walkA,
                                  const QuadratureWalk& walkB, double sumsA[4], double sumsB[4]) {
    PhasePair::Frames frames = PairFrames(walkA, walkB);
    PhasePair phases(&frames, walkA.begin, walkA.phase, walkB.phase);
    QuadraturePairAccumulator accumulator;
    const double* const scaledPairs = engine::ScaledSineCosinePairs();
    WalkOffsetsAhead(phases, std::max(walkA.first, walkA.begin), walkA.end,
                     [&](int64_t n, const uint32_t* offsets) {
                         double weight, x, shifted;
                         reads.At(n, &weight, &x, &shifted);
                         accumulator.Add(weight, x, shifted, scaledPairs + offsets[0],
                                         scaledPairs + offsets[1]);
                     });
    accumulator.Store(sumsA, sumsB);
}

inline void ParabolaLoopShifted(const ShiftedReads& reads, const ParabolaWalk& walkA,
                                const ParabolaWalk& walkB, double eA[4], double eB[4]) {
    PhasePair::Frames frames = PairFrames(walkA, walkB);
    PhasePair phases(&frames, walkA.begin, walkA.angle, walkB.angle);
    ParabolaAccumulator accumulatorA, accumulatorB;
    const double* const scaledPairs = engine::ScaledSineCosinePairs();
    WalkOffsetsAhead(phases, walkA.begin, walkA.end, [&](int64_t n, const uint32_t* offsets) {
        double weight, x, shifted;
        reads.At(n, &weight, &x, &shifted);
        accumulatorA.Add(weight, x, scaledPairs + offsets[0]);
        accumulatorB.Add(weight, shifted, scaledPairs + offsets[1]);
    });
    accumulatorA.Store(eA);
    accumulatorB.Store(eB);
}

// The reads of four walks of one geometry, each on samples of its own: one
// weight, and the four walks' samples side by side, walk i's sample n at
// samples[4 (n - samplesOrigin) + i].
struct SideBySideReads {
    const double* weights;
    int64_t weightsOrigin;
    const double* samples;
    int64_t samplesOrigin;
    double Weight(int64_t n) const { return weights[n - weightsOrigin]; }
    __m256d Samples(int64_t n) const { return _mm256_load_pd(samples + 4 * (n - samplesOrigin)); }
};

// Walk i's samples of [begin + shifts[i], begin + shifts[i] + length) on
// its shape's signal, side by side as SideBySideReads reads them from begin;
// outside a signal 0.  Aligned for whole loads.
const double* FillWalksSideBySide(const ParabolaShape* shapes, const int64_t shifts[4],
                                  int64_t begin, int64_t length) {
    thread_local std::vector<double> t_samples;
    if (t_samples.size() < size_t(4 * length + 4)) t_samples.resize(size_t(4 * length + 4));
    double* const out = reinterpret_cast<double*>(
        (reinterpret_cast<uintptr_t>(t_samples.data()) + 31) & ~uintptr_t(31));
    // Where every walk reads inside its signal, four samples of each walk at
    // a time, turned to lie side by side.
    int64_t inFrom = 0, inTo = length;
    for (int i = 0; i < 4; ++i) {
        const int64_t at = begin + shifts[i];
        inFrom = std::max(inFrom, -at);
        inTo = std::min(inTo, int64_t(shapes[i].signal.length) - at);
    }
    inTo = std::max(inTo, inFrom);
    auto one = [&](int64_t k) {
        for (int i = 0; i < 4; ++i)
            out[4 * k + i] = SignalAt(shapes[i].signal, begin + shifts[i] + k);
    };
    int64_t k = 0;
    for (; k < inFrom; ++k) one(k);
    auto four = [&](int i, int64_t k) {
        return _mm256_cvtps_pd(_mm_loadu_ps(shapes[i].signal.samples + (begin + shifts[i] + k)));
    };
    for (; k + 4 <= inTo; k += 4) {
        const __m256d a = four(0, k), b = four(1, k), c = four(2, k), d = four(3, k);
        const __m256d abLow = _mm256_unpacklo_pd(a, b), abHigh = _mm256_unpackhi_pd(a, b);
        const __m256d cdLow = _mm256_unpacklo_pd(c, d), cdHigh = _mm256_unpackhi_pd(c, d);
        _mm256_store_pd(out + 4 * k, _mm256_permute2f128_pd(abLow, cdLow, 0x20));
        _mm256_store_pd(out + 4 * k + 4, _mm256_permute2f128_pd(abHigh, cdHigh, 0x20));
        _mm256_store_pd(out + 4 * k + 8, _mm256_permute2f128_pd(abLow, cdLow, 0x31));
        _mm256_store_pd(out + 4 * k + 12, _mm256_permute2f128_pd(abHigh, cdHigh, 0x31));
    }
    for (; k < length; ++k) one(k);
    return out;
}

// QuadratureLoopPair for four walks of one geometry on samples of their own,
// in the lanes of one register: the phase chain takes as long for four as
// for two, and one load brings the four samples.
inline void QuadratureLoopSideBySide(const SideBySideReads& reads, const QuadratureWalk (&walks)[4],
                                     double sums[4][4]) {
    const double steps[4] = {walks[0].step, walks[1].step, walks[2].step, walks[3].step};
    const double starts[4] = {walks[0].phase, walks[1].phase, walks[2].phase, walks[3].phase};
    PhaseQuad::Frames frames = QuadFrames(walks, steps);
    PhaseQuad phases(&frames, walks[0].begin, starts);
    QuadraturePairAccumulator low, high;
    const double* const scaledPairs = engine::ScaledSineCosinePairs();
    WalkOffsetsAhead<true>(phases, std::max(walks[0].first, walks[0].begin), walks[0].end,
                           [&](int64_t n, const uint32_t* offsets) {
                               const double weight = reads.Weight(n);
                               const __m256d x = reads.Samples(n);
                               low.Add(weight, _mm256_permute4x64_pd(x, 0x50),
                                       scaledPairs + offsets[0], scaledPairs + offsets[1]);
                               high.Add(weight, _mm256_permute4x64_pd(x, 0xFA),
                                        scaledPairs + offsets[2], scaledPairs + offsets[3]);
                           });
    low.Store(sums[0], sums[1]);
    high.Store(sums[2], sums[3]);
}

inline void ParabolaLoopSideBySide(const SideBySideReads& reads, const ParabolaWalk (&walks)[4],
                                   double e[4][4]) {
    const double steps[4] = {walks[0].increment, walks[1].increment, walks[2].increment,
                             walks[3].increment};
    const double starts[4] = {walks[0].angle, walks[1].angle, walks[2].angle, walks[3].angle};
    PhaseQuad::Frames frames = QuadFrames(walks, steps);
    PhaseQuad phases(&frames, walks[0].begin, starts);
    ParabolaLanesAccumulator accumulator;
    const double* const scaledPairs = engine::ScaledSineCosinePairs();
    WalkOffsetsAhead<true>(
        phases, walks[0].begin, walks[0].end, [&](int64_t n, const uint32_t* offsets) {
            const double* const sines[4] = {scaledPairs + offsets[0], scaledPairs + offsets[1],
                                            scaledPairs + offsets[2], scaledPairs + offsets[3]};
            accumulator.Add(reads.Weight(n), reads.Samples(n), sines);
        });
    accumulator.Store(e);
}

}  // namespace avx2

bool EqualDoubleBits(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// Walk b is walk a moved on by shift samples, a whole number of hops, with
// nothing else changed: same window, weights and signal.
bool ShiftedWalks(const QuadratureWalk& a, const QuadratureWalk& b, int64_t shift) {
    return shift % a.hop == 0 && b.begin == a.begin + shift && b.first == a.first + shift &&
           b.end == a.end + shift && b.windowStart == a.windowStart + shift && b.hop == a.hop &&
           b.decimation == a.decimation && a.decimation == 1 && b.window == a.window &&
           b.windowLength == a.windowLength && EqualDoubleBits(b.chirpScale, a.chirpScale);
}

bool ShiftedWalks(const ParabolaWalk& a, const ParabolaWalk& b, int64_t shift) {
    return shift % a.hop == 0 && b.begin == a.begin + shift && b.end == a.end + shift &&
           b.hop == a.hop && b.centre == a.centre + double(shift) &&
           EqualDoubleBits(b.positionStep, a.positionStep) && b.window == a.window &&
           b.windowLength == a.windowLength && EqualDoubleBits(b.chirpScale, a.chirpScale);
}

// The quadrature walk's weights as FitInputs::Quadrature reads them.
const double* QuadratureWeightsRead(const QuadratureWalk& walk) {
    const int64_t count = std::max<int64_t>(0, walk.end - walk.first);
    const int64_t at = walk.first - walk.windowStart;
    if (walk.decimation == 1 && at >= 0 && at + count <= int64_t(walk.windowLength))
        return walk.window + at;
    return QuadratureWeightsOf(walk);
}

// The samples of `count` walks of one length made apart, each walk's after
// the one before in one array: walk i's samples, from begin + shifts[i] on
// shapes[i]'s signal, lie i lengths on.
double* FillWalksApart(const ParabolaShape* shapes, const int64_t* shifts, int count, int64_t begin,
                       int64_t length) {
    thread_local std::vector<double> t_samples;
    if (t_samples.size() < size_t(count * length)) t_samples.resize(size_t(count * length));
    double* const apart = t_samples.data();
    for (int i = 0; i < count; ++i)
        avx2::FillSamples(shapes[i].signal, begin + shifts[i], begin + shifts[i] + length,
                          apart + i * length);
    return apart;
}

// A shifted fit's walks: its shape's geometry at its frequency, along its
// chirps, the error walk at the phase its sums gave.
QuadratureWalk SumsWalkOf(const QuadratureShape& shape, const PartialEstimate& estimate) {
    QuadratureWalk walk = shape.walk;
    walk.chirps = estimate.values;
    walk.step = WrapPhase2Pi(kTwoPi * estimate.frequency / shape.rate);
    walk.phase = WrapPhase2Pi(0.0);
    return walk;
}
ParabolaWalk ErrorWalkOf(const ParabolaShape& shape, const PartialEstimate& estimate) {
    ParabolaWalk walk = shape.walk;
    walk.chirps = estimate.values;
    walk.increment = WrapPhase2Pi(kTwoPi * estimate.frequency / shape.rate);
    walk.angle = WrapPhase2Pi(estimate.phase);
    return walk;
}

// The first shifted walk's reads: of the one making of the samples, or of
// the samples made apart from `begin` on.
PreparedReads ShiftedQuadratureReads(FitInputs& inputs, const FitSignal& signal, bool oneMaking,
                                     const double* apart, int64_t begin,
                                     const QuadratureWalk& first) {
    return oneMaking ? inputs.Quadrature(signal, first)
                     : PreparedReads{QuadratureWeightsRead(first), apart + (first.first - begin),
                                     first.first};
}
PreparedReads ShiftedParabolaReads(FitInputs& inputs, const FitSignal& signal, bool oneMaking,
                                   const double* apart, int64_t begin, const ParabolaWalk& first) {
    return oneMaking ? inputs.Parabola(signal, first)
                     : PreparedReads{ParabolaWeightsOf(first), apart, begin};
}

// FitPartialPhaseAndAmplitudeShiftedPair's walks side by side; false, with
// nothing written, where they are not one walk moved on.
bool FitShiftedPair(const ChannelBandSignals& bands, PartialEstimate* a, int32_t frameA,
                    PartialEstimate* b, int32_t frameB, const int32_t codes[2]) {
    const int64_t shift = int64_t(b->windowStart) - a->windowStart;
    QuadratureShape quadrature[2];
    ParabolaShape parabola[2];
    const PartialEstimate* estimates[2] = {a, b};
    const int32_t frames[2] = {frameA, frameB};
    for (int i = 0; i < 2; ++i) {
        const PartialEstimate& e = *estimates[i];
        MakeQuadratureShape(bands, e.windowStart, e.windowEnd, e.frequency, codes[i], frames[i],
                            &quadrature[i]);
        MakeParabolaShape(bands, e.windowStart, e.windowEnd, e.frequency, codes[i], frames[i],
                          &parabola[i]);
        if (!quadrature[i].ready || !parabola[i].ready) return false;
    }
    if (!SameSignal(parabola[0].signal, quadrature[0].signal) ||
        !SameSignal(parabola[1].signal, quadrature[1].signal) ||
        !ShiftedWalks(quadrature[0].walk, quadrature[1].walk, shift) ||
        !ShiftedWalks(parabola[0].walk, parabola[1].walk, shift) ||
        quadrature[0].rate != quadrature[1].rate || parabola[0].rate != parabola[1].rate ||
        parabola[0].decimation != parabola[1].decimation)
        return false;
    // On one signal, with windows that overlap, the walks read one making of
    // the samples, B's `shift` on; otherwise each walk's samples are made
    // apart, B's after A's.
    const FitSignal signal = parabola[0].signal;
    const int64_t begin = parabola[0].walk.begin, length = parabola[0].walk.end - begin;
    const bool oneMaking = SameSignal(quadrature[0].signal, quadrature[1].signal) && shift < length;
    FitInputs inputs;
    double* apart = nullptr;
    if (oneMaking) {
        inputs.ReadSamples(signal, begin, parabola[1].walk.end);
    } else {
        const int64_t shifts[2] = {0, shift};
        apart = FillWalksApart(parabola, shifts, 2, begin, length);
    }
    const int64_t readShift = oneMaking ? shift : length;
    PartialEstimate* const fitted[2] = {a, b};
    const QuadratureWalk sumsWalks[2] = {SumsWalkOf(quadrature[0], *a),
                                         SumsWalkOf(quadrature[1], *b)};
    QuadratureResult sums[2] = {};
    const PreparedReads quadratureReads =
        ShiftedQuadratureReads(inputs, signal, oneMaking, apart, begin, sumsWalks[0]);
    avx2::QuadratureLoopShifted({quadratureReads, readShift}, sumsWalks[0], sumsWalks[1],
                                sums[0].sums, sums[1].sums);
    for (int i = 0; i < 2; ++i) fitted[i]->phase = PhaseOfSums(sums[i]);

    const ParabolaWalk errorWalks[2] = {ErrorWalkOf(parabola[0], *a), ErrorWalkOf(parabola[1], *b)};
    const PreparedReads parabolaReads =
        ShiftedParabolaReads(inputs, signal, oneMaking, apart, begin, errorWalks[0]);
    double e[2][4];
    avx2::ParabolaLoopShifted({parabolaReads, readShift}, errorWalks[0], errorWalks[1], e[0], e[1]);
    for (int i = 0; i < 2; ++i) FinishFit(fitted[i], ParabolaOfSums(e[i], parabola[i].decimation));
    return true;
}

// FitShiftedPair for four estimates, each window a whole number of hops from
// the first's; false, with nothing written, where their walks are not one
// walk moved on, or the quadrature walk reads outside the parabola walk's
// samples.
bool FitShiftedQuad(const ChannelBandSignals& bands, PartialEstimate* const estimates[4],
                    const int32_t frames[4], const int32_t codes[4]) {
    QuadratureShape quadrature[4];
    ParabolaShape parabola[4];
    int64_t shifts[4];
    for (int i = 0; i < 4; ++i) {
        const PartialEstimate& e = *estimates[i];
        shifts[i] = int64_t(e.windowStart) - estimates[0]->windowStart;
        MakeQuadratureShape(bands, e.windowStart, e.windowEnd, e.frequency, codes[i], frames[i],
                            &quadrature[i]);
        MakeParabolaShape(bands, e.windowStart, e.windowEnd, e.frequency, codes[i], frames[i],
                          &parabola[i]);
        if (!quadrature[i].ready || !parabola[i].ready ||
            !SameSignal(parabola[i].signal, quadrature[i].signal) ||
            !ShiftedWalks(quadrature[0].walk, quadrature[i].walk, shifts[i]) ||
            !ShiftedWalks(parabola[0].walk, parabola[i].walk, shifts[i]) ||
            quadrature[i].rate != quadrature[0].rate || parabola[i].rate != parabola[0].rate ||
            parabola[i].decimation != parabola[0].decimation)
            return false;
    }
    // The four walks' samples side by side serve both walks of each fit;
    // the quadrature walk reads within the parabola walk's samples.
    const int64_t begin = parabola[0].walk.begin, length = parabola[0].walk.end - begin;
    QuadratureWalk sumsWalks[4];
    for (int i = 0; i < 4; ++i) sumsWalks[i] = SumsWalkOf(quadrature[i], *estimates[i]);
    const int64_t sumsFrom = std::max(sumsWalks[0].first, sumsWalks[0].begin);
    if (sumsWalks[0].end > sumsFrom && (sumsFrom < begin || sumsWalks[0].end > begin + length))
        return false;
    const double* const samples = avx2::FillWalksSideBySide(parabola, shifts, begin, length);
    double sums[4][4];
    avx2::QuadratureLoopSideBySide(
        {QuadratureWeightsRead(sumsWalks[0]), sumsWalks[0].first, samples, begin}, sumsWalks, sums);
    for (int i = 0; i < 4; ++i) {
        QuadratureResult result;
        std::copy(sums[i], sums[i] + 4, result.sums);
        estimates[i]->phase = PhaseOfSums(result);
    }

    ParabolaWalk errorWalks[4];
    for (int i = 0; i < 4; ++i) errorWalks[i] = ErrorWalkOf(parabola[i], *estimates[i]);
    double e[4][4];
    avx2::ParabolaLoopSideBySide({ParabolaWeightsOf(errorWalks[0]), begin, samples, begin},
                                 errorWalks, e);
    for (int i = 0; i < 4; ++i)
        FinishFit(estimates[i], ParabolaOfSums(e[i], parabola[i].decimation));
    return true;
}

}  // namespace
MELVANTA_TARGET_END
#endif

void FitPartialPhaseAndAmplitudeShiftedPair(const ChannelBandSignals& bands, PartialEstimate* a,
                                            int32_t frameA, PartialEstimate* b, int32_t frameB,
                                            bool fullRate) {
#if defined(MELVANTA_FIT_LOOPS_AVX2)
    auto fits = [](const PartialEstimate& e) {
        return e.phase == kPhaseToMeasure && e.frequency > 0 && e.windowEnd > e.windowStart;
    };
    const int32_t codes[2] = {FitCode(bands, a->filterCode, fullRate),
                              FitCode(bands, b->filterCode, fullRate)};
    // The walks run from the earlier window.
    const bool later = b->windowStart < a->windowStart;
    const int32_t inOrder[2] = {codes[later], codes[!later]};
    if (UseAvx2() && g_prepareFitInputs && codes[0] != kChooseFilter && codes[1] != kChooseFilter &&
        fits(*a) && fits(*b) &&
        (later ? FitShiftedPair(bands, b, frameB, a, frameA, inOrder)
               : FitShiftedPair(bands, a, frameA, b, frameB, inOrder)))
        return;
#endif
    FitPartialPhaseAndAmplitude(bands, a, frameA, fullRate);
    FitPartialPhaseAndAmplitude(bands, b, frameB, fullRate);
}

void FitPartialPhaseAndAmplitudeShiftedQuad(const ChannelBandSignals& bands,
                                            PartialEstimate* const estimates[4],
                                            const int32_t frames[4], bool fullRate) {
#if defined(MELVANTA_FIT_LOOPS_AVX2)
    bool fits = UseAvx2() && g_prepareFitInputs;
    int32_t codes[4];
    for (int i = 0; i < 4 && fits; ++i) {
        const PartialEstimate& e = *estimates[i];
        codes[i] = FitCode(bands, e.filterCode, fullRate);
        fits = codes[i] != kChooseFilter && e.phase == kPhaseToMeasure && e.frequency > 0 &&
               e.windowEnd > e.windowStart;
    }
    if (fits && FitShiftedQuad(bands, estimates, frames, codes)) return;
#endif
    FitPartialPhaseAndAmplitudeShiftedPair(bands, estimates[0], frames[0], estimates[1], frames[1],
                                           fullRate);
    FitPartialPhaseAndAmplitudeShiftedPair(bands, estimates[2], frames[2], estimates[3], frames[3],
                                           fullRate);
}
