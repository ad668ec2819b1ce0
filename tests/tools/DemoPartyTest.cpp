// A new game on the generated demo data set, started as ./play starts it
// (the main menu asks for a new single game): the party that arrives.

#include "tests/server/GameFixture.h"

#include "client/UnitClientSpecific.h"
#include "items/EffectArrow.h"
#include "items/EffectParticle.h"
#include "items/Item.h"
#include "items/Spell.h"
#include "items/ItemDatabase.h"
#include "models/AnimationDatabase.h"
#include "rules/UnitDatabase.h"
#include "rules/UnitServer.h"
#include "server/CampaignProfile.h"
#include "server/GameDatabases.h"
#include "server/MapList.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "server/StartupClasses.h"
#include "tests/tools/ArchiveImage.h"
#include "core/TextManager.h"
#include "tests/support/SharedDemoDataSet.h"
#include "tools/DemoHeroes.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace {

class DemoPartyTest : public GameFixture {
protected:
    void SetUp() override {
        // Copied before the fixture makes the worlds, which map the archives;
        // each test may damage its copy.
        std::filesystem::copy(SharedDemoDataSet(), dir.Path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        GameFixture::SetUp();
        RegisterStartupClasses();
        ReloadDatabases("database.res");
        CTextManager texts;
        texts.Create();
        texts.AddSource(GetGameSettings().ResourcesPath + "texts.res");
        GetMapList().LoadZoneLists(texts);
    }

    static CPlayer* ServerPlayer() {
        const std::vector<CPlayer*> players = GetWorldServer().CollectPlayers();
        return players.empty() ? nullptr : players.front();
    }
    // The party's units in the server world, once every member stands there.
    static std::vector<CUnit*> Heroes() {
        std::vector<CUnit*> units;
        if (const CPlayer* player = ServerPlayer())
            for (const CPartyMember& member : player->party.members)
                if (auto* unit = dynamic_cast<CUnit*>(GetWorldServer().GetUnitById(member.unitKey)))
                    units.push_back(unit);
        return units;
    }
    void StartNewGame() {
        GetGame().RequestNewGame();
        GetGame().HandleRequest();
        for (int i = 0; i < 50 && Heroes().size() < 2; ++i) {
            GetWorldClient().Segment();
            GetWorldServer().Segment();
        }
    }
    std::vector<std::byte> ReadFile(const std::string& relative) const {
        std::ifstream in(dir.Path() / relative, std::ios::binary);
        std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::byte> bytes(chars.size());
        std::memcpy(bytes.data(), chars.data(), chars.size());
        return bytes;
    }
};

TEST_F(DemoPartyTest, ANewGameBringsTwoNamedHeroesWithFacesToTheWolves) {
    StartNewGame();
    const std::vector<CUnit*> heroes = Heroes();
    ASSERT_EQ(heroes.size(), 2u);
    const CParty& party = ServerPlayer()->party;
    EXPECT_EQ(party.members[0].prototypeName, CCampaignProfile::kDefaultHeroPrototype) << "the default hero leads";
    EXPECT_EQ(GetWorldServer().GetZoneName(), CCampaignProfile::kStartZone);

    CArchiveImage textures(ReadFile("res/textures.res"), "textures.res");
    std::set<std::string> names;
    for (CUnit* hero : heroes) {
        SCOPED_TRACE(hero->GetKey());
        EXPECT_FALSE(hero->GetName().empty());
        names.insert(hero->GetName());
        // Fit to fight: not a hero that falls to the first bite.
        EXPECT_GT(hero->vitals.maxHealth, 20);
        EXPECT_EQ(hero->vitals.health, hero->vitals.maxHealth);
        // The portraits' pictures: the face and its talking, tired and hurt looks.
        const SUnitPrototype* prototype = hero->GetPrototype();
        ASSERT_NE(prototype, nullptr);
        for (const char* look : {"", "a", "b", "c"}) {
            char face[32];
            std::snprintf(face, sizeof face, "face%02d%s.mmp", prototype->faceNumber, look);
            EXPECT_TRUE(textures.Has(face)) << face;
        }
        // In sight of the den: the nearest living wolf is a short run away.
        float nearest = 1e9f;
        for (const auto& [key, object] : GetWorldServer().GetPlacedObjects()) {
            auto* wolf = dynamic_cast<CUnit*>(object);
            if (wolf && !wolf->IsDead() && wolf->GetPrototype() && wolf->GetPrototype()->name == "den_wolf")
                nearest = std::min(nearest, std::hypot(wolf->localPosition.x - hero->localPosition.x,
                                                       wolf->localPosition.y - hero->localPosition.y));
        }
        EXPECT_LT(nearest, 25.0f);
    }
    EXPECT_EQ(names.size(), 2u) << "the two heroes have names of their own";
}

TEST_F(DemoPartyTest, OneHeroCarriesTwoWeaponsAPotionAScrollAndASpell) {
    StartNewGame();
    const std::vector<CUnit*> heroes = Heroes();
    ASSERT_EQ(heroes.size(), 2u);
    const CUnit* geared = heroes[1];
    EXPECT_EQ(geared->GetName(), kDemoSecondHeroName);
    ASSERT_NE(geared->GetWeapon(0), nullptr);
    ASSERT_NE(geared->GetWeapon(1), nullptr);
    EXPECT_NE(geared->GetWeapon(0)->GetRecord()->name, geared->GetWeapon(1)->GetRecord()->name);

    bool potion = false;
    bool scroll = false;
    for (int32_t slot = 0; slot < 4; ++slot)
        if (const CItem* item = geared->GetQuickItem(slot)) {
            const auto* record = dynamic_cast<const SQuickItemPrototype*>(item->GetRecord());
            ASSERT_NE(record, nullptr);
            potion = potion || record->name == "healing potion";
            scroll = scroll || record->subtype == SQuickItemPrototype::kScrollSubtype;
        }
    EXPECT_TRUE(potion);
    EXPECT_TRUE(scroll);
    EXPECT_NE(geared->GetSpellItem(0), nullptr);
}

// The default hero heals and invokes light besides casting the fire arrow her
// prototype knows.
TEST_F(DemoPartyTest, TheDefaultHeroCanHealAndStrikeWithFire) {
    StartNewGame();
    const std::vector<CUnit*> heroes = Heroes();
    ASSERT_EQ(heroes.size(), 2u);
    const CUnit* leader = heroes[0];
    EXPECT_EQ(leader->GetName(), kDemoDefaultHeroName);
    std::set<std::string> codes;
    for (int32_t slot = 0; slot < CUnit::kSpellSlots; ++slot)
        if (const CItem* item = leader->GetSpellItem(slot))
            if (const CSpell* spell = item->GetSpell(); spell && spell->GetPrototype())
                codes.insert(spell->GetPrototype()->code);
    EXPECT_EQ(codes, (std::set<std::string>{"firearrow", "heal", "invokelight"}));
}

// The demo's spells work as cast: the default hero's heal shows its glow on
// the companion it mends, the second hero's fire arrow flies at a wolf, and
// the default hero's invoked light throws its fountain where the wolf stands.
TEST_F(DemoPartyTest, TheHeroesSpellsShowWhenCast) {
    StartNewGame();
    const std::vector<CUnit*> heroes = Heroes();
    ASSERT_EQ(heroes.size(), 2u);
    CUnit* nearestWolf = nullptr;
    float nearest = 1e9f;
    for (const auto& [key, object] : GetWorldServer().GetPlacedObjects()) {
        auto* wolf = dynamic_cast<CUnit*>(object);
        if (!wolf || wolf->IsDead() || !wolf->GetPrototype() || wolf->GetPrototype()->name != "den_wolf")
            continue;
        const float d = std::hypot(wolf->localPosition.x - heroes[1]->localPosition.x,
                                   wolf->localPosition.y - heroes[1]->localPosition.y);
        if (d < nearest) {
            nearest = d;
            nearestWolf = wolf;
        }
    }
    ASSERT_NE(nearestWolf, nullptr);
    const struct {
        const char* code;
        CUnit* caster;
        CUnit* target;
        // What the cast's visual puts into the world: a particle effect of the
        // kind carried by the target, or a spell arrow with that emitter.
        int32_t particleKind;
        bool arrow;
        // Cast at the ground under the target rather than at the target.
        bool atPoint;
    } rows[] = {{"heal", heroes[0], heroes[1], 8198, false, false},
                {"firearrow", heroes[1], nearestWolf, 8209, true, false},
                {"invokelight", heroes[0], nearestWolf, 8240, false, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        int32_t slot = -1;
        for (int32_t s = 0; s < CUnit::kSpellSlots && slot < 0; ++s)
            if (const CItem* item = row.caster->GetSpellItem(s))
                if (const CSpell* spell = item->GetSpell(); spell && spell->GetPrototype() &&
                                                            spell->GetPrototype()->code == row.code)
                    slot = s;
        ASSERT_GE(slot, 0);
        CUnitServer* half = ToServerHalf(row.caster->GetUnitSpecific());
        ASSERT_NE(half, nullptr);
        if (row.atPoint) {
            ASSERT_TRUE(half->CastSpellAtPoint(slot, row.target->localPosition, 0));
        } else {
            ASSERT_TRUE(half->CastSpellAtUnit(slot, row.target, 0));
        }
        bool shown = false;
        for (int tick = 0; tick < 300 && !shown; ++tick) {
            GetWorldServer().Segment();
            for (const auto& [key, object] : GetWorldServer().GetActiveEffects()) {
                if (row.arrow) {
                    const auto* arrow = dynamic_cast<const CEffectArrow*>(object);
                    shown = shown || (arrow && arrow->particleKind == row.particleKind &&
                                      arrow->GetTargetKey() == row.target->GetKey());
                } else {
                    const auto* particle = dynamic_cast<const CEffectParticle*>(object);
                    const int32_t carrier = row.atPoint ? -1 : row.target->GetKey();
                    shown = shown || (particle && particle->particleKind == row.particleKind &&
                                      particle->carrierKey == carrier);
                }
            }
        }
        EXPECT_TRUE(shown);
    }
}

// What the effects show and the weather that launches them: the arrow's and
// the bird's figures with their textures, and the second zone's storm.
TEST_F(DemoPartyTest, TheEffectsFiguresAndTheStormZoneComeWithTheDataSet) {
    // The fixture writes figures of its own into its copy: read the set's.
    const auto shared = [](const std::string& relative) {
        std::ifstream in(SharedDemoDataSet() / relative, std::ios::binary);
        std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::byte> bytes(chars.size());
        std::memcpy(bytes.data(), chars.data(), chars.size());
        return bytes;
    };
    CArchiveImage figures(shared("res/figures.res"), "figures.res");
    for (const char* entry : {"efar1.mod", "efar1.bon", "unmobi.mod", "unmobi.bon", "unmobi.anm"})
        EXPECT_TRUE(figures.Has(entry)) << entry;
    CArchiveImage textures(shared("res/textures.res"), "textures.res");
    for (const char* entry : {"arrow01.mmp", "bird00.mmp"})
        EXPECT_TRUE(textures.Has(entry)) << entry;

    const SZoneRecord* storm = GetMapList().FindZone("gz2g");
    ASSERT_NE(storm, nullptr);
    EXPECT_EQ(storm->weather, WeatherTornado);
    const SZoneRecord* start = GetMapList().FindZone(CCampaignProfile::kStartZone);
    ASSERT_NE(start, nullptr);
    EXPECT_NE(start->weather, WeatherTornado);
}

// The heroes walk at a human pace, run clearly faster and crawl slower, and
// their walk cycle's stride keeps the legs in step with the ground at the
// walk (the client plays it at ground a tick x 15 / (2 stride)).
TEST_F(DemoPartyTest, HeroesWalkAtAHumanPaceWithTheirLegsInStep) {
    // Ticks of 55 ms; unit speeds count AI tiles, half world units.
    constexpr float kWorldUnitsASecond = 0.5f / 0.055f;
    StartNewGame();
    const std::vector<CUnit*> heroes = Heroes();
    ASSERT_EQ(heroes.size(), 2u);
    CArchiveImage database(ReadFile("res/database.res"), "database.res");
    for (CUnit* hero : heroes) {
        SCOPED_TRACE(hero->GetName());
        const float walk = hero->GetPostureSpeed(PostureStand) * kWorldUnitsASecond;
        EXPECT_GE(walk, 0.9f) << "units a second at the walk";
        EXPECT_LE(walk, 2.0f) << "units a second at the walk";
        EXPECT_GE(hero->GetPostureSpeed(PostureRun) * kWorldUnitsASecond, 1.6f * walk);
        EXPECT_LT(hero->GetPostureSpeed(PostureCrawl) * kWorldUnitsASecond, walk);
        EXPECT_LT(hero->GetPostureSpeed(PostureLie), hero->GetPostureSpeed(PostureCrawl));

        const SUnitPrototype* prototype = hero->GetPrototype();
        ASSERT_NE(prototype, nullptr);
        const std::string adbName = prototype->modelName + ".adb";
        const std::span<const std::byte> adb = database.Entry(adbName);
        ASSERT_FALSE(adb.empty()) << adbName;
        const CAnimationDatabase animations = CAnimationDatabase::Parse(adb, adbName);
        const float size = hero->morphParams[2];
        size_t walks = 0;
        for (const SAnimationEntry& entry : animations.entries) {
            if (entry.name != "walk")
                continue;
            ++walks;
            const SAnimationSounds fields = SAnimationSounds::From(entry);
            const float stride = fields.stride * (1.0f - size) + fields.wideStride * size;
            ASSERT_GT(stride, 0.0f);
            const float legs = hero->GetPostureSpeed(PostureStand) * 0.5f * 15.0f / (2.0f * stride);
            EXPECT_NEAR(legs, 1.0f, 0.2f) << "the walk's animation speed at the walk";
        }
        EXPECT_GT(walks, 0u);
    }
}

// The file a data set starts its campaign with is its own: a damaged one is
// named on the console and the campaign starts with the default hero.
TEST_F(DemoPartyTest, ADamagedStartPartyIsNamedAndTheDefaultHeroStartsAlone) {
    const std::string file = std::string("res/") + CCampaignProfile::kStartPartyFile;
    std::vector<std::byte> bytes = ReadFile(file);
    ASSERT_GT(bytes.size(), 64u);
    bytes.resize(bytes.size() / 2);
    dir.WriteFile(file, bytes);
    CLogCapture log;
    GetCampaignProfile().ResetForCampaign();
    CParty party;
    GetCampaignProfile().LoadHeroParty(party);
    ASSERT_EQ(party.members.size(), 1u);
    EXPECT_EQ(party.members[0].prototypeName, CCampaignProfile::kDefaultHeroPrototype);
    EXPECT_TRUE(Logged(log, CCampaignProfile::kStartPartyFile));
}

} // namespace
