// What the window manager needs of the kernel (threads, the clock, the input
// wake-up of MsgWaitForMultipleObjects, the last error) and of GDI (window DCs,
// background brushes).  One place, so the window manager never depends on how
// those modules are built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace platform::user {

DWORD CurrentThread();
uint64_t NowMilliseconds();
// Tells a thread blocked in MsgWaitForMultipleObjects that its queue changed.
void WakeThread(DWORD thread);
void SetError(DWORD code);
// Installs the queue probe that MsgWaitForMultipleObjects asks (once).
void InstallInputProbe();
// Makes sure the calling thread's windows go when it ends (EndThreadWindows);
// the main thread's live until the process ends.
void WatchThreadEnd();

HDC OpenWindowDC(HWND hwnd, bool clientOnly, const RECT* clip);
void CloseWindowDC(HDC dc);
void ForgetWindowSurface(HWND hwnd);
// Moves the client-area pixels in `source` by (dx, dy), changing only those
// inside `clip` (client coordinates).  Called without the window lock.
void ScrollSurface(HWND hwnd, const RECT& source, const RECT& clip, int dx, int dy);
// Fills a rectangle of a DC with a brush, or a system colour for the
// "colour index + 1" values that classes use as brushes.
void FillWithBrush(HDC dc, const RECT& rect, HBRUSH brush);
// The bounding box of a GDI region; false when it cannot be read.
bool RegionBox(HRGN region, RECT* box);
// A bitmap resource file (Windows BMP) as a DIB section; null when unreadable.
HBITMAP LoadBitmapFile(const std::string& path);
// The same from the file's bytes; null for anything but an uncompressed
// bitmap whose header, colour table and pixel rows lie inside data.
HBITMAP LoadBitmapBytes(const std::vector<unsigned char>& data);

}  // namespace platform::user
