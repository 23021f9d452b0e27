// INTERIM: track view services the frame's commands call, until joining notes
// is built.  Each notes its call
// (app/interim_calls.h) and changes nothing else, except where said.
// User-interface thread.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"
#include "trackview/mouse_press.h"
#include "trackview/note_commands.h"
#include "trackview/track_commands.h"
#include "trackview/track_creation.h"
#include "trackview/view_keys.h"

void JoinNotes();
