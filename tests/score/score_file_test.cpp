/*
 * Saves scores to disk, loads them back and compares the model, or the raw bytes, with what went
 * in. Most tests build the same small sample through the fixture, write it with WriteScoreFile and
 * read it with ReadScoreFile, often clearing the model in between so that leftovers cannot pass
 * for loaded data. The refusal tests take a snapshot of the model first and expect it unchanged
 * after a failed read. All of this works on global score state, so a test must set its flags, page
 * counts and streams before the call that uses them.
 */
#include "score/doc/score_file.h"

#include <algorithm>
#include <cstring>

#include "doc_fixture.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "score/elements.h"
#include "score/score_session.h"
#include "support/file_size_limit.h"
#include "support/score_fixture.h"
#include "unicode/utils/str.h"

namespace {

using namespace score_test;

// Offsets of the "Varoduzu" file's fixed header fields.
constexpr size_t kVersionAt = 9 + 18;
// The two leading strings take 9 and 18 bytes with their terminators, which puts the version at
// byte 27, the page width at 28 and the slot count at 35. A backup has a shorter first string, so
// these offsets do not fit it.
constexpr size_t kPageWidthAt = kVersionAt + 1;
constexpr size_t kSlotCountAt = kPageWidthAt + 7;

// The count must not be larger than the vector, since the end iterator is computed without a
// check.
std::vector<uint8_t> Prefix(const std::vector<uint8_t>& bytes, size_t count) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + count);
}

// True when a box shown after the first `from` boxes held part.
bool Shown(const std::u16string& part, size_t from = 0) {
    const auto boxes = platform::testing::MessageBoxes();
    for (size_t i = from; i < boxes.size(); ++i) {
        if (boxes[i].text.find(part) != std::u16string::npos) return true;
    }
    return false;
}

TEST_F(ScoreDocument, WrittenReadAndWrittenAgainByteForByte) {
    BuildSampleScore();
    const std::u16string first = InFolder(u"Song 12.opt");
    const std::u16string second = InFolder(u"again.opt");
    // After the path come quiet, target, backup header, undo mode and the wanted version, where 0
    // leaves the version to the writer. ReadScoreFile takes undo mode and then whether a backup
    // header is expected.
    ASSERT_TRUE(WriteScoreFile(first.c_str(), false, 0, false, false, 0));
    const std::vector<uint8_t> written = ReadHostFile(first);
    ASSERT_GT(written.size(), 100u);
    // The 28 bytes compared are both strings, 9 + 18, and the version byte 5.
    EXPECT_EQ(0, memcmp(written.data(), "Varoduzu\0Orlevant Glyphora\0\x05", 28));
    // Sizes are stored halved and rounded up, low byte first: the sample's width of 2101 becomes
    // 1051.
    EXPECT_EQ(written[kPageWidthAt] | written[kPageWidthAt + 1] << 8, 1051);
    EXPECT_FALSE(FileExists(first + u"~new"));

    const std::vector<std::vector<uint8_t>> before = Snapshot().streams;
    ClearModel();
    ASSERT_TRUE(ReadScoreFile(first.c_str(), false, false));
    EXPECT_EQ(g_pageWidth, 2102) << "halved on writing, doubled on reading";
    EXPECT_EQ(g_printPageWidth, 2102);
    EXPECT_EQ(g_staffSpace, 70);
    EXPECT_EQ(g_staffCount, 3);
    EXPECT_EQ(g_pageCount, 2);
    EXPECT_EQ(g_currentPage, 1);
    EXPECT_EQ(g_scoreFormatVersion, 5);
    for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(Stream(slot), before[slot]) << "slot " << slot;
    for (int slot = 3; slot < kStreamSlots; ++slot) {
        // Slots beyond the score's three are filled with an empty stream of the same page count.
        // The sample has two pages, hence two pairs of system end and page end before the closing
        // 0x90.
        EXPECT_EQ(Stream(slot), (std::vector<uint8_t>{0x80, 0x88, 0x80, 0x88, 0x90}));
        EXPECT_GE(g_staffStreamCapacities[slot], 5 + kStreamSlack);
    }
    EXPECT_EQ(std::u16string(g_staffNames[1]), u"Fl\u00f6te");
    EXPECT_EQ(std::u16string(g_staffNames[2]).size(), size_t{kStaffNameUnits});
    EXPECT_EQ(g_staffNames[2][0], u'\u4e50');
    EXPECT_EQ(g_staffLineCount[2], 6);
    EXPECT_EQ(g_staffTablature[2], 1);
    EXPECT_EQ(g_staffSmall[1], 1);
    EXPECT_EQ(g_staffReserved[0][1], 17);
    EXPECT_EQ(g_staffReserved[1][1], 31);
    EXPECT_EQ(g_staffReserved[2][1], 9);
    EXPECT_EQ(g_pageKeys[2], 0x5678);
    EXPECT_EQ(g_pageDataStamps[1], 11);
    EXPECT_EQ(g_pageLinks[2].id, 40);
    EXPECT_EQ(g_pageLinks[2].dpi, 300);
    EXPECT_EQ(std::u16string(g_scorePath), first);
    // The title loses the trailing number as well as the extension, while the score name below
    // keeps the number.
    EXPECT_EQ(std::u16string(g_scoreTitle), u"Song");
    EXPECT_EQ(std::u16string(g_scoreNames[0]), u"Song 12");
    EXPECT_EQ(std::u16string(g_recentFiles[0]), first);

    ASSERT_TRUE(WriteScoreFile(second.c_str(), false, 0, false, false, 0));
    // The bytes agree although the width in memory went from 2101 to 2102, because both are stored
    // as 1051.
    EXPECT_EQ(ReadHostFile(second), written);
}

