// MCI waveaudio: a WAV element played once through the default output device,
// with MM_MCINOTIFY posted to the callback window when the play ends.

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include "platform/sound/internal/bridge.h"
#include "platform/sound/internal/playback.h"
#include "platform/sound/internal/wavfile.h"
#include "platform/testing.h"
#include "platform/win32.h"

namespace {

// The notification owed for the current play; shared with the buffer's end
// hook, which runs on the device's thread.
struct PlayNotice {
    std::mutex mutex;
    bool pending = false;
    HWND window = nullptr;
    MCIDEVICEID id = 0;

    // Posts the owed message at most once per play. The end hook on the device's thread and a stop
    // on the caller's thread may both get here, and whichever clears `pending` first decides the
    // status, while the later call does nothing.
    void Settle(WPARAM status) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!pending) return;
        pending = false;
        platform::media::PostWindowMessage(window, MM_MCINOTIFY, status, LPARAM(id));
    }
};

// One open element. `sound` is created by the first play that needs it and kept until the device
// is closed, while `buffer` belongs to a single play. The samples stay in memory from open to
// close, so a play never goes back to the file.
struct WaveDevice {
    WAVEFORMATEX format{};
    std::vector<uint8_t> samples;
    IDirectSound8* sound = nullptr;
    IDirectSoundBuffer* buffer = nullptr;
    std::shared_ptr<PlayNotice> notice = std::make_shared<PlayNotice>();
};

// Open MCI devices by id; guarded by g_devicesMutex, which is never held while
// a DirectSound buffer is called.
std::mutex g_devicesMutex;
// Holds shared pointers so that a command that has already looked a device up can finish with it
// after another thread has removed the entry.
std::map<MCIDEVICEID, std::shared_ptr<WaveDevice>> g_devices;
MCIDEVICEID g_nextId = 1;

// Ends the current play, if there is one, and drops its buffer. The notice is settled before the
// buffer is stopped, so an end hook that fires meanwhile finds nothing pending and cannot report
// success for a play that was cut off. With no play running this does nothing.
void StopPlay(WaveDevice& device, WPARAM status) {
    device.notice->Settle(status);
    if (device.buffer) {
        device.buffer->Stop();
        device.buffer->Release();
        device.buffer = nullptr;
    }
}

// The buffer goes first, through StopPlay, and then the sound object that created it. Callers take
// the device out of the map beforehand and do not hold g_devicesMutex here.
void CloseDevice(const std::shared_ptr<WaveDevice>& device) {
    StopPlay(*device, MCI_NOTIFY_ABORTED);
    if (device->sound) device->sound->Release();
    device->sound = nullptr;
}

struct MciRegistration {
    MciRegistration() {
        // A reset closes the open devices and starts the ids at 1 again. The map is swapped out
        // under the lock and the devices are closed after the lock is gone, because closing calls
        // into DirectSound.
        platform::testing::RegisterReset([] {
            std::map<MCIDEVICEID, std::shared_ptr<WaveDevice>> devices;
            {
                std::lock_guard<std::mutex> lock(g_devicesMutex);
                devices.swap(g_devices);
                g_nextId = 1;
            }
            for (auto& [id, device] : devices) CloseDevice(device);
        });
    }
} g_mciRegistration;

// Returns a counted reference, or null for an unknown id. The lock covers only the lookup, so
// callers work on the device without holding it.
std::shared_ptr<WaveDevice> Find(MCIDEVICEID id) {
    std::lock_guard<std::mutex> lock(g_devicesMutex);
    auto found = g_devices.find(id);
    return found == g_devices.end() ? nullptr : found->second;
}

