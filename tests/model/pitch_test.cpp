/*
 * Checks the pitch analysis on small synthetic contours whose expected results can be worked out
 * by hand. The first fixture builds a contour from a plain list of frequencies and frees it after
 * the test; the tests then ask for its representative pitch, or run the vibrato and jump removal
 * on it with a mask of one byte per frame. The second fixture adds notes slightly off their MIDI
 * pitch and checks when the semitone correction renumbers them. Both rest on global track 0 with
 * 0.01 seconds per frame, which turns frame counts into times.
 */
#include "model/pitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/contour.h"
#include "model/globals.h"
#include "model/internal/alloc.h"
#include "model/model_fixture.h"
#include "model/tracks.h"

namespace model_test {
namespace {

// Track 0 must exist and be current before a contour is analysed, because its frame period and
// frequency step are read from the global track table.
class Pitch : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        AddTrack(u"T");
        g_currentTrack = 0;
        g_tracks[0].secondsPerFrame = 0.01;
        g_tracks[0].fineStepHz = 10.0f;
    }
    void TearDown() override {
        // The contours were never attached to a note, so they are freed here, before the base
        // class takes the model down.
        for (NoteContour* contour : owned_) FreeContour(contour);
        ModelTest::TearDown();
    }
    // One harmonic that follows the fundamental; frames from firstFrame.
    NoteContour* WithFrequencies(int32_t firstFrame, const std::vector<float>& hz) {
        NoteContour* contour = MakeContour(firstFrame, static_cast<int32_t>(hz.size()), 1, 0.0f);
        owned_.push_back(contour);
        // The fundamental and the harmonic get the same values, so a test can tell whether an edit
        // reached both arrays.
        for (size_t i = 0; i < hz.size(); ++i)
            contour->frequency[i] = contour->harmonics[0]->frequency[i] = hz[i];
        return contour;
    }
    std::vector<float> Frequencies(const NoteContour* contour) {
        return std::vector<float>(contour->frequency, contour->frequency + ContourFrames(contour));
    }
    // A triangle vibrato of +-20 Hz around 440 with an 8-frame period.
    static std::vector<float> Vibrato(int frames) {
        // The extremes lie at indices 2 (460 Hz) and 6 (420 Hz) of a period, so a half-period is 4
        // frames long.
        static const float kOffsets[] = {0, 10, 20, 10, 0, -10, -20, -10};
        std::vector<float> hz;
        for (int i = 0; i < frames; ++i) hz.push_back(440.0f + kOffsets[i % 8]);
        return hz;
    }
    std::vector<NoteContour*> owned_;
};

TEST_F(Pitch, MiddleRangeAndFallbacks) {
    // 4 frames: edge 1, the middle two frames decide.
    EXPECT_NEAR(440.0f, ContourRepresentativePitch(WithFrequencies(0, {100, 440, 440, 1000}), 0),
                0.01f);
    // 2 frames: edge 0, both are used (equal weights: the mean pitch).
    const float both = ContourRepresentativePitch(WithFrequencies(0, {440, 466.16376f}), 0);
    // The mean is taken in pitch, not in hertz: 440 and 466.16 are a semitone apart, and 440 x
    // 2^(1/24) = 452.89, where the plain average would be 453.08.
    EXPECT_NEAR(452.89f, both, 0.05f);
    // With no voiced frame and no guess, the result falls back to 440 Hz instead of 0; 0 is the
    // answer for a null contour.
    EXPECT_EQ(440.0f, ContourRepresentativePitch(WithFrequencies(0, {0, 0, 0, 0, 0}), 0));
    // Nothing within a semitone of the guess: the guess itself.
    EXPECT_EQ(220.0f, ContourRepresentativePitch(WithFrequencies(0, {440, 440, 440, 440}), 220));
    EXPECT_EQ(0.0f, ContourRepresentativePitch(nullptr, 0));
}

TEST_F(Pitch, ConstantPitchWhateverTheAmplitudes) {
    NoteContour* contour = WithFrequencies(3, std::vector<float>(50, 440.0f));
    // Scatters the weights between 0 and 2999: frame 0 gets 0, frame 1 gets 1919, frame 2 gets
    // 838. With one constant pitch no weighting may move the result.
    for (int32_t i = 0; i < 50; ++i)
        contour->harmonics[0]->amplitude[i] = static_cast<uint16_t>((i * 7919) % 3000);
    const std::vector<float> before = Frequencies(contour);
    EXPECT_NEAR(440.0f, ContourRepresentativePitch(contour, 0), 0.001f);
    EXPECT_EQ(before, Frequencies(contour));  // the contour itself is not changed
}

TEST_F(Pitch, FailedCopyGivesZero) {
    NoteContour* contour = WithFrequencies(0, std::vector<float>(10, 440.0f));
    // Armed after the contour is built, so the allocation that fails is the working copy, not the
    // contour itself.
    model_testing::FailAllocations(0);
    EXPECT_EQ(0.0f, ContourRepresentativePitch(contour, 0));
}

