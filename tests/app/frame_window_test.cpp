// The frame window over the whole headless program: commands by active
// child, the close sequence, key and click routing, the toolbar strip and the
// zoom step.
#include "app/frame_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/notation_dialogs.h"
#include "app/preferences.h"
#include "app/shell_fixture.h"
#include "app/toolbars.h"
#include "app/track_part.h"
#include "app/view_routing.h"
#include "devices/audio_state.h"
#include "devices/recording.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/sound_panel.h"
#include "platform/user_resources.h"
#include "render/pageimages/sprites.h"
#include "render/render.h"
#include "score/doc/score_file.h"
#include "score/edit/insert_state.h"
#include "score/page/page_image_view.h"
#include "score/model.h"
#include "score/page/page_image.h"
#include "score/score_session.h"
#include "score/score_view.h"
#include "support/dde_peer.h"
#include "support/hang_guard.h"
#include "trackview/mouse_press.h"
#include "trackview/selection_range.h"
#include "trackview/trackview_state.h"
#include "trackview/view_keys.h"
#include "unicode/utils/drag.h"
#include "unicode/utils/str.h"
#include "unicode/utils/toolpane.h"

namespace {

using platform::testing::AnswerMessageBox;
using platform::testing::PumpMessages;
using shell_test::ShellTest;

// The track window of these tests has no behaviour of its own. It must still pass its messages to
// DefMDIChildProcW rather than DefWindowProcW, because that is where an MDI child's activation is
// handled.
LRESULT CALLBACK PlainChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefMDIChildProcW(window, message, wParam, lParam);
}

// Each test runs against a program started by the real StartUp and ended by the real ShutDown. The
// state is plain process globals, so a test that changes a global which TearDown does not reset
// has to put it back itself.
class Frame : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(StartUp(nullptr, "", false));
        PumpMessages();
        // Both saved flags start at 1, so closing the frame asks no question until a test clears
        // one of them. They are set after StartUp and the pump, so nothing those do to the flags
        // is left over.
        g_projectSaved = 1;
        g_scoreIsSaved = 1;
        g_pageCount = 0;
        g_currentPage = 0;
    }
    // The globals are put back before the loop and the shutdown run. A recording flag left at 1
    // would make the frame refuse to close, and a cleared saved flag would bring up a question
    // nobody answers.
    void TearDown() override {
        g_isRecording = g_midiRecording = g_isOpeningAudio = 0;
        g_fullApplication = 1;
        g_midiDeviceMode = 0;
        g_midiDeviceActive = 0;
        g_projectSaved = g_scoreIsSaved = 1;
        g_pageCount = g_currentPage = 0;
        g_trackCount = 0;
        g_currentTrack = -1;
        g_hwndDetail = g_hwndMeter = nullptr;
        g_detailDragging = g_meterDragging = 0;
        // The quit message is posted before the loop is entered, so the loop handles what is still
        // queued and then finds its end instead of waiting for input.
        PostQuitMessage(0);
        RunMessageLoop();
        ShutDown();
        ShellTest::TearDown();
    }
    // A track window: an MDI child with the track view inside.
    void OpenTrackWindow() {
        // The structure starts zeroed, so only the fields that matter are set. The result of the
        // registration is not looked at: if the class name is already known from an earlier test,
        // the window below is created from that class.
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = PlainChildProc;
        windowClass.lpszClassName = u"FrameTestTrack";
        RegisterClassExW(&windowClass);
        // The handles go into the program's own globals, which is how the frame code recognises
        // this plain window as the track window. The outer one is the MDI child that gets
        // activated, and the inner one is the view that receives keys and clicks.
        g_hwndWaveFrame = CreateMDIWindowW(u"FrameTestTrack", u"Track", WS_VISIBLE, 0, 0, 400, 300,
                                           g_hwndMdiClient, nullptr, 0);
        // An ASSERT in a helper returns from the helper alone. The calling test would go on, here
        // without a track view.
        ASSERT_TRUE(g_hwndWaveFrame);
        g_hwndWaveview = CreateWindowExW(0, u"Basic", u"", WS_CHILD | WS_VISIBLE, 0, 0, 380, 260,
                                         g_hwndWaveFrame, nullptr, nullptr, nullptr);
    }
    // The message is sent, not posted, and goes to the MDI client with the child in wParam. The
    // activation is therefore done when this returns, and a command sent next sees the new active
    // child.
    void Activate(HWND child) {
        SendMessageW(g_hwndMdiClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child), 0);
    }
    // The id sits in the low word and the high word stays 0, as for a menu choice. lParam is free
    // for a caller's marker: Save is sent with 256 to mean the score. The command has run when
    // this returns, apart from anything it posts or starts on another thread.
    void Command(int id, LPARAM lParam = 0) {
        SendMessageW(g_hwndFrame, WM_COMMAND, static_cast<WPARAM>(id), lParam);
    }
};

// One command and what the track view should see of it. The key applies with the track window
// active; with the score window active the test expects no key for any row.
struct CommandRow {
    int id;
    int trackKey;  // the key the track view's handler gets, -1 for none
};

// The score window's Edit keys and Performance Mode reach the score view's
// own handlers (tests/score/score_keys_test.cpp); no command but the track
// window's Edit keys reaches the track view's key handler.
const CommandRow kCommandRows[] = {
    {57643, 602},
    {42012, 127},
    {42013, 577},
    {42014, 27},
    {42122, -1},  // built: tested with the track view
    // Send-to: without pages nothing is sent (SendingTheTracksWhile... below).
    {42068, -1},
    {42069, -1},
    // Print opens the print dialog (PrintReachesThePrintDialogOfTheScore).
    {57607, -1},
    // Record New Track starts a recording (tests/devices/recording_test.cpp).
    {42120, -1},
    // Play/Pause: the playback itself is tested with the devices.
    {42028, -1},
    {42134, -1},  // built: tested with the track view
    {42139, -1},  // built: tested with the track view
    {42138, -1},  // built: tested with the track view
    {42230, -1},
    {42233, -1},
    // The symbol dialogs are real: SymbolCommandsOpenTheirDialogs.
    {40050, -1},
    // In the track window the keys reach ApplyKeySignature (checked by
    // KeySignatureKeysGiveTheTracksTheKey) before the caption request.
    // The insertion commands are real and note no call; what they build is
    // checked by InsertionCommandsBuildTheirElementAndArmPlacement.
    {40051, -1},
    {40080, -1},
    {42302, -1},
    {42303, -1},
    {52003, -1},
    {54008, -1},
    {42296, -1},
    // Opens the preferences dialog itself (preferences_test.cpp), no stand-in.
    {42119, -1},
    {42003, -1},
};

// The table is run once with no child open, where no key may arrive, and then with the track and
// the score window activated in turn for each row. The counter is compared with its value just
// before the command, so earlier rows do not matter.
TEST_F(Frame, EveryCommandReachesTheHandlerOfTheActiveChild) {
    for (const CommandRow& row : kCommandRows) {
        const int keysBefore = g_waveviewKeyCount;
        Command(row.id);
        EXPECT_EQ(keysBefore, g_waveviewKeyCount) << row.id << " with nothing active";
    }
    OpenTrackWindow();
    CreateScoreOutputWindow();
    ASSERT_TRUE(IsRealHandle(g_hwndScoreFrame));
    g_trackCount = 1;
    for (const CommandRow& row : kCommandRows) {
        for (bool onTrack : {true, false}) {
            // Activation is repeated before each command, so a command that moves it to another
            // window cannot spoil the following check.
            Activate(onTrack ? g_hwndWaveFrame : g_hwndScoreFrame);
            const int keysBefore = g_waveviewKeyCount;
            Command(row.id);
            // The track view's key handler records the code it saw.
            if (onTrack && row.trackKey >= 0) {
                // The count shows that exactly one key arrived, and the code shows which. For
                // example, 42012 on the track window must raise the count by one and leave 127 as
                // the last key, while on the score window the count stays put.
                EXPECT_EQ(keysBefore + 1, g_waveviewKeyCount) << row.id;
                EXPECT_EQ(row.trackKey, g_lastWaveviewKey) << row.id;
            } else {
                EXPECT_EQ(keysBefore, g_waveviewKeyCount)
                    << row.id << (onTrack ? " track" : " score");
            }
        }
    }
}

