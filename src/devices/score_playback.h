// Score playback and the devices' services the score side calls.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// The score playback position in seconds, negative while nothing plays;
// 1 while the score plays; non-null while a segment is loaded.
extern double g_scorePlaybackPosition;
extern int32_t g_segmentPlayState;
extern void* g_segmentPlayer;

// Stops the score's playback (deletes its temporary MIDI file); nothing when
// nothing plays.
void StopScorePlayback();
// Stops any playback; true when something was playing.
bool StopPlaybackIfPlaying();
// True when audio may be opened now; else shows why and returns false.
bool StartProcessingAudio(int a, int b);
// Shows the main frame when the program runs hidden as the input assistant.
void ToggleApplicationMode();
// Imports: a Standard MIDI File as tracks; an MP3 or a CD track decoded into
// a WAV (start and end -1: the whole source), 0 on success.
void ImportMidiFile(const WCHAR* path);
int DecodeMp3ToWave(const WCHAR* source, const WCHAR* target, double start, double end);
int ImportCdTrack(const WCHAR* source, const WCHAR* target, double start, double end);

// What the stand-ins were asked, for tests of their callers.
struct DeviceCalls {
    int32_t stopScorePlayback, stopPlayback, startProcessing, toggleMode;
    int32_t importMidi, decodeMp3, importCd;
};
extern DeviceCalls g_deviceCalls;
// The answer StartProcessingAudio gives.
extern bool g_mayProcessAudio;
