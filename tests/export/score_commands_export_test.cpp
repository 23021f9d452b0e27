// A score made by the build-score tool gets a key signature, a triplet, a
// slur, a lyric and a chord symbol through the insertion commands, a staff
// moved to another slot and a text replaced; saved, read back and exported,
// the MusicXML passes the schema and holds every one of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "edited_score_fixture.h"
#include "render/render.h"
#include "render/view/object_table.h"
#include "render/view/page_painter.h"
#include "score/doc/score_file.h"
#include "score/edit/editing.h"
#include "score/edit/find_replace.h"
#include "score/edit/insert_commands.h"
#include "score/edit/insert_state.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/render_services.h"
#include "score/score_session.h"
#include "score/staves.h"
#include "score/view/selection.h"
#include "scorebuild/create_score_fixture.h"
#include "support/tool_stop.h"

namespace score_commands_export_test {

using export_test::NthObject;
using export_test::Select;

using ScoreCommandsExport = export_test::EditedScoreTest;

TEST_F(ScoreCommandsExport, CommandEditsSurviveSavingReadingAndExport) {
    const std::string built = BuildWithTool();
    if (built.empty()) GTEST_SKIP() << "build-score is not built";
    Read(built);
    ASSERT_EQ(g_staffCount, 3);
    const std::string before = Export("before.xml");
    EXPECT_EQ(before.find("<fifths>2</fifths>"), std::string::npos);
    Read(built);

    // Two sharps over the first key signature of staff 1.
    Select(NthObject(1, kElementKeySignature, 0));
    InsertKeySignature(9);
    ASSERT_EQ(g_placementArmed, 0);
    // A triplet from the first note of staff 1.
    Select(NthObject(1, kElementChord, 0));
    SplitNoteIntoTwo(3, true, 0);
    // A slur over the fifth and sixth notes.
    g_selectedObject = -1;
    g_selectionList[0] = static_cast<int16_t>(NthObject(1, kElementChord, 4));
    g_selectionList[1] = static_cast<int16_t>(NthObject(1, kElementChord, 5));
    g_selectionCount = 2;
    InsertLineObject(2);
    g_selectionCount = 0;
    // A lyric and a chord symbol on the notes of staff 2.
    Select(NthObject(2, kElementChord, 0));
    InsertStyledText(3);
    Select(NthObject(2, kElementChord, 1));
    InsertChordSymbol();
    ASSERT_EQ(g_placementArmed, 0);
    // The lyric's default text becomes "la".
    RunFindReplace(nullptr, kFindReplaceAllButton, u"Lyrics", u"la");
    // Staff 2's first system moves to a third slot.
    g_staffCount = 4;
    ASSERT_TRUE(IsStaffEmpty(3));
    ASSERT_LT(FindViewRow(0, 2), g_viewRowCount + 4);
    RearrangeStaves(2, 3);
    EXPECT_FALSE(IsStaffEmpty(3));

    const std::string edited = hostPath("edited.opt");
    ASSERT_TRUE(WriteScoreFile(test_signals::SystemPath(edited).c_str(), true, 0, false, false, 0));
    CloseScore(0, true, false);
    Read(edited);
    EXPECT_EQ(g_staffCount, 4);
    const std::string after = Export("after.xml");
    for (const char* element :
         {"<fifths>2</fifths>", "<tuplet type=\"start\"", "<slur type=\"start\"", "<lyric",
          "<text>la</text>", "<harmony", "<score-part id=\"P3\""})
        EXPECT_NE(after.find(element), std::string::npos) << element;
}

}  // namespace score_commands_export_test
