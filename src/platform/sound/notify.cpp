/*
 * Keeps the list of ring offsets that a sound buffer's client wants events for, works out which of
 * them a cursor movement passed, and signals those events while logging them for tests.
 * NotificationPositions only collects due entries into the caller's vector; FireNotifications then
 * does the signalling. The split lets a buffer collect under its own lock and signal after
 * releasing it. NotifyObject is the COM face of the list and forwards to its NotifyTarget, while
 * the remaining helpers serve buffer locking and descriptor checks.
 */
#include <algorithm>
#include <mutex>

#include "platform/sound/internal/bridge.h"
#include "platform/sound/internal/buffers.h"
#include "platform/testing.h"

// DirectSound interface ids (the values of the DirectSound ABI).
const IID IID_IDirectSound8 = {
    0xC50A7E93, 0xF395, 0x4834, {0x9E, 0xF6, 0x7F, 0xA9, 0x9D, 0xE5, 0x09, 0x66}};
const IID IID_IDirectSoundBuffer = {
    0x279AFA85, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const IID IID_IDirectSoundBuffer8 = {
    0x6825A449, 0x7524, 0x4D82, {0x92, 0x0F, 0x50, 0xE3, 0x6A, 0xB3, 0xAB, 0x1E}};
const IID IID_IDirectSoundNotify = {
    0xB0210783, 0x89CD, 0x11D0, {0xAF, 0x08, 0x00, 0xA0, 0xC9, 0x25, 0xCD, 0x16}};
const IID IID_IDirectSoundCapture = {
    0xB0210781, 0x89CD, 0x11D0, {0xAF, 0x08, 0x00, 0xA0, 0xC9, 0x25, 0xCD, 0x16}};
const IID IID_IDirectSoundCaptureBuffer = {
    0xB0210782, 0x89CD, 0x11D0, {0xAF, 0x08, 0x00, 0xA0, 0xC9, 0x25, 0xCD, 0x16}};
const IID IID_IDirectSoundCaptureBuffer8 = {
    0x00990DF4, 0x0DBB, 0x4872, {0x83, 0x3E, 0x6D, 0x30, 0x3E, 0x80, 0xAE, 0xB6}};

namespace platform::sound {

namespace {

// Every notification fired, for tests; guarded by g_logMutex, any thread.
std::mutex g_logMutex;
std::vector<platform::testing::SoundNotification> g_log;

struct NotifyRegistration {
    NotifyRegistration() {
        // Clears the log at each reset, so one test never sees notifications fired during an
        // earlier one.
        platform::testing::RegisterReset([] {
            std::lock_guard<std::mutex> lock(g_logMutex);
            g_log.clear();
        });
    }
} g_notifyRegistration;

class NotifyObject final : public RefCounted<IDirectSoundNotify> {
public:
    // Holds a reference on the buffer behind target_, so the plain C++ reference stays valid even
    // if the client releases the buffer before this object.
    explicit NotifyObject(NotifyTarget& target) : target_(target) { target_.Owner()->AddRef(); }
    ~NotifyObject() override { target_.Owner()->Release(); }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (IsUnknownIid(iid) || iid == IID_IDirectSoundNotify) {
            AddRef();
            *object = static_cast<IDirectSoundNotify*>(this);
            return S_OK;
        }
        // Other interfaces are looked up on the owner, which lets a client get from the notify
        // object back to its buffer.
        return target_.Owner()->QueryInterface(iid, object);
    }
    HRESULT SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) override {
        return target_.SetPositions(count, positions);
    }

private:
    NotifyTarget& target_;
};

}  // namespace