TEST_F(ScoreDocument, PageDataTravelsInTheFile) {
    BuildSampleScore();
    const std::u16string path = InFolder(u"pages.opt");
    ASSERT_TRUE(WriteScoreFile(path.c_str(), true, 0, false, false, 0));
    // The page files are deleted between writing and reading, so their return proves that the
    // score file carried their contents. The file name holds the page's id in hex: id 40 is
    // Data0028.
    _wremove(Shared(u"TDir0000\\Data0003").c_str());
    _wremove(Shared(u"TDir0001\\Data0028").c_str());
    ASSERT_TRUE(ReadScoreFile(path.c_str(), false, false));
    EXPECT_EQ(ReadHostFile(Shared(u"TDir0000\\Data0003")),
              (std::vector<uint8_t>{7, 0, 0, 0, 1, 2, 3}));
    EXPECT_EQ(ReadHostFile(Shared(u"TDir0001\\Data0028")), (std::vector<uint8_t>{9, 9}));
}

TEST_F(ScoreDocument, MissingPageDataIsWrittenAsAnEmptyPage) {
    BuildSampleScore();
    _wremove(Shared(u"TDir0001\\Data0028").c_str());
    const std::u16string path = InFolder(u"empty page.opt");
    ASSERT_TRUE(WriteScoreFile(path.c_str(), true, 0, false, false, 0));
    const std::vector<uint8_t> bytes = ReadHostFile(path);
    // The block opens with its header length 8, which covers the id 40, the dpi 0x012C = 300 and
    // the key 0x5678, in 2 + 2 + 4 bytes. The data length 12 follows in four bytes, then the 12
    // bytes that stand for an empty page.
    const uint8_t tail[] = {8, 0, 40, 0, 0x2C, 0x01, 0x78, 0x56, 0, 0, 12, 0, 0,
                            0, 0, 1,  0, 0,    0,    0,    0,    0, 0, 0,  0, 0};
    ASSERT_GT(bytes.size(), sizeof tail);
    EXPECT_EQ(0, memcmp(bytes.data() + bytes.size() - sizeof tail, tail, sizeof tail));
}

