// The performance: our own scheduler of segment events and performance
// messages against the master clock, routed to ports by performance channel.
#include <chrono>
#include <cstdlib>

#include "platform/midi/internal/clock.h"
#include "platform/midi/internal/objects.h"

namespace platform::midi::internal {

namespace {
// Music time of the performance's own GetTime, at a fixed 120 quarter notes
// a minute: reference units per DMUS_PPQ tick.
constexpr double kReferencePerMusicTick = 5'000'000.0 / DMUS_PPQ;
// How long the scheduler sleeps at most; under the manual clock, how often it
// looks at the clock.
constexpr auto kLongestSleep = std::chrono::milliseconds(50);
constexpr auto kManualClockPoll = std::chrono::milliseconds(1);
}  // namespace

// The scheduler thread uses this object without holding a reference, so it has to be joined before
// the members go. CloseDownLocked does that and returns with the lock held again, which is
// released while mutex_ still exists.
PerformanceImpl::~PerformanceImpl() {
    std::unique_lock<std::mutex> lock(mutex_);
    CloseDownLocked(lock);
}

HRESULT PerformanceImpl::QueryInterface(REFIID iid, void** object) {
    return QueryFrom({{&IID_IUnknown, this},
                      {&IID_IDirectMusicPerformance, this},
                      {&IID_IDirectMusicPerformance8, this}},
                     iid, object);
}

// directMusic works both ways: a non-null *directMusic is adopted with a reference of our own,
// while a null one receives a new object. The new object's first reference belongs to the
// performance and the AddRef is for the caller. A null directMusic is allowed too, and then the
// object stays private.
HRESULT PerformanceImpl::Init(IDirectMusic** directMusic, IUnknown* directSound, HWND window) {
    if (directSound != nullptr || window != nullptr) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(mutex_);
    if (initialised_) return DMUS_E_ALREADY_INITED;
    if (directMusic != nullptr && *directMusic != nullptr) {
        if (dynamic_cast<DirectMusicImpl*>(*directMusic) == nullptr) return E_INVALIDARG;
        directMusic_ = *directMusic;
        directMusic_->AddRef();
    } else {
        directMusic_ = new DirectMusicImpl;
        if (directMusic != nullptr) {
            *directMusic = directMusic_;
            directMusic_->AddRef();
        }
    }
    initialised_ = true;
    quit_ = false;
    initTime_ = MasterClockNow();
    // The new thread begins by taking mutex_, so it waits until Init returns and finds the state
    // complete.
    scheduler_ = std::thread([this] { SchedulerLoop(); });
    return S_OK;
}

HRESULT PerformanceImpl::AddPort(IDirectMusicPort* port) {
    if (port == nullptr) return E_POINTER;
    auto* ours = dynamic_cast<PortImpl*>(port);
    if (ours == nullptr) return E_INVALIDARG;
    // Refuses input ports here, so DeliverLocked can send to whatever a route names.
    if (ours->Description().direction != PortDirection::Output) return DMUS_E_PORT_NOT_RENDER;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialised_) return DMUS_E_NOT_INIT;
    for (PortImpl* existing : ports_)
        if (existing == ours) return E_INVALIDARG;
    ours->AddRef();
    ports_.push_back(ours);
    return S_OK;
}

// The routes go in the same locked step as the port, so the scheduler cannot find a route to a
// port that is no longer held. Messages still pending for those channels stay queued and are
// dropped when due, unless the block has been assigned again by then.
HRESULT PerformanceImpl::RemovePort(IDirectMusicPort* port) {
    if (port == nullptr) return E_POINTER;
    PortImpl* removed = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = ports_.begin(); it != ports_.end(); ++it) {
            if (static_cast<IDirectMusicPort*>(*it) == port) {
                removed = *it;
                ports_.erase(it);
                break;
            }
        }
        if (removed == nullptr) return E_INVALIDARG;
        std::erase_if(routes_, [&](const auto& route) { return route.second.port == removed; });
    }
    // Done outside mutex_, since this may be the last reference and would then run the port's
    // destructor.
    removed->Release();
    return S_OK;
}

