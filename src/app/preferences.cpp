/*
 * Runs the preferences dialog on the caller's thread or on a thread of its own, and fills, reads
 * and applies its pages. OpenPreferences records the kind and starts the dialog, whose procedure
 * creates the pages in g_iconDialogs, switches between them and destroys them at the end. As the
 * dialog may live apart from the interface thread, changes to program state are wrapped as calls
 * and sent to the frame, for RunPreferencesCall to execute while the dialog waits. Whoever waits
 * for the dialog's thread must therefore keep serving sent messages. The sound-panel handler leads
 * into the same dialog and names the device combo to focus.
 */
#include "app/preferences.h"

#include <cmath>
#include <cstdio>
#include <functional>

#include "app/dialogs.h"
#include "app/globals.h"
#include "app/program_entry.h"
#include "app/shell_settings.h"
#include "app/track_part.h"
#include "devices/audio_part_devices.h"
#include "devices/audio_state.h"
#include "devices/live_output.h"
#include "devices/midi_playback.h"
#include "platform/sound_panel.h"
#include "platform/win32.h"
#include "unicode/utils/clock.h"
#include "unicode/utils/icons.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"
#include "unicode/utils/uni_shell.h"
#include "unicode/utils/uni_user.h"

// While this is nonzero OpenPreferences refuses a second dialog. PreferencesThreadProc sets it
// back to 0 once the dialog has ended.
std::atomic<int32_t> g_preferencesKind{0};
std::atomic<bool> g_preferencesAsync{false};
// Stays set after the thread has finished, until WaitForPreferencesThread closes it.
HANDLE g_preferencesThread = nullptr;
// Index of the visible page, in g_iconDialogs as well as in the tab control.
int32_t g_preferencesPage = 0;

