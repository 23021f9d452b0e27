/*
 * Checks the note record reader and writer by writing notes to bytes and reading them back, in the
 * newest form, in the undo form and in the forms used before versions 51 and 52. Some bytes are
 * built or patched by hand to pin the stored layout, so these tests use fixed offsets that have to
 * change together with the record. WriteNote turns a record into bytes; the fixture's Read loads
 * bytes into read_ and keeps the number of unused bytes in left_. The last tests go through a
 * buffered file and feed cut or changed data to the readers.
 */
#include "model/io/note_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "model/contour.h"
#include "model/globals.h"
#include "model/io/contour_io.h"
#include "model/io/record_dump.h"
#include "model/record_io_fixture.h"
#include "platform/win32.h"
#include "unicode/utils/file.h"

namespace model_test {
namespace {

const std::u16string kUnexpected = u"There was an unexpected problem opening this file.";

Bytes WriteNote(const NoteRecord& note, bool undoMode = false) {
    RecordWriter out;
    WriteNoteRecord(out, &note, undoMode);
    return out.bytes();
}

// Anything a test attaches to written_ is released in TearDown, so a test must not free it as
// well.
class NoteRecords : public ModelTest {
protected:
    void TearDown() override {
        ReleaseNote(written_);
        ReleaseNote(read_);
        ModelTest::TearDown();
    }
    // Can be called many times in one test: it first releases what the previous call loaded, also
    // after a failed read, and clears read_ so that old values cannot satisfy a check. left_ is
    // set on failure too; 0 after a success shows that the reader used the whole record.
    bool Read(const Bytes& bytes, int32_t version = kNewestProjectVersion, bool undoMode = false,
              uint32_t format = kContourFormat) {
        ReleaseNote(read_);
        std::memset(&read_, 0, sizeof read_);
        RecordReader in = ReaderOver(bytes);
        const bool ok = ReadNoteRecord(in, &read_, version, undoMode, format);
        left_ = in.left();
        return ok;
    }

