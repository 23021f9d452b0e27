/*
 * Pins down how a series of harmonic levels is capped by its neighbours and then partly given back
 * by the budgets of the orders, first on small series that can be worked by hand, then by
 * comparison to the bit. PlainTemplate, built on PlainNeighbourSum, is the slow reference; the
 * template and its variants that keep or reuse sums, a cap or a lazy alternative run on the same
 * inputs and are compared through SameBits. The lane switch is shared between tests, so those that
 * flip it hold a LanesAfterwards. Random series come from fixed seeds. Separate tests cover the
 * phase share and the octave ambiguity test.
 */
#include "engine/pitch/harmonic_template.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/analysis_setup.h"
#include "engine/pitch/internal/template_testing.h"
#include "engine/pitch/pitch_operations.h"

namespace {

// Puts the template's vector lanes back on (where the processor has them)
// when a test that switched them off ends, passing or not.
struct LanesAfterwards {
    // Passing false is what selects the lanes again. A destructor does it because an ASSERT that
    // fails returns from the test at once, past whatever stands at its end.
    ~LanesAfterwards() { engine::testing::UsePlainTemplateLanes(false); }
};

// A series of `length` levels drawn from random, the rest 0: among them
// zeros, negative zeros and negative levels, which a claim can lay over a
// template's values.
std::vector<double> SignedSeries(std::mt19937& random, int length) {
    // The length may run from 0 to kMaxHarmonics. The vector has full size whatever the length, so
    // a template can be given the full count; the indexing below is unchecked, so a longer length
    // would write past the end.
    std::uniform_real_distribution<double> level(0, 3000);
    std::uniform_int_distribution<int> kind(0, 9);
    std::vector<double> v(kMaxHarmonics, 0.0);
    for (int i = 0; i < length; ++i) {
        const int k = kind(random);
        // Of ten kinds, one gives 0.0, one -0.0, one a negative level and seven a level from 0 to
        // 3000. -0.0 compares equal to 0 but has another bit pattern, so it shows up in
        // comparisons to the bit and not in those by value.
        v[i] = k == 0 ? 0.0 : (k == 1 ? -0.0 : (k == 2 ? -level(random) : level(random)));
    }
    return v;
}

// Result of Score: the template's values and its neighbour sums, both starting at 0 so that an
// entry left unwritten reads as 0 in the tests.
struct Template {
    double out[kMaxHarmonics] = {};
    double sums[kMaxHarmonics] = {};
};

// The template of a plain series (no cache, no octave test).
Template Score(std::vector<double> in, float f0, int32_t lowest = 2, int32_t highest = 48) {
    Template t;
    // The call below passes kMaxHarmonics as the count, so the short series a test writes out must
    // be padded to that many entries before its data is read.
    in.resize(kMaxHarmonics, 0.0);
    // With no pitches, alternative or reference, the cap is taken against the input itself and the
    // octave gain from the pitch of f0, as PlainTemplate spells out for the same arguments.
    ScoreHarmonicTemplate(in.data(), t.out, f0, 0, nullptr, nullptr, kMaxHarmonics, nullptr,
                          nullptr, nullptr, false, nullptr, t.sums, lowest, highest);
    return t;
}

TEST(HarmonicTemplate, OnlyHarmonicOneComesBackAlone) {
    // Harmonic 1 is copied without a cap, so it survives although it has no neighbours at all. Any
    // other harmonic standing alone would be capped to the sum of its absent neighbours, 0.
    const Template t = Score({1000}, 200);
    EXPECT_EQ(t.out[0], 1000);
    for (int i = 1; i < kMaxHarmonics; ++i) EXPECT_EQ(t.out[i], 0) << i;
    EXPECT_EQ(t.sums[0], 32767) << "the first neighbour sum is a fixed ceiling";
}

TEST(HarmonicTemplate, NothingPositiveGivesNothing) {
    // No value is above 0, so the template's end is 0 and the output stays cleared; a negative
    // level does not count as a harmonic that extends the series.
    const Template t = Score({0, -5, 0}, 200);
    for (double value : t.out) EXPECT_EQ(value, 0);
}

TEST(HarmonicTemplate, ALoneStrongHarmonicIsCappedByItsNeighbours) {
    // Harmonic 3 between weak neighbours: min(h2, h3) + h1 + min(h4, h3) + h5.
    const Template t = Score({100, 100, 5000, 100, 100}, 100);
    // Each of the four terms is 100, so 5000 comes down to 400. At 100 Hz only order 2 runs, and
    // it visits even harmonics, so nothing raises harmonic 3 afterwards.
    EXPECT_EQ(t.out[2], 400);
    EXPECT_EQ(t.sums[2], 400);
    EXPECT_EQ(t.out[0], 100);
    // Harmonic 5 has the strong harmonic 3 two places below, counted in full: its sum is 100 +
    // 5000 = 5100, far above its own 100, so the input stands.
    EXPECT_EQ(t.out[4], 100);
}

TEST(HarmonicTemplate, OddHarmonicsGiveCappedEvenOnesEnergyBackButAnOctaveUpStaysCapped) {
    // 100 Hz: only the octave order.  Harmonic 2 is capped to 2000 + 2000 +
    // 100; the odd harmonics' budget gives part of the rest back.
    const Template odd = Score({2000, 8000, 2000, 100}, 100);
    // The cap leaves 2000, 4100, 2000, 100. The odd harmonics sum to 4000 and the gain is at least
    // 6 dB, a factor of about 1.995, so the budget is at least 7981 - 4200 = 3781. Harmonic 2
    // rises to 7881 or more, with its input of 8000 as the limit.
    EXPECT_GT(odd.out[1], 4100);
    EXPECT_LE(odd.out[1], 8000);
    // Even harmonics only: the series of a note an octave up gets no budget.
    const Template even = Score({0, 8000, 0, 8000, 0, 8000}, 100);
    // Every neighbour term of an even harmonic is an odd harmonic or is limited by one, and those
    // are 0 here, so harmonics 2, 4 and 6 are capped to 0. The odd sum is 0 too, which leaves no
    // budget to raise them.
    for (int i : {1, 3, 5}) EXPECT_LT(even.out[i], 8000) << i;
    EXPECT_EQ(even.out[1], 0) << "capped by neighbours that are absent";
}

TEST(HarmonicTemplate, OrdersTestedDependOnTheFundamental) {
    // Harmonic 3 capped (neighbours 500) with harmonic 6 strong: order 3 gives
    // it back up to the sum over its multiples.
    const std::vector<double> third = {500, 500, 5000, 500, 500, 5000};
    // Harmonic 5 capped with harmonic 10 strong: order 5.
    const std::vector<double> fifth = {500, 500, 500, 500, 5000, 500, 500, 500, 500, 5000};
    // orderThree and orderFive say whether that order is expected to raise its harmonic above the
    // bare cap. The frequency limits are strict: exactly 50 Hz and exactly 125 Hz both have order
    // 2 only.
    struct Case {
        float f0;
        bool orderThree, orderFive;
        const char* why;
    } cases[] = {
        {40, true, false, "below 50 Hz: orders 3 and 2"},
        {100, false, false, "50 to 125 Hz: order 2 only"},
        {200, true, true, "above 125 Hz: orders up to 15"},
    };
    for (const Case& c : cases) {
        // The cap alone leaves both harmonics at exactly 4 x 500 = 2000, so a value above 2000
        // means the order gave something back and 2000 itself means it did not.
        EXPECT_EQ(Score(third, c.f0).out[2] > 2000, c.orderThree) << c.why;
        EXPECT_EQ(Score(fifth, c.f0).out[4] > 2000, c.orderFive) << c.why;
    }
    // The cap leaves 500, 500, 2000, 500, 500, 1000. Order 3's budget is the whole sum 5000 less
    // its multiples' 3000, that is 2000. Harmonic 3 could then reach 4000, but the sum over its
    // multiples, 2000 + 1000, stops it at 3000.
    EXPECT_EQ(Score(third, 40).out[2], 3000) << "limited to its multiples' sum";
    // With 4 as the highest order, order 5 does not run although 200 Hz would allow it. Order 3
    // visits harmonics 3 and 9 here, so harmonic 5 keeps its cap.
    EXPECT_EQ(Score(fifth, 200, 2, 4).out[4], 2000) << "the highest order bounds the orders";
}

TEST(HarmonicTemplate, OctaveTestCachesAtMostSixShares) {
    // The seconds per frame follow from the two values before them: 512 / 44100 is about 11.6 ms.
    // The globals stay set for tests run later in the same process, so a test that depends on
    // other values must set its own.
    g_runSampleRate = 44100;
    g_runHopSamples = 512;
    g_runSecondsPerFrame = 512.0 / 44100;
    HarmonicHypothesis hypothesis{};
    hypothesis.f0 = 440;
    hypothesis.persistence = 0;  // the octave test holds
    for (int m = 0; m < kMaxHarmonics; ++m) {
        hypothesis.harmonics[m].partial = -1;
        hypothesis.harmonics[m].pitch = PitchOfFrequency(440.0 * (m + 1));
        hypothesis.harmonics[m].amplitude = 1000;
    }
    std::vector<double> in(kMaxHarmonics, 0.0);
    // Twelve equal harmonics hold six odd ones, 1 to 11. Both calls run order 2 alone, the order
    // whose budget is a sum over the odd harmonics, hence the six cached shares expected.
    for (int m = 0; m < 12; ++m) in[m] = 1000;
    double out[kMaxHarmonics], withoutTest[kMaxHarmonics];
    ScoreHarmonicTemplate(in.data(), out, 440, 0, nullptr, nullptr, kMaxHarmonics,
                          hypothesis.templateCache, &hypothesis, nullptr, true, nullptr, nullptr, 2,
                          2);
    EXPECT_EQ(hypothesis.templateCacheCount, 6) << "harmonics 1, 3, 5, 7, 9 and 11";
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(hypothesis.templateCache[i].kind, 2);
        EXPECT_EQ(hypothesis.templateCache[i].valid, 1);
        EXPECT_GE(hypothesis.templateCache[i].value, 0.0f);
        EXPECT_LE(hypothesis.templateCache[i].value, 1.0f);
    }
    // The arguments are those of the first call, the octave test still on, but the cache now holds
    // six entries. The count must stay at 6, and the values, held in withoutTest, must equal the
    // first call's.
    ScoreHarmonicTemplate(in.data(), withoutTest, 440, 0, nullptr, nullptr, kMaxHarmonics,
                          hypothesis.templateCache, &hypothesis, nullptr, true, nullptr, nullptr, 2,
                          2);
    EXPECT_EQ(hypothesis.templateCacheCount, 6) << "the second call reads the cache";
    for (int i = 0; i < kMaxHarmonics; ++i) EXPECT_EQ(out[i], withoutTest[i]) << i;
}

