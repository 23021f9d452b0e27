// The DirectMusic objects of the platform, as the performance and the loader
// see each other's inside.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/midi/internal/backend.h"
#include "platform/midi/internal/smf.h"

namespace platform::midi::internal {

// Reference counting shared by all objects; starts at one for the creator.
template <class... Interfaces>
class ComObject : public Interfaces... {
public:
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        // The count goes into a local because references_ must not be read once delete this has
        // run. The atomic decrement yields zero to exactly one caller, so two threads releasing
        // together cannot both delete.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    // Protected, so that outside code ends an object through Release, and virtual, so that delete
    // this in the base reaches the derived destructor.
    virtual ~ComObject() = default;

private:
    std::atomic<ULONG> references_{1};
};

// Hands out interface iid of an object when it is one of the given pairs.
struct InterfaceEntry {
    const IID* iid;
    IUnknown* pointer;
};
HRESULT QueryFrom(std::initializer_list<InterfaceEntry> entries, REFIID iid, void** object);

class ClockImpl final : public ComObject<IReferenceClock> {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override;
    HRESULT GetTime(REFERENCE_TIME* time) override;
};

class BufferImpl final : public ComObject<IDirectMusicBuffer> {
public:
    explicit BufferImpl(DWORD capacityBytes) : capacityBytes_(capacityBytes) {}
    HRESULT QueryInterface(REFIID iid, void** object) override;
    HRESULT ResetReadPtr() override;
    HRESULT GetNextEvent(REFERENCE_TIME* time, LPDWORD channelGroup, LPDWORD length,
                         LPBYTE* data) override;
    HRESULT GetUsedBytes(LPDWORD usedBytes) override;
    HRESULT Flush() override;

    // Each event takes its header and its data rounded up to 8 bytes, as the
    // packed buffer format does; false when it does not fit any more.
    bool Append(REFERENCE_TIME time, DWORD channelGroup, const uint8_t* bytes, size_t length);

private:
    struct Event {
        REFERENCE_TIME time;
        DWORD channelGroup;
        std::vector<uint8_t> bytes;
    };
    static DWORD Cost(size_t length);
    DWORD capacityBytes_;
    DWORD usedBytes_ = 0;
    std::vector<Event> events_;
    size_t readIndex_ = 0;
};

// One count serves both interfaces, as ComObject's AddRef and Release override those of each base.
// The two base subobjects can have different addresses, so convert to the interface with
// static_cast before comparing pointers, as PerformanceImpl::RemovePort does.
class PortImpl final : public ComObject<IDirectMusicPort, IKsControl> {
public:
    PortImpl(std::shared_ptr<Backend> backend, PortDescription description, DWORD channelGroups);
    HRESULT QueryInterface(REFIID iid, void** object) override;
    HRESULT Activate(BOOL active) override;
    HRESULT Read(IDirectMusicBuffer* buffer) override;
    HRESULT GetCaps(LPDMUS_PORTCAPS caps) override;
    HRESULT KsProperty(PKSPROPERTY property, ULONG propertyLength, LPVOID data, ULONG dataLength,
                       ULONG* bytesReturned) override;

    // Read without a lock: description_ and channelGroups_ stand above mutex_ and so outside what
    // it guards. The reference is good for as long as the caller holds the port.
    const PortDescription& Description() const { return description_; }
    DWORD ChannelGroups() const { return channelGroups_; }
    // Output: hands one message to the device when the port is active.
    bool Send(const uint8_t* bytes, size_t length, REFERENCE_TIME time);

private:
    ~PortImpl() override;
    // Keeps its own copy of the bytes, because the pointer passed to an InputHandler is lent for
    // the call; the loopback backend passes the data of a local event.
    struct Received {
        REFERENCE_TIME time;
        std::vector<uint8_t> bytes;
    };
    std::shared_ptr<Backend> backend_;
    PortDescription description_;
    DWORD channelGroups_;
    std::mutex mutex_;  // guards everything below
    bool active_ = false;
    std::unique_ptr<OutputConnection> output_;
    // Destroying the connection waits for a running handler, so it must not happen under mutex_ if
    // that handler takes mutex_ as well.
    std::unique_ptr<InputConnection> input_;
    std::deque<Received> received_;
};

HRESULT FillPortCaps(const PortDescription& port, LPDMUS_PORTCAPS caps);

// Has no data members, so instances are interchangeable and PerformanceImpl::Init can simply make
// one when the caller brings none.
class DirectMusicImpl final : public ComObject<IDirectMusic8> {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override;
    HRESULT EnumPort(DWORD index, LPDMUS_PORTCAPS caps) override;
    HRESULT CreatePort(REFCLSID portGuid, LPDMUS_PORTPARAMS params, IDirectMusicPort** port,
                       LPUNKNOWN outer) override;
    HRESULT CreateMusicBuffer(LPDMUS_BUFFERDESC desc, IDirectMusicBuffer** buffer,
                              LPUNKNOWN outer) override;
    HRESULT GetMasterClock(LPGUID clockGuid, IReferenceClock** clock) override;
    HRESULT SetDirectSound(IUnknown* directSound, HWND window) override;
};

// PlaySegmentEx reads the song and the start point once and turns them into pending events. A
// later SetSong or SetStartPoint therefore affects the next play, not one already running.
class SegmentImpl final : public ComObject<IDirectMusicSegment8> {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override;
    HRESULT SetParam(REFGUID type, DWORD groupBits, DWORD index, MUSIC_TIME time,
                     void* data) override;
    HRESULT SetStartPoint(MUSIC_TIME start) override;
    HRESULT GetLength(MUSIC_TIME* length) override;
    HRESULT Download(IUnknown* performanceOrPath) override;
    HRESULT Unload(IUnknown* performanceOrPath) override;

