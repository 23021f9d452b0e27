// The items of the per-bar notation model: one note's values in one bar
// (INote, possibly continued over later bars), the rests of one gap (IRest),
// the ends of a note as one bar sees them (LinkSide), the grid an end lies in
// (GridFrame: the straight grid of the bar or a one-beat tuplet window) and the
// items and waiting start sides of a frame or voice (VoiceLinks).
//
// Ownership: items are heap objects owned by one list at a time (a frame's or
// voice's VoiceLinks, the voice state, then the bar); they are moved, never
// shared.  Parts held by an item are the item's own: parts copied from the
// notes (rebuilding from stored parts) are deep copies, and whatever an item
// writes into a note is a deep copy too, so stored parts carrying extra
// blocks are never owned twice.  The notation pass itself never makes extras.
//
// Everything here works on the current track and runs on the rhythm pass's
// thread; no locking.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/records.h"
#include "rhythm/notation_context.h"

// The scalar description of a grid frame: the straight grid of a bar, or a
// one-beat tuplet window.  Spans are in frame units: bar units in a straight
// frame, notated units inside a tuplet window.
struct FrameShape {
    uint32_t tupletNormal = 1;  // 1 and 1: a straight frame
    uint32_t tupletActual = 1;
    int32_t startUnit = 0;   // bar units: the placed note (straight) or the window start
    int32_t unitLength = 0;  // bar units: the placed note's length or one beat
    double startTime = 0.0;
    double endTime = 0.0;
    int32_t beatUnits = 0;
    int32_t frameUnits = 0;
    double secondsPerUnit = 0.0;  // seconds per frame unit
    uint32_t closed = 1;
    int32_t currentStart = 0, currentLength = 0;
    int32_t previousStart = 0, previousLength = 0;
    uint32_t bar = 0;
    uint32_t note = 0;
    // Copied into every value made in the frame.
    uint8_t partNormal = 1;
    uint8_t partActual = 1;
    uint32_t tupletPosition = 0;  // 0 first, 1 inside, 2 last
    uint8_t tupletUnit = 0;

    bool isStraight() const { return tupletNormal == tupletActual; }
    // Sets the part attributes from the counts; the tuplet unit is the first
    // value that spells one tuplet note.
    void initialise();
    // Places note n: its start unit and length in the frame.  A straight
    // frame takes them as its placed note's; a tuplet window moves its current
    // span to the previous one.
    void place(uint32_t n);
    // 0 when the current span starts the frame, 2 when it ends it, else 1.
    uint32_t positionOf(int32_t start, int32_t length) const;
};

// One end of a note as one bar sees it.
struct LinkSide {
    int32_t spanStart = 0;
    int32_t spanLength = 0;
    uint32_t bar = 0;
    uint32_t note = 0;
    float time = 0.0f;
    uint32_t isStart = 0;
    uint32_t open = 0;  // incoming: began earlier; outgoing: goes on later
    FrameShape frame;
};

class INotation {
public:
    virtual ~INotation() = default;
    virtual bool noteIndex(uint32_t& index) const = 0;
    // Writes the item's parts into the notes; false when a rest no longer fits
    // its note.
    virtual bool commit(uint32_t firstBar, uint32_t lastBar) = 0;
    GridSpan span() const { return span_; }
    virtual bool isNote() const = 0;
    virtual bool startLink() const = 0;
    virtual bool endLink() const = 0;
    virtual bool isResolved() const = 0;
    virtual void toText(std::string& out) const = 0;

    // The note the item belongs to.
    uint32_t note() const {
        uint32_t index = 0;
        noteIndex(index);
        return index;
    }

protected:
    GridSpan span_{0, 0};
};

using ItemList = std::vector<std::unique_ptr<INotation>>;

// The items made so far and the start sides waiting for their end.
class VoiceLinks {
public:
    void addSide(const LinkSide& side, const FrameShape& frame);
    // Ends every remembered start at span (the start of a tuplet window): each
    // such note's item ends there and goes on; the starts are forgotten.
    void closeAll(GridSpan span);
    // Hands the items on, in the order they were made.
    void moveItems(ItemList& target);
    bool remembers(uint32_t note) const { return starts.count(note) != 0; }

