// The block renderer: which notes sound in a block, as items loudest first,
// and the budgeted loop over them.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "engine/internal/resynth_hooks.h"
#include "engine/resynth.h"
#include "export/midi/track_note_order.h"
#include "model/contour.h"
#include "model/effects.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "model/selection.h"
#include "model/timebase.h"
#include "platform/win32.h"

ResynthItem* g_resynthItems = nullptr;
void (*g_resynthItemRendered)(uint32_t itemIndex) = nullptr;

namespace {

// The mark is the top bit of a chord entry's level, so the level proper has to stay in the lower
// 31 bits.
constexpr uint32_t kPlaybackMark = 0x80000000u;

// Clears the mark across the track's first note list and leaves the rest of each level as it is.
// ResynthesiseBlock calls it before collecting and again after rendering, so marks neither enter a
// block from earlier nor outlast it.
void ClearPlaybackMarks(int32_t track) {
    NoteList& list = g_tracks[track].noteLists[0];
    for (uint32_t i = 0; i < list.count; ++i) {
        NoteRecord& note = list.notes[i];
        // The count is held to the size of the chord array, so a larger stored chordCount cannot
        // lead past its end.
        for (uint32_t e = 0; e < note.chordCount && e < static_cast<uint32_t>(kMaxChordEntries);
             ++e)
            note.chord[e].level &= ~kPlaybackMark;
    }
}

// Scans the slot's amplitudes over the contour's half-open frame range. A missing partial, missing
// amplitudes or an empty range gives 0, which the collector treats as silent.
float SlotPeak(const NoteContour* contour, int32_t slot) {
    const HarmonicTrack* partial = contour->harmonics[slot];
    const int32_t frames = contour->endFrame - contour->firstFrame;
    if (!partial || !partial->amplitude || frames <= 0) return 0.0f;
    uint16_t peak = 0;
    for (int32_t i = 0; i < frames; ++i) peak = std::max(peak, partial->amplitude[i]);
    return peak;
}

// The stretched window sets built during one track's block.
struct StretchedSets {
    WindowSet sets[kMaxStretchedWindowSets];
    uint32_t count = 0;

    // Looks a set up by its hop and builds it on first use. When the array is full or a build
    // fails, the base set is returned instead, so the caller gets a usable pointer either way. The
    // array never moves, so earlier pointers stay valid until Free.
    const WindowSet* Find(int32_t n, const WindowSet* base) {
        for (uint32_t i = 0; i < count; ++i)
            if (sets[i].hop == n) return &sets[i];
        if (count == kMaxStretchedWindowSets || !BuildWindowSet(&sets[count], n)) return base;
        return &sets[count++];
    }
    void Free() {
        for (uint32_t i = 0; i < count; ++i) FreeWindowSet(&sets[i]);
        count = 0;
    }
};

// Each processed contour once: items sharing one are brought together first.
void FreeItemContours(ResynthItem* items, uint32_t count) {
    // Several harmonics of one note point to the same contour. Sorting by pointer makes them
    // neighbours, so three items sharing a contour lead to one FreeContour. This destroys the
    // loudness order, so it must come after rendering.
    std::sort(items, items + count,
              [](const ResynthItem& a, const ResynthItem& b) { return a.contour < b.contour; });
    for (uint32_t i = 0; i < count; ++i)
        if (i == 0 || items[i].contour != items[i - 1].contour) FreeContour(items[i].contour);
}

}  // namespace

