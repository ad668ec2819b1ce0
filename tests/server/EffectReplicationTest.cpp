// Effects in the per-player update: which effects a player's view holds
// (records 80 and 82), what a change sends (81), what two players get of
// the same change, and the whole loop into a client world; then effects in a
// saved world.

#include "audio/SoundManager.h"
#include "client/WorldClient.h"
#include "items/EffectAmbientSound.h"
#include "items/EffectManager.h"
#include "items/EffectParticle.h"
#include "items/EffectPointLight.h"
#include "items/EffectShowVisibility.h"
#include "items/EffectSound.h"
#include "net/LinkListener.h"
#include "net/LocalLink.h"
#include "net/MemoryStream.h"
#include "net/PacketSqueeze.h"
#include "client/PlayerClient.h"
#include "platform/RecordingSoundDevice.h"
#include "script/ScriptServerHost.h"
#include "tests/rules/UnitServerFixture.h"
#include "tests/support/LocalLogin.h"
#include "world/MapObjectRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// One effect record as a player's client received it.
struct SEffectRecord {
    uint8_t id = 0;
    // Stays -1 for the status record, the one record Parse accepts without an effect key in it.
    int32_t key = -1;
    // The update's bytes as they stood in the packet (80 and 81).
    std::vector<uint8_t> update;
};

// A player of the server world with its own link, whose records are read
// the way its client reads them: effects that enter are made in a client
// world of its own and take the updates.
struct SViewer {
    // Raw pointers to what the server world made. The viewer owns just its client end of the link,
    // its decompressor and its client world, so the pointers must not be used once the server
    // world has been torn down.
    CPlayer* player = nullptr;
    CPlayerServer* end = nullptr;
    CRefPtr<CLocalLink> link;
    CLzCompressor compressor;
    CWorldClient copies;
};

// Sets up two players side by side in one live zone, both looking from (20, 20). Each update a
// player is sent goes through a real link, is unsqueezed and is applied to that viewer's own
// client world, so a test can compare the raw record bytes as well as the resulting copies. Viewer
// 0 is player 1, viewer 1 is player 2.
class EffectReplicationTest : public UnitServerTest {
protected:
    void SetUp() override {
        UnitServerTest::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function only, so without this
        // check the code below would run on a half-made world.
        if (HasFatalFailure())
            return;
        world.zoneLive = 1;
        world.zoneKind = ZoneKindNone;
        for (int32_t number : {1, 2}) {
            auto viewer = std::make_unique<SViewer>();
            viewer->copies.Create();
            viewer->player = world.AddPlayer(number);
            ASSERT_NE(viewer->player, nullptr);
            viewer->link = CLocalLink::CreateLocalPair(*listener);
            CLinkListener::LinkList taken;
            // The listener hands over the server's end of the pair just made, while viewer->link
            // keeps the client's end. Taking it within the loop leaves one pending link per pass,
            // which is why index 0 is the right one for both players; at() throws if none came.
            listener->TakePending(taken);
            viewer->player->SetLink(taken.at(0).Get());
            viewer->end = viewer->player->GetServerEnd();
            ASSERT_NE(viewer->end, nullptr);
            // The connection is put in the zone state directly, because no login exchange runs in
            // this fixture.
            viewer->end->SetLinkState(CPlayerServer::kStateInZone);
            viewer->end->viewPoint = {20.0f, 20.0f, 0.0f};
            viewer->player->notificationFlags = 0;
            viewers.push_back(std::move(viewer));
        }
    }
    void TearDown() override {
        for (auto& viewer : viewers) {
            // The link is cut and the client world destroyed for both viewers before the base
            // class takes down the server world that their player pointers lead into.
            viewer->link->Disconnect();
            viewer->copies.Destroy();
        }
        viewers.clear();
        UnitServerTest::TearDown();
    }

