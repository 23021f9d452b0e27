// transcribe: runs a WAV through the transcription engine without a display
// and writes the notes it found, one line per sounding pitch (start and end in
// seconds, MIDI pitch, level; tab-separated).
// Usage: transcribe IN.wav OUT.tsv [--workers N] [--project OUT.omv]
//                   [--sensitivity PERCENT] [--filter-table TABLE.tsv]
//                   [--time-signature N/D]
// N: 1 or 2.  --project also writes the run as a project document, which
// build-score turns into a score: as the window's after Transcribe, the run's
// track is the audio track and its shown notes are dealt out to one track per
// instrument.  The notes written are those the note
// filter shows at the window's "Note sensitivity" PERCENT (0..100, higher
// shows more; by default the setting a finished run leaves in the window),
// and the project keeps the filter there (build-score makes the score of the
// notes shown); 100 is the filter off, as in the window.  --filter-table
// also writes every line with two more columns, the lowest sensitivity that
// shows its note (-1: none) and its instrument id (-1: none), for choosing a
// setting and measuring recognition.  --time-signature is the one the user
// chooses in the window before opening a file (numerator 2, 3, 4, 6 or 9
// over 2, 4 or 8; 4/4 when not given): the track takes it, the bar lines,
// tempo and pickup are found in it, and the project keeps it.
// The application-data and settings folders are private temporary folders,
// removed again: the user's files, settings and running program are never
// touched.  The outputs are replaced together: on any failure every one of
// them is left as it was (or absent) and the exit code is not 0; stopped by
// SIGINT, SIGTERM or SIGHUP it leaves neither its folders nor a half-written
// output behind.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/track_part.h"
#include "engine/instrument_types.h"
#include "engine/notes/transcription.h"
#include "model/globals.h"
#include "model/io/project_format.h"
#include "model/note_order.h"
#include "model/project.h"
#include "model/records.h"
#include "rhythm/rhythm.h"
#include "platform/crt/internal/paths.h"
#include "platform/crt/internal/utf.h"
#include "platform/tool_run.h"
#include "platform/win32.h"
#include "score/doc/safe_write.h"
#include "trackview/note_commands.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/processors.h"
#include "unicode/utils/str.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: transcribe IN.wav OUT.tsv [--workers 1|2] [--project OUT.omv] "
                 "[--sensitivity PERCENT] [--filter-table TABLE.tsv] [--time-signature N/D]\n");
    return 2;
}