TEST_F(ScoreDocument, DuplicatePageIdsAreMadeUnique) {
    BuildSampleScore();
    // Both pages now name id 3 and so share one data file. After the round trip the second has the
    // next id, 4, and its own copy of the same seven bytes, so neither page loses its data.
    g_pageLinks[2].id = 3;
    const std::u16string path = InFolder(u"dup.opt");
    ASSERT_TRUE(WriteScoreFile(path.c_str(), true, 0, false, false, 0));
    ASSERT_TRUE(ReadScoreFile(path.c_str(), false, false));
    EXPECT_EQ(g_pageLinks[1].id, 3);
    EXPECT_EQ(g_pageLinks[2].id, 4);
    EXPECT_EQ(ReadHostFile(Shared(u"TDir0000\\Data0004")),
              (std::vector<uint8_t>{7, 0, 0, 0, 1, 2, 3}));
}

TEST_F(ScoreDocument, BackupHeaderCarriesTheFillerAndIsExpectedByName) {
    BuildSampleScore();
    const std::u16string plain = InFolder(u"plain.opt");
    const std::u16string backup = Shared(u"_BackupFile_");
    ASSERT_TRUE(WriteScoreFile(plain.c_str(), true, 0, false, false, 0));
    ASSERT_TRUE(WriteScoreFile(backup.c_str(), true, 0, true, false, 0));
    const std::vector<uint8_t> a = ReadHostFile(plain), b = ReadHostFile(backup);
    // The first string shrinks from 9 bytes to 7, and 13 filler bytes are added beyond the version
    // byte.
    EXPECT_EQ(b.size(), a.size() - 9 + 7 + 13);
    EXPECT_EQ(0, memcmp(b.data(), "Backup\0Orlevant Glyphora\0\x05", 26));

    const ModelSnapshot kept = Snapshot();
    // The caller's expectation must match the header in both directions: a plain file is refused
    // as a backup and a backup as a plain file. Each refusal shows one box and leaves the model
    // alone.
    EXPECT_FALSE(ReadScoreFile(plain.c_str(), false, true));
    EXPECT_FALSE(ReadScoreFile(backup.c_str(), false, false));
    EXPECT_EQ(platform::testing::MessageBoxes().size(), 2u);
    EXPECT_TRUE(Shown(u"not a file produced by Glyphora"));
    EXPECT_EQ(Snapshot(), kept);

    ClearModel();
    ASSERT_TRUE(ReadScoreFile(backup.c_str(), false, true));
    EXPECT_EQ(g_staffCount, 3);
    EXPECT_EQ(g_scorePath[0], 0) << "a backup does not become the score's path";
    EXPECT_EQ(g_recentFileCount, 0);
}

TEST_F(ScoreDocument, EveryTruncatedFileIsRefusedAndTheScoreKept) {
    BuildSampleScore();
    const std::u16string good = InFolder(u"good.opt");
    const std::u16string cut = InFolder(u"cut.opt");
    ASSERT_TRUE(WriteScoreFile(good.c_str(), true, 0, false, false, 0));
    const std::vector<uint8_t> bytes = ReadHostFile(good);
    ASSERT_TRUE(ReadScoreFile(good.c_str(), false, false));
    const ModelSnapshot kept = Snapshot();
    // Every cut inside the fixed header and the first stream, then a stride
    // through the rest, and every cut of the last page block.
    std::vector<size_t> sizes;
    for (size_t size = 0; size < bytes.size(); ++size) {
        // The last test covers the final 39 cuts, enough for the sample's two page blocks of 21
        // and 16 bytes. It adds 40 to the size because subtracting it from an unsigned length
        // would wrap for a shorter file.
        if (size < 120 || size % 11 == 0 || size + 40 > bytes.size()) sizes.push_back(size);
    }
    for (size_t size : sizes) {
        WriteHostFile(cut, Prefix(bytes, size));
        EXPECT_FALSE(ReadScoreFile(cut.c_str(), false, false)) << "cut at " << size;
        // This one is an ASSERT because all cuts share one model: once a read has changed it, the
        // comparisons after it would fail too and hide which cut was to blame.
        ASSERT_EQ(Snapshot(), kept) << "cut at " << size;
    }
    EXPECT_TRUE(Shown(u"not a file produced by Glyphora"));
}

