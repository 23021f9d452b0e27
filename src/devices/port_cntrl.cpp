/*
 * Finds a virtual MIDI device, sends short messages to it and reports whether another program is
 * reading from it. PortCntrl picks one of two back ends at construction and afterwards works
 * through the Port and Player interfaces, turning exceptions into a 0 result and stored error
 * fields. ActivatePort has to succeed before SendMidiMsg or IsRecording does anything but record
 * an error. On the DirectMusic path InitDirectX owns the port and player; on the multimedia path
 * PortCntrl owns them itself.
 */
#include "devices/port_cntrl.h"

#include <cstring>

PortCntrl* g_portCntrl = nullptr;

namespace {

const char kNotActivated[] = "Port has not been activated!";

bool IsWindows9xVersion() {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExW(&info)) return false;
    return info.dwMajorVersion == 4 && (info.dwMinorVersion == 10 || info.dwMinorVersion == 90);
}

// A null pointer gives an empty string, and each code unit outside ASCII becomes '?'.
std::string Narrow(const WCHAR* text) {
    std::string narrow;
    for (; text && *text; ++text) narrow += *text < 0x80 ? static_cast<char>(*text) : '?';
    return narrow;
}

}  // namespace

// ------------------------------------------------------------ DirectMusic

int ReadVirtualDeviceRecordingState(IKsControl* control, uint16_t propertyId, HRESULT* lastResult) {
    KSPROPERTY property{};
    property.Set = GUID_VirtualMidiRecordingState;
    property.Id = propertyId;
    property.Flags = KSPROPERTY_TYPE_GET;
    BYTE state = 0;
    ULONG returned = 0;
    const HRESULT result = control->KsProperty(&property, sizeof property, &state, 1, &returned);
    // Stored before the check, so the caller keeps the result even when this throws. A reply of
    // the wrong size can throw with code 0, so a zero code does not mean success.
    if (lastResult) *lastResult = result;
    if (result != S_OK || returned != 1)
        throw MidiError(result, "DMusPort::accessPort(short,unsigned char&) KsProperty()");
    return state;
}

DMusPort::DMusPort(IDirectMusic8* music) : directMusic(music) {
    if (!directMusic) throw MidiError(0, "DMusPort::DMusPort Invalid argument passed");
    for (DWORD i = 0;; ++i) {
        DMUS_PORTCAPS caps{};
        caps.dwSize = sizeof caps;
        lastResult = directMusic->EnumPort(i, &caps);
        // EnumPort ends the list with S_FALSE, which FAILED would not catch; hence the comparison
        // with S_OK. The same exit leaves found at 0.
        if (lastResult != S_OK) break;
        // Exactly the product string, and only its output side.
        if (caps.dwClass != DMUS_PC_OUTPUTCLASS ||
            std::u16string(caps.wszDescription) != u"Orlevant Melvanta")
            continue;
        // Apart from the size the structure is zero, so no field is marked valid and the port is
        // created with its defaults.
        DMUS_PORTPARAMS8 params{};
        params.dwSize = sizeof params;
        IDirectMusicPort* created = nullptr;
        lastResult = directMusic->CreatePort(caps.guidPort, &params, &created, nullptr);
        if (FAILED(lastResult) || !created)
            throw MidiError(lastResult, "DMusPort::openPort CreatePort()");
        port = created;
        void* ks = nullptr;
        lastResult = port->QueryInterface(IID_IKsControl, &ks);
        if (FAILED(lastResult) || !ks) {
            // A throwing constructor runs no destructor.
            port->Release();
            port = nullptr;
            throw MidiError(lastResult, "DMusPort::accessPort QueryInterface()");
        }
        control = static_cast<IKsControl*>(ks);
        found = 1;
        // The first match wins. The port exists now but is not active until openPort.
        break;
    }
}

// The port is deactivated before its interfaces are released. The tests cover an object that found
// no port.
DMusPort::~DMusPort() {
    if (port) port->Activate(FALSE);
    if (control) control->Release();
    if (port) port->Release();
}

int DMusPort::accessPort() {
    if (!port || !control) return 0;
    return ReadVirtualDeviceRecordingState(control, propertyId, &lastResult);
}

int DMusPort::openPort() {
    // A missing port becomes E_POINTER and so throws; this method returns 1 or not at all.
    lastResult = port ? port->Activate(TRUE) : E_POINTER;
    if (FAILED(lastResult)) throw MidiError(lastResult, "DMusPort::openPort Activate() failed");
    return 1;
}

DMusPlayer::DMusPlayer(IDirectMusicPerformance8* perf, DMusPort* target)
    : performance(perf), port(target) {
    if (!performance || !port) throw MidiError(0, "DMusPlayer::DMusPlayer Invalid parameter");
}

