#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "devices/audio_state.h"
#include "devices/work_wave.h"
#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/engine_fixture.h"
#include "engine/internal/job_output.h"
#include "engine/partials/internal/fit_loops_testing.h"
#include "engine/pitch/internal/search_memo_testing.h"
#include "engine/wave_open.h"
#include "model/project.h"
#include "platform/testing.h"
#include "support/hang_guard.h"
#include "support/polyphonic_piece.h"
#include "support/signals.h"
#include "unicode/utils/processors.h"

namespace {

using test_signals::ReadFile;
using test_signals::WavFile;
using test_signals::WavLayout;
using test_signals::WriteFile;

// Job outputs collected in the order the workers write them.
struct Collected {
    std::mutex mutex;
    std::vector<JobOutputRecord> records;
    // When set, the worker that writes this many records waits for the stop,
    // so that a stop lands in the middle of the run however slow the test
    // thread is scheduled.
    size_t holdAt = 0;
};
void Collect(const JobOutputRecord& record, void* data) {
    auto* collected = static_cast<Collected*>(data);
    bool hold = false;
    {
        std::lock_guard<std::mutex> lock(collected->mutex);
        collected->records.push_back(record);
        hold = collected->holdAt != 0 && collected->records.size() == collected->holdAt;
    }
    if (hold) test_wait::WaitFor([] { return g_stopAnalysis != 0; }, "the stop of the held run");
}

class WaveThread : public engine_test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        SetJobOutputObserver(Collect, &collected_);
        savedProcessors_ = g_logicalProcessorCount;
    }
    void TearDown() override {
        engine_test::WaitForRunEnd();
        StopAnalysisWorkers(false);
        SetJobOutputObserver(nullptr, nullptr);
        g_logicalProcessorCount = savedProcessors_;
        EngineTest::TearDown();
    }
    // Opens a file of the shared folder with `workers` workers and waits for the run's end.
    std::vector<JobOutputRecord> Run(const std::string& name, int workers) {
        engine_test::MakeCurrentTrack(0);
        {
            std::lock_guard<std::mutex> lock(collected_.mutex);
            collected_.records.clear();
        }
        g_logicalProcessorCount = workers;
        OpenWaveForAnalysis(test_signals::SystemPath(folder_.file(name)).c_str());
        engine_test::WaitForRunEnd("the run ends");
        std::lock_guard<std::mutex> lock(collected_.mutex);
        return collected_.records;
    }
    std::u16string LastMessage() {
        const auto boxes = platform::testing::MessageBoxes();
        return boxes.empty() ? u"" : boxes.back().text;
    }

    Collected collected_;
    int32_t savedProcessors_ = 1;
};

// A two-note chord (3.2 s unless said otherwise).
std::vector<double> ChordWave(uint32_t rate, uint16_t channels, double seconds = 3.2) {
    const auto left = test_signals::Tone(rate, seconds, {220, 330}, 0.3);
    if (channels == 1) return left;
    return test_signals::Interleave({left, test_signals::Tone(rate, seconds, {440}, 0.3)});
}

void ExpectInJobOrder(const std::vector<JobOutputRecord>& records) {
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].jobNumber, i);
        EXPECT_EQ(records[i].last, i + 1 == records.size());
    }
}

