// System metrics, monitors, system colours, layered windows, dropped-file
// acceptance and the in-process clipboard.
#include <algorithm>
#include <map>

#include "platform/user/internal/errors.h"
#include "platform/user/internal/metrics.h"
#include "platform/user/internal/presenter.h"
#include "platform/user/internal/reset.h"
#include "platform/user/internal/system_bridge.h"
#include "platform/user/internal/windows.h"

namespace platform::user {

namespace {

// Answers questions about the desktop and holds two pieces of process-wide state: a 31-entry
// colour table and a clipboard that lives in memory. Monitor queries ask the presenter for its
// list on each call and turn a list index into an HMONITOR, which GetMonitorInfoW turns back into
// an index. Colours, clipboard and layered attributes are guarded by the state mutex, so the
// functions ending in Locked expect the caller to hold it. Clipboard calls follow an order: a
// thread opens, empties to become owner, sets or gets data, then closes.
constexpr uintptr_t kMonitorBase = 0x4D4F0000;

// System colours (owner: this file; any thread; guarded by State::mutex).
DWORD g_colors[31];

// Must keep 31 entries, the same bound as g_colors and the index checks. The working table is all
// zero until ResetSystemLocked copies these values in.
const DWORD kDefaultColors[31] = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0};

struct Clipboard {
    bool open = false;
    // Means something only while open is true; closing leaves the old thread id here, so the
    // checks test open first.
    DWORD thread = 0;
    // Changes when the clipboard is emptied, not when it is opened or closed.
    HWND owner = nullptr;
    // The window passed to OpenClipboard, held until EmptyClipboard makes it the owner.
    HWND openedBy = nullptr;
    // A null handle is a legal entry: its format counts as available, yet GetClipboardData returns
    // null for it.
    std::map<UINT, HANDLE> data;
};
// The clipboard (owner: this file; any thread; guarded by State::mutex).
Clipboard& Clip() {
    static Clipboard* clipboard = new Clipboard;  // lives to the end: data may be on it then
    return *clipboard;
}

std::vector<MonitorDescription> MonitorList() {
    return CurrentPresenter().Monitors();
}

// Returns the index of the monitor with the smallest squared distance to the point, and reports
// through inside whether the point lies on it. Without defaultToNearest a point off all monitors
// gives -1; an empty list gives -1 either way.
int NearestMonitor(POINT p, bool defaultToNearest, bool* inside) {
    auto monitors = MonitorList();
    int best = -1;
    long bestDistance = 0;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const RECT& r = monitors[i].monitor;
        // Right and bottom edges are exclusive, hence the + 1. With a monitor spanning 0 to 1920,
        // x = 1919 gives 0, while x = 1920 gives 1 and so counts as outside.
        long dx = p.x < r.left ? r.left - p.x : p.x >= r.right ? p.x - r.right + 1 : 0;
        long dy = p.y < r.top ? r.top - p.y : p.y >= r.bottom ? p.y - r.bottom + 1 : 0;
        long distance = dx * dx + dy * dy;
        // The strict comparison keeps the earlier monitor on a tie.
        if (best < 0 || distance < bestDistance) {
            best = (int)i;
            bestDistance = distance;
        }
    }
    *inside = best >= 0 && bestDistance == 0;
    if (!*inside && !defaultToNearest) return -1;
    return best;
}

// A point on a monitor picks that monitor whatever the flags say; the flags decide only for points
// outside. With neither default flag, or with no monitor to fall back on, the result is null.
HMONITOR MonitorFor(POINT p, DWORD flags) {
    bool inside;
    int index = NearestMonitor(p, flags == MONITOR_DEFAULTTONEAREST, &inside);
    if (!inside && flags == MONITOR_DEFAULTTOPRIMARY) {
        auto monitors = MonitorList();
        for (size_t i = 0; i < monitors.size(); ++i)
            if (monitors[i].primary) index = (int)i;
    }
    if (index < 0) return nullptr;
    // The + 1 keeps handles above the base: index 0 becomes 0x4D4F0001. GetMonitorInfoW relies on
    // this to reject the base itself.
    return (HMONITOR)(kMonitorBase + (uintptr_t)index + 1);
}

}  // namespace

