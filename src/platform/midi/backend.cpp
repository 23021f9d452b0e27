#include "platform/midi/internal/backend.h"

#include <time.h>

#include <mutex>

#include "platform/kernel/internal/objects.h"
#include "platform/midi/internal/clock.h"
#include "platform/testing.h"

namespace platform::midi::internal {

namespace {
// The backend in use and the clock mode.  Guarded by g_backendMutex; read by
// every thread that opens or lists ports.
std::mutex g_backendMutex;
std::shared_ptr<Backend> g_backend;

struct ResetRegistration {
    ResetRegistration() {
        platform::testing::RegisterReset([] { SetBackend(MakeLoopbackBackend()); });
    }
} g_resetRegistration;
}  // namespace

std::shared_ptr<Backend> CurrentBackend() {
    std::lock_guard<std::mutex> lock(g_backendMutex);
    if (!g_backend) g_backend = MakeAlsaBackend();
    return g_backend;
}

void SetBackend(std::shared_ptr<Backend> backend) {
    std::lock_guard<std::mutex> lock(g_backendMutex);
    g_backend = std::move(backend);
}

REFERENCE_TIME MasterClockNow() {
    // The kernel's manual clock under test, read without its spin guard:
    // the schedulers poll it and must not move it.
    if (platform::kernel::ManualClockActive())
        return REFERENCE_TIME(platform::kernel::PeekClockMilliseconds()) *
               kReferenceUnitsPerMillisecond;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return REFERENCE_TIME(now.tv_sec) * kReferenceUnitsPerSecond + now.tv_nsec / 100;
}

bool MasterClockIsManual() {
    return platform::kernel::ManualClockActive();
}

size_t ShortMessageLength(uint8_t status) {
    if (status < 0x80) return 0;
    switch (status & 0xF0) {
        case 0x80:
        case 0x90:
        case 0xA0:
        case 0xB0:
        case 0xE0:
            return 3;
        case 0xC0:
        case 0xD0:
            return 2;
        default:
            break;
    }
    switch (status) {
        case 0xF1:
        case 0xF3:
            return 2;
        case 0xF2:
            return 3;
        case 0xF0:  // system exclusive
        case 0xF4:
        case 0xF5:
        case 0xF7:
            return 0;
        default:
            return 1;
    }
}

GUID GuidFromName(const std::string& name) {
    // Two FNV-1a passes with different seeds fill the 128 bits.
    auto fnv = [&](uint64_t hash) {
        for (unsigned char c : name) {
            hash ^= c;
            hash *= 0x100000001b3ULL;
        }
        return hash;
    };
    const uint64_t high = fnv(0xcbf29ce484222325ULL);
    const uint64_t low = fnv(0x84222325cbf29ce4ULL);
    GUID guid{};
    guid.Data1 = uint32_t(high >> 32);
    guid.Data2 = uint16_t(high >> 16);
    guid.Data3 = uint16_t((high & 0x0FFF) | 0x4000);
    for (int i = 0; i < 8; ++i) guid.Data4[i] = uint8_t(low >> (56 - 8 * i));
    guid.Data4[0] = uint8_t((guid.Data4[0] & 0x3F) | 0x80);
    return guid;
}

}  // namespace platform::midi::internal

namespace platform::testing {

void UseRealMidiBackend() {
    platform::midi::internal::SetBackend(platform::midi::internal::MakeAlsaBackend());
}

}  // namespace platform::testing
