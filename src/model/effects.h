// Contour effects and processed contours.
//
// A contour carries an ordered list of at most eight effects (records.h,
// ContourEffect) that the user put on its note.  They are never baked into
// the analysed contour: whoever needs the sounding form of a note (playback,
// the pitch traces, level measurement, recognition) derives a processed
// contour, a private deep copy with the effects applied, an optional harmony
// voice, the harmonic envelope re-mapped after a re-pitch and frequency gaps
// filled.
//
// Units: pitches are fractional MIDI note numbers (69 at 440 Hz), amounts as
// each effect type says (semitones, dB, pan units, level steps).  Frequency
// moves shift every harmonic by the same log offset.
//
// Threads: no locks of their own.  Effect lists are edited on the
// user-interface thread under g_modelMutex; processed contours are derived on
// the playback thread (model lock held) and by recognition workers
// concurrently: the source is only read and each copy is private.  Every
// routine ignores a null contour.
#pragma once

#include <cstdint>

#include "model/records.h"

enum ContourEffectType : uint32_t {
    kEffectVibrato = 1,     // amount: depth in semitones (0 = 0.15); rate: Hz (0 = 7)
    kEffectPitchFix = 2,    // variant 0 each frame, 1 shift, 2 flatten to the nearest semitone
    kEffectGlide = 3,       // variant 0 down, 1 up; amount semitones per second (0 = 2 per note)
    kEffectGain = 4,        // dB, variant 0 negative, 1 positive
    kEffectPan = 5,         // added to the per-frame pan (variant 0 negates)
    kEffectNone = 6,        // kept in the list, no action
    kEffectCleanUp = 7,     // harmonic clean-up at level trunc(amount + 0.5)
    kEffectTranspose = 8,   // pitchRatio x 1.059463094^amount
    kEffectScaleSnap = 9,   // variant's low 12 bits: allowed pitch classes (bit 0 = C)
    kEffectLevelGate = 10,  // silences frames below a level quantile (amount 1..7)
};

enum ContourPurpose : int32_t {
    kPurposePlayback = 0,
    kPurposeDisplay = 1,
    kPurposeRecognition = 3,  // effects not applied
    kPurposeLevel = 4,        // level measurement and time-range copies; effects not applied
};

// Adds an effect or adjusts the first entry of that type: amounts accumulate
// and an entry falling below 0.001 is removed; pitch correction and scale
// snap replace their entry and move it to the end.  Only gain, pan and gate
// are accepted on a Steady contour.  A negative first vibrato, no-action or
// clean-up amount adds nothing and reports success.  False when refused, the
// list is full or the type is not 1..10.
bool AdjustContourEffect(NoteContour* contour, uint32_t type, float amount, uint32_t variant,
                         float rate);
// Removes entry index (ignored out of range), moving later ones down.
void RemoveContourEffect(NoteContour* contour, int32_t index);
// Whether the list holds vibrato, pitch correction, glide or scale snap; the
// first such entry's index goes to *index (when given, -1 when none).
bool HasPitchEffect(const NoteContour* contour, int32_t* index = nullptr);

// Applies the list in order to the contour itself (with pitchOnly only the
// pitch kinds; on a Steady contour only gain, pan and gate).  stretch is the
// note's time-stretch ratio.  With changedOut, when a pitch kind changed the
// contour its phases are re-fitted against an untouched copy and *changedOut
// is set.  reference divides stretch for the copy's stretch (0 = none).
void ApplyContourEffects(NoteContour* contour, bool pitchOnly, float stretch, bool* changedOut,
                         float reference);

// A pitch curve: (time in seconds from the note's start, note duration in
// seconds, frequency Hz, amount, rate) -> frequency Hz.
using PitchCurve = float (*)(float seconds, float duration, float hz, float amount, float rate);
float VibratoCurve(float seconds, float duration, float hz, float amount, float rate);
float GlideDownCurve(float seconds, float duration, float hz, float amount, float rate);
float GlideUpCurve(float seconds, float duration, float hz, float amount, float rate);
// Moves each frame with a fundamental along the curve (kept within the pitch
// edit limits), harmonics following.  Time runs in frames of the current
// track times stretch.  A Steady contour is left alone.
void ApplyPitchCurve(NoteContour* contour, PitchCurve curve, float amount, float rate,
                     float stretch);
// mask != 0: the whole note to the nearest pitch whose class is in the mask,
// searching only on the side where its level-weighted mean pitch lies.
// mask == 0: by logShift (natural-log units; |shift| <= 0.001 does nothing),
// else to targetHz (frames above 32 Hz, when targetHz > 32), else each frame
// to its own nearest semitone.  True when something was written.
bool SnapContourPitchToScale(NoteContour* contour, uint32_t mask, float targetHz, float logShift);
// Every amplitude x 10^(dB/10), rounded and clamped to 0..65535.
void ApplyContourGain(NoteContour* contour, float decibels);
// Adds offset to every frame's pan (clamped to -32767..32767); nothing
// without pan words.
void OffsetContourPan(NoteContour* contour, int32_t offset);
// Harmonic clean-up at level trunc(amount + 0.5): 1 passes every frame
// through the harmonic template (one series per harmonic), 2 also recomputes
// the phases, 3 and above shape frames by the mean spectrum, 4 and above also
// limit the harmonic count (24, 16, 12, 8, 6, 4, 3, 2, 1).
void ProcessContourHarmonics(NoteContour* contour, float amount, float stretch);
// Silences the frames whose summed level lies below a quantile of at most 128
// sampled frame levels: the (amount / 8) quantile.
void GateContourFrames(NoteContour* contour, float amount);

// Makes *out a processed copy of source for purpose (ContourPurpose); the
// source is never changed and the caller owns the copy (FreeContour).  False
// with *out null when the copy cannot be made.  addVoice adds the harmony
// voice of the contour's voice mode; remapRef < 0 switches the envelope
// re-map off; fillGaps forces gap filling on contours that turn it off.
bool DeriveProcessedContour(const NoteContour* source, NoteContour** out, float stretch,
                            int32_t purpose, bool fillGaps, bool addVoice, int32_t remapRef,
                            bool* changedOut, float reference);

// The interval in semitones and the amplitude gain of a contour's harmony
// voice (voice mode from flags 0x0100, 0x0200 and 0x0001).
void ContourVoice(uint16_t flags, int32_t* semitones, float* gain);
// The lowest and highest pitch the scale snap may choose (16 and 107 with
// the analysis limits), made once.
int32_t LowestSnapPitch();
int32_t HighestSnapPitch();
