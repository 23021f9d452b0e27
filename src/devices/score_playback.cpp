// Score playback: the engraved score written as a MIDI file from a start
// point on the current page and played by the segment player; a timer
// follows the played bar through the bar time table.
#include "devices/score_playback.h"

#include <algorithm>
#include <cstring>

#include "app/globals.h"
#include "app/shell_settings.h"
#include "app/view_buttons.h"
#include "devices/audio_state.h"
#include "devices/midi_playback.h"
#include "devices/playback.h"
#include "devices/playback_start.h"
#include "devices/sound_messages.h"
#include "export/midi/score_midi_writer.h"
#include "render/render.h"
#include "render/view/transform.h"
#include "score/elements.h"
#include "score/page/page_image_view.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/score_session.h"
#include "score/view/bar_range.h"
#include "score/view/score_keys.h"
#include "score/view/score_view_state.h"
#include "score/view/selection.h"
#include "unicode/utils/icons.h"
#include "unicode/utils/message.h"
#include "unicode/utils/timers.h"
#include "unicode/utils/winstate.h"

float g_scorePlayPosition = -1.0f;
int32_t g_playSystem = 0;
int32_t g_playBar = 0;
uint8_t g_staffPlaying[65] = {};
int32_t g_segmentPlayState = 0;
SegmentPlayer* g_segmentPlayer = nullptr;
int32_t g_scoreClockStartCs = 0;
int32_t g_scorePlayStartPage = 0;
// Systems, and bars within that system, counted from the top of the page to where playing began.
// Bar time table entries on the start page are relative to this point, so both the resume and the
// timer add it back.
PlaybackStartPointRecord PlaybackStartPoint = {0, 0};

