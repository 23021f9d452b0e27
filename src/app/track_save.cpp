/*
 * Writes the tracks out as MIDI files, or by way of a temporary score as a score document or a
 * hand-over to a notation program, and runs the extra controls of the Save dialog. The dialog hook
 * turns clicks into global choices, and the MIDI savers read the selected-time choice from there.
 * Each MIDI saver refuses while audio or MIDI is busy and remembers path and title only after the
 * writer succeeds. The score exports share one sequence: build the temporary score, hand it over,
 * close it.
 */
#include "app/track_save.h"

#include "app/frame_window.h"
#include "app/globals.h"
#include "app/track_part.h"
#include "devices/audio_state.h"
#include "devices/playback.h"
#include "export/midi/track_midi_writer.h"
#include "export/sendto/send_to.h"
#include "model/globals.h"
#include "model/selection.h"
#include "platform/win32.h"
#include "score/doc/score_file.h"
#include "score/model.h"
#include "score/score_session.h"
#include "score/view/page_changes.h"
#include "scorebuild/create_score.h"
#include "trackview/selection_range.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"
#include "unicode/utils/winstate.h"

int32_t g_midiExportTrackChoice = 2;
uint8_t g_trackSaveSelectedTimeOnly = 0;
WCHAR g_trackMidiPaths[3][MAX_PATH];
uint8_t g_captionPending = 0;

