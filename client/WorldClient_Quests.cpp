// What the server's quest variables and instance lists do to the client
// world: quest variables switch named map objects (and a finished one
// sends a bird to circle the party's leader), party members leave as unit
// objects, and the item and spell instances follow the server whole or by
// key. Nothing here ends the program: a damaged instance list is logged and
// refused, and the caller drops the link.

#include "client/WorldClient.h"

#include "app/LogChannel.h"
#include "client/Object3DClientSpecific.h"
#include "ai/AIMap.h"
#include "core/AsciiCase.h"
#include "core/BaseManager.h"
#include "items/EffectManager.h"
#include "items/EffectMoshka.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "items/SpellManager.h"
#include "net/MemoryStream.h"
#include "server/Party.h"
#include "server/PartyMember.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "rules/UnitDatabase.h"
#include "world/MapObject.h"
#include "world/MapObjectManager.h"
#include "world/Unit.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>

namespace {

// The bird a quest sends over the party. It is none of the effects the
// server sends (its key would clash with theirs, and the effect manager would
// step it a second time), so the client world owns it alone: it reaches its
// world through the effect manager without being registered there, and the
// client world's last reference ends it.
class CQuestBird final : public CEffectMoshka {
public:
    explicit CQuestBird(CBaseManager* effects) { SetOwner(effects); }
    void Release() override {
        if (--refCount > 0)
            return;
        Destroy();
        delete this;
    }
};

} // namespace

// ---- Quest variables ----

std::string CWorldClient::QuestVariableName(std::string_view objectName) const {
    const std::string zoneName = ownPlayer ? ownPlayer->party.zoneName : std::string();
    std::string variable = "q." + zoneName + ".";
    variable += objectName;
    return variable;
}

void CWorldClient::SetObjectsState(std::string_view objectName, float value) {
    // Copied: a state change may take objects out of the world.
    const std::vector<CMapObject*> named = objects;
    for (CMapObject* object : named)
        if (object && object->name == objectName)
            object->SetStateFromFloat(value);
}

void CWorldClient::ApplyQuestVariables() {
    RecordCall("ApplyQuestVariables");
    const std::vector<CMapObject*> named = objects;
    for (CMapObject* object : named) {
        if (!object || object->name.empty())
            continue;
        const float value = ownPlayer ? ownPlayer->party.values.Get(QuestVariableName(object->name)) : 0.0f;
        object->SetStateFromFloat(value);
    }
}

void CWorldClient::SetQuestVariable(std::string_view name, float value) {
    {
        std::ostringstream line;
        line << "SetQuestVariable " << name << ' ' << value;
        RecordCall(line.str());
    }
    // q.zone.object names the object part; a shorter name is used whole.
    std::string_view objectName = name;
    const size_t firstDot = name.find('.');
    if (firstDot != std::string_view::npos) {
        const size_t secondDot = name.find('.', firstDot + 1);
        if (secondDot != std::string_view::npos)
            objectName = name.substr(secondDot + 1);
    }
    SetObjectsState(objectName, value);
    if (value == 2.0f && objectName.find('.') == std::string_view::npos)
        StartQuestBirds();
}

void CWorldClient::StartQuestBirds() {
    auto* bird = dynamic_cast<CEffectMoshka*>(questEffect);
    if (!bird) {
        CEffectManager* effects = GetEffectManager();
        if (!effects)
            return;
        bird = new CQuestBird(effects);
        bird->Create();
        SetQuestEffect(bird);
    }
    if (bird->unitKey != -1)
        RecordCall("StopBirds");
    bird->Reset();
    const CParty* party = ownPlayer ? &ownPlayer->party : nullptr;
    const int32_t leader = party && !party->members.empty() ? party->members.front().unitKey : -1;
    bird->Attach(leader);
    RecordCall("StartBirds " + std::to_string(leader));
}

float CWorldClient::GetLineOfSight(const CVector3& from, const CVector3& to) {
    // The client keeps no AI map of its own; in a game this program serves
    // itself the server's one holds the zone shown here.
    if (zone.mapName.empty())
        return 1.0f;
    CWorldServer& server = GetWorldServer();
    if (!EqualsNoCase(server.GetMapFile(), zone.mapName) || !EqualsNoCase(server.GetObjectFile(), zone.objectName))
        return 1.0f;
    return server.GetAIMap().LineOfSight(from, to);
}

