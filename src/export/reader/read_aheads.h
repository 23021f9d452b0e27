// Questions about later elements, answered by nested readers that start at
// the asking element with a copy of the asking reader's state.  Only the NIFF
// symbol writer asks them; the asking reader is never changed.
#pragma once

#include <cstdint>

#include "export/values/beat_counter.h"

class CGYReader;

// Chords of the beam group that starts at the chord element, in its voice.
int32_t CountBeamChords(const CGYReader& asking, const uint8_t* element, int32_t voice);
// Runs the tie look-ahead for one head; throws CNiffWriterError when the
// tie cannot be completed.
void CheckTie(const CGYReader& asking, const uint8_t* element, int32_t voice, int32_t pitchKey);
// Notes of the tuplet that the spanning mark opens.
int32_t CountTupletNotes(const CGYReader& asking, const uint8_t* element);
// How far the slur that the spanning mark opens reaches.
CBeatCounter MeasureSlur(const CGYReader& asking, const uint8_t* element);
