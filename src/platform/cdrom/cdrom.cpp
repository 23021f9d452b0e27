// CD drives: drive letters, open drive handles and the device controls, over
// a backend per drive (Linux CD-ROM ioctls, or a disc image for tests).

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include "platform/testing.h"
#include "platform/win32.h"

namespace platform::cdrom {

namespace {

// Presents CD drives through Win32-style handles and device controls. OpenDrive checks the path,
// has a backend built for its letter and files it under a made-up handle value; DeviceIoControl
// looks that value up and turns the control code into calls on the backend. A backend is either a
// Linux device or a disc image, and both report Win32 error codes and plain sector numbers, so the
// control code need not know which it has. The registries of images and handles share one mutex,
// which is not held while a backend reads the disc.
struct TocEntry {
    BYTE number;
    BYTE control;
    DWORD sector;
};

// Sectors are logical block addresses without the 150-frame offset, which PutMsf adds when the
// table is handed out.
struct Toc {
    BYTE first = 0, last = 0;
    std::vector<TocEntry> entries;  // the tracks, then the lead-out (0xAA)
};

// Backends are held by shared_ptr and called without g_mutex, so two threads using one handle can
// be inside the same object at once.
class Drive {
public:
    virtual ~Drive() = default;
    // 0 or a Win32 error code.
    virtual DWORD CheckMedia() = 0;
    virtual DWORD ReadToc(Toc& toc) = 0;
    // The caller must supply room for count raw sectors; implementations do not know the size of
    // out.
    virtual DWORD ReadRaw(DWORD sector, DWORD count, BYTE* out) = 0;
};

// Owns copies of the path and track list, so later changes to g_images do not affect a drive that
// is already open. An empty path stands for a drive without a disc.
class ImageDrive final : public Drive {
public:
    ImageDrive(std::string path, std::vector<platform::testing::DiscImageTrack> tracks,
               DWORD leadOut)
        : path_(std::move(path)), tracks_(std::move(tracks)), leadOut_(leadOut) {}

    DWORD CheckMedia() override { return path_.empty() ? ERROR_NOT_READY : 0; }

    DWORD ReadToc(Toc& toc) override {
        if (path_.empty()) return ERROR_NOT_READY;
        toc = {};
        // Control value 4 marks a data track, the same bit that TrackEntries tests on entries from
        // real drives.
        for (const auto& track : tracks_)
            toc.entries.push_back({track.number, BYTE(track.audio ? 0 : 4), track.startSector});
        if (!tracks_.empty()) {
            toc.first = tracks_.front().number;
            toc.last = tracks_.back().number;
        }
        // Added even when there are no tracks; its sector is where the last track ends.
        toc.entries.push_back({0xAA, 0, leadOut_});
        return 0;
    }

    DWORD ReadRaw(DWORD sector, DWORD count, BYTE* out) override {
        if (path_.empty()) return ERROR_NOT_READY;
        // The sum is made in 64 bits so that a high sector cannot wrap past the test. With a
        // lead-out at 1000, sector 990 allows 10 sectors but not 11.
        if (uint64_t(sector) + count > leadOut_) return ERROR_INVALID_PARAMETER;
        std::ifstream image(path_, std::ios::binary);
        if (!image) return ERROR_READ_FAULT;
        // The image holds raw sectors from sector 0 onwards without a header, so with 2352-byte
        // sectors, sector 10 starts at byte 23520.
        image.seekg(std::streamoff(uint64_t(sector) * CDROM_RAW_SECTOR_BYTES));
        std::streamsize bytes = std::streamsize(count) * CDROM_RAW_SECTOR_BYTES;
        image.read(reinterpret_cast<char*>(out), bytes);
        // A short read counts as a failure, although part of out may already have been written.
        return image.gcount() == bytes ? 0 : ERROR_READ_FAULT;
    }

private:
    std::string path_;
    std::vector<platform::testing::DiscImageTrack> tracks_;
    DWORD leadOut_;
};

// Owns the descriptor, which is closed when the last shared_ptr to the drive goes away.
class LinuxDrive final : public Drive {
public:
    explicit LinuxDrive(int fd) : fd_(fd) {}
    ~LinuxDrive() override { close(fd_); }

    DWORD CheckMedia() override {
        // A failed ioctl returns -1, which differs from CDS_DISC_OK and so also reads as not
        // ready.
        return ioctl(fd_, CDROM_DRIVE_STATUS, CDSL_CURRENT) == CDS_DISC_OK ? 0 : ERROR_NOT_READY;
    }

