// Harmonic measurement along hand-built tracks over generated audio.
#include "engine/tracks/track_measurement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/harmonic_contour.h"
#include "engine/partials/band_signals.h"
#include "engine/partials/partial_measurement.h"
#include "engine/track_fixture.h"
#include "engine/tracks/frame_track_index.h"
#include "engine/tracks/track_smoothing.h"
#include "model/contour.h"

namespace {

using engine_test::kFullScale;
using engine_test::TrackTest;

using engine_test::kTwoPi;

// sum of amplitudes[n] sin(2 pi (n + 1) f0 t + phases[n]) over the job.
std::vector<double> JobHarmonicTone(double f0, std::vector<double> amplitudes,
                                    std::vector<double> phases) {
    std::vector<double> out(g_jobSamples, 0.0);
    for (size_t n = 0; n < amplitudes.size(); ++n)
        for (uint32_t i = 0; i < g_jobSamples; ++i)
            out[i] += amplitudes[n] *
                      std::sin(kTwoPi * double(n + 1) * f0 * i / g_runSampleRate + phases[n]);
    return out;
}

// The measurement reports the amplitude of the band signal it fits: the
// generator's amplitude times the chosen band filter's gain there.
double BandAmplitude(double amplitude, double hz) {
    const ResamplingFilter& filter = g_resamplingFilters[ChooseBandFilter(float(hz))];
    return amplitude * kFullScale * FilterGainAt(filter, float(hz));
}

// Distance of two phases on the circle.
double PhaseError(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), kTwoPi);
    return std::min(d, kTwoPi - d);
}

class Measurement : public TrackTest {
protected:
    int32_t TailEnd() const { return CoreEnd() + int32_t(g_trackingTailFrames); }
    uint32_t Span() const { return uint32_t(TailEnd() - Core()); }
    // Index and sort keys as the smoothing leaves them before measuring.
    void IndexWithKeys() {
        BuildFrameTrackIndex(context_);
        for (uint32_t t = 0; t < S().trackCount; ++t)
            for (uint32_t i = 0; i < S().tracks[t].count; ++i) {
                TrackPoint& p = S().tracks[t].points[i];
                p.cost = std::max(0.5 / S().tracks[t].harmonic, PointLevel(p));
            }
    }
    // Mean relative level error of a track's core points.
    static double LevelError(const PitchTrack& track, double expected, int32_t from, int32_t to) {
        double sum = 0;
        int n = 0;
        for (int32_t f = from; f < to; ++f, ++n)
            sum += std::fabs(track.points[f - track.start].measurement.levelA - expected);
        return sum / n / expected;
    }
};

TEST_F(Measurement, AHarmonicToneMeasuresAsGeneratedAlongItsTracks) {
    const std::vector<double> amplitudes = {0.2, 0.1, 0.05, 0.025};
    const std::vector<double> phases = {0.3, 1.9, 4.0, 5.5};
    const double f0 = 220;
    Load(JobHarmonicTone(f0, amplitudes, phases));
    std::vector<double> levels;
    for (double a : amplitudes) levels.push_back(a * kFullScale);
    const auto tracks = Group(0, float(f0), Core(), Span(), levels);
    SmoothPitchTracks(context_);

    for (size_t n = 0; n < tracks.size(); ++n) {
        const PitchTrack& track = *tracks[n];
        ASSERT_FALSE(track.flags & kTrackClosed);
        const double expected = BandAmplitude(amplitudes[n], f0 * double(n + 1));
        // Steady sines 220 Hz apart: the 10-period windows leak a little of
        // the neighbours (most at the core start, where a window cannot
        // reach back), and a neighbour's completed partial is taken out only
        // as well as it was measured; 6 % covers both.
        for (int32_t f = Core(); f < CoreEnd(); ++f) {
            const TrackPoint& p = track.points[f - track.start];
            SCOPED_TRACE(testing::Message() << "harmonic " << n + 1 << " frame " << f);
            EXPECT_NEAR(p.measurement.levelA, expected, 0.06 * expected);
            EXPECT_EQ(p.measurement.levelB, p.measurement.levelA);
            EXPECT_EQ(p.measureCount, 1);
            // Phase at the start of the point's frame; the fit resolves it
            // to a few hundredths of a radian.
            const double truth =
                phases[n] + kTwoPi * double(n + 1) * f0 * f * g_runHopSamples / g_runSampleRate;
            EXPECT_LT(PhaseError(p.measurement.phaseA, truth), 0.05);
        }
    }
}

