/*
 * Moves a fretted chord by an interval and looks for a playable fingering. TransposeFretted clones
 * the prototype, whose type decides how the element is read and written: as a packed chord diagram
 * or as a tablature chord with one byte per head. Between the two, transpose works on the frets
 * alone: it shifts them, tries other strings when the result is awkward, drops what lies out of
 * reach and refills inner strings. Among playable candidates the lower cost() wins. Notes dropped
 * for reach wait in a list for refill, and those still there at the end are not written back.
 */
#include "export/transpose/guitar_grid.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "export/reader/decode.h"
#include "export/values/beat_counter.h"
#include "score/elements.h"
#include "score/model.h"

namespace {

// The steps of 5, 5, 5, 4 and 5 semitones are those of standard guitar tuning. A four-string chord
// uses the first four entries.
constexpr int32_t kStringOffsets[6] = {0, 5, 10, 15, 19, 24};
constexpr int32_t kHighestPitch = 48;
constexpr int32_t kGridValueUnused = 7;
constexpr int32_t kMaxTabFret = 31;

[[noreturn]] void Refuse() {
    throw CNiffWriterError(0, 0);
}

// The 24-bit grid value of a chord-diagram item: payload bytes 2-4.
uint8_t* GridBytes(const uint8_t* element) {
    // Bytes 2 to 4 exist only if the payload has at least five bytes. The result points into the
    // element itself, so write changes it in place.
    if (ElementKind(element[0]) != kElementItem || ItemPayloadLength(element) < 5) Refuse();
    return const_cast<uint8_t*>(ItemPayload(element)) + 2;
}

// The offset of element in staff's stream, its whole length checked.
int32_t ElementOffset(const uint8_t* element, int32_t staff) {
    if (staff < 0 || staff >= kStreamSlots || !g_staffStreams[staff]) Refuse();
    const uint8_t* begin = g_staffStreams[staff];
    const int32_t length = g_staffStreamLengths[staff];
    if (element < begin || element >= begin + length) Refuse();
    const int32_t offset = static_cast<int32_t>(element - begin);
    if (ScoreElementLengthIn(begin, length, offset, g_scoreFormatVersion) == 0) Refuse();
    return offset;
}

// Keeps the spare bytes behind the stream after it grows by extra.
void ReserveRoom(int32_t staff, int32_t extra) {
    // The sum is taken in 64 bits so that it cannot overflow before the limit is checked. realloc
    // may move the stream, so pointers taken into it earlier must not be used after this call.
    const int64_t needed = int64_t{g_staffStreamLengths[staff]} + extra + kStreamSlack;
    if (needed <= g_staffStreamCapacities[staff]) return;
    if (needed > INT32_MAX / 2) Refuse();
    void* grown = std::realloc(g_staffStreams[staff], static_cast<size_t>(needed));
    if (!grown) Refuse();
    g_staffStreams[staff] = static_cast<uint8_t*>(grown);
    g_staffStreamCapacities[staff] = static_cast<int32_t>(needed);
}

}  // namespace

CGuitarGrid::CGuitarGrid(int32_t strings)
    : strings_(strings),
      frets_(static_cast<size_t>(std::clamp(strings, 0, 6)), 0),
      used_(static_cast<size_t>(std::clamp(strings, 0, 6)), 0) {}

std::unique_ptr<CGuitarGrid> CGuitarGrid::clone() const {
    return std::make_unique<CGuitarGrid>(*this);
}

void CGuitarGrid::assign(const CGuitarGrid& other) {
    strings_ = other.strings_;
    frets_ = other.frets_;
    used_ = other.used_;
    dropped_ = other.dropped_;
    valid_ = other.valid_;
}

void CGuitarGrid::setString(int32_t string, int32_t fret) {
    if (string < 0 || string >= static_cast<int32_t>(frets_.size())) Refuse();
    frets_[string] = fret;
    used_[string] = 1;
}

int32_t CGuitarGrid::pitch(int32_t string) const {
    return frets_[string] + kStringOffsets[string];
}

int32_t CGuitarGrid::usedCount() const {
    return static_cast<int32_t>(std::count(used_.begin(), used_.end(), uint8_t{1}));
}

void CGuitarGrid::recordDropped(int32_t pitch) {
    if (static_cast<int32_t>(dropped_.size()) >= strings_) Refuse();
    dropped_.push_back(pitch);
}

