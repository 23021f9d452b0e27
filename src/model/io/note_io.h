// The note record of project documents and track undo files.
//
// A note is stored with its times, its chord entries (each with its contour
// record, or in undo mode only the contour's id), both notation-part arrays
// and its trailing fields.  The writer writes the newest layout (version 66);
// the reader reads every layout from version 40 on.  Every chord entry read
// is kept (at most 10; entries stored beyond the tenth overwrite it, and the
// contour they replace is released at once).
//
// Threads: the caller holds g_modelMutex (the notes are the model's) or owns
// the note.
#pragma once

#include <cstdint>
#include <cstdio>

#include "model/io/record_io.h"
#include "model/records.h"

// String-table id shown when a record cannot be read.
constexpr unsigned kMessageUnexpectedFileProblem = 10484;

// Appends one record: chord entries 0..chordCount-1 (at most 10) with their
// contours in the program's contour format, or in undo mode each contour's id
// (0xFFFFFFFF without one).
void WriteNoteRecord(RecordWriter& out, const NoteRecord* note, bool undoMode);
bool WriteNoteRecord(FILE* stream, const NoteRecord* note, bool undoMode);

// Fills note (its previous contents are not released: hand in a zeroed or
// released note) from a record of the project version (40..66) whose contours
// are in contourFormat.  Contours read get the next ids of g_contourIdCounter;
// in undo mode entries get contourId and no contour.  On damaged or short
// data, or when memory runs out, message 10484 is shown, everything read is
// released (the note is left without chord entries, contours or notation
// parts) and the result is false.
bool ReadNoteRecord(RecordReader& in, NoteRecord* note, int32_t version, bool undoMode,
                    uint32_t contourFormat);
bool ReadNoteRecord(FILE* stream, NoteRecord* note, int32_t version, bool undoMode,
                    uint32_t contourFormat);
