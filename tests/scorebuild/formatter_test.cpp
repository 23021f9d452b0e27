// The page-to-score formatter on hand-built records: symbols, chords, marks.
#include "scorebuild/format/formatter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/resources/strings.h"
#include "app/shell_settings.h"
#include "build_fixture.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/stream_dump.h"
#include "scorebuild/build_globals.h"
#include "scorebuild/chord_symbols.h"
#include "scorebuild/format/page_streams.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each test fills page_ with hand-built records, has FormatSystem turn one system into score
// bytes, and compares the streams with expected bytes. Symbol and Head append a record and return
// it for changes, Attach hangs a mark on a head, and Music strips the fixed start and end from a
// staff's stream. Streams and element places are globals, so tests that loop over cases call
// TearDown and SetUp between them to get a fresh page and empty streams. Records carry a status,
// which the formatter sets to 10 once it has dealt with them.
class Formatter : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterStringTable();
        g_pageDpi = 300;
        g_scoreFormatVersion = 5;
        g_staffCount = 3;  // two staves: slots 1 and 2
        g_scoreFromTracks = 1;
        g_workElementPlaceCount = 0;
        ASSERT_TRUE(AllocatePageSymbols(&page_));
        // Two staves of the same system, with tops at 300 and 600 pixels. Each is 48 pixels high,
        // the four gaps of 12 between five lines. Staff records count from 0 but stream slots from
        // 1.
        for (int s = 0; s < 2; ++s) {
            StaffRecord& r = page_.staves[s];
            r.left = 100;
            r.top = static_cast<int16_t>(300 + 300 * s);
            r.bottom = static_cast<int16_t>(r.top + 48);
            r.lineCount = 5;
            r.systemId = 1;
            r.staffNumber = static_cast<int16_t>(s + 1);
            r.lineSpacing = 12;
        }
    }
    // Besides ending a test, this runs between the cases of a loop, so it must leave everything
    // ready for another SetUp. The stream pointers are cleared along with their lengths and
    // capacities, so no freed block is used or freed again.
    void TearDown() override {
        FreePageSymbols(&page_);
        for (int slot = 0; slot < kStreamSlots; ++slot) {
            std::free(g_workStreams[slot]);
            g_workStreams[slot] = nullptr;
            g_workStreamLengths[slot] = g_workStreamCapacities[slot] = 0;
        }
        g_workElementPlaceCount = 0;
        g_scoreFromTracks = 0;
        // The tuplet test switches this off, so it is put back to 1 here.
        g_bracketTuplets = 1;
        ResetBuildGlobals();
    }
    // The symbol is 20 pixels wide, so its centre is at x1 + 10. The step values suit an upper
    // digit of a time signature; callers change them through the returned reference.
    SymbolRecord& Symbol(int16_t type, int16_t x1, int32_t value = 0, int16_t staff = 0) {
        SymbolRecord& s = page_.symbols[page_.symbolCount++];
        s.type = type;
        s.x1 = x1;
        s.x2 = static_cast<int16_t>(x1 + 20);
        s.value = value;
        s.staff = staff;
        s.topStep = 4;
        s.bottomStep = 12;
        return s;
    }
    // One position is half a line gap, 6 pixels, and higher positions lie further up: position 15
    // gives y 324 to 336. The y is reckoned from the first staff, whatever `staff` says.
    NoteheadRecord& Head(int16_t x1, int16_t position, int16_t staff = 0) {
        NoteheadRecord& h = page_.noteheads[page_.noteheadCount++];
        h.x1 = x1;
        h.x2 = static_cast<int16_t>(x1 + 16);
        h.position = position;
        h.y1 = static_cast<int16_t>(300 + (19 - position) * 6);
        h.y2 = static_cast<int16_t>(h.y1 + 12);
        h.duration = 4;
        h.staff = staff;
        h.lineSpacing = 12;
        return h;
    }
    // The box is copied from the head, so the head must be in place first. In these tests `value`
    // is mostly an index into the page's lines, arcs, labels or marks; for a tuplet it holds
    // packed numbers.
    static void Attach(NoteheadRecord& h, int16_t code, int32_t value) {
        h.attachments[h.attachmentCount++] = Attachment{h.x1, h.x2, h.y1, h.y2, code, value};
    }
    // Slot 1's bytes after the 7-byte system-start item, without the end mark.
    static Bytes Music(int slot = 1) {
        const uint8_t* s = g_workStreams[slot];
        const int32_t n = g_workStreamLengths[slot];
        // Eight is the seven-byte start item plus the end mark, the least a staff with content can
        // have.
        EXPECT_GE(n, 8);
        EXPECT_EQ(0x87, s[0]);
        EXPECT_EQ(0x80, s[n - 1]);
        return Bytes(s + 7, s + n - 1);
    }
    PageSymbols page_{};
};

