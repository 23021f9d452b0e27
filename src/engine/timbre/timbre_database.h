// The timbre database: reference sounds (groups: an instrument at a pitch)
// and their measured timbres (descriptions), read once from "idat".
//
// Written at start-up and shut-down on the user-interface thread; read
// concurrently by the recognition workers in between.
//
// "idat" (little-endian): version (0..7; larger: nothing more is read);
// 512 slot records (a presence byte, then a wide line, 2 bytes, 7 floats,
// from version 2 a uint32, from version 3 two floats: all skipped); contour
// version and format words; group count and groups (pitch u8, instrument id
// u16, grade u8, a wide line, a float, up to version 5 a contour record that
// is read and discarded); description count and descriptions (count u8,
// count x (amplitude float, from version 4 phase float), from version 5 an
// inharmonicity float, group index u32).
//
// The file lies in a folder a registry value chooses, so every count is
// checked: at most kMaxTimbreGroups groups and kMaxTimbreDescriptions
// descriptions are read (reading stops there), descriptions of more than 48
// harmonics or naming no group read, and groups of an instrument without a
// row, are skipped; a file that ends early keeps what was complete.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32/types.h"

constexpr uint32_t kMaxTimbreGroups = 2048;
constexpr uint32_t kMaxTimbreDescriptions = 16384;
constexpr int kTimbreHarmonics = 48;
constexpr uint32_t kNewestTimbreFileVersion = 7;

struct TimbreGroup {
    uint8_t pitch;  // MIDI pitch the group was learnt from
    int32_t instrumentId;
    uint8_t grade;  // 1..5; matching tries 5 first
};

struct TimbreDescription {
    uint8_t count;                       // harmonics described, at most 48
    float amplitudes[kTimbreHarmonics];  // HarmonicTrack amplitude units
    float phases[kTimbreHarmonics];      // relative to the lower harmonics, radians
    uint32_t groupIndex;
};

extern TimbreGroup* g_timbreGroups;
extern uint32_t g_timbreGroupCount;
extern TimbreDescription* g_timbreDescriptions;
extern uint32_t g_timbreDescriptionCount;

// Replaces the database with the file's content (empty when it cannot be
// opened).  False when the file is missing or damaged; what was complete
// before the damage is kept.
bool ReadTimbreDatabase(const WCHAR* path);
void FreeTimbreDatabase();

// One group of a database to write, with its descriptions.
struct TimbreGroupEntry {
    TimbreGroup group;
    std::vector<TimbreDescription> descriptions;  // groupIndex is set by the writer
};
// Writes a version-7 file (512 empty slot records, no harmonic blocks) for the
// authoring tool.  False when the file cannot be written.
bool WriteTimbreDatabase(const WCHAR* path, const std::vector<TimbreGroupEntry>& groups);
