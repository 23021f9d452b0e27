// Instrument recognition of the notes of a track after an analysis run.
#pragma once

// Empties the candidates of chord entry 0 of every note of the current track.
void ClearNoteInstrumentCandidates();
// Recognises the instruments of every note of the current track's first note
// list (wave-data thread, after a finished run).
void RunInstrumentFingerprinting();
