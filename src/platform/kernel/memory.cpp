// Heaps, global/local memory and virtual memory.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "platform/testing.h"
#include "platform/win32/kernel.h"

namespace {

// Every block carries a header that names its heap and its exact size, so
// HeapSize reports what was asked for and a block freed to the wrong heap is
// refused.  The header keeps the payload 16-byte aligned.
struct Heap;
// With 64-bit pointers the three fields take 24 bytes, and alignas(16) rounds the struct up to 32,
// so the payload starts 32 bytes after the address malloc returned.
struct alignas(16) BlockHeader {
    Heap* heap;
    // Payload bytes as requested, without the header. HeapReAlloc relies on it to know where newly
    // added bytes begin.
    size_t size;
    uint64_t magic;
};
// Stored in the header once a block is allocated and overwritten with 0 just before HeapFree or
// HeapDestroy frees it.
constexpr uint64_t kBlockMagic = 0x6D656C7668656170ull;

// The address of a Heap is the HANDLE given to callers, so a Heap must not move while its handle
// is in use.
struct Heap {
    std::mutex lock;
    std::unordered_set<BlockHeader*> blocks;  // guarded by lock
};

// Steps back one header from the payload pointer. This is arithmetic only and proves nothing about
// the block; the result may be dereferenced only after it has been found in a heap's blocks set.
BlockHeader* HeaderOf(LPCVOID block) {
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(block))) - 1;
}

// Heaps made by HeapCreate, guarded by g_heapsLock; any thread.
std::mutex g_heapsLock;
// The process heap is not in this set. ValidHeap and HeapDestroy test for it separately, and
// LiveHeapCount does not count it.
std::unordered_set<Heap*> g_heaps;

// Test failures: successes left before the next call fails, -1 never.
std::atomic<int> g_heapCreateFailsAfter{-1};
std::atomic<int> g_heapAllocFailsAfter{-1};

// Counts down and returns true on exactly one call. With a countdown of 2, the first call stores 1
// and the second stores 0, both returning false; the third stores -1 and returns true, after which
// the countdown is off again. The compare-exchange reloads left when another thread got in first,
// so two threads cannot both use up the same step.
bool FailsNow(std::atomic<int>& countdown) {
    int left = countdown.load();
    while (left >= 0) {
        if (countdown.compare_exchange_weak(left, left - 1)) return left == 0;
    }
    return false;
}

// Its constructor runs at static initialisation and registers a reset that turns both countdowns
// off, so a failure armed by one test does not carry over into the next.
struct HeapFailureReset {
    HeapFailureReset() {
        platform::testing::RegisterReset([] {
            g_heapCreateFailsAfter = -1;
            g_heapAllocFailsAfter = -1;
        });
    }
} g_heapFailureReset;

Heap& ProcessHeap() {
    static Heap* heap = new Heap;  // lives for the whole process
    return *heap;
}

// Turns a handle into a heap by comparing addresses, without dereferencing it, so a null or stale
// handle gives nullptr. The heap's own lock is not taken here; callers take it afterwards.
Heap* ValidHeap(HANDLE handle) {
    auto* heap = static_cast<Heap*>(handle);
    if (heap == &ProcessHeap()) return heap;
    std::lock_guard<std::mutex> lock(g_heapsLock);
    return g_heaps.count(heap) ? heap : nullptr;
}

// Caller holds heap.lock.
bool OwnsBlock(Heap& heap, LPCVOID block) {
    // The order matters: the set lookup works on the pointer value alone, and the header is read
    // only once the set has confirmed that it belongs to this heap. A pointer from another heap
    // therefore fails before its memory is touched.
    return block && heap.blocks.count(HeaderOf(block)) && HeaderOf(block)->magic == kBlockMagic;
}

// Gets the memory first and takes heap.lock only to record the header, so callers must not hold
// that lock. Sets no last error; HeapAlloc does that for a null result. A request for 0 bytes
// still yields a distinct block, because the header alone makes the size nonzero.
void* Allocate(Heap& heap, size_t bytes, bool zero) {
    // Adding the header to a size near SIZE_MAX would wrap round to a tiny allocation while the
    // header recorded the huge size.
    if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    auto* header = static_cast<BlockHeader*>(zero ? std::calloc(1, sizeof(BlockHeader) + bytes)
                                                  : std::malloc(sizeof(BlockHeader) + bytes));
    if (!header) return nullptr;
    header->heap = &heap;
    header->size = bytes;
    header->magic = kBlockMagic;
    std::lock_guard<std::mutex> lock(heap.lock);
    heap.blocks.insert(header);
    return header + 1;
}

