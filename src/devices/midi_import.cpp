#include "devices/midi_import.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/dialogs.h"
#include "app/program_entry.h"
#include "app/track_document.h"
#include "app/track_save.h"
#include "devices/audio_state.h"
#include "devices/midi_input.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "model/timebase.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "rhythm/bar_list.h"
#include "rhythm/rhythm.h"
#include "score/instrument_table.h"
#include "score/score_session.h"
#include "trackview/selection_range.h"
#include "trackview/time_edits.h"
#include "trackview/track_creation.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"

uint32_t g_midiImportsStarted = 0;

namespace {

enum : UINT {
    kCannotOpenText = 25013,
    kBusyRecordingText = 10334,
    kBusyOpeningText = 10335,
    kOpeningMidiText = 11512,
    kTempoChangeText = 11514,
    kTimeSignatureChangeText = 11515,
};

constexpr size_t kSmfHeaderBytes = 14;
constexpr int kSmfMaxQuantityBytes = 4;
constexpr float kLongestSongSeconds = 86400.0f;

uint32_t SmfBigEndian(const std::vector<uint8_t>& bytes, size_t at, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[at + i];
    return value;
}

bool IsSmfChunkId(const std::vector<uint8_t>& bytes, size_t at, const char* id) {
    return std::equal(id, id + 4, bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// A variable-length quantity at *at, not past end: false when it runs over
// four bytes.  The end of the chunk also ends it.
bool ReadSmfQuantity(const std::vector<uint8_t>& bytes, size_t* at, size_t end, uint32_t* value) {
    *value = 0;
    for (int count = 1; *at < end; ++count) {
        const uint8_t byte = bytes[(*at)++];
        *value = *value << 7 | (byte & 0x7F);
        if (!(byte & 0x80)) return true;
        if (count == kSmfMaxQuantityBytes) return false;
    }
    return true;
}

bool IsSupportedTimeSignature(uint32_t numerator, uint32_t denominator) {
    const bool numeratorOk = numerator == 2 || numerator == 3 || numerator == 4 || numerator == 6 ||
                             numerator == 9 || numerator == 12;
    return numeratorOk && (denominator == 2 || denominator == 4 || denominator == 8);
}

// The tempo and time base fixed by the first pass.
struct ImportTiming {
    bool ticksPerSecondBase = false;
    float ticksPerUnit = 1;  // per second, or per quarter note
    int32_t songTempo = 120;
    float ratio = 1;

    float Seconds(uint64_t ticks) const {
        const float count = static_cast<float>(ticks);
        if (ticksPerSecondBase) return count / ticksPerUnit;
        return count / ticksPerUnit / static_cast<float>(songTempo) * 60.0f;
    }
};

ImportTiming ImportTimingOf(const SmfImportHeader& header) {
    ImportTiming timing;
    if (header.division[0] & 0x80) {
        timing.ticksPerSecondBase = true;
        timing.ticksPerUnit = static_cast<float>(-static_cast<int8_t>(header.division[0]) *
                                                 static_cast<int32_t>(header.division[1]));
    } else {
        timing.ticksPerUnit = static_cast<float>(header.division[0] << 8 | header.division[1]);
    }
    return timing;
}

// First pass: the tempo and time signature of chunk 0 and the time of the
// last note of the others.
class SmfFirstPass : public SmfImportVisitor {
public:
    // A quiet pass only looks for refusals: its warnings wait for the real one.
    explicit SmfFirstPass(ImportTiming& timing, bool quiet = false)
        : timing_(timing), quiet_(quiet) {}

    UINT ChunkStart(uint32_t) override {
        chunkLastNote_ = 0;
        return 0;
    }
    UINT Event(const SmfImportEvent& event) override {
        switch (event.kind) {
            case SmfImportEvent::NoteOff:
            case SmfImportEvent::NoteOn:
                if (event.chunk >= 1) chunkLastNote_ = timing_.Seconds(event.ticks);
                break;
            case SmfImportEvent::Tempo:
                if (event.chunk != 0) break;
                if (bpm_ < 0) {
                    if (event.microsecondsPerQuarter == 0) return kSmfUnreadable;
                    bpm_ = 60000000.0f / static_cast<float>(event.microsecondsPerQuarter);
                } else if (!tempoWarned_) {
                    tempoWarned_ = true;
                    if (!quiet_) ShowMessageId(kTempoChangeText);
                }
                break;
            case SmfImportEvent::TimeSignature:
                if (event.chunk != 0) break;
                if (numerator == 0) {
                    const uint32_t denominator =
                        event.denominatorPower < 8 ? 1u << event.denominatorPower : 0u;
                    if (!IsSupportedTimeSignature(event.numerator, denominator))
                        return kSmfUnsupportedTimeSignature;
                    numerator = event.numerator;
                    this->denominator = static_cast<uint16_t>(denominator);
                } else if (!signatureWarned_) {
                    signatureWarned_ = true;
                    if (!quiet_) ShowMessageId(kTimeSignatureChangeText);
                }
                break;
            case SmfImportEvent::ProgramChange:
                break;
        }
        return 0;
    }
    UINT ChunkEnd(uint32_t chunk) override {
        lastNote = std::max(lastNote, chunkLastNote_);
        if (chunk == 0) Fix();
        return 0;
    }
    // Defaults for what chunk 0 left unset, and the song tempo and ratio.
    void Fix() {
        if (bpm_ < 0) bpm_ = 120.0f;
        if (numerator == 0) {
            numerator = 4;
            denominator = 4;
        }
        timing_.songTempo = std::max(1, static_cast<int32_t>(bpm_ + 0.5f));
        timing_.ratio = bpm_ / static_cast<float>(timing_.songTempo);
    }

    float lastNote = 0;
    uint16_t numerator = 0, denominator = 0;

private:
    ImportTiming& timing_;
    bool quiet_;
    float bpm_ = -1;
    float chunkLastNote_ = 0;
    bool tempoWarned_ = false;
    bool signatureWarned_ = false;
};

// Second pass: the notes of chunk c >= 1 into track c - 1 through the
// tracker, and the tracks' names from program changes.  Chunks without a
// track (more than announced, or refused at the track limit) are skipped.
class SmfSecondPass : public SmfImportVisitor {
public:
    SmfSecondPass(const ImportTiming& timing, MIDILivePortCntrl& input, uint32_t tracksMade,
                  float lengthSeconds)
        : timing_(timing), input_(input), tracksMade_(tracksMade), length_(lengthSeconds) {}

    UINT ChunkStart(uint32_t chunk) override {
        if (chunk == 0) return 0;
        hasTrack_ = chunk - 1 < tracksMade_;
        if (!hasTrack_) return 0;
        g_currentTrack = static_cast<int32_t>(chunk - 1);
        if (g_trackCount > 0) SetProgressPercent(static_cast<int32_t>(100 * chunk / g_trackCount));
        input_.PrepareKeyNotesForImport();
        return 0;
    }
    UINT Event(const SmfImportEvent& event) override {
        const bool noteChunk = event.chunk >= 1;
        if (noteChunk && !hasTrack_) return 0;
        if (event.kind == SmfImportEvent::ProgramChange) {
            if (g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < g_trackCount &&
                g_tracks[g_currentTrack].name[0] == 0)
                Text_Copy(g_tracks[g_currentTrack].name, kTrackNameLength,
                          GetGeneralMidiInstrument(event.program + 1));
            return 0;
        }
        if (!noteChunk) return 0;
        const bool keyUp = event.kind == SmfImportEvent::NoteOff ||
                           (event.kind == SmfImportEvent::NoteOn && event.velocity == 0);
        const float t = timing_.Seconds(event.ticks) * timing_.ratio;
        if (keyUp)
            input_.KeyNoteOff(event.key, std::min(length_, t));
        else if (event.kind == SmfImportEvent::NoteOn && t <= length_)
            input_.KeyNoteOn(event.key, event.velocity, t);
        return 0;
    }
    UINT ChunkEnd(uint32_t) override { return 0; }

private:
    const ImportTiming& timing_;
    MIDILivePortCntrl& input_;
    uint32_t tracksMade_;
    float length_;
    bool hasTrack_ = false;
};

bool ReadMidiFileBytes(const WCHAR* path, std::vector<uint8_t>* bytes) {
    FILE* file = UniFOpen(path, u"rb");
    if (!file) return false;
    uint8_t block[65536];
    size_t got;
    while ((got = fread(block, 1, sizeof block, file)) > 0)
        bytes->insert(bytes->end(), block, block + got);
    const bool ok = !ferror(file);
    fclose(file);
    return ok;
}

void EndImportRefusal(UINT message) {
    CloseProgress();
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    ShowMessageId(message);
}

bool ImportHasCurrentTrack() {
    return g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < g_trackCount;
}

// Tracks without notes go; the others without a name take program 1's.
void RemoveTracksWithoutNotes() {
    const bool locked =
        g_modelMutex && WaitForSingleObject(g_modelMutex, INFINITE) == WAIT_OBJECT_0;
    for (int32_t t = static_cast<int32_t>(g_trackCount) - 1; t >= 0; --t)
        if (g_tracks[t].noteLists[0].count == 0) MVRemoveTrack(static_cast<uint32_t>(t));
    for (uint32_t t = 0; t < g_trackCount; ++t)
        if (g_tracks[t].name[0] == 0)
            Text_Copy(g_tracks[t].name, kTrackNameLength, GetGeneralMidiInstrument(1));
    g_currentTrack = g_trackCount > 0 ? 0 : -1;
    if (locked) ReleaseMutex(g_modelMutex);
}

void FinishMidiImport(const WCHAR* path) {
    RemoveTracksWithoutNotes();
    if (g_trackCount > 0) {
        SelectTrack(0, FALSE);
        if (!SortTrackNotes(-1, 1, TRUE, 0, FALSE, TRUE)) {
            BarList_Get()->rebuild();
            RecalculateRhythmRange(0x401, 0.0f, static_cast<float>(GetTrackDuration(-1)));
        }
        RecalculateRhythmFromBar(g_currentTrack, -1);
        CheckTrackMarkedNotes();
    }
    CloseProgress();
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    StripPathAndExtension(g_documentTitle, path);
    for (WCHAR* title : g_sourceTitles) StripPathAndExtension(title, path);

    ResetUndoRing();
    g_trackUndoSaved = 1;
    WCHAR undo[MAX_PATH];
    if (SharedPath(undo, u"MVUndo\\*.*")) Folder_DeleteTree(undo);

    UpdateWaveviewExtent();
    if (ImportHasCurrentTrack() && g_tracks[g_currentTrack].frameCount >= 1) AutoBackup(TRUE);
    if (!g_midiDeviceMode) {
        g_projectSaved = 0;
        UpdateWaveviewCaption();
    }
    if (IsRealHandle(g_hwndWaveview) && IsWindow(g_hwndWaveview) && IsWindowVisible(g_hwndWaveview))
        InvalidateRect(g_hwndWaveview, nullptr, FALSE);
}

}  // namespace

UINT ReadSmfImportHeader(const std::vector<uint8_t>& file, SmfImportHeader* header) {
    if (file.size() < 4 || !IsSmfChunkId(file, 0, "MThd")) return kSmfNotMidi;
    if (file.size() < kSmfHeaderBytes) return kSmfUnreadable;
    header->format = static_cast<uint16_t>(SmfBigEndian(file, 8, 2));
    header->trackCount = static_cast<uint16_t>(SmfBigEndian(file, 10, 2));
    header->division[0] = file[12];
    header->division[1] = file[13];
    if (header->format != 1) return kSmfNotFormat1;
    if (SmfBigEndian(file, 4, 4) != 6 || header->trackCount == 0) return kSmfUnreadable;
    // A zero time base would put every event at an infinite time.
    const bool frames = header->division[0] & 0x80;
    if ((frames && header->division[1] == 0) ||
        (!frames && header->division[0] == 0 && header->division[1] == 0))
        return kSmfUnreadable;
    return 0;
}

UINT WalkSmfImportEvents(const std::vector<uint8_t>& file, SmfImportVisitor& visitor) {
    size_t at = kSmfHeaderBytes;
    uint32_t chunk = 0;
    uint8_t status = 0;  // the running status: the last status byte read in the file
    while (file.size() >= 8 && at <= file.size() - 8) {
        const bool track = IsSmfChunkId(file, at, "MTrk");
        const uint32_t length = SmfBigEndian(file, at + 4, 4);
        const size_t body = at + 8;
        // A track chunk cut short by the file's end (a download or a copy cut
        // short) is read up to there: what it holds whole is kept.
        if (length > file.size() - body && !track) return 0u;
        const size_t end = body + std::min<size_t>(length, file.size() - body);
        at = end;
        if (!track) continue;

        if (const UINT stop = visitor.ChunkStart(chunk)) return stop;
        SmfImportEvent event;
        event.chunk = chunk;
        size_t p = body;
        while (p < end) {
            uint32_t delta = 0;
            if (!ReadSmfQuantity(file, &p, end, &delta)) return kSmfUnreadable;
            event.ticks += delta;
            if (p >= end) break;
            if (file[p] >= 0x80)
                status = file[p++];
            else if (status == 0)
                return kSmfUnreadable;
            auto need = [&](size_t bytes) { return end - p >= bytes; };
            bool report = false;
            switch (status >> 4) {
                case 0x8:
                case 0x9:
                    if (!need(2) || file[p] >= 0x80) return kSmfUnreadable;
                    event.kind =
                        (status >> 4) == 0x8 ? SmfImportEvent::NoteOff : SmfImportEvent::NoteOn;
                    event.key = file[p];
                    event.velocity = file[p + 1];
                    p += 2;
                    report = true;
                    break;
                case 0xA:
                case 0xB:
                case 0xE:
                    if (!need(2)) return kSmfUnreadable;
                    p += 2;
                    break;
                case 0xC:
                    if (!need(1)) return kSmfUnreadable;
                    event.kind = SmfImportEvent::ProgramChange;
                    event.program = file[p++];
                    report = true;
                    break;
                case 0xD:
                    if (!need(1)) return kSmfUnreadable;
                    ++p;
                    break;
                default:
                    if (status != 0xFF) {
                        while (p < end && file[p++] != 0xF7) {
                        }
                        break;
                    }
                    {
                        if (!need(1)) return kSmfUnreadable;
                        const uint8_t type = file[p++];
                        uint32_t size = 0;
                        if (!ReadSmfQuantity(file, &p, end, &size) || size > end - p)
                            return kSmfUnreadable;
                        if (type == 0x51 && size == 3) {
                            event.kind = SmfImportEvent::Tempo;
                            event.microsecondsPerQuarter = SmfBigEndian(file, p, 3);
                            report = true;
                        } else if (type == 0x58 && size == 4) {
                            event.kind = SmfImportEvent::TimeSignature;
                            event.numerator = file[p];
                            event.denominatorPower = file[p + 1];
                            report = true;
                        }
                        p += size;
                    }
                    break;
            }
            if (report)
                if (const UINT stop = visitor.Event(event)) return stop;
        }
        if (const UINT stop = visitor.ChunkEnd(chunk)) return stop;
        ++chunk;
    }
    return 0;
}

int ImportMidiFile(const WCHAR* path) {
    ++g_midiImportsStarted;
    if (IsAudioBusy()) {
        ShowMessageId(g_isOpeningAudio ? kBusyOpeningText : kBusyRecordingText);
        return 0;
    }
    // A file that will be refused is refused before the open song is put at
    // risk: read and checked first, then the save question.
    std::vector<uint8_t> file;
    if (!path || !ReadMidiFileBytes(path, &file)) {
        WCHAR text[MAX_PATH + 64] = {};
        WCHAR prefix[64] = {};
        LoadLibraryText(kCannotOpenText, prefix, 64);
        _snwprintf(text, MAX_PATH + 64, u"%s%s", prefix, path ? path : u"");
        text[MAX_PATH + 63] = 0;
        ShowError(text);
        return 0;
    }
    SmfImportHeader header;
    if (const UINT refusal = ReadSmfImportHeader(file, &header)) {
        ShowMessageId(refusal);
        return 0;
    }
    {
        ImportTiming trial = ImportTimingOf(header);
        SmfFirstPass check(trial, true);
        UINT refusal = WalkSmfImportEvents(file, check);
        check.Fix();
        // The track's frame count is a 32-bit number: a song whose last note
        // lies past a day is taken as damaged rather than overflow it.
        if (!refusal && !(trial.ratio * check.lastNote <= kLongestSongSeconds))
            refusal = kSmfUnreadable;
        if (refusal) {
            ShowMessageId(refusal);
            return 0;
        }
    }
    if (!AskSaveThenReset(FALSE, FALSE)) return 0;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));

