// Re-synthesis: rendered blocks against analytic sines.  Tolerances: the
// 32768-entry sine table is off by at most 2 pi / 32768 in phase (2e-4 of the
// amplitude), packed phases by 5e-5 rad, and two cross-fading raised-cosine
// ramps of 256 values sum to 1 within pi / 512 (0.6 %); 1 % of the amplitude
// covers all three.
#include "app/track_part.h"
#include "engine/resynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "devices/playback_rate.h"
#include "engine/analysis_pool.h"
#include "engine/engine_fixture.h"
#include "engine/harmonic_contour.h"
#include "engine/internal/resynth_hooks.h"
#include "model/contour.h"
#include "model/effects.h"
#include "model/note_order.h"
#include "model/tracks.h"
#include "platform/testing.h"

namespace {

using engine_test::kTwoPi;
// At 44100 Hz a 4096-sample block holds exactly 8 of these hops, so Render(8) starts where
// Render(0) ended and frame numbers in the tests convert to samples by multiplying by 512.
constexpr uint32_t kHop = 512;

// One steady harmonic. The two phases differ by default so that a test can tell which phase ended
// up in which channel.
struct ResynthTone {
    double hz = 440.0;
    uint16_t amplitude = 1000;
    double phase0 = 1.0;  // radians at the contour's first frame
    double phase1 = 2.0;
    // Runs from -32767 (left only) to 32767 (right only), with 0 giving both channels the full
    // amplitude. AddToneNote takes it from the first tone alone.
    int16_t pan = 0;
};

// std::fmod keeps the sign of its argument, so a negative remainder needs one more turn: -1
// becomes about 5.283.
double Wrap(double phase) {
    phase = std::fmod(phase, kTwoPi);
    return phase < 0 ? phase + kTwoPi : phase;
}

// Notes go to list 0 of track 0, are rendered into a zeroed block and then measured, either by
// SineError where phase matters or by Component where only the strength at one frequency does.
class ResynthTest : public engine_test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        CreateTrackPartMutexes();
        g_playbackRate = 44100;
        SetTrackRate(44100);
        // A selection left over from elsewhere would change which tracks sound when a render is
        // not limited to the current one.
        for (uint8_t& selected : g_trackSelected) selected = 0;
    }
    // The item hook, the playback rate and the clock are globals that outlive a test, so they are
    // put back here even if the test that changed them failed half-way.
    void TearDown() override {
        g_resynthItemRendered = nullptr;
        g_playbackRate = 44100;
        platform::testing::UseRealClock();
        EngineTest::TearDown();
    }
    // Sets the rate together with the frame duration derived from it, since a mismatch would shift
    // every frame-to-sample conversion. The playback rate is left alone: a 22050 Hz track played
    // at 44100 Hz has 1024 output samples per frame.
    static void SetTrackRate(uint32_t rate) {
        TrackRecord& track = g_tracks[0];
        track.waveFormat.nSamplesPerSec = rate;
        track.hopSamples = kHop;
        track.secondsPerFrame = static_cast<double>(kHop) / rate;
    }
    double SecondsPerFrame() const { return g_tracks[0].secondsPerFrame; }

    // A note from frame `startFrame` lasting `frames` frames whose contour
    // holds one harmonic per tone, phase-continuous at the track's rate.
    NoteRecord& AddToneNote(int32_t startFrame, int32_t frames,
                            const std::vector<ResynthTone>& tones, uint16_t flags = 0) {
        EXPECT_TRUE(MVAddNote(0, 0));
        NoteList& list = g_tracks[0].noteLists[0];
        NoteRecord& note = list.notes[list.count - 1];
        InitNoteRecord(&note, 1);
        // Sounding, analysed and notated times start out equal, so the note is unstretched until a
        // test moves its end.
        note.start = note.analysedStart = note.notatedStart =
            static_cast<float>(startFrame * SecondsPerFrame());
        note.end = note.analysedEnd = note.notatedEnd =
            static_cast<float>((startFrame + frames) * SecondsPerFrame());
        note.chord[0].frequency = static_cast<float>(tones[0].hz);
        note.chord[0].midiPitch = 69;
        note.chord[0].level = 255;
        NoteContour* contour = NewContourRecord();
        contour->flags = flags;
        // Contour frames count from the note's own start, so this stays 0 even for a note placed
        // at frame 400.
        contour->firstFrame = 0;
        contour->endFrame = frames;
        contour->pitchRatio = 1.0f;
        const int32_t harmonics = static_cast<int32_t>(tones.size());
        EXPECT_TRUE(AllocContourArrays(contour, frames, nullptr, harmonics));
        contour->harmonicCount = static_cast<uint8_t>(harmonics);
        for (int32_t i = 0; i < frames; ++i) {
            contour->frequency[i] = static_cast<float>(tones[0].hz);
            contour->frameWord[i] = tones[0].pan;
        }
        for (int32_t k = 0; k < harmonics; ++k) {
            const ResynthTone& tone = tones[k];
            HarmonicTrack* track = contour->harmonics[k];
            track->number = static_cast<uint8_t>(k + 1);  // tones are harmonics of the first
            // Phase advance per frame. 440 Hz makes 440 x 512 / 44100 = 5.108 turns, of which Wrap
            // leaves 0.108 turn, or 0.681 rad. Each frame's phase is computed from frame 0 rather
            // than accumulated, so rounding does not build up along the contour.
            const double step = kTwoPi * tone.hz * SecondsPerFrame();
            for (int32_t i = 0; i < frames; ++i) {
                track->amplitude[i] = tone.amplitude;
                track->frequency[i] = static_cast<float>(tone.hz);
                track->phase[i] = PackPhasePair(static_cast<float>(Wrap(tone.phase0 + step * i)),
                                                static_cast<float>(Wrap(tone.phase1 + step * i)));
            }
        }
        note.chord[0].contour = contour;
        return note;
    }

    // A zeroed block of `channels` channels.
    static std::vector<float> Render(int32_t firstFrame, int32_t channels = 2,
                                     bool selectedOnly = false) {
        const uint32_t length = ResynthBlockLength();
        std::vector<float> block(static_cast<size_t>(length) * channels, 0.0f);
        // Number of track frames that fill the block, rounded to nearest: 4096 / 512 = 8 for a
        // 44100 Hz track, 4096 / 1024 = 4 for a 22050 Hz one.
        const int32_t frames =
            static_cast<int32_t>(length / (g_tracks[0].secondsPerFrame * g_playbackRate) + 0.5);
        // The closing true limits the render to the current track, so the track selection plays no
        // part here.
        ResynthesiseBlock(block.data(), firstFrame, firstFrame + frames, channels, selectedOnly,
                          true);
        return block;
    }

    // Largest |block - expected| over samples [from, to) of a channel, where
    // expected is amplitude x sin(phase + 2 pi hz n / rate) with n counted
    // from sample `origin`.
    static double SineError(const std::vector<float>& block, int32_t channel, int32_t from,
                            int32_t to, double hz, double amplitude, double phase, int64_t origin) {
        const uint32_t length = ResynthBlockLength();
        double worst = 0;
        // Channels lie one after another in the block, each `length` samples long, not
        // interleaved. A negative origin continues a sine begun in an earlier block: with -4096,
        // sample 0 is compared with the sine's sample 4096.
        for (int32_t n = from; n < to; ++n) {
            const double expected =
                amplitude * std::sin(phase + kTwoPi * hz * (n - origin) / g_playbackRate);
            worst = std::max(
                worst, std::fabs(block[static_cast<size_t>(channel) * length + n] - expected));
        }
        return worst;
    }

    // Amplitude of the component at hz over samples [from, from + count).
    static double Component(const std::vector<float>& block, int32_t from, int32_t count,
                            double hz) {
        // Correlating with both cosine and sine makes the result independent of phase, and 2 /
        // count turns the sum into an amplitude. It is exact when the window holds whole periods;
        // otherwise it is a few percent off and other partials leak in. Only the first channel is
        // read.
        double c = 0, s = 0;
        for (int32_t n = from; n < from + count; ++n) {
            c += block[n] * std::cos(kTwoPi * hz * n / g_playbackRate);
            s += block[n] * std::sin(kTwoPi * hz * n / g_playbackRate);
        }
        return 2.0 * std::sqrt(c * c + s * s) / count;
    }
};