// Print in the score window asks for the printer; without a score window the
// command does nothing.  Unscripted print dialogs are cancelled.
TEST_F(Frame, PrintReachesThePrintDialogOfTheScore) {
    // The first Print comes before any window exists and must open nothing. That also gives the
    // later check for exactly one dialog a clean start.
    Command(57607);
    EXPECT_TRUE(platform::testing::PrintDialogs().empty());
    OpenTrackWindow();
    CreateScoreOutputWindow();
    Activate(g_hwndScoreFrame);
    Command(57607);
    // The count is asserted, not just expected, because the next lines index entry 0 of the list.
    ASSERT_EQ(platform::testing::PrintDialogs().size(), 1u);
    EXPECT_EQ(platform::testing::PrintDialogs()[0].owner, g_hwndFrame);
    EXPECT_FALSE(platform::testing::PrintDialogs()[0].accepted);
}

// The save dialog's suggested name tells whose Save ran.
std::u16string LastSaveDialogName() {
    // The list is cumulative, so the last entry belongs to the most recent command. An Open dialog
    // in that place is treated like no dialog, which keeps its file name from passing for a
    // suggested save name.
    const auto dialogs = platform::testing::FileDialogs();
    if (dialogs.empty() || !dialogs.back().save) return u"";
    return dialogs.back().initialFile;
}

// The track window stays in front for both saves, and the two documents get different names so the
// dialog tells them apart. With 256 in lParam the score is saved. Without it the active child
// decides, and the project is saved.
TEST_F(Frame, SaveWithLParam256SavesTheScoreWhateverIsInFront) {
    OpenTrackWindow();
    CreateScoreOutputWindow();
    Activate(g_hwndWaveFrame);
    g_trackCount = 1;
    g_currentTrack = 0;
    g_pageCount = 1;
    Text_Copy(g_scoreNames[0], MAX_PATH, u"ScoreName");
    Text_Copy(g_documentTitle, MAX_PATH, u"ProjectName");
    Command(42002, 256);
    EXPECT_EQ(u"ScoreName", LastSaveDialogName());
    Command(42002);
    EXPECT_EQ(u"ProjectName", LastSaveDialogName());
}

// Two commands times two windows make four runs. The two from the track window each end in a
// message box and send nothing. The two from the score window each send one execute, so each
// server ends up with one.
TEST_F(Frame, SendingTheTracksWhileACreatedScoreIsOpenAsksToCloseItFirst) {
    OpenTrackWindow();
    CreateScoreOutputWindow();
    g_trackCount = 1;
    g_pageCount = 1;
    testsupport::DdeTestServer derevuva("Derevuva");
    testsupport::DdeTestServer tessaly("Tessaly");
    // Both servers must be up before the commands run, otherwise a missing execute would say
    // nothing about the frame.
    ASSERT_TRUE(derevuva.ready() && tessaly.ready());
    for (int command : {42068, 42069}) {
        Activate(g_hwndWaveFrame);
        Command(command);
        Activate(g_hwndScoreFrame);
        Command(command);
    }
    // Only the score window's commands sent the score, one each.
    EXPECT_TRUE(derevuva.WaitForExecutes(1, test_wait::kHangGuardMs));
    // DDE executes arrive from outside this call chain, so the test waits for the first one at
    // each server with a time limit. The exact counts below then show that no second one came.
    EXPECT_TRUE(tessaly.WaitForExecutes(1, test_wait::kHangGuardMs));
    EXPECT_EQ(2u, platform::testing::MessageBoxes().size());
    EXPECT_EQ(1u, derevuva.Executes().size());
    EXPECT_EQ(1u, tessaly.Executes().size());
}

// Mode 1 closes both ways into the track view's key handler: the Edit command and a key routed
// directly. Going back to mode 0 and repeating the same command shows that the mode held it back,
// not the command or the window.
TEST_F(Frame, EditKeysDoNothingInTheTrackWindowWhileNotesGoToTheVirtualDevice) {
    OpenTrackWindow();
    Activate(g_hwndWaveFrame);
    g_midiDeviceMode = 1;
    const int keysBefore = g_waveviewKeyCount;
    Command(57634);
    EXPECT_EQ(keysBefore, g_waveviewKeyCount);
    // The return value and the counter are checked separately. False alone could also mean that
    // the handler saw the key and made no use of it.
    EXPECT_FALSE(RouteViewKey(g_hwndWaveview, 'a'));
    EXPECT_EQ(keysBefore, g_waveviewKeyCount);
    g_midiDeviceMode = 0;
    Command(57634);
    EXPECT_EQ(keysBefore + 1, g_waveviewKeyCount);
}

// With nothing selected, each insertion command builds its element into its
// build buffer and arms placement with the mouse, whichever child is active.
TEST_F(Frame, InsertionCommandsBuildTheirElementAndArmPlacement) {
    OpenTrackWindow();
    CreateScoreOutputWindow();
    g_scoreFormatVersion = 5;
    const std::u16string lyrics = u"Lyrics";
    // The expected lyric item for the default text. The word has six letters, so the second byte
    // is 2 + 2 * 6 = 14, and the whole vector has 5 leading bytes plus 12 bytes of text, 17 in
    // all.
    std::vector<uint8_t> lyricItem = {0x0F, static_cast<uint8_t>(2 + 2 * lyrics.size()), 0, 0,
                                      0x87};
    // Each letter becomes two bytes, low byte first, as in UTF-16 little endian. The high byte can
    // be written as a plain 0 because the letters of this word all lie below 256.
    for (char16_t c : lyrics) {
        lyricItem.push_back(static_cast<uint8_t>(c));
        lyricItem.push_back(0);
    }
    // The note mode is kept and restored because TearDown does not touch it. It also decides what
    // a command means: 40046 builds a rest here in mode 8, but inserts bars in mode 4
    // (BarKeysInsertBarsInTranscriptionMode).
    const uint32_t savedMode = g_noteMode;
    g_noteMode = 8;
    struct Case {
        HWND child;
        int command;
        std::vector<uint8_t> element;
    } cases[] = {
        {g_hwndScoreFrame, 40051, {0x72}},              // C flat major: seven flats
        {g_hwndScoreFrame, 40080, {0x7A}},              // A sharp minor: seven sharps
        {g_hwndScoreFrame, 52003, {0x48}},              // coda gap
        {g_hwndScoreFrame, 54008, {0xD6, 0, 0, 1, 0}},  // release pedal
        {g_hwndWaveFrame, 40046, {0x1D, 0x00}},         // one-bar rest
        {g_hwndScoreFrame, 42303, lyricItem},
    };
    for (const Case& c : cases) {
        Activate(c.child);
        // Both results are cleared before each command. Otherwise the pointer and the armed flag
        // left by one case would let the next case pass without doing anything.
        g_insertObject = nullptr;
        g_placementArmed = 0;
        Command(c.command);
        // This has to stop the test, since the next line builds a vector by reading from the
        // pointer.
        ASSERT_NE(g_insertObject, nullptr) << c.command;
        // As many bytes as the expected element has are compared. What follows them in the build
        // buffer is not looked at.
        EXPECT_EQ(std::vector<uint8_t>(g_insertObject, g_insertObject + c.element.size()),
                  c.element)
            << c.command;
        EXPECT_EQ(g_placementArmed, 1) << c.command;
    }
    g_noteMode = savedMode;
}

