#pragma once

// The two connection rates of the multiplayer transport, in bytes per second:
// "localrate" for peers on the local network and "rate" for every other peer.
// The console commands of those names change them; the host reads them when
// it admits a peer. Main thread only.

#include <cstdint>

namespace netrates {

inline constexpr int32_t kMinRate = 500;
inline constexpr int32_t kMaxRate = 100000;
inline constexpr int32_t kDefaultRemoteRate = 2500;
inline constexpr int32_t kDefaultLocalRate = 12500;

int32_t GetRemoteRate();
int32_t GetLocalRate();
// Both setters clamp to kMinRate..kMaxRate.
void SetRemoteRate(int32_t rate);
void SetLocalRate(int32_t rate);
// Back to the defaults (a fresh program's values).
void ResetRates();

} // namespace netrates
