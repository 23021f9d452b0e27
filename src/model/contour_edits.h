// Edits that tie a chord entry's contour to its note: creating a contour
// sized to the note, copying a frame range between notes, re-aligning phases
// across legato joins, stretching and padding contours, levels and gains, the
// note-relative value accessors, transposition and the contour caches.
//
// Frames are analysis frames of the current track; a note's start frame is
// TimeToFrame(current track, start) and r is NoteStretchRatio.  Phases are
// packed pairs (contour.h); 0xFFFF marks a copied or padded frame without
// phase.
//
// Threads: user-interface thread under g_modelMutex (held by the callers),
// except RealignContourPhases, which processed-contour derivation also calls
// on private copies from the playback thread and recognition workers.
#pragma once

#include <cstdint>

#include "model/records.h"

// Rewrites c's phases so that each series runs on smoothly: from predecessor
// p's last frame when given (stretch pStretch), following the phases of
// reference r (the contour c was made from, stretch rStretch; 0 = no stretch
// correction) or its own.  Uses the current track's hop and sample rate.
// Nothing for a Steady contour, without a current track, or when r is given
// and c does not start at frame 0.  resetInharmonicity zeroes c's.
void RealignContourPhases(NoteContour* c, bool resetInharmonicity, float stretch,
                          const NoteContour* r, float rStretch, const NoteContour* p,
                          float pStretch);

// Contours cached for playing edited notes; released before each note edit.
// User-interface thread.
constexpr int kPreviewContourCount = 10;
extern NoteContour* g_previewContours[kPreviewContourCount];

// Gives chord entry e of the note a fresh contour sized to the note's
// analysed length (at least one frame), shaped like template (its harmonic
// and series counts and flags; null = 48 harmonics): every frame at the
// entry's frequency, harmonic 0 at the entry's level.  False (and no contour
// on the entry) when the arrays cannot be had.
bool CreateNoteContour(NoteRecord* note, int32_t entry, const NoteContour* templateContour);
// Copies frames first .. end-1 (absolute; -1 = the source contour's span) of
// source entry se into destination entry de, which must have a contour:
// inharmonicity blended by energy, flags and effects merged, frames past the
// source cleared (phase 0xFFFF).  The source index runs skip frames behind.
void CopyContourRange(NoteRecord* destination, int32_t de, const NoteRecord* source, int32_t se,
                      int32_t first, int32_t end, int32_t skip);
// Re-aligns the phases of note's entry-0 contour with the legato note that
// ends where it starts (look-back of 18 s, within half a frame, frequency
// within max(f / 25.97573, 6) Hz); with propagate, walks on to the following
// unselected legato notes.  Current track.
void AlignLegatoPhases(bool resetInharmonicity, int32_t note, const NoteContour* reference,
                       const NoteRecord* referenceNote, bool propagate);
// Listed notes stretched more than 1.5 times get their entry-0 contour
// stretched by the whole factor (frames interpolated), their analysed span
// lengthened to match and phases recomputed.
void StretchSelectedNotes();
// Lengthens every contour of the note that is shorter than the note, with
// frames at the entry's frequency and no amplitude (phase 0xFFFF).
void PadContoursToNoteLength(NoteRecord* note);
// Peak summed harmonic level of the entry's processed contour over the first
// two thirds of its frames (at most half a second); 255 without a contour.
float ChordEntryPeakLevel(const NoteRecord* note, int32_t entry);
// Every entry's level from ChordEntryPeakLevel, when entry 0 has a contour.
void UpdateChordEntryLevels(int32_t note);
// Level 0..127 (127 = unity, 2^20 in amplitude units) for entry v's frames,
// or, for the other entries (all entries with allEntries), only for their
// frames without a fundamental; 255 copies the neighbouring frame's level.
void SetChordEntryGain(int32_t note, int32_t entry, bool allEntries, uint8_t level);

// One harmonic's amplitude at an absolute frame.
struct ContourAmplitudePoint {
    int32_t harmonic;
    int32_t frame;
    float value;
};
// Every series of the harmonic at the frame := value (rounded, 0..65535);
// ignored outside the contour.
void SetContourAmplitudeAt(const ContourAmplitudePoint& point, const NoteRecord* note,
                           int32_t entry);
// Summed series-0 amplitude of the enabled harmonics at the absolute frame
// (clamped into the contour); 0 without a contour.
float ContourAmplitudeAt(const NoteRecord* note, int32_t entry, int32_t frame);
// The fundamental at the absolute frame (clamped); 0 without a contour.
float ContourValueAt(const NoteRecord* note, int32_t entry, int32_t frame);
// pitchRatio x 1.059463094^semitones (a ratio of 0 counts as 1); nothing for
// a Steady contour.
void TransposeContour(NoteContour* contour, float semitones);
// Releases the cached preview contours.
void FreePreviewContours();
// Removes from every buffered contour of the engine the harmonics whose mark
// is set (all of them with flag 0), and contours left without harmonics.
void PruneContourBuffer(int32_t flag);
