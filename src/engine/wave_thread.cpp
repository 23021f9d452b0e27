// The wave-data thread's block loop and the end of its run.
#include <cstdlib>
#include <cstring>

#include "app/globals.h"
#include "app/program_entry.h"
#include "app/track_document.h"
#include "devices/audio_state.h"
#include "devices/plugin_session.h"
#include "devices/recording.h"
#include "devices/run_end_services.h"
#include "devices/wave_overview.h"
#include "devices/wave_reader.h"
#include "devices/work_wave.h"
#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/instrument_recognition.h"
#include "engine/internal/analysis_run.h"
#include "engine/internal/post_pass_math.h"
#include "engine/notes/analysis_slices.h"
#include "engine/notes/broadband_hits.h"
#include "engine/post_passes.h"
#include "engine/wave_open.h"
#include "model/contour_edits.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "model/pitch.h"
#include "model/timebase.h"
#include "platform/win32.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/message.h"
#include "unicode/utils/worker.h"

namespace {

void ReleaseThreadObject() {
    SetThreadExecutionState(ES_CONTINUOUS);
    if (g_waveDataThread) {
        g_waveDataThread->close();
        delete g_waveDataThread;
        g_waveDataThread = nullptr;
    }
}

// The read errors: the notes made so far stay; the workers this run started
// are stopped, so that the next run starts a pool of its own.
DWORD AbnormalEnd(const char16_t* error) {
    if (error) ShowError(error);
    StopAnalysisWorkers(false);
    FreeSliceBuffer();
    g_isOpeningAudio = 0;
    g_analysisPhase = 0;
    ReleaseThreadObject();
    MarkWaveDataThreadEnded();
    return 0;
}

// Makes sure the channel buffer holds one job's samples.
bool EnsureLoadedBuffer(uint32_t bytes) {
    if (g_loadedAudioBuffers[0] && g_loadedAudioCapacity >= bytes) return true;
    void* grown = g_loadedAudioBuffers[0]
                      ? HeapReAlloc(GetProcessHeap(), 0, g_loadedAudioBuffers[0], bytes)
                      : HeapAlloc(GetProcessHeap(), 0, bytes);
    if (!grown) return false;
    g_loadedAudioBuffers[0] = grown;
    g_loadedAudioCapacity = bytes;
    return true;
}

// As the run's finish marks it too; notes sent to the virtual MIDI device
// leave the project as it was.
// Seconds of the current track up to which its notes are complete (the
// workers advance it under the slice mutex).
float NotesDoneSeconds() {
    if (g_currentTrack < 0 || g_currentTrack >= kMaxTracks) return 0.0f;
    const TrackRecord& track = g_tracks[g_currentTrack];
    WaitForSingleObject(g_sliceMutex, INFINITE);
    const double seconds = double(track.notesDoneFrame) * track.secondsPerFrame;
    ReleaseMutex(g_sliceMutex);
    return static_cast<float>(seconds);
}

void MarkRunUnsaved() {
    if (!g_midiDeviceMode) g_projectSaved = 0;
}

}  // namespace

bool AllocSliceBuffer() {
    FreeSliceBuffer();
    if (g_currentTrack >= 0 && g_currentTrack < kMaxTracks) {
        TrackRecord& track = g_tracks[g_currentTrack];
        track.notesDoneFrame = track.slicesReadyFrame = 0;
    }
    g_firstJobPending = 1;
    const uint32_t count = g_blockFrames + g_overlapFrames;
    auto* slices =
        count ? static_cast<AnalysisSlice*>(std::calloc(count, sizeof(AnalysisSlice))) : nullptr;
    if (!slices) return false;
    WaitForSingleObject(g_sliceMutex, INFINITE);
    g_sliceBuffer = slices;
    g_sliceCount = count;
    ReleaseMutex(g_sliceMutex);
    return true;
}

void FreeSliceBuffer() {
    WaitForSingleObject(g_sliceMutex, INFINITE);
    std::free(g_sliceBuffer);
    g_sliceBuffer = nullptr;
    g_sliceCount = 0;
    ReleaseMutex(g_sliceMutex);
}

