// The driver table behind WINMM MIDI and DirectMusic ports: one interface,
// the ALSA sequencer backend (with the software synthesiser and the virtual
// MIDI device) and the loopback backend that tests choose.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/midi.h"

namespace platform::midi::internal {

enum class PortDirection { Output, Input };

struct PortDescription {
    std::u16string name;       // DirectMusic description
    std::u16string winmmName;  // product name under WINMM
    GUID guid{};               // stable for the process
    PortDirection direction = PortDirection::Output;
    DWORD flags = DMUS_PC_EXTERNAL;  // DMUS_PC_EXTERNAL or DMUS_PC_SOFTWARESYNTH
    DWORD type = DMUS_PORT_WINMM_DRIVER;
    DWORD maxChannelGroups = 1;
    DWORD maxVoices = 0;
    DWORD maxAudioChannels = 0;
    bool virtualDevice = false;  // the program's own virtual MIDI device
    std::string key;             // the backend's own identity of the port
};

// One complete MIDI message (short messages only) and the master-clock time
// it belongs to.
using InputHandler = std::function<void(const uint8_t* bytes, size_t length, REFERENCE_TIME time)>;

class OutputConnection {
public:
    virtual ~OutputConnection() = default;
    // time is when the message is due; it is sent now.  false when the
    // device refused it.
    virtual bool Send(const uint8_t* bytes, size_t length, REFERENCE_TIME time) = 0;
};

// Delivery to the handler stops when the connection is destroyed; the
// destructor waits for a handler call in progress.
class InputConnection {
public:
    virtual ~InputConnection() = default;
};

class Backend {
public:
    virtual ~Backend() = default;
    // In a stable order for as long as the devices do not change.
    virtual std::vector<PortDescription> Ports() = 0;
    // Null with *error set (DSERR_NODRIVER when no device is behind it).
    virtual std::unique_ptr<OutputConnection> OpenOutput(const PortDescription& port,
                                                         HRESULT* error) = 0;
    virtual std::unique_ptr<InputConnection> OpenInput(const PortDescription& port,
                                                       InputHandler handler, HRESULT* error) = 0;
    // Another program reads from the virtual MIDI device.
    virtual bool VirtualDeviceRecording() = 0;
};

// The backend in use: the ALSA sequencer, or the loopback backend once a test
// chose it.  Shared ownership so that open connections outlive a switch.
std::shared_ptr<Backend> CurrentBackend();
void SetBackend(std::shared_ptr<Backend> backend);

std::shared_ptr<Backend> MakeAlsaBackend();
std::shared_ptr<Backend> MakeLoopbackBackend();

// Short-message length from its status byte; 0 for data bytes and for
// system-exclusive, which ports do not carry.
size_t ShortMessageLength(uint8_t status);

// A GUID made from a name, the same for the same name within the process.
GUID GuidFromName(const std::string& name);

// Description strings of the program's virtual MIDI device.
inline constexpr char16_t kVirtualDeviceName[] = u"Orlevant Melvanta";
inline constexpr char16_t kVirtualDeviceWinmmName[] = u"Pelto Midi";

}  // namespace platform::midi::internal
