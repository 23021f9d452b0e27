// A long track of plain notes for the track view's benches: one note every
// `spacing` seconds, 0.3 s long, pitches cycling over two octaves from C3,
// bar lines every 2 s.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/analysis_setup.h"
#include "model/globals.h"
#include "model/tracks.h"

namespace bench_notes {

// Inserts the track as track 0 and makes it current; its index, or -1 when
// the model is full.
inline int32_t BuildSpacedNoteTrack(uint32_t notes, float spacing) {
    const int32_t index = MVAddTrack(0, 1, FALSE, FALSE);
    if (index < 0) return -1;
    TrackRecord& track = g_tracks[index];
    track.secondsPerFrame = 512.0 / 44100.0;
    track.frameCount = static_cast<uint32_t>(spacing * notes / track.secondsPerFrame) + 100;
    track.timeSigNumerator = track.timeSigDenominator = 4;
    track.barOrigin = 0;
    track.barCount = 0;
    for (uint32_t b = 0; b < kMaxBars && 2.0 * (b + 1) < spacing * notes; ++b)
        track.barEnd[track.barCount++] = 2.0f * static_cast<float>(b + 1);
    for (uint32_t n = 0; n < notes; ++n) {
        if (!MVAddNote(static_cast<uint32_t>(index), 0)) break;
        NoteList& list = track.noteLists[0];
        NoteRecord& note = list.notes[list.count - 1];
        InitNoteRecord(&note, 1);
        note.start = note.notatedStart = note.analysedStart = spacing * static_cast<float>(n);
        note.end = note.notatedEnd = note.analysedEnd = note.start + 0.3f;
        note.chord[0].midiPitch = static_cast<uint8_t>(48 + n % 24);
        note.chord[0].frequency = 13.75f * std::pow(2.0f, (note.chord[0].midiPitch - 9) / 12.0f);
        note.chord[0].level = 255;
    }
    g_currentTrack = index;
    return index;
}

}  // namespace bench_notes