    // Makes the light the way a map object is made and looks it up among the active effects, not
    // in the effect manager. Null therefore also covers a light that was created but not put into
    // the world's update. With the default key of -1, callers ask the light for the key it was
    // given.
    CEffectPointLight* MakeLight(const CVector3& at, int32_t key = -1) {
        CMobLightRecord record;
        record.key = key;
        record.position = at;
        record.colour = {0.5f, 0.25f, 1.0f};
        record.range = 8.0f;
        const int32_t made = world.CreateMapObject(record);
        return dynamic_cast<CEffectPointLight*>(world.GetActiveEffects().Find(made));
    }
    // The effect records one viewer gets from this tick's update.
    std::vector<SEffectRecord> Update(SViewer& viewer) {
        // Runs one player's update, then drains that player's link. Every record is applied to the
        // viewer's client world as it is read, so calling this changes what CopyOf finds
        // afterwards.
        EXPECT_NE(world.UpdatePlayer(*viewer.player), 0);
        std::vector<SEffectRecord> records;
        CPacketStream packet;
        while (viewer.link->Receive(packet)) {
            packet.Seek(0);
            CMemoryStream in;
            if (!Unsqueeze(packet, viewer.compressor, in, CPlayerSpecific::kMaxUnpackedPacket)) {
                ADD_FAILURE() << "a packet that does not unsqueeze";
                break;
            }
            in.Seek(0);
            // Records follow one another with neither a count nor a length in front. The next one
            // is found only by reading the current one to its exact end, so Parse has to consume
            // every byte of a record, even of those no test looks at.
            while (in.GetPosition() < in.GetLength()) {
                SEffectRecord record;
                // After a failed parse the start of the next record is unknown, so reading stops
                // here with the records collected so far.
                if (!Parse(viewer, in, record))
                    return records;
                // The status record is read past but not returned, so an empty result means that
                // no effect record came, not that nothing was sent.
                if (record.id != RecordPlayerStatus)
                    records.push_back(std::move(record));
            }
        }
        return records;
    }
    // A new tick's update for both viewers.
    std::vector<SEffectRecord> UpdateBoth(std::vector<SEffectRecord>* second = nullptr) {
        // The counter steps once for the pair, so both players are updated within the same tick. A
        // test that changes an effect in between steps the counter itself and calls Update for
        // each viewer.
        ++world.updateCounter;
        std::vector<SEffectRecord> first = Update(*viewers[0]);
        // The second viewer is updated even if the caller does not ask for its records. Otherwise
        // its view and its client world would fall behind, and its unread packets would turn up in
        // a later result.
        std::vector<SEffectRecord> other = Update(*viewers[1]);
        if (second)
            *second = std::move(other);
        return first;
    }
    // Keeps the order and the duplicates of the records, so comparing the result with a list also
    // checks the sending order and that no key came twice.
    static std::vector<int32_t> KeysOf(const std::vector<SEffectRecord>& records, uint8_t id) {
        std::vector<int32_t> keys;
        for (const SEffectRecord& record : records)
            if (record.id == id)
                keys.push_back(record.key);
        return keys;
    }
    // Searches the viewer's client world, never the server's. The result is null if the effect has
    // not entered or has left. A leave record releases the copy, so a pointer from an earlier call
    // must not be used after one.
    static CEffect* CopyOf(SViewer& viewer, int32_t effectKey) {
        return dynamic_cast<CEffect*>(viewer.copies.GetEffectManager()->FindInstant(effectKey));
    }

