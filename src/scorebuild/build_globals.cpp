/*
 * Holds the shared state of a score build and decides which tracks take part in it. The track test
 * reads the rescore and hidden-track globals, so its answer changes as a build sets them. The
 * reset overwrites every global defined here, so values meant for a build must be set after it.
 */
#include "scorebuild/build_globals.h"

#include <algorithm>
#include <iterator>

#include "model/globals.h"

uint8_t g_scoreFromTracks;
double g_staffHeightMm = 6.0;
uint8_t g_voiceCounts[kStaffHalfSlots];
uint32_t g_scoreStaffCount;
uint32_t g_scoreVoiceCount;
int32_t g_staffNumberOfPart[kStaffHalfSlots];
int32_t g_staffRecordOfPart[kStaffHalfSlots];
int32_t g_tempoBpm = 120;
uint8_t g_rescoring;
uint8_t g_tracksNotated;
int32_t g_rescoreFirstTrack = -1;
int32_t g_chordTolerance;
int32_t g_layoutLeftPx;
double g_pageMargins[4];
uint8_t g_buildTrackAllHidden[kMaxTracks];

bool IsBuildTrack(int32_t track) {
    // The range test comes first because it guards both array reads.
    if (track < 0 || track >= kMaxTracks || (g_tracks[track].flags & kTrackAudioNotes) ||
        g_buildTrackAllHidden[track])
        return false;
    // When rescoring with a first track of 4, track 3 is refused and track 4 taken; -1 sets no
    // lower bound.
    return !g_rescoring || g_rescoreFirstTrack < 0 || track >= g_rescoreFirstTrack;
}

void ResetBuildGlobals() {
    g_scoreFromTracks = 0;
    g_staffHeightMm = 6.0;
    std::fill(std::begin(g_voiceCounts), std::end(g_voiceCounts), uint8_t{1});
    g_scoreStaffCount = 0;
    g_scoreVoiceCount = 0;
    std::fill(std::begin(g_staffNumberOfPart), std::end(g_staffNumberOfPart), 0);
    // -1 marks no staff record, since 0 is a valid index.
    std::fill(std::begin(g_staffRecordOfPart), std::end(g_staffRecordOfPart), -1);
    g_tempoBpm = 120;
    g_rescoring = 0;
    g_tracksNotated = 0;
    g_rescoreFirstTrack = -1;
    g_chordTolerance = 0;
    g_layoutLeftPx = 0;
    std::fill(std::begin(g_pageMargins), std::end(g_pageMargins), 0.0);
    std::fill(std::begin(g_buildTrackAllHidden), std::end(g_buildTrackAllHidden), uint8_t{0});
}
