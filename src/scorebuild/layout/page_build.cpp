// The building pass of a page: the planned systems placed for real, the page
// spliced into the staff streams and recorded in the page store.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "model/globals.h"
#include "score/doc/score_file.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "scorebuild/build_globals.h"
#include "scorebuild/create_score.h"
#include "scorebuild/format/arc_spans.h"
#include "scorebuild/format/formatter.h"
#include "scorebuild/format/page_streams.h"
#include "scorebuild/format/rest_shifting.h"
#include "scorebuild/layout/page_layout.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"

namespace {

// Turns a page plan into finished page content: each planned system gets its staff records, is
// filled with symbols by MakeGlyphora and is written to the work streams by FormatSystem.
// BuildPage drives this, taking a snapshot before each system so that one that does not fit can be
// undone and begun again on the next page. The work streams are then spliced into the staff
// streams and the page is linked. The steps share the work streams, the global staff record count
// and one PageSymbols, whose per-system counts are emptied between systems. AddPage has to come
// first, because the later steps work on g_currentPage.
constexpr int16_t kTempoTextLink = 22;
constexpr int32_t kLabelKindTempo = 8;

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give a negative
// coordinate.
int16_t Clamp16(int64_t value) {
    return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

bool IsRestSymbol(int16_t type) {
    return type >= kSymbolRest0 && type <= kSymbolWholeOrBarRest;
}

// The capacity bounds the loop as well as the count, so a count larger than the array cannot lead
// the search past its end.
bool HasAttachment(const Attachment* attachments, int16_t count, int16_t code) {
    for (int16_t i = 0; i < count && i < kAttachmentCapacity; ++i)
        if (attachments[i].code == code) return true;
    return false;
}

// The tempo mark of the score, as a label over the first note or rest of the
// topmost staff, unless the music already carries one before the first bar
// line.
void AddTempoMark(PageSymbols* page, int32_t systemY) {
    // A full label table leaves the page without a tempo mark; the build goes on.
    if (page->labelCount >= kLabelLimit) return;
    bool haveBarline = false;
    int32_t barlineX = 0;
    for (int32_t i = 0; i < page->symbolCount; ++i) {
        const SymbolRecord& s = page->symbols[i];
        // Symbols are not taken to be in order of position, so the whole list is searched for the
        // smallest x1 among the nine bar line types.
        if (s.type < kSymbolBarline0 || s.type > kSymbolBarline0 + 8) continue;
        if (!haveBarline || s.x1 < barlineX) barlineX = s.x1;
        haveBarline = true;
    }
    if (haveBarline) {
        for (int32_t i = 0; i < page->noteheadCount; ++i) {
            const NoteheadRecord& h = page->noteheads[i];
            if (h.x1 < barlineX && HasAttachment(h.attachments, h.attachmentCount, kTempoTextLink))
                return;
        }
        for (int32_t i = 0; i < page->symbolCount; ++i) {
            const SymbolRecord& s = page->symbols[i];
            if (IsRestSymbol(s.type) && s.x1 < barlineX &&
                HasAttachment(s.attachments, s.attachmentCount, kTempoTextLink))
                return;
        }
    }

    // The anchor: smallest staff, then leftmost; heads before rests.
    Attachment* anchorAttachments = nullptr;
    int16_t* anchorCount = nullptr;
    int32_t anchorStaff = 0, anchorX1 = 0, anchorX2 = 0;
    // Keeps the best candidate so far. An equal position does not replace it, and since the heads
    // are offered first, a head wins over a rest at the same staff and x1. Staff numbers outside
    // the score are ignored.
    const auto consider = [&](int16_t staff, int16_t x1, int16_t x2, Attachment* attachments,
                              int16_t* count) {
        if (staff < 0 || static_cast<uint32_t>(staff) >= g_scoreStaffCount) return;
        if (anchorAttachments && (staff > anchorStaff || (staff == anchorStaff && x1 >= anchorX1)))
            return;
        anchorAttachments = attachments;
        anchorCount = count;
        anchorStaff = staff;
        anchorX1 = x1;
        anchorX2 = x2;
    };
    for (int32_t i = 0; i < page->noteheadCount; ++i) {
        NoteheadRecord& h = page->noteheads[i];
        consider(h.staff, h.x1, h.x2, h.attachments, &h.attachmentCount);
    }
    for (int32_t i = 0; i < page->symbolCount; ++i) {
        SymbolRecord& s = page->symbols[i];
        if (IsRestSymbol(s.type)) consider(s.staff, s.x1, s.x2, s.attachments, &s.attachmentCount);
    }

    // Its height: the topmost head or rest of the first staff.
    bool haveTop = false;
    // Height and anchor are found separately: the anchor may lie on a lower staff when the first
    // one has no head or rest, and the label then keeps the system's entry height given here.
    int32_t top = systemY, lower = systemY;
    for (int32_t i = 0; i < page->noteheadCount; ++i) {
        const NoteheadRecord& h = page->noteheads[i];
        if (h.staff != 0 || (haveTop && h.y1 >= top)) continue;
        top = h.y1;
        lower = h.y2;
        haveTop = true;
    }
    for (int32_t i = 0; i < page->symbolCount; ++i) {
        const SymbolRecord& s = page->symbols[i];
        if (!IsRestSymbol(s.type) || s.staff != 0 || (haveTop && s.staffTop >= top)) continue;
        // A rest supplies only its staff's top line, so both edges start from one value and the
        // label becomes about 2 mm high: from 10 mm to 8 mm above that line.
        top = lower = s.staffTop;
        haveTop = true;
    }

    // Tested before anything is written, so that a label is never added without an attachment that
    // links to it.
    if (!anchorAttachments || *anchorCount >= kAttachmentCapacity) return;
    const int32_t index = page->labelCount;
    LabelRecord& label = page->labels[index];
    label = LabelRecord{};
    label.text[0] = 4;  // the note glyph of the music font
    // The glyph takes the first character and the formatted text the 15 that follow, terminator
    // included; a tempo of 120 gives the glyph and then " = 120".
    FormatText(label.text + 1, 15, u" = %d", g_tempoBpm);
    label.recordKind = label.kind = kLabelKindTempo;
    label.x1 = Clamp16(anchorX1);
    label.x2 = Clamp16(anchorX2);
    label.y1 = Clamp16(static_cast<int64_t>(top) - MmToPixels(10.0));
    label.y2 = Clamp16(static_cast<int64_t>(lower) - MmToPixels(8.0));
    label.baseline = label.y1;
    ++page->labelCount;
    Attachment& link = anchorAttachments[(*anchorCount)++];
    link = Attachment{};
    link.code = kTempoTextLink;
    // The link holds the label's index in page->labels, which is why the index was read before the
    // count went up.
    link.value = index;
}

// The record kind of a page text item (title, composer, lyricist, rights
// line, page text, subtitle), 0 for other items.
int32_t PageTextKind(int32_t code) {
    // Each pair is item code, then record kind. The two numberings overlap, so the order matters:
    // code 17 gives kind 18, while code 25 gives kind 17.
    static constexpr int32_t kKinds[][2] = {{5, 1}, {6, 2}, {7, 3}, {8, 4}, {17, 18}, {25, 17}};
    for (const auto& entry : kKinds)
        if (entry[0] == code) return entry[1];
    return 0;
}

// lineCount is left alone on purpose: the layout state refers to a hairpin still open by its line
// record index, which has to stay valid in the next system.
void ClearSystemRecords(PageSymbols* page) {
    page->symbolCount = page->noteheadCount = page->arcCount = 0;
    page->labelCount = page->textCount = page->markCount = 0;
}

// What a system may have to give back when it belongs on the next page.
struct SystemStart {
    std::unique_ptr<PageLayoutState> state = std::make_unique<PageLayoutState>();
    uint8_t request = 0;
    SystemFrame frame{};
    int32_t workLengths[kStreamSlots] = {};
    int16_t placeCount = 0;
    int32_t lineCount = 0;
    int32_t labelCount = 0;
    int32_t textCount = 0;
    int32_t pageStaffRecords = 0;
};

// Must run before the system changes anything. The snapshot's heap record is reused for every
// system of the page.
void Remember(SystemStart* at, const PageLayoutState& state, uint8_t request,
              const SystemFrame& frame, const PageSymbols& page) {
    CopyLayoutState(at->state.get(), state);
    at->request = request;
    at->frame = frame;
    std::memcpy(at->workLengths, g_workStreamLengths, sizeof at->workLengths);
    at->placeCount = g_workElementPlaceCount;
    at->lineCount = page.lineCount;
    at->labelCount = page.labelCount;
    at->textCount = page.textCount;
    at->pageStaffRecords = g_staffRecordCount;
}

// Undoes one system. The work streams are only cut back to their old lengths; their buffers and
// capacities stay, and the bytes beyond the length are overwritten by later writing.
void TakeBack(const SystemStart& at, PageLayoutState* state, uint8_t* request, SystemFrame* frame,
              PageSymbols* page) {
    CopyLayoutState(state, *at.state);
    *request = at.request;
    *frame = at.frame;
    std::memcpy(g_workStreamLengths, at.workLengths, sizeof at.workLengths);
    g_workElementPlaceCount = at.placeCount;
    // Clears first and restores after, because the clearing also zeroes the label and text counts.
    ClearSystemRecords(page);
    page->lineCount = at.lineCount;
    page->labelCount = at.labelCount;
    page->textCount = at.textCount;
    g_staffRecordCount = at.pageStaffRecords;
}

// Pointer, length and capacity are reset together, so freeing a slot twice does nothing and no
// stale length outlives its buffer.
void FreeWorkStream(int32_t slot) {
    std::free(g_workStreams[slot]);
    g_workStreams[slot] = nullptr;
    g_workStreamLengths[slot] = g_workStreamCapacities[slot] = 0;
}

// Inserts every work stream at the current page's start of its staff
// stream.  False when a stream could not take its part of the page.
bool SplicePage() {
    // Room is reserved in all the work streams before the first page mark is written. If one
    // reservation fails, every work stream is dropped and no staff stream has been touched.
    for (int32_t slot = 0; slot < kStreamSlots; ++slot) {
        if (!ReserveWorkStream(slot, 32)) {
            for (int32_t s = 0; s < kStreamSlots; ++s) FreeWorkStream(s);
            return false;
        }
    }
    for (int32_t slot = 0; slot < kStreamSlots; ++slot)
        g_workStreams[slot][g_workStreamLengths[slot]++] = kMarkNewPage;

    bool whole = true;
    const int32_t row = g_currentPage - 1;
    for (int32_t slot = 0; slot < kStreamSlots; ++slot) {
        const int32_t length = g_workStreamLengths[slot];
        // A stream that cannot grow loses only its own part of the page; the others are still
        // spliced, and the false result tells BuildPage that the page is not whole.
        if (!ReserveStaffStream(slot, length + kStreamSlack)) {
            ShowMessageId(10030, slot);
            FreeWorkStream(slot);
            whole = false;
            continue;
        }
        const int32_t at = std::clamp(g_pageStartTable[row][slot], 0, g_staffStreamLengths[slot]);
        uint8_t* stream = g_staffStreams[slot];
        // Opens a gap at the page start. With a start of 100, a length of 40 and 250 bytes in the
        // stream, bytes 100 to 249 move to 140 to 289 and the new part fills 100 to 139. The
        // ranges may overlap, hence memmove.
        std::memmove(stream + at + length, stream + at,
                     static_cast<size_t>(g_staffStreamLengths[slot] - at));
        std::memcpy(stream + at, g_workStreams[slot], static_cast<size_t>(length));
        g_staffStreamLengths[slot] += length;
        // Pages behind the insertion move back by the same length. For a page added at the end
        // there are none, and the loop does not run.
        for (int32_t page = row + 1; page < g_pageCount && page < kMaxPages; ++page)
            g_pageStartTable[page][slot] += length;
        FreeWorkStream(slot);
        stream[g_staffStreamLengths[slot]++] = kMarkEndOfScore;
    }
    return whole;
}

// The new page's link: numbered from 4096 among the score's pages, keyed by
// a fresh id; its data file written with a new stamp.
void RecordPageLink() {
    // The link tables are indexed by the page number itself, from 1, unlike g_pageStartTable,
    // whose rows start at 0.
    const int32_t current = g_currentPage;
    // Runs downwards so that each entry is copied before it is overwritten. For a new last page
    // nothing moves.
    for (int32_t m = std::min(g_pageCount, kMaxPages); m > current; --m) {
        g_pageLinks[m] = g_pageLinks[m - 1];
        g_pageKeys[m] = g_pageKeys[m - 1];
        g_pageDataStamps[m] = g_pageDataStamps[m - 1];
    }
    g_pageKeys[current] = g_pageDataStamps[current] = -1;
    PageLink& link = g_pageLinks[current];
    link.key = -1;
    // Finds the lowest free id by scanning all pages again after each step: with 4096, 4097 and
    // 4099 in use the result is 4098. The current slot is skipped because its id is still a
    // leftover.
    int32_t id = 4096;
    for (bool taken = true; taken;) {
        taken = false;
        for (int32_t m = 1; m <= g_pageCount && m <= kMaxPages; ++m)
            if (m != current && g_pageLinks[m].id == id) taken = true;
        if (taken) ++id;
    }
    link.id = static_cast<int16_t>(id);
    link.dpi = static_cast<int16_t>(g_pageDpi);
    link.key = NewPageId();
    // Comes last, when id, resolution and key are all set. BuildPage has also filled g_pageLayout
    // by then.
    SavePageData(true);
}

void CopyPlacesToLayout() {
    const int32_t count = std::clamp<int32_t>(g_workElementPlaceCount, 0, kMaxElementPlaces);
    for (int32_t i = 0; i < count; ++i) {
        const WorkElementPlace& place = g_workElementPlaces[i];
        g_elementPlaces[i] = ElementPlace{place.left, place.right, place.top, place.bottom};
        // Copies the tag's four bytes unchanged, so no conversion can alter its bit pattern.
        std::memcpy(&g_elementPlaceTags[i], &g_workElementPlaceTags[i], sizeof(float));
    }
    g_elementPlaceCount = static_cast<int16_t>(count);
    const int32_t staves = std::clamp(g_staffRecordCount, 0, kMaxPageStaves);
    std::memcpy(g_pageLayout.staffRecords, g_pageStaffRecords,
                sizeof(PageStaffRecord) * static_cast<size_t>(staves));
    g_pageLayout.staffRecordCount = staves;
}

// A new last page: counted, current, its geometry reset and its start
// recorded in every staff stream.
bool AddPage() {
    if (g_pageCount >= kMaxPages) return false;
    const int32_t previousCurrent = g_currentPage;
    ++g_pageCount;
    g_currentPage = g_pageCount;
    if (g_pageCount == 1) {
        // The print size covers the largest page: the first page sets it and later ones can only
        // enlarge it.
        g_printPageWidth = g_pageWidth;
        g_printPageHeight = g_pageHeight;
    } else {
        g_printPageWidth = std::max(g_printPageWidth, g_pageWidth);
        g_printPageHeight = std::max(g_printPageHeight, g_pageHeight);
    }
    g_staffRecordCount = 0;
    g_pageLayout.staffRecordCount = 0;
    g_elementPlaceCount = 0;
    std::memset(g_pageLayout.lineRowsPresent, 0, sizeof g_pageLayout.lineRowsPresent);
    std::memset(g_pageLayout.lineRowsAdjusted, 0, sizeof g_pageLayout.lineRowsAdjusted);
    g_pageLayout.pageWidth = g_pageWidth;
    g_pageLayout.pageHeight = g_pageHeight;
    g_pageLayout.offsetX = g_pageLayout.offsetY = 0;
    g_pageLayout.staffCount = g_staffCount;
    // BeginStreamPage runs with the new page number already in force, so both numbers are put back
    // when it fails.
    if (BeginStreamPage()) return true;
    --g_pageCount;
    g_currentPage = previousCurrent;
    return false;
}

}  // namespace

// Places one system and moves the frame below it. The entry test counts hidden staves too and
// returns before anything has changed. The later exits for a full page or a failure leave partial
// records behind, which BuildPage has to take back or clear.
SystemOutcome LayOutSystem(PageLayoutState* state, const StartCursors& start, uint8_t* request,
                           PageSymbols* page, int32_t systemIndex, SystemFrame* frame,
                           const int16_t* bandHeights, const int16_t* topOffsets, int32_t pageIndex,
                           double width, const SystemFit& fit) {
    // The page's staff records are used up: the system starts the next page.
    if (static_cast<int64_t>(frame->staffRecordIndex) + g_scoreStaffCount > kMaxPageStaves)
        return SystemOutcome::kPageFull;
    const double scale = g_staffHeightMm * 0.75 / 6;
    // The index is tested before the array is read. The indent shrinks with the staff: 15 mm for a
    // staff height of 8 mm, 7.5 mm for one of 4 mm.
    const bool indented = state->barIndex >= 0 && state->barIndex < kMaxBars &&
                          state->barlineCodes[state->barIndex] == '9';
    const int32_t indent = indented ? MmToPixels(15.0 * scale) : 0;
    const int32_t staffHeight = MmToPixels(g_staffHeightMm);
    const int32_t entryY = frame->y;
    const int32_t firstRecord = frame->staffRecordIndex;

    int32_t s = 0;
    for (uint32_t t = 0; t < g_trackCount && t < kMaxTracks; ++t) {
        const TrackRecord& track = g_tracks[t];
        if (!IsBuildTrack(static_cast<int32_t>(t))) continue;
        const int32_t halves = std::clamp<int32_t>(track.noteListCount, 0, kStaffHalves);
        for (int32_t h = 0; h < halves; ++h, ++s) {
            const int32_t part = static_cast<int32_t>(t) * kStaffHalves + h;
            g_staffNumberOfPart[part] = s;
            // A hidden staff still uses up its number s, so visible staves keep their score-wide
            // numbers, but it gets record -1 and takes no height.
            if (state->partHidden[t][h]) {
                g_staffRecordOfPart[part] = -1;
                continue;
            }
            const int32_t index = frame->staffRecordIndex;
            const int32_t lines = state->lineCount[t];
            const bool tablature = state->tablature[t] != 0;
            // Tablature is decided before the line count: a six-line tablature gives 1, a one-line
            // staff 2 and a five-line staff 0.
            const int16_t type = tablature ? 1 : (lines <= 3 ? 2 : 0);
            const int32_t left = MmToPixels(frame->leftMargin) + indent;
            // The page width is in tenths of a millimetre and the margin in millimetres: 2100 with
            // a margin of 14.5 puts the right end at 195.5 mm.
            const int32_t right = MmToPixels(g_pageWidth / 10 - frame->rightMargin);
            const int32_t top = frame->y + topOffsets[part];
            // Staff height divided by the number of gaps: a height of 80 pixels gives 20, or about
            // 26.7 for tablature.
            const double spacing = staffHeight / (tablature ? 3.0 : 4.0);

            StaffRecord& staff = page->staves[index];
            staff = StaffRecord{};
            staff.left = Clamp16(left);
            staff.top = Clamp16(top);
            staff.bottom = Clamp16(top + staffHeight);
            staff.lineCount = static_cast<int16_t>(lines);
            staff.clefOffset = 1;
            staff.systemId = static_cast<uint16_t>(systemIndex);
            staff.staffNumber = static_cast<int16_t>(s + 1);
            staff.staffType = type;
            staff.lineSpacing = spacing;

            PageStaffRecord& record = g_pageStaffRecords[index];
            record = PageStaffRecord{};
            record.left = staff.left;
            record.top = staff.top;
            record.right = Clamp16(right);
            record.bottom = staff.bottom;
            record.geometryA = 0;
            record.group = static_cast<int16_t>(systemIndex);
            record.lineCount = staff.lineCount;
            record.geometryB = 1;
            record.anchorX = Clamp16((static_cast<int64_t>(left) + right) / 2);
            record.anchorY = Clamp16(top + staffHeight / 2);
            record.geometryC = staff.top;
            record.type = type;
            record.lineSpacing = spacing;
            record.connectorA = record.connectorB = -1;

            // The next staff starts a full band lower, not a staff height: with y at 300, a band
            // of 200 and an extra gap of 10 it continues from 510. The top offset places the staff
            // inside its band only.
            frame->y += bandHeights[part] + frame->staffGapExtra;
            g_staffRecordOfPart[part] = index;
            ++frame->staffRecordIndex;
            g_staffRecordCount = frame->staffRecordIndex;
        }
    }

    // MakeGlyphora gets its own copies of the bands and offsets, so the plan's arrays stay as they
    // were.
    int16_t bands[kStaffHalfSlots];
    int16_t tops[kStaffHalfSlots];
    std::memcpy(bands, bandHeights, sizeof bands);
    std::memcpy(tops, topOffsets, sizeof tops);
    double remaining = 0.0;
    const int32_t result = MakeGlyphora(state, start, request, page, bands, tops, &remaining, 1, 0,
                                        2, pageIndex, width, fit.factor);
    // Below zero is a failure, above zero the end of the music, and zero means that more systems
    // follow.
    if (result < 0) return SystemOutcome::kFailed;
    if (page->overflow) return SystemOutcome::kPageFull;

    // Has to happen before FormatSystem, which takes the records, and uses the y saved on entry
    // because the staff loop has moved frame->y on.
    if (g_pageCount == 1 && systemIndex == 0) AddTempoMark(page, entryY);
    ShiftOverlappedRests(page->symbols, page->symbolCount, page->noteheads, page->noteheadCount,
                         page->staves);
    for (int32_t i = 0; i < page->arcCount; ++i)
        if (page->arcs[i].y2 < 0) page->arcs[i].y2 = page->arcs[i].y1;

    // page->staves holds the staves of the whole page; the two indexes limit the formatting to
    // those of this system.
    if (!FormatSystem(page, firstRecord, frame->staffRecordIndex)) return SystemOutcome::kFailed;
    if (page->overflow) return SystemOutcome::kPageFull;
    ClearSystemRecords(page);
    return result > 0 ? SystemOutcome::kEnded : SystemOutcome::kContinues;
}

// True only when the music is complete. False means either that more follows or that the page
// failed; after a failure state and request are back at their values on entry, so the caller sees
// that nothing moved on.
bool BuildPage(PageLayoutState* state, const StartCursors& start, uint8_t* request,
               const PagePlan& plan, int32_t leftoverHeight, const SourcePageMargins* sourcePage,
               int32_t pageIndex, double width) {
    PageSymbols page{};
    if (!AllocatePageSymbols(&page)) {
        // Without its records the page cannot be made: the try fails.
        ShowMessageId(10024);
        return false;
    }
    // On the heap because the state holds arrays for every track and every bar.
    auto pageStart = std::make_unique<PageLayoutState>();
    CopyLayoutState(pageStart.get(), *state);
    const uint8_t pageStartRequest = *request;
    const auto fail = [&]() {
        CopyLayoutState(state, *pageStart);
        *request = pageStartRequest;
        FreePageSymbols(&page);
        return false;
    };
    if (!AddPage()) return fail();

    double margins[4];
    std::copy(std::begin(g_pageMargins), std::end(g_pageMargins), margins);
    const bool rescoredFirstPage = g_rescoring && sourcePage && g_pageCount == 1;
    if (g_rescoring && g_pageCount > 1) {
        // Only a rescored score's first page keeps the old page's margins.
        margins[1] = kDefaultPageMargins[1];
        margins[3] = kDefaultPageMargins[3];
    }
    g_layoutLeftPx = MmToPixels(margins[0]);

    const int32_t systems = std::clamp(plan.systemCount, 0, kMaxPageSystems);
    const int32_t staffHeight = MmToPixels(1.25 * g_staffHeightMm);
    int32_t unit = 0;
    // Each system counts one share per staff and three for the gap below it. With 500 spare
    // pixels, 4 systems and 2 staves a share is 500 / (4 x 5) = 25: 25 more per staff and 75 more
    // per system, which uses all 500.
    if (systems > 0 && leftoverHeight > 0)
        unit = static_cast<int32_t>(leftoverHeight / (systems * (g_scoreStaffCount + 3.0)) + 0.5);
    const int32_t systemGapExtra = static_cast<int32_t>(unit * 3.0);

    SystemFrame frame{};
    frame.leftMargin = margins[0];
    frame.rightMargin = margins[2];
    frame.y = MmToPixels(margins[1]);
    // Limits the extra gap to 1.25 staff heights, so that a sparse page does not pull the staves
    // of one system far apart. The gap between systems has no such limit.
    frame.staffGapExtra = std::min(unit, staffHeight);

    bool complete = false;
    bool failed = false;
    SystemStart at;
    for (int32_t i = 0; i < systems; ++i) {
        // The plan's hidden staves and bar positions go in before the snapshot and the layout,
        // since LayOutSystem decides from partHidden which staves get a record.
        std::memcpy(state->partHidden, plan.partHidden[i], sizeof state->partHidden);
        std::memcpy(state->barStartX, plan.barStartX[i], sizeof state->barStartX);
        page.overflow = 0;
        Remember(&at, *state, *request, frame, page);
        const SystemOutcome outcome =
            LayOutSystem(state, start, request, &page, i, &frame, plan.bandHeights[i],
                         plan.topOffsets[i], pageIndex, width, plan.fits[i]);
        if (outcome == SystemOutcome::kPageFull) {
            // The state returns to the start of this system, so the next page begins with it while
            // the systems already placed stay on this one.
            TakeBack(at, state, request, &frame, &page);
            // Alone on its page and still too much: no page can hold it.
            failed = i == 0;
            complete = false;
            break;
        }
        if (outcome == SystemOutcome::kFailed) {
            // Clearing the records is enough here, because fail() later restores the state of the
            // whole page.
            ClearSystemRecords(&page);
            failed = true;
            break;
        }
        complete = outcome == SystemOutcome::kEnded;
        frame.y += systemGapExtra;
        if (complete) break;
    }

    // Page texts wait until the systems are done, as each system empties the label and text
    // records on its way out.
    if (rescoredFirstPage) RestorePageTexts(&page, *sourcePage);
    WritePageTexts(page.labels, &page.labelCount, page.texts, &page.textCount);
    page.labelCount = page.textCount = 0;
    FinishPageStreams();
    CopyPlacesToLayout();
    // The page is spliced and linked even after a failed system, since AddPage has already counted
    // it.
    if (!SplicePage()) failed = true;
    RecordPageLink();
    if (failed) return fail();
    FreePageSymbols(&page);
    return complete;
}

// Works on the rescored page's stored elements. The sizes must be positive because the positions
// are divided by them.
void RestorePageTexts(PageSymbols* page, const SourcePageMargins& source) {
    if (!source.pageTextBytes || source.pageTextLength <= 0 || source.pageWidth <= 0 ||
        source.pageHeight <= 0)
        return;
    const uint8_t version = source.formatVersion;
    const int32_t header = ItemPayloadOffset(version);
    const double dpi = g_pageDpi;
    int32_t offset = 0;
    while (offset < source.pageTextLength) {
        const uint8_t* element = source.pageTextBytes + offset;
        const int32_t length =
            ScoreElementLengthIn(source.pageTextBytes, source.pageTextLength, offset, version);
        // An element without a valid length ends the walk; otherwise the offset would stand still
        // and the loop would not end.
        if (length <= 0) break;
        offset += length;
        if (element[0] == kMarkNewPage) break;
        // The item must be long enough for its two 16-bit coordinates. An item with nothing after
        // them passes and gives an empty text.
        if (ElementKind(element[0]) != kElementItem || length < header + 4) continue;
        // The item code is the upper five bits of the first byte: bytes 200 to 207 all give code
        // 25, hence kind 17.
        const int32_t kind = PageTextKind(element[0] >> 3);
        if (kind == 0) continue;
        const int32_t ux = element[header] | element[header + 1] << 8;
        const int32_t uy = element[header + 2] | element[header + 3] << 8;
        // Stored positions are fifths of a millimetre, scaled by the ratio of the page widths. At
        // equal widths and 254 dpi, 500 means 100 mm and gives 1000 pixels.
        const int32_t x = static_cast<int32_t>(
            std::lround(ux * static_cast<double>(g_pageWidth) / source.pageWidth * dpi / 25.4 / 5));
        const int32_t y = static_cast<int32_t>(std::lround(uy * static_cast<double>(g_pageHeight) /
                                                           source.pageHeight * dpi / 25.4 / 5));

        // The text: narrow bytes before format version 3, UTF-16 from it on.
        WCHAR text[256];
        int32_t characters = 0;
        const int32_t textStart = header + 4;
        const int32_t width = version < 3 ? 1 : 2;
        // Stops at 255 characters to leave room for the terminator, and ignores an odd last byte
        // of a two-byte text.
        for (int32_t at = textStart; at + width <= length && characters < 255; at += width) {
            const WCHAR c = width == 1 ? static_cast<WCHAR>(element[at] & 0xFF)
                                       : static_cast<WCHAR>(element[at] | element[at + 1] << 8);
            if (c == 0) break;
            text[characters++] = c;
        }
        text[characters] = 0;

        // A label holds 15 characters and a zero, so 16 or more need a text record. Short texts go
        // there too once the labels are full, and an item that finds no room in either table is
        // dropped.
        const bool longText = characters >= 16 || page->labelCount >= kLabelLimit;
        if (longText && page->textCount >= kTextLimit) continue;
        const int16_t x1 = Clamp16(x);
        // The width is an estimate of 1 mm per character, so 12 characters span 12 mm. The stored
        // y is the baseline, and the box reaches 2 mm above it.
        const int16_t x2 = Clamp16(static_cast<int64_t>(x) + MmToPixels(characters));
        const int16_t y1 = Clamp16(static_cast<int64_t>(y) - MmToPixels(2.0));
        const int16_t y2 = Clamp16(y);
        if (longText) {
            TextRecord& record = page->texts[page->textCount++];
            record = TextRecord{};
            std::memcpy(record.text, text, sizeof(WCHAR) * static_cast<size_t>(characters + 1));
            record.recordKind = record.kind = kind;
            record.x1 = x1, record.x2 = x2, record.y1 = y1, record.y2 = y2;
            record.baseline = y2;
        } else {
            LabelRecord& record = page->labels[page->labelCount++];
            record = LabelRecord{};
            const int32_t kept = std::min(characters, 15);
            std::memcpy(record.text, text, sizeof(WCHAR) * static_cast<size_t>(kept));
            record.text[kept] = 0;
            record.recordKind = record.kind = kind;
            record.x1 = x1, record.x2 = x2, record.y1 = y1, record.y2 = y2;
            record.baseline = y2;
        }
    }
}
