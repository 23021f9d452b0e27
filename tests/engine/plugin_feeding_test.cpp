// Audio fed by the plug-in: the wave-data thread reads the plug-in's growing
// file as far as the plug-in link has published it, reads it to its end once
// the session has ended, and ends the run in the plug-in's result files.  The
// test plays the plug-in link: it writes the file, publishes each block and
// wakes the thread, as "VstAudioDataWritten" and "VstEndSession" do.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/globals.h"
#include "devices/audio_state.h"
#include "devices/plugin_session.h"
#include "devices/run_end_services.h"
#include "engine/analysis_pool.h"
#include "engine/engine_fixture.h"
#include "engine/notes/transcription.h"
#include "engine/wave_open.h"
#include "platform/testing.h"
#include "support/growing_wav.h"
#include "support/hang_guard.h"
#include "support/signals.h"
#include "unicode/utils/processors.h"
#include "unicode/utils/worker.h"

namespace {

constexpr uint32_t kRate = 44100;

// A4 then E5, half a second each; the file ends 50 ms after the second, so
// that its end lies in the input's last block.
const std::vector<int> kPitches = {69, 76};
constexpr double kNoteSeconds = 0.5, kGapSeconds = 0.1, kTailSeconds = 0.05;
// A found note's start and end lie within four frames (46 ms) of the sound's:
// the 10 ms ramps and the onset and decay detection each take a frame or two.
constexpr double kSlackSeconds = 4 * 512.0 / kRate;

struct FeedCase {
    const char* name;
    uint16_t channels;
    size_t blockBytes;  // published per block; 0: the whole file before the start
    int32_t workers;
};
void PrintTo(const FeedCase& c, std::ostream* out) {
    *out << c.name;
}

// The plug-in link's state as "VstNewSession" leaves it, in a process that
// has opened no file yet.
class FeedingSession : public engine_test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        TranscriptionStartUp();
        engine_test::MakeCurrentTrack(0);
        savedProcessors_ = g_logicalProcessorCount;
        g_applicationMode = 0;
        g_inputSampleCount = 0;
        g_pluginBytesWritten = 0;
        g_nextEventNote = 0;
    }
    void TearDown() override {
        engine_test::WaitForRunEnd();
        g_pluginFeeding = 0;
        g_pluginSessionEnded = 0;
        g_pluginBytesWritten = 0;
        g_applicationMode = 1;
        g_logicalProcessorCount = savedProcessors_;
        EngineTest::TearDown();
    }
    // The link's "VstAudioDataWritten" after the first block.
    static void Publish(size_t bytes) {
        g_pluginBytesWritten += static_cast<uint32_t>(bytes);
        if (g_waveDataThread) g_waveDataThread->signal();
    }

    int32_t savedProcessors_ = 1;
};

class PluginFeeding : public FeedingSession, public ::testing::WithParamInterface<FeedCase> {};

TEST_P(PluginFeeding, TheFedMelodyGivesItsNotesAndTheResultFiles) {
    const FeedCase& c = GetParam();
    std::vector<double> signal =
        test_signals::HarmonicMelody(kRate, kPitches, kNoteSeconds, kGapSeconds, kTailSeconds);
    if (c.channels == 2) signal = test_signals::Interleave({signal, signal});
    test_signals::GrowingWav wav(folder_.file("take.wav"),
                                 test_signals::WavOf(signal, kRate, c.channels, 16));
    ASSERT_TRUE(wav.Start());
    ASSERT_TRUE(test_signals::WriteFile(folder_.file("take.mid"), {}));  // the plug-in's

    g_logicalProcessorCount = c.workers;
    g_pluginFeeding = 1;
    g_pluginSessionEnded = 0;
    const size_t first = wav.Append(c.blockBytes ? c.blockBytes : wav.dataBytes());
    ASSERT_GT(first, 0u);
    g_pluginBytesWritten = static_cast<uint32_t>(first);
    if (!c.blockBytes) g_pluginSessionEnded = 1;
    OpenWaveForAnalysis(test_signals::SystemPath(folder_.file("take.wav")).c_str());
    ASSERT_TRUE(g_waveDataThreadRunning);
    while (!wav.done()) {
        const size_t appended = wav.Append(c.blockBytes);
        ASSERT_GT(appended, 0u);
        Publish(appended);
    }
    g_pluginSessionEnded = 1;
    if (g_waveDataThread) g_waveDataThread->signal();
    ASSERT_TRUE(engine_test::WaitForRunEnd("the fed run ends"));
    EXPECT_FALSE(g_pluginFeeding);

    // The melody's notes, from the signal.  Weak entries (below a tenth of
    // the strongest) are traces of the ramps and decays, not notes.
    std::vector<SoundingPitch> found = SoundingPitches();
    uint32_t strongest = 0;
    for (const SoundingPitch& pitch : found) strongest = std::max(strongest, pitch.level);
    std::erase_if(found, [&](const SoundingPitch& p) { return p.level * 10 < strongest; });
    ASSERT_EQ(found.size(), kPitches.size()) << DumpSoundingPitches();
    for (size_t i = 0; i < kPitches.size(); ++i) {
        const double start = kGapSeconds + i * (kGapSeconds + kNoteSeconds);
        EXPECT_EQ(found[i].midiPitch, kPitches[i]) << i;
        EXPECT_NEAR(found[i].startSeconds, start, kSlackSeconds) << i;
        EXPECT_NEAR(found[i].endSeconds, start + kNoteSeconds, kSlackSeconds) << i;
    }

    for (const char* name : {"take_MIDINotes.mid", "take_MIDIBends.mid"}) {
        const auto bytes = test_signals::ReadFile(folder_.file(name));
        ASSERT_GT(bytes.size(), 14u) << name;
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "MThd") << name;
    }
    // The event file: every pitch of the melody switched on and off again.
    const auto events = test_signals::ReadFile(folder_.file("take.mid"));
    ASSERT_EQ(events.size() % 11, 0u);
    std::map<int, int> on, open;
    for (size_t at = 0; at < events.size(); at += 11) {
        EXPECT_EQ(events[at + 8], 0x90);
        if (events[at + 10]) ++on[events[at + 9]];
        open[events[at + 9]] += events[at + 10] ? 1 : -1;
    }
    for (int pitch : kPitches) EXPECT_GE(on[pitch], 1) << pitch;
    for (const auto& [pitch, count] : open) EXPECT_EQ(count, 0) << pitch;
}

