// The software synthesiser port played as the program plays it (a segment
// from a written SMF, notes sent as performance messages) through FluidSynth
// with a soundfont the test writes: one looped sine sample at 441 Hz on key
// 69.  The sound is checked for when each note starts and stops and at which
// pitch, rendered against the manual clock and, in real time, through
// FluidSynth's own file driver.  Neither needs a sound card or a sequencer.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include "midi_fixture.h"
#include "platform/crt/internal/paths.h"
#include "platform/sound_devices.h"
#include "support/smf_builder.h"
#include "support/soundfont_builder.h"

namespace {

using miditest::DirectMusicTest;
using miditest::kMs;
using miditest::SafeRelease;
using testsupport::SmfBuilder;

constexpr int kRate = 44100;
constexpr double kSampleHz = 441;  // key 69
constexpr char16_t kSynthPort[] = u"Software Synthesizer (GM)";
// Louder than this is sound; quieter is silence.  The note's level is
// about 0.05 (FluidSynth's default gain 0.2 of a half-scale sine, less the
// velocity's attenuation); the threshold sits well below it and far above
// the rounding noise of a silent synthesiser (exactly 0).
constexpr float kSoundLevel = 0.005f;

// A stretch of sound: first and last frame above the level.
struct Burst {
    size_t first = 0, last = 0;
};

// The stretches of sound, where silence shorter than `gap` frames (a sine's
// zero crossings) does not split one.
std::vector<Burst> Bursts(const std::vector<float>& frames, size_t gap) {
    std::vector<Burst> bursts;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (std::fabs(frames[i]) < kSoundLevel) continue;
        if (!bursts.empty() && i - bursts.back().last <= gap)
            bursts.back().last = i;
        else
            bursts.push_back({i, i});
    }
    return bursts;
}

// Frequency from the rising zero crossings of the burst's settled middle.
double Frequency(const std::vector<float>& frames, const Burst& burst) {
    const size_t margin = (burst.last - burst.first) / 5;
    size_t firstRise = 0, lastRise = 0, rises = 0;
    for (size_t i = burst.first + margin; i + 1 < burst.last - margin; ++i) {
        if (frames[i] < 0 && frames[i + 1] >= 0) {
            if (rises++ == 0) firstRise = i;
            lastRise = i;
        }
    }
    if (rises < 2) return 0;
    return double(rises - 1) * kRate / double(lastRise - firstRise);
}

double Ms(size_t frame) {
    return double(frame) * 1000.0 / kRate;
}

// 256 ticks a quarter at 120 bpm (128 ticks = 250 ms): key 69 from 0 to
// 250 ms, key 81 from 500 to 750 ms.
SmfBuilder TwoNotes() {
    SmfBuilder file(1, 256);
    file.Track().Tempo(0, 500000).EndOfTrack(384);
    file.Track()
        .Event(0, {0xC0, 0})
        .NoteOn(0, 0, 69, 100)
        .NoteOff(128, 0, 69)
        .NoteOn(128, 0, 81, 100)
        .NoteOff(128, 0, 81)
        .EndOfTrack(0);
    return file;
}

// A performance on the synthesiser port with a segment loaded, as the
// program's segment player sets it up; the soundfont and the song are
// written into the test's temporary folder.
class SynthTest : public DirectMusicTest {
protected:
    void SetUp() override {
        DirectMusicTest::SetUp();
        const std::string base = ::testing::TempDir() + "midi_synth_" + std::to_string(getpid());
        soundfont_ = base + ".sf2";
        song_ = base + ".dat";
        raw_ = base + ".raw";
        ASSERT_TRUE(testsupport::SoundfontBuilder(
                        testsupport::SineSample(kRate, unsigned(kSampleHz), 200, 69, 0.5))
                        .Write(soundfont_));
    }
    void TearDown() override {
        SafeRelease(segment_);
        SafeRelease(loader_);
        if (performance_) performance_->CloseDown();
        SafeRelease(performance_);
        for (const std::string& path : {soundfont_, song_, raw_}) std::remove(path.c_str());
        DirectMusicTest::TearDown();
    }