int DMusPlayer::sendMessage(const unsigned char message[3]) {
    DMUS_PMSG* allocated = nullptr;
    // The message must come from the performance's own allocator, since SendPMsg takes it over.
    if (FAILED(performance->AllocPMsg(sizeof(DMUS_MIDI_PMSG), &allocated)) || !allocated) return 0;
    auto* midi = static_cast<DMUS_MIDI_PMSG*>(allocated);
    REFERENCE_TIME now = 0;
    lastResult = performance->GetTime(&now, nullptr);
    midi->rtTime = now;
    midi->mtTime = 0;
    // Marks rtTime as the valid time stamp. With the current time in it, the message is due at
    // once, and mtTime is not used.
    midi->dwFlags = DMUS_PMSGF_REFTIME;
    // Channel 0 lies in block 0, the block that Initialise assigns to the port.
    midi->dwPChannel = 0;
    midi->dwVirtualTrackID = 0;
    midi->pTool = nullptr;
    midi->pGraph = nullptr;
    midi->dwType = DMUS_PMSGT_MIDI;
    midi->dwVoiceID = 0;
    midi->dwGroupID = 0xFFFFFFFF;
    midi->punkUser = nullptr;
    midi->bStatus = message[0];
    midi->bByte1 = message[1];
    midi->bByte2 = message[2];
    // The performance owns the message from here on, sent or not.
    return performance->SendPMsg(midi) == S_OK ? 1 : 0;
}

// COM must already be initialised on the calling thread, or CoCreateInstance fails and this
// throws.
InitDirectX::InitDirectX() {
    void* object = nullptr;
    lastResult = CoCreateInstance(CLSID_DirectMusic, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IDirectMusic8, &object);
    if (FAILED(lastResult) || !object)
        throw MidiError(lastResult,
                        "InitDirectX::InitDirectX Unable to obtain instance of DirectMusic.");
    directMusic = static_cast<IDirectMusic8*>(object);
    // Reset so that the null test after the second call cannot pass on the first call's pointer.
    object = nullptr;
    lastResult = CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IDirectMusicPerformance8, &object);
    if (FAILED(lastResult) || !object) {
        // The destructor does not run for a throwing constructor.
        directMusic->Release();
        directMusic = nullptr;
        throw MidiError(
            lastResult,
            "InitDirectX::InitDirectX Unable to obtain instance of DirectMusicPerformance.");
    }
    performance = static_cast<IDirectMusicPerformance8*>(object);
}

// The order matters: the player borrows both the performance and the port, so it goes first. The
// port leaves the performance before it is deleted, and the performance closes down before its
// release. DirectMusic goes last because the port holds it without owning it.
InitDirectX::~InitDirectX() {
    delete player;
    player = nullptr;
    if (performance && port && port->port) performance->RemovePort(port->port);
    delete port;
    port = nullptr;
    if (performance) {
        performance->CloseDown();
        performance->Release();
    }
    if (directMusic) directMusic->Release();
}

int InitDirectX::Initialise() {
    // Init takes the address of an IDirectMusic pointer. Handing it the existing object makes the
    // performance use that one instead of creating another.
    IDirectMusic* music = directMusic;
    lastResult = performance->Init(&music, nullptr, nullptr);
    if (FAILED(lastResult)) throw MidiError(lastResult, "InitDirectX::Initialise InitAudio()");
    lastResult = directMusic->SetDirectSound(nullptr, nullptr);
    if (FAILED(lastResult)) throw MidiError(lastResult, "InitDirectX::Initialise SetDirectSound()");
    port = new DMusPort(directMusic);
    // A missing device is an ordinary result, not an exception. The empty port object stays in
    // place until the destructor deletes it.
    if (!port->found) {
        lastResult = 1;
        return 0;
    }
    port->openPort();
    // The port has to belong to the performance before channels can be assigned to it, so AddPort
    // precedes AssignPChannelBlock.
    lastResult = performance->AddPort(port->port);
    if (FAILED(lastResult)) throw MidiError(lastResult, "InitDirectX::Initialise AddPort()");
    lastResult = performance->AssignPChannelBlock(0, port->port, 1);
    if (FAILED(lastResult))
        throw MidiError(lastResult, "InitDirectX::Initialise AssignPChannelBlock()");
    player = new DMusPlayer(performance, port);
    lastResult = 0;
    return 1;
}

// ------------------------------------------------------------- multimedia

MidiPort::MidiPort() = default;

MidiPort::~MidiPort() {
    if (found && outputOpen && output) midiOutClose(output);
}

