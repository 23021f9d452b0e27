// Pages of a created score: planning, building, splicing and the page store,
// on note-list fixtures.
#include "scorebuild/layout/page_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "model/globals.h"
#include "page_fixture.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "score/doc/score_file.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/stream_dump.h"
#include "scorebuild/build_globals.h"
#include "scorebuild/create_score.h"
#include "scorebuild/format/page_streams.h"
#include "unicode/utils/str.h"

namespace {

using namespace scorebuild_test;

// At 120 a 3/4 bar lasts 1.5 s, so the four bars end at 6 s. The first number of a piano note
// picks its half, and the two halves plus the violin make three staves in slots 1 to 3.
constexpr const char* kViolinOverPiano = R"(track Violin time 3/4 bars 4 key 2
note 0 0 D5 0 0.5 5
note 0 0 E5 0.5 1 5
note 0 0 F#5 1 1.5 5
note 0 0 A5 1.5 3 6.
note 0 0 G5 3 3.5 5
note 0 0 F#5 3.5 4 5
note 0 0 E5 4 4.5 5
note 0 0 D5 4.5 6 6.
end 0 0 6
track Piano halves 2 time 3/4 bars 4 key 2
note 0 0 D4,F#4,A4 0 1.5 6.
note 1 0 D3 0 1.5 6.
note 0 0 G4,B4 1.5 3 6.
note 1 0 G2 1.5 3 6.
note 0 0 A4,C#5 3 4.5 6.
note 1 0 A2 3 4.5 6.
note 0 0 D4,F#4 4.5 6 6.
note 1 0 D3 4.5 6 6.
end 0 0 6
end 1 0 6
)";

// Bytes of slot's stream from the start of page (1-based) to its page mark.
std::vector<uint8_t> PageBytes(int32_t slot, int32_t page) {
    // The table is indexed by page - 1 and holds offsets into the slot's stream. The last page has
    // no successor to end it, so it runs to the stream's length and includes the end-of-score
    // mark.
    const int32_t from = g_pageStartTable[page - 1][slot];
    const int32_t to =
        page < g_pageCount ? g_pageStartTable[page][slot] : g_staffStreamLengths[slot];
    return std::vector<uint8_t>(g_staffStreams[slot] + from, g_staffStreams[slot] + to);
}

class PageLayout : public PageTest {};

