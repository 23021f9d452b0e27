#include "devices/rescore.h"

#include <vector>

#include "app/globals.h"
#include "engine/key/staff_labels.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "score/doc/score_file.h"
#include "score/doc/score_undo.h"
#include "score/edit/page_fit.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/pitch/pitch.h"
#include "scorebuild/build_globals.h"
#include "scorebuild/create_score.h"
#include "scorebuild/rescore/score_to_tracks.h"
#include "unicode/utils/clock.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"

int32_t g_lastScoreBackupClock = 0;

namespace {

constexpr uint32_t kLowBackupDiskBytes = 0x400000;

void WriteScoreBackup() {
    if (Disk_FreeSpace(nullptr) < kLowBackupDiskBytes) ShowMessageId(IDS_PAGE_STORE_LOW_DISK);
    if (g_pageDataPending) SavePageData(false);
    WCHAR path[MAX_PATH];
    if (SharedPath(path, u"_BackupFile_")) WriteScoreFile(path, true, 0, true, false, 0);
    g_lastScoreBackupClock = Clock_Centiseconds();
}

// Stems were set for as many voices as the staff had; with some left out the
// beam groups get theirs again.  Each chosen row's own rebuilt staff is
// tidied (the k-th chosen row is staff k + 1), not the slot at the row's
// list position, which is another staff once a row before it is left out.
void TidyStemsOfThinnedStaves(const std::vector<uint32_t>& chosenRows) {
    for (size_t k = 0; k < chosenRows.size(); ++k) {
        const StaffLabel& row = g_staffLabels[chosenRows[k]];
        if ((row.chosenVoices & 15) == (row.presentVoices & 15)) continue;
        const int32_t slot = static_cast<int32_t>(k) + 1;
        if (slot >= g_staffCount || g_staffTablature[slot]) continue;
        uint8_t* stream = g_staffStreams[slot];
        const int32_t length = g_staffStreamLengths[slot];
        for (int32_t at = 0; stream && at < length;) {
            const int32_t size = ScoreElementLengthIn(stream, length, at, g_scoreFormatVersion);
            if (size <= 0) break;
            if ((stream[at] & 7) == kElementChord) SetBeamGroupStemDirection(stream, length, at);
            at += size;
        }
    }
}

}  // namespace

bool RescoreFromStaves(uint32_t rowCount, const float* pageSize, bool portrait) {
    g_autoPageMargins = 0;
    if (rowCount > static_cast<uint32_t>(kMaxStaffLabels)) rowCount = kMaxStaffLabels;
    if (rowCount == 0) return false;

    std::vector<uint32_t> chosenRows;
    std::vector<RescoreStaff> staves;
    for (uint32_t r = 0; r < rowCount; ++r) {
        const StaffLabel& row = g_staffLabels[r];
        const uint8_t voices = row.chosenVoices & 15;
        if (!voices || row.staffNumber < 1 || row.staffNumber >= g_staffCount) continue;
        chosenRows.push_back(r);
        staves.push_back(RescoreStaff{row.staffNumber, voices});
    }
    if (chosenRows.empty()) return false;
    // The converted staves go after the project's tracks, which stay.
    if (g_trackCount + chosenRows.size() > static_cast<size_t>(kMaxTracks)) {
        ShowMessageId(IDS_RESCORE_TOO_MANY_TRACKS,
                      static_cast<int32_t>(g_trackCount + chosenRows.size()));
        return false;
    }

    std::vector<StaffSettings> settings(chosenRows.size());
    for (size_t k = 0; k < chosenRows.size(); ++k) {
        const int32_t slot = staves[k].slot;
        StaffSettings& s = settings[k];
        s.lineCount = g_staffLineCount[slot];
        s.tablature = g_staffTablature[slot] ? 1 : 0;
        s.smallStaff = static_cast<uint16_t>(g_staffSmall[slot]);
        Text_Copy(s.name, kTrackNameLength, g_staffNames[slot]);
    }

    g_rescoring = 1;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    const bool undoPushed = PushScoreUndo();
    if (g_pageCount >= 1) WriteScoreBackup();

    std::vector<int32_t> barlineCodes(kMaxBars, 0);
    int32_t barCounter = 0;
    SourcePageMargins margins{};
    const bool converted = ScoreToTracks(staves.data(), static_cast<int32_t>(staves.size()),
                                         barlineCodes.data(), &barCounter, &margins, &g_pageLayout);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));

    bool built = false;
    if (converted) {
        CreateScore(false, pageSize, portrait, settings.data(), barlineCodes.data(), &margins);
        built = g_pageCount >= 1;
        if (built) TidyStemsOfThinnedStaves(chosenRows);
        for (int32_t t = static_cast<int32_t>(g_trackCount) - 1; t >= g_rescoreFirstTrack && t >= 0;
             --t)
            MVRemoveTrack(static_cast<uint32_t>(t));
    }
    FreeSourcePageMargins(&margins);
    g_rescoreFirstTrack = -1;

    // A build that left no pages closed the old score: it comes back from the
    // step pushed above (CreateScore has said what went wrong).
    if (converted && !built && undoPushed && CanUndoScore()) UndoScore();

    // The Rhythm-errors pane lists the old staves' bars.
    if (built && IsRealHandle(g_hwndNavigator) && IsWindowVisible(g_hwndNavigator))
        InvalidateRect(g_hwndNavigator, nullptr, TRUE);
    g_rescoring = 0;
    return built;
}
