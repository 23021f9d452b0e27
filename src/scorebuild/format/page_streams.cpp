/*
 * Keeps the growing byte streams of a score large enough and fills in what belongs to a page as a
 * whole. Work and staff streams share Reserve, which grows a block and its recorded capacity
 * together; BeginStreamPage does its own growing for all staff slots and then notes where the page
 * starts. WritePageTexts reserves once for all its records, appends each as an item to work stream
 * 0 and adds a matching placement entry. Growth can replace a block, so stream pointers must be
 * read again after a reservation.
 */
#include "scorebuild/format/page_streams.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/page/staff_geometry.h"
#include "unicode/utils/mem.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"

WorkElementPlace g_workElementPlaces[kWorkPlaceCapacity];
uint32_t g_workElementPlaceTags[kWorkPlaceCapacity];
int16_t g_workElementPlaceCount;

namespace {

bool g_heapDamaged = false;
StreamBlockGrower g_grower = Heap_ExtendBlock;

std::u16string Text(UINT id) {
    WCHAR buffer[256];
    LoadLibraryText(id, buffer, 256);
    return buffer;
}

void ShowShortage(int32_t amount, UINT unit) {
    WCHAR number[16];
    FormatText(number, 16, u"%d", amount);
    const std::u16string message =
        Text(10060) + Text(10182) + Text(10056) + Text(10183) + number + Text(unit);
    ShowError(message.c_str());
}

// Grows a stream block by shortfall rounded to 32 bytes; the capacity follows.
bool Reserve(uint8_t** streams, const int32_t* lengths, int32_t* capacities, int32_t slot,
             int32_t bytes) {
    if (slot < 0 || slot >= kStreamSlots || bytes < 0) return false;
    // Computed in 64 bits so that length plus bytes cannot wrap. Without a block the whole request
    // is the shortfall, whatever the capacity says.
    const int64_t shortfall =
        streams[slot] ? static_cast<int64_t>(lengths[slot]) + bytes - capacities[slot] : bytes;
    if (shortfall <= 0) return true;
    if (!RuntimeHeapHealthy()) {
        ShowError(Text(10061).c_str());
        return false;
    }
    // The result always exceeds the shortfall: length 100, capacity 128 and 60 more bytes leave 32
    // short, which grows the block by 64 to 192.
    const int64_t grow = (shortfall & ~int64_t{31}) + 32;
    if (static_cast<int64_t>(capacities[slot]) + grow <= INT32_MAX) {
        void* block = streams[slot];
        const size_t size = block ? static_cast<size_t>(capacities[slot]) : 0;
        // The grower works on a local pointer, and the slot's pointer and capacity change only on
        // success, so a failure leaves both as they were.
        if (g_grower(&block, size, size, static_cast<size_t>(grow))) {
            streams[slot] = static_cast<uint8_t*>(block);
            capacities[slot] = static_cast<int32_t>(size + static_cast<size_t>(grow));
            return true;
        }
    }
    if (bytes < 1024)
        ShowShortage(bytes, 10057);
    else
        ShowShortage(bytes / 1024, 10058);
    return false;
}

// 0 means the record is not a page text. Kind 255, set once a record is written, also ends there,
// so a used record is skipped if it is met again.
uint8_t PageTextByte(int32_t kind) {
    switch (kind) {
        case 1:
            return 0x2F;
        case 2:
            return 0x37;
        case 3:
            return 0x3F;
        case 4:
            return 0x47;
        case 17:
            return 0xCF;
        case 18:
            return 0x8F;
        default:
            return 0;
    }
}

// Converts pixels to units of 1/127 inch, dropping the fraction: 600 pixels at 300 dpi give 254.
// The multiplication is done in 64 bits, but only the low 16 bits of the result are kept.
uint16_t StreamUnits(int32_t pixels) {
    if (g_pageDpi <= 0) return 0;
    const int64_t units = static_cast<int64_t>(pixels) * 127 / g_pageDpi;
    return static_cast<uint16_t>(units);
}

// Appends one page text item to work stream 0 (room reserved by the caller).
void AppendPageText(uint8_t first, const WCHAR* text, int32_t capacity, int32_t x,
                    int32_t baseline) {
    // Stops at the terminator or at the capacity, so a completely filled text array needs no
    // terminator.
    int32_t characters = 0;
    while (characters < capacity && text[characters]) ++characters;
    uint8_t* out = g_workStreams[0] + g_workStreamLengths[0];
    // Counts the four coordinate bytes and the characters, but not the leading byte or the length
    // field itself. Five characters give 14 here, while the stream advances by 17 and 19 bytes are
    // written.
    const int32_t itemLength = 2 * characters + 4;
    const uint16_t ux = StreamUnits(x);
    const uint16_t uy = StreamUnits(baseline);
    out[0] = first;
    out[1] = static_cast<uint8_t>(itemLength & 0xFF);
    out[2] = static_cast<uint8_t>(itemLength >> 8);
    out[3] = static_cast<uint8_t>(ux & 0xFF);
    out[4] = static_cast<uint8_t>(ux >> 8);
    out[5] = static_cast<uint8_t>(uy & 0xFF);
    out[6] = static_cast<uint8_t>(uy >> 8);
    for (int32_t i = 0; i < characters; ++i) {
        out[7 + 2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
        out[8 + 2 * i] = static_cast<uint8_t>(text[i] >> 8);
    }
    // The terminator is written but not counted.
    out[7 + 2 * characters] = out[8 + 2 * characters] = 0;
    // The next item starts on top of this terminator, so a run of items needs only one spare byte
    // pair at its end.
    g_workStreamLengths[0] += 7 + 2 * characters;
}

}  // namespace

bool RuntimeHeapHealthy() {
    return !g_heapDamaged;
}

void MarkRuntimeHeapDamaged(bool damaged) {
    g_heapDamaged = damaged;
}

void SetStreamBlockGrower(StreamBlockGrower grower) {
    g_grower = grower ? grower : Heap_ExtendBlock;
}

bool ReserveWorkStream(int32_t slot, int32_t bytes) {
    return Reserve(g_workStreams, g_workStreamLengths, g_workStreamCapacities, slot, bytes);
}

bool ReserveStaffStream(int32_t slot, int32_t bytes) {
    return Reserve(g_staffStreams, g_staffStreamLengths, g_staffStreamCapacities, slot, bytes);
}

int32_t AddWorkElementPlace(int32_t left, int32_t right, int32_t top, int32_t bottom) {
    if (g_workElementPlaceCount < 0) g_workElementPlaceCount = 0;
    // Clamping before the store keeps the index within the table; a full table gives up its last
    // entry instead of growing.
    if (g_workElementPlaceCount >= kWorkPlaceCapacity)
        g_workElementPlaceCount = kWorkPlaceCapacity - 1;
    const int32_t index = g_workElementPlaceCount++;
    g_workElementPlaces[index] = WorkElementPlace{left, right, top, bottom};
    return index;
}

bool WritePageTexts(LabelRecord* labels, const int32_t* labelCount, TextRecord* texts,
                    const int32_t* textCount) {
    const int32_t nLabels = labelCount ? *labelCount : 0;
    const int32_t nTexts = textCount ? *textCount : 0;
    // 80 bytes hold a 16-character label with its header, 600 a 256-character
    // text; the terminator byte pair needs 2 more than is counted.
    if (!ReserveWorkStream(0, 80 * nLabels + 600 * nTexts + 2)) return false;
    for (int32_t i = 0; i < nLabels; ++i) {
        LabelRecord& label = labels[i];
        const uint8_t first = PageTextByte(label.kind);
        if (!first) continue;
        AppendPageText(first, label.text, 16, label.x1, label.baseline);
        AddWorkElementPlace(label.x1, label.x2, label.y1, label.y2);
        label.kind = 255;
    }
    for (int32_t i = 0; i < nTexts; ++i) {
        TextRecord& text = texts[i];
        const uint8_t first = PageTextByte(text.kind);
        if (!first) continue;
        AppendPageText(first, text.text, 256, text.x1, text.baseline);
        AddWorkElementPlace(text.x1, text.x2, text.y1, text.y2);
        text.kind = 255;
    }
    return true;
}

bool BeginStreamPage() {
    for (int32_t slot = 0; slot < kStreamSlots; ++slot) {
        // Asks for at least 128 free bytes: length 1000 with capacity 1100 is 28 short, grows by
        // 32 and ends with 132 free.
        int64_t needed = g_staffStreams[slot] ? static_cast<int64_t>(g_staffStreamLengths[slot]) -
                                                    g_staffStreamCapacities[slot] + 128
                                              : 128;
        if (needed > 0) {
            needed = (needed & ~int64_t{31}) + 32;
            if (!RuntimeHeapHealthy()) {
                // Mouse capture is released before the error box appears, as a window holding it
                // would go on receiving the mouse input.
                ReleaseCapture();
                ShowError(Text(10061).c_str());
                return false;
            }
            void* block = g_staffStreams[slot];
            const size_t size = block ? static_cast<size_t>(g_staffStreamCapacities[slot]) : 0;
            if (static_cast<int64_t>(size) + needed > INT32_MAX ||
                !g_grower(&block, size, size, static_cast<size_t>(needed))) {
                ReleaseCapture();
                ShowShortage(static_cast<int32_t>(needed), 10057);
                return false;
            }
            g_staffStreams[slot] = static_cast<uint8_t*>(block);
            g_staffStreamCapacities[slot] =
                static_cast<int32_t>(size + static_cast<size_t>(needed));
        }
        // Must come before the start offset is recorded, so that the new page begins where the
        // mark stood and the score continues without a mark in its middle.
        if (g_staffStreamLengths[slot] > 0 &&
            g_staffStreams[slot][g_staffStreamLengths[slot] - 1] == kMarkEndOfScore)
            --g_staffStreamLengths[slot];
        // Page numbers count from 1, so g_pageCount must already include the new page; outside
        // 1..kMaxPages no offset is recorded.
        if (g_pageCount >= 1 && g_pageCount <= kMaxPages && slot < kPageStartColumns)
            g_pageStartTable[g_pageCount - 1][slot] = g_staffStreamLengths[slot];
    }
    return true;
}
