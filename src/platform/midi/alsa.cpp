// ALSA sequencer backend: other clients' writable ports are outputs, their
// readable ports inputs; the program's virtual MIDI device is a readable port
// of its own; the software synthesiser is FluidSynth with the General MIDI
// soundfont.  Without /dev/snd/seq the sequencer lists nothing.
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <thread>

#include "platform/midi/internal/backend.h"
#include "platform/midi/internal/clock.h"
#include "platform/midi/internal/synth.h"

namespace platform::midi::internal {
namespace {

// Connects the program to the ALSA sequencer: it lists ports, sends MIDI bytes as events and hands
// incoming events to handlers. Outputs encode and send on the calling thread, while one reader
// thread polls the sequencer, decodes each event and finds the listener by the local port it
// arrived on. The sequencer handle and both coders are shared under seqMutex_; the listener table
// has its own lock. Each sequencer connection holds a shared pointer to the backend, so the handle
// and the reader thread outlast it. The synthesiser bypasses all this and is opened through the
// function given at construction.
constexpr char16_t kSynthName[] = u"Software Synthesizer (GM)";  // fits a WINMM device name

std::u16string Widen(const char* text) {
    // Port names are UTF-8; code points beyond the BMP become '?'.
    std::u16string out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    while (*bytes) {
        uint32_t code = *bytes++;
        int extra = code >= 0xF0 ? 3 : code >= 0xE0 ? 2 : code >= 0xC0 ? 1 : 0;
        // Keeps only the payload bits of the lead byte. For C3 A9, extra is 1 and code becomes
        // 0x03; the loop then gives 0x03 << 6 | 0x29 = 0xE9.
        if (extra) code &= 0x3F >> extra;
        // Stops at the first byte that is not a continuation, the terminating zero included, so a
        // sequence cut short does not run past the end of the text. extra then stays above 0 and
        // the character becomes '?'.
        for (; extra > 0 && (*bytes & 0xC0) == 0x80; --extra) code = code << 6 | (*bytes++ & 0x3F);
        out += code < 0x10000 && extra == 0 ? char16_t(code) : u'?';
    }
    return out;
}

// Shared between an Input and the listener table. The reader takes its own reference for a
// delivery, so the object survives being removed from the table meanwhile.
struct Listener {
    std::mutex mutex;  // held while the handler runs
    // Cleared under mutex when the Input ends. The reader tests it after locking, because it may
    // have fetched the listener just before the removal.
    bool active = true;
    InputHandler handler;
};

// Must be owned by a shared_ptr, since opening a sequencer port calls shared_from_this. Where both
// locks are held, seqMutex_ is taken before listenersMutex_; a handler runs with neither held.
class AlsaBackend : public Backend, public std::enable_shared_from_this<AlsaBackend> {
public:
    // A failure at any step leaves seq_ null, which the other methods take to mean no sequencer;
    // the synthesiser can still be listed and opened.
    explicit AlsaBackend(SynthOpener synth) : synth_(std::move(synth)) {
        if (access("/dev/snd/seq", R_OK | W_OK) != 0) return;
        // Non-blocking mode lets the reader drain the input until nothing is left and then go back
        // to poll, without sleeping inside the library while it holds seqMutex_.
        if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            seq_ = nullptr;
            return;
        }
        snd_seq_set_client_name(seq_, "Orlevant Melvanta");
        client_ = snd_seq_client_id(seq_);
        virtualPort_ = snd_seq_create_simple_port(
            seq_, "Orlevant Melvanta", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        // Source port for messages addressed to one particular port of another client; the virtual
        // port sends only to its subscribers.
        sendPort_ = snd_seq_create_simple_port(seq_, "Output",
                                               SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_NO_EXPORT,
                                               SND_SEQ_PORT_TYPE_APPLICATION);
        if (virtualPort_ < 0 || sendPort_ < 0 || snd_midi_event_new(16, &encoder_) < 0 ||
            snd_midi_event_new(16, &decoder_) < 0 || pipe2(wake_, O_CLOEXEC) != 0) {
            Close();
            return;
        }
        snd_midi_event_no_status(encoder_, 1);
        // With running status off, each decoded channel message carries its own status byte, so a
        // handler can interpret it without the one before.
        snd_midi_event_no_status(decoder_, 1);
        // Started last, because the loop uses the sequencer, the decoder and the pipe.
        reader_ = std::thread([this] { ReadLoop(); });
    }

