#include "engine/pitch/candidate_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/job_fixture.h"
#include "engine/partial_list_builder.h"
#include "engine/pitch/harmonic_hypotheses.h"
#include "engine/pitch/internal/search_memo_testing.h"
#include "engine/pitch/pitch_operations.h"
#include "engine/pitch/pitch_persistence.h"
#include "engine/spectra/spectra.h"
#include "engine/wave_open.h"

namespace {

using engine_test::JobTest;
using engine_test::PartialList;
using engine_test::ToneSpec;

// A close chord, one tone stretched and two detuned: many related
// hypotheses over shared partials.
const std::vector<ToneSpec> kDenseChord = {
    {.f0 = 110, .harmonics = 12, .inharmonicity = 2e-4},
    {.f0 = 138.6, .harmonics = 10, .level = 1500, .detuneCents = -9},
    {.f0 = 164.8, .harmonics = 10, .level = 1100, .rolloffDb = 1},
    {.f0 = 220, .harmonics = 8, .level = 1700, .detuneCents = 12}};

// The first harmonic (from 1) whose entry differs between two table entries
// in any field a later stage reads, to the bit; 0 when none does.
int FirstDifferentHarmonic(const HarmonicHypothesis& a, const HarmonicHypothesis& b) {
    auto same = [](const auto& u, const auto& v) { return std::memcmp(&u, &v, sizeof u) == 0; };
    for (int m = 0; m < kMaxHarmonics; ++m) {
        const HarmonicEntry& x = a.harmonics[m];
        const HarmonicEntry& y = b.harmonics[m];
        if (!(x.partial == y.partial && x.generatingPartial == y.generatingPartial &&
              same(x.value, y.value) && same(x.detunedShare, y.detunedShare) &&
              same(x.pitch, y.pitch) && same(x.amplitude, y.amplitude) &&
              x.measurementWord == y.measurementWord))
            return m + 1;
    }
    return 0;
}

// Two searches' candidates and the partials they leave, the same to the bit.
void ExpectSameSearch(std::span<const PitchCandidate> candidates,
                      std::span<const PitchCandidate> expected, const PartialList& partials,
                      const PartialList& expectedPartials, const std::string& why) {
    ASSERT_EQ(candidates.size(), expected.size()) << why;
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(std::memcmp(&candidates[i], &expected[i], sizeof(PitchCandidate)), 0)
            << why << ": candidate " << i;
    ASSERT_EQ(partials.count(), expectedPartials.count()) << why;
    for (uint32_t i = 0; i < expectedPartials.count(); ++i)
        EXPECT_EQ(std::memcmp(&partials[i], &expectedPartials[i], sizeof(FramePartial)), 0)
            << why << ": partial " << i;
}

class CandidateSearch : public JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        Prepare(44100);
        savedMaxPitches_ = g_maxSimultaneousPitches;
        savedMinF0_ = g_minF0;
        g_maxSimultaneousPitches = 12;
        candidates_.resize(kMaxPitchCandidates);
    }
    void TearDown() override {
        g_maxSimultaneousPitches = savedMaxPitches_;
        g_minF0 = savedMinF0_;
        JobTest::TearDown();
    }

    void Search(PartialList& list) {
        GenerateCandidatesFromPeaks(context_, list.data(), list.countPointer(), candidates_.data(),
                                    &count_, frame_, nullptr, 0);
    }
    // One iteration's pairs over a fresh frame (usage cleared).
    void Pairs(PartialList& list) {
        IndexPartialsByFrequency(context_, list.data(), list.count(), 0);
        context_->search.hypothesisCount = 0;
        context_->search.chosenCount = 0;
        GenerateHypothesisPairs(context_, list.data(), list.count(), frame_);
    }
    std::vector<HarmonicHypothesis> Table() const {
        const CandidateSearchSection& search = context_->search;
        return {search.hypotheses, search.hypotheses + search.hypothesisCount};
    }
    static bool Generated(const HarmonicHypothesis& h, int harmonic, int32_t partial) {
        return h.harmonics[harmonic - 1].generatingPartial == partial;
    }
    // A hypothesis of f0 with the given values (pitches of its harmonics, no
    // partials).
    static HarmonicHypothesis Hypothesis(float f0, std::vector<double> values) {
        HarmonicHypothesis h{};
        h.f0 = f0;
        for (int m = 0; m < kMaxHarmonics; ++m) {
            HarmonicEntry& entry = h.harmonics[m];
            entry.partial = entry.generatingPartial = -1;
            entry.pitch = PitchOfFrequency(f0 * (m + 1));
            entry.value = m < int(values.size()) ? values[m] : 0;
            entry.amplitude = entry.value;
        }
        h.harmonicCount = static_cast<uint8_t>(values.size());
        return h;
    }
    double SlotValue(int candidate, int harmonic) const {
        return candidates_[candidate].slots[harmonic - 1].weight;
    }

    std::vector<PitchCandidate> candidates_;
    uint16_t count_ = 0;
    int32_t frame_ = 0;
    uint16_t savedMaxPitches_ = 0;
    float savedMinF0_ = 0;
};

TEST_F(CandidateSearch, WithoutUsablePartialsNothingIsFound) {
    PartialList none;
    count_ = 7;
    Search(none);
    EXPECT_EQ(count_, 7) << "no partials: the count is left as the caller set it";

    PartialList weak;
    weak.Add(440, 0.99);
    weak.Add(880, 0.5);
    Search(weak);
    EXPECT_EQ(count_, 0) << "no weight of 1 or more: no hypothesis, count 0";
}

TEST_F(CandidateSearch, ASingleStrongPartialIsItsOwnFundamental) {
    PartialList list;
    list.Add(300, 5000);
    Pairs(list);
    const std::vector<HarmonicHypothesis> table = Table();
    ASSERT_FALSE(table.empty());
    const HarmonicHypothesis& h = table[0];
    EXPECT_FLOAT_EQ(h.f0, 300.0f);
    EXPECT_EQ(h.harmonics[0].partial, 0);
    EXPECT_EQ(h.harmonics[0].generatingPartial, 0);

    Search(list);
    ASSERT_EQ(count_, 1);
    EXPECT_FLOAT_EQ(candidates_[0].f0, 300.0f);
    EXPECT_EQ(candidates_[0].slots[0].measurementSources[0], 0);
    EXPECT_GT(SlotValue(0, 1), 0);
    EXPECT_EQ(list[0].weight, 0) << "its energy is explained";
}

TEST_F(CandidateSearch, PairRules) {
    struct Case {
        double lowHz, highHz;
        float minF0;
        std::vector<std::pair<int, int>> seeds;  // harmonics c, h of each pass's seed
        const char* why;
    } cases[] = {
        {105, 120, 10, {{7, 8}}, "15 Hz apart: harmonics 7 and 8 of 15 Hz"},
        {104.3, 119.2, 10, {}, "14.9 Hz apart: never paired"},
        {100, 560, 27, {}, "spacing 4.6 times the lower partial (w = 5): nothing"},
        {100, 400, 27, {{1, 4}}, "w = 3 divides the spacing: harmonics 1 and 4 of 100 Hz"},
        {100, 300, 27, {{1, 3}}, "w = 2: harmonics 1 and 3 of 100 Hz"},
        {200, 400, 27, {{1, 2}, {2, 4}}, "w = 1: 1 and 2 of 200 Hz, then 2 and 4 of 100 Hz"},
        {300, 500, 27, {}, "w = 1: 300 Hz is no harmonic of 200 Hz, the second pass needs 2"},
        {2900, 11600, 27, {{1, 4}}, "below 3000 Hz: harmonics 1 and 4"},
        {3100, 12400, 27, {}, "above 3000 Hz the higher partial is at most harmonic 3"},
        {3100, 9300, 27, {{1, 3}}, "above 3000 Hz: harmonics 1 and 3"},
        {50, 90, 60, {}, "40 Hz and 20 Hz lie below the lowest fundamental"},
    };
    for (const Case& c : cases) {
        g_minF0 = c.minF0;
        PartialList list;
        list.Add(c.lowHz, 3000);
        list.Add(c.highHz, 3000);
        PairSeed seeds[2];
        const int32_t found = PairSeeds(list.data(), 1, 0, seeds);
        ASSERT_EQ(found, int32_t(c.seeds.size())) << c.why;
        for (int32_t i = 0; i < found; ++i) {
            EXPECT_EQ(seeds[i].low, 0) << c.why;
            EXPECT_EQ(seeds[i].high, 1) << c.why;
            EXPECT_EQ(seeds[i].lowHarmonic, c.seeds[i].first) << c.why;
            EXPECT_EQ(seeds[i].highHarmonic, c.seeds[i].second) << c.why;
        }
    }
}

TEST_F(CandidateSearch, PairsOfAPartialWithItself) {
    struct Case {
        double hz, weight;
        uint8_t usage;
        int seeds;
        const char* why;
    } cases[] = {
        {300, 5000, 0, 1, "harmonic 1 of itself"},
        {300, 0.9, 0, 0, "weight below 1"},
        {300, 5000, 2, 0, "explained twice as harmonic 1"},
        {5000, 5000, 0, 0, "above the highest fundamental"},
    };
    for (const Case& c : cases) {
        PartialList list;
        list.Add(c.hz, c.weight);
        list[0].usage[1] = c.usage;
        PairSeed seeds[2];
        ASSERT_EQ(PairSeeds(list.data(), 0, 0, seeds), c.seeds) << c.why;
        if (c.seeds) {
            EXPECT_EQ(seeds[0].low, 0);
            EXPECT_EQ(seeds[0].high, 0);
            EXPECT_EQ(seeds[0].lowHarmonic, 1);
            EXPECT_EQ(seeds[0].highHarmonic, 1);
        }
    }
}

TEST_F(CandidateSearch, AHarmonicToneGivesItsFundamental) {
    struct Case {
        ToneSpec tone;
        const char* why;
    } cases[] = {
        {{220, 10, 2000, 3}, "220 Hz, 3 dB per harmonic"},
        {{98, 12, 2000, 2}, "98 Hz, below the frequency-closeness limit"},
        {{523.25, 6, 2000, 6}, "523 Hz, steep roll-off"},
        {{220, 10, 2000, 3, 20}, "220 Hz detuned by 20 cents"},
        {{440, 8, 2000, 3, 0, 5e-5}, "440 Hz with B = 5e-5"},
    };
    for (const Case& c : cases) {
        PartialList list;
        list.AddTone(c.tone);
        Search(list);
        ASSERT_GE(count_, 1) << c.why;
        const double expected = c.tone.f0 * std::pow(2.0, c.tone.detuneCents / 1200);
        EXPECT_NEAR(candidates_[0].f0, expected, expected * 0.003) << c.why;
        EXPECT_EQ(count_, 1) << c.why;
    }
}

TEST_F(CandidateSearch, TwoTonesATritoneApartGiveBoth) {
    PartialList list;
    list.AddTone({220, 10, 2000, 3});
    list.AddTone({311.13, 10, 2000, 3});
    Search(list);
    // The stand-in choice confirms every remainder too: the two tones are
    // the two strongest candidates.
    std::vector<std::pair<float, float>> found;  // total, f0
    for (uint16_t i = 0; i < count_; ++i)
        found.push_back({candidates_[i].total, candidates_[i].f0});
    std::sort(found.rbegin(), found.rend());
    ASSERT_GE(found.size(), 2u);
    std::vector<float> strongest = {found[0].second, found[1].second};
    std::sort(strongest.begin(), strongest.end());
    EXPECT_NEAR(strongest[0], 220, 1);
    EXPECT_NEAR(strongest[1], 311.13, 1.5);
}

TEST_F(CandidateSearch, OneCandidateWhenOnlyOnePitchIsKept) {
    g_maxSimultaneousPitches = 1;
    PartialList list;
    list.AddTone({220, 10, 2000, 3});
    list.AddTone({311.13, 10, 2000, 3});
    Search(list);
    EXPECT_EQ(count_, 1);
    EXPECT_EQ(context_->search.iteration, 0u) << "the first candidate ends the search";
}

TEST_F(CandidateSearch, AHypothesisWithinFiveHertzIsMergedNotAdded) {
    HarmonicHypothesis first = Hypothesis(220, {1000, 500, 250});
    ASSERT_TRUE(
        AddPitchCandidate(context_, nullptr, candidates_.data(), &count_, kConfirmed, &first));
    ASSERT_EQ(count_, 1);
    EXPECT_FLOAT_EQ(candidates_[0].total, 1750);
    EXPECT_EQ(candidates_[0].slots[0].measurementCount, 1);

    HarmonicHypothesis near = Hypothesis(223, {400, 200, 100});
    EXPECT_TRUE(
        AddPitchCandidate(context_, nullptr, candidates_.data(), &count_, kConfirmed, &near));
    EXPECT_EQ(count_, 1) << "4.9 Hz above an existing candidate";
    EXPECT_GT(candidates_[0].total, 1750) << "its energy is merged";
    EXPECT_EQ(candidates_[0].slots[0].measurementCount, 2);
    double absorbed = 0;
    for (const HarmonicEntry& entry : near.harmonics) absorbed += entry.value;
    EXPECT_NEAR(candidates_[0].total - 1750, absorbed, 1e-3)
        << "the hypothesis keeps what the candidate absorbed";
}

TEST_F(CandidateSearch, AnUnconfirmedChoiceAddsNoCandidate) {
    HarmonicHypothesis alone = Hypothesis(440, {800, 400});
    EXPECT_TRUE(
        AddPitchCandidate(context_, nullptr, candidates_.data(), &count_, kUnconfirmed, &alone));
    EXPECT_EQ(count_, 0);
    EXPECT_EQ(alone.harmonics[0].value, 0) << "nothing to merge into: nothing absorbed";

    HarmonicHypothesis low = Hypothesis(220, {1000, 600, 300, 200});
    AddPitchCandidate(context_, nullptr, candidates_.data(), &count_, kConfirmed, &low);
    HarmonicHypothesis octave = Hypothesis(440, {300, 100});
    const double before = SlotValue(0, 2);
    AddPitchCandidate(context_, nullptr, candidates_.data(), &count_, kUnconfirmed, &octave);
    EXPECT_EQ(count_, 1);
    EXPECT_GT(SlotValue(0, 2), before) << "the octave's harmonic 1 lands on slot 2";
    EXPECT_EQ(SlotValue(0, 1), 1000) << "slot 1 is not on any of its harmonics";
    EXPECT_EQ(SlotValue(0, 3), 300);
}

