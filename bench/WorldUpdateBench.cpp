// The per-player update of the server world (CWorldServer::UpdatePlayer)
// against the tick it ends, measured in the same run on the same world.
//
// A game zone of 8 x 8 sectors (256 world units a side) holds 5000 objects:
// 4600 stones and 400 townsmen spread at random, and 8 players with 4
// townsmen each, standing in groups over the zone, each player looking from
// its group. Every tick a tenth of the stones and townsmen take a step of up
// to 3 units, so a few objects cross the edge of each view and the visible
// ones send their updates. The links are local pairs whose client ends are
// emptied after every update.
//
//   updates - every player's update of one tick (the world counter moves on);
//   tick    - one server tick of the same world with nobody served (the
//             players' known groups are still rebuilt and shared), every
//             unit kept awake as if the players' units saw them all.
//
// Counters: "of_tick" (the share of the 55 ms of a tick). After the run a
// line gives the updates' share of the measured tick; the aim is below 0.1.
// Run by hand: build/<release>/bench/bench_world_update.

#include "bench/BenchMain.h"
#include "bench/BenchWorld.h"

#include "core/MsRand.h"
#include "net/LinkListener.h"
#include "net/LocalLink.h"
#include "server/PlayerServer.h"
#include "server/Player.h"
#include "world/MapObjectManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using bench::Uniform;

constexpr int32_t kSectors = 8;
constexpr float kZoneSide = kSectors * 32.0f;
constexpr int kObjects = 5000;
constexpr int kWanderers = 400;
constexpr int kPlayers = 8;
constexpr int kUnitsPerPlayer = 4;
constexpr int kMoversPerTen = 1;
constexpr float kMaxStep = 3.0f;

class CUpdateScene {
public:
    CUpdateScene() : rand(5000) {
        world = bench::MakeZoneWorld(kSectors);
        world->zoneKind = ZoneKindGame;
        world->zoneLive = 1;
        GetGameSettings().DrawVisibleOnly = 1;
        const int stones = kObjects - kWanderers - kPlayers * kUnitsPerPlayer;
        for (int i = 0; i < stones; ++i) {
            CMobObjectRecord record;
            record.kindCode = CMapObjectManager::kStoneKind;
            record.position = RandomPoint();
            record.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
            if (auto* stone = dynamic_cast<CMapObject*>(world->GetObjectByKey(world->CreateMapObject(record))))
                movers.push_back(stone);
        }
        for (int i = 0; i < kWanderers; ++i)
            if (CUnit* unit = MakeTownsman(RandomPoint(), 31)) {
                movers.push_back(unit);
                units.push_back(unit);
            }
        for (int p = 0; p < kPlayers; ++p) {
            CPlayer* player = world->AddPlayer(p + 1);
            CRefPtr<CLocalLink> client = CLocalLink::CreateLocalPair(*listener);
            CLinkListener::LinkList taken;
            listener->TakePending(taken);
            player->SetLink(taken.at(0).Get());
            CPlayerServer* end = player->GetServerEnd();
            end->SetLinkState(CPlayerServer::kStateInZone);
            const CVector3 centre{32.0f + 64.0f * static_cast<float>(p % 4), 64.0f + 128.0f * static_cast<float>(p / 4),
                                  0.0f};
            end->viewPoint = centre;
            for (int u = 0; u < kUnitsPerPlayer; ++u)
                if (CUnit* unit = MakeTownsman({centre.x + 2.0f * static_cast<float>(u), centre.y, 0.0f}, p + 1)) {
                    unit->SetPlayer(player);
                    units.push_back(unit);
                }
            player->notificationFlags = 0;
            players.push_back(player);
            clients.push_back(client);
        }
        // The first update sends everything in view; the measurement is of the ticks after it.
        Step();
        Updates();
    }
    ~CUpdateScene() {
        for (CRefPtr<CLocalLink>& client : clients)
            client->Disconnect();
        world->Destroy();
    }

    // A tenth of the objects take a step; the world's counter moves on as after a tick.
    void Step() {
        ++world->updateCounter;
        for (CMapObject* object : movers) {
            if (rand.Next() % 10 >= kMoversPerTen)
                continue;
            CVector3 to = object->localPosition;
            to.x = std::clamp(to.x + Uniform(rand, -kMaxStep, kMaxStep), 1.0f, kZoneSide - 1.0f);
            to.y = std::clamp(to.y + Uniform(rand, -kMaxStep, kMaxStep), 1.0f, kZoneSide - 1.0f);
            if (!world->GetObjectGrid().Move(object, to)) {
                object->localPosition = to;
                object->worldPosition = to;
            }
            object->SetChanged(UpdateChannelPlacement);
        }
    }
    int Updates() {
        int sent = 0;
        for (size_t p = 0; p < players.size(); ++p) {
            sent += world->UpdatePlayer(*players[p]);
            CPacketStream packet;
            while (clients[p]->Receive(packet))
                packet.SetSize(0);
        }
        return sent;
    }
    int Tick() {
        for (CUnit* unit : units)
            world->ActivateUnitAI(unit);
        return world->Segment();
    }

private:
    CVector3 RandomPoint() {
        return {Uniform(rand, 1.0f, kZoneSide - 1.0f), Uniform(rand, 1.0f, kZoneSide - 1.0f), 0.0f};
    }
    CUnit* MakeTownsman(const CVector3& at, int playerNumber) {
        CMobUnitRecord record;
        record.kindCode = 50;
        record.unitPrototypeName = "townsman";
        record.modelName = "none";
        record.player = static_cast<uint8_t>(playerNumber);
        record.active = true;
        record.position = at;
        record.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
        return dynamic_cast<CUnit*>(world->GetObjectByKey(world->CreateMapObject(record)));
    }

    CMsRand rand;
    std::unique_ptr<CWorldServer> world;
    CRefPtr<CLocalLinkListener> listener{new CLocalLinkListener};
    std::vector<CMapObject*> movers;
    std::vector<CUnit*> units;
    std::vector<CPlayer*> players;
    std::vector<CRefPtr<CLocalLink>> clients;
};

CUpdateScene& Scene() {
    static CUpdateScene scene;
    return scene;
}

double updateSeconds = 0.0;
double tickSeconds = 0.0;

void BM_PlayerUpdates(benchmark::State& state) {
    CUpdateScene& scene = Scene();
    updateSeconds = bench::RunTicks(state, [&] {
        scene.Step();
        return scene.Updates();
    });
}
BENCHMARK(BM_PlayerUpdates)->Unit(benchmark::kMicrosecond);

void BM_WorldTick(benchmark::State& state) {
    CUpdateScene& scene = Scene();
    tickSeconds = bench::RunTicks(state, [&] { return scene.Tick(); });
}
BENCHMARK(BM_WorldTick)->Unit(benchmark::kMicrosecond);

void PrintSummary() {
    if (updateSeconds <= 0.0 || tickSeconds <= 0.0)
        return;
    std::printf("\n%d players over %d objects: updates %.1f us, tick %.1f us, update share of a tick %.3f, "
                "of the 55 ms tick %.4f\n",
                kPlayers, kObjects, updateSeconds * 1e6, tickSeconds * 1e6, updateSeconds / tickSeconds,
                updateSeconds / bench::kTickSeconds);
}

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithSummary(argc, argv, PrintSummary);
}
