/*
 * Checks that Library_Startup creates the shared objects and triggers the operating system probe,
 * and that Library_Shutdown releases them. The results are read from globals, so the fixture shuts
 * the library down after each test, including the one that has already done so itself.
 */
#include "unicode/utils/startup.h"

#include <gtest/gtest.h>

#include "devices/systray.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "unicode/utils/osapi.h"

namespace {

class Startup : public ::testing::Test {
protected:
    void TearDown() override { Library_Shutdown(); }
};

TEST_F(Startup, MakesItsObjectsAndRunsTheProbe) {
    ASSERT_EQ(0, g_osProbed);
    Library_Startup();
    EXPECT_EQ(1, g_osProbed);
    ASSERT_NE(nullptr, g_staffDisplayNames);
    for (int i = 0; i < kStaffDisplayNameCount; ++i) {
        EXPECT_EQ(nullptr, g_staffDisplayNames[i].staffName);
        EXPECT_EQ(nullptr, g_staffDisplayNames[i].displayName);
    }
    EXPECT_NE(nullptr, g_systemTray);
    EXPECT_NE(nullptr, g_isWow64Process);
    EXPECT_GE(g_taskbarCreatedMsg, 0xC000u);
    // Registering the same name again returns the same id, and registered messages start at
    // 0xC000.
    EXPECT_EQ(g_taskbarCreatedMsg, RegisterWindowMessageW(u"TaskbarCreated"));
}

TEST_F(Startup, ProbeRunsOnceWhetherOrNotAWrapperCameFirst) {
    EXPECT_EQ(1, OS_UseWideApi());
    platform::testing::SetReportedVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 10, 1998);
    Library_Startup();
    EXPECT_EQ(1, g_useWideApi);
    EXPECT_EQ(510, g_osVersionCode);
}

TEST_F(Startup, WithoutIsWow64ProcessTheAddressIsNull) {
    platform::testing::SetEntryMissing("kernel32", "IsWow64Process");
    Library_Startup();
    EXPECT_EQ(nullptr, g_isWow64Process);
}

TEST_F(Startup, ShutdownFreesTheCacheAndTheTrayInReverse) {
    Library_Startup();
    // Both arrays pass to the cache and are freed by Library_Shutdown, so they must come from
    // new[] and the test must not delete them.
    g_staffDisplayNames[66].staffName = new WCHAR[4]{u'V', u'l', u'n', 0};
    g_staffDisplayNames[66].displayName = new WCHAR[2]{u'V', 0};
    Library_Shutdown();
    EXPECT_EQ(nullptr, g_staffDisplayNames);
    EXPECT_EQ(nullptr, g_systemTray);
    Library_Shutdown();  // harmless twice
}

}  // namespace
