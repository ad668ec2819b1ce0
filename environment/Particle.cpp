/*
 * Runs one particle effect from set-up to its return to the pool. Create lets the kind fill in
 * values and callbacks; Segment then measures the emitter's travel each tick, updates anchors and
 * sprites, spawns new sprites and answers whether the effect goes on. Draw blends each sprite
 * between its previous and current state, so Segment saves the old values before a behaviour
 * changes them. Draw also counts the passes out of view that let Segment freeze an effect. Sprites
 * are borrowed from the manager, and each one taken off the live list goes back there.
 */
#include "environment/Particle.h"

#include "client/WorldClient.h"
#include "core/FatalError.h"
#include "core/IsaacRandom.h"
#include "environment/ParticleManager.h"
#include "models/Figure.h"
#include "render/GeometryProcessor.h"
#include "render/TLPipeline.h"
#include "render/Visualizator3D.h"
#include "world/Object3D.h"
#include "world/Unit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Sprite bounds start inverted so that the first sprite sets them.
constexpr float kBoundsStart = 100000.0f;
// Emitter travel below this counts as standing still.
constexpr float kStillDistance = 0.001f;
// A side axis shorter than this means the emitter moved straight up or down.
constexpr float kVerticalMotion = 1e-10f;
// Inset of the frame rectangles so that neighbouring frames never bleed in.
constexpr float kFrameInset = 1.0f / 512.0f;
// Height of a carrier without a sphere relative to its radius.
constexpr float kCarrierHeightPerRadius = 1.6f;
// A carrier object sets this flag bit when its effects must let go of it.
constexpr uint32_t kCarrierLeaving = 0x1;
// The draw arrays start at least this large and never shrink.
constexpr size_t kDrawArrayStart = 4096;

// A vector of no length comes back as zero instead of being divided by its length.
CVector3 Normalised(const CVector3& v) {
    const float length = v.Length();
    return length > 0.0f ? CVector3::Divide(v, length) : CVector3{};
}

// The draw arrays shared by every effect and frame.
static_assert(sizeof(SSpriteFrame) == 4 * sizeof(float), "a frame is handed on as four floats");

// Both arrays are resized together, so the size of centres stands for both. The contents last only
// for one draw: the next effect writes over them from index 0.
struct SDrawArrays {
    std::vector<SSpriteCentre> centres;
    std::vector<SSpriteLook> looks;
    void Fit(size_t count) {
        const size_t wanted = std::max(count, kDrawArrayStart);
        if (centres.size() < wanted) {
            centres.resize(wanted);
            looks.resize(wanted);
        }
    }
};

SDrawArrays& DrawArrays() {
    static SDrawArrays arrays;
    return arrays;
}

// Blends the four 8-bit channels separately so that none carries into its neighbour. Fractions are
// cut off: from 0 to 255 at t 0.5 gives 127.5, stored as 127. At t 1 the current colour comes out
// exactly.
uint32_t BlendColour(uint32_t previous, uint32_t current, float t) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float p = static_cast<float>((previous >> shift) & 0xFFu);
        const float c = static_cast<float>((current >> shift) & 0xFFu);
        out |= (static_cast<uint32_t>(c * t + p * (1.0f - t)) & 0xFFu) << shift;
    }
    return out;
}

} // namespace

// ---- CParticleList ----

void CParticleList::PushBack(SParticleSprite* sprite) {
    // The links are overwritten, so the sprite must not be in a list at this point; otherwise that
    // list would be broken.
    sprite->next = nullptr;
    sprite->prev = tail;
    if (tail)
        tail->next = sprite;
    else
        head = sprite;
    tail = sprite;
    ++count;
}

SParticleSprite* CParticleList::PopFront() {
    SParticleSprite* sprite = head;
    if (sprite)
        Remove(sprite);
    return sprite;
}

void CParticleList::Remove(SParticleSprite* sprite) {
    // The sprite must be in this very list, since head, tail and count are adjusted without a
    // check. A missing neighbour means the sprite was at that end, so the end moves instead.
    if (sprite->prev)
        sprite->prev->next = sprite->next;
    else
        head = sprite->next;
    if (sprite->next)
        sprite->next->prev = sprite->prev;
    else
        tail = sprite->prev;
    sprite->prev = sprite->next = nullptr;
    --count;
}

