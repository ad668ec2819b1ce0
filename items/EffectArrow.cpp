/*
 * Flies a missile whose look and sound come from three embedded effects. The arrow's own fields
 * are the ones replicated and saved; Start copies them into the parts, and UpdateParts afterwards
 * passes on just the new place. An update runs through ReadUpdate, LaunchPlace and FinishRead into
 * Start. The parts need the arrow's owner to find a world, so AdoptParts comes before they start
 * and Reset detaches them again.
 */
#include "items/EffectArrow.h"

#include "net/Stream.h"
#include "net/StreamVector.h"
#include "world/World.h"

namespace {

// A light must move to be redrawn as the arrow flies; this drift is too small to see.
constexpr CVector3 kLightDrift{0.0001f, 0.0f, 0.0f};

} // namespace

void CEffectArrow::Reset() {
    CEffectMissile::Reset();
    // The parts are reset while they still have their owner, because without it they could no
    // longer find the world their client objects belong to. The owner pointers are cleared
    // afterwards.
    particlePart.Reset();
    lightPart.Reset();
    soundPart.Reset();
    particlePart.SetOwner(nullptr);
    lightPart.SetOwner(nullptr);
    soundPart.SetOwner(nullptr);
    soundName.clear();
    lightColour = {};
    lightRadius = 0.0f;
    particleKind = 0;
    particleScale = 1.0f;
    launcherKey = -1;
}

// Repeated on every Start, since Reset leaves the parts without an owner and a pooled arrow is
// used again.
void CEffectArrow::AdoptParts() {
    particlePart.SetOwner(GetOwner());
    lightPart.SetOwner(GetOwner());
    soundPart.SetOwner(GetOwner());
}

int CEffectArrow::Segment() {
    return Fly();
}

void CEffectArrow::UpdateParts() {
    particlePart.SetPosition(localPosition);
    lightPart.SetPosition(localPosition);
    soundPart.SetPosition(localPosition);
    // The argument 1 marks the parts as known copies, so they follow the arrow instead of being
    // made anew. Their settings stay as Start last set them.
    particlePart.Start(1);
    lightPart.Start(1);
    soundPart.Start(1);
}

void CEffectArrow::Start(int32_t existing) {
    // Owner, place and settings must all be in the parts before their own Start calls at the end,
    // which work from those fields.
    AdoptParts();
    particlePart.SetPosition(localPosition);
    lightPart.SetPosition(localPosition);
    soundPart.SetPosition(localPosition);

    particlePart.particleKind = particleKind;
    particlePart.scale = particleScale;
    // The trail starts with the copy: an emitter made now must not be run
    // ahead as if it had burnt since tick 0.
    if (existing == 0)
        if (const CWorld* world = GetWorld())
            particlePart.startTick = world->tickCounter;

    lightPart.colour = lightColour;
    lightPart.radius = lightRadius;
    // SetVelocity also recomputes the light's moving flag: 0.0001 is not zero, so it becomes 1
    // even though the arrow places the light itself.
    lightPart.SetVelocity(kLightDrift);
    lightPart.lightFlags = kLightFlags;
    lightPart.SetChanged();

    soundPart.SetSoundName(soundName);
    soundPart.minimumRadius = 0.0f;
    soundPart.maximumRadius = kSoundRadius;
    soundPart.loop = 1;
    soundPart.highPriority = 0;

    particlePart.Start(existing);
    lightPart.Start(existing);
    soundPart.Start(existing);
}

void CEffectArrow::WriteUpdate(CDeltaStream& stream) {
    // The velocity sent heads for where the target is now. Only a server
    // aims here: a client encodes nothing but its reset state, which must
    // match the server's bit for bit.
    if (CWorld* world = GetWorld(); world && world->IsServer())
        Aim();
    // ReadUpdate takes the fields in exactly this order and width. The hit flag is not sent; it
    // appears in saves alone.
    stream.Write(&targetKey, 4);
    stream.Write(&launcherKey, 4);
    stream.WriteString(soundName);
    stream.WriteHalfVector(lightColour);
    stream.WriteHalfFloat(lightRadius);
    stream.Write(&particleKind, 4);
    stream.WriteHalfFloat(particleScale);
    stream.WritePosition(localPosition);
    stream.WriteHalfVector(velocity);
    stream.Write(&launched, 1);
}

