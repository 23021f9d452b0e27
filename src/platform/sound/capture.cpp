// DirectSound capture: enumeration, the capture object and its looping ring.

#include <cstring>
#include <memory>
#include <mutex>

#include "platform/sound/internal/bridge.h"
#include "platform/sound/internal/buffers.h"
#include "platform/sound/internal/devices.h"

namespace platform::sound {

namespace {

// Data comes in from the stream through Deliver and is read by the program through Lock. Methods
// that report a position or hand out data call stream_->Advance() first, so that everything due by
// now is in the ring. Calls into the stream are made without mutex_ held: a clocked stream calls
// Deliver while holding its own lock, so the order is stream lock, then mutex_.
class CaptureBuffer final : public RefCounted<IDirectSoundCaptureBuffer8>,
                            public CaptureSink,
                            public NotifyTarget {
public:
    CaptureBuffer(const WAVEFORMATEX& format, DWORD bytes) : format_(format), ring_(bytes) {}
    // The stream must end while the members Deliver uses are alive. Left to the default order,
    // mutex_ and positions_, declared after stream_, would be destroyed before it.
    ~CaptureBuffer() override { stream_.reset(); }

    // Has to succeed before the buffer is handed out, because the other methods use stream_
    // without a null check.
    bool Open(CaptureDevice& device) {
        stream_ = device.Open(format_, *this);
        return stream_ != nullptr;
    }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        // The notify interface is not one of this class's own, so a separate object serves it and
        // reaches the buffer as a NotifyTarget.
        if (object && iid == IID_IDirectSoundNotify) {
            *object = NewNotifyObject(*this);
            return S_OK;
        }
        return QueryOwn(iid, object,
                        {&IID_IDirectSoundCaptureBuffer, &IID_IDirectSoundCaptureBuffer8});
    }

    HRESULT GetCurrentPosition(LPDWORD capturePosition, LPDWORD readPosition) override {
        if (!capturePosition && !readPosition) return DSERR_INVALIDPARAM;
        // Comes before the lock: Advance can run Deliver on this same thread, and Deliver takes
        // mutex_, which is not recursive.
        stream_->Advance();
        std::lock_guard<std::mutex> lock(mutex_);
        // Turns the running total into a ring offset: with a 1000-byte ring and 2500 bytes
        // captured the cursor is 500. Both cursors get the same value, since bytes can be read as
        // soon as Deliver has copied them.
        DWORD position = DWORD(captured_ % ring_.size());
        if (capturePosition) *capturePosition = position;
        if (readPosition) *readPosition = position;
        return DS_OK;
    }

    HRESULT GetFormat(LPWAVEFORMATEX format, DWORD sizeAllocated, LPDWORD sizeWritten) override {
        if (!format && !sizeWritten) return DSERR_INVALIDPARAM;
        // A null format asks only for the size needed.
        if (!format) {
            *sizeWritten = sizeof(WAVEFORMATEX);
            return DS_OK;
        }
        // A short destination gets a truncated copy, and sizeWritten reports the bytes really
        // copied.
        DWORD size = std::min<DWORD>(sizeAllocated, sizeof(WAVEFORMATEX));
        std::memcpy(format, &format_, size);
        if (sizeWritten) *sizeWritten = size;
        return DS_OK;
    }

    HRESULT GetStatus(LPDWORD status) override {
        if (!status) return DSERR_INVALIDPARAM;
        // Lets a one-shot capture that is due to end do so before its state is read.
        stream_->Advance();
        std::lock_guard<std::mutex> lock(mutex_);
        *status =
            (running_ ? DSCBSTATUS_CAPTURING : 0) | (running_ && looping_ ? DSCBSTATUS_LOOPING : 0);
        return DS_OK;
    }

    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* part1, LPDWORD bytes1, LPVOID* part2,
                 LPDWORD bytes2, DWORD flags) override {
        if (!part1 || !bytes1) return DSERR_INVALIDPARAM;
        DWORD size = DWORD(ring_.size());
        // Replaces only the length; offset still counts, so a non-zero offset gives a region that
        // wraps round the end.
        if (flags & DSCBLOCK_ENTIREBUFFER) bytes = size;
        // A region may cover the whole ring but must start inside it: bytes equal to size passes,
        // offset equal to size does not.
        if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
        stream_->Advance();
        SplitRegion(ring_.data(), size, offset, bytes, part1, bytes1, part2, bytes2);
        return DS_OK;
    }