    CRefPtr<CLocalLinkListener> listener{new CLocalLinkListener};
    std::vector<std::unique_ptr<SViewer>> viewers;

private:
    // Reads one record and applies it to the viewer's client world. It returns false when reading
    // cannot go on: an unknown id, an effect whose body no object can decode, or a stream that ran
    // out.
    bool Parse(SViewer& viewer, CMemoryStream& in, SEffectRecord& record) {
        record.id = in.ReadUInt8();
        CEffectManager& copies = *viewer.copies.GetEffectManager();
        switch (record.id) {
        case RecordEffectEnters: {
            record.key = in.ReadInt32();
            const int32_t classId = in.ReadInt32();
            // The copy is registered under the server's key, which is how later update and leave
            // records find it.
            auto* copy = dynamic_cast<CEffect*>(copies.RegisterInstant(classId, record.key));
            if (!copy) {
                ADD_FAILURE() << "no copy of class " << classId << " under key " << record.key;
                return false;
            }
            // Marks the end of the header (id, key and class), so that record.update holds the
            // body alone and the bodies two viewers got can be compared byte for byte.
            const int32_t from = in.GetPosition();
            EXPECT_EQ(copy->ReadUpdateFromStream(0, in), 1) << "effect " << record.key;
            record.update.assign(in.GetBuffer() + from, in.GetBuffer() + in.GetPosition());
            break;
        }
        case RecordEffectUpdate: {
            record.key = in.ReadInt32();
            // The body can be decoded only by the effect it belongs to. Without a copy its length
            // is unknown, so this failure ends the parse.
            auto* copy = dynamic_cast<CEffect*>(copies.FindInstant(record.key));
            if (!copy) {
                ADD_FAILURE() << "an update of effect " << record.key << " the client does not have";
                return false;
            }
            const int32_t from = in.GetPosition();
            // The argument 1 reads a change onto the existing copy, where an entering effect is
            // read with 0 as a whole state. Fields the change does not carry keep their values.
            EXPECT_EQ(copy->ReadUpdateFromStream(1, in), 1) << "effect " << record.key;
            record.update.assign(in.GetBuffer() + from, in.GetBuffer() + in.GetPosition());
            break;
        }
        case RecordEffectLeaves:
            record.key = in.ReadInt32();
            // A leave record has no body after the key, so an unknown key is reported as a failure
            // but the records behind it can still be read.
            if (CBaseObject* copy = copies.FindInstant(record.key))
                copies.ReleaseInstance(copy);
            else
                ADD_FAILURE() << "effect " << record.key << " left without having come";
            break;
        case RecordPlayerStatus: {
            // A byte and an integer, then two lists, each led by its count, with one integer
            // between them. With 2 entries in the first list and none in the second, that is 1 + 4
            // + 4 + 8 + 4 + 4 = 25 bytes after the id.
            in.ReadUInt8();
            in.ReadInt32();
            for (int list = 0; list < 2; ++list) {
                const int32_t n = in.ReadInt32();
                // Checking in.good ends the loop once the stream runs out, so a damaged count
                // cannot keep it spinning.
                for (int32_t i = 0; i < n && in.good; ++i)
                    in.ReadInt32();
                if (list == 0)
                    in.ReadInt32(); // the alarm level between the lists
            }
            break;
        }
        default:
            ADD_FAILURE() << "unexpected record " << static_cast<int>(record.id);
            return false;
        }
        EXPECT_TRUE(in.good) << "record " << static_cast<int>(record.id) << " cut short";
        return in.good != 0;
    }
};

} // namespace