// A staff without content does not even get the system-start item. Slots beyond the two staves
// still get their end mark, so a reader finds a valid empty stream there, while slot 0 stays
// without bytes.
TEST_F(Formatter, EmptyStaffAndUnusedSlotsGetOnlyTheEndMark) {
    ASSERT_TRUE(FormatSystem(&page_, 0, 2));
    for (int slot : {1, 2, 3, 64}) {
        ASSERT_EQ(1, g_workStreamLengths[slot]) << slot;
        EXPECT_EQ(0x80, g_workStreams[slot][0]);
    }
    EXPECT_EQ(0, g_workStreamLengths[0]);
    EXPECT_EQ(0, g_workElementPlaceCount);
}

// The conversion is pixels * 127 / 300 with the fraction dropped: 100 gives 42 and 300 gives 127.
// Each value takes two bytes, low byte first.
TEST_F(Formatter, SystemStartItemCarriesSystemXAndStaffTop) {
    Symbol(1, 150);
    ASSERT_TRUE(FormatSystem(&page_, 0, 2));
    const uint8_t* s = g_workStreams[1];
    // 100 px and 300 px at 300 dpi in 1/127 inch: 42 and 127.
    EXPECT_EQ((Bytes{0x87, 4, 0, 42, 0, 127, 0}), Bytes(s, s + 7));
    EXPECT_EQ(-100, g_workElementPlaces[0].left);
    EXPECT_EQ(1, g_workStreamLengths[2]);  // staff 2 had nothing
}

TEST_F(Formatter, SymbolGoesFirstWhenItsCentreIsNotRightOfTheHead) {
    struct Case {
        int16_t symbolX1;
        bool symbolFirst;
    } cases[] = {{190, true}, {191, false}};  // centre 200 = head x1; 201 right of it
    for (const Case& c : cases) {
        // Without a fresh page the last case's records would still be in page_ and be formatted
        // again.
        TearDown();
        SetUp();
        Symbol(1, c.symbolX1, 0);
        Head(200, 15);
        ASSERT_TRUE(FormatSystem(&page_, 0, 2));
        const Bytes music = Music();
        // Two bytes for the symbol and six for a chord of one head: five of header and one for the
        // position.
        ASSERT_EQ(8u, music.size());
        EXPECT_EQ(c.symbolFirst, music[0] == 0x01) << c.symbolX1;
    }
}

