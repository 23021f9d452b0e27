/*
 * Exercises the contour store: allocation, copying, resizing, frame deletion, value access and
 * phase computation. The fixture builds contours whose stored numbers tell which frame and
 * harmonic they came from, so after an operation a read through the accessors shows where a value
 * ended up. Contours made in a test are handed to the fixture, which frees them before the base
 * fixture is torn down. Accessors take absolute frames while the raw arrays start at 0, so a
 * contour that starts at frame 2 holds at frame f the numbers of index f - 2.
 */
#include "model/contour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/globals.h"
#include "model/internal/alloc.h"
#include "model/model_fixture.h"

namespace model_test {
namespace {

// WrapPhase has to map exactly this value to 0, so the constant is written to full double
// precision.
constexpr double kTwoPi = 6.283185307179586;

class Contours : public ModelTest {
protected:
    void TearDown() override {
        for (NoteContour* contour : owned_) FreeContour(contour);
        ModelTest::TearDown();
    }
    // Returns its argument so that a creation call can be wrapped in place. Hand over each contour
    // once, because TearDown frees every entry of the list and a repeated pointer would be freed
    // twice.
    NoteContour* Own(NoteContour* contour) {
        owned_.push_back(contour);
        return contour;
    }
    // A contour whose values name their place: fundamental 100 + i, harmonic
    // k amplitude 1000 k + i, phase 10000 k + i, frequency (k + 1)(100 + i).
    NoteContour* Numbered(int32_t firstFrame, int32_t frames, int32_t harmonics,
                          uint16_t flags = 0) {
        NoteContour* contour = Own(MakeContour(firstFrame, frames, harmonics, 100.0f, flags));
        // A steady contour stores one frequency per series instead of one per frame, so the loop
        // must not write frequency[i] for it; the 100 Hz passed above stays.
        const bool steady = flags & kContourSteady;
        for (int32_t i = 0; i < frames; ++i) {
            if (!steady) contour->frequency[i] = 100.0f + i;
            // The offset makes the words of frames 0 to 4 negative, so a lost sign would show.
            contour->frameWord[i] = static_cast<int16_t>(i - 5);
            for (int32_t k = 0; k < harmonics; ++k) {
                HarmonicTrack* track = contour->harmonics[k];
                track->amplitude[i] = static_cast<uint16_t>(1000 * k + i);
                track->phase[i] = static_cast<uint32_t>(10000 * k + i);
                if (!steady) track->frequency[i] = (k + 1) * (100.0f + i);
            }
        }
        return contour;
    }
    // Every value at absolute frame f equals the numbered value of frame `source`.
    void ExpectFrameFrom(const NoteContour* contour, int32_t frame, int32_t source) {
        SCOPED_TRACE(testing::Message() << "frame " << frame << " from " << source);
        // Exact float comparison is sound here: whole numbers this small, and their products with
        // k + 1, have exact float values.
        EXPECT_EQ(100.0f + source, ContourFundamentalAt(contour, frame));
        EXPECT_EQ(source - 5, ContourFrameWord(contour, frame));
        for (int32_t k = 0; k < contour->harmonicCount; ++k) {
            EXPECT_EQ(1000 * k + source, ContourHarmonicAmplitude(contour, k, frame, 0));
            EXPECT_EQ(static_cast<uint32_t>(10000 * k + source),
                      ContourHarmonicPhase(contour, k, frame, 0));
            EXPECT_EQ((k + 1) * (100.0f + source), ContourHarmonicFrequency(contour, k, frame, 0));
        }
    }
    std::vector<NoteContour*> owned_;
};

TEST_F(Contours, AllocationLaysHarmonicsOutInPools) {
    NoteContour* contour = Own(NewContourRecord());
    uint8_t counts[kMaxHarmonics];
    // The pools are laid out by running series totals. With counts 1, 0, 3, 1 and the zero still
    // taking one series, the harmonics start at series 0, 1, 2 and 5.
    for (int k = 0; k < kMaxHarmonics; ++k) counts[k] = 1;
    counts[1] = 0;  // disabled, still one series of storage
    counts[2] = 3;
    // A requested capacity of 0 selects kDefaultContourFrames, which then is the stride between
    // series.
    ASSERT_TRUE(AllocContourArrays(contour, 0, counts, 4));
    EXPECT_EQ(kDefaultContourFrames, contour->capacityFrames);
    const size_t c = kDefaultContourFrames;
    EXPECT_EQ(contour->amplitudePool, contour->harmonics[0]->amplitude);
    EXPECT_EQ(contour->amplitudePool + c, contour->harmonics[1]->amplitude);
    EXPECT_EQ(contour->amplitudePool + 2 * c, contour->harmonics[2]->amplitude);
    EXPECT_EQ(contour->phasePool + 5 * c, contour->harmonics[3]->phase);
    EXPECT_EQ(contour->frequencyPool + 5 * c, contour->harmonics[3]->frequency);
    // Four harmonics were asked for, so the entry after the last one stays null.
    EXPECT_EQ(nullptr, contour->harmonics[4]);

    NoteContour* steady = Own(NewContourRecord());
    steady->flags = kContourSteady;
    ASSERT_TRUE(AllocContourArrays(steady, 10, counts, 4));
    // One frequency per series puts harmonic 3 at offset 5, while its amplitudes, with a stride of
    // 10 frames, start at 5 x 10 = 50.
    EXPECT_EQ(steady->frequencyPool + 5, steady->harmonics[3]->frequency);
    EXPECT_EQ(steady->amplitudePool + 50, steady->harmonics[3]->amplitude);

    NoteContour* negative = Own(NewContourRecord());
    // A negative capacity is refused before any array is attached to the record.
    EXPECT_FALSE(AllocContourArrays(negative, -3, nullptr, 1));
    EXPECT_EQ(nullptr, negative->frequency);
}

TEST_F(Contours, EveryFailedAllocationLeavesNoArrays) {
    // Each skip value moves the failure to a later allocation. All seven values must make the call
    // fail, so building the arrays takes at least seven allocations, and whatever succeeded before
    // the failure has to be released and its pointer cleared.
    for (int skip = 0; skip < 7; ++skip) {
        NoteContour* contour = Own(NewContourRecord());
        model_testing::FailAllocations(skip);
        const bool made = AllocContourArrays(contour, 16, nullptr, 3);
        // Normal allocation is restored right after the call, or the next NewContourRecord in the
        // loop would be hit too.
        model_testing::ResetAllocations();
        EXPECT_FALSE(made) << skip;
        EXPECT_EQ(nullptr, contour->frequency);
        EXPECT_EQ(nullptr, contour->trackPool);
        EXPECT_EQ(nullptr, contour->amplitudePool);
        EXPECT_EQ(nullptr, contour->harmonics[0]);
    }
    NoteContour* source = Numbered(0, 8, 2);
    // One more step than above, since duplicating also has to allocate the record itself.
    for (int skip = 0; skip < 8; ++skip) {
        NoteContour* copy = nullptr;
        model_testing::FailAllocations(skip);
        const bool made = DuplicateContour(source, &copy, false);
        model_testing::ResetAllocations();
        EXPECT_FALSE(made) << skip;
        // When the arrays fail after the record was made, the caller may still receive the record.
        // It then owns an empty contour and has to free it.
        if (copy) {
            Own(copy);
            EXPECT_EQ(nullptr, copy->frequency);
        }
    }
    ExpectFrameFrom(source, 3, 3);  // the source is never touched
}

TEST_F(Contours, DuplicateCopiesDeeplyWithANewId) {
    // The counter is set before the source is built and the copy still gets 40, so MakeContour
    // draws no id; duplication takes the current value and then advances the counter.
    g_contourIdCounter = 40;
    NoteContour* source = Numbered(2, 10, 3);
    source->effectCount = 1;
    source->effects[0] = {1, 0.5f, 7.0f, 0};
    source->candidates[0] = {12, 3, 0, 0.75f};
    source->inharmonicity = 0.001f;
    NoteContour* copy = nullptr;
    ASSERT_TRUE(DuplicateContour(source, &copy, false));
    Own(copy);
    EXPECT_EQ(40, copy->id);
    EXPECT_EQ(41, g_contourIdCounter);
    EXPECT_NE(source->amplitudePool, copy->amplitudePool);
    EXPECT_EQ(3, copy->harmonicCount);
    EXPECT_EQ(1, copy->effectCount);
    EXPECT_EQ(7.0f, copy->effects[0].rate);
    EXPECT_EQ(12, copy->candidates[0].instrumentId);
    for (int32_t f = 2; f < 12; ++f) ExpectFrameFrom(copy, f, f - 2);
    // Writing to the source after the copy shows whether they share storage: the copy must still
    // read 0, the numbered value of harmonic 0 in its first frame, absolute frame 2.
    source->harmonics[0]->amplitude[0] = 9;
    EXPECT_EQ(0.0, ContourHarmonicAmplitude(copy, 0, 2, 0));
}

TEST_F(Contours, WideningFillsHarmonicsByNumber) {
    NoteContour* source = Numbered(0, 6, 12);
    // Source harmonic 2 is numbered 5: the copy's harmonic 4 takes it.
    source->harmonics[2]->number = 5;
    // Numbers 3 and 5 are swapped between indices 2 and 4, so the numbers 1 to 12 stay unique
    // while two harmonics are out of place. Widening puts number n at index n - 1.
    source->harmonics[4]->number = 3;
    NoteContour* copy = nullptr;
    ASSERT_TRUE(DuplicateContour(source, &copy, true));
    Own(copy);
    ASSERT_EQ(kMaxHarmonics, copy->harmonicCount);
    EXPECT_EQ(2000 + 1, ContourHarmonicAmplitude(copy, 4, 1, 0));
    EXPECT_EQ(4000 + 1, ContourHarmonicAmplitude(copy, 2, 1, 0));
    // Harmonics the source lacks are numbered by position and zeroed, so they add nothing to sums.
    for (int32_t k = 12; k < kMaxHarmonics; ++k) {
        EXPECT_EQ(k + 1, copy->harmonics[k]->number);
        EXPECT_EQ(0, copy->harmonics[k]->mark);
        EXPECT_EQ(0.0, ContourHarmonicAmplitude(copy, k, 3, 0));
        EXPECT_EQ(0u, ContourHarmonicPhase(copy, k, 3, 0));
        EXPECT_EQ(0.0f, ContourHarmonicFrequency(copy, k, 3, 0));
    }

    NoteContour* steady = Own(MakeContour(0, 6, 12, 100.0f, kContourSteady));
    // Reusing copy is fine because the first duplicate is already registered with the fixture.
    ASSERT_TRUE(DuplicateContour(steady, &copy, true));
    Own(copy);
    EXPECT_EQ(12, copy->harmonicCount);  // a steady contour is never widened
}

TEST_F(Contours, ResizeKeepsDataAndStride) {
    // Harmonic 1 has a second series, laid after its first at stride 10.
    NoteContour* relaid = Own(NewContourRecord());
    uint8_t counts[kMaxHarmonics];
    for (int k = 0; k < kMaxHarmonics; ++k) counts[k] = 1;
    counts[1] = 2;
    relaid->firstFrame = 0;
    relaid->endFrame = 10;
    ASSERT_TRUE(AllocContourArrays(relaid, 10, counts, 3));
    // ExpectFrameFrom loops up to harmonicCount, so with 0 here it would pass without looking at
    // any harmonic.
    relaid->harmonicCount = 3;
    for (int32_t i = 0; i < 10; ++i) {
        relaid->frequency[i] = 100.0f + i;
        relaid->frameWord[i] = static_cast<int16_t>(i - 5);
        for (int32_t k = 0; k < 3; ++k) {
            relaid->harmonics[k]->amplitude[i] = static_cast<uint16_t>(1000 * k + i);
            relaid->harmonics[k]->phase[i] = static_cast<uint32_t>(10000 * k + i);
            relaid->harmonics[k]->frequency[i] = (k + 1) * (100.0f + i);
        }
        // Series 1 begins one stride after series 0, at index 10. Its values start at 7000 to
        // stand apart from the 1000 range of series 0.
        relaid->harmonics[1]->amplitude[10 + i] = static_cast<uint16_t>(7000 + i);
    }
    // Growing the stride means moving each series on its own: series 1 of harmonic 1 goes from
    // offset 10 to offset 64. One block copy would leave it at 10, and the read of 7003 below
    // would fail.
    ASSERT_TRUE(ResizeContour(relaid, 64));
    EXPECT_EQ(64, relaid->capacityFrames);
    for (int32_t f = 0; f < 10; ++f) ExpectFrameFrom(relaid, f, f);
    EXPECT_EQ(7003, ContourHarmonicAmplitude(relaid, 1, 3, 1));
    // Harmonic 0 has one series and harmonic 1 has two, so three strides precede harmonic 2.
    EXPECT_EQ(relaid->amplitudePool + 3 * 64, relaid->harmonics[2]->amplitude);

    // As in allocation, 0 asks for the default capacity, and the ten frames must survive this
    // second move.
    ASSERT_TRUE(ResizeContour(relaid, 0));
    EXPECT_EQ(kDefaultContourFrames, relaid->capacityFrames);
    for (int32_t f = 0; f < 10; ++f) ExpectFrameFrom(relaid, f, f);
}

TEST_F(Contours, RestrideGrowsAndShrinksEverySeries) {
    NoteContour* contour = Numbered(0, 4, 2);  // capacity 4
    // Replaces the numbered value 1, so the check after the move reads a value edited later.
    contour->harmonics[0]->amplitude[1] = 11;
    ASSERT_TRUE(RestrideContour(contour, 9));
    // Restriding changes storage, not the frame range, so the test moves endFrame itself;
    // otherwise frames 4 to 8 would lie outside the contour and not be read from the new storage.
    contour->endFrame = 9;
    // The capacity may be more than the nine frames requested.
    EXPECT_GE(contour->capacityFrames, 9);
    EXPECT_EQ(11, ContourHarmonicAmplitude(contour, 0, 1, 0));
    for (int32_t f = 2; f < 4; ++f) EXPECT_EQ(1000 + f, ContourHarmonicAmplitude(contour, 1, f, 0));
    for (int32_t f = 4; f < 9; ++f) {
        EXPECT_EQ(0.0, ContourHarmonicAmplitude(contour, 1, f, 0));
        EXPECT_EQ(0.0f, ContourHarmonicFrequency(contour, 1, f, 0));
    }
    // Shrinking cuts the tail of each series and must still find harmonic 1 at its new place:
    // frame 2 keeps 1002 and phase 10002.
    ASSERT_TRUE(RestrideContour(contour, 3));
    contour->endFrame = 3;
    EXPECT_EQ(1002, ContourHarmonicAmplitude(contour, 1, 2, 0));
    EXPECT_EQ(10002u, ContourHarmonicPhase(contour, 1, 2, 0));
}

TEST_F(Contours, DeleteFramesKeepsOrRenumbers) {
    struct Case {
        const char* label;
        int32_t start;
        int32_t count;
        int32_t first;
        int32_t end;
        std::vector<int32_t> sources;  // numbered source of each remaining frame
    };
    // Deleting from the first frame raises firstFrame and leaves the other frames their absolute
    // numbers. Deleting further on lowers endFrame and closes the gap: removing 14 and 15 from
    // 10..19 makes old frame 16, numbered 6, the new frame 14. A count running past the end is
    // cut, so 50 frames from 17 remove three.
    const std::vector<Case> cases = {
        {"at the first frame", 10, 3, 13, 20, {3, 4, 5, 6, 7, 8, 9}},
        {"in the middle", 14, 2, 10, 18, {0, 1, 2, 3, 6, 7, 8, 9}},
        {"past the end", 17, 50, 10, 17, {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        NoteContour* contour = Numbered(10, 10, 3);
        DeleteContourFrames(contour, c.start, c.count);
        EXPECT_EQ(c.first, contour->firstFrame);
        EXPECT_EQ(c.end, contour->endFrame);
        for (size_t i = 0; i < c.sources.size(); ++i)
            ExpectFrameFrom(contour, c.first + static_cast<int32_t>(i), c.sources[i]);
    }
}

TEST_F(Contours, AccessorsClampAndIgnore) {
    // Covers frames 5 to 8, so absolute frame 6 holds the numbered value 1 and a fundamental of
    // 101.
    NoteContour* contour = Numbered(5, 4, 2);
    EXPECT_EQ(100.0f, ContourFundamentalAt(contour, -100));  // clamped to the first frame
    EXPECT_EQ(103.0f, ContourFundamentalAt(contour, 100));
    EXPECT_EQ(0u, ContourHarmonicPhase(contour, 0, 100, 0));  // phases never clamp
    // A harmonic index or a series that does not exist reads as 0.
    EXPECT_EQ(0.0f, ContourHarmonicFrequency(contour, 2, 6, 0));
    EXPECT_EQ(0.0, ContourHarmonicAmplitude(contour, 0, 6, 1));
    EXPECT_EQ(0.0f, ContourFundamentalAt(nullptr, 0));
    EXPECT_EQ(0.0, SumHarmonicAmplitudes(nullptr, 0, 0, 0, nullptr));

    // Tied frequency: number x f0, stretched by the inharmonicity.
    contour->harmonics[1]->number = 3;
    EXPECT_FLOAT_EQ(3 * 101.0f, ContourHarmonicFrequency(contour, 1, 6, -1));
    contour->inharmonicity = 0.01f;
    // The stretch is 1 + (n x n - 1) x inharmonicity. For n = 3 that is 1 + 8 x 0.01 = 1.08, so
    // 303 Hz becomes 327.24 Hz.
    EXPECT_FLOAT_EQ(3 * 101.0f * (8 * 0.01f + 1), ContourHarmonicFrequency(contour, 1, 6, -1));
    contour->harmonics[1]->number = 0;  // own series: the negative series reads series 0
    EXPECT_EQ(2 * 101.0f, ContourHarmonicFrequency(contour, 1, 6, -1));

    SetContourHarmonicFrequency(contour, 1, 555.0f, 6, 0);
    EXPECT_EQ(555.0f, ContourHarmonicFrequency(contour, 1, 6, 0));
    // endFrame is exclusive, so 9 is the first frame outside. Frame 8 is checked because a clamped
    // write would land there.
    SetContourHarmonicFrequency(contour, 1, 777.0f, 9, 0);  // outside: ignored
    EXPECT_EQ(2 * 103.0f, ContourHarmonicFrequency(contour, 1, 8, 0));
    contour->harmonics[1]->number = 2;
    // Writing through the negative series divides by the harmonic number alone: 500 / 2 = 250,
    // although the inharmonicity is still 0.01.
    SetContourHarmonicFrequency(contour, 1, 500.0f, 7, -1);  // sets the fundamental
    EXPECT_EQ(250.0f, ContourFundamentalAt(contour, 7));

    // Disabled harmonics are skipped by the sum and read amplitude 0.
    double each[kMaxHarmonics] = {};
    EXPECT_EQ(1 + 1001, SumHarmonicAmplitudes(contour, 6, 0, 0, each));
    EXPECT_EQ(1001, each[1]);
    contour->seriesCount[1] = 0;
    EXPECT_EQ(1, SumHarmonicAmplitudes(contour, 6, 0, 0, nullptr));
    EXPECT_EQ(0.0, ContourHarmonicAmplitude(contour, 1, 6, 0));
}

TEST_F(Contours, SettingTheFundamentalMovesHarmonics) {
    NoteContour* contour = Numbered(0, 4, 3);
    contour->seriesCount[2] = 0;
    // Harmonics move by the ratio of new to old fundamental, here 202 / 101 = 2, so harmonic 1
    // goes from 202 to 404. The scaling rounds, hence the tolerances.
    SetContourFundamental(contour, 1, 202.0f, true);
    EXPECT_EQ(202.0f, ContourFundamentalAt(contour, 1));
    EXPECT_NEAR(202.0f, ContourHarmonicFrequency(contour, 0, 1, 0), 0.01f);
    EXPECT_NEAR(404.0f, ContourHarmonicFrequency(contour, 1, 1, 0), 0.02f);
    EXPECT_EQ(3 * 101.0f, ContourHarmonicFrequency(contour, 2, 1, 0));  // disabled: unmoved
    EXPECT_EQ(2 * 102.0f, ContourHarmonicFrequency(contour, 1, 2, 0));  // other frames
    // With false, the fundamental of frame 2 changes alone and its harmonics keep their
    // frequencies.
    SetContourFundamental(contour, 2, 50.0f, false);
    EXPECT_EQ(2 * 102.0f, ContourHarmonicFrequency(contour, 1, 2, 0));
    SetContourFundamental(contour, 4, 1.0f, true);  // outside
    EXPECT_EQ(103.0f, ContourFundamentalAt(contour, 3));
}

TEST_F(Contours, SteadyContoursHoldOneFrequency) {
    NoteContour* contour = Own(MakeContour(0, 6, 2, 300.0f, kContourSteady));
    for (int32_t f = 0; f < 6; ++f) EXPECT_EQ(300.0f, ContourFundamentalAt(contour, f));
    EXPECT_EQ(600.0f, ContourHarmonicFrequency(contour, 1, 5, 0));
    contour->flags |= kContourPhasesStale;
    contour->harmonics[0]->phase[2] = 1234;
    g_tracks[0].secondsPerFrame = 0.01;
    // On a steady contour this call does nothing: the hand-written phase survives, and the stale
    // flag stays set instead of being cleared as if phases had been computed.
    RecomputeContourPhases(contour, 0, 1.0f, false);
    EXPECT_EQ(1234u, ContourHarmonicPhase(contour, 0, 2, 0));
    EXPECT_EQ(kContourSteady | kContourPhasesStale, contour->flags);
}

TEST_F(Contours, PhaseWrappingAndPacking) {
    EXPECT_DOUBLE_EQ(kTwoPi - 0.5, WrapPhase(-0.5));
    EXPECT_EQ(0.0, WrapPhase(kTwoPi));
    EXPECT_NEAR(0.25, WrapPhase(7 * kTwoPi + 0.25), 1e-12);
    // Results just below a full turn are held at 1e-7 under it, so the returned value stays clear
    // of the upper bound even after small rounding.
    EXPECT_EQ(6.283185207179586, WrapPhase(std::nextafter(kTwoPi, 0.0)));
    EXPECT_EQ(0.0, WrapPhase(std::nan("")));
    EXPECT_EQ(0.0, WrapPhase(-kTwoPi));
    EXPECT_EQ(0u, PackPhasePair(0, 0));
    // Phases are stored in units of 1/10000 radian, the first in the low 16 bits and the second in
    // the high 16 bits.
    EXPECT_EQ(10000u + 65536u * 20000u, PackPhasePair(1, 2));
    // 62831.85 gives 62832, so packing rounds to nearest; a full turn still fits in 16 bits.
    EXPECT_EQ(62832u, PackPhasePair(6.283185f, 0) & 0xFFFF);
}

TEST_F(Contours, RecomputedPhasesAdvanceWithFrequency) {
    AddTrack(u"T");
    g_currentTrack = 0;
    TrackRecord& track = g_tracks[0];
    track.secondsPerFrame = 512.0 / 44100.0;
    track.hopSamples = 512;
    track.waveFormat.nSamplesPerSec = 44100;
    // A frequency that advances 0.3 radian per frame; frame 5 has none and
    // keeps the frequency before it.
    const float hz = static_cast<float>(0.3 * 44100 / (kTwoPi * 512));
    NoteContour* contour = Own(MakeContour(0, 20, 2, 0.0f));
    contour->flags = kContourPhasesStale;
    for (int32_t i = 0; i < 20; ++i) contour->harmonics[0]->frequency[i] = (i == 5) ? 0.0f : hz;
    auto phaseAt = [&](int32_t frame) {
        return (ContourHarmonicPhase(contour, 0, frame, 0) & 0xFFFF) / 10000.0;
    };
    // Distance around the circle: 6.28 and 0.01 are about 0.013 apart, not 6.27.
    auto circular = [](double a, double b) {
        const double d = std::fabs(a - b);
        return std::min(d, kTwoPi - d);
    };
    RecomputeContourPhases(contour, -1, 1.0f, false);
    EXPECT_EQ(0, contour->flags & kContourPhasesStale);
    for (int32_t f = 0; f < 20; ++f) {
        const uint32_t pair = ContourHarmonicPhase(contour, 0, f, 0);
        EXPECT_EQ(pair & 0xFFFF, pair >> 16) << f;  // both phases start at 0
        // The tolerance is two storage steps of 0.0001. Frame 6 shows the gap rule: it must reach
        // 6 x 0.3 = 1.8, while a zero frequency in frame 5 taken literally would leave it at 1.5.
        EXPECT_LT(circular(WrapPhase(0.3 * f), phaseAt(f)), 2e-4) << f;
    }
    // The factor scales the advance per frame: 0.3 x 1.25 = 0.375, so frame 6 stands at 2.25.
    RecomputeContourPhases(contour, 0, 1.25f, false);
    EXPECT_LT(circular(0.375, phaseAt(1)), 2e-4);
    EXPECT_LT(circular(WrapPhase(6 * 0.375), phaseAt(6)), 2e-4);

    NoteContour* empty = Own(MakeContour(0, 0, 1, 100.0f));
    empty->endFrame = empty->firstFrame;
    empty->flags = kContourPhasesStale;
    // With no frames there is nothing to compute, yet the stale flag is cleared.
    RecomputeContourPhases(empty, 0, 1.0f, false);
    EXPECT_EQ(0, empty->flags);
}

TEST_F(Contours, ChosenStartPhasesAgreeWithTheStoredOnes) {
    AddTrack(u"T");
    TrackRecord& track = g_tracks[0];
    track.secondsPerFrame = 512.0 / 44100.0;
    track.hopSamples = 512;
    track.waveFormat.nSamplesPerSec = 44100;
    // 43.07 Hz advances half a turn per frame and the stored phases alternate
    // between 1.0 and 1.0 + pi, so every candidate carries back to 1.0.
    NoteContour* contour = Own(MakeContour(0, 40, 1, 0.0f));
    for (int32_t i = 0; i < 40; ++i) {
        contour->harmonics[0]->frequency[i] = 43.06640625f;
        // Even frames store 1.0 and odd frames 1.0 + pi, matching an advance of 43.06640625 x 512
        // / 44100 = 0.5 turn.
        const double phase = WrapPhase(1.0 + (i % 2) * kTwoPi / 2);
        contour->harmonics[0]->phase[i] = PackPhasePair(static_cast<float>(phase), 2.0f);
    }
    // The last argument asks for a start phase derived from the stored phases. These are read
    // before being overwritten, so the contour must hold usable ones on entry.
    RecomputeContourPhases(contour, 0, 1.0f, true);
    const uint32_t start = ContourHarmonicPhase(contour, 0, 0, 0);
    EXPECT_NEAR(1.0, (start & 0xFFFF) / 10000.0, 2e-3);

    // Shorter than the 50 ms offset: the frames that exist are used.
    NoteContour* brief = Own(MakeContour(0, 3, 1, 43.06640625f));
    // Three frames last about 35 ms. Carried back one and two half turns, frames 1 and 2 both give
    // 1.0 at frame 0.
    brief->harmonics[0]->phase[1] = PackPhasePair(1.0f + 3.14159265f, 0.0f);
    brief->harmonics[0]->phase[2] = PackPhasePair(1.0f, 0.0f);
    RecomputeContourPhases(brief, 0, 1.0f, true);
    EXPECT_NEAR(1.0, (ContourHarmonicPhase(brief, 0, 0, 0) & 0xFFFF) / 10000.0, 2e-3);
}

}  // namespace
}  // namespace model_test
