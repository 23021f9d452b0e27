// Whole transcription runs of two 60-second files at 44100 Hz, opened for
// analysis with one and with two workers, each case in a child process of its
// own: real-time factor (run seconds per audio second) and peak resident
// memory.  BM_WholeRun's piece is generated (six voices of four spectra,
// onsets, a glide, a vibrato); the aim there is a factor of at most 0.05 with
// two workers.  BM_EnsembleRun's is real music: the accuracy set's ensemble
// (flute, clarinet, piano, bass) over a drum kit, rendered through the General
// MIDI soundfont as the set is; the aim there is a factor of at most 0.25 with
// two workers and 0.45 with one.  Both aim at 250 MB resident per worker.
// BM_JobStages times the stages of jobs of either piece, to show which one
// costs most.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "../tools/accuracyset/rendered_pieces.h"
#include "app/resources/strings.h"
#include "app/track_part.h"
#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/internal/analysis_run.h"
#include "engine/notes/analysis_slices.h"
#include "engine/notes/transcription.h"
#include "engine/partials/frame_loop.h"
#include "engine/tracks/pitch_tracks.h"
#include "engine/tracks/track_smoothing.h"
#include "engine/wave_open.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "support/polyphonic_piece.h"
#include "support/signals.h"
#include "support/temp_shared_folder.h"

