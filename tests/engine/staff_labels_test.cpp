// The Rescore dialog's staff labels: numbers, widened voice masks and names
// that tell equally named staves apart, never beyond the score's slots.
#include "engine/key/staff_labels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/resources/strings.h"
#include "score/model.h"

namespace {

// A Chord of one head in voice (byte 4 bits 3-4).
std::vector<uint8_t> ChordBytes(int voice) {
    // With value code 4 in byte 1 (4 << 2 = 0x10) this is an eighth, 8 << 4 = 128 ticks. Voice 2
    // gives byte 4 = 0x10.
    return {0x0C, 0x10, 0x00, 0x00, static_cast<uint8_t>(voice << 3), 0x20};
}

// Stream pieces for the bad-timing cases: value codes 5 = quarter, 6 = half,
// 7 = whole (8 << code ticks of 1024 per whole note).
std::vector<uint8_t> Note(int code, int voice = 0, int dots = 0, bool sameColumn = false) {
    // The value code starts at bit 2 of byte 1, the dots at bit 6, and bit 0 says the note shares
    // the previous note's column. Note(6, 0, 1), a dotted half, gives 24 | 64 = 0x58 and lasts 512
    // + 256 = 768 ticks.
    return {0x0C,
            static_cast<uint8_t>(code << 2 | dots << 6 | (sameColumn ? 1 : 0)),
            0x00,
            0x00,
            static_cast<uint8_t>(voice << 3),
            0x40};
}
// A rest holds its value code in the high half of byte 0 and its voice in bits 6-7 of byte 1, not
// in bits 3-4 of byte 4 as a note does. Rest(7) starts with 0x75.
std::vector<uint8_t> Rest(int code, int voice = 0) {
    return {static_cast<uint8_t>(0x05 | code << 4), static_cast<uint8_t>(voice << 6)};
}
// Differs from Note(5) only in bit 2 of byte 4, so that bit alone must keep its 256 ticks out of
// the bar's sum.
std::vector<uint8_t> Grace() {
    return {0x0C, 5 << 2, 0x00, 0x00, 0x04, 0x40};
}
// The denominator is given as a value code, not as a number: Time(3, 5) is three quarters, 3 x 256
// = 768 ticks to the bar.
std::vector<uint8_t> Time(int numerator, int denominatorCode) {
    return {static_cast<uint8_t>(0x03 | numerator << 3), static_cast<uint8_t>(denominatorCode)};
}
// Three quarter-note triplet of voice 0 over a half note (span 64 units).
std::vector<uint8_t> Triplet() {
    // A half note is 512 ticks, so one span unit is 8 ticks. The three quarters after it, 768
    // ticks as written, count as 512.
    return {0x86, 64, 0x00, 3, 31};
}
const std::vector<uint8_t> kBar = {0x00};
const std::vector<uint8_t> kSystemEnd = {0x80};

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> bytes;
    for (const auto& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// The label builder reads and writes global score tables, so the helpers here fill those tables
// directly and each test starts and ends with them cleared.
class StaffLabelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterStringTable();
        Clear();
    }
    void TearDown() override { Clear(); }

