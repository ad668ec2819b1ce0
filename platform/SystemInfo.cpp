/*
 * Fills one SystemInfo record from uname, the password database, sysconf, sysinfo and the
 * processor's identification. The sources are asked independently, so one that fails leaves its
 * own fields at their defaults and the rest are still filled.
 */
#include "platform/SystemInfo.h"

#include <pwd.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace platform {

namespace {

bool ProcessorHasSse() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Answers 0 when the processor does not offer function 1, and the registers then hold nothing
    // to test.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    return (edx >> 25) & 1u;
#else
    return false;
#endif
}

std::string CurrentUserName() {
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit, hence the fallback size.
    std::vector<char> buffer(bufferSize > 0 ? static_cast<size_t>(bufferSize) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return {};
    // The name points into the local buffer, so it must be copied into the returned string here.
    return found->pw_name;
}

std::string HostName() {
    char name[256] = {};
    // The last byte is held back and stays zero, so a cut-off name is still terminated.
    if (gethostname(name, sizeof(name) - 1) != 0)
        return {};
    return name;
}

} // namespace

SystemInfo QuerySystemInfo() {
    SystemInfo info;
    utsname names{};
    if (uname(&names) == 0) {
        info.kernelName = names.sysname;
        info.kernelRelease = names.release;
        info.kernelVersion = names.version;
        info.machine = names.machine;
    }
    info.hostName = HostName();
    info.userName = CurrentUserName();

    const long pageSize = sysconf(_SC_PAGESIZE);
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long freePages = sysconf(_SC_AVPHYS_PAGES);
    if (pageSize > 0) {
        info.pageSize = static_cast<uint32_t>(pageSize);
        if (pages > 0)
            info.totalPhysical = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
        if (freePages > 0)
            info.availablePhysical = static_cast<uint64_t>(freePages) * static_cast<uint64_t>(pageSize);
    }
    struct sysinfo memory {};
    if (sysinfo(&memory) == 0) {
        // sysinfo counts memory in blocks of mem_unit bytes; a zero unit is read as single bytes.
        const uint64_t unit = memory.mem_unit ? memory.mem_unit : 1;
        info.totalVirtual = (static_cast<uint64_t>(memory.totalram) + memory.totalswap) * unit;
        info.availableVirtual = (static_cast<uint64_t>(memory.freeram) + memory.freeswap) * unit;
    }
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // Falls back to one processor, so the count is never 0.
    info.processorCount = processors > 0 ? static_cast<uint32_t>(processors) : 1;
    info.hasSse = ProcessorHasSse();
    return info;
}

} // namespace platform