// Offsets found by walking the sample file: the first stream's length field.
size_t FirstStreamLengthAt(const std::vector<uint8_t>& bytes) {
    // The slot count takes one byte and the descriptor three, so the first name starts at byte 39.
    size_t at = kSlotCountAt + 1 + 3;  // slot 0's descriptor
    for (int name = 0; name < 2; ++name) {
        while (bytes[at] | bytes[at + 1]) at += 2;
        // A name is stored in 16-bit units and ends with a zero unit. The loop looks at both bytes
        // of a unit together, since a Latin letter has a zero high byte that would otherwise end
        // the name early. It has no other stop, so the bytes must come from an intact file.
        at += 2;
    }
    return at;
}

// The change is made in place on a copy of the good file, and the message is a part of the text
// that the refusal must show. The change is held as a plain function pointer, so the lambdas in
// the table cannot capture and reach the offsets through the constants above.
struct Damage {
    const char* what;
    // Changes the good file; returns false to skip.
    void (*apply)(std::vector<uint8_t>&);
    const char16_t* message;
};

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    // The low byte goes first, so 0x10000 is stored as 0, 0, 1, 0. Four bytes must exist from the
    // given offset on.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The last page block of the sample: header 8, id, dpi, key, length 2, data.
constexpr size_t kLastBlockFromEnd = 2 + 4 + 4 + 2 + 2 + 2;

TEST_F(ScoreDocument, DamagedLengthsAndCountsAreRefused) {
    // Versions run up to 5 and slots up to 63, so 6 and 64 are the first values past the limits. A
    // length of 0xFFFFFFFF is -1 when taken as signed and can wrap when added to an offset. For
    // the block count, the offset steps back over the last block (16 bytes), the one before it (14
    // + 7) and the count itself (4), and 3 is one more than the sample's pages. A high byte of
    // 0x40 turns the header length 8 into 0x4008, far past the end of the file.
    const Damage cases[] = {
        {"unknown version", [](auto& b) { b[kVersionAt] = 6; }, u"not a file produced"},
        {"version 0", [](auto& b) { b[kVersionAt] = 0; }, u"not a file produced"},
        {"64 slots", [](auto& b) { b[kSlotCountAt] = 64; }, u"more staves"},
        {"255 slots", [](auto& b) { b[kSlotCountAt] = 255; }, u"more staves"},
        {"stream length past the end",
         [](auto& b) { PutU32(b, FirstStreamLengthAt(b), 0x7FFFFFF0); }, u"not a file produced"},
        {"stream length of 4 GiB - 1",
         [](auto& b) { PutU32(b, FirstStreamLengthAt(b), 0xFFFFFFFF); }, u"not a file produced"},
        {"element cut by its stream's length",
         [](auto& b) {
             const size_t at = FirstStreamLengthAt(b);
             PutU32(b, at, 2);  // the title item claims 11 bytes
         },
         u"not a file produced"},
        {"seven staff lines", [](auto& b) { b[kSlotCountAt + 3] |= 0x1C; }, u"not a file produced"},
        {"block count above the pages",
         [](auto& b) { PutU32(b, b.size() - kLastBlockFromEnd - (2 + 2 + 2 + 4 + 4 + 7) - 4, 3); },
         u"not a file produced"},
        {"page data length past the end", [](auto& b) { PutU32(b, b.size() - 6, 0x10000); },
         u"not a file produced"},
        {"block header shorter than 8", [](auto& b) { b[b.size() - kLastBlockFromEnd] = 7; },
         u"not a file produced"},
        {"block header skipping past the end",
         [](auto& b) { b[b.size() - kLastBlockFromEnd + 1] = 0x40; }, u"not a file produced"},
        {"banner without its end", [](auto& b) { b.resize(20); }, u"not a file produced"},
        {"header too long", [](auto& b) { b[8] = 'x'; }, u"not a file produced"},
    };
    BuildSampleScore();
    const std::u16string good = InFolder(u"good.opt");
    const std::u16string bad = InFolder(u"bad.opt");
    ASSERT_TRUE(WriteScoreFile(good.c_str(), true, 0, false, false, 0));
    const std::vector<uint8_t> bytes = ReadHostFile(good);
    ASSERT_TRUE(ReadScoreFile(good.c_str(), false, false));
    const ModelSnapshot kept = Snapshot();
    for (const Damage& d : cases) {
        std::vector<uint8_t> damaged = bytes;
        d.apply(damaged);
        WriteHostFile(bad, damaged);
        // Nearly all cases expect the same text, so the boxes already shown are counted first.
        // Otherwise a box from an earlier case would satisfy the check.
        const size_t boxes = platform::testing::MessageBoxes().size();
        EXPECT_FALSE(ReadScoreFile(bad.c_str(), false, false)) << d.what;
        EXPECT_TRUE(Shown(d.message, boxes)) << d.what;
        EXPECT_EQ(Snapshot(), kept) << d.what;
    }
}

