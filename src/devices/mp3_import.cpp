/*
 * Turns MP3 data into a 16-bit PCM WAV with libmpg123, which is loaded at run time for each
 * conversion and freed afterwards. DecodeMp3ToWave works from file to file with progress and
 * messages, DecodeMp3Bytes from memory to memory in silence. Both feed the decoder through
 * RunMp3FeedLoop, which reaches input and output through callbacks. The 46-byte header is reserved
 * first and filled in last, when the data length is known. The library handle and function table
 * are globals, so two conversions must not overlap.
 */
#include "devices/mp3_import.h"

#define MPG123_NO_LARGENAME  // the plain names are the ones looked up
#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/dialogs.h"
#include "app/globals.h"
#include "devices/score_playback.h"
#include "platform/win32.h"
#include "unicode/utils/file.h"
#include "unicode/utils/message.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"

float g_openFromSeconds = -1.0f;
float g_openToSeconds = -1.0f;
float g_songLengthSeconds = 0.0f;
HMODULE g_mp3Library = nullptr;

namespace {

constexpr UINT kProcessingBefore = 10174;
constexpr UINT kProcessingAfter = 10175;
constexpr UINT kCannotOpen = 10319;
constexpr UINT kMp3Problem = 11568;
constexpr UINT kMp3LibraryMissing = 11569;
constexpr size_t kInputPiece = 16384;
constexpr size_t kOutputPiece = 32768;
constexpr uint32_t kHeaderBytes = 46;

// The types come from the mpg123 header through decltype, so the compiler checks the calls
// although the functions are found at run time. LoadMp3Decoder fills the table and FreeMp3Decoder
// zeroes it.
struct Mp3Api {
    decltype(&mpg123_init) init;
    decltype(&mpg123_new) create;
    decltype(&mpg123_open) open;
    decltype(&mpg123_getformat) getformat;
    decltype(&mpg123_format_none) format_none;
    decltype(&mpg123_format) format;
    decltype(&mpg123_outblock) outblock;
    decltype(&mpg123_read) read;
    decltype(&mpg123_close) close;
    decltype(&mpg123_delete) destroy;
    decltype(&mpg123_exit) exit;
    decltype(&mpg123_length) length;
    decltype(&mpg123_info) info;
    decltype(&mpg123_open_feed) open_feed;
    decltype(&mpg123_open_fd) open_fd;
    decltype(&mpg123_decode) decode;
    decltype(&mpg123_seek_frame) seek_frame;
    decltype(&mpg123_decode_frame) decode_frame;
    decltype(&mpg123_timeframe) timeframe;
    decltype(&mpg123_errcode) errcode;
    decltype(&mpg123_plain_strerror) plain_strerror;
};
Mp3Api g_mp3 = {};

template <typename Pointer>
bool Look(Pointer* pointer, const char* name) {
    *pointer = reinterpret_cast<Pointer>(GetProcAddress(g_mp3Library, name));
    return *pointer != nullptr;
}

mpg123_handle* Handle(void* handle) {
    return static_cast<mpg123_handle*>(handle);
}

void PutMp3U16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void PutMp3U32(uint8_t* at, uint32_t value) {
    PutMp3U16(at, value & 0xFFFF);
    PutMp3U16(at + 2, value >> 16);
}

// Builds a RIFF header with an 18-byte format chunk for 16-bit samples. The RIFF size leaves out
// its first 8 bytes: 46 + dataBytes - 8 = dataBytes + 38. For stereo at 44100 the block is 4 bytes
// and the byte rate 44100 * 4 = 176400. A channel count other than 2 is written as mono.
void BuildHeader46(uint8_t header[kHeaderBytes], uint32_t rate, int channels, uint32_t dataBytes) {
    const uint32_t channelCount = channels == 2 ? 2 : 1;
    const uint32_t blockAlign = channelCount * 2;
    std::memcpy(header, "RIFF", 4);
    PutMp3U32(header + 4, dataBytes + 38);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutMp3U32(header + 16, 18);
    PutMp3U16(header + 20, WAVE_FORMAT_PCM);
    PutMp3U16(header + 22, channelCount);
    PutMp3U32(header + 24, rate);
    PutMp3U32(header + 28, rate * blockAlign);
    PutMp3U16(header + 32, blockAlign);
    PutMp3U16(header + 34, 16);
    PutMp3U16(header + 36, 0);
    std::memcpy(header + 38, "data", 4);
    PutMp3U32(header + 42, dataBytes);
}

// The probe of the Part, through the source's descriptor (the library would
// open a narrow path on the host, which the program's paths are not).  The
// handle is closed in every case, so that it can be reopened for feeding.
void NoteSeekFailure() {
    // Leaves a text in the error block without a message box or a return value; the callers carry
    // on.
    g_errorBlock.number = 0;
    LoadLibraryText(25015, g_errorBlock.message, 252);
}

void ProbeFormat(mpg123_handle* handle, FILE* source, long* rate, int* channels,
                 float* lengthSeconds) {
    // The library does not close a descriptor it was handed, so the caller's FILE stays open, but
    // its position moves and DecodeMp3ToWave sets it back. If the probe fails, lengthSeconds keeps
    // the caller's value.
    if (g_mp3.open_fd(handle, _fileno(source)) != MPG123_OK) return;
    g_mp3.seek_frame(handle, 0, SEEK_SET);
    off_t frame = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    if (g_mp3.decode_frame(handle, &frame, &audio, &bytes) == MPG123_NEW_FORMAT) {
        int encoding = 0;
        mpg123_frameinfo info{};
        if (g_mp3.getformat(handle, rate, channels, &encoding) == MPG123_OK &&
            g_mp3.info(handle, &info) == MPG123_OK && *rate > 0) {
            // Both operands are integers, so the length is in whole seconds: 10000000 samples at
            // 44100 give 226. A length of 0 makes the caller decode the whole file.
            const off_t samples = g_mp3.length(handle);
            if (samples > 0) *lengthSeconds = static_cast<float>(samples / *rate);
        }
    }
    g_mp3.close(handle);
}

}  // namespace