TEST_F(CandidateSearch, CandidatesStopAtTheirLimit) {
    g_maxSimultaneousPitches = 2;
    HarmonicHypothesis a = Hypothesis(200, {500});
    HarmonicHypothesis b = Hypothesis(300, {500});
    EXPECT_TRUE(AddPitchCandidate(context_, nullptr, candidates_.data(), &count_, kConfirmed, &a));
    EXPECT_FALSE(AddPitchCandidate(context_, nullptr, candidates_.data(), &count_, kConfirmed, &b));
    EXPECT_EQ(count_, 2);
}

TEST_F(CandidateSearch, HarmonicNumbersFollowTheStretchedSeries) {
    // Harmonic 12 of 100 Hz with B = 1e-3: 12 x 100 x (1 + 0.143) Hz.
    const double stretched = HarmonicFrequency(100, 1e-3, 12);
    EXPECT_NEAR(HarmonicNumberOf(stretched, 100, 1e-3), 12.0, 1e-9);
    EXPECT_DOUBLE_EQ(HarmonicNumberOf(700, 100, 1e-3), 7.0) << "within 8 harmonics: plain ratio";
    EXPECT_DOUBLE_EQ(HarmonicNumberOf(1500, 100, 0), 15.0);
}

TEST_F(CandidateSearch, HistoryKeepsOnlyConfirmedCandidatesNewestFirst) {
    std::vector<CandidateHistoryFrame> history(3);
    history[0].count = 1;
    history[0].summaries[0].f0 = 100;
    history[1].count = 2;
    history[1].summaries[0].f0 = 50;
    history[1].summaries[1].f0 = 60;
    HarmonicHypothesis confirmed = Hypothesis(220, {1000, 500});
    HarmonicHypothesis other = Hypothesis(330, {1000});
    AddPitchCandidate(context_, nullptr, candidates_.data(), &count_, kConfirmed, &confirmed);
    AddPitchCandidate(context_, nullptr, candidates_.data(), &count_, kConfirmed, &other);
    candidates_[1].confirmation = kUnconfirmed;
    uint32_t none = 0;
    uint32_t newest = 0;
    FindPitchCandidatesForFrame(context_, nullptr, &none, candidates_.data(), &count_, frame_,
                                history.data(), 3, &newest);
    // The ring steps back: the oldest frame's place takes the newest.
    ASSERT_EQ(newest, 2u);
    ASSERT_EQ(history[2].count, 1);
    const CandidateSummary& summary = history[2].summaries[0];
    EXPECT_FLOAT_EQ(summary.f0, 220);
    EXPECT_DOUBLE_EQ(summary.total, 1500);
    EXPECT_DOUBLE_EQ(summary.values[1], 500);
    EXPECT_FLOAT_EQ(summary.frequencies[1], 440);
    EXPECT_FLOAT_EQ(summary.measurements[0][0].frequency, 220);
    EXPECT_FLOAT_EQ(summary.measurements[0][1].firstWord, -1.0f) << "one measurement only";
    EXPECT_FLOAT_EQ(history[0].summaries[0].f0, 100);
    EXPECT_FLOAT_EQ(history[1].summaries[0].f0, 50);
    ASSERT_EQ(history[1].count, 2) << "older frames stay where they are";
    EXPECT_FLOAT_EQ(history[1].summaries[1].f0, 60);
    EXPECT_EQ(history[0].count, 1);
    // The next frame wraps from the front to the back.
    count_ = 0;
    FindPitchCandidatesForFrame(context_, nullptr, &none, candidates_.data(), &count_, frame_,
                                history.data(), 3, &newest);
    EXPECT_EQ(newest, 1u);
    EXPECT_EQ(history[1].count, 0);
    EXPECT_FLOAT_EQ(history[2].summaries[0].f0, 220);
}

// The history moves as a ring: traces over it must be those over a history
// shifted newest first, over lengths below, at and past the frames the
// traces reach, and a ring wrapped anywhere.
TEST_F(CandidateSearch, TracesOverTheRingAreThoseOverAShiftedHistory) {
    const uint32_t tail = g_trackingTailFrames;
    const uint32_t valued = FramesForSeconds(0.1);
    for (uint32_t length : {tail + valued + 5, std::max<uint32_t>(tail, 3), 1u}) {
        std::vector<CandidateHistoryFrame> history(length), whole(length);
        uint32_t newest = 0;
        for (int32_t t = 0; t < int32_t(2 * length + 3); ++t) {
            count_ = 0;
            // A glide, a steady pitch that drops out now and then, and a
            // pitch of a far balance.
            HarmonicHypothesis glide =
                Hypothesis(220.0f * std::exp2(t * 0.03f / 12), {1000, 700.0 + t, 300});
            HarmonicHypothesis steady = Hypothesis(523.25f, {800, 400.0 - t});
            HarmonicHypothesis far = Hypothesis(330, {900});
            far.balance = 30000;
            AddPitchCandidate(context_, nullptr, candidates_.data(), &count_, kConfirmed, &glide);
            if (t % 5 != 3)
                AddPitchCandidate(context_, nullptr, candidates_.data(), &count_, kConfirmed,
                                  &steady);
            AddPitchCandidate(context_, nullptr, candidates_.data(), &count_, kConfirmed, &far);
            uint32_t none = 0;
            FindPitchCandidatesForFrame(context_, nullptr, &none, candidates_.data(), &count_,
                                        frame_, history.data(), length, &newest);
            ASSERT_LT(newest, length);
            std::copy_backward(whole.begin(), whole.end() - 1, whole.end());
            whole[0] = history[newest];
            for (uint32_t j = 0; j < length; ++j) {
                const CandidateHistoryFrame& frame = history[(newest + j) % length];
                ASSERT_EQ(std::memcmp(&frame, &whole[j],
                                      offsetof(CandidateHistoryFrame, summaries) +
                                          sizeof(CandidateSummary) * whole[j].count),
                          0)
                    << "frame " << j << " of " << length << " at " << t;
                ASSERT_EQ(frame.count, whole[j].count);
            }
            struct Traced {
                uint32_t persistence;
                double values[kMaxHarmonics];
                PartialMeasurement measurements[2][kMaxHarmonics][2];
                float frequencies[2][kMaxHarmonics];
                float pitches[2][kMaxHarmonics];
            };
            auto trace = [&](std::vector<CandidateHistoryFrame>& frames, uint32_t at, float f0,
                             int32_t limit, double tolerance, Traced* out) {
                std::memset(static_cast<void*>(out), 0, sizeof *out);
                context_->search.history = frames.data();
                context_->search.historyLength = length;
                context_->search.historyNewest = at;
                float pitches[kMaxHarmonics];
                for (int k = 0; k < kMaxHarmonics; ++k) pitches[k] = PitchOfFrequency(f0 * (k + 1));
                TraceOutputs outputs{out->values,  out->measurements, out->frequencies,
                                     out->pitches, nullptr,           0};
                out->persistence =
                    TracePitchInHistory(context_, pitches, f0, 0, 0, limit, tolerance, outputs);
            };
            for (float f0 : {220.0f, 225.0f, 523.25f, 330.0f})
                for (int32_t limit : {kAllHistoryFrames, 0, 1, 3})
                    for (double tolerance : {kDefaultTraceTolerance, 0.45}) {
                        Traced ring, kept;
                        trace(history, newest, f0, limit, tolerance, &ring);
                        trace(whole, 0, f0, limit, tolerance, &kept);
                        EXPECT_EQ(std::memcmp(&ring, &kept, sizeof kept), 0)
                            << "f0 " << f0 << " limit " << limit << " tolerance " << tolerance
                            << " length " << length << " at " << t;
                    }
            context_->search.history = nullptr;
            context_->search.historyLength = 0;
            context_->search.historyNewest = 0;
        }
    }
}

class Hypotheses : public CandidateSearch {
protected:
    struct Fit {
        float f0;
        float inharmonicity;
        float score;
    };
    // What one assignment's fit leaves in an emptied table, to be compared to
    // the bit.
    std::vector<Fit> FitTable(PartialList& list, const int32_t assignment[kAssignmentSlots]) {
        IndexPartialsByFrequency(context_, list.data(), list.count(), 0);
        context_->search.hypothesisCount = 0;
        context_->search.chosenCount = 0;
        EvaluateHarmonicHypothesis(context_, list.data(), list.count(), assignment, 0, frame_);
        std::vector<Fit> out;
        for (const HarmonicHypothesis& h : Table()) out.push_back({h.f0, h.inharmonicity, h.score});
        return out;
    }
};

TEST_F(Hypotheses, ASeedBelowTheLowestFundamentalIsCompletedUpwardOnly) {
    g_minF0 = 45;
    PartialList list;
    const uint32_t fundamental = list.Add(30, 2000);
    const uint32_t second = list.Add(60, 2000);
    const uint32_t third = list.Add(90, 2000);
    list.Add(120, 2000);
    IndexPartialsByFrequency(context_, list.data(), list.count(), 0);
    context_->search.hypothesisCount = 0;
    // Harmonics 2 and 3 of 30 Hz: the window for harmonic 1 tops out at
    // 40.1 Hz, below the lowest fundamental.
    int32_t assignment[kAssignmentSlots] = {-1, int32_t(second), int32_t(third), -1, -1, -1, -1,
                                            -1};
    ExtendHarmonicHypothesis(context_, list.data(), list.count(), 1, 2, assignment, frame_);
    ASSERT_FALSE(Table().empty());
    for (const HarmonicHypothesis& h : Table())
        EXPECT_FALSE(Generated(h, 1, int32_t(fundamental))) << h.f0;
}

TEST_F(Hypotheses, TheTopNeverMissesThreeHarmonicsInARow) {
    PartialList list;
    const uint32_t first = list.Add(100, 3000);
    const uint32_t second = list.Add(200, 3000);
    const uint32_t fifth = list.Add(500, 3000);
    IndexPartialsByFrequency(context_, list.data(), list.count(), 0);
    context_->search.hypothesisCount = 0;
    int32_t assignment[kAssignmentSlots] = {
        int32_t(first), int32_t(second), -1, -1, -1, -1, -1, -1};
    ExtendHarmonicHypothesis(context_, list.data(), list.count(), 0, 1, assignment, frame_);
    ASSERT_FALSE(Table().empty());
    for (const HarmonicHypothesis& h : Table())
        EXPECT_TRUE(Generated(h, 5, int32_t(fifth))) << "harmonics 3 and 4 empty: 5 is taken";
}

// Each side's next window follows that side's own choice: every choice
// below meets its own lower partial and every choice above its own upper
// one, in every pairing, and no other assignment is completed.  The fit
// memo records each completed assignment.
TEST_F(Hypotheses, EachSideIsCompletedFromItsOwnChoices) {
    PartialList list;
    auto add = [&](double hz) { return int32_t(list.Add(hz, 2000)); };
    // Slot 0's window is 83.9 .. 104.1 Hz after 197, 95.9 .. 116.1 after 203
    // and 89.9 .. 110.1 after an empty slot 1; slot 5's likewise round 594,
    // 606 and 600 Hz.
    const int32_t low197 = add(197), low203 = add(203), under197 = add(85), under203 = add(115);
    const int32_t third = add(300), fourth = add(400);
    const int32_t up497 = add(497), up503 = add(503), over497 = add(586), over503 = add(614);
    IndexPartialsByFrequency(context_, list.data(), list.count(), 0);
    CandidateSearchSection& search = context_->search;
    ASSERT_NE(search.fitMemo, nullptr);
    ASSERT_NE(search.partialChangeStamps, nullptr);
    std::fill(search.fitMemo, search.fitMemo + kFitMemoEntries, FitMemoEntry{});
    search.variantMemoStamp = search.fitMemoValidFrom = 1;
    search.hypothesisCount = 0;
    int32_t seed[kAssignmentSlots] = {-1, -1, third, fourth, -1, -1, -1, -1};
    ExtendHarmonicHypothesis(context_, list.data(), list.count(), 2, 3, seed, frame_);
    search.variantMemoStamp = 0;

    const int32_t lower[][2] = {
        {-1, -1}, {-1, low197}, {under197, low197}, {-1, low203}, {under203, low203}};
    const int32_t upper[][2] = {
        {-1, -1}, {up497, -1}, {up497, over497}, {up503, -1}, {up503, over503}};
    std::set<std::vector<int32_t>> expected, completed;
    for (const auto& l : lower)
        for (const auto& u : upper)
            expected.insert({l[0], l[1], third, fourth, u[0], u[1], -1, -1});
    for (int i = 0; i < kFitMemoEntries; ++i)
        if (search.fitMemo[i].stamp == 1)
            completed.insert(
                {search.fitMemo[i].assignment, search.fitMemo[i].assignment + kAssignmentSlots});
    EXPECT_EQ(completed, expected);
}

TEST_F(Hypotheses, TheSameAssignmentIsKeptOnce) {
    PartialList list;
    list.AddTone({220, 6, 2000, 3});
    IndexPartialsByFrequency(context_, list.data(), list.count(), 0);
    context_->search.hypothesisCount = 0;
    int32_t assignment[kAssignmentSlots] = {0, 1, 2, 3, 4, 5, -1, -1};
    EvaluateHarmonicHypothesis(context_, list.data(), list.count(), assignment, 0, frame_);
    const uint16_t once = context_->search.hypothesisCount;
    ASSERT_GE(once, 1);
    EvaluateHarmonicHypothesis(context_, list.data(), list.count(), assignment, 0, frame_);
    EXPECT_EQ(context_->search.hypothesisCount, once);
    int32_t partialsOnly[kAssignmentSlots] = {0, 1, 2, 3, -1, -1, -1, -1};
    EvaluateHarmonicHypothesis(context_, list.data(), list.count(), partialsOnly, 0, frame_);
    EXPECT_EQ(context_->search.hypothesisCount, once)
        << "a shorter assignment giving the same series and score is not stored again";
}