TEST_F(WaveThread, SixteenAndTwentyFourBitGiveTheSameJobsWithOneOrTwoWorkers) {
    // Four runs of every job's partials: 1.6 s keeps them short.
    const auto signal = ChordWave(44100, 2, 1.6);
    ASSERT_TRUE(WriteFile(folder_.file("s16.wav"), test_signals::WavOf(signal, 44100, 2, 16)));
    // The 24-bit file holds the same 16-bit values in its top two bytes, over
    // a low byte that the conversion drops.
    const auto bytes16 = test_signals::SampleBytes(signal, 16);
    std::vector<uint8_t> bytes24;
    for (size_t i = 0; i < bytes16.size(); i += 2)
        bytes24.insert(bytes24.end(), {0xA5, bytes16[i], bytes16[i + 1]});
    WavLayout layout24;
    layout24.channels = 2;
    layout24.bits = 24;
    ASSERT_TRUE(WriteFile(folder_.file("s24.wav"), WavFile(layout24, bytes24)));

    const auto one16 = Run("s16.wav", 1);
    const auto two16 = Run("s16.wav", 2);
    const auto one24 = Run("s24.wav", 1);
    const auto two24 = Run("s24.wav", 2);
    // 70560 samples in blocks of 64 frames of 512: jobs at block positions
    // 0, 64 and 128, and the final job at 192 carrying the tail through a
    // block core.
    ASSERT_EQ(one16.size(), 4u);
    ExpectInJobOrder(one16);
    for (size_t i = 0; i < one16.size(); ++i) {
        EXPECT_EQ(one16[i].blockPosition, int32_t(64 * i));
        EXPECT_EQ(one16[i].firstFrame, i == 0 ? 64u : 32u);
        EXPECT_EQ(one16[i].endFrame, i + 1 == one16.size() ? 128u : 96u);
    }
    EXPECT_NE(one16[0].sampleSum, 0.0);
    for (const auto* run : {&two16, &one24, &two24}) {
        ASSERT_EQ(run->size(), one16.size());
        for (size_t i = 0; i < one16.size(); ++i) {
            EXPECT_EQ((*run)[i].jobNumber, one16[i].jobNumber);
            EXPECT_EQ((*run)[i].blockPosition, one16[i].blockPosition);
            EXPECT_EQ((*run)[i].sampleHash, one16[i].sampleHash) << "job " << i;
            EXPECT_EQ((*run)[i].partialDigest, one16[i].partialDigest) << "job " << i;
            EXPECT_EQ((*run)[i].partialCount, one16[i].partialCount) << "job " << i;
        }
    }
    EXPECT_GT(one16[1].partialCount, 0u);
    EXPECT_TRUE(platform::testing::MessageBoxes().empty());
    EXPECT_EQ(g_workerCount, 0u) << "the pool is stopped at the end";
    EXPECT_FALSE(g_isOpeningAudio);
}

TEST_F(WaveThread, ASineContinuesAcrossJobsAndOneOrTwoWorkersFindTheSamePartials) {
    ASSERT_TRUE(
        WriteFile(folder_.file("sine.wav"),
                  test_signals::WavOf(test_signals::Tone(44100, 1.6, {440}, 0.3), 44100, 1, 16)));
    const auto one = Run("sine.wav", 1);
    const auto two = Run("sine.wav", 2);
    // Jobs at block positions 0, 64 and 128, and the final one.
    ASSERT_EQ(one.size(), 4u);
    ASSERT_EQ(two.size(), one.size());
    ExpectInJobOrder(two);
    EXPECT_EQ(one[0].inheritedPartialCount, 0u) << "the first job has no previous partials";
    for (size_t i = 0; i < one.size(); ++i) {
        // The final job's block lies after the file's end.
        EXPECT_EQ(one[i].partialCount > 0, i < 3) << "job " << i;
        EXPECT_EQ(two[i].partialDigest, one[i].partialDigest) << "job " << i;
        if (i == 0) continue;
        // Each job starts from the last block frame the one before handed on.
        EXPECT_EQ(one[i].inheritedPartialCount, one[i - 1].handedOnPartialCount) << "job " << i;
        EXPECT_EQ(one[i].inheritedStrongestHz, one[i - 1].handedOnStrongestHz) << "job " << i;
    }
    // The sine sounds through job 0's last block frame (0.74 s) into job 1.
    EXPECT_NEAR(one[1].inheritedStrongestHz, 440, 0.1);
}

