/*
 * Holds a map object's placement, morph, vitals and spell effects and carries them to saved states
 * and to network updates. Write and Read handle the saved state, while WriteUpdate and ReadUpdate
 * exchange the same data in channels; each pair must keep the same field order. Changes are marked
 * through SetChanged, and StoreUpdateReference or WriteUpdateToBlock later writes the channels out
 * and clears the changed flag. Hits, death and state are passed to the companion object in
 * specific, which is counted and points back at its host. Without a companion these calls give
 * neutral answers, and saving or loading fails.
 */
#include "world/MapObject.h"

#include "app/LogChannel.h"
#include "core/FatalError.h"
#include "core/Trace.h"
#include "net/DeltaStream.h"
#include "net/MemoryStream.h"
#include "net/Stream.h"
#include "rules/UnitStats.h"
#include "world/MapObjectManager.h"
#include "world/MapObjectServer.h"
#include "world/MapObjectSpecific.h"
#include "world/World.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

// The update carries the effect count in one byte.
constexpr size_t kMaxSentEffects = 255;

// The kinds that UpdateSpellEffects turns into morph changes. A kind added there has to be added
// here too, or AddSpellEffect will not recompute the morph for it.
bool ChangesSize(uint8_t kind) {
    return kind == 29 || kind == 30 || kind == 37 || kind == 38;
}

void WriteText(CStream& stream, const std::string& text) {
    // The closing zero is written as well, so "abc" takes 4 bytes and an empty text 1.
    stream.Write(text.c_str(), static_cast<int32_t>(text.size() + 1));
}

void WriteFloats(CStream& stream, const float* values, int count) {
    for (int i = 0; i < count; ++i)
        stream.WriteFloat(values[i]);
}

// The 24 bytes of a packed vitals record, little-endian, field by field.
using PackedBytes = std::array<uint8_t, CUnitVitalsPacked::kRecordSize>;

// Low byte first whatever the host's order: 0x1234 is stored as 34 12.
void PutU16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

uint16_t GetU16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

// Protection i lies at byte 10 + 2 * i, so index 3 takes bytes 16 and 17. FromBytes must use the
// same offsets. Negative values pass through uint16_t and come back unchanged: -1 travels as FFFF.
PackedBytes ToBytes(const CUnitVitalsPacked& packed) {
    PackedBytes bytes{};
    PutU16(&bytes[0], packed.leading);
    PutU16(&bytes[2], static_cast<uint16_t>(packed.health));
    PutU16(&bytes[4], static_cast<uint16_t>(packed.maxHealth));
    PutU16(&bytes[6], static_cast<uint16_t>(packed.mana));
    PutU16(&bytes[8], static_cast<uint16_t>(packed.maxMana));
    for (size_t i = 0; i < packed.protection.size(); ++i)
        PutU16(&bytes[10 + 2 * i], static_cast<uint16_t>(packed.protection[i]));
    return bytes;
}

CUnitVitalsPacked FromBytes(const PackedBytes& bytes) {
    CUnitVitalsPacked packed;
    packed.leading = GetU16(&bytes[0]);
    packed.health = static_cast<int16_t>(GetU16(&bytes[2]));
    packed.maxHealth = static_cast<int16_t>(GetU16(&bytes[4]));
    packed.mana = static_cast<int16_t>(GetU16(&bytes[6]));
    packed.maxMana = static_cast<int16_t>(GetU16(&bytes[8]));
    for (size_t i = 0; i < packed.protection.size(); ++i)
        packed.protection[i] = static_cast<int16_t>(GetU16(&bytes[10 + 2 * i]));
    return packed;
}

// Floats as little-endian bytes, so a delta block never depends on the host's layout.
template <size_t N> std::array<uint8_t, 4 * N> FloatBytes(const float (&values)[N]) {
    std::array<uint8_t, 4 * N> bytes{};
    for (size_t i = 0; i < N; ++i) {
        uint32_t word = 0;
        // Copies the bit pattern without converting the value: 1.0f is 0x3F800000 and is stored as
        // 00 00 80 3F.
        std::memcpy(&word, &values[i], 4);
        for (size_t b = 0; b < 4; ++b)
            bytes[4 * i + b] = static_cast<uint8_t>(word >> (8 * b));
    }
    return bytes;
}

