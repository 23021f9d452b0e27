// The track view's one entry for mouse buttons: presses, double clicks and
// drag starts that the shell's click dispatch hands on (y grows upwards).
// From the hover state, the button code and Ctrl, Shift and Alt it selects
// notes, bars, tracks and time ranges, picks up and drops a time range, opens
// the Notes and Project popups and the instrument dialog, creates a note, or
// starts one of the drags of edit_drags.h.  User-interface thread; holds
// g_modelMutex while it changes the model and releases it before it returns,
// tracks a menu, changes track or installs a drag.
#pragma once

#include <cstdint>

struct MouseEvent;

// True only when a navigation handle was followed.
bool OnWaveviewButtonDown(const MouseEvent* event);
// The last event handed to the track view and how many (the drag loop's tests
// read them).
extern MouseEvent g_lastWaveviewClick;
extern int32_t g_waveviewClickCount;
// Bar-line drags begun while the project has a single track (the Transcribe
// command reads it).
extern int32_t g_barDragCount;
