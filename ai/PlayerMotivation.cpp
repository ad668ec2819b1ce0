#include "ai/PlayerMotivation.h"

#include "ai/SavedStateReader.h"
#include "ai/UnitAI.h"
#include "net/Stream.h"
#include "net/StreamVector.h"
#include "world/Unit.h"
#include "world/World.h"

#include <string>

void CMotivationPlayer::DestroyInPlace() {
    attackTarget.Clear();
    leader.Clear();
    destination = {};
    orderKind = OrderNone;
    moveFlags = 0;
}

void CMotivationPlayer::Act(CUnitAI& ai) {
    if (orderKind == OrderMove) {
        // The walk runs while the controller keeps its order.
        if (ai.orderMode != CUnitAI::kOrderNone)
            return;
        orderKind = OrderNone;
        ai.CancelOrder();
        return;
    }
    if (orderKind != OrderNone) {
        orderKind = OrderNone;
        ai.CancelOrder();
    }
    if (!leader && ai.orderMode == CUnitAI::kOrderFollow)
        ai.ReleaseOrder();
    if (ai.orderMode != CUnitAI::kOrderNone)
        return;
    if (leader)
        ai.Follow(leader.Get());
}

bool CMotivationPlayer::SetLeader(CUnitAI& ai, CBaseObject* newLeader) {
    CBaseObject* self = ai.GetUnit();
    if (!newLeader || newLeader == self) {
        leader.Clear();
        return true;
    }
    if (CUnitAI::LeaderChainReaches(newLeader, self))
        return false;
    if (ai.orderMode == CUnitAI::kOrderMove) {
        orderKind = OrderNone;
        ai.ReleaseOrder();
    }
    leader = newLeader;
    return true;
}

void CMotivationPlayer::ForgetObject(CBaseObject* object) {
    if (!object)
        return;
    if (attackTarget == object)
        attackTarget.Clear();
    if (leader == object)
        leader.Clear();
}

void CMotivationPlayer::Read(CSavedStateReader& reader, CWorld* world) {
    const int32_t attackKey = reader.Int("player attack target");
    const int32_t leaderKey = reader.Int("player leader");
    const CVector3 readDestination = reader.Vector("player destination");
    const int32_t readKind = reader.Int("player order kind");
    const int32_t version = reader.Version();
    if (version >= kObsoleteListFirstVersion && version <= kObsoleteListLastVersion) {
        // Each string takes at least its terminator.
        const int32_t count = reader.Count(1, "obsolete player strings");
        for (int32_t i = 0; i < count; ++i) {
            uint8_t c = 0;
            do
                c = reader.Byte("obsolete player string");
            while (c != 0);
        }
    }
    const auto find = [world](int32_t key) { return key == -1 || !world ? nullptr : world->GetObjectByKey(key); };
    attackTarget = find(attackKey);
    leader = find(leaderKey);
    destination = readDestination;
    orderKind = readKind;
}

void CMotivationPlayer::Write(CStream& stream) const {
    stream.WriteInt32(attackTarget.GetKey());
    stream.WriteInt32(leader.GetKey());
    WriteVector(stream, destination);
    stream.WriteInt32(orderKind);
    // The obsolete list of those versions, empty.
    if (stream.dataVersion >= kObsoleteListFirstVersion && stream.dataVersion <= kObsoleteListLastVersion)
        stream.WriteInt32(0);
}
