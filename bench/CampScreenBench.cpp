// One interface frame (the root's Update, Draw and DrawSurfaces) with the
// camp in item trade for a party of four heroes, with 20 and with 200 items
// both in the party's stock and on the trader's shelf, beside a frame of the
// battle screen with its full HUD for the same four heroes, at 800 x 600,
// measured in the same run on two back ends: the recording device and the
// real window on SDL's offscreen video driver (the software rasteriser when
// there is no display). And the traders' restock of every camp stage on the
// demo databases grown to a whole game's size, beside making as many items
// from their texts.
//
// The demo data set is written to a temporary folder and started as the game
// starts it: the databases, both worlds, the display, the demo zone on the
// server with the client joined over the local link. The battle screen is
// told of four hero units as in the game; the camp shows a party of its own
// (the same four heroes as records) and a trader of stage 3 whose shelf the
// run fills.
//
//   battle  - the battle screen on top;
//   camp20  - the camp in item trade, 20 items in the stock and on the shelf;
//   camp200 - the same with 200 of each.
//
// Frames on the window end with a read of the picture, so that the
// rasteriser finishes each frame inside it. Counters: triangles and draw
// calls, the main thread's CPU time. The summary sets the frames side by
// side and holds them against the targets: 200 items within 1.1 times the
// frame of 20, the camp within twice the battle screen's frame (on the
// recording device by the wall clock, on the window by the main thread's
// CPU time), and a restock of every stage under one 55 ms tick.
// Run by hand: build/<release>/bench/bench_camp_screen.

#include "bench/BenchDemoData.h"
#include "bench/BenchMain.h"
#include "bench/InterfaceFrameHarness.h"

#include "app/GameSettings.h"
#include "client/Camera.h"
#include "client/WorldClient.h"
#include "core/FatalError.h"
#include "environment/Terrain.h"
#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemManager.h"
#include "items/SpellDatabase.h"
#include "platform/GraphicsDevice.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/DXDirect3DDevice.h"
#include "render/Visualizator3D.h"
#include "screens/BattleScreen.h"
#include "screens/CampScreen.h"
#include "screens/PortraitBar.h"
#include "server/CampaignProfile.h"
#include "server/Party.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "ui/Interface3D.h"
#include "world/Unit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <malloc.h>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace {

using bench::EBackEnd;
using bench::kHeroes;
using bench::NameOf;
using bench::ThreadCpuSeconds;

constexpr int32_t kWidth = bench::kFrameWidth;
constexpr int32_t kHeight = bench::kFrameHeight;
constexpr int32_t kStage = 3;
constexpr int32_t kFewItems = 20;
constexpr int32_t kManyItems = 200;
// Targets: many items against few, the camp against the battle screen, a restock against a tick.
constexpr double kItemsTarget = 1.1;
constexpr double kBattleTarget = 2.0;
constexpr double kTickMs = 55.0;
// What the shelves and the stock are filled with, round and round.
constexpr std::array<const char*, 8> kGoods{"sword.iron", "healing potion", "wolf pelt",    "club.oak",
                                            "material.iron", "dagger.steel", "mana potion", "leather_boots.leather"};

enum class EFrame { Battle, FewItems, ManyItems };

const char* NameOf(EFrame frame) {
    return frame == EFrame::Battle ? "Battle" : frame == EFrame::FewItems ? "Camp20" : "Camp200";
}

class CDemoFolder {
public:
    CDemoFolder() : folder("camp_screen", kWidth, kHeight) {
        GetGameSettings().ShowTutorial = 0;
        LoadDemoDatabases();
    }

private:
    CBenchDemoFolder folder;
};

