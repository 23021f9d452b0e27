// The voice state of one bar being notated from note events: for each staff
// part and voice it follows the note starts and ends through grid frames (the
// bar's straight grid or one-beat tuplet windows), makes rests for the gaps,
// pairs starts with ends into INote items and closes every voice at the bar
// end.  Made and freed by one bar build; rhythm pass thread only.
#pragma once

#include <cstdint>

#include "rhythm/notation_items.h"

// Per-voice state is kept for 2 staff parts x 4 voices (VoiceSlot).
constexpr int kVoiceKeys = 8;

struct LinkHolder {
    uint32_t bar = 0;
    uint32_t units = 0;
    VoiceLinks links;
};

struct BarVoiceState {
    // A state for bar `bar` of [barStart, barEnd] with U units per bar: every
    // voice starts with straight frames and an empty link holder.
    BarVoiceState(int32_t numerator, int32_t denominator, uint32_t bar, double barStart,
                  double barEnd, uint32_t unitsPerBar);

    int32_t numerator;
    int32_t denominator;
    uint32_t bar;
    double barStart;
    double barEnd;
    uint32_t unitsPerBar;
    double secondsPerUnit;
    GridFrame previous[kVoiceKeys];
    GridFrame current[kVoiceKeys];
    LinkHolder holders[kVoiceKeys];
    double previousEventTime[kVoiceKeys] = {};
    double lastEventTime[kVoiceKeys] = {};
    // Items made by the last event; the bar takes them after each event.
    ItemList items;
};

// The last event of one voice in a bar.
struct LastVoiceEvent {
    bool seen = false;
    uint32_t note = 0;
    bool isStart = false;  // the note still sounds at the bar end
};

// A start (isStart 1) or end (0) of note n, whose staff part and voice have a
// VoiceSlot; events of other notes are ignored.
void NoteEvent(BarVoiceState& state, uint32_t n, uint32_t isStart);
// Chooses the frame of an event.  False keeps the current tuplet window.
bool FrameForEvent(BarVoiceState& state, uint32_t n, uint32_t isStart, GridFrame& out);
// Ends every voice that had an event at the bar end.
void CloseVoices(BarVoiceState& state, const LastVoiceEvent (&last)[kVoiceKeys]);
// An INote of note n over span of a straight bar, open on both sides: a
// stretch where the note sounds but none of its events lies.
std::unique_ptr<INotation> OpenNoteOver(GridSpan span, uint32_t bar, uint32_t note, double time);
