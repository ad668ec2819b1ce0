// The records the server sends to the client end: each handler reads its
// payload from the packet being handled and applies it to the client world,
// the own player and its party. A handler that answers false drops the link.

#include "client/PlayerClient.h"

#include "core/StringUtil.h"
#include "rules/UnitDatabase.h"

#include "ai/MoveOrder.h"
#include "app/LogChannel.h"
#include "client/Camera.h"
#include "client/Object3DClientSpecific.h"
#include "client/UnitClientSpecific.h"
#include "client/WorldClient.h"
#include "core/AsciiCase.h"
#include "core/BaseManager.h"
#include "environment/Sky.h"
#include "items/Effect.h"
#include "items/EffectManager.h"
#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemNames.h"
#include "items/ItemManager.h"
#include "net/DeltaStream.h"
#include "server/GameMode.h"
#include "server/Player.h"
#include "server/PartyMember.h"
#include "world/MapObject.h"
#include "world/MapObjectManager.h"
#include "world/Unit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

// A unit that is in the listed-unit list of the last status record.
constexpr uint32_t kFlagListed = 0x400000;
// The zone whose view point takes its own camera view.
constexpr const char* kOwnViewZone = "gz20g";
constexpr SCameraView kOwnZoneView{23.0f, {1.0f, 0.0f, 0.0f, 0.0f}, 0.5235988f};
// Flying numbers of experience.
constexpr int32_t kExperienceNumberKind = 8;
// Particle effects of the effect record.
constexpr int32_t kTrailEffectKind = 8249;
constexpr int32_t kUnitEffectKind = 8250;
constexpr int32_t kUnitEffectVariantKind = 8251;
// The effect record's kind without a movement order.
constexpr int32_t kEffectWithoutOrder = 3;
// The player mode in which newly listed units greet.
constexpr int32_t kGreetingMode = 1;
// The player mode whose screen shows faces.
constexpr int32_t kFacesMode = 3;

// Every unit key that was ever in the listed-unit list of this process.
std::set<int32_t>& EverListed() {
    static std::set<int32_t> keys;
    return keys;
}

CPlayerClient& ClientEnd(CPlayerSpecific& end) {
    return static_cast<CPlayerClient&>(end);
}

CPlayer* PlayerOf(CPlayerSpecific& end) {
    return end.GetOwningPlayer();
}

CWorldClient* WorldOf(CPlayerSpecific& end) {
    CPlayer* player = end.GetOwningPlayer();
    return player ? dynamic_cast<CWorldClient*>(player->GetWorld()) : nullptr;
}

CUnit* FindUnit(CWorldClient* world, int32_t unitKey) {
    return world ? ToUnit(world->GetUnitById(unitKey)) : nullptr;
}

// Floats from the server go on to conversions to whole numbers (tiles,
// table indices, colour bytes), where a value that is no finite number is
// undefined: a record carrying one is refused whole, before anything of it
// is applied, and the link goes as for any other damaged record.
bool IsFinite(const CVector3& point) {
    return std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z);
}

bool RefuseNotFinite(const char* record, const char* what) {
    Log(ELogChannel::Net) << "Record \"" << record << "\" refused: its " << what << " is not a finite number"
                          << std::endl;
    return false;
}

// The colour of a route's dots by the effect record's kind: green for a
// walk, orange for an attack, grey for anything else (a cast, an interaction).
float TrailMode(int32_t kind) {
    constexpr int32_t kWalk = 0;
    constexpr int32_t kAttack = 2;
    if (kind == kWalk)
        return 1.0f;
    return kind == kAttack ? 2.0f : 0.0f;
}

CVector3 ReadPoint(CMemoryStream& in) {
    CVector3 point;
    point.x = in.ReadFloat();
    point.y = in.ReadFloat();
    point.z = in.ReadFloat();
    return point;
}

// A count of 4-byte entries that the rest of the record can hold.
bool ReadKeyCount(CMemoryStream& in, int32_t& count) {
    count = in.ReadInt32();
    const int64_t left = int64_t{in.GetLength()} - in.GetPosition();
    return in.good && count >= 0 && int64_t{count} * 4 <= left;
}

bool ReadKeys(CMemoryStream& in, std::vector<int32_t>& keys) {
    int32_t count = 0;
    if (!ReadKeyCount(in, count))
        return false;
    keys.resize(static_cast<size_t>(count));
    for (int32_t& readKey : keys)
        readKey = in.ReadInt32();
    return in.good != 0;
}

