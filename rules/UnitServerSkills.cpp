// The special skills a unit uses through an interaction (science on an
// object, stealing, taming, looting a corpse) and the taming state machine
// kept in the server half of the tamed unit.

#include "rules/UnitServer.h"

#include "ai/PlayerMotivation.h"
#include "app/LogChannel.h"
#include "items/Item.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "world/StaticObjects.h"
#include "world/Unit.h"
#include "world/UnitRules.h"

#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

namespace {

constexpr uint32_t kLootReservedFlag = 0x20000000u;
// Looting a corpse is heard as one and a half times the looter's noise.
constexpr float kLootNoise = 1.5f;

// The effective special skill of a unit, with the best bonus of its quick items.
float SpecialSkillOf(const CUnit& unit, int32_t index) {
    const CUnitServer* half = dynamic_cast<const CUnitServer*>(unit.GetUnitSpecific());
    if (!half)
        return 0.0f;
    return half->stats.GetSpecialSkill(index, unit.IsHero(), GetQuickItemSkillBonus(unit, index));
}

const char* SkillName(int32_t argument) {
    switch (argument) {
    case InteractScience:
        return "science";
    case InteractSteal:
        return "stealing";
    case InteractTame:
        return "tame";
    default:
        return "unknown";
    }
}

// All relation bits but the player's own; all bits for a number that names no player.
uint32_t AllBitsBut(int32_t playerNumber) {
    if (playerNumber < 0 || playerNumber >= CUnit::kMaxPlayers)
        return 0xFFFFFFFFu;
    return ~(1u << playerNumber);
}

} // namespace

void CUnitServer::UseSkill(CMapObject* target) {
    if (!unit || !target)
        return;
    CWorldServer* world = GetServerWorld();
    const int32_t argument = currentAction.argument;
    CUnit* targetUnit = AsUnit(target);

    if (argument == InteractLoot) {
        // Only the corpse of a unit is looted; a living unit is never deleted here.
        if (!targetUnit || !targetUnit->IsDead() || !world)
            return;
        if (CPlayer* player = GetPlayer())
            world->Loot(targetUnit, player);
        world->DeleteObject(targetUnit->key);
        world->GetSoundWheel().HearAction(unit, kLootNoise);
        return;
    }

    const float h = SpecialSkillOf(*unit, InteractScience);
    const float t = targetUnit ? SpecialSkillOf(*targetUnit, InteractScience) : 0.0f;
    Log(ELogChannel::Ai) << "Unit" << unit->key << " is using skill " << SkillName(argument) << " his_skill = " << h
                         << " target_skill = " << t << std::endl;

    if ((argument == InteractSteal || argument == InteractTame) && t >= h) {
        // Noticed: the target's side turns against the unit's player.
        if (targetUnit && world)
            world->GetRelationTable().RegisterAttack(unit, targetUnit);
        return;
    }

    switch (argument) {
    case InteractScience: {
        // Items keep no lock or trap record of their own: every opener starts from the plain one.
        std::array<int32_t, 3> science{1, 0, 0};
        science[2] += static_cast<int32_t>(std::nearbyint(h));
        COpenerRecord opener;
        opener.kindMask = static_cast<uint32_t>(science[0]);
        opener.keyId = science[1];
        opener.level = static_cast<uint32_t>(science[2]);
        bool accepted = false;
        if (auto* lever = dynamic_cast<CLeverObject*>(target))
            accepted = lever->ApplyScience(opener, science[2]);
        else
            accepted = target->ApplyScience(unit, science[2]);
        if (!accepted)
            SendAck(AckCannotUseItem);
        break;
    }
    case InteractSteal: {
        if (!targetUnit || targetUnit->GetPlayer())
            break; // a player's unit is never robbed
        if (CItem* item = targetUnit->TakeRandomItem()) {
            Log(ELogChannel::Ai) << "Item has been stolen from" << std::endl;
            if (CPlayer* player = GetPlayer()) {
                // The player takes over the reference the slot held.
                std::vector<CBaseObject*> items{item};
                player->GiveItems(items);
            } else {
                item->Release();
            }
            break;
        }
        if (CPlayer* player = GetPlayer(); player && world && world->Loot(targetUnit, player))
            break;
        SendAck(AckNothingToSteal);
        break;
    }
    case InteractTame: {
        if (!targetUnit)
            break;
        CUnitServer* half = ServerHalf(targetUnit);
        if (!half || !half->TameStep(unit, h))
            SendAck(AckTameFailed);
        break;
    }
    default:
        break;
    }
}

bool CUnitServer::TameStep(CUnit* tamer, float skill) {
    if (!unit || !tamer)
        return false;
    const float resistance = static_cast<float>(tameStep) * 10.0f + SpecialSkillOf(*unit, InteractTame);
    const int32_t tamerNumber = tamer->playerNumber;

    if (unit->GetPlayer() || resistance >= skill) {
        // Trying again on a unit this player tamed undoes the taming.
        if (tameStep != 0 && tamerPlayerNumber == tamerNumber)
            Untame();
        if (CWorldServer* world = GetServerWorld())
            world->GetRelationTable().RegisterAttack(tamer, unit);
        return false;
    }

    switch (tameStep) {
    case 0:
        unit->SetRelationMask(AllBitsBut(tamerNumber));
        tameStep = 1;
        break;
    case 1:
        savedPlayerNumber = unit->playerNumber;
        unit->SetPlayerNumber(tamerNumber);
        tameStep = 2;
        break;
    case 2:
        if (CPlayer* player = tamer->GetPlayer()) {
            // A player keeps one tamed creature at a time.
            player->ReleaseTamedUnits();
            unit->SetPlayerNumber(tamerNumber);
            unit->SetPlayer(player);
            ai.AddMotivation(MakeMotivation<CMotivationTamed>());
            tameStep = 3;
        }
        break;
    default:
        break;
    }
    tamerPlayerNumber = tamerNumber;
    ai.CancelOrder();
    PendingToStop();
    return true;
}

bool CUnitServer::IsLootedByOther(CMapObject* corpse) {
    if (!corpse || !unit)
        return false;
    if (corpse->flags & kLootReservedFlag) {
        const CWorldServer* world = GetServerWorld();
        return world && !world->IsLootableBy(corpse->key, unit->key);
    }
    std::vector<CMapObject*> nearby;
    ai.CollectNearObjects(nearby);
    for (CMapObject* near : nearby) {
        const CUnitServer* other = ServerHalf(near);
        if (!other || other == this)
            continue;
        const CUnitCommand& action = other->currentAction;
        if (action.type == CommandInteract && action.argument == InteractLoot && action.target == corpse &&
            (other->motionState == MotionStriking || other->postureBlockedAction))
            return true;
    }
    return false;
}
