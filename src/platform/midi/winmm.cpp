// WINMM MIDI: device lists, outputs sending short messages, inputs with
// callbacks on a platform thread of their own.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "platform/midi/internal/backend.h"
#include "platform/midi/internal/clock.h"
#include "platform/midi/internal/winmm_window.h"
#include "platform/win32.h"

namespace platform::midi::internal {
namespace {

// The HMIDIOUT given to a caller is the address of this object, which lives until midiOutClose
// deletes it.
struct OutDevice {
    std::unique_ptr<OutputConnection> output;
    std::mutex mutex;  // serialises sends of this handle
};

// The HMIDIIN is this object's address. The fields above the mutex are set before the dispatcher
// starts and keep their values until close, so Dispatch reads them without locking.
struct InDevice {
    std::string key;
    std::unique_ptr<InputConnection> input;
    DWORD callbackType = CALLBACK_NULL;
    DWORD_PTR callback = 0;
    DWORD_PTR instance = 0;
    // Stays empty for CALLBACK_NULL. Otherwise it must be joined before the object is deleted,
    // since destroying a joinable std::thread ends the process.
    std::thread dispatcher;

    std::mutex mutex;  // guards everything below
    std::condition_variable changed;
    // Input that arrives while this is false is dropped, not queued.
    bool started = false;
    bool closing = false;
    REFERENCE_TIME startTime = 0;
    struct Message {
        UINT message;
        DWORD_PTR param1;
        DWORD_PTR param2;
    };
    std::deque<Message> queue;
};

// Open WINMM handles and the inputs they hold.  Guarded by g_handlesMutex;
// touched by any thread that calls midiIn/midiOut.
std::mutex g_handlesMutex;
std::set<OutDevice*> g_outDevices;
std::set<InDevice*> g_inDevices;
// Port keys of the open inputs, so that a second midiInOpen of the same port is refused.
std::set<std::string> g_heldInputs;

// A WINMM device id is an index into this filtered list, so inputs and outputs are numbered
// separately. With ports output A, input B, output C, the output ids are 0 and 1 and B is input 0.
std::vector<PortDescription> PortsOf(PortDirection direction) {
    std::vector<PortDescription> result;
    for (PortDescription& port : CurrentBackend()->Ports())
        if (port.direction == direction) result.push_back(std::move(port));
    return result;
}

// Cuts the name to MAXPNAMELEN - 1 characters to leave room for the terminator. The narrow form
// keeps code units below 0x100 as single bytes and turns others into a question mark.
template <class Char>
void CopyName(const std::u16string& name, Char (&target)[MAXPNAMELEN]) {
    const size_t count = std::min(name.size(), size_t(MAXPNAMELEN - 1));
    for (size_t i = 0; i < count; ++i) {
        if constexpr (sizeof(Char) == 1)
            target[i] = Char(name[i] < 0x100 ? name[i] : u'?');
        else
            target[i] = name[i];
    }
    target[count] = 0;
}

template <class Caps>
MMRESULT OutCaps(UINT_PTR deviceId, Caps* caps, UINT capsBytes) {
    if (caps == nullptr || capsBytes == 0) return MMSYSERR_INVALPARAM;
    const auto ports = PortsOf(PortDirection::Output);
    if (deviceId >= ports.size()) return MMSYSERR_BADDEVICEID;
    const PortDescription& port = ports[deviceId];
    Caps filled{};
    filled.wMid = 0xFF;
    filled.wPid = 0xFF;
    filled.vDriverVersion = 0x0100;
    CopyName(port.winmmName, filled.szPname);
    const bool synth = port.flags & DMUS_PC_SOFTWARESYNTH;
    filled.wTechnology = synth ? MOD_SWSYNTH : MOD_MIDIPORT;
    // Capped because the field is a WORD: 70000 voices would otherwise wrap round to 4464.
    filled.wVoices = synth ? WORD(std::min<DWORD>(port.maxVoices, 0xFFFF)) : 0;
    filled.wNotes = filled.wVoices;
    filled.wChannelMask = 0xFFFF;
    // Callers may pass a smaller size than the full structure; they then get just its leading
    // bytes.
    std::memcpy(caps, &filled, std::min<size_t>(capsBytes, sizeof(Caps)));
    return MMSYSERR_NOERROR;
}

// Same contract as OutCaps: the structure is filled locally, then at most capsBytes of it are
// copied out.
template <class Caps>
MMRESULT InCaps(UINT_PTR deviceId, Caps* caps, UINT capsBytes) {
    if (caps == nullptr || capsBytes == 0) return MMSYSERR_INVALPARAM;
    const auto ports = PortsOf(PortDirection::Input);
    if (deviceId >= ports.size()) return MMSYSERR_BADDEVICEID;
    Caps filled{};
    filled.wMid = 0xFF;
    filled.wPid = 0xFF;
    filled.vDriverVersion = 0x0100;
    CopyName(ports[deviceId].winmmName, filled.szPname);
    std::memcpy(caps, &filled, std::min<size_t>(capsBytes, sizeof(Caps)));
    return MMSYSERR_NOERROR;
}

// Caller holds g_handlesMutex. The handle is compared with the set and not followed, so an unknown
// value gives nullptr without touching the memory it points to.
OutDevice* FindOut(HMIDIOUT handle) {
    auto* device = reinterpret_cast<OutDevice*>(handle);
    return g_outDevices.count(device) ? device : nullptr;
}

InDevice* FindIn(HMIDIIN handle) {
    auto* device = reinterpret_cast<InDevice*>(handle);
    return g_inDevices.count(device) ? device : nullptr;
}

// Caller holds device->mutex. Without a callback there is no dispatcher to empty the queue, so the
// message is dropped instead of piling up.
void Post(InDevice* device, UINT message, DWORD_PTR param1, DWORD_PTR param2) {
    if (device->callbackType == CALLBACK_NULL) return;
    device->queue.push_back({message, param1, param2});
    device->changed.notify_all();
}

// Body of the dispatcher thread. It takes one message at a time and releases the mutex during
// delivery, so that new input can be queued meanwhile and the callback may itself call midiInStop,
// which needs that mutex.
void Dispatch(InDevice* device) {
    std::unique_lock<std::mutex> lock(device->mutex);
    for (;;) {
        device->changed.wait(lock, [&] { return device->closing || !device->queue.empty(); });
        // The wait ends on an empty queue only when closing is set, so messages still pending at
        // close, MIM_CLOSE among them, are delivered first.
        if (device->queue.empty()) return;  // closing and drained
        const InDevice::Message message = device->queue.front();
        device->queue.pop_front();
        lock.unlock();
        const auto handle = reinterpret_cast<HMIDIIN>(device);
        // A function gets both parameters and the instance value; a window message has room for
        // the handle and param1, so the time in param2 is not passed on.
        if (device->callbackType == CALLBACK_FUNCTION)
            reinterpret_cast<LPMIDIINPROC>(device->callback)(
                handle, message.message, device->instance, message.param1, message.param2);
        else
            PostMidiMessageToWindow(reinterpret_cast<HWND>(device->callback), message.message,
                                    reinterpret_cast<WPARAM>(handle), LPARAM(message.param1));
        lock.lock();
    }
}

MMRESULT FromHresult(HRESULT error) {
    return error == DSERR_NODRIVER ? MMSYSERR_NODRIVER : MMSYSERR_ERROR;
}

}  // namespace
}  // namespace platform::midi::internal

