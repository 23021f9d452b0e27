#include "engine/instrument_recognition.h"

// INTERIM: instrument recognition is not built yet; the notes keep no
// candidates.
void ClearNoteInstrumentCandidates() {}
// INTERIM: instrument recognition is not built yet.
void RunInstrumentFingerprinting() {}
