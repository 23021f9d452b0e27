// The open queue: order, types by extension and by first bytes, unknown
// types, Escape, work-copy names; recent-file labels.
#include "score/doc/open_queue.h"

#include <string>

#include "app/globals.h"
#include "app/program_entry.h"
#include "devices/audio_state.h"
#include "devices/midi_import.h"
#include "devices/score_playback.h"
#include "doc_fixture.h"
#include "engine/wave_open.h"
#include "model/records.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/score_session.h"
#include "support/score_fixture.h"
#include "unicode/utils/str.h"
#include "view_fixture.h"

namespace {

using namespace score_test;

// Adds to the score document fixture an empty queue, a cleared count of MIDI imports and the calls
// that open a WAV, all of them globals the queue works with.
class OpenQueue : public ScoreDocument {
protected:
    void SetUp() override {
        ScoreDocument::SetUp();
        g_openQueue.clear();
        g_midiImportsStarted = 0;
        // The first call tells whether a WAV would be refused, the second opens it. Tests that
        // need the queue without them install an empty set.
        SetWaveOpenCalls({WaveFileRefusal, OpenWaveForAnalysis});
    }
    void TearDown() override {
        g_openQueue.clear();
        // Left set, this would make the following tests' MIDI and WAV files be refused.
        g_isRecording = 0;
        ScoreDocument::TearDown();
    }
    // A score document at name, written from the sample score.
    std::u16string WriteScore(const std::u16string& name) {
        // Builds the sample in the model, saves it and empties the model again, so that the score
        // is left only on disk. Several calls in a row give separate files.
        BuildSampleScore();
        const std::u16string path = InFolder(name);
        // An ASSERT can't be used here, since it returns without a value and this helper returns a
        // path.
        EXPECT_TRUE(WriteScoreFile(path.c_str(), true, 0, false, false, 0));
        ClearModel();
        g_pageCount = 0;
        return path;
    }
};

TEST_F(OpenQueue, OpensInPathOrderAndBacksUp) {
    const std::u16string b = WriteScore(u"b.opt");
    const std::u16string a = WriteScore(u"A.opt");
    // Queued in the opposite order to their paths, so the checks below fail if files are opened in
    // the order they were added.
    QueueFileForOpening(b.c_str(), nullptr);
    QueueFileForOpening(a.c_str(), nullptr);
    // Set beforehand to show that opening the files clears it.
    g_pageDataPending = 1;
    OpenQueuedFiles();
    EXPECT_TRUE(g_openQueue.empty());
    // Stops the test before the two entries are read if fewer were recorded. The list runs from
    // newest to oldest, so the file opened last is entry 0.
    ASSERT_GE(g_recentFileCount, 2);
    EXPECT_EQ(std::u16string(g_recentFiles[0]), b) << "b was opened last";
    EXPECT_EQ(std::u16string(g_recentFiles[1]), a);
    EXPECT_TRUE(FileExists(Shared(u"_BackupFile_")));
    EXPECT_EQ(g_pageDataPending, 0);
}

TEST_F(OpenQueue, TypesByExtensionAndReaders) {
    // Upper and mixed case appear among the extensions because the match ignores case. An unknown
    // or empty extension gives type 0.
    const struct {
        const char16_t* name;
        int32_t type;
    } cases[] = {{u".OPT", kOpenScore}, {u".mid", kOpenMidi},
                 {u".Wav", kOpenWave},  {u".cda", kOpenCdTrack},
                 {u".mp3", kOpenMp3},   {u".aiff", kOpenAiff},
                 {u".jpeg", kOpenJpeg}, {u".pdf", kOpenPdf},
                 {u".xyz", 0},          {u"", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(OpenTypeOfExtension(c.name), c.type) << std::string(c.name, c.name + 3);

    const std::u16string mid = InFolder(u"song.MID");
    // Only the first bytes are written; the refusal comes before more of the file would be needed.
    WriteHostFile(mid, {'M', 'T', 'h', 'd'});
    const std::u16string wave = InFolder(u"take.wav");
    WriteHostFile(wave, {'R', 'I', 'F', 'F'});
    QueueFileForOpening(mid.c_str(), nullptr);
    QueueFileForOpening(wave.c_str(), nullptr);
    g_isRecording = 1;  // both are refused: nothing replaces the tracks recorded into
    // Boxes are counted from here, so that earlier ones don't affect the result. One box is
    // expected for each file.
    const size_t boxes = platform::testing::MessageBoxes().size();
    OpenQueuedFiles();
    // Counts imports that were started, so the MIDI file is counted although recording then
    // refuses it.
    EXPECT_EQ(static_cast<int>(g_midiImportsStarted), 1);
    ASSERT_EQ(platform::testing::MessageBoxes().size(), boxes + 2);
    for (size_t i = boxes; i < boxes + 2; ++i)
        EXPECT_EQ(platform::testing::MessageBoxes()[i].text,
                  u"Sorry - this cannot be done whilst recording audio.");
}

// Before the shell hands over the WAV open, a WAV in the queue is passed
// over: no box, no crash, and the queue still empties.
TEST_F(OpenQueue, AWaveWithoutTheOpenCallsIsPassedOver) {
    // Takes back the calls SetUp installed.
    SetWaveOpenCalls({});
    const std::u16string wave = InFolder(u"take.wav");
    WriteHostFile(wave, {'R', 'I', 'F', 'F'});
    QueueFileForOpening(wave.c_str(), nullptr);
    const size_t boxes = platform::testing::MessageBoxes().size();
    OpenQueuedFiles();
    EXPECT_TRUE(g_openQueue.empty());
    EXPECT_EQ(platform::testing::MessageBoxes().size(), boxes);
}

// A WAV that will be refused is refused before the open song is put away.
TEST_F(OpenQueue, ARefusedWaveKeepsTheOpenSong) {
    // An open song with one track, marked as unsaved below, gives the refusal something to lose.
    // If the song were put away first, the track count or the saved mark would change.
    ASSERT_EQ(MVAddTrack(0, 1, TRUE, FALSE), 0);
    g_currentTrack = 0;
    g_projectSaved = 0;
    const uint32_t tracks = g_trackCount;
    const std::u16string empty = InFolder(u"empty.wav");
    // Two different grounds for refusal: a file without any bytes, and one whose bytes are plain
    // text although its name ends in .wav.
    WriteHostFile(empty, {});
    const std::u16string text = InFolder(u"notes.wav");
    WriteHostFile(text, {'a', ' ', 's', 'o', 'n', 'g', '\n'});
    for (const auto& [path, message] : {std::pair{empty, u"Sorry - this file is empty"},
                                        {text, u"Sorry - this file is not a wave"}}) {
        const size_t boxes = platform::testing::MessageBoxes().size();
        QueueFileForOpening(path.c_str(), nullptr);
        OpenQueuedFiles();
        // Exactly one more box: the refusal itself, with no question about saving the open song.
        ASSERT_EQ(platform::testing::MessageBoxes().size(), boxes + 1);
        // rfind from position 0 finds the message only at the very start, so the box may say more
        // after it.
        EXPECT_EQ(platform::testing::MessageBoxes().back().text.rfind(message, 0), 0u);
        EXPECT_EQ(g_trackCount, tracks);
        EXPECT_EQ(g_projectSaved, 0);
    }
}

TEST_F(OpenQueue, UnknownTypesAreSkipped) {
    const std::u16string score = WriteScore(u"a.opt");
    const std::u16string other = InFolder(u"b.xyz");
    // Neither the extension nor the first bytes match a known type, so both ways of finding the
    // type fail.
    WriteHostFile(other, {1, 2, 3, 4});
    QueueFileForOpening(score.c_str(), nullptr);
    QueueFileForOpening(other.c_str(), nullptr);
    OpenQueuedFiles();
    EXPECT_TRUE(platform::testing::MessageBoxes().empty())
        << "b.xyz is not handed to the score reader";
    // Only a.opt is recorded; a skipped file doesn't enter the recent list.
    EXPECT_EQ(g_recentFileCount, 1);
}

TEST_F(OpenQueue, FirstBytesGiveImageTypes) {
    // The bytes 25 50 44 46 2D are "%PDF-"; the TIFF mark comes in both byte orders, "MM" and
    // "II". The three bytes "%PD" are too few to decide, so the hint stays empty.
    const struct {
        std::vector<uint8_t> bytes;
        const char16_t* hint;
    } cases[] = {{{0x25, 0x50, 0x44, 0x46, 0x2D}, u".pdf"},
                 {{0x4D, 0x4D, 0x00, 0x2A}, u".tif"},
                 {{0x49, 0x49, 0x2A, 0x00}, u".tif"},
                 {{0xE0, 0xFF, 0xD8, 0xFF}, u".jpg"},
                 {{0x25, 0x50, 0x44}, u""},
                 {{0x00, 0x01, 0x02, 0x03}, u""}};
    for (const auto& c : cases) {
        OpenQueueEntry entry{};
        // The name has no extension, so the hint can come only from the bytes. Each case
        // overwrites the same file.
        const std::u16string path = InFolder(u"scan");
        WriteHostFile(path, c.bytes);
        Text_Copy(entry.path, MAX_PATH, path.c_str());
        SniffImageType(entry);
        EXPECT_EQ(std::u16string(entry.hint), c.hint);
    }
    // The path is left empty: with a hint already given, the result doesn't depend on a file.
    OpenQueueEntry hinted{};
    Text_Copy(hinted.hint, MAX_PATH, u".bmp");
    SniffImageType(hinted);
    EXPECT_EQ(std::u16string(hinted.hint), u".bmp") << "a hint is kept";
}

TEST_F(OpenQueue, EscapeDropsTheRest) {
    const std::u16string a = WriteScore(u"a.opt");
    const std::u16string b = WriteScore(u"b.opt");
    HWND window = CreateTestWindow(0, 0, 50, 50);
    SetFocus(window);
    // The key stays down while the whole queue runs. The first file is opened all the same and
    // only the rest is dropped, so a.opt is the one recent file.
    platform::testing::KeyDown(VK_ESCAPE);
    QueueFileForOpening(a.c_str(), nullptr);
    QueueFileForOpening(b.c_str(), nullptr);
    OpenQueuedFiles();
    EXPECT_TRUE(g_openQueue.empty());
    EXPECT_EQ(g_recentFileCount, 1);
    EXPECT_EQ(std::u16string(g_recentFiles[0]), a);
    // The key state outlives the test, so it has to be released, or a later queue would be cut
    // short as well.
    platform::testing::KeyUp(VK_ESCAPE);
    DestroyWindow(window);
}

TEST_F(OpenQueue, WorkCopiesStayInTheirFolder) {
    WCHAR out[MAX_PATH];
    // Only the file's own name is kept: its folder becomes TDir and its extension .wav. Forward
    // and backward slashes both count as separators, as the next path shows.
    ASSERT_TRUE(ImportWorkCopyPath(u"Z:\\cd\\Track01.cda", out));
    EXPECT_EQ(std::u16string(out), Shared(u"TDir\\Track01.wav"));
    ASSERT_TRUE(ImportWorkCopyPath(u"Z:\\music/album/song.mp3", out));
    EXPECT_EQ(std::u16string(out), Shared(u"TDir\\song.wav"));
    // Each of these leaves nothing or only dots as a name. "..mp3" without its extension is "."
    // and "...mp3" is "..", which would name a folder, possibly one above TDir.
    for (const char16_t* bad : {u"Z:\\music\\..", u"Z:\\music\\", u"..\\..mp3", u"a\\...mp3"})
        EXPECT_FALSE(ImportWorkCopyPath(bad, out)) << std::string(bad, bad + 4);
}

TEST_F(OpenQueue, RecentFileLabels) {
    g_recentFileCount = 0;
    for (const char16_t* path : {u"Z:\\a\\One.opt", u"Z:\\a\\Two.omv", u"Z:\\a\\Song.opt"})
        AddRecentFile(path);
    // Adding a known path moves it to the front and takes over the new spelling, so the order
    // becomes two.OMV, Song.opt, One.opt and the count stays at 3.
    AddRecentFile(u"z:\\A\\two.OMV");  // already there, case ignored
    EXPECT_EQ(g_recentFileCount, 3);
    WCHAR label[263];
    // The label is the index plus one, a space and the file name without its folder.
    FormatRecentFileLabel(0, label);
    EXPECT_EQ(std::u16string(label), u"1 two.OMV");
    FormatRecentFileLabel(1, label);
    EXPECT_EQ(std::u16string(label), u"2 Song.opt");
    // Index 3 is just past the three entries and gives an empty label.
    FormatRecentFileLabel(3, label);
    EXPECT_EQ(std::u16string(label), u"");
}

}  // namespace