using namespace platform::midi::internal;

UINT midiOutGetNumDevs() {
    return UINT(PortsOf(PortDirection::Output).size());
}
MMRESULT midiOutGetDevCapsW(UINT_PTR deviceId, LPMIDIOUTCAPSW caps, UINT capsBytes) {
    return OutCaps(deviceId, caps, capsBytes);
}
MMRESULT midiOutGetDevCapsA(UINT_PTR deviceId, LPMIDIOUTCAPSA caps, UINT capsBytes) {
    return OutCaps(deviceId, caps, capsBytes);
}

MMRESULT midiOutOpen(LPHMIDIOUT device, UINT deviceId, DWORD_PTR, DWORD_PTR, DWORD flags) {
    if (device == nullptr) return MMSYSERR_INVALPARAM;
    *device = nullptr;
    if ((flags & CALLBACK_TYPEMASK) != CALLBACK_NULL) return MMSYSERR_NOTSUPPORTED;
    std::shared_ptr<Backend> backend = CurrentBackend();
    const auto ports = PortsOf(PortDirection::Output);
    const PortDescription* chosen = nullptr;
    // The loop settles on the first software synthesiser, or on the first output if there is none:
    // hardware, synth A, synth B gives synth A. An empty list leaves chosen null and ends in
    // MMSYSERR_BADDEVICEID.
    if (deviceId == MIDI_MAPPER) {
        // The mapper plays through the software synthesiser when there is one.
        for (const auto& port : ports)
            if (!chosen ||
                ((port.flags & DMUS_PC_SOFTWARESYNTH) && !(chosen->flags & DMUS_PC_SOFTWARESYNTH)))
                chosen = &port;
    } else if (deviceId < ports.size()) {
        chosen = &ports[deviceId];
    }
    if (chosen == nullptr) return MMSYSERR_BADDEVICEID;
    HRESULT error = S_OK;
    auto output = backend->OpenOutput(*chosen, &error);
    if (!output) return FromHresult(error);
    auto* opened = new OutDevice;
    opened->output = std::move(output);
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    // From here on FindOut accepts the handle; a failed open has returned earlier with *device
    // still null.
    g_outDevices.insert(opened);
    *device = reinterpret_cast<HMIDIOUT>(opened);
    return MMSYSERR_NOERROR;
}

