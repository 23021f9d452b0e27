/*
 * Builds the pages of a score from the notes of the tracks, or again from rescored notes when
 * g_rescoring is set. CreateScore checks for refusals, brings rhythm and stem sides up to date,
 * then tries up to five layouts with ever smaller staves until one takes all the notes. Each try
 * runs page set-up, margins, a fresh layout state and the page loop, in that order, because each
 * step reads what the one before it left. Most of this passes through globals; CommandScope
 * restores some on any way out, while CreateScore restores the end markers and metre options by
 * hand.
 */
#include "scorebuild/create_score.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "app/globals.h"
#include "app/track_document.h"
#include "devices/audio_state.h"
#include "model/bars.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "platform/win32.h"
#include "render/render.h"
#include "render/painters/staff_names.h"
#include "render/symbols/text.h"
#include "render/view/page_painter.h"
#include "render/view/transform.h"
#include "rhythm/rhythm.h"
#include "score/doc/score_file.h"
#include "score/edit/page_fit.h"
#include "score/instrument_table.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/page/staff_geometry.h"
#include "score/score_session.h"
#include "score/view/score_view_layout.h"
#include "score/view/score_view_state.h"
#include "score/view/selection.h"
#include "scorebuild/build_globals.h"
#include "scorebuild/carried/carried_items.h"
#include "scorebuild/internal/create_steps.h"
#include "scorebuild/internal/end_markers.h"
#include "scorebuild/layout/page_layout.h"
#include "scorebuild/layout/page_trials.h"
#include "scorebuild/system/system_builder.h"
#include "trackview/trackview_state.h"
#include "trackview/waveview_paint.h"
#include "unicode/utils/clock.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"
#include "unicode/utils/winstate.h"

uint8_t g_fitMetreOption = 1;
uint8_t g_fitMetreOption2 = 0;
// In millimetres; stays 0 for a build that was given no paper.
double g_sourceStaffHeightMm = 0.0;

namespace {

constexpr int kTries = 5;
// 4 MiB. Having less free only brings a warning; the backup is still attempted.
constexpr uint32_t kLowDiskBytes = 4194304;

bool TrackTaken(uint32_t track) {
    return IsBuildTrack(static_cast<int32_t>(track));
}

// The clamp lets the result serve as a loop bound over arrays with one entry per staff half.
int32_t PartCount(uint32_t track) {
    return std::clamp<int32_t>(g_tracks[track].noteListCount, 0, kStaffHalves);
}

// Restores the flags and the cursor on every way out of the command.
class CommandScope {
public:
    // This flag is set at once and put back to 0, not to a saved value, so two scopes must not
    // nest. The other globals are restored only if the matching method below has saved them.
    CommandScope() { g_singleNoteList = 1; }
    ~CommandScope() {
        std::fill(std::begin(g_buildTrackAllHidden), std::end(g_buildTrackAllHidden),
                  uint8_t{0});
        if (currentSaved_) g_currentTrack = current_;
        if (cursorSaved_) SetCursor(cursor_);
        if (fromTracksSaved_) g_scoreFromTracks = fromTracks_;
        g_singleNoteList = 0;
    }
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

