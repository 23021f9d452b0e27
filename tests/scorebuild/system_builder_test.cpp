// The system builder on note-list fixtures: golden record dumps of whole
// systems, measuring against writing, bar rests, pickups, system ends and
// staff bands.
#include "scorebuild/system/system_builder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "build_fixture.h"
#include "model/globals.h"
#include "platform/testing.h"
#include "scorebuild/build_globals.h"
#include "scorebuild/system/signatures.h"

namespace {

using namespace scorebuild_test;

class SystemBuilder : public BuildTest {
protected:
    // Builds the tracks and readies the layout: bar codes '0' (codes given
    // as text from bar 0 override), voice totals, the start cursors.
    void Prepare(const std::string& text, const char* codes = "") {
        Build(text);
        // The default goes in first, so "40" leaves '4' on bar 0 and '0' on every other bar.
        for (int i = 0; i < kMaxBars; ++i) state_->barlineCodes[i] = '0';
        for (int i = 0; codes[i]; ++i) state_->barlineCodes[i] = codes[i];
        // The totals are globals summed up below, so each Prepare has to restart them at 0. Voice
        // counts lie two to a track, at track * 2 + half.
        g_scoreVoiceCount = 0;
        g_scoreStaffCount = 0;
        for (const FixtureTrack& track : fixture_.tracks) {
            g_scoreStaffCount += static_cast<uint32_t>(track.halves);
            for (int half = 0; half < track.halves; ++half)
                g_scoreVoiceCount += g_voiceCounts[track.index * 2 + half];
        }
        // Keeps the cursors of the beginning of the piece, while those in the state move on with
        // each system.
        std::memcpy(start_, state_->noteCursor, sizeof start_);
        state_->measureGaps = 1;
    }

    struct SystemResult {
        // 0 when more music follows, 1 when the end was reached, -1 when the builder failed, as at
        // the end of the bar table.
        int32_t result;
        double remaining;
        std::string dump;
    };
    // Each call goes on from where the state stands, so repeated calls give successive systems.
    // With write 0 the builder gets no page and the dump stays empty.
    SystemResult Run(int32_t write, double width, double factor = 2.0, int32_t mode = 2,
                     int32_t pageIndex = 0) {
        SystemResult out{};
        uint8_t request = 0;
        out.result = MakeGlyphora(state_.get(), start_, &request, write ? &page_ : nullptr, bands_,
                                  tops_, &out.remaining, write, 0, mode, pageIndex, width, factor);
        if (write) out.dump = Dump();
        return out;
    }
    // Measures and writes the same system from copies of the state and
    // checks that both end alike; leaves the written state.
    SystemResult RunBoth(double width, double factor = 2.0) {
        // Both passes must start alike: the state is copied here, moved by the measuring pass and
        // put back before writing. Without that the second pass would build the following system.
        auto before = std::make_unique<PageLayoutState>(*state_);
        const SystemResult measured = Run(0, width, factor);
        auto afterMeasuring = std::make_unique<PageLayoutState>(*state_);
        int16_t measuredBands[kStaffHalfSlots];
        std::memcpy(measuredBands, bands_, sizeof bands_);
        *state_ = *before;
        const SystemResult written = Run(1, width, factor);
        EXPECT_EQ(measured.result, written.result);
        EXPECT_DOUBLE_EQ(measured.remaining, written.remaining);
        EXPECT_EQ(0, std::memcmp(afterMeasuring->noteCursor, state_->noteCursor,
                                 sizeof state_->noteCursor));
        EXPECT_EQ(0, std::memcmp(afterMeasuring->notationPartCursor, state_->notationPartCursor,
                                 sizeof state_->notationPartCursor));
        EXPECT_EQ(0, std::memcmp(afterMeasuring->rhythmPartCursor, state_->rhythmPartCursor,
                                 sizeof state_->rhythmPartCursor));
        // Measuring starts the system at 0 instead of the staff's left edge.
        const double left = static_cast<float>(118) * 25.4f / 300.0f;
        for (uint32_t t = 0; t < g_trackCount; ++t)
            for (int h = 0; h < g_tracks[t].noteListCount; ++h)
                for (int v = 0; v < g_voiceCounts[t * 2 + h]; ++v)
                    EXPECT_NEAR(afterMeasuring->voiceX[t][h][v] + left, state_->voiceX[t][h][v],
                                1e-6);
        EXPECT_EQ(afterMeasuring->barIndex, state_->barIndex);
        EXPECT_EQ(afterMeasuring->barsPlaced, state_->barsPlaced);
        return written;
    }

