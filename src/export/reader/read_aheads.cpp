/*
 * Each driver at the end builds a throwaway reader, has ReadAhead load it with the asker's state
 * and walk on, and returns what the walk left in it. The stem, rest and bar hooks call the base
 * version first, so the clock and open states keep moving, and then set stop once the answer is
 * settled. Slurs and tuplets are answered by a handler on the state that the asking element itself
 * opens.
 */
#include "export/reader/read_aheads.h"

#include "export/reader/decode.h"

namespace {

// Points a look-ahead at the asking element with the asker's state, reads.
void ReadAhead(CGYReader& ahead, const CGYReader& asking, const uint8_t* element) {
    ahead.copyState(asking);
    ahead.setSource(element, asking.staff);
    ahead.read(0);
}

}  // namespace

// Chords of other voices and grace chords are passed over without ending the group. A beam start
// counts only as the first chord: start, beamed, beamed, start gives 3, and an unbeamed first
// chord gives 0.
void CGYReaderBeam::readStem(const ExportChord& chord) {
    CGYReader::readStem(chord);
    const int32_t chordVoice = chord.voice < 0 ? 0 : chord.voice;
    if (chordVoice != voice_ || chord.grace) return;
    if (chord.beamed && (count == 0 || !chord.beamStart)) {
        ++count;
    } else {
        stop = 1;
    }
}

void CGYReaderBeam::endBar(int32_t code) {
    CGYReader::endBar(code);
    stop = 1;  // a beam never crosses a bar line
}

void CGYReaderNextNote::readStem(const ExportChord& chord) {
    CGYReader::readStem(chord);
    length = chord.grace ? CBeatCounter() : chord.length;
    voice = chord.voice;
    found = true;
    stop = 1;
}

// The tie is a member, not one of the open states, so fireEvent does not reach it and the hooks
// here have to offer it the events by hand.
void CGYReaderTie::preRead() {
    CGYReader::preRead();
    if (!stop && !tie.onPreReadNewBlock()) stop = 1;
}

void CGYReaderTie::readStem(const ExportChord& chord) {
    CGYReader::readStem(chord);
    // The walk starts on the tied chord itself, so its own stem must not count as the next chord.
    if (!ownStemSeen_) {
        ownStemSeen_ = true;
        return;
    }
    const CNiffEventOnReadStem event(chord.voice, chord.length, chord.beamed, chord.beamStart,
                                     chord.beamChordCount, chord.grace);
    if (!event.offer(tie)) stop = 1;
}

void CGYReaderTie::readNotehead(const ExportChord& chord, int32_t head) {
    CGYReader::readNotehead(chord, head);
    const ExportHead& decoded = chord.heads[head];
    const CNiffEventOnReadNotehead event(chord.voice < 0 ? 0 : chord.voice, decoded.staffStep,
                                         decoded.line(), chord.small, chord.grace);
    if (!event.offer(tie)) stop = 1;
}

void CGYReaderTie::readRest(const RestRecord& rest) {
    CGYReader::readRest(rest);
    if (!CNiffEventOnReadRest(rest.voice < 0 ? 0 : rest.voice, rest.length).offer(tie)) stop = 1;
}

// Only the first state gets the handler; a slur opened further on must not end the measuring of
// this one.
void CGYReaderReadAhead::attachFirst(CNiffSymbolState& state) {
    if (attached_) return;
    state.setHandler(&handler());
    attached_ = true;
}

void CGYReaderReadAhead::fireEvent(const CNiffEvent& event) {
    if (stop) return;
    // The states must see the event first; only then can isClosed tell whether it finished the
    // symbol.
    CGYReader::fireEvent(event);
    if (handler().isClosed) stop = 1;
}

void CGYReaderSlur::newSlurState(const SlurRecord& slur) {
    auto state = std::make_unique<CNiffSymbolStateSlur>(slurIds++, slur.end, slur.voice);
    attachFirst(*state);
    appendState(std::move(state));
}

void CGYReaderSlur::readSlur(const uint8_t* element) {
    newSlurState(DecodeSlurElement(element, this, false));
}

void CGYReaderTuplet::newTupletState(const TupletRecord& tuplet) {
    auto state = std::make_unique<CNiffSymbolStateTuplet>(
        tupletIds++, TupletRatio{tuplet.ratio, tuplet.span}, tuplet.shape, tuplet.voice,
        tuplet.noteCount);
    attachFirst(*state);
    appendState(std::move(state));
}

void CGYReaderStrings::onText(CNiffDescriptionText* item) {
    if (item->inStringTable()) strings_.append(item->text);
}

int32_t CountBeamChords(const CGYReader& asking, const uint8_t* element, int32_t voice) {
    CGYReaderBeam ahead(voice);
    ReadAhead(ahead, asking, element);
    return ahead.count;
}

bool CheckTie(const CGYReader& asking, const uint8_t* element, int32_t voice, int32_t pitchKey) {
    CGYReaderTie ahead(voice, pitchKey);
    ReadAhead(ahead, asking, element);
    return ahead.tie.complete();
}

int32_t CountTupletNotes(const CGYReader& asking, const uint8_t* element) {
    CGYReaderTuplet ahead;
    ReadAhead(ahead, asking, element);
    return ahead.counter.count;
}

CBeatCounter MeasureSlur(const CGYReader& asking, const uint8_t* element) {
    CGYReaderSlur ahead;
    ReadAhead(ahead, asking, element);
    return ahead.measure.measured;
}