bool FinishAnalysis() {
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    WCHAR title[128];
    LoadLibraryText(11609, title, 128);
    ShowProgress(title, nullptr, FALSE);
    if (g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < g_trackCount) {
        // The track's length and the view's extent are the painter's too.
        const uint32_t track = static_cast<uint32_t>(g_currentTrack);
        RunOnInterfaceThread([track] { ExtendTrackFrames(track); });
        TrimAndSplitNotes();
        PruneMaskedContourParts(-1);
        {
            // The user-interface thread may edit notes once a recording has
            // stopped: the entries change under the model's lock.
            post_pass::ModelHold hold;
            const NoteList& list = g_tracks[g_currentTrack].noteLists[0];
            for (uint32_t i = 0; i < list.count; ++i) {
                NoteRecord& note = list.notes[i];
                ChordEntry& entry = note.chord[0];
                if (NoteContour* contour = entry.contour) {
                    if (contour->analysedFrequency && contour->frequency) {
                        const int32_t values =
                            (contour->flags & kContourSteady) ? 1 : ContourFrames(contour);
                        for (int32_t j = 0; j < values; ++j)
                            std::memcpy(&contour->analysedFrequency[j], &contour->frequency[j],
                                        sizeof(float));
                    }
                    entry.frequency = ContourRepresentativePitch(contour, 0.0f);
                }
                entry.midiPitch =
                    static_cast<uint8_t>(FrequencyToPitch(entry.frequency, 440.0f) + 0.5f);
                entry.level = static_cast<uint32_t>(ChordEntryPeakLevel(&note, 0));
                note.flags &= static_cast<uint8_t>(~kNoteFilterScored);
            }
        }
        // Scored before the quiet tails go: a note is heard against its
        // neighbours as they still sound, so a weak line in a decay is not
        // taken for a note alone.
        SetNoteFilterScores(0, 0);
        {
            post_pass::ModelHold hold;
            NoteList& list = g_tracks[g_currentTrack].noteLists[0];
            for (uint32_t i = 0; i < list.count; ++i) {
                HideHitTrace(&list.notes[i]);
                TrimNoteSilentTail(&list.notes[i]);
                HideNoteShorterThanTrack(&list.notes[i]);
            }
            SortTrackNotes(-1, 0, FALSE, 0, FALSE, TRUE);
        }
    }
    CloseProgress();
    return true;
}

void EndPluginFeeding() {
    g_pluginFeeding = 0;
    g_pluginSessionEnded = 0;
    // The index counts this run's notes; a later run's start from its first.
    g_nextEventNote = 0;
    UpdateTrayState();
}

void RunAnalysisEndSequence(bool poolStarted) {
    if (poolStarted) StopAnalysisWorkers(true);
    if (IsRealHandle(g_hwndWaveview)) RepaintWaveviewNow(FALSE);
    FreeSliceBuffer();
    if (g_currentTrack >= 0 && g_currentTrack < kMaxTracks) {
        TrackRecord& track = g_tracks[g_currentTrack];
        track.notesDoneFrame = track.slicesReadyFrame = 0;
    }
    RequestLiveNoteOutStop();
    if (!g_isRecording && g_captureStopping < 0) {
        WaitForSingleObject(g_trackFileMutex, INFINITE);
        ScrambleTrackWave();
        ReleaseMutex(g_trackFileMutex);
    } else {
        StopCapture();
    }
    const bool haveTrack =
        g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < g_trackCount;
    FinishAnalysis();
    ClearNoteInstrumentCandidates();
    RunInstrumentFingerprinting();
    g_analysisPhase = 10;
    if (haveTrack) SetBarsAfterRun();
    if (g_currentTrack >= 0 && g_currentTrack < kMaxTracks)
        for (InstrumentSlot& slot : g_tracks[g_currentTrack].instrumentSlots) slot.state = 0xFF;
    // The new notes are unsaved before the run counts as over: a file opened
    // or dropped from then on must ask before it replaces them.
    if (haveTrack) RunOnInterfaceThread(MarkRunUnsaved);
    g_isOpeningAudio = 0;
    g_analysisPhase = 0;
    if (g_pluginFeeding) {
        if (haveTrack)
            FinishPluginFeeding();
        else
            EndPluginFeeding();
    }
    // The views, the wave overview and the backup belong to the interface
    // thread, which may be painting from them: the refresh runs there.
    RunOnInterfaceThread(RefreshViewsAfterRun);
    ReleaseThreadObject();
    MarkWaveDataThreadEnded();
}

