/*
 * Shows the program's top-level windows on an X display and turns the display's events into window
 * manager input. Calls from the window manager copy a window's facts, update its X window under
 * xMutex_ and mark it in dirty_; the event thread wakes, handles the queued events, then composes
 * and sends the marked windows. Tray icons with their notes and files dropped by other programs go
 * through the same connection. Messages, GDI drawing and composing happen outside xMutex_, so that
 * threads do not wait on each other's locks. Window manager calls that find g_lost set leave the
 * display alone.
 */
#include "platform/user/x11/x11_presenter.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/crt/internal/paths.h"
#include "platform/crt/internal/utf.h"
#include "platform/gdi/internal/window_dc.h"
#include "platform/shell/internal/drop.h"
#include "platform/user/draw/theme.h"
#include "platform/user/internal/compose.h"
#include "platform/user/internal/icon_files.h"
#include "platform/user/internal/input_sink.h"
#include "platform/user/internal/resources.h"
#include "platform/user/internal/windows.h"

// Xlib last: its macros (None, Status, True ...) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>

#include "platform/user/x11/x11_keys.h"

namespace platform::user::x11 {

namespace {

// Selected on each top-level. Handle has a case for what these masks bring in, so an event type
// added there may need its mask here.
constexpr long kEvents = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                         ButtonReleaseMask | PointerMotionMask | StructureNotifyMask |
                         FocusChangeMask;

// The display was lost (owner: this file; written by Xlib's I/O error path,
// read by every thread).  The process does not end: the presenter stops
// talking to the display and the program shuts down normally.
std::atomic<bool> g_lost{false};

// Replaces Xlib's own handler, which would end the process on any protocol error.
int OnError(Display*, XErrorEvent*) {
    return 0;  // a window that went away meanwhile: nothing to do
}

// Just marks the loss. Xlib then calls the exit handler set in Open, and the process goes on
// because that one returns.
int OnIoError(Display*) {
    g_lost = true;
    return 0;
}

void OnIoErrorExit(Display*, void*) {
    g_lost = true;
    // Closing every top-level starts the program's normal shut-down; the
    // presenter answers what follows without the display.
    // Xlib calls this with the presenter's X lock held: the window manager's
    // lock is taken on another thread.
    std::thread([] {
        // The list is copied under the lock and the messages are posted after it is released, as
        // posting may need the same lock.
        std::vector<HWND> tops;
        {
            std::lock_guard<std::mutex> lock(S().mutex);
            tops = S().topLevel;
        }
        for (HWND top : tops) PostMessageW(top, WM_CLOSE, 0, 0);
    }).detach();
}

// Menus, the lists of combo boxes and tooltips. Their X windows bypass the display's window
// manager and do not take the focus.
bool IsPopupClass(const std::u16string& name) {
    std::u16string lower = Lower(name);
    return lower == u"#32768" || lower == u"combolbox" || lower == u"tooltips_class32";
}

bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// What Sync needs to know of a window, copied in one go under the window manager's lock, so that
// the X calls can run later without it. The defaults describe a window that is gone.
struct Facts {
    bool exists = false, topLevel = false, visible = false, popup = false;
    RECT rect{};
    std::u16string title;
    HWND owner = nullptr;
    DWORD exStyle = 0;
    BYTE alpha = 255;
    // The frame's tracking limits (WM_GETMINMAXINFO), known only for a
    // sizable frame asked on its own thread.
    bool limitsKnown = false;
    // Meaningful only while limitsKnown is true.
    POINT minTrack{}, maxTrack{};
};

// Asks a sizable frame for its tracking limits, as the window manager's own
// sizing would; only on the window's thread, so that no display call waits
// on another thread's answer.
void AskTrackLimits(HWND hwnd, Facts& f) {
    MINMAXINFO info{};
    {
        // The lock covers just the reading. SendMessageW below runs the window procedure, which
        // may come back for this lock.
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        if (!w || w->thread != GetCurrentThreadId() || !(w->style & WS_THICKFRAME)) return;
        RECT work = WorkAreaLocked();
        info.ptMaxSize = POINT{work.right - work.left, work.bottom - work.top};
        info.ptMaxPosition = POINT{work.left, work.top};
        info.ptMinTrackSize = POINT{136, 39};
        // The proposal that the window may change in its answer: a work area of 1024 by 740 allows
        // 1036 by 752.
        info.ptMaxTrackSize = POINT{work.right - work.left + 12, work.bottom - work.top + 12};
    }
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, (LPARAM)&info);
    f.limitsKnown = true;
    // Whatever the window answers, the least size is at least 1 and the largest is not below the
    // least: a maximum of 50 against a minimum of 136 becomes 136.
    f.minTrack =
        POINT{std::max<LONG>(1, info.ptMinTrackSize.x), std::max<LONG>(1, info.ptMinTrackSize.y)};
    f.maxTrack = POINT{std::max(f.minTrack.x, info.ptMaxTrackSize.x),
                       std::max(f.minTrack.y, info.ptMaxTrackSize.y)};
}

// Takes the window manager's lock, so it must not be called with that lock held.
Facts FactsOf(HWND hwnd) {
    Facts f;
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    // A window being destroyed is reported as gone, which makes Sync remove its X window.
    if (!w || w->destroying) return f;
    f.exists = true;
    // Both tests are needed: a window can lack the child style and still have a parent that
    // exists.
    f.topLevel = !FindLocked(w->parent) && !(w->style & WS_CHILD);
    f.visible = (w->style & WS_VISIBLE) != 0;
    f.rect = w->rect;
    f.title = w->text;
    f.owner = w->owner;
    f.exStyle = w->exStyle;
    // The alpha counts only for a layered window that has set it; otherwise the window is opaque.
    f.alpha = (w->exStyle & WS_EX_LAYERED) && (w->layeredFlags & LWA_ALPHA) ? w->alpha : 255;
    f.popup = IsPopupClass(w->cls->name);
    return f;
}

// Picks a shape of the X cursor font by the id of a system cursor. A program's own cursor and an
// id without a counterpart give the arrow.
unsigned ShapeOfCursor(HCURSOR cursor) {
    auto d = DescribeIcon(cursor);
    if (!d || !d->system) return XC_left_ptr;
    switch (d->id) {
        case 32513:
            return XC_xterm;
        case 32514:
        case 32650:
            return XC_watch;
        case 32515:
            return XC_crosshair;
        case 32642:
            return XC_bottom_right_corner;
        case 32643:
            return XC_bottom_left_corner;
        case 32644:
            return XC_sb_h_double_arrow;
        case 32645:
            return XC_sb_v_double_arrow;
        case 32646:
            return XC_fleur;
        case 32649:
            return XC_hand2;
    }
    return XC_left_ptr;
}

// A program cursor as the display's two-colour cursor: the file's picture
// where its mask shows it, dark pixels black and light ones white, in
// bitmaps of rows padded to bytes, least significant bit first.
struct CursorBits {
    int width = 0, height = 0;
    POINT hotspot{};
    // One bit per pixel: source says black or white, mask says whether the pixel shows at all.
    std::vector<char> source, mask;
};

// Reads the cursor's file and reduces its best fitting picture to two colours. Gives nothing when
// there is no file, or when it cannot be opened or decoded; the caller then falls back to a font
// cursor.
std::optional<CursorBits> OwnCursorBits(const IconDescription& d) {
    if (d.file.empty()) return std::nullopt;
    FILE* file = fopen(d.file.c_str(), "rb");
    if (!file) return std::nullopt;
    std::vector<uint8_t> data;
    uint8_t chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        data.insert(data.end(), chunk, chunk + got);
    fclose(file);
    auto decoded = DecodeIconFile(data);
    if (!decoded) return std::nullopt;
    const IconImage* image = BestIconImage(*decoded, d.width, d.height);
    if (!image || image->width <= 0 || image->height <= 0) return std::nullopt;
    CursorBits bits;
    bits.width = image->width;
    bits.height = image->height;
    // A hotspot in the description wins; 0,0 there counts as not given, and the picture's own is
    // used.
    bits.hotspot = (d.hotspot.x || d.hotspot.y) ? d.hotspot : image->hotspot;
    // Rows are padded to whole bytes: a width of 17 needs 3 bytes.
    const int stride = (bits.width + 7) / 8;
    bits.source.assign((size_t)stride * bits.height, 0);
    bits.mask.assign((size_t)stride * bits.height, 0);
    for (int y = 0; y < bits.height; ++y) {
        for (int x = 0; x < bits.width; ++x) {
            const size_t at = (size_t)y * bits.width + x;
            // Both bits stay 0 for a transparent pixel, so the background shows through.
            if (image->transparent[at]) continue;
            const uint32_t rgb = image->pixels[at];
            // Brightness with weights that add up to 100, compared with half of the range times
            // 100. Pure green gives 255 * 59 = 15045, over 12800, and turns white; pure red gives
            // 7650 and turns black.
            const int light = (int)((rgb >> 16) & 0xFF) * 30 + (int)((rgb >> 8) & 0xFF) * 59 +
                              (int)(rgb & 0xFF) * 11;
            // Pixel 10 of a row lands in byte 1 as bit 2, value 4.
            const char bit = (char)(1 << (x % 8));
            bits.mask[(size_t)y * stride + x / 8] |= bit;
            if (light < 128 * 100) bits.source[(size_t)y * stride + x / 8] |= bit;
        }
    }
    return bits;
}

// The numbers run clockwise from the top left corner. Any hit test that is not an edge or a
// corner, such as the caption, means a move.
int Direction(int hitTest) {
    // _NET_WM_MOVERESIZE directions.
    switch (hitTest) {
        case HTTOPLEFT:
            return 0;
        case HTTOP:
            return 1;
        case HTTOPRIGHT:
            return 2;
        case HTRIGHT:
            return 3;
        case HTBOTTOMRIGHT:
            return 4;
        case HTBOTTOM:
            return 5;
        case HTBOTTOMLEFT:
            return 6;
        case HTLEFT:
            return 7;
        default:
            return 8;  // move
    }
}

// -1 for a character that is not a hexadecimal digit, which the caller treats as a bad escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::vector<std::u16string> PathsFromUriList(const std::string& list) {
    std::vector<std::u16string> paths;
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find('\n', at);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(at, end - at);
        at = end + 1;
        // The list's lines end in CR LF; the split at LF leaves the CR behind.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::string scheme = "file://";
        if (line.compare(0, scheme.size(), scheme) != 0) continue;  // only local files
        size_t slash = line.find('/', scheme.size());
        if (slash == std::string::npos) continue;
        std::string host = line.substr(scheme.size(), slash - scheme.size());
        // The part between the scheme and the next slash is a host name. Empty or localhost means
        // this machine; another host's path would name a wrong file here.
        if (!host.empty() && host != "localhost") continue;
        std::string path;
        bool bad = false;
        for (size_t i = slash; i < line.size(); ++i) {
            if (line[i] != '%') {
                path.push_back(line[i]);
                continue;
            }
            // Both digits must lie inside the line; a cut escape such as %4 at the end gives -1
            // and spoils the line.
            int high = i + 2 < line.size() ? HexValue(line[i + 1]) : -1;
            int low = i + 2 < line.size() ? HexValue(line[i + 2]) : -1;
            // An escaped NUL is refused as well, since it would end the path early for C
            // functions.
            if (high < 0 || low < 0 || (high == 0 && low == 0)) {
                bad = true;
                break;
            }
            path.push_back((char)(high * 16 + low));
            // Skips the two digits; the loop's own step passes the percent sign.
            i += 2;
        }
        if (bad) continue;
        bool invalid = false;
        // Checked after unescaping, because escapes can form bytes that are not UTF-8.
        platform::crt::Utf16FromUtf8(path, &invalid);
        if (invalid) continue;
        std::u16string shown = platform::crt::FromHostPath(path);
        if (shown.empty() || shown.size() >= MAX_PATH) continue;  // never cut
        paths.push_back(shown);
    }
    return paths;
}

