// DirectMusic: class and interface identifiers, the master clock, buffers,
// ports and the DirectMusic object itself.
#include <algorithm>

#include "platform/midi/internal/clock.h"
#include "platform/midi/internal/factory.h"
#include "platform/midi/internal/objects.h"
#include "platform/midi/internal/synth.h"

// Identifiers are only compared inside the process; the property set of the
// virtual device is the one its driver answers to.
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// Class identifiers tested by IsDirectMusicClass and CreateDirectMusicObject; a class added here
// needs a case in both.
const CLSID CLSID_DirectMusic = {
    0x4b1c3a01, 0x6e2d, 0x4a57, {0x9c, 0x10, 0x2d, 0x51, 0x7e, 0x3a, 0x00, 0x01}};
const CLSID CLSID_DirectMusicPerformance = {
    0x4b1c3a01, 0x6e2d, 0x4a57, {0x9c, 0x10, 0x2d, 0x51, 0x7e, 0x3a, 0x00, 0x02}};
const CLSID CLSID_DirectMusicLoader = {
    0x4b1c3a01, 0x6e2d, 0x4a57, {0x9c, 0x10, 0x2d, 0x51, 0x7e, 0x3a, 0x00, 0x03}};
const CLSID CLSID_DirectMusicSegment = {
    0x4b1c3a01, 0x6e2d, 0x4a57, {0x9c, 0x10, 0x2d, 0x51, 0x7e, 0x3a, 0x00, 0x04}};
// Interface identifiers are matched by value in QueryFrom, so no two may be equal, or a caller
// could receive a pointer to the wrong interface.
const IID IID_IDirectMusic = {
    0x4b1c3a02, 0x6e2d, 0x4a57, {0x9c, 0x10, 0x2d, 0x51, 0x7e, 0x3a, 0x00, 0x01}};
const IID IID_IDirectMusic8 = {
    0x4b1c3a02, 0x6e2d, 0x4a57, {0x9c, 0x10, 0x2d, 0x51, 0x7e, 0x3a, 0x00, 0x02}};
const IID IID_IDirectMusicPort = {
    0x4b1c3a02, 0x6e2d, 0x4a57, {0x9c, 0x10, 0x2d, 0x51, 0x7e, 0x3a, 0x00, 0x03}};
const IID IID_IDirectMusicPort8 = {
    0x4b1c3a02, 0x6e2d, 0x4a57, {0x9c, 0x10, 0x2d, 0x51, 0x7e, 0x3a, 0x00, 0x04}};
const IID IID_IDirectMusicBuffer = {
    0x4b1c3a02, 0x6e2d, 0x4a57, {0x9c, 0x10, 0x2d, 0x51, 0x7e, 0x3a, 0x00, 0x05}};
const IID IID_IReferenceClock = {
    0x4b1c3a02, 0x6e2d, 0x4a57, {0x9c, 0x10, 0x2d, 0x51, 0x7e, 0x3a, 0x00, 0x06}};
const IID IID_IKsControl = {
    0x4b1c3a02, 0x6e2d, 0x4a57, {0x9c, 0x10, 0x2d, 0x51, 0x7e, 0x3a, 0x00, 0x07}};
const IID IID_IDirectMusicPerformance = {
    0x4b1c3a02, 0x6e2d, 0x4a57, {0x9c, 0x10, 0x2d, 0x51, 0x7e, 0x3a, 0x00, 0x08}};
const IID IID_IDirectMusicPerformance8 = {
    0x4b1c3a02, 0x6e2d, 0x4a57, {0x9c, 0x10, 0x2d, 0x51, 0x7e, 0x3a, 0x00, 0x09}};
const IID IID_IDirectMusicLoader = {
    0x4b1c3a02, 0x6e2d, 0x4a57, {0x9c, 0x10, 0x2d, 0x51, 0x7e, 0x3a, 0x00, 0x0a}};
const IID IID_IDirectMusicLoader8 = {
    0x4b1c3a02, 0x6e2d, 0x4a57, {0x9c, 0x10, 0x2d, 0x51, 0x7e, 0x3a, 0x00, 0x0b}};
const IID IID_IDirectMusicSegment = {
    0x4b1c3a02, 0x6e2d, 0x4a57, {0x9c, 0x10, 0x2d, 0x51, 0x7e, 0x3a, 0x00, 0x0c}};
