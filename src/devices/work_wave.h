// Track work WAV files: one per track with audio, "%04x.fw" in the shared
// work folder, named from the index of the track that owns the audio.  Their
// first 56 bytes (the whole header) are kept scrambled between uses, so that
// the file is not a playable WAV; every reader or writer takes
// g_trackFileMutex, restores the header, works, and scrambles it again.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32/sound.h"
#include "platform/win32/types.h"

constexpr uint32_t kWorkWaveHeaderBytes = 56;

// Writes a new WAV file through mmio: RIFF "WAVE", "fmt " (16 bytes for PCM,
// else 18 + cbSize), "fact" and an open "data" chunk.  Only write mode is used.
class WaveFileWriter {
public:
    WaveFileWriter() = default;
    ~WaveFileWriter();
    WaveFileWriter(const WaveFileWriter&) = delete;
    WaveFileWriter& operator=(const WaveFileWriter&) = delete;

    // 0, or E_FAIL when the file cannot be created or a chunk cannot be
    // written (the file is closed again).  The format is copied.
    HRESULT Open(const WCHAR* path, const WAVEFORMATEX* format, DWORD reserved);
    // Write mode: creates the "data" chunk.  CO_E_NOTINITIALIZED without a file.
    HRESULT ResetFile();
    // Finishes the chunk sizes and writes 0 as the "fact" sample count;
    // CO_E_NOTINITIALIZED when nothing is open.
    HRESULT Close();

    WAVEFORMATEX format{};
    HMMIO handle = nullptr;
    MMCKINFO chunk{};
    MMCKINFO riffChunk{};
    uint32_t mode = 0;  // 2 write
};

// The writer of the track being recorded; null when none.  User-interface thread.
extern WaveFileWriter* g_captureWaveFile;

// True when the first four bytes of the file are not "RIFF" (also when the
// file cannot be read).
bool IsWaveHeaderScrambled(const WCHAR* path);
// Puts the header in the requested state: true when it is in it afterwards
// (or already was), false when the file cannot be opened for update.  A file
// shorter than 56 bytes has its existing bytes transformed.
bool ScrambleWaveHeader(const WCHAR* path, bool scramble);
// The current track's work WAV (of its sourceTrack); false when the file does
// not exist.  The caller holds g_trackFileMutex.
bool ScrambleTrackWave();
bool RestoreTrackWave();
// Full path of a track's channel-0 work WAV into out (MAX_PATH); false when
// the track has no work file or the path does not fit.
bool TrackWorkWavePath(int32_t track, WCHAR* out);

// Moves the current track's work WAV from byte fromByte of its data to its
// end into out (empty when the data is shorter): the file then ends at
// fromByte, with its sizes patched.  False, with the file unchanged and out
// empty, when it cannot be read or shortened.  The caller holds
// g_trackFileMutex; the header's scrambling is left as it was found.
bool TakeTrackWaveTail(uint32_t fromByte, std::vector<uint8_t>* out);
// Puts count bytes into the current track's work WAV at data byte atByte, or
// at the data's end when that lies further on (audio is never overwritten);
// a gap between the data's end and atByte is filled with silence.  Patches
// the data, "fact" and RIFF sizes.  The new data size, or -1 when the file
// cannot be opened or written (then it is as it was, or holds whole samples
// with consistent sizes).  Caller and scrambling as TakeTrackWaveTail.
int64_t AppendTrackWave(uint32_t atByte, const uint8_t* bytes, uint32_t count);