// Connects to the named display, or to the one in DISPLAY when the name is null. On failure it
// returns null and, when error is given, a text. The event thread starts last, once the atoms, the
// monitors and the pipe it relies on are ready.
std::unique_ptr<X11Presenter> X11Presenter::Open(const char* name, std::string* error) {
    static std::once_flag threads;
    // Must be the first Xlib call of the process, since several threads use the display
    // afterwards.
    std::call_once(threads, [] { XInitThreads(); });
    Display* display = XOpenDisplay(name);
    if (!display) {
        if (error) *error = std::string("cannot open display ") + (name ? name : "(DISPLAY)");
        return nullptr;
    }
    XSetErrorHandler(OnError);
    XSetIOErrorHandler(OnIoError);
    // Set per display, whereas the two handlers above hold for the whole process.
    XSetIOErrorExitHandler(display, OnIoErrorExit, nullptr);
    g_lost = false;
    std::unique_ptr<X11Presenter> p(new X11Presenter);
    p->display_ = display;
    p->screen_ = DefaultScreen(display);
    p->root_ = RootWindow(display, p->screen_);
    auto atom = [&](const char* n) { return XInternAtom(display, n, False); };
    p->protocols_ = atom("WM_PROTOCOLS");
    p->deleteWindow_ = atom("WM_DELETE_WINDOW");
    p->netWmName_ = atom("_NET_WM_NAME");
    p->utf8_ = atom("UTF8_STRING");
    p->workArea_ = atom("_NET_WORKAREA");
    p->netWmState_ = atom("_NET_WM_STATE");
    p->above_ = atom("_NET_WM_STATE_ABOVE");
    p->opacity_ = atom("_NET_WM_WINDOW_OPACITY");
    p->moveResize_ = atom("_NET_WM_MOVERESIZE");
    p->motifHints_ = atom("_MOTIF_WM_HINTS");
    p->dndAware_ = atom("XdndAware");
    p->dndEnter_ = atom("XdndEnter");
    p->dndPosition_ = atom("XdndPosition");
    p->dndStatus_ = atom("XdndStatus");
    p->dndDrop_ = atom("XdndDrop");
    p->dndFinished_ = atom("XdndFinished");
    p->dndLeave_ = atom("XdndLeave");
    p->dndSelection_ = atom("XdndSelection");
    p->dndActionCopy_ = atom("XdndActionCopy");
    p->uriList_ = atom("text/uri-list");
    // The property on our own window into which the drag source writes the dropped data.
    p->dndProperty_ = atom("MELVANTA_DROP");
    p->trayOpcode_ = atom("_NET_SYSTEM_TRAY_OPCODE");
    p->managerAtom_ = atom("MANAGER");
    XSelectInput(display, p->root_, StructureNotifyMask);  // MANAGER announcements
    p->xembedInfo_ = atom("_XEMBED_INFO");
    // Each screen has its own tray selection: on screen 0 the name ends in S0.
    p->traySelection_ = atom(("_NET_SYSTEM_TRAY_S" + std::to_string(p->screen_)).c_str());
    if (pipe(p->wake_) != 0) {
        XCloseDisplay(display);
        if (error) *error = "cannot make the event thread's wake-up pipe";
        return nullptr;
    }
    // Without this the loop that empties the pipe would block in read once the last byte is gone.
    fcntl(p->wake_[0], F_SETFL, O_NONBLOCK);
    p->ReadMonitors();
    // A writer must not block on a full pipe either; a full pipe wakes the event thread anyway.
    fcntl(p->wake_[1], F_SETFL, O_NONBLOCK);
    platform::gdi::SetScreenSize(DisplayWidth(display, p->screen_),
                                 DisplayHeight(display, p->screen_),
                                 DefaultDepth(display, p->screen_) >= 24 ? 32 : 16);
    // The thread uses the bare pointer, which stays valid because the destructor joins it before
    // the members go.
    p->events_ = std::thread([raw = p.get()] { raw->EventLoop(); });
    return p;
}

