// INTERIM: see track_part_interim.h.
#include "app/track_part_interim.h"

#include "app/audio_part_interim.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/osapi.h"

uint8_t g_drawSmoothLines = 1;
uint8_t g_drawTransparencies = 1;
uint8_t g_drawGradients = 1;
double g_midiDriverLatency = 1.8;
uint8_t g_vstRhythmAnalysis = 1;
uint8_t g_displayMeterWindow = 1;
// Static storage, so both flags start at 0.
uint8_t g_trackPrefsChanged[2];

// With empty loaders the initial values above stay in force.
void LoadTrackGeneralSettings() {}
void LoadTrackGlobalSettings() {}
void SaveTrackGlobalSettings() {}
void SaveTrackGeneralSettings() {}

void StartAudioPart(bool) {
    BuildSineTableInterim();
}

void ShutdownAudioPart() {
    WCHAR backup[MAX_PATH];
    // The path buffer is uninitialised until SharedPath succeeds, so that test must come first. A
    // failed removal is ignored.
    if (SharedPath(backup, u"_MVBackupFile_") &&
        GetFileAttributesW(backup) != INVALID_FILE_ATTRIBUTES)
        UniRemove(backup);
}

void InitAppData() {}
