// Failure reporting for calls that reached a host path.
#pragma once

#include <string>

namespace platform::crt {

// Sets errno to error and the Win32 code Windows gives in that case: a missing
// file is ERROR_FILE_NOT_FOUND, a missing folder on the way ERROR_PATH_NOT_FOUND.
void FailOnHostPath(int error, const std::string& hostPath);

}  // namespace platform::crt