    StartCursors start_{};
    int16_t bands_[kStaffHalfSlots] = {};
    int16_t tops_[kStaffHalfSlots] = {};
};

// Heads of one voice, in record order.
std::vector<const NoteheadRecord*> HeadsOf(const PageSymbols& page, int voice, int staff = 0) {
    std::vector<const NoteheadRecord*> heads;
    for (int i = 0; i < page.noteheadCount; ++i)
        if (page.noteheads[i].voice == voice && page.noteheads[i].staff == staff)
            heads.push_back(&page.noteheads[i]);
    return heads;
}

// Both ends of the range count. A barline has its code character as type, so '0' to '9' is 48 to
// 57; a time digit is 32 plus the digit, 32 to 41; 74 is the multi-bar rest.
std::vector<const SymbolRecord*> SymbolsOfType(const PageSymbols& page, int first, int last) {
    std::vector<const SymbolRecord*> symbols;
    for (int i = 0; i < page.symbolCount; ++i)
        if (page.symbols[i].type >= first && page.symbols[i].type <= last)
            symbols.push_back(&page.symbols[i]);
    return symbols;
}

TEST_F(SystemBuilder, MelodyOverSeveralSystemsMatchesTheReference) {
    Prepare(R"(track Melody time 4/4 bars 6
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
)");
    std::string all;
    int system = 0;
    for (; system < 10; ++system) {
        // Setting the counts to 0 empties the page for the next system, while the state carries
        // the position in the music on.
        page_.symbolCount = page_.noteheadCount = page_.arcCount = 0;
        const SystemResult r = RunBoth(70.0);
        all += "system " + std::to_string(system) + " result " + std::to_string(r.result) +
               " bar " + std::to_string(state_->barIndex) + "\n" + r.dump;
        // Leaving before the increment keeps the index of the last system: 2 means three systems,
        // and 10 means the end was not reached in ten tries.
        if (r.result != 0) break;
    }
    EXPECT_GT(system, 1);  // more than two systems
    EXPECT_LT(system, 10);
    CompareWithGolden(all, "melody_systems.txt");
}

TEST_F(SystemBuilder, TwoVoicesUnisonAndSecond) {
    // Bar 0: unisons with opposite stems share the column; bar 1: the same
    // with equal stems moves voice 1; bar 2: voice 0 a step below voice 1
    // moves right.
    Prepare(R"(track T bars 3
note 0 0 G4 0 1 6/down
note 0 1 G4 0 1 6
note 0 0 G4 1 2 6/down
note 0 1 G4 1 2 6
note 0 0 G4 2 3 6/b1
note 0 1 G4 2 3 6/b1
note 0 0 G4 3 4 6/b1
note 0 1 G4 3 4 6/b1
note 0 0 G4 4 6 7/b2/down
note 0 1 A4 4 6 7/b2
end 0 0 6
end 0 1 6
)");
    const SystemResult r = RunBoth(200.0);
    EXPECT_EQ(1, r.result);
    const auto zero = HeadsOf(page_, 0);
    const auto one = HeadsOf(page_, 1);
    ASSERT_EQ(5u, zero.size());
    ASSERT_EQ(5u, one.size());
    EXPECT_EQ(zero[0]->x1, one[0]->x1);
    EXPECT_EQ(zero[1]->x1, one[1]->x1);
    // 1.9125 mm, about 22.6 pixels. Heads 0 and 1 lie in bar 0, heads 2 and 3 in bar 1 and head 4
    // in bar 2. The tolerance of 1 allows for edges rounded to whole pixels.
    const double shift = 2.55 * 0.75 * 300 / 25.4;
    EXPECT_NEAR(shift, one[2]->x1 - zero[2]->x1, 1.0);  // equal stems: voice 1 moves
    EXPECT_NEAR(shift, one[3]->x1 - zero[3]->x1, 1.0);
    EXPECT_NEAR(shift, zero[4]->x1 - one[4]->x1, 1.0);  // the lower of a second moves
}

TEST_F(SystemBuilder, VoiceTwoBesideVoiceZeroInFourVoices) {
    Prepare(R"(track T bars 1
note 0 0 C5 0 2 7
note 0 1 E4 0 2 7
note 0 2 G4 0 2 7
note 0 3 C4 0 2 7
)");
    Run(1, 200.0);
    const auto zero = HeadsOf(page_, 0);
    const auto two = HeadsOf(page_, 2);
    ASSERT_EQ(1u, zero.size());
    ASSERT_EQ(1u, two.size());
    // Half the shift of the unison test, about 11.3 pixels. Voice 3 keeps the column of voice 0.
    EXPECT_NEAR(1.275 * 0.75 * 300 / 25.4, two[0]->x1 - zero[0]->x1, 1.0);
    EXPECT_EQ(zero[0]->x1, HeadsOf(page_, 3)[0]->x1);
}

TEST_F(SystemBuilder, VoicesWithinThreeTicksFormOneEvent) {
    // Three triplet eighths without a group end stop at 255 ticks; the
    // quarter of the other voice at 256 is the same event.
    Prepare(R"(track T bars 1
note 0 0 C5 0 0.17 4/t3:2:0:4
note 0 0 D5 0.17 0.33 4/t3:2:1:4
note 0 0 E5 0.33 0.5 4/t3:2:1:4
note 0 0 F5 0.5 1 5
note 0 1 C4 0 0.5 5
note 0 1 D4 0.5 1 5
)");
    Run(1, 200.0);
    const auto zero = HeadsOf(page_, 0);
    const auto one = HeadsOf(page_, 1);
    ASSERT_EQ(4u, zero.size());
    ASSERT_EQ(2u, one.size());
    // A triplet eighth is 128 * 2 / 3 ticks, cut to 85, and three of them make 255, one short of
    // the other voice. Taken as two events, F5 and D4 would stand in different columns.
    EXPECT_EQ(zero[3]->x1, one[1]->x1);
}

TEST_F(SystemBuilder, PickupOfThreeQuartersIn44) {
    // Times count in half notes of 512 ticks. Both voices rest until 0.5, so 1.5 of the 2 halves
    // sound: 768 ticks, or 3/4.
    Prepare(R"(track T bars 2
note 0 0 C5 0.5 1 5 rests 5
note 0 0 D5 1 2 6
note 0 0 E5 2 4 7/b1
note 0 1 C4 0.5 2 6. rests 5
note 0 1 D4 2 4 7/b1
end 0 0 4
end 0 1 4
)");
    Run(1, 200.0);
    const auto digits = SymbolsOfType(page_, 32, 41);
    ASSERT_EQ(4u, digits.size());
    EXPECT_EQ(32 + 4, digits[0]->type);  // the time in force, drawn
    EXPECT_EQ(0, digits[0]->flag);
    EXPECT_EQ(32 + 3, digits[2]->type);  // the pickup's 3/4, not drawn
    EXPECT_EQ(32 + 4, digits[3]->type);
    EXPECT_EQ(1, digits[2]->flag);
    EXPECT_TRUE(SymbolsOfType(page_, 64, 74).empty());  // no lead rests drawn
}

TEST_F(SystemBuilder, PickupOfAQuarterIn68) {
    // A 6/8 bar lasts 1.5 halves and the first note starts at 1, which leaves 0.5, or 256 ticks.
    // Counted in the eighths of the time signature that is 2/8, not 1/4.
    Prepare(R"(track T time 6/8 bars 2
note 0 0 G4 1 1.5 5/b0 rests 6
note 0 0 C5 1.5 3 5./b1
end 0 0 3
)");
    Run(1, 200.0);
    const auto digits = SymbolsOfType(page_, 32, 41);
    ASSERT_EQ(4u, digits.size());
    EXPECT_EQ(32 + 2, digits[2]->type);
    EXPECT_EQ(32 + 8, digits[3]->type);
}

TEST_F(SystemBuilder, RestingBarsJoinIntoOneMultiBarRest) {
    const char* text = R"(track T bars 5
note 0 0 C5 0 2 7
note 0 0 D5 8 10 7/b4 rests 7/beam3/b1
end 0 0 10
)";
    Prepare(text);
    // The trace keeps growing, so its length is noted to search just the lines of the run below.
    const size_t traced = platform::testing::DebugTrace().size();
    Run(1, 200.0);
    auto rests = SymbolsOfType(page_, 74, 74);
    ASSERT_EQ(1u, rests.size());
    EXPECT_EQ(3, rests[0]->value);
    const std::string trace = platform::testing::DebugTrace().substr(traced);
    EXPECT_NE(std::string::npos, trace.find("MakeGlyphora: type: 7 barrestcount: 3")) << trace;
    EXPECT_NE(std::string::npos, trace.find("MakeGlyphora: maxWBRxpos: ")) << trace;
    EXPECT_NE(std::string::npos, trace.find(" nSpacing: 16.000000")) << trace;
    EXPECT_NEAR(20 * 0.75 * 300 / 25.4, rests[0]->x2 - rests[0]->x1, 1.0);