TEST_F(Frame, BarKeysInsertBarsInTranscriptionMode) {
    OpenTrackWindow();
    Activate(g_hwndWaveFrame);
    // MVAddTrack answers with the index of the new track, so the two calls must give 0 and 1. The
    // loop below relies on that when it indexes g_tracks.
    ASSERT_EQ(0, MVAddTrack(0, 1, FALSE, FALSE));
    ASSERT_EQ(1, MVAddTrack(1, 1, FALSE, FALSE));
    for (uint32_t t = 0; t < 2; ++t) {
        // Two bars of about 2 s that end with the track.
        TrackRecord& track = g_tracks[t];
        // One frame is 512 / 44100 = 0.0116 s, so 172 frames make a bar of about 1.997 s and 344
        // frames a track of about 3.994 s. The second bar end falls exactly on the end of the
        // track, which leaves no unbarred rest.
        track.secondsPerFrame = 512.0 / 44100.0;
        track.frameCount = 344;
        track.timeSigNumerator = track.timeSigDenominator = 4;
        track.barCount = 2;
        track.barEnd[0] = static_cast<float>(172 * track.secondsPerFrame);
        track.barEnd[1] = static_cast<float>(344 * track.secondsPerFrame);
    }
    g_currentTrack = 0;
    const uint32_t saved = g_noteMode;
    // In note mode 4 the bar command works on the tracks instead of building an insertion element.
    g_noteMode = 4;
    g_selectionKind = 1;
    Command(40046);  // Ctrl+B: one bar in the current track
    EXPECT_EQ(3u, g_tracks[0].barCount);
    EXPECT_EQ(2u, g_tracks[1].barCount);
    Command(42249);  // Ctrl+Shift+B: bars in every track
    // The current track goes from 2 to 3 bars with the first command and to 4 with the second. For
    // the other track it is only required that the second command adds something to its 2 bars.
    EXPECT_EQ(4u, g_tracks[0].barCount);
    EXPECT_LT(2u, g_tracks[1].barCount);
    g_noteMode = saved;
    g_selectionKind = 0;
    // Tracks made with MVAddTrack are removed by its counterpart. TearDown merely sets the count
    // to 0, which would forget them without removing them.
    RemoveAllTracks(FALSE, FALSE);
}

// Keys are signed: flats count down and sharps count up, so 40051 gives -7 and 40080 gives 7. The
// last row goes from 7 back to 0, which shows that the new key replaces the old one and is not
// added to it.
TEST_F(Frame, KeySignatureKeysGiveTheTracksTheKey) {
    OpenTrackWindow();
    Activate(g_hwndWaveFrame);
    ASSERT_EQ(0, MVAddTrack(0, 1, FALSE, FALSE));
    g_currentTrack = 0;
    const std::pair<int, int> rows[] = {{40051, -7}, {40080, 7}, {40058, 0}};
    for (const auto& [command, key] : rows) {
        Command(command);
        EXPECT_EQ(key, g_tracks[0].keySignature) << command;
    }
    RemoveAllTracks(FALSE, FALSE);
}

// The same command is answered first with No and then with Yes. No must leave the window and the
// unsaved flag as they were. Yes closes the window and marks the project as saved, so a later
// close of the program has nothing to ask about.
TEST_F(Frame, DeletingTheOnlyTrackAsksAndClosesTheTrackWindow) {
    OpenTrackWindow();
    Activate(g_hwndWaveFrame);
    g_trackCount = 1;
    g_projectSaved = 0;
    AnswerMessageBox(IDNO);
    Command(42242);
    ASSERT_EQ(1u, platform::testing::MessageBoxes().size());
    EXPECT_NE(std::u16string::npos,
              platform::testing::MessageBoxes()[0].text.find(u"cannot be undone"));
    EXPECT_TRUE(IsWindow(g_hwndWaveFrame));
    EXPECT_EQ(0, g_projectSaved);
    // The handle is copied before the window closes, so the last check does not depend on what
    // closing does to the global.
    HWND track = g_hwndWaveFrame;
    AnswerMessageBox(IDYES);
    Command(42242);
    EXPECT_EQ(1, g_projectSaved);
    EXPECT_FALSE(IsWindow(track));
}

TEST_F(Frame, HelpCommandsOpenOurDocumentsFromTheResourceFolder) {
    const std::pair<int, std::u16string> rows[] = {
        {42005, u"OMV Help.pdf"},   {42064, u"OMV QuickGuide.pdf"},
        {42310, u"OMV Help_D.pdf"}, {42311, u"OMV QuickGuide_D.pdf"},
        {42312, u"OMV Help_F.pdf"}, {42313, u"OMV QuickGuide_F.pdf"},
        {42045, u"Orlevant.html"},  {42329, u"Inkvale Guide.pdf"},
    };
    for (const auto& [command, name] : rows) {
        // The list of calls grows over the loop, so each command is judged by the one entry it
        // adds.
        const size_t before = platform::testing::ShellExecuteCalls().size();
        Command(command);
        const auto calls = platform::testing::ShellExecuteCalls();
        ASSERT_EQ(before + 1, calls.size()) << command;
        EXPECT_EQ(u"open", calls.back().verb);
        const std::u16string& file = calls.back().file;
        // This guards the subtraction below. With a shorter file name the unsigned difference
        // would wrap round to a huge position, and substr would throw.
        ASSERT_GE(file.size(), name.size());
        // Only the end of the path is compared, since the folder in front of the name depends on
        // where the program is installed.
        EXPECT_EQ(name, file.substr(file.size() - name.size())) << command;
        EXPECT_EQ("open-document", calls.back().action) << command << " finds the file";
    }
}

// What the Help menu opens describes the program as a user meets it, read
// back by an outside reader (pdftotext): every topic of the road from a
// recording to a printed score.
TEST(HelpDocuments, DescribeTheRoadFromARecordingToAPrintedScore) {
    // The reader is an outside program, so a machine without it skips the test instead of failing
    // it.
    if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs pdftotext";
    // The resources are looked up beside the running test binary, not in the working directory, so
    // the test can be started from anywhere.
    const std::string folder =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "resources").string();
    const struct {
        const char* file;
        std::vector<const char*> topics;
    } documents[] = {
        {"OMV Help.pdf",
         {"File > Open", "MIDI", "track window", "note filter", "Transcribe", "Create Score",
          "Undo", "Play", "Print", "MusicXML", "PDF"}},
        {"OMV QuickGuide.pdf", {"Set Time Signature", "Transcribe", "Create Score", "Print"}},
        {"OMV Help_D.pdf", {"Oeffnen", "MIDI", "Notenfilter", "Partitur", "Drucken", "MusicXML"}},
        {"OMV QuickGuide_D.pdf", {"Taktart", "Transkribieren", "Partitur"}},
        {"OMV Help_F.pdf",
         {"Ouvrir", "MIDI", "filtre de notes", "partition", "Imprimer", "MusicXML"}},
        {"OMV QuickGuide_F.pdf", {"mesure", "Transcrire", "partition"}},
    };
    for (const auto& document : documents) {
        SCOPED_TRACE(document.file);
        const std::string text_file = ::testing::TempDir() + "/help.txt";
        // The command goes through a shell, and the file names contain spaces, hence the quotes.
        // Each document overwrites the same text file, and a failed conversion ends the test
        // before the previous document's text could be read again.
        ASSERT_EQ(0, std::system(("pdftotext -layout '" + folder + "/" + document.file + "' '" +
                                  text_file + "'")
                                     .c_str()));
        std::ifstream in(text_file);
        // The extra parentheses round the first iterator are needed: without them the line would
        // declare a function named text instead of a string.
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // One line per word run: topics may be wrapped across lines.
        for (char& c : text)
            if (c == '\n') c = ' ';
        // Runs of spaces are reduced to one, because the layout option pads the text to keep its
        // columns. A topic broken as "File >", a line end and several spaces before "Open" becomes
        // "File > Open" again and is found.
        std::string joined;
        for (char c : text)
            if (c != ' ' || joined.empty() || joined.back() != ' ') joined.push_back(c);
        for (const char* topic : document.topics)
            EXPECT_NE(std::string::npos, joined.find(topic)) << topic;
    }
}

// Choosing an item sets the option to that item's value and drops the previous one: the MIDI
// option goes from 1 to -1, the swing style from 3 to 0. Each option is set twice, so a command
// that changes nothing cannot pass both checks.
TEST_F(Frame, ScoreMidiAndSwingOptionsAreChosenLikeRadioItems) {
    Command(42051);
    EXPECT_EQ(1, g_scoreMidiOption);
    Command(42049);
    EXPECT_EQ(-1, g_scoreMidiOption);
    Command(42057);
    EXPECT_EQ(3, g_defaultSwingStyle);
    Command(42054);
    EXPECT_EQ(0, g_defaultSwingStyle);
}

// ---- Closing

