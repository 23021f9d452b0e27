/*
 * Plays the tracks by writing them to a temporary MIDI file and handing that file to DirectMusic
 * as a segment. InitSegmentPlayer first builds the shared g_segmentPlayer without a port; the port
 * is then opened by a second call with selectPort or by ListMidiOutputPorts. PlayTrackMidi drives
 * the rest: it chooses between stop, pause, resume and start, writes the file, loads it, plays it
 * and sets the cursor and clock globals in centiseconds. A segment has to be loaded before it can
 * be played.
 */
#include "devices/midi_playback.h"

#include <cstring>
#include <string>

#include "app/shell_settings.h"
#include "devices/audio_state.h"
#include "devices/playback.h"
#include "devices/score_playback.h"
#include "devices/sound_messages.h"
#include "export/midi/track_midi_writer.h"
#include "model/bars.h"
#include "model/globals.h"
#include "model/timebase.h"
#include "model/tracks.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"
#include "unicode/utils/timers.h"

WCHAR g_midiOutPortNames[kMaxMidiOutPorts][256] = {};
GUID g_midiOutPortGuids[kMaxMidiOutPorts] = {};
int32_t g_midiOutPortCount = 0;
float g_midiOutputLatency = 0.01f;

namespace {

template <typename T>
void SafeRelease(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

bool Qualifies(const MidiPortInfo& info) {
    if (info.portClass != DMUS_PC_OUTPUTCLASS) return false;
    if (!(info.flags & (DMUS_PC_EXTERNAL | DMUS_PC_SOFTWARESYNTH))) return false;
    return std::strcmp(info.name, "Orlevant Melvanta") != 0;
}

void SetLatency(const MidiPortInfo& info) {
    g_midiOutputLatency = (info.flags & DMUS_PC_SOFTWARESYNTH) ? 0.04f : 0.01f;
}

// Takes the player apart in dependency order. Each part is tested, since InitSegmentPlayer may
// have failed halfway. The loader lets go of the segment before its own release, the performance
// outlives the segment because Unload needs it, and the port leaves the performance before
// CloseDown.
void FreePlayer(SegmentPlayer* player) {
    if (!player) return;
    if (player->loader) {
        if (player->segment) player->loader->ReleaseObjectByUnknown(player->segment);
        SafeRelease(player->loader);
    }
    SafeRelease(player->segmentState);
    SafeRelease(player->segmentState8);
    SafeRelease(player->audioPath);
    if (player->segment && player->performance) player->segment->Unload(player->performance);
    SafeRelease(player->segment);
    SafeRelease(player->dmusic);
    SafeRelease(player->dmusic8);
    if (player->performance) {
        if (player->port) player->performance->RemovePort(player->port);
        player->performance->CloseDown();
        SafeRelease(player->performance);
    }
    SafeRelease(player->port);
    CoUninitialize();
    delete player;
}

// IsPlaying answers S_FALSE, a success code, when the segment is not playing, so the test has to
// be against S_OK and not SUCCEEDED.
bool SegmentIsPlaying(SegmentPlayer* player) {
    return player && player->performance && player->segment &&
           player->performance->IsPlaying(player->segment, nullptr) == S_OK;
}

// Seconds of one bar at the song tempo in the current track's metre.
double BarSeconds() {
    double numerator = 4, denominator = 4;
    if (g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < g_trackCount &&
        g_tracks[g_currentTrack].timeSigDenominator) {
        numerator = g_tracks[g_currentTrack].timeSigNumerator;
        denominator = g_tracks[g_currentTrack].timeSigDenominator;
    }
    const double tempo = g_songTempo > 0 ? g_songTempo : 120;
    // The tempo counts quarter notes: 6/8 at 120 gives 6 * 4 / 8 = 3 quarters, and 3 * 60 / 120 =
    // 1.5 s.
    return numerator * 4 / denominator * 60 / tempo;
}

}  // namespace

bool SegmentFilePath(WCHAR* path) {
    return SharedPath(path, u"Temp0001.dat");
}

void DeleteSegmentFile() {
    WCHAR path[MAX_PATH];
    if (SegmentFilePath(path)) File_Delete(path);
}

// The global is cleared before the objects go, so functions here that test g_segmentPlayer find no
// player instead of a half-freed one. Without a player this just resets the play state.
void ReleaseSegmentPlayer() {
    SegmentPlayer* player = g_segmentPlayer;
    g_segmentPlayer = nullptr;
    g_segmentPlayState = 0;
    FreePlayer(player);
}

bool InitSegmentPlayer(bool selectPort) {
    if (!selectPort) {
        if (g_segmentPlayer) {
            if (SegmentIsPlaying(g_segmentPlayer)) StopMidiSegment(g_segmentPlayer);
            ReleaseSegmentPlayer();
        }
        // The braces zero the pointers, and the player is made global before its objects exist, so
        // that ReleaseSegmentPlayer can free whatever was created when a later step fails.
        SegmentPlayer* player = new SegmentPlayer{};
        CoInitialize(nullptr);
        g_segmentPlayer = player;
        bool ok = CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IDirectMusicLoader8,
                                   reinterpret_cast<void**>(&player->loader)) == S_OK;
        ok = ok && player->loader->EnableCache(CLSID_DirectMusicSegment, FALSE) >= 0;
        ok = ok && CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IDirectMusicPerformance8,
                                    reinterpret_cast<void**>(&player->performance)) == S_OK;
        ok = ok && player->performance->Init(&player->dmusic, nullptr, nullptr) == S_OK;
        ok = ok && player->dmusic &&
             player->dmusic->QueryInterface(IID_IDirectMusic8,
                                            reinterpret_cast<void**>(&player->dmusic8)) == S_OK;
        SafeRelease(player->dmusic);
        player->portShared = 0;
        if (!ok) ReleaseSegmentPlayer();
        return ok;
    }
    if (!g_segmentPlayer || !g_segmentPlayer->dmusic8) return false;
    if (g_midiPlaybackDevice < 0 || g_midiPlaybackDevice >= kMaxMidiOutPorts) return false;
    bool found = false;
    MidiPortInfo info{};
    for (uint32_t index = 0; GetMidiPortInfo(index, &info) == S_OK; ++index) {
        // Ports are matched by GUID because g_midiPlaybackDevice counts qualifying ports, while
        // index counts all enumerated ones. The GUID table is the one ListMidiOutputPorts fills.
        if (!Qualifies(info) || !(info.guid == g_midiOutPortGuids[g_midiPlaybackDevice])) continue;
        if (OpenMidiPort(&info) == S_OK) {
            SetLatency(info);
            found = true;
        }
    }
    return found;
}