// Follows one page through its results: stream marks, staff names, page store entry, staff records
// and finally the whole model against a stored dump. The piece must fit one page, as the checks on
// the last two bytes and on entry 1 rely on it.
TEST_F(PageLayout, OnePagePieceIsSplicedRecordedAndMatchesTheReference) {
    Prepare(kViolinOverPiano);
    const Pages pages = LayOutAll();
    ASSERT_TRUE(pages.complete);
    ASSERT_EQ(1, pages.pages);
    EXPECT_EQ(1, g_pageCount);
    EXPECT_EQ(1, g_currentPage);
    EXPECT_TRUE(NewBoxes().empty());

    // Every slot carries the page and ends the score.
    for (int32_t slot = 0; slot < kStreamSlots; ++slot) {
        const int32_t length = g_staffStreamLengths[slot];
        // Asserted rather than expected, because the next two checks index back from the end and
        // would read before the stream if it were shorter.
        ASSERT_GE(length, 2) << slot;
        EXPECT_EQ(kMarkNewPage, g_staffStreams[slot][length - 2]) << slot;
        EXPECT_EQ(kMarkEndOfScore, g_staffStreams[slot][length - 1]) << slot;
    }
    PageStartTable table;
    int32_t counted = 0;
    // Counts the pages again from the stream bytes alone, so g_pageCount and the marks in the
    // streams are shown to agree.
    ASSERT_TRUE(
        CountPagesOf(g_staffStreams, g_staffStreamLengths, g_scoreFormatVersion, table, counted));
    EXPECT_EQ(1, counted);
    // Slot 0 is the base: it has a name but no lines and cannot be selected. Slots 2 and 3 both
    // take the piano's name, since the track's two halves share it.
    EXPECT_EQ(std::u16string(u"Base"), std::u16string(g_staffNames[0]));
    EXPECT_EQ(1, g_staffNotSelectable[0]);
    EXPECT_EQ(0, g_staffLineCount[0]);
    EXPECT_EQ(std::u16string(u"Piano"), std::u16string(g_staffNames[2]));
    EXPECT_EQ(std::u16string(u"Piano"), std::u16string(g_staffNames[3]));
    EXPECT_EQ(5, g_staffLineCount[3]);

    // Nothing of the music is lost, and the page store knows the page.
    EXPECT_EQ(WrittenValues(), ChordElements());
    // Page ids start at 4096, so page n has id 4095 + n. The same id leads to the page's data file
    // below.
    EXPECT_EQ(4096, g_pageLinks[1].id);
    EXPECT_EQ(300, g_pageLinks[1].dpi);
    EXPECT_NE(-1, g_pageLinks[1].key);
    EXPECT_EQ(g_pageLinks[1].key, g_pageKeys[1]);
    EXPECT_NE(-1, g_pageDataStamps[1]);
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(PageDataPath(path, 4096));
    EXPECT_TRUE(PathFileExistsW(path));
    // The places and staff records gathered while the page was built must equal those kept for the
    // current page; three records stand for the three staves of one system.
    EXPECT_EQ(g_workElementPlaceCount, g_elementPlaceCount);
    EXPECT_GT(g_elementPlaceCount, 0);
    ASSERT_EQ(3, g_staffRecordCount);
    EXPECT_EQ(
        0, std::memcmp(g_pageLayout.staffRecords, g_pageStaffRecords, sizeof(PageStaffRecord) * 3));
    EXPECT_EQ(2100, g_printPageWidth);
    EXPECT_EQ(2970, g_printPageHeight);

    // The last page is not spread: the staves follow their bands.
    const int32_t top = MmToPixels(18.5);
    // The first staff lies inside its band, so its top is below the 18.5 mm margin and not on it.
    // Left and right are exact, 14.5 mm in from each edge of the 210 mm page.
    EXPECT_GT(g_pageStaffRecords[0].top, top);
    EXPECT_EQ(MmToPixels(14.5), g_pageStaffRecords[0].left);
    EXPECT_EQ(MmToPixels(210 - 14.5), g_pageStaffRecords[0].right);
    EXPECT_EQ(MmToPixels(6.0), g_pageStaffRecords[0].bottom - g_pageStaffRecords[0].top);

    // The page line carries the time-made key and stamp: left out.
    const std::string dump = DumpScoreModel();
    // Cuts the dump at its last page line but keeps the newline before it. If there were no such
    // line, npos + 1 would wrap to 0 and an empty text would be compared.
    CompareWithGolden(dump.substr(0, dump.rfind("\npage ") + 1), "page_layout_piano_violin.txt");
}

TEST_F(PageLayout, LongPieceRunsOverPagesWithoutLosingANote) {
    // 120 bars make 480 quarter notes, enough to need more than one page.
    std::string text = QuarterMelody("Flute", 120);
    Prepare(text);
    const Pages pages = LayOutAll();
    ASSERT_TRUE(pages.complete);
    ASSERT_GT(pages.pages, 1);
    EXPECT_EQ(pages.pages, g_pageCount);
    EXPECT_EQ(WrittenValues(), ChordElements());
    for (int32_t page = 1; page <= g_pageCount; ++page) {
        EXPECT_EQ(4095 + page, g_pageLinks[page].id);
        EXPECT_NE(-1, g_pageKeys[page]);
        // Slot 1 is the flute's only staff.
        std::vector<uint8_t> bytes = PageBytes(1, page);
        // The last page ends in two marks, new page and then end of score. Dropping the second
        // lets the check below treat all pages alike.
        if (page == g_pageCount) {
            ASSERT_FALSE(bytes.empty());
            EXPECT_EQ(kMarkEndOfScore, bytes.back());
            bytes.pop_back();
        }
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(kMarkNewPage, bytes.back()) << page;
    }
    // Strictly rising starts mean that each page before the last added bytes to the staff.
    for (int32_t page = 2; page <= g_pageCount; ++page)
        EXPECT_GT(g_pageStartTable[page - 1][1], g_pageStartTable[page - 2][1]);
    // One tempo mark (a tempo text item), at the first note of the first page.
    const std::vector<std::u16string> tempo = ItemTexts(23, 5);
    // The count covers all slots and pages, so it also shows that later pages do not repeat the
    // mark.
    ASSERT_EQ(1u, tempo.size());
    EXPECT_EQ(std::u16string(u"\x04 = 120"), tempo[0]);
}

