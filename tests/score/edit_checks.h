// Checks shared by the editing engine tests: the tables an edit leaves
// behind against those a fresh paint of the new streams builds.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "render/render.h"
#include "render/view/page_painter.h"
#include "score/model.h"
#include "score/page/page_store.h"

namespace score_test {

struct ObjectEntry {
    int32_t slot, offset, row;
    bool operator==(const ObjectEntry&) const = default;
};

inline void PaintPageTables() {
    g_objectCount = 0;
    g_paintRowCount = g_viewRowCount = 0;
    RECT area{0, 0, 100, 100};
    PaintScorePage(nullptr, &area, kPaintRepaintAll);
}

inline std::vector<ObjectEntry> ObjectEntries() {
    std::vector<ObjectEntry> entries;
    for (int32_t i = 0; i < g_objectCount; ++i)
        entries.push_back({g_objectTable[i].slot, g_objectTable[i].offset, g_objectTable[i].row});
    return entries;
}

inline std::vector<std::pair<int32_t, int32_t>> RowTable() {
    std::vector<std::pair<int32_t, int32_t>> rows;
    for (int32_t r = 0; r < g_paintRowCount; ++r)
        rows.emplace_back(g_rowFirstElement[r], g_rowLastElement[r]);
    return rows;
}

// What the edit left in the tables is what a paint of the new streams
// builds, the page starts are those a count of the streams gives, and every
// stream keeps its slack.
inline void ExpectTablesInStep() {
    const std::vector<ObjectEntry> entries = ObjectEntries();
    const auto rows = RowTable();
    EXPECT_EQ(g_elementPlaceCount, g_objectCount) << "placement table follows the objects";
    static PageStartTable fresh;
    int32_t pages = 0;
    ASSERT_TRUE(
        CountPagesOf(g_staffStreams, g_staffStreamLengths, g_scoreFormatVersion, fresh, pages));
    EXPECT_EQ(pages, g_pageCount);
    for (int32_t p = 0; p < pages; ++p)
        for (int32_t slot = 0; slot < g_staffCount; ++slot)
            EXPECT_EQ(fresh[p][slot], g_pageStartTable[p][slot])
                << "page " << p << " slot " << slot;
    for (int32_t slot = 0; slot < kStreamSlots; ++slot) {
        if (g_staffStreams[slot]) {
            EXPECT_GE(g_staffStreamCapacities[slot], g_staffStreamLengths[slot] + kStreamSlack);
        }
    }
    PaintPageTables();
    EXPECT_EQ(ObjectEntries(), entries);
    EXPECT_EQ(RowTable(), rows);
}

}  // namespace score_test
