// INTERIM: the shell's MIDI output settings read by the MIDI writers, defined
// here until the MIDI save options and the settings
// storage exist.  Bytes and numbers of the user-interface thread.
#pragma once

#include <cstdint>

#include "app/frame_window.h"
#include "app/score_dialogs.h"
#include "app/shell_settings.h"
#include "app/track_save.h"

// The reverb settings are the Reverb dialog's (app/score_dialogs.h).
// The Save As dialog's track choice is the tracks' saver's (app/track_save.h).
// The swing style (the frame's score tempo-scan option) is the frame's
// (app/frame_window.h).
// "Optimise MIDI for playback", "One voice per MIDI track" and "Playback
// Ignores repeats" are the shell's stored settings (app/shell_settings.h).