// The first byte is the upper number * 8 + 3, so 12 gives 0x63 and 3 gives 0x1B. Five bits are
// left for the number, which is why it cannot pass 31.
TEST_F(Formatter, TimeSignaturesFromDigits) {
    struct Case {
        std::vector<int> top, bottom;
        Bytes expected;
    } cases[] = {{{1, 2}, {8}, {0x63, 0x04}},
                 {{3}, {4}, {0x1B, 0x05}},
                 {{4, 5}, {4}, {0x23, 0x05}}};  // 45 is above 31: the 4 alone
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        int16_t x = 150;
        // The rows are told apart by topStep, 4 above and 8 below, and digits of a row are read
        // from left to right, 20 pixels apart. The lower row starts again at x 150.
        for (int d : c.top) Symbol(static_cast<int16_t>(32 + d), x, 0).topStep = 4, x += 20;
        x = 150;
        for (int d : c.bottom) Symbol(static_cast<int16_t>(32 + d), x, 0).topStep = 8, x += 20;
        ASSERT_TRUE(FormatSystem(&page_, 0, 2));
        EXPECT_EQ(c.expected, Music());
        // The digit 5 dropped from 45 counts as dealt with too, so it cannot turn up later as a
        // stray symbol.
        for (int i = 0; i < page_.symbolCount; ++i) EXPECT_EQ(10, page_.symbols[i].status);
    }
}

// A rest's voice sits in the top two bits of its second byte: voice 1 adds 0x40, voice 2 adds
// 0x80. Type 42 gives the bytes of 4 over 4 with 0x20 added to the second.
TEST_F(Formatter, KeysRestsAndBarLines) {
    struct Case {
        int16_t type;
        int32_t value;
        int16_t voice;
        Bytes expected;
    } cases[] = {
        {16, 3, 0, {0x32}},        {17, 3, 0, {0x3A}},
        {16, 8, 0, {0x82}},  // hidden key without accidentals
        {74, 20, 1, {0x4D, 0x41}}, {66, 1, 2, {0x25, 0x81}},
        {42, 0, 0, {0x23, 0x25}},  {43, 0, 0, {0x13, 0x26}},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Symbol(c.type, 150, c.value).voice = c.voice;
        ASSERT_TRUE(FormatSystem(&page_, 0, 2));
        EXPECT_EQ(c.expected, Music()) << c.type;
    }
    // The bar line's kind is shifted left by three, so type 57 gives 9 * 8 = 72. The two bytes
    // after it are the hidden time signature, with an upper number of 0.
    for (int16_t type = 48; type <= 57; ++type) {
        TearDown();
        SetUp();
        Symbol(type, 150);
        ASSERT_TRUE(FormatSystem(&page_, 0, 2));
        EXPECT_EQ((Bytes{static_cast<uint8_t>((type - 48) << 3), 0x03, 0x80}), Music());
        // The hidden time signature sits just right of its bar line.
        EXPECT_EQ(171, g_workElementPlaces[2].left);
    }
}

// A chord's first byte is 4 + 8 * heads, here 0x14 for two. The heads are added high to low but
// written in rising order of position.
TEST_F(Formatter, HeadsAtOneXFormOneSortedChord) {
    Head(200, 20);
    Head(200, 14);
    ASSERT_TRUE(FormatSystem(&page_, 0, 2));
    EXPECT_EQ((Bytes{0x14, 0x10, 0, 0, 0, 14, 20}), Music());
    EXPECT_EQ(10, page_.noteheads[0].status);
    EXPECT_EQ(10, page_.noteheads[1].status);
}

// Heads at one x but with opposite stems cannot share a chord, so two six-byte chords are written.
// Bit 0x20 in the fifth byte of each must differ, as it follows the stem.
TEST_F(Formatter, OppositeStemsGiveAnOffsetChord) {
    Head(200, 15);
    Head(200, 14).stemDown = 1;
    ASSERT_TRUE(FormatSystem(&page_, 0, 2));
    const Bytes music = Music();
    ASSERT_EQ(12u, music.size());
    EXPECT_EQ(0x0C, music[0]);
    EXPECT_EQ(0x0C, music[6]);
    EXPECT_EQ(1, music[7] & 1);  // the second chord records the overlap
    EXPECT_NE(music[4] & 0x20, music[10] & 0x20);
    EXPECT_EQ(-1000 != page_.noteheads[1].staffTop, true);  // marks cleared
}

