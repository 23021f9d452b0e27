/*
 * Exports the current score as a NIFF file, walking the staff streams twice: once to collect the
 * strings, once to write the music. ExportNiff indexes the score and gathers the strings, writes
 * the setup section with the string table, then the pages, systems and staves, and puts the result
 * in place of the target only if everything succeeded. The two walks must visit the same texts in
 * the same order. The writing code reaches the output through the current NiffStorage, which
 * ExportNiff installs first, while kit failures are counted in a global that is reset for each
 * export.
 */
#include "export/niff/niff_export.h"

#include <cerrno>
#include <memory>

#include "export/reader/read_aheads.h"
#include "score/doc/safe_write.h"
#include "score/doc/score_file.h"
#include "score/instrument_table.h"
#include "score/model.h"
#include "score/score_session.h"
#include "unicode/utils/file.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"

namespace {

// The export's own name buffer: the written file's name for the titles.
WCHAR g_niffExportName[MAX_PATH];
// Kit failure boxes shown during the current export.
int32_t g_niffKitFailures = 0;

void NiffShowCannotOpen(const WCHAR* path) {
    WCHAR prefix[64];
    LoadLibraryText(IDS_FILE_CANNOT_OPEN, prefix, 64);
    WCHAR text[512];
    if (FormatText(text, 512, u"%s%s", prefix, path) < 0) text[0] = 0;
    ShowError(text);
}

// Points reader at one staff's system as the index entry describes it.
void NiffPrepareSystem(CGYReader& reader, const StaffSystemEntry& entry) {
    reader.reset(entry.barTimeSigs);
    reader.clock.timeSig = entry.timeSig;
    reader.clock.position = CBeatCounter(-1, 1);
    reader.clock.barStart = entry.start;
    reader.clock.barNumber = entry.firstBar;
}

// Page texts come from stream 0, at the page's start offset; the music staves use the streams from
// 1 up. A score without a music staff, or a page without a start offset, throws and so ends the
// export.
void NiffReadPageTexts(CGYReader& reader, const CGYReaderIndexer& index, int32_t page) {
    if (g_staffCount < 2 || page >= static_cast<int32_t>(index.pageStartOffsets().size()))
        throw CNiffWriterError(0, 0);
    reader.reset(TimeSigQueue{});
    reader.setSource(g_staffStreams[0] + index.pageStartOffsets()[page], 0);
    reader.read(0);
}

// True when some system of the page has a staff with content.
bool NiffPageHasContent(const CGYReaderIndexer& index, int32_t firstSystem, int32_t systems) {
    // Systems are numbered through the whole score, not per page: after a first page of 3 systems,
    // a second page of 2 checks systems 3 and 4.
    for (int32_t system = firstSystem; system < firstSystem + systems; ++system) {
        for (int32_t staff = 1; staff < g_staffCount; ++staff) {
            if (index.requireEntry(system, staff).length.isNonZero()) return true;
        }
    }
    return false;
}

const uint8_t* NiffEntryStart(const StaffSystemEntry& entry, int32_t staff) {
    if (staff < 1 || staff >= g_staffCount) throw CNiffWriterError(0, 0);
    // An offset equal to the stream length is accepted and gives a pointer one past the last byte.
    if (entry.streamOffset < 0 || entry.streamOffset > g_staffStreamLengths[staff])
        throw CNiffWriterError(0, 0);
    return g_staffStreams[staff] + entry.streamOffset;
}

}  // namespace

// Shows the box but does not throw, so the caller carries on. ExportNiff reads the count
// afterwards to decide whether its own message is still needed.
void ShowNiffKitFailure(const char* text) {
    ++g_niffKitFailures;
    MessageBox_Show(TempWideFromAnsi(text), IDS_CAPTION_ERROR, MB_ICONERROR | MB_OK);
}