// Fills items, which needs room for kMaxResynthItems, from notes given in start order. mostSeries
// is only ever raised, so the caller sets its starting value. The contours in the items belong to
// the caller afterwards and are freed through FreeItemContours.
void CollectResynthItems(int32_t track, const int32_t* order, uint32_t orderCount,
                         int32_t firstFrame, int32_t endFrame, bool selectedOnly,
                         ResynthItem* items, uint32_t* itemCount, int32_t* mostSeries) {
    *itemCount = 0;
    if (track < 0 || track >= kMaxTracks || !order) return;
    const TrackRecord& record = g_tracks[track];
    const double secondsPerFrame = record.secondsPerFrame;
    if (!(secondsPerFrame > 0)) return;
    const NoteList& list = record.noteLists[0];
    const bool filtered = (record.flags & (kTrackAudioNotes | kTrackFiltered)) != 0;
    bool full = false;
    for (uint32_t k = 0; k < orderCount && !full; ++k) {
        const int32_t noteIndex = order[k];
        if (noteIndex < 0 || static_cast<uint32_t>(noteIndex) >= list.count) continue;
        const NoteRecord& note = list.notes[noteIndex];
        if (filtered && !IsNoteShown(&note, track, -1.0f)) continue;
        if (note.chordCount == 0 || !note.chord[0].contour) continue;
        // The half millisecond keeps a time just short of a frame edge from being cut to the frame
        // before: 0.9999 s at 0.01 s per frame gives 100, not 99.
        const int32_t startFrame = static_cast<int32_t>((note.start + 0.0005) / secondsPerFrame);
        const int32_t stopFrame =
            static_cast<int32_t>((note.end + NoteTailExtension(&note) + 0.0005) / secondsPerFrame);
        // Because the order is by start, no later note can reach the block either. The end test
        // below can only skip, since a later note may still end inside.
        if (startFrame > endFrame) break;
        if (stopFrame < firstFrame) continue;
        if (selectedOnly && !IsNoteSelected(track, noteIndex)) continue;
        NoteContour* contour = note.chord[0].contour;
        if (InstrumentPlaybackLevel(contour, track) == 0) continue;
        const float stretch = NoteStretchRatio(&note);
        // Stale phases are renewed before the contour is derived, so that the derivation starts
        // from the current ones.
        if (contour->flags & kContourPhasesStale)
            RecomputeContourPhases(contour, track, stretch, false);
        // A voice mode contour is derived twice, with the pass == 1 argument telling the two
        // apart; each result has its own items and its own ownership.
        const int passes = (contour->flags & kContourVoiceMode) ? 2 : 1;
        for (int pass = 0; pass < passes && !full; ++pass) {
            NoteContour* processed = nullptr;
            bool changed = false;
            if (!DeriveProcessedContour(contour, &processed, stretch, kPurposePlayback,
                                        selectedOnly, pass == 1, noteIndex, &changed, 0.0f) ||
                !processed)
                continue;
            // The derived frames count from the note's start and are moved to track frames: 0 to
            // 50 in a note starting at frame 100 becomes 100 to 150. SlotPeak uses only the
            // difference, so the move does not affect it.
            processed->firstFrame += startFrame;
            processed->endFrame += startFrame;
            const float threshold = (processed->flags & kContourSteady) ? 0.5f : 1.0f;
            bool used = false;
            for (int32_t slot = 0; slot < processed->harmonicCount; ++slot) {
                const float peak = SlotPeak(processed, slot);
                if (peak < threshold) continue;
                // A full list ends all three loops. Slots already listed from this contour keep it
                // alive through `used`.
                if (*itemCount >= kMaxResynthItems) {
                    full = true;
                    break;
                }
                items[(*itemCount)++] = ResynthItem{processed, nullptr, slot, peak, stretch};
                used = true;
                *mostSeries = std::max<int32_t>(*mostSeries, processed->seriesCount[slot]);
            }
            // With no item pointing to it, nothing later would free this contour.
            if (!used) FreeContour(processed);
        }
    }
    // Loudest first means that a spent budget costs the quietest partials. Equal peaks keep their
    // note and slot order.
    std::stable_sort(items, items + *itemCount,
                     [](const ResynthItem& a, const ResynthItem& b) { return a.peak > b.peak; });
}

