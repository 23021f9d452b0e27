// The program started hidden for the audio plug-in, as a process of its own
// with a private home and runtime folder and no display, and this test as the
// plug-in over the real sockets: a whole session from the connect to the
// disconnect.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "export/midi_dump.h"
#include "platform/testing.h"
#include "support/dde_peer.h"
#include "support/growing_wav.h"
#include "support/hang_guard.h"
#include "support/signals.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testsupport::DdeTestClient;
using testsupport::VstBlock;

constexpr uint32_t kRate = 44100;
const std::vector<int> kMelody = {60, 64, 67};  // C4 E4 G4

void Append(std::vector<uint8_t>* out, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// "VstNewSession": the signature and tempo at 64, 68 and 72 of the payload.
std::vector<uint8_t> NewSessionPayload(uint16_t numerator, uint32_t denominator, double tempo) {
    std::vector<uint8_t> payload(80, 0);
    std::memcpy(payload.data() + 64, &numerator, 2);
    std::memcpy(payload.data() + 68, &denominator, 4);
    std::memcpy(payload.data() + 72, &tempo, 8);
    return payload;
}

// A path of 260 UTF-16 characters, NUL-padded.
std::vector<uint8_t> PathPayload(const std::u16string& path) {
    std::vector<uint8_t> payload(520, 0);
    std::memcpy(payload.data(), path.data(), std::min<size_t>(path.size(), 259) * 2);
    return payload;
}

// "VstAudioDataWritten": the path, the host time of the audio's start and
// the bytes just appended.
std::vector<uint8_t> AudioWrittenPayload(const std::u16string& path, double startSeconds,
                                         int32_t bytes) {
    std::vector<uint8_t> payload = PathPayload(path);
    Append(&payload, &startSeconds, 8);
    Append(&payload, &bytes, 4);
    return payload;
}

class PluginProcess : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/melvanta-plugin-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        home_ = pattern;
        runtime_ = home_ + "/runtime";
        ASSERT_EQ(0, mkdir(runtime_.c_str(), 0700));
        platform::testing::DdeUseSockets(runtime_ + "/melvanta-dde");
    }
    void TearDown() override {
        client_.reset();
        if (program_ > 0) {
            kill(program_, SIGKILL);
            waitpid(program_, nullptr, 0);
        }
        platform::testing::DdeUseLoopback();
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }

    void StartProgram() {
        const std::string program =
            (fs::read_symlink("/proc/self/exe").parent_path() / "melvanta").string();
        ASSERT_TRUE(fs::exists(program)) << program;
        // No DISPLAY: the program runs on its headless presenter.
        std::vector<std::string> environment = {
            "HOME=" + home_,
            "XDG_CONFIG_HOME=" + home_ + "/config",
            "XDG_DATA_HOME=" + home_ + "/data",
            "XDG_RUNTIME_DIR=" + runtime_,
        };
        for (char** entry = environ; *entry; ++entry)
            for (const char* kept :
                 {"PATH=", "LANG=", "TMPDIR=", "ASAN_OPTIONS=", "UBSAN_OPTIONS="})
                if (std::strncmp(*entry, kept, std::strlen(kept)) == 0)
                    environment.push_back(*entry);
        std::vector<char*> envp;
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("VSTPlugin"),
                        nullptr};
        ASSERT_EQ(0, posix_spawn(&program_, program.c_str(), nullptr, nullptr, argv, envp.data()));
    }
    bool Running() {
        if (program_ <= 0) return false;
        int status = 0;
        if (waitpid(program_, &status, WNOHANG) != program_) return true;
        program_ = 0;
        return false;
    }
    // False when the program ended first or the hang guard ran out.
    bool WaitFor(const std::function<bool()>& done, const char* what) {
        return test_wait::WaitFor([&] { return done() || !Running(); }, what,
                                  std::chrono::milliseconds(20)) &&
               Running();
    }
    std::string Shared(const std::string& name) const {
        return home_ + "/data/Orlevant/Orlevant Shared/" + name;
    }
    bool Poke(const std::vector<uint8_t>& block) { return client_->Poke(block); }

    std::string home_, runtime_;
    pid_t program_ = 0;
    std::unique_ptr<DdeTestClient> client_;
};

