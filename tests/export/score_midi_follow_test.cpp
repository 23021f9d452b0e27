// The score MIDI writer reading the pages of the score: follow boxes and
// performed durations from each page's objects, the follow table of the
// score playback, and the page that was current before the write.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "export/midi/score_midi_writer.h"
#include "export/midi_dump.h"
#include "export/score_midi_fixture.h"
#include "platform/testing.h"
#include "render/render.h"
#include "score/doc/score_file.h"
#include "score/edit/editing.h"
#include "score/edit/page_fit.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/view/selection.h"
#include "support/score_stream_builder.h"

namespace {

using score_test::ScoreStreamBuilder;
using Element = std::pair<int32_t, int32_t>;  // stream slot, offset

struct Box {
    int32_t x1, x2;
};

class ScoreMidiFollowTest : public midi_test::ScoreMidiTest {
protected:
    void SetUp() override {
        ScoreMidiTest::SetUp();
        g_autoPageMargins = 0;  // places stay where the page data puts them
        ResetPage();
    }
    void TearDown() override {
        for (int page = 1; page <= 2; ++page) g_pageLinks[page] = PageLink{-1, 0, -1};
        ResetPage();
        g_autoPageMargins = 1;
        ScoreMidiTest::TearDown();
    }
    static void ResetPage() {
        g_objectCount = 0;
        g_paintRowCount = g_viewRowCount = 0;
        g_elementPlaceCount = 0;
        g_staffRecordCount = 0;
        g_currentObject = -1;
    }

    // Two staves of one system a page, each page's staves `top` apart
    // from 300 on, the second page lower than the first.
    static void StaffRecords(int32_t page) {
        const int16_t top = static_cast<int16_t>(page == 1 ? 300 : 700);
        for (int r = 0; r < 2; ++r) {
            const int16_t y = static_cast<int16_t>(top + 100 * r);
            g_pageStaffRecords[r] =
                PageStaffRecord{100,  y,  2000, static_cast<int16_t>(y + 40), 0, 0,
                                5,    1,  1050, static_cast<int16_t>(y + 20), y, 0,
                                10.0, -1, -1};
        }
        g_staffRecordCount = 2;
    }