    static void Clear() {
        // The streams set by SetStream are heap blocks and have to be freed before the next test
        // fills the slots.
        FreeStaffStreams();
        g_staffCount = 0;
        g_scoreFormatVersion = kInitialFormatVersion;
        for (auto& name : g_staffNames) std::memset(name, 0, sizeof name);
        // A fill that no real row has, so that a row the builder left alone can be told from one
        // it wrote.
        std::memset(g_staffLabels, 0xAB, sizeof g_staffLabels);
    }
    // Staves 1..names.size() with the names; g_staffCount counts slot 0.
    static void SetStaves(const std::vector<std::u16string>& names) {
        g_staffCount = static_cast<int32_t>(names.size()) + 1;
        for (size_t i = 0; i < names.size(); ++i) SetName(static_cast<int>(i) + 1, names[i]);
    }
    static void SetName(int staff, const std::u16string& name) {
        // Zeroing the whole row first supplies the terminator, since only the name's own units are
        // copied, and removes the rest of a longer earlier name.
        std::memset(g_staffNames[staff], 0, sizeof g_staffNames[staff]);
        std::memcpy(g_staffNames[staff], name.data(), name.size() * sizeof(char16_t));
    }
    static void SetStream(int staff, const std::vector<uint8_t>& bytes) {
        // The slot owns its buffer, so the old one is freed before it is replaced. An empty stream
        // still gets an allocation, with length 0; its memcpy is skipped because data() of an
        // empty vector may be null.
        std::free(g_staffStreams[staff]);
        g_staffStreams[staff] = static_cast<uint8_t*>(std::malloc(bytes.size() + kStreamSlack));
        if (!bytes.empty()) std::memcpy(g_staffStreams[staff], bytes.data(), bytes.size());
        g_staffStreamLengths[staff] = static_cast<int32_t>(bytes.size());
        g_staffStreamCapacities[staff] = static_cast<int32_t>(bytes.size()) + kStreamSlack;
    }
    static std::vector<std::u16string> Names(int32_t count) {
        std::vector<std::u16string> names;
        for (int32_t i = 0; i < count; ++i) names.emplace_back(g_staffLabels[i].name);
        return names;
    }
};

TEST_F(StaffLabelsTest, CountZeroListsEveryStaffAndAtLeastOne) {
    struct Case {
        int32_t staffCount;
        int32_t listed;
    };
    // Slot 0 is counted but not listed, so 4 gives 3 rows. Counts of 0 and 1 leave no staff to
    // list, yet one row is still made.
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 1}, Case{4, 3}}) {
        Clear();
        g_staffCount = c.staffCount;
        int32_t count = 0;
        BuildStaffLabelList(&count);
        EXPECT_EQ(count, c.listed) << c.staffCount;
        for (int32_t i = 0; i < count; ++i) EXPECT_EQ(g_staffLabels[i].staffNumber, i + 1);
    }
}

TEST_F(StaffLabelsTest, VoiceMaskIsWidenedDownToVoiceZero) {
    struct Case {
        std::vector<int> voices;
        uint8_t mask;
    };
    // The highest voice v found decides the mask, (2 << v) - 1: voice 2 alone gives 0x07, the same
    // as voices 0 and 2 together. A staff without notes still gets voice 0.
    const std::vector<Case> cases = {
        {{}, 0x01},  {{0}, 0x01},    {{1}, 0x03},    {{2}, 0x07},
        {{3}, 0x0F}, {{0, 2}, 0x07}, {{1, 3}, 0x0F},
    };
    SetStaves(std::vector<std::u16string>(cases.size(), u"Horn"));
    for (size_t i = 0; i < cases.size(); ++i) {
        // The scan has to step over an element that is not a chord to reach the voices behind it.
        std::vector<uint8_t> stream = {0x02};  // a key signature first
        for (int voice : cases[i].voices) {
            const std::vector<uint8_t> chord = ChordBytes(voice);
            stream.insert(stream.end(), chord.begin(), chord.end());
        }
        stream.push_back(0x80);
        SetStream(static_cast<int>(i) + 1, stream);
    }
    int32_t count = 0;
    BuildStaffLabelList(&count);
    ASSERT_EQ(count, static_cast<int32_t>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        const StaffLabel& label = g_staffLabels[i];
        EXPECT_EQ(label.presentVoices, cases[i].mask) << "staff " << i + 1;
        // The choice starts out as all the voices listed as present.
        EXPECT_EQ(label.chosenVoices, cases[i].mask) << "staff " << i + 1;
        EXPECT_EQ(label.reserved, 0);
    }
}