bool FrameAlive() {
    // A frame counts as gone either when the global has been cleared or when it still holds the
    // handle of a destroyed window, so both are tested.
    return g_hwndFrame && IsWindow(g_hwndFrame);
}

// Three flags and two messages give six refusals. One flag is raised at a time and lowered before
// the next, so the text of the box can be put down to that flag.
TEST_F(Frame, ClosingIsRefusedWhileRecordingOrOpeningAudio) {
    struct Case {
        // The case holds the address of the program's own flag, so the loop can raise and lower it
        // in place.
        std::atomic<uint8_t>* flag;
        const char16_t* text;
    } cases[] = {{&g_isRecording, u"whilst recording audio"},
                 {&g_midiRecording, u"whilst recording audio"},
                 {&g_isOpeningAudio, u"whilst opening audio"}};
    for (const Case& c : cases) {
        *c.flag = 1;
        for (UINT message : {UINT(WM_CLOSE), UINT(WM_QUERYENDSESSION)}) {
            const size_t before = platform::testing::MessageBoxes().size();
            // For WM_QUERYENDSESSION, 0 is the refusal;
            // EndSessionStoresThePlacementAndLetsWindowsEnd expects 1 when the session may end.
            // For WM_CLOSE the 0 says little, and the check that the frame is still alive carries
            // the weight.
            EXPECT_EQ(0, SendMessageW(g_hwndFrame, message, 0, 0));
            ASSERT_EQ(before + 1, platform::testing::MessageBoxes().size());
            EXPECT_NE(std::u16string::npos,
                      platform::testing::MessageBoxes().back().text.find(c.text));
            EXPECT_TRUE(FrameAlive());
        }
        *c.flag = 0;
    }
}

// The score is asked about before the project, and Cancel at either question stops the close. The
// first close therefore shows one box, the second shows two, and both documents stay unsaved.
TEST_F(Frame, UnsavedScoreThenProjectAreAskedAndCancelKeepsTheProgram) {
    g_pageCount = 1;
    g_currentPage = 1;
    g_scoreIsSaved = 0;
    g_projectSaved = 0;
    AnswerMessageBox(IDCANCEL);  // the score question
    EXPECT_EQ(0, SendMessageW(g_hwndFrame, WM_CLOSE, 0, 0));
    EXPECT_EQ(1u, platform::testing::MessageBoxes().size());
    EXPECT_TRUE(FrameAlive());

    // Answers are used up in the order they are given, so they must be lined up before the close
    // that brings the questions.
    AnswerMessageBox(IDNO);      // the score question
    AnswerMessageBox(IDCANCEL);  // the project question
    EXPECT_EQ(0, SendMessageW(g_hwndFrame, WM_CLOSE, 0, 0));
    const auto boxes = platform::testing::MessageBoxes();
    // The boxes are counted from the start of the test: one from the first close and two from the
    // second. Index 2 is therefore the project question.
    ASSERT_EQ(3u, boxes.size());
    EXPECT_NE(std::u16string::npos, boxes[2].text.find(u"save your Melvanta document"));
    EXPECT_TRUE(FrameAlive());
    EXPECT_EQ(0, g_projectSaved);
}

// With the track window in front, a plain Save would store the project
// (SaveWithLParam256SavesTheScoreWhateverIsInFront). The suggested name shows that the close
// sequence saves the score regardless. The project is still marked saved from SetUp, so the single
// answer is enough.
TEST_F(Frame, YesToTheScoreQuestionSavesTheScoreWithTheTrackWindowInFront) {
    OpenTrackWindow();
    CreateScoreOutputWindow();
    Activate(g_hwndWaveFrame);
    g_pageCount = 1;
    g_currentPage = 1;
    g_scoreIsSaved = 0;
    AnswerMessageBox(IDYES);
    Text_Copy(g_scoreNames[0], MAX_PATH, u"ScoreName");
    // The score's save dialog is cancelled: the score stays unsaved, the close stops.
    EXPECT_EQ(0, SendMessageW(g_hwndFrame, WM_CLOSE, 0, 0));
    EXPECT_EQ(u"ScoreName", LastSaveDialogName());
    EXPECT_TRUE(FrameAlive());
}

TEST_F(Frame, AFailingSaveOfTheProjectKeepsTheProgramOpen) {
    OpenTrackWindow();
    // Only the project is unsaved, and there are no score pages, so the single Yes goes to the
    // project question.
    g_projectSaved = 0;
    AnswerMessageBox(IDYES);
    g_trackCount = 1;
    g_currentTrack = 0;
    // The project's save dialog is cancelled, so the project stays unsaved.
    EXPECT_EQ(0, SendMessageW(g_hwndFrame, WM_CLOSE, 0, 0));
    EXPECT_EQ(1u, platform::testing::FileDialogs().size());
    EXPECT_TRUE(FrameAlive());
    EXPECT_EQ(0, g_projectSaved);
}

TEST_F(Frame, EndSessionStoresThePlacementAndLetsWindowsEnd) {
    // The placement is zeroed first, so a length found afterwards must have been written by this
    // message. 44 is the size of the Win32 WINDOWPLACEMENT: three 4-byte fields, two points of 8
    // bytes and a rectangle of 16.
    g_mainWindowPlacement = {};
    // The answer 1 allows the session to end. The frame itself is not destroyed by the question,
    // but it no longer accepts dropped files.
    EXPECT_EQ(1, SendMessageW(g_hwndFrame, WM_QUERYENDSESSION, 0, 0));
    EXPECT_EQ(44u, g_mainWindowPlacement.length);
    EXPECT_TRUE(FrameAlive());
    EXPECT_FALSE(platform::testing::AcceptsDroppedFiles(g_hwndFrame));
}

TEST_F(Frame, HiddenModesHideUnlessTheTrayAsksForARealClose) {
    // With this flag at 0 an ordinary close only hides the window. A real close is marked by
    // 0xFFFF in both parameters, and the second message in this test shows that it destroys the
    // frame.
    g_fullApplication = 0;
    EXPECT_EQ(0, SendMessageW(g_hwndFrame, WM_CLOSE, 0, 0));
    EXPECT_TRUE(FrameAlive());
    EXPECT_FALSE(IsWindowVisible(g_hwndFrame)) << "hidden into the tray";
    EXPECT_EQ(0, g_applicationMode);
    SendMessageW(g_hwndFrame, WM_CLOSE, 0xFFFF, 0xFFFF);
    EXPECT_FALSE(FrameAlive());
}

TEST_F(Frame, TrayExitWithTheVirtualDeviceOnTakesTwoPasses) {
    g_midiDeviceActive = 1;
    // The clock is set by hand, so the time the program sees does not run on by itself between the
    // two passes.
    platform::testing::UseManualClock(1000);
    // The handle is kept in a local so that the window can still be asked about after the frame
    // has gone.
    HWND frame = g_hwndFrame;
    // This flag serves as the trace of switching the device off. It is cleared before each pass: 1
    // after the first pass shows that the device was switched off, and 0 after the second shows
    // that this was not repeated.
    g_resetBeforeRecording = 0;
    Command(42229);
    EXPECT_EQ(1, g_resetBeforeRecording) << "the device was switched off";
    EXPECT_EQ(0, g_midiDeviceActive);
    EXPECT_TRUE(IsWindow(frame)) << "the first pass only turns the device off";
    g_resetBeforeRecording = 0;
    PumpMessages();  // the second pass posts the real close
    PumpMessages();
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_EQ(0, g_resetBeforeRecording) << "switched off once only";
    // TearDown does not reset the application mode, so it is put back here for the tests that
    // follow.
    g_applicationMode = 1;
}

// The same command is sent twice and must flip two globals against each other: mode 1 with
// disabled 0, then mode 0 with disabled 1. Starting from disabled 1 shows that an input left off
// does not block the switch.
TEST_F(Frame, TheTraysInputSwitchRemembersItsChoice) {
    g_applicationMode = 0;
    g_midiDriverDisabled = 1;  // switched off in an earlier run
    Command(42223);
    EXPECT_EQ(1, g_midiDeviceMode) << "the switch turns a disabled input on";
    EXPECT_EQ(0, g_midiDriverDisabled);
    Command(42223);
    EXPECT_EQ(0, g_midiDeviceMode);
    EXPECT_EQ(1, g_midiDriverDisabled) << "kept off for the next run";
    g_midiDriverDisabled = 0;
    g_applicationMode = 1;
}

