/*
 * Breaks a span of grid units into pieces that fit the metre and turns them into note or rest
 * values. SplitSpan cuts at cell borders from the coarsest level down, then the merge steps rejoin
 * neighbours where no metrical border would be hidden. NotationContext drives this order and looks
 * up the values for each resulting length. Notes also get one grid span per notation part, while
 * rests get only the values.
 */
#include "rhythm/value_splitting.h"

#include <algorithm>
#include <cmath>

#include "rhythm/notation_part_codec.h"

namespace {

// A cell that contains `start` but ends strictly inside the span cuts it.
bool CellCuts(const std::vector<GridSpan>& cells, GridSpan span) {
    // The span 4..12 is cut by cell 0..8, but not by 0..12, which shares its end, nor by 8..16,
    // which starts after it.
    for (const GridSpan& cell : cells)
        if (cell.start <= span.start && span.start < cell.end() && cell.end() < span.end())
            return true;
    return false;
}

// The first level from the bar down whose length range holds `length`.
const GridLevel* LevelForLength(const MetreGrid& grid, uint32_t length) {
    for (uint32_t i = 0; i < grid.levelCount && i < kMaxGridLevels; ++i) {
        const GridLevel& level = grid.levels[i];
        // The range is half-open: with finerUnit 8 and unit 16, lengths 8 to 15 match, while 16
        // needs a coarser level.
        if (level.finerUnit <= length && level.unit > length) return &level;
    }
    return nullptr;
}

}  // namespace

// Pieces is replaced even when the result is false, which means that the span stayed whole.
bool SplitSpan(const MetreGrid& grid, GridSpan span, std::vector<GridSpan>& pieces) {
    std::vector<GridSpan> finals;
    std::vector<GridSpan> pending{span};
    for (uint32_t i = 0; i < grid.levelCount && i < kMaxGridLevels && !pending.empty(); ++i) {
        const std::vector<GridSpan>& windows = grid.levels[i].cells;
        std::vector<GridSpan> next;
        for (GridSpan piece : pending) {
            bool finished = false;
            for (const GridSpan& window : windows) {
                if (piece == window) {
                    finals.push_back(piece);
                    finished = true;
                    break;
                }
                const uint32_t e = window.end();
                // With cells of 8, the span 4..20 yields 4..8 for the next level, 8..16 as final,
                // and 16..20 for the next level. The remainder goes on against the later windows,
                // so cells must be in ascending order.
                if (window.start <= piece.start && piece.start < e && e < piece.end()) {
                    const GridSpan cut{piece.start, e - piece.start};
                    if (piece.start == window.start)
                        finals.push_back(cut);
                    else
                        next.push_back(cut);
                    piece = {e, piece.end() - e};
                }
            }
            if (!finished) next.push_back(piece);
        }
        pending = std::move(next);
    }
    // Whatever no level settled stays a piece of its own: the span keeps its
    // whole length.
    finals.insert(finals.end(), pending.begin(), pending.end());
    // Finals are collected level by level, not in time order, and the merges below compare
    // neighbours.
    std::sort(finals.begin(), finals.end(),
              [](const GridSpan& a, const GridSpan& b) { return a.start < b.start; });
    pieces = std::move(finals);
    return pieces.size() >= 2;
}

