/*
 * Checks how an installed notation program is found through the registry and turned into the path
 * and version of its executable. A test registers install folders under edition names, in the
 * 32-bit or 64-bit view, and then calls FindNotationProgram, which leaves its result in
 * g_notationProgramPath and g_notationProgramVersion. The answer is kept after the first lookup,
 * so ForgetNotationProgram must run before another search can see new entries.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/testing.h"
#include "platform/win32.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/internal/testing.h"
#include "utils/utils_fixtures.h"

namespace {

using utils_test::SetMachineDefaultValue;

std::u16string EditionKey(const char16_t* edition) {
    return std::u16string(u"SOFTWARE\\Kelmora\\") + edition + u"\\ApplicationPath";
}

// The kept answer is dropped on both sides of a test, so no test inherits a result or leaves one
// behind.
class NotationProgram : public ::testing::Test {
protected:
    void SetUp() override { utils_internal::ForgetNotationProgram(); }
    void TearDown() override { utils_internal::ForgetNotationProgram(); }
};

TEST_F(NotationProgram, NoneInstalledIsZeroAndTheAnswerIsKept) {
    EXPECT_EQ(0, FindNotationProgram());
    // The entry arrives after the first search, so the answer remains 0.
    SetMachineDefaultValue(EditionKey(u"Derevuva"), u"Z:\\opt\\derevuva", KEY_WOW64_32KEY);
    EXPECT_EQ(0, FindNotationProgram());  // looked up once per run
}

TEST_F(NotationProgram, EntryEditionGivesItsExecutable) {
    SetMachineDefaultValue(EditionKey(u"Derevuva 7 First"), u"Z:\\opt\\dv7", KEY_WOW64_32KEY);
    EXPECT_EQ(1, FindNotationProgram());
    // The folder was registered without a closing backslash, and one is added before the file
    // name.
    EXPECT_EQ(std::u16string(u"Z:\\opt\\dv7\\Derevuva First.exe"),
              std::u16string(g_notationProgramPath));
    EXPECT_EQ(0, g_notationProgramVersion);  // no version resource here
}

TEST_F(NotationProgram, FirstOpeningEditionWinsAndTheSixtyFourBitViewComesFirst) {
    SetMachineDefaultValue(EditionKey(u"Derevuva 8"), u"Z:\\x86\\dv8\\", KEY_WOW64_32KEY);
    SetMachineDefaultValue(EditionKey(u"Derevuva 7.5 First"), u"Z:\\x64\\dv75", KEY_WOW64_64KEY);
    // This entry wins although it is registered last. The 64-bit view goes before the 32-bit one,
    // which rules out "Derevuva 8", and within that view 8 First is tried before 7.5 First.
    SetMachineDefaultValue(EditionKey(u"Derevuva 8 First"), u"Z:\\x64\\dv8f", KEY_WOW64_64KEY);
    EXPECT_EQ(1, FindNotationProgram());
    EXPECT_EQ(std::u16string(u"Z:\\x64\\dv8f\\Derevuva First.exe"),
              std::u16string(g_notationProgramPath));
}

TEST_F(NotationProgram, BeforeXpOnlyTheThirtyTwoBitViewIsAsked) {
    // Version 5.0 is Windows 2000, one step before XP at 5.1. The entry in the 64-bit view is
    // therefore not found.
    platform::testing::SetReportedVersion(VER_PLATFORM_WIN32_NT, 5, 0, 2195);
    SetMachineDefaultValue(EditionKey(u"Derevuva"), u"Z:\\x64\\dv", KEY_WOW64_64KEY);
    EXPECT_EQ(0, FindNotationProgram());
    utils_internal::ForgetNotationProgram();
    SetMachineDefaultValue(EditionKey(u"Derevuva"), u"Z:\\x86\\dv\\", KEY_WOW64_32KEY);
    EXPECT_EQ(1, FindNotationProgram());
    // The registered folder already ends in a backslash, and it is not doubled.
    EXPECT_EQ(std::u16string(u"Z:\\x86\\dv\\Derevuva Ultimate.exe"),
              std::u16string(g_notationProgramPath));
}

TEST_F(NotationProgram, WithoutApplicationPathOrWithAnOverlongOneItIsNotFound) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    // Creates the edition key alone, without the ApplicationPath key below it.
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kelmora\\Derevuva", 0, nullptr, 0,
                    KEY_READ | KEY_CREATE_SUB_KEY | KEY_WOW64_32KEY, nullptr, &key, &disposition);
    RegCloseKey(key);
    EXPECT_EQ(0, FindNotationProgram());

    utils_internal::ForgetNotationProgram();
    // The folder has 3 + 250 = 253 characters. With a backslash and "Derevuva.exe" that makes 266,
    // more than the 259 a MAX_PATH string can hold, and the stored path is left empty.
    SetMachineDefaultValue(EditionKey(u"Derevuva"), u"Z:\\" + std::u16string(250, u'd'),
                           KEY_WOW64_32KEY);
    EXPECT_EQ(0, FindNotationProgram());
    EXPECT_EQ(u'\0', g_notationProgramPath[0]);
}

TEST_F(NotationProgram, RunnableOnlyWhenTheExecutableExists) {
    const std::u16string folder = platform::testing::TestFolder();
    SetMachineDefaultValue(EditionKey(u"Derevuva First"), folder, KEY_WOW64_64KEY);
    ASSERT_EQ(1, FindNotationProgram());
    // Finding a program needs just the registry entry; being runnable needs the file. The second
    // check turns true without a new search, so the disk is examined on each call.
    EXPECT_FALSE(NotationProgram_Runnable());
    std::ofstream(platform::testing::TestFolderHost() + "/Derevuva First.exe") << "MZ";
    EXPECT_TRUE(NotationProgram_Runnable());
    EXPECT_EQ(0, FindTablatureProgram());
}

}  // namespace

namespace {

TEST_F(NotationProgram, MissingMainExecutableFallsBackToTheTopEditionWithItsVersion) {
    SetMachineDefaultValue(EditionKey(u"Derevuva"), u"Z:\\opt\\dv", KEY_WOW64_64KEY);
    // Only the Ultimate executable has a version here, so the search moves on to it from
    // Derevuva.exe. The program version is the first of the four words, 8.
    platform::testing::SetFileVersion(u"Z:\\opt\\dv\\Derevuva Ultimate.exe", 8, 2, 1, 7);
    EXPECT_EQ(1, FindNotationProgram());
    EXPECT_EQ(std::u16string(u"Z:\\opt\\dv\\Derevuva Ultimate.exe"),
              std::u16string(g_notationProgramPath));
    EXPECT_EQ(8, g_notationProgramVersion);
    uint16_t words[4];
    ExeVersion(words);
    EXPECT_EQ(8, words[0]);
    EXPECT_EQ(2, words[1]);
    EXPECT_EQ(1, words[2]);
    EXPECT_EQ(7, words[3]);
}

// The main executable is kept once it has a version of its own, even though the Ultimate one
// beside it reports a higher number, 8 against 7.
TEST_F(NotationProgram, MainExecutableWithAVersionIsKept) {
    SetMachineDefaultValue(EditionKey(u"Derevuva"), u"Z:\\opt\\dv", KEY_WOW64_64KEY);
    platform::testing::SetFileVersion(u"Z:\\opt\\dv\\Derevuva.exe", 7, 0, 0, 0);
    platform::testing::SetFileVersion(u"Z:\\opt\\dv\\Derevuva Ultimate.exe", 8, 0, 0, 0);
    EXPECT_EQ(1, FindNotationProgram());
    EXPECT_EQ(std::u16string(u"Z:\\opt\\dv\\Derevuva.exe"), std::u16string(g_notationProgramPath));
    EXPECT_EQ(7, g_notationProgramVersion);
}

}  // namespace
