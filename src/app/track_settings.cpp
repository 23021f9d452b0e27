// The track part's values in "General settings" and "Global settings", and
// the preferences it takes back.
#include <cmath>

#include "app/globals.h"
#include "app/program_entry.h"
#include "app/registry_store.h"
#include "app/resources/string_ids.h"
#include "app/track_part.h"
#include "devices/audio_state.h"
#include "devices/live_output.h"
#include "devices/run_end_services.h"
#include "model/globals.h"
#include "render/render.h"
#include "trackview/level_meter.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/file.h"
#include "unicode/utils/icons.h"
#include "unicode/utils/message.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"

// The initial values from here to g_sameInstrumentAllTracks repeat the defaults that the two
// loaders use for a missing value, so a change to one belongs in both places.
float g_pluginLatency = 2.0f;
uint8_t g_vstRhythmAnalysis = 0;
uint8_t g_drawSmoothLines = 1;
uint8_t g_drawGradients = 1;
int32_t g_recordingDevice = 0;
int32_t g_midiInputDevice = 0;
uint8_t g_recordFromMidiKeyboard = 0;
int32_t g_metronomeTempo = 120;

uint32_t g_noteScaleMode = 32;
int32_t g_meterWidth = 400, g_meterHeight = 256;
int32_t g_meterOffsetX = 200, g_meterOffsetY = -78;
uint8_t g_meterAnchor = 2;
uint8_t g_showSpeedWarning = 1;
uint8_t g_boostSpeed = 0;
uint8_t g_displayMeterWindow = 1;
uint8_t g_trackSaveFilter = 0;
WCHAR g_trackSaveDirectory[MAX_PATH];
uint8_t g_trackSaveTiming = 0;
uint8_t g_midiDriverDisabled = 0;
uint8_t g_sameInstrumentAllTracks = 0;
uint8_t g_trackPrefsChanged[2];
float g_captureOutputDelay = 2.0f;

namespace {

// Brings the answer to exactly 0 or 1 for the byte-sized flags.
uint8_t TrackFlag(HKEY key, const WCHAR* name, bool defaultValue) {
    return RegReadBool(key, name, defaultValue) ? 1 : 0;
}

// The casts keep the bit pattern, so a stored -1 comes back as 4294967295. For the note and scale
// modes an upper limit alone therefore catches negative values too.
uint32_t TrackUnsigned(HKEY key, const WCHAR* name, uint32_t defaultValue) {
    return static_cast<uint32_t>(RegReadDword(key, name, static_cast<int32_t>(defaultValue)));
}

// A missing value and a stored 0 both give 4, so neither part of a time signature is ever 0. The
// cut to 16 bits comes first, so a stored 65536 also counts as 0 and gives 4.
uint16_t TimeSigPart(HKEY key, const WCHAR* name) {
    const uint16_t value = static_cast<uint16_t>(RegReadDword(key, name, 4));
    return value == 0 ? 4 : value;
}

// Rounds instead of truncating: 1.8 held as a float is slightly below 1.8, so truncation would
// store 1799 and the delay would shrink by a millisecond. Rounding stores 1800, which reads back
// as the same float.
int32_t Milliseconds(float seconds) {
    return static_cast<int32_t>(std::lround(static_cast<double>(seconds) * 1000.0));
}

// "<documents>\Melvanta Documents", made when missing; false when the
// documents folder is unknown.
bool DefaultTrackSaveFolder() {
    WCHAR documents[MAX_PATH];
    HRESULT found = SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, documents);
    // S_FALSE means that the folder id is valid but the folder does not exist. The older call then
    // gets one try, without creating the folder; other failures give up at once.
    if (found == S_FALSE)
        found = SHGetSpecialFolderPathW(nullptr, documents, CSIDL_PERSONAL, FALSE) ? S_OK : E_FAIL;
    if (found != S_OK) return false;
    WCHAR name[MAX_PATH];
    LoadLibraryText(IDS_DOCUMENTS_FOLDER, name, MAX_PATH);
    WCHAR folder[MAX_PATH];
    // The path is built in a local buffer, so a failed step leaves g_trackSaveDirectory as it was.
    if (!Text_Copy(folder, MAX_PATH, documents) || !Text_Append(folder, MAX_PATH, u"\\") ||
        !Text_Append(folder, MAX_PATH, name))
        return false;
    Text_Copy(g_trackSaveDirectory, MAX_PATH, folder);
    g_errorBlock.number = 0;
    g_errorBlock.message[0] = 0;
    // The result is not looked at, as the folder may already exist; the directory stays set either
    // way.
    UniMkdir(g_trackSaveDirectory);
    return true;
}

}  // namespace