// The view reaches the effect's own radius in the ground plane, strictly:
// heights never matter.
TEST_F(EffectReplicationTest, AnEffectIsInViewStrictlyWithinItsRadiusOnTheGround) {
    // The rows tell apart the rules that could be mistaken for the right one. Measured in space,
    // the light at height 60 would be about 116.5 away and out of view; measured per axis, the
    // 60/80 diagonal would be in view, as neither part reaches 100.
    struct SRow {
        const char* what;
        CVector3 at;
        bool inView;
    };
    // The view centre is (20, 20); a light reaches 100.
    const SRow rows[] = {
        {"99.9 east", {119.9f, 20.0f, 0.0f}, true},
        {"100 east", {120.0f, 20.0f, 0.0f}, false},
        {"99.9 north, high up", {20.0f, 119.9f, 60.0f}, true},
        {"100 north, deep down", {20.0f, 120.0f, -30.0f}, false},
        {"60/80 diagonal: 100", {80.0f, 100.0f, 0.0f}, false},
        {"at the centre", {20.0f, 20.0f, 5.0f}, true},
    };
    std::vector<int32_t> expected;
    for (const SRow& row : rows) {
        CEffectPointLight* light = MakeLight(row.at);
        ASSERT_NE(light, nullptr) << row.what;
        if (row.inView)
            expected.push_back(light->GetKey());
    }
    // A sound reaches only its maximum radius.
    CEffectSound* sound = dynamic_cast<CEffectSound*>(world.GetEffectManager()->RegisterInstant('H', -1));
    ASSERT_NE(sound, nullptr);
    // This sound is 9.9 from the view centre with a radius of 10, so it is in view. The next one
    // is exactly 10 away and is not, though both would be well within a light's reach.
    sound->maximumRadius = 10.0f;
    sound->SetPosition({29.9f, 20.0f, 0.0f});
    world.AddToUpdate(sound);
    CEffectSound* farSound = dynamic_cast<CEffectSound*>(world.GetEffectManager()->RegisterInstant('H', -1));
    ASSERT_NE(farSound, nullptr);
    farSound->maximumRadius = 10.0f;
    farSound->SetPosition({20.0f, 30.0f, 0.0f});
    world.AddToUpdate(farSound);
    expected.push_back(sound->GetKey());
    // KeysOf keeps the sending order, so this comparison also demands that entering effects are
    // sent in ascending key order, whatever order they were made in.
    std::sort(expected.begin(), expected.end());

    const std::vector<SEffectRecord> records = UpdateBoth();
    EXPECT_EQ(KeysOf(records, RecordEffectEnters), expected);
    for (const int32_t key : expected) {
        EXPECT_NE(viewers[0]->player->FindShownEffect(key), nullptr) << key;
        auto* copy = CopyOf(*viewers[0], key);
        ASSERT_NE(copy, nullptr) << key;
        const auto* original = dynamic_cast<CEffect*>(world.GetActiveEffects().Find(key));
        EXPECT_NEAR(copy->GetPosition().x, original->GetPosition().x, 0.01f) << key;
        EXPECT_NEAR(copy->GetPosition().z, original->GetPosition().z, 0.01f) << key;
    }
    EXPECT_TRUE(UpdateBoth().empty()) << "nothing changed, nothing is sent";
}

// A change reaches every player that knows the effect with the same bytes,
// decoded into the same values; a player that meets the effect then gets
// its whole state.
TEST_F(EffectReplicationTest, AChangeReachesBothPlayersWithTheSameRecord) {
    CEffectPointLight* light = MakeLight({30.0f, 25.0f, 1.0f});
    ASSERT_NE(light, nullptr);
    std::vector<SEffectRecord> second;
    std::vector<SEffectRecord> first = UpdateBoth(&second);
    ASSERT_EQ(KeysOf(first, RecordEffectEnters), std::vector<int32_t>{light->GetKey()});
    ASSERT_EQ(KeysOf(second, RecordEffectEnters), std::vector<int32_t>{light->GetKey()});
    EXPECT_EQ(first[0].update, second[0].update);

    // The counter steps before the change is marked, so the change and both updates fall in one
    // tick. UpdateBoth would step it between the two.
    ++world.updateCounter;
    // The new values are exact in binary floating point, so the copies can be compared with
    // EXPECT_EQ. The radius of -3 does not affect the view: the light stays in it now and enters
    // it again below.
    light->colour = {0.125f, 0.75f, 0.5f};
    light->radius = -3.0f;
    light->SetChanged();
    std::vector<SEffectRecord> firstChange = Update(*viewers[0]);
    std::vector<SEffectRecord> secondChange = Update(*viewers[1]);
    ASSERT_EQ(firstChange.size(), 1u);
    ASSERT_EQ(secondChange.size(), 1u);
    EXPECT_EQ(firstChange[0].id, RecordEffectUpdate);
    EXPECT_EQ(firstChange[0].update, secondChange[0].update) << "encoded once for both";
    for (auto& viewer : viewers) {
        auto* copy = dynamic_cast<CEffectPointLight*>(CopyOf(*viewer, light->GetKey()));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->colour.y, 0.75f);
        EXPECT_EQ(copy->radius, -3.0f);
        EXPECT_NEAR(copy->GetPosition().x, 30.0f, 0.01f) << "unchanged fields kept";
    }

    // The second player looks away and back: it is sent the state as it stands.
    viewers[1]->end->viewPoint = {400.0f, 400.0f, 0.0f};
    // From (400, 400) the light at (30, 25) is about 527 away, so it leaves the second view, while
    // the first player, who has not moved, is sent nothing.
    first = UpdateBoth(&second);
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(KeysOf(second, RecordEffectLeaves), std::vector<int32_t>{light->GetKey()});
    EXPECT_EQ(viewers[1]->player->FindShownEffect(light->GetKey()), nullptr);
    viewers[1]->end->viewPoint = {20.0f, 20.0f, 0.0f};
    first = UpdateBoth(&second);
    EXPECT_TRUE(first.empty());
    ASSERT_EQ(KeysOf(second, RecordEffectEnters), std::vector<int32_t>{light->GetKey()});
    // The copy has to be looked up anew, since the leave record released the earlier one. Finding
    // the changed colour and radius here shows that the enter record carries the current state,
    // not the one first sent.
    auto* again = dynamic_cast<CEffectPointLight*>(CopyOf(*viewers[1], light->GetKey()));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->colour.y, 0.75f);
    EXPECT_EQ(again->radius, -3.0f);
}

