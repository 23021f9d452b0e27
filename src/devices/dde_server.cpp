/*
 * Turns DDE traffic into actions of the program. DdeServerCallback accepts conversations on two
 * topics, sends execute strings to HandleDdeExecute and pokes to HandleVstPoke. A poked block is
 * checked and named by ReadVstBlock, its payload, where the command uses one, is decoded by a
 * matching reader, and then the session step runs. The steps share the plug-in globals: Connect
 * sets g_pluginSession, NewSession clears the counters and sets g_pluginFeeding, AudioWritten
 * opens the wave once and afterwards wakes the worker, and Disconnect ends the session and
 * restores the earlier device state.
 */
#include "devices/dde_server.h"

#include <cmath>
#include <cstring>

#include "app/file_commands.h"
#include "app/globals.h"
#include "app/program_entry.h"
#include "app/track_document.h"
#include "devices/audio_state.h"
#include "devices/input_assistant.h"
#include "devices/plugin_session.h"
#include "devices/run_end_services.h"
#include "devices/score_playback.h"
#include "devices/shell_services.h"
#include "engine/analysis_pool.h"
#include "engine/internal/analysis_run.h"
#include "engine/wave_open.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "score/doc/open_queue.h"
#include "trackview/level_meter.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/file.h"
#include "unicode/utils/message.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/worker.h"

