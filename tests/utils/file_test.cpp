/*
 * Checks a file layer that puts optional buffers over stdio streams: open modes, byte order, typed
 * values, ends of data, the shared buffer table and error results. Many tests repeat the same
 * transfer with several buffer sizes, 0 meaning none, and small sizes make values cross a flush or
 * refill. Test files are mostly prepared and inspected through host streams, so a mistake made
 * alike in the layer's reading and writing cannot hide. A stream is opened, perhaps given a
 * buffer, used and closed with File_Close, which also removes its table entry; TearDown checks
 * that none is left.
 */
#include "unicode/utils/file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/win32.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Names the same folder as the host helpers below, but in the UTF-16 form with backslashes that is
// passed to File_Open.
std::u16string PathOf(const char16_t* name) {
    return platform::testing::TestFolder() + u"\\" + name;
}

// Bypasses the layer under test. A missing file gives an empty vector, which then fails the
// comparison with the expected bytes.
Bytes HostBytes(const char* name) {
    std::ifstream in(platform::testing::TestFolderHost() + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces any earlier content. The stream closes when the function returns, so the bytes are in
// the file before the layer opens it.
void WriteHostBytes(const char* name, const Bytes& bytes) {
    std::ofstream out(platform::testing::TestFolderHost() + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

bool HostExists(const char* name) {
    std::ifstream in(platform::testing::TestFolderHost() + "/" + name);
    return in.good();
}

class FileLayer : public ::testing::Test {
protected:
    void TearDown() override {
        // Every test closes its streams; a leftover entry would leak into the next.
        EXPECT_EQ(0, g_fileBufferCount);
    }

    // Writes with `write` into a fresh file, buffered with bufferSize bytes
    // (0 = unbuffered), and returns the file's bytes.
    Bytes WriteFile(const char16_t* name, const char* hostName, int32_t bufferSize,
                    const std::function<void(FILE*)>& write) {
        FILE* stream = File_Open(PathOf(name).c_str(), FILE_WRITE, false);
        EXPECT_NE(nullptr, stream);
        if (!stream) return {};
        if (bufferSize > 0) {
            EXPECT_TRUE(File_AttachBuffer(stream, bufferSize, FILE_WRITE));
        }
        write(stream);
        // Closing stores what the buffer still holds, so the host may read the file only after
        // this.
        EXPECT_EQ(nullptr, File_Close(stream));
        return HostBytes(hostName);
    }

    // The caller must close the stream with File_Close, or the buffer entry made here trips the
    // check in TearDown.
    FILE* OpenRead(const char16_t* name, int32_t bufferSize) {
        FILE* stream = File_Open(PathOf(name).c_str(), FILE_READ, false);
        EXPECT_NE(nullptr, stream);
        if (stream && bufferSize > 0) {
            EXPECT_TRUE(File_AttachBuffer(stream, bufferSize, FILE_READ));
        }
        return stream;
    }
};

// --- Opening ---------------------------------------------------------------------

TEST_F(FileLayer, OpenByReasonCode) {
    const std::u16string path = PathOf(u"reason.bin");
    EXPECT_EQ(nullptr, File_Open(path.c_str(), FILE_READ, false));  // missing

    FILE* stream = File_Open(path.c_str(), FILE_WRITE, false);
    ASSERT_NE(nullptr, stream);
    fputs("ab", stream);
    File_Close(stream);

    stream = File_Open(path.c_str(), FILE_APPEND, false);  // "ab+": appends
    ASSERT_NE(nullptr, stream);
    fputs("cd", stream);
    File_Close(stream);
    EXPECT_EQ((Bytes{'a', 'b', 'c', 'd'}), HostBytes("reason.bin"));

    stream = File_Open(path.c_str(), FILE_UPDATE, false);  // "rb+": overwrites in place
    ASSERT_NE(nullptr, stream);
    fputc('X', stream);
    File_Close(stream);
    EXPECT_EQ((Bytes{'X', 'b', 'c', 'd'}), HostBytes("reason.bin"));

    stream = File_Open(path.c_str(), FILE_READ, false);
    ASSERT_NE(nullptr, stream);
    EXPECT_EQ('X', fgetc(stream));
    File_Close(stream);
}

// The code must be refused before the file is opened, because an attempt in a writing mode would
// leave an empty file behind.
TEST_F(FileLayer, UnknownReasonFailsWithoutTouchingTheDisk) {
    for (int reason : {0x00, 0x20, 0x41, 0xFF}) {
        const std::u16string path = PathOf(u"never.bin");
        EXPECT_EQ(nullptr, File_Open(path.c_str(), reason, false)) << reason;
        EXPECT_FALSE(HostExists("never.bin")) << reason;
    }
}

// --- Byte order ----------------------------------------------------------------------

TEST_F(FileLayer, SixteenBitReadsAreUnsignedInEitherOrder) {
    // The same pair 12 34 reads as 0x1234 = 4660 high byte first and as 0x3412 = 13330 low byte
    // first. FF FE gives 0xFEFF = 65279, which would be negative if the sign were extended. With
    // the 4-byte buffer, the 24-bit value at bytes 6 to 8 crosses the refill at byte 8.
    WriteHostBytes("order.bin", {0x12, 0x34, 0x12, 0x34, 0xFF, 0xFE, 0xAB, 0xCD, 0xEF});
    for (int32_t buffer : {0, 4, 1024}) {
        FILE* stream = OpenRead(u"order.bin", buffer);
        ASSERT_NE(nullptr, stream);
        EXPECT_EQ(4660u, File_ReadInt16BE(stream)) << buffer;
        EXPECT_EQ(13330u, File_ReadInt16LE(stream)) << buffer;
        EXPECT_EQ(65279u, File_ReadInt16LE(stream)) << buffer;
        EXPECT_EQ(0xABCDEFu, File_ReadInt24BE(stream)) << buffer;
        File_Close(stream);
    }
}

TEST_F(FileLayer, ReverseTransfersSwapTheWholeValue) {
    // n larger than the buffer: the reversed copy spans several refills.
    WriteHostBytes("reverse.bin", {1, 2, 3, 4, 5, 6, 7});
    // A 3-byte buffer delivers the seven bytes as 3, 3 and 1. Reversing each piece on its own
    // would give 3 2 1 6 5 4 7, so the order has to be turned over the whole length.
    FILE* stream = OpenRead(u"reverse.bin", 3);
    uint8_t value[7] = {};
    EXPECT_EQ(nullptr, File_ReadBytes(stream, value, 7, true));
    EXPECT_EQ((Bytes{7, 6, 5, 4, 3, 2, 1}), Bytes(value, value + 7));
    File_Close(stream);

    const uint8_t source[5] = {1, 2, 3, 4, 5};
    const Bytes written = WriteFile(u"reversed.bin", "reversed.bin", 2, [&](FILE* out) {
        EXPECT_EQ(nullptr, File_WriteBytes(out, source, 5, true));
    });
    EXPECT_EQ((Bytes{5, 4, 3, 2, 1}), written);
}

// The two markers differ from both null, which means success, and g_errorBlock. They tell the
// caller that nothing was transferred and that it has to use stdio itself.
TEST_F(FileLayer, UnbufferedStreamsGetTheMarkers) {
    FILE* stream = File_Open(PathOf(u"plain.bin").c_str(), FILE_WRITE, false);
    uint8_t byte = 0;
    EXPECT_EQ(&g_noWriteBuffer, File_WriteBytes(stream, &byte, 1, false));
    EXPECT_EQ(&g_noReadBuffer, File_ReadBytes(stream, &byte, 1, false));
    File_Close(stream);
}

// Every typed writer, buffered (with several buffer sizes, so values meet the
// buffer's end) and unbuffered, gives one file; the readers give the values back.
TEST_F(FileLayer, TypedRoundTripsBufferedAndUnbufferedGiveIdenticalFiles) {
    // The order mixes lengths of 2, 3, 4 and 1 bytes with text, so the values fall at odd offsets
    // and meet the buffer's end in different places.
    auto writeAll = [](FILE* out) {
        File_WriteInt16BE(out, 0xBEEF);
        File_WriteInt24BE(out, 0x123456);
        File_WriteInt32LE(out, -2);
        File_WriteInt32BE(out, 0x01020304);
        File_WriteWideStringZ(out, u"Alto \u00E9");
        File_WriteWideLine(out, u"line");
        File_WriteInt32LE(out, 0x7F800000);  // +infinity as float bits
        File_PutByte(out, 0x99);
    };
    const Bytes reference = WriteFile(u"typed0.bin", "typed0.bin", 0, writeAll);
    ASSERT_EQ(2u + 3 + 4 + 4 + 14 + 12 + 4 + 1, reference.size());
    // Fixes the byte order itself, since a round trip would also succeed if writer and reader were
    // wrong in the same way. -2 is stored low byte first as FE FF FF FF.
    EXPECT_EQ((Bytes{0xBE, 0xEF, 0x12, 0x34, 0x56, 0xFE, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}),
              Bytes(reference.begin(), reference.begin() + 13));
    // Sizes 1, 2 and 3 are smaller than a 32-bit value, so such a value cannot go whole even into
    // an empty buffer; the file must still come out the same.
    for (int32_t size : {1, 2, 3, 5, 7, 4096}) {
        const Bytes buffered = WriteFile(u"typed1.bin", "typed1.bin", size, writeAll);
        EXPECT_EQ(reference, buffered) << "buffer " << size;
    }

    for (int32_t size : {0, 1, 3, 6, 4096}) {
        FILE* in = OpenRead(u"typed0.bin", size);
        ASSERT_NE(nullptr, in);
        EXPECT_EQ(0xBEEFu, File_ReadInt16BE(in)) << size;
        EXPECT_EQ(0x123456u, File_ReadInt24BE(in)) << size;
        EXPECT_EQ(-2, File_ReadInt32LE(in)) << size;
        EXPECT_EQ(0x01020304, File_ReadInt32BE(in)) << size;
        WCHAR text[16];
        File_ReadWideStringZ(in, text, 16);
        EXPECT_EQ(std::u16string(u"Alto \u00E9"), std::u16string(text)) << size;
        File_ReadWideLine(in, text, 16);
        EXPECT_EQ(std::u16string(u"line"), std::u16string(text)) << size;
        EXPECT_TRUE(std::isinf(File_ReadFloat(in))) << size;
        EXPECT_EQ(0x99, File_GetByte(in)) << size;
        EXPECT_EQ(EOF, File_GetByte(in)) << size;
        EXPECT_NE(0, File_AtEnd(in)) << size;
        File_Close(in);
    }
}

TEST_F(FileLayer, ThirtyTwoBitValueIsNotSplitAcrossAFlush) {
    // Two bytes of room left: the buffer is flushed first and the value goes whole
    // into the emptied buffer, giving the unbuffered file.
    auto write = [](FILE* out) {
        File_WriteInt32BE(out, 0x11223344);
        File_WriteInt16BE(out, 0x5566);
        File_WriteInt32BE(out, 0x778899AA);
    };
    const Bytes reference = WriteFile(u"split0.bin", "split0.bin", 0, write);
    const Bytes buffered = WriteFile(u"split1.bin", "split1.bin", 8, [](FILE* out) {
        File_WriteInt32BE(out, 0x11223344);
        File_WriteInt16BE(out, 0x5566);
        // This is the only open stream, so its entry is at index 0. Of the 8 bytes 4 + 2 = 6 are
        // used, and the next 4 do not fit in the 2 that remain.
        ASSERT_EQ(6, g_fileBuffers[0].position);
        File_WriteInt32BE(out, 0x778899AA);
        EXPECT_EQ(4, g_fileBuffers[0].position);  // flushed, then the whole value
    });
    EXPECT_EQ(reference, buffered);
}

// --- Ends of data ------------------------------------------------------------------------

TEST_F(FileLayer, ShortBufferedReadKeepsTheMissingBytes) {
    WriteHostBytes("short.bin", {0xA1, 0xA2});
    FILE* stream = OpenRead(u"short.bin", 16);
    uint8_t value[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // The result is null although two bytes were missing. What shows the shortage is the 0xEE
    // filler left in the last two places.
    EXPECT_EQ(nullptr, File_ReadBytes(stream, value, 4, false));
    EXPECT_EQ((Bytes{0xA1, 0xA2, 0xEE, 0xEE}), Bytes(value, value + 4));
    File_Close(stream);

    // The typed readers zero their value first.
    stream = OpenRead(u"short.bin", 16);
    // A1 A2 followed by two zeroed bytes, read low byte first, gives 0x0000A2A1.
    EXPECT_EQ(0x0000A2A1, File_ReadInt32LE(stream));
    File_Close(stream);
}

// Eight bytes fill the 4-byte buffer exactly twice, so no refill comes up short and the end stays
// unseen after the last byte. Only the ninth read, which returns EOF, sets it. A loop that tests
// File_AtEnd alone would therefore run once more than there are bytes.
TEST_F(FileLayer, AtEndOnAnExactMultipleOfTheBufferNeedsOneMoreRead) {
    WriteHostBytes("exact.bin", {1, 2, 3, 4, 5, 6, 7, 8});
    FILE* stream = OpenRead(u"exact.bin", 4);
    for (int i = 1; i <= 8; ++i) {
        EXPECT_EQ(0, File_AtEnd(stream)) << i;
        EXPECT_EQ(i, File_GetByte(stream));
    }
    EXPECT_EQ(0, File_AtEnd(stream));
    EXPECT_EQ(EOF, File_GetByte(stream));
    EXPECT_NE(0, File_AtEnd(stream));
    File_Close(stream);
}

// A capacity of 5 leaves four characters and the terminator. "defghij" is cut to "defg", and "hij"
// with its line end is skipped, so the next read starts at "k", which ends with the data and not
// with a line end.
TEST_F(FileLayer, WideLinesAreCutAndTheRestSkipped) {
    Bytes bytes;
    // Stores each UTF-16 unit low byte first, without a byte-order mark.
    for (char16_t c : std::u16string(u"abc\r\ndefghij\r\nk")) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    WriteHostBytes("lines.txt", bytes);
    for (int32_t size : {0, 3, 1024}) {
        FILE* stream = OpenRead(u"lines.txt", size);
        WCHAR line[5];
        File_ReadWideLine(stream, line, 5);
        EXPECT_EQ(std::u16string(u"abc"), std::u16string(line)) << size;
        File_ReadWideLine(stream, line, 5);
        EXPECT_EQ(std::u16string(u"defg"), std::u16string(line)) << size;
        File_ReadWideLine(stream, line, 5);
        EXPECT_EQ(std::u16string(u"k"), std::u16string(line)) << size;
        File_Close(stream);
    }
}

// A capacity of 4 keeps "Vio" from "Viola", but reading goes on through the terminator. If it
// stopped at the capacity, the next call would return "la" instead of "Bas".
TEST_F(FileLayer, NarrowStringsStopAtTheirTerminatorWhateverTheCapacity) {
    WriteHostBytes("names.bin", {'V', 'i', 'o', 'l', 'a', 0, 'B', 'a', 's', 's', 0, 'x'});
    for (int32_t size : {0, 4, 1024}) {
        FILE* stream = OpenRead(u"names.bin", size);
        char name[4];
        File_ReadString(stream, name, 4);
        EXPECT_STREQ("Vio", name) << size;
        File_ReadString(stream, name, 4);
        EXPECT_STREQ("Bas", name) << size;
        File_ReadString(stream, name, 4);
        EXPECT_STREQ("x", name) << size;  // ends with the data
        File_Close(stream);
    }
    FILE* stream = OpenRead(u"names.bin", 0);
    char name[8];
    // File_ReadStringZ needs a buffer entry and returns the error block without one, while
    // File_ReadString above also works with size 0.
    EXPECT_EQ(&g_errorBlock, File_ReadStringZ(stream, name, 8));  // no buffer
    File_Close(stream);
}

// --- The buffer table ----------------------------------------------------------------------

TEST_F(FileLayer, NinthStreamWorksUnbufferedAndClosingPacksTheTable) {
    std::vector<FILE*> streams;
    for (int i = 0; i < 9; ++i) {
        const std::u16string name = u"s" + std::u16string(1, char16_t(u'0' + i)) + u".bin";
        FILE* stream = File_Open(PathOf(name.c_str()).c_str(), FILE_WRITE, false);
        ASSERT_NE(nullptr, stream);
        EXPECT_EQ(i < 8, File_AttachBuffer(stream, 64, FILE_WRITE)) << i;
        streams.push_back(stream);
    }
    EXPECT_EQ(8, g_fileBufferCount);
    // On the ninth stream the typed writer falls back to stdio by itself, whereas File_WriteBytes
    // only returns the marker and stores nothing. That is why s8.bin ends with a single x.
    for (FILE* stream : streams) File_WriteInt32BE(stream, 0x0A0B0C0D);
    EXPECT_EQ(&g_noWriteBuffer, File_WriteBytes(streams[8], "x", 1, false));
    fputc('x', streams[8]);  // the caller's own fallback

    // Closing the third moves the later entries down, in order.
    EXPECT_EQ(nullptr, File_Close(streams[2]));
    EXPECT_EQ(7, g_fileBufferCount);
    EXPECT_EQ(streams[3], g_fileBuffers[2].stream);
    EXPECT_EQ(streams[7], g_fileBuffers[6].stream);
    // Now there is room again.
    EXPECT_TRUE(File_AttachBuffer(streams[8], 64, FILE_WRITE));
    for (size_t i = 0; i < streams.size(); ++i) {
        // The third stream was closed above, and its FILE pointer must not be used again.
        if (i != 2) {
            EXPECT_EQ(nullptr, File_Close(streams[i]));
        }
    }
    for (const char* name : {"s0.bin", "s2.bin", "s7.bin"})
        EXPECT_EQ((Bytes{0x0A, 0x0B, 0x0C, 0x0D}), HostBytes(name)) << name;
    EXPECT_EQ((Bytes{0x0A, 0x0B, 0x0C, 0x0D, 'x'}), HostBytes("s8.bin"));
}

// A zero size, an unknown reason, a null stream and a second entry for the same stream are all
// refused, and none of them may change the count of 1.
TEST_F(FileLayer, AttachRefusesBadArguments) {
    FILE* stream = File_Open(PathOf(u"attach.bin").c_str(), FILE_WRITE, false);
    EXPECT_FALSE(File_AttachBuffer(stream, 0, FILE_WRITE));
    EXPECT_FALSE(File_AttachBuffer(stream, 16, 0x20));
    EXPECT_FALSE(File_AttachBuffer(nullptr, 16, FILE_WRITE));
    EXPECT_TRUE(File_AttachBuffer(stream, 16, FILE_WRITE));
    EXPECT_FALSE(File_AttachBuffer(stream, 16, FILE_WRITE));  // one entry per stream
    EXPECT_EQ(1, g_fileBufferCount);
    File_Close(stream);
}

// --- Failures and the error block ---------------------------------------------------------

TEST_F(FileLayer, FailedFlushEndsTheWriteAndCloseReportsIt) {
    WriteHostBytes("readonly.bin", {1, 2, 3});
    // A stream opened for reading cannot store what its write buffer holds.
    FILE* stream = File_Open(PathOf(u"readonly.bin").c_str(), FILE_READ, false);
    // Attaching succeeds because the reason is not compared with the mode the file was opened in.
    // The conflict comes out only when the buffer has to be stored.
    ASSERT_TRUE(File_AttachBuffer(stream, 4, FILE_WRITE));
    uint8_t big[64] = {};
    EXPECT_EQ(nullptr, File_WriteBytes(stream, big, 4, false));  // fills the buffer
    // The first write fitted exactly and needed no flush. This one has to empty the full buffer
    // first, which fails on a stream opened for reading.
    EXPECT_EQ(&g_errorBlock, File_WriteBytes(stream, big, 64, false));
    EXPECT_EQ(0, g_errorBlock.number);
    // The four bytes stay in the buffer, so the later flush and the close meet the same failure
    // and report it too. The close still has to remove the entry, as TearDown expects none.
    EXPECT_EQ(4, g_fileBuffers[0].position);  // not reset after the failure
    EXPECT_EQ(&g_errorBlock, File_Flush(stream));
    EXPECT_EQ(&g_errorBlock, File_Close(stream));
    EXPECT_EQ((Bytes{1, 2, 3}), HostBytes("readonly.bin"));
}

TEST_F(FileLayer, FlushAndRefillWithoutTheirEntryGiveTheBlock) {
    FILE* stream = File_Open(PathOf(u"noentry.bin").c_str(), FILE_WRITE, false);
    EXPECT_EQ(&g_errorBlock, File_Flush(stream));
    EXPECT_EQ(&g_errorBlock, File_Refill(stream));
    File_AttachBuffer(stream, 8, FILE_WRITE);
    EXPECT_EQ(&g_errorBlock, File_Refill(stream));  // a write entry is no read entry
    // A flush with nothing in the buffer counts as success.
    EXPECT_EQ(nullptr, File_Flush(stream));
    File_Close(stream);
}

// The third argument limits what may be stored. Five bytes fit and leave the sixth place
// untouched; with a limit of 4 the load is refused before anything is copied, so the filler stays
// whole.
TEST_F(FileLayer, LoadReadsWholeFilesAndNeverPastTheCallersMemory) {
    WriteHostBytes("load.bin", {9, 8, 7, 6, 5});
    uint8_t memory[8];
    std::memset(memory, 0xEE, sizeof memory);
    EXPECT_EQ(nullptr, File_Load(PathOf(u"load.bin").c_str(), memory, 5));
    EXPECT_EQ((Bytes{9, 8, 7, 6, 5, 0xEE}), Bytes(memory, memory + 6));

    std::memset(memory, 0xEE, sizeof memory);
    EXPECT_EQ(&g_errorBlock, File_Load(PathOf(u"load.bin").c_str(), memory, 4));  // file grew
    EXPECT_EQ((Bytes{0xEE, 0xEE, 0xEE, 0xEE, 0xEE}), Bytes(memory, memory + 5));

    EXPECT_EQ(&g_errorBlock, File_Load(PathOf(u"missing.bin").c_str(), memory, 8));
    EXPECT_EQ(0, g_errorBlock.number);
}

TEST_F(FileLayer, SizeSeekAndDelete) {
    WriteHostBytes("size.bin", {1, 2, 3, 4, 5, 6});
    FILE* stream = OpenRead(u"size.bin", 0);
    fgetc(stream);
    // Finding the size must put the position back: one byte has been read, so the next one is 2.
    // Seeking counts from zero, which makes position 4 the byte 5.
    EXPECT_EQ(6, File_GetSize(stream));
    EXPECT_EQ(2, fgetc(stream));  // the position came back
    EXPECT_EQ(nullptr, File_Seek(stream, 4));
    EXPECT_EQ(5, fgetc(stream));
    EXPECT_EQ(&g_errorBlock, File_Seek(stream, -1));
    File_Close(stream);

    EXPECT_EQ(nullptr, File_Delete(PathOf(u"size.bin").c_str()));
    EXPECT_FALSE(HostExists("size.bin"));
    // Deleting a file that is already gone is reported as an error.
    EXPECT_EQ(&g_errorBlock, File_Delete(PathOf(u"size.bin").c_str()));
}

TEST_F(FileLayer, CopyThroughBuffersAndWithout) {
    Bytes data(3000);
    // The pattern repeats every 256 bytes, which does not line up with the 100-byte buffer, so a
    // lost or swapped buffer would show.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    WriteHostBytes("source.bin", data);
    for (int32_t size : {0, 100}) {
        FILE* in = OpenRead(u"source.bin", size);
        // A length of -1 copies to the end of the source.
        const Bytes copied = WriteFile(u"copy.bin", "copy.bin", size,
                                       [&](FILE* out) { EXPECT_EQ(1, File_Copy(out, in, -1)); });
        File_Close(in);
        EXPECT_EQ(data, copied) << size;
    }
    // A source shorter than asked for fails without a buffer.
    FILE* in = OpenRead(u"source.bin", 0);
    // Asks for 4000 bytes of a 3000-byte source, so the copy has to return 0 instead of 1.
    const Bytes copied = WriteFile(u"copy.bin", "copy.bin", 0,
                                   [&](FILE* out) { EXPECT_EQ(0, File_Copy(out, in, 4000)); });
    File_Close(in);
}

TEST_F(FileLayer, ReadBlockReportsTheMissingBytes) {
    WriteHostBytes("block.bin", {1, 2, 3});
    FILE* in = OpenRead(u"block.bin", 0);
    uint8_t out[8];
    // Eight bytes asked for and three present leave 8 - 3 = 5 missing.
    EXPECT_EQ(5, File_ReadBlock(in, out, 8));
    File_Close(in);
    in = OpenRead(u"block.bin", 16);
    // With a buffer the same request returns 0, so the count of missing bytes is available only
    // without one.
    EXPECT_EQ(0, File_ReadBlock(in, out, 8));
    File_Close(in);
}

}  // namespace
