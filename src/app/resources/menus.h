// The frame's menus (105 track window, 107 no document, 110 score window),
// the accelerator table 130, and the icons and bitmaps the shell loads.
#pragma once

constexpr unsigned kMenuTracks = 105;
constexpr unsigned kMenuNoDocument = 107;
constexpr unsigned kMenuScore = 110;
constexpr unsigned kAcceleratorTable = 130;

// Registers the menus and the accelerator table with the resource loader.
void RegisterMenusAndKeys();
// Registers the shell's icons and bitmaps (files under the resource folder).
void RegisterImages();
// The toolbar buttons' icons, face bitmaps, labels and help texts
// (app/toolbar_table.cpp).
void RegisterToolbarResources();
