// DirectSound playback: the device object and its secondary buffers, whose
// play cursor is moved by the output stream pulling bytes.

#include "platform/sound/internal/playback.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/sound/internal/buffers.h"
#include "platform/sound/internal/devices.h"

namespace platform::sound {

namespace {

#define DSERR_CONTROLUNAVAIL_VALUE ((HRESULT)0x8878001EL)

// A secondary buffer: the client fills ring_ between Lock and Unlock, and the stream drains it
// through Pull, which advances played_. Pull may run on another thread, so both sides share state
// under mutex_. Stream calls, event signalling and the end hook happen with mutex_ released.
class SoundBuffer final : public RefCounted<IDirectSoundBuffer8>,
                          public PlaybackSource,
                          public NotifyTarget {
public:
    // 8-bit PCM is unsigned with its midpoint at 0x80, whereas 16-bit silence is 0, so a fresh
    // buffer is silent in either format.
    SoundBuffer(const WAVEFORMATEX& format, DWORD bytes, DWORD flags)
        : format_(format), ring_(bytes, format.wBitsPerSample == 8 ? 0x80 : 0), flags_(flags) {}
    // The stream goes first, while everything Pull uses still exists. By declaration order alone,
    // mutex_, positions_, endHook_ and locked_ would be destroyed before it.
    ~SoundBuffer() override { stream_.reset(); }

    // Must succeed before any other use, because Play, Stop and Advance dereference stream_
    // without a check.
    bool Open(PlaybackDevice& device) {
        stream_ = device.Open(format_, *this);
        return stream_ != nullptr;
    }

    // The hook runs when a one-shot buffer reaches its end, not when Stop is called.
    void SetEndHook(std::function<void()> hook) {
        std::lock_guard<std::mutex> lock(mutex_);
        endHook_ = std::move(hook);
    }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        // Only a buffer created with the position-notify flag hands out the notify interface here.
        if (object && iid == IID_IDirectSoundNotify && (flags_ & DSBCAPS_CTRLPOSITIONNOTIFY)) {
            *object = NewNotifyObject(*this);
            return S_OK;
        }
        return QueryOwn(iid, object, {&IID_IDirectSoundBuffer, &IID_IDirectSoundBuffer8});
    }

    HRESULT GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) override {
        if (!playCursor && !writeCursor) return DSERR_INVALIDPARAM;
        // Called before locking: Pull takes mutex_ itself, and a std::mutex cannot be locked again
        // by the thread that holds it.
        Advance();
        std::lock_guard<std::mutex> lock(mutex_);
        DWORD position = DWORD(played_ % ring_.size());
        // Bytes already handed to the device may be overwritten at once.
        if (playCursor) *playCursor = position;
        if (writeCursor) *writeCursor = position;
        return DS_OK;
    }