    void showWaitCursor() {
        // SetCursor returns null when no cursor was shown, so a separate flag records that there
        // is something to restore.
        cursor_ = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        cursorSaved_ = true;
    }
    // The note filter judges every note by the current track: a rescored
    // build judges its own notes (they carry no times), not by the user's
    // track.
    void useRescoreTracks() {
        current_ = g_currentTrack;
        currentSaved_ = true;
        g_currentTrack = g_rescoreFirstTrack;
    }
    void setFromTracks() {
        fromTracks_ = g_scoreFromTracks;
        fromTracksSaved_ = true;
        g_scoreFromTracks = 1;
    }

private:
    HCURSOR cursor_ = nullptr;
    bool cursorSaved_ = false;
    uint8_t fromTracks_ = 0;
    bool fromTracksSaved_ = false;
    int32_t current_ = -1;
    bool currentSaved_ = false;
};

// An instrument whose notes the filter hides, every one, is no part of
// the score: a staff of bar rests would only stand for notes the user
// does not see.
void MarkTracksAllHidden() {
    for (uint32_t t = 0; t < g_trackCount && t < kMaxTracks; ++t) {
        const NoteList& list = g_tracks[t].noteLists[0];
        // A track without notes has nothing hidden and is not marked. The loop ends at the first
        // shown note.
        bool shown = list.count == 0;
        for (uint32_t n = 0; n < list.count && !shown; ++n)
            shown = IsNoteShown(&list.notes[n], -1, -1.0f);
        g_buildTrackAllHidden[t] = shown ? 0 : 1;
    }
}

bool HasNoteToNotate() {
    for (uint32_t t = 0; t < g_trackCount && t < kMaxTracks; ++t)
        if (TrackTaken(t) && g_tracks[t].noteLists[0].count > 0) return true;
    return false;
}

void SetScoreNamesFromProject() {
    WCHAR name[MAX_PATH];
    StripPathAndExtension(name, g_documentPath);
    for (auto& buffer : g_scoreNames) Text_Copy(buffer, MAX_PATH, name);
    // A new score has no file yet: Save must not write over an older one.
    g_scorePath[0] = 0;
}

// Step 17: the score is shown, saved as the backup and undo starts afresh.
void FinishForWindow(const float* paper) {
    g_currentRow = -1;
    g_scoreIsSaved = 0;
    UpdateScoreTitles(g_scoreNames[0]);
    // With a paper argument the undo steps are kept.
    if (!paper) ResetScoreUndo();
    if (g_pageCount >= 1) {
        if (Disk_FreeSpace(nullptr) < kLowDiskBytes) ShowMessageId(IDS_CREATE_LOW_DISK);
        // Pending data is written while its page is still the current one, before the move to page
        // 1 below loads another.
        if (g_pageDataPending) SavePageData(false);
        WCHAR backup[MAX_PATH];
        if (SharedPath(backup, u"_BackupFile_")) WriteScoreFile(backup, true, 0, true, false, 0);
        g_lastAutoSave = Clock_Centiseconds();
    }
    g_pageHasNoScore = 0;
    g_relayoutOnPaint = 1;
    if (g_pageCount >= 1 && g_currentPage != 1) {
        // The counts are emptied before page 1 is loaded, so no entry of the page being left stays
        // in them.
        g_elementPlaceCount = 0;
        g_objectCount = 0;
        g_currentPage = 1;
        LoadPageData();
    }
    FindPageStartTimeSignature();
    UpdatePageCounterText();
    UpdateScoreMenus();
    g_scoreViewDepth = -1;
    ResetScoreViewScroll();
    Window_Invalidate(g_hwndOutImage);
    RefreshScoreView();
}

}  // namespace

void PageSetup(const float* paper, bool portrait) {
    // Paper and staff size change only while the score has no page; with pages present the
    // existing size stays.
    if (g_pageCount < 1) {
        // Sizes are in tenths of a millimetre, here 210 by 297 mm. The paper argument is in
        // inches: 8.5 by 11 becomes 2159 by 2794.
        int32_t width = 2100, height = 2970;
        if (paper) {
            width = static_cast<int32_t>(paper[0] * 254.0f);
            height = static_cast<int32_t>(paper[1] * 254.0f);
        }
        if (!portrait) std::swap(width, height);
        g_pageWidth = g_pageLayout.pageWidth = width;
        g_pageHeight = g_pageLayout.pageHeight = height;
        // Also in tenths of a millimetre: a staff height of 6.0 gives 60.
        g_staffSpace = static_cast<int32_t>(g_staffHeightMm * 10.0);
        g_staffLength = 4000;
    }
    g_pageDpi = 300;
    // Relies on CountVoices having set g_scoreStaffCount.
    g_staffCount = static_cast<int32_t>(g_scoreStaffCount) + 1;
    g_pageLayout.staffCount = g_staffCount;
    // The slots behind the staves hold only the page-marker skeleton; they
    // carry the properties of an unused slot (as a read score's do), so that
    // a staff added there later is a five-line staff.
    for (int32_t slot = std::clamp(g_staffCount, 0, kStreamSlots); slot < kStreamSlots; ++slot) {
        g_staffLineCount[slot] = 5;
        g_staffTablature[slot] = g_staffSmall[slot] = g_staffNotSelectable[slot] = 0;
        for (auto& reserved : g_staffReserved) reserved[slot] = 0;
        g_staffNames[slot][0] = 0;
    }
    // The order the page metrics keep: per half dot, per dot, per fifth.
    g_unitFactors[0] = 127.0 / 300.0;
    g_unitFactors[1] = 254.0 / 300.0;
    g_unitFactors[2] = 50.8 / 300.0;
    // Skips the division for a zero staff height. A value of 60 is about 70.9 dots at 300 dpi and
    // gives about 33.9 percent; a smaller staff gives a larger percentage.
    if (g_staffSpace > 0)
        g_pageScalePercent = g_pageScaleBase = 2400.0 / (g_staffSpace * 300.0 / 254.0);
}

