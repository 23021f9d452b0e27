// The score, scanned-page and handwriting windows, the floating panes, the
// symbol menu items and the splash over the headless program.
#include "app/document_windows.h"

#include <gtest/gtest.h>

#include <string>

#include "app/shell_fixture.h"
#include "app/symbol_menus.h"
#include "app/toolbars.h"
#include "app/version.h"
#include "app/view_buttons.h"
#include "app/view_routing.h"
#include "platform/testing.h"
#include "render/render.h"
#include "score/page/page_image.h"
#include "score/score_view.h"
#include "score/view/score_view_state.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/internal/testing.h"
#include "unicode/utils/toolpane.h"
#include "unicode/utils/winstate.h"

namespace {

namespace t = platform::testing;
using shell_test::ShellTest;

// Starts the whole program for each test and shuts it down after it. The window handles, page
// counts and view options are globals shared with the program, so the tests steer it by setting
// them and read the outcome from the same place.
class DocumentWindows : public ShellTest {
protected:
    // The base fixture has to be ready before StartUp. If StartUp fails, the test body is skipped
    // but TearDown still runs. The counts are cleared so that a test starts without a score page
    // unless it sets one.
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(StartUp(nullptr, "", false));
        t::PumpMessages();
        g_scoreIsSaved = 1;
        g_projectSaved = 1;
        g_pageCount = 0;
        g_currentPage = 0;
    }
    // A test may leave the score marked unsaved, and closing such a score asks a question. The
    // flag is therefore set back before ShutDown, and the base fixture goes last.
    void TearDown() override {
        g_scoreIsSaved = 1;
        g_pageCount = g_currentPage = 0;
        g_viewFullDetail = g_viewRhythmErrors = 0;
        ShutDown();
        ShellTest::TearDown();
    }
    static int MdiChildren() {
        int count = 0;
        for (HWND child = GetWindow(g_hwndMdiClient, GW_CHILD); child;
             child = GetWindow(child, GW_HWNDNEXT))
            ++count;
        return count;
    }
    // An entry of zero width counts as no button, so a key may still stand in the table while the
    // toolbar does not offer it.
    static bool HasKey(const ToolbarButton* buttons, int count, int key) {
        for (int i = 0; i < count; ++i)
            if (buttons[i].width > 0 && buttons[i].key == key) return true;
        return false;
    }
    // The simulated mouse works in screen coordinates, while the tests reckon from a window's
    // client area.
    static POINT ScreenPoint(HWND window, int x, int y) {
        POINT at{x, y};
        ClientToScreen(window, &at);
        return at;
    }
};

TEST_F(DocumentWindows, OpeningEachWindowTwiceActivatesTheFirst) {
    // The table holds addresses of the global handles, not their values, because the handles
    // change when create runs.
    struct Case {
        const char* what;
        void (*create)();
        HWND* frame;
        HWND* view;
    } cases[] = {
        {"score", CreateScoreOutputWindow, &g_hwndScoreFrame, &g_hwndScoreView},
        {"scanned page", CreateScannedPageWindow, &g_hwndScannedFrame, &g_hwndScannedView},
        {"handwriting", CreateHandwritingWindow, &g_hwndInkFrame, &g_hwndInkView},
    };
    for (const Case& c : cases) {
        const int before = MdiChildren();
        c.create();
        ASSERT_TRUE(IsRealHandle(*c.frame)) << c.what;
        ASSERT_TRUE(IsRealHandle(*c.view)) << c.what;
        EXPECT_EQ(GetParent(*c.view), *c.frame) << c.what;
        const HWND first = *c.frame;
        CreateHandwritingWindow();  // something else in front
        c.create();
        EXPECT_EQ(first, *c.frame) << c.what;
        EXPECT_EQ(first,
                  reinterpret_cast<HWND>(SendMessageW(g_hwndMdiClient, WM_MDIGETACTIVE, 0, 0)))
            << c.what;
        // The first round may add two children, the window itself and the handwriting window put
        // in front of it; a second copy would make three. Later rounds find the handwriting window
        // already open and add fewer, so this is an upper limit and not an exact count.
        EXPECT_LE(MdiChildren(), before + 2) << c.what;
    }
}

