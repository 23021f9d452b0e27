// Create Score's re-quantising of the tracks around the layout: one end-marker
// note per voice after the music of every barred track, so that the rhythm
// pass completes the last bar, with the stem directions the user chose kept
// across the pass; afterwards exactly those markers are taken out again.
// User-interface thread; the model is changed under g_modelMutex.
#pragma once

#include <cstdint>
#include <vector>

#include "model/records.h"

// One end marker that was added: where and what it is, so that only that
// note is ever removed.
struct EndMarker {
    int32_t track;
    int32_t part;
    int32_t voice;
    float time;  // start (notated, analysed and current)
    uint8_t pitch;
};

// The markers added to each track (index = track).
struct EndMarkers {
    std::vector<EndMarker> added[kMaxTracks];
    // Tracks that had bars, so were re-quantised.
    bool requantised[kMaxTracks] = {};
};

// Steps of the preparation: for each track without TrackFlags 0x80 that has
// notes, its BarList is rebuilt; a barred track gets its markers (a marker
// that cannot be added is skipped), is re-quantised from bar 0 keeping its
// bars, its markers are marked not computed and the saved stem words are
// written back.  The current track is restored and its BarList rebuilt.
void AddEndMarkersAndRequantise(EndMarkers* markers);
// Removes exactly the markers added (a real note is never removed), then
// re-notates each re-quantised track from the notated end of its last note.
// The current track is restored and its BarList rebuilt.
void RemoveEndMarkers(EndMarkers* markers);

// Exposed for tests: appends the markers of one part of track (current)
// and records them; false when a marker could not be added.
bool AppendPartEndMarkers(int32_t track, int32_t part, EndMarkers* markers);
// Index in list 0 of the recorded marker, searched from the end; -1 when
// the note is no longer there.
int32_t FindEndMarker(const EndMarker& marker);
