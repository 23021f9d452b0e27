// Small pages for the object painter's tests: streams from the builder, the
// walk run straight onto a canvas so the display list shows what it drew.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing.h"
#include "render/painters/object_painter.h"
#include "render/render_fixture.h"
#include "support/score_stream_builder.h"

namespace render_test {

// A glyph drawn by its character code, at its place on the page.
struct Glyph {
    char16_t code;
    double x, y;  // score units, y down
};

class PageWalkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Slots 1.. from the builders (each ends with its own marks), one page.
    void SetStaves(const std::vector<score_test::ScoreStreamBuilder>& staves);
    // Gives the layout n rows in `groups` (system ids) and element places.
    void SetRows(const std::vector<int>& groups);
    void SetPlaces(const std::vector<int>& xs);
    // One walk onto the canvas (not count-only, not a second pass).
    bool Walk(bool countOnly = false, bool secondPass = false);
    platform::testing::gdi::DisplayList Drawn() const;
    // Walks one staff starting at (60, 100), its middle line at y 112: a
    // staff start, the builder's elements, then the end marks.
    void WalkStaff(const score_test::ScoreStreamBuilder& staff);
    // The offset the builder's next element will have in that staff.
    static int NextOffset(const score_test::ScoreStreamBuilder& staff);
    // The entry of the first object whose element is at (slot, offset).
    int ObjectAt(int slot, int offset) const;

    Canvas canvas{400, 400};
    PaintPassFlags flags;
    BracketQueue brackets;
};

// Texts of the TextOut calls, one string per call.
std::vector<std::u16string> TextsOf(const platform::testing::gdi::DisplayList& list);
// Compares with tests/render/golden/<name>; MELVANTA_UPDATE_GOLDEN=1 rewrites.
// On a mismatch a PNG of the canvas is written to the temporary folder for
// people to look at.
void CompareWithGolden(const std::string& text, const char* name, HDC canvas);

}  // namespace render_test
