/*
 * Adds up the ticks of each voice bar by bar and marks the bars of the painted page that do not
 * fill the time signature. PaintTimingErrors runs one StaffTimingWalk per staff slot, which steps
 * through the staff's element stream and settles the totals at each bar line that closes a bar. It
 * starts a page early, where bars are counted but not drawn. Positions come from g_objectTable and
 * g_pageLayout, so the page must already be laid out.
 */
#include "render/painters/timing_errors.h"

#include <algorithm>

#include "app/shell_settings.h"
#include "export/midi/score_state_scan.h"
#include "render/render.h"
#include "render/symbols/glyphs.h"
#include "render/view/score_draw.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/timing_walk.h"
#include "score/view/score_view_state.h"

namespace {


constexpr uint8_t kStaffStartItemCode = 16;
constexpr COLORREF kRunOnColour = RGB(255, 0, 64);

// The walk of one staff over the previous and the current page.
class StaffTimingWalk {
public:
    StaffTimingWalk(int slot, int32_t pageIndex) : slot_(slot), pageIndex_(pageIndex) {
        stream_ = g_staffStreams[slot];
        length_ = g_staffStreamLengths[slot];
        version_ = g_scoreFormatVersion;
        scale_ = g_pageScalePercent / 100;
    }

    void Run() {
        if (!stream_ || length_ <= 0) return;
        pageRow_ = std::max<int32_t>(pageIndex_ - 1, 0);
        // The clamps keep begin <= end <= length_ even if the table does not fit the stream. With
        // pageIndex_ 3 the walk runs from the start of table row 2 to that of row 4.
        const int32_t begin = std::clamp(g_pageStartTable[pageRow_][slot_], 0, length_);
        const int32_t end =
            pageIndex_ + 1 < g_pageCount && pageIndex_ + 1 < kMaxPages
                ? std::clamp(g_pageStartTable[pageIndex_ + 1][slot_], begin, length_)
                : length_;
        systems_ = CountSystemEnds(begin);
        TakeTimeSignatureOfSystem();

        for (int32_t offset = begin; offset < end;) {
            const int32_t size = ScoreElementLengthIn(stream_, length_, offset, version_);
            if (size <= 0) break;
            AdvancePageRow(offset);
            const uint8_t* element = stream_ + offset;
            switch (ElementKind(element[0])) {
                case kElementTimeSignature:
                    metre_.Take(element);
                    break;
                case kElementSymbol:
                    if (timing_walk::IsTupletMark(element))
                        timing_walk::StartTuplet(voices_[SymbolVoice(element)], element);
                    break;
                case kElementItem:
                    TakeStaffStart(element, size);
                    break;
                case kElementChord:
                case kElementRest:
                    offset = timing_walk::WalkColumn(
                        stream_, std::min(length_, end), offset, version_, voices_,
                        metre_.barTicks,
                        [this](const uint8_t* item, int32_t itemSize) {
                            TakeStaffStart(item, itemSize);
                        });
                    notesSinceBar_ = true;
                    // WalkColumn has already moved offset past the column; falling through would
                    // add size on top.
                    continue;
                case kElementMark:
                    offset = HandleMark(offset, end);
                    continue;
                default:
                    break;
            }
            offset += size;
        }
    }

private:
    bool OnCurrentPage() const { return pageRow_ >= pageIndex_; }

    uint8_t ByteAt(int32_t offset) const { return offset < length_ ? stream_[offset] : 0; }

    // The element at offset starts a page of the page-start table.
    bool StartsNextPage(int32_t offset) const {
        return pageRow_ + 1 < g_pageCount && pageRow_ + 1 < kMaxPages && offset == g_pageStartTable[pageRow_ + 1][slot_];
    }

    // A loop, because several pages can start at the same offset when the staff has nothing on
    // them. It stops at pageIndex_.
    void AdvancePageRow(int32_t offset) {
        while (pageRow_ < pageIndex_ && offset >= g_pageStartTable[pageRow_ + 1][slot_])
            ++pageRow_;
    }

    int32_t CountSystemEnds(int32_t limit) const {
        int32_t count = 0;
        for (int32_t offset = 0; offset < limit;) {
            const int32_t size = ScoreElementLengthIn(stream_, length_, offset, version_);
            if (size <= 0) break;
            // Stepping by element length keeps a data byte that equals the mark from being
            // counted.
            count += stream_[offset] == kMarkEndOfSystem;
            offset += size;
        }
        return count;
    }

