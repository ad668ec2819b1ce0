/*
 * Flies a missile that delivers a stored hit record on the server and is shown by a separate
 * figure object on a client. Segment advances the flight and, once the hit flag is set, passes the
 * record to the target. On the client Start asks the presenter for the figure, and UpdateParts
 * moves it. Target, launcher and figure are held as keys and looked up at each use, so any of them
 * may vanish during the flight.
 */
#include "items/EffectArrowFigure.h"

#include "net/Stream.h"
#include "net/StreamVector.h"
#include "world/EffectPresenter.h"
#include "world/MapObject.h"
#include "world/World.h"

// Serves both the member's initial value and Reset, so a reused missile starts with the same
// record as a new one.
CHitRecord CEffectArrowFigure::BlankHitRecord() {
    CHitRecord record;
    record.shares.fill(0.0f);
    record.weaponValue = 0;
    record.attackValue = 0.0f;
    record.damage = 0.0f;
    record.armorFactor = 1.0f;
    record.bodyPart = 0;
    record.attackKind = 0;
    record.power = 0.0f;
    record.calledShot = 0;
    record.reserved.fill(0);
    return record;
}

void CEffectArrowFigure::Reset() {
    CEffectMissile::Reset();
    RemoveFigure();
    launcherKey = -1;
    hitRecord = BlankHitRecord();
}

void CEffectArrowFigure::RemoveFigure() {
    if (figureKey == -1)
        return;
    // The key is forgotten before the presenter is called, so a repeated call returns early. It is
    // also dropped when there is no world or presenter to ask.
    const int32_t removed = figureKey;
    figureKey = -1;
    CWorld* world = GetWorld();
    if (CEffectPresenter* presenter = world ? world->GetEffectPresenter() : nullptr)
        presenter->RemoveFigure(removed);
}

int CEffectArrowFigure::Segment() {
    Fly();
    // The hit flag, not the result of Fly, decides the return value: 1 while the missile is under
    // way, 0 from the step that sets it. A client copy returns 0 as well, but deals no hit.
    if (!hit)
        return 1;
    CWorld* world = GetWorld();
    if (world && world->IsServer()) {
        // A target gone by now takes no hit; a shooter gone strikes as no one.
        if (auto* target = dynamic_cast<CMapObject*>(world->GetObjectByKey(targetKey))) {
            // A key that finds nothing and an object of another kind both give null here, and the
            // hit then goes ahead without an attacker.
            auto* shooter = dynamic_cast<CMapObject*>(world->GetUnitById(launcherKey));
            target->TakeHit(hitRecord, shooter, 0);
        }
    }
    return 0;
}

void CEffectArrowFigure::UpdateParts() {
    CWorld* world = GetWorld();
    if (!world || figureKey == -1)
        return;
    auto* figure = dynamic_cast<CMapObject*>(world->GetObjectByKey(figureKey));
    if (!figure)
        return;
    // Moved through the world rather than by writing the position, so the object grid keeps up
    // with the figure.
    world->MoveObject(figure, localPosition);
    figure->TurnTo(velocity);
}

void CEffectArrowFigure::Start(int32_t existing) {
    // A known copy without a figure stays without one, because UpdateParts returns at key -1.
    if (existing != 0) {
        UpdateParts();
        return;
    }
    CWorld* world = GetWorld();
    CEffectPresenter* presenter = world ? world->GetEffectPresenter() : nullptr;
    if (!presenter)
        return;
    // A repeated first arrival would otherwise overwrite the key and leave the earlier figure
    // standing. If AddFigure gives none, the key stays -1.
    RemoveFigure();
    if (CMapObject* figure = presenter->AddFigure(kModelName, kTextureName, localPosition))
        figureKey = figure->GetKey();
}

void CEffectArrowFigure::WriteUpdate(CDeltaStream& stream) {
    // As the spell missile: only a server aims before it encodes.
    if (CWorld* world = GetWorld(); world && world->IsServer())
        Aim();
    // The hit record is left out, so a client copy does not learn the damage it stands for.
    stream.Write(&targetKey, 4);
    stream.Write(&launcherKey, 4);
    stream.WritePosition(localPosition);
    stream.WriteHalfVector(velocity);
    stream.Write(&launched, 1);
}

int32_t CEffectArrowFigure::ReadUpdate(int32_t existing, CDeltaStream& stream) {
    launched = 0;
    stream.Read(&targetKey, 4);
    stream.Read(&launcherKey, 4);
    CVector3 position;
    stream.ReadPosition(position);
    stream.ReadHalfVector(velocity);
    stream.Read(&launched, 1);
    RecomputeMoving();
    if (!stream.IsAtEnd())
        return 0;
    return FinishRead(existing, stream, LaunchPlace(launcherKey, position));
}

void CEffectArrowFigure::Write(CStream& stream) {
    WriteVector(stream, localPosition);
    stream.WriteInt32(targetKey);
    stream.WriteInt32(launcherKey);
    WriteVector(stream, velocity);
    stream.WriteInt32(hit);
    // Read discards this value but still steps over its four bytes; without them the hit record
    // behind it would be read from the wrong place.
    stream.WriteInt32(figureKey);
    hitRecord.Write(stream);
    stream.WriteUInt8(launched);
}

bool CEffectArrowFigure::Read(CStream& stream) {
    const CVector3 position = ReadVector(stream);
    const int32_t readTarget = stream.ReadInt32();
    const int32_t readLauncher = stream.ReadInt32();
    const CVector3 readVelocity = ReadVector(stream);
    const int32_t readHit = stream.ReadInt32();
    // The figure lives on a client only; a saved key names nothing here.
    stream.ReadInt32();
    // Filled as a local like the other values, so a save that breaks off inside the record cannot
    // leave half of it in the missile.
    CHitRecord readRecord;
    readRecord.Read(stream);
    const uint8_t readLaunched = stream.ReadUInt8();
    if (!stream.good)
        return false;
    SetPosition(position);
    targetKey = readTarget;
    launcherKey = readLauncher;
    velocity = readVelocity;
    RecomputeMoving();
    hit = readHit;
    hitRecord = readRecord;
    launched = readLaunched;
    return true;
}