template <size_t N> void BytesToFloats(const std::array<uint8_t, 4 * N>& bytes, float (&values)[N]) {
    for (size_t i = 0; i < N; ++i) {
        uint32_t word = 0;
        for (size_t b = 0; b < 4; ++b)
            word |= static_cast<uint32_t>(bytes[4 * i + b]) << (8 * b);
        std::memcpy(&values[i], &word, 4);
    }
}

// The array goes out as one block of 4 * N bytes, 12 for a position and 16 for an orientation.
// ReadFloatBlock has to be called with an array of the same length.
template <size_t N> void WriteFloatBlock(CDeltaStream& channel, const float (&values)[N]) {
    const auto bytes = FloatBytes(values);
    channel.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

template <size_t N> void ReadFloatBlock(CDeltaStream& channel, float (&values)[N]) {
    std::array<uint8_t, 4 * N> bytes{};
    channel.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    BytesToFloats(bytes, values);
}

// False if even one value is infinite or not a number.
template <size_t N> bool AllFinite(const float (&values)[N]) {
    return std::all_of(std::begin(values), std::end(values), [](float value) { return std::isfinite(value); });
}

} // namespace

CMapObject::CMapObject() : updateBlock(std::make_unique<CDeltaUpdateBlock>()) {
    SetUpdateChannelCount(kBaseChannelCount);
}

CMapObject::~CMapObject() {
    if (specific) {
        // The companion may be held by others and outlive this object, so its back pointer is
        // cleared before the reference is given back.
        specific->host = nullptr;
        ReleaseAndClear(specific);
    }
}

// Puts the object back to a fresh state, so that nothing from an earlier use stays behind: no
// companion, no effects, no name, zero base morph and the base number of update channels.
int CMapObject::Create() {
    CObject3D::Create();
    SetSpecific(nullptr);
    vitals.Clear();
    motionFactor = 1.0f;
    SetUpdateChannelCount(kBaseChannelCount);
    updateStamp = -1;
    effects.clear();
    effects.shrink_to_fit();
    checkCountdown = 5;
    name.clear();
    baseMorph[0] = baseMorph[1] = baseMorph[2] = 0.0f;
    return 1;
}

void CMapObject::Destroy() {
    // The effects and the companion are let go while the base object is still whole.
    effects.clear();
    SetSpecific(nullptr);
    CObject3D::Destroy();
}

int CMapObject::Segment() {
    if (specific)
        specific->Segment();
    return 1;
}

void CMapObject::SetUpdateChannelCount(int32_t count) {
    updateBlock->SetChannelCount(count);
    updateBlock->Reset();
}

// ---- Saved state ----

void SActiveEffect::Write(CStream& stream) const {
    // The tag is left out of the saved form; only the network update carries it.
    stream.WriteUInt8(kind);
    stream.WriteUInt8(intensity);
    stream.WriteInt32(value);
    stream.WriteFloat(power);
    stream.WriteFloat(radius);
}

void SActiveEffect::Read(CStream& stream) {
    kind = stream.ReadUInt8();
    intensity = stream.ReadUInt8();
    value = stream.ReadInt32();
    power = stream.ReadFloat();
    radius = stream.ReadFloat();
    // Not in the saved bytes, so it is set here and no old value stays in a reused entry.
    tag = 0;
}

