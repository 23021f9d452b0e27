// The undo and redo commands and the restore of a stored step.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "app/globals.h"
#include "app/track_part.h"
#include "devices/audio_state.h"
#include "devices/playback.h"
#include "engine/wave_open.h"
#include "model/bars.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/io/project_format.h"
#include "model/project.h"
#include "model/selection.h"
#include "platform/win32.h"
#include "rhythm/rhythm.h"
#include "trackview/hover.h"
#include "trackview/internal/track_command_support.h"
#include "trackview/track_commands.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"
#include "trackview/undo_note_list.h"
#include "trackview/view_scrolling.h"
#include "unicode/utils/str.h"

using namespace track_commands;

namespace {

constexpr int kUndoTranscribeKey = 0x1028;
constexpr uint32_t kNoContour = 0xFFFFFFFF;

// The ring's first slot is preceded by its last: 0 gives 75.
int32_t PreviousUndoSlot(int32_t slot) {
    return slot == 0 ? kUndoSlots - 1 : slot - 1;
}

bool UndoViewExists() {
    return IsRealHandle(g_hwndWaveview) && IsWindow(g_hwndWaveview);
}

// Hands each entry over by reference, so the visitor may change it. The table sizes bound the
// loops in addition to the stored counts, so that a count larger than its table cannot lead past
// the end.
template <typename Visit>
void ForEachChordEntry(Visit visit) {
    for (uint32_t t = 0; t < g_trackCount && t < kMaxTracks; ++t) {
        TrackRecord& track = g_tracks[t];
        for (uint32_t l = 0; l < track.noteListCount && l < kMaxNoteLists; ++l) {
            NoteList& list = track.noteLists[l];
            for (uint32_t n = 0; n < list.count; ++n) {
                NoteRecord& note = list.notes[n];
                for (uint8_t e = 0; e < note.chordCount && e < kMaxChordEntries; ++e)
                    visit(note.chord[e]);
            }
        }
    }
}

// The contours attached before the read, by id; an undo read leaves every
// entry with the id of the contour it had when the step was stored.
struct RememberedContours {
    std::vector<NoteContour*> contours;
    std::vector<bool> used;
    // Several contours may share an id, hence a multimap; the values are positions in contours and
    // used.
    std::unordered_multimap<int32_t, size_t> byId;