TEST_F(WaveThread, AHarmonicToneIsOneTrackGroupAcrossJobsWithOneOrTwoWorkers) {
    // 2 s: through job 2's core (to 1.86 s), so that its group is handed on
    // across both job boundaries; 1.6 s ends before that hand-off.
    ASSERT_TRUE(
        WriteFile(folder_.file("tone.wav"),
                  test_signals::WavOf(test_signals::Tone(44100, 2.0, {220, 440, 660, 880}, 0.15),
                                      44100, 1, 16)));
    const auto one = Run("tone.wav", 1);
    const auto two = Run("tone.wav", 2);
    ASSERT_EQ(one.size(), 4u);
    ASSERT_EQ(two.size(), one.size());
    for (size_t i = 0; i < one.size(); ++i) {
        EXPECT_EQ(two[i].trackDigest, one[i].trackDigest) << "job " << i;
        EXPECT_EQ(two[i].publishedTrackCount, one[i].publishedTrackCount) << "job " << i;
    }
    // The tone sounds through the cores of jobs 0 to 2: its group, the run's
    // first, is carried on from job to job.  (Other groups come and go while
    // the candidate choice confirms leftovers as pitches.)
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_GE(one[i].publishedGroupCount, 1u) << "job " << i;
        EXPECT_EQ(one[i].lowestPublishedGroup, one[0].lowestPublishedGroup) << "job " << i;
    }
    EXPECT_GE(one[0].publishedTrackCount, 4u);
}

// The candidate search's memos skip work, never change it: a dense piece
// (where variants turned away meet a changed table) gives the jobs of the
// search that computes every step afresh.
TEST_F(WaveThread, TheSearchMemosGiveThePlainSearchsJobs) {
    ASSERT_TRUE(
        WriteFile(folder_.file("piece.wav"),
                  test_signals::WavOf(test_signals::PolyphonicPiece(44100, 1.6, 3), 44100, 1, 16)));
    struct Restore {
        ~Restore() { engine::testing::UsePlainHypothesisSearch(false); }
    } restore;
    engine::testing::UsePlainHypothesisSearch(true);
    const auto plain = Run("piece.wav", 1);
    engine::testing::UsePlainHypothesisSearch(false);
    const auto memo = Run("piece.wav", 1);
    ASSERT_EQ(memo.size(), plain.size());
    ASSERT_GE(plain.size(), 2u);
    for (size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(memo[i].partialDigest, plain[i].partialDigest) << "job " << i;
        EXPECT_EQ(memo[i].trackDigest, plain[i].trackDigest) << "job " << i;
        EXPECT_EQ(memo[i].publishedTrackCount, plain[i].publishedTrackCount) << "job " << i;
    }
}

// A job takes back the frequency searches of the previous job's look-ahead
// frames that it makes again: with one worker or two, the jobs are those of a
// run that searches every frame afresh.
TEST_F(WaveThread, KeptSearchesGiveTheJobsOfFreshSearches) {
    ASSERT_TRUE(
        WriteFile(folder_.file("piece.wav"),
                  test_signals::WavOf(test_signals::PolyphonicPiece(44100, 1.6, 3), 44100, 1, 16)));
    struct Restore {
        ~Restore() { engine::testing::KeepSearches(true); }
    } restore;
    engine::testing::KeepSearches(false);
    const auto fresh = Run("piece.wav", 1);
    engine::testing::KeepSearches(true);
    ASSERT_GE(fresh.size(), 2u);
    for (int workers : {1, 2}) {
        const uint64_t before = engine::testing::SearchesReused();
        const auto kept = Run("piece.wav", workers);
        EXPECT_GT(engine::testing::SearchesReused(), before) << workers << " workers";
        ASSERT_EQ(kept.size(), fresh.size());
        for (size_t i = 0; i < fresh.size(); ++i) {
            EXPECT_EQ(kept[i].partialDigest, fresh[i].partialDigest) << "job " << i;
            EXPECT_EQ(kept[i].trackDigest, fresh[i].trackDigest) << "job " << i;
        }
    }
}