    ItemList items;
    std::map<uint32_t, LinkSide> starts;  // by note index
    uint32_t units = 0;
};

struct GridFrame : FrameShape {
    // Handles a start or end of note n in this frame; returns the closed flag.
    uint32_t noteEvent(uint32_t n, uint32_t isStart);
    // Moves a tuplet window that is not closed to its end: a rest for the
    // remainder at a start event (attached to note n), an open end side for
    // the frame's note at an end event.
    void advanceToEnd(double eventTime, uint32_t isStart, uint32_t n);

    VoiceLinks links;
};

// A transient view of one stored part, for rebuilding a bar.
struct BarItem {
    const NoteRecord* note;
    uint32_t notFirst;
    uint32_t notLast;
    NotationPart part;  // shallow: still owned by the note
    uint32_t bar;
    uint32_t noteIndex;
    uint32_t isNote;
};

// One note in one bar.
class INote : public INotation {
public:
    // From the two ends met in the bar; makes the values.
    INote(const LinkSide& incoming, const LinkSide& outgoing);
    // From a stored note part.
    explicit INote(const BarItem& item);
    ~INote() override;
    INote(const INote&) = delete;
    INote& operator=(const INote&) = delete;

    bool noteIndex(uint32_t& index) const override;
    bool commit(uint32_t firstBar, uint32_t lastBar) override;
    bool isNote() const override { return true; }
    bool startLink() const override { return incoming.open != 0; }
    bool endLink() const override { return outgoing.open != 0; }
    bool isResolved() const override { return (!incoming.open && !outgoing.open) || resolved != 0; }
    void toText(std::string& out) const override;

    // Appends values for {start, length} with the given straight attributes;
    // used for whole bars a tied note sounds through.
    void appendWholeBar(uint32_t unitsPerBar, uint32_t bar);
    // Appends deep copies of another item's parts and part spans, as far as
    // they fit.
    void appendFrom(const INote& other);

    LinkSide incoming;
    LinkSide outgoing;
    int32_t resolved = 0;
    NotePartList parts;
    std::vector<GridSpan> partSpans;
    uint32_t noteIndex_ = 0;

private:
    void straightValues(GridSpan span, const FrameShape& frame);
    void tupletValues(GridSpan span, const FrameShape& frame);
};

// The rests of one gap, stored with the note that follows it.
class IRest : public INotation {
public:
    // From a stored rest part.
    explicit IRest(const BarItem& item);
    // The rest of a frame's current span.
    IRest(const FrameShape& frame, float time, uint32_t note);
    // A rest over span of a straight bar, or (open) a whole-bar rest that may
    // join a run of such rests.
    IRest(float time, GridSpan span, uint32_t open, uint32_t bar, uint32_t note);
    ~IRest() override;
    IRest(const IRest&) = delete;
    IRest& operator=(const IRest&) = delete;

    bool noteIndex(uint32_t& index) const override;
    bool commit(uint32_t firstBar, uint32_t lastBar) override;
    bool isNote() const override { return false; }
    bool startLink() const override { return false; }
    bool endLink() const override { return false; }
    bool isResolved() const override { return true; }
    void toText(std::string& out) const override;

    float time = 0.0f;
    uint32_t bar = 0;
    uint32_t noteIndex_ = 0;
    RestPartList parts;
    uint32_t open = 0;
};

// The stored parts of bar b over the shown notes of the current track: each
// note's rest parts, then its note parts.  Arrays counted -1 give none.
std::vector<BarItem> GatherBarItems(uint32_t bar);

// ---------------------------------------------------------------------------
// Access to the current track shared by the notation model.

// Note list 0 of the current track; null without a current track.
NoteList* CurrentNoteList();
// Note n of the current track; null when it does not exist.
NoteRecord* CurrentNote(uint32_t n);

// A copy of part with its own copies of the extra blocks.
NotationPart CopyPartDeep(const NotationPart& part);
// Inserts deep copies of add[0..addCount) into array[0..count) at position
// `at` and returns the new count.  What does not fit the capacity is
// dropped, latest positions first, and the extras of dropped stored parts are
// freed.
int32_t InsertPartsDeep(NotationPart* array, int32_t count, int32_t capacity, int32_t at,
                        const NotationPart* add, uint32_t addCount);