// A working record with harmonics 2 and 3 measured in the current frame.
struct PhaseRecord {
    TemplateRecord record{};
    PhaseRecord() {
        g_runSampleRate = 44100;
        g_runHopSamples = 512;
        // Every measurement of every frame starts with phase -1 and amplitude 0, the state the
        // tests below treat as unmeasured, so just the harmonics passed to Measure count as
        // present.
        for (auto& frame : record.measurements)
            for (auto& harmonic : frame)
                for (auto& m : harmonic) m = {-1.0f, 0, 0, 0, 0};
        for (int f = 0; f < 3; ++f)
            for (int m = 0; m < kMaxHarmonics; ++m) {
                // All three frames share one exact grid of 200 Hz multiples, so a pitch offset
                // given to Measure is the whole distance between a measurement and its expected
                // place.
                record.frequencies[f][m] = 200.0f * (m + 1);
                record.pitches[f][m] = PitchOfFrequency(200.0 * (m + 1));
            }
    }
    // Harmonics count from 1 and are stored one index lower, in the first slot of frame 0. The
    // offset moves the pitch and leaves the frequency on the grid. The amplitude is 1000 for each,
    // so measured harmonics carry equal weight.
    void Measure(int harmonic, float phase, float pitchOffset = 0) {
        const int m = harmonic - 1;
        record.measurements[0][m][0] = {phase, record.frequencies[0][m],
                                        record.pitches[0][m] + pitchOffset, 0, 1000};
    }
};

// The template as first written, every neighbour sum through its bounds
// tests and the multiples always summed (no octave test): the reference for
// the shortened paths.
double PlainNeighbourSum(const double* r, int32_t j, int32_t g) {
    // j is an index, so an even j is an odd harmonic. Indexes outside 0 .. g - 1 add nothing,
    // which makes the sums at both ends of the series smaller.
    auto inside = [&](int32_t i) { return i >= 0 && i < g; };
    double sum = 0;
    // An odd harmonic takes the even ones beside it up to its own level and the odd ones two away
    // in full. The order of the additions, lower side first and nearer before farther, belongs to
    // the result: another order can round differently and change the bits.
    if (j % 2 == 0) {
        if (inside(j - 1)) sum += std::min(r[j - 1], r[j]);
        if (inside(j - 2)) sum += r[j - 2];
        if (inside(j + 1)) sum += std::min(r[j + 1], r[j]);
        if (inside(j + 2)) sum += r[j + 2];
    } else {
        // An even harmonic takes the odd ones beside it in full, and an even one two away no
        // higher than the odd one between. For 2000, 8000, 2000, 100 harmonic 2 gets 2000 + 2000 +
        // min(100, 2000) = 4100.
        if (inside(j - 1)) sum += r[j - 1];
        if (inside(j - 2)) sum += std::min(r[j - 2], r[j - 1]);
        if (inside(j + 1)) sum += r[j + 1];
        if (inside(j + 2)) sum += std::min(r[j + 2], r[j + 1]);
    }
    return sum;
}

// Caps each harmonic from the second on by its neighbour sum in the reference, or in the input if
// there is none, then runs the orders from the highest down, odd ones first and order 2 last.
// Going down matters, since each order reads what the higher ones raised. With lowest and highest
// order both kMaxHarmonics no order runs and the result is the bare cap, which several tests use
// for comparison.
void PlainTemplate(const double* in, double out[kMaxHarmonics], float f0, const float* pitches,
                   const double* alternative, uint32_t count, const double* reference,
                   double neighbourSums[kMaxHarmonics], int32_t lowestOrder, int32_t highestOrder) {
    if (neighbourSums) {
        // The sums are written before the early return for an empty series, so even then the
        // caller gets 32767 first and zeros after it.
        std::fill(neighbourSums, neighbourSums + kMaxHarmonics, 0.0);
        neighbourSums[0] = 32767;
    }
    const int32_t readable = static_cast<int32_t>(std::min<uint32_t>(count, kMaxHarmonics));
    int32_t g = 0;
    // g ends one past the last value above 0. Zeros, negatives and NaN do not extend it, though
    // those lying before it stay in the series: 0, -5, 3, 0 gives g = 3.
    for (int32_t i = 0; i < readable; ++i)
        if (in[i] > 0) g = i + 1;
    std::fill(out, out + kMaxHarmonics, 0.0);
    if (g == 0) return;
    double r[kMaxHarmonics];
    // Just the first g reference values are read, so the input's end, not the reference's, decides
    // which neighbours exist.
    for (int32_t i = 0; i < g; ++i) r[i] = reference ? reference[i] : in[i];
    out[0] = in[0];
    for (int32_t j = 1; j < g; ++j) {
        // The test also catches -0.0, whose output becomes 0.0, and it leaves the neighbour sum at
        // 0 instead of writing the one the neighbours would give. A faster version has to
        // reproduce both for the bits to agree.
        if (in[j] == 0) {
            out[j] = 0;
            continue;
        }
        const double sum = PlainNeighbourSum(r, j, g);
        // std::min returns its first argument unless the second is smaller, so a NaN sum leaves
        // the input as it is and a NaN input stays NaN. Swapping the arguments would change both.
        out[j] = std::min(in[j], sum);
        if (neighbourSums) neighbourSums[j] = sum;
    }
    // For each odd harmonic from 3 on, the capped values of itself and its multiples are summed:
    // index 2 takes indexes 2, 5, 8 and so on. The sums are taken before any order runs and are
    // not updated, so a raise made by one order does not lift the limit of the next.
    double multiples[kMaxHarmonics] = {};
    if (highestOrder >= 3)
        for (int32_t j = 2; j < g; j += 2)
            for (int32_t k = j; k < g; k += j + 1) multiples[j] += out[k];
    const int32_t top = f0 > 125 ? 15 : (f0 < 50 ? 3 : 2);
    bool runningSet = false;
    double running = 0;
    // The start is also bounded by g, since an order above the last harmonic has no multiple
    // inside the series. Orders 4, 6 and so on are passed over further down, which leaves 2 as the
    // one even order that does anything.
    for (int32_t n = std::min({top, g, highestOrder}); n >= std::max(lowestOrder, 2); --n) {
        double budget = 0;
        if (n == 2) {
            const float pitch = pitches ? pitches[0] : PitchOfFrequency(f0);
            double odd = 0;
            // From 750 Hz up the alternative is ignored and the odd sum comes from the output
            // itself. Where the alternative is used, it is read up to the input's end g, whatever
            // its own last positive value.
            for (int32_t i = 0; i < g; i += 2)
                odd += alternative && f0 < 750 ? alternative[i] : out[i];
            double even = 0;
            for (int32_t i = 1; i < g; i += 2) even += out[i];
            // The gain is the pitch less 53 in decibels, held between 6 and 15: pitch 64 gives 11
            // dB, a factor of about 3.55. A NaN pitch passes through both std::max and std::min,
            // standing first in each, and so reaches the budget.
            const double decibels = std::min(std::max(double(pitch) - 53.0, 6.0), 15.0);
            budget = odd * std::pow(10.0, decibels / 20.0) - even;
        } else if (n % 2 == 1) {
            // running is the sum of the values from index n - 3 on. It is summed in full once, at
            // the first odd order met, and then grows by the two indexes each lower odd order
            // adds: n = 5 covers index 2 on, and n = 3 adds indexes 0 and 1. Its rounding follows
            // from this order of additions.
            if (!runningSet) {
                running = 0;
                for (int32_t k = n - 3; k < g; ++k) running += out[k];
                runningSet = true;
            } else {
                running += out[n - 3] + out[n - 2];
            }
            double taken = 0;
            // The order's own multiples are taken out, so the budget is what the other harmonics
            // from n - 2 up hold after the cap and the higher orders.
            for (int32_t k = n - 1; k < g; k += n) taken += out[k];
            budget = running - taken;
        } else {
            continue;
        }
        // Written as a negated test so that a NaN budget is passed over along with zero and
        // negative ones.
        if (!(budget > 0)) continue;
        bool firstMultiple = true;
        // Odd orders visit odd multiples, harmonics 3, 9, 15 and so on for n = 3, which are the
        // indexes where the multiples' sums were filled. Order 2 visits each even harmonic in
        // turn.
        const int32_t step = n >= 3 ? 2 * n : n;
        for (int32_t k = n - 1; k < g && budget > 0; k += step) {
            const double held = out[k];
            if (held < in[k]) {
                // A raise is bounded by the budget left and by the harmonic's own input. Odd
                // orders are also held to the sum over the harmonic's multiples, and order 2 above
                // harmonic 2 to the neighbour sum of the current output, not of the reference.
                double raised = std::min(held + budget, in[k]);
                if (n >= 3) raised = std::min(raised, multiples[k]);
                if (n == 2 && k >= 2) raised = std::min(raised, PlainNeighbourSum(out, k, g));
                if (raised > held) {
                    out[k] = raised;
                    // The running sum has to follow each raise, or the next odd order would work
                    // out its budget from outdated values.
                    running += raised - held;
                    // The neighbour sum is lifted for the order's first harmonic alone, to the
                    // budget before spending plus the raised value if that is larger. For 500,
                    // 500, 5000, 500, 500, 5000 at 40 Hz, order 3 turns harmonic 3's sum of 2000
                    // into 2000 + 3000 = 5000.
                    if (neighbourSums && firstMultiple)
                        neighbourSums[k] = std::max(budget + raised, neighbourSums[k]);
                    budget -= raised - held;
                }
            }
            firstMultiple = false;
        }
    }
}

bool SameBits(const double* a, const double* b) {
    // memcmp tells 0.0 from -0.0 and accepts two NaN of the same pattern, neither of which ==
    // would do. All kMaxHarmonics entries count, so the part past a series' end must match as
    // well.
    return std::memcmp(a, b, sizeof(double) * kMaxHarmonics) == 0;
}