TEST_F(Hypotheses, AVariantNearAnUnconfirmedChoiceIsNotStored) {
    struct Case {
        float chosenHz;
        bool stored;
    } cases[] = {{220, false}, {226.5f, false}, {235, true}};
    for (const Case& c : cases) {
        PartialList list;
        list.AddTone({221, 6, 2000, 3});
        IndexPartialsByFrequency(context_, list.data(), list.count(), 0);
        context_->search.hypothesisCount = 0;
        context_->search.chosen[0] = {PitchOfFrequency(c.chosenHz), c.chosenHz};
        context_->search.chosenCount = 1;
        int32_t assignment[kAssignmentSlots] = {0, 1, 2, 3, 4, 5, -1, -1};
        EvaluateHarmonicHypothesis(context_, list.data(), list.count(), assignment, 0, frame_);
        EXPECT_EQ(context_->search.hypothesisCount > 0, c.stored) << "chosen " << c.chosenHz;
    }
}

// Every table entry holds the pitch of each expected harmonic, to the bit:
// up to 16100 Hz, and above it below the analysis range's top, else 255.
// The series collection leaves the pitches above the frame's partials to
// the making of an entry, which must write them alike whether the variant is
// new, remembered or refreshed, at 44.1 kHz and with a top below 16100 Hz.
TEST_F(Hypotheses, EveryEntryHoldsThePitchesOfItsExpectedHarmonics) {
    struct Case {
        const char* why;
        std::vector<ToneSpec> tones;
        float topHz;  // g_analysisHighHz
    } cases[] = {
        {"a low tone: most harmonics lie above its partials", {{.f0 = 55, .harmonics = 10}}, 0},
        {"stretched tones",
         {{.f0 = 98, .harmonics = 14, .inharmonicity = 4e-4},
          {.f0 = 261.6, .harmonics = 9, .level = 1500, .inharmonicity = 2e-4}},
         0},
        {"high tones: harmonics past 16100 Hz and past the top",
         {{.f0 = 1400, .harmonics = 8}, {.f0 = 2093, .harmonics = 7, .level = 1200}},
         0},
        {"a top below 16100 Hz",
         {{.f0 = 880, .harmonics = 10}, {.f0 = 330, .harmonics = 12}},
         11025.0f},
    };
    const float savedTop = g_analysisHighHz;
    for (const Case& c : cases) {
        if (c.topHz > 0) g_analysisHighHz = c.topHz;
        PartialList list;
        for (const ToneSpec& tone : c.tones) list.AddTone(tone);
        // The last iteration of a whole search may have left the table empty.
        auto check = [&](const char* when, bool filled) {
            if (filled) {
                ASSERT_FALSE(Table().empty()) << c.why << ", " << when;
            }
            for (const HarmonicHypothesis& h : Table())
                for (int m = 0; m < kMaxHarmonics; ++m) {
                    const double e = HarmonicFrequency(h.f0, h.inharmonicity, m + 1);
                    const float expected = m == 0 || e <= 16100.0 || e < g_analysisHighHz
                                               ? PitchOfFrequency(m == 0 ? double(h.f0) : e)
                                               : 255.0f;
                    ASSERT_EQ(std::memcmp(&h.harmonics[m].pitch, &expected, sizeof expected), 0)
                        << c.why << ", " << when << ": f0 " << h.f0 << " B " << h.inharmonicity
                        << " harmonic " << m + 1 << " holds " << h.harmonics[m].pitch << ", not "
                        << expected;
                }
        };
        Pairs(list);
        check("first pairs", true);
        Pairs(list);
        check("the same pairs again", true);
        std::fill(candidates_.begin(), candidates_.end(), PitchCandidate{});
        count_ = 0;
        Search(list);
        check("after a whole search", false);
        g_analysisHighHz = savedTop;
    }
}

// A remembered fit holds while the weights and least remainders of its
// partials do, not longer: a take that leaves a partial's weight (held down
// by a remainder high in its row) but lowers its remainder as harmonic 1
// must give the entry a fresh fit gives.  About 130.8 Hz with a strong
// harmonic 2 between weak neighbours: the octave order gives back what the
// cap took, by a budget from the remainders of the odd harmonics, and with
// the harmonics off their multiples the fitted fundamental follows.
// Harmonic 3's partial is the one whose remainder moves; harmonic 1 is left
// out, so that the fitted variant is the assignment's only one.
TEST_F(Hypotheses, ARememberedFitHoldsWhileItsWeightsAndRemaindersDo) {
    PartialList list;
    for (const auto& [hz, weight] : std::vector<std::pair<double, double>>{
             {130.8, 100}, {262.1, 5000}, {391.2, 3000}, {524.6, 100}, {652.5, 80}})
        list.Add(hz, weight);
    CandidateSearchSection& search = context_->search;
    IndexPartialsByFrequency(context_, list.data(), list.count(), 0);
    auto takeLeast = [&] {
        for (uint32_t i = 0; i < list.count(); ++i) {
            double* least = search.leastRemaining + size_t(i) * kMaxHarmonics;
            least[0] = list[i].remaining[0];
            for (int k = 1; k < kMaxHarmonics; ++k)
                least[k] = std::min(least[k - 1], list[i].remaining[k]);
        }
    };
    FramePartial& held = list[2];
    const double full = held.weight;
    held.remaining[40] = held.weight = 0.015 * full;
    search.leastRemainingOn = true;
    takeLeast();
    const int32_t assignment[kAssignmentSlots] = {-1, 1, 2, 3, 4, -1, -1, -1};
    // A run of the search as GenerateHypothesisPairs starts one (stamp 0:
    // without the memos).
    auto run = [&](uint32_t stamp) {
        search.variantMemoStamp = stamp;
        AdvanceTableGeneration(search);
        search.runStartGeneration = search.tableGeneration;
        search.hypothesisCount = 0;
        EvaluateHarmonicHypothesis(context_, list.data(), list.count(), assignment, 0, frame_);
        search.variantMemoStamp = 0;
        return Table();
    };
    const uint32_t first = ++search.lastVariantMemoStamp;
    search.variantMemoValidFrom = search.fitMemoValidFrom = first;
    run(first);
    held.remaining[0] = 0.02 * full;
    search.partialChangeStamps[2] = first;
    takeLeast();
    const std::vector<HarmonicHypothesis> remembered = run(++search.lastVariantMemoStamp);
    const std::vector<HarmonicHypothesis> fresh = run(0);
    search.leastRemainingOn = false;
    ASSERT_FALSE(fresh.empty());
    ASSERT_EQ(remembered.size(), fresh.size());
    auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (size_t i = 0; i < fresh.size(); ++i) {
        const HarmonicHypothesis& a = remembered[i];
        const HarmonicHypothesis& b = fresh[i];
        EXPECT_TRUE(same(a.f0, b.f0) && same(a.inharmonicity, b.inharmonicity) &&
                    same(a.score, b.score))
            << "entry " << i << ": f0 " << a.f0 << " / " << b.f0 << ", score " << a.score << " / "
            << b.score;
        for (int m = 0; m < kMaxHarmonics; ++m)
            EXPECT_TRUE(same(a.harmonics[m].value, b.harmonics[m].value) &&
                        a.harmonics[m].partial == b.harmonics[m].partial)
                << "entry " << i << " harmonic " << m + 1;
    }
}

// The completion's vector steps (eight table entries' first keys to a
// gather, newest first, eight harmonics of a relatedness test, the entry's
// keys from a mask, its harmonics written four at a time) against the plain
// steps: the same table after one run of pairs, and the same candidates and
// partials after a whole search, to the bit.  The frames give tables of every
// size, entries with no matched partial, series of up to 48 harmonics and
// harmonics whose pitch lies beyond the analysis range.
TEST_F(CandidateSearch, TheCompletionLanesGiveWhatThePlainStepsGive) {
    struct Case {
        const char* why;
        std::vector<ToneSpec> tones;
        int noise;  // random partials added
    } cases[] = {
        {"a sawtooth-like tone: series of 48 harmonics", {{.f0 = 55, .harmonics = 60}}, 0},
        {"a dense chord over noise", kDenseChord, 48},
        {"noise alone", {}, 96},
        {"a high tone over noise: most harmonics beyond the range",
         {{.f0 = 2500, .harmonics = 7}},
         40},
    };
    struct Run {
        std::vector<HarmonicHypothesis> table;
        std::vector<uint32_t> keys;
        std::vector<PitchCandidate> candidates;
        uint16_t count = 0;
        PartialList partials;
    };
    struct Restore {
        ~Restore() { engine::testing::UsePlainHypothesisLanes(false); }
    } restore;
    for (const Case& c : cases) {
        PartialList original;
        for (const ToneSpec& tone : c.tones) original.AddTone(tone);
        std::mt19937 random(3);
        std::uniform_real_distribution<double> hz(40, 9000), level(1, 600);
        for (int i = 0; i < c.noise; ++i) original.Add(hz(random), level(random));
        Run runs[2];
        for (int plain = 0; plain < 2; ++plain) {
            engine::testing::UsePlainHypothesisLanes(plain == 1);
            Run& run = runs[plain];
            PartialList list = original;
            // Entries left from before, as a later iteration meets them: a
            // new entry's template cache is emptied by either way.
            HarmonicHypothesis* table = context_->search.hypotheses;
            std::memset(static_cast<void*>(table), 0xA5, kMaxHypotheses * sizeof *table);
            Pairs(list);
            run.table = Table();
            const uint32_t* keys = context_->search.hypothesisKeys;
            run.keys.assign(keys, keys + 2 * run.table.size());
            std::fill(candidates_.begin(), candidates_.end(), PitchCandidate{});
            count_ = 0;
            run.partials = original;
            Search(run.partials);
            run.candidates = candidates_;
            run.count = count_;
        }
        engine::testing::UsePlainHypothesisLanes(false);
        Run& lanes = runs[0];
        Run& plain = runs[1];
        ASSERT_GE(lanes.table.size(), 8u) << c.why << ": the table fills whole blocks";
        ASSERT_EQ(lanes.table.size(), plain.table.size()) << c.why;
        EXPECT_EQ(lanes.keys, plain.keys) << c.why;
        auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
        for (size_t i = 0; i < lanes.table.size(); ++i) {
            const HarmonicHypothesis& a = lanes.table[i];
            const HarmonicHypothesis& b = plain.table[i];
            EXPECT_TRUE(same(a.f0, b.f0) && same(a.inharmonicity, b.inharmonicity) &&
                        same(a.score, b.score) && a.harmonicCount == b.harmonicCount &&
                        same(a.templateValues, b.templateValues))
                << c.why << ": entry " << i;
            EXPECT_EQ(FirstDifferentHarmonic(a, b), 0) << c.why << ": entry " << i;
            EXPECT_EQ(a.templateCacheCount, 0u) << c.why << ": entry " << i;
            EXPECT_EQ(b.templateCacheCount, 0u) << c.why << ": entry " << i;
            for (int k = 0; k < kTemplateCacheEntries; ++k) {
                const TemplateCacheEntry& x = a.templateCache[k];
                const TemplateCacheEntry& y = b.templateCache[k];
                EXPECT_TRUE(x.kind == 0 && x.harmonic == 0 && x.valid == 0 && same(x.value, 0.0f) &&
                            y.kind == 0 && y.harmonic == 0 && y.valid == 0 && same(y.value, 0.0f))
                    << c.why << ": entry " << i << ", cached " << k;
            }
        }
        ExpectSameSearch({lanes.candidates.data(), lanes.count},
                         {plain.candidates.data(), plain.count}, lanes.partials, plain.partials,
                         c.why);
    }
}

TEST(FitInharmonicity, RecoversAPianoLikeStretch) {
    struct Case {
        double f0, b;
        int reliable;     // slots with a weight above floor + 16
        double expected;  // B expected back
        double tolerance;
        const char* why;
    } cases[] = {
        {440, 5e-5, 8, 5e-5, 2e-6, "piano-like series at 440 Hz"},
        {261.6, 2e-5, 8, 2e-5, 1e-6, "middle C"},
        {100, 1e-4, 8, 0, 0, "below 110 Hz B is 0"},
        {440, 5e-5, 3, 0, 0, "three reliable slots below 650 Hz are too few"},
        {440, 1e-7, 8, 0, 0, "a stretch below the smallest B counts as none"},
        {220, 5e-4, 8, 0, 0, "a stretch above (f0 - 110)^2 x 1e-9 counts as none"},
    };
    for (const Case& c : cases) {
        float frequencies[kAssignmentSlots];
        double weights[kAssignmentSlots], floors[kAssignmentSlots] = {};
        for (int j = 0; j < kAssignmentSlots; ++j) {
            const int k = j + 1;
            frequencies[j] = static_cast<float>(k * c.f0 * (1 + c.b * (k * k - 1)));
            weights[j] = j < c.reliable ? 1000.0 / k : 10.0;
        }
        float fitted = 0;
        const float b = FitInharmonicity(&fitted, frequencies, weights, floors);
        EXPECT_NEAR(b, c.expected, c.tolerance) << c.why;
        if (c.expected > 0) {
            EXPECT_NEAR(fitted, c.f0, c.f0 * 1e-4) << c.why;
        }
        float given = static_cast<float>(c.f0);
        FitInharmonicity(&given, frequencies, weights, floors);
        EXPECT_FLOAT_EQ(given, static_cast<float>(c.f0)) << "a given f0 stays: " << c.why;
    }
}

