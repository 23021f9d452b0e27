// transcribe: runs a WAV through the transcription engine without a display
// and writes the notes it found, one line per sounding pitch (start and end in
// seconds, MIDI pitch, level; tab-separated).
// Usage: transcribe IN.wav OUT.tsv [--workers N]   (N: 1 or 2)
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

#include "engine/notes/transcription.h"
#include "platform/crt/internal/paths.h"
#include "platform/crt/internal/utf.h"
#include "platform/tool_run.h"
#include "platform/win32.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/processors.h"
#include "unicode/utils/str.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: transcribe IN.wav OUT.tsv [--workers 1|2]\n");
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

}  // namespace

int Transcribe(int argc, char** argv) {
    std::string in;
    std::string out;
    int workers = std::min(2, std::max(1, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN))));
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--workers") == 0) {
            if (i + 1 >= argc) return Usage();
            const std::string value = argv[++i];
            if (value != "1" && value != "2") return Usage();
            workers = value[0] - '0';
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

    PrivateFolders folders;
    if (!folders.Make()) {
        std::perror("transcribe");
        return 1;
    }
    TranscriptionStartUp();
    std::u16string refusal;
    if (!TranscribeWaveFile(platform::crt::FromHostPath(absoluteIn).c_str(), workers, &refusal)) {
        std::fprintf(stderr, "transcribe: %s: %s\n", in.c_str(),
                     platform::crt::Utf8FromUtf16(refusal, false).value_or("").c_str());
        return 1;
    }
    const std::string text = DumpSoundingPitches();
    // Written aside and renamed: OUT is whole or absent.
    const std::string partial = out + ".partial";
    platform::RemoveIfCutShort(partial);
    FILE* file = std::fopen(partial.c_str(), "wb");
    bool written = file != nullptr;
    if (file) {
        written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        written = std::fclose(file) == 0 && written;
    }
    if (!written || std::rename(partial.c_str(), out.c_str()) != 0) {
        std::perror(out.c_str());
        std::remove(partial.c_str());
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    return platform::RunTool([&] { return Transcribe(argc, argv); });
}
