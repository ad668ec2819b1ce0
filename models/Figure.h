#pragma once

// CFigure: one animated mesh instance, a part of a 3D object's model (a body
// part, a weapon, a roof). Minimal form: the fields a 3D object touches (names,
// colours, bounds, owner and companion); the model code replaces it with the
// geometry and its drawing.
//
// The figure manager creates, registers and pools figures; holders count
// references. The owning 3D object is an uncounted back pointer that the
// object clears before it lets go of the figure; the figure never calls it.

#include "core/PositionedObject.h"
#include "models/BoundingVolume.h"

#include <cstdint>
#include <string>

class CObject3D;

class CFigure : public CPositionedObject {
public:
    // Figure flag set on the figures of objects that are not units.
    static constexpr uint32_t FlagNotUnit = 0x100;

    ~CFigure() override;

    int Create() override;
    void Destroy() override;
    const char* GetClassName() const override { return "CFigure"; }
    EClassId GetClassId() const override { return EClassId::Figure; }

    // The 3D object using this figure (uncounted; null when none).
    void SetOwnerObject(CObject3D* object) { ownerObject = object; }
    CObject3D* GetOwnerObject() const { return ownerObject; }
    // Holds one reference on the companion; the previous one is released.
    void AttachSpecific(CBaseObject* companion);
    CBaseObject* GetSpecific() const { return specific; }

    std::string partName;
    std::string modelName;
    // First and second vertex colour (diffuse and specular).
    uint32_t diffuseColor = 0xFFFFFFFFu;
    uint32_t specularColor = 0;
    // The two values a figure mesh stores for the part.
    uint32_t meshValues[2] = {0, 0};
    CBoundingVolume bounds;

private:
    CObject3D* ownerObject = nullptr;
    CBaseObject* specific = nullptr;
};
