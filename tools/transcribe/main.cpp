// transcribe: runs a WAV through the transcription engine without a display
// and writes the notes it found, one line per sounding pitch (start and end in
// seconds, MIDI pitch, level; tab-separated).
// Usage: transcribe IN.wav OUT.tsv [--workers N] [--project OUT.omv]
//                   [--sensitivity PERCENT] [--filter-table TABLE.tsv]
// N: 1 or 2.  --project also writes the run as a project document, which
// build-score turns into a score.  The notes written are those the note
// filter shows at the window's "Note sensitivity" PERCENT (0..100, higher
// shows more; by default the setting a finished run leaves in the window),
// and the project keeps the filter there (build-score makes the score of the
// notes shown); 100 is the filter off, as in the window.  --filter-table
// also writes every line with two more columns, the lowest sensitivity that
// shows its note (-1: none) and its instrument id (-1: none), for choosing a
// setting and measuring recognition.
// The application-data and settings folders are private temporary folders,
// removed again: the user's files, settings and running program are never
// touched.  On any failure nothing is left at OUT and the exit code is not 0;
// stopped by SIGINT, SIGTERM or SIGHUP it leaves neither its folders nor a
// half-written OUT behind.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/track_part.h"
#include "engine/instrument_types.h"
#include "engine/notes/transcription.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "model/project.h"
#include "model/records.h"
#include "rhythm/rhythm.h"
#include "platform/crt/internal/paths.h"
#include "platform/crt/internal/utf.h"
#include "platform/tool_run.h"
#include "platform/win32.h"
#include "score/doc/safe_write.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/processors.h"
#include "unicode/utils/str.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: transcribe IN.wav OUT.tsv [--workers 1|2] [--project OUT.omv] "
                 "[--sensitivity PERCENT] [--filter-table TABLE.tsv]\n");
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

// Replaced whole, as the program's documents are: the name holds the old
// file or the new one, never part of one.  path is absolute.
bool WriteWhole(const std::string& path, const std::string& shown, const std::string& text) {
    if (!WriteWholeFile(platform::crt::FromHostPath(path).c_str(),
                        reinterpret_cast<const uint8_t*>(text.data()), text.size())) {
        std::perror(shown.c_str());
        return false;
    }
    return true;
}

}  // namespace

int Transcribe(int argc, char** argv) {
    std::string in;
    std::string out;
    std::string project;
    std::string table;
    int32_t sensitivity = kRecommendedNoteSensitivity;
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
    TranscriptionStartUp();
    // The instrument types and the timbre database, as the program reads them
    // at start-up: the run names each note's instrument.
    LoadInstrumentTypes();
    std::u16string refusal;
    if (!TranscribeWaveFile(platform::crt::FromHostPath(absoluteIn).c_str(), workers, &refusal)) {
        std::fprintf(stderr, "transcribe: %s: %s\n", in.c_str(),
                     platform::crt::Utf8FromUtf16(refusal, false).value_or("").c_str());
        return 1;
    }
    // The project holds what the user sees at the filter setting: its track
    // takes the note filter at that level, so that Create Score and the
    // rhythm pass leave the notes it hides out, as they do in the program,
    // and its bar lines are found again from the notes shown (the run's were
    // found among every note it made).
    if (g_currentTrack >= 0 && g_currentTrack < kMaxTracks) {
        g_tracks[g_currentTrack].flags |= kTrackFiltered;
        g_noteFilterThreshold = NoteFilterThresholdForSensitivity(sensitivity);
        RecalculateRhythmFromTime(kRhythmResetStart, 0.0f);
    }
    // The project is written whole or not at all; it goes first so that a
    // failure leaves neither file.  Not quiet: a quiet write is a backup's,
    // which leaves the audio in the work files that go with this run.
    // The writers' temporary files, should the run be cut short.
    for (const std::string* written : {&absoluteProject, &absoluteOut, &absoluteTable})
        if (!written->empty()) platform::RemoveIfCutShort(*written + "~new");
    if (!absoluteProject.empty() &&
        !WriteProject(platform::crt::FromHostPath(absoluteProject).c_str(), FALSE, FALSE, FALSE)) {
        std::fprintf(stderr, "transcribe: %s: the project could not be written\n", project.c_str());
        return 1;
    }
    const auto dropProject = [&] {
        if (!absoluteProject.empty()) std::remove(absoluteProject.c_str());
    };
    if (!WriteWhole(absoluteOut, out, DumpSoundingPitches(sensitivity))) {
        dropProject();
        return 1;
    }
    if (!table.empty() && !WriteWhole(absoluteTable, table, DumpFilterTable())) {
        std::remove(absoluteOut.c_str());
        dropProject();
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    CreateTrackPartMutexes();
    return platform::RunTool([&] { return Transcribe(argc, argv); });
}