void LoadTrackGeneralSettings() {
    HKEY key = OpenSettingsKey(u"General settings");
    // When the section cannot be opened, the settings keep the values they had.
    if (!key) {
        g_quit = 1;
        return;
    }
    // The store holds whole milliseconds and the program seconds: 2000 becomes 2.0.
    g_liveOutputDelay = static_cast<float>(TrackUnsigned(key, u"MV MIDI driver latency", 2000)) /
                        1000.0f;
    g_pluginLatency =
        static_cast<float>(TrackUnsigned(key, u"MV VST plugin latency", 2000)) / 1000.0f;
    g_vstRhythmAnalysis = TrackFlag(key, u"MV VST Rhythm Analysis", false);
    g_drawSmoothLines = TrackFlag(key, u"MV Draw smooth lines", true);
    g_translucentDrawing = TrackFlag(key, u"MV Draw transparencies", true);
    g_drawGradients = TrackFlag(key, u"MV Draw gradients", true);
    g_recordingDevice = RegReadDword(key, u"MV Recording Device", 0);
    g_midiInputDevice = RegReadDword(key, u"MV MIDI Recording Device", 0);
    g_recordFromMidiKeyboard = TrackFlag(key, u"MV Use MIDI Recording Device", false);
    g_newTrackFlagsMode = RegReadDword(key, u"MV Metronome state", 1);
    g_metronomeTempo = RegReadDword(key, u"MV Metronome tempo", 120);
    // Covers zero and negative values too: 29 becomes 120, 30 stays. There is no upper limit here.
    if (g_metronomeTempo < 30) g_metronomeTempo = 120;
    g_newTrackTimeSigNumerator = TimeSigPart(key, u"MV Timesig Top");
    g_newTrackTimeSigDenominator = TimeSigPart(key, u"MV Timesig Bottom");
    g_newTrackTimeSigSymbol = static_cast<uint8_t>(RegReadDword(key, u"MV Timesig Type", 0));
    // Only into a track that exists; otherwise the first track made takes them.
    if (g_currentTrack >= 0 && g_currentTrack < kMaxTracks &&
        static_cast<uint32_t>(g_currentTrack) < g_trackCount) {
        // The counterpart of SaveTrackGeneralSettings, which takes the signature from the current
        // track, so both ends need the same three fields.
        TrackRecord& track = g_tracks[g_currentTrack];
        track.timeSigNumerator = g_newTrackTimeSigNumerator;
        track.timeSigDenominator = g_newTrackTimeSigDenominator;
        track.timeSigSymbol = g_newTrackTimeSigSymbol;
    }
    // A null name closes the section opened above.
    OpenSettingsKey(nullptr);
}

void LoadTrackGlobalSettings() {
    HKEY key = OpenSettingsKey(u"Global settings");
    if (!key) {
        g_quit = 1;
        return;
    }
    // Set, not read: each load starts at mode 1, whatever the last save wrote.
    g_playbackMode = 1;
    g_noteMode = TrackUnsigned(key, u"MV Note Mode", 4);
    g_scaleMode = TrackUnsigned(key, u"MV Scale Mode", 32);
    g_noteScaleMode = TrackUnsigned(key, u"MV Note Scale Mode", 32);
    if (g_playbackMode > 2) g_playbackMode = 1;
    // An out-of-range note mode returns to its default of 4. The scale mode differs: a missing
    // value gives 32, while a stored 40 gives 16.
    if (g_noteMode > 8) g_noteMode = 4;
    if (g_scaleMode > 32) g_scaleMode = 16;
    g_meterWidth = RegReadDword(key, u"MV Meter width", 400);
    g_meterHeight = RegReadDword(key, u"MV Meter height", 256);
    g_meterOffsetX = RegReadDword(key, u"MV Meter x-offset", 200);
    g_meterOffsetY = RegReadDword(key, u"MV Meter y-offset", -78);
    g_meterAnchor = static_cast<uint8_t>(RegReadDword(key, u"MV Meter anchor", 2));
    Text_Copy(g_defaultTrackName, kTrackNameLength,
              RegReadString(key, u"MV Default Instrument", u"Piano"));
    g_showSpeedWarning = TrackFlag(key, u"Show MVSpeedWarning dialog", true);
    g_boostSpeed = TrackFlag(key, u"MV Boost speed", false);
    g_recordFormatIndex = RegReadDword(key, u"MV Input wave quality", 1);
    g_displayMeterWindow = TrackFlag(key, u"MV Display Meter Window", true);
    g_trackSaveFilter = static_cast<uint8_t>(RegReadDword(key, u"MV Save Filter", 0));
    Text_Copy(g_trackSaveDirectory, MAX_PATH, RegReadString(key, u"MV Save Directory", u""));
    // With no directory stored, the default folder becomes the current one, and the next
    // SaveTrackGlobalSettings stores it like a chosen one.
    if (!g_trackSaveDirectory[0] && !DefaultTrackSaveFolder())
        Text_Copy(g_trackSaveDirectory, MAX_PATH, RegReadString(key, u"MV Save Directory", u""));
    g_trackSaveTiming = static_cast<uint8_t>(RegReadDword(key, u"MV Save Timing", 0));
    g_midiDriverDisabled = TrackFlag(key, u"MV MIDI Driver Disabled", false);
    // This must come before the plug-in test below. A disabled driver clears both device flags,
    // but a plug-in session then sets g_midiDeviceActive again: with both conditions true, the
    // mode ends at 0 and the device active.
    if (g_midiDriverDisabled) {
        g_midiDeviceMode = 0;
        g_midiDeviceActive = 0;
    }
    if (g_pluginSession) g_midiDeviceActive = 1;
    g_sameInstrumentAllTracks = TrackFlag(key, u"MV Same Instrument All Tracks", false);
    OpenSettingsKey(nullptr);
}

