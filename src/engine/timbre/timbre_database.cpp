/*
 * Loads the timbre database from its binary file into global arrays and writes files of the same
 * layout. Reading runs strictly forward through slot records, groups and descriptions, so even a
 * record that is dropped must be consumed to its last byte. ReadGroups has to come first, because
 * it builds the map from file positions to stored indices that ReadDescriptions needs. The globals
 * are replaced without a lock, so nobody may read them during a load or a free.
 */
#include "engine/timbre/timbre_database.h"

#include <cstdlib>

#include "engine/instrument_types.h"
#include "model/contour.h"
#include "model/io/contour_io.h"
#include "model/io/project_format.h"
#include "model/io/record_io.h"
#include "unicode/utils/file.h"

// The arrays are owned here and released by FreeTimbreDatabase. A count grows only when a whole
// record has been stored, so entries below it are complete even after a read that stopped halfway.
TimbreGroup* g_timbreGroups = nullptr;
uint32_t g_timbreGroupCount = 0;
TimbreDescription* g_timbreDescriptions = nullptr;
uint32_t g_timbreDescriptionCount = 0;

namespace {

constexpr int32_t kReadBufferBytes = 32 * 1024 * 1024;
constexpr int kSlotRecords = 512;

// Applied on reading, before the instrument's row is looked up, so stored groups never carry ids
// 2, 5 or 8.
int32_t FoldedInstrumentId(uint32_t id) {
    switch (id) {
        case 2:
            return 1;  // "F. Voice" -> "Voice"
        case 5:
            return 4;  // "E. Guitar" -> "Guitar"
        case 8:
            return 7;  // "Dbl Bass" -> "Bass"
        default:
            return static_cast<int32_t>(id);
    }
}

bool SkipSlotRecords(RecordReader& in, uint32_t version) {
    WCHAR name[512];
    for (int slot = 0; slot < kSlotRecords; ++slot) {
        // An empty slot is this single byte. The reader's state is checked before moving on, so a
        // file that ends among the slots is noticed at once.
        if (in.u8() == 0) {
            if (!in.ok()) return false;
            continue;
        }
        project_format::ReadWideLine(in, name, 512);
        // After the name come 30 bytes, 34 from version 2 and 42 from version 3.
        in.skip(2 + 7 * 4);
        if (version >= 2) in.skip(4);
        if (version >= 3) in.skip(8);
        if (!in.ok()) return false;
    }
    return true;
}

// Reads the groups; fileToStored maps a file group index to its stored index
// (-1: skipped).  False when reading must stop.
bool ReadGroups(RecordReader& in, uint32_t version, std::vector<int32_t>& fileToStored) {
    const int32_t contourVersion = in.i32();
    const uint32_t contourFormat = in.u32();
    const uint32_t declared = in.u32();
    if (!in.ok()) return false;
    // Capped before the allocation, so a damaged count cannot demand a huge block.
    const uint32_t count = declared < kMaxTimbreGroups ? declared : kMaxTimbreGroups;
    // At least one element is requested because calloc may return null for a size of zero, which
    // would look like a lack of memory.
    g_timbreGroups = static_cast<TimbreGroup*>(std::calloc(count ? count : 1, sizeof(TimbreGroup)));
    if (!g_timbreGroups) return false;
    WCHAR name[128];
    for (uint32_t i = 0; i < count; ++i) {
        TimbreGroup group{};
        group.pitch = in.u8();
        const uint32_t id = in.u16();
        group.grade = in.u8();
        project_format::ReadWideLine(in, name, 128);
        in.f32();
        if (!in.ok()) return false;
        // Nothing of this contour is kept. It is parsed into a throwaway record just to bring the
        // stream to the next group.
        if (version <= 5) {
            NoteContour* block = NewContourRecord();
            if (!block) return false;
            const bool read = ReadContour(in, block, contourVersion, contourFormat, false);
            FreeContour(block);
            if (!read || !in.ok()) return false;
        }
        group.instrumentId = FoldedInstrumentId(id);
        // A skipped group still gets an entry in the map, so that positions keep matching the
        // file: with the second of three groups skipped, the map holds 0, -1, 1.
        if (group.instrumentId >= kInstrumentTypeSlots || !g_instrumentTypes[group.instrumentId]) {
            fileToStored.push_back(-1);
            continue;
        }
        fileToStored.push_back(static_cast<int32_t>(g_timbreGroupCount));
        g_timbreGroups[g_timbreGroupCount++] = group;
    }
    // Beyond the limit the stream stands in the middle of the groups, where no description can be
    // read, so false stops the load. The groups stored so far stay.
    return declared <= kMaxTimbreGroups;
}

bool ReadDescriptions(RecordReader& in, uint32_t version,
                      const std::vector<int32_t>& fileToStored) {
    const uint32_t declared = in.u32();
    if (!in.ok()) return false;
    const uint32_t count = declared < kMaxTimbreDescriptions ? declared : kMaxTimbreDescriptions;
    g_timbreDescriptions =
        static_cast<TimbreDescription*>(std::calloc(count ? count : 1, sizeof(TimbreDescription)));
    if (!g_timbreDescriptions) return false;
    for (uint32_t i = 0; i < count; ++i) {
        TimbreDescription description{};
        const uint32_t harmonics = in.u8();
        const bool fits = harmonics <= static_cast<uint32_t>(kTimbreHarmonics);
        // All values are consumed even when there are too many to store, so that the next record
        // starts at the right byte: 60 harmonics of version 4 still take 480 bytes.
        for (uint32_t k = 0; k < harmonics; ++k) {
            const float amplitude = in.f32();
            const float phase = version >= 4 ? in.f32() : 0.0f;
            if (fits) {
                description.amplitudes[k] = amplitude;
                description.phases[k] = phase;
            }
        }
        if (version >= 5) in.f32();
        const uint32_t fileGroup = in.u32();
        if (!in.ok()) return false;
        // The index is checked against the map before the lookup; it may lie beyond the groups
        // read or name a skipped one.
        if (!fits || fileGroup >= fileToStored.size() || fileToStored[fileGroup] < 0) continue;
        description.count = static_cast<uint8_t>(harmonics);
        description.groupIndex = static_cast<uint32_t>(fileToStored[fileGroup]);
        g_timbreDescriptions[g_timbreDescriptionCount++] = description;
    }
    return declared <= kMaxTimbreDescriptions;
}

}  // namespace

