/*
 * Checks how the operating system probe chooses between wide and narrow API calls, and how SysText
 * presents text in either mode. The decision comes from the reported Windows version unless a
 * diagnostics value overrides it, and OS_UseWideApi then keeps it in g_osProbed and
 * g_osVersionCode. A case that needs a fresh decision inside one test therefore clears g_osProbed
 * first. The SysText cases depend on the same decision, so the diagnostics value has to be set
 * before the first SysText is made.
 */
#include "unicode/utils/osapi.h"

#include <gtest/gtest.h>

#include "platform/testing.h"
#include "platform/win32.h"
#include "unicode/utils/systext.h"
#include "utils/utils_fixtures.h"

namespace {

using utils_test::SetDiagnosticsVersion;

TEST(OsProbe, ThisPlatformAnswersWide) {
    EXPECT_EQ(1, OS_UseWideApi());
    EXPECT_EQ(1, g_osProbed);
    EXPECT_EQ(510, g_osVersionCode);
}

// The code is usually major * 100 + minor, so 4.10 gives 410 and 3.51 gives 351. NT 5.1 would give
// 501 by that rule, but it and the later NT rows share the fixed code 510. A platform that is
// neither 9x nor NT gets narrow mode and 400, whatever its version.
TEST(OsProbe, EveryVersionCodeThroughTheReportedVersion) {
    const struct {
        DWORD platform, major, minor;
        int wide, code;
    } cases[] = {
        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 0, 400},   // Windows 95
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 0, 410},  // Windows 98
        {VER_PLATFORM_WIN32_WINDOWS, 4, 90, 0, 490},  // Windows ME
        {VER_PLATFORM_WIN32_NT, 3, 51, 1, 351},
        {VER_PLATFORM_WIN32_NT, 4, 0, 1, 400},
        {VER_PLATFORM_WIN32_NT, 5, 0, 1, 500},  // Windows 2000
        {VER_PLATFORM_WIN32_NT, 5, 1, 1, 510},  // XP
        {VER_PLATFORM_WIN32_NT, 5, 2, 1, 510},
        {VER_PLATFORM_WIN32_NT, 6, 0, 1, 510},
        {VER_PLATFORM_WIN32_NT, 10, 0, 1, 510},
        {VER_PLATFORM_WIN32s, 3, 1, 0, 400},  // any other platform
    };
    for (const auto& item : cases) {
        // Without this reset, the second and later rows would read back the first row's kept
        // answer.
        g_osProbed = 0;
        platform::testing::SetReportedVersion(item.platform, item.major, item.minor, 1000);
        EXPECT_EQ(item.wide, OS_UseWideApi())
            << item.platform << " " << item.major << "." << item.minor;
        EXPECT_EQ(item.code, g_osVersionCode)
            << item.platform << " " << item.major << "." << item.minor;
    }
}

TEST(OsProbe, RunsOnce) {
    EXPECT_EQ(1, OS_UseWideApi());
    // A probe that ran again would now answer 0 and 410.
    platform::testing::SetReportedVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 10, 1998);
    EXPECT_EQ(1, OS_UseWideApi());  // decided once per run
    EXPECT_EQ(510, g_osVersionCode);
}

// Default and an empty text leave the choice to the reported version. WinNT forces wide mode with
// 500, and any other text forces narrow mode with 400, so even a difference in case ends in narrow
// mode.
TEST(OsProbe, DiagnosticsValueForcesTheMode) {
    const struct {
        const char16_t* value;
        bool dword;
        DWORD platform;
        int wide, code;
    } cases[] = {
        {u"Default", false, VER_PLATFORM_WIN32_NT, 1, 510},
        {u"", false, VER_PLATFORM_WIN32_NT, 1, 510},
        {u"Default", false, VER_PLATFORM_WIN32_WINDOWS, 0, 410},
        {u"Win9X", false, VER_PLATFORM_WIN32_NT, 0, 400},
        {u"WinNT", false, VER_PLATFORM_WIN32_WINDOWS, 1, 500},
        {u"WinNT", false, VER_PLATFORM_WIN32_NT, 1, 500},
        {u"win9x", false, VER_PLATFORM_WIN32_NT, 0, 400},  // compared with flags 0: another value
        {u"Unicode please", false, VER_PLATFORM_WIN32_NT, 0, 400},
        {u"", true, VER_PLATFORM_WIN32_NT, 1, 510},  // not a REG_SZ: absent
    };
    for (const auto& item : cases) {
        g_osProbed = 0;
        // The reported versions are 10.0 and 4.10, which give 510 and 410 when nothing is forced.
        // A result of 500 or 400 can therefore only come from the diagnostics value.
        platform::testing::SetReportedVersion(
            item.platform, item.platform == VER_PLATFORM_WIN32_NT ? 10 : 4,
            item.platform == VER_PLATFORM_WIN32_NT ? 0 : 10, 1998);
        SetDiagnosticsVersion(item.value, item.dword);
        EXPECT_EQ(item.wide, OS_UseWideApi())
            << std::string(item.value, item.value + std::char_traits<char16_t>::length(item.value));
        EXPECT_EQ(item.code, g_osVersionCode);
    }
}

TEST(OsProbe, DiagnosticsSettingIsEmptyWhenAbsent) {
    EXPECT_TRUE(Diagnostics_ReadUnicodeSetting(u"Version").empty());
    SetDiagnosticsVersion(u"WinNT");
    EXPECT_TRUE(Diagnostics_ReadUnicodeSetting(u"Version") == u"WinNT");
    EXPECT_TRUE(Diagnostics_ReadUnicodeSetting(u"Other").empty());
    EXPECT_STREQ("Software\\Derevuva Software\\DerevuvaDiagnostics\\Unicode\\Version",
                 DiagnosticsKey(u"Version").c_str());
}

TEST(OsProbe, OverlongDiagnosticsValueIsCutNotOverrun) {
    SetDiagnosticsVersion(std::u16string(400, u'W'));
    // Longer than the 260-byte read: the read fails and the value counts as absent.
    EXPECT_TRUE(Diagnostics_ReadUnicodeSetting(u"Version").empty());
    // A partial text of W characters would count as an unknown value and force narrow mode, so the
    // answer 1 shows that none of it was used.
    EXPECT_EQ(1, OS_UseWideApi());
}

}  // namespace

namespace {

TEST(SysText, WideModeHoldsTheCallersText) {
    const WCHAR* text = u"Caf\u00E9";
    SysText sys(text);
    EXPECT_FALSE(sys.narrow());
    // The same pointer comes back, so in wide mode the caller's text must outlive the SysText.
    EXPECT_EQ(static_cast<const void*>(text), sys.data());
    EXPECT_TRUE(sys.toString() == u"Caf\u00E9");
}

TEST(SysText, NarrowModeOwnsAnAnsiCopy) {
    utils_test::SetDiagnosticsVersion(u"Win9X");
    SysText sys(u"Caf\u00E9");
    EXPECT_TRUE(sys.narrow());
    EXPECT_STREQ("Caf\xE9", static_cast<const char*>(sys.data()));
    EXPECT_TRUE(sys.toString() == u"Caf\u00E9");

    char buffer[8] = "Gr\xFC\xDF";
    // This form wraps a buffer that already holds code page bytes, as a narrow system call leaves
    // it, and toString widens them: FC becomes U+00FC and DF becomes U+00DF.
    SysText filled(buffer, SysText::FilledBySystem{});
    EXPECT_TRUE(filled.toString() == u"Gr\u00FC\u00DF");
    EXPECT_TRUE(SysText(nullptr).toString().empty());
}

}  // namespace