void CMapObject::Write(CStream& stream) {
    if (!specific) {
        // A state without its companion part could never be read back.
        stream.good = 0;
        return;
    }
    // The companion's part comes first, and Read takes it back first.
    specific->Write(stream);
    stream.WriteFloat(motionFactor);
    stream.WriteFloat(localPosition.x);
    stream.WriteFloat(localPosition.y);
    stream.WriteFloat(localPosition.z);
    stream.WriteFloat(localOrientation.w);
    stream.WriteFloat(localOrientation.x);
    stream.WriteFloat(localOrientation.y);
    stream.WriteFloat(localOrientation.z);
    WriteText(stream, modelName);
    WriteFloats(stream, morphParams, 3);
    // The saved count has 32 bits, so all effects are kept, unlike in the network update with its
    // limit of 255.
    stream.WriteInt32(static_cast<int32_t>(effects.size()));
    for (const SActiveEffect& effect : effects)
        effect.Write(stream);
    stream.WriteUInt32(flags);
    WriteText(stream, name);
    // Stands last because Read takes it only from states of kBaseMorphVersion on.
    WriteFloats(stream, baseMorph, 3);
}

bool CMapObject::Read(CStream& stream) {
    if (!specific) {
        stream.good = 0;
        return false;
    }
    if (!specific->Read(stream) || !stream.good)
        return false;

    // The rest is read aside first: a state cut short changes nothing of ours.
    const float readMotion = stream.ReadFloat();
    CVector3 position;
    position.x = stream.ReadFloat();
    position.y = stream.ReadFloat();
    position.z = stream.ReadFloat();
    CQuaternion orientation;
    orientation.w = stream.ReadFloat();
    orientation.x = stream.ReadFloat();
    orientation.y = stream.ReadFloat();
    orientation.z = stream.ReadFloat();
    std::string readModel = CStream::ReadString(stream);
    float readMorph[3];
    for (float& value : readMorph)
        value = stream.ReadFloat();
    const int32_t count = stream.ReadInt32();
    // Tested before the count is used, since a failed read leaves no meaningful number in it.
    if (!stream.good)
        return false;
    const int64_t left = static_cast<int64_t>(stream.GetLength()) - stream.GetPosition();
    // Checked against the bytes left before memory is taken, so a damaged count cannot ask for a
    // huge array. The product is formed in 64 bits, where a large count cannot overflow.
    if (count < 0 || static_cast<int64_t>(count) * SActiveEffect::kSavedSize > left) {
        stream.good = 0;
        return false;
    }
    std::vector<SActiveEffect> readEffects(static_cast<size_t>(count));
    for (SActiveEffect& effect : readEffects)
        effect.Read(stream);
    const uint32_t readFlags = stream.ReadUInt32();
    std::string readName = CStream::ReadString(stream);
    // Starts from the current base morph, which therefore stays as it is when an older state
    // carries none.
    float readBase[3] = {baseMorph[0], baseMorph[1], baseMorph[2]};
    if (stream.dataVersion >= kBaseMorphVersion) {
        for (float& value : readBase)
            value = stream.ReadFloat();
    }
    if (!stream.good)
        return false;

    // Reached only when every read has succeeded; from here on the values are just moved into
    // place.
    motionFactor = readMotion;
    localPosition = position;
    localOrientation = orientation;
    // Only the name: the caller rebuilds the figures.
    modelName = std::move(readModel);
    std::copy(std::begin(readMorph), std::end(readMorph), morphParams);
    effects = std::move(readEffects);
    flags = readFlags;
    name = std::move(readName);
    std::copy(std::begin(readBase), std::end(readBase), baseMorph);
    return true;
}

// ---- Companions ----

void CMapObject::AttachSpecific(CBaseObject* companion) {
    // The kind is tested before the cast. A companion of another kind, or null, goes on to the
    // base class, and one of this kind that fails the cast leaves the current companion in place.
    if (companion && companion->GetKind() == kMapSpecificKind) {
        if (auto* mapCompanion = dynamic_cast<CMapObjectSpecific*>(companion))
            SetSpecific(mapCompanion);
        return;
    }
    CObject3D::AttachSpecific(companion);
}

