// Playing acknowledgement lines: which list an event kind reads for a unit,
// the weapon sounds some kinds play, and the hand-over of the chosen line to
// the unit's client companion. Reads the unit, its sound prototype and the
// client world's context bits; never changes the tables.

#include "audio/AcksDatabase.h"

#include "audio/SoundManager.h"
#include "client/UnitClientSpecific.h"
#include "client/WorldClient.h"
#include "core/NamedValues.h"
#include "models/AnimationSystem2.h"
#include "rules/UnitDatabase.h"
#include "world/Unit.h"

namespace {

// Walking, running and idling: a situation line only interrupts a unit at ease.
constexpr uint32_t kSituationAnimationKinds[] = {0x100000, 0x140000, 0x180000};

// A unit with no animation system or no current entry counts as not at ease, so it gives no
// situation line.
bool AtEase(const CUnit& unit) {
    const CAnimationSystem2* animation = unit.GetAnimationSystem();
    const SAnimationEntry* entry = animation ? animation->GetCurrent() : nullptr;
    if (!entry)
        return false;
    // The masked bits are compared as one value, not tested singly: a code of 0x140003 gives
    // 0x140000 and matches, while 0x1C0000 matches none although it contains the bits of all
    // three.
    const uint32_t kind = entry->code & CAcksDatabase::kAnimationKindMask;
    for (uint32_t allowed : kSituationAnimationKinds)
        if (kind == allowed)
            return true;
    return false;
}

} // namespace

int32_t CAcksDatabase::AdjustKind(const CUnit& unit, int32_t kind) {
    if (!IsNameId(unit.GetKey()) || (unit.posture != 0 && unit.posture != 1))
        return kind;
    // Kind 6 is left out and keeps its own list. Kind 3, for example, becomes 39 and so reads the
    // list of tag 43 instead of 13.
    if ((kind >= 0 && kind <= 5) || (kind >= 7 && kind <= 10))
        return kKindLowOrder;
    if ((kind >= 11 && kind <= 19) || kind == 29)
        return kKindLowAction;
    return kind;
}

const AckList* CAcksDatabase::FindList(const CUnit& unit, int32_t kind) const {
    const SUnitPrototype* prototype = unit.GetSoundPrototype();
    // This range check also guards the index into kPrototypeKindTags below.
    if (!prototype || kind < 0 || kind >= kKindCount)
        return nullptr;
    // The highest kinds are tested first, since 46 and up would also pass the order-table test
    // below.
    if (kind >= kFirstModelKind) {
        const SAckModelRecord* record = FindModelRecord(prototype->name);
        if (!record) {
            // The model's row is only a fallback: a row under the prototype's own name wins even
            // when its list is empty.
            const SUnitModel* model = GetUnitDatabase().GetModelOf(*prototype);
            record = model ? FindModelRecord(model->name) : nullptr;
        }
        // Kind 48 gives tag 10 + 48 - 46 = 12, the row's third list.
        return record ? record->ListOfTag(SAckModelRecord::kFirstListTag + kind - kFirstModelKind) : nullptr;
    }
    // Kinds 42 and 43 fall here too and find no list: named lines are asked by name.
    if (kind >= kKindByName) {
        const SAckOrderRecord* record = FindOrderRecord(prototype->name);
        // Kind 45 gives tag 11; kind 42 gives tag 8, below the first list tag, so ListOfTag
        // answers null.
        return record ? record->ListOfTag(SAckOrderRecord::kFirstListTag + kind - kFirstOrderKind) : nullptr;
    }
    const uint8_t tag = kPrototypeKindTags[static_cast<size_t>(kind)];
    if (tag == 0)
        return nullptr;
    const SAckPrototypeRecord* record = FindPrototypeRecord(prototype->name);
    return record ? record->ListOfTag(tag) : nullptr;
}

const SAckEntry* CAcksDatabase::PlayAck(CUnit* unit, int32_t kind) {
    if (!unit)
        return nullptr;
    // Handled before the sound prototype is looked at, so a unit without one can still be
    // silenced.
    if (kind == kKindStop) {
        if (auto* half = dynamic_cast<CUnitClientSpecific*>(unit->GetUnitSpecific()))
            half->StopVoices();
        return nullptr;
    }
    kind = AdjustKind(*unit, kind);
    if (!unit->GetSoundPrototype())
        return nullptr;
    // The crash sound does not depend on a line being found: it plays even if the list is missing
    // or the draw picks nothing.
    if (kind == kKindArmourBroken || kind == kKindWeaponBroken)
        PlayWeaponSound(*unit, kCrashSound);
    if (kind == kKindArmourWorn || kind == kKindWeaponWorn) {
        PlayWeaponSound(*unit, kTimeCrashSound);
        return nullptr;
    }
    const AckList* list = FindList(*unit, kind);
    if (!list)
        return nullptr;
    const SAckEntry* entry = nullptr;
    if (kind == kKindSituation) {
        if (!AtEase(*unit))
            return nullptr;
        const uint32_t mask = static_cast<uint32_t>(GetWorldClient().GetAcknowledgementFlags(*unit));
        entry = ChooseEntry(*list, &mask);
    } else {
        entry = ChooseEntry(*list, nullptr);
    }
    if (entry)
        Queue(*unit, *entry, kind);
    // The answer points into the tables, so replacing them invalidates it. It is also given when
    // the unit has no client companion and nothing was queued.
    return entry;
}

const SAckEntry* CAcksDatabase::PlayAckByName(CUnit* unit, std::string_view lineName, bool talking) {
    const SUnitPrototype* prototype = unit ? unit->GetSoundPrototype() : nullptr;
    const SAckPrototypeRecord* record = prototype ? FindPrototypeRecord(prototype->name) : nullptr;
    if (!record)
        return nullptr;
    // No threshold is drawn here, so a line of chance 0 plays too, and among equal names the
    // earlier entry wins.
    for (const SAckEntry& entry : record->GetNamedList()) {
        if (entry.name == lineName) {
            Queue(*unit, entry, talking ? kKindByNameTalking : kKindByName);
            return &entry;
        }
    }
    return nullptr;
}

void CAcksDatabase::Queue(CUnit& unit, const SAckEntry& entry, int32_t kind) {
    // The kind is the one left by AdjustKind, so a crouching hero's kind 3 is queued as 39.
    if (auto* half = dynamic_cast<CUnitClientSpecific*>(unit.GetUnitSpecific()))
        half->QueueVoice(SVoice{kind, entry.sampleName}, kind);
}

CSoundManager& CAcksDatabase::Sounds() const {
    return soundManager ? *soundManager : GetSoundManager();
}

// Goes straight to the sound manager, so a unit without a client companion is heard as well.
void CAcksDatabase::PlayWeaponSound(const CUnit& unit, const char* sampleName) const {
    SSound3DParams params;
    params.sampleName = sampleName;
    params.priority = 0;
    params.position = unit.localPosition;
    params.minRadius = kWeaponSoundNear;
    params.maxRadius = kWeaponSoundFar;
    params.loop = false;
    params.voice = false;
    Sounds().PlaySound3D(params);
}