int LoadMp3Decoder() {
    // Dropping an earlier library first keeps each load matched by one FreeLibrary.
    FreeMp3Decoder();
    g_mp3Library = UniLoadLibrary(u"libmpg123-0.dll");
    if (!g_mp3Library) return -1;
    // The &= form looks up each name even after a miss. One missing name fails the whole load,
    // except for mpg123_timeframe, whose result is not counted.
    bool found = true;
    found &= Look(&g_mp3.init, "mpg123_init");
    found &= Look(&g_mp3.create, "mpg123_new");
    found &= Look(&g_mp3.open, "mpg123_open");
    found &= Look(&g_mp3.getformat, "mpg123_getformat");
    found &= Look(&g_mp3.format_none, "mpg123_format_none");
    found &= Look(&g_mp3.format, "mpg123_format");
    found &= Look(&g_mp3.outblock, "mpg123_outblock");
    found &= Look(&g_mp3.read, "mpg123_read");
    found &= Look(&g_mp3.close, "mpg123_close");
    found &= Look(&g_mp3.destroy, "mpg123_delete");
    found &= Look(&g_mp3.exit, "mpg123_exit");
    found &= Look(&g_mp3.length, "mpg123_length");
    found &= Look(&g_mp3.info, "mpg123_info");
    found &= Look(&g_mp3.open_feed, "mpg123_open_feed");
    found &= Look(&g_mp3.open_fd, "mpg123_open_fd");
    found &= Look(&g_mp3.decode, "mpg123_decode");
    found &= Look(&g_mp3.seek_frame, "mpg123_seek_frame");
    found &= Look(&g_mp3.decode_frame, "mpg123_decode_frame");
    Look(&g_mp3.timeframe, "mpg123_timeframe");  // looked up, never called
    found &= Look(&g_mp3.errcode, "mpg123_errcode");
    found &= Look(&g_mp3.plain_strerror, "mpg123_plain_strerror");
    if (found) return 0;
    FreeMp3Decoder();
    return -1;
}

