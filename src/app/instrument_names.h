// The instrument-name texts read at start-up from the resource folder (the
// layout is described in resources/instrument-names.md): section names
// ("insttypetext", "insttypetextD", "insttypetextI") and instrument names
// ("instrtext", "instrtextD", "instrtextI").  Loaded by InitAppData, freed at
// shut-down; read-only in between.  User-interface thread.
#pragma once

#include <cstdint>

// One whole file in memory; null with size 0 when not loaded (a file that
// opened but could not be read whole is kept empty).
struct InstrumentNameText {
    const uint8_t* bytes;
    int32_t size;
};
// English, German and Italian, index-aligned.
constexpr int kInstrumentNameLanguages = 3;
extern InstrumentNameText g_instrumentNameTexts[kInstrumentNameLanguages];
extern InstrumentNameText g_instrumentTypeTexts[kInstrumentNameLanguages];
