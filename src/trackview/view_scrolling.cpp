/*
 * Keeps zoom, scroll offsets, horizontal extent and the two vertical scroll bars consistent with
 * the tracks and the window size. The state lives in shared globals: the zoom is stored first,
 * then the scroll offset is clamped to the content at that zoom, then the extent is set and the
 * window invalidated. Refreshing and repainting go through the fit zoom when fit mode is on. The
 * vertical bars are rebuilt separately from the measured pitch height and the lane units.
 */
#include "trackview/view_scrolling.h"

#include <algorithm>
#include <cmath>

#include "app/globals.h"
#include "engine/analysis_setup.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "model/timebase.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "score/score_view.h"
#include "trackview/instrument_clef.h"
#include "trackview/lane_drawing.h"
#include "trackview/lane_geometry.h"
#include "trackview/pitch_mapping.h"
#include "trackview/time_grid.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"
#include "unicode/utils/winstate.h"

int32_t g_scrollBarLaneUnits = -1;

namespace {

// Columns left and right of the time axis that the extent adds to the
// tracks' width.
constexpr int32_t kExtentColumns = 110;

bool WaveviewExists() {
    return IsRealHandle(g_hwndWaveview) && IsWindow(g_hwndWaveview);
}

int32_t FixedColumnsWidth() {
    return 2 * g_trackLaneMargin + g_trackLabelWidth + kExtentColumns;
}

bool CurrentTrackValid() {
    return g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < g_trackCount;
}

void InvalidateWaveviewWindow() {
    if (WaveviewExists()) InvalidateRect(g_hwndWaveview, nullptr, FALSE);
}

void ApplyFitZoomIfOn() {
    if (g_waveviewFitZoom) SetWaveviewZoom(TRUE, WaveviewFitZoom());
}

// Without a window the client rectangle stays empty, so the layout can hold negative heights;
// callers must clamp what they take from it.
WaveviewLayout ClientLayout(int32_t* clientHeight) {
    RECT client = {};
    if (WaveviewExists()) GetClientRect(g_hwndWaveview, &client);
    *clientHeight = client.bottom - client.top;
    return LayoutWaveview(client.right - client.left, *clientHeight,
                          GetSystemMetrics(SM_CXVSCROLL));
}

void SetPaneScrollBar(HWND bar, int32_t maximum, int32_t page, int32_t position,
                      const RECT& place) {
    if (!bar || !IsWindow(bar)) return;
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE;
    info.nMin = 0;
    info.nMax = maximum;
    // The lane page is the pane height less 9, so it is -9 when the lane pane is hidden. Cast to
    // UINT unclamped, that would become a huge page.
    info.nPage = static_cast<UINT>(std::max(0, page));
    SetScrollInfo(bar, SB_CTL, &info, FALSE);
    // The position is set in a second call, once the new range and page are in force, because
    // SetScrollInfo limits a position to the range it finds. Only this call redraws the bar.
    info.fMask = SIF_POS;
    info.nPos = position;
    SetScrollInfo(bar, SB_CTL, &info, TRUE);
    MoveWindow(bar, place.left, place.top, place.right - place.left,
               std::max<LONG>(0, place.bottom - place.top), TRUE);
}

// The pitch the pane should centre on for a time: the note under it or the
// nearest one; -1 when no note is shown.
int32_t PitchNearTime(double seconds) {
    const NoteList& list = g_tracks[g_currentTrack].noteLists[0];
    int32_t nearest = -1;
    double nearestDistance = 99999.0;
    for (uint32_t n = 0; n < list.count; ++n) {
        const NoteRecord& note = list.notes[n];
        if (!IsNoteShown(&note, -1, -1.0f)) continue;
        // The first shown note that covers the time, with 1 ms of slack at both ends, wins at
        // once. Otherwise the smallest gap to a note's start or end decides, and on a tie the
        // earlier note stays.
        if (note.start - 0.001 <= seconds && seconds < note.end + 0.001) {
            nearest = static_cast<int32_t>(n);
            break;
        }
        const double distance =
            note.start > seconds ? note.start - seconds : seconds - note.end;
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = static_cast<int32_t>(n);
        }
    }
    if (nearest < 0) return -1;
    const NoteRecord& note = list.notes[nearest];
    // Takes the middle chord entry: a chord of 3 gives entry 1, a single note or an empty chord
    // entry 0.
    const int32_t entry = std::max<int32_t>(0, note.chordCount / 2);
    return note.chord[std::min<int32_t>(entry, kMaxChordEntries - 1)].midiPitch;
}

}  // namespace