// Keys up to the key -1; false when the list is cut short.
bool ReadKeysToEnd(CMemoryStream& in, std::vector<int32_t>& keys) {
    for (;;) {
        const int32_t readKey = in.ReadInt32();
        if (!in.good)
            return false;
        if (readKey == -1)
            return true;
        keys.push_back(readKey);
    }
}

CItem* FindItem(CBaseManager* items, int32_t itemKey) {
    return items ? dynamic_cast<CItem*>(items->FindInstant(itemKey)) : nullptr;
}

// The value field of an item record carries the durability's 32 bits.
void SetItemValue(CItem& item, int32_t value) {
    item.wear.condition = std::bit_cast<float>(value);
}

// The interface commands a server may run on its clients; anything else it
// sends is ignored, so a server cannot reach the rest of the interface.
bool IsInterfaceCommand(const std::string& command) {
    static constexpr std::string_view kAllowed[] = {"say",      "say_block", "tutorial",
                                                    "briefing", "autosave",  "endofgame"};
    std::string word = command.substr(0, command.find(' '));
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(std::begin(kAllowed), std::end(kAllowed), word) != std::end(kAllowed);
}

bool IsQuestName(const std::string& name) {
    return name.size() > 2 && name.compare(0, 2, "q.") == 0;
}

} // namespace

int32_t CPlayerClient::greetingSetting = 1;
bool CPlayerClient::showEffects = true;

bool CPlayerClient::WasEverListed(int32_t unitKey) {
    return EverListed().count(unitKey) != 0;
}

void CPlayerClient::UnmarkListedUnits() {
    CWorldClient* world = WorldOf(*this);
    for (int32_t unitKey : listedUnits) {
        if (CUnit* unit = FindUnit(world, unitKey))
            unit->flags &= ~kFlagListed;
        EverListed().insert(unitKey);
    }
    listedUnits.clear();
}

void CPlayerClient::OnUnitChanged(CUnit* unit) {
    CWorldClient* world = WorldOf(*this);
    if (unit && world)
        world->TopScreenUnitChanged(unit->GetKey(), unit->GetPlayer() != nullptr);
}

void CPlayerClient::ShowExperience(CUnit& unit, float amount) {
    CWorldClient* world = dynamic_cast<CWorldClient*>(unit.GetWorld());
    if (!world)
        return;
    const float factor = std::pow(1.04f, static_cast<float>(unit.stats.GetIntelligence()) - 25.0f);
    const float shown = std::nearbyint(factor * amount);
    // A number beyond the int range is not shown.
    if (!(std::fabs(shown) < 2147483648.0f))
        return;
    world->AddFlyingHitPoints(unit.GetKey(), static_cast<int32_t>(shown), kExperienceNumberKind);
}

bool CPlayerClient::HandleZoneData(CPlayerSpecific& end, CMemoryStream& in) {
    CMemoryStream zoneData;
    if (!ReadSubStream(in, zoneData))
        return false;
    CPlayer* player = PlayerOf(end);
    if (player)
        player->Reset();
    CWorldClient* world = WorldOf(end);
    if (world && world->LoadMap(zoneData))
        return true;
    // A zone that cannot be loaded ends the session, not the program: the
    // link goes and the game returns to the main menu.
    Log(ELogChannel::Net) << "Zone could not be loaded: disconnecting" << std::endl;
    if (player)
        player->Disconnect();
    CWorldClient::RequestSessionDisconnect();
    return false;
}

// Records 3 (every instance anew) and 5 (changed instances).
static bool ReadInstancesRecord(CPlayerSpecific& end, CMemoryStream& in, bool replaceAll) {
    CMemoryStream instances;
    if (!ReadSubStream(in, instances))
        return false;
    CWorldClient* world = WorldOf(end);
    if (!world)
        return false;
    return replaceAll ? world->LoadItemsAndSpells(instances) : world->UpdateItemsAndSpells(instances);
}

bool CPlayerClient::HandleItemsAndSpells(CPlayerSpecific& end, CMemoryStream& in) {
    return ReadInstancesRecord(end, in, true);
}

bool CPlayerClient::HandleItemsAndSpellsUpdate(CPlayerSpecific& end, CMemoryStream& in) {
    return ReadInstancesRecord(end, in, false);
}

bool CPlayerClient::HandleViewPoint(CPlayerSpecific& end, CMemoryStream& in) {
    const CVector3 point = ReadPoint(in);
    const float angle = in.ReadFloat();
    const int32_t zoneKind = in.ReadInt32();
    if (!in.good)
        return false;
    if (!IsFinite(point) || !std::isfinite(angle))
        return RefuseNotFinite("view point", "point or angle");
    if (CWorldClient* world = WorldOf(end))
        world->CenterCamera(point);
    CCamera& camera = GetCamera();
    const CPlayer* player = PlayerOf(end);
    if (player && player->party.zoneName == kOwnViewZone)
        camera.SetDistanceAndPitch(kOwnZoneView);
    else
        camera.RecallShortcut(zoneKind == 3 ? 6 : 7);
    camera.SetAngle(angle);
    return true;
}