// Swaps the companion, taking a reference on the new one before giving up the old. The early
// return matters: attaching the same companion again would otherwise run through to the end and
// leave its host null.
void CMapObject::SetSpecific(CMapObjectSpecific* companion) {
    if (companion == specific)
        return;
    if (companion) {
        ++companion->refCount;
        companion->host = this;
    }
    CMapObjectSpecific* old = specific;
    specific = companion;
    if (old) {
        // Cleared before Release, as the old companion lives on if someone else holds it.
        old->host = nullptr;
        old->Release();
    }
}

CMapObjectServer* CMapObject::GetServerSpecific() const {
    // The class id is tested first, which makes the static_cast valid. Callers take null as "no
    // server side here" and do nothing.
    if (!specific || specific->GetClassId() != EClassId::MapObjectServer)
        return nullptr;
    return static_cast<CMapObjectServer*>(specific);
}

// ---- Vitals and the companion's answers ----

int CMapObject::TakeHit(CHitRecord& hit, CMapObject* attacker, int32_t /*value*/) {
    return specific ? specific->TakeHit(hit, attacker) : 0;
}

int CMapObject::PackVitals() {
    CMapObjectServer* server = GetServerSpecific();
    if (!server)
        return 0;
    // The full vitals live in the server companion, while the object's own copy is the packed form
    // that WriteUpdate sends. Without a server companion that copy stays as it was.
    server->vitals.Pack(vitals);
    return 1;
}

void CMapObject::ApplyPrototype(const std::string& prototypeName) {
    // The owning map-object manager fills the vitals. Without characteristics
    // it gives an unknown prototype the map-object defaults and answers 1; a
    // known one needs a characteristics block, which a plain map object then drops.
    CUnitVitals filled;
    // If the owner is no map-object manager, these cleared vitals are what gets packed.
    filled.Clear();
    if (auto* manager = dynamic_cast<CMapObjectManager*>(GetOwner())) {
        if (!manager->FillFromPrototype(&filled, nullptr, prototypeName)) {
            CUnitStats scratch;
            manager->FillFromPrototype(&filled, &scratch, prototypeName);
        }
    }
    filled.Pack(vitals);
}

void CMapObject::SetVitals(const CUnitVitals& newVitals) {
    if (CMapObjectServer* server = GetServerSpecific())
        server->SetVitals(newVitals);
}

void CMapObject::ClearVitalsKinds() {
    if (CMapObjectServer* server = GetServerSpecific()) {
        // Zeroes only the base of each protection; the rest of the pair and the other vitals are
        // left alone.
        for (CUnitVitals::SProtection& pair : server->vitals.protection)
            pair.base = 0.0f;
    }
}

int CMapObject::IsDead() {
    // An object without a companion counts as not dead.
    return specific ? specific->IsDead() : 0;
}

bool CMapObject::ApplyScience(CMapObject* /*opener*/, int32_t /*value*/) {
    Trace("Science is applied on wrong object");
    return false;
}

void CMapObject::GetUsePoints(std::vector<CVector3>& points, float /*value*/) {
    points.clear();
}

void CMapObject::SetState(int32_t value) {
    if (specific)
        specific->SetState(value);
}

// Only exactly 0 and exactly 1 map to themselves; any other value, such as 0.5 or -1, gives state
// 2.
void CMapObject::SetStateFromFloat(float value) {
    if (value == 0.0f)
        SetState(0);
    else if (value == 1.0f)
        SetState(1);
    else
        SetState(2);
}

// ---- Placement ----

void CMapObject::PlaceOnGround(float dz) {
    CWorld* world = GetWorld();
    // Sampled at the current x and y, so these must be set before the call. Without a world the
    // ground counts as 0.
    const float ground = world ? world->GetTerrainHeight(localPosition.x, localPosition.y) : 0.0f;
    localPosition.z = ground + dz;
}

CVector3 CMapObject::GetEffectPoint() {
    CVector3 point{localPosition.x + bounds.centre.x, localPosition.y + bounds.centre.y,
                   localPosition.z + bounds.centre.z};
    CWorld* world = GetWorld();
    // Sampled under the centre of the bounds, which need not lie over the object's own position.
    const float ground = world ? world->GetTerrainHeight(point.x, point.y) : 0.0f;
    point.z = ground + point.z;
    return point;
}