TEST_F(Pitch, FinishedVibratoRunIsFlattened) {
    std::vector<float> hz = Vibrato(40);
    hz.insert(hz.end(), 10, 600.0f);  // the run ends at frame 50
    NoteContour* contour = WithFrequencies(10, hz);
    std::vector<uint8_t> mask(hz.size(), 0);
    FlattenPitchOscillation(contour, mask.data());
    // Half-period 12..16: the mean of frames 10..16 less the swing / 3.5.
    const float first = 3090.0f / 7 - 30 / 3.5f;
    // The mean is (440+450+460+450+440+430+420) / 7 = 441.43, less 8.57 gives 432.86 Hz. Frame 16,
    // where two half-periods meet, is left to the mask check below.
    for (int32_t f = 12; f <= 15; ++f) {
        EXPECT_NEAR(first, ContourFundamentalAt(contour, f), 0.01f) << f;
        EXPECT_NEAR(first, ContourHarmonicFrequency(contour, 0, f, 0), 0.01f) << f;
    }
    // Half-period 16..20: the mean of frames 17..20.
    for (int32_t f = 17; f <= 19; ++f)
        EXPECT_NEAR(445.0f - 30 / 3.5f, ContourFundamentalAt(contour, f), 0.01f) << f;
    // The mask counts from the contour's first frame, hence f - 10. Flattening runs from the first
    // peak (frame 12) to the last trough (frame 48); frame 49 still belongs to the vibrato but
    // lies after the last extreme and keeps its value.
    for (int32_t f = 10; f < 60; ++f) {
        const bool flattened = f >= 12 && f <= 48;
        EXPECT_EQ(flattened ? kMaskFlattened : 0, mask[f - 10]) << f;
        if (!flattened) {
            EXPECT_EQ(hz[f - 10], ContourFundamentalAt(contour, f)) << f;
        }
    }
}

TEST_F(Pitch, UnfinishedOrShortRunsAreLeftAlone) {
    struct Case {
        const char* label;
        std::vector<float> hz;
    };
    // Extremes at indices 2, 6 and 10 enclose two half-periods. The run does end here, at the 600
    // Hz frames, so its shortness is what spares it.
    std::vector<float> twoHalves = Vibrato(12);
    twoHalves.insert(twoHalves.end(), 6, 600.0f);
    for (const Case& c : {Case{"run still going at the end", Vibrato(50)},
                          Case{"only two half-periods", twoHalves}}) {
        SCOPED_TRACE(c.label);
        NoteContour* contour = WithFrequencies(10, c.hz);
        std::vector<uint8_t> mask(c.hz.size(), 0);
        FlattenPitchOscillation(contour, mask.data());
        EXPECT_EQ(c.hz, Frequencies(contour));
        EXPECT_EQ(std::vector<uint8_t>(c.hz.size(), 0), mask);
    }
}

TEST_F(Pitch, ShortExcursionReturnsToTheStablePitch) {
    std::vector<float> hz(60, 440.0f);
    const float glide[] = {455, 470, 485, 500, 485, 470, 455};
    // Frames 31 to 37 climb to 500 Hz at frame 34 and fall back; frame 38 is the first one at 440
    // again.
    for (int i = 0; i < 7; ++i) hz[31 + i] = glide[i];
    NoteContour* contour = WithFrequencies(0, hz);
    std::vector<uint8_t> mask(hz.size(), 0);
    RemovePitchJumps(contour, mask.data());
    // Walking backward, the falling side (34..38) is the excursion found
    // against the long stable region after it.
    for (int32_t f = 34; f <= 38; ++f) {
        EXPECT_NEAR(440.0f, ContourFundamentalAt(contour, f), 0.01f) << f;
        EXPECT_NEAR(440.0f, ContourHarmonicFrequency(contour, 0, f, 0), 0.05f) << f;
        EXPECT_EQ(kMaskExcluded, mask[f]) << f;
    }
    for (int32_t f = 31; f <= 33; ++f) {
        EXPECT_EQ(hz[f], ContourFundamentalAt(contour, f)) << f;
        EXPECT_EQ(0, mask[f]) << f;
    }

    // The representative pitch keeps to the stable 440 Hz.
    NoteContour* fresh = WithFrequencies(0, hz);
    // A new contour is needed because the first one has already been changed by RemovePitchJumps.
    EXPECT_NEAR(440.0f, ContourRepresentativePitch(fresh, 0), 1.0f);
}

TEST_F(Pitch, ExcursionNeedsAStableRegionBehindIt) {
    // The glide covers frames 4 to 10, which leaves 11 to 19 as the region behind it.
    std::vector<float> hz(20, 440.0f);  // only 9 stable frames after the glide
    const float glide[] = {455, 470, 485, 500, 485, 470, 455};
    for (int i = 0; i < 7; ++i) hz[4 + i] = glide[i];
    NoteContour* contour = WithFrequencies(0, hz);
    std::vector<uint8_t> mask(hz.size(), 0);
    RemovePitchJumps(contour, mask.data());
    EXPECT_EQ(hz, Frequencies(contour));
}