    ImportTiming timing = ImportTimingOf(header);
    SmfFirstPass first(timing);
    if (const UINT refusal = WalkSmfImportEvents(file, first)) {
        EndImportRefusal(refusal);
        return 0;
    }
    first.Fix();  // a file without any track chunk

    WCHAR title[128] = {};
    LoadLibraryText(kOpeningMidiText, title, 128);
    ShowProgress(title, nullptr, FALSE);
    if (g_hwndProgress)
        SetWindowPos(g_hwndProgress, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

    const float length = timing.ratio * first.lastNote;
    const double barSeconds =
        static_cast<double>(first.numerator) * 4.0 / first.denominator * 60.0 / timing.songTempo;
    uint32_t made = 0;
    for (int32_t i = 0; i + 1 < header.trackCount; ++i) {
        if (!CreateNewTrack(i, FALSE, FALSE, TRUE, -1)) continue;
        ++made;
        TrackRecord& track = g_tracks[g_currentTrack];
        track.name[0] = 0;
        track.flags |= kTrackRhythmFlag | kTrackViewFlag;
        track.timeSigNumerator = first.numerator;
        track.timeSigDenominator = first.denominator;
        g_songTempo = timing.songTempo;
        const double bars = std::floor(length / barSeconds) + 1;
        // barEnd holds kMaxBars entries: a longer file keeps its first bars.
        const uint32_t barCount = static_cast<uint32_t>(std::min<double>(bars, kMaxBars));
        InsertBlankTime(0.0f, length + static_cast<float>(track.secondsPerFrame));
        track.barOrigin = 0;
        track.barCount = barCount;
        for (uint32_t j = 1; j <= barCount; ++j)
            track.barEnd[j - 1] = static_cast<float>(SnapTimeToFrame(j * barSeconds));
    }
    // Tracks are made at indexes 0, 1, ... in turn; after a refusal the
    // later indexes lie past the end and are refused too.
    made = std::min(made, g_trackCount);
    const float songLength =
        ImportHasCurrentTrack() ? static_cast<float>(GetTrackDuration(-1)) : 0.0f;

    if (!g_midiLiveCntrl) g_midiLiveCntrl = new MIDILivePortCntrl();
    SmfSecondPass second(timing, *g_midiLiveCntrl, made, songLength);
    if (const UINT refusal = WalkSmfImportEvents(file, second)) {
        EndImportRefusal(refusal);
        return 0;
    }
    g_midiLiveCntrl->PrepareKeyNotesForImport();
    FinishMidiImport(path);
    return 1;
}
