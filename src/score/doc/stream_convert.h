// Element conversions between the streams in memory and a score file of a
// given format version.  Every routine works on a copy and never walks past
// the length it is given; an element cut off by the end is left as it is.
#pragma once

#include <cstdint>

// Rewrites a copy of a stream (memory layout of memoryVersion) for a file of
// version fileVersion: newer elements down-converted, Item coordinates halved
// unless halveCoordinates is false (an undo state keeps them as held).
void ConvertStreamForFile(uint8_t* bytes, int32_t length, uint8_t memoryVersion,
                          uint8_t fileVersion, bool halveCoordinates = true);
// Folds voices 2 and 3 into voice 0 (files below version 4 read outside undo mode).
void FoldUpperVoices(uint8_t* bytes, int32_t length, uint8_t fileVersion);
// Doubles every Item's coordinates (file to memory) with the file's payload offset.
void DoubleItemCoordinates(uint8_t* bytes, int32_t length, uint8_t fileVersion);