double WaveviewContentSeconds() {
    const double duration = CurrentTrackValid() ? GetTrackDuration(-1) : 0.0;
    return std::max(duration, static_cast<double>(ReferenceTrackDisplayLength()));
}

void SetWaveviewZoom(BOOL centred, double zoom) {
    RECT window = {};
    if (WaveviewExists()) GetWindowRect(g_hwndWaveview, &window);
    int32_t fixedX = (window.left + window.right) / 2;
    if (!centred) {
        PointerBlock pointer = {};
        Pointer_GetInfo(&pointer);
        fixedX = pointer.x;
    }
    // Distance of the fixed point from time 0 in an unscrolled view. Adding the scroll offset and
    // dividing by the old scale gives the time t that must stay in place.
    const double u = fixedX - window.left - (2.0 * g_trackLaneMargin + g_trackLabelWidth + 82);
    const double oldScale = static_cast<double>(g_trackViewZoom) * g_viewPixelsPerSecond;
    const double t = oldScale > 0 ? (u + g_trackViewScrollX) / oldScale : 0.0;
    g_trackViewZoom = static_cast<float>(zoom);
    const double scale = static_cast<double>(g_trackViewZoom) * g_viewPixelsPerSecond;
    // Solves for the scroll that puts t back at u. With u 400, scroll 600 and scale 100, t is 10
    // s; at scale 200 the new scroll is 2000 - 400 = 1600.
    double scroll = std::trunc(t * scale) - u;
    // The outer max keeps the upper limit at 0 when the content is narrower than the window;
    // std::clamp needs a limit no lower than its minimum.
    const double maxScroll = std::max(
        0.0, std::round(WaveviewContentSeconds() * scale) - window.right + window.left +
                 FixedColumnsWidth());
    scroll = std::clamp(scroll, 0.0, maxScroll);
    g_trackViewScrollX = static_cast<float>(scroll);
    // Reads g_trackViewZoom, so it has to follow the assignment above.
    UpdateWaveviewExtent();
    InvalidateWaveviewWindow();
    UpdateWaveviewCaption();
}

double WaveviewFitZoom() {
    const double seconds = CurrentTrackValid() ? GetTrackDuration(-1) : 0.0;
    if (!(seconds > 0) || !(g_viewPixelsPerSecond > 0)) return g_trackViewZoom;
    View_UpdateMetrics();
    const double available = g_viewMetrics.width - FixedColumnsWidth();
    // With 1000 pixels left beside the fixed columns, 20 seconds and 50 pixels per second, the
    // zoom is 1. A window narrower than the columns gives a negative value, which the clamp raises
    // to the minimum.
    const double zoom = available / (seconds * g_viewPixelsPerSecond);
    return std::clamp(zoom, static_cast<double>(kMinTrackViewZoom),
                      static_cast<double>(kMaxTrackViewZoom));
}

void UpdateWaveviewExtent() {
    const int32_t width =
        static_cast<int32_t>(std::lround(WaveviewContentSeconds() * g_trackViewZoom *
                                         g_viewPixelsPerSecond)) +
        GetSystemMetrics(SM_CXVSCROLL) + FixedColumnsWidth();
    Window_SetExtent(g_hwndWaveview, 0, width);
}

void RefreshWaveview() {
    if (!WaveviewExists()) return;
    ApplyFitZoomIfOn();
    // Needed when fit mode is off; with it on, SetWaveviewZoom has already set the extent.
    UpdateWaveviewExtent();
    if (IsWindowVisible(g_hwndWaveview)) InvalidateRect(g_hwndWaveview, nullptr, FALSE);
}