// Global memory: a moveable block is a handle object that GlobalLock turns into
// the pointer; a fixed block's handle is its pointer.  Guarded by g_globalLock.
struct MoveableBlock {
    // Allocated separately from this struct, so GlobalFree has to free both.
    void* data;
    size_t size;
    // Raised by GlobalLock and lowered by GlobalUnlock, never below 0.
    unsigned locks;
};
std::mutex g_globalLock;
// Tells the two forms of HGLOBAL apart: a value found here is a MoveableBlock, and anything else
// is tried as a process heap block. Membership is tested before the pointer is dereferenced.
std::unordered_set<MoveableBlock*> g_moveable;

// Virtual ranges: base -> length, guarded by g_virtualLock.
std::mutex g_virtualLock;
// Ordered by base so that VirtualAlloc can find the range containing an address. Lengths are whole
// pages.
std::map<uintptr_t, size_t> g_virtualRanges;

}  // namespace

HANDLE GetProcessHeap() {
    return &ProcessHeap();
}

// The options and both sizes are ignored, so the heap grows on demand and has no upper limit of
// its own.
HANDLE HeapCreate(DWORD, SIZE_T, SIZE_T) {
    auto* heap = FailsNow(g_heapCreateFailsAfter) ? nullptr : new (std::nothrow) Heap;
    if (!heap) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_heapsLock);
    g_heaps.insert(heap);
    return heap;
}