// Made and taken out again within a tick, an effect reaches no one; taken
// out while seen, it leaves every view and is let go.
TEST_F(EffectReplicationTest, AnEffectRemovedBeforeAnyUpdateIsNeverSent) {
    CEffectPointLight* brief = MakeLight({25.0f, 25.0f, 0.0f});
    ASSERT_NE(brief, nullptr);
    // The key is taken before the removal, because the world's hold is the only one and the light
    // is gone after it.
    const int32_t briefKey = brief->GetKey();
    world.RemoveFromUpdate(briefKey);
    EXPECT_EQ(world.GetEffectManager()->FindInstant(briefKey), nullptr) << "nobody held it";
    std::vector<SEffectRecord> second;
    EXPECT_TRUE(UpdateBoth(&second).empty());
    EXPECT_TRUE(second.empty());

    CEffectPointLight* seen = MakeLight({25.0f, 25.0f, 0.0f});
    ASSERT_NE(seen, nullptr);
    const int32_t seenKey = seen->GetKey();
    EXPECT_EQ(KeysOf(UpdateBoth(), RecordEffectEnters), std::vector<int32_t>{seenKey});
    // One hold by the update map and two by each of the two players: 1 + 2 * 2 = 5.
    EXPECT_EQ(seen->refCount, 5) << "the update map, and each player's view and shown effects";
    world.RemoveFromUpdate(seenKey);
    // Reading the light here is valid because the removal drops only the update map's hold. The
    // players' holds last until their next updates, which send the leave records.
    EXPECT_NE(seen->flags & CEffect::kFlagRemoved, 0u);
    const std::vector<SEffectRecord> gone = UpdateBoth(&second);
    EXPECT_EQ(KeysOf(gone, RecordEffectLeaves), std::vector<int32_t>{seenKey});
    EXPECT_EQ(KeysOf(second, RecordEffectLeaves), std::vector<int32_t>{seenKey});
    EXPECT_EQ(world.GetEffectManager()->FindInstant(seenKey), nullptr) << "the last holds went";
}

// A one-shot sound steps twice on the server: long enough for the players in
// view to be told, then it is gone from their views.
TEST_F(EffectReplicationTest, AOneShotSoundIsSentOnceAndLeavesAfterItsSecondStep) {
    auto* sound = dynamic_cast<CEffectSound*>(world.GetEffectManager()->RegisterInstant('H', -1));
    ASSERT_NE(sound, nullptr);
    sound->loop = 0;
    sound->maximumRadius = 30.0f;
    sound->SetSoundName("magic\\Firearrow\\start.wav");
    sound->SetPosition({22.0f, 22.0f, 0.0f});
    // Registering only makes the sound. It is stepped and sent from here on, so its name, radius
    // and position are set first.
    world.AddToUpdate(sound);
    const int32_t soundKey = sound->GetKey();
    world.StepWorld(false);
    std::vector<SEffectRecord> records = UpdateBoth();
    ASSERT_EQ(KeysOf(records, RecordEffectEnters), std::vector<int32_t>{soundKey});
    auto* copy = dynamic_cast<CEffectSound*>(CopyOf(*viewers[0], soundKey));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetSoundName(), "magic\\Firearrow\\start.wav");
    EXPECT_EQ(copy->loop, 0);
    // The second step takes the sound out of the active effects at once, but the players hear of
    // it only through the leave record of their next update.
    world.StepWorld(false);
    EXPECT_FALSE(world.GetActiveEffects().Contains(soundKey));
    EXPECT_EQ(KeysOf(UpdateBoth(), RecordEffectLeaves), std::vector<int32_t>{soundKey});
}

