// The score window's own clipboard of stream elements, the rule which
// element may replace which, and the commands that change the selected
// elements in place (across staves, hidden rests, splitting and merging
// chords).  The system clipboard is not used.  User-interface thread only;
// the clipboard lives until the next copy or the end of the program.
#pragma once

#include <cstdint>

constexpr int32_t kScoreClipboardEntries = 1024;

struct ClipboardOffset {
    int32_t x, y;  // score units from the copied group's top-left corner
};
// Owned copies, each exactly its element's length; the first
// g_scoreClipboardCount are in use.
extern uint8_t* g_scoreClipboard[kScoreClipboardEntries];
extern int32_t g_scoreClipboardCount;
extern ClipboardOffset g_scoreClipboardOffsets[kScoreClipboardEntries];
extern int16_t g_scoreClipboardSource[kScoreClipboardEntries];

// Replaces the clipboard with the selection (of a multi-selection, the
// notes and rests of the first entry's row); 0 when nothing is selected or
// memory ran out (the clipboard is then empty).
int16_t CopyToScoreClipboard();
// Applies a single copy to the selected object, or arms placement of the
// clipboard; 0 when the clipboard is empty.
int16_t PasteScoreClipboard();
// a and b belong to the same replacement class.
bool CanReplaceElement(const uint8_t* a, const uint8_t* b);
// Moves the selected notes' drawing a staff up (-1) or down (+1).
void MoveSelectionAcrossStaff(int32_t direction);
bool MoveNoteAcrossStaff(int32_t object, int32_t direction);
// Flips the hidden bit of the selected ordinary rests.
void ToggleRestsHidden();
bool ToggleRestHidden(int32_t object);
// Splits the unselected heads of the selected chord off into a new chord
// after it and leaves the selected heads in the insert object for the
// caller to write back; false when the selection does not allow it.
bool SplitSelectedHeads();
// Merges the equal notes (voice, duration, cross-staff field, byte 3 bit 7)
// of the run around the selected note into chords.
void MergeEqualNotesIntoChord();
// Frees the clipboard's copies.
void ClearScoreClipboard();
