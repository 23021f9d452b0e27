// Translucent panels the track view's painter draws over the view: the
// instrument panel (twelve instrument types to select, assign and switch on
// the current track), the "Note sensitivity" and "Minimum note duration"
// sliders, and the dark shapes behind the sliders, the corners and the
// view's icon buttons.  Drawing runs inside the painter, under its mutexes,
// with GDI+ on the buffer the Graphics wraps and GDI text on g_hdcCurrent;
// hover and clicks come through HoverViewIconButtons and ApplyViewPanelClick
// (app/view_buttons.h).  User-interface thread only.
//
// The panels' rectangles go into g_waveviewHitRects in the coordinates they
// were drawn in (the painter moves them to client pixels): kPanelRowsRect the
// instrument rows, kPanelSliderArea + i slider i's dark panel, and
// kPanelSliderTrack + i its track (left: the handle's x, right: the label's
// x, top and bottom: the track's ends).
#pragma once

#include <cstdint>

#include "render/drawing/primitives.h"

constexpr int kPanelRowsRect = 0;
constexpr int kPanelSliderArea = 1;
constexpr int kPanelSliderTrack = 3;
constexpr int kPanelInstrumentRows = 12;
// Instrument ids of the rows, top to bottom.
extern const uint16_t kPanelInstrumentIds[kPanelInstrumentRows];
// Slider maxima: note sensitivity 0..100, minimum note duration 0..4.
constexpr int32_t kSliderMaximum[2] = {100, 4};

// The instrument row under the pointer (-1 none) and where in the row:
// the marker (first 16 pixels) or the name.
extern int32_t g_hoverPanelInstrument;
// The slider under the pointer (0 note sensitivity, 1 minimum note duration,
// -1 none) and the value it points at; the threshold drags start from them.
extern int32_t g_hoverSlider;
extern int32_t g_hoverSliderValue;
extern uint8_t g_hoverPanelMarker;
extern uint8_t g_hoverPanelName;
// The minimum-note-duration step the slider shows (0..4).
extern int32_t g_minimumDurationStep;

// The instrument panel with its bottom right corner at (rightX, bottomY).
void DrawInstrumentPanel(int32_t rightX, int32_t bottomY, Graphics* graphics);
// Slider i's track and handle at value (0..its maximum) below the panel
// corner (x, y), with its label while hovered.
void DrawPanelTabs(int32_t slider, int32_t x, int32_t y, int32_t value, Graphics* graphics);
// The dark panel behind slider i; stores the slider's area.
void DrawSliderPanel(int32_t slider, int32_t x, int32_t y, Graphics* graphics);
// The dark corner behind the status text (right edge x, bottom y, width).
void DrawBottomCorner(int32_t x, int32_t y, int32_t width, Graphics* graphics);
// The light strip behind the track label (right edge x, top y, width).
void DrawTopStrip(int32_t x, int32_t y, int32_t width, Graphics* graphics);

// Hover over the panels at client point (x, y): sets the hovered slider and
// value (g_hoverSlider, g_hoverSliderValue) or the hovered instrument row;
// changed tells whether anything changed.  True when the pointer is over a
// slider or an instrument row.
bool HoverSidePanels(int32_t x, int32_t y, bool* changed);
// Forgets the panel hover (the pointer is over a button).
void ClearSidePanelHover(bool* changed);
// A click on the hovered panel element; false when none is hovered.
bool ApplySidePanelClick(bool secondary);