// Awkward series (denormals, negative and signed-zero values, one harmonic,
// every harmonic, short counts) at fundamentals of each order range, with
// and without reference, alternative and neighbour sums: the template gives
// the plain one's values to the bit, with its cap in vector lanes and without.
TEST(HarmonicTemplate, GivesThePlainTemplatesBits) {
    const LanesAfterwards restore;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> level(0, 3000);
    std::uniform_int_distribution<int> kind(0, 9);
    const double tiny = std::numeric_limits<double>::denorm_min();
    auto series = [&](int length) {
        std::vector<double> v(kMaxHarmonics, 0.0);
        for (int i = 0; i < length; ++i) {
            // Four kinds in ten are awkward values. The denormals are small whole multiples of the
            // least positive double: above 0, and so able to set the series' end, yet lost when
            // added to an ordinary level.
            switch (kind(random)) {
                case 0:
                    v[i] = 0;
                    break;
                case 1:
                    v[i] = -0.0;
                    break;
                case 2:
                    v[i] = tiny * (1 + i);
                    break;
                case 3:
                    v[i] = -level(random);
                    break;
                default:
                    v[i] = level(random);
            }
        }
        return v;
    };
    int compared = 0;
    for (bool plainLanes : {false, true})
        for (int length : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 31, 47, 48})
            for (float f0 : {40.0f, 49.9f, 80.0f, 125.0f, 200.0f, 800.0f})
                for (int variant = 0; variant < 8; ++variant) {
                    std::vector<double> in = series(length);
                    if (variant == 7) {  // a single harmonic
                        std::fill(in.begin(), in.end(), 0.0);
                        // The single harmonic sits at the last place of the series. Variant 7 also
                        // sets the reference bit, so its neighbours are those of a random
                        // reference series and not the zeros around it. At length 1 the least
                        // denormal is the whole input.
                        in[length - 1] = length == 1 ? tiny : 1000;
                    }
                    const std::vector<double> reference = series(length);
                    const std::vector<double> alternative = series(length);
                    float pitches[kMaxHarmonics];
                    for (int m = 0; m < kMaxHarmonics; ++m)
                        pitches[m] = PitchOfFrequency(f0 * (m + 1));
                    // variant is read bit by bit: 1 adds a reference, 2 an alternative, 4 the
                    // neighbour sums. Some numbers add a condition of their own: 3 stops at order
                    // 8, 4 cuts the count two short, 5 leaves out order 2, 6 runs order 2 alone
                    // and 7 has a single harmonic.
                    const bool withReference = variant & 1, withAlternative = variant & 2;
                    const bool withSums = variant & 4;
                    const int32_t lowest = variant == 5 ? 3 : 2;
                    const int32_t highest = variant == 6 ? 2 : (variant == 3 ? 8 : kMaxHarmonics);
                    // For length 10 the count is 8, so the values at indexes 8 and 9 exist but
                    // must have no effect; lengths up to 3 give a count of 1.
                    const uint32_t count =
                        variant == 4 ? uint32_t(std::max(1, length - 2)) : kMaxHarmonics;
                    double out[kMaxHarmonics], plain[kMaxHarmonics];
                    double sums[kMaxHarmonics] = {}, plainSums[kMaxHarmonics] = {};
                    // Every value and sum is written, whatever the arrays held.
                    std::fill(out, out + kMaxHarmonics, 7.0);
                    // Without sums both arrays stay 0 and their comparison holds trivially. With
                    // them each 7 must be overwritten, also where the sum is 0.
                    if (withSums) std::fill(sums, sums + kMaxHarmonics, 7.0);
                    engine::testing::UsePlainTemplateLanes(plainLanes);
                    ScoreHarmonicTemplate(in.data(), out, f0, 0, pitches,
                                          withAlternative ? alternative.data() : nullptr, count,
                                          nullptr, nullptr, nullptr, false,
                                          withReference ? reference.data() : nullptr,
                                          withSums ? sums : nullptr, lowest, highest);
                    PlainTemplate(in.data(), plain, f0, pitches,
                                  withAlternative ? alternative.data() : nullptr, count,
                                  withReference ? reference.data() : nullptr,
                                  withSums ? plainSums : nullptr, lowest, highest);
                    EXPECT_TRUE(SameBits(out, plain))
                        << "length " << length << " f0 " << f0 << " variant " << variant
                        << " plain lanes " << plainLanes;
                    EXPECT_TRUE(SameBits(sums, plainSums))
                        << "length " << length << " f0 " << f0 << " variant " << variant
                        << " plain lanes " << plainLanes;
                    ++compared;
                }
    // 1344 comparisons: two lane settings, 14 lengths, 6 fundamentals and 8 variants. The check
    // fails if an edit to the loops drops combinations while the product stays as it is.
    EXPECT_EQ(compared, 2 * 14 * 6 * 8);
}

// Sums kept from one input's template and reused for another against the
// same reference: the second gives ScoreHarmonicTemplate's bits whether its
// last positive ends where the first's did or not (the first's own output
// with some entries raised, lowered, zeroed, signed, cut short or extended
// past its end), and the keeping template gives them too, with the
// alternative's odd sums kept or not.
TEST(HarmonicTemplate, ReusedCapSumsGiveTheFreshTemplatesBits) {
    const LanesAfterwards restore;
    std::mt19937 random(13);
    std::uniform_real_distribution<double> level(0, 3000);
    std::uniform_int_distribution<int> kind(0, 11), index(0, kMaxHarmonics - 1);
    const double tiny = std::numeric_limits<double>::denorm_min();
    auto series = [&](int length) {
        std::vector<double> v(kMaxHarmonics, 0.0);
        for (int i = 0; i < length; ++i) {
            const int k = kind(random);
            v[i] = k == 0 ? 0.0
                          : (k == 1 ? -0.0
                                    : (k == 2 ? tiny : (k == 3 ? -level(random) : level(random))));
        }
        return v;
    };
    using Change = void (*)(std::vector<double>&, int, double);
    // Each change gets the series, an index inside its first `length` entries and a level to use.
    // The position in the table matters: entries at odd positions, counted from 0, are scored with
    // the full count and the others with the length, so inserting a change in the middle switches
    // the count of those after it.
    const std::vector<std::pair<const char*, Change>> changes = {
        {"nothing", [](std::vector<double>&, int, double) {}},
        {"one raised", [](std::vector<double>& v, int i, double x) { v[i] += x; }},
        {"one lowered", [](std::vector<double>& v, int i, double) { v[i] *= 0.25; }},
        {"one zeroed", [](std::vector<double>& v, int i, double) { v[i] = 0; }},
        {"one negative zero", [](std::vector<double>& v, int i, double) { v[i] = -0.0; }},
        {"one negative", [](std::vector<double>& v, int i, double x) { v[i] = -x; }},
        {"every third raised",
         [](std::vector<double>& v, int i, double x) {
             // Starts at i % 3 to reach the whole array, and std::max leaves higher values alone.
             // The entry stands at an even position, so what it raises past the length lies
             // outside the count.
             for (int k = i % 3; k < kMaxHarmonics; k += 3) v[k] = std::max(v[k], x);
         }},
        {"cut short",
         [](std::vector<double>& v, int i, double) { std::fill(v.begin() + i, v.end(), 0.0); }},
        {"the last positive zeroed",
         [](std::vector<double>& v, int, double) {
             // Moves the end down whenever the series had a positive value, so the template is
             // handed kept sums that end somewhere else than its input.
             for (int k = kMaxHarmonics - 1; k >= 0; --k)
                 if (v[k] > 0) {
                     v[k] = 0;
                     break;
                 }
         }},
        // Odd: counted to the end, as the claims past an own template are.
        {"raised past its end",
         [](std::vector<double>& v, int i, double x) {
             // The step is 1 + i % 4, so between every entry and every fourth one after i is
             // overwritten, up to the end of the array.
             for (int k = i + 1; k < kMaxHarmonics; k += 1 + i % 4) v[k] = x;
         }},
    };
    int reused = 0, compared = 0;
    for (bool plainLanes : {false, true})
        for (int length : {1, 2, 3, 5, 6, 9, 13, 30, 47, 48})
            for (float f0 : {40.0f, 80.0f, 200.0f, 800.0f})
                for (size_t c = 0; c < changes.size(); ++c)
                    for (bool ownOutput : {false, true}) {
                        engine::testing::UsePlainTemplateLanes(plainLanes);
                        const std::vector<double> first = series(length);
                        const std::vector<double> reference = series(length);
                        const std::vector<double> alternative = series(length);
                        float pitches[kMaxHarmonics];
                        for (int m = 0; m < kMaxHarmonics; ++m)
                            pitches[m] = PitchOfFrequency(f0 * (m + 1));
                        double firstOut[kMaxHarmonics], firstSums[kMaxHarmonics];
                        double freshOut[kMaxHarmonics], freshSums[kMaxHarmonics];
                        // One record carries both kinds of kept sums: KeepOddSums gives those of
                        // the alternative and the keeping template those of the cap. They belong
                        // to one reference and one alternative, so the reusing call further down
                        // is given the same two.
                        TemplateCapSums kept{};
                        // Half the pairs also take their odd sums kept.
                        if (length % 2) KeepOddSums(alternative.data(), &kept);
                        ScoreHarmonicTemplateKeepingSums(first.data(), firstOut, f0, 0, pitches,
                                                         alternative.data(), kMaxHarmonics, nullptr,
                                                         nullptr, nullptr, false, reference.data(),
                                                         firstSums, 2, kMaxHarmonics, &kept);
                        // The fresh template is made twice per pair: here for the first input, to
                        // show that keeping changes nothing, and again below for the second input,
                        // to judge the reuse.
                        ScoreHarmonicTemplate(first.data(), freshOut, f0, 0, pitches,
                                              alternative.data(), kMaxHarmonics, nullptr, nullptr,
                                              nullptr, false, reference.data(), freshSums, 2,
                                              kMaxHarmonics);
                        const std::string what = std::string(changes[c].first) + " length " +
                                                 std::to_string(length) + " f0 " +
                                                 std::to_string(f0) + " plain lanes " +
                                                 std::to_string(plainLanes);
                        EXPECT_TRUE(SameBits(firstOut, freshOut)) << "keeping, " << what;
                        EXPECT_TRUE(SameBits(firstSums, freshSums)) << "keeping, " << what;
                        // Starting from the first's output gives an input the template has already
                        // worked on, starting from the first input one whose peaks still stand.
                        std::vector<double> second =
                            ownOutput ? std::vector<double>(firstOut, firstOut + kMaxHarmonics)
                                      : first;
                        changes[c].second(second, index(random) % std::max(1, length),
                                          level(random));
                        const uint32_t count = c % 2 ? kMaxHarmonics : uint32_t(length);
                        double out[kMaxHarmonics], sums[kMaxHarmonics];
                        std::fill(out, out + kMaxHarmonics, 7.0);
                        ScoreHarmonicTemplateWithSums(second.data(), out, f0, 0, pitches,
                                                      alternative.data(), count, nullptr, nullptr,
                                                      nullptr, false, reference.data(), sums, 2,
                                                      kMaxHarmonics, kept);
                        ScoreHarmonicTemplate(second.data(), freshOut, f0, 0, pitches,
                                              alternative.data(), count, nullptr, nullptr, nullptr,
                                              false, reference.data(), freshSums, 2, kMaxHarmonics);
                        EXPECT_TRUE(SameBits(out, freshOut)) << what;
                        EXPECT_TRUE(SameBits(sums, freshSums)) << what;
                        // Finds the second input's end by the template's own rule, one past the
                        // last value above 0 within the count. The kept sums fit when it equals
                        // kept.end; ends of 0 and 1 are not counted as reuse, since harmonic 1 has
                        // no cap.
                        int32_t end = int32_t(std::min<uint32_t>(count, kMaxHarmonics));
                        while (end > 0 && !(second[end - 1] > 0)) --end;
                        reused += end == kept.end && end > 1;
                        ++compared;
                    }
    // Most pairs end together, as the shared multiples' do; some must not.
    EXPECT_GT(reused, compared / 2);
    EXPECT_LT(reused, compared);
}