// Of the three heads at position 15 two are written, and of the two at 25 one. The heads left out
// are still marked as dealt with, so they do not come back as another chord.
TEST_F(Formatter, UnisonsKeepOnePerPositionInsideTheStaff) {
    for (int i = 0; i < 3; ++i) Head(200, 15);
    for (int i = 0; i < 2; ++i) Head(200, 25);
    ASSERT_TRUE(FormatSystem(&page_, 0, 2));
    const Bytes music = Music();
    ASSERT_EQ(8u, music.size());
    EXPECT_EQ(0x1C, music[0]);  // three heads
    EXPECT_EQ((Bytes{15, 15, 25}), Bytes(music.begin() + 5, music.end()));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(10, page_.noteheads[i].status);
}

// The count must fit the first byte: 4 + 31 * 8 = 252, whereas 32 heads would need 260. The 33
// heads therefore become chords of 31 and 2, and the second starts at byte 5 + 31 = 36.
TEST_F(Formatter, AChordNeverHoldsMoreThan31Heads) {
    for (int16_t p = 0; p < 32; ++p) Head(200, p);
    Head(200, 15);
    ASSERT_TRUE(FormatSystem(&page_, 0, 2));
    const Bytes music = Music();
    ASSERT_EQ(5u + 31 + 5 + 2, music.size());
    EXPECT_EQ(0x04 + 31 * 8, music[0]);
    EXPECT_EQ(0x04 + 2 * 8, music[36]);
    for (int i = 0; i < page_.noteheadCount; ++i) EXPECT_EQ(10, page_.noteheads[i].status);
}

// On a tablature staff the head's position is the string and tabValue the fret, packed as string *
// 32 + fret. Strings added as 4, 1, 2 come out as 1, 2, 4 with frets 4, 5 and 7.
TEST_F(Formatter, TablatureChordBytesAreStringAndFret) {
    page_.staves[0].staffType = 1;
    page_.staves[0].lineCount = 6;
    const int16_t strings[] = {4, 1, 2};
    for (int16_t s : strings) Head(200, s).tabValue = static_cast<uint8_t>(s + 3);
    ASSERT_TRUE(FormatSystem(&page_, 0, 2));
    const Bytes music = Music();
    ASSERT_EQ(8u, music.size());
    EXPECT_EQ((Bytes{(1 << 5) + 4, (2 << 5) + 5, (4 << 5) + 7}),
              Bytes(music.begin() + 5, music.end()));
}

// Heads are 16 pixels wide, so one from 200 to 216 overlaps one starting at 210. Despite the
// different x they form one chord of two heads.
TEST_F(Formatter, CollidingWholeNotesOfOneVoiceJoin) {
    Head(200, 14).duration = 7;
    Head(210, 15).duration = 7;
    ASSERT_TRUE(FormatSystem(&page_, 0, 2));
    EXPECT_EQ(0x14, Music()[0]);
}

// The tuplet item takes five bytes before the six of the chord. Its fourth byte holds the 3 from
// the packed value, with 0x80 added when brackets are on: 0x83 against 3.
TEST_F(Formatter, TripletAttachmentWritesATuplet) {
    for (uint8_t bracket : {1, 0}) {
        TearDown();
        SetUp();
        g_bracketTuplets = bracket;
        Attach(Head(200, 15), 192, (4 << 16) | (3 << 8) | 2);
        page_.noteheads[0].voice = 1;
        ASSERT_TRUE(FormatSystem(&page_, 0, 2));
        const Bytes music = Music();
        ASSERT_EQ(11u, music.size());
        EXPECT_EQ((Bytes{0x86, 0x20, 0x40, static_cast<uint8_t>(bracket ? 0x83 : 3), 15}),
                  Bytes(music.begin(), music.begin() + 5));
    }
}

