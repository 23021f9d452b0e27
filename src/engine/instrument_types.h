// The instrument-type table: one row per instrument id (0 .. 511), null for
// unused ids.  Read by the note edits (track names) and, later, by
// recognition and the note colours.  Written once at start-up; read-only
// afterwards, so any thread may read it.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

struct InstrumentType {
    WCHAR* name;           // display name (owned copy)
    uint8_t lowestPitch;   // lowest MIDI pitch
    uint8_t highestPitch;  // highest pitch scored in full
    uint8_t topPitch;      // highest pitch at all
    float maxAttackRatio;
    float maxVibratoDepth;  // semitones
    float maxPitchSpread;   // semitones
    float maxInstability;
    uint32_t flags;     // InstrumentFlags
    float minDuration;  // seconds
    float maxSpreadRate;
};

constexpr int kInstrumentTypeSlots = 512;
// INTERIM: holds the 21 built-in rows with their names only (every other
// field 0), made at static initialisation; LoadInstrumentTypes,
// SetInstrumentType, the rows' limits and flags and the "idat" reader are
// missing.
extern InstrumentType* g_instrumentTypes[kInstrumentTypeSlots];
