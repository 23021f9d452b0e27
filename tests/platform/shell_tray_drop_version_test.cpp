// The notification-area icon, dropped files and file version data.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "platform/crt/internal/paths.h"
#include "platform/crt/internal/utf.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "test_window.h"

namespace {

constexpr UINT kTrayMessage = 0x8000 + 10;  // the program's callback message
constexpr UINT kDoubleClick = 0x0203;
using platform_test::MakeTestWindow;
using platform_test::TakePosted;
// Turns a plain number into an icon handle. The tests only compare it with the handle reported
// back, so no icon has to be loaded.
HICON Icon(uintptr_t value) {
    return reinterpret_cast<HICON>(value);
}

// Clearing the whole structure first leaves the text fields empty and terminated. The window and
// uID 21 together name the icon, and uFlags says which of the other fields a call takes over, so a
// test passes just the flags it wants to exercise.
NOTIFYICONDATAW IconData(HWND window, UINT flags) {
    NOTIFYICONDATAW data;
    std::memset(&data, 0, sizeof data);
    data.cbSize = NOTIFYICONDATAW_SIZE;
    data.hWnd = window;
    data.uID = 21;
    data.uFlags = flags;
    data.uCallbackMessage = kTrayMessage;
    data.hIcon = Icon(184);
    return data;
}

TEST(TrayTest, IconLivesFromAddToDeleteWithTipAndBalloons) {
    HWND window = MakeTestWindow();
    ASSERT_NE(window, nullptr);
    NOTIFYICONDATAW data = IconData(window, NIF_MESSAGE | NIF_ICON | NIF_TIP);
    std::u16string tip = u"Orlevant Melvanta Input Assistant - Waiting (VST)";
    // The count is in bytes: two for each UTF-16 unit, with one unit more for the terminator.
    std::memcpy(data.szTip, tip.c_str(), (tip.size() + 1) * 2);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data));  // already there
    auto icons = platform::testing::TrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].tip, tip);
    EXPECT_EQ(icons[0].icon, Icon(184));
    EXPECT_EQ(icons[0].callbackMessage, kTrayMessage);

    // A tip filling the whole field without a terminator is cut to 127 characters.
    data = IconData(window, NIF_TIP | NIF_ICON);
    data.hIcon = Icon(219);
    // szTip holds 128 units. With all of them set to x there is no terminator, and the last unit
    // has to give way to one, which leaves 127.
    for (auto& c : data.szTip) c = u'x';
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data));
    icons = platform::testing::TrayIcons();
    EXPECT_EQ(icons[0].tip, std::u16string(127, u'x'));
    EXPECT_EQ(icons[0].icon, Icon(219));

    // Only NIF_INFO is set, so this call may add a balloon but must leave the tip and icon from
    // the previous step alone. The tip is checked again further down.
    data = IconData(window, NIF_INFO);
    // Sizes are in bytes with the terminator: 24 characters give 25 * 2 = 50, and the title's 17
    // give 18 * 2 = 36.
    std::memcpy(data.szInfo, u"Audio cannot be captured", 50);
    std::memcpy(data.szInfoTitle, u"Orlevant Melvanta", 36);
    data.uTimeout = 20000;
    data.dwInfoFlags = NIIF_ERROR;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data));
    data.szInfo[0] = 0;  // an empty text shows nothing
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data));
    const auto balloons = platform::testing::TrayBalloons();
    // Both modify calls succeed, yet one balloon is recorded, because the second one had an empty
    // text.
    ASSERT_EQ(balloons.size(), 1u);
    EXPECT_EQ(balloons[0].text, u"Audio cannot be captured");
    EXPECT_EQ(balloons[0].title, u"Orlevant Melvanta");
    EXPECT_EQ(balloons[0].timeoutMs, 20000u);
    EXPECT_EQ(balloons[0].infoFlags, static_cast<DWORD>(NIIF_ERROR));
    EXPECT_EQ(platform::testing::TrayIcons()[0].tip,
              std::u16string(127, u'x'));  // NIF_TIP not set: kept

    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    // Once the icon is deleted, its window and ID name nothing, so a second delete and a modify
    // both fail.
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &data));
    EXPECT_TRUE(platform::testing::TrayIcons().empty());
}

TEST(TrayTest, RefusesBadCallsAndAMissingNotificationArea) {
    HWND window = MakeTestWindow();
    ASSERT_NE(window, nullptr);
    NOTIFYICONDATAW data = IconData(window, NIF_MESSAGE);
    // Everything else in the structure is as the helper fills it, so the refusal is down to cbSize
    // alone.
    data.cbSize = 500;
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data));
    for (uintptr_t notWindow : {uintptr_t{3}, uintptr_t{0x4000}}) {  // a view's pseudo handle too
        data = IconData(reinterpret_cast<HWND>(notWindow), NIF_MESSAGE);
        EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data)) << notWindow;
    }
    // This handle did belong to a window, but the window is destroyed before the call, so having
    // once been valid is not enough.
    HWND gone = MakeTestWindow();
    DestroyWindow(gone);
    data = IconData(gone, NIF_MESSAGE);
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, nullptr));
    // The window is still alive and the structure is the helper's usual one; what has changed is
    // that there is no notification area to take the icon.
    platform::testing::TraySetAvailable(false);
    data = IconData(window, NIF_MESSAGE);
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data));
    EXPECT_TRUE(platform::testing::TrayIcons().empty());
}

