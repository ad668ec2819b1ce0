#include "render/RenderEffect.h"

#include "core/FatalError.h"
#include "platform/GraphicsDevice.h"
#include "render/Texture.h"

#include <algorithm>

using namespace platform;

namespace {

// A stage that runs one texture operation on its texture over what the stages
// before it produced, with alpha left alone.
CEffectStage ColourStage(uint32_t colourOp, uint32_t colourArg1) {
    CEffectStage stage;
    stage.textureOp = true;
    stage.colourOp = colourOp;
    stage.colourArg1 = colourArg1;
    stage.colourArg2 = TA_CURRENT;
    stage.alphaOp = TOP_DISABLE;
    return stage;
}

// The same with the alpha arguments spelled out (they carry no meaning while
// the alpha operation is disable, but the first effects keep them).
CEffectStage ColourStageWithAlphaArgs(uint32_t colourOp, uint32_t colourArg1) {
    CEffectStage stage = ColourStage(colourOp, colourArg1);
    stage.alphaArg1 = TA_TEXTURE;
    stage.alphaArg2 = TA_CURRENT;
    return stage;
}

CEffectStage WithBlend(CEffectStage stage, uint32_t source, uint32_t destination) {
    stage.blend = true;
    stage.sourceBlend = source;
    stage.destinationBlend = destination;
    return stage;
}

} // namespace

// ---- CEffectStageTexture ----

CEffectStageTexture::CEffectStageTexture(const CEffectStageTexture& other)
    : texCoordIndex(other.texCoordIndex), name(other.name) {
    SetCached(other.cached);
}

CEffectStageTexture& CEffectStageTexture::operator=(const CEffectStageTexture& other) {
    if (this != &other) {
        texCoordIndex = other.texCoordIndex;
        name = other.name;
        SetCached(other.cached);
    }
    return *this;
}

CEffectStageTexture::~CEffectStageTexture() {
    SetCached(nullptr);
}

void CEffectStageTexture::SetCached(CTexture* texture) {
    // Hold the new one first: it may be the one already held.
    if (texture)
        ++texture->refCount;
    CTexture* previous = cached;
    cached = texture;
    if (previous)
        previous->Release();
}

// ---- CRenderEffectInstance ----

CRenderEffectInstance::~CRenderEffectInstance() {
    SetEffect(nullptr);
}

void CRenderEffectInstance::SetEffect(CRenderEffect* newEffect) {
    if (newEffect)
        ++newEffect->refCount;
    CRenderEffect* previous = effect;
    effect = newEffect;
    if (previous)
        previous->Release();
}

// ---- CRenderEffectManager ----

CRenderEffectManager::CRenderEffectManager(CGraphicsDevice& graphicsDevice, bool singleTexture)
    : device(&graphicsDevice) {
    SDeviceDesc desc;
    const int32_t result = device->GetDeviceCaps(desc);
    if (result != gfx::kOk)
        ReportFatalHResult(static_cast<uint32_t>(result), "Can't get device caps\n");
    textureOpCaps = desc.textureOpCaps;
    maxSimultaneousTextures = desc.maxSimultaneousTextures;

    for (int32_t id = 0; id < kDefaultCount; ++id) {
        CEffectDescription description;
        if (BuildDefaultDescription(id, description))
            RegisterEffect(description, id, singleTexture);
    }
}

CRenderEffectManager::~CRenderEffectManager() {
    while (!registrationOrder.empty())
        DeleteEffect(registrationOrder.front());
}

bool CRenderEffectManager::BuildDefaultDescription(int32_t id, CEffectDescription& out) {
    out.clear();
    switch (id) {
    case 0: // plain texturing: no stage of its own
    case 8:
        return true;
    case 1: // light map multiplied over the picture
        out = {CEffectStage{},
               WithBlend(ColourStageWithAlphaArgs(TOP_MODULATE, TA_TEXTURE), BLEND_DESTCOLOR, BLEND_ZERO)};
        return true;
    case 2: // darkening by the second texture's alpha
        out = {CEffectStage{}, WithBlend(ColourStageWithAlphaArgs(TOP_MODULATE, TA_TEXTURE | TA_ALPHAREPLICATE),
                                         BLEND_ZERO, BLEND_SRCALPHA)};
        return true;
    case 3: // additive glow
        out = {CEffectStage{}, WithBlend(ColourStageWithAlphaArgs(TOP_ADD, TA_TEXTURE), BLEND_ONE, BLEND_ONE)};
        return true;
    case 4: // second texture laid over by its alpha
        out = {CEffectStage{}, WithBlend(ColourStageWithAlphaArgs(TOP_BLENDTEXTUREALPHA, TA_TEXTURE), BLEND_SRCALPHA,
                                         BLEND_INVSRCALPHA)};
        return true;
    case 5: { // glow added, then a doubled light map
        CEffectStage first;
        first = WithBlend(first, BLEND_ONE, BLEND_ZERO);
        out = {first, WithBlend(ColourStage(TOP_ADD, TA_TEXTURE), BLEND_ONE, BLEND_ONE),
               WithBlend(ColourStage(TOP_MODULATE2X, TA_TEXTURE), BLEND_DESTCOLOR, BLEND_SRCCOLOR)};
        return true;
    }
    case 6: // bump map, then an added environment
        out = {CEffectStage{}, ColourStage(TOP_BUMPENVMAP, TA_TEXTURE), ColourStage(TOP_ADD, TA_TEXTURE)};
        return true;
    case 7:
        out = {CEffectStage{}, ColourStage(TOP_BUMPENVMAPLUMINANCE, TA_TEXTURE), ColourStage(TOP_ADD, TA_TEXTURE)};
        return true;
    default:
        return false;
    }
}

