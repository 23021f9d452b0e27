// The file-backed NIFF storage and the dumper that reads its files back:
// nesting, sizes and pads, misuse refused, short writes reported, and
// malformed files refused by the dumper without crashing.
#include "export/niff/niff_kit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "export/niff/niff_dump.h"

namespace {

// Writes one small sample through NiffFileStorage into a temporary file and uses its bytes to test
// both the writer and the dumper. WriteSample is the shared source: its clean output is compared
// as text, its writes are failed one at a time, and its bytes are cut or patched to provoke
// refusals. StreamBytes flushes and rewinds the stream before reading, and leaves closing it to
// the caller. The write fault hook is global, so a test that installs it has to clear it again
// before other writes take place.
std::vector<uint8_t> StreamBytes(FILE* stream) {
    std::fflush(stream);
    std::vector<uint8_t> bytes;
    std::fseek(stream, 0, SEEK_SET);
    int c;
    while ((c = std::fgetc(stream)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    return bytes;
}

// A refusal is recorded as a test failure together with the dumper's reason, and the caller still
// gets whatever text there is.
std::string Dump(const std::vector<uint8_t>& bytes) {
    std::string text;
    std::string error;
    EXPECT_TRUE(DumpNiff(bytes, text, error)) << error;
    return text;
}

// A small file with a table, strings, an odd chunk, tags of odd and even
// sizes and nested lists.
bool WriteSample(NiffFileStorage& storage) {
    bool ok = storage.listStart("RIFX", "NIFF");
    // The storage call stands before "&& ok", so later steps are still attempted after a failure,
    // while ok stays false once any step has failed.
    ok = storage.listStart("LIST", "setp") && ok;
    // Chunks and tags have no closing call here: the next chunkStart, tagStart or listEnd finishes
    // the open one.
    ok = storage.chunkStart("clt ") && ok;
    ok = storage.adoptChunkLengthTable(DefaultNiffChunkLengths()) && ok;
    ok = storage.chunkStart("stbl") && ok;
    // Both lengths include the terminating zero, so "Flute" takes offsets 0 to 5 and "Fl." starts
    // at 6.
    ok = storage.writeBytes("Flute", 6) && storage.writeBytes("Fl.", 4) && ok;
    ok = storage.listEnd() && ok;
    ok = storage.listStart("LIST", "data") && ok;
    ok = storage.listStart("LIST", "page") && ok;
    ok = storage.chunkStart("keys") && storage.writeByte(0xFD) && ok;  // odd: padded
    ok = storage.chunkStart("stem") && ok;
    ok = storage.tagStart(29) && storage.writeByte(5) && ok;             // odd tag
    ok = storage.tagStart(1) && storage.writeShort(-3) && storage.writeShort(700) && ok;
    ok = storage.tagStart(38) && ok;                                     // empty tag
    // Refers to the string at offset 6 of stbl, which the dumper prints as "Fl.".
    ok = storage.chunkStart("text") && storage.writeLong(6) && ok;
    // One byte, one byte and a rational of two shorts make 6 bytes, the length the table gives for
    // "note"; what follows is read as tags. 0xFE reads back as the signed value -2.
    ok = storage.chunkStart("note") && storage.writeByte(1) && storage.writeByte(0xFE) &&
         storage.writeRational(1, 4) && ok;
    ok = storage.tagStart(14) && storage.writeRational(0, 1) && ok;
    // Closes the page, the data list and the form, in that order, which brings the depth back to
    // 0.
    ok = storage.listEnd() && storage.listEnd() && storage.listEnd() && ok;
    return ok;
}

TEST(NiffKit, NestedItemsGetTheirSizesAndPads) {
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    NiffFileStorage storage(NiffStdioCallbacks(stream));
    ASSERT_TRUE(WriteSample(storage));
    EXPECT_FALSE(storage.failed());
    EXPECT_EQ(storage.depth(), 0u);
    const std::vector<uint8_t> bytes = StreamBytes(stream);
    std::fclose(stream);

    // Big-endian form size: everything after the first eight bytes.
    ASSERT_GE(bytes.size(), 12u);
    // The top byte is widened to unsigned first, because shifting a promoted int by 24 could reach
    // the sign bit.
    const uint32_t formSize = uint32_t{bytes[4]} << 24 | bytes[5] << 16 | bytes[6] << 8 | bytes[7];
    EXPECT_EQ(formSize, bytes.size() - 8);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "NIFF");

    const std::string text = Dump(bytes);
    // Starts at stbl to leave out the long listing of the length table. The four spaces matter: in
    // that listing the name appears in quotes, so it cannot match.
    const std::string tail = text.substr(text.find("    stbl"));
    EXPECT_EQ(tail,
              "    stbl\n"
              "      @0 \"Flute\"\n"
              "      @6 \"Fl.\"\n"
              "  LIST data\n"
              "    LIST page\n"
              "      keys -3\n"
              "      stem\n"
              "        tag 29 5\n"
              "        tag 1 -3 700\n"
              "        tag 38\n"
              "      text @6 \"Fl.\"\n"
              "      note 1 -2 1/4\n"
              "        tag 14 0 1\n");
    EXPECT_NE(text.find("\"note\"=6"), std::string::npos);
    // -1 marks a chunk without a fixed length, here because its strings may be of any size.
    EXPECT_NE(text.find("\"stbl\"=-1"), std::string::npos);
}

TEST(NiffKit, CallsOutOfPlaceAreRefused) {
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    NiffFileStorage storage(NiffStdioCallbacks(stream));
    // The refusals print to stderr; capturing keeps them out of the test log and lets the text be
    // checked below.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(storage.chunkStart("note"));       // no form yet
    EXPECT_FALSE(storage.listStart("LIST", "setp"));  // a list before the form
    EXPECT_FALSE(storage.listEnd());
    // Succeeds although three calls were refused before it: a misplaced call does not block a
    // later valid one.
    ASSERT_TRUE(storage.listStart("RIFX", "NIFF"));
    EXPECT_FALSE(storage.listStart("RIFX", "NIFF"));  // a second form
    EXPECT_FALSE(storage.tagStart(1));              // no chunk
    EXPECT_FALSE(storage.writeByte(1));             // no chunk
    EXPECT_FALSE(storage.listStart("LIMP", "page"));
    ASSERT_TRUE(storage.chunkStart("rest"));
    ASSERT_TRUE(storage.tagStart(47));
    std::vector<uint8_t> tooLong(256, 1);
    // Accepted while the tag is open; the one-byte size holds at most 255, so the error only comes
    // up when listEnd closes the tag.
    ASSERT_TRUE(storage.writeBytes(tooLong.data(), tooLong.size()));
    EXPECT_FALSE(storage.listEnd());  // the tag's size cannot hold 256
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("RIFFIO:ERROR:"), std::string::npos);
    EXPECT_TRUE(storage.failed());
    std::fclose(stream);
}

// Has two uses: in the counting run it holds the highest write number seen, afterwards the number
// of the write to fail. It is global because the hook receives nothing but the number.
int64_t g_failingWrite = 0;
bool FailNthWrite(int64_t number) {
    return number == g_failingWrite;
}

TEST(NiffKit, AShortWriteAnywhereIsReportedAndRemembered) {
    // Count the writes of a clean run, then fail each in turn.
    int64_t writes = 0;
    {
        FILE* stream = std::tmpfile();
        NiffFileStorage storage(NiffStdioCallbacks(stream));
        g_failingWrite = -1;
        // Returning false lets each write through, so this run only counts.
        NiffKit_SetWriteFaultHook([](int64_t number) {
            g_failingWrite = number > g_failingWrite ? number : g_failingWrite;
            return false;
        });
        ASSERT_TRUE(WriteSample(storage));
        writes = g_failingWrite;
        NiffKit_SetWriteFaultHook(nullptr);
        std::fclose(stream);
    }
    // Guards the loop below against passing with few or no writes to fail.
    ASSERT_GT(writes, 20);
    // WriteSample makes the same calls on each run, so number n stands for the same write as in
    // the counting run.
    for (int64_t n = 1; n <= writes; ++n) {
        FILE* stream = std::tmpfile();
        NiffFileStorage storage(NiffStdioCallbacks(stream));
        g_failingWrite = n;
        NiffKit_SetWriteFaultHook(FailNthWrite);
        testing::internal::CaptureStderr();
        const bool ok = WriteSample(storage);
        const std::string errors = testing::internal::GetCapturedStderr();
        // Cleared before the checks, so the next round starts without a fault.
        NiffKit_SetWriteFaultHook(nullptr);
        EXPECT_FALSE(ok) << "write " << n;
        EXPECT_TRUE(storage.failed()) << "write " << n;
        EXPECT_NE(errors.find("RIFFIO:ERROR:"), std::string::npos) << "write " << n;
        // Whatever reached the disk, the dumper refuses or reads it; it
        // never crashes.
        std::string text;
        std::string error;
        DumpNiff(StreamBytes(stream), text, error);
        std::fclose(stream);
    }
}

// Keeps the bytes of a valid sample in good, which each test damages in its own copy. An ASSERT
// failing in SetUp stops the test body from running, so no test works on a missing sample.
class NiffDumpMalformed : public testing::Test {
protected:
    void SetUp() override {
        FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        NiffFileStorage storage(NiffStdioCallbacks(stream));
        ASSERT_TRUE(WriteSample(storage));
        good = StreamBytes(stream);
        std::fclose(stream);
    }
    // Demands both a false result and a reason, and returns the reason so that callers can check
    // which rule was broken.
    std::string refusal(const std::vector<uint8_t>& bytes) {
        std::string text;
        std::string error;
        EXPECT_FALSE(DumpNiff(bytes, text, error));
        EXPECT_FALSE(error.empty());
        return error;
    }
    // The last occurrence: the chunk, not its entry in the table.
    size_t find(const std::string& what) const {
        // Searches backwards from the last place where the text fits: with 100 bytes and a 4-byte
        // name, i starts at 97 and the first comparison is at 96. Decrementing inside the test
        // lets the unsigned index reach 0 without wrapping.
        for (size_t i = good.size() - what.size() + 1; i-- > 0;) {
            if (std::equal(what.begin(), what.end(), good.begin() + i)) return i;
        }
        ADD_FAILURE() << what;
        return 0;
    }
    std::vector<uint8_t> good;
};

TEST_F(NiffDumpMalformed, EveryTruncationIsRefused) {
    // Runs from the empty file to one byte short; the full length is left out because that file is
    // valid.
    for (size_t length = 0; length < good.size(); ++length) {
        const std::vector<uint8_t> cut(good.begin(), good.begin() + length);
        std::string text;
        std::string error;
        EXPECT_FALSE(DumpNiff(cut, text, error)) << "length " << length;
    }
}

TEST_F(NiffDumpMalformed, BadSizesPadsAndReferencesAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    // Overwrites bytes in a copy without changing its length, so offsets found in good still hold.
    auto with = [&](size_t at, std::vector<uint8_t> values) {
        std::vector<uint8_t> bytes = good;
        for (size_t i = 0; i < values.size(); ++i) bytes[at + i] = values[i];
        return bytes;
    };
    std::vector<uint8_t> extra = good;
    extra.push_back(0);
    // A chunk has its name at +0, its big-endian size at +4 to +7 and its data from +8. The single
    // byte of keys is therefore at +8 and its pad at +9; in stem, +8 is the first tag's number and
    // +9 its size.
    const size_t keys = find("keys");
    const size_t stem = find("stem");
    const size_t text = find("text");
    const size_t clt = find("clt ");
    // Each case breaks one rule. A size of 2 for keys turns its pad into data, one byte too few
    // for a tag's number and size. Changing the low byte of the text offset from 6 to 2 points
    // into the middle of "Flute".
    const std::vector<Case> cases = {
        {"oversized form", with(4, {0x7F, 0xFF, 0xFF, 0xF0}), "runs past"},
        {"oversized chunk", with(keys + 4, {0, 0, 1, 0}), "runs past"},
        {"pad not zero", with(keys + 9, {7}), "pad byte not zero"},
        {"pad taken as data", with(keys + 4, {0, 0, 0, 2}), "truncated tag"},
        {"tag past its chunk", with(stem + 9, {200}), "tag runs past"},
        {"unknown chunk", with(keys, {'z', 'z', 'z', 'z'}), "not in the chunk length table"},
        {"string offset inside a string", with(text + 11, {2}), "no string's start"},
        {"table not whole entries", with(clt + 7, {static_cast<uint8_t>(good[clt + 7] - 4)}), ""},
        {"little-endian form", with(0, {'R', 'I', 'F', 'F'}), "RIFX"},
        {"bytes after the form", extra, "after the form"},
    };
    for (const Case& c : cases) {
        const std::string error = refusal(c.bytes);
        // Matching the reason shows that the intended check refused the file, not another one that
        // happened to fail first.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
}

}  // namespace
