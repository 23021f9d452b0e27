// INTERIM: see frame_commands_interim.h.
#include "trackview/frame_commands_interim.h"

#include "app/globals.h"
#include "app/interim_calls.h"
#include "model/globals.h"
#include "trackview/trackview_state.h"

bool OnWaveviewKey(int32_t key) {
    NoteInterimCall("OnWaveviewKey", key);
    return true;
}
void StripTrackEnds() {
    NoteInterimCall("StripTrackEnds");
}
void DeleteSelectedTracks() {
    NoteInterimCall("DeleteSelectedTracks");
}
void TranscribeTracks() {
    NoteInterimCall("TranscribeTracks");
}
void JoinNotes() {
    NoteInterimCall("JoinNotes");
}
void QuantizePitch(bool sonivell) {
    NoteInterimCall("QuantizePitch", sonivell);
}
void FlattenPitch() {
    NoteInterimCall("FlattenPitch");
}
void SlideUp() {
    NoteInterimCall("SlideUp");
}
void SlideDown() {
    NoteInterimCall("SlideDown");
}
void AddVibrato() {
    NoteInterimCall("AddVibrato");
}
void ChangeVolumeDb(double decibels) {
    NoteInterimCall("ChangeVolumeDb", decibels);
}
void SetVolumePercent(int32_t percent) {
    NoteInterimCall("SetVolumePercent", percent);
}
void AdjustTiming() {
    NoteInterimCall("AdjustTiming");
}