namespace {

constexpr UINT kCloseCreatedScoreFirst = 11507;
constexpr int kFileNameField = 1152;
constexpr int kPerformance = 1022, kScore = 1023, kSonivell = 1024;
// WM_COMMAND relies on these ids being consecutive and in the order of g_midiExportTrackChoice:
// kAllTracks - kCurrentTrack = 2 is the stored value for all tracks.
constexpr int kCurrentTrack = 1025, kSelectedTracks = 1026, kAllTracks = 1027;
constexpr int kSelectedTimeOnly = 1206;
// Counted from 1, like the dialog's nFilterIndex.
enum : uint32_t { kTypeProject = 1, kTypeMidi = 2 };

bool TracksBusy() {
    return g_isOpeningAudio || g_isRecording || g_midiRecording;
}

// The slot must be 0 to 2, since g_trackMidiPaths has three entries; kTitleMusicXml (3) does not
// fit here.
void Remember(int slot, const WCHAR* path) {
    Text_Copy(g_trackMidiPaths[slot], MAX_PATH, path);
    StripPathAndExtension(g_sourceTitles[slot], path);
}

bool SaveTracksMidi(const WCHAR* path, bool performance, int slot) {
    if (TracksBusy()) return false;
    // Both stay at -1, meaning no time range, unless a usable selection is found below.
    float start = -1.0f, end = -1.0f;
    if (g_trackSaveSelectedTimeOnly) {
        float from = -1.0f, to = -1.0f;
        GetSelectionTimeRange(&from, &to);
        // A selection shorter than half a frame of the current track counts as none: with frames
        // of 0.01 s the limit is 0.005 s, so one of 0.004 s writes the whole length.
        const double halfFrame =
            g_currentTrack >= 0 ? 0.5 * g_tracks[g_currentTrack].secondsPerFrame : 0.0;
        if (from >= 0 && to - from >= halfFrame) start = from, end = to;
    }
    if (!WriteTracksMidiFile(path, false, performance, false, false, 0.0f, start, end, false))
        return false;
    Remember(slot, path);
    return true;
}

// A created score with pages is the user's: it must be closed first.
bool RefuseWhileScoreOpen() {
    if (g_pageCount <= 0) return false;
    ShowMessageId(kCloseCreatedScoreFirst);
    return true;
}

void CloseTemporaryScore() {
    CloseScoreDocument();
    if (IsRealHandle(g_hwndScoreView)) Window_Close(g_hwndScoreView);
}

// What the hook found when the dialog opened.
struct HookState {
    bool timeSelection = false;
    bool selectedTrack = false;
};
// One shared instance, filled at WM_INITDIALOG and read again at each type change, so only one
// such dialog may be open at a time.
HookState g_hookState;

void Check(HWND hook, int control, bool checked) {
    CheckDlgButton(hook, control, checked ? BST_CHECKED : BST_UNCHECKED);
}

// A control that the dialog's template lacks is skipped.
void Enable(HWND hook, int control, bool enabled) {
    if (HWND item = GetDlgItem(hook, control)) EnableWindow(item, enabled);
}

// Only MIDI leaves the user a choice. For the other types the buttons show fixed settings and are
// disabled, while the stored track and timing choices stay untouched for a switch back to MIDI.
void SetControlsForType(HWND hook, uint32_t type) {
    const HookState& state = g_hookState;
    if (type == kTypeMidi) {
        // Presets the box from the selection and replaces an earlier tick. With g_timeSelMode off
        // it is set only for the current-track choice (0), with it on only for choices 1 and 2,
        // and in both cases only when a time selection exists.
        const bool timeOnly =
            state.timeSelection && ((!g_timeSelMode && g_midiExportTrackChoice == 0) ||
                                    (g_timeSelMode && g_midiExportTrackChoice != 0));
        g_trackSaveSelectedTimeOnly = timeOnly ? 1 : 0;
        Check(hook, kSelectedTimeOnly, timeOnly);
        Enable(hook, kSelectedTimeOnly, state.timeSelection);
        const int32_t trackChoice = state.selectedTrack ? 1 : g_midiExportTrackChoice;
        Check(hook, kCurrentTrack, trackChoice == 0);
        Check(hook, kSelectedTracks, trackChoice == 1);
        Check(hook, kAllTracks, trackChoice == 2);
        Enable(hook, kCurrentTrack, true);
        Enable(hook, kSelectedTracks, state.selectedTrack);
        Enable(hook, kAllTracks, true);
        // Keeps timing 2 tied to the Sonivell note mode: that mode forces 2, and in another mode a
        // leftover 2 turns into Score (0), while 0 and 1 are kept.
        if (g_noteMode == kNoteModeSonivell)
            g_trackSaveTiming = 2;
        else if (g_trackSaveTiming == 2)
            g_trackSaveTiming = 0;
        Check(hook, kSonivell, g_trackSaveTiming == 2);
        Check(hook, kScore, g_trackSaveTiming == 0);
        Check(hook, kPerformance, g_trackSaveTiming == 1);
        for (int control : {kPerformance, kScore, kSonivell}) Enable(hook, control, true);
        return;
    }
    Check(hook, kSelectedTimeOnly, false);
    Enable(hook, kSelectedTimeOnly, false);
    Check(hook, kCurrentTrack, false);
    Check(hook, kSelectedTracks, false);
    Check(hook, kAllTracks, true);
    for (int control : {kCurrentTrack, kSelectedTracks, kAllTracks}) Enable(hook, control, false);
    // For display only: a project shows Sonivell, the other types Performance.
    Check(hook, kScore, false);
    Check(hook, kPerformance, type != kTypeProject);
    Check(hook, kSonivell, type == kTypeProject);
    for (int control : {kPerformance, kScore, kSonivell}) Enable(hook, control, false);
}

// The dialog's file name with the extension of the chosen type.
void RenameForType(HWND hook, uint32_t type) {
    // Indexed by the filter index less one, so the order must follow the dialog's filter list:
    // type 2 gives .mid.
    static const char16_t* const kExtensions[] = {u".omv", u".mid", u".xml",
                                                 u".nif", u".opt", u".pdf"};
    WCHAR path[512] = {};
    // The hook window is a child of the actual dialog, so the CDM messages go to its parent.
    SendMessageW(GetParent(hook), CDM_GETFILEPATH, 512, reinterpret_cast<LPARAM>(path));
    WCHAR drive[MAX_PATH], folder[512], name[512], extension[512];
    _wsplitpath(path, drive, folder, name, extension);
    WCHAR renamed[600];
    // Only the bare name and the new extension go back into the field: "song.omv" with type 2
    // becomes "song.mid". A type outside 1 to 6 leaves the name without an extension.
    FormatText(renamed, 600, u"%s%s", name,
               type >= 1 && type <= 6 ? kExtensions[type - 1] : u"");
    SendMessageW(GetParent(hook), CDM_SETCONTROLTEXT, kFileNameField,
                 reinterpret_cast<LPARAM>(renamed));
}

}  // namespace

// Remembered under kTitlePerformance, as kTitleScore holds the file of SaveTracksMidiQuantised.
bool SaveTracksMidiScore(const WCHAR* path) {
    return SaveTracksMidi(path, false, kTitlePerformance);
}

bool SaveTracksMidiPerformance(const WCHAR* path) {
    return SaveTracksMidi(path, true, kTitleSonivell);
}