TEST_F(WaveThread, WorkWaveHoldsExactlyTheAnalysedChannel) {
    const auto signal = ChordWave(22050, 2);
    const auto wav = test_signals::WavOf(signal, 22050, 2, 16);
    ASSERT_TRUE(WriteFile(folder_.file("in.wav"), wav));
    Run("in.wav", 2);
    auto work = ReadFile(folder_.file("0000.fw"));
    ASSERT_GT(work.size(), 56u);
    EXPECT_NE(std::string(work.begin(), work.begin() + 4), "RIFF") << "scrambled after the run";
    ASSERT_TRUE(RestoreTrackWave());
    work = ReadFile(folder_.file("0000.fw"));
    // Every frame of the input, each the rounded-away average of the two channels.
    const size_t frames = signal.size() / 2;
    ASSERT_EQ(work.size(), 56 + frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const int32_t l = test_signals::Quantise(signal[2 * i], 16);
        const int32_t r = test_signals::Quantise(signal[2 * i + 1], 16);
        int32_t sum = l + r;
        sum += sum > 0 ? 1 : (sum < 0 ? -1 : 0);
        const int16_t stored = static_cast<int16_t>(work[56 + 2 * i] | work[57 + 2 * i] << 8);
        ASSERT_EQ(stored, sum / 2) << "sample " << i;
    }
    const uint32_t dataSize = work[52] | work[53] << 8 | work[54] << 16 | uint32_t(work[55]) << 24;
    EXPECT_EQ(dataSize, frames * 2);
    EXPECT_EQ(g_capturedBytes, frames * 2);
}

TEST_F(WaveThread, InputCountersFollowTheRunAndSurviveASavedProject) {
    g_audioInputState = {{7, 7, 7, 7, 7, 7}};  // an earlier run's counts
    const auto signal = ChordWave(22050, 2, 1.0);
    ASSERT_TRUE(WriteFile(folder_.file("in.wav"), test_signals::WavOf(signal, 22050, 2, 16)));
    Run("in.wav", 1);
    // The analysed channel (slot 0): every input frame, at 16 bits.
    const uint32_t frames = static_cast<uint32_t>(signal.size() / 2);
    const AudioInputState counted = g_audioInputState;
    EXPECT_EQ(counted.words[kAudioInputSamples], frames);
    EXPECT_EQ(counted.words[kAudioInputBytes], frames * 2);
    for (int word = 2; word < 6; ++word) EXPECT_EQ(counted.words[word], 0u) << word;

    const std::u16string project = test_signals::SystemPath(folder_.file("counted.omv"));
    ASSERT_TRUE(WriteProject(project.c_str(), TRUE, FALSE, FALSE));
    g_audioInputState = {};
    ASSERT_EQ(0, ReadProject(project.c_str(), FALSE, TRUE, FALSE));
    for (int word = 0; word < 6; ++word)
        EXPECT_EQ(g_audioInputState.words[word], counted.words[word]) << word;
}

// Many recorders write PCM under the extensible header without a "fact"
// chunk; it is the same sound as the plain file.
TEST_F(WaveThread, ExtensiblePcmGivesTheJobsOfThePlainFile) {
    const auto signal = ChordWave(44100, 2, 1.6);
    ASSERT_TRUE(WriteFile(folder_.file("s16.wav"), test_signals::WavOf(signal, 44100, 2, 16)));
    const auto bytes16 = test_signals::SampleBytes(signal, 16);
    std::vector<uint8_t> bytes24;
    for (size_t i = 0; i < bytes16.size(); i += 2)
        bytes24.insert(bytes24.end(), {0x5A, bytes16[i], bytes16[i + 1]});
    struct Case {
        const char* name;
        uint16_t bits;
        const std::vector<uint8_t>* data;
    };
    const auto plain = Run("s16.wav", 1);
    ASSERT_GT(plain.size(), 1u);
    for (const Case& c : {Case{"x16.wav", 16, &bytes16}, Case{"x24.wav", 24, &bytes24}}) {
        WavLayout layout;
        layout.formatTag = 0xFFFE;
        layout.subFormat = 1;
        layout.channels = 2;
        layout.bits = c.bits;
        ASSERT_TRUE(WriteFile(folder_.file(c.name), WavFile(layout, *c.data)));
        const auto run = Run(c.name, 1);
        ASSERT_EQ(run.size(), plain.size()) << c.name;
        for (size_t i = 0; i < plain.size(); ++i)
            EXPECT_EQ(run[i].sampleHash, plain[i].sampleHash) << c.name << " job " << i;
    }
    EXPECT_TRUE(platform::testing::MessageBoxes().empty());
}

