// Memory, system information, run-time look-ups, error texts and tracing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/kernel/internal/modules.h"
#include "platform/testing.h"
#include "platform/win32.h"

namespace {

namespace fs = std::filesystem;

TEST(KernelHeap, SizesAreExactAndReallocKeepsContents) {
    HANDLE heap = HeapCreate(0, 0, 0);
    ASSERT_NE(heap, nullptr);
    auto* block = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 1064));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(HeapSize(heap, 0, block), 1064u);
    // The OR is zero only if both the first and the last byte are zero.
    EXPECT_EQ(block[0] | block[1063], 0);
    // A non-zero fill lets the checks tell kept bytes from new ones after the block grows: index
    // 1063 is the last old byte, 1064 the first added one.
    std::memset(block, 0xAB, 1064);
    block = static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, block, 5000));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(HeapSize(heap, 0, block), 5000u);
    EXPECT_EQ(block[1063], 0xAB);
    EXPECT_EQ(block[1064], 0);                           // the grown part is zeroed
    // The refused free leaves the block with its own heap, so HeapDestroy below releases it
    // together with the 10-byte one.
    EXPECT_FALSE(HeapFree(GetProcessHeap(), 0, block));  // not that heap's block
    HeapAlloc(heap, 0, 10);                              // left for HeapDestroy to free
    EXPECT_TRUE(HeapDestroy(heap));
    EXPECT_FALSE(HeapDestroy(GetProcessHeap()));

    void* processBlock = HeapAlloc(GetProcessHeap(), 0, 3);
    // Three bytes are reported as 3: the size is the one asked for, not rounded up to the
    // allocator's granularity.
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, processBlock), 3u);
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, processBlock));
}

TEST(KernelGlobal, MoveableZeroInitBlockLocksToItsData) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 40 + 256 * 4);
    ASSERT_NE(memory, nullptr);
    auto* data = static_cast<unsigned char*>(GlobalLock(memory));
    ASSERT_NE(data, nullptr);
    // A moveable block's handle is not its address; the data can only be reached through
    // GlobalLock.
    EXPECT_NE(static_cast<void*>(data), memory);
    EXPECT_EQ(data[0] | data[40 + 256 * 4 - 1], 0);
    EXPECT_EQ(GlobalLock(memory), data);
    // Two locks are held. GlobalUnlock returns TRUE while a lock remains and FALSE when the count
    // reaches zero, so the FALSE on the next line is the normal end and not an error.
    EXPECT_TRUE(GlobalUnlock(memory));   // one lock left
    EXPECT_FALSE(GlobalUnlock(memory));  // now unlocked
    EXPECT_EQ(GlobalSize(memory), 40u + 256 * 4);
    // GlobalFree signals success with null and would return the handle on failure.
    EXPECT_EQ(GlobalFree(memory), nullptr);

    HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 8);
    // For a fixed block the handle is the address itself, so locking returns the same value.
    EXPECT_EQ(GlobalLock(fixed), fixed);
    EXPECT_EQ(GlobalFree(fixed), nullptr);
}