    // Must run before the project is read, because it collects the pointers from the entries that
    // the read replaces.
    void remember() {
        ForEachChordEntry([this](ChordEntry& entry) {
            if (!entry.contour) return;
            byId.emplace(entry.contour->id, contours.size());
            contours.push_back(entry.contour);
        });
        used.assign(contours.size(), false);
    }
    // Puts each remembered contour back on the entry that names its id (each
    // once); with readComplete false only marks those still attached.
    void relink(bool readComplete) {
        // First marks the contours that are still attached to an entry. They must neither be given
        // to a second entry nor be freed below.
        std::unordered_map<const NoteContour*, size_t> index;
        for (size_t i = 0; i < contours.size(); ++i) index.emplace(contours[i], i);
        ForEachChordEntry([&](ChordEntry& entry) {
            if (entry.contour) {
                const auto found = index.find(entry.contour);
                if (found != index.end()) used[found->second] = true;
            }
        });
        if (readComplete) {
            ForEachChordEntry([&](ChordEntry& entry) {
                // The id serves once and is cleared in each case, also when the entry already has
                // a contour or no remembered one matches. Entries that share an id take different
                // contours, since a used one is passed over.
                const uint32_t id = entry.contourId;
                entry.contourId = kNoContour;
                if (entry.contour || id == kNoContour) return;
                const auto range = byId.equal_range(static_cast<int32_t>(id));
                for (auto it = range.first; it != range.second; ++it) {
                    if (used[it->second]) continue;
                    entry.contour = contours[it->second];
                    used[it->second] = true;
                    break;
                }
            });
        }
        // A contour that no entry holds any more has no other owner here, so it is freed. The
        // lists are emptied afterwards because they would keep pointers to freed contours.
        for (size_t i = 0; i < contours.size(); ++i)
            if (!used[i]) FreeContour(contours[i]);
        contours.clear();
        used.clear();
        byId.clear();
    }
};

// Counterpart of FillUndoSlot. It runs after the model is read, since the slot's track index is
// checked against the restored track count. Scroll positions are cut to the limits now in force,
// which may be smaller than when the step was stored.
void RestoreSlotState(const UndoSlot& slot) {
    g_trackViewZoom = slot.zoom;
    g_trackViewScrollX = std::min(slot.scrollX, static_cast<float>(g_trackViewMaxScrollX));
    if (UndoViewExists()) {
        SCROLLINFO info = {};
        info.cbSize = sizeof info;
        info.fMask = SIF_POS;
        info.nPos = static_cast<int>(g_trackViewScrollX + 0.5f);
        SetScrollInfo(g_hwndWaveview, SB_HORZ, &info, TRUE);
        SendMessageW(g_hwndWaveview, WM_HSCROLL, 0x8000, 0);
    }
    g_pitchScrollY = std::min(slot.pitchScroll, g_pitchScrollMax);
    g_trackViewScrollY = std::min(slot.laneScroll, g_laneScrollMax);
    UpdateWaveviewScrollBars(FALSE);

    g_selectedNoteCount = std::min(slot.selectedNoteCount, kMaxSelectedNotes);
    std::memcpy(g_selectedNotes, slot.selectedNotes, sizeof(uint32_t) * g_selectedNoteCount);
    g_selectedBarCount = std::min<uint32_t>(slot.selectedBarCount, kMaxBars);
    std::memcpy(g_selectedBars, slot.selectedBars, sizeof(uint32_t) * g_selectedBarCount);
    g_timeSelStart = slot.timeSelStart;
    g_timeSelEnd = slot.timeSelEnd;
    g_timeSelActive = slot.timeSelShown;
    g_timeSelMode = slot.selectionFlags[0];
    if (slot.currentTrack >= 0 && static_cast<uint32_t>(slot.currentTrack) < g_trackCount)
        g_tracks[slot.currentTrack].frameCount = slot.frameCount;
    g_capturedBytes = slot.capturedBytes;
    g_playbackMode = static_cast<uint32_t>(slot.playbackMode);
    // Provisional: RestoreUndoStep picks the note mode again once a current track is known.
    g_noteMode = static_cast<uint32_t>(slot.noteMode);
    g_scaleMode = static_cast<uint32_t>(slot.scaleMode);
    g_noteFilterThreshold = slot.noteFilterThreshold;
}

// Does nothing when the track is already current or does not exist. Otherwise the progress marks
// of both the old and the new track go back to 0.
void MakeSlotTrackCurrent(int32_t track) {
    if (track == g_currentTrack || track < 0 || static_cast<uint32_t>(track) >= g_trackCount)
        return;
    if (IsTrack(g_currentTrack))
        g_tracks[g_currentTrack].notesDoneFrame = g_tracks[g_currentTrack].slicesReadyFrame = 0;
    g_currentTrack = track;
    g_tracks[track].notesDoneFrame = g_tracks[track].slicesReadyFrame = 0;
    if ((g_tracks[track].flags & kTrackLiveFed) && g_playbackMode == 2)
        SelectPlaybackMode(0, FALSE);
    g_capturedBytes = 0;
    g_audioDurationSeconds = 0;
    SetTrackKeyText(nullptr, FALSE);
}

// Takes the first track that has notes. Among several tracks those with audio notes are passed
// over, but a single track counts even then; with no match the metronome tempo serves.
int32_t RestoredTempo() {
    for (uint32_t t = 0; t < g_trackCount; ++t) {
        const TrackRecord& track = g_tracks[t];
        if (track.noteLists[0].count == 0) continue;
        if (g_trackCount > 1 && (track.flags & kTrackAudioNotes)) continue;
        return TrackTempo(static_cast<int32_t>(t));
    }
    return g_metronomeTempo;
}

}  // namespace

void UndoTracks() {
    if (g_undoCount == 0 || g_undoIndex == g_undoOldest) {
        MessageBeep(0xFFFFFFFF);
        return;
    }
    UndoNoteList list;
    for (uint32_t t = 0; t < g_trackCount; ++t) AddTrackToUndoList(static_cast<int32_t>(t), &list);
    // The present state goes into slot g_undoIndex, which moves the index on, so it is stepped
    // back once for that and once more to reach the step wanted. From index 5: stored in 5, on to
    // 6, back to 5, then 4, and slot 4 is restored while 5 waits for redo. The flag as keepCount
    // retains the steps further ahead as long as nothing was edited since the last step.
    if (StoreUndoStep(&list, g_trackUndoSaved)) g_undoIndex = PreviousUndoSlot(g_undoIndex);
    FreeUndoNoteList(&list);
    g_undoIndex = PreviousUndoSlot(g_undoIndex);
    g_trackUndoSaved = 1;
    RestoreUndoStep();
}