TEST_F(ScoreDocument, SixtyThreeSlotsLoad) {
    BuildSampleScore();
    g_staffCount = kMaxFileSlots;
    const std::u16string path = InFolder(u"wide.opt");
    ASSERT_TRUE(WriteScoreFile(path.c_str(), true, 0, false, false, 0));
    ClearModel();
    ASSERT_TRUE(ReadScoreFile(path.c_str(), false, false));
    EXPECT_EQ(g_staffCount, 63);
    // With 63 slots the last one in the file is 62. Slot 63 lies beyond it and is given the same
    // empty two-page stream.
    EXPECT_EQ(Stream(62), (std::vector<uint8_t>{0x80, 0x88, 0x80, 0x88, 0x90}));
    EXPECT_EQ(Stream(63), (std::vector<uint8_t>{0x80, 0x88, 0x80, 0x88, 0x90}));
}

TEST_F(ScoreDocument, MoreThanFourHundredPagesAreRefused) {
    g_staffCount = 2;
    std::vector<uint8_t> pages;
    for (int p = 0; p < 400; ++p) pages.insert(pages.end(), {0x80, 0x88});
    // This is page 401, one more than the limit.
    pages.insert(pages.end(), {0x80, 0x88, 0x90});
    SetStream(0, {0x88, 0x90});
    SetStream(1, pages);
    g_pageCount = 1;  // the writer writes page blocks for the pages it is told of
    const std::u16string path = InFolder(u"long.opt");
    ASSERT_TRUE(WriteScoreFile(path.c_str(), true, 0, false, false, 0));
    ClearModel();
    // The score to be kept is a single short page, so pieces of the long one would show up in the
    // comparison.
    SetStream(1, {0x80, 0x88, 0x90});
    const ModelSnapshot kept = Snapshot();
    EXPECT_FALSE(ReadScoreFile(path.c_str(), false, false));
    EXPECT_TRUE(Shown(u"more pages in this score"));
    EXPECT_EQ(Snapshot(), kept);
}

TEST_F(ScoreDocument, MissingFileShowsCannotOpen) {
    EXPECT_FALSE(ReadScoreFile(InFolder(u"none.opt").c_str(), false, false));
    EXPECT_TRUE(Shown(u"Cannot open "));
}

TEST_F(ScoreDocument, UnsavedScoreAsksFirstAndCancelKeepsIt) {
    BuildSampleScore();
    const std::u16string path = InFolder(u"other.opt");
    ASSERT_TRUE(WriteScoreFile(path.c_str(), true, 0, false, false, 0));
    // Cleared after the write, so that the read finds an unsaved score and has to ask.
    g_scoreIsSaved = 0;
    const ModelSnapshot kept = Snapshot();
    platform::testing::AnswerMessageBox(IDCANCEL);
    EXPECT_FALSE(ReadScoreFile(path.c_str(), false, false));
    EXPECT_TRUE(Shown(u"save the existing created score first"));
    EXPECT_EQ(Snapshot(), kept);
    // Answering No gives up the unsaved score and loads the file, which leaves the score marked as
    // saved.
    platform::testing::AnswerMessageBox(IDNO);
    EXPECT_TRUE(ReadScoreFile(path.c_str(), false, false));
    EXPECT_EQ(g_scoreIsSaved, 1);
}