    HRESULT GetStatus(LPDWORD status) override {
        if (!status) return DSERR_INVALIDPARAM;
        Advance();
        // Looping is reported only while playing, although looping_ keeps its value after a stop.
        std::lock_guard<std::mutex> lock(mutex_);
        *status =
            (playing_ ? DSBSTATUS_PLAYING : 0) | (playing_ && looping_ ? DSBSTATUS_LOOPING : 0);
        return DS_OK;
    }

    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* part1, LPDWORD bytes1, LPVOID* part2,
                 LPDWORD bytes2, DWORD flags) override {
        if (!part1 || !bytes1) return DSERR_INVALIDPARAM;
        DWORD size = DWORD(ring_.size());
        // The flag replaces the caller's offset with the current cursor, the same value
        // GetCurrentPosition reports as the write cursor.
        if (flags & DSBLOCK_FROMWRITECURSOR) {
            std::lock_guard<std::mutex> lock(mutex_);
            offset = DWORD(played_ % size);
        }
        // Only the length is overridden, so the region still begins at offset and may wrap: with
        // 1000 bytes and offset 300, the parts are 700 and 300 bytes.
        if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
        if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
        SplitRegion(ring_.data(), size, offset, bytes, part1, bytes1, part2, bytes2);
        // Until Unlock the region is the caller's: the device plays silence
        // in its place rather than read bytes being written.
        std::lock_guard<std::mutex> lock(mutex_);
        locked_.push_back(LockedRegion{*part1, offset, *bytes1});
        // A wrapped part always starts at ring offset 0. It is recorded only if the caller
        // received both its pointer and its length.
        if (part2 && *part2 && bytes2 && *bytes2)
            locked_.push_back(LockedRegion{*part2, 0, *bytes2});
        return DS_OK;
    }

    HRESULT Play(DWORD reserved, DWORD, DWORD flags) override {
        if (reserved != 0) return DSERR_INVALIDPARAM;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // On a buffer that is already playing, Play changes just the loop mode; the cursor and
            // the stream carry on undisturbed.
            looping_ = (flags & DSBPLAY_LOOPING) != 0;
            if (playing_) return DS_OK;
            // Set before the stream starts, since Pull delivers nothing but silence while playing_
            // is false. A failed start takes it back.
            playing_ = true;
        }
        if (!stream_->Start()) {
            std::lock_guard<std::mutex> lock(mutex_);
            playing_ = false;
            return DSERR_GENERIC;
        }
        return DS_OK;
    }

    HRESULT SetCurrentPosition(DWORD position) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (position >= ring_.size()) return DSERR_INVALIDPARAM;
        // Replaces the position within the lap and keeps the lap count: with 1000 bytes, 3250 and
        // position 100 become 3100. Offsets jumped over fire no events, because crossings are
        // computed from the bytes Pull consumes.
        played_ = played_ - played_ % ring_.size() + position;
        return DS_OK;
    }

    HRESULT SetVolume(LONG volume) override {
        if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL_VALUE;
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(mutex_);
        volume_ = volume;
        return DS_OK;
    }

    HRESULT GetVolume(LPLONG volume) override {
        if (!volume) return DSERR_INVALIDPARAM;
        if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL_VALUE;
        std::lock_guard<std::mutex> lock(mutex_);
        *volume = volume_;
        return DS_OK;
    }

    HRESULT Stop() override {
        // Done without mutex_, so a Pull in progress can still take the lock and finish.
        stream_->Stop();
        std::vector<DSBPOSITIONNOTIFY> fired;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A one-shot buffer that ran out has already reported its stop entries in Pull;
            // returning here keeps them from firing twice.
            if (!playing_) return DS_OK;
            playing_ = false;
            positions_.Stopped(fired);
        }
        FireNotifications(static_cast<IDirectSoundBuffer*>(this), fired);
        return DS_OK;
    }

    HRESULT Unlock(LPVOID part1, DWORD, LPVOID part2, DWORD) override {
        if (!part1) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(mutex_);
        // Regions are matched by start address alone and the byte counts are ignored. The pointers
        // must be the ones Lock returned, otherwise the region stays locked and keeps playing as
        // silence.
        std::erase_if(locked_, [&](const LockedRegion& region) {
            return region.start == part1 || (part2 && region.start == part2);
        });
        return DS_OK;
    }

    // PlaybackSource: runs on the stream's thread or the clock's.
    void Pull(uint8_t* bytes, size_t count) override {
        std::vector<DSBPOSITIONNOTIFY> fired;
        std::function<void()> ended;
        size_t done = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            uint64_t size = ring_.size();
            uint64_t from = played_;
            // Each turn copies at most up to the end of the ring. With 1000 bytes, the cursor at
            // 900 and 300 requested, a looping buffer gives 100 bytes and then 200 from the start;
            // a one-shot buffer gives 100 and stops.
            while (playing_ && done < count) {
                size_t at = size_t(played_ % size);
                size_t n = std::min<size_t>(count - done, size - at);
                CopyUnlocked(bytes + done, at, n);
                Attenuate(bytes + done, n);
                done += n;
                played_ += n;
                // Because n never passes the ring's end, played_ lands exactly on a multiple of
                // size and the equality test cannot miss the end.
                if (!looping_ && played_ % size == 0) {
                    // A one-shot buffer stops at its end with the cursor back at 0.
                    playing_ = false;
                    // Crossed offsets are collected ahead of the stop entries, so events fire in
                    // that order.
                    positions_.Crossed(from, played_, DWORD(size), fired);
                    positions_.Stopped(fired);
                    ended = endHook_;
                    // Leaves an empty range for the Crossed call after the loop, which would
                    // otherwise report the same offsets again.
                    from = played_;
                }
            }
            positions_.Crossed(from, played_, DWORD(size), fired);
        }
        // Fills whatever the ring did not supply, so the device always gets count bytes, all
        // silence if the buffer is not playing.
        std::memset(bytes + done, format_.wBitsPerSample == 8 ? 0x80 : 0, count - done);
        FireNotifications(static_cast<IDirectSoundBuffer*>(this), fired);
        // Runs on a copy taken under the lock, with mutex_ released, so the hook can call back
        // into this buffer.
        if (ended) ended();
    }

    // NotifyTarget
    HRESULT SetPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // The list can be changed only while stopped; offsets are then checked against the ring
        // size.
        if (playing_) return DSERR_INVALIDCALL;
        return positions_.Set(count, positions, DWORD(ring_.size()));
    }
    IUnknown* Owner() override { return static_cast<IDirectSoundBuffer8*>(this); }

    void Advance() { stream_->Advance(); }