    void TakeTimeSignatureOfSystem() {
        int numerator = metre_.numerator, code = metre_.denominatorCode, ticks = 0;
        if (FindTimeSignatureForBar(systems_, &numerator, &code, &ticks, g_staffCount, false) & 1)
            metre_.Set(numerator, code);
    }

    void TakeStaffStart(const uint8_t* item, int32_t size) {
        if ((item[0] >> 3) != kStaffStartItemCode) return;
        const int32_t payload = ItemPayloadOffset(version_);
        if (payload + 2 > size) return;
        // The x is a signed 16-bit value, low byte first: bytes 2C 01 give 300, FF FF give -1.
        const int16_t x = static_cast<int16_t>(item[payload] | item[payload + 1] << 8);
        rowStartX_ = x * g_pageTextScaleX;
        previousBarX_ = rowStartX_;
    }

    // The first object of this staff recorded for the element at offset.
    const ScoreObjectRef* FindObject(int32_t offset) const {
        const int count = std::clamp<int>(g_objectCount, 0, kObjectTableEntries);
        for (int i = 0; i < count; ++i) {
            const ScoreObjectRef& ref = g_objectTable[i];
            if (ref.slot == slot_ && ref.offset == offset) return &ref;
        }
        return nullptr;
    }

    // Null while row_ is still -1, that is, until a bar line of the system has been found in the
    // object table; callers then draw nothing.
    const PageStaffRecord* RowRecord() const {
        const PageLayout& layout = g_pageLayout;
        if (row_ < 0 || row_ >= layout.staffRecordCount || row_ >= kPageStaffRecordRoom)
            return nullptr;
        return &layout.staffRecords[row_];
    }

    // The scaled width is set off from the staff's own start: left 50, right 550, scale_ 0.8 and
    // rowStartX_ 40 give 500 * 0.8 + 40 = 440.
    double RowRightEnd(const PageStaffRecord& record) const {
        return (record.right - record.left) * scale_ + rowStartX_;
    }

    // Returns the offset behind the marks it consumed: two bytes on when a page mark directly
    // follows a system end, else one. Marks other than score end, system end and new page count as
    // bar lines. A system end does not reset the voices, so a bar split over two rows is summed as
    // one.
    int32_t HandleMark(int32_t offset, int32_t end) {
        const uint8_t first = stream_[offset];
        if (first == kMarkEndOfScore) {
            timing_walk::ResetVoices(voices_);
            notesSinceBar_ = false;
            return offset + 1;
        }
        if (first != kMarkEndOfSystem && first != kMarkNewPage) {
            CloseBar(offset);
            return offset + 1;
        }
        // A system end and the page mark after it count as one.
        int32_t next = offset + 1;
        bool pageBoundary = first == kMarkNewPage;
        if (first == kMarkEndOfSystem && next < end && ByteAt(next) == kMarkNewPage) {
            pageBoundary = true;
            ++next;
        }
        if (first == kMarkEndOfSystem) {
            // Counted first, so that the lookup asks for the system now beginning.
            ++systems_;
            TakeTimeSignatureOfSystem();
        }
        if (StartsNextPage(next)) pageBoundary = true;
        const bool emptySystemFollows =
            first == kMarkEndOfSystem &&
            (ByteAt(next) == kMarkEndOfSystem ||
             (ByteAt(next) == kMarkNewPage && ByteAt(next + 1) == kMarkEndOfSystem));
        if (pageBoundary || emptySystemFollows) {
            // Nothing of this staff stands in the next system: its bars are
            // as long as another staff shows them.
            int numerator = 0, code = 0;
            uint8_t implied = 0;
            const int32_t ticks = SystemLengthFromOtherStaff(nullptr, slot_, next, true,
                                                             &numerator, &code, &implied);
            if (ticks > 0 && numerator > 0 && code >= 0 && code <= 7) metre_.Set(numerator, code);
        } else if (notesSinceBar_) {
            MarkRunOn();
        }
        barLineInSystem_ = false;
        row_ = -1;
        return next;
    }

