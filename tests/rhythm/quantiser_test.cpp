#include "rhythm/quantiser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "groups/track_fixture.h"
#include "model/tracks.h"
#include "rhythm/bar_list.h"
#include "score/instrument_table.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/str.h"

namespace rhythm_test {
namespace {

// A track whose name picks its profile from an instrument table written by
// the test: "Keys" many voices on one staff, "Duo" a grand staff, any other
// name the default profile.
class Quantiser : public TrackFixture {
protected:
    void SetUp() override {
        TrackFixture::SetUp();
        ResetRhythmState();
        Text_Copy(savedStart_, MAX_PATH, g_startFolder);
        char pattern[] = "/tmp/quantiser_test.XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        folder_ = pattern;
        std::filesystem::create_directory(folder_ + "/Resources");
        std::ofstream(folder_ + "/Resources/GeneralMIDI.txt")
            << "1 \"Keys\":TREBLE:POLY_MANY\n2 \"Duo\":TREBLE&BASS\n3 \"Flute\":TREBLE\n";
        std::u16string start = u"Z:" + std::u16string(folder_.begin(), folder_.end()) + u"/";
        for (auto& c : start) c = c == u'/' ? u'\\' : c;
        Text_Copy(g_startFolder, MAX_PATH, start.c_str());
        ResetInstrumentTable();
    }
    void TearDown() override {
        ResetRhythmState();
        Text_Copy(g_startFolder, MAX_PATH, savedStart_);
        ResetInstrumentTable();
        std::filesystem::remove_all(folder_);
        TrackFixture::TearDown();
    }
    void Name(const std::u16string& name) {
        std::fill(std::begin(g_tracks[0].name), std::end(g_tracks[0].name), u'\0');
        std::copy(name.begin(), name.end(), g_tracks[0].name);
    }
    BarRange Quantise(BarRange range = {0, 0}) {
        QuantiseBarRange(range);
        return range;
    }
    std::vector<int> StaffParts() const {
        std::vector<int> parts;
        for (const NoteRecord& note : notes_) parts.push_back(note.listIndex);
        return parts;
    }

