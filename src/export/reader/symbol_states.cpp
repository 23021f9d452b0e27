/*
 * Follows spanning symbols through a reader's events and writes one NIFF chunk per node. For
 * tuplets, slurs, hairpins and ties, a read event marks the current element as a node, the output
 * event writes the chunk, and the next new block counts the node and may end the state. The chunk
 * is thus written before nodesSoFar rises, which is how the first node is recognised. Beams
 * instead count inside the read event. Only output events touch the NIFF storage, so a symbol can
 * be measured through its handler without writing.
 */
#include "export/reader/symbol_states.h"

#include "export/niff/niff_storage.h"

namespace {

// A chunk the kit fails to start is skipped with its fields and tags.
bool StartChunk(const char identifier[4]) {
    return RequireNiffStorage().chunkStart(identifier);
}

// The value goes out only if the tag was started; otherwise a stray byte would land in the chunk.
void WriteByteTag(uint8_t tag, uint8_t value) {
    NiffStorage& storage = RequireNiffStorage();
    if (storage.tagStart(tag)) storage.writeByte(value);
}

using FileExporting::IsZero;

}  // namespace

CNiffSymbolState::CNiffSymbolState(int32_t stateId, uint8_t expected)
    : id(stateId), expectedNodes(expected), handler(&ownHandler) {
    if (expected == 0) throw CNiffWriterError(0, 0);
}

// Progress is copied but the handler is not: sharing the pointer would report the copy's nodes to
// the original's watcher, or dangle once the original is gone.
CNiffSymbolState::CNiffSymbolState(const CNiffSymbolState& other)
    : id(other.id),
      expectedNodes(other.expectedNodes),
      nodesSoFar(other.nodesSoFar),
      handler(&ownHandler),
      ownHandler(other.ownHandler) {}

// Also runs when a symbol is dropped halfway, so closed() does not mean that every node was seen.
CNiffSymbolState::~CNiffSymbolState() {
    handler->closed();
}

void CNiffSymbolState::writeTags() {
    NiffStorage& storage = RequireNiffStorage();
    if (storage.tagStart(kNiffTagId)) storage.writeShort(static_cast<int16_t>(id));
    if (nodesSoFar == 0 && expectedNodes != 0 && storage.tagStart(kNiffTagNumberOfNodes)) {
        storage.writeShort(expectedNodes);
    }
}

// With 2 expected nodes the first call returns true and the second false; a third throws before
// the handler hears of it.
bool CNiffSymbolState::addNode() {
    if (complete()) throw CNiffWriterError(0, 0);
    handler->nodeAdded();
    ++nodesSoFar;
    return nodesSoFar < expectedNodes;
}

// Beams.

CNiffSymbolStateBeam::CNiffSymbolStateBeam(int32_t stateId, int32_t voice, uint8_t chordCount)
    : CNiffSymbolState(stateId, chordCount), voice_(voice) {}

std::unique_ptr<CNiffSymbolState> CNiffSymbolStateBeam::clone() const {
    return std::unique_ptr<CNiffSymbolState>(new CNiffSymbolStateBeam(*this));
}

bool CNiffSymbolStateBeam::onReadStem(const CNiffEventOnReadStem& event) {
    // Grace stems inside a beam are not counted as its chords.
    if (event.grace) return true;
    if (nodesSoFar >= expectedNodes) throw CNiffWriterError(0, 0);
    const bool open = addNode();
    // Only a chord with others still to come must be beamed; for the last one open is already
    // false.
    if (open && !event.beamed) throw CNiffWriterError(0, 0);
    return open;
}

void CNiffSymbolStateBeam::onOutputStem(const CNiffEventOnOutputStem& event) {
    if (event.grace) return;
    if (!event.beamed) throw CNiffWriterError(0, 0);
    if (!StartChunk("beam")) return;
    NiffStorage& storage = RequireNiffStorage();
    storage.writeByte(nodesSoFar);
    // The two bytes add up to expectedNodes - 1: with 3 expected and 1 counted they are 1 and 1.
    storage.writeByte(static_cast<uint8_t>(expectedNodes - nodesSoFar - 1));
    writeTags();
}

