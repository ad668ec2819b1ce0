#include "items/SpellVisual.h"

#include "core/BaseObject.h"
#include "items/Spell.h"
#include "items/SpellManager.h"
#include "net/Stream.h"
#include "net/StreamVector.h"
#include "world/MapObject.h"
#include "world/World.h"

#include <cmath>

CSpellVisual::~CSpellVisual() {
    ReleaseSpell();
}

void CSpellVisual::ReleaseSpell() {
    if (spell)
        spell->Release();
    spell = nullptr;
}

void CSpellVisual::Setup(CWorld* newWorld, CSpell* newSpell, CMapObject* caster, const CVector3& newOrigin,
                         CMapObject* target, const CVector3& newAim, int32_t newMode) {
    ReleaseSpell();
    world = newWorld;
    spell = newSpell;
    if (spell)
        ++spell->refCount;
    casterKey = caster ? caster->GetKey() : -1;
    targetKey = target ? target->GetKey() : -1;
    origin = newOrigin;
    aimPoint = newAim;
    position = newOrigin;
    mode = newMode;
    steps = 0;
}

bool CSpellVisual::Segment() {
    if (!spell || !world)
        return false;
    ++steps;
    // A target that is still there is followed; one that left is forgotten.
    if (targetKey != -1) {
        if (const auto* target = dynamic_cast<const CMapObject*>(world->GetObjectByKey(targetKey)))
            aimPoint = {target->localPosition.x, target->localPosition.y, aimPoint.z};
        else
            targetKey = -1;
    }
    const CVector3 way{aimPoint.x - position.x, aimPoint.y - position.y, aimPoint.z - position.z};
    const float distance = std::sqrt(CVector3::Dot(way, way));
    const float speed = spell->flightSpeed;
    if (!(speed > 0.0f) || distance <= speed) {
        position = aimPoint;
        return false;
    }
    const float part = speed / distance;
    position = {position.x + way.x * part, position.y + way.y * part, position.z + way.z * part};
    return true;
}

bool CSpellVisual::OnObjectRemoved(const CMapObject& object) {
    if (object.GetKey() == casterKey)
        return false;
    if (object.GetKey() == targetKey)
        targetKey = -1;
    return true;
}

namespace {

} // namespace

void CSpellVisual::Write(CStream& stream) const {
    stream.WriteUInt32(spell ? spell->GetKindWord() : 0u);
    stream.WriteInt32(casterKey);
    stream.WriteInt32(targetKey);
    WriteVector(stream, origin);
    WriteVector(stream, aimPoint);
    WriteVector(stream, position);
    stream.WriteInt32(mode);
    stream.WriteInt32(steps);
    if (spell)
        spell->Write(stream);
    else
        CSpell().Write(stream);
}

bool CSpellVisual::Read(CStream& stream, CWorld* newWorld) {
    const uint32_t kindWord = stream.ReadUInt32();
    const int32_t readCaster = stream.ReadInt32();
    const int32_t readTarget = stream.ReadInt32();
    const CVector3 readOrigin = ReadVector(stream);
    const CVector3 readAim = ReadVector(stream);
    const CVector3 readPosition = ReadVector(stream);
    const int32_t readMode = stream.ReadInt32();
    const int32_t readSteps = stream.ReadInt32();
    if (!stream.good || !newWorld)
        return false;
    CSpellManager* spells = newWorld->GetSpellManager();
    CSpell* readSpell = spells ? spells->NewSpell() : nullptr;
    if (!readSpell)
        return false;
    ++readSpell->refCount;
    readSpell->SetKindWord(kindWord);
    if (!readSpell->Read(stream)) {
        readSpell->Release();
        return false;
    }
    // Taken over only when the whole record was read.
    ReleaseSpell();
    world = newWorld;
    spell = readSpell;
    casterKey = readCaster;
    targetKey = readTarget;
    origin = readOrigin;
    aimPoint = readAim;
    position = readPosition;
    mode = readMode;
    steps = readSteps;
    return true;
}
