/*
 * Owns the global table of instrument rows and the per-track bit that switches an instrument off.
 * Loading empties the table, fills the low ids from a constant list through SetInstrumentType,
 * then reads the timbre database, or drops it when no path is found. A row and its name are
 * separate heap blocks released together by FreeRow, so replacing a row invalidates pointers to
 * the old one. The switch functions work on the slots of g_currentTrack and change nothing while
 * that index is out of range.
 */
#include "engine/instrument_types.h"

#include <cstdlib>
#include <string>

#include "engine/timbre/timbre_database.h"
#include "model/globals.h"
#include "unicode/utils/filename.h"

InstrumentType* g_instrumentTypes[kInstrumentTypeSlots] = {};

namespace {

struct BuiltInRow {
    const char16_t* name;
    uint8_t lowest, highest, top;
    float maxAttackRatio, maxVibratoDepth, maxPitchSpread, maxInstability;
    uint32_t flags;
    float minDuration, maxSpreadRate;
};

// The position in this list is the instrument id, so inserting or reordering rows changes what an
// id means. Flags are sums of InstrumentFlags: the violin's 0xC5 is 0x80 + 0x40 + 0x04 + 0x01. The
// cello's top of 81 lies above its highest of 67, so pitches 68 to 81 are in the half-score zone.
constexpr BuiltInRow kBuiltInRows[kBuiltInInstrumentTypes] = {
    {u"Unset", 0, 127, 127, 4.0f, 3.0f, 4.0f, 1.0f, 0x00, 0.0f, 8.0f},
    {u"Voice", 41, 91, 91, 4.0f, 1.5f, 4.0f, 1.0f, 0xA3, 0.0f, 8.0f},
    {u"F. Voice", 53, 91, 91, 4.0f, 1.5f, 4.0f, 1.0f, 0xA3, 0.0f, 8.0f},
    {u"Piano", 21, 108, 108, 8.0f, 0.0f, 0.1f, 0.2f, 0x80, 0.15f, 1.0f},
    {u"Guitar", 40, 88, 88, 4.0f, 0.4f, 4.0f, 0.0f, 0x28, 0.1f, 8.0f},
    {u"E. Guitar", 40, 88, 88, 2.0f, 0.0f, 4.0f, 0.0f, 0x28, 0.1f, 8.0f},
    {u"Dist. Guitar", 40, 88, 88, 2.0f, 0.4f, 4.0f, 0.0f, 0x20, 0.1f, 8.0f},
    {u"Bass", 28, 67, 67, 4.0f, 0.0f, 4.0f, 0.2f, 0x00, 0.25f, 4.0f},
    {u"Dbl Bass", 28, 67, 67, 2.0f, 0.0f, 4.0f, 0.2f, 0x00, 0.25f, 4.0f},
    {u"Flute", 60, 103, 103, 1.0f, 0.15f, 0.8f, 0.23f, 0x01, 0.0f, 2.0f},
    {u"Trumpet", 54, 84, 84, 2.0f, 0.0f, 0.8f, 0.25f, 0x01, 0.0f, 1.0f},
    {u"Clarinet", 50, 96, 96, 2.7f, 0.0f, 0.1f, 0.3f, 0x41, 0.0f, 1.0f},
    {u"Sax", 44, 80, 80, 3.0f, 0.0f, 4.0f, 0.5f, 0x09, 0.0f, 2.0f},
    {u"Violin", 55, 108, 108, 3.0f, 1.5f, 4.0f, 0.3f, 0xC5, 0.0f, 2.0f},
    {u"Cello", 36, 67, 81, 2.0f, 1.5f, 4.0f, 0.2f, 0x47, 0.0f, 2.0f},
    {u"Bass (Synth)", 28, 67, 67, 4.0f, 0.0f, 4.0f, 0.2f, 0x00, 0.25f, 4.0f},
    {u"Violin (Synth)", 55, 108, 108, 3.0f, 1.5f, 4.0f, 0.3f, 0x45, 0.0f, 2.0f},
    {u"Cello (Synth)", 36, 81, 81, 2.0f, 1.5f, 4.0f, 0.2f, 0x45, 0.0f, 2.0f},
    {u"Beep", 69, 83, 83, 2.0f, 0.0f, 0.3f, 0.2f, 0x01, 0.1f, 1.0f},
    {u"Drums", 0, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0x10, 0.0f, 0.0f},
    {u"Percussion", 0, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0x10, 0.0f, 0.0f},
};

// There is no range check here: callers pass ids below kInstrumentTypeSlots. Nulling the entry
// makes a second call do nothing.
void FreeRow(uint32_t id) {
    if (!g_instrumentTypes[id]) return;
    std::free(g_instrumentTypes[id]->name);
    std::free(g_instrumentTypes[id]);
    g_instrumentTypes[id] = nullptr;
}

void MakeBuiltInRows() {
    for (uint32_t id = 0; id < kBuiltInInstrumentTypes; ++id) {
        const BuiltInRow& row = kBuiltInRows[id];
        // The float arguments follow the parameter order, not the column order of BuiltInRow; a
        // swapped pair would still compile.
        SetInstrumentType(id, row.name, row.lowest, row.highest, row.top, row.minDuration,
                          row.maxAttackRatio, row.maxVibratoDepth, row.maxPitchSpread,
                          row.maxSpreadRate, row.maxInstability, row.flags);
    }
}

// Null tells the callers to do nothing. As id is unsigned, the one comparison also rejects 0xFFFF.
InstrumentSlot* CurrentTrackSlot(uint32_t id) {
    if (id >= static_cast<uint32_t>(kInstrumentTypeSlots) || g_currentTrack < 0 ||
        g_currentTrack >= kMaxTracks)
        return nullptr;
    return &g_tracks[g_currentTrack].instrumentSlots[id];
}

}  // namespace

