// Loopback backend: ports inside the process for tests.  What is sent to an
// output is recorded; "Loopback Out" feeds "Loopback In" and the virtual
// device's output feeds its readers.
#include <map>
#include <mutex>

#include "platform/midi/internal/backend.h"
#include "platform/midi/internal/clock.h"
#include "platform/testing.h"

namespace platform::midi::internal {
namespace {

// Keeps a set of pretend MIDI ports in memory and passes each message straight from sender to
// receiver on the sender's thread. A send is recorded under the port's key, copied to connected
// virtual readers where it applies, and then handed to the matching input listeners. The backend's
// mutex covers the lists, while each listener has its own mutex for its handler, and the two are
// not held together. Connections own a share of the backend, so they go on working after another
// one is installed. The functions at the end let tests inspect and drive whichever loopback
// backend is current.
std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? char(c) : '?';
    return out;
}

// The key decides everything later: opening, recording and routing go by it, not by the name. The
// GUID is derived from it too, so ports that share a name but differ in direction still get
// different GUIDs. The software synthesiser flag selects the larger limits, 16 channel groups and
// 256 voices against 1 and 0.
PortDescription MakePort(const std::u16string& name, PortDirection direction, DWORD flags,
                         const std::string& key) {
    PortDescription port;
    port.name = name;
    port.winmmName = name;
    port.direction = direction;
    port.flags = flags;
    port.type = flags & DMUS_PC_SOFTWARESYNTH ? DMUS_PORT_USER_MODE_SYNTH : DMUS_PORT_WINMM_DRIVER;
    port.maxChannelGroups = flags & DMUS_PC_SOFTWARESYNTH ? 16 : 1;
    port.maxVoices = flags & DMUS_PC_SOFTWARESYNTH ? 256 : 0;
    port.maxAudioChannels = flags & DMUS_PC_SOFTWARESYNTH ? 2 : 0;
    port.key = key;
    port.guid = GuidFromName("loopback/" + key);
    return port;
}

class LoopbackBackend;

// Shared between the backend's list, the connection and any delivery under way, so it outlives its
// removal from the list for as long as a sender still has it among its targets.
struct LoopbackListener {
    std::mutex mutex;  // held while the handler runs; the connection's end waits on it
    bool active = true;
    // Set before the listener enters the list and left alone afterwards, so it is compared without
    // taking the listener's mutex.
    std::string inputKey;
    InputHandler handler;
};

class LoopbackInput : public InputConnection {
public:
    LoopbackInput(std::shared_ptr<LoopbackBackend> backend, std::shared_ptr<LoopbackListener> listener)
        : backend_(std::move(backend)), listener_(std::move(listener)) {}
    ~LoopbackInput() override;

private:
    // Keeps the backend alive for the destructor's call to Remove, even if SetBackend has replaced
    // it meanwhile.
    std::shared_ptr<LoopbackBackend> backend_;
    std::shared_ptr<LoopbackListener> listener_;
};

class LoopbackOutput : public OutputConnection {
public:
    LoopbackOutput(std::shared_ptr<LoopbackBackend> backend, std::string key)
        : backend_(std::move(backend)), key_(std::move(key)) {}
    bool Send(const uint8_t* bytes, size_t length, REFERENCE_TIME time) override;

private:
    std::shared_ptr<LoopbackBackend> backend_;
    std::string key_;
};

// Connections are given shared_from_this(), so an instance must be owned by a shared_ptr before a
// port is opened; both places that create one use make_shared.
class LoopbackBackend : public Backend, public std::enable_shared_from_this<LoopbackBackend> {
public:
    LoopbackBackend() {
        ports_.push_back(MakePort(u"Loopback Out", PortDirection::Output, DMUS_PC_EXTERNAL, "out"));
        ports_.push_back(MakePort(u"Loopback In", PortDirection::Input, DMUS_PC_EXTERNAL, "in"));
        ports_.push_back(
            MakePort(u"Loopback Synth", PortDirection::Output, DMUS_PC_SOFTWARESYNTH, "synth"));
        // The virtual device is two ports under one name, one for each direction. Lookups by name
        // must therefore check the direction as well.
        for (PortDirection direction : {PortDirection::Output, PortDirection::Input}) {
            PortDescription port =
                MakePort(kVirtualDeviceName, direction, DMUS_PC_EXTERNAL,
                         direction == PortDirection::Output ? "virtual-out" : "virtual-in");
            port.winmmName = kVirtualDeviceWinmmName;
            port.virtualDevice = true;
            ports_.push_back(port);
        }
    }

