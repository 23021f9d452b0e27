/*
 * Copies one track of an audio CD into a WAV file, starting from the path of its .cda entry.
 * ImportCdTrack takes the drive letter and track number from that path, CdDrive::Open turns the
 * table of contents into sector ranges, and ReadTrackToWave writes the header with the raw sectors
 * behind it. The CdDrive holds the device handle and track list between these steps, so Open must
 * succeed before a read, and Close follows on each way out.
 */
#include "devices/cd_import.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/dialogs.h"
#include "devices/mp3_import.h"
#include "devices/score_playback.h"
#include "platform/win32.h"
#include "unicode/utils/file.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"

namespace {

constexpr UINT kCdProblem = 11567;
constexpr UINT kTrackNotOnDisc = 11599;
constexpr uint32_t kSectorBytes = CDROM_RAW_SECTOR_BYTES;

// The address bytes are minutes, seconds and frames, at 75 frames a second. Taking off 150 removes
// the two seconds before the first sector, so 00:02:00 gives 0 and 03:02:00 gives 13500.
int32_t TocSector(const TRACK_DATA& entry) {
    return entry.Address[1] * 4500 + entry.Address[2] * 75 + entry.Address[3] - 150;
}

void PutCdU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void BuildHeader44(uint8_t header[44], uint32_t dataBytes) {
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
    PutCdU32(header + 4, dataBytes + 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutCdU32(header + 16, 16);
    header[20] = 1, header[21] = 0;  // PCM
    header[22] = 2, header[23] = 0;  // stereo
    PutCdU32(header + 24, 44100);
    PutCdU32(header + 28, 176400);
    header[32] = 4, header[33] = 0;
    header[34] = 16, header[35] = 0;
    std::memcpy(header + 36, "data", 4);
    PutCdU32(header + 40, dataBytes);
}

void ShowCdProblem(const WCHAR* detail) {
    WCHAR text[1024];
    const int length = LoadLibraryText(kCdProblem, text, 512);
    Text_Copy(text + length, 1024 - length, detail);
    ShowError(text);
}

}  // namespace

void ReportCdError(DWORD code) {
    if (code == 0) return;
    WCHAR detail[512] = {};
    // Without the ignore flag, a placeholder in the system text would be looked up in the null
    // argument list. If no text is found, detail stays empty.
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   detail, 512, nullptr);
    ShowCdProblem(detail);
}

int32_t CdTrackNumberFromPath(const WCHAR* cda) {
    WCHAR drive[MAX_PATH], folder[MAX_PATH], name[MAX_PATH], extension[MAX_PATH];
    _wsplitpath(cda, drive, folder, name, extension);
    int32_t number = 0;
    for (const WCHAR* p = name; *p; ++p) {
        // The limit is tested before multiplying, so number ends at 999999 at most and cannot
        // overflow. Digits on both sides of letters are joined: CD2Track05 gives 205.
        if (*p >= u'0' && *p <= u'9' && number < 100000) number = number * 10 + (*p - u'0');
    }
    return number;
}

bool CdDrive::Open() {
    const WCHAR path[] = {u'\\', u'\\', u'.', u'\\', letter, u':', 0};
    handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // Failure is stored as null, the one value that Close tests for.
    if (!handle || handle == INVALID_HANDLE_VALUE) {
        handle = nullptr;
        ReportCdError(GetLastError());
        return false;
    }
    DWORD returned = 0;
    if (!DeviceIoControl(handle, IOCTL_STORAGE_CHECK_VERIFY2, nullptr, 0, nullptr, 0, &returned,
                         nullptr))
        return false;
    CDROM_TOC toc{};
    if (!DeviceIoControl(handle, IOCTL_CDROM_READ_TOC, nullptr, 0, &toc, sizeof(toc), &returned,
                         nullptr)) {
        ReportCdError(GetLastError());
        return false;
    }
    tracks.clear();
    // The table holds the tracks and the lead-out; a disc reporting more
    // than fits ends at the table's last entry.
    const int last = std::min<int>(toc.LastTrack, MAXIMUM_NUMBER_TRACKS - 1);
    // Entry i + 1 gives the end of track i + 1, which for the last track is the lead-out. Starts
    // of 0 and 13500 make a track of 13500 sectors.
    for (int i = toc.FirstTrack - 1; i >= 0 && i < last; ++i) {
        const int32_t start = TocSector(toc.TrackData[i]);
        tracks.push_back({start, TocSector(toc.TrackData[i + 1]) - start});
    }
    return true;
}

