/*
 * Starts, pauses, stops and follows playback of the current track, either as MIDI or as audio
 * through a CWavePlayback object or an MCI device. TogglePlayback serves the transport and
 * StartPlayback the view; each settles the range from its arguments or the selection, then hands
 * over to PlayTrackMidi or plays audio itself. The state is global: kind flags, two pause
 * positions that are negative when not paused, and a cursor clock in hundredths of a second.
 * PlayCursorTimer advances the cursor from that clock and cleans up when the sound ends. The stop
 * functions clear the pause position and cursor base, so code that pauses must read them first and
 * write the position back afterwards.
 */
#include "devices/playback.h"

#include <algorithm>
#include <cmath>

#include "app/globals.h"
#include "devices/audio_state.h"
#include "devices/midi_playback.h"
#include "devices/score_playback.h"
#include "devices/sound_messages.h"
#include "devices/wave_overview.h"
#include "devices/wave_playback.h"
#include "model/bars.h"
#include "model/globals.h"
#include "model/selection.h"
#include "model/timebase.h"
#include "model/tracks.h"
#include "platform/sound_devices.h"
#include "trackview/hover.h"
#include "trackview/time_grid.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/message.h"
#include "unicode/utils/timers.h"
#include "unicode/utils/uni_media.h"
#include "unicode/utils/winstate.h"

float g_audioPausePos = -1.0f;
float g_midiPausePos = -1.0f;
// -1 means no device is open. IsAudioPlaying takes any other non-negative value as sound in
// progress, so it must go back to -1 whenever the device is closed.
int32_t g_mciDevice = -1;
CWavePlayback* g_wavePlayback = nullptr;
uint8_t g_rangePlayback = 0;
uint8_t g_transportPlayback = 0;
uint8_t g_barTimedPlayback = 0;
uint8_t g_excerptPlayback = 0;
uint8_t g_audioFormPlayback = 0;
uint8_t g_selectedNotesPlayback = 0;
// The play position is this base plus the clock time elapsed since g_playClockStartCs, all in
// hundredths of a second.
int32_t g_cursorBaseCs = -1;
int32_t g_playClockStartCs = 0;
int32_t g_cursorDrawnCs = 0;
int32_t g_playStartCs = 0;
int32_t g_playEndCs = 0;
// Where to resume after a note-mode change, in hundredths of a second; -1 when nothing waits.
// SuspendPlaybackForModeChange sets it and StartPendingPlayback uses it up.
int32_t g_pendingPlayStartCs = -1;
int32_t g_midiPlaybackKind = 0;
HICON g_iconPlayIdle = nullptr;
HICON g_iconPlayActive = nullptr;
HICON g_iconPlayPaused = nullptr;
WCHAR g_recordButtonLabel[64] = {};

// Each icon is loaded once and its handle kept, because SetPlayButtonIcons recognises a play
// button by comparing handles. An icon that failed to load is tried again on the next call.
void LoadPlayIcons() {
    if (!g_iconPlayIdle) g_iconPlayIdle = LoadIconW(g_hInstance, MAKEINTRESOURCEW(180));
    if (!g_iconPlayActive) g_iconPlayActive = LoadIconW(g_hInstance, MAKEINTRESOURCEW(223));
    if (!g_iconPlayPaused) g_iconPlayPaused = LoadIconW(g_hInstance, MAKEINTRESOURCEW(504));
}