bool CPlayerClient::HandleItemsReceived(CPlayerSpecific& end, CMemoryStream& in) {
    const int32_t money = in.ReadInt32();
    const uint8_t flag = in.ReadUInt8();
    std::vector<int32_t> keys;
    if (!in.good || !ReadKeysToEnd(in, keys))
        return false;
    CPlayer* player = PlayerOf(end);
    CWorldClient* world = WorldOf(end);
    if (!player || !world)
        return true;
    const int32_t gained = money - player->party.money;
    player->party.money = money;
    std::vector<CBaseObject*> items;
    std::vector<CItem*> received;
    for (int32_t itemKey : keys) {
        if (CItem* item = FindItem(world->GetItemManager(), itemKey)) {
            // The player's list takes this reference over.
            ++item->refCount;
            items.push_back(item);
            received.push_back(item);
        }
    }
    player->GiveItems(items, flag);
    world->InterfaceReportPickedUpItems(received, gained, flag);
    return true;
}

bool CPlayerClient::HandlePlayerMode(CPlayerSpecific& end, CMemoryStream& in) {
    const int32_t mode = in.ReadInt32();
    const int32_t tick = in.ReadInt32();
    if (!in.good)
        return false;
    CPlayer* player = PlayerOf(end);
    CWorldClient* world = WorldOf(end);
    if (!player || !world)
        return true;
    player->previousMode = player->mode;
    player->mode = mode;
    world->InterfaceActivateScreen(mode);
    world->serverTick = tick;
    if (mode == kFacesMode)
        world->LoadMouthTextures();
    // A copy: a unit's report may change the player's units.
    std::vector<CBaseObject*> units;
    for (const auto& [unitKey, object] : player->GetUnits())
        units.push_back(object);
    for (CBaseObject* object : units)
        end.OnUnitChanged(ToUnit(object));
    if (GetGameMode().IsNetworkGame())
        world->GameUpdateMultiplayerBriefings();
    return true;
}

bool CPlayerClient::HandleChangeZone(CPlayerSpecific& end, CMemoryStream& in) {
    const std::string zoneName = CStream::ReadString(in);
    const int32_t entrance = in.ReadInt32();
    if (!in.good)
        return false;
    if (CWorldClient* world = WorldOf(end))
        world->GameRequestZone(zoneName, entrance);
    return true;
}

bool CPlayerClient::HandleHeroDied(CPlayerSpecific& end, CMemoryStream& /*in*/) {
    if (CWorldClient* world = WorldOf(end))
        world->TopScreenHeroDied();
    return true;
}

bool CPlayerClient::HandleReceivedItemRemoved(CPlayerSpecific& end, CMemoryStream& in) {
    const int32_t itemKey = in.ReadInt32();
    if (!in.good)
        return false;
    if (CPlayer* player = PlayerOf(end))
        player->RemoveReceivedItem(itemKey);
    if (CWorldClient* world = WorldOf(end))
        world->InterfaceReportPickedUpItems({}, 0, 0);
    return true;
}

bool CPlayerClient::HandleUnitEvent(CPlayerSpecific& end, CMemoryStream& in) {
    const int32_t unitKey = in.ReadInt32();
    const int32_t code = in.ReadInt32();
    if (!in.good)
        return false;
    if (CWorldClient* world = WorldOf(end))
        world->TopScreenUnitEvent(unitKey, code);
    return true;
}

bool CPlayerClient::HandleItemStates(CPlayerSpecific& end, CMemoryStream& in) {
    std::vector<std::pair<int32_t, int32_t>> states;
    for (;;) {
        const int32_t itemKey = in.ReadInt32();
        if (!in.good)
            return false;
        if (itemKey == -1)
            break;
        const int32_t value = in.ReadInt32();
        if (!in.good)
            return false;
        if (!std::isfinite(std::bit_cast<float>(value)))
            return RefuseNotFinite("item states", "durability");
        states.emplace_back(itemKey, value);
    }
    CWorldClient* world = WorldOf(end);
    if (!world)
        return true;
    for (const auto& [itemKey, value] : states)
        if (CItem* item = FindItem(world->GetItemManager(), itemKey))
            SetItemValue(*item, value);
    return true;
}

bool CPlayerClient::HandleZoneMusic(CPlayerSpecific& end, CMemoryStream& in) {
    const std::string name = CStream::ReadString(in);
    if (!in.good)
        return false;
    if (CWorldClient* world = WorldOf(end))
        world->PlayZoneTrack(name);
    return true;
}