    HRESULT Start(DWORD flags) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set even when capture already runs, so a second Start can switch looping on or off.
            // captured_ is not reset, so a restart goes on from the old cursor.
            looping_ = (flags & DSCBSTART_LOOPING) != 0;
            if (running_) return DS_OK;
            // Set before the stream starts, because Deliver drops whatever arrives while running_
            // is false. A failed start takes it back.
            running_ = true;
        }
        if (!stream_->Start()) {
            std::lock_guard<std::mutex> lock(mutex_);
            running_ = false;
            return DSERR_GENERIC;
        }
        return DS_OK;
    }

    HRESULT Stop() override {
        // The stream stops first, as a clocked one delivers its last due frames while stopping;
        // with running_ already cleared they would be lost.
        stream_->Stop();
        std::vector<DSBPOSITIONNOTIFY> fired;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A capture that has already ended fires no second set of stop notifications.
            if (!running_) return DS_OK;
            running_ = false;
            positions_.Stopped(fired);
        }
        FireNotifications(static_cast<IDirectSoundCaptureBuffer*>(this), fired);
        return DS_OK;
    }

    // Lock works on the ring's own memory, so there is nothing to copy back.
    HRESULT Unlock(LPVOID part1, DWORD, LPVOID, DWORD) override {
        return part1 ? DS_OK : DSERR_INVALIDPARAM;
    }

    // CaptureSink
    void Deliver(const uint8_t* bytes, size_t count) override {
        // Collected under the lock and fired once it is released, so a thread woken by them does
        // not find mutex_ still held.
        std::vector<DSBPOSITIONNOTIFY> fired;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!running_) return;
            uint64_t size = ring_.size();
            uint64_t from = captured_;
            // A one-shot capture takes only what fits before the end: at 900 of 1000 bytes, a
            // delivery of 300 is cut to 100.
            if (!looping_) count = std::min<uint64_t>(count, size - captured_ % size);
            // Splits the copy at the end of the ring. When looping at 900 of 1000, 300 bytes
            // become 100 at offset 900 and 200 at offset 0.
            for (size_t done = 0; done < count;) {
                size_t at = size_t(captured_ % size);
                size_t n = std::min<size_t>(count - done, size - at);
                std::memcpy(ring_.data() + at, bytes + done, n);
                done += n;
                captured_ += n;
            }
            // Takes running totals rather than cursors, so a full lap still differs from no
            // movement.
            positions_.Crossed(from, captured_, DWORD(size), fired);
            // The last test matters for an empty delivery at cursor 0, which would otherwise look
            // like reaching the end.
            if (!looping_ && captured_ % size == 0 && captured_ > from) {
                // A one-shot capture stops at the end of its buffer, cursor back at 0.
                running_ = false;
                positions_.Stopped(fired);
            }
        }
        FireNotifications(static_cast<IDirectSoundCaptureBuffer*>(this), fired);
    }

    // NotifyTarget
    HRESULT SetPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Positions can change only while capture is stopped.
        if (running_) return DSERR_INVALIDCALL;
        return positions_.Set(count, positions, DWORD(ring_.size()));
    }
    IUnknown* Owner() override { return static_cast<IDirectSoundCaptureBuffer8*>(this); }

private:
    const WAVEFORMATEX format_;
    // Never resized after construction, so its size can be read without the lock and pointers from
    // Lock stay valid for the buffer's life.
    std::vector<uint8_t> ring_;
    std::unique_ptr<Stream> stream_;
    std::mutex mutex_;  // guards the fields below and writes into ring_
    bool running_ = false;
    bool looping_ = false;
    uint64_t captured_ = 0;  // bytes captured since creation
    NotificationPositions positions_;
};

class Capture final : public RefCounted<IDirectSoundCapture> {
public:
    explicit Capture(std::shared_ptr<CaptureDevice> device) : device_(std::move(device)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryOwn(iid, object, {&IID_IDirectSoundCapture});
    }