// Also works when nothing is loaded. Handles must be deleted and mpg123_exit called before this,
// since those functions live in the library.
void FreeMp3Decoder() {
    if (g_mp3Library) FreeLibrary(g_mp3Library);
    g_mp3Library = nullptr;
    g_mp3 = {};
}

void FormatProcessingText(const WCHAR* path, WCHAR* out, int capacity) {
    WCHAR before[64], after[16];
    LoadLibraryText(kProcessingBefore, before, 64);
    LoadLibraryText(kProcessingAfter, after, 16);
    FormatText(out, capacity, u"%s%s%s", before, FindLastCharW(path, u'\\'), after);
}

// Takes just the rate and channel count from format and writes at the current position, so the
// caller has to seek to the start first.
bool WriteWaveHeader46(FILE* output, const WAVEFORMATEX& format, uint32_t dataBytes) {
    uint8_t header[kHeaderBytes];
    BuildHeader46(header, format.nSamplesPerSec, format.nChannels, dataBytes);
    return std::fwrite(header, 1, kHeaderBytes, output) == kHeaderBytes;
}

// For -2 the box shows the general text followed by the library's own reason; without a handle the
// reason is that of MPG123_ERR. Other codes show the missing-library text. It has to run before
// the handle and the library are freed, as it asks them for the reason.
void ReportMp3Error(void* handle, int code) {
    WCHAR text[1024];
    if (code == -2) {
        LoadLibraryText(kMp3Problem, text, 512);
        const char* detail = nullptr;
        if (g_mp3.plain_strerror)
            detail = g_mp3.plain_strerror(handle && g_mp3.errcode ? g_mp3.errcode(Handle(handle))
                                                                  : MPG123_ERR);
        WCHAR wide[256] = {};
        if (detail) MultiByteToWideChar(CP_ACP, 0, detail, -1, wide, 255);
        const int length = static_cast<int>(std::char_traits<char16_t>::length(text));
        Text_Copy(text + length, 1024 - length, wide);
    } else {
        LoadLibraryText(kMp3LibraryMissing, text, 1024);
    }
    MessageBox_Show(text, IDS_CAPTION_ERROR, MB_OK | MB_ICONERROR);
}

int RunMp3FeedLoop(void* handle, int64_t span, const Mp3FeedIo& io, uint64_t* sampleBytes) {
    std::vector<uint8_t> input(kInputPiece);
    std::vector<uint8_t> output(kOutputPiece);
    int64_t consumed = 0;
    *sampleBytes = 0;
    auto drain = [&](const uint8_t* in, size_t inBytes, int* code) {
        size_t done = 0;
        *code = g_mp3.decode(Handle(handle), in, inBytes, output.data(), output.size(), &done);
        if (*code == MPG123_ERR) return false;
        if (done > 0) {
            if (!io.write(output.data(), done)) {
                *code = -2;
                return false;
            }
            *sampleBytes += done;
        }
        return true;
    };
    for (;;) {
        const size_t read = io.read(input.data(), input.size());
        if (read == 0) break;
        consumed += static_cast<int64_t>(read);
        int code = 0;
        if (!drain(input.data(), read, &code)) return code;
        // Anything but "more input, please" may still hold output; a code the
        // loop does not know ends it rather than spinning.
        while (code != MPG123_NEED_MORE && code != MPG123_DONE) {
            if (code != MPG123_OK && code != MPG123_NEW_FORMAT) return MPG123_ERR;
            // A null input of length 0 adds no data and just fetches output still held by the
            // decoder.
            if (!drain(nullptr, 0, &code)) return code;
        }
        if (span > 0 && io.progress) io.progress(static_cast<int32_t>(consumed * 100 / span));
        // Checked after each whole piece, so the input used may pass span: a span of 40000 in a
        // longer file ends after the third piece, at 49152 bytes.
        if (consumed >= span) break;
    }
    return 0;
}