// ---- Party objects ----

namespace {

// The parts of a hero's model; the hair follows as "hr.NN".
constexpr const char* kMemberParts[] = {"hd",  "bd",  "hp",  "lh1", "lh2", "lh3", "rh1", "rh2",
                                        "rh3", "ll1", "ll2", "ll3", "rl1", "rl2", "rl3"};
constexpr int32_t kNoHair = -1;
// Set on the client objects made for party members: the unit companion leaves their motion alone.
constexpr uint32_t kFlagMemberObject = 0x4000000;

std::vector<std::string> MemberPartNames(const SUnitPrototype* prototype) {
    std::vector<std::string> parts(std::begin(kMemberParts), std::end(kMemberParts));
    const int32_t hair = prototype ? prototype->headNumber : kNoHair;
    if (hair != kNoHair) {
        char name[32];
        std::snprintf(name, sizeof(name), "hr.%.2d", hair);
        parts.emplace_back(name);
    }
    return parts;
}

} // namespace

int32_t CWorldClient::AddMemberObjects(std::span<const CPartyMember> members, bool allArmour) {
    CMapObjectManager* manager = GetMapObjectManager();
    if (!manager)
        return 0;
    const CUnitDatabase& units = GetUnitDatabase();
    int32_t added = 0;
    for (const CPartyMember& member : members) {
        const SUnitPrototype* prototype = units.FindPrototype(member.prototypeName);
        std::vector<std::string> parts = MemberPartNames(prototype);
        // A key already in use would leave two objects behind one key.
        if (member.unitKey < 0 || manager->FindInstant(member.unitKey) || FindObject(member.unitKey))
            break;
        CBaseObject* made = manager->RegisterInstant(CMapObjectManager::kHumanoidKind, member.unitKey);
        CUnit* unit = ToUnit(made);
        if (!unit) {
            if (made && made->refCount == 0)
                manager->ReleaseInstance(made);
            break;
        }
        unit->savedValue = units.FindPrototypeIndex(member.prototypeName);
        unit->SetSoundPrototype(member.voicePrototypeName);
        unit->flags |= kFlagMemberObject;
        // Kept on the object, as for every unit that comes into view.
        unit->partNames = parts;
        if (!unit->SetModel(member.figureName, parts, 1)) {
            if (unit->refCount == 0)
                manager->ReleaseInstance(unit);
            break;
        }
        if (auto* companion = dynamic_cast<CObject3DClientSpecific*>(unit->GetSpecific3D())) {
            companion->RefreshMaterials();
            const bool secondNamed = !member.modelName2.empty() && member.modelName2 != "none";
            companion->SetTextureNames(nullptr, secondNamed ? member.modelName2.c_str() : nullptr);
        }
        unit->SetAnimation(0, "");
        unit->StopAnimation();
        unit->StoreUpdateReference();
        const auto& morph = member.prototypeFactors;
        unit->SetMorphParams(morph[0], morph[1], morph[2]);
        std::copy(morph.begin(), morph.end(), unit->baseMorph);
        unit->ResetMorphParams();

        // The unit companion wears what the unit holds: it learns the pieces
        // by their type ids, then composes its weapon and skin textures.
        unit->RemoveAllItems();
        for (CItem* weapon : member.weapons)
            unit->AddWeapon(weapon);
        if (!member.weapons.empty()) {
            unit->RefreshEquipment();
            RefreshUnitWeapons(unit->GetKey());
        }
        for (CItem* piece : member.armor)
            if (piece && (allArmour || piece->GetArmorPosition() != 0))
                if (CItem* previous = unit->EquipArmor(piece))
                    previous->Release();
        for (CItem* quick : member.quickItems)
            unit->AddQuickItem(quick);
        unit->RefreshEquipment();
        RefreshUnit(unit->GetKey());
        unit->SetName(member.name);
        AddObject(unit);
        ++added;
    }
    return added;
}

void CWorldClient::RemoveMemberObjects(std::span<const CPartyMember> members) {
    for (const CPartyMember& member : members)
        RemoveObject(member.unitKey);
}

// ---- Item and spell instances ----

