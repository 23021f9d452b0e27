// Standard MIDI Files as the import reads them: the header and the event
// walk on the bytes (events in chunk order, ticks never going back within a
// chunk, keys below 0x80), then the whole import on a file, which must leave
// at most the tracks the header announced, each with notes.  The whole import
// runs only on files whose work is bounded (see kMaxImportWork): the import
// makes every track as long as the song, so a few bytes can ask for hours of
// track time, and the fuzzer would spend seconds on each such input.
#include "devices/midi_import.h"

#include <algorithm>

#include "app/track_part.h"
#include "devices/midi_input.h"
#include "fuzz/support/fuzz_target.h"
#include "model/globals.h"
#include "model/tracks.h"

namespace {

// At most 33 tracks of at most 10 minutes each: the size of the songs the
// import is tried on.  Longer songs cost time in proportion, nothing else.
constexpr double kMaxImportSeconds = 600;
constexpr uint32_t kMaxImportTracks = 34;  // chunks: the tempo chunk and 33

class Checker : public SmfImportVisitor {
public:
    UINT ChunkStart(uint32_t chunk) override {
        melvanta_fuzz::FuzzCheck(chunk == next_, "chunks are walked in order");
        ticks_ = 0;
        return 0;
    }
    UINT Event(const SmfImportEvent& event) override {
        melvanta_fuzz::FuzzCheck(event.chunk == next_, "an event belongs to the chunk walked");
        melvanta_fuzz::FuzzCheck(event.ticks >= ticks_, "ticks never go back within a chunk");
        melvanta_fuzz::FuzzCheck(event.key < 0x80, "keys are below 0x80");
        ticks_ = event.ticks;
        if (event.kind == SmfImportEvent::Tempo && event.chunk == 0 && firstTempo_ == 0)
            firstTempo_ = event.microsecondsPerQuarter;
        if (event.chunk >= 1) lastTicks_ = std::max(lastTicks_, event.ticks);
        return 0;
    }
    // The song's length as the import's first pass takes it (the first
    // tempo of chunk 0, else 120 a minute), in seconds.
    double SongSeconds(const SmfImportHeader& header) const {
        const uint8_t* division = header.division;
        if (division[0] & 0x80) {
            const double perSecond = -static_cast<int8_t>(division[0]) * double(division[1]);
            return perSecond > 0 ? double(lastTicks_) / perSecond : 0;
        }
        const double perQuarter = double(division[0] << 8 | division[1]);
        const double quarter = (firstTempo_ ? firstTempo_ : 500000) / 1e6;
        return perQuarter > 0 ? double(lastTicks_) / perQuarter * quarter : 0;
    }
    UINT ChunkEnd(uint32_t chunk) override {
        melvanta_fuzz::FuzzCheck(chunk == next_, "a chunk ends once");
        ++next_;
        return 0;
    }

private:
    uint32_t next_ = 0;
    uint64_t ticks_ = 0;
    uint64_t lastTicks_ = 0;
    uint32_t firstTempo_ = 0;
};

int FuzzMidiImport(const uint8_t* data, size_t size) {
    melvanta_fuzz::ResetProgramState();
    const std::vector<uint8_t> bytes(data, data + size);
    SmfImportHeader header;
    double seconds = 0;
    if (ReadSmfImportHeader(bytes, &header) == 0) {
        Checker checker;
        WalkSmfImportEvents(bytes, checker);
        seconds = checker.SongSeconds(header);
        if (header.trackCount > kMaxImportTracks || !(seconds <= kMaxImportSeconds)) return 0;
    }

    CreateTrackPartMutexes();
    RemoveAllTracks(FALSE, FALSE);
    Model_ResetGlobals();
    const std::u16string path = melvanta_fuzz::WriteScratchFile("in.mid", data, size);
    if (ImportMidiFile(path.c_str()) == 1) {
        melvanta_fuzz::FuzzCheck(g_trackCount + 1 <= header.trackCount || g_trackCount == 0,
                                 "no more tracks than announced chunks after the first");
        for (uint32_t t = 0; t < g_trackCount; ++t)
            melvanta_fuzz::FuzzCheck(g_tracks[t].noteLists[0].count > 0,
                                     "an imported track has notes");
    }
    RemoveAllTracks(FALSE, FALSE);
    delete g_midiLiveCntrl;
    g_midiLiveCntrl = nullptr;
    return 0;
}

}  // namespace

MELVANTA_FUZZ_TARGET("midi_import", FuzzMidiImport)