bool CPlayerClient::HandleEffect(CPlayerSpecific& end, CMemoryStream& in) {
    const int32_t kind = in.ReadInt32();
    const int32_t variant = in.ReadInt32();
    const int32_t first = in.ReadInt32();
    const int32_t second = in.ReadInt32();
    const int32_t unitKey = in.ReadInt32();
    const int32_t trail = in.ReadInt32();
    if (!in.good)
        return false;
    CWorldClient* world = WorldOf(end);
    CMoveOrder order;
    if (kind != kEffectWithoutOrder) {
        // The order was written whole against a fresh reference: the same
        // fresh reference is made here before it is read.
        CDeltaStream delta;
        delta.Begin(0);
        order.WriteUpdate(delta);
        delta.End();
        delta.BeginRead(0, in);
        const bool read = order.ReadUpdate(delta);
        delta.End();
        if (!read || !in.good)
            return false;
    }
    // The two parameters are the bits of the mark's x and y.
    if (!std::isfinite(std::bit_cast<float>(first)) || !std::isfinite(std::bit_cast<float>(second)))
        return RefuseNotFinite("effect", "point");
    if (!showEffects || !world)
        return true;
    CParticle* trailDots = nullptr;
    if (kind != kEffectWithoutOrder)
        trailDots = world->ShowTrailEffect(kTrailEffectKind, order, TrailMode(kind), trail);
    world->ShowUnitEffect(unitKey, variant == 0 ? kUnitEffectKind : kUnitEffectVariantKind, first, second, trailDots);
    return true;
}

bool CPlayerClient::HandleCameraPlacement(CPlayerSpecific& /*end*/, CMemoryStream& in) {
    const CVector3 eye = ReadPoint(in);
    const CVector3 target = ReadPoint(in);
    const uint8_t fixed = in.ReadUInt8();
    if (!in.good)
        return false;
    if (!IsFinite(eye) || !IsFinite(target))
        return RefuseNotFinite("camera placement", "eye or target");
    GetCamera().PlaceAt(eye, target);
    GetCamera().SetFixed(fixed != 0);
    return true;
}

bool CPlayerClient::HandlePlayerValue(CPlayerSpecific& end, CMemoryStream& in) {
    in.ReadUInt8(); // carries no value
    const int32_t value = in.ReadInt32();
    if (!in.good)
        return false;
    if (CWorldClient* world = WorldOf(end))
        world->SetBroadcastValue(value);
    return true;
}

bool CPlayerClient::HandleInterfaceCommand(CPlayerSpecific& end, CMemoryStream& in) {
    const std::string command = CStream::ReadString(in);
    if (!in.good)
        return false;
    if (!IsInterfaceCommand(command)) {
        Log(ELogChannel::Net) << "Interface command refused: " << command << std::endl;
        return true;
    }
    if (CWorldClient* world = WorldOf(end))
        world->InterfaceExecuteCommand(command);
    return true;
}

bool CPlayerClient::HandleItemValue(CPlayerSpecific& end, CMemoryStream& in) {
    const int32_t itemKey = in.ReadInt32();
    const int32_t value = in.ReadInt32();
    if (!in.good)
        return false;
    if (!std::isfinite(std::bit_cast<float>(value)))
        return RefuseNotFinite("item value", "durability");
    CPlayer* player = PlayerOf(end);
    if (!player)
        return true;
    if (CItem* item = FindItem(player->party.GetItemManager(), itemKey)) {
        SetItemValue(*item, value);
        player->MarkItemChanged(item);
    }
    return true;
}

bool CPlayerClient::HandleExperienceAll(CPlayerSpecific& end, CMemoryStream& in) {
    const float amount = in.ReadFloat();
    if (!in.good)
        return false;
    if (!std::isfinite(amount))
        return RefuseNotFinite("experience", "amount");
    if (CPlayer* player = PlayerOf(end))
        for (const auto& [unitKey, object] : player->GetUnits())
            if (CUnit* unit = ToUnit(object))
                ShowExperience(*unit, amount);
    return true;
}

bool CPlayerClient::HandleExperienceOne(CPlayerSpecific& end, CMemoryStream& in) {
    const int32_t unitKey = in.ReadInt32();
    const int32_t amount = in.ReadInt32();
    if (!in.good)
        return false;
    if (CUnit* unit = FindUnit(WorldOf(end), unitKey))
        ShowExperience(*unit, static_cast<float>(amount));
    return true;
}