namespace create_steps {

BuildProgress::BuildProgress(int32_t startCentiseconds) : start_(startCentiseconds) {
    LoadLibraryText(IDS_CREATE_PROGRESS_TITLE, title_, 64);
    for (uint32_t t = 0; t < g_trackCount && t < kMaxTracks; ++t)
        if (TrackTaken(t)) total_ += TrackNoteCount(t);
}

BuildProgress::~BuildProgress() {
    close();
}

// Progress is estimated from the cursor of the first voice in the first staff half of each track.
// A new layout try resets those cursors, so the percentage can fall back.
void BuildProgress::update(const PageLayoutState& state) {
    int64_t done = 0;
    for (uint32_t t = 0; t < g_trackCount && t < kMaxTracks; ++t)
        if (TrackTaken(t)) done += state.noteCursor[t][0][0];
    if (!opened_) {
        // The window opens only after half a second and only while no more than half the notes are
        // done, so a short build shows none. Once open it is updated on each call.
        if (Clock_Centiseconds() - start_ < 50 || done * 2 > total_) return;
        ShowProgress(title_, nullptr, FALSE);
        opened_ = true;
    }
    const int64_t percent = total_ > 0 ? done * 100 / total_ : 0;
    SetProgressPercent(static_cast<int32_t>(std::clamp<int64_t>(percent, 0, 100)));
    if (g_hwndProgress) {
        // UpdateWindow paints at once instead of waiting for the message loop, so the paint mutex
        // is held around it when there is one.
        if (g_paintMutex) WaitForSingleObject(g_paintMutex, INFINITE);
        UpdateWindow(g_hwndProgress);
        if (g_paintMutex) ReleaseMutex(g_paintMutex);
    }
}

// Can be called repeatedly: CreateScore closes the window before a message, and the destructor
// calls this again.
void BuildProgress::close() {
    if (!opened_) return;
    CloseProgress();
    opened_ = false;
}

// Returns 0 when the build may go on, else the id of the message to show. The first reason found
// wins, and argument is non-zero only for the two limits, where it holds the offending count.
UINT Refusal(int32_t* argument) {
    *argument = 0;
    // Looks at all tracks, not just those of the build; a project without tracks ends here too.
    bool anyTranscribed = false;
    for (uint32_t t = 0; t < g_trackCount && t < kMaxTracks; ++t)
        if (!(g_tracks[t].flags & kTrackAudioNotes)) anyTranscribed = true;
    if (!anyTranscribed) return IDS_CREATE_TRANSCRIBE_FIRST;
    if (g_isRecording || g_midiRecording) return IDS_CREATE_WHILE_RECORDING;
    if (g_isOpeningAudio) return IDS_CREATE_WHILE_OPENING;
    uint32_t staves = 0;
    uint32_t bars = 0;
    for (uint32_t t = 0; t < g_trackCount && t < kMaxTracks; ++t) {
        if (!TrackTaken(t)) continue;
        staves += static_cast<uint32_t>(PartCount(t));
        // Staves add up over the tracks, while for bars the longest track counts.
        bars = std::max(bars, g_tracks[t].barCount);
    }
    if (staves > kMaxScoreStaves) {
        *argument = static_cast<int32_t>(staves);
        return IDS_CREATE_TOO_MANY_STAVES;
    }
    if (bars > kMaxScoreBars) {
        *argument = static_cast<int32_t>(bars);
        return IDS_CREATE_TOO_MANY_BARS;
    }
    return 0;
}

// Sets the staff and voice totals that PageSetup and StavesFit depend on. The voice count of a
// half is its highest shown voice index plus one: notes in voices 0 and 2 give 3.
void CountVoices() {
    g_scoreStaffCount = 0;
    g_scoreVoiceCount = 0;
    for (uint32_t t = 0; t < g_trackCount && t < kMaxTracks; ++t) {
        if (!TrackTaken(t)) continue;
        uint8_t* counts = &g_voiceCounts[t * kStaffHalves];
        // A half without shown notes still has one voice.
        counts[0] = counts[1] = 1;
        const int32_t parts = PartCount(t);
        if (parts == 0) continue;
        g_scoreStaffCount += static_cast<uint32_t>(parts);
        const NoteList& list = g_tracks[t].noteLists[0];
        for (uint32_t n = 0; n < list.count; ++n) {
            const NoteRecord& note = list.notes[n];
            // Checked before listIndex is used as an index into counts.
            if (note.voice >= kVoicesPerHalf || note.listIndex >= kStaffHalves) continue;
            if (!IsNoteShown(&note, -1, -1.0f)) continue;
            counts[note.listIndex] =
                std::max<uint8_t>(counts[note.listIndex], static_cast<uint8_t>(note.voice + 1));
        }
        for (int32_t part = 0; part < parts; ++part) g_scoreVoiceCount += counts[part];
    }
}

// Needs the page height from PageSetup. It also resets the left margin, so any widening for staff
// names has to come afterwards.
void SetMargins(const SourcePageMargins* source) {
    double top = 18.5, bottom = 13.0;
    if (source && source->pageHeight > 0) {
        const float scale =
            static_cast<float>(g_pageHeight) / static_cast<float>(source->pageHeight);
        // The source distances are tenths of a millimetre, scaled by the ratio of page heights and
        // raised to the minimum. From a page of 2970 to one of 2100, a boxTop of 250 gives 17.7
        // and stays at 18.5, while a bottomDistance of 200 gives 14.1 and replaces 13.
        top = std::max(18.5, static_cast<double>(source->boxTop / 10.0f * scale));
        bottom = std::max(13.0, static_cast<double>(source->bottomDistance / 10.0f * scale));
    }
    g_pageMargins[0] = 14.5;
    g_pageMargins[1] = top;
    g_pageMargins[2] = 14.5;
    g_pageMargins[3] = bottom;
}

// Reads the names InitialLayoutState has put into the state. A text width of 100 units takes 20 mm
// before gap and edge are added, and the margin is widened but not narrowed.
void FitLeftMarginToStaffNames(const PageLayoutState& state) {
    double widest = 0.0;
    for (uint32_t t = 0; t < g_trackCount && t < kMaxTracks; ++t)
        if (IsBuildTrack(static_cast<int32_t>(t)))
            widest = std::max(widest, ScoreTextWidth(state.staffName[t], kStaffNameStyle));
    if (widest <= 0.0) return;
    constexpr double kUnitsPerMm = 5.0;
    const double needed = (widest + kStaffNameGapMost) / kUnitsPerMm + kStaffNameEdgeMm;
    g_pageMargins[0] = std::max(g_pageMargins[0], needed);
}

bool StavesFit() {
    const double h = g_staffHeightMm;
    const double room = g_pageHeight / 10.0 - g_pageMargins[1] - g_pageMargins[3];
    // Each staff needs its own height plus 0.66 of it above and below, 13.92 mm at a height of 6.
    // An upright A4 page with the default margins has 265.5 mm, enough for 19 staves but not for
    // 20.
    return (h * 2.0 * 0.66 + h) * g_scoreStaffCount <= room;
}

// The clef, key and time signature a rescored voice carries with its first
// notation or rhythm part.
void ReadCarriedSignatures(PageLayoutState* state, int32_t track, int32_t part,
                           const NoteRecord& note) {
    // Notation parts take precedence; a note with neither kind of part, or whose first part has no
    // extra bytes, leaves the state unchanged.
    const NotationPart* first = nullptr;
    if (note.notationPartCount > 0)
        first = &note.notationParts[0];
    else if (note.rhythmPartCount > 0)
        first = &note.rhythmParts[0];
    if (!first || !first->extraBytes) return;
    ForEachCarriedElement(*first, [&](const uint8_t* element, int32_t size) {
        // The low three bits give the kind, the other bits depend on it.
        const int kind = element[0] & 7;
        if (kind == 1 && size >= 2) {
            // The type is stored less one: the bytes 0x09 0x00 give the clef (2, 0).
            state->clef[track][part].current = Clef{((element[0] >> 3) & 15) + 1, element[1] & 7};
        } else if (kind == 2) {
            const bool hidden = g_scoreFormatVersion >= 5 && (element[0] & 0x80);
            const int count = (element[0] >> 4) & 7;
            // Bit 3 selects the positive sign: 0x3A gives 3 and 0x32 gives -3.
            if (!hidden) state->keySignature[track][part] = (element[0] & 0x08) ? count : -count;
        } else if (kind == 3 && size >= 2 && !(element[1] & 0x88)) {
            // The bytes 0x23 0x05 give 4/4: 0x23 >> 3 is 4, and 1 << (7 - 5) is 4. The time
            // signature is shared by the whole state, so the last voice read decides.
            state->timeNumerator = element[0] >> 3;
            state->timeDenominator = 1 << (7 - (element[1] & 7));
        }
    });
}

// Run anew for each layout try, since laying out pages moves the cursors. The start cursors keep
// the first note of each voice as it was before any page was laid out.
void InitialLayoutState(PageLayoutState* state, StartCursors* start,
                        const StaffSettings* staffSettings, const int32_t* barlineCodes,
                        bool measureGaps) {
    std::memset(state, 0, sizeof *state);
    for (int32_t bar = 0; bar < kMaxBars; ++bar)
        state->barlineCodes[bar] = barlineCodes ? barlineCodes[bar] : '0';
    const TrackRecord* current =
        g_currentTrack >= 0 && g_currentTrack < kMaxTracks ? &g_tracks[g_currentTrack] : nullptr;
    state->timeNumerator = current && current->timeSigNumerator ? current->timeSigNumerator : 4;
    state->timeDenominator =
        current && current->timeSigDenominator ? current->timeSigDenominator : 4;
    // A rescore does not take the current track's metre; signatures carried by the notes can
    // replace this 4/4 further down.
    if (g_rescoring) state->timeNumerator = state->timeDenominator = 4;
    state->measureGaps = measureGaps ? 1 : 0;

    // The staff settings start with the first track of the build.
    const uint32_t settingsBase =
        g_rescoring && g_rescoreFirstTrack >= 0 ? static_cast<uint32_t>(g_rescoreFirstTrack) : 0;
    for (uint32_t t = 0; t < g_trackCount && t < kMaxTracks; ++t) {
        const TrackRecord& record = g_tracks[t];
        // staffSettings is indexed from the first track of the build, so it must hold an entry for
        // each track from there on.
        if (staffSettings && t >= settingsBase) {
            const StaffSettings& settings = staffSettings[t - settingsBase];
            state->lineCount[t] = settings.lineCount;
            state->smallStaff[t] = settings.smallStaff;
            state->tablature[t] = settings.tablature;
            Text_Copy(state->staffName[t], kTrackNameLength, settings.name);
        } else {
            state->lineCount[t] = 5;
            Text_Copy(state->staffName[t], kTrackNameLength, record.name);
        }
        int32_t transposition = 0;
        InstrumentEntry entry{};
        state->program[t] =
            FindInstrumentByName(record.name, &transposition, -1, nullptr, &entry, nullptr);
        // The state keeps the table's transposition with the opposite sign.
        state->transposition[t] = static_cast<int8_t>(-transposition);
        Clef instrument{2, 0};
        Clef alternative{0, 0};
        // The first clef counts from a clefCount of 2 and the second from 3. Type 11 is passed
        // over, which leaves the defaults set above.
        if (entry.clefCount >= 2 && entry.clefs[0] != 11)
            instrument = Clef{entry.clefs[0], entry.octaves[0]};
        if (entry.clefCount >= 3 && entry.clefs[1] != 11)
            alternative = Clef{entry.clefs[1], entry.octaves[1]};
        // A drum staff plays by its drum map, not by pitch: it keeps the
        // percussion clef, as the exports read it.
        if (IsPercussionStaff(*state, static_cast<int32_t>(t))) {
            instrument = kPercussionClef;
            alternative = Clef{0, 0};
        }

        for (int32_t part = 0; part < kStaffHalves; ++part) {
            // The defaults go in before the voice loop, because a carried clef or key may
            // overwrite them there.
            ClefState& clefs = state->clef[t][part];
            clefs.current = Clef{0, 0};
            clefs.instrument = instrument;
            clefs.alternative = alternative;
            state->keySignature[t][part] = record.keySignature;
            state->clefChoice[t][part] = -1;
            state->openLine[t][part] = -1;
            const NoteList& list = record.noteLists[0];
            for (int32_t voice = 0; voice < kVoicesPerHalf; ++voice) {
                state->openTie[t][part][voice] = -1;
                // A cursor equal to the list's count means the voice has no shown note.
                int32_t cursor = static_cast<int32_t>(list.count);
                for (uint32_t n = 0; n < list.count; ++n) {
                    const NoteRecord& note = list.notes[n];
                    if (note.listIndex == part && note.voice == voice &&
                        IsNoteShown(&note, -1, -1.0f)) {
                        cursor = static_cast<int32_t>(n);
                        break;
                    }
                }
                state->noteCursor[t][part][voice] = cursor;
                (*start)[t][part][voice] = cursor;
                if (g_rescoring && cursor < static_cast<int32_t>(list.count))
                    ReadCarriedSignatures(state, static_cast<int32_t>(t), part, list.notes[cursor]);
            }
        }
    }
}

PageLoopResult RunPageLoop(PageLayoutState* state, const StartCursors& start,
                           const SourcePageMargins* source,
                           const std::function<void(const PageLayoutState&)>& afterPage) {
    PageLoopResult result;
    auto before = std::make_unique<PageLayoutState>();
    uint8_t request = 0;
    for (;;) {
        // A 401st page has no row in the page-start table.
        if (g_pageCount >= kMaxPages) return result;
        // The copy lets the loop notice a page that took no notes; without that test such a page
        // would be laid out over and over.
        CopyLayoutState(before.get(), *state);
        const bool complete = LayOutNextPage(state, start, &request, result.pages, source);
        if (afterPage) afterPage(*state);
        // Such a page is not counted, but the answer of the layout is still passed on.
        if (LayoutCursorsMoved(*before, *state) == 0) {
            result.complete = complete;
            return result;
        }
        ++result.pages;
        if (complete) {
            result.complete = true;
            return result;
        }
    }
}

}  // namespace create_steps