bool CWorldClient::ReadInstanceList(CMemoryStream& stream, CBaseManager& manager, const char* what) {
    auto fail = [&](const std::string& problem) {
        Log(ELogChannel::Net) << what << " instances refused: " << problem << std::endl;
        return false;
    };
    for (;;) {
        const uint8_t marker = stream.ReadUInt8();
        if (!stream.good)
            return fail("the list has no end");
        if (marker == 0)
            return true;
        const int32_t instanceKey = stream.ReadInt32();
        const int32_t kindCode = stream.ReadInt32();
        const int32_t saved = stream.ReadInt32();
        if (!stream.good)
            return fail("an entry cut short");
        // -1 would ask the manager for a key of its own choosing.
        if (instanceKey < 0)
            return fail("key " + std::to_string(instanceKey));
        CBaseObject* instance = manager.FindInstant(instanceKey);
        if (instance && instance->kind != kindCode) {
            // Replaced by an instance of the new kind once nobody else holds it.
            if (instance->refCount == 0)
                instance->refCount = 1;
            instance->Release();
            instance = manager.FindInstant(instanceKey);
            if (instance)
                return fail("key " + std::to_string(instanceKey) + " is still held as another kind");
        }
        // An instance of the same kind is read over in place, so that those
        // who hold it (the received items, the party lists) see the new state.
        const bool made = instance == nullptr;
        if (made) {
            instance = manager.RegisterInstant(kindCode, instanceKey);
            if (!instance)
                return fail("kind " + std::to_string(kindCode) + " cannot be made");
        }
        instance->savedValue = saved;
        if (!instance->Read(stream) || !stream.good) {
            if (made)
                manager.ReleaseInstance(instance);
            return fail("the state of key " + std::to_string(instanceKey));
        }
        if (made || instance->refCount == 0)
            ++instance->refCount;
    }
}

bool CWorldClient::UpdateItemsAndSpells(CMemoryStream& stream) {
    CItemManager* items = GetItemManager();
    CSpellManager* spells = GetSpellManager();
    if (!items || !spells)
        return false;
    stream.Seek(0);
    // The spells first, so that the items carrying them find them.
    return ReadInstanceList(stream, *spells, "Spell") && ReadInstanceList(stream, *items, "Item");
}

bool CWorldClient::LoadItemsAndSpells(CMemoryStream& stream) {
    ReleaseItemsAndSpells();
    CItemManager* items = GetItemManager();
    CSpellManager* spells = GetSpellManager();
    if (!items || !spells)
        return false;
    if (stream.GetLength() == 0)
        return true;
    stream.Seek(0);
    bool read = true;
    for (CBaseManager* manager : {static_cast<CBaseManager*>(spells), static_cast<CBaseManager*>(items)})
        if (read && !manager->Read(stream)) {
            Log(ELogChannel::Net) << "Instances refused: " << manager->GetReadError() << std::endl;
            read = false;
        }
    for (CBaseManager* manager : {static_cast<CBaseManager*>(spells), static_cast<CBaseManager*>(items)})
        if (read && !manager->ReadStates(stream)) {
            Log(ELogChannel::Net) << "Instances refused: " << manager->GetReadError() << std::endl;
            read = false;
        }
    // What was read stays, held like every other instance.
    AddRefItemsAndSpells();
    return read;
}

void CWorldClient::AddRefItemsAndSpells() {
    for (CBaseManager* manager :
         {static_cast<CBaseManager*>(GetItemManager()), static_cast<CBaseManager*>(GetSpellManager())}) {
        if (!manager)
            continue;
        CManagerIterator walk;
        for (CBaseObject* instance = walk.First(manager); instance; instance = walk.Next())
            ++instance->refCount;
    }
}

void CWorldClient::ReleaseItemsAndSpells() {
    for (CBaseManager* manager :
         {static_cast<CBaseManager*>(GetItemManager()), static_cast<CBaseManager*>(GetSpellManager())}) {
        if (!manager)
            continue;
        CManagerIterator walk;
        for (CBaseObject* instance = walk.First(manager); instance; instance = walk.Next()) {
            // An instance nobody holds still goes back to its pool.
            if (instance->refCount == 0)
                instance->refCount = 1;
            instance->Release();
        }
        manager->DestroyInstances();
    }
}
