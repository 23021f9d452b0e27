/*
 * Brings menu items up to date when a popup is about to open. OnInitMenuPopup finds the active MDI
 * child and hands the popup to one of four setters: score, scanned page, tracks or no document.
 * The setters read the program's global state and address items mostly by command id, so one
 * setter can serve different popups of its view. The same pass rewrites the recent-file entries in
 * the menus of all three menu bars, and allows for the extra menu Windows puts first in the bar
 * while a child is maximised.
 */
#include "app/menu_state.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "app/frame_setup.h"
#include "app/globals.h"
#include "app/shell_settings.h"
#include "devices/audio_state.h"
#include "devices/score_playback.h"
#include "model/globals.h"
#include "score/doc/open_queue.h"
#include "score/doc/score_undo.h"
#include "score/model.h"
#include "score/page/page_edit.h"
#include "score/score_session.h"
#include "score/view/menu_inputs_interim.h"
#include "score/view/selection.h"
#include "trackview/note_commands.h"
#include "trackview/selection_range.h"
#include "trackview/track_commands.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/uni_user.h"

namespace {

// Counted from 0 in the score menu bar, before the shift for a maximised child.
constexpr int kMenuCreatePosition = 4;
constexpr UINT kExitCommand = 40012;
constexpr UINT kTimeSignatureCommand = 40081;
// Ids 55000..55005: five entries and the separator after the last.
constexpr UINT kRecentIdsUsed = kRecentFiles + 1;

// Items the popup does not hold are left alone: EnableMenuItem reports -1.
void EnableMenuCommand(HMENU popup, UINT command, bool enabled) {
    EnableMenuItem(popup, command, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}
void EnableMenuCommands(HMENU popup, std::initializer_list<UINT> commands, bool enabled) {
    for (UINT command : commands) EnableMenuCommand(popup, command, enabled);
}

// The pop-up item of `popup` labelled `label`, enabled or greyed by position.
void EnableSubmenuNamed(HMENU popup, const WCHAR* label, bool enabled) {
    // Searches by label because an item that opens a submenu is addressed here by position, and
    // positions can change as the menu is edited.
    const int count = GetMenuItemCount(popup);
    for (int position = 0; position < count; ++position) {
        if (!GetSubMenu(popup, position)) continue;
        WCHAR text[128] = {};
        GetMenuStringW(popup, position, text, 128, MF_BYPOSITION);
        // The match is exact, ampersand included, so a reworded label in the menu must be changed
        // in the caller too; otherwise the item just keeps its last state.
        if (std::u16string_view(text) != label) continue;
        EnableMenuItem(popup, position, MF_BYPOSITION | (enabled ? MF_ENABLED : MF_GRAYED));
    }
}

// A null active window matches nothing, so with no child open all three tests in OnInitMenuPopup
// fail and the no-document setter runs.
bool IsActiveChild(HWND active, HWND child) {
    return active && IsRealHandle(child) && active == child;
}

void SetScoreItems(HMENU popup) {
    const bool loaded = g_pageCount >= 1 && CurrentPageHoldsScore();
    // Either a single selected object, whose index counts from 0, or a non-empty multiple
    // selection will do.
    const bool selection = g_selectedObject > -1 || g_selectionCount != 0;
    EnableMenuCommands(popup, {57635, 57634, 42012, 42014, 42254, 42255, 42256},
                       loaded && selection);
    EnableMenuCommand(popup, 42013, loaded);
    EnableMenuCommand(popup, 57637, loaded && g_scoreClipboardCount > 0);
    // Undo needs a recorded step and a position that has not already gone back to the oldest one.
    EnableMenuCommand(popup, 57643, g_scoreUndoCount != 0 && g_scoreUndoIndex != g_scoreUndoOldest);
    EnableMenuCommand(popup, 57644, CanRedoScore());
    EnableMenuCommand(popup, 42072, CurrentPageHoldsScore());
    EnableMenuCommand(popup, 42244,
                      g_scorePlayPosition >= 0 || (g_segmentPlayState == 1 && g_segmentPlayer));
    EnableMenuCommand(popup, 57607, g_pageCount >= 1);
}

void SetScannedPageItems(HMENU popup) {
    EnableMenuCommands(popup, {57635, 57634, 42012, 42013, 42014, 57637, 57607}, false);
    // Undo and redo stay usable on a scanned page, but follow the page edit history instead of the
    // score's.
    EnableMenuCommand(popup, 57643, CanUndoPageEdit());
    EnableMenuCommand(popup, 57644, CanRedoPageEdit());
}

void SetTrackItems(HMENU popup) {
    // Read once, so that the items using it agree even if the audio state changes during the pass.
    const bool busy = IsAudioBusy();
    const bool anyTrack = g_trackCount > 0;
    // The sign test comes before the cast, as -1 would turn into a huge unsigned number; the
    // kMaxTracks test keeps the index inside the table. A null result makes the three track
    // conditions below false.
    const TrackRecord* current = g_currentTrack >= 0 &&
                                         static_cast<uint32_t>(g_currentTrack) < g_trackCount &&
                                         g_currentTrack < kMaxTracks
                                     ? &g_tracks[g_currentTrack]
                                     : nullptr;
    const bool hasFrames = current && current->frameCount != 0;
    const bool hasNotes = current && current->noteLists[0].count != 0;
    const bool audioTrack = current && (current->flags & 0x80) != 0;
    // Notes, bars or a time range of some length count; a range from 100 to 100 is empty and does
    // not.
    const bool selection = g_selectedNoteCount > 0 || g_selectedBarCount > 0 ||
                           (g_timeSelStart >= 0 && g_timeSelEnd - g_timeSelStart > 0);
    const bool notesSelected = g_selectedNoteCount > 0 && !busy;

    EnableMenuCommand(popup, 42068, anyTrack && !busy && FindNotationProgram());
    EnableMenuCommand(popup, 42069, anyTrack && !busy && FindTablatureProgram());
    EnableMenuCommands(popup, {57635, 57634, 42012}, hasFrames && selection && !busy);
    // Unlike the group above, this item and the next do not depend on the audio being idle.
    EnableMenuCommand(popup, 42013, hasFrames);
    EnableMenuCommand(popup, 42014, hasFrames && selection);
    EnableMenuCommand(popup, 57637, hasFrames && g_selectionKind != 0 && !busy);
    EnableMenuCommand(popup, 57643, g_undoCount != 0 && g_undoIndex != g_undoOldest && !busy);
    EnableMenuCommand(popup, 57644, CanRedoTracks() && !busy);
    EnableMenuCommand(popup, 42240, g_trackCount > 1 && InstrumentTargetTrack() >= 0 && !busy);
    EnableMenuCommand(popup, 42242, g_trackCount > 1 && !busy);
    // These need exactly one selected note, not just some.
    EnableMenuCommands(popup, {42116, 42248, 42264}, g_selectedNoteCount == 1 && !busy);
    EnableMenuCommand(popup, 42134, AreNotesJoinable() && !busy);
    EnableMenuCommands(
        popup, {42164, 42316, 42136, 42137, 42138, 42139, 42140, 42141, 42142, 42289, 42290},
        notesSelected);
    EnableMenuCommands(popup, {42165, 42317, 42318, 42319},
                       notesSelected && (g_noteMode & kNoteModeTranscription) == 0);
    EnableMenuCommands(popup, {42122, 42072}, hasNotes && !busy);
    EnableMenuCommand(popup, 42118, anyTrack && !busy);
    EnableMenuCommand(popup, 42315, audioTrack && anyTrack && !busy && hasNotes);
    EnableMenuCommand(popup, 42244, IsPlaying(true));
    EnableMenuCommand(popup, 57607, false);
    // Comparing the popup first saves the label search in other popups. With no current track
    // audioTrack is false, so the submenu is enabled.
    if (popup == g_hMenuTrackNotes) EnableSubmenuNamed(popup, u"Insert &Bar", !audioTrack);
    if (popup == g_hMenuTrackProject) EnableSubmenuNamed(popup, u"&Key Signature", !audioTrack);
    EnableMenuCommand(popup, kTimeSignatureCommand, true);
    EnableMenuCommand(popup, 42263, InstrumentTargetTrack() >= 0);
}

void SetNoDocumentItems(HMENU popup) {
    // Undo and redo are greyed as well, whatever steps the histories still hold.
    EnableMenuCommands(popup, {57635, 57634, 42012, 42013, 42014, 57637, 57643, 57644, 57607},
                       false);
}

void RebuildRecentFiles(HMENU file) {
    // The Exit command identifies a File menu. GetMenuState gives -1 when it is absent, and such a
    // menu is left untouched.
    if (!file || GetMenuState(file, kExitCommand, MF_BYCOMMAND) == UINT(-1)) return;
    // Clears the full id range, not just the present count, because the separator's id moves with
    // the number of files. The inner loop repeats until an id is gone, which also removes
    // duplicates.
    for (UINT id = kRecentFileFirstId; id < kRecentFileFirstId + kRecentIdsUsed; ++id)
        while (DeleteMenu(file, id, MF_BYCOMMAND)) {
        }
    const int count = std::min<int32_t>(g_recentFileCount, kRecentFiles);
    for (int entry = 0; entry < count; ++entry) {
        WCHAR label[MAX_PATH + 32] = {};
        FormatRecentFileLabel(entry, label);
        UniInsertMenu(file, MF_STRING, kRecentFileFirstId + entry, label);
    }
    // The separator takes the id after the last entry: 55003 with three files, 55005 with five.
    UniInsertMenu(file, MF_SEPARATOR, kRecentFileFirstId + count, nullptr);
}

}  // namespace

void OnInitMenuPopup(HMENU popup) {
    BOOL maximised = FALSE;
    // WM_MDIGETACTIVE returns the active child and also writes its maximised state through lParam;
    // without an MDI client both stay empty.
    HWND active = g_hwndMdiClient
                      ? reinterpret_cast<HWND>(SendMessageW(g_hwndMdiClient, WM_MDIGETACTIVE, 0,
                                                            reinterpret_cast<LPARAM>(&maximised)))
                      : nullptr;
    const bool onScore = IsActiveChild(active, g_hwndScoreFrame);
    const bool onTrack = IsActiveChild(active, g_hwndWaveFrame);
    const bool onScanned = IsActiveChild(active, g_hwndScannedFrame);

    if (g_hMenuScore) {
        // A maximised score window puts its system menu at position 0 of this bar, moving the item
        // from 4 to 5.
        const int position = kMenuCreatePosition + (onScore && maximised ? 1 : 0);
        const bool loaded = g_pageCount >= 1 && CurrentPageHoldsScore();
        EnableMenuItem(g_hMenuScore, position, MF_BYPOSITION | (loaded ? MF_ENABLED : MF_GRAYED));
    }
    if (popup) {
        if (onScore)
            SetScoreItems(popup);
        else if (onScanned)
            SetScannedPageItems(popup);
        else if (onTrack)
            SetTrackItems(popup);
        else
            SetNoDocumentItems(popup);
        // Set after the view's own items because these commands depend on free track slots and
        // idle audio, not on which view is active.
        const bool canCreateTrack = g_trackCount < kMaxTracks && !IsAudioBusy();
        EnableMenuCommands(popup, {42247, 42246}, canCreateTrack);
        EnableMenuCommand(popup, 42010, onScore);
    }
    // With no recent files the menus keep their present entries.
    if (g_recentFileCount > 0) {
        RebuildRecentFiles(g_hMenuNoDocument ? GetSubMenu(g_hMenuNoDocument, 0) : nullptr);
        // The bool serves as the index: 0 normally, 1 when the maximised child's system menu comes
        // first. The Exit test in RebuildRecentFiles guards against landing on another menu.
        RebuildRecentFiles(g_hMenuScore ? GetSubMenu(g_hMenuScore, onScore && maximised) : nullptr);
        RebuildRecentFiles(g_hMenuTracks ? GetSubMenu(g_hMenuTracks, onTrack && maximised)
                                         : nullptr);
    }
}
