/*
 * Registers a window class whose procedure appends each message, with its thread id, to one shared
 * vector before default handling. Log hands out a copy of that vector, and Only and MessagesOf
 * filter such a copy in arrival order, so no caller holds the lock while reading. MakeWindow
 * registers the class on demand, and a static object hooks Clear into the test reset.
 */
#include "recorder.h"

#include "platform/testing.h"

namespace user_test {

namespace {
std::mutex g_mutex;
std::vector<Seen> g_recordedMessages;

LRESULT CALLBACK RecorderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    {
        // The lock ends before DefWindowProcW, which can send further messages to this same
        // procedure. The mutex is not recursive, so holding it there would deadlock.
        std::lock_guard<std::mutex> lock(g_mutex);
        g_recordedMessages.push_back(Seen{hwnd, message, wParam, lParam, GetCurrentThreadId()});
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
}  // namespace

std::vector<Seen> Log() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_recordedMessages;
}

void Clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_recordedMessages.clear();
}

std::vector<std::pair<HWND, UINT>> Only(std::initializer_list<UINT> messages) {
    std::vector<std::pair<HWND, UINT>> out;
    for (const Seen& s : Log())
        for (UINT m : messages)
            if (s.message == m) out.emplace_back(s.hwnd, s.message);
    return out;
}

std::vector<UINT> MessagesOf(HWND hwnd, std::initializer_list<UINT> messages) {
    std::vector<UINT> out;
    for (const Seen& s : Log())
        for (UINT m : messages)
            if (s.hwnd == hwnd && s.message == m) out.push_back(m);
    return out;
}

const char16_t* RecorderClass(UINT style) {
    const char16_t* name = (style & CS_DBLCLKS) ? u"RecorderDbl" : u"Recorder";
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = style;
    wc.lpfnWndProc = RecorderProc;
    wc.cbWndExtra = 16;
    wc.lpszClassName = name;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    RegisterClassExW(&wc);  // fails harmlessly when already registered
    return name;
}

HWND MakeWindow(DWORD style, HWND parent, int id, DWORD exStyle, RECT r) {
    // The rectangle holds edges, but creation wants a size: 10 to 310 gives a width of 300. For a
    // child window the menu argument carries its control id.
    return CreateWindowExW(exStyle, RecorderClass(), u"recorded", style, r.left, r.top,
                           r.right - r.left, r.bottom - r.top, parent, (HMENU)(intptr_t)id, nullptr,
                           nullptr);
}

int Pump() {
    return platform::testing::PumpMessages();
}

INT_PTR CALLBACK QuietDialog(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG;
}

// The log belongs to one test.
struct ClearOnReset {
    ClearOnReset() {
        platform::testing::RegisterReset([] { Clear(); });
    }
} g_clear;

}  // namespace user_test