    WCHAR savedStart_[MAX_PATH] = {};
    std::string folder_;
};

TEST_F(Quantiser, ClampsLengthensAndLeavesOutNotesPastTheBars) {
    // 4/4 at 120: two bars of 2 s from a rhythm start of 0.5 s.
    g_tracks[0].barOrigin = 0.5f;
    g_tracks[0].barCount = 2;
    g_tracks[0].barEnd[0] = 2.5f;
    g_tracks[0].barEnd[1] = 4.5f;
    SetNotes({{0.3f, 1.0f, 60},    // starts before the rhythm start
              {1.5f, 1.5f, 62},    // no length
              {4.0f, 5.2f, 64}});  // ends after the last bar
    const BarRange range = Quantise({1, 1});
    EXPECT_EQ(0u, range.firstBar);
    EXPECT_EQ(1u, range.lastBar);
    EXPECT_EQ(0.5f, Note(0).notatedStart);
    EXPECT_EQ(1.5f, Note(1).notatedStart);
    // At least one 32nd note of its bar (0.0625 s); the end quantiser may
    // give more, never less.
    EXPECT_GE(Note(1).notatedEnd - Note(1).notatedStart, 0.0625f - 1e-6f);
    EXPECT_EQ(0, Note(0).voice);
    EXPECT_EQ(0, Note(1).voice);
    EXPECT_EQ(253, Note(2).voice);
    EXPECT_EQ(4.0f, Note(2).notatedStart);  // its performed times
    EXPECT_EQ(5.2f, Note(2).notatedEnd);
}

TEST_F(Quantiser, QuantisesTheWholeTrackWhateverRangeIsAsked) {
    SetBars(10, 2.0f);
    std::vector<NoteSpec> notes;
    for (int b = 0; b < 10; ++b) notes.push_back({b * 2.0f + 0.03f, b * 2.0f + 0.9f, 60});
    SetNotes(notes);
    const BarRange range = Quantise({5, 7});
    EXPECT_EQ(0u, range.firstBar);
    EXPECT_EQ(9u, range.lastBar);
    for (size_t i = 0; i < notes.size(); ++i) {
        EXPECT_FLOAT_EQ(i * 2.0f, Note(i).notatedStart) << i;  // every bar, not only 5..7
        EXPECT_EQ(0, Note(i).voice) << i;
    }
}

TEST_F(Quantiser, UnorderedNotesComeBackInOrderWithVoices) {
    SetBars(2, 2.0f);
    SetNotes({{1.5f, 1.9f, 64}, {0.0f, 0.45f, 60}, {1.02f, 1.4f, 62}, {0.51f, 0.9f, 61}});
    Quantise();
    const float starts[] = {0.0f, 0.5f, 1.0f, 1.5f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(starts[i], Note(i).notatedStart) << i;
        EXPECT_EQ(0, Note(i).voice) << i;
    }
}

TEST_F(Quantiser, StaffCountFollowsTheProfileAndTheLayers) {
    // Two lines far apart (two layers of the staff split), or three lines.
    const std::vector<NoteSpec> twoLines = {{0, 1, 76}, {1, 2, 74}, {0, 2, 40},
                                            {2, 3, 72}, {3, 4, 71}, {2, 4, 38}};
    const std::vector<NoteSpec> threeLines = {{0, 1, 84}, {1, 2, 83}, {0, 2, 64}, {0, 2, 36},
                                              {2, 3, 81}, {3, 4, 79}, {2, 4, 62}, {2, 4, 38}};
    struct Case {
        const char16_t* name;
        const std::vector<NoteSpec>* notes;
        uint8_t keptStaves;
        int staves;
    };
    const Case cases[] = {
        {u"Keys", &twoLines, 1, 1},  // many voices: always one staff to start from
        {u"Keys", &threeLines, 2, 1},
        {u"Duo", &twoLines, 1, 2},  // grand staff: two layers are enough
        {u"Duo", &threeLines, 1, 2},
        {u"Flute", &twoLines, 1, 1},    // default: two layers stay on one staff
        {u"Flute", &threeLines, 1, 2},  // three layers start from two staves
        {u"Flute", &twoLines, 7, 1},    // a count from a file means nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)) +
                     " " + std::to_string(c.notes->size()));
        SetBars(2, 2.0f);
        Name(c.name);
        g_tracks[0].noteListCount = c.keptStaves;
        SetNotes(*c.notes);
        Quantise();
        EXPECT_EQ(c.staves, g_tracks[0].noteListCount);
        for (size_t i = 0; i < c.notes->size(); ++i) {
            EXPECT_LE(Note(i).voice, 3) << i;
            EXPECT_LE(Note(i).listIndex, c.staves - 1) << i;
        }
        if (c.staves == 2) {
            // The bass goes to the lower staff part (the grid reorders notes).
            for (size_t i = 0; i < c.notes->size(); ++i)
                EXPECT_EQ(Note(i).chord[0].midiPitch < 48 ? 1 : 0, Note(i).listIndex) << i;
        }
    }
}

TEST_F(Quantiser, GrandStaffFallsBackToOneStaffWithoutLowerNotes) {
    SetBars(2, 2.0f);
    Name(u"Duo");
    g_tracks[0].noteListCount = 2;
    SetNotes({{0, 1, 72}, {1, 2, 74}, {2, 4, 76}});
    Quantise();
    EXPECT_EQ(1, g_tracks[0].noteListCount);
    EXPECT_EQ((std::vector<int>{0, 0, 0}), StaffParts());
}

TEST_F(Quantiser, SignaturesWithoutBeatsOrWithOddMetresRunClean) {
    struct Case {
        uint16_t numerator;
        uint16_t denominator;
    };
    for (const Case& c :
         {Case{0, 4}, Case{4, 0}, Case{9, 4}, Case{5, 4}, Case{6, 8}, Case{7, 8}, Case{3, 32}}) {
        SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
        SetBars(3, 2.0f, c.numerator, c.denominator);
        SetNotes({{0.02f, 0.4f, 60}, {0.47f, 1.1f, 62}, {1.13f, 1.6f, 64}, {2.2f, 3.9f, 65}});
        const BarRange range = Quantise();
        EXPECT_EQ(2u, range.lastBar);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_LE(Note(i).voice, 3) << i;
            EXPECT_LT(Note(i).notatedStart, Note(i).notatedEnd) << i;
        }
    }
}

TEST_F(Quantiser, PartsDroppedByTheNoteGroupsGiveBackTheirExtraBlocks) {
    // Rests and values read from a file carry extra blocks; the note groups
    // reset the counts of a chord's notes (the sanitizer build finds a leak).
    SetBars(1, 2.0f);
    SetNotes({{0, 0.5f, 60}, {0, 0.5f, 64}, {1, 1.5f, 60}});
    Note(1).chordLink = 0.0f;
    for (size_t n : {size_t{1}, size_t{2}}) {
        NotationPart& rest = Note(n).notationParts[0];
        rest.extraByteCount = 3;
        rest.extraBytes = static_cast<uint8_t*>(malloc(3));
        Note(n).notationPartCount = 1;
        NotationPart& value = Note(n).rhythmParts[0];
        value.extraRecordCount = 1;
        value.extraRecords =
            static_cast<NotationExtraRecord*>(calloc(1, sizeof(NotationExtraRecord)));
        Note(n).rhythmPartCount = 1;
    }
    Quantise();
    for (size_t n = 0; n < 3; ++n) {
        if (Note(n).notationPartCount <= 0) {
            EXPECT_EQ(nullptr, Note(n).notationParts[0].extraBytes) << n;
        }
        FreeNotationParts(Note(n).rhythmParts, std::max(0, Note(n).rhythmPartCount));
        FreeNotationParts(Note(n).notationParts, std::max(0, Note(n).notationPartCount));
    }
}

TEST_F(Quantiser, TrackWithoutBarsLeavesEveryNoteOut) {
    SetNotes({{0.0f, 0.5f, 60}, {0.5f, 1.0f, 62}});
    const BarRange range = Quantise({3, 4});
    EXPECT_EQ(0u, range.firstBar);
    EXPECT_EQ(0u, range.lastBar);
    EXPECT_EQ((std::vector<int>{253, 253}), Voices());
    EXPECT_EQ(0.5f, Note(1).notatedStart);
}

}  // namespace
}  // namespace rhythm_test
