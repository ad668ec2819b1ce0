#pragma once

// The battle screen's part of a saved game, as the game's screen-state
// stream holds it (little-endian, in this order):
//   count n i32; n selected unit keys i32; minimap zoom f32; saved server
//   pause u8; from data version 71: party value i32 (read and ignored) and
//   the message log as a zero-terminated string; from data version 98: the
//   zone-exit question pending u8 and the exit index i32.
// Writing always produces the newest layout.

#include <cstdint>
#include <string>
#include <vector>

class CMemoryStream;

struct SBattleScreenState {
    // First data versions of the later fields.
    static constexpr int32_t kLogVersion = 71;
    static constexpr int32_t kLeaveZoneVersion = 98;

    std::vector<int32_t> selectedKeys;
    float minimapZoom = 1.0f;
    uint8_t serverPaused = 0;
    int32_t partyValue = 0;
    std::string messageText;
    uint8_t leavePending = 0;
    int32_t exitIndex = -1;

    bool operator==(const SBattleScreenState&) const = default;
};

void WriteBattleScreenState(CMemoryStream& stream, const SBattleScreenState& state);
// Reads from the stream's start, honouring the data version. False when the
// data ends early or the key count cannot fit in the bytes left (nothing is
// sized from it); the state then holds what was read before the fault.
bool ReadBattleScreenState(CMemoryStream& stream, int32_t dataVersion, SBattleScreenState& state);