TEST_F(ScoreDocument, UndoModeKeepsNamesAndPage) {
    BuildSampleScore();
    const std::u16string path = Shared(u"Undo0000");
    // An undo state is written with the backup header, so the read below has to expect one.
    ASSERT_TRUE(WriteScoreFile(path.c_str(), true, 0, true, true, 0));
    g_currentPage = 2;
    Text_Copy(g_scorePath, MAX_PATH, u"Z:\\kept.opt");
    SetStream(1, {0x80, 0x88, 0x90});
    ASSERT_TRUE(ReadScoreFile(path.c_str(), true, true));
    EXPECT_EQ(g_currentPage, 2);
    EXPECT_EQ(std::u16string(g_scorePath), u"Z:\\kept.opt");
    // The stream was cut to 3 bytes after the write, so a length of 70 shows that the music did
    // come back while the path and page stayed.
    EXPECT_EQ(g_staffStreamLengths[1], 70);
    EXPECT_TRUE(FileExists(path)) << "undo mode leaves the undo files alone";
}

// A document halves sizes and Item coordinates, so an odd one comes back one
// unit larger; an undo state must bring the score back as it was.
TEST_F(ScoreDocument, AnUndoStateBringsBackOddPositionsAndSizesWhereADocumentRoundsThem) {
    BuildSampleScore();
    g_pageHeight = 2969;
    g_staffSpace = 65;
    g_staffLength = 1811;
    // The title at (201, 101), the page number at (801, 16).
    SetStream(0, {0x2F, 0x08, 0x00, 201,  0,    101,  0,    u'O', 0, u'p', 0,   0x88,
                  0xA7, 0x06, 0x00, 0x21, 0x03, 0x10, 0x00, u'2', 0, 0x88, 0x90});
    // The streams were set directly, so the page count has to be brought in line with them before
    // writing.
    ASSERT_TRUE(CountScorePages());
    const std::vector<std::vector<uint8_t>> streams = Snapshot().streams;

    const std::u16string undo = Shared(u"Undo0000");
    ASSERT_TRUE(WriteScoreFile(undo.c_str(), true, 0, true, true, 0));
    ClearModel();
    ASSERT_TRUE(ReadScoreUndoState(undo.c_str()));
    EXPECT_EQ(Snapshot().streams, streams);
    EXPECT_EQ(g_pageWidth, 2101);
    EXPECT_EQ(g_pageHeight, 2969);
    EXPECT_EQ(g_staffSpace, 65);
    EXPECT_EQ(g_staffLength, 1811);

    const std::u16string document = InFolder(u"odd.opt");
    ASSERT_TRUE(WriteScoreFile(document.c_str(), true, 0, false, false, 0));
    ASSERT_TRUE(ReadScoreFile(document.c_str(), false, false));
    EXPECT_EQ(g_pageWidth, 2102);
    EXPECT_EQ(g_pageHeight, 2970);
    EXPECT_EQ(g_staffSpace, 66);
    EXPECT_EQ(g_staffLength, 1812);
    // The title's position is two 16-bit values behind its first three bytes. On the way through a
    // document, 201 is stored as 101 and comes back as 202, and 101 goes by way of 51 to 102.
    EXPECT_EQ(Prefix(Stream(0), 7), (std::vector<uint8_t>{0x2F, 0x08, 0x00, 202, 0, 102, 0}));
}

TEST_F(ScoreDocument, ReadingOutsideUndoModeDeletesTheUndoFiles) {
    BuildSampleScore();
    // The writer does not create folders, so this one must exist before the undo file is written
    // into it.
    _wmkdir(Shared(u"Undo").c_str());
    ASSERT_TRUE(WriteScoreFile(Shared(u"Undo\\Undo0000").c_str(), true, 0, true, true, 0));
    const std::u16string path = InFolder(u"doc.opt");
    ASSERT_TRUE(WriteScoreFile(path.c_str(), true, 0, false, false, 0));
    ASSERT_TRUE(ReadScoreFile(path.c_str(), false, false));
    EXPECT_FALSE(FileExists(Shared(u"Undo\\Undo0000")));
}