// The fit slot by slot, as a single fit of one weighting takes it: the
// reference for the shared and vector steps of the fit.
float PlainStretchFit(float* f0, const float frequencies[kAssignmentSlots],
                      const double weights[kAssignmentSlots],
                      const double floors[kAssignmentSlots]) {
    auto weightedMean = [&] {
        for (int pass = 0; pass < 2; ++pass) {
            double sum = 0, total = 0;
            for (int j = 0; j < kAssignmentSlots; ++j) {
                if (pass == 0 ? !(weights[j] > floors[j] + 16.0) : weights[j] == 0) continue;
                sum += frequencies[j] / (j + 1) * weights[j];
                total += weights[j];
            }
            if (total > 0) return sum / total;
        }
        return 0.0;
    };
    const bool given = *f0 > 0;
    int reliable = 0;
    for (int j = 0; j < kAssignmentSlots; ++j) reliable += weights[j] > floors[j] + 16.0;
    const double mean = weightedMean();
    int needed = 4;
    if (mean > 1000 && weights[0] > floors[0] + 16.0 && weights[1] + weights[2] > floors[1] + 16.0)
        needed = 2;
    else if (mean > 650)
        needed = 3;
    if (reliable < needed) {
        if (!given) *f0 = static_cast<float>(mean);
        return 0;
    }
    double s1 = 0, s2 = 0, s3 = 0, l = 0, m = 0;
    auto sums = [&](double current) {
        s1 = s2 = s3 = l = m = 0;
        for (int j = 0; j < kAssignmentSlots; ++j) {
            if (weights[j] == 0) continue;
            const double k = j + 1;
            const double r2 = weights[j] * weights[j];
            const double stretch = k * k - 1;
            const double observed =
                current > 0 ? std::max<double>(frequencies[j], k * current) : frequencies[j];
            s1 += r2 * k * k;
            s2 += r2 * k * k * stretch;
            s3 += r2 * k * k * stretch * stretch;
            l += r2 * k * observed;
            m += r2 * k * stretch * observed;
        }
    };
    auto solve = [&] {
        const double denominator = s2 * s2 - s1 * s3;
        return denominator != 0 ? (m * s2 - l * s3) / denominator : mean;
    };
    double fundamental = given ? *f0 : 0;
    if (given) {
        sums(fundamental);
    } else {
        sums(0);
        fundamental = solve();
        sums(fundamental);
        fundamental = solve();
    }
    double b = 0;
    if (fundamental > 0 && s3 != 0) b = (m - fundamental * s2) / (fundamental * s3);
    const double highest =
        fundamental > 110 ? (fundamental - 110) * (fundamental - 110) * 1e-9 : 0.0;
    if (!(b >= 1.0 / (1108.2979 * 575) && b <= highest)) b = 0;
    if (!given) *f0 = static_cast<float>(b != 0 ? fundamental : mean);
    return static_cast<float>(b);
}

// Random stretched series with empty slots, weights just at, above and below
// floor + 16, denormal and huge weights: the fit gives the slot-by-slot
// fit's fundamental and B to the bit, given a fundamental or not.
TEST(FitInharmonicity, GivesTheSlotBySlotFitsBits) {
    std::mt19937 random(19);
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_int_distribution<int> kind(0, 7);
    int fitted = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        const double f0 = 40 * std::pow(60.0, unit(random));
        const double b = unit(random) < 0.3 ? 0 : 1e-6 * std::pow(1e3, unit(random));
        float frequencies[kAssignmentSlots] = {};
        double weights[kAssignmentSlots] = {}, floors[kAssignmentSlots] = {};
        for (int j = 0; j < kAssignmentSlots; ++j) {
            const int k = j + 1;
            floors[j] = unit(random) < 0.5 ? 0 : 200 * unit(random);
            switch (kind(random)) {
                case 0:
                    continue;  // empty
                case 1:
                    weights[j] = floors[j] + 16.0;
                    break;
                case 2:
                    weights[j] = std::nextafter(floors[j] + 16.0, 1e9);
                    break;
                case 3:
                    weights[j] = 4.9e-324 * (1 + trial % 7);
                    break;
                case 4:
                    weights[j] = 1e150 * unit(random);
                    break;
                default:
                    weights[j] = 3000 * unit(random);
                    break;
            }
            frequencies[j] = static_cast<float>(k * f0 * (1 + b * (k * k - 1)) *
                                                (1 + 0.002 * (unit(random) - 0.5)));
        }
        for (float start : {0.0f, frequencies[0], static_cast<float>(f0)}) {
            float got = start, expected = start;
            const float gotB = FitInharmonicity(&got, frequencies, weights, floors);
            const float expectedB = PlainStretchFit(&expected, frequencies, weights, floors);
            ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
                << "trial " << trial << " start " << start << ": " << got << " / " << expected;
            ASSERT_EQ(std::memcmp(&gotB, &expectedB, sizeof gotB), 0)
                << "trial " << trial << " start " << start << ": " << gotB << " / " << expectedB;
            fitted += expectedB != 0;
        }
    }
    EXPECT_GT(fitted, 1000) << "enough cases reach the stretch fit";
}

// The extension search is exhaustive: on uniformly spread partials its work
// grows steeply with their number (see the benchmark); 128 keeps it quick.
constexpr int kNoisePartials = 128;
// A noise-like list of partials: every limit holds.
TEST_F(CandidateSearch, ADenseNoiseLikeFrameStaysWithinItsLimits) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> hz(30, 8000), level(1, 3000);
    PartialList list;
    for (int i = 0; i < kNoisePartials; ++i) list.Add(hz(random), level(random));
    Search(list);
    EXPECT_LE(list.count(), uint32_t(kMaxFramePartials));
    EXPECT_LE(count_, g_maxSimultaneousPitches);
    EXPECT_LE(context_->search.hypothesisCount, kMaxHypotheses);
    EXPECT_LE(context_->search.chosenCount, uint32_t(kMaxChosenPitches));
    for (uint16_t i = 0; i < count_; ++i)
        for (const FramePartial& slot : candidates_[i].slots)
            EXPECT_LE(slot.measurementCount, kPartialMeasurements);
}

// The least remainders the search keeps, taken again after each take only as
// far as they change, against those worked out afresh from the partials'
// remainders after the whole search, to the bit: frames whose takes lower
// remainders of many harmonics in every order, with virtual partials added.
TEST_F(CandidateSearch, TheKeptLeastRemaindersAreThoseOfTheRemainders) {
    struct Case {
        const char* why;
        std::vector<ToneSpec> tones;
        int noise;  // random partials added
    } cases[] = {
        {"a sawtooth-like tone", {{.f0 = 55, .harmonics = 60}}, 0},
        {"a dense chord over noise", kDenseChord, 48},
        {"octaves sharing partials",
         {{.f0 = 98, .harmonics = 16}, {.f0 = 196, .harmonics = 8, .level = 1400}},
         12},
    };
    for (const Case& c : cases) {
        PartialList list;
        for (const ToneSpec& tone : c.tones) list.AddTone(tone);
        std::mt19937 random(9);
        std::uniform_real_distribution<double> hz(40, 9000), level(1, 600);
        for (int i = 0; i < c.noise; ++i) list.Add(hz(random), level(random));
        std::fill(candidates_.begin(), candidates_.end(), PitchCandidate{});
        count_ = 0;
        Search(list);
        const double* kept = context_->search.leastRemaining;
        uint32_t lowered = 0;  // partials with two or more remainders off their weight
        for (uint32_t i = 0; i < list.count(); ++i) {
            const FramePartial& partial = list[i];
            int taken = 0;
            double least = partial.remaining[0];
            for (int k = 0; k < kMaxHarmonics; ++k) {
                least = std::min(least, partial.remaining[k]);
                taken += partial.remaining[k] != partial.weight;
                const double held = kept[size_t(i) * kMaxHarmonics + size_t(k)];
                ASSERT_EQ(std::memcmp(&held, &least, sizeof least), 0)
                    << c.why << ": partial " << i << ", harmonic " << k + 1;
            }
            lowered += taken >= 2;
        }
        EXPECT_GT(lowered, 0u) << c.why << ": some partial must serve more than one harmonic";
    }
}

// The search's memos (variants, the variants turned away, and fits of
// assignments) and its kept pair geometry against the search without them,
// without the memos, and without the fits' alone, on awkward frames: the same
// candidates and the same partials after every iteration, to the bit.
TEST_F(CandidateSearch, TheMemosGiveWhatThePlainSearchGives) {
    struct Case {
        const char* why;
        std::vector<std::pair<double, double>> partials;  // Hz, weight
        std::vector<ToneSpec> tones;
    };
    std::vector<Case> cases = {
        {"silence: no weight starts a pair", {{220, 0}, {440, 0.5}, {660, 0}}, {}},
        {"denormal weights beside a tone",
         {{300, 4.9e-324}, {301, 1e-310}, {905, 2.2e-308}},
         {{.f0 = 150, .harmonics = 6}}},
        {"a single partial", {{440, 1500}}, {}},
        {"a chord of three stretched tones",
         {},
         {{.f0 = 130.8, .harmonics = 10, .inharmonicity = 3e-4},
          {.f0 = 164.8, .harmonics = 8, .level = 1200},
          {.f0 = 196.0, .harmonics = 8, .level = 900, .detuneCents = 7}}},
    };
    // Many related hypotheses: a variant turned away early meets a table
    // that has changed since.
    Case dense{"a dense chord over noise",
               {},
               {{.f0 = 110, .harmonics = 12, .inharmonicity = 2e-4},
                {.f0 = 138.6, .harmonics = 10, .level = 1500, .detuneCents = -9},
                {.f0 = 164.8, .harmonics = 10, .level = 1100, .rolloffDb = 1},
                {.f0 = 220, .harmonics = 8, .level = 1700, .detuneCents = 12},
                {.f0 = 329.6, .harmonics = 6, .level = 800}}};
    std::mt19937 denseRandom(5);
    std::uniform_real_distribution<double> denseHz(60, 6000), denseLevel(1, 400);
    for (int i = 0; i < 48; ++i)
        dense.partials.push_back({denseHz(denseRandom), denseLevel(denseRandom)});
    cases.push_back(dense);
    // The partial limit: a few tones, the rest of the 512 below one (never a
    // seed, so the case stays quick) and some of those denormal.
    Case full{"the partial limit", {}, {{.f0 = 110, .harmonics = 12}, {.f0 = 277, .harmonics = 6}}};
    std::mt19937 random(11);
    std::uniform_real_distribution<double> hz(30, 15000), small(0, 0.99);
    for (int i = 0; i < kMaxFramePartials; ++i)
        full.partials.push_back({hz(random), i % 3 == 0 ? 1e-320 * (i + 1) : small(random)});
    cases.push_back(full);

    bool split = false;
    for (const Case& c : cases) {
        PartialList list;
        for (const ToneSpec& tone : c.tones) list.AddTone(tone);
        for (const auto& [frequency, weight] : c.partials) list.Add(frequency, weight);
        const PartialList original = list;

        std::fill(candidates_.begin(), candidates_.end(), PitchCandidate{});
        count_ = 0;
        Search(list);

        CandidateSearchSection& search = context_->search;
        for (const char* plainWhy :
             {"no memo", "no fit memo", "plain search", "plain search, 60 seeds kept"}) {
            const bool withoutVariants = plainWhy[3] == 'm';
            const bool plainSearch = plainWhy[0] == 'p';
            // The search under test keeps only the first rows' pairs.
            if (std::strchr(plainWhy, ',')) {
                engine::testing::LimitPairGeometry(60);
                std::fill(candidates_.begin(), candidates_.end(), PitchCandidate{});
                count_ = 0;
                list = original;
                Search(list);
                EXPECT_LE(search.pairRowStarts[search.pairGeometryRows], 60u) << c.why;
                for (uint32_t j = 0; j < search.pairGeometryRows; ++j)
                    for (uint32_t at = search.pairRowStarts[j]; at < search.pairRowStarts[j + 1];
                         ++at) {
                        const PairSeed& seed = search.pairGeometry[at];
                        EXPECT_TRUE(seed.low == int32_t(j) || seed.high == int32_t(j))
                            << c.why << ": a seed of row " << j << " pairs other partials";
                    }
                split = split || search.pairGeometryRows < list.count();
                engine::testing::LimitPairGeometry(0);
            }
            PartialList plain = original;
            std::vector<PitchCandidate> plainCandidates(kMaxPitchCandidates);
            uint16_t plainCount = 0;
            VariantMemoEntry* variants = search.variantMemo;
            FitMemoEntry* fits = search.fitMemo;
            if (withoutVariants) search.variantMemo = nullptr;
            if (!plainSearch) search.fitMemo = nullptr;
            engine::testing::UsePlainHypothesisSearch(plainSearch);
            GenerateCandidatesFromPeaks(context_, plain.data(), plain.countPointer(),
                                        plainCandidates.data(), &plainCount, frame_, nullptr, 0);
            engine::testing::UsePlainHypothesisSearch(false);
            search.variantMemo = variants;
            search.fitMemo = fits;

            ASSERT_EQ(count_, plainCount) << c.why << ", " << plainWhy;
            ASSERT_EQ(list.count(), plain.count()) << c.why << ", " << plainWhy;
            for (uint16_t i = 0; i < count_; ++i)
                EXPECT_EQ(std::memcmp(&candidates_[i], &plainCandidates[i], sizeof(PitchCandidate)),
                          0)
                    << c.why << ", " << plainWhy << ": candidate " << i;
            for (uint32_t i = 0; i < list.count(); ++i)
                EXPECT_EQ(std::memcmp(&list[i], &plain[i], sizeof(FramePartial)), 0)
                    << c.why << ", " << plainWhy << ": partial " << i;
        }
    }
    EXPECT_TRUE(split) << "some frame has rows paired directly";
}

