// The file commands through scripted file dialogs: what the Open dialog
// offers and queues, dropped files, the save dialogs' choices and hooks.
#include "app/file_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "app/shell_fixture.h"
#include "app/track_part.h"
#include "app/track_save.h"
#include "devices/audio_state.h"
#include "devices/midi_import.h"
#include "devices/score_playback.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "score/doc/open_queue.h"
#include "score/doc/score_file.h"
#include "score/model.h"
#include "support/signals.h"
#include "trackview/trackview_state.h"

namespace {

using shell_test::ShellTest;

// Widens each char to one UTF-16 unit without decoding, so it holds for ASCII text alone, such as
// the digits of std::to_string below.
std::u16string Utf16(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// A literal with its embedded NULs and its final one.
template <size_t N>
std::u16string Whole(const char16_t (&text)[N]) {
    // N is the array size and so includes the literal's closing zero. Building the string from the
    // pointer alone would stop at the first embedded NUL. A literal that ends in \0 therefore
    // yields two zeros at its end, the end mark of a filter list.
    return std::u16string(text, N);
}

// Base fixture for the tests below. The commands and hooks work on process-wide globals, so SetUp
// puts the ones they read into a known state and TearDown clears what a test may have left behind.
class FileCommands : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        g_midiImportsStarted = 0;
        g_openQueue.clear();
        g_openFilter = 1;
        // Writing a zero into the first element is enough to make the stored folder an empty
        // string.
        g_openDirectory[0] = 0;
        g_saveFilter = 1;
        g_saveDirectory[0] = 0;
        g_noteMode = kNoteModeTranscription;
        g_applicationMode = 1;
    }
    void TearDown() override {
        g_openQueue.clear();
        g_pageCount = 0;
        g_scorePath[0] = 0;
        g_scoreSaveFormat = 0;
        g_isRecording = g_isOpeningAudio = g_midiRecording = 0;
        // Destroying a window also destroys the windows it owns or parents, so the hook dialogs
        // that SaveHooks opens go with their fake file dialog. The frame globals may name windows
        // from this list, which is why they are nulled right after and before the base class tears
        // down.
        for (HWND window : windows_) DestroyWindow(window);
        g_hwndScoreFrame = g_hwndWaveFrame = g_hwndInkFrame = g_hwndScannedFrame = nullptr;
        ShellTest::TearDown();
    }
    // Creates a window that is never shown and hands its ownership to windows_. TearDown destroys
    // it, so callers just use the handle.
    HWND Window() {
        HWND window = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                      nullptr, nullptr);
        windows_.push_back(window);
        return window;
    }
    // The texts of the message boxes shown so far, in the order the platform recorded them.
    std::vector<std::u16string> Boxes() const {
        std::vector<std::u16string> texts;
        for (const auto& box : platform::testing::MessageBoxes()) texts.push_back(box.text);
        return texts;
    }
    std::vector<HWND> windows_;
};

// ---- Open ------------------------------------------------------------------

TEST_F(FileCommands, TheOpenFiltersAreBuiltByteForByte) {
    struct Case {
        bool audioOnly;
        std::u16string expected;
    } cases[] = {
        {false, Whole(u"All compatible files (*.omv; *.cda; *.mid; *.mp3; *.opt; *.wav)\0"
                      u"*.omv; *.cda; *.mid; *.mp3; *.opt; *.wav\0"
                      u"Melvanta files (*.omv)\0*.omv\0CD tracks (*.cda)\0*.cda\0"
                      u"MIDI files (*.mid)\0*.mid\0MP3 files (*.mp3)\0*.mp3\0"
                      u"Glyphora files (*.opt)\0*.opt\0Wave audio files (*.wav)\0*.wav\0")},
        {true, Whole(u"All compatible files (*.cda; *.mp3; *.wav)\0*.cda; *.mp3; *.wav\0"
                     u"CD tracks (*.cda)\0*.cda\0MP3 files (*.mp3)\0*.mp3\0"
                     u"Wave audio files (*.wav)\0*.wav\0")},
    };
    for (const Case& c : cases) {
        WCHAR filter[2048];
        // The returned length has to count the embedded and closing zeros, because the comparison
        // takes exactly that many characters from the buffer. A length that stopped at the first
        // NUL or left out the last one would fail here.
        const int length = BuildOpenFilter(c.audioOnly, filter, 2048);
        EXPECT_EQ(c.expected, std::u16string(filter, static_cast<size_t>(length)));
    }
}

