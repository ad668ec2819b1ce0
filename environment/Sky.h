#pragma once

// CSky: the sky dome drawn behind the zone. Least form until it is drawn:
// it holds the dome's figure and material, one counted reference each, or
// none (then nothing would be drawn). Owned by the client world once the
// display exists.

#include "core/BaseObject.h"
#include "core/Math.h"

#include <array>
#include <cstdint>

class CSky {
public:
    CSky() = default;
    CSky(const CSky&) = delete;
    CSky& operator=(const CSky&) = delete;
    ~CSky() {
        SetFigure(nullptr);
        SetMaterial(nullptr);
    }

    void SetFigure(CBaseObject* newFigure) { Replace(figure, newFigure); }
    void SetMaterial(CBaseObject* newMaterial) { Replace(material, newMaterial); }
    CBaseObject* GetFigure() const { return figure; }
    CBaseObject* GetMaterial() const { return material; }

    // Recolours the dome for the hour: the sun direction, the sky colour
    // (its alpha unused), the glow toward the sun and five further values
    // that the dome does not use. Kept as they came until the dome is drawn.
    void SetColours(const CVector3& sunDirection, float skyRed, float skyGreen, float skyBlue, float skyAlpha,
                    float glowRed, float glowGreen, float glowBlue, float extra0, float extra1, float extra2,
                    float extra3, float extra4) {
        ++colourCount;
        lastSunDirection = sunDirection;
        lastSky = {skyRed, skyGreen, skyBlue, skyAlpha};
        lastGlow = {glowRed, glowGreen, glowBlue};
        lastExtra = {extra0, extra1, extra2, extra3, extra4};
    }

    int32_t colourCount = 0;
    CVector3 lastSunDirection{};
    std::array<float, 4> lastSky{};
    std::array<float, 3> lastGlow{};
    std::array<float, 5> lastExtra{};

private:
    static void Replace(CBaseObject*& slot, CBaseObject* value) {
        if (slot == value)
            return;
        if (value)
            ++value->refCount;
        CBaseObject::ReleaseAndClear(slot);
        slot = value;
    }

    CBaseObject* figure = nullptr;
    CBaseObject* material = nullptr;
};