// Rebuilds the name and GUID tables from slot 0, so a port's slot may change between calls. It
// refuses while the segment plays, since opening would replace the port in use. False is also the
// normal result when open is false.
bool ListMidiOutputPorts(bool open) {
    if (!g_segmentPlayer || !g_segmentPlayer->dmusic8 || SegmentIsPlaying(g_segmentPlayer))
        return false;
    g_midiOutPortCount = 0;
    bool opened = false;
    MidiPortInfo info{};
    for (uint32_t index = 0;
         g_midiOutPortCount < kMaxMidiOutPorts && GetMidiPortInfo(index, &info) == S_OK; ++index) {
        if (!Qualifies(info)) continue;
        const int32_t slot = g_midiOutPortCount++;
        MultiByteToWideChar(1252, 0, info.name, -1, g_midiOutPortNames[slot], 256);
        g_midiOutPortNames[slot][255] = 0;
        g_midiOutPortGuids[slot] = info.guid;
        if (open && slot == g_midiPlaybackDevice && OpenMidiPort(&info) == S_OK) {
            SetLatency(info);
            opened = true;
        }
    }
    return opened;
}

// Copies the capabilities of one enumerated port. Past the last port EnumPort returns S_FALSE,
// which is passed on and ends the callers' loops. In that case info keeps its old contents. The
// port and dmusic8 fields are left for OpenMidiPort to fill.
HRESULT GetMidiPortInfo(uint32_t index, MidiPortInfo* info) {
    if (!g_segmentPlayer || !g_segmentPlayer->dmusic8) return E_FAIL;
    DMUS_PORTCAPS caps{};
    caps.dwSize = 308;
    const HRESULT result = g_segmentPlayer->dmusic8->EnumPort(index, &caps);
    if (result != S_OK) return result;
    WideCharToMultiByte(1252, 0, caps.wszDescription, -1, info->name, 256, nullptr, nullptr);
    info->name[255] = 0;
    info->flags = caps.dwFlags;
    info->portClass = caps.dwClass;
    info->type = caps.dwType;
    info->maxAudioChannels = caps.dwMaxAudioChannels;
    info->maxVoices = caps.dwMaxVoices;
    info->maxChannelGroups = caps.dwMaxChannelGroups;
    info->effectFlags = caps.dwEffectFlags;
    info->guid = caps.guidPort;
    return S_OK;
}