// Stops the event thread first, then releases what the display holds.
X11Presenter::~X11Presenter() {
    stop_ = true;
    Wake();
    // Joined before xMutex_ is taken: the event thread needs that lock to reach its next check of
    // stop_, so waiting under it could hang.
    if (events_.joinable()) events_.join();
    {
        std::lock_guard<std::recursive_mutex> lock(xMutex_);
        // After a lost display the records are just dropped, without any call to Xlib.
        if (!g_lost)
            for (auto& [hwnd, s] : shown_)
                if (s.window) XDestroyWindow(display_, s.window);
        if (!g_lost)
            for (Tray& tray : trays_) {
                HideTrayNote(tray);
                if (tray.window) XDestroyWindow(display_, tray.window);
            }
        trays_.clear();
        shown_.clear();
        if (!g_lost)
            for (const auto& [key, shape] : ownCursors_) XFreeCursor(display_, shape);
        ownCursors_.clear();
        if (!g_lost) XCloseDisplay(display_);
    }
    // Closed after the join, so the event thread cannot poll a descriptor that is gone.
    close(wake_[0]);
    close(wake_[1]);
}

// Ends the event thread's poll. A failed write is ignored: when the pipe is full, unread bytes
// already wake the thread.
void X11Presenter::Wake() {
    char byte = 1;
    if (wake_[1] >= 0) (void)!write(wake_[1], &byte, 1);
}

// 0 for a window that is unknown or at present not mapped.
Window X11Presenter::WindowOf(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lock(xMutex_);
    auto it = shown_.find(hwnd);
    return it == shown_.end() || !it->second.mapped ? 0 : it->second.window;
}

// The caller holds xMutex_. Tray icons, notes and the root window are not in shown_, so they give
// null.
HWND X11Presenter::HwndOfLocked(Window window) {
    for (auto& [hwnd, s] : shown_)
        if (s.window == window) return hwnd;
    return nullptr;
}

// The window manager asks this under its own lock: no X call here, the
// description was read when the display was opened.
std::vector<MonitorDescription> X11Presenter::Monitors() {
    std::lock_guard<std::mutex> lock(monitorsMutex_);
    return monitors_;
}

void X11Presenter::ReadMonitors() {
    RECT screen{0, 0, DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)};
    // The whole screen serves as the work area when the display reports none.
    RECT work = screen;
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, root_, workArea_, 0, 4, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data && count >= 4 && format == 32) {
        // Xlib hands over 32-bit properties as an array of long, whatever the size of long. The
        // values are x, y, width and height: 0, 27, 1920, 1053 becomes a rectangle from 0,27 to
        // 1920,1080.
        auto* v = (long*)data;
        work = RECT{(LONG)v[0], (LONG)v[1], (LONG)(v[0] + v[2]), (LONG)(v[1] + v[3])};
    }
    if (data) XFree(data);
    std::lock_guard<std::mutex> lock(monitorsMutex_);
    monitors_ = {MonitorDescription{screen, work, true}};
}

void X11Presenter::WindowCreated(HWND hwnd) {
    Sync(hwnd);
}
void X11Presenter::WindowChanged(HWND hwnd) {
    Sync(hwnd);
}

void X11Presenter::WindowDestroyed(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lock(xMutex_);
    auto it = shown_.find(hwnd);
    if (it == shown_.end()) return;
    if (!g_lost && it->second.window) {
        // A menu's pointer grab is released explicitly before its window goes.
        if (it->second.grabbed) XUngrabPointer(display_, CurrentTime);
        XDestroyWindow(display_, it->second.window);
        XFlush(display_);
    }
    // Removed from dirty_ too, so that the event thread does not compose a window that no longer
    // exists.
    dirty_.erase(hwnd);
    shown_.erase(it);
}

// Brings the X window in line with the window manager's state: creates, moves, retitles, maps or
// removes it as needed. It compares with what was last sent and can be called after any change.
// The facts are gathered before xMutex_ is taken, so the two locks are not held together.
void X11Presenter::Sync(HWND hwnd) {
    if (g_lost) return;
    Facts f = FactsOf(hwnd);
    if (f.exists && f.topLevel && !f.popup) AskTrackLimits(hwnd, f);
    std::lock_guard<std::recursive_mutex> lock(xMutex_);
    // X refuses windows of zero width or height, so an empty rectangle is treated like a hidden
    // window.
    bool want = f.exists && f.topLevel && f.visible && f.rect.right > f.rect.left &&
                f.rect.bottom > f.rect.top;
    auto it = shown_.find(hwnd);
    if (!want) {
        if (it == shown_.end()) return;
        Shown& s = it->second;
        if (s.mapped) {
            if (s.grabbed) XUngrabPointer(display_, CurrentTime);
            s.grabbed = false;
            XUnmapWindow(display_, s.window);
            s.mapped = false;
        }
        // A window that is merely hidden keeps its X window and is mapped again later. It is
        // destroyed only when the window is gone or has become a child.
        if (!f.exists || !f.topLevel) {
            XDestroyWindow(display_, s.window);
            shown_.erase(it);
        }
        XFlush(display_);
        return;
    }
    // Creates an empty record the first time; the null window below then leads to its creation.
    Shown& s = shown_[hwnd];
    int width = f.rect.right - f.rect.left, height = f.rect.bottom - f.rect.top;
    if (!s.window) {
        s.popup = f.popup;
        XSetWindowAttributes a{};
        // Popups bypass the display's window manager, which would otherwise frame them, place them
        // or give them the focus.
        a.override_redirect = s.popup;
        a.event_mask = kEvents;
        // Keeps the old picture at the top left while the window is resized, until a new one is
        // sent.
        a.bit_gravity = NorthWestGravity;
        a.background_pixel = BlackPixel(display_, screen_);
        s.window = XCreateWindow(display_, root_, f.rect.left, f.rect.top, width, height, 0,
                                 CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWEventMask | CWBitGravity | CWBackPixel, &a);
        s.rect = f.rect;
        if (!s.popup) {
            XSetWMProtocols(display_, s.window, &deleteWindow_, 1);
            // The window manager draws the frames: the display adds no decorations.
            long hints[5] = {2, 0, 0, 0, 0};
            XChangeProperty(display_, s.window, motifHints_, motifHints_, 32, PropModeReplace,
                            (unsigned char*)hints, 5);
            XSizeHints size{};
            // Marks the position and size as the user's wish, so that the display's window manager
            // does not choose a place of its own.
            size.flags = USPosition | USSize | PMinSize;
            size.x = f.rect.left;
            size.y = f.rect.top;
            size.width = width;
            size.height = height;
            size.min_width = 1;
            size.min_height = 1;
            XSetWMNormalHints(display_, s.window, &size);
            // Remembers the hint just sent; the comparison below sends another only when the
            // limits differ.
            s.hintedMin = POINT{1, 1};
            auto owner = shown_.find(f.owner);
            // The owner may have no X window, for instance while hidden before it was first shown;
            // then the link is left out.
            if (owner != shown_.end() && owner->second.window)
                XSetTransientForHint(display_, s.window, owner->second.window);
            // Set before the window is mapped, which is when a window manager reads this property
            // as the initial state.
            if (f.exStyle & WS_EX_TOPMOST)
                XChangeProperty(display_, s.window, netWmState_, XA_ATOM, 32, PropModeReplace,
                                (unsigned char*)&above_, 1);
        }
    }
    if (!s.popup && f.limitsKnown &&
        (f.minTrack.x != s.hintedMin.x || f.minTrack.y != s.hintedMin.y ||
         f.maxTrack.x != s.hintedMax.x || f.maxTrack.y != s.hintedMax.y)) {
        // The display keeps the frame within the limits it reports.
        XSizeHints size{};
        // The new hints replace the whole set, so position and size are given again beside the
        // limits.
        size.flags = USPosition | USSize | PMinSize | PMaxSize;
        size.x = f.rect.left;
        size.y = f.rect.top;
        size.width = width;
        size.height = height;
        size.min_width = f.minTrack.x;
        size.min_height = f.minTrack.y;
        size.max_width = f.maxTrack.x;
        size.max_height = f.maxTrack.y;
        XSetWMNormalHints(display_, s.window, &size);
        s.hintedMin = f.minTrack;
        s.hintedMax = f.maxTrack;
    }
    // After the user drags the window, s.rect holds the new place while the facts may still hold
    // the old one. Such calls change nothing until both agree, and the flag then falls.
    if (s.placedByDisplay) {
        // The display moved the window; until the window manager has taken that
        // place, its older rectangle must not move the window back.
        if (Same(s.rect, f.rect)) s.placedByDisplay = false;
    } else if (!Same(s.rect, f.rect)) {
        XMoveResizeWindow(display_, s.window, f.rect.left, f.rect.top, width, height);
        // Recorded at once, so that the ConfigureNotify this move causes is recognised as our own
        // and not reported back.
        s.rect = f.rect;
    }
    if (s.title != f.title) {
        s.title = f.title;
        std::string utf8 = platform::crt::Utf8FromUtf16(f.title, false).value_or("");
        // Written both as the UTF-8 name and as the older window name, for window managers that
        // read just one of them.
        XChangeProperty(display_, s.window, netWmName_, utf8_, 8, PropModeReplace,
                        (const unsigned char*)utf8.data(), (int)utf8.size());
        XStoreName(display_, s.window, utf8.c_str());
    }
    bool accepts = (f.exStyle & WS_EX_ACCEPTFILES) != 0;
    // The property is touched only when the style changes. Drag sources look for it before they
    // send any drag message.
    if (accepts != s.acceptsFiles) {
        s.acceptsFiles = accepts;
        if (accepts) {
            // The version of the drag protocol offered to sources.
            long version = 5;
            XChangeProperty(display_, s.window, dndAware_, XA_ATOM, 32, PropModeReplace,
                            (unsigned char*)&version, 1);
        } else {
            XDeleteProperty(display_, s.window, dndAware_);
        }
    }
    if (f.alpha != 255) {
        // Repeats the byte in all four places, which spreads 0 to 255 over the full 32 bits: 128
        // becomes 0x80808080.
        unsigned long opacity = (unsigned long)f.alpha * 0x01010101UL;
        XChangeProperty(display_, s.window, opacity_, XA_CARDINAL, 32, PropModeReplace,
                        (unsigned char*)&opacity, 1);
    }
    if (!s.mapped) {
        // Mapped last, so that the window first appears with its hints, title and properties in
        // place.
        XMapRaised(display_, s.window);
        s.mapped = true;
    }
    XFlush(display_);
    // Marked before the wake-up. The event thread then finds the window in dirty_ and sends its
    // picture.
    dirty_.insert(hwnd);
    Wake();
}