TEST_F(FileCommands, FiveHundredChosenFilesQueueTheFirstFourHundred) {
    platform::testing::FileDialogScript script;
    // Numbering from 1000 keeps the names equally long, take1000 to take1499.
    for (int i = 0; i < 500; ++i)
        script.paths.push_back(u"Z:\\music\\take" + Utf16(std::to_string(1000 + i)) + u".mid");
    // The fourth pair in the full filter list is MIDI: all compatible, .omv, .cda, then .mid.
    script.filterIndex = 4;
    platform::testing::AnswerFileDialog(script);
    OpenFilesCommand(0);
    // The test creates none of these files, so the counter shows imports that were begun, not ones
    // that succeeded. Of the 500 names, the 100 past the limit are dropped without a message box
    // being expected.
    EXPECT_EQ(400, static_cast<int>(g_midiImportsStarted));
    EXPECT_TRUE(g_openQueue.empty()) << "the queue is opened and emptied";
    // A multiple selection stores the folder without a closing backslash, whereas a single file
    // stores it with one, as the test with one.mid shows.
    EXPECT_EQ(u"Z:\\music", std::u16string(g_openDirectory));
    EXPECT_EQ(4, g_openFilter);
    const auto dialogs = platform::testing::FileDialogs();
    ASSERT_EQ(1u, dialogs.size());
    EXPECT_FALSE(dialogs[0].save);
    EXPECT_EQ(DWORD(OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY),
              dialogs[0].flags);
}

TEST_F(FileCommands, AMultiSelectionSkipsANameThatWouldOverflowTheQueueSlot) {
    platform::testing::FileDialogScript script;
    // The folder has 3 + 200 = 203 characters. With the backslash, 70 letters and ".mid" the first
    // path reaches 278, beyond MAX_PATH (260). The second comes to 203 + 1 + 9 = 213 and fits, so
    // one import starts and the long name does not stop the rest.
    const std::u16string folder = u"Z:\\" + std::u16string(200, u'f');
    script.paths = {folder + u"\\" + std::u16string(70, u'n') + u".mid", folder + u"\\short.mid"};
    platform::testing::AnswerFileDialog(script);
    OpenFilesCommand(0);
    EXPECT_EQ(1, static_cast<int>(g_midiImportsStarted));
}

TEST_F(FileCommands, OneChosenNameWithoutExtensionIsAFolder) {
    platform::testing::FileDialogScript script;
    script.paths = {u"Z:\\music\\album"};
    platform::testing::AnswerFileDialog(script);
    OpenFilesCommand(0);
    // The whole path becomes the stored folder and nothing is queued, so the next dialog can start
    // inside it.
    EXPECT_EQ(u"Z:\\music\\album", std::u16string(g_openDirectory));
    EXPECT_EQ(0, static_cast<int>(g_midiImportsStarted));
}

TEST_F(FileCommands, OneFileSetsTheFolderAndTheAudioOpensSetTheNoteMode) {
    struct Case {
        int noteMode;
        uint32_t expected;
    } cases[] = {{0, kNoteModeSonivell}, {4, kNoteModeTranscription}, {8, kNoteModeSonivell}};
    for (const Case& c : cases) {
        g_noteMode = kNoteModeSonivell;
        platform::testing::FileDialogScript script;
        script.paths = {u"Z:\\songs\\one.mid"};
        platform::testing::AnswerFileDialog(script);
        OpenFilesCommand(c.noteMode);
        EXPECT_EQ(c.expected, g_noteMode) << c.noteMode;
        EXPECT_EQ(u"Z:\\songs\\", std::u16string(g_openDirectory));
    }
    // The counter is not reset between the passes, so three opens of one file each add up to 3.
    EXPECT_EQ(3, static_cast<int>(g_midiImportsStarted));
}