TEST(KernelVirtual, ReserveAndCommitGivesZeroedWritableMemory) {
    // The size is in bytes: 512 * 2 holds 512 char16_t, which makes index 511 the last one.
    auto* buffer = static_cast<char16_t*>(
        VirtualAlloc(nullptr, 512 * 2, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer[0], 0);
    buffer[511] = u'x';
    // MEM_RELEASE takes the base address and a size of 0 and gives back the whole region. The
    // second call fails because no region starts there any more.
    EXPECT_TRUE(VirtualFree(buffer, 0, MEM_RELEASE));
    EXPECT_FALSE(VirtualFree(buffer, 0, MEM_RELEASE));

    // Reserving only claims the address range; the pages cannot be used until they are committed.
    char* reserved = static_cast<char*>(VirtualAlloc(nullptr, 1 << 16, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(reserved, nullptr);
    // Commits part of the range. Offset 4096 is on a page boundary, so the returned address equals
    // the requested one, and the last requested byte is at 4096 + 99.
    ASSERT_EQ(VirtualAlloc(reserved + 4096, 100, MEM_COMMIT, PAGE_READWRITE), reserved + 4096);
    reserved[4096 + 99] = 1;
    // One release of the base address frees the reserved and the committed pages together.
    EXPECT_TRUE(VirtualFree(reserved, 0, MEM_RELEASE));
}

// A fake sysfs: cpu0/cpu1 share core 0, cpu2/cpu3 share core 1, cpu4 is offline.
class KernelProcessors : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders; the removal clears what an earlier run with the same id may have left.
        root_ = fs::temp_directory_path() / ("melvanta-cpu-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        struct Cpu {
            int number, core;
            bool online;
        };
        for (Cpu cpu : {Cpu{0, 0, true}, Cpu{1, 0, true}, Cpu{2, 1, true}, Cpu{3, 1, true},
                        Cpu{4, 2, false}}) {
            fs::path folder = root_ / ("cpu" + std::to_string(cpu.number));
            fs::create_directories(folder / "topology");
            std::ofstream(folder / "topology" / "core_id") << cpu.core << "\n";
            std::ofstream(folder / "topology" / "physical_package_id") << 0 << "\n";
            // cpu0 gets no "online" file, as is common on Linux, so the reader has to take a
            // missing file to mean online. Only cpu4 is written as 0.
            if (cpu.number > 0) std::ofstream(folder / "online") << (cpu.online ? 1 : 0) << "\n";
        }
        // This name starts with "cpu" but has no number after it, so it must not be counted as a
        // processor.
        fs::create_directories(root_ / "cpufreq");
        platform::testing::SetCpuTopologyRoot(root_.string());
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(KernelProcessors, TwoCallProtocolGivesCoreRecordsWithMasks) {
    DWORD length = 0;
    // The first call passes no buffer: it fails on purpose and stores the number of bytes needed
    // in length.
    EXPECT_FALSE(GetLogicalProcessorInformation(nullptr, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_EQ(length % sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION), 0u);
    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> records(
        length / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
    // One byte too few must fail as well, and the length is set back to the full requirement so
    // that the caller can try again.
    DWORD shortLength = length - 1;
    EXPECT_FALSE(GetLogicalProcessorInformation(records.data(), &shortLength));
    EXPECT_EQ(shortLength, length);
    ASSERT_TRUE(GetLogicalProcessorInformation(records.data(), &length));

    int cores = 0, logical = 0;
    for (const auto& record : records) {
        ASSERT_LE(record.Relationship, RelationProcessorPackage);
        // The buffer may also hold records of other kinds, such as packages, which would distort
        // the core count.
        if (record.Relationship != RelationProcessorCore) continue;
        ++cores;
        // A core's mask has one bit for each of its logical processors, so 0x3 and 0xC add two
        // each and make 4.
        logical += __builtin_popcount(static_cast<uint32_t>(record.ProcessorMask));
    }
    EXPECT_EQ(cores, 2);
    EXPECT_EQ(logical, 4);
    // cpu0 and cpu1 are bits 0 and 1, or 0x3; cpu2 and cpu3 are bits 2 and 3, or 0xC. These
    // indexes also require the core records to come first, in processor order. The offline cpu4
    // adds neither a bit nor a core.
    EXPECT_EQ(records[0].ProcessorMask, 0x3u);
    EXPECT_EQ(records[1].ProcessorMask, 0xCu);

    SYSTEM_INFO info;
    GetSystemInfo(&info);
    EXPECT_EQ(info.dwNumberOfProcessors, 4u);
    EXPECT_GT(info.dwPageSize, 0u);
}

TEST(KernelProcessorsReal, HostHasAtLeastOneCore) {
    DWORD length = 0;
    // The result is ignored because a call without a buffer is expected to fail; only the length
    // it stores matters.
    GetLogicalProcessorInformation(nullptr, &length);
    EXPECT_GE(length, sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
}

TEST(KernelDisk, ReportsSpaceAvailableToTheCallerOrTheInjectedValue) {
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"Z:\\tmp", &available, &total, &free));
    // The space open to the caller can be smaller than the free space, for instance under a quota
    // or with reserved blocks, but not larger.
    EXPECT_LE(available.QuadPart, free.QuadPart);
    EXPECT_LE(free.QuadPart, total.QuadPart);

    // The injected value, 3 * 1048576 = 3145728 bytes, replaces the real one, and the narrow call
    // must report it too.
    platform::testing::SetDiskFreeSpace(3u << 20);
    ASSERT_TRUE(GetDiskFreeSpaceExA("/tmp", &available, nullptr, nullptr));
    EXPECT_EQ(available.QuadPart, 3u << 20);

    platform::testing::SetDiskFreeSpaceFails(true);
    EXPECT_FALSE(GetDiskFreeSpaceExW(u"Z:\\tmp", &available, nullptr, nullptr));
    platform::testing::SetDiskFreeSpaceFails(false);
    // An empty optional removes the injected value. Both overrides have to be off here, or the
    // last check would not depend on the missing folder.
    platform::testing::SetDiskFreeSpace(std::nullopt);
    EXPECT_FALSE(GetDiskFreeSpaceExW(u"Z:\\no\\such\\folder", &available, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The folder goes through the runtime's path mapping: case-insensitive
// look-up, both separators, the current drive for no folder, refusals.
TEST(KernelDisk, FolderIsMappedLikeEveryOtherPath) {
    struct Case {
        const char16_t* folder;
        DWORD error;  // 0: succeeds
    } cases[] = {
        {u"Z:\\TMP", 0},
        {u"z:/Tmp/", 0},
        {u"\\tmp", 0},
        {nullptr, 0},
        {u"C:\\tmp", ERROR_PATH_NOT_FOUND},
        {u"\\\\server\\share", ERROR_BAD_PATHNAME},
    };
    for (const Case& c : cases) {
        ULARGE_INTEGER available{};
        // Clears the thread's last error, so that the code compared below comes from this call and
        // not from an earlier row.
        SetLastError(0);
        const BOOL ok = GetDiskFreeSpaceExW(c.folder, &available, nullptr, nullptr);
        // A narrow stream does not print char16_t text, so the message only tells a null folder
        // from a given one.
        const char* shown = c.folder ? "folder" : "null";
        if (c.error == 0) {
            EXPECT_TRUE(ok) << shown << " error " << GetLastError();
        } else {
            EXPECT_FALSE(ok) << shown;
            EXPECT_EQ(GetLastError(), c.error) << shown;
        }
    }
    ULARGE_INTEGER available{};
    EXPECT_TRUE(GetDiskFreeSpaceExA("Z:\\TMP", &available, nullptr, nullptr));
    EXPECT_TRUE(GetDiskFreeSpaceExA(nullptr, &available, nullptr, nullptr));
}

TEST(KernelVersion, ReportsNtTenUnlessATestSetsAnother) {
    OSVERSIONINFOA narrow{};
    // The caller must state the structure's size: five DWORDs and 128 characters give 20 + 128 =
    // 148 here, and 20 + 256 = 276 in the wide form. The 100 used further down matches neither and
    // is refused.
    narrow.dwOSVersionInfoSize = 148;
    ASSERT_TRUE(GetVersionExA(&narrow));
    EXPECT_EQ(narrow.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    EXPECT_EQ(narrow.dwMajorVersion, 10u);
    EXPECT_EQ(narrow.dwMinorVersion, 0u);

    platform::testing::SetReportedVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 90, 3000);
    OSVERSIONINFOW wide{};
    wide.dwOSVersionInfoSize = 276;
    ASSERT_TRUE(GetVersionExW(&wide));
    EXPECT_EQ(wide.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_WINDOWS));
    EXPECT_EQ(wide.dwMinorVersion, 90u);
    EXPECT_EQ(wide.dwBuildNumber, 3000u);

    OSVERSIONINFOA wrongSize{};
    wrongSize.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(GetVersionExA(&wrongSize));
}

// The value is only compared and not used as a monitor; it shows that the looked-up pointer leads
// to this function.
HMONITOR WINAPI FakeMonitorFromPoint(POINT, DWORD) {
    return reinterpret_cast<HMONITOR>(42);
}

TEST(KernelModules, LooksUpKernelEntriesAndHonoursTheMissingSwitch) {
    HMODULE kernel = GetModuleHandleA("kernel32");
    ASSERT_NE(kernel, nullptr);
    // Module names are compared without regard to case, and ".dll" may be left out, so both
    // spellings give the same handle.
    EXPECT_EQ(GetModuleHandleW(u"KERNEL32.DLL"), kernel);
    using IsWow64 = BOOL(WINAPI*)(HANDLE, PBOOL);
    auto isWow64 = reinterpret_cast<IsWow64>(GetProcAddress(kernel, "IsWow64Process"));
    ASSERT_NE(isWow64, nullptr);
    // Starts as TRUE so that the FALSE below has to come from the call.
    BOOL wow64 = TRUE;
    EXPECT_TRUE(isWow64(GetCurrentProcess(), &wow64));
    EXPECT_FALSE(wow64);  // our process is native 64-bit, as Windows answers it
    platform::testing::SetWow64(true);
    EXPECT_TRUE(isWow64(GetCurrentProcess(), &wow64));
    EXPECT_TRUE(wow64);
    platform::testing::SetWow64(false);
    EXPECT_NE(GetProcAddress(kernel, "GetLogicalProcessorInformation"), nullptr);

    // Hides one entry of a module that stays loaded, as if the system lacked that function. The
    // check on IsWow64Process shows that its neighbours are unaffected.
    platform::testing::SetEntryMissing("kernel32", "GetLogicalProcessorInformation");
    EXPECT_EQ(GetProcAddress(kernel, "GetLogicalProcessorInformation"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_NE(GetProcAddress(kernel, "IsWow64Process"), nullptr);  // only that entry

    HMODULE loaded = LoadLibraryW(u"KERNEL32.DLL");
    EXPECT_NE(GetProcAddress(loaded, "GetDiskFreeSpaceExW"), nullptr);
    EXPECT_TRUE(FreeLibrary(loaded));
    EXPECT_EQ(GetProcAddress(kernel, "NoSuchEntry"), nullptr);
}

TEST(KernelModules, OtherModulesRegisterTheirEntries) {
    // Registered under one spelling and looked up under another, so registration has to treat
    // names the same way as look-up.
    platform::kernel::RegisterProcedure("USER32.dll", "MonitorFromPoint",
                                        reinterpret_cast<FARPROC>(&FakeMonitorFromPoint));
    auto found = reinterpret_cast<HMONITOR(WINAPI*)(POINT, DWORD)>(
        GetProcAddress(GetModuleHandleA("user32"), "MonitorFromPoint"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found(POINT{0, 0}, 0), reinterpret_cast<HMONITOR>(42));
    // With a null entry name the whole module counts as absent, even though an entry was
    // registered for it just before.
    platform::testing::SetEntryMissing("user32", nullptr);  // the whole DLL
    EXPECT_EQ(GetModuleHandleA("user32"), nullptr);
    EXPECT_EQ(LoadLibraryA("user32.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(KernelModules, MappedDllNameOpensTheSharedLibrary) {
    // The mapping only ties a DLL name to a shared library. Nothing is opened until LoadLibraryA,
    // so the handle look-up on the next line still finds nothing.
    platform::kernel::RegisterLibraryMapping("maths-test.dll", "libm.so.6");
    EXPECT_EQ(GetModuleHandleA("maths-test.dll"), nullptr);  // not loaded yet
    HMODULE maths = LoadLibraryA("Maths-Test.DLL");
    ASSERT_NE(maths, nullptr);
    // The symbol comes from the real maths library and is called to prove the pointer is usable:
    // cos(0) is 1.
    auto cosine = reinterpret_cast<double (*)(double)>(GetProcAddress(maths, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(GetProcAddress(maths, "no_such_symbol"), nullptr);
    platform::testing::SetEntryMissing("maths-test.dll", "cos");
    EXPECT_EQ(GetProcAddress(maths, "cos"), nullptr);
    EXPECT_TRUE(FreeLibrary(maths));
    // One load allows one free; the handle is no longer valid for a second.
    EXPECT_FALSE(FreeLibrary(maths));
    EXPECT_EQ(LoadLibraryA("unknown-library.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

    platform::testing::SetEntryMissing("libmpg123-0.dll", nullptr);
    EXPECT_EQ(LoadLibraryA("libmpg123-0.dll"), nullptr);
}

TEST(KernelErrors, FormatMessageGivesTheSystemText) {
    char16_t wide[256];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, ERROR_FILE_NOT_FOUND, 0, wide, 256, nullptr);
    // Guards the substr below: with a length under 2, length - 2 would wrap round to a huge
    // position and substr would throw.
    ASSERT_GT(length, 2u);
    EXPECT_EQ(std::u16string(wide).substr(length - 2), u"\r\n");
    // The returned length counts the characters without the terminator.
    EXPECT_EQ(std::u16string(wide).size(), length);

    // Eight bytes cannot hold the message. The call must then return 0 and set an error instead of
    // delivering a shortened text.
    char narrow[8];
    EXPECT_EQ(
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_NOT_OWNER, 0, narrow, 8, nullptr),
        0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    char* allocated = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of a pointer
    // that the call fills in, hence the cast. The caller owns the text and frees it with
    // LocalFree.
    length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                            ERROR_DISK_FULL, 0, reinterpret_cast<LPSTR>(&allocated), 0, nullptr);
    ASSERT_NE(allocated, nullptr);
    EXPECT_EQ(std::strlen(allocated), length);
    LocalFree(allocated);

    // This code has no system text, so the call returns 0.
    EXPECT_EQ(
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x12345678, 0, wide, 256, nullptr), 0u);
}

TEST(KernelTrace, DebugOutputReachesTheSinkInBothForms) {
    OutputDebugStringW(u"Open took 1.5 secs.\n");
    // The narrow text is converted for the trace: byte E9 becomes é and 80 the euro sign. Both
    // calls append to one trace in order, with nothing added between them.
    OutputDebugStringA("MakeGlyphora: caf\xE9 \x80\n");  // Windows-1252 text
    EXPECT_EQ(platform::testing::DebugTrace(),
              "Open took 1.5 secs.\nMakeGlyphora: caf\u00e9 \u20ac\n");
    platform::testing::ResetAll();
    EXPECT_EQ(platform::testing::DebugTrace(), "");
}

TEST(KernelPower, ExecutionStateIsRecorded) {
    SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    // The call returns the state it replaces, so the second one reports the flags set by the
    // first, while the recorded list keeps both in order.
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    EXPECT_EQ(platform::testing::ExecutionStates(),
              (std::vector<DWORD>{ES_CONTINUOUS | ES_SYSTEM_REQUIRED, ES_CONTINUOUS}));
}

}  // namespace
