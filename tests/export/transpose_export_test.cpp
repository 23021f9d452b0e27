// A score made by the build-score tool, one staff turned into a six-string
// tablature and a chord symbol and diagram added, is transposed staff by
// staff; its MusicXML passes the schema with the new roots and frets.
#include <gtest/gtest.h>

#include <string>

#include "edited_score_fixture.h"
#include "score/edit/insert_commands.h"
#include "score/edit/transpose_staff.h"
#include "score/elements.h"
#include "score/model.h"

namespace transpose_export_test {

using export_test::NthObject;
using export_test::Select;
using TransposeExport = export_test::EditedScoreTest;

// Every clef of slot becomes a tablature clef and every head string 2, fret 2.
void MakeTablature(int32_t slot) {
    g_staffTablature[slot] = 1;
    g_staffLineCount[slot] = 6;
    uint8_t* stream = g_staffStreams[slot];
    for (int32_t at = 0; at < g_staffStreamLengths[slot];) {
        const int32_t size =
            ScoreElementLengthIn(stream, g_staffStreamLengths[slot], at, g_scoreFormatVersion);
        if (size == 0) break;
        if (ElementKind(stream[at]) == kElementClef) stream[at] = 1 | 8 << 3;
        if (ElementKind(stream[at]) == kElementChord)
            for (int32_t head = 5; head < size; ++head) stream[at + head] = 2 << 5 | 2;
        at += size;
    }
}

TEST_F(TransposeExport, TransposedStavesExportTheirNewRootsAndFrets) {
    const std::string built = BuildWithTool();
    if (built.empty()) GTEST_SKIP() << "build-score is not built";
    Read(built);
    ASSERT_EQ(g_staffCount, 3);
    Select(NthObject(1, kElementChord, 1));
    InsertChordSymbol();  // C
    Select(NthObject(1, kElementChord, 2));
    InsertChordDiagram();  // C major, open
    ASSERT_EQ(g_placementArmed, 0);
    MakeTablature(2);
    const std::string before = Export("before.xml");
    ASSERT_NE(before.find("<root-step>C</root-step>"), std::string::npos);
    ASSERT_NE(before.find("<fret>2</fret>"), std::string::npos);

    const size_t boxes = platform::testing::MessageBoxes().size();
    for (int32_t staff = 0; staff + 1 < g_staffCount; ++staff) TransposeStaff(false, staff, 1, 1);
    EXPECT_EQ(platform::testing::MessageBoxes().size(), boxes);
    const std::string after = Export("after.xml");
    EXPECT_NE(after.find("<root-step>D</root-step>"), std::string::npos);
    EXPECT_EQ(after.find("<root-step>C</root-step>"), std::string::npos);
    EXPECT_NE(after.find("<fret>4</fret>"), std::string::npos);
    EXPECT_EQ(after.find("<fret>2</fret>"), std::string::npos);
}

}  // namespace transpose_export_test