bool CPlayerClient::HandleWeaponRemoved(CPlayerSpecific& end, CMemoryStream& in) {
    const int32_t unitKey = in.ReadInt32();
    const int32_t index = in.ReadInt32();
    if (!in.good)
        return false;
    CPlayer* player = PlayerOf(end);
    CPartyMember* member = player ? player->party.FindMember(unitKey) : nullptr;
    if (member && index >= 0 && index < static_cast<int32_t>(member->weapons.size()))
        member->RemoveWeapon(member->weapons[static_cast<size_t>(index)]);
    if (CWorldClient* world = WorldOf(end))
        world->RefreshUnitWeapons(unitKey);
    return true;
}

bool CPlayerClient::HandleReceivedItemsCleared(CPlayerSpecific& end, CMemoryStream& /*in*/) {
    if (CPlayer* player = PlayerOf(end))
        player->ClearReceivedItems();
    if (CWorldClient* world = WorldOf(end))
        world->InterfaceReportPickedUpItems({}, 0, 0);
    return true;
}

bool CPlayerClient::HandleSettlementSelection(CPlayerSpecific& end, CMemoryStream& in) {
    const uint8_t code = in.ReadUInt8();
    const int32_t unitKey = in.ReadInt32();
    if (!in.good || code > 3)
        return false;
    CWorldClient* world = WorldOf(end);
    if (!world)
        return true;
    if (code == 3) {
        world->DeselectObject(nullptr);
        return true;
    }
    CUnit* unit = FindUnit(world, unitKey);
    if (!unit)
        return true;
    const bool selected = (unit->flags & CWorldClient::kFlagSelected) != 0;
    const bool highlighted = (unit->flags & CWorldClient::kFlagHighlighted) != 0;
    if (code == 0) {
        world->SelectObject(unit);
    } else if (code == 1 && !selected && !highlighted) {
        unit->flags |= CWorldClient::kFlagHighlighted;
        world->HighlightUnit(unitKey, true);
    } else if (code == 2 && highlighted && !selected) {
        unit->flags &= ~CWorldClient::kFlagHighlighted;
        world->HighlightUnit(unitKey, false);
    }
    return true;
}

