#include "world/MapObject.h"

#include "world/MapObjectSpecific.h"
#include "world/World.h"

int CMapObject::Create() {
    SetSpecific(nullptr);
    effects.clear();
    changedChannels = 0;
    updateStamp = -1;
    return 1;
}

void CMapObject::Destroy() {
    SetSpecific(nullptr);
    effects.clear();
}

void CMapObject::SetChanged(int channel) {
    if (channel < 0 || channel > 15)
        return;
    changedChannels = static_cast<uint16_t>(changedChannels | (1u << channel));
    flags |= ObjectFlagChanged;
    if (CWorld* world = GetWorld())
        updateStamp = world->updateCounter;
}

int CMapObject::HasSpellEffect(uint8_t effectKind) const {
    for (const SActiveEffect& effect : effects) {
        if (effect.kind == effectKind)
            return 1;
    }
    return 0;
}

void CMapObject::ClearSpellEffects() {
    effects.clear();
    SetChanged(3);
}

void CMapObject::SetSpecific(CMapObjectSpecific* companion) {
    if (companion == specific)
        return;
    if (companion) {
        ++companion->refCount;
        companion->host = this;
    }
    CMapObjectSpecific* old = specific;
    specific = companion;
    if (old) {
        old->host = nullptr;
        old->Release();
    }
}
