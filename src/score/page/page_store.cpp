// Owner of the page store's globals; saving and loading the current page's
// data file and page ids.
#include "score/page/page_store.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/win32.h"
#include "render/render.h"
#include "render/view/object_table.h"
#include "render/view/page_painter.h"
#include "score/doc/current_page.h"
#include "score/doc/safe_write.h"
#include "score/doc/score_file.h"
#include "score/edit/editing.h"
#include "score/internal/view_rules.h"
#include "score/model.h"
#include "score/page/page_data_file.h"
#include "score/page/staff_geometry.h"
#include "score/view/score_view_layout.h"
#include "score/view/selection.h"
#include "unicode/utils/clock.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"

PageLayout g_pageLayout;
PageStaffRecord g_pageStaffRecords[kMaxPageStaves];
int32_t g_staffRecordCount;
char g_pageImageName[256];
uint8_t g_pageDataPending = 1;
PageDataWriteFailure g_pageDataWriteFailure = {};
double g_pageScalePercent = 100.0;
double g_pageScaleBase = 100.0;
uint8_t g_pageHasNoScore = 1;
int32_t g_pageStartTimeSigNumerator = -1;
int32_t g_pageStartTimeSigCode = -1;

namespace {

// Far above what 255 staff records with six 1024-sample rows and 4096 places
// take; a longer file is not a page data file.
constexpr int64_t kMaxPageDataBytes = 8 << 20;

// Both range checks come before the array access, so a page number past the end of g_pageLinks is
// never used as an index. An id of -1 marks a page without a data file.
bool HasCurrentPageLink() {
    return g_currentPage >= 1 && g_currentPage <= g_pageCount && g_currentPage <= kMaxPages &&
           g_pageLinks[g_currentPage].id != -1;
}

void ShowCannotOpen(const WCHAR* path) {
    WCHAR prefix[64];
    WCHAR message[MAX_PATH + 64];
    LoadLibraryText(IDS_FILE_CANNOT_OPEN, prefix, 64);
    FormatText(message, MAX_PATH + 64, u"%s%s", prefix, path);
    ShowError(message);
}

// True for folders as well as files; SavePageData relies on this to test for the data folder.
bool FileExistsAt(const WCHAR* path) {
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// The "Dir" form of a data file's path: the same names without the 'T'.
bool FallbackPath(WCHAR* out, int id) {
    // Ids are grouped 32 to a folder, in hexadecimal: id 40 gives Dir0001\Data0028. A negative id
    // is refused before any formatting.
    WCHAR name[32];
    if (id < 0 || FormatText(name, 32, u"Dir%04x\\Data%04x", id / 32, id) < 0) return false;
    return SharedPath(out, name);
}

enum class Loaded { Missing, NotOpened, Invalid, Read };

// The size is checked before the buffer grows, so an oversized file costs no memory and the cast
// to int32_t cannot overflow. An empty file counts as Read with no bytes, which leaves the verdict
// to DecodePageData.
Loaded ReadDataFile(const WCHAR* path, std::vector<uint8_t>& bytes) {
    FILE* stream = File_Open(path, FILE_READ, true);
    if (!stream) return Loaded::NotOpened;
    const int64_t size = File_GetSize(stream);
    bool ok = size >= 0 && size <= kMaxPageDataBytes;
    if (ok) {
        bytes.resize(static_cast<size_t>(size));
        ok = size == 0 || File_ReadBlock(stream, bytes.data(), static_cast<int32_t>(size)) == 0;
    }
    File_Close(stream);
    return ok ? Loaded::Read : Loaded::Invalid;
}

// Leaves the staff records alone: a page can keep its staves while its element places are invalid.
// Callers that want the staves gone zero both record counts themselves.
void DropPlaces() {
    g_elementPlaceCount = 0;
    g_currentObject = -1;
    g_pageHasNoScore = 1;
}

// Copies decoded data into the working records and the layout. No count is checked here, so data
// must already hold at most kMaxPageStaves records and kMaxElementPlaces places.
void Install(const DecodedPageData& data) {
    g_staffRecordCount = g_pageLayout.staffRecordCount = data.recordCount;
    for (int32_t s = 0; s < data.recordCount; ++s) {
        g_pageStaffRecords[s] = data.records[s];
        g_pageLayout.staffRecords[s] = data.records[s];
        g_pageLayout.lineRowsPresent[s] = data.rowsPresent[s];
        g_pageLayout.lineRowsAdjusted[s] = data.rowsAdjusted[s];
        // A staff's rows lie together, so one copy takes them all: staff 2 with five lines fills
        // rows 12 to 16. A staff without rows keeps the old contents, but its cleared flag makes
        // GetStaffLineY compute them before use.
        if (data.rowsPresent[s]) {
            const int lines = data.records[s].lineCount;
            std::memcpy(g_pageLayout.lineRows[kMaxStaffLines * s], data.rows[kMaxStaffLines * s],
                        sizeof(int16_t) * kLineRowSamples * static_cast<size_t>(lines));
        }
    }
    // Without this, a page with fewer staves than the one before would inherit flags saying that
    // rows of the earlier page are still good.
    for (int32_t s = data.recordCount; s < kPageStaffRecordRoom; ++s)
        g_pageLayout.lineRowsPresent[s] = g_pageLayout.lineRowsAdjusted[s] = 0;
    g_elementPlaceCount = static_cast<int16_t>(data.placeCount);
    std::memcpy(g_elementPlaces, data.places, sizeof(ElementPlace) * data.placeCount);
    std::memcpy(g_elementPlaceTags, data.tags, sizeof(float) * data.placeCount);
    // When the file has no page values, the size and zero offsets that LoadPageData set beforehand
    // stay in force.
    if (data.hasPageValues) {
        g_pageLayout.pageWidth = data.pageWidth;
        g_pageLayout.pageHeight = data.pageHeight;
        g_pageLayout.offsetX = data.offsetX;
        g_pageLayout.offsetY = data.offsetY;
        for (int32_t s = 0; s < data.recordCount; ++s) {
            // Only the layout's copy moves. With left 100 and offsetX 12 the layout holds 112 and
            // g_pageStaffRecords still 100; as files are written from the latter, repeated loads
            // and saves do not add the offset up.
            PageStaffRecord& r = g_pageLayout.staffRecords[s];
            r.left = static_cast<int16_t>(r.left + data.offsetX);
            r.right = static_cast<int16_t>(r.right + data.offsetX);
            r.anchorX = static_cast<int16_t>(r.anchorX + data.offsetX);
            r.top = static_cast<int16_t>(r.top + data.offsetY);
            r.bottom = static_cast<int16_t>(r.bottom + data.offsetY);
            r.anchorY = static_cast<int16_t>(r.anchorY + data.offsetY);
        }
    }
}

void FinishLoad() {
    g_scoreViewDepth = -1;
    UpdateScoreViewLayout(false, false);
}

}  // namespace

// The unshifted working records are passed separately because the layout's own copy may already
// include the page offsets.
std::vector<uint8_t> BuildPageDataFile(int32_t stamp) {
    return EncodePageData(g_pageStaffRecords, g_staffRecordCount, g_pageLayout, stamp);
}

// A page without places returns before anything is written, so a load that dropped the places
// cannot lead to its file being replaced by an empty one. With newStamp false the file is
// rewritten under the stamp already on record.
void SavePageData(bool newStamp) {
    if (g_elementPlaceCount <= 0 || !HasCurrentPageLink()) return;
    // Only a warning: the save still goes ahead.
    if (Disk_FreeSpace(nullptr) < kLowDiskBytes) ShowMessageId(IDS_PAGE_STORE_LOW_DISK);

    const PageLink& link = g_pageLinks[g_currentPage];
    WCHAR folderName[16];
    WCHAR folder[MAX_PATH];
    WCHAR path[MAX_PATH];
    // Callers read error 0 as success, so a failure that left errno at 0 is recorded as EIO.
    const auto failed = [](int error, const WCHAR* where) {
        g_pageDataWriteFailure.error = error ? error : EIO;
        Text_Copy(g_pageDataWriteFailure.path, MAX_PATH, where);
    };
    if (FormatText(folderName, 16, u"TDir%04x", link.id / 32) < 0 ||
        !SharedPath(folder, folderName) || !PageDataPath(path, link.id)) {
        failed(ENAMETOOLONG, g_appDataPath);
        return;
    }
    if (!FileExistsAt(folder)) UniMkdir(folder);

    // The stamp is kept under the first page whose key equals the link's key. If page 3 has that
    // key while page 5 is current, slot becomes 3; with no match it stays 5.
    int32_t slot = g_currentPage;
    for (int32_t m = 1; m <= g_pageCount && m <= kMaxPages; ++m) {
        if (g_pageKeys[m] == link.key) {
            slot = m;
            break;
        }
    }
    // A new stamp and key take effect only with the file that carries them,
    // so a failed write never leaves the old file out of date.
    const int32_t stamp = newStamp ? NewPageId() : g_pageDataStamps[slot];
    const std::vector<uint8_t> bytes = BuildPageDataFile(stamp);
    if (!WriteWholeFile(path, bytes.data(), bytes.size())) {
        // errno is read before the message box is shown, since the calls behind the box may change
        // it.
        failed(errno, path);
        ShowCannotOpen(path);
        return;
    }
    // Storing the key changes something only when no page had the link's key and slot fell back to
    // the current page.
    if (newStamp) {
        g_pageDataStamps[slot] = stamp;
        g_pageKeys[slot] = link.key;
    }
}

void LoadPageData() {
    // Cleared first so that an early return does not leave the previous page's path behind.
    g_currentPagePath[0] = 0;
    if (g_currentPage == 0 || !HasCurrentPageLink()) return;
    const PageLink& link = g_pageLinks[g_currentPage];
    // These are defaults and must be set before Install, which overwrites size and offsets only
    // when the file carries them.
    g_pageLayout.pageWidth = g_pageWidth;
    g_pageLayout.pageHeight = g_pageHeight;
    g_pageLayout.offsetX = g_pageLayout.offsetY = 0;
    g_pageLayout.staffCount = g_staffCount;

    WCHAR path[MAX_PATH];
    const bool named = PageDataPath(path, link.id);
    if (!named || !FileExistsAt(path)) {
        if (!FallbackPath(path, link.id) || !FileExistsAt(path)) {
            g_staffRecordCount = g_pageLayout.staffRecordCount = 0;
            DropPlaces();
            return FinishLoad();
        }
    }
    Text_Copy(g_currentPagePath, MAX_PATH, path);

    std::vector<uint8_t> bytes;
    const Loaded loaded = ReadDataFile(path, bytes);
    bool stampMatches = false;
    if (loaded == Loaded::Read || loaded == Loaded::Invalid) {
        auto data = std::make_unique<DecodedPageData>();
        if (loaded == Loaded::Invalid || !DecodePageData(bytes.data(), bytes.size(), *data)) {
            g_staffRecordCount = g_pageLayout.staffRecordCount = 0;
            DropPlaces();
            return FinishLoad();
        }
        Install(*data);
        // A file with a different stamp still supplies the staff records; only its places are
        // dropped further down.
        stampMatches = data->stamp == g_pageDataStamps[g_currentPage];
    }

    // g_pageDpi is a reference to g_pageLayout.dpi, so this also sets the dpi that SetPageMetrics
    // reads below.
    g_pageDpi = link.dpi;
    std::strcpy(g_pageImageName, "NoScan");
    bool scaled = false;
    if (g_staffRecordCount != 0 && g_pageDpi > 0) {
        // Must run before g_staffSpace is tested, because it derives that value from the records
        // just installed.
        SetPageMetrics(&g_pageLayout);
        if (g_staffSpace > 0) {
            // The divisor is the typical staff height in pixels, so a 24-pixel staff gives 100
            // percent. At 254 dpi a g_staffSpace of 80 is 80 pixels, giving 30 percent.
            g_pageScalePercent = g_pageScaleBase = 2400.0 / (g_staffSpace * g_pageDpi / 254.0);
            scaled = true;
        }
    }
    if (!scaled) g_pageScalePercent = g_pageScaleBase = 100.0;
    // Also reached when the page has no staff records, so the unit factors still follow this
    // page's dpi; staff space and length then become 0.
    if (g_pageDpi > 0) SetPageMetrics(&g_pageLayout);

    // Places measured at a scale that cannot be formed are no use either.
    if (stampMatches && scaled && g_staffRecordCount != 0 && g_elementPlaceCount != 0) {
        g_pageHasNoScore = 0;
    } else {
        DropPlaces();
    }
    FinishLoad();
}

// Combines the time in seconds with a 15 ms tick from 0 to 63: second 1000 at tick 3 gives 64003.
// The product wraps in 32 bits, so the result may be negative. The value is not reserved, and a
// second call made before the caller stores it can return the same one.
int32_t NewPageId() {
    for (;;) {
        const uint32_t seconds = static_cast<uint32_t>(std::time(nullptr));
        const uint32_t ticks = static_cast<uint32_t>(Clock_Milliseconds() / 15) % 64;
        const int32_t value = static_cast<int32_t>(seconds * 64u + ticks);
        bool taken = false;
        for (int32_t i = 1; i <= g_pageCount && i <= kMaxPages && !taken; ++i)
            taken = g_pageKeys[i] == value || g_pageLinks[i].key == value;
        if (!taken) return value;
        // A taken value can be replaced only once the clock has moved on, which may need several
        // rounds.
        Sleep(1);
    }
}

// Switching pages changes g_currentPage for the whole program, not just for this reader. With any
// other layout no page is loaded, and the search runs over the object table as it stands.
int32_t SelectPageForReader(int32_t page, int32_t slot, int32_t offset, PageLayout* layout) {
    if (layout == &g_pageLayout && (page != g_currentPage || g_elementPlaceCount == 0)) {
        if (page < 1 || page > g_pageCount) return -1;
        // Set before the load because LoadPageData takes its page from this global.
        g_currentPage = page;
        LoadPageData();
        layout->streams = g_staffStreams;
        layout->streamLengths = g_staffStreamLengths;
        layout->staffRecordCount = g_staffRecordCount;
        std::memcpy(layout->staffRecords, g_pageStaffRecords,
                    sizeof(PageStaffRecord) * static_cast<size_t>(g_staffRecordCount));
        // The fit moves the page's absolute items in the streams: its data
        // file must follow, or the next reader of the page fits it again.
        if (RelayoutScore()) SavePageData(false);
    }
    // Only indexes below both counts are searched, so an object without a place is not found: with
    // 120 objects and 100 places the search stops at 99.
    const int32_t count = g_objectCount < g_elementPlaceCount ? g_objectCount : g_elementPlaceCount;
    for (int32_t i = 0; i < count; ++i) {
        if (g_objectTable[i].slot == slot && g_objectTable[i].offset == offset) return i;
    }
    return -1;
}