namespace {

constexpr size_t kCommandBytes = 64;
// 64 bytes of command text and the 4-byte payload flag come first.
constexpr size_t kPayloadAt = 68;
// The last field read is the 8-byte tempo at payload offset 72, so the payload needs 80 bytes.
constexpr size_t kNewSessionBlock = kPayloadAt + 80;
constexpr size_t kPathChars = 260;
// 260 UTF-16 characters take 520 bytes, the start time 8 and the byte count 4, together 532.
constexpr size_t kAudioWrittenBlock = kPayloadAt + 532;
constexpr size_t kFinalisedBlock = kPayloadAt + 520;
constexpr size_t kMaxCommandBytes = 512;
constexpr UINT IDS_ALREADY_AN_APPLICATION = 11504;
constexpr UINT IDS_ONE_SESSION_ONLY = 11505;
constexpr UINT IDS_PRINT_IN_NOTATION_PROGRAM = 10172;

struct NamedCommand {
    const char16_t* name;
    VstCommand command;
};
constexpr NamedCommand kCommands[] = {
    {u"VstConnect", VstCommand::Connect},
    {u"VstNewSession", VstCommand::NewSession},
    {u"VstAudioDataWritten", VstCommand::AudioDataWritten},
    {u"VstEndSession", VstCommand::EndSession},
    {u"VstMidiFinalised", VstCommand::MidiFinalised},
    {u"VstDisconnect", VstCommand::Disconnect},
};

// Put together byte by byte, low byte first, so the block needs no alignment.
uint16_t ReadU16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}
uint32_t ReadU32(const uint8_t* at) {
    return at[0] | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

// A UTF-16 text of at most `chars` characters that ends within them.
bool ReadBoundedText(const uint8_t* at, size_t chars, std::u16string* out) {
    out->clear();
    for (size_t i = 0; i < chars; ++i) {
        const char16_t c = ReadU16(at + 2 * i);
        if (c == 0) return true;
        out->push_back(c);
    }
    // No terminator was found. out still holds the characters read, so callers must go by the
    // result and not by the text.
    return false;
}

bool ApplicationShown() {
    return g_applicationMode != 0;
}

// Compares the full forms without case, so a relative and an absolute spelling of one file match.
// An empty path matches nothing, and a returned length of MAX_PATH or more means that the buffer
// was too small.
bool SamePath(const std::u16string& a, const WCHAR* b) {
    if (a.empty() || !b || !b[0]) return false;
    WCHAR fullA[MAX_PATH], fullB[MAX_PATH];
    const DWORD lengthA = GetFullPathNameW(a.c_str(), MAX_PATH, fullA, nullptr);
    const DWORD lengthB = GetFullPathNameW(b, MAX_PATH, fullB, nullptr);
    return lengthA && lengthA < MAX_PATH && lengthB && lengthB < MAX_PATH &&
           _wcsicmp(fullA, fullB) == 0;
}

// The event file beside a plug-in WAV path ("….mid" for its last four
// characters), empty when the path is too short.
std::u16string EventFileOf(const std::u16string& wave) {
    if (wave.size() < 4) return {};
    return wave.substr(0, wave.size() - 4) + u".mid";
}

// The plug-in's audio: a ".wav" in its folder, with an event file there that
// is not a Standard MIDI File (the program appends raw records to it).
bool IsSessionInput(const std::u16string& path) {
    if (path.size() < 4 || _wcsicmp(path.c_str() + path.size() - 4, u".wav") != 0) return false;
    if (!IsPluginFilePath(path.c_str())) return false;
    const std::u16string events = EventFileOf(path);
    if (!IsPluginFilePath(events.c_str())) return false;
    FILE* file = UniFOpen(events.c_str(), u"rb");
    if (!file) return false;
    char head[4] = {};
    const size_t got = fread(head, 1, 4, file);
    fclose(file);
    // A missing event file was refused above, but an empty one, or one under four bytes, is
    // accepted here because it cannot hold the MThd mark.
    return !(got == 4 && std::memcmp(head, "MThd", 4) == 0);
}

void Connect() {
    // A repeated connect must not touch a running session or its count.
    if (g_pluginSession) return;
    g_pluginSessionCount = 0;
    if (ApplicationShown()) {
        // Another Connect can arrive while the message is up. The flag keeps it from opening a
        // second box.
        static bool showing = false;
        if (showing) return;
        showing = true;
        ShowMessageId(IDS_ALREADY_AN_APPLICATION);
        showing = false;
        return;
    }
    // Marks the switch of devices as in progress; Disconnect waits on this flag.
    g_pluginConnecting = 1;
    if (g_fullApplication) {
        g_fullApplication = 0;
        InitTrayMenu();
    }
    // Has to be saved before DisableMidiInputDevice clears g_midiDeviceActive. Disconnect reads it
    // to decide whether the device comes back on.
    g_midiInputWasActive = g_midiDeviceActive;
    DisableMidiInputDevice();
    // Must be set before EnableMidiInputDevice, which turns the device on for a plug-in session
    // even when g_midiDriverDisabled is set.
    g_pluginSession = 1;
    g_pluginFeeding = 0;
    EnableMidiInputDevice();
    g_pluginConnecting = 0;
}

void NewSession(const NewSessionArgs& args) {
    if (ApplicationShown()) return;
    // Connect sets the count back to 0, and only when no session is on. A second request within
    // one connection therefore gets the message and leaves the first session's data alone, though
    // the poke is still acknowledged.
    if (++g_pluginSessionCount > 1) {
        ShowMessageId(IDS_ONE_SESSION_ONLY);
        return;
    }
    ResetAudioState(FALSE, FALSE);
    DeletePluginResultFiles();
    g_pluginBytesWritten = 0;
    g_pluginFeeding = 1;
    g_nextEventNote = 0;
    // Without a current track the first track made takes the signature.
    if (g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < g_trackCount) {
        g_tracks[g_currentTrack].timeSigNumerator = args.numerator;
        g_tracks[g_currentTrack].timeSigDenominator = args.denominator;
    } else {
        g_newTrackTimeSigNumerator = args.numerator;
        g_newTrackTimeSigDenominator = args.denominator;
    }
    g_songTempo = args.tempo;
    UpdateTrayState();
    if (!IsRealHandle(g_hwndWaveview)) CreateWaveviewWindow();
    ShowLevelMeter();
    // With this cleared, the next audio block is treated as the first again: its path is checked
    // and its wave opened.
    g_pluginAnalysisStarted = 0;
    g_pluginSessionEnded = 0;
}

bool AudioWritten(const AudioWrittenArgs& args) {
    // True means acknowledged, not used: blocks without bytes, or arriving while the application
    // is shown, are dropped without an error to the sender.
    if (args.bytes <= 0 || ApplicationShown()) return true;
    // Added in 64 bits so that the 32-bit total cannot wrap. With 4294967000 bytes counted, 1000
    // more would pass 4294967295 and are refused.
    if (uint64_t{g_pluginBytesWritten.load()} + uint32_t(args.bytes) > UINT32_MAX) return false;
    // The path matters only until the analysis has started. Later blocks just report more bytes,
    // and their path is not looked at.
    if (!g_pluginAnalysisStarted && !IsSessionInput(args.path)) return false;
    // Raised before the signal below, so a worker that wakes up can already see the new total.
    g_pluginBytesWritten += static_cast<uint32_t>(args.bytes);
    if (g_pluginAnalysisStarted) {
        if (g_waveDataThread) g_waveDataThread->signal();
        return true;
    }
    g_pluginStartTime = static_cast<float>(args.startTime);
    g_pluginSessionEnded = 0;
    // When processing cannot start, g_pluginAnalysisStarted is not set here, so a later block
    // tries to open the wave again.
    if (!StartProcessingAudio(FALSE)) return true;
    OpenWaveForAnalysis(args.path.c_str());
    g_pluginAnalysisStarted = 1;
    return true;
}

// Only the files of the current or the last session may go.
bool MidiFinalised(const std::u16string& path) {
    // The request may name the input wave, its event file or one of the two result files. Even
    // then the path must also pass IsPluginFilePath before anything is deleted.
    const std::u16string events = EventFileOf(g_inputPath);
    const bool ours = SamePath(path, g_inputPath) || SamePath(path, events.c_str()) ||
                      SamePath(path, g_pluginResultPaths[0]) ||
                      SamePath(path, g_pluginResultPaths[1]);
    if (!ours || !IsPluginFilePath(path.c_str())) return false;
    // A file that is already gone counts as done, so repeating the request does no harm.
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) File_Delete(path.c_str());
    if (!ApplicationShown() && g_pluginFeeding) g_stopAnalysis = 1;
    return true;
}

