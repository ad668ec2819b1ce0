#pragma once

// Render effects: multi-texture looks (light maps, additive glow, texture-
// alpha blending, bump maps) recorded once as device state blocks. An effect
// has one block with the texture-stage operations of its first pass and, when
// the device cannot do all stages at once (or one texture per pass is asked
// for), one block per further pass holding that pass's blend factors.
//
// CRenderEffectManager records and registers effects, keeps the nine default
// effects under ids 0 to 8 and deletes their state blocks at the end.
// CRenderEffectInstance is what a drawer makes of an effect: its own blend and
// stage textures; the device draws with the current instance
// (CDXDirect3DDevice::DrawWithEffect). State-block failures are fatal.
// Main thread only.

#include "core/RefObject.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CTexture;
namespace platform {
class CGraphicsDevice;
}

// One texture stage of an effect description.
struct CEffectStage {
    bool textureOp = false; // the six operation values apply only when set
    uint32_t colourOp = 0;
    uint32_t colourArg1 = 0;
    uint32_t colourArg2 = 0;
    uint32_t alphaOp = 0;
    uint32_t alphaArg1 = 0;
    uint32_t alphaArg2 = 0;
    bool blend = false; // the two blend factors apply only when set
    uint32_t sourceBlend = 0;
    uint32_t destinationBlend = 0;
};
using CEffectDescription = std::vector<CEffectStage>;

class CRenderEffect : public CRefObject {
public:
    CRenderEffect(std::vector<uint32_t> blocks, int32_t firstPass, int32_t effectId)
        : stateBlocks(std::move(blocks)), firstPassStages(firstPass), id(effectId) {}
    virtual int32_t GetId() const { return id; }

    // The first pass's block first, then one per further pass.
    std::vector<uint32_t> stateBlocks;
    int32_t firstPassStages = 0;
    int32_t id = 0;
};

// A stage texture of an instance: texture-coordinate index (a value above
// 0xFFFF carries a generation mode in its high half), texture name, and the
// texture once looked up (one reference held).
struct CEffectStageTexture {
    CEffectStageTexture() = default;
    CEffectStageTexture(uint32_t index, std::string textureName) : texCoordIndex(index), name(std::move(textureName)) {}
    CEffectStageTexture(const CEffectStageTexture& other);
    CEffectStageTexture& operator=(const CEffectStageTexture& other);
    ~CEffectStageTexture();
    // Holds the texture (adds a reference) and releases the one held before.
    void SetCached(CTexture* texture);

    uint32_t texCoordIndex = 0;
    std::string name;
    CTexture* cached = nullptr;
};

class CRenderEffectInstance : public CRefObject {
public:
    CRenderEffectInstance() = default;
    ~CRenderEffectInstance() override;
    // Holds the effect (adds a reference) and releases the one held before.
    void SetEffect(CRenderEffect* effect);

    bool blend = false;
    uint32_t sourceBlend = 0;
    uint32_t destinationBlend = 0;
    CRenderEffect* effect = nullptr; // one reference held
    // One per first-pass stage, then one per further pass.
    std::vector<CEffectStageTexture> stageTextures;
};

class CRenderEffectManager : public CRefObject {
public:
    static constexpr int32_t kDefaultCount = 9;

    // Reads the device's caps and registers the nine default effects; the
    // single-texture flag gives every stage a pass of its own.
    CRenderEffectManager(platform::CGraphicsDevice& device, bool singleTexture);
    ~CRenderEffectManager() override;

    // Records and registers an effect (the registry holds one reference).
    // A second effect under a default id is fatal.
    virtual CRenderEffect* RegisterEffect(const CEffectDescription& description, int32_t id, bool singleTexture);
    virtual void DeleteRegisteredEffect(CRenderEffect* effect);
    virtual void DeleteEffect(CRenderEffect* effect);
    virtual CRenderEffect* FindEffect(CRenderEffect* effect) const;
    // The default effect of ids 0..8, else null.
    virtual CRenderEffect* GetDefaultEffect(int32_t id) const;
    virtual int32_t GetEffectDescription(CRenderEffect* effect, CEffectDescription& out) const;
    virtual int32_t GetDefaultEffectDescription(int32_t id, CEffectDescription& out) const;

    // The stages of default effect `id`; false for ids that have none.
    static bool BuildDefaultDescription(int32_t id, CEffectDescription& out);

private:
    // True when the device's texture-operation caps hold the operation.
    bool CanDo(uint32_t operation) const;
    void BeginBlock();
    uint32_t EndBlock();

    platform::CGraphicsDevice* device; // must outlive the manager
    uint32_t textureOpCaps = 0;
    uint32_t maxSimultaneousTextures = 0;
    // Each registered effect with a copy of its description; the registry holds one reference.
    std::unordered_map<CRenderEffect*, CEffectDescription> registry;
    std::vector<CRenderEffect*> registrationOrder; // the order the destructor deletes in
    CRenderEffect* defaults[kDefaultCount] = {};
};