TEST_F(FileCommands, ACancelledOrBusyOpenChangesNothing) {
    platform::testing::FileDialogScript cancel;
    // The script carries a path and filter 3 although it is cancelled. If the command read the
    // answer without checking for acceptance, the folder, the filter or the import count would
    // change.
    cancel.accept = false;
    cancel.paths = {u"Z:\\x\\a.mid"};
    cancel.filterIndex = 3;
    platform::testing::AnswerFileDialog(cancel);
    OpenFilesCommand(0);
    // From here the command must return before it shows a dialog, so the dialog count stays at the
    // 1 left by the cancelled call. TearDown clears the flag again.
    g_isRecording = 1;
    OpenFilesCommand(0);
    EXPECT_EQ(1u, platform::testing::FileDialogs().size()) << "no dialog while recording";
    EXPECT_EQ(1, g_openFilter);
    EXPECT_EQ(0, g_openDirectory[0]);
    EXPECT_EQ(0, static_cast<int>(g_midiImportsStarted));
}

// ---- Dropped files -----------------------------------------------------------

TEST_F(FileCommands, DroppedFilesOfKnownTypesAreQueuedWhateverTheirCase) {
    HWND target = Window();
    DragAcceptFiles(target, TRUE);
    const std::string folder = platform::testing::TestFolderHost();
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // drop happens.
    std::ofstream(folder + "/notes.txt") << "x";
    std::ofstream(folder + "/song.MID") << "x";
    HDROP drop = platform::testing::DropFiles(
        target, {folder + "/missing.mp3", folder + "/notes.txt", folder + "/song.MID"});
    ASSERT_TRUE(drop);
    EXPECT_TRUE(OnDropFiles(drop));
    EXPECT_EQ(1, static_cast<int>(g_midiImportsStarted)) << "the .MID file";
    // The MP3 was tried: its source could not be opened; the MIDI file
    // holds no header.
    const auto boxes = Boxes();
    // One box comes from the missing MP3 and one from the MIDI file without a header. The .txt
    // file is passed over silently.
    ASSERT_EQ(2u, boxes.size());
    // Searches all boxes for a part of the text, so the check does not depend on the order in
    // which the two files were opened.
    auto shown = [&boxes](const char16_t* text) {
        return std::any_of(boxes.begin(), boxes.end(), [text](const std::u16string& box) {
            return box.find(text) != std::u16string::npos;
        });
    };
    EXPECT_TRUE(shown(u"This file cannot be opened."));
    EXPECT_TRUE(shown(u"This is not a MIDI file and cannot be opened."));

    // With no file of a known type in the drop, the handler reports FALSE.
    HDROP nothing = platform::testing::DropFiles(target, {folder + "/notes.txt"});
    EXPECT_FALSE(OnDropFiles(nothing));
}

// ---- Score saves -------------------------------------------------------------

class ScoreSaves : public FileCommands {
protected:
    // Gives the save commands a score window and one page. The page count matters: at 0
    // SaveDocumentCommand refuses before it asks for a name. The copied name is what the dialog
    // offers as its initial file.
    void SetUp() override {
        FileCommands::SetUp();
        g_hwndScoreFrame = Window();
        g_pageCount = 1;
        for (auto& name : g_scoreNames) Text_Copy(name, MAX_PATH, u"Sonata");
    }
    // The path as the host's file functions take it. Choose turns it into the system form that the
    // dialog returns.
    std::string Saved(const std::string& name) const {
        return platform::testing::TestFolderHost() + "/" + name;
    }
    // Scripts the answer for a save dialog and must run before the command that shows it. The file
    // itself is not created here, so a file found afterwards was written by the command.
    void Choose(const std::string& name, DWORD filterIndex) {
        platform::testing::FileDialogScript script;
        script.paths = {test_signals::SystemPath(Saved(name))};
        script.filterIndex = filterIndex;
        platform::testing::AnswerFileDialog(script);
    }
};

TEST_F(ScoreSaves, TheWaveTypeIsNotOfferedAndAStoredChoiceOfItReadsAsTheScoreDocument) {
    // 8 is the stored choice that this dialog does not offer, and the dialog must open on type 1
    // instead. Cancelling is enough, since the recorded dialog already holds the index it was
    // opened with.
    g_saveFilter = 8;
    platform::testing::FileDialogScript cancel;
    cancel.accept = false;
    platform::testing::AnswerFileDialog(cancel);
    EXPECT_FALSE(SaveDocumentCommand(40011, g_hwndScoreFrame));
    const auto dialogs = platform::testing::FileDialogs();
    ASSERT_EQ(1u, dialogs.size());
    EXPECT_TRUE(dialogs[0].save);
    EXPECT_EQ(1u, dialogs[0].filterIndex);
    EXPECT_EQ(u"Sonata", dialogs[0].initialFile);
}

