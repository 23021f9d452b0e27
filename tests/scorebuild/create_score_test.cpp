// Create Score's own steps: refusals before any change, the page set-up, the
// voice counts, the margins and fit test, the end markers with the stem words
// kept, and the failure after five tries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "app/globals.h"
#include "app/track_document.h"
#include "create_score_fixture.h"
#include "model/internal/alloc.h"
#include "render/painters/staff_names.h"
#include "render/symbols/text.h"
#include "score/doc/score_file.h"
#include "score/page/page_store.h"
#include "score/page/staff_geometry.h"
#include "scorebuild/internal/create_steps.h"
#include "scorebuild/internal/end_markers.h"
#include "unicode/utils/clock.h"

namespace scorebuild_test {
namespace {

using create_steps::CountVoices;
using create_steps::InitialLayoutState;
using create_steps::Refusal;
using create_steps::SetMargins;
using create_steps::StavesFit;

// Runs Create Score and its separate steps on small note-list scores and checks the messages, the
// globals and the note lists they leave. Tests of the whole command call CreateScore after Build;
// tests of one step instead set g_singleNoteList to 1 themselves and call CountVoices before it,
// because Build clears that flag. The steps pass their results through globals such as
// g_voiceCounts, g_pageMargins and g_staffHeightMm, so the order of calls matters. Later tests
// follow the end markers from adding to removal, the progress window, the page limit and a
// rescored voice.
const char* const kPianoAndViolin = R"(
track Piano halves 2 bars 2
note 0 0 E5 0 0.5 5
note 0 1 C5 0 1 6/down
note 1 0 C3,G3 0 2 7
note 1 1 C2 0 1 6
track Violin bars 2
note 0 0 A4 0 1 6
)";

// One refusal row. The text holds `tracks` tracks of `halves` staves and then `singleTracks` of
// one staff, so 31, 2 and 1 make 31 * 2 + 1 = 63 staves.
struct RefusalCase {
    const char* name;
    int tracks, halves, bars, singleTracks;
    bool audioOnly, recording, midiRecording, opening;
    const char16_t* message;  // the start of the message shown
};

class Refusals : public CreateScoreTest, public ::testing::WithParamInterface<RefusalCase> {};

// A refused command must leave notes, bar counts and settings as they were, so these are recorded
// before the call and compared after it.
TEST_P(Refusals, ComeBeforeAnyChange) {
    const RefusalCase& c = GetParam();
    // The row without tracks skips Build and keeps the empty model of SetUp. Notes are written for
    // at most two bars, whatever the row's bar count.
    if (c.tracks > 0)
        Build(QuarterNoteTracks(c.tracks, c.halves, std::min(c.bars, 2)) +
              QuarterNoteTracks(c.singleTracks, 1, std::min(c.bars, 2)));
    // The bar count is put in after the build, so the 2048-bar row has a track that claims 2048
    // bars but holds two notes.
    for (uint32_t t = 0; t < g_trackCount; ++t) g_tracks[t].barCount = c.bars;
    if (c.audioOnly)
        for (uint32_t t = 0; t < g_trackCount; ++t) g_tracks[t].flags |= kTrackAudioNotes;
    // These are set after Build, which thus runs with the zeros from SetUp.
    g_isRecording = c.recording;
    g_midiRecording = c.midiRecording;
    g_isOpeningAudio = c.opening;
    std::vector<std::vector<NoteSummary>> before;
    std::vector<uint32_t> barsBefore;
    for (uint32_t t = 0; t < g_trackCount; ++t) {
        before.push_back(Notes(t));
        barsBefore.push_back(g_tracks[t].barCount);
    }
    // Seven is neither 0 nor 1, so a command that stored either value before refusing would be
    // caught below.
    g_scoreFromTracks = 7;

    CreateScore(true, nullptr, true, nullptr, nullptr, nullptr);

    const auto messages = Messages();
    // An assertion, because the next line reads the first message and must not do so on an empty
    // list.
    ASSERT_EQ(messages.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test and the rest of
    // the message may change freely.
    EXPECT_EQ(messages[0].rfind(c.message, 0), 0u) << c.name;
    EXPECT_EQ(g_scoreFromTracks, 7);
    EXPECT_EQ(g_fitMetreOption, 1);
    EXPECT_EQ(g_singleNoteList, 0);
    EXPECT_EQ(g_pageCount, 0);
    for (uint32_t t = 0; t < g_trackCount; ++t) {
        // Notes keeps the stored order, so a mere re-sort of the list would fail here too.
        EXPECT_EQ(Notes(t), before[t]) << c.name << " track " << t;
        EXPECT_EQ(g_tracks[t].barCount, barsBefore[t]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    CreateScore, Refusals,
    ::testing::Values(RefusalCase{"no tracks", 0, 1, 1, 0, false, false, false, false,
                                  u"Before clicking"},
                      RefusalCase{"untranscribed audio", 2, 1, 2, 0, true, false, false, false,
                                  u"Before clicking"},
                      RefusalCase{"recording", 1, 1, 2, 0, false, true, false, false,
                                  u"Sorry - this cannot be done whilst recording"},
                      RefusalCase{"MIDI recording", 1, 1, 2, 0, false, false, true, false,
                                  u"Sorry - this cannot be done whilst recording"},
                      RefusalCase{"opening", 1, 1, 2, 0, false, false, false, true,
                                  u"Sorry - this cannot be done whilst opening"},
                      RefusalCase{"63 staves", 31, 2, 1, 1, false, false, false, false,
                                  u"Sorry, this score would need 63 staves"},
                      RefusalCase{"2048 bars", 1, 1, 2048, 0, false, false, false, false,
                                  u"Sorry, a track of this piece has 2048 bars"}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so "63
        // staves" becomes "63_staves". The names must stay distinct after this replacement.
        std::string name = info.param.name;
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// The other side of both limits: 31 tracks of two halves make 62 staves, one fewer than the
// refused 63. Refusal is called directly and returns 0 when nothing stands in the way, so no score
// is built.
TEST_F(CreateScoreTest, SixtyTwoStavesAndTwoThousandFortySevenBarsAreNotRefused) {
    Build(QuarterNoteTracks(31, 2, 1));
    int32_t argument = 0;
    EXPECT_EQ(Refusal(&argument), 0u);
    for (uint32_t t = 0; t < g_trackCount; ++t) g_tracks[t].barCount = kMaxScoreBars;
    EXPECT_EQ(Refusal(&argument), 0u);
}

// The track has bars but no notes. That case has no message of its own: the command just returns,
// and g_scoreFromTracks still has its starting value.
TEST_F(CreateScoreTest, NothingToNotateStopsSilently) {
    Build("track Empty bars 2\n");
    CreateScore(true, nullptr, true, nullptr, nullptr, nullptr);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(g_tracks[0].noteLists[0].count, 0u);
    EXPECT_EQ(g_scoreFromTracks, 0);
}

// The paper is given in inches and the expected sizes in tenths of a millimetre: 8.5 * 254 = 2159
// and 11 * 254 = 2794. The staff space is the staff height in tenths of a millimetre with the
// fraction cut off, so 3.375 mm gives 33, not 34.
struct PageCase {
    const char* name;
    float paper[2];
    bool usePaper, portrait;
    double staffHeight;
    int32_t width, height, staffSpace;
};

TEST_F(CreateScoreTest, PageSetupSizesThePageAndStaff) {
    const PageCase cases[] = {
        {"A4 portrait", {0, 0}, false, true, 6.0, 2100, 2970, 60},
        {"A4 landscape", {0, 0}, false, false, 4.5, 2970, 2100, 45},
        {"letter", {8.5f, 11.0f}, true, true, 3.375, 2159, 2794, 33},
        {"letter landscape", {8.5f, 11.0f}, true, false, 2.53125, 2794, 2159, 25},
    };
    // Three staves must give a g_staffCount of 4, as slot 0 is not a staff.
    g_scoreStaffCount = 3;
    for (const PageCase& c : cases) {
        g_staffHeightMm = c.staffHeight;
        // A null paper means A4. Landscape swaps width and height.
        PageSetup(c.usePaper ? c.paper : nullptr, c.portrait);
        EXPECT_EQ(g_pageWidth, c.width) << c.name;
        EXPECT_EQ(g_pageHeight, c.height) << c.name;
        EXPECT_EQ(g_staffSpace, c.staffSpace) << c.name;
        EXPECT_EQ(g_staffLength, 4000) << c.name;
        EXPECT_EQ(g_pageDpi, 300) << c.name;
        EXPECT_EQ(g_staffCount, 4) << c.name;
        // For 6 mm the staff is 60 * 300 / 254 = 70.87 pixels high, and 2400 / 70.87 gives a scale
        // of about 33.87 percent.
        EXPECT_DOUBLE_EQ(g_pageScalePercent, 2400.0 / (c.staffSpace * 300.0 / 254.0)) << c.name;
        EXPECT_DOUBLE_EQ(g_unitFactors[1], 254.0 / 300.0);
    }
    // With pages present the size and staff space stay.
    g_pageCount = 1;
    // With no pages this call would give a width of 2100 and a staff space of 60. The values
    // expected are those of the last row above.
    g_staffHeightMm = 6.0;
    PageSetup(nullptr, true);
    EXPECT_EQ(g_pageWidth, 2794);
    EXPECT_EQ(g_staffSpace, 25);
    // No page was stored behind this count, so it goes back to zero before TearDown closes the
    // score.
    g_pageCount = 0;
}

// The counts are indexed by staff, running through the halves of one track before the next track:
// piano 0 and 1, violin 2. The audio track's note is in voice 3, so counting it would change both
// totals, which are 3 staves and 2 + 2 + 1 = 5 voices.
TEST_F(CreateScoreTest, VoiceCountsFollowTheShownNotesOfEachHalf) {
    Build(std::string(kPianoAndViolin) + "track Audio bars 2\nnote 0 3 A4 0 1 6\n");
    g_tracks[2].flags |= kTrackAudioNotes;  // skipped: never transcribed
    g_singleNoteList = 1;
    CountVoices();
    EXPECT_EQ(g_voiceCounts[0], 2);  // piano upper: voices 0 and 1
    EXPECT_EQ(g_voiceCounts[1], 2);  // piano lower: voices 0 and 1
    EXPECT_EQ(g_voiceCounts[2], 1);  // violin
    EXPECT_EQ(g_scoreStaffCount, 3u);
    EXPECT_EQ(g_scoreVoiceCount, 5u);
}

// Margins are in millimetres, while a source page gives them in tenths. The small page's 100 and
// 50 are 10 and 5 mm, below the least 18.5 and 13, so the least values win. The large ones grow by
// 2970 / 2794, from 30 to about 31.89 mm and from 20 to about 21.26 mm.
TEST_F(CreateScoreTest, MarginsKeepTheirLeastValuesAndScaleARescoredPage) {
    g_pageHeight = 2970;
    SetMargins(nullptr);
    EXPECT_EQ(std::vector<double>(g_pageMargins, g_pageMargins + 4),
              (std::vector<double>{14.5, 18.5, 14.5, 13.0}));
    SourcePageMargins small{nullptr, 0, 2100, 2970, 100, 100, 100, 50, 5};
    SetMargins(&small);
    EXPECT_DOUBLE_EQ(g_pageMargins[1], 18.5);
    EXPECT_DOUBLE_EQ(g_pageMargins[3], 13.0);
    // A letter page (2794 high) rescored onto A4: 300 and 200 tenths scale up.
    SourcePageMargins large{nullptr, 0, 2159, 2794, 100, 300, 100, 200, 5};
    SetMargins(&large);
    EXPECT_NEAR(g_pageMargins[1], 30.0 * 2970 / 2794, 1e-4);
    EXPECT_NEAR(g_pageMargins[3], 20.0 * 2970 / 2794, 1e-4);
}

// A staff name ends just left of its staff.  The left margin keeps its
// 14.5 mm while the names fit; a longer name widens it until the name starts
// 5 mm inside the page, so that no name runs off the paper.
TEST_F(CreateScoreTest, TheLeftMarginGrowsToHoldTheWidestStaffName) {
    const struct {
        const char16_t* name;
        bool widened;
    } cases[] = {
        {u"T1", false},
        {u"Piano", false},
        {u"Bass (Synth)", true},
        {u"Contrabass Clarinet and Bass (Synth)", true},
    };
    for (const auto& c : cases) {
        const std::u16string name = c.name;
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        // Build appends to the tracks already in the model, hence the full clean-up at the end of
        // each round; otherwise the second name would meet four tracks.
        Build(QuarterNoteTracks(2, 1, 2));
        // The long name goes to the second track, so a margin worked out from the first track
        // alone would fail.
        Text_Copy(g_tracks[1].name, kTrackNameLength, c.name);
        CreateScore(true, nullptr, true, nullptr, nullptr, nullptr);
        ASSERT_GE(g_pageCount, 1);
        EXPECT_TRUE(Messages().empty());
        // A width of zero would let the margin check pass without testing any name, so it is ruled
        // out first.
        const double width = ScoreTextWidth(c.name, kStaffNameStyle);
        ASSERT_GT(width, 0.0);
        // Five score units to the millimetre; the name ends at most 12 units
        // left of the staff.
        const double nameLeftMm = g_pageMargins[0] - (width + kStaffNameGapMost) / 5.0;
        // With a margin of 14.5 mm there are 9.5 mm, or 47.5 units, for name and gap; less the 12
        // units of gap, a name up to 35.5 units wide fits. The small tolerance allows for rounding
        // when a widened margin lands on exactly 5 mm.
        EXPECT_GE(nameLeftMm, 5.0 - 1e-9);
        if (c.widened)
            EXPECT_GT(g_pageMargins[0], 14.5);
        else
            EXPECT_DOUBLE_EQ(g_pageMargins[0], 14.5);
        // The order is that of TearDown. The notes must be freed before Model_ResetGlobals, since
        // the loop still needs the track count and the tracks.
        CloseScore(0, true, false);
        for (uint32_t track = 0; track < g_trackCount; ++track)
            FreeTrackNotes(&g_tracks[track], FALSE);
        Model_ResetGlobals();
        ResetBuildGlobals();
        ResetRhythmState();
    }
}

// The figures beside the rows are staves * height * 2.32, so 12 * 6 * 2.32 = 167.04 mm. The room
// is 297 less the 18.5 and 13 mm margins, which is 265.5 mm. The last row needs about 364 mm.
TEST_F(CreateScoreTest, FitTestAgainstTheRoomBetweenTheMargins) {
    struct FitCase {
        uint32_t staves;
        double height;
        bool fits;
    } const cases[] = {
        {12, 6.0, true},   // 167.04 of 265.5 mm
        {20, 6.0, false},  // 278.4 mm
        {20, 4.5, true},   // 208.8 mm
        {62, 2.53125, false},
    };
    g_pageHeight = 2970;
    SetMargins(nullptr);
    for (const FitCase& c : cases) {
        g_scoreStaffCount = c.staves;
        g_staffHeightMm = c.height;
        EXPECT_EQ(StavesFit(), c.fits) << c.staves << " staves at " << c.height;
    }
}

// Cursors are indexed by track, half and voice and hold a position in the track's one note list. A
// voice without notes gets the list's count, so it starts out finished. The same positions go into
// `start`.
TEST_F(CreateScoreTest, InitialStateStartsEachVoiceAtItsFirstShownNote) {
    Build(kPianoAndViolin);
    g_singleNoteList = 1;
    CountVoices();
    auto state = std::make_unique<PageLayoutState>();
    StartCursors start{};
    InitialLayoutState(state.get(), &start, nullptr, nullptr, true);
    // Piano list: 0 E5 (0/0), 1 C5 (0/1), 2 C3 and 3 G3 (1/0), 4 C2 (1/1).
    EXPECT_EQ(state->noteCursor[0][0][0], 0);
    EXPECT_EQ(state->noteCursor[0][0][1], 1);
    EXPECT_EQ(state->noteCursor[0][1][0], 2);
    EXPECT_EQ(state->noteCursor[0][1][1], 4);
    EXPECT_EQ(state->noteCursor[0][0][2], 5);  // no note: the list's count
    EXPECT_EQ(start[0][1][1], 4);
    EXPECT_EQ(state->noteCursor[1][0][0], 0);
    // The codes are the character '0', not a zero byte. The first and last entries stand for the
    // whole array.
    EXPECT_EQ(state->barlineCodes[0], '0');
    EXPECT_EQ(state->barlineCodes[kMaxBars - 1], '0');
    EXPECT_EQ(state->lineCount[1], 5);
    EXPECT_EQ(state->clef[0][0].current.type, 0);
    EXPECT_EQ(state->clefChoice[0][1], -1);
    EXPECT_EQ(state->measureGaps, 1);
    EXPECT_EQ(state->timeNumerator, 4);
    EXPECT_EQ(state->program[1], 41);  // the violin of the instrument table
    EXPECT_EQ(state->clef[1][0].instrument.type, 2);
    EXPECT_EQ(std::u16string(state->staffName[1]), u"Violin");
}

// The tests here add end markers, which go into the real note lists, and keep an EndMarkers record
// of what was added. RemoveEndMarkers works from that record, so each test passes the same object
// to both.
class EndMarkerTest : public CreateScoreTest {
protected:
    // Build clears g_singleNoteList, so the flag is set after it, and CountVoices comes last
    // because it counts the notes just built.
    void Prepare() {
        Build(kPianoAndViolin);
        g_singleNoteList = 1;
        CountVoices();
    }
};

TEST_F(EndMarkerTest, OneMarkerPerVoiceAfterTheLastBar) {
    Prepare();
    // One frame is the length of a marker: the first half's run from 4.00 to 4.01 s and the second
    // half's from 4.01 to 4.02 s.
    g_tracks[0].secondsPerFrame = 0.01;
    EndMarkers markers;
    ASSERT_TRUE(AppendPartEndMarkers(0, 0, &markers));
    ASSERT_TRUE(AppendPartEndMarkers(0, 1, &markers));
    const NoteList& list = g_tracks[0].noteLists[0];
    ASSERT_EQ(list.count, 5u + 4u);
    // Bars end at 4 s; each marker takes the pitch of the note before it.
    for (int i = 0; i < 4; ++i) {
        const NoteRecord& marker = list.notes[5 + i];
        // The second half's markers start after the first half's: they
        // share list 0.
        const float start = i < 2 ? 4.0f : 4.01f;
        EXPECT_FLOAT_EQ(marker.start, start);
        EXPECT_FLOAT_EQ(marker.notatedEnd, start + 0.01f);
        EXPECT_EQ(marker.chord[0].midiPitch, 36);  // C2, then the markers' own
        // Markers come half by half and voice by voice within a half, so i = 0 to 3 gives halves
        // 0, 0, 1, 1 and voices 0, 1, 0, 1.
        EXPECT_EQ(marker.listIndex, i / 2);
        EXPECT_EQ(marker.voice, i % 2);
        EXPECT_EQ(marker.rhythmPartCount, -1);
        EXPECT_EQ(marker.chordLink, -1.0f);
        EXPECT_EQ(FindEndMarker(markers.added[0][i]), 5 + i);
    }
}

TEST_F(EndMarkerTest, RequantisingKeepsStemWordsAndRemovalTakesOnlyTheMarkers) {
    Prepare();
    const auto before = Notes(0);
    EndMarkers markers;
    AddEndMarkersAndRequantise(&markers);
    // The piano has two voices in each of two halves, the violin a single voice.
    ASSERT_EQ(markers.added[0].size(), 4u);
    ASSERT_EQ(markers.added[1].size(), 1u);
    const NoteList& list = g_tracks[0].noteLists[0];
    // The half note in voice 1 keeps the stem the user turned down.
    ASSERT_GT(list.notes[1].rhythmPartCount, 0);
    EXPECT_EQ(list.notes[1].rhythmParts[0].stem, 1u);
    for (const EndMarker& marker : markers.added[0])
        EXPECT_EQ(list.notes[FindEndMarker(marker)].rhythmPartCount, -1);

    RemoveEndMarkers(&markers);
    EXPECT_EQ(Notes(0), before);
    EXPECT_EQ(g_tracks[1].noteLists[0].count, 1u);
    // Both tracks have been worked through, yet the current track must be the one Build selected.
    EXPECT_EQ(g_currentTrack, 0);
}

TEST_F(EndMarkerTest, AFailedAddNeverLeadsToRemovingARealNote) {
    Prepare();
    // Fill the violin's list to its first 128 notes: the marker must grow it.
    std::string text = "track Long bars 64\n";
    // The notes follow each other without a gap, half a second each, from 0 to 64 s.
    for (int n = 0; n < 128; ++n)
        text +=
            "note 0 0 A4 " + std::to_string(n * 0.5) + " " + std::to_string(n * 0.5 + 0.5) + " 4\n";
    // This track joins the piano and violin of Prepare as track 2, so the flag and the voice
    // counts have to be set up again.
    Build(text);
    g_singleNoteList = 1;
    CountVoices();
    const auto before = Notes(2);
    EndMarkers markers;
    // Allocations fail for this one call, and the next FailAllocations ends that before the
    // removal is tested.
    model_testing::FailAllocations(0, 1);
    EXPECT_FALSE(AppendPartEndMarkers(2, 0, &markers));
    model_testing::FailAllocations(0, 0);
    // Had the failed add left an entry, RemoveEndMarkers could take the last real note for the
    // marker.
    EXPECT_TRUE(markers.added[2].empty());
    RemoveEndMarkers(&markers);
    EXPECT_EQ(Notes(2), before);
}

TEST_F(EndMarkerTest, AMarkerMovedFromTheEndIsStillTheOneRemoved) {
    Prepare();
    EndMarkers markers;
    ASSERT_TRUE(AppendPartEndMarkers(1, 0, &markers));
    // A later real note behind the marker (as a re-sort could leave it).
    ASSERT_TRUE(MVAddNote(1, 0));
    NoteList& list = g_tracks[1].noteLists[0];
    // The reference is taken after MVAddNote, because adding a note may move the list's storage.
    NoteRecord& late = list.notes[list.count - 1];
    InitNoteRecord(&late, 1);
    late.start = late.analysedStart = 9.0f;
    late.chord[0].midiPitch = 70;
    const auto withLate = Notes(1);
    RemoveEndMarkers(&markers);
    auto expected = withLate;
    // The list is now the real note, the marker at 4 s and the late note at 9 s. Index 1 is the
    // marker; dropping the last entry would lose the late note.
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(Notes(1), expected);
}

// The limit of 62 staves lets the command past its refusals, so the failure comes from the layout
// itself. Everything is restored except the staff height, which stays at the last value tried.
TEST_F(CreateScoreTest, FiveFailedTriesShowTheTroubleMessageAndRestoreTheTracks) {
    // 62 staves do not fit a page even at the smallest staff height.
    Build(QuarterNoteTracks(31, 2, 2));
    std::vector<std::vector<NoteSummary>> before;
    for (uint32_t t = 0; t < g_trackCount; ++t) before.push_back(Notes(t));

    CreateScore(false, nullptr, true, nullptr, nullptr, nullptr);

    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(u"Melvanta is having trouble laying out the score.", 0), 0u);
    EXPECT_FALSE(IsRealHandle(g_hwndScoreView));
    EXPECT_EQ(g_pageCount, 0);
    EXPECT_EQ(g_fitMetreOption, 1);
    EXPECT_EQ(g_fitMetreOption2, 0);
    EXPECT_EQ(g_scoreFromTracks, 0);
    EXPECT_EQ(g_singleNoteList, 0);
    EXPECT_DOUBLE_EQ(g_staffHeightMm, 2.53125);
    for (uint32_t t = 0; t < g_trackCount; ++t) {
        const auto now = Notes(t);
        ASSERT_EQ(now.size(), before[t].size()) << "track " << t;
        EXPECT_EQ(now, before[t]) << "track " << t;
    }
}

}  // namespace
}  // namespace scorebuild_test

namespace scorebuild_test {
namespace {

// The manual clock advances in milliseconds, so 490 is 49 centiseconds and 20 more makes 51. Five
// of ten notes is exactly half and still opens the window; six does not.
TEST_F(CreateScoreTest, ProgressOpensOnlyForALongBuildLessThanHalfDone) {
    Build(QuarterNoteTracks(1, 1, 10));  // ten notes
    platform::testing::UseManualClock(0);
    auto state = std::make_unique<PageLayoutState>();
    std::memset(state.get(), 0, sizeof *state);
    const uint32_t shownBefore = g_progressShown;
    {
        // The object has its own block, so it is gone before the real clock returns.
        create_steps::BuildProgress progress(Clock_Centiseconds());
        state->noteCursor[0][0][0] = 2;
        platform::testing::AdvanceClock(490);  // 49 cs: too early
        progress.update(*state);
        EXPECT_FALSE(progress.opened());
        platform::testing::AdvanceClock(20);
        state->noteCursor[0][0][0] = 6;  // more than half done: not worth it
        progress.update(*state);
        EXPECT_FALSE(progress.opened());
        state->noteCursor[0][0][0] = 5;
        progress.update(*state);
        EXPECT_TRUE(progress.opened());
        state->noteCursor[0][0][0] = 8;
        progress.update(*state);
        // The update at eight notes comes after opening, so a total of one shows that the window
        // is neither opened again nor missed.
        EXPECT_EQ(g_progressShown, shownBefore + 1);
    }
    // The checks above do not stop the test on failure, so this line is reached and the manual
    // clock does not stay on for later tests.
    platform::testing::UseRealClock();
}

}  // namespace
}  // namespace scorebuild_test

namespace scorebuild_test {
namespace {

TEST_F(CreateScoreTest, NoPageIsStartedOnceFourHundredExist) {
    Build(QuarterNoteTracks(1, 1, 2));
    g_singleNoteList = 1;
    create_steps::CountVoices();
    auto state = std::make_unique<PageLayoutState>();
    StartCursors start{};
    create_steps::InitialLayoutState(state.get(), &start, nullptr, nullptr, true);
    const int32_t cursor = state->noteCursor[0][0][0];
    // Only the count is raised, without any pages behind it, and it is cleared right after the
    // loop so that TearDown does not see it.
    g_pageCount = kMaxPages;
    int calls = 0;
    const create_steps::PageLoopResult result = create_steps::RunPageLoop(
        state.get(), start, nullptr, [&](const PageLayoutState&) { ++calls; });
    g_pageCount = 0;
    // Notes remain to be laid out, so the loop must report an incomplete score, make no callback
    // and leave the cursor where it was.
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(result.pages, 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(state->noteCursor[0][0][0], cursor);
}

}  // namespace
}  // namespace scorebuild_test

namespace scorebuild_test {
namespace {

TEST_F(CreateScoreTest, ARescoredVoiceTakesItsCarriedClefKeyAndTime) {
    Build("track Cello bars 2\nnote 0 0 C3 0 1 6\nnote 0 0 D3 1 2 6\n");
    g_singleNoteList = 1;
    create_steps::CountVoices();
    // Bass clef, two sharps, 3/4, then a hidden 2/4 that changes nothing.
    const uint8_t carried[] = {0x39, 0x00, 0x2A, 0x1B, 0x05, 0x13, 0x0D};
    NotationPart& part = g_tracks[0].noteLists[0].notes[0].rhythmParts[0];
    // The bytes are copied to the heap because the note outlives this function's local array and
    // is freed with its track in TearDown.
    part.extraBytes = static_cast<uint8_t*>(std::malloc(sizeof carried));
    std::memcpy(part.extraBytes, carried, sizeof carried);
    part.extraByteCount = sizeof carried;
    // The flag is on for this one call and cleared before the checks.
    g_rescoring = 1;
    auto state = std::make_unique<PageLayoutState>();
    StartCursors start{};
    create_steps::InitialLayoutState(state.get(), &start, nullptr, nullptr, true);
    g_rescoring = 0;
    EXPECT_EQ(state->clef[0][0].current, (Clef{8, 0}));
    EXPECT_EQ(state->keySignature[0][0], 2);
    EXPECT_EQ(state->timeNumerator, 3);
    EXPECT_EQ(state->timeDenominator, 4);
}

}  // namespace
}  // namespace scorebuild_test