// ---- CParticle ----

CParticle::CParticle() {
    // Replaces the defaults of the class: emitChance and maxSprites become 0, so nothing is
    // emitted until Create has set the effect up.
    Reset();
}

CParticle::~CParticle() {
    // The manager takes every effect back through Destroy first; an effect
    // deleted with sprites still listed must not hand them to a manager that
    // may be gone, so they are only forgotten (the manager's store owns them).
    sprites.Clear();
}

int CParticle::Create() {
    Reset();
    spriteBoundsMin = {kBoundsStart, kBoundsStart, kBoundsStart};
    spriteBoundsMax = {-kBoundsStart, -kBoundsStart, -kBoundsStart};
    atlasColumns = 4;
    emitChance = 100;
    maxSprites = 500;
    frameCount = 16;
    // Reset leaves the flags word alone, so these bits are set here, before ApplyKind applies the
    // kind's own flags. BuildFrames has to come after ApplyKind because it uses the final
    // frameCount and atlasColumns.
    flags &= ~(kRunsWhilePaused | kUsesCarrierPart);
    flags |= kEmitting;
    if (!ApplyKind())
        ReportFatalError("CParticle::Create().\nUnknown ETypeID.\n");
    BuildFrames();
    return 1;
}

void CParticle::Destroy() {
    ReturnAllSprites();
    texture.Reset();
    if (carrier) {
        CObject3D* old = carrier;
        // Keep the world point, then let the carrier drop its reference.
        localPosition = GetWorldPosition();
        carrier = nullptr;
        old->RemoveParticle(this);
    }
    // Reset clears the carrier pointer without telling the carrier, so the detaching above must
    // come first or the carrier would keep its reference.
    Reset();
}