TEST(HarmonicPhaseShare, ItselfIsZeroAndNoPairLeavesOne) {
    PhaseRecord r;
    // Harmonic 2 against itself gives 0 before anything is measured, so that case does not depend
    // on phases. A pair with either side unmeasured gives 1.
    EXPECT_EQ(HarmonicPhaseShare(r.record, 2, 2, 2, 2), 0.0f);
    EXPECT_EQ(HarmonicPhaseShare(r.record, 2, 2, 2, 3), 1.0f) << "nothing measured";
    r.Measure(2, 0.6f);
    EXPECT_EQ(HarmonicPhaseShare(r.record, 2, 2, 2, 3), 1.0f) << "harmonic 3 unmeasured";
}

TEST(HarmonicPhaseShare, CoherentPhasesShareMoreThanRandomOnes) {
    // A common fundamental of phase 0.3 puts harmonic 2 at 0.6 and 3 at 0.9.
    PhaseRecord coherent;
    coherent.Measure(2, 0.6f);
    coherent.Measure(3, 0.9f);
    PhaseRecord random;
    random.Measure(2, 0.6f);
    // 3 radians away from the coherent phase is close to the opposite one, pi being about 3.14.
    random.Measure(3, 0.9f + 3.0f);
    const float together = HarmonicPhaseShare(coherent.record, 2, 2, 2, 3);
    const float apart = HarmonicPhaseShare(random.record, 2, 2, 2, 3);
    EXPECT_NEAR(together, 0.0f, 1e-6);
    EXPECT_LT(together, apart);
    // Within a quarter of pi the phase counts fully: 1 minus the closeness
    // weighted by amplitude; here harmonic 2 is 0.2 semitone off (0.8).
    PhaseRecord near;
    near.Measure(2, 0.6f, 0.2f);
    near.Measure(3, 0.9f + 0.5f);
    // Harmonic 3 is 0.5 radian off, less than a quarter of pi (about 0.785), and counts 1.0;
    // harmonic 2 counts 1 - 0.2 = 0.8. With equal amplitudes the mean is 0.9 and the share 0.1.
    EXPECT_NEAR(HarmonicPhaseShare(near.record, 0, 2, 2, 3), 1 - (1.0 + 0.8) / 2, 1e-5);
}

TEST(OctaveAmbiguityTest, HarmonicTwoGrowingWhileOneDoesNot) {
    TemplateRecord record{};
    record.persistence = 0;
    // With persistence 0 the answer is yes although the record has no measurement at all. The
    // cache test above sets the same value on its hypothesis to have the octave test hold.
    EXPECT_TRUE(OctaveAmbiguityTest(record, 2)) << "no history";
    record.persistence = 1;
    auto set = [&](int frame, int harmonic, double amplitude) {
        // Puts a measurement exactly on a multiple of 220 Hz. Frame 1 is the earlier frame and
        // frame 0 the current one, so the pairs set below read as growth from frame 1 to frame 0.
        record.measurements[frame][harmonic - 1][0] = {
            0, 220.0f * harmonic, PitchOfFrequency(220.0 * harmonic), 0, amplitude};
    };
    set(1, 1, 1000);
    set(1, 2, 100);
    set(0, 1, 1000);
    set(0, 2, 900);
    // From 100 to 900 harmonic 2 grows ninefold while harmonic 1 stays at 1000. Doubling harmonic
    // 1 afterwards is enough to turn the answer, with harmonic 2 unchanged.
    EXPECT_TRUE(OctaveAmbiguityTest(record, 2)) << "harmonic 2 grew, harmonic 1 held";
    set(0, 1, 2000);
    EXPECT_FALSE(OctaveAmbiguityTest(record, 2)) << "harmonic 1 grew too";
}

}  // namespace

// The octave budget's gain is kept from call to call: pitches that go back
// and forth between the ends of its 6 .. 15 dB clamp and the middle (and a
// NaN) give the plain template's bits every time, and the gain does reach
// the values.
TEST(HarmonicTemplate, OctaveGainFollowsEveryPitch) {
    // Harmonic 2's input of 100000 is far above what the octave budget can give, so it does not
    // hide the gain. The cap leaves 2050 there; the odd harmonics then sum to 4000 and the even
    // ones to 2150, so with a budget harmonic 2 ends at 4000 x gain - 100.
    const std::vector<double> in = {1000, 100000, 1000, 50, 1000, 50, 1000};
    const float f0 = 300;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<double> seen;
    // 59 and 68 lie exactly on the clamp's ends, 53 + 6 and 53 + 15; 50 and 40 fall below, 75 and
    // 80 above. 60.5, 62.25 and 64 come back after other pitches, 62.25 right after the NaN, so a
    // gain left over from another call would show.
    for (float pitch : {60.5f, 75.0f, 60.5f, 50.0f, 64.0f, 59.0f, 68.0f, 62.25f, nan, 62.25f, 40.0f,
                        60.5f, 80.0f, 64.0f}) {
        float pitches[kMaxHarmonics];
        for (int m = 0; m < kMaxHarmonics; ++m) pitches[m] = PitchOfFrequency(f0 * (m + 1));
        // Overwrites the first pitch alone, the one the octave gain is made from; f0 stays at 300
        // Hz throughout, so differences between the calls come from this pitch.
        pitches[0] = pitch;
        std::vector<double> padded = in;
        padded.resize(kMaxHarmonics, 0.0);
        double out[kMaxHarmonics], plain[kMaxHarmonics];
        ScoreHarmonicTemplate(padded.data(), out, f0, 0, pitches, nullptr, kMaxHarmonics, nullptr,
                              nullptr, nullptr, false, nullptr, nullptr, 2, 2);
        PlainTemplate(padded.data(), plain, f0, pitches, nullptr, kMaxHarmonics, nullptr, nullptr,
                      2, 2);
        EXPECT_TRUE(SameBits(out, plain)) << "pitch " << pitch;
        seen.push_back(out[1]);
    }
    // Pitch 60.5 means 7.5 dB and about 9385 at harmonic 2, 75 is held to 15 dB and gives about
    // 22394, and 50 is held to 6 dB and gives about 7881.
    EXPECT_LT(seen[3], seen[2]) << "a low pitch gives less back than one in the middle";
    EXPECT_LT(seen[2], seen[1]) << "one in the middle less than a high one";
}

