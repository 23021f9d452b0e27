// The score reader: walks one staff's element stream from a start element,
// decodes each element and calls one virtual operation per element kind.
// Every consumer of the score that needs musical time derives from it (the
// export passes, the score index, the look-aheads, the transposer).
//
// The base keeps a musical clock (ReaderClock), pads every bar to its time
// signature with rests at the bar end, and offers every reading event to the
// open spanning-symbol states it owns.  One read() covers one system: the
// base stops at the end of a system, at a page mark and at the end of the
// score.  The walk is bounded by the stream's length: reaching the end acts
// as the end-of-score mark, and an element that runs past it throws.
//
// Readers are local objects of one command on the user-interface thread; the
// score model must not change under a running read (except the stream being
// rewritten in place by the transposer).
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <memory>

#include "export/descriptions/description_items.h"
#include "export/reader/records.h"
#include "export/reader/symbol_states.h"
#include "export/values/beat_counter.h"

using TimeSigQueue = std::deque<FileExporting::CTimeSig>;

// The reader's musical clock.  Times are fractions of a whole note; positions
// count from the start of the current bar.
struct ReaderClock {
    struct Voice {
        CBeatCounter pending;   // longest length output at position, not yet added
        CBeatCounter position;  // where that output starts
    };

    CBeatCounter barStart;
    FileExporting::CTimeSig timeSig;
    CBeatCounter position{-1, 1};  // -1/1: nothing placed since the reset
    Voice voices[4];
    int32_t lastVoice = -1;
    int32_t lastTag = -1;
    int32_t barNumber = 1;
    TimeSigQueue queue;  // one signature per coming bar; 0/1 keeps the current one

    // Everything but the time signature and the queue back to the start.
    void reset();
    void popTimeSig();
    void nextBar();
    // The voice (or all, -1) starts again where the last element started.
    void syncVoice(int32_t voice);
    void setPending(int32_t voice, int32_t tag, const CBeatCounter& length);
    void commit(int32_t voice, bool chord);
    bool fitsInBar(const CBeatCounter& length) const;
    CBeatCounter lastEnd() const;
};

// True when a bar is open at a system's end: something was placed, voice 0
// or 1 reaches past the bar's start, and the bar has content.
bool BarIsUnfinished(const ReaderClock& clock, bool barHasContent);

class CGYReader {
public:
    CGYReader();
    CGYReader(const CGYReader& other);
    CGYReader& operator=(const CGYReader&) = delete;
    virtual ~CGYReader();

    // Refuses (CNiffWriterError, after storing the values) a staff outside
    // 0..g_staffCount-1 and an element pointer outside that staff's stream.
    void setSource(const uint8_t* element, int32_t staff);
    // Takes over another reader's open states (cloned), counters, clock,
    // flags and staff, but not its source.
    void copyState(const CGYReader& other);
    // Walks from the source start until the stop flag is set; the first
    // skipCount elements are stepped over without any call.
    void read(int32_t skipCount);