int CParticle::Segment() {
    // A frozen effect answers 1, so it counts as running although nothing moves. The 57th hidden
    // draw in a row brings the freeze, and a draw in view sets the count back to 0 and ends it.
    if ((flags & kFreezeWhenHidden) != 0 && hiddenDraws > kFreezeAfterHiddenDraws)
        return 1;

    if (CWorld* world = GetWorld()) {
        driftDirection = world->sunDirection;
        driftLevel = world->sunLevel;
    }
    spriteBoundsMin = {kBoundsStart, kBoundsStart, kBoundsStart};
    spriteBoundsMax = {-kBoundsStart, -kBoundsStart, -kBoundsStart};

    // The effect holds itself for the whole update: a carrier that leaves, or
    // a behaviour that stops and lets its carrier go, may drop the last other
    // reference, and the effect must go back to its pool only once its update
    // is done. An effect nobody counts yet (made outside a manager) has no
    // pool to go to and is not held.
    const bool held = refCount > 0;
    if (held)
        ++refCount;
    // Done before the emitter is measured: detaching puts both localPosition and lastEmitterPos at
    // the carrier's present point, so this tick sees no travel.
    if (carrier && (carrier->flags & kCarrierLeaving) != 0)
        SetCarrier(nullptr);

    const CVector3 emitter = GetWorldPosition();
    movement = CVector3::Subtract(emitter, lastEmitterPos);
    lastEmitterPos = emitter;
    movedDistance = movement.Length();
    if (movedDistance > kStillDistance) {
        // At right angles to the movement and level. Straight up, as in (0, 0, 2), this is zero,
        // and the fallback gives (-2, 0, 0), normalised to (-1, 0, 0), so that the cross product
        // below still has a direction.
        sideAxis = {movement.y, -movement.x, 0.0f};
        if (sideAxis.Length() < kVerticalMotion)
            sideAxis = {movement.y - movement.z, -movement.x, movement.x};
        sideAxis = Normalised(sideAxis);
        pathNormal = Normalised(CVector3::Cross(movement, sideAxis));
    } else {
        sideAxis = {};
        pathNormal = {};
    }

    // Runs after the movement values are set and before the sprites, so sprite behaviours see this
    // tick's travel and anchors.
    if (updateAnchor)
        for (SParticleAnchor& anchor : anchors)
            updateAnchor(*this, anchor);

    CParticleManager* manager = GetManager();
    for (SParticleSprite* sprite = sprites.First(); sprite;) {
        // Taken first because Remove clears the sprite's links and the manager may link the sprite
        // into its free list.
        SParticleSprite* following = sprite->next;
        if (sprite->dead) {
            sprites.Remove(sprite);
            if (manager)
                manager->FreeSprite(sprite);
            sprite = following;
            continue;
        }
        sprite->prevPosition = sprite->position;
        sprite->prevSize = sprite->size;
        sprite->prevFrame = sprite->frame;
        sprite->prevColour = sprite->colour;
        if (!updateSprite || updateSprite(*this, *sprite) == 0) {
            // Drawn once more where it was, then gone at the next update.
            sprite->dead = 1;
            sprite->position = sprite->prevPosition;
            sprite->size = sprite->prevSize;
            sprite->frame = sprite->prevFrame;
            sprite->colour = sprite->prevColour;
        }
        WidenSpriteBounds(sprite->position);
        sprite = following;
    }

    // A spacing of zero or less (a zero scale) gives no attempts for travel.
    int64_t attempts = minEmitPerTick;
    if (emitSpacing > 0.0f) {
        // The larger of the fixed minimum and the attempts earned by travel wins; they are not
        // added. Travel 9 with spacing 4 gives 2.25, rounded to 2, which beats a minimum of 1. The
        // limit is tested before the cast because a double too large for the integer type has no
        // defined result.
        const double byDistance = std::nearbyint(static_cast<double>(movedDistance) / emitSpacing);
        if (byDistance > static_cast<double>(attempts))
            attempts = byDistance >= static_cast<double>(kUnlimited) ? kUnlimited : static_cast<int64_t>(byDistance);
    }

    if ((flags & kEmitting) != 0 && ((flags & kNeedsCarrier) == 0 || carrier)) {
        // Spawning follows the sprite loop, so a new sprite keeps its starting state until the
        // next tick. The index counts attempts that passed the chance, even if the behaviour then
        // refuses the sprite, and starts at 0 each tick.
        int32_t passed = 0;
        for (int64_t i = 0; i < attempts; ++i) {
            if (sprites.Count() >= maxSprites)
                break;
            // The remainder is 0 to 99, so a chance of 100 passes every time and 0 not once.
            if (static_cast<int32_t>(GetIsaacRandom().Next() % 100u) < emitChance) {
                const int32_t index = passed++;
                Spawn(index);
            }
        }
        // With a chance above 50, a tick in which each roll failed still gets one spawn. The room
        // check is repeated because Spawn itself does not look at maxSprites.
        if (passed == 0 && emitChance > 50 && attempts > 0 && sprites.Count() < maxSprites)
            Spawn(0);
    }

    bounds.centre = CVector3::Scale(CVector3::Add(spriteBoundsMin, spriteBoundsMax), 0.5f);
    bounds.SetBox(CVector3::Subtract(spriteBoundsMin, bounds.centre),
                  CVector3::Subtract(spriteBoundsMax, bounds.centre));

    const bool alive = !sprites.Empty();
    int result = 0;
    // With a carrier, emitting or having sprites keeps the effect going and kKeepAlive is not
    // consulted; without one, kKeepAlive takes the place of kEmitting. A sprite marked dead in
    // this update is still listed and counts.
    if (carrier)
        result = ((flags & kEmitting) != 0 || alive) ? 1 : 0;
    else
        result = ((flags & kKeepAlive) != 0 || alive) ? 1 : 0;
    // This may be the last reference and send the effect back to its pool, so the answer is worked
    // out beforehand and no field is read afterwards.
    if (held)
        Release();
    return result;
}

bool CParticle::Spawn(int32_t index) {
    CParticleManager* manager = GetManager();
    if (!manager)
        return false;
    SParticleSprite* sprite = manager->AllocSprite();
    // The behaviour fills the record before it is listed. If it answers 0, the record goes
    // straight back to the manager and was at no time part of the live list.
    if (!initSprite || initSprite(*this, *sprite, index) == 0) {
        manager->FreeSprite(sprite);
        return false;
    }
    AddSprite(*sprite);
    return true;
}