TEST_F(PageLayout, NoPageAfterTheFourHundredth) {
    Prepare(QuarterMelody("Flute", 4));
    // Sets the count to the limit directly instead of laying out that many pages. The refusal must
    // leave the cursors in place and the streams empty.
    g_pageCount = kMaxPages;
    const auto before = std::make_unique<PageLayoutState>(*state_);
    EXPECT_FALSE(LayOutNextPage(state_.get(), start_, &request_, kMaxPages, nullptr));
    EXPECT_EQ(kMaxPages, g_pageCount);
    EXPECT_EQ(0, LayoutCursorsMoved(*before, *state_));
    for (int32_t slot = 0; slot < kStreamSlots; ++slot) EXPECT_EQ(0, g_staffStreamLengths[slot]);
}

// A failed try must leave no trace: no page is counted and the cursors stay put, which LayOutAll
// would report as stalled.
TEST_F(PageLayout, SystemThatDoesNotFitThePageHeightFailsTheTry) {
    Prepare(QuarterMelody("Flute", 4));
    g_staffHeightMm = 150.0;  // one staff band is taller than the page
    const auto before = std::make_unique<PageLayoutState>(*state_);
    EXPECT_FALSE(LayOutNextPage(state_.get(), start_, &request_, 0, nullptr));
    EXPECT_EQ(0, g_pageCount);
    EXPECT_EQ(0, LayoutCursorsMoved(*before, *state_));
}

// The planning pass: several systems per page, none on a page's limits.
TEST_F(PageLayout, PlanStopsAtTheEndOfTheMusicOrOfThePage) {
    Prepare(QuarterMelody("Flute", 200));
    auto plan = std::make_unique<PagePlan>();
    // Planning moves the cursors of the state it is given, so it runs on a copy. The real state
    // stays at the start and serves as the reference for the comparison below.
    auto state = std::make_unique<PageLayoutState>(*state_);
    // The usable width is 210 mm less two side margins of 14.5 mm, 181 mm; divided by 0.75 it
    // gives about 241.3, the width the planning and building calls here take.
    const double width = (210 - 29.0) / 0.75;
    const int32_t leftover =
        ChooseSystemBreaks(state.get(), start_, &request_, 0, width, plan.get());
    ASSERT_GT(plan->systemCount, 1);
    EXPECT_GT(leftover, 0);
    EXPECT_EQ(plan->leftoverHeight, leftover);
    // The sign gives the direction: the second state, the planned copy, has gone past the first.
    EXPECT_EQ(-1, LayoutCursorsMoved(*state_, *state));
    // Recomputes the leftover by hand: the top margin plus one band per system, taken from the
    // lower limit 13 mm above the page's bottom edge. With one staff, only band 0 of a system
    // counts.
    int32_t used = MmToPixels(18.5);
    for (int32_t i = 0; i < plan->systemCount; ++i) used += plan->bandHeights[i][0];
    EXPECT_EQ(MmToPixels(297 - 13.0) - used, leftover);
    for (int32_t i = 0; i < plan->systemCount; ++i)
        EXPECT_LE(plan->fits[i].leftoverWidth, 0.5) << i;

    // A short piece ends on the page: nothing to spread.
    TearDown();
    // Restarts the fixture inside the test, so the short piece meets cleared globals and a request
    // of 0. The framework's own tear-down later pairs with this set-up.
    SetUp();
    Prepare(QuarterMelody("Flute", 3));
    state = std::make_unique<PageLayoutState>(*state_);
    // Zero although much of the page is empty: when the music ends on the page, the height left is
    // not reported for spreading.
    EXPECT_EQ(0, ChooseSystemBreaks(state.get(), start_, &request_, 0, width, plan.get()));
    EXPECT_EQ(1, plan->systemCount);
}