void CreateScore(bool forExport, const float* paper, bool portrait,
                 const StaffSettings* staffSettings, const int32_t* barlineCodes,
                 const SourcePageMargins* sourcePageMargins) {
    using namespace create_steps;
    // Comes first, so that the early returns below restore the globals too.
    CommandScope scope;

    if (g_rescoring && g_rescoreFirstTrack >= 0) scope.useRescoreTracks();
    if (!g_rescoring) MarkTracksAllHidden();
    // Every refusal comes before anything changes.
    int32_t argument = 0;
    if (const UINT refusal = Refusal(&argument)) {
        ShowMessageId(refusal, argument);
        return;
    }
    // Staves, clefs and programs come from the instrument table; without it
    // the score would be another piece's.
    WCHAR instrumentTable[MAX_PATH] = {};
    if (!ResourceFileReadable(u"GeneralMIDI.txt", instrumentTable)) {
        ShowMessageId(IDS_CREATE_NO_INSTRUMENT_TABLE, instrumentTable);
        return;
    }
    // Ends without a message.
    if (!HasNoteToNotate()) return;

    // The rescored notes carry their values already: no rhythm pass.  Nor
    // do tracks whose notation is final: quantising them again would move
    // notes to other staves and voices than their own.
    if (!g_rescoring && !g_tracksNotated && g_currentTrack >= 0 &&
        static_cast<uint32_t>(g_currentTrack) < g_trackCount) {
        SortTrackNotes(-1, 0, TRUE, 0, FALSE, TRUE);
        RecalculateRhythmToEnd(0, 0.0f);
    }
    if (!g_rescoring) {
        // The strips' pass sets the stem sides the score takes, so a build
        // without a track window makes it too, on a memory DC.
        g_waveviewOffscreenPaint = 1;
        RECT area{0, 0, 16, 16};
        if (IsRealHandle(g_hwndWaveview)) {
            HDC dc = GetDC(g_hwndWaveview);
            PaintWaveview(g_hwndWaveview, dc, &area);
            ReleaseDC(g_hwndWaveview, dc);
        } else {
            HDC dc = CreateCompatibleDC(nullptr);
            // Only the side effects of the paint are wanted, so a small bitmap is enough.
            HBITMAP bitmap = dc ? CreateCompatibleBitmap(dc, area.right, area.bottom) : nullptr;
            const HGDIOBJ previous = bitmap ? SelectObject(dc, bitmap) : nullptr;
            if (bitmap) PaintWaveview(nullptr, dc, &area);
            // A bitmap must not be deleted while it is selected into a device context, so the
            // previous one goes back first.
            if (previous) SelectObject(dc, previous);
            if (bitmap) DeleteObject(bitmap);
            if (dc) DeleteDC(dc);
        }
        g_waveviewOffscreenPaint = 0;
    }
    scope.showWaitCursor();

    scope.setFromTracks();
    // Comes after the rhythm pass, which can move notes to other staves and voices.
    CountVoices();

    g_scoreFormatVersion = 5;
    BuildProgress progress(Clock_Centiseconds());
    if (!g_rescoring && g_pageCount < 1) SetScoreNamesFromProject();

    EndMarkers markers;
    if (!g_rescoring) {
        g_tempoBpm = TempoFromFirstBarredTrack();
        // The markers stay in the tracks until RemoveEndMarkers near the end, so the code between
        // must not return early. The same holds for the metre options saved next.
        AddEndMarkersAndRequantise(&markers);
    }

    const uint8_t savedOption = g_fitMetreOption;
    const uint8_t savedOption2 = g_fitMetreOption2;
    g_fitMetreOption = g_fitMetreOption2 = 0;

    g_sourceStaffHeightMm = 0.0;
    if (paper) {
        SetPageMetrics(&g_pageLayout);
        // Taken before PageSetup, which overwrites g_staffSpace when the score has no page.
        g_sourceStaffHeightMm = g_staffSpace / 10.0;
    }
    // A Rescore replaces the old score: with its pages gone the page set-up
    // takes the chosen paper and the new score starts at page 1.  The
    // Rescore's undo step brings the old one back.
    if (g_rescoring && g_pageCount >= 1) CloseScore(0, false, false);
    g_staffHeightMm = 6.0;
    PageSetup(paper, portrait);
    SetMargins(sourcePageMargins);

    auto state = std::make_unique<PageLayoutState>();
    StartCursors start{};
    bool built = false;
    int32_t builtTry = -1;
    for (int32_t attempt = 0; attempt < kTries && !built; ++attempt) {
        const bool measureGaps = attempt < 4;
        // The heights run 6, 4.5, 3.375 and about 2.53 mm. The fifth try keeps the last height and
        // turns measureGaps off instead.
        if (attempt >= 1 && attempt <= 3) g_staffHeightMm *= 0.75;
        // Repeated in each try so that the new staff height reaches the staff space and the scale.
        PageSetup(paper, portrait);
        SetMargins(sourcePageMargins);
        // A height at which the staves cannot share a page is skipped without laying anything out.
        if (!StavesFit()) continue;
        InitialLayoutState(state.get(), &start, staffSettings, barlineCodes, measureGaps);
        FitLeftMarginToStaffNames(*state);
        const PageLoopResult loop =
            RunPageLoop(state.get(), start, sourcePageMargins,
                        [&](const PageLayoutState& now) { progress.update(now); });
        if (loop.complete) {
            built = true;
            builtTry = attempt;
            break;
        }
        // Discards the pages of the failed try, as PageSetup applies a new size only to a score
        // without pages.
        CloseScore(0, paper == nullptr, false);
        SetMargins(sourcePageMargins);
    }
    if (!built) {
        // The progress window goes before the message appears. A failed build still runs on, so
        // that options and markers are put back.
        progress.close();
        ShowMessageId(IDS_CREATE_LAYOUT_TROUBLE);
    } else if (builtTry == 4) {
        progress.close();
        ShowMessageId(IDS_CREATE_MANY_STAVES);
    }
    g_fitMetreOption = savedOption;
    g_fitMetreOption2 = savedOption2;

    if (!g_rescoring) RemoveEndMarkers(&markers);

    if (g_autoPageMargins && g_pageCount >= 1) {
        // The paint below fills these lists again, so they start empty; it draws to no device
        // context.
        g_objectCount = 0;
        g_paintRowCount = g_viewRowCount = 0;
        RECT area{0, 0, 100, 100};
        PaintScorePage(nullptr, &area, kPaintRepaintAll);
        // The fit moves the page's absolute items in the streams: its data
        // file must follow, or showing the page again fits it a second time.
        if (FitPageToContent()) SavePageData(false);
    }
    // A failed build opens no score window.
    if (!forExport && built) FinishForWindow(paper);
}
