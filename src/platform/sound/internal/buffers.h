// Pieces shared by the DirectSound playback and capture buffers: reference
// counting, position notifications and the IDirectSoundNotify object.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/win32/sound.h"

namespace platform::sound {

bool IsUnknownIid(REFIID iid);

template <class Interface>
class RefCounted : public Interface {
public:
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    // Hands out this object, with a reference, for IUnknown and the given
    // interfaces; null and E_NOINTERFACE for any other.
    HRESULT QueryOwn(REFIID iid, void** object, std::initializer_list<const IID*> own) {
        if (!object) return E_POINTER;
        *object = nullptr;
        bool known = IsUnknownIid(iid);
        for (const IID* id : own) known = known || iid == *id;
        if (!known) return E_NOINTERFACE;
        AddRef();
        *object = static_cast<Interface*>(this);
        return S_OK;
    }

private:
    std::atomic<ULONG> references_{1};
};

// A buffer's notification positions.  Not locked: the owning buffer guards it.
class NotificationPositions {
public:
    // DSERR_INVALIDPARAM for an offset outside the buffer (other than
    // DSBPN_OFFSETSTOP) or a null event.
    HRESULT Set(DWORD count, LPCDSBPOSITIONNOTIFY positions, DWORD bufferBytes);
    // Appends, in the order the cursor reaches them, the positions whose byte
    // lies in the absolute byte range [from, to) of a ring of `bufferBytes`.
    void Crossed(uint64_t from, uint64_t to, DWORD bufferBytes,
                 std::vector<DSBPOSITIONNOTIFY>& out) const;
    void Stopped(std::vector<DSBPOSITIONNOTIFY>& out) const;

private:
    std::vector<DSBPOSITIONNOTIFY> positions_;
};

// Signals the events and records them for tests.  Called without buffer locks.
void FireNotifications(const void* buffer, const std::vector<DSBPOSITIONNOTIFY>& fired);

// What an IDirectSoundNotify object sets positions on.
class NotifyTarget {
public:
    virtual HRESULT SetPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) = 0;
    virtual IUnknown* Owner() = 0;

protected:
    ~NotifyTarget() = default;
};

// The notify interface of a buffer; holds a reference on its buffer.
IDirectSoundNotify* NewNotifyObject(NotifyTarget& target);

// The region(s) of a ring that [offset, offset + bytes) covers.
void SplitRegion(uint8_t* ring, DWORD ringBytes, DWORD offset, DWORD bytes, LPVOID* part1,
                 LPDWORD bytes1, LPVOID* part2, LPDWORD bytes2);

// Accepted sizes of the description structures: the 32-bit process's values
// and our own.
bool IsKnownBufferDescSize(DWORD size);
bool IsKnownCaptureDescSize(DWORD size);

}  // namespace platform::sound
