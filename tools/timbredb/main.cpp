// timbredb: authors the timbre database "idat" from its text description.
//
//   timbredb <idat-sources.txt> <idat> [--soundfont FILE]... [--jobs N]
//
// Every reference note of the description is rendered offline (dry, 16-bit
// stereo at 44100 Hz) from each soundfont, transcribed by the real engine
// without a display, and up to eight timbre windows of the finished note's
// recognition contour, spread over the note, become descriptions of the group
// of its instrument, pitch and grade (the notes of one group from every
// soundfont).  The soundfonts default to the two Debian General MIDI
// soundfonts of scripts/deps.d/midi.list, so that no one sample set's timbre
// stands for an instrument:
//   /usr/share/sounds/sf2/FluidR3_GM.sf2  (fluid-soundfont-gm, MIT licence)
//   /usr/share/sounds/sf2/TimGM6mb.sf2    (timgm6mb-soundfont, GPL-2)
// The database holds measurements of those renders (harmonic amplitudes and
// phases), no samples.
//
// The engine is single-instance (globals), so the notes are shared among N
// child processes (default 3), each with one analysis worker; the result does
// not depend on N.  A note takes a few seconds: the committed description
// takes some twenty minutes with 3 jobs.
//
// Regenerating the committed database (normal build, never in a test):
//   cmake --build build -j3 --target timbredb
//   ./build/timbredb resources/idat-sources.txt resources/idat
// then run the engine tests (the committed file is checked there) and commit
// resources/idat with the description it was made from.
//
// The application-data and settings folders are private temporary folders,
// removed again.  The output is written aside and renamed: it is whole or
// absent.  A note that gave nothing (silent in a soundfont, or no finished
// note of its pitch) is named; exit 1 when a note cannot be transcribed or an
// entry of the description gave nothing at all.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/track_part.h"
#include "engine/notes/transcription.h"
#include "engine/timbre/timbre_authoring.h"
#include "engine/timbre/timbre_sources.h"
#include "platform/crt/internal/paths.h"
#include "platform/crt/internal/utf.h"
#include "platform/win32.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/str.h"

