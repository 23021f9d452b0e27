// Score to tracks on small streams: what each note and rest of the new track
// carries (value, bar, tuplet place, run of bars, stem word), the bar-line
// codes the staves leave, and the refusals that leave the project as it was.
#include "scorebuild/rescore/score_to_tracks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "create_score_fixture.h"
#include "model/globals.h"
#include "score/page/page_store.h"
#include "support/score_fixture.h"
#include "support/score_stream_builder.h"

namespace scorebuild_test {
namespace {

using score_test::ScoreStreamBuilder;

// The parts of a track in order, one line each: "v<voice> rest|note
// <code>.<dots> bar <bar>", then " x<run>" for a bar rest, " stem<s>" for a
// rest's stem word other than 0, " t<kind>" inside a tuplet (with
// " <normal>/<actual>" on its first value), " chord" for a chord member,
// " overflow" for a value that ends past its bar.
std::string Parts(int32_t track) {
    std::string out;
    // Reads the first note list alone, so what a second list holds would not show up here.
    const NoteList& list = g_tracks[track].noteLists[0];
    for (uint32_t n = 0; n < list.count; ++n) {
        const NoteRecord& note = list.notes[n];
        const auto line = [&](const NotationPart& p, bool rest) {
            out += "v" + std::to_string(note.voice) + (rest ? " rest " : " note ") +
                   std::to_string(p.duration) + "." + std::to_string(p.dots) + " bar " +
                   std::to_string(p.bar);
            // On a rest the beam field holds the run of bars, so the four-bar rest below prints
            // x4, while an ordinary rest with 0 there prints no run.
            if (rest && p.beam) out += " x" + std::to_string(p.beam);
            if (rest && p.stem) out += " stem" + std::to_string(p.stem);
            if (p.tupletActual > 1) {
                out += " t" + std::to_string(p.tupletPosition);
                if (p.tupletPosition == 0)
                    out +=
                        " " + std::to_string(p.tupletNormal) + "/" + std::to_string(p.tupletActual);
            }
            // A link of 0.0 already marks a chord member, as the chord test below shows, so the
            // link of a note outside a chord has to be negative.
            if (!rest && note.chordLink >= 0) out += " chord";
            if (p.flag) out += " overflow";
            out += "\n";
        };
        // The count can be -1, on the further heads of a chord; with a signed index the loop then
        // runs zero times.
        for (int32_t i = 0; i < note.notationPartCount; ++i) line(note.notationParts[i], true);
        // A record without rhythm parts carries rests and no note. The rests after the last note
        // are held that way: in the four-bar case the quarter and half rest print below the note,
        // so they sit in a later record.
        if (note.rhythmPartCount > 0) line(note.rhythmParts[0], false);
    }
    return out;
}

class ScoreToTracksTest : public CreateScoreTest {
protected:
    // Puts the streams in slots 1.. and converts them with the voices given.
    bool Convert(const std::vector<std::vector<uint8_t>>& streams,
                 const std::vector<uint8_t>& voices) {
        // Stream i goes to slot i + 1 and is paired with voices[i], so voices needs at least as
        // many entries as streams.
        std::vector<RescoreStaff> staves;
        for (size_t i = 0; i < streams.size(); ++i) {
            score_test::SetStream(static_cast<int>(i + 1), streams[i]);
            staves.push_back(RescoreStaff{static_cast<int32_t>(i + 1), voices[i]});
        }
        g_staffCount = static_cast<int32_t>(streams.size()) + 1;
        g_pageCount = 0;
        // Refilling drops the codes of an earlier call in the same test. The converter gets a bare
        // pointer, so all kMaxBars entries must exist beforehand.
        codes_.assign(kMaxBars, 0);
        return ScoreToTracks(staves.data(), static_cast<int32_t>(staves.size()), codes_.data(),
                             &bars_, &margins_, &g_pageLayout);
    }
    void TearDown() override {
        FreeSourcePageMargins(&margins_);
        // A score without pages is no score to close: its streams go here.
        score_test::ClearModel();
        CreateScoreTest::TearDown();
    }
    // Zero entries are skipped. A plain bar line is the character '0', not the number 0, so it
    // does appear: five such bars give "00000".
    std::string Codes() const {
        std::string out;
        for (int32_t code : codes_)
            if (code) out += static_cast<char>(code);
        return out;
    }