// Folds only the letters A to Z, so the result does not depend on the locale: "WaveAudio" equals
// "waveaudio", but accented letters must match exactly.
bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? char16_t(a[i] + 32) : a[i];
        char16_t y = b[i] >= u'A' && b[i] <= u'Z' ? char16_t(b[i] + 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

// Reads the whole WAV into memory and registers it under a new id. No sound device is touched yet,
// so a missing output shows up in Play and not here. `*id` is written only on success.
MCIERROR Open(DWORD_PTR flags, LPCWSTR type, LPCWSTR element, MCIDEVICEID* id) {
    if (!(flags & MCI_OPEN_ELEMENT) || !element) return MCIERR_MISSING_PARAMETER;
    // The type is optional. With MCI_OPEN_TYPE_ID the pointer is really a number whose low word is
    // the device type, so it must not be read as a string.
    if (flags & MCI_OPEN_TYPE) {
        bool wave = (flags & MCI_OPEN_TYPE_ID)
                        ? LOWORD(reinterpret_cast<uintptr_t>(type)) == MCI_DEVTYPE_WAVEFORM_AUDIO
                        : (type && EqualsIgnoringCase(type, u"waveaudio"));
        if (!wave) return MCIERR_INVALID_DEVICE_NAME;
    }
    auto device = std::make_shared<WaveDevice>();
    std::string path = platform::media::LinuxPath(element);
    if (path.empty() || !std::ifstream(path)) return MCIERR_FILE_NOT_FOUND;
    if (!platform::sound::ReadPcmWavFile(path, device->format, device->samples))
        return MCIERR_INVALID_FILE;
    // Taken only after the file has been read, so slow disk access does not hold up commands for
    // other devices.
    std::lock_guard<std::mutex> lock(g_devicesMutex);
    *id = g_nextId++;
    // The notice carries its own copy of the id because the end hook sees the notice but not the
    // device.
    device->notice->id = *id;
    g_devices[*id] = device;
    return 0;
}

// Plays a range of the samples as a one-shot buffer and returns at once. The notice, if asked for,
// is settled later by the end hook, by StopPlay, or here when the play cannot start or is too
// short.
MCIERROR Play(MCIDEVICEID id, DWORD_PTR flags, LPMCI_PLAY_PARMS params) {
    auto device = Find(id);
    if (!device) return MCIERR_INVALID_DEVICE_ID;
    // Waiting for the end of a play is not supported: it would block the caller's
    // message loop, and nothing here asks for it.
    if (flags & MCI_WAIT) return MCIERR_UNSUPPORTED_FUNCTION;
    if ((flags & (MCI_FROM | MCI_TO | MCI_NOTIFY)) && !params) return MCIERR_MISSING_PARAMETER;
    // Settled before the new request is recorded, so the superseded message goes to the window of
    // the earlier play. This also happens when the range check below then refuses the new play.
    StopPlay(*device, MCI_NOTIFY_SUPERSEDED);

    const WAVEFORMATEX& format = device->format;
    // Positions arrive in milliseconds and are turned into whole frames, rounding down: 500 ms at
    // 22050 Hz is frame 11025. The product is taken in 64 bits because 100000 ms at 44100 Hz
    // already exceeds 32 bits.
    uint64_t frames = device->samples.size() / format.nBlockAlign;
    uint64_t from =
        (flags & MCI_FROM) ? uint64_t(params->dwFrom) * format.nSamplesPerSec / 1000 : 0;
    uint64_t to = (flags & MCI_TO) ? uint64_t(params->dwTo) * format.nSamplesPerSec / 1000 : frames;
    // `from` equal to `to` is accepted and gives an empty play, which is handled as too short
    // below.
    if (from > frames || to > frames || from > to) return MCIERR_OUTOFRANGE_VALUE;

    // Recorded before anything that can fail or finish, so that each later exit has a notice to
    // settle. Without MCI_NOTIFY nothing is pending and those Settle calls do nothing.
    if (flags & MCI_NOTIFY) {
        std::lock_guard<std::mutex> lock(device->notice->mutex);
        device->notice->pending = true;
        device->notice->window = reinterpret_cast<HWND>(params->dwCallback);
    }
    DWORD bytes = DWORD((to - from) * format.nBlockAlign);
    // Too little for a DirectSound buffer, so the play counts as finished right away.
    if (bytes < DSBSIZE_MIN) {
        device->notice->Settle(MCI_NOTIFY_SUCCESSFUL);
        return 0;
    }
    if (!device->sound && FAILED(DirectSoundCreate8(nullptr, &device->sound, nullptr))) {
        device->sound = nullptr;
        device->notice->Settle(MCI_NOTIFY_FAILURE);
        return MCIERR_WAVE_OUTPUTSUNSUITABLE;
    }
    // The description takes a pointer to a non-const format, hence the copy.
    WAVEFORMATEX copy = format;
    DSBUFFERDESC desc{36, DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2, bytes, 0, &copy, {}};
    IDirectSoundBuffer* buffer = nullptr;
    if (FAILED(device->sound->CreateSoundBuffer(&desc, &buffer, nullptr))) {
        device->notice->Settle(MCI_NOTIFY_FAILURE);
        return MCIERR_WAVE_OUTPUTSUNSUITABLE;
    }
    void *p1, *p2;
    DWORD l1, l2;
    // Locking the whole buffer from offset 0 does not wrap, so the first part covers all of it and
    // the second is only passed back to Unlock.
    if (SUCCEEDED(buffer->Lock(0, bytes, &p1, &l1, &p2, &l2, 0))) {
        std::memcpy(p1, device->samples.data() + from * format.nBlockAlign, l1);
        buffer->Unlock(p1, l1, p2, l2);
    }
    // The hook holds the notice weakly: once the device is gone it does nothing. It is installed
    // before Play, since a very short sound could otherwise end before there was a hook.
    std::weak_ptr<PlayNotice> notice = device->notice;
    platform::sound::SetBufferEndHook(buffer, [notice] {
        if (auto owed = notice.lock()) owed->Settle(MCI_NOTIFY_SUCCESSFUL);
    });
    // Stored before Play so that StopPlay can release the buffer if starting fails. After a normal
    // end the buffer stays here until the next play, stop or close.
    device->buffer = buffer;
    if (FAILED(buffer->Play(0, 0, 0))) {
        StopPlay(*device, MCI_NOTIFY_FAILURE);
        return MCIERR_HARDWARE;
    }
    return 0;
}

// Common body of the wide and ANSI entry points; `wide` matters only for MCI_OPEN, whose structure
// holds strings. Commands that break out of the switch reach the notification at the end, while
// early returns skip it.
MCIERROR Command(MCIDEVICEID id, UINT message, DWORD_PTR flags, DWORD_PTR parameters, bool wide) {
    MCIERROR result;
    switch (message) {
        case MCI_OPEN: {
            if (!parameters) return MCIERR_MISSING_PARAMETER;
            MCIDEVICEID opened = 0;
            if (wide) {
                auto* open = reinterpret_cast<LPMCI_OPEN_PARMSW>(parameters);
                result = Open(flags, open->lpstrDeviceType, open->lpstrElementName, &opened);
                if (result == 0) open->wDeviceID = opened;
            } else {
                auto* open = reinterpret_cast<LPMCI_OPEN_PARMSA>(parameters);
                std::u16string type, element;
                LPCWSTR typeArg = reinterpret_cast<LPCWSTR>(open->lpstrDeviceType);
                // A type given as a number is passed on unconverted, because converting it would
                // read memory at that number.
                if (!(flags & MCI_OPEN_TYPE_ID) && open->lpstrDeviceType) {
                    type = platform::media::WideFromAnsi(open->lpstrDeviceType);
                    typeArg = type.c_str();
                }
                if (open->lpstrElementName)
                    element = platform::media::WideFromAnsi(open->lpstrElementName);
                result = Open(flags, typeArg, open->lpstrElementName ? element.c_str() : nullptr,
                              &opened);
                if (result == 0) open->wDeviceID = opened;
            }
            break;
        }
        // Returns directly because the notice for a play is due when the sound ends, not when the
        // command succeeds.
        case MCI_PLAY:
            return Play(id, flags, reinterpret_cast<LPMCI_PLAY_PARMS>(parameters));
        // The device stays open and can be played again. With MCI_NOTIFY two messages can result:
        // aborted for the play, then successful for the stop itself.
        case MCI_STOP: {
            auto device = Find(id);
            if (!device) return MCIERR_INVALID_DEVICE_ID;
            StopPlay(*device, MCI_NOTIFY_ABORTED);
            result = 0;
            break;
        }
        case MCI_CLOSE: {
            // Entries leave the map under the lock and are closed after it, so no new command can
            // find a device that is being closed. Closing all devices succeeds even when none is
            // open.
            std::vector<std::shared_ptr<WaveDevice>> closing;
            {
                std::lock_guard<std::mutex> lock(g_devicesMutex);
                if (id == MCI_ALL_DEVICE_ID) {
                    for (auto& [key, device] : g_devices) closing.push_back(device);
                    g_devices.clear();
                } else {
                    auto found = g_devices.find(id);
                    if (found == g_devices.end()) return MCIERR_INVALID_DEVICE_ID;
                    closing.push_back(found->second);
                    g_devices.erase(found);
                }
            }
            for (auto& device : closing) CloseDevice(device);
            result = 0;
            break;
        }
        default:
            return MCIERR_UNRECOGNIZED_COMMAND;
    }
    // Works for each command because the MCI parameter structures all begin with dwCallback.
    if (result == 0 && (flags & MCI_NOTIFY) && parameters) {
        auto* generic = reinterpret_cast<LPMCI_GENERIC_PARMS>(parameters);
        MCIDEVICEID notified = id;
        // The id passed in does not name the new device, so it is read from the structure that was
        // just filled in.
        if (message == MCI_OPEN)
            notified = wide ? reinterpret_cast<LPMCI_OPEN_PARMSW>(parameters)->wDeviceID
                            : reinterpret_cast<LPMCI_OPEN_PARMSA>(parameters)->wDeviceID;
        platform::media::PostWindowMessage(reinterpret_cast<HWND>(generic->dwCallback),
                                           MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, LPARAM(notified));
    }
    return result;
}

// Returns null for a code without a text. The texts must stay plain ASCII, because
// mciGetErrorStringW widens them one byte at a time.
const char* ErrorText(MCIERROR error) {
    switch (error) {
        case 0:
            return "The specified command was carried out.";
        case MCIERR_INVALID_DEVICE_ID:
            return "Invalid MCI device ID. Use the ID returned when opening the MCI device.";
        case MCIERR_UNRECOGNIZED_COMMAND:
            return "The driver cannot recognize the specified command.";
        case MCIERR_HARDWARE:
            return "There is a problem with your media device. Make sure it is working correctly.";
        case MCIERR_INVALID_DEVICE_NAME:
            return "The specified device is not open or is not recognized by MCI.";
        case MCIERR_OUT_OF_MEMORY:
            return "Your system does not have enough memory for this task.";
        case MCIERR_MISSING_PARAMETER:
            return "The specified command requires a parameter. Please supply one.";
        case MCIERR_UNSUPPORTED_FUNCTION:
            return "The MCI device you are using does not support the specified command.";
        case MCIERR_FILE_NOT_FOUND:
            return "Cannot find the specified file. Make sure the path and filename are correct.";
        case MCIERR_OUTOFRANGE_VALUE:
            return "The specified parameter is out of range for the specified command.";
        case MCIERR_INVALID_FILE:
            return "The specified file cannot be played on the specified MCI device. The file may "
                   "be corrupt, or not in the correct format.";
        case MCIERR_WAVE_OUTPUTSUNSUITABLE:
            return "No wave output device can play files in the current format.";
        case MCIERR_CANNOT_LOAD_DRIVER:
            return "The specified device driver could not be loaded.";
        case MCIERR_FLAGS_NOT_COMPATIBLE:
            return "The parameters given to this command cannot be used together.";
        case MCIERR_FILE_NOT_SAVED:
            return "The file was not saved. Make sure the disk has room and is not "
                   "write-protected.";
        case MCIERR_WAVE_OUTPUTSINUSE:
            return "All wave output devices are in use. Try again when one is free.";
        default:
            return nullptr;
    }
}

}  // namespace

