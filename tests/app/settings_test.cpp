/*
 * Puts registry values of chosen types and sizes in place, runs the readers and loaders on them,
 * and checks both the results and what the registry holds afterwards. Reading has a side effect
 * that many tests rely on: a missing value yields the caller's default and is also stored with it.
 * The loaders and InitResourcePath deliver their results in globals, so tests set or compare those
 * directly. Work on a section starts with OpenSettingsKey and its name, and ends with the same
 * call and null.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/registry_store.h"
#include "app/shell_fixture.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/str.h"

namespace {

using shell_test::ShellTest;

// Stores a value of any type and size in a section.
void Store(const WCHAR* section, const WCHAR* name, DWORD type, const void* data, DWORD size) {
    HKEY key = OpenSettingsKey(section);
    ASSERT_TRUE(key);
    // Type and size go in unchecked, which lets tests store mismatches such as an integer of eight
    // bytes or a text without its terminator.
    RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    OpenSettingsKey(nullptr);
}
// The size is in bytes and includes the terminator: "True" is stored as (4 + 1) * 2 = 10 bytes.
void StoreText(const WCHAR* section, const WCHAR* name, const std::u16string& text) {
    Store(section, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * 2));
}
// Asks the registry directly and passes no data buffer, so it learns only existence and type. The
// RegRead functions would not do here, since they create the value they fail to find.
bool Stored(const WCHAR* section, const WCHAR* name, DWORD* type = nullptr) {
    HKEY key = OpenSettingsKey(section);
    DWORD size = 0;
    const bool found = RegQueryValueExW(key, name, nullptr, type, nullptr, &size) == ERROR_SUCCESS;
    OpenSettingsKey(nullptr);
    return found;
}

using RegistryStore = ShellTest;

TEST_F(RegistryStore, BooleansReadTrueOnlyForTrueInAnyCase) {
    struct Case {
        const char16_t* stored;
        bool expected;
    } cases[] = {{u"True", true}, {u"TRUE", true}, {u"true", true},
                 {u"yes", false}, {u"1", false},   {u"", false}};
    for (const Case& c : cases) {
        StoreText(u"Global settings", u"Flag", c.stored);
        HKEY key = OpenSettingsKey(u"Global settings");
        // The default is the opposite of the expected answer, so a reader that ignored the stored
        // text would fail in every case.
        EXPECT_EQ(c.expected, RegReadBool(key, u"Flag", !c.expected));
        OpenSettingsKey(nullptr);
    }
}

TEST_F(RegistryStore, IntegerOfFourBytesIsKeptALongerOneReplaced) {
    // Little-endian bytes 2A 00 00 00 make 42. The length decides whether the value is accepted,
    // not the binary type.
    const uint8_t four[4] = {0x2A, 0, 0, 0};
    Store(u"Global settings", u"Four", REG_BINARY, four, 4);
    const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Store(u"Global settings", u"Eight", REG_BINARY, eight, 8);
    HKEY key = OpenSettingsKey(u"Global settings");
    EXPECT_EQ(42, RegReadDword(key, u"Four", 5));
    // Eight bytes are no integer, so the default 5 is returned and also written over the old value
    // as a REG_DWORD.
    EXPECT_EQ(5, RegReadDword(key, u"Eight", 5));
    EXPECT_EQ(5, RegReadDword(key, u"Missing", 5));
    OpenSettingsKey(nullptr);
    DWORD type = 0;
    ASSERT_TRUE(Stored(u"Global settings", u"Four", &type));
    EXPECT_EQ(REG_BINARY, type);  // read as it was, not rewritten
    ASSERT_TRUE(Stored(u"Global settings", u"Eight", &type));
    EXPECT_EQ(REG_DWORD, type);
    EXPECT_TRUE(Stored(u"Global settings", u"Missing"));
}

TEST_F(RegistryStore, TextsEndInsideTheBuffer) {
    // Stored without a terminator, and longer than the buffer.
    const char16_t raw[3] = {u'a', u'b', u'c'};
    // Six bytes for three characters and no terminator; the reader has to end the text itself.
    Store(u"Global settings", u"Bare", REG_SZ, raw, sizeof(raw));
    StoreText(u"Global settings", u"Long", std::u16string(700, u'x'));
    HKEY key = OpenSettingsKey(u"Global settings");
    EXPECT_EQ(std::u16string(u"abc"), std::u16string(RegReadString(key, u"Bare", u"d")));
    const std::u16string longText = RegReadString(key, u"Long", u"d");
    // One place of the buffer is kept for the terminator, so the 700 characters are cut to one
    // less than its size.
    EXPECT_EQ(std::u16string(kRegistryTextChars - 1, u'x'), longText);
    EXPECT_EQ(std::u16string(u"d"), std::u16string(RegReadString(key, u"Missing", u"d")));
    OpenSettingsKey(nullptr);
}

// The result tells the cases apart: 2 for a stored block that does not fit, here 60 bytes for a
// buffer of 44, and 0 for a missing one that was replaced by the fallback.
TEST_F(RegistryStore, BlocksLargerThanTheBufferReadTwo) {
    const uint8_t big[60] = {};
    Store(u"Global settings", u"Block", REG_BINARY, big, sizeof(big));
    HKEY key = OpenSettingsKey(u"Global settings");
    uint8_t buffer[44];
    // The marker byte shows that a block which does not fit leaves the buffer untouched, with
    // neither stored data nor fallback copied in.
    std::memset(buffer, 0x55, sizeof(buffer));
    DWORD size = sizeof(buffer);
    const uint8_t fallback[44] = {9};
    EXPECT_EQ(2, RegReadBinary(key, u"Block", buffer, &size, fallback, sizeof(fallback)));
    EXPECT_EQ(0x55, buffer[0]);
    // The size is passed by address and may have been changed by the first call, so it is set
    // again.
    size = sizeof(buffer);
    EXPECT_EQ(0, RegReadBinary(key, u"Absent", buffer, &size, fallback, sizeof(fallback)));
    EXPECT_EQ(9, buffer[0]);
    OpenSettingsKey(nullptr);
    EXPECT_TRUE(Stored(u"Global settings", u"Absent"));
}

// ---- The resource path under HKEY_LOCAL_MACHINE.
class ResourcePath : public ShellTest {
protected:
    void StorePath(const std::u16string& path) {
        HKEY key = nullptr;
        // The key is created in the 32-bit view of the machine's registry, so the value is found
        // only by a reader that uses the same view.
        ASSERT_EQ(
            ERROR_SUCCESS,
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Orlevant\\Melvanta\\Velto\\DataPath", 0,
                            nullptr, 0, KEY_WOW64_32KEY | KEY_SET_VALUE, nullptr, &key, nullptr));
        RegSetValueExW(key, u"ResourcePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>((path.size() + 1) * 2));
        RegCloseKey(key);
    }
    // Creates a real folder with a Resources sub-folder on disk and returns its Windows-style name
    // without a closing backslash; tests that need one add it.
    std::u16string Folder() {
        std::filesystem::create_directories(home_ + "/prog/Resources");
        return platform::testing::TestFolder() + u"\\prog";
    }
    // g_startFolder is both input and output: InitResourcePath finds the start folder there and
    // leaves the folder it settled on.
    std::u16string Resolve(const std::u16string& start) {
        Text_Copy(g_startFolder, MAX_PATH, start.c_str());
        InitResourcePath();
        return g_startFolder;
    }
};

TEST_F(ResourcePath, FreshStoreTakesTheStartFolder) {
    EXPECT_EQ(u"Z:\\start\\", Resolve(u"Z:\\start\\"));
    // Stored now: a later start with a stale folder keeps its own.
    EXPECT_EQ(u"Z:\\other\\", Resolve(u"Z:\\other\\"));
}

TEST_F(ResourcePath, StoredFolderWithResourcesWinsAndGainsItsBackslash) {
    const std::u16string folder = Folder();
    StorePath(folder);
    EXPECT_EQ(folder + u"\\", Resolve(u"Z:\\start\\"));
}

TEST_F(ResourcePath, ReadOnlyMachineKeysStillRead) {
    const std::u16string folder = Folder() + u"\\";
    StorePath(folder);
    // This must follow StorePath, which needs write access to the same key.
    platform::testing::SetMachineKeysReadOnly(true);
    EXPECT_EQ(folder, Resolve(u"Z:\\start\\"));
}

TEST_F(ResourcePath, StaleOrOversizedPathsAreLeftAlone) {
    // The first path names a folder that does not exist; the second has over 300 characters and
    // cannot fit in MAX_PATH (260). Either way the start folder stays in force.
    for (const std::u16string& stored :
         {std::u16string(u"Z:\\nowhere\\"), u"Z:\\" + std::u16string(300, u'a') + u"\\"}) {
        StorePath(stored);
        EXPECT_EQ(u"Z:\\start\\", Resolve(u"Z:\\start\\"));
    }
}

// ---- The two sections.
using ShellSettings = ShellTest;

TEST_F(ShellSettings, FreshRegistryGetsEveryDefault) {
    LoadGeneralSettings();
    LoadGlobalSettings();
    EXPECT_EQ(0, g_quit);
    for (const char16_t* name :
         {u"Output Drag Mode", u"Quick Prefs", u"Splash screen", u"Playback Ignores repeats",
          u"Playback systems", u"Use Glyphora Keypad", u"Automatic page margins",
          u"Auto save period", u"MV MIDI Playback Device"})
        EXPECT_TRUE(Stored(u"General settings", name));
    for (const char16_t* name :
         {u"Detail width", u"Show bad timing", u"Translucent Windows", u"Open Directory",
          u"Main window position", u"Scanning preview area", u"Detail anchor",
          u"Show BadStavesWarning dialog", u"Bracket tuplets", u"Number of recent files",
          u"Product run"})
        EXPECT_TRUE(Stored(u"Global settings", name));
    EXPECT_FALSE(Stored(u"Global settings", u"Scan in grey shades"));  // written at shut-down
    EXPECT_EQ(1, g_showAttachment);
    EXPECT_EQ(1, g_useOwnKeypad);  // no notation program
    EXPECT_EQ(0, g_viewFullDetail);
    // A length of 0 and a left edge of -1 are what the loaders leave when no position has been
    // stored.
    EXPECT_EQ(0, g_mainWindowPlacement.length);
    EXPECT_EQ(-1, g_scanPreviewArea.left);
    // Both dialog folders: the documents folder's own sub-folder.
    const std::u16string open = g_openDirectory;
    // The expected ending is 19 characters long, counting its leading backslash.
    EXPECT_EQ(u"\\Melvanta Documents", open.substr(open.size() - 19));
    EXPECT_EQ(open, std::u16string(g_saveDirectory));
}

TEST_F(ShellSettings, AutoSavePeriodBelowOneReadsFive) {
    // 1 is the smallest period that is kept; 0 and -3 both turn into 5.
    for (const auto& [stored, expected] : {std::pair{0, 5}, {-3, 5}, {1, 1}, {12, 12}}) {
        Store(u"General settings", u"Auto save period", REG_DWORD, &stored, 4);
        LoadGeneralSettings();
        EXPECT_EQ(expected, g_autoSavePeriod);
    }
}

TEST_F(ShellSettings, RecentFilesAreBounded) {
    const int32_t nine = 9;
    Store(u"Global settings", u"Number of recent files", REG_DWORD, &nine, 4);
    StoreText(u"Global settings", u"Recent file 0", std::u16string(300, u'p'));
    StoreText(u"Global settings", u"Recent file 4", u"Z:\\e.opt");
    LoadGlobalSettings();
    // The stored count of 9 is limited to the size of the list. Entry 0 is cut to MAX_PATH - 1
    // characters, entry 4 is still read, and no default is written for an entry 5.
    EXPECT_EQ(kRecentFiles, g_recentFileCount);
    EXPECT_EQ(std::u16string(MAX_PATH - 1, u'p'), std::u16string(g_recentFiles[0]));
    EXPECT_EQ(std::u16string(u"Z:\\e.opt"), std::u16string(g_recentFiles[4]));
    EXPECT_FALSE(Stored(u"Global settings", u"Recent file 5"));
}

TEST_F(ShellSettings, RoundTripThroughShutDownSaving) {
    LoadGeneralSettings();
    LoadGlobalSettings();
    g_printTabRhythm = 0;
    g_outputDragMode = 2;
    g_detailOffsetX = -40;
    g_recentFileCount = 1;
    Text_Copy(g_recentFiles[0], MAX_PATH, u"Z:\\a.omv");
    SaveGlobalSettings();
    SaveGeneralSettings();
    // Every global is moved away from its saved value first, so the values checked below can only
    // have come from the registry. The -40 also shows that a negative number survives storage.
    g_printTabRhythm = 1;
    g_outputDragMode = 1;
    g_detailOffsetX = 0;
    g_recentFileCount = 0;
    LoadGeneralSettings();
    LoadGlobalSettings();
    EXPECT_EQ(0, g_printTabRhythm);
    EXPECT_EQ(2, g_outputDragMode);
    EXPECT_EQ(-40, g_detailOffsetX);
    ASSERT_EQ(1, g_recentFileCount);
    EXPECT_EQ(std::u16string(u"Z:\\a.omv"), std::u16string(g_recentFiles[0]));
    HKEY key = OpenSettingsKey(u"Global settings");
    // Booleans are stored as text, so the saved 0 has to read "False".
    EXPECT_EQ(std::u16string(u"False"),
              std::u16string(RegReadString(key, u"Print guitar tab rhythm", u"")));
    OpenSettingsKey(nullptr);
}

TEST_F(ShellSettings, OneEmptyDialogFolderResetsBoth) {
    // Only the save folder is stored, which leaves the open folder without a value. Both are then
    // reset together, and the stored folder is given up although it was not empty.
    StoreText(u"Global settings", u"Save Directory", u"Z:\\kept");
    LoadGlobalSettings();
    EXPECT_NE(std::u16string(u"Z:\\kept"), std::u16string(g_saveDirectory));
    EXPECT_EQ(std::u16string(g_openDirectory), std::u16string(g_saveDirectory));
}

}  // namespace