// The caller holds xMutex_. The serial noted here lets the FocusIn case tell the echo of our own
// request from a change made by the user: if the request is number 500, events up to 500 are
// ignored and those from 501 on count.
void X11Presenter::FocusLocked(Window window) {
    focusSerial_ = NextRequest(display_);
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    // Events the server makes after the request carry a later serial.
    XNoOp(display_);
}

// A window not mapped yet takes the focus when its MapNotify comes.
void X11Presenter::WindowActivated(HWND hwnd) {
    if (g_lost) return;
    std::lock_guard<std::recursive_mutex> lock(xMutex_);
    auto it = shown_.find(hwnd);
    // X reports an error when a window that is not viewable is given the focus, and popups leave
    // it with their owner.
    if (it == shown_.end() || !it->second.mapped || it->second.popup) return;
    FocusLocked(it->second.window);
    XFlush(display_);
}

// Called after a window has drawn. It does not send the picture itself; it marks the window, and
// the event thread does the rest.
void X11Presenter::WindowPainted(HWND hwnd) {
    if (g_lost || !hwnd) return;
    {
        // The lock is released again before the frames are painted, because that runs window
        // procedures, which may call back into the presenter.
        std::lock_guard<std::recursive_mutex> lock(xMutex_);
        auto it = shown_.find(hwnd);
        if (it == shown_.end() || !it->second.mapped) return;
    }
    // Frames of this thread's windows wait for WM_NCPAINT: paint them here, on
    // their own thread, before the event thread composes the picture.
    PaintPendingFrames(hwnd);
    std::lock_guard<std::recursive_mutex> lock(xMutex_);
    dirty_.insert(hwnd);
    Wake();
}

// Runs on the event thread. Composing comes before the lock, so the window can vanish meanwhile
// and is looked up again afterwards.
void X11Presenter::Push(HWND hwnd) {
    ComposedPicture picture = ComposeWindow(hwnd);
    if (picture.pixels.empty()) return;
    std::lock_guard<std::recursive_mutex> lock(xMutex_);
    auto it = shown_.find(hwnd);
    if (g_lost || it == shown_.end() || !it->second.mapped) return;
    int depth = DefaultDepth(display_, screen_);
    if (depth != 24 && depth != 32) return;  // only true-colour displays are drawn on
    // The image borrows the picture's memory: 32 bits per pixel, so a row takes width * 4 bytes.
    XImage* image = XCreateImage(display_, DefaultVisual(display_, screen_), depth, ZPixmap, 0,
                                 (char*)picture.pixels.data(), picture.width, picture.height, 32,
                                 picture.width * 4);
    if (!image) return;
    GC gc = DefaultGC(display_, screen_);
    XPutImage(display_, it->second.window, gc, image, 0, 0, 0, 0, picture.width, picture.height);
    // XDestroyImage would otherwise free memory that the vector owns.
    image->data = nullptr;  // the pixels belong to `picture`
    XDestroyImage(image);
    XFlush(display_);
}

// Gives all shown windows the new shape. A program's own cursor is built once, kept in ownCursors_
// under its id and file and freed in the destructor; font cursors are made for each call.
void X11Presenter::CursorChanged(HCURSOR cursor) {
    if (g_lost) return;
    // The program's own picture is read before the display is locked.
    auto description = DescribeIcon(cursor);
    std::optional<std::pair<UINT, std::string>> ownKey;
    std::optional<CursorBits> own;
    if (description && !description->system) {
        ownKey = std::make_pair(description->id, description->file);
        bool known;
        {
            std::lock_guard<std::recursive_mutex> lock(xMutex_);
            known = ownCursors_.count(*ownKey) != 0;
        }
        // The file is read without the lock, and only when no finished cursor is kept for it.
        if (!known) own = OwnCursorBits(*description);
    }
    std::lock_guard<std::recursive_mutex> lock(xMutex_);
    if (g_lost) return;
    Cursor shape = 0;
    bool shared = false;
    if (ownKey) {
        // Looked up again, since another thread may have added the cursor while the lock was free.
        auto found = ownCursors_.find(*ownKey);
        if (found != ownCursors_.end()) {
            shape = found->second;
        } else if (own) {
            Pixmap source = XCreateBitmapFromData(display_, root_, own->source.data(),
                                                  (unsigned)own->width, (unsigned)own->height);
            Pixmap mask = XCreateBitmapFromData(display_, root_, own->mask.data(),
                                                (unsigned)own->width, (unsigned)own->height);
            XColor black{}, white{};
            white.red = white.green = white.blue = 0xFFFF;
            black.flags = white.flags = DoRed | DoGreen | DoBlue;
            // The hotspot is held inside the bitmap because X refuses one outside it: in a 32
            // pixel wide picture an x of 40 becomes 31.
            shape =
                XCreatePixmapCursor(display_, source, mask, &black, &white,
                                    (unsigned)std::clamp<LONG>(own->hotspot.x, 0, own->width - 1),
                                    (unsigned)std::clamp<LONG>(own->hotspot.y, 0, own->height - 1));
            // The cursor keeps its own copy of both bitmaps, so they can go at once.
            XFreePixmap(display_, source);
            XFreePixmap(display_, mask);
            if (shape) ownCursors_[*ownKey] = shape;
        }
        shared = shape != 0;
    }
    // A cursor without a readable picture shows as the arrow.
    if (!shape) shape = XCreateFontCursor(display_, ShapeOfCursor(cursor));
    for (auto& [hwnd, s] : shown_)
        if (s.window) XDefineCursor(display_, s.window, shape);
    // A font cursor's id can be freed right away, as the server keeps the cursor while windows use
    // it. A shared one must stay for later calls.
    if (!shared) XFreeCursor(display_, shape);
    XFlush(display_);
}

