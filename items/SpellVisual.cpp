#include "items/SpellVisual.h"

// Stand-in bodies: the world services fill them in.

CSpellVisual::~CSpellVisual() = default;

void CSpellVisual::Setup(CWorld* newWorld, CSpell* newSpell, CMapObject* /*caster*/, const CVector3& newOrigin,
                         CMapObject* /*target*/, const CVector3& newAim, int32_t newMode) {
    world = newWorld;
    spell = newSpell;
    origin = newOrigin;
    aimPoint = newAim;
    mode = newMode;
}

bool CSpellVisual::Segment() {
    return false;
}

bool CSpellVisual::OnObjectRemoved(const CMapObject& /*object*/) {
    return true;
}

void CSpellVisual::Write(CStream& /*stream*/) const {}

bool CSpellVisual::Read(CStream& /*stream*/, CWorld* /*world*/) {
    return false;
}
