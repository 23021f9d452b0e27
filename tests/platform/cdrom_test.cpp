/*
 * Checks an emulated CD drive that serves sectors from an image file through Win32-style device
 * calls. The fixture writes 30 sectors of computed bytes and registers drive E with that disc and
 * drive F without one. The tests open a drive, either directly or through CreateFile, send control
 * codes to the handle and close it, after which the handle must be refused. Sector data is
 * compared with the same formula that produced the image, and failures are told apart by the last
 * error code.
 */
#include <gtest/gtest.h>

#include "platform/sound_fixture.h"
#include "platform/testing.h"
#include "platform/win32.h"

using namespace sound_test;
namespace pt = platform::testing;

namespace {

// Byte i of sector s of the image: recognisable per sector and offset.
uint8_t ImageByte(DWORD sector, size_t i) {
    // The result keeps only the low 8 bits. Since 13 * 256 is a multiple of 256, the pattern would
    // repeat every 256 bytes without the i >> 8 term, and a read shifted by that much would go
    // unnoticed.
    return uint8_t(sector * 7 + i * 13 + (i >> 8));
}

DWORD SectorOf(const TRACK_DATA& track) {
    // Converts minutes, seconds and frames to a sector number, with 75 frames to the second. The
    // 150 is the two-second offset of the disc: 00:02:10 is 150 + 10 - 150 = sector 10.
    return DWORD(track.Address[1]) * 4500 + DWORD(track.Address[2]) * 75 + track.Address[3] - 150;
}

class CdImage : public ::testing::Test {
protected:
    void SetUp() override {
        // Hides the drives of the machine running the tests, so the letters and contents seen here
        // come from the fixture alone.
        pt::SetRealCdDrivesVisible(false);
        image = TempPath("disc.bin");
        std::vector<uint8_t> bytes;
        // The image ends with sector 29, right before the lead-out at 30.
        for (DWORD s = 0; s < 30; ++s)
            for (size_t i = 0; i < CDROM_RAW_SECTOR_BYTES; ++i) bytes.push_back(ImageByte(s, i));
        WriteFile(image, bytes);
        // Two audio tracks and a data track; the lead-out at sector 30.
        pt::AddDiscImageDrive(u'E', image, {{1, 0}, {2, 10}, {3, 25, false}}, 30);
        pt::AddDiscImageDrive(u'F', "", {}, 0);  // a drive without a disc
    }

    std::string image;
};

TEST_F(CdImage, TocGivesTrackAddressesAndLeadOut) {
    // The lower-case letter must find the drive that was registered as E.
    HANDLE drive = platform::cdrom::OpenDrive(u"\\\\.\\e:");
    ASSERT_NE(drive, nullptr);
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(drive, IOCTL_STORAGE_CHECK_VERIFY2, nullptr, 0, nullptr, 0,
                                &returned, nullptr));
    CDROM_TOC toc;
    ASSERT_TRUE(DeviceIoControl(drive, IOCTL_CDROM_READ_TOC, nullptr, 0, &toc, sizeof toc,
                                &returned, nullptr));
    EXPECT_EQ(toc.FirstTrack, 1);
    EXPECT_EQ(toc.LastTrack, 3);
    // The length is stored high byte first and does not count its own two bytes. It covers the
    // first and last track numbers plus four 8-byte entries, three tracks and the lead-out, which
    // makes 34.
    EXPECT_EQ((toc.Length[0] << 8) | toc.Length[1], 2 + 8 * 4);
    // Entry 0xAA is the lead-out, placed after the last track. Control 4 marks track 3 as data;
    // audio tracks have 0.
    struct Expected {
        UCHAR number;
        DWORD sector;
        UCHAR control;
    } expected[] = {{1, 0, 0}, {2, 10, 0}, {3, 25, 4}, {0xAA, 30, 0}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(toc.TrackData[i].TrackNumber, expected[i].number);
        EXPECT_EQ(toc.TrackData[i].Address[0], 0);
        EXPECT_EQ(SectorOf(toc.TrackData[i]), expected[i].sector);
        EXPECT_EQ(toc.TrackData[i].Control, expected[i].control);
    }
    EXPECT_EQ(toc.TrackData[0].Address[2], 2) << "sector 0 is 00:02:00";
    EXPECT_TRUE(platform::cdrom::CloseDrive(drive));
    // The first close ended the handle, so a second one must report failure.
    EXPECT_FALSE(platform::cdrom::CloseDrive(drive));
}

