// The recording level meter: a floating pane ("MVMeter") that shows the
// levels of the recent capture blocks as a row of coloured bars, a caption
// naming the input, and in the input-assistant modes the state of the live
// note output.
//
// Everything here runs on the user-interface thread: the capture pump writes
// the history between the meter's paints, and the paint takes g_paintMutex
// (tried without waiting) through the window procedure.
#pragma once

#include <cstdint>

// Full scale of a level (the capture pump's scale).
constexpr uint32_t kMeterLevelMax = 255;
// Room for the history of the shortest recording latency the analysis allows
// (256 frames at 22050 Hz, about 0.0116 s: 1,022 to 1,023 blocks in the
// meter's 0.371 s window).
constexpr int32_t kMeterHistoryCapacity = 1024;

// Levels 0..kMeterLevelMax of the recent capture blocks, oldest first; the
// first g_meterLevelCount entries are in use (1 .. kMeterHistoryCapacity).
extern uint32_t g_meterLevels[kMeterHistoryCapacity];
extern int32_t g_meterLevelCount;
// Centisecond clock (Clock_Centiseconds) when the meter was last shown, and
// of the last level at or above 3/8 of full scale.
extern int32_t g_meterShownClock;
extern int32_t g_meterLoudClock;
// The user clicked the meter: the recording hint is no longer drawn.
extern uint8_t g_meterHintDismissed;

// Blocks in the meter's window for a recording latency in seconds:
// trunc(0.371 / latency x 32), halved while an audio file is opened, kept
// within 1 .. kMeterHistoryCapacity.  A latency of 0 or less (or not a
// number) counts as the shortest one the analysis allows.
int32_t MeterHistoryLength(double latencySeconds, bool openingFile);

// Shows the meter when the "MV Display Meter Window" setting is on and the
// window exists but is hidden: empties the history, notes the time, sets the
// caption, shows it without activating it and paints it at once.
void ShowLevelMeter();
// Sets the meter's caption from the input in use (plug-in, file, MIDI
// keyboard or capture device).
void UpdateMeterCaption();
// Shifts the history by one and stores the newest capture level (clamped to
// full scale) last; notes a loud level and invalidates a visible meter.  The
// capture pump calls it once per captured block.
void PushMeterLevel(uint32_t level);
