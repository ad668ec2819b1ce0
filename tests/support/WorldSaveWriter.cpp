#include "tests/support/WorldSaveWriter.h"

#include "items/EffectManager.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "items/SpellManager.h"
#include "net/DeltaStream.h"
#include "net/MemoryStream.h"
#include "rules/UnitDatabase.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "script/Script.h"
#include "world/MapObjectManager.h"
#include "world/Unit.h"

#include <string>

namespace {

void WriteString(CStream& stream, const std::string& text) {
    stream.Write(text.data(), static_cast<int32_t>(text.size()));
    stream.WriteUInt8(0);
}

} // namespace

void WriteWorldSave(CWorldServer& world, CStream& stream, int32_t version) {
    WriteString(stream, world.GetObjectFile());
    WriteString(stream, world.GetMapFile());
    WriteString(stream, world.GetZoneName());
    stream.WriteFloat(world.sunDirection.x);
    stream.WriteFloat(world.sunDirection.y);
    stream.WriteFloat(world.sunDirection.z);
    stream.WriteFloat(world.sunLevel);
    stream.WriteFloat(world.darkness);
    for (const CWorldServer::SAlarmSlot& alarm : world.alarms) {
        stream.WriteUInt8(alarm.active);
        stream.WriteUInt8(0);
        stream.WriteUInt8(0);
        stream.WriteUInt8(0);
        stream.WriteInt32(alarm.tick);
        stream.WriteFloat(alarm.x);
        stream.WriteFloat(alarm.y);
    }
    stream.WriteInt32(world.tickCounter);
    stream.WriteInt32(world.GetPrecipitationState());
    stream.WriteFloat(world.GetPrecipitationIntensity());
    float hour = 0.0f;
    float dayLength = 0.0f;
    world.GetTime(hour, dayLength);
    stream.WriteFloat(hour);
    if (version >= 76)
        stream.WriteFloat(dayLength);
    else
        stream.WriteInt32(static_cast<int32_t>(dayLength));
    stream.WriteInt32(world.zoneKind);

    CMemoryStream base;
    CMemoryStream current;
    world.LoadAIGraph(world.GetMapFile(), world.GetObjectFile(), base);
    world.GetAIMap().GetPathFinder().Write(current);
    stream.WriteDifference(base, current);

    for (const auto& [key, object] : world.GetPlacedObjects()) {
        stream.WriteInt32(key);
        stream.WriteInt32(object->GetKind());
        stream.WriteInt32(object->savedValue);
    }
    stream.WriteInt32(-1);
    CBaseManager* managers[] = {world.GetEffectManager(), world.GetSpellManager(), world.GetItemManager()};
    for (CBaseManager* manager : managers)
        manager->Write(stream);
    for (const auto& [key, object] : world.GetPlacedObjects()) {
        stream.WriteInt32(key);
        if (version >= 89) {
            std::string name = object->modelName;
            if (const auto* unit = dynamic_cast<const CUnit*>(object))
                name = unit->GetPrototype() ? unit->GetPrototype()->name : std::string("none");
            WriteString(stream, name);
        }
        object->Write(stream);
        const CDeltaUpdateBlock& block = object->GetUpdateBlock();
        stream.WriteInt32(block.changedMask | block.lastMask);
    }
    stream.WriteInt32(-1);
    for (CBaseManager* manager : managers)
        manager->WriteStates(stream);
    for (const auto& [key, effect] : world.GetActiveEffects())
        stream.WriteInt32(key);
    stream.WriteInt32(-1);
    for (const auto& visual : world.GetSpellVisuals()) {
        stream.WriteUInt8(1);
        visual->Save(stream);
    }
    stream.WriteUInt8(0);
    world.GetSoundWheel().Write(stream);
    if (version >= CScript::kAreasVersion) {
        world.GetZoneScript().Write(stream);
    } else {
        // Before areas the script state ended without their count (a script
        // of such a save has none).
        CMemoryStream script;
        world.GetZoneScript().Write(script);
        stream.Write(script.GetBuffer(), script.GetLength() - 4);
    }
    world.GetRelationTable().Write(stream);
    stream.WriteInt32(world.GetWeatherKind());
    stream.WriteInt32(world.GetSkyKind());
    if (version >= 78)
        world.GetValueRamps().Write(stream);
    for (const CItem* item : world.GetTickingItems())
        stream.WriteInt32(item->GetKey());
    stream.WriteInt32(-1);

    const std::vector<CPlayer*> players = world.CollectPlayers();
    if (version >= 115)
        stream.WriteInt32(static_cast<int32_t>(players.size()));
    for (CPlayer* player : players) {
        stream.WriteInt32(player->partyKey);
        player->party.Write(stream, true);
        stream.WriteInt32(player->mode);
        for (const CBaseObject* item : player->GetReceivedItems())
            stream.WriteInt32(item->GetKey());
        stream.WriteInt32(-1);
        stream.WriteUInt8(static_cast<uint8_t>(player->godMode));
        if (version >= 85) {
            stream.WriteInt32(static_cast<int32_t>(player->GetChangedItems().size()));
            for (const int32_t key : player->GetChangedItems())
                stream.WriteInt32(key);
        }
        if (version < 73)
            stream.WriteUInt8(0);
        if (version < 70)
            stream.WriteInt32(0);
    }
    stream.WriteUInt8(world.paused);
    if (version >= 85) {
        CManagerIterator walk;
        for (CBaseObject* object = walk.First(world.GetItemManager()); object; object = walk.Next()) {
            const auto* item = dynamic_cast<const CItem*>(object);
            if (item && item->ownerRef) {
                stream.WriteInt32(item->GetKey());
                stream.WriteInt32(item->ownerRef->partyItemKey);
            }
        }
        stream.WriteInt32(-1);
    }
    if (version >= 96) {
        stream.WriteInt32(static_cast<int32_t>(world.GetLoadedObjectFiles().size()));
        for (const std::string& file : world.GetLoadedObjectFiles())
            WriteString(stream, file);
    }
    if (version >= 110) {
        stream.WriteInt32(static_cast<int32_t>(world.GetLootBundles().size()));
        for (const CWorldServer::SLootBundle& bundle : world.GetLootBundles()) {
            stream.WriteInt32(bundle.unitKey);
            stream.WriteInt32(bundle.owner);
            stream.WriteInt32(bundle.money);
            stream.WriteInt32(static_cast<int32_t>(bundle.items.size()));
            for (const CItem* item : bundle.items)
                stream.WriteInt32(item->GetKey());
        }
    }
}
