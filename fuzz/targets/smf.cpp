// Standard MIDI Files as the segment loader reads them: the parser on the
// bytes, then the loader on a file.  A song the parser accepts has its events
// in time order and none after its end.
#include "platform/midi/internal/smf.h"

#include "fuzz/support/fuzz_target.h"
#include "platform/win32.h"

namespace {

using platform::midi::internal::ParseSmf;
using platform::midi::internal::SmfSong;

int FuzzSmf(const uint8_t* data, size_t size) {
    melvanta_fuzz::ResetProgramState();
    const std::vector<uint8_t> bytes(data, data + size);
    SmfSong song;
    std::string error;
    if (ParseSmf(bytes, &song, &error)) {
        REFERENCE_TIME last = 0;
        for (const auto& event : song.events) {
            melvanta_fuzz::FuzzCheck(event.offset >= last, "event times never go back");
            last = event.offset;
        }
        melvanta_fuzz::FuzzCheck(song.length >= last, "no event after the song's end");
    }

    std::u16string path = melvanta_fuzz::WriteScratchFile("in.mid", data, size);
    if (CoInitialize(nullptr) != S_OK) return 0;
    IDirectMusicLoader8* loader = nullptr;
    if (CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC_SERVER,
                         IID_IDirectMusicLoader8, reinterpret_cast<void**>(&loader)) == S_OK) {
        IDirectMusicSegment8* segment = nullptr;
        if (loader->LoadObjectFromFile(CLSID_DirectMusicSegment, IID_IDirectMusicSegment8,
                                       path.data(), reinterpret_cast<void**>(&segment)) == S_OK) {
            MUSIC_TIME length = 0;
            segment->GetLength(&length);
            segment->Release();
        }
        loader->Release();
    }
    CoUninitialize();
    return 0;
}

}  // namespace

MELVANTA_FUZZ_TARGET("smf", FuzzSmf)
