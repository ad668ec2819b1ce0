// The spell visual's controller: its state machine, its saved record, the
// effects it makes and lets go, its hits and its footprint in the AI map.
// What each spell kind does with them is in SpellVisual_Strikes.cpp and
// SpellVisual_Kinds.cpp.

#include "items/SpellVisual.h"

#include "ai/AIMap.h"
#include "ai/CombatActionList.h"
#include "ai/Footprint.h"
#include "items/EffectLightning.h"
#include "items/EffectManager.h"
#include "items/EffectArrow.h"
#include "items/EffectParticle.h"
#include "items/EffectPointLight.h"
#include "items/EffectSound.h"
#include "items/EffectSoundSeq.h"
#include "items/EffectWall.h"
#include "items/SpellDatabase.h"
#include "net/Stream.h"
#include "net/StreamVector.h"
#include "rules/UnitServer.h"
#include "server/WorldServer.h"
#include "world/MapObjectManager.h"
#include "world/Unit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

// Ratios of a cast's strength to its prototype's, within which its effects grow.
constexpr float kLeastRatio = 1.0f;
constexpr float kLargestRatio = 8.0f;
// Together with the offset this gives factors from 0.8 at ratio 1 to about 1.79 at ratio 8, so
// even an unimproved spell is drawn at 0.8.
constexpr float kGrowthExponent = 0.33f;
constexpr float kGrowthOffset = 0.2f;
// A lasting spell hits once every this many ticks and shares its power out over them.
constexpr float kHitInterval = 4.0f;
// How far from the line of a wall or a bolt a unit is still caught.
constexpr float kLineReach = 0.5f;
// Width of the danger footprint along a fire wall.
constexpr float kWallFootprintHalfWidth = 0.5f;
// A bolt ends this far up its target's box.
constexpr float kBoltTargetHeight = 1.2f;
// Applied by CreateLightning; CreateBolt passes its strength on unchanged.
constexpr float kBoltStrengthFactor = 5.0f;

float Grown(float ratio) {
    // A ratio that is not a number grows nothing, as a ratio of 1.
    const float held = ratio > kLeastRatio ? std::min(ratio, kLargestRatio) : kLeastRatio;
    // A ratio of 3 gives about 1.44 - 0.2 = 1.24: effects grow far more slowly than the strength
    // behind them.
    return std::pow(held, kGrowthExponent) - kGrowthOffset;
}

// The damage kind a spell kind hurts with, and whether its hits take the
// victim's death flag; -1 for kinds that hurt nobody.
struct SKindHit {
    // Index into the shares of a hit record; a negative value makes BuildHitRecord leave the
    // damage at 0.
    int32_t damageKind;
    // Goes into the attackKind of the hit record.
    int32_t deathFlag;
};
// Kinds 0 and 6 both hurt with damage kind 3 and differ in the flag alone. A new spell kind that
// should hurt needs a case here, or its hits carry no damage.
SKindHit GetKindHit(int32_t kind) {
    switch (kind) {
    case 0:
    case 3:
    case 40:
        return {3, 0};
    case 1:
    case 4:
    case 41:
        return {5, 0};
    case 2:
        return {4, 0};
    case 6:
    case 39:
        return {3, 1};
    case 5:
    case 8:
        return {4, 1};
    case 7:
        return {5, 1};
    default:
        return {-1, 0};
    }
}

// The top of an object's box above its centre.
float BoxTop(const CMapObject& object) {
    // Without the flag the corners are not to be used, and the object counts as having no height.
    if (!(object.bounds.flags & CBoundingVolume::BoxValid))
        return 0.0f;
    // Half the height of the box: a box 2 high answers 1.
    return (object.bounds.boxMax.z - object.bounds.boxMin.z) * 0.5f;
}

// The pattern with its "%i" replaced by the number; a pattern without one is kept whole.
std::string FormatNumbered(const std::string& pattern, int32_t number) {
    const size_t at = pattern.find("%i");
    if (at == std::string::npos)
        return pattern;
    // Cut and joined by hand, not printed through a format, so other percent signs stay plain
    // text. "hit%i" with 3 gives "hit3"; only the first "%i" is replaced.
    return pattern.substr(0, at) + std::to_string(number) + pattern.substr(at + 2);
}

