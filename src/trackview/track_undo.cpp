/*
 * Stores the undo steps that the undo and redo commands later walk. StoreUndoStep collects the
 * view and selection state in a scratch slot, writes the model and the listed notes to the files
 * of slot g_undoIndex, and only then copies the scratch slot into the ring and moves the index on.
 * The index names the slot to be written next, and index equal to oldest means an empty ring, so
 * one slot stays unused. The ring variables are shared with the commands that step back and
 * forward, which change g_undoIndex themselves.
 */
#include "trackview/track_undo.h"

#include <algorithm>
#include <cstring>

#include "app/globals.h"
#include "devices/audio_state.h"
#include "model/project.h"
#include "platform/win32.h"
#include "trackview/trackview_state.h"
#include "trackview/undo_note_list.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"
#include "unicode/utils/uni_user.h"

UndoSlot g_undoSlots[kUndoSlots];
int32_t g_undoIndex = 0;
int32_t g_undoOldest = 0;
int32_t g_undoCount = 0;
uint8_t g_trackUndoSaved = 1;

namespace {

// Notes of at least this many make the status window say so.
constexpr uint32_t kUndoStatusNotes = 16;

// The step is filled here first and enters the ring only once both files
// are written, so a failed step leaves the ring as it was.
UndoSlot g_undoScratch;

// Covers the whole step, file writing included, so that the view state and the model file describe
// the same moment.
class UndoModelLock {
public:
    UndoModelLock() {
        if (g_modelMutex) WaitForSingleObject(g_modelMutex, INFINITE);
    }
    ~UndoModelLock() {
        if (g_modelMutex) ReleaseMutex(g_modelMutex);
    }
    UndoModelLock(const UndoModelLock&) = delete;
    UndoModelLock& operator=(const UndoModelLock&) = delete;
};

// The counts are limited before the copies, which keeps these inside the slot's arrays; entries
// past a count are left over from earlier steps. g_currentTrack must be valid, which StoreUndoStep
// checks first. RestoreSlotState reads these fields back, so a field added here needs its
// counterpart there.
void FillUndoSlot(UndoSlot& slot) {
    slot.used = 1;
    slot.selectedNoteCount = std::min(g_selectedNoteCount, kMaxSelectedNotes);
    std::memcpy(slot.selectedNotes, g_selectedNotes,
                sizeof(uint32_t) * slot.selectedNoteCount);
    slot.selectedBarCount = std::min<uint32_t>(g_selectedBarCount, kMaxBars);
    std::memcpy(slot.selectedBars, g_selectedBars, sizeof(uint32_t) * slot.selectedBarCount);
    slot.timeSelStart = g_timeSelStart;
    slot.timeSelEnd = g_timeSelEnd;
    slot.timeSelShown = g_timeSelActive;
    slot.selectionFlags[0] = g_timeSelMode;
    slot.selectionFlags[1] = slot.selectionFlags[2] = 0;
    slot.scrollX = g_trackViewScrollX;
    slot.pitchScroll = g_pitchScrollY;
    slot.laneScroll = g_trackViewScrollY;
    slot.zoom = g_trackViewZoom;
    slot.frameCount = g_tracks[g_currentTrack].frameCount;
    slot.capturedBytes = g_capturedBytes;
    slot.currentTrack = g_currentTrack;
    slot.playbackMode = static_cast<int32_t>(g_playbackMode);
    slot.noteMode = static_cast<int32_t>(g_noteMode);
    slot.scaleMode = static_cast<int32_t>(g_scaleMode);
    slot.noteFilterThreshold = g_noteFilterThreshold;
}

// Empties the ring before deleting the files, so no used slot refers to a deleted one.
void DiscardUndoHistory() {
    ResetUndoRing();
    g_trackUndoSaved = 1;
    WCHAR pattern[MAX_PATH];
    if (UndoFolderPath(pattern) && Text_Append(pattern, MAX_PATH, u"\\*"))
        Folder_DeleteTree(pattern);
}

void ShowUndoStatus(bool on) {
    if (!IsRealHandle(g_hwndStatus) || !IsWindow(g_hwndStatus)) return;
    WCHAR text[256] = {};
    if (on) LoadStringW(nullptr, 10353, text, 256);
    UniSetWindowText(g_hwndStatus, text);
}

bool FileExists(const WCHAR* path) {
    FILE* stream = File_Open(path, FILE_READ, false);
    if (!stream) return false;
    File_Close(stream);
    return true;
}

bool WriteUndoFiles(int32_t slot, const UndoNoteList* list) {
    WCHAR path[MAX_PATH];
    if (!UndoFilePath(path, u"Undo", slot)) return false;
    // While audio is being opened no model is written. With the older file gone, RestoreUndoStep
    // finds nothing to read for this slot and leaves the model alone. A nonzero result of
    // File_Delete counts as failure.
    if (g_isOpeningAudio) {
        // An older step's model must not be restored with this step's
        // selection and pitch traces.
        if (FileExists(path) && File_Delete(path)) return false;
    } else if (!WriteProject(path, TRUE, TRUE, TRUE)) {
        return false;
    }
    if (!UndoFilePath(path, u"UndoD", slot)) return false;
    return WriteUndoNotes(path, list);
}

int32_t NextUndoSlot(int32_t slot) {
    return slot + 1 >= kUndoSlots ? 0 : slot + 1;
}

}  // namespace

