// The current-track command, the note, scale and playback modes, and the
// instrument names and key signatures of tracks.
#include "trackview/track_commands.h"

#include <algorithm>
#include <cmath>

#include "app/frame_setup.h"
#include "app/globals.h"
#include "app/program_entry.h"
#include "app/toolbars.h"
#include "app/track_part.h"
#include "devices/audio_state.h"
#include "devices/playback.h"
#include "devices/wave_overview.h"
#include "engine/analysis_setup.h"
#include "model/bars.h"
#include "model/globals.h"
#include "model/io/project_format.h"
#include "model/note_edits.h"
#include "model/note_order.h"
#include "model/selection.h"
#include "model/timebase.h"
#include "platform/win32.h"
#include "render/drawing/fonts.h"
#include "rhythm/rhythm.h"
#include "score/instrument_table.h"
#include "score/pitch/pitch.h"
#include "trackview/hover.h"
#include "trackview/internal/track_command_support.h"
#include "trackview/lane_geometry.h"
#include "trackview/time_grid.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"
#include "trackview/view_scrolling.h"
#include "unicode/utils/clock.h"
#include "unicode/utils/icons.h"
#include "unicode/utils/winstate.h"

using namespace track_commands;

namespace {

// Commands of the track window's View menu that show the modes.
constexpr UINT kMenuDiatonic = 42110;
constexpr UINT kMenuChromatic = 42111;
constexpr UINT kMenuSonivell = 42287;
constexpr UINT kMenuTranscription = 42288;
// The View pop-up's place in menu 105; the maximised child's system menu
// moves it one on.
constexpr int kTrackViewPopup = 2;

// Toolbar keys the note mode and the current track enable or grey.
constexpr int kKeyCreateScore = 0x1010;
constexpr int kKeySendTo = 0x101d;
constexpr int kKeyModeButton = 0x101f;
constexpr int kKeyDiatonic = 0x1024;
constexpr int kKeyTranscribe = 0x1028;

// The second test catches a stored handle whose window has been destroyed. The mode setters also
// use the answer to choose between an animated and an immediate change.
bool ViewExists() {
    return IsRealHandle(g_hwndWaveview) && IsWindow(g_hwndWaveview);
}

}  // namespace

// The key is set on all three toolbars, so callers need not know which of them carries it.
void track_commands::ShadeToolbarKey(int key, bool shaded) {
    for (HWND strip : {g_hwndFrameToolbar, g_hwndWaveToolbar, g_hwndScoreToolbar})
        Icon_SetShaded(key, strip, shaded ? 1 : 0);
}