// A cap kept from one template starts another of the same input and count
// at any f0, alternative and orders: it gives ScoreHarmonicTemplate's bits
// whether the odd orders it ran are the same ones as the kept or not, and the
// keeping template gives them too.
TEST(HarmonicTemplate, KeptCapGivesTheFreshTemplatesBits) {
    const LanesAfterwards restore;
    std::mt19937 random(29);
    std::uniform_real_distribution<double> level(0, 3000);
    std::uniform_int_distribution<int> kind(0, 9);
    const double tiny = std::numeric_limits<double>::denorm_min();
    auto series = [&](int length) {
        std::vector<double> v(kMaxHarmonics, 0.0);
        for (int i = 0; i < length; ++i) {
            const int k = kind(random);
            // Kinds 4 and 5 give a hundredth of the usual level. Weak harmonics beside strong ones
            // make the cap bite and leave the orders something to raise.
            v[i] = k == 0   ? 0.0
                   : k == 1 ? -0.0
                   : k == 2 ? tiny
                   : k == 3 ? -level(random)
                   : k <= 5 ? level(random) * 0.01
                            : level(random);
        }
        return v;
    };
    struct Orders {
        int32_t lowest, highest;
    };
    // {4, 4} runs no order, since 4 is passed over, and so yields the bare cap; {5, 9} allows 5, 7
    // and 9 without order 2. Each pair serves both for keeping and for reuse, so the odd orders
    // already run agree with the wanted ones in some combinations and differ in others.
    const Orders orderCases[] = {{2, 2}, {2, kMaxHarmonics}, {3, kMaxHarmonics}, {5, 9}, {4, 4}};
    int oddRaised = 0, compared = 0;
    for (bool plainLanes : {false, true})
        for (int length : {0, 1, 2, 3, 5, 8, 13, 48})
            for (int draw = 0; draw < 2; ++draw) {
                engine::testing::UsePlainTemplateLanes(plainLanes);
                const std::vector<double> in = series(length);
                const std::vector<double> alternative = series(kMaxHarmonics);
                // Odd lengths are scored with the count kAssignmentSlots and even ones with the
                // full count. A kept cap is reused with the input and count it was made from, as
                // it must be.
                const uint32_t count = length % 2 ? kAssignmentSlots : kMaxHarmonics;
                // The cap itself does not depend on f0, so one kept at 40, 80 or 200 Hz has to
                // serve the four fundamentals further down, 800 Hz among them. What f0 decides is
                // which odd orders had run when it was kept.
                for (const Orders& keptOrders : orderCases)
                    for (float keptF0 : {40.0f, 80.0f, 200.0f}) {
                        double keptOut[kMaxHarmonics], fresh[kMaxHarmonics];
                        TemplateCap kept;
                        ScoreHarmonicTemplateKeepingCap(in.data(), keptOut, keptF0, nullptr, count,
                                                        keptOrders.lowest, keptOrders.highest,
                                                        &kept);
                        ScoreHarmonicTemplate(in.data(), fresh, keptF0, 0, nullptr, nullptr, count,
                                              nullptr, nullptr, nullptr, false, nullptr, nullptr,
                                              keptOrders.lowest, keptOrders.highest);
                        const std::string keptWhat =
                            "length " + std::to_string(length) + " kept orders " +
                            std::to_string(keptOrders.lowest) + ".." +
                            std::to_string(keptOrders.highest) + " kept f0 " +
                            std::to_string(keptF0) + " plain lanes " + std::to_string(plainLanes);
                        EXPECT_TRUE(SameBits(keptOut, fresh)) << "keeping, " << keptWhat;
                        // Counts the caps whose values after the odd orders differ from those
                        // before. The end is tested first because an empty template keeps its end
                        // and nothing else to compare.
                        oddRaised +=
                            kept.end > 0 && std::memcmp(kept.capValues, kept.oddValues,
                                                        sizeof(double) * size_t(kept.end)) != 0;
                        for (const Orders& orders : orderCases)
                            for (float f0 : {40.0f, 80.0f, 200.0f, 800.0f})
                                for (bool withAlternative : {false, true}) {
                                    const double* alt =
                                        withAlternative ? alternative.data() : nullptr;
                                    double out[kMaxHarmonics];
                                    std::fill(out, out + kMaxHarmonics, 7.0);
                                    ScoreHarmonicTemplateFromCap(in.data(), out, f0, alt, count,
                                                                 orders.lowest, orders.highest,
                                                                 kept);
                                    ScoreHarmonicTemplate(in.data(), fresh, f0, 0, nullptr, alt,
                                                          count, nullptr, nullptr, nullptr, false,
                                                          nullptr, nullptr, orders.lowest,
                                                          orders.highest);
                                    EXPECT_TRUE(SameBits(out, fresh))
                                        << keptWhat << " orders " << orders.lowest << ".."
                                        << orders.highest << " f0 " << f0 << " alternative "
                                        << withAlternative;
                                    ++compared;
                                }
                    }
            }
    // The odd orders must have raised something for their kept values to
    // be tried against the cap's.
    EXPECT_GT(oddRaised, 0);
    // 19200 comparisons: each of 32 inputs has its cap kept in 15 ways, and each kept cap is
    // reused in 40.
    EXPECT_EQ(compared, 2 * 8 * 2 * 5 * 3 * 5 * 4 * 2);
}

// Sparse, peaky series: orders whose indexes cannot rise (their multiples
// or even neighbours empty, at or under the value) meet orders below them
// that can, and the budgets those take must hold every value the passed-over
// orders would have added.  With the input as reference and with one of
// its own, the template, the keeping ones and their lanes give the plain
// template's bits.
TEST(HarmonicTemplate, OrdersThatCannotRaiseLeaveTheOthersBudgets) {
    const LanesAfterwards restore;
    struct Case {
        const char* what;
        int presentPercent;  // harmonics present
        int peakPercent;     // of those, peaks far above their neighbours
        bool withNaN;        // a NaN at one present harmonic
    };
    // Peaks lie between 1000 and 3000 and the other levels between 0.5 and 40, so a peak without
    // strong neighbours is cut hard. In the first case 17.5 percent of the places hold a peak on
    // average and 7.5 percent a weak level.
    const Case cases[] = {
        {"few harmonics, mostly peaks", 25, 70, false},
        {"half present, some peaks", 50, 40, false},
        {"dense with lone peaks", 90, 15, false},
        {"a NaN among sparse peaks", 35, 60, true},
    };
    struct Orders {
        int32_t lowest, highest;
    };
    const Orders orderCases[] = {{2, kMaxHarmonics}, {3, kMaxHarmonics}, {2, 2}, {2, 7}};
    std::mt19937 random(41);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_real_distribution<double> peak(1000, 3000), low(0.5, 40);
    int raised = 0;
    for (const Case& c : cases)
        for (int draw = 0; draw < 40; ++draw) {
            std::vector<double> in(kMaxHarmonics, 0.0), alternative(kMaxHarmonics, 0.0);
            std::vector<double> ownReference(kMaxHarmonics, 0.0);
            for (int i = 0; i < kMaxHarmonics; ++i) {
                if (percent(random) < c.presentPercent)
                    in[i] = percent(random) < c.peakPercent ? peak(random) : low(random);
                alternative[i] = percent(random) < 50 ? peak(random) : low(random);
                ownReference[i] = percent(random) < 50 ? low(random) : 0.0;
            }
            // Every other draw caps against a reference of its own, which
            // leaves a NaN's neighbours below their input.
            const double* reference = draw % 2 ? ownReference.data() : nullptr;
            // The index runs from 1 to 24, so harmonic 1, which is copied without a cap, does not
            // get the NaN. The cut to length that follows can still remove it in short draws.
            if (c.withNaN) in[percent(random) % 24 + 1] = std::nan("");
            // Draws 0 to 39 give lengths 4 to 43.
            const int32_t length = 4 + draw % 45;
            std::fill(in.begin() + std::min(length, kMaxHarmonics), in.end(), 0.0);
            for (float f0 : {40.0f, 80.0f, 200.0f, 600.0f, 900.0f})
                for (const Orders& orders : orderCases)
                    for (bool withAlternative : {false, true}) {
                        const double* alt = withAlternative ? alternative.data() : nullptr;
                        double plain[kMaxHarmonics], plainSums[kMaxHarmonics];
                        PlainTemplate(in.data(), plain, f0, nullptr, alt, kMaxHarmonics, reference,
                                      plainSums, orders.lowest, orders.highest);
                        double capped[kMaxHarmonics];
                        // With kMaxHarmonics as both lowest and highest order none runs, since
                        // orders stop at 15. This is the cap alone, and a difference from plain is
                        // something the orders raised.
                        PlainTemplate(in.data(), capped, f0, nullptr, alt, kMaxHarmonics, reference,
                                      nullptr, kMaxHarmonics, kMaxHarmonics);
                        raised += !SameBits(plain, capped);
                        const std::string what =
                            std::string(c.what) + ", draw " + std::to_string(draw) + " f0 " +
                            std::to_string(f0) + " orders " + std::to_string(orders.lowest) + ".." +
                            std::to_string(orders.highest) + " alternative " +
                            std::to_string(withAlternative);
                        for (bool plainLanes : {false, true}) {
                            engine::testing::UsePlainTemplateLanes(plainLanes);
                            const std::string how =
                                what + " plain lanes " + std::to_string(plainLanes);
                            double out[kMaxHarmonics], sums[kMaxHarmonics];
                            ScoreHarmonicTemplate(in.data(), out, f0, 0, nullptr, alt,
                                                  kMaxHarmonics, nullptr, nullptr, nullptr, false,
                                                  reference, sums, orders.lowest, orders.highest);
                            EXPECT_TRUE(SameBits(out, plain)) << "template, " << how;
                            EXPECT_TRUE(SameBits(sums, plainSums)) << "template sums, " << how;
                            TemplateCapSums keptSums;
                            // Without an alternative the octave order sums the odd harmonics of
                            // the template's own output, so there is nothing that could be summed
                            // beforehand.
                            if (alt) KeepOddSums(alt, &keptSums);
                            ScoreHarmonicTemplateKeepingSums(
                                in.data(), out, f0, 0, nullptr, alt, kMaxHarmonics, nullptr,
                                nullptr, nullptr, false, reference, sums, orders.lowest,
                                orders.highest, &keptSums);
                            EXPECT_TRUE(SameBits(out, plain)) << "keeping sums, " << how;
                            EXPECT_TRUE(SameBits(sums, plainSums)) << "kept sums, " << how;
                            // Reference and neighbour sums are null here. Input and count are
                            // those of the keeping call, so the kept sums fit and must stand in
                            // for the reference in the draws that have one.
                            ScoreHarmonicTemplateWithSums(in.data(), out, f0, 0, nullptr, alt,
                                                          kMaxHarmonics, nullptr, nullptr, nullptr,
                                                          false, nullptr, nullptr, orders.lowest,
                                                          orders.highest, keptSums);
                            EXPECT_TRUE(SameBits(out, plain)) << "reusing sums, " << how;
                            if (reference) continue;  // the kept cap reads none
                            TemplateCap cap;
                            ScoreHarmonicTemplateKeepingCap(in.data(), out, f0, alt, kMaxHarmonics,
                                                            orders.lowest, orders.highest, &cap);
                            EXPECT_TRUE(SameBits(out, plain)) << "keeping cap, " << how;
                        }
                    }
        }
    // The orders must have given something back for their budgets to matter.
    EXPECT_GT(raised, 100);
}

