/*
 * Turns a short text of tracks into laid-out pages and reads the result back from the global staff
 * streams. Prepare must run first, because it builds the note lists and the layout state and takes
 * the start cursors that page after page is laid out from. The pages then collect in process-wide
 * globals, which the counting helpers walk element by element. Since those globals outlive a test,
 * they are cleared both before and after each one.
 */
#include "page_fixture.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <sstream>

#include "app/resources/page_layout_strings_interim.h"
#include "app/resources/strings.h"
#include "model/globals.h"
#include "platform/testing.h"
#include "score/doc/score_file.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "scorebuild/build_globals.h"
#include "scorebuild/format/page_streams.h"
#include "scorebuild/records/noteheads.h"
#include "support/score_fixture.h"

namespace scorebuild_test {

namespace {

// The link, key and stamp tables are zeroed whole, so an entry left by a longer piece cannot pass
// for a page of the next test.
void ClearPages() {
    score_test::ClearModel();
    g_staffSpace = g_staffLength = 0;
    std::memset(g_pageLinks, 0, sizeof g_pageLinks);
    std::memset(g_pageKeys, 0, sizeof g_pageKeys);
    std::memset(g_pageDataStamps, 0, sizeof g_pageDataStamps);
    g_staffRecordCount = 0;
    g_elementPlaceCount = 0;
    g_workElementPlaceCount = 0;
}

}  // namespace

// At 120 a quarter lasts 0.5 s, so note n starts at n * 0.5 and a bar takes 2 s. The eight steps
// span two bars: from 60 the pitches run 60, 62, 64, 65, 67, 65, 64, 62 and then repeat.
std::string QuarterMelody(const std::string& name, int32_t bars, int32_t firstPitch) {
    static const int kSteps[] = {0, 2, 4, 5, 7, 5, 4, 2};
    std::ostringstream text;
    text << "track " << name << " time 4/4 bars " << bars << "\n";
    for (int32_t n = 0; n < bars * 4; ++n)
        text << "note 0 0 " << firstPitch + kSteps[n % 8] << ' ' << n * 0.5 << ' ' << n * 0.5 + 0.5
             << " 5\n";
    text << "end 0 0 " << bars * 2 << "\n";
    return text.str();
}

void PageTest::SetUp() {
    BuildTest::SetUp();
    RegisterStringTable();
    RegisterPageLayoutStringsInterim();
    ClearPages();
    // Boxes raised before this point stay in the platform's list; the count taken here lets
    // NewBoxes skip them.
    boxes_ = platform::testing::MessageBoxes().size();
    g_pageWidth = 2100;
    g_pageHeight = 2970;
    g_pageDpi = 300;
    g_staffHeightMm = 6.0;
    g_staffSpace = 60;  // as the page set-up makes them for 6 mm staves
    g_staffLength = 4000;
    std::copy(std::begin(kDefaultPageMargins), std::end(kDefaultPageMargins), g_pageMargins);
    g_scoreFromTracks = 1;
    g_scoreFormatVersion = 5;
    g_tempoBpm = 120;
    request_ = 0;
}

void PageTest::TearDown() {
    ClearPages();
    BuildTest::TearDown();
}

// Build has to come first, since everything below reads the tracks and the state it leaves.
void PageTest::Prepare(const std::string& text) {
    Build(text);
    PageLayoutState& state = *state_;
    for (int i = 0; i < kMaxBars; ++i) state.barlineCodes[i] = '0';
    g_scoreStaffCount = 0;
    g_scoreVoiceCount = 0;
    // A track adds one staff per half: a violin and a two-half piano give 1 + 2 = 3 staves. Voices
    // are looked up at track * 2 + half.
    for (const FixtureTrack& track : fixture_.tracks) {
        g_scoreStaffCount += static_cast<uint32_t>(track.halves);
        for (int half = 0; half < track.halves; ++half)
            g_scoreVoiceCount += g_voiceCounts[track.index * 2 + half];
        std::memcpy(state.staffName[track.index], g_tracks[track.index].name,
                    sizeof state.staffName[track.index]);
        // Built scores choose their clefs as they go.
        for (int half = 0; half < track.halves; ++half)
            state.clef[track.index][half].current = Clef{0, 0};
    }
    // One more than the music's staves, because slot 0 is the base slot and the staves start at 1.
    g_staffCount = static_cast<int32_t>(g_scoreStaffCount) + 1;
    state.measureGaps = 1;
    // Taken last, from the finished state. LayOutAll hands the same start cursors to each page
    // while the cursors in the state move on.
    std::memcpy(start_, state.noteCursor, sizeof start_);
}

// If both flags come back false, the limit was reached with music still left.
PageTest::Pages PageTest::LayOutAll(int32_t limit) {
    Pages out;
    auto before = std::make_unique<PageLayoutState>();
    while (out.pages < limit) {
        CopyLayoutState(before.get(), *state_);
        const bool complete = LayOutNextPage(state_.get(), start_, &request_, out.pages, nullptr);
        // Checked before the page is counted, so a page that moved nothing is not in pages, even
        // if it reported the music complete.
        if (LayoutCursorsMoved(*before, *state_) == 0) {
            out.stalled = true;
            break;
        }
        ++out.pages;
        if (complete) {
            out.complete = true;
            break;
        }
    }
    return out;
}

namespace {

// Visits every element of the staff streams from slot first on.
template <typename Visit>
void ForEachElement(int32_t first, Visit visit) {
    for (int32_t slot = first; slot < kStreamSlots; ++slot) {
        const uint8_t* bytes = g_staffStreams[slot];
        const int32_t length = g_staffStreamLengths[slot];
        for (int32_t at = 0; at < length;) {
            const int32_t size = ScoreElementLengthIn(bytes, length, at, g_scoreFormatVersion);
            // An element without a usable length ends the walk of this slot only; going on would
            // loop on the same byte.
            if (size <= 0) break;
            visit(bytes + at, size);
            at += size;
        }
    }
}

}  // namespace

// Starts at slot 1, as the base slot carries no staff of the music.
int32_t PageTest::ChordElements() const {
    int32_t chords = 0;
    ForEachElement(1, [&](const uint8_t* element, int32_t) {
        if (ElementKind(element[0]) == kElementChord) ++chords;
    });
    return chords;
}

// A chord such as D4,F#4,A4 counts once, through its head; a head written as two values counts
// twice.
int32_t PageTest::WrittenValues() const {
    int32_t values = 0;
    for (const FixtureTrack& track : fixture_.tracks) {
        const NoteList& list = g_tracks[track.index].noteLists[0];
        for (uint32_t n = 0; n < list.count; ++n)
            if (list.notes[n].rhythmPartCount > 0 &&
                IsChordHead(list.notes[n], static_cast<int32_t>(n)))
                values += list.notes[n].rhythmPartCount;
    }
    return values;
}

std::vector<std::u16string> PageTest::ItemTexts(int32_t code, int32_t textOffset) const {
    std::vector<std::u16string> texts;
    ForEachElement(0, [&](const uint8_t* element, int32_t size) {
        // The first byte holds the kind in its low three bits and the code in the five above.
        if (ElementKind(element[0]) != kElementItem || (element[0] >> 3) != code) return;
        std::u16string text;
        // Stops at a zero character or when less than a whole character is left. An item without
        // text still adds an empty string, so the size of the result counts items.
        for (int32_t i = textOffset; i + 1 < size; i += 2) {
            const char16_t c = static_cast<char16_t>(element[i] | element[i + 1] << 8);
            if (!c) break;
            text += c;
        }
        texts.push_back(text);
    });
    return texts;
}

std::vector<std::u16string> PageTest::NewBoxes() const {
    std::vector<std::u16string> texts;
    const auto boxes = platform::testing::MessageBoxes();
    for (size_t i = boxes_; i < boxes.size(); ++i) texts.push_back(boxes[i].text);
    return texts;
}

}  // namespace scorebuild_test
