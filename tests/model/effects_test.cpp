// Contour effects: the effect list, the pitch, level and harmonic routines,
// processed contours and phase re-alignment.
#include "model/effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "model/contour.h"
#include "model/contour_edits.h"
#include "model/globals.h"
#include "model/io/contour_io.h"
#include "model/io/record_io.h"
#include "model/model_fixture.h"

namespace {

using model_test::MakeContour;

// Pitch on the MIDI scale, with 440 Hz at 69 and 12 steps per octave. Fractions are kept; the
// frequency must be above 0 for the logarithm.
double PitchOfFrequency(double hz) {
    return 69.0 + 12.0 * std::log2(hz / 440.0);
}

double FrequencyOfPitch(double pitch) {
    return 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0);
}

// Serialises the contour so that two states can be compared in one step, covering whatever
// WriteContour stores.
std::vector<uint8_t> Bytes(const NoteContour* contour) {
    RecordWriter out;
    WriteContour(out, contour, 740, true);
    return out.bytes();
}

class Effects : public model_test::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        AddTrack(u"Effects");
        TrackRecord& track = g_tracks[0];
        track.secondsPerFrame = 0.01;  // 441-sample hop at 44.1 kHz
        track.hopSamples = 441;
        track.waveFormat.nSamplesPerSec = 44100;
        g_currentTrack = 0;
    }
    void TearDown() override {
        for (NoteContour* contour : owned_) FreeContour(contour);
        ModelTest::TearDown();
    }
    // Contours start at frame 0, so absolute frames and array indices agree in these tests.
    // Amplitudes start at 100 / harmonic number, hence the 100 expected for harmonic 0 below.
    NoteContour* Make(int32_t frames, int32_t harmonics, float hz, uint16_t flags = 0) {
        NoteContour* contour = MakeContour(0, frames, harmonics, hz, flags);
        owned_.push_back(contour);
        return contour;
    }
    // Runs the whole processing chain on a new contour and leaves the source alone. The result
    // belongs to the fixture, so tests must not free it.
    NoteContour* Derive(const NoteContour* source, int32_t purpose, bool voice = false,
                        int32_t remapRef = -1, bool fillGaps = false) {
        NoteContour* out = nullptr;
        EXPECT_TRUE(DeriveProcessedContour(source, &out, 1.0f, purpose, fillGaps, voice, remapRef,
                                           nullptr, 0.0f));
        owned_.push_back(out);
        return out;
    }
    std::vector<NoteContour*> owned_;
};

