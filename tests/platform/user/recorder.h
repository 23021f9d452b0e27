// A window class whose procedure records the messages it receives, for tests
// that check message order.  Records are shared by all threads.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace user_test {

struct Seen {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD thread;
};

// The messages seen since Clear() (every thread).
std::vector<Seen> Log();
void Clear();
// Only the given messages, as (window, message) pairs.
std::vector<std::pair<HWND, UINT>> Only(std::initializer_list<UINT> messages);
std::vector<UINT> MessagesOf(HWND hwnd, std::initializer_list<UINT> messages);

// Registers "Recorder" (CS_DBLCLKS when asked under "RecorderDbl") and returns its name.
const char16_t* RecorderClass(UINT style = 0);
HWND MakeWindow(DWORD style, HWND parent = nullptr, int id = 0, DWORD exStyle = 0,
                RECT rect = RECT{10, 20, 310, 220});

// Dispatches everything pending for the calling thread.
int Pump();

// A dialog procedure that only accepts its initial focus.
INT_PTR CALLBACK QuietDialog(HWND, UINT message, WPARAM, LPARAM);

}  // namespace user_test