// Frees the blocks still recorded in the heap along with the heap itself. The process heap cannot
// be destroyed.
BOOL HeapDestroy(HANDLE handle) {
    auto* heap = static_cast<Heap*>(handle);
    {
        std::lock_guard<std::mutex> lock(g_heapsLock);
        // Taking the heap out of g_heaps before freeing anything makes later ValidHeap calls
        // refuse the handle. The erase also acts as the validity check, so a second destroy of the
        // same handle fails here without dereferencing it.
        if (heap == &ProcessHeap() || !g_heaps.erase(heap)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    for (BlockHeader* header : heap->blocks) {
        header->magic = 0;
        std::free(header);
    }
    delete heap;
    return TRUE;
}

LPVOID HeapAlloc(HANDLE handle, DWORD flags, SIZE_T bytes) {
    Heap* heap = ValidHeap(handle);
    if (!heap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The test countdown is consulted only for a valid heap. GlobalAlloc for fixed blocks and
    // LocalAlloc pass through here too, so they use up the same countdown; HeapReAlloc and
    // moveable blocks do not.
    void* block = FailsNow(g_heapAllocFailsAfter)
                      ? nullptr
                      : Allocate(*heap, bytes, flags & HEAP_ZERO_MEMORY);
    if (!block) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return block;
}

// Resizes with realloc under the heap's lock, so the blocks set never shows the old header to
// another thread after the block has moved. On failure the old block stays valid and recorded. A
// null block is refused rather than treated as a new allocation.
LPVOID HeapReAlloc(HANDLE handle, DWORD flags, LPVOID block, SIZE_T bytes) {
    Heap* heap = ValidHeap(handle);
    if (!heap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(heap->lock);
    if (!OwnsBlock(*heap, block)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    BlockHeader* header = HeaderOf(block);
    // Saved now because the old header may no longer exist after realloc, and the zero fill needs
    // the old size.
    size_t oldSize = header->size;
    // Only growth is refused for an in-place request; a request of the same or a smaller size goes
    // on to realloc.
    if ((flags & HEAP_REALLOC_IN_PLACE_ONLY) && bytes > oldSize) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (bytes > SIZE_MAX - sizeof(BlockHeader)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* moved = static_cast<BlockHeader*>(std::realloc(header, sizeof(BlockHeader) + bytes));
    if (!moved) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The set is keyed by header address, so the entry must follow the block. If realloc kept the
    // address, this removes and re-adds the same key. Heap and magic were copied with the header;
    // only the size needs updating.
    heap->blocks.erase(header);
    heap->blocks.insert(moved);
    moved->size = bytes;
    // Only the added tail is cleared. Growing from 100 to 160 bytes zeroes bytes 100 to 159 and
    // leaves the first 100 as they were.
    if ((flags & HEAP_ZERO_MEMORY) && bytes > oldSize)
        std::memset(reinterpret_cast<char*>(moved + 1) + oldSize, 0, bytes - oldSize);
    return moved + 1;
}

BOOL HeapFree(HANDLE handle, DWORD, LPVOID block) {
    Heap* heap = ValidHeap(handle);
    if (!heap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Freeing null succeeds, though only after the heap handle has been accepted.
    if (!block) return TRUE;
    std::lock_guard<std::mutex> lock(heap->lock);
    if (!OwnsBlock(*heap, block)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BlockHeader* header = HeaderOf(block);
    heap->blocks.erase(header);
    header->magic = 0;
    std::free(header);
    return TRUE;
}

// Reports failure as -1 cast to SIZE_T and sets no last error. GlobalLock and GlobalSize use that
// value to detect a handle that is not a process heap block.
SIZE_T HeapSize(HANDLE handle, DWORD, LPCVOID block) {
    Heap* heap = ValidHeap(handle);
    if (!heap) return static_cast<SIZE_T>(-1);
    std::lock_guard<std::mutex> lock(heap->lock);
    if (!OwnsBlock(*heap, block)) return static_cast<SIZE_T>(-1);
    return HeaderOf(block)->size;
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    const bool zero = flags & GMEM_ZEROINIT;
    if (!(flags & GMEM_MOVEABLE))
        return HeapAlloc(GetProcessHeap(), zero ? HEAP_ZERO_MEMORY : 0, bytes);
    // Zero-byte requests get one byte of data, since malloc(0) may return null and that would look
    // like a failure. The recorded size stays 0, so GlobalSize still reports what was asked for.
    auto* moveable = new (std::nothrow) MoveableBlock{nullptr, bytes, 0};
    if (moveable)
        moveable->data = zero ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
    if (!moveable || !moveable->data) {
        delete moveable;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_globalLock);
    g_moveable.insert(moveable);
    return moveable;
}

// Tries the moveable set first. A fixed block is its own pointer and keeps no lock count; it only
// has to be a live process heap block.
LPVOID GlobalLock(HGLOBAL memory) {
    {
        std::lock_guard<std::mutex> lock(g_globalLock);
        auto* moveable = static_cast<MoveableBlock*>(memory);
        if (g_moveable.count(moveable)) {
            ++moveable->locks;
            return moveable->data;
        }
    }
    if (HeapSize(GetProcessHeap(), 0, memory) == static_cast<SIZE_T>(-1)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return memory;
}

// Returns TRUE while locks remain: after two GlobalLock calls the first unlock gives TRUE and the
// second FALSE. NO_ERROR is set so the caller can tell that FALSE from a failure. Fixed blocks and
// blocks already unlocked also give FALSE with NO_ERROR.
BOOL GlobalUnlock(HGLOBAL memory) {
    std::lock_guard<std::mutex> lock(g_globalLock);
    auto* moveable = static_cast<MoveableBlock*>(memory);
    if (g_moveable.count(moveable) && moveable->locks > 0) {
        --moveable->locks;
        SetLastError(NO_ERROR);
        return moveable->locks > 0;
    }
    SetLastError(NO_ERROR);
    return FALSE;
}

// Returns null on success and the handle itself on failure. The moveable set is tried first, and
// its lock is released before the process heap is asked.
HGLOBAL GlobalFree(HGLOBAL memory) {
    if (!memory) return nullptr;
    {
        std::lock_guard<std::mutex> lock(g_globalLock);
        auto* moveable = static_cast<MoveableBlock*>(memory);
        if (g_moveable.erase(moveable)) {
            std::free(moveable->data);
            delete moveable;
            return nullptr;
        }
    }
    if (!HeapFree(GetProcessHeap(), 0, memory)) {
        // Replaces the ERROR_INVALID_PARAMETER that HeapFree sets for an unknown block.
        SetLastError(ERROR_INVALID_HANDLE);
        return memory;
    }
    return nullptr;
}

SIZE_T GlobalSize(HGLOBAL memory) {
    {
        std::lock_guard<std::mutex> lock(g_globalLock);
        auto* moveable = static_cast<MoveableBlock*>(memory);
        if (g_moveable.count(moveable)) return moveable->size;
    }
    SIZE_T size = HeapSize(GetProcessHeap(), 0, memory);
    return size == static_cast<SIZE_T>(-1) ? 0 : size;
}

// Looks only at LMEM_ZEROINIT and returns a process heap pointer, so the result can be used
// without a lock call.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    return HeapAlloc(GetProcessHeap(), (flags & LMEM_ZEROINIT) ? HEAP_ZERO_MEMORY : 0, bytes);
}

HLOCAL LocalFree(HLOCAL memory) {
    if (!memory) return nullptr;
    return HeapFree(GetProcessHeap(), 0, memory) ? nullptr : memory;
}

// Serves two cases: committing pages inside a recorded range, and making a new mapping at an
// address the system picks. A commit with a null address takes the second path, reserving and
// committing at once.
LPVOID VirtualAlloc(LPVOID address, SIZE_T bytes, DWORD type, DWORD protect) {
    const int access = protect == PAGE_READWRITE  ? PROT_READ | PROT_WRITE
                       : protect == PAGE_READONLY ? PROT_READ
                                                  : PROT_NONE;
    if (bytes == 0 || !(type & (MEM_RESERVE | MEM_COMMIT))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::lock_guard<std::mutex> lock(g_virtualLock);
    if (address && !(type & MEM_RESERVE)) {
        // Commit inside a range reserved earlier.
        auto start = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
        // Both ends widen to page boundaries because mprotect works on whole pages. With 4096-byte
        // pages, address 0x10010 and 0x1000 bytes give start 0x10000 and end 0x12000, so two pages
        // are committed.
        auto end = (reinterpret_cast<uintptr_t>(address) + bytes + page - 1) & ~(page - 1);
        // upper_bound finds the first range based above start, so the one before it is the only
        // candidate that can contain start. If there is none before it, or end runs past its
        // length, the commit is refused.
        auto range = g_virtualRanges.upper_bound(start);
        if (range == g_virtualRanges.begin() || (--range, end > range->first + range->second)) {
            SetLastError(ERROR_INVALID_ADDRESS_FOR_COMMIT);
            return nullptr;
        }
        if (mprotect(reinterpret_cast<void*>(start), end - start, access) != 0) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        return address;
    }
    if (address) {  // a caller-chosen base is not supported
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Rounds up to whole pages: 5000 bytes become 8192 with 4096-byte pages. This rounded length
    // is what is recorded and later unmapped.
    size_t length = (bytes + page - 1) & ~(page - 1);
    // A plain reservation is mapped with no access, so touching it faults until a later commit
    // opens the pages with mprotect.
    void* base = mmap(nullptr, length, (type & MEM_COMMIT) ? access : PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    g_virtualRanges[reinterpret_cast<uintptr_t>(base)] = length;
    return base;
}

BOOL VirtualFree(LPVOID address, SIZE_T bytes, DWORD type) {
    std::lock_guard<std::mutex> lock(g_virtualLock);
    // An exact match on the base is needed for both release and decommit; an address inside a
    // range is not found.
    auto range = g_virtualRanges.find(reinterpret_cast<uintptr_t>(address));
    if (type == MEM_RELEASE) {
        // A release takes the whole range, so the size must be 0; the length comes from the table.
        if (range == g_virtualRanges.end() || bytes != 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        munmap(address, range->second);
        g_virtualRanges.erase(range);
        return TRUE;
    }
    if (type == MEM_DECOMMIT && range != g_virtualRanges.end()) {
        // A size of 0 means the whole range, and a larger size is cut to the range so MAP_FIXED
        // cannot replace mappings beyond it. The range stays in the table, so its pages can be
        // committed again.
        size_t length = bytes ? std::min(bytes, range->second) : range->second;
        // Fresh zero pages on the next commit, as Windows gives.
        void* fresh =
            mmap(address, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        return fresh != MAP_FAILED;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

namespace platform::testing {

// With succeedFirst 0 the very next call of that kind fails; a negative value switches the failure
// off.
void FailHeapCall(HeapCall call, int succeedFirst) {
    (call == HeapCall::Create ? g_heapCreateFailsAfter : g_heapAllocFailsAfter) = succeedFirst;
}

size_t LiveHeapCount() {
    std::lock_guard<std::mutex> lock(g_heapsLock);
    return g_heaps.size();
}

}  // namespace platform::testing