TEST_F(Measurement, PhasesStayWrappedAndUnmeasuredPointsCarryNone) {
    // A tone that stops halfway through the core: the silent half measures
    // nothing.
    auto signal = JobHarmonicTone(330, {0.2, 0.1}, {0.0, 2.0});
    const size_t stop = size_t(Core() + int32_t(g_blockFrames) / 2) * g_runHopSamples;
    std::fill(signal.begin() + long(stop), signal.end(), 0.0);
    Load(signal);
    Group(0, 330, Core(), Span(), {0.2 * kFullScale, 0.1 * kFullScale});
    SmoothPitchTracks(context_);
    int measured = 0, unmeasured = 0;
    for (uint32_t t = 0; t < S().trackCount; ++t) {
        const PitchTrack& track = S().tracks[t];
        if (track.flags & kTrackClosed) continue;
        for (uint32_t i = 0; i < track.count; ++i) {
            const TrackPointMeasurement& m = track.points[i].measurement;
            if (track.points[i].measureCount > 0) {
                ++measured;
                EXPECT_GE(m.phaseA, 0.0f);
                EXPECT_LT(m.phaseA, float(kTwoPi));
            } else {
                ++unmeasured;
                EXPECT_EQ(m.phaseA, -1.0f) << "frame " << track.start + int(i);
            }
            EXPECT_EQ(m.phaseB, m.phaseA);
        }
    }
    EXPECT_GT(measured, 0);
    EXPECT_GT(unmeasured, 0);
}

TEST_F(Measurement, CompletingTheLouderToneFirstImprovesTheWeakerOne) {
    // 440 Hz loud and 475 Hz twenty dB down: the weak tone's windows see the
    // loud one unless its measured partial is taken out first.
    const auto signal = test_signals::Tone(44100, double(g_jobSamples) / 44100, {440}, 0.3);
    auto withWeak = signal;
    const auto weak = test_signals::Tone(44100, double(g_jobSamples) / 44100, {475}, 0.03);
    for (size_t i = 0; i < withWeak.size(); ++i) withWeak[i] += weak[i];
    const double expected = BandAmplitude(0.03, 475);

    Load(withWeak);
    Track(0, 1, Core(), Span(), {440}, {0.3 * kFullScale});
    PitchTrack* measuredAfterLoud = Track(1, 1, Core(), Span(), {475}, {expected});
    IndexWithKeys();
    MeasureTrackHarmonics(context_);
    const double completed = LevelError(*measuredAfterLoud, expected, Core(), CoreEnd());

    // The same audio with the weak track alone: nothing is taken out.
    ResetPitchTracks(&S());
    Load(withWeak);
    PitchTrack* alone = Track(1, 1, Core(), Span(), {475}, {expected});
    IndexWithKeys();
    MeasureTrackHarmonics(context_);
    const double plain = LevelError(*alone, expected, Core(), CoreEnd());

    // Without the loud partial taken out the weak one reads about three times
    // too loud; with it, within 15 % (what the loud tone's measurement takes
    // up of the weak one's leakage).
    EXPECT_LT(completed * 10, plain);
    EXPECT_LT(completed, 0.15);
}

TEST_F(Measurement, OutOfRangeAndFinalisedPointsAreMarkedWithoutMeasuring) {
    Load(JobHarmonicTone(500, {0.2}, {0.0}));
    // Harmonic 1 of 17 kHz lies above the measured range; a point that is
    // already final keeps what it has.
    PitchTrack* high = Track(0, 1, Core(), 8, {17000}, {500});
    high->points[0].measurement.phaseA = high->points[0].measurement.phaseB = 1.5f;
    PitchTrack* carried = Track(1, 1, Core() - 4, 12, {500}, {0.2 * kFullScale});
    for (int i = 0; i < 8; ++i) {
        TrackPoint& p = carried->points[i];
        p.flags |= kPointFinalised;
        p.measurement.levelA = p.measurement.levelB = 123;
        p.measurement.phaseA = p.measurement.phaseB = 1.0f;
        p.measureCount = 1;
    }
    IndexWithKeys();
    MeasureTrackHarmonics(context_);

    for (uint32_t i = 0; i < high->count; ++i) {
        const TrackPoint& p = high->points[i];
        EXPECT_TRUE(p.flags & kPointMeasured);
        EXPECT_EQ(p.measurement.levelA, 0);
        EXPECT_EQ(p.measurement.levelB, 0);
        EXPECT_EQ(p.measurement.phaseA, 0);
        EXPECT_EQ(p.measurement.phaseB, 0);
    }
    for (int i = 0; i < 12; ++i) {
        const TrackPoint& p = carried->points[i];
        SCOPED_TRACE(i);
        // Points before the core start are not the block's to measure.
        EXPECT_EQ(bool(p.flags & kPointMeasured), i >= 4);
        if (i < 8) {
            EXPECT_EQ(p.measurement.levelA, 123);
            EXPECT_EQ(p.measurement.phaseA, 1.0f);
        } else {
            EXPECT_NEAR(p.measurement.levelA, BandAmplitude(0.2, 500), 0.03 * 0.2 * kFullScale);
        }
    }
}