TEST_F(Effects, EffectListRules) {
    struct Step {
        uint32_t type;
        float amount;
        uint32_t variant;
        bool accepted;
    };
    struct Case {
        const char* name;
        uint16_t flags;
        std::vector<Step> steps;
        std::vector<std::pair<uint32_t, float>> expected;  // type, amount in order
    };
    // Amounts of one type add up in a single entry, and an entry whose sum vanishes is dropped:
    // glide +1 and -1 leave just the gain. Limits apply to the sum, so gate 5 + 5 is held at 7,
    // and pan 70000 at 65534. The vibrato threshold of 0.001 also absorbs float residue from 0.30
    // - 0.15 - 0.15. A step can be accepted and still add nothing.
    const std::vector<Case> cases = {
        {"vibrato twice accumulates", 0, {{1, 0.15f, 0, true}, {1, 0.15f, 0, true}}, {{1, 0.30f}}},
        {"vibrato removed below 0.001",
         0,
         {{1, 0.30f, 0, true}, {1, -0.15f, 0, true}, {1, -0.15f, 0, true}},
         {}},
        {"negative first vibrato, clean-up and no-action add nothing",
         0,
         {{1, -0.15f, 0, true}, {7, -1.0f, 0, true}, {6, -2.0f, 0, true}},
         {}},
        {"re-applied flatten moves to the end",
         0,
         {{2, 0, 2, true}, {1, 0.15f, 0, true}, {2, 0, 2, true}},
         {{1, 0.15f}, {2, 0}}},
        {"glide accumulates and vanishes at zero",
         0,
         {{3, 1, 1, true}, {3, -1, 1, true}, {4, 3, 1, true}},
         {{4, 3}}},
        {"pan and gate are clamped",
         0,
         {{5, 70000, 1, true}, {10, 5, 0, true}, {10, 5, 0, true}},
         {{5, 65534}, {10, 7}}},
        {"steady accepts gain, pan and gate only",
         kContourSteady,
         {{1, 0.15f, 0, false},
          {2, 0, 2, false},
          {3, 1, 1, false},
          {7, 1, 0, false},
          {8, 1, 0, false},
          {9, 1, 0, false},
          {4, 2, 1, true},
          {5, 10, 1, true},
          {10, 2, 0, true}},
         {{4, 2}, {5, 10}, {10, 2}}},
        {"unknown types are refused", 0, {{0, 1, 0, false}, {11, 1, 0, false}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh contour per case, since the effect list is part of the contour and would carry
        // over.
        NoteContour* contour = Make(4, 2, 220.0f, c.flags);
        for (const Step& step : c.steps)
            EXPECT_EQ(step.accepted,
                      AdjustContourEffect(contour, step.type, step.amount, step.variant, 0.0f));
        // Stops here on a wrong count, so the loop does not compare entries beyond the stored
        // list.
        ASSERT_EQ(c.expected.size(), contour->effectCount);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(c.expected[i].first, contour->effects[i].type);
            EXPECT_NEAR(c.expected[i].second, contour->effects[i].amount, 1e-5);
        }
    }
}

TEST_F(Effects, TheListHoldsEightAndReportsPitchKinds) {
    NoteContour* contour = Make(4, 2, 220.0f);
    EXPECT_FALSE(HasPitchEffect(contour));
    // Glide (3) and vibrato (1) come last on purpose: they take indices 6 and 7, so a search for
    // pitch kinds has to pass six other entries first.
    for (uint32_t type : {4u, 5u, 6u, 7u, 8u, 10u, 3u, 1u})
        EXPECT_TRUE(AdjustContourEffect(contour, type, 1.0f, 1, 0.0f));
    EXPECT_EQ(8, contour->effectCount);
    // A ninth type finds no room, while type 4 already has an entry and needs none.
    EXPECT_FALSE(AdjustContourEffect(contour, 9, 1.0f, 1, 0.0f));
    EXPECT_TRUE(AdjustContourEffect(contour, 4, 1.0f, 1, 0.0f));  // adjusting still works
    // Neither a valid index nor the -1 used for "none", so a missing write to the index would
    // show.
    int32_t index = -2;
    EXPECT_TRUE(HasPitchEffect(contour, &index));
    EXPECT_EQ(6, index);
    RemoveContourEffect(contour, 6);
    RemoveContourEffect(contour, 42);
    // Removal closes the gap, moving vibrato from index 7 to 6. A value that matches nothing, such
    // as 42, changes nothing.
    EXPECT_EQ(7, contour->effectCount);
    EXPECT_EQ(1u, contour->effects[6].type);
    EXPECT_FALSE(HasPitchEffect(nullptr, &index));
    EXPECT_EQ(-1, index);
}

TEST_F(Effects, SteadyContoursSkipPitchKinds) {
    NoteContour* contour = Make(8, 2, 220.0f, kContourSteady);
    // As read from a file: a steady contour that carries pitch kinds.
    contour->effects[0] = {kEffectVibrato, 2.0f, 5.0f, 0};
    contour->effects[1] = {kEffectGain, 10.0f, 0.0f, 1};
    contour->effectCount = 2;
    // The vibrato entry is passed over and the gain after it still applies, so skipping one entry
    // must not end the walk through the list.
    ApplyContourEffects(contour, false, 1.0f, nullptr, 0.0f);
    EXPECT_FLOAT_EQ(220.0f, contour->frequency[0]);
    EXPECT_EQ(1000, contour->harmonics[0]->amplitude[3]);  // 100 x 10^(10/10)
}

TEST_F(Effects, ScaleSnapSearchesOnTheSideOfThePitch) {
    struct Case {
        double pitch;
        uint32_t mask;
        int32_t target;
    };
    // Mask bit b allows pitch class b, counted from C. The side is chosen by comparing the pitch
    // with its nearest semitone, and the search then runs that way only. So 61.4 goes up to 72,
    // although C at 60 is closer.
    const Case cases[] = {
        {61.4, 0x001, 72},  // n = 61, p >= n: upward to the next C
        {60.6, 0x001, 60},  // n = 61, p < n: downward
        {61.2, 0x002, 61},  // C# allowed
        {64.0, 0x010, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        NoteContour* contour = Make(6, 3, static_cast<float>(FrequencyOfPitch(c.pitch)));
        EXPECT_TRUE(SnapContourPitchToScale(contour, c.mask, 0.0f, 0.0f));
        for (int32_t i = 0; i < 6; ++i) {
            EXPECT_NEAR(c.target, PitchOfFrequency(contour->frequency[i]), 1e-3);
            // Harmonic 3 must move by the same ratio as the fundamental, or the contour would no
            // longer be harmonic.
            EXPECT_NEAR(3 * contour->frequency[i], contour->harmonics[2]->frequency[i], 0.01);
        }
    }
    NoteContour* silent = Make(4, 2, 300.0f);
    // With all amplitudes at 0 both calls report no change and the frequency stays at 300.
    for (int32_t k = 0; k < 2; ++k) std::fill_n(silent->harmonics[k]->amplitude, 4, 0);
    EXPECT_FALSE(SnapContourPitchToScale(silent, 1, 0.0f, 0.0f));
    EXPECT_FALSE(SnapContourPitchToScale(silent, 0, 0.0f, 0.0005f));
    EXPECT_FLOAT_EQ(300.0f, silent->frequency[0]);
}

TEST_F(Effects, PitchCorrectionVariants) {
    NoteContour* contour = Make(5, 2, static_cast<float>(FrequencyOfPitch(57.3)));
    contour->frequency[2] = static_cast<float>(FrequencyOfPitch(57.6));
    NoteContour* each = nullptr;
    // The duplicate is taken first, because correction works in place and the second half needs
    // the uncorrected pitches.
    ASSERT_TRUE(DuplicateContour(contour, &each, false));
    owned_.push_back(each);
    // With no scale mask and no shift, each frame goes to its own nearest semitone: 57.3 to 57 and
    // 57.6 to 58.
    EXPECT_TRUE(SnapContourPitchToScale(each, 0, 0.0f, 0.0f));
    EXPECT_NEAR(57.0, PitchOfFrequency(each->frequency[0]), 1e-3);
    EXPECT_NEAR(58.0, PitchOfFrequency(each->frequency[2]), 1e-3);
    // A log shift keeps inflections.
    EXPECT_TRUE(SnapContourPitchToScale(contour, 0, 0.0f, std::log(2.0f)));
    EXPECT_NEAR(69.3, PitchOfFrequency(contour->frequency[0]), 1e-3);
    EXPECT_NEAR(69.6, PitchOfFrequency(contour->frequency[2]), 1e-3);
}

TEST_F(Effects, GlideWithoutAmountMovesTwoSemitonesOverTheNote) {
    NoteContour* contour = Make(50, 2, 220.0f);  // 0.5 s
    // An amount of 0 selects two semitones spread over the length of the note. Over 0.5 s that is
    // 4 semitones per second, or 0.04 per 10 ms frame, reaching 1.96 at frame 49.
    ApplyPitchCurve(contour, GlideUpCurve, 0.0f, 0.0f, 1.0f);
    for (int32_t i = 0; i < 50; ++i) {
        EXPECT_NEAR(PitchOfFrequency(220.0) + 4.0 * i * 0.01,
                    PitchOfFrequency(contour->frequency[i]), 1e-3);
        EXPECT_NEAR(2 * contour->frequency[i], contour->harmonics[1]->frequency[i], 0.01);
    }
    // The downward curve with the same default cancels the upward one frame by frame.
    ApplyPitchCurve(contour, GlideDownCurve, 0.0f, 0.0f, 1.0f);
    EXPECT_NEAR(PitchOfFrequency(220.0), PitchOfFrequency(contour->frequency[49]), 1e-3);
}

TEST_F(Effects, VibratoStaysWithinTheAnalysisLimits) {
    for (float hz : {22.0f, 440.0f, 4100.0f}) {
        SCOPED_TRACE(hz);
        NoteContour* contour = Make(100, 1, hz);
        contour->frequency[10] = 0.0f;  // a frame without pitch stays so
        ApplyPitchCurve(contour, VibratoCurve, 3.0f, 5.0f, 1.0f);
        EXPECT_EQ(0.0f, contour->frequency[10]);
        float lowest = 1e9f, highest = 0;
        for (int32_t i = 0; i < 100; ++i) {
            // The frame without pitch would otherwise count as the lowest value and break the
            // lower limit.
            if (i == 10) continue;
            lowest = std::min(lowest, contour->frequency[i]);
            highest = std::max(highest, contour->frequency[i]);
        }
        EXPECT_GE(lowest, 21.0f);
        EXPECT_LE(highest, 4186.0f);
        // The limits may clip the swing but not flatten it. At 22 Hz at most 1 Hz is available
        // downward, so most of the required 2.2 Hz must come from above; at 4100 Hz it is the
        // other way round.
        EXPECT_GT(highest - lowest, 0.1f * hz);
    }
}

TEST_F(Effects, GainAndPan) {
    NoteContour* contour = Make(3, 2, 220.0f);
    contour->harmonics[0]->amplitude[1] = 60000;
    contour->frameWord[0] = 32000;
    contour->frameWord[1] = -100;
    // Gain scales amplitude by 10^(amount / 10): 3 gives 1.995, so 100 becomes 200 after rounding.
    // 60000 would become about 119700 and is held at the 16-bit maximum instead of wrapping.
    ApplyContourGain(contour, 3.0f);
    EXPECT_EQ(static_cast<uint16_t>(100 * std::pow(10.0, 0.3) + 0.5),
              contour->harmonics[0]->amplitude[0]);
    EXPECT_EQ(65535, contour->harmonics[0]->amplitude[1]);
    // 32000 + 1000 would overflow the signed word, so the sum is limited before it is stored.
    OffsetContourPan(contour, 1000);
    EXPECT_EQ(32767, contour->frameWord[0]);
    EXPECT_EQ(900, contour->frameWord[1]);
    // The lower limit is -32767, not -32768, which keeps the pan range symmetric.
    OffsetContourPan(contour, -70000);
    EXPECT_EQ(-32767, contour->frameWord[1]);
}

TEST_F(Effects, GateSilencesFramesBelowTheQuantile) {
    NoteContour* contour = Make(384, 1, 220.0f);
    for (int32_t i = 0; i < 384; ++i) contour->harmonics[0]->amplitude[i] = uint16_t(i + 1);
    // 384 frames taken in steps of three give 128 sampled levels, and amount 4 picks the one at
    // sorted index 64: 1 + 3 x 64 = 193. The comparison is strict, so the frame at exactly 193
    // stays.
    GateContourFrames(contour, 4.0f);
    // Every third frame sampled (levels 1, 4, ..., 382); the 65th smallest
    // is 193, so frames 0..191 fall silent.
    EXPECT_EQ(0, contour->harmonics[0]->amplitude[191]);
    EXPECT_EQ(193, contour->harmonics[0]->amplitude[192]);
}

TEST_F(Effects, GateStaysInsideItsSampleForEveryLength) {
    // The lengths cover fewer frames than a full sample of 128 as well as lengths that do not
    // divide evenly. Amounts -3 and 12 lie outside the gate's range and must not push the sorted
    // index out of the sample.
    for (int32_t frames : {1, 2, 4, 129, 255, 383, 1000}) {
        for (float amount : {-3.0f, 1.0f, 7.0f, 12.0f}) {
            SCOPED_TRACE(testing::Message() << frames << " frames, amount " << amount);
            NoteContour* contour = Make(frames, 2, 220.0f);
            for (int32_t i = 0; i < frames; ++i)
                contour->harmonics[0]->amplitude[i] = uint16_t((i * 37) % 500 + 1);
            // Read before gating, which changes the amplitudes in place.
            const uint16_t loudest = *std::max_element(contour->harmonics[0]->amplitude,
                                                       contour->harmonics[0]->amplitude + frames);
            GateContourFrames(contour, amount);
            // The threshold is a sampled level, so the loudest frame stays.
            EXPECT_EQ(loudest, *std::max_element(contour->harmonics[0]->amplitude,
                                                 contour->harmonics[0]->amplitude + frames));
        }
    }
    NoteContour* empty = Make(0, 1, 220.0f);
    // An empty contour has no level to pick, so this call has to return without indexing the
    // sample.
    GateContourFrames(empty, 4.0f);
}

TEST_F(Effects, HarmonicCleanUpLimitsAndShapes) {
    struct Case {
        float amount;
        int32_t harmonics;
    };
    for (const Case& c : {Case{3, 48}, Case{4, 24}, Case{5, 16}, Case{11, 2}, Case{20, 1}}) {
        SCOPED_TRACE(c.amount);
        NoteContour* contour = Make(6, 48, 110.0f);
        // The loud harmonic moves between indices 1, 2 and 3 from frame to frame, so the frames
        // differ in shape and the averaging has something to even out.
        for (int32_t i = 0; i < 6; ++i)
            contour->harmonics[i % 3 + 1]->amplitude[i] = uint16_t(400 + 50 * i);
        NoteContour* levelOne = nullptr;
        ASSERT_TRUE(DuplicateContour(contour, &levelOne, false));
        owned_.push_back(levelOne);
        // Amount 1 applies the template step without limiting the harmonics. Its result is the
        // input from which the expected values for larger amounts are worked out below.
        ProcessContourHarmonics(levelOne, 1.0f, 1.0f);
        ProcessContourHarmonics(contour, c.amount, 1.0f);
        // The loops below index by this count, so a mismatch ends the test.
        ASSERT_EQ(c.harmonics, contour->harmonicCount);
        // Mean shape of the templated frames over the kept harmonics.
        double shape[kMaxHarmonics] = {};
        double sum = 0;
        for (int32_t i = 0; i < 6; ++i)
            for (int32_t k = 0; k < c.harmonics; ++k) {
                shape[k] += levelOne->harmonics[k]->amplitude[i];
                sum += levelOne->harmonics[k]->amplitude[i];
            }
        for (int32_t i = 0; i < 6; ++i) {
            double total = 0;
            for (int32_t k = 0; k < c.harmonics; ++k) total += levelOne->harmonics[k]->amplitude[i];
            for (int32_t k = 0; k < c.harmonics; ++k) {
                const double templated = levelOne->harmonics[k]->amplitude[i];
                // Each frame's total is shared out by the average shape, but a harmonic can only
                // be lowered. With a share of 0.25 and a total of 800, a harmonic at 300 drops to
                // 200, while one at 150 stays.
                const double expected = std::min(shape[k] / sum * total, templated);
                // Half a unit for rounding to whole amplitudes, with a little slack.
                EXPECT_NEAR(expected, contour->harmonics[k]->amplitude[i], 0.51);
            }
        }
    }
}

TEST_F(Effects, RecognitionAndLevelCopiesIgnoreEffects) {
    NoteContour* source = Make(20, 4, 220.0f);
    ASSERT_TRUE(AdjustContourEffect(source, kEffectGain, 6.0f, 1, 0.0f));
    ASSERT_TRUE(AdjustContourEffect(source, kEffectGlide, 3.0f, 1, 0.0f));
    // Taken after the effects are added, so the final comparison covers the effect list as well as
    // the frame data.
    const std::vector<uint8_t> before = Bytes(source);
    // The last frame is checked because the glide has moved furthest there.
    for (int32_t purpose : {kPurposeRecognition, kPurposeLevel}) {
        NoteContour* copy = Derive(source, purpose);
        EXPECT_FLOAT_EQ(220.0f, copy->frequency[19]);
        EXPECT_EQ(100, copy->harmonics[0]->amplitude[19]);
    }
    NoteContour* played = Derive(source, kPurposePlayback);
    // The glide amount is in semitones per second, so frame 19 at 0.19 s is 0.57 semitones up.
    // Gain 6 multiplies by 3.98, taking 100 to about 398.
    EXPECT_NEAR(PitchOfFrequency(220.0) + 3 * 0.19, PitchOfFrequency(played->frequency[19]), 1e-3);
    EXPECT_GT(played->harmonics[0]->amplitude[19], 350);
    NoteContour* voiced = Derive(source, kPurposePlayback, true, 0);
    EXPECT_EQ(kMaxHarmonics, voiced->harmonicCount);
    EXPECT_EQ(before, Bytes(source));
}

TEST_F(Effects, HarmonyVoiceKeepsPitchesAbove108) {
    NoteContour* source = Make(4, 2, static_cast<float>(FrequencyOfPitch(90)));
    source->frequency[1] = static_cast<float>(FrequencyOfPitch(80));
    // Make tuned the harmonics to pitch 90, so harmonic 1 has to be retuned for this frame by
    // hand.
    source->harmonics[1]->frequency[1] = 2 * source->frequency[1];
    source->flags = 0x0001;  // voice mode 4: +24 semitones
    // The limit is tested frame by frame. Frame 0 is left as it was in pitch and in level, while
    // frame 1 gets both the shift and the voice gain.
    NoteContour* copy = Derive(source, kPurposeRecognition, true);
    EXPECT_NEAR(90.0, PitchOfFrequency(copy->frequency[0]), 1e-3);  // 114 > 108: unshifted
    EXPECT_EQ(100, copy->harmonics[0]->amplitude[0]);
    EXPECT_NEAR(104.0, PitchOfFrequency(copy->frequency[1]), 1e-3);
    EXPECT_NEAR(2 * copy->frequency[1], copy->harmonics[1]->frequency[1], 0.05);
    EXPECT_EQ(90, copy->harmonics[0]->amplitude[1]);  // trunc(100 x 0.9)
}

TEST_F(Effects, VoiceModeTable) {
    struct Case {
        uint16_t flags;
        int32_t semitones;
        float gain;
    };
    // The mode reads as bits 8 and 9 plus four times bit 0: 0x0201 is 2 + 4 = 6, or -24 semitones.
    // Modes 0 and 7 do not shift the pitch but still lower the level to 0.9.
    const Case cases[] = {{0x0000, 0, 0.9f},   {0x0100, 4, 0.7f},  {0x0200, 3, 0.7f},
                          {0x0300, 12, 0.9f},  {0x0001, 24, 0.9f}, {0x0101, -12, 0.9f},
                          {0x0201, -24, 0.9f}, {0x0301, 0, 0.9f}};
    for (const Case& c : cases) {
        int32_t semitones;
        float gain;
        ContourVoice(c.flags, &semitones, &gain);
        EXPECT_EQ(c.semitones, semitones) << c.flags;
        EXPECT_FLOAT_EQ(c.gain, gain) << c.flags;
    }
}

TEST_F(Effects, EnvelopeRemapKeepsTheProfileOverFrequency) {
    // A linear profile is reproduced exactly by the triangle-free weights:
    // new harmonic n gathers K times the old envelope at (n - 1) K + 1.
    for (float ratio : {2.0f, 1.5f}) {
        SCOPED_TRACE(ratio);
        NoteContour* source = Make(3, 48, 100.0f);
        for (int32_t k = 0; k < 48; ++k)
            for (int32_t i = 0; i < 3; ++i)
                source->harmonics[k]->amplitude[i] = uint16_t(1000 - 10 * k);
        source->pitchRatio = ratio;
        NoteContour* copy = Derive(source, kPurposePlayback, false, 0);
        // Harmonic 1 and those near the top are left out because their gathering window, K wide,
        // would reach past harmonic 1 or 48. At ratio 2 the last one checked is 24, centred on old
        // harmonic 47.
        for (int32_t n = 2; (n - 1) * ratio + 1 + ratio / 2 <= 48; ++n) {
            // For ratio 2, harmonic 2 is centred on old harmonic 3, whose amplitude is 980, so
            // 1960 is expected. For ratio 1.5 the centre is 2.5, giving 1.5 x 985 = 1477.5.
            const double at = (n - 1) * ratio + 1;  // harmonic number, amplitude 1010 - 10 j
            EXPECT_NEAR(ratio * (1010 - 10 * at), copy->harmonics[n - 1]->amplitude[1], 1.0)
                << "harmonic " << n;
        }
        NoteContour* display = Derive(source, kPurposeDisplay, false, 0);
        EXPECT_EQ(990, display->harmonics[1]->amplitude[1]);  // no re-map off playback
    }
}

TEST_F(Effects, InharmonicityFollowsThePitchEdit) {
    NoteContour* source = Make(4, 3, 440.0f);
    float analysed = 220.0f;
    // The array holds the bit pattern of a float, so the value is copied bytewise; an assignment
    // could convert it.
    for (int32_t i = 0; i < 4; ++i) std::memcpy(&source->analysedFrequency[i], &analysed, 4);
    source->inharmonicity = 0.001f;
    source->candidates[0].instrumentId = 3;
    NoteContour* copy = Derive(source, kPurposeDisplay);
    // The pitch now lies 12 semitones above the analysed one. The divisor is log10 of 2, so the
    // factor equals 10^(12 x 0.038), about 2.86, and 0.001 becomes about 0.00286.
    EXPECT_NEAR(0.001 * std::pow(2.0, 12 * 0.038 / 0.3010299956639812), copy->inharmonicity, 1e-6);
    source->candidates[0].instrumentId = 20;  // only a lowered pitch scales it then
    NoteContour* other = Derive(source, kPurposeDisplay);
    EXPECT_FLOAT_EQ(0.001f, other->inharmonicity);
}

TEST_F(Effects, GapsAreFilledUnlessTheContourTurnsItOff) {
    NoteContour* source = Make(5, 1, 0.0f);
    source->frequency[2] = 300.0f;
    source->frequency[4] = 330.0f;
    NoteContour* filled = Derive(source, kPurposeDisplay);
    // Leading gaps take the first pitch that follows, later ones repeat the pitch before them.
    // Frame 3 therefore gets 300, not a value between 300 and 330.
    const float expected[] = {300, 300, 300, 300, 330};
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(expected[i], filled->frequency[i]);
    // The flag stops filling for playback, but an explicit fillGaps request or the display purpose
    // still fills.
    source->flags |= kContourNoGapFill;
    EXPECT_EQ(0.0f, Derive(source, kPurposePlayback)->frequency[0]);
    EXPECT_EQ(300.0f, Derive(source, kPurposeLevel, false, -1, true)->frequency[0]);
    EXPECT_EQ(300.0f, Derive(source, kPurposeDisplay)->frequency[0]);
    // With no pitch in any frame there is nothing to copy from, and 440 Hz is used.
    NoteContour* silent = Make(3, 1, 0.0f);
    EXPECT_EQ(440.0f, Derive(silent, kPurposeDisplay)->frequency[1]);
}

TEST_F(Effects, RealignedPhasesRunOnFromThePredecessor) {
    const float hz = 200.0f;
    NoteContour* before = Make(10, 2, hz);
    RecomputeContourPhases(before, 0, 1.0f, false);
    NoteContour* after = Make(10, 2, hz);
    RecomputeContourPhases(after, 0, 1.0f, false);  // restarts at phase 0: a jump
    RealignContourPhases(after, false, 1.0f, nullptr, 0.0f, before, 1.0f);
    for (int32_t k = 0; k < 2; ++k) {
        const double step = 441 * 2 * M_PI * hz * (k + 1) / 44100;
        // Starts from the predecessor's last stored phase. The loop advances before it compares,
        // so frame 0 of the new contour must be one step past frame 9 of the old one.
        double expected = (before->harmonics[k]->phase[9] & 0xFFFF) / 10000.0;
        for (int32_t i = 0; i < 10; ++i) {
            expected = WrapPhase(expected + step);
            const double got = (after->harmonics[k]->phase[i] & 0xFFFF) / 10000.0;
            double difference = std::fabs(got - expected);
            difference = std::min(difference, 2 * M_PI - difference);
            EXPECT_LT(difference, 1e-3) << "harmonic " << k << " frame " << i;
        }
    }
    // Steady contours are left alone entirely: neither the phases nor the inharmonicity may
    // change.
    NoteContour* steady = Make(4, 1, hz, kContourSteady);
    steady->harmonics[0]->phase[2] = 1234;
    steady->inharmonicity = 0.5f;
    RealignContourPhases(steady, true, 1.0f, nullptr, 0.0f, before, 1.0f);
    EXPECT_EQ(1234u, steady->harmonics[0]->phase[2]);
    EXPECT_EQ(0.5f, steady->inharmonicity);
}

TEST_F(Effects, PitchEffectsReFitPhasesAgainstTheUntouchedContour) {
    NoteContour* contour = Make(30, 1, 200.0f);
    // Gives the contour phases that match its unedited frequency, the state against which the
    // re-fit is made.
    RecomputeContourPhases(contour, 0, 1.0f, false);
    ASSERT_TRUE(AdjustContourEffect(contour, kEffectGlide, 12.0f, 1, 0.0f));
    bool changed = false;
    // Works in place. The flag starts out false, so true can only come from this call.
    ApplyContourEffects(contour, false, 1.0f, &changed, 0.0f);
    EXPECT_TRUE(changed);
    // Each frame's phase advances by the new frequency of the frame before.
    for (int32_t i = 1; i < 30; ++i) {
        // At 12 semitones per second frame 1 is at about 201.39 Hz, so frame 2 lies 2.0139 turns
        // later, which is 0.087 radian after wrapping.
        const double step = 441 * 2 * M_PI * contour->frequency[i - 1] / 44100;
        // Each step starts from the stored phase of the frame before, so rounding errors do not
        // add up over the 30 frames.
        const double expected =
            WrapPhase((contour->harmonics[0]->phase[i - 1] & 0xFFFF) / 10000.0 + step);
        const double got = (contour->harmonics[0]->phase[i] & 0xFFFF) / 10000.0;
        double difference = std::fabs(got - expected);
        difference = std::min(difference, 2 * M_PI - difference);
        EXPECT_LT(difference, 2e-3) << i;
    }
}

}  // namespace
