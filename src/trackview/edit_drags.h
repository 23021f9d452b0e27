// The drags a press in the track view starts: the rubber band that selects
// notes or a time range, the pan that scrolls the view sideways, and the edit
// drag that moves notes, note edges, pitch traces, bar lines, the window
// divider, a track's lane and the level thresholds, one behaviour per
// g_dragMode.  The drag loop (unicode/utils/drag.h) calls the move callbacks
// on pointer moves and its 5 ms timer and the end callback once at the
// release, under the paint mutex, on the user-interface thread.  Each step
// reads the pointer from g_pointerX and g_pointerY (client, y down).
//
// The edit steps that change the model take g_modelMutex and release it
// before they return; so does the end callback.
#pragma once

#include "platform/win32/types.h"

void SelectRubberBandMove();
void SelectRubberBandEnd();
void PanDragMove();
void PanDragEnd();
void EditDragMove();
void EditDragEnd();
// Lets the next move step run whatever the clock says (a new drag begins).
void ResetDragStepClock();
// Frees the rubber band's kept copy of the note selection and, with keep,
// copies the present selection into a new one.
void SaveSelectionForBand(bool keep);
// Copies the kept selection back.
void RestoreSavedSelection();