// A block is 16 performance channels: block 1 covers channels 16 to 31. Groups count from 1 up to
// the port's own number, and assigning a block again replaces its earlier route.
HRESULT PerformanceImpl::AssignPChannelBlock(DWORD block, IDirectMusicPort* port, DWORD group) {
    if (port == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialised_) return DMUS_E_NOT_INIT;
    for (PortImpl* existing : ports_) {
        if (static_cast<IDirectMusicPort*>(existing) != port) continue;
        if (group < 1 || group > existing->ChannelGroups()) return E_INVALIDARG;
        routes_[block] = {existing, group};
        return S_OK;
    }
    return E_INVALIDARG;  // the port was not added
}

// Queues the whole song at once as pending messages under a new play id and returns without
// waiting for it to sound. Options beyond a plain start from the segment's start point are refused
// with E_INVALIDARG.
HRESULT PerformanceImpl::PlaySegmentEx(IUnknown* source, WCHAR* segmentName, IUnknown* transition,
                                       DWORD flags, LONGLONG startTime,
                                       IDirectMusicSegmentState** state, IUnknown* from,
                                       IUnknown* audioPath) {
    if (state) *state = nullptr;
    if (source == nullptr) return E_POINTER;
    auto* segment = dynamic_cast<SegmentImpl*>(source);
    if (segment == nullptr || segmentName != nullptr || transition != nullptr || from != nullptr ||
        audioPath != nullptr || flags != 0 || startTime != 0)
        return E_INVALIDARG;
    std::shared_ptr<const SmfSong> song = segment->Song();
    const MUSIC_TIME startPoint = segment->StartPoint();

    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialised_) return DMUS_E_NOT_INIT;
    const REFERENCE_TIME now = MasterClockNow();
    // Sends what is overdue first, so older messages reach the ports ahead of the new play's.
    PumpLocked(now);

    auto* stateObject =
        new SegmentStateImpl(MUSIC_TIME((now - initTime_) / kReferencePerMusicTick));
    Play play;
    play.segment = segment;
    play.state = stateObject;
    segment->AddRef();
    // The object now has two references, one for the play and the creator's own. The second pump
    // below may already end the play and drop its share, so the creator's is kept until the end
    // and then goes to the caller or is released.
    stateObject->AddRef();
    play.end = now;
    const uint64_t id = ++lastPlay_;
    if (song) {
        // The start point in file ticks; what comes before it is skipped,
        // except controller, program and bend settings, which are sent at
        // the start so the sound is as it would be there.
        int64_t startTick = 0;
        // Music time has DMUS_PPQ ticks a quarter, the file its own number: a start point of 2 *
        // DMUS_PPQ in a file with 480 ticks a quarter gives tick 960. SMPTE files have no
        // quarters, so there the start point becomes seconds at the fixed 120 a minute, and then
        // file ticks.
        if (song->ticksPerQuarter > 0)
            startTick = int64_t(startPoint) * song->ticksPerQuarter / DMUS_PPQ;
        else
            startTick = int64_t(startPoint * kReferencePerMusicTick / kReferenceUnitsPerSecond *
                                song->ticksPerSecond);
        const REFERENCE_TIME startOffset = song->TickToTime(startTick);
        for (const SmfEvent& event : song->events) {
            // With now at 50,000,000, a start offset of 10,000,000 and an event at 15,000,000, the
            // event is due at 55,000,000, half a second from now.
            REFERENCE_TIME due = now + event.offset - startOffset;
            if (event.tick < startTick) {
                const uint8_t kind = event.bytes[0] & 0xF0;
                // Note off, note on and key pressure from before the start point are left out; the
                // other kinds are kept and sent at once.
                if (kind == 0x80 || kind == 0x90 || kind == 0xA0) continue;
                due = now;
            }
            // The performance channel is the file's channel, 0 to 15, so a segment always plays
            // through block 0.
            Pending pending{DWORD(event.bytes[0] & 0x0F),
                            {event.bytes[0], event.bytes[1], event.bytes[2]},
                            event.length,
                            id};
            // Events come in tick order, so the earlier settings, all due now, get lower sequence
            // numbers than the first notes at the start point and are sent before them.
            pending_.emplace(std::make_pair(due, ++sequence_), pending);
            ++play.pending;
        }
        // A start point past the end of the song gives zero rather than an end in the past.
        play.end = now + std::max<REFERENCE_TIME>(0, song->length - startOffset);
    }
    // The play has to be in plays_ before the pump, which otherwise could not lower its pending
    // count or note the keys it starts.
    plays_.emplace(id, std::move(play));
    PumpLocked(now);
    wake_.notify_all();
    if (state)
        *state = stateObject;
    else
        stateObject->Release();
    return S_OK;
}

