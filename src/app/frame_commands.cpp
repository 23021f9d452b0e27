// The frame's command dispatch: every menu item, accelerator and toolbar
// button arrives here as WM_COMMAND and runs for the active MDI child.
#include <algorithm>

#include "app/file_commands.h"
#include "app/frame_setup.h"
#include "app/frame_window.h"
#include "app/globals.h"
#include "app/instrument_dialogs.h"
#include "app/preferences.h"
#include "app/program_entry.h"
#include "app/shell_dialogs.h"
#include "app/shell_settings.h"
#include "app/track_document.h"
#include "app/track_part.h"
#include "app/track_save.h"
#include "app/view_routing.h"
#include "devices/audio_state.h"
#include "devices/input_assistant.h"
#include "devices/playback.h"
#include "devices/recording.h"
#include "devices/score_playback.h"
#include "engine/analysis_setup.h"
#include "export/sendto/send_to.h"
#include "model/globals.h"
#include "model/note_edits.h"
#include "model/records.h"
#include "model/selection.h"
#include "render/printing/printing.h"
#include "render/render.h"
#include "render/view/transform.h"
#include "score/doc/open_queue.h"
#include "score/edit/insert_commands.h"
#include "score/edit/score_clipboard.h"
#include "score/model.h"
#include "score/page/page_image_view.h"
#include "score/render_services.h"
#include "score/score_session.h"
#include "score/view/page_changes.h"
#include "score/view/performance_mode.h"
#include "score/view/score_keys.h"
#include "score/view/score_view_state.h"
#include "scorebuild/create_score.h"
#include "trackview/note_commands.h"
#include "trackview/track_commands.h"
#include "trackview/track_creation.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"
#include "trackview/view_keys.h"
#include "trackview/view_scrolling.h"
#include "unicode/utils/drag.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"
#include "unicode/utils/uni_shell.h"
#include "unicode/utils/uni_user.h"
#include "unicode/utils/winstate.h"

