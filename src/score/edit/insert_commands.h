// The insertion commands: each builds one element in its kind's build buffer
// (insert_state.h) in the layout of g_scoreFormatVersion, then inserts it at
// the selection, attaches it to the selected chord or rest, or arms
// placement with the mouse.  The keypad's tools rewrite the selected chords
// and rests through the same insert object.  User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

enum : UINT {
    IDS_STYLE_EXPRESSION = 500,  // 500..505: the styled texts' default texts
    IDS_PAGE_TEXT_TITLE = 550,   // 550..554: the page texts' default texts
    IDS_CANNOT_NEST_TUPLETS = 10053,
    IDS_WILL_NOT_FIT = 10054,
};

// Template ids of the dialogs the commands open (app/score_dialogs.h).
enum : int {
    kTextDialog = 312,
    kTupletDialog = 319,
    kMultirestDialog = 242,
    kChordSymbolDialog = 1111,
    kFingeringDialog = 1124,
};

// Type 0..6: normal, double, final, coda gap, start, end and double repeat.
// Another type inserts the buffer as it was.
void InsertBarline(int32_t type);
// Type 0..16 of the Clef dialog's list; another type inserts the buffer.
void InsertClef(int32_t type);
// Index 0..14: seven flats .. seven sharps; a negative index does nothing.
void InsertKeySignature(int32_t index);
// A rest of bars bars (1..1023) in g_currentVoice; another count beeps.
void InsertMultiBarRest(int32_t bars);
// The symbol popup's codes: 225 "D.S. al coda", 224 "To Coda", 211..215
// the ornaments, 208 and 209 the pedal marks.
void InsertRepeatMark(int32_t code);
// Style 0..4: expression, technique, tempo, lyrics, miscellaneous; 256: a
// rehearsal mark.
void InsertStyledText(int32_t style);
// Type 5..9: title, subtitle, composer, lyricist, copyright; always armed.
void InsertPageText(int32_t type);
// Type 0..4: crescendo, diminuendo, slur above, slur below, repeat ending.
void InsertLineObject(int32_t type);
void InsertChordSymbol();
void InsertChordDiagram();
void InsertFingering();
// Hands the insert object to the engine at the selection (replacing what
// the selection holds when the two may be exchanged), else arms placement.
// True when something was placed.
bool InsertCurrentObject();

// Places the insert object, a page text, at the view point (x, y) of the
// score view: a new slot-0 object at the end of the current page becomes the
// selected object and the Text dialog opens.  False when the page is full.
bool PlacePageTextAt(int32_t viewX, int32_t viewY);

// Turns the selected chord or rest into the first note of a tuplet; symbol
// is the tuplet template (byte 3 bits 0-6 the notes, byte 4 the normal
// count, 0 computed), left as it was.  Refusals show 10053 or 10054 when
// the selection list is empty.  True when the tuplet was placed.
bool MakeTuplet(const uint8_t* symbol);
// A tuplet of parts notes on the selected note; the bracket flag is
// "Bracket tuplets".  parts above 127 does nothing.
void SplitNoteIntoTwo(int32_t parts);
void SplitNoteIntoTwo(int32_t parts, bool bracket, int32_t normalCount);

// The tool of the keypad's item position `key` (g_keypadKeyTable) applied to
// every selected chord and rest (positions without a tool do nothing); with
// nothing selected, placement is armed.
void ChangeSelectedDurations(int32_t key);