    ~AlsaBackend() override { Close(); }

    std::vector<PortDescription> Ports() override {
        std::vector<PortDescription> ports;
        if (seq_) {
            std::lock_guard<std::mutex> lock(seqMutex_);
            snd_seq_client_info_t* client;
            snd_seq_port_info_t* port;
            snd_seq_client_info_alloca(&client);
            snd_seq_port_info_alloca(&port);
            // The query moves on to the next higher number, so -1 makes it begin with client 0;
            // the port query below works the same way.
            snd_seq_client_info_set_client(client, -1);
            while (snd_seq_query_next_client(seq_, client) >= 0) {
                const int id = snd_seq_client_info_get_client(client);
                // Our own ports are left out here; the virtual device is added by hand further
                // down.
                if (id == client_ || id == SND_SEQ_CLIENT_SYSTEM) continue;
                const std::string clientName = snd_seq_client_info_get_name(client);
                snd_seq_port_info_set_client(port, id);
                snd_seq_port_info_set_port(port, -1);
                while (snd_seq_query_next_port(seq_, port) >= 0) {
                    const unsigned caps = snd_seq_port_info_get_capability(port);
                    if (caps & SND_SEQ_PORT_CAP_NO_EXPORT) continue;
                    const std::string name = snd_seq_port_info_get_name(port);
                    const std::string address =
                        std::to_string(id) + ":" + std::to_string(snd_seq_port_info_get_port(port));
                    // A port that can be both written and read gives two entries, one for each
                    // direction.
                    for (PortDirection direction : {PortDirection::Output, PortDirection::Input}) {
                        const unsigned wanted =
                            direction == PortDirection::Output
                                ? SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE
                                : SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
                        // Both bits are required: the plain access right and the right to
                        // subscribe.
                        if ((caps & wanted) != wanted) continue;
                        PortDescription description;
                        description.name = description.winmmName = Widen(name.c_str());
                        description.direction = direction;
                        const std::string side =
                            direction == PortDirection::Output ? "/out" : "/in";
                        // The key carries the numbers needed to open the port, for example
                        // 128:0/out. The open methods scan the two numbers and stop at the slash.
                        description.key = address + side;
                        // Built from names and not from the address, so the identifier stays the
                        // same when a client comes back under another number.
                        description.guid = GuidFromName("alsa/" + clientName + "/" + name + side);
                        ports.push_back(description);
                    }
                }
            }
            for (PortDirection direction : {PortDirection::Output, PortDirection::Input}) {
                PortDescription device;
                device.name = kVirtualDeviceName;
                device.winmmName = kVirtualDeviceWinmmName;
                device.direction = direction;
                device.virtualDevice = true;
                device.key = direction == PortDirection::Output ? "virtual-out" : "virtual-in";
                device.guid = GuidFromName("alsa/virtual/" + device.key);
                ports.push_back(device);
            }
        }
        // Listed last and independently of seq_, so it is the only entry when the sequencer could
        // not be opened.
        if (synth_) {
            PortDescription synth;
            synth.name = synth.winmmName = kSynthName;
            synth.flags = DMUS_PC_SOFTWARESYNTH;
            synth.type = DMUS_PORT_USER_MODE_SYNTH;
            synth.maxChannelGroups = 1;
            synth.maxVoices = 256;
            synth.maxAudioChannels = 2;
            synth.key = "synth";
            synth.guid = GuidFromName("alsa/synth");
            ports.push_back(synth);
        }
        return ports;
    }

    std::unique_ptr<OutputConnection> OpenOutput(const PortDescription& port,
                                                 HRESULT* error) override {
        if (port.key == "synth") {
            if (!synth_) {
                *error = DMUS_E_DRIVER_FAILED;
                return nullptr;
            }
            return synth_(error);
        }
        if (!seq_) {
            *error = DSERR_NODRIVER;
            return nullptr;
        }
        // A client of -1 stands for the virtual device and tells SendTo to address subscribers
        // instead of one port.
        int client = -1, remote = -1;
        if (port.key != "virtual-out" && sscanf(port.key.c_str(), "%d:%d", &client, &remote) != 2) {
            *error = DMUS_E_DRIVER_FAILED;
            return nullptr;
        }
        class Output : public OutputConnection {
        public:
            Output(std::shared_ptr<AlsaBackend> backend, int client, int port)
                : backend_(std::move(backend)), client_(client), port_(port) {}
            // The time is ignored: the message goes out at once, so any scheduling has to happen
            // before this call.
            bool Send(const uint8_t* bytes, size_t length, REFERENCE_TIME) override {
                return backend_->SendTo(client_, port_, bytes, length);
            }

        private:
            std::shared_ptr<AlsaBackend> backend_;
            int client_, port_;
        };
        return std::make_unique<Output>(shared_from_this(), client, remote);
    }

