// A whole transcription run without a display, for the developer tool and the
// tests: a WAV opened into a fresh current track through the real engine, and
// the notes it gave as text.
//
// Threads: the caller's thread drives the run (as the user-interface thread
// would) and waits for the wave-data thread to end.  Uses the model and the
// engine's globals: nothing else may run at the same time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/types.h"

// One sounding pitch of a note: each chord entry of note list 0.
struct SoundingPitch {
    double startSeconds;
    double endSeconds;
    int32_t midiPitch;  // the entry's representative pitch, rounded
    uint32_t level;
};

// Empties the model (but for the time signature a new track takes,
// g_newTrackTimeSigNumerator and the rest), makes track 0 current, sets the worker count (1 or 2) as
// the logical processor count, opens path for analysis and waits for the
// run's end.  False with the refusal's message text (or the error box of the
// run) in *error when a message box was shown.  The string table, the shared
// folder and the engine mutexes must be in place (TranscriptionStartUp).
// audioTrack: the track is made the audio track before the run, as opening
// a file in the window makes it (the note filter applies during the run's
// bar-line and instrument passes), named as the window names it.
bool TranscribeWaveFile(const WCHAR* path, int32_t workers, std::u16string* error,
                        bool audioTrack = false);
// The string table and the engine's start-up that the run needs.
void TranscriptionStartUp();

// The current track's list 0, one per chord entry, in list order; with a
// note sensitivity (0..100, as the track view's "Note sensitivity"), only the
// notes IsNoteShown shows with the filter set there.  -1: every line.
std::vector<SoundingPitch> SoundingPitches(int32_t sensitivity = -1);
// The same, one line per chord entry: start and end in
// seconds (six decimals), MIDI pitch and level, tab-separated, '.' as the
// decimal point, in list order.
std::string DumpSoundingPitches(int32_t sensitivity = -1);
// Every entry as DumpSoundingPitches writes it, with two more columns: the
// lowest sensitivity that shows its note (-1: none does) and the instrument
// id of the note's first candidate (-1: none).
std::string DumpFilterTable();