    // Gives the second half of the test a fresh state and page; the framework's own TearDown then
    // pairs with this SetUp.
    TearDown();
    SetUp();
    Prepare(text, "01");  // a double bar after the first resting bar
    Run(1, 200.0);
    rests = SymbolsOfType(page_, 74, 74);
    ASSERT_EQ(2u, rests.size());
    // The code at index 1 closes the first of the three resting bars. A multi-bar rest does not
    // run across that double bar, so 3 splits into 1 and 2.
    EXPECT_EQ(1, rests[0]->value);
    EXPECT_EQ(2, rests[1]->value);
}

TEST_F(SystemBuilder, BarPushedToTheNextSystemRedrawsItsBarline) {
    Prepare(R"(track T bars 3
note 0 0 C5 0 2 7
note 0 0 D5 2 4 7/b1
note 0 0 E5 4 6 7/b2
end 0 0 6
)",
            "40");
    // Room for the first bar only.
    const SystemResult r = RunBoth(55.0);
    EXPECT_EQ(0, r.result);
    EXPECT_EQ(1, state_->barIndex);
    const auto barlines = SymbolsOfType(page_, 48, 57);
    ASSERT_EQ(1u, barlines.size());
    EXPECT_EQ('3', barlines[0]->type);  // '4' redrawn as '3' at the right limit
    // The next system opens with a kind-2 barline.
    page_.symbolCount = page_.noteheadCount = 0;
    Run(1, 55.0);
    const auto next = SymbolsOfType(page_, 48, 57);
    ASSERT_FALSE(next.empty());
    // The '4' is split over the system break: '3' closes the first system and '2' opens the next,
    // the reverse of the merging in the conversion to tracks.
    EXPECT_EQ('2', next[0]->type);
}