// Hands a drag of the frame over to the display's window manager. False means that no request was
// sent: the display is lost, or the window is unmapped, unknown or a popup.
bool X11Presenter::BeginMoveSize(HWND hwnd, int hitTest, POINT screen) {
    if (g_lost) return false;
    std::lock_guard<std::recursive_mutex> lock(xMutex_);
    auto it = shown_.find(hwnd);
    if (it == shown_.end() || !it->second.mapped || it->second.popup) return false;
    // The button press that started this gave our client the pointer. Without letting go, the
    // window manager could not grab it for the drag.
    XUngrabPointer(display_, CurrentTime);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = it->second.window;
    e.xclient.message_type = moveResize_;
    e.xclient.format = 32;
    e.xclient.data.l[0] = screen.x;
    e.xclient.data.l[1] = screen.y;
    e.xclient.data.l[2] = Direction(hitTest);
    e.xclient.data.l[3] = Button1;
    // The button whose release ends the drag; the value after it says that the request comes from
    // a normal application.
    e.xclient.data.l[4] = 1;
    // Sent to the root window with these masks, as requests to the window manager must be.
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(display_);
    return true;
}

// Adds, updates or removes the icon known by its window and id. The record is changed under the
// lock; painting and the balloon follow without it, because both draw with GDI and take the lock
// themselves.
void X11Presenter::TrayIconChanged(const TrayIconState& icon, bool present) {
    if (g_lost) return;
    Window window = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(xMutex_);
        auto it = std::find_if(trays_.begin(), trays_.end(), [&](const Tray& t) {
            return t.owner == icon.window && t.id == icon.id;
        });
        if (!present) {
            if (it != trays_.end()) {
                HideTrayNote(*it);
                if (it->window) XDestroyWindow(display_, it->window);
                trays_.erase(it);
                XFlush(display_);
            }
            return;
        }
        if (it == trays_.end()) {
            trays_.push_back(Tray{});
            // Taken anew after push_back, which may move the elements and make older iterators
            // invalid.
            it = trays_.end() - 1;
        }
        if (!it->window && !Dock(*it)) {
            // No tray now: the icon waits for a tray manager to appear.
            it->owner = icon.window;
            it->id = icon.id;
            it->callbackMessage = icon.callbackMessage;
            it->icon = icon.icon;
            it->tip = icon.tip;
            return;
        }
        it->owner = icon.window;
        it->id = icon.id;
        it->callbackMessage = icon.callbackMessage;
        it->icon = icon.icon;
        it->tip = icon.tip;
        // An empty balloon text takes down a balloon that is showing, but leaves a tooltip note
        // alone.
        if (icon.balloonChanged && icon.balloonText.empty() && it->noteIsBalloon) HideTrayNote(*it);
        std::string tip = platform::crt::Utf8FromUtf16(icon.tip, false).value_or("");
        XStoreName(display_, it->window, tip.c_str());
        window = it->window;
        XFlush(display_);
    }
    PaintTray(window, icon.icon);
    if (icon.balloonChanged && !icon.balloonText.empty())
        ShowTrayNote(icon.window, icon.id, icon.balloonTitle, icon.balloonText, true,
                     icon.balloonTimeoutMs);
}

// Creates the icon's window and asks the tray manager to take it in. Returns false and leaves the
// record as it was when no manager owns the tray selection. The caller holds xMutex_.
bool X11Presenter::Dock(Tray& tray) {
    Window manager = XGetSelectionOwner(display_, traySelection_);
    if (!manager) return false;
    XSetWindowAttributes a{};
    a.event_mask =
        ButtonPressMask | ButtonReleaseMask | ExposureMask | EnterWindowMask | LeaveWindowMask;
    a.background_pixel = BlackPixel(display_, screen_);
    tray.window = XCreateWindow(display_, root_, 0, 0, 22, 22, 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWEventMask | CWBackPixel, &a);
    long info[2] = {0, 1};  // XEmbed version 0, mapped
    // Set before the request goes out, because the manager reads it when it embeds the window.
    XChangeProperty(display_, tray.window, xembedInfo_, xembedInfo_, 32, PropModeReplace,
                    (unsigned char*)info, 2);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = manager;
    e.xclient.message_type = trayOpcode_;
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = 0;  // SYSTEM_TRAY_REQUEST_DOCK
    e.xclient.data.l[2] = (long)tray.window;
    XSendEvent(display_, manager, False, NoEventMask, &e);
    XFlush(display_);
    return true;
}

// A tray manager appeared: the waiting icons dock, and top-levels hear
// "TaskbarCreated" as they would when a panel restarts.
void X11Presenter::TrayManagerAppeared() {
    // Collected under the lock and painted after it, since PaintTray draws with GDI first.
    std::vector<std::pair<Window, HICON>> docked;
    {
        std::lock_guard<std::recursive_mutex> lock(xMutex_);
        for (Tray& tray : trays_)
            if (!tray.window && Dock(tray)) docked.push_back({tray.window, tray.icon});
    }
    for (auto [window, icon] : docked) PaintTray(window, icon);
    UINT message = RegisterWindowMessageW(u"TaskbarCreated");
    std::vector<HWND> tops;
    // The window manager is asked after xMutex_ is released, and the messages are posted rather
    // than sent, so the event thread does not wait for any window.
    EnumWindows(
        [](HWND hwnd, LPARAM list) {
            ((std::vector<HWND>*)list)->push_back(hwnd);
            return TRUE;
        },
        (LPARAM)&tops);
    for (HWND top : tops) PostMessageW(top, message, 0, 0);
}

// Draws the icon into a bitmap of its own, copies the pixels and sends them to the given window. A
// null icon leaves the plain face colour.
void X11Presenter::PaintTray(Window window, HICON icon) {
    // The icon drawn by GDI on the face colour, then sent; no X lock while drawing.
    constexpr int kSize = 22;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kSize;
    // A negative height stores the rows from the top down, the order that the X image expects.
    info.bmiHeader.biHeight = -kSize;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP picture = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!picture || !bits) return;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, picture);
    RECT all{0, 0, kSize, kSize};
    FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
    // 3 pixels on each side centre the 16 pixel icon in the 22 pixel square.
    if (icon) DrawIconEx(dc, 3, 3, icon, 16, 16, 0, nullptr, DI_NORMAL);
    // GDI may still hold back drawing; the bits are complete only after this.
    GdiFlush();
    std::vector<uint32_t> pixels((const uint32_t*)bits, (const uint32_t*)bits + kSize * kSize);
    // The bitmap must leave the device context before it can be deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(picture);
    std::lock_guard<std::recursive_mutex> lock(xMutex_);
    if (g_lost) return;
    int depth = DefaultDepth(display_, screen_);
    if (depth != 24 && depth != 32) return;
    XImage* image = XCreateImage(display_, DefaultVisual(display_, screen_), depth, ZPixmap, 0,
                                 (char*)pixels.data(), kSize, kSize, 32, kSize * 4);
    if (!image) return;
    XPutImage(display_, window, DefaultGC(display_, screen_), image, 0, 0, 0, 0, kSize, kSize);
    image->data = nullptr;
    XDestroyImage(image);
    XFlush(display_);
}

