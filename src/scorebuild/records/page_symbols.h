// The synthetic page between the system builder and the page-to-score
// formatter: one record per placed symbol and notehead, side tables of arcs,
// lines, texts and chord symbols, and the staves they sit on.  All x and y
// are signed 16-bit page pixels at g_pageDpi, y growing downwards.
//
// Writers append at index count and then count up; they test their limit
// once before writing and may then write several records (a time signature
// writes one per digit), which the 16 spare entries of every array absorb.
// A writer that refuses because its array is full sets `overflow`, so that
// the page layout can tell that records were lost.  User-interface thread.
#pragma once

#include <cstdint>

#include "platform/win32.h"

constexpr int kSymbolLimit = 1024;
constexpr int kNoteheadLimit = 4096;
constexpr int kArcLimit = 512;
constexpr int kLineLimit = 768;
constexpr int kLabelLimit = 1280;
constexpr int kTextLimit = 256;
constexpr int kMarkLimit = 128;
constexpr int kSpareRecords = 16;
constexpr int kPageStaffLimit = 65;
constexpr int kAttachmentCapacity = 10;

// Attachment codes.
enum : int16_t {
    kAttachNatural = 128,
    kAttachSharp = 129,
    kAttachFlat = 130,
    kAttachDoubleSharp = 131,
    kAttachDoubleFlat = 132,
    kAttachNaturalSharp = 133,
    kAttachNaturalFlat = 134,
    kAttachArticulation1 = 144,
    kAttachTieFromEarlier = 162,
    kAttachSlurStart = 163,
    kAttachTieStart = 164,
    kAttachArcEnd = 167,
    kAttachArc = 168,
    kAttachChordSymbol = 176,
    kAttachTupletRatio = 192,
};

// Symbol types.
enum : int16_t {
    kSymbolClefFirst = 1,  // 1..11: clef of kind 1..11
    kSymbolClefRepeat = 15,
    kSymbolKeyFlats = 16,
    kSymbolKeySharps = 17,
    kSymbolKeyNone = 18,
    kSymbolTimeDigit0 = 32,  // 32..41: digits 0..9
    kSymbolCommonTime = 42,
    kSymbolCutTime = 43,
    kSymbolBarline0 = 48,  // 48..57: barline of kind 0..9
    kSymbolRest0 = 64,     // 64..71: rest of code 0..7
    kSymbolWholeOrBarRest = 74,
};

struct Attachment {
    int16_t x1, x2, y1, y2;
    int16_t code;
    int32_t value;  // record index, -1 none, or unit << 16 | actual << 8 | normal
};

struct SymbolRecord {
    int16_t type;
    int32_t value;
    int16_t topStep, bottomStep;
    int16_t x1, x2;
    int16_t status;  // 0 written; the formatter sets 10 when used
    int16_t voice;
    uint8_t typeBase;
    int16_t staff;
    int16_t flagLevel;
    int16_t staffTop;
    int16_t lineSpacing;
    Attachment attachments[kAttachmentCapacity];
    int16_t attachmentCount;
    float extraValue;  // -1.0 for a hidden rest
    uint8_t flag;
};

struct NoteheadRecord {
    int16_t x1, x2;
    uint16_t voice;
    int16_t y1, y2;
    int16_t position;  // staff position 0..31, or the string on tablature
    int32_t duration;
    uint16_t dots;
    Attachment attachments[kAttachmentCapacity];
    int16_t attachmentCount;
    int16_t status;
    int16_t staff;
    int16_t flagLevel;
    uint8_t stemDown, stemUp;
    uint8_t beamed;
    uint8_t beamStart;
    int16_t extents[8];
    int16_t staffTop;
    int16_t lineSpacing;
    int8_t crossStaff;
    uint8_t tabValue;
    uint8_t elementFlagA, elementFlagB;
    uint8_t headSet;
    float extraValue;
    int16_t groupId;
};

struct StaffRecord {
    int16_t left;
    int16_t top;
    int16_t bottom;
    int16_t lineCount;
    int16_t clefOffset;
    uint16_t systemId;
    int16_t staffNumber;  // staff number + 1
    int16_t staffType;    // 0 or 2 pitched, 1 tablature
    double lineSpacing;   // pixels
};

struct ArcRecord {
    int16_t x1, y1, x2, y2;  // y2 below 0: the end is still open
    uint8_t height;          // 64 a tie; 255 makes the formatter skip the arc
    uint8_t slope;           // bits 0-6 curvature, bit 7 below the notes
};

struct LineRecord {
    int16_t x1, y1, x2, y2;
    int32_t refY;
    int8_t thickness;
    uint8_t flags;
};

struct LabelRecord {
    WCHAR text[16];
    int32_t recordKind;
    int32_t kind;  // 255 once used
    int16_t x1, y1, x2, y2;
    int16_t baseline;
    uint8_t style;
    uint8_t flags;
};

struct TextRecord {
    WCHAR text[256];
    int32_t recordKind;
    int32_t kind;  // 255 once used
    int16_t x1, y1, x2, y2;
    int16_t baseline;
    uint8_t style;
    uint8_t flags;
};

struct MarkRecord {
    uint8_t diagram;  // 255 without a diagram
    uint8_t diagramBytes[6];
    WCHAR text[16];
    int16_t x1, y1, x2, y2;
};

struct PageSymbols {
    SymbolRecord* symbols;
    NoteheadRecord* noteheads;
    ArcRecord* arcs;
    LineRecord* lines;
    LabelRecord* labels;
    TextRecord* texts;
    MarkRecord* marks;
    int32_t symbolCount;
    int32_t noteheadCount;
    int32_t arcCount;
    int32_t lineCount;
    int32_t labelCount;
    int32_t textCount;
    int32_t markCount;
    StaffRecord* staves;
    // Set by any writer that refused a record because its array was full.
    uint8_t overflow;
};

// Allocates the seven arrays with their spare entries and the 65 staff
// records, all zeroed, counters 0.  False (nothing allocated) when memory
// ran out.  FreePageSymbols releases them and clears the pointers.
bool AllocatePageSymbols(PageSymbols* page);
void FreePageSymbols(PageSymbols* page);

// Line spacing of a staff record in pixels: (bottom - top) / (lines - 1) with
// at least two lines (integer division), else its own spacing truncated.
int32_t StaffRecordLineSpacing(const StaffRecord& staff);

// Page pixels of a length in millimetres: (float) mm x dpi / 25.4 + 0.5,
// truncated.
int32_t MmToPixels(double mm);
// Page pixels of a horizontal position in layout millimetres:
// trunc(((x dpi / 25.4 - L) x (h x 0.75 / 6)) + L + 0.5) with the product
// and the subtraction in single precision, the scaling in double and the
// sum rounded to single before 0.5 is added.  L = g_layoutLeftPx,
// h = g_staffHeightMm, dpi = g_pageDpi.
int32_t LayoutXToPixels(double x);