// Replaces the player's port with the one named by info->guid, activates it and connects it to the
// performance. On failure the player is left without a port. The pointers put into info are
// borrowed: the player holds the reference, so they end with the next port change or the player's
// release.
HRESULT OpenMidiPort(MidiPortInfo* info) {
    SegmentPlayer* player = g_segmentPlayer;
    if (!player || !player->dmusic8) return E_FAIL;
    DMUS_PORTPARAMS8 params{};
    params.dwSize = 36;
    params.dwValidParams = DMUS_PORTPARAMS_CHANNELGROUPS;
    params.dwChannelGroups = 1;
    // A port opened earlier (a device change) goes first.
    if (player->port) {
        if (!player->portShared && player->performance)
            player->performance->RemovePort(player->port);
        SafeRelease(player->port);
    }
    HRESULT result = player->dmusic8->CreatePort(info->guid, &params, &player->port, nullptr);
    if (result != S_OK) {
        SafeRelease(player->port);
        return result;
    }
    // A port that cannot play is not kept: the player then has no port and
    // the play commands ask for a device.
    result = player->port->Activate(TRUE);
    if (FAILED(result)) {
        SafeRelease(player->port);
        return result;
    }
    info->port = player->port;
    info->dmusic8 = player->dmusic8;
    if (!player->portShared) {
        result = player->performance->AddPort(player->port);
        if (SUCCEEDED(result)) {
            // Performance channels 0 to 15 go to the port's channel group 1, the single group
            // requested above. If this fails, the port is taken out again before its release.
            result = player->performance->AssignPChannelBlock(0, player->port, 1);
            if (FAILED(result)) player->performance->RemovePort(player->port);
        }
        if (FAILED(result)) {
            info->port = nullptr;
            SafeRelease(player->port);
            return result;
        }
    }
    return S_OK;
}

// Swaps the old segment for the file at path. The old one is unloaded from the performance and
// dropped by the loader first, so that neither goes on holding it.
HRESULT LoadMidiSegment(const WCHAR* path) {
    SegmentPlayer* player = g_segmentPlayer;
    if (!player || !player->loader || !player->performance) return E_FAIL;
    if (player->segment) {
        player->segment->Unload(player->performance);
        player->loader->ReleaseObjectByUnknown(player->segment);
        SafeRelease(player->segment);
    }
    std::u16string name(path);
    HRESULT result =
        player->loader->LoadObjectFromFile(CLSID_DirectMusicSegment, IID_IDirectMusicSegment8,
                                           name.data(), reinterpret_cast<void**>(&player->segment));
    if (result != S_OK) return result;
    // Marks the segment as a Standard MIDI File so that its instruments follow the General MIDI
    // rules. This has to come before Download, which sends the instruments to the port.
    result = player->segment->SetParam(GUID_StandardMIDIFile, 0xFFFFFFFF, 0, 0, nullptr);
    if (result != S_OK) return result;
    player->segment->Download(player->performance);
    return S_OK;
}

HRESULT PlayMidiSegment() {
    SegmentPlayer* player = g_segmentPlayer;
    if (!player || !player->segment) return E_FAIL;
    SafeRelease(player->segmentState8);
    HRESULT result = player->performance->PlaySegmentEx(
        player->segment, nullptr, nullptr, 0, 0, &player->segmentState, nullptr, player->audioPath);
    if (result != S_OK) return result;
    result = player->segmentState->QueryInterface(IID_IDirectMusicSegmentState8,
                                                  reinterpret_cast<void**>(&player->segmentState8));
    SafeRelease(player->segmentState);
    return result;
}

// Rewinds the segment and stops whatever the performance plays, since the null arguments name no
// single segment. The 1 returned on success equals S_FALSE, so callers can test it with SUCCEEDED
// but not against S_OK.
HRESULT StopMidiSegment(SegmentPlayer* player) {
    if (!player || !player->performance) return E_FAIL;
    if (player->segment) {
        const HRESULT result = player->segment->SetStartPoint(0);
        if (FAILED(result)) return result;
    }
    const HRESULT result = player->performance->Stop(nullptr, nullptr, 0, 0);
    return FAILED(result) ? result : 1;
}

bool MidiOutputOpen() {
    // A player whose saved port is gone plays into nothing.
    return g_segmentPlayer && g_segmentPlayer->port;
}

bool SegmentStillPlaying() {
    return SegmentIsPlaying(g_segmentPlayer);
}

void WaitForSegmentStart() {
    for (int poll = 0; poll < 200 && !SegmentStillPlaying(); ++poll) Sleep(10);
}

