#pragma once

// CParticle: one particle effect of the client world. An emitter that may
// follow a carrier (a unit, a map object, a 3D object) spawns small textured
// sprites while it emits; the behaviour of its kind moves and fades them
// every tick, and the effect draws them as blended squares.
//
// Effects are made only by CParticleManager::CreateParticle, by kind; the
// kind (8192..8274) decides every set-up value, the three behaviour callbacks
// and the atlas texture (ParticleKinds.cpp). The manager owns the object and
// pools it by kind; the carrier holds one counted reference while it carries
// the effect and the effect points back at it uncounted. Sprites come from
// the manager's shared pool and always go back to it, never to the heap.
// Effects are never saved or sent: Read and Write do nothing. Main thread only.

#include "core/PositionedObject.h"
#include "models/BoundingVolume.h"
#include "render/Texture.h"
#include "world/CarriedEffect.h"

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

class CObject3D;
class CParticle;
class CParticleManager;
class CVisualizator3D;

// One sprite of an effect; records are pooled by the manager and linked into
// one list at a time (an effect's live sprites or the manager's free pool).
struct SParticleSprite {
    CVector3 position;
    float size = 0.0f;
    CVector3 prevPosition;
    float prevSize = 0.0f;
    // Behaviour state: velocities, directions, per-sprite factors.
    std::array<float, 9> motion{};
    int32_t frame = 0;
    // The frame that is drawn: the frame at the start of the tick.
    int32_t prevFrame = 0;
    int32_t frameTimer = 0;
    int32_t life = 0;
    int32_t state = 0;
    uint32_t colour = 0;
    uint32_t prevColour = 0;
    // 1 once the sprite has ended; it leaves its list at the next update.
    int32_t dead = 0;

    // List links; owned by whichever CParticleList holds the sprite.
    SParticleSprite* prev = nullptr;
    SParticleSprite* next = nullptr;
};

// A doubly linked list of sprites that does not own them (the manager's
// sprite store does). First in, first out where used as a pool.
class CParticleList {
public:
    CParticleList() = default;
    CParticleList(const CParticleList&) = delete;
    CParticleList& operator=(const CParticleList&) = delete;

    void PushBack(SParticleSprite* sprite);
    // Null when empty.
    SParticleSprite* PopFront();
    void Remove(SParticleSprite* sprite);
    // Forgets every sprite without touching them.
    void Clear() {
        head = tail = nullptr;
        count = 0;
    }

    SParticleSprite* First() const { return head; }
    int32_t Count() const { return count; }
    bool Empty() const { return count == 0; }

private:
    SParticleSprite* head = nullptr;
    SParticleSprite* tail = nullptr;
    int32_t count = 0;
};

// Behaviour state of fourteen 32-bit values; each behaviour decides which
// hold floats and which integers.
struct SParticleAnchor {
    std::array<uint32_t, 14> words{};

    float Float(int index) const { return std::bit_cast<float>(words[index]); }
    int32_t Int(int index) const { return static_cast<int32_t>(words[index]); }
    void SetFloat(int index, float value) { words[index] = std::bit_cast<uint32_t>(value); }
    void SetInt(int index, int32_t value) { words[index] = static_cast<uint32_t>(value); }
};

// Texture rectangle of one atlas frame.
struct SSpriteFrame {
    float uStart = 0.0f;
    float vStart = 0.0f;
    float uEnd = 0.0f;
    float vEnd = 0.0f;
};

class CParticle : public CPositionedObject, public CCarriedEffect {
public:
    // Effect flags (bits of the flags word).
    static constexpr uint32_t kEmitting = 0x01;
    static constexpr uint32_t kNeedsCarrier = 0x02;
    static constexpr uint32_t kKeepAlive = 0x04;
    static constexpr uint32_t kRunsWhilePaused = 0x08;
    static constexpr uint32_t kUsesCarrierPart = 0x10;
    static constexpr uint32_t kFreezeWhenHidden = 0x20;
    static constexpr uint32_t kNotDrawn = 0x40;

    // The kinds that exist.
    static constexpr ETypeID kFirstKind = 8192;
    static constexpr ETypeID kLastKind = 8274;
    // Texture kind of the atlases.
    static constexpr int32_t kAtlasTextureKind = 6;
    // Draw passes out of view after which a freezing effect stops updating.
    static constexpr int32_t kFreezeAfterHiddenDraws = 56;
    // "No limit" in the Min and Max columns of the kind table.
    static constexpr int32_t kUnlimited = 2147483647;