namespace {

HMENU TrackViewMenu() {
    if (!g_hMenuTracks) return nullptr;
    int shift = 0;
    if (g_hwndMdiClient && IsRealHandle(g_hwndWaveFrame)) {
        BOOL maximised = FALSE;
        // The message returns the active child and fills in maximised. The shift applies only when
        // that child is the track frame, so another maximised window does not move the lookup.
        const HWND active = reinterpret_cast<HWND>(SendMessageW(
            g_hwndMdiClient, WM_MDIGETACTIVE, 0, reinterpret_cast<LPARAM>(&maximised)));
        if (active == g_hwndWaveFrame && maximised) shift = 1;
    }
    return GetSubMenu(g_hMenuTracks, kTrackViewPopup + shift);
}

// A null menu is accepted because TrackViewMenu returns null before the menu is loaded.
void CheckMenuCommand(HMENU menu, UINT command, bool on) {
    if (menu) CheckMenuItem(menu, command, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

// The tests matter beyond saving work: InvalidateRect with a null window would repaint every
// window on the screen.
void InvalidateIfVisible(HWND window) {
    if (IsRealHandle(window) && IsWindow(window) && IsWindowVisible(window))
        InvalidateRect(window, nullptr, FALSE);
}

void InvalidateViewAndToolbars() {
    InvalidateIfVisible(g_hwndWaveview);
    InvalidateIfVisible(g_hwndWaveToolbar);
    InvalidateIfVisible(g_hwndFrameToolbar);
}

// Both bits held until the painter applies the target.
void BeginModeChange(uint32_t& mode, ModeTransition& transition, uint32_t target) {
    // Because the target is merged into mode, mode is no single value during a transition; code
    // that needs the coming one reads transition.target, as SetNoteMode does for the scale.
    transition.target = target;
    transition.startCentiseconds = static_cast<uint32_t>(Clock_Centiseconds());
    mode |= target;
    g_viewTransition = 1;
}

int32_t InstrumentTransposition(const WCHAR* name) {
    // Starts at 0, so a name for which the lookup stores nothing counts as untransposed.
    int32_t transposition = 0;
    FindInstrumentByName(name, &transposition, -1, nullptr, nullptr, nullptr);
    return transposition;
}

// Compares no more characters than CopyTrackName keeps, so an overlong name still equals its own
// shortened copy.
bool SameName(const WCHAR* a, const WCHAR* b) {
    for (int i = 0; i < kTrackNameLength - 1; ++i) {
        if (a[i] != b[i]) return false;
        if (!a[i]) return true;
    }
    return true;
}

// Cuts the name to kTrackNameLength - 1 characters and always ends it with a zero.
void CopyTrackName(WCHAR* out, const WCHAR* name) {
    int i = 0;
    for (; i < kTrackNameLength - 1 && name[i]; ++i) out[i] = name[i];
    out[i] = 0;
}

void MeasureLabelColumn() {
    HWND window = IsRealHandle(g_hwndFrame) ? g_hwndFrame : nullptr;
    HDC dc = GetDC(window);
    if (!dc) return;
    HFONT font = Font_Create(dc, u"Times New Roman", 140, 0, 0, false, false);
    // Without the font the names are measured in the context's default font, so the column still
    // gets a width.
    HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
    int32_t widest = 0;
    for (uint32_t t = 0; t < g_trackCount; ++t) {
        const WCHAR* name = g_tracks[t].name;
        int length = 0;
        while (length < kTrackNameLength && name[length]) ++length;
        SIZE size = {};
        if (length > 0 && GetTextExtentPoint32W(dc, name, length, &size))
            widest = std::max<int32_t>(widest, size.cx);
    }
    if (font) {
        // The font has to leave the context before it is deleted; GDI does not delete an object
        // that is still selected.
        SelectObject(dc, previous);
        DeleteObject(font);
    }
    ReleaseDC(window, dc);
    g_trackLabelWidth = widest;
}

// Re-sorts the track's notes; when the sort did not recalculate the rhythm,
// the track is made current for the moment and recalculated whole.
void RenotateTrack(int32_t track) {
    SetWaitCursor(true);
    if (!SortTrackNotes(track, 1, TRUE, 0, FALSE, FALSE)) {
        // g_currentTrack is swapped directly, not through SelectTrack, which would also scroll,
        // clear the selection and change the note mode. The bar list is rebuilt after each swap so
        // that it matches the track in force.
        const int32_t saved = g_currentTrack;
        g_currentTrack = track;
        BarList_Get()->rebuild();
        RecalculateRhythmRange(0x401, 0.0f, static_cast<float>(GetTrackDuration(-1)));
        g_currentTrack = saved;
        BarList_Get()->rebuild();
    }
    SetWaitCursor(false);
}

}  // namespace

// Makes track current while keeping the music in place: the bar of the time cursor and the musical
// position under an anchor pixel are read on the old track and carried to the new one. Everything
// that depends on the old track must therefore be read before g_currentTrack is assigned. False,
// with nothing changed, when audio is busy, the track does not exist or playback other than the
// selected-notes preview is running.
bool SelectTrack(int32_t track, BOOL anchorAtPointer) {
    if (IsAudioBusy() || !IsTrack(track)) return false;
    if (IsPlaying(false)) {
        if (!IsSelectedNotesPreview()) return false;
        if (IsAudioActive()) StopAudioPlayback(FALSE);
        if (IsMidiActive()) StopMidiPlayback();
    }
    project_format::ModelLock lock(true);

    const bool hadRange = g_timeSelStart >= 0 && g_timeSelEnd >= 0;
    // Kept as a bar number, not as seconds, because the same bar can lie at another time on the
    // new track.
    const float startBar = hadRange ? TimeToBar(g_timeSelStart) : -1.0f;

    const int32_t old = g_currentTrack;
    const bool oldValid = IsTrack(old);
    g_previousTrack = old;
    if (oldValid) g_tracks[old].notesDoneFrame = g_tracks[old].slicesReadyFrame = 0;
    const int32_t scrollStart = static_cast<int32_t>(g_trackViewScrollX);

    int32_t scroll = scrollStart;
    int32_t mappedX = 0;
    // When both tracks carry kTrackViewFlag, the mapping is skipped and the scroll offset stays.
    const bool bothCopied = oldValid && (g_tracks[old].flags & kTrackViewFlag) &&
                            (g_tracks[track].flags & kTrackViewFlag);
    const double pixelsPerSecond = ViewPixelsPerSecond();
    if (g_trackCount >= 2 && oldValid && !bothCopied && pixelsPerSecond > 0) {
        const int32_t origin = TimeOriginX();
        int32_t anchor = 0;
        if (anchorAtPointer) {
            PointerBlock pointer = {};
            Pointer_GetInfo(&pointer);
            anchor = pointer.x;
        } else {
            RECT client = {};
            if (ViewExists()) GetClientRect(g_hwndWaveview, &client);
            // The middle of the area between the time origin and the right edge of the client.
            anchor = origin / 2 + (client.right - client.left) / 2;
        }
        // With origin 100, anchor 499, no scroll and 100 pixels per second, before is 4 s. If that
        // maps to 6 s, mappedX is 699 and scroll 200, so the 6 s point appears at pixel 499 again.
        const double before = (anchor + scrollStart - origin + 1) / pixelsPerSecond;
        const double after = MapTimeToTrackGrid(track, old, before);
        mappedX = static_cast<int32_t>(after * pixelsPerSecond + origin - 1);
        scroll = mappedX - anchor;
    }

    g_currentTrack = track;
    TrackRecord& record = g_tracks[track];
    const uint32_t mode =
        (record.flags & kTrackAudioNotes) ? kNoteModeSonivell : kNoteModeTranscription;
    // Set before the call so that SetNoteMode sees no change: it then updates keys and menus
    // without a transition, a playback restart or a switch of scale.
    g_noteMode = mode;
    SetNoteMode(mode, FALSE);
    ComputeWaveOverview();
    CheckTrackMarkedNotes();
    ResetTrackPlayMarks(track);
    // A null name leaves name and key alone; the call only measures the label column again.
    SetTrackKeyText(nullptr, FALSE);

    // In the two excluded states g_songTempo keeps its value instead of following the bars.
    if (!g_midiDeviceMode && !g_pluginFeeding) g_songTempo = TempoFromFirstBarredTrack();
    BarList_Get()->rebuild();
    ShadeToolbarKey(kKeyTranscribe, !(record.flags & kTrackAudioNotes));
    ClearNoteSelection();
    g_selectedBarCount = 0;

    // A former range shrinks to a cursor at its start bar. When that bar lies at or past the end
    // of the new track, the selection is removed.
    if (!g_timeSelMode) {
        const float at = startBar >= 0 ? BarToTime(startBar) : -1.0f;
        if (startBar >= 0 && at < GetTrackDuration(-1)) {
            g_timeSelStart = g_timeSelEnd = at;
            g_timeSelActive = 1;
        } else {
            g_timeSelStart = g_timeSelEnd = -1.0f;
            g_timeSelActive = 0;
        }
    }

    // Comes before the clamp, which needs the scroll limit of the new current track.
    UpdateWaveviewExtent();
    scroll = std::clamp(scroll, 0, std::max(0, g_trackViewMaxScrollX));
    const int32_t laneStart = g_trackViewScrollY;

    const int32_t lanePane = LanePaneHeightInUse();
    const int32_t laneHeight = LaneHeight(track);
    int32_t laneTarget = laneStart;
    // A lane taller than the pane is centred: top 300, height 200 and pane 120 give 300 + 40 =
    // 340. A lane that fits moves only as far as needed, with 9 pixels kept below it, or stays
    // where it is.
    if (lanePane <= laneHeight)
        laneTarget = std::max(0, LaneTop(track) - (lanePane - laneHeight) / 2);
    else if (LaneTop(track + 1) + 9 > lanePane + laneStart)
        laneTarget = std::max(0, LaneTop(track + 1) - lanePane + 9);
    else if (LaneTop(track) < laneStart)
        laneTarget = std::max(0, LaneTop(track));

    // A real change starts the animation: the step count makes MapTimeToCurrentGrid ease from
    // g_previousTrack, and the from and target values describe both scrolls. Choosing the current
    // track again sets the vertical offset at once.
    if (oldValid && old != track) {
        g_gridTransitionStep = kTrackChangeSteps;
        g_scrollAnimClock = static_cast<uint32_t>(Clock_Centiseconds());
        g_scrollAnimTrack = track;
        g_hScrollFrom = scrollStart;
        g_hScrollTarget = scroll;
        g_vScrollFrom = laneStart;
        g_vScrollTarget = laneTarget;
        ScrollLanesToStaff(mappedX, FALSE);
    } else {
        g_trackViewScrollY = laneTarget;
    }
    g_trackViewScrollX = static_cast<float>(scroll);
    if (ViewExists()) {
        RECT client = {};
        GetClientRect(g_hwndWaveview, &client);
        int32_t clientHeight = client.bottom - client.top;
        const WaveviewLayout layout = LayoutWaveview(client.right - client.left, clientHeight,
                                                     GetSystemMetrics(SM_CXVSCROLL));
        RECT pitchPane = client;
        // Keeps at least 5 pixels to repaint when the layout gives the pane less.
        pitchPane.bottom = std::max<LONG>(5, layout.pitchPaneBottom);
        InvalidateRect(g_hwndWaveview, &pitchPane, FALSE);
    }
    UpdateWaveviewScrollBars(FALSE);
    return true;
}

// Keys and menu marks follow mode in either case; with menusOnly the mode itself stays. Otherwise
// playback is suspended before the change and restarted after it, and the scale mode is exchanged
// for the one that belongs to the new note mode.
void SetNoteMode(uint32_t mode, BOOL menusOnly) {
    ShadeToolbarKey(kKeyDiatonic, mode == kNoteModeSonivell);
    for (int key : {kKeyCreateScore, kKeySendTo, kKeyModeButton}) ShadeToolbarKey(key, false);
    HMENU menu = TrackViewMenu();
    CheckMenuCommand(menu, kMenuTranscription, mode & kNoteModeTranscription);
    CheckMenuCommand(menu, kMenuSonivell, mode & kNoteModeSonivell);
    if (menusOnly) return;

    // Must be read before BeginModeChange merges the bits, since the scale handling below compares
    // against the mode being left.
    const uint32_t old = g_noteMode;
    const bool changes = mode != old;
    if (changes && IsPlaying(true)) SuspendPlaybackForModeChange();
    // Without a view no painter would finish the transition, so the mode is then set at once.
    if (ViewExists() && mode != old)
        BeginModeChange(g_noteMode, g_noteModeTransition, mode);
    else
        g_noteMode = mode;

    // Both bits set means a scale change is still running; its target counts as the scale in use.
    const uint32_t scaleShown = g_scaleMode == (kScaleModeDiatonic | kScaleModeChromatic)
                                    ? g_scaleModeTransition.target
                                    : g_scaleMode;
    const bool scaleToDiatonic = scaleShown == kScaleModeDiatonic;
    // g_noteScaleMode remembers the scale on entering Sonivell mode, which switches diatonic to
    // chromatic. Going back restores it: diatonic before, chromatic meanwhile, diatonic again.
    if (mode == kNoteModeSonivell && old == kNoteModeTranscription) {
        if (scaleToDiatonic) {
            g_noteScaleMode = kScaleModeDiatonic;
            SetScaleMode(kScaleModeChromatic, FALSE);
        } else {
            g_noteScaleMode = kScaleModeChromatic;
        }
    } else if (mode == kNoteModeTranscription && old == kNoteModeSonivell) {
        if (g_scaleMode == kScaleModeDiatonic && g_noteScaleMode == kScaleModeChromatic)
            SetScaleMode(kScaleModeChromatic, FALSE);
        else if (g_scaleMode == kScaleModeChromatic && g_noteScaleMode == kScaleModeDiatonic)
            SetScaleMode(kScaleModeDiatonic, FALSE);
    }
    // Restarts only when playback mode bit 1 is set, no start is pending and no audio is sounding,
    // so a running or scheduled playback is not started twice.
    if (changes && !g_audioFormPlayback && (g_playbackMode & 1) && g_pendingPlayStartCs == -1 &&
        !IsAudioPlaying())
        RestartPlaybackLoop();
    InvalidateViewAndToolbars();
}

// The menu marks show the requested mode at once, even while g_scaleMode still holds both bits.
void SetScaleMode(uint32_t mode, BOOL menuOnly) {
    HMENU menu = TrackViewMenu();
    CheckMenuCommand(menu, kMenuDiatonic, mode == kScaleModeDiatonic);
    CheckMenuCommand(menu, kMenuChromatic, mode == kScaleModeChromatic);
    if (menuOnly) return;
    if (ViewExists() && g_scaleMode != mode)
        BeginModeChange(g_scaleMode, g_scaleModeTransition, mode);
    else
        g_scaleMode = mode;
    InvalidateViewAndToolbars();
}

// Mode 1 is the one target, whatever the first argument says. When it is already in force,
// playback is neither suspended nor restarted.
void SelectPlaybackMode(int32_t, BOOL doNothing) {
    if (doNothing) return;
    const bool changes = g_playbackMode != 1;
    if (changes && IsPlaying(true)) SuspendPlaybackForModeChange();
    if (ViewExists() && changes)
        BeginModeChange(g_playbackMode, g_playbackModeTransition, 1);
    else
        g_playbackMode = 1;
    if (changes && !IsAudioPlaying()) RestartPlaybackLoop();
    InvalidateViewAndToolbars();
    SetCursorFromHover();
}

// Renames the current track; a null name keeps the present one. The same name returns early,
// without renotating or measuring. Does not take the model lock itself.
void SetTrackKeyText(const WCHAR* name, BOOL renotate) {
    if (IsTrack(g_currentTrack)) {
        TrackRecord& record = g_tracks[g_currentTrack];
        if (name && SameName(name, record.name)) return;
        // Runs before the name is copied because it needs the transposition of the old instrument
        // as well as the new. Until ApplyKeySignature has set the flag, a rename leaves the key as
        // it is.
        if (name && g_keySignatureChanged) {
            // Through the concert key as ApplyKeySignature makes it, so the
            // sounding key stays.
            const int32_t concert = TransposeKeySignature(
                record.keySignature, -InstrumentTransposition(record.name), true);
            record.keySignature = static_cast<int8_t>(
                TransposeKeySignature(concert, -InstrumentTransposition(name), false));
        }
        if (name) CopyTrackName(record.name, name);
        if (renotate && record.noteLists[0].count > 0) RenotateTrack(g_currentTrack);
    }
    MeasureLabelColumn();
}

// Gives g_defaultTrackName to every selected track. The current one goes through SetTrackKeyText,
// which can also convert its key; the others only take the name. FALSE is passed there because the
// loop renotates each track with notes itself, which would otherwise happen twice.
void ApplyInstrumentKeys() {
    {
        project_format::ModelLock lock(true);
        for (uint32_t t = 0; t < g_trackCount; ++t) {
            if (!g_trackSelected[t]) continue;
            const int32_t track = static_cast<int32_t>(t);
            if (track == g_currentTrack)
                SetTrackKeyText(g_defaultTrackName, FALSE);
            else
                CopyTrackName(g_tracks[t].name, g_defaultTrackName);
            if (g_tracks[t].noteLists[0].count > 0) RenotateTrack(track);
        }
        MeasureLabelColumn();
    }
    // Called after the inner block has released the model lock.
    MarkTracksChanged();
}

void ApplyKeySignature(int32_t, int32_t key) {
    {
        project_format::ModelLock lock(true);
        const int32_t current =
            IsTrack(g_currentTrack) ? InstrumentTransposition(g_tracks[g_currentTrack].name) : 0;
        // key is read as written for the current track's instrument and brought to concert pitch
        // once. Each track, selected or not, then gets its own written key from it, so all sound
        // in the same key. Without a current track, key counts as concert pitch.
        const int32_t concert = TransposeKeySignature(key, -current, true);
        for (uint32_t t = 0; t < g_trackCount; ++t)
            g_tracks[t].keySignature = static_cast<int8_t>(
                TransposeKeySignature(concert, -InstrumentTransposition(g_tracks[t].name), false));
        g_keySignatureChanged = 1;
    }
    MarkTracksChanged();
}

// The lowest-numbered selected track, or -1 when none is selected; the second limit keeps the
// index within kMaxTracks.
int32_t InstrumentTargetTrack() {
    for (uint32_t t = 0; t < g_trackCount && t < static_cast<uint32_t>(kMaxTracks); ++t)
        if (g_trackSelected[t]) return static_cast<int32_t>(t);
    return -1;
}
