/*
 * Exercises the mmio functions on real files: building nested RIFF chunks, writing through the
 * direct buffer, searching for chunks, and reporting errors for damaged files and bad handles.
 * Files are made either through mmio or as raw bytes from the fixture, then checked from the other
 * side, by reading raw bytes or descending through mmio. Chunk calls depend on the current file
 * position, so descending, ascending and seeking have to happen in the order shown.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/sound_fixture.h"
#include "platform/testing.h"
#include "platform/win32.h"

using namespace sound_test;

namespace {

// mmioFOURCC puts the first character in the lowest byte, so on a little-endian machine the code
// lies in the file in reading order.
const FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
const FOURCC kFmt = mmioFOURCC('f', 'm', 't', ' ');
const FOURCC kFact = mmioFOURCC('f', 'a', 'c', 't');
const FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');

HMMIO OpenPath(const std::string& path, DWORD flags, UINT* error = nullptr) {
    std::u16string wide = Wide(path);
    MMIOINFO info{};
    HMMIO file = mmioOpenW(wide.data(), &info, flags);
    // A null handle tells only that the open failed; the reason is returned in the info structure.
    if (error) *error = info.wErrorRet;
    return file;
}

uint32_t Le32At(const std::vector<uint8_t>& bytes, size_t at) {
    // The top byte is widened before its shift, because a value of 0x80 or more shifted by 24
    // would not fit a signed int. The caller must make sure that four bytes exist at the offset.
    return uint32_t(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                    uint32_t(bytes[at + 3]) << 24);
}

// Writes a work-WAV style file: RIFF WAVE, "fmt " 16, "fact" 4, "data" written
// through the direct buffer (GetInfo / SetInfo with MMIO_DIRTY / Advance).
void WriteWorkWave(const std::string& path, const std::vector<uint8_t>& samples, LONG bufferBytes) {
    std::u16string wide = Wide(path);
    MMIOINFO open{};
    // Sets the size of the buffer that MMIO_ALLOCBUF asks for; zero leaves the choice to mmio.
    open.cchBuffer = bufferBytes;
    HMMIO file = mmioOpenW(wide.data(), &open, MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF);
    ASSERT_NE(file, nullptr);
    MMCKINFO riff{};
    riff.fccType = kWave;
    // The size is still unknown here. Ascending out of the chunk at the end fills it in.
    ASSERT_EQ(mmioCreateChunk(file, &riff, MMIO_CREATERIFF), 0u);
    MMCKINFO chunk{};
    chunk.ckid = kFmt;
    chunk.cksize = 16;
    ASSERT_EQ(mmioCreateChunk(file, &chunk, 0), 0u);
    WAVEFORMATEX f = Pcm(1, 22050, 16);
    // Only the first 16 bytes of the structure are written, which leaves out cbSize, a field that
    // PCM does not need.
    ASSERT_EQ(mmioWrite(file, reinterpret_cast<const char*>(&f), 16), 16);
    ASSERT_EQ(mmioAscend(file, &chunk, 0), 0u);
    chunk = {};
    chunk.ckid = kFact;
    chunk.cksize = 4;
    ASSERT_EQ(mmioCreateChunk(file, &chunk, 0), 0u);
    // Placeholder until the true count is written at the end; were that step to miss its place,
    // this value would still be in the file.
    DWORD all = 0xFFFFFFFF;
    ASSERT_EQ(mmioWrite(file, reinterpret_cast<const char*>(&all), 4), 4);
    ASSERT_EQ(mmioAscend(file, &chunk, 0), 0u);
    chunk = {};
    // No size is given since mmioAscend works it out from how far the position has moved.
    chunk.ckid = kData;
    ASSERT_EQ(mmioCreateChunk(file, &chunk, 0), 0u);

    MMIOINFO info{};
    // From here to mmioSetInfo the bytes go straight into the buffer through pchNext, and mmio
    // does not learn of the progress until the structure is handed back.
    ASSERT_EQ(mmioGetInfo(file, &info, 0), 0u);
    for (uint8_t byte : samples) {
        // Checked before each byte, so a full buffer is written out only when another byte needs
        // room. Without MMIO_DIRTY the advance would not know that the buffer holds data to save.
        // It also refreshes pchNext and pchEndWrite.
        if (info.pchNext == info.pchEndWrite) {
            info.dwFlags |= MMIO_DIRTY;
            ASSERT_EQ(mmioAdvance(file, &info, MMIO_WRITE), 0u);
        }
        *info.pchNext++ = char(byte);
    }
    // The last, partly filled buffer is still unsaved. Returning pchNext also moves the file
    // position, from which the next ascend takes the size of the data chunk.
    info.dwFlags |= MMIO_DIRTY;
    ASSERT_EQ(mmioSetInfo(file, &info, 0), 0u);
    // Inner chunk first: the RIFF size must cover the finished data chunk.
    ASSERT_EQ(mmioAscend(file, &chunk, 0), 0u);
    ASSERT_EQ(mmioAscend(file, &riff, 0), 0u);

    // Patch the sample count the way the work-file writer does on close.
    ASSERT_EQ(mmioFlush(file, MMIO_EMPTYBUF), 0u);
    ASSERT_EQ(mmioSeek(file, 0, SEEK_SET), 0);
    MMCKINFO again{};
    again.fccType = kWave;
    // Leaves the position just behind "WAVE", where the search for "fact" can start.
    ASSERT_EQ(mmioDescend(file, &again, nullptr, MMIO_FINDRIFF), 0u);
    MMCKINFO fact{};
    fact.ckid = kFact;
    ASSERT_EQ(mmioDescend(file, &fact, &again, MMIO_FINDCHUNK), 0u);
    // Samples are 16-bit mono, so two bytes make one. The write lands at offset 44: 12 for the
    // RIFF header, 24 for fmt and 8 for the fact header.
    DWORD count = DWORD(samples.size() / 2);
    ASSERT_EQ(mmioWrite(file, reinterpret_cast<const char*>(&count), 4), 4);
    ASSERT_EQ(mmioAscend(file, &fact, 0), 0u);
    ASSERT_EQ(mmioAscend(file, &again, 0), 0u);
    ASSERT_EQ(mmioClose(file, 0), 0u);
}

TEST(SoundMmio, WorkWaveRoundTripKeepsLayoutAndSamples) {
    // The pairs cover an empty data chunk, 10 bytes that never fill the buffer, 6000 bytes through
    // a 64-byte buffer that needs many advances, and 40000 bytes with the buffer size left to
    // mmio.
    struct Case {
        size_t samples;
        LONG buffer;
    } cases[] = {{0, 8192}, {5, 8192}, {3000, 64}, {20000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.samples << " samples, buffer " << c.buffer);
        std::string path = TempPath("work.wav");
        auto samples = Ramp16(c.samples);
        WriteWorkWave(path, samples, c.buffer);
        auto file = ReadFile(path);
        // 56 bytes come before the samples: 12 for RIFF, 24 for fmt, 12 for fact and 8 for the
        // data header. The RIFF size is 8 less, hence 48 below.
        ASSERT_EQ(file.size(), 56 + samples.size());
        EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
        EXPECT_EQ(Le32At(file, 4), 48 + samples.size());
        EXPECT_EQ(std::memcmp(file.data() + 36, "fact", 4), 0);
        EXPECT_EQ(Le32At(file, 44), samples.size() / 2);
        EXPECT_EQ(std::memcmp(file.data() + 48, "data", 4), 0);
        EXPECT_EQ(Le32At(file, 52), samples.size());
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + 56, file.end()), samples);

        // Read it back by chunks, in any order.
        HMMIO in = OpenPath(path, MMIO_READ | MMIO_ALLOCBUF);
        ASSERT_NE(in, nullptr);
        MMCKINFO riff{};
        riff.fccType = kWave;
        ASSERT_EQ(mmioDescend(in, &riff, nullptr, MMIO_FINDRIFF), 0u);
        EXPECT_EQ(riff.cksize, 48 + samples.size());
        MMCKINFO data{};
        data.ckid = kData;
        ASSERT_EQ(mmioDescend(in, &data, &riff, MMIO_FINDCHUNK), 0u);
        EXPECT_EQ(data.dwDataOffset, 56u);
        std::vector<uint8_t> back(data.cksize);
        EXPECT_EQ(mmioRead(in, reinterpret_cast<char*>(back.data()), LONG(back.size())),
                  LONG(back.size()));
        EXPECT_EQ(back, samples);
        // The search only runs forward and fmt lies before the data just read, so go back to the
        // first chunk behind the form type.
        ASSERT_EQ(mmioSeek(in, 12, SEEK_SET), 12);
        MMCKINFO fmt{};
        fmt.ckid = kFmt;
        ASSERT_EQ(mmioDescend(in, &fmt, &riff, MMIO_FINDCHUNK), 0u);
        EXPECT_EQ(fmt.cksize, 16u);
        ASSERT_EQ(mmioClose(in, 0), 0u);
    }
}

TEST(SoundMmio, AscendPadsOddChunks) {
    std::string path = TempPath("odd.riff");
    HMMIO file = OpenPath(path, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
    ASSERT_NE(file, nullptr);
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('T', 'E', 'S', 'T');
    ASSERT_EQ(mmioCreateChunk(file, &riff, MMIO_CREATERIFF), 0u);
    MMCKINFO list{};
    list.fccType = mmioFOURCC('I', 'N', 'F', 'O');
    ASSERT_EQ(mmioCreateChunk(file, &list, MMIO_CREATELIST), 0u);
    MMCKINFO odd{};
    odd.ckid = mmioFOURCC('o', 'd', 'd', ' ');
    ASSERT_EQ(mmioCreateChunk(file, &odd, 0), 0u);
    ASSERT_EQ(mmioWrite(file, "abc", 3), 3);
    // Writes one zero byte after "abc" to reach an even offset, while the size field is set to 3.
    ASSERT_EQ(mmioAscend(file, &odd, 0), 0u);
    ASSERT_EQ(mmioAscend(file, &list, 0), 0u);
    MMCKINFO after{};
    after.ckid = mmioFOURCC('n', 'e', 'x', 't');
    ASSERT_EQ(mmioCreateChunk(file, &after, 0), 0u);
    ASSERT_EQ(mmioWrite(file, "z", 1), 1);
    ASSERT_EQ(mmioAscend(file, &after, 0), 0u);
    ASSERT_EQ(mmioAscend(file, &riff, 0), 0u);
    ASSERT_EQ(mmioClose(file, 0), 0u);

    auto bytes = ReadFile(path);
    // RIFF(4+4+4) LIST(4+4+4) odd (4+4+3+pad) next(4+4+1+pad)
    ASSERT_EQ(bytes.size(), 12u + 12 + 12 + 10);
    EXPECT_EQ(Le32At(bytes, 4), bytes.size() - 8);
    // LIST starts at 12, so its size is at 16. The odd chunk starts at 24, which puts its size at
    // 28 and its pad byte behind three data bytes at 35.
    EXPECT_EQ(Le32At(bytes, 16), 4u + 12) << "LIST size counts the padded child";
    EXPECT_EQ(Le32At(bytes, 28), 3u) << "the size field holds the unpadded size";
    EXPECT_EQ(bytes[35], 0) << "pad byte";

    HMMIO in = OpenPath(path, MMIO_READ);
    ASSERT_NE(in, nullptr);
    MMCKINFO r{};
    r.fccType = riff.fccType;
    ASSERT_EQ(mmioDescend(in, &r, nullptr, MMIO_FINDRIFF), 0u);
    MMCKINFO found{};
    found.ckid = after.ckid;
    // From offset 12 the LIST size of 16 plus its 8-byte header leads to 36, where "next" begins.
    // Leaving the pad out of the LIST size would make the search miss it.
    ASSERT_EQ(mmioDescend(in, &found, &r, MMIO_FINDCHUNK), 0u)
        << "search steps over the padded LIST";
    char z = 0;
    EXPECT_EQ(mmioRead(in, &z, 1), 1);
    EXPECT_EQ(z, 'z');
    mmioClose(in, 0);
}

// Malformed files: every case reports the mmio error or a short read, and
// never reads beyond the file (checked under the address sanitizer too).
TEST(SoundMmio, MalformedRiffGivesErrorsNotOverreads) {
    // The size is whatever the case claims and need not match the bytes that follow.
    auto header = [](uint32_t riffSize) {
        std::vector<uint8_t> out;
        PutTag(out, "RIFF");
        Put32(out, riffSize);
        PutTag(out, "WAVE");
        return out;
    };
    // Claimed size and actual byte count are separate, so a chunk can lie about its length. Taking
    // and returning the vector by value lets calls be nested.
    auto chunk = [](std::vector<uint8_t> out, const char* id, uint32_t size, size_t actual) {
        PutTag(out, id);
        Put32(out, size);
        out.insert(out.end(), actual, uint8_t(0x5A));
        return out;
    };
    // Reads are limited by the file, not by the sizes claimed: 1000 claimed with 10 present gives
    // 10, and 64 bytes beyond the RIFF end are still read. The huge fmt size checks for overflow:
    // its data starts at 20, and adding 0xFFFFFFF0 in 32 bits would wrap round to offset 4.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        MMRESULT riff;  // result of descending into RIFF WAVE
        MMRESULT data;  // result of finding "data" inside it
        LONG dataRead;  // bytes mmioRead gives for the data chunk's claimed size
    } cases[] = {
        {"empty file", {}, MMIOERR_CHUNKNOTFOUND, 0, 0},
        {"truncated header", {'R', 'I', 'F', 'F', 9}, MMIOERR_CHUNKNOTFOUND, 0, 0},
        {"not RIFF", chunk({}, "JUNK", 4, 4), MMIOERR_CHUNKNOTFOUND, 0, 0},
        {"RIFF without form type", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, MMIOERR_CHUNKNOTFOUND, 0, 0},
        {"missing data chunk", chunk(header(4 + 24), "fmt ", 16, 16), 0, MMIOERR_CHUNKNOTFOUND, 0},
        {"data past the file end", chunk(header(4 + 8 + 10), "data", 1000, 10), 0, 0, 10},
        {"data past the RIFF end", chunk(header(4 + 8), "data", 64, 64), 0, 0, 64},
        {"huge chunk before data", chunk(chunk(header(200), "fmt ", 0xFFFFFFF0u, 16), "data", 4, 4),
         0, MMIOERR_CHUNKNOTFOUND, 0},
        {"odd chunk without pad at the end", chunk(header(4 + 8 + 3), "fmt ", 3, 3), 0,
         MMIOERR_CHUNKNOTFOUND, 0},
        {"truncated sub-chunk header",
         [&] {
             // The RIFF size covers the form type and six more bytes, two short of a full chunk
             // header.
             auto b = header(4 + 6);
             b.insert(b.end(), {'d', 'a', 't', 'a', 1, 0});
             return b;
         }(),
         0, MMIOERR_CHUNKNOTFOUND, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = TempPath("bad.wav");
        WriteFile(path, c.bytes);
        // Unbuffered and buffered reading must agree on every case.
        for (DWORD flags : {DWORD(MMIO_READ), DWORD(MMIO_READ | MMIO_ALLOCBUF)}) {
            HMMIO in = OpenPath(path, flags);
            // Opening does not look at the content, so even an empty file gives a handle.
            ASSERT_NE(in, nullptr);
            MMCKINFO riff{};
            riff.fccType = kWave;
            ASSERT_EQ(mmioDescend(in, &riff, nullptr, MMIO_FINDRIFF), c.riff);
            // Without a RIFF chunk there is no parent to search, so the zeros in the later columns
            // of those rows are not checked.
            if (c.riff == 0) {
                MMCKINFO data{};
                data.ckid = kData;
                ASSERT_EQ(mmioDescend(in, &data, &riff, MMIO_FINDCHUNK), c.data);
                if (c.data == 0) {
                    // Sized by the claimed length, so the buffer could take a full read and a
                    // short count comes from the file alone.
                    std::vector<char> out(data.cksize);
                    EXPECT_EQ(mmioRead(in, out.data(), LONG(out.size())), c.dataRead);
                    // Ascending succeeds even if the claimed end lies past the file; it is the
                    // next descend that reports that no chunk follows.
                    EXPECT_EQ(mmioAscend(in, &data, 0), 0u);
                    MMCKINFO next{};
                    EXPECT_EQ(mmioDescend(in, &next, &riff, 0), MMRESULT(MMIOERR_CHUNKNOTFOUND));
                }
            }
            EXPECT_EQ(mmioClose(in, 0), 0u);
        }
    }
}

TEST(SoundMmio, OpenAndHandleErrors) {
    UINT error = 0;
    EXPECT_EQ(OpenPath(TempPath("missing.wav"), MMIO_READ, &error), nullptr);
    EXPECT_EQ(error, UINT(MMIOERR_FILENOTFOUND));
    EXPECT_EQ(OpenPath(::testing::TempDir(), MMIO_READ, &error), nullptr)
        << "a folder is not a file";
    // OpenPath overwrites the error on each call, so this is the folder's own result. Only failure
    // is required, not a particular code.
    EXPECT_NE(error, 0u);
    int local = 0;
    // A valid address that mmio never gave out as a handle. Reading reports the failure as a count
    // of -1, closing as an error code.
    HMMIO bogus = reinterpret_cast<HMMIO>(&local);
    char byte;
    EXPECT_EQ(mmioRead(bogus, &byte, 1), -1);
    EXPECT_EQ(mmioClose(bogus, 0), MMRESULT(MMSYSERR_INVALHANDLE));

    std::string path = TempPath("ro.bin");
    WriteFile(path, {1, 2, 3});
    HMMIO in = OpenPath(path, MMIO_READ);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(mmioWrite(in, "x", 1), -1) << "read-only handle";
    EXPECT_EQ(mmioSeek(in, -1, SEEK_SET), -1);
    EXPECT_EQ(mmioSeek(in, 0, SEEK_END), 3);
    // Zero means the end was reached, unlike the -1 of a failed call.
    EXPECT_EQ(mmioRead(in, &byte, 1), 0) << "end of file";
    mmioClose(in, 0);
}

TEST(SoundMmio, ReadWriteBufferKeepsUnwrittenBytes) {
    // The capture pump opens the work file read-write, seeks into the data and
    // appends; the bytes around what it writes must survive the buffer flush.
    std::string path = TempPath("rw.bin");
    std::vector<uint8_t> original(100);
    // Each byte equals its own offset, so one that is lost or moved shows up in the comparison.
    for (size_t i = 0; i < original.size(); ++i) original[i] = uint8_t(i);
    WriteFile(path, original);
    HMMIO file = OpenPath(path, MMIO_READWRITE | MMIO_ALLOCBUF);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(mmioFlush(file, MMIO_EMPTYBUF), 0u);
    char first[10];
    // Moves the position to 10, so the write that follows replaces bytes 10 to 13 in the middle of
    // data already read.
    ASSERT_EQ(mmioRead(file, first, 10), 10);
    ASSERT_EQ(mmioWrite(file, "ABCD", 4), 4);
    // Two of the four bytes replace the old end and two extend the file, from 100 to 102 bytes.
    ASSERT_EQ(mmioSeek(file, 98, SEEK_SET), 98);
    ASSERT_EQ(mmioWrite(file, "wxyz", 4), 4);
    ASSERT_EQ(mmioClose(file, 0), 0u);
    auto expected = original;
    std::memcpy(expected.data() + 10, "ABCD", 4);
    expected.resize(98);
    expected.insert(expected.end(), {'w', 'x', 'y', 'z'});
    EXPECT_EQ(ReadFile(path), expected);
}

}  // namespace
