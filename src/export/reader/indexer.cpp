/*
 * Indexes where each system of each staff lies in the streams, along with its bars, time
 * signatures and position. indexPass reads the staves from 1 up, one after another; bar ends
 * collect signatures in systemBars_, and system ends turn them into entries. harmonise then makes
 * the staves agree, so starts and signatures are settled once indexPass returns. pageStarts reads
 * staff 0 separately and has to come after indexPass, which leaves the page count it needs in
 * pageCount_.
 */
#include "export/reader/indexer.h"

#include <algorithm>

#include "score/elements.h"
#include "score/model.h"

namespace {

// A signature of 0/1 stands for a bar that brings none of its own.
bool IsUnset(const FileExporting::CTimeSig& timeSig) {
    return !timeSig.isNonZero();
}

int32_t OffsetIn(int32_t staff, const uint8_t* element) {
    return static_cast<int32_t>(element - g_staffStreams[staff]);
}

// The element after the mark at element, or after a page mark that directly
// follows it.
int32_t AfterSystemEnd(int32_t staff, const uint8_t* element) {
    const int32_t length = g_staffStreamLengths[staff];
    int32_t next = OffsetIn(staff, element) + 1;
    if (next < length && g_staffStreams[staff][next] == kMarkNewPage) ++next;
    return next;
}

}  // namespace

CGYReaderIndexer::CGYReaderIndexer() = default;

void CGYReaderIndexer::indexPass() {
    if (g_staffCount < 2) throw CNiffWriterError(0, 0);
    entries_.clear();
    pickup_ = false;
    for (int32_t staffIndex = 1; staffIndex < g_staffCount; ++staffIndex) {
        // The members still hold where the previous staff ended; a leftover signature or
        // extraBars_ would falsify the next staff's bars.
        dropStates();
        clock.reset();
        clock.queue.clear();
        stop = systemStarted = barHasContent = skipNotes = 0;
        setSource(g_staffStreams[staffIndex], staffIndex);
        currentStaff_ = staffIndex;
        systemStreamOffset_ = 0;
        systemCount_ = 0;
        pageCount_ = 0;
        systemStart_ = CBeatCounter();
        systemFirstBar_ = 1;
        systemTimeSig_ = FileExporting::CTimeSig();
        barTimeSig_ = FileExporting::CTimeSig(0, 1);
        barTimeSigImplied_ = false;
        printedTimeSig_ = FileExporting::CTimeSig(0, 1);
        systemBars_.clear();
        extraBars_ = 0;
        read(0);
        systemCountAll_ = std::max(systemCountAll_, systemCount_);
    }
    harmonise();
}

void CGYReaderIndexer::readTimeSig(const FileExporting::CTimeSig& timeSig, bool implied) {
    barTimeSig_ = timeSig;
    barTimeSigImplied_ = implied;
    if (!implied) printedTimeSig_ = timeSig;
    // Bar numbering does not count a first bar that such a signature opens.
    if (implied && systemCount_ == 0 && clock.barNumber == 1) pickup_ = true;
    advance(-1, false);
}

void CGYReaderIndexer::endBar(int32_t code) {
    // The bar's signature is recorded before the reset below. With 4/4 printed and an unprinted
    // 2/4 in bar 5, bar 5 gets 2/4 and bar 6 gets 4/4 although the stream has no signature there.
    systemBars_.push_back(barTimeSig_);
    // A signature that is not printed makes a pickup or an irregular bar: it
    // gives that bar its length, and the bar after it goes back to the
    // printed signature.  Without a printed one before it, it stays in force.
    FileExporting::CTimeSig next(0, 1);
    if (barTimeSigImplied_) next = printedTimeSig_;
    barTimeSig_ = FileExporting::CTimeSig(0, 1);
    barTimeSigImplied_ = false;
    CGYReader::endBar(code);
    // A multi-bar rest has one bar line, so its further bars are added here: a rest of 4 bars left
    // extraBars_ at 3. A restored signature goes to the first of them, and to the next bar read if
    // there are none.
    for (; extraBars_ > 0; --extraBars_) {
        systemBars_.push_back(next);
        next = FileExporting::CTimeSig(0, 1);
        clock.nextBar();
    }
    barTimeSig_ = next;
}

void CGYReaderIndexer::readRest(const RestRecord& rest) {
    CGYReader::readRest(rest);
    if (rest.barCount > 1) extraBars_ += rest.barCount - 1;
}

void CGYReaderIndexer::onPositionPair(int32_t x, int32_t y) {
    x_ = x;
    y_ = y;
}

void CGYReaderIndexer::onPageMark() {
    ++pageCount_;
}

void CGYReaderIndexer::onScoreEnd() {
    stop = 1;
}

void CGYReaderIndexer::onSystemEnd() {
    StaffSystemEntry entry;
    entry.page = pageCount_;
    entry.system = systemCount_;
    entry.staff = currentStaff_;
    entry.timeSig = systemTimeSig_;
    entry.start = systemStart_;
    entry.firstBar = systemFirstBar_;
    // The clock already stands at the next system's first bar, so differences give the size: first
    // bar 5 and bar number 9 mean four bars.
    entry.length = clock.barStart.minus(systemStart_);
    entry.x = x_;
    entry.y = y_;
    entry.bars = clock.barNumber - systemFirstBar_;
    entry.streamOffset = systemStreamOffset_;
    entry.barTimeSigs = systemBars_;
    entries_.push_back(std::move(entry));

    systemStart_ = clock.barStart;
    ++systemCount_;
    systemFirstBar_ = clock.barNumber;
    systemStreamOffset_ = AfterSystemEnd(staff, currentElement);
    systemTimeSig_ = clock.timeSig;
    systemBars_.clear();
}