TEST_F(CdImage, RawReadsGiveTheRightSectors) {
    HANDLE drive = platform::cdrom::OpenDrive(u"\\\\.\\E:");
    ASSERT_NE(drive, nullptr);
    // Picks the edges: the first and last sectors of the disc, and 9 and 10 on either side of the
    // border between tracks 1 and 2.
    for (DWORD sector : {0u, 9u, 10u, 17u, 29u}) {
        SCOPED_TRACE(sector);
        RAW_READ_INFO info{};
        // The offset counts in cooked sectors of 2048 bytes although the read returns raw ones.
        // Sector 10 is therefore asked for at 20480, and using the raw size here would address the
        // wrong sector.
        info.DiskOffset.QuadPart = LONGLONG(sector) * CDROM_COOKED_SECTOR_BYTES;
        info.SectorCount = 1;
        info.TrackMode = CDDA;
        std::vector<uint8_t> out(CDROM_RAW_SECTOR_BYTES);
        DWORD returned = 0;
        ASSERT_TRUE(DeviceIoControl(drive, IOCTL_CDROM_RAW_READ, &info, sizeof info, out.data(),
                                    DWORD(out.size()), &returned, nullptr));
        EXPECT_EQ(returned, DWORD(CDROM_RAW_SECTOR_BYTES));
        // FAIL leaves the test at the first wrong byte, so a bad sector gives one message and not
        // thousands.
        for (size_t i = 0; i < out.size(); ++i)
            if (out[i] != ImageByte(sector, i)) FAIL() << "byte " << i;
    }
    platform::cdrom::CloseDrive(drive);
}

