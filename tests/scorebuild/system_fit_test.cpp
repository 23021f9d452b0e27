// The spacing search of a system on a note-list fixture.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "build_fixture.h"
#include "model/globals.h"
#include "scorebuild/build_globals.h"
#include "scorebuild/layout/page_trials.h"

namespace {

using namespace scorebuild_test;

// A test must call Prepare before either spacing run, since start_ holds zeros until the built
// state's cursors are copied into it.
class SystemFitTest : public BuildTest {
protected:
    void Prepare(const std::string& text) {
        Build(text);
        // Fills all kMaxBars slots with the character '0', not the number zero, however few bars
        // the text has.
        for (int i = 0; i < kMaxBars; ++i) state_->barlineCodes[i] = '0';
        g_scoreStaffCount = 1;
        g_scoreVoiceCount = 1;
        // Copied after Build, so that both runs of the test get the same starting cursors.
        std::memcpy(start_, state_->noteCursor, sizeof start_);
        state_->measureGaps = 1;
    }
    StartCursors start_{};
    int16_t bands_[kStaffHalfSlots] = {};
    int16_t tops_[kStaffHalfSlots] = {};
};

constexpr const char* kMelodyText = R"(track Melody time 4/4 bars 6
note 0 0 C4 0 0.5 5
note 0 0 D4 0.5 1 5
note 0 0 E4 1 1.5 5
note 0 0 F#4 1.5 2 5
note 0 0 G4 2 3 6/b1
note 0 0 A4 3 4 6/b1
note 0 0 B4 4 6 7/b2
note 0 0 C5 6 8 7/b3
note 0 0 F4 8 8.5 5/b4
note 0 0 F4 8.5 9 5/b4
note 0 0 E4 9 10 6/b4
note 0 0 C4 10 12 7/b5
end 0 0 12
)";

// The music is chosen over width - offset; the search then fills the whole width.
class SystemFitOffsets : public SystemFitTest, public ::testing::WithParamInterface<double> {};

TEST_P(SystemFitOffsets, SearchFillsTheWidthWithTheMusicChosenAtFactorTwo) {
    {
        const double offset = GetParam();
        Prepare(kMelodyText);
        const double width = 160.0;
        // The music the first run chooses.
        auto reference = std::make_unique<PageLayoutState>(*state_);
        uint8_t request = 0;
        double remaining = 0.0;
        // At offset 20 this run gets a width of 140 and the factor 2.0, while the search below
        // gets the full 160 and the offset as separate arguments.
        MakeGlyphora(reference.get(), start_, &request, nullptr, bands_, tops_, &remaining, 0, 0, 0,
                     0, width - offset, 2.0);

        double factor = 0.0, leftover = 0.0;
        // Cleared again because the first run had a pointer to it and may have set it.
        request = 0;
        FitSystemSpacing(state_.get(), start_, &request, &factor, &leftover, bands_, tops_, 0,
                         width, offset);
        EXPECT_EQ(0, LayoutCursorsMoved(*state_, *reference)) << offset;
        // Together with the next check, this allows at most half a unit of unused width and no
        // overshoot.
        EXPECT_LE(leftover, 0.5) << offset;
        EXPECT_GE(leftover, 0.0) << offset;
        EXPECT_GT(factor, 0.0);
    }
}

// With the width of 160, the reference widths are 160, 140 and 100; at offset 0 both widths agree.
INSTANTIATE_TEST_SUITE_P(Offsets, SystemFitOffsets, ::testing::Values(0.0, 20.0, 60.0));

}  // namespace
