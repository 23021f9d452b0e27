// Set-up of the page layout tests: the tracks of a note list on an A4
// portrait page at 300 dpi, the layout state and start cursors as a score
// build starts them, and an empty score model to lay the pages into.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "build_fixture.h"
#include "scorebuild/layout/page_layout.h"

namespace scorebuild_test {

// A one-staff melody of bars quarter notes in 4/4 at 120 (two seconds a bar).
std::string QuarterMelody(const std::string& name, int32_t bars, int32_t firstPitch = 60);

class PageTest : public BuildTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the tracks and readies the page: bar codes '0', staves and
    // voices counted, the staff slots and start cursors taken.
    void Prepare(const std::string& text);

    struct Pages {
        int32_t pages = 0;
        bool complete = false;
        bool stalled = false;  // a page moved nothing
    };
    // Lays out pages until the music is complete, a page moves nothing or
    // limit pages are made.
    Pages LayOutAll(int32_t limit = 40);

    // Chord elements over the staff streams, and those expected: one per
    // written value of every note that heads its chord.
    int32_t ChordElements() const;
    int32_t WrittenValues() const;
    // Items of code in the staff streams, as their texts (UTF-16 from
    // textOffset: 7 for page texts, 5 for texts at a note).
    std::vector<std::u16string> ItemTexts(int32_t code, int32_t textOffset) const;

    std::vector<std::u16string> NewBoxes() const;

    StartCursors start_{};
    uint8_t request_ = 0;
    size_t boxes_ = 0;
};

}  // namespace scorebuild_test