// The promise the shared multiples lean on to skip a claims' template: one
// over kept sums that ends where the keeping one did never leaves a value
// under min(input, kept sum), and is 0 from TemplateEnd on.  Inputs are the
// kept template's own output with claims laid over every t-th harmonic
// (some past its end, some negative or signed zero), at fundamentals of
// each order range, with the cap in lanes and without.
TEST(HarmonicTemplate, WithKeptSumsNothingFallsUnderItsCap) {
    const LanesAfterwards restore;
    std::mt19937 random(29);
    std::uniform_real_distribution<double> level(0, 3000);
    std::uniform_int_distribution<int> kind(0, 9);
    auto series = [&](int length) { return SignedSeries(random, length); };
    int endedTogether = 0, raisedAboveCap = 0;
    for (bool plainLanes : {false, true})
        for (int length : {2, 5, 9, 17, 30, 47, 48})
            for (float f0 : {40.0f, 80.0f, 200.0f, 800.0f})
                for (int t : {2, 3, 5, 11, 24}) {
                    engine::testing::UsePlainTemplateLanes(plainLanes);
                    const std::vector<double> input = series(length);
                    const std::vector<double> reference = series(length);
                    const std::vector<double> alternative = series(kMaxHarmonics);
                    // The odd sums of the alternative go in first, then the keeping call adds the
                    // cap's sums and the end that the claims' template is compared with below.
                    TemplateCapSums kept{};
                    KeepOddSums(alternative.data(), &kept);
                    double own[kMaxHarmonics], out[kMaxHarmonics];
                    ScoreHarmonicTemplateKeepingSums(input.data(), own, f0, 0, nullptr,
                                                     alternative.data(), uint32_t(length), nullptr,
                                                     nullptr, nullptr, false, reference.data(),
                                                     nullptr, 2, kMaxHarmonics, &kept);
                    // The claims are laid over the kept template's output, not its input, so a
                    // harmonic without a claim already carries what the orders gave back.
                    std::vector<double> in(own, own + kMaxHarmonics);
                    int32_t count = length;
                    // Claims past the end with odd t only: the others mostly
                    // end together.
                    const int32_t claimsEnd = t % 2 ? kMaxHarmonics : length;
                    // Claims land on harmonics t, 2t, 3t and so on, at indexes one lower. They
                    // reach 600 at most. std::max keeps the higher value, so a claim does not
                    // lower a harmonic, but a claim of -0.0 replaces a negative level.
                    for (int32_t at = t - 1; at < claimsEnd; at += t) {
                        const double claim = kind(random) < 3 ? -0.0 : level(random) * 0.2;
                        in[at] = std::max(in[at], claim);
                        // A positive claim past the count has to extend it, or the template would
                        // not see it. One of -0.0 does not need to, since it could not move the
                        // end.
                        if (at >= count && in[at] > 0) count = at + 1;
                    }
                    ScoreHarmonicTemplateWithSums(in.data(), out, f0, 0, nullptr,
                                                  alternative.data(), uint32_t(count), nullptr,
                                                  nullptr, nullptr, false, reference.data(),
                                                  nullptr, 2, kMaxHarmonics, kept);
                    const int32_t end = TemplateEnd(in.data(), uint32_t(count));
                    const std::string what = "length " + std::to_string(length) + " f0 " +
                                             std::to_string(f0) + " t " + std::to_string(t) +
                                             " plain lanes " + std::to_string(plainLanes);
                    for (int32_t j = end; j < kMaxHarmonics; ++j)
                        EXPECT_EQ(out[j], 0.0) << what << " index " << j;
                    // The zeros past the end were checked for every input. What follows holds for
                    // equal ends alone, because otherwise the kept sums describe a series with
                    // other neighbours at its end.
                    if (end != kept.end) continue;
                    ++endedTogether;
                    for (int32_t j = 1; j < end; ++j) {
                        // A zero input has a floor of 0 whatever its kept sum, because the
                        // template writes 0 there. The loop starts at 1, harmonic 1 having no cap.
                        const double floor = in[j] == 0 ? 0.0 : std::min(in[j], kept.values[j]);
                        EXPECT_GE(out[j], floor) << what << " index " << j;
                        // Without some values strictly above the floor, the inequality would have
                        // been tried on bare caps and not on what the orders do to them.
                        raisedAboveCap += out[j] > floor;
                    }
                }
    // Most end together, and the orders raised some values past their cap.
    EXPECT_GT(endedTogether, 2 * 7 * 4 * 5 / 4);
    EXPECT_GT(raisedAboveCap, 50);
}

// A keeping template asked for no neighbour sums (its cap's blocks write
// them aside): the same values and kept sums as one asked for them, the
// plain template's values, and a claims template over its kept sums the
// fresh one's bits, with the cap in lanes and without.
TEST(HarmonicTemplate, KeepingWithoutNeighbourSumsKeepsTheSameSums) {
    const LanesAfterwards restore;
    std::mt19937 random(43);
    std::uniform_real_distribution<double> level(0, 3000);
    std::uniform_int_distribution<int> kind(0, 9);
    auto series = [&](int length) { return SignedSeries(random, length); };
    for (bool plainLanes : {false, true})
        for (int length : {1, 2, 5, 6, 9, 30, 47, 48})
            for (float f0 : {40.0f, 80.0f, 200.0f, 800.0f})
                for (bool withReference : {false, true}) {
                    engine::testing::UsePlainTemplateLanes(plainLanes);
                    const std::vector<double> in = series(length), reference = series(length);
                    const std::vector<double> alternative = series(kMaxHarmonics);
                    const double* r = withReference ? reference.data() : nullptr;
                    const std::string what = "length " + std::to_string(length) + " f0 " +
                                             std::to_string(f0) + " reference " +
                                             std::to_string(withReference) + " plain lanes " +
                                             std::to_string(plainLanes);
                    TemplateCapSums bare{}, withSums{};
                    double out[kMaxHarmonics], expected[kMaxHarmonics], sums[kMaxHarmonics];
                    ScoreHarmonicTemplateKeepingSums(
                        in.data(), out, f0, 0, nullptr, alternative.data(), kMaxHarmonics, nullptr,
                        nullptr, nullptr, false, r, nullptr, 2, kMaxHarmonics, &bare);
                    PlainTemplate(in.data(), expected, f0, nullptr, alternative.data(),
                                  kMaxHarmonics, r, nullptr, 2, kMaxHarmonics);
                    EXPECT_TRUE(SameBits(out, expected)) << what;
                    ScoreHarmonicTemplateKeepingSums(
                        in.data(), out, f0, 0, nullptr, alternative.data(), kMaxHarmonics, nullptr,
                        nullptr, nullptr, false, r, sums, 2, kMaxHarmonics, &withSums);
                    EXPECT_TRUE(SameBits(out, expected)) << what;
                    // ASSERT, because the comparison below takes its size from bare.end and would
                    // mean nothing if the two ends differed.
                    ASSERT_EQ(bare.end, withSums.end) << what;
                    // Index 0 is left out because harmonic 1 has no cap. For an end of 0 or 1 the
                    // size is 0 and the comparison holds.
                    EXPECT_EQ(std::memcmp(bare.values + 1, withSums.values + 1,
                                          sizeof(double) * size_t(std::max(0, bare.end - 1))),
                              0)
                        << what;
                    // The claims template is against the reference the sums were kept from.
                    const double* keptFrom = r ? r : in.data();
                    // Copied before the next PlainTemplate call writes over expected, which until
                    // then holds the first template's values.
                    std::vector<double> claimed(expected, expected + kMaxHarmonics);
                    // Claims go to harmonics 2, 5, 8 and so on inside the length, each adding up
                    // to 300. One may turn a negative last harmonic positive and so move the end;
                    // the sums then no longer fit, and the reference passed below is needed.
                    for (int32_t at = 1; at < length; at += 3) claimed[at] += level(random) * 0.1;
                    ScoreHarmonicTemplateWithSums(claimed.data(), out, f0, 0, nullptr,
                                                  alternative.data(), kMaxHarmonics, nullptr,
                                                  nullptr, nullptr, false, keptFrom, nullptr, 2,
                                                  kMaxHarmonics, bare);
                    PlainTemplate(claimed.data(), expected, f0, nullptr, alternative.data(),
                                  kMaxHarmonics, keptFrom, nullptr, 2, kMaxHarmonics);
                    EXPECT_TRUE(SameBits(out, expected)) << "claims, " << what;
                }
}