// Clicks on a docked icon become its callback message; true when the event
// was for a tray icon.
bool X11Presenter::HandleTray(XEvent& e) {
    if (e.type != ButtonPress && e.type != ButtonRelease && e.type != Expose &&
        e.type != EnterNotify && e.type != LeaveNotify)
        return false;
    {
        std::lock_guard<std::recursive_mutex> lock(xMutex_);
        // A note: drawn when exposed, gone when clicked.
        for (Tray& tray : trays_) {
            if (!tray.note || tray.note != e.xany.window) continue;
            // A count above 0 announces more exposures of the same window; one drawing after the
            // last is enough.
            if (e.type == Expose && e.xexpose.count == 0) PutTrayNote(tray);
            if (e.type == ButtonPress) HideTrayNote(tray);
            XFlush(display_);
            return true;
        }
    }
    if (e.type == EnterNotify || e.type == LeaveNotify) {
        HWND owner = nullptr;
        UINT id = 0;
        std::u16string tip;
        {
            std::lock_guard<std::recursive_mutex> lock(xMutex_);
            auto it = std::find_if(trays_.begin(), trays_.end(), [&](const Tray& t) {
                return t.window && t.window == e.xany.window;
            });
            if (it == trays_.end()) return false;
            if (e.type == LeaveNotify) {
                // Leaving the icon takes down the tooltip note. A balloon stays until its time
                // ends or it is clicked.
                if (it->note && !it->noteIsBalloon) HideTrayNote(*it);
                XFlush(display_);
                return true;
            }
            if (it->note || it->tip.empty()) return true;  // a balloon stays in front
            owner = it->owner;
            id = it->id;
            tip = it->tip;
        }
        // Called without the lock, since the note is drawn with GDI first; the icon is then found
        // again by owner and id.
        ShowTrayNote(owner, id, u"", tip, false, 0);
        return true;
    }
    HWND owner = nullptr;
    UINT callback = 0, id = 0, mouse = 0;
    HICON icon = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(xMutex_);
        auto it = std::find_if(trays_.begin(), trays_.end(), [&](const Tray& t) {
            return t.window && t.window == e.xany.window;
        });
        if (it == trays_.end()) return false;
        owner = it->owner;
        callback = it->callbackMessage;
        id = it->id;
        icon = it->icon;
        if (e.type == ButtonPress || e.type == ButtonRelease) {
            bool down = e.type == ButtonPress;
            if (e.xbutton.button == Button1) {
                if (down) {
                    // Two presses within 500 ms make a double click. Resetting the time to 0 keeps
                    // a third press from pairing with the second: presses at 1000, 1400 and 1600
                    // give down, double click, down.
                    bool twice = it->lastPress && e.xbutton.time - it->lastPress <= 500;
                    it->lastPress = twice ? 0 : e.xbutton.time;
                    mouse = twice ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
                } else {
                    mouse = WM_LBUTTONUP;
                }
            } else if (e.xbutton.button == Button3) {
                mouse = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            }
        }
    }
    if (e.type == Expose) {
        if (e.xexpose.count == 0) PaintTray(e.xany.window, icon);
        return true;
    }
    // The program gets the icon's id as wParam and the mouse message as lParam. Other buttons
    // leave mouse at 0 and are swallowed.
    if (mouse && callback && IsWindow(owner)) PostMessageW(owner, callback, id, mouse);
    return true;
}

// Shows a tooltip or a balloon for an icon in three steps: measure the texts, draw them into a
// bitmap, then place a window and keep the pixels for its exposures. An icon that has gone or is
// not docked by then gets no note.
void X11Presenter::ShowTrayNote(HWND owner, UINT id, const std::u16string& title,
                                const std::u16string& text, bool balloon, UINT timeoutMs) {
    // The note drawn by GDI, outside the X lock: a bold title over the text,
    // on the tooltip colours, framed.
    constexpr int kMargin = 5, kWidest = 300;
    HDC dc = CreateCompatibleDC(nullptr);
    RECT titleBox{0, 0, 0, 0}, textBox{0, 0, kWidest, 0};
    HGDIOBJ old = SelectObject(dc, draw::BoldUiFont());
    if (!title.empty()) {
        titleBox.right = kWidest;
        // DT_CALCRECT draws nothing: it wraps the text at the given width and sets the rectangle
        // to the size needed.
        DrawTextW(dc, title.c_str(), (int)title.size(), &titleBox,
                  DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    }
    SelectObject(dc, draw::UiFont());
    DrawTextW(dc, text.c_str(), (int)text.size(), &textBox,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    const int gap = title.empty() ? 0 : 3;
    const int width = (int)std::max(titleBox.right, textBox.right) + 2 * kMargin;
    // With a title 13 high and a text 26 high this gives 13 + 26 + 3 + 10 = 52; without a title
    // both its height and the gap are 0.
    const int height = (int)(titleBox.bottom + textBox.bottom) + gap + 2 * kMargin;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP picture = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!picture || !bits) {
        SelectObject(dc, old);
        DeleteDC(dc);
        if (picture) DeleteObject(picture);
        return;
    }
    HGDIOBJ oldPicture = SelectObject(dc, picture);
    RECT all{0, 0, width, height};
    FillRect(dc, &all, GetSysColorBrush(COLOR_INFOBK));
    HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_INFOTEXT));
    FrameRect(dc, &all, frame);
    DeleteObject(frame);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
    if (!title.empty()) {
        SelectObject(dc, draw::BoldUiFont());
        RECT place{kMargin, kMargin, width - kMargin, kMargin + titleBox.bottom};
        DrawTextW(dc, title.c_str(), (int)title.size(), &place, DT_WORDBREAK | DT_NOPREFIX);
    }
    SelectObject(dc, draw::UiFont());
    RECT place{kMargin, kMargin + titleBox.bottom + gap, width - kMargin, height - kMargin};
    DrawTextW(dc, text.c_str(), (int)text.size(), &place, DT_WORDBREAK | DT_NOPREFIX);
    GdiFlush();
    // Copied because the bitmap is deleted below, while exposures need the pixels for as long as
    // the note stands.
    std::vector<uint32_t> pixels((const uint32_t*)bits, (const uint32_t*)bits + width * height);
    SelectObject(dc, oldPicture);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(picture);

    std::lock_guard<std::recursive_mutex> lock(xMutex_);
    if (g_lost) return;
    // Looked up only now: the icon may have been removed while the note was drawn without the
    // lock.
    auto it = std::find_if(trays_.begin(), trays_.end(),
                           [&](const Tray& t) { return t.owner == owner && t.id == id; });
    if (it == trays_.end() || !it->window) return;
    // An icon has one note at a time; the old window must go before its id is overwritten below.
    HideTrayNote(*it);
    // Under the icon, or above it near the bottom of the screen.
    int x = 0, y = 0;
    Window child = 0;
    // The icon's window lies inside the tray's, so its place on the screen has to be asked for.
    XTranslateCoordinates(display_, it->window, root_, 0, 0, &x, &y, &child);
    const int screenWidth = DisplayWidth(display_, screen_);
    const int screenHeight = DisplayHeight(display_, screen_);
    int top = y + 24;
    // With the icon at y = 1050, a note 60 high and a screen of 1080, 1074 + 60 does not fit and
    // the note goes to 1050 - 60 - 2 = 988.
    if (top + height > screenHeight) top = std::max(0, y - height - 2);
    // Shifted left when it would pass the right edge. The inner max keeps the upper bound at 0 or
    // more for a note wider than the screen, as clamp needs ordered bounds.
    const int left = std::clamp(x, 0, std::max(0, screenWidth - width));
    XSetWindowAttributes a{};
    // Keeps the display's window manager from framing, moving or focusing the note.
    a.override_redirect = True;
    a.event_mask = ExposureMask | ButtonPressMask;
    a.background_pixel = WhitePixel(display_, screen_);
    it->note = XCreateWindow(display_, root_, left, top, (unsigned)width, (unsigned)height, 0,
                             CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWEventMask | CWBackPixel, &a);
    const std::string name = platform::crt::Utf8FromUtf16(text, false).value_or("");
    XStoreName(display_, it->note, name.c_str());
    it->noteIsBalloon = balloon;
    it->notePixels = std::move(pixels);
    it->noteWidth = width;
    it->noteHeight = height;
    // A balloon stays its time (10 s when none is given), within 2 to 30 s.
    const UINT shownMs = std::clamp<UINT>(timeoutMs ? timeoutMs : 10000, 2000, 30000);
    // Measured on the steady clock, so changing the system time does not matter. Set for tooltips
    // too, but EndTimedTrayNotes heeds it for balloons alone.
    it->noteEnds = std::chrono::steady_clock::now() + std::chrono::milliseconds(shownMs);
    XMapRaised(display_, it->note);
    XFlush(display_);
}

