// The application data that start-up prepares once, after the frame exists:
// the score model's work buffers and start state, the instrument-name texts
// and the MIDI playback objects with the list of output ports.
// User-interface thread, start-up and shut-down only.
#pragma once

// Sets g_quit (after its message) when a buffer cannot be allocated or a
// name file cannot be opened; what was loaded before stays until FreeAppData.
void InitAppData();
// Frees the work buffers and the name texts (shut-down).
void FreeAppData();
