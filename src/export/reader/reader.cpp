/*
 * Walks one staff's element stream and turns it into calls that derived readers override: read
 * steps through the elements, dispatch picks a decoder, and the decoder hands its record to a read
 * or on method. A clock of four voices runs beside it: a chord or rest leaves its length pending,
 * and a later placement, sign or bar end adds it to the voice's position. Open symbols are states
 * to which events are offered. setSource must come before read, and setting stop ends the walk.
 */
#include "export/reader/reader.h"

#include <functional>

#include "export/reader/bar_padder.h"
#include "export/reader/decode.h"
#include "score/elements.h"
#include "score/model.h"
#include "unicode/utils/str.h"

namespace {

using FileExporting::IsZero;

CBeatCounter Later(const CBeatCounter& a, const CBeatCounter& b) {
    return a.compare(b) == 2 ? a : b;
}

CBeatCounter Sum(const CBeatCounter& a, const CBeatCounter& b) {
    CBeatCounter sum(a);
    sum.add(b);
    return sum;
}

// Stands for a clock on which nothing has been placed. It differs from 0, so the first advance to
// 0 still counts as a move and calls setPosition.
const CBeatCounter kNothingPlaced(-1, 1);

}  // namespace

// The clock.

void ReaderClock::reset() {
    barStart = CBeatCounter();
    position = kNothingPlaced;
    for (Voice& voice : voices) voice = Voice{};
    barNumber = 1;
    lastVoice = -1;
    lastTag = -1;
}

// Takes the entry of the bar that begins. An entry of 0/1 is used up but leaves timeSig alone, so
// 3/4, 0/1, 4/4 makes bars of 3/4, 3/4 and 4/4; an empty queue keeps the last signature.
void ReaderClock::popTimeSig() {
    if (queue.empty()) return;
    if (queue.front().isNonZero()) timeSig = queue.front();
    queue.pop_front();
}

void ReaderClock::nextBar() {
    // Adds the length of the bar just ended, so it has to run before popTimeSig puts the next
    // signature in place.
    barStart.add(static_cast<const CBeatCounter&>(timeSig));
    ++barNumber;
    popTimeSig();
    for (Voice& voice : voices) voice = Voice{};
    position = CBeatCounter();
}

// Puts the voice, or all four for a negative one, at the clock's position and drops its pending
// length, so that what follows sounds together with the last thing placed.
void ReaderClock::syncVoice(int32_t voice) {
    for (int32_t v = 0; v < 4; ++v) {
        if (voice >= 0 && v != voice) continue;
        voices[v].pending = CBeatCounter();
        voices[v].position = position;
    }
}

void ReaderClock::setPending(int32_t voice, int32_t tag, const CBeatCounter& length) {
    for (int32_t v = 0; v < 4; ++v) {
        if (voice >= 0 && v != voice) continue;
        if (length.compare(voices[v].pending) == 2) voices[v].pending = length;
    }
    lastVoice = voice;
    lastTag = tag;
}

// Adds pending lengths to positions, for one voice or for all. With voice 0 holding a half and
// voice 1 a quarter, both from 0, the next chord of voice 1 moves that voice alone to 1/4, since
// 1/4 lies past voice 0's start. If voice 1 held nothing, all voices would move on to 1/2.
void ReaderClock::commit(int32_t voice, bool chord) {
    if (voice > 3) voice = 3;
    if (chord && voice >= 0) {
        const Voice& own = voices[voice];
        CBeatCounter latestOther;
        bool otherEndsBefore = false;
        for (int32_t v = 0; v < 4; ++v) {
            if (v == voice || IsZero(voices[v].pending)) continue;
            latestOther = Later(latestOther, voices[v].position);
            if (Sum(voices[v].position, voices[v].pending).compare(own.position) == 1) {
                otherEndsBefore = true;
            }
        }
        const bool ownEndsAfter =
            !IsZero(own.pending) && Sum(own.position, own.pending).compare(latestOther) == 2;
        if (!ownEndsAfter && !otherEndsBefore) voice = -1;
    }
    for (int32_t v = 0; v < 4; ++v) {
        if (voice >= 0 && v != voice) continue;
        voices[v].position.add(voices[v].pending);
        voices[v].pending = CBeatCounter();
    }
    // Voices that move together end on one shared position, the latest; advance relies on this
    // when it reads voice 0 for a negative voice.
    if (voice < 0) {
        CBeatCounter latest = voices[0].position;
        for (const Voice& v : voices) latest = Later(latest, v.position);
        for (Voice& v : voices) v.position = latest;
    }
}