// Looks at the first run of lengths that halve (8, 4, 2) or, for notes only, double (2, 4, 8), and
// makes at most one merge in it.
void MergeDotted(const MetreGrid& grid, std::vector<GridSpan>& pieces, bool isRest) {
    const size_t count = pieces.size();
    if (count < 2) return;
    size_t a = 0;
    size_t z = 0;
    bool found = false;
    for (size_t i = 0; i + 1 < count && !found; ++i) {
        if (pieces[i + 1].length * 2 == pieces[i].length) {
            z = i + 1;
            while (z + 1 < count && pieces[z + 1].length * 2 == pieces[z].length) ++z;
            found = true;
        } else if (!isRest && pieces[i].length * 2 == pieces[i + 1].length) {
            z = i + 1;
            while (z + 1 < count && pieces[z].length * 2 == pieces[z + 1].length) ++z;
            found = true;
        }
        if (found) a = i;
    }
    if (!found) return;
    // The earliest start is tried first and, for each start, the longest stretch. For 8, 4, 2 the
    // joined lengths tried are 14, 12 and then 6.
    for (size_t k = a; k < z; ++k) {
        for (size_t l = z; l > k; --l) {
            const GridSpan merged{pieces[k].start, pieces[l].end() - pieces[k].start};
            const GridLevel* level = LevelForLength(grid, merged.length);
            // A length that no level holds is refused here, whereas MergeEqual lets such a join
            // through.
            if (!level || CellCuts(level->cells, merged)) continue;
            pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                         pieces.begin() + static_cast<std::ptrdiff_t>(l) + 1);
            pieces[k] = merged;
            return;
        }
    }
}

// Joins the first equal pair that no cell cuts and then stops, so 4, 4, 8 becomes 8, 8 and is not
// joined again.
void MergeEqual(const MetreGrid& grid, std::vector<GridSpan>& pieces) {
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        if (pieces[i].length != pieces[i + 1].length) continue;
        const GridSpan joined{pieces[i].start, pieces[i + 1].end() - pieces[i].start};
        const uint32_t b = joined.length;
        bool cut = false;
        // Joins shorter than a beat cell are tested against the beats, so they cannot hide a beat
        // border.
        if (b < grid.beats.cellLength) {
            cut = CellCuts(grid.beats.cells, joined);
        } else if (const GridLevel* level = LevelForLength(grid, b + 1)) {
            cut = CellCuts(level->cells, joined);
        }
        if (cut) continue;
        pieces[i] = joined;
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return;
    }
}

void AppendPartSpans(const NotationPart* parts, uint32_t count, GridSpan piece,
                     std::vector<GridSpan>& partSpans) {
    if (count == 0) return;
    if (count == 1) {
        partSpans.push_back(piece);
        return;
    }
    double total = 0.0;
    for (uint32_t i = 0; i < count; ++i) total += PartLength(parts[i]);
    uint32_t start = piece.start;
    for (uint32_t i = 0; i < count; ++i) {
        // The piece is shared out in proportion to the part lengths: parts of 2:1 over 12 units
        // get 8 and 4. A zero total gives every part an empty span at the piece's start.
        const double share = total > 0.0 ? PartLength(parts[i]) / total : 0.0;
        const uint32_t length = static_cast<uint32_t>(std::floor(share * piece.length + 0.5));
        partSpans.push_back({start, length});
        start += length;
    }
}

void ClearValueList(NotePartList& list) {
    list = NotePartList{};
}

void NotationContext::fillNoteValues(GridSpan span, NotePartList& parts,
                                     std::vector<GridSpan>& partSpans) const {
    std::vector<GridSpan> pieces;
    if (SplitSpan(grid, span, pieces)) {
        // Dotted merging must come first: where the cells allow it, 4, 4, 2 becomes 4, 6, while
        // joining equals first would give 8, 2.
        MergeDotted(grid, pieces, false);
        MergeEqual(grid, pieces);
    } else {
        pieces.assign(1, span);
    }
    for (const GridSpan& piece : pieces) {
        // The count before appending marks where this piece's parts begin, so parts already in the
        // list get no second span.
        const uint32_t before = parts.count;
        parts.appendList(noteValues(piece.length));
        AppendPartSpans(parts.parts + before, parts.count - before, piece, partSpans);
    }
}

// Rests skip MergeEqual and the doubling runs, so equal neighbours stay separate rests.
void NotationContext::fillRestValues(GridSpan span, RestPartList& parts) const {
    std::vector<GridSpan> pieces;
    if (SplitSpan(grid, span, pieces))
        MergeDotted(grid, pieces, true);
    else
        pieces.assign(1, span);
    for (const GridSpan& piece : pieces) parts.appendList(restValues(piece.length));
}
