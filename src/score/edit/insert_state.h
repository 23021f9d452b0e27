// The insert state: the element the next insert places and the build
// buffers it points into.  Every buffer holds the largest element of its
// kind, since a selected element is copied into the buffer of its kind.
// Owned by insert_state.cpp; user-interface thread only.
#pragma once

#include <cstdint>

constexpr int32_t kInsertItemBytes = 3 + 0xFFFF;  // 16-bit payload length
constexpr int32_t kInsertChordBytes = 5 + 31;     // 31 heads

// Points at one of the buffers below, or null before anything was built.
extern uint8_t* g_insertObject;
extern uint8_t g_insertItemBuffer[kInsertItemBytes];
extern uint8_t g_insertSymbolBuffer[5];
extern uint8_t g_insertRestBuffer[2];
extern uint8_t g_insertKeyBuffer[1];
extern uint8_t g_insertBarlineBuffer[1];
extern uint8_t g_insertClefBuffer[2];
extern uint8_t g_insertChordBuffer[kInsertChordBytes];
// A copy of the insert object kept while the engine loads other elements.
extern uint8_t g_savedInsertObject[kInsertItemBytes];

// The byte length of the element the insert object replaces; 0 for a new one.
extern int32_t g_replaceLength;
// The placement box (page pixels: x1, x2, y1, y2) of the next added element.
struct InsertPlace {
    int32_t x1, x2, y1, y2;
};
extern InsertPlace g_insertPlace;
// The voice (0..3) given to new chords, rests and symbols.
extern int32_t g_currentVoice;
// One-shot: the next added element goes before the selected one.
extern uint8_t g_insertBefore;
// The next InsertCurrentObject replaces the selected element.
extern uint8_t g_replaceSelected;

// The build buffer of an element's kind (first byte).
uint8_t* InsertBufferForKind(uint8_t firstByte);

// "Rewrite notes" of the Clef dialog: clef and key changes keep the notes'
// pitch.
extern uint8_t g_rewriteNotes;
// The insert position in page units; the pointer's x in page units (the
// whole-staff placement goes by it); the area (x1, x2, y1, y2)
// around the pointer or the current object.
extern int32_t g_insertX;
extern int32_t g_insertY;
extern int32_t g_pointerPageX;
extern int32_t g_pointerArea[4];

// Placement with the mouse: the insert object waits for a placing click (a
// dialog that edits it meanwhile places it as new, without a Cancel button);
// g_pastePlacement: what waits is the score clipboard; g_placementRow: the
// current row when placement was armed.
extern uint8_t g_placementArmed;
extern uint8_t g_pastePlacement;
extern int32_t g_placementRow;
// Keypad entry: clicks write the keypad's value (set by the keypad), and
// whether a click on empty space may insert a new note or rest.
extern uint8_t g_keypadEntry;
extern uint8_t g_keypadInsertAllowed;

// Arms placement of the insert object; an object selected that the object
// could not attach to (anything but a note or rest being armed) is dropped.
void StartObjectPlacement();
