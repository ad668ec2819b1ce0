#pragma once

// CMapObject: a placed object of a zone that both worlds know (trees,
// buildings, torches, units...). Minimal form: only the flag word, the active
// spell effects and the hooks the server companion calls; the full map object
// (3D object base, placement, saved state, delta updates) replaces it.
//
// The world's map-object manager owns every map object. Effects are kept in
// the order they were added; nothing here orders anything by pointer.

#include "core/BaseObject.h"

#include <cstdint>
#include <vector>

class CMapObjectSpecific;

// A spell effect active on a map object. Stored and sent field by field; in
// memory it is one 20-byte record (kind, intensity, two spare bytes, value,
// power, extra, tag, three spare bytes).
struct SActiveEffect {
    uint8_t kind = 0;
    uint8_t intensity = 0;
    // Ticks left while the effect runs.
    int32_t value = 0;
    float power = 0.0f;
    int32_t extra = 0;
    uint8_t tag = 0;
};

// Bits of the root object's flag word that map objects use.
enum EObjectFlags : uint32_t {
    ObjectFlagDead = 0x1,
    ObjectFlagChanged = 0x2,
};

class CMapObject : public CBaseObject {
public:
    int Create() override;
    void Destroy() override;

    // Recomputes the size from the effects that change it (kinds 29, 30, 37, 38).
    virtual void UpdateSpellEffects() {}
    virtual void OnEffectsChanged() {}
    virtual int RecalculateStats(bool /*full*/) { return 1; }
    // Holds or frees a unit (effect kinds 25 and 28).
    virtual void SetHeld(bool /*held*/) {}

    // Marks an update channel changed and stamps it with the world's update counter.
    void SetChanged(int channel);
    int HasSpellEffect(uint8_t effectKind) const;
    // Removes every effect and marks channel 3.
    void ClearSpellEffects();

    CMapObjectSpecific* GetSpecific() const { return specific; }
    // Attaches a map-object companion (one reference held; back pointer set).
    void SetSpecific(CMapObjectSpecific* companion);

    std::vector<SActiveEffect> effects;
    // Channels changed since the last update was written.
    uint16_t changedChannels = 0;
    int32_t updateStamp = -1;

protected:
    CMapObjectSpecific* specific = nullptr;
};