// Safe to repeat, as a tray without a note is left alone. The caller holds xMutex_ and flushes the
// display where that matters.
void X11Presenter::HideTrayNote(Tray& tray) {
    if (!tray.note) return;
    if (!g_lost) XDestroyWindow(display_, tray.note);
    tray.note = 0;
    tray.noteIsBalloon = false;
    tray.notePixels.clear();
}

// Sends the kept pixels to the note's window. The caller holds xMutex_ and flushes afterwards.
void X11Presenter::PutTrayNote(const Tray& tray) {
    const int depth = DefaultDepth(display_, screen_);
    if (depth != 24 && depth != 32) return;
    XImage* image = XCreateImage(display_, DefaultVisual(display_, screen_), depth, ZPixmap, 0,
                                 (char*)tray.notePixels.data(), tray.noteWidth, tray.noteHeight, 32,
                                 tray.noteWidth * 4);
    if (!image) return;
    XPutImage(display_, tray.note, DefaultGC(display_, screen_), image, 0, 0, 0, 0, tray.noteWidth,
              tray.noteHeight);
    image->data = nullptr;  // the pixels stay the tray's
    XDestroyImage(image);
}

// Called on each turn of the event loop. The loop's poll waits at most 200 ms, so a balloon goes
// soon after its time even when nothing else happens.
void X11Presenter::EndTimedTrayNotes() {
    std::lock_guard<std::recursive_mutex> lock(xMutex_);
    if (g_lost) return;
    const auto now = std::chrono::steady_clock::now();
    bool ended = false;
    for (Tray& tray : trays_) {
        if (tray.note && tray.noteIsBalloon && now >= tray.noteEnds) {
            HideTrayNote(tray);
            ended = true;
        }
    }
    if (ended) XFlush(display_);
}

void X11Presenter::Beep(UINT) {
    if (g_lost) return;
    std::lock_guard<std::recursive_mutex> lock(xMutex_);
    // 0 rings at the volume set for the display's bell.
    XBell(display_, 0);
    XFlush(display_);
}

