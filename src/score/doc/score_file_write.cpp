// The score file writer: one writer, for the newest layout and the older
// versions an outside notation program may need.
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/shell_settings.h"
#include "export/sendto/send_to.h"
#include "platform/win32.h"
#include "score/doc/safe_write.h"
#include "score/doc/score_file.h"
#include "score/doc/stream_convert.h"
#include "score/elements.h"
#include "score/page/page_store.h"
#include "score/score_session.h"
#include "unicode/utils/clock.h"
#include "unicode/utils/file.h"
#include "unicode/utils/str.h"

namespace {

// Append-only buffer in which a score file is put together before it touches the disk. Numbers go
// in low byte first and without padding, because the wider writers are built from the narrower
// ones: u32(0x01020304) appends 04 03 02 01.
class ByteImage {
public:
    // The cast keeps the low eight bits, which lets u16, u24 and u32 pass a shifted value without
    // masking it first.
    void u8(uint32_t value) { bytes_.push_back(static_cast<uint8_t>(value)); }
    void u16(uint32_t value) {
        u8(value);
        u8(value >> 8);
    }
    void u24(uint32_t value) {
        u16(value);
        u8(value >> 16);
    }
    void u32(uint32_t value) {
        u16(value);
        u16(value >> 16);
    }
    void block(const void* data, size_t size) {
        const auto* at = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), at, at + size);
    }
    // The length includes the closing zero, which is what marks the end of the text in the file;
    // no length is stored before it.
    void narrowZ(const char* text) { block(text, std::strlen(text) + 1); }
    void wideZ(const WCHAR* text) {
        for (; *text; ++text) u16(*text);
        u16(0);
    }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Tenths of a millimetre are stored halved, rounding up.
uint32_t Halved(int32_t value) {
    return static_cast<uint32_t>((value + 1) / 2);
}

// Picks the layout the file is written in. Quiet and undo writes keep the session's version, a
// target program comes next, and an explicit version counts only without a target. The choice is
// then held between 3 and kNewestScoreFileVersion, so a request for version 2 from a newer score
// gives 3.
uint8_t ChooseVersion(bool quiet, int target, bool undo, int version) {
    int chosen;
    if (quiet || undo || (target == 0 && version == 0)) {
        chosen = g_scoreFormatVersion;
    } else if (target != 0) {
        chosen = TransferFileVersion(target);
    } else {
        chosen = version;
    }
    // Streams of version 1 or 2 keep their own layout and cannot be
    // converted; newer streams go down to 3 at the oldest.
    if (g_scoreFormatVersion < 3) return g_scoreFormatVersion;
    if (chosen < 3) return 3;
    if (chosen > kNewestScoreFileVersion) return kNewestScoreFileVersion;
    return static_cast<uint8_t>(chosen);
}

// Packs a staff's settings into the 24 bits that u24 writes. The three reserved fields take bits
// 0-4, 5-9 and 10-16, the line count takes bits 18-20, and the rest are single flags. Each field
// is masked to its width so that a large value cannot run into its neighbour. Five lines, for
// example, give 5 << 18, or 0x140000.
uint32_t StaffDescriptor(int slot) {
    const bool tab = g_staffTablature[slot] != 0;
    uint32_t bits = (g_staffReserved[0][slot] & 0x1Fu) | (g_staffReserved[1][slot] & 0x1Fu) << 5 |
                    (g_staffReserved[2][slot] & 0x7Fu) << 10;
    if (tab && !g_printTabRhythm) bits |= 1u << 17;
    bits |= (static_cast<uint32_t>(g_staffLineCount[slot]) & 7) << 18;
    if (g_staffSmall[slot]) bits |= 1u << 21;
    if (g_staffNotSelectable[slot]) bits |= 1u << 22;
    if (tab) bits |= 1u << 23;
    return bits;
}