// A page holds 64 staff records: 33 staves take one system a page, 32 two,
// 21 three.
TEST_F(PageLayout, StaffRecordsLimitTheSystemsPlanned) {
    // The limit is 64 / staves rounded down: 64 / 33 gives 1, 64 / 32 gives 2 and 64 / 21 gives 3,
    // with one record unused. A single staff would allow 64 systems, so the height stops it first
    // and 4 is only a lower bound.
    const struct {
        uint32_t staves;
        int32_t systems;
    } cases[] = {{33, 1}, {32, 2}, {21, 3}, {1, 4}};
    Prepare(QuarterMelody("Flute", 120));
    const double width = (210 - 29.0) / 0.75;
    auto plan = std::make_unique<PagePlan>();
    for (const auto& c : cases) {
        // Only the count is changed; the music is still one flute staff. That is enough, because
        // the limit depends on the number of staves.
        g_scoreStaffCount = c.staves;
        // A trial moves its state and may change the request, so each case gets fresh ones and
        // starts at the first note.
        auto state = std::make_unique<PageLayoutState>(*state_);
        uint8_t request = 0;
        // False means the music goes on after the page, as 120 bars do in all four cases.
        EXPECT_FALSE(FillPageTrial(state.get(), start_, &request, plan.get(), 0, width, 0.0));
        if (c.staves > 1)
            EXPECT_EQ(c.systems, plan->systemCount) << c.staves;
        else
            EXPECT_LE(c.systems, plan->systemCount);  // the page height decides
    }
}

// With 52 records used, 13 more staves would make 65, one over the 64 a page holds. The system has
// to be refused before anything changes, so the frame's index and height and the cursors keep
// their values.
TEST_F(PageLayout, StaffRecordsOfAPageAreNeverOverrun) {
    Prepare(QuarterMelody("Flute", 4));
    g_scoreStaffCount = 13;
    PageSymbols page{};
    ASSERT_TRUE(AllocatePageSymbols(&page));
    SystemFrame frame{14.5, 14.5, 52, 300, 0};
    int16_t bands[kStaffHalfSlots] = {};
    int16_t tops[kStaffHalfSlots] = {};
    const auto before = std::make_unique<PageLayoutState>(*state_);
    EXPECT_EQ(SystemOutcome::kPageFull,
              LayOutSystem(state_.get(), start_, &request_, &page, 4, &frame, bands, tops, 0, 200.0,
                           SystemFit{1.0, 0.0}));
    EXPECT_EQ(52, frame.staffRecordIndex);
    EXPECT_EQ(300, frame.y);
    EXPECT_EQ(0, LayoutCursorsMoved(*before, *state_));
    FreePageSymbols(&page);
}

// Building a planned page: the leftover height is spread between systems
// (three units) and staves (one unit, at most 1.25 staff heights).
TEST_F(PageLayout, LeftoverHeightIsSpreadBetweenSystemsAndStaves) {
    Prepare(kViolinOverPiano);
    auto plan = std::make_unique<PagePlan>();
    const double width = (210 - 29.0) / 0.75;
    // Narrow systems so that the piece takes several.
    {
        auto state = std::make_unique<PageLayoutState>(*state_);
        uint8_t request = 0;
        // A third of the width forces line breaks in a four-bar piece. The state is a copy, so the
        // real one is still at the start when it is saved as initial.
        ChooseSystemBreaks(state.get(), start_, &request, 0, width / 3, plan.get());
    }
    ASSERT_GE(plan->systemCount, 2);
    const auto initial = std::make_unique<PageLayoutState>(*state_);

    // Builds the same plan from the same start with a given leftover and returns the staff tops.
    // Page counts, streams, work lengths and places are reset each time, because a second build
    // would otherwise follow on from the first.
    const auto tops = [&](int32_t leftover) {
        *state_ = *initial;
        g_pageCount = g_currentPage = 0;
        FreeStaffStreams();
        uint8_t request = 0;
        for (int32_t s = 0; s < kStreamSlots; ++s) g_workStreamLengths[s] = 0;
        g_workElementPlaceCount = 0;
        BuildPage(state_.get(), start_, &request, *plan, leftover, nullptr, 0, width / 3);
        std::vector<int32_t> out;
        for (int32_t i = 0; i < g_staffRecordCount; ++i) out.push_back(g_pageStaffRecords[i].top);
        return out;
    };
    const std::vector<int32_t> tight = tops(0);
    const int32_t n = plan->systemCount;
    // Each system takes six units, three for the gap between systems and one for each of its three
    // staves. For two systems that is 12 units, or 240 dots. At 20 dots a unit stays well below
    // the limit of 1.25 staff heights, so no share is cut.
    const int32_t leftover = n * (3 + 3) * 20;  // a unit of 20 dots
    const std::vector<int32_t> spread = tops(leftover);
    ASSERT_EQ(tight.size(), spread.size());
    ASSERT_EQ(static_cast<size_t>(3 * n), tight.size());
    for (int32_t i = 0; i < static_cast<int32_t>(tight.size()); ++i) {
        const int32_t system = i / 3, staff = i % 3;
        // A staff is pushed down by all units above it. Record 4 is staff 1 of system 1: 1 * (60 +
        // 60) + 1 * 20 = 140 dots lower than in the tight build.
        EXPECT_EQ(system * (3 * 20 + 60) + staff * 20, spread[i] - tight[i]) << i;
    }
}