// A seed's completion done again from its record of an earlier run against
// the completion made afresh every run, on frames whose runs change what the
// windows and fits read in each way (weights falling below one, usage
// reaching two with the weight left, remainders alone) or little (the
// partial limit: no partial is added, so records hold over every run): the
// same candidates, partials and last table after the whole search, to the
// bit.  The searches that do again follow each other in one array.
TEST_F(CandidateSearch, ACompletionDoneAgainGivesWhatAFreshOneGives) {
    struct Case {
        const char* why;
        std::vector<ToneSpec> tones;
        std::vector<std::pair<double, double>> partials;  // Hz, weight
        int noise;                                        // random partials added
    };
    // Two to five random stretched tones over up to 40 random partials.
    auto randomFrame = [](const char* why, unsigned seed) {
        Case c{why, {}, {}, 0};
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> f0(55, 600), stretch(0, 4e-4), level(300, 3000),
            rolloff(0, 6), hz(40, 9000), noiseLevel(0.5, 600);
        std::uniform_int_distribution<int> tones(2, 5), harmonics(4, 16), noise(0, 40);
        for (int i = tones(random); i > 0; --i) {
            ToneSpec tone;
            tone.f0 = f0(random);
            tone.harmonics = harmonics(random);
            tone.level = level(random);
            tone.rolloffDb = rolloff(random);
            tone.inharmonicity = stretch(random);
            c.tones.push_back(tone);
        }
        for (int i = noise(random); i > 0; --i) {
            const double weight = noiseLevel(random);
            c.partials.push_back({hz(random), weight});
        }
        return c;
    };
    std::vector<Case> cases = {
        {"a dense chord over noise", kDenseChord, {}, 48},
        {"tones a fifth apart share every third partial",
         {{.f0 = 200, .harmonics = 12, .rolloffDb = 1}, {.f0 = 300, .harmonics = 8}},
         {},
         0},
        {"weights just above one and denormal ones",
         {{.f0 = 146.8, .harmonics = 9}},
         {{293.7 * 1.5, 1.0000001}, {587.4 * 1.25, 1.5}, {1000, 4.9e-324}, {1001, 1e-310}},
         12},
        // Frames (found among random ones) whose later runs see a partial's
        // usage as a low harmonic reach two while its weight and remainders
        // stay.
        randomFrame("five random tones", 15),
        randomFrame("two random tones, one low", 170),
        randomFrame("two random tones, one high", 215),
        {"the partial limit", {{.f0 = 110, .harmonics = 12}, {.f0 = 277, .harmonics = 6}}, {}, 0},
    };
    // The partial limit: the rest of the 512 partials, most below one.
    std::mt19937 fill(17);
    std::uniform_real_distribution<double> fillHz(30, 15000), fillLevel(0, 1.4);
    while (int(cases.back().partials.size()) + 18 < kMaxFramePartials) {
        const double weight = fillLevel(fill);
        cases.back().partials.push_back({fillHz(fill), weight});
    }

    struct Restore {
        ~Restore() { engine::testing::UseCompletionReplay(true); }
    } restore;
    PartialList list;  // every search of the replay runs in this one array
    // What a search leaves: its candidates, its partials and its last run's
    // table.
    struct Outcome {
        std::vector<PitchCandidate> candidates;
        PartialList partials;
        std::vector<HarmonicHypothesis> table;
    };
    auto search = [&](const Case& c, bool replay, Outcome* outcome) {
        PartialList original;
        for (const ToneSpec& tone : c.tones) original.AddTone(tone);
        for (const auto& [frequency, weight] : c.partials) original.Add(frequency, weight);
        std::mt19937 random(3);
        std::uniform_real_distribution<double> hz(40, 9000), level(0.5, 600);
        for (int i = 0; i < c.noise; ++i) original.Add(hz(random), level(random));
        engine::testing::UseCompletionReplay(replay);
        PartialList& target = replay ? list : outcome->partials;
        target = original;
        std::fill(candidates_.begin(), candidates_.end(), PitchCandidate{});
        count_ = 0;
        Search(target);
        engine::testing::UseCompletionReplay(true);
        outcome->candidates = {candidates_.begin(), candidates_.begin() + count_};
        if (replay) outcome->partials = list;
        outcome->table = Table();
    };
    std::vector<const Case*> order;
    for (const Case& c : cases) order.push_back(&c);
    order.push_back(&cases.front());
    // Every fresh search first: the replayed ones follow each other as a
    // run's frames do.
    std::vector<Outcome> fresh(order.size());
    for (size_t k = 0; k < order.size(); ++k) search(*order[k], false, &fresh[k]);
    auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (size_t k = 0; k < order.size(); ++k) {
        const char* why = order[k]->why;
        Outcome replayed;
        const uint64_t before = engine::testing::CompletionReplays();
        search(*order[k], true, &replayed);
        EXPECT_GT(engine::testing::CompletionReplays(), before) << why << ": nothing done again";
        ASSERT_GE(fresh[k].candidates.size(), 1u) << why;
        ExpectSameSearch(replayed.candidates, fresh[k].candidates, replayed.partials,
                         fresh[k].partials, why);
        ASSERT_EQ(replayed.table.size(), fresh[k].table.size()) << why;
        for (size_t i = 0; i < replayed.table.size(); ++i) {
            const HarmonicHypothesis& a = replayed.table[i];
            const HarmonicHypothesis& b = fresh[k].table[i];
            EXPECT_TRUE(same(a.f0, b.f0) && same(a.inharmonicity, b.inharmonicity) &&
                        same(a.score, b.score) && a.harmonicCount == b.harmonicCount)
                << why << ": entry " << i;
            for (int m = 0; m < kMaxHarmonics; ++m)
                EXPECT_TRUE(a.harmonics[m].partial == b.harmonics[m].partial &&
                            a.harmonics[m].generatingPartial == b.harmonics[m].generatingPartial &&
                            same(a.harmonics[m].value, b.harmonics[m].value))
                    << why << ": entry " << i << " harmonic " << m + 1;
        }
    }
}

// A frame searched in the array of the frame before, with as many partials,
// takes none of that frame's records: each of its partials a percent higher,
// every pair keeps its harmonics, and with one pitch kept the first search
// stops after one run with nothing changed.
TEST_F(CandidateSearch, AFrameTakesNoRecordOfTheFrameBefore) {
    g_maxSimultaneousPitches = 1;
    struct Restore {
        ~Restore() { engine::testing::UseCompletionReplay(true); }
    } restore;
    auto frame = [](double scale) {
        PartialList list;
        for (ToneSpec tone : {ToneSpec{.f0 = 130.8, .harmonics = 10, .inharmonicity = 2e-4},
                              ToneSpec{.f0 = 196, .harmonics = 8, .level = 1300}}) {
            tone.f0 *= scale;
            list.AddTone(tone);
        }
        std::mt19937 random(9);
        std::uniform_real_distribution<double> hz(60, 5000), level(1, 300);
        for (int i = 0; i < 24; ++i) {
            const double weight = level(random);
            list.Add(hz(random) * scale, weight);
        }
        return list;
    };
    const PartialList first = frame(1.0), second = frame(1.01);
    std::vector<std::vector<HarmonicHypothesis>> tables;
    std::vector<std::vector<PitchCandidate>> found;
    for (bool replay : {false, true}) {
        engine::testing::UseCompletionReplay(replay);
        PartialList list = first;
        Search(list);
        list = second;
        std::fill(candidates_.begin(), candidates_.end(), PitchCandidate{});
        count_ = 0;
        Search(list);
        tables.push_back(Table());
        found.push_back({candidates_.begin(), candidates_.begin() + count_});
    }
    engine::testing::UseCompletionReplay(true);
    auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    ASSERT_EQ(found[1].size(), found[0].size());
    for (size_t i = 0; i < found[0].size(); ++i)
        EXPECT_TRUE(same(found[1][i], found[0][i])) << "candidate " << i;
    ASSERT_EQ(tables[1].size(), tables[0].size());
    for (size_t i = 0; i < tables[0].size(); ++i)
        EXPECT_TRUE(same(tables[1][i].f0, tables[0][i].f0) &&
                    same(tables[1][i].score, tables[0][i].score))
            << "entry " << i;
}

// The completion's windows scan the partials in frequency order, reading the
// frequencies from the compact copy beside that order: with the copy and
// without it (the frequencies read from the partials themselves) the same
// assignments are completed and the same table made.  Partials added out of
// order, on the 50 Hz bins' edges, twice at one frequency, too weak, or
// taken as some harmonic twice.
TEST_F(Hypotheses, TheWindowsReadTheOrderedFrequenciesAsThePartialsHoldThem) {
    struct Case {
        const char* why;
        std::vector<ToneSpec> tones;
        int noise;  // random partials added
    } cases[] = {
        {"harmonics of 50 Hz, each on a bin's edge, added from the top",
         {{.f0 = 50, .harmonics = 24}, {.f0 = 150, .harmonics = 8, .level = 900}},
         0},
        {"a dense chord over noise", kDenseChord, 48},
        {"noise alone", {}, 96},
    };
    CandidateSearchSection& search = context_->search;
    OrderedPartial* const ordered = search.orderedPartials;
    ASSERT_NE(ordered, nullptr);
    struct Restore {
        CandidateSearchSection& search;
        OrderedPartial* ordered;
        ~Restore() { search.orderedPartials = ordered; }
    } restore{search, ordered};
    for (const Case& c : cases) {
        PartialList original;
        std::vector<std::pair<double, double>> added;
        for (const ToneSpec& tone : c.tones) {
            PartialList one;
            one.AddTone(tone);
            for (uint32_t i = 0; i < one.count(); ++i)
                added.push_back({one[i].frequency, one[i].weight});
        }
        std::reverse(added.begin(), added.end());
        std::mt19937 random(5);
        std::uniform_real_distribution<double> hz(40, 9000), level(0.5, 600);
        for (int i = 0; i < c.noise; ++i) added.push_back({hz(random), level(random)});
        for (auto [frequency, weight] : added) original.Add(frequency, weight);
        // A twin of a strong partial, a weak one, and two taken partials.
        original.Add(original[2].frequency, original[2].weight / 2);
        original.Add(original[5].frequency * 1.5, 0.5);
        original[3].usage[2] = 2;
        original[7].usage[3] = 3;

        std::vector<HarmonicHypothesis> tables[2];
        std::set<std::vector<int32_t>> completed[2];
        for (int plain = 0; plain < 2; ++plain) {
            search.orderedPartials = plain ? nullptr : ordered;
            PartialList list = original;
            Pairs(list);
            tables[plain] = Table();
            for (int i = 0; i < kFitMemoEntries; ++i)
                if (search.fitMemo[i].stamp == search.variantMemoStamp)
                    completed[plain].insert({search.fitMemo[i].assignment,
                                             search.fitMemo[i].assignment + kAssignmentSlots});
        }
        search.orderedPartials = ordered;
        ASSERT_FALSE(completed[0].empty()) << c.why;
        EXPECT_EQ(completed[0], completed[1]) << c.why;
        ASSERT_EQ(tables[0].size(), tables[1].size()) << c.why;
        auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
        for (size_t i = 0; i < tables[0].size(); ++i) {
            const HarmonicHypothesis& a = tables[0][i];
            const HarmonicHypothesis& b = tables[1][i];
            EXPECT_TRUE(same(a.f0, b.f0) && same(a.inharmonicity, b.inharmonicity) &&
                        same(a.score, b.score))
                << c.why << ": entry " << i;
            for (int m = 0; m < kMaxHarmonics; ++m)
                EXPECT_TRUE(a.harmonics[m].partial == b.harmonics[m].partial &&
                            a.harmonics[m].generatingPartial == b.harmonics[m].generatingPartial)
                    << c.why << ": entry " << i << " harmonic " << m + 1;
        }
    }
}

// The fits take each partial's floor from the frame's background once per
// frame search and keep it for the search's later fits.  With the floors kept
// and with every fit taking them afresh the searches find the same, over
// frames whose low partials lie under a background (some of them deep
// enough to leave a harmonic unreliable), one after another in one array:
// the next frame, and the same frame again under another background.
TEST_F(CandidateSearch, KeptFloorsFitAsFreshOnes) {
    context_->coreStartFrame = g_overlapFrames;
    context_->coreEndFrame = g_overlapFrames + g_blockFrames;
    const int32_t first = int32_t(g_overlapFrames) + 10;
    const double binHz = 44100.0 / (4 * g_fftSize);
    struct Frame {
        const char* why;
        std::vector<ToneSpec> tones;
        int32_t frame;         // from `first`
        double deep, shallow;  // background levels under odd and even partials, per weight
    };
    // 40 Hz: harmonics 1 to 6 lie below 250 Hz, and an inharmonicity is
    // fitted only with four reliable.
    const ToneSpec low{
        .f0 = 40, .harmonics = 9, .level = 900, .rolloffDb = 1, .inharmonicity = 4e-4};
    const std::vector<Frame> frames = {
        {"a low tone, every other partial under its floor", {low}, 0, 6, 0.5},
        {"the next frame, a fifth above, every low partial under its floor",
         {low, {.f0 = 60, .harmonics = 8, .level = 700, .detuneCents = 7}},
         1,
         6,
         6},
        {"the first frame again, its background shallow", {low}, 0, 0.5, 0.5},
        {"two low tones, none under its floor",
         {{.f0 = 41.2, .harmonics = 10, .level = 1200, .inharmonicity = 3e-4},
          {.f0 = 98, .harmonics = 6, .level = 800}},
         2,
         1,
         1},
        {"the same tones, every partial under its floor",
         {{.f0 = 41.2, .harmonics = 10, .level = 1200, .inharmonicity = 3e-4},
          {.f0 = 98, .harmonics = 6, .level = 800}},
         2,
         8,
         8},
    };
    struct Restore {
        ~Restore() { engine::testing::KeepFitFloors(true); }
    } restore;
    // Each partial below 250 Hz under a background of its weight times
    // deep (odd partials) or shallow (even ones).
    auto background = [&](const Frame& f, const PartialList& list, bool any) {
        BinRecord* records = FineRecordRow(
            context_, 0,
            first + f.frame - int32_t(g_overlapFrames) + int32_t(g_spectrumMarginFrames));
        ASSERT_NE(records, nullptr);
        std::fill(records, records + g_fftSize, BinRecord{});
        for (uint32_t i = 0; any && i < list.count(); ++i) {
            const FramePartial& partial = const_cast<PartialList&>(list)[i];
            if (!(partial.frequency < 250)) continue;
            const int32_t bin = int32_t(partial.frequency / binHz - 1 + 0.5001);
            BinRecord& record = records[bin];
            record.level = record.markedLevel =
                std::max(record.markedLevel, partial.weight * (i % 2 ? f.shallow : f.deep));
            record.regionLowBin = static_cast<uint16_t>(bin - 1);
            record.regionHighBin = static_cast<uint16_t>(bin + 1);
        }
    };
    struct Outcome {
        std::vector<PitchCandidate> candidates;
        PartialList partials;
        std::vector<HarmonicHypothesis> table;
    };
    // Every frame in turn, in one array, its background set just before.
    auto run = [&](bool keep, bool any) {
        engine::testing::KeepFitFloors(keep);
        std::vector<Outcome> outcomes;
        PartialList list;
        for (const Frame& f : frames) {
            PartialList original;
            for (const ToneSpec& tone : f.tones) original.AddTone(tone);
            background(f, original, any);
            list = original;
            frame_ = first + f.frame;
            std::fill(candidates_.begin(), candidates_.end(), PitchCandidate{});
            count_ = 0;
            Search(list);
            Outcome outcome{{candidates_.begin(), candidates_.begin() + count_}, list, {}};
            // A search's last run leaves the table empty: the first run's
            // table, every variant fitted, shows the fits.
            list = original;
            context_->search.iteration = 0;
            Pairs(list);
            outcome.table = Table();
            outcomes.push_back(std::move(outcome));
        }
        engine::testing::KeepFitFloors(true);
        return outcomes;
    };
    const std::vector<Outcome> kept = run(true, true), fresh = run(false, true),
                               bare = run(true, false);
    auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    // The floors decide something, or the comparison shows nothing.
    bool backgroundMatters = false;
    for (size_t k = 0; k < frames.size(); ++k) {
        const char* why = frames[k].why;
        ASSERT_EQ(kept[k].table.size(), fresh[k].table.size()) << why;
        for (size_t i = 0; i < kept[k].table.size(); ++i) {
            const HarmonicHypothesis& a = kept[k].table[i];
            const HarmonicHypothesis& b = fresh[k].table[i];
            EXPECT_TRUE(same(a.f0, b.f0) && same(a.inharmonicity, b.inharmonicity) &&
                        same(a.score, b.score) && a.harmonicCount == b.harmonicCount)
                << why << ": entry " << i;
            for (int m = 0; m < kMaxHarmonics; ++m)
                EXPECT_TRUE(a.harmonics[m].partial == b.harmonics[m].partial &&
                            same(a.harmonics[m].value, b.harmonics[m].value))
                    << why << ": entry " << i << " harmonic " << m + 1;
        }
        ExpectSameSearch(kept[k].candidates, fresh[k].candidates, kept[k].partials,
                         fresh[k].partials, why);
        for (size_t i = 0; i < std::min(kept[k].table.size(), bare[k].table.size()); ++i)
            backgroundMatters =
                backgroundMatters ||
                !same(kept[k].table[i].inharmonicity, bare[k].table[i].inharmonicity) ||
                !same(kept[k].table[i].f0, bare[k].table[i].f0);
        backgroundMatters = backgroundMatters || kept[k].table.size() != bare[k].table.size();
    }
    EXPECT_TRUE(backgroundMatters);
}