void SetInstrumentType(uint32_t id, const WCHAR* name, uint8_t lowestPitch, uint8_t highestPitch,
                       uint8_t topPitch, float minDuration, float maxAttackRatio,
                       float maxVibratoDepth, float maxPitchSpread, float maxSpreadRate,
                       float maxInstability, uint32_t flags) {
    if (id >= static_cast<uint32_t>(kInstrumentTypeSlots)) return;
    // The old row goes first, so name must not point at that row's own name, and a failed calloc
    // leaves the id empty.
    FreeRow(id);
    auto* row = static_cast<InstrumentType*>(std::calloc(1, sizeof(InstrumentType)));
    if (!row) return;
    if (name && name[0]) {
        const size_t length = std::char_traits<char16_t>::length(name);
        row->name = static_cast<WCHAR*>(std::malloc((length + 1) * sizeof(WCHAR)));
        // If malloc fails, the row is still stored, with the null name that calloc gave it.
        if (row->name) std::char_traits<char16_t>::copy(row->name, name, length + 1);
    }
    row->lowestPitch = lowestPitch;
    row->highestPitch = highestPitch;
    row->topPitch = topPitch;
    row->minDuration = minDuration;
    row->maxAttackRatio = maxAttackRatio;
    row->maxVibratoDepth = maxVibratoDepth;
    row->maxPitchSpread = maxPitchSpread;
    row->maxSpreadRate = maxSpreadRate;
    row->maxInstability = maxInstability;
    row->flags = flags;
    g_instrumentTypes[id] = row;
}

void LoadInstrumentTypes() {
    for (uint32_t id = 0; id < static_cast<uint32_t>(kInstrumentTypeSlots); ++id) FreeRow(id);
    MakeBuiltInRows();
    WCHAR path[MAX_PATH];
    // Without a path, the database of an earlier load is released instead of staying beside the
    // new rows.
    if (ResourceFilePath(path, u"idat"))
        ReadTimbreDatabase(path);
    else
        FreeTimbreDatabase();
}

void FreeInstrumentTypes() {
    for (uint32_t id = 0; id < static_cast<uint32_t>(kInstrumentTypeSlots); ++id) FreeRow(id);
    FreeTimbreDatabase();
}

void SetTrackInstrumentFlag(uint32_t id) {
    if (InstrumentSlot* slot = CurrentTrackSlot(id)) slot->value |= 1u;
}

void ClearTrackInstrumentFlag(uint32_t id) {
    if (InstrumentSlot* slot = CurrentTrackSlot(id)) slot->value &= ~1u;
}

bool TestTrackInstrumentFlag(uint32_t id) {
    const InstrumentSlot* slot = CurrentTrackSlot(id);
    // A missing slot gives false, the same answer as an instrument that is switched on.
    return slot && (slot->value & 1u);
}

void ClearAllTrackInstrumentFlags() {
    if (g_currentTrack < 0 || g_currentTrack >= kMaxTracks) return;
    for (InstrumentSlot& slot : g_tracks[g_currentTrack].instrumentSlots) slot.value &= ~1u;
}
