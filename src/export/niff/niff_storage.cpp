#include "export/niff/niff_storage.h"

#include "export/values/beat_counter.h"

namespace {
// Set by the NIFF export for the length of one file; user-interface thread.
NiffStorage* g_currentNiffStorage = nullptr;
}  // namespace

NiffStorage* CurrentNiffStorage() {
    return g_currentNiffStorage;
}

NiffStorage* SetCurrentNiffStorage(NiffStorage* storage) {
    NiffStorage* previous = g_currentNiffStorage;
    g_currentNiffStorage = storage;
    return previous;
}

NiffStorage& RequireNiffStorage() {
    if (g_currentNiffStorage == nullptr) throw CNiffWriterError(0, 0);
    return *g_currentNiffStorage;
}