// Fills the index that WriteNiffData uses later, then appends the strings: two per staff first,
// then those met while reading. For each page with content the page texts are read before any
// staff, and empty staves are skipped; WriteNiffData keeps to the same order, so a change to one
// walk needs the same change in the other.
void CollectNiffStrings(CGYReaderIndexer& index, NiffStringList& strings) {
    index.indexPass();
    index.pageStarts();
    for (int32_t staff = 1; staff < g_staffCount; ++staff) {
        std::u16string name(g_staffNames[staff]);
        if (name.size() > 128) name.resize(128);
        strings.append(name);
        const WCHAR* shortName = TranslateInstrumentName(g_staffNames[staff]);
        // A missing short name is stored as an empty string, because WriteNiffSetup takes exactly
        // two entries per staff and would otherwise pair the wrong names.
        strings.append(shortName != nullptr ? std::u16string(shortName) : std::u16string());
    }
    CGYReaderStrings reader(strings);
    int32_t firstSystem = 0;
    for (int32_t page = 0; page < index.pageCount(); ++page) {
        const int32_t systems = index.systemsOnPage(page);
        if (NiffPageHasContent(index, firstSystem, systems)) {
            NiffReadPageTexts(reader, index, page);
            for (int32_t system = firstSystem; system < firstSystem + systems; ++system) {
                for (int32_t staff = 1; staff < g_staffCount; ++staff) {
                    const StaffSystemEntry& entry = index.requireEntry(system, staff);
                    if (!entry.length.isNonZero()) continue;
                    NiffPrepareSystem(reader, entry);
                    reader.setSource(NiffEntryStart(entry, staff), staff);
                    reader.read(0);
                }
            }
        }
        firstSystem += systems;
    }
}

// Leaves three lists open, RIFX, setp and prts, for WriteNiffSetup and WriteNiffData to close. The
// chunk length table goes first because a reader such as DumpNiff needs it to split the chunks
// that follow.
bool CreateNiffStorage(NiffFileStorage& storage) {
    if (!storage.listStart("RIFX", "NIFF")) ShowNiffKitFailure("NIFFIOStoreFormNiff failed");
    if (!storage.listStart("LIST", "setp")) ShowNiffKitFailure("NIFFIOStartSetupSection failed");
    if (storage.chunkStart("clt ")) storage.adoptChunkLengthTable(DefaultNiffChunkLengths());
    bool info = storage.chunkStart("nnfo");
    const char version[8] = {'6', 'b', 0, 0, 0, 0, 0, 0};
    // The fields have to match the dump's format VBBSS for this chunk: 8+1+1+2+2 = 14 bytes.
    info = info && storage.writeBytes(version, 8) && storage.writeByte(2) && storage.writeByte(1) &&
           storage.writeShort(100) && storage.writeShort(-1);
    if (!info) ShowNiffKitFailure("NIFFIOStoreListSetupSection failed");
    if (!storage.listStart("LIST", "prts")) ShowNiffKitFailure("NIFFIOStartParts failed");
    return true;
}

// Writes each text with its terminator and replaces the forecast offset with the measured one,
// relative to the start of the chunk's data. The first failure stops the loop; later entries keep
// their forecast, and a single box reports the shortfall. Returns the number of strings written.
int32_t WriteNiffStringTable(NiffFileStorage& storage, std::vector<NiffNarrowString>& strings) {
    if (!storage.chunkStart("stbl")) ShowNiffKitFailure("NIFFIOStringTable failed");
    const int64_t start = storage.chunkDataStart();
    int32_t written = 0;
    for (NiffNarrowString& entry : strings) {
        const int64_t at = storage.tell();
        if (start < 0 || at < 0 || !storage.writeBytes(entry.text.c_str(), entry.text.size() + 1)) {
            std::fprintf(stderr, "RIFFIO:ERROR: NIFFIOStblWrite: Failed to write string\n");
            std::fprintf(stderr, "RIFFIO:ERROR: NIFFIOStblStore: Failed to write string index %d\n",
                         written);
            break;
        }
        entry.offset = static_cast<int32_t>(at - start);
        ++written;
    }
    if (written < static_cast<int32_t>(strings.size())) ShowNiffKitFailure("Couldn't write strings");
    return written;
}