TEST_F(Measurement, EqualKeysAreOrderedByTheirPackedEntry) {
    // Three tracks of equal level at two frames, and one louder.
    for (int32_t g = 0; g < 3; ++g) Track(g, 1, Core(), 2, {200.0f + 100 * g}, {50});
    Track(3, 1, Core(), 2, {600}, {80});
    IndexWithKeys();
    std::vector<uint32_t> entries;
    for (int32_t f = Core(); f < Core() + 2; ++f)
        for (uint32_t j = 0; j < 4; ++j) entries.push_back(PackFrameEntry(uint32_t(f), j));
    const auto key = [&](uint32_t e) { return context_->smoothing.index.points[e]->cost; };
    for (int order = 0; order < 2; ++order) {
        auto sorted = entries;
        if (order == 1) std::reverse(sorted.begin(), sorted.end());
        SortPointsByKey(context_, sorted.data(), uint32_t(sorted.size()));
        for (size_t i = 0; i + 1 < sorted.size(); ++i) {
            EXPECT_GE(key(sorted[i]), key(sorted[i + 1]));
            if (key(sorted[i]) == key(sorted[i + 1])) {
                EXPECT_LT(sorted[i], sorted[i + 1]);
            }
        }
        // The loud track's two points lead, earlier frame first.
        EXPECT_EQ(sorted[0], PackFrameEntry(uint32_t(Core()), 3));
        EXPECT_EQ(sorted[1], PackFrameEntry(uint32_t(Core() + 1), 3));
    }
}

// Below the least subtracted amplitude no filter's band reaches the
// subtraction's minimum at any frequency, the band edges and the interpolation
// between response bins included: completions of such partials are passed
// over without looking at the bands.
TEST_F(Measurement, BelowTheLeastSubtractedAmplitudeNoBandIsReached) {
    const double least = LeastSubtractedAmplitude(context_->bands[0]);
    ASSERT_GT(context_->bands[0].filterCount, 0u);
    EXPECT_GT(least, 0.5 * kSubtractMinimumAmplitude) << "a bound that passes over nothing";
    for (uint32_t s = 0; s < context_->bands[0].filterCount; ++s) {
        const ResamplingFilter& filter = g_resamplingFilters[s];
        for (double hz = 1; hz < g_runSampleRate / 2; hz += 0.731) {
            const double gain = FilterGainAt(filter, float(hz));
            // The scaling SubtractMeasuredPartial applies outside the
            // measured range; inside it the amplitude is taken as it is.
            const double scaled = least * std::max(1.0, gain);
            ASSERT_LT(scaled, kSubtractMinimumAmplitude) << "filter " << s << " at " << hz << " Hz";
        }
    }
}

}  // namespace

namespace {

// Two tracks of one harmonic on the same loud sine, quiet enough as listed
// that their points are measured frame by frame, the first track's before
// the second's, over one window: each first-track point is taken out before
// the second track measures its frame, so the second reads only what the
// completions leave (under half the sine; read with the first point still in,
// most of it).
TEST_F(Measurement, ATrackMeasuredBesideALouderOneReadsWhatItsCompletionsLeave) {
    Load(JobHarmonicTone(1000, {0.3}, {0.7}));
    const double expected = BandAmplitude(0.3, 1000);
    PitchTrack* first = Track(0, 1, Core(), Span(), {1000}, {0.1});
    PitchTrack* second = Track(1, 1, Core(), Span(), {1000}, {0.1});
    IndexWithKeys();
    MeasureTrackHarmonics(context_);
    EXPECT_LT(LevelError(*first, expected, Core() + 4, CoreEnd()), 0.15);
    for (int32_t f = Core() + 4; f < CoreEnd(); ++f) {
        SCOPED_TRACE(f);
        EXPECT_LT(second->points[f - second->start].measurement.levelA, 0.5 * expected);
    }
}

}  // namespace