bool CPlayerClient::HandleObjectEnters(CPlayerSpecific& end, CMemoryStream& in) {
    const int32_t objectKey = in.ReadInt32();
    const int32_t kindCode = in.ReadInt32();
    const int32_t saved = in.ReadInt32();
    const uint32_t objectFlags = in.ReadUInt32();
    float morph[3];
    for (float& value : morph)
        value = in.ReadFloat();
    const std::string scriptName = CStream::ReadString(in);
    const std::string prototypeName = CStream::ReadString(in);
    SObjectLook look;
    look.textureName = CStream::ReadString(in);
    look.secondTextureName = CStream::ReadString(in);
    if (look.secondTextureName == "none")
        look.secondTextureName.clear();
    // Texture names from a peer only ever name a texture file: any other is ignored.
    for (std::string* name : {&look.textureName, &look.secondTextureName})
        if (!name->empty() && !IsBareFileName(*name))
            name->clear();
    const uint16_t partCount = in.ReadUInt16();
    // Each name takes at least its terminator.
    if (!in.good || int64_t{partCount} > int64_t{in.GetLength()} - in.GetPosition())
        return false;
    std::vector<std::string> partNames(partCount);
    for (std::string& partName : partNames)
        partName = CStream::ReadString(in);
    const std::string unitName = CStream::ReadString(in);
    look.unitValue = in.ReadInt32();
    if (!in.good || objectKey < 0)
        return false;
    for (const float value : morph)
        if (!std::isfinite(value))
            return RefuseNotFinite("object enters", "morph");

    CPlayer* player = PlayerOf(end);
    CWorldClient* world = WorldOf(end);
    CMapObjectManager* manager = world ? world->GetMapObjectManager() : nullptr;
    if (!player || !manager)
        return false;
    // Only placed kinds are made here; the key must be free.
    const bool placedKind =
        (kindCode >= CMapObjectManager::kHumanoidKind && kindCode <= CMapObjectManager::kLeverKind) ||
        kindCode == CMapObjectManager::kTrapKind;
    if (!placedKind || manager->FindInstant(objectKey))
        return false;
    CBaseObject* made = manager->RegisterInstant(kindCode, objectKey);
    auto* object = dynamic_cast<CMapObject*>(made);
    if (!object) {
        if (made && made->refCount == 0)
            manager->ReleaseInstance(made);
        return false;
    }
    CUnit* unit = ToUnit(object);
    if (unit) {
        manager->ApplyPrototypeToObject(object, prototypeName);
        // The server took its reference after packing the prototype's vitals
        // and characteristics into the replicated records, and the record
        // below only carries what differs from that: the client's reference
        // must hold the same bytes, or what never changed since (a unit's
        // maximum health) stays zero here.
        unit->ApplyPrototype(prototypeName);
    } else {
        manager->ApplyDefaultPrototype(object);
    }
    object->savedValue = saved;
    object->flags = objectFlags;
    object->SetMorphParams(morph[0], morph[1], morph[2]);
    std::copy(std::begin(morph), std::end(morph), object->baseMorph);
    object->SetName(scriptName);
    object->partNames = std::move(partNames);
    if (unit)
        unit->SetName(unitName);

    // Both references take the state made here; the record's update then
    // brings the server's state against the first.
    object->StoreUpdateReference();
    if (!object->ReadUpdateFromStream(0, &in) || !in.good) {
        object->flags |= ObjectFlagRemoved;
        if (object->refCount == 0)
            manager->ReleaseInstance(object);
        return false;
    }
    // The figures of its model: a unit's model comes with its prototype,
    // another object's record names it where a unit's names the prototype.
    const SUnitPrototype* prototype = unit ? GetUnitDatabase().FindPrototype(prototypeName) : nullptr;
    const std::string model = unit ? (prototype ? prototype->modelName : std::string()) : prototypeName;
    if (!model.empty() && model != "none") {
        std::vector<std::string> parts = object->partNames;
        // A unit shows its bare body: the armour figures of its model (".armorNN")
        // and the parts of every weapon come with the pieces it wears and the
        // weapon in its hand, which its companion swaps in. Of the model's
        // hair styles ("hr.NN") it shows only its prototype's own, or none:
        // the record names every part of the model's skeleton (or none, which
        // loads them all), and every style at once stuck out of a helmet as a
        // dark blob, every weapon at once as a bundle of sticks in its hands.
        const std::string ownHair = prototype != nullptr && prototype->headNumber >= 0
                                        ? Printf("hr.%.2d", prototype->headNumber)
                                        : std::string();
        // Figure names compare without case.
        const auto lower = [](std::string name) {
            std::transform(name.begin(), name.end(), name.begin(), LowerAscii);
            return name;
        };
        std::set<std::string> weaponParts;
        if (unit) {
            std::vector<std::string> named;
            for (int32_t w = 0; w < GetItemDatabase().GetWeaponCount(); ++w) {
                GetWeaponFigureParts(w, named);
                for (const std::string& part : named)
                    weaponParts.insert(lower(part));
            }
        }
        const auto leftOut = [&](const std::string& part) {
            return part.find(".armor") != std::string::npos || (part.starts_with("hr.") && part != ownHair) ||
                   weaponParts.contains(lower(part));
        };
        if (unit)
            std::erase_if(parts, leftOut);
        object->SetModel(model, parts, 1);
        // An empty list came back as every part of the skeleton.
        if (unit)
            for (const std::string& part : parts)
                if (leftOut(part))
                    object->RemoveFigureByName(part);
        // The update above reached the companion before the unit had a model:
        // the pieces it wears and the weapon in hand load their figures now.
        if (auto* half = unit ? dynamic_cast<CUnitClientSpecific*>(unit->GetUnitSpecific()) : nullptr) {
            const std::array<int32_t, CUnitClientSpecific::kArmourSlots> worn = half->GetArmour();
            half->SetArmour(worn.data(), CUnitClientSpecific::kArmourSlots);
            half->SelectWeapon(unit->weaponSlot);
        }
    }
    // A unit's record names the textures its look was composed under at the
    // zone load; the 3D companion keeps the names for figures loaded later.
    auto* companion = unit ? dynamic_cast<CObject3DClientSpecific*>(object->GetSpecific3D()) : nullptr;
    const auto named = [](const std::string& name) { return !name.empty() && name != "none"; };
    if (companion && (named(look.textureName) || named(look.secondTextureName)))
        companion->SetTextureNames(named(look.textureName) ? look.textureName.c_str() : nullptr,
                                   named(look.secondTextureName) ? look.secondTextureName.c_str() : nullptr);
    world->SetObjectLook(objectKey, std::move(look));
    world->AddObject(object);
    player->AddShownObject(object);
    world->AdoptPartyUnit(unit);
    return true;
}

bool CPlayerClient::HandleObjectUpdate(CPlayerSpecific& end, CMemoryStream& in) {
    const int32_t objectKey = in.ReadInt32();
    if (!in.good)
        return false;
    CWorldClient* world = WorldOf(end);
    CMapObject* object = world ? world->FindObject(objectKey) : nullptr;
    if (!object)
        return false;
    object->ReadUpdateFromStream(1, &in);
    if (!in.good)
        return false;
    const EClassId classId = object->GetClassId();
    if (classId == EClassId::Building || classId == EClassId::LeverObject)
        world->RebuildBridges(object);
    return true;
}