TEST_F(ScoreDocument, VersionTwoKeepsItsLayoutNarrowNamesAndFoldsVoices) {
    g_scoreFormatVersion = 2;
    g_staffCount = 2;
    Text_Copy(g_staffNames[1], kStaffNameUnits + 1, u"Fl\u00f6te");
    SetStream(0, {0x88, 0x90});
    // chord in voice 3, rest in voice 2, tuplet in voice 3, a narrow lyric (dx 4, dy 6)
    SetStream(1, {0x0C, 0x14, 0x00, 0x00, 0x18, 0x10, 0x55, 0x80, 0x86, 0x20, 0xC0,
                  3,    15,   0x0F, 0x04, 0x04, 0x06, 'l',  'a',  0x80, 0x88, 0x90});
    ASSERT_TRUE(CountScorePages());
    const std::u16string path = InFolder(u"old.opt");
    ASSERT_TRUE(WriteScoreFile(path.c_str(), true, 0, false, false, 5));
    const std::vector<uint8_t> bytes = ReadHostFile(path);
    EXPECT_EQ(bytes[kVersionAt], 2) << "version 2 streams cannot be written newer";
    // Version 2 stores one byte per character and a single zero at the end. A name in 16-bit units
    // would have a zero after each of these letters and would not match.
    const uint8_t name[] = {'F', 'l', 0xF6, 't', 'e', 0};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), name, name + 6), bytes.end());

    ClearModel();
    ASSERT_TRUE(ReadScoreFile(path.c_str(), false, false));
    EXPECT_EQ(g_scoreFormatVersion, 2);
    EXPECT_EQ(std::u16string(g_staffNames[1]), u"Fl\u00f6te");
    // Voices folded to 0; showing page 1 lays its bar out again, so the
    // lyric left behind the bar's last symbol goes back to the chord it
    // belongs to, its offset measured from there.
    EXPECT_EQ(Stream(1), (std::vector<uint8_t>{0x0C, 0x14, 0x00, 0x00, 0x00, 0x10, 0x0F, 0x04,
                                               0x00, 0x06, 'l',  'a',  0x55, 0x00, 0x86, 0x20,
                                               0x00, 3,    15,   0x80, 0x88, 0x90}));
}

TEST_F(ScoreDocument, ChosenVersionFollowsQuietUndoTargetAndArgument) {
    BuildSampleScore();
    const std::u16string path = InFolder(u"v.opt");
    struct Case {
        bool quiet, undo;
        int target, version;
        uint8_t expected;
    } cases[] = {
        {false, false, 0, 0, 5}, {false, false, 0, 4, 4}, {false, false, 0, 3, 3},
        {true, false, 0, 4, 5},  {false, true, 0, 3, 5},  {false, false, 2, 3, 5},
        {false, false, 0, 1, 3}, {false, false, 0, 9, 5},
    };
    // The version argument counts only for a save that is not quiet, not for undo and has target
    // 0. It is then held to 3 to 5, so 1 gives 3 and 9 gives 5, while 0 means 5. Each write
    // replaces the file of the case before.
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteScoreFile(path.c_str(), c.quiet, c.target, false, c.undo, c.version));
        EXPECT_EQ(ReadHostFile(path)[kVersionAt], c.expected)
            << c.quiet << c.undo << c.target << c.version;
    }
}

TEST_F(ScoreDocument, VersionFourFileReadsBackWithoutNewerElements) {
    BuildSampleScore();
    const std::u16string path = InFolder(u"v4.opt");
    ASSERT_TRUE(WriteScoreFile(path.c_str(), true, 0, false, false, 0));
    ASSERT_TRUE(WriteScoreFile(path.c_str(), false, 0, false, false, 4));
    ClearModel();
    ASSERT_TRUE(ReadScoreFile(path.c_str(), false, false));
    EXPECT_EQ(g_scoreFormatVersion, 5) << "versions 3 and above become 5 in memory";
    const std::vector<uint8_t> slot1 = Stream(1);
    EXPECT_EQ(std::count(slot1.begin(), slot1.end(), 0x48), 1) << "only the chord's byte 4 is 0x48";
    EXPECT_EQ(slot1.size(), 70u);
}

