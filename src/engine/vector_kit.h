// The engine's vector and FFT kit: 64-byte aligned double arrays, symmetric
// Hann windows and real FFTs of power-of-two lengths (at least 4), over FFTW.
//
// Threads: vectors are allocated and freed while a run is set up or torn down.
// The transforms and ComplexMagnitude may run on several workers at once, each
// on its own arrays.  FFTW plans are made under the kit's own lock
// (PrepareFftLength at set-up makes them ahead); executing one takes no lock.
//
// Neither transform direction is scaled on the way forward; the inverse is
// scaled by 1/L, so forward then inverse gives back the input.
#pragma once

#include <cstddef>
#include <cstdint>

// n doubles aligned to 64 bytes, or null when memory runs out: the shortage is
// then reported in an error box, and callers give up the run they set up.
double* AllocVector(size_t n);
// Releases an array from AllocVector (null is ignored).  A pointer the kit did
// not hand out is reported in an error box and otherwise left alone.
void FreeVector(double* vector);

// w[i] = 0.5 * (1 - cos(2 pi i / (L - 1))), i = 0 .. L-1: zero at both ends.
// A window of one sample is 1.
void HannWindow(double* window, uint32_t length);

// Makes the FFTW plans for a transform length ahead of the workers' use.
// False when the plans cannot be made.
bool PrepareFftLength(uint32_t length);

// X[k] = sum x[n] e^(-2 pi i n k / L), k = 0 .. L/2, written as L/2+1 complex
// values (real, imaginary) into output (2 * (L/2 + 1) doubles).
void RealFftToComplex(double* output, const double* input, uint32_t length);
// Inverse of RealFftToComplex from the packed layout: Re X[0], Re X[L/2], then
// Re X[k], Im X[k] for k = 1 .. L/2-1 (L doubles).  Output: L doubles.
void InverseRealFft(double* output, const double* packed, uint32_t length);
// The same transform without the division by L, read from the layout
// RealFftToComplex writes (L/2+1 complex values, the imaginary parts of bins
// 0 and L/2 zero), which it overwrites: a caller that scales the few outputs
// it reads saves the copy and the scaling pass.  Output: L doubles, each L
// times the InverseRealFft value.
void InverseRealFftUnscaled(double* output, double* spectrum, uint32_t length);

// sqrt(re^2 + im^2) of one complex value (two doubles), without overflow on
// the way; only a magnitude above the largest double gives the largest
// finite double.
double ComplexMagnitude(const double* complexValue);
// magnitudes[k] = ComplexMagnitude(complexValues + 2k) for k < count, to the
// bit, four at a time where AVX2 is there.
void ComplexMagnitudes(const double* complexValues, uint32_t count, double* magnitudes);
