// Shared pieces of the project reader and writer: the header texts, the
// message ids, wide lines, the model lock and the user-interface frame of a
// transfer.  Internal to the model.
#pragma once

#include <cstdint>

#include "model/io/record_io.h"
#include "platform/win32/types.h"

namespace project_format {

inline constexpr char kProjectHeader[] = "OMVProject";
inline constexpr char kBackupHeader[] = "Backup";
inline constexpr char kProductName[] = "Orlevant Melvanta";
constexpr int32_t kBackupFillerBytes = 13;
constexpr int32_t kStreamBufferBytes = 32 << 20;
constexpr uint16_t kInstrumentSlotsStored = 512;
constexpr uint8_t kNoCompanionBlock = 0xFF;

enum : unsigned {
    kMessageDiskVeryLow = 10352,
    kMessageSaveProblem = 10483,
    kMessageOpenProblem = 10484,
    kMessageSaving = 10492,
    kMessageNewerFormat = 10493,
    kMessageOpening = 10719,
    kMessageCannotOpen = 25013,
    kMessageLowDiskSpace = 25021,
};

// Text, then CR LF, as UTF-16LE units; at most maxUnits units of text.
void WriteWideLine(RecordWriter& out, const WCHAR* text, int32_t maxUnits);
// Units up to LF (CR dropped); at most capacity - 1 kept, the rest skipped.
// False when the data ends first.
bool ReadWideLine(RecordReader& in, WCHAR* out, int32_t capacity);

// The "Cannot open " box for path.
void ShowCannotOpen(const WCHAR* path);
// Full path of a track's work file in the shared folder.
bool WorkFilePath(WCHAR* out, int32_t track, const WCHAR* extension);
// "<what> took %f secs.\n" to the debugger output.
void TraceElapsed(const WCHAR* what, int32_t startCentiseconds);

// g_modelMutex held for the object's life (none before start-up made it).
class ModelLock {
public:
    explicit ModelLock(bool take);
    ~ModelLock();
    void release();
    ModelLock(const ModelLock&) = delete;
    ModelLock& operator=(const ModelLock&) = delete;

private:
    bool held_ = false;
};

// The wait cursor, the status text and the progress window of a transfer.
class TransferDisplay {
public:
    // Nothing is shown unless active.
    TransferDisplay(bool active, unsigned titleId);
    ~TransferDisplay();
    // The progress bar, when the window exists and is visible.
    void percent(int32_t value);
    TransferDisplay(const TransferDisplay&) = delete;
    TransferDisplay& operator=(const TransferDisplay&) = delete;

private:
    bool active_;
    WCHAR savedStatus_[256] = {};
};

}  // namespace project_format