    NoteRecord written_{};
    NoteRecord read_{};
    uint64_t left_ = 0;
};

TEST_F(NoteRecords, RoundTripKeepsEveryChordEntry) {
    FillRichNote(written_);
    const Bytes first = WriteNote(written_);
    ASSERT_TRUE(Read(first));
    EXPECT_EQ(0u, left_);
    ASSERT_EQ(3, read_.chordCount);
    EXPECT_EQ(written_.chord[2].frequency, read_.chord[2].frequency);
    EXPECT_EQ(nullptr, read_.chord[2].contour);
    ASSERT_NE(nullptr, read_.chord[1].contour);
    EXPECT_NE(read_.chord[0].contour->id, read_.chord[1].contour->id);
    // Comparing the bytes of a second write covers stored fields that have no check of their own
    // here.
    EXPECT_EQ(first, WriteNote(read_));
    CompareWithGolden(DumpNoteRecord(read_, ""), "note.txt");
}

TEST_F(NoteRecords, UndoModeStoresContourIds) {
    FillRichNote(written_);
    // Different ids, 17 here and 4242 in the second entry, would expose entries that were mixed
    // up.
    written_.chord[0].contour->id = 17;
    const Bytes bytes = WriteNote(written_, true);
    ASSERT_TRUE(Read(bytes, kNewestProjectVersion, true));
    EXPECT_EQ(0u, left_);
    // In undo mode a contour is stored as its id alone, so the contour pointers stay null after
    // reading. The third entry has no contour, which is marked by an id with all bits set.
    EXPECT_EQ(17u, read_.chord[0].contourId);
    EXPECT_EQ(4242u, read_.chord[1].contourId);
    EXPECT_EQ(0xFFFFFFFFu, read_.chord[2].contourId);
    for (int e = 0; e < 3; ++e) EXPECT_EQ(nullptr, read_.chord[e].contour);
    // Entries start after eight times and the count; each is 80 bytes with
    // its id after frequency, pitch and level.
    uint32_t stored;
    // The times take 8 * 4 bytes and the count 4, which makes 36. Two entries add 160 and three
    // fields 12, so the third entry's id is at 208.
    std::memcpy(&stored, bytes.data() + 36 + 2 * 80 + 12, 4);
    EXPECT_EQ(0xFFFFFFFFu, stored);
}

TEST_F(NoteRecords, PartCounts) {
    struct Case {
        int32_t rhythm, notation;
        uint32_t storedRhythm, storedNotation;
        int32_t readRhythm, readNotation;
    };
    // A rhythm count of -1 is stored as 0 and comes back as 0, while a notation count of -1 keeps
    // its value in both directions.
    for (const Case& c :
         {Case{-1, -1, 0, 0xFFFFFFFF, 0, -1}, Case{0, 0, 0, 0, 0, 0}, Case{1, 2, 1, 2, 1, 2}}) {
        std::memset(&written_, 0, sizeof written_);
        written_.rhythmPartCount = c.rhythm;
        written_.notationPartCount = c.notation;
        const Bytes bytes = WriteNote(written_);
        // The counts follow the eight times, the entry count, scoreWord and scoreByte.
        uint32_t stored;
        std::memcpy(&stored, bytes.data() + 44, 4);
        EXPECT_EQ(c.storedRhythm, stored);
        // A part without extra data takes 37 bytes, so with one rhythm part the notation count is
        // at 48 + 37 = 85. With a count of -1 no part is stored, and std::max keeps the offset at
        // 48 instead of converting a negative number to size_t.
        const size_t notation = 48 + 37 * static_cast<size_t>(std::max(c.rhythm, 0));
        std::memcpy(&stored, bytes.data() + notation, 4);
        EXPECT_EQ(c.storedNotation, stored);
        ASSERT_TRUE(Read(bytes));
        EXPECT_EQ(c.readRhythm, read_.rhythmPartCount);
        EXPECT_EQ(c.readNotation, read_.notationPartCount);
    }
}

TEST_F(NoteRecords, SurplusChordEntriesOverwriteTheTenthAndLeakNothing) {
    // Ten entries with contours, then the count patched to 12 and two more
    // entries stored: the last one read is the tenth.
    written_.chordCount = kMaxChordEntries;
    for (int e = 0; e < kMaxChordEntries; ++e) {
        written_.chord[e].frequency = 100.0f + e;
        written_.chord[e].contour = MakeContour(0, 3, 1, 100.0f + e);
    }
    Bytes bytes = WriteNote(written_);
    NoteRecord empty{};
    // An empty note has no entries, so its size less the 36 bytes of times and count is the length
    // of what follows the entries. Counting that many bytes back from the end finds the place for
    // the eleventh entry.
    const size_t tail = WriteNote(empty).size() - 36;
    RecordWriter extra;
    for (int e = 10; e < 12; ++e) {
        NoteContour* contour = MakeContour(0, 3, 1, 100.0f + e);
        // The order is that of a stored entry: frequency, pitch, level, then the whole contour
        // where undo mode has the id, and 64 closing bytes.
        extra.f32(100.0f + e);
        extra.byteInWord(static_cast<uint8_t>(e));
        extra.u32(0);
        WriteContour(extra, contour, kContourFormat, false);
        extra.zeros(64);
        // The bytes already hold the contour's data and no record owns it, so it is freed here.
        FreeContour(contour);
    }
    bytes.insert(bytes.end() - static_cast<std::ptrdiff_t>(tail), extra.bytes().begin(),
                 extra.bytes().end());
    // Offset 32 is the low byte of the little-endian count after the eight times, so 10 becomes 12
    // and the other three bytes stay 0.
    bytes[32] = 12;
    ASSERT_TRUE(Read(bytes));
    EXPECT_EQ(0u, left_);
    EXPECT_EQ(kMaxChordEntries, read_.chordCount);
    // The entries with 109, 110 and 111 all go to slot 9 in turn, so 111 remains. The contours of
    // the two replaced entries have to be released on the way. Slot 8 keeps its own entry.
    EXPECT_EQ(111.0f, read_.chord[9].frequency);
    EXPECT_EQ(111.0f, read_.chord[9].contour->frequency[0]);
    EXPECT_EQ(108.0f, read_.chord[8].frequency);
}

TEST_F(NoteRecords, OlderVersions) {
    // One notation part with one extra record, no chord entries, written in
    // the form of versions 50 and 51 (rhythmState from 52 on).
    auto fixture = [](int32_t version) {
        RecordWriter out;
        for (int f = 0; f < 8; ++f) out.f32(1.0f);
        out.byteInWord(0);
        out.u32(9);
        out.byteInWord(1);
        out.u32(0);  // rhythm parts
        out.u32(1);  // notation parts
        // The notation part has 36 bytes up to and including its record count, then the records
        // and one closing byte. This agrees with the 37 bytes of a part without extras.
        out.u8(3);
        out.u8(1);
        out.zeros(2);
        for (uint32_t w : {4u, 5u, 6u}) out.u32(w);
        out.u8(2);
        out.u8(3);
        out.zeros(2);
        out.u32(7);
        out.byteInWord(8);
        out.u32(0);  // no extra bytes
        out.u32(1);  // one record
        // An extra record has four words before version 51 and seven from then on.
        for (uint32_t w = 0; w < (version >= 51 ? 7u : 4u); ++w) out.u32(100 + w);
        out.u8(9);
        out.zeros(12);
        out.f32(-1.0f);
        out.zeros(4);
        // Before version 52 a single byte stands here. It is not zero, so a reader that took it
        // for rhythmState would fail the check below.
        if (version >= 52)
            out.u32(0x0A0B0C0D);
        else
            out.u8(0xEE);
        out.u8(1);
        out.u8(4);
        out.u8(0);
        return out.bytes();
    };
    struct Case {
        int32_t version;
        uint32_t record[7];
        uint32_t rhythmState;
    };
    // For version 50 the three words that are not stored are filled in on reading: all bits set,
    // then 100 as in the first word, then 0.
    for (const Case& c : {Case{50, {100, 101, 102, 103, 0xFFFFFFFF, 100, 0}, 0},
                          Case{51, {100, 101, 102, 103, 104, 105, 106}, 0},
                          Case{52, {100, 101, 102, 103, 104, 105, 106}, 0x0A0B0C0D}}) {
        const Bytes bytes = fixture(c.version);
        ASSERT_TRUE(Read(bytes, c.version)) << c.version;
        EXPECT_EQ(0u, left_);
        ASSERT_EQ(1, read_.notationPartCount);
        ASSERT_EQ(1u, read_.notationParts[0].extraRecordCount);
        EXPECT_EQ(0, std::memcmp(c.record, read_.notationParts[0].extraRecords[0].values,
                                 sizeof c.record))
            << c.version;
        EXPECT_EQ(c.rhythmState, read_.rhythmState);
        EXPECT_EQ(4, read_.voice);
        EXPECT_EQ(0, read_.chordCount);
    }
}

TEST_F(NoteRecords, DamagedRecordsFailWithTheMessage) {
    FillRichNote(written_);
    Bytes bytes = WriteNote(written_);
    // A shallow copy that shares the contours of written_. It is only written, with an entry count
    // of 0, and must not be released.
    NoteRecord withoutEntries = written_;
    withoutEntries.chordCount = 0;
    // The two records differ only in their entries, so the difference in size is what the entries
    // take up. The low byte of the rhythm count then lies that far behind its offset of 44 in a
    // note without entries.
    const size_t entries = bytes.size() - WriteNote(withoutEntries).size();
    bytes[44 + entries] = 65;  // 65 rhythm parts: more than a note holds
    EXPECT_FALSE(Read(bytes));
    // The entries come before the bad count, yet the failed read leaves both counts at 0 and
    // reports exactly one message.
    EXPECT_EQ(0, read_.chordCount);
    EXPECT_EQ(0, read_.rhythmPartCount);
    EXPECT_EQ(std::vector<std::u16string>{kUnexpected}, ErrorTexts());

    Bytes shortRecord = WriteNote(written_);
    // One byte missing at the very end is enough to make the read fail.
    shortRecord.pop_back();
    EXPECT_FALSE(Read(shortRecord));
}

TEST_F(NoteRecords, ThroughABufferedFile) {
    FillRichNote(written_);
    const std::u16string path = WorkFilePath(1, u"rec");
    FILE* file = File_Open(path.c_str(), FILE_WRITE, false);
    ASSERT_NE(nullptr, file);
    ASSERT_TRUE(File_AttachBuffer(file, 1 << 16, FILE_WRITE));
    EXPECT_TRUE(WriteNoteRecord(file, &written_, false));
    // A contour with its id follows the note directly, so the second read below works only if the
    // note reader stops at the exact end of its record.
    EXPECT_TRUE(WriteContour(file, written_.chord[0].contour, kContourFormat, true));
    EXPECT_EQ(nullptr, File_Close(file));

    file = File_Open(path.c_str(), FILE_READ, false);
    ASSERT_NE(nullptr, file);
    ASSERT_TRUE(File_AttachBuffer(file, 1 << 16, FILE_READ));
    EXPECT_TRUE(ReadNoteRecord(file, &read_, kNewestProjectVersion, false, kContourFormat));
    NoteContour* contour = NewContourRecord();
    EXPECT_TRUE(ReadContour(file, contour, kNewestProjectVersion, kContourFormat, true));
    EXPECT_EQ(4242, contour->id);
    FreeContour(contour);
    // The file is used up: a further record is refused, not read as zeros.
    NoteRecord more{};
    EXPECT_FALSE(ReadNoteRecord(file, &more, kNewestProjectVersion, false, kContourFormat));
    File_Close(file);
}

// Valid records cut short, with bytes changed and with huge counts: every read
// succeeds or fails cleanly (the sanitizer build checks the memory).
TEST_F(NoteRecords, DamagedDataNeverReadsOutOfBounds) {
    FillRichNote(written_);
    const Bytes valid = WriteNote(written_);
    // The full size is left out, so each of these reads has to fail.
    for (size_t size = 0; size < valid.size(); size += 3) {
        const Bytes cut(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(Read(cut)) << size;
    }
    // The fixed seed gives the same changes in each run, so a failure can be repeated.
    std::mt19937 random(20260901);
    for (int trial = 0; trial < 1500; ++trial) {
        Bytes changed = valid;
        const int changes = 1 + trial % 4;
        for (int k = 0; k < changes; ++k)
            changed[random() % changed.size()] = static_cast<uint8_t>(random());
        // The result is not checked, because a changed value can still leave a valid record.
        // Whatever was loaded is released by the next Read or by TearDown.
        Read(changed);
    }
    for (size_t at = 0; at + 4 <= valid.size(); at += 2) {
        // As signed 32-bit numbers these are -1, the largest value and 65536. Steps of 2 also
        // reach fields that do not start at a multiple of four.
        for (uint32_t huge : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x00010000u}) {
            Bytes changed = valid;
            std::memcpy(changed.data() + at, &huge, 4);
            Read(changed);
        }
    }
    // The contour codings, under every format bit.
    for (uint32_t format :
         {kContourFormat | kFormatCompressedFloats | kFormatCodedAmplitudes, 0u}) {
        NoteContour* rich = RichContour(false);
        RecordWriter out;
        WriteContour(out, rich, format, true);
        FreeContour(rich);
        for (int trial = 0; trial < 800; ++trial) {
            Bytes changed = out.bytes();
            // The new size is between 1 and one less than the full size. It must not become 0,
            // since the next line takes a remainder by it.
            if (trial % 3 == 0) changed.resize(1 + random() % (changed.size() - 1));
            changed[random() % changed.size()] = static_cast<uint8_t>(random());
            NoteContour* contour = NewContourRecord();
            RecordReader in = ReaderOver(changed);
            // The versions run from 40 to 66. The contour is freed afterwards whether or not the
            // read succeeded.
            ReadContour(in, contour, 40 + trial % 27, format, true);
            FreeContour(contour);
        }
    }
}

}  // namespace
}  // namespace model_test