// Pumps first, so a play whose time is over is not reported although the scheduler has yet to
// notice. A null argument matches anything; if both are given, both must match.
HRESULT PerformanceImpl::IsPlaying(IDirectMusicSegment* segment, IDirectMusicSegmentState* state) {
    if (segment == nullptr && state == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialised_) return DMUS_E_NOT_INIT;
    PumpLocked(MasterClockNow());
    for (const auto& [id, play] : plays_) {
        if ((segment == nullptr || static_cast<IDirectMusicSegment*>(play.segment) == segment) &&
            (state == nullptr || play.state == state))
            return S_OK;
    }
    return S_FALSE;
}

// With both arguments null every play is stopped. Finding none to stop is still S_OK.
HRESULT PerformanceImpl::Stop(IDirectMusicSegment* segment, IDirectMusicSegmentState* state,
                              MUSIC_TIME stopTime, DWORD flags) {
    if (stopTime != 0 || flags != 0) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialised_) return DMUS_E_NOT_INIT;
    const REFERENCE_TIME now = MasterClockNow();
    // Messages already due go out before the cut, so the sounding notes are up to date when
    // EndPlayLocked silences them.
    PumpLocked(now);
    for (auto it = plays_.begin(); it != plays_.end();) {
        auto next = std::next(it);
        if ((segment == nullptr ||
             static_cast<IDirectMusicSegment*>(it->second.segment) == segment) &&
            (state == nullptr || it->second.state == state))
            EndPlayLocked(it, now, true);
        it = next;
    }
    return S_OK;
}

HRESULT PerformanceImpl::CloseDown() {
    std::unique_lock<std::mutex> lock(mutex_);
    CloseDownLocked(lock);
    return S_OK;
}

// Ending the plays comes first, because their note-offs still need the routes and ports.
// Everything else is then moved into locals, leaving the members empty before the lock is
// released. A second call finds initialised_ false and does nothing.
void PerformanceImpl::CloseDownLocked(std::unique_lock<std::mutex>& lock) {
    if (!initialised_) return;
    const REFERENCE_TIME now = MasterClockNow();
    while (!plays_.empty()) EndPlayLocked(plays_.begin(), now, true);
    pending_.clear();
    quit_ = true;
    wake_.notify_all();
    std::thread scheduler = std::move(scheduler_);
    std::vector<PortImpl*> ports = std::move(ports_);
    ports_.clear();
    routes_.clear();
    IDirectMusic* directMusic = directMusic_;
    directMusic_ = nullptr;
    initialised_ = false;
    // The scheduler needs mutex_ to wake up and see quit_, so joining it with the lock held would
    // wait forever.
    lock.unlock();
    if (scheduler.joinable()) scheduler.join();
    for (PortImpl* port : ports) port->Release();
    if (directMusic) directMusic->Release();
    lock.lock();
}

// The memory is zeroed, so neither time flag is set; the caller has to set one before SendPMsg
// accepts the message.
HRESULT PerformanceImpl::AllocPMsg(ULONG bytes, DMUS_PMSG** message) {
    if (message == nullptr) return E_POINTER;
    *message = nullptr;
    if (bytes < sizeof(DMUS_PMSG)) return E_INVALIDARG;
    auto* allocated = static_cast<DMUS_PMSG*>(std::calloc(1, bytes));
    if (allocated == nullptr) return E_OUTOFMEMORY;
    allocated->dwSize = bytes;
    *message = allocated;
    return S_OK;
}