const IID IID_IDirectMusicSegment8 = {
    0x4b1c3a02, 0x6e2d, 0x4a57, {0x9c, 0x10, 0x2d, 0x51, 0x7e, 0x3a, 0x00, 0x0d}};
const IID IID_IDirectMusicSegmentState = {
    0x4b1c3a02, 0x6e2d, 0x4a57, {0x9c, 0x10, 0x2d, 0x51, 0x7e, 0x3a, 0x00, 0x0e}};
const IID IID_IDirectMusicSegmentState8 = {
    0x4b1c3a02, 0x6e2d, 0x4a57, {0x9c, 0x10, 0x2d, 0x51, 0x7e, 0x3a, 0x00, 0x0f}};
const GUID GUID_StandardMIDIFile = {
    0x4b1c3a03, 0x6e2d, 0x4a57, {0x9c, 0x10, 0x2d, 0x51, 0x7e, 0x3a, 0x00, 0x01}};
// KsProperty compares the requested property set with this value and answers
// DMUS_E_UNKNOWN_PROPERTY to any other.
const GUID GUID_VirtualMidiRecordingState = {
    0x7A4F2D99, 0xF0BA, 0x49DB, {0xA9, 0x51, 0x81, 0x59, 0x21, 0x1F, 0xCA, 0x39}};

namespace platform::midi::internal {

// Common body of the QueryInterface methods. Entries are tried in order and the first match wins;
// on no match the caller's pointer is left null.
HRESULT QueryFrom(std::initializer_list<InterfaceEntry> entries, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    for (const InterfaceEntry& entry : entries) {
        if (*entry.iid == iid) {
            // The reference is taken for the caller, who must release it.
            entry.pointer->AddRef();
            *object = entry.pointer;
            return S_OK;
        }
    }
    return E_NOINTERFACE;
}

// ------------------------------------------------------------- clock ----

HRESULT ClockImpl::QueryInterface(REFIID iid, void** object) {
    return QueryFrom({{&IID_IUnknown, this}, {&IID_IReferenceClock, this}}, iid, object);
}

// Reads the same clock that stamps incoming ALSA messages, so the two times can be compared
// directly. The unit is 100 nanoseconds.
HRESULT ClockImpl::GetTime(REFERENCE_TIME* time) {
    if (time == nullptr) return E_POINTER;
    *time = MasterClockNow();
    return S_OK;
}

// ------------------------------------------------------------ buffer ----

namespace {
constexpr DWORD kEventHeaderBytes = 20;  // size, channel group, time delta, flags
}

// Adds the header and rounds up to a multiple of 8. Three bytes cost (20 + 3 + 7) & ~7 = 24, four
// also cost 24, and five cost 32.
DWORD BufferImpl::Cost(size_t length) {
    return DWORD((kEventHeaderBytes + length + 7) & ~size_t(7));
}

HRESULT BufferImpl::QueryInterface(REFIID iid, void** object) {
    return QueryFrom({{&IID_IUnknown, this}, {&IID_IDirectMusicBuffer, this}}, iid, object);
}

HRESULT BufferImpl::ResetReadPtr() {
    readIndex_ = 0;
    return S_OK;
}

// Steps through the events in the order they were appended. Each output is optional, but the event
// counts as read even if all are null; at the end S_FALSE is returned and the outputs are
// untouched.
HRESULT BufferImpl::GetNextEvent(REFERENCE_TIME* time, LPDWORD channelGroup, LPDWORD length,
                                 LPBYTE* data) {
    if (readIndex_ >= events_.size()) return S_FALSE;
    Event& event = events_[readIndex_++];
    if (time) *time = event.time;
    if (channelGroup) *channelGroup = event.channelGroup;
    if (length) *length = DWORD(event.bytes.size());
    // Points into the buffer's own storage rather than to a copy, so the caller must be done with
    // it before the buffer is flushed or refilled.
    if (data) *data = event.bytes.data();
    return S_OK;
}

HRESULT BufferImpl::GetUsedBytes(LPDWORD usedBytes) {
    if (usedBytes == nullptr) return E_POINTER;
    *usedBytes = usedBytes_;
    return S_OK;
}

// The three fields are reset together: usedBytes_ must equal the summed cost of events_, and
// readIndex_ must not point past them.
HRESULT BufferImpl::Flush() {
    events_.clear();
    usedBytes_ = 0;
    readIndex_ = 0;
    return S_OK;
}

// Copies the bytes, or changes nothing and returns false if the event does not fit. With a
// capacity of 48, two three-byte messages at 24 each fit exactly and a third is refused.
bool BufferImpl::Append(REFERENCE_TIME time, DWORD channelGroup, const uint8_t* bytes,
                        size_t length) {
    const DWORD cost = Cost(length);
    if (usedBytes_ + cost > capacityBytes_) return false;
    events_.push_back({time, channelGroup, std::vector<uint8_t>(bytes, bytes + length)});
    usedBytes_ += cost;
    return true;
}

// -------------------------------------------------------------- port ----

HRESULT FillPortCaps(const PortDescription& port, LPDMUS_PORTCAPS caps) {
    // The caller's size field is saved across the clearing. Callers have already checked caps and
    // its size, as nothing is tested here.
    const DWORD size = caps->dwSize;
    *caps = DMUS_PORTCAPS{};
    caps->dwSize = size;
    caps->dwFlags = port.flags;
    caps->guidPort = port.guid;
    caps->dwClass =
        port.direction == PortDirection::Output ? DMUS_PC_OUTPUTCLASS : DMUS_PC_INPUTCLASS;
    caps->dwType = port.type;
    caps->dwMaxChannelGroups = port.maxChannelGroups;
    caps->dwMaxVoices = port.maxVoices;
    caps->dwMaxAudioChannels = port.maxAudioChannels;
    // Leaves room for the terminator, so a longer name is cut to DMUS_MAX_DESCRIPTION - 1
    // characters.
    const size_t count = std::min(port.name.size(), size_t(DMUS_MAX_DESCRIPTION - 1));
    std::copy_n(port.name.begin(), count, caps->wszDescription);
    caps->wszDescription[count] = 0;
    return S_OK;
}

// Only stores its arguments. No device is opened until Activate, so a missing or busy one is
// reported there and not on creation.
PortImpl::PortImpl(std::shared_ptr<Backend> backend, PortDescription description,
                   DWORD channelGroups)
    : backend_(std::move(backend)),
      description_(std::move(description)),
      channelGroups_(channelGroups) {}

PortImpl::~PortImpl() {
    // Connections end outside our lock: an input's end waits for its handler,
    // which takes the lock.
    std::unique_ptr<InputConnection> input;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        input = std::move(input_);
    }
}

