// The passes over one staff before its MusicXML part is written: MIDI
// settings of the part, the note-length check, the drum sounds of a
// percussion part and the divisions per quarter note.
#pragma once

#include <cstdint>

#include "export/reader/indexer.h"
#include "export/reader/reader.h"

constexpr int kDrumSlots = 32;  // staff positions -12 .. 19

struct PartMidi {
    int32_t program = 1;
    int32_t channel = 0;  // 0 when no channel counter was given
    int32_t transposition = 0;
    bool percussion = false;
    uint8_t drumMap[kDrumSlots] = {};  // MIDI note per staff position + 12
};

// The part's program, channel (from *channelCounter, which moves on past
// channel 10; null: no channel), transposition, percussion flag and drums.
PartMidi PartMidiSettings(int32_t staff, int32_t* channelCounter);

// Every note element's decoded length must be its own length in ticks;
// throws CNiffWriterError otherwise.  Tablature staves are not checked.
void CheckNoteLengths(int32_t staff);

// The drum sounds of a percussion staff, numbered 1.. in slot order.
class CGYReaderDrumSoundEnumerator : public CGYReader {
public:
    // Reads the whole staff (set with setSource); used[i] and numbers[i] for
    // slot i.  Throws CNiffWriterError for a staff that is not percussion or
    // a head outside the 32 slots.
    void enumerate(bool used[kDrumSlots], int32_t numbers[kDrumSlots]);
    void readNotehead(const ExportChord& chord, int32_t head) override;
    void onSystemEnd() override {}
    void onPageMark() override {}

    int32_t found = 0;

private:
    bool* used_ = nullptr;
};

// The least common multiple of the denominators of every length output in
// the staff, tuplet-scaled, padding rests included.
class CGYReaderDivisionsCalculator : public CGYReader {
public:
    void outputStem(const ExportChord& chord) override;
    void outputRest(const RestRecord& rest) override;
    void onSystemEnd() override {}
    void onPageMark() override {}

    int64_t running = 1;

private:
    void take(int32_t voice, const CBeatCounter& length);
};

// Divisions per quarter note of the staff: lcm(4, running value) / 4, so
// that every length of the staff is a whole number of divisions.  The reader
// is given the index's bar signatures so that its padding follows the bars.
int32_t PartDivisions(const CGYReaderIndexer& index, int32_t staff);

// All bar signatures of a staff, system after system, from the index.
TimeSigQueue StaffBarSignatures(const CGYReaderIndexer& index, int32_t staff);