    DWORD ReadToc(Toc& toc) override {
        cdrom_tochdr header{};
        if (ioctl(fd_, CDROMREADTOCHDR, &header) != 0)
            return errno == ENOMEDIUM ? ERROR_NOT_READY : ERROR_READ_FAULT;
        toc = {};
        toc.first = header.cdth_trk0;
        toc.last = header.cdth_trk1;
        // Runs one step past the last track, and that extra step asks for the lead-out. Tracks 1
        // to 12 give 13 entries.
        for (int track = header.cdth_trk0; track <= header.cdth_trk1 + 1; ++track) {
            cdrom_tocentry entry{};
            entry.cdte_track = BYTE(track > header.cdth_trk1 ? CDROM_LEADOUT : track);
            // Asks for block addresses rather than minutes and seconds, to match the sectors of
            // ImageDrive.
            entry.cdte_format = CDROM_LBA;
            // The table may be partly filled at this point, so callers must discard it on any
            // error.
            if (ioctl(fd_, CDROMREADTOCENTRY, &entry) != 0) return ERROR_READ_FAULT;
            toc.entries.push_back(
                {entry.cdte_track, BYTE(entry.cdte_ctrl), DWORD(entry.cdte_addr.lba)});
        }
        return 0;
    }

    DWORD ReadRaw(DWORD sector, DWORD count, BYTE* out) override {
        cdrom_read_audio request{};
        request.addr.lba = int(sector);
        request.addr_format = CDROM_LBA;
        request.nframes = int(count);
        request.buf = out;
        // errno is read straight after the failed call, before anything else can change it.
        if (ioctl(fd_, CDROMREADAUDIO, &request) == 0) return 0;
        return errno == ENOMEDIUM ? ERROR_NOT_READY
               : errno == EINVAL  ? ERROR_INVALID_PARAMETER
                                  : ERROR_READ_FAULT;
    }

private:
    int fd_;
};

struct ImageSpec {
    std::string path;
    std::vector<platform::testing::DiscImageTrack> tracks;
    DWORD leadOut;
};

// Drives that tests add and whether the machine's drives are shown; the open
// handles.  All guarded by g_mutex; any thread.
std::mutex g_mutex;
std::map<char16_t, ImageSpec> g_images;
bool g_realVisible = true;
std::map<uintptr_t, std::shared_ptr<Drive>> g_handles;
// Not set back by the test reset, so a handle value from before a reset does not come to name a
// newer drive.
uintptr_t g_nextHandle = 0;
// Drive handles live far above the kernel's small handle numbers.
constexpr uintptr_t kHandleBase = uintptr_t(1) << 40;

// Its constructor registers the reset during static initialisation. It is defined after the
// registries so that they already exist by then. A reset drops the open handles too, and later
// lookups of them fail.
struct CdromRegistration {
    CdromRegistration() {
        platform::testing::RegisterReset([] {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_images.clear();
            g_realVisible = true;
            g_handles.clear();
        });
    }
} g_cdromRegistration;

// The numbers may have gaps, so all 16 are tried. The test is for existence alone; missing
// permission shows up when the device is opened.
std::vector<std::string> RealDevices() {
    std::vector<std::string> devices;
    for (int i = 0; i < 16; ++i) {
        std::string path = "/dev/sr" + std::to_string(i);
        if (access(path.c_str(), F_OK) == 0) devices.push_back(path);
    }
    return devices;
}

// Letter -> real device path or image; caller holds g_mutex.
std::map<char16_t, std::string> RealLetters() {
    std::map<char16_t, std::string> letters;
    if (!g_realVisible) return letters;
    char16_t letter = u'D';
    // Real drives take the letters that images leave free: with an image on E, two devices become
    // D and F. The map is rebuilt on each call, so a device's letter can change as images or
    // devices come and go.
    for (const auto& device : RealDevices()) {
        while (g_images.count(letter)) ++letter;
        if (letter >= u'Z') break;
        letters[letter++] = device;
    }
    return letters;
}

char16_t Upper(char16_t c) {
    return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
}

// Images win over real devices. The letter must already be upper case, and error is set only when
// the result is null.
std::shared_ptr<Drive> OpenBackend(char16_t letter, DWORD& error) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto image = g_images.find(letter);
    if (image != g_images.end())
        return std::make_shared<ImageDrive>(image->second.path, image->second.tracks,
                                            image->second.leadOut);
    auto real = RealLetters();
    auto found = real.find(letter);
    if (found == real.end()) {
        error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    // O_NONBLOCK lets the open succeed with no disc in the drive, so that a missing disc is
    // reported later by CheckMedia.
    int fd = open(found->second.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = (errno == EACCES || errno == EPERM) ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    return std::make_shared<LinuxDrive>(fd);
}

// Returning a shared_ptr keeps the drive alive for a request in progress even if another thread
// closes the handle meanwhile.
std::shared_ptr<Drive> FindHandle(HANDLE handle) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto found = g_handles.find(reinterpret_cast<uintptr_t>(handle));
    return found == g_handles.end() ? nullptr : found->second;
}

void PutMsf(UCHAR address[4], DWORD sector) {
    // There are 75 frames in a second and 4500 in a minute, and block 0 lies two seconds in.
    // Sector 10000 becomes frame 10150, which is 2 minutes, 15 seconds, 25 frames.
    DWORD frames = sector + 150;
    address[0] = 0;
    address[1] = UCHAR(frames / 4500);
    address[2] = UCHAR(frames / 75 % 60);
    address[3] = UCHAR(frames % 75);
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace

bool IsDrivePath(std::u16string_view path) {
    // The length test comes first because the fixed positions below are indexed without further
    // checks.
    if (path.size() != 6) return false;
    char16_t letter = Upper(path[4]);
    return (path[0] == u'\\' || path[0] == u'/') && (path[1] == u'\\' || path[1] == u'/') &&
           path[2] == u'.' && (path[3] == u'\\' || path[3] == u'/') && letter >= u'A' &&
           letter <= u'Z' && path[5] == u':';
}

// Failure gives nullptr with the last error set, not INVALID_HANDLE_VALUE.
HANDLE OpenDrive(std::u16string_view path) {
    if (!IsDrivePath(path)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    DWORD error = 0;
    // Done before g_mutex is taken below, since OpenBackend locks the same non-recursive mutex.
    auto drive = OpenBackend(Upper(path[4]), error);
    if (!drive) {
        SetLastError(error);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    // The counter is raised before use, so the first handle is kHandleBase + 4 and the next
    // kHandleBase + 8.
    uintptr_t value = kHandleBase + 4 * ++g_nextHandle;
    g_handles[value] = std::move(drive);
    return reinterpret_cast<HANDLE>(value);
}

bool CloseDrive(HANDLE handle) {
    // Declared before the lock so that it is destroyed after the unlock; a device close that takes
    // long then does not hold up other threads.
    std::shared_ptr<Drive> closing;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto found = g_handles.find(reinterpret_cast<uintptr_t>(handle));
    if (found == g_handles.end()) return false;
    closing = std::move(found->second);
    g_handles.erase(found);
    return true;
}

std::vector<char16_t> DriveLetters() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Real letters come first and image letters after them, so the list is not sorted as a whole.
    // RealLetters avoids image letters, so none appears twice.
    std::vector<char16_t> letters;
    for (auto& [letter, device] : RealLetters()) letters.push_back(letter);
    for (auto& [letter, image] : g_images) letters.push_back(letter);
    return letters;
}

std::vector<std::u16string> TrackEntries(char16_t letter) {
    std::vector<std::u16string> names;
    DWORD error = 0;
    auto drive = OpenBackend(Upper(letter), error);
    Toc toc;
    // No drive, no disc and an unreadable table all give an empty list, without setting the last
    // error.
    if (!drive || drive->CheckMedia() != 0 || drive->ReadToc(toc) != 0) return names;
    for (const auto& entry : toc.entries) {
        // Leaves out the lead-out and data tracks, so the names can skip numbers: a disc whose
        // track 1 is data starts at Track02.cda.
        if (entry.number == 0xAA || (entry.control & 4)) continue;
        char16_t name[] = u"Track00.cda";
        name[5] = char16_t(u'0' + entry.number / 10 % 10);
        name[6] = char16_t(u'0' + entry.number % 10);
        names.push_back(name);
    }
    return names;
}

}  // namespace platform::cdrom

using namespace platform::cdrom;

BOOL WINAPI DeviceIoControl(HANDLE device, DWORD controlCode, LPVOID in, DWORD inBytes, LPVOID out,
                            DWORD outBytes, LPDWORD bytesReturned, struct _OVERLAPPED* overlapped) {
    auto drive = FindHandle(device);
    if (!drive) return Fail(ERROR_INVALID_HANDLE);
    // Requests are carried out before returning, so asynchronous calls are refused.
    if (overlapped) return Fail(ERROR_INVALID_PARAMETER);
    // Cleared up front so that the failures below report zero bytes.
    if (bytesReturned) *bytesReturned = 0;
    switch (controlCode) {
        case IOCTL_STORAGE_CHECK_VERIFY2: {
            DWORD error = drive->CheckMedia();
            return error ? Fail(error) : TRUE;
        }
        case IOCTL_CDROM_READ_TOC: {
            // The full structure is required even for a disc with few tracks, because all of it is
            // zeroed below.
            if (!out || outBytes < sizeof(CDROM_TOC)) return Fail(ERROR_INSUFFICIENT_BUFFER);
            Toc toc;
            DWORD error = drive->CheckMedia();
            if (!error) error = drive->ReadToc(toc);
            if (error) return Fail(error);
            if (toc.entries.size() > MAXIMUM_NUMBER_TRACKS)
                toc.entries.resize(MAXIMUM_NUMBER_TRACKS);
            auto* result = static_cast<CDROM_TOC*>(out);
            std::memset(result, 0, sizeof *result);
            // Counts the two track number bytes and 8 bytes per entry, but not the Length field
            // itself. Twelve tracks and the lead-out give 2 + 8 * 13 = 106, stored high byte
            // first, and 108 bytes are returned.
            DWORD length = 2 + 8 * DWORD(toc.entries.size());
            result->Length[0] = UCHAR(length >> 8);
            result->Length[1] = UCHAR(length);
            result->FirstTrack = toc.first;
            result->LastTrack = toc.last;
            for (size_t i = 0; i < toc.entries.size(); ++i) {
                TRACK_DATA& track = result->TrackData[i];
                track.Control = toc.entries[i].control & 0xF;
                track.Adr = 1;
                track.TrackNumber = toc.entries[i].number;
                PutMsf(track.Address, toc.entries[i].sector);
            }
            if (bytesReturned) *bytesReturned = 2 + length;
            return TRUE;
        }
        case IOCTL_CDROM_RAW_READ: {
            if (!in || inBytes < sizeof(RAW_READ_INFO)) return Fail(ERROR_INVALID_PARAMETER);
            // Copied to a local so that the input buffer needs no alignment and may overlap the
            // output.
            RAW_READ_INFO request;
            std::memcpy(&request, in, sizeof request);
            // The offset counts in 2048-byte sectors although raw 2352-byte sectors are delivered:
            // sector 100 is requested as offset 204800. Offsets between sectors are rejected.
            if (request.TrackMode != CDDA || request.SectorCount == 0 ||
                request.DiskOffset.QuadPart < 0 ||
                request.DiskOffset.QuadPart % CDROM_COOKED_SECTOR_BYTES != 0)
                return Fail(ERROR_INVALID_PARAMETER);
            // Multiplied in 64 bits so that a large SectorCount cannot wrap. Passing the size test
            // also proves that the total fits the DWORD returned below.
            uint64_t bytes = uint64_t(request.SectorCount) * CDROM_RAW_SECTOR_BYTES;
            if (!out || outBytes < bytes) return Fail(ERROR_INSUFFICIENT_BUFFER);
            uint64_t sector = uint64_t(request.DiskOffset.QuadPart) / CDROM_COOKED_SECTOR_BYTES;
            // The backends take 32-bit sector numbers, so a larger one is refused before the cast
            // could cut it down.
            if (sector > 0xFFFFFFFFu) return Fail(ERROR_INVALID_PARAMETER);
            DWORD error =
                drive->ReadRaw(DWORD(sector), request.SectorCount, static_cast<BYTE*>(out));
            if (error) return Fail(error);
            if (bytesReturned) *bytesReturned = DWORD(bytes);
            return TRUE;
        }
        default:
            return Fail(ERROR_INVALID_FUNCTION);
    }
}

namespace platform::testing {

// The letter is stored as given while opening looks up upper case, so pass a capital letter.
// Adding the same letter again replaces the image for later opens; handles already open keep the
// old one.
void AddDiscImageDrive(char16_t letter, const std::string& imagePath,
                       const std::vector<DiscImageTrack>& tracks, DWORD leadOutSector) {
    std::lock_guard<std::mutex> lock(platform::cdrom::g_mutex);
    platform::cdrom::g_images[letter] = {imagePath, tracks, leadOutSector};
}

// Affects letter listing and new opens; handles to real drives that are already open keep working.
void SetRealCdDrivesVisible(bool visible) {
    std::lock_guard<std::mutex> lock(platform::cdrom::g_mutex);
    platform::cdrom::g_realVisible = visible;
}

}  // namespace platform::testing