TEST_F(ResynthTest, BlockLengthIsThePowerOfTwoAtOrAboveATwentiethOfTheRate) {
    const struct {
        uint32_t rate, length;
    } cases[] = {{44100, 4096}, {22050, 2048}, {48000, 4096}, {8000, 512}, {20, 2}};
    // A twentieth of 44100 is 2205, which rounds up to 4096; 8000 gives 400 and so 512. The rate
    // of 20 pins the low end, where a twentieth is 1 and the length is 2.
    for (const auto& c : cases) {
        g_playbackRate = c.rate;
        EXPECT_EQ(ResynthBlockLength(), c.length) << c.rate;
    }
}

TEST_F(ResynthTest, ConstantHarmonicRendersItsSineOnBothChannelsAndAcrossBlocks) {
    const ResynthTone tone{440.0, 1000, 1.0, 2.0, 0};
    AddToneNote(0, 40, {tone});
    const double a = tone.amplitude;
    // The first run fades in over its first 128 samples; the last 128 of a
    // block are the fade-out of its last run, the next block's first 128
    // complete it.
    const auto first = Render(0);
    EXPECT_LT(SineError(first, 0, 128, 3968, tone.hz, a, tone.phase0, 0), 0.01 * a);
    EXPECT_LT(SineError(first, 1, 128, 3968, tone.hz, a, tone.phase1, 0), 0.01 * a);
    // Frame 8 is sample 4096, hence the origin. The comparison can start at sample 0 because the
    // outgoing and incoming runs overlap there and their ramps sum to 1. The note's 40 frames
    // outlast both blocks, so its own end stays out of the measurement.
    const auto second = Render(8);
    EXPECT_LT(SineError(second, 0, 0, 3968, tone.hz, a, tone.phase0, -4096), 0.01 * a);
    EXPECT_LT(SineError(second, 1, 0, 3968, tone.hz, a, tone.phase1, -4096), 0.01 * a);
}