// A call during playback stores the position in g_midiPausePos and stops; the next call starts
// from there. When no position results, the call stops the playback and goes on to start the new
// one.
void PlayTrackMidi(bool barTimed, bool performance, float start, float end, bool selectedOnly,
                   bool currentTrackOnly, float countIn) {
    const bool hasTrack =
        g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < g_trackCount;
    if (!barTimed && (!hasTrack || g_tracks[g_currentTrack].noteLists[0].count == 0)) return;
    // Without this stop, a call with a count-in during playback would be taken for a pause further
    // down.
    if (countIn != 0 && IsPlaying(true)) {
        StopMidiPlayback();
        StopAudioPlayback(TRUE);
    }
    if (!g_excerptPlayback && IsAudioPlaying()) {
        StopAudioPlayback(TRUE);
        return;
    }
    float pause = g_midiPausePos;
    if (pause < 0 && IsMidiPlaying() && !g_rangePlayback) {
        // Centiseconds become seconds: a base of 500, a clock start of 1000 and a clock of 1250
        // give (500 + 1 + 250) / 100 = 7.51.
        pause =
            static_cast<float>(g_cursorBaseCs + 1 + PlayClockCs() - g_playClockStartCs) / 100.0f;
        if (barTimed) {
            const int32_t bar = BarIntervalAt(nullptr, nullptr, pause, FALSE);
            pause = bar >= 0 ? BarFractionAt(FALSE, pause) + static_cast<float>(bar) : -1.0f;
            SetPlayButtonIcons(kPlayGroupTransport, pause < 0 ? kPlayIconIdle : kPlayIconPaused);
        } else {
            SetPlayButtonIcons(kPlayGroupView, kPlayIconPaused);
        }
        g_midiPausePos = pause;
    }
    if (IsMidiPlaying()) {
        StopMidiPlayback();
        g_midiPausePos = pause;
        g_barTimedPlayback = barTimed;
        g_transportPlayback = !currentTrackOnly;
        const int group = g_excerptPlayback
                              ? kPlayGroupExcerpt
                              : (!currentTrackOnly ? kPlayGroupTransport : kPlayGroupView);
        SetPlayButtonIcons(group, pause >= 0 ? kPlayIconPaused : kPlayIconIdle);
        if (pause >= 0) return;
    }
    // A stored position replaces start unless there is a count-in; either way it is used up here.
    if (countIn == 0 && g_midiPausePos >= 0) start = g_midiPausePos;
    g_midiPausePos = -1;
    if (!g_rangePlayback && countIn == 0)
        SetPlayButtonIcons(!currentTrackOnly ? kPlayGroupTransport : kPlayGroupView,
                           kPlayIconPlaying);
    g_barTimedPlayback = barTimed;
    g_transportPlayback = !currentTrackOnly;
    g_excerptPlayback = 0;
    g_cursorBaseCs = -1;
    if (!MidiOutputOpen()) {
        // Nothing will sound: the buttons must not show a playback.
        if (!g_rangePlayback && countIn == 0)
            SetPlayButtonIcons(!currentTrackOnly ? kPlayGroupTransport : kPlayGroupView,
                               kPlayIconIdle);
        // A range (a note audition) through a player without a port is not
        // asked about: that would be at every click.
        if ((!g_segmentPlayer || !g_rangePlayback || countIn != 0) && !ShowSynthFailure())
            ShowMessageId(10695);
        return;
    }
    if (g_segmentPlayState == 3) {
        StopMidiSegment(g_segmentPlayer);
        g_segmentPlayState = 0;
    }
    WCHAR path[MAX_PATH];
    if (!SegmentFilePath(path) ||
        !WriteTracksMidiFile(path, barTimed, performance, true, currentTrackOnly, countIn, start,
                             end, selectedOnly)) {
        StopMidiPlayback();
        return;
    }
    g_midiPlaybackKind = 3;
    if (LoadMidiSegment(path) != S_OK || PlayMidiSegment() != S_OK) {
        StopMidiPlayback();
        DeleteSegmentFile();
        return;
    }
    g_segmentPlayState = 3;
    // The clock is read after this wait; otherwise the cursor would run ahead of the sound by the
    // start-up time.
    WaitForSegmentStart();
    const double bar = BarSeconds();
    // Start in centiseconds: bar position 3 at 2 s a bar gives 2 * 3 * 100 = 600, and 7.5 s gives
    // 750. The -1 for no start becomes 0.
    g_cursorDrawnCs = g_playStartCs =
        start == -1
            ? 0
            : static_cast<int32_t>(barTimed ? bar * start * 100 : static_cast<double>(start) * 100);
    // In bar time the end is the reference track's bar count times the bar length, so 16 bars of 2
    // s end at 3200. A reference index outside the tracks gives 0.
    if (barTimed) {
        const uint32_t reference = FindReferenceTrack();
        const uint32_t bars = reference < g_trackCount ? g_tracks[reference].barCount : 0;
        g_playEndCs = static_cast<int32_t>(bars * bar * 100);
    } else if (end != -1) {
        g_playEndCs = static_cast<int32_t>(end * 100);
    } else {
        const uint32_t reference = FindReferenceTrack();
        g_playEndCs =
            reference < g_trackCount
                ? static_cast<int32_t>(100 * FramesToSeconds(g_tracks[reference].frameCount,
                                                             static_cast<int32_t>(reference)))
                : 0;
    }
    g_playClockStartCs = PlayClockCs();
    g_cursorBaseCs = static_cast<int32_t>(bar * countIn * 100 + g_cursorDrawnCs);
    if (countIn == 0) Timer_Claim(g_hwndWaveview, PlayCursorTimer);
}
