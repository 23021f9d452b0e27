// Helpers shared by the rhythm tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "model/records.h"
#include "rhythm/notation_context.h"
#include "rhythm/notation_part_codec.h"

namespace rhythm_test {

// Duration code and dots of each value.
using Values = std::vector<std::pair<int, int>>;

template <typename List>
Values ValuesOf(const List& list) {
    Values values;
    for (uint32_t i = 0; i < list.count; ++i)
        values.emplace_back(list.parts[i].duration, list.parts[i].dots);
    return values;
}

// A part of that duration code and dots, nothing else set.
inline NotationPart Value(uint8_t code, uint8_t dots) {
    NotationPart part{};
    part.duration = code;
    part.dots = dots;
    return part;
}

// Total length of a list in grid units of a context with unitValue units per
// whole note.
template <typename List>
double UnitsOf(const List& list, uint32_t unitValue) {
    double total = 0.0;
    for (uint32_t i = 0; i < list.count; ++i) total += PartLength(list.parts[i]);
    return total * unitValue;
}

// A freshly made context set up for the signature at the depth a bar build
// reaches (the signature's finest level, at least 4).
NotationContext& ContextForBar(TimeSigPair signature);

// Track 0, current, with equal bars and notes in the fixture's own storage.
// Notes are given in grid units (32nd notes of the bar grid, counted from the
// rhythm start) and are notated as they are given.  Tear-down frees every
// stored part and the rhythm singletons.
class RhythmTrackTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // count bars of barSeconds from origin in the signature, staffParts
    // staff parts.
    void SetBars(uint32_t count, double barSeconds, uint16_t numerator = 4,
                 uint16_t denominator = 4, float origin = 0.0f, uint8_t staffParts = 1);
    // Seconds of one grid unit.
    double UnitSeconds() const;
    // Appends a note over [startUnit, endUnit); returns its index.
    uint32_t AddNote(double startUnit, double endUnit, uint8_t voice = 0, uint8_t staffPart = 0,
                     uint8_t flags = 0);
    // The same in seconds (performed and notated times).
    uint32_t AddNoteAt(double startSeconds, double endSeconds, uint8_t voice = 0,
                       uint8_t staffPart = 0, uint8_t flags = 0);
    NoteRecord& Note(uint32_t index) { return notes_[index]; }
    uint32_t NoteCount() const { return static_cast<uint32_t>(notes_.size()); }

    // Rebuilds the bar list, builds every bar from note events and notates
    // them all.
    void NotateAll(uint32_t extend = 0);
    // Builds bars first..last from note events and notates the range.
    void Notate(uint32_t first, uint32_t last, uint32_t extend = 0);

    TimeSigPair signature_{4, 4};
    double barSeconds_ = 2.0;

private:
    void Publish();
    std::vector<NoteRecord> notes_;
};

// Duration code and dots of each stored part.
Values NoteValues(const NoteRecord& note);
Values RestValues(const NoteRecord& note);
// Bars of the stored parts.
std::vector<uint32_t> NoteBars(const NoteRecord& note);
std::vector<uint32_t> RestBars(const NoteRecord& note);

}  // namespace rhythm_test