// A header whose sizes disagree with the file asks once whether to load it;
// after Yes the run reads what the file holds and asks no more.
TEST_F(WaveThread, ASuspectFileIsAskedAboutOnceAndGivesTheJobsOfThePlainFile) {
    const auto signal = ChordWave(44100, 1, 1.6);
    const auto data = test_signals::SampleBytes(signal, 16);
    ASSERT_TRUE(WriteFile(folder_.file("plain.wav"), test_signals::WavOf(signal, 44100, 1, 16)));
    const auto plain = Run("plain.wav", 1);
    ASSERT_GT(plain.size(), 1u);
    struct Case {
        const char* name;
        int64_t riffSizeField;
        int64_t dataSizeField;
        uint32_t trailingBytes;
    };
    // The last: a chunk after the data whose size runs past the RIFF's end.
    const int64_t riffEndingInsideTheTrailingChunk = 36 + int64_t(data.size()) + 8 + 4;
    for (const Case& c :
         {Case{"riff-too-small.wav", 40, -1, 0},
          Case{"cut-short.wav", -1, int64_t(data.size()) * 10, 0},
          Case{"trailing-chunk-past-riff.wav", riffEndingInsideTheTrailingChunk, -1, 10}}) {
        const size_t boxesBefore = platform::testing::MessageBoxes().size();
        WavLayout layout;
        layout.riffSizeField = c.riffSizeField;
        layout.dataSizeField = c.dataSizeField;
        layout.trailingBytes = c.trailingBytes;
        ASSERT_TRUE(WriteFile(folder_.file(c.name), WavFile(layout, data)));
        platform::testing::AnswerMessageBox(IDYES, u"might be corrupt");
        const auto run = Run(c.name, 1);
        EXPECT_EQ(platform::testing::MessageBoxes().size(), boxesBefore + 1) << c.name;
        ASSERT_EQ(run.size(), plain.size()) << c.name;
        for (size_t i = 0; i < plain.size(); ++i)
            EXPECT_EQ(run[i].sampleHash, plain[i].sampleHash) << c.name << " job " << i;
    }
}

TEST_F(WaveThread, FileShorterThanOneOverlapYieldsAFullJobAndTheFinalJob) {
    ASSERT_TRUE(
        WriteFile(folder_.file("short.wav"),
                  test_signals::WavOf(test_signals::Tone(8000, 0.1, {440}, 0.5), 8000, 1, 16)));
    const auto records = Run("short.wav", 2);
    ASSERT_EQ(records.size(), 2u);
    ExpectInJobOrder(records);
    EXPECT_TRUE(platform::testing::MessageBoxes().empty());
}

struct Refusal {
    const char* name;
    WavLayout layout;
    size_t dataBytes;
    UINT message;
};

class RefusedInput : public WaveThread, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedInput, IsRefusedWithItsMessageAndNoRun) {
    const Refusal& c = GetParam();
    ASSERT_TRUE(WriteFile(folder_.file("bad.wav"),
                          WavFile(c.layout, std::vector<uint8_t>(c.dataBytes, 7))));
    const auto records = Run("bad.wav", 2);
    EXPECT_TRUE(records.empty());
    EXPECT_FALSE(g_isOpeningAudio);
    WCHAR expected[512];
    LoadStringW(nullptr, c.message, expected, 512);
    ASSERT_NE(expected[0], 0);
    EXPECT_EQ(LastMessage(), std::u16string(expected));
    EXPECT_FALSE(std::filesystem::exists(folder_.file("w16.wav"))) << "no work copy left behind";
}