namespace {

// The excerpt flag is tested first, so it wins when the transport flag is set as well.
int PlaybackGroup() {
    if (g_excerptPlayback) return kPlayGroupExcerpt;
    return g_transportPlayback ? kPlayGroupTransport : kPlayGroupView;
}

double SecondsPerFrame() {
    const TrackRecord* track = CurrentTrack();
    return track ? track->secondsPerFrame : 0.0;
}

uint32_t TimeToTrackFrame(float seconds, uint32_t fallback) {
    if (seconds < 0) return fallback;
    const double spf = SecondsPerFrame();
    if (spf == 0) return 0;
    return static_cast<uint32_t>((seconds + 0.0005) / spf);
}

int32_t ReferenceTrackLengthCs() {
    const uint32_t reference = FindReferenceTrack();
    // An index at or beyond the track count means there is no reference track, and the length is
    // then 0.
    if (reference >= g_trackCount) return 0;
    const double seconds =
        FramesToSeconds(g_tracks[reference].frameCount, static_cast<int32_t>(reference));
    return static_cast<int32_t>(100.0 * seconds);
}

// Without a current track the first one is measured; with no tracks at all the result is 0.
double CurrentTrackSeconds() {
    const int32_t track = CurrentTrack() ? g_currentTrack : 0;
    if (static_cast<uint32_t>(track) >= g_trackCount) return 0;
    return FramesToSeconds(g_tracks[track].frameCount, track);
}

void RefreshTrackView() {
    if (!IsWindow(g_hwndWaveview)) return;
    POINT pointer{};
    GetCursorPos(&pointer);
    ScreenToClient(g_hwndWaveview, &pointer);
    // The hover test takes content coordinates, so the horizontal scroll, rounded to a whole
    // pixel, is added to the pointer's window position.
    UpdateHover(g_hwndWaveview, pointer.x + static_cast<int32_t>(g_trackViewScrollX + 0.5f),
                pointer.y);
    if (IsWindowVisible(g_hwndWaveview)) Window_Invalidate(g_hwndWaveview);
}

// Puts back the kind flags and the pause position a stop cleared.
struct KindFlags {
    // The flags are copied when the object is constructed, so it has to be created before the stop
    // call. The pause position is not among them; callers save and set it themselves.
    uint8_t barTimed = g_barTimedPlayback, transport = g_transportPlayback,
            excerpt = g_excerptPlayback;
    void restore() const {
        g_barTimedPlayback = barTimed;
        g_transportPlayback = transport;
        g_excerptPlayback = excerpt;
    }
};

// The elapsed play position in seconds.
float ElapsedSeconds() {
    // Valid only before a stop, which resets the base to -1. With base 250 and 100 hundredths
    // elapsed the result is (250 + 1 + 100) / 100 = 3.51 s.
    return static_cast<float>(g_cursorBaseCs + 1 + PlayClockCs() - g_playClockStartCs) / 100.0f;
}

bool StartExcerpt() {
    WCHAR path[MAX_PATH];
    if (!ExcerptPath(path)) return false;
    MCI_OPEN_PARMSW open{};
    // With MCI_OPEN_TYPE_ID the device type field carries a number, not a pointer to a name.
    open.lpstrDeviceType =
        reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(MCI_DEVTYPE_WAVEFORM_AUDIO));
    open.lpstrElementName = path;
    MCIERROR error =
        mciSendCommandW(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_OPEN_TYPE | MCI_OPEN_TYPE_ID | MCI_WAIT,
                        reinterpret_cast<DWORD_PTR>(&open));
    if (!error) {
        g_mciDevice = static_cast<int32_t>(open.wDeviceID);
        MCI_PLAY_PARMS play{};
        play.dwCallback = reinterpret_cast<DWORD_PTR>(g_hwndFrame);
        // Without MCI_WAIT the call returns as soon as playing begins; MCI_NOTIFY has the frame
        // window told when it finishes.
        error = mciSendCommandW(open.wDeviceID, MCI_PLAY, MCI_NOTIFY,
                                reinterpret_cast<DWORD_PTR>(&play));
        if (error) mciSendCommandW(open.wDeviceID, MCI_CLOSE, MCI_WAIT, 0);
    }
    if (!error) return true;
    // Nothing plays it, so nothing stops it and deletes it later.
    File_DeleteExcerpt();
    // Range playback fails without a message box.
    if (!g_rangePlayback) {
        if (error == MCIERR_WAVE_OUTPUTSUNSUITABLE &&
            !platform::sound::LastDeviceFailure(false).empty()) {
            ShowNoSoundDevice(false);  // there is no device, not one of the wrong format
        } else {
            WCHAR text[kMciErrorTextChars] = {};
            UniMciGetErrorString(error, text);
            ShowError(text);
        }
    }
    // The device may have been opened and closed again above; keeping its number would make
    // IsAudioPlaying report sound that isn't there.
    g_mciDevice = -1;
    SetPlayButtonIcons(PlaybackGroup(), kPlayIconIdle);
    return false;
}

}  // namespace

