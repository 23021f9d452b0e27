// Audio-CD import: a ".cda" entry's track copied by raw CDDA sector reads
// into a 44-byte-header WAV (stereo, 16-bit, 44100 Hz), which the open queue
// then analyses.  User-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32/types.h"

// One drive for one import: its handle and table of contents.
struct CdDrive {
    struct Track {
        int32_t startSector;
        int32_t lengthSectors;
    };
    HANDLE handle = nullptr;
    WCHAR letter = 0;
    std::vector<Track> tracks;  // in track order

    // Opens "\\.\<letter>:" and reads its table of contents.  False without a
    // disc (no message) or after the error box of a device failure.
    bool Open();
    // Writes track (1-based) to wav with progress; false after an error box.
    // The caller has checked that the track is on the disc.
    bool ReadTrackToWave(int32_t track, const WCHAR* wav);
    void Close();
};

// 0 when the track of the ".cda" entry was copied into wav and the track
// started, -1 otherwise (the reason was shown, except for a drive without a
// disc).  A track number that the disc does not hold is refused with 11567.
int ImportCdTrack(const WCHAR* cda, const WCHAR* wav);

// The track number of a ".cda" path: the decimal digits of its name read
// left to right (Track05 gives 5, no digits 0).  Saturates far above 99.
int32_t CdTrackNumberFromPath(const WCHAR* cda);

// 11567 followed by the system's text for code, in an error box; nothing for 0.
void ReportCdError(DWORD code);
