// The notation dialogs on an Xvfb display of their own, driven with XTest
// input from a thread of the test while the program's main loop runs: Key
// Signature and a tempo text from the score's Create menu, and the Text
// dialog's explanation line following what is typed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app/frame_setup.h"
#include "app/globals.h"
#include "app/notation_dialogs.h"
#include "app/program_entry.h"
#include "app/x11_shell_fixture.h"
#include "platform/testing.h"
#include "score/edit/insert_state.h"
#include "score/elements.h"
#include "model/globals.h"
#include "render/render.h"
#include "score/edit/internal/edit_tables.h"
#include "score/model.h"
#include "score/text/text_items.h"
#include "scorebuild/create_score.h"
#include "support/generated_piece.h"
#include "support/hang_guard.h"
#include "support/note_list_fixture.h"

// Xlib after the platform's headers: its macros would break them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace notation_dialogs_x11_test {

namespace t = platform::testing;

// Input from the test's own thread and display connection, with typing.
class Typist : public shell_test::Operator {
public:
    using Operator::Operator;
    // ASCII text on a US keyboard.
    void Type(const std::string& text) {
        for (char c : text) {
            switch (c) {
                case '<':
                    Chord({XK_Shift_L, XK_comma});
                    break;
                case '>':
                    Chord({XK_Shift_L, XK_period});
                    break;
                case '=':
                    Chord({XK_equal});
                    break;
                case ' ':
                    Chord({XK_space});
                    break;
                default:
                    Chord({static_cast<KeySym>(c)});
                    break;
            }
        }
    }
};

using shell_test::CentreOnScreen;
using shell_test::WaitUntil;

std::u16string ItemText(HWND dialog, int control) {
    WCHAR text[256] = {};
    GetDlgItemTextW(dialog, control, text, 256);
    return text;
}

