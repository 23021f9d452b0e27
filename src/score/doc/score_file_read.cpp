// The score file reader.  The whole file is read and checked into a fresh
// score first; the model is replaced only once nothing can fail any more, so
// a refused file leaves the score on show as it was.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/shell_settings.h"
#include "platform/win32.h"
#include "render/render.h"
#include "score/doc/score_file.h"
#include "score/doc/stream_convert.h"
#include "score/edit/bar_relayout.h"
#include "score/elements.h"
#include "score/page/page_store.h"
#include "score/score_session.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"

namespace {

constexpr UINT kSaveCommand = 42002;
constexpr UINT kPrintTabRhythmItem = 42089;

// Bounded little-endian reading over the file's bytes; any read past the end
// clears ok and gives zeros.
class Cursor {
public:
    Cursor(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
    bool ok() const { return ok_; }
    size_t left() const { return size_ - position_; }
    bool need(size_t count) {
        if (!ok_ || count > left()) ok_ = false;
        return ok_;
    }
    uint32_t u8() { return need(1) ? bytes_[position_++] : 0; }
    uint32_t u16() {
        const uint32_t low = u8();
        return low | u8() << 8;
    }
    uint32_t u24() {
        const uint32_t low = u16();
        return low | u8() << 16;
    }
    uint32_t u32() {
        const uint32_t low = u16();
        return low | u16() << 16;
    }
    const uint8_t* take(size_t count) {
        if (!need(count)) return nullptr;
        const uint8_t* at = bytes_ + position_;
        position_ += count;
        return at;
    }
    // Bytes up to a NUL (consumed); false when the file ends first.
    bool narrowZ(std::string& out) {
        out.clear();
        while (need(1)) {
            const uint8_t b = bytes_[position_++];
            if (!b) return true;
            out.push_back(static_cast<char>(b));
        }
        return false;
    }
    bool wideZ(std::u16string& out) {
        out.clear();
        while (need(2)) {
            const WCHAR unit = static_cast<WCHAR>(u16());
            if (!unit) return true;
            out.push_back(unit);
        }
        return false;
    }

private:
    const uint8_t* bytes_;
    size_t size_;
    size_t position_ = 0;
    bool ok_ = true;
};

struct SlotRecord {
    int16_t tablature = 0;
    int32_t lines = 5;
    int16_t small = 0;
    int16_t notSelectable = 0;
    int16_t reserved[3] = {0, 0, 0};
    std::u16string name;
    std::vector<uint8_t> stream;
};

struct PageBlock {
    int16_t id;
    int16_t dpi;
    int32_t key;
    std::vector<uint8_t> data;
};

// Everything a file holds, checked, before it touches the model.
struct LoadedScore {
    bool backupHeader = false;
    uint8_t version = 0;
    int32_t pageWidth = 0, pageHeight = 0, staffSpace = 0, staffLength = 0;
    int32_t slotCount = 0;
    int printTabRhythm = -1;  // -1: no tablature staff said
    SlotRecord slots[kMaxFileSlots];
    std::vector<uint8_t> skeleton;
    PageStartTable pageStarts;
    int32_t pageCount = 0;
    std::vector<int32_t> keys, stamps;
    std::vector<PageBlock> blocks;
};

enum class Refusal { None, NotOurFile, TooManyStaves, NoMemory, TooManyPages };

// True when the elements of a stream end exactly at its length.
bool ElementsFit(const std::vector<uint8_t>& stream, uint8_t version) {
    const int32_t length = static_cast<int32_t>(stream.size());
    int32_t offset = 0;
    while (offset < length) {
        const int32_t size = ScoreElementLengthIn(stream.data(), length, offset, version);
        if (size == 0) return false;
        offset += size;
    }
    return true;
}

bool ReadName(Cursor& in, uint8_t version, std::u16string* out) {
    std::u16string wide;
    if (version < 3) {
        std::string narrow;
        if (!in.narrowZ(narrow)) return false;
        wide = TempWideFromAnsi(narrow.c_str());
    } else if (!in.wideZ(wide)) {
        return false;
    }
    if (out) *out = wide.substr(0, kStaffNameUnits);
    return true;
}

// exact: an undo state's geometry and Item coordinates, stored unhalved.
Refusal Parse(Cursor& in, bool undoMode, bool backupExpected, bool exact, LoadedScore& score) {
    std::string text;
    if (!in.narrowZ(text) || text.size() > 8) return Refusal::NotOurFile;
    score.backupHeader = text == "Backup";
    if (backupExpected ? !score.backupHeader : text != "Varoduzu") return Refusal::NotOurFile;
    if (!in.narrowZ(text)) return Refusal::NotOurFile;  // the banner
    score.version = static_cast<uint8_t>(in.u8());
    if (score.version < 1 || score.version > kNewestScoreFileVersion) return Refusal::NotOurFile;
    if (backupExpected) in.take(13);
    const int32_t scale = exact ? 1 : 2;
    score.pageWidth = static_cast<int32_t>(in.u16()) * scale;
    score.pageHeight = static_cast<int32_t>(in.u16()) * scale;
    score.staffSpace = static_cast<int32_t>(in.u8()) * scale;
    score.staffLength = static_cast<int32_t>(in.u16()) * scale;
    score.slotCount = static_cast<int32_t>(in.u8());
    if (!in.ok()) return Refusal::NotOurFile;
    if (score.slotCount > kMaxFileSlots) return Refusal::TooManyStaves;

    for (int32_t slot = 0; slot < score.slotCount; ++slot) {
        SlotRecord& record = score.slots[slot];
        const uint32_t bits = in.u24();
        record.reserved[0] = static_cast<int16_t>(bits & 0x1F);
        record.reserved[1] = static_cast<int16_t>((bits >> 5) & 0x1F);
        record.reserved[2] = static_cast<int16_t>((bits >> 10) & 0x1F);
        record.lines = static_cast<int32_t>((bits >> 18) & 7);
        record.small = (bits >> 21) & 1;
        record.notSelectable = (bits >> 22) & 1;
        record.tablature = (bits >> 23) & 1;
        if (record.tablature) score.printTabRhythm = (bits >> 17) & 1 ? 0 : 1;
        if (record.lines > 6) return Refusal::NotOurFile;
        if (!ReadName(in, score.version, &record.name) || !ReadName(in, score.version, nullptr))
            return Refusal::NotOurFile;
        const uint32_t length = in.u32();
        if (!in.ok() || length > in.left() || length > 0x7FFFFF00u) return Refusal::NotOurFile;
        const uint8_t* bytes = in.take(length);
        record.stream.assign(bytes, bytes + length);
        if (!ElementsFit(record.stream, score.version)) return Refusal::NotOurFile;
        if (score.version < 4 && !undoMode && !score.backupHeader)
            FoldUpperVoices(record.stream.data(), static_cast<int32_t>(length), score.version);
        if (!exact)
            DoubleItemCoordinates(record.stream.data(), static_cast<int32_t>(length),
                                  score.version);
    }

    const uint32_t skeletonLength = in.u32();
    if (!in.ok() || skeletonLength > in.left()) return Refusal::NotOurFile;
    const uint8_t* skeleton = in.take(skeletonLength);
    score.skeleton.assign(skeleton, skeleton + skeletonLength);
    for (uint8_t mark : score.skeleton) {
        if (mark != kMarkEndOfSystem && mark != kMarkNewPage && mark != kMarkEndOfScore)
            return Refusal::NotOurFile;
    }

    // Pages over the streams as they will be installed.
    uint8_t* streams[kStreamSlots];
    int32_t lengths[kStreamSlots];
    for (int slot = 0; slot < kStreamSlots; ++slot) {
        std::vector<uint8_t>& bytes =
            slot < score.slotCount ? score.slots[slot].stream : score.skeleton;
        streams[slot] = bytes.data();
        lengths[slot] = static_cast<int32_t>(bytes.size());
    }
    std::memset(score.pageStarts, 0, sizeof score.pageStarts);
    if (!CountPagesOf(streams, lengths, score.version, score.pageStarts, score.pageCount))
        return Refusal::TooManyPages;

    const size_t pages = static_cast<size_t>(score.pageCount);
    if (score.version >= 2) {
        if (!in.need(pages * 8)) return Refusal::NotOurFile;
        for (size_t p = 0; p < pages; ++p) score.keys.push_back(static_cast<int32_t>(in.u32()));
        for (size_t p = 0; p < pages; ++p) score.stamps.push_back(static_cast<int32_t>(in.u32()));
    }

    const uint32_t blockCount = in.u32();
    if (!in.ok() || blockCount > pages) return Refusal::NotOurFile;
    for (uint32_t b = 0; b < blockCount; ++b) {
        PageBlock block;
        const uint32_t headerLength = in.u16();
        block.id = static_cast<int16_t>(in.u16());
        block.dpi = static_cast<int16_t>(in.u16());
        block.key = static_cast<int32_t>(in.u32());
        if (!in.ok() || headerLength < 8 || !in.take(headerLength - 8)) return Refusal::NotOurFile;
        const uint32_t dataLength = in.u32();
        if (!in.ok() || dataLength > in.left()) return Refusal::NotOurFile;
        const uint8_t* data = in.take(dataLength);
        block.data.assign(data, data + dataLength);
        score.blocks.push_back(std::move(block));
    }
    return Refusal::None;
}

// An id that an earlier page already uses becomes the larger of id + 1 and
// one more than every earlier id; past the 16-bit range it takes the smallest
// id no earlier page uses.
int16_t UniquePageId(int32_t id, const std::vector<int16_t>& earlier) {
    auto taken = [&](int32_t value) {
        for (int16_t used : earlier) {
            if (used == value) return true;
        }
        return false;
    };
    if (!taken(id)) return static_cast<int16_t>(id);
    int32_t candidate = id + 1;
    for (int16_t used : earlier) {
        if (used + 1 > candidate) candidate = used + 1;
    }
    if (candidate > 0x7FFF) {
        candidate = 0;
        while (taken(candidate)) ++candidate;
    }
    return static_cast<int16_t>(candidate);
}

void WritePageDataFile(int id, const std::vector<uint8_t>& data) {
    WCHAR folderName[16];
    WCHAR folder[MAX_PATH];
    WCHAR path[MAX_PATH];
    FormatText(folderName, 16, u"TDir%04x", id / 32);
    if (!SharedPath(folder, folderName) || !PageDataPath(path, id)) return;
    if (GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES) UniMkdir(folder);
    FILE* stream = File_Open(path, FILE_WRITE, false);
    bool ok = stream != nullptr;
    if (ok && !data.empty())
        ok = !File_WriteBlock(stream, data.data(), static_cast<int32_t>(data.size()));
    if (stream && File_Close(stream)) ok = false;
    if (!ok) {
        WCHAR prefix[64];
        WCHAR message[MAX_PATH + 64];
        LoadLibraryText(IDS_FILE_CANNOT_OPEN, prefix, 64);
        FormatText(message, MAX_PATH + 64, u"%s%s", prefix, path);
        ShowError(message);
    }
}

// Fresh stream buffers for every slot: exactly length + 128 bytes each.
bool AllocateStreams(const LoadedScore& score, uint8_t* buffers[kStreamSlots],
                     int32_t lengths[kStreamSlots]) {
    for (int slot = 0; slot < kStreamSlots; ++slot) {
        const std::vector<uint8_t>& bytes =
            slot < score.slotCount ? score.slots[slot].stream : score.skeleton;
        lengths[slot] = static_cast<int32_t>(bytes.size());
        buffers[slot] = static_cast<uint8_t*>(std::calloc(bytes.size() + kStreamSlack, 1));
        if (!buffers[slot]) {
            for (int freed = 0; freed < slot; ++freed) std::free(buffers[freed]);
            return false;
        }
        if (!bytes.empty()) std::memcpy(buffers[slot], bytes.data(), bytes.size());
    }
    return true;
}

void Install(const WCHAR* path, bool undoMode, LoadedScore& score, uint8_t* buffers[kStreamSlots],
             const int32_t lengths[kStreamSlots]) {
    if (undoMode) {
        FreeStaffStreams();
        for (int32_t& key : g_pageKeys) key = -1;
    } else {
        WCHAR name[MAX_PATH];
        StripPathAndExtension(name, path);
        for (auto& buffer : g_scoreNames) Text_Copy(buffer, MAX_PATH, name);
        g_pageCount = 0;
        g_scoreIsSaved = 1;
        CloseScore(0, false, false);
        FreeStaffStreams();
        // The bar relayout of the first page reads these as object ranges: the
        // score shown before must leave none behind.
        std::fill(std::begin(g_rowFirstElement), std::end(g_rowFirstElement), 0);
    }

    g_scoreFormatVersion = score.version;
    g_pageWidth = g_printPageWidth = score.pageWidth;
    g_pageHeight = g_printPageHeight = score.pageHeight;
    g_staffSpace = score.staffSpace;
    g_staffLength = score.staffLength;
    g_staffCount = score.slotCount;
    for (int slot = 0; slot < kStreamSlots; ++slot) {
        const SlotRecord fresh;
        const SlotRecord& record = slot < score.slotCount ? score.slots[slot] : fresh;
        g_staffTablature[slot] = record.tablature;
        g_staffLineCount[slot] = record.lines;
        g_staffSmall[slot] = record.small;
        g_staffNotSelectable[slot] = record.notSelectable;
        for (int r = 0; r < 3; ++r) g_staffReserved[r][slot] = record.reserved[r];
        Text_Copy(g_staffNames[slot], kStaffNameUnits + 1, record.name.c_str());
        g_staffStreams[slot] = buffers[slot];
        g_staffStreamLengths[slot] = lengths[slot];
        g_staffStreamCapacities[slot] = lengths[slot] + kStreamSlack;
    }
    if (score.printTabRhythm >= 0) g_printTabRhythm = static_cast<uint8_t>(score.printTabRhythm);

    if (!undoMode) g_currentPage = 1;
    std::memcpy(g_pageStartTable, score.pageStarts, sizeof g_pageStartTable);
    g_pageCount = score.pageCount;
    for (PageLink& link : g_pageLinks) link = PageLink{-1, 0, -1};
    for (int32_t p = 1; p <= kMaxPages; ++p) {
        const size_t index = static_cast<size_t>(p - 1);
        g_pageKeys[p] = index < score.keys.size() ? score.keys[index] : -1;
        g_pageDataStamps[p] = index < score.stamps.size() ? score.stamps[index] : -1;
    }

    std::vector<int16_t> ids;
    for (size_t b = 0; b < score.blocks.size(); ++b) {
        const PageBlock& block = score.blocks[b];
        // A page without a data file (-1) stays without one.
        const int16_t id = block.id < 0 ? int16_t{-1} : UniquePageId(block.id, ids);
        g_pageLinks[b + 1] = PageLink{id, block.dpi, block.key};
        if (id < 0) continue;
        ids.push_back(id);
        WritePageDataFile(id, block.data);
    }

    if (!undoMode) {
        ResetScoreUndo();
        if (!score.backupHeader) {
            AddRecentFile(path);
            Text_Copy(g_scorePath, MAX_PATH, path);
        }
        ScoreTitleFromPath(g_scoreTitle, MAX_PATH, path);
        g_currentPage = 0;
        GoToPage(1, true);
        UpdateScoreTitles(g_scoreNames[0]);
        if (g_hMenuScore)
            CheckMenuItem(g_hMenuScore, kPrintTabRhythmItem,
                          MF_BYCOMMAND | (g_printTabRhythm ? MF_CHECKED : MF_UNCHECKED));
    }
    for (int slot = 0; slot < kStreamSlots; ++slot) {
        g_staffDisplayStates[slot] = 2;
        g_staffDisplayFlags[slot] = 0;
    }
    if (!undoMode && score.version >= 3) g_scoreFormatVersion = kNewestScoreFileVersion;
}

enum class Load { Read, NotOpened, NotRead };

// The whole file; File_Open shows the open error box itself.
Load LoadBytes(const WCHAR* path, std::vector<uint8_t>& bytes) {
    FILE* stream = File_Open(path, FILE_READ, true);
    if (!stream) return Load::NotOpened;
    const int64_t size = File_GetSize(stream);
    bool ok = size >= 0 && size <= 0x7FFFFFFF;
    if (ok) {
        bytes.resize(static_cast<size_t>(size));
        ok = size == 0 || File_ReadBlock(stream, bytes.data(), static_cast<int32_t>(size)) == 0;
    }
    File_Close(stream);
    return ok ? Load::Read : Load::NotRead;
}

}  // namespace

namespace {

bool ReadScore(const WCHAR* path, bool undoMode, bool backupExpected, bool exact) {
    if (!path) return false;
    if (!undoMode && g_pageCount > 0 && !g_scoreIsSaved) {
        WCHAR question[256];
        LoadLibraryText(IDS_SCORE_SAVE_FIRST, question, 256);
        const int answer =
            MessageBox_Show(question, IDS_CAPTION_WARNING, MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL) return false;
        if (answer == IDYES && g_hwndFrame) SendMessageW(g_hwndFrame, WM_COMMAND, kSaveCommand, 0);
    }

    Refusal refusal = Refusal::None;
    std::unique_ptr<LoadedScore> score;
    try {
        std::vector<uint8_t> bytes;
        const Load load = LoadBytes(path, bytes);
        if (load == Load::NotOpened) return false;
        if (load == Load::NotRead) {
            refusal = Refusal::NotOurFile;
        } else {
            score = std::make_unique<LoadedScore>();
            Cursor in(bytes.data(), bytes.size());
            refusal = Parse(in, undoMode, backupExpected, exact, *score);
        }
    } catch (const std::bad_alloc&) {
        refusal = Refusal::NoMemory;
    }

    uint8_t* buffers[kStreamSlots];
    int32_t lengths[kStreamSlots];
    if (refusal == Refusal::None && !AllocateStreams(*score, buffers, lengths))
        refusal = Refusal::NoMemory;
    switch (refusal) {
        case Refusal::None:
            break;
        case Refusal::NotOurFile:
            ShowMessageId(IDS_SCORE_NOT_OUR_FILE);
            return false;
        case Refusal::TooManyStaves:
            ShowMessageId(IDS_SCORE_TOO_MANY_STAVES);
            return false;
        case Refusal::NoMemory:
            ShowMessageId(IDS_SCORE_LOAD_NO_MEMORY);
            return false;
        case Refusal::TooManyPages:
            ShowMessageId(IDS_SCORE_TOO_MANY_PAGES);
            return false;
    }
    Install(path, undoMode, *score, buffers, lengths);
    g_pageDataPending = 0;
    // The next staff-line re-layout also refuses overlong elements.
    g_checkElementLengths = 1;
    return true;
}

}  // namespace

bool ReadScoreFile(const WCHAR* path, bool undoMode, bool backupExpected) {
    return ReadScore(path, undoMode, backupExpected, false);
}

bool ReadScoreUndoState(const WCHAR* path) {
    return ReadScore(path, true, true, true);
}
