// The contour record of the model's files and its two value codings.
//
// One self-delimiting record per contour, the same in project documents, the
// track undo steps' contour file (with the id) and the timbre database.  The
// writer writes the newest layout; the reader reads every layout from project
// version 40 on, steered by the version and the format word:
//
//   0x001 float arrays in the compressed float coding (else raw floats)
//   0x002 no analysedFrequency stored (the reader copies the frequencies)
//   0x004 no per-frame word pairs after a harmonic's amplitudes
//   0x008 amplitudes in the 8-bit amplitude coding (else raw uint16)
//   0x010 versions below 57: phases stored as one byte each
//   0x020 no legacy word block before pitchRatio
//   0x040 no mark byte per harmonic
//   0x080, 0x100 the project's companion data (not read here)
//   0x200 frameWord run-coded
//
// Every file the program writes uses kContourFormat (740): neither coding.
//
// Damaged data: counts and lengths are checked before anything is allocated
// (at most 48 harmonics, S within the contour's frames, runs within their
// arrays, nothing longer than the data left); such a record fails the read.
// Threads: whoever owns the stream and the contour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "model/io/record_io.h"
#include "model/records.h"

constexpr uint32_t kContourFormat = 740;
constexpr int32_t kNewestProjectVersion = 66;
constexpr int32_t kOldestProjectVersion = 40;
// The first word of a stored contour (0 = none).
constexpr uint32_t kContourRecordMark = 496;

enum : uint32_t {
    kFormatCompressedFloats = 0x001,
    kFormatNoAnalysedFrequency = 0x002,
    kFormatNoWordPairs = 0x004,
    kFormatCodedAmplitudes = 0x008,
    kFormatBytePhases = 0x010,
    kFormatNoLegacyWords = 0x020,
    kFormatNoMark = 0x040,
    kFormatNoCompanion = 0x080,
    kFormatCompanionBytes = 0x100,
    kFormatFrameWordRuns = 0x200,
};

// Appends one record in the newest layout (a null contour: four zero bytes).
// The format's coding and layout bits are honoured, so that fixtures of the
// timbre database can be written; the program itself passes kContourFormat.
void WriteContour(RecordWriter& out, const NoteContour* contour, uint32_t format, bool withId);
// The same through a stream's buffer; false when the write failed.
bool WriteContour(FILE* stream, const NoteContour* contour, uint32_t format, bool withId);

// Fills a zeroed contour record (no arrays yet) from the data.  A stored
// empty contour gives true with firstFrame -1 and nothing allocated.  False
// for damaged or short data or when the arrays cannot be allocated; the
// contour then holds no arrays (the caller releases the record).
bool ReadContour(RecordReader& in, NoteContour* contour, int32_t version, uint32_t format,
                 bool withId);
bool ReadContour(FILE* stream, NoteContour* contour, int32_t version, uint32_t format, bool withId);

// The float array coding (raw floats without format bit 0x001).
void WriteCompressedFloats(RecordWriter& out, const float* values, size_t count, uint32_t format);
// count values into values (every value into values[0] with single).  False
// for short data or a run that would land past count.
bool ReadCompressedFloats(RecordReader& in, float* values, size_t count, uint32_t format,
                          bool single);

// The 8-bit amplitude coding of count amplitudes whose largest is maximum
// (> 0); neither writes nor reads the maximum itself.
void WriteCodedAmplitudes(RecordWriter& out, const uint16_t* values, size_t count,
                          uint16_t maximum);
bool ReadCodedAmplitudes(RecordReader& in, uint16_t* values, size_t count, uint16_t maximum);
