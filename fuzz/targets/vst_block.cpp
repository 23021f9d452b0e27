// Command blocks the audio plug-in pokes: read as a block, then as each
// payload; what is accepted must hold what the session relies on.
#include "devices/dde_server.h"
#include "fuzz/support/fuzz_target.h"

namespace {

int FuzzVstBlock(const uint8_t* data, size_t size) {
    const VstBlockView block = ReadVstBlock(data, size);
    if (block.command == VstCommand::None) return 0;
    melvanta_fuzz::FuzzCheck(size >= 68, "a command has its whole header");
    NewSessionArgs session;
    if (ReadNewSession(block, &session)) {
        melvanta_fuzz::FuzzCheck(session.numerator > 0 && session.tempo >= 1,
                                 "a session's bar can be measured");
        melvanta_fuzz::FuzzCheck(session.denominator > 0 && session.denominator <= 64 &&
                                     (session.denominator & (session.denominator - 1)) == 0,
                                 "a session's beat is a power of two");
    }
    AudioWrittenArgs audio;
    if (ReadAudioWritten(block, &audio))
        melvanta_fuzz::FuzzCheck(!audio.path.empty() && audio.path.size() < 260,
                                 "an audio path ends within its field");
    std::u16string path;
    if (ReadFinalisedPath(block, &path))
        melvanta_fuzz::FuzzCheck(!path.empty() && path.size() < 260, "a path ends within its field");
    return 0;
}

}  // namespace

MELVANTA_FUZZ_TARGET("vst_block", FuzzVstBlock)