int32_t PlayClockCs() {
    // Dividing by 10 gives hundredths of a second, and the mask drops the sign bit so the value is
    // never negative. Callers use differences between two readings, not the value itself.
    return static_cast<int32_t>((Clock() / 10) & 0x7FFFFFFF);
}

bool IsMidiPlaying() {
    // The segment player is shared: state 3 counts as MIDI playback here, state 1 as score
    // playback in IsScorePlaying.
    return g_segmentPlayState == 3 && g_segmentPlayer;
}
bool IsMidiActive() {
    return IsMidiPlaying() || g_midiPausePos >= 0;
}
bool IsAudioPlaying() {
    return (g_wavePlayback && g_wavePlayback->IsPlaying()) || g_mciDevice > -1;
}
bool IsAudioActive() {
    return IsAudioPlaying() || g_audioPausePos >= 0;
}
bool IsScorePlaying() {
    return g_scorePlayPosition >= 0 || (g_segmentPlayState == 1 && g_segmentPlayer);
}

bool IsPlaying(bool includePaused) {
    if (IsMidiPlaying() || IsAudioPlaying()) return true;
    return includePaused && (g_midiPausePos >= 0 || g_audioPausePos >= 0);
}

void SetPlayButtonIcons(int group, int state) {
    LoadPlayIcons();
    // Indexed by state, so the order has to match the kPlayIcon values: idle, paused, playing.
    HICON icons[3] = {g_iconPlayIdle, g_iconPlayPaused, g_iconPlayActive};
    if (state < 0 || state > 2) return;
    for (int32_t i = 0; i < g_waveviewButtonCount && i < kWaveviewButtons; ++i) {
        ViewIconButton& button = g_waveviewButtons[i];
        if (button.group != group || !button.icon) continue;
        // Only a button already showing one of the three play icons is changed; others in the same
        // group keep their own.
        if (button.icon == g_iconPlayIdle || button.icon == g_iconPlayActive ||
            button.icon == g_iconPlayPaused)
            button.icon = icons[state];
    }
}

void ReleasePlayCursor() {
    Timer_Release(g_hwndWaveview, g_eventKey, PlayCursorTimer);
}

// Without an object this only resets the cursor base. StartPlayback calls it before creating a new
// object, so the old one is never leaked.
void DestroyWavePlayback() {
    if (g_wavePlayback) {
        g_wavePlayback->Close();
        // A fill in progress completes before the object goes.
        WaitForSingleObject(g_playbackMutex, INFINITE);
        ReleaseMutex(g_playbackMutex);
        delete g_wavePlayback;
        g_wavePlayback = nullptr;
    }
    g_cursorBaseCs = -1;
}

// Ends playing and paused audio alike, because the pause position is cleared first. To pause, a
// caller reads the position beforehand and sets it again afterwards, as StartPlayback does.
void StopAudioPlayback(BOOL updateHover) {
    g_audioPausePos = -1;
    SetPlayButtonIcons(kPlayGroupView, kPlayIconIdle);
    SetPlayButtonIcons(kPlayGroupExcerpt, kPlayIconIdle);
    // Remembered because g_mciDevice is already -1 when the test further down needs to know.
    const bool mciOpen = g_mciDevice > -1;
    if (mciOpen) {
        const MCIDEVICEID device = static_cast<MCIDEVICEID>(g_mciDevice);
        // MCI_WAIT makes stop and close finish before the excerpt file is deleted; a file the
        // device still holds open could not be removed.
        mciSendCommandW(device, MCI_STOP, MCI_WAIT, 0);
        mciSendCommandW(device, MCI_CLOSE, MCI_WAIT, 0);
        g_mciDevice = -1;
        File_DeleteExcerpt();
    }
    if (mciOpen || (g_wavePlayback && g_wavePlayback->IsPlaying())) {
        DestroyWavePlayback();
        ReleasePlayCursor();
    }
    if (updateHover) RefreshTrackView();
}

void StopMidiPlayback() {
    g_midiPausePos = -1;
    SetPlayButtonIcons(PlaybackGroup(), kPlayIconIdle);
    if (IsMidiPlaying()) {
        StopMidiSegment(g_segmentPlayer);
        g_segmentPlayState = 0;
        DeleteSegmentFile();
        ReleasePlayCursor();
        // The segment is fully stopped by now; with the wave frame window gone there is no view
        // left to refresh.
        if (!IsWindow(g_hwndWaveFrame)) return;
    }
    RefreshTrackView();
}

