// Holds g_modelMutex for a scope.  The mutex is recursive, so a caller that
// already holds it may enter; without the mutex (not created yet) nothing is
// taken.
#pragma once

#include "model/globals.h"
#include "platform/win32.h"

class ModelLockGuard {
public:
    ModelLockGuard() : mutex_(g_modelMutex) {
        if (mutex_) WaitForSingleObject(mutex_, INFINITE);
    }
    ~ModelLockGuard() {
        if (mutex_) ReleaseMutex(mutex_);
    }
    ModelLockGuard(const ModelLockGuard&) = delete;
    ModelLockGuard& operator=(const ModelLockGuard&) = delete;

private:
    HANDLE mutex_;
};
