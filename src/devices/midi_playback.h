// MIDI playback: the tracks (and the count-in) written as a Standard MIDI
// File, "Temp0001.dat" in the shared folder, played as a segment through one
// output port.  One SegmentPlayer (g_segmentPlayer, score_playback.h) holds
// the DirectMusic objects for the whole program.  User-interface thread only;
// DirectMusic runs its own threads behind the performance.
#pragma once

#include <cstdint>

#include "platform/win32.h"

struct SegmentPlayer {
    uint32_t portShared;   // an opened port is not added to the performance
    IDirectMusic* dmusic;  // only during set-up
    IDirectMusic8* dmusic8;
    IDirectMusicLoader8* loader;  // caching of segments off: the file is rewritten
    IDirectMusicPerformance8* performance;
    IDirectMusicSegment8* segment;
    IDirectMusicPort* port;
    IDirectMusicSegmentState* segmentState;
    IDirectMusicSegmentState8* segmentState8;
    IDirectMusicAudioPath* audioPath;  // stays null: the port's default path
};

struct MidiPortInfo {
    char name[256];  // the description in the ANSI code page
    uint32_t flags, portClass, type, maxAudioChannels, maxVoices, maxChannelGroups, effectFlags;
    GUID guid;
    IDirectMusicPort* port;
    IDirectMusic8* dmusic8;
};

// The output ports ListMidiOutputPorts found (at most 256), and the index of
// the one to play through ("MV MIDI Playback Device", g_midiPlaybackDevice).
constexpr int kMaxMidiOutPorts = 256;
extern WCHAR g_midiOutPortNames[kMaxMidiOutPorts][256];
extern GUID g_midiOutPortGuids[kMaxMidiOutPorts];
extern int32_t g_midiOutPortCount;
// 0.04 s when the opened port is a software synthesiser, else 0.01 s.
extern float g_midiOutputLatency;
// The program's own virtual port, never listed or opened for playback.
constexpr const WCHAR* kVirtualPortName = u"Orlevant Melvanta";

// Without selectPort: (re)creates the player; with it: opens the saved port.
bool InitSegmentPlayer(bool selectPort);
// Lists the output ports while nothing plays; with open, opens the saved one.
// True when a port was opened.
bool ListMidiOutputPorts(bool open);
HRESULT GetMidiPortInfo(uint32_t index, MidiPortInfo* info);
HRESULT OpenMidiPort(MidiPortInfo* info);
HRESULT LoadMidiSegment(const WCHAR* path);
HRESULT PlayMidiSegment();
// 1, or the failing HRESULT.
HRESULT StopMidiSegment(SegmentPlayer* player);
// The player exists and has an output port to play through.
bool MidiOutputOpen();
// True while the performance reports the loaded segment playing.
bool SegmentStillPlaying();
// Waits up to 2 s for the segment to report playing.
void WaitForSegmentStart();
// Path of the shared "Temp0001.dat"; its deletion (failure: error block only).
bool SegmentFilePath(WCHAR* path);
void DeleteSegmentFile();

// Plays, pauses or resumes the tracks as MIDI.  start/end: bars when
// barTimed, else seconds (-1 = not given); countIn: bars of metronome before
// (0 = normal playback).
void PlayTrackMidi(bool barTimed, bool performance, float start, float end, bool selectedOnly,
                   bool currentTrackOnly, float countIn);
