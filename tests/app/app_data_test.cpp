#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app_data.h"
#include "app/globals.h"
#include "app/instrument_names.h"
#include "app/program_entry.h"
#include "app/resources/strings.h"
#include "app/shell_fixture.h"
#include "app/shell_settings.h"
#include "app/track_part.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "score/doc/score_file.h"
#include "score/model.h"
#include "score/score_session.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/str.h"

namespace {

using platform::testing::MessageBoxes;

const char* const kNameFiles[] = {"insttypetext",  "instrtext",     "insttypetextD",
                                  "instrtextD",    "insttypetextI", "instrtextI"};

// The name files in a private "Resources" folder, as start-up reads them.
class AppData : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterStringTable();
        Text_Copy(savedStart_, MAX_PATH, g_startFolder);
        folder_ = platform::testing::TestFolderHost() + "/Resources/";
        std::filesystem::create_directories(folder_);
        Text_Copy(g_startFolder, MAX_PATH, (platform::testing::TestFolder() + u"\\").c_str());
        g_quit = 0;
    }
    void TearDown() override {
        FreeAppData();
        Text_Copy(g_startFolder, MAX_PATH, savedStart_);
        g_quit = 0;
    }
    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(folder_ + name, std::ios::binary) << bytes;
    }
    void WriteAllBut(const std::string& missing) {
        for (const char* name : kNameFiles)
            if (missing != name) Write(name, std::string(name) + std::string(1, '\0'));
    }
    static int Loaded() {
        int count = 0;
        for (const InstrumentNameText* table : {g_instrumentNameTexts, g_instrumentTypeTexts})
            for (int i = 0; i < kInstrumentNameLanguages; ++i)
                if (table[i].bytes && table[i].size > 0) ++count;
        return count;
    }
    std::string folder_;
    WCHAR savedStart_[MAX_PATH];
};

TEST_F(AppData, LoadsTheSixTextsWhole) {
    WriteAllBut("");
    // A score read earlier leaves other display states behind.
    g_staffDisplayStates[64] = 7;
    g_staffDisplayFlags[0] = 1;
    InitAppData();
    for (int slot : {0, 64}) {
        EXPECT_EQ(2, g_staffDisplayStates[slot]) << slot;
        EXPECT_EQ(0, g_staffDisplayFlags[slot]) << slot;
    }
    EXPECT_EQ(0, g_quit);
    ASSERT_EQ(6, Loaded());
    EXPECT_EQ(std::string("instrtextD") + '\0',
              std::string(reinterpret_cast<const char*>(g_instrumentNameTexts[1].bytes),
                          g_instrumentNameTexts[1].size));
    EXPECT_EQ(std::u16string(u"!*Use*Default*!"), std::u16string(g_scoreTitle));
    EXPECT_EQ(1, g_scoreIsSaved);
    FreeAppData();
    EXPECT_EQ(0, Loaded());
}

// Each file that cannot be opened ends the program after start-up, with the
// files before it loaded (freed at shut-down) and a message naming it.
TEST_F(AppData, MissingFileStopsTheLoadingAndAsksToQuit) {
    for (int missing = 0; missing < 6; ++missing) {
        SCOPED_TRACE(kNameFiles[missing]);
        platform::testing::ResetAll();
        RegisterStringTable();
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        WriteAllBut(kNameFiles[missing]);
        g_quit = 0;
        InitAppData();
        EXPECT_EQ(1, g_quit);
        EXPECT_EQ(missing, Loaded());
        ASSERT_FALSE(MessageBoxes().empty());
        const std::u16string text = MessageBoxes().back().text;
        EXPECT_EQ(0u, text.find(u"Cannot open ")) << std::string(text.begin(), text.end());
        const std::string name = kNameFiles[missing];
        EXPECT_NE(std::u16string::npos, text.find(std::u16string(name.begin(), name.end())));
        FreeAppData();
        EXPECT_EQ(0, Loaded());
    }
}

// A name file that opens and gives its size but then reads short (as one
// cut while start-up reads it) stays an empty table, never a buffer holding
// bytes that were not read.  A kernel attribute file stands in: it reports a
// size of a page but holds a few bytes.
TEST_F(AppData, NameFileReadShortLeavesAnEmptyTable) {
    const char* const shortFile = "/sys/devices/system/cpu/online";
    if (!std::filesystem::exists(shortFile)) GTEST_SKIP() << "no " << shortFile;
    WriteAllBut("instrtextD");
    std::filesystem::create_symlink(shortFile, folder_ + "instrtextD");
    InitAppData();
    EXPECT_EQ(0, g_quit);  // the program goes on without those names
    EXPECT_EQ(nullptr, g_instrumentNameTexts[1].bytes);
    EXPECT_EQ(0, g_instrumentNameTexts[1].size);
    EXPECT_EQ(5, Loaded());
}

TEST_F(AppData, PlaybackDeviceCheckedAgainstTheOutputPorts) {
    WriteAllBut("");
    // The loopback backend has two output ports to play through besides the
    // program's own virtual device, which is never listed.
    const struct {
        int32_t stored, after;
    } cases[] = {{2, 0}, {1, 1}, {-1, 0}};
    for (const auto& c : cases) {
        g_midiPlaybackDevice = c.stored;
        InitAppData();
        EXPECT_EQ(c.after, g_midiPlaybackDevice) << c.stored;
    }
    platform::testing::RemoveVirtualMidiDevice();
    g_midiPlaybackDevice = 1;
    InitAppData();
    EXPECT_EQ(1, g_midiPlaybackDevice) << "the virtual device never counted";
}

// The program as it ships: the authored files load, and a clean end leaves
// no backup behind.
using ShippedNames = shell_test::ShellTest;

TEST_F(ShippedNames, ProgramLoadsThemAndLeavesNoBackup) {
    ASSERT_TRUE(StartUp(nullptr, "", false));
    EXPECT_EQ(0, g_quit);
    for (int i = 0; i < kInstrumentNameLanguages; ++i) {
        ASSERT_TRUE(g_instrumentNameTexts[i].bytes) << i;
        ASSERT_TRUE(g_instrumentTypeTexts[i].bytes) << i;
        EXPECT_EQ(0, g_instrumentNameTexts[i].bytes[g_instrumentNameTexts[i].size - 1]);
        int sections = 0;
        for (int32_t at = 0; at < g_instrumentTypeTexts[i].size; ++at)
            if (g_instrumentTypeTexts[i].bytes[at] == 0) ++sections;
        EXPECT_EQ(9, sections) << i;
    }
    EXPECT_EQ(0, std::memcmp(g_instrumentNameTexts[0].bytes, "Piano\0Pno.", 10));
    // The tracks' save folder defaults to the documents' own folder.
    const std::u16string folder(g_trackSaveDirectory);
    EXPECT_EQ(folder.size() - 18, folder.find(u"Melvanta Documents"));
    PostQuitMessage(0);
    RunMessageLoop();
    ShutDown();
    EXPECT_FALSE(SharedExists("_MVBackupFile_"));
    EXPECT_EQ(nullptr, g_instrumentNameTexts[0].bytes);
}

}  // namespace