bool CParticle::Read(CStream& /*stream*/) {
    return true;
}

void CParticle::Write(CStream& /*stream*/) {}

void CParticle::Reset() {
    // Comes first because the sprites can only be handed back while they are still listed. The
    // flags word and the reference count are not touched by Reset.
    ReturnAllSprites();
    carrier = nullptr;
    localPosition = {};
    worldPosition = {};
    localOrientation = {};
    worldOrientation = {};
    lastEmitterPos = {};
    movement = {};
    sideAxis = {};
    pathNormal = {};
    movedDistance = 0.0f;
    emitChance = 0;
    minEmitPerTick = 0;
    emitSpacing = 1000.0f;
    maxSprites = 0;
    frameCount = 0;
    atlasColumns = 0;
    param = 10000;
    hiddenDraws = 0;
    spriteLife = -1;
    emitBoxMin = {};
    emitBoxMax = {};
    paramA = 1.0f;
    paramB = 0.0f;
    paramC = 0.0f;
    paramD = 1.0f;
    paramE = 1.0f;
    paramF = 0.0f;
    paramG = 0.0f;
    paramH = 1.0f;
    counter = 0;
    target = {};
    carrierPart = 0;
    driftDirection = {};
    driftLevel = 0.0f;
    additive = 0;
    anchors.clear();
    spriteBoundsMin = {};
    spriteBoundsMax = {};
    bounds.Clear();
    frames.clear();
    initSprite = nullptr;
    updateSprite = nullptr;
    updateAnchor = nullptr;
    texture.Reset();
}

void CParticle::ReturnAllSprites() {
    CParticleManager* manager = GetManager();
    // PopFront unlinks each sprite before the manager receives it. Without a manager the sprites
    // are only unlinked.
    while (SParticleSprite* sprite = sprites.PopFront())
        if (manager)
            manager->FreeSprite(sprite);
}

void CParticle::SetCarrier(CObject3D* object) {
    // Passing null to an effect without a carrier still refreshes lastEmitterPos, so a
    // localPosition changed beforehand is not taken for travel and filled with sprites.
    if (object == carrier) {
        if (!object)
            lastEmitterPos = localPosition;
        return;
    }
    // The old carrier's reference may be the last one: hold the effect
    // until the change is complete.
    const bool held = refCount > 0;
    if (held)
        ++refCount;
    if (CObject3D* old = carrier) {
        // Only detaching to nothing turns the offset into a world point. On a change of carrier,
        // localPosition stays an offset and is applied to the new one.
        if (!object)
            localPosition = CVector3::Add(GetCarrierPoint(old), localPosition);
        // Cleared before the call, so that anything reached from RemoveParticle already sees the
        // effect as detached.
        carrier = nullptr;
        old->RemoveParticle(this);
    }
    carrier = object;
    if (object) {
        // GetCarrierPoint below may read the object's bounds and does not update them itself.
        object->UpdateBounds();
        object->AddParticle(this);
        lastEmitterPos = GetCarrierPoint(object);
    } else {
        lastEmitterPos = localPosition;
    }
    if (held)
        Release();
}

void CParticle::Stop() {
    // With both bits gone and no carrier, only the remaining sprites keep the effect going.
    // SetCarrier comes last because it can drop the last reference.
    flags &= ~(kEmitting | kKeepAlive);
    SetCarrier(nullptr);
}

void CParticle::StopImmediately() {
    // The sprites go back first, since Stop may let go of the effect.
    ReturnAllSprites();
    Stop();
}

void CParticle::StopEmission() {
    flags &= ~kEmitting;
    flags |= kKeepAlive;
}

void CParticle::StartEmission() {
    flags |= kEmitting | kKeepAlive;
}

// Sprites already live keep their size and place. Spacing grows with the effect: scaled by 2, a
// spacing of 4 becomes 8, and travel of 16 earns 2 attempts instead of 4.
void CParticle::Scale(float factor) {
    emitBoxMin = CVector3::Scale(emitBoxMin, factor);
    emitBoxMax = CVector3::Scale(emitBoxMax, factor);
    paramA *= factor;
    paramB *= factor;
    paramH *= factor;
    emitSpacing *= factor;
}