// Fills the list with `count` separate entries (no two stack: each has a price of its own).
void Fill(CParty& list, int32_t count) {
    list.RemoveAllItems();
    CItemManager& items = *list.GetItemManager();
    for (int32_t i = 0; i < count; ++i) {
        CItem* made = items.CreateItemFromText(kGoods[static_cast<size_t>(i) % kGoods.size()]);
        if (made == nullptr)
            ReportFatalError("The demo items make no %s.\n", kGoods[static_cast<size_t>(i) % kGoods.size()]);
        made->price = 10.0f + static_cast<float>(i);
        list.AddItem(made, false, false);
        ++made->refCount;
        made->Release();
    }
}

class CFrameWorld : public bench::CInterfaceFrameWorld {
public:
    explicit CFrameWorld(EBackEnd kind) : CInterfaceFrameWorld(kind, "camp screen bench") {
        MakeCampParty();
        MakeTrader();
    }

    ~CFrameWorld() override {
        CloseRoot();
        GetCampaignProfile().campStages.clear();
        campParty.Destroy();
    }

    void Show(EFrame frame) {
        if (shown == frame && root.GetTopScreen() != nullptr)
            return;
        root.CloseAllScreens();
        shown = frame;
        if (frame == EFrame::Battle) {
            auto made = std::make_unique<CBattleScreen>(root, GetWorldClient());
            made->SetNetworkGameOverride(false);
            CBattleScreen* battle = made.get();
            root.ActivateScreen(std::move(made));
            for (CUnit* hero : heroes)
                root.ReportPartyUnitAdded(hero);
            if (battle->GetPortraitBar() == nullptr ||
                battle->GetPortraitBar()->GetPortraitCount() != static_cast<int32_t>(kHeroes.size()))
                ReportFatalError("The battle screen does not show the four heroes.\n");
            battle->SelectListUnit(0);
            return;
        }
        const int32_t count = frame == EFrame::FewItems ? kFewItems : kManyItems;
        Fill(campParty, count);
        Fill(trader->itemStock, count);
        auto made = std::make_unique<CCampScreen>(root, false, GetWorldClient());
        made->SetPartyOverride(&campParty);
        CCampScreen* camp = made.get();
        root.ActivateScreen(std::move(made));
        if (root.GetTopScreen() != camp || camp->GetMode() != ECampMode::ItemTrade)
            ReportFatalError("The camp is not in item trade after its activation.\n");
    }

private:
    void MakeCampParty() {
        // The camp's party: the same heroes as records, without figures of their own in the camp.
        campParty.Create();
        for (const auto& [object, prototype] : kHeroes)
            campParty.AddMember(object, prototype, object)->unitKey = -1;
        campParty.money = 1000000;
        campParty.values.Set("constr.current", static_cast<float>(kStage));
    }

    void MakeTrader() {
        CRefPtr<CPlayerRecord> record(new CPlayerRecord());
        record->key = kStage;
        record->itemTrade = 1;
        record->spellTrade = 1;
        record->priceFactors = {1.0f, 0.5f, 0.2f, 0.1f, 1.0f, 0.5f, 0.2f, 0.1f, 0.2f};
        record->restockPending = 0;
        record->itemStock.Create();
        record->spellStock.Create();
        trader = record.Get();
        GetCampaignProfile().campStages.clear();
        GetCampaignProfile().campStages.push_back(std::move(record));
    }

    CParty campParty;
    CPlayerRecord* trader = nullptr;
    std::optional<EFrame> shown;
};

std::unique_ptr<CDemoFolder> demo;
std::unique_ptr<CFrameWorld> world;

CFrameWorld& WorldOf(EBackEnd backEnd) {
    if (world && world->backEnd != backEnd)
        world.reset();
    if (!world)
        world = std::make_unique<CFrameWorld>(backEnd);
    return *world;
}

struct STiming {
    double wall = 0.0;
    double cpu = 0.0;
    CFrameWorld::SLoad load;
    bool Measured() const { return wall > 0.0; }
};
std::map<EBackEnd, std::map<EFrame, STiming>> figures;
double restockMs = 0.0;
double fromTextMs = 0.0;
int64_t restockedItems = 0;