// Compares bit patterns and not values: a NaN equals its own copy, while 0 and -0 differ. That is
// what a test for an exact copy needs.
bool SameBits(const CVector3& a, const CVector3& b) {
    return std::bit_cast<uint32_t>(a.x) == std::bit_cast<uint32_t>(b.x) &&
           std::bit_cast<uint32_t>(a.y) == std::bit_cast<uint32_t>(b.y) &&
           std::bit_cast<uint32_t>(a.z) == std::bit_cast<uint32_t>(b.z);
}

std::string Describe(const CVector3& v) {
    char text[96];
    std::snprintf(text, sizeof text, "(%g, %g, %g)", v.x, v.y, v.z);
    return text;
}

} // namespace

// The release calls into the world when a footprint or an effect is still held, so the world has
// to outlive the visual.
CSpellVisual::~CSpellVisual() {
    ReleaseEverything();
}

void CSpellVisual::ReleaseEverything() {
    if (footprintFlag)
        SetFootprint(GetKind(), false);
    Let(mainEffect);
    Let(soundEffect);
    Let(lightEffect);
    caster.Clear();
    target.Clear();
}

// Copies the spell, so the caller's may go afterwards. No effect is made here; that waits for the
// first Segment, which finds StateStart.
void CSpellVisual::Init(CWorldServer* newWorld, const CSpell& castSpell, CMapObject* castBy, const CVector3& at,
                        CMapObject* aimedAt, const CVector3& aimPoint, int32_t flag) {
    castSpell.CopyTo(spell);
    world = newWorld;
    point = at;
    caster.Set(castBy);
    target.Set(aimedAt);
    targetPoint = aimPoint;
    castFlag = flag;
    state = StateStart;
}

// One step of the state machine: answers 1 while the visual has work left and 0 once it is
// finished or has no world. The kind is read once and picks the behaviour of whichever state runs.
int CSpellVisual::Segment() {
    if (!world)
        return 0;
    const int32_t kind = GetKind();
    switch (state) {
    case StateStart:
        // Hits name the caster as attacker unless the flag is set again after this.
        flags &= ~kFlagNoAttacker;
        Start(kind);
        // Has to follow Start: SetFootprint does nothing without a main effect, and for kinds 6
        // and 7 it takes the shape from that effect.
        SetFootprint(kind, true);
        return 1;
    case StateUpdate:
        Update(kind);
        return 1;
    case StateEnd:
        End(kind);
        return 1;
    default:
        // Finished, and any state a damaged record may hold.
        SetFootprint(kind, false);
        // The roles are empty after this, so a further call changes nothing and answers 0 again.
        Let(mainEffect);
        Let(soundEffect);
        Let(lightEffect);
        return 0;
    }
}

// Losing the target answers 0 and leaves the link alone. Losing the caster just drops the link:
// the visual goes on without an attacker and launches from its own point. The target is tested
// first, so an object that is both answers 0.
int CSpellVisual::ForgetObject(const CBaseObject* object) {
    if (!object)
        return 1;
    if (target.Get() == object)
        return 0;
    if (caster.Get() == object)
        caster.Clear();
    return 1;
}

// ---- Saved record -------------------------------------------------------------------------

void CSpellVisual::Save(CStream& stream) const {
    // The order and widths of these fields must match Load and add up to kRecordSize. The point
    // goes out here and again at the end, which gives Load its check of the layout.
    WriteVector(stream, point);
    caster.Write(stream);
    target.Write(stream);
    WriteVector(stream, targetPoint);
    stream.WriteInt32(state);
    const_cast<CSpell&>(spell).Write(stream);
    // Written on its own behind the spell; Load puts it back with SetKindWord after reading the
    // spell.
    stream.WriteUInt32(spell.GetKindWord());
    mainEffect.Write(stream);
    soundEffect.Write(stream);
    lightEffect.Write(stream);
    stream.WriteInt32(timer);
    stream.WriteInt32(flags);
    WriteVector(stream, point);
}

