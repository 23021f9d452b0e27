// Owner of the model's globals (see globals.h for locks and threads).
#include "model/globals.h"

#include <cstring>

// Reserves static storage for the model state with its start values, and offers one routine that
// puts those values back at run time. A default such as the tempo of 120 stands twice, in its
// definition and in Model_ResetGlobals, so a change has to be made in both places. Index variables
// start at -1 because 0 is a valid slot.
TrackRecord g_tracks[kMaxTracks];
uint32_t g_trackCount = 0;
int32_t g_currentTrack = -1;
uint8_t g_trackSelected[kMaxTracks];
uint8_t g_singleNoteList = 0;
WCHAR g_defaultTrackName[kTrackNameLength] = u"";
int32_t g_newTrackFlagsMode = 0;
uint16_t g_newTrackTimeSigNumerator = 4;
uint16_t g_newTrackTimeSigDenominator = 4;
uint8_t g_newTrackTimeSigSymbol = 0;
WAVEFORMATEX* g_waveFormat = nullptr;
WAVEFORMATEX g_defaultWaveFormat;
HANDLE g_modelMutex = nullptr;
HANDLE g_workFileNameMutex = nullptr;
int32_t g_currentNote = -1;
int32_t g_currentChordEntry = -1;
int32_t g_joinNote = -1;
uint32_t g_selectedNotes[kMaxSelectedNotes];
uint32_t g_selectedNoteCount = 0;
uint8_t g_timeSelMode = 0;
float g_timeSelStart = -1.0f;
float g_timeSelEnd = -1.0f;
uint32_t g_selectedBars[kMaxBars];
uint32_t g_selectedBarCount = 0;
int32_t g_songTempo = 120;
WCHAR g_documentPath[MAX_PATH];
WCHAR g_documentTitle[MAX_PATH];
WCHAR g_sourceTitles[kSourceTitleCount][MAX_PATH];
float g_noteFilterThreshold = 200.0f;
int32_t g_contourIdCounter = 0;

// Both mutex handles keep their values, so locks that already exist stay usable after a reset.
void Model_ResetGlobals() {
    std::memset(g_tracks, 0, sizeof g_tracks);
    g_trackCount = 0;
    g_currentTrack = -1;
    std::memset(g_trackSelected, 0, sizeof g_trackSelected);
    g_singleNoteList = 0;
    g_defaultTrackName[0] = 0;
    g_newTrackFlagsMode = 0;
    g_newTrackTimeSigNumerator = g_newTrackTimeSigDenominator = 4;
    g_newTrackTimeSigSymbol = 0;
    g_waveFormat = nullptr;
    std::memset(&g_defaultWaveFormat, 0, sizeof g_defaultWaveFormat);
    g_currentNote = -1;
    g_currentChordEntry = -1;
    g_joinNote = -1;
    // Clearing the count is enough: entries past it are stale and must not be read. The bar
    // selection below works the same way.
    g_selectedNoteCount = 0;
    g_timeSelMode = 0;
    g_timeSelStart = -1.0f;
    g_timeSelEnd = -1.0f;
    g_selectedBarCount = 0;
    g_songTempo = 120;
    g_documentPath[0] = g_documentTitle[0] = 0;
    for (WCHAR* title : g_sourceTitles) title[0] = 0;
    g_noteFilterThreshold = 200.0f;
    g_contourIdCounter = 0;
}