// The PDF type prints the score into the chosen file, as Print does.
TEST_F(ScoreSaves, ThePdfTypeWritesThePrintedScoreToTheChosenFile) {
    Choose("score.pdf", 7);
    EXPECT_TRUE(SaveDocumentCommand(40011, g_hwndScoreFrame));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(platform::testing::PrintDialogs().empty()) << "no second question";
    const auto bytes = test_signals::ReadFile(Saved("score.pdf"));
    // Stops the test on a short or missing file, as the next line reads five bytes.
    ASSERT_GT(bytes.size(), 5u);
    EXPECT_EQ("%PDF-", std::string(bytes.begin(), bytes.begin() + 5));
    EXPECT_EQ(7, g_saveFilter);
    EXPECT_EQ(test_signals::SystemPath(platform::testing::TestFolderHost()) + u"\\",
              std::u16string(g_saveDirectory))
        << "the folder is kept with its drive";
}

TEST_F(ScoreSaves, SaveWritesTheFormatTheLastSaveAsChoseAgain) {
    Choose("old.opt", 2);
    ASSERT_TRUE(SaveDocumentCommand(40011, g_hwndScoreFrame));
    // sizeof counts each literal's closing zero, so the offset is 9 + 18 = 27, the byte after two
    // NUL-terminated strings. Type 2 is expected to leave 4 there.
    const size_t versionAt = sizeof("Varoduzu") + sizeof("Orlevant Glyphora");
    auto bytes = test_signals::ReadFile(Saved("old.opt"));
    ASSERT_GT(bytes.size(), versionAt);
    EXPECT_EQ(4, bytes[versionAt]);
    // With the old file gone, the bytes read below can come from nothing but the second save.
    std::filesystem::remove(Saved("old.opt"));
    // Save takes its target from g_scorePath, which the preceding Save As has to have filled in.
    ASSERT_EQ(test_signals::SystemPath(Saved("old.opt")), std::u16string(g_scorePath));
    EXPECT_TRUE(SaveDocumentCommand(42002, g_hwndScoreFrame));
    EXPECT_EQ(1u, platform::testing::FileDialogs().size()) << "Save asks for no name";
    bytes = test_signals::ReadFile(Saved("old.opt"));
    ASSERT_GT(bytes.size(), versionAt);
    EXPECT_EQ(4, bytes[versionAt]);
}

TEST_F(ScoreSaves, NothingWithoutPagesAndTheHandwritingWindowWritesNothing) {
    // The handwriting window's Save and Save As ask for a name and keep only
    // its folder.
    g_hwndInkFrame = Window();
    for (int command : {42002, 40011}) {
        Choose("notes.ikv", 1);
        // Emptied on each pass, so that the folder found below was stored by this command and not
        // by the one before.
        g_saveDirectory[0] = 0;
        EXPECT_FALSE(SaveDocumentCommand(command, g_hwndInkFrame));
        EXPECT_FALSE(std::filesystem::exists(Saved("notes.ikv")));
        EXPECT_EQ(test_signals::SystemPath(platform::testing::TestFolderHost()) + u"\\",
                  std::u16string(g_saveDirectory));
    }
    ASSERT_EQ(2u, platform::testing::FileDialogs().size());
    EXPECT_TRUE(platform::testing::FileDialogs()[1].save);
    // Without pages the commands fail before any dialog appears, so the count stays at the two
    // dialogs from the handwriting passes.
    g_pageCount = 0;
    for (int command : {42002, 40011, 40019})
        EXPECT_FALSE(SaveDocumentCommand(command, g_hwndScoreFrame));
    EXPECT_EQ(2u, platform::testing::FileDialogs().size()) << "no dialog without pages";
}

// ---- Hooks -------------------------------------------------------------------

