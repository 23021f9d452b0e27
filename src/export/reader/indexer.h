// The score index: one entry per system and staff telling where the system
// starts in the staff's stream, how long it is, how many bars it has, which
// time signature each bar carries and on which page it lies; and the page
// starts of stream 0 (the page texts).  Both score writers build it once per
// export and walk the score by it.
#pragma once

#include <cstdint>
#include <vector>

#include "export/reader/reader.h"

struct StaffSystemEntry {
    int32_t page = 0;  // from 0
    int32_t system = 0;
    int32_t staff = 0;
    FileExporting::CTimeSig timeSig;  // at the system's start
    CBeatCounter start;               // from the beginning of the score
    int32_t firstBar = 1;
    CBeatCounter length;  // 0/1 when no bar of this staff ended in the system
    int32_t x = 0;        // the staff-start position that NIFF headers write
    int32_t y = 0;
    int32_t bars = 0;
    int32_t streamOffset = 0;  // where the system begins in the staff's stream
    TimeSigQueue barTimeSigs;  // one per bar; 0/1 for a bar that sets none
};

class CGYReaderIndexer : public CGYReader {
public:
    CGYReaderIndexer();

    // Reads staves 1 .. g_staffCount-1 whole, then harmonises the systems.
    // Throws CNiffWriterError for a score without staves or a longer staff
    // with fewer bars than a shorter one.
    void indexPass();
    // The page starts of stream 0 (one per page counted by the index pass).
    void pageStarts();

    // The entry, or null.
    const StaffSystemEntry* entry(int32_t system, int32_t staff) const;
    // The entry; throws CNiffWriterError when missing.
    const StaffSystemEntry& requireEntry(int32_t system, int32_t staff) const;
    // Systems whose staff-1 entry lies on page p (all systems for -1).
    int32_t systemsOnPage(int32_t page) const;
    // The greatest length among the system's entries and that entry's bars.
    void longest(int32_t system, CBeatCounter& length, int32_t& bars) const;

    int32_t pageCount() const { return pageCount_; }
    int32_t systemCount() const { return systemCountAll_; }
    int32_t totalBars() const { return totalBars_; }
    // The score opens with a pickup: a signature that is not printed, in the
    // first bar of some staff.
    bool pickup() const { return pickup_; }
    const std::vector<int32_t>& pageStartOffsets() const { return pageStartOffsets_; }
    const std::vector<StaffSystemEntry>& entries() const { return entries_; }

    void endBar(int32_t code) override;
    void onScoreEnd() override;
    void readTimeSig(const FileExporting::CTimeSig& timeSig, bool implied) override;
    void onSystemEnd() override;
    void onPageMark() override;
    void onPositionPair(int32_t x, int32_t y) override;
    // A multi-bar rest counts all its bars (at the bar line that ends it).
    void readRest(const RestRecord& rest) override;

private:
    int32_t extraBars_ = 0;
    void harmonise();

    std::vector<StaffSystemEntry> entries_;
    int32_t pageCount_ = 0;
    int32_t systemCount_ = 0;     // of the staff being read
    int32_t systemCountAll_ = 0;  // the most systems of any staff
    std::vector<int32_t> pageStartOffsets_;
    int32_t systemStreamOffset_ = 0;
    CBeatCounter systemStart_;
    FileExporting::CTimeSig systemTimeSig_;
    FileExporting::CTimeSig barTimeSig_{0, 1};
    bool barTimeSigImplied_ = false;
    FileExporting::CTimeSig printedTimeSig_{0, 1};  // 0/1 until the staff prints one
    int32_t currentStaff_ = 0;
    int32_t systemFirstBar_ = 1;
    int32_t x_ = 0;
    int32_t y_ = 0;
    int32_t totalBars_ = 0;
    bool pickup_ = false;
    TimeSigQueue systemBars_;
};

// The page-start pass over stream 0.
class CGYReaderIndexerBaseStaff : public CGYReader {
public:
    explicit CGYReaderIndexerBaseStaff(int32_t pages) : starts(pages, 0) {}

    void onScoreEnd() override { stop = 1; }
    void onSystemEnd() override {}
    void onPageMark() override;

    std::vector<int32_t> starts;  // stream offsets, one per page
    int32_t written = 0;
    int32_t pageStart = 0;
};