// Polls about every 10 ms and gives up at the limit: 200 means roughly two seconds. The caller
// goes on in either case and is not told which one it was.
void WaitWhile(const uint8_t& flag, int centiseconds) {
    for (int waited = 0; flag && waited < centiseconds; ++waited) Sleep(10);
}

void Disconnect() {
    if (ApplicationShown()) return;
    if (g_pluginFeeding) {
        EndPluginSession();
        g_stopAnalysis = 1;
    }
    // Lets a connect or an opening wave finish, within limits, before the device goes off and the
    // result files are deleted.
    WaitWhile(g_pluginConnecting, 10);
    WaitWhile(g_isOpeningAudio, 200);
    DisableMidiInputDevice();
    DeletePluginResultFiles();
    // Cleared before the device is enabled again; otherwise EnableMidiInputDevice would still see
    // a session and pass over g_midiDriverDisabled.
    g_pluginSession = 0;
    if (g_midiInputWasActive)
        EnableMidiInputDevice();
    else
        UpdateTrayState();
}

bool StartsWithNoCase(const std::u16string& text, const char16_t* prefix) {
    const size_t length = std::char_traits<char16_t>::length(prefix);
    return text.size() >= length && _wcsnicmp(text.c_str(), prefix, length) == 0;
}

bool EqualsNoCase(const std::u16string& text, const char16_t* name) {
    return _wcsicmp(text.c_str(), name) == 0;
}

UINT ExecuteSystem(const std::u16string& command) {
    if (StartsWithNoCase(command, u"[open(")) {
        // The whole [open("path")] form, the path within a queue slot.
        if (command.size() < 11 || command[6] != u'"' ||
            command.compare(command.size() - 3, 3, u"\")]") != 0)
            return 0;
        // The opening part has 7 characters and the closing part 3, hence the 10. In
        // [open("a.wav")], 15 characters long, this takes 5 from position 7: a.wav. The minimum of
        // 11 leaves room for one character.
        const std::u16string path = command.substr(7, command.size() - 10);
        if (path.empty() || path.size() >= MAX_PATH || g_openQueue.size() >= kOpenQueueLimit)
            return 0;
        // The last four characters serve as the hint, such as .wav; a shorter path gives an empty
        // one.
        const WCHAR* hint = path.size() >= 4 ? path.c_str() + path.size() - 4 : u"";
        QueueFileForOpening(path.c_str(), hint);
        // Before startup is done the file just stays in the queue; afterwards the frame is brought
        // forward and the queue is worked off at once.
        if (g_startupDone && IsRealHandle(g_hwndFrame)) {
            if (IsIconic(g_hwndFrame)) ShowWindow(g_hwndFrame, SW_RESTORE);
            SetForegroundWindow(g_hwndFrame);
            OpenQueuedFiles();
        }
        return DDE_FACK;
    }
    if (StartsWithNoCase(command, u"[print(")) {
        ShowMessageId(IDS_PRINT_IN_NOTATION_PROGRAM);
        return DDE_FACK;
    }
    return 0;
}