// Everything is read into locals first, and the members change once the whole record has been
// accepted. A failed load thus leaves the visual as it was, apart from loadError.
bool CSpellVisual::Load(CStream& stream, CWorldServer* newWorld) {
    loadError.clear();
    const int32_t start = stream.GetPosition();
    // Marks the stream bad as well, so whoever reads on from it can see that the record failed.
    auto fail = [&](const std::string& problem) {
        loadError = "spell visual at byte " + std::to_string(start) + ": " + problem;
        stream.good = 0;
        return false;
    };
    if (!newWorld)
        return fail("no server world to load it into");
    // Taken in 64 bits so the subtraction cannot overflow. It may be negative, which the message
    // shows as 0.
    const int64_t left = int64_t{stream.GetLength()} - start;
    if (!stream.good || left < kRecordSize)
        return fail("expected " + std::to_string(kRecordSize) + " bytes, found " +
                    std::to_string(std::max<int64_t>(left, 0)));

    // Both copies of the point are written together: a record whose copies
    // differ was written in some other layout and would be misread. Checked
    // first, so that such a record is named for what it is.
    const CVector3 readPoint = ReadVector(stream);
    stream.Seek(start + kRecordSize - kPointSize);
    const CVector3 pointAgain = ReadVector(stream);
    if (!SameBits(readPoint, pointAgain))
        return fail("its point " + Describe(readPoint) + " and the copy at its end " + Describe(pointAgain) +
                    " differ: not a spell visual record of this layout");
    // Back to just behind the first copy of the point, where the caster's key begins.
    stream.Seek(start + kPointSize);

    // Links are stored as keys. They stay plain numbers until the record is accepted and are
    // turned into objects below.
    const int32_t casterKey = stream.ReadInt32();
    const int32_t targetKey = stream.ReadInt32();
    const CVector3 readTargetPoint = ReadVector(stream);
    const int32_t readState = stream.ReadInt32();
    CSpell readSpell;
    if (!readSpell.Read(stream))
        return fail(readSpell.GetReadError());
    readSpell.SetKindWord(stream.ReadUInt32());
    std::array<int32_t, 3> effectKeys{};
    for (int32_t& key : effectKeys)
        key = stream.ReadInt32();
    const int32_t readTimer = stream.ReadInt32();
    const int32_t readFlags = stream.ReadInt32();
    // Reads past the closing copy, compared already, so that the stream ends up behind the record
    // for the next reader.
    ReadVector(stream);
    if (!stream.good)
        return fail("cut short");

    // Nothing below can fail, so the members may be overwritten from here on.
    world = newWorld;
    point = readPoint;
    targetPoint = readTargetPoint;
    state = readState;
    readSpell.CopyTo(spell);
    timer = readTimer;
    flags = readFlags;
    CMapObjectManager* objects = world->GetMapObjectManager();
    // The key -1 means no object. A key that finds nothing, or an object of another class, leaves
    // the link empty and is not an error, so the map objects have to be in their manager before
    // this runs.
    auto findObject = [objects](int32_t key) {
        return key == -1 || !objects ? nullptr : dynamic_cast<CMapObject*>(objects->FindInstant(key));
    };
    caster.Set(findObject(casterKey));
    target.Set(findObject(targetKey));
    CEffectManager* effects = world->GetEffectManager();
    // The same rule for effects: they must be loaded before the visuals that hold them.
    auto findEffect = [effects](int32_t key) {
        return key == -1 || !effects ? nullptr : dynamic_cast<CEffect*>(effects->FindInstant(key));
    };
    mainEffect.Set(findEffect(effectKeys[0]));
    soundEffect.Set(findEffect(effectKeys[1]));
    lightEffect.Set(findEffect(effectKeys[2]));
    // The footprint is not in the record but made anew. This comes last because it needs the
    // world, the point, the spell and the main effect.
    SetFootprint(GetKind(), true);
    return true;
}

// ---- Values of the spell ----------------------------------------------------------------

float CSpellVisual::GetSizeFactor() const {
    const SSpellPrototype* prototype = GetPrototype();
    // The test for zero avoids a division by it; without a usable prototype the ratio is 1 and the
    // factor 0.8.
    const float ratio = prototype && prototype->power != 0.0f ? GetPower() / prototype->power : 1.0f;
    return Grown(ratio);
}

