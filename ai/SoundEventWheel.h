#pragma once

// CSoundEventWheel: how sounds reach the units of the server world, and the
// timed store of sound events. HearSound hands a sound to every unit near it
// that can hear it, as a pending entry of the unit's perception that fires
// after its reaction delay. The store keeps events by time (1024 slots of
// 16 channels, one channel per player index) and by place (cells of 8 x 8
// world units); the server tick advances it and frees the events of the slot
// it reaches. Events enter the store only from a saved game.
//
// Events live in the wheel's own pool, linked by index. Main thread only.

#include "core/Math.h"

#include <array>
#include <cstdint>
#include <vector>

class CAIMap;
class CStream;
class CUnit;
class CUnitServer;

class CSoundEventWheel {
public:
    static constexpr int32_t kSlots = 1024;
    static constexpr int32_t kChannels = 16;
    // World units a cell spans each way.
    static constexpr float kCellSize = 8.0f;
    // Nothing is heard from this far or farther, world units.
    static constexpr float kHearingLimit = 50.0f;
    // Reaction delay of footsteps and of the noise of actions, ticks.
    static constexpr int32_t kFootstepDelay = 26;
    static constexpr int32_t kActionDelay = 26;

    struct SEvent {
        float x = 0.0f;
        float y = 0.0f;
        uint32_t values0[2] = {0, 0};
        int32_t tick = 0;
        uint32_t values1[2] = {0, 0};
        int32_t sourceKey = -1;
        int32_t channel = 0;
        int32_t cell = -1;
        int32_t cellNext = -1;
        int32_t cellPrev = -1;
        int32_t slotNext = -1;
    };

    CSoundEventWheel() { Reset(); }

    // Units within kHearingLimit of the point (the source's position when
    // none) that count the source as hostile, whose attention is below a
    // sound's and whose hearing reaches the point take the sound in after
    // `delay` ticks. Answers how many did.
    int32_t HearSound(CUnit* source, float loudness, int32_t delay, const CVector3* point = nullptr);
    // The unit's footstep at the point, as loud as its noise and the ground there.
    int32_t HearFootstep(const CVector3& point, CUnit* unit);
    // An action of the unit (a blow, a cast, a looting) that is `times` as
    // loud as the unit's noise, as its listeners' perception weighs noise.
    int32_t HearAction(CUnit* unit, float times);

    // Owner set, tick -1, slots empty, a grid covering a map of that many world units.
    void Init(CAIMap* map, float mapWidth, float mapHeight);
    // Every event back to the pool, the grid freed.
    void Clear();
    // Tick -1, no events, a grid of one empty cell.
    void Reset();
    // Frees the events of the tick's slot.
    void Advance(int32_t tick);
    // Frees the events the unit is the source of.
    void RemoveSource(const CUnitServer& half);
    void RemoveSource(const CUnit& unit);

    void Write(CStream& stream) const;
    // A damaged form (cut short) leaves the wheel unchanged, clears the
    // stream's good flag and answers false.
    bool Read(CStream& stream);

    int32_t GetTick() const { return tick; }
    int32_t GetGridWidth() const { return gridWidth; }
    int32_t GetGridHeight() const { return gridHeight; }
    // Events in the store.
    int32_t GetEventCount() const;
    // The events of a slot's channel, newest first.
    std::vector<SEvent> GetSlotEvents(int32_t slot, int32_t channel) const;

private:
    using SHeads = std::array<int32_t, kChannels>;

    int32_t Allocate(const SEvent& event);
    void Free(int32_t index);
    void UnlinkFromCell(int32_t index);
    // The cell of a point, -1 outside the grid.
    int32_t CellOf(float x, float y) const;

    CAIMap* owner = nullptr;
    int32_t tick = -1;
    std::array<SHeads, kSlots> slots{};
    int32_t gridWidth = 1;
    int32_t gridHeight = 1;
    std::vector<SHeads> cells;
    std::vector<SEvent> pool;
    std::vector<int32_t> freeList;
};