MCIERROR WINAPI mciSendCommandW(MCIDEVICEID device, UINT message, DWORD_PTR flags,
                                DWORD_PTR parameters) {
    return Command(device, message, flags, parameters, true);
}

MCIERROR WINAPI mciSendCommandA(MCIDEVICEID device, UINT message, DWORD_PTR flags,
                                DWORD_PTR parameters) {
    return Command(device, message, flags, parameters, false);
}

// Cuts a long text to fit and still returns TRUE: room for 4 characters gives "The" and the
// terminator. An unknown code leaves an empty string and returns FALSE.
BOOL WINAPI mciGetErrorStringW(MCIERROR error, LPWSTR text, UINT characters) {
    if (!text || characters == 0) return FALSE;
    const char* message = ErrorText(error);
    text[0] = 0;
    if (!message) return FALSE;
    UINT i = 0;
    for (; message[i] && i + 1 < characters; ++i) text[i] = char16_t(message[i]);
    text[i] = 0;
    return TRUE;
}

BOOL WINAPI mciGetErrorStringA(MCIERROR error, LPSTR text, UINT characters) {
    if (!text || characters == 0) return FALSE;
    const char* message = ErrorText(error);
    text[0] = 0;
    if (!message) return FALSE;
    std::strncpy(text, message, characters - 1);
    // strncpy adds no terminator when the text fills the space, so it is set here.
    text[characters - 1] = 0;
    return TRUE;
}