// Here reported marks decoder failures already shown, while result holds the others: -1 is shown
// at the end and -4 stays silent. Each step runs only while both are 0, and failures fall through
// to the shared clean-up at the bottom.
int DecodeMp3ToWave(const WCHAR* source, const WCHAR* output) {
    FILE* in = nullptr;
    FILE* out = nullptr;
    mpg123_handle* handle = nullptr;
    bool initialised = false;
    bool progressShown = false;
    int result = 0;     // 0 written, -1 cannot open a file, -2/-3 reported decoder failures
    int reported = 0;  // the decoder failure that was reported
    long rate = 0;
    int channels = 0;
    uint64_t sampleBytes = 0;

    if (LoadMp3Decoder() != 0) {
        reported = -3;
    } else if (g_mp3.init() != MPG123_OK) {
        // Set even though init failed, so that mpg123_exit is still called.
        initialised = true;
        reported = -3;
    } else {
        initialised = true;
        int error = 0;
        handle = g_mp3.create(nullptr, &error);
        if (!handle) reported = -2;
    }
    if (reported) ReportMp3Error(handle, reported);

    if (!reported) {
        in = UniFOpen(source, u"rb");
        if (!in) result = -1;
    }
    int64_t start = 0, end = 0;
    if (!reported && result == 0) {
        float lengthSeconds = 0.0f;
        ProbeFormat(handle, in, &rate, &channels, &lengthSeconds);
        std::fseek(in, 0, SEEK_END);
        const int64_t size = std::ftell(in);
        std::fseek(in, 0, SEEK_SET);
        // Cleared before StartProcessingAudio and read after it, so a range counts only if it was
        // set in between.
        g_openFromSeconds = g_openToSeconds = -1.0f;
        g_songLengthSeconds = lengthSeconds;
        // A refused track leaves nothing to analyse: the failure goes back to
        // the queue so that it does not open a missing work copy.
        if (!StartProcessingAudio(FALSE)) {
            result = -4;
        } else {
            end = size;
            if (lengthSeconds > 0) {
                // Times become byte offsets in proportion to the file size: in 4000000 bytes
                // lasting 200 s, 50 to 150 s are bytes 1000000 to 3000000. With a varying bit rate
                // this is an approximation. A start outside the song is ignored, and an end is
                // capped at the file size.
                if (g_openFromSeconds > 0 && g_openFromSeconds < lengthSeconds)
                    start = static_cast<int64_t>(size * g_openFromSeconds / lengthSeconds);
                if (g_openToSeconds > 0)
                    end = std::min<int64_t>(size, size * g_openToSeconds / lengthSeconds);
            }
        }
    }
    if (!reported && result == 0) {
        WCHAR text[MAX_PATH + 80];
        FormatProcessingText(source, text, MAX_PATH + 80);
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        ShowProgress(text, nullptr, FALSE);
        progressShown = true;
        out = UniFOpen(output, u"wb");
        if (!out) result = -1;
    }
    if (!reported && result == 0) {
        static const uint8_t kPlaceholder[kHeaderBytes] = {};
        // Keeps the place of the header, so that the samples begin at byte 46.
        if (std::fwrite(kPlaceholder, 1, kHeaderBytes, out) != kHeaderBytes) result = -1;
    }
    if (!reported && result == 0 && g_mp3.open_feed(handle) != MPG123_OK) {
        reported = -2;
        ReportMp3Error(handle, reported);
    }
    if (!reported && result == 0) {
        if (start > 0 && std::fseek(in, static_cast<long>(start), SEEK_SET) != 0)
            NoteSeekFailure();
        Mp3FeedIo io;
        io.read = [in](uint8_t* buffer, size_t capacity) {
            return std::fread(buffer, 1, capacity, in);
        };
        io.write = [out](const uint8_t* bytes, size_t count) {
            return std::fwrite(bytes, 1, count, out) == count;
        };
        io.progress = [](int32_t percent) { SetProgressPercent(percent); };
        const int loop = RunMp3FeedLoop(handle, end - start, io, &sampleBytes);
        // A file in which the decoder found no audio at all is no MP3: it
        // fails like a decode error rather than open as an empty track.
        if (loop == MPG123_ERR || (loop == 0 && sampleBytes == 0)) {
            reported = -2;
            ReportMp3Error(handle, reported);
        } else if (loop != 0) {
            result = -1;
        }
    }
    if (!reported && result == 0) {
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = static_cast<WORD>(channels == 2 ? 2 : 1);
        format.nSamplesPerSec = static_cast<DWORD>(rate);
        if (std::fseek(out, 0, SEEK_SET) != 0) NoteSeekFailure();
        if (!WriteWaveHeader46(out, format, static_cast<uint32_t>(sampleBytes))) result = -1;
    }

    // Closing flushes buffered data, so a full disk may show up only here. It also has to come
    // before the deletion below, where out serves just as a flag.
    if (out && std::fclose(out) != 0 && result == 0) result = -1;
    if (in) std::fclose(in);
    if (handle) {
        g_mp3.close(handle);
        g_mp3.destroy(handle);
    }
    if (initialised) g_mp3.exit();
    FreeMp3Decoder();
    if (progressShown) CloseProgress();
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    // Half a WAV must not be analysed nor left to look like an import.
    if (out && (reported || result != 0)) DeleteFileW(output);
    if (result == -1) {
        WCHAR text[512];
        LoadLibraryText(kCannotOpen, text, 512);
        ShowError(text);
    }
    return reported || result != 0 ? -1 : 0;
}