// Tuplets.

CNiffSymbolStateTuplet::CNiffSymbolStateTuplet(int32_t stateId, const TupletRatio& tupletRatio,
                                               uint8_t bracketShape, int32_t voice,
                                               uint8_t noteCount)
    : CNiffSymbolState(stateId, noteCount),
      ratio(tupletRatio),
      shape(bracketShape),
      remaining(tupletRatio.span),
      voice_(voice) {}

std::unique_ptr<CNiffSymbolState> CNiffSymbolStateTuplet::clone() const {
    return std::unique_ptr<CNiffSymbolState>(new CNiffSymbolStateTuplet(*this));
}

// For a notated total of 3/8 in a span of 1/4 this gives 1/4 x 8/3 = 2/3, so a written eighth
// lasts 1/12. A zero numerator throws, as it would become a denominator.
CBeatCounter CNiffSymbolStateTuplet::factor() const {
    if (ratio.ratio.numerator() == 0) throw CNiffWriterError(1, 4);
    return ratio.span.times(CBeatCounter(ratio.ratio.denominator(), ratio.ratio.numerator()));
}

// Grace stems arrive with zero duration and leave no node. The value is assigned, not added, so
// several timed elements before the next new block make one node.
void CNiffSymbolStateTuplet::consume(const CBeatCounter& duration) {
    if (IsZero(duration)) return;
    pendingConsumption = duration.times(factor());
}

bool CNiffSymbolStateTuplet::onReadStem(const CNiffEventOnReadStem& event) {
    consume(event.duration);
    return true;
}

bool CNiffSymbolStateTuplet::onReadRest(const CNiffEventOnReadRest& event) {
    consume(event.duration);
    return true;
}

void CNiffSymbolStateTuplet::writeNode() {
    if (IsZero(pendingConsumption) || !StartChunk("tupl")) return;
    NiffStorage& storage = RequireNiffStorage();
    if (nodesSoFar == 0 && storage.tagStart(kNiffTagTupletDescription)) {
        int16_t numerator = 0;
        int16_t denominator = 0;
        ratio.ratio.CBeatCounter::asShortPair(numerator, denominator);
        storage.writeRational(numerator, denominator);
        ratio.span.asShortPair(numerator, denominator);
        storage.writeRational(numerator, denominator);
        storage.writeByte(shape);
    }
    writeTags();
}

void CNiffSymbolStateTuplet::onOutputStem(const CNiffEventOnOutputStem&) {
    writeNode();
}

void CNiffSymbolStateTuplet::onOutputRest(const CNiffEventOnOutputRest&) {
    writeNode();
}

// Elapsed time, not the node count, ends the tuplet: three eighths of 1/12 take 1/4 down to 1/6,
// 1/12 and 0, and overshooting closes it too. addNode's answer is ignored, but it still throws for
// more nodes than expected.
bool CNiffSymbolStateTuplet::onPreReadNewBlock() {
    if (IsZero(pendingConsumption)) return true;
    remaining = remaining.minus(pendingConsumption);
    addNode();
    pendingConsumption = CBeatCounter();
    return remaining.compare(CBeatCounter()) == 2;
}

// Slurs and hairpins.

CNiffSymbolStateSlur::CNiffSymbolStateSlur(int32_t stateId, const CBeatCounter& slurSpan,
                                           int32_t voice)
    : CNiffSymbolState(stateId, 2), span(slurSpan), remaining(slurSpan), voice_(voice) {}

std::unique_ptr<CNiffSymbolState> CNiffSymbolStateSlur::clone() const {
    return std::unique_ptr<CNiffSymbolState>(new CNiffSymbolStateSlur(*this));
}

// Marks the first timed element and the one that uses up the span. With a span of 1/2 and
// quarters, the first quarter is a node as remaining still equals span, and the second is one as
// remaining reaches 0.
void CNiffSymbolStateSlur::measure(const CBeatCounter& duration) {
    if (IsZero(duration)) return;
    if (remaining.compare(span) == 0) pendingNode = 1;
    remaining = remaining.minus(duration);
    // compare gives 1 for below zero and 2 for above, so the handler never hears a time beyond the
    // span, while an overshoot still marks a node.
    const int sign = remaining.compare(CBeatCounter());
    if (sign != 1) handler->elapsed(span.minus(remaining));
    if (sign != 2) pendingNode = 1;
}