    void StartPerformance() {
        ASSERT_EQ(
            CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IDirectMusicPerformance8, reinterpret_cast<void**>(&performance_)),
            S_OK);
        IDirectMusic* music = music_;
        ASSERT_EQ(performance_->Init(&music, nullptr, nullptr), S_OK);
        IDirectMusicPort* port = OpenPort(kSynthPort, DMUS_PC_OUTPUTCLASS);
        ASSERT_NE(port, nullptr);
        ASSERT_EQ(performance_->AddPort(port), S_OK);
        ASSERT_EQ(performance_->AssignPChannelBlock(0, port, 1), S_OK);
        port->Release();
        ASSERT_EQ(CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IDirectMusicLoader8, reinterpret_cast<void**>(&loader_)),
                  S_OK);
        TwoNotes().Write(song_);
        std::u16string path = platform::crt::FromHostPath(song_);
        ASSERT_EQ(loader_->LoadObjectFromFile(CLSID_DirectMusicSegment, IID_IDirectMusicSegment8,
                                              path.data(), reinterpret_cast<void**>(&segment_)),
                  S_OK);
        ASSERT_EQ(segment_->SetParam(GUID_StandardMIDIFile, 0xFFFFFFFF, 0, 0, nullptr), S_OK);
        ASSERT_EQ(segment_->Download(performance_), S_OK);
    }

    void Play() {
        ASSERT_EQ(performance_->PlaySegmentEx(segment_, nullptr, nullptr, 0, 0, nullptr, nullptr,
                                              nullptr),
                  S_OK);
    }

    // A note as the note-out thread sends it: a MIDI message due at `due`.
    void SendNote(uint8_t status, uint8_t key, uint8_t velocity, REFERENCE_TIME due) {
        DMUS_PMSG* message = nullptr;
        ASSERT_EQ(performance_->AllocPMsg(sizeof(DMUS_MIDI_PMSG), &message), S_OK);
        auto* midi = reinterpret_cast<DMUS_MIDI_PMSG*>(message);
        midi->dwFlags = DMUS_PMSGF_REFTIME;
        midi->rtTime = due;
        midi->dwType = DMUS_PMSGT_MIDI;
        midi->dwPChannel = 0;
        midi->dwGroupID = 0xFFFFFFFF;
        midi->bStatus = status;
        midi->bByte1 = key;
        midi->bByte2 = velocity;
        ASSERT_EQ(performance_->SendPMsg(message), S_OK);
    }

    REFERENCE_TIME Now() {
        REFERENCE_TIME now = 0;
        EXPECT_EQ(performance_->GetTime(&now, nullptr), S_OK);
        return now;
    }

    std::string soundfont_, song_, raw_;
    IDirectMusicPerformance8* performance_ = nullptr;
    IDirectMusicLoader8* loader_ = nullptr;
    IDirectMusicSegment8* segment_ = nullptr;
};

// What a note should sound like: when (ms from the start) and how high.
struct ExpectedNote {
    double onMs, offMs, hz;
};

TEST_F(SynthTest, RenderedNotesSoundFromTheTimesTheyAreDueAtTheirKeysPitch) {
    ASSERT_TRUE(platform::testing::UseRenderedSoftwareSynth(soundfont_, kRate));
    StartPerformance();
    const REFERENCE_TIME start = Now();
    Play();
    SendNote(0x90, 57, 100, start + 1000 * kMs);  // key 57: an octave below the sample
    SendNote(0x80, 57, 0, start + 1200 * kMs);
    // The master clock in 1 ms steps; each read of the performance's time
    // hands over what is due by then, as its scheduler does.
    for (int ms = 0; ms < 1300; ++ms) {
        platform::testing::AdvanceClock(1);
        Now();
    }
    const std::vector<float> frames = platform::testing::RenderSoftwareSynth();
    ASSERT_GE(frames.size(), size_t(1.29 * kRate));

    const ExpectedNote expected[] = {
        {0, 250, kSampleHz}, {500, 750, 2 * kSampleHz}, {1000, 1200, kSampleHz / 2}};
    const std::vector<Burst> bursts = Bursts(frames, kRate / 100);
    ASSERT_EQ(bursts.size(), std::size(expected));
    for (size_t i = 0; i < bursts.size(); ++i) {
        SCOPED_TRACE("note " + std::to_string(i));
        // A message takes effect at the synthesiser's next 64-frame block
        // (1.5 ms) and the attack reaches the level within about 1 ms.
        EXPECT_GE(Ms(bursts[i].first), expected[i].onMs);
        EXPECT_LE(Ms(bursts[i].first), expected[i].onMs + 3);
        // The same block delay, then the sample's 1 ms release, which
        // FluidSynth stretches a little against clicks.
        EXPECT_GE(Ms(bursts[i].last), expected[i].offMs);
        EXPECT_LE(Ms(bursts[i].last), expected[i].offMs + 10);
        // Within 0.5 %: a few hundred whole periods are counted.
        EXPECT_NEAR(Frequency(frames, bursts[i]), expected[i].hz, expected[i].hz * 0.005);
    }
}