// Selects the first chord of the page on the main thread, as a click on it
// would; the tables it reads belong to that thread.
constexpr UINT kSelectChord = WM_APP + 41;
std::atomic<int32_t> g_chordSelected{-1};
LRESULT CALLBACK SelectorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kSelectChord) {
        for (int32_t i = 0; i < g_objectCount; ++i) {
            const uint8_t* element = EditObjectElement(i);
            if (element && (element[0] & 7) == kElementChord) {
                g_selectionCount = 0;
                g_selectedObject = i;
                g_chordSelected = i;
                break;
            }
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class NotationDialogsOnX11 : public shell_test::X11ShellTest {};

// The keys are typed as soon as each dialog shows, with no click to give it
// the keys first: they reach the control the dialog focused.
TEST_F(NotationDialogsOnX11, KeySignatureFromTheMenuAndTheTextDialogsExplanation) {
    ASSERT_TRUE(StartUp(nullptr, "", false));
    const HWND frame = g_hwndFrame;
    const DWORD mainThread = GetCurrentThreadId();
    scorebuild_test::NoteListFixture fixture;
    ASSERT_TRUE(scorebuild_test::BuildTracksFromNoteList(scorebuild_test::GeneratedPiece(8), &fixture))
        << fixture.error;
    g_currentTrack = 0;
    CreateScore(false, nullptr, true, nullptr, nullptr, nullptr);
    ASSERT_GT(g_pageCount, 0);
    CreateScoreOutputWindow();
    ASSERT_TRUE(IsRealHandle(g_hwndScoreFrame));
    SendMessageW(g_hwndMdiClient, WM_MDISETMENU, reinterpret_cast<WPARAM>(g_hMenuScore), 0);
    DrawMenuBar(frame);
    g_insertObject = nullptr;
    g_selectedObject = -1;
    g_selectionCount = 0;
    g_chordSelected = -1;
    g_keySigCount = 1;
    g_keySigRadio = 1022;

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = SelectorProc;
    windowClass.lpszClassName = u"NotationChordSelector";
    RegisterClassExW(&windowClass);
    const HWND selector = CreateWindowExW(0, u"NotationChordSelector", u"", 0, 0, 0, 0, 0, nullptr,
                                          nullptr, nullptr, nullptr);
    ASSERT_NE(selector, nullptr);

    std::string failure;
    bool keyInserted = false;
    std::u16string explanation;
    std::thread user([&] {
        HWND dialog = nullptr;
        const auto fail = [&](const std::string& what) {
            failure = what;
            // A dialog left open would keep the main thread in its loop.
            if (dialog && IsWindow(dialog)) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
        };
        const auto field = [&](int control) {
            const std::u16string text = ItemText(dialog, control);
            return std::string(text.begin(), text.end());
        };
        Typist input(server_.name());
        if (!input.ok()) return fail("no display for the input");
        if (!WaitUntil([&] { return Viewable(frame); })) return fail("the frame shows");

        // Create > Key Signature > By Number...: Alt+C, K, N.
        input.MoveTo(CentreOnScreen(g_hwndScoreView));
        input.Chord({XK_Alt_L, XK_c});
        input.Chord({XK_k});
        input.Chord({XK_n});
        if (!WaitUntil(
                [&] { return (dialog = shell_test::FindShownOwnedWindow(frame, u"Key Signature")) != nullptr; }))
            return fail("the menu opens Key Signature");
        // The number field has the focus with its "1" selected.
        input.Type("3");
        if (!WaitUntil([&] { return ItemText(dialog, 1057) == u"3"; }))
            return fail("the number field reads " + field(1057));
        input.Click(CentreOnScreen(GetDlgItem(dialog, 1056)));
        if (!WaitUntil([&] { return IsDlgButtonChecked(dialog, 1056) == BST_CHECKED; }))
            return fail("the click checks Sharps");
        input.Chord({XK_Return});
        if (!WaitUntil([&] { return !IsWindow(dialog); })) return fail("Enter closes the dialog");
        keyInserted =
            g_insertObject == g_insertKeyBuffer && g_insertKeyBuffer[0] == KeySignatureByte(10);

        // Create > Text > Tempo... on a selected chord attaches the text to it
        // and opens the dialog at once; its words are explained as typed.
        if (!WaitUntil([&] {
                PostMessageW(selector, kSelectChord, 0, 0);
                return g_chordSelected >= 0;
            }))
            return fail("a chord of the page is selected");
        input.Chord({XK_Alt_L, XK_c});
        input.Chord({XK_x});
        input.Chord({XK_p});
        if (!WaitUntil([&] { return (dialog = shell_test::FindShownOwnedWindow(frame, u"Text")) != nullptr; }))
            return fail("the Text dialog opens");
        input.Type("<quarter> = 96");
        const std::u16string expected = u"Changes tempo to 96 quarter notes/min";
        if (!WaitUntil([&] { return (explanation = ItemText(dialog, 1138)) == expected; }))
            return fail("the explanation follows the text " + field(1027));
        input.Chord({XK_Return});
        if (!WaitUntil([&] { return !IsWindow(dialog); }))
            return fail("Enter closes the Text dialog");
        PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
    });
    RunMessageLoop();
    user.join();
    DestroyWindow(selector);
    EXPECT_EQ("", failure);
    EXPECT_TRUE(keyInserted) << "three sharps went to the score's insert";
    EXPECT_EQ(g_keySigCount, 3);
    EXPECT_EQ(g_keySigRadio, 1056);
    EXPECT_EQ(explanation, u"Changes tempo to 96 quarter notes/min");
    ASSERT_EQ(g_insertObject, g_insertItemBuffer);
    const auto stored = GetTextItemString(g_insertItemBuffer);
    ASSERT_TRUE(stored);
    EXPECT_EQ(std::u16string(stored.get()), u"\x04 = 96") << "the token stored as its symbol";
    EXPECT_EQ(g_insertItemBuffer[0] >> 3, 23);
    // The score holds the tempo text beside the chord.
    int tempoTexts = 0;
    for (int32_t i = 0; i < g_objectCount; ++i) {
        const uint8_t* element = EditObjectElement(i);
        if (!element || (element[0] & 7) != kElementItem || element[0] >> 3 != 23) continue;
        const auto text = GetTextItemString(element);
        if (text && std::u16string(text.get()) == u"\x04 = 96") ++tempoTexts;
    }
    EXPECT_EQ(tempoTexts, 1);
    ShutDown();
}

}  // namespace notation_dialogs_x11_test