// ---- Variants meeting the table ----

// A variant meets a table of entries over its own partials (or one partial
// off) with scores set around its own: it takes the place of the lowest
// related entry, the newest of equal ones, unless one scores above it, and
// leaves unrelated entries alone; both ways of comparing, on tables whose
// lowest entry lies before or after others that still matter.
TEST_F(Hypotheses, AVariantTakesTheLowestRelatedPlaceUnlessOneScoresAbove) {
    PartialList list;
    list.AddTone({220, 6, 2000, 3});
    IndexPartialsByFrequency(context_, list.data(), list.count(), 0);
    CandidateSearchSection& search = context_->search;
    search.hypothesisCount = 0;
    search.chosenCount = 0;
    int32_t assignment[kAssignmentSlots] = {0, 1, 2, 3, 4, 5, -1, -1};
    EvaluateHarmonicHypothesis(context_, list.data(), list.count(), assignment, 0, frame_);
    ASSERT_EQ(search.hypothesisCount, 1);
    const HarmonicHypothesis variant = search.hypotheses[0];
    ASSERT_GE(variant.harmonicCount, 4);
    ASSERT_GT(variant.score, 0.0f);

    // Above the variant's score: turns it away when related.
    constexpr float kAbove = 1e30f, kJustAbove = 1.5f;
    const float nan = std::nanf("");
    struct Case {
        const char* why;
        std::vector<float> scores;   // by table index, as fractions of the variant's
        std::vector<int> unrelated;  // indexes whose third harmonic is another partial
    };
    std::vector<Case> cases = {
        {"scores rising with the index: the oldest is beaten", {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, {}},
        {"scores falling with the index: the newest is beaten", {0.5f, 0.4f, 0.3f, 0.2f, 0.1f}, {}},
        {"two lowest alike: the newer", {0.2f, 0.5f, 0.2f, 0.4f, 0.3f}, {}},
        {"an older one equal to the lowest met", {0.1f, 0.3f, 0.1f}, {}},
        {"the lowest unrelated", {0.3f, 0.05f, 0.4f, 0.2f}, {1}},
        {"one above, met after the lowest", {kAbove, 0.3f, 0.1f, 0.2f}, {}},
        {"one above among many below it", {0.2f, 0.4f, kJustAbove, 0.1f, 0.3f, 0.2f}, {}},
        {"one above but unrelated", {kAbove, 0.3f, 0.1f, 0.2f}, {0}},
        {"a score that is no number, met first", {0.1f, 0.2f, nan}, {}},
        {"a score that is no number, met later", {nan, 0.2f, 0.1f, 0.3f}, {}},
        {"every entry unrelated: a new place", {0.1f, 0.2f}, {0, 1}},
    };
    // Forty entries over five levels, a quarter unrelated, some with one
    // entry above.
    std::mt19937 random(23);
    for (int c = 0; c < 6; ++c) {
        Case many{"forty entries over five levels", {}, {}};
        for (int i = 0; i < 40; ++i) {
            many.scores.push_back(0.1f * float(1 + random() % 5));
            if (random() % 4 == 0) many.unrelated.push_back(i);
        }
        if (c % 2) many.scores[random() % 40] = c % 3 ? kJustAbove : kAbove;
        cases.push_back(many);
    }

    auto keysOf = [](const HarmonicHypothesis& h, uint32_t keys[2]) {
        keys[0] = keys[1] = kNoMatchKey;
        for (int m = 0; m < kMaxHarmonics; ++m) {
            const int32_t p = h.harmonics[m].partial;
            if (p < 0) continue;
            const uint32_t key = (uint32_t(m) << 16) | uint32_t(p);
            if (keys[0] == kNoMatchKey) keys[0] = key;
            keys[1] = key;
        }
    };
    struct Restore {
        ~Restore() { engine::testing::UsePlainHypothesisLanes(false); }
    } restore;
    for (const Case& c : cases) {
        const int n = int(c.scores.size());
        // What the scan from the newest entry down makes of the table.
        bool turnedAway = false;
        int expected = -1;
        float lowest = 0;
        for (int i = n - 1; i >= 0 && !turnedAway; --i) {
            if (std::count(c.unrelated.begin(), c.unrelated.end(), i)) continue;
            const float score = c.scores[i] == kAbove ? kAbove : c.scores[i] * variant.score;
            if (c.scores[i] > 1) {
                turnedAway = true;
            } else if (expected < 0 || score < lowest) {
                expected = i;
                lowest = score;
            }
        }
        if (turnedAway)
            expected = -1;
        else if (expected < 0)
            expected = n;
        for (bool plain : {false, true}) {
            engine::testing::UsePlainHypothesisLanes(plain);
            for (int i = 0; i < n; ++i) {
                HarmonicHypothesis& entry = search.hypotheses[i];
                entry = variant;
                entry.f0 = 1000.0f + float(i);
                entry.score = c.scores[i] == kAbove ? kAbove : c.scores[i] * variant.score;
                if (std::count(c.unrelated.begin(), c.unrelated.end(), i))
                    entry.harmonics[2].partial = 400;
                keysOf(entry, &search.hypothesisKeys[2 * i]);
            }
            search.hypothesisCount = uint16_t(n);
            EvaluateHarmonicHypothesis(context_, list.data(), list.count(), assignment, 0, frame_);
            const char* way = plain ? "plain" : "lanes";
            ASSERT_EQ(search.hypothesisCount, uint16_t(expected == n ? n + 1 : n))
                << c.why << ", " << way;
            for (int i = 0; i < search.hypothesisCount; ++i) {
                const HarmonicHypothesis& entry = search.hypotheses[i];
                if (i == expected) {
                    EXPECT_EQ(entry.f0, variant.f0) << c.why << ", " << way << ": entry " << i;
                    EXPECT_EQ(entry.score, variant.score) << c.why << ", " << way;
                } else {
                    EXPECT_EQ(entry.f0, 1000.0f + float(i))
                        << c.why << ", " << way << ": entry " << i << " beaten, expected "
                        << expected;
                }
            }
        }
    }
}

// A frame's pairs with the variant memo against the same pairs without it:
// the same table, every field a variant's entry is made of, to the bit, on
// frames whose completions meet the same variants again and again (a variant
// turned away by its own entry, or beating it from another assignment).
TEST_F(Hypotheses, TheVariantMemoLeavesTheTableAsTheSearchWithoutIt) {
    struct Case {
        const char* why;
        std::vector<ToneSpec> tones;
        int noise;  // random partials added
    };
    const std::vector<Case> cases = {
        {"a dense chord over noise", kDenseChord, 40},
        {"four tones of 24 harmonics",
         {{.f0 = 65.4, .harmonics = 24, .level = 3000, .rolloffDb = 1.5},
          {.f0 = 98.0, .harmonics = 24, .level = 3000, .rolloffDb = 1.5},
          {.f0 = 130.8, .harmonics = 24, .level = 3000, .rolloffDb = 1.5},
          {.f0 = 164.8, .harmonics = 24, .level = 3000, .rolloffDb = 1.5}},
         0},
        {"one stretched tone", {{.f0 = 87.3, .harmonics = 16, .inharmonicity = 3e-4}}, 8},
    };
    CandidateSearchSection& search = context_->search;
    for (const Case& c : cases) {
        PartialList original;
        for (const ToneSpec& tone : c.tones) original.AddTone(tone);
        std::mt19937 random(31);
        std::uniform_real_distribution<double> hz(40, 8000), level(0.5, 500);
        for (int i = 0; i < c.noise; ++i) original.Add(hz(random), level(random));

        std::vector<HarmonicHypothesis> tables[2];
        std::vector<uint32_t> keys[2];
        for (int plain = 0; plain < 2; ++plain) {
            VariantMemoEntry* memo = search.variantMemo;
            if (plain) search.variantMemo = nullptr;
            PartialList list = original;
            Pairs(list);
            search.variantMemo = memo;
            tables[plain] = Table();
            keys[plain].assign(search.hypothesisKeys,
                               search.hypothesisKeys + 2 * search.hypothesisCount);
        }
        ASSERT_GT(tables[0].size(), 1u) << c.why;
        ASSERT_EQ(tables[0].size(), tables[1].size()) << c.why;
        EXPECT_EQ(keys[0], keys[1]) << c.why;
        auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
        for (size_t i = 0; i < tables[0].size(); ++i) {
            const HarmonicHypothesis& a = tables[0][i];
            const HarmonicHypothesis& b = tables[1][i];
            EXPECT_TRUE(same(a.f0, b.f0) && same(a.inharmonicity, b.inharmonicity) &&
                        same(a.score, b.score) && a.balance == b.balance &&
                        a.harmonicCount == b.harmonicCount && a.persistence == b.persistence &&
                        a.strictPersistence == b.strictPersistence &&
                        a.octavePersistence == b.octavePersistence &&
                        a.templateCacheCount == b.templateCacheCount &&
                        same(a.templateValues, b.templateValues))
                << c.why << ": entry " << i;
            EXPECT_EQ(FirstDifferentHarmonic(a, b), 0) << c.why << ": entry " << i;
        }
    }
}

// The pairs of partials added after the frame's geometry was taken (virtual
// partials, or real ones when the geometry stopped at its limit) against the
// plain pairing, for added partials used up as every seed harmonic, used up
// only as some, or too weak: the same table, entry for entry.
TEST_F(CandidateSearch, PairsWithAddedPartialsAreThoseOfThePlainPairing) {
    struct Case {
        const char* why;
        std::vector<uint8_t> usage;  // harmonics 1 .. 8 of each added partial
        double weight;
        uint32_t geometryLimit;  // 0: the whole frame
    };
    const std::vector<uint8_t> spent(kAssignmentSlots, 255), twice(kAssignmentSlots, 2);
    auto freeAs = [](int harmonic, uint8_t used) {
        std::vector<uint8_t> usage(kAssignmentSlots, used);
        usage[harmonic - 1] = 1;
        return usage;
    };
    const Case cases[] = {
        {"used up as every seed harmonic, as a virtual partial is", spent, 2500, 0},
        {"used twice as every seed harmonic, free above them", twice, 2500, 0},
        {"free only as harmonic 8", freeAs(8, 2), 2500, 0},
        {"free only as harmonic 1", freeAs(1, 255), 2500, 0},
        {"free as every harmonic", std::vector<uint8_t>(kAssignmentSlots, 0), 2500, 0},
        {"free but below a weight of one", std::vector<uint8_t>(kAssignmentSlots, 0), 0.9, 0},
        {"rows past the limit used up", spent, 2500, 12},
        {"rows past the limit free only as harmonic 2", freeAs(2, 3), 2500, 12},
    };
    CandidateSearchSection& search = context_->search;
    struct Restore {
        CandidateSearchSection& search;
        ~Restore() {
            engine::testing::UsePlainHypothesisSearch(false);
            engine::testing::LimitPairGeometry(0);
            search.pairGeometryOn = false;
            search.pairGeometryPartials = nullptr;
        }
    } restore{search};
    for (const Case& c : cases) {
        // Harmonics 3 and 7 of 110 Hz, whose harmonics 4 and 8 the added
        // partials fill (the only seeds of 110 Hz pair them), beside a tone.
        PartialList original;
        original.Add(330, 2000);
        original.Add(770, 1500);
        original.AddTone({.f0 = 196, .harmonics = 8, .level = 1800});
        // Harmonics 2 and 3 of 1450 Hz: their only seed is the row of 2900 Hz.
        const uint32_t lastRow = original.Add(2900, 900);
        original.Add(4350, 700);
        const uint32_t before = original.count();
        for (int k : {4, 8}) {
            const uint32_t i = original.Add(110.0 * k, c.weight);
            original[i].usage[0] = 255;
            std::copy(c.usage.begin(), c.usage.end(), original[i].usage + 1);
        }
        // Past the limit the frame's own partials are rows paired directly.
        if (c.geometryLimit != 0)
            std::copy(c.usage.begin(), c.usage.end(), original[lastRow].usage + 1);

        std::vector<HarmonicHypothesis> tables[2];
        for (int plain = 0; plain < 2; ++plain) {
            PartialList list = original;
            engine::testing::LimitPairGeometry(c.geometryLimit);
            engine::testing::UsePlainHypothesisSearch(plain == 1);
            search.pairGeometryOn = true;
            search.pairGeometryPartials = nullptr;
            search.iteration = 0;
            // The geometry of the frame's own partials first, as a search's
            // first iteration takes it.
            IndexPartialsByFrequency(context_, list.data(), before, 0);
            search.hypothesisCount = 0;
            GenerateHypothesisPairs(context_, list.data(), before, frame_);
            IndexPartialsByFrequency(context_, list.data(), list.count(), before);
            search.iteration = 1;
            search.hypothesisCount = 0;
            GenerateHypothesisPairs(context_, list.data(), list.count(), frame_);
            tables[plain] = Table();
            if (!plain && c.geometryLimit != 0) {
                EXPECT_LE(search.pairGeometryRows, lastRow) << c.why << ": paired directly";
            }
        }
        ASSERT_FALSE(tables[1].empty()) << c.why;
        ASSERT_EQ(tables[0].size(), tables[1].size()) << c.why;
        for (size_t i = 0; i < tables[0].size(); ++i) {
            const HarmonicHypothesis& a = tables[0][i];
            const HarmonicHypothesis& b = tables[1][i];
            EXPECT_TRUE(std::memcmp(&a.f0, &b.f0, sizeof a.f0) == 0 &&
                        std::memcmp(&a.score, &b.score, sizeof a.score) == 0)
                << c.why << ": entry " << i;
            for (int m = 0; m < kMaxHarmonics; ++m)
                EXPECT_TRUE(a.harmonics[m].partial == b.harmonics[m].partial &&
                            a.harmonics[m].generatingPartial == b.harmonics[m].generatingPartial)
                    << c.why << ": entry " << i << " harmonic " << m + 1;
        }
    }
}

TEST_F(CandidateSearch, AMergeSharesOnlyTheHarmonicsThatHoldAValue) {
    // The unconfirmed octave holds values on harmonics 2 and 4 alone, and the
    // first candidate lies on none of its harmonics' slots with weight.
    HarmonicHypothesis apart = Hypothesis(330, {800, 0, 400});
    HarmonicHypothesis low = Hypothesis(220, {1000, 600, 300, 200, 100, 80, 60, 50});
    AddPitchCandidate(context_, nullptr, candidates_.data(), &count_, kConfirmed, &apart);
    AddPitchCandidate(context_, nullptr, candidates_.data(), &count_, kConfirmed, &low);
    ASSERT_EQ(count_, 2);
    const std::vector<PitchCandidate> before(candidates_.begin(), candidates_.begin() + 2);
    HarmonicHypothesis octave = Hypothesis(440, {0, 300, 0, 150});
    AddPitchCandidate(context_, nullptr, candidates_.data(), &count_, kUnconfirmed, &octave);
    ASSERT_EQ(count_, 2);
    for (int m = 1; m <= kMaxHarmonics; ++m)
        EXPECT_EQ(SlotValue(0, m), before[0].slots[m - 1].weight) << "apart, slot " << m;
    struct Slot {
        int harmonic;
        bool gains;
    } slots[] = {{1, false}, {2, false}, {3, false}, {4, true},
                 {5, false}, {6, false}, {7, false}, {8, true}};
    for (const Slot& slot : slots)
        EXPECT_EQ(SlotValue(1, slot.harmonic) > before[1].slots[slot.harmonic - 1].weight,
                  slot.gains)
            << "slot " << slot.harmonic;
    EXPECT_EQ(octave.harmonics[0].value, 0);
    EXPECT_EQ(octave.harmonics[2].value, 0);
    EXPECT_GT(octave.harmonics[1].value, 0);
    EXPECT_GT(octave.harmonics[3].value, 0);
    EXPECT_NEAR(double(candidates_[1].total) - before[1].total,
                octave.harmonics[1].value + octave.harmonics[3].value, 1e-3)
        << "the hypothesis keeps what the candidate absorbed";
}

// ---- The variant's turn-away over compact rows ----

// The lanes' turn-away reads a row per table entry, written with the entry,
// where the plain steps read the entry itself.  Frames searched one after
// another on one context and thread leave rows of earlier runs and frames
// behind: a large frame whose tones lie at partial indexes past 255 (past a
// byte), a small frame whose table takes the first places again, and the
// large one once more.  Each frame gives the same candidates, partials and
// last table as the plain steps, to the bit.
TEST_F(Hypotheses, TurnAwayRowsGiveWhatTheEntriesGive) {
    PartialList large, small;
    std::mt19937 random(41);
    std::uniform_real_distribution<double> hz(40, 9000), level(1, 400);
    // Faint partials, too weak to open a seed, fill the first 260 places.
    for (int i = 0; i < 260; ++i) large.Add(hz(random), 0.05);
    for (int i = 0; i < 32; ++i) large.Add(hz(random), level(random));
    for (const ToneSpec& tone : kDenseChord) large.AddTone(tone);
    large.AddTone({.f0 = 55, .harmonics = 60, .level = 2500});
    small.AddTone({.f0 = 220, .harmonics = 8, .level = 2000});
    const std::vector<std::pair<const char*, const PartialList*>> frames = {
        {"the large frame", &large},
        {"the small frame", &small},
        {"the large frame again", &large}};
    struct Result {
        std::vector<PitchCandidate> candidates;
        uint16_t count = 0;
        PartialList partials;
        std::vector<HarmonicHypothesis> table;
        std::vector<uint32_t> keys;
    };
    struct Restore {
        ~Restore() { engine::testing::UsePlainHypothesisLanes(false); }
    } restore;
    std::vector<Result> results[2];
    for (int plain = 0; plain < 2; ++plain) {
        engine::testing::UsePlainHypothesisLanes(plain == 1);
        for (size_t f = 0; f < frames.size(); ++f) {
            Result result;
            result.partials = *frames[f].second;
            frame_ = int32_t(f);
            std::fill(candidates_.begin(), candidates_.end(), PitchCandidate{});
            count_ = 0;
            Search(result.partials);
            result.candidates = candidates_;
            result.count = count_;
            result.table = Table();
            const uint32_t* keys = context_->search.hypothesisKeys;
            result.keys.assign(keys, keys + 2 * result.table.size());
            results[plain].push_back(std::move(result));
        }
    }
    engine::testing::UsePlainHypothesisLanes(false);
    ASSERT_GT(large.count(), 300u) << "partial indexes past a byte";
    auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (size_t f = 0; f < frames.size(); ++f) {
        const char* why = frames[f].first;
        Result& lanes = results[0][f];
        Result& plain = results[1][f];
        ASSERT_GT(lanes.count, 0) << why;
        ASSERT_EQ(lanes.count, plain.count) << why;
        for (uint16_t i = 0; i < lanes.count; ++i)
            EXPECT_TRUE(same(lanes.candidates[i], plain.candidates[i]))
                << why << ": candidate " << i;
        ASSERT_EQ(lanes.partials.count(), plain.partials.count()) << why;
        for (uint32_t i = 0; i < lanes.partials.count(); ++i)
            EXPECT_TRUE(same(lanes.partials[i], plain.partials[i])) << why << ": partial " << i;
        ASSERT_EQ(lanes.table.size(), plain.table.size()) << why;
        EXPECT_EQ(lanes.keys, plain.keys) << why;
        for (size_t i = 0; i < lanes.table.size(); ++i) {
            const HarmonicHypothesis& a = lanes.table[i];
            const HarmonicHypothesis& b = plain.table[i];
            EXPECT_TRUE(same(a.f0, b.f0) && same(a.inharmonicity, b.inharmonicity) &&
                        same(a.score, b.score) && a.harmonicCount == b.harmonicCount)
                << why << ": entry " << i;
            EXPECT_EQ(FirstDifferentHarmonic(a, b), 0) << why << ": entry " << i;
        }
    }
}

// A completion whose windows list what they did in an earlier run, but some
// of whose assignments hold a partial with a changed weight or remainder,
// takes its assignments from the record: those evaluated again, the others'
// variants as recorded.  Against the search made afresh every run, and
// against the one that searches such windows again: the same candidates,
// partials and last table, to the bit, with more completions done again.
TEST_F(CandidateSearch, AssignmentsTakenFromARecordGiveWhatAFreshSearchGives) {
    struct Case {
        const char* why;
        std::vector<ToneSpec> tones;
        int noise;  // random partials added
    };
    const std::vector<Case> cases = {
        {"a dense chord over noise", kDenseChord, 48},
        {"a dense chord alone", kDenseChord, 0},
        {"tones a fifth apart share every third partial",
         {{.f0 = 200, .harmonics = 12, .rolloffDb = 1}, {.f0 = 300, .harmonics = 8}},
         6},
        {"an octave over a stretched low tone",
         {{.f0 = 98, .harmonics = 16, .rolloffDb = 1, .inharmonicity = 3e-4},
          {.f0 = 196, .harmonics = 8, .level = 2600}},
         20},
        {"three close tones, one quiet",
         {{.f0 = 261.6, .harmonics = 10},
          {.f0 = 277.2, .harmonics = 9, .level = 900, .detuneCents = 7},
          {.f0 = 329.6, .harmonics = 8, .level = 400, .rolloffDb = 5}},
         30},
    };
    struct Restore {
        ~Restore() {
            engine::testing::UseCompletionReplay(true);
            engine::testing::UseAssignmentReplay(true);
        }
    } restore;
    struct Outcome {
        std::vector<PitchCandidate> candidates;
        PartialList partials;
        std::vector<HarmonicHypothesis> table;
        uint64_t replays = 0;
    };
    // Way 0: afresh; 1: whole records only; 2: assignments from records too.
    auto search = [&](const Case& c, int way) {
        Outcome outcome;
        for (const ToneSpec& tone : c.tones) outcome.partials.AddTone(tone);
        std::mt19937 random(11);
        std::uniform_real_distribution<double> hz(40, 9000), level(0.5, 600);
        for (int i = 0; i < c.noise; ++i) outcome.partials.Add(hz(random), level(random));
        engine::testing::UseCompletionReplay(way > 0);
        engine::testing::UseAssignmentReplay(way == 2);
        std::fill(candidates_.begin(), candidates_.end(), PitchCandidate{});
        count_ = 0;
        const uint64_t before = engine::testing::CompletionReplays();
        Search(outcome.partials);
        outcome.replays = engine::testing::CompletionReplays() - before;
        engine::testing::UseCompletionReplay(true);
        engine::testing::UseAssignmentReplay(true);
        outcome.candidates = {candidates_.begin(), candidates_.begin() + count_};
        outcome.table = Table();
        return outcome;
    };
    auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    uint64_t wholeReplays = 0, withAssignments = 0;
    for (const Case& c : cases) {
        Outcome fresh = search(c, 0);
        ASSERT_GE(fresh.candidates.size(), 1u) << c.why;
        for (int way : {1, 2}) {
            Outcome done = search(c, way);
            (way == 1 ? wholeReplays : withAssignments) += done.replays;
            const std::string why = std::string(c.why) + (way == 1 ? ", whole" : ", assignments");
            ExpectSameSearch(done.candidates, fresh.candidates, done.partials, fresh.partials, why);
            ASSERT_EQ(done.table.size(), fresh.table.size()) << why;
            for (size_t i = 0; i < fresh.table.size(); ++i) {
                const HarmonicHypothesis& a = done.table[i];
                const HarmonicHypothesis& b = fresh.table[i];
                EXPECT_TRUE(same(a.f0, b.f0) && same(a.inharmonicity, b.inharmonicity) &&
                            same(a.score, b.score) && a.harmonicCount == b.harmonicCount)
                    << why << ": entry " << i;
                EXPECT_EQ(FirstDifferentHarmonic(a, b), 0) << why << ": entry " << i;
            }
        }
    }
    EXPECT_GT(withAssignments, wholeReplays) << "no assignments were taken from a record";
}

}  // namespace