TEST_F(ResynthTest, MonoCarriesTheFirstPhase) {
    // The phases are 2.5 rad apart, so a mono block built from the second phase, or from a mix of
    // both, would miss the tolerance.
    const ResynthTone tone{1000.0, 500, 0.5, 3.0, 0};
    AddToneNote(0, 40, {tone});
    const auto block = Render(0, 1);
    EXPECT_LT(SineError(block, 0, 128, 3968, tone.hz, tone.amplitude, tone.phase0, 0),
              0.01 * tone.amplitude);
}

TEST_F(ResynthTest, PanWeightsTheChannels) {
    const struct {
        int16_t pan;
        double left, right;
    } cases[] = {{32767, 0.0, 2.0}, {-32767, 2.0, 0.0}, {16384, 0.5, 1.5}};
    for (const auto& c : cases) {
        // Each case gets a fresh track, as a note left from the previous pan would sound along
        // with the new one. The new track needs its rate and frame duration set again.
        RemoveAllTracks(TRUE, FALSE);
        engine_test::MakeCurrentTrack(44100);
        SetTrackRate(44100);
        const ResynthTone tone{440.0, 1000, 1.0, 2.0, c.pan};
        AddToneNote(0, 40, {tone});
        const auto block = Render(0);
        const double a = tone.amplitude;
        // Right-channel weight from 0 to 2, the left getting the rest. Pan 16384 gives 49151 x 2 /
        // 65534 = 1.500015, which is why the table's 0.5 is compared within 1e-4.
        const double w = (c.pan + 32767.0) * 2 / 65534;
        EXPECT_NEAR(2 - w, c.left, 1e-4);
        // The tolerance is 2 % of the amplitude because a channel can carry twice the amplitude,
        // and the error grows with it.
        EXPECT_LT(SineError(block, 0, 128, 3968, tone.hz, a * c.left, tone.phase0, 0), 0.02 * a)
            << c.pan;
        EXPECT_LT(SineError(block, 1, 128, 3968, tone.hz, a * c.right, tone.phase1, 0), 0.02 * a)
            << c.pan;
        // At full right pan the weight is exactly 2, leaving the left exactly 0, so silence is
        // tested without a tolerance.
        if (c.left == 0) {
            for (uint32_t n = 0; n < 4096; ++n) ASSERT_EQ(block[n], 0.0f);
        }
    }
}

