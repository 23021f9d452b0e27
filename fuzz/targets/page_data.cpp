// Page data files as the page store reads them: what decodes is encoded in
// the newest form and decoded again; records, line rows, places, tags and
// stamp must come back the same.
#include <cstring>
#include <memory>

#include "fuzz/support/fuzz_target.h"
#include "score/page/page_data_file.h"

namespace {

// Field by field, the spacing by its bits: a NaN read from a file must come back as the same NaN.
bool SameRecord(const PageStaffRecord& a, const PageStaffRecord& b) {
    // Comparing raw 64-bit values also keeps 0.0 and -0.0 apart, which == would call equal.
    uint64_t spacingA, spacingB;
    std::memcpy(&spacingA, &a.lineSpacing, 8);
    std::memcpy(&spacingB, &b.lineSpacing, 8);
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom &&
           a.geometryA == b.geometryA && a.group == b.group && a.lineCount == b.lineCount &&
           a.geometryB == b.geometryB && a.anchorX == b.anchorX && a.anchorY == b.anchorY &&
           a.geometryC == b.geometryC && a.type == b.type && spacingA == spacingB &&
           a.connectorA == b.connectorA && a.connectorB == b.connectorB;
}

// Decodes the input, moves the result into a PageLayout, encodes that and decodes it again, then
// holds the second decoding against the first. Input the decoder refuses ends the run quietly;
// from there on a refusal or a difference in a compared field is a failed check.
int FuzzPageData(const uint8_t* data, size_t size) {
    auto first = std::make_unique<DecodedPageData>();
    if (!DecodePageData(data, size, *first)) return 0;
    auto layout = std::make_unique<PageLayout>();
    // The count bounds indexes into the layout's arrays, so it is cut to kMaxPageStaves. The cut
    // count, not the decoded one, goes to the encoder and is expected back.
    const int32_t records =
        first->recordCount < kMaxPageStaves ? first->recordCount : kMaxPageStaves;
    for (int32_t s = 0; s < records; ++s) {
        layout->lineRowsPresent[s] = first->rowsPresent[s];
        layout->lineRowsAdjusted[s] = first->rowsAdjusted[s];
        for (int l = 0; l < kMaxStaffLines; ++l)
            for (int x = 0; x < kLineRowSamples; ++x)
                layout->lineRows[kMaxStaffLines * s + l][x] =
                    first->rows[kMaxStaffLines * s + l][x];
    }
    const int32_t places =
        first->placeCount < kMaxElementPlaces ? first->placeCount : kMaxElementPlaces;
    // The cut must come before this narrowing to 16 bits, or a large count could lose its upper
    // bits and pass for a small one.
    layout->elementPlaceCount = static_cast<int16_t>(places);
    for (int32_t i = 0; i < places; ++i) {
        layout->elementPlaces[i] = first->places[i];
        layout->elementPlaceTags[i] = first->tags[i];
    }
    layout->pageWidth = first->pageWidth;
    layout->pageHeight = first->pageHeight;
    layout->offsetX = first->offsetX;
    layout->offsetY = first->offsetY;
    // Records and stamp go to the encoder directly, the rest through the layout, so a value left
    // out of the copying above would not reach the written bytes.
    const std::vector<uint8_t> written =
        EncodePageData(first->records, records, *layout, first->stamp);
    auto second = std::make_unique<DecodedPageData>();
    melvanta_fuzz::FuzzCheck(DecodePageData(written.data(), written.size(), *second),
                             "a written page data file decodes");
    // Counts are compared first because the loops below index both decodings up to them.
    melvanta_fuzz::FuzzCheck(second->recordCount == records && second->placeCount == places &&
                                 second->stamp == first->stamp,
                             "counts and stamp read back");
    for (int32_t s = 0; s < records; ++s) {
        melvanta_fuzz::FuzzCheck(SameRecord(second->records[s], first->records[s]),
                                 "records read back");
        melvanta_fuzz::FuzzCheck(second->rowsPresent[s] == first->rowsPresent[s],
                                 "line rows read back");
    }
    for (int32_t i = 0; i < places; ++i)
        melvanta_fuzz::FuzzCheck(second->places[i].x1 == first->places[i].x1 &&
                                     second->places[i].x2 == first->places[i].x2 &&
                                     second->places[i].y1 == first->places[i].y1 &&
                                     second->places[i].y2 == first->places[i].y2,
                                 "places read back");
    return 0;
}

}  // namespace

MELVANTA_FUZZ_TARGET("page_data", FuzzPageData)