// The position counts from the bar's start. In 4/4 a half at 3/4 ends at 5/4 and fails; a quarter
// ends exactly at 4/4 and fits.
bool ReaderClock::fitsInBar(const CBeatCounter& length) const {
    return Sum(position, length).compare(timeSig) != 2;
}

CBeatCounter ReaderClock::lastEnd() const {
    const Voice& voice = voices[lastVoice < 0 || lastVoice > 3 ? 0 : lastVoice];
    return Sum(voice.position, voice.pending);
}

// Right after a bar line the voices stand at 0 with nothing pending, so a system that ends on one
// gets no second bar end from dispatchMark.
bool BarIsUnfinished(const ReaderClock& clock, bool barHasContent) {
    if (clock.position.compare(kNothingPlaced) == 0 || !barHasContent) return false;
    for (int v = 0; v < 2; ++v) {
        const ReaderClock::Voice& voice = clock.voices[v];
        if (Sum(voice.position, voice.pending).compare(CBeatCounter()) == 2) return true;
    }
    return false;
}

// Construction and control.

CGYReader::CGYReader() {
    clock.reset();
}

CGYReader::CGYReader(const CGYReader& other)
    : clock(other.clock),
      sourceStart(other.sourceStart),
      currentElement(other.currentElement),
      stop(other.stop),
      systemStarted(other.systemStarted),
      pitchedClef(other.pitchedClef),
      beamIds(other.beamIds),
      tupletIds(other.tupletIds),
      slurIds(other.slurIds),
      tieIds(other.tieIds),
      hairpinIds(other.hairpinIds),
      staff(other.staff),
      skipNotes(other.skipNotes),
      barHasContent(other.barHasContent),
      skippedElements(other.skippedElements) {
    for (const auto& state : other.openStates_) openStates_.push_back(state->clone());
}

CGYReader::~CGYReader() {
    dropStates();
}

void CGYReader::dropStates() {
    openStates_.clear();
}

void CGYReader::appendState(std::unique_ptr<CNiffSymbolState> state) {
    openStates_.push_back(std::move(state));
}

// The element may equal the stream's end, which read takes as the end of the score.
// std::less_equal orders pointers even when they belong to different arrays, which a plain <= does
// not promise. A staff without a stream accepts only a null element.
void CGYReader::setSource(const uint8_t* element, int32_t staffIndex) {
    sourceStart = element;
    currentElement = element;
    staff = staffIndex;
    if (staffIndex < 0 || staffIndex >= g_staffCount || staffIndex >= kStreamSlots) {
        throw CNiffWriterError(0, 0);
    }
    const uint8_t* begin = g_staffStreams[staffIndex];
    const uint8_t* end = begin + (begin ? g_staffStreamLengths[staffIndex] : 0);
    std::less_equal<const uint8_t*> notAfter;
    if (!notAfter(begin, element) || !notAfter(element, end)) throw CNiffWriterError(0, 0);
}

// Does not take over stop or the source pointers, so setSource has to follow before read, and a
// stopped asker does not stop the new walk.
void CGYReader::copyState(const CGYReader& other) {
    dropStates();
    for (const auto& state : other.openStates_) openStates_.push_back(state->clone());
    beamIds = other.beamIds;
    tupletIds = other.tupletIds;
    slurIds = other.slurIds;
    tieIds = other.tieIds;
    hairpinIds = other.hairpinIds;
    clock = other.clock;
    skipNotes = other.skipNotes;
    barHasContent = other.barHasContent;
    systemStarted = other.systemStarted;
    staff = other.staff;
}

// A return of 0 means the exact end of the stream and nothing else. A position outside it or an
// element without a valid length throws, as read would otherwise take it for the end of the score.
int32_t CGYReader::elementLength(const uint8_t* at) const {
    if (staff < 0 || staff >= kStreamSlots) throw CNiffWriterError(0, 0);
    const uint8_t* begin = g_staffStreams[staff];
    const int32_t length = begin ? g_staffStreamLengths[staff] : 0;
    if (begin == nullptr && at == nullptr) return 0;
    std::less<const uint8_t*> before;
    if (begin == nullptr || before(at, begin)) throw CNiffWriterError(0, 0);
    const ptrdiff_t offset = at - begin;
    if (offset >= length) {
        if (offset > length) throw CNiffWriterError(0, 0);
        return 0;
    }
    const int32_t size =
        ScoreElementLengthIn(begin, length, static_cast<int32_t>(offset), g_scoreFormatVersion);
    if (size == 0) throw CNiffWriterError(0, 0);
    return size;
}