// For messages that were not sent: SendPMsg frees its message itself, even when it fails.
HRESULT PerformanceImpl::FreePMsg(DMUS_PMSG* message) {
    if (message == nullptr) return E_POINTER;
    std::free(message);
    return S_OK;
}

HRESULT PerformanceImpl::SendPMsg(DMUS_PMSG* message) {
    if (message == nullptr) return E_POINTER;
    // The message is ours from here on, whatever the outcome.
    struct Freer {
        DMUS_PMSG* message;
        ~Freer() { std::free(message); }
    } freer{message};
    if (message->dwType != DMUS_PMSGT_MIDI || message->dwSize < sizeof(DMUS_MIDI_PMSG))
        return E_INVALIDARG;
    const auto* midi = static_cast<const DMUS_MIDI_PMSG*>(message);
    const size_t length = ShortMessageLength(midi->bStatus);
    // System messages are refused because DeliverLocked writes the channel into the low four bits
    // of the status, which in those messages are part of the type.
    if (length == 0 || midi->bStatus >= 0xF0) return E_INVALIDARG;

    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialised_) return DMUS_E_NOT_INIT;
    // Reference time wins if both flags are set. Music time counts from Init: an mtTime of 2 *
    // DMUS_PPQ is two quarters, 10,000,000 units or one second later.
    REFERENCE_TIME due = message->rtTime;
    if (!(message->dwFlags & DMUS_PMSGF_REFTIME)) {
        if (!(message->dwFlags & DMUS_PMSGF_MUSICTIME)) return E_INVALIDARG;
        due = initTime_ + REFERENCE_TIME(message->mtTime * kReferencePerMusicTick);
    }
    Pending pending{
        message->dwPChannel, {midi->bStatus, midi->bByte1, midi->bByte2}, uint8_t(length), 0};
    pending_.emplace(std::make_pair(due, ++sequence_), pending);
    // A message due now or earlier is sent on this thread before returning.
    PumpLocked(MasterClockNow());
    // The new message may be due before the moment the scheduler is sleeping towards, so it has to
    // work out its wait again.
    wake_.notify_all();
    return S_OK;
}

HRESULT PerformanceImpl::GetTime(REFERENCE_TIME* now, MUSIC_TIME* musicNow) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialised_) return DMUS_E_NOT_INIT;
    const REFERENCE_TIME time = MasterClockNow();
    PumpLocked(time);  // so that a caller sees what is due as sent
    if (now) *now = time;
    if (musicNow) *musicNow = MUSIC_TIME((time - initTime_) / kReferencePerMusicTick);
    return S_OK;
}

// Performance channel 17 belongs to block 1 and channel 1, so a status of 0x90 goes out as 0x91. A
// message without a route is dropped, yet the pump still counts it as done.
void PerformanceImpl::DeliverLocked(const Pending& event, REFERENCE_TIME time) {
    auto route = routes_.find(event.pchannel / 16);
    if (route == routes_.end()) return;  // no port plays this channel
    uint8_t bytes[3] = {event.bytes[0], event.bytes[1], event.bytes[2]};
    bytes[0] = uint8_t((bytes[0] & 0xF0) | (event.pchannel % 16));
    route->second.port->Send(bytes, event.length, time);
}

