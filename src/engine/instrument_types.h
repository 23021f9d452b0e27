// The instrument-type table (one row per instrument id 0 .. 511, null for
// unused ids) and the per-track switch that turns an instrument off.
//
// Written at start-up and shut-down on the user-interface thread; read-only
// in between, so recognition workers and the note edits may read it freely.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

struct InstrumentType {
    WCHAR* name;           // display name (owned copy)
    uint8_t lowestPitch;   // lowest MIDI pitch
    uint8_t highestPitch;  // highest pitch scored in full
    uint8_t topPitch;      // highest pitch at all; above highestPitch scores are halved
    float maxAttackRatio;
    float maxVibratoDepth;  // semitones
    float maxPitchSpread;   // semitones
    float maxInstability;   // 1 - mean window similarity
    uint32_t flags;         // InstrumentFlags
    float minDuration;      // seconds
    float maxSpreadRate;    // semitones of spread per second of note
};

enum InstrumentFlags : uint32_t {
    kInstrumentMonophonic = 0x01,
    kInstrumentExpectsPitchMovement = 0x02,
    kInstrumentExpectsVibrato = 0x04,
    kInstrumentVoiceConfusable = 0x08,
    kInstrumentUnpitched = 0x10,
    kInstrumentVoiceOrGuitar = 0x20,  // no effect
    kInstrumentSteadyPitch = 0x40,
    kInstrumentInharmonicityAllowed = 0x80,
};

constexpr int kInstrumentTypeSlots = 512;
constexpr int kBuiltInInstrumentTypes = 21;
extern InstrumentType* g_instrumentTypes[kInstrumentTypeSlots];

// Frees every row, creates the 21 built-in rows, then reads the timbre
// database "idat" from the resources folder (a missing or damaged file
// leaves an empty or partial database).
void LoadInstrumentTypes();
// For id < 512: replaces the row with a new one holding a copy of name (empty
// or null: no name) and the values.  Larger ids are ignored.
void SetInstrumentType(uint32_t id, const WCHAR* name, uint8_t lowestPitch, uint8_t highestPitch,
                       uint8_t topPitch, float minDuration, float maxAttackRatio,
                       float maxVibratoDepth, float maxPitchSpread, float maxSpreadRate,
                       float maxInstability, uint32_t flags);
// Frees every row and the timbre database (the audio part's shut-down).
void FreeInstrumentTypes();

// Bit 0 of the instrument slot's value on the current track: the instrument
// is switched off there.  Ids 0xFFFF and 512 or more are ignored (test:
// false); nothing without a current track.
void SetTrackInstrumentFlag(uint32_t id);
void ClearTrackInstrumentFlag(uint32_t id);
bool TestTrackInstrumentFlag(uint32_t id);
void ClearAllTrackInstrumentFlags();