// With no sound card the synthesiser port is still listed, as a device the
// preferences offer, but it does not open: nothing would be heard.
TEST_F(SynthTest, OnTheSoundCardOfAMachineWithoutOneThePortDoesNotOpen) {
    if (access("/dev/snd", F_OK) == 0) GTEST_SKIP() << "this machine has a sound card";
    platform::testing::UseSoftwareSynthOnSoundCard(soundfont_);
    IDirectMusicPort* port = OpenPort(kSynthPort, DMUS_PC_OUTPUTCLASS, false);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->Activate(TRUE), DMUS_E_DRIVER_FAILED);
    EXPECT_EQ(port->Activate(TRUE), DMUS_E_DRIVER_FAILED) << "each open tries again";
    // The program can tell the user why, in the host's terms.
    const std::u16string why = platform::midi::SynthFailure();
    EXPECT_NE(why.find(u"No sound output device was found"), std::u16string::npos);
    EXPECT_NE(why.find(u"ALSA device \"default\""), std::u16string::npos);
    port->Release();
}

TEST_F(SynthTest, FileDriverWritesTheSongAtItsTimesInRealTime) {
    platform::testing::UseRealClock();
    ASSERT_TRUE(platform::testing::UseSoftwareSynthToFile(soundfont_, raw_, kRate));
    StartPerformance();
    Play();
    while (performance_->IsPlaying(segment_, nullptr) == S_OK) Sleep(10);
    Sleep(50);  // the last note's release
    // Closing the performance and switching the backend releases the
    // synthesiser; its driver closes the file.
    performance_->CloseDown();
    SafeRelease(performance_);
    SafeRelease(segment_);
    platform::testing::ResetAll();

    std::ifstream in(raw_, std::ios::binary);
    std::vector<int16_t> stereo;
    int16_t value;
    while (in.read(reinterpret_cast<char*>(&value), sizeof value)) stereo.push_back(value);
    std::vector<float> frames;
    for (size_t i = 0; i + 1 < stereo.size(); i += 2) frames.push_back(stereo[i] / 32768.0f);
    ASSERT_GE(frames.size(), size_t(0.75 * kRate));

    const std::vector<Burst> bursts = Bursts(frames, kRate / 100);
    ASSERT_EQ(bursts.size(), 2u);
    // The file starts when the driver does, so the times are measured from
    // the first note.  Each edge is sent on the performance's clock but lands
    // at the driver's place in the file, which catches up in a burst after a
    // stall: a late scheduler or a stalled driver moves it by that wait.  A
    // machine running several times more threads than it has cores delays a
    // woken thread by tens of milliseconds; 110 ms holds there and still
    // keeps every edge in its own window, apart from the 250 ms neighbours.
    const double firstOn = Ms(bursts[0].first);
    constexpr double kEdgeMarginMs = 110;
    EXPECT_NEAR(Ms(bursts[0].last) - firstOn, 250, kEdgeMarginMs);
    EXPECT_NEAR(Ms(bursts[1].first) - firstOn, 500, kEdgeMarginMs);
    EXPECT_NEAR(Ms(bursts[1].last) - firstOn, 750, kEdgeMarginMs);
    EXPECT_NEAR(Frequency(frames, bursts[0]), kSampleHz, kSampleHz * 0.005);
    EXPECT_NEAR(Frequency(frames, bursts[1]), 2 * kSampleHz, kSampleHz * 0.01);
}

}  // namespace
