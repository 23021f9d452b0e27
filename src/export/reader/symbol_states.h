// Spanning symbols in progress (beams, tuplets, slurs, ties, hairpins) and
// the reading events offered to them.
//
// A reader keeps its open states in a list and offers each step of its walk
// to them as an event; a state decides from the events where the symbol's
// nodes are, writes its NIFF chunk at each node through the current NIFF
// storage, and answers false when it is finished, whereupon the reader
// destroys it.  Destroying a state tells its handler; look-ahead readers
// attach handlers of their own to measure a symbol before it is written.
//
// States are owned by one reader (cloned when the reader is copied); a
// handler must outlive every state that points at it.  User-interface thread.
#pragma once

#include <cstdint>
#include <memory>

#include "export/descriptions/description_items.h"
#include "export/values/beat_counter.h"

class CNiffSymbolState;

// Told about one state's nodes and end.
class CNiffSymbolEventHandler {
public:
    virtual ~CNiffSymbolEventHandler() = default;
    virtual void closed() { isClosed = true; }
    // Nothing in the export calls it.
    virtual void unexpected() { throw CNiffWriterError(0, 0); }
    virtual void nodeAdded() {}
    virtual void elapsed(const CBeatCounter&) {}

    bool isClosed = false;
};

// Keeps the last elapsed time of a slur: how far it reaches.
class CNiffSymbolMeasure : public CNiffSymbolEventHandler {
public:
    void elapsed(const CBeatCounter& time) override { measured = time; }
    CBeatCounter measured;
};

// Counts a state's nodes until it closes.
class CNiffNodeCounter : public CNiffSymbolEventHandler {
public:
    void nodeAdded() override {
        if (!isClosed) ++count;
    }
    int32_t count = 0;
};

enum class SymbolKind : int32_t { kBeam = 0, kTuplet = 1, kSlur = 2, kTie = 3, kHairpin = 4 };

class CNiffEventOnReadStem;
class CNiffEventOnReadNotehead;
class CNiffEventOnReadRest;
class CNiffEventOnOutputStem;
class CNiffEventOnOutputNotehead;
class CNiffEventOnOutputRest;

class CNiffSymbolState {
public:
    // Throws CNiffWriterError for 0 expected nodes.
    CNiffSymbolState(int32_t id, uint8_t expectedNodes);
    // Tells the handler that the state is closed.
    virtual ~CNiffSymbolState();

    // A copy whose handler is the copy's own.
    virtual std::unique_ptr<CNiffSymbolState> clone() const = 0;
    virtual int32_t voice() const = 0;
    virtual bool concernsVoice(int32_t voice) const { return voice == this->voice(); }
    virtual SymbolKind kind() const = 0;

    // Read events: true to stay open.
    virtual bool onPreReadNewBlock() { return true; }
    virtual bool onEndOfBar() { return true; }
    virtual bool onReadStem(const CNiffEventOnReadStem&) { return true; }
    virtual bool onReadNotehead(const CNiffEventOnReadNotehead&) { return true; }
    virtual bool onReadRest(const CNiffEventOnReadRest&) { return true; }
    // Output events: write the chunk when the output is one of the nodes.
    virtual void onOutputStem(const CNiffEventOnOutputStem&) {}
    virtual void onOutputNotehead(const CNiffEventOnOutputNotehead&) {}
    virtual void onOutputRest(const CNiffEventOnOutputRest&) {}

    // Tag 18 with the id; on the first node also tag 28 with the node count.
    virtual void writeTags();
    // Throws CNiffWriterError when complete; true while nodes remain.
    virtual bool addNode();
    virtual bool complete() const { return nodesSoFar >= expectedNodes; }

    void setHandler(CNiffSymbolEventHandler* newHandler) { handler = newHandler; }

    int32_t id;
    uint8_t expectedNodes;
    uint8_t nodesSoFar = 0;
    CNiffSymbolEventHandler* handler;
    CNiffSymbolEventHandler ownHandler;

protected:
    CNiffSymbolState(const CNiffSymbolState& other);
};