CVector3 CParticle::GetWorldPosition() const {
    if (!carrier)
        return localPosition;
    return CVector3::Add(GetCarrierPoint(carrier), localPosition);
}

CVector3 CParticle::GetCarrierPoint(const CObject3D* object) const {
    if (!object)
        return {};
    if ((flags & kUsesCarrierPart) == 0)
        return object->localPosition;
    // Part 0 is the unit's launch point and 1 to 12 pick a figure by name. Other part numbers, and
    // objects that are not units, fall through to a point above the object.
    if (object->GetClassId() == EClassId::Unit && carrierPart >= 0 && carrierPart <= 12) {
        static constexpr const char* kPartNames[13] = {nullptr, "hd",     "hd",     "lh2",    "rh2",    "ll2",   "rl2",
                                                       "bd",    "body00", "body01", "body02", "body03", "body04"};
        if (carrierPart == 0)
            return static_cast<CUnit*>(const_cast<CObject3D*>(object))->GetLaunchPoint();
        CVector3 point = GetNamedPartPoint(object, kPartNames[carrierPart]);
        // Parts 1 and 2 name the same figure; part 2 sits one unit higher.
        if (carrierPart == 2)
            point.z += 1.0f;
        return point;
    }
    const CBoundingVolume& box = object->bounds;
    // With SphereValid set, the height comes from the radius: a radius of 2 puts the point 3.2
    // above the object's position. Otherwise the box's full height is used.
    const float height = (box.flags & CBoundingVolume::SphereValid) != 0 ? kCarrierHeightPerRadius * box.radius
                                                                         : box.boxMax.z - box.boxMin.z;
    return {object->localPosition.x, object->localPosition.y, object->localPosition.z + height};
}

CVector3 CParticle::GetNamedPartPoint(const CObject3D* object, const char* name) const {
    if (!object)
        return {};
    const CFigure* figure = object->FindFigureByPrefix(name);
    // The first search accepts a name that merely begins with the text, while the fallback asks
    // for "bd" itself.
    if (!figure)
        figure = object->FindFigure("bd");
    if (!figure)
        return {object->localPosition.x, object->localPosition.y, object->localPosition.z + object->bounds.boxMax.z};
    CVector3 point;
    object->GetFigurePosition(point, figure);
    return point;
}

CVector3 CParticle::GetCarrierBounds(float& radius) const {
    if (!carrier) {
        radius = 0.1f;
        return {};
    }
    // Brings the bounds up to date before they are read. Without a valid sphere the radius is half
    // the box's diagonal: a box of 2 by 2 by 1 has diagonal 3 and gives 1.5.
    carrier->UpdateBounds();
    const CBoundingVolume& box = carrier->bounds;
    if ((box.flags & CBoundingVolume::SphereValid) != 0)
        radius = box.radius;
    else
        radius = CVector3::Subtract(box.boxMax, box.boxMin).Length() * 0.5f;
    return {0.0f, 0.0f, box.centre.z};
}

// Because the corners start inverted, the first point becomes both of them and later points only
// push them apart.
void CParticle::WidenSpriteBounds(const CVector3& point) {
    spriteBoundsMin = {std::min(spriteBoundsMin.x, point.x), std::min(spriteBoundsMin.y, point.y),
                       std::min(spriteBoundsMin.z, point.z)};
    spriteBoundsMax = {std::max(spriteBoundsMax.x, point.x), std::max(spriteBoundsMax.y, point.y),
                       std::max(spriteBoundsMax.z, point.z)};
}

void CParticle::AddSprite(SParticleSprite& sprite) {
    sprite.dead = 0;
    // The record may come from the pool with values of an earlier life. Equal previous and current
    // values keep the sprite still in draws before its first update, instead of sliding in from an
    // old place.
    sprite.prevPosition = sprite.position;
    sprite.prevSize = sprite.size;
    sprite.prevFrame = sprite.frame;
    sprite.prevColour = sprite.colour;
    WidenSpriteBounds(sprite.position);
    sprites.PushBack(&sprite);
}