bool WriteNiffSetup(NiffFileStorage& storage, NiffStringList& strings) {
    CreateNiffStorage(storage);
    // The narrow texts come first: their byte counts, not the character
    // counts forecast by the list, give the offsets the table will hold.
    std::vector<NiffNarrowString> narrow;
    narrow.reserve(strings.entries.size());
    int32_t offset = 0;
    for (const NiffString& entry : strings.entries) {
        const char* ansi = TempAnsiFromWide(entry.text.c_str());
        NiffNarrowString pair;
        // The part chunks are written before the table, so their offsets are forecast here:
        // "Flute" and "Fl." get 0 and 6, and the next string 10. A text that can't be converted
        // becomes an empty one, which keeps narrow parallel to strings.entries.
        pair.offset = offset;
        pair.text = ansi != nullptr ? ansi : "";
        offset += static_cast<int32_t>(pair.text.size()) + 1;
        narrow.push_back(std::move(pair));
    }
    size_t cursor = 0;
    // Entries are taken in the order CollectNiffStrings appended them, name then short name. In
    // the file staves count from 0, hence staff - 1, as in the staff headers.
    for (int32_t staff = 1; staff < g_staffCount; ++staff) {
        if (cursor + 2 > narrow.size()) throw CNiffWriterError(0, 0);
        const int32_t nameOffset = narrow[cursor].offset;
        const int32_t shortOffset = narrow[cursor + 1].offset;
        cursor += 2;
        int32_t transposition = 0;
        FindInstrumentByName(g_staffNames[staff], &transposition, staff, nullptr, nullptr, nullptr);
        const bool ok = storage.chunkStart("part") &&
                        storage.writeShort(static_cast<int16_t>(staff - 1)) &&
                        storage.writeLong(nameOffset) && storage.writeLong(shortOffset) &&
                        storage.writeByte(1) && storage.writeByte(0xFF) && storage.writeByte(0xFF) &&
                        storage.writeByte(static_cast<uint8_t>(static_cast<int8_t>(transposition)));
        if (!ok) ShowNiffKitFailure("NIFFIOchunkPart failed");
    }
    // Closes prts, so that the string table lands directly in setp. The next listEnd closes setp,
    // and the data list opened after it stays open until the end of WriteNiffData.
    if (!storage.listEnd()) ShowNiffKitFailure("NIFFIOEndParts() failed");
    WriteNiffStringTable(storage, narrow);
    storage.listEnd();
    storage.listStart("LIST", "data");
    for (size_t i = 0; i < strings.entries.size(); ++i) strings.entries[i].offset = narrow[i].offset;
    // The cursor is left on the first string after the staff names.
    strings.cursor = cursor;
    return true;
}

// Opens the staf list and leaves it open, even when the header chunk fails; the caller writes the
// music into it and then closes it. The system's position must already be set: with the system at
// 100, 200 and the staff at 100, 260 the offsets are 0 and 60.
void WriteNiffStaffHeader(CGYReaderWriter& writer, int32_t staffIndex, bool small, int32_t x,
                          int32_t y) {
    NiffPlacement& placement = writer.placement;
    placement.staffOffsetX = x - placement.systemX;
    placement.staffOffsetY = y - placement.systemY;
    // Multiplying before dividing keeps the precision: a height of 20 gives 13, where 2 * (20 / 3)
    // would give 12.
    const int32_t height = small ? 2 * placement.staffHeight / 3 : placement.staffHeight;
    NiffStorage& storage = RequireNiffStorage();
    if (!storage.listStart("LIST", "staf")) ShowNiffKitFailure("NIFFIOStartStaff() failed");
    if (!storage.chunkStart("sthd")) {
        ShowNiffKitFailure("NIFFIOchunkStaffHeader() failed");
        return;
    }
    const int32_t staff = staffIndex + 1;
    if (storage.tagStart(32)) storage.writeShort(static_cast<int16_t>(staffIndex));
    if (storage.tagStart(29)) storage.writeByte(static_cast<uint8_t>(g_staffLineCount[staff]));
    if (g_staffTablature[staff]) storage.tagStart(16);
    // The offset from the system: a reader places the staff inside it.
    if (storage.tagStart(1) && storage.writeShort(static_cast<int16_t>(placement.staffOffsetX)))
        storage.writeShort(static_cast<int16_t>(placement.staffOffsetY));
    if (storage.tagStart(48)) storage.writeShort(static_cast<int16_t>(placement.staffWidth));
    if (storage.tagStart(17)) storage.writeShort(static_cast<int16_t>(height));
}