// An alternative made only when the octave budget reads it: the lazy
// templates give the bits of the same templates over the alternative made
// beforehand, with pitches or without, in every order range and on both
// sides of 750 Hz; the alternative is made at most once, never above
// 750 Hz, and from its input's first `count` values only (garbage lies past
// them).
TEST(HarmonicTemplate, LazyAlternativeGivesTheEagerTemplatesBits) {
    const LanesAfterwards restore;
    std::mt19937 random(41);
    std::uniform_real_distribution<double> level(0, 3000);
    std::uniform_int_distribution<int> kind(0, 9);
    const double tiny = std::numeric_limits<double>::denorm_min();
    auto series = [&](int length) {
        std::vector<double> v(kMaxHarmonics, 0.0);
        for (int i = 0; i < length; ++i) {
            const int k = kind(random);
            v[i] = k == 0   ? 0.0
                   : k == 1 ? tiny
                   : k == 2 ? -level(random)
                   : k <= 4 ? level(random) * 0.01
                            : level(random);
        }
        return v;
    };
    struct Orders {
        int32_t lowest, highest;
    };
    const Orders orderCases[] = {{2, 2}, {2, kMaxHarmonics}, {3, kMaxHarmonics}};
    float pitches[kMaxHarmonics];
    // These pitches start at 50 and rise by 3, whatever f0 is, so a template that took its gain
    // from f0 instead can be told apart: pitch 50 puts the gain at its 6 dB floor.
    for (int m = 0; m < kMaxHarmonics; ++m) pitches[m] = 50.0f + 3.0f * float(m);
    int made = 0, notMade = 0;
    for (bool plainLanes : {false, true})
        for (int length : {1, 3, 8, 13, 48})
            for (int draw = 0; draw < 3; ++draw) {
                engine::testing::UsePlainTemplateLanes(plainLanes);
                const std::vector<double> in = series(length);
                const uint32_t count =
                    length <= kAssignmentSlots ? kAssignmentSlots : kMaxHarmonics;
                // The alternative's input: zeros past count for the eager
                // one, garbage for the lazy one.
                std::vector<double> source = series(int(count));
                std::vector<double> garbage = source;
                // 1e9 would move the end of the series and NaN would spread through its sums, so a
                // read past the count would show in the alternative. With the full count there is
                // nothing past it and the two sources are equal.
                for (size_t m = count; m < garbage.size(); ++m)
                    garbage[m] = m % 2 ? std::numeric_limits<double>::quiet_NaN() : 1e9;
                // Among the fundamentals below, 749.9 and 750 stand on either side of the limit,
                // which is strict: at 750 Hz itself the alternative is no longer read.
                for (const Orders& orders : orderCases)
                    for (float f0 : {40.0f, 80.0f, 200.0f, 749.9f, 750.0f, 900.0f})
                        for (const float* p : {static_cast<const float*>(nullptr),
                                               static_cast<const float*>(pitches)})
                            for (int way = 0; way < 3; ++way) {
                                // The cap's templates are lean: no pitches.
                                if (way > 0 && p) continue;
                                const std::string what =
                                    "length " + std::to_string(length) + " orders " +
                                    std::to_string(orders.lowest) + ".." +
                                    std::to_string(orders.highest) + " f0 " + std::to_string(f0) +
                                    " pitches " + std::to_string(p != nullptr) + " way " +
                                    std::to_string(way) + " plain lanes " +
                                    std::to_string(plainLanes);
                                double eager[kMaxHarmonics], expected[kMaxHarmonics];
                                // The eager alternative is a template of the source with lowest
                                // order 3, so order 2, the one that would read an alternative of
                                // its own, does not run in it.
                                ScoreHarmonicTemplate(source.data(), eager, f0, 0.0003f, p, nullptr,
                                                      count, nullptr, nullptr, nullptr, false,
                                                      nullptr, nullptr, 3, kMaxHarmonics);
                                double values[kMaxHarmonics];
                                // 5 marks values not yet made: the buffer must stay as it is until
                                // the octave budget asks for the alternative.
                                std::fill(values, values + kMaxHarmonics, 5.0);
                                // Describes the same template as the eager call above, with
                                // garbage as its source, and writes it into values when first
                                // asked. It refers to these arrays, so they have to outlive it.
                                LazyAlternative lazy{garbage.data(), f0, 0.0003f, p,
                                                     count,          3,  values};
                                double out[kMaxHarmonics];
                                std::fill(out, out + kMaxHarmonics, 7.0);
                                TemplateCap cap, eagerCap;
                                if (way == 0) {
                                    ScoreHarmonicTemplateLazy(in.data(), out, f0, p, &lazy, count,
                                                              orders.lowest, orders.highest);
                                } else {
                                    // Way 1 keeps a cap while running the wanted orders. Way 2
                                    // goes no higher than order 2, so with lowest order 3 it runs
                                    // none, and the second template made from the cap has to add
                                    // the odd orders itself.
                                    ScoreHarmonicTemplateKeepingCapLazy(
                                        in.data(), out, f0, p, &lazy, count, orders.lowest,
                                        way == 1 ? orders.highest : 2, &cap);
                                }
                                if (way == 2) {
                                    // A second template of the same input from
                                    // the cap, the alternative shared.
                                    ScoreHarmonicTemplateKeepingCap(in.data(), expected, f0, eager,
                                                                    count, orders.lowest, 2,
                                                                    &eagerCap);
                                    // One percent up leaves the range of orders the same for each
                                    // fundamental. 749.9 becomes about 757.4 and passes the 750 Hz
                                    // limit, so the second template must then ignore an
                                    // alternative the first may already have made.
                                    const float next = f0 * 1.01f;
                                    ScoreHarmonicTemplateFromCapLazy(in.data(), out, next, p, &lazy,
                                                                     count, orders.lowest,
                                                                     orders.highest, cap);
                                    ScoreHarmonicTemplateFromCap(in.data(), expected, next, eager,
                                                                 count, orders.lowest,
                                                                 orders.highest, eagerCap);
                                } else if (way == 0) {
                                    ScoreHarmonicTemplate(in.data(), expected, f0, 0.0003f, p,
                                                          eager, count, nullptr, nullptr, nullptr,
                                                          false, nullptr, nullptr, orders.lowest,
                                                          orders.highest);
                                } else {
                                    ScoreHarmonicTemplateKeepingCap(
                                        in.data(), expected, f0, eager, count, orders.lowest,
                                        way == 1 ? orders.highest : 2, &eagerCap);
                                }
                                EXPECT_TRUE(SameBits(out, expected)) << what;
                                if (way == 1) {
                                    // An empty template keeps only its end.
                                    EXPECT_EQ(cap.end, eagerCap.end) << what;
                                    if (cap.end > 0) {
                                        EXPECT_EQ(cap.oddOrders, eagerCap.oddOrders) << what;
                                    }
                                }
                                if (lazy.made) {
                                    // Below 750 Hz is necessary but not enough: with lowest order
                                    // 3 the octave budget is not reached, and neither is it for a
                                    // series that ends at harmonic 1. The other branch is
                                    // therefore met at low fundamentals too.
                                    EXPECT_LT(f0, 750.0f) << what;
                                    EXPECT_TRUE(SameBits(values, eager)) << what;
                                    ++made;
                                } else {
                                    EXPECT_TRUE(std::all_of(values, values + kMaxHarmonics,
                                                            [](double v) { return v == 5.0; }))
                                        << what;
                                    ++notMade;
                                }
                                // Asked again, it is made once and the same.
                                const double* again = lazy.Values();
                                // Values() hands out the caller's own buffer and makes the
                                // alternative if no template has, so from here on the bits must be
                                // the eager ones in either case.
                                EXPECT_EQ(again, values);
                                EXPECT_TRUE(SameBits(values, eager)) << what;
                            }
            }
    // Both sides must have been met for the comparison to mean anything.
    EXPECT_GT(made, 0);
    EXPECT_GT(notMade, 0);
}

// Harmonic 2's order meets even harmonics left under their input by the cap.
// Capped against the input itself, none of them above harmonic 2 can rise,
// and the template leans on that; against a reference below the input they
// can.  Dense series with strong odd harmonics (a large octave budget), at
// every entry point, give the plain template's bits either way, and the
// plain one shows which case raised what.
TEST(HarmonicTemplate, EvenHarmonicsRiseOnlyAgainstAnotherReference) {
    const LanesAfterwards restore;
    struct Case {
        const char* what;
        double oddLevel, evenLevel;  // draws up to these
        double referenceScale;       // of the input; 0: no reference
        bool awkward;                // zeros, signed zeros, negatives, denormals
    };
    const Case cases[] = {
        {"strong odd harmonics, own input", 3000, 3000, 0, false},
        {"strong odd harmonics, reference at a third", 3000, 3000, 1.0 / 3, false},
        {"weak even harmonics, own input", 3000, 300, 0, false},
        {"weak even harmonics, reference at a twentieth", 3000, 300, 0.05, false},
        {"awkward values, own input", 3000, 3000, 0, true},
        {"awkward values, reference at a third", 3000, 3000, 1.0 / 3, true},
    };
    std::mt19937 random(67);
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_int_distribution<int> kind(0, 9);
    const double tiny = std::numeric_limits<double>::denorm_min();
    // Indexes 3, 5, ... (harmonics 4, 6, ...) above their plain cap.
    auto raisedAbove2 = [](const double* out, const double* capped) {
        // Harmonic 2 itself, index 1, is left out: order 2 does not hold it to a neighbour sum, so
        // it can rise whichever reference the cap used.
        int raised = 0;
        for (int k = 3; k < kMaxHarmonics; k += 2) raised += out[k] > capped[k];
        return raised;
    };
    for (const Case& c : cases) {
        int raised = 0;
        for (int draw = 0; draw < 30; ++draw) {
            // The 30 draws give lengths 6 to 35.
            const int length = 6 + draw % 43;
            std::vector<double> in(kMaxHarmonics, 0.0), reference(kMaxHarmonics, 0.0);
            for (int i = 0; i < length; ++i) {
                // Levels lie between 20 and 100 percent of the case's limit, 600 to 3000 for a
                // limit of 3000, so before the awkward values are put in each odd harmonic adds to
                // the octave budget.
                in[i] = (i % 2 == 0 ? c.oddLevel : c.evenLevel) * (0.2 + 0.8 * unit(random));
                if (c.awkward) {
                    const int k = kind(random);
                    if (k == 0) in[i] = 0;
                    if (k == 1) in[i] = -0.0;
                    if (k == 2) in[i] = -in[i];
                    if (k == 3) in[i] = tiny * (1 + i);
                }
                // Scaled after the awkward values are placed, so the reference follows the input's
                // signs. A scale of 0 stands for no reference: the null pointer chosen below is
                // passed instead.
                reference[i] = in[i] * c.referenceScale;
            }
            const double* ref = c.referenceScale > 0 ? reference.data() : nullptr;
            for (float f0 : {80.0f, 200.0f, 900.0f})
                for (int32_t highest : {2, kMaxHarmonics}) {
                    double plain[kMaxHarmonics], plainSums[kMaxHarmonics];
                    PlainTemplate(in.data(), plain, f0, nullptr, nullptr, kMaxHarmonics, ref,
                                  plainSums, 2, highest);
                    double capped[kMaxHarmonics];
                    PlainTemplate(in.data(), capped, f0, nullptr, nullptr, kMaxHarmonics, ref,
                                  nullptr, kMaxHarmonics, kMaxHarmonics);
                    raised += raisedAbove2(plain, capped);
                    // Against the input itself no output exceeds the reference, so the neighbour
                    // sum over the output cannot be above the one the cap used, and an even
                    // harmonic held down by that sum has nothing to gain. A smaller reference can
                    // lie under the output, and then the sum over the output can be the larger
                    // one.
                    if (!ref) {
                        EXPECT_EQ(raisedAbove2(plain, capped), 0) << c.what;
                    }
                    const std::string what = std::string(c.what) + ", draw " +
                                             std::to_string(draw) + " f0 " + std::to_string(f0) +
                                             " highest " + std::to_string(highest);
                    for (bool plainLanes : {false, true}) {
                        engine::testing::UsePlainTemplateLanes(plainLanes);
                        const std::string how = what + " plain lanes " + std::to_string(plainLanes);
                        double out[kMaxHarmonics], sums[kMaxHarmonics];
                        ScoreHarmonicTemplate(in.data(), out, f0, 0, nullptr, nullptr,
                                              kMaxHarmonics, nullptr, nullptr, nullptr, false, ref,
                                              sums, 2, highest);
                        EXPECT_TRUE(SameBits(out, plain)) << "template, " << how;
                        EXPECT_TRUE(SameBits(sums, plainSums)) << "template sums, " << how;
                        TemplateCapSums kept;
                        ScoreHarmonicTemplateKeepingSums(in.data(), out, f0, 0, nullptr, nullptr,
                                                         kMaxHarmonics, nullptr, nullptr, nullptr,
                                                         false, ref, sums, 2, highest, &kept);
                        EXPECT_TRUE(SameBits(out, plain)) << "keeping sums, " << how;
                        ScoreHarmonicTemplateWithSums(in.data(), out, f0, 0, nullptr, nullptr,
                                                      kMaxHarmonics, nullptr, nullptr, nullptr,
                                                      false, ref, nullptr, 2, highest, kept);
                        EXPECT_TRUE(SameBits(out, plain)) << "reusing sums, " << how;
                        if (ref) continue;  // the lean templates cap against their input
                        TemplateCap cap;
                        ScoreHarmonicTemplateKeepingCap(in.data(), out, f0, nullptr, kMaxHarmonics,
                                                        2, highest, &cap);
                        EXPECT_TRUE(SameBits(out, plain)) << "keeping cap, " << how;
                        ScoreHarmonicTemplateFromCap(in.data(), out, f0, nullptr, kMaxHarmonics, 2,
                                                     highest, cap);
                        EXPECT_TRUE(SameBits(out, plain)) << "from cap, " << how;
                        double values[kMaxHarmonics];
                        // Made from the very input that is scored, with odd orders only. The
                        // expected values come from an eager pair of templates and not from plain,
                        // which was given no alternative and so sums the odd harmonics of its own
                        // output.
                        LazyAlternative lazy{in.data(), f0, 0, nullptr, kMaxHarmonics, 3, values};
                        ScoreHarmonicTemplateLazy(in.data(), out, f0, nullptr, &lazy, kMaxHarmonics,
                                                  2, highest);
                        double eager[kMaxHarmonics], expected[kMaxHarmonics];
                        ScoreHarmonicTemplate(in.data(), eager, f0, 0, nullptr, nullptr,
                                              kMaxHarmonics, nullptr, nullptr, nullptr, false,
                                              nullptr, nullptr, 3, kMaxHarmonics);
                        ScoreHarmonicTemplate(in.data(), expected, f0, 0, nullptr, eager,
                                              kMaxHarmonics, nullptr, nullptr, nullptr, false,
                                              nullptr, nullptr, 2, highest);
                        EXPECT_TRUE(SameBits(out, expected)) << "lazy, " << how;
                    }
                }
        }
        // Against another reference the even harmonics must have risen for
        // the template to show it still lets them.
        if (c.referenceScale > 0) {
            EXPECT_GT(raised, 0) << c.what;
        }
    }
}