// ---- Routing

TEST_F(Frame, PageFieldEnterGoesToTheTypedPage) {
    // The page field is built by hand, with the edit control inside a toolbar inside the frame.
    // The keys are then routed with the toolbar's handle, not with that of the edit control.
    g_hwndScoreToolbar = CreateWindowExW(0, u"Basic", u"", WS_CHILD, 0, 0, 300, 24, g_hwndFrame,
                                         nullptr, nullptr, nullptr);
    g_hwndScorePageEdit = CreateWindowExW(0, u"EDIT", u"", WS_CHILD, 0, 0, 40, 20,
                                          g_hwndScoreToolbar, nullptr, nullptr, nullptr);
    // Twenty pages leave room for the typed 12, so that step tests the jump and not a limit.
    g_pageCount = 20;
    g_currentPage = 1;
    SetWindowTextW(g_hwndScorePageEdit, u"12");
    // The result is false even though the page changes, so the page number is what has to be
    // checked.
    EXPECT_FALSE(RouteViewKey(g_hwndScoreToolbar, 13));
    EXPECT_EQ(12, g_currentPage);
    SetWindowTextW(g_hwndScorePageEdit, u"abc");  // page 0: the first page
    RouteViewKey(g_hwndScoreToolbar, 13);
    EXPECT_EQ(1, g_currentPage);
    // The field now holds a text starting with 7, so a page turn on this key could show as a
    // change. The page must stay at 1.
    SetWindowTextW(g_hwndScorePageEdit, u"7x");
    RouteViewKey(g_hwndScoreToolbar, 'x');  // only Enter turns the page
    EXPECT_EQ(1, g_currentPage);
    // The globals are cleared by the test that set them, because TearDown leaves these two alone.
    // The windows themselves are destroyed along with their parent, the frame.
    g_hwndScorePageEdit = nullptr;
    g_hwndScoreToolbar = nullptr;
}

// The window is moved from 100 to 300 between the clicks, so the stored origin tells which click
// was taken. The second click leaves it at 100. After the drag has ended, the third click stores
// 300.
TEST_F(Frame, ASecondDragOfAPaneWhileTheFirstRunsIsIgnored) {
    g_hwndDetail = CreateWindowExW(0, u"Basic", u"", WS_POPUP | WS_VISIBLE, 100, 100, 170, 220,
                                   g_hwndFrame, nullptr, nullptr, nullptr);
    MouseEvent drag{};
    drag.window = g_hwndDetail;
    drag.buttons = 64;
    DispatchMouseClick(&drag);
    EXPECT_EQ(1, g_detailDragging);
    EXPECT_EQ(100, g_detailPane.dragLeft);
    MoveWindow(g_hwndDetail, 300, 300, 170, 220, FALSE);
    DispatchMouseClick(&drag);
    EXPECT_EQ(100, g_detailPane.dragLeft) << "the running drag keeps its origin";
    // The drag is ended directly, without mouse messages. This must clear the pane's dragging
    // flag, otherwise the next click would be ignored as well.
    g_drag.end();
    EXPECT_EQ(0, g_detailDragging);
    DispatchMouseClick(&drag);
    EXPECT_EQ(300, g_detailPane.dragLeft);
    DestroyWindow(g_hwndDetail);
}

TEST_F(Frame, MeterDoubleClickReachesTheSoundPanelAndStartsNothing) {
    int panels = 0;
    platform::shell::SoundPanelPage page = platform::shell::SoundPanelPage::General;
    // The handler refers to the two locals above, so it must be taken away again before they go
    // out of scope. The end of the test does that.
    platform::shell::SetSoundPanelHandler([&](platform::shell::SoundPanelPage p) {
        ++panels;
        page = p;
    });
    g_hwndMeter = CreateWindowExW(0, u"Basic", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100,
                                  g_hwndFrame, nullptr, nullptr, nullptr);
    MouseEvent click{};
    click.window = g_hwndMeter;
    click.buttons = 4;
    EXPECT_FALSE(DispatchMouseClick(&click));
    EXPECT_EQ(1, panels);
    EXPECT_EQ(platform::shell::SoundPanelPage::Recording, page);
    // The panel must be reached through the handler alone, with no program started for it.
    for (const auto& call : platform::testing::ShellExecuteCalls())
        EXPECT_NE("run-program", call.action);
    // In virtual device mode the settings open instead, on their own thread.
    g_midiDeviceMode = 1;
    DispatchMouseClick(&click);
    EXPECT_EQ(1, panels);
    ASSERT_NE(nullptr, g_preferencesThread);
    // The dialog runs on a thread of its own, so this thread keeps handling messages while it
    // waits. Each turn checks the thread without blocking, and the time limit ends the loop if the
    // thread never finishes.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(test_wait::kHangGuardMs);
    while (WaitForSingleObject(g_preferencesThread, 0) == WAIT_TIMEOUT &&
           std::chrono::steady_clock::now() < until)
        platform::testing::PumpMessages();
    WaitForPreferencesThread();
    // The dialog must have run on a different thread from this one. The template number alone
    // would also be met by a dialog opened directly from the click.
    bool opened = false;
    for (const auto& record : platform::testing::Dialogs())
        opened |= record.templateId == 1145 && record.thread != GetCurrentThreadId();
    EXPECT_TRUE(opened);
    g_midiDeviceMode = 0;
    platform::shell::SetSoundPanelHandler(nullptr);
    DestroyWindow(g_hwndMeter);
}

// The return value is false for both clicks and cannot tell them apart. The counter can: the click
// on the view raises it to 1, and the one on the MDI client leaves it there.
TEST_F(Frame, ClicksInTheTrackViewGoToItsButtonHandler) {
    OpenTrackWindow();
    MouseEvent click{};
    click.window = g_hwndWaveview;
    click.buttons = 1024;
    // Without tracks the handler uses nothing: false, but it saw the click.
    EXPECT_FALSE(DispatchMouseClick(&click));
    EXPECT_EQ(1, g_waveviewClickCount);
    click.window = g_hwndMdiClient;
    EXPECT_FALSE(DispatchMouseClick(&click));
    EXPECT_EQ(1, g_waveviewClickCount);
}

// ---- Zoom

TEST_F(Frame, ZoomStaysWithinEachWindowsLimits) {
    CreateScoreOutputWindow();
    Activate(g_hwndScoreFrame);
    MoveWindow(g_hwndScoreView, 0, 0, 200, 100, FALSE);
    // The ranges are made far larger than the positions checked below, so the scroll bars do not
    // clamp them.
    SetScrollRange(g_hwndScoreView, SB_HORZ, 0, 100000, FALSE);
    SetScrollRange(g_hwndScoreView, SB_VERT, 0, 100000, FALSE);
    // At 7.0 a step up by 4/3 would give about 9.33. The zoom has to stay at 7.0, but the view is
    // still scrolled to keep its centre.
    g_scoreZoom = 7.0;
    g_useAltZoom = 0;
    g_viewOriginX = -10;
    g_viewOriginY = 20;
    g_fitPageMode = 1;
    // ViewZoom returns the frame whose view it worked on, which here must be the active score
    // frame.
    EXPECT_EQ(g_hwndScoreFrame, ViewZoom(4.0 / 3.0));
    EXPECT_EQ(7.0, g_scoreZoom);
    EXPECT_EQ(1, g_fitPageMode) << "an unchanged zoom keeps the fit mode";
    RECT client{};
    GetClientRect(g_hwndScoreView, &client);
    // The centre of the view in page units: half the client size divided by the zoom, plus the
    // origin. The x origin is held negative, so -10 adds 10, while the y origin of 20 is added as
    // it stands.
    const double cx = (client.right / 2.0) / 7.0 + 10, cy = (client.bottom / 2.0) / 7.0 + 20;
    // The client size cancels out: 7 * (half / 7 + 10) - half is 70 across, and likewise 140 down.
    // The full arithmetic is repeated because the cast truncates, and a value a hair below 70
    // would give 69.
    EXPECT_EQ(static_cast<int>(7.0 * cx - client.right / 2.0),
              GetScrollPos(g_hwndScoreView, SB_HORZ));
    EXPECT_EQ(static_cast<int>(7.0 * cy - client.bottom / 2.0),
              GetScrollPos(g_hwndScoreView, SB_VERT));

    CreateScannedPageWindow();
    Activate(g_hwndScannedFrame);
    // The first two rows step past a limit: 680 * 4/3 would be 906 and 12 * 0.75 would be 9, so
    // the percentage stays as it is. The other two lie within range and are cut to whole numbers,
    // 133.3 to 133 and 75 to 75.
    struct Case {
        int percent;
        double factor;
        int expected;
    } pages[] = {{680, 4.0 / 3.0, 680}, {12, 0.75, 12}, {100, 4.0 / 3.0, 133}, {100, 0.75, 75}};
    for (const Case& c : pages) {
        g_pageZoomPercent = c.percent;
        ViewZoom(c.factor);
        EXPECT_EQ(c.expected, g_pageZoomPercent) << c.percent << " x " << c.factor;
    }

    OpenTrackWindow();
    Activate(g_hwndWaveFrame);
    // A step down would give 1.5 and is not taken, while a step up gives about 2.667. The values
    // are floats, so the comparison allows for rounding.
    g_trackViewZoom = 2.0f;
    ViewZoom(0.75);
    EXPECT_FLOAT_EQ(2.0f, g_trackViewZoom);
    ViewZoom(4.0 / 3.0);
    EXPECT_FLOAT_EQ(2.0f * 4.0f / 3.0f, g_trackViewZoom);
}