// A carried emitter shows where its carrier stands, and only to a player
// that can see the carrier.
TEST_F(EffectReplicationTest, ACarriedEmitterIsSeenOnlyWithItsCarrier) {
    // Beyond the view itself: only the emitter can come into it.
    CUnit* carrier = MakeUnit("townsman", {125.0f, 20.0f, 0.0f});
    ASSERT_NE(carrier, nullptr);
    auto* emitter = dynamic_cast<CEffectParticle*>(world.GetEffectManager()->RegisterInstant('J', -1));
    ASSERT_NE(emitter, nullptr);
    emitter->particleKind = 8200;
    // The carrier at x = 125 puts the emitter at 130, which is 110 from the centre. Were the
    // offset mistaken for a place in the world, (5, 0) would be only 25 away and the emitter would
    // wrongly be seen.
    emitter->SetPosition({5.0f, 0.0f, 1.5f}); // an offset from the carrier: 110 from the view centre
    emitter->AttachToObject(carrier->GetKey());
    world.AddToUpdate(emitter);
    // The carrier is added to the first player's known units by hand, as it stands 105 from the
    // view centre. The second player's group is left without it.
    viewers[0]->end->knownGroup.Add(carrier);
    std::vector<SEffectRecord> second;
    std::vector<SEffectRecord> first = UpdateBoth(&second);
    EXPECT_TRUE(first.empty()) << "the carrier's place is beyond the view";
    EXPECT_TRUE(second.empty());

    // Now 125 - 10 = 115, which is 95 from the view centre and within the view.
    emitter->SetPosition({-10.0f, 0.0f, 1.5f});
    first = UpdateBoth(&second);
    EXPECT_EQ(KeysOf(first, RecordEffectEnters), std::vector<int32_t>{emitter->GetKey()});
    EXPECT_TRUE(second.empty()) << "the second player does not see the carrier";
    auto* copy = dynamic_cast<CEffectParticle*>(CopyOf(*viewers[0], emitter->GetKey()));
    ASSERT_NE(copy, nullptr);
    // Only the key can be compared: the viewer's client world is given effects alone, so it has no
    // unit under that key.
    EXPECT_EQ(copy->carrierKey, carrier->GetKey());
    EXPECT_NEAR(copy->GetPosition().x, -10.0f, 0.01f) << "the copy keeps the offset";
    viewers[0]->end->knownGroup.Clear();
}

