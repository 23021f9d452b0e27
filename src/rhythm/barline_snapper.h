// Re-quantising around one bar line while a track is recorded with bars at
// the project tempo: notes of the current track that start just before the
// new bar line are moved onto it (or have their start cut at it when they
// clearly cross it), and a note that ends just after it has its end cut there.
//
// Threads and locks: RequantiseAtBarline runs on the thread of the audio
// part's bar-adding step.  It holds g_barlineMutex (made once, on first use)
// for the whole call and changes the notes under g_modelMutex, taken after it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/types.h"

// Serialises RequantiseAtBarline; null until the first call makes it.
extern HANDLE g_barlineMutex;

// A failure inside the snapping; never leaves RequantiseAtBarline.
struct VstException {
    std::string message;
    std::string location;
};

// A time region around the bar line; see VstBarlineContainer.
struct VstBarlineRegion {
    int32_t kind;  // 0 .. 5, from the past to the future
    float start;
    float startTolerance;
    float end;
    float endTolerance;
    bool contains(float t) const;
};

struct BarlineEvent {
    uint32_t note;
    float time;     // the note's notated start or end
    float offset;   // bar-line time - time
    uint32_t type;  // 1 start, 2 end
    const VstBarlineRegion* region;
};

class VstBarlineContainer;

// The two events of one collected note.
struct VstBarlineEvents {
    uint32_t note;
    BarlineEvent* start;
    BarlineEvent* end;
    // Moves the note onto the bar line c (as far as the next note allows).
    bool shiftToBarline(float c, VstBarlineContainer& container);
    // Cuts the note's start at the bar line when enough of it follows.
    bool cutStartAtBarline(float c);
};

// Six regions around the bar line c of a bar of length L (q = L / 20):
// 0 before c - 4q, 1 up to c - 3q, 2 up to c, 3 up to c + 3q, 4 up to c + 4q,
// 5 after; and the start and end events of the notes near the line.
class VstBarlineContainer {
public:
    VstBarlineContainer(float barlineTime, float barLength);
    ~VstBarlineContainer() = default;
    VstBarlineContainer(const VstBarlineContainer&) = delete;
    VstBarlineContainer& operator=(const VstBarlineContainer&) = delete;

    // Adds the events of every note that starts after c - 4q or ends within
    // the four quanta either side of the line.  Throws VstException.
    void addNotes();
    // Throws VstException when no region holds the time.
    BarlineEvent* addEvent(uint32_t note, float time, uint32_t type);
    // Throws VstException when the note was not collected.
    VstBarlineEvents& Note(uint32_t note);
    bool hasNote(uint32_t note) const { return notes.count(note) != 0; }
    // Appends the events of a type in a region, in event order; returns how
    // many.
    uint32_t collect(int32_t kind, uint32_t type, std::vector<BarlineEvent*>& out) const;

    float barlineTime;
    float quantum;
    std::vector<std::unique_ptr<BarlineEvent>> events;
    std::map<uint32_t, std::unique_ptr<VstBarlineEvents>> notes;
    VstBarlineRegion regions[6];
};

class BarlineSnapper {
public:
    BarlineSnapper(float barlineTime, float barLength);
    // Applies the snapping rules to the collected notes.
    void run();

    float barlineTime;
    float barLength;
    std::unique_ptr<VstBarlineContainer> container;
};

// Releases the container of a snapper (after a failure too).
void ClearBarlineHolder(BarlineSnapper& snapper);

// Snaps the notes of the current track around the end of bar n.  Returns 0.
int32_t RequantiseAtBarline(uint32_t bar);