// The scanned page's commands act on the page image store: the turns move
// the ink of both pictures and drop the located staves, the zooms give the
// view the page's extent at the zoom.
class ScannedPage : public Frame {
protected:
    // A 1-bit and an 8-bit picture of the size, each with room for `capacity`.
    void FillPage(int32_t width, int32_t height, uint32_t capacity1, uint32_t capacity8) {
        // Filling the whole area with zeros also makes the page blank, so afterwards the pictures
        // hold no ink but what Ink adds.
        for (auto* area : {&area1_, &area8_})
            area->assign(area == &area1_ ? capacity1 : capacity8, 0);
        // The first four bytes of an area hold its size. They must be written after the fill,
        // which would erase them, and before the sprite is created in the area.
        std::memcpy(area1_.data(), &capacity1, 4);
        std::memcpy(area8_.data(), &capacity8, 4);
        // The sprite calls return null on success, so anything else is a failure.
        ASSERT_EQ(nullptr, Sprite_Create(area1_.data(), "page", width, height, kSpriteMode1Bit));
        ASSERT_EQ(nullptr, Sprite_Create(area8_.data(), "page", width, height, kSpriteMode8Bit));
        // The store gets plain pointers into the fixture's vectors, which stay the owners. The
        // vectors must not be resized while the store points at them, unless the pointers are set
        // again as they are here.
        g_pageImage.area1Bit = area1_.data();
        g_pageImage.area8Bit = area8_.data();
        g_pageImage.width = width;
        g_pageImage.height = height;
    }
    // Sets the pixel in both pictures (ink, and grey 200).
    void Ink(int32_t x, int32_t y) {
        // The position of the pixels and the length of a row come from the sprite itself, since
        // rows may be padded: a 1-bit row of 3 pixels still takes a whole word.
        SpriteGeometry g{};
        ASSERT_EQ(nullptr, Sprite_Geometry(area1_.data(), nullptr, &g));
        // Eight pixels share a byte, and the lowest bit is the leftmost one. For x = 9 this is
        // byte 1 of the row and the mask 2.
        area1_[g.pixels - area1_.data() + y * g.rowBytes + x / 8] |= uint8_t(1 << (x % 8));
        ASSERT_EQ(nullptr, Sprite_Geometry(area8_.data(), nullptr, &g));
        area8_[g.pixels - area8_.data() + y * g.rowBytes + x] = 200;
    }
    // The inked pixels of the 1-bit picture and the non-zero ones of the
    // 8-bit one, as "x,y" lists; each picture's size first.
    static std::string Pixels(const uint8_t* area) {
        // Both depths give the same text for the same ink, so one expected string serves for both
        // pictures. The pixels are listed row by row from the top: a 3 by 2 page with ink in its
        // first corner reads "3x2: 0,0".
        SpriteGeometry g{};
        if (Sprite_Geometry(area, nullptr, &g)) return "bad sprite";
        std::string text = std::to_string(g.width) + "x" + std::to_string(g.height) + ":";
        for (int32_t y = 0; y < g.height; ++y)
            for (int32_t x = 0; x < g.width; ++x) {
                const uint8_t* row = g.pixels + y * g.rowBytes;
                // This reads a pixel the way Ink writes it: one bit, lowest first, in the 1-bit
                // picture and a whole byte in the 8-bit one.
                const int value = g.bitsPerPixel == 1 ? (row[x / 8] >> (x % 8)) & 1 : row[x];
                if (value) text += " " + std::to_string(x) + "," + std::to_string(y);
            }
        return text;
    }
    void TearDown() override {
        // The store is emptied before the base class shuts the program down, so nothing there can
        // reach the vectors through it. The vectors themselves go later, with the fixture.
        g_pageImage = PageImageStore{};
        g_locatedStaffCount = 0;
        g_pageZoomPercent = 100;
        g_pageZoomFits = 0;
        Frame::TearDown();
    }
    std::vector<uint8_t> area1_, area8_;
};

TEST_F(ScannedPage, TurnsMoveTheInkOfBothPicturesAndDropTheLocatedStaves) {
    // The ink starts at 0,0 and 1,0 on a 3 by 2 page. Half a turn maps x,y to 2-x,1-y, giving 2,1
    // and 1,1. The quarter clockwise then maps x,y to 1-y,x, giving 0,1 and 0,2 on a page of 2 by
    // 3.
    FillPage(3, 2, 200, 200);
    Ink(0, 0);
    Ink(1, 0);
    CreateScannedPageWindow();
    ASSERT_TRUE(IsRealHandle(g_hwndScannedView));
    struct Step {
        int command;
        const char* pixels;
    } steps[] = {
        {42009, "3x2: 1,1 2,1"},  // half a turn
        {42275, "2x3: 0,1 0,2"},  // a quarter clockwise
        {42026, "3x2: 1,1 2,1"},  // a quarter back
        {42026, "2x3: 1,0 1,1"},  // and on
    };
    for (const Step& step : steps) {
        // The count is set anew before each turn, so the 0 afterwards shows that this very turn
        // dropped the staves.
        g_locatedStaffCount = 4;
        Command(step.command);
        EXPECT_EQ(step.pixels, Pixels(g_pageImage.area1Bit)) << step.command;
        EXPECT_EQ(step.pixels, Pixels(g_pageImage.area8Bit)) << step.command;
        EXPECT_EQ(0, g_locatedStaffCount) << step.command;
    }
    // Three of the four steps are quarter turns, so width and height end up swapped, in the store
    // as well as in the sprites.
    EXPECT_EQ(2, g_pageImage.width);
    EXPECT_EQ(3, g_pageImage.height);
}

// A quarter turn needs room for the turned rows (3 pixels wide: one word a
// row, 2 rows; turned, 3 rows): without it neither picture turns.
TEST_F(ScannedPage, AQuarterTurnThatDoesNotFitLeavesBothPictures) {
    // Only the 1-bit area is tight; the 8-bit one has room to spare. The 8-bit picture must stay
    // unturned all the same, or the two would no longer show the same page.
    const uint32_t twoRows = SpriteAreaBytes(3, 2, kSpriteMode1Bit);
    FillPage(3, 2, twoRows, 200);
    Ink(0, 0);
    CreateScannedPageWindow();
    Command(42275);
    EXPECT_EQ("3x2: 0,0", Pixels(g_pageImage.area1Bit));
    EXPECT_EQ("3x2: 0,0", Pixels(g_pageImage.area8Bit));
    EXPECT_EQ(3, g_pageImage.width);
    // Half a turn keeps 3 by 2, so the ink moves from 0,0 to 2,1 within the same two rows.
    Command(42009);
    EXPECT_EQ("3x2: 2,1", Pixels(g_pageImage.area1Bit)) << "a half turn needs no more room";
}