INSTANTIATE_TEST_SUITE_P(Engine, PluginFeeding,
                         ::testing::Values(FeedCase{"PublishedBeforeTheStart", 1, 0, 1},
                                           FeedCase{"BlockByBlock", 1, 16384, 2},
                                           // Blocks that are no whole number of hops; a frame of
                                           // the file is two samples.
                                           FeedCase{"StereoBlockByBlock", 2, 12000, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The event file grows while the session still feeds: the first note's
// records are there before the plug-in ends the session.  A long silent tail
// lets the analysis finish the first note without the session's end.
TEST_F(FeedingSession, TheEventFileTakesEachNoteWhileTheSessionFeeds) {
    const std::vector<double> signal =
        test_signals::HarmonicMelody(kRate, {69}, kNoteSeconds, kGapSeconds, 2.0);
    test_signals::GrowingWav wav(folder_.file("take.wav"), test_signals::WavOf(signal, kRate, 1, 16));
    ASSERT_TRUE(wav.Start());
    ASSERT_TRUE(test_signals::WriteFile(folder_.file("take.mid"), {}));
    g_logicalProcessorCount = 2;
    g_pluginFeeding = 1;
    g_pluginSessionEnded = 0;
    g_pluginBytesWritten = static_cast<uint32_t>(wav.Append(16384));
    OpenWaveForAnalysis(test_signals::SystemPath(folder_.file("take.wav")).c_str());
    ASSERT_TRUE(g_waveDataThreadRunning);
    while (!wav.done()) Publish(wav.Append(16384));

    auto events = [&] { return test_signals::ReadFile(folder_.file("take.mid")); };
    ASSERT_TRUE(test_wait::WaitFor([&] { return events().size() >= 22; },
                                   "the first note's records before the session ends"));
    const auto during = events();
    ASSERT_GE(during.size(), 22u);
    EXPECT_EQ(during[9], 69);
    EXPECT_GT(during[10], 0) << "a Note On";
    EXPECT_EQ(during[20], 69);
    EXPECT_EQ(during[21], 0) << "then its Note Off";

    g_pluginSessionEnded = 1;
    if (g_waveDataThread) g_waveDataThread->signal();
    ASSERT_TRUE(engine_test::WaitForRunEnd("the fed run ends"));
    const auto after = events();
    ASSERT_GE(after.size(), 22u);
    EXPECT_TRUE(std::equal(during.begin(), during.begin() + 22, after.begin()))
        << "the records written during the run stay as they were";
}

// A plug-in file the engine cannot read as it grows is refused with its
// message, and the session's feeding ends rather than waiting for a run that
// never started.
struct FeedRefusal {
    const char* name;
    uint32_t rate;
    uint16_t bits;
    UINT message;
};
void PrintTo(const FeedRefusal& c, std::ostream* out) {
    *out << c.name;
}

class RefusedPluginInput : public FeedingSession,
                           public ::testing::WithParamInterface<FeedRefusal> {};

TEST_P(RefusedPluginInput, EndsTheFeedingWithItsMessage) {
    const FeedRefusal& c = GetParam();
    const auto wav =
        test_signals::WavOf(test_signals::Tone(c.rate, 0.2, {440}, 0.3), c.rate, 1, c.bits);
    ASSERT_TRUE(test_signals::WriteFile(folder_.file("take.wav"), wav));
    g_pluginFeeding = 1;
    g_pluginBytesWritten = static_cast<uint32_t>(wav.size() - 44);
    OpenWaveForAnalysis(test_signals::SystemPath(folder_.file("take.wav")).c_str());
    EXPECT_FALSE(g_waveDataThreadRunning);
    EXPECT_FALSE(g_isOpeningAudio);
    EXPECT_FALSE(g_pluginFeeding);
    WCHAR expected[512];
    LoadStringW(nullptr, c.message, expected, 512);
    const auto boxes = platform::testing::MessageBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, std::u16string(expected));
    EXPECT_FALSE(std::filesystem::exists(folder_.file("w16.wav"))) << "no converted copy";
}

INSTANTIATE_TEST_SUITE_P(Engine, RefusedPluginInput,
                         ::testing::Values(FeedRefusal{"EightBit", 44100, 8, 25005},
                                           FeedRefusal{"TwentyFourBit", 44100, 24, 25005},
                                           FeedRefusal{"Rate96000", 96000, 16, 25004}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