// Passes over skipCount elements without decoding them, then handles one after another until stop
// is set. preRead may set it too, and then the element is not dispatched. When the stream ends
// while still skipping, onScoreEnd is not called.
void CGYReader::read(int32_t skipCount) {
    const uint8_t* at = sourceStart;
    for (;;) {
        currentElement = at;
        const int32_t length = elementLength(at);
        if (length == 0) {
            // The stream's end stands for a missing end-of-score mark.
            if (skipCount > 0) return;
            preRead();
            if (!stop) onScoreEnd();
            return;
        }
        const uint8_t* begin = g_staffStreams[staff];
        const ptrdiff_t offset = at - begin;
        if (skipCount > 0) {
            --skipCount;
        } else {
            preRead();
            if (stop) return;
            if (ElementKind(at[0]) != kElementMark) barHasContent = 1;
            dispatch(at);
        }
        if (stop) return;
        // A handler may have rewritten the stream (the transposer does).
        at = g_staffStreams[staff] + offset;
        at += elementLength(at);
    }
}

void CGYReader::dispatch(const uint8_t* element) {
    switch (ElementKind(element[0])) {
        case kElementMark:
            dispatchMark(element);
            return;
        case kElementClef:
            readClefElement(element);
            return;
        case kElementKeySignature: {
            const int32_t key = DecodeKeyValue(element[0]);
            if (key < 64) readKeySig(key);
            return;
        }
        case kElementTimeSignature: {
            const TimeSigElement decoded = DecodeTimeSigElement(element);
            if (!decoded.hidden) readTimeSig(decoded.timeSig, decoded.implied);
            return;
        }
        case kElementChord:
        case kElementRest:
        case kElementSymbol:
            // After a chord or rest that did not fit, the bar's remaining chords, rests and
            // symbols are dropped until endBar clears the flag. Clefs, signatures and text items
            // are still read.
            if (skipNotes) {
                if (element[0] != 0x7E && element[0] != 0xFE) ++skippedElements;
                return;
            }
            if (ElementKind(element[0]) == kElementChord) {
                readChordElement(element);
            } else if (ElementKind(element[0]) == kElementRest) {
                readRestElement(element);
            } else {
                readLineElement(element);
            }
            return;
        case kElementItem:
            readTextElement(element);
            return;
    }
}

void CGYReader::dispatchMark(const uint8_t* element) {
    const int32_t code = ClassifyMark(element);
    // commitOutput sets systemStarted too, so a start-repeat after notes ends a bar as other bar
    // lines do.
    if (code == 2 && !systemStarted) {
        // The system's opening start-repeat opens a bar rather than ending one.
        onStartRepeat(2);
        systemStarted = 1;
    } else if (code <= 8) {
        endBar(code);
    } else if (code == 10) {
        if (BarIsUnfinished(clock, barHasContent) && !skipsBarEnd()) endBar(0);
        onSystemEnd();
        barHasContent = 0;
        systemStarted = 0;
    } else if (code == 11) {
        onPageMark();
    } else if (code == 12) {
        onScoreEnd();
    }
}

// Element decoders.

void CGYReader::readClefElement(const uint8_t* element) {
    static constexpr int32_t kShapes[10] = {1, 1, 3, 3, 3, 3, 2, 2, 6, 6};
    static constexpr int32_t kSteps[10] = {0, 2, 0, 2, 4, 6, 4, 6, 6, 8};
    static constexpr int32_t kOctaves[5] = {0, 2, 1, 4, 3};
    const int32_t type = (element[0] >> 3) & 15;
    if (type > 10) throw CNiffWriterError(0, 0);
    const int32_t octaveCode = element[1] & 7;
    const int32_t octave = octaveCode <= 4 ? kOctaves[octaveCode] : 0;
    const int32_t lines = g_staffLineCount[staff];
    // Type 10 has to be caught before the tables, which hold types 0 to 9. Its step follows the
    // staff: 4 on five lines.
    const int32_t shape = type == 10 ? 4 : kShapes[type];
    const int32_t step = type == 10 ? lines - 1 : kSteps[type];
    pitchedClef = shape != 4 && (g_staffTablature[staff] != 0 || lines == 5);
    readClef(shape, step, octave);
}