bool CanRedoTracks() {
    // Counts from the oldest slot to the one after the index, which must lie among the stored
    // steps. After an undo to slot 4 with oldest 0 and a count of 6, ahead is 5 and a redo is
    // possible; at slot 5 it is 6 and is not. The two tests against g_undoOldest refuse to run
    // into the oldest slot, directly or across the end of the ring.
    int32_t ahead = g_undoIndex - g_undoOldest + 1;
    if (ahead < 0) ahead += kUndoSlots;
    return g_undoCount != 0 && g_undoIndex + 1 != g_undoOldest && ahead < g_undoCount &&
           !(g_undoOldest == 0 && g_undoIndex == kUndoSlots - 1);
}

void RedoTracks() {
    if (!CanRedoTracks()) {
        MessageBeep(0xFFFFFFFF);
        return;
    }
    g_undoIndex = g_undoIndex + 1 >= kUndoSlots ? 0 : g_undoIndex + 1;
    RestoreUndoStep();
}

void RestoreUndoStep() {
    // Range playback is stopped before the lock is taken and the notes are replaced. An open MCI
    // device counts as well, even when nothing is playing.
    if (g_rangePlayback && (IsPlaying(true) || g_mciDevice != -1)) {
        StopAudioPlayback(FALSE);
        StopMidiPlayback();
    }
    SetWaitCursor(true);
    ShowStatusTextId(10354);
    // The index would point into the note list that is about to be replaced.
    g_currentNote = -1;
    // Read before RestoreSlotState overwrites g_noteMode, since the choice further down needs the
    // mode in use now.
    const uint32_t shownMode = g_noteMode;
    const int32_t slotIndex = g_undoIndex;
    const UndoSlot& slot = g_undoSlots[slotIndex];
    {
        project_format::ModelLock lock(true);
        RememberedContours remembered;
        remembered.remember();
        WCHAR path[MAX_PATH];
        // ReadProject returns 0 on success, and a path that cannot be built counts as a failed
        // read. The relinking runs in both cases, because it also settles which remembered
        // contours are freed.
        const bool read =
            UndoFilePath(path, u"Undo", slotIndex) && ReadProject(path, TRUE, TRUE, TRUE) == 0;
        remembered.relink(read);
        if (read) {
            const int32_t track = slot.currentTrack;
            if (track >= 0 && static_cast<uint32_t>(track) < g_trackCount &&
                !(g_tracks[track].flags & kTrackAudioNotes))
                Text_Copy(g_defaultTrackName, 128, g_tracks[track].name);
            // Comes after the relinking, when the entries have their contours back.
            if (UndoFilePath(path, u"UndoD", slotIndex)) ReadUndoNotes(path);
            if (slot.used) RestoreSlotState(slot);
            MakeSlotTrackCurrent(slot.currentTrack);
        }
        // A read that failed part-way may leave tracks without a current one.
        if (!IsTrack(g_currentTrack) && g_trackCount > 0) MakeSlotTrackCurrent(0);

        // The tempo and the bar list are derived from the tracks, so they follow once the model
        // and the current track are settled.
        g_songTempo = RestoredTempo();
        BarList_Get()->rebuild();
        // The note mode is the view's, not the model's: undoing an edit keeps
        // the mode in use, unless the restored current track cannot be shown
        // in it (Sonivell Mode shows audio notes only).
        if (IsTrack(g_currentTrack)) {
            const bool audio = (g_tracks[g_currentTrack].flags & kTrackAudioNotes) != 0;
            if (shownMode == kNoteModeTranscription || (shownMode == kNoteModeSonivell && audio))
                g_noteMode = shownMode;
            else
                g_noteMode = audio ? kNoteModeSonivell : kNoteModeTranscription;
        }
        // Replaces the playback mode that the slot brought back. The scale and note modes then go
        // through their setters, not just the variables; for the scale mode this updates the View
        // menu and repaints the view.
        SelectPlaybackMode(0, FALSE);
        SetScaleMode(g_scaleMode, FALSE);
        SetNoteMode(g_noteMode, FALSE);
    }
    // Shaded unless the current track holds audio notes.
    ShadeToolbarKey(kUndoTranscribeKey, !IsTrack(g_currentTrack) ||
                                            !(g_tracks[g_currentTrack].flags & kTrackAudioNotes));
    CheckTrackMarkedNotes();
    RefreshWaveview();
    UpdateHoverAtPointer();
    SetWaitCursor(false);
    ShowStatusTextId(0);
}