TEST_F(StaffLabelsTest, RowBytesFollowTheDialogsLayout) {
    SetStaves({u"Oboe"});
    // Voices 0 and 2 sound together for a whole note: the mask 0x05 widens to 0x07, and the bar is
    // full, so the flag byte stays 0.
    SetStream(1, Join({Note(7), Note(7, 2, 0, true), kBar, kSystemEnd}));
    int32_t count = 0;
    BuildStaffLabelList(&count);
    ASSERT_EQ(count, 1);
    // Read byte by byte, so that a field moved or resized in the struct fails here even if code
    // using its members still compiles. Numbers are stored low byte first.
    const auto* row = reinterpret_cast<const uint8_t*>(&g_staffLabels[0]);
    EXPECT_EQ(row[0] | row[1] << 8 | row[2] << 16 | row[3] << 24, 1);  // slot
    EXPECT_EQ(row[4], 0x07);                                           // chosen voices
    EXPECT_EQ(row[5], 0x07);                                           // voices present
    EXPECT_EQ(row[6], 0x00);                                           // bad timing
    EXPECT_EQ(row[8] | row[9] << 8, u'O');                             // label
}

TEST_F(StaffLabelsTest, BadTimingFlagMarksStavesWhoseBarsDoNotAddUp) {
    struct Case {
        const char* title;
        std::vector<uint8_t> stream;
        bool bad;
    };
    // Without a time signature a bar is 1024 ticks: 256 + 256 + 512 fits, 256 + 512 is short and
    // 1024 + 256 is long. Voice 0 must fill the bar exactly, while voice 1 may fall short but not
    // run over. A whole note in voice 2 alone is therefore flagged although it lasts the full bar.
    // A quarter between the last bar line and the system end is flagged too.
    const std::vector<Case> cases = {
        {"full 4/4 bars", Join({Note(5), Note(5), Note(6), kBar, Rest(7), kBar, kSystemEnd}),
         false},
        {"a bar one quarter short", Join({Note(5), Note(6), kBar, kSystemEnd}), true},
        {"a bar one quarter long", Join({Note(7), Note(5), kBar, kSystemEnd}), true},
        {"dotted half and quarter", Join({Note(6, 0, 1), Note(5), kBar, kSystemEnd}), false},
        {"3/4 from its time signature", Join({Time(3, 5), Note(6), Note(5), kBar, kSystemEnd}),
         false},
        {"whole note in 3/4", Join({Time(3, 5), Note(7), kBar, kSystemEnd}), true},
        {"two voices sharing a column", Join({Note(7), Note(7, 1, 0, true), kBar, kSystemEnd}),
         false},
        {"a bar with voice 2 only", Join({Note(7, 2), kBar, kSystemEnd}), true},
        {"grace note takes no time", Join({Grace(), Note(7), kBar, kSystemEnd}), false},
        {"triplet fills its half note",
         Join({Triplet(), Note(5), Note(5), Note(5), Note(6), kBar, kSystemEnd}), false},
        {"second voice short while the first fills",
         Join({Note(7), Note(6, 1, 0, true), kBar, kSystemEnd}), false},
        {"second voice long", Join({Note(7), Note(7, 1, 0, true), Note(5, 1), kBar, kSystemEnd}),
         true},
        {"notes run on past the system end", Join({Note(7), kBar, Note(5), kSystemEnd}), true},
        {"empty stream", {}, false},
    };
    std::vector<std::u16string> names(cases.size(), u"Viola");
    SetStaves(names);
    for (size_t i = 0; i < cases.size(); ++i) SetStream(static_cast<int>(i) + 1, cases[i].stream);
    int32_t count = 0;
    BuildStaffLabelList(&count);
    ASSERT_EQ(count, static_cast<int32_t>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].title);
        // Compared as a whole, so no other flag bit may be set either.
        EXPECT_EQ(g_staffLabels[i].flags, cases[i].bad ? kStaffLabelBadTiming : 0);
    }
}