// Tries the placement on a copy, so the real clock does not move. The copy is a plain CGYReader,
// so no override of a derived reader runs.
bool CGYReader::placeAndFit(bool sameTime, int32_t voice, const CBeatCounter& length) {
    CGYReader copy(*this);
    if (sameTime) {
        copy.clock.syncVoice(voice);
    } else {
        copy.advance(voice, true);
    }
    return copy.clock.fitsInBar(length);
}

void CGYReader::readChordElement(const uint8_t* element) {
    const ExportChord chord = BuildExportChord(element, this, staff, tracksSymbols());
    if (skipsBarEnd()) {
        readChord(chord);
        return;
    }
    const CBeatCounter length =
        chord.grace ? CBeatCounter() : chord.length.times(tupletFactor(chord.voice));
    if (placeAndFit(chord.sameTime, chord.voice, length)) {
        readChord(chord);
    } else {
        skipNotes = 1;
        ++skippedElements;
    }
}

void CGYReader::readRestElement(const uint8_t* element) {
    RestRecord rest;
    rest.voice = element[1] >> 6;
    // A bar rest keeps a ten-bit count whose low four bits are in the first byte: 1 there and 1 in
    // the second byte give 1 * 16 + 1 = 17 bars. Its length is one bar whatever the count.
    if (element[0] & 8) {
        rest.barCount = ((element[1] & 63) << 4) | ((element[0] >> 4) & 15);
        rest.length = static_cast<const CBeatCounter&>(clock.timeSig);
        rest.shape = 12;
    } else {
        rest.sameTime = (element[0] & 0x80) != 0;
        rest.dots = element[1] & 3;
        const int32_t index = (element[0] >> 4) & 7;
        // In 3/4 this value gets the length of the bar instead of NoteValue's, so it fits from the
        // bar's start. The shape is 2 either way, as 9 - 7.
        if (index == 7 && rest.dots == 0 && clock.timeSig.numerator() == 3 &&
            clock.timeSig.denominator() == 4) {
            rest.shape = 2;
            rest.length = CBeatCounter(3, 4);
        } else {
            rest.shape = static_cast<uint8_t>(9 - index);
            rest.length = NoteValue(index, rest.dots);
        }
    }
    if (skipsBarEnd()) {
        readRest(rest);
        return;
    }
    // A one-bar rest of a voice that has nothing in this bar yet fills that
    // voice's bar from its start, even after another voice's notes: a staff
    // whose notes are all in a later voice gets voice 0's bar rests after them.
    const ReaderClock::Voice& own = clock.voices[rest.voice];
    bool othersWrote = false;
    for (const ReaderClock::Voice& other : clock.voices)
        othersWrote = othersWrote || !IsZero(other.position) || !IsZero(other.pending);
    if (rest.barCount == 1 && othersWrote && IsZero(own.position) && IsZero(own.pending)) {
        // The voice will start at the clock's position, so that goes back to 0 first. With voice
        // 1's last note at 3/4, a 4/4 rest would otherwise end at 7/4, fail the test below and be
        // dropped.
        if (!IsZero(clock.position)) setPosition(CBeatCounter());
        rest.sameTime = true;
    }
    if (placeAndFit(rest.sameTime, rest.voice, rest.length.times(tupletFactor(rest.voice)))) {
        readRest(rest);
    } else {
        skipNotes = 1;
        ++skippedElements;
    }
}

void CGYReader::readLineElement(const uint8_t* element) {
    switch ((element[0] >> 3) & 15) {
        case 0:
            // Called with its class name, so the base version runs even in a derived reader, which
            // learns of the tuplet through onTuplet.
            CGYReader::readTuplet(element);
            return;
        case 1:
            readSlur(element);
            return;
        case 2:
            onValuePair();
            return;
        case 10:
            onLineValue10(element[3]);
            return;
        case 12:
            onLineValue12(element[3]);
            return;
        default:
            return;
    }
}

