// Processors, disks, the reported Windows version and the WOW64 answer.
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/crt/internal/paths.h"
#include "platform/kernel/internal/errors.h"
#include "platform/testing.h"

namespace {

// Injected system facts, guarded by g_factsLock; set by tests, read by any thread.
struct Facts {
    // 148 is the size GetVersionExA demands of its caller, and the rest reads as version 10.0,
    // build 19045, on the NT platform with an empty service pack text.
    OSVERSIONINFOA version{148, 10, 0, 19045, VER_PLATFORM_WIN32_NT, {}};
    // A native 64-bit process is no WOW64 process; tests may pretend otherwise.
    bool wow64 = false;
    // Empty means the figures come from statvfs; a value replaces the available bytes and may
    // raise the other two.
    std::optional<uint64_t> diskFree;
    // Wins over diskFree and over a refused path, because DiskFreeSpace checks it first.
    bool diskFails = false;
    std::string topologyRoot = "/sys/devices/system/cpu";
};
std::mutex g_factsLock;
Facts g_facts;

// The constant exists only so that its initializer registers the reset at start-up. Assigning a
// fresh Facts restores the default of each field, so a field added with an initializer needs no
// extra reset code.
const bool g_sysinfoResetRegistered = [] {
    platform::testing::RegisterReset([] {
        std::lock_guard<std::mutex> lock(g_factsLock);
        g_facts = Facts{};
    });
    return true;
}();

// Hands out a copy, so callers read files and query disks without holding the lock and see one
// consistent set of facts.
Facts CurrentFacts() {
    std::lock_guard<std::mutex> lock(g_factsLock);
    return g_facts;
}

// Gives nothing when the file is missing, unreadable or does not start with a number. Text after
// the first number is ignored.
std::optional<long> ReadNumber(const std::filesystem::path& file) {
    std::ifstream in(file);
    long value;
    if (in >> value) return value;
    return std::nullopt;
}

// Core ids may repeat from one package to the next, so only the pair identifies a core. Sorting by
// package first keeps the cores of a package together in the record list.
struct CoreKey {
    long package;
    long core;
    bool operator<(const CoreKey& other) const {
        return package != other.package ? package < other.package : core < other.core;
    }
};

// Core and package records from the sysfs topology of the online processors.
std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> ProcessorRecords() {
    namespace fs = std::filesystem;
    // Maps each core to the mask of its logical processors. A new entry starts at 0, so siblings
    // simply add their bits: processors 0 and 4 on one core give 0x11.
    std::map<CoreKey, ULONG_PTR> cores;
    std::error_code error;
    // With the error code overload a missing folder yields an empty iteration instead of an
    // exception, and the fallback below takes over.
    for (const auto& entry : fs::directory_iterator(CurrentFacts().topologyRoot, error)) {
        const std::string name = entry.path().filename().string();
        // Accepts "cpu" followed by digits alone: cpu0 and cpu12 pass, while cpufreq and a bare
        // cpu do not. This also ensures that stol below has digits to parse.
        if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 ||
            !std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const long cpu = std::stol(name.substr(3));
        // A processor without an "online" file counts as online; Linux often leaves that file out
        // for cpu0.
        if (ReadNumber(entry.path() / "online").value_or(1) == 0) continue;
        auto package = ReadNumber(entry.path() / "topology" / "physical_package_id");
        auto core = ReadNumber(entry.path() / "topology" / "core_id");
        // The mask has one bit per processor, so a number beyond its width cannot be represented,
        // and shifting by it would be undefined.
        if (!package || !core || cpu >= static_cast<long>(8 * sizeof(ULONG_PTR))) continue;
        cores[{*package, *core}] |= ULONG_PTR{1} << cpu;
    }
    if (cores.empty()) {
        // No topology to read: one core per online processor.
        long online = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
        // The same width limit applies here. Four online processors become cores 0 to 3 of package
        // 0, with masks 1, 2, 4 and 8.
        for (long cpu = 0; cpu < online && cpu < static_cast<long>(8 * sizeof(ULONG_PTR)); ++cpu)
            cores[{0, cpu}] = ULONG_PTR{1} << cpu;
    }
    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> records;
    // Each package's mask is the union of its cores' masks, collected while the core records are
    // written.
    std::map<long, ULONG_PTR> packages;
    for (const auto& [key, mask] : cores) {
        SYSTEM_LOGICAL_PROCESSOR_INFORMATION record{};
        record.ProcessorMask = mask;
        record.Relationship = RelationProcessorCore;
        // Set to 1 when several logical processors share the core: mask 0x11 gives 1, mask 0x10
        // gives 0.
        record.ProcessorCore.Flags = std::popcount(mask) > 1 ? 1 : 0;
        records.push_back(record);
        packages[key.package] |= mask;
    }
    for (const auto& [package, mask] : packages) {
        SYSTEM_LOGICAL_PROCESSOR_INFORMATION record{};
        record.ProcessorMask = mask;
        record.Relationship = RelationProcessorPackage;
        records.push_back(record);
    }
    return records;
}

// Common part of the A and W calls. Each output pointer may be null, and none is written on
// failure.
BOOL DiskFreeSpace(const std::optional<std::string>& hostPath, PULARGE_INTEGER available,
                   PULARGE_INTEGER total, PULARGE_INTEGER totalFree) {
    Facts facts = CurrentFacts();
    if (facts.diskFails) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    if (!hostPath) return FALSE;  // refused by the path mapping, last error set
    struct statvfs info;
    if (statvfs(hostPath->c_str(), &info) != 0) {
        platform::kernel::SetLastErrorFromErrno();
        return FALSE;
    }
    // The counts are in units of f_frsize and are widened before multiplying, so 1000 blocks of
    // 4096 bytes give 4096000. f_bavail leaves out blocks reserved for privileged users, which
    // f_bfree includes.
    uint64_t availableBytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    uint64_t totalBytes = static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
    uint64_t freeBytes = static_cast<uint64_t>(info.f_bfree) * info.f_frsize;
    // Raising the other two keeps the available bytes from exceeding them: 500 injected on a disk
    // of 100 reports 500 for all three.
    if (facts.diskFree) {
        availableBytes = *facts.diskFree;
        totalBytes = std::max(totalBytes, availableBytes);
        freeBytes = std::max(freeBytes, availableBytes);
    }
    if (available) available->QuadPart = availableBytes;
    if (total) total->QuadPart = totalBytes;
    if (totalFree) totalFree->QuadPart = freeBytes;
    return TRUE;
}

}  // namespace