float CSpellVisual::GetAreaFactor() const {
    const SSpellPrototype* prototype = GetPrototype();
    const float radius = GetRadius();
    // The prototype holds an area and the spell a radius, so the radius is turned back into a
    // disc's area first. Radius 2 gives 12.57; against a prototype area of 6.28 the ratio is 2 and
    // the factor about 1.06.
    const float ratio =
        prototype && prototype->area != 0.0f ? std::numbers::pi_v<float> * radius * radius / prototype->area : 1.0f;
    return Grown(ratio);
}

CVector3 CSpellVisual::GetLightColour() const {
    const SSpellPrototype* prototype = GetPrototype();
    if (!prototype)
        return {};
    return {prototype->lightColour[0], prototype->lightColour[1], prototype->lightColour[2]};
}

float CSpellVisual::GetLightRadius() const {
    const SSpellPrototype* prototype = GetPrototype();
    return prototype ? prototype->lightRadius : 0.0f;
}

CVector3 CSpellVisual::GetRisingVelocity() const {
    const SSpellPrototype* prototype = GetPrototype();
    const float rise = prototype ? prototype->lightRiseTime : 0.0f;
    // Climbs one light radius in the rise time: radius 6 and time 3 give 2 upwards. Times below 1
    // count as 1, which also keeps a zero out of the division.
    return {0.0f, 0.0f, GetLightRadius() / std::max(1.0f, rise)};
}

CMapObject* CSpellVisual::GetTarget() const {
    return dynamic_cast<CMapObject*>(target.Get());
}

CMapObject* CSpellVisual::GetCaster() const {
    return dynamic_cast<CMapObject*>(caster.Get());
}

CUnit* CSpellVisual::GetTargetUnit() const {
    return target.GetUnit();
}

CUnit* CSpellVisual::GetCasterUnit() const {
    return caster.GetUnit();
}

CVector3 CSpellVisual::GetLaunchPoint() const {
    CMapObject* from = GetCaster();
    // A caster that is gone, or was never there, leaves the visual's own point to start from.
    return from ? from->GetEffectPoint() : point;
}

// ---- Effects ----------------------------------------------------------------------------------

CEffect* CSpellVisual::MakeEffect(int32_t classId) const {
    CEffectManager* effects = world ? world->GetEffectManager() : nullptr;
    // Null without a world or an effect manager, or when the new object is not an effect; the
    // Create functions below then answer null too. The effect is registered but not yet updated,
    // so it can be set up before Enter.
    return effects ? dynamic_cast<CEffect*>(effects->RegisterInstant(static_cast<ETypeID>(classId), -1)) : nullptr;
}

void CSpellVisual::Enter(CEffect* effect) const {
    if (world && effect)
        world->AddToUpdate(effect);
}

void CSpellVisual::Hold(CObjectPtr& role, CEffect* effect) {
    // Without this test, holding the same effect again would let it go first and take it out of
    // the update.
    if (role.Get() == effect)
        return;
    // A role holds one effect at a time, so the former one leaves the update before it is
    // replaced.
    Let(role);
    role.Set(effect);
}

void CSpellVisual::Let(CObjectPtr& role) {
    if (!role)
        return;
    // Must come before Clear, which loses the key. Without a world there is no update to leave,
    // and just the link is dropped.
    if (world)
        world->RemoveFromUpdate(role.GetKey());
    role.Clear();
}

void CSpellVisual::RemoveMainEffect() {
    Let(mainEffect);
}

void CSpellVisual::RemoveSoundEffect() {
    Let(soundEffect);
}

void CSpellVisual::RemoveLightEffect() {
    Let(lightEffect);
}

void CSpellVisual::SetMainEffect(CEffect* effect) {
    // A null effect empties the role and lets the held one go.
    Hold(mainEffect, effect);
}

CEffect* CSpellVisual::CreateMissile(const CVector3& start, CMapObject* aimedAt, int32_t particleKind,
                                     float particleScale, const std::string& soundName, const CVector3& colour,
                                     float lightRadius) {
    auto* arrow = dynamic_cast<CEffectArrow*>(MakeEffect(static_cast<int32_t>(EClassId::EffectArrow)));
    if (!arrow)
        return nullptr;
    arrow->SetPosition(start);
    // The arrow is given its target as a key, not a pointer, with -1 for none.
    arrow->SetTarget(aimedAt ? aimedAt->GetKey() : -1);
    arrow->particleKind = particleKind;
    arrow->particleScale = particleScale;
    arrow->soundName = soundName;
    arrow->lightColour = colour;
    arrow->lightRadius = lightRadius;
    // Without a caster the arrow keeps its own defaults for both launch fields.
    if (CMapObject* from = GetCaster()) {
        arrow->launched = 1;
        arrow->launcherKey = from->GetKey();
    }
    Enter(arrow);
    Hold(mainEffect, arrow);
    return arrow;
}

