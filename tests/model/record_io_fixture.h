// Shared pieces of the record tests: contours and notes that use every field,
// byte helpers and the golden-text comparison.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model/io/record_io.h"
#include "model/model_fixture.h"
#include "model/records.h"

namespace model_test {

using Bytes = std::vector<uint8_t>;

// A contour over frames 3..14 with four harmonics of 2, 3, 0 and 1 series:
// varied frequencies, analysed frequencies, frame words with runs and the
// run marker value, candidates, phases, marks, trailing silent frames,
// a silent harmonic and three effects.  Steady: one frequency value.
NoteContour* RichContour(bool steady);
// A note with three chord entries (contours on the first two), rhythm and
// notation parts with extra blocks, and every trailing field set.
void FillRichNote(NoteRecord& note);
// Releases a note's contours and notation blocks.
void ReleaseNote(NoteRecord& note);

// The reader does not copy: the bytes must outlive it.
inline RecordReader ReaderOver(const Bytes& bytes) {
    return RecordReader(bytes.data(), bytes.size());
}
RecordReader ReaderOver(Bytes&& bytes) = delete;

// MELVANTA_UPDATE_GOLDEN=1 rewrites tests/model/golden/<name> instead.
void CompareWithGolden(const std::string& text, const char* name);

}  // namespace model_test
