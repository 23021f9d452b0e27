// Test controls of the MIDI module.  After platform::testing::ResetAll the
// loopback backend is in use with these ports (DirectMusic description, and
// the WINMM name where it differs):
//   "Loopback Out"        output, external: what is sent is recorded and
//                         appears on "Loopback In"
//   "Loopback In"         input
//   "Loopback Synth"      output, software synthesiser: recorded only
//   "Orlevant Melvanta"   output and input of the virtual MIDI device
//                         ("Pelto Midi" under WINMM): what is sent reaches
//                         every reader; recording while a reader is connected
// The master clock (100 ns) follows the kernel's clock: tests drive it with
// UseManualClock / AdvanceClock (platform/testing/kernel.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/midi.h"

namespace platform::testing {

struct MidiEvent {
    std::vector<uint8_t> bytes;
    REFERENCE_TIME time = 0;  // master-clock time the event was due
    bool operator==(const MidiEvent&) const = default;
};

// Everything sent to a loopback output so far ("Loopback Out", "Loopback
// Synth", "Orlevant Melvanta"), in sending order.
std::vector<MidiEvent> MidiSentTo(const std::u16string& portName);
void ClearMidiSent();

// Plays a message into a loopback input as a keyboard would, due at time.
void InjectMidiInput(const std::u16string& portName, const std::vector<uint8_t>& bytes,
                     REFERENCE_TIME time);

// Another program reading from the virtual MIDI device (an ALSA subscriber on
// a real system).  Returns a reader id.
int ConnectVirtualMidiReader();
void DisconnectVirtualMidiReader(int reader);
std::vector<MidiEvent> VirtualMidiReaderReceived(int reader);

// Removes the virtual MIDI device from the loopback backend (as a system
// without it installed).
void RemoveVirtualMidiDevice();

// Adds another loopback port at the end of the list.
void AddLoopbackMidiPort(const std::u16string& name, bool output, DWORD flags);

// Switches to the real ALSA backend (fails soft without /dev/snd/seq).
void UseRealMidiBackend();

// The real ALSA backend, its software synthesiser playing the soundfont at
// soundfontPath (a Linux path) without reverb or chorus, instead of the
// General MIDI one on the sound card.  False when FluidSynth refuses the
// soundfont or the output.
//
// To a file through FluidSynth's own "file" driver: raw 16-bit stereo frames
// in the machine's byte order at sampleRate, written in real time.  The file
// is whole once the synthesiser is gone: every port opened on it released
// and the backend switched (ResetAll, or another Use…Backend/Synth call).
bool UseSoftwareSynthToFile(const std::string& soundfontPath, const std::string& rawPath,
                            int sampleRate);
// Rendered by the test instead: nothing plays by itself.  Each message the
// synthesiser port receives is heard from the master-clock time it arrived
// (the manual clock, UseManualClock); RenderSoftwareSynth renders up to the
// clock and returns every frame since this call (one channel: the other is
// the same for centred sound).
bool UseRenderedSoftwareSynth(const std::string& soundfontPath, int sampleRate);
std::vector<float> RenderSoftwareSynth();
// On the sound card, as the program's own synthesiser: its port is listed,
// and opening it fails while the machine has no sound card.
void UseSoftwareSynthOnSoundCard(const std::string& soundfontPath);

}  // namespace platform::testing