class CNiffSymbolStateBeam : public CNiffSymbolState {
public:
    CNiffSymbolStateBeam(int32_t id, int32_t voice, uint8_t chordCount);
    std::unique_ptr<CNiffSymbolState> clone() const override;
    int32_t voice() const override { return voice_; }
    SymbolKind kind() const override { return SymbolKind::kBeam; }
    bool onReadStem(const CNiffEventOnReadStem& event) override;
    void onOutputStem(const CNiffEventOnOutputStem& event) override;

private:
    int32_t voice_;
};

class CNiffSymbolStateTuplet : public CNiffSymbolState {
public:
    CNiffSymbolStateTuplet(int32_t id, const TupletRatio& ratio, uint8_t shape, int32_t voice,
                           uint8_t noteCount);
    std::unique_ptr<CNiffSymbolState> clone() const override;
    int32_t voice() const override { return voice_; }
    SymbolKind kind() const override { return SymbolKind::kTuplet; }
    bool onPreReadNewBlock() override;
    bool onEndOfBar() override { return false; }
    bool onReadStem(const CNiffEventOnReadStem& event) override;
    bool onReadRest(const CNiffEventOnReadRest& event) override;
    void onOutputStem(const CNiffEventOnOutputStem& event) override;
    void onOutputRest(const CNiffEventOnOutputRest& event) override;

    // span x ratio denominator / ratio numerator.
    CBeatCounter factor() const;

    TupletRatio ratio;  // notated total N and sounding span S
    uint8_t shape;
    CBeatCounter remaining;
    CBeatCounter pendingConsumption;

private:
    void consume(const CBeatCounter& duration);
    void writeNode();
    int32_t voice_;
};

class CNiffSymbolStateSlur : public CNiffSymbolState {
public:
    CNiffSymbolStateSlur(int32_t id, const CBeatCounter& span, int32_t voice);
    std::unique_ptr<CNiffSymbolState> clone() const override;
    int32_t voice() const override { return voice_; }
    SymbolKind kind() const override { return SymbolKind::kSlur; }
    bool onPreReadNewBlock() override;
    bool onReadStem(const CNiffEventOnReadStem& event) override;
    bool onReadRest(const CNiffEventOnReadRest& event) override;
    void onOutputStem(const CNiffEventOnOutputStem& event) override;
    void onOutputRest(const CNiffEventOnOutputRest& event) override;

    CBeatCounter span;
    CBeatCounter remaining;
    uint8_t pendingNode = 0;

protected:
    // The slur's and the hairpin's shared node rule.
    void measure(const CBeatCounter& duration);
    virtual void writeNode();

private:
    int32_t voice_;
};

class CNiffSymbolStateTie : public CNiffSymbolState {
public:
    // voice -1 means any voice.
    CNiffSymbolStateTie(int32_t id, int32_t voice, int32_t pitchKey);
    std::unique_ptr<CNiffSymbolState> clone() const override;
    int32_t voice() const override { return voice_; }
    bool concernsVoice(int32_t voice) const override;
    SymbolKind kind() const override { return SymbolKind::kTie; }
    bool onPreReadNewBlock() override;
    bool onReadStem(const CNiffEventOnReadStem& event) override;
    bool onReadNotehead(const CNiffEventOnReadNotehead& event) override;
    bool onReadRest(const CNiffEventOnReadRest&) override { return false; }
    void onOutputNotehead(const CNiffEventOnOutputNotehead& event) override;
    virtual int32_t pitchKey() const { return pitchKey_; }

    int32_t stemsSeen = 0;
    uint8_t matched = 0;

private:
    int32_t voice_;
    int32_t pitchKey_;
};

class CNiffSymbolStateHairpin : public CNiffSymbolStateSlur {
public:
    CNiffSymbolStateHairpin(int32_t id, const CNiffDescriptionHairpin& item);
    std::unique_ptr<CNiffSymbolState> clone() const override;
    SymbolKind kind() const override { return SymbolKind::kHairpin; }

    CNiffDescriptionHairpin item;

protected:
    void writeNode() override;
};

// Reading events.  offer() gives the event to one state and returns whether
// the state stays open.
class CNiffEvent {
public:
    virtual ~CNiffEvent() = default;
    virtual bool offer(CNiffSymbolState& state) const { return visit(state); }
    virtual int32_t voice() const { return -1; }
    virtual bool visit(CNiffSymbolState& state) const = 0;
};

