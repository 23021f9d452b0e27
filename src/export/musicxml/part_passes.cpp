/*
 * Derives from a staff's stream and settings the values its MusicXML part is built on. The
 * percussion flag of PartMidiSettings decides whether CGYReaderDrumSoundEnumerator may run on the
 * staff. CheckNoteLengths walks the raw stream itself, while the two reader classes collect their
 * results through CGYReader's callbacks. PartDivisions feeds the bar signatures from the index to
 * the divisions reader and turns its result into the time unit that XmlWriter::writeDuration
 * counts in.
 */
#include "export/musicxml/part_passes.h"

#include <numeric>

#include "export/reader/decode.h"
#include "score/elements.h"
#include "score/instrument_table.h"
#include "score/model.h"

PartMidi PartMidiSettings(int32_t staff, int32_t* channelCounter) {
    PartMidi midi;
    int32_t transposition = 0;
    const int32_t program = FindInstrumentByName(g_staffNames[staff], &transposition, staff,
                                                 midi.drumMap, nullptr, nullptr);
    midi.transposition = transposition;
    const int32_t lines = g_staffLineCount[staff];
    // A program of 1000 or more, or fewer than four lines, rules out a pitched staff. Tablature
    // then still gets a fixed program; anything else becomes percussion.
    if (lines >= 4 && program < 1000) {
        midi.program = program;
    } else if (g_staffTablature[staff] != 0) {
        midi.program = lines == 4 ? 33 : 26;
    } else {
        midi.percussion = true;
        midi.program = 1;
        // Channel 10 is General MIDI's percussion channel. Returning here leaves the counter
        // untouched for the pitched parts.
        midi.channel = 10;
        return midi;
    }
    if (channelCounter != nullptr) {
        // With the counter at 9 the part gets 9 and the counter moves to 11; from 17 on, parts
        // share channel 16.
        midi.channel = *channelCounter < 16 ? *channelCounter : 16;
        if (++*channelCounter == 10) *channelCounter = 11;
    }
    return midi;
}

void CheckNoteLengths(int32_t staff) {
    if (g_staffTablature[staff] != 0) return;
    const uint8_t* stream = g_staffStreams[staff];
    const int32_t length = stream ? g_staffStreamLengths[staff] : 0;
    for (int32_t offset = 0; offset < length;) {
        const int32_t size = ScoreElementLengthIn(stream, length, offset, g_scoreFormatVersion);
        if (size == 0) throw CNiffWriterError(0, 0);
        const uint8_t* element = stream + offset;
        if (ElementKind(element[0]) == kElementChord) {
            const NoteElementFields fields = DecodeNoteElement(element);
            // A denominator other than 1 means a length that is no whole number of ticks, which
            // fails the check like a wrong count does.
            const CBeatCounter ticks = fields.length.times(CBeatCounter(kTicksPerWhole, 1));
            if (ticks.denominator() != 1 ||
                ticks.numerator() != DurationTicks(fields.durationCode, fields.dots)) {
                throw CNiffWriterError(0, 0);
            }
        }
        offset += size;
    }
}

void CGYReaderDrumSoundEnumerator::enumerate(bool used[kDrumSlots], int32_t numbers[kDrumSlots]) {
    if (!PartMidiSettings(staff, nullptr).percussion) throw CNiffWriterError(0, 0);
    for (int slot = 0; slot < kDrumSlots; ++slot) used[slot] = false;
    // readNotehead marks the caller's array through this pointer and throws while it is null, so
    // it is set just for the pass.
    used_ = used;
    found = 0;
    read(0);
    used_ = nullptr;
    int32_t number = 0;
    // If slots 3 and 7 are used they get the numbers 1 and 2; unused slots get -1.
    for (int slot = 0; slot < kDrumSlots; ++slot) numbers[slot] = used[slot] ? ++number : -1;
}

void CGYReaderDrumSoundEnumerator::readNotehead(const ExportChord& chord, int32_t head) {
    CGYReader::readNotehead(chord, head);
    const int32_t slot = chord.heads[head].staffStep + 12;
    if (slot < 0 || slot >= kDrumSlots || used_ == nullptr) throw CNiffWriterError(0, 0);
    if (used_[slot]) return;
    if (++found > kDrumSlots) throw CNiffWriterError(0, 0);
    used_[slot] = true;
}

void CGYReaderDivisionsCalculator::take(int32_t voice, const CBeatCounter& length) {
    const CBeatCounter scaled = length.times(tupletFactor(voice));
    const int64_t denominator = scaled.denominator();
    // A running value of 4 followed by a triplet eighth of 1/12 becomes 12.
    running = std::lcm(running, denominator);
    // No score needs this many; a value beyond it would not fit the output.
    if (running > (int64_t{1} << 24)) throw CNiffWriterError(0, 0);
}

void CGYReaderDivisionsCalculator::outputStem(const ExportChord& chord) {
    if (!chord.grace) take(chord.voice, chord.length);
    CGYReader::outputStem(chord);
}

void CGYReaderDivisionsCalculator::outputRest(const RestRecord& rest) {
    take(rest.voice, rest.length);
    CGYReader::outputRest(rest);
}

TimeSigQueue StaffBarSignatures(const CGYReaderIndexer& index, int32_t staff) {
    TimeSigQueue queue;
    for (int32_t system = 0; system < index.systemCount(); ++system) {
        const StaffSystemEntry* entry = index.entry(system, staff);
        if (entry == nullptr) break;
        queue.insert(queue.end(), entry->barTimeSigs.begin(), entry->barTimeSigs.end());
    }
    return queue;
}

int32_t PartDivisions(const CGYReaderIndexer& index, int32_t staff) {
    CGYReaderDivisionsCalculator calculator;
    calculator.reset(StaffBarSignatures(index, staff));
    calculator.setSource(g_staffStreams[staff], staff);
    calculator.read(0);
    // A running value of 12 gives 3 divisions per quarter; a value of 1 gives lcm 4 and so 1.
    const int64_t divisions = std::lcm(int64_t{4}, calculator.running) / 4;
    return static_cast<int32_t>(divisions < 1 ? 1 : divisions);
}