namespace {

// A mark with this byte is not counted as a bar line while it is the first mark of a system and no
// chord or rest has come before it.
constexpr uint8_t kFirstBarMark = 0x10;

// Each play button of the score view showing one of `from` shows `to`.
void SetScoreViewPlayIcons(HICON to, HICON fromA, HICON fromB) {
    if (!to) return;
    for (int32_t i = 0; i < g_scoreViewButtonCount && i < kScoreViewButtons; ++i) {
        HICON& icon = g_scoreViewButtons[i].icon;
        // Empty buttons are skipped first: a null icon would otherwise match a null fromA or fromB
        // and gain a picture.
        if (icon && (icon == fromA || icon == fromB)) icon = to;
    }
}

int32_t PageStart(int32_t slot) {
    // g_currentPage counts from 1 and the table from 0. With no current page the first page's
    // start is used, and a page past the table gives offset 0.
    const int32_t page = g_currentPage > 0 ? g_currentPage - 1 : 0;
    return page < kMaxPages ? g_pageStartTable[page][slot] : 0;
}

// Writes the length even when it returns false; true means that the slot has a stream with at
// least one byte to walk.
bool StreamLength(int32_t slot, int32_t* length) {
    *length = g_staffStreamLengths[slot];
    return g_staffStreams[slot] && *length > 0;
}

double EntryStartSeconds(size_t index) {
    return index == 0 ? 0.0 : g_barTimeTable[index - 1].endSeconds;
}

// The first bar of the table that starts after seconds; -1 none.
int32_t EntryAfter(double seconds) {
    // The comparison is strict: with starts 0, 2.0 and 4.0, a time of 2.0 gives index 2, not 1.
    for (size_t i = 0; i < g_barTimeTable.size(); ++i)
        if (EntryStartSeconds(i) > seconds) return static_cast<int32_t>(i);
    return -1;
}

// Counts systems and bar lines from pageStart up to offset (exclusive).
void CountSystemsAndBars(const uint8_t* stream, int32_t length, int32_t pageStart, int32_t offset,
                         int32_t* systems, int32_t* bars) {
    *systems = 0;
    *bars = 0;
    // Both flags start afresh in each system. For first-bar mark, chord, bar line, chord, bar line
    // the count is 2, because the opening mark comes before any content.
    bool content = false, firstMark = true;
    for (int32_t at = pageStart; at < length && at < offset;) {
        const int32_t size = ScoreElementLengthIn(stream, length, at, g_scoreFormatVersion);
        // An element without a length would keep the walk on the same byte for ever, so the counts
        // reached so far stand.
        if (size == 0) break;
        const uint8_t byte = stream[at];
        if (byte == kMarkEndOfSystem) {
            ++*systems;
            *bars = 0;
            content = false;
            firstMark = true;
        } else if (ElementKind(byte) == kElementMark && byte < 0x80) {
            if (!(byte == kFirstBarMark && firstMark && !content)) ++*bars;
            firstMark = false;
        } else if (ElementKind(byte) == kElementChord || ElementKind(byte) == kElementRest) {
            content = true;
        }
        at += size;
    }
}

// Score edit keys that move a bar-range selection a page or system on, back.
constexpr int32_t kMoveRangeOn = 10414, kMoveRangeBack = 10415;

// A bar-range selection in force with at least one object of the table.
bool BarRangeInForce() {
    // The empty test must come before min_element, whose result is dereferenced below. Only the
    // lowest index is checked here; loops over the objects check each one again.
    if (!g_barRangeSelection.inForce || g_barRangeSelection.objects.empty()) return false;
    const int32_t first =
        *std::min_element(g_barRangeSelection.objects.begin(), g_barRangeSelection.objects.end());
    return first >= 0 && first < g_objectCount;
}

// The lowest and highest system (of the current page) holding an object of
// the bar-range selection; false when none lies on the page.
bool BarRangeSystems(int32_t* first, int32_t* last) {
    // first and last are written only once an object has been placed, so callers must not read
    // them after a false return.
    bool any = false;
    for (int32_t object : g_barRangeSelection.objects) {
        if (object < 0 || object >= g_objectCount) continue;
        const ScoreObjectRef& ref = g_objectTable[object];
        int32_t bars = 0, systems = 0;
        // The leading :: picks the five-argument function that takes a page, which the
        // six-argument helper above would hide inside this namespace. Its outputs come in the
        // other order, bars before systems.
        if (!::CountSystemsAndBars(g_currentPage - 1, ref.slot, ref.offset, &bars, &systems))
            continue;
        *first = any ? std::min(*first, systems) : systems;
        *last = any ? std::max(*last, systems) : systems;
        any = true;
    }
    return any;
}

// Makes every staff heard from the top of the current page. The zero start point means that table
// entries need no shift.
void PlayFromPageStart(int32_t* starts) {
    for (int32_t slot = 1; slot < g_staffCount && slot < kStreamSlots; ++slot) {
        starts[slot] = PageStart(slot);
        g_staffPlaying[slot] = 1;
    }
    PlaybackStartPoint = {0, 0};
    g_scorePlayStartPage = g_currentPage;
}

// Turns the common start point into one offset per staff, since the same bar lies at a different
// offset in each stream. A staff that has no data or never meets the point keeps its page start.
// g_staffPlaying is left alone.
void WalkEveryStaff(int32_t* starts) {
    for (int32_t slot = 1; slot < g_staffCount && slot < kStreamSlots; ++slot) {
        starts[slot] = PageStart(slot);
        int32_t length = 0;
        if (!StreamLength(slot, &length)) continue;
        const int32_t at = StaffPlayStartOffset(g_staffStreams[slot], length, starts[slot],
                                                PlaybackStartPoint.system, PlaybackStartPoint.bar);
        if (at >= 0) starts[slot] = at;
    }
}

}  // namespace