TEST_F(DocumentWindows, TheScoreWindowBuildsItsStripViewStripAndPanes) {
    CreateScoreOutputWindow();
    ASSERT_TRUE(IsRealHandle(g_hwndScoreView));
    EXPECT_TRUE(IsWindow(g_hwndScoreToolbar));
    EXPECT_TRUE(IsWindow(g_hwndOutImage));
    EXPECT_TRUE(IsWindow(g_hwndScorePageEdit));
    EXPECT_TRUE(IsWindow(g_hwndScorePageCount));
    // The panes are created together with the score window but stay hidden while there is no page,
    // so existence and visibility are checked apart.
    for (HWND pane : {g_hwndDetail, g_hwndNavigator, g_hwndKeypad}) {
        ASSERT_TRUE(IsWindow(pane));
        EXPECT_FALSE(IsWindowVisible(pane)) << "no score page yet";
    }
    ASSERT_EQ(2, g_scoreViewButtonCount);
    EXPECT_EQ(30, g_scoreViewButtons[0].key);
    EXPECT_EQ(40, g_scoreViewButtons[1].key);
    RECT frame{}, view{};
    GetClientRect(g_hwndScoreFrame, &frame);
    GetWindowRect(g_hwndScoreView, &view);
    // With the image strip hidden the view is 26 pixels lower in height than the frame's client
    // area.
    EXPECT_EQ(frame.bottom - 26, view.bottom - view.top) << "no image strip shown";
    // The panes go with the window; the handles come back to their pseudo values.
    const HWND detail = g_hwndDetail;
    // The pane's handle was copied beforehand because the close sets the global to null. Frame and
    // view do not become null but go back to a pseudo handle, so whether they are open has to be
    // asked with IsRealHandle and not by comparing with null.
    SendMessageW(g_hwndScoreFrame, WM_CLOSE, 0, 0);
    t::PumpMessages();
    EXPECT_FALSE(IsWindow(detail));
    EXPECT_EQ(PseudoHandle(1), g_hwndScoreFrame);
    EXPECT_EQ(PseudoHandle(1), g_hwndScoreView);
    EXPECT_EQ(nullptr, g_hwndDetail);
}

// The score window's own activation puts up the score's menus; it used to
// run before the window knew its handle and left the no-document bar.
TEST_F(DocumentWindows, TheScoreWindowShowsTheScoreMenus) {
    ASSERT_EQ(g_hMenuNoDocument, GetMenu(g_hwndFrame));
    CreateScoreOutputWindow();
    ASSERT_TRUE(IsRealHandle(g_hwndScoreFrame));
    EXPECT_EQ(g_hMenuScore, GetMenu(g_hwndFrame));
    SendMessageW(g_hwndScoreFrame, WM_CLOSE, 0, 0);
    t::PumpMessages();
    EXPECT_EQ(g_hMenuNoDocument, GetMenu(g_hwndFrame));
}

TEST_F(DocumentWindows, WithoutTheNotationProgramThereIsNoSendButton) {
    // This has to come before the windows are created, since it is their new toolbars that must
    // lack key 22. The other keys are checked to show that leaving one button out does not lose
    // its neighbours.
    utils_internal::ForgetNotationProgram();
    CreateScoreOutputWindow();
    CreateHandwritingWindow();
    EXPECT_FALSE(HasKey(g_scoreToolbarButtons, g_scoreToolbarCount, 22));
    EXPECT_FALSE(HasKey(g_inkToolbarButtons, g_inkToolbarCount, 22));
    for (int key : {19, 20, 26, 27, 28, 21, 49, 24, 29, 35})
        EXPECT_TRUE(HasKey(g_scoreToolbarButtons, g_scoreToolbarCount, key)) << key;
    EXPECT_TRUE(HasKey(g_inkToolbarButtons, g_inkToolbarCount, 47));
}

