// The page data file: written in version 7, read in versions 0 to 7.  The
// file comes out of score documents, so the reader trusts no count: a version
// above 7, a staff with more than 6 lines or an early end makes the whole
// file invalid.
#include "score/page/page_data_file.h"

#include <cstring>

#include "score/page/page_store.h"

namespace {

// Appends values to a growing byte vector. Integers and floating-point numbers go out low byte
// first whatever the host's byte order; i16be is the exception.
class Writer {
public:
    void u32(uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    void i32(int32_t value) { u32(static_cast<uint32_t>(value)); }
    // The bit pattern is copied, not converted, so the reader gets back exactly the same number.
    void real32(float value) {
        uint32_t raw;
        std::memcpy(&raw, &value, 4);
        u32(raw);
    }
    void real64(double value) {
        uint64_t raw;
        std::memcpy(&raw, &value, 8);
        for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<uint8_t>(raw >> (8 * i)));
    }
    // High byte first, the reverse of u32: 0x0102 is stored as 01 02. The line-row samples use
    // this order.
    void i16be(int16_t value) {
        const uint16_t raw = static_cast<uint16_t>(value);
        bytes_.push_back(static_cast<uint8_t>(raw >> 8));
        bytes_.push_back(static_cast<uint8_t>(raw));
    }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Reads the same encodings back from a buffer it does not own. Failure sticks: after one read runs
// past the end, each later read yields zero, so a caller may read a run of fields and test ok()
// once.
class Reader {
public:
    Reader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
    bool ok() const { return ok_; }
    uint32_t u32() {
        if (!take(4)) return 0;
        // take has already moved at_ past the value, so its bytes lie just behind at_.
        const uint8_t* p = bytes_ + at_ - 4;
        return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    float real32() {
        const uint32_t raw = u32();
        float value;
        std::memcpy(&value, &raw, 4);
        return value;
    }
    double real64() {
        if (!take(8)) return 0;
        uint64_t raw = 0;
        for (int i = 0; i < 8; ++i) raw |= static_cast<uint64_t>(bytes_[at_ - 8 + i]) << (8 * i);
        double value;
        std::memcpy(&value, &raw, 8);
        return value;
    }
    int16_t i16be() {
        if (!take(2)) return 0;
        return static_cast<int16_t>(bytes_[at_ - 2] << 8 | bytes_[at_ - 1]);
    }
    bool skip(size_t count) { return take(count); }

private:
    // Compares count with the bytes left instead of adding it to at_, so a huge count cannot wrap
    // round. at_ stays at or below size_, which keeps the subtraction from going below zero.
    bool take(size_t count) {
        if (!ok_ || size_ - at_ < count) {
            ok_ = false;
            return false;
        }
        at_ += count;
        return true;
    }
    const uint8_t* bytes_;
    size_t size_;
    size_t at_ = 0;
    bool ok_ = true;
};

}  // namespace

// The order of writes is the file format: DecodePageData reads the same sequence, so a field added
// or moved here needs the same change there and a new version number.
std::vector<uint8_t> EncodePageData(const PageStaffRecord* records, int32_t recordCount,
                                    const PageLayout& layout, int32_t stamp) {
    Writer out;
    const int32_t n =
        recordCount < 0 ? 0 : (recordCount > kMaxPageStaves ? kMaxPageStaves : recordCount);
    // The record count takes the low byte and the version the bits above it: 3 records in version
    // 7 give 0x0703.
    out.u32(static_cast<uint32_t>(n) + (uint32_t{kPageDataVersion} << 8));
    for (int32_t s = 0; s < n; ++s) {
        const PageStaffRecord& r = records[s];
        // These 16-bit fields are widened to 32 bits each in the file.
        for (int16_t value : {r.left, r.right, r.top, r.bottom, r.geometryA, r.group, r.lineCount,
                              r.geometryB, r.anchorX, r.anchorY, r.geometryC})
            out.i32(value);
        out.i32(r.type);
        out.real64(r.lineSpacing);
        const bool rows = layout.lineRowsPresent[s] != 0;
        out.u32(rows ? 1 : 0);
        if (rows) {
            out.u32(layout.lineRowsAdjusted[s] ? 1 : 0);
            // Limits the loop to the kMaxStaffLines rows that belong to staff s in lineRows;
            // beyond them the next staff's rows begin.
            const int lines =
                r.lineCount < 0 ? 0 : (r.lineCount > kMaxStaffLines ? kMaxStaffLines : r.lineCount);
            for (int l = 0; l < lines; ++l)
                for (int16_t sample : layout.lineRows[kMaxStaffLines * s + l]) out.i16be(sample);
        }
        out.i32(r.connectorA);
        out.i32(r.connectorB);
    }
    const int32_t c = layout.elementPlaceCount < 0 ? 0 : layout.elementPlaceCount;
    out.i32(c);
    for (int32_t i = 0; i < c; ++i) {
        const ElementPlace& p = layout.elementPlaces[i];
        out.i32(p.x1);
        out.i32(p.x2);
        out.i32(p.y1);
        out.i32(p.y2);
    }
    out.i32(stamp);
    // The tags come after the stamp, not beside their places, and have no count of their own: they
    // share c.
    for (int32_t i = 0; i < c; ++i) out.real32(layout.elementPlaceTags[i]);
    out.i32(layout.pageWidth);
    out.i32(layout.pageHeight);
    out.i32(layout.offsetX);
    out.i32(layout.offsetY);
    return std::move(out.bytes());
}

// Fields that came with later versions are read only when the header's version has them and
// otherwise get a default. Reading one the file lacks would shift everything after it.
bool DecodePageData(const uint8_t* bytes, size_t size, DecodedPageData& out) {
    Reader in(bytes, size);
    const uint32_t header = in.u32();
    const uint32_t version = header >> 8;
    if (!in.ok() || version > kPageDataVersion) return false;
    // The low byte can announce up to 255 records, more than the arrays hold, so the loop reads
    // all n but stores only the first kMaxPageStaves.
    const int32_t n = static_cast<int32_t>(header & 0xFF);
    out.version = static_cast<int32_t>(version);
    out.recordCount = n < kMaxPageStaves ? n : kMaxPageStaves;
    const int rowLength = version >= 5 ? kLineRowSamples : 256;
    for (int32_t s = 0; s < n; ++s) {
        PageStaffRecord r{};
        int16_t* fields[] = {&r.left,      &r.right,   &r.top,       &r.bottom,
                             &r.geometryA, &r.group,   &r.lineCount, &r.geometryB,
                             &r.anchorX,   &r.anchorY, &r.geometryC};
        for (int16_t* field : fields) *field = static_cast<int16_t>(in.i32());
        // Must come before the rows are read: lineCount bounds the loop that indexes out.rows.
        if (r.lineCount < 0 || r.lineCount > kMaxStaffLines) return false;
        r.type = version >= 1 ? static_cast<int16_t>(in.i32()) : 0;
        r.lineSpacing = version >= 3 ? in.real64() : 0.0;
        // The short-circuit matters: the flag word is consumed only from version 4 on, and the
        // adjusted word only when rows follow.
        const bool rows = version >= 4 && in.u32() != 0;
        const bool adjusted = rows && in.u32() != 0;
        const bool kept = s < kMaxPageStaves;
        if (kept) {
            out.rowsPresent[s] = rows;
            out.rowsAdjusted[s] = adjusted;
        }
        if (rows) {
            for (int l = 0; l < r.lineCount; ++l) {
                // A record past the limit still has its samples read, with nowhere to store them,
                // so that the next record starts at the right byte.
                int16_t* row = kept ? out.rows[kMaxStaffLines * s + l] : nullptr;
                for (int i = 0; i < rowLength; ++i) {
                    const int16_t sample = in.i16be();
                    if (row) row[i] = sample;
                }
                if (row)
                    std::memset(row + rowLength, 0,
                                sizeof(int16_t) * static_cast<size_t>(kLineRowSamples - rowLength));
            }
        }
        if (version >= 6) {
            r.connectorA = static_cast<int16_t>(in.i32());
            r.connectorB = static_cast<int16_t>(in.i32());
        } else {
            r.connectorA = r.connectorB = -1;
        }
        // Tested before the record is stored, so a record cut short by the end of the file is not
        // kept.
        if (!in.ok()) return false;
        if (kept) out.records[s] = r;
    }
    const int32_t c = in.i32();
    if (!in.ok() || c < 0) return false;
    out.placeCount = c < kMaxElementPlaces ? c : kMaxElementPlaces;
    for (int32_t i = 0; i < out.placeCount; ++i) {
        ElementPlace& p = out.places[i];
        p.x1 = in.i32();
        p.x2 = in.i32();
        p.y1 = in.i32();
        p.y2 = in.i32();
        // Versions 0 and 1 hold no tags, so zero remains for them.
        out.tags[i] = 0;
    }
    out.stamp = in.i32();
    out.hasPageValues = version >= 2;
    if (version >= 2) {
        // Before version 7 a tag is an integer in thousandths: 1500 becomes 1.5.
        for (int32_t i = 0; i < out.placeCount; ++i)
            out.tags[i] = version >= 7 ? in.real32() : static_cast<float>(in.i32()) / 1000.0f;
        out.pageWidth = in.i32();
        out.pageHeight = in.i32();
        out.offsetX = in.i32();
        out.offsetY = in.i32();
    }
    // Covers the reads since the last test; a file that ends among the places, tags or page values
    // has given zeros there and is rejected here.
    return in.ok();
}
