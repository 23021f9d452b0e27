// The notation pass's view of the current time signature, in grid units (one
// unit is a 32nd note once a bar has been built): the grid, the metrical
// levels with their cells, the beat windows, and the standard note and rest
// values that spell every length up to a bar.
//
// A process-wide singleton made on first use and freed by release (the rhythm
// state reset).  Used only by the rhythm pass, which never runs twice at once;
// no locking.
#pragma once

#include <cstdint>
#include <vector>

#include "rhythm/notation_part.h"
#include "rhythm/rhythm_basics.h"

// Note value as the denominator of a whole note (1, 2, 4 .. 128) to duration
// code (7 .. 0); -1 for any other value.
int32_t DurationCodeOfValue(uint32_t value);

// The values that spell one note: up to 64 parts, tied one to the next.
struct NotePartList {
    NotePartList();  // count 0, every part zero but stem 2
    // One part of the note value (1, 2, 4 .. 128), no dots.  False for any
    // other value or a full list.
    bool append(uint32_t value);
    // The dotted value whose total is `length` units when a whole note is
    // unitValue units.  False for a dot count outside 1..3, a length too short
    // to have a base value, or when the value cannot be appended.
    bool appendDotted(uint32_t length, uint32_t unitValue, uint32_t dots);
    // Appends the parts of another list as far as there is room; false when
    // some did not fit.
    bool appendList(const NotePartList& other);

    NotationPart parts[kRhythmPartCapacity];
    uint32_t count;
};

// The values that spell one rest: up to 16 parts.  A fresh list is all zero.
struct RestPartList {
    RestPartList();
    bool append(uint32_t value);
    bool appendDotted(uint32_t length, uint32_t unitValue, uint32_t dots);
    bool appendList(const RestPartList& other);

    NotationPart parts[kNotationPartCapacity];
    uint32_t count;
};

// The cells of one metrical level (or the beat windows).
struct GridLevel {
    std::vector<GridSpan> cells;  // in order from the bar start
    uint32_t finerUnit = 0;       // cell length of the next deeper level; 0 for the deepest
    uint32_t unit = 0;            // cell length of this level; 0 for the beat windows
    uint32_t cellLength = 0;
};

constexpr int kMaxGridLevels = 16;

struct MetreGrid {
    GridLevel levels[kMaxGridLevels];  // 0 the whole bar, i+1 the division of level i
    uint32_t levelCount = 0;
    GridLevel beats;
};

class NotationContext {
public:
    static NotationContext& get();
    static void release();

    // Stores the signature, resets the depth to 4 and sets up.
    void SetTimeSignature(int32_t numerator, int32_t denominator);
    // Recomputes the grid, the levels and both tables at the current depth.
    // Every signature gives a usable grid: one without a metre of its own is
    // divided flatly into its beats (MetreSplitsOf), the denominator is
    // clamped into 1..32 and the depth to the 15 levels the grid can hold.
    void setUp(int32_t numerator, int32_t denominator);
    // Whether a length in units is a dotted value, and with how many dots.
    bool dotsOfLength(uint32_t length, uint32_t& dots) const;
    // The note values for a length; whole bars first when it exceeds one.
    NotePartList noteValues(uint32_t length) const;
    // The rest values for a length; bars beyond the first as the key-0 entry.
    RestPartList restValues(uint32_t length) const;

    // Splits span on the metrical grid, merges the pieces into dotted and
    // longer values where the metre allows, and appends each piece's values
    // to parts with one grid span per appended part.
    void fillNoteValues(GridSpan span, NotePartList& parts, std::vector<GridSpan>& partSpans) const;
    // The same for rests, without part spans and without joining equal pieces.
    void fillRestValues(GridSpan span, RestPartList& parts) const;

    std::vector<NotePartList> noteTable;  // index: length in units, 0 .. unitsPerBar
    std::vector<RestPartList> restTable;
    MetreGrid grid;
    uint32_t unitValue = 0;  // grid units per whole note; at most 32
    uint32_t unitsPerBar = 0;
    int32_t depth = 4;       // metrical levels below the bar that the grid resolves
    int32_t needsSetUp = 1;  // the next bar build sets the context up
    int32_t numerator = 0;
    int32_t denominator = 0;

private:
    void buildGrid(TimeSigPair signature);
    void buildNoteTable();
    void buildRestTable(bool compound);
};