WavLayout Layout(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t tag = 1,
                 int32_t align = -1) {
    WavLayout layout;
    layout.channels = channels;
    layout.rate = rate;
    layout.bits = bits;
    layout.formatTag = tag;
    layout.blockAlign = align;
    return layout;
}
WavLayout NotPcm() {
    WavLayout layout = Layout(1, 8000, 16, 2);
    layout.fact = true;
    return layout;
}
WavLayout AdpcmFourBits() {
    WavLayout layout = Layout(1, 8000, 4, 2, 256);
    layout.fact = true;
    layout.factCount = 0;
    return layout;
}
WavLayout WithSizes(int64_t dataSize, int64_t factCount) {
    WavLayout layout;
    layout.dataSizeField = dataSize;
    layout.riffSizeField = dataSize >= 0 ? dataSize + 100 : -1;
    layout.fact = factCount >= 0;
    layout.factCount = factCount;
    return layout;
}

INSTANTIATE_TEST_SUITE_P(
    Headers, RefusedInput,
    ::testing::Values(Refusal{"Rate48001", Layout(1, 48001, 16), 100, 25004},
                      Refusal{"ZeroBits", Layout(1, 44100, 0, 1, 2), 100, 25005},
                      Refusal{"ZeroChannels", Layout(0, 44100, 16), 100, 25005},
                      Refusal{"ZeroBlockAlign", Layout(1, 44100, 16, 1, 0), 100, 25005},
                      Refusal{"ZeroRate", Layout(1, 0, 16), 100, 25005},
                      Refusal{"FactPastData", WithSizes(-1, 51), 100, 25005},
                      Refusal{"SeventeenChannels", Layout(17, 8000, 16), 340, 25007},
                      // Refused before conversion: no memory taken, no work file.
                      Refusal{"SeventeenChannelsOf8Bits", Layout(17, 8000, 8), 340, 25007},
                      Refusal{"BlockAlignNotOneFrame", Layout(2, 8000, 24, 1, 2), 120, 25005},
                      Refusal{"TwelveBitSamples", Layout(1, 8000, 12, 1, 2), 100, 25005},
                      Refusal{"FourBitAdpcm", AdpcmFourBits(), 100, 25008},
                      Refusal{"NotPcm", NotPcm(), 100, 25008}),
    [](const auto& info) { return std::string(info.param.name); });

// Files that are no WAV at all are refused with their own reason, the same
// before a song is put away (WaveFileRefusal) as at the open itself.
TEST_F(WaveThread, FilesThatAreNoWaveSayWhy) {
    std::vector<uint8_t> noFormat = {'R', 'I', 'F', 'F', 12, 0, 0, 0, 'W', 'A', 'V', 'E',
                                     'd', 'a', 't', 'a', 4,  0, 0, 0, 1,   2,   3,   4};
    const std::string text = "These are notes about a song, not the song.\n";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        UINT message;
    } cases[] = {
        {"empty", {}, 19143},
        {"text", std::vector<uint8_t>(text.begin(), text.end()), 19144},
        {"short", {'R', 'I', 'F', 'F'}, 19144},
        {"no format chunk", noFormat, 19146},
        {"rate", WavFile(Layout(1, 48001, 16), std::vector<uint8_t>(100, 7)), 25004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(folder_.file("bad.wav"), c.bytes));
        EXPECT_EQ(WaveFileRefusal(test_signals::SystemPath(folder_.file("bad.wav")).c_str()),
                  c.message);
        EXPECT_TRUE(Run("bad.wav", 1).empty());
        WCHAR expected[512];
        LoadStringW(nullptr, c.message, expected, 512);
        ASSERT_NE(expected[0], 0);
        EXPECT_EQ(LastMessage(), std::u16string(expected));
    }
}

