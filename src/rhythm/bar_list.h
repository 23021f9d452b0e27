// The notation model of the current track: one NotationBar per bar, each
// holding the INote and IRest items of all staff parts and voices of that bar.
// Made from the notes' stored parts after every edit (BarList::rebuild), or
// from note events when the rhythm pass re-notates a range of bars
// (BarList::buildBar, then BarList::notateRange writes the items back into the
// notes).
//
// A process-wide singleton (g_barList, made by BarList_Get).  It runs on the
// thread of its caller (the user-interface thread, or the wave-data thread
// at the end of an analysis) and has no lock: two passes or rebuilds must
// never run at once.  Callers hold g_modelMutex where the model says so.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "rhythm/bar_voice_state.h"
#include "rhythm/metre_tree.h"
#include "rhythm/notation_items.h"

// One bar of the notation model.  Owns its items.
class NotationBar {
public:
    NotationBar(uint32_t barIndex, double startTime, double endTime);

    // Items from the stored parts of the bar.
    void fill();
    // Items from the note events of the bar.
    void fillFromNotes(BarVoiceState& state);
    // Closes every voice that had an event at the bar end and joins beams.
    void finish(BarVoiceState& state, const LastVoiceEvent (&last)[kVoiceKeys]);
    // Commits every item; 0 when any of them failed.
    int32_t commitAll(uint32_t firstBar, uint32_t lastBar);

    // Look-ups by the staff part and voice of each item's note.
    INotation* firstItemOf(uint32_t staffPart, uint32_t voice) const;
    INotation* lastItemOf(uint32_t staffPart, uint32_t voice) const;
    INote* lastNoteOf(uint32_t staffPart, uint32_t voice) const;
    bool hasNoteOf(uint32_t staffPart, uint32_t voice) const;
    // Debug text of every item, one line each.
    void toText(std::string& out) const;

    ItemList items;
    uint32_t unitsPerWhole = 0;
    uint32_t unitsPerBar = 0;
    int32_t commitResult = 1;
    uint32_t barIndex = 0;
    double startTime = 0.0;
    double endTime = 0.0;

private:
    void joinBeams();
};

class BarList {
public:
    BarList() = default;
    ~BarList();
    BarList(const BarList&) = delete;
    BarList& operator=(const BarList&) = delete;

    // Replaces every bar with bars made from the stored parts.  Returns the
    // bars in the list (low 32 bits) and the track's bar count (high 32 bits).
    uint64_t rebuild();
    // Notates bar b from note events with the pass's metre tree and puts it
    // into the list.  Returns 0.
    int32_t buildBar(uint32_t bar, MetreTree& tree, int32_t numerator, int32_t denominator);
    // Puts bar into the list at index i: a note tied over the bar line is
    // joined with its continuation in an earlier bar, and a voice with nothing
    // in the bar gets a whole-bar rest.
    void insertBar(std::unique_ptr<NotationBar> bar, uint32_t index);
    // The rhythm pass builds bars one by one in order from bar `first`, over
    // notes that do not change before notateRange: between these two calls
    // insertBar looks voices up in tables instead of scanning every earlier
    // bar and note (same answers).  A build out of that order drops them.
    void beginBuilds(uint32_t first);
    void endBuilds();
    // Writes the items of bars first..last into the notes after they were
    // built (extend: the range runs to the end of the track).  Returns 0.
    int32_t notateRange(uint32_t extend, uint32_t first, uint32_t last);
    // The nearest bar before index with an item of (staffPart, voice); -1.
    int32_t previousBarWith(uint32_t index, uint32_t staffPart, uint32_t voice) const;
    // Appends to the last note of (staffPart, voice) in bar `earlier` the
    // whole bars between and the first note of the voice in `later`.
    void mergeTiedNote(uint32_t earlier, NotationBar& later, uint32_t laterIndex,
                       uint32_t staffPart, uint32_t voice);
    // Debug text of every bar.
    void toText(std::string& out) const;

    std::vector<std::unique_ptr<NotationBar>> bars;
    std::vector<uint32_t> pending;  // bars whose commit failed
    uint32_t firstNote = 0;
    uint32_t lastNote = 0;

private:
    // Look-ups that stay valid while a rebuild puts its bars in, in order,
    // over notes that do not change: they give the same answers as the scans.
    struct RebuildIndex;
    int32_t previousBarOfKey(uint32_t index, uint32_t staffPart, uint32_t voice) const;
    RebuildIndex* rebuildIndex_ = nullptr;
    RebuildIndex* buildIndex_ = nullptr;  // owned; rebuildIndex_ while in use
    uint32_t nextBuild_ = 0;
};

// The singleton; null until BarList_Get makes it.
extern BarList* g_barList;
// Creates g_barList when missing and returns it.
BarList* BarList_Get();

// Removes from notes firstNote..lastNote the stored parts of bars
// firstBar..lastBar (with extend, of every bar from firstBar on); whole-bar
// rest runs are cut around the range.
void ClearNotatedBars(uint32_t firstNote, uint32_t lastNote, uint32_t firstBar, uint32_t lastBar,
                      uint32_t extend);

// Whether every voice in use has notes in bar a (and, with checkPrevious, a
// note item there and in the bar before); see BackOffToSettledBar.
bool IsBarSettled(uint32_t bar, bool checkPrevious);
// Moves first back to a bar where every voice in use sounds, as in the bar
// before it, so that a re-notation picks up from settled voices.
void BackOffToSettledBar(uint32_t& first);
// Moves last on to a bar where every voice in use ends with a note (or to
// the last bar).
void AdvanceToSettledBar(uint32_t& last);

// Frees the pass state, the notation context and the bar list; each is made
// again on next use.
void ResetRhythmState();
