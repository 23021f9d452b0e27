/*
 * Paints the track view off screen and copies the result to the window. PaintWaveview builds a
 * memory bitmap for each pane that the update touches, Prepare fixes the time range, scale and
 * caches under the two mutexes, and the pane painters then draw through g_hdcCurrent, which is
 * pointed at each pane in turn and restored at the end. A window paint finishes by applying
 * pending modes and advancing the scroll animation, which asks for the next paint itself. A score
 * pass draws the lane pane alone, copies nothing to the window and returns before those steps.
 */
#include "trackview/waveview_paint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/app_data.h"
#include "app/globals.h"
#include "devices/audio_state.h"
#include "devices/playback.h"
#include "devices/wave_playback.h"
#include "engine/analysis_pool.h"
#include "engine/key/key_estimate.h"
#include "model/contour_edits.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "render/pageimages/page_images.h"
#include "render/render.h"
#include "render/symbols/text.h"
#include "trackview/status_strip.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"
#include "trackview/view_scrolling.h"
#include "unicode/utils/clock.h"
#include "unicode/utils/winstate.h"

uint8_t g_waveviewOffscreenPaint = 0;
float g_visibleTimeStart = 0.0f;
float g_visibleTimeEnd = 0.0f;
InstrumentCacheEntry g_instrumentCache[kMaxTracks] = {};
// The clef offsets of the instrument cache, read by the key estimate.
int8_t g_trackViewTransposition[kMaxTracks] = {};

