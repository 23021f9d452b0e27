/*
 * Switches the program between its application window and a tray-only device mode, and makes
 * recording follow the virtual port. g_applicationMode stands for the shown window and
 * g_midiDeviceActive for the device; turning one on clears the other. EnableMidiInputDevice starts
 * a timer whose callback compares the port's state with g_isRecording and starts or stops
 * recording to match, and DisableMidiInputDevice ends that timer. Mode changes call
 * UpdateTrayState once the flags are set, because the icon and tip are chosen from them.
 */
#include "devices/input_assistant.h"

#include "app/globals.h"
#include "app/program_entry.h"
#include "app/track_document.h"
#include "app/track_part.h"
#include "devices/audio_state.h"
#include "devices/midi_recording.h"
#include "devices/port_cntrl.h"
#include "devices/recording.h"
#include "devices/run_end_services.h"
#include "devices/score_playback.h"
#include "devices/shell_services.h"
#include "devices/systray.h"
#include "engine/analysis_pool.h"
#include "engine/wave_open.h"
#include "score/score_session.h"
#include "trackview/level_meter.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/message.h"
#include "unicode/utils/uni_user.h"

// Parent of the frame while it is hidden, made on first use by HideFrameToTray.
HWND g_hwndHiddenParent = nullptr;
// The foreground window at the time the port's recording was noticed; null again when that
// recording ends.
HWND g_watchRecordingStarter = nullptr;

namespace {

constexpr UINT kTrayTipUnits = 128;

void ClosePreferences() {
    if (g_hwndPreferences && IsWindow(g_hwndPreferences))
        SendMessageW(g_hwndPreferences, WM_CLOSE, 0, 0);
}

// The platform's window calls are wide whatever OS_UseWideApi says.
LONG FrameStyle() {
    return GetWindowLongW(g_hwndFrame, GWL_STYLE);
}

void SetFrameStyle(LONG style) {
    SetWindowLongW(g_hwndFrame, GWL_STYLE, style);
}

// Icon and tip of the tray by the mode, first match.
struct TrayLook {
    UINT icon, tip;
};
TrayLook CurrentTrayLook() {
    // The active device is tested before the application mode, and within it a plug-in session
    // before the port, so a port left open does not change the look of a session.
    if (g_midiDeviceActive) {
        if (g_pluginSession) return g_pluginFeeding ? TrayLook{219, 10495} : TrayLook{10416, 10496};
        if (g_portCntrl) return g_isRecording ? TrayLook{219, 10465} : TrayLook{10416, 10466};
        // The platform calls every process 64-bit under WOW64, so a missing
        // controller says only that the port could not be opened.
        return {10417, 10469};
    }
    if (g_applicationMode) return {184, 10467};
    return {10417, 10688};
}

}  // namespace

void UpdateTrayState() {
    if (g_fullApplication || !g_systemTray) return;
    const TrayLook look = CurrentTrayLook();
    g_systemTray->SetIcon(look.icon);
    WCHAR tip[kTrayTipUnits];
    LoadLibraryText(look.tip, tip, kTrayTipUnits);
    g_systemTray->SetTooltip(tip);
}

void InitTrayMenu() {
    if (g_fullApplication || !g_systemTray) return;
    g_systemTray->Create(g_hInstance, g_hwndFrame, kTrayCallbackMessage, u"", 184, kTrayIconId);
    g_systemTray->defaultItem = 42223;
    g_systemTray->defaultByPosition = FALSE;
    UpdateTrayState();
}

void SetMenuItemText(HMENU menu, UINT item, UINT stringId) {
    WCHAR text[512];
    LoadLibraryText(stringId, text, 512);
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = text;
    SetMenuItemInfoW(menu, item, FALSE, &info);
    if (g_hwndFrame && IsWindow(g_hwndFrame)) DrawMenuBar(g_hwndFrame);
}

void HideFrameToTray() {
    if (!g_hwndFrame) return;
    // Made anew if the earlier window has been destroyed. It has no WS_VISIBLE, so a frame placed
    // under it leaves the screen.
    if (!g_hwndHiddenParent || !IsWindow(g_hwndHiddenParent))
        g_hwndHiddenParent =
            UniCreateWindowEx(0, u"Static", u"", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, g_hInstance, nullptr);
    SetParent(g_hwndFrame, g_hwndHiddenParent);
    SetFrameStyle(FrameStyle() & ~static_cast<LONG>(WS_VISIBLE));
}

void EnableMidiInputDevice() {
    // A plug-in session needs the device, so it overrides the disabled setting.
    if (!g_midiDriverDisabled || g_pluginSession) {
        g_midiDeviceMode = 1;
        g_midiDeviceActive = 1;
    }
    g_applicationMode = 0;
    UpdateTrayState();
    // The device stayed off: the titles are refreshed with the work marked as saved, and no watch
    // timer is started.
    if (!g_midiDeviceMode) {
        g_projectSaved = 1;
        UpdateWaveviewCaption();
        g_scoreIsSaved = 1;
        UpdateScoreTitles(u"");
        return;
    }
    if (g_hwndFrame) SetTimer(g_hwndFrame, kVirtualDeviceWatchTimer, 10, VirtualDeviceWatchTimer);
}

