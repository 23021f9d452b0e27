// The resynthesised performance streamed to the default sound device, and the
// original-audio excerpt written for MCI.
//
// CWavePlayback: a looping buffer of four blocks (an eighth of a second each,
// in whole analysis frames) filled by a thread of its own at above-normal
// priority.  The user-interface thread creates, starts, closes and deletes it;
// the thread fills it.  moreData, playing, the buffer and the device are
// changed under g_playbackMutex; the flags are atomics so that the
// user-interface thread can test them without the lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "model/records.h"
#include "platform/win32.h"

// The current track, null when there is none.
const TrackRecord* CurrentTrack();

// The format of the next playback: PCM, one channel of 16 bits at the current
// track's rate (g_playbackRate).  Filled by SetPlaybackFormat.
extern WAVEFORMATEX g_playbackFormat;
void SetPlaybackFormat();

// Raised by the playback thread when it ends; the user-interface thread runs
// the closing stop (FinishEndedWavePlayback, playback.h).
extern std::atomic<bool> g_wavePlaybackEnded;

class CWavePlayback {
public:
    CWavePlayback();
    virtual ~CWavePlayback();

    // Opens the default device, creates and fills the buffer, plays it and
    // starts the thread.  False when the device, the buffer or the first fill
    // could not be set up (the caller deletes the object).  True also when
    // the buffer never reported playing: it is then already stopped and
    // closed.  User-interface thread.
    bool Start(bool selectedOnly, bool currentTrackOnly, uint32_t startFrame, uint32_t endFrame);
    bool CreateBuffer();
    // Writes the free whole blocks: rendered notes, or silence when quiet.
    // False when nothing could be written or a sound call failed.  Called
    // under g_playbackMutex (by the thread) or before the thread starts.
    bool FillPlaybackBlock(bool quiet);
    // Stops and releases the buffer and the device, then waits for the
    // thread to end.  User-interface thread.
    void Close();
    bool IsPlaying() const { return playing.load() != 0; }

    IDirectSound8* device;
    IDirectSoundBuffer8* buffer;
    IDirectSoundNotify* notify;
    WAVEFORMATEX format;
    DSBPOSITIONNOTIFY positions[4];
    uint32_t bufferBytes;
    uint32_t nextWrite;  // where the next fill writes
    // The cursor at nextWrite means the whole buffer is free only before the
    // first fill; after it, that the device has not read on since: the bytes
    // ahead of the cursor are the device's until it has.
    bool wholeBufferFree;
    uint32_t blockBytes;
    std::atomic<uint32_t> moreData;  // the range has more to play
    std::atomic<uint32_t> playing;   // cleared by every stop
    uint32_t samplesWritten;         // sample frames since the start
    uint32_t selectedNotesOnly;
    uint32_t currentTrackOnly;
    uint32_t startFrame, endFrame;  // analysis frames of the current track
    std::atomic<HANDLE> thread;     // cleared by the thread as it ends
    HANDLE notifyEvent;             // auto-reset, signalled at each block's end

private:
    HANDLE threadHandle_;  // kept to close it once the thread is gone
};

DWORD WINAPI PlaybackThread(LPVOID playback);

// (a - b) x the track's secondsPerFrame x ratio x g_playbackRate, rounded
// half away from zero; track < 0 is the current track.
int32_t FrameSpanToPlaybackSamples(int32_t track, int32_t a, int32_t b, double ratio);

// Shows the system's text for GetLastError in an error box, when there is an
// error.
void ReportLastError();

// The shared excerpt file "MV.fp": its path, and its deletion (a failure only
// sets the error block).
bool ExcerptPath(WCHAR* path);
void File_DeleteExcerpt();
// Writes the current track's work audio from start to end (seconds; -1 the
// track's start / end) as a plain 16-bit WAV at path.  False when refused
// (audio is opened or recorded, MIDI is recorded, the track has no work file)
// or the files could not be opened.  User-interface thread.
bool PlayExcerptMci(const WCHAR* path, float start, float end);