namespace {

// Kept between paints.
bool g_instrumentCacheCleared = false;
// Tells "no paint finished yet" apart from a genuine end time of 0.
bool g_lastPaintEndSet = false;
int32_t g_lastPaintEndMs = 0;  // C clock, 31 bits
RECT g_lastWindowRect = {};
int32_t g_lastLanePane = -1;

constexpr SIZE_T kBitmapInfoBytes = 1064;  // header and 256 palette entries

// The nonzero values are string resource ids that ShowPaneFailure loads, so they must match the
// string table. Zero means success, which lets callers test the result as a condition.
enum PaneFailure : UINT {
    kNoFailure = 0,
    kNoHeap = 10139,
    kNoHeapMemory = 10140,
    kNoDc = 10141,
    kNoDib = 10142,
    kNoSelect = 10143,
};

// Accepts a pane at any stage of MakePane, since each handle is tested first. The previous bitmap
// goes back into the context before DeleteObject, because a bitmap still selected into a context
// cannot be deleted. The final reset means a second call finds nothing to release.
void ReleasePane(PaneBuffer& pane) {
    if (pane.dc && pane.previous && pane.previous != HGDI_ERROR)
        SelectObject(pane.dc, pane.previous);
    if (pane.bitmap) DeleteObject(pane.bitmap);
    if (pane.dc) DeleteDC(pane.dc);
    if (pane.heap) {
        if (pane.info) HeapFree(pane.heap, 0, pane.info);
        HeapDestroy(pane.heap);
    }
    pane = PaneBuffer{};
}

// Stores each resource in the pane as soon as it exists and returns at the first failure without
// cleaning up. The caller must pass the pane to ReleasePane in either case.
UINT MakePane(PaneBuffer& pane, HDC reference, int32_t width, int32_t height) {
    pane.width = width;
    pane.height = height;
    pane.heap = HeapCreate(0, kBitmapInfoBytes, 0);
    if (!pane.heap) return kNoHeap;
    pane.info = HeapAlloc(pane.heap, HEAP_ZERO_MEMORY, kBitmapInfoBytes);
    if (!pane.info) return kNoHeapMemory;
    auto* info = static_cast<BITMAPINFO*>(pane.info);
    info->bmiHeader.biSize = 40;
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;  // positive: rows bottom-up
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = 32;
    info->bmiHeader.biCompression = BI_RGB;
    // The table has to fit in the 1024 bytes that follow the 40-byte header in the 1064-byte
    // block.
    std::memcpy(info->bmiColors, g_dibColourTable, sizeof g_dibColourTable);
    pane.dc = CreateCompatibleDC(reference);
    if (!pane.dc) return kNoDc;
    void* bits = nullptr;
    pane.bitmap = CreateDIBSection(pane.dc, info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!pane.bitmap || !bits) return kNoDib;
    pane.pixels = static_cast<uint32_t*>(bits);
    pane.previous = SelectObject(pane.dc, pane.bitmap);
    if (!pane.previous || pane.previous == HGDI_ERROR) return kNoSelect;
    return kNoFailure;
}

void ShowPaneFailure(HDC dc, const RECT& update, UINT id) {
    WCHAR text[256] = {};
    LoadStringW(g_hInstance, id, text, 256);
    // The text call takes no device context, so the shared one is switched for its duration and
    // then put back.
    const HDC saved = g_hdcCurrent;
    g_hdcCurrent = dc;
    // Device y is the negated y: the text's baseline lies 32 px below the
    // update rectangle's top.
    DrawScoreText(11, text, 11, false, false, false, -1, update.left + 16, -(update.top + 32.0));
    g_hdcCurrent = saved;
}

bool WavePlaybackRuns() {
    return (g_wavePlayback && g_wavePlayback->IsPlaying()) || g_mciDevice >= 0;
}

const TrackRecord* PaintedTrack() {
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return nullptr;
    return &g_tracks[g_currentTrack];
}

// Rounds towards zero: 1.3 s at 0.25 s per frame is frame 5. A track without a positive frame
// length gives 0 instead of a division by zero.
int32_t FrameOfTime(const TrackRecord& track, double seconds) {
    if (!(track.secondsPerFrame > 0)) return 0;
    return static_cast<int32_t>(seconds / track.secondsPerFrame);
}

bool SameCachedName(const WCHAR* a, const WCHAR* b) {
    for (int i = 0; i < kInstrumentCacheName; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

// Looks up a clef only when the track's name differs from the cached one. Prepare calls this
// before the key estimate, which reads the clef offsets stored here.
void RefreshInstrumentCache() {
    if (!g_instrumentCacheCleared) {
        std::memset(g_instrumentCache, 0, sizeof g_instrumentCache);
        // An empty cached name must not match an empty track name.
        for (InstrumentCacheEntry& entry : g_instrumentCache) entry.name[0] = 0xFFFF;
        g_instrumentCacheCleared = true;
    }
    for (uint32_t t = 0; t < g_trackCount && t < kMaxTracks; ++t) {
        InstrumentCacheEntry& entry = g_instrumentCache[t];
        const WCHAR* name = g_tracks[t].name;
        if (SameCachedName(entry.name, name)) continue;
        int i = 0;
        for (; i < kInstrumentCacheName - 1 && i < kTrackNameLength && name[i]; ++i)
            entry.name[i] = name[i];
        entry.name[i] = 0;
        int32_t clefOffset = 0;
        LookUpInstrumentClef(name, &entry.clef, &clefOffset);
        g_trackViewTransposition[t] = static_cast<int8_t>(clefOffset);
    }
    if (g_currentTrack >= 0 && g_currentTrack < kMaxTracks)
        g_currentClefOffset = g_trackViewTransposition[g_currentTrack];
}

// Finds the largest amplitude in the painted frame range, separately for steady and moving
// contours. The outer thirds are weighted down linearly to 0 at the edges, so a loud note
// scrolling into view raises the maximum gradually and not in one jump.
void MeasureAmplitudeMaxima(const WaveviewPaint& paint) {
    g_steadyAmplitudeMax = 0.0f;
    g_movingAmplitudeMax = 0.0f;
    const TrackRecord* track = PaintedTrack();
    if (!track) return;
    const int32_t first = paint.firstFrame, last = paint.lastFrame;
    const double third = (last - first) / 3.0;
    const NoteList& list = track->noteLists[0];
    for (uint32_t n = 0; n < list.count; ++n) {
        const NoteRecord& note = list.notes[n];
        if (!IsNoteShown(&note, g_currentTrack, g_noteFilterThreshold)) continue;
        const NoteContour* lead = note.chordCount > 0 ? note.chord[0].contour : nullptr;
        // Relies on the list being ordered by the lead contour's first frame: once one starts past
        // the range, the later notes are taken to do so too.
        if (lead && lead->firstFrame > last) break;
        for (int32_t e = 0; e < note.chordCount && e < kMaxChordEntries; ++e) {
            const NoteContour* contour = note.chord[e].contour;
            if (!contour) continue;
            const bool steady = (contour->flags & kContourSteady) != 0;
            const int32_t from = std::max(contour->firstFrame, first);
            const int32_t to = std::min(contour->endFrame, last);
            for (int32_t f = from; f < to; ++f) {
                double a = ContourAmplitudeAt(&note, e, f);
                // For frames 0 to 300 a third is 100, so frame 50 and frame 250 both count half
                // and frames 100 to 200 count in full.
                if (third > 0 && f < first + third) a *= (f - first) / third;
                if (third > 0 && f > last - third) a *= (last - f) / third;
                float& maximum = steady ? g_steadyAmplitudeMax : g_movingAmplitudeMax;
                if (a > maximum) maximum = static_cast<float>(a);
            }
        }
    }
}

// Fills in what both pane painters read. The order matters: the lane margin, and through it the
// fit zoom, may change first, and only then are the origin, scale and scroll offset taken from the
// globals. The caller holds the model mutex, as this reads the notes and writes key signatures.
void Prepare(WaveviewPaint& paint) {
    paint.geometry = MeasurePitchPaneGeometry(paint.client.bottom - paint.client.top);
    const int32_t spacing =
        StaffPitchToY(64, 0, paint.geometry) - StaffPitchToY(67, 0, paint.geometry);
    // Without a window the client is made up: the view's margin and zoom
    // stay as the last real paint left them.
    if (paint.window || !paint.scorePass) {
        RECT windowRect = {};
        GetWindowRect(paint.window, &windowRect);
        const bool moved = std::memcmp(&windowRect, &g_lastWindowRect, sizeof windowRect) != 0 ||
                           paint.lanePane != g_lastLanePane;
        // The margin follows the on-screen distance between pitches 64 and 67, but only after the
        // window rectangle or the lane pane height has changed. Since the time origin depends on
        // the margin, the extent, and in fit mode the zoom, must be redone with it.
        if (spacing != g_trackLaneMargin && moved) {
            g_trackLaneMargin = spacing;
            if (g_waveviewFitZoom) SetWaveviewZoom(TRUE, WaveviewFitZoom());
            UpdateWaveviewExtent();
        }
        g_lastWindowRect = windowRect;
        g_lastLanePane = paint.lanePane;
    }
    paint.originX = TimeOriginX();
    paint.pixelsPerSecond = ViewPixelsPerSecond();
    paint.scrollX = static_cast<int32_t>(g_trackViewScrollX + 0.5f);

    const TrackRecord* track = PaintedTrack();
    paint.trackSeconds = track ? track->frameCount * track->secondsPerFrame : 0.0;
    // The tail is not part of frameCount, so it is added to let the extent reach past the stored
    // frames.
    if (IsAudioBusy() && g_punchInRecording) paint.trackSeconds += g_punchInTailLength;
    paint.trackExtent = static_cast<int32_t>(paint.trackSeconds * paint.pixelsPerSecond);

    double start = 0, end = 0;
    // A score pass covers the whole reference track and leaves g_visibleTimeStart and
    // g_visibleTimeEnd as the last window paint set them.
    if (paint.scorePass) {
        if (g_trackCount > 0) {
            const TrackRecord& reference = g_tracks[FindReferenceTrack()];
            end = reference.frameCount * reference.secondsPerFrame;
        }
    } else {
        if (paint.trackExtent > 0 && paint.trackSeconds > 0) {
            const double s = paint.pixelsPerSecond;
            // Starts at the client's left edge or at time 0, whichever lies further right. With
            // origin 150, scroll 300 and 100 pixels per second the start is 3 s; a right edge of
            // 1170 and a 20-pixel bar put the end at 13 s.
            start = (std::max<int32_t>(paint.client.left, paint.originX) +
                     static_cast<int32_t>(g_trackViewScrollX) - paint.originX) /
                    s;
            end = (paint.client.right + g_trackViewScrollX - paint.originX - paint.scrollBarWidth) /
                  s;
        }
        g_visibleTimeStart = static_cast<float>(start);
        g_visibleTimeEnd = static_cast<float>(end);
    }
    const int32_t frames = track ? static_cast<int32_t>(track->frameCount) : 0;
    // Widens the range by 16 frames on each side and keeps it within the track, so a start at
    // frame 10 becomes 0 and not -6.
    paint.firstFrame = track ? std::clamp(FrameOfTime(*track, start) - 16, 0, frames) : 0;
    paint.lastFrame = track ? std::clamp(FrameOfTime(*track, end) + 16, 0, frames) : 0;

    RefreshInstrumentCache();
    if (!g_keySignatureChanged) {
        // The estimate works on a copy with a slot for each possible track, and only the slots of
        // existing tracks are written back. This is repeated at each paint until
        // g_keySignatureChanged is set.
        int8_t keys[kMaxTracks];
        for (uint32_t t = 0; t < kMaxTracks; ++t) keys[t] = g_tracks[t].keySignature;
        ApplyEstimatedKey(keys, -1.0f, -1.0f);
        for (uint32_t t = 0; t < g_trackCount && t < kMaxTracks; ++t)
            g_tracks[t].keySignature = keys[t];
    }
    MeasureAmplitudeMaxima(paint);
    std::memset(paint.soundingKeys, 0, sizeof paint.soundingKeys);
}

void ClearPlaybackReadout() {
    g_readoutExtra[0] = 0;
    g_readoutPitchName[0] = 0;
    g_readoutFrequencyText[0] = 0;
    g_readoutFrequency = 0.0f;
    g_readoutPitch = 0;
    g_readoutNote = -1;
}

// Sleeps until the centisecond clock reaches `due`; each wait is at most 10
// centiseconds, so the interface stalls no longer than that.
void WaitUntilCentiseconds(int32_t due) {
    // The round limit ends the wait after about 2 seconds even if the clock stands still or the
    // due time is far off.
    for (int guard = 0; guard < 20; ++guard) {
        const int32_t now = Clock_Centiseconds();
        if (now - due >= 0) return;
        Sleep(static_cast<DWORD>(std::min(10, due - now) * 10));
    }
}

// A mode is pending while it holds all the target's bits plus at least one more: mode 3 with
// target 2 is pending, mode 2 is not. A target of 0 means that no change was requested.
bool ModePending(uint32_t mode, const ModeTransition& transition) {
    return transition.target != 0 && mode != transition.target &&
           (mode & transition.target) == transition.target;
}

// A pending mode becomes its target 10 centiseconds after the request.
bool ApplyPendingMode(uint32_t& mode, ModeTransition& transition) {
    if (!ModePending(mode, transition)) return false;
    // Blocks the interface thread for what is left of the 10 centiseconds; a paint that comes
    // later than that does not wait.
    WaitUntilCentiseconds(static_cast<int32_t>(transition.startCentiseconds) + 10);
    mode = transition.target;
    transition = ModeTransition{};
    return true;
}

void ApplyPendingModes(HWND window) {
    bool applied = ApplyPendingMode(g_playbackMode, g_playbackModeTransition);
    // The |= operator evaluates its right side each time, so all three modes are handled in one
    // paint; || would skip the rest after the first success.
    applied |= ApplyPendingMode(g_noteMode, g_noteModeTransition);
    applied |= ApplyPendingMode(g_scaleMode, g_scaleModeTransition);
    if (!applied) return;
    if (!ModePending(g_playbackMode, g_playbackModeTransition) &&
        !ModePending(g_noteMode, g_noteModeTransition) &&
        !ModePending(g_scaleMode, g_scaleModeTransition))
        g_viewTransition = 0;
    InvalidateRect(window, nullptr, FALSE);
    UpdateWaveviewCaption();
    // Comes last, so playback that waited for a mode change starts with the new modes in place.
    StartPendingPlayback();
}

int32_t EasedScroll(int32_t from, int32_t target, int32_t stepsLeft) {
    constexpr double kPi = 3.14159265358979323846;
    // The factor is 1 at 9 steps left and 0 at 0 steps left. Going from 0 to 900, 8 steps left
    // gives 156 and 1 step left gives 886, so the movement starts fast and slows towards the
    // target.
    return static_cast<int32_t>(target -
                                (target - from) * (std::sin(stepsLeft * kPi / 18 - kPi / 2) + 1));
}

void StepScrollAnimation(const WaveviewPaint& paint) {
    if (g_gridTransitionStep <= 0) return;
    const int32_t last = static_cast<int32_t>(g_scrollAnimClock);
    // Drops one extra step when more than a centisecond has passed since the last one, so slow
    // paints do not stretch the animation. The test for more than 1 keeps the count from falling
    // below 0 after the decrement below.
    if (g_gridTransitionStep > 1 && Clock_Centiseconds() - last > 1) --g_gridTransitionStep;
    // Waits for the clock to move on, so that fast paints do not run two steps within one tick.
    for (int guard = 0; guard < 20 && Clock_Centiseconds() == last; ++guard) Sleep(10);
    --g_gridTransitionStep;
    g_scrollAnimClock = static_cast<uint32_t>(Clock_Centiseconds());
    const int32_t n = g_gridTransitionStep;
    if (n > 0) {
        g_trackViewScrollX = static_cast<float>(EasedScroll(g_hScrollFrom, g_hScrollTarget, n));
        g_trackViewScrollY = EasedScroll(g_vScrollFrom, g_vScrollTarget, n);
    } else {
        // The last step sets the exact targets and moves the scroll bar thumbs, which stay put
        // during the animation.
        g_trackViewScrollX = static_cast<float>(g_hScrollTarget);
        g_trackViewScrollY = g_vScrollTarget;
        SetScrollPos(paint.window, SB_HORZ, g_hScrollTarget, TRUE);
        if (g_hwndLaneScrollBar) SetScrollPos(g_hwndLaneScrollBar, SB_CTL, g_vScrollTarget, TRUE);
    }
    // This redraw drives the animation: the paint it causes runs the next step. After the last
    // step that paint finds the count at 0 and the chain ends.
    Window_ForceRedraw(paint.window, paint.client.left, paint.client.top, paint.client.right,
                       paint.client.bottom);
}

}  // namespace

void ResetWaveviewPaintCaches() {
    // Clearing the flag is enough, as the next paint wipes the table before using it. The lane
    // pane height of -1 below likewise makes the next window paint count as moved and check the
    // margin again.
    g_instrumentCacheCleared = false;
    g_lastPaintEndSet = false;
    g_lastPaintEndMs = 0;
    g_lastWindowRect = {};
    g_lastLanePane = -1;
}

void PaintWaveview(HWND window, HDC dc, const RECT* area) {
    if (g_spriteCaptureMode || !area) return;
    const int32_t nowMs = Clock_Milliseconds();
    if (WavePlaybackRuns()) {
        if (!g_lastPaintEndSet) {
            g_lastPaintEndMs = nowMs;
            g_lastPaintEndSet = true;
        }
        // While wave playback runs, a paint is skipped unless 100 ms have passed since the last
        // one ended. If none has finished yet, the time was set to now just above, so this call is
        // skipped as well.
        if (nowMs - g_lastPaintEndMs < 100) return;
    }

    WaveviewPaint paint;
    paint.window = window;
    paint.update = *area;
    paint.scorePass = g_waveviewOffscreenPaint != 0;
    paint.startCentiseconds = nowMs / 10;
    paint.lanePane = LanePaneHeightInUse();
    // A score pass without a track window (a build with no view open): the
    // lane pane is the whole client, as wide as the update.
    if (!GetClientRect(window, &paint.client) && paint.scorePass)
        paint.client = {0, 0, area->right, paint.lanePane + kStatusStripHeight};
    paint.scrollBarWidth = GetSystemMetrics(SM_CXVSCROLL);
    // For the made-up client of a score pass this comes to 0, so the lane pane starts at the top.
    paint.pitchPaneBottom = paint.client.bottom - paint.lanePane - kStatusStripHeight;
    paint.strip = WaveOverviewStripHeight();
    // Gives 3 when bit 4 of g_noteMode is set (12 / 4) and 2 when it is clear (8 / 4).
    paint.lineThickness = static_cast<int32_t>(((g_noteMode & 4) | 8) / 4);
    paint.windowDc = dc;

    const RECT& u = paint.update;
    const int32_t b = paint.pitchPaneBottom;
    const bool wantPitch = !paint.scorePass && u.top < b;
    bool wantLane =
        paint.scorePass || (u.bottom > b && u.top < paint.client.bottom - kStatusStripHeight);
    if (g_midiDeviceMode || g_pluginSession) wantLane = false;

    const HDC savedDc = g_hdcCurrent;
    g_hdcCurrent = dc;
    const int32_t width = std::max<int32_t>(1, u.right - u.left);
    UINT failure = kNoFailure;
    if (wantPitch)
        failure = MakePane(paint.pitch, dc, width,
                           std::max<int32_t>(1, std::min<int32_t>(u.bottom, b) - u.top));
    // The lane buffer has the pane's full height and is copied to the pane's top, whereas the
    // pitch buffer covers only the updated rows and is copied to the update's top. Both are as
    // wide as the update.
    if (!failure && wantLane)
        failure = MakePane(paint.lane, dc, width, std::max<int32_t>(1, paint.lanePane));
    if (failure) {
        ReleasePane(paint.pitch);
        ReleasePane(paint.lane);
        ShowPaneFailure(dc, u, failure);
        g_hdcCurrent = savedDc;
        return;
    }

    // The analysis-output mutex before the model's (model/globals.h): a
    // score pass does not hold it yet, and waiting for it while holding the
    // model would deadlock against a worker that holds it.
    if (g_sliceMutex) WaitForSingleObject(g_sliceMutex, INFINITE);
    if (g_modelMutex) WaitForSingleObject(g_modelMutex, INFINITE);
    Prepare(paint);
    // One scratch array serves both painters in turn; it belongs to this function, and the pointer
    // in paint is cleared once the array is freed.
    GpPointF* polygon = new GpPointF[WaveviewPaint::kPolygonPoints];
    paint.polygon = polygon;
    if (paint.pitch.dc) {
        g_hdcCurrent = paint.pitch.dc;
        PaintPitchPane(paint);
    }
    if (paint.lane.dc) {
        g_hdcCurrent = paint.lane.dc;
        PaintLanePane(paint);
    }
    delete[] polygon;
    paint.polygon = nullptr;

    // Released before the copying and the steps below, because ApplyPendingModes and
    // StepScrollAnimation can sleep and would otherwise keep other threads from the model.
    if (g_sliceMutex) ReleaseMutex(g_sliceMutex);
    if (g_modelMutex) ReleaseMutex(g_modelMutex);
    // The shared context must stop pointing at a pane before ReleasePane deletes that pane's
    // context.
    g_hdcCurrent = dc;
    if (!paint.scorePass) {
        if (paint.pitch.dc)
            BitBlt(dc, u.left, u.top, paint.pitch.width, paint.pitch.height, paint.pitch.dc, 0, 0,
                   SRCCOPY);
        if (paint.lane.dc)
            BitBlt(dc, u.left, b, paint.lane.width, paint.lane.height, paint.lane.dc, 0, 0,
                   SRCCOPY);
    }
    ReleasePane(paint.pitch);
    ReleasePane(paint.lane);
    if (paint.scorePass) {
        // The flag holds for one pass, so whoever wants another score pass must set it again.
        g_waveviewOffscreenPaint = 0;
        g_hdcCurrent = savedDc;
        return;
    }

    // Playback is under way and short of its end, but this paint has no note play position, so the
    // readout of an earlier note is blanked.
    if (!paint.notePlayPosition && IsPlaying(true) && !IsAudioBusy() &&
        g_cursorDrawnCs < g_playEndCs)
        ClearPlaybackReadout();
    DrawTimeRuler();
    ApplyPendingModes(window);
    StepScrollAnimation(paint);
    // Read again here and not taken from nowMs, so the 100 ms gap counts from the end of the
    // paint, its waits included.
    g_lastPaintEndMs = Clock_Milliseconds();
    g_lastPaintEndSet = true;
    g_hdcCurrent = savedDc;
}