// The message is packed with the status in the lowest byte: 0x007F3C90 becomes 90 3C 7F.
// g_handlesMutex stays held through the send, so midiOutClose cannot delete the device in the
// middle of it.
MMRESULT midiOutShortMsg(HMIDIOUT device, DWORD message) {
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    OutDevice* out = FindOut(device);
    if (out == nullptr) return MMSYSERR_INVALHANDLE;
    const uint8_t bytes[3] = {uint8_t(message), uint8_t(message >> 8), uint8_t(message >> 16)};
    const size_t length = ShortMessageLength(bytes[0]);
    if (length == 0) return MMSYSERR_INVALPARAM;
    // MIDI data bytes have the top bit clear. Bytes beyond the message's length are ignored, not
    // checked.
    for (size_t i = 1; i < length; ++i)
        if (bytes[i] >= 0x80) return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> sendLock(out->mutex);
    return out->output->Send(bytes, length, MasterClockNow()) ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
}

MMRESULT midiOutClose(HMIDIOUT device) {
    OutDevice* out;
    {
        std::lock_guard<std::mutex> lock(g_handlesMutex);
        out = FindOut(device);
        if (out == nullptr) return MMSYSERR_INVALHANDLE;
        // Once erased, the handle can no longer be found, and a send in progress has finished
        // because it holds the same mutex. The delete can therefore run outside the lock.
        g_outDevices.erase(out);
    }
    delete out;
    return MMSYSERR_NOERROR;
}

UINT midiInGetNumDevs() {
    return UINT(PortsOf(PortDirection::Input).size());
}
MMRESULT midiInGetDevCapsW(UINT_PTR deviceId, LPMIDIINCAPSW caps, UINT capsBytes) {
    return InCaps(deviceId, caps, capsBytes);
}
MMRESULT midiInGetDevCapsA(UINT_PTR deviceId, LPMIDIINCAPSA caps, UINT capsBytes) {
    return InCaps(deviceId, caps, capsBytes);
}