// What a zone script makes and moves through the server's script host
// reaches the players like any other effect: a sound with its wave and
// radii, and a move that players already in view are sent.
TEST_F(EffectReplicationTest, AScriptsSoundAndItsMovesReachThePlayers) {
    CScriptServerHost host(world);
    auto* sound =
        dynamic_cast<CEffectSound*>(host.CreateSound("nature\\owl.wav", {25.0f, 20.0f, 1.0f}, 3.0f, 35.0f, false));
    ASSERT_NE(sound, nullptr);
    host.AddToUpdate(sound);
    EXPECT_EQ(KeysOf(UpdateBoth(), RecordEffectEnters), std::vector<int32_t>{sound->GetKey()});
    auto* copy = dynamic_cast<CEffectSound*>(CopyOf(*viewers[0], sound->GetKey()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetSoundName(), "nature\\owl.wav");
    EXPECT_EQ(copy->minimumRadius, 3.0f);
    EXPECT_EQ(copy->maximumRadius, 35.0f);

    // As with any change, the counter steps first so that the move and the update share a tick.
    // MoveEffect adds to the position, (25, 20) becoming (27, 21), and needs no separate
    // SetChanged call.
    ++world.updateCounter;
    host.MoveEffect(sound, {2.0f, 1.0f, 0.0f});
    const std::vector<SEffectRecord> moved = Update(*viewers[0]);
    EXPECT_EQ(KeysOf(moved, RecordEffectUpdate), std::vector<int32_t>{sound->GetKey()});
    EXPECT_NEAR(copy->GetPosition().x, 27.0f, 0.01f);
    EXPECT_NEAR(copy->GetPosition().y, 21.0f, 0.01f);
}

// A world without a view (the server's) gives effects no sound output and no
// fog: copies that take an update there neither hold an ambient slot of the
// program's sound manager nor reveal their grid.
TEST_F(EffectReplicationTest, CopiesInTheServerWorldNeitherPlayNorReveal) {
    // The sound manager is opened for real, so that a free ambient slot below means the copy took
    // none, not that there was no sound output to take it from.
    ASSERT_TRUE(GetSoundManager().OpenDriver(std::make_unique<platform::CRecordingSoundDevice>(), false));
    // The destructor closes the program-wide sound manager even when an ASSERT leaves the test
    // early, so later tests do not find it open.
    struct SSoundOff {
        ~SSoundOff() { GetSoundManager().Destroy(); }
    } soundOff;
    auto make = [this](EClassId kind) {
        return dynamic_cast<CEffect*>(world.GetEffectManager()->RegisterInstant(static_cast<ETypeID>(kind), -1));
    };
    // Passes one effect's state to another without a link: mark it changed, encode it, copy the
    // encoded bytes into a fresh stream, rewind that and read it as a whole state. The mark has to
    // come before the encoding.
    auto deliver = [](CEffect& from, CEffect& to) {
        from.SetChanged();
        from.WriteUpdateForSend();
        const CPacketStream& output = from.GetDeltaStream().output1;
        CMemoryStream record;
        record.Write(output.GetBuffer(), output.GetLength());
        record.Seek(0);
        return to.ReadUpdateFromStream(0, record);
    };

    auto* set = dynamic_cast<CEffectAmbientSound*>(make(EClassId::EffectAmbientSound));
    auto* setCopy = dynamic_cast<CEffectAmbientSound*>(make(EClassId::EffectAmbientSound));
    ASSERT_TRUE(set && setCopy);
    set->fileNames = {"nature\\birds1.wav"};
    set->innerRadius = 8.0f;
    set->outerRadius = 30.0f;
    ASSERT_EQ(deliver(*set, *setCopy), 1);
    // The file names show that the update was really taken, without which the unused slot would
    // prove nothing. The marked cell does the same for the missing fog below.
    EXPECT_EQ(setCopy->fileNames, set->fileNames);
    EXPECT_EQ(setCopy->ambientSlot, -1);
    EXPECT_FALSE(GetSoundManager().IsAmbientInUse(0));

    auto* view = dynamic_cast<CEffectShowVisibility*>(make(EClassId::EffectShowVisibility));
    auto* viewCopy = dynamic_cast<CEffectShowVisibility*>(make(EClassId::EffectShowVisibility));
    ASSERT_TRUE(view && viewCopy);
    view->GetGrid().Extend(10, 10, 1);
    view->GetGrid().Mark(10, 10);
    ASSERT_EQ(deliver(*view, *viewCopy), 1);
    EXPECT_TRUE(viewCopy->GetGrid().IsMarked(10, 10));
    EXPECT_EQ(viewCopy->GetFog(), nullptr);
}

// ---- The whole loop into a client world -------------------------------------------------

class EffectClientLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LogInLocally(client, server));
        // One client has logged in, so the first player collected is that client's player on the
        // server.
        std::vector<CPlayer*> players = server.CollectPlayers();
        ASSERT_FALSE(players.empty());
        serverPlayer = players.front();
        serverPlayer->GetServerEnd()->SetLinkState(CPlayerServer::kStateInZone);
        serverPlayer->GetServerEnd()->viewPoint = {0.0f, 0.0f, 0.0f};
        serverPlayer->notificationFlags = 0;
        server.zoneLive = 1;
    }
    void TearDown() override {
        // The client goes first, while the server it is linked to still exists.
        client.Destroy();
        server.Destroy();
    }
    // The server runs before the client, so what it sends is read within the same tick. That is
    // why a single Tick is enough for a change on the server to show in the client.
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            server.Segment();
            client.Segment();
        }
    }

    CWorldServer server;
    CWorldClient client;
    CPlayer* serverPlayer = nullptr;
};