void CGuitarGrid::dropString(int32_t string, bool record) {
    if (record) recordDropped(pitch(string));
    used_[string] = 0;
    frets_[string] = 0;
}

bool CGuitarGrid::anyNegativeFret() const {
    for (size_t s = 0; s < used_.size(); ++s)
        if (used_[s] && frets_[s] < 0) return true;
    return false;
}

void CGuitarGrid::usedRange(int32_t& lowest, int32_t& highest) const {
    lowest = highest = -1;
    for (int32_t s = 0; s < static_cast<int32_t>(used_.size()); ++s) {
        if (!used_[s]) continue;
        if (lowest < 0) lowest = s;
        highest = s;
    }
}

// Open strings are left out, as they need no finger. Frets 1 and 3 have mean 2 and squares 2,
// which gives 40 + 4 + 10 = 54.
double CGuitarGrid::spread() const {
    int32_t count = 0;
    double sum = 0;
    for (size_t s = 0; s < used_.size(); ++s) {
        if (!used_[s] || frets_[s] == 0) continue;
        ++count;
        sum += frets_[s];
    }
    if (count == 0) return 0;
    const double mean = sum / count;
    double squares = 0;
    for (size_t s = 0; s < used_.size(); ++s) {
        if (!used_[s] || frets_[s] == 0) continue;
        squares += (frets_[s] - mean) * (frets_[s] - mean);
    }
    return 20.0 * count + 2.0 * squares + 5.0 * mean;
}

int32_t CGuitarGrid::gaps() const {
    int32_t lowest = -1;
    int32_t highest = -1;
    usedRange(lowest, highest);
    if (lowest < 0) return 0;
    int32_t gaps = 0;
    for (int32_t s = lowest + 1; s < highest; ++s)
        if (!used_[s]) ++gaps;
    return gaps;
}

// The last term weighs losses against the notes still sounding. With none dropped and six used it
// is 60 / 7, about 8.6; with one dropped and five used it is 120 / 6 = 20, on top of the 20 for
// the drop itself.
double CGuitarGrid::cost() const {
    const int32_t dropped = static_cast<int32_t>(dropped_.size());
    return 100.0 * gaps() + spread() + 20.0 * dropped +
           60.0 * (dropped + 1) / (usedCount() + 1);
}

int32_t CGuitarGrid::firstFret() const {
    int32_t lowest = INT32_MAX;
    int32_t highest = INT32_MIN;
    for (size_t s = 0; s < used_.size(); ++s) {
        if (!used_[s] || frets_[s] == 0) continue;
        lowest = std::min(lowest, frets_[s]);
        highest = std::max(highest, frets_[s]);
    }
    if (lowest == INT32_MAX) return 0;
    // The reach is the five frets after the result. Frets 5 and 7 give min(4, 2) = 2, so frets 3
    // to 7 are in reach; frets 3 and 12 also give 2, which leaves the 12 outside.
    return std::clamp(std::min(lowest - 1, highest - 5), 0, 15);
}

std::unique_ptr<CGuitarGrid> CGuitarGrid::shifted(int32_t offset) const {
    std::unique_ptr<CGuitarGrid> copy = clone();
    std::fill(copy->used_.begin(), copy->used_.end(), uint8_t{0});
    std::fill(copy->frets_.begin(), copy->frets_.end(), 0);
    const int32_t n = static_cast<int32_t>(used_.size());
    for (int32_t s = 0; s < n; ++s) {
        if (!used_[s]) continue;
        const int32_t target = s + offset;
        if (target < 0 || target >= n) {
            copy->recordDropped(pitch(s));
            continue;
        }
        copy->used_[target] = 1;
        // The note keeps its pitch and only the fret changes: fret 7 on string 0 becomes fret 2 on
        // string 1. A move to a higher string can make the fret negative, which bestShift rejects.
        copy->frets_[target] = pitch(s) - kStringOffsets[target];
    }
    return copy;
}

std::unique_ptr<CGuitarGrid> CGuitarGrid::bestShift() const {
    int32_t lowest = -1;
    int32_t highest = -1;
    usedRange(lowest, highest);
    std::unique_ptr<CGuitarGrid> best = clone();
    if (lowest < 0) return best;
    const int32_t n = static_cast<int32_t>(used_.size());
    // The range goes one string past what fits at each end. With strings 1 to 4 of six in use the
    // offsets run from -2 to 2, and the outermost ones push one note off the edge into the dropped
    // list.
    for (int32_t offset = -(lowest + 1); offset <= n - highest; ++offset) {
        if (offset == 0) continue;
        std::unique_ptr<CGuitarGrid> candidate = shifted(offset);
        if (candidate->anyNegativeFret()) continue;
        // While the best so far has a negative fret, a candidate without one replaces it whatever
        // the cost.
        if (best->anyNegativeFret() || candidate->cost() < best->cost()) best = std::move(candidate);
    }
    if (best->anyNegativeFret()) Refuse();
    return best;
}