namespace {

constexpr uint32_t kSampleRate = 44100;
// A short lead for the first frames, the held note and a short release:
// long enough for the windows recognition measures, short enough for some
// six hundred notes.
constexpr double kLeadSeconds = 0.1;
constexpr double kHoldSeconds = 0.9;
constexpr double kTailSeconds = 0.2;
constexpr int32_t kVelocity = 100;
// Descriptions per rendered note: with two soundfonts some 5,000 in all,
// well inside the reader's 16,384, and matching stays quick.
constexpr size_t kWindowsPerNote = 8;

int Usage() {
    std::fprintf(stderr,
                 "usage: timbredb <idat-sources.txt> <idat> [--soundfont FILE]... [--jobs N]\n");
    return 2;
}

// A private folder, removed with everything in it when it goes.
class PrivateFolder {
public:
    bool Make() {
        char pattern[] = "/tmp/timbredb.XXXXXX";
        if (!mkdtemp(pattern)) return false;
        root_ = pattern;
        return true;
    }
    const std::string& root() const { return root_; }
    ~PrivateFolder() {
        if (root_.empty() || getpid() != owner_) return;
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

private:
    std::string root_;
    pid_t owner_ = getpid();
};

// One note to render: a pitch of an entry in a soundfont.
struct Render {
    size_t soundfont;
    size_t entry;
    uint8_t pitch;
};

// What a job found for one note.  Stored in the job's file as the record,
// then `count` descriptions.
struct RenderResult {
    uint32_t render;
    uint32_t ok;  // measured (or silent in the soundfont)
    uint32_t count;
};

// Renders and measures renders job, job + jobs, ... into file.  Runs in a
// child process: the engine's globals are its own.
int RunJob(size_t job, size_t jobs, const std::vector<Render>& renders,
           const std::vector<std::string>& soundfonts,
           const std::vector<TimbreSourceEntry>& entries, const std::string& folder,
           const std::string& file) {
    const std::string data = folder + "/job" + std::to_string(job);
    std::error_code ignored;
    std::filesystem::create_directories(data + "/config", ignored);
    std::filesystem::create_directories(data + "/data/Orlevant/Orlevant Shared", ignored);
    setenv("XDG_CONFIG_HOME", (data + "/config").c_str(), 1);
    Text_Copy(g_appDataPath, MAX_PATH,
              platform::crt::FromHostPath(data + "/data/Orlevant").c_str());
    TranscriptionStartUp();
    const std::string wave = data + "/note.wav";
    const std::u16string wavePath = platform::crt::FromHostPath(wave);
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return 1;

    ReferenceRenderer renderer(kSampleRate);
    size_t loaded = soundfonts.size(), done = 0;
    std::string error;
    for (size_t i = job; i < renders.size(); i += jobs) {
        const Render& render = renders[i];
        const TimbreSourceEntry& entry = entries[render.entry];
        if (render.soundfont != loaded) {
            if (!renderer.LoadSoundfont(soundfonts[render.soundfont], &error)) {
                std::fprintf(stderr, "timbredb: %s\n", error.c_str());
                std::fclose(out);
                return 1;
            }
            loaded = render.soundfont;
        }
        RenderResult result{static_cast<uint32_t>(i), 0, 0};
        std::vector<TimbreDescription> descriptions;
        std::vector<int16_t> stereo;
        std::u16string refusal;
        if (!renderer.Render(entry.program, render.pitch, kVelocity, kLeadSeconds, kHoldSeconds,
                             kTailSeconds, &stereo)) {
            // A soundfont's instrument need not reach every key: the other
            // soundfonts stand for it there.
            result.ok = 1;
            std::fprintf(stderr, "timbredb: %s: program %d pitch %d: silent\n",
                         soundfonts[render.soundfont].c_str(), entry.program, render.pitch);
        } else if (!WriteStereoWave(wave, stereo, kSampleRate)) {
            std::fprintf(stderr, "timbredb: cannot write %s\n", wave.c_str());
        } else if (!TranscribeWaveFile(wavePath.c_str(), 1, &refusal)) {
            std::fprintf(stderr, "timbredb: program %d pitch %d: %s\n", entry.program, render.pitch,
                         platform::crt::Utf8FromUtf16(refusal, false).value_or("").c_str());
        } else {
            result.ok = 1;
            for (const TimbreWindow& window :
                 SpreadWindows(ReferenceNoteWindows(render.pitch), kWindowsPerNote))
                descriptions.push_back(DescriptionOfWindow(window));
            result.count = static_cast<uint32_t>(descriptions.size());
            if (descriptions.empty())
                std::fprintf(stderr, "timbredb: %s: program %d pitch %d: no note of its pitch\n",
                             soundfonts[render.soundfont].c_str(), entry.program, render.pitch);
        }
        bool written = std::fwrite(&result, sizeof result, 1, out) == 1;
        if (!descriptions.empty())
            written = written && std::fwrite(descriptions.data(), sizeof(TimbreDescription),
                                             descriptions.size(), out) == descriptions.size();
        if (!written) {
            std::fclose(out);
            return 1;
        }
        if (++done % 25 == 0) {
            std::printf("job %zu: %zu notes\n", job, done);
            std::fflush(stdout);
        }
    }
    return std::fclose(out) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    CreateTrackPartMutexes();
    std::vector<std::string> paths;
    std::vector<std::string> soundfonts;
    size_t jobs = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--soundfont") == 0 && i + 1 < argc) {
            soundfonts.push_back(argv[++i]);
        } else if (std::strcmp(argv[i], "--jobs") == 0 && i + 1 < argc) {
            const int value = std::atoi(argv[++i]);
            if (value < 1 || value > 16) return Usage();
            jobs = static_cast<size_t>(value);
        } else if (argv[i][0] == '-') {
            return Usage();
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.size() != 2) return Usage();
    if (soundfonts.empty())
        soundfonts = {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"};

    std::ifstream input(paths[0]);
    if (!input) {
        std::fprintf(stderr, "timbredb: cannot read %s\n", paths[0].c_str());
        return 1;
    }
    std::stringstream text;
    text << input.rdbuf();
    std::vector<TimbreSourceEntry> entries;
    std::string error;
    if (!ParseTimbreSources(text.str(), &entries, &error)) {
        std::fprintf(stderr, "timbredb: %s: %s\n", paths[0].c_str(), error.c_str());
        return 1;
    }
    std::vector<Render> renders;
    for (size_t s = 0; s < soundfonts.size(); ++s)
        for (size_t e = 0; e < entries.size(); ++e)
            for (uint8_t pitch : entries[e].pitches) renders.push_back(Render{s, e, pitch});
    std::printf("%zu entries, %zu soundfonts, %zu notes to render\n", entries.size(),
                soundfonts.size(), renders.size());
    std::fflush(stdout);

    PrivateFolder folder;
    if (!folder.Make()) {
        std::perror("timbredb");
        return 1;
    }
    jobs = std::max<size_t>(1, std::min(jobs, renders.size()));
    std::vector<pid_t> children;
    for (size_t job = 0; job < jobs; ++job) {
        const pid_t pid = fork();
        if (pid == 0) {
            const int code = RunJob(job, jobs, renders, soundfonts, entries, folder.root(),
                                    folder.root() + "/result" + std::to_string(job));
            std::fflush(nullptr);
            _exit(code);
        }
        if (pid < 0) {
            std::perror("timbredb");
            break;
        }
        children.push_back(pid);
    }
    bool failed = children.size() != jobs;
    for (pid_t child : children) {
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            failed = true;
    }
    if (failed) {
        std::fprintf(stderr, "timbredb: a job failed; %s not written\n", paths[1].c_str());
        return 1;
    }

    // The jobs' results in render order, whatever the number of jobs.
    std::vector<std::vector<TimbreDescription>> measured(renders.size());
    std::vector<bool> seen(renders.size(), false);
    for (size_t job = 0; job < jobs; ++job) {
        FILE* file = std::fopen((folder.root() + "/result" + std::to_string(job)).c_str(), "rb");
        RenderResult result;
        while (file && std::fread(&result, sizeof result, 1, file) == 1) {
            if (result.render >= renders.size() || result.count > kWindowsPerNote) break;
            std::vector<TimbreDescription>& descriptions = measured[result.render];
            descriptions.resize(result.count);
            if (std::fread(descriptions.data(), sizeof(TimbreDescription), result.count, file) !=
                result.count)
                break;
            seen[result.render] = result.ok != 0;
        }
        if (file) std::fclose(file);
    }
    std::vector<TimbreGroupEntry> groups;
    size_t unmeasured = 0;
    for (size_t i = 0; i < renders.size(); ++i) {
        const Render& render = renders[i];
        const TimbreSourceEntry& entry = entries[render.entry];
        if (!seen[i]) {
            failed = true;
            continue;
        }
        if (measured[i].empty()) ++unmeasured;
        AddReferenceDescriptions(&groups, entry.instrumentId, render.pitch,
                                 static_cast<uint8_t>(entry.grade), measured[i]);
    }

    size_t descriptions = 0;
    for (const TimbreGroupEntry& group : groups) descriptions += group.descriptions.size();
    std::printf("%zu groups, %zu descriptions; %zu notes gave none\n", groups.size(), descriptions,
                unmeasured);
    if (groups.size() > kMaxTimbreGroups || descriptions > kMaxTimbreDescriptions) {
        std::fprintf(stderr, "timbredb: more than the reader keeps (%u groups, %u descriptions)\n",
                     kMaxTimbreGroups, kMaxTimbreDescriptions);
        return 1;
    }
    // A note that gave nothing in every soundfont leaves a gap; an entry left
    // without any group is a failure.
    for (const TimbreSourceEntry& entry : entries) {
        const auto has = [&](int32_t pitch) {
            return std::any_of(groups.begin(), groups.end(), [&](const TimbreGroupEntry& group) {
                return group.group.instrumentId == entry.instrumentId &&
                       group.group.grade == entry.grade &&
                       (pitch < 0 || group.group.pitch == pitch);
            });
        };
        for (uint8_t pitch : entry.pitches)
            if (!has(pitch))
                std::fprintf(stderr, "timbredb: instrument %d pitch %d: nothing measured\n",
                             entry.instrumentId, pitch);
        if (!has(-1)) {
            std::fprintf(stderr, "timbredb: instrument %d program %d: nothing measured at all\n",
                         entry.instrumentId, entry.program);
            failed = true;
        }
    }
    if (failed) {
        std::fprintf(stderr, "timbredb: %s not written\n", paths[1].c_str());
        return 1;
    }

    const std::string partial = paths[1] + ".partial";
    std::error_code ignored;
    const std::u16string partialPath =
        platform::crt::FromHostPath(std::filesystem::absolute(partial, ignored).string());
    if (!WriteTimbreDatabase(partialPath.c_str(), groups) ||
        std::rename(partial.c_str(), paths[1].c_str()) != 0) {
        std::fprintf(stderr, "timbredb: cannot write %s\n", paths[1].c_str());
        std::remove(partial.c_str());
        return 1;
    }
    return 0;
}
