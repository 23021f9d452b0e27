// The latency text of the input-assistant form and the shortest latency.
#include "app/preferences.h"

#include <gtest/gtest.h>

#include <string>

#include "app/globals.h"
#include "app/shell_fixture.h"

namespace {

TEST(MinimumLatency, IsTheWindowThatSeparatesLowSemitones) {
    EXPECT_DOUBLE_EQ(4096.0 / 22050.0, MinimumLatency());
}

class LatencyText : public shell_test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        RegisterProgramResources();
        page_ = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                                nullptr, nullptr);
        trackbar_ = CreateWindowExW(0, u"msctls_trackbar32", u"", WS_CHILD, 0, 0, 150, 20, page_,
                                    reinterpret_cast<HMENU>(1244), nullptr, nullptr);
        CreateWindowExW(0, u"Static", u"", WS_CHILD, 0, 30, 150, 20, page_,
                        reinterpret_cast<HMENU>(1245), nullptr, nullptr);
        SendMessageW(trackbar_, TBM_SETRANGE, FALSE, MAKELPARAM(0, 128));
        savedMode_ = g_applicationMode;
        g_iconDialogs[1] = page_;
    }
    void TearDown() override {
        g_iconDialogs[1] = nullptr;
        g_applicationMode = savedMode_;
        DestroyWindow(page_);
        ShellTest::TearDown();
    }
    std::u16string Label() {
        WCHAR text[64] = {};
        GetDlgItemTextW(page_, 1245, text, 64);
        return text;
    }
    HWND page_ = nullptr;
    HWND trackbar_ = nullptr;
    int32_t savedMode_ = 0;
};

TEST_F(LatencyText, TrackbarPositionShownInTenthsOfSeconds) {
    g_applicationMode = 0;
    const struct {
        int position;
        const char16_t* text;
    } cases[] = {{0, u"1.8 secs"}, {128, u"5.0 secs"}, {64, u"3.4 secs"}, {2, u"1.9 secs"}};
    for (const auto& row : cases) {
        SendMessageW(trackbar_, TBM_SETPOS, TRUE, row.position);
        ShowLatencyText();
        EXPECT_EQ(std::u16string(row.text), Label()) << row.position;
    }
    // The application form has no latency text.
    g_applicationMode = 1;
    SetDlgItemTextW(page_, 1245, u"");
    ShowLatencyText();
    EXPECT_EQ(u"", Label());
}

}  // namespace
