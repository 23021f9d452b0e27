// The marks and texts attached to a rest or a notehead record, and the
// finders the formatter walks them with.  Attachment values index the
// page's side tables; every index is checked against the table's count.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "scorebuild/records/page_symbols.h"

// Next attachment of symbol index from *attachment on whose code is 144..163,
// 176, 192 or 208..215; disabled arcs (height 0xFF) and hairpins (flags bit 0
// clear) are passed over.  The code, or -1; *attachment moves past it.
int32_t NextSymbolAttachment(const PageSymbols* page, int32_t index, int32_t* value,
                             int32_t* attachment);
// The same for a head: pass 0 offers codes 165..168, pass 1 144..164, 176,
// 192 and 208..215.
int32_t NextHeadAttachment(const PageSymbols* page, int32_t index, int32_t* value, int32_t pass,
                           int32_t* attachment);
// Next text link (codes 16..31) whose label (link < 0x1000) or text (link -
// 0x1000) is unused and does not start with 0xFFFF or 0xFFFE.  The code, or
// -1.
int32_t NextSymbolTextLink(const PageSymbols* page, int32_t index, int32_t* link,
                           int32_t* attachment);
// The same for a head, giving the item code translated from the linked
// record's kind (links of other kinds are passed over).
int32_t NextHeadTextLink(const PageSymbols* page, int32_t index, int32_t* link,
                         int32_t* attachment);
// Accidental of the head's first attachment 128..134 as 1..7, else 0.
int32_t HeadAccidentalCode(const NoteheadRecord* heads, int32_t index);
// Writes the pedal (208..210) or ornament (211..215) symbol of an attachment
// into work stream slot with its placement entry.  False when the stream
// could not grow.
bool WriteSpecialObject(int32_t code, int32_t slot, const Attachment& attachment);