TEST_F(EffectClientLoopTest, TheClientMakesUpdatesAndLetsGoOfTheServersEffects) {
    CMobSoundRecord record;
    // 10 away from the view point at the origin, well inside the outer radius of 40.
    record.position = {6.0f, 8.0f, 1.0f};
    record.ambient = true;
    record.soundFiles = {"nature\\birds1.wav", "nature\\birds2.wav"};
    record.minimumRadius = 5;
    record.maximumRadius = 40;
    const int32_t key = server.CreateMapObject(record);
    ASSERT_GE(key, 0);
    auto* set = dynamic_cast<CEffectAmbientSound*>(server.GetActiveEffects().Find(key));
    ASSERT_NE(set, nullptr);
    Tick();
    ASSERT_NE(client.GetOwnPlayer()->GetLink(), nullptr) << "the records were read";
    auto* copy = dynamic_cast<CEffectAmbientSound*>(client.GetOwnPlayer()->FindShownEffect(key));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(client.GetEffectManager()->FindInstant(key), copy);
    EXPECT_EQ(copy->fileNames, record.soundFiles);
    EXPECT_EQ(copy->outerRadius, 40.0f);
    // The record's first interval is left at its default, and that default has to arrive as the
    // copy's shortest pause.
    EXPECT_EQ(copy->shortestPause, record.firstInterval);
    EXPECT_NEAR(copy->GetPosition().y, 8.0f, 0.01f);

    set->outerRadius = 60.0f;
    set->SetChanged();
    Tick();
    ASSERT_NE(client.GetOwnPlayer()->GetLink(), nullptr);
    // The same object as before: an update changes the copy in place, so pointers to it stay good
    // until the effect leaves.
    EXPECT_EQ(client.GetOwnPlayer()->FindShownEffect(key), copy);
    EXPECT_EQ(copy->outerRadius, 60.0f);
    EXPECT_EQ(copy->fileNames, record.soundFiles);

    copy->refCount += 1; // the test looks at the copy after it has gone
    server.RemoveFromUpdate(key);
    Tick();
    EXPECT_EQ(client.GetOwnPlayer()->FindShownEffect(key), nullptr);
    EXPECT_NE(copy->flags & CEffect::kFlagRemoved, 0u);
    // Gives back the hold taken above. That the key is no longer found afterwards shows the client
    // had already dropped all of its own holds.
    copy->Release();
    EXPECT_EQ(client.GetEffectManager()->FindInstant(key), nullptr);
}

// Between records the client moves its copies itself, one step per client
// tick, and not while its world is paused.
TEST_F(EffectClientLoopTest, TheClientStepsItsCopiesWhileItsWorldRuns) {
    CMobLightRecord record;
    record.position = {4.0f, 4.0f, 1.0f};
    const int32_t key = server.CreateMapObject(record);
    auto* light = dynamic_cast<CEffectPointLight*>(server.GetActiveEffects().Find(key));
    ASSERT_NE(light, nullptr);
    // Set before the first tick, so the velocity travels with the state that makes the copy.
    light->SetVelocity({0.5f, 0.0f, 0.0f});
    Tick();
    auto* copy = dynamic_cast<CEffectPointLight*>(client.GetOwnPlayer()->FindShownEffect(key));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->IsMoving(), 1);
    const float start = copy->GetPosition().x;
    Tick(4);
    // Four ticks at 0.5 each move the copy by 2.0.
    EXPECT_NEAR(copy->GetPosition().x, start + 2.0f, 1e-4f);
    // Allows the copy to be one step of 0.5 away from the server's light, plus 0.01 for the
    // position's tolerance.
    EXPECT_NEAR(copy->GetPosition().x, light->GetPosition().x, 0.51f) << "in step with the server";

    // Only the server is paused. One tick lets the pause reach the client before the position is
    // noted, so a last step made in that tick does not spoil the exact comparison after three
    // more.
    server.CWorld::paused = 1;
    Tick();
    const float paused = copy->GetPosition().x;
    Tick(3);
    EXPECT_EQ(copy->GetPosition().x, paused);
}