void RepaintWaveviewNow(BOOL refit) {
    if (!WaveviewExists()) return;
    if (refit) {
        ApplyFitZoomIfOn();
        UpdateWaveviewExtent();
    }
    InvalidateRect(g_hwndWaveview, nullptr, FALSE);
    UpdateWindow(g_hwndWaveview);
}

bool UpdateWaveviewScrollBars(BOOL onlyIfLanesChanged) {
    const int32_t units = VisibleLaneUnits();
    // Compares the lane units alone. A caller whose change leaves that count as it was, such as a
    // resize or an added track, must pass FALSE.
    if (onlyIfLanesChanged && units == g_scrollBarLaneUnits) return false;
    g_scrollBarLaneUnits = units;

    int32_t clientHeight = 0;
    const WaveviewLayout layout = ClientLayout(&clientHeight);
    const int32_t pitchPage = layout.pitchHeight;
    g_pitchScrollMax = MeasurePitchPaneGeometry(clientHeight).height;
    // The max stands outside the min because the limit is negative when everything fits: content
    // 300 with page 386 gives -86, and the offset becomes 0.
    g_pitchScrollY = std::max(0, std::min(g_pitchScrollY, g_pitchScrollMax - pitchPage));
    SetPaneScrollBar(g_hwndPitchScrollBar, g_pitchScrollMax, pitchPage, g_pitchScrollY,
                     layout.pitchScrollBar);

    const int32_t lanePage = layout.lanePane - 9;
    g_laneScrollMax = 60 * static_cast<int32_t>(g_trackCount) + 120 * units;
    g_trackViewScrollY = std::max(0, std::min(g_trackViewScrollY, g_laneScrollMax - lanePage));
    SetPaneScrollBar(g_hwndLaneScrollBar, g_laneScrollMax, lanePage, g_trackViewScrollY,
                     layout.laneScrollBar);

    LayoutViewIconButtons();
    return true;
}

void ScrollLanesToStaff(int32_t contentX, BOOL redraw) {
    if (!CurrentTrackValid()) return;
    const TrackRecord& track = g_tracks[g_currentTrack];
    int32_t pitch = -1;
    if (track.noteLists[0].count == 0) {
        InstrumentClefRecord clef = {};
        int32_t clefOffset = 0;
        LookUpInstrumentClef(track.name, &clef, &clefOffset);
        int32_t bottom = 0, top = 0;
        ClefStaffRange(FirstStaffKind(clef), clefOffset, &bottom, &top);
        // An empty track has no note to aim at, so the middle of its clef's staff range is used, a
        // half rounded up: 64 and 77 give 71.
        pitch = (bottom + 1 + top) / 2;
    } else {
        const double scale = static_cast<double>(g_viewPixelsPerSecond) * g_trackViewZoom;
        const double seconds =
            scale > 0 ? (contentX - 2.0 * g_trackLaneMargin - g_trackLabelWidth - 81) / scale
                      : 0.0;
        pitch = PitchNearTime(seconds);
    }
    if (pitch < 0) return;
    RECT client = {};
    if (WaveviewExists()) GetClientRect(g_hwndWaveview, &client);
    const PitchPaneGeometry geometry = MeasurePitchPaneGeometry(client.bottom - client.top);
    int32_t lower = 0, upper = 0;
    PitchBand(pitch, geometry, &lower, &upper);
    ScrollPitchPaneToBand(upper, lower, redraw != FALSE);
}

void CheckTrackMarkedNotes() {
    // Cleared before the checks, so an invalid or unflagged track leaves 0. The scan stops at the
    // first marked note, since the result is a flag and not a count.
    g_markedNotes = 0;
    if (!CurrentTrackValid()) return;
    const TrackRecord& track = g_tracks[g_currentTrack];
    if (!(track.flags & (kTrackAudioNotes | kTrackFiltered))) return;
    const NoteList& list = track.noteLists[0];
    for (uint32_t n = 0; n < list.count; ++n) {
        const NoteRecord& note = list.notes[n];
        if (note.spareBytes[0] || note.spareBytes[1] || note.filterScore) {
            g_markedNotes = 1;
            return;
        }
    }
}
