// A score made by the build-score tool, read into the model with its page
// tables painted so that objects can be selected and edited, then exported.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "musicxml_fixture.h"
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
#include "support/signals.h"
#include "support/tool_stop.h"

namespace export_test {

// The object of the nth element of slot whose kind is `kind`.
inline int32_t NthObject(int32_t slot, ScoreElementKind kind, int nth) {
    int seen = 0;
    for (int32_t at = 0; at < g_staffStreamLengths[slot];) {
        const int32_t size = ScoreElementLengthIn(g_staffStreams[slot], g_staffStreamLengths[slot],
                                                  at, g_scoreFormatVersion);
        if (size == 0) break;
        if (ElementKind(g_staffStreams[slot][at]) == kind && seen++ == nth)
            return FindObjectIndex(slot, at);
        at += size;
    }
    return -1;
}

inline void Select(int32_t object) {
    ASSERT_GE(object, 0);
    g_selectionCount = 0;
    g_currentObject = object;
    ASSERT_TRUE(SelectObjectNearCursor(false));
    g_currentObject = -1;
}

class EditedScoreTest : public MusicXmlTest {
protected:
    void TearDown() override {
        g_rewriteNotes = 0;
        g_placementArmed = 0;
        g_selectionCount = 0;
        g_selectedObject = g_currentObject = -1;
        g_insertObject = nullptr;
        CloseScore(0, true, false);
        MusicXmlTest::TearDown();
    }
    // Two tracks of eight quarters through the build tool; its path, or ""
    // (the test skipped) without the tool.
    std::string BuildWithTool() {
        const std::string tool = test_support::ToolBesideTests("build-score");
        if (!std::filesystem::exists(tool)) return "";
        // The tool builds instruments of its table only: the tracks are violins.
        std::string notes = scorebuild_test::QuarterNoteTracks(2, 1, 8);
        for (size_t at = notes.find("track T"); at != std::string::npos;
             at = notes.find("track T", at))
            notes.replace(at, notes.find(' ', at + 6) - at, "track Violin");
        std::ofstream(hostPath("notes.txt")) << notes;
        const std::string built = hostPath("built.opt");
        EXPECT_EQ(std::system(("'" + tool + "' --dump /dev/null '" + hostPath("notes.txt") + "' '" +
                               built + "'")
                                  .c_str()),
                  0);
        return built;
    }
    static void PaintTables() {
        g_objectCount = 0;
        g_paintRowCount = g_viewRowCount = 0;
        RECT area{0, 0, 100, 100};
        PaintScorePage(nullptr, &area, kPaintRepaintAll);
    }
    void Read(const std::string& path) {
        ASSERT_TRUE(ReadScoreFile(test_signals::SystemPath(path).c_str(), false, false));
        SelectPageForReader(1, 0, -1, &g_pageLayout);
        ASSERT_EQ(g_currentPage, 1);
        g_scoreZoom = 1;
        g_viewOriginX = g_viewOriginY = 0;
        g_selectionCount = 0;
        g_insertRow = g_currentRow = -2;
        PaintTables();
    }
    std::string Export(const std::string& name) {
        EXPECT_TRUE(exportTo(name));
        expectValid(hostPath(name));
        return ReadHost(hostPath(name));
    }
};

}  // namespace export_test