CEffectParticle* CSpellVisual::CreateParticle(bool main, int32_t particleKind, const CVector3& position, float scale,
                                              float firstParam, const CVector3& velocity, CMapObject* carrier) {
    // These two particle kinds need the wall class. The cast below to CEffectParticle requires
    // that class to derive from it, and SetFootprint later looks for a CEffectWall in the main
    // role.
    const bool wall = particleKind == kFireWallParticle || particleKind == kLinkParticle;
    const EClassId classId = wall ? EClassId::EffectWall : EClassId::EffectParticle;
    auto* particle = dynamic_cast<CEffectParticle*>(MakeEffect(static_cast<int32_t>(classId)));
    if (!particle)
        return nullptr;
    particle->SetPosition(position);
    particle->particleKind = particleKind;
    particle->SetScale(scale);
    // Just the first parameter is set; the second is passed back as it stands.
    particle->SetParams(firstParam, particle->secondParam);
    particle->SetVelocity(velocity);
    if (carrier)
        particle->AttachToObject(carrier->GetKey());
    Enter(particle);
    // A particle that is not the main one is not linked to the visual, so letting the roles go
    // does not touch it.
    if (main)
        Hold(mainEffect, particle);
    return particle;
}

CEffect* CSpellVisual::CreateLightning(const CVector3& start, CMapObject* aimedAt, CMapObject* castBy, float strength,
                                       int32_t boltKind) {
    if (!aimedAt || !world)
        return nullptr;
    auto* bolt = dynamic_cast<CEffectLightning*>(MakeEffect(static_cast<int32_t>(EClassId::EffectLightning)));
    if (!bolt)
        return nullptr;
    const CVector3& at = aimedAt->localPosition;
    // The end is measured from the terrain, not from the target's own height. BoxTop is half the
    // box, so a box 2 high is struck 1.2 above the ground, and a target without a valid box at
    // ground level.
    const CVector3 end{at.x, at.y, world->GetTerrainHeight(at.x, at.y) + kBoltTargetHeight * BoxTop(*aimedAt)};
    bolt->SetEnds(start, end, strength * kBoltStrengthFactor);
    bolt->SetObjects(castBy ? castBy->GetKey() : -1, aimedAt->GetKey());
    bolt->SetKind(boltKind);
    Enter(bolt);
    Hold(mainEffect, bolt);
    return bolt;
}

CEffect* CSpellVisual::CreateBolt(const CVector3& start, const CVector3& end, float strength) {
    auto* bolt = dynamic_cast<CEffectLightning*>(MakeEffect(static_cast<int32_t>(EClassId::EffectLightning)));
    if (!bolt)
        return nullptr;
    // Runs between two fixed points: no objects are named to the effect, and its kind keeps its
    // default.
    bolt->SetEnds(start, end, strength);
    Enter(bolt);
    SetMainEffect(bolt);
    return bolt;
}

CEffect* CSpellVisual::CreateSound(bool loop, const std::string& name, const CVector3& position,
                                   const CVector3& velocity, float minimumRadius, float maximumRadius) {
    auto* sound = dynamic_cast<CEffectSound*>(MakeEffect(static_cast<int32_t>(EClassId::EffectSound)));
    if (!sound)
        return nullptr;
    sound->SetPosition(position);
    sound->highPriority = 1;
    sound->SetSoundName(name);
    sound->minimumRadius = minimumRadius;
    sound->maximumRadius = maximumRadius;
    sound->loop = loop ? 1 : 0;
    sound->SetVelocity(velocity);
    Enter(sound);
    // A looping sound takes the sound role, replacing the one before it, so it can be stopped
    // later. A sound played once is not held, and the visual has no further hold on it.
    if (loop)
        Hold(soundEffect, sound);
    return sound;
}