    std::vector<PortDescription> Ports() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return ports_;
    }

    std::unique_ptr<OutputConnection> OpenOutput(const PortDescription& port,
                                                 HRESULT* error) override {
        // The port list is consulted again at opening time, so a description obtained before
        // RemoveVirtualDevice is refused afterwards. error is written without a check and must not
        // be null.
        if (!Has(port, PortDirection::Output)) {
            *error = DMUS_E_DRIVER_FAILED;
            return nullptr;
        }
        return std::make_unique<LoopbackOutput>(shared_from_this(), port.key);
    }

    std::unique_ptr<InputConnection> OpenInput(const PortDescription& port, InputHandler handler,
                                               HRESULT* error) override {
        if (!Has(port, PortDirection::Input)) {
            *error = DMUS_E_DRIVER_FAILED;
            return nullptr;
        }
        auto listener = std::make_shared<LoopbackListener>();
        listener->inputKey = port.key;
        listener->handler = std::move(handler);
        {
            // The listener is complete before it is published here; from this point another thread
            // may deliver to it, even before the connection has been returned.
            std::lock_guard<std::mutex> lock(mutex_);
            listeners_.push_back(listener);
        }
        return std::make_unique<LoopbackInput>(shared_from_this(), listener);
    }

    // Two kinds of reader count: those made by Connect and any open input on the virtual device's
    // own port.
    bool VirtualDeviceRecording() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!readers_.empty()) return true;
        for (const auto& listener : listeners_)
            if (listener->inputKey == "virtual-in") return true;
        return false;
    }

    // Takes the listener out of future target lists. A sender that has already collected it is
    // held off by its active flag instead.
    void Remove(const std::shared_ptr<LoopbackListener>& listener) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase(listeners_, listener);
    }

    // Recording and routing happen in one locked step, so the record and the virtual readers see
    // messages in the same order. For example, a send to "out" is recorded there and goes to
    // listeners on "in", whereas one to "synth" is recorded and goes no further.
    void Sent(const std::string& key, const uint8_t* bytes, size_t length, REFERENCE_TIME time) {
        platform::testing::MidiEvent event{std::vector<uint8_t>(bytes, bytes + length), time};
        std::vector<std::shared_ptr<LoopbackListener>> targets;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sent_[key].push_back(event);
            // Readers get their copy here, under the lock, since they have no handler to call;
            // listeners have to wait until it is released.
            if (key == "virtual-out")
                for (auto& [id, received] : readers_) received.push_back(event);
            // An empty result means that nothing listens to this output, and the loop below then
            // collects no targets.
            const std::string input = key == "out"           ? "in"
                                      : key == "virtual-out" ? "virtual-in"
                                                             : "";
            for (const auto& listener : listeners_)
                if (!input.empty() && listener->inputKey == input) targets.push_back(listener);
        }
        // Called after mutex_ is released, so a handler may itself send, open a port or query the
        // backend without blocking on it.
        Deliver(targets, event);
    }

    // Acts as if a device had sent the bytes to the named input. It leaves sent_ and the virtual
    // readers untouched, and an unknown name leaves the key empty, so nothing is delivered.
    void Inject(const std::u16string& name, const std::vector<uint8_t>& bytes,
                REFERENCE_TIME time) {
        std::vector<std::shared_ptr<LoopbackListener>> targets;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            std::string key;
            // The loop does not stop at a match, so among inputs of the same name the last one
            // added is used.
            for (const auto& port : ports_)
                if (port.name == name && port.direction == PortDirection::Input) key = port.key;
            for (const auto& listener : listeners_)
                if (!key.empty() && listener->inputKey == key) targets.push_back(listener);
        }
        Deliver(targets, {bytes, time});
    }

    // Returns a copy, which later sends do not change. The name is looked up in the present port
    // list, so an output that has been removed gives an empty result even if messages were
    // recorded for it.
    std::vector<platform::testing::MidiEvent> SentTo(const std::u16string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& port : ports_)
            if (port.name == name && port.direction == PortDirection::Output)
                return sent_[port.key];
        return {};
    }

    void ClearSent() {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.clear();
    }

    // Indexing the map creates the reader's empty list. Ids count up from 1 and are not reused
    // after Disconnect, so an old id cannot reach a newer reader's messages. A reader gets what is
    // sent after it connects, not earlier messages.
    int Connect() {
        std::lock_guard<std::mutex> lock(mutex_);
        readers_[++lastReader_];
        return lastReader_;
    }
    void Disconnect(int reader) {
        std::lock_guard<std::mutex> lock(mutex_);
        readers_.erase(reader);
    }
    // An id that was disconnected or was not handed out gives an empty list, the same as a reader
    // that has received nothing.
    std::vector<platform::testing::MidiEvent> Received(int reader) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = readers_.find(reader);
        return found == readers_.end() ? std::vector<platform::testing::MidiEvent>{}
                                       : found->second;
    }

    // Affects the port list alone. Connections already open on the virtual device, and readers
    // already connected, stay and still pass messages.
    void RemoveVirtualDevice() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase_if(ports_, [](const PortDescription& port) { return port.virtualDevice; });
    }

    // The "extra/" prefix keeps the new key apart from the built-in ones, so the port is not wired
    // to another: an added output is just recorded, and an added input is fed through Inject.
    void AddPort(const std::u16string& name, bool output, DWORD flags) {
        std::lock_guard<std::mutex> lock(mutex_);
        ports_.push_back(MakePort(name, output ? PortDirection::Output : PortDirection::Input,
                                  flags, "extra/" + Narrow(name) + (output ? "/out" : "/in")));
    }