// The file dialog around a hook: answers CDM_GETFILEPATH with its path and
// keeps what the hook writes into the file-name field.
struct FakeFileDialog {
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == CDM_GETFILEPATH) {
            const std::u16string& path = Instance().path;
            // wParam is the buffer size in characters and must be at least 1, because one place is
            // kept for the closing zero. A longer path is cut, but the result still reports the
            // full length with its zero: "x.mid" gives 6.
            const size_t count = std::min<size_t>(path.size(), wParam - 1);
            std::copy(path.begin(), path.begin() + count, reinterpret_cast<WCHAR*>(lParam));
            reinterpret_cast<WCHAR*>(lParam)[count] = 0;
            return static_cast<LRESULT>(path.size() + 1);
        }
        if (message == CDM_SETCONTROLTEXT) {
            // Copies the text under its control id, since the pointer belongs to the hook and need
            // not outlive the message. A later write to the same control replaces the earlier one.
            Instance().fields[static_cast<int>(wParam)] = reinterpret_cast<const WCHAR*>(lParam);
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // A window procedure gets no object pointer here, so the path and the fields live in one
    // shared instance. SaveHooks::Open resets it for each dialog.
    static FakeFileDialog& Instance() {
        static FakeFileDialog dialog;
        return dialog;
    }
    std::u16string path;
    std::map<int, std::u16string> fields;
};

class SaveHooks : public FileCommands {
protected:
    // Builds the part of the common dialog that a hook sees: a parent window that answers the CDM
    // messages and a child dialog made from the given template, with the hook as its procedure.
    HWND Open(UINT templateId, LPOFNHOOKPROC hook, DWORD filterIndex, const char16_t* path) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = FakeFileDialog::Proc;
        windowClass.lpszClassName = u"FakeFileDialog";
        // Registering the name again while the class exists fails and leaves the first
        // registration usable, so the result is not checked.
        RegisterClassExW(&windowClass);
        // Sets the path that the hook will read and drops the fields written for an earlier
        // dialog.
        FakeFileDialog::Instance() = {path, {}};
        HWND dialog = CreateWindowExW(0, u"FakeFileDialog", u"", WS_POPUP, 0, 0, 300, 200, nullptr,
                                      nullptr, nullptr, nullptr);
        windows_.push_back(dialog);
        ofn_ = {};
        ofn_.nFilterIndex = filterIndex;
        // The common dialog passes its OPENFILENAME in the lParam of WM_INITDIALOG, and this does
        // the same. ofn_ is a member so that the pointer stays valid for as long as the hook's
        // dialog may use it.
        return CreateDialogParamW(nullptr, MAKEINTRESOURCEW(templateId), dialog,
                                  reinterpret_cast<DLGPROC>(hook), reinterpret_cast<LPARAM>(&ofn_));
    }
    void ChangeType(HWND hook, DWORD filterIndex) {
        // The index changes before the notification goes out, as in the real dialog, so the hook
        // finds the new type in the structure and not the old one.
        ofn_.nFilterIndex = filterIndex;
        OFNOTIFYW notify{};
        notify.hdr.hwndFrom = GetParent(hook);
        notify.hdr.code = CDN_TYPECHANGE;
        notify.lpOFN = &ofn_;
        SendMessageW(hook, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
    }
    // Reads what the hook last wrote to control 1152, the file-name field. If it wrote nothing,
    // the map lookup yields an empty string.
    static std::u16string FileName() { return FakeFileDialog::Instance().fields[1152]; }
    static bool Enabled(HWND hook, int control) {
        // A control missing from the template gives a null handle, which reads as disabled.
        return IsWindowEnabled(GetDlgItem(hook, control)) != FALSE;
    }
    static bool Checked(HWND hook, int control) {
        return IsDlgButtonChecked(hook, control) == BST_CHECKED;
    }
    OPENFILENAMEW ofn_{};
};

