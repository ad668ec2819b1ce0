/*
 * Fills words with seed material, from the kernel's getrandom if possible and otherwise from
 * clocks and the process id. FillSeedWords tries the first and lets the second overwrite the whole
 * span if it fails, so partly filled words are never kept.
 */
#include "platform/Entropy.h"

#include <cerrno>
#include <cstddef>
#include <ctime>
#include <sys/random.h>
#include <unistd.h>

namespace platform {

namespace {

// splitmix64: spreads a few varying bits over a whole word stream.
uint64_t MixStep(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint64_t ClockNanoseconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

} // namespace

bool ReadSystemEntropy(std::span<uint32_t> words) {
    auto* out = reinterpret_cast<unsigned char*>(words.data());
    size_t left = words.size_bytes();
    while (left > 0) {
        // One call may deliver fewer bytes than asked for, or be interrupted by a signal, so the
        // loop goes on from where it stopped.
        const ssize_t got = getrandom(out, left, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return false;
        out += got;
        left -= static_cast<size_t>(got);
    }
    return true;
}

void FillTimeDerivedWords(std::span<uint32_t> words) {
    // The shifts keep the fast-changing low bits of the three sources from all falling on the same
    // places.
    uint64_t state = ClockNanoseconds(CLOCK_REALTIME) ^ (ClockNanoseconds(CLOCK_MONOTONIC) << 17) ^
                     (static_cast<uint64_t>(getpid()) << 40);
    for (uint32_t& word : words)
        word = static_cast<uint32_t>(MixStep(state) >> 16) ^ static_cast<uint32_t>(ClockNanoseconds(CLOCK_MONOTONIC));
}

void FillSeedWords(std::span<uint32_t> words) {
    if (!ReadSystemEntropy(words))
        FillTimeDerivedWords(words);
}

} // namespace platform