DWORD WINAPI MVOpenWaveFileDataThread(LPVOID) {
    WaitForSingleObject(g_waveDataSemaphore, INFINITE);
    if (g_isRecording) {
        if (!g_waveDataSemaphore) {
            ShowError(u"MVOpenWaveFileDataThread cannot be suspended");
            StopCapture();
            ReleaseThreadObject();
            MarkWaveDataThreadEnded();
            return 0;
        }
        // Wake-ups fold into one: a stop that came with the start's own
        // wake-up must not leave this wait without another.
        if (g_captureStopping < 0 && !g_stopAnalysis)
            WaitForSingleObject(g_waveDataSemaphore, INFINITE);
    }
    SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    if (!g_waveFormat || g_currentTrack < 0 || !StartAnalysisWorkers()) {
        RunAnalysisEndSequence(false);
        return 0;
    }

    const TrackRecord& track = g_tracks[g_currentTrack];
    const uint32_t hop = track.hopSamples;
    const uint32_t bits = g_waveFormat->wBitsPerSample;
    const uint32_t bytesPerSample = bits / 8;
    const uint32_t hopBytes = hop * bytesPerSample;
    const uint32_t headBytes = hopBytes * g_overlapFrames;
    const uint32_t keepSamples = 2 * g_overlapFrames * hop;
    MelvantaClockTicks previousBlockStart = Clock();
    ResetBroadbandHits(g_runSampleRate > 0 ? g_runSampleRate : 44100.0, hop);

    for (;;) {
        const bool recording = g_isRecording != 0;
        const bool feeding = g_pluginFeeding != 0;
        const bool opening = g_isOpeningAudio != 0;
        WaveFileReader reader;
        if ((!recording && !feeding) || g_captureStopping >= 0) {
            if (wioFileOpen(&reader, g_inputPath) != WIO_OK)
                return AbnormalEnd(
                    u"Input Wave file could not be opened by MVOpenWaveFileDataThread (1)");
            g_inputSampleCount = reader.sampleCount;
            CloseWaveFileReader(&reader);
            if (opening && !feeding &&
                uint64_t(g_samplePos) >= uint64_t(g_runStartSample) + g_inputSampleCount)
                break;
        }

        const bool firstBlock = g_samplePos == g_runStartSample;
        const uint32_t wanted = hopBytes * g_blockFrames + (firstBlock ? headBytes : 0);
        const uint64_t frameBytes = uint64_t(g_waveFormat->nChannels) * bytesPerSample;
        int64_t available = 0;
        // Input bytes this block may read: the data chunk, and of a plug-in's
        // file only what the plug-in has published.
        uint64_t inputBytes = UINT64_MAX;
        if (recording) {
            WaitForSingleObject(g_trackFileMutex, INFINITE);
            const bool stopping = g_captureStopping >= 0;
            available = int64_t(g_capturedBytes) - int64_t(bits) * g_samplePos / 8 -
                        (stopping ? 0 : int64_t(headBytes));
            ReleaseMutex(g_trackFileMutex);
            // A stop asked for before this wait has had its wake-up already.
            if (available < wanted && !stopping && !g_stopAnalysis) {
                WaitForSingleObject(g_waveDataSemaphore, INFINITE);
                if (!g_stopAnalysis) continue;
            }
        } else if (feeding) {
            // The end is read before the count: no audio is published after it.
            const bool ended = g_pluginSessionEnded != 0;
            const uint32_t published = g_pluginBytesWritten.load();
            if (WaitOpenWave(&reader, g_inputPath, 1) != 0) {
                if (!ended) {
                    EndPluginFeeding();
                    return AbnormalEnd(
                        u"Input Wave file could not be opened by MVOpenWaveFileDataThread (2)");
                }
                available = 0;
            } else {
                inputBytes = published < reader.dataSize ? published : reader.dataSize;
                CloseWaveFileReader(&reader);
                // The input as far as it is known: the jobs are cut there, and
                // once the session has ended it is the input's length.
                g_inputSampleCount = static_cast<uint32_t>(inputBytes / frameBytes);
                if (ended) {
                    // Read to the end as an opened file is, so that the last
                    // block's core and the final job cover the tail.
                    available = int64_t(bits) *
                                (int64_t(g_runStartSample) + g_inputSampleCount - g_samplePos) / 8;
                } else {
                    // Counted in frames: a block wants one channel's bytes.
                    available =
                        (int64_t(inputBytes) - g_readOffset) / int64_t(frameBytes) * bytesPerSample;
                }
                available -= available > 0 ? available % hopBytes : 0;
                if (available < wanted && !ended && !g_stopAnalysis) {
                    // The event file takes the notes completed so far while
                    // the plug-in's next block is awaited; the workers wake
                    // this wait as they complete notes.
                    AddBarsWhileRecording(NotesDoneSeconds());
                    WaitForSingleObject(g_waveDataSemaphore, INFINITE);
                    continue;
                }
            }
        } else if (opening) {
            available =
                int64_t(bits) * (int64_t(g_runStartSample) + g_inputSampleCount - g_samplePos) / 8;
            available -= available > 0 ? available % hopBytes : 0;
        }
        if (available > wanted) available = wanted;
        if (available <= 0) break;
        const uint32_t n = static_cast<uint32_t>(available);

        // The block: kept samples of the previous block (or O hops of
        // silence), then the new ones, silence after a short read.
        const MelvantaClockTicks blockStart = Clock();
        WaitForSingleObject(g_analysisReadGate, INFINITE);
        WaitForSingleObject(g_trackFileMutex, INFINITE);
        auto fail = [&](const char16_t* error) {
            ReleaseMutex(g_trackFileMutex);
            ReleaseMutex(g_analysisReadGate);
            return AbnormalEnd(error);
        };
        if (wioFileOpen(&reader, g_inputPath) != WIO_OK)
            return fail(u"Input Wave file could not be opened by MVOpenWaveFileDataThread (2)");
        const uint32_t total = g_jobSamples * bytesPerSample;
        const bool hadBuffer = g_loadedAudioBuffers[0] != nullptr && !firstBlock;
        if (!EnsureLoadedBuffer(total)) {
            CloseWaveFileReader(&reader);
            return fail(nullptr);
        }
        auto* buffer = static_cast<uint8_t*>(g_loadedAudioBuffers[0]);
        const uint8_t silence = bits == 8 ? 128 : 0;
        uint32_t kept;
        if (hadBuffer) {
            kept = keepSamples;
            std::memmove(buffer, buffer + total - size_t(kept) * bytesPerSample,
                         size_t(kept) * bytesPerSample);
        } else {
            kept = g_overlapFrames * hop;
            std::memset(buffer, silence, size_t(kept) * bytesPerSample);
        }
        uint32_t room = total - kept * bytesPerSample;
        uint32_t want = n < room ? n : room;
        // Never past the data chunk: whatever follows it is not sound.
        if (reader.dataSize < inputBytes) inputBytes = reader.dataSize;
        const uint64_t dataLeftFrames =
            inputBytes > g_readOffset ? (inputBytes - g_readOffset) / frameBytes : 0;
        if (want / bytesPerSample > dataLeftFrames)
            want = static_cast<uint32_t>(dataLeftFrames * bytesPerSample);
        mmioSeek(reader.hmmio, static_cast<LONG>(reader.dataOffset + g_readOffset), SEEK_SET);
        const int32_t consumed =
            ReadInputSamples(reader.hmmio, buffer + size_t(kept) * bytesPerSample, want, 0);
        CloseWaveFileReader(&reader);
        if (consumed < 0)
            return fail(u"Input Wave file could not be opened by MVOpenWaveFileDataThread (2)");
        const uint32_t gotBytes = static_cast<uint32_t>(consumed / frameBytes * bytesPerSample);
        std::memset(buffer + size_t(kept) * bytesPerSample + gotBytes, silence, room - gotBytes);
        g_readOffset += static_cast<uint32_t>(consumed);
        ReleaseMutex(g_trackFileMutex);
        g_blockKeptSamples = kept;
        g_blockNewBytes = gotBytes;

        g_blockBytes = n;
        if (melvantaWaveformData()) {
            ReleaseMutex(g_analysisReadGate);
            break;
        }
        // The capture pump alone feeds the level meter, once per block.
        ReleaseMutex(g_analysisReadGate);
        if (g_stopAnalysis) {
            StopAnalysisWorkers(false);
            break;
        }

        const MelvantaClockTicks now = Clock();
        if (now > previousBlockStart) {
            float load =
                static_cast<float>(now - blockStart) / static_cast<float>(now - previousBlockStart);
            g_analysisLoad = load < 1 ? load : 1;
        }
        previousBlockStart = blockStart;
    }
    RunAnalysisEndSequence(true);
    return 0;
}
