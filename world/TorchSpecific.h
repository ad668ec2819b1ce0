#pragma once

// CTorchObjectSpecific: the server world's torch companion (kind 75). It
// stores a torch's flame, light and sound settings, saves them and hands
// them to the torch's update channel; it draws and plays nothing (the client
// world's companion, derived from it, turns the settings into a flame, a
// light and a sound through the switch and set operations).
//
// The torch holds one counted reference on it; the companion points back at
// the torch uncounted and never keeps it alive. Main thread only.

#include "core/BaseObject.h"
#include "core/Math.h"

#include <cstdint>
#include <string>

class CStream;
class CTorchObject;

class CTorchObjectSpecific : public CBaseObject {
public:
    // Bytes of the saved state without the sound name's text: kind, NUL,
    // scale, range, colour, two offsets.
    static constexpr int32_t kFixedStateSize = 4 + 1 + 4 + 4 + 16 + 12 + 12;

    CTorchObjectSpecific() { Create(); }
    const char* GetClassName() const override { return "CTorchObjectSpecific"; }
    EClassId GetClassId() const override { return EClassId::TorchObjectSpecific; }

    int Create() override;
    void Destroy() override;
    int Segment() override { return 1; }
    // A state cut short changes nothing and answers false.
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;

    // ---- Operations the client companion gives a body ----
    virtual void SwitchOn() {}
    virtual void SwitchOff() {}
    virtual void Prewarm() {}
    virtual void SetFlame(int32_t kindCode, const CVector3& offset, float scale);
    virtual void SetLight(const CVector3& offset, float range, const float (&color)[4]);
    virtual void SetSound(const std::string& name);

    // Uncounted back pointer to the torch served.
    CTorchObject* torch = nullptr;
    int32_t flameKind = 0;
    std::string soundName;
    float flameScale = 1.0f;
    float lightRange = 10.0f;
    float lightColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    CVector3 flameOffset;
    CVector3 lightOffset;
};
