// Notehead and rest records: the writers that turn one note (one rhythm
// part of a NoteRecord, with every note sounding with it) into one
// NoteheadRecord per chord member, and one rest or bar rest into a
// SymbolRecord; both advance the voice's cursor.  With the write flag clear
// they only measure: widths, cursors, extents and the bar's accidental state
// change exactly as when writing, but no record is written, so that layout
// trials and the final placing run the same code.
//
// Notes come from the track's note list of the staff half (list 0 while
// g_singleNoteList is set); a voice slot takes only the notes whose list
// index and voice are its own.  User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "model/records.h"
#include "scorebuild/layout/layout_state.h"
#include "scorebuild/records/page_symbols.h"

// The note list a staff half reads.
NoteList& StaffHalfNoteList(int32_t track, int32_t half);
// Whether the note heads its chord (its chord link is its own index or -1).
bool IsChordHead(const NoteRecord& note, int32_t index);
// The pitch the layout takes for a note: the integer mean of its chord
// entries plus transposition.
int32_t NotePitch(int32_t track, int32_t half, int32_t note, int32_t transposition);

// The note followed by the shown notes that sound with it (same chord link,
// starting before its notated end; under g_rescoring every following shown
// note with its link, up to the first shown note with another).
std::vector<int32_t> CollectChordNotes(int32_t track, int32_t half, int32_t note);
// The next note after note (from 0 when note < 0) of the staff half and
// voice that has its rest parts computed and passes the note filter; the
// list's count when there is none.
int32_t NextNoteOfVoice(int32_t note, int32_t track, int32_t half, int32_t voice);

// Places the voice slot's current note (noteCursor, rhythmPartCursor) with
// its chord.  page may be null when measuring.  columnRight receives the
// chord column's right edge; furthestRight grows to it.  accidentals is the
// bar's state per staff position (-2..2).  Mode 0 clears the staff half's
// hidden flag, mode 2 skips a hidden staff half.  Returns 1 when done, 0 when
// skipped or when the heads would not fit into the notehead array (then
// nothing of the chord is written and page->overflow is set).
int32_t PlaceNoteheads(PageSymbols* page, PageLayoutState* state, int32_t track, int32_t half,
                       int32_t voice, double* columnRight, double* furthestRight,
                       int16_t accidentals[32], int32_t transposition, int32_t write, int32_t mode,
                       double minimumX, double factor, double textAllowance, double textRightLimit,
                       double textLeftLimit);

// Places a rest (part given) or a bar rest of barRests bars (part null).
// cursor is the voice's cursor in/out, rightEdge receives the symbol's right
// edge, furthestRight (may be null) grows to it for a drawn rest.  Returns 1,
// or 0 when the symbol array already holds 1024 records (page->overflow set).
int32_t PlaceRestSymbol(PageSymbols* page, PageLayoutState* state, double* cursor,
                        double* rightEdge, double* furthestRight, int32_t track, int32_t half,
                        int32_t voiceValue, const NotationPart* part, int32_t barRests,
                        bool trailingGap, int32_t write, uint8_t flag, int32_t mode,
                        double minimumX, double factor, double textAllowance, double textRightLimit,
                        double textLeftLimit);