// Events of one voice: a state of another voice is kept without a visit.
class CNiffEventOnSpecificVoice : public CNiffEvent {
public:
    explicit CNiffEventOnSpecificVoice(int32_t eventVoice) : voice_(eventVoice) {}
    bool offer(CNiffSymbolState& state) const override {
        return state.concernsVoice(voice_) ? visit(state) : true;
    }
    int32_t voice() const override { return voice_; }

private:
    int32_t voice_;
};

class CNiffEventPreReadNewBlock : public CNiffEvent {
public:
    bool visit(CNiffSymbolState& state) const override { return state.onPreReadNewBlock(); }
};

class CNiffEventOnEndOfBar : public CNiffEvent {
public:
    bool visit(CNiffSymbolState& state) const override { return state.onEndOfBar(); }
};

class CNiffEventOnReadStem : public CNiffEventOnSpecificVoice {
public:
    CNiffEventOnReadStem(int32_t eventVoice, const CBeatCounter& length, bool isBeamed,
                         bool isBeamStart, uint8_t chordCount, bool isGrace)
        : CNiffEventOnSpecificVoice(eventVoice < 0 ? 0 : eventVoice),
          duration(isGrace ? CBeatCounter() : length),
          beamed(isBeamed),
          beamStart(isBeamStart),
          beamChordCount(chordCount),
          grace(isGrace) {}
    bool visit(CNiffSymbolState& state) const override { return state.onReadStem(*this); }

    CBeatCounter duration;
    bool beamed;
    bool beamStart;
    uint8_t beamChordCount;
    bool grace;
};

class CNiffEventOnReadNotehead : public CNiffEventOnSpecificVoice {
public:
    CNiffEventOnReadNotehead(int32_t eventVoice, int32_t step, int32_t key, bool isSmall,
                             bool isGrace)
        : CNiffEventOnSpecificVoice(eventVoice),
          staffStep(step),
          pitchKey(key),
          small(isSmall),
          grace(isGrace) {}
    bool visit(CNiffSymbolState& state) const override { return state.onReadNotehead(*this); }

    int32_t staffStep;
    int32_t pitchKey;
    bool small;
    bool grace;
};

class CNiffEventOnReadRest : public CNiffEventOnSpecificVoice {
public:
    CNiffEventOnReadRest(int32_t eventVoice, const CBeatCounter& length)
        : CNiffEventOnSpecificVoice(eventVoice), duration(length) {}
    bool visit(CNiffSymbolState& state) const override { return state.onReadRest(*this); }

    CBeatCounter duration;
};

class CNiffEventOnOutputStem : public CNiffEventOnSpecificVoice {
public:
    CNiffEventOnOutputStem(int32_t eventVoice, bool isBeamed, bool isGrace)
        : CNiffEventOnSpecificVoice(eventVoice), beamed(isBeamed), grace(isGrace) {}
    bool visit(CNiffSymbolState& state) const override {
        state.onOutputStem(*this);
        return true;
    }

    bool beamed;
    bool grace;
};

class CNiffEventOnOutputNotehead : public CNiffEventOnSpecificVoice {
public:
    CNiffEventOnOutputNotehead(int32_t eventVoice, int32_t step, int32_t key, bool isSmall)
        : CNiffEventOnSpecificVoice(eventVoice), staffStep(step), pitchKey(key), small(isSmall) {}
    bool visit(CNiffSymbolState& state) const override {
        state.onOutputNotehead(*this);
        return true;
    }

    int32_t staffStep;
    int32_t pitchKey;
    bool small;
};

class CNiffEventOnOutputRest : public CNiffEventOnSpecificVoice {
public:
    explicit CNiffEventOnOutputRest(int32_t eventVoice) : CNiffEventOnSpecificVoice(eventVoice) {}
    bool visit(CNiffSymbolState& state) const override {
        state.onOutputRest(*this);
        return true;
    }
};

// NIFF tag numbers the states write.
enum : uint8_t {
    kNiffTagId = 18,
    kNiffTagNumberOfNodes = 28,
    kNiffTagFirstNode = 44,
    kNiffTagTupletDescription = 45,
};