// The line starts at 220 and ends at 180, so its own length would be negative and ten pixels are
// used instead. Fractions are dropped: 20 pixels are 3.39 and give 3, ten are 1.69 and give 1.
TEST_F(Formatter, HairpinLeftOfItsStartIsTenPixelsLong) {
    LineRecord& line = page_.lines[page_.lineCount++];
    line = LineRecord{220, 400, 180, 400, 380, 6, 1};
    Attach(Head(200, 15), 160, 0);
    ASSERT_TRUE(FormatSystem(&page_, 0, 2));
    const Bytes music = Music();
    ASSERT_GE(music.size(), 10u);
    // f = 50.8 / 300: 20 px -> 3, 20 px down -> 3, length 10 px -> 1, thickness 6 -> 1.
    EXPECT_EQ((Bytes{0x97, 7, 0, 3, 0, 3, 1, 0, 3, 1}), Bytes(music.begin(), music.begin() + 10));
}

// An arc attached with code 163 is complete at once and becomes a 0xF6 item. One attached with 162
// stays open as a 0x8E item until a later chord ends it.
TEST_F(Formatter, ArcsFromOneChord) {
    ArcRecord* arcs = page_.arcs;
    arcs[0] = ArcRecord{200, 380, 300, 380, 40, 3};
    arcs[1] = ArcRecord{200, 380, 305, 380, 40, 3};
    page_.arcCount = 2;
    NoteheadRecord& h = Head(200, 15);
    Attach(h, 163, 0);  // a slur ended at once
    ASSERT_TRUE(FormatSystem(&page_, 0, 2));
    Bytes music = Music();
    EXPECT_EQ((Bytes{0xF6, 0, 0, 40, 3}), Bytes(music.begin(), music.begin() + 5));

    TearDown();
    SetUp();
    // The arcs are written through page_ again because the pointer taken above belongs to the page
    // TearDown freed.
    page_.arcs[0] = ArcRecord{200, 380, 300, 380, 40, 3};
    page_.arcs[1] = ArcRecord{200, 380, 305, 380, 40, 3};
    page_.arcCount = 2;
    NoteheadRecord& f = Head(200, 15);
    Attach(f, 162, 0);
    // The two arcs end at 300 and 305, 5 pixels apart and less than the 16 of a head, so a single
    // five-byte arc item is left before the six-byte chord.
    Attach(f, 162, 1);  // ends within a head width of the first: merged
    ASSERT_TRUE(FormatSystem(&page_, 0, 2));
    music = Music();
    ASSERT_EQ(11u, music.size());  // one arc and the chord
    EXPECT_EQ(0x8E, music[0]);
    EXPECT_EQ(0xFF, music[1]);  // never ended: left for the span pass
}

// Five heads 40 pixels apart each open an arc, and the head at 500 ends all five with code 167.
// This would fail if an open arc's place were reused before it ended. The first arc passes the
// four other opening chords, the fifth none.
TEST_F(Formatter, FiveOpenArcsOnOneStaffAreAllWritten) {
    for (int i = 0; i < 5; ++i)
        page_.arcs[i] = ArcRecord{200, 330, int16_t(300 + 100 * i), 330, 40, 3};
    page_.arcCount = 5;
    for (int i = 0; i < 5; ++i) Attach(Head(int16_t(200 + 40 * i), 15), 162, i);
    NoteheadRecord& last = Head(500, 15);
    for (int i = 0; i < 5; ++i) Attach(last, 167, i);
    ASSERT_TRUE(FormatSystem(&page_, 0, 2));
    const Bytes music = Music();
    // Each arc spans the chords up to the last one: 4, 3, 2, 1, 0 chords counted after its own.
    std::vector<int> spans;
    // Arc items lie between chords, so they are found by their first byte and a zero two bytes on.
    // The bound leaves room for a whole five-byte item.
    for (size_t i = 0; i + 4 < music.size(); ++i)
        if (music[i] == 0x8E && music[i + 2] == 0) spans.push_back(music[i + 1]);
    EXPECT_EQ((std::vector<int>{4, 3, 2, 1, 0}), spans);
}