void WriteName(ByteImage& out, const WCHAR* name, uint8_t version) {
    // Names are zero-terminated in both forms, single-byte text below version 3 and 16-bit units
    // from 3 on, so a reader has to know the version before it can skip a name.
    if (version < 3) {
        out.narrowZ(TempAnsiFromWide(name));
    } else {
        out.wideZ(name);
    }
}

// The page's data file, or the empty page when it cannot be read.
std::vector<uint8_t> PageData(int id) {
    WCHAR path[MAX_PATH];
    if (id >= 0 && PageDataPath(path, id)) {
        if (FILE* stream = File_Open(path, FILE_READ, false)) {
            const int64_t size = File_GetSize(stream);
            std::vector<uint8_t> data;
            // File_ReadBlock is given a 32-bit count, so a larger size, or a negative one, is
            // treated as unreadable before memory is set aside.
            bool ok = size >= 0 && size <= 0x7FFFFFFF;
            if (ok) {
                data.resize(static_cast<size_t>(size));
                // A file of zero bytes counts as read and gives an empty vector; the twelve-byte
                // page below stands in only when the path, the open, the size or the read fails.
                ok = size == 0 ||
                     File_ReadBlock(stream, data.data(), static_cast<int32_t>(size)) == 0;
            }
            File_Close(stream);
            if (ok) return data;
        }
    }
    const uint8_t empty[12] = {0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return std::vector<uint8_t>(empty, empty + 12);
}

// exact: an undo state, which must bring the score back as it was, keeps the
// page geometry and Item coordinates at the model's resolution, unhalved.
std::vector<uint8_t> BuildImage(bool backupHeader, uint8_t version, bool exact) {
    ByteImage out;
    if (backupHeader) {
        out.narrowZ("Backup");
    } else {
        out.narrowZ("Varoduzu");
    }
    out.narrowZ("Orlevant Glyphora");
    out.u8(version);
    if (backupHeader) {
        // The backup form has thirteen extra bytes here, each the low byte of i * ticks, so the
        // fields after them start later than in an ordinary file. With ticks at 100 the first four
        // are 0, 100, 200 and 44.
        const uint32_t ticks = static_cast<uint32_t>(Clock_Centiseconds());
        for (uint32_t i = 0; i < 13; ++i) out.u8(i * ticks);
    }
    if (exact) {
        out.u16(static_cast<uint32_t>(g_pageWidth));
        out.u16(static_cast<uint32_t>(g_pageHeight));
        // The field is one byte wide, so the unhalved value is held at 255 instead of wrapping
        // round.
        out.u8(static_cast<uint32_t>(std::clamp(g_staffSpace, 0, 255)));
        out.u16(static_cast<uint32_t>(g_staffLength));
    } else {
        out.u16(Halved(g_pageWidth));
        out.u16(Halved(g_pageHeight));
        out.u8(Halved(g_staffSpace));
        out.u16(Halved(g_staffLength));
    }
    // The same bounded number is written as the count and used for the loop, so the count in the
    // file matches the staff records that follow. A negative count writes no staves.
    const int32_t slots =
        g_staffCount < 0 ? 0 : (g_staffCount > kMaxFileSlots ? kMaxFileSlots : g_staffCount);
    out.u8(slots);

    // Conversion overwrites bytes in place, so it runs on this copy and the live stream stays as
    // it is. The vector is reused from staff to staff to save allocations.
    std::vector<uint8_t> copy;
    for (int slot = 0; slot < slots; ++slot) {
        out.u24(StaffDescriptor(slot));
        WriteName(out, g_staffNames[slot], version);
        WriteName(out, TranslateInstrumentName(g_staffNames[slot]), version);
        // A slot without a stream is still written, with length 0, so that the later slots keep
        // their numbers.
        const int32_t length = g_staffStreams[slot] ? g_staffStreamLengths[slot] : 0;
        copy.assign(g_staffStreams[slot], g_staffStreams[slot] + length);
        // The conversion may rewrite elements but does not change their sizes, so the length taken
        // before it is still right for the field written after it.
        ConvertStreamForFile(copy.data(), length, g_scoreFormatVersion, version, !exact);
        out.u32(length);
        out.block(copy.data(), copy.size());
    }

    // The page-marker skeleton: the system and page marks of slot 1 in order.
    std::vector<uint8_t> skeleton;
    // This walk reads the unconverted stream in memory, hence g_scoreFormatVersion and not the
    // version being written.
    const uint8_t* slot1 = g_staffStreams[1];
    const int32_t slot1Length = slot1 ? g_staffStreamLengths[1] : 0;
    for (int32_t offset = 0; offset < slot1Length;) {
        const int32_t size = ScoreElementLengthIn(slot1, slot1Length, offset, g_scoreFormatVersion);
        // A length of 0 means no whole element can be read here; without the break the offset
        // would stand still and the loop would not end.
        if (size == 0) break;
        const uint8_t b = slot1[offset];
        if (b == kMarkEndOfSystem || b == kMarkNewPage || b == kMarkEndOfScore)
            skeleton.push_back(b);
        offset += size;
    }
    out.u32(static_cast<uint32_t>(skeleton.size()));
    out.block(skeleton.data(), skeleton.size());

    const int32_t pages = g_pageCount < 0 ? 0 : (g_pageCount > kMaxPages ? kMaxPages : g_pageCount);
    if (version >= 2) {
        // The two tables are written whole, one after the other, and stand before the page count,
        // not after it. This order is part of the layout.
        for (int32_t p = 1; p <= pages; ++p) out.u32(g_pageKeys[p]);
        for (int32_t p = 1; p <= pages; ++p) out.u32(g_pageDataStamps[p]);
    }
    out.u32(pages);
    for (int32_t p = 1; p <= pages; ++p) {
        const PageLink& link = g_pageLinks[p];
        const std::vector<uint8_t> data = PageData(link.id);
        out.u16(8);
        // The id is cut to 16 bits, so -1 is stored as 0xFFFF; PageData refuses a negative id and
        // supplies the empty page for it.
        out.u16(static_cast<uint16_t>(link.id));
        out.u16(static_cast<uint16_t>(link.dpi));
        out.u32(static_cast<uint32_t>(link.key));
        out.u32(static_cast<uint32_t>(data.size()));
        out.block(data.data(), data.size());
    }
    // bytes() returns a reference, so without the move the whole image would be copied on return.
    return std::move(out.bytes());
}

}  // namespace