bool UndoFolderPath(WCHAR* out) {
    return SharedPath(out, u"MVUndo");
}

bool UndoFilePath(WCHAR* out, const WCHAR* prefix, int32_t slot) {
    WCHAR folder[MAX_PATH];
    if (!UndoFolderPath(folder)) return false;
    const uint32_t number = slot < 0 || slot > 0xFFFF ? 0xFFFFu : static_cast<uint32_t>(slot);
    // Slot 10 with the prefix "Undo" ends in "Undo000a". A negative result means that the text
    // could not be formed.
    return FormatText(out, MAX_PATH, u"%s\\%s%04x", folder, prefix, number) >= 0;
}

void ResetUndoRing() {
    g_undoIndex = g_undoOldest = g_undoCount = 0;
    for (UndoSlot& slot : g_undoSlots) slot.used = 0;
}

bool StoreUndoStep(const UndoNoteList* list, BOOL keepCount) {
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount ||
        g_tracks[g_currentTrack].frameCount == 0)
        return false;
    // An empty ring starts again at slot 0.
    if (g_undoCount == 0) {
        g_undoOldest = g_undoIndex = 0;
        g_trackUndoSaved = 0;
    }
    UndoModelLock lock;
    FillUndoSlot(g_undoScratch);

    const uint32_t freeBytes = Disk_FreeSpace(nullptr);
    if (freeBytes != DISK_SPACE_UNKNOWN) {
        if (freeBytes < kUndoDiskFull) {
            DiscardUndoHistory();
            return false;
        }
        if (freeBytes < kUndoDiskLow) ShowMessageId(10351);
    }

    WCHAR folder[MAX_PATH];
    if (!UndoFolderPath(folder)) return false;
    UniMkdir(folder);
    const bool status = list && list->notes.size() >= kUndoStatusNotes;
    if (status) ShowUndoStatus(true);
    const bool written = WriteUndoFiles(g_undoIndex, list);
    if (status) ShowUndoStatus(false);
    if (!written) return false;

    std::memcpy(&g_undoSlots[g_undoIndex], &g_undoScratch, sizeof g_undoScratch);
    g_undoIndex = NextUndoSlot(g_undoIndex);
    // A full ring gives up its oldest step: with oldest 0, storing in slot 75 moves the index to 0
    // and the oldest to 1, which leaves 75 steps.
    if (g_undoIndex == g_undoOldest) g_undoOldest = NextUndoSlot(g_undoOldest);
    int32_t count = g_undoIndex - g_undoOldest;
    // Without keepCount the steps ahead are cut off: oldest 0 and an index going from 2 to 3 give
    // a count of 3, even if it was 5. With keepCount it stays 5 and those steps can still be
    // redone. A negative difference means the index has wrapped: 0 - 1 + 76 = 75.
    if (keepCount) count = std::max(count, g_undoCount);
    if (count < 0) count += kUndoSlots;
    g_undoCount = count;
    g_trackUndoSaved = 1;
    return true;
}