// The label "1" lies lower on the page than "3". It takes the low four bits and the "3" the next
// four, giving 0x31. Attaching the labels in both orders shows that their heights decide, not the
// order of attachment.
TEST_F(Formatter, FingeringOrdersDigitsFromTheLowestLabel) {
    for (int order = 0; order < 2; ++order) {
        TearDown();
        SetUp();
        LabelRecord* labels = page_.labels;
        labels[0] = LabelRecord{};
        labels[0].text[0] = u'3';
        labels[0].kind = 16;
        labels[0].y1 = 200, labels[0].y2 = 210;
        labels[1] = LabelRecord{};
        labels[1].text[0] = u'1';
        labels[1].kind = 16;
        labels[1].y1 = 220, labels[1].y2 = 230;
        page_.labelCount = 2;
        NoteheadRecord& h = Head(200, 15);
        Attach(h, 16, order);
        Attach(h, 16, 1 - order);
        ASSERT_TRUE(FormatSystem(&page_, 0, 2));
        const Bytes music = Music();
        ASSERT_GE(music.size(), 8u);
        EXPECT_EQ((Bytes{0x7F, 5, 0, 0x31, 0, 0, 0, 0}), Bytes(music.begin(), music.begin() + 8));
        // A kind of 255 marks the label as used up, so it is not written a second time as plain
        // text.
        EXPECT_EQ(255, labels[0].kind);
    }
}

// The expected bytes come from the chord parsers, each starting where the one before stopped. Text
// without a recognised root, such as "xyz", keeps two zero bytes but still gets its item.
TEST_F(Formatter, ChordSymbolItems) {
    struct Case {
        const char16_t* text;
    } cases[] = {{u"Gbm7/Db"}, {u"xyz"}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        MarkRecord& mark = page_.marks[page_.markCount++];
        mark = MarkRecord{};
        mark.diagram = 255;
        for (int i = 0; c.text[i]; ++i) mark.text[i] = c.text[i];
        Attach(Head(200, 15), 176, 0);
        ASSERT_TRUE(FormatSystem(&page_, 0, 2));
        const Bytes music = Music();
        ASSERT_EQ(16u, music.size());
        uint8_t expected[2] = {0, 0};
        WCHAR text[16] = {};
        for (int i = 0; c.text[i]; ++i) text[i] = c.text[i];
        int used = 0, ql = 0, bl = 0;
        const int root = ParseChordRoot(text, &used);
        if (root >= 0) {
            const int quality = ParseChordQuality(text + used, &ql);
            const int bass = ParseChordBass(text + used + ql, &bl);
            ASSERT_GT(quality, 0);
            ASSERT_GE(bass, 0);
            // The quality is split over both bytes: its low three bits go to the top of the first,
            // the rest to the bottom of the second. A quality of 10 would add 64 to the first byte
            // and 1 to the second.
            expected[0] = static_cast<uint8_t>(root + (quality << 5));
            expected[1] = static_cast<uint8_t>((bass << 3) + (quality >> 3));
        }
        EXPECT_EQ(0x77, music[6]);
        EXPECT_EQ(2, music[11]);  // text without a diagram
        EXPECT_EQ(expected[0], music[14]);
        EXPECT_EQ(expected[1], music[15]);
    }
}

// With no room left, the formatter still succeeds but sets the page's overflow flag, and the last
// entry of the table keeps its values.
TEST_F(Formatter, AFullPlacementTableIsReportedNotOverwritten) {
    g_workElementPlaceCount = kWorkPlaceCapacity;
    g_workElementPlaces[kWorkPlaceCapacity - 1] = WorkElementPlace{1, 2, 3, 4};
    Head(200, 15);
    ASSERT_TRUE(FormatSystem(&page_, 0, 2));
    EXPECT_EQ(1, page_.overflow);
    EXPECT_EQ(1, g_workElementPlaces[kWorkPlaceCapacity - 1].left);
}