// The reverse of CountSystemsAndBars: that turns an offset in one staff into counts, this turns
// the counts into an offset in another staff. Both must count marks by the same rules, or the
// staves would start at different bars.
int32_t StaffPlayStartOffset(const uint8_t* stream, int32_t length, int32_t pageStart,
                             int32_t systems, int32_t bars) {
    if (systems == 0 && bars == 0) return pageStart;
    int32_t countedSystems = 0, countedBars = 0;
    bool content = false, firstMark = true;
    for (int32_t at = pageStart; at < length;) {
        const int32_t size = ScoreElementLengthIn(stream, length, at, g_scoreFormatVersion);
        if (size == 0) break;
        const uint8_t byte = stream[at];
        if (byte == kMarkEndOfSystem) {
            ++countedSystems;
            countedBars = 0;
            content = false;
            firstMark = true;
        } else if (ElementKind(byte) == kElementMark && byte < 0x80) {
            if (!(byte == kFirstBarMark && firstMark && !content)) ++countedBars;
            firstMark = false;
        } else if (ElementKind(byte) == kElementChord || ElementKind(byte) == kElementRest) {
            content = true;
        }
        at += size;
        // Tested after the step, so the offset lies behind the mark. For systems 1 and bars 2 it
        // is just after the second counted bar line of the second system; for bars 0, just after
        // the first end-of-system mark.
        if (countedSystems == systems && countedBars == bars) return at;
        // The wanted system ended with fewer bars than asked for, so going on could only match a
        // wrong place.
        if (countedSystems > systems) break;
    }
    return -1;
}

bool StaffSystemIsEmpty(const uint8_t* stream, int32_t length, int32_t pageStart, int32_t system) {
    int32_t counted = 0;
    for (int32_t at = pageStart; at < length;) {
        // Tested before the element is stepped over, so system 0 is judged by the byte at
        // pageStart itself. A stream that ends before the system is reached gives false, not
        // empty.
        if (counted == system) return stream[at] == kMarkEndOfSystem;
        const int32_t size = ScoreElementLengthIn(stream, length, at, g_scoreFormatVersion);
        if (size == 0) break;
        if (stream[at] == kMarkEndOfSystem) ++counted;
        at += size;
    }
    return false;
}

void StopScorePlayback() {
    // Read before the position is cleared. A held position means that the segment was already
    // stopped by the pause, so only the position and the toolbar need resetting.
    const bool paused = g_scorePlayPosition >= 0;
    g_scorePlayPosition = -1;
    Toolbar_SetPlayIcons(0);
    // State 3, the tracks, is not touched here; only a playing score is stopped.
    if (!paused && g_segmentPlayState == 1 && g_segmentPlayer) {
        StopMidiSegment(g_segmentPlayer);
        g_segmentPlayState = 0;
        // Cleared before the view is invalidated, so that the repaint finds no system to mark and
        // the next start has no previous system to redraw.
        g_playSystem = -1;
        DeleteSegmentFile();
        Toolbar_SetPlayIcons(0);
        Timer_Release(g_hwndScoreView, g_eventKey, ScorePlaybackTimer);
        if (IsWindow(g_hwndScoreView) && IsWindowVisible(g_hwndScoreView))
            Window_Invalidate(g_hwndScoreView);
    }
}

bool StopPlaybackIfPlaying() {
    // Taken before the calls below, which change the very state it reports. A paused score counts
    // as playing too.
    const bool playing = IsPlaying(true) || IsScorePlaying();
    if (IsScorePlaying()) StopScorePlayback();
    if (IsMidiActive()) StopMidiPlayback();
    if (IsAudioActive()) StopAudioPlayback(TRUE);
    return playing;
}