TEST_F(ScoreDocument, PageIndexIsWrittenAfterASave) {
    BuildSampleScore();
    // Four different bytes make the byte order visible: the counter ends the index file as 4, 3,
    // 2, 1.
    g_pageStoreCounter = 0x01020304;
    ASSERT_TRUE(WriteScoreFile(InFolder(u"i.opt").c_str(), false, 0, false, false, 0));
    EXPECT_EQ(ReadHostFile(Shared(u"!Index")),
              (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0x0F, 5, 0, 0, 0, 0, 4, 3, 2, 1}));
}

TEST_F(ScoreDocument, TitlesFromPaths) {
    struct Case {
        const char16_t* path;
        const char16_t* title;
    } cases[] = {
        {u"Z:\\a\\Song 12.opt", u"Song"},
        {u"Z:\\a\\My 'tune'.opt", u"My _tune_"},
        {u"Z:\\a\\x.tar.gz", u"x.tar"},
        {u"Z:\\a\\2024", u""},
        {u"plain", u"plain"},
        {u"Z:\\a\\b\"c:d.opt", u"b_c_d"},
    };
    for (const Case& c : cases) {
        WCHAR title[MAX_PATH];
        ScoreTitleFromPath(title, MAX_PATH, c.path);
        // The label is built from the first four units of the path, so a path added to the table
        // needs at least four.
        EXPECT_EQ(std::u16string(title), c.title) << std::string(c.path, c.path + 4);
    }
}

using test_support::FileSizeLimit;

TEST_F(ScoreDocument, FailedWriteKeepsTheOldFile) {
    BuildSampleScore();
    const std::u16string path = InFolder(u"keep.opt");
    ASSERT_TRUE(WriteScoreFile(path.c_str(), false, 0, false, false, 0));
    const std::vector<uint8_t> good = ReadHostFile(path);
    // The flag is cleared so that a failed write which still marked the score as saved would be
    // noticed.
    g_scoreIsSaved = 0;
    std::vector<uint8_t> longer(4000, 0x00);
    longer.insert(longer.end(), {0x80, 0x88, 0x90});
    SetStream(1, longer);
    {
        // The stream is over 4000 bytes long, so the write has to fail partway under a limit of
        // 200. The inner scope lifts the limit again before the files are checked.
        FileSizeLimit limit(200);
        EXPECT_FALSE(WriteScoreFile(path.c_str(), false, 0, false, false, 0));
    }
    EXPECT_EQ(ReadHostFile(path), good);
    EXPECT_FALSE(FileExists(path + u"~new"));
    EXPECT_FALSE(FileExists(path + u"~old"));
    EXPECT_EQ(g_scoreIsSaved, 0) << "a failed save is not a save";
}

TEST_F(ScoreDocument, WriteIntoAMissingFolderFails) {
    BuildSampleScore();
    EXPECT_FALSE(WriteScoreFile(InFolder(u"gone\\x.opt").c_str(), false, 0, false, false, 0));
    EXPECT_FALSE(FileExists(InFolder(u"gone")));
}

TEST_F(ScoreDocument, StaleTemporaryFilesDoNotBlockASave) {
    BuildSampleScore();
    const std::u16string path = InFolder(u"s.opt");
    // The target and both side files already exist with contents that are no score. The save must
    // replace the first and leave neither of the others behind.
    WriteHostFile(path, {1, 2, 3});
    WriteHostFile(path + u"~new", {4});
    WriteHostFile(path + u"~old", {5});
    ASSERT_TRUE(WriteScoreFile(path.c_str(), true, 0, false, false, 0));
    EXPECT_GT(ReadHostFile(path).size(), 100u);
    EXPECT_FALSE(FileExists(path + u"~new"));
    EXPECT_FALSE(FileExists(path + u"~old"));
}

}  // namespace