private:
    struct LockedRegion {
        void* start;  // as Lock handed it out, the key of Unlock
        DWORD offset;
        DWORD bytes;
    };

    // ring_[at, at + n) to out, silence where a region is locked.  Caller
    // holds mutex_.
    void CopyUnlocked(uint8_t* out, size_t at, size_t n) const {
        const size_t end = at + n;
        while (at < end) {
            // The first locked byte at or after at, and where its region ends.
            size_t lockedFrom = end, lockedTo = end;
            // Finds the earliest locked stretch in the range. For bytes 0 to 100 with 40 to 60
            // locked, the outer loop copies 40, writes 20 of silence, then copies the last 40.
            // With nothing locked, both marks stay at end and one copy does it all. Overlapping
            // regions are handled by further turns.
            for (const LockedRegion& region : locked_) {
                const size_t from = std::max<size_t>(at, region.offset);
                const size_t to = std::min<size_t>(end, size_t(region.offset) + region.bytes);
                if (from < to && from < lockedFrom) {
                    lockedFrom = from;
                    lockedTo = to;
                }
            }
            std::memcpy(out, ring_.data() + at, lockedFrom - at);
            std::memset(out + (lockedFrom - at), format_.wBitsPerSample == 8 ? 0x80 : 0,
                        lockedTo - lockedFrom);
            out += lockedTo - at;
            at = lockedTo;
        }
    }

    // The volume (hundredths of a decibel, 0 = unchanged, DSBVOLUME_MIN =
    // silence) applied to samples on their way to the device.  Caller holds mutex_.
    void Attenuate(uint8_t* bytes, size_t count) const {
        if (volume_ >= 0) return;
        // Dividing by 2000 turns hundredths of a decibel into an amplitude exponent: -600 gives
        // 10^-0.3, about 0.5. The minimum is forced to exactly 0.
        double gain = volume_ <= DSBVOLUME_MIN ? 0.0 : std::pow(10.0, volume_ / 2000.0);
        // 8-bit samples are scaled around their midpoint of 128: at gain 0.5, byte 228 is 100
        // above it and becomes 178.
        if (format_.wBitsPerSample == 8) {
            for (size_t i = 0; i < count; ++i)
                bytes[i] = uint8_t(std::lround((int(bytes[i]) - 128) * gain) + 128);
            return;
        }
        // 16-bit little-endian; a split sample cannot occur as counts are whole frames.
        for (size_t i = 0; i + 1 < count; i += 2) {
            int16_t sample = int16_t(uint16_t(bytes[i] | (bytes[i + 1] << 8)));
            // The gain never exceeds 1 here, so the rounded result fits in 16 bits without
            // clamping.
            auto scaled = uint16_t(int16_t(std::lround(sample * gain)));
            bytes[i] = uint8_t(scaled & 0xFF);
            bytes[i + 1] = uint8_t(scaled >> 8);
        }
    }

    const WAVEFORMATEX format_;
    // Never resized after construction, so pointers handed out by Lock stay valid for the buffer's
    // lifetime and its size can be read without mutex_.
    std::vector<uint8_t> ring_;
    const DWORD flags_;
    std::unique_ptr<Stream> stream_;
    std::mutex mutex_;  // guards the fields below and reads of ring_ by the stream
    bool playing_ = false;
    bool looping_ = false;
    uint64_t played_ = 0;  // absolute play position; its remainder is the cursor
    LONG volume_ = 0;
    NotificationPositions positions_;
    std::function<void()> endHook_;
    std::vector<LockedRegion> locked_;  // regions between Lock and Unlock
};