namespace {

// The variant memo across the wraps of its counters, against the search
// without it: the run stamps wrapping at the start of a frame's search or a
// few runs in, after another frame left entries in every way stamped just
// below the wrap (which must all be voided), and the table generation
// wrapping early or late in a search whose known variants were turned away
// before it.
TEST_F(CandidateSearch, TheVariantMemoOverItsWrapsGivesWhatTheSearchWithoutItGives) {
    struct Case {
        const char* why;
        uint32_t stamp;       // the last run stamp before the frame's search (0: as left)
        uint32_t generation;  // the table generation before it (0: as left)
    };
    const Case cases[] = {
        {"stamps wrap at the first run", 0xFFFFFFFFu, 0},
        {"stamps wrap at a later run", 0xFFFFFFFDu, 0},
        {"generation wraps in the first run", 0, 0xFFFFFFFFu - 3},
        {"generation wraps after some runs", 0, 0xFFFFFFFFu - 400},
        {"generation wraps late", 0, 0xFFFFFFFFu - 4000},
        {"both wrap", 0xFFFFFFFEu, 0xFFFFFFFFu - 200},
    };
    // Filled up to the partial limit with partials below one (never a
    // seed): no run adds a partial, so the memo's entries hold from run to
    // run, turn-away marks and all.
    auto frame = [](const std::vector<ToneSpec>& tones, unsigned seed) {
        PartialList list;
        for (const ToneSpec& tone : tones) list.AddTone(tone);
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> hz(50, 7000), level(0.5, 500), small(0, 0.99);
        for (int i = 0; i < 32; ++i) list.Add(hz(random), level(random));
        while (list.count() < kMaxFramePartials) list.Add(hz(random), small(random));
        return list;
    };
    // The frame searched before: other tones, whose entries must not hold.
    const PartialList before = frame({{.f0 = 116.5, .harmonics = 12, .inharmonicity = 1e-4},
                                      {.f0 = 146.8, .harmonics = 10, .level = 1400},
                                      {.f0 = 233.1, .harmonics = 8, .level = 900}},
                                     3);
    const PartialList original = frame(kDenseChord, 9);
    CandidateSearchSection& search = context_->search;
    struct Outcome {
        std::vector<PitchCandidate> candidates;
        PartialList partials;
    };
    auto run = [&](const PartialList& partials) {
        Outcome outcome{{}, partials};
        std::fill(candidates_.begin(), candidates_.end(), PitchCandidate{});
        count_ = 0;
        Search(outcome.partials);
        outcome.candidates.assign(candidates_.begin(), candidates_.begin() + count_);
        return outcome;
    };

    VariantMemoEntry* const memo = search.variantMemo;
    search.variantMemo = nullptr;
    Outcome plain = run(original);
    search.variantMemo = memo;
    ASSERT_GE(plain.candidates.size(), 2u);

    for (const Case& c : cases) {
        // The other frame first, its entries stamped and turned away just
        // below the wraps.
        if (c.stamp) search.lastVariantMemoStamp = c.stamp - 40;
        if (c.generation) search.tableGeneration = c.generation - 100000;
        run(before);
        if (c.stamp) search.lastVariantMemoStamp = c.stamp;
        if (c.generation) search.tableGeneration = c.generation;
        const uint32_t stampBefore = search.lastVariantMemoStamp;
        const uint32_t generationBefore = search.tableGeneration;
        Outcome done = run(original);
        if (c.stamp) {
            EXPECT_LT(search.lastVariantMemoStamp, stampBefore) << c.why << ": no wrap";
        }
        if (c.generation) {
            EXPECT_LT(search.tableGeneration, generationBefore) << c.why << ": no wrap";
        }

        ExpectSameSearch(done.candidates, plain.candidates, done.partials, plain.partials, c.why);
    }
}

// Weightings whose counting slots lie anywhere among the eight, at the floor
// margin's edge, below every floor (the second pass), or with zero, -0,
// negative, NaN and infinite weights: the weighted mean the fit starts from
// and falls back on is the slot-by-slot one to the bit.
TEST(FitInharmonicity, WeighsTheCountingSlotsAsTheSlotBySlotMean) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double edge = 50 + 16.0;  // floor 50 + the margin: does not count
    struct Case {
        const char* why;
        double weights[kAssignmentSlots];
    };
    const Case cases[] = {
        {"one counting slot at each end", {900, 0, 0, 0, 0, 0, 0, 700}},
        {"every other slot", {0, 300, 0, 80, 0, 2500, 0, 120}},
        {"all below their floors: second pass", {20, 0, 30, 10, 0, 45, 0, 5}},
        {"at and just above the edge", {edge, std::nextafter(edge, 1e9), edge, 0, 0, 0, 0, 0}},
        {"no weight at all", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"-0 weights", {-0.0, 400, -0.0, 300, -0.0, 0, 0, -0.0}},
        {"negative weights below the floors", {-30, 40, -10, 20, 0, 0, 0, 0}},
        {"weights that cancel", {-20, 20, 0, 0, 0, 0, 0, 0}},
        {"NaN below and among counting slots", {nan, 600, 500, nan, 400, 0, 0, 0}},
        {"NaN with nothing counting", {nan, 20, 0, 0, 0, 0, 0, 0}},
        {"an infinite weight", {inf, 600, 0, 0, 300, 0, 0, 0}},
        {"huge and denormal weights", {1e300, 4.9e-324, 1e300, 0, 1e-310, 0, 0, 200}},
    };
    float frequencies[kAssignmentSlots];
    double floors[kAssignmentSlots];
    for (int j = 0; j < kAssignmentSlots; ++j) {
        const int k = j + 1;
        frequencies[j] = static_cast<float>(k * 220.0 * (1 + 2e-4 * (k * k - 1)));
        floors[j] = 50;
    }
    for (const Case& c : cases) {
        for (float start : {0.0f, frequencies[0]}) {
            float got = start, expected = start;
            const float gotB = FitInharmonicity(&got, frequencies, c.weights, floors);
            const float expectedB = PlainStretchFit(&expected, frequencies, c.weights, floors);
            EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
                << c.why << ", start " << start << ": " << got << " / " << expected;
            EXPECT_EQ(std::memcmp(&gotB, &expectedB, sizeof gotB), 0)
                << c.why << ", start " << start << ": " << gotB << " / " << expectedB;
        }
    }
}

}  // namespace