TEST_F(ResynthTest, TailLevelThreeAddsQuieterCopiesDelayedByTwelveFrames) {
    const ResynthTone tone{440.0, 1000, 1.0, 2.0, 0};
    // Tail bits 0x0002 and 0x0080: level 3.
    NoteRecord& note = AddToneNote(0, 4, {tone}, 0x0002 | 0x0080);
    EXPECT_NEAR(NoteTailExtension(&note), 3 * 12 * 512 / 44100.0, 1e-6);
    // Copies at 6144, 12288 and 18432 samples: 12, 24 and 36 frames.
    const struct {
        int32_t firstFrame;
        double gain;
    } cases[] = {{0, 1.0}, {12, 0.31622776601683794}, {24, 0.1}, {36, 0.031622776601683794}};
    // Each block starts on the first frame of the note or of one copy, so the same starting phase
    // and origin 0 fit all four. The gain falls by the square root of ten, 10 dB, per copy.
    for (const auto& c : cases) {
        const auto block = Render(c.firstFrame);
        const double a = tone.amplitude * c.gain;
        EXPECT_LT(SineError(block, 0, 128, 4 * 512 - 128, tone.hz, a, tone.phase0, 0), 0.01 * a)
            << c.firstFrame;
        // Nothing after the copy's last run.
        for (uint32_t n = 4 * 512 + 128; n < 4096; ++n) ASSERT_EQ(block[n], 0.0f) << c.firstFrame;
    }
    // A block starting one frame after the note: the last run's fade-out
    // (its first 128 samples), then silence until the first copy.
    const auto after = Render(4);
    // With an expected amplitude of 0, SineError returns the block's own peak. The ramp is centred
    // on the run's end, so about half the amplitude is left at sample 0: the bounds of 0.6 and 0.1
    // show a fade that is neither cut off nor late.
    EXPECT_LT(SineError(after, 0, 0, 64, tone.hz, 0, 0, 0), 0.6 * tone.amplitude);
    EXPECT_GT(SineError(after, 0, 0, 64, tone.hz, 0, 0, 0), 0.1 * tone.amplitude);
    for (uint32_t n = 128; n < 4096; ++n) ASSERT_EQ(after[n], 0.0f) << n;
}

TEST_F(ResynthTest, PlaybackLevelScalesOrSilencesTheNote) {
    const struct {
        uint8_t level;
        double factor;
    } cases[] = {{0, 0.0}, {128, 128.0 / 255}, {255, 1.0}};
    for (const auto& c : cases) {
        RemoveAllTracks(TRUE, FALSE);
        engine_test::MakeCurrentTrack(44100);
        SetTrackRate(44100);
        const ResynthTone tone{440.0, 1000, 1.0, 2.0, 0};
        NoteRecord& note = AddToneNote(0, 40, {tone});
        // The level reaches the note through its contour's first candidate: id 7 here selects slot
        // 7, whose state is the level out of 255.
        note.chord[0].contour->candidates[0].instrumentId = 7;
        g_tracks[0].instrumentSlots[7].state = c.level;
        const auto block = Render(0);
        const double a = tone.amplitude * c.factor;
        // The tolerance is tied to the full amplitude, not the scaled one, because at level 0 a
        // relative tolerance would be 0 and the strict comparison could not hold.
        EXPECT_LT(SineError(block, 0, 128, 3968, tone.hz, a, tone.phase0, 0), 0.01 * 1000)
            << int(c.level);
        if (c.level == 0) {
            for (float value : block) ASSERT_EQ(value, 0.0f);
        }
    }
}

TEST_F(ResynthTest, InstrumentPlaybackLevelReadsTheFirstCandidatesSlot) {
    NoteContour* contour = NewContourRecord();
    g_tracks[0].instrumentSlots[0].state = 40;
    g_tracks[0].instrumentSlots[511].state = 90;
    // An unrecognised instrument falls back to slot 0 and its level of 40. Id 511 is still read
    // from its own slot, while 512 and 9000 give 0, which silences the note.
    const struct {
        uint16_t id;
        uint8_t level;
    } cases[] = {{kNoInstrument, 40}, {0, 40}, {511, 90}, {512, 0}, {9000, 0}};
    for (const auto& c : cases) {
        contour->candidates[0].instrumentId = c.id;
        EXPECT_EQ(InstrumentPlaybackLevel(contour, 0), c.level) << c.id;
    }
    FreeContour(contour);
}

TEST_F(ResynthTest, ItemsAreTheAudibleSlotsLoudestFirst) {
    // Slot 0 has amplitude 0 and is dropped, while slot 2 with amplitude 1 still counts. Sorted by
    // peak, 900, 300 and 1 leave slots 3, 1 and 2.
    AddToneNote(0, 10, {{440, 0}, {880, 300}, {1320, 1}, {1760, 900}});
    // Far from the block: not collected.
    AddToneNote(400, 10, {{440, 1000}});
    int32_t order[2] = {0, 1};
    std::vector<ResynthItem> items(kMaxResynthItems);
    uint32_t count = 0;
    int32_t mostSeries = 0;
    CollectResynthItems(0, order, 2, 0, 8, false, items.data(), &count, &mostSeries);
    ASSERT_EQ(count, 3u);
    // `harmonic` is the zero-based slot in the contour, so 3 means the fourth tone, not the third
    // harmonic.
    EXPECT_EQ(items[0].harmonic, 3);
    EXPECT_EQ(items[1].harmonic, 1);
    EXPECT_EQ(items[2].harmonic, 2);
    EXPECT_FLOAT_EQ(items[0].peak, 900.0f);
    EXPECT_EQ(items[0].contour, items[2].contour);
    EXPECT_EQ(items[0].contour->firstFrame, 0);
    EXPECT_EQ(mostSeries, 1);
    // The collected contour is the caller's to free. The items of one note share it, so it is
    // freed once, not once per item.
    FreeContour(items[0].contour);
}

