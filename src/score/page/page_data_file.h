// The bytes of a page data file, apart from the globals they come from and
// go to.  Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "score/page/page_store.h"

// A file as read: up to 64 staff records with their line rows (records past
// the 64th are read and dropped), up to 4096 places with their tags.
struct DecodedPageData {
    int32_t version = 0;
    int32_t recordCount = 0;
    PageStaffRecord records[kMaxPageStaves];
    bool rowsPresent[kMaxPageStaves] = {};
    bool rowsAdjusted[kMaxPageStaves] = {};
    int16_t rows[kMaxPageStaves * kMaxStaffLines][kLineRowSamples];
    int32_t placeCount = 0;
    ElementPlace places[kMaxElementPlaces];
    float tags[kMaxElementPlaces];
    int32_t stamp = 0;
    bool hasPageValues = false;  // version 2 and above
    int32_t pageWidth = 0, pageHeight = 0, offsetX = 0, offsetY = 0;
};

// Version 7: the records (line rows from layout), the layout's places and
// tags, the stamp and the layout's page size and offsets.
std::vector<uint8_t> EncodePageData(const PageStaffRecord* records, int32_t recordCount,
                                    const PageLayout& layout, int32_t stamp);
// False for a malformed file (out is then partly filled and must not be used).
bool DecodePageData(const uint8_t* bytes, size_t size, DecodedPageData& out);
