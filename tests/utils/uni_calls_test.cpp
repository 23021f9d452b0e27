// The shell and multimedia wrappers in both forms: the wide form passes its
// texts through, the narrow form converts them to code page 1252 and back,
// cut to the fields and buffers that the narrow calls have.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/resources/version.h"
#include "platform/testing.h"
#include "support/signals.h"
#include "support/temp_shared_folder.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/uni_media.h"
#include "unicode/utils/uni_shell.h"
#include "utils/utils_fixtures.h"

namespace {

// Selects which of the two call paths a test run takes through the wrappers.
enum class Form { Wide, Narrow };

// Runs every test body once per form. Expectations that depend on the form go through Expected;
// the others must hold for both.
class UniCalls : public ::testing::TestWithParam<Form> {
protected:
    void SetUp() override {
        // Must come before the first OS_UseWideApi call of the test, because the library keeps the
        // outcome of its version probe until the reset.
        if (GetParam() == Form::Narrow) utils_test::SetDiagnosticsVersion(u"Win9X");
        // Stops the test if the form was not switched; otherwise both runs could take the same
        // path and still pass.
        ASSERT_EQ(GetParam() == Form::Wide ? 1 : 0, OS_UseWideApi());
    }
    // Code page 1252 keeps é and ü; a note sign has no narrow form.
    std::u16string Expected(const std::u16string& wide) const {
        if (GetParam() == Form::Wide) return wide;
        std::u16string narrow = wide;
        // Replaces one character by one, so the length stays the same: the note sign becomes a
        // question mark and é is left alone.
        for (auto& c : narrow)
            if (c == u'\u266B') c = u'?';
        return narrow;
    }
};

TEST_P(UniCalls, NotifyIconCarriesTipAndBalloonCutToTheirFields) {
    HWND window = utils_test::CreateTestWindow();
    NOTIFYICONDATAW data{};
    data.cbSize = NOTIFYICONDATAW_SIZE;
    data.hWnd = window;
    data.uID = 7;
    data.uFlags = NIF_MESSAGE | NIF_TIP;
    data.uCallbackMessage = WM_APP + 3;
    const std::u16string tip = u"Melvanta \u266B caf\u00E9";
    // u16string::copy writes no terminator. The text ends properly because the structure was
    // zeroed when it was declared.
    tip.copy(data.szTip, tip.size());
    ASSERT_TRUE(UniShellNotifyIcon(NIM_ADD, &data));
    auto icons = platform::testing::TrayIcons();
    ASSERT_EQ(1u, icons.size());
    EXPECT_EQ(window, icons[0].window);
    EXPECT_EQ(7u, icons[0].id);
    EXPECT_EQ(UINT(WM_APP + 3), icons[0].callbackMessage);
    EXPECT_EQ(Expected(tip), icons[0].tip);

    // A full-length tip keeps 127 characters and its terminator.
    const std::u16string longTip(127, u'\u00FC');
    longTip.copy(data.szTip, longTip.size());
    // Index 127 is the last element of the 128-character field, so 127 characters and the
    // terminator fill it exactly.
    data.szTip[127] = 0;
    data.uFlags = NIF_TIP | NIF_INFO;
    const std::u16string text = u"Recording \u266B stopped";
    const std::u16string title = u"\u00C9tat";
    text.copy(data.szInfo, text.size());
    title.copy(data.szInfoTitle, title.size());
    data.uTimeout = 5000;
    data.dwInfoFlags = NIIF_INFO;
    // The icon is found again by its window and id, so the list still holds one entry, now with
    // the new tip.
    ASSERT_TRUE(UniShellNotifyIcon(NIM_MODIFY, &data));
    icons = platform::testing::TrayIcons();
    ASSERT_EQ(1u, icons.size());
    // Compared without Expected because ü has a single-byte form in code page 1252: 127 characters
    // become 127 bytes and come back unchanged. The É in the title is kept for the same reason.
    EXPECT_EQ(longTip, icons[0].tip);
    const auto balloons = platform::testing::TrayBalloons();
    ASSERT_EQ(1u, balloons.size());
    EXPECT_EQ(Expected(text), balloons[0].text);
    EXPECT_EQ(title, balloons[0].title);
    EXPECT_EQ(5000u, balloons[0].timeoutMs);
    EXPECT_EQ(DWORD(NIIF_INFO), balloons[0].infoFlags);

    ASSERT_TRUE(UniShellNotifyIcon(NIM_DELETE, &data));
    EXPECT_TRUE(platform::testing::TrayIcons().empty());
    EXPECT_FALSE(UniShellNotifyIcon(NIM_DELETE, &data)) << "already gone";
    EXPECT_FALSE(UniShellNotifyIcon(NIM_ADD, nullptr));
    DestroyWindow(window);
}

TEST_P(UniCalls, MciErrorTextsAndUnknownCodes) {
    // The call takes no length, so the buffer has to be as large as kMciErrorTextChars says.
    WCHAR text[kMciErrorTextChars];
    ASSERT_TRUE(UniMciGetErrorString(MCIERR_FILE_NOT_FOUND, text));
    EXPECT_EQ(std::u16string(u"Cannot find the specified file. Make sure the path and filename are "
                             u"correct."),
              text);
    // Every code the platform defines has its own text.
    for (const MCIERROR code :
         {MCIERR_INVALID_DEVICE_ID, MCIERR_UNRECOGNIZED_COMMAND, MCIERR_HARDWARE,
          MCIERR_INVALID_DEVICE_NAME, MCIERR_OUT_OF_MEMORY, MCIERR_CANNOT_LOAD_DRIVER,
          MCIERR_MISSING_PARAMETER, MCIERR_UNSUPPORTED_FUNCTION, MCIERR_OUTOFRANGE_VALUE,
          MCIERR_FLAGS_NOT_COMPATIBLE, MCIERR_FILE_NOT_SAVED, MCIERR_INVALID_FILE,
          MCIERR_WAVE_OUTPUTSINUSE, MCIERR_WAVE_OUTPUTSUNSUITABLE}) {
        SCOPED_TRACE(code);
        text[0] = u'x';
        EXPECT_TRUE(UniMciGetErrorString(code, text));
        // Asks only for more than 10 characters, so the wording of these messages may change
        // without breaking the test.
        EXPECT_GT(std::u16string(text).size(), 10u);
    }
    // The x makes the next check meaningful: for an unknown code the wrapper itself must write an
    // empty string besides returning FALSE.
    text[0] = u'x';
    EXPECT_FALSE(UniMciGetErrorString(MCIERR_BASE + 250, text));
    EXPECT_EQ(u'\0', text[0]);
    EXPECT_FALSE(UniMciGetErrorString(MCIERR_HARDWARE, nullptr));
}

TEST_P(UniCalls, VersionOfAFileAndOfTheProgramItself) {
    test_signals::TempSharedFolder folder;
    // The same name is written twice, as UTF-8 bytes for the file helper and as UTF-16 for the
    // Windows call.
    const std::string file = folder.file("D\xC3\xA9r\xC3\xA9vuva.exe");  // "Dérévuva.exe"
    ASSERT_TRUE(test_signals::WriteFile(file, {0x4D, 0x5A}));
    const std::u16string path =
        test_signals::SystemPath(folder.shared()) + u"\\D\u00E9r\u00E9vuva.exe";
    // The version numbers come from this call, not from the two bytes in the file; plain.exe below
    // has the same content and reports no version.
    platform::testing::SetFileVersion(path, 4, 2, 17, 9);

    struct Case {
        std::u16string path;
        WORD words[4];
    };
    RegisterProgramVersion();
    WCHAR own[MAX_PATH];
    const DWORD ownLength = GetModuleFileNameW(nullptr, own, MAX_PATH);
    ASSERT_GT(ownLength, 0u);
    for (const Case& c : {Case{path, {4, 2, 17, 9}}, Case{std::u16string(own), {1, 0, 0, 0}}}) {
        // Starts at 99 so that the later check for 0 shows that the call really wrote to it.
        DWORD handle = 99;
        const DWORD size = UniGetFileVersionInfoSize(c.path.c_str(), &handle);
        ASSERT_GT(size, 0u);
        EXPECT_EQ(0u, handle);
        // The block is twice the reported size, and the read call gets the same doubled length, so
        // the length passed never exceeds the buffer.
        std::vector<uint8_t> block(size * 2);
        ASSERT_TRUE(UniGetFileVersionInfo(c.path.c_str(), size * 2, block.data()));
        // Will point into block and is not freed separately, so it may be used only while block
        // exists.
        VS_FIXEDFILEINFO* info = nullptr;
        UINT length = 0;
        ASSERT_TRUE(
            UniVerQueryValue(block.data(), u"\\", reinterpret_cast<void**>(&info), &length));
        ASSERT_NE(nullptr, info);
        EXPECT_EQ(sizeof(VS_FIXEDFILEINFO), length);
        // Each half packs two words, the higher one first: 4, 2 gives 0x00040002 and 17, 9 gives
        // 0x00110009.
        EXPECT_EQ(DWORD(c.words[0]) << 16 | c.words[1], info->dwFileVersionMS);
        EXPECT_EQ(DWORD(c.words[2]) << 16 | c.words[3], info->dwFileVersionLS);
        EXPECT_FALSE(UniVerQueryValue(block.data(), u"\\StringFileInfo",
                                      reinterpret_cast<void**>(&info), &length));
    }
    // A file without a version resource, and one that does not exist.
    const std::string plain = folder.file("plain.exe");
    ASSERT_TRUE(test_signals::WriteFile(plain, {0x4D, 0x5A}));
    DWORD handle = 0;
    EXPECT_EQ(0u, UniGetFileVersionInfoSize(test_signals::SystemPath(plain).c_str(), &handle));
    EXPECT_EQ(0u, UniGetFileVersionInfoSize(u"Z:\\no\\such\\file.exe", &handle));
    // Belongs to the failed call just above, so no other system call may be put between the two.
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST_P(UniCalls, DroppedFileNamesCountsAndShortBuffers) {
    HWND window = utils_test::CreateTestWindow();
    DragAcceptFiles(window, TRUE);
    // The names are UTF-8 here. The literal is split before "e.wav" because a hex escape takes
    // every hex digit that follows, and the e would otherwise become part of \x9F.
    const HDROP drop = platform::testing::DropFiles(window, {"Z:\\music\\Gr\xC3\xBC\xC3\x9F"
                                                             "e.wav",
                                                             "Z:\\music\\b.mid"});
    ASSERT_NE(nullptr, drop);
    // The index 0xFFFFFFFF asks for the number of files. With a real index and a null buffer, as
    // below, the result is the length of the name without its terminator.
    EXPECT_EQ(2u, UniDragQueryFile(drop, 0xFFFFFFFF, nullptr, 0));
    const std::u16string first = u"Z:\\music\\Gr\u00FC\u00DFe.wav";
    EXPECT_EQ(first.size(), UniDragQueryFile(drop, 0, nullptr, 0));
    WCHAR name[MAX_PATH];
    EXPECT_EQ(first.size(), UniDragQueryFile(drop, 0, name, MAX_PATH));
    EXPECT_EQ(first, name);
    // A short buffer gets the start of the name and its terminator.
    WCHAR shortName[6];
    // Six elements hold five characters and the terminator, so the result is Z:\mu.
    UniDragQueryFile(drop, 0, shortName, 6);
    EXPECT_EQ(first.substr(0, 5), shortName);
    EXPECT_EQ(0u, UniDragQueryFile(drop, 5, name, MAX_PATH)) << "no sixth file";
    // Frees the drop handle, so it has to follow the last query.
    DragFinish(drop);
    DestroyWindow(window);
}

TEST_P(UniCalls, MmioOpensAPathWithAccents) {
    test_signals::TempSharedFolder folder;
    const std::string file = folder.file("\xC3\xA9t\xC3\xA9.wav");  // "été.wav"
    ASSERT_TRUE(test_signals::WriteFile(
        file, test_signals::WavOf(test_signals::Tone(8000, 0.1, {440}, 0.3), 8000, 1, 16)));
    // Both accented letters exist in code page 1252, so the narrow form can open the file too.
    const std::u16string path = test_signals::SystemPath(folder.shared()) + u"\\\u00E9t\u00E9.wav";
    HMMIO handle = UniMmioOpen(path.c_str(), nullptr, MMIO_READ | MMIO_ALLOCBUF);
    ASSERT_NE(nullptr, handle);
    MMCKINFO riff{};
    // MMIO_FINDRIFF looks for a RIFF chunk of this form type. Finding it shows that the handle
    // reads the file's contents and not merely that the open succeeded.
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    EXPECT_EQ(MMSYSERR_NOERROR, mmioDescend(handle, &riff, nullptr, MMIO_FINDRIFF));
    mmioClose(handle, 0);
    EXPECT_EQ(nullptr, UniMmioOpen(u"Z:\\no\\such\\file.wav", nullptr, MMIO_READ));
}

// The lambda names the runs, which gives test names such as
// BothForms/UniCalls.MmioOpensAPathWithAccents/Narrow.
INSTANTIATE_TEST_SUITE_P(BothForms, UniCalls, ::testing::Values(Form::Wide, Form::Narrow),
                         [](const auto& info) {
                             return info.param == Form::Wide ? "Wide" : "Narrow";
                         });

}  // namespace
