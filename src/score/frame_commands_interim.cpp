// The page-image services (score/frame_commands_interim.h).
#include "score/frame_commands_interim.h"

#include "app/globals.h"
#include "app/interim_calls.h"
#include "score/render_services.h"

int32_t g_pageZoomPercent = 100;
uint8_t g_pageZoomFits = 0;
int32_t g_locatedStaffCount = 0;

// The commands below pass their own name to NoteInterimCall and leave the three globals above
// unchanged.
void ShowPageImagePane() {
    NoteInterimCall("ShowPageImagePane");
}
int32_t ComputeFitZoomPercent() {
    return 75;
}
// The zoom is read when the call is made, so g_pageZoomPercent has to be set beforehand.
void ApplyPageZoom() {
    NoteInterimCall("ApplyPageZoom", g_pageZoomPercent);
}
void RotatePageHalf() {
    NoteInterimCall("RotatePageHalf");
}
void RotatePageQuarter(bool clockwise) {
    NoteInterimCall("RotatePageQuarter", clockwise);
}
void StopStaffLocateMode(bool) {
    NoteInterimCall("StopStaffLocateMode");
}