    HRESULT CreateCaptureBuffer(LPCDSCBUFFERDESC desc, IDirectSoundCaptureBuffer** buffer,
                                LPUNKNOWN outer) override {
        if (!buffer) return DSERR_INVALIDPARAM;
        *buffer = nullptr;
        if (outer) return DSERR_NOAGGREGATION_VALUE;
        if (!desc || !IsKnownCaptureDescSize(desc->dwSize) || !desc->lpwfxFormat)
            return DSERR_INVALIDPARAM;
        // The effect fields are read only when dwSize says the caller's structure has them.
        // Effects are refused.
        if (desc->dwSize >= 28 && (desc->dwFXCount != 0 || desc->lpDSCFXDesc))
            return DSERR_INVALIDPARAM;
        const WAVEFORMATEX& format = *desc->lpwfxFormat;
        if (!IsPlainPcm(format)) return DSERR_BADFORMAT;
        // The size must be a whole number of frames: 16-bit stereo has 4-byte frames, so 1002
        // bytes fail. IsPlainPcm has already ruled out a zero nBlockAlign, which would make the
        // remainder undefined.
        if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX ||
            desc->dwBufferBytes % format.nBlockAlign != 0)
            return DSERR_INVALIDPARAM;
        if (!device_->SupportsFormat(format)) return DSERR_BADFORMAT;
        WAVEFORMATEX copy = format;
        // Only the fixed header was copied, so it must not announce extra bytes behind it.
        copy.cbSize = 0;
        auto* created = new CaptureBuffer(copy, desc->dwBufferBytes);
        if (!created->Open(*device_)) {
            created->Release();
            return DSERR_BADFORMAT;
        }
        *buffer = created;
        return DS_OK;
    }

private:
    static constexpr HRESULT DSERR_NOAGGREGATION_VALUE = HRESULT(0x80040110L);
    std::shared_ptr<CaptureDevice> device_;
};

}  // namespace

}  // namespace platform::sound

using namespace platform::sound;

HRESULT WINAPI DirectSoundCaptureEnumerateW(LPDSENUMCALLBACKW callback, LPVOID context) {
    if (!callback) return DSERR_INVALIDPARAM;
    auto devices = ListCaptureDevices();
    // Without devices the callback is not called at all, not even for the primary entry.
    if (devices.empty()) return DS_OK;
    // The null GUID stands for the default; passed to DirectSoundCaptureCreate, it selects the
    // first listed device.
    if (!callback(nullptr, u"Primary Sound Capture Driver", u"", context)) return DS_OK;
    for (auto& entry : devices) {
        // The program keeps the GUID pointer; it is stable and never written through.
        if (!callback(const_cast<LPGUID>(entry.guid), entry.description.c_str(),
                      entry.module.c_str(), context))
            break;
    }
    return DS_OK;
}

HRESULT WINAPI DirectSoundCaptureEnumerateA(LPDSENUMCALLBACKA callback, LPVOID context) {
    if (!callback) return DSERR_INVALIDPARAM;
    auto devices = ListCaptureDevices();
    if (devices.empty()) return DS_OK;
    if (!callback(nullptr, "Primary Sound Capture Driver", "", context)) return DS_OK;
    for (auto& entry : devices) {
        std::string description, module;
        // Code units below 0x100 become one byte and others a question mark: 0xE9 is kept, 0x20AC
        // is replaced. The strings live only for one callback.
        for (char16_t c : entry.description) description += c < 0x100 ? char(c) : '?';
        for (char16_t c : entry.module) module += c < 0x100 ? char(c) : '?';
        if (!callback(const_cast<LPGUID>(entry.guid), description.c_str(), module.c_str(), context))
            break;
    }
    return DS_OK;
}

HRESULT WINAPI DirectSoundCaptureCreate(LPCGUID device, LPDIRECTSOUNDCAPTURE* capture,
                                        LPUNKNOWN outer) {
    if (!capture) return DSERR_INVALIDPARAM;
    *capture = nullptr;
    if (outer) return DSERR_INVALIDPARAM;
    // A failed search also leaves its reason for LastDeviceFailure.
    auto found = FindCaptureDevice(device);
    if (!found) return DSERR_NODRIVER;
    *capture = new Capture(std::move(found));
    return DS_OK;
}

HRESULT WINAPI DirectSoundCaptureCreate8(LPCGUID device, LPDIRECTSOUNDCAPTURE8* capture,
                                         LPUNKNOWN outer) {
    return DirectSoundCaptureCreate(device, capture, outer);
}
