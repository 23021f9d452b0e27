// Key estimation: the key signature that best fits the notes of the tracks,
// from a weighted histogram of pitch classes matched against the major and
// harmonic-minor scales, and the per-track keys the track view shows.
//
// Key signatures are signed counts of sharps (positive) or flats (negative),
// the encoding of TrackRecord.keySignature; estimates lie in -6..5.
//
// Threads: user-interface thread.  The notes are read without g_modelMutex;
// the track view's painter calls ApplyEstimatedKey while it holds the analysis
// output mutex, so the workers cannot change the notes underneath.
#pragma once

#include <cstdint>

// Keys whose score exceeds two thirds of the best: bit (key + 6) per key.
struct KeyCandidateMasks {
    uint16_t major;
    uint16_t minor;
};

// The key signature of the notes of every track without TrackFlags 0x80.
// from and to are times in seconds, negative for no bound; without an upper
// bound only the first 50 notes of each track are read, which keeps the
// painter's call cheap.  masks may be null.  0 with empty masks when no note
// counts.
int8_t EstimateKey(KeyCandidateMasks* masks, float from, float to);

// keys[track] = the estimate moved by the track's display transposition
// (g_trackViewTransposition) for every track in use without TrackFlags 0x80;
// the other entries are left as they are.  keys holds kMaxTracks entries.
void ApplyEstimatedKey(int8_t* keys, float from, float to);

// The key signature of the key moved by semitones (either direction, any
// size; multiples of 12 leave it unchanged).  Moving up spells 6 and 7 as -6
// and -5; moving down spells -6 and -5 as 6 and 7.
int8_t TransposeKeyBySemitones(int8_t key, int32_t semitones);