TEST_F(CdImage, BadRequestsFailWithTheirErrors) {
    HANDLE drive = platform::cdrom::OpenDrive(u"\\\\.\\E:");
    ASSERT_NE(drive, nullptr);
    std::vector<uint8_t> out(2 * CDROM_RAW_SECTOR_BYTES);
    DWORD returned = 0;
    // Sends one raw read and returns 0 on success or the last error on failure. The error is
    // cleared first so that an old code cannot pass for a new one. The buffer holds two sectors,
    // so outBytes must not exceed that.
    auto raw = [&](LONGLONG sector, ULONG count, TRACK_MODE_TYPE mode, DWORD outBytes) {
        RAW_READ_INFO info{};
        info.DiskOffset.QuadPart = sector * CDROM_COOKED_SECTOR_BYTES;
        info.SectorCount = count;
        info.TrackMode = mode;
        SetLastError(0);
        BOOL ok = DeviceIoControl(drive, IOCTL_CDROM_RAW_READ, &info, sizeof info, out.data(),
                                  outBytes, &returned, nullptr);
        return ok ? DWORD(0) : GetLastError();
    };
    // Sector 29 is the last readable one: two sectors from 28 end exactly at the lead-out and
    // succeed, while two from 29 run past it. The sector 1 << 33 has zero in its low 32 bits, so
    // cutting it to a DWORD would wrongly read sector 0.
    struct Case {
        const char* name;
        LONGLONG sector;
        ULONG count;
        TRACK_MODE_TYPE mode;
        DWORD outBytes;
        DWORD error;
    } cases[] = {
        {"lead-out sector", 30, 1, CDDA, CDROM_RAW_SECTOR_BYTES, ERROR_INVALID_PARAMETER},
        {"run past the lead-out", 29, 2, CDDA, 2 * CDROM_RAW_SECTOR_BYTES, ERROR_INVALID_PARAMETER},
        {"far beyond the disc", 1LL << 33, 1, CDDA, CDROM_RAW_SECTOR_BYTES,
         ERROR_INVALID_PARAMETER},
        {"buffer too small", 3, 1, CDDA, CDROM_RAW_SECTOR_BYTES - 1, ERROR_INSUFFICIENT_BUFFER},
        {"no sectors", 3, 0, CDDA, CDROM_RAW_SECTOR_BYTES, ERROR_INVALID_PARAMETER},
        {"not audio mode", 3, 1, YellowMode2, CDROM_RAW_SECTOR_BYTES, ERROR_INVALID_PARAMETER},
        {"two sectors", 28, 2, CDDA, 2 * CDROM_RAW_SECTOR_BYTES, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(raw(c.sector, c.count, c.mode, c.outBytes), c.error) << c.name;

    CDROM_TOC toc;
    // A full table takes 4 header bytes plus 100 entries of 8, or 804, so 803 is one byte short.
    EXPECT_FALSE(
        DeviceIoControl(drive, IOCTL_CDROM_READ_TOC, nullptr, 0, &toc, 803, &returned, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_FALSE(DeviceIoControl(drive, 0x12345678, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FUNCTION));
    platform::cdrom::CloseDrive(drive);
    // Even the plain readiness check must fail on a closed handle, with an error about the handle
    // and not the disc.
    EXPECT_FALSE(DeviceIoControl(drive, IOCTL_STORAGE_CHECK_VERIFY2, nullptr, 0, nullptr, 0,
                                 &returned, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(CdImage, DriveWithoutDiscIsNotReadyAndUnknownDrivesDoNotOpen) {
    // Opening needs only the drive. The absence of a disc shows up later, when a control code is
    // sent.
    HANDLE empty = platform::cdrom::OpenDrive(u"\\\\.\\F:");
    ASSERT_NE(empty, nullptr);
    DWORD returned = 0;
    EXPECT_FALSE(DeviceIoControl(empty, IOCTL_STORAGE_CHECK_VERIFY2, nullptr, 0, nullptr, 0,
                                 &returned, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_READY));
    CDROM_TOC toc;
    EXPECT_FALSE(DeviceIoControl(empty, IOCTL_CDROM_READ_TOC, nullptr, 0, &toc, sizeof toc,
                                 &returned, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_READY));
    platform::cdrom::CloseDrive(empty);

    // These paths miss the expected form in one way each: an unregistered letter, no colon, no
    // device prefix, and a file on the drive.
    for (const char16_t* path : {u"\\\\.\\G:", u"\\\\.\\E", u"E:\\", u"\\\\.\\E:\\Track01.cda"}) {
        SetLastError(0);
        EXPECT_EQ(platform::cdrom::OpenDrive(path), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    }
}

// The program's own way in: CreateFile, DeviceIoControl, CloseHandle.
TEST_F(CdImage, CreateFileOpensTheDriveForDeviceControls) {
    HANDLE drive = CreateFileW(u"\\\\.\\E:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               0, nullptr);
    // CreateFile reports failure as INVALID_HANDLE_VALUE, whereas OpenDrive returns nullptr.
    ASSERT_NE(drive, INVALID_HANDLE_VALUE);
    RAW_READ_INFO info{};
    info.DiskOffset.QuadPart = 12LL * CDROM_COOKED_SECTOR_BYTES;
    info.SectorCount = 1;
    info.TrackMode = CDDA;
    std::vector<uint8_t> out(CDROM_RAW_SECTOR_BYTES);
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(drive, IOCTL_CDROM_RAW_READ, &info, sizeof info, out.data(),
                                DWORD(out.size()), &returned, nullptr));
    // Sector 12 lies in track 2. Its byte 100 is 12 * 7 + 100 * 13 = 1384, which leaves 104 in 8
    // bits.
    EXPECT_EQ(out[100], ImageByte(12, 100));
    EXPECT_TRUE(CloseHandle(drive));
    EXPECT_FALSE(DeviceIoControl(drive, IOCTL_STORAGE_CHECK_VERIFY2, nullptr, 0, nullptr, 0,
                                 &returned, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(drive));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    // The narrow call must accept forward slashes and a lower-case letter, and like OpenDrive it
    // opens a drive that has no disc.
    HANDLE narrow =
        CreateFileA("//./f:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(narrow, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeviceIoControl(narrow, IOCTL_STORAGE_CHECK_VERIFY2, nullptr, 0, nullptr, 0,
                                 &returned, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_READY));
    EXPECT_TRUE(CloseHandle(narrow));
}

TEST_F(CdImage, CreateFileRefusalsSayWhy) {
    // kWrite and kOverlapped share one value but go into different parameters, the first into
    // access and the second into flags.
    constexpr DWORD kWrite = 0x40000000;  // GENERIC_WRITE
    constexpr DWORD kCreateAlways = 2;
    constexpr DWORD kOverlapped = 0x40000000;  // FILE_FLAG_OVERLAPPED
    struct Case {
        const char* name;
        const char16_t* path;
        DWORD access, disposition, flags;
        DWORD error;
    } cases[] = {
        {"no such drive", u"\\\\.\\G:", GENERIC_READ, OPEN_EXISTING, 0, ERROR_FILE_NOT_FOUND},
        {"write access", u"\\\\.\\E:", GENERIC_READ | kWrite, OPEN_EXISTING, 0,
         ERROR_ACCESS_DENIED},
        {"create", u"\\\\.\\E:", GENERIC_READ, kCreateAlways, 0, ERROR_INVALID_PARAMETER},
        {"overlapped", u"\\\\.\\E:", GENERIC_READ, OPEN_EXISTING, kOverlapped,
         ERROR_INVALID_PARAMETER},
        {"ordinary file", u"Z:\\tmp\\a.wav", GENERIC_READ, OPEN_EXISTING, 0, ERROR_NOT_SUPPORTED},
        {"null path", nullptr, GENERIC_READ, OPEN_EXISTING, 0, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // Clears the error before the call, so the code checked below must come from this refusal.
        SetLastError(0);
        EXPECT_EQ(CreateFileW(c.path, c.access, FILE_SHARE_READ, nullptr, c.disposition, c.flags,
                              nullptr),
                  INVALID_HANDLE_VALUE)
            << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
}

TEST_F(CdImage, DrivesListTheirAudioTracksAsCdaEntries) {
    // Drive F is listed although it has no disc, since the list shows drives and not media.
    EXPECT_EQ(platform::cdrom::DriveLetters(), (std::vector<char16_t>{u'E', u'F'}));
    // Track 3 is a data track and gets no entry. The letter is matched without regard to case.
    EXPECT_EQ(platform::cdrom::TrackEntries(u'e'),
              (std::vector<std::u16string>{u"Track01.cda", u"Track02.cda"}));
    EXPECT_TRUE(platform::cdrom::TrackEntries(u'F').empty());
    // An unknown letter gives an empty list, just like a drive without a disc.
    EXPECT_TRUE(platform::cdrom::TrackEntries(u'Q').empty());
}

}  // namespace
