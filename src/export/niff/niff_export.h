// NIFF export of the score model: a big-endian RIFX form "NIFF" with the
// set-up section (chunk length table, information, one part per staff, the
// string table) and the data section (pages, systems, staves and their
// symbols).  User-interface thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "export/niff/niff_kit.h"
#include "export/niff/niff_strings.h"
#include "export/niff/niff_writer.h"
#include "export/reader/indexer.h"
#include "platform/win32.h"

enum : UINT {
    IDS_NIFF_EXPORT_FAILED = 10292,
    IDS_NIFF_NOTES_LEFT_OUT = 10294,
};

// Writes the score to path.  The file is written to path + "~new" and takes
// path's place only when complete.  False when the file cannot be opened,
// when a kit call failed (its box has been shown) or when the score could
// not be exported (message 10292).
bool ExportNiff(const WCHAR* path);

// Builds the index and collects the staff names and the texts that belong
// in the string table, in the order the data section writes them.  Pages
// without any system with content contribute no texts (they are not
// written).
void CollectNiffStrings(CGYReaderIndexer& index, NiffStringList& strings);
// The form, the set-up section and the start of the data list.  False when
// the storage could not be created.
bool WriteNiffSetup(NiffFileStorage& storage, NiffStringList& strings);
// The form, "clt ", "nnfo" and the start of the parts list.
bool CreateNiffStorage(NiffFileStorage& storage);
// The "stbl" chunk; each pair's offset becomes the position its string was
// written at.  Returns the strings written.
struct NiffNarrowString {
    int32_t offset = 0;
    std::string text;
};
int32_t WriteNiffStringTable(NiffFileStorage& storage, std::vector<NiffNarrowString>& strings);
// The data section; closes the data list and the form.  Returns the notes
// and rests the reader left out because they did not fit.
int32_t WriteNiffData(const CGYReaderIndexer& index, NiffStringList& strings);
void WriteNiffStaffHeader(CGYReaderWriter& writer, int32_t staffIndex, bool small, int32_t x,
                          int32_t y);
void WriteEmptyStaffBars(CGYReaderWriter& writer, const CGYReaderIndexer& index, int32_t system,
                         int32_t staff, const uint8_t* streamPosition, const StaffSystemEntry& entry);

// The kit failure box: caption 10324, error icon, owned by the frame.
void ShowNiffKitFailure(const char* text);
