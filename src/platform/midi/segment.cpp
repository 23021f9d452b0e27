// Segments and the loader that makes them from Standard MIDI Files.
#include <fstream>
#include <iterator>

#include "platform/crt/internal/paths.h"
#include "platform/midi/internal/objects.h"

namespace platform::midi::internal {

namespace {
// Larger than any MIDI file the program writes or imports by far; a bigger
// file is refused rather than read whole.
constexpr std::streamoff kLargestMidiFile = 64 << 20;
}  // namespace

// ------------------------------------------------------------- segment ----

HRESULT SegmentImpl::QueryInterface(REFIID iid, void** object) {
    return QueryFrom({{&IID_IUnknown, this},
                      {&IID_IDirectMusicSegment, this},
                      {&IID_IDirectMusicSegment8, this}},
                     iid, object);
}

// Accepts the Standard MIDI File marker without storing it, since the loader parses a file the
// same way whether or not it was set. Other parameter types are reported as not found.
HRESULT SegmentImpl::SetParam(REFGUID type, DWORD, DWORD, MUSIC_TIME, void*) {
    return type == GUID_StandardMIDIFile ? S_OK : DMUS_E_NOT_FOUND;
}

HRESULT SegmentImpl::SetStartPoint(MUSIC_TIME start) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (start < 0) return E_INVALIDARG;
    MUSIC_TIME length = 0;
    // Rescales file ticks to DMUS_PPQ ticks, multiplying before dividing so that little is lost to
    // integer division. With DMUS_PPQ at 768, a song of 960 ticks at 480 to the quarter note gives
    // 960 * 768 / 480 = 1536.
    if (song_ && song_->ticksPerQuarter > 0)
        length = MUSIC_TIME(song_->lengthTicks * DMUS_PPQ / song_->ticksPerQuarter);
    // Zero passes even with no song or a zero length. A later start must fall before the end: with
    // a length of 1536, 1535 is taken and 1536 refused.
    if (start > 0 && start >= length) return E_INVALIDARG;
    startPoint_ = start;
    return S_OK;
}

HRESULT SegmentImpl::GetLength(MUSIC_TIME* length) {
    if (length == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    *length = 0;
    // Without a song, or without ticks per quarter note, the answer stays zero and the call still
    // succeeds.
    if (song_ && song_->ticksPerQuarter > 0)
        *length = MUSIC_TIME(song_->lengthTicks * DMUS_PPQ / song_->ticksPerQuarter);
    return S_OK;
}

// Instruments of the General MIDI set are always there; nothing to download.
HRESULT SegmentImpl::Download(IUnknown* performanceOrPath) {
    return performanceOrPath ? S_OK : E_POINTER;
}
HRESULT SegmentImpl::Unload(IUnknown* performanceOrPath) {
    return performanceOrPath ? S_OK : E_POINTER;
}

void SegmentImpl::SetSong(std::shared_ptr<const SmfSong> song) {
    std::lock_guard<std::mutex> lock(mutex_);
    song_ = std::move(song);
    // The old start point was checked against the old song's length and could lie past the end of
    // the new one.
    startPoint_ = 0;
}

std::shared_ptr<const SmfSong> SegmentImpl::Song() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The caller gets its own share, so the song stays alive in its hands even if SetSong replaces
    // it here.
    return song_;
}

MUSIC_TIME SegmentImpl::StartPoint() {
    std::lock_guard<std::mutex> lock(mutex_);
    return startPoint_;
}

// -------------------------------------------------------------- loader ----

LoaderImpl::~LoaderImpl() {
    // Gives back the one reference the cache holds on each segment; a segment still referenced
    // elsewhere lives on.
    for (auto& [path, segment] : cache_) segment->Release();
}

HRESULT LoaderImpl::QueryInterface(REFIID iid, void** object) {
    return QueryFrom(
        {{&IID_IUnknown, this}, {&IID_IDirectMusicLoader, this}, {&IID_IDirectMusicLoader8, this}},
        iid, object);
}

HRESULT LoaderImpl::EnableCache(REFGUID objectClass, BOOL enable) {
    if (!(objectClass == CLSID_DirectMusicSegment) && !(objectClass == GUID_NULL)) return S_OK;
    std::lock_guard<std::mutex> lock(mutex_);
    cacheSegments_ = enable != FALSE;
    // Turning the cache off also empties it and gives up its references. Turning it on keeps what
    // is there.
    if (!cacheSegments_) {
        for (auto& [path, segment] : cache_) segment->Release();
        cache_.clear();
    }
    return S_OK;
}

HRESULT LoaderImpl::ReleaseObjectByUnknown(IUnknown* object) {
    if (object == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        // The cast settles which base address is compared; object is not queried for its identity.
        if (static_cast<IDirectMusicSegment8*>(it->second) == object) {
            it->second->Release();
            cache_.erase(it);
            return S_OK;
        }
    }
    return S_FALSE;  // not in the cache: nothing to let go of
}

HRESULT LoaderImpl::LoadObjectFromFile(REFGUID objectClass, REFIID iid, WCHAR* path,
                                       void** object) {
    if (object == nullptr || path == nullptr) return E_POINTER;
    *object = nullptr;
    if (!(objectClass == CLSID_DirectMusicSegment)) return REGDB_E_CLASSNOTREG;
    const std::optional<std::string> hostPath = platform::crt::ToHostPath(path);
    if (!hostPath) return DMUS_E_LOADER_FAILEDOPEN;

    // Held through the read and the parse, so two threads asking for one path cannot both load it
    // and overwrite each other's cache entry, which would lose a reference.
    std::lock_guard<std::mutex> lock(mutex_);
    if (cacheSegments_) {
        auto cached = cache_.find(*hostPath);
        // QueryInterface takes the caller's reference and the cache keeps its own. The file is not
        // opened again, so changes on disk go unseen while the entry stays.
        if (cached != cache_.end()) return cached->second->QueryInterface(iid, object);
    }

    std::ifstream file(*hostPath, std::ios::binary | std::ios::ate);
    if (!file) return DMUS_E_LOADER_FAILEDOPEN;
    // The file was opened at its end, so the position is its size; a negative value means the
    // position could not be read.
    const std::streamoff size = file.tellg();
    if (size < 0 || size > kLargestMidiFile) return DMUS_E_INVALIDFILE;
    file.seekg(0);
    std::vector<uint8_t> data(static_cast<size_t>(size));
    if (!file.read(reinterpret_cast<char*>(data.data()), size)) return DMUS_E_LOADER_FAILEDOPEN;

    auto song = std::make_shared<SmfSong>();
    std::string error;
    if (!ParseSmf(data, song.get(), &error)) return DMUS_E_INVALIDFILE;

    auto* segment = new SegmentImpl;
    segment->SetSong(std::move(song));
    const HRESULT result = segment->QueryInterface(iid, object);
    if (SUCCEEDED(result) && cacheSegments_) {
        cache_[*hostPath] = segment;  // the creation reference stays with the cache
    } else {
        segment->Release();
    }
    return result;
}

}  // namespace platform::midi::internal