// A WAV cut short (both sizes claim more than the file holds) opens what it
// holds, says so once, and gives the jobs of the same audio whole.
TEST_F(WaveThread, AFileCutShortOpensWhatItHoldsAndSaysSo) {
    const auto signal = ChordWave(44100, 1, 1.6);
    const auto data = test_signals::SampleBytes(signal, 16);
    ASSERT_TRUE(WriteFile(folder_.file("plain.wav"), test_signals::WavOf(signal, 44100, 1, 16)));
    const auto plain = Run("plain.wav", 1);
    ASSERT_GT(plain.size(), 1u);
    WavLayout layout;
    layout.dataSizeField = int64_t(data.size()) * 3;
    layout.riffSizeField = layout.dataSizeField + 36;
    ASSERT_TRUE(WriteFile(folder_.file("cut.wav"), WavFile(layout, data)));
    EXPECT_EQ(WaveFileRefusal(test_signals::SystemPath(folder_.file("cut.wav")).c_str()), 0u);
    const size_t boxes = platform::testing::MessageBoxes().size();
    const auto run = Run("cut.wav", 1);
    ASSERT_EQ(platform::testing::MessageBoxes().size(), boxes + 1);
    WCHAR expected[512];
    LoadStringW(nullptr, 19145, expected, 512);
    EXPECT_EQ(LastMessage(), std::u16string(expected));
    ASSERT_EQ(run.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(run[i].sampleHash, plain[i].sampleHash);
}

TEST_F(WaveThread, RateAbove48000IsRefusedBut48000Runs) {
    ASSERT_TRUE(
        WriteFile(folder_.file("48k.wav"),
                  test_signals::WavOf(test_signals::Tone(48000, 0.5, {440}, 0.5), 48000, 1, 16)));
    EXPECT_EQ(Run("48k.wav", 1).size(), 2u);
    EXPECT_TRUE(platform::testing::MessageBoxes().empty());
}

TEST_F(WaveThread, AppendingADifferentRateIsRefused) {
    ASSERT_TRUE(
        WriteFile(folder_.file("a.wav"),
                  test_signals::WavOf(test_signals::Tone(22050, 0.5, {440}, 0.5), 22050, 1, 16)));
    engine_test::MakeCurrentTrack(0);
    g_tracks[0].frameCount = 10;
    g_tracks[0].waveFormat = {WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
    OpenWaveForAnalysis(test_signals::SystemPath(folder_.file("a.wav")).c_str());
    EXPECT_FALSE(g_waveDataThreadRunning);
    WCHAR expected[512];
    LoadStringW(nullptr, 25009, expected, 512);
    EXPECT_EQ(LastMessage(), std::u16string(expected));
}

TEST_F(WaveThread, StopInTheMiddleThenASecondRun) {
    // 10 s at 44100 Hz: 14 blocks of 32768 samples and the final job; the
    // stop comes after the first few.  The tone (about 10 units) lies below
    // every peak level, so that the jobs extract no partials: this is about
    // stopping, and partial measurement in every job would only cost time.
    ASSERT_TRUE(WriteFile(
        folder_.file("long.wav"),
        test_signals::WavOf(test_signals::Tone(44100, 10, {261.6}, 0.0003), 44100, 1, 16)));
    for (int workers : {2, 1}) {
        engine_test::MakeCurrentTrack(0);
        {
            std::lock_guard<std::mutex> lock(collected_.mutex);
            collected_.records.clear();
            collected_.holdAt = 3;
        }
        g_logicalProcessorCount = workers;
        OpenWaveForAnalysis(test_signals::SystemPath(folder_.file("long.wav")).c_str());
        test_wait::WaitFor(
            [&] {
                std::lock_guard<std::mutex> lock(collected_.mutex);
                return collected_.records.size() >= 3 || !g_waveDataThreadRunning;
            },
            "three jobs written or the run's end");
        g_stopAnalysis = 1;
        ASSERT_TRUE(engine_test::WaitForRunEnd("a stop never deadlocks the pool"));
        g_stopAnalysis = 0;
        EXPECT_EQ(g_workerCount, 0u);
        std::vector<JobOutputRecord> stopped;
        {
            std::lock_guard<std::mutex> lock(collected_.mutex);
            stopped = collected_.records;
            collected_.holdAt = 0;
        }
        EXPECT_LT(stopped.size(), 15u) << "the stop cut the run short";
        for (size_t i = 0; i < stopped.size(); ++i)
            EXPECT_EQ(stopped[i].jobNumber, i) << "an in-order prefix";

        const auto full = Run("long.wav", workers);
        ASSERT_EQ(full.size(), 15u);
        ExpectInJobOrder(full);
        for (size_t i = 0; i < stopped.size(); ++i)
            EXPECT_EQ(stopped[i].sampleHash, full[i].sampleHash) << "job " << i;
    }
}

}  // namespace