TEST_F(SystemBuilder, FinalBarlineKinds) {
    struct Case {
        const char* codes;
        int kind;
    };
    // Codes '1', '3', '6' and '8' are kept at the end of the piece; '0', '2' and '4' give way to
    // '7'.
    const Case cases[] = {{"0", '7'}, {"1", '1'}, {"3", '3'}, {"6", '6'},
                          {"8", '8'}, {"2", '7'}, {"4", '7'}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Prepare("track T bars 1\nnote 0 0 C5 0 2 7\nend 0 0 2\n", c.codes);
        const SystemResult r = Run(1, 100.0);
        EXPECT_EQ(1, r.result) << c.codes;
        const auto barlines = SymbolsOfType(page_, 48, 57);
        ASSERT_EQ(1u, barlines.size()) << c.codes;
        EXPECT_EQ(c.kind, barlines[0]->type) << c.codes;
        EXPECT_EQ(LayoutXToPixels(118 * 25.4 / 300 + 100.0), barlines[0]->x1) << c.codes;
    }
}

TEST_F(SystemBuilder, BarCodedNineOpensAnIndentedSystem) {
    Prepare(R"(track T bars 2
note 0 0 C5 0 2 7
note 0 0 D5 2 4 7/b1
end 0 0 4
)",
            "9");
    state_->barIndex = 0;
    const SystemResult r = Run(1, 150.0);
    EXPECT_EQ(1, r.result);
    const auto barlines = SymbolsOfType(page_, 48, 57);
    ASSERT_FALSE(barlines.empty());
    EXPECT_EQ('9', barlines[0]->type);
    const double indented = 118 * 25.4 / 300 + 15.0;
    // The indent is 15 mm. The barline stands 1 mm further in and is 1 mm wide, so the clef, at 2
    // mm, begins at its right edge.
    EXPECT_EQ(LayoutXToPixels(indented + 1.0), barlines[0]->x1);
    const auto clefs = SymbolsOfType(page_, 1, 11);
    ASSERT_FALSE(clefs.empty());
    EXPECT_EQ(LayoutXToPixels(indented + 2.0), clefs[0]->x1);
}