class SemitoneCorrection : public Pitch {
protected:
    void SetUp() override {
        Pitch::SetUp();
        g_tracks[0].flags = kTrackChordSpread;
        g_tracks[0].frameCount = 10000;  // 100 seconds
    }
    // A note ending at notatedEnd with one entry off its MIDI pitch 60 by d.
    NoteRecord& Off(float notatedEnd, float d, uint32_t rhythmState = 0) {
        NoteRecord& note = AddNote(0, notatedEnd - 1, notatedEnd, 60);
        // MIDI 60 lies 51 semitones above 13.75 Hz, which gives 261.63 Hz. An offset d of 0.4 then
        // makes 264.65 Hz, and -0.4 makes 258.60 Hz.
        const float reference = 13.75f * std::pow(2.0f, 51.0f / 12.0f);
        note.chord[0].frequency = reference * (1 + d / 34.634308f);
        note.notatedEnd = notatedEnd;
        note.rhythmState = rhythmState;
        return note;
    }
    std::vector<int> Pitches() {
        std::vector<int> pitches;
        const NoteList& list = g_tracks[0].noteLists[0];
        for (uint32_t i = 0; i < list.count; ++i)
            pitches.push_back(list.notes[i].chord[0].midiPitch);
        return pitches;
    }
};

TEST_F(SemitoneCorrection, MinorityMovesTowardTheMajority) {
    // The track ends at 100 seconds, so counting starts at 80. These two get rhythmState 1 by
    // hand, because the loop at the end expects 1 throughout the list.
    Off(10, 0.4f, 1);  // older than the last 20 seconds: neither counted nor changed
    Off(11, 0.4f, 1);
    const float d[] = {-0.4f, -0.4f, 0.4f, -0.4f, -0.4f, -0.4f, 0.4f, -0.4f, -0.4f, -0.4f};
    // Eight of ten lie below their pitch. The two above it move up to 61, which puts them below
    // their pitch as well, like the majority.
    for (int i = 0; i < 10; ++i) Off(85.0f + i, d[i]);
    CorrectTrackSemitoneOffset(-1);
    EXPECT_EQ(std::vector<int>({60, 60, 60, 60, 61, 60, 60, 60, 61, 60, 60, 60}), Pitches());
    const NoteList& list = g_tracks[0].noteLists[0];
    // The ten counted notes started with 0, so the correction marks the ones whose pitch it kept
    // too.
    for (uint32_t i = 0; i < list.count; ++i) EXPECT_EQ(1u, list.notes[i].rhythmState) << i;
}

TEST_F(SemitoneCorrection, NothingChangesBelowTheThresholds) {
    struct Case {
        const char* label;
        uint8_t flags;
        std::vector<float> d;
    };
    // In the third case 3 of 5 entries are off, which is 60 %.
    const std::vector<Case> cases = {
        {"track not flagged", 0, {-0.4f, -0.4f, -0.4f, 0.4f}},
        {"fewer than 4 entries", kTrackChordSpread, {-0.4f, -0.4f, 0.4f}},
        {"fewer than 70 % off", kTrackChordSpread, {-0.4f, -0.4f, 0.4f, 0.0f, 0.0f}},
        // 4 of 8 beyond 0.3: exactly 50 %, and 51 % is needed.
        {"half beyond",
         kTrackChordSpread,
         {-0.4f, -0.4f, -0.4f, 0.4f, 0.25f, 0.25f, -0.25f, 0.25f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new track for each case, so notes of the case before are not counted with it.
        RemoveAllTracks(FALSE, FALSE);
        AddTrack(u"T");
        g_tracks[0].flags = c.flags;
        g_tracks[0].frameCount = 10000;
        for (size_t i = 0; i < c.d.size(); ++i) Off(90.0f + i, c.d[i]);
        CorrectTrackSemitoneOffset(-1);
        EXPECT_EQ(std::vector<int>(c.d.size(), 60), Pitches());
    }
}

TEST_F(SemitoneCorrection, OneNoteAgainstTheWholeTrack) {
    g_tracks[0].frameCount = 1000;  // 10 seconds: every note counts
    const float d[] = {0.4f, 0.4f, 0.4f, -0.4f, 0.4f};
    for (int i = 0; i < 5; ++i) Off(1.0f + i, d[i], 0);
    // An index limits the change to that note, while the whole track still decides which side is
    // the majority.
    CorrectTrackSemitoneOffset(1);  // not the minority note: unchanged
    EXPECT_EQ(std::vector<int>({60, 60, 60, 60, 60}), Pitches());
    CorrectTrackSemitoneOffset(3);
    // The majority lies above its pitch here, so the note below 60 goes down to 59 and then lies
    // above it too.
    EXPECT_EQ(std::vector<int>({60, 60, 60, 59, 60}), Pitches());
    const NoteList& list = g_tracks[0].noteLists[0];
    // With one note given, its neighbour's rhythmState stays 0, unlike in the run over the whole
    // track.
    EXPECT_EQ(1u, list.notes[3].rhythmState);
    EXPECT_EQ(0u, list.notes[0].rhythmState);
}

}  // namespace
}  // namespace model_test