// A system whose records do not fit the page's tables goes to the next page.
TEST_F(PageLayout, PageTooFullForItsPlacesContinuesOnTheNextPage) {
    // First measures how many places one system needs, then repeats the page with just that many
    // free, and last with too few even for one system.
    Prepare(QuarterMelody("Flute", 24));
    const double width = (210 - 29.0) / 0.75;
    auto plan = std::make_unique<PagePlan>();
    {
        auto state = std::make_unique<PageLayoutState>(*state_);
        uint8_t request = 0;
        ChooseSystemBreaks(state.get(), start_, &request, 0, width, plan.get());
    }
    ASSERT_GE(plan->systemCount, 3);
    const auto initial = std::make_unique<PageLayoutState>(*state_);

    // The places and the state of the first system alone.
    auto onePlan = std::make_unique<PagePlan>(*plan);
    onePlan->systemCount = 1;
    BuildPage(state_.get(), start_, &request_, *onePlan, 0, nullptr, 0, width);
    const int32_t placesOfOne = g_workElementPlaceCount;
    const auto afterOne = std::make_unique<PageLayoutState>(*state_);
    ASSERT_GT(placesOfOne, 0);

    // The same page with room for the first system's places only.
    *state_ = *initial;
    FreeStaffStreams();
    g_pageCount = g_currentPage = 0;
    for (int32_t s = 0; s < kStreamSlots; ++s) g_workStreamLengths[s] = 0;
    // Starting the count high stands in for a full table: exactly placesOfOne entries stay free,
    // so the first system fits and the second does not.
    g_workElementPlaceCount = static_cast<int16_t>(kWorkPlaceCapacity - placesOfOne);
    EXPECT_FALSE(BuildPage(state_.get(), start_, &request_, *plan, 0, nullptr, 0, width));
    // The cursors stop just where the one-system build left them, so the next page would begin
    // with the second system. The page itself still counts, with one staff record.
    EXPECT_EQ(0, LayoutCursorsMoved(*afterOne, *state_));
    EXPECT_EQ(1, g_pageCount);
    EXPECT_EQ(1, g_staffRecordCount);

    // With no room at all the system cannot be placed on any page.
    *state_ = *initial;
    FreeStaffStreams();
    g_pageCount = g_currentPage = 0;
    for (int32_t s = 0; s < kStreamSlots; ++s) g_workStreamLengths[s] = 0;
    // One free entry is too few for the first system, so the cursors must not leave the start.
    g_workElementPlaceCount = static_cast<int16_t>(kWorkPlaceCapacity - 1);
    EXPECT_FALSE(BuildPage(state_.get(), start_, &request_, *plan, 0, nullptr, 0, width));
    EXPECT_EQ(0, LayoutCursorsMoved(*initial, *state_));
}

// Does the planning and building of each page by hand, so that the place count can be raised
// between pages. Comparing written values with chord elements at the end shows that a system put
// off to the next page is neither lost nor written twice.
TEST_F(PageLayout, PageContinuedAfterAFullSystemKeepsEveryNote) {
    Prepare(QuarterMelody("Flute", 24));
    // Every page starts with its placement table almost full, so each holds
    // one system.
    auto before = std::make_unique<PageLayoutState>();
    int32_t pages = 0;
    bool complete = false;
    // The limit of 30 pages ends the loop if the music never completes.
    while (!complete && pages < 30) {
        CopyLayoutState(before.get(), *state_);
        const double width = (210 - 29.0) / 0.75;
        auto plan = std::make_unique<PagePlan>();
        // The plan is made anew for each page from where the last build really stopped, as that
        // page may have held fewer systems than planned.
        auto scratch = std::make_unique<PageLayoutState>(*state_);
        uint8_t request = 0;
        const int32_t leftover =
            ChooseSystemBreaks(scratch.get(), start_, &request, pages, width, plan.get());
        ASSERT_GT(plan->systemCount, 0);
        // Only the work lengths are reset here. The staff streams are kept, since the pages add up
        // in them and the final count reads them all.
        for (int32_t s = 0; s < kStreamSlots; ++s) g_workStreamLengths[s] = 0;
        g_workElementPlaceCount = static_cast<int16_t>(kWorkPlaceCapacity - 60);
        complete =
            BuildPage(state_.get(), start_, &request_, *plan, leftover, nullptr, pages, width);
        // A page that moved nothing would be repeated unchanged, so the test stops at once.
        ASSERT_NE(0, LayoutCursorsMoved(*before, *state_)) << pages;
        ++pages;
    }
    EXPECT_TRUE(complete);
    EXPECT_EQ(WrittenValues(), ChordElements());
}