void SaveTrackGeneralSettings() {
    HKEY key = OpenSettingsKey(u"General settings");
    if (!key) {
        g_quit = 1;
        return;
    }
    // Stored so that the delay chosen in the preferences survives a restart.
    RegWriteDword(key, u"MV MIDI driver latency", Milliseconds(g_liveOutputDelay));
    RegWriteDword(key, u"MV VST plugin latency", Milliseconds(g_pluginLatency));
    RegWriteBool(key, u"MV VST Rhythm Analysis", g_vstRhythmAnalysis);
    RegWriteBool(key, u"MV Draw smooth lines", g_drawSmoothLines);
    RegWriteBool(key, u"MV Draw transparencies", g_translucentDrawing);
    RegWriteBool(key, u"MV Draw gradients", g_drawGradients);
    RegWriteDword(key, u"MV Recording Device", g_recordingDevice);
    RegWriteDword(key, u"MV MIDI Recording Device", g_midiInputDevice);
    RegWriteBool(key, u"MV Use MIDI Recording Device", g_recordFromMidiKeyboard);
    RegWriteDword(key, u"MV Metronome state", g_newTrackFlagsMode);
    RegWriteDword(key, u"MV Metronome tempo", g_metronomeTempo);
    // The current track's own signature takes precedence; the new-track values are stored only
    // when no existing track is current. A track in 3/4 is thus saved as 3 and 4 even if new
    // tracks are set to 4/4.
    uint16_t top = g_newTrackTimeSigNumerator;
    uint16_t bottom = g_newTrackTimeSigDenominator;
    uint8_t type = g_newTrackTimeSigSymbol;
    if (g_currentTrack >= 0 && g_currentTrack < kMaxTracks &&
        static_cast<uint32_t>(g_currentTrack) < g_trackCount) {
        const TrackRecord& track = g_tracks[g_currentTrack];
        top = track.timeSigNumerator;
        bottom = track.timeSigDenominator;
        type = track.timeSigSymbol;
    }
    RegWriteDword(key, u"MV Timesig Top", top);
    RegWriteDword(key, u"MV Timesig Bottom", bottom);
    RegWriteDword(key, u"MV Timesig Type", type);
    OpenSettingsKey(nullptr);
}