namespace platform::testing {

// Leaves the structure size and service pack text alone; both version calls set the size
// themselves.
void SetReportedVersion(DWORD platformId, DWORD major, DWORD minor, DWORD build) {
    std::lock_guard<std::mutex> lock(g_factsLock);
    g_facts.version.dwPlatformId = platformId;
    g_facts.version.dwMajorVersion = major;
    g_facts.version.dwMinorVersion = minor;
    g_facts.version.dwBuildNumber = build;
}

void SetWow64(bool wow64) {
    std::lock_guard<std::mutex> lock(g_factsLock);
    g_facts.wow64 = wow64;
}

void SetDiskFreeSpace(std::optional<uint64_t> bytes) {
    std::lock_guard<std::mutex> lock(g_factsLock);
    g_facts.diskFree = bytes;
}

void SetDiskFreeSpaceFails(bool fails) {
    std::lock_guard<std::mutex> lock(g_factsLock);
    g_facts.diskFails = fails;
}

// A folder without usable cpu entries leads ProcessorRecords to its one-core-per-processor
// fallback.
void SetCpuTopologyRoot(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_factsLock);
    g_facts.topologyRoot = folder;
}

}  // namespace platform::testing

// Callers usually call twice: first with a null buffer to learn the size, then with a buffer that
// large. The topology is read anew each time, so the needed size can differ between the two calls.
BOOL GetLogicalProcessorInformation(PSYSTEM_LOGICAL_PROCESSOR_INFORMATION buffer,
                                    PDWORD returnLength) {
    if (!returnLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto records = ProcessorRecords();
    const DWORD needed =
        static_cast<DWORD>(records.size() * sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
    // The length is written here as well as on success. Four cores in one package need room for
    // five records, four for cores and one for the package.
    if (!buffer || *returnLength < needed) {
        *returnLength = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, records.data(), needed);
    *returnLength = needed;
    return TRUE;
}

void GetSystemInfo(LPSYSTEM_INFO info) {
    if (!info) return;
    *info = SYSTEM_INFO{};
#if defined(__aarch64__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
#else
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
#endif
    info->dwPageSize = static_cast<DWORD>(sysconf(_SC_PAGESIZE));
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFFFFFEFFFFull);
    // Package records only repeat the bits of the core records, so the core records are enough for
    // the mask.
    for (const auto& record : ProcessorRecords()) {
        if (record.Relationship != RelationProcessorCore) continue;
        info->dwActiveProcessorMask |= record.ProcessorMask;
    }
    // Counted from the mask, so the number always agrees with it and cannot exceed its width.
    info->dwNumberOfProcessors = static_cast<DWORD>(std::popcount(info->dwActiveProcessorMask));
    info->dwProcessorType = 8664;
    info->dwAllocationGranularity = 65536;
}

// Answers only for the pseudo handle of the current process; for anything else the output stays
// untouched.
BOOL IsWow64Process(HANDLE process, PBOOL wow64) {
    if (process != GetCurrentProcess() || !wow64) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *wow64 = CurrentFacts().wow64 ? TRUE : FALSE;
    return TRUE;
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER available, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree) {
    // No folder: the current drive, which is always Z:.
    return DiskFreeSpace(platform::crt::ToHostPath(directory ? directory : u"\\"), available, total,
                         totalFree);
}

BOOL GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER available, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree) {
    return DiskFreeSpace(platform::crt::ToHostPathA(directory ? directory : "\\"), available, total,
                         totalFree);
}

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
    // 148 is five 4-byte fields plus 128 one-byte characters. The longer extended structure has
    // another size and is refused.
    if (!info || info->dwOSVersionInfoSize != 148) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    OSVERSIONINFOA reported = CurrentFacts().version;
    reported.dwOSVersionInfoSize = info->dwOSVersionInfoSize;
    *info = reported;
    return TRUE;
}

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
    // 276 is the same five fields, 20 bytes, plus 128 two-byte characters.
    if (!info || info->dwOSVersionInfoSize != 276) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // The fields are copied one by one because the two structures differ in the character type of
    // the service pack text, which stays empty here.
    OSVERSIONINFOA reported = CurrentFacts().version;
    *info = OSVERSIONINFOW{};
    info->dwOSVersionInfoSize = 276;
    info->dwMajorVersion = reported.dwMajorVersion;
    info->dwMinorVersion = reported.dwMinorVersion;
    info->dwBuildNumber = reported.dwBuildNumber;
    info->dwPlatformId = reported.dwPlatformId;
    return TRUE;
}