TEST_F(PluginProcess, ASessionTurnsTheHostsAudioIntoMidiFiles) {
    StartProgram();
    ASSERT_TRUE(WaitFor(
        [&] {
            client_ = std::make_unique<DdeTestClient>();
            if (client_->Connect("Melvanta", "System")) return true;
            client_.reset();
            return false;
        },
        "the program's DDE service"));
    ASSERT_TRUE(Poke(VstBlock(u"VstConnect", false)));
    ASSERT_TRUE(Poke(VstBlock(u"VstNewSession", true, NewSessionPayload(4, 4, 120.0))));

    // The plug-in's files: its event file, then the audio block by block,
    // each block announced once it is in the file.
    fs::create_directories(Shared("VST"));
    ASSERT_TRUE(test_signals::WriteFile(Shared("VST/take.mid"), {}));
    const std::vector<double> melody = test_signals::HarmonicMelody(kRate, kMelody, 0.5, 0.1, 0.5);
    test_signals::GrowingWav wav(Shared("VST/take.wav"), test_signals::WavOf(melody, kRate, 1, 16));
    ASSERT_TRUE(wav.Start());
    const std::u16string path = test_signals::SystemPath(Shared("VST/take.wav"));
    constexpr size_t kBlockBytes = 16384;
    while (!wav.done()) {
        const size_t appended = wav.Append(kBlockBytes);
        ASSERT_GT(appended, 0u);
        ASSERT_TRUE(Poke(VstBlock(u"VstAudioDataWritten", true,
                                  AudioWrittenPayload(path, 4.5, int32_t(appended)))));
    }
    ASSERT_TRUE(Poke(VstBlock(u"VstEndSession", false)));

    // Each result file is written whole under a temporary name and then
    // renamed: both there means both complete.
    const std::string notes = Shared("VST/take_MIDINotes.mid");
    const std::string bends = Shared("VST/take_MIDIBends.mid");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(notes) && fs::exists(bends); },
                        "the session's two MIDI files"));
    for (const std::string& file : {notes, bends}) {
        const std::string dump = midi_test::MidiDump(file);
        std::map<int, int> onsets;
        for (size_t at = dump.find("note_on"); at != std::string::npos;
             at = dump.find("note_on", at + 1)) {
            const std::string line = dump.substr(at, dump.find('\n', at) - at);
            const int note = std::stoi(line.substr(line.find("note=") + 5));
            const int velocity = std::stoi(line.substr(line.find("velocity=") + 9));
            if (velocity > 0) ++onsets[note];
        }
        EXPECT_EQ(onsets, (std::map<int, int>{{60, 1}, {64, 1}, {67, 1}})) << file << "\n" << dump;
    }

    // The event file: the melody's pitches, each switched on and off in pairs.
    const auto events = test_signals::ReadFile(Shared("VST/take.mid"));
    ASSERT_EQ(events.size() % 11, 0u);
    std::map<int, int> on, open;
    for (size_t at = 0; at < events.size(); at += 11) {
        EXPECT_EQ(events[at + 8], 0x90);
        if (events[at + 10]) ++on[events[at + 9]];
        open[events[at + 9]] += events[at + 10] ? 1 : -1;
    }
    EXPECT_EQ(on, (std::map<int, int>{{60, 1}, {64, 1}, {67, 1}}));
    for (const auto& [pitch, count] : open) EXPECT_EQ(count, 0) << pitch;

    ASSERT_TRUE(Poke(VstBlock(u"VstMidiFinalised", true, PathPayload(path))));
    EXPECT_FALSE(fs::exists(Shared("VST/take.wav")));
    ASSERT_TRUE(Poke(VstBlock(u"VstDisconnect", false)));
    client_.reset();
    EXPECT_TRUE(Running()) << "the program stays, hidden, for the next plug-in";
}

}  // namespace