// ---- Spell effects ----

int CMapObject::HasSpellEffect(uint8_t effectKind) const {
    // The answer is 1 or 0 however many effects of the kind there are, and UpdateSpellEffects
    // subtracts such answers from each other.
    for (const SActiveEffect& effect : effects) {
        if (effect.kind == effectKind)
            return 1;
    }
    return 0;
}

float CMapObject::GetSpellEffectPower(uint8_t effectKind) const {
    // The strongest effect counts, not the sum: powers 2 and 5 give 5. With no effect of the kind,
    // or only negative powers, the answer is 0.
    float strongest = 0.0f;
    for (const SActiveEffect& effect : effects) {
        if (effect.kind == effectKind && effect.power > strongest)
            strongest = effect.power;
    }
    return strongest;
}

// Adds the effect even if one of its kind is already there. The list is extended first, because
// the steps after it work from the effects now present.
void CMapObject::AddSpellEffect(const SActiveEffect& effect) {
    effects.push_back(effect);
    SetChanged(UpdateChannelEffects);
    const bool sizeChange = ChangesSize(effect.kind);
    RecalculateStats(sizeChange);
    if (effect.kind == 25 || effect.kind == 28)
        SetHeld(true);
    OnEffectsChanged();
    // Other kinds leave the morph alone, so its channel is not marked for them.
    if (sizeChange)
        UpdateSpellEffects();
}

void CMapObject::ClearSpellEffects() {
    effects.clear();
    effects.shrink_to_fit();
    SetChanged(UpdateChannelEffects);
    // The cleared effects are not examined for size kinds, so a size change is always reported,
    // and the hold is lifted whether or not one was set.
    RecalculateStats(true);
    SetHeld(false);
    UpdateSpellEffects();
}

void CMapObject::ResetMorphParams() {
    // UpdateSpellEffects starts from the base each time; otherwise every call would add its change
    // on top of the last one.
    std::copy(std::begin(baseMorph), std::end(baseMorph), morphParams);
}

void CMapObject::UpdateSpellEffects() {
    ResetMorphParams();
    // Each difference is -1, 0 or 1, as opposite kinds cancel out. When b is not 0, all three
    // parameters move by 0.4 * (a + b): kinds 29 and 37 together add 0.8, while 30 and 37 leave
    // the base. When only a counts, the middle parameter stays, and the last one stays too for
    // kNarrowSizeKind. Results stop at 0: a base of 0.5 with kinds 30 and 38 would be -0.3 and
    // becomes 0.
    const int a = HasSpellEffect(29) - HasSpellEffect(30);
    const int b = HasSpellEffect(37) - HasSpellEffect(38);
    if (b != 0) {
        if (a + b != 0) {
            const float d = 0.4f * static_cast<float>(a + b);
            for (float& parameter : morphParams)
                parameter = std::max(0.0f, parameter + d);
        }
    } else if (a != 0) {
        const float d = 0.4f * static_cast<float>(a);
        morphParams[0] = std::max(0.0f, morphParams[0] + d);
        if (kind != kNarrowSizeKind)
            morphParams[2] = std::max(0.0f, morphParams[2] + d);
    }
    SetChanged(UpdateChannelMorph);
}

// ---- Update channels ----

const CBoundingVolume& CMapObject::GetBodyPart(const std::string& partName) const {
    // A missing part ends the program, so callers get a valid reference and have nothing to test.
    const int32_t index = FindPartIndex(partName);
    if (index < 0 || index >= parts.GetSize())
        ReportFatalError("Bodypart \"%s\" for object \"%s\" not found\n", partName.c_str(), name.c_str());
    return parts[index];
}

// Marks the one channel in the update block and the object as a whole. The stamp takes the world's
// update counter only if the object is referenced and in a world.
void CMapObject::SetChanged(int32_t channel) {
    updateBlock->MarkChanged(channel);
    flags |= ObjectFlagChanged;
    if (refCount != 0) {
        if (CWorld* world = GetWorld())
            updateStamp = world->updateCounter;
    }
}