// The clipboard owns what was set on it: memory blocks, or a bitmap for CF_BITMAP.
void FreeClipboardDataLocked() {
    for (auto& [format, handle] : Clip().data) {
        if (!handle) continue;
        // A bitmap is a GDI object and the other formats are global memory, so each needs its own
        // release call.
        if (format == CF_BITMAP)
            DeleteObject((HGDIOBJ)handle);
        else
            GlobalFree(handle);
    }
    // Dropping the entries at once keeps a freed handle from being returned or freed a second
    // time.
    Clip().data.clear();
}

void ResetSystemLocked() {
    for (int i = 0; i < 31; ++i) g_colors[i] = kDefaultColors[i];
    FreeClipboardDataLocked();
    // The data has to be freed before this assignment, which would otherwise discard the handles
    // without releasing them.
    Clip() = Clipboard{};
}

// An index outside 0 to 30 is ignored.
void SetSystemColorLocked(int index, COLORREF color) {
    if (index >= 0 && index < 31) g_colors[index] = color;
}

}  // namespace platform::user

using namespace platform::user;

int GetSystemMetrics(int index) {
    RECT screen{0, 0, 1920, 1080}, work = screen;
    int monitors = 0;
    RECT virtualScreen{0, 0, 0, 0};
    for (auto& m : MonitorList()) {
        if (m.primary) {
            screen = m.monitor;
            work = m.work;
        }
        // The first monitor seeds the union. Starting from the zero rectangle would wrongly pull
        // the origin into a desktop that doesn't touch it.
        if (monitors++ == 0) virtualScreen = m.monitor;
        virtualScreen.left = std::min(virtualScreen.left, m.monitor.left);
        virtualScreen.top = std::min(virtualScreen.top, m.monitor.top);
        virtualScreen.right = std::max(virtualScreen.right, m.monitor.right);
        virtualScreen.bottom = std::max(virtualScreen.bottom, m.monitor.bottom);
    }
    using namespace metrics;
    switch (index) {
        case SM_CXSCREEN:
            return screen.right - screen.left;
        case SM_CYSCREEN:
            return screen.bottom - screen.top;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
        case SM_CYVSCROLL:
        case SM_CXHSCROLL:
        case SM_CYVTHUMB:
        case SM_CXHTHUMB:
            return kScrollBar;
        case SM_CYCAPTION:
            return kCaption;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return kBorder;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME:
            return kFixedFrame;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR:
            return kIcon;
        case SM_CYMENU:
            return kMenuBar;
        case SM_CXFULLSCREEN:
            return work.right - work.left;
        case SM_CYFULLSCREEN:
            return work.bottom - work.top - kCaption;
        case SM_SWAPBUTTON: {
            std::lock_guard<std::mutex> lock(S().mutex);
            return S().swapButtons ? 1 : 0;
        }
        case SM_CXMIN:
            return 136;
        case SM_CYMIN:
            return 39;
        case SM_CXSIZE:
        case SM_CYSIZE:
            return kCaption - 1;
        case SM_CXFRAME:
        case SM_CYFRAME:
            return kSizeFrame;
        case SM_CXMINTRACK:
            return 136;
        case SM_CYMINTRACK:
            return 39;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK:
            return kDoubleClickSlop * 2;
        case SM_CMOUSEBUTTONS:
            return 3;
        case SM_CXEDGE:
        case SM_CYEDGE:
            return kClientEdge;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return kSmallIcon;
        case SM_CYSMCAPTION:
            return kSmallCaption;
        case SM_CXSMSIZE:
        case SM_CYSMSIZE:
            return kSmallCaption - 2;
        case SM_CXMENUSIZE:
        case SM_CYMENUSIZE:
            return kMenuBar - 1;
        case SM_CXMAXTRACK:
            // With monitors spanning -1280 to 0 and 0 to 1920, the virtual width is 3200 and this
            // returns 3212.
            return virtualScreen.right - virtualScreen.left + 12;
        case SM_CYMAXTRACK:
            return virtualScreen.bottom - virtualScreen.top + 12;
        case SM_CXMAXIMIZED:
            return work.right - work.left + 2 * kSizeFrame;
        case SM_CYMAXIMIZED:
            return work.bottom - work.top + 2 * kSizeFrame;
        case SM_MOUSEWHEELPRESENT:
            return 1;
        case SM_XVIRTUALSCREEN:
            return virtualScreen.left;
        case SM_YVIRTUALSCREEN:
            return virtualScreen.top;
        case SM_CXVIRTUALSCREEN:
            return virtualScreen.right - virtualScreen.left;
        case SM_CYVIRTUALSCREEN:
            return virtualScreen.bottom - virtualScreen.top;
        case SM_CMONITORS:
            return monitors;
        case SM_CXPADDEDBORDER:
            return 0;
    }
    return 0;
}