// pending_ is sorted by due time, so the loop can stop at the first entry still to come. Each
// message is delivered with its own due time, not now, so a late pump does not alter the times
// passed to the port.
void PerformanceImpl::PumpLocked(REFERENCE_TIME now) {
    while (!pending_.empty() && pending_.begin()->first.first <= now) {
        auto first = pending_.begin();
        const REFERENCE_TIME due = first->first.first;
        const Pending event = first->second;
        pending_.erase(first);
        DeliverLocked(event, due);
        if (event.play == 0) continue;
        auto play = plays_.find(event.play);
        // The message belonged to a play that has been removed, so there is no count or key set to
        // update.
        if (play == plays_.end()) continue;
        --play->second.pending;
        const uint8_t kind = event.bytes[0] & 0xF0;
        const auto key = std::make_pair(event.pchannel, event.bytes[1]);
        // A note on with velocity 0 counts as a note off, as MIDI defines it.
        if (kind == 0x90 && event.bytes[2] > 0)
            play->second.sounding.insert(key);
        else if (kind == 0x80 || kind == 0x90)
            play->second.sounding.erase(key);
    }
    for (auto it = plays_.begin(); it != plays_.end();) {
        auto next = std::next(it);
        // Both conditions are needed: a song may run on in silence after its last event, and it is
        // still playing until its end.
        if (it->second.pending == 0 && it->second.end <= now) EndPlayLocked(it, now, false);
        it = next;
    }
}

void PerformanceImpl::EndPlayLocked(std::map<uint64_t, Play>::iterator it, REFERENCE_TIME now,
                                    bool silenceNotes) {
    Play& play = it->second;
    const uint64_t id = it->first;
    // Searching pending_ means walking all of it, so this is skipped when the play has nothing
    // left there.
    if (play.pending > 0)
        std::erase_if(pending_, [&](const auto& entry) { return entry.second.play == id; });
    if (silenceNotes) {
        // The note-offs go straight to the port instead of into pending_, so they are out before
        // CloseDownLocked takes the routes away.
        for (const auto& [pchannel, key] : play.sounding) {
            Pending off{pchannel, {uint8_t(0x80), key, 0}, 3, 0};
            DeliverLocked(off, now);
        }
    }
    // play refers into the map entry, so both references are released before the entry is erased.
    play.segment->Release();
    play.state->Release();
    plays_.erase(it);
}

// Holds mutex_ except while waiting. quit_ and the queue change under the same mutex, so a
// notification cannot slip in between the check and the wait. An early or spurious wake-up merely
// repeats the calculation.
void PerformanceImpl::SchedulerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
        const REFERENCE_TIME now = MasterClockNow();
        PumpLocked(now);
        std::chrono::microseconds sleep = kLongestSleep;
        if (MasterClockIsManual()) {
            // Real time says nothing about when a hand-driven clock will reach the next event, so
            // the loop looks again after a fixed short sleep.
            sleep = kManualClockPoll;
        } else if (!pending_.empty()) {
            const REFERENCE_TIME wait = pending_.begin()->first.first - now;
            // Dividing by 10 turns 100 ns units into microseconds, and the extra one rounds up so
            // that the thread does not wake just short of the due time: a wait of 25 units sleeps
            // 3 microseconds, or 30 units.
            sleep = std::min<std::chrono::microseconds>(sleep,
                                                        std::chrono::microseconds(wait / 10 + 1));
        } else if (!plays_.empty()) {
            // Nothing is left to send, so the wait is for a play to end. This takes the oldest
            // play, which need not be the first to end; the 50 ms limit bounds how late another is
            // noticed.
            const REFERENCE_TIME wait = plays_.begin()->second.end - now;
            sleep = std::min<std::chrono::microseconds>(
                sleep, std::chrono::microseconds(std::max<REFERENCE_TIME>(0, wait) / 10 + 1));
        }
        wake_.wait_for(lock, sleep);
    }
}

// ------------------------------------------------------- segment state ----

HRESULT SegmentStateImpl::QueryInterface(REFIID iid, void** object) {
    return QueryFrom({{&IID_IUnknown, this},
                      {&IID_IDirectMusicSegmentState, this},
                      {&IID_IDirectMusicSegmentState8, this}},
                     iid, object);
}

HRESULT SegmentStateImpl::GetStartTime(MUSIC_TIME* start) {
    if (start == nullptr) return E_POINTER;
    *start = start_;
    return S_OK;
}

}  // namespace platform::midi::internal