void DisableMidiInputDevice() {
    // Recording is stopped, or the audio state reset, while the device flags still hold; they are
    // cleared only afterwards.
    if (g_isRecording)
        StopOrCancelRecording(TRUE);
    else
        ResetAudioState(FALSE, FALSE);
    if (g_hwndFrame) KillTimer(g_hwndFrame, kVirtualDeviceWatchTimer);
    g_midiDeviceMode = 0;
    g_midiDeviceActive = 0;
    g_resetBeforeRecording = 1;
    UpdateTrayState();
}

void ToggleMidiInputDevice() {
    ClosePreferences();
    if (g_midiDeviceActive) {
        DisableMidiInputDevice();
        return;
    }
    if (g_applicationMode && !LeaveApplicationMode()) return;
    EnableMidiInputDevice();
}

bool LeaveApplicationMode() {
    if (!g_applicationMode) return true;
    if (g_isRecording || g_isOpeningAudio) StopOrCancelRecording(TRUE);
    if (g_midiRecording) {
        StopMidiRecording();
        // Still set after the stop means that the MIDI recording did not end, so the mode is kept.
        if (g_midiRecording) return false;
    }
    if (!AskSaveThenReset(FALSE, FALSE)) return false;
    // Changed only after the last point of refusal, so a failed attempt leaves the window and its
    // mode in place, though a recording may already have been stopped.
    g_applicationMode = 0;
    HideFrameToTray();
    UpdateTrayState();
    return true;
}

void ToggleApplicationMode() {
    ClosePreferences();
    if (g_applicationMode) {
        if (LeaveApplicationMode()) EnableMidiInputDevice();
        return;
    }
    // Stops recording and the watch timer first, so that no tick acts on the port during the
    // switch.
    DisableMidiInputDevice();
    g_applicationMode = 1;
    g_midiDeviceActive = 0;
    g_midiDeviceMode = 0;
    if (g_hwndFrame) {
        SetParent(g_hwndFrame, nullptr);
        SetFrameStyle(FrameStyle() | WS_VISIBLE);
        // The style bit was set without ShowWindow, so the frame and its children are told to
        // paint at once.
        RedrawWindow(g_hwndFrame, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
        if (g_hwndHiddenParent && IsWindow(g_hwndHiddenParent)) SetActiveWindow(g_hwndHiddenParent);
        SetActiveWindow(g_hwndFrame);
        SetForegroundWindow(g_hwndFrame);
    }
    UpdateTrayState();
}

void DeletePortCntrl() {
    // Deleting and clearing under the mutex keeps a thread that holds it from having the port
    // vanish in use.
    if (g_liveNoteQueueMutex) WaitForSingleObject(g_liveNoteQueueMutex, INFINITE);
    delete g_portCntrl;
    g_portCntrl = nullptr;
    if (g_liveNoteQueueMutex) ReleaseMutex(g_liveNoteQueueMutex);
}

void CALLBACK VirtualDeviceWatchTimer(HWND, UINT, UINT_PTR, DWORD) {
    // Boxes and sleeps below can dispatch this timer again.
    static bool running = false;
    if (running) return;
    running = true;
    // During a plug-in session the audio comes from the plug-in, so the port is not followed.
    if (!g_pluginSession && g_portCntrl) {
        const bool recordedFrom = g_portCntrl->IsRecording() != 0;
        if (recordedFrom && !g_isRecording) {
            // A run still finishing refuses silently: the next tick tries
            // again rather than giving the device up.
            const bool analysisRunning = g_waveDataThread != nullptr;
            g_watchRecordingStarter = GetForegroundWindow();
            // Clears a stop request left from earlier, such as one set by Disconnect, before the
            // new run.
            g_stopAnalysis = 0;
            if (ToggleRecording(FALSE) == 0 && g_isRecording) {
                ShowLevelMeter();
                UpdateTrayState();
            } else if (!analysisRunning) {
                // With the port gone, later ticks find g_portCntrl null, so the balloon is not
                // repeated every 10 ms.
                DeletePortCntrl();
                if (g_systemTray) {
                    WCHAR text[512];
                    LoadLibraryText(10478, text, 512);
                    g_systemTray->ShowBalloon(text, u"Orlevant Melvanta", 20);
                }
                UpdateTrayState();
            }
        } else if (!recordedFrom && g_isRecording &&
                   !(g_hwndPreferences && GetForegroundWindow() == g_hwndPreferences)) {
            // Ends with the other program's recording, whether or not the
            // window that started it still exists.
            g_watchRecordingStarter = nullptr;
            if (g_hwndMeter && IsWindow(g_hwndMeter)) ShowWindow(g_hwndMeter, SW_HIDE);
            StopOrCancelRecording(TRUE);
            SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            Sleep(1000);
            SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        }
    }
    running = false;
}