TEST_F(ResynthTest, HarmonyVoiceAddsTheOctave) {
    // Voice mode 3: +12 semitones.
    AddToneNote(0, 40, {{440, 1000}}, 0x0100 | 0x0200);
    int32_t order[1] = {0};
    std::vector<ResynthItem> items(kMaxResynthItems);
    uint32_t count = 0;
    int32_t mostSeries = 0;
    CollectResynthItems(0, order, 1, 0, 8, false, items.data(), &count, &mostSeries);
    ASSERT_GE(count, 2u);
    bool octave = false, unison = false;
    for (uint32_t i = 0; i < count; ++i) {
        const float hz = ContourHarmonicFrequency(items[i].contour, items[i].harmonic, 5, 0);
        octave |= std::fabs(hz - 880.0f) < 1.0f;
        unison |= std::fabs(hz - 440.0f) < 1.0f;
    }
    EXPECT_TRUE(octave);
    EXPECT_TRUE(unison);
    // Several items can point to the same contour, so the distinct pointers are gathered first;
    // freeing per item would free one twice. The note keeps its own contour, which the render
    // below still needs.
    std::vector<NoteContour*> owned;
    for (uint32_t i = 0; i < count; ++i)
        if (std::find(owned.begin(), owned.end(), items[i].contour) == owned.end())
            owned.push_back(items[i].contour);
    for (NoteContour* contour : owned) FreeContour(contour);
    // Rendered, both pitches sound.
    const auto block = Render(0, 1);
    EXPECT_GT(Component(block, 512, 2048, 440.0), 500.0);
    EXPECT_GT(Component(block, 512, 2048, 880.0), 500.0);
}

TEST_F(ResynthTest, StretchedNoteLastsTwiceAsLongAtTheSamePitch) {
    const ResynthTone tone{440.0, 1000, 0.0, 0.0, 0};
    NoteRecord& note = AddToneNote(0, 4, {tone});
    // Only the sounding end moves. The analysed span stays at 4 frames, so the ratio is 2 and each
    // 512-sample frame is spread over 1024 samples, with the note ending at 4096 instead of 2048.
    note.end = note.start + 2 * (note.analysedEnd - note.analysedStart);
    const auto block = Render(0, 1);
    // Runs of 1024 samples; run j sounds alone over [1024 j + 256, 1024 j + 768).
    for (int32_t run = 0; run < 4; ++run)
        EXPECT_NEAR(Component(block, run * 1024 + 256, 512, tone.hz), 1000.0, 60.0) << run;
    // Sound up to 4 x 1024 + 256 (the last fade-out), then silence.
    double late = 0;
    for (uint32_t n = 3800; n < 4096 - 256 + 200; ++n)
        late = std::max(late, double(std::fabs(block[n])));
    EXPECT_GT(late, 100.0);
    for (uint32_t n = 4096; n < block.size(); ++n) ASSERT_EQ(block[n], 0.0f);
    // Unstretched, the note ends at 2048 + 128.
    note.end = note.analysedEnd;
    const auto plain = Render(0, 1);
    for (uint32_t n = 2048 + 256; n < 4096; ++n) ASSERT_EQ(plain[n], 0.0f);
}

