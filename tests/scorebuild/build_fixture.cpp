/*
 * Turns a text note list into tracks, a layout state and staff records, runs the symbol writers
 * over single voices and compares the resulting dump with a stored reference. A test calls Build
 * first, since PlaceVoice walks the cursors that Build sets, and Dump prints the symbols those
 * calls left in page_. Walking a voice uses its cursor up, in a measuring run too, so repeating it
 * needs its cursor set again.
 */
#include "build_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "model/globals.h"
#include "model/tracks.h"
#include "score/page/page_store.h"
#include "scorebuild/build_globals.h"
#include "scorebuild/records/noteheads.h"
#include "support/page_symbols_dump.h"
#include "support/source_file.h"

namespace scorebuild_test {

void BuildTest::SetUp() {
    folder_ = std::make_unique<test_signals::TempSharedFolder>();
    Model_ResetGlobals();
    ResetBuildGlobals();
    g_pageDpi = 300;
    g_layoutLeftPx = 118;
    fixture_ = NoteListFixture{};
    furthest_ = 0.0;
    staffCount_ = 0;
    state_ = std::make_unique<PageLayoutState>();
    std::memset(state_.get(), 0, sizeof(PageLayoutState));
    ASSERT_TRUE(AllocatePageSymbols(&page_));
}

void BuildTest::TearDown() {
    // The notes go first, while g_trackCount and g_tracks still describe them; the reset below
    // would lose both.
    for (uint32_t track = 0; track < g_trackCount; ++track) FreeTrackNotes(&g_tracks[track], FALSE);
    Model_ResetGlobals();
    ResetBuildGlobals();
    FreePageSymbols(&page_);
    folder_.reset();
}

void BuildTest::Build(const std::string& text) {
    // A failed assertion leaves only this function, so the calling test runs on unless it checks
    // for the failure itself.
    ASSERT_TRUE(BuildTracksFromNoteList(text, &fixture_)) << fixture_.error;
    PageLayoutState& state = *state_;
    staffCount_ = 0;
    for (const FixtureTrack& track : fixture_.tracks) {
        const int32_t t = track.index;
        state.timeNumerator = track.numerator;
        state.timeDenominator = track.denominator;
        state.program[t] = track.program;
        state.lineCount[t] = 5;
        for (int32_t half = 0; half < track.halves; ++half) {
            // Slots leave a place for both halves of each track, while staves are numbered without
            // gaps. If track 0 has one half and track 1 has two, slots 0, 2 and 3 get staves 0, 1
            // and 2.
            const int32_t slot = t * 2 + half;
            state.clef[t][half].current = half == 0 ? Clef{2, 0} : Clef{8, 0};
            state.clef[t][half].instrument = state.clef[t][half].current;
            state.keySignature[t][half] = track.key;
            state.clefChoice[t][half] = -1;
            state.openLine[t][half] = -1;
            // The count is the highest voice in use plus one, and at least 1: notes in voice 2
            // alone still give 3.
            int32_t voices = 1;
            const NoteList& list = g_tracks[t].noteLists[0];
            for (uint32_t n = 0; n < list.count; ++n)
                if (list.notes[n].listIndex == half && list.notes[n].voice < 4)
                    voices = std::max<int32_t>(voices, list.notes[n].voice + 1);
            g_voiceCounts[slot] = static_cast<uint8_t>(voices);
            for (int32_t voice = 0; voice < 4; ++voice) {
                state.noteCursor[t][half][voice] = NextNoteOfVoice(-1, t, half, voice);
                state.openTie[t][half][voice] = -1;
                // Pixels to millimetres at 300 dpi: 118 px is about 9.99 mm.
                state.voiceX[t][half][voice] = g_layoutLeftPx * 25.4 / 300;
            }
            StaffRecord& staff = page_.staves[staffCount_];
            staff.left = static_cast<int16_t>(g_layoutLeftPx);
            staff.top = static_cast<int16_t>(300 + 240 * staffCount_);
            staff.bottom = static_cast<int16_t>(staff.top + 71);
            staff.lineCount = 5;
            staff.clefOffset = 1;
            staff.staffNumber = static_cast<int16_t>(staffCount_ + 1);
            staff.lineSpacing = 71.0 / 4;
            // Both tables count staves from 0, unlike staffNumber above, which counts from 1.
            g_staffRecordOfPart[slot] = staffCount_;
            g_staffNumberOfPart[slot] = staffCount_;
            ++staffCount_;
        }
    }
}

BuildTest::Progress BuildTest::PlaceVoice(int32_t track, int32_t half, int32_t voice, int32_t write,
                                          double factor) {
    Progress progress;
    PageLayoutState& state = *state_;
    const NoteList& list = g_tracks[track].noteLists[0];
    int16_t accidentals[32] = {};
    // No bar has this number, so the first rest or note always enters a new one.
    int32_t bar = -1;
    const auto enterBar = [&](uint32_t partBar) {
        // Accidentals last to the end of their bar. A note whose second part lies in the next bar
        // therefore starts that part with a cleared table.
        if (static_cast<int32_t>(partBar) != bar) std::memset(accidentals, 0, sizeof accidentals);
        bar = static_cast<int32_t>(partBar);
    };
    // A reference into the state, so each step forward is also what PlaceNoteheads sees, and a
    // refusal leaves the cursor on the note that caused it.
    int32_t& noteIndex = state.noteCursor[track][half][voice];
    while (noteIndex >= 0 && static_cast<uint32_t>(noteIndex) < list.count) {
        const NoteRecord& note = list.notes[noteIndex];
        // A negative part count ends the walk for the whole voice, not just for this note.
        if (note.rhythmPartCount < 0) break;
        // The rests stored with a note come before it in time, so they are placed first.
        for (int32_t r = 0; r < note.notationPartCount; ++r) {
            const NotationPart& rest = note.notationParts[r];
            enterBar(rest.bar);
            double right = 0.0;
            if (!PlaceRestSymbol(write ? &page_ : nullptr, &state,
                                 &state.voiceX[track][half][voice], &right, &furthest_, track, half,
                                 voice, &rest, 0, false, write, 0, 2, 0.0, factor, 0.0, 0.0, 0.0)) {
                progress.refused = true;
                return progress;
            }
            ++progress.rests;
        }
        for (int32_t p = 0; p < note.rhythmPartCount; ++p) {
            // PlaceNoteheads is passed neither note nor part; the two cursors in the state tell it
            // which to place.
            state.rhythmPartCursor[track][half][voice] = p;
            enterBar(note.rhythmParts[p].bar);
            double column = 0.0;
            if (!PlaceNoteheads(write ? &page_ : nullptr, &state, track, half, voice, &column,
                                &furthest_, accidentals, state.transposition[track], write, 2, 0.0,
                                factor, 0.0, 0.0, 0.0)) {
                progress.refused = true;
                return progress;
            }
        }
        // Counted once per note, however many rhythm parts it was split into.
        ++progress.notes;
        state.rhythmPartCursor[track][half][voice] = 0;
        noteIndex = NextNoteOfVoice(noteIndex, track, half, voice);
    }
    return progress;
}

std::string BuildTest::Dump() const {
    return DumpPageSymbols(page_, staffCount_);
}

}  // namespace scorebuild_test

namespace scorebuild_test {

void CompareWithGolden(const std::string& text, const char* name) {
    std::string here = test_support::SourceFile(__FILE__).string();
    const std::string path = here.substr(0, here.rfind('/')) + "/golden/" + name;
    // Only the first character is looked at. In this mode the reference is written and nothing is
    // compared, so the test passes whatever the text holds.
    if (const char* update = std::getenv("MELVANTA_UPDATE_GOLDEN"); update && *update == '1') {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing reference " << path;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(expected.str(), text);
}

}  // namespace scorebuild_test