UINT ExecuteActivate(const std::u16string& command) {
    if (EqualsNoCase(command, u"ImmediateExit")) {
        if (IsRealHandle(g_hwndFrame)) SendMessageW(g_hwndFrame, WM_CLOSE, 0xFFFF, 0xFFFF);
        return DDE_FACK;
    }
    if (EqualsNoCase(command, u"MIDIDriver") || EqualsNoCase(command, u"VSTPlugin")) {
        // A plug-in session already runs in device mode, so there is nothing to switch.
        if (g_pluginSession) return DDE_FACK;
        if (g_fullApplication) {
            g_fullApplication = 0;
            InitTrayMenu();
        }
        if (!g_midiDeviceActive && IsRealHandle(g_hwndFrame))
            SendMessageW(g_hwndFrame, WM_CLOSE, 0, 0);
        return DDE_FACK;
    }
    if (EqualsNoCase(command, u"Application") || command == u"Activate") {
        // ToggleApplicationMode works both ways, so it is called only while the application is not
        // shown; otherwise a second request would hide it again.
        if (!ApplicationShown() && !g_pluginSession) ToggleApplicationMode();
        return DDE_FACK;
    }
    return 0;
}

// The topic of a conversation handle in the ANSI code page.
std::string TopicText(HSZ topic) {
    // The zeroed buffer makes a failed query return an empty text, which matches neither topic.
    char text[kMaxCommandBytes + 1] = {};
    if (!g_ddeInstance || !topic) return {};
    DdeQueryStringA(g_ddeInstance, topic, text, sizeof text, CP_WINANSI);
    return text;
}

// An execute string: UTF-16 from a wide peer (this system's own send-to
// sends it so), else ANSI; at most 512 bytes, up to the first NUL.
std::u16string CommandText(HDDEDATA data, UINT format) {
    uint8_t bytes[kMaxCommandBytes] = {};
    const DWORD size = data ? DdeGetData(data, bytes, sizeof bytes, 0) : 0;
    std::u16string text;
    // A zero second byte after a non-zero first one marks wide text: a wide "[" is 5B 00, while
    // ANSI "[open" has a letter there. A single ANSI letter with its NUL also lands here and reads
    // the same.
    const bool wide = format == CF_UNICODETEXT || (size >= 2 && bytes[0] != 0 && bytes[1] == 0);
    if (wide) {
        // Takes whole pairs only, so an odd last byte is left out.
        for (DWORD i = 0; i + 1 < size; i += 2) {
            const char16_t c = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
            if (!c) break;
            text.push_back(c);
        }
        return text;
    }
    DWORD length = 0;
    while (length < size && bytes[length]) ++length;
    if (!length) return text;
    // Each ANSI byte yields at most one wide character, so a full command fits.
    WCHAR converted[kMaxCommandBytes + 1] = {};
    const int chars = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(bytes),
                                          static_cast<int>(length), converted, kMaxCommandBytes);
    return std::u16string(converted, chars > 0 ? static_cast<size_t>(chars) : 0);
}

}  // namespace

VstBlockView ReadVstBlock(const uint8_t* data, size_t size) {
    VstBlockView view;
    // This minimum covers the command text and the flag, so the fixed reads below stay inside the
    // block.
    if (!data || size < kPayloadAt) return view;
    if (ReadU16(data) != u'V' || ReadU16(data + 2) != u's' || ReadU16(data + 4) != u't')
        return view;
    std::u16string name;
    if (!ReadBoundedText(data, kCommandBytes / 2, &name)) return view;
    for (const NamedCommand& known : kCommands)
        if (EqualsNoCase(name, known.name)) view.command = known.command;
    if (view.command == VstCommand::None) return view;
    // The view points into the caller's bytes and owns nothing, so it must not outlive them.
    view.block = data;
    view.size = size;
    view.hasPayload = ReadU32(data + kCommandBytes) != 0 && size > kPayloadAt;
    return view;
}