// An odd order raises harmonic k + 1 by at most the sum over its multiples
// below the template's end g; the template passes over an index whose next
// multiple (index 2k + 1) lies at or past g.  Series ending just past the
// next multiple of a capped odd harmonic, or just at it, give the plain
// template's bits at every entry point, and the plain one shows raises at
// the last index that still has a multiple inside.
TEST(HarmonicTemplate, OddOrdersRaiseUpToTheLastIndexWithAMultipleInside) {
    const LanesAfterwards restore;
    std::mt19937 random(71);
    std::uniform_real_distribution<double> unit(0, 1);
    int boundaryRaises = 0;
    // For k = 2 the next multiple, harmonic 6, is index 5; the ends 5, 6 and 7 put it just
    // outside, at the last place inside and one before the last. For k = 14 it is index 29, with
    // ends 29 to 31.
    for (int32_t k = 2; k <= 14; k += 2)  // harmonics 3 .. 15, each its own order's first
        for (int32_t end : {2 * k + 1, 2 * k + 2, 2 * k + 3})  // one past the last positive
            for (int draw = 0; draw < 12; ++draw) {
                std::vector<double> in(kMaxHarmonics, 0.0);
                // Ordinary harmonics lie between 200 and 600, so the four neighbours of index k
                // sum to 2400 at most, well under the 6000 or more it is given below. The cap
                // therefore lowers it in each draw.
                for (int32_t i = 0; i < end; ++i) in[i] = 200 + 400 * unit(random);
                // Harmonic k + 1 far above its neighbours, its multiples
                // strong: the cap lowers it and its order can give some back.
                in[k] = 6000 + 2000 * unit(random);
                // For k = 2 and end 7 this sets index 5 alone. For end 5 it sets nothing: harmonic
                // 3 is then the only one of its multiples inside, and its limit equals the value
                // it already holds.
                for (int32_t m = 2 * k + 1; m < end; m += k + 1) in[m] = 3000;
                // Both fundamentals are above 125 Hz and so allow orders up to 15. The reference
                // is either null or the input passed explicitly; the two mean the same cap and
                // must give the same bits.
                for (const float f0 : {200.0f, 600.0f})
                    for (const double* ref : {static_cast<const double*>(nullptr),
                                              static_cast<const double*>(in.data())}) {
                        double plain[kMaxHarmonics], capped[kMaxHarmonics];
                        // Lowest order 3 keeps the octave order out, so a difference between plain
                        // and capped comes from odd orders alone.
                        PlainTemplate(in.data(), plain, f0, nullptr, nullptr, kMaxHarmonics, ref,
                                      nullptr, 3, kMaxHarmonics);
                        PlainTemplate(in.data(), capped, f0, nullptr, nullptr, kMaxHarmonics, ref,
                                      nullptr, kMaxHarmonics, kMaxHarmonics);
                        // Holds for the middle end, 2k + 2, where the next multiple is the last
                        // value of the series.
                        if (2 * k + 1 == end - 1) boundaryRaises += plain[k] > capped[k];
                        const std::string what = "harmonic " + std::to_string(k + 1) + " end " +
                                                 std::to_string(end) + " draw " +
                                                 std::to_string(draw) + " f0 " + std::to_string(f0);
                        for (bool plainLanes : {false, true}) {
                            engine::testing::UsePlainTemplateLanes(plainLanes);
                            const std::string how =
                                what + " plain lanes " + std::to_string(plainLanes);
                            double out[kMaxHarmonics];
                            ScoreHarmonicTemplate(in.data(), out, f0, 0, nullptr, nullptr,
                                                  kMaxHarmonics, nullptr, nullptr, nullptr, false,
                                                  ref, nullptr, 3, kMaxHarmonics);
                            EXPECT_TRUE(SameBits(out, plain)) << "template, " << how;
                            TemplateCapSums kept;
                            ScoreHarmonicTemplateKeepingSums(
                                in.data(), out, f0, 0, nullptr, nullptr, kMaxHarmonics, nullptr,
                                nullptr, nullptr, false, ref, nullptr, 3, kMaxHarmonics, &kept);
                            EXPECT_TRUE(SameBits(out, plain)) << "keeping sums, " << how;
                            ScoreHarmonicTemplateWithSums(
                                in.data(), out, f0, 0, nullptr, nullptr, kMaxHarmonics, nullptr,
                                nullptr, nullptr, false, ref, nullptr, 3, kMaxHarmonics, kept);
                            EXPECT_TRUE(SameBits(out, plain)) << "reusing sums, " << how;
                            TemplateCap cap;
                            ScoreHarmonicTemplateKeepingCap(in.data(), out, f0, nullptr,
                                                            kMaxHarmonics, 3, kMaxHarmonics, &cap);
                            EXPECT_TRUE(SameBits(out, plain)) << "keeping cap, " << how;
                            ScoreHarmonicTemplateFromCap(in.data(), out, f0, nullptr, kMaxHarmonics,
                                                         3, kMaxHarmonics, cap);
                            EXPECT_TRUE(SameBits(out, plain)) << "from cap, " << how;
                        }
                    }
            }
    // The last index with a multiple inside must have risen for the
    // boundary to be tried.
    EXPECT_GT(boundaryRaises, 0);
}

// The lanes' cap chooses each lane's neighbour terms before adding them, and
// takes an even harmonic's lower min from the odd lane below it.  Reference
// levels drawn from few values (ties everywhere, signed zeros, sums that
// overflow) at every end: the kept sums are the plain neighbour sums to the
// bit, and the template, its neighbour sums and kept sums are those of the
// cap without lanes.
TEST(HarmonicTemplate, CapLanesKeepEachNeighbourSumsOrder) {
    const LanesAfterwards restore;
    std::mt19937 random(97);
    // 5.0 stands twice to make ties more frequent. Two of 1e308 overflow to infinity, and a single
    // one absorbs the small levels added to it.
    const double levels[] = {0.0, -0.0, 5.0, 5.0, -5.0, 7.0, 1e308};
    std::uniform_int_distribution<int> pick(0, std::size(levels) - 1);
    std::uniform_real_distribution<double> level(1, 3000);
    for (int trial = 0; trial < 40; ++trial)
        for (int length = 3; length <= kMaxHarmonics; ++length) {
            std::vector<double> in(kMaxHarmonics, 0.0), reference(kMaxHarmonics, 0.0);
            for (int i = 0; i < length; ++i) {
                // The input is above 0 at each index below length, so the end is length whatever
                // the reference holds. Zeros, negatives and huge values are left to the reference,
                // from which the cap takes its neighbours.
                in[i] = level(random);
                reference[i] = levels[pick(random)];
            }
            const std::vector<double> alternative = SignedSeries(random, kMaxHarmonics);
            const std::string what =
                "trial " + std::to_string(trial) + " length " + std::to_string(length);
            // One result for each lane setting, filled by the same call, so that the values,
            // neighbour sums and kept sums can be compared one against the other.
            struct Result {
                double out[kMaxHarmonics], sums[kMaxHarmonics];
                TemplateCapSums kept{};
            } lanes, plain;
            for (bool plainLanes : {false, true}) {
                engine::testing::UsePlainTemplateLanes(plainLanes);
                // plain here means the cap without lanes, not PlainTemplate.
                Result& result = plainLanes ? plain : lanes;
                ScoreHarmonicTemplateKeepingSums(in.data(), result.out, 200, 0, nullptr,
                                                 alternative.data(), kMaxHarmonics, nullptr,
                                                 nullptr, nullptr, false, reference.data(),
                                                 result.sums, 2, kMaxHarmonics, &result.kept);
            }
            // Comes first because the comparisons below run up to length and would reach sums that
            // were not kept if the end were lower.
            ASSERT_EQ(lanes.kept.end, length) << what;
            for (int32_t j = 1; j < length; ++j) {
                // PlainNeighbourSum starts from 0.0, so terms of -0.0 alone add up to 0.0, and the
                // memcmp holds the lanes to that sign too.
                const double expected = PlainNeighbourSum(reference.data(), j, length);
                EXPECT_EQ(std::memcmp(&lanes.kept.values[j], &expected, sizeof expected), 0)
                    << what << " index " << j;
            }
            // length - 1 sums are compared, from index 1 on, since harmonic 1 has no cap.
            EXPECT_EQ(std::memcmp(lanes.kept.values + 1, plain.kept.values + 1,
                                  sizeof(double) * size_t(length - 1)),
                      0)
                << what;
            // The output also takes in what runs after the cap: at 200 Hz the odd orders up to 15
            // and the octave order with the alternative's odd sum.
            EXPECT_TRUE(SameBits(lanes.out, plain.out)) << what;
            EXPECT_TRUE(SameBits(lanes.sums, plain.sums)) << what;
        }
}