namespace {

// Positions of the score menu's popups (one more when the score window is
// maximised: its system menu takes position 0).
constexpr int kScoreViewMenu = 2;
// The positions count from 0 in g_hMenuScore with the score window not maximised; CheckInScoreMenu
// adds the shift.
constexpr int kScoreNotesMenu = 3;
constexpr int kScorePlayMenu = 5;
constexpr int kScoreWindowMenu = 6;

// The kind of MDI child a command runs for. None means that no child is active, Other a child that
// matches none of the four known frames. Commands that only test for None let Scanned, Ink and
// Other through, and those take the same branch as the score.
enum class Child { None, Track, Score, Scanned, Ink, Other };

// Filled once per WM_COMMAND by FrameCommand and passed on as const. It is a snapshot: a command
// that opens, closes or switches windows still sees the child that was active when it arrived.
struct CommandContext {
    HWND frame;
    int id;
    LPARAM lParam;
    HWND active;
    BOOL maximised;
    Child child;
};

// Compares the active window with the frame handles kept in globals. Each global must pass
// IsRealHandle before it is compared, so one that holds no real window cannot match.
Child ChildOf(HWND active) {
    if (!active) return Child::None;
    if (IsRealHandle(g_hwndWaveFrame) && active == g_hwndWaveFrame) return Child::Track;
    if (IsRealHandle(g_hwndScoreFrame) && active == g_hwndScoreFrame) return Child::Score;
    if (IsRealHandle(g_hwndScannedFrame) && active == g_hwndScannedFrame) return Child::Scanned;
    if (IsRealHandle(g_hwndInkFrame) && active == g_hwndInkFrame) return Child::Ink;
    return Child::Other;
}

// Only a maximised score window shifts the menu positions. With another kind of child maximised
// the positions are used as they stand.
bool ScoreMaximised(const CommandContext& c) {
    return c.child == Child::Score && c.maximised;
}

// Finds the popup by position but the item by its id. With the score maximised, position 2 becomes
// 3. A missing menu or popup is passed over quietly; the caller has already changed the setting by
// then, so only the check mark is left out.
void CheckInScoreMenu(const CommandContext& c, int position, UINT command, bool on) {
    if (!g_hMenuScore) return;
    HMENU popup = GetSubMenu(g_hMenuScore, position + (ScoreMaximised(c) ? 1 : 0));
    if (popup) CheckMenuItem(popup, command, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

// Queues a repaint without erasing the background. IsWindow is asked as well because a stored
// handle can outlive its window.
void InvalidateScoreView() {
    if (IsRealHandle(g_hwndScoreView) && IsWindow(g_hwndScoreView))
        InvalidateRect(g_hwndScoreView, nullptr, FALSE);
}

void InvalidateScannedView() {
    if (IsRealHandle(g_hwndScannedView) && IsWindow(g_hwndScannedView))
        InvalidateRect(g_hwndScannedView, nullptr, FALSE);
}

// A check-mark toggle of the score menu; the score's look may change.
void ToggleScoreOption(const CommandContext& c, uint8_t* option, int position, bool invalidate) {
    *option = *option ? 0 : 1;
    // The mark goes on the item whose id arrived with the command, so this helper suits only
    // commands that have their own item in the given popup. The option has been reduced to 0 or 1
    // by now, whatever nonzero value it held.
    CheckInScoreMenu(c, position, static_cast<UINT>(c.id), *option != 0);
    if (invalidate) InvalidateScoreView();
}

// Page numbers count from 1 here: a current page of 0 means none, even when the score has pages.
bool ScorePageShown() {
    return g_pageCount > 0 && g_currentPage > 0;
}

// SW_SHOWNA shows the pane without activating it, so the window the user works in stays active.
void ShowPane(HWND pane, bool show) {
    if (IsRealHandle(pane) && IsWindow(pane)) ShowWindow(pane, show ? SW_SHOWNA : SW_HIDE);
}

// An edit command as a key of the view in front.
bool RunEditKey(const CommandContext& c, int key) {
    // The score handler's own answer is passed back, while a track key counts as handled once it
    // was sent.
    if (c.child == Child::Score) return HandleScoreEditKey(key);
    // In MIDI device mode the track view gets no edit keys, and the page, ink and other windows
    // never get them from here.
    if (c.child == Child::Track && !g_midiDeviceMode) {
        OnWaveviewKey(key);
        return true;
    }
    return false;
}

// Resolves the name with ResourceFilePath and hands the path to the shell, which opens it with the
// program registered for its type. If the path cannot be resolved, the command ends without a
// message.
void OpenHelpDocument(const WCHAR* name) {
    WCHAR path[MAX_PATH];
    if (!ResourceFilePath(path, name)) return;
    UniShellExecute(u"open", path, nullptr, nullptr);
}

// The page's file name comes from string 11002 and is then resolved just like the guides. A
// missing or empty string opens nothing.
void OpenMakerPage() {
    WCHAR page[MAX_PATH];
    if (LoadLibraryText(11002, page, MAX_PATH) <= 0) return;
    OpenHelpDocument(page);
}

// Shows the reason itself, so a caller only has to test the flag and stop. Recording is tested
// first: if audio is being opened at the same time, only message 10334 appears. The flag is
// written on every path and needs no initial value.
void RefuseWhileRecording(bool* refused) {
    *refused = false;
    if (g_isRecording || g_midiRecording) {
        ShowMessageId(10334);
        *refused = true;
    } else if (g_isOpeningAudio) {
        ShowMessageId(10335);
        *refused = true;
    }
}

// Sleep blocks the user-interface thread. No messages are dispatched meanwhile, so nothing
// replaces the wait cursor before the old one is put back.
void WaitCursorFor(DWORD milliseconds) {
    HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    Sleep(milliseconds);
    SetCursor(old);
}

// Sends the close, then waits for the preferences thread. The wait runs even when no window is
// left, because the thread may still be finishing after its window has gone.
void ClosePreferencesDialog() {
    if (g_hwndPreferences && IsWindow(g_hwndPreferences))
        SendMessageW(g_hwndPreferences, WM_CLOSE, 0, 0);
    WaitForPreferencesThread();
}

// An open dialog is closed first, so there is one at most. During an audio or MIDI recording this
// opens 10 through OpenPreferences instead of the ordinary dialog.
void Preferences() {
    ClosePreferencesDialog();
    if (g_isRecording || g_midiRecording)
        OpenPreferences(10, true);
    else
        ShowPreferences();
}

// Puts the new track right after the current one: with track 2 current the index is 3, and in an
// empty project it is 0.
void CreateTrackCommand(bool filled) {
    const int32_t index = g_trackCount ? g_currentTrack + 1 : 0;
    // A failed creation ends the command here, before anything is filled or backed up.
    if (!CreateNewTrack(index, TRUE, FALSE, FALSE, 3)) return;
    // The fill goes to the track that is current after the creation, read afresh rather than taken
    // from index. The range test guards the access to g_tracks.
    if (filled && g_currentTrack >= 0 && g_currentTrack < static_cast<int32_t>(kMaxTracks)) {
        const TrackRecord& track = g_tracks[g_currentTrack];
        // The end time is frames times seconds per frame: 1000 frames of 0.01 s fill the track
        // from 0 to 10 seconds.
        FillTrackWithNotes(g_currentTrack, TRUE, 0.0f,
                           static_cast<float>(track.frameCount * track.secondsPerFrame));
    }
    if (g_applicationMode) AutoBackup(TRUE);
}

// Needs at least one track, a current track and idle audio; otherwise it does nothing. A score
// that is already open has to be closed first, and a refused close cancels the command.
void CreateScoreCommand() {
    if (g_trackCount == 0 || IsAudioBusy() || g_currentTrack < 0) return;
    if (g_pageCount > 0 && !CloseScore(10476, true, true)) return;
    // Comes after the close was agreed to, so a cancelled command does not stop the playback here.
    StopRangePlayback();
    CreateScore(false, nullptr, true, nullptr, nullptr, nullptr);
}

// Deletes the current track while others remain. With no other track left, the whole track window
// is closed instead, after a question that only the answer 1 confirms.
void DeleteCurrentTrackCommand() {
    if (g_trackCount > 1) {
        DeleteTrack(g_currentTrack, TRUE);
        return;
    }
    if (AskYesNoFormatted(10662) == 1) {
        // Must be set before the close is sent: SendMessage runs the window's close handling at
        // once, and that has to find the project marked as saved.
        g_projectSaved = 1;
        if (IsRealHandle(g_hwndWaveFrame)) SendMessageW(g_hwndWaveFrame, WM_CLOSE, 0, 0);
    }
}

// ApplyPageZoom takes no arguments, so both globals have to be set before it is called. The fit
// flag is read again when the page is turned by a quarter.
void SetPageZoom(int percent, bool fits) {
    g_pageZoomPercent = percent;
    g_pageZoomFits = fits ? 1 : 0;
    ApplyPageZoom();
}

// Each kind of view has its own scale, so a command brings three values. Command 42084, for
// example, means 1.33 in the score, 100 percent on a page image and 4.0 in the track view. A fixed
// zoom also ends the view's fit mode; other windows ignore it.
void ZoomCommand(const CommandContext& c, double scoreZoom, int pagePercent, double trackZoom) {
    if (c.child == Child::Score) {
        SetScoreZoom(true, scoreZoom);
        g_fitPageMode = 0;
    } else if (c.child == Child::Scanned) {
        SetPageZoom(pagePercent, false);
    } else if (c.child == Child::Track) {
        SetWaveviewZoom(TRUE, trackZoom);
        g_waveviewFitZoom = 0;
    }
}

void ZoomToFit(const CommandContext& c) {
    if (c.child == Child::Score) {
        // The score's fit is held between 0.1 and 8.0: a computed fit of 12 is applied as 8.0, and
        // the fit mode is still switched on. The other two views take their computed value without
        // a limit here.
        SetScoreZoom(true, std::clamp(FitPageZoom(), 0.1, 8.0));
        g_fitPageMode = 1;
    } else if (c.child == Child::Scanned) {
        SetPageZoom(ComputeFitZoomPercent(), true);
    } else if (c.child == Child::Track) {
        SetWaveviewZoom(TRUE, WaveviewFitZoom());
        g_waveviewFitZoom = 1;
    }
}

// Serves two ranges of 15 ids. A track receives the distance from the middle id, -7 to 7, and a
// score the distance from the first, 0 to 14. Id 40051 therefore gives -7 or 0, and 40065 gives 7
// or 14.
void KeySignatureCommand(const CommandContext& c, int first, int middle) {
    if (c.child == Child::Track) {
        // The undo step has to be stored before the key signature is applied, or it would hold the
        // changed state.
        StoreUndoStep(nullptr, TRUE);
        ApplyKeySignature(g_currentTrack, c.id - middle);
        g_trackUndoSaved = 0;
        RefreshWaveview();
        RequestCaptionUpdate(false);
    } else {
        InsertKeySignature(c.id - first);
    }
}

void TranslucentKeypad(const CommandContext& c) {
    g_translucentWindows = g_translucentWindows ? 0 : 1;
    // The layered-window function is called through a pointer that may be null, so it is tested
    // first. Alpha 220 of 255 lets the keypad show a little of what lies behind it.
    if (g_pSetLayeredWindowAttributes) {
        if (IsRealHandle(g_hwndKeypad))
            g_pSetLayeredWindowAttributes(g_hwndKeypad, 0, g_translucentWindows ? 220 : 255,
                                          LWA_ALPHA);
        // The navigator gets 255 in both states, so it stays opaque whichever way the option is
        // switched.
        if (IsRealHandle(g_hwndNavigator))
            g_pSetLayeredWindowAttributes(g_hwndNavigator, 0, 255, LWA_ALPHA);
    } else {
        // Without the function there is no effect to switch on, so the option falls back to 0 and
        // the menu item below loses its check mark.
        g_translucentWindows = 0;
    }
    CheckInScoreMenu(c, kScoreWindowMenu, 461, g_translucentWindows != 0);
}

// Visits the whole group so that just the chosen item keeps a mark: for 42051 in 42049 to 42053,
// the other four are cleared.
void RadioInPlayMenu(const CommandContext& c, int first, int last) {
    for (int id = first; id <= last; ++id) CheckInScoreMenu(c, kScorePlayMenu, id, id == c.id);
}

// In a track window Stop works in two stages. If something is recording or playing, it is stopped
// and the selections are kept. If nothing was running, the note and time selections are cleared.
// Any other window only stops the score playback.
void StopCommand(const CommandContext& c) {
    if (c.child != Child::Track) {
        StopScorePlayback();
        return;
    }
    const bool busy = IsAudioBusy();
    if (busy) StopOrCancelRecording(false);
    // Asked after the recording was stopped, so it tells what is still playing at that point.
    const bool playing = IsPlaying();
    if (playing) {
        StopAudioPlayback(TRUE);
        StopMidiPlayback();
    }
    if (busy || playing) return;
    ClearNoteSelection();
    g_timeSelActive = 0;
    // A bar of -1 means that no bar is selected.
    g_timeSelStartBar = g_timeSelEndBar = -1;
    if (IsRealHandle(g_hwndWaveview) && IsWindow(g_hwndWaveview)) {
        InvalidateRect(g_hwndWaveview, nullptr, FALSE);
        // Paints at once instead of waiting for the next WM_PAINT, so the selection disappears
        // immediately.
        UpdateWindow(g_hwndWaveview);
    }
}

// Leaves in two passes when the MIDI input is on. The first switches it off, waits a second and
// posts 42229 again; the second finds the flag cleared and posts the close. Posting lets the
// messages already queued be handled in between.
void TrayExit(HWND frame) {
    if (g_midiDeviceActive) {
        ToggleMidiInputDevice();
        // Cleared here whatever the toggle did, so the posted command cannot take this branch
        // again and loop.
        g_midiDeviceActive = 0;
        WaitCursorFor(1000);
        PostMessageW(frame, WM_COMMAND, 42229, 0);
        return;
    }
    WaitCursorFor(1000);
    // The two 0xFFFF values make this close different from the one that command 40012 sends with
    // zeros.
    PostMessageW(frame, WM_CLOSE, 0xFFFF, 0xFFFF);
}

// Runs the command; false when it should still go to DefFrameProc with
// nothing else done, true when it ends here with result 0.
bool RunCommand(const CommandContext& c) {
    const bool track = c.child == Child::Track;
    const bool score = c.child == Child::Score;
    switch (c.id) {
        // ---- File
        case 40017:
        case 42271:
            if (!IsAudioBusy()) OpenFilesCommand(0);
            break;
        case 42291:
            if (!IsAudioBusy()) OpenFilesCommand(4);
            break;
        case 42292:
            if (!IsAudioBusy()) OpenFilesCommand(8);
            break;
        case 40039:
            // WM_QUERYENDSESSION serves as the question whether the child may go, and a zero reply
            // keeps it open. WM_MDIDESTROY then destroys the child without sending it a WM_CLOSE.
            if (c.active && SendMessageW(c.active, WM_QUERYENDSESSION, 0, 0))
                SendMessageW(g_hwndMdiClient, WM_MDIDESTROY, reinterpret_cast<WPARAM>(c.active), 0);
            break;
        case 42002:
        case 40011:
        case 40019:
            if (c.child != Child::None) SaveDocumentCommand(c.id, c.active);
            break;
        case 42068:
            if (track)
                SendTracksToDerevuva();
            else if (score)
                SendScoreToDerevuva();
            break;
        case 42069:
            if (track)
                SendTracksToTessaly();
            else if (c.child != Child::None)
                SendScoreToTessaly();
            break;
        case 42119:
            OpenPreferences(10, false);
            break;
        case 40016:
            OpenPreferences(20, false);
            break;
        case 42120:
            ToggleRecording(true);
            break;
        case 42246:
            CreateTrackCommand(false);
            break;
        case 42247:
            CreateTrackCommand(true);
            break;
        case 42118:
            CreateScoreCommand();
            break;
        case 57607:
            if (score) PrintScore();
            break;
        case 42088:
        case 42220:
            // 42220 opens the ordinary dialog even during a recording, while 42088 lets
            // Preferences choose.
            if (c.id == 42220) {
                ClosePreferencesDialog();
                ShowPreferences();
            } else {
                Preferences();
            }
            break;
        case 40012:
            SendMessageW(c.frame, WM_CLOSE, 0, 0);
            break;
        case 55000:
        case 55001:
        case 55002:
        case 55003:
        case 55004: {
            const int entry = c.id - 55000;
            // The list may hold fewer than five files: 55003 is entry 3 and needs at least four,
            // otherwise nothing is opened.
            if (entry < g_recentFileCount) {
                QueueFileForOpening(g_recentFiles[entry], nullptr);
                OpenQueuedFiles();
            }
            break;
        }
        // ---- Edit
        case 57643:
            // The edit commands from here to 42014 are turned into key codes, so the menu and the
            // keyboard share the handlers of the view in front.
            RunEditKey(c, 602);
            break;
        case 57644:
            RunEditKey(c, 601);
            break;
        case 57635:
            RunEditKey(c, 600);
            break;
        case 57634:
            RunEditKey(c, 579);
            break;
        case 57637:
            RunEditKey(c, 598);
            break;
        case 42012:
            RunEditKey(c, 127);
            break;
        case 42013:
            RunEditKey(c, 577);
            break;
        case 42014:
            RunEditKey(c, 27);
            break;
        case 42122:
            if (track) StripTrackEnds();
            break;
        case 42242:
            DeleteCurrentTrackCommand();
            break;
        case 42240:
            DeleteSelectedTracks();
            break;
        case 40034:
            DeleteCurrentPage();
            break;
        case 42296:
            if (score) ShowShellDialog(1296, c.frame, 0);
            break;
        // ---- View
        case 42083:
            ZoomCommand(c, 0.665, 50, 2.0);
            break;
        case 42084:
            ZoomCommand(c, 1.33, 100, 4.0);
            break;
        case 42085:
            ZoomCommand(c, 2.66, 200, 8.0);
            break;
        case 42082:
            ZoomToFit(c);
            break;
        case 42075:
            // The two steps are reciprocal factors, 4/3 × 0.75 = 1, so one step in and one step
            // out cancel.
            ViewZoom(4.0 / 3.0);
            break;
        case 42074:
            ViewZoom(0.75);
            break;
        case 42010:
            ToggleScoreOption(c, &g_viewPalette, kScoreViewMenu, false);
            ShowPane(g_hwndKeypad, g_viewPalette != 0);
            break;
        case 40083:
            ToggleScoreOption(c, &g_showBadTiming, kScoreViewMenu, true);
            break;
        case 40082:
            ToggleScoreOption(c, &g_showVoiceNumbers, kScoreViewMenu, true);
            break;
        case 42018:
            ToggleScoreOption(c, &g_showAttachment, kScoreViewMenu, true);
            break;
        case 42061:
            ToggleScoreOption(c, &g_shadeUnhighlighted, kScoreViewMenu, true);
            break;
        case 42011:
            ToggleScoreOption(c, &g_viewFullDetail, kScoreViewMenu, false);
            // The option and its check mark change even when no page is shown; only the pane stays
            // hidden. The navigator below follows the same rule, while the keypad above needs no
            // page.
            ShowPane(g_hwndDetail, g_viewFullDetail && ScorePageShown());
            break;
        case 42294:
            ToggleScoreOption(c, &g_viewRhythmErrors, kScoreViewMenu, false);
            ShowPane(g_hwndNavigator, g_viewRhythmErrors && ScorePageShown());
            break;
        case 42089:
            ToggleScoreOption(c, &g_printTabRhythm, kScoreNotesMenu, true);
            break;
        case 42230:
            if (score) {
                if (g_performanceMode)
                    LeavePerformanceMode();
                else
                    EnterPerformanceMode();
            }
            break;
        // ---- Notes
        case 42315:
            TranscribeTracks();
            break;
        case 42134:
            if (track) JoinNotes();
            break;
        case 42116:
        case 42248:
        case 42264: {
            // Gives 2, 3 or 4 parts. SplitNoteIntoTwo receives this count too, despite its name.
            const int parts = c.id == 42116 ? 2 : (c.id == 42248 ? 3 : 4);
            if (score)
                SplitNoteIntoTwo(parts);
            else if (g_currentTrack >= 0)
                SplitNote(parts, -1, -1.0, 1);
            break;
        }
        case 42164:
            QuantizePitch(g_noteMode == 8);
            break;
        case 42165:
            if (track) FlattenPitch();
            break;
        case 42318:
            if (track) SlideUp();
            break;
        case 42319:
            if (track) SlideDown();
            break;
        case 42317:
            if (track) AddVibrato();
            break;
        case 42139:
            if (track) ChangeVolumeDb(3.0);
            break;
        case 42140:
            if (track) ChangeVolumeDb(-3.0);
            break;
        case 42141:
            if (track) ChangeVolumeDb(10.0);
            break;
        case 42142:
            if (track) ChangeVolumeDb(-10.0);
            break;
        case 42316:
            if (track) SetVolumePercent(25);
            break;
        case 42136:
            if (track) SetVolumePercent(50);
            break;
        case 42137:
            if (track) SetVolumePercent(75);
            break;
        case 42138:
            if (track) SetVolumePercent(100);
            break;
        case 40046:
            // Bars are inserted only in a track window in note mode 4. Everything else, a track in
            // note mode 8 included, goes to the multi-bar rest.
            if (track && g_noteMode == 4)
                InsertBars(1, 0, FALSE);
            else
                InsertMultiBarRest(1);
            break;
        case 42249:
            if (track && g_noteMode == 4) InsertBars(1, 2, FALSE);
            break;
        case 40047:
            if (track && g_noteMode == 4) {
                g_trackDialogOpen = 1;
                ShowShellDialog(1150, c.frame, 0);
                g_trackDialogOpen = 0;
            } else {
                ShowShellDialog(242, c.frame, 0);
            }
            break;
        case 42072:
            if (IsAudioBusy()) break;
            // Outside the track window at least two staves are needed.
            if (g_staffCount <= 1 && !track) break;
            g_trackDialogOpen = 1;
            ShowShellDialog(463, c.frame, 0);
            g_trackDialogOpen = 0;
            break;
        case 42289:
            if (track) MoveNotesToTrack(FALSE, TRUE);
            break;
        case 42290:
            if (track) MoveNotesToTrack(TRUE, TRUE);
            break;
        case 42254:
            MoveSelectionAcrossStaff(-1);
            break;
        case 42255:
            MoveSelectionAcrossStaff(1);
            break;
        case 42256:
            ToggleRestsHidden();
            break;
        case 42190:
            if (track) AdjustTiming();
            break;
        case 42110:
            SetScaleMode(16, FALSE);
            break;
        case 42111:
            SetScaleMode(32, FALSE);
            break;
        case 42287:
            SetNoteMode(8, FALSE);
            break;
        case 42288:
            SetNoteMode(4, FALSE);
            break;
        // ---- Project / Create
        case 40050:
            ShowShellDialog(239, c.frame, track ? 1 : 0);
            break;
        case 40081:
            // Only the track form of this dialog, opened with 1, is held back while the audio is
            // busy.
            if (track) {
                if (!IsAudioBusy()) ShowShellDialog(240, c.frame, 1);
            } else {
                ShowShellDialog(240, c.frame, 0);
            }
            break;
        case 42263:
            // A negative result means that there is no track to choose an instrument for.
            if (InstrumentTargetTrack() >= 0) ShowInstrumentDialog(c.frame, 5);
            break;
        case 41100:
            ShowShellDialog(1295, c.frame, 0);
            break;
        case 42027:
            ShowShellDialog(319, c.frame, 0);
            break;
        case 42200:
            InsertStyledText(256);
            break;
        case 42210:
            InsertChordSymbol();
            break;
        case 42208:
            InsertChordDiagram();
            break;
        case 42212:
            InsertFingering();
            break;
        case 42060:
            ShowShellDialog(343, c.frame, 0);
            break;
        case 42293:
            // The score view owns the dialog when it exists, otherwise the frame does.
            ShowShellDialog(1294, IsRealHandle(g_hwndScoreView) ? g_hwndScoreView : c.frame, 0);
            break;
        case 40036:
            if (c.child == Child::Scanned) ShowShellDialog(192, g_hwndFrameToolbar, 0);
            break;
        // ---- Play
        case 42233:
            if (track) PlayOriginalAudio();
            break;
        case 42231:
            if (track) StartPlayback(false, false, -1, -1, true, false, false);
            break;
        case 42028:
            if (track) {
                // With the audio busy the command ends the recording and starts no playback; a
                // second call is needed for that.
                if (IsAudioBusy())
                    StopOrCancelRecording(false);
                else
                    TogglePlayback(-1, -1);
            } else if (c.child != Child::None) {
                StartScorePlayback();
            }
            break;
        case 42244:
            if (c.child != Child::None) StopCommand(c);
            break;
        // ---- Window
        case 40028:
            SendMessageW(g_hwndMdiClient, WM_MDICASCADE, 0, 0);
            break;
        case 40004:
            SendMessageW(g_hwndMdiClient, WM_MDITILE, MDITILE_HORIZONTAL, 0);
            break;
        case 40005:
            SendMessageW(g_hwndMdiClient, WM_MDITILE, MDITILE_VERTICAL, 0);
            break;
        case 461:
            TranslucentKeypad(c);
            break;
        // ---- Help
        case 42005:
            OpenHelpDocument(u"OMV Help.pdf");
            break;
        case 42064:
            OpenHelpDocument(u"OMV QuickGuide.pdf");
            break;
        case 42310:
            OpenHelpDocument(u"OMV Help_D.pdf");
            break;
        case 42311:
            OpenHelpDocument(u"OMV QuickGuide_D.pdf");
            break;
        case 42312:
            OpenHelpDocument(u"OMV Help_F.pdf");
            break;
        case 42313:
            OpenHelpDocument(u"OMV QuickGuide_F.pdf");
            break;
        case 42045:
            OpenMakerPage();
            break;
        case 40002:
            ShowShellDialog(110, c.frame, 0);
            break;
        // ---- Notification area
        case 42223:
            // The choice is remembered first: a driver disabled earlier
            // would otherwise keep the switch from turning the input on.
            if (!g_applicationMode && !g_pluginSession) {
                // The switch is about to reverse the mode, so the old mode equals the new disabled
                // state: input on (1) is stored as disabled, input off (0) as enabled.
                g_midiDriverDisabled = g_midiDeviceMode;
                ToggleMidiInputDevice();
            }
            break;
        case 42225: {
            if (!g_applicationMode) break;
            bool refused;
            RefuseWhileRecording(&refused);
            if (!refused && !g_pluginSession) ToggleApplicationMode();
            break;
        }
        case 42229: {
            // The recording check applies only in application mode. It runs again when TrayExit
            // posts this command a second time.
            if (g_applicationMode) {
                bool refused;
                RefuseWhileRecording(&refused);
                if (refused) break;
            }
            TrayExit(c.frame);
            break;
        }
        // ---- Toolbar buttons of the page and handwriting windows
        case 42009:
            RotatePageHalf();
            CloseProgress();
            InvalidateScannedView();
            // Staves located earlier belong to the page as it stood before the turn, so their
            // count is dropped.
            g_locatedStaffCount = 0;
            break;
        case 42026:
        case 42275:
            RotatePageQuarter(c.id == 42275);
            CloseProgress();
            g_locatedStaffCount = 0;
            // A quarter turn swaps the page's width and height, so a fitted zoom has to be
            // computed again. At a fixed zoom a repaint is enough.
            if (g_pageZoomFits)
                SetPageZoom(ComputeFitZoomPercent(), true);
            else
                InvalidateScannedView();
            break;
        case 42276:
            StopStaffLocateMode(true);
            InvalidateScannedView();
            break;
        case 42329:
            OpenHelpDocument(u"Inkvale Guide.pdf");
            break;
        case 42277: {
            WCHAR path[MAX_PATH];
            if (ResourceFilePath(path, u"Glyphora Paper")) OpenDocument(path);
            break;
        }
        default:
            // Ids that form a series are handled by range, with both ends included, and the offset
            // within the range selects the variant.
            if (c.id >= 40051 && c.id <= 40065) {
                KeySignatureCommand(c, 40051, 40058);
            } else if (c.id >= 40066 && c.id <= 40080) {
                KeySignatureCommand(c, 40066, 40073);
            } else if (c.id >= 42300 && c.id <= 42304) {
                // 42302 works only with the score in front; the other four are passed on from any
                // window.
                if (c.id != 42302 || score) InsertStyledText(c.id - 42300);
            } else if (c.id >= 42305 && c.id <= 42309) {
                // Subtracting 42300 rather than 42305 is intended to continue the numbering of the
                // range above: these five give 5 to 9.
                InsertPageText(c.id - 42300);
            } else if (c.id >= 42031 && c.id <= 42035) {
                InsertLineObject(c.id - 42031);
            } else if (c.id >= 52000 && c.id <= 52006) {
                InsertBarline(c.id - 52000);
            } else if (c.id >= 54000 && c.id <= 54008) {
                // Indexed by the distance from 54000. The range test keeps that within 0 to 8, so
                // the table and the range must be changed together.
                static const int kRepeatCodes[9] = {225, 224, 211, 212, 213, 214, 215, 208, 209};
                InsertRepeatMark(kRepeatCodes[c.id - 54000]);
            } else if (c.id >= 42049 && c.id <= 42053) {
                // The base is the second id of the range, so 42049 gives -1 and 42053 gives 3.
                g_scoreMidiOption = c.id - 42050;
                RadioInPlayMenu(c, 42049, 42053);
            } else if (c.id >= 42054 && c.id <= 42059) {
                g_defaultSwingStyle = c.id - 42054;
                RadioInPlayMenu(c, 42054, 42059);
            }
            break;
    }
    return false;
}

}  // namespace

// Returns null when there is no MDI client or no active child, and *maximised is then FALSE. The
// caller may pass null for maximised if only the window matters.
HWND ActiveMdiChild(BOOL* maximised) {
    BOOL max = FALSE;
    HWND active = nullptr;
    if (g_hwndMdiClient)
        active = reinterpret_cast<HWND>(
            SendMessageW(g_hwndMdiClient, WM_MDIGETACTIVE, 0, reinterpret_cast<LPARAM>(&max)));
    if (maximised) *maximised = active ? max : FALSE;
    return active;
}

// Takes the id from the low word of wParam, finds the active child, settles the few commands that
// end here and leaves the rest to RunCommand.
LRESULT FrameCommand(HWND frame, WPARAM wParam, LPARAM lParam) {
    CommandContext c{};
    c.frame = frame;
    c.id = LOWORD(wParam);
    c.lParam = lParam;
    c.active = ActiveMdiChild(&c.maximised);
    c.child = ChildOf(c.active);
    const bool saveCommand = c.id == 40011 || c.id == 40019 || c.id == 42002;
    // A save sent with lParam 256 is meant for the score whichever child is active, so the context
    // is redirected to the score frame when that exists.
    if (saveCommand && lParam == 256 && IsRealHandle(g_hwndScoreFrame)) {
        c.child = Child::Score;
        c.active = g_hwndScoreFrame;
    }
    switch (c.id) {
        case 40014:
        case 42048:
            // These two ids, like 40006 below, end here with 0 and do not reach the default frame
            // procedure.
            return 0;
        case 40006:
            if (g_hwndMdiClient) EnumChildWindows(g_hwndMdiClient, CloseMdiChildProc, 0);
            return 0;
    }
    RunCommand(c);
    // The default procedure still has to see the command, because it activates the child picked
    // from the MDI window list.
    return UniDefFrameProc(frame, WM_COMMAND, wParam, lParam);
}
