// The two roads from a recording to a score give one score: a WAV opened in
// the window with the default settings, transcribed and made into a score
// with Create Score, and the same WAV through the tools (transcribe
// --project, then build-score).  The MusicXML of both is compared note by
// note.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/shell_fixture.h"
#include "devices/audio_state.h"
#include "export/musicxml/musicxml_export.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "score/model.h"
#include "score/score_session.h"
#include "support/signals.h"
#include "support/source_file.h"

namespace {

namespace t = platform::testing;

constexpr uint32_t kRate = 44100;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The notes of a MusicXML file, one line each (part, bar, staff, voice,
// pitch, length), by the repository's reader.
std::string NotesOf(const std::string& musicXml, const std::string& folder) {
    const std::string listed =
        folder + "/" + std::filesystem::path(musicXml).stem().string() + ".notes.txt";
    const std::string command =
        "/usr/bin/python3 '" +
        test_support::SourceFile("tools/build-score/musicxml_notes.py").string() + "' '" +
        musicXml + "' > '" + listed + "'";
    if (std::system(command.c_str()) != 0) return "(unreadable)";
    return ReadText(listed);
}

int RunCommand(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

class AudioToScore : public shell_test::ShellTest {};

TEST_F(AudioToScore, TheWindowAndTheToolsWriteTheSameNotes) {
    const std::filesystem::path build = test_support::BuildFolder();
    const std::string transcribe = (build / "transcribe").string();
    const std::string buildScore = (build / "build-score").string();
    if (!std::filesystem::exists(transcribe) || !std::filesystem::exists(buildScore))
        GTEST_SKIP() << "needs the transcribe and build-score tools";
    // A melody of held harmonic notes, two beats a second, first beats
    // louder: notes of a quarter and a half.
    std::vector<double> signal(kRate / 2, 0.0);
    const int pitches[] = {67, 69, 71, 72, 74, 71, 72, 67};
    const double lengths[] = {1, 1, 1, 1, 2, 1, 1, 4};
    for (size_t i = 0; i < std::size(pitches); ++i) {
        const double seconds = lengths[i] * 0.5;
        const auto note = test_signals::HarmonicMelody(kRate, {pitches[i]}, seconds - 0.02, 0.0,
                                                       0.02, i % 2 == 0 ? 0.25 : 0.15);
        signal.insert(signal.end(), note.begin(), note.end());
    }
    signal.insert(signal.end(), kRate, 0.0);
    const std::string wav = home_ + "/melody.wav";
    ASSERT_TRUE(test_signals::WriteFile(wav, test_signals::WavOf(signal, kRate, 1, 16)));

    // The tools, with their defaults.
    const std::string project = home_ + "/tools.omv";
    const std::string toolsXml = home_ + "/tools.xml";
    ASSERT_EQ(RunCommand("'" + transcribe + "' '" + wav + "' '" + home_ +
                         "/tools.tsv' --project '" + project + "'"),
              0);
    ASSERT_EQ(
        RunCommand("'" + buildScore + "' '" + project + "' '" + home_ + "/tools.opt' --musicxml '" +
                   toolsXml + "' --dump '" + home_ + "/tools.dump'"),
        0);

    // The window: the file dropped on the frame, the tempo and time
    // signature taken as offered.
    ASSERT_TRUE(StartUp(nullptr, "", false));
    t::ScriptDialog(1152, t::DialogScript().Click(IDOK));
    t::DropFiles(g_hwndFrame, {wav});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool opened = false;
    while (std::chrono::steady_clock::now() < deadline) {
        t::PumpMessages();
        if (g_trackCount == 1 && !g_isOpeningAudio && g_tracks[0].noteLists[0].count > 0) {
            opened = true;
            break;
        }
        Sleep(20);
    }
    ASSERT_TRUE(opened) << "the dropped melody is analysed";
    t::PumpMessages();
    // Transcribe, then Create Score, as from the menus or the toolbars.
    t::AnswerMessageBox(IDOK, u"Before transcribing");
    SendMessageW(g_hwndFrame, WM_COMMAND, 42315, 0);
    t::PumpMessages();
    SendMessageW(g_hwndFrame, WM_COMMAND, 42118, 0);
    t::PumpMessages();
    ASSERT_GT(g_pageCount, 0);
    const std::string windowXml = home_ + "/window.xml";
    ASSERT_TRUE(ExportMusicXml(test_signals::SystemPath(windowXml).c_str()));

    const std::string toolsNotes = NotesOf(toolsXml, home_);
    EXPECT_FALSE(toolsNotes.empty());
    EXPECT_EQ(NotesOf(windowXml, home_), toolsNotes);

    CloseScore(0, true, false);
    g_projectSaved = 1;
    ShutDown();
}

}  // namespace
