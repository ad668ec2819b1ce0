/*
 * Keeps a lightning bolt between two points, each of which can be tied to an object by key. The
 * setters store new ends, objects or kind and mark the change for replication. On a client Start
 * obtains the bolt from the presenter, and Segment then feeds it the ends that RefreshEnds has
 * looked up. Where no bolt was made, Segment leaves the ends alone.
 */
#include "items/EffectLightning.h"

#include "net/Stream.h"
#include "net/StreamVector.h"
#include "world/EffectPresenter.h"
#include "world/Unit.h"
#include "world/World.h"

void CEffectLightning::Reset() {
    CEffect::Reset();
    // The member is cleared before the release, so it does not point at a bolt already given back,
    // and a second Reset finds nothing to release.
    if (CEffectBolt* held = bolt) {
        bolt = nullptr;
        held->Release();
    }
    startPoint = {};
    endPoint = {};
    strength = 1.0f;
    targetKey = -1;
    sourceKey = -1;
    boltKind = 0;
}

void CEffectLightning::SetEnds(const CVector3& from, const CVector3& to, float newStrength) {
    startPoint = from;
    endPoint = to;
    strength = newStrength;
    // The effect sits halfway between its ends: (0, 0, 0) and (10, 4, 2) place it at (5, 2, 1).
    // This is the point tested against a player's view.
    SetPosition(CVector3::Scale(CVector3::Add(from, to), 0.5f));
    SetChanged();
}

void CEffectLightning::SetObjects(int32_t newSourceKey, int32_t newTargetKey) {
    sourceKey = newSourceKey;
    targetKey = newTargetKey;
    SetChanged();
}

void CEffectLightning::SetKind(uint8_t newKind) {
    boltKind = newKind;
    SetChanged();
}

void CEffectLightning::RefreshEnds() {
    CWorld* world = GetWorld();
    if (!world)
        return;
    // An end whose key is -1 or finds no fitting object keeps its last point, so the bolt stays in
    // place when its target disappears. The effect's own position is not recomputed here.
    if (targetKey != -1)
        if (const auto* placed = dynamic_cast<const CPositionedObject*>(world->GetObjectByKey(targetKey))) {
            // The end is copied afresh before it is raised, so the lift does not add up from step
            // to step.
            endPoint = placed->localPosition;
            endPoint.z += kTargetLift;
        }
    // Only the client animates the units' hands.
    if (sourceKey != -1 && world->IsServer() == 0)
        if (auto* unit = dynamic_cast<CUnit*>(world->GetUnitById(sourceKey)))
            startPoint = unit->GetLaunchPoint();
}

int CEffectLightning::Segment() {
    // With both keys at -1 the ends are fixed points and need no refresh.
    if (bolt && (targetKey != -1 || sourceKey != -1)) {
        RefreshEnds();
        bolt->SetEnds(startPoint, endPoint);
    }
    return 1;
}

void CEffectLightning::Start(int32_t existing) {
    // A known copy keeps the bolt it has; when a key is set, Segment brings the new ends to it.
    if (existing != 0)
        return;
    CWorld* world = GetWorld();
    CEffectPresenter* presenter = world ? world->GetEffectPresenter() : nullptr;
    if (!presenter)
        return;
    if (CEffectBolt* held = bolt) {
        bolt = nullptr;
        held->Release();
    }
    bolt = presenter->CreateBolt();
    if (!bolt)
        return;
    // Done before the bolt starts, so it first appears at the objects' current places instead of
    // the points in the record.
    RefreshEnds();
    bolt->Start(startPoint, endPoint, strength, boltKind);
}

void CEffectLightning::WriteUpdate(CDeltaStream& stream) {
    stream.WritePosition(localPosition);
    stream.WritePosition(startPoint);
    stream.WritePosition(endPoint);
    stream.WriteHalfFloat(strength);
    stream.Write(&boltKind, 1);
    stream.Write(&targetKey, 4);
    stream.Write(&sourceKey, 4);
}

int32_t CEffectLightning::ReadUpdate(int32_t existing, CDeltaStream& stream) {
    CVector3 position;
    stream.ReadPosition(position);
    stream.ReadPosition(startPoint);
    stream.ReadPosition(endPoint);
    strength = stream.ReadHalfFloat();
    stream.Read(&boltKind, 1);
    stream.Read(&targetKey, 4);
    stream.Read(&sourceKey, 4);
    RecomputeMoving();
    return FinishRead(existing, stream, position);
}

void CEffectLightning::Write(CStream& stream) {
    WriteVector(stream, localPosition);
    WriteVector(stream, startPoint);
    WriteVector(stream, endPoint);
    stream.WriteFloat(strength);
    stream.WriteInt32(targetKey);
    stream.WriteInt32(sourceKey);
    // Written last, because Read takes it by data version and the fields before it then have the
    // same layout either way.
    stream.WriteUInt8(boltKind);
}

bool CEffectLightning::Read(CStream& stream) {
    const CVector3 position = ReadVector(stream);
    const CVector3 from = ReadVector(stream);
    const CVector3 to = ReadVector(stream);
    const float readStrength = stream.ReadFloat();
    const int32_t target = stream.ReadInt32();
    const int32_t source = stream.ReadInt32();
    // Data older than kBoltKindVersion has no kind byte, so the current kind is kept.
    uint8_t readKind = boltKind;
    if (stream.dataVersion >= kBoltKindVersion)
        readKind = stream.ReadUInt8();
    if (!stream.good)
        return false;
    // The fields are set directly, not through SetEnds, which would replace the saved position
    // with the midpoint and mark a change.
    SetPosition(position);
    startPoint = from;
    endPoint = to;
    strength = readStrength;
    targetKey = target;
    sourceKey = source;
    boltKind = readKind;
    return true;
}
