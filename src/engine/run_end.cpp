// Steps of the end of a transcription run: the bars, a plug-in session's
// result files and the refresh of the views.
#include <cstring>

#include "app/globals.h"
#include "app/track_document.h"
#include "app/track_save.h"
#include "devices/audio_state.h"
#include "devices/run_end_services.h"
#include "devices/wave_overview.h"
#include "engine/analysis_pool.h"
#include "engine/internal/analysis_run.h"
#include "engine/internal/post_pass_math.h"
#include "engine/wave_open.h"
#include "model/globals.h"
#include "platform/win32.h"
#include "rhythm/bar_list.h"
#include "rhythm/barline_detection.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/message.h"
#include "unicode/utils/winstate.h"

WCHAR g_pluginResultPaths[2][MAX_PATH] = {};

namespace {

constexpr const WCHAR* kResultSuffixes[2] = {u"_MIDINotes.mid", u"_MIDIBends.mid"};

void RepaintIfVisible(HWND window) {
    if (IsRealHandle(window) && IsWindowVisible(window)) InvalidateRect(window, nullptr, FALSE);
}

}  // namespace

// Returns null on success, else the message to show. Both names are checked before either is
// written, so a refusal leaves paths untouched.
const WCHAR* PluginResultPaths(const WCHAR* input, WCHAR (*paths)[MAX_PATH]) {
    const size_t length = wcslen(input);
    // The length test comes first, as the suffix pointer would otherwise lie before the string.
    // Case is ignored, so TAKE.WAV passes.
    if (length < 4 || _wcsicmp(input + length - 4, u".wav") != 0)
        return u"MVOpenWaveFileDataThread: the plug-in's audio file does not end in .wav - no "
               u"MIDI result files were written.";
    const size_t base = length - 4;
    // The sum must stay below MAX_PATH to leave room for the terminator: with 14-character
    // suffixes and 260, the base may have up to 245 characters.
    for (const WCHAR* suffix : kResultSuffixes)
        if (base + wcslen(suffix) >= MAX_PATH)
            return u"MVOpenWaveFileDataThread: the plug-in's audio file path is too long for "
                   u"its result file names - no MIDI result files were written.";
    for (int i = 0; i < 2; ++i) {
        std::memcpy(paths[i], input, base * sizeof(WCHAR));
        // The extra character copies the terminator, which the base copied above lacks.
        std::memcpy(paths[i] + base, kResultSuffixes[i],
                    (wcslen(kResultSuffixes[i]) + 1) * sizeof(WCHAR));
    }
    return nullptr;
}

// A recorded track gets bars at the set tempo in mode 2, or in mode 1 when it is not the first
// track. Otherwise the old bars are dropped and detected anew from the notes.
void SetBarsAfterRun() {
    TrackRecord& track = g_tracks[g_currentTrack];
    const bool recorded = !g_isOpeningAudio;
    if (recorded &&
        (g_newTrackFlagsMode == 2 || (g_newTrackFlagsMode == 1 && g_currentTrack != 0))) {
        PlaceBarlinesAtTempo(0, 0);
        return;
    }
    {
        // The inner braces end this hold before the detection starts, so the model is not held
        // through that long step.
        post_pass::ModelHold hold;
        track.barCount = 0;
    }
    if (track.noteLists[0].count > 0) {
        SetProgressPercent(0);
        DetectBeatsAndBarlines(0, 0, false);
        if (g_hwndProgress) CloseProgress();
    }
    // Runs without notes as well, so that the bar list follows the cleared count.
    post_pass::ModelHold hold;
    BarList_Get()->rebuild();
}

void FinishPluginFeeding() {
    // A stopped run adds no bars and writes no files, but EndPluginFeeding is still called.
    if (!g_stopAnalysis) {
        const TrackRecord& track = g_tracks[g_currentTrack];
        const NoteList& notes = track.noteLists[0];
        if (notes.count > 0) {
            const double tempo = g_songTempo > 0 ? g_songTempo : 120;
            const double numerator = track.timeSigNumerator ? track.timeSigNumerator : 4;
            const double denominator = track.timeSigDenominator ? track.timeSigDenominator : 4;
            // One bar in seconds, from quarter notes: 6/8 at 120 gives 4 x 6 / 8 x 60 / 120 = 1.5.
            const double bar = 4.0 * numerator / denominator * 60.0 / tempo;
            // Bars reach one bar past the end of the last listed note, less a millisecond: an end
            // at 10 s with 1.5 s bars asks for 11.499.
            AddBarsWhileRecording(
                static_cast<float>(notes.notes[notes.count - 1].end + bar - 0.001));
        }
        // The input path comes from the plug-in: its result names are made
        // only when they fit beside it.
        if (const WCHAR* refusal = PluginResultPaths(g_inputPath, g_pluginResultPaths)) {
            ShowError(refusal);
        } else {
            SaveTracksMidiScore(g_pluginResultPaths[0]);
            SaveTracksMidiPerformance(g_pluginResultPaths[1]);
        }
    }
    EndPluginFeeding();
}

// The extent and overview are brought up to date first, because the scroll bars and repaints that
// follow draw on them.
void RefreshViewsAfterRun() {
    if (IsRealHandle(g_hwndMeter) && IsWindowVisible(g_hwndMeter)) ShowWindow(g_hwndMeter, SW_HIDE);
    UpdateWaveviewExtent();
    ComputeWaveOverview();
    CheckTrackMarkedNotes();
    FinishRecording();
    if (g_applicationMode) AutoBackup(TRUE);
    // The extent may have shrunk with the run: the offsets are clamped to it.
    if (IsRealHandle(g_hwndWaveview)) Window_UpdateScrollBars(g_hwndWaveview);
    RepaintIfVisible(g_hwndWaveview);
    RepaintIfVisible(g_hwndWaveToolbar);
    RepaintIfVisible(g_hwndFrameToolbar);
    UpdateWaveviewScrollBars(FALSE);
}