namespace {

// The auto-save field has the same number. ShowLatencyText returns at once in application mode, so
// notifications from that field have no effect on the latency label.
constexpr int kLatencyTrackbar = 1244;
constexpr int kLatencyLabel = 1245;
constexpr UINT kSecondsSuffix = 10300;

constexpr int kTabControl = 1107;
constexpr int kOkButton = 1002;
constexpr int kCancelButton = 1009;
constexpr int kRecordingCombo = 1243;
constexpr int kPlaybackCombo = 1277;
constexpr int kRecordingPanelButton = 1276;
constexpr int kPlaybackPanelButton = 1242;
constexpr int kAutoSaveField = 1244;

// The order is that of the tabs and of the slots in g_iconDialogs. PageCount has to agree with the
// length of both lists.
constexpr UINT kApplicationPages[] = {1134, 1135, 1136};
constexpr UINT kAssistantPages[] = {1143, 1144};
// Tab i takes string base + i, so the texts of one form need consecutive ids.
constexpr UINT kApplicationTabTexts = 45004;
constexpr UINT kAssistantTabTexts = 45020;

// Sent to the open dialog (on its thread): show the first page and focus the
// device combo of wParam.
constexpr UINT kShowDevicesMessage = WM_APP + 12;

// The kind the open dialog was opened with (0 plain); dialog's thread.
int32_t g_shownKind = 0;
// A device combo the next dialog focuses when it opens (0 none); set by the
// sound panel's handler.
std::atomic<int32_t> g_pendingFocusCombo{0};

int PageCount() {
    return g_applicationMode ? 3 : 2;
}

// Runs the call on the user-interface thread: directly when this is that
// thread, else sent to the frame (the caller waits and serves what the call
// sends back to its windows).
void RunOnInterfaceThread(const std::function<void()>& call) {
    // The address of the call can travel in lParam because SendMessageW returns only after the
    // receiver is done. A posted message would leave it dangling. Without a live frame the call
    // runs right here, on whatever thread this is.
    HWND frame = g_hwndFrame;
    if (frame && IsWindow(frame) &&
        GetWindowThreadProcessId(frame, nullptr) != GetCurrentThreadId())
        SendMessageW(frame, kPreferencesCallMessage, 0, reinterpret_cast<LPARAM>(&call));
    else
        call();
}

void AddComboText(HWND combo, const WCHAR* text) {
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

// Shows a single message in place of a device list. The combo is left disabled, which is why the
// fill functions enable it first.
void OnlyEntry(HWND combo, UINT stringId) {
    WCHAR text[256];
    LoadLibraryText(stringId, text, 256);
    AddComboText(combo, text);
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    EnableWindow(combo, FALSE);
}

// Page geometry by the screen's horizontal resolution, in the dialog's
// client coordinates.
RECT PageRect(HWND dialog) {
    // At 96 dpi the page starts at (17, 37). At 120 dpi whole-number division gives (21, 43), and
    // the height loses one more pixel. If no screen DC is available, 96 is assumed.
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    RECT tab{};
    GetClientRect(GetDlgItem(dialog, kTabControl), &tab);
    const int x = dpi * 17 / 96;
    const int y = dpi >= 120 ? dpi * 35 / 96 : dpi * 37 / 96;
    const int width = (tab.right - tab.left) - 6;
    int height = (tab.bottom - tab.top) - 26;
    if (dpi >= 120) height -= dpi / 96;
    return RECT{x, y, x + width, y + height};
}

// An index out of range or a page that could not be created is passed over silently.
void ShowPage(HWND dialog, int index, bool show) {
    if (index < 0 || index >= PageCount()) return;
    HWND page = g_iconDialogs[index];
    if (!page) return;
    if (!show) {
        ShowWindow(page, SW_HIDE);
        return;
    }
    const RECT r = PageRect(dialog);
    // HWND_TOP lifts the page above the tab control, its sibling in the dialog, which could
    // otherwise cover it.
    SetWindowPos(page, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_SHOWWINDOW);
}

void SwitchToPage(HWND dialog, int index) {
    // The dialog calls this after nearly any notification, so the usual case of an unchanged tab
    // has to cost nothing and cause no flicker.
    if (index == g_preferencesPage) return;
    ShowPage(dialog, g_preferencesPage, false);
    g_preferencesPage = index;
    ShowPage(dialog, index, true);
}

// Empties the slots as it goes, so a second call finds nothing to do. EndPreferences and
// RunPreferencesDialog both call it in a normal run.
void DestroyPages() {
    for (HWND& page : g_iconDialogs) {
        if (page && IsWindow(page)) DestroyWindow(page);
        page = nullptr;
    }
}

void EndPreferences(HWND dialog, INT_PTR result) {
    DestroyPages();
    // EndDialog merely marks the dialog for closing, and the window lives until the procedure
    // returns. Clearing the handle first keeps others from sending to it meanwhile.
    g_hwndPreferences = nullptr;
    EndDialog(dialog, result);
}

// The first page of the input-assistant form that suits the moment: the
// processing page while a plug-in session runs or after a run of late notes.
int FirstAssistantPage() {
    if (g_pluginSession) return 1;
    // The clock counts hundredths of a second, so 1000 is ten seconds. Five late notes with the
    // last one 4 seconds ago open the processing page; four notes, or a last one 12 seconds ago,
    // open the first.
    const int32_t age = Clock_Centiseconds() - g_lastLateNoteClock.load();
    return g_lateNoteCount.load() > 4 && age < 1000 ? 1 : 0;
}

void FocusDeviceCombo(HWND dialog, int combo) {
    if (g_preferencesPage != 0) {
        // TCM_SETCURSEL sends no change notification, so page and tab are set separately.
        SwitchToPage(dialog, 0);
        HWND tab = GetDlgItem(dialog, kTabControl);
        SendMessageW(tab, TCM_SETCURSEL, 0, 0);
    }
    HWND control = g_iconDialogs[0] ? GetDlgItem(g_iconDialogs[0], combo) : nullptr;
    // A combo that is not on the first page is replaced by the recording combo.
    if (!control)
        control = g_iconDialogs[0] ? GetDlgItem(g_iconDialogs[0], kRecordingCombo) : nullptr;
    SetForegroundWindow(dialog);
    if (control) SetFocus(control);
}

INT_PTR CALLBACK PreferencesPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// Builds tabs and pages, fills them and shows the first one. The order matters: pages must exist
// before they are filled, and filling is complete before one is shown.
BOOL OnInitDialog(HWND dialog, int kind) {
    g_shownKind = kind;
    g_hwndPreferences = dialog;
    CentreOnFrame(dialog);
    if (g_midiDeviceActive && (g_isRecording || g_pluginSession))
        SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    const int pages = PageCount();
    HWND tab = GetDlgItem(dialog, kTabControl);
    // Kind 10 in application mode gets a single tab, yet the loop below still creates the three
    // pages, since OnOk reads fields from them.
    const int tabs = kind == 10 && g_applicationMode ? 1 : pages;
    for (int i = 0; i < tabs; ++i) {
        WCHAR text[64];
        LoadLibraryText((g_applicationMode ? kApplicationTabTexts : kAssistantTabTexts) + i, text,
                        64);
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        SendMessageW(tab, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
    }
    // Slots beyond the page count stay null, and a page whose creation fails leaves null too;
    // later code tests for that.
    for (HWND& page : g_iconDialogs) page = nullptr;
    for (int i = 0; i < pages; ++i) {
        const UINT id = g_applicationMode ? kApplicationPages[i] : kAssistantPages[i];
        g_iconDialogs[i] =
            UniCreateDialogParam(MAKEINTRESOURCEW(id), dialog, PreferencesPageProc, 0);
    }
    // Taken and cleared in one step, so the request serves this dialog and no later one.
    const int32_t focusCombo = g_pendingFocusCombo.exchange(0);
    g_preferencesPage = g_applicationMode || focusCombo ? 0 : FirstAssistantPage();
    if (!g_applicationMode && g_iconDialogs[1]) {
        HWND trackbar = GetDlgItem(g_iconDialogs[1], kLatencyTrackbar);
        // The range matches the 128 that ShowLatencyText divides by. A tick at each 16 units marks
        // steps of 0.4 seconds.
        SendMessageW(trackbar, TBM_SETRANGE, FALSE, MAKELPARAM(0, 128));
        SendMessageW(trackbar, TBM_SETTICFREQ, 16, 0);
    }
    // The device lists and settings are handled on the interface thread. This call returns when
    // they are filled.
    RunOnInterfaceThread([] {
        if (g_iconDialogs[0]) FillRecordingDevices(GetDlgItem(g_iconDialogs[0], kRecordingCombo));
        FillGeneralPrefsPage();
    });
    for (int i = 0; i < pages; ++i) ShowPage(dialog, i, i == g_preferencesPage);
    SendMessageW(tab, TCM_SETCURSEL, g_preferencesPage, 0);
    SendMessageW(tab, TCM_SETCURFOCUS, g_preferencesPage, 0);
    if (focusCombo) {
        FocusDeviceCombo(dialog, focusCombo);
        // FALSE tells the dialog manager that the focus is already set. TRUE would move it to the
        // first control.
        return FALSE;
    }
    return TRUE;
}

void OnOk(HWND dialog) {
    // Reads the controls and stores the values in one call on the interface thread. The pages have
    // to exist until it returns, so EndPreferences comes after it.
    RunOnInterfaceThread([] {
        ApplyPreferences();
        if (g_applicationMode) {
            g_splashScreen = Icon_GetSelect(31) ? 1 : 0;
            // If neither button is selected, the drag mode keeps its value.
            if (Icon_GetSelect(27))
                g_outputDragMode = 0;
            else if (Icon_GetSelect(28))
                g_outputDragMode = 1;
            const IconMapping field = Icon_Lookup(37);
            const int32_t minutes =
                ReadNumberField(g_iconDialogs[field.pageSlot], field.controlId, 256);
            // Anything below 1 becomes 5 minutes: 0 gives 5, while 12 stays 12.
            g_autoSavePeriod = minutes < 1 ? 5 : minutes;
        }
        SaveGeneralSettings();
    });
    EndPreferences(dialog, 1);
}

void OpenSoundPanel(bool recording) {
    OSVERSIONINFOW version{};
    // GetVersionExW fails unless the structure's size is filled in first.
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExW(&version);
    // From Windows Vista on, the control panel takes a tab number: 1 for recording, 0 for
    // playback. Earlier systems get one common property sheet, whichever button was pressed.
    if (version.dwMajorVersion >= 6 && version.dwPlatformId == VER_PLATFORM_WIN32_NT)
        UniShellExecute(u"open", u"RunDLL32.exe",
                        recording ? u"shell32.dll,Control_RunDLL MMSys.cpl,,1"
                                  : u"shell32.dll,Control_RunDLL MMSys.cpl,,0",
                        nullptr);
    else
        UniShellExecute(u"open", u"RunDLL32.exe", u"MMSys.cpl,ShowAudioPropertySheet", nullptr);
}

// Translates the chosen row back into a device, so it has to follow the row order of
// FillRecordingDevices: MIDI inputs first, in application mode, then capture devices. With two
// MIDI inputs, row 1 is MIDI input 1 and row 3 is capture device 1.
void OnRecordingDeviceChosen(HWND combo) {
    const int32_t chosen = static_cast<int32_t>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
    // CB_GETCURSEL gives -1 when no row is selected.
    if (chosen < 0) return;
    RunOnInterfaceThread([chosen] {
        if (!g_applicationMode) {
            g_recordFromMidiKeyboard = 0;
            g_recordingDevice = chosen;
        } else if (chosen < g_midiInputDeviceCount) {
            g_recordFromMidiKeyboard = 1;
            g_midiInputDevice = chosen;
        } else {
            g_recordFromMidiKeyboard = 0;
            g_recordingDevice = chosen - g_midiInputDeviceCount;
        }
    });
}

void OnPlaybackDeviceChosen(HWND combo) {
    const int32_t chosen = static_cast<int32_t>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
    if (chosen < 0) return;
    RunOnInterfaceThread([chosen] {
        // The device is stored before the player is initialised again, so that the new choice is
        // in place when it starts.
        g_midiPlaybackDevice = chosen;
        InitSegmentPlayer(true);
    });
}

INT_PTR CALLBACK PreferencesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog(dialog, static_cast<int>(lParam));
        case WM_NOTIFY:
        case WM_COMMAND: {
            // Any notification from a child may follow a tab change; kind 20
            // keeps the page chosen at opening, and kind 10 in the
            // application form has one tab only.
            if (g_shownKind == 0 || (g_shownKind == 10 && !g_applicationMode)) {
                // The tab is asked for its selection instead of relying on a particular
                // notification. It gives -1 if nothing is selected.
                const int chosen =
                    static_cast<int>(SendDlgItemMessageW(dialog, kTabControl, TCM_GETCURSEL, 0, 0));
                if (chosen >= 0 && chosen < PageCount()) SwitchToPage(dialog, chosen);
            }
            // Notifications stop here once the tab has been checked. The command with id 0 that
            // the pages send passes on, matches neither button and ends with FALSE.
            if (message != WM_COMMAND) return FALSE;
            const int id = LOWORD(wParam);
            // Enter and Escape arrive as IDOK and IDCANCEL, whatever ids the visible buttons have.
            if (id == kOkButton || id == IDOK) {
                OnOk(dialog);
                return TRUE;
            }
            if (id == kCancelButton || id == IDCANCEL) {
                EndPreferences(dialog, 0);
                return TRUE;
            }
            return FALSE;
        }
        case WM_CLOSE:
            EndPreferences(dialog, 0);
            return TRUE;
        case kShowDevicesMessage:
            FocusDeviceCombo(dialog, static_cast<int>(wParam));
            return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK PreferencesPageProc(HWND page, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            // FALSE keeps the page from taking the keyboard focus while it is being created.
            return FALSE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            const int code = HIWORD(wParam);
            HWND control = GetDlgItem(page, id);
            if (id == kRecordingCombo && code == CBN_SELCHANGE) {
                OnRecordingDeviceChosen(control);
            } else if (id == kPlaybackCombo && code == CBN_SELCHANGE) {
                OnPlaybackDeviceChosen(control);
            } else if (id == kRecordingPanelButton && code == BN_CLICKED) {
                OpenSoundPanel(true);
            } else if (id == kPlaybackPanelButton && code == BN_CLICKED) {
                OpenSoundPanel(false);
            } else if (id == kLatencyTrackbar) {
                ShowLatencyText();
            }
            // The frame dialog watches its children's notifications for tab
            // changes.
            SendMessageW(GetParent(page), WM_COMMAND, MAKEWPARAM(0, 0), 0);
            return TRUE;
        }
        // A trackbar reports its movement to its parent through WM_HSCROLL, so the label follows
        // the slider while it is dragged.
        case WM_HSCROLL:
            if (!g_applicationMode) ShowLatencyText();
            return TRUE;
        case WM_CLOSE:
            DestroyWindow(page);
            return TRUE;
    }
    return FALSE;
}

// Blocks until the dialog has ended, and also restores the arrow in place of the wait cursor set
// by OpenPreferences.
void RunPreferencesDialog(int kind) {
    const int id = g_midiDeviceMode ? 1145 : 1149;
    UniDialogBoxParam(MAKEINTRESOURCEW(id), g_hwndFrame, PreferencesDlgProc, kind);
    // However the dialog ended, nothing may point at its windows afterwards.
    DestroyPages();
    g_hwndPreferences = nullptr;
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

// Serves as the thread's body and is also called directly for a dialog on the caller's thread. The
// kind is released last, after the windows are gone.
DWORD WINAPI PreferencesThreadProc(LPVOID) {
    RunPreferencesDialog(g_preferencesKind.load());
    g_preferencesKind = 0;
    return 0;
}

// Equal temperament with twelve steps to the octave: note 69 gives 13.75 * 2^5 = 440 Hz.
double SemitoneFrequencyHz(int note) {
    return 13.75 * std::pow(2.0, (note - 9) / 12.0);
}

// Lengthens the analysis window until its frequency resolution can separate neighbouring semitones
// down to 82.5 Hz, then returns that window's length in seconds.
double ComputeMinimumLatency() {
    int windowFrames = 1;
    while (windowFrames * 2 <= 345) windowFrames *= 2;
    // The window is the largest power of two up to 345, which is 256, so the first resolution is
    // 11025 / 256, about 43 Hz.
    double resolutionHz = 11025.0 / windowFrames;
    for (int doublings = 1; doublings < 32; ++doublings) {
        for (int note = 1; note <= 127; ++note) {
            // Semitone steps widen with pitch, so the first note to pass is the lowest one this
            // resolution can tell from its neighbour. If it lies too high, the resolution is
            // halved and the search starts again.
            if (SemitoneFrequencyHz(note) - SemitoneFrequencyHz(note - 1) < resolutionHz) continue;
            // The fourth pass, at about 5.4 Hz, still begins above 82.5 Hz. The fifth, at about
            // 2.7 Hz, begins near 46 Hz and returns 256 * 2^4 / 22050, about 0.186 seconds.
            if (SemitoneFrequencyHz(note - 1) <= 82.5)
                return std::ldexp(static_cast<double>(windowFrames), doublings - 1) / 22050.0;
            break;
        }
        resolutionHz /= 2;
    }
    return std::ldexp(static_cast<double>(windowFrames), 31) / 22050.0;
}

}  // namespace

void ShowLatencyText() {
    if (g_applicationMode) return;
    HWND page = g_iconDialogs[1];
    if (!page || !IsWindow(page)) return;
    HWND trackbar = GetDlgItem(page, kLatencyTrackbar);
    if (!trackbar) return;
    const LRESULT position = SendMessageW(trackbar, TBM_GETPOS, 0, 0);
    // Maps 0 to 128 onto 1.8 to 5.0 seconds and rounds to tenths: position 64 gives 3.4, and
    // position 33 gives 2.625, shown as 2.6.
    double seconds = position * 3.2 / 128.0 + 1.8;
    if (seconds < 1.8) seconds = 1.8;
    if (seconds > 5.0) seconds = 5.0;
    seconds = std::floor(seconds * 10.0 + 0.5) / 10.0;
    char number[32];
    std::snprintf(number, sizeof number, "%.1f", seconds);
    WCHAR text[64] = {};
    int length = 0;
    // The digits are plain ASCII, so widening them one by one is enough. At most 31 are taken,
    // which leaves room in the buffer for the suffix loaded right behind them.
    for (const char* c = number; *c && length < 31; ++c) text[length++] = static_cast<WCHAR>(*c);
    LoadLibraryText(kSecondsSuffix, text + length, 64 - length);
    UniSetDlgItemText(page, kLatencyLabel, text);
}

double MinimumLatency() {
    // Computed at the first call and kept; the language guarantees a single initialisation even if
    // two threads ask at once.
    static const double seconds = ComputeMinimumLatency();
    return seconds;
}

// Returns false if a dialog of nonzero kind is still running or the thread cannot be created.
// Without a thread of its own it returns true only after the user has closed the dialog.
bool OpenPreferences(int kind, bool onOwnThread) {
    if (g_preferencesKind != 0) return false;
    WaitForPreferencesThread();
    // Set before the thread starts, because the thread reads it at once.
    g_preferencesKind = kind;
    g_preferencesAsync = onOwnThread;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    if (!onOwnThread) {
        PreferencesThreadProc(nullptr);
        return true;
    }
    g_preferencesThread = CreateThread(nullptr, 0, PreferencesThreadProc, nullptr, 0, nullptr);
    if (!g_preferencesThread) {
        // Undoes the claim; otherwise later calls would be refused.
        g_preferencesKind = 0;
        g_preferencesAsync = false;
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        return false;
    }
    SetThreadPriority(g_preferencesThread, THREAD_PRIORITY_ABOVE_NORMAL);
    return true;
}

// Opens the plain dialog on the caller's thread without touching g_preferencesKind.
void ShowPreferences() {
    WaitForPreferencesThread();
    RunPreferencesDialog(0);
}

void WaitForPreferencesThread() {
    if (!g_preferencesThread) return;
    HWND open = g_hwndPreferences;
    // With the dialog still open the wait would last until the user closes it, so the function
    // leaves the thread alone.
    if (open && IsWindow(open)) return;
    // The ending dialog may still send to the frame.
    while (MsgWaitForMultipleObjects(1, &g_preferencesThread, FALSE, INFINITE, QS_SENDMESSAGE) ==
           WAIT_OBJECT_0 + 1) {
        MSG message;
        // Nothing is taken from the queue: PeekMessageW delivers pending sent messages during the
        // call itself. Without it, a dialog waiting in RunOnInterfaceThread and this thread would
        // wait for each other.
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    CloseHandle(g_preferencesThread);
    g_preferencesThread = nullptr;
    g_preferencesAsync = false;
}

LRESULT RunPreferencesCall(LPARAM call) {
    // The function object belongs to the sender, which stays blocked until this returns, so it
    // must not be kept.
    if (call) (*reinterpret_cast<const std::function<void()>*>(call))();
    return 0;
}

void FillRecordingDevices(HWND combo) {
    if (!combo) return;
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    EnableWindow(combo, TRUE);
    if (g_pluginSession) {
        OnlyEntry(combo, 10663);
        return;
    }
    // While audio is busy, no new enumeration is made and the combo is filled from the lists found
    // earlier.
    if (!IsAudioBusy()) {
        g_captureDeviceCount = 0;
        DirectSoundCaptureEnumerateW(EnumCaptureDeviceCallback, nullptr);
        if (g_midiLiveCntrl) g_midiLiveCntrl->EnumerateMIDIRecordingDevices();
    }
    // Outside application mode MIDI inputs are left out, and a row number is then directly a
    // capture device number.
    const int32_t midi = g_applicationMode ? g_midiInputDeviceCount : 0;
    const bool any = g_applicationMode ? midi + g_captureDeviceCount > 0 : g_captureDeviceCount > 0;
    if (!any) {
        OnlyEntry(combo, 10426);
        return;
    }
    WCHAR prefix[32];
    WCHAR text[300];
    LoadLibraryText(10660, prefix, 32);
    for (int32_t i = 0; i < midi; ++i) {
        FormatText(text, 300, u"%s%s", prefix, g_midiInputDeviceNames[i]);
        AddComboText(combo, text);
    }
    LoadLibraryText(10659, prefix, 32);
    for (int32_t i = 0; i < g_captureDeviceCount; ++i) {
        FormatText(text, 300, u"%s%s", prefix, g_captureDeviceNames[i]);
        AddComboText(combo, text);
    }
    // The reverse of OnRecordingDeviceChosen: with two MIDI inputs, capture device 1 is selected
    // as row 3.
    const int32_t chosen = !g_applicationMode         ? g_recordingDevice
                           : g_recordFromMidiKeyboard ? g_midiInputDevice
                                                      : g_recordingDevice + midi;
    SendMessageW(combo, CB_SETCURSEL, chosen, 0);
    // During a recording the device is shown but cannot be changed.
    if (g_isRecording) EnableWindow(combo, FALSE);
}

void FillMidiPlaybackDevices(HWND combo) {
    if (!combo) return;
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    EnableWindow(combo, TRUE);
    // The port list is not refreshed during playback, so the names found before are shown.
    if (!IsPlaying(true)) ListMidiOutputPorts(false);
    if (g_midiOutPortCount <= 0) {
        OnlyEntry(combo, 10686);
        return;
    }
    for (int32_t i = 0; i < g_midiOutPortCount; ++i) AddComboText(combo, g_midiOutPortNames[i]);
    SendMessageW(combo, CB_SETCURSEL, g_midiPlaybackDevice, 0);
}

void InstallSoundPanelHandler() {
    platform::shell::SetSoundPanelHandler([](platform::shell::SoundPanelPage page) {
        // The playback combo is asked for in application mode alone; otherwise the recording combo
        // stands in.
        const int combo = page == platform::shell::SoundPanelPage::Playback && g_applicationMode
                              ? kPlaybackCombo
                              : kRecordingCombo;
        HWND open = g_hwndPreferences;
        if (open && IsWindow(open)) {
            // Sending, not calling, makes the focus change run on the thread that owns the dialog.
            SendMessageW(open, kShowDevicesMessage, combo, 0);
            return;
        }
        // Set before opening because OnInitDialog picks it up. If the dialog is refused, it is
        // cleared, so that a later one does not jump to a combo nobody asked for.
        g_pendingFocusCombo = combo;
        if (!OpenPreferences(10, g_isRecording || g_midiRecording)) g_pendingFocusCombo = 0;
    });
}

void RemoveSoundPanelHandler() {
    platform::shell::SetSoundPanelHandler(nullptr);
}
