#pragma once

// The battle HUD's bars on the recording renderer: a client world logged in
// to a server world of the same process (so the own player link writes the
// requests the bars send), a battle screen that is never activated as the
// bars' owner, units of the client world whose item slots the tests fill
// (gaps included) with items of the demo rule databases, and the sound
// manager on the recording sound device with the bars' click samples, so that
// a test hears which clicks played.

#include "audio/SoundManager.h"
#include "core/MappedResource.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "client/PlayerClient.h"
#include "platform/RecordingSoundDevice.h"
#include "screens/BattleScreen.h"
#include "server/Party.h"
#include "server/PartyMember.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "tests/support/DemoRuleDatabases.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/WaveWriter.h"
#include "tests/ui/InterfaceWindowFixture.h"
#include "world/MapObjectManager.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

class HudBarsFixture : public InterfaceWindowFixture {
protected:
    void SetUp() override {
        InterfaceWindowFixture::SetUp();
        LoadDemoRuleDatabases();
        scratch.Create();
        server.Create();
        world.ConnectLocal(server.GetLocalLinkListener());
        server.SetGameType(1);
        for (int i = 0; i < 4 && !world.IsLoggedIn(); ++i) {
            world.Segment();
            server.Segment();
        }
        ASSERT_NE(world.GetPlayerClient(), nullptr);
        Outgoing().SetSize(0);
        OpenSounds();
        screen = std::make_unique<CBattleScreen>(root, world);
    }
    void TearDown() override {
        InterfaceWindowFixture::TearDown();
        server.Destroy();
        GetSoundManager().Destroy();
    }
    void BeforeRootCloses() override {
        ReleaseBars();
        screen.reset();
    }
    // The test's bars go before the screen they point at.
    virtual void ReleaseBars() {}

    CItem* Make(const std::string& text) {
        CItem* item = scratch.GetItemManager()->CreateItemFromText(text);
        EXPECT_NE(item, nullptr) << text;
        return item;
    }
    // A unit of the client world with nothing in its slots.
    CUnit* NewUnit(int32_t key) {
        CUnit* unit = ToUnit(world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kUnitKind, key));
        EXPECT_NE(unit, nullptr);
        return unit;
    }
    // A unit of the own player whose slots the client reads from its party
    // record; a null entry is an empty slot.
    CUnit* MemberUnit(int32_t key, CPartyMember::ItemList weapons, CPartyMember::ItemList quickItems,
                      CPartyMember::ItemList spellItems) {
        CUnit* unit = NewUnit(key);
        CPlayer* player = world.GetOwnPlayer();
        EXPECT_NE(player, nullptr);
        if (unit == nullptr || player == nullptr)
            return unit;
        CPartyMember member;
        member.unitKey = key;
        member.weapons = std::move(weapons);
        member.quickItems = std::move(quickItems);
        member.spellItems = std::move(spellItems);
        player->party.members.push_back(std::move(member));
        unit->SetPlayer(player);
        return unit;
    }

    CPacketStream& Outgoing() { return world.GetPlayerClient()->GetOutgoing(); }
    // The requests written since the last call.
    Bytes Written() {
        CPacketStream& out = Outgoing();
        Bytes bytes(static_cast<size_t>(out.GetLength()));
        if (!bytes.empty())
            std::copy_n(out.GetBuffer(), bytes.size(), bytes.begin());
        out.SetSize(0);
        return bytes;
    }
    // The samples played since the last call, in order.
    std::vector<std::string> Heard() {
        std::vector<std::string> names;
        for (const std::string& call : soundDevice->calls)
            if (call.rfind("load ", 0) == 0)
                names.push_back(call.substr(call.find(' ', 5) + 1));
        soundDevice->calls.clear();
        return names;
    }

    CWorldServer server;
    CParty scratch;
    std::unique_ptr<CBattleScreen> screen;

private:
    void OpenSounds() {
        const std::vector<std::byte> wave = WavePcm16Bytes(ToneSamples(2205, 1, 22050, 440.0), 1, 22050);
        CResourceArchiveWriter writer;
        for (const char* name :
             {"buttons\\battle\\click.wav", "buttons\\battle\\weapon.wav", "buttons\\battle\\nomagic.wav"})
            writer.Add(name, wave);
        soundImage = writer.Build();
        auto made = std::make_unique<platform::CRecordingSoundDevice>();
        soundDevice = made.get();
        ASSERT_TRUE(GetSoundManager().OpenDriver(std::move(made), false));
        auto archive = std::make_unique<CMappedResource>();
        ASSERT_TRUE(archive->AttachMemory(soundImage, "battle clicks"));
        ASSERT_TRUE(GetSoundManager().AttachArchive(std::move(archive)));
    }

    std::vector<std::byte> soundImage;
    platform::CRecordingSoundDevice* soundDevice = nullptr;
};