// The zoom commands size the view's scroll range by the page at the zoom; at
// the fit zoom the whole page shows and nothing scrolls.
TEST_F(ScannedPage, ZoomsGiveTheViewThePageExtentAndFitShowsItWhole) {
    // The areas are sized for 1600 by 1600 although the page is 1600 by 1200. A quarter turn makes
    // 1600 rows out of 1200, and this leaves room for them.
    FillPage(1600, 1200, SpriteAreaBytes(1600, 1600, kSpriteMode1Bit),
             SpriteAreaBytes(1600, 1600, kSpriteMode8Bit));
    CreateScannedPageWindow();
    Activate(g_hwndScannedFrame);
    RECT client{};
    GetClientRect(g_hwndScannedView, &client);
    ASSERT_GT(client.right, 0);
    // At 200 % the page is 3200 pixels wide. The view has to be narrower than that, or there would
    // be nothing to scroll across.
    ASSERT_LT(client.right, 3200);
    Command(42085);  // 200 %
    EXPECT_EQ(200, g_pageZoomPercent);
    EXPECT_GT(g_pageMaxScrollX, 0);
    EXPECT_GT(g_pageMaxScrollY, 0);
    Command(42082);  // fit
    EXPECT_EQ(1, g_pageZoomFits);
    EXPECT_LT(g_pageZoomPercent, 200);
    EXPECT_EQ(0, g_pageMaxScrollX);
    EXPECT_EQ(0, g_pageMaxScrollY);
    // Fitted again without scroll bars, the fit is the largest that fits:
    // one more percent and the page no longer fits one way.
    Command(42082);
    // The percentage is raised behind the command's back and then applied directly. At least one
    // direction must now scroll, which shows that the fit was not smaller than necessary.
    ++g_pageZoomPercent;
    ApplyPageZoom();
    EXPECT_GT(std::max(g_pageMaxScrollX, g_pageMaxScrollY), 0);
    // A quarter turn while the zoom follows the window fits the turned page.
    Command(42082);
    // The page goes from 1600 by 1200 to 1200 by 1600, so in a view that is not square the fitting
    // percentage changes. Keeping the old number shows that the turn worked out a new fit.
    const int wide = g_pageZoomPercent;
    Command(42275);
    EXPECT_EQ(1, g_pageZoomFits);
    EXPECT_EQ(0, g_pageMaxScrollX);
    EXPECT_EQ(0, g_pageMaxScrollY);
    EXPECT_NE(wide, g_pageZoomPercent);
}

// ---- The frame's toolbar strip

class FrameToolbar : public Frame {
protected:
    // The mouse helpers take screen positions while the buttons are stored in toolbar coordinates,
    // hence the conversion. The default offset of 4 lands inside a button, and a narrow one can be
    // given a smaller offset.
    POINT ScreenPoint(int index, int dx = 4, int dy = 4) const {
        POINT p{g_frameToolbarButtons[index].x + dx, g_frameToolbarButtons[index].y + dy};
        ClientToScreen(g_hwndFrameToolbar, &p);
        return p;
    }
    int IndexOfKey(int key) const {
        for (int i = 0; i < g_frameToolbarCount; ++i)
            if (g_frameToolbarButtons[i].key == key) return i;
        return -1;
    }
    // A point well inside the MDI client area and so off the toolbar, used for moving away from a
    // button or releasing the mouse elsewhere.
    POINT Elsewhere() const {
        RECT rect{};
        GetWindowRect(g_hwndMdiClient, &rect);
        return POINT{rect.left + 200, rect.top + 200};
    }
};

TEST_F(FrameToolbar, ButtonsAreLaidOutFromTheCommandTable) {
    ASSERT_TRUE(g_hwndFrameToolbar);
    ASSERT_EQ(11, g_frameToolbarCount);
    // The expected keys from left to right, with -1 standing for a separator. A separator is
    // checked by its state alone.
    const int keys[] = {0x00, -1, 0x1000, 0x1001, 0x1002, 0x1003, -1, 0x05, 0x06, -1, 0x07};
    for (int i = 0; i < 11; ++i) {
        const ToolbarButton& b = g_frameToolbarButtons[i];
        if (keys[i] < 0) {
            EXPECT_EQ(kButtonSeparator, b.state) << i;
            continue;
        }
        EXPECT_EQ(keys[i], b.key) << i;
        EXPECT_EQ(1, b.y);
        EXPECT_EQ(21, b.height);
        // For the first button the index stays at 0, so nothing is read before the start of the
        // array.
        const ToolbarButton& previous = g_frameToolbarButtons[i - (i > 0)];
        if (i > 0) {
            // A button starts where the previous one ends, plus its own gap and one pixel. After
            // an entry of width 0 one more pixel is added. For example, after a button at 40 with
            // width 13 and a gap of 0, the next is at 54.
            EXPECT_EQ(previous.x + previous.width + b.gap + 1 + (previous.width == 0), b.x) << i;
        }
    }
    EXPECT_EQ(40017, g_frameToolbarButtons[0].command);
    EXPECT_EQ(std::u16string(u"Open Music"), g_frameToolbarButtons[0].label);
    EXPECT_EQ(8 + 5, g_frameToolbarButtons[3].width) << "the arrow has no label";
    // The record button has room for "Cancel Processing".
    EXPECT_GE(g_frameToolbarButtons[2].width, 26 + 5 + LabelWidth(218));
    EXPECT_EQ(u"More recording options",
              platform::testing::TooltipText(g_hwndFrameTooltip, g_hwndFrameToolbar,
                                             g_frameToolbarButtons[3].helpId));
}

// String 219 is the label of key 0x1005. With the text "Unused" the button is just 26 + 5 = 31
// wide and its label stays blank. With a real text the width of the label is added to that.
TEST_F(FrameToolbar, AnUnusedLabelTakesNoWidth) {
    platform::user::RegisterStrings({{219, u"Unused"}});
    ToolbarButton buttons[2];
    int count = 0;
    // The count is advanced by the call, so the second button lands in buttons[1] and the first
    // can still be compared.
    AddToolbarButton(buttons, &count, 0, 26, 0x1005, 1, 1);
    EXPECT_EQ(31, buttons[0].width);
    EXPECT_EQ(0, buttons[0].label[0]);
    platform::user::RegisterStrings({{219, u"Internal Engine Settings"}});
    AddToolbarButton(buttons, &count, 0, 26, 0x1005, 1, 1);
    EXPECT_EQ(31 + LabelWidth(219), buttons[1].width);
    // If the label measured 0, the width check above would hold even without a label, so the width
    // has to be shown to be real.
    EXPECT_GT(LabelWidth(219), 0);
}

TEST_F(FrameToolbar, AClickRunsTheCommandButPressMoveOffAndReleaseElsewhereDoesNot) {
    using namespace platform::testing;
    MoveMouse(ScreenPoint(0));
    // Mouse input arrives as queued messages, so each step is followed by a pump before the button
    // state is read.
    PumpMessages();
    MouseDown(VK_LBUTTON, ScreenPoint(0));
    PumpMessages();
    EXPECT_EQ(kButtonPressed, g_frameToolbarButtons[0].state);
    // With the mouse still held, leaving the button takes it from pressed to raised, not to
    // normal. It becomes normal on the release, and since that happens elsewhere no Open dialog
    // appears.
    MoveMouse(Elsewhere());
    PumpMessages();
    EXPECT_EQ(kButtonRaised, g_frameToolbarButtons[0].state) << "off the pressed button";
    MouseUp(VK_LBUTTON, Elsewhere());
    PumpMessages();
    EXPECT_TRUE(FileDialogs().empty());
    EXPECT_EQ(kButtonNormal, g_frameToolbarButtons[0].state);

    // Pressing and releasing on the same button runs its command. This shows that the missing
    // dialog above was due to where the mouse was released.
    Click(VK_LBUTTON, ScreenPoint(0));
    PumpMessages();
    ASSERT_EQ(1u, FileDialogs().size()) << "the Open dialog";
    EXPECT_FALSE(FileDialogs()[0].save);
}

