// The virtual MIDI device's port controller: finds the device, opens it,
// sends three-byte short messages to it and asks whether another program
// records from it.  Two ways in, chosen once at construction: the multimedia
// calls (device "Pelto Midi", the Windows 9x path) and DirectMusic (an output
// port described exactly "Orlevant Melvanta"); on this platform the second
// is the one reached.
//
// Threads: ActivatePort and IsRecording run on the user-interface thread,
// SendMidiMsg on the live note-out thread while it exists.  The error fields
// are written by both, so they sit behind the controller's own lock; read
// them through errorCode() and errorText().
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/win32.h"

// What the implementations throw; the controller catches every one.
class MidiError {
public:
    MidiError(HRESULT code, const char* text) : text(text), code(code) {}
    std::string text;
    int32_t code;
};

class Player {
public:
    virtual ~Player() = default;
    // 1 when the message went out.
    virtual int sendMessage(const unsigned char message[3]) = 0;
};

class Port {
public:
    virtual ~Port() = default;
    // Nonzero while another program records from the device; 0 otherwise.
    virtual int accessPort() = 0;
    virtual int openPort() = 0;
    uint16_t propertyId = 1;
};

// DirectMusic: the output port and its recording-state property.
class DMusPort : public Port {
public:
    // Looks for the port; found stays 0 when none qualifies.  Throws
    // MidiError when the port cannot be created or queried.
    explicit DMusPort(IDirectMusic8* directMusic);
    ~DMusPort() override;
    int accessPort() override;
    int openPort() override;

    HRESULT lastResult = S_OK;
    IDirectMusic8* directMusic = nullptr;  // not owned
    IDirectMusicPort8* port = nullptr;
    IKsControl* control = nullptr;
    int32_t found = 0;
};

// Reads the recording-state property (one byte) through control.  Throws
// MidiError unless the call gives S_OK with exactly one byte.
int ReadVirtualDeviceRecordingState(IKsControl* control, uint16_t propertyId, HRESULT* lastResult);

class DMusPlayer : public Player {
public:
    // Throws MidiError on a null argument.
    DMusPlayer(IDirectMusicPerformance8* performance, DMusPort* port);
    int sendMessage(const unsigned char message[3]) override;

    HRESULT lastResult = S_OK;
    IDirectMusicPerformance8* performance = nullptr;  // not owned
    DMusPort* port = nullptr;                         // not owned
};

// The multimedia calls: the device's output and input of the same name.
class MidiPort : public Port {
public:
    MidiPort();
    ~MidiPort() override;
    int accessPort() override;
    // Finds the output and the input named "Pelto Midi"; 1 when both exist.
    int openPort() override;

    std::u16string deviceName = u"Pelto Midi";
    UINT outputIndex = 0, inputIndex = 0;
    int32_t found = 0;
    int32_t outputOpen = 0;
    HMIDIOUT output = nullptr;
    HMIDIIN input = nullptr;
    MMRESULT lastResult = MMSYSERR_NOERROR;
};

class MidiPlayer : public Player {
public:
    explicit MidiPlayer(MidiPort* port) : port_(port) {}
    int sendMessage(const unsigned char message[3]) override;

    MMRESULT lastResult = MMSYSERR_NOERROR;

private:
    MidiPort* port_;  // not owned
};

// The DirectMusic set-up: owns the port and the player it makes.
class InitDirectX {
public:
    // Throws MidiError when DirectMusic or the performance cannot be made.
    InitDirectX();
    ~InitDirectX();
    // Builds the port and the player; 1 on success, 0 (lastResult 1) when
    // no port qualifies.  Throws MidiError on a failing step.
    int Initialise();

    HRESULT lastResult = S_OK;
    IDirectMusicPerformance8* performance = nullptr;
    IDirectMusic8* directMusic = nullptr;
    DMusPort* port = nullptr;
    DMusPlayer* player = nullptr;
};

class PortCntrl {
public:
    // errorText is the starting text ("No error recorded."); windows9x picks
    // the multimedia path.
    PortCntrl(const WCHAR* errorText, bool windows9x);
    ~PortCntrl();
    PortCntrl(const PortCntrl&) = delete;
    PortCntrl& operator=(const PortCntrl&) = delete;

    // Once after construction: 1 when a port and a player exist.  A
    // controller that is not activated stays so; make a new one to retry.
    int ActivatePort();
    // 1 when the message went out; 0 with the error fields set.
    int SendMidiMsg(const unsigned char message[3]);
    // Nonzero while another program records from the device; 0 otherwise
    // and on failure.
    int IsRecording();

    int32_t errorCode() const;
    std::string errorText() const;
    bool activated() const { return activated_ != 0; }
    bool multimedia() const { return multimedia_ != 0; }

private:
    void SetError(int32_t code, const std::string& text);
    void SetErrorText(const std::string& text);

    mutable std::mutex errorMutex_;
    int32_t errorCode_ = 0;
    std::string errorText_;
    int32_t activated_ = 0;
    int32_t multimedia_ = 0;
    InitDirectX* directX_ = nullptr;
    Port* port_ = nullptr;
    Player* player_ = nullptr;
};

// The controller; null when absent.  Made, deleted and replaced on the
// user-interface thread (start-up, shut-down, the virtual-device watch).
extern PortCntrl* g_portCntrl;