bool FinishEndedWavePlayback() {
    // Reading and clearing the flag in one step means one end of playback is handled once, however
    // many timer ticks follow.
    if (!g_wavePlaybackEnded.exchange(false)) return false;
    StopAudioPlayback(FALSE);
    return true;
}

bool StopRangePlayback() {
    // A paused range counts as well, so the caller learns from the result whether anything was
    // there to stop.
    if (!g_rangePlayback || !IsPlaying(true)) return false;
    StopAudioPlayback(TRUE);
    StopMidiPlayback();
    return true;
}

bool IsSelectedNotesPreview() {
    return IsPlaying(false) && g_selectedNotesPlayback && g_rangePlayback && !g_transportPlayback;
}

void RestartPlaybackLoop() {
    // Tested before the stops below, since afterwards nothing is playing and the answer would be
    // false.
    if (!IsTransportPlaying()) return;
    if (IsMidiActive()) StopMidiPlayback();
    if (IsAudioActive()) StopAudioPlayback(FALSE);
    // From the loop's start, not from where it was paused.
    g_audioPausePos = g_midiPausePos = -1;
    g_pendingPlayStartCs = -1;
    // While the view animates a note-mode change the mode holds both bits;
    // the loop starts again as the mode being reached plays.
    const uint32_t noteMode = g_noteMode;
    // TogglePlayback compares the mode for equality, so with both bits set it would miss the
    // bar-timed transcription branch. The real mode is put back right after the start.
    if ((g_noteMode & kNoteModeTranscription) && (g_noteMode & kNoteModeSonivell))
        g_noteMode = g_noteModeTransition.target;
    TogglePlayback(-1, -1);
    g_noteMode = noteMode;
}

bool ShouldLoopPlayback(bool includePaused) {
    if (!g_transportPlayback || !IsPlaying(includePaused)) return false;
    // A single track flagged kTrackAudioNotes is not looped.
    return !(g_trackCount == 1 && (g_tracks[0].flags & kTrackAudioNotes));
}

bool IsTransportPlaying() {
    // Paused transport playback counts too. The loop's exception for a single kTrackAudioNotes
    // track carries over, so for such a track the result is false.
    return ShouldLoopPlayback(true);
}

