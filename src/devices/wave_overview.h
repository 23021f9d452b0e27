// The waveform overview of the current track's work WAV, and the conversion
// of WAV files that are not 16-bit into 16-bit PCM for the analysis.
#pragma once

#include <cstdint>

#include "platform/win32/sound.h"
#include "platform/win32/types.h"

struct WaveFileReader;

// One level byte (0..255, normalised) per eighth of an analysis frame of the
// current track; null and 0 while none exists.  Replaced, never edited, by
// ComputeWaveOverview on the user-interface or the wave-data thread; readers
// do not lock.
extern uint8_t* g_waveOverview;
extern uint32_t g_waveOverviewCount;

// Recomputes the overview (under g_trackFileMutex).  False while audio is
// opened or recorded or MIDI is recorded, for a track without frames or work
// file, or when the work file cannot be read: then no overview remains.
bool ComputeWaveOverview();

constexpr uint16_t kWaveFormatIeeeFloat = 3;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

// How a format's samples are coded, by its tag (WAVE_FORMAT_EXTENSIBLE by its
// sub-format) and sample size.  The format must be followed by its cbSize
// bytes of extension, as wioFileOpen's copy is.
enum class SampleEncoding { Unsupported, Unsigned8, Integer16, Integer24, Integer32, Float32 };
SampleEncoding WaveSampleEncoding(const WAVEFORMATEX& format);

// Rewrites the open source (8-, 16-, 24- or 32-bit integer or 32-bit float
// samples) as 16-bit PCM with a 44-byte header at path.  0, or -1 when the source is
// coded otherwise, its data cannot be held in memory or the output cannot be
// written whole (then no output file remains).
int ConvertWaveTo16Bit(WaveFileReader* reader, const WCHAR* path);