// Opens the port stopped: MIM_OPEN is delivered at once, but data flows only after midiInStart.
MMRESULT midiInOpen(LPHMIDIIN device, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance,
                    DWORD flags) {
    if (device == nullptr) return MMSYSERR_INVALPARAM;
    *device = nullptr;
    const DWORD callbackType = flags & CALLBACK_TYPEMASK;
    if (callbackType != CALLBACK_NULL && callbackType != CALLBACK_FUNCTION &&
        callbackType != CALLBACK_WINDOW)
        return MMSYSERR_NOTSUPPORTED;
    if (callbackType != CALLBACK_NULL && callback == 0) return MMSYSERR_INVALPARAM;
    if (callbackType == CALLBACK_WINDOW && !IsWindow(reinterpret_cast<HWND>(callback)))
        return MMSYSERR_INVALPARAM;
    std::shared_ptr<Backend> backend = CurrentBackend();
    const auto ports = PortsOf(PortDirection::Input);
    if (deviceId >= ports.size()) return MMSYSERR_BADDEVICEID;
    const PortDescription& port = ports[deviceId];

    // Held from the check to the insertion below, so that two threads opening the same input
    // cannot both find it free.
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    // One client per input; the virtual device's input is held by whoever
    // reads from it.
    if (g_heldInputs.count(port.key) || (port.virtualDevice && backend->VirtualDeviceRecording()))
        return MMSYSERR_ALLOCATED;
    auto* opened = new InDevice;
    opened->key = port.key;
    opened->callbackType = callbackType;
    opened->callback = callback;
    opened->instance = instance;
    HRESULT error = S_OK;
    // The handler keeps a plain pointer to the device, so the input has to be destroyed before the
    // device, as midiInClose does.
    opened->input = backend->OpenInput(
        port,
        [opened](const uint8_t* bytes, size_t length, REFERENCE_TIME time) {
            std::lock_guard<std::mutex> inner(opened->mutex);
            // Only short messages fit into the packed DWORD; longer ones, such as system
            // exclusive, are dropped.
            if (!opened->started || length == 0 || length > 3) return;
            DWORD packed = 0;
            // First byte lowest, the reverse of midiOutShortMsg: 90 3C 7F becomes 0x007F3C90.
            for (size_t i = 0; i < length; ++i) packed |= DWORD(bytes[i]) << (8 * i);
            // Milliseconds since midiInStart. A message stamped before the start counts as 0,
            // since a negative difference would turn into a huge unsigned value.
            const REFERENCE_TIME since = std::max<REFERENCE_TIME>(0, time - opened->startTime);
            Post(opened, MIM_DATA, packed, DWORD_PTR(since / kReferenceUnitsPerMillisecond));
        },
        &error);
    if (!opened->input) {
        delete opened;
        return FromHresult(error);
    }
    g_heldInputs.insert(port.key);
    g_inDevices.insert(opened);
    {
        std::lock_guard<std::mutex> inner(opened->mutex);
        // Queued while started is still false and before the dispatcher runs, so MIM_OPEN comes
        // ahead of all data.
        Post(opened, MIM_OPEN, 0, 0);
    }
    if (callbackType != CALLBACK_NULL)
        opened->dispatcher = std::thread([opened] { Dispatch(opened); });
    *device = reinterpret_cast<HMIDIIN>(opened);
    return MMSYSERR_NOERROR;
}

MMRESULT midiInStart(HMIDIIN device) {
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    InDevice* in = FindIn(device);
    if (in == nullptr) return MMSYSERR_INVALHANDLE;
    std::lock_guard<std::mutex> inner(in->mutex);
    // Starting a running input keeps its time origin; starting again after midiInStop sets a new
    // one.
    if (!in->started) {
        in->started = true;
        in->startTime = MasterClockNow();
    }
    return MMSYSERR_NOERROR;
}

MMRESULT midiInStop(HMIDIIN device) {
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    InDevice* in = FindIn(device);
    if (in == nullptr) return MMSYSERR_INVALHANDLE;
    std::lock_guard<std::mutex> inner(in->mutex);
    // Messages already queued are still delivered after this.
    in->started = false;
    return MMSYSERR_NOERROR;
}

// The order matters: unregister the handle, stop the input, queue MIM_CLOSE, let the dispatcher
// drain, then delete.
MMRESULT midiInClose(HMIDIIN device) {
    InDevice* in;
    {
        std::lock_guard<std::mutex> lock(g_handlesMutex);
        in = FindIn(device);
        if (in == nullptr) return MMSYSERR_INVALHANDLE;
        // Closing from the device's own callback would wait for itself.
        if (in->dispatcher.get_id() == std::this_thread::get_id()) return MMSYSERR_ERROR;
        // The steps after this block run without g_handlesMutex. Joining while holding it would
        // deadlock with a callback that is waiting for it in another midiIn or midiOut call.
        g_inDevices.erase(in);
        g_heldInputs.erase(in->key);
    }
    in->input.reset();  // no handler call after this
    {
        std::lock_guard<std::mutex> inner(in->mutex);
        // The input is already gone, so nothing can be queued behind MIM_CLOSE.
        Post(in, MIM_CLOSE, 0, 0);
        in->closing = true;
        in->changed.notify_all();
    }
    if (in->dispatcher.joinable()) in->dispatcher.join();
    delete in;
    return MMSYSERR_NOERROR;
}
