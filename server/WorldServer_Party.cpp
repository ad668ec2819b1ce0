#include "server/WorldServer.h"

#include "app/LogChannel.h"
#include "core/AsciiCase.h"
#include "core/ChunkFile.h"
#include "platform/FileSystem.h"
#include "core/FatalError.h"
#include "core/FormatError.h"
#include "core/Trace.h"
#include "items/Item.h"
#include "net/MemoryStream.h"
#include "items/ItemManager.h"
#include "models/FigureManager.h"
#include "rules/UnitServer.h"
#include "server/Player.h"
#include "server/PlayerManager.h"
#include "world/MapObjectLoader.h"
#include "world/MapObjectManager.h"
#include "world/MapObjectServer.h"
#include "world/ServerSpecificManager.h"
#include "world/StaticObjects.h"
#include "world/Unit.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <cmath>
#include <memory>
#include <utility>

// Party deployment and withdrawal, experience, mercenaries and briefing results.

namespace {

CUnitServer* ServerHalfOf(const CUnit* unit) {
    return unit ? ToServerHalf(unit->GetUnitSpecific()) : nullptr;
}

} // namespace

void CWorldServer::GiveExperience(CPlayer* player, float amount) {
    if (amount == 0.0f || !std::isfinite(amount))
        return;
    if (player) {
        // Shared among the player's living people.
        std::vector<CUnitServer*> takers;
        for (const auto& [objectKey, object] : player->GetUnits()) {
            auto* unit = dynamic_cast<CUnit*>(object);
            if (unit && unit->GetKind() == CMapObjectManager::kHumanoidKind && !unit->IsDead())
                if (CUnitServer* half = ServerHalfOf(unit))
                    takers.push_back(half);
        }
        if (takers.empty())
            return;
        const float share = amount / static_cast<float>(takers.size());
        for (CUnitServer* half : takers)
            half->GrantExperience(share);
        return;
    }
    // No player: every linked player with exactly one hero in the world takes a
    // share weighted by the square root of that hero's experience.
    struct SCandidate {
        CUnitServer* half;
        float weight;
    };
    std::vector<SCandidate> candidates;
    CManagerIterator walk;
    for (CBaseObject* object = playerManager ? walk.First(playerManager.get()) : nullptr; object;
         object = walk.Next()) {
        auto* candidate = dynamic_cast<CPlayer*>(object);
        if (!candidate || !candidate->GetServerEnd())
            continue;
        CUnitServer* hero = nullptr;
        int32_t heroes = 0;
        for (const CPartyMember& member : candidate->party.members)
            if (auto* unit = dynamic_cast<CUnit*>(GetUnitById(member.unitKey))) {
                ++heroes;
                hero = ServerHalfOf(unit);
            }
        if (heroes != 1 || !hero)
            continue;
        const float sum = hero->stats.experience + hero->stats.experienceDebt;
        candidates.push_back({hero, std::sqrt(std::max(0.0f, sum))});
    }
    float total = 0.0f;
    for (const SCandidate& candidate : candidates)
        total += candidate.weight;
    total = std::max(total, 0.01f);
    for (const SCandidate& candidate : candidates)
        candidate.half->GrantExperience(amount * candidate.weight / total);
}

