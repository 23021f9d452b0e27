// Long notation lanes for the track view's benches: eighths at 120 beats a
// minute (eight to a 2-s bar), beamed in pairs, a triplet every other bar,
// sharps.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/analysis_setup.h"
#include "model/globals.h"
#include "model/tracks.h"

namespace bench_lanes {

inline NotationPart Eighth(uint32_t bar, uint32_t beam) {
    NotationPart part{};
    part.duration = 4;
    part.bar = bar;
    part.beam = beam;
    part.stem = 2;
    part.tupletNormal = part.tupletActual = 1;
    return part;
}

// Appends a track of `notes` eighths; its index, or -1 when the model is full.
inline int32_t BuildNotationLane(uint32_t notes) {
    const int32_t index = MVAddTrack(g_trackCount, 1, FALSE, FALSE);
    if (index < 0) return -1;
    TrackRecord& track = g_tracks[index];
    track.secondsPerFrame = 512.0 / 44100.0;
    track.frameCount = static_cast<uint32_t>(0.25 * notes / track.secondsPerFrame) + 100;
    track.timeSigNumerator = track.timeSigDenominator = 4;
    track.keySignature = 1;
    track.barOrigin = 0;
    track.barCount = 0;
    for (uint32_t b = 0; b < kMaxBars && 2.0 * b < 0.25 * notes; ++b)
        track.barEnd[track.barCount++] = 2.0f * static_cast<float>(b + 1);
    for (uint32_t n = 0; n < notes; ++n) {
        if (!MVAddNote(static_cast<uint32_t>(index), 0)) return -1;
        NoteList& list = track.noteLists[0];
        NoteRecord& note = list.notes[list.count - 1];
        InitNoteRecord(&note, 1);
        note.start = note.notatedStart = note.analysedStart = 0.25f * static_cast<float>(n);
        note.end = note.notatedEnd = note.analysedEnd = note.start + 0.25f;
        note.chord[0].midiPitch = static_cast<uint8_t>(60 + (n * 5) % 17);
        note.chord[0].frequency = 13.75f * std::pow(2.0f, (note.chord[0].midiPitch - 9) / 12.0f);
        note.chord[0].level = 255;
        note.chordLink = -1;
        note.voice = 0;
        const uint32_t bar = n / 8;
        NotationPart part = Eighth(bar, n % 2 == 0 ? 1 : 3);
        if (bar % 2 == 1 && n % 8 < 3) {
            part.tupletActual = 3;
            part.tupletNormal = 2;
            part.tupletPosition = n % 8;
            part.beam = n % 8 == 0 ? 1 : (n % 8 == 2 ? 3 : 2);
        }
        note.rhythmParts[0] = part;
        note.rhythmPartCount = 1;
        note.notationPartCount = 0;
    }
    return index;
}

}  // namespace bench_lanes
