// Bar lines of the current track: found from the notes' onsets (an onset
// curve over the analysis frames, then bar by bar the strongest, steadiest
// four-bar chain), placed at the project tempo, or continued by repeating the
// last bar's length.  Results go to the current track's bar ends, bar count,
// rhythm start and time signature; bars are aligned to analysis frames and
// never exceed the 2048 bar ends a track holds.
//
// Threads and locks: called on the user-interface thread (the rhythm entry
// points) and on the wave-data thread (the end of an analysis run).  Each
// entry point writes the track's bars and notes under g_modelMutex, taken
// here (it is recursive, so callers that hold it may call); nothing here
// waits for another lock while holding it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32.h"
#include "rhythm/rhythm_basics.h"

// The onset curve of the current track: per analysis frame, the rises of the
// enabled harmonics' summed amplitude of every note's first pitch, spread
// over a triangular window of 25 ms either side.  Allocated with new[] (the
// caller deletes it with delete[]); null when the track has no frames or no
// memory.
double* ComputeOnsetStrength(uint32_t& length);

// Keeps bars 0..from-1 and finds the bar lines from there to the end of the
// notes.  flags: 0x4 no origin refit at bar 2; 0x200 the note order is left
// alone; 0x200000 limited (at least 4, at most 16 new bars, or 100 ms once 4
// are in).  useCached: use (and fill when missing) g_onsetStrength.  Returns
// 1, or 0 without an onset curve (no frames): the bars are then unchanged.
int32_t DetectBeatsAndBarlines(uint32_t from, uint32_t flags, bool useCached);
// Bar ends from index `from` on at the project tempo (a tempo of 0 or less
// counts as 120), until the bars cover the notes.  Returns 1.
int32_t PlaceBarlinesAtTempo(uint32_t from, uint32_t flags);
// Appends bars from index `from` on, each as long as the last bar (2 s
// without bars), until the bars cover the notes; nothing for a length of 0
// or less.
void RepeatLastBarLength(uint32_t from);

// One bar of a look-ahead chain.
struct BarChainEntry {
    float end;  // seconds
    float length;
    float strength;
};

// The state of one detection run on the current track.
class BeatTracker {
public:
    // Frames per analysis frame and the onset curve it reads (not owned).
    BeatTracker(double secondsPerFrame, const double* onset, uint32_t onsetLength);

    // Adds bars until the notes are covered (or the limits stop it).
    void track();
    // Searches the chains from bar start frame S with period P at level
    // `level` (0..3), with `known` bars before the chain, a minimum first
    // length (or, with fixedFirst, exactly P), and keeps the best leaf in
    // score, bestFirstEnd and best.
    void searchChain(int64_t S, int64_t P, int level, uint32_t known, int64_t minFirst,
                     bool fixedFirst, BarChainEntry (&chain)[4]);
    // Strength of a bar of n frames ending at frame E: the onsets at its bar
    // line and, by the metre, its half and quarter positions.
    double barLineStrength(int64_t E, int64_t n, bool firstBar) const;
    // True when a note of the last 32 ends after the last bar (or no bar yet).
    bool needsMoreBars() const;
    // Moves the rhythm start so that bar 0 is about as long as bar 1.
    void refitOrigin();
    // The first bar's start counts four times in its strength, so that the
    // bars found from bar 0 begin on the first note; a piece that opens with
    // a pickup then has every bar line a few counts (beats, eighths in
    // compound metres) late.  Moves every bar line back by the count that
    // makes the first bars' lines clearly strongest, and starts bar 0 a
    // whole bar before the new first bar line, so that the pickup is the end
    // of a full bar.  Returns the counts moved (0: none).
    int32_t rephaseBarLines();
    // The chain search settles bar by bar, and a first bar taken a beat or
    // two long drifts on from onset to onset (bars of 4.5 beats in 3/4 that
    // meet a note now and then).  Holds the opening bars found against every
    // steady grid of one bar length and phase; when a grid's lines are
    // clearly stronger, keeps its first two bar lines (bar 0 a whole bar
    // that a pickup ends) and drops the rest, to be found again from there.
    // Returns true when it did.
    bool reseedFromSteadyGrid();

    // Frame conversions of the track.
    int64_t frameOf(double seconds) const;
    int64_t lengthOf(double seconds) const;
    double timeOf(int64_t frame) const { return static_cast<double>(frame) * secondsPerFrame; }

    std::vector<float> start;
    std::vector<uint8_t> kept;
    std::vector<uint8_t> steady;
    const double* onset;
    uint32_t onsetLength;
    TimeSigPair signature{4, 4};
    std::vector<float> barEnds;
    float origin = 0.0f;
    float score = -1.0f;
    float bestFirstEnd = 0.0f;
    BarChainEntry best[4] = {};
    std::vector<BarChainEntry> history;  // first bars of the last accepted chains
    bool limited = false;
    uint32_t index = 0;
    // The processor clock in milliseconds that limits an interactive run.
    long (*clock)() = &Clock;
    double secondsPerFrame;

private:
    double onsetAt(int64_t frame) const;
    int32_t beats() const;
};