using scorebuild_test::FailingGrower;

TEST_F(Formatter, AStreamThatCannotGrowEndsTheSystem) {
    Head(200, 15);
    // The replacement stays in force until the null below. The check between them does not stop
    // the test, so the normal grower is put back even on failure.
    SetStreamBlockGrower(FailingGrower);
    EXPECT_FALSE(FormatSystem(&page_, 0, 2));
    SetStreamBlockGrower(nullptr);
}

}  // namespace

namespace {

// A staff of every family, dumped as the score model reads it back.
TEST_F(Formatter, MixedStaffDump) {
    Symbol(1, 110, 0);                        // treble clef
    Symbol(17, 140, 2);                       // two sharps
    Symbol(35, 170, 0).topStep = 4;           // 3
    Symbol(36, 170, 0).topStep = 8;           // over 4
    // This reference is used again after more symbols are added. That works because SetUp
    // allocates the symbol array once and Symbol does not move it.
    SymbolRecord& rest = Symbol(67, 200, 1);  // dotted rest
    rest.voice = 1;
    rest.extraValue = 2.5f;
    // This head and the next share x 240 and so belong to one chord, as do the extra values set on
    // them.
    Head(240, 15);
    Head(240, 17).extraValue = 3.0f;
    Symbol(48, 280);
    Head(300, 12).duration = 6;
    Symbol(55, 340);  // final bar line

    LabelRecord& ending = page_.labels[page_.labelCount++];
    ending = LabelRecord{};
    ending.text[0] = u'1';
    ending.text[1] = u'.';
    ending.kind = 21;
    ending.x1 = 200, ending.x2 = 220, ending.y1 = 250, ending.y2 = 270, ending.baseline = 268;
    ending.style = 3;
    // The value 0 names the ending label just added, the first on the page. Adding another label
    // before it would break this link.
    rest.attachments[rest.attachmentCount++] = Attachment{200, 220, 250, 270, 27, 0};

    TextRecord& words = page_.texts[page_.textCount++];
    words = TextRecord{};
    // Copying stops at the terminating zero, and the cleared record supplies the zero after the
    // last letter.
    for (int i = 0; u"dolce"[i]; ++i) words.text[i] = u"dolce"[i];
    words.kind = 6;
    words.x1 = 236, words.x2 = 300, words.y1 = 360, words.y2 = 380, words.baseline = 378;
    Attach(page_.noteheads[0], 16, 0x1000);

    LabelRecord& title = page_.labels[page_.labelCount++];
    title = LabelRecord{};
    title.text[0] = u'T';
    title.kind = 1;
    title.x1 = 500, title.x2 = 600, title.y1 = 100, title.y2 = 140, title.baseline = 135;

    // The staff's stream and slot 0 are both dumped, then the place table, so a change to any of
    // the three shows as a difference from the stored text.
    ASSERT_TRUE(FormatSystem(&page_, 0, 2));
    std::string text = "slot 1\n" + DumpScoreStream(g_workStreams[1], g_workStreamLengths[1], 5);
    text += "slot 0\n" + DumpScoreStream(g_workStreams[0], g_workStreamLengths[0], 5);
    text += "places\n";
    for (int i = 0; i < g_workElementPlaceCount; ++i) {
        const WorkElementPlace& p = g_workElementPlaces[i];
        float tag;
        // The tag table holds the bits of a float. Copying the bytes recovers the number, where a
        // plain conversion would print the bit pattern as a value.
        std::memcpy(&tag, &g_workElementPlaceTags[i], sizeof tag);
        char line[96];
        std::snprintf(line, sizeof line, "%d: %d %d %d %d tag %g\n", i, p.left, p.right, p.top,
                      p.bottom, tag);
        text += line;
    }
    scorebuild_test::CompareWithGolden(text, "formatter_mixed.txt");
}

}  // namespace
