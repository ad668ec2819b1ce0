#pragma once

// CLightManager: the client world's factory and registry of lights, directional
// ('.') for the renderer's sun and point ('1') for everything else. Beside its
// lights it keeps a list of light keys that map-object companions and the battle
// screen add and remove (the light code never reads it) and one held object,
// released when the manager is torn down. Main thread only.

#include "core/BaseManager.h"

#include <cstdint>
#include <vector>

class CLightManager : public CBaseManager {
public:
    CLightManager() = default;
    ~CLightManager() override;

    using CBaseManager::Create;
    // Lets go of the held object before the registry is rebuilt.
    int Create() override;
    // Lets go of the held object, then destroys every light.
    void Destroy() override;
    const char* GetClassName() const override { return "CLightManager"; }
    EClassId GetClassId() const override { return EClassId::LightManager; }

    // A new CLight of a known kind; null (with a trace) for any other kind.
    CBaseObject* CreateInstant(ETypeID kindCode) override;
    // The base registration; the new light starts switched on.
    CBaseObject* RegisterInstant(ETypeID kindCode, int32_t wantedKey = -1) override;

    void AddLightKey(int32_t lightKey) { lightKeys.push_back(lightKey); }
    // Removes every entry equal to the key.
    void RemoveLightKey(int32_t lightKey);
    const std::vector<int32_t>& GetLightKeys() const { return lightKeys; }

    // Holds the object (adds a reference) and releases the one held before.
    void SetHeldObject(CBaseObject* object);
    CBaseObject* GetHeldObject() const { return heldObject; }

private:
    std::vector<int32_t> lightKeys;
    CBaseObject* heldObject = nullptr;
};

// The light manager the renderer takes its sun from (the client world's); null before one is set.
CLightManager* GetRendererLightManager();
void SetRendererLightManager(CLightManager* manager);