bool CPlayerClient::HandleObjectLeaves(CPlayerSpecific& end, CMemoryStream& in) {
    const int32_t objectKey = in.ReadInt32();
    if (!in.good)
        return false;
    CPlayer* player = PlayerOf(end);
    CWorldClient* world = WorldOf(end);
    if (!player || !world)
        return false;
    CBaseObject* shown = player->FindShownObject(objectKey);
    if (!shown)
        return false;
    CUnit* unit = ToUnit(shown);
    if (unit && unit->GetPlayer() == player)
        unit->SetPlayer(nullptr);
    shown->flags |= ObjectFlagRemoved;
    player->RemoveShownObject(objectKey);
    world->RemoveObject(objectKey);
    return true;
}

bool CPlayerClient::HandleUnitRefresh(CPlayerSpecific& end, CMemoryStream& in) {
    const int32_t objectKey = in.ReadInt32();
    if (!in.good)
        return false;
    CWorldClient* world = WorldOf(end);
    if (FindUnit(world, objectKey))
        world->RefreshUnit(objectKey);
    return true;
}

bool CPlayerClient::HandleEffectEnters(CPlayerSpecific& end, CMemoryStream& in) {
    const int32_t effectKey = in.ReadInt32();
    const int32_t classId = in.ReadInt32();
    if (!in.good)
        return false;
    CWorldClient* world = WorldOf(end);
    CPlayer* player = PlayerOf(end);
    CEffectManager* effects = world ? world->GetEffectManager() : nullptr;
    if (!effects || !player || effectKey < 0 || effects->FindInstant(effectKey))
        return false;
    // A class the factory does not know makes nothing: the record is broken.
    auto* effect = dynamic_cast<CEffect*>(effects->RegisterInstant(classId, effectKey));
    if (!effect)
        return false;
    if (!effect->ReadUpdateFromStream(0, in) || !in.good) {
        effect->flags |= CEffect::kFlagRemoved;
        if (effect->refCount == 0)
            effects->ReleaseInstance(effect);
        return false;
    }
    player->AddShownEffect(effect);
    return true;
}

bool CPlayerClient::HandleEffectUpdate(CPlayerSpecific& end, CMemoryStream& in) {
    const int32_t effectKey = in.ReadInt32();
    if (!in.good)
        return false;
    CPlayer* player = PlayerOf(end);
    auto* effect = player ? dynamic_cast<CEffect*>(player->FindShownEffect(effectKey)) : nullptr;
    if (!effect)
        return false;
    return effect->ReadUpdateFromStream(1, in) != 0 && in.good;
}

bool CPlayerClient::HandleEffectLeaves(CPlayerSpecific& end, CMemoryStream& in) {
    const int32_t effectKey = in.ReadInt32();
    if (!in.good)
        return false;
    CPlayer* player = PlayerOf(end);
    CBaseObject* effect = player ? player->FindShownEffect(effectKey) : nullptr;
    if (!effect)
        return false;
    effect->flags |= CEffect::kFlagRemoved;
    return player->RemoveShownEffect(effectKey);
}

bool CPlayerClient::HandlePlayerStatus(CPlayerSpecific& end, CMemoryStream& in) {
    const uint8_t paused = in.ReadUInt8();
    in.ReadInt32(); // the unit whose view the player borrows: the server's business
    std::vector<int32_t> listed;
    if (!in.good || !ReadKeys(in, listed))
        return false;
    const int32_t alarm = in.ReadInt32();
    std::vector<int32_t> lootable;
    if (!in.good || !ReadKeys(in, lootable))
        return false;

    CPlayerClient& self = ClientEnd(end);
    CWorldClient* world = WorldOf(end);
    self.UnmarkListedUnits();
    if (world)
        world->SetPaused(paused != 0);
    self.listedUnits = std::move(listed);
    const CPlayer* player = PlayerOf(end);
    for (int32_t unitKey : self.listedUnits) {
        CUnit* unit = FindUnit(world, unitKey);
        if (!unit)
            continue;
        unit->flags |= kFlagListed;
        if (!WasEverListed(unitKey) && !unit->GetPlayer() && player && player->mode == kGreetingMode &&
            greetingSetting > 0)
            world->GreetUnit(unitKey);
    }
    if (world)
        world->SetAlarmLevel(alarm);
    self.lootableUnits = std::move(lootable);
    return true;
}

