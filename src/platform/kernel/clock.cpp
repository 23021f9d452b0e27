// The platform clock: milliseconds since the process started, real or manual.
#include "platform/kernel/internal/clock.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/kernel/internal/objects.h"
#include "platform/kernel/internal/wait.h"
#include "platform/testing.h"

namespace platform::kernel {

namespace {

using Steady = std::chrono::steady_clock;

Steady::time_point ProcessStart() {
    static const Steady::time_point start = Steady::now();
    return start;
}
// Pins the start to static initialisation rather than the first read.
const Steady::time_point g_pinStart = ProcessStart();

uint64_t RealMicroseconds() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - ProcessStart())
            .count());
}

// Manual clock state, set by tests and read by every thread.  The spin guard
// moves the manual clock 1 ms forward after `g_spinReads` reads in a row that
// saw no change, so code that busy-waits on the clock finishes under a clock
// nobody advances.  Read counts are approximate across threads by design.
std::atomic<bool> g_manual{false};
std::atomic<uint64_t> g_manualMilliseconds{0};
std::atomic<uint32_t> g_readsSinceChange{0};
constexpr uint32_t kDefaultSpinReads = 1000;
std::atomic<uint32_t> g_spinReads{kDefaultSpinReads};

void ClockMoved() {
    g_readsSinceChange.store(0);
    // Timed waits under the manual clock end when it passes their deadline.
    std::lock_guard<std::mutex> lock(KernelLock());
    KernelChanged().notify_all();
}

// Clock listeners, added at start-up and kept for the process (never
// destroyed, so a listener may run during exit); guarded by ListenersLock(),
// any thread.
std::mutex& ListenersLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::vector<std::function<void()>>& Listeners() {
    static auto* listeners = new std::vector<std::function<void()>>;
    return *listeners;
}
// Set while the calling thread runs listeners, so a move from inside one
// does not run them again.
thread_local bool t_notifying = false;

// After a move made on purpose (not the spin guard's creep).
void ManualClockMoved() {
    ClockMoved();
    if (!g_manual.load() || t_notifying) return;
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard<std::mutex> lock(ListenersLock());
        listeners = Listeners();
    }
    t_notifying = true;
    for (const auto& listener : listeners) listener();
    t_notifying = false;
}

uint64_t ReadManual() {
    uint32_t guard = g_spinReads.load();
    if (guard != 0 && g_readsSinceChange.fetch_add(1) + 1 >= guard) {
        g_manualMilliseconds.fetch_add(1);
        ClockMoved();
    }
    return g_manualMilliseconds.load();
}

const bool g_clockResetRegistered = [] {
    platform::testing::RegisterReset([] {
        g_manual.store(false);
        g_manualMilliseconds.store(0);
        g_spinReads.store(kDefaultSpinReads);
        g_readsSinceChange.store(0);
    });
    return true;
}();

}  // namespace

bool ManualClockActive() {
    return g_manual.load();
}

uint64_t PeekClockMilliseconds() {
    return g_manual.load() ? g_manualMilliseconds.load() : RealMicroseconds() / 1000;
}

void AdvanceManualClockTo(uint64_t milliseconds) {
    uint64_t current = g_manualMilliseconds.load();
    while (current < milliseconds &&
           !g_manualMilliseconds.compare_exchange_weak(current, milliseconds)) {
    }
    ManualClockMoved();
}

void AddClockListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> lock(ListenersLock());
    Listeners().push_back(std::move(listener));
}

uint64_t ClockMilliseconds() {
    return g_manual.load() ? ReadManual() : RealMicroseconds() / 1000;
}

}  // namespace platform::kernel

namespace platform::testing {

void UseManualClock(uint64_t startMilliseconds) {
    kernel::g_manualMilliseconds.store(startMilliseconds);
    kernel::g_manual.store(true);
    kernel::ClockMoved();
}

void UseRealClock() {
    kernel::g_manual.store(false);
    kernel::ClockMoved();
}

void SetClock(uint64_t milliseconds) {
    kernel::g_manualMilliseconds.store(milliseconds);
    kernel::ManualClockMoved();
}

void AdvanceClock(uint64_t milliseconds) {
    kernel::g_manualMilliseconds.fetch_add(milliseconds);
    kernel::ManualClockMoved();
}

uint64_t PeekClock() {
    return kernel::PeekClockMilliseconds();
}

void SetClockSpinGuard(uint32_t readsPerMillisecond) {
    kernel::g_spinReads.store(readsPerMillisecond);
}

}  // namespace platform::testing

using namespace platform::kernel;

void Sleep(DWORD milliseconds) {
    if (ManualClockActive()) {
        AdvanceManualClockTo(PeekClockMilliseconds() + milliseconds);
        std::this_thread::yield();
        return;
    }
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD GetTickCount() {
    return static_cast<DWORD>(ClockMilliseconds());
}

ULONGLONG GetTickCount64() {
    return ClockMilliseconds();
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter) {
    if (!counter) return FALSE;
    counter->QuadPart = static_cast<LONGLONG>(ManualClockActive() ? ClockMilliseconds() * 1000
                                                                  : RealMicroseconds());
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) return FALSE;
    frequency->QuadPart = 1000000;
    return TRUE;
}

MelvantaClockTicks Clock() {
    return static_cast<MelvantaClockTicks>(ClockMilliseconds());
}