    std::vector<int32_t> codes_;
    int32_t bars_ = 0;
    SourcePageMargins margins_{};
};

// Codes 4, 5, 6 and 7 last 128, 256, 512 and 1024 ticks, and a 4/4 bar holds 1024. The triplet bar
// is 256 + 512 + 256 = 1024 and gets no rest. The bar after the four-bar rest has a single
// quarter, so a quarter and a half rest supply the other 768.
TEST_F(ScoreToTracksTest, ValuesBarsAndTupletsOfOneStaff) {
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        // One bit per voice of the stream, bit 0 for voice 0. The mask 0b1010 keeps voices 1 and 3
        // and drops voice 0; the kept ones are numbered anew from 0, hence v0 and v1.
        uint8_t voices;
        const char* parts;
        // One character per bar, not per bar line read: the 3 that closes a system and the 2 that
        // opens the next merge into '4' on the first bar, so that case has two bars and the codes
        // "40".
        const char* codes;
        int32_t bars;
    } cases[] = {
        // 85, 170 and exactly 256 ticks: the bar fills without a rest.
        {"a triplet of eighths",
         ScoreStreamBuilder()
             .time(4, 4)
             .tuplet(3, 16, 32)
             .note(4)
             .note(4)
             .note(4)
             .note(6)
             .note(5)
             .bar()
             .endScore()
             .bytes(),
         1,
         "v0 note 4.0 bar 0 t0 2/3\nv0 note 4.0 bar 0 t1\nv0 note 4.0 bar 0 t2\n"
         "v0 note 6.0 bar 0\nv0 note 5.0 bar 0\n",
         "0", 1},
        // Three entries from the rest, the fourth from its bar line.
        {"a four-bar rest",
         ScoreStreamBuilder().time(4, 4).multiRest(4).bar().note(5).bar().endScore().bytes(), 1,
         "v0 rest 7.0 bar 0 x4\nv0 note 5.0 bar 4\nv0 rest 5.0 bar 4\nv0 rest 6.0 bar 4\n", "00000",
         5},
        {"a start repeat opening a system",
         ScoreStreamBuilder()
             .time(4, 4)
             .note(7)
             .bar(3)
             .endSystem()
             .bar(2)
             .note(7)
             .bar()
             .endScore()
             .bytes(),
         1, "v0 note 7.0 bar 0\nv0 note 7.0 bar 1\n", "40", 2},
        {"voices 1 and 3 of three",
         ScoreStreamBuilder()
             .time(4, 4)
             .chord({16}, {.code = 7, .voice = 0})
             .chord({18}, {.code = 7, .voice = 1, .sameTime = true})
             .chord({20}, {.code = 7, .voice = 3, .sameTime = true})
             .bar()
             .endScore()
             .bytes(),
         0b1010, "v0 note 7.0 bar 0\nv1 note 7.0 bar 0\n", "0", 1},
        // The implied 1/4 of a pickup measures that bar only.
        {"a pickup bar",
         ScoreStreamBuilder()
             .time(4, 4)
             .raw({3 | 1 << 3, 5 | 8})
             .note(5)
             .bar()
             .note(7)
             .bar()
             .endScore()
             .bytes(),
         1, "v0 note 5.0 bar 0\nv0 note 7.0 bar 1\n", "00", 2},
        {"a hidden rest",
         ScoreStreamBuilder()
             .time(4, 4)
             .raw({5 | 5 << 4, 0x20})
             .note(5)
             .note(6)
             .bar()
             .endScore()
             .bytes(),
         1, "v0 rest 5.0 bar 0 stem2\nv0 note 5.0 bar 0\nv0 note 6.0 bar 0\n", "0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The project is not emptied between cases, so each conversion has to append its track at
        // the index noted here.
        const uint32_t before = g_trackCount;
        ASSERT_TRUE(Convert({c.stream}, {c.voices}));
        ASSERT_EQ(g_trackCount, before + 1);
        EXPECT_EQ(g_rescoreFirstTrack, static_cast<int32_t>(before));
        EXPECT_EQ(Parts(static_cast<int32_t>(before)), c.parts);
        EXPECT_EQ(Codes(), c.codes);
        EXPECT_EQ(bars_, c.bars);
    }
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ScoreToTracksTest, AChordCarriesItsElementOnTheFirstHeadAndAHeadByteOnTheOthers) {
    ASSERT_TRUE(Convert({ScoreStreamBuilder()
                             .time(3, 4)
                             .slur(32)
                             .chord({14, 16 | 0x20, 18}, {.code = 6, .dots = 1})
                             .bar()
                             .endScore()
                             .bytes()},
                        {1}));
    // A dotted half is 512 + 256 = 768 ticks and fills the 3/4 bar, so no rest follows.
    EXPECT_EQ(Parts(0),
              "v0 note 6.1 bar 0 chord\nv0 note 6.1 bar 0 chord\nv0 note 6.1 bar 0 chord\n");
    const NoteList& list = g_tracks[0].noteLists[0];
    ASSERT_EQ(list.count, 3u);
    // Time signature, slur, then the note element cut to its first head.
    const NotationPart& first = list.notes[0].rhythmParts[0];
    // The elements ahead of the chord travel with its first head: time signature at offset 0, slur
    // at 2, note element at 7. The last byte, at 12, is the head itself.
    ASSERT_EQ(first.extraByteCount, 2u + 5u + 6u);
    EXPECT_EQ(first.extraBytes[2], 6 | 1 << 3);
    EXPECT_EQ(first.extraBytes[7], 4 | 1 << 3);
    EXPECT_EQ(first.extraBytes[12], 14);
    for (int i = 1; i < 3; ++i) {
        const NotationPart& other = list.notes[i].rhythmParts[0];
        ASSERT_EQ(other.extraByteCount, 1u);
        EXPECT_EQ(other.extraBytes[0], i == 1 ? (16 | 0x20) : 18);
        EXPECT_EQ(list.notes[i].notationPartCount, -1);
        EXPECT_EQ(list.notes[i].chordLink, 0.0f);
    }
}

TEST_F(ScoreToTracksTest, ASystemWithoutABarLineRestsThroughTheBarsOfAnotherStaff) {
    const auto upper = ScoreStreamBuilder()
                           .time(4, 4)
                           .note(7)
                           .bar()
                           .endSystem()
                           .note(7)
                           .bar(3)
                           .endSystem()
                           .endScore()
                           .bytes();
    // In its second system this staff has neither a note nor a bar line, so its own stream does
    // not tell how long that system lasts; the length comes from the upper staff.
    const auto lower =
        ScoreStreamBuilder().time(4, 4).note(7).bar().endSystem().endSystem().endScore().bytes();
    ASSERT_TRUE(Convert({upper, lower}, {1, 1}));
    // The filler is a whole-bar rest with a run of 1 and the stem word 2 that the hidden rest gets
    // in the case table above.
    EXPECT_EQ(Parts(1), "v0 note 7.0 bar 0\nv0 rest 7.0 bar 1 x1 stem2\n");
    EXPECT_EQ(Codes(), "03");
    EXPECT_EQ(bars_, 2);
}

TEST_F(ScoreToTracksTest, RefusalsLeaveTheProjectAsItWas) {
    std::vector<uint8_t> longScore = ScoreStreamBuilder().time(4, 4).bytes();
    for (int bar = 0; bar < 2048; ++bar) {
        longScore.push_back(5 | 7 << 4);
        longScore.push_back(0);
        longScore.push_back(0);
    }
    ASSERT_TRUE(BuildTracksFromNoteList("track Piano bars 1\nnote 0 0 C4 0 2 7\n", &fixture_));
    const uint32_t own = g_trackCount;
    ASSERT_FALSE(Convert({longScore}, {1}));
    EXPECT_EQ(g_trackCount, own);
    // A refused conversion leaves -1 here, not the index of a track that was dropped.
    EXPECT_EQ(g_rescoreFirstTrack, -1);
    EXPECT_EQ(Codes(), "");
    ASSERT_EQ(Messages().size(), 1u);

    while (g_trackCount < kMaxTracks - 1) ASSERT_GE(MVAddTrack(g_trackCount, 1, FALSE, FALSE), 0);
    const auto bar = ScoreStreamBuilder().time(4, 4).note(7).bar().endScore().bytes();
    // One track slot is free and two staves ask for one each. The refusal covers both: the first
    // is not added either, though it would fit.
    ASSERT_FALSE(Convert({bar, bar}, {1, 1}));
    EXPECT_EQ(g_trackCount, static_cast<uint32_t>(kMaxTracks - 1));
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_NE(Messages()[1].find(u"34 tracks"), std::u16string::npos);
    // Leaving a staff out makes room.
    ASSERT_TRUE(Convert({bar, bar}, {1, 0}));
    // A voice mask of 0 asks for no track, so the first staff alone takes the last slot.
    EXPECT_EQ(g_trackCount, static_cast<uint32_t>(kMaxTracks));
}

}  // namespace
}  // namespace scorebuild_test