HRESULT PortImpl::QueryInterface(REFIID iid, void** object) {
    // IUnknown is reachable through both the port and the IKsControl base. Handing it out through
    // the port base each time gives the object a single identity, which COM callers compare by
    // pointer.
    IDirectMusicPort* port = this;
    return QueryFrom({{&IID_IUnknown, port},
                      {&IID_IDirectMusicPort, port},
                      {&IID_IDirectMusicPort8, port},
                      {&IID_IKsControl, static_cast<IKsControl*>(this)}},
                     iid, object);
}

// Opens or closes the connection that matches the port's direction. Asking for the state it is
// already in returns S_FALSE and changes nothing; a failed open leaves the port inactive, so the
// call can be repeated.
HRESULT PortImpl::Activate(BOOL active) {
    // An input ends after the lock is released: its end waits for a handler
    // call in progress, which takes the lock.
    std::unique_ptr<InputConnection> closing;
    std::lock_guard<std::mutex> lock(mutex_);
    if (bool(active) == active_) return S_FALSE;
    if (!active) {
        active_ = false;
        output_.reset();
        closing = std::move(input_);
        // Messages not yet read are discarded when the port is switched off.
        received_.clear();
        return S_OK;
    }
    HRESULT error = DMUS_E_DRIVER_FAILED;
    if (description_.direction == PortDirection::Output) {
        output_ = backend_->OpenOutput(description_, &error);
        if (!output_) return error;
    } else {
        // Clears again because a handler that was waiting for the lock during the last
        // deactivation may have added one more message after the queue was emptied there.
        received_.clear();
        // The handler captures this without owning it. That holds because both Activate and the
        // destructor end the input, and so wait for the handler, before the port is gone.
        input_ = backend_->OpenInput(
            description_,
            [this](const uint8_t* bytes, size_t length, REFERENCE_TIME time) {
                // Runs on the backend's thread. A message that arrives while Activate is still
                // opening the input waits here until that call returns.
                std::lock_guard<std::mutex> inner(mutex_);
                received_.push_back({time, std::vector<uint8_t>(bytes, bytes + length)});
            },
            &error);
        if (!input_) return error;
    }
    active_ = true;
    return S_OK;
}