// The body of the event thread. Each turn empties the display's queue, handles the events, sends
// the marked windows and ends old balloons, then sleeps until the display or Wake has something
// new.
void X11Presenter::EventLoop() {
    int fd = ConnectionNumber(display_);
    while (!stop_ && !g_lost) {
        std::vector<XEvent> events;
        std::set<HWND> dirty;
        {
            // The events are copied out under the lock and handled without it, because handling
            // them calls into the window manager.
            std::lock_guard<std::recursive_mutex> lock(xMutex_);
            while (XPending(display_)) {
                XEvent e;
                XNextEvent(display_, &e);
                events.push_back(e);
            }
        }
        for (size_t i = 0; i < events.size(); ++i) {
            XEvent& e = events[i];
            // Moves come in bursts: only the last of a run counts.
            if (e.type == MotionNotify && i + 1 < events.size() &&
                events[i + 1].type == MotionNotify)
                continue;
            // Auto-repeat arrives as release + press at the same time: keep the press.
            if (e.type == KeyRelease && i + 1 < events.size() && events[i + 1].type == KeyPress &&
                events[i + 1].xkey.keycode == e.xkey.keycode &&
                events[i + 1].xkey.time == e.xkey.time)
                continue;
            Handle(e);
        }
        {
            std::lock_guard<std::recursive_mutex> lock(xMutex_);
            // Taken as a whole, so windows marked while these are being sent wait for the next
            // turn, and several marks for one window cost one picture.
            dirty.swap(dirty_);
        }
        for (HWND hwnd : dirty) Push(hwnd);
        EndTimedTrayNotes();
        if (stop_ || g_lost) break;
        {
            std::lock_guard<std::recursive_mutex> lock(xMutex_);
            // Other threads' Xlib calls may already have read events from the connection into
            // Xlib's queue. The descriptor would then show nothing and poll would sleep on them,
            // so the queue and dirty_ are checked first.
            if (XPending(display_) || !dirty_.empty()) continue;
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        poll(fds, 2, 200);
        char drain[64];
        // Empties the pipe, so that many wake-ups cause one turn. It ends because the read end
        // does not block.
        while (read(wake_[0], drain, sizeof drain) > 0) {
        }
    }
}

// Sorts one event to the window manager's input functions. Tray windows come first, as they are
// not in shown_. The lock is taken for short stretches and released before each Deliver call.
void X11Presenter::Handle(XEvent& e) {
    if (HandleTray(e)) return;
    // A new tray manager announces itself on the root window and names the selection it has taken.
    if (e.type == ClientMessage && e.xclient.window == root_ &&
        e.xclient.message_type == managerAtom_ && (Atom)e.xclient.data.l[1] == traySelection_) {
        TrayManagerAppeared();
        return;
    }
    HWND hwnd;
    bool popup = false;
    {
        std::lock_guard<std::recursive_mutex> lock(xMutex_);
        hwnd = HwndOfLocked(e.xany.window);
        if (hwnd) popup = shown_[hwnd].popup;
    }
    switch (e.type) {
        case Expose:
            if (hwnd && e.xexpose.count == 0) {
                std::lock_guard<std::recursive_mutex> lock(xMutex_);
                dirty_.insert(hwnd);
            }
            return;
        case ButtonPress:
        case ButtonRelease: {
            // Root coordinates are screen coordinates, which is what the window manager expects;
            // it finds the window under the point itself.
            POINT at{e.xbutton.x_root, e.xbutton.y_root};
            bool down = e.type == ButtonPress;
            switch (e.xbutton.button) {
                case Button1:
                    DeliverMouseButton(VK_LBUTTON, down, at);
                    break;
                case Button2:
                    DeliverMouseButton(VK_MBUTTON, down, at);
                    break;
                case Button3:
                    DeliverMouseButton(VK_RBUTTON, down, at);
                    break;
                case Button4:
                case Button5:
                    // X reports the wheel as buttons 4 and 5. One press is one notch of 120, up or
                    // down, and the release that follows is ignored.
                    if (down) DeliverMouseWheel(at, e.xbutton.button == Button4 ? 120 : -120);
                    break;
            }
            if (down && hwnd && !popup) {
                std::lock_guard<std::recursive_mutex> lock(xMutex_);
                // The windows carry no decorations of the display, so a click has to ask for the
                // focus itself.
                FocusLocked(e.xbutton.window);
            }
            return;
        }
        case MotionNotify:
            DeliverMouseMove(POINT{e.xmotion.x_root, e.xmotion.y_root});
            return;
        case KeyPress:
        case KeyRelease: {
            int key;
            std::u16string text;
            {
                std::lock_guard<std::recursive_mutex> lock(xMutex_);
                if (XLookupKeysym(&e.xkey, 0) == NoSymbol) {
                    // A key just given a symbol may still be unknown here: reload it.
                    XMappingEvent refresh{};
                    // Xlib reloads its table on a mapping event; none has been handled for this
                    // key, so one is made up for this single key code.
                    refresh.type = MappingNotify;
                    refresh.display = display_;
                    refresh.request = MappingKeyboard;
                    refresh.first_keycode = (int)e.xkey.keycode;
                    refresh.count = 1;
                    XRefreshKeyboardMapping(&refresh);
                }
                key = VirtualKeyOf(e.xkey);
                if (e.type == KeyPress) text = TextOf(e.xkey);
            }
            // Keys that have no virtual key are dropped together with their text.
            if (!key) return;
            if (e.type == KeyPress)
                DeliverKeyText(key, true, text);
            else
                DeliverKey(key, false);
            return;
        }
        case ConfigureNotify: {
            if (!hwnd || popup) return;
            RECT rect;
            {
                std::lock_guard<std::recursive_mutex> lock(xMutex_);
                int x = 0, y = 0;
                Window child;
                // The event's position can be relative to a frame window that the display's window
                // manager put around ours, so the place on the screen is asked for.
                XTranslateCoordinates(display_, e.xconfigure.window, root_, 0, 0, &x, &y, &child);
                rect = RECT{x, y, x + e.xconfigure.width, y + e.xconfigure.height};
                Shown& s = shown_[hwnd];
                // The rectangle is the one already recorded, for instance after our own move in
                // Sync, so there is nothing to report.
                if (Same(s.rect, rect)) return;
                s.rect = rect;
                // Set before the window manager is told, so that a Sync running in between does
                // not move the window back.
                s.placedByDisplay = true;
            }
            DeliverWindowPlaced(hwnd, rect);
            return;
        }
        case MapNotify: {
            if (!hwnd) return;
            HWND foreground = GetForegroundWindow();  // never under the X lock
            std::lock_guard<std::recursive_mutex> lock(xMutex_);
            Shown& s = shown_[hwnd];
            if (popup) {
                // Menus see every click, so one outside them closes them.
                s.grabbed = XGrabPointer(display_, s.window, True,
                                         ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                         GrabModeAsync, GrabModeAsync, None, None,
                                         CurrentTime) == GrabSuccess;
            } else if (foreground == hwnd) {
                FocusLocked(s.window);
            }
            dirty_.insert(hwnd);
            return;
        }
        case FocusIn: {
            // Other modes come from keyboard grabs starting or ending, which do not change the
            // active window.
            if (!hwnd || popup || e.xfocus.mode != NotifyNormal) return;
            {
                std::lock_guard<std::recursive_mutex> lock(xMutex_);
                // An echo of our own focus request; reporting it could activate a window that the
                // program has since left.
                if (e.xfocus.serial <= focusSerial_) return;
            }
            if (GetForegroundWindow() != hwnd) DeliverWindowActivated(hwnd);
            return;
        }
        case ClientMessage:
            if (!hwnd) return;
            if (e.xclient.message_type == protocols_ &&
                (Atom)e.xclient.data.l[0] == deleteWindow_) {
                // The display's close button asks for a close; the window is not destroyed here.
                DeliverWindowClose(hwnd);
                return;
            }
            HandleDrag(e, hwnd);
            return;
        case SelectionNotify:
            FinishDrop(e);
            return;
        case MappingNotify: {
            std::lock_guard<std::recursive_mutex> lock(xMutex_);
            XRefreshKeyboardMapping(&e.xmapping);
            return;
        }
    }
}

// Follows a drag from another program: Enter notes the source and its types, Position finds the
// target and answers, Leave forgets them, Drop asks for the data. The data arrives later as
// SelectionNotify and is handled by FinishDrop. Other client messages change nothing.
void X11Presenter::HandleDrag(XEvent& event, HWND hwnd) {
    XClientMessageEvent& m = event.xclient;
    HWND target = nullptr;
    if (m.message_type == dndPosition_) {
        // The window under the point that accepts files, or one of its ancestors;
        // asked before taking the X lock (the window manager's lock comes first).
        POINT at{(LONG)((unsigned long)m.data.l[2] >> 16),
                 (LONG)((unsigned long)m.data.l[2] & 0xFFFF)};
        target = WindowFromPoint(at);
        while (target && !(GetWindowLongW(target, GWL_EXSTYLE) & WS_EX_ACCEPTFILES))
            target = GetParent(target);
        // A target that belongs to another top-level is refused, since the message was meant for
        // this one.
        if (target && GetAncestor(target, GA_ROOT) != hwnd) target = nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(xMutex_);
    Window source = (Window)m.data.l[0];
    // Answers the source with the window it addressed in the first field. Status carries the
    // action in field 4, Finished in field 2, hence the extra assignment.
    auto reply = [&](Atom type, long l1, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = source;
        e.xclient.message_type = type;
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)m.window;
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[4] = l4;
        if (type == dndFinished_) e.xclient.data.l[2] = l4;
        XSendEvent(display_, source, False, NoEventMask, &e);
        XFlush(display_);
    };
    if (m.message_type == dndEnter_) {
        dragSource_ = source;
        dragHasUris_ = false;
        std::vector<Atom> types;
        if (m.data.l[1] & 1) {  // more than three types: read the list
            Atom type;
            int format;
            unsigned long count = 0, after;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display_, source, XInternAtom(display_, "XdndTypeList", False),
                                   0, 64, False, XA_ATOM, &type, &format, &count, &after,
                                   &data) == Success &&
                data)
                types.assign((Atom*)data, (Atom*)data + count);
            if (data) XFree(data);
        } else {
            for (int i = 2; i <= 4; ++i)
                if (m.data.l[i]) types.push_back((Atom)m.data.l[i]);
        }
        // Only drags that offer a list of files are of use; others get a refusal at each position.
        dragHasUris_ = std::find(types.begin(), types.end(), uriList_) != types.end();
        return;
    }
    if (m.message_type == dndPosition_) {
        dragPoint_ = POINT{(LONG)((unsigned long)m.data.l[2] >> 16),
                           (LONG)((unsigned long)m.data.l[2] & 0xFFFF)};
        dragTarget_ = dragHasUris_ ? target : nullptr;
        // Bit 1 asks for further positions even inside the same area, bit 0 accepts the drop: 3
        // accepts here and 2 refuses, while the source keeps reporting moves.
        reply(dndStatus_, dragTarget_ ? 3 : 2, dragTarget_ ? (long)dndActionCopy_ : 0);
        return;
    }
    if (m.message_type == dndLeave_) {
        dragSource_ = 0;
        dragTarget_ = nullptr;
        return;
    }
    if (m.message_type == dndDrop_) {
        if (!dragTarget_) {
            // The source waits for this answer even when nothing was taken.
            reply(dndFinished_, 0, 0);
            return;
        }
        // Asks the source for the file list, with the drop's own time stamp so that it answers for
        // this drag.
        XConvertSelection(display_, dndSelection_, uriList_, dndProperty_, m.window,
                          (Time)m.data.l[2]);
        XFlush(display_);
    }
}

// Ends a drop: reads the delivered list, passes the files to the window and tells the source the
// result. A failed step leaves the paths empty and the drop is reported as refused, so the source
// is not left waiting.
void X11Presenter::FinishDrop(XEvent& event) {
    XSelectionEvent& selection = event.xselection;
    std::string data;
    Window source;
    HWND target;
    {
        std::lock_guard<std::recursive_mutex> lock(xMutex_);
        source = dragSource_;
        target = dragTarget_;
        // None means that the source could not deliver the requested type.
        if (selection.property != None) {
            Atom type;
            int format;
            unsigned long count = 0, after;
            unsigned char* bytes = nullptr;
            // The length counts 4-byte units, so up to 4 MiB are read; True deletes the property
            // once it is read completely.
            if (XGetWindowProperty(display_, selection.requestor, selection.property, 0, 1 << 20,
                                   True, AnyPropertyType, &type, &format, &count, &after,
                                   &bytes) == Success &&
                bytes && format == 8)
                data.assign((const char*)bytes, count);
            if (bytes) XFree(bytes);
        }
    }
    // The files are posted without the lock, which is why source and target were copied above.
    std::vector<std::u16string> paths = PathsFromUriList(data);
    bool accepted = target && !paths.empty() &&
                    platform::shell::internal::PostDroppedFiles(target, paths) != nullptr;
    std::lock_guard<std::recursive_mutex> lock(xMutex_);
    if (source) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = source;
        e.xclient.message_type = dndFinished_;
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)selection.requestor;
        e.xclient.data.l[1] = accepted ? 1 : 0;
        e.xclient.data.l[2] = accepted ? (long)dndActionCopy_ : 0;
        XSendEvent(display_, source, False, NoEventMask, &e);
        XFlush(display_);
    }
    // Forgotten whether or not the drop succeeded, so that the next drag starts without an old
    // target.
    dragSource_ = 0;
    dragTarget_ = nullptr;
}

}  // namespace platform::user::x11