bool WriteScoreFile(const WCHAR* path, bool quiet, int target, bool backupHeader, bool undo,
                    int version) {
    if (!path || !path[0]) return false;
    const uint8_t written = ChooseVersion(quiet, target, undo, version);
    // BuildImage takes page contents from the page data files, so pending page data must be saved
    // before the image is built. Backup and undo writes leave this step out.
    if (!backupHeader && !undo) SavePageData(false);
    g_errorBlock.number = 0;

    const std::vector<uint8_t> image = BuildImage(backupHeader, written, undo);
    // Leaving here on failure keeps the saved flag, the score's path and its names as they were,
    // since they are updated further down.
    if (!WriteWholeFile(path, image.data(), image.size())) return false;
    g_pageDataPending = 0;

    if (!quiet) {
        g_scoreIsSaved = 1;
        // A copy written for another program does not become the score's own file: the path, the
        // names and the recent list change only when there is no target.
        if (target == 0) {
            AddRecentFile(path);
            Text_Copy(g_scorePath, MAX_PATH, path);
            WCHAR name[MAX_PATH];
            StripPathAndExtension(name, path);
            for (auto& buffer : g_scoreNames) Text_Copy(buffer, MAX_PATH, name);
        }
        UpdateScoreTitles(g_scoreNames[0]);
        WritePageIndex();
    }
    return true;
}