// Replaces the buffer's contents with as many queued messages as fit, oldest first. With five
// three-byte messages waiting and a capacity of 48, two are moved and three stay for the next
// call.
HRESULT PortImpl::Read(IDirectMusicBuffer* buffer) {
    if (buffer == nullptr) return E_POINTER;
    if (description_.direction != PortDirection::Input) return DMUS_E_PORT_NOT_CAPTURE;
    // Append and Flush are needed on our own class, so a foreign implementation of the interface
    // is turned down.
    auto* ours = dynamic_cast<BufferImpl*>(buffer);
    if (ours == nullptr) return E_INVALIDARG;
    ours->Flush();
    std::lock_guard<std::mutex> lock(mutex_);
    bool moved = false;
    while (!received_.empty()) {
        const Received& event = received_.front();
        // Removed from the queue only after a successful copy, so a message that does not fit is
        // kept. Input always carries channel group 1.
        if (!ours->Append(event.time, 1, event.bytes.data(), event.bytes.size())) break;
        received_.pop_front();
        moved = true;
    }
    // S_FALSE means nothing was moved: the queue was empty, or its first message is larger than
    // the whole buffer.
    return moved ? S_OK : S_FALSE;
}

HRESULT PortImpl::GetCaps(LPDMUS_PORTCAPS caps) {
    if (caps == nullptr) return E_POINTER;
    if (caps->dwSize != sizeof(DMUS_PORTCAPS)) return E_INVALIDARG;
    return FillPortCaps(description_, caps);
}

HRESULT PortImpl::KsProperty(PKSPROPERTY property, ULONG propertyLength, LPVOID data,
                             ULONG dataLength, ULONG* bytesReturned) {
    if (bytesReturned) *bytesReturned = 0;
    if (property == nullptr || propertyLength < sizeof(KSPROPERTY)) return E_INVALIDARG;
    // Only the output side of the virtual device answers, and only to a plain read of the
    // recording state; a set request is refused like an unknown property.
    if (!description_.virtualDevice || description_.direction != PortDirection::Output ||
        !(property->Set == GUID_VirtualMidiRecordingState) ||
        property->Id != VIRTUALMIDI_PROPERTY_RECORDING || property->Flags != KSPROPERTY_TYPE_GET)
        return DMUS_E_UNKNOWN_PROPERTY;
    // Set before the data check, so a caller that passes no room for the answer still learns that
    // one byte is needed.
    if (bytesReturned) *bytesReturned = 1;
    if (data == nullptr || dataLength < 1) return E_INVALIDARG;
    *static_cast<BYTE*>(data) = backend_->VirtualDeviceRecording() ? 1 : 0;
    return S_OK;
}

// Sending under the lock keeps Activate from destroying output_ in the middle of a call. An input
// port has no output_ and returns false.
bool PortImpl::Send(const uint8_t* bytes, size_t length, REFERENCE_TIME time) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!active_ || !output_) return false;
    return output_->Send(bytes, length, time);
}

// ------------------------------------------------------- DirectMusic ----

HRESULT DirectMusicImpl::QueryInterface(REFIID iid, void** object) {
    return QueryFrom({{&IID_IUnknown, this}, {&IID_IDirectMusic, this}, {&IID_IDirectMusic8, this}},
                     iid, object);
}

// The list is built anew on each call, so an index may mean another port once devices come or go;
// the GUID in caps is what CreatePort looks for. S_FALSE marks the end of the list.
HRESULT DirectMusicImpl::EnumPort(DWORD index, LPDMUS_PORTCAPS caps) {
    if (caps == nullptr) return E_POINTER;
    if (caps->dwSize != sizeof(DMUS_PORTCAPS)) return E_INVALIDARG;
    const std::vector<PortDescription> ports = CurrentBackend()->Ports();
    if (index >= ports.size()) return S_FALSE;
    return FillPortCaps(ports[index], caps);
}