TEST_F(StaffLabelsTest, EqualNamesRegardlessOfCaseGetLetters) {
    struct Case {
        std::string title;
        std::vector<std::u16string> names;
        int32_t count;  // passed in; 0 = every staff
        std::vector<std::u16string> labels;
    };
    // Letters count within a group of equal names, not by staff number: the Violins on staves 1
    // and 3 become (a) and (b). Each label keeps its own spelling, and unnamed staves are told
    // apart by number, without a letter.
    const std::vector<Case> cases = {
        {"case differs", {u"Flute", u"flute"}, 0, {u"Flute (a)", u"flute (b)"}},
        {"three alike",
         {u"Piano", u"Piano", u"Piano"},
         0,
         {u"Piano (a)", u"Piano (b)", u"Piano (c)"}},
        {"unnamed and single",
         {u"Violin", u"", u"Violin", u"Cello"},
         0,
         {u"Violin (a)", u"Staff 2", u"Violin (b)", u"Cello"}},
        // The twin beyond the listed count still marks the first.
        {"twin not listed", {u"Oboe", u"Oboe"}, 1, {u"Oboe (a)"}},
        {"unnamed staves", {u"", u""}, 0, {u"Staff 1", u"Staff 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Names of a longer earlier case would otherwise remain in the higher slots.
        Clear();
        SetStaves(c.names);
        // The count goes in as the request and comes back as the number of rows listed, hence the
        // copy.
        int32_t count = c.count;
        BuildStaffLabelList(&count);
        EXPECT_EQ(Names(count), c.labels);
    }
}

TEST_F(StaffLabelsTest, FullLengthNameWithSuffixStaysInsideTheField) {
    // 128 units and no terminator in the name's last slot either.
    const std::u16string full(kStaffNameUnits, u'x');
    SetStaves({full, full});
    // This overwrites the terminator that SetName left, so reading up to a zero would run out of
    // the name's row. The labels must stop after 128 units, without the y, and still have room for
    // the four units of the suffix and a terminator.
    g_staffNames[1][kStaffNameUnits] = u'y';
    g_staffNames[2][kStaffNameUnits] = u'y';
    int32_t count = 0;
    BuildStaffLabelList(&count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(std::u16string(g_staffLabels[0].name), full + u" (a)");
    EXPECT_EQ(std::u16string(g_staffLabels[1].name), full + u" (b)");
}

TEST_F(StaffLabelsTest, CountIsHeldToTheScoresStaffSlots) {
    SetStaves({u"Bass", u"Bass"});
    // An explicit count may exceed the staves in use: the rows after the second come from empty
    // slots and get a numbered name and voice 0. Only the limit of 64 rows cuts the request down.
    int32_t count = 200;
    BuildStaffLabelList(&count);
    ASSERT_EQ(count, kMaxStaffLabels);
    EXPECT_EQ(std::u16string(g_staffLabels[0].name), u"Bass (a)");
    const StaffLabel& last = g_staffLabels[kMaxStaffLabels - 1];
    EXPECT_EQ(last.staffNumber, 64);
    EXPECT_EQ(std::u16string(last.name), u"Staff 64");
    EXPECT_EQ(last.presentVoices, 0x01);

    // A score model claiming more slots than exist is read no further.
    Clear();
    // Taken at its word, this count would list 999 staves and read past the end of the name and
    // stream tables.
    g_staffCount = 1000;
    for (int staff = 1; staff < kStreamSlots; ++staff) SetName(staff, u"Harp");
    count = 0;
    BuildStaffLabelList(&count);
    ASSERT_EQ(count, kMaxStaffLabels);
    EXPECT_EQ(std::u16string(g_staffLabels[0].name), u"Harp (a)");

    Clear();
    SetStaves({u"Bass"});
    // A negative request comes back as 0 and writes no row, so the first one still holds the fill
    // from Clear.
    count = -3;
    BuildStaffLabelList(&count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(g_staffLabels[0].staffNumber, static_cast<int32_t>(0xABABABAB));
}

}  // namespace