// A grower returns 1 and stores the new block, or returns 0 and leaves the old one alone. Growth
// of 16384 bytes or more is refused before realloc is called, and a realloc that fails keeps the
// old block too, so the caller's pointer stays valid either way.
int FailLargeGrowth(void** block, size_t size, size_t at, size_t by) {
    if (by >= 16384) return 0;
    void* grown = std::realloc(*block, size + by);
    if (!grown) return 0;
    (void)at;
    *block = grown;
    return 1;
}

TEST_F(PageLayout, FormatterThatCannotWriteFailsTheTry) {
    Prepare(QuarterMelody("Flute", 8));
    // The grower is set for the whole process and has to be put back with a null pointer. The
    // check between the two calls is an EXPECT, so a failure there does not return early and skip
    // the reset.
    SetStreamBlockGrower(FailLargeGrowth);
    const auto before = std::make_unique<PageLayoutState>(*state_);
    EXPECT_FALSE(LayOutNextPage(state_.get(), start_, &request_, 0, nullptr));
    SetStreamBlockGrower(nullptr);
    EXPECT_EQ(0, LayoutCursorsMoved(*before, *state_));
    // The failure must also reach the user as a message box.
    EXPECT_FALSE(NewBoxes().empty());
}

// Page texts of a rescored first page.
class RestoredTexts : public PageTest {
protected:
    // Writes one item as a score file of the given version stores it, with x and y low byte first
    // and the length counting the position and the text.
    static void AppendItem(std::vector<uint8_t>* bytes, int code, uint16_t x, uint16_t y,
                           const std::u16string& text, uint8_t version) {
        const uint8_t first = static_cast<uint8_t>(code << 3 | kElementItem);
        // Before version 3 the length is one byte and a character is one byte: "Old title" gives 4
        // + 9 = 13. The text must fit both, so at most 251 characters.
        if (version < 3) {
            bytes->push_back(first);
            bytes->push_back(static_cast<uint8_t>(4 + text.size()));
            bytes->insert(bytes->end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8),
                                         static_cast<uint8_t>(y), static_cast<uint8_t>(y >> 8)});
            for (char16_t c : text) bytes->push_back(static_cast<uint8_t>(c));
            return;
        }
        // From version 3 on, the length takes two bytes and the text is UTF-16: "Title" gives 4 +
        // 10 = 14. The text starts after 1 + 2 + 4 = 7 bytes, the offset passed to ItemTexts for
        // page texts.
        const size_t length = 4 + 2 * text.size();
        bytes->insert(bytes->end(),
                      {first, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                       static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8),
                       static_cast<uint8_t>(y), static_cast<uint8_t>(y >> 8)});
        for (char16_t c : text) {
            bytes->push_back(static_cast<uint8_t>(c));
            bytes->push_back(static_cast<uint8_t>(c >> 8));
        }
    }
};

