/*
 * Turns the alert levels requested of a unit into one acknowledgement and keeps allies nearby from
 * repeating it. Update tests the pending request against the level allies handed over, announces
 * it if it is higher, then writes its own active level into the allies' state. What an ally
 * receives therefore counts at that ally's next Update, which clears it again.
 */
#include "ai/UnitAlertState.h"

#include "app/LogChannel.h"
#include "core/Trace.h"
#include "server/PlayerServer.h"
#include "net/Stream.h"
#include "rules/UnitServer.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "world/Unit.h"

#include <algorithm>

namespace {

// Sends the unit's acknowledgement to every player whose link knows the unit.
void BroadcastAck(CWorldServer& world, const CUnit& unit, int32_t code) {
    for (int32_t number = 0; number < CRelationTable::kPlayerCount; ++number) {
        CPlayer* player = world.GetPlayer(number);
        CPlayerServer* link = player ? player->GetServerEnd() : nullptr;
        if (link && link->KnowsObject(unit.GetKey()))
            link->SendUnitEvent(unit.GetKey(), code);
    }
}

} // namespace

int32_t CUnitAlertState::AckCode(int32_t level) {
    switch (level) {
    case 1:
        return 49;
    case 2:
        return 50;
    case 5:
        return 47;
    case 6:
        return 46;
    case 9:
        return 48;
    default:
        return -1;
    }
}

const char* CUnitAlertState::LogText(int32_t level) {
    switch (level) {
    case 1:
    case 2:
        return "idleSound = AAn4XyU";
    case 3:
        return "back from Suspection";
    case 4:
        return "back from Aggression";
    case 5:
        return "to Suspection";
    case 6:
        return "to Aggression";
    case 7:
        return "to Alarm!";
    case 8:
        return "ALARM ALARM ALARM";
    case 9:
        return "poluchi gadina";
    default:
        return "error... :)";
    }
}

void CUnitAlertState::Update(CUnitServer& half) {
    CUnit* unit = half.unit;
    if (requested != 0) {
        // An equal level is silenced too: with 5 received, a request of 5 is dropped and 6 gets
        // through. The level still active is not compared, so a lower request can replace it and
        // restart the timer.
        if (received < requested && unit) {
            active = requested;
            timer = kPassOnUpdates;
            if (GetLogChannel(ELogChannel::UnitAcks).Passes(GetLogFilter()))
                Log(ELogChannel::UnitAcks)
                    << "Unit " << unit->GetKey() << " acknowledges with " << LogText(active) << std::endl;
            const int32_t code = AckCode(active);
            // Levels without a code, such as 3 or 7, are still logged and passed on to allies.
            if (CWorldServer* world = half.GetServerWorld(); world && code >= 0)
                BroadcastAck(*world, *unit, code);
        }
        // Cleared even when silenced, so a dropped request is not retried later.
        requested = 0;
    }
    received = 0;
    if (active == 0)
        return;
    // Tests the value before the decrement: 20 down to 2 pass the level on, starting in the
    // acknowledging update itself, and 1 ends it.
    if (timer-- <= 1) {
        active = 0;
        return;
    }
    if (!unit)
        return;
    // Candidates are gathered by distance, so an ally need not be in sight.
    for (const CObjectPtr& held : half.ai.perception.GetCandidates()) {
        CUnit* other = ToUnit(held.Get());
        CUnitServer* otherHalf = other ? ToServerHalf(other->GetUnitSpecific()) : nullptr;
        // With several allies calling, the highest level stays: 2 and 6 leave 6.
        if (otherHalf && IsAlly(*unit, *other))
            otherHalf->alertState.received = std::max(otherHalf->alertState.received, active);
    }
}

void CUnitAlertState::Write(CStream& stream) const {
    stream.WriteInt32(received);
    stream.WriteInt32(requested);
    stream.WriteInt32(active);
    stream.WriteInt32(timer);
}

bool CUnitAlertState::Read(CStream& stream) {
    // Read into a copy, in the order Write uses, so that a failure midway touches nothing.
    CUnitAlertState read;
    read.received = stream.ReadInt32();
    read.requested = stream.ReadInt32();
    read.active = stream.ReadInt32();
    read.timer = stream.ReadInt32();
    if (!stream.good) {
        Trace("CUnitAlertState::Read: record cut short\n");
        return false;
    }
    *this = read;
    return true;
}
