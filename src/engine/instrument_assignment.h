// Assigning an instrument to the selected notes, and the note colours of the
// track view.  Colours are COLORREF values (0x00BBGGRR).
//
// The assignment runs on the user-interface thread.  The colour functions
// are called by the track view's painter, also while recognition workers
// publish candidates; they read candidates and switches under
// g_candidateMutex.
#pragma once

#include <cstdint>

#include "model/records.h"
#include "platform/win32/types.h"

// Assignments made while the project had exactly one track, one per note;
// the transcribe command's reminder is shown while it is below 2.
extern int32_t g_instrumentAssignCount;

// Labels the selected notes of the current track with the instrument (0 =
// none, stored as 0xFFFF) at score 1.0 after storing an undo step, switches
// the instrument on, and on a track that is not an audio-note track moves
// the notes to the instrument's track (found or made), which becomes
// current with the notes still selected.
void AssignInstrumentToSelection(uint16_t instrumentId);
// Lists every chord entry of the current track's notes whose selected flag
// is set, while the selection list has room.
void ReselectFlaggedNotes();

// 0xFFFF: 0x404040; an instrument switched off on the current track:
// 0x202020; otherwise the instrument's fixed colour (0x404040 when it has
// none).
COLORREF InstrumentColour(uint32_t instrumentId);
// The first candidate's instrument colour scaled by its score (at least
// 64/255, or 32/255 while "Unset" is switched off); 0x404040 for null.
COLORREF ContourDisplayColour(const NoteContour* contour);
// A colour from the contour's spectrum at frame (numbered as the contour
// numbers its frames): red falls with the spectral shape, green grows with
// the spread around the centroid, blue with harmonics 2 to 4.  0xFFFFFF
// outside the contour, 0 for a steady contour or a silent frame.
COLORREF TimbreColourAtFrame(const NoteContour* contour, int32_t frame);