// Each case feeds in one page text and looks for it as a label or as a text record, with its kind,
// its place on the new page and the number of characters kept.
TEST_F(RestoredTexts, TitlesAreScaledToThePageAndCutToTheirRecords) {
    struct Case {
        uint8_t version;
        int code;
        std::u16string text;
        bool label;
        int32_t kind;
        size_t kept;
    };
    // Longer than a text record holds; only the first 255 characters are kept.
    const std::u16string longText(300, u'x');
    const Case cases[] = {
        {5, 5, u"Title", true, 1, 5},       {5, 6, u"Composer", true, 2, 8},
        {5, 7, u"Lyricist", true, 3, 8},    {5, 8, u"Rights", true, 4, 6},
        {5, 17, u"Page text", true, 18, 9}, {5, 25, u"A subtitle of some length", false, 17, 25},
        {5, 17, longText, false, 18, 255},  {2, 5, u"Old title", true, 1, 9},
    };
    PageSymbols page{};
    ASSERT_TRUE(AllocatePageSymbols(&page));
    for (const Case& c : cases) {
        // The page's records are reused, so the counts go back to 0 and each case finds its result
        // at index 0.
        page.labelCount = page.textCount = 0;
        std::vector<uint8_t> bytes;
        // Two decoys surround the real text: an item whose code is no page text, and a title after
        // the new-page mark, which belongs to the second page. Neither may be restored, hence the
        // counts of exactly 1 and 0 below.
        AppendItem(&bytes, 0, 10, 10, u"not a page text", c.version);
        AppendItem(&bytes, c.code, 500, 250, c.text, c.version);
        bytes.push_back(kMarkNewPage);
        AppendItem(&bytes, 5, 10, 10, u"next page", c.version);
        // The old page was half as wide and as high: positions double.
        const SourcePageMargins source{
            bytes.data(), static_cast<int32_t>(bytes.size()), 1050, 1485, 0, 0, 0, 0, c.version};
        RestorePageTexts(&page, source);
        // From 1050 by 1485 to 2100 by 2970 the position 500, 250 becomes 1000, 500, which comes
        // out as 200 and 100 mm: 200 / 25.4 * 300 is about 2362 dots.
        const int32_t x = 2362, y = 1181;  // 200 and 100 mm at 300 dpi
        if (c.label) {
            ASSERT_EQ(1, page.labelCount) << c.code;
            EXPECT_EQ(0, page.textCount);
            const LabelRecord& r = page.labels[0];
            EXPECT_EQ(c.text, std::u16string(r.text));
            EXPECT_EQ(c.kind, r.kind);
            EXPECT_EQ(c.kind, r.recordKind);
            EXPECT_EQ(x, r.x1);
            // The label's box is 1 mm wide per character, so "Title" reaches 5 mm or 59 dots to
            // the right of x. It is 2 mm high and stands on the baseline.
            EXPECT_EQ(x + MmToPixels(static_cast<double>(c.kept)), r.x2);
            EXPECT_EQ(y - MmToPixels(2.0), r.y1);
            EXPECT_EQ(y, r.y2);
            EXPECT_EQ(y, r.baseline);
        } else {
            ASSERT_EQ(1, page.textCount) << c.code;
            EXPECT_EQ(0, page.labelCount);
            const TextRecord& r = page.texts[0];
            EXPECT_EQ(c.text.substr(0, c.kept), std::u16string(r.text));
            EXPECT_EQ(c.kind, r.kind);
            EXPECT_EQ(x, r.x1);
            EXPECT_EQ(y, r.baseline);
        }
    }
    FreePageSymbols(&page);
}

// Lays out the first page with the old page as source and the rest without one, to show that
// titles and the larger top margin apply to the first page alone.
TEST_F(RestoredTexts, RescoredFirstPageKeepsItsTitlesAndMargins) {
    Prepare(QuarterMelody("Flute", 60));
    g_rescoring = 1;
    g_pageMargins[1] = 40.0;  // as Create Score scales the old page's
    std::vector<uint8_t> bytes;
    AppendItem(&bytes, 5, 500, 100, u"Old Title", 5);
    bytes.push_back(kMarkNewPage);
    // The old page has the same size as the new one, so the title's position is not scaled.
    const SourcePageMargins source{
        bytes.data(), static_cast<int32_t>(bytes.size()), 2100, 2970, 0, 0, 0, 0, 5};
    // False is expected here: 60 bars need more than one page, so there is a later page to compare
    // with.
    ASSERT_FALSE(LayOutNextPage(state_.get(), start_, &request_, 0, &source));
    EXPECT_EQ(std::vector<std::u16string>{u"Old Title"}, ItemTexts(5, 7));
    // Saved now, because the staff records hold only the current page and the pages laid out next
    // replace them.
    const int32_t firstTop = g_pageStaffRecords[0].top;
    EXPECT_GT(firstTop, MmToPixels(40.0));
    // Later pages have the ordinary margins and no titles.
    ASSERT_TRUE(LayOutAll().complete);
    // Still one title over all pages, so the later ones added none.
    EXPECT_EQ(1u, ItemTexts(5, 7).size());
    EXPECT_LT(g_pageStaffRecords[0].top, firstTop);
    g_rescoring = 0;
}

}  // namespace
