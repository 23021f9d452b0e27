// INTERIM: the in-view icon buttons' filling and click of the track view,
// until the shell's view-button issue builds them (HoverViewIconButtons is in
// app/score_view_services_interim.h).  User-interface thread.
#pragma once

#include <cstdint>

#include "app/view_buttons.h"

// Appends a 22 x 22 button of the command table's key at (x + 1, 1) in the
// group; count is in/out and stops at capacity.
// INTERIM: the record only (no icon, no tooltip tool).
void AddViewIconButton(ViewIconButton* buttons, int32_t* count, int32_t capacity, int group,
                       int x, int key);
// A released click over the view's buttons and side panels; true when one
// was under the pointer.
// INTERIM: there is nothing to click yet; false.
bool ApplyViewPanelClick(ViewIconButton* buttons, int32_t count, bool secondary);
