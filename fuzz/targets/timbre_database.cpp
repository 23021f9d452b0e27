// Timbre database files ("idat") as the engine loads them: any bytes give a
// database of what was complete before the damage, never more than the
// reader's limits.
#include "engine/timbre/timbre_database.h"

#include "fuzz/support/fuzz_target.h"

namespace {

int FuzzTimbreDatabase(const uint8_t* data, size_t size) {
    melvanta_fuzz::ResetProgramState();
    const std::u16string path = melvanta_fuzz::WriteScratchFile("idat", data, size);
    ReadTimbreDatabase(path.c_str());
    for (uint32_t i = 0; i < g_timbreDescriptionCount; ++i)
        melvanta_fuzz::FuzzCheck(g_timbreDescriptions[i].count <= kTimbreHarmonics &&
                                     g_timbreDescriptions[i].groupIndex < g_timbreGroupCount,
                                 "every description fits and names a group that was read");
    FreeTimbreDatabase();
    return 0;
}

}  // namespace

MELVANTA_FUZZ_TARGET("timbre_database", FuzzTimbreDatabase)