TEST_F(SaveHooks, TheScoreTypeChangeRewritesTheExtensionAndTogglesTheMidiBoxes) {
    g_olderScoreFormats = 2;
    g_optimiseMidiForPlayback = 1;
    g_oneVoicePerMidiTrack = 0;
    HWND hook = Open(344, ScoreSaveAsHook, 1, u"Z:\\scores\\x.opt");
    ASSERT_TRUE(hook);
    // The boxes show the stored settings even while type 1 keeps them disabled.
    EXPECT_TRUE(Checked(hook, 1144));
    EXPECT_FALSE(Checked(hook, 1145));
    EXPECT_FALSE(Enabled(hook, 1144));
    // The walk leaves MIDI and comes back to it, so the boxes must be enabled a second time and
    // not just once. It also ends on MIDI, where the clicks below find them enabled.
    struct Step {
        DWORD type;
        const char16_t* name;
        bool midiBoxes;
    } steps[] = {{4, u"x.mid", true},  {5, u"x.xml", false}, {6, u"x.nif", false},
                 {7, u"x.pdf", false}, {2, u"x.opt", false}, {4, u"x.mid", true}};
    for (const Step& step : steps) {
        ChangeType(hook, step.type);
        EXPECT_EQ(step.name, FileName()) << step.type;
        EXPECT_EQ(step.midiBoxes, Enabled(hook, 1144)) << step.type;
        EXPECT_EQ(step.midiBoxes, Enabled(hook, 1145)) << step.type;
        // The fake does not carry the field's text back into its path, so the test does. The next
        // step then works from the current name, for example x.mid becoming x.xml.
        FakeFileDialog::Instance().path = u"Z:\\scores\\" + FileName();
    }
    // A click stores the box's state at once.
    SendMessageW(GetDlgItem(hook, 1145), BM_CLICK, 0, 0);
    EXPECT_EQ(1, g_oneVoicePerMidiTrack);
    SendMessageW(GetDlgItem(hook, 1144), BM_CLICK, 0, 0);
    EXPECT_EQ(0, g_optimiseMidiForPlayback);
}

TEST_F(SaveHooks, TheScoreDialogOpenedOnMidiEnablesTheBoxes) {
    g_olderScoreFormats = 2;
    // No type change is sent here, so the hook has to enable the boxes while it initialises.
    HWND hook = Open(344, ScoreSaveAsHook, 4, u"x.mid");
    EXPECT_TRUE(Enabled(hook, 1144));
    EXPECT_TRUE(Enabled(hook, 1145));
}

TEST_F(SaveHooks, ThePageImageTypeChangeKeepsTheNameInStep) {
    HWND hook = Open(344, PageImageSaveAsHook, 1, u"Z:\\p\\page.tif");
    ChangeType(hook, 2);
    EXPECT_EQ(u"page.bmp", FileName());
    // The fake still reports page.tif as its path, but the field holds page.bmp. The expected name
    // appears only if the hook writes the field again.
    ChangeType(hook, 1);
    EXPECT_EQ(u"page.tif", FileName());
}

TEST_F(SaveHooks, TheHandwritingTypeChangeGivesTheNameItsExtensionOrNone) {
    HWND hook = Open(344, InkSaveAsHook, 1, u"Z:\\p\\notes.ikv");
    ChangeType(hook, 2);
    EXPECT_EQ(u"notes", FileName());
    // Now the path has no extension, so going back to type 1 must append .ikv instead of replacing
    // an ending.
    FakeFileDialog::Instance().path = u"Z:\\p\\notes";
    ChangeType(hook, 1);
    EXPECT_EQ(u"notes.ikv", FileName());
}

class TrackHook : public SaveHooks {
protected:
    void SetUp() override {
        SaveHooks::SetUp();
        // Starts from an empty list, so the two tracks added next have the indexes 0 and 1 that
        // the tests use.
        RemoveAllTracks(TRUE, FALSE);
        ASSERT_EQ(0, MVAddTrack(0, 1, FALSE, TRUE));
        ASSERT_EQ(0, MVAddTrack(0, 1, FALSE, TRUE));
        ASSERT_EQ(2u, g_trackCount);
        g_currentTrack = 0;
        g_tracks[0].secondsPerFrame = 0.01;
        g_timeSelMode = 0;
        g_timeSelActive = 0;
        // A range of -1 to -1 together with the cleared active flag stands for no time selection,
        // the same state the table below sets up when its flag is false.
        g_timeSelStart = g_timeSelEnd = -1.0f;
        g_midiExportTrackChoice = 0;
        g_trackSaveTiming = 1;
        for (auto& selected : g_trackSelected) selected = 0;
    }
    // Puts back the selection and note mode and removes the tracks while the base fixture is still
    // up.
    void TearDown() override {
        g_timeSelActive = 0;
        g_timeSelStart = g_timeSelEnd = -1.0f;
        g_noteMode = kNoteModeTranscription;
        RemoveAllTracks(TRUE, FALSE);
        SaveHooks::TearDown();
    }
};

