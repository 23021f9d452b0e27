/*
 * Sorts an array of note indexes rather than the notes themselves, so the track's note list stays
 * as it is; the stable sort keeps notes with equal start and end in list order.
 */
#include <algorithm>
#include <cstdlib>

#include "export/midi/track_note_order.h"
#include "model/globals.h"

// INTERIM: only the order; see the header.
int32_t* SortTrackNotesByStart(int32_t track) {
    // A negative track, -1 included, yields null here.
    if (track < 0 || static_cast<uint32_t>(track) >= g_trackCount) return nullptr;
    const NoteList& list = g_tracks[track].noteLists[0];
    if (list.count == 0 || !list.notes) return nullptr;
    auto* order = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * list.count));
    if (!order) return nullptr;
    for (uint32_t i = 0; i < list.count; ++i) order[i] = static_cast<int32_t>(i);
    const NoteRecord* notes = list.notes;
    std::stable_sort(order, order + list.count, [notes](int32_t a, int32_t b) {
        if (notes[a].start != notes[b].start) return notes[a].start < notes[b].start;
        return notes[a].end < notes[b].end;
    });
    return order;
}