CEffect* CSpellVisual::CreateSoundSequence(const CVector3& position, const CVector3& velocity,
                                           const std::string& leadIn, const std::string& pattern, int32_t count,
                                           float minimumRadius, float maximumRadius) {
    auto* sequence = dynamic_cast<CEffectSoundSeq*>(MakeEffect(static_cast<int32_t>(EClassId::EffectSoundSeq)));
    if (!sequence)
        return nullptr;
    sequence->SetPosition(position);
    sequence->highPriority = 1;
    sequence->leadIn = leadIn;
    sequence->fileNames.clear();
    // A count of 0 or less plays the pattern itself as the single name. With "step%i" and 3 the
    // list is "step1", "step2", "step3".
    if (count <= 0)
        sequence->fileNames.push_back(pattern);
    else
        for (int32_t number = 1; number <= count; ++number)
            sequence->fileNames.push_back(FormatNumbered(pattern, number));
    sequence->minimumRadius = minimumRadius;
    sequence->maximumRadius = maximumRadius;
    sequence->SetVelocity(velocity);
    Enter(sequence);
    // Shares the role with looping sounds, so starting a sequence ends such a sound, and the other
    // way round.
    Hold(soundEffect, sequence);
    return sequence;
}

CEffect* CSpellVisual::CreateLight(const CVector3& position, const CVector3& colour, float radius,
                                   const CVector3& velocity) {
    auto* light = dynamic_cast<CEffectPointLight*>(MakeEffect(static_cast<int32_t>(EClassId::EffectPointLight)));
    if (!light)
        return nullptr;
    light->SetPosition(position);
    light->colour = colour;
    light->radius = radius;
    light->lightFlags = kLightFlags;
    light->SetVelocity(velocity);
    Enter(light);
    // One light at a time: a new one takes the former out of the update.
    Hold(lightEffect, light);
    return light;
}

// ---- Hits -------------------------------------------------------------------------------------

CHitRecord CSpellVisual::BuildHitRecord() const {
    // Starts from a record without damage, which is what kinds that hurt nobody keep, and fills in
    // the damage for the others.
    CHitRecord record;
    record.shares.fill(0.0f);
    record.weaponValue = 0;
    record.attackValue = CHitRecord::kDecided;
    record.damage = 0.0f;
    record.armorFactor = 1.0f;
    record.bodyPart = CHitRecord::kAnyPart;
    record.attackKind = 0;
    record.power = 1.0f;
    const SKindHit hit = GetKindHit(GetKind());
    if (hit.damageKind >= 0) {
        // The whole damage goes to one damage kind.
        record.shares[static_cast<size_t>(hit.damageKind)] = 1.0f;
        record.damage = GetPower();
        record.attackKind = hit.deathFlag;
    }
    const int32_t duration = GetDuration();
    if (duration > 1) {
        // With power 100 and a duration of 40 ticks the share is 4 / 40 = 0.1: each hit does 10,
        // and ten hits, one every 4 ticks, add up to 100. The armour factor is cut by the same
        // share. Durations of 0 and 1 keep the full power in one hit.
        const float share = kHitInterval / static_cast<float>(duration);
        record.armorFactor = share;
        record.damage *= share;
    }
    return record;
}

// Asked by HitArea and HitLine for each unit they find; HitObject does not ask it.
bool CSpellVisual::IsAffected(const CUnit& unit) {
    return !IsProtectedUnit(unit);
}

void CSpellVisual::HitObject(CHitRecord& record, CMapObject* object) {
    if (!object)
        return;
    CMapObject* castBy = GetCaster();
    // The caster decides who may be hit; when the caster is gone this test is skipped and the hit
    // goes through.
    if (castBy && !spell.IsAllowedTarget(castBy, object))
        return;
    CMapObject* attacker = (flags & kFlagNoAttacker) ? nullptr : castBy;
    // The caster is credited with what the hit does, whether or not it is named as attacker.
    if (auto* unit = dynamic_cast<CUnit*>(object))
        if (auto* half = dynamic_cast<CUnitServer*>(unit->GetUnitSpecific())) {
            // The server half takes the credited unit as an extra argument, so it goes before the
            // object's own TakeHit, which serves objects without such a half.
            half->TakeHit(record, attacker, GetCasterUnit());
            return;
        }
    object->TakeHit(record, attacker, 0);
}