// Gives a staff without content one bar line for each bar count that index.longest reports for the
// system, so that it keeps step with the other staves. With zero bars nothing is written.
void WriteEmptyStaffBars(CGYReaderWriter& writer, const CGYReaderIndexer& index, int32_t system,
                         int32_t staff, const uint8_t* streamPosition, const StaffSystemEntry& entry) {
    CBeatCounter length;
    int32_t bars = 0;
    index.longest(system, length, bars);
    NiffPrepareSystem(writer, entry);
    writer.pendingTie = 0;
    writer.timeSigWritten = 0;
    writer.setSource(streamPosition, staff);
    for (int32_t bar = 0; bar < bars; ++bar) {
        writer.fireEvent(CNiffEventPreReadNewBlock());
        writer.writePendingLyrics();
        // The qualified call runs the base class's endBar even if the writer overrides it; the bar
        // line is written separately below, from the clock as endBar leaves it.
        writer.CGYReader::endBar(0);
        WriteNiffBarLine(writer.clock.barStart, 0);
        writer.timeSigWritten = 0;
    }
}

int32_t WriteNiffData(const CGYReaderIndexer& index, NiffStringList& strings) {
    NiffPlacement placement;
    placement.pageWidth = g_pageWidth;
    placement.pageHeight = g_pageHeight;
    placement.staffWidth = g_staffLength;
    placement.staffHeight = g_staffSpace;
    CGYReaderWriter writer(strings, placement);
    NiffStorage& storage = RequireNiffStorage();
    int32_t system = 0;
    for (int32_t page = 0; page < index.pageCount(); ++page) {
        bool textsPending = true;
        if (!storage.listStart("LIST", "page")) ShowNiffKitFailure("NIFFIOStartPage() failed");
        if (storage.chunkStart("pghd")) {
            if (storage.tagStart(48)) storage.writeShort(static_cast<int16_t>(placement.pageWidth));
            if (storage.tagStart(17)) storage.writeShort(static_cast<int16_t>(placement.pageHeight));
        } else {
            ShowNiffKitFailure("NIFFIOchunkPageHeader() failed");
        }
        int32_t lastX = 0;
        int32_t lastY = 0;
        const int32_t systems = index.systemsOnPage(page);
        // system advances along with i even when a system is skipped, since the index numbers
        // systems across pages.
        for (int32_t i = 0; i < systems; ++i, ++system) {
            const StaffSystemEntry* first = nullptr;
            // The first staff with content supplies the system's position. A system without any is
            // left out entirely.
            for (int32_t staff = 1; staff < g_staffCount && first == nullptr; ++staff) {
                const StaffSystemEntry& entry = index.requireEntry(system, staff);
                if (entry.length.isNonZero()) first = &entry;
            }
            if (first == nullptr) continue;
            placement.systemX = first->x;
            placement.systemY = first->y;
            if (!storage.listStart("LIST", "syst")) ShowNiffKitFailure("NIFFIOStartSystem() failed");
            if (storage.chunkStart("syhd")) {
                if (storage.tagStart(1) && storage.writeShort(static_cast<int16_t>(first->x)))
                    storage.writeShort(static_cast<int16_t>(first->y));
            } else {
                ShowNiffKitFailure("NIFFIOchunkSystemHeader() failed");
            }
            for (int32_t staff = 1; staff < g_staffCount; ++staff) {
                const StaffSystemEntry& entry = index.requireEntry(system, staff);
                const bool small = g_staffSmall[staff] != 0;
                if (entry.length.isNonZero()) {
                    WriteNiffStaffHeader(writer, staff - 1, small, entry.x, entry.y);
                    lastX = entry.x;
                    lastY = entry.y;
                    // Page texts are read once per page, inside the first staff with content and
                    // ahead of its music. That read moves the writer to stream 0, so the clock and
                    // source must be set for the staff afterwards.
                    if (textsPending) {
                        textsPending = false;
                        writer.reset(entry.barTimeSigs);
                        NiffReadPageTexts(writer, index, page);
                    }
                    NiffPrepareSystem(writer, entry);
                    writer.setSource(NiffEntryStart(entry, staff), staff);
                    writer.read(0);
                } else {
                    // An empty staff takes the position of the last staff with content on the
                    // page.
                    WriteNiffStaffHeader(writer, staff - 1, small, lastX, lastY);
                    WriteEmptyStaffBars(writer, index, system, staff, NiffEntryStart(entry, staff),
                                        entry);
                }
                storage.listEnd();
            }
            storage.listEnd();
        }
        if (!storage.listEnd()) ShowNiffKitFailure("NIFFIOEndPage() failed");
    }
    // These two close the data list and the RIFX form, opened by WriteNiffSetup and
    // CreateNiffStorage.
    storage.listEnd();
    storage.listEnd();
    writer.writePendingLyrics();
    return writer.skippedElements;
}