void StartScorePlayback() {
    if (g_currentPage < 1 || g_pageCount < 1) return;
    if (!MidiOutputOpen()) {
        if (!ShowSynthFailure()) ShowMessageId(10695);
        return;
    }
    // While tracks or audio play, the command only stops them; the score starts with the next
    // call.
    if (IsMidiActive() || IsAudioActive()) {
        if (IsMidiActive()) StopMidiPlayback();
        if (IsAudioActive()) StopAudioPlayback(TRUE);
        return;
    }
    LoadPlayIcons();
    if (g_scorePlayPosition < 0 && g_segmentPlayState == 1) {
        // Centiseconds to seconds, with one added so that a pause at the very start is still above
        // zero: a clock of 1500 against a start of 1000 gives 5.01.
        const float position = static_cast<float>(PlayClockCs() - g_scoreClockStartCs + 1) / 100.0f;
        SetScoreViewPlayIcons(g_iconPlayPaused, g_iconPlayIdle, g_iconPlayActive);
        StopScorePlayback();
        // Stored only after StopScorePlayback, which clears the position and, had it been set
        // earlier, would have taken the score for paused and left the segment playing.
        g_scorePlayPosition = position;
        Toolbar_SetPlayIcons(2);
        return;
    }
    bool resumed = false;
    if (g_scorePlayPosition >= 0) {
        const int32_t index = EntryAfter(g_scorePlayPosition);
        if (index >= 0) {
            const BarTimeEntry& entry = g_barTimeTable[static_cast<size_t>(index)];
            int32_t system = entry.system, bar = entry.bar;
            if (entry.page <= g_scorePlayStartPage) {
                // Only the system in which playing began is entered part-way, so only there are
                // bars added. From start point {2, 3}, entry {0, 1} becomes {2, 4} and entry {1,
                // 1} becomes {3, 1}.
                if (system <= 0) bar += PlaybackStartPoint.bar;
                system += PlaybackStartPoint.system;
            }
            // Replaces the old start point, because the file written below begins here and its
            // positions are to be shifted from here.
            PlaybackStartPoint = {system, bar};
            g_scorePlayStartPage = entry.page;
            resumed = true;
        }
    }
    g_scorePlayPosition = -1;
    SetScoreViewPlayIcons(g_iconPlayActive, g_iconPlayIdle, g_iconPlayPaused);
    if (g_segmentPlayState == 1) {
        StopScorePlayback();
        return;
    }

    int32_t starts[kStreamSlots] = {};
    int32_t ends[kStreamSlots] = {};
    bool anyFlagged = false;
    for (int32_t slot = 1; slot < kStreamSlots; ++slot) anyFlagged |= g_staffPlaying[slot] != 0;
    const bool barRange = BarRangeInForce();
    const int32_t anchor = barRange ? *std::min_element(g_barRangeSelection.objects.begin(),
                                                        g_barRangeSelection.objects.end())
                                    : FirstSelectedObject();
    // A resume keeps the staff flags of the paused run, so the same staves go on sounding whatever
    // is selected now.
    if (resumed && anyFlagged) {
        WalkEveryStaff(starts);
    } else if (anchor < 0 || anchor >= g_objectCount) {
        PlayFromPageStart(starts);
    } else {
        // The staves heard are worked out anew from the selection: the bar range first, then the
        // selection list, then the single selected object.
        std::memset(g_staffPlaying, 0, sizeof g_staffPlaying);
        bool onStaff = false;
        auto flag = [&](int32_t object) {
            if (object < 0 || object >= g_objectCount) return;
            const int32_t slot = g_objectTable[object].slot;
            if (slot > 0 && slot < kStreamSlots) {
                g_staffPlaying[slot] = 1;
                onStaff = true;
            }
        };
        if (barRange)
            for (int32_t object : g_barRangeSelection.objects) flag(object);
        else if (g_selectionCount > 0)
            for (int32_t i = 0; i < g_selectionCount && i < kMaxSelection; ++i)
                flag(g_selectionList[i]);
        else
            flag(g_selectedObject);
        const int32_t slot = g_objectTable[anchor].slot;
        int32_t length = 0;
        // Without a usable staff under the anchor there is nothing to count from, so the whole
        // page plays from its top with every staff.
        if (!onStaff || slot <= 0 || slot >= kStreamSlots || !StreamLength(slot, &length)) {
            PlayFromPageStart(starts);
        } else {
            int32_t systems = 0, bars = 0;
            // The anchor's own element is not counted, so playing starts at the beginning of the
            // bar that holds it, not at the object itself.
            CountSystemsAndBars(g_staffStreams[slot], length, PageStart(slot),
                                g_objectTable[anchor].offset, &systems, &bars);
            PlaybackStartPoint = {systems, bars};
            g_scorePlayStartPage = g_currentPage;
            WalkEveryStaff(starts);
            // A staff with nothing in the start system counts as heard.
            bool all = true;
            for (int32_t s = 1; s < g_staffCount && s < kStreamSlots; ++s) {
                int32_t staffLength = 0;
                all &= g_staffPlaying[s] != 0 ||
                       (StreamLength(s, &staffLength) &&
                        StaffSystemIsEmpty(g_staffStreams[s], staffLength, PageStart(s),
                                           PlaybackStartPoint.system));
            }
            // When the flagged staves are the only ones with something in the start system, the
            // choice leaves nothing out there, so all staves are flagged and later systems sound
            // in full.
            if (g_playbackSystems || all)
                for (int32_t s = 1; s < g_staffCount && s < kStreamSlots; ++s)
                    g_staffPlaying[s] = 1;
        }
    }
    // The end is that of the whole stream, not of the page, so playing runs on over the following
    // pages and the timer turns them.
    for (int32_t slot = 0; slot < kStreamSlots; ++slot) ends[slot] = g_staffStreamLengths[slot];

    // A start that fails leaves nothing playing, so the buttons go back.
    auto abandon = [] {
        SetScoreViewPlayIcons(g_iconPlayIdle, g_iconPlayActive, g_iconPlayPaused);
        DeleteSegmentFile();
    };
    WCHAR path[MAX_PATH];
    if (!SegmentFilePath(path) || !WriteScoreMidiFile(path, starts, ends, g_staffPlaying, true)) {
        abandon();
        return;
    }
    g_midiPlaybackKind = 1;
    // Anything but S_OK counts as failure, success codes such as S_FALSE included.
    if (LoadMidiSegment(path) != S_OK || PlayMidiSegment() != S_OK) {
        abandon();
        return;
    }
    g_segmentPlayState = 1;
    WaitForSegmentStart();
    // Read after the wait, so that the time before the segment starts is not counted as played.
    // The timer measures from this value and is therefore claimed after it.
    g_scoreClockStartCs = PlayClockCs();
    Timer_Claim(g_hwndScoreView, ScorePlaybackTimer);
    SetScoreViewPlayIcons(g_iconPlayActive, g_iconPlayIdle, g_iconPlayPaused);
}

