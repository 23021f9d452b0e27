/*
 * Holds the storage of the insert state and maps an element's first byte to the build buffer of
 * its kind. An element is built or copied in one of these buffers, g_insertObject points at it,
 * and the commands set the replace length, place and flags beside it before they place it. Globals
 * without an initial value start as zero, so there is no insert object until one is built.
 */
#include "score/edit/insert_state.h"

#include "score/elements.h"

uint8_t* g_insertObject;
uint8_t g_insertItemBuffer[kInsertItemBytes];
uint8_t g_insertSymbolBuffer[5];
uint8_t g_insertRestBuffer[2];
uint8_t g_insertKeyBuffer[1];
uint8_t g_insertBarlineBuffer[1];
uint8_t g_insertClefBuffer[2];
uint8_t g_insertChordBuffer[kInsertChordBytes];
uint8_t g_savedInsertObject[kInsertItemBytes];
int32_t g_replaceLength;
InsertPlace g_insertPlace;
int32_t g_currentVoice;
uint8_t g_insertBefore;
uint8_t g_replaceSelected;

uint8_t* InsertBufferForKind(uint8_t firstByte) {
    switch (ElementKind(firstByte)) {
        case kElementMark:
            return g_insertBarlineBuffer;
        case kElementClef:
            return g_insertClefBuffer;
        case kElementKeySignature:
            return g_insertKeyBuffer;
        case kElementTimeSignature:
            // Time signatures have no build buffer of their own; the item
            // buffer is large enough for any element.
            return g_insertItemBuffer;
        case kElementChord:
            return g_insertChordBuffer;
        case kElementRest:
            return g_insertRestBuffer;
        case kElementSymbol:
            return g_insertSymbolBuffer;
        case kElementItem:
            return g_insertItemBuffer;
    }
    // A kind the switch doesn't name gets the item buffer, the largest of them.
    return g_insertItemBuffer;
}

uint8_t g_rewriteNotes;
int32_t g_insertX;
int32_t g_insertY;
int32_t g_pointerPageX;
int32_t g_pointerArea[4];

uint8_t g_placementArmed;
uint8_t g_pastePlacement;
int32_t g_placementRow = -1;
uint8_t g_keypadEntry;
uint8_t g_keypadInsertAllowed = 1;
