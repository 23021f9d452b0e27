// The track view's undo note lists.
#include <algorithm>

#include "model/globals.h"
#include "trackview/undo_note_list.h"
#include "unicode/utils/file.h"

// The overlap flag is ignored: only the selected notes are listed, in index order and not in
// selection order.
void FillUndoListFromSelection(UndoNoteList* list, BOOL) {
    if (!list) return;
    list->notes.clear();
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return;
    const NoteList& notes = g_tracks[g_currentTrack].noteLists[0];
    std::vector<uint32_t> listed(g_selectedNotes, g_selectedNotes + g_selectedNoteCount);
    // A note can be selected more than once; sorting puts equal indices side by side for unique to
    // drop, so 7, 3, 7 becomes 3, 7.
    std::sort(listed.begin(), listed.end());
    listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
    for (const uint32_t note : listed)
        if (note < notes.count && list->notes.size() < kMaxUndoNotes)
            list->notes.push_back({g_currentTrack, static_cast<int32_t>(note)});
}

// A track index outside the model leaves the list unchanged.
void AddTrackToUndoList(int32_t track, UndoNoteList* list) {
    if (!list || track < 0 || static_cast<uint32_t>(track) >= g_trackCount) return;
    const NoteList& notes = g_tracks[track].noteLists[0];
    for (uint32_t n = 0; n < notes.count && list->notes.size() < kMaxUndoNotes; ++n)
        list->notes.push_back({track, static_cast<int32_t>(n)});
}

// INTERIM: see the header.
bool WriteUndoNotes(const WCHAR* path, const UndoNoteList*) {
    FILE* stream = File_Open(path, FILE_WRITE, true);
    if (!stream) return false;
    // Four zero bytes are an entry count of zero, so the file names no notes.
    const uint8_t count[4] = {};
    const bool written = fwrite(count, 1, sizeof count, stream) == sizeof count;
    // Closing comes first so that it also happens after a short write.
    return File_Close(stream) == nullptr && written;
}
