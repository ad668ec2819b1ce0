// Postures and running of a unit's server half: the current and the wanted
// posture triples (posture, combat stance, running), the test of a posture
// change against the AI map, the transition that plays it, and the rules by
// which running starts, ends and costs a player's unit its mana.

#include "rules/UnitServer.h"

#include "server/GameMode.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "world/MapObjectServer.h"
#include "world/Unit.h"

namespace {

// Share of the maximum mana a running unit of a player pays per tick
// (150 ticks from full to empty).
constexpr double kRunningManaShare = 0.006666666666666666;

// The unit shows posture 3 while it runs.
void ShowPosture(CUnitServer& half) {
    // While running, the half keeps its own posture at PostureStand, so the run is visible only in
    // the unit's posture.
    half.unit->SetPostures(half.running ? PostureRun : half.posture, half.unit->desiredPosture);
}

// The unit shows the wanted posture, 3 while running is wanted.
void ShowDesiredPosture(CUnitServer& half) {
    // Only bit 1 is tested here; with runFlags at 2 the unit shows desiredPosture, although
    // RunCheck accepts any nonzero value.
    half.unit->SetPostures(half.unit->posture, (half.runFlags & 1) ? PostureRun : half.desiredPosture);
}

} // namespace

// Splits the unit's single posture value into posture and running. A unit showing PostureRun comes
// out as PostureStand with running at 1, and the wanted posture is split the same way into
// desiredPosture and runFlags.
void CUnitServer::ReadPostures() {
    if (!unit)
        return;
    if (currentAction.type == CommandAttack)
        desiredStance = 1;
    else if (unit->GetPlayer())
        desiredStance = 0; // a unit of the AI keeps its combat stance
    posture = unit->posture;
    if (posture == PostureRun) {
        posture = PostureStand;
        running = 1;
    } else {
        running = 0;
    }
    desiredPosture = unit->desiredPosture;
    if (desiredPosture == PostureRun) {
        desiredPosture = PostureStand;
        runFlags = 1;
    } else {
        runFlags = 0;
    }
    // Bit 2 comes from the option of the current action and needs a standing unit.
    if (currentAction.option && posture == PostureStand)
        runFlags |= 2;
    // A unit without a player that wants combat stance also wants to run.
    if (!unit->GetPlayer() && desiredStance)
        runFlags |= 1;
}

bool CUnitServer::ChangePosture() {
    if (!unit)
        return false;
    // Running is not compared, so a change of running alone is left to RunCheck.
    if (posture == desiredPosture && stance == desiredStance)
        return false;

    // The old values serve twice: to roll back a refused change and as the start of the
    // transition.
    const int32_t oldPosture = posture;
    const uint8_t oldStance = stance;
    const uint8_t oldRunning = running;
    const bool postureDiffers = posture != desiredPosture;

    CWorldServer* world = GetServerWorld();
    CObjectGrid* grid = world ? &world->GetObjectGrid() : nullptr;
    CAIMap* map = world ? &world->GetAIMap() : nullptr;
    const bool inGrid = grid && grid->Contains(unit);
    // The unit leaves the grid under its old posture and is added again under the new one; that
    // Add can also refuse the change.
    if (inGrid)
        grid->Remove(unit);
    // This must be measured before the posture changes. A unit that stood on passable ground must
    // still do so afterwards, while one that did not only has to pass IsPositionValid.
    const bool wasPassable = map && map->IsUnitOnPassable(*unit);

    posture = desiredPosture;
    stance = desiredStance;
    running = runFlags;
    ShowPosture(*this);
    unit->UpdatePathParams();

    bool accepted = true;
    if (postureDiffers && map)
        accepted = wasPassable ? map->IsUnitOnPassable(*unit) : map->IsPositionValid(*unit);
    if (accepted && inGrid)
        accepted = grid->Add(unit);
    unit->SetChanged(CUnit::ChannelPostures);

    if (!accepted) {
        posture = oldPosture;
        stance = oldStance;
        running = oldRunning;
        ShowPosture(*this);
        // The wish falls back to the old posture, or the next call would ask for the refused one
        // again.
        desiredPosture = posture;
        if (desiredPosture != PostureStand)
            runFlags = 0;
        ShowDesiredPosture(*this);
        unit->UpdatePathParams();
        // The old posture is back by now, so the unit returns to the grid as it left it.
        if (inGrid)
            grid->Add(unit);
        SendAck(AckPostureRefused);
        return false;
    }

    auto stopWalk = [this]() {
        StandStill();
        SetMovingFlag(false);
        SetMotionState(MotionStopped);
    };
    if (motionState == MotionWalking && postureDiffers)
        stopWalk();
    // A walking unit that changes only its stance walks on without a transition, and an attacking
    // unit plays none.
    if ((motionState != MotionWalking || postureDiffers) && currentAction.type != CommandAttack) {
        CAnimSequence transition;
        if (BuildTransitionTimeline(transition, oldPosture, oldStance, posture, stance)) {
            stopWalk();
            PlayOnce(transition);
        }
    }
    unit->UpdatePathParams();
    // The interrupted action starts again once the transition has played.
    if (pendingCommand.type == CommandNone)
        pendingCommand = currentAction;
    return true;
}

