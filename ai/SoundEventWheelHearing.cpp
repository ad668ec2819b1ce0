// Hearing: how a sound reaches the units around it.

#include "ai/SoundEventWheel.h"

#include "ai/AIMap.h"
#include "ai/UnitPerception.h"
#include "app/LogChannel.h"
#include "rules/UnitServer.h"
#include "server/WorldServer.h"
#include "world/Unit.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

int32_t CSoundEventWheel::HearSound(CUnit* source, float loudness, int32_t delay, const CVector3* point) {
    if (!source)
        return 0;
    CWorldServer* world = ToWorldServer(source->GetWorld());
    if (!world)
        return 0;
    // A silent sound reaches nobody, however keen: a crowd standing still
    // makes its footstep noises together, and none of them needs a look round.
    if (loudness == 0.0f)
        return 0;
    const CVector3 at = point ? *point : source->localPosition;
    // One scratch list for every call: hearing runs on the main thread only.
    // It is taken out while the listeners are walked and given back after,
    // so that it keeps its storage from one footstep to the next.
    static std::vector<CMapObject*> found;
    std::vector<CMapObject*> listeners = std::move(found);
    world->GetObjectGrid().FindInRadius(at, listeners, kHearingLimit);
    const bool logOn = GetLogChannel(ELogChannel::Ai).Passes(GetLogFilter());
    int32_t heard = 0;
    for (CMapObject* object : listeners) {
        CUnit* listener = ToUnit(object);
        CUnitServer* half = listener ? ToServerHalf(listener->GetUnitSpecific()) : nullptr;
        if (!half || !listener->IsHostileTo(*source))
            continue;
        CUnitPerception& perception = half->ai.perception;
        if (perception.attentionLevel >= CUnitPerception::kSoundAttention)
            continue;
        const SPerceptionValues values = GetPerceptionValues(*listener);
        if (!(values.hearingFactor * values.hearingRange * loudness > CVector3::Distance(at, listener->localPosition)))
            continue;
        std::string text;
        if (logOn) {
            char line[160];
            std::snprintf(line, sizeof line, "Unit %i heard unit %i from %fm distance", listener->GetKey(),
                          source->GetKey(),
                          static_cast<double>(CVector3::Distance(listener->localPosition, source->localPosition)));
            text = line;
        }
        perception.Hear(source->localPosition, delay, text);
        ++heard;
    }
    listeners.clear();
    found = std::move(listeners);
    return heard;
}

int32_t CSoundEventWheel::HearFootstep(const CVector3& point, CUnit* unit) {
    if (!unit)
        return 0;
    CWorldServer* world = ToWorldServer(unit->GetWorld());
    if (!world)
        return 0;
    const SPerceptionValues values = GetPerceptionValues(*unit);
    const float ground = world->GetAIMap().GetTileKindRecord(point).stepSound;
    return HearSound(unit, values.noiseFactor * values.noise * ground, kFootstepDelay);
}

int32_t CSoundEventWheel::HearAction(CUnit* unit, float times) {
    if (!unit)
        return 0;
    return HearSound(unit, times * GetPerceptionValues(*unit).noise, kActionDelay);
}

void CSoundEventWheel::RemoveSource(const CUnitServer& half) {
    if (half.unit)
        RemoveSource(*half.unit);
}
