/*
 * Keeps both rates in file-local variables that only the clamping setters and the reset write, so
 * SetLocalRate(200) stores 500 and a getter never returns less.
 */
#include "net/NetRates.h"

#include <algorithm>

namespace netrates {

namespace {

int32_t remoteRate = kDefaultRemoteRate;
int32_t localRate = kDefaultLocalRate;

} // namespace

int32_t GetRemoteRate() {
    return remoteRate;
}

int32_t GetLocalRate() {
    return localRate;
}

void SetRemoteRate(int32_t rate) {
    remoteRate = std::clamp(rate, kMinRate, kMaxRate);
}

void SetLocalRate(int32_t rate) {
    localRate = std::clamp(rate, kMinRate, kMaxRate);
}

void ResetRates() {
    remoteRate = kDefaultRemoteRate;
    localRate = kDefaultLocalRate;
}

} // namespace netrates
