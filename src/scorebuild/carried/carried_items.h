// Carried score items: under re-scoring every notation part of the rebuilt
// tracks carries the score elements of its old note or rest (staff-stream
// bytes).  The notehead and rest writers read the note's own fields from
// them and hand the marks and texts to PlaceCarriedItems.  In an ordinary
// Create Score the parts carry nothing.  User-interface thread only.
#pragma once

#include <cstdint>

#include "rhythm/notation_part.h"
#include "score/elements.h"
#include "score/model.h"
#include "scorebuild/layout/layout_state.h"
#include "scorebuild/records/page_symbols.h"

// Calls visit(element, size) for every whole element of the part's carried
// bytes, in order; a cut element ends the walk.
template <typename Visit>
void ForEachCarriedElement(const NotationPart& part, Visit visit) {
    if (!part.extraBytes) return;
    const int32_t length = static_cast<int32_t>(part.extraByteCount);
    for (int32_t offset = 0; offset < length;) {
        const int32_t size =
            ScoreElementLengthIn(part.extraBytes, length, offset, g_scoreFormatVersion);
        if (size <= 0) return;
        visit(part.extraBytes + offset, size);
        offset += size;
    }
}

// Fields of the last note element (kind 4) among a part's carried bytes.
struct CarriedNoteFields {
    int32_t position;      // first head's staff position (byte 5 bits 0-4)
    int32_t accidental;    // byte 5 bits 5-7
    int32_t crossStaff;    // byte 2 bits 3-4
    int32_t articulation;  // byte 2 bits 5-7
    int32_t markSet;       // byte 3 bits 0-6
    int32_t elementFlagA;  // byte 3 bit 7
    int32_t headSet;       // byte 4 bits 0-1
    int32_t elementFlagB;  // byte 4 bit 2
    int32_t stemDown;      // byte 4 bit 5
    int32_t beamed;        // byte 4 bit 6
    int32_t beamStart;     // byte 4 bit 7
};

// False (fields untouched) when the part carries no whole note element.
bool ReadNoteElementFields(const NotationPart& part, CarriedNoteFields* fields);
// True when the carried bytes hold a tie-shape mark (kind 6 code 2); its
// shape byte and signed value come from the last one.
bool FindTieShapeMark(const NotationPart& part, uint8_t* shape, int32_t* value);

// Turns the part's carried marks and texts into page records attached to
// the head or rest (writing mode: page, attachments and count given) or
// measures them (adding staff extents); returns the widest room in layout
// millimetres the items need right of the head.
double PlaceCarriedItems(PageSymbols* page, const NotationPart* part, Attachment* attachments,
                         int16_t* attachmentCount, PageLayoutState* state, int32_t track,
                         int32_t half, int32_t voice, int32_t topY, int32_t bottomY, int32_t leftX,
                         int32_t rightX, int32_t write, int32_t barRests, int32_t startOffset,
                         int32_t mode, double allowance, double rightLimit, double leftLimit);