void ResynthesiseBlock(float* out, int32_t firstFrame, int32_t endFrame, int32_t channels,
                       bool selectedOnly, bool currentTrackOnly) {
    const MelvantaClockTicks started = Clock();
    const int32_t current = g_currentTrack;
    if (!out || endFrame <= firstFrame || current < 0 ||
        static_cast<uint32_t>(current) >= g_trackCount)
        return;
    // The budget is 70 percent of the block's playing time: 20 frames of 0.01 s last 200 ms and
    // allow 140 ms. The clock was read on entry, so waiting for the model mutex counts too.
    const double budgetMs =
        0.7 * (endFrame - firstFrame) * g_tracks[current].secondsPerFrame * 1000.0;
    // The item array is allocated once and reused by later blocks; if that fails, the block is
    // left without any rendering.
    if (!g_resynthItems) {
        g_resynthItems =
            static_cast<ResynthItem*>(std::malloc(sizeof(ResynthItem) * kMaxResynthItems));
        if (!g_resynthItems) return;
    }
    // Held until the end, because the items keep pointers into contours and the loop reads track
    // records throughout.
    if (g_modelMutex) WaitForSingleObject(g_modelMutex, INFINITE);

    int32_t tracks[kMaxTracks];
    uint32_t trackCount = 0;
    if (currentTrackOnly) {
        tracks[trackCount++] = current;
    } else {
        for (uint32_t t = 0; t < g_trackCount && t < static_cast<uint32_t>(kMaxTracks); ++t)
            if (g_trackSelected[t]) tracks[trackCount++] = static_cast<int32_t>(t);
        // With no track selected, all of them are played.
        if (trackCount == 0)
            for (uint32_t t = 0; t < g_trackCount && t < static_cast<uint32_t>(kMaxTracks); ++t)
                tracks[trackCount++] = static_cast<int32_t>(t);
    }

    // A failed allocation skips the loop but still reaches the mutex release below.
    auto* stretched = new (std::nothrow) StretchedSets;
    bool spent = false;
    for (uint32_t k = 0; k < trackCount && !spent && stretched; ++k) {
        const int32_t track = tracks[k];
        const TrackRecord& record = g_tracks[track];
        WindowSet base;
        if (record.hopSamples == 0 ||
            !BuildWindowSet(&base, static_cast<int32_t>(record.hopSamples)))
            continue;
        int32_t* order = SortTrackNotesByStart(track);
        // Without an order the count is 0, and the collector returns no items.
        const uint32_t orderCount = order ? record.noteLists[0].count : 0;
        ClearPlaybackMarks(track);
        uint32_t itemCount = 0;
        int32_t mostSeries = 0;
        CollectResynthItems(track, order, orderCount, firstFrame, endFrame, selectedOnly,
                            g_resynthItems, &itemCount, &mostSeries);
        for (uint32_t i = 0; i < itemCount; ++i) {
            const ResynthItem& item = g_resynthItems[i];
            const WindowSet* windows = &base;
            // The hop is stretched and cut to a whole number after adding 1: 1.5 x 512 + 1 gives
            // 769. Unstretched items share the base set.
            if (item.stretch != 1.0f)
                windows = stretched->Find(
                    static_cast<int32_t>(item.stretch * record.hopSamples + 1), &base);
            // A series count of 0 still gives one rendering pass.
            const int32_t series = std::max<int32_t>(item.contour->seriesCount[item.harmonic], 1);
            for (int32_t s = 0; s < series; ++s)
                RenderPartial(item.contour, out, item.harmonic, track, firstFrame, endFrame,
                              item.stretch, s, channels, &item, windows);
            if (g_resynthItemRendered) g_resynthItemRendered(i);
            // Checked after an item is complete, so even a late block renders its loudest one. The
            // break leaves only the item loop: this track's cleanup still runs, and `spent` then
            // stops the remaining tracks.
            if (Clock() - started >= budgetMs) {
                spent = true;
                break;
            }
        }
        stretched->Free();
        FreeItemContours(g_resynthItems, itemCount);
        ClearPlaybackMarks(track);
        std::free(order);
        FreeWindowSet(&base);
    }
    delete stretched;
    if (g_modelMutex) ReleaseMutex(g_modelMutex);
}
