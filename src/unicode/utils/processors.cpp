/*
 * Asks the kernel for its processor records and derives the core and logical processor counts from
 * them. The query is repeated with a larger buffer until it succeeds, then the records are added
 * up in local counters. Both globals are set to 1 before the query, so an early return leaves
 * usable values.
 */
#include "unicode/utils/processors.h"

#include <bit>
#include <cstdio>
#include <memory>
#include <new>

#include "app/globals.h"
#include "platform/win32.h"
#include "unicode/utils/osapi.h"

// Owner of the processor counts (see processors.h).
int32_t g_logicalProcessorCount = 1;
int32_t g_processorCoreCount = 1;

namespace {
typedef BOOL (*LogicalProcessorInformation)(PSYSTEM_LOGICAL_PROCESSOR_INFORMATION, PDWORD);
}  // namespace

void CountProcessors() {
    int32_t logical = 0;
    int32_t cores = 0;
    g_logicalProcessorCount = 1;
    g_processorCoreCount = 1;
    auto query = ProcAs<LogicalProcessorInformation>(
        GetProcAddress(GetModuleHandleA("kernel32"), "GetLogicalProcessorInformation"));
    if (!query) {
        std::printf("GetLogicalProcessorInformation is not supported.\n");
        return;
    }
    std::unique_ptr<uint8_t[]> buffer;
    DWORD length = 0;
    // The first call passes no buffer and a length of 0; it fails with ERROR_INSUFFICIENT_BUFFER
    // and stores the needed size in length for the next round.
    while (!query(reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION>(buffer.get()), &length)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            std::printf("Error %d\n", static_cast<int>(GetLastError()));
            return;
        }
        buffer.reset(new (std::nothrow) uint8_t[length]);
        if (!buffer) {
            std::printf("Allocation failure\n");
            return;
        }
    }
    const auto* records =
        reinterpret_cast<const SYSTEM_LOGICAL_PROCESSOR_INFORMATION*>(buffer.get());
    const DWORD count = buffer ? length / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION) : 0;
    for (DWORD i = 0; i < count; ++i) {
        if (records[i].Relationship > RelationProcessorPackage) {
            std::printf("\nError: Unsupported LOGICAL_PROCESSOR_RELATIONSHIP value.\n");
            continue;
        }
        if (records[i].Relationship == RelationProcessorCore) {
            ++cores;
            // Each set bit of the mask is one logical processor: four cores with two bits each
            // give 4 cores and 8 logical processors.
            logical += std::popcount(static_cast<uint64_t>(records[i].ProcessorMask));
        }
    }
    g_logicalProcessorCount = logical > 0 ? logical : 1;
    g_processorCoreCount = cores > 0 ? cores : 1;
}
