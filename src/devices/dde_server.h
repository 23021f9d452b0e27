// The DDE command server: a second start of the program hands over its files
// and its mode, outside programs ask for a file to be opened, and the audio
// plug-in drives its sessions through command blocks.  The callback itself is
// declared in devices/shell_services.h; these are its pieces.
// User-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win32/types.h"

// The plug-in's commands, in the order the protocol names them.
enum class VstCommand {
    None,
    Connect,
    NewSession,
    AudioDataWritten,
    EndSession,
    MidiFinalised,
    Disconnect,
};

// A command block as the plug-in pokes it: 64 bytes of UTF-16 command text
// beginning "Vst", a payload flag, then the payload.
struct VstBlockView {
    VstCommand command = VstCommand::None;
    const uint8_t* block = nullptr;
    size_t size = 0;
    bool hasPayload = false;
};
// None for a block too short, without the "Vst" prefix or with an unknown
// name (compared without case).
VstBlockView ReadVstBlock(const uint8_t* data, size_t size);

struct NewSessionArgs {
    uint16_t numerator = 0;
    uint16_t denominator = 0;
    int32_t tempo = 0;  // whole beats per minute
};
// False unless the whole payload is there and the signature and tempo can
// measure a bar: a numerator above 0, a denominator a power of two up to 64,
// a finite tempo of at least 1.
bool ReadNewSession(const VstBlockView& block, NewSessionArgs* out);

struct AudioWrittenArgs {
    std::u16string path;
    double startTime = 0;
    int32_t bytes = 0;
};
// False unless the whole payload is there with a path ended within its 260
// characters.
bool ReadAudioWritten(const VstBlockView& block, AudioWrittenArgs* out);
bool ReadFinalisedPath(const VstBlockView& block, std::u16string* path);

// Carries out one poke; DDE_FACK when handled, else 0 (nothing changed).
UINT HandleVstPoke(const uint8_t* data, size_t size);
// Carries out an execute string of topic "System" or "Activate".
UINT HandleDdeExecute(const std::string& topic, const std::u16string& command);