// Times are in seconds, and -1 means not given. Calling it again while whole-track audio plays
// pauses, and calling it once more resumes; a range is stopped instead. With viewPlayback, missing
// times are taken from the selection.
void StartPlayback(bool range, bool selectedOnly, float start, float end, bool viewPlayback,
                   bool forceAudio, bool excerpt) {
    const TrackRecord* track = CurrentTrack();
    if (!track) return;
    if (!(excerpt && viewPlayback) && IsScorePlaying()) {
        StopScorePlayback();
        return;
    }
    // Audio is forced for a kTrackAudioNotes track whatever the playback mode says.
    const bool restart = (track->flags & kTrackAudioNotes) ? true : forceAudio;
    // A request for the whole track while a range plays or is paused ends the range first, and
    // goes on to start anew only when audio is forced.
    if (!range && g_rangePlayback && IsPlaying(true)) {
        if (IsMidiActive()) StopMidiPlayback();
        if (IsAudioActive()) StopAudioPlayback(TRUE);
        if (!restart) return;
    }
    g_rangePlayback = range;
    const float spf = static_cast<float>(track->secondsPerFrame);
    if (viewPlayback) {
        if (start == -1) {
            float notesStart = -1, notesEnd = -1;
            SelectedNotesTimeSpan(&notesStart, &notesEnd);
            // A time selection takes precedence over selected notes.
            if (g_timeSelActive && g_timeSelStart >= 0)
                start = g_timeSelStart;
            else if (g_selectedNoteCount > 0 && notesStart >= 0)
                start = notesStart;
            // The selection is widened by one frame at each end, the start not going below 0: with
            // 0.01 s frames, 1.00 to 2.00 plays as 0.99 to 2.01.
            if (start != -1) start = std::max(0.0f, start - spf);
        }
        if (end == -1) {
            float notesStart = -1, notesEnd = -1;
            SelectedNotesTimeSpan(&notesStart, &notesEnd);
            if (g_timeSelActive && g_timeSelEnd >= 0 && g_timeSelEnd > g_timeSelStart) {
                end = g_timeSelEnd;
                // An end taken from the selection turns this into range playback, which stops
                // rather than pauses and leaves the play buttons idle.
                g_rangePlayback = 1;
            } else if (g_selectedNoteCount > 0) {
                if (notesEnd >= 0) end = notesEnd;
                selectedOnly = true;
                g_rangePlayback = 1;
            }
            if (end != -1) end += spf;
        }
    }
    // Positions are in seconds from here on, so PlayPositionSeconds must not convert them from
    // bars.
    g_barTimedPlayback = 0;
    g_transportPlayback = !viewPlayback;
    g_audioFormPlayback = restart;
    g_selectedNotesPlayback = viewPlayback && selectedOnly;
    if (!excerpt && g_playbackMode == 1 && !restart) {
        PlayTrackMidi(false, g_noteMode == kNoteModeSonivell, start, end, selectedOnly, true, 0);
        return;
    }
    if (!g_excerptPlayback && IsScorePlaying()) {
        StopMidiPlayback();
        return;
    }
    g_excerptPlayback = excerpt;
    if (g_audioPausePos < 0 && IsAudioPlaying()) {
        const KindFlags kinds;
        const int group = PlaybackGroup();
        if (!g_rangePlayback) {
            // Read before the stop, which resets the cursor base this is computed from.
            const float position = ElapsedSeconds();
            g_audioPausePos = position;
            SetPlayButtonIcons(group, kPlayIconPaused);
            StopAudioPlayback(TRUE);
            kinds.restore();
            // Set again because StopAudioPlayback cleared it; the same goes for the paused icon.
            g_audioPausePos = position;
            SetPlayButtonIcons(group, kPlayIconPaused);
        } else {
            StopAudioPlayback(TRUE);
            kinds.restore();
            SetPlayButtonIcons(group, kPlayIconIdle);
        }
        return;
    }
    // Resuming overrides the start passed in or taken from the selection, and uses the pause
    // position up.
    if (g_audioPausePos >= 0) {
        start = g_audioPausePos;
        g_audioPausePos = -1;
    }
    // g_transportPlayback doubles as the group number here, which relies on the view group being 0
    // and the transport group 1.
    const int group = excerpt ? static_cast<int>(kPlayGroupExcerpt) : g_transportPlayback;
    // Nothing to play: the buttons must not go on showing "playing".
    if (end >= 0 && start >= end) {
        SetPlayButtonIcons(group, kPlayIconIdle);
        return;
    }
    if (!g_rangePlayback) SetPlayButtonIcons(group, kPlayIconPlaying);
    if (excerpt) {
        WCHAR path[MAX_PATH];
        if (!ExcerptPath(path) || !PlayExcerptMci(path, start, end)) return;
        if (!StartExcerpt()) return;
    } else {
        DestroyWavePlayback();
        g_wavePlayback = new CWavePlayback();
        SetPlaybackFormat();
        if (!g_rangePlayback) SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
        // A missing start becomes frame 0 and a missing end the track's frame count.
        const uint32_t startFrame = TimeToTrackFrame(start, 0);
        const uint32_t endFrame = TimeToTrackFrame(end, track->frameCount);
        if (!g_wavePlayback->Start(selectedOnly, viewPlayback, startFrame, endFrame)) {
            delete g_wavePlayback;
            g_wavePlayback = nullptr;
            SetPlayButtonIcons(group, kPlayIconIdle);
            return;
        }
    }
    // The clock is started only after the sound has, so time spent opening the device doesn't push
    // the cursor ahead. A start of 1.25 s gives a base of 125.
    g_cursorDrawnCs = g_playStartCs = start == -1 ? 0 : static_cast<int32_t>(start * 100);
    g_playEndCs = end == -1 ? ReferenceTrackLengthCs() : static_cast<int32_t>(end * 100);
    g_playClockStartCs = PlayClockCs();
    g_cursorBaseCs = g_cursorDrawnCs;
    Timer_Claim(g_hwndWaveview, PlayCursorTimer);
}