uint16_t CMapObject::GetChangedChannels() const {
    return updateBlock->changedMask;
}

void CMapObject::StoreUpdateReference() {
    // The mode is set before WriteUpdate, which selects its channels from the block. Unlike
    // WriteUpdateToBlock this does not repack the vitals, so they go in as last packed.
    updateBlock->SetMode(0);
    WriteUpdate();
    updateBlock->Commit();
    flags &= ~static_cast<uint32_t>(ObjectFlagChanged);
}

void CMapObject::WriteUpdateToBlock() {
    // Tests bits 0 and 4 of the mask. The packing has to come before WriteUpdate, which sends the
    // packed copy and not the companion's vitals.
    if (updateBlock->changedMask & 0x11)
        PackVitals();
    updateBlock->SetMode(1);
    WriteUpdate();
    updateBlock->Commit();
    flags &= ~static_cast<uint32_t>(ObjectFlagChanged);
}

// Answers 0 for a null stream, before the block is touched, and otherwise what ReadUpdate answers.
int CMapObject::ReadUpdateFromStream(int32_t mode, CMemoryStream* stream) {
    if (!stream)
        return 0;
    updateBlock->SetReadMode(mode, *stream);
    const int result = ReadUpdate(mode);
    updateBlock->Commit();
    return result;
}

// Writes each channel the block selects; a null from SelectChannel skips that channel. Sizes and
// order within a channel must match ReadUpdate, which checks that a channel is used up exactly.
void CMapObject::WriteUpdate() {
    if (CDeltaStream* channel = updateBlock->SelectChannel(UpdateChannelVitals)) {
        const PackedBytes bytes = ToBytes(vitals);
        channel->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        channel->End();
    }
    if (CDeltaStream* channel = updateBlock->SelectChannel(UpdateChannelMorph)) {
        WriteFloatBlock(*channel, morphParams);
        channel->End();
    }
    if (CDeltaStream* channel = updateBlock->SelectChannel(UpdateChannelPlacement)) {
        const uint8_t hidden = (flags & ObjectFlagHidden) ? 1 : 0;
        channel->Write(&hidden, 1);
        const float position[3] = {localPosition.x, localPosition.y, localPosition.z};
        WriteFloatBlock(*channel, position);
        const float orientation[4] = {localOrientation.w, localOrientation.x, localOrientation.y, localOrientation.z};
        WriteFloatBlock(*channel, orientation);
        channel->End();
    }
    if (CDeltaStream* channel = updateBlock->SelectChannel(UpdateChannelEffects)) {
        // The count travels in one byte; effects past the 255th are not sent,
        // so the reader never meets more entries than the count says.
        const size_t sent = std::min(effects.size(), kMaxSentEffects);
        const uint8_t count = static_cast<uint8_t>(sent);
        channel->Write(&count, 1);
        for (size_t i = 0; i < sent; ++i) {
            const SActiveEffect& effect = effects[i];
            // Only the low 16 bits of the value travel, so 70000 arrives as 4464. Power and radius
            // are not sent at all.
            const auto low = static_cast<uint16_t>(effect.value);
            const uint8_t record[5] = {effect.kind, effect.intensity, static_cast<uint8_t>(low),
                                       static_cast<uint8_t>(low >> 8), effect.tag};
            channel->WriteRaw(record, 5);
        }
        channel->End();
    }
}