    std::unique_ptr<InputConnection> OpenInput(const PortDescription& port, InputHandler handler,
                                               HRESULT* error) override {
        if (!seq_) {
            *error = DSERR_NODRIVER;
            return nullptr;
        }
        // These defaults serve virtual-in, which subscribes to our own virtual port and so
        // receives what virtual-out sends.
        int client = client_, remote = virtualPort_;
        if (port.key != "virtual-in" && sscanf(port.key.c_str(), "%d:%d", &client, &remote) != 2) {
            *error = DMUS_E_DRIVER_FAILED;
            return nullptr;
        }
        // Held until the method returns. The reader needs this lock to fetch an event, so it
        // cannot see one for the new port before the listener is in the table.
        std::lock_guard<std::mutex> lock(seqMutex_);
        const int local = snd_seq_create_simple_port(
            seq_, "Input", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
            SND_SEQ_PORT_TYPE_APPLICATION);
        if (local < 0 || snd_seq_connect_from(seq_, local, client, remote) < 0) {
            if (local >= 0) snd_seq_delete_simple_port(seq_, local);
            *error = DMUS_E_DRIVER_FAILED;
            return nullptr;
        }
        auto listener = std::make_shared<Listener>();
        listener->handler = std::move(handler);
        {
            std::lock_guard<std::mutex> listenersLock(listenersMutex_);
            listeners_[local] = listener;
        }
        class Input : public InputConnection {
        public:
            Input(std::shared_ptr<AlsaBackend> backend, int local,
                  std::shared_ptr<Listener> listener)
                : backend_(std::move(backend)), local_(local), listener_(std::move(listener)) {}
            // Taking the listener's mutex waits for a running handler, and none starts afterwards.
            // An Input must therefore not be destroyed from inside its own handler, which would
            // wait for itself.
            ~Input() override {
                {
                    std::lock_guard<std::mutex> lock(listener_->mutex);
                    listener_->active = false;
                }
                backend_->ClosePort(local_);
            }

        private:
            std::shared_ptr<AlsaBackend> backend_;
            int local_;
            std::shared_ptr<Listener> listener_;
        };
        return std::make_unique<Input>(shared_from_this(), local, listener);
    }

    bool VirtualDeviceRecording() override {
        if (!seq_) return false;
        std::lock_guard<std::mutex> lock(seqMutex_);
        snd_seq_query_subscribe_t* query;
        snd_seq_query_subscribe_alloca(&query);
        snd_seq_addr_t root{uint8_t(client_), uint8_t(virtualPort_)};
        snd_seq_query_subscribe_set_root(query, &root);
        // READ subscriptions are the clients receiving from the virtual port. An open virtual-in
        // connection counts as one too.
        snd_seq_query_subscribe_set_type(query, SND_SEQ_QUERY_SUBS_READ);
        snd_seq_query_subscribe_set_index(query, 0);
        return snd_seq_query_port_subscribers(seq_, query) >= 0 &&
               snd_seq_query_subscribe_get_num_subs(query) > 0;
    }

    bool SendTo(int client, int port, const uint8_t* bytes, size_t length) {
        std::lock_guard<std::mutex> lock(seqMutex_);
        if (!seq_) return false;
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        // Drops any partial message left behind by an earlier call that failed.
        snd_midi_event_reset_encode(encoder_);
        // The bytes must form exactly one complete event. The encoder stops after the first, so 90
        // 3C 40 80 3C 00 uses 3 of 6 bytes and is refused; an unfinished message uses them all but
        // leaves the type at NONE.
        if (snd_midi_event_encode(encoder_, bytes, long(length), &event) != long(length) ||
            event.type == SND_SEQ_EVENT_NONE)
            return false;
        if (client < 0) {
            snd_seq_ev_set_source(&event, virtualPort_);
            snd_seq_ev_set_subs(&event);
        } else {
            snd_seq_ev_set_source(&event, sendPort_);
            snd_seq_ev_set_dest(&event, client, port);
        }
        // Skips the sequencer queues for immediate delivery; the direct output call below also
        // skips the library's buffer, so no drain is needed.
        snd_seq_ev_set_direct(&event);
        return snd_seq_event_output_direct(seq_, &event) >= 0;
    }