bool IsUnknownIid(REFIID iid) {
    static const IID unknown = {
        0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    return iid == unknown;
}

HRESULT NotificationPositions::Set(DWORD count, LPCDSBPOSITIONNOTIFY positions, DWORD bufferBytes) {
    if (count > 0 && !positions) return DSERR_INVALIDPARAM;
    // Every entry is checked before positions_ is touched, so a rejected call leaves the previous
    // list in force. A count of 0 passes and empties the list.
    for (DWORD i = 0; i < count; ++i) {
        if (positions[i].dwOffset != DSBPN_OFFSETSTOP && positions[i].dwOffset >= bufferBytes)
            return DSERR_INVALIDPARAM;
        if (!positions[i].hEventNotify) return DSERR_INVALIDPARAM;
    }
    positions_.assign(positions, positions + count);
    return DS_OK;
}

void NotificationPositions::Crossed(uint64_t from, uint64_t to, DWORD bufferBytes,
                                    std::vector<DSBPOSITIONNOTIFY>& out) const {
    if (to <= from || bufferBytes == 0) return;
    struct Hit {
        uint64_t at;
        size_t index;
    };
    std::vector<Hit> hits;
    // Positions are absolute byte counts, so each offset is placed in the lap that holds from and
    // then repeated per lap. With 100 bytes, from 250 and to 420, base is 200: offset 30 gives
    // 230, which is too early, then 330; offset 60 gives 260 and 360. An offset equal to to waits
    // for the next call.
    uint64_t base = from - from % bufferBytes;
    for (size_t i = 0; i < positions_.size(); ++i) {
        DWORD offset = positions_[i].dwOffset;
        if (offset == DSBPN_OFFSETSTOP) continue;
        uint64_t at = base + offset;
        if (at < from) at += bufferBytes;
        for (; at < to; at += bufferBytes) hits.push_back({at, i});
    }
    // Hits were gathered entry by entry; sorting puts them in play order, and stability keeps
    // entries with equal offsets in the order they were set.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const Hit& a, const Hit& b) { return a.at < b.at; });
    for (const Hit& hit : hits) out.push_back(positions_[hit.index]);
}

void NotificationPositions::Stopped(std::vector<DSBPOSITIONNOTIFY>& out) const {
    for (const auto& position : positions_)
        if (position.dwOffset == DSBPN_OFFSETSTOP) out.push_back(position);
}

void FireNotifications(const void* buffer, const std::vector<DSBPOSITIONNOTIFY>& fired) {
    if (fired.empty()) return;
    {
        // Logging finishes before the first signal, so a thread woken by an event already finds
        // its entry in the log.
        std::lock_guard<std::mutex> lock(g_logMutex);
        for (const auto& position : fired)
            g_log.push_back({buffer, position.dwOffset, position.hEventNotify});
    }
    for (const auto& position : fired) media::SignalEvent(position.hEventNotify);
}

IDirectSoundNotify* NewNotifyObject(NotifyTarget& target) {
    return new NotifyObject(target);
}

void SplitRegion(uint8_t* ring, DWORD ringBytes, DWORD offset, DWORD bytes, LPVOID* part1,
                 LPDWORD bytes1, LPVOID* part2, LPDWORD bytes2) {
    // The caller must ensure offset is below ringBytes and bytes is at most ringBytes, or the
    // unsigned subtraction wraps. For a 100-byte ring, offset 80 and 50 bytes give 20 at the end
    // and 30 at the start.
    DWORD first = std::min(bytes, ringBytes - offset);
    *part1 = ring + offset;
    *bytes1 = first;
    if (part2) *part2 = bytes > first ? ring : nullptr;
    if (bytes2) *bytes2 = bytes - first;
}

bool IsKnownBufferDescSize(DWORD size) {
    return size == 36 || size == 20 || size == sizeof(DSBUFFERDESC);
}
bool IsKnownCaptureDescSize(DWORD size) {
    return size == 28 || size == 20 || size == sizeof(DSCBUFFERDESC);
}

}  // namespace platform::sound

namespace platform::testing {

std::vector<SoundNotification> SoundNotifications() {
    std::lock_guard<std::mutex> lock(platform::sound::g_logMutex);
    return platform::sound::g_log;
}

void ClearSoundNotifications() {
    std::lock_guard<std::mutex> lock(platform::sound::g_logMutex);
    platform::sound::g_log.clear();
}

}  // namespace platform::testing
