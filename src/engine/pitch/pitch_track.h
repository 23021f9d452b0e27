// Pitch tracks of a job: frame-by-frame chains of points, one track per
// harmonic of a pitch; the tracks of one pitch share a group id.  Frames are
// job-relative (frame 0 = the job buffer's first frame).
//
// Threads: the tracks live in an analysis worker's context and are private to
// it; published copies live in the BlockResult list under g_blockResultMutex.
#pragma once

#include <cstdint>

enum TrackPointFlags : uint8_t {
    kPointMeasured = 0x01,  // measured in this pass (transient)
    kPointFilled = 0x02,    // no candidate at this frame; interpolated or copied
    kPointOnset = 0x08,
    kPointFinalised = 0x40,    // smoothed; never measured or changed again
    kPointUnconfirmed = 0x80,  // added from an unconfirmed candidate
};

// The harmonic's measurement at a point; B is the second channel (equal to A
// with the one analysed channel).
struct TrackPointMeasurement {
    float phaseA;  // radians at the start of the point's frame; -1 = unmeasured
    float phaseB;
    double levelA;  // 16-bit sample units
    double levelB;
    float frequency;  // Hz of this harmonic
};

struct TrackPoint {
    float f0;     // Hz: fundamental of the linked candidate
    double cost;  // link cost; 1e8 for filled points; later the sort key
    TrackPointMeasurement measurement;
    int16_t pan;    // -32767 .. 32767; 0 with the one analysed channel
    uint8_t flags;  // TrackPointFlags
    uint8_t measureCount;
};

enum PitchTrackFlags : uint8_t {
    kTrackClosed = 0x01,  // the slot is free
    kTrackGroupEqualised = 0x02,
};

// One track head.  Point i belongs to frame start + i.
struct PitchTrack {
    TrackPoint* points;  // a block of a point pool; null when none
    uint16_t count;
    int16_t start;
    int32_t serial;
    uint8_t flags;  // PitchTrackFlags
    int32_t group;
    float startF0;  // Hz
    float inharmonicitySum;
    float levelSum;
    uint8_t kind;      // 1 = harmonic pitch candidate
    uint8_t harmonic;  // 1 .. 48
};
