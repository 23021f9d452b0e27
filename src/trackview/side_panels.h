// The side panel of the pitch pane (the note-filter tab strip and the
// instrument list) and the translucent shapes behind the panel's tab, the
// status text and the track label.  Drawn on g_hdcCurrent inside the
// painter; user-interface thread.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"
#include "render/drawing/primitives.h"

struct MouseEvent;

// The tab strip of the side panel at (x, y), `width` wide, showing value.
// INTERIM: the side panel is not built; draws nothing.
void DrawPanelTabs(int32_t group, int32_t x, int32_t y, int32_t width, int32_t value);
// The instrument list panel with its bottom right corner at (x, y); fills its
// hit rectangles.
// INTERIM: the side panel is not built; draws nothing.
void DrawInstrumentPanel(int32_t x, int32_t y);

// Shapes behind the note-filter tab (right edge x, top y, width), the status
// text (right edge x, baseline band ending at y, width) and the track label
// (right edge x, top y, width): translucent fills of alpha 0xC0 (blended
// toward white without transparencies).
// INTERIM: plain rectangles until the view's other half gives their outline.
void DrawNoteFilterTabShape(Graphics* graphics, int32_t x, int32_t y, int32_t width);
void DrawStatusTextShape(Graphics* graphics, int32_t x, int32_t y, int32_t width);
void DrawLabelShape(Graphics* graphics, int32_t x, int32_t y, int32_t width);

// Hands a press on the view's icon buttons or panels to them (secondary: the
// press started a drag).  True when it was used.
// INTERIM: the panels are not built; uses nothing.
bool ApplyViewPanelClick(const MouseEvent* event, BOOL secondary);