    // The virtual operations, in slot order.
    virtual void reset(const TimeSigQueue& queue);
    virtual void preRead();
    virtual void endBar(int32_t code);
    virtual void onStartRepeat(int32_t code);
    virtual void onScoreEnd();
    virtual void readNotehead(const ExportChord& chord, int32_t head);
    virtual void onTuplet(const TupletRecord& tuplet);
    virtual void onSlur(const SlurRecord& slur);
    virtual void onValuePair();
    virtual void onLineValue12(uint8_t value);
    virtual void onLineValue10(uint8_t value);
    virtual void setPartLabel(CNiffDescriptionText* item, const WCHAR* label);
    virtual void setLyricTarget(CNiffDescriptionText* item);
    virtual void onHairpin(const CNiffDescriptionHairpin& hairpin);
    virtual void readClef(int32_t shape, int32_t staffStep, int32_t octave);
    virtual void readKeySig(int32_t key);
    virtual void readTimeSig(const FileExporting::CTimeSig& timeSig, bool implied);
    virtual void onSystemEnd();
    virtual void onPageMark();
    virtual void readChord(const ExportChord& chord);
    virtual void readStem(const ExportChord& chord);
    virtual void readRest(const RestRecord& rest);
    virtual void onText(CNiffDescriptionText* item);
    virtual void onPositionPair(int32_t x, int32_t y);
    virtual void advance(int32_t voice, bool chord);
    virtual void outputStem(const ExportChord& chord);
    virtual void outputRest(const RestRecord& rest);
    virtual void outputNotehead(const ExportChord& chord, int32_t head);
    virtual void setPosition(const CBeatCounter& position);
    virtual void onStemEvent(CNiffEventOnReadStem& event);
    virtual void fireEvent(const CNiffEvent& event);
    virtual void newTupletState(const TupletRecord& tuplet);
    virtual void newSlurState(const SlurRecord& slur);
    // True only in the NIFF symbol writer: the decoders then run the costly
    // look-aheads that only it needs.
    virtual bool tracksSymbols() const;
    // The NIFF writer's current lyric line; null elsewhere.
    virtual const void* currentLyricLine() const;
    virtual void readTuplet(const uint8_t* element);
    virtual void readSlur(const uint8_t* element);
    virtual void readGuitarChord(const uint8_t* element);
    virtual void readGuitarGrid(const uint8_t* element);
    virtual void endBarPlain();
    // True in readers that take every chord and rest whether it fits or not.
    virtual bool skipsBarEnd() const;

    // Scales length by the voice's open tuplet, makes it pending in the
    // clock and marks the system started.
    void commitOutput(int32_t voice, int32_t tag, const CBeatCounter& length);
    // First open state of that kind and voice, or null.
    CNiffSymbolState* FindOpenState(SymbolKind kind, int32_t voice) const;
    // The factor of the voice's open tuplet, 1/1 without one.
    CBeatCounter tupletFactor(int32_t voice) const;
    // Appends a state to the open list; the reader owns it.
    void appendState(std::unique_ptr<CNiffSymbolState> state);
    // Deletes every open state (each tells its handler).
    void dropStates();
    size_t openStateCount() const { return openStates_.size(); }

    // Where the walk stands and what it has passed.
    ReaderClock clock;
    const uint8_t* sourceStart = nullptr;
    const uint8_t* currentElement = nullptr;
    uint8_t stop = 0;
    uint8_t systemStarted = 0;
    uint8_t pitchedClef = 0;
    int32_t beamIds = 0;
    int32_t tupletIds = 0;
    int32_t slurIds = 0;
    int32_t tieIds = 0;
    int32_t hairpinIds = 0;
    int32_t staff = 0;
    uint8_t skipNotes = 0;
    uint8_t barHasContent = 0;
    // Notes, rests and spanning marks left out because they did not fit into
    // their bar, so that an exporter can tell the user.  Never reset.
    int32_t skippedElements = 0;

protected:
    // Element decoders called by read().
    void readClefElement(const uint8_t* element);
    void readChordElement(const uint8_t* element);
    void readRestElement(const uint8_t* element);
    void readLineElement(const uint8_t* element);
    void readTextElement(const uint8_t* element);
    // Lets the item parse the element, hands it to onText and deletes it.
    void passText(const uint8_t* element, std::unique_ptr<CNiffDescriptionText> item);

private:
    // Length of the element at at, bounded by the staff's stream; 0 at the
    // stream's end.  Throws for an element that runs past the end.
    int32_t elementLength(const uint8_t* at) const;
    void dispatch(const uint8_t* element);
    void dispatchMark(const uint8_t* element);
    // The fit test on a copy of this reader; false sets skipNotes.
    bool placeAndFit(bool sameTime, int32_t voice, const CBeatCounter& length);

    std::list<std::unique_ptr<CNiffSymbolState>> openStates_;
};