TEST(TrayTest, NarrowFormConvertsItsTexts) {
    NOTIFYICONDATAA data;
    std::memset(&data, 0, sizeof data);
    data.cbSize = NOTIFYICONDATAA_SIZE;
    data.hWnd = MakeTestWindow();
    data.uID = 21;
    data.uFlags = NIF_TIP;
    // In code page 1252 the byte E9 is an accented e and 80 is the euro sign. The latter becomes
    // U+20AC, which shows that bytes are mapped through the code page and not just widened.
    std::strcpy(data.szTip, "Caf\xE9 \x80");
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
    EXPECT_EQ(platform::testing::TrayIcons()[0].tip, u"Caf\u00E9 \u20AC");
}

TEST(TrayTest, ClickPostsTheCallbackMessageToTheIconsWindow) {
    HWND window = MakeTestWindow();
    ASSERT_NE(window, nullptr);
    NOTIFYICONDATAW data = IconData(window, NIF_MESSAGE | NIF_ICON);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    // No icon has ID 22, so the click finds nothing. It must not post anything either, since
    // exactly one message is expected after the click on 21.
    EXPECT_FALSE(platform::testing::ClickTrayIcon(window, 22, kDoubleClick));
    ASSERT_TRUE(platform::testing::ClickTrayIcon(window, 21, kDoubleClick));
    const auto posted = TakePosted(window);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].hwnd, window);
    EXPECT_EQ(posted[0].message, kTrayMessage);
    // wParam carries the icon's ID and lParam the mouse message, which lets one callback message
    // serve several icons and events.
    EXPECT_EQ(posted[0].wParam, 21u);
    EXPECT_EQ(posted[0].lParam, static_cast<LPARAM>(kDoubleClick));
}

TEST(DropTest, OnlyAcceptingWindowsGetDropsAndQueriesFollowTheBufferRules) {
    const std::vector<std::string> files = {"/tmp/take one.wav", "/home/u/Caf\xC3\xA9.omv"};
    HWND window = MakeTestWindow();
    ASSERT_NE(window, nullptr);
    // The window has not asked for drops yet, so no drop handle is made and no message is posted.
    EXPECT_EQ(platform::testing::DropFiles(window, files), nullptr);
    EXPECT_TRUE(TakePosted(window).empty());
    DragAcceptFiles(window, TRUE);
    // Accepting is visible as the WS_EX_ACCEPTFILES style bit, and DragAcceptFiles with FALSE
    // clears that bit again at the end of the test.
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    EXPECT_TRUE(platform::testing::AcceptsDroppedFiles(window));
    HDROP drop = platform::testing::DropFiles(window, files);
    ASSERT_NE(drop, nullptr);
    const auto posted = TakePosted(window);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, static_cast<UINT>(WM_DROPFILES));
    EXPECT_EQ(posted[0].wParam, reinterpret_cast<WPARAM>(drop));

    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 2u);
    // Without a buffer the call returns the length needed, not counting the terminator: 3 for the
    // drive, 4 for "tmp\" and 12 for the name make 19. A caller has to add one when allocating.
    EXPECT_EQ(DragQueryFileW(drop, 0, nullptr, 0), 19u);  // Z:\tmp\take one.wav
    char16_t buffer[MAX_PATH];
    EXPECT_EQ(DragQueryFileW(drop, 0, buffer, MAX_PATH), 19u);
    EXPECT_EQ(std::u16string(buffer), u"Z:\\tmp\\take one.wav");
    // The buffer size includes the terminator, so room for 7 gives 6 characters, and the shortened
    // name is still terminated.
    EXPECT_EQ(DragQueryFileW(drop, 0, buffer, 7), 6u);
    EXPECT_EQ(std::u16string(buffer), u"Z:\\tmp");
    // Valid indexes are 0 and 1; one past the end gives length 0.
    EXPECT_EQ(DragQueryFileW(drop, 2, buffer, MAX_PATH), 0u);
    char narrow[MAX_PATH];
    // The narrow length counts ANSI bytes: 3 + 5 + 2 + 8 = 18, with the accented letter as a
    // single byte.
    EXPECT_EQ(DragQueryFileA(drop, 1, narrow, MAX_PATH), 18u);
    EXPECT_STREQ(narrow, "Z:\\home\\u\\Caf\xE9.omv");

    DragFinish(drop);
    // DragFinish ends the handle's life. A query on it afterwards reports no files.
    EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 0u);
    DragAcceptFiles(window, FALSE);
    EXPECT_FALSE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    EXPECT_FALSE(platform::testing::AcceptsDroppedFiles(window));
    EXPECT_EQ(platform::testing::DropFiles(window, files), nullptr);
}

