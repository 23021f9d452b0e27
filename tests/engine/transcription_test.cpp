// Whole runs: generated WAVs through the real engine into notes, in-process
// and through the transcription tool.
#include "engine/notes/transcription.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/analysis_pool.h"
#include "engine/engine_fixture.h"
#include "engine/wave_open.h"
#include "model/globals.h"
#include "platform/win32.h"
#include "support/signals.h"
#include "unicode/utils/processors.h"

namespace {

using test_signals::WavOf;
using test_signals::WriteFile;

constexpr uint32_t kRate = 44100;

// A tone of f0 with four harmonics falling as 1/h, 10 ms ramps at both ends.
std::vector<double> HarmonicTone(double seconds, double f0, double amplitude = 0.2) {
    std::vector<double> out(size_t(seconds * kRate + 0.5), 0.0);
    for (int h = 1; h <= 4; ++h) {
        const auto partial = test_signals::Tone(kRate, seconds, {f0 * h}, amplitude / h);
        for (size_t i = 0; i < out.size(); ++i) out[i] += partial[i];
    }
    const size_t ramp = kRate / 100;
    for (size_t i = 0; i < ramp && i < out.size(); ++i) {
        const double gain = double(i) / ramp;
        out[i] *= gain;
        out[out.size() - 1 - i] *= gain;
    }
    return out;
}
std::vector<double> Silence(double seconds) {
    return std::vector<double>(size_t(seconds * kRate + 0.5), 0.0);
}
std::vector<double> Mix(std::vector<std::vector<double>> parts) {
    std::vector<double> out;
    for (const auto& part : parts) {
        if (part.size() > out.size()) out.resize(part.size(), 0.0);
        for (size_t i = 0; i < part.size(); ++i) out[i] += part[i];
    }
    return out;
}
std::vector<double> Then(std::vector<std::vector<double>> parts) {
    std::vector<double> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

class Transcription : public engine_test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        TranscriptionStartUp();
        savedProcessors_ = g_logicalProcessorCount;
    }
    void TearDown() override {
        StopAnalysisWorkers(false);
        g_logicalProcessorCount = savedProcessors_;
        EngineTest::TearDown();
    }
    std::string Write(const std::string& name, const std::vector<double>& signal) {
        const std::string path = folder_.file(name);
        EXPECT_TRUE(WriteFile(path, WavOf(signal, kRate, 1, 16)));
        return path;
    }
    std::vector<SoundingPitch> Transcribe(const std::string& path, int32_t workers = 2) {
        std::u16string error;
        EXPECT_TRUE(TranscribeWaveFile(test_signals::SystemPath(path).c_str(), workers, &error))
            << Narrow(error);
        return SoundingPitches();
    }
    int32_t savedProcessors_ = 1;
};

// ---------------------------------------------------------------------------
// The tool as a separate process.

struct ToolResult {
    int exitCode;
    std::string errors;
};

std::string ToolPath() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "transcribe").string();
}

ToolResult RunTool(const std::vector<std::string>& arguments, const std::string& folder) {
    std::string command = "'" + ToolPath() + "'";
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    const std::string errors = folder + "/stderr.txt";
    command += " 2>'" + errors + "' >/dev/null";
    const int status = std::system(command.c_str());
    std::ifstream in(errors);
    std::stringstream text;
    text << in.rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(Transcription, TheToolRefusesBadArgumentsAndInputsWithoutOutput) {
    ASSERT_TRUE(std::filesystem::exists(ToolPath()));
    const std::string in = Write("in.wav", HarmonicTone(0.2, 220));
    const std::string out = folder_.file("out.tsv");
    const std::string missing = folder_.file("missing.wav");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"nothing", {}},
        {"no output", {in}},
        {"three files", {in, out, out}},
        {"no worker count", {in, out, "--workers"}},
        {"three workers", {in, out, "--workers", "3"}},
        {"zero workers", {in, out, "--workers", "0"}},
        {"unknown option", {in, out, "--fast"}},
        {"missing input", {missing, out}},
        {"a folder as input", {folder_.shared(), out}},
    };
    for (const Case& c : cases) {
        const ToolResult result = RunTool(c.arguments, folder_.root());
        EXPECT_NE(result.exitCode, 0) << c.name;
        EXPECT_FALSE(result.errors.empty()) << c.name;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
    }
}

TEST_F(Transcription, TheToolReportsARefusedWaveWithItsMessage) {
    struct Case {
        const char* name;
        test_signals::WavLayout layout;
        UINT message;
    };
    test_signals::WavLayout fast;
    fast.rate = 48001;
    test_signals::WavLayout notPcm;
    notPcm.rate = 8000;
    notPcm.formatTag = 2;
    notPcm.fact = true;
    for (const Case& c : {Case{"rate above 48000", fast, 25004}, Case{"not PCM", notPcm, 25008}}) {
        const std::string in = folder_.file("bad.wav");
        ASSERT_TRUE(WriteFile(in, test_signals::WavFile(c.layout, std::vector<uint8_t>(100, 7))));
        const std::string out = folder_.file("out.tsv");
        const ToolResult result = RunTool({in, out}, folder_.root());
        WCHAR expected[512];
        LoadStringW(nullptr, c.message, expected, 512);
        EXPECT_NE(result.exitCode, 0) << c.name;
        EXPECT_NE(result.errors.find(Narrow(expected)), std::string::npos)
            << c.name << ": " << result.errors;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
    }
}

TEST_F(Transcription, TheToolWritesTheSameNotesWithOneOrTwoWorkers) {
    const std::string in =
        Write("two.wav", Then({HarmonicTone(0.4, 262), Silence(0.05), HarmonicTone(0.4, 392)}));
    const std::string one = folder_.file("one.tsv");
    const std::string two = folder_.file("two.tsv");
    ASSERT_EQ(RunTool({in, one, "--workers", "1"}, folder_.root()).exitCode, 0);
    ASSERT_EQ(RunTool({"--workers", "2", in, two}, folder_.root()).exitCode, 0);
    const std::string text = ReadText(one);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(ReadText(two), text);
}

// ---------------------------------------------------------------------------
// The note list while a run builds it.

TEST_F(Transcription, ReadersUnderTheModelLockSeeWholeNotesWhileARunBuildsThem) {
    const std::string in =
        Write("chord.wav", Mix({HarmonicTone(1.2, 262, 0.1), HarmonicTone(1.2, 330, 0.1),
                                HarmonicTone(1.2, 392, 0.1)}));
    std::atomic<bool> running{true};
    std::atomic<uint64_t> frames{0};
    std::thread reader([&] {
        while (running) {
            WaitForSingleObject(g_modelMutex, INFINITE);
            if (g_currentTrack >= 0) {
                const NoteList& list = g_tracks[g_currentTrack].noteLists[0];
                for (uint32_t n = 0; n < list.count; ++n) {
                    const NoteRecord& note = list.notes[n];
                    for (uint8_t e = 0; e < note.chordCount; ++e) {
                        const NoteContour* contour = note.chord[e].contour;
                        if (!contour) continue;
                        for (int32_t f = 0; f < contour->endFrame - contour->firstFrame; ++f)
                            frames += contour->harmonics[0]->amplitude[f] > 0 ? 1 : 0;
                    }
                }
            }
            ReleaseMutex(g_modelMutex);
            Sleep(1);
        }
    });
    Transcribe(in, 2);
    running = false;
    reader.join();
    EXPECT_FALSE(SoundingPitches().empty());
}

}  // namespace