bool CNiffSymbolStateSlur::onReadStem(const CNiffEventOnReadStem& event) {
    measure(event.duration);
    return true;
}

bool CNiffSymbolStateSlur::onReadRest(const CNiffEventOnReadRest& event) {
    measure(event.duration);
    return true;
}

void CNiffSymbolStateSlur::writeNode() {
    if (!StartChunk("slur")) return;
    if (nodesSoFar == 0) WriteByteTag(kNiffTagFirstNode, 1);
    writeTags();
}

void CNiffSymbolStateSlur::onOutputStem(const CNiffEventOnOutputStem&) {
    if (pendingNode) writeNode();
}

void CNiffSymbolStateSlur::onOutputRest(const CNiffEventOnOutputRest&) {
    if (pendingNode) writeNode();
}

bool CNiffSymbolStateSlur::onPreReadNewBlock() {
    if (!pendingNode) return true;
    // Cleared so that the next element writes no chunk unless measure marks it again.
    pendingNode = 0;
    return addNode();
}

// The item's position serves as the span, and voice 0 means that other voices' events do not
// shorten it.
CNiffSymbolStateHairpin::CNiffSymbolStateHairpin(int32_t stateId,
                                                 const CNiffDescriptionHairpin& hairpin)
    : CNiffSymbolStateSlur(stateId, hairpin.position, 0), item(hairpin) {}

// Needed although the slur has a clone: the inherited one would slice the copy to a slur, which
// writes slur chunks.
std::unique_ptr<CNiffSymbolState> CNiffSymbolStateHairpin::clone() const {
    return std::unique_ptr<CNiffSymbolState>(new CNiffSymbolStateHairpin(*this));
}

void CNiffSymbolStateHairpin::writeNode() {
    if (!StartChunk("hrpn")) return;
    RequireNiffStorage().writeByte(item.type);
    if (nodesSoFar == 0) WriteByteTag(kNiffTagFirstNode, 1);
    writeTags();
}

// Ties.

CNiffSymbolStateTie::CNiffSymbolStateTie(int32_t stateId, int32_t voice, int32_t pitchKey)
    : CNiffSymbolState(stateId, 2), voice_(voice), pitchKey_(pitchKey) {}

std::unique_ptr<CNiffSymbolState> CNiffSymbolStateTie::clone() const {
    return std::unique_ptr<CNiffSymbolState>(new CNiffSymbolStateTie(*this));
}

bool CNiffSymbolStateTie::concernsVoice(int32_t voice) const {
    return voice_ == -1 || voice == -1 || voice == voice_;
}

// Lets one stem pass and closes at the second, grace stems included, whether or not a matching
// head was found.
bool CNiffSymbolStateTie::onReadStem(const CNiffEventOnReadStem&) {
    if (stemsSeen > 0) return false;
    ++stemsSeen;
    return true;
}

bool CNiffSymbolStateTie::onReadNotehead(const CNiffEventOnReadNotehead& event) {
    if (event.pitchKey == pitchKey() && !event.grace) matched = 1;
    return true;
}

// The head's read event must come first, since it sets matched; a head of this pitch output
// without it throws.
void CNiffSymbolStateTie::onOutputNotehead(const CNiffEventOnOutputNotehead& event) {
    if (event.pitchKey != pitchKey() || event.small) return;
    if (!matched) throw CNiffWriterError(0, 0);
    if (!StartChunk("tie ")) return;
    if (nodesSoFar == 0) WriteByteTag(kNiffTagFirstNode, 2);
    writeTags();
}

// The second matched head makes addNode return false, which ends the tie.
bool CNiffSymbolStateTie::onPreReadNewBlock() {
    if (!matched) return true;
    matched = 0;
    return addNode();
}