    // The table entry goes before the port. Once the port is deleted its number may be given out
    // again, and a late erase could then remove the new owner's listener.
    void ClosePort(int local) {
        {
            std::lock_guard<std::mutex> lock(listenersMutex_);
            listeners_.erase(local);
        }
        std::lock_guard<std::mutex> lock(seqMutex_);
        if (seq_) snd_seq_delete_simple_port(seq_, local);
    }

private:
    void ReadLoop() {
        std::vector<pollfd> fds;
        {
            std::lock_guard<std::mutex> lock(seqMutex_);
            const int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
            // One slot more than the sequencer needs, for the read end of the wake pipe.
            fds.resize(size_t(count) + 1);
            snd_seq_poll_descriptors(seq_, fds.data(), unsigned(count), POLLIN);
        }
        fds.back() = {wake_[0], POLLIN, 0};
        for (;;) {
            if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
            if (fds.back().revents) return;
            // Empties the input completely before polling again, because the library may have
            // buffered several events from one read, and poll does not report those.
            for (;;) {
                snd_seq_event_t* event = nullptr;
                unsigned char bytes[16];
                long length = 0;
                int port = -1;
                {
                    std::lock_guard<std::mutex> lock(seqMutex_);
                    // The event lies in the library's own buffer, so it is decoded to bytes before
                    // the lock is released.
                    if (snd_seq_event_input(seq_, &event) < 0 || !event) break;
                    port = event->dest.port;
                    snd_midi_event_reset_decode(decoder_);
                    length = snd_midi_event_decode(decoder_, bytes, sizeof bytes, event);
                }
                // Drops events with no MIDI byte form, where the decoder returns an error, and
                // anything longer than three bytes, such as system exclusive data.
                if (length <= 0 || length > 3) continue;
                std::shared_ptr<Listener> listener;
                {
                    std::lock_guard<std::mutex> lock(listenersMutex_);
                    auto found = listeners_.find(port);
                    if (found != listeners_.end()) listener = found->second;
                }
                if (!listener) continue;
                std::lock_guard<std::mutex> lock(listener->mutex);
                // The time stamp is the moment of delivery on the master clock, not a time taken
                // from the event.
                if (listener->active) listener->handler(bytes, size_t(length), MasterClockNow());
            }
        }
    }

    // Also called by the constructor after a partial set-up, so each resource is tested first. The
    // reader is joined before anything it uses is freed.
    void Close() {
        if (reader_.joinable()) {
            const char quit = 1;
            (void)!write(wake_[1], &quit, 1);
            reader_.join();
        }
        for (int& fd : wake_)
            if (fd >= 0) close(fd), fd = -1;
        if (encoder_) snd_midi_event_free(encoder_), encoder_ = nullptr;
        if (decoder_) snd_midi_event_free(decoder_), decoder_ = nullptr;
        if (seq_) snd_seq_close(seq_), seq_ = nullptr;
    }

    SynthOpener synth_;
    std::mutex seqMutex_;  // every call on seq_ and the coders
    snd_seq_t* seq_ = nullptr;
    int client_ = -1, virtualPort_ = -1, sendPort_ = -1;
    snd_midi_event_t* encoder_ = nullptr;
    snd_midi_event_t* decoder_ = nullptr;
    int wake_[2] = {-1, -1};
    std::thread reader_;
    std::mutex listenersMutex_;  // guards listeners_
    // Keyed by the local port number created in OpenInput, which is the destination port of
    // incoming events.
    std::map<int, std::shared_ptr<Listener>> listeners_;
};

}  // namespace

// make_shared sets up the ownership that shared_from_this relies on.
std::shared_ptr<Backend> MakeAlsaBackend(SynthOpener synth) {
    return std::make_shared<AlsaBackend>(std::move(synth));
}

std::shared_ptr<Backend> MakeAlsaBackend() {
    return MakeAlsaBackend(ProcessSynthOpener());
}

}  // namespace platform::midi::internal