void PlayOriginalAudio() {
    // Needs a wave overview with data in it. It goes through StartPlayback, so a second call
    // pauses the excerpt, or stops it if a selection made it a range.
    if (g_waveOverview && g_waveOverviewCount)
        StartPlayback(false, false, -1, -1, true, false, true);
}

void TogglePlayback(float start, float end) {
    const bool anything = IsScorePlaying() || IsMidiActive() || IsAudioActive();
    // A busy audio system blocks a new start only; whatever is active can still be stopped.
    if (!anything && IsAudioBusy()) return;
    if (!CurrentTrack()) return;
    if (IsScorePlaying()) {
        StopScorePlayback();
        return;
    }
    // View or excerpt playback is just stopped, and the next call starts the transport. Transport
    // playback falls through, and in mode 2 StartPlayback then pauses or resumes it.
    if (!g_transportPlayback && (IsMidiActive() || IsAudioActive())) {
        if (IsMidiActive()) StopMidiPlayback();
        if (IsAudioActive()) StopAudioPlayback(TRUE);
        return;
    }
    g_rangePlayback = 0;
    g_selectedNotesPlayback = 0;
    const bool hasRange = g_timeSelEnd > g_timeSelStart;
    const bool selectedOnly = g_timeSelMode && hasRange;
    const bool singleAudioTrack = g_trackCount == 1 && (g_tracks[0].flags & kTrackAudioNotes);
    // In transcription mode the positions passed on are bars; the calls further down use seconds.
    // Mode 2 is audio and always takes the seconds route.
    if (g_playbackMode != 2 && g_noteMode == kNoteModeTranscription && !singleAudioTrack) {
        if (start == -1) start = PlaybackStartBar();
        if (end == -1 && hasRange) end = SelectionEndBar();
        PlayTrackMidi(true, false, start, end, selectedOnly, false, 0);
        return;
    }
    if (start == -1) start = SelectionStartTime(FALSE);
    if (end == -1 && hasRange) end = SelectionEndTime();
    if (g_playbackMode == 2)
        StartPlayback(false, selectedOnly, start, end, false, false, false);
    else
        PlayTrackMidi(false, true, start, end, selectedOnly, false, 0);
}

// Uses the start of the time selection, else that of the first selected note in list 0, else time
// 0.
float PlaybackStartBar() {
    float t = 0;
    if (g_timeSelActive) {
        t = std::max(0.0f, g_timeSelStart);
    } else {
        int32_t lowest = -1, highest = -1;
        SelectedNoteIndexRange(&lowest, &highest);
        const TrackRecord* track = CurrentTrack();
        if (lowest >= 0 && track && static_cast<uint32_t>(lowest) < track->noteLists[0].count)
            t = track->noteLists[0].notes[lowest].start;
    }
    // A start within a millisecond of the track's end, or beyond it, has no usable time, so the
    // stored selection bar is used, or bar 0. In a 10 s track 9.998 is converted, 9.9995 is not.
    if (t < CurrentTrackSeconds() - 0.001) return TimeToBar(t);
    return g_timeSelStartBar >= 0 ? g_timeSelStartBar : 0.0f;
}

float PlayPositionSeconds(int32_t positionCs) {
    float t = static_cast<float>(positionCs + 1) / 100.0f;
    if (!g_barTimedPlayback) return t;
    const TrackRecord* track = CurrentTrack();
    // Without a time signature or tempo the division isn't possible, and the plain seconds are
    // returned.
    if (track && track->timeSigDenominator && g_songTempo) {
        // Seconds per bar, with the tempo counting quarter notes: 4/4 at 120 gives 4 * 4 / 4 * 60
        // / 120 = 2 s. Position 299 is 3 s, so 1.5 bars, which BarToTime turns into the track's
        // own time.
        const float bar = track->timeSigNumerator * 4.0f / track->timeSigDenominator * 60.0f /
                          static_cast<float>(g_songTempo);
        t = BarToTime(t / bar);
    }
    return t;
}