TEST_F(SystemBuilder, RestingStaffLeftOutFromPageTwoOfFiveStaves) {
    std::string text;
    for (int t = 0; t < 5; ++t) {
        text += "track T" + std::to_string(t) + " bars 1\n";
        if (t != 3) text += "note 0 0 C5 0 2 7\n";  // track 3 only rests
        text += "end 0 0 2\n";
    }
    Prepare(text);
    // The trial changes the state, hidden flags included, so the run for page 1 needs the state as
    // it was before.
    auto initial = std::make_unique<PageLayoutState>(*state_);
    // Page indexes count from 0, so 1 is the second page. Mode 0 is passed in place of the
    // helper's default 2.
    Run(0, 150.0, 2.0, 0, 1);  // the deciding trial on page 2
    EXPECT_EQ(1, state_->partHidden[3][0]);
    EXPECT_EQ(0, state_->partHidden[0][0]);
    *state_ = *initial;
    Run(0, 150.0, 2.0, 0, 0);  // page 1 hides nothing
    EXPECT_EQ(0, state_->partHidden[3][0]);
}

TEST_F(SystemBuilder, FixedBandsWithoutMeasuredGaps) {
    Prepare("track T halves 2 bars 1\nnote 0 0 C5 0 2 7\nnote 1 0 C3 0 2 7\nend 0 0 2\n");
    // Has to follow Prepare, which turns measured gaps on.
    state_->measureGaps = 0;
    Run(1, 150.0);
    // 13.92 mm are about 164.4 pixels, so 164; the top below is 3.96 mm, about 46.8 pixels, so 47.
    const int band = static_cast<int>(6.0f * 2.32f * 300 / 25.4f + 0.5f);
    EXPECT_NEAR(band, bands_[0], 1);
    EXPECT_NEAR(band, bands_[1], 1);
    EXPECT_EQ(static_cast<int>(6.0f * 0.66f * 300 / 25.4f + 0.5f), tops_[0]);
}

TEST_F(SystemBuilder, BarTableEndFailsTheSystem) {
    Prepare("track T bars 1\nnote 0 0 C5 0 2 7\nnote 0 0 D5 2 4 7/b1\nend 0 0 4\n");
    // The last index of the table fails already, not just the one past it, so a system cannot
    // start on either.
    state_->barIndex = kMaxBars - 1;
    EXPECT_EQ(-1, Run(1, 150.0).result);
    state_->barIndex = kMaxBars;
    EXPECT_EQ(-1, Run(1, 150.0).result);
}

TEST_F(SystemBuilder, BarTooLongForASystemIsSplit) {
    std::string text = "track T bars 1\n";
    // Sixteen notes of 0.125 halves, 64 ticks each, fill one 4/4 bar exactly.
    for (int i = 0; i < 16; ++i)
        text += "note 0 0 C5 " + std::to_string(i * 0.125) + " " +
                std::to_string(i * 0.125 + 0.125) + " 3\n";
    text += "end 0 0 2\n";
    Prepare(text);
    int heads = 0;
    int systems = 0;
    for (; systems < 10; ++systems) {
        page_.symbolCount = page_.noteheadCount = 0;
        const SystemResult r = RunBoth(40.0);
        heads += page_.noteheadCount;
        if (systems == 0) {
            EXPECT_EQ(0, r.result);
            // The bar is not finished, so its index stays, and the place reached inside it is kept
            // in tickPos for the next system.
            EXPECT_EQ(0, state_->barIndex);  // still inside the first bar
            EXPECT_GT(state_->tickPos[0][0][0], 0);
        }
        if (r.result != 0) break;
    }
    // The index of the last system is above 0, so the single bar took at least two.
    EXPECT_GT(systems, 0);
    EXPECT_EQ(16, heads);  // every note once, none lost at a split
}

TEST(LargestStaffExtent, OverlapsWithTolerance) {
    StaffExtentList a{};
    StaffExtentList b{};
    a.entries[a.count++] = {100, 120, 30};
    b.entries[b.count++] = {125, 140, 20};  // 5 px right of a
    b.entries[b.count++] = {300, 320, 90};  // far away
    // The gap of 5 pixels is wider than the tolerance of 2, so the 30 of a stands alone, less 4.
    // The 90 far away does not count, although it is the largest.
    EXPECT_EQ(30 - 4, LargestStaffExtent(a, b, 4, 2));
    // A tolerance of 12 bridges the gap, so the extents add up: 30 + 20 = 50, less 4.
    EXPECT_EQ(50 - 4, LargestStaffExtent(a, b, 4, 12));
}

}  // namespace