void CGYReader::readTextElement(const uint8_t* element) {
    const int32_t code = element[0] >> 3;
    const int32_t payloadLength = ItemPayloadLength(element);
    const uint8_t* payload = ItemPayload(element);
    switch (code) {
        case 14:
            if (payloadLength < 3) throw CNiffWriterError(0, 0);
            if (payload[2] & 2) readGuitarChord(element);
            if (payload[2] & 1) readGuitarGrid(element);
            return;
        case 16:
            if (payloadLength < 4) throw CNiffWriterError(0, 0);
            onPositionPair(payload[0] | payload[1] << 8, payload[2] | payload[3] << 8);
            return;
        case 18:
        case 19: {
            CNiffDescriptionHairpin hairpin(code == 18 ? 2 : 1);
            hairpin.parse(element);
            onHairpin(hairpin);
            return;
        }
        default:
            if (auto item = MakeDescriptionText(code)) passText(element, std::move(item));
            return;
    }
}

// The item is destroyed on return, so onText must copy whatever it wants to keep.
void CGYReader::passText(const uint8_t* element, std::unique_ptr<CNiffDescriptionText> item) {
    item->parse(element, 0);
    onText(item.get());
}

// The virtual operations.

void CGYReader::reset(const TimeSigQueue& queue) {
    dropStates();
    clock.reset();
    clock.queue = queue;
    clock.popTimeSig();
    stop = 0;
    systemStarted = 0;
    barHasContent = 0;
}

void CGYReader::preRead() {
    fireEvent(CNiffEventPreReadNewBlock());
}

// The first advance adds all pending lengths, so the padder sees where the voices end; the second
// adds whatever the padder left pending. Only then may nextBar clear the voices. The event goes
// out while the old bar's clock is still in place.
void CGYReader::endBar(int32_t) {
    skipNotes = 0;
    fireEvent(CNiffEventOnEndOfBar());
    advance(-1, false);
    CBarPadderNiff padder(*this);
    padder.pad(clock, CBeatCounter(1, 128));
    advance(-1, false);
    clock.nextBar();
}

void CGYReader::onStartRepeat(int32_t) {}

void CGYReader::onScoreEnd() {
    stop = 1;
}

void CGYReader::readNotehead(const ExportChord& chord, int32_t head) {
    const ExportHead& decoded = chord.heads[head];
    fireEvent(CNiffEventOnReadNotehead(chord.voice < 0 ? 0 : chord.voice, decoded.staffStep,
                                       decoded.line(), chord.small, chord.grace));
    outputNotehead(chord, head);
}

// Opens a state even in the plain reader, because tupletFactor needs it to scale lengths. A slur
// changes no length, so onSlur does nothing here.
void CGYReader::onTuplet(const TupletRecord& tuplet) {
    newTupletState(tuplet);
}

void CGYReader::onSlur(const SlurRecord&) {}
void CGYReader::onValuePair() {}
void CGYReader::onLineValue12(uint8_t) {}
void CGYReader::onLineValue10(uint8_t) {}
void CGYReader::setPartLabel(CNiffDescriptionText*, const WCHAR*) {}
void CGYReader::setLyricTarget(CNiffDescriptionText*) {}
void CGYReader::onHairpin(const CNiffDescriptionHairpin&) {}

// A clef, key or time signature stands after what was placed before it, so all voices are first
// brought to the latest end.
void CGYReader::readClef(int32_t, int32_t, int32_t) {
    advance(-1, false);
}

void CGYReader::readKeySig(int32_t) {
    advance(-1, false);
}

void CGYReader::readTimeSig(const FileExporting::CTimeSig&, bool) {
    advance(-1, false);
}

void CGYReader::onSystemEnd() {
    stop = 1;
}

void CGYReader::onPageMark() {
    stop = 1;
}

void CGYReader::readChord(const ExportChord& chord) {
    readStem(chord);
    for (int32_t head = 0; head < static_cast<int32_t>(chord.heads.size()); ++head) {
        readNotehead(chord, head);
    }
}

// The event comes first: a tuplet that refuses it is erased before commitOutput asks for the
// factor, so it no longer scales this chord. The clock moves next, because the old pending length
// must be added before the new one is set.
void CGYReader::readStem(const ExportChord& chord) {
    CNiffEventOnReadStem event(chord.voice, chord.length, chord.beamed, chord.beamStart,
                               chord.beamChordCount, chord.grace);
    onStemEvent(event);
    if (chord.sameTime) {
        clock.syncVoice(chord.voice);
    } else {
        advance(chord.voice, true);
    }
    outputStem(chord);
}