TEST(DropTest, AcceptingDiesWithTheWindowAndTheStyleAloneCounts) {
    // A window made with the style accepts without DragAcceptFiles.
    HWND styled = MakeTestWindow(RECT{0, 0, 100, 100}, WS_OVERLAPPEDWINDOW, WS_EX_ACCEPTFILES);
    ASSERT_NE(styled, nullptr);
    EXPECT_TRUE(platform::testing::AcceptsDroppedFiles(styled));
    HDROP drop = platform::testing::DropFiles(styled, {"/tmp/a.wav"});
    ASSERT_NE(drop, nullptr);
    DragFinish(drop);

    HWND window = MakeTestWindow();
    DragAcceptFiles(window, TRUE);
    ASSERT_TRUE(platform::testing::AcceptsDroppedFiles(window));
    // The accepting state has to go with the window, otherwise a drop could still be made for a
    // dead handle.
    DestroyWindow(window);
    EXPECT_FALSE(platform::testing::AcceptsDroppedFiles(window));
    EXPECT_EQ(platform::testing::DropFiles(window, {"/tmp/a.wav"}), nullptr);
    DragAcceptFiles(window, TRUE);  // a dead window: nothing happens
    EXPECT_FALSE(platform::testing::AcceptsDroppedFiles(window));
}

TEST(VersionTest, OnlyFilesTestsProvideCarryVersionData) {
    const std::string host = platform::testing::TestFolderHost() + "/Derevuva.exe";
    // The file exists but has no version registered, which gives ERROR_RESOURCE_TYPE_NOT_FOUND. A
    // path that does not exist gives ERROR_FILE_NOT_FOUND, so the two cases can be told apart.
    std::ofstream(host) << "MZ";
    const std::u16string shown = platform::crt::FromHostPath(host);
    // A value other than zero, so the check below proves that the call cleared it even though it
    // failed.
    DWORD handle = 99;
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSizeW(shown.c_str(), &handle), 0u);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    EXPECT_EQ(GetFileVersionInfoSizeW(u"Z:\\no\\such.exe", nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // The version is registered under the host path, while the queries use the Z: form; both must
    // lead to the same entry. Copying byte by byte into UTF-16 is correct for an ASCII path.
    platform::testing::SetFileVersion(std::u16string(host.begin(), host.end()), 7, 5, 1, 2);
    std::u16string otherCase = shown;
    // Upper-casing the whole path checks that the lookup ignores case, as Windows file names do.
    for (auto& c : otherCase) c = towupper(c);
    const DWORD size = GetFileVersionInfoSizeW(otherCase.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<DWORD> block(size);  // twice the size, as the callers allocate
    // One byte less than the reported size is refused, not filled in part.
    EXPECT_FALSE(GetFileVersionInfoW(shown.c_str(), 0, size - 1, block.data()));
    ASSERT_TRUE(GetFileVersionInfoW(shown.c_str(), 0, size, block.data()));
    LPVOID value = nullptr;
    UINT length = 0;
    // The path "\" asks for the root block, the fixed-size VS_FIXEDFILEINFO.
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(info->dwSignature, static_cast<DWORD>(VS_FFI_SIGNATURE));
    // The four parts are packed in pairs, high word first: 7 and 5 make 0x00070005, 1 and 2 make
    // 0x00010002.
    EXPECT_EQ(HIWORD(info->dwFileVersionMS), 7);
    EXPECT_EQ(LOWORD(info->dwFileVersionMS), 5);
    EXPECT_EQ(HIWORD(info->dwFileVersionLS), 1);
    EXPECT_EQ(LOWORD(info->dwFileVersionLS), 2);
    EXPECT_FALSE(
        VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\FileVersion", &value, &length));
    // value still pointed at the root block from the query above; a failed query must reset it to
    // null.
    EXPECT_EQ(value, nullptr);
    std::vector<DWORD> junk(size, 0);
    // A block that GetFileVersionInfoW never filled has no valid header and must be rejected, not
    // read as version 0.
    EXPECT_FALSE(VerQueryValueW(junk.data(), u"\\", &value, &length));
    std::string narrowPath = platform::crt::Utf8FromUtf16(shown, false).value();
    EXPECT_EQ(GetFileVersionInfoSizeA(narrowPath.c_str(), nullptr), size);
    // The block was filled by the wide call and is read here by the narrow one, so both forms have
    // to share one layout.
    EXPECT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
}

}  // namespace
