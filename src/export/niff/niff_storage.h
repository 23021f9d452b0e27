// The NIFF storage the symbol states and description items write through: the
// chunk, list and tag calls of the NIFF kit and its writers of the four value
// types, in the file's byte order.  Each call reports whether it succeeded.
//
// The kit keeps one current storage; the NIFF export installs it for the
// length of a file and removes it afterwards.  Tests install a recording one.
// User-interface thread only.
#pragma once

#include <cstdint>

class NiffStorage {
public:
    virtual ~NiffStorage() = default;

    // A form or list: identifier "RIFX" with a form type, or "LIST" with a type.
    virtual bool listStart(const char identifier[4], const char type[4]) = 0;
    // Finalises the pending chunk or tag and closes the innermost list.
    virtual bool listEnd() = 0;
    // Starts a chunk; its fields follow.
    virtual bool chunkStart(const char identifier[4]) = 0;
    // Starts a tag inside the current chunk; its data, if any, follows.
    virtual bool tagStart(uint8_t tag) = 0;

    virtual bool writeByte(uint8_t value) = 0;
    virtual bool writeShort(int16_t value) = 0;
    virtual bool writeLong(int32_t value) = 0;
    // Two SHORTs, numerator first.
    virtual bool writeRational(int16_t numerator, int16_t denominator) = 0;
};

// The current storage, or null when no NIFF file is being written.
NiffStorage* CurrentNiffStorage();
// Installs storage (null removes it); returns the one it replaces.
NiffStorage* SetCurrentNiffStorage(NiffStorage* storage);

// The current storage; throws CNiffWriterError when there is none, so that a
// symbol written outside a NIFF export fails instead of vanishing.
NiffStorage& RequireNiffStorage();