// Returns null when the staff has no such system. The pointer refers into entries_, which the next
// indexPass clears.
const StaffSystemEntry* CGYReaderIndexer::entry(int32_t system, int32_t staffIndex) const {
    for (const StaffSystemEntry& candidate : entries_) {
        if (candidate.system == system && candidate.staff == staffIndex) return &candidate;
    }
    return nullptr;
}

const StaffSystemEntry& CGYReaderIndexer::requireEntry(int32_t system, int32_t staffIndex) const {
    const StaffSystemEntry* found = entry(system, staffIndex);
    if (found == nullptr) throw CNiffWriterError(0, 0);
    return *found;
}

int32_t CGYReaderIndexer::systemsOnPage(int32_t page) const {
    int32_t count = 0;
    for (const StaffSystemEntry& candidate : entries_) {
        // A system has one entry per staff that reaches it, so counting staff 1 counts it once;
        // page -1 takes all pages.
        if (candidate.staff == 1 && (page == -1 || candidate.page == page)) ++count;
    }
    return count;
}

void CGYReaderIndexer::longest(int32_t system, CBeatCounter& length, int32_t& bars) const {
    length = CBeatCounter();
    bars = 0;
    for (int32_t staffIndex = 1; staffIndex < g_staffCount; ++staffIndex) {
        const StaffSystemEntry* candidate = entry(system, staffIndex);
        // A compare result of 2 means greater, so between equal lengths the first staff stays.
        if (candidate == nullptr || candidate->length.compare(length) != 2) continue;
        length = candidate->length;
        if (candidate->bars < bars) throw CNiffWriterError(0, 0);
        bars = candidate->bars;
    }
}

void CGYReaderIndexer::harmonise() {
    // The total must be taken first, because the second loop overwrites the lengths and bar counts
    // that longest compares.
    totalBars_ = 0;
    for (int32_t system = 0; system < systemCountAll_; ++system) {
        CBeatCounter length;
        int32_t bars = 0;
        longest(system, length, bars);
        totalBars_ += bars;
    }
    FileExporting::CTimeSig running;
    CBeatCounter runningStart;
    for (int32_t system = 0; system < systemCountAll_; ++system) {
        TimeSigQueue merged;
        for (int32_t staffIndex = 1; staffIndex < g_staffCount; ++staffIndex) {
            const StaffSystemEntry* candidate = entry(system, staffIndex);
            if (candidate == nullptr) continue;
            if (merged.size() < candidate->barTimeSigs.size()) {
                merged.resize(candidate->barTimeSigs.size(), FileExporting::CTimeSig(0, 1));
            }
            // A signature on one staff applies to that bar on all of them; where two staves
            // differ, the later staff wins.
            for (size_t bar = 0; bar < candidate->barTimeSigs.size(); ++bar) {
                if (!IsUnset(candidate->barTimeSigs[bar]))
                    merged[bar] = candidate->barTimeSigs[bar];
            }
        }
        const FileExporting::CTimeSig systemTimeSig =
            !merged.empty() && !IsUnset(merged.front()) ? merged.front() : running;
        CBeatCounter length;
        // Unset bars take the running signature, which also carries into the next system: 3/4,
        // unset, 2/4 adds up to 3/4 + 3/4 + 2/4 = 2 whole notes.
        for (const FileExporting::CTimeSig& bar : merged) {
            if (!IsUnset(bar)) running = bar;
            length.add(static_cast<const CBeatCounter&>(running));
        }
        for (StaffSystemEntry& candidate : entries_) {
            if (candidate.system != system) continue;
            candidate.barTimeSigs = merged;
            // An entry of zero length keeps its length and bar count, but still gets the shared
            // signatures and start.
            if (candidate.length.isNonZero()) {
                candidate.length = length;
                candidate.bars = static_cast<int32_t>(merged.size());
            }
            candidate.timeSig = systemTimeSig;
            candidate.start = runningStart;
        }
        runningStart.add(length);
    }
}

void CGYReaderIndexer::pageStarts() {
    CGYReaderIndexerBaseStaff base(pageCount_);
    if (g_staffCount < 1) throw CNiffWriterError(0, 0);
    base.setSource(g_staffStreams[0], 0);
    base.read(0);
    pageStartOffsets_ = base.starts;
}

// A mark closes a page, so the start stored is that of the page it ends. With marks at offsets 40
// and 90 and room for both, the second entry is 41, and 91 waits in pageStart for another mark.
void CGYReaderIndexerBaseStaff::onPageMark() {
    // Page marks beyond the staves' pages have no page to start; the array is
    // never written past its end.
    if (written < static_cast<int32_t>(starts.size())) starts[written++] = pageStart;
    pageStart = OffsetIn(staff, currentElement) + 1;
}