// Reads the selected channels one after another and answers 1 only if each was used up exactly and
// held finite numbers. A fault in one channel lowers the result but does not stop the reading of
// the others.
int CMapObject::ReadUpdate(int32_t mode) {
    int result = 1;
    // A morph or placement that is no finite number would go on to the
    // conversions to tiles and animation frames: it is not taken, and the
    // record's input is failed so that the record (and the link) is dropped.
    const auto refuse = [&](const char* what) {
        Log(ELogChannel::Net) << "Update of object " << key << " refused: its " << what << " is not a finite number"
                              << std::endl;
        if (updateBlock->input)
            updateBlock->input->good = 0;
        result = 0;
    };
    if (CDeltaStream* channel = updateBlock->SelectChannel(UpdateChannelVitals)) {
        // Kept so that OnHealthChanged runs when the health differs; in mode 1 it runs in any
        // case.
        const int16_t oldHealth = vitals.health;
        PackedBytes bytes{};
        channel->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
        channel->End();
        result &= channel->IsAtEnd() ? 1 : 0;
        vitals = FromBytes(bytes);
        if (vitals.health != oldHealth || mode == 1)
            OnHealthChanged();
    }
    if (CDeltaStream* channel = updateBlock->SelectChannel(UpdateChannelMorph)) {
        float morph[3] = {0.0f, 0.0f, 0.0f};
        ReadFloatBlock(*channel, morph);
        channel->End();
        result &= channel->IsAtEnd() ? 1 : 0;
        if (AllFinite(morph))
            SetMorphParams(morph[0], morph[1], morph[2]);
        else
            refuse("morph");
    }
    if (CDeltaStream* channel = updateBlock->SelectChannel(UpdateChannelPlacement)) {
        uint8_t hidden = 0;
        channel->Read(&hidden, 1);
        float position[3] = {0.0f, 0.0f, 0.0f};
        ReadFloatBlock(*channel, position);
        float orientation[4] = {1.0f, 0.0f, 0.0f, 0.0f};
        ReadFloatBlock(*channel, orientation);
        channel->End();
        result &= channel->IsAtEnd() ? 1 : 0;
        // Both parts are tested before anything is stored, so a refused placement leaves the
        // hidden flag, orientation and position as they were.
        if (!AllFinite(position) || !AllFinite(orientation)) {
            refuse("placement");
        } else {
            if (hidden)
                flags |= ObjectFlagHidden;
            else
                flags &= ~static_cast<uint32_t>(ObjectFlagHidden);
            localOrientation = CQuaternion{orientation[0], orientation[1], orientation[2], orientation[3]};
            // The world stores the position (the client moves the object between
            // its grid cells); the received height counts above the terrain.
            if (CWorld* world = GetWorld())
                world->MoveObject(this, CVector3{position[0], position[1], position[2]});
            // Must follow MoveObject, since the terrain is sampled at the new x and y. A received
            // height of 1.5 over terrain at 20 ends as 21.5.
            PlaceOnGround(localPosition.z);
        }
    }
    if (CDeltaStream* channel = updateBlock->SelectChannel(UpdateChannelEffects)) {
        uint8_t count = 0;
        channel->Read(&count, 1);
        if (count == 0) {
            effects.clear();
            effects.shrink_to_fit();
        } else {
            if (count > effects.capacity()) {
                // Grows by an eighth of the present size but at least 4, so effects arriving one
                // by one do not reallocate each time: with 2 held, room for 2 and a count of 3,
                // space for 6 is reserved.
                const size_t step = std::clamp<size_t>(effects.size() / 8, 4, 1024);
                effects.reserve(std::max<size_t>(count, effects.size() + step));
            }
            effects.resize(count);
        }
        for (SActiveEffect& effect : effects) {
            uint8_t record[5] = {0, 0, 0, 0, 0};
            channel->ReadRaw(record, 5);
            effect.value = 0;
            effect.kind = record[0];
            effect.intensity = record[1];
            // Widened without a sign, so the value read is between 0 and 65535.
            effect.value = static_cast<int32_t>(GetU16(&record[2]));
            effect.tag = record[4];
        }
        channel->End();
        result &= channel->IsAtEnd() ? 1 : 0;
        // Units are left out of this notice. For the others the companion is given 1 in mode 0 and
        // 0 in any other mode, after the whole list has been replaced.
        if (GetClassId() != EClassId::Unit && specific)
            specific->OnSpellEffectsChanged(mode == 0 ? 1 : 0);
    }
    return result;
}