    // The bar runs on past the row: a red dotted double line at the row's end.
    // The voices go on counting into the next row.
    void MarkRunOn() {
        if (!OnCurrentPage()) return;
        const PageStaffRecord* record = RowRecord();
        if (!record) return;
        const double x = RowRightEnd(*record);
        const double pixel = OnePixelInScoreUnits();
        const double margin = g_staffSmall[slot_] ? 9 : 14;
        // Records run downward but drawing has y up, hence the negation: a top of 100 at scale 1
        // becomes -86, 14 above the record's top. bottom - top is negative, so the line runs down.
        const double top = -record->top * scale_ + 14;
        const double bottom = -record->bottom * scale_ - margin;
        const COLORREF remembered = g_drawColour;
        g_drawColour = kRunOnColour;
        ScoreDraw_DottedLine(x - pixel, top, 0, bottom - top, pixel);
        ScoreDraw_DottedLine(x, top - pixel, 0, bottom - top, pixel);
        g_drawColour = remembered;
    }

    // Settles the bar, or only moves the left edge if the line opens one. Off the current page
    // nothing is drawn, but the voices are still reset for the bar that follows.
    void CloseBar(int32_t offset) {
        const int style = stream_[offset] >> 3;
        const ScoreObjectRef* object = OnCurrentPage() ? FindObject(offset) : nullptr;
        if (object) row_ = object->row;
        // Has to be evaluated before barLineInSystem_ is set below. A style 2 line ahead of any
        // notes at the start of a system closes nothing; the same line after notes ends a bar.
        const bool opensBar = style == 2 && !barLineInSystem_ && !notesSinceBar_;
        barLineInSystem_ = true;
        if (opensBar || style == 9) {
            if (object) previousBarX_ = object->x1 + 2;
            return;
        }
        timing_walk::ApplyLeniency(voices_, metre_.barTicks);
        int times[timing_walk::kTimingVoices];
        uint8_t tuplets[timing_walk::kTimingVoices];
        for (int v = 0; v < timing_walk::kTimingVoices; ++v) {
            voices_[v].ticks += voices_[v].multiBarTicks;
            times[v] = voices_[v].ticks;
            tuplets[v] = voices_[v].hadTuplet;
        }
        const PageStaffRecord* record = RowRecord();
        if (OnCurrentPage() && record) {
            int x, top, height;
            if (object) {
                // Object boxes run downward, so y1 is negated: y1 200 and y2 240 give top -200 and
                // height 40.
                x = object->x2 - 1;
                top = -object->y1;
                height = object->y2 - object->y1;
            } else {
                x = static_cast<int>(RowRightEnd(*record));
                top = static_cast<int>(-record->top * scale_);
                height = static_cast<int>((record->bottom - record->top) * scale_);
            }
            DrawBarTimingMarks(times, metre_.numerator, metre_.denominatorCode, x, top, tuplets,
                               static_cast<int>(previousBarX_), height);
        }
        // Moved only after the marks are drawn, since they take the old value as the bar's left
        // edge.
        if (object) previousBarX_ = object->x1 + 2;
        timing_walk::ResetVoices(voices_);
        metre_.BarClosed();
        notesSinceBar_ = false;
    }

    const int slot_;
    const int32_t pageIndex_;
    const uint8_t* stream_ = nullptr;
    int32_t length_ = 0;
    uint8_t version_ = 0;
    double scale_ = 1;

    timing_walk::Voice voices_[timing_walk::kTimingVoices];
    timing_walk::Metre metre_;
    // System ends passed since the start of the stream, not of the page.
    int32_t systems_ = 0;
    int32_t pageRow_ = 0;
    int row_ = -1;
    double rowStartX_ = 0;
    double previousBarX_ = 0;
    // Stays set across a system end, where it tells that the bar is still open.
    bool notesSinceBar_ = false;
    bool barLineInSystem_ = false;
};

}  // namespace

void PaintTimingErrors(bool draw) {
    if (!draw || !g_showBadTiming) return;
    // g_currentPage counts from 1, the walk's page index from 0; the kMaxPages limit bounds the
    // index into the page-start table.
    if (g_currentPage < 1 || g_currentPage > g_pageCount || g_currentPage > kMaxPages) return;
    const int32_t savedStaff = g_paintStaff;
    const int staves = std::clamp<int32_t>(g_staffCount, 0, kStreamSlots);
    for (int slot = 1; slot < staves; ++slot) {
        // The per-bar marks size themselves by the staff being walked.
        g_paintStaff = slot;
        StaffTimingWalk(slot, g_currentPage - 1).Run();
    }
    g_paintStaff = savedStaff;
}