std::unique_ptr<CGuitarGrid> CGuitarGrid::refill(int32_t firstFret) const {
    std::unique_ptr<CGuitarGrid> best = clone();
    int32_t lowest = -1;
    int32_t highest = -1;
    usedRange(lowest, highest);
    if (lowest < 0) return best;
    for (int32_t gap = lowest + 1; gap < highest; ++gap) {
        if (used_[gap]) continue;
        for (size_t d = 0; d < dropped_.size(); ++d) {
            std::unique_ptr<CGuitarGrid> copy = clone();
            const int32_t fret = dropped_[d] - kStringOffsets[gap];
            copy->used_[gap] = 1;
            copy->frets_[gap] = fret;
            copy->dropped_.erase(copy->dropped_.begin() + static_cast<ptrdiff_t>(d));
            // An open string is within reach at any position; other frets must lie from firstFret
            // + 1 to firstFret + 5. Pitch 12 on string 2 is fret 2, which passes when firstFret is
            // 0.
            if (fret != 0 && (fret <= firstFret || fret > firstFret + 5)) continue;
            // One pitch has left the copy's list, so the recursion ends.
            std::unique_ptr<CGuitarGrid> result = copy->refill(firstFret);
            if (result->cost() < best->cost()) best = std::move(result);
        }
    }
    return best;
}

int32_t CGuitarGrid::transpose(int32_t semitones) {
    const double before = spread();
    const int32_t n = static_cast<int32_t>(used_.size());
    for (int32_t s = 0; s < n; ++s)
        if (used_[s]) frets_[s] += semitones;
    for (int32_t s = 0; s < n; ++s)
        if (used_[s] && (pitch(s) > kHighestPitch || pitch(s) < 0)) dropString(s, false);

    bool comfortable = true;  // some fret in 1..4, or nothing fretted
    bool fretted = false;
    for (int32_t s = 0; s < n; ++s) {
        if (!used_[s] || frets_[s] == 0) continue;
        if (!fretted) comfortable = false;
        fretted = true;
        if (frets_[s] >= 1 && frets_[s] <= 4) comfortable = true;
    }
    // The moved shape stays only if it is no harder than before. Six open strings moved by 2 go
    // from a spread of 0 to 120 + 10 = 130, so other strings are tried.
    if (!(comfortable && !anyNegativeFret() && spread() <= before)) assign(*bestShift());

    int32_t first = 0;
    // Dropping a high fret can lower the first fret, so it is computed again. Frets 3 and 12 first
    // give 2 and lose the 12; the second pass sees only the 3 and gives 0.
    for (int pass = 0; pass < 2; ++pass) {
        first = firstFret();
        for (int32_t s = 0; s < n; ++s) {
            if (!used_[s]) continue;
            if (frets_[s] < 0) Refuse();
            if (frets_[s] > first + 5) dropString(s, true);
        }
    }
    assign(*refill(first));
    return first;
}

void CGuitarGrid::read(const uint8_t* element) {
    if (strings_ != 6) Refuse();
    const uint8_t* bytes = GridBytes(element);
    const uint32_t value = bytes[0] | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16;
    const int32_t first = static_cast<int32_t>((value >> 2) & 15);
    dropped_.clear();
    for (int32_t s = 0; s < 6; ++s) {
        // Each string has three bits, from bit 6 up. Codes 1 to 6 count from the first fret, so
        // first fret 4 with code 3 means fret 7; code 0 is an open string.
        const int32_t code = static_cast<int32_t>((value >> (6 + 3 * s)) & 7);
        used_[s] = code != kGridValueUnused;
        frets_[s] = used_[s] ? code : 0;
        if (used_[s] && frets_[s] != 0) frets_[s] += first;
    }
}