bool SaveTracksMidiQuantised(const WCHAR* path) {
    if (TracksBusy()) return false;
    float start = -1.0f, end = -1.0f;
    if (g_trackSaveSelectedTimeOnly) {
        // The quantised range is given in bars, not seconds. The selection's times only decide
        // whether there is an end; without a selection the start bar is still set and the end
        // stays at -1.
        start = PlaybackStartBar();
        float from = -1.0f, to = -1.0f;
        GetSelectionTimeRange(&from, &to);
        // The range ends where the selection ends, not where it starts.
        if (from >= 0 && to > from) end = SelectionEndBar();
    }
    if (!WriteTracksMidiFile(path, true, false, false, false, 0.0f, start, end, false))
        return false;
    Remember(kTitleScore, path);
    return true;
}

bool CreateTemporaryScore() {
    if (RefuseWhileScoreOpen()) return false;
    CloseScoreDocument();
    CreateScore(true, nullptr, true, nullptr, nullptr, nullptr);
    // The check at the top let only a count of 0 or less through, so pages found now belong to the
    // new score.
    return g_pageCount > 0;
}

void SaveTracksAsScoreFile(const WCHAR* path) {
    // Must return without CloseTemporaryScore: a refusal can mean that the user's own score is
    // open, and closing would drop it.
    if (!CreateTemporaryScore()) return;
    WriteScoreFile(path, false, 0, false, false, 0);
    CloseTemporaryScore();
}

void SendTracksToDerevuva() {
    if (!CreateTemporaryScore()) return;
    SendScoreToDerevuva();
    CloseTemporaryScore();
}

void SendTracksToTessaly() {
    if (!CreateTemporaryScore()) return;
    SendScoreToTessaly();
    CloseTemporaryScore();
}

// The first value wins: after 1, a request with 2 leaves 1 pending until 0 clears it. The caption
// is refreshed in each of these cases.
void RequestCaptionUpdate(uint8_t pending) {
    if (g_midiDeviceMode) return;
    if (pending == 0)
        g_captionPending = 0;
    else if (g_captionPending == 0)
        g_captionPending = pending;
    UpdateWaveviewCaption();
}

UINT_PTR CALLBACK WaveviewSaveAsHook(HWND hook, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            const auto* ofn = reinterpret_cast<const OPENFILENAMEW*>(lParam);
            float start = -1.0f, end = -1.0f;
            g_selectionKind = GetSelectionTimeRange(&start, &end);
            const double halfFrame =
                g_currentTrack >= 0 ? 0.5 * g_tracks[g_currentTrack].secondsPerFrame : 0.0;
            // The length must exceed the limit, so an empty selection leaves the box disabled even
            // without a current track, when the limit is 0.
            g_hookState.timeSelection = start >= 0 && end - start > halfFrame;
            g_hookState.selectedTrack = false;
            for (uint32_t track = 0; track < g_trackCount && track < kMaxTracks; ++track)
                if (g_trackSelected[track]) g_hookState.selectedTrack = true;
            // The dialog's own filter index comes first; the stored filter serves only when no
            // structure is passed.
            SetControlsForType(hook, ofn ? ofn->nFilterIndex : g_trackSaveFilter);
            break;
        }
        case WM_NOTIFY: {
            const auto* notify = reinterpret_cast<const OFNOTIFYW*>(lParam);
            if (notify && notify->hdr.code == static_cast<UINT>(CDN_TYPECHANGE) && notify->lpOFN) {
                const uint32_t type = notify->lpOFN->nFilterIndex;
                g_trackSaveFilter = static_cast<uint8_t>(type);
                SetControlsForType(hook, type);
                RenameForType(hook, type);
            }
            break;
        }
        case WM_COMMAND: {
            const int control = LOWORD(wParam);
            if (control >= kPerformance && control <= kSonivell) {
                for (int radio : {kPerformance, kScore, kSonivell}) Check(hook, radio, radio == control);
                // The ids run Performance, Score, Sonivell but the stored values are Score 0,
                // Performance 1, Sonivell 2, so a subtraction as for the tracks would not do.
                g_trackSaveTiming = control == kSonivell ? 2 : control == kScore ? 0 : 1;
            } else if (control >= kCurrentTrack && control <= kAllTracks) {
                for (int radio : {kCurrentTrack, kSelectedTracks, kAllTracks})
                    Check(hook, radio, radio == control);
                g_midiExportTrackChoice = control - kCurrentTrack;
            } else if (control == kSelectedTimeOnly) {
                g_trackSaveSelectedTimeOnly =
                    IsDlgButtonChecked(hook, kSelectedTimeOnly) == BST_CHECKED ? 1 : 0;
            }
            break;
        }
    }
    // Zero leaves the default handling of each message to the dialog.
    return 0;
}