namespace {

constexpr uint32_t kRunRate = 44100;
constexpr double kRunSeconds = 60;
constexpr uint32_t kSeed = 20261214;
// The accuracy set's ensemble piece is its kind 7.
constexpr uint64_t kEnsembleSeed = 1007;
constexpr const char* kEnsembleSoundfont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

struct ChildResult {
    double runSeconds;
    double peakResidentMb;
    double notes;
    double cpuSeconds;  // user and system time of the whole child
    double systemSeconds;
    // Where two workers lose processor time besides computing: first
    // touches of memory, the pool's own waits, and other programs taking
    // the processor from a worker.
    double minorFaults;
    double voluntarySwitches;
    double involuntarySwitches;
    int ok;
};

// Runs the file with `workers` in a child; the parent only waits.
bool RunInChild(const std::u16string& path, int32_t workers, ChildResult* result) {
    int channel[2];
    if (pipe(channel) != 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(channel[0]);
        ChildResult out{};
        TranscriptionStartUp();
        const auto start = std::chrono::steady_clock::now();
        out.ok = TranscribeWaveFile(path.c_str(), workers, nullptr) ? 1 : 0;
        out.runSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        out.notes = double(SoundingPitches().size());
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        out.peakResidentMb = double(usage.ru_maxrss) / 1024.0;
        out.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        out.systemSeconds = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
        out.minorFaults = double(usage.ru_minflt);
        out.voluntarySwitches = double(usage.ru_nvcsw);
        out.involuntarySwitches = double(usage.ru_nivcsw);
        const bool sent = write(channel[1], &out, sizeof out) == ssize_t(sizeof out);
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    const bool read = ::read(channel[0], result, sizeof *result) == ssize_t(sizeof *result);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return read && WIFEXITED(status) && WEXITSTATUS(status) == 0 && result->ok;
}

// The ensemble over drums, of about `seconds`, as the set's tool writes it
// (mono, 16 bits, half full scale at the peak); its length in *actual.
bool WriteEnsemble(const std::string& path, double seconds, double* actual) {
    accuracyset::SequenceRenderer renderer;
    std::vector<float> samples;
    if (!renderer.Load(kEnsembleSoundfont) ||
        !renderer.Render(accuracyset::PieceFor("band", kEnsembleSeed, seconds), &samples))
        return false;
    *actual = double(samples.size()) / accuracyset::kRate;
    return accuracyset::WriteMonoWave(path, samples);
}

// One run of the file at `path`, `seconds` long, per iteration, with the
// counters of the last.
void RunFile(benchmark::State& state, const std::u16string& path, double seconds) {
    const int32_t workers = int32_t(state.range(0));
    ChildResult result{};
    for (auto _ : state) {
        if (!RunInChild(path, workers, &result)) {
            state.SkipWithError("the run failed");
            return;
        }
        state.SetIterationTime(result.runSeconds);
    }
    state.counters["realTimeFactor"] = result.runSeconds / seconds;
    state.counters["peakMB"] = result.peakResidentMb;
    state.counters["peakMBPerWorker"] = result.peakResidentMb / workers;
    state.counters["pitches"] = result.notes;
    // Beside the factor, which a loaded machine inflates: processor seconds
    // per audio second.
    state.counters["cpuPerAudioSecond"] = result.cpuSeconds / seconds;
    state.counters["systemPerAudioSecond"] = result.systemSeconds / seconds;
    state.counters["minorFaults"] = result.minorFaults;
    state.counters["waitSwitches"] = result.voluntarySwitches;
    state.counters["preemptions"] = result.involuntarySwitches;
}

// The generated piece of `seconds`.
void RunPiece(benchmark::State& state, double seconds) {
    test_signals::TempSharedFolder folder;
    test_signals::WriteFile(
        folder.file("piece.wav"),
        test_signals::WavOf(test_signals::PolyphonicPiece(kRunRate, seconds, kSeed), kRunRate, 1,
                            16));
    RunFile(state, test_signals::SystemPath(folder.file("piece.wav")), seconds);
}

// The rendered ensemble of about `seconds`.
void RunEnsemble(benchmark::State& state, double seconds) {
    test_signals::TempSharedFolder folder;
    double actual = 0;
    if (!WriteEnsemble(folder.file("ensemble.wav"), seconds, &actual)) {
        state.SkipWithError("the ensemble cannot be rendered (is fluid-soundfont-gm installed?)");
        return;
    }
    RunFile(state, test_signals::SystemPath(folder.file("ensemble.wav")), actual);
}

void BM_WholeRun(benchmark::State& state) {
    RunPiece(state, kRunSeconds);
}
BENCHMARK(BM_WholeRun)->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_EnsembleRun(benchmark::State& state) {
    RunEnsemble(state, kRunSeconds);
}
BENCHMARK(BM_EnsembleRun)->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The peak resident memory of ten-minute runs, against the 60-second ones':
// what grows with the length of the audio shows here.  They take many
// minutes, so they are there only with MELVANTA_LONG_RUN set in the
// environment.
void BM_LongRunMemory(benchmark::State& state) {
    RunPiece(state, 600);
}
void BM_LongEnsembleMemory(benchmark::State& state) {
    RunEnsemble(state, 600);
}
[[maybe_unused]] const bool g_longRunRegistered = [] {
    if (!std::getenv("MELVANTA_LONG_RUN")) return false;
    using Run = void (*)(benchmark::State&);
    const std::pair<const char*, Run> runs[] = {{"BM_LongRunMemory", BM_LongRunMemory},
                                                {"BM_LongEnsembleMemory", BM_LongEnsembleMemory}};
    for (const auto& [name, run] : runs)
        benchmark::RegisterBenchmark(name, run)->Arg(2)->Iterations(1)->UseManualTime()->Unit(
            benchmark::kSecond);
    return true;
}();

double Milliseconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

// The calling thread's processor time: on a shared machine the stages' wall
// times follow the load, their processor times do not.
double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Wall and processor milliseconds of one stage, added up over the jobs.
struct StageClock {
    double wall = 0;
    double cpu = 0;
    std::chrono::steady_clock::time_point since;
    double cpuSince = 0;
    void Start() {
        since = std::chrono::steady_clock::now();
        cpuSince = ThreadCpuMs();
    }
    void Stop() {
        wall += Milliseconds(since);
        cpu += ThreadCpuMs() - cpuSince;
    }
};

// The int16 samples of a mono 16-bit WAV as the tool wrote it.
std::vector<float> WaveSamples(const std::string& path) {
    const std::vector<uint8_t> bytes = test_signals::ReadFile(path);
    std::vector<float> samples;
    for (size_t at = 44; at + 1 < bytes.size(); at += 2)
        samples.push_back(float(int16_t(uint16_t(bytes[at] | bytes[at + 1] << 8))));
    return samples;
}

// The stages of jobs in the worker's order: with argument 0 the generated
// piece's job 10 each time, with 1 the ensemble's jobs 4, 6, 8 ... one an
// iteration.
void BM_JobStages(benchmark::State& state) {
    const bool ensemble = state.range(0) == 1;
    RegisterStringTable();
    CreateTrackPartMutexes();
    if (!g_sineTable) BuildSineTable();
    test_signals::TempSharedFolder folder;
    RemoveAllTracks(FALSE, FALSE);
    Model_ResetGlobals();
    MVAddTrack(0, 1, FALSE, TRUE);
    g_currentTrack = 0;
    g_tracks[0].waveFormat.nSamplesPerSec = kRunRate;
    SetTrackAnalysisParameters(0);
    auto* context = static_cast<AnalysisContext*>(std::calloc(1, sizeof(AnalysisContext)));
    if (!SetupAnalysisRun() || !InitAnalysisContext(context)) {
        state.SkipWithError("set-up failed");
        std::free(context);
        return;
    }
    g_maxSimultaneousPitches = 12;
    std::vector<float> samples;
    if (ensemble) {
        double seconds = 0;
        if (WriteEnsemble(folder.file("ensemble.wav"), kRunSeconds, &seconds))
            samples = WaveSamples(folder.file("ensemble.wav"));
    } else {
        for (double v : test_signals::PolyphonicPiece(kRunRate, 20, kSeed))
            samples.push_back(float(v * 32767.0));
    }
    const size_t jobSamples = size_t(g_blockFrames) * g_runHopSamples;
    const size_t lastJob = ensemble ? 4 + 2 * 9 : 10;
    if (samples.size() < lastJob * jobSamples + g_jobSamples) {
        state.SkipWithError("the piece cannot be made");
        FreeAnalysisContext(context);
        std::free(context);
        return;
    }
    StageClock take, frames, tracking, smoothing, output;
    int64_t jobs = 0;
    for (auto _ : state) {
        AllocSliceBuffer();
        AnalysisWorkerSlot slot{};
        slot.channelSamples[0] = static_cast<float*>(std::malloc(sizeof(float) * g_jobSamples));
        const size_t offset = (ensemble ? 4 + 2 * size_t(jobs % 10) : 10) * jobSamples;
        std::copy_n(samples.data() + offset, g_jobSamples, slot.channelSamples[0]);
        slot.coreStartFrame = g_overlapFrames;
        slot.coreEndFrame = g_overlapFrames + g_blockFrames;
        take.Start();
        TakeAnalysisJob(context, &slot);
        take.Stop();
        frames.Start();
        AnalyseBlockFrames(context);
        frames.Stop();
        tracking.Start();
        TrackPitchCandidates(context);
        tracking.Stop();
        const uint32_t first = g_overlapFrames;
        const uint32_t end = g_overlapFrames + g_blockFrames / 2;
        smoothing.Start();
        SmoothPitchTracks(context);
        FinishBlockTracks(context, first, end);
        smoothing.Stop();
        output.Start();
        TransferBlockNotes(context, first, end);
        WaitForSingleObject(g_sliceMutex, INFINITE);
        FillAnalysisSlices(context, first, end);
        ReleaseMutex(g_sliceMutex);
        output.Stop();
        FreeBlockResult(nullptr);
        RemoveAllTracks(FALSE, FALSE);
        MVAddTrack(0, 1, FALSE, TRUE);
        g_currentTrack = 0;
        g_tracks[0].waveFormat.nSamplesPerSec = kRunRate;
        SetTrackAnalysisParameters(0);
        ++jobs;
    }
    FreeSliceBuffer();
    FreeAnalysisContext(context);
    std::free(context);
    ReleaseResamplingFilters();
    RemoveAllTracks(FALSE, FALSE);
    const double n = double(jobs ? jobs : 1);
    const std::pair<const char*, const StageClock*> stages[] = {
        {"take", &take},           {"frames", &frames},           {"tracking", &tracking},
        {"smoothing", &smoothing}, {"slicesAndNotes", &output}};
    for (const auto& [name, clock] : stages) {
        state.counters[std::string(name) + "Ms"] = clock->wall / n;
        state.counters[std::string(name) + "CpuMs"] = clock->cpu / n;
    }
    state.counters["jobAudioMs"] = 1000.0 * g_blockFrames * g_runHopSamples / kRunRate;
}
BENCHMARK(BM_JobStages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