    // Lays page out, gives its objects places in their order (the widths
    // given, 8 for the others) and performed durations, and saves its page
    // data.
    void SavePage(int32_t page, const std::map<Element, int32_t>& widths,
                  const std::map<Element, float>& performed) {
        g_currentPage = page;
        g_pageLinks[page] = PageLink{static_cast<int16_t>(40 + page), 300, 0x70 + page};
        g_pageKeys[page] = 0x70 + page;
        g_pageDataStamps[page] = 9;
        StaffRecords(page);
        g_elementPlaceCount = 0;
        RelayoutScore();
        ASSERT_GT(g_objectCount, 0);
        for (int i = 0; i < g_objectCount; ++i) {
            const Element element{g_objectTable[i].slot, g_objectTable[i].offset};
            const auto width = widths.find(element);
            const int32_t x = 1000 + 10 * i;
            g_elementPlaces[i] =
                ElementPlace{x, x + (width != widths.end() ? width->second : 8), 320, 330};
            const auto seconds = performed.find(element);
            g_elementPlaceTags[i] = seconds != performed.end() ? seconds->second : 0.0f;
        }
        g_elementPlaceCount = g_objectCount;
        SavePageData(false);
    }
};

// Staff 1: A (quarter), a half rest, B (quarter, performed 0.3 s = 128
// ticks) | page 2: C (quarter, performed 0.15 s = 64 ticks), D (quarter).
// Staff 2: E, F (halves) | page 2: a whole rest.  At 100 quarters a
// minute a quarter lasts 0.6 s.
TEST_F(ScoreMidiFollowTest, PlaybackFollowsTheObjectsOfEveryPage) {
    ScoreStreamBuilder first, second;
    std::map<std::string, Element> at;
    auto mark = [&](const char* name, int slot, const ScoreStreamBuilder& staff) {
        at[name] = {slot, static_cast<int32_t>(staff.bytes().size())};
    };
    first.clef(1).time(4, 4);
    mark("A", 1, first);
    first.note(5, 0, 10);
    mark("R", 1, first);
    first.rest(6);
    mark("B", 1, first);
    first.note(5, 0, 11).bar().endSystem().page();
    mark("C", 1, first);
    first.note(5, 0, 12);
    mark("D", 1, first);
    first.note(5, 0, 13).bar().endSystem().page().endScore();
    second.clef(1).time(4, 4);
    mark("E", 2, second);
    second.note(6, 0, 14);
    mark("F", 2, second);
    second.note(6, 0, 15).bar().endSystem().page();
    mark("G", 2, second);
    second.rest(7).bar().endSystem().page().endScore();

    g_scoreFormatVersion = 5;
    g_staffCount = 3;
    score_test::SetStream(0, {0x80, 0x88, 0x80, 0x88, 0x90});
    score_test::SetStream(1, first.bytes());
    score_test::SetStream(2, second.bytes());
    for (int slot : {1, 2}) std::copy_n(u"Flute", 6, g_staffNames[slot]);
    ASSERT_TRUE(CountScorePages());
    ASSERT_EQ(g_pageCount, 2);
    // E's box ends left of A's: their merged entry keeps the smaller right
    // value.
    SavePage(2, {}, {{at["C"], 0.15f}});
    SavePage(1, {{at["A"], 500}}, {{at["B"], 0.3f}});

    const std::u16string path = platform::testing::TestFolder() + u"\\Temp0001.dat";
    ASSERT_TRUE(WriteScoreMidiFile(path.c_str(), nullptr, nullptr, nullptr, true));

    struct Expected {
        float seconds;
        Element element;
        int32_t x1, x2;
        int16_t page, row;
    };
    const auto box = [&](const char* name) -> Box {
        for (int i = 0; i < g_objectCount; ++i)
            if (Element{g_objectTable[i].slot, g_objectTable[i].offset} == at[name])
                return {g_elementPlaces[i].x1, g_elementPlaces[i].x2};
        return {-1, -1};
    };
    // Page 1 is current again, with its own objects and places.
    EXPECT_EQ(g_currentPage, 1);
    const Box a = box("A"), b = box("B"), e = box("E"), f = box("F"), r = box("R");
    EXPECT_EQ(a.x2 - a.x1, 500);
    ASSERT_LT(e.x2, a.x2);
    ASSERT_EQ(g_scoreFollowTable.size(), 6u);
    const Expected expected[] = {
        {0.0f, at["A"], a.x1, e.x2, 1, 0},  // A and E merged
        {0.6f, at["R"], r.x1, r.x2, 1, 0}, {1.2f, at["F"], f.x1, f.x2, 1, 1},
        {1.8f, at["B"], b.x1, b.x2, 1, 0}, {2.4f, at["C"], 0, 0, 2, 0},  // C and G merged
        {2.55f, at["D"], 0, 0, 2, 0},
    };
    for (size_t i = 0; i < 6; ++i) {
        const ScoreFollowEntry& entry = g_scoreFollowTable[i];
        EXPECT_NEAR(entry.seconds, expected[i].seconds, 1e-4) << i;
        EXPECT_EQ(entry.page, expected[i].page) << i;
        EXPECT_EQ(entry.row, expected[i].row) << i;
        // The system's extent: staff 1's top line to staff 2's bottom line.
        EXPECT_EQ(entry.y1, expected[i].page == 1 ? 300 : 700) << i;
        EXPECT_EQ(entry.y2, expected[i].page == 1 ? 440 : 840) << i;
        if (expected[i].page == 1) {
            EXPECT_EQ(entry.x1, expected[i].x1) << i;
            EXPECT_EQ(entry.x2, expected[i].x2) << i;
        }
    }
    EXPECT_LT(g_scoreFollowTable[4].x1, g_scoreFollowTable[5].x1) << "C before D";

    // B sounds its performed 128 ticks less the gap; A its written 256.
    const std::string events = midi_test::DumpTrack(
        midi_test::MidiDump(platform::testing::TestFolderHost() + "/Temp0001.dat"), 1);
    EXPECT_NE(events.find("note=60 velocity=0 time=231\n"), std::string::npos) << events;
    EXPECT_NE(events.find("note=62 velocity=0 time=116\n"), std::string::npos) << events;
    EXPECT_NE(events.find("note=64 velocity=0 time=58\n"), std::string::npos) << events;

    // A saved file leaves the playback's table alone.
    const std::u16string saved = platform::testing::TestFolder() + u"\\score.mid";
    ASSERT_TRUE(WriteScoreMidiFile(saved.c_str(), nullptr, nullptr, nullptr, false));
    EXPECT_EQ(g_scoreFollowTable.size(), 6u);
    EXPECT_EQ(g_currentPage, 1);
}

}  // namespace
