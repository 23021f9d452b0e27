// PageLayoutState: the complete position of the score layout in the music,
// per voice slot (track, staff half, voice) and per staff half, so that a
// layout trial can be repeated from a copy and a system continues exactly
// where the previous one stopped.  Owned by Create Score (one heap record),
// copied for trials; user-interface thread only.  Horizontal positions are
// layout millimetres (page millimetres / (g_staffHeightMm x 0.75 / 6)).
#pragma once

#include <cstdint>

#include "model/records.h"
#include "platform/win32.h"
#include "scorebuild/build_globals.h"

// A clef: type (1 French treble, 2 treble, 3 soprano, 4 mezzo-soprano,
// 5 alto, 6 tenor, 7 baritone, 8 bass, 12 treble and bass as an instrument
// clef only, 0 none) and octave code (0 none, 1 8 below, 2 8 above, 3 15
// below, 4 15 above).
struct Clef {
    int32_t type;
    int32_t octave;
    friend bool operator==(const Clef&, const Clef&) = default;
};

// Clef bookkeeping of one staff half.
struct ClefState {
    Clef current;      // in force (type 0: none yet)
    Clef instrument;   // first clef of the instrument's clef words
    Clef alternative;  // second clef of the instrument (type 0: none)
    Clef chosen;       // preferred by the last look-ahead window
};

constexpr int kExtentCapacity = 64;

// One thing that sticks out above or below a staff: pixels.
struct StaffExtent {
    int32_t left;
    int32_t right;
    int32_t extent;
};

struct StaffExtentList {
    int32_t count;
    StaffExtent entries[kExtentCapacity];
};

// A carried slur waiting for the part that ends it.
struct PendingSlur {
    int32_t open;
    int32_t remainingTicks;
    int32_t startHead;        // notehead index
    int32_t startAttachment;  // index of its 163 attachment on that head
};

constexpr int kPendingSlurSlots = 5;

struct PageLayoutState {
    int32_t noteCursor[kMaxTracks][kStaffHalves][kVoicesPerHalf];
    int32_t rhythmPartCursor[kMaxTracks][kStaffHalves][kVoicesPerHalf];
    int32_t notationPartCursor[kMaxTracks][kStaffHalves][kVoicesPerHalf];
    int32_t restRunCursor[kMaxTracks][kStaffHalves][kVoicesPerHalf];
    int32_t lineCount[kMaxTracks];
    uint8_t tablature[kMaxTracks];
    uint16_t smallStaff[kMaxTracks];
    // Per bar '0' + the kind of the barline that ends it.
    int32_t barlineCodes[kMaxBars];
    WCHAR staffName[kMaxTracks][kTrackNameLength];
    ClefState clef[kMaxTracks][kStaffHalves];
    int32_t keySignature[kMaxTracks][kStaffHalves];  // sharps > 0, flats < 0
    int32_t timeNumerator;
    int32_t timeDenominator;
    double voiceX[kMaxTracks][kStaffHalves][kVoicesPerHalf];
    int32_t tickPos[kMaxTracks][kStaffHalves][kVoicesPerHalf];
    int32_t tupletStartTick[kMaxTracks][kStaffHalves][kVoicesPerHalf];
    PendingSlur pendingSlurs[kMaxTracks][kStaffHalves][kVoicesPerHalf][kPendingSlurSlots];
    // Notehead index of a carried tie still open in the voice, -1 none.
    int32_t openTie[kMaxTracks][kStaffHalves][kVoicesPerHalf];
    int32_t barIndex;
    int32_t barsPlaced;
    uint8_t measureGaps;
    uint8_t partHidden[kMaxTracks][kStaffHalves];
    // Line record of a hairpin still open, -1 none.
    int32_t openLine[kMaxTracks][kStaffHalves];
    double barStartX[kMaxBars];
    StaffExtentList aboveExtents[kMaxTracks][kStaffHalves];
    StaffExtentList belowExtents[kMaxTracks][kStaffHalves];
    StaffExtentList previousBelowExtents;
    int32_t previousBelowMax;
    int16_t planningValues[2];
    int8_t transposition[kMaxTracks];  // semitones added for notation
    int32_t program[kMaxTracks];       // General MIDI program
    // End of the staff half's clef look-ahead window (a bar index), -1 none.
    int32_t clefChoice[kMaxTracks][kStaffHalves];
};

// The percussion clef (clef element type 10, plus 1 as the state counts).
constexpr Clef kPercussionClef{11, 0};

// A drum staff, as the exports judge it: not tablature, and fewer than 4
// lines or an instrument entry of the drum lines (1000 and up).
inline bool IsPercussionStaff(const PageLayoutState& state, int32_t track) {
    return !state.tablature[track] && (state.lineCount[track] < 4 || state.program[track] >= 1000);
}

// Adds an extent entry when the extent is positive and the list has room.
inline void AddStaffExtent(StaffExtentList* list, int32_t left, int32_t right, int32_t extent) {
    if (extent <= 0 || list->count >= kExtentCapacity) return;
    list->entries[list->count++] = StaffExtent{left, right, extent};
}
