// The instrument-name texts "instrtext", "instrtextD" and "instrtextI" in
// memory (the layout is described in resources/instrument-names.md).
//
// INTERIM: start-up does not load the files yet; the buffers stay empty
// (null, size 0) unless a test points them at a fixture.  User-interface
// thread only.
#pragma once

#include <cstdint>

struct InstrumentNameText {
    const uint8_t* bytes;
    int32_t size;
};
// English, German and Italian, index-aligned.
constexpr int kInstrumentNameLanguages = 3;
extern InstrumentNameText g_instrumentNameTexts[kInstrumentNameLanguages];
