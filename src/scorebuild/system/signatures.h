// Clef, key, time and barline symbols of the system builder.  Each writer
// works on one staff half: it moves the staff half's cursor x and right edge
// r (layout millimetres, by reference) and, with the write flag, appends
// SymbolRecords.  With mode 2 a hidden staff half is left alone (success,
// nothing moves).  A full symbol array makes a writer write nothing and
// report failure (PageSymbols.overflow set); x and r have moved already, so
// the layout is unaffected.  User-interface thread only.
#pragma once

#include <cstdint>

#include "scorebuild/layout/layout_state.h"
#include "scorebuild/records/page_symbols.h"

// Clef of kind 1..11 with its line code (the octave code of the clef).  The
// staff half's current clef takes it even when hidden under mode 2; mode 0
// makes the staff half shown (a system start passes 1 instead).
bool PlaceClef(PageSymbols* page, double* x, double* r, bool systemStart, int32_t write,
               PageLayoutState* state, int32_t track, int32_t half, int32_t mode, int32_t kind,
               int32_t line);
// Keys are signed counts: sharps > 0, flats < 0.
bool PlaceKeySignature(PageSymbols* page, double* x, double* r, int32_t newKey, int32_t oldKey,
                       int32_t write, bool noAdvance, PageLayoutState* state, int32_t track,
                       int32_t half, int32_t mode);
// elementFlag: the signature is not drawn (takes no room; carried to the
// formatter); secondPlacement moves it 3 mm back instead of 2.
bool PlaceTimeSignature(PageSymbols* page, double* x, double* r, int32_t numerator,
                        int32_t denominator, bool commonTime, bool elementFlag,
                        bool secondPlacement, int32_t write, PageLayoutState* state, int32_t track,
                        int32_t half, int32_t mode);
// kind is the character '0'..'9'.
bool PlaceBarline(PageSymbols* page, double* x, double* r, int32_t kind, int32_t write,
                  PageLayoutState* state, int32_t track, int32_t half, int32_t mode);

double BarlineWidth(int32_t kind);
double KeySignatureWidth(int32_t newKey, int32_t oldKey);
double TimeSignatureWidth(int32_t numerator, int32_t denominator, bool elementFlag);

// The pickup of ticks as a fraction of a whole note reduced towards the
// bar's denominator (768 ticks in 4/4: 3/4; 256 in 6/8: 2/8).
void ReducePickupFraction(int32_t ticks, int32_t denominator, int32_t* upper, int32_t* lower);

// The voice of the staff half whose clef decides a clef change at a bar
// line: the smallest note cursor among voices with notes that are not inside
// a bar-rest run; 255 for none.
int32_t ClefDecidingVoice(const PageLayoutState& state, int32_t track, int32_t half);