bool CUnitServer::CanTakePosture(int32_t p) {
    if (!unit)
        return false;
    // Running counts as standing, so a standing unit asked for PostureRun gets true without a
    // probe.
    if ((p == PostureRun ? PostureStand : p) == posture)
        return true;
    CWorldServer* world = GetServerWorld();
    if (!world)
        return false;
    CObjectGrid& grid = world->GetObjectGrid();
    const bool inGrid = grid.Contains(unit);
    if (inGrid)
        grid.Remove(unit);
    // A probe only: the shown posture is put back without marking a channel.
    const int32_t shown = unit->posture;
    unit->posture = p;
    unit->UpdatePathParams();
    const bool passable = world->GetAIMap().IsUnitOnPassable(*unit);
    // Posture and path parameters must both be restored before the unit goes back into the grid.
    unit->posture = shown;
    unit->UpdatePathParams();
    if (inGrid)
        grid.Add(unit);
    return passable;
}

void CUnitServer::SetDesiredPosture(int32_t p) {
    // This writes the unit's field, not the half's; ReadPostures carries it over.
    if (unit && unit->desiredPosture != p)
        unit->SetPostures(unit->posture, p);
}

void CUnitServer::RunCheck() {
    if (!unit)
        return;
    CWorldServer* world = GetServerWorld();
    const int32_t refusal = stats.CanRun(true);
    if (refusal != 0 && runFlags) {
        SendAck(refusal == 1 ? AckRunLegs : AckRunOverload);
        // If the option stayed set, ReadPostures would raise bit 2 again for a standing unit.
        currentAction.option = 0;
        runFlags = 0;
        ShowDesiredPosture(*this);
    }
    const bool terrainAllows = world && world->GetAIMap().IsOnEasyGround(*unit);
    bool changed = false;
    if (running) {
        // A good check resets the counter. Five failed checks in a row are tolerated and the sixth
        // ends the run, but with runFlags at 0 it ends at once.
        if (runFlags && terrainAllows && refusal == 0) {
            runCheckCount = 0;
        } else if (++runCheckCount > 5 || !runFlags) {
            running = 0;
            ShowPosture(*this);
            changed = true;
        }
    } else {
        const CPlayer* player = unit->GetPlayer();
        const CMapObjectServer* server = unit->GetServerSpecific();
        // Units without a player and those of a player with godMode above 0 start running without
        // mana.
        const bool mayPay = !player || player->godMode > 0 || (server && server->vitals.mana > 0.0f);
        if (posture == PostureStand && runFlags && mayPay && terrainAllows && refusal == 0) {
            running = 1;
            runCheckCount = 0;
            ShowPosture(*this);
            changed = true;
        }
    }
    if (changed) {
        unit->SetChanged(CUnit::ChannelPostures);
        unit->UpdatePathParams();
        repathNeeded = 1;
    }
}

// The running field is not touched here; clearing runFlags makes the next RunCheck end the run.
void CUnitServer::ApplyRunningCost() {
    if (!unit)
        return;
    const CPlayer* player = unit->GetPlayer();
    if (!player || player->godMode > 0 || GetGameMode().modeValue == 3)
        return;
    CMapObjectServer* server = unit->GetServerSpecific();
    if (!server)
        return;
    CUnitVitals& vitals = server->vitals;
    if (vitals.mana > 0.0f) {
        vitals.mana = static_cast<float>(vitals.mana - vitals.maxMana * kRunningManaShare);
        // With maxMana 300 a tick costs about 2, so 1.5 mana left drops below zero, is clamped to
        // 0 and sends the ack. Landing exactly on 0 sends none, and the next call clears the wish
        // silently.
        if (vitals.mana < 0.0f) {
            vitals.mana = 0.0f;
            SendAck(AckRunOutOfMana);
            runFlags = 0;
            desiredPosture = PostureStand;
            ShowDesiredPosture(*this);
        }
        unit->SetChanged(UpdateChannelVitals);
    } else {
        runFlags = 0;
        desiredPosture = PostureStand;
        ShowDesiredPosture(*this);
    }
}
