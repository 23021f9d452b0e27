// Peak memory of the quantise and build-score tools on 100,000 notes, as a
// user runs them (the aim is under 400 MiB each).  Each run is the real tool
// beside this binary in a process of its own, so the peak is the tool's
// alone: wait4 gives the largest resident size of the tool and of the
// process it does its work in.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/generated_piece.h"

extern char** environ;

namespace {

constexpr int kToolMemoryNotes = 100000;

struct ToolPeak {
    bool ran = false;
    double peakMiB = 0;
};

ToolPeak RunToolForPeak(const std::string& name, std::vector<std::string> arguments) {
    const std::string tool =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
    arguments.insert(arguments.begin(), tool);
    std::vector<char*> argv;
    for (std::string& word : arguments) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    ToolPeak peak;
    const int spawned = posix_spawn(&child, tool.c_str(), &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) return peak;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return peak;
    peak.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    peak.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return peak;
}

class ScratchFolder {
public:
    ScratchFolder() {
        char pattern[] = "/tmp/tool-memory-bench.XXXXXX";
        if (mkdtemp(pattern)) root_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }
    std::string file(const std::string& name) const { return root_ + "/" + name; }

private:
    std::string root_;
};

void Report(benchmark::State& state, const ToolPeak& peak, int notes) {
    if (!peak.ran) state.SkipWithError("the tool did not run to its end");
    state.counters["peak RSS MiB"] = peak.peakMiB;
    state.counters["notes"] = notes;
}

// Four-note chords of sixteenths at 120 per minute: 1,563 bars of 4/4.
void BM_QuantiseToolPeakMemory(benchmark::State& state) {
    ScratchFolder folder;
    const std::string input = folder.file("notes.txt");
    {
        std::ofstream out(input);
        char line[64];
        for (int note = 0; note < kToolMemoryNotes; ++note) {
            const double onset = (note / 4) * 0.125;
            std::snprintf(line, sizeof line, "%.3f %.3f %d\n", onset, onset + 0.12,
                          60 + 4 * (note % 4));
            out << line;
        }
    }
    ToolPeak peak;
    for (auto _ : state) peak = RunToolForPeak("quantise", {"--tempo", "120", input});
    Report(state, peak, kToolMemoryNotes);
}
BENCHMARK(BM_QuantiseToolPeakMemory)->Unit(benchmark::kSecond)->Iterations(1);

// Notes of a note-list text, one per pitch of a chord.
int CountNotes(const std::string& text) {
    std::istringstream lines(text);
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string keyword, half, voice, pitches;
        if (!(words >> keyword >> half >> voice >> pitches) || keyword != "note") continue;
        count += 1 + static_cast<int>(std::count(pitches.begin(), pitches.end(), ','));
    }
    return count;
}

// The generated piano piece with as many tracks and bars as make about
// 100,000 notes (a track holds at most 2,048 bars).
void BM_BuildScoreToolPeakMemory(benchmark::State& state) {
    ScratchFolder folder;
    const std::string input = folder.file("notes.txt");
    const int perTrackBar = std::max(1, (CountNotes(scorebuild_test::GeneratedPiece(2, 1)) -
                                         CountNotes(scorebuild_test::GeneratedPiece(1, 1))));
    const int tracks = (kToolMemoryNotes + perTrackBar * 2048 - 1) / (perTrackBar * 2048);
    const int bars = kToolMemoryNotes / (perTrackBar * tracks);
    const std::string text = scorebuild_test::GeneratedPiece(bars, tracks);
    std::ofstream(input) << text;
    ToolPeak peak;
    for (auto _ : state)
        peak = RunToolForPeak("build-score",
                              {"--dump", folder.file("dump.txt"), input, folder.file("out.opt")});
    Report(state, peak, CountNotes(text));
    state.counters["bars"] = bars;
    state.counters["tracks"] = tracks;
}
BENCHMARK(BM_BuildScoreToolPeakMemory)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
