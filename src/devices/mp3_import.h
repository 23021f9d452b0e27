// MP3 import: an MP3 file decoded by libmpg123 into a 16-bit PCM WAV with a
// 46-byte header, which the open queue then analyses like any opened WAV.
// The library is loaded by name for each import and freed afterwards; no
// decoder state survives an import.  User-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "platform/win32/sound.h"
#include "platform/win32/types.h"

// The part of the next opened file to analyse, in seconds (-1: from the
// start, to the end), and its length.  Set by the importers before they
// start the track.
extern float g_openFromSeconds;
extern float g_openToSeconds;
extern float g_songLengthSeconds;

// The decoder library while an import runs; null otherwise.
extern HMODULE g_mp3Library;

// Loads "libmpg123-0.dll" and looks up its entry points.  0, or -1 (with the
// library freed again) when it or one of the entry points used is missing.
int LoadMp3Decoder();
// Frees the library and forgets the entry points; nothing when not loaded.
void FreeMp3Decoder();

// Decodes source (an MP3) into output (a WAV, replaced).  0 when the WAV was
// written whole and the track started; -1 on any failure, after a message:
// 10319 when a file cannot be opened, 11569 for a missing library, 11568
// with the decoder's text for a decoder failure; a refusal to start the
// track shows its own.  A failed import leaves no output file behind.
int DecodeMp3ToWave(const WCHAR* source, const WCHAR* output);

// The imports' progress text: "Processing '" + the file name of path (after
// its last backslash) + "'...".
void FormatProcessingText(const WCHAR* path, WCHAR* out, int capacity);

// The 46-byte header (18-byte format block) at the stream's position: PCM,
// the format's rate and channels (2 when it says 2, else 1), 16 bits, RIFF
// size dataBytes + 38.  False when it could not be written whole.
bool WriteWaveHeader46(FILE* output, const WAVEFORMATEX& format, uint32_t dataBytes);

// -2: 11568 with the decoder's text for the handle's last error; -3: 11569.
// An error box over the frame.
void ReportMp3Error(void* handle, int code);

// The decode loop shared by the file import and the bytes entry below: reads
// input in pieces of at most 16 KiB through read (returns the bytes read, 0
// at the end), drains the decoder in pieces of 32 KiB into write (false on a
// write failure) until it needs more, stops once span input bytes were
// consumed, and reports percent (consumed * 100 / span) through progress.
// Needs a loaded library and a handle opened for feeding.  Returns 0, or the
// decoder's MPG123_ERR (-1) on a decode error, or -2 when write failed.
struct Mp3FeedIo {
    std::function<size_t(uint8_t* buffer, size_t capacity)> read;
    std::function<bool(const uint8_t* bytes, size_t count)> write;
    std::function<void(int32_t percent)> progress;
};
int RunMp3FeedLoop(void* handle, int64_t span, const Mp3FeedIo& io, uint64_t* sampleBytes);

// The bytes entry: decodes an MP3 held in memory through the same loop into
// a whole WAV image (46-byte header with the format the decoder reported,
// then the samples).  False when the library is missing or the decoder
// refuses the data; wave then holds what was decoded before the refusal.
bool DecodeMp3Bytes(const uint8_t* data, size_t size, std::vector<uint8_t>* wave);
