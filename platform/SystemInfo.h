#pragma once

// What the operating system tells about the machine: kernel, host and user
// names, memory and processor. Read once by CSysInfo; nothing in the game
// depends on it.

#include <cstdint>
#include <string>

namespace platform {

struct SystemInfo {
    // Version record: uname's fields.
    std::string kernelName;    // "Linux"
    std::string kernelRelease; // "6.1.0-13-amd64"
    std::string kernelVersion; // the kernel's build text
    std::string machine;       // "x86_64"
    std::string hostName;
    std::string userName;
    // Memory status, in bytes. Virtual memory is RAM plus swap.
    uint64_t totalPhysical = 0;
    uint64_t availablePhysical = 0;
    uint64_t totalVirtual = 0;
    uint64_t availableVirtual = 0;
    // System record.
    uint32_t pageSize = 0;
    uint32_t processorCount = 0;
    // Processor identification, function 1, feature bit 25 (only where the
    // processor supports identification).
    bool hasSse = false;
};

SystemInfo QuerySystemInfo();

} // namespace platform