namespace {

// The units within the radius of the centre, each held while the hits run:
// a hit may end a unit's life, and a script answering it may take units out.
std::vector<CObjectPtr> HeldUnitsAround(CWorldServer& world, const CVector3& centre, float radius) {
    std::vector<CMapObject*> found;
    world.GetObjectGrid().FindInRadius(centre, found, radius);
    // The raw pointers are turned into held links before any hit runs, while all of them are still
    // valid.
    std::vector<CObjectPtr> held;
    held.reserve(found.size());
    for (CMapObject* object : found)
        held.emplace_back(object);
    return held;
}

} // namespace

void CSpellVisual::HitArea() {
    if (!world)
        return;
    const CHitRecord record = BuildHitRecord();
    for (const CObjectPtr& held : HeldUnitsAround(*world, point, GetRadius())) {
        CUnit* unit = held.GetUnit();
        // Tested at the unit's turn and not when the list is made, since an earlier hit of this
        // same loop may have removed it.
        if (!unit || (unit->flags & ObjectFlagRemoved) || !IsAffected(*unit))
            continue;
        // HitObject takes the record by a reference that can be written to, so each unit gets a
        // fresh copy and none sees what an earlier hit changed.
        CHitRecord copy = record;
        HitObject(copy, unit);
    }
}

// Hits units close to the line through the point along the direction. The line runs both ways from
// the point and ends where the radius does; heights are ignored.
void CSpellVisual::HitLine(const CVector3& direction) {
    if (!world)
        return;
    const CHitRecord record = BuildHitRecord();
    const float length = std::hypot(direction.x, direction.y);
    for (const CObjectPtr& held : HeldUnitsAround(*world, point, GetRadius())) {
        CUnit* unit = held.GetUnit();
        if (!unit || (unit->flags & ObjectFlagRemoved) || !IsAffected(*unit))
            continue;
        const float dx = unit->localPosition.x - point.x;
        const float dy = unit->localPosition.y - point.y;
        // Without a direction the line is only its point.
        const float away = length > 0.0f ? std::fabs(dx * direction.y - dy * direction.x) / length : std::hypot(dx, dy);
        if (away > kLineReach)
            continue;
        CHitRecord copy = record;
        HitObject(copy, unit);
    }
}

// ---- Footprint --------------------------------------------------------------------------------

void CSpellVisual::SetFootprint(int32_t kind, bool on) {
    // Enters or withdraws the visual's area in the AI map. The flag tells whether the map holds
    // it, so repeated calls in either direction neither add it twice nor remove it twice.
    if (!world)
        return;
    CAIMap& map = world->GetAIMap();
    if (!on) {
        // The list that went in comes out, whatever the visual holds now.
        if (footprintFlag)
            map.RemoveAreaFootprint(footprint);
        footprint.Clear();
        footprintFlag = 0;
        return;
    }
    // Without a main effect nothing is entered and the flag stays 0, so a later call can still do
    // it.
    if (footprintFlag || !mainEffect)
        return;
    footprint.Clear();
    switch (kind) {
    case 6: {
        auto* wall = dynamic_cast<CEffectWall*>(mainEffect.Get());
        // Leaving here keeps the flag at 0, so nothing will be removed that was not added.
        if (!wall)
            return;
        footprint.MakeHalfDisc(map, point, kWallFootprintHalfWidth, wall->wallVector);
        break;
    }
    case 7: {
        auto* bolt = dynamic_cast<CEffectLightning*>(mainEffect.Get());
        if (!bolt)
            return;
        // The vector is half the way from start to end: a bolt from (0, 0) to (6, 0) gives (3, 0).
        footprint.MakeHalfDisc(map, point, kWallFootprintHalfWidth,
                               CVector3::Scale(CVector3::Subtract(bolt->endPoint, bolt->startPoint), 0.5f));
        break;
    }
    case 8:
    case 39:
        // Covers the same radius around the point that HitArea searches.
        footprint.MakeDisc(map, point, GetRadius());
        break;
    default:
        // Other kinds leave no mark in the AI map.
        return;
    }
    // The footprint stays in the member after this, because the same one has to be handed back for
    // its removal.
    map.AddAreaFootprint(world->tickCounter, footprint);
    footprintFlag = 1;
}
