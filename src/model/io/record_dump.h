// Text dumps of contour and note records, one line per field, for golden
// comparisons of what the readers produce (tools/recorddump and the tests).
// Floats are printed with nine significant digits, so equal texts mean equal
// values.
#pragma once

#include <string>

#include "model/records.h"

// "<prefix>field value" lines; a null contour gives one "<prefix>none" line.
std::string DumpContour(const NoteContour* contour, const std::string& prefix);
// The note's fields, its chord entries with their contours and its counted
// notation parts.
std::string DumpNoteRecord(const NoteRecord& note, const std::string& prefix);