TEST_F(ResynthTest, BudgetStopsAfterSeventyPercentSkippingTheQuietestItems) {
    // Ten partials on exact DFT bins of a 2048-sample window.
    const double bin = 44100.0 / 2048;
    std::vector<ResynthTone> tones;
    for (int k = 0; k < 10; ++k)
        tones.push_back({bin * 20 * (k + 1), static_cast<uint16_t>(100 * (k + 1)), 0.0, 0.0, 0});
    AddToneNote(0, 40, tones);
    // The clock has to be manual before rendering starts, so that only the hook moves time and the
    // item count does not depend on the machine's speed.
    platform::testing::UseManualClock(1000);
    // Block of 8 frames: 92.9 ms, budget 65 ms; 10 ms per item stops after 7.
    static uint32_t rendered;
    rendered = 0;
    // The lambda captures nothing, which is why the counter is static, and why it is reset by hand
    // above. After six items 60 ms have passed, still under 65; the seventh brings 70 and ends the
    // block.
    g_resynthItemRendered = [](uint32_t) {
        ++rendered;
        platform::testing::AdvanceClock(10);
    };
    const auto block = Render(0, 1);
    EXPECT_EQ(rendered, 7u);
    for (int k = 0; k < 10; ++k) {
        const double amplitude = Component(block, 512, 2048, tones[k].hz);
        // Amplitudes rise with k and the loudest items go first, so the three left out are k = 0,
        // 1 and 2.
        if (k >= 3)
            EXPECT_NEAR(amplitude, tones[k].amplitude, 0.02 * 1000) << k;
        else
            EXPECT_LT(amplitude, 5.0) << k;
    }
}

TEST_F(ResynthTest, SlowTrackAtFastPlaybackFadesWithinItsRamp) {
    // Hop 512 at 22050 Hz played at 44100 Hz: runs of 1024 samples fade over
    // 512 while the track's ramp has 256 values.
    SetTrackRate(22050);
    const ResynthTone tone{440.0, 1000, 1.0, 2.0, 0};
    AddToneNote(0, 40, {tone});
    const auto block = Render(0);
    // A 512-sample fade centred on the run boundary reaches 256 samples to each side, so the check
    // keeps 256 clear at both ends, twice the margin used for a 44100 Hz track.
    EXPECT_LT(SineError(block, 0, 256, 4096 - 256, tone.hz, 1000, tone.phase0, 0), 10.0);
    EXPECT_LT(SineError(block, 1, 256, 4096 - 256, tone.hz, 1000, tone.phase1, 0), 10.0);
}

TEST_F(ResynthTest, ChannelsBeyondTwoAreLeftAlone) {
    AddToneNote(0, 40, {{440.0, 1000, 1.0, 2.0, 0}});
    const uint32_t length = ResynthBlockLength();
    std::vector<float> block(length * 4, 0.0f);
    // A non-zero filler in the third and fourth channels shows both clearing and adding; zeros
    // would hide a clear.
    std::fill(block.begin() + 2 * length, block.end(), 7.0f);
    ResynthesiseBlock(block.data(), 0, 8, 4, false, true);
    EXPECT_GT(Component(block, 512, 2048, 440.0), 900.0);
    for (uint32_t n = 2 * length; n < 4 * length; ++n) ASSERT_EQ(block[n], 7.0f);
}

TEST_F(ResynthTest, OnlySelectedTracksOrAllSound) {
    // Track 1 carries the tone; the current track 0 is silent.
    EXPECT_EQ(MVAddTrack(1, 1, FALSE, TRUE), 1);
    g_tracks[1].waveFormat.nSamplesPerSec = 44100;
    g_tracks[1].hopSamples = kHop;
    g_tracks[1].secondsPerFrame = kHop / 44100.0;
    g_currentTrack = 1;
    AddToneNote(0, 40, {{440.0, 1000, 1.0, 2.0, 0}});
    // AddToneNote puts notes on track 0; move the list to track 1.
    std::swap(g_tracks[0].noteLists[0], g_tracks[1].noteLists[0]);
    g_currentTrack = 0;
    const uint32_t length = ResynthBlockLength();
    const struct {
        bool currentOnly;
        uint8_t selected0, selected1;
        bool sounds;
    } cases[] = {
        {true, 0, 0, false}, {false, 0, 0, true}, {false, 1, 0, false}, {false, 0, 1, true}};
    // Limited to the current track, the silent track 0 is heard. Otherwise the selected tracks
    // sound, and with none selected all do, so track 1's tone is missing only when track 0 alone
    // is selected.
    for (const auto& c : cases) {
        g_trackSelected[0] = c.selected0;
        g_trackSelected[1] = c.selected1;
        std::vector<float> block(length, 0.0f);
        ResynthesiseBlock(block.data(), 0, 8, 1, false, c.currentOnly);
        EXPECT_EQ(Component(block, 512, 2048, 440.0) > 900.0, c.sounds)
            << c.currentOnly << int(c.selected0) << int(c.selected1);
    }
    // Gives each track its own list back before the fixture tears the tracks down.
    std::swap(g_tracks[0].noteLists[0], g_tracks[1].noteLists[0]);
}

}  // namespace