bool CdDrive::ReadTrackToWave(int32_t track, const WCHAR* wav) {
    if (tracks.empty() || track < 1 || track > static_cast<int32_t>(tracks.size())) return false;
    const Track entry = tracks[static_cast<size_t>(track - 1)];
    // A negative length counts as no sectors: only the header is written, and the division by
    // dataBytes below is not reached.
    const uint32_t sectors = entry.lengthSectors > 0 ? static_cast<uint32_t>(entry.lengthSectors) : 0;
    const uint32_t dataBytes = sectors * kSectorBytes;
    FILE* out = File_Open(wav, FILE_WRITE, false);
    if (!out) return false;
    uint8_t header[44];
    BuildHeader44(header, dataBytes);
    bool written = std::fwrite(header, 1, sizeof(header), out) == sizeof(header);
    uint64_t bytesWritten = 0;
    for (uint32_t i = 0; written && i < sectors; ++i) {
        std::vector<uint8_t> sector(kSectorBytes);
        RAW_READ_INFO info{};
        // The offset counts 2048 bytes a sector although a raw read delivers 2352, so sector 13500
        // lies at 27648000. The sum is widened first to keep the product in 64 bits.
        info.DiskOffset.QuadPart =
            static_cast<LONGLONG>(entry.startSector + static_cast<int64_t>(i)) * 2048;
        info.SectorCount = 1;
        info.TrackMode = CDDA;
        DWORD returned = 0;
        if (!DeviceIoControl(handle, IOCTL_CDROM_RAW_READ, &info, sizeof(info), sector.data(),
                             kSectorBytes, &returned, nullptr)) {
            // Fetched before File_Close, which could replace the thread's last error.
            const DWORD error = GetLastError();
            File_Close(out);
            ReportCdError(error);
            return false;
        }
        written = std::fwrite(sector.data(), 1, kSectorBytes, out) == kSectorBytes;
        bytesWritten += kSectorBytes;
        // The 64-bit count matters here: times 100, a 32-bit one would overflow after about 42 MB.
        const int32_t percent = static_cast<int32_t>(bytesWritten * 100 / dataBytes);
        if (percent > 0) SetProgressPercent(percent);
    }
    // Flushing brings out a failed write of buffered data while it can still change the result.
    if (std::fflush(out) != 0) written = false;
    File_Close(out);
    return written;
}

void CdDrive::Close() {
    if (handle) CloseHandle(handle);
    handle = nullptr;
    tracks.clear();
}

int ImportCdTrack(const WCHAR* cda, const WCHAR* wav) {
    WCHAR drive[MAX_PATH], folder[MAX_PATH], name[MAX_PATH], extension[MAX_PATH];
    _wsplitpath(cda, drive, folder, name, extension);
    CdDrive cd;
    cd.letter = drive[0];
    const int32_t track = CdTrackNumberFromPath(cda);
    if (!cd.letter || !cd.Open()) {
        cd.Close();
        return -1;
    }
    if (track < 1 || track > static_cast<int32_t>(cd.tracks.size())) {
        WCHAR format[256], line[300];
        LoadLibraryText(kTrackNotOnDisc, format, 256);
        FormatText(line, 300, format, track);
        ShowCdProblem(line);
        cd.Close();
        return -1;
    }
    const CdDrive::Track& entry = cd.tracks[static_cast<size_t>(track - 1)];
    // Whole seconds only, as the division is between integers: 13540 sectors give 180.
    g_songLengthSeconds = static_cast<float>(entry.lengthSectors / 75);
    g_openFromSeconds = g_openToSeconds = -1.0f;
    if (!StartProcessingAudio(FALSE)) {
        cd.Close();
        return -1;
    }
    WCHAR text[MAX_PATH + 80];
    FormatProcessingText(cda, text, MAX_PATH + 80);
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    ShowProgress(text, nullptr, FALSE);
    SetProgressPercent(0);
    const bool copied = cd.ReadTrackToWave(track, wav);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    CloseProgress();
    cd.Close();
    return copied ? 0 : -1;
}
