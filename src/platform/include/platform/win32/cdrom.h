// CD drives: the drive device ("\\.\X:") with the CD-ROM device controls
// (media check, table of contents, raw CDDA sectors), and the "TrackNN.cda"
// entries a drive shows for its audio tracks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/types.h"

#define IOCTL_STORAGE_CHECK_VERIFY2 0x002D0800
#define IOCTL_CDROM_READ_TOC 0x00024000
#define IOCTL_CDROM_RAW_READ 0x0002403E

#define MAXIMUM_NUMBER_TRACKS 100
#define CDROM_RAW_SECTOR_BYTES 2352     // one CDDA sector: 588 stereo 16-bit frames
#define CDROM_COOKED_SECTOR_BYTES 2048  // the unit of RAW_READ_INFO.DiskOffset

typedef struct _TRACK_DATA {
    UCHAR Reserved;
    UCHAR Control : 4;  // 4 = data track
    UCHAR Adr : 4;
    UCHAR TrackNumber;  // 0xAA for the lead-out
    UCHAR Reserved1;
    UCHAR Address[4];  // 0, minutes, seconds, frames (75 per second), 2 s lead-in included
} TRACK_DATA, *PTRACK_DATA;

typedef struct _CDROM_TOC {
    UCHAR Length[2];  // bytes that follow this field, most significant first
    UCHAR FirstTrack;
    UCHAR LastTrack;
    TRACK_DATA TrackData[MAXIMUM_NUMBER_TRACKS];
} CDROM_TOC, *PCDROM_TOC;
static_assert(sizeof(TRACK_DATA) == 8 && sizeof(CDROM_TOC) == 804);

typedef enum _TRACK_MODE_TYPE { YellowMode2 = 0, XAForm2 = 1, CDDA = 2 } TRACK_MODE_TYPE;

typedef struct _RAW_READ_INFO {
    LARGE_INTEGER DiskOffset;  // first sector × 2048
    ULONG SectorCount;
    TRACK_MODE_TYPE TrackMode;
} RAW_READ_INFO, *PRAW_READ_INFO;

struct _OVERLAPPED;

// Only synchronous calls (overlapped null).  Failures set the last error:
// ERROR_INVALID_HANDLE, ERROR_NOT_READY (no disc), ERROR_INSUFFICIENT_BUFFER,
// ERROR_INVALID_PARAMETER (sectors outside the disc, a mode other than CDDA),
// ERROR_INVALID_FUNCTION (another control code), ERROR_READ_FAULT.
BOOL WINAPI DeviceIoControl(HANDLE device, DWORD controlCode, LPVOID in, DWORD inBytes, LPVOID out,
                            DWORD outBytes, LPDWORD bytesReturned, struct _OVERLAPPED* overlapped);

namespace platform::cdrom {

// The file layer's CreateFileW calls OpenDrive for every "\\.\X:" path and
// CloseHandle calls CloseDrive before looking at kernel objects.
bool IsDrivePath(std::u16string_view path);
// Null with the last error set (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED).
HANDLE OpenDrive(std::u16string_view path);
// False when the handle is not an open drive.
bool CloseDrive(HANDLE handle);

// Drive letters of the CD drives ('D' onwards, the machine's drives in device
// order, then those tests add), and the "TrackNN.cda" names of the audio
// tracks of the disc in a drive (empty without a disc).
std::vector<char16_t> DriveLetters();
std::vector<std::u16string> TrackEntries(char16_t letter);

}  // namespace platform::cdrom