// A null pvParam fails without setting an error; an action not handled here sets the
// invalid-parameter error.
BOOL SystemParametersInfoW(UINT action, UINT, PVOID pvParam, UINT) {
    switch (action) {
        case SPI_GETWORKAREA: {
            if (!pvParam) return FALSE;
            std::lock_guard<std::mutex> lock(S().mutex);
            *(RECT*)pvParam = WorkAreaLocked();
            return TRUE;
        }
        case SPI_GETWHEELSCROLLLINES:
            if (!pvParam) return FALSE;
            *(UINT*)pvParam = 3;
            return TRUE;
    }
    SetError(kErrorInvalidParameter);
    return FALSE;
}

BOOL SystemParametersInfoA(UINT action, UINT uiParam, PVOID pvParam, UINT winIni) {
    return SystemParametersInfoW(action, uiParam, pvParam, winIni);
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
    return MonitorFor(point, flags);
}

HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags) {
    if (!rect) return nullptr;
    // The centre alone decides: a rectangle from x = -200 to 600 is looked up at x = 200.
    POINT centre{(rect->left + rect->right) / 2, (rect->top + rect->bottom) / 2};
    return MonitorFor(centre, flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    RECT r;
    // An unknown window is treated as the point (0, 0), so the flags still apply.
    if (!GetWindowRect(hwnd, &r)) return MonitorFor(POINT{0, 0}, flags);
    return MonitorFromRect(&r, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
    if (!info) return FALSE;
    auto monitors = MonitorList();
    uintptr_t index = (uintptr_t)monitor - kMonitorBase - 1;
    // The first test catches handles at or below the base, where the unsigned subtraction wraps.
    // The second catches an index past the current list, for example after a monitor has gone.
    if ((uintptr_t)monitor <= kMonitorBase || index >= monitors.size()) {
        SetError(kErrorInvalidParameter);
        return FALSE;
    }
    info->rcMonitor = monitors[index].monitor;
    info->rcWork = monitors[index].work;
    info->dwFlags = monitors[index].primary ? MONITORINFOF_PRIMARY : 0;
    // The caller's cbSize tells whether there is room for the device name, so it must be set
    // beforehand. Index 0 yields \\.\DISPLAY1.
    if (info->cbSize >= sizeof(MONITORINFOEXW)) {
        auto* ex = (MONITORINFOEXW*)info;
        std::u16string name = u"\\\\.\\DISPLAY" + std::u16string(1, (char16_t)(u'1' + index));
        CopyOut(name, ex->szDevice, 32);
    }
    return TRUE;
}

BOOL GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info) {
    // The narrow form differs only in the device name, which the Parts never read.
    if (info && info->cbSize > sizeof(MONITORINFO)) info->cbSize = sizeof(MONITORINFO);
    return GetMonitorInfoW(monitor, info);
}

DWORD GetSysColor(int index) {
    std::lock_guard<std::mutex> lock(S().mutex);
    // Out of range returns 0, which can't be told apart from black.
    if (index < 0 || index >= 31) return 0;
    return g_colors[index];
}

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
    {
        // The lock ends with this block, before the presenter is told. The mutex isn't recursive,
        // so a presenter that read the attributes back during the call would otherwise block on
        // itself.
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        if (!w || !(w->exStyle & WS_EX_LAYERED)) {
            SetError(w ? kErrorInvalidParameter : kErrorInvalidWindowHandle);
            return FALSE;
        }
        if (flags & LWA_ALPHA) w->alpha = alpha;
        if (flags & LWA_COLORKEY) w->colorKey = key;
        // The flags are replaced as a whole, while alpha and key change only when their bit is
        // given. Setting LWA_ALPHA and later only LWA_COLORKEY keeps the stored alpha but no
        // longer reports it as in use.
        w->layeredFlags = flags;
    }
    CurrentPresenter().WindowChanged(hwnd);
    return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    if (!w || !(w->exStyle & WS_EX_LAYERED)) return FALSE;
    if (key) *key = w->colorKey;
    if (alpha) *alpha = w->alpha;
    if (flags) *flags = w->layeredFlags;
    return TRUE;
}