// Only looks up the indices and opens no device; accessPort does that. Both directions are needed,
// the output for sending and the input for the probe. The loops run on after a match, so the last
// device of that name is taken.
int MidiPort::openPort() {
    bool outputFound = false, inputFound = false;
    const UINT outputs = midiOutGetNumDevs();
    for (UINT i = 0; i < outputs; ++i) {
        MIDIOUTCAPSW caps{};
        if (midiOutGetDevCapsW(i, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
        if (deviceName == caps.szPname) {
            outputIndex = i;
            outputFound = true;
        }
    }
    if (outputFound) {
        const UINT inputs = midiInGetNumDevs();
        for (UINT i = 0; i < inputs; ++i) {
            MIDIINCAPSW caps{};
            if (midiInGetDevCapsW(i, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
            if (deviceName == caps.szPname) {
                inputIndex = i;
                inputFound = true;
            }
        }
    }
    found = outputFound && inputFound ? 1 : 0;
    return found;
}

int MidiPort::accessPort() {
    if (!found) return 0;
    // The output is opened on the first call that finds it closed, and a failed attempt is
    // repeated on the next. MidiPlayer sends nothing until this has succeeded once.
    if (!outputOpen) {
        lastResult = midiOutOpen(&output, outputIndex, 0, 0, CALLBACK_NULL);
        outputOpen = lastResult == MMSYSERR_NOERROR ? 1 : 0;
        // Opening the output says nothing of readers: the input probe below
        // answers this call too.
    }
    HMIDIIN probe = nullptr;
    lastResult = midiInOpen(&probe, inputIndex, 0, 0, CALLBACK_NULL);
    // A refused open is read as another program holding the input. When the open succeeds, the
    // probe is closed at once so that it does not occupy the device itself.
    if (lastResult != MMSYSERR_NOERROR) return 1;
    midiInClose(probe);
    return 0;
}

int MidiPlayer::sendMessage(const unsigned char message[3]) {
    if (!port_ || !port_->outputOpen) return 0;
    // The status goes in the lowest byte: 0x90, 60, 100 packs to 0x00643C90.
    const DWORD packed = message[0] | (DWORD(message[1]) << 8) | (DWORD(message[2]) << 16);
    lastResult = midiOutShortMsg(port_->output, packed);
    return lastResult == MMSYSERR_NOERROR ? 1 : 0;
}

// ------------------------------------------------------------- controller

PortCntrl::PortCntrl(const WCHAR* errorText, bool windows9x)
    : errorText_(Narrow(errorText)), multimedia_(windows9x || IsWindows9xVersion() ? 1 : 0) {}

PortCntrl::~PortCntrl() {
    // InitDirectX deletes the port and player it made, so deleting port_ and player_ here as well
    // would free them twice. If activation never succeeded on the other path, both are null and
    // the deletes do nothing.
    if (directX_) {
        delete directX_;
    } else {
        delete player_;
        delete port_;
    }
    std::lock_guard<std::mutex> lock(errorMutex_);
    errorText_.clear();
}

void PortCntrl::SetError(int32_t code, const std::string& text) {
    std::lock_guard<std::mutex> lock(errorMutex_);
    errorCode_ = code;
    errorText_ = text;
}

// Changes the text alone; the code stays as the last SetError left it, or 0.
void PortCntrl::SetErrorText(const std::string& text) {
    std::lock_guard<std::mutex> lock(errorMutex_);
    errorText_ = text;
}

int32_t PortCntrl::errorCode() const {
    std::lock_guard<std::mutex> lock(errorMutex_);
    return errorCode_;
}

// Returns a copy made under the lock, so the caller's string is unaffected by later errors.
std::string PortCntrl::errorText() const {
    std::lock_guard<std::mutex> lock(errorMutex_);
    return errorText_;
}

int PortCntrl::ActivatePort() {
    try {
        if (multimedia_) {
            auto* port = new MidiPort();
            port->openPort();
            activated_ = port->found;
            if (port->found) {
                port_ = port;
                player_ = new MidiPlayer(port);
            } else {
                // Without the device there is nothing to keep: port_ and player_ stay null, and 0
                // is returned with the error fields unchanged.
                delete port;
            }
            return activated_;
        }
        // Stored before Initialise runs, so if that throws, the destructor still frees what was
        // built.
        directX_ = new InitDirectX();
        if (directX_->Initialise()) {
            port_ = directX_->port;
            player_ = directX_->player;
        }
        activated_ = port_ && player_ ? 1 : 0;
        return activated_;
    } catch (const MidiError& error) {
        SetError(error.code, error.text);
    } catch (...) {
        SetError(1, "PortCntrl::ActivatePort Exception thrown!");
    }
    activated_ = 0;
    return 0;
}

// Exceptions end here, so the calling thread sees only 1 or 0.
int PortCntrl::SendMidiMsg(const unsigned char message[3]) {
    if (!activated_) {
        SetErrorText(kNotActivated);
        return 0;
    }
    try {
        return player_->sendMessage(message);
    } catch (const MidiError& error) {
        SetError(error.code, error.text);
    } catch (...) {
        SetError(1, "PortCntrl::SendMidiMsg Exception thrown!");
    }
    return 0;
}

int PortCntrl::IsRecording() {
    if (!activated_) {
        SetErrorText(kNotActivated);
        return 0;
    }
    try {
        // DirectMusic hands back the raw state byte, so test for nonzero and not for 1. On the
        // multimedia path this call also opens the output, so it has to come before the first
        // message can go out.
        return port_->accessPort();
    } catch (const MidiError& error) {
        SetError(error.code, error.text);
    } catch (...) {
        SetError(1, "PortCntrl::IsRecording Exception thrown!");
    }
    return 0;
}
