// The score model: per-slot byte streams of engraved elements, the page and
// system structure over them, and the per-slot staff properties.
//
// Every global here is process-wide, owned by model.cpp, and touched only on
// the user-interface thread (painting and editing are serialised by
// g_paintMutex of the desktop library).  Stream buffers are plain heap blocks
// (malloc/realloc/free) owned by their slot.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

constexpr int kStreamSlots = 65;       // slot 0 page texts, slots 1.. the staves
constexpr int kMaxFileSlots = 63;      // a score file holds fewer than 64 slots
constexpr int kMaxPages = 400;         // rows of the page-start table
constexpr int kPageStartColumns = 67;  // 65 used
constexpr int32_t kStreamSlack = 128;  // spare bytes kept behind every stream
constexpr int kStaffNameUnits = 128;   // staff name capacity with its terminator
constexpr uint8_t kInitialFormatVersion = 5;

// String-table ids of the score model's texts.
enum : UINT {
    IDS_SCORE_NO_MEMORY = 10060,     // "Sorry, there is insufficient memory available to ..."
    IDS_SCORE_HEAP_CORRUPT = 10061,  // "Serious error - The memory heap is corrupted."
    IDS_SCORE_TOO_MANY_PAGES = 25010,
};

// The stream slots.  A null buffer has length 0.  Capacity is at least
// length + kStreamSlack whenever the buffer is not null.
extern uint8_t* g_staffStreams[kStreamSlots];
extern int32_t g_staffStreamLengths[kStreamSlots];
extern int32_t g_staffStreamCapacities[kStreamSlots];
// The page builder's streams; the same format.  Also the score file reader's
// temporary buffer for the page-marker skeleton.
extern uint8_t* g_workStreams[kStreamSlots];
extern int32_t g_workStreamLengths[kStreamSlots];
extern int32_t g_workStreamCapacities[kStreamSlots];

// Used slots including slot 0; slots g_staffCount.. hold the skeleton.
extern int32_t g_staffCount;

// Row p holds, per slot, the byte offset where page p + 1 starts.
typedef int32_t PageStartTable[kMaxPages][kPageStartColumns];
extern PageStartTable g_pageStartTable;
extern int32_t g_pageCount;    // at least 1 once counted
extern int32_t g_currentPage;  // 1-based, 0 = none

// Layout of the streams in memory: 1 or 2 after loading such a file, else 5.
extern uint8_t g_scoreFormatVersion;

// Per-slot staff properties, carried by the score file and staff moves.
extern int16_t g_staffTablature[kStreamSlots];
extern int32_t g_staffLineCount[kStreamSlots];  // 1..6
extern int16_t g_staffSmall[kStreamSlots];      // cue-size staff
extern int16_t g_staffNotSelectable[kStreamSlots];
extern int16_t g_staffReserved[3][kStreamSlots];  // meaning unknown; carried unchanged
extern WCHAR g_staffNames[kStreamSlots][kStaffNameUnits + 1];
// Per-slot display state of the score view and its flag: 2 and 0 once a
// score document has been read.
extern int32_t g_staffDisplayStates[kStreamSlots];
extern uint8_t g_staffDisplayFlags[kStreamSlots];

// One ScoreStream view of a slot.
struct ScoreStream {
    uint8_t* bytes;
    int32_t length;
};
inline ScoreStream StaffStream(int slot) {
    return ScoreStream{g_staffStreams[slot], g_staffStreamLengths[slot]};
}

// Frees every staff stream (null, length 0).
void FreeStaffStreams();
// Frees every work stream.
void FreeWorkStreams();

// Counts pages over all 65 staff streams and fills g_pageStartTable and
// g_pageCount.  False, after showing 25010, when a slot needs a 401st page.
bool CountScorePages();
// The same over any set of streams, without messages: false when a slot needs
// a 401st page.  Never reads past a stream's length.
bool CountPagesOf(uint8_t* const streams[kStreamSlots], const int32_t lengths[kStreamSlots],
                  uint8_t version, PageStartTable& table, int32_t& pageCount);

// The time signature in force at system n (see the header comment in
// pages.cpp).  Low byte of the result 1 when one was found.  barTicks =
// (1 << code) x numerator x 8.
int FindTimeSignatureForBar(int systemCount, int* numerator, int* denominatorCode, int* barTicks,
                            int slotLimit, bool useWorkStreams);
