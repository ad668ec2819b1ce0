#pragma once

// CTexture: one texture of the program, kept by the client world's texture
// manager. The base object's name is the texture's name and its kind the
// texture kind. It holds the device surface (a counted CDXDirectDrawSurface),
// the loaded size and the .mmp extra block.
//
// (Skeleton: the texture owner fills in loading and the rest.)

#include "core/BaseObject.h"
#include "render/DXObject.h"

#include <cstdint>
#include <string>

class CDXDirectDrawSurface;

class CTexture : public CBaseObject {
public:
    // Flag bits.
    static constexpr uint32_t kLoaded = 0x8;

    CTexture();
    ~CTexture() override;

    int Create() override;
    void Destroy() override;
    std::string GetName() const override { return name; }
    const char* GetClassName() const override { return "CTexture"; }
    EClassId GetClassId() const override { return EClassId::Texture; }

    // The device surface, null when the texture has none (not loaded).
    CDXDirectDrawSurface* GetSurface() const { return surface.Get(); }
    uint32_t GetWidth() const { return width; }
    uint32_t GetHeight() const { return height; }
    bool IsLoaded() const { return (flags & kLoaded) != 0; }

    std::string name;
    uint32_t width = 0;
    uint32_t height = 0;
    CDXPtr<CDXDirectDrawSurface> surface;
};