void RunFrames(benchmark::State& state, EBackEnd backEnd, EFrame frame) {
    CFrameWorld& frames = WorldOf(backEnd);
    frames.Show(frame);
    frames.Frame(); // the first frame loads textures and makes surfaces
    STiming& timing = figures[backEnd][frame];
    const double cpuStart = ThreadCpuSeconds();
    bench::TimedPasses(state, timing.wall, [&frames] { frames.Frame(); });
    timing.cpu = (ThreadCpuSeconds() - cpuStart) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    timing.load = frames.load;
    state.counters["triangles"] = frames.load.triangles;
    state.counters["draw_calls"] = frames.load.drawCalls;
    state.counters["thread_cpu_ms"] = timing.cpu * 1e3;
}

// The demo's databases grown to the size of a whole game's: every weapon,
// armour and quick-item shape, material and spell prototype again under
// new names, as many times over as a full set has of each.
constexpr int32_t kShapeCopies = 24;
constexpr int32_t kMaterialCopies = 3;
constexpr int32_t kPrototypeCopies = 4;
struct SDatabaseSize {
    int32_t weapons = 0, armour = 0, quickItems = 0, materials = 0, prototypes = 0;
} grownSize;

template <class Table> void Copy(Table& table, int32_t copies) {
    const auto originals = table.rows;
    for (int32_t copy = 1; copy <= copies; ++copy)
        for (auto row : originals) {
            row.name += " " + std::to_string(copy);
            table.rows.push_back(std::move(row));
        }
}

void GrowDatabases() {
    static bool grown = false;
    if (grown)
        return;
    grown = true;
    CItemDatabase& items = GetItemDatabase();
    Copy(items.weapons, kShapeCopies);
    Copy(items.armor, kShapeCopies);
    Copy(items.quickItems, kShapeCopies);
    Copy(items.materials, kMaterialCopies);
    items.Reindex();
    CSpellDatabase& spells = GetSpellDatabase();
    const std::vector<SSpellPrototype> prototypes = spells.prototypes;
    for (int32_t copy = 1; copy <= kPrototypeCopies; ++copy)
        for (SSpellPrototype prototype : prototypes) {
            prototype.name += " " + std::to_string(copy);
            prototype.code += std::to_string(copy);
            spells.prototypes.push_back(std::move(prototype));
        }
    spells.Reindex();
    grownSize = {items.GetWeaponCount(), items.GetArmorCount(), items.GetQuickItemCount(), items.GetMaterialCount(),
                 spells.GetPrototypeCount()};
}

// Every camp stage of a campaign restocks its shelves; the items they hold
// afterwards are counted and as many are then made from their texts.
void RunRestock(benchmark::State& state) {
    GrowDatabases();
    CCampaignProfile profile;
    int64_t made = 0;
    double total = 0.0;
    int64_t passes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        profile.ResetForCampaign();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (auto& stage : profile.campStages) {
            stage->RestockItems();
            stage->RestockSpells();
        }
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ++passes;
        state.PauseTiming();
        made = 0;
        for (const auto& stage : profile.campStages)
            made += static_cast<int64_t>(stage->itemStock.items.size() + stage->spellStock.items.size());
        state.ResumeTiming();
    }
    restockMs = total / static_cast<double>(std::max<int64_t>(passes, 1));
    restockedItems = made;
    state.counters["items"] = static_cast<double>(made);
    state.counters["restock_ms"] = restockMs;
}

void RunFromText(benchmark::State& state) {
    CParty scratch;
    scratch.Create();
    const int64_t count = std::max<int64_t>(restockedItems, 1);
    double total = 0.0;
    int64_t passes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int64_t i = 0; i < count; ++i) {
            CItem* item = scratch.GetItemManager()->CreateItemFromText(kGoods[static_cast<size_t>(i) % kGoods.size()]);
            ++item->refCount;
            item->Release();
        }
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ++passes;
    }
    fromTextMs = total / static_cast<double>(std::max<int64_t>(passes, 1));
    state.counters["items"] = static_cast<double>(count);
    scratch.Destroy();
}