// Without pages the score toolbar's page-bound buttons and the keypad's
// value buttons are shaded; the page steps are shaded at the first and last
// page.
TEST_F(DocumentWindows, ButtonsAreShadedWithoutPagesAndThePageStepsAtTheEnds) {
    CreateScoreOutputWindow();
    // A missing button is reported as a failure of its own; the false returned with it would
    // otherwise pass wherever an unshaded button is expected.
    auto shaded = [](HWND strip, int key) {
        int count = 0;
        const ToolbarButton* buttons = ToolbarButtonsOfWindow(strip, &count);
        for (int i = 0; i < count; ++i)
            if (buttons[i].width > 0 && buttons[i].key == key)
                return buttons[i].state == kButtonShaded;
        ADD_FAILURE() << "no button with key " << key;
        return false;
    };
    auto keypadShaded = [] {
        int count = 0;
        const ToolbarButton* buttons = ToolbarButtonsOfWindow(g_hwndKeypad, &count);
        int n = 0;
        for (int i = 0; i < count; ++i) n += buttons[i].state == kButtonShaded;
        return n;
    };
    // Page 1 of 3 shades only the step back, page 3 only the step forward, and page 2 neither.
    // With no pages both steps are shaded, together with the page-bound buttons and seven on the
    // keypad.
    const struct {
        int32_t pages, current;
        bool previous, next, others;
        int keypad;
    } cases[] = {{0, 0, true, true, true, 7},
                 {3, 1, true, false, false, 0},
                 {3, 2, false, false, false, 0},
                 {3, 3, false, true, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.current << " of " << c.pages);
        g_pageCount = c.pages;
        g_currentPage = c.current;
        // Setting the two globals does not touch the buttons; this call works out their states
        // from the new values.
        UpdateScoreMenus();
        EXPECT_EQ(shaded(g_hwndScoreToolbar, 19), c.previous);
        EXPECT_EQ(shaded(g_hwndScoreToolbar, 20), c.next);
        for (int key : {21, 49, 24, 26, 27, 28, 29})
            EXPECT_EQ(shaded(g_hwndScoreToolbar, key), c.others) << key;
        EXPECT_FALSE(shaded(g_hwndScoreToolbar, 35)) << "Performance Mode needs no page";
        EXPECT_EQ(keypadShaded(), c.keypad);
    }
}

TEST_F(DocumentWindows, ClosingAnUnsavedScoreWithCancelKeepsTheWindow) {
    CreateScoreOutputWindow();
    const HWND frame = g_hwndScoreFrame;
    g_pageCount = g_currentPage = 1;
    g_scoreIsSaved = 0;
    // The answer is queued before the message that raises the question, because the box would come
    // up inside SendMessageW. The second question, below, needs an answer of its own.
    t::AnswerMessageBox(IDCANCEL);
    EXPECT_EQ(4096, SendMessageW(frame, WM_CLOSE, 0, 0));
    EXPECT_TRUE(IsWindow(frame));
    EXPECT_EQ(frame, g_hwndScoreFrame);
    EXPECT_TRUE(IsWindow(g_hwndDetail));
    t::AnswerMessageBox(IDCANCEL);
    // Returning 0 to this message refuses the end of the Windows session, so Cancel keeps the
    // score there too.
    EXPECT_EQ(0, SendMessageW(frame, WM_QUERYENDSESSION, 0, 0));
    EXPECT_TRUE(IsWindow(frame));
}