void ScorePlaybackTimer(int32_t*, UINT) {
    if (!(g_segmentPlayState == 1 && g_segmentPlayer)) return;
    if (!SegmentStillPlaying()) {
        StopScorePlayback();
        // Set here as well, because StopScorePlayback leaves the state alone when a paused
        // position was held.
        g_segmentPlayState = 0;
        return;
    }
    if (!IsWindow(g_hwndScoreView)) return;
    const double seconds = static_cast<double>(PlayClockCs() - g_scoreClockStartCs) / 100.0;
    const int32_t index = EntryAfter(seconds);
    if (index < 0) {
        StopScorePlayback();
        return;
    }
    const BarTimeEntry& entry = g_barTimeTable[static_cast<size_t>(index)];
    int32_t system = entry.system, bar = entry.bar;
    if (entry.page == g_scorePlayStartPage) {
        if (system <= 0) bar += PlaybackStartPoint.bar;
        system += PlaybackStartPoint.system;
    }
    // The timer fires far more often than the bar changes; leaving here spares a redraw on each
    // tick.
    if (system == g_playSystem && bar == g_playBar && entry.page == g_currentPage) return;
    const bool barRange = BarRangeInForce();
    if (entry.page != g_currentPage) {
        // A bar-range selection follows the playback a page on or back; the
        // view follows with it.
        if (barRange)
            HandleScoreEditKey(entry.page > g_currentPage ? kMoveRangeOn : kMoveRangeBack);
        else
            GoToPage(entry.page, true);
        // The played system and bar are not stored yet. A later tick, with the new page current,
        // finds them changed and draws the mark.
        return;
    }
    if (barRange) {
        int32_t first = 0, last = 0;
        if (BarRangeSystems(&first, &last)) {
            // The range is moved only when playback has left its systems; while the played system
            // lies between first and last it stays where it is.
            if (system > last)
                HandleScoreEditKey(kMoveRangeOn);
            else if (system < first)
                HandleScoreEditKey(kMoveRangeBack);
        }
    }
    const int32_t previous = g_playSystem;
    // Stored before any drawing, since the painter reads these: redrawing the previous system then
    // removes its mark, and redrawing the new one adds it.
    g_playSystem = system;
    g_playBar = bar;
    if (barRange) {
        Window_RedrawNow(g_hwndScoreView);
        Window_RedrawNow(g_hwndScoreView);
        return;
    }
    if (previous >= 0 && previous != system) DrawPlayedSystemMark(previous);
    DrawPlayedSystemMark(system);
}