// Names and value kinds must match LoadTrackGlobalSettings, or a value falls back to its default
// at the next load. The unsigned modes are written as signed numbers with the same bits, which
// TrackUnsigned reverses.
void SaveTrackGlobalSettings() {
    HKEY key = OpenSettingsKey(u"Global settings");
    if (!key) {
        g_quit = 1;
        return;
    }
    RegWriteDword(key, u"MV Note Mode", static_cast<int32_t>(g_noteMode));
    RegWriteDword(key, u"MV Scale Mode", static_cast<int32_t>(g_scaleMode));
    RegWriteDword(key, u"MV Note Scale Mode", static_cast<int32_t>(g_noteScaleMode));
    RegWriteDword(key, u"MV Meter width", g_meterWidth);
    RegWriteDword(key, u"MV Meter height", g_meterHeight);
    RegWriteDword(key, u"MV Meter x-offset", g_meterOffsetX);
    RegWriteDword(key, u"MV Meter y-offset", g_meterOffsetY);
    RegWriteDword(key, u"MV Meter anchor", g_meterAnchor);
    RegWriteString(key, u"MV Default Instrument", g_defaultTrackName);
    RegWriteBool(key, u"Show MVSpeedWarning dialog", g_showSpeedWarning);
    RegWriteBool(key, u"MV Boost speed", g_boostSpeed);
    RegWriteDword(key, u"MV Input wave quality", g_recordFormatIndex);
    RegWriteBool(key, u"MV Display Meter Window", g_displayMeterWindow);
    RegWriteDword(key, u"MV Save Filter", g_trackSaveFilter);
    RegWriteString(key, u"MV Save Directory", g_trackSaveDirectory);
    RegWriteDword(key, u"MV Save Timing", g_trackSaveTiming);
    RegWriteBool(key, u"MV MIDI Driver Disabled", g_midiDriverDisabled);
    RegWriteBool(key, u"MV Same Instrument All Tracks", g_sameInstrumentAllTracks);
    // For outside readers only; never read back.
    RegWriteDword(key, u"MV Playback Mode", static_cast<int32_t>(g_playbackMode));
    RegWriteBool(key, u"MV MIDI Driver Active", g_midiDeviceActive != 0);
    RegWriteBool(key, u"MV Application Active", g_applicationMode != 0);
    OpenSettingsKey(nullptr);
}

// Which controls are read depends on g_applicationMode: the drawing switches when it is set, the
// rhythm analysis and the output delay when not. The settings of the other branch keep their
// values and are saved unchanged. The meter switch is read in both cases.
void ApplyPreferences() {
    if (g_trackPrefsChanged[0]) ShowMessageId(10337);
    if (g_trackPrefsChanged[1]) ShowMessageId(10346);
    if (g_applicationMode) {
        g_drawSmoothLines = Icon_GetSelect(120) ? 1 : 0;
        g_translucentDrawing = Icon_GetSelect(121) ? 1 : 0;
        g_drawGradients = Icon_GetSelect(122) ? 1 : 0;
        // Repaints so that the new drawing choices show at once, without erasing the background
        // first; a hidden or closed window is left alone.
        if (IsRealHandle(g_hwndWaveview) && IsWindow(g_hwndWaveview) &&
            IsWindowVisible(g_hwndWaveview))
            InvalidateRect(g_hwndWaveview, nullptr, FALSE);
    } else {
        g_vstRhythmAnalysis = Icon_GetSelect(129) ? 1 : 0;
        const float position = static_cast<float>(Icon_GetSelect(124));
        // Each slider step adds 0.025 s to a base of 1.8 s, before clamping: position 0 gives 1.8
        // s, 8 gives 2.0 s and 128 gives 5.0 s.
        const float delay = ClampOutputDelay(position * 3.2f / 128.0f + 1.8f);
        g_liveOutputDelay = delay;
        // Clearing the stop bit reads and rewrites the whole word, so without the mutex a bit set
        // by another thread in between would be lost. The handle is null when the mutexes have not
        // been created, and then the bit is cleared without a lock.
        if (g_liveNoteQueueMutex) WaitForSingleObject(g_liveNoteQueueMutex, INFINITE);
        g_liveNoteQueueWord &= ~kLiveNoteOutStop;
        if (g_liveNoteQueueMutex) ReleaseMutex(g_liveNoteQueueMutex);
        g_captureOutputDelay = delay < 2.0f ? delay : 2.0f;
        if (g_hwndMeter && IsWindow(g_hwndMeter) && IsWindowVisible(g_hwndMeter))
            InvalidateRect(g_hwndMeter, nullptr, FALSE);
    }
    const uint8_t meter = Icon_GetSelect(123) ? 1 : 0;
    // Compared before the new value overwrites the old one; afterwards the change could no longer
    // be seen.
    const bool changed = meter != g_displayMeterWindow;
    // Stored first: the meter shows itself only while the setting is on.
    g_displayMeterWindow = meter;
    // The meter window is touched only when the switch really changed while audio is being
    // recorded or opened or MIDI is being recorded. At other times only the setting changes.
    if (changed && (g_isRecording || g_isOpeningAudio || g_midiRecording)) {
        if (meter)
            ShowLevelMeter();
        else if (g_hwndMeter && IsWindow(g_hwndMeter) && IsWindowVisible(g_hwndMeter))
            ShowWindow(g_hwndMeter, SW_HIDE);
    }
    // Writes "General settings" only; g_displayMeterWindow belongs to "Global settings" and is
    // written by SaveTrackGlobalSettings.
    SaveTrackGeneralSettings();
}