void PlayCursorTimer(int32_t*, UINT) {
    if (FinishEndedWavePlayback()) return;
    // The segment ended by itself, so nobody has released the cursor or deleted its file yet.
    if (IsMidiPlaying() && !SegmentStillPlaying()) {
        StopMidiPlayback();
        StopAudioPlayback(TRUE);
        g_segmentPlayState = 0;
        return;
    }
    if (!(IsMidiActive() || IsAudioActive()) || !IsWindow(g_hwndWaveview)) return;
    const int32_t p = PlayClockCs() - g_playClockStartCs + g_cursorBaseCs;
    const float t = PlayPositionSeconds(p);
    const bool busy = IsAudioBusy();
    // The view follows whole-track playback only; a range plays without scrolling.
    if (!g_rangePlayback && !busy)
        ScrollWaveviewToTime(true, t, static_cast<double>(g_playEndCs + 1) / 100.0);
    // Redraws once the cursor has moved 5 hundredths or more, about 20 times a second at most. The
    // value is updated even when busy, as SuspendPlaybackForModeChange resumes from it.
    if (p - g_cursorDrawnCs > 4) {
        g_cursorDrawnCs = p;
        if (!busy) Window_Invalidate(g_hwndWaveview);
    }
}

void SuspendPlaybackForModeChange() {
    // Only view playback of the whole track that hasn't reached its end is carried over a mode
    // change.
    if (!IsPlaying(true) || IsTransportPlaying() || g_rangePlayback ||
        g_cursorDrawnCs >= g_playEndCs)
        return;
    g_pendingPlayStartCs = g_cursorDrawnCs;
    const bool audio = IsAudioActive();
    // Read before the stops clear it; -1 when the sound was running rather than paused.
    const float position = audio ? g_audioPausePos : g_midiPausePos;
    const KindFlags kinds;
    if (audio) StopAudioPlayback(TRUE);
    if (IsMidiActive()) StopMidiPlayback();
    // Kept as the MIDI pause position whichever kind it came from. If playback was paused this
    // holds StartPendingPlayback back; if it was running the value is -1 and playback restarts.
    g_midiPausePos = position;
    kinds.restore();
}

void StartPendingPlayback() {
    if (g_pendingPlayStartCs == -1 || g_audioPausePos >= 0 || g_midiPausePos >= 0) return;
    // Audio isn't forced, so the playback mode now in force decides between MIDI and audio.
    StartPlayback(false, false, static_cast<float>(g_pendingPlayStartCs) / 100.0f, -1, true, false,
                  false);
    g_pendingPlayStartCs = -1;
}

// Plays the count-in through PlayTrackMidi, sets a timer for its length and returns that length in
// seconds.
float StartCountIn(bool fromStart, UINT timerId, TIMERPROC procedure) {
    const float length = static_cast<float>(CurrentTrackSeconds());
    const float countIn = BarFractionAt(FALSE, length) + 1.0f;
    float startBar = 0;
    if (!fromStart) {
        const int32_t bar = BarIntervalAt(nullptr, nullptr, length, FALSE);
        // The bar at the track's end plus the fraction within it, or bar 0 when no bar is found
        // there.
        startBar = bar >= 0 ? BarFractionAt(FALSE, length) + static_cast<float>(bar) : 0.0f;
    }
    PlayTrackMidi(true, false, startBar, -1, false, false, countIn);
    const int32_t track = CurrentTrack() ? g_currentTrack : 0;
    double numerator = 4, denominator = 4;
    if (static_cast<uint32_t>(track) < g_trackCount && g_tracks[track].timeSigDenominator) {
        numerator = g_tracks[track].timeSigNumerator;
        denominator = g_tracks[track].timeSigDenominator;
    }
    // 4/4 and 120 stand in when the track or song gives no usable value, which also avoids
    // dividing by zero.
    const int32_t tempo = g_songTempo > 0 ? g_songTempo : 120;
    const UINT period =
        static_cast<UINT>(numerator * 4 / denominator * countIn * 1000.0 * 60 / tempo);
    // SetTimer keeps firing at this period until it is killed, so the procedure has to end the
    // timer itself.
    if (g_hwndFrame) SetTimer(g_hwndFrame, timerId, period, procedure);
    LoadLibraryText(222, g_recordButtonLabel, 64);
    return static_cast<float>(period) / 1000.0f;
}