HRESULT DirectMusicImpl::CreatePort(REFCLSID portGuid, LPDMUS_PORTPARAMS params,
                                    IDirectMusicPort** port, LPUNKNOWN outer) {
    if (port == nullptr || params == nullptr) return E_POINTER;
    *port = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (params->dwSize != sizeof(DMUS_PORTPARAMS8)) return E_INVALIDARG;
    ClearSynthFailure();  // only this port's own failure is told
    // The port keeps this same backend, so a later SetBackend does not affect ports that already
    // exist.
    std::shared_ptr<Backend> backend = CurrentBackend();
    for (const PortDescription& description : backend->Ports()) {
        // The first port with a matching GUID is used.
        if (!(description.guid == portGuid)) continue;
        HRESULT result = S_OK;
        DWORD groups = 1;
        if (params->dwValidParams & DMUS_PORTPARAMS_CHANNELGROUPS) {
            // The inner max keeps the upper limit at 1 or more, as clamp requires. With a maximum
            // of 1, a request for 4 or for 0 becomes 1; the value is written back to params and
            // S_FALSE tells the caller it changed.
            groups = std::clamp<DWORD>(params->dwChannelGroups, 1,
                                       std::max<DWORD>(1, description.maxChannelGroups));
            if (groups != params->dwChannelGroups) {
                params->dwChannelGroups = groups;
                result = S_FALSE;
            }
        }
        *port = new PortImpl(backend, description, groups);
        return result;
    }
    // No port has this GUID, perhaps because its device went away after it was listed.
    return E_INVALIDARG;
}

HRESULT DirectMusicImpl::CreateMusicBuffer(LPDMUS_BUFFERDESC desc, IDirectMusicBuffer** buffer,
                                           LPUNKNOWN outer) {
    if (buffer == nullptr || desc == nullptr) return E_POINTER;
    *buffer = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // Only the null format and a capacity above zero are accepted; cbBuffer is the limit that
    // Append enforces.
    if (desc->dwSize != sizeof(DMUS_BUFFERDESC) || !(desc->guidBufferFormat == GUID_NULL) ||
        desc->cbBuffer == 0)
        return E_INVALIDARG;
    *buffer = new BufferImpl(desc->cbBuffer);
    return S_OK;
}

// Each call creates a new object, but all of them read the one master clock and therefore agree.
HRESULT DirectMusicImpl::GetMasterClock(LPGUID clockGuid, IReferenceClock** clock) {
    if (clock == nullptr) return E_POINTER;
    if (clockGuid) *clockGuid = GUID_NULL;
    *clock = new ClockImpl;
    return S_OK;
}

// Accepts only the call with both arguments null; anything else is refused, as no DirectSound
// object is used here.
HRESULT DirectMusicImpl::SetDirectSound(IUnknown* directSound, HWND window) {
    return directSound == nullptr && window == nullptr ? S_OK : E_INVALIDARG;
}

// ----------------------------------------------------------- factory ----

bool IsDirectMusicClass(REFCLSID clsid) {
    // Must name the same classes as the branches in CreateDirectMusicObject.
    return clsid == CLSID_DirectMusic || clsid == CLSID_DirectMusicPerformance ||
           clsid == CLSID_DirectMusicLoader || clsid == CLSID_DirectMusicSegment;
}

// Each object is converted through its main interface, which gives one clear path to IUnknown. An
// unknown class returns before object is touched.
HRESULT CreateDirectMusicObject(REFCLSID clsid, REFIID iid, void** object) {
    IUnknown* created = nullptr;
    if (clsid == CLSID_DirectMusic)
        created = static_cast<IDirectMusic8*>(new DirectMusicImpl);
    else if (clsid == CLSID_DirectMusicPerformance)
        created = static_cast<IDirectMusicPerformance8*>(new PerformanceImpl);
    else if (clsid == CLSID_DirectMusicLoader)
        created = static_cast<IDirectMusicLoader8*>(new LoaderImpl);
    else if (clsid == CLSID_DirectMusicSegment)
        created = static_cast<IDirectMusicSegment8*>(new SegmentImpl);
    else
        return REGDB_E_CLASSNOTREG;
    const HRESULT result = created->QueryInterface(iid, object);
    // Gives up the creation reference. After a successful query the caller's reference keeps the
    // object alive; after a failed one this call frees it.
    created->Release();
    return result;
}

}  // namespace platform::midi::internal