TEST_F(DocumentWindows, WheelScrollsZoomsAndTurnsSideways) {
    CreateScoreOutputWindow();
    const HWND view = g_hwndScoreView;
    // No page is loaded that would give the view something to scroll, so the limits are set by
    // hand.
    g_scoreMaxScrollX = 500;
    g_scoreMaxScrollY = 400;
    g_scoreScrollX = g_scoreScrollY = 0;
    RECT client{};
    GetClientRect(view, &client);
    const POINT at = ScreenPoint(view, client.right / 2, client.bottom / 2);
    // One notch of the wheel is 120 and moves the score by 48; a negative turn scrolls down. The
    // -240 below is two notches and gives 96 sideways. The turn of 1200 would go back 480 from 48
    // and stops at 0.
    t::Wheel(at, -120);
    t::PumpMessages();
    EXPECT_EQ(48, g_scoreScrollY);
    EXPECT_EQ(0, g_scoreScrollX);
    t::KeyDown(VK_SHIFT);
    t::Wheel(at, -240);
    t::PumpMessages();
    t::KeyUp(VK_SHIFT);
    EXPECT_EQ(96, g_scoreScrollX) << "Shift turns the wheel sideways";
    EXPECT_EQ(48, g_scoreScrollY);
    t::Wheel(at, 1200);
    t::PumpMessages();
    EXPECT_EQ(0, g_scoreScrollY) << "clamped at the top";
    // The registered wheel message carries its delta in the low word.
    SendMessageW(view, g_wheelMessage, static_cast<WPARAM>(static_cast<uint16_t>(-120)), 0);
    // The cast leaves 65416 in the low word, which has to be read as a signed 16-bit number to
    // become -120 again, one notch down.
    EXPECT_EQ(48, g_scoreScrollY);

    // The strip moves with the sideways scroll: its paint gets the offset.
    g_scoreScrollX = 0;
    // SB_LINEDOWN has the same value as SB_LINERIGHT, so in a horizontal message it means one step
    // of 16 to the right.
    SendMessageW(view, WM_HSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(16, g_scoreScrollX);
    SendMessageW(view, WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(400, g_scoreScrollY);
}

TEST_F(DocumentWindows, ControlWheelZoomsTheScore) {
    CreateScoreOutputWindow();
    g_pageCount = g_currentPage = 1;
    const double before = g_scoreZoom;
    RECT client{};
    GetClientRect(g_hwndScoreView, &client);
    // Control has to be down while the wheel message is handled, not just when it is made, so the
    // messages are pumped before the key is let go.
    t::KeyDown(VK_CONTROL);
    t::Wheel(ScreenPoint(g_hwndScoreView, client.right / 2, client.bottom / 2), 120);
    t::PumpMessages();
    t::KeyUp(VK_CONTROL);
    // One notch multiplies the zoom by 4/3: a zoom of 0.75 would become 1.
    EXPECT_NEAR(before * 4.0 / 3.0, g_scoreZoom, 1e-6);
    EXPECT_EQ(0, g_scoreScrollY) << "a zoom does not scroll";
}

// Bit 29 of the last argument tells that Alt is down, as Windows sets it for such a key press.
TEST_F(DocumentWindows, AltDigitsAreSwallowed) {
    CreateScoreOutputWindow();
    for (WPARAM c : {u'0', u'1', u'2'})
        EXPECT_EQ(0, SendMessageW(g_hwndScoreFrame, WM_SYSCHAR, c, 1 << 29)) << char(c);
}

TEST_F(DocumentWindows, AScannedPageWithoutItsImageClosesAtItsNextPaint) {
    g_showScannedPageWarning = 0;
    g_pageImage = PageImageStore{};
    CreateScannedPageWindow();
    ASSERT_TRUE(IsRealHandle(g_hwndScannedView));
    // The handle is kept because closing puts the global back to its pseudo value, and IsWindow
    // must be asked about the old window.
    const HWND frame = g_hwndScannedFrame;
    InvalidateRect(g_hwndScannedView, nullptr, FALSE);
    // Forces the paint at once. The checks follow only after the pump, so the window may close
    // inside the paint or by a message posted from it.
    UpdateWindow(g_hwndScannedView);
    t::PumpMessages();
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_EQ(PseudoHandle(2), g_hwndScannedFrame);
    EXPECT_EQ(PseudoHandle(2), g_hwndScannedView);
    EXPECT_EQ(nullptr, g_hwndScannedToolbar);
}

TEST_F(DocumentWindows, TheScannedStripKeepsItsOwnButtons) {
    CreateScannedPageWindow();
    ASSERT_TRUE(IsWindow(g_hwndScannedToolbar));
    int count = 0;
    const ToolbarButton* buttons = ToolbarButtonsOfWindow(g_hwndScannedToolbar, &count);
    // Compares addresses, not contents: the strip has to use the scanned page's own table, and a
    // copy of the same buttons would not do.
    ASSERT_EQ(g_scannedToolbarButtons, buttons);
    EXPECT_TRUE(HasKey(buttons, count, 38));
    EXPECT_NE(g_hwndScannedToolbar, g_hwndWaveToolbar);
}

// Closing one document window leaves the others' handles alone: a new score
// closes the old one, and the track window's strip must still answer its
// buttons ("3. Create Score" among them) afterwards.
TEST_F(DocumentWindows, ClosingTheScoreOrPageWindowKeepsTheTrackWindowsHandles) {
    struct Case {
        const char* what;
        void (*create)();
        HWND* view;
    } cases[] = {
        {"score", CreateScoreOutputWindow, &g_hwndScoreView},
        {"scanned page", CreateScannedPageWindow, &g_hwndScannedView},
        {"handwriting", CreateHandwritingWindow, &g_hwndInkView},
    };
    CreateWaveviewWindow();
    ASSERT_TRUE(IsRealHandle(g_hwndWaveFrame));
    // The handles are copied while the track window is the only one opened by the test, and each
    // round compares with these copies. Damage done by one close would therefore also show in the
    // rounds after it.
    const HWND trackFrame = g_hwndWaveFrame, trackView = g_hwndWaveview;
    const HWND strip = g_hwndWaveToolbar;
    ASSERT_TRUE(IsWindow(strip));
    for (const Case& c : cases) {
        c.create();
        ASSERT_TRUE(IsRealHandle(*c.view)) << c.what;
        Window_Close(*c.view);
        t::PumpMessages();
        EXPECT_EQ(trackFrame, g_hwndWaveFrame) << c.what;
        EXPECT_EQ(trackView, g_hwndWaveview) << c.what;
        EXPECT_EQ(strip, g_hwndWaveToolbar) << c.what;
        // An unchanged handle is not enough: the lookup by window must still lead to the track
        // window's own button table.
        int count = 0;
        EXPECT_EQ(g_waveToolbarButtons, ToolbarButtonsOfWindow(strip, &count)) << c.what;
    }
}

// ---- Panes

class Panes : public DocumentWindows {
protected:
    // Page and option are set before the score window is created, because a pane stays hidden
    // without a page. This way the detail pane is already visible when a test begins.
    void SetUp() override {
        DocumentWindows::SetUp();
        g_pageCount = g_currentPage = 1;
        g_viewFullDetail = 1;
        CreateScoreOutputWindow();
        ASSERT_TRUE(IsWindow(g_hwndDetail));
    }
};

TEST_F(Panes, TheCloseBoxHidesAndTheCommandShowsAgainInPlace) {
    ASSERT_TRUE(IsWindowVisible(g_hwndDetail));
    RECT before{};
    GetWindowRect(g_hwndDetail, &before);
    EXPECT_EQ(1, SendMessageW(g_hwndDetail, WM_CLOSE, 0, 0));
    EXPECT_TRUE(IsWindow(g_hwndDetail)) << "hidden, never destroyed";
    EXPECT_FALSE(IsWindowVisible(g_hwndDetail));
    EXPECT_EQ(0, g_viewFullDetail);
    // The command turns the option back on and shows the window that was only hidden, which is why
    // its place and size are the same as before.
    SendMessageW(g_hwndFrame, WM_COMMAND, 42011, 0);
    EXPECT_EQ(1, g_viewFullDetail);
    EXPECT_TRUE(IsWindowVisible(g_hwndDetail));
    RECT after{};
    GetWindowRect(g_hwndDetail, &after);
    EXPECT_EQ(before.left, after.left);
    EXPECT_EQ(before.top, after.top);
    EXPECT_EQ(before.right - before.left, after.right - after.left);
    EXPECT_EQ(before.bottom - before.top, after.bottom - after.top);

    // The rhythm-errors pane flips its own option.
    g_viewRhythmErrors = 1;
    EXPECT_EQ(1, SendMessageW(g_hwndNavigator, WM_CLOSE, 0, 0));
    EXPECT_EQ(0, g_viewRhythmErrors);
    // Closing one pane must leave the other's option alone.
    EXPECT_EQ(1, g_viewFullDetail);
}

TEST_F(Panes, DeactivatingTheScoreWindowHidesThemAndActivatingShowsThem) {
    ASSERT_TRUE(IsWindowVisible(g_hwndDetail));
    // Opening the handwriting window takes the activation from the score window. The later
    // CreateScoreOutputWindow makes no new window but activates the one already there.
    CreateHandwritingWindow();
    EXPECT_FALSE(IsWindowVisible(g_hwndDetail));
    CreateScoreOutputWindow();
    EXPECT_TRUE(IsWindowVisible(g_hwndDetail));
    EXPECT_FALSE(IsWindowVisible(g_hwndNavigator)) << "its option is off";
}

// The click sets the outer size to 170 by 220 plus the small caption, whatever it was before. The
// record keeps the width without the frame: 170 - 6 = 164.
TEST_F(Panes, ControlClickResizesTheDetailPane) {
    RECT client{};
    GetClientRect(g_hwndDetail, &client);
    t::KeyDown(VK_CONTROL);
    t::Click(VK_LBUTTON, ScreenPoint(g_hwndDetail, client.right / 2, client.bottom / 2));
    t::PumpMessages();
    t::KeyUp(VK_CONTROL);
    RECT window{};
    GetWindowRect(g_hwndDetail, &window);
    EXPECT_EQ(170, window.right - window.left);
    EXPECT_EQ(220 + GetSystemMetrics(SM_CYSMCAPTION), window.bottom - window.top);
    // The record follows the window, less its frame.
    EXPECT_EQ(164, g_detailPane.width);
}

TEST_F(Panes, ReleasingTheCaptionGivesTheFocusBackToTheView) {
    SetFocus(g_hwndDetail);
    // The flag is set by hand because no press on the caption is simulated; the release must clear
    // it and move the focus.
    g_paneCaptionHeld = 1;
    SendMessageW(g_hwndDetail, WM_NCLBUTTONUP, HTCAPTION, 0);
    EXPECT_EQ(g_hwndScoreView, GetFocus());
    EXPECT_EQ(0, g_paneCaptionHeld);
}

// ---- Symbol menus

TEST(SymbolMenus, ItemsMeasureBySizeAndOthersAreNotTheirs) {
    // The identifiers give the size: those from 52000 are 25 by 27, those from 54000 are 25 by 35.
    // 51999 and 54100 lie outside both groups and must be refused.
    struct Case {
        UINT id;
        bool theirs;
        UINT width, height;
    } cases[] = {
        {54000, true, 25, 35}, {54008, true, 25, 35}, {52000, true, 25, 27},
        {52006, true, 25, 27}, {51999, false, 7, 7},  {54100, false, 7, 7},
    };
    for (const Case& c : cases) {
        MEASUREITEMSTRUCT item{};
        item.CtlType = ODT_MENU;
        item.itemID = c.id;
        // Both sizes start at 7, a value no symbol item has, so an item that is not measured can
        // be seen to keep it.
        item.itemWidth = item.itemHeight = 7;
        EXPECT_EQ(c.theirs, MeasureSymbolMenuItem(&item)) << c.id;
        EXPECT_EQ(c.width, item.itemWidth) << c.id;
        EXPECT_EQ(c.height, item.itemHeight) << c.id;
    }
}

// With the program started, as during menu tracking.
class SymbolDrawing : public DocumentWindows {
protected:
    // The bitmap is made from the screen's context. A new memory context holds a monochrome
    // bitmap, and one made to match it could not show the colours that Count looks for.
    void SetUp() override {
        DocumentWindows::SetUp();
        bitmap_ = CreateCompatibleBitmap(screen_, 25, 35);
        dc_ = CreateCompatibleDC(screen_);
        old_ = SelectObject(dc_, bitmap_);
    }
    // A bitmap cannot be deleted while it is selected in a context, so the old one goes back
    // first. The contexts follow, and the program is shut down last.
    void TearDown() override {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
        ReleaseDC(nullptr, screen_);
        DocumentWindows::TearDown();
    }
    // How many pixels of the item show the colour.
    int Count(COLORREF colour) {
        // Colours must match exactly, so a pixel blended between text and background counts for
        // neither.
        int n = 0;
        for (int y = 0; y < 35; ++y)
            for (int x = 0; x < 25; ++x)
                if (GetPixel(dc_, x, y) == colour) ++n;
        return n;
    }
    bool Draw(UINT id, bool selected) {
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_MENU;
        item.itemID = id;
        item.itemState = selected ? ODS_SELECTED : 0;
        item.hDC = dc_;
        item.rcItem = RECT{0, 0, 25, 35};
        return DrawSymbolMenuItem(&item);
    }
    HDC screen_ = GetDC(nullptr);
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

TEST_F(SymbolDrawing, ASelectedSymbolIsDrawnInTheHighlightColours) {
    // Four different colours are set so that each counted pixel can be put down to one role,
    // background or text, selected or not.
    t::SetSystemColor(COLOR_HIGHLIGHT, RGB(0, 0, 128));
    t::SetSystemColor(COLOR_HIGHLIGHTTEXT, RGB(255, 255, 0));
    t::SetSystemColor(COLOR_MENU, RGB(240, 240, 240));
    t::SetSystemColor(COLOR_MENUTEXT, RGB(0, 0, 0));
    EXPECT_FALSE(Draw(54000, true)) << "symbol items answer false";
    // The item has 875 pixels, so the background must cover more than 437 of them.
    EXPECT_GT(Count(RGB(0, 0, 128)), 25 * 35 / 2) << "the highlight background";
    EXPECT_GT(Count(RGB(255, 255, 0)), 5) << "the segno in the highlight text colour";
    EXPECT_EQ(0, Count(RGB(240, 240, 240)));

    EXPECT_FALSE(Draw(54007, false));
    EXPECT_GT(Count(RGB(240, 240, 240)), 25 * 35 / 2);
    EXPECT_GT(Count(RGB(0, 0, 0)), 5) << "the pedal mark in the menu text colour";
    // This item is drawn over the first one without clearing in between, so the count of 0 also
    // shows that the old symbol was painted over.
    EXPECT_EQ(0, Count(RGB(255, 255, 0)));
}

TEST_F(SymbolDrawing, OtherItemsAreLeftAlone) {
    // Draw answers false for symbol items too, so its result tells nothing here. The marked pixel
    // does: it would change if the item's background were filled.
    SetPixel(dc_, 3, 3, RGB(1, 2, 3));
    EXPECT_FALSE(Draw(53000, false));
    EXPECT_EQ(RGB(1, 2, 3), GetPixel(dc_, 3, 3));
}

// ---- Splash

TEST(Splash, TheVersionLineIsVersionAndTheProgramsVersion) {
    RegisterProgramResources();
    WCHAR line[64];
    FormatSplashVersion(line, 64);
    EXPECT_EQ(std::u16string(u"Version ") + kProgramVersion, std::u16string(line));
}

TEST(Splash, PaintsTheVersionLineAtItsPlace) {
    RegisterProgramResources();
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = SplashWndProc;
    windowClass.lpszClassName = u"SplashUnderTest";
    RegisterClassExW(&windowClass);
    HWND splash = CreateWindowExW(0, u"SplashUnderTest", u"", WS_POPUP | WS_VISIBLE, 0, 0, 475, 386,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(splash);
    // Marks the whole window for painting and UpdateWindow then paints it at once, so that
    // LastPaint has a finished drawing to describe.
    InvalidateRect(splash, nullptr, TRUE);
    UpdateWindow(splash);
    const std::string list = t::gdi::Describe(t::gdi::LastPaint(splash));
    WCHAR line[64];
    FormatSplashVersion(line, 64);
    const std::u16string text(line);
    // The description is plain text of what was drawn, so finding the version line in it shows
    // that the line was painted, not merely formatted.
    EXPECT_NE(std::string::npos, list.find(std::string(text.begin(), text.end()))) << list;
    EXPECT_NE(std::string::npos, list.find("20")) << list;
    DestroyWindow(splash);
}

}  // namespace