constexpr double kWarmUpSeconds = 0.5;

void Register(EBackEnd backEnd) {
    const std::string prefix = std::string("BM_") + (backEnd == EBackEnd::Offscreen ? "Offscreen" : "Recording");
    for (const EFrame frame : {EFrame::Battle, EFrame::FewItems, EFrame::ManyItems})
        benchmark::RegisterBenchmark((prefix + NameOf(frame) + "Frame").c_str(),
                                     [backEnd, frame](benchmark::State& state) { RunFrames(state, backEnd, frame); })
            ->MinWarmUpTime(kWarmUpSeconds)
            ->Unit(benchmark::kMillisecond);
}

void PrintSummary() {
    std::printf("\ninterface frame at %d x %d: the camp in item trade beside the battle screen, four heroes\n", kWidth,
                kHeight);
    std::printf("%-18s %9s %9s %9s | %9s %9s %9s | %7s %7s\n", "back end", "battle", "camp20", "camp200", "cpu bat",
                "cpu c20", "cpu c200", "200/20", "c/bat");
    for (const auto& [backEnd, kept] : figures) {
        const auto at = [&kept](EFrame frame) {
            const auto found = kept.find(frame);
            return found != kept.end() ? found->second : STiming{};
        };
        const STiming battle = at(EFrame::Battle), few = at(EFrame::FewItems), many = at(EFrame::ManyItems);
        if (!battle.Measured() || !few.Measured() || !many.Measured())
            continue;
        std::printf("%-18s %9.3f %9.3f %9.3f | %9.3f %9.3f %9.3f | %7.2f %7.2f\n", NameOf(backEnd), battle.wall * 1e3,
                    few.wall * 1e3, many.wall * 1e3, battle.cpu * 1e3, few.cpu * 1e3, many.cpu * 1e3,
                    many.wall / few.wall, many.wall / battle.wall);
        // On the window the wall clock carries the rasteriser's threads and
        // whatever else shares the cores; the main thread's CPU time is the
        // interface's own work, and the targets are held against it there.
        const bool byCpu = backEnd == EBackEnd::Offscreen;
        const double items = byCpu ? many.cpu / few.cpu : many.wall / few.wall;
        const double camp = byCpu ? many.cpu / battle.cpu : many.wall / battle.wall;
        std::printf("target (%s, %s): 200 items within %.1fx of 20: %.2f %s; the camp within %.0fx of the battle "
                    "screen: %.2f %s\n",
                    NameOf(backEnd), byCpu ? "main thread's CPU" : "wall clock", kItemsTarget, items,
                    items <= kItemsTarget ? "met" : "MISSED", kBattleTarget, camp,
                    camp <= kBattleTarget ? "met" : "MISSED");
    }
    if (restockMs > 0.0)
        std::printf("restock of every camp stage (%d weapons, %d armours, %d quick items, %d materials, %d spell "
                    "prototypes): %.3f ms for %lld items, the same number made from text: %.3f ms; "
                    "target under one %.0f ms tick: %s\n",
                    grownSize.weapons, grownSize.armour, grownSize.quickItems, grownSize.materials,
                    grownSize.prototypes, restockMs, static_cast<long long>(restockedItems), fromTextMs, kTickMs,
                    restockMs < kTickMs ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    demo = std::make_unique<CDemoFolder>();
    benchmark::RegisterBenchmark("BM_TraderRestock", RunRestock)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ItemsFromText", RunFromText)->Unit(benchmark::kMillisecond);
    Register(EBackEnd::Recording);
    if (const std::optional<std::string> reason = bench::ProbeOffscreen("camp screen bench probe"))
        std::printf("offscreen display half skipped: %s\n", reason->c_str());
    else
        Register(EBackEnd::Offscreen);
    const int code = bench::RunWithSummary(argc, argv, PrintSummary);
    world.reset();
    demo.reset();
    return code;
}