bool CPlayerClient::HandleWeather(CPlayerSpecific& end, CMemoryStream& in) {
    const uint8_t kind = in.ReadUInt8();
    const uint16_t intensity = in.ReadUInt16();
    if (!in.good)
        return false;
    if (CWorldClient* world = WorldOf(end))
        world->SetWeatherMode(kind, static_cast<float>(intensity));
    return true;
}

bool CPlayerClient::HandleClock(CPlayerSpecific& end, CMemoryStream& in) {
    const float hour = in.ReadFloat();
    const float dayLength = in.ReadFloat();
    if (!in.good)
        return false;
    if (!std::isfinite(hour) || !std::isfinite(dayLength))
        return RefuseNotFinite("clock", "hour or day length");
    if (CWorldClient* world = WorldOf(end)) {
        world->SetDayLength(dayLength);
        world->SetTime(hour);
        world->ApplyLighting();
    }
    return true;
}

bool CPlayerClient::HandleSunLight(CPlayerSpecific& end, CMemoryStream& in) {
    const CVector3 direction = ReadPoint(in);
    const float level = in.ReadFloat();
    if (!in.good)
        return false;
    if (!IsFinite(direction) || !std::isfinite(level))
        return RefuseNotFinite("sun light", "direction or level");
    if (CWorldClient* world = WorldOf(end))
        world->SetGlobalLight(direction, level);
    return true;
}

bool CPlayerClient::HandleValueRamps(CPlayerSpecific& end, CMemoryStream& in) {
    CWorldClient* world = WorldOf(end);
    if (world)
        return world->ApplyValueRamps(in);
    CValueRamps ignored;
    return ignored.Read(in);
}

bool CPlayerClient::HandleNamedValue(CPlayerSpecific& end, CMemoryStream& in) {
    const std::string name = CStream::ReadString(in);
    const float value = in.ReadFloat();
    if (!in.good)
        return false;
    if (!std::isfinite(value))
        return RefuseNotFinite("named value", "value");
    CPlayer* player = PlayerOf(end);
    if (!player)
        return true;
    player->party.values.Set(name, value);
    if (IsQuestName(name))
        if (CWorldClient* world = WorldOf(end)) {
            world->InterfaceReportQuestEvent(name, value);
            world->SetQuestVariable(name, value);
        }
    return true;
}

bool CPlayerClient::HandleNamedValueErased(CPlayerSpecific& end, CMemoryStream& in) {
    const std::string name = CStream::ReadString(in);
    if (!in.good)
        return false;
    CPlayer* player = PlayerOf(end);
    if (!player)
        return true;
    player->party.values.Erase(name);
    if (IsQuestName(name))
        if (CWorldClient* world = WorldOf(end)) {
            world->InterfaceReportQuestEvent(name, 0.0f);
            world->SetQuestVariable(name, 0.0f);
        }
    return true;
}

bool CPlayerClient::HandleParty(CPlayerSpecific& end, CMemoryStream& in) {
    CMemoryStream record;
    if (!ReadBlobRecord(in, record))
        return false;
    CPlayer* player = PlayerOf(end);
    if (!player)
        return true;
    // In a network game the client keeps its own named values.
    const bool keepValues = GetGameMode().IsNetworkGame();
    CNamedValues before;
    if (keepValues)
        before = player->party.values;
    if (!player->party.Read(record, true)) {
        Log(ELogChannel::Net) << "Party record refused: " << player->party.GetReadError() << std::endl;
        return false;
    }
    if (keepValues)
        player->party.values = before;
    auto markWorn = [&](CItem* item) {
        if (item && item->wear.maxCondition > item->wear.condition)
            player->MarkItemChanged(item);
    };
    for (CItem* item : player->party.items)
        markWorn(item);
    for (const CPartyMember& member : player->party.members)
        for (const auto* list : {&member.weapons, &member.quickItems, &member.armor, &member.spellItems})
            for (CItem* item : *list)
                markWorn(item);
    CWorldClient* world = WorldOf(end);
    if (world) {
        world->ApplyQuestVariables();
        world->AdoptPartyUnits();
    }
    Log(ELogChannel::Net) << "party received on client" << std::endl;
    if (world)
        world->GameSaveNetworkParty();
    return true;
}

bool CPlayerClient::HandlePartyQuiet(CPlayerSpecific& end, CMemoryStream& in) {
    CMemoryStream record;
    if (!ReadBlobRecord(in, record))
        return false;
    CPlayer* player = PlayerOf(end);
    if (player && !player->party.Read(record, false)) {
        Log(ELogChannel::Net) << "Party record refused: " << player->party.GetReadError() << std::endl;
        return false;
    }
    return true;
}
