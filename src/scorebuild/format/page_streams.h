// Room in the work and staff streams, the page texts of a created page, the
// work placement table, and the start of a page in the staff streams.
// Stream blocks are malloc'd; their sizes are g_staffStreamCapacities and
// g_workStreamCapacities, kept in step with every growth.  Failures tell the
// user (error box) and leave the stream unchanged.  User-interface thread.
#pragma once

#include <cstdint>

#include "scorebuild/records/page_symbols.h"

// Makes sure bytes more bytes fit after the stream's length, growing the
// block by the shortfall rounded down to 32 bytes plus 32.  False after a
// message when the heap is damaged or memory ran out.
bool ReserveWorkStream(int32_t slot, int32_t bytes);
bool ReserveStaffStream(int32_t slot, int32_t bytes);

// Writes the page-level label and text records (title, subtitle, composer,
// lyricist, copyright, page text) as absolute items into work stream 0,
// each with a placement entry, and marks them used (kind 255).  False when
// the stream could not grow (nothing written).
bool WritePageTexts(LabelRecord* labels, const int32_t* labelCount, TextRecord* texts,
                    const int32_t* textCount);

// Grows every staff stream for the new page, drops a trailing end-of-score
// mark and records each stream's length as the page's start offset.  False
// after an error box (earlier slots stay grown and recorded).
bool BeginStreamPage();

// The element places of the page being built, parallel to the elements
// written (page pixels), with a tag per entry.
constexpr int kWorkPlaceCapacity = 4096;
struct WorkElementPlace {
    int32_t left, right, top, bottom;
};
extern WorkElementPlace g_workElementPlaces[kWorkPlaceCapacity];
extern uint32_t g_workElementPlaceTags[kWorkPlaceCapacity];
extern int16_t g_workElementPlaceCount;
// Appends an entry; once the table is full the last entry is overwritten.
// Returns its index.
int32_t AddWorkElementPlace(int32_t left, int32_t right, int32_t top, int32_t bottom);

// The run-time heap check: the platform has no heap walk, so this O(1)
// stand-in reports a healthy heap unless a test marked it damaged.
bool RuntimeHeapHealthy();
void MarkRuntimeHeapDamaged(bool damaged);
// The block grower, Heap_ExtendBlock unless a test injects failures.
using StreamBlockGrower = int (*)(void** block, size_t size, size_t at, size_t by);
void SetStreamBlockGrower(StreamBlockGrower grower);