bool ExportNiff(const WCHAR* path) {
    SavePageData(false);
    WCHAR fresh[MAX_PATH];
    FILE* stream = path ? SafeWrite_CreateTemporary(fresh, path) : nullptr;
    if (stream == nullptr) {
        NiffShowCannotOpen(path ? path : u"");
        return false;
    }
    g_niffKitFailures = 0;
    bool exported = true;
    int32_t skipped = 0;
    NiffFileStorage storage(NiffStdioCallbacks(stream));
    // storage is local to this function, so the previous pointer has to be put back on the failure
    // path too; the catch below lets both paths reach that call.
    NiffStorage* previous = SetCurrentNiffStorage(&storage);
    try {
        CGYReaderIndexer index;
        NiffStringList strings;
        CollectNiffStrings(index, strings);
        WriteNiffSetup(storage, strings);
        skipped = WriteNiffData(index, strings);
    } catch (...) {
        // Any failure of the walk, not only a refused score, ends the
        // export with the same message: the file would be incomplete.
        exported = false;
    }
    SetCurrentNiffStorage(previous);
    const bool closed = File_Close(stream) == nullptr;
    // The close result counts as well, since buffered data may fail to reach the disk only then. A
    // list left open also rejects the file. The target is not replaced unless all four conditions
    // hold.
    const bool written = exported && closed && !storage.failed() && storage.depth() == 0;
    if (!written) SafeWrite_Abandon(fresh);
    if (!written || !ReplaceWithNewFile(path, fresh)) {
        // A failed kit call has shown its own box; anything else gets the
        // export's message.
        if (!exported || g_niffKitFailures == 0) ShowMessageId(IDS_NIFF_EXPORT_FAILED);
        return false;
    }
    // Titles and page index are updated only after the replacement has succeeded. Skipped elements
    // do not fail the export; the user is told their number.
    StripPathAndExtension(g_niffExportName, path);
    UpdateScoreTitles(g_niffExportName);
    WritePageIndex();
    if (skipped > 0) ShowMessageId(IDS_NIFF_NOTES_LEFT_OUT, skipped);
    return true;
}
