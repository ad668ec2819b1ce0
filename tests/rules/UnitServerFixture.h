#pragma once

// A server world with the demo databases and units with server halves, for
// the tests of the unit's server half. Units are made the way a zone makes
// them (CWorldServer::CreateMapObject from a unit record), on a flat zone of
// 128 x 128 world units from the origin (the AI map and the object grid are
// real; units stand inside the zone).

#include "server/PlayerServer.h"
#include "ai/PlayerMotivation.h"
#include "app/GameSettings.h"
#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemKinds.h"
#include "items/ItemManager.h"
#include "items/Spell.h"
#include "items/SpellDatabase.h"
#include "items/SpellManager.h"
#include "models/AnimationDatabase.h"
#include "rules/PerkTable.h"
#include "rules/UnitDatabase.h"
#include "rules/UnitServer.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "tests/support/FlatTestZone.h"
#include "tests/support/ServerRecords.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/TempDir.h"
#include "tools/DemoItems.h"
#include "tools/DemoSpells.h"
#include "tools/DemoDatabases.h"
#include "world/MapObjectRecords.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <string>
#include <vector>

class CUnitTestWorld : public CWorldServer {
public:
    ~CUnitTestWorld() override { Destroy(); }
};

// The flat zone's files, written once per test program.
inline const SFlatTestZone& SharedFlatTestZone() {
    static const CTempDir folder;
    static const SFlatTestZone zone = WriteFlatTestZone(folder.Path());
    return zone;
}

class UnitServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetUnitDatabase().LoadFromBytes(BuildDemoUnits());
        GetPerkTable().LoadFromBytes(BuildDemoPerks());
        GetSpellDatabase().LoadFromBytes(BuildDemoSpells());
        GetItemDatabase().LoadFromBytes(BuildDemoItems());
        savedSettings = GetGameSettings();
        UseServerTestResources();
        world.Create();
        ASSERT_TRUE(LoadFlatTestZone(world.GetAIMap(), SharedFlatTestZone()));
    }
    void TearDown() override {
        world.Destroy();
        GetGameSettings() = savedSettings;
    }

    // A unit of the prototype ("Aldren", "town_guard", "townsman", "grey_wolf",
    // "cave_bat") at the position, of the player number, facing +y.
    // A key in the name-id range (NameToId) makes the unit a hero; -1 takes the next free key.
    CUnit* MakeUnit(const std::string& prototype, const CVector3& position, int32_t playerNumber = 0,
                    int32_t key = -1) {
        CMobUnitRecord record;
        record.key = key;
        record.kindCode = KindOf(prototype);
        record.unitPrototypeName = prototype;
        record.modelName = "none";
        record.name = prototype;
        record.position = position;
        record.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
        record.player = playerNumber;
        record.active = true;
        const int32_t made = world.CreateMapObject(record);
        auto* unit = dynamic_cast<CUnit*>(world.GetObjectByKey(made));
        EXPECT_NE(unit, nullptr) << prototype;
        return unit;
    }
    // A map object of the kind (a lever, a trap, ...) at the position, made
    // the way a zone makes it; null, failing the test, when it is no T.
    template <typename T> T* MakeMapObject(int32_t kind, const CVector3& position) {
        CMobObjectRecord record;
        record.kindCode = kind;
        record.modelName = "none";
        record.name = "static";
        record.position = position;
        record.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
        record.active = true;
        auto* object = dynamic_cast<T*>(world.GetObjectByKey(world.CreateMapObject(record)));
        EXPECT_NE(object, nullptr);
        return object;
    }
    // Puts the unit at the place: through the object grid on the zone; a place
    // off the zone takes the unit out of the grid (no object stands there).
    void PlaceUnit(CUnit* unit, const CVector3& position) {
        CObjectGrid& grid = world.GetObjectGrid();
        if (grid.Move(unit, position))
            return;
        grid.Remove(unit);
        unit->localPosition = position;
        unit->worldPosition = position;
    }
    bool IsOnTheZone(const CVector3& position) {
        return world.GetAIMap().IsInside(WorldToTile(position.x), WorldToTile(position.y));
    }
    // The player with that number (made with a link when missing); the unit joins it.
    CPlayer* GivePlayer(CUnit* unit, int32_t number) {
        CPlayer* player = world.AddPlayer(number);
        unit->SetPlayerNumber(number);
        unit->SetPlayer(player);
        return player;
    }
    static CUnitServer& Half(CUnit* unit) {
        auto* half = dynamic_cast<CUnitServer*>(unit->GetUnitSpecific());
        if (!half)
            throw std::runtime_error("unit without a server half");
        return *half;
    }
    // The command set on the unit's server half is an order of its
    // controller, kept as a party member's Player motivation keeps it: without
    // a motivation the controller ends whatever the unit does.
    static void UnderOrder(CUnit* unit, int32_t orderMode, CBaseObject* target = nullptr) {
        CUnitAI& ai = Half(unit).ai;
        if (!ai.FindPlayerMotivation()) {
            ai.AddMotivation(MakeMotivation<CMotivationPlayer>());
            // Made current now: becoming current ends the order in progress.
            ai.Update();
        }
        ai.orderMode = orderMode;
        ai.orderTarget = target;
    }
    // Acknowledgement codes sent to the player so far.
    static std::vector<int32_t> Acks(const CPlayer* player) {
        std::vector<int32_t> codes;
        if (player && player->GetServerEnd())
            for (const SUnitEventRecord& event : UnitEventsOf(*player->GetServerEnd()))
                codes.push_back(event.code);
        return codes;
    }
    // The route previews (effect records) sent to the player so far.
    struct SPreview {
        int32_t kind = 0;
        int32_t shortFlag = 0;
        CVector3 target;
        int32_t unitKey = -1;
        float value = 0.0f;
        size_t pathNodes = 0;
    };
    static std::vector<SPreview> Previews(const CPlayer* player) {
        std::vector<SPreview> previews;
        if (!player || !player->GetServerEnd())
            return previews;
        const SServerRecords parsed = ParseOutgoing(*player->GetServerEnd());
        for (const SServerRecord* record : parsed.WithId(RecordEffect))
            previews.push_back(
                {record->ints[0], record->ints[1],
                 CVector3{std::bit_cast<float>(record->ints[2]), std::bit_cast<float>(record->ints[3]), 0.0f},
                 record->ints[4], static_cast<float>(record->ints[5]),
                 record->hasOrder ? static_cast<size_t>(record->order.nodes.Count()) : 0u});
        return previews;
    }
    // Hero deaths (record 9) told to the player so far.
    static size_t HeroDeaths(const CPlayer* player) {
        return player && player->GetServerEnd() ? ParseOutgoing(*player->GetServerEnd()).WithId(RecordHeroDied).size()
                                                : 0u;
    }
    // Forgets every record written to the player so far.
    static void ForgetRecords(const CPlayer* player) {
        if (player && player->GetServerEnd())
            ClearOutgoing(*player->GetServerEnd());
    }
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i)
            world.Segment();
    }
    // Gives the unit an animation database of (code, frames, hit frame) entries.
    static void SetAnimations(CUnit* unit, const std::vector<std::array<uint32_t, 3>>& entries) {
        auto database = std::make_unique<CAnimationDatabase>();
        for (const auto& [code, frames, hit] : entries) {
            SAnimationEntry entry;
            entry.name = "a" + std::to_string(database->entries.size());
            entry.code = code;
            entry.probability = 100;
            entry.frameCount = frames;
            entry.hitFrame = hit;
            database->entries.push_back(entry);
        }
        unit->SetAnimationDatabase(std::move(database));
    }
    // A new item of the demo item database made from the text by the world's item manager.
    CItem* MakeItem(const std::string& text) {
        CItem* item = world.GetItemManager()->CreateItemFromText(text);
        EXPECT_NE(item, nullptr) << text;
        return item;
    }
    // A demo quick item of the subtype: 0 potion, 2 trap, 5 charged wand, 8 scroll.
    CItem* MakeQuickItem(int32_t subtype) {
        switch (subtype) {
        case 2:
            return MakeItem("bear trap");
        case 5:
            return MakeItem("wand.oak");
        case 8:
            return MakeItem("fire scroll");
        default:
            return MakeItem("healing potion");
        }
    }
    // A spell item (for the unit's spell slots) without a spell yet.
    CItem* MakeSpellItem() {
        const CItemDatabase& items = GetItemDatabase();
        const int32_t position = items.quickItems.GetPosition(items.FindQuickItem("spell container"));
        return world.GetItemManager()->CreateItem(itemkind::kSpellItem, position, 0);
    }
    // A new spell of the world's spell manager carried by the item in place
    // of any other; the test sets its fields.
    CSpell* GiveSpell(CItem* item) {
        CSpell* spell = world.GetSpellManager()->NewSpell();
        item->AttachSpell(spell);
        return spell;
    }
    // A demo weapon of the class (0 sword .. 6 crossbow) held in the unit's
    // first weapon slot and selected, with the reach and a damage of 5 to 10.
    CItemWeapon* GiveWeapon(CUnit* unit, int32_t weaponClass, float reach = 1.0f) {
        static const char* const kWeaponTexts[] = {"sword.iron", "axe.iron", "dagger.iron", "spear.oak",
                                                   "club.oak",   "bow.oak",  "crossbow.oak"};
        auto* item = dynamic_cast<CItemWeapon*>(MakeItem(kWeaponTexts[std::clamp(weaponClass, 0, 6)]));
        item->range = reach;
        item->minDamage = 5.0f;
        item->damageSpread = 5.0f;
        // The weapon goes first: whatever the prototype gave moves out of slot 0.
        if (CItem* previous = unit->GetWeapon(0)) {
            previous->refCount++;
            unit->RemoveWeapon(0);
            unit->AddBackpackItem(previous);
            previous->Release();
        }
        unit->AddWeapon(item);
        Half(unit).SelectWeaponSlot(0);
        return item;
    }

    static int32_t KindOf(const std::string& prototype) {
        if (prototype == "grey_wolf")
            return 51;
        if (prototype == "cave_bat")
            return 52;
        return 50;
    }

    CUnitTestWorld world;
    CGameSettings savedSettings;
};