// ---- Clipboard ------------------------------------------------------------------

BOOL OpenClipboard(HWND owner) {
    std::lock_guard<std::mutex> lock(S().mutex);
    DWORD me = CurrentThread();
    // The thread that already has it open may open it again, which just replaces openedBy. Another
    // thread gets FALSE and no error code.
    if (Clip().open && Clip().thread != me) return FALSE;
    Clip().open = true;
    Clip().thread = me;
    Clip().openedBy = owner;
    return TRUE;
}

BOOL CloseClipboard() {
    std::lock_guard<std::mutex> lock(S().mutex);
    if (!Clip().open || Clip().thread != CurrentThread()) {
        SetError(kErrorClipboardNotOpen);
        return FALSE;
    }
    // Data and owner survive closing, so a later opener can read what was set.
    Clip().open = false;
    return TRUE;
}

BOOL EmptyClipboard() {
    std::lock_guard<std::mutex> lock(S().mutex);
    if (!Clip().open || Clip().thread != CurrentThread()) {
        SetError(kErrorClipboardNotOpen);
        return FALSE;
    }
    FreeClipboardDataLocked();
    // Ownership passes to the window named at opening, or to none if that was null.
    Clip().owner = Clip().openedBy;
    return TRUE;
}

// From here on the clipboard owns the handle, and the caller must not free it.
HANDLE SetClipboardData(UINT format, HANDLE data) {
    std::lock_guard<std::mutex> lock(S().mutex);
    if (!Clip().open || Clip().thread != CurrentThread()) {
        SetError(kErrorClipboardNotOpen);
        return nullptr;
    }
    auto it = Clip().data.find(format);
    // Setting the same handle again must not free it, as it is about to be stored once more.
    if (it != Clip().data.end() && it->second && it->second != data) {
        if (format == CF_BITMAP)
            DeleteObject((HGDIOBJ)it->second);
        else
            GlobalFree(it->second);
    }
    Clip().data[format] = data;
    return data;
}

// The handle still belongs to the clipboard: it dies when the clipboard is emptied or the format
// is replaced, so a caller that needs it longer has to copy the contents.
HANDLE GetClipboardData(UINT format) {
    std::lock_guard<std::mutex> lock(S().mutex);
    if (!Clip().open || Clip().thread != CurrentThread()) {
        SetError(kErrorClipboardNotOpen);
        return nullptr;
    }
    auto it = Clip().data.find(format);
    return it == Clip().data.end() ? nullptr : it->second;
}

// Works without opening the clipboard, and from any thread.
BOOL IsClipboardFormatAvailable(UINT format) {
    std::lock_guard<std::mutex> lock(S().mutex);
    return Clip().data.count(format) ? TRUE : FALSE;
}

HWND GetClipboardOwner() {
    std::lock_guard<std::mutex> lock(S().mutex);
    return Clip().owner;
}
