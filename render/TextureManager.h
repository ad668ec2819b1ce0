#pragma once

// CTextureManager: the keeper of every texture (owned by the client world).
//
// (Skeleton: the texture owner fills in the rest.)

#include "core/ResourceManager.h"

#include <string>

class CTexture;
class CDXDirect3DDevice;

class CTextureManager : public CResourceManager {
public:
    // A registered texture of that name (any kind), else a released one taken
    // back; null when unknown. Names compare exactly.
    CTexture* FindTexture(const std::string& name);
};

// The texture manager the renderer uses (the client world's); null before one is set.
CTextureManager* GetTextureManager();
void SetTextureManager(CTextureManager* manager);