// The remaining values behind a variant's alternatives taken four harmonics
// to a gather against the plain loop: the same bits below the series' count,
// +0 for unmatched harmonics, and nothing written past the count, also where
// the last lane straddles it and for the table's last partial.
TEST(VariantRemainders, LanesGiveThePlainValuesAndWriteNothingPastTheCount) {
    constexpr double kDenormal = 4.9e-324;
    const double kNan = std::numeric_limits<double>::quiet_NaN();
    const double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* why;
        uint32_t count;
        std::vector<int32_t> partials;  // from harmonic 1; the rest drawn (a third unmatched)
        std::vector<double> shares;     // from harmonic 1; the rest drawn
    };
    const std::vector<Case> cases = {
        {"no harmonics", 0, {}, {}},
        {"one matched", 1, {4}, {0.75}},
        {"one unmatched", 1, {-1}, {0.75}},
        {"a lane straddling the count", 6, {3, -1, 511, 7, -1, 0}, {1, -0.0, 0.25, 2, kNan, 0.125}},
        {"odd values", 7, {9, 10, 11, 12, 13, 14, 15}, {-0.0, 0.0, kDenormal, 1e300, 1, 1, 1}},
        {"all but the last lane", 47, {}, {}},
        {"every harmonic", kMaxHarmonics, {}, {}},
        {"none matched", kMaxHarmonics, std::vector<int32_t>(kMaxHarmonics, -1), {}},
    };
    // The table's rows: a few odd values among drawn ones.
    std::vector<double> table(size_t(kMaxFramePartials) * kMaxHarmonics);
    std::mt19937 random(23);
    std::uniform_real_distribution<double> value(0, 900);
    for (double& v : table) v = value(random);
    table[size_t(9) * kMaxHarmonics + 0] = 3;
    table[size_t(10) * kMaxHarmonics + 1] = -0.0;
    table[size_t(11) * kMaxHarmonics + 2] = 7;
    table[size_t(12) * kMaxHarmonics + 3] = kInf;
    table[size_t(13) * kMaxHarmonics + 4] = kNan;
    table[size_t(14) * kMaxHarmonics + 5] = kDenormal;
    table[size_t(511) * kMaxHarmonics + 2] = 5;
    std::uniform_int_distribution<int32_t> partial(-(kMaxFramePartials / 2), kMaxFramePartials - 1);
    std::uniform_real_distribution<double> share(0, 1);
    for (const Case& c : cases) {
        VariantSeries series{};
        series.count = c.count;
        for (int m = 0; m < kMaxHarmonics; ++m) {
            series.partials[m] =
                m < int(c.partials.size()) ? c.partials[m] : std::max(partial(random), -1);
            series.shares[m] = m < int(c.shares.size()) ? c.shares[m] : share(random);
        }
        double plain[kMaxHarmonics], lanes[kMaxHarmonics];
        std::fill(plain, plain + kMaxHarmonics, -7.0);
        std::fill(lanes, lanes + kMaxHarmonics, -7.0);
        ASSERT_TRUE(engine::testing::VariantRemainders(series, table.data(), false, plain));
        if (!engine::testing::VariantRemainders(series, table.data(), true, lanes))
            GTEST_SKIP() << "no AVX2";
        for (int m = 0; m < kMaxHarmonics; ++m) {
            EXPECT_EQ(std::memcmp(&plain[m], &lanes[m], sizeof(double)), 0)
                << c.why << ": harmonic " << m + 1 << " " << plain[m] << " " << lanes[m];
            if (uint32_t(m) >= c.count) {
                EXPECT_EQ(lanes[m], -7.0) << c.why << ": written past the count at " << m + 1;
            } else if (series.partials[m] < 0) {
                EXPECT_FALSE(std::signbit(lanes[m]) || lanes[m] != 0) << c.why << ": " << m + 1;
            }
        }
    }
}

namespace {

// The pairing asks whether a seed was tried from a copy of the entries'
// generating partials, brought up to date by their write generations: after
// entries are rewritten between two asks, in a full group of eight or in
// the ones left over, appended, or over a wrap of the generations, every
// answer is the table's own.
TEST_F(CandidateSearch, TriedSeedsAreThoseTheTableHolds) {
    CandidateSearchSection& search = context_->search;
    struct Restore {
        ~Restore() { engine::testing::UsePlainHypothesisSearch(false); }
    } restore;
    // Write entry i as the completion writes one: a new generation first.
    auto rewrite = [&](uint32_t i, int32_t first) {
        if (++search.tableGeneration == 0) search.tableGeneration = 1;
        search.entryWrittenAt[i] = search.tableGeneration;
        for (int m = 0; m < kAssignmentSlots; ++m)
            search.hypotheses[i].harmonics[m].generatingPartial = m % 3 == 1 ? -1 : first + m;
    };
    auto append = [&](int32_t first) { rewrite(search.hypothesisCount++, first); };
    auto wrap = [&](int32_t first) {
        std::fill(search.entryWrittenAt, search.entryWrittenAt + kMaxHypotheses, 0u);
        search.tableGeneration = 0;
        rewrite(search.hypothesisCount / 2, first);
    };
    struct Case {
        const char* why;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"as the pairing left it", [] {}},
        {"the newest entry rewritten", [&] { rewrite(search.hypothesisCount - 1, 300); }},
        {"the oldest entry rewritten", [&] { rewrite(0, 301); }},
        {"an entry of a full group rewritten", [&] { rewrite(9, 302); }},
        {"one entry rewritten twice", [&] { rewrite(3, 303), rewrite(3, 40); }},
        {"entries appended", [&] { append(304), append(305), append(306); }},
        {"an entry rewritten and one appended", [&] { rewrite(5, 320), append(321); }},
        {"the generations wrapped", [&] { wrap(307); }},
        {"wrapped and appended", [&] { wrap(308), append(309); }},
        {"a table of few entries grown past them",
         [&] {
             search.hypothesisCount = 9;
             engine::testing::SeedTried(search, 0, 1, 0, 2);
             rewrite(2, 310);
             for (int32_t k = 0; k < 30; ++k) append(311 + k);
         }},
    };
    PartialList original;
    for (const ToneSpec& tone : kDenseChord) original.AddTone(tone);
    for (const Case& c : cases) {
        PartialList list = original;
        Pairs(list);
        ASSERT_GE(search.hypothesisCount, 40) << c.why;
        // Near the wrap, with the copy up to date before the change.
        search.tableGeneration = 0xFFFFFFFFu - 2;
        std::fill(search.entryWrittenAt, search.entryWrittenAt + search.hypothesisCount,
                  search.tableGeneration);
        engine::testing::SeedTried(search, 0, 1, 0, 2);
        // The seeds of the entries before the change and after it, each also
        // crossed with the high partial's neighbours.
        struct Seed {
            int32_t lo, c, hi, h;
        };
        std::vector<Seed> seeds;
        auto collect = [&] {
            for (uint32_t i = 0; i < search.hypothesisCount; ++i) {
                const HarmonicEntry* entries = search.hypotheses[i].harmonics;
                for (int32_t low = 1; low <= kAssignmentSlots; ++low)
                    for (int32_t high = low + 1; high <= kAssignmentSlots; ++high) {
                        const int32_t lo = entries[low - 1].generatingPartial;
                        const int32_t hi = entries[high - 1].generatingPartial;
                        if (lo < 0 || hi < 0) continue;
                        for (int32_t shift : {0, 1, -1})
                            seeds.push_back({lo, low, std::max(0, hi + shift), high});
                    }
            }
        };
        collect();
        c.change();
        collect();
        int held = 0;
        for (const Seed& seed : seeds) {
            engine::testing::UsePlainHypothesisSearch(true);
            const bool table = engine::testing::SeedTried(search, seed.lo, seed.c, seed.hi, seed.h);
            engine::testing::UsePlainHypothesisSearch(false);
            const bool copied =
                engine::testing::SeedTried(search, seed.lo, seed.c, seed.hi, seed.h);
            EXPECT_EQ(copied, table) << c.why << ": partials " << seed.lo << ", " << seed.hi
                                     << " as harmonics " << seed.c << ", " << seed.h;
            held += table;
        }
        const int asked = int(seeds.size());
        EXPECT_GT(held, 0) << c.why;
        EXPECT_LT(held, asked) << c.why;
    }
}

}  // namespace

namespace {

// A fit reads the assigned partials alone, also where it reads partial 0 in
// place of an empty slot under a zero mask: whatever weight partial 0 holds
// (far above the tone, so that no series meets it), the tone's assignments,
// with empty slots among and around them, give the same entries to the bit.
TEST_F(Hypotheses, AFitReadsNothingOfThePartialsOutsideItsAssignment) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const int32_t assignments[][kAssignmentSlots] = {
        {1, -1, 3, 4, 5, 6, -1, -1},   {-1, 2, 3, 4, -1, 6, -1, -1}, {1, -1, -1, 4, 5, 6, -1, -1},
        {-1, -1, 3, 4, 5, -1, -1, -1}, {1, 2, 3, 4, 5, 6, -1, -1},
    };
    auto fits = [&](double weight, const int32_t assignment[kAssignmentSlots]) {
        PartialList list;
        list.Add(12000, weight);
        list.AddTone({220, 6, 2000, 3});
        return FitTable(list, assignment);
    };
    for (const auto& assignment : assignments) {
        const std::vector<Fit> expected = fits(2000, assignment);
        ASSERT_FALSE(expected.empty());
        for (double weight : {nan, inf, -inf, -0.0, 1e300, 4.9e-324}) {
            const std::vector<Fit> got = fits(weight, assignment);
            ASSERT_EQ(got.size(), expected.size()) << "partial 0 weighing " << weight;
            EXPECT_EQ(std::memcmp(got.data(), expected.data(), sizeof(Fit) * got.size()), 0)
                << "partial 0 weighing " << weight << ": f0 " << got[0].f0 << " / "
                << expected[0].f0;
        }
    }
}

}  // namespace

namespace {

// A slot holding an index at or past the end of the partials is left out of
// the fit as an empty slot is: the same variants to the bit.
TEST_F(Hypotheses, AFitLeavesOutSlotsPastThePartialsAsEmptyOnes) {
    PartialList list;
    list.AddTone({220, 6, 2000, 3});
    const int32_t count = int32_t(list.count());
    const struct {
        int slot;
        int32_t index;
    } cases[] = {
        {1, count}, {3, count},     {4, count + 1}, {6, kMaxFramePartials - 1},
        {7, count}, {5, INT32_MAX},
    };
    for (const auto& c : cases) {
        int32_t empty[kAssignmentSlots] = {0, 1, 2, 3, 4, 5, -1, -1};
        empty[c.slot] = -1;
        int32_t past[kAssignmentSlots];
        std::copy(empty, empty + kAssignmentSlots, past);
        past[c.slot] = c.index;
        const std::vector<Fit> expected = FitTable(list, empty);
        const std::vector<Fit> got = FitTable(list, past);
        ASSERT_FALSE(expected.empty()) << "slot " << c.slot;
        ASSERT_EQ(got.size(), expected.size()) << "slot " << c.slot << " holding " << c.index;
        EXPECT_EQ(std::memcmp(got.data(), expected.data(), sizeof(Fit) * got.size()), 0)
            << "slot " << c.slot << " holding " << c.index;
    }
}

}  // namespace