int32_t CEffectArrow::ReadUpdate(int32_t existing, CDeltaStream& stream) {
    // Cleared first, so the flag of an earlier record cannot survive if this one delivers no byte
    // for it.
    launched = 0;
    stream.Read(&targetKey, 4);
    stream.Read(&launcherKey, 4);
    stream.ReadString(soundName);
    stream.ReadHalfVector(lightColour);
    lightRadius = stream.ReadHalfFloat();
    // Kept so that a refused kind can be put back. The other fields read so far stay replaced even
    // when the record fails.
    const int32_t previousKind = particleKind;
    stream.Read(&particleKind, 4);
    particleScale = stream.ReadHalfFloat();
    CVector3 position;
    stream.ReadPosition(position);
    stream.ReadHalfVector(velocity);
    stream.Read(&launched, 1);
    RecomputeMoving();
    // A kind the client's particle manager cannot make fails the record.
    if (!CEffectParticle::IsParticleKind(particleKind)) {
        particleKind = previousKind;
        return 0;
    }
    // FinishRead makes the same test, but its arguments are evaluated before the call. Testing
    // here keeps LaunchPlace from working on a record that did not end exactly.
    if (!stream.IsAtEnd())
        return 0;
    // The arrow is placed where LaunchPlace says for this launcher, not directly at the position
    // in the record.
    return FinishRead(existing, stream, LaunchPlace(launcherKey, position));
}

void CEffectArrow::Write(CStream& stream) {
    WriteVector(stream, localPosition);
    stream.WriteInt32(targetKey);
    WriteVector(stream, velocity);
    stream.WriteInt32(hit);
    stream.Write(soundName.c_str(), static_cast<int32_t>(soundName.size()) + 1);
    WriteVector(stream, lightColour);
    stream.WriteFloat(lightRadius);
    stream.WriteInt32(particleKind);
    stream.WriteFloat(particleScale);
    stream.WriteInt32(launcherKey);
    stream.WriteUInt8(launched);
}

bool CEffectArrow::Read(CStream& stream) {
    const CVector3 position = ReadVector(stream);
    const int32_t readTarget = stream.ReadInt32();
    const CVector3 readVelocity = ReadVector(stream);
    const int32_t readHit = stream.ReadInt32();
    std::string readSound = CStream::ReadString(stream);
    const CVector3 readColour = ReadVector(stream);
    const float readRadius = stream.ReadFloat();
    const int32_t readKind = stream.ReadInt32();
    const float readScale = stream.ReadFloat();
    // Older data keeps the current values of these two: version 66 skips both reads, version 67
    // makes them. Reading them from older data would consume bytes that belong to whatever
    // follows.
    int32_t readLauncher = launcherKey;
    uint8_t readLaunched = launched;
    if (stream.dataVersion >= kLauncherVersion) {
        readLauncher = stream.ReadInt32();
        readLaunched = stream.ReadUInt8();
    }
    // The same kind test as in an update, made before the first member changes, so a refused save
    // leaves the arrow as it was.
    if (!stream.good || !CEffectParticle::IsParticleKind(readKind))
        return false;
    SetPosition(position);
    targetKey = readTarget;
    velocity = readVelocity;
    // The moving flag is not saved; it is derived again from the velocity just loaded.
    RecomputeMoving();
    hit = readHit;
    soundName = std::move(readSound);
    lightColour = readColour;
    lightRadius = readRadius;
    particleKind = readKind;
    particleScale = readScale;
    launcherKey = readLauncher;
    launched = readLaunched;
    return true;
}