// The private folders, removed with everything in them when it goes.
class PrivateFolders {
public:
    bool Make() {
        root_ = platform::MakeToolTemporaryFolder("transcribe");
        if (root_.empty()) return false;
        std::error_code ignored;
        std::filesystem::create_directories(root_ + "/config", ignored);
        std::filesystem::create_directories(root_ + "/data/Orlevant/Orlevant Shared", ignored);
        setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
        Text_Copy(g_appDataPath, MAX_PATH,
                  platform::crt::FromHostPath(root_ + "/data/Orlevant").c_str());
        return true;
    }
    ~PrivateFolders() {
        if (root_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

private:
    std::string root_;
};

// Written whole into the run's batch of outputs.  path is absolute.
bool WriteWhole(const std::string& path, const std::string& shown, const std::string& text) {
    errno = 0;
    if (!WriteWholeFile(platform::crt::FromHostPath(path).c_str(),
                        reinterpret_cast<const uint8_t*>(text.data()), text.size())) {
        std::fprintf(stderr, "transcribe: %s: cannot be written: %s\n", shown.c_str(),
                     std::strerror(errno ? errno : EIO));
        return false;
    }
    return true;
}

uint32_t LittleEndian32(const unsigned char* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

std::string Megabytes(uint64_t bytes) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

// What is wrong with a WAV file's length, in the user's terms, where the
// reader's refusal would only call it unsupported: longer than the 2 GB the
// reader's offsets reach, or a data chunk that claims more than the file
// holds.  Empty when neither.
std::string WaveLengthProblem(const std::string& path) {
    constexpr uint64_t kLargestWave = 0x7FFFFFFF;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return {};
    struct stat status;
    const uint64_t size = fstat(fileno(file), &status) == 0 ? status.st_size : 0;
    unsigned char header[12];
    std::string problem;
    if (std::fread(header, 1, 12, file) == 12 && std::memcmp(header, "RIFF", 4) == 0 &&
        std::memcmp(header + 8, "WAVE", 4) == 0) {
        uint32_t bytesPerSecond = 0;
        uint64_t at = 12;
        unsigned char chunk[20];
        while (at + 8 <= size && fseeko(file, static_cast<off_t>(at), SEEK_SET) == 0 &&
               std::fread(chunk, 1, 8, file) == 8) {
            const uint64_t length = LittleEndian32(chunk + 4);
            // The average bytes a second: 8 bytes into the format.
            if (std::memcmp(chunk, "fmt ", 4) == 0 && std::fread(chunk + 8, 1, 12, file) == 12)
                bytesPerSecond = LittleEndian32(chunk + 8 + 8);
            if (std::memcmp(chunk, "data", 4) == 0) {
                const uint64_t held = size - (at + 8);
                if (length > held) {
                    problem = "cut short: its header promises " + Megabytes(length) +
                              " of sound, the file holds " + Megabytes(held);
                }
                break;
            }
            at += 8 + length + (length & 1);
        }
        if (problem.empty() && size > kLargestWave) {
            char text[160];
            if (bytesPerSecond > 0)
                std::snprintf(text, sizeof text,
                              "too long: %.1f hours of sound; at most 2 GB (%.1f hours at its "
                              "format) can be read",
                              static_cast<double>(size) / bytesPerSecond / 3600.0,
                              static_cast<double>(kLargestWave) / bytesPerSecond / 3600.0);
            else
                std::snprintf(text, sizeof text, "too long: %s; at most 2 GB can be read",
                              Megabytes(size).c_str());
            problem = text;
        }
    }
    std::fclose(file);
    return problem;
}

// "N/D" as the window offers it; false for anything else.
bool ParseTimeSignature(const std::string& text, uint16_t* numerator, uint16_t* denominator) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    const std::string top = text.substr(0, slash), bottom = text.substr(slash + 1);
    if (top != "2" && top != "3" && top != "4" && top != "6" && top != "9") return false;
    if (bottom != "2" && bottom != "4" && bottom != "8") return false;
    *numerator = static_cast<uint16_t>(std::stoi(top));
    *denominator = static_cast<uint16_t>(std::stoi(bottom));
    return true;
}

}  // namespace

int Transcribe(int argc, char** argv) {
    std::string in;
    std::string out;
    std::string project;
    std::string table;
    int32_t sensitivity = kRecommendedNoteSensitivity;
    uint16_t numerator = 4, denominator = 4;
    int workers = std::min(2, std::max(1, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN))));
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--workers") == 0) {
            if (i + 1 >= argc) return Usage();
            const std::string value = argv[++i];
            if (value != "1" && value != "2") return Usage();
            workers = value[0] - '0';
        } else if (std::strcmp(argv[i], "--project") == 0) {
            if (i + 1 >= argc) return Usage();
            project = argv[++i];
        } else if (std::strcmp(argv[i], "--sensitivity") == 0) {
            if (i + 1 >= argc) return Usage();
            const std::string value = argv[++i];
            char* end = nullptr;
            const long percent = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || percent < 0 || percent > 100) return Usage();
            sensitivity = static_cast<int32_t>(percent);
        } else if (std::strcmp(argv[i], "--time-signature") == 0) {
            if (i + 1 >= argc) return Usage();
            if (!ParseTimeSignature(argv[++i], &numerator, &denominator)) {
                std::fprintf(stderr,
                             "transcribe: %s: not a time signature (2, 3, 4, 6 or 9 over 2, 4 "
                             "or 8)\n",
                             argv[i]);
                return 2;
            }
        } else if (std::strcmp(argv[i], "--filter-table") == 0) {
            if (i + 1 >= argc) return Usage();
            table = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            return Usage();
        } else if (in.empty()) {
            in = argv[i];
        } else if (out.empty()) {
            out = argv[i];
        } else {
            return Usage();
        }
    }
    if (in.empty() || out.empty()) return Usage();
    std::error_code error;
    if (!std::filesystem::is_regular_file(in, error)) {
        std::fprintf(stderr, "transcribe: %s: no such file\n", in.c_str());
        return 1;
    }
    const std::string absoluteIn = std::filesystem::absolute(in, error).string();
    const std::string absoluteOut = std::filesystem::absolute(out, error).string();
    const std::string absoluteTable =
        table.empty() ? std::string() : std::filesystem::absolute(table, error).string();
    const std::string absoluteProject =
        project.empty() ? std::string() : std::filesystem::absolute(project, error).string();
    // "Resources" beside the executable, whatever the current folder.
    SetStartFolderToProgramFolder();

    PrivateFolders folders;
    if (!folders.Make()) {
        std::perror("transcribe");
        return 1;
    }
    const std::string lengthProblem = WaveLengthProblem(absoluteIn);
    if (!lengthProblem.empty()) {
        std::fprintf(stderr, "transcribe: %s: %s\n", in.c_str(), lengthProblem.c_str());
        return 1;
    }
    TranscriptionStartUp();
    // The run's track takes the signature a new track takes in the window.
    g_newTrackTimeSigNumerator = numerator;
    g_newTrackTimeSigDenominator = denominator;
    g_newTrackTimeSigSymbol = 0;
    // The instrument types and the timbre database, as the program reads them
    // at start-up: the run names each note's instrument.
    LoadInstrumentTypes();
    std::u16string refusal;
    if (!TranscribeWaveFile(platform::crt::FromHostPath(absoluteIn).c_str(), workers, &refusal,
                            true)) {
        std::fprintf(stderr, "transcribe: %s: %s\n", in.c_str(),
                     platform::crt::Utf8FromUtf16(refusal, false).value_or("").c_str());
        return 1;
    }
    // The project holds what the user sees at the filter setting.  The run
    // found the bar lines among the notes the recommended setting shows;
    // at another they are found again from the notes shown there.
    if (g_currentTrack >= 0 && g_currentTrack < kMaxTracks &&
        sensitivity != kRecommendedNoteSensitivity) {
        g_noteFilterThreshold = NoteFilterThresholdForSensitivity(sensitivity);
        RecalculateRhythmFromTime(kRhythmResetStart, 0.0f);
    }
    // The lines are those of the run's own track, before its notes go out.
    const std::string pitches = DumpSoundingPitches(sensitivity);
    const std::string filterTable = table.empty() ? std::string() : DumpFilterTable();
    // The project is the window's after Transcribe: the shown notes of the
    // audio track go to one track per instrument, which the score is made of.
    if (!absoluteProject.empty()) {
        project_format::ModelLock lock(true);
        DealNotesToInstrumentTracks(nullptr);
    }
    // Every output is made in full before any takes its name, so that a
    // failure leaves each as it was.  Not quiet: a quiet write is a backup's,
    // which leaves the audio in the work files that go with this run.
    // The writers' temporary files, should the run be cut short.
    for (const std::string* written : {&absoluteProject, &absoluteOut, &absoluteTable}) {
        if (written->empty()) continue;
        platform::RemoveIfCutShort(*written + "~new");
        platform::RemoveIfCutShort(*written + "~keep");
    }
    SafeWriteBatch outputs;
    errno = 0;
    if (!absoluteProject.empty() &&
        !WriteProject(platform::crt::FromHostPath(absoluteProject).c_str(), FALSE, FALSE, FALSE)) {
        std::fprintf(stderr, "transcribe: %s: the project could not be written: %s\n",
                     project.c_str(), std::strerror(errno ? errno : EIO));
        return 1;
    }
    if (!WriteWhole(absoluteOut, out, pitches)) return 1;
    if (!table.empty() && !WriteWhole(absoluteTable, table, filterTable)) return 1;
    if (!outputs.Commit()) {
        std::fprintf(stderr, "transcribe: %s: the outputs could not be written: %s\n", out.c_str(),
                     std::strerror(errno ? errno : EIO));
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    CreateTrackPartMutexes();
    return platform::RunTool([&] { return Transcribe(argc, argv); });
}