bool PlayedSystemArea(int32_t system, RECT* area) {
    // Every row lies in one system: one stream walk per row tells which.
    bool classified[kPaintRows] = {}, any = false;
    const int32_t count = std::clamp<int32_t>(g_objectCount, 0, kObjectTableEntries);
    for (int32_t i = 0; i < count; ++i) {
        const ScoreObjectRef& ref = g_objectTable[i];
        // Rows already placed are skipped, as are objects without a valid row, which also keeps
        // the index inside classified.
        if (ref.row < 0 || ref.row >= kPaintRows || classified[ref.row]) continue;
        if (ref.slot <= 0 || ref.slot >= kStreamSlots || !g_staffStreams[ref.slot]) continue;
        int32_t bars = 0, systems = 0;
        if (!CountSystemsAndBars(g_currentPage - 1, ref.slot, ref.offset, &bars, &systems))
            continue;
        // Set only after the count succeeded, so that another object of the same row can still
        // place it.
        classified[ref.row] = true;
        if (systems != system) continue;
        const RECT band = StaffRowRect(ref.row, 0, g_pageViewWidth);
        // The first band seeds the rectangle, which the caller need not have set; later bands only
        // widen it.
        if (!any) *area = band;
        area->left = std::min(area->left, band.left);
        area->top = std::min(area->top, band.top);
        area->right = std::max(area->right, band.right);
        area->bottom = std::max(area->bottom, band.bottom);
        any = true;
    }
    return any;
}

void DrawPlayedSystemMark(int32_t system) {
    if (!IsWindow(g_hwndScoreView) || !IsWindowVisible(g_hwndScoreView)) return;
    RECT visible{}, shown{};
    GetClientRect(g_hwndScoreView, &visible);
    if (!PlayedSystemArea(system, &shown)) return;
    shown.left = std::max(shown.left, visible.left);
    shown.top = std::max(shown.top, visible.top);
    shown.right = std::min(shown.right, visible.right);
    shown.bottom = std::min(shown.bottom, visible.bottom);
    // The system is scrolled out of view, so there is nothing to draw.
    if (shown.left >= shown.right || shown.top >= shown.bottom) return;
    // The mark lies under the notes: the painter draws the system's rows
    // again, at once, with or without it.
    InvalidateRect(g_hwndScoreView, &shown, FALSE);
    // UpdateWindow runs the paint handler before it returns, so the mutex is held for the whole
    // repaint. A Win32 mutex may be taken again by the thread that owns it, so a handler waiting
    // for it on this thread does not block.
    WaitForSingleObject(g_paintMutex, INFINITE);
    UpdateWindow(g_hwndScoreView);
    ReleaseMutex(g_paintMutex);
}