// Returns false when the library cannot be loaded or decoding fails; wave may then hold a blank
// header or part of the samples. No progress callback is set, which RunMp3FeedLoop allows.
bool DecodeMp3Bytes(const uint8_t* data, size_t size, std::vector<uint8_t>* wave) {
    wave->assign(kHeaderBytes, 0);
    if (LoadMp3Decoder() != 0) return false;
    bool ok = false;
    if (g_mp3.init() == MPG123_OK) {
        int error = 0;
        mpg123_handle* handle = g_mp3.create(nullptr, &error);
        if (handle && g_mp3.open_feed(handle) == MPG123_OK) {
            size_t offset = 0;
            Mp3FeedIo io;
            io.read = [&](uint8_t* buffer, size_t capacity) {
                const size_t count = std::min(capacity, size - offset);
                std::memcpy(buffer, data + offset, count);
                offset += count;
                return count;
            };
            io.write = [wave](const uint8_t* bytes, size_t count) {
                wave->insert(wave->end(), bytes, bytes + count);
                return true;
            };
            uint64_t sampleBytes = 0;
            ok = RunMp3FeedLoop(handle, static_cast<int64_t>(size), io, &sampleBytes) == 0;
            long rate = 0;
            int channels = 0, encoding = 0;
            // Asked after decoding, when the decoder has seen the format. wave->data() is also
            // taken now, because the insertions may have moved the buffer.
            if (g_mp3.getformat(handle, &rate, &channels, &encoding) != MPG123_OK) rate = 0;
            BuildHeader46(wave->data(), static_cast<uint32_t>(rate), channels,
                          static_cast<uint32_t>(sampleBytes));
        }
        if (handle) {
            g_mp3.close(handle);
            g_mp3.destroy(handle);
        }
        g_mp3.exit();
    }
    FreeMp3Decoder();
    return ok;
}