void CGuitarGrid::write(const uint8_t* element, int32_t firstFret, int32_t) {
    uint8_t* bytes = GridBytes(element);
    uint32_t value = bytes[0] | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16;
    if (!(value & 1)) Refuse();
    if (strings_ != 6 || firstFret < 0 || firstFret > 15) Refuse();
    // Bits 0 and 1 are carried over and the rest is rebuilt. The bytes are stored only after the
    // last string has passed its check.
    uint32_t fresh = (value & 3) | static_cast<uint32_t>(firstFret) << 2;
    for (int32_t s = 0; s < 6; ++s) {
        int32_t code = kGridValueUnused;
        if (used_[s]) {
            code = frets_[s] == 0 ? 0 : frets_[s] - firstFret;
            // 7 would read back as a string not played: the note would be lost.
            if (code < 0 || code >= kGridValueUnused) Refuse();
        }
        fresh |= static_cast<uint32_t>(code) << (6 + 3 * s);
    }
    value = fresh;
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    bytes[2] = static_cast<uint8_t>(value >> 16);
}

std::unique_ptr<CGuitarGrid> CGuitarTabStaffChord::clone() const {
    return std::make_unique<CGuitarTabStaffChord>(*this);
}

void CGuitarTabStaffChord::read(const uint8_t* element) {
    if (strings_ != 4 && strings_ != 6) Refuse();
    if (ElementKind(element[0]) != kElementChord) Refuse();
    const int32_t heads = element[0] >> 3;
    if (heads > strings_) Refuse();
    if ((element[4] & 3) == 1) valid_ = false;
    dropped_.clear();
    std::fill(used_.begin(), used_.end(), uint8_t{0});
    std::fill(frets_.begin(), frets_.end(), 0);
    for (int32_t h = 0; h < heads; ++h) {
        const uint8_t head = element[5 + h];
        const int32_t string = head >> 5;
        if (string >= strings_) Refuse();
        used_[string] = 1;
        frets_[string] = head & 31;
    }
}

void CGuitarTabStaffChord::write(const uint8_t* element, int32_t, int32_t staff) {
    const int32_t offset = ElementOffset(element, staff);
    uint8_t* at = g_staffStreams[staff] + offset;
    if (ElementKind(at[0]) != kElementChord) Refuse();
    const int32_t used = usedCount();
    if (used == 0) {
        // A chord with no string left keeps its heads and only gets this mark. read takes the mark
        // as not valid, and TransposeFretted then leaves the chord alone.
        at[4] = static_cast<uint8_t>((at[4] & ~3) | 1);
        return;
    }
    const int32_t oldHeads = at[0] >> 3;
    if ((strings_ != 4 && strings_ != 6) || used > strings_ || oldHeads < 1 || oldHeads > strings_)
        Refuse();
    uint8_t rewritten[5 + 6];
    std::memcpy(rewritten, at, 5);
    rewritten[0] = static_cast<uint8_t>((at[0] & 7) | used << 3);
    int32_t next = 5;
    for (int32_t s = 0; s < strings_; ++s) {
        if (!used_[s]) continue;
        if (frets_[s] < 0 || frets_[s] > kMaxTabFret) Refuse();
        // String 2 at fret 5 is stored as 69. The fret has the low five bits, hence the limit of
        // 31.
        rewritten[next++] = static_cast<uint8_t>(s * 32 + frets_[s]);
    }

    const int32_t oldLength = 5 + oldHeads;
    const int32_t delta = used - oldHeads;
    ReserveRoom(staff, delta);
    // The stream is fetched again because ReserveRoom may have moved it; at and element may be
    // stale from here on.
    uint8_t* stream = g_staffStreams[staff];
    const int32_t length = g_staffStreamLengths[staff];
    const int32_t tail = offset + oldLength;
    if (delta != 0)
        std::memmove(stream + tail + delta, stream + tail, static_cast<size_t>(length - tail));
    std::memcpy(stream + offset, rewritten, static_cast<size_t>(next));
    g_staffStreamLengths[staff] = length + delta;
    // Page starts behind the chord move with the bytes. If a chord at 40 goes from five heads to
    // four, a start at 50 becomes 49, while a start at 40 stays.
    for (int32_t page = 0; page < g_pageCount && page < kMaxPages; ++page) {
        int32_t& start = g_pageStartTable[page][staff];
        if (start > offset) start += delta;
    }
}

void TransposeFretted(const uint8_t* element, int32_t semitones, const CGuitarGrid& prototype,
                      int32_t staff) {
    std::unique_ptr<CGuitarGrid> grid = prototype.clone();
    grid->read(element);
    if (!grid->valid()) return;
    const int32_t first = grid->transpose(semitones);
    grid->write(element, first, staff);
}