    void SetSong(std::shared_ptr<const SmfSong> song);
    std::shared_ptr<const SmfSong> Song();
    MUSIC_TIME StartPoint();

private:
    std::mutex mutex_;
    // Const and shared, so a reader can walk the events without mutex_ while another song is put
    // in place. Null until SetSong; playing such a segment ends at once.
    std::shared_ptr<const SmfSong> song_;
    MUSIC_TIME startPoint_ = 0;
};

// One is made for each PlaySegmentEx call. Its address is what lets IsPlaying and Stop tell apart
// several plays of the same segment. start_ does not change after construction, so no lock is
// needed.
class SegmentStateImpl final : public ComObject<IDirectMusicSegmentState8> {
public:
    explicit SegmentStateImpl(MUSIC_TIME start) : start_(start) {}
    HRESULT QueryInterface(REFIID iid, void** object) override;
    HRESULT GetStartTime(MUSIC_TIME* start) override;

private:
    MUSIC_TIME start_;
};

// Init must come first; the playing and routing methods answer DMUS_E_NOT_INIT before it and after
// CloseDown. Methods ending in Locked expect the caller to hold mutex_. Due messages are sent by
// whichever thread pumps first, the scheduler or a caller.
class PerformanceImpl final : public ComObject<IDirectMusicPerformance8> {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override;
    HRESULT Init(IDirectMusic** directMusic, IUnknown* directSound, HWND window) override;
    HRESULT AddPort(IDirectMusicPort* port) override;
    HRESULT RemovePort(IDirectMusicPort* port) override;
    HRESULT AssignPChannelBlock(DWORD block, IDirectMusicPort* port, DWORD group) override;
    HRESULT IsPlaying(IDirectMusicSegment* segment, IDirectMusicSegmentState* state) override;
    HRESULT Stop(IDirectMusicSegment* segment, IDirectMusicSegmentState* state, MUSIC_TIME stopTime,
                 DWORD flags) override;
    HRESULT CloseDown() override;
    HRESULT AllocPMsg(ULONG bytes, DMUS_PMSG** message) override;
    HRESULT FreePMsg(DMUS_PMSG* message) override;
    HRESULT SendPMsg(DMUS_PMSG* message) override;
    HRESULT GetTime(REFERENCE_TIME* now, MUSIC_TIME* musicNow) override;
    HRESULT PlaySegmentEx(IUnknown* source, WCHAR* segmentName, IUnknown* transition, DWORD flags,
                          LONGLONG startTime, IDirectMusicSegmentState** state, IUnknown* from,
                          IUnknown* audioPath) override;

private:
    ~PerformanceImpl() override;

    // The channel to play on is pchannel; the low four bits of bytes[0] are replaced when the
    // message is delivered.
    struct Pending {
        DWORD pchannel;
        uint8_t bytes[3];
        uint8_t length;
        uint64_t play;  // 0 for messages sent with SendPMsg
    };
    struct Play {
        IDirectMusicSegment* segment;  // both held with a reference
        IDirectMusicSegmentState* state;
        REFERENCE_TIME end;
        // Must equal the number of pending_ entries that carry this play's id, since a play ends
        // by itself only at zero and EndPlayLocked skips its search of pending_ at zero.
        size_t pending = 0;
        std::set<std::pair<DWORD, uint8_t>> sounding;  // pchannel, key
    };
    struct Route {
        PortImpl* port;  // held with a reference by ports_
        DWORD group;
    };

    void SchedulerLoop();
    // Delivers everything due by now; ends plays that are over.  Holds mutex_.
    void PumpLocked(REFERENCE_TIME now);
    // Calls PortImpl::Send with mutex_ held, so a port's Send must not call back into the
    // performance.
    void DeliverLocked(const Pending& event, REFERENCE_TIME time);
    // Erases the play, which invalidates the iterator; loops over plays_ take the next position
    // before calling.
    void EndPlayLocked(std::map<uint64_t, Play>::iterator play, REFERENCE_TIME now,
                       bool silenceNotes);
    // Lets go of the lock in the middle and takes it again before returning, so nothing read from
    // the members before the call still holds after it.
    void CloseDownLocked(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;  // guards everything below; the scheduler thread takes it to deliver
    std::condition_variable wake_;
    bool initialised_ = false;
    bool quit_ = false;
    std::thread scheduler_;
    IDirectMusic* directMusic_ = nullptr;
    // The zero point of the performance's music time.
    REFERENCE_TIME initTime_ = 0;
    std::vector<PortImpl*> ports_;
    std::map<DWORD, Route> routes_;  // by pchannel block
    std::map<std::pair<REFERENCE_TIME, uint64_t>, Pending> pending_;
    // Second half of the pending_ key: messages due at the same time keep the order in which they
    // were queued, and no two keys are equal.
    uint64_t sequence_ = 0;
    std::map<uint64_t, Play> plays_;
    // Raised before use, so play ids start at 1 and 0 stays free for SendPMsg messages.
    uint64_t lastPlay_ = 0;
};

class LoaderImpl final : public ComObject<IDirectMusicLoader8> {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override;
    HRESULT EnableCache(REFGUID objectClass, BOOL enable) override;
    HRESULT ReleaseObjectByUnknown(IUnknown* object) override;
    HRESULT LoadObjectFromFile(REFGUID objectClass, REFIID iid, WCHAR* path,
                               void** object) override;

private:
    // cache_ holds raw pointers, which do not release themselves; the references have to be given
    // back before the map goes.
    ~LoaderImpl() override;
    std::mutex mutex_;
    bool cacheSegments_ = true;
    std::map<std::string, SegmentImpl*> cache_;  // by file path, each held with a reference
};

}  // namespace platform::midi::internal
