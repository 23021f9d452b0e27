// INTERIM: see frame_commands_interim.h.
#include "trackview/frame_commands_interim.h"

#include "app/globals.h"
#include "app/interim_calls.h"
#include "model/globals.h"
#include "trackview/trackview_state.h"

// Only records the call through NoteInterimCall; no note is joined or changed.
void JoinNotes() {
    NoteInterimCall("JoinNotes");
}