bool CRenderEffectManager::CanDo(uint32_t operation) const {
    // Operations are numbered from 1; anything outside the capability word is unknown and so not doable.
    if (operation == 0 || operation > 32)
        return false;
    return (textureOpCaps & (1u << (operation - 1))) != 0;
}

void CRenderEffectManager::BeginBlock() {
    const int32_t result = device->BeginStateBlock();
    if (result != gfx::kOk)
        ReportFatalHResult(static_cast<uint32_t>(result), "Can't begin state block\n");
}

uint32_t CRenderEffectManager::EndBlock() {
    uint32_t handle = 0;
    const int32_t result = device->EndStateBlock(handle);
    if (result != gfx::kOk)
        ReportFatalHResult(static_cast<uint32_t>(result), "Can't end state block\n");
    return handle;
}

CRenderEffect* CRenderEffectManager::RegisterEffect(const CEffectDescription& description, int32_t id,
                                                    bool singleTexture) {
    // Checked before anything is recorded, so a refused effect leaves no blocks behind.
    const bool isDefault = id >= 0 && id < kDefaultCount;
    if (isDefault && defaults[id] != nullptr)
        ReportFatalError("Can't register default effect %d\n Already exist", id);

    const uint32_t stageCount = static_cast<uint32_t>(description.size());
    uint32_t firstPass = std::min(stageCount, singleTexture ? 1u : maxSimultaneousTextures);

    BeginBlock();
    for (uint32_t i = 0; i < firstPass; ++i) {
        const CEffectStage& stage = description[i];
        if (!stage.textureOp)
            continue;
        if (!CanDo(stage.colourOp) || !CanDo(stage.alphaOp)) {
            // This stage and every later one get a pass of their own.
            firstPass = i;
            break;
        }
        device->SetTextureStageState(i, TSS_COLOROP, stage.colourOp);
        device->SetTextureStageState(i, TSS_COLORARG1, stage.colourArg1);
        device->SetTextureStageState(i, TSS_COLORARG2, stage.colourArg2);
        device->SetTextureStageState(i, TSS_ALPHAOP, stage.alphaOp);
        device->SetTextureStageState(i, TSS_ALPHAARG1, stage.alphaArg1);
        device->SetTextureStageState(i, TSS_ALPHAARG2, stage.alphaArg2);
    }
    // The first unused stage ends the cascade.
    device->SetTextureStageState(firstPass, TSS_COLOROP, TOP_DISABLE);
    device->SetTextureStageState(firstPass, TSS_ALPHAOP, TOP_DISABLE);

    std::vector<uint32_t> blocks;
    blocks.reserve(stageCount - firstPass + 1);
    blocks.push_back(EndBlock());

    // A further pass draws its stage's texture on stage 0 and needs only its blend.
    for (uint32_t j = firstPass; j < stageCount; ++j) {
        BeginBlock();
        const CEffectStage& stage = description[j];
        if (stage.blend) {
            device->SetRenderState(RS_SRCBLEND, stage.sourceBlend);
            device->SetRenderState(RS_DESTBLEND, stage.destinationBlend);
        }
        blocks.push_back(EndBlock());
    }

    auto* effect = new CRenderEffect(std::move(blocks), static_cast<int32_t>(firstPass), id);
    if (isDefault)
        defaults[id] = effect;
    ++effect->refCount;
    registry[effect] = description;
    registrationOrder.push_back(effect);
    return effect;
}

void CRenderEffectManager::DeleteRegisteredEffect(CRenderEffect* effect) {
    if (FindEffect(effect))
        DeleteEffect(effect);
}

void CRenderEffectManager::DeleteEffect(CRenderEffect* effect) {
    if (!effect)
        return;
    for (uint32_t handle : effect->stateBlocks) {
        const int32_t result = device->DeleteStateBlock(handle);
        if (result != gfx::kOk)
            ReportFatalHResult(static_cast<uint32_t>(result), "Can't delete state block %d\n",
                               static_cast<int>(handle));
    }
    // The handles stay: an instance may still hold the effect, and applying a deleted block is refused
    // by the device rather than reaching another effect's states.
    // Only the effect itself gives up its default entry: an unregistered one of the same id must not.
    const int32_t id = effect->GetId();
    if (id >= 0 && id < kDefaultCount && defaults[id] == effect)
        defaults[id] = nullptr;
    if (registry.erase(effect) != 0) {
        registrationOrder.erase(std::find(registrationOrder.begin(), registrationOrder.end(), effect));
        effect->Release();
    }
}

CRenderEffect* CRenderEffectManager::FindEffect(CRenderEffect* effect) const {
    return registry.contains(effect) ? effect : nullptr;
}

CRenderEffect* CRenderEffectManager::GetDefaultEffect(int32_t id) const {
    return id >= 0 && id < kDefaultCount ? defaults[id] : nullptr;
}

int32_t CRenderEffectManager::GetEffectDescription(CRenderEffect* effect, CEffectDescription& out) const {
    const auto found = registry.find(effect);
    if (found == registry.end())
        return 0;
    out = found->second;
    return 1;
}

int32_t CRenderEffectManager::GetDefaultEffectDescription(int32_t id, CEffectDescription& out) const {
    CRenderEffect* effect = GetDefaultEffect(id);
    return effect ? GetEffectDescription(effect, out) : 0;
}