// The device object: it validates descriptors and creates buffers whose streams are opened on the
// shared device_.
class DirectSound final : public RefCounted<IDirectSound8> {
public:
    explicit DirectSound(std::shared_ptr<PlaybackDevice> device) : device_(std::move(device)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryOwn(iid, object, {&IID_IDirectSound8});
    }

    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, IDirectSoundBuffer** buffer,
                              LPUNKNOWN outer) override {
        if (!buffer) return DSERR_INVALIDPARAM;
        *buffer = nullptr;
        if (outer) return DSERR_INVALIDPARAM;
        if (!desc || !IsKnownBufferDescSize(desc->dwSize)) return DSERR_INVALIDPARAM;
        // The primary buffer is never used: only secondary buffers exist here.
        if ((desc->dwFlags & DSBCAPS_PRIMARYBUFFER) || !desc->lpwfxFormat)
            return DSERR_INVALIDPARAM;
        const WAVEFORMATEX& format = *desc->lpwfxFormat;
        if (!IsPlainPcm(format)) return DSERR_BADFORMAT;
        if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX ||
            desc->dwBufferBytes % format.nBlockAlign != 0)
            return DSERR_INVALIDPARAM;
        if (!device_->SupportsFormat(format)) return DSERR_BADFORMAT;
        WAVEFORMATEX copy = format;
        // Only the fixed structure is copied, so the copy must not announce extra format bytes
        // behind it.
        copy.cbSize = 0;
        auto* created = new SoundBuffer(copy, desc->dwBufferBytes, desc->dwFlags);
        if (!created->Open(*device_)) {
            // The buffer is reference-counted, so a failed one is dropped through Release rather
            // than delete.
            created->Release();
            return DSERR_GENERIC;
        }
        *buffer = created;
        return DS_OK;
    }

    HRESULT SetCooperativeLevel(HWND, DWORD level) override {
        // The level is range-checked but not stored, and the window is ignored.
        return (level >= DSSCL_NORMAL && level <= 3) ? DS_OK : DSERR_INVALIDPARAM;
    }

private:
    std::shared_ptr<PlaybackDevice> device_;
};

}  // namespace

void SetBufferEndHook(IDirectSoundBuffer* buffer, std::function<void()> hook) {
    // The casts are unchecked: buffer must be non-null and come from CreateSoundBuffer, as any
    // other implementation would be undefined behaviour.
    static_cast<SoundBuffer*>(static_cast<IDirectSoundBuffer8*>(buffer))
        ->SetEndHook(std::move(hook));
}

}  // namespace platform::sound

using namespace platform::sound;

HRESULT WINAPI DirectSoundCreate8(LPCGUID device, LPDIRECTSOUND8* sound, LPUNKNOWN outer) {
    if (!sound) return DSERR_INVALIDPARAM;
    *sound = nullptr;
    // The output is already null by now, so every later failure leaves the caller with a null
    // pointer.
    if (outer) return DSERR_INVALIDPARAM;
    if (device) return DSERR_NODRIVER;  // only the default output device exists
    auto found = DefaultPlaybackDevice();
    if (!found) return DSERR_NODRIVER;
    *sound = new DirectSound(std::move(found));
    return DS_OK;
}