TEST_F(FrameToolbar, AShadedButtonIsNeitherLitNorClickable) {
    using namespace platform::testing;
    ASSERT_EQ(0, FindToolbarButton(g_hwndFrameToolbar, 0x00)) << "the Open button";
    // The button is shaded before the mouse gets there. Neither moving onto it nor a full click
    // may change that state or open the dialog.
    ASSERT_EQ(1, SetToolbarButtonState(g_hwndFrameToolbar, 0, 1));
    MoveMouse(ScreenPoint(0));
    PumpMessages();
    EXPECT_EQ(kButtonShaded, g_frameToolbarButtons[0].state);
    Click(VK_LBUTTON, ScreenPoint(0));
    PumpMessages();
    EXPECT_EQ(kButtonShaded, g_frameToolbarButtons[0].state);
    EXPECT_TRUE(FileDialogs().empty());
}

TEST_F(FrameToolbar, TheSplitArrowLightsBothAndSinksOnlyItself) {
    using namespace platform::testing;
    // The record button and its arrow are two entries of the strip, and the arrow must follow
    // directly. The light they share under the mouse concerns this pair.
    const int main = IndexOfKey(0x1000), arrow = IndexOfKey(0x1001);
    ASSERT_EQ(main + 1, arrow);
    // The arrow is only 8 + 5 = 13 wide, so the point is taken 2 pixels from its left edge.
    MoveMouse(ScreenPoint(arrow, 2, 4));
    PumpMessages();
    EXPECT_EQ(kButtonRaised, g_frameToolbarButtons[main].state);
    EXPECT_EQ(kButtonRaised, g_frameToolbarButtons[arrow].state);
    EXPECT_EQ(u"More recording options", std::u16string(g_statusText));
    // The answer to the menu is set before the press, as the menu runs while the messages are
    // being pumped. Command 0 means that nothing is chosen, as when a popup menu is dismissed.
    ChoosePopupCommand(0);
    MouseDown(VK_LBUTTON, ScreenPoint(arrow, 2, 4));
    PumpMessages();
    EXPECT_EQ(kButtonRaised, g_frameToolbarButtons[main].state);
    EXPECT_EQ(kButtonPressed, g_frameToolbarButtons[arrow].state);
    MouseUp(VK_LBUTTON, ScreenPoint(arrow, 2, 4));
    PumpMessages();
    // The arrow opens the recording drop-down below itself.
    const auto menus = PopupMenus();
    ASSERT_EQ(1u, menus.size());
    EXPECT_EQ(g_hMenuRecordDropDown, menus[0].menu);
    EXPECT_FALSE(IsAudioBusy()) << "the arrow starts no recording";
}

TEST_F(FrameToolbar, RaisedAndPressedLabelledButtonsAreDrawnWithTheirFaces) {
    namespace gdi = platform::testing::gdi;
    // UpdateWindow paints at once, but only if part of the window is invalid, so the strip is
    // invalidated first. The recorded drawing calls then belong to the present button states.
    auto paint = [&] {
        InvalidateRect(g_hwndFrameToolbar, nullptr, FALSE);
        UpdateWindow(g_hwndFrameToolbar);
        return gdi::LastPaint(g_hwndFrameToolbar);
    };
    // This finds a label by its text and hands back its x position. If the text was not drawn it
    // returns false and leaves the position alone, which is why callers assert the result before
    // they compare.
    auto labelAt = [](const gdi::DisplayList& list, const std::u16string& text, double* x) {
        for (const auto& p : list)
            if (p.op == "TextOut" && p.text == text && !p.points.empty()) {
                *x = p.points[0].first;
                return true;
            }
        return false;
    };
    auto blits = [](const gdi::DisplayList& list) {
        int count = 0;
        for (const auto& p : list) count += p.op == "BitBlt" || p.op == "StretchBlt";
        return count;
    };
    // The unlit strip is the baseline. The icons are the same in all three pictures, so the three
    // extra blits of the others can only come from the button's face.
    const gdi::DisplayList flat = paint();
    double flatX = 0;
    ASSERT_TRUE(labelAt(flat, u"Open Music", &flatX)) << gdi::Describe(flat);
    // Icons are blits too: a face adds its left cap, middle and right cap.
    TrackToolbarHover(g_hwndFrameToolbar, g_frameToolbarButtons[0].x + 4, 5, 1);
    const gdi::DisplayList raised = paint();
    double raisedX = 0;
    ASSERT_TRUE(labelAt(raised, u"Open Music", &raisedX));
    EXPECT_EQ(flatX, raisedX);
    EXPECT_EQ(blits(flat) + 3, blits(raised)) << gdi::Describe(raised);
    // The last argument of the hover call selects the face: 1 gave the raised one above, and 2
    // gives the pressed one. Both use the same number of blits, and the label's shift tells them
    // apart.
    TrackToolbarHover(g_hwndFrameToolbar, g_frameToolbarButtons[0].x + 4, 5, 2);
    const gdi::DisplayList pressed = paint();
    double pressedX = 0;
    ASSERT_TRUE(labelAt(pressed, u"Open Music", &pressedX));
    EXPECT_EQ(flatX + 1, pressedX) << "a pressed button's label moves right by one";
    EXPECT_EQ(blits(flat) + 3, blits(pressed));
    // The release is reported far outside the strip, so the press ends without running the Open
    // command.
    ToolbarRelease(g_hwndFrameToolbar, -100, -100);
}

// The symbol commands open their dialogs over the frame; on the track window
// Key and Time Signature work on the tracks while they are open, and the
// target goes back to the score afterwards.
TEST_F(Frame, SymbolCommandsOpenTheirDialogs) {
    OpenTrackWindow();
    CreateScoreOutputWindow();
    g_trackCount = 1;
    struct Case {
        bool onTrack;
        uint32_t noteMode;
        int command;
        int dialog;
        int target;  // the dialog's target global while open, -1 none
    } cases[] = {
        {false, 8, 40050, 239, 0},  {false, 8, 40081, 240, 0},  {false, 8, 41100, 1295, -1},
        {false, 8, 40047, 242, -1}, {false, 8, 42027, 319, -1}, {false, 8, 42296, 1296, -1},
        {true, 4, 40050, 239, 1},   {true, 4, 40081, 240, 1},   {true, 4, 40047, 1150, -1},
    };
    // The note mode picks the dialog together with the active window: 40047 opens 242 over the
    // score in mode 8, but 1150 over the tracks in mode 4. TearDown does not reset the mode, so it
    // is kept here.
    const uint32_t savedMode = g_noteMode;
    for (const Case& c : cases) {
        Activate(c.onTrack ? g_hwndWaveFrame : g_hwndScoreFrame);
        g_noteMode = c.noteMode;
        const size_t before = platform::testing::Dialogs().size();
        // The start value is neither 0 nor 1, so if the dialog's script never runs the comparison
        // below fails.
        int target = -2;
        // The script is set before the command, because the dialog runs and ends inside it. It
        // reads the target while the dialog is open and then cancels, since afterwards the target
        // is back at 0.
        platform::testing::ScriptDialog(c.dialog, platform::testing::DialogScript()
                                                      .Call([&](HWND) {
                                                          // Dialog 239 uses the key signature target, and the
                                                          // others read the time signature one. For the
                                                          // dialogs without a target the value is read but not
                                                          // compared.
                                                          target = c.dialog == 239
                                                                       ? g_keySigDialogTarget
                                                                       : g_timeSigDialogTarget;
                                                      })
                                                      .End(IDCANCEL));
        Command(c.command);
        const auto dialogs = platform::testing::Dialogs();
        // Exactly one dialog must have been added, so the last entry in the list is the one this
        // command opened.
        ASSERT_EQ(dialogs.size(), before + 1) << c.command;
        EXPECT_EQ(dialogs.back().templateId, c.dialog) << c.command;
        if (c.target >= 0) {
            EXPECT_EQ(target, c.target) << c.command;
        }
        // Both targets are checked after each case, also for dialogs that use neither. One left at
        // 1 would send the next key or time signature to the tracks instead of the score.
        EXPECT_EQ(g_keySigDialogTarget, 0) << c.command;
        EXPECT_EQ(g_timeSigDialogTarget, 0) << c.command;
    }
    g_noteMode = savedMode;
}

}  // namespace
