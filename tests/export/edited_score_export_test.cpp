// A score made by the build-score tool, edited through the editing engine
// (a clef changed under "Rewrite notes", a bar line added across the
// staves, a note deleted), saved, read back and exported: the MusicXML
// passes the schema and shows the edits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "edited_score_fixture.h"
#include "render/render.h"
#include "render/view/page_painter.h"
#include "score/doc/score_file.h"
#include "score/edit/editing.h"
#include "score/edit/insert_state.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/score_session.h"
#include "score/view/selection.h"
#include "scorebuild/create_score_fixture.h"
#include "support/tool_stop.h"

namespace edited_export_test {

// The first element of slot whose first byte passes the test.
int32_t FirstOffset(int32_t slot, bool (*test)(uint8_t)) {
    for (int32_t at = 0; at < g_staffStreamLengths[slot];) {
        if (test(g_staffStreams[slot][at])) return at;
        const int32_t size = ScoreElementLengthIn(g_staffStreams[slot], g_staffStreamLengths[slot],
                                                  at, g_scoreFormatVersion);
        if (size == 0) break;
        at += size;
    }
    return -1;
}

void MakeCurrent(int32_t slot, int32_t offset) {
    g_currentObject = FindObjectIndex(slot, offset);
    ASSERT_GE(g_currentObject, 0);
    ASSERT_TRUE(SelectObjectNearCursor(false));
    g_currentObject = -1;
}

using EditedScoreExport = export_test::EditedScoreTest;

TEST_F(EditedScoreExport, EditsSurviveSavingReadingAndExport) {
    const std::string built = BuildWithTool();
    if (built.empty()) GTEST_SKIP() << "build-score is not built";

    Read(built);
    ASSERT_GE(g_staffCount, 3);
    const std::string before = Export("before.xml");
    const std::vector<int> measuresBefore =
        export_test::MeasuresPerPart(before, "<part id=", "<measure ");
    const std::vector<int> notesBefore =
        export_test::MeasuresPerPart(before, "<part id=", "<pitch>");
    ASSERT_EQ(measuresBefore.size(), 2u);
    Read(built);

    // The first clef of staff 1 becomes a bass clef; the notes keep their pitch.
    g_rewriteNotes = 1;
    MakeCurrent(1, FirstOffset(1, [](uint8_t b) { return ElementKind(b) == kElementClef; }));
    std::copy_n(std::vector<uint8_t>{0x39, 0x00}.begin(), 2, g_insertClefBuffer);
    g_insertObject = g_insertClefBuffer;
    ASSERT_TRUE(PlaceInsertObject(true, false, true, false, true));
    g_rewriteNotes = 0;

    // A bar line right after the first note of every staff.
    const int32_t firstChord =
        FirstOffset(1, [](uint8_t b) { return ElementKind(b) == kElementChord; });
    MakeCurrent(1, firstChord);
    g_pointerPageX = g_elementPlaces[g_selectedObject].x2 + 1;
    g_insertBarlineBuffer[0] = 0x00;
    g_insertObject = g_insertBarlineBuffer;
    ASSERT_TRUE(PlaceInsertObject(false, false, true, false, true));

    // The first note of staff 2 goes.
    MakeCurrent(2, FirstOffset(2, [](uint8_t b) { return ElementKind(b) == kElementChord; }));
    ASSERT_TRUE(DeleteSelectedObject(true, false, false));

    const std::string edited = hostPath("edited.opt");
    ASSERT_TRUE(WriteScoreFile(test_signals::SystemPath(edited).c_str(), true, 0, false, false, 0));
    CloseScore(0, true, false);
    Read(edited);
    const std::string after = Export("after.xml");
    const std::string firstMeasure = export_test::Measure(export_test::Part(after, 1), 1);
    EXPECT_NE(firstMeasure.find("<sign>F</sign>"), std::string::npos) << firstMeasure;
    EXPECT_NE(firstMeasure.find("<octave>5</octave>"), std::string::npos) << "still C5";
    const std::vector<int> measuresAfter =
        export_test::MeasuresPerPart(after, "<part id=", "<measure ");
    ASSERT_EQ(measuresAfter.size(), 2u);
    for (size_t part = 0; part < 2; ++part)
        EXPECT_EQ(measuresAfter[part], measuresBefore[part] + 1) << "part " << part;
    const std::vector<int> notesAfter = export_test::MeasuresPerPart(after, "<part id=", "<pitch>");
    EXPECT_EQ(notesAfter[0], notesBefore[0]);
    EXPECT_EQ(notesAfter[1], notesBefore[1] - 1);
}

}  // namespace edited_export_test