bool ReadNewSession(const VstBlockView& block, NewSessionArgs* out) {
    if (!block.hasPayload || block.size < kNewSessionBlock) return false;
    const uint8_t* payload = block.block + kPayloadAt;
    const uint16_t numerator = ReadU16(payload + 64);
    const uint32_t denominator = ReadU32(payload + 68);
    double tempo;
    std::memcpy(&tempo, payload + 72, sizeof tempo);
    // A power of two shares no bit with the number below it: 8 & 7 is 0 and passes, 6 & 5 is 4 and
    // is refused. The tempo limits also keep the cast to int32_t below in range.
    if (numerator == 0 || denominator == 0 || denominator > 64 ||
        (denominator & (denominator - 1)) != 0 || !std::isfinite(tempo) || tempo < 1 ||
        tempo > INT32_MAX)
        return false;
    out->numerator = numerator;
    out->denominator = static_cast<uint16_t>(denominator);
    // The fraction is dropped: 120.9 becomes 120.
    out->tempo = static_cast<int32_t>(tempo);
    return true;
}

bool ReadAudioWritten(const VstBlockView& block, AudioWrittenArgs* out) {
    if (!block.hasPayload || block.size < kAudioWrittenBlock) return false;
    const uint8_t* payload = block.block + kPayloadAt;
    if (!ReadBoundedText(payload, kPathChars, &out->path) || out->path.empty()) return false;
    std::memcpy(&out->startTime, payload + 520, sizeof out->startTime);
    if (!std::isfinite(out->startTime)) return false;
    // Read as signed, so FFFFFFFF becomes -1, which AudioWritten ignores.
    out->bytes = static_cast<int32_t>(ReadU32(payload + 528));
    return true;
}

bool ReadFinalisedPath(const VstBlockView& block, std::u16string* path) {
    if (!block.hasPayload || block.size < kFinalisedBlock) return false;
    return ReadBoundedText(block.block + kPayloadAt, kPathChars, path) && !path->empty();
}

UINT HandleVstPoke(const uint8_t* data, size_t size) {
    const VstBlockView block = ReadVstBlock(data, size);
    switch (block.command) {
        case VstCommand::None:
            return 0;
        case VstCommand::Connect:
            Connect();
            return DDE_FACK;
        case VstCommand::NewSession: {
            NewSessionArgs args;
            if (!ReadNewSession(block, &args)) return 0;
            NewSession(args);
            return DDE_FACK;
        }
        case VstCommand::AudioDataWritten: {
            AudioWrittenArgs args;
            if (!ReadAudioWritten(block, &args)) return 0;
            return AudioWritten(args) ? DDE_FACK : 0;
        }
        case VstCommand::EndSession:
            EndPluginSession();
            return DDE_FACK;
        case VstCommand::MidiFinalised: {
            std::u16string path;
            if (!ReadFinalisedPath(block, &path)) return 0;
            return MidiFinalised(path) ? DDE_FACK : 0;
        }
        case VstCommand::Disconnect:
            Disconnect();
            return DDE_FACK;
    }
    return 0;
}

UINT HandleDdeExecute(const std::string& topic, const std::u16string& command) {
    if (topic == "Activate") return ExecuteActivate(command);
    if (topic == "System") return ExecuteSystem(command);
    return 0;
}

HDDEDATA CALLBACK DdeServerCallback(UINT type, UINT format, HCONV, HSZ topic, HSZ, HDDEDATA data,
                                    ULONG_PTR, ULONG_PTR) {
    switch (type) {
        case XTYP_CONNECT: {
            const std::string name = TopicText(topic);
            return reinterpret_cast<HDDEDATA>(
                static_cast<uintptr_t>(name == "Activate" || name == "System"));
        }
        case XTYP_POKE: {
            if (!data) return nullptr;
            DWORD size = 0;
            const LPBYTE bytes = DdeAccessData(data, &size);
            UINT result = 0;
            if (bytes) {
                // A copy: the block's handlers may run a message loop.
                const std::vector<uint8_t> block(bytes, bytes + size);
                // The data is released before the handler runs; from here on only the copy is
                // used.
                DdeUnaccessData(data);
                result = HandleVstPoke(block.data(), block.size());
            }
            // DDEML takes the acknowledge flags of a poke in place of a data handle, so DDE_FACK
            // or 0 is cast rather than allocated.
            return reinterpret_cast<HDDEDATA>(static_cast<uintptr_t>(result));
        }
        case XTYP_EXECUTE: {
            const UINT result = HandleDdeExecute(TopicText(topic), CommandText(data, format));
            return reinterpret_cast<HDDEDATA>(static_cast<uintptr_t>(result));
        }
        default:
            return nullptr;
    }
}