private:
    bool Has(const PortDescription& wanted, PortDirection direction) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& port : ports_)
            if (port.key == wanted.key && port.direction == direction) return true;
        return false;
    }

    // Runs the handlers one after another on the calling thread, so a send returns after its
    // listeners have finished.
    static void Deliver(const std::vector<std::shared_ptr<LoopbackListener>>& targets,
                        const platform::testing::MidiEvent& event) {
        for (const auto& listener : targets) {
            // Held across the call so that the connection's destructor has to wait for it. The
            // mutex is not recursive: a handler must not destroy its own connection or cause a
            // message to be delivered to itself.
            std::lock_guard<std::mutex> lock(listener->mutex);
            if (listener->active)
                listener->handler(event.bytes.data(), event.bytes.size(), event.time);
        }
    }

    std::mutex mutex_;  // guards everything below
    std::vector<PortDescription> ports_;
    std::map<std::string, std::vector<platform::testing::MidiEvent>> sent_;
    std::vector<std::shared_ptr<LoopbackListener>> listeners_;
    std::map<int, std::vector<platform::testing::MidiEvent>> readers_;
    int lastReader_ = 0;
};

// Clearing active under the listener's mutex waits for a running handler and turns away senders
// that picked this listener earlier. That lock is released before Remove takes the backend's, so
// the two are not nested.
LoopbackInput::~LoopbackInput() {
    {
        std::lock_guard<std::mutex> lock(listener_->mutex);
        listener_->active = false;
    }
    backend_->Remove(listener_);
}

// Reports success for every message, as recording has no device that could refuse it.
bool LoopbackOutput::Send(const uint8_t* bytes, size_t length, REFERENCE_TIME time) {
    backend_->Sent(key_, bytes, length, time);
    return true;
}

// Each test function below goes through here, so even a mere query replaces another kind of
// backend by a fresh loopback one with no recorded messages. Connections opened earlier stay with
// the backend they came from.
std::shared_ptr<LoopbackBackend> Loopback() {
    auto loopback = std::dynamic_pointer_cast<LoopbackBackend>(CurrentBackend());
    if (!loopback) {
        // A test asked for loopback controls after choosing the real backend.
        loopback = std::make_shared<LoopbackBackend>();
        SetBackend(loopback);
    }
    return loopback;
}

}  // namespace

std::shared_ptr<Backend> MakeLoopbackBackend() {
    return std::make_shared<LoopbackBackend>();
}

}  // namespace platform::midi::internal

namespace platform::testing {
using platform::midi::internal::Loopback;

std::vector<MidiEvent> MidiSentTo(const std::u16string& portName) {
    return Loopback()->SentTo(portName);
}
void ClearMidiSent() {
    Loopback()->ClearSent();
}
void InjectMidiInput(const std::u16string& portName, const std::vector<uint8_t>& bytes,
                     REFERENCE_TIME time) {
    Loopback()->Inject(portName, bytes, time);
}
int ConnectVirtualMidiReader() {
    return Loopback()->Connect();
}
void DisconnectVirtualMidiReader(int reader) {
    Loopback()->Disconnect(reader);
}
std::vector<MidiEvent> VirtualMidiReaderReceived(int reader) {
    return Loopback()->Received(reader);
}
void RemoveVirtualMidiDevice() {
    Loopback()->RemoveVirtualDevice();
}
void AddLoopbackMidiPort(const std::u16string& name, bool output, DWORD flags) {
    Loopback()->AddPort(name, output, flags);
}

}  // namespace platform::testing