void CParticle::BuildFrames() {
    frames.clear();
    if (frameCount <= 0 || atlasColumns <= 0)
        return;
    frames.resize(static_cast<size_t>(frameCount));
    // The same step serves columns and rows, so cells are square in texture space. With 4 columns,
    // frame 5 is column 1, row 1: u runs from 0.25 to 0.5 and v from 0.75 down to 0.5, each drawn
    // in by the inset.
    const float step = 1.0f / static_cast<float>(atlasColumns);
    for (int32_t i = 0; i < frameCount; ++i) {
        const float c = static_cast<float>(i % atlasColumns);
        const float r = static_cast<float>(i / atlasColumns);
        SSpriteFrame& frame = frames[static_cast<size_t>(i)];
        frame.uStart = c * step + kFrameInset;
        frame.vStart = 1.0f - (r * step + kFrameInset);
        frame.uEnd = (c + 1.0f) * step - kFrameInset;
        frame.vEnd = 1.0f - ((r + 1.0f) * step - kFrameInset);
    }
}

int CParticle::Draw(CVisualizator3D& renderer) {
    // An empty effect answers success before the view test, so it neither adds to hiddenDraws nor
    // clears it.
    const int32_t count = sprites.Count();
    if (count == 0)
        return 1;
    if (renderer.pipeline) {
        if (renderer.pipeline->ClassifyVolume(bounds) == CTLPipeline::kVolumeOutside) {
            ++hiddenDraws;
            return 1;
        }
    }
    hiddenDraws = 0;

    // Stays 1, the current state, when the world is not a client world. The clamp keeps sprites
    // between their two saved states.
    float t = 1.0f;
    if (const auto* client = dynamic_cast<const CWorldClient*>(GetWorld()))
        t = client->GetInterpolationFraction();
    t = std::clamp(t, 0.0f, 1.0f);

    SDrawArrays& arrays = DrawArrays();
    arrays.Fit(static_cast<size_t>(count));
    const float s = 1.0f - t;
    size_t i = 0;
    // Static because a look keeps a pointer to its frame, which must still be valid when
    // DrawSprites reads it after the loop.
    static constexpr SSpriteFrame kNoFrame{};
    for (const SParticleSprite* sprite = sprites.First(); sprite; sprite = sprite->next, ++i) {
        SSpriteCentre& centre = arrays.centres[i];
        centre.x = sprite->prevPosition.x * s + sprite->position.x * t;
        centre.y = sprite->prevPosition.y * s + sprite->position.y * t;
        centre.z = sprite->prevPosition.z * s + sprite->position.z * t;
        centre.size = sprite->prevSize * s + sprite->size * t;
        SSpriteLook& look = arrays.looks[i];
        look.diffuse = BlendColour(sprite->prevColour, sprite->colour, t);
        // A behaviour's frame outside the atlas draws the nearest frame that exists.
        const SSpriteFrame& frame =
            frames.empty() ? kNoFrame
                           : frames[static_cast<size_t>(
                                 std::clamp(sprite->prevFrame, 0, static_cast<int32_t>(frames.size()) - 1))];
        // Points into frames, so that vector must not be rebuilt before DrawSprites returns. The
        // four floats are read from uStart onwards, which the size check near the top supports.
        look.texCoords = &frame.uStart;
    }

    if (texture)
        texture.Load();
    if (renderer.SetTexture(0, texture.Get()) == 0)
        return 0;
    return renderer.DrawSprites(additive != 0, count, arrays.centres.data(), arrays.looks.data()) != 0 ? 1 : 0;
}

// The cast is unchecked, so an owner has to be a CParticleManager. No owner gives null, which the
// sprite code here tests for before using it.
CParticleManager* CParticle::GetManager() const {
    return static_cast<CParticleManager*>(GetOwner());
}

float CParticle::Random(float low, float high) {
    return GetIsaacRandom().NextBetween(low, high);
}

uint32_t CParticle::RandomBelow(uint32_t n) {
    // A remainder by zero is undefined, so n of 0 answers 0 without drawing a number. Otherwise a
    // draw of 17 with n 5 gives 2.
    return n == 0 ? 0u : GetIsaacRandom().Next() % n;
}