    using InitSpriteFn = int (*)(CParticle& effect, SParticleSprite& sprite, int32_t index);
    using UpdateSpriteFn = int (*)(CParticle& effect, SParticleSprite& sprite);
    using UpdateAnchorFn = void (*)(CParticle& effect, SParticleAnchor& anchor);

    CParticle();
    ~CParticle() override;

    // Sets the effect up by its kind (the flags word is already cleared);
    // an unknown kind is fatal. Answers 1.
    int Create() override;
    // Back to the pool: sprites to the manager, texture and carrier let go, Reset.
    void Destroy() override;
    // The per-tick update; 0 when the effect has ended.
    int Segment() override;
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;
    const char* GetClassName() const override { return "CParticle"; }
    EClassId GetClassId() const override { return EClassId::Particle; }

    // Every field back to its reset value; anchors emptied, texture let go.
    void Reset();

    // The carrier's reference is an ordinary counted one.
    void Hold() override { ++refCount; }
    void Release() override { CPositionedObject::Release(); }
    // Attaches to a 3D object, or with null detaches keeping the world point.
    void SetCarrier(CObject3D* object) override;
    CObject3D* GetCarrier() const { return carrier; }
    // No more spawning; detached; ends once its sprites have ended.
    void Stop();
    // Hands every sprite back at once, then Stop.
    void StopImmediately();
    // No spawning, but stays alive.
    void StopEmission();
    void StartEmission();
    // Multiplies the spread, paramA, paramB, paramH and emitSpacing.
    void Scale(float factor);

    // Carrier point plus local position, or the local position alone.
    CVector3 GetWorldPosition() const;
    // The point of the object the effect follows (zero for null).
    CVector3 GetCarrierPoint(const CObject3D* object) const;
    // World point of the object's first figure whose name begins with the
    // name, falling back to "bd" and then to the top of the object's box.
    CVector3 GetNamedPartPoint(const CObject3D* object, const char* name) const;
    // Centre height of the carrier's bounds and its radius (0.1 without carrier).
    CVector3 GetCarrierBounds(float& radius) const;

    // Adds a set-up sprite to the live list (after initSprite, or by a
    // behaviour that spawns its own).
    void AddSprite(SParticleSprite& sprite);
    // Draws the live sprites; 0 when the renderer refuses texture or sprites.
    int Draw(CVisualizator3D& renderer);

    // The manager whose sprite pool the effect uses (its owner).
    CParticleManager* GetManager() const;
    int32_t GetSpriteCount() const { return sprites.Count(); }
    const CParticleList& GetSprites() const { return sprites; }
    // The random float in [low, high) and integer below n the behaviours use.
    static float Random(float low, float high);
    static uint32_t RandomBelow(uint32_t n);

    // Fills the frame rectangles from frameCount and atlasColumns.
    void BuildFrames();

    CObject3D* carrier = nullptr;
    CVector3 lastEmitterPos;
    CVector3 movement;
    CVector3 sideAxis;
    CVector3 pathNormal;
    float movedDistance = 0.0f;
    int32_t emitChance = 100;
    int32_t minEmitPerTick = 0;
    float emitSpacing = 1000.0f;
    int32_t maxSprites = 500;
    int32_t frameCount = 16;
    int32_t atlasColumns = 4;
    int32_t param = 10000;
    int32_t hiddenDraws = 0;
    int32_t spriteLife = -1;
    CVector3 emitBoxMin;
    CVector3 emitBoxMax;
    float paramA = 1.0f;
    float paramB = 0.0f;
    float paramC = 0.0f;
    float paramD = 1.0f;
    float paramE = 1.0f;
    float paramF = 0.0f;
    float paramG = 0.0f;
    // Accumulated scale: the product of every Scale factor.
    float paramH = 1.0f;
    int32_t counter = 0;
    CVector3 target;
    int32_t carrierPart = 0;
    CVector3 driftDirection;
    float driftLevel = 0.0f;
    int32_t additive = 0;
    std::vector<SParticleAnchor> anchors;
    CVector3 spriteBoundsMin;
    CVector3 spriteBoundsMax;
    CBoundingVolume bounds;
    CParticleList sprites;
    std::vector<SSpriteFrame> frames;
    InitSpriteFn initSprite = nullptr;
    UpdateSpriteFn updateSprite = nullptr;
    UpdateAnchorFn updateAnchor = nullptr;
    CTexturePtr texture;

private:
    // The kind's row of the table: values, flags, callbacks, texture, anchors.
    // False for a kind outside the table.
    bool ApplyKind();
    void ReturnAllSprites();
    void WidenSpriteBounds(const CVector3& point);
    // One emission attempt's spawn; answers whether a sprite was added.
    bool Spawn(int32_t index);
};