void FreeTimbreDatabase() {
    std::free(g_timbreGroups);
    std::free(g_timbreDescriptions);
    g_timbreGroups = nullptr;
    g_timbreDescriptions = nullptr;
    g_timbreGroupCount = 0;
    g_timbreDescriptionCount = 0;
}

bool ReadTimbreDatabase(const WCHAR* path) {
    // Emptied before the file is opened, so a failed open leaves no old data behind.
    FreeTimbreDatabase();
    FILE* stream = File_Open(path, FILE_READ, false);
    if (!stream) return false;
    // When eight buffers are already counted, reading goes on without this one.
    if (g_fileBufferCount < 8) File_AttachBuffer(stream, kReadBufferBytes, FILE_READ);
    bool complete = false;
    {
        // The inner scope ends the reader's life before the stream it uses is closed.
        RecordReader in(stream);
        const uint32_t version = in.u32();
        if (in.ok() && version > kNewestTimbreFileVersion) {
            complete = true;  // a newer file: nothing of it is understood
        } else if (in.ok() && SkipSlotRecords(in, version)) {
            std::vector<int32_t> fileToStored;
            complete = ReadGroups(in, version, fileToStored) &&
                       ReadDescriptions(in, version, fileToStored);
        }
    }
    File_Close(stream);
    return complete;
}

bool WriteTimbreDatabase(const WCHAR* path, const std::vector<TimbreGroupEntry>& groups) {
    RecordWriter out;
    out.u32(kNewestTimbreFileVersion);
    // One zero presence byte for each slot, which SkipSlotRecords takes as empty.
    out.zeros(kSlotRecords);
    out.u32(kNewestProjectVersion);
    out.u32(kContourFormat);
    out.u32(static_cast<uint32_t>(groups.size()));
    uint32_t descriptions = 0;
    for (const TimbreGroupEntry& entry : groups) {
        out.u8(entry.group.pitch);
        out.u16(static_cast<uint16_t>(entry.group.instrumentId));
        out.u8(entry.group.grade);
        project_format::WriteWideLine(out, u"", 0);
        out.f32(0.0f);
        // The total stands before the first description in the file, so it is summed while the
        // groups are written.
        descriptions += static_cast<uint32_t>(entry.descriptions.size());
    }
    out.u32(descriptions);
    for (uint32_t g = 0; g < groups.size(); ++g) {
        for (const TimbreDescription& description : groups[g].descriptions) {
            // An oversized description is written with no harmonics rather than left out, because
            // the total above already counts it.
            const uint32_t count = description.count <= kTimbreHarmonics ? description.count : 0;
            out.u8(static_cast<uint8_t>(count));
            for (uint32_t k = 0; k < count; ++k) {
                out.f32(description.amplitudes[k]);
                out.f32(description.phases[k]);
            }
            out.f32(0.0f);
            out.u32(g);
        }
    }
    FILE* stream = File_Open(path, FILE_WRITE, false);
    if (!stream) return false;
    const bool written = out.flushTo(stream);
    // The close comes first in the expression so that it happens even after a failed write; its
    // own failure counts as well.
    return File_Close(stream) == nullptr && written;
}
