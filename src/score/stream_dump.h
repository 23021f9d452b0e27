// Text form of the score model for developers and golden tests: one line per
// element with its offset, kind, main fields and raw bytes.
#pragma once

#include <cstdint>
#include <string>

// One stream of the given format version.
std::string DumpScoreStream(const uint8_t* bytes, int32_t length, uint8_t version);
// The whole model: geometry, slots with their properties and streams, pages.
std::string DumpScoreModel();
