// Shared set-up of the score-construction tests: an empty model over a
// private shared folder, the construction globals at rest, a 300 dpi page
// with one staff record per staff half, a zeroed layout state, and a small
// driver that places a voice's rests and notes in order, as the system
// builder will.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

#include "scorebuild/layout/layout_state.h"
#include "scorebuild/records/page_symbols.h"
#include "support/note_list_fixture.h"
#include "support/temp_shared_folder.h"

namespace scorebuild_test {

class BuildTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds tracks from a note list and sets the state up from them: clefs
    // treble (upper half) and bass (lower), the key and time of the track,
    // every voice at its first note, its cursor at the staff's left edge.  Staff records are laid
    // out 240 px apart from y 300, left at g_layoutLeftPx.
    void Build(const std::string& text);

    struct Progress {
        int32_t notes = 0;  // notes placed (chord heads)
        int32_t rests = 0;
        bool refused = false;
    };
    // Places every rest and note of the voice slot with the writers (write
    // 1) or measures them (write 0), advancing the state's cursors.  The
    // bar's accidental state starts empty and is cleared at each new bar.
    Progress PlaceVoice(int32_t track, int32_t half, int32_t voice, int32_t write,
                        double factor = 1.0);

    std::string Dump() const;

    std::unique_ptr<test_signals::TempSharedFolder> folder_;
    std::unique_ptr<PageLayoutState> state_;
    PageSymbols page_{};
    NoteListFixture fixture_;
    int32_t staffCount_ = 0;
    double furthest_ = 0.0;
};

}  // namespace scorebuild_test

namespace scorebuild_test {

// Compares text with tests/scorebuild/golden/<name>; MELVANTA_UPDATE_GOLDEN=1
// rewrites the reference instead (read the diff before committing it).
void CompareWithGolden(const std::string& text, const char* name);

// A stream block grower that never grows: the out-of-memory paths.
inline int FailingGrower(void**, size_t, size_t, size_t) {
    return 0;
}

}  // namespace scorebuild_test
