#include "render/LightManager.h"

#include "core/Trace.h"
#include "render/Light.h"

#include <vector>

CLightManager::~CLightManager() {
    // Released while the registry still stands, since the held object may be one of ours.
    ReleaseAndClear(heldObject);
}

int CLightManager::Create() {
    // The base tears down a filled registry, which would delete a held light of ours under us.
    ReleaseAndClear(heldObject);
    return CBaseManager::Create();
}

void CLightManager::Destroy() {
    ReleaseAndClear(heldObject);
    CBaseManager::Destroy();
}

CBaseObject* CLightManager::CreateInstant(ETypeID kindCode) {
    if (kindCode == CLight::kDirectionalKind || kindCode == CLight::kPointKind)
        return new CLight(kindCode);
    Trace("CLightManager::CreateInstant.\n Request for light with unknown type %d.\n", kindCode);
    return nullptr;
}

CBaseObject* CLightManager::RegisterInstant(ETypeID kindCode, int32_t wantedKey) {
    CBaseObject* light = CBaseManager::RegisterInstant(kindCode, wantedKey);
    if (light)
        light->flags &= ~CLight::kSwitchedOffFlag;
    return light;
}

void CLightManager::RemoveLightKey(int32_t lightKey) {
    std::erase(lightKeys, lightKey);
}

void CLightManager::SetHeldObject(CBaseObject* object) {
    if (object)
        ++object->refCount;
    ReleaseAndClear(heldObject);
    heldObject = object;
}

namespace {
CLightManager* rendererLightManager = nullptr;
} // namespace

CLightManager* GetRendererLightManager() {
    return rendererLightManager;
}

void SetRendererLightManager(CLightManager* manager) {
    rendererLightManager = manager;
}