void CGYReader::readRest(const RestRecord& rest) {
    fireEvent(CNiffEventOnReadRest(rest.voice < 0 ? 0 : rest.voice, rest.length));
    if (rest.sameTime) {
        clock.syncVoice(rest.voice);
    } else {
        advance(rest.voice, true);
    }
    outputRest(rest);
    if (rest.barCount > 1) {
        WCHAR count[21];
        FormatText(count, 21, u"%d", rest.barCount);
        CNiffDescriptionTextLabel label(count);
        onText(&label);
    }
}

void CGYReader::onText(CNiffDescriptionText*) {}
void CGYReader::onPositionPair(int32_t, int32_t) {}

void CGYReader::advance(int32_t voice, bool chord) {
    clock.commit(voice, chord);
    const CBeatCounter& voicePosition = clock.voices[voice < 0 || voice > 3 ? 0 : voice].position;
    if (voicePosition.compare(clock.position) != 0) setPosition(voicePosition);
}

void CGYReader::outputStem(const ExportChord& chord) {
    commitOutput(chord.voice, chord.tag, chord.grace ? CBeatCounter() : chord.length);
}

void CGYReader::outputRest(const RestRecord& rest) {
    commitOutput(rest.voice, rest.tag, rest.length);
}

void CGYReader::outputNotehead(const ExportChord&, int32_t) {}

void CGYReader::setPosition(const CBeatCounter& position) {
    clock.position = position;
}

void CGYReader::onStemEvent(CNiffEventOnReadStem& event) {
    fireEvent(event);
}

// A state that returns false from offer is finished and is erased at once. After stop no state
// hears anything.
void CGYReader::fireEvent(const CNiffEvent& event) {
    if (stop) return;
    for (auto state = openStates_.begin(); state != openStates_.end();) {
        if (event.offer(**state)) {
            ++state;
        } else {
            state = openStates_.erase(state);
        }
    }
}

void CGYReader::newTupletState(const TupletRecord& tuplet) {
    appendState(std::make_unique<CNiffSymbolStateTuplet>(
        tupletIds++, TupletRatio{tuplet.ratio, tuplet.span}, tuplet.shape, tuplet.voice,
        tuplet.noteCount));
}

void CGYReader::newSlurState(const SlurRecord& slur) {
    appendState(std::make_unique<CNiffSymbolStateSlur>(slurIds++, slur.end, slur.voice));
}

bool CGYReader::tracksSymbols() const {
    return false;
}

const void* CGYReader::currentLyricLine() const {
    return nullptr;
}

void CGYReader::readTuplet(const uint8_t* element) {
    bool valid = true;
    const TupletRecord tuplet = DecodeTupletElement(element, this, tracksSymbols(), valid);
    if (valid) onTuplet(tuplet);
}

void CGYReader::readSlur(const uint8_t* element) {
    onSlur(DecodeSlurElement(element, this, tracksSymbols()));
}

void CGYReader::readGuitarChord(const uint8_t* element) {
    passText(element, std::make_unique<CNiffDescriptionTextGuitarChord>());
}

void CGYReader::readGuitarGrid(const uint8_t* element) {
    passText(element, std::make_unique<CNiffDescriptionTextGuitarGrid>());
}

void CGYReader::endBarPlain() {
    endBar(0);
}

// A reader that returns true here gets chords and rests without the fit test, and an unfinished
// bar at a system's end is not closed for it.
bool CGYReader::skipsBarEnd() const {
    return false;
}

// Runs after the clock has moved, so the length waits for a later advance. With a tuplet factor of
// 2/3 a quarter waits as 1/6.
void CGYReader::commitOutput(int32_t voice, int32_t tag, const CBeatCounter& length) {
    clock.setPending(voice, tag, length.times(tupletFactor(voice)));
    systemStarted = 1;
}

// Returns the match that was opened first. The reader keeps ownership, and the pointer is no
// longer valid once fireEvent erases the state.
CNiffSymbolState* CGYReader::FindOpenState(SymbolKind kind, int32_t voice) const {
    for (const auto& state : openStates_) {
        if (state->kind() == kind && state->voice() == voice) return state.get();
    }
    return nullptr;
}

CBeatCounter CGYReader::tupletFactor(int32_t voice) const {
    const CNiffSymbolState* state = FindOpenState(SymbolKind::kTuplet, voice);
    if (state == nullptr) return CBeatCounter(1, 1);
    return static_cast<const CNiffSymbolStateTuplet*>(state)->factor();
}
