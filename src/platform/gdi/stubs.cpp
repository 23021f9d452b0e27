// INTERIM: calls of this module not written yet; each fails as Windows
// reports a failure.
#include "platform/gdi/internal/dc.h"

int AbortDoc(HDC) { return SP_ERROR; }
