#include "ai/SoundEventWheel.h"

#include "rules/UnitServer.h"
#include "world/Unit.h"

#include <iterator>
#include <vector>

namespace {

CUnitServer* ServerHalfOf(const CUnit* unit) {
    return unit ? ToServerHalf(unit->GetUnitSpecific()) : nullptr;
}

} // namespace

SListenHandle* CSoundEventWheel::Register(CUnit* unit) {
    if (!unit)
        return nullptr;
    // One registration per unit: the earlier one is moved, so a handle the
    // unit still holds stays valid.
    if (auto found = byUnit.find(unit); found != byUnit.end()) {
        found->second->x = unit->localPosition.x;
        found->second->y = unit->localPosition.y;
        return &*found->second;
    }
    handles.push_back({unit, unit->localPosition.x, unit->localPosition.y});
    byUnit.emplace(unit, std::prev(handles.end()));
    return &handles.back();
}

void CSoundEventWheel::Drop(const CUnit* unit) {
    auto found = byUnit.find(unit);
    if (found == byUnit.end())
        return;
    // The unit must not keep a handle into freed storage.
    if (CUnitServer* half = ServerHalfOf(unit); half && half->listenHandle == &*found->second)
        half->listenHandle = nullptr;
    handles.erase(found->second);
    byUnit.erase(found);
}

int32_t CSoundEventWheel::HearSound(CUnit* source, float loudness, int32_t kind, int32_t /*extra*/) {
    if (!source || !(loudness > 0.0f))
        return 0;
    const float range = loudness * kRangePerLoudness;
    const float range2 = range * range;
    const CVector3& origin = source->localPosition;
    // Listeners are gathered first: a reaction may register or drop units.
    std::vector<CUnit*> hearers;
    for (const SListenHandle& handle : handles) {
        if (!handle.unit || handle.unit == source)
            continue;
        const float dx = handle.x - origin.x;
        const float dy = handle.y - origin.y;
        if (dx * dx + dy * dy <= range2)
            hearers.push_back(handle.unit);
    }
    int32_t heard = 0;
    for (CUnit* unit : hearers) {
        if (unit->IsDead())
            continue;
        CUnitServer* half = ServerHalfOf(unit);
        if (!half)
            continue;
        half->ai.OnSoundHeard(source, loudness, kind);
        ++heard;
    }
    return heard;
}
