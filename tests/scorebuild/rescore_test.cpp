// Rescore end to end: a score built from a note list is turned back into
// tracks, rebuilt on other paper, and must hold the same notes (value,
// voice, spelling and bar) with the marks and texts on the same chords; the
// project's own tracks stay as they were; the refusals change nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "create_score_fixture.h"
#include "model/globals.h"
#include "score/doc/score_undo.h"
#include "score/elements.h"
#include "score/page/page_store.h"
#include "scorebuild/rescore/score_to_tracks.h"
#include "support/score_fixture.h"
#include "support/score_stream_builder.h"
#include "support/source_file.h"
#include "unicode/utils/str.h"

namespace scorebuild_test {
namespace {

std::string NoteListText(const char* name) {
    const std::string here = test_support::SourceFile(__FILE__).string();
    std::ifstream in(here.substr(0, here.rfind('/')) + "/notelists/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One chord or carried item of a staff as the reader of the score sees it:
// bar (from 0), voice, value code and dots, and the heads' bytes (staff
// position with the accidental); items name their kind and code and the
// chord they follow.
struct StaffEvent {
    int bar, voice, code, dots;
    std::vector<uint8_t> heads;
    bool operator==(const StaffEvent&) const = default;
};

struct StaffContent {
    std::vector<StaffEvent> chords;
    // "kind.code" of each carried mark or text -> index of the chord it
    // belongs to (the next chord for those written before it, the previous
    // for texts written after it).
    std::multimap<std::string, int> items;
    int bars = 0;
};

StaffContent ReadStaff(int32_t slot) {
    StaffContent content;
    const uint8_t* stream = g_staffStreams[slot];
    const int32_t length = g_staffStreamLengths[slot];
    std::vector<std::string> before;
    for (int32_t at = 0; at < length;) {
        const int32_t size = ScoreElementLengthIn(stream, length, at, g_scoreFormatVersion);
        if (size <= 0) break;
        const uint8_t* e = stream + at;
        at += size;
        const int kind = e[0] & 7;
        const int code = e[0] >> 3;
        if (kind == kElementMark && code <= 9) ++content.bars;
        if (kind == kElementChord) {
            StaffEvent chord{content.bars, ChordVoice(e), ChordDurationCode(e), ChordDots(e), {}};
            chord.heads.assign(e + 5, e + size);
            content.chords.push_back(chord);
            for (const std::string& name : before)
                content.items.emplace(name, static_cast<int>(content.chords.size()) - 1);
            before.clear();
        }
        const int symbol = SymbolCode(e);
        const std::string name =
            std::to_string(kind) + "." + std::to_string(kind == kElementSymbol ? symbol : code);
        if (kind == kElementSymbol && (symbol == 1 || symbol == 10 || symbol == 12))
            before.push_back(name);
        if (kind == kElementItem && (code == 15 || code == 18 || code == 19))
            before.push_back(name);
        if (kind == kElementItem && (code == 1 || code == 0 || code == 14 || code == 4))
            content.items.emplace(name, static_cast<int>(content.chords.size()) - 1);
    }
    return content;
}

uint8_t VoicesPresent(int32_t slot) {
    uint8_t voices = 0;
    const uint8_t* stream = g_staffStreams[slot];
    const int32_t length = g_staffStreamLengths[slot];
    for (int32_t at = 0; at < length;) {
        const int32_t size = ScoreElementLengthIn(stream, length, at, g_scoreFormatVersion);
        if (size <= 0) break;
        const uint8_t* e = stream + at;
        if ((e[0] & 7) == kElementChord) voices |= 1 << ChordVoice(e);
        if ((e[0] & 7) == kElementRest) voices |= 1 << (e[1] >> 6);
        at += size;
    }
    return voices ? voices : 1;
}

class RescoreTest : public CreateScoreTest {
protected:
    // What the Rescore command does around the conversion: the staves'
    // settings, the flag for the run, the rebuild and the tracks removed
    // again.  True when the conversion was made.
    bool Rescore(std::vector<RescoreStaff> staves, const float* paper, bool portrait) {
        std::vector<StaffSettings> settings;
        for (const RescoreStaff& staff : staves) {
            if (!staff.voices) continue;
            StaffSettings s{};
            s.lineCount = g_staffLineCount[staff.slot];
            s.tablature = g_staffTablature[staff.slot] ? 1 : 0;
            s.smallStaff = static_cast<uint16_t>(g_staffSmall[staff.slot]);
            Text_Copy(s.name, kTrackNameLength, g_staffNames[staff.slot]);
            settings.push_back(s);
        }
        g_autoPageMargins = 0;
        g_rescoring = 1;
        std::vector<int32_t> codes(kMaxBars, 0);
        int32_t bars = 0;
        SourcePageMargins margins{};
        const bool converted = ScoreToTracks(staves.data(), static_cast<int32_t>(staves.size()),
                                             codes.data(), &bars, &margins, &g_pageLayout);
        if (converted) {
            madeTracks_ = static_cast<int32_t>(g_trackCount) - g_rescoreFirstTrack;
            codes_ = codes;
            CreateScore(true, paper, portrait, settings.data(), codes.data(), &margins);
            for (int32_t t = static_cast<int32_t>(g_trackCount) - 1; t >= g_rescoreFirstTrack; --t)
                MVRemoveTrack(static_cast<uint32_t>(t));
        }
        FreeSourcePageMargins(&margins);
        g_rescoring = 0;
        g_rescoreFirstTrack = -1;
        return converted;
    }

    std::vector<RescoreStaff> EveryStaff() const {
        std::vector<RescoreStaff> staves;
        for (int32_t slot = 1; slot < g_staffCount; ++slot)
            staves.push_back(RescoreStaff{slot, VoicesPresent(slot)});
        return staves;
    }

    int32_t madeTracks_ = 0;
    std::vector<int32_t> codes_;
};

const float kLetterInches[2] = {8.5f, 11.0f};
const float kA4Inches[2] = {8.27f, 11.69f};

// Every note of a track with its parts, as the project keeps it.
std::string TrackSnapshot(int32_t track) {
    std::ostringstream out;
    const NoteList& list = g_tracks[track].noteLists[0];
    for (uint32_t n = 0; n < list.count; ++n) {
        const NoteRecord& note = list.notes[n];
        out << note.start << ' ' << note.end << ' ' << int(note.chordCount) << ' '
            << (note.chordCount ? note.chord[0].midiPitch : -1) << ' ' << note.chordLink << ' '
            << int(note.voice) << ' ' << note.rhythmPartCount << ' ' << note.notationPartCount;
        for (int32_t i = 0; i < note.rhythmPartCount && i < kRhythmPartCapacity; ++i) {
            const NotationPart& p = note.rhythmParts[i];
            out << " [" << int(p.duration) << '.' << int(p.dots) << ' ' << p.bar << ' ' << p.beam
                << ' ' << p.stem << ' ' << p.tupletPosition << ' ' << p.extraByteCount << ']';
        }
        out << '\n';
    }
    return out.str();
}

// Offsets of the chords of a stream: where each starts and where it ends.
std::vector<std::pair<int32_t, int32_t>> ChordOffsets(const std::vector<uint8_t>& stream) {
    std::vector<std::pair<int32_t, int32_t>> chords;
    const int32_t length = static_cast<int32_t>(stream.size());
    for (int32_t at = 0; at < length;) {
        const int32_t size = ScoreElementLengthIn(stream.data(), length, at, g_scoreFormatVersion);
        if (size <= 0) break;
        if ((stream[at] & 7) == kElementChord) chords.emplace_back(at, at + size);
        at += size;
    }
    return chords;
}

TEST_F(RescoreTest, PianoAndViolinRebuildWithTheSameNotesInEveryBar) {
    fixture_.wholeScore = true;
    Build(NoteListText("piano_violin.txt"));
    CreateScore(true, nullptr, true, nullptr, nullptr, nullptr);
    ASSERT_GE(g_pageCount, 1);
    ASSERT_EQ(g_staffCount, 4);
    std::vector<StaffContent> before;
    for (int32_t slot = 1; slot < g_staffCount; ++slot) before.push_back(ReadStaff(slot));
    // Right hand, left hand, violin: every chord of the list.
    ASSERT_EQ(before[0].chords.size(), 13u);
    ASSERT_EQ(before[1].chords.size(), 3u);
    ASSERT_EQ(before[2].chords.size(), 7u);

    std::vector<std::string> projectTracks;
    for (uint32_t t = 0; t < g_trackCount; ++t) projectTracks.push_back(TrackSnapshot(t));

    ASSERT_TRUE(Rescore(EveryStaff(), kLetterInches, false));
    EXPECT_EQ(madeTracks_, 3);
    EXPECT_TRUE(Messages().empty());
    ASSERT_EQ(g_staffCount, 4);
    EXPECT_EQ(g_pageWidth, static_cast<int32_t>(11.0f * 254.0f));
    for (int32_t slot = 1; slot < g_staffCount; ++slot) {
        SCOPED_TRACE(slot);
        const StaffContent after = ReadStaff(slot);
        EXPECT_EQ(after.chords, before[slot - 1].chords);
        EXPECT_EQ(after.bars, before[slot - 1].bars);
    }
    // The project's own tracks are left as they were.
    ASSERT_EQ(g_trackCount, projectTracks.size());
    for (uint32_t t = 0; t < g_trackCount; ++t) EXPECT_EQ(TrackSnapshot(t), projectTracks[t]);
}

TEST_F(RescoreTest, SlursHairpinsLyricsAndChordSymbolsStayOnTheirChords) {
    fixture_.wholeScore = true;
    Build(NoteListText("piano_violin.txt"));
    CreateScore(true, nullptr, true, nullptr, nullptr, nullptr);
    ASSERT_EQ(g_pageCount, 1);
    // Marks written before their chord, texts after it, into the right hand.
    std::vector<uint8_t> stream = score_test::Stream(1);
    const auto chords = ChordOffsets(stream);
    ASSERT_GE(chords.size(), 10u);
    using score_test::ScoreStreamBuilder;
    const auto slur = ScoreStreamBuilder().slur(16).bytes();  // E5 to F#5
    const auto hairpin = ScoreStreamBuilder().item(18, {0, 0, 0, 40, 0, 4, 2}).bytes();
    const auto lyric = ScoreStreamBuilder().textItem(1, {0, 0x88}, u"la").bytes();
    const auto symbol = ScoreStreamBuilder().item(14, {0, 12, 2, 0, 0, 1, 0}).bytes();
    struct Insert {
        int32_t at;
        std::vector<uint8_t> bytes;
    } inserts[] = {
        {chords[9].second, symbol},
        {chords[3].first, slur},
        {chords[1].first, hairpin},
        {chords[0].second, lyric},
    };
    for (const Insert& insert : inserts)
        stream.insert(stream.begin() + insert.at, insert.bytes.begin(), insert.bytes.end());
    score_test::SetStream(1, stream);
    const StaffContent before = ReadStaff(1);
    ASSERT_EQ(before.items.size(), 4u);

    ASSERT_TRUE(Rescore(EveryStaff(), kA4Inches, true));
    EXPECT_TRUE(Messages().empty());
    const StaffContent after = ReadStaff(1);
    EXPECT_EQ(after.chords, before.chords);
    EXPECT_EQ(after.items, before.items);
}

TEST_F(RescoreTest, AManyPageScoreOnLandscapeStartsAgainAtPageOne) {
    Build(QuarterNoteTracks(3, 2, 48));
    CreateScore(true, nullptr, true, nullptr, nullptr, nullptr);
    const int32_t portraitPages = g_pageCount;
    ASSERT_GE(portraitPages, 2);
    std::vector<StaffContent> before;
    for (int32_t slot = 1; slot < g_staffCount; ++slot) before.push_back(ReadStaff(slot));

    ASSERT_TRUE(Rescore(EveryStaff(), kA4Inches, false));
    EXPECT_EQ(g_pageWidth, static_cast<int32_t>(11.69f * 254.0f));
    EXPECT_EQ(g_pageHeight, static_cast<int32_t>(8.27f * 254.0f));
    for (int32_t slot = 1; slot < g_staffCount; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(g_pageStartTable[0][slot], 0);
        EXPECT_EQ(ReadStaff(slot).chords, before[slot - 1].chords);
    }
}

TEST_F(RescoreTest, UndoBringsTheOldScoreBackAfterARebuildThatFailedEveryTry) {
    fixture_.wholeScore = true;
    Build(NoteListText("piano_violin.txt"));
    CreateScore(true, nullptr, true, nullptr, nullptr, nullptr);
    ASSERT_GE(g_pageCount, 1);
    std::vector<StaffContent> before;
    for (int32_t slot = 1; slot < g_staffCount; ++slot) before.push_back(ReadStaff(slot));
    const int32_t pages = g_pageCount;
    ASSERT_TRUE(PushScoreUndo());

    // Three staves never fit on two inches of paper, whatever their height.
    const float stamp[2] = {2.0f, 2.0f};
    ASSERT_TRUE(Rescore(EveryStaff(), stamp, true));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find(u"trouble laying out"), std::u16string::npos);
    EXPECT_EQ(g_pageCount, 0);

    ASSERT_TRUE(CanUndoScore());
    UndoScore();
    ASSERT_EQ(g_staffCount, static_cast<int32_t>(before.size()) + 1);
    EXPECT_EQ(g_pageCount, pages);
    for (int32_t slot = 1; slot < g_staffCount; ++slot) {
        EXPECT_EQ(ReadStaff(slot).chords, before[slot - 1].chords) << slot;
        EXPECT_EQ(ReadStaff(slot).bars, before[slot - 1].bars) << slot;
    }
}

}  // namespace
}  // namespace scorebuild_test