namespace {

// A completion that CompletionMisses says misses a filter's samples leaves
// them to the bit: partials inside, across and outside filters' bands (a jump
// from the previous point widens the band the partial covers), at the job's
// ends and inside it, against ranges that end at, touch or overlap the
// stretch the completion writes.
TEST_F(Measurement, ACompletionLeavesTheSamplesItIsSaidToMiss) {
    Load(JobHarmonicTone(261.6, {0.2, 0.1, 0.1, 0.05}, {0.1, 1.0, 2.0, 3.0}));
    ChannelBandSignals& bands = context_->bands[0];
    const int32_t filters = int32_t(bands.filterCount);
    ASSERT_GT(filters, 1);
    const int32_t lastFrame = int32_t(g_jobSamples / g_runHopSamples) - 1;
    struct Path {
        float before, at;
    };
    int missedByFilter = 0, missedByRange = 0, reached = 0;
    for (const Path& path : {Path{261.6f, 261.6f}, Path{1046.4f, 1046.4f}, Path{300.0f, 2600.0f},
                             Path{5000.0f, 5000.0f}, Path{9000.0f, 8000.0f}})
        for (int32_t frame : {1, Core(), Core() + 40, lastFrame}) {
            ResetPitchTracks(&S());
            PitchTrack* track = Track(0, 1, frame - 1, 2, {path.before, path.at}, {4000.0});
            ASSERT_NE(track, nullptr);
            track->points[1].measurement.phaseA = 1.3f;
            const OpenMeasurement open{track, frame, frame - 8, frame + 8};
            std::vector<std::vector<float>> was(static_cast<size_t>(filters));
            for (int32_t s = 0; s < filters; ++s)
                was[s].assign(bands.fullRate[s],
                              bands.fullRate[s] + g_resamplingFilters[s].rates[1].jobSamples);
            SubtractMeasuredPartial(context_, *track, frame, 0, kSubtractMinimumAmplitude);
            for (int32_t s = 0; s < filters; ++s) {
                const int32_t length = int32_t(was[s].size());
                const int32_t hop = int32_t(g_resamplingFilters[s].rates[1].hop);
                const int32_t from = frame * hop - hop / 2, to = (frame + 1) * hop + hop / 2;
                struct Range {
                    int32_t first, end;
                };
                for (const Range& r :
                     {Range{to, to + 300}, Range{from - 300, from}, Range{to - 1, to + 300},
                      Range{from - 300, from + 1}, Range{0, length}}) {
                    const int32_t first = std::clamp(r.first, 0, length);
                    const int32_t end = std::clamp(r.end, first, length);
                    const bool changed = !std::equal(was[s].begin() + first, was[s].begin() + end,
                                                     bands.fullRate[s] + first);
                    const bool misses = CompletionMisses(open, s, r.first, r.end);
                    SCOPED_TRACE(::testing::Message()
                                 << path.before << "->" << path.at << " Hz at frame " << frame
                                 << ", filter " << s << ", [" << r.first << ", " << r.end << ")");
                    EXPECT_FALSE(misses && changed);
                    const bool inBand = !CompletionMisses(open, s, from, to);
                    missedByFilter += misses && !inBand;
                    missedByRange += misses && inBand;
                    reached += changed;
                }
                std::copy(was[s].begin(), was[s].end(), bands.fullRate[s]);
            }
        }
    EXPECT_GT(missedByFilter, 0);
    EXPECT_GT(missedByRange, 0);
    EXPECT_GT(reached, 0);
}

// Fits held back to run beside the next give the bits of fits at their
// turns: tracks of three tones on many filters (two tones close enough to
// share filters), loud enough to be taken out, whose points' keys jump
// between tracks and frames, tracks that start inside the core or end before
// the tail, and one with an onset; and with a low tone added, keys that
// measure short runs of many tracks in turn, so that fits of other tracks
// over overlapping windows hold together and one may be taken out before
// another's fit; and keys shuffled two frames at a time, under which held
// fits replay their turns while a later fit's window meets other partials
// still to be taken out.
TEST_F(Measurement, HeldFitsGiveTheBitsOfFitsAtTheirTurns) {
    struct Tone {
        float f0;
        std::vector<double> amplitudes;
        int32_t start, count;
    };
    const int32_t block = int32_t(g_blockFrames);
    const Tone tones[] = {{330, {0.15, 0.1, 0.08, 0.06, 0.05}, Core() - 6, int32_t(Span()) + 6},
                          {349.2f, {0.1, 0.1, 0.07, 0.05}, Core() + 5, block / 2},
                          {523.3f, {0.12, 0.08, 0.05}, Core() + 2, block - 10}};
    // A low tone's harmonics from the eighth on share one window length, so
    // their fits walk together across tracks.
    const Tone low = {98,
                      {0.06, 0.05, 0.05, 0.04, 0.04, 0.03, 0.03, 0.03, 0.03, 0.02, 0.02},
                      Core() - 3,
                      block - 4};
    std::vector<double> signal(g_jobSamples, 0.0);
    for (const Tone& tone : tones) {
        const std::vector<double> t = JobHarmonicTone(tone.f0, tone.amplitudes, {0.5, 2, 4, 1, 3});
        for (size_t i = 0; i < signal.size(); ++i) signal[i] += t[i];
    }
    std::vector<double> withLow = signal;
    const std::vector<double> lowTone =
        JobHarmonicTone(low.f0, low.amplitudes, {0.5, 2, 4, 1, 3, 5, 0.1, 2.5, 1.5, 3.5, 0.7});
    for (size_t i = 0; i < withLow.size(); ++i) withLow[i] += lowTone[i];
    enum class Keys { kLevels, kCycled, kShuffledPairs };
    auto measure = [&](bool hold, double wobble, Keys keys) {
        const bool scattered = keys != Keys::kLevels;
        ResetPitchTracks(&S());
        ResetTrackSmoothing(&context_->smoothing);
        Load(scattered ? withLow : signal);
        for (int g = 0; g < (scattered ? 4 : 3); ++g)
            for (size_t n = 1; n <= (g < 3 ? tones[g] : low).amplitudes.size(); ++n) {
                const Tone& tone = g < 3 ? tones[g] : low;
                std::vector<double> levels;
                for (int32_t i = 0; i < tone.count; ++i)
                    levels.push_back(kFullScale * tone.amplitudes[n - 1] *
                                     (1.2 + std::sin(wobble * i + double(n) + 3 * g)));
                PitchTrack* track =
                    Track(g, int(n), tone.start, uint32_t(tone.count), {tone.f0}, levels);
                if (g == 0 && n == 2) track->points[30].flags |= kPointOnset;
            }
        IndexWithKeys();
        // Keys scattered over tracks and frames measure short runs of many
        // tracks in turn, so that fits of other tracks come between.
        for (uint32_t t = 0; scattered && t < S().trackCount; ++t)
            for (uint32_t i = 0; i < S().tracks[t].count; ++i) {
                const uint32_t mixed = (63352 + t * 104729 + (i / 2) * 15485863) * 2654435761u;
                S().tracks[t].points[i].cost =
                    keys == Keys::kCycled ? double((t + 3 * i) % 7) : double((mixed >> 7) % 5);
            }
        engine::testing::HoldTrackFits(hold);
        MeasureTrackHarmonics(context_);
        engine::testing::HoldTrackFits(true);
        std::vector<TrackPointMeasurement> out;
        for (uint32_t t = 0; t < S().trackCount; ++t)
            for (uint32_t i = 0; i < S().tracks[t].count; ++i)
                out.push_back(S().tracks[t].points[i].measurement);
        return out;
    };
    for (const Keys keys : {Keys::kLevels, Keys::kCycled, Keys::kShuffledPairs})
        for (double wobble : {0.0, 0.13, 0.7, 2.9}) {
            SCOPED_TRACE(::testing::Message() << wobble << ", keys " << int(keys));
            const std::vector<TrackPointMeasurement> inTurn = measure(false, wobble, keys);
            const std::vector<TrackPointMeasurement> held = measure(true, wobble, keys);
            ASSERT_EQ(held.size(), inTurn.size());
            int measured = 0, differ = 0;
            for (size_t i = 0; i < held.size(); ++i) {
                differ += std::memcmp(&held[i], &inTurn[i], sizeof held[i]) != 0;
                measured += inTurn[i].phaseA >= 0;
            }
            EXPECT_EQ(differ, 0);
            EXPECT_GT(measured, 300);
        }
}

}  // namespace