TEST_F(TrackHook, TheControlsFollowTheTypeNoteModeTimeSelectionAndSelectedTracks) {
    // Type 2 is MIDI and the one type with free track choices. There a selected track moves the
    // check from 1025 to 1026, and kNoteModeSonivell moves the timing from 1022 to 1024. Type 1
    // shows 1024 and 1027 and type 3 shows 1022 and 1027, with the radios tested here disabled and
    // the time box clear even when a time selection exists.
    struct Case {
        DWORD type;
        uint32_t noteMode;
        bool timeSelection, selectedTrack;
        // Expected: checked radio of timing and tracks, the time box checked and enabled,
        // whether the track and timing radios are enabled.
        int timing, tracks;
        bool timeOnly, timeOnlyEnabled, selectedEnabled, timingEnabled;
    } cases[] = {
        {2, kNoteModeTranscription, false, false, 1022, 1025, false, false, false, true},
        {2, kNoteModeTranscription, true, false, 1022, 1025, true, true, false, true},
        {2, kNoteModeTranscription, true, true, 1022, 1026, true, true, true, true},
        {2, kNoteModeSonivell, false, true, 1024, 1026, false, false, true, true},
        {1, kNoteModeTranscription, true, true, 1024, 1027, false, false, false, false},
        {3, kNoteModeSonivell, true, false, 1022, 1027, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " mode " << c.noteMode << " time "
                                        << c.timeSelection << " selected " << c.selectedTrack);
        g_noteMode = c.noteMode;
        // Opening a hook or choosing in it can change these stored choices, so each case sets them
        // again and does not inherit the previous result.
        g_trackSaveTiming = 1;
        g_midiExportTrackChoice = 0;
        g_timeSelActive = c.timeSelection ? 1 : 0;
        g_timeSelStart = c.timeSelection ? 1.0f : -1.0f;
        g_timeSelEnd = c.timeSelection ? 2.0f : -1.0f;
        // Track 1 is marked while track 0 stays current, so the hook must look at the selection
        // and not at the current track.
        g_trackSelected[1] = c.selectedTrack ? 1 : 0;
        HWND hook = Open(1131, WaveviewSaveAsHook, c.type, u"Z:\\t\\take.omv");
        ASSERT_TRUE(hook);
        // Compares all three buttons, which also proves that the other two are clear.
        for (int radio : {1022, 1023, 1024})
            EXPECT_EQ(radio == c.timing, Checked(hook, radio)) << radio;
        for (int radio : {1025, 1026, 1027})
            EXPECT_EQ(radio == c.tracks, Checked(hook, radio)) << radio;
        EXPECT_EQ(c.timeOnly, Checked(hook, 1206));
        // The box and the global must agree as soon as the dialog is open, without a click.
        EXPECT_EQ(c.timeOnly, g_trackSaveSelectedTimeOnly != 0);
        EXPECT_EQ(c.timeOnlyEnabled, Enabled(hook, 1206));
        EXPECT_EQ(c.selectedEnabled, Enabled(hook, 1026));
        EXPECT_EQ(c.type == 2, Enabled(hook, 1025));
        for (int radio : {1022, 1023, 1024}) EXPECT_EQ(c.timingEnabled, Enabled(hook, radio));
        DestroyWindow(hook);
    }
}

TEST_F(TrackHook, ChoicesAreKeptAndTheTypeChangeRenamesTheFile) {
    HWND hook = Open(1131, WaveviewSaveAsHook, 2, u"Z:\\t\\take.mid");
    // The command goes straight to the hook and no button is clicked, so the hook itself has to
    // move the check from 1022 to 1024.
    SendMessageW(hook, WM_COMMAND, 1024, 0);
    EXPECT_EQ(2, g_trackSaveTiming);
    EXPECT_TRUE(Checked(hook, 1024));
    EXPECT_FALSE(Checked(hook, 1022));
    SendMessageW(hook, WM_COMMAND, 1027, 0);
    EXPECT_EQ(2, g_midiExportTrackChoice);
    ChangeType(hook, 3);
    EXPECT_EQ(u"take.xml", FileName());
    EXPECT_EQ(3, g_trackSaveFilter);
    // Timing 2 was chosen above, yet the radio goes to 1022 for this type.
    EXPECT_TRUE(Checked(hook, 1022)) << "exports other than MIDI show Performance";
}

}  // namespace
