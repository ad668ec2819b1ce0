// The server half of a unit: its companion duties, command intake,
// acknowledgements, per-tick bookkeeping and saved state.

#include "tests/rules/UnitServerFixture.h"

#include "core/ByteReader.h"
#include "core/NamedValues.h"

#include "net/MemoryStream.h"
#include "core/KeyBeat.h"
#include "rules/UnitDatabase.h"
#include "world/MapObjectServer.h"
#include "world/UnitRules.h"
#include "tests/support/StreamBytes.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Writes the half into a memory stream and hands back the raw bytes. The saved-state tests compare
// these buffers whole, and they find single fields by counting back from the end of the buffer, so
// a change to what the half writes also changes their offsets.
std::vector<uint8_t> SavedState(CUnitServer& half) {
    CMemoryStream stream;
    half.Write(stream);
    return BytesOf(stream);
}

} // namespace

// ---- Companion set-up ----------------------------------------------------------------

TEST_F(UnitServerTest, ZoneUnitGetsServerHalfWithPrototypeStats) {
    CUnit* wolf = MakeUnit("grey_wolf", {3.0f, 4.0f, 0.0f});
    CUnitServer& half = Half(wolf);
    const SUnitPrototype* prototype = wolf->GetPrototype();
    ASSERT_NE(prototype, nullptr);
    // The half keeps a pointer back to its unit, which the saved-state tests use to get from a
    // half to the unit's vitals.
    EXPECT_EQ(half.unit, wolf);
    EXPECT_FLOAT_EQ(half.stats.naturalAttack, prototype->naturalAttack);
    EXPECT_FLOAT_EQ(half.stats.naturalDefence, prototype->naturalDefence);
    const CUnitVitals& vitals = wolf->GetServerSpecific()->vitals;
    // Without this check the comparison below would also hold for a unit whose health and maximum
    // were both still zero.
    EXPECT_GT(vitals.maxHealth, 0.0f);
    EXPECT_FLOAT_EQ(vitals.health, vitals.maxHealth);
}

// ---- Acknowledgements -------------------------------------------------------------------

TEST_F(UnitServerTest, SendAckPassesOnlyKnownCodesToTheOwner) {
    struct SRow {
        int32_t code;
        bool sent;
    };
    // The rows sit on both sides of each change: 41 is sent and 42 is not, 47 is not and 48 is, 49
    // is not. Negative codes are refused down to the smallest int32_t.
    const SRow rows[] = {{0, true},  {41, true},  {42, false}, {47, false},
                         {48, true}, {49, false}, {-1, false}, {std::numeric_limits<int32_t>::min(), false}};
    CUnit* guard = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CPlayer* player = GivePlayer(guard, 1);
    for (const SRow& row : rows) {
        // One player serves all rows, so its records are dropped first; otherwise the count below
        // would include events from earlier rows.
        ForgetRecords(player);
        Half(guard).SendAck(row.code);
        // An assertion rather than an expectation, because the lines below index element 0, which
        // must exist.
        ASSERT_EQ(UnitEventsOf(*player->GetServerEnd()).size(), row.sent ? 1u : 0u) << "code " << row.code;
        if (row.sent) {
            EXPECT_EQ(UnitEventsOf(*player->GetServerEnd())[0].code, row.code);
            EXPECT_EQ(UnitEventsOf(*player->GetServerEnd())[0].unitKey, guard->key);
        }
    }
}

TEST_F(UnitServerTest, SendAckWithoutPlayerDoesNothing) {
    CUnit* guard = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    Half(guard).SendAck(48); // no player, no link: must simply not crash
    EXPECT_EQ(guard->GetPlayer(), nullptr);
}

// ---- Commands -------------------------------------------------------------------------------

TEST_F(UnitServerTest, StopKeepsPendingAnimationButResetDropsIt) {
    struct SRow {
        int32_t pendingType;
        int32_t afterStop;
    };
    // Only the two animation commands survive Stop. The other rows end as CommandStop, even the
    // one that had no command pending.
    const SRow rows[] = {{CommandAnimateOnce, CommandAnimateOnce},
                         {CommandAnimateLoop, CommandAnimateLoop},
                         {CommandAttack, CommandStop},
                         {CommandNone, CommandStop},
                         {CommandRest, CommandStop}};
    CUnit* townsman = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CUnitServer& half = Half(townsman);
    for (const SRow& row : rows) {
        // The previous round's Stop cleared the current action, so it is set again to give this
        // Stop something to end.
        half.currentAction.type = CommandWalk;
        half.pendingCommand.type = row.pendingType;
        // A value other than zero, so that the check after Reset can tell a cleared command from
        // one whose type alone was changed.
        half.pendingCommand.value = 7;
        half.Stop();
        EXPECT_EQ(half.currentAction.type, CommandNone) << row.pendingType;
        EXPECT_EQ(half.pendingCommand.type, row.afterStop) << row.pendingType;
        EXPECT_EQ(half.motionState, MotionStanding);
        EXPECT_EQ(townsman->movingFlag, 0);

        // Stop may have replaced the type, so it is put back and Reset meets the same command that
        // Stop met. The animation rows then show the difference: kept by Stop, turned into
        // CommandStop by Reset.
        half.pendingCommand.type = row.pendingType;
        half.Reset();
        EXPECT_EQ(half.pendingCommand.type, CommandStop) << row.pendingType;
        EXPECT_EQ(half.pendingCommand.value, 0);
    }
}

TEST_F(UnitServerTest, StopStandsTheUnitWhereItIs) {
    CUnit* townsman = MakeUnit("townsman", {5.0f, -2.0f, 0.0f});
    CUnitServer& half = Half(townsman);
    // Gives the order a node and a destination, so that the checks for an empty node list and a
    // standing order show what Stop removed.
    half.moveOrder.order.nodes.PushBack(CPathNode{40, 40, 512, 0});
    half.moveOrder.order.SetPath(40.5f, 40.5f);
    half.Stop();
    EXPECT_EQ(half.moveOrder.order.type, MoveOrderStand);
    // A tile is half a world unit wide, so the unit's position of 5.0 by -2.0 becomes 10 by -4 in
    // the order.
    EXPECT_FLOAT_EQ(half.moveOrder.order.startX, 10.0f) << "tile coordinates";
    EXPECT_FLOAT_EQ(half.moveOrder.order.startY, -4.0f);
    EXPECT_TRUE(half.moveOrder.order.nodes.Empty());
    // The half holds its own move order and the unit another. Stop must bring both to the same
    // state, or the unit would go on walking the old path.
    EXPECT_TRUE(townsman->moveOrder == half.moveOrder.order) << "the unit walks the new order";
}

TEST_F(UnitServerTest, PlayNamedAnimationFindsNamesIgnoringCase) {
    CUnit* townsman = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    SetAnimations(townsman, {{0x400000u, 20, 10}, {0x800000u, 30, 15}});
    CUnitServer& half = Half(townsman);

    // CommandRest serves as a marker: an unknown name must leave it in place instead of queuing an
    // animation or clearing the command.
    half.pendingCommand.type = CommandRest;
    half.PlayNamedAnimation("no_such_animation");
    EXPECT_EQ(half.pendingCommand.type, CommandRest);

    half.PlayNamedAnimation("A1"); // the entries are named a0, a1
    EXPECT_EQ(half.pendingCommand.type, CommandAnimateOnce);
    // The value of the command is the index of the entry found, here 1 for the second of the two.
    EXPECT_EQ(half.pendingCommand.value, 1);
}

TEST_F(UnitServerTest, AttackWithoutTargetOrOnItselfLeavesPendingCommand) {
    CUnit* guard = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CUnitServer& half = Half(guard);
    // Type and value both get recognisable contents, so a refused attack that changed either of
    // them would show.
    half.pendingCommand.type = CommandRest;
    half.pendingCommand.value = 3;
    EXPECT_FALSE(half.Attack(nullptr, 1, 0, 0));
    EXPECT_FALSE(half.Attack(guard, 1, 0, 0));
    EXPECT_EQ(half.pendingCommand.type, CommandRest);
    EXPECT_EQ(half.pendingCommand.value, 3);
}

TEST_F(UnitServerTest, AttackAimedAtLostBodyPartAimsAnywhere) {
    CUnit* guard = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CUnit* wolf = MakeUnit("grey_wolf", {1.0f, 0.0f, 0.0f});
    // Part 2 is the one the first attack aims at. Crippling it does not make the attack fail; it
    // only changes where the blow is aimed.
    Half(wolf).stats.bodyParts[2].state = static_cast<int32_t>(EBodyPartState::Crippled);
    ASSERT_TRUE(Half(guard).Attack(wolf, 2, 1, 0));
    EXPECT_EQ(Half(guard).pendingCommand.type, CommandAttack);
    // The requested part 2 gives way to kAnyPart, while the third argument of Attack, 1, still
    // arrives unchanged as the option.
    EXPECT_EQ(Half(guard).pendingCommand.argument, CHitRecord::kAnyPart);
    EXPECT_EQ(Half(guard).pendingCommand.option, 1);
    EXPECT_EQ(Half(guard).pendingCommand.target.Get(), wolf);

    // Part 0 was not crippled, so the aim stays as asked. The new command also replaces the one
    // left pending by the attack above.
    ASSERT_TRUE(Half(guard).Attack(wolf, 0, 0, 0));
    EXPECT_EQ(Half(guard).pendingCommand.argument, 0);
}

TEST_F(UnitServerTest, MeleeAttackOnHighFlyerIsRefused) {
    CUnit* guard = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CPlayer* player = GivePlayer(guard, 1);
    CUnit* bat = MakeUnit("cave_bat", {1.0f, 0.0f, 2.0f});
    // UpdateSizeClasses gives a flyer the class 0, as FlyerGetsSizeClassZeroAndKeepsCrawlClass
    // shows; here it is set by hand, together with a height of two units above the guard.
    bat->passClass = 0;
    bat->localPosition.z = 2.0f;
    Half(guard).pendingCommand.type = CommandRest;
    EXPECT_FALSE(Half(guard).Attack(bat, 6, 0, 0));
    // This refusal clears the pending command, unlike the one for a missing target or for the unit
    // itself, which leaves the command as it was.
    EXPECT_EQ(Half(guard).pendingCommand.type, CommandNone);
    const std::vector<int32_t> acks = Acks(player);
    // Calling back() on an empty vector is undefined, so the test stops here if no acknowledgement
    // came.
    ASSERT_FALSE(acks.empty());
    EXPECT_EQ(acks.back(), AckTargetTooHigh);
}

TEST_F(UnitServerTest, SpellSkillIsCheckedOnlyForPlayersUnits) {
    struct SRow {
        const char* what;
        bool player;
        bool silenced;
        bool accepted;
    };
    // The spell asks for skill 200 in all three rows. The AI's unit casts it regardless, the
    // player's unit is held to the skill, and silence stops even the unit that needs no skill.
    const SRow rows[] = {{"unit of the AI", false, false, true},
                         {"player's unit lacking the skill", true, false, false},
                         {"silenced unit of the AI", false, true, false}};
    for (const SRow& row : rows) {
        // A new caster for each row keeps the silenced flag, the player and the spell slots of one
        // row out of the next.
        CUnit* caster = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
        CPlayer* player = row.player ? GivePlayer(caster, 2) : nullptr;
        CItem* scroll = MakeQuickItem(0);
        CSpell& scrollSpell = *GiveSpell(scroll);
        scrollSpell.requiredSkill = 200;
        scrollSpell.flags = CSpell::FlagFreeFlight;
        // The cast below names slot 0, so the scroll must have found a slot on this newly made
        // unit.
        ASSERT_GE(caster->AddSpellItem(scroll), 0);
        if (row.silenced)
            caster->flags |= CUnit::FlagSilenced;
        CUnitServer& half = Half(caster);
        half.pendingCommand.type = CommandRest;

        const bool accepted = half.CastSpellAtPoint(0, {4.0f, 4.0f, 0.0f}, 0);
        EXPECT_EQ(accepted, row.accepted) << row.what;
        if (row.accepted) {
            EXPECT_EQ(half.pendingCommand.type, CommandCastAtPoint) << row.what;
            EXPECT_EQ(half.pendingCommand.argument, 0);
            EXPECT_FLOAT_EQ(half.pendingCommand.point.x, 4.0f);
        } else {
            // A refused cast leaves the earlier command pending, so the unit goes on with what it
            // was told before.
            EXPECT_EQ(half.pendingCommand.type, CommandRest) << row.what;
        }
        // The only row with a player is a refused one, so the refusal can be expected here without
        // looking at row.accepted. A new row with a player whose cast succeeds would need a
        // condition of its own.
        if (player) {
            const std::vector<int32_t> acks = Acks(player);
            ASSERT_FALSE(acks.empty()) << row.what;
            EXPECT_EQ(acks.back(), AckCannotCast);
        }
    }
}

TEST_F(UnitServerTest, MoveToAsksForPreviewOnlyForPlayersUnits) {
    struct SRow {
        const char* what;
        bool player;
        bool paused;
        float height;
        int32_t value;
        size_t previews;
    };
    // The outcome has three forms. While the world runs, a player's unit gets value 1 and no
    // preview goes out yet; while it is paused, the preview goes out at once and the value stays
    // 0; without a player, or with the height -1313, neither happens.
    const SRow rows[] = {{"unit of the AI", false, false, 0.0f, 0, 0},
                         {"player's unit", true, false, 0.0f, 1, 0},
                         {"player's unit, no preview asked", true, false, -1313.0f, 0, 0},
                         {"player's unit, world paused", true, true, 0.0f, 0, 1}};
    for (const SRow& row : rows) {
        CUnit* walker = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
        CPlayer* player = row.player ? GivePlayer(walker, 3) : nullptr;
        // Drops what was recorded while the player was set up, so the preview count starts from
        // zero.
        if (player)
            ForgetRecords(player);
        world.paused = row.paused;
        // The height of the given point only decides about the preview. It does not reach the
        // command, whose point.z receives the last argument, 25, instead.
        Half(walker).MoveTo({10.0f, 0.0f, row.height}, 1, false, 25.0f);
        const CUnitCommand& pending = Half(walker).pendingCommand;
        EXPECT_EQ(pending.type, CommandWalk) << row.what;
        EXPECT_FLOAT_EQ(pending.point.x, 10.0f);
        EXPECT_FLOAT_EQ(pending.point.z, 25.0f) << "the height carries the path limit";
        EXPECT_EQ(pending.option, 1);
        EXPECT_EQ(pending.value, row.value) << row.what;
        if (player) {
            EXPECT_EQ(Previews(player).size(), row.previews) << row.what;
        }
    }
    // The last row leaves the shared world paused, so it is set running again before the test
    // ends.
    world.paused = false;
}

TEST_F(UnitServerTest, InteractionsRefuseUnfitTargets) {
    CUnit* thief = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CUnit* living = MakeUnit("grey_wolf", {1.0f, 0.0f, 0.0f});
    CUnit* corpse = MakeUnit("grey_wolf", {2.0f, 0.0f, 0.0f});
    // Stealing needs a living target and looting a dead one, so the two wolves differ only in this
    // and each serves as the unfit target for the other order.
    corpse->SetDead(1);
    CUnitServer& half = Half(thief);
    struct SRow {
        const char* what;
        // The order is wrapped in a function so that it runs inside the loop, after the pending
        // command has been set to the marker, and not while the table is being built. The
        // functions capture the units by reference, so the table must not outlive them.
        std::function<bool()> give;
        bool accepted;
        int32_t argument;
    };
    const SRow rows[] = {
        {"steal from itself", [&] { return half.StealFrom(thief, 0); }, false, 0},
        {"steal from a corpse", [&] { return half.StealFrom(corpse, 0); }, false, 0},
        {"steal from the living", [&] { return half.StealFrom(living, 0); }, true, InteractSteal},
        {"loot the living", [&] { return half.LootCorpse(living, 0); }, false, 0},
        {"loot a corpse", [&] { return half.LootCorpse(corpse, 0); }, true, InteractLoot},
        {"tame nothing", [&] { return half.TameUnit(nullptr, 0); }, false, 0},
        {"tame a unit of the same (no) player", [&] { return half.TameUnit(living, 0); }, false, 0},
    };
    for (const SRow& row : rows) {
        // Empties every field first and then sets the marker, so that the argument checked below
        // cannot be left over from the row before.
        half.pendingCommand.Empty();
        half.pendingCommand.type = CommandRest;
        EXPECT_EQ(row.give(), row.accepted) << row.what;
        EXPECT_EQ(half.pendingCommand.type, row.accepted ? CommandInteract : CommandRest) << row.what;
        if (row.accepted) {
            // Stealing and looting both arrive as CommandInteract; only the argument tells them
            // apart.
            EXPECT_EQ(half.pendingCommand.argument, row.argument) << row.what;
        }
    }
}

TEST_F(UnitServerTest, ForgettingTheTargetEndsTheActionAndReleasesTheBlocker) {
    CUnit* guard = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CUnit* wolf = MakeUnit("grey_wolf", {3.0f, 0.0f, 0.0f});
    CUnitServer& half = Half(guard);
    half.currentAction.type = CommandAttack;
    // The action's target and the blocker below each hold a counted reference to the wolf, and
    // ForgetObject has to give up both.
    half.currentAction.target = wolf;
    half.pendingCommand.Empty();
    half.isBlocked = 1;
    half.blockedBy = wolf;
    // Taken after both references were set, so the count must fall by exactly two. A smaller drop
    // would keep the wolf held by a half that no longer needs it; a larger one would release a
    // reference that belongs to someone else.
    const int32_t heldBefore = wolf->refCount;

    half.ForgetObject(wolf);
    EXPECT_EQ(half.currentAction.type, CommandNone);
    EXPECT_FALSE(half.currentAction.target);
    // The pending command was empty, yet it ends as CommandStop: losing the target makes the unit
    // stop and not merely lose its action.
    EXPECT_EQ(half.pendingCommand.type, CommandStop);
    EXPECT_EQ(half.isBlocked, 0);
    EXPECT_FALSE(half.blockedBy);
    EXPECT_EQ(wolf->refCount, heldBefore - 2);
}

// ---- Size classes and the map -------------------------------------------------------------

namespace {

// Gives the unit a skeleton part of that name whose box spans width x depth
// across the ground, as the server's part loading leaves it.
void GiveBodyPart(CUnit* unit, const std::string& name, float width, float depth) {
    // The box is centred on the origin, so width and depth are its full spans. Its height is the
    // same for every part and has no share in the body width, which is measured across the ground.
    CBoundingVolume part;
    part.flags = CBoundingVolume::SphereValid | CBoundingVolume::BoxValid;
    part.boxMin = {-width / 2, -depth / 2, -0.3f};
    part.boxMax = {width / 2, depth / 2, 0.3f};
    // The box and the name are matched by index, so both lists must grow together. Parts are
    // appended and never replaced, which is why tests that need another body make another unit.
    const int32_t index = unit->parts.GetSize();
    unit->parts.SetSize(index + 1);
    unit->parts[index] = part;
    unit->partNames.push_back(name);
}

// The unit's own box as part loading makes it for units: one unit wide
// whatever the body, with the height of the model.
void SetUnitBox(CUnit* unit, float height) {
    // Adds the flag to those already set, so a bounding sphere marked valid stays valid.
    unit->bounds.flags |= CBoundingVolume::BoxValid;
    unit->bounds.boxMin = {-0.5f, -0.5f, 0.0f};
    unit->bounds.boxMax = {0.5f, 0.5f, height};
}

} // namespace

TEST_F(UnitServerTest, SizeClassesFollowWidthAndHeight) {
    struct SRow {
        const char* prototype;
        float width;
        float height;
        int16_t stand, lie, crawl;
    };
    // The townsman rows differ only in height and give the same classes, while a wolf 2.5 tall
    // gets 4 standing and 3 crawling. In the wide rows width counts in every posture: a body 2.0
    // wide gets 7 throughout although it is only 0.2 tall.
    const SRow rows[] = {
        {"townsman", 0.5f, 1.8f, 3, 1, 2},  {"townsman", 0.5f, 2.5f, 3, 1, 2}, // people count at most 1.89 tall
        {"grey_wolf", 0.5f, 2.5f, 4, 1, 3}, {"grey_wolf", 1.0f, 2.0f, 6, 5, 5},
        {"grey_wolf", 1.0f, 1.5f, 5, 5, 5}, {"grey_wolf", 2.0f, 0.2f, 7, 7, 7},
    };
    for (const SRow& row : rows) {
        CUnit* body = MakeUnit(row.prototype, {0.0f, 0.0f, 0.0f});
        CUnitServer& half = Half(body);
        // Type 1 gets its classes from the body's measures. With type 2, the flyer's, the standing
        // and lying classes would come out as 0 whatever the size.
        half.stats.movementType = 1;
        SetUnitBox(body, row.height);
        // A depth of zero makes the ground diagonal equal to the width, so the number in the table
        // is the very width that gets measured.
        GiveBodyPart(body, "bd", row.width, 0.0f);
        half.UpdateSizeClasses();
        const std::string what =
            std::string(row.prototype) + " " + std::to_string(row.width) + " x " + std::to_string(row.height);
        EXPECT_EQ(half.stats.passClassStand, row.stand) << what;
        EXPECT_EQ(half.stats.passClassLie, row.lie) << what;
        EXPECT_EQ(half.stats.passClassCrawl, row.crawl) << what;
        // GetPassClass has to pick the class that fits the posture. Three are stored for four
        // postures, and running shares the standing one.
        EXPECT_EQ(half.GetPassClass(PostureLie), row.lie);
        EXPECT_EQ(half.GetPassClass(PostureCrawl), row.crawl);
        EXPECT_EQ(half.GetPassClass(PostureStand), row.stand);
        EXPECT_EQ(half.GetPassClass(PostureRun), row.stand);
    }
}

TEST_F(UnitServerTest, AHumanoidIsMeasuredByItsBodyNotByItsWidenedBox) {
    CUnit* guard = MakeUnit("town_guard", {0.0f, 0.0f, 0.0f});
    CUnitServer& half = Half(guard);
    half.stats.movementType = 1;
    // This box is one unit by one across the ground, a diagonal of about 1.41. Measured by it the
    // guard would count as a wide body and get higher classes than those expected below.
    SetUnitBox(guard, 1.8f);
    // The head comes first in the list, so taking simply the first part would measure 0.3 by 0.3
    // instead of the body.
    GiveBodyPart(guard, "hd", 0.3f, 0.3f);
    GiveBodyPart(guard, "bd", 0.5f, 0.3f);
    half.UpdateSizeClasses();
    // The body's diagonal, about 0.58, is narrow: the classes come from the height.
    EXPECT_EQ(half.stats.passClassStand, 3);
    EXPECT_EQ(half.stats.passClassLie, 1);
    EXPECT_EQ(half.stats.passClassCrawl, 2);
}

TEST_F(UnitServerTest, BodyWidthComesFromTheBodyPart) {
    struct SRow {
        const char* what;
        std::vector<std::pair<std::string, float>> parts; // name, width (depth 0)
        ETypeID kind;
        const char* model;
        float width;
    };
    // The part named bd wins even when chest stands before it in the list, and chest counts only
    // without it. Doubling needs both kind 51 and the model name, matched without regard to case:
    // 0.6 becomes 1.2, while either condition alone leaves 0.6.
    const SRow rows[] = {
        {"bd", {{"hd", 0.2f}, {"bd", 0.6f}}, 50, "none", 0.6f},
        {"chest without bd", {{"chest", 0.7f}}, 50, "none", 0.7f},
        {"bd before chest", {{"chest", 0.7f}, {"bd", 0.4f}}, 50, "none", 0.4f},
        {"neither", {{"hd", 0.2f}}, 50, "none", 0.0f},
        {"unmosp doubled", {{"bd", 0.6f}}, 51, "UnMosp", 1.2f},
        {"unmosp of another kind", {{"bd", 0.6f}}, 50, "unmosp", 0.6f},
        {"another kind-51 model", {{"bd", 0.6f}}, 51, "unwolf", 0.6f},
    };
    for (const SRow& row : rows) {
        CUnit* unit = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
        for (const auto& [name, width] : row.parts)
            GiveBodyPart(unit, name, width, 0.0f);
        // Kind and model are overwritten after the unit was made, so the width must be worked out
        // from their present values at the time of the call.
        unit->kind = row.kind;
        unit->modelName = row.model;
        EXPECT_NEAR(unit->GetBodyWidth(), row.width, 1e-6f) << row.what;
    }
    CUnit* unit = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    // Checks that depth counts too: the square root of 0.3 squared plus 0.4 squared is 0.5, where
    // the width alone would give 0.3.
    GiveBodyPart(unit, "bd", 0.3f, 0.4f);
    EXPECT_NEAR(unit->GetBodyWidth(), 0.5f, 1e-6f) << "the horizontal diagonal";
}

TEST_F(UnitServerTest, FlyerGetsSizeClassZeroAndKeepsCrawlClass) {
    CUnit* bat = MakeUnit("cave_bat", {0.0f, 0.0f, 1.0f});
    CUnitServer& half = Half(bat);
    half.stats.movementType = 2;
    // Three different starting values, none of them zero, so a class that was set to 0 can be told
    // from one that was left alone.
    half.stats.passClassStand = 3;
    half.stats.passClassLie = 2;
    half.stats.passClassCrawl = 5;
    half.UpdateSizeClasses();
    EXPECT_EQ(half.stats.passClassStand, 0);
    EXPECT_EQ(half.stats.passClassLie, 0);
    EXPECT_EQ(half.stats.passClassCrawl, 5);
}

TEST_F(UnitServerTest, RefitToMapKillsUnitWithNoFreePosition) {
    CUnit* lost = MakeUnit("grey_wolf", {40.0f, 40.0f, 0.0f});
    // A second wolf on ordinary ground acts as the control: refitting must not kill a unit that
    // has room.
    CUnit* placed = MakeUnit("grey_wolf", {44.0f, 40.0f, 0.0f});
    // No comparison with NaN holds, so no tile can count as lying near this position and the
    // search has nothing to offer.
    lost->localPosition.x = std::numeric_limits<float>::quiet_NaN();

    Half(lost).RefitToMap();
    Half(placed).RefitToMap();
    // Death has to show in two places, the vitals on the server side and the flag on the map
    // object itself.
    EXPECT_TRUE(lost->GetServerSpecific()->IsDead());
    EXPECT_NE(lost->deadFlag, 0);
    EXPECT_FALSE(placed->GetServerSpecific()->IsDead());
    EXPECT_EQ(placed->deadFlag, 0);
    // Surviving is not enough: the refitted unit must also be listed in the object grid.
    EXPECT_TRUE(world.GetObjectGrid().Contains(placed));
}

TEST_F(UnitServerTest, RefitToMapMovesUnitOffClosedGroundBack) {
    // Tile (1, 40) lies in the zone's closed border, two tiles from open ground.
    CUnit* strayed = MakeUnit("grey_wolf", {10.0f, 20.25f, 0.0f});
    strayed->localPosition = {0.75f, 20.25f, 0.0f};
    // Confirms the starting point. If the position were valid, the rest of the test would pass or
    // fail for reasons unrelated to the refit.
    ASSERT_FALSE(world.GetAIMap().IsPositionValid(*strayed));
    Half(strayed).RefitToMap();
    EXPECT_EQ(strayed->deadFlag, 0);
    EXPECT_TRUE(world.GetAIMap().IsPositionValid(*strayed));
    // With half-unit tiles, x = 0.75 is the middle of tile 1 and 1.75 the middle of tile 3, the
    // two tiles' distance mentioned above.
    EXPECT_FLOAT_EQ(strayed->localPosition.x, 1.75f) << "the centre of the first open tile";
    // The search may settle on a neighbouring row of tiles, so y may differ by up to one tile.
    EXPECT_NEAR(strayed->localPosition.y, 20.25f, 0.5f);
    EXPECT_TRUE(world.GetObjectGrid().Contains(strayed));
}

// ---- Per-tick bookkeeping ---------------------------------------------------------------------

TEST_F(UnitServerTest, DeadUnitSinksAndIsHandledOnce) {
    struct SRow {
        const char* what;
        bool hero;
    };
    for (const SRow row : {SRow{"creature of a player", false}, SRow{"hero", true}}) {
        CUnit* fallen = MakeUnit("townsman", {0.0f, 0.0f, 0.05f});
        CPlayer* player = GivePlayer(fallen, 4);
        // Starts from an empty party, so the fallen unit is a hero only in the row that adds its
        // key below.
        player->party.members.clear();
        ForgetRecords(player);
        if (row.hero)
            player->party.members.emplace_back().unitKey = fallen->key;
        CUnitServer& half = Half(fallen);
        // The value 5 is a marker that shows what handling the death does to the alert: it is
        // cleared for a creature and left standing for a hero.
        half.alertState.active = 5;
        fallen->localPosition.z = 0.05f;
        half.SetDead(true);
        // Leaves no animation to play out, so that the death is dealt with in the very next
        // Segment.
        half.animSequence.Clear();
        half.pendingCommand.type = CommandAttack;

        half.Segment();
        // The first tick lowers the body by 0.01, from 0.05 to 0.04. The two further ticks below
        // are enough to bring it to the ground.
        EXPECT_NEAR(fallen->localPosition.z, 0.04f, 1e-6f) << row.what;
        EXPECT_EQ(half.deathHandled, 1) << row.what;
        EXPECT_EQ(fallen->GetPlayer(), nullptr) << row.what;
        EXPECT_EQ(half.pendingCommand.type, CommandNone) << row.what;
        // The world's list collects the dead of both rows, so the test counts this unit's key and
        // not the length of the list.
        EXPECT_EQ(std::count(world.deadUnitsNoted.begin(), world.deadUnitsNoted.end(), fallen->key), 1);
        EXPECT_EQ(HeroDeaths(player), row.hero ? 1u : 0u) << row.what;
        EXPECT_EQ(half.alertState.active, row.hero ? 5 : 0) << row.what;

        // More ticks after the death was handled: they may still lower the body, but must not
        // report the hero's death a second time.
        half.Segment();
        half.Segment();
        EXPECT_FLOAT_EQ(fallen->localPosition.z, 0.0f) << "never sinks below the ground";
        EXPECT_EQ(HeroDeaths(player), row.hero ? 1u : 0u) << row.what;
    }
}

TEST_F(UnitServerTest, RecalculateStatsStretchesTheWaitForTheNextStrike) {
    CUnit* guard = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CUnitServer& half = Half(guard);
    // Moves the clock off zero, so that a tick relative to now can be told from a plain count of
    // ticks.
    Tick(3);
    const int32_t now = half.Now();
    ASSERT_GT(now, 0);
    half.nextStrikeTick = now + 10;
    // Plants an old speed for RecalculateStats to replace. The wait is scaled by old speed over
    // new, so it needs the value from before the recalculation.
    half.stats.attackSpeed = 30.0f;
    half.RecalculateStats(false);
    const float speed = half.stats.attackSpeed;
    ASSERT_GT(speed, 0.0f);
    // Ten ticks at speed 30 become 10 * 30 / speed: a new speed of 15 would make the wait 20
    // ticks, a new speed of 60 would make it 5. The product is rounded to the nearest whole tick,
    // not cut off.
    EXPECT_EQ(half.nextStrikeTick, now + static_cast<int32_t>(std::nearbyint(10.0f * 30.0f / speed)));

    // The remaining wait is now negative. Scaling it would move the tick although there is nothing
    // left to wait for.
    half.nextStrikeTick = now - 4; // a strike already due is left alone
    half.stats.attackSpeed = 60.0f;
    half.RecalculateStats(false);
    EXPECT_EQ(half.nextStrikeTick, now - 4);
}

TEST_F(UnitServerTest, PeriodicItemSpellIsCastAndRecharged) {
    CUnit* wearer = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CPlayer* player = GivePlayer(wearer, 5);
    CItem* amulet = MakeQuickItem(0);
    CSpell& amuletSpell = *GiveSpell(amulet);
    amuletSpell.flags = CSpell::FlagPeriodic;
    // With a cost of 1 and a charge of 2.5 the amulet can cast twice, going to 1.5 and then 0.5,
    // and the 0.5 left does not pay for a third cast.
    amuletSpell.manaCost = 1.0f;
    amuletSpell.effect.value = 10;
    amulet->charge = 2.5f;
    // Also carries a spell, but without the periodic flag, so it must not enter the list of item
    // spells.
    CItem* plain = MakeQuickItem(0);
    GiveSpell(plain);
    ASSERT_GE(wearer->AddQuickItem(amulet), 0);
    ASSERT_GE(wearer->AddQuickItem(plain), 0);
    CUnitServer& half = Half(wearer);
    // The list is built from the quick slots when this is called. The test calls it after each
    // change to the slots, here and again once the amulet is removed.
    half.UpdateItemSpells();
    ASSERT_EQ(half.itemSpells.size(), 1u);
    EXPECT_EQ(half.itemSpells.front().item.Get(), amulet);

    const int32_t castBefore = world.spellsCast;
    // The first cast comes on the first tick, with no wait beforehand; only then does the
    // countdown start at 7.
    half.TickItemSpells();
    EXPECT_EQ(world.spellsCast, castBefore + 1);
    EXPECT_FLOAT_EQ(amulet->charge, 1.5f);
    EXPECT_EQ(half.itemSpells.front().countdown, 7);
    // The cast used up charge, so the item has to be marked as changed for its player.
    EXPECT_FALSE(player->GetChangedItems().empty());
    // Seven ticks run the countdown out without a cast and the eighth casts, so the casts are
    // eight ticks apart.
    for (int i = 0; i < 7; ++i)
        half.TickItemSpells();
    EXPECT_EQ(world.spellsCast, castBefore + 1);
    half.TickItemSpells();
    EXPECT_EQ(world.spellsCast, castBefore + 2);
    EXPECT_FLOAT_EQ(amulet->charge, 0.5f);
    // Twenty ticks cover more than two further periods, so a cast made in spite of the low charge
    // would show.
    for (int i = 0; i < 20; ++i)
        half.TickItemSpells(); // not enough charge left: no further cast
    EXPECT_EQ(world.spellsCast, castBefore + 2);

    wearer->RemoveQuickItem(0);
    half.UpdateItemSpells();
    EXPECT_TRUE(half.itemSpells.empty());
}

TEST_F(UnitServerTest, HealingItemSpellWaitsForAWound) {
    CUnit* wearer = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CItem* ring = MakeQuickItem(0);
    CSpell& ringSpell = *GiveSpell(ring);
    ringSpell.flags = CSpell::FlagPeriodic;
    ringSpell.SetKindWord(0x180001u);
    ringSpell.manaCost = 1.0f;
    ring->charge = 10.0f;
    ASSERT_GE(wearer->AddQuickItem(ring), 0);
    CUnitServer& half = Half(wearer);
    half.UpdateItemSpells();
    // Full health, 40 of 40, holds the spell back although the ring has charge enough and its turn
    // has come.
    wearer->vitals.maxHealth = 40;
    wearer->vitals.health = 40;
    const int32_t castBefore = world.spellsCast;
    half.TickItemSpells();
    EXPECT_EQ(world.spellsCast, castBefore);
    // The wound is answered on the very next tick: the tick that was passed over at full health
    // did not start a new countdown.
    wearer->vitals.health = 30;
    half.TickItemSpells();
    EXPECT_EQ(world.spellsCast, castBefore + 1);
}

TEST_F(UnitServerTest, UntameGivesTheUnitBack) {
    struct SRow {
        int32_t step;
        int32_t playerNumber;
        bool released;
    };
    // At step 0 nothing is given back. Step 1 releases the unit, but it keeps player number 6;
    // only at step 3 does the saved number 9 return. The step itself ends at 0 in all three rows.
    const SRow rows[] = {{0, 6, false}, {1, 6, true}, {3, 9, true}};
    for (const SRow& row : rows) {
        CUnit* wolf = MakeUnit("grey_wolf", {0.0f, 0.0f, 0.0f});
        CPlayer* tamer = GivePlayer(wolf, 6);
        // Any value other than all bits set will do: a released unit has the full mask again,
        // while one that was not released must keep this one.
        wolf->SetRelationMask(0x40u);
        CUnitServer& half = Half(wolf);
        half.tameStep = row.step;
        // Differs from the tamer's number 6, so the table can tell a restored number from an
        // untouched one.
        half.savedPlayerNumber = 9;
        half.Untame();
        EXPECT_EQ(half.tameStep, 0);
        EXPECT_EQ(wolf->GetPlayer(), row.released ? nullptr : tamer) << "step " << row.step;
        EXPECT_EQ(wolf->relationMask, row.released ? 0xFFFFFFFFu : 0x40u) << "step " << row.step;
        EXPECT_EQ(wolf->playerNumber, row.playerNumber) << "step " << row.step;
    }
}

TEST_F(UnitServerTest, IdlePlayersUnitRemarksOnlyWhenThePartyIsQuiet) {
    struct SRow {
        const char* what;
        int32_t alarmLevel;
        int32_t restart;
        bool remark;
    };
    // After a remark the count restarts at 400, only 100 ticks short of the next chance. In an
    // alerted party it restarts at 0 and no remark is made.
    const SRow rows[] = {{"quiet party", 0, 400, true}, {"alerted party", 1, 0, false}};
    for (const SRow& row : rows) {
        CUnit* idler = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
        CPlayer* player = GivePlayer(idler, 1);
        ForgetRecords(player);
        player->GetServerEnd()->alarmLevel = row.alarmLevel;
        CUnitServer& half = Half(idler);
        half.idleTicks = 0;
        // The remark comes by chance once the unit idled 500 ticks.
        int32_t previous = 0;
        bool restarted = false;
        // The moment depends on chance, so the loop watches for the restart instead of a fixed
        // tick. The limit only keeps a count that never restarts from hanging the test.
        for (int i = 0; i < 40000 && !restarted; ++i) {
            half.Segment();
            // The count grows while the unit idles, so a value below the previous one means that
            // it was restarted.
            restarted = half.idleTicks < previous;
            previous = half.idleTicks;
        }
        ASSERT_TRUE(restarted) << row.what;
        EXPECT_EQ(half.idleTicks, row.restart) << row.what;
        const std::vector<int32_t> acks = Acks(player);
        // The loop ended at the first restart, so a quiet party can have heard one remark and no
        // more.
        EXPECT_EQ(std::count(acks.begin(), acks.end(), AckIdleRemark), row.remark ? 1 : 0) << row.what;
    }
}

TEST_F(UnitServerTest, PostureCommandIsAcknowledgedWhenTheLegsAllowIt) {
    struct SRow {
        const char* what;
        int32_t posture;
        bool hurtLeg;
        bool acknowledged;
        uint8_t runOption;
    };
    // The hurt leg costs the run only its acknowledgement; the wish to run is recorded all the
    // same. Lying down is the one posture here that also clears the walk's option, from 1 to 0.
    const SRow rows[] = {{"stand", PostureStand, false, true, 1},
                         {"run", PostureRun, false, true, 1},
                         {"run on a badly hurt leg", PostureRun, true, false, 1},
                         {"lie down", PostureLie, false, true, 0}};
    for (const SRow& row : rows) {
        CUnit* soldier = MakeUnit("townsman", {20.0f, 20.0f, 0.0f});
        CPlayer* player = GivePlayer(soldier, 1);
        CUnitServer& half = Half(soldier);
        // Part 4 counts as a leg here, and a tenth of its health is little enough for the run to
        // go unacknowledged.
        if (row.hurtLeg)
            half.stats.bodyParts[4].health = 0.1f * half.stats.bodyParts[4].maxHealth;
        half.currentAction.type = CommandWalk;
        half.currentAction.option = 1;
        // Any order about posture ends the idling, so the count is given a value that must fall
        // back to 0.
        half.idleTicks = 300;
        ForgetRecords(player);
        half.SetPosture(row.posture);
        EXPECT_EQ(soldier->desiredPosture, row.posture) << row.what;
        EXPECT_EQ(half.idleTicks, 0);
        const std::vector<int32_t> acks = Acks(player);
        EXPECT_EQ(std::count(acks.begin(), acks.end(), AckPostureAccepted), row.acknowledged ? 1 : 0) << row.what;
        EXPECT_EQ(half.currentAction.option, row.runOption) << row.what;
    }
}

TEST_F(UnitServerTest, PotionFromQuickSlotIsUsedAtOnce) {
    CUnit* drinker = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CItem* potion = MakeQuickItem(8);
    GiveSpell(potion);
    ASSERT_GE(drinker->AddQuickItem(potion), 0);
    CUnitServer& half = Half(drinker);
    half.pendingCommand.type = CommandRest;
    const int32_t castBefore = world.spellsCast;
    // The number is slot 0 with the top bit set, which reaches the quick slot holding the potion.
    // The result is false although the spell was cast: nothing is queued, so false does not mean
    // here that the cast failed.
    EXPECT_FALSE(half.CastSpellAtUnit(static_cast<int32_t>(0x80000000u), drinker, 0));
    EXPECT_EQ(world.spellsCast, castBefore + 1);
    // Drinking uses up the potion, so its slot must be empty afterwards.
    EXPECT_EQ(drinker->GetQuickItem(0), nullptr);
    EXPECT_EQ(half.pendingCommand.type, CommandRest);
}

TEST_F(UnitServerTest, NoiseAndListeningFollowPostureAndPace) {
    struct SRow {
        const char* what;
        int32_t posture;
        int32_t motion;
        float speed;
        float noise, stealth, visibility;
        int32_t listenMask;
    };
    // The listen mask is a period less one: 15 means once in 16 ticks, 0 means each tick. It
    // shrinks as the pace rises, from 15 at speed 0.1 through 7, 3 and 1 down to 0 at 1.5.
    // Visibility follows posture alone, while noise depends on both: creeping on the belly is
    // louder than crawling, even at half the speed.
    const SRow rows[] = {
        {"standing still", PostureStand, MotionStanding, 0.0f, 0.0f, 1.0f, 1.0f, 15},
        {"lying still", PostureLie, MotionStanding, 0.0f, 0.0f, 1.0f, 0.5f, 15},
        {"crawling", PostureCrawl, MotionWalking, 0.2f, 0.2f, 1.0f, 0.75f, 7},
        {"creeping on the belly", PostureLie, MotionWalking, 0.1f, 0.4f, 1.0f, 0.5f, 15},
        {"walking", PostureStand, MotionWalking, 0.5f, 1.0f, 1.0f, 1.0f, 3},
        {"trotting", PostureStand, MotionWalking, 0.9f, 1.0f, 1.0f, 1.0f, 1},
        {"running", PostureRun, MotionWalking, 1.5f, 2.0f, 0.5f, 1.0f, 0},
    };
    // One scout serves all the rows. UpdateNoise has to set all four results anew each time, so a
    // value left over from the row before would be caught.
    CUnit* scout = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CUnitServer& half = Half(scout);
    for (const SRow& row : rows) {
        scout->posture = row.posture;
        scout->motionPath.moveSpeed = row.speed;
        half.motionState = row.motion;
        half.UpdateNoise();
        EXPECT_FLOAT_EQ(half.noiseFactor, row.noise) << row.what;
        EXPECT_FLOAT_EQ(half.stealthFactor, row.stealth) << row.what;
        EXPECT_FLOAT_EQ(half.visibilityFactor, row.visibility) << row.what;
        EXPECT_EQ(half.listenPeriodMask, row.listenMask) << row.what;
    }
}

// Every unit is heard once in each period of its pace, and units of one pace
// are heard spread over the period: a crowd of sixteen with consecutive keys
// fills each tick of a 16-tick period with one footstep, whatever the keys'
// start (the largest key included, where an addition could overflow).
TEST(KeyBeat, EachUnitOncePerPeriodAndACrowdSpreadOverIt) {
    for (const int32_t mask : {0, 1, 3, 7, 15}) {
        // The last start is chosen so that the sixteenth key is exactly the largest int32_t;
        // adding i here therefore cannot overflow itself.
        for (const int32_t firstKey : {0, 5, 1000000003, std::numeric_limits<int32_t>::max() - 15}) {
            // 64 ticks make four of the longest periods and a whole number of each shorter one, so
            // the counts come out even wherever in a period tick 1000 falls.
            std::vector<int32_t> heardPerTick(64, 0);
            for (int32_t i = 0; i < 16; ++i) {
                const int32_t key = firstKey + i;
                int32_t heard = 0;
                for (int32_t tick = 0; tick < 64; ++tick)
                    if (IsKeyBeat(1000 + tick, key, mask)) {
                        ++heard;
                        ++heardPerTick[static_cast<size_t>(tick)];
                    }
                // With mask 3 the period is 4 ticks, so each key is heard 16 times in 64 ticks.
                EXPECT_EQ(heard, 64 / (mask + 1)) << "mask " << mask << ", key " << key;
            }
            // With mask 3, 4 of the 16 units are heard in each tick; with mask 15 it is one, with
            // mask 0 all of them.
            for (int32_t tick = 0; tick < 64; ++tick)
                EXPECT_EQ(heardPerTick[static_cast<size_t>(tick)], 16 / (mask + 1))
                    << "mask " << mask << ", keys from " << firstKey << ", tick " << tick;
        }
    }
}

TEST_F(UnitServerTest, SilenceFollowsTheEffect) {
    struct SRow {
        const char* what;
        bool effect;
        int32_t naturalClass;
        bool silenced;
    };
    const SRow rows[] = {{"no effect", false, 8, false}, {"silenced", true, 8, true}, {"immune kind", true, 16, false}};
    for (const SRow& row : rows) {
        CUnit* caster = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
        if (row.effect) {
            SActiveEffect effect;
            // An effect of kind 32 is what keeps a unit silenced. The third row has the effect as
            // well, but its natural attack class of 16 makes the unit immune.
            effect.kind = 32;
            effect.value = 100;
            caster->AddSpellEffect(effect);
        }
        // The flag is set by hand in every row, so UpdateSilence has to clear it where no effect
        // supports it and leave it where one does.
        caster->flags |= CUnit::FlagSilenced;
        Half(caster).stats.naturalAttackClass = row.naturalClass;
        Half(caster).UpdateSilence();
        EXPECT_EQ((caster->flags & CUnit::FlagSilenced) != 0, row.silenced) << row.what;
    }
}

// ---- Saved state -----------------------------------------------------------------------------

class UnitServerStateTest : public UnitServerTest {
protected:
    // A half whose state differs from a fresh one nearly everywhere.
    CUnitServer& Busy() {
        CUnit* guard = MakeUnit("townsman", {1.0f, 2.0f, 0.0f});
        // Kept in the fixture, because the saved form names this wolf by key: it must still exist
        // in the world when another half reads that key back.
        target = MakeUnit("grey_wolf", {4.0f, 2.0f, 0.0f});
        CUnitServer& half = Half(guard);
        half.timelineFrozen = 1;
        half.timelineShift = 2;
        half.animSequence.Append(3, 17);
        half.animSequence.startTick = 44;
        half.strikePlan.targetKey = target->key;
        half.strikePlan.hitTick = 51;
        half.queuedSequencePending = 1;
        half.repathNeeded = 1;
        half.queuedSequence.Append(5, 9);
        half.requestedReaction = 0x1234;
        half.motionState = MotionStriking;
        half.posture = PostureCrawl;
        half.stance = 1;
        half.running = 1;
        half.desiredPosture = PostureLie;
        half.desiredStance = 1;
        half.runFlags = 3;
        half.nextStrikeTick = 61;
        half.replanTick = 62;
        half.runCheckCount = 4;
        half.currentAction.type = CommandAttack;
        half.currentAction.target = target;
        half.currentAction.argument = 2;
        half.currentAction.point = {1.5f, -2.5f, 3.5f};
        half.currentAction.value = 77;
        half.currentAction.option = 1;
        half.currentAction.flag = 1;
        half.pendingCommand.type = CommandTurn;
        half.pendingCommand.point = {0.0f, 1.0f, 0.0f};
        half.stats.experience = 1234.5f;
        half.noiseFactor = 0.4f;
        half.stealthFactor = 0.5f;
        half.visibilityFactor = 0.75f;
        half.sightFactor = 0.9f;
        half.tameStep = 2;
        half.savedPlayerNumber = 7;
        half.tamerPlayerNumber = 8;
        half.listenPeriodMask = 3;
        half.enemyPlayerMask = 0x90u;
        half.alertState.active = 4;
        half.alertState.timer = 11;
        half.actionEnded = 1;
        half.fallSpeed = 0.25f;
        half.isBlocked = 1;
        half.blockedBy = target;
        half.strikeRefreshTick = 70;
        half.postureBlockedAction = 1;
        // The last entry is negative, to show that the sign survives the 16-bit form.
        half.defenceProfile = {10, 1, 2, 3, 4, 5, 6, -7};
        half.idleTicks = 321;
        half.hitRecord.damage = 12.0f;
        half.hitRecord.bodyPart = 3;
        return half;
    }
    // Makes a new unit in the same world as the busy one, so the keys in a saved state still lead
    // to the same objects.
    CUnitServer& Fresh() { return Half(MakeUnit("townsman", {0.0f, 0.0f, 0.0f})); }

    CUnit* target = nullptr;
};

TEST_F(UnitServerStateTest, StateReadBackWritesTheSameBytes) {
    const std::vector<uint8_t> saved = SavedState(Busy());
    CUnitServer& copy = Fresh();
    CMemoryStream stream = StreamOf(saved);
    ASSERT_TRUE(copy.Read(stream));
    // Reading must use up exactly what was written. Bytes left over would be taken for the start
    // of whatever follows the half in a larger stream.
    EXPECT_EQ(stream.GetPosition(), stream.GetLength());
    // Comparing the written bytes covers each saved field at once, but it would not notice a field
    // that neither Write nor Read handles. The checks below look at some fields directly for that
    // reason.
    EXPECT_EQ(SavedState(copy), saved);
    EXPECT_EQ(copy.currentAction.target.Get(), target);
    EXPECT_EQ(copy.blockedBy.Get(), target);
    EXPECT_EQ(copy.requestedReaction, 0x1234);
    EXPECT_EQ(copy.defenceProfile[7], -7);
    EXPECT_FLOAT_EQ(copy.stats.experience, 1234.5f);
}

TEST_F(UnitServerStateTest, OlderVersionsReadOnlyTheFieldsTheyHad) {
    CUnitServer& busy = Busy();
    const std::vector<uint8_t> saved = SavedState(busy);
    // The saved form around the characteristics: what follows them up to the
    // versioned tail (factors, tame state, claims, AI, alert, death, held
    // effect, no item spells, blocker), then the tail itself.
    // The AI's own form changes with the version: it is written in each one.
    const auto aiForm = [&](int32_t version) {
        CMemoryStream form;
        form.dataVersion = version;
        busy.ai.Write(form);
        return std::vector<uint8_t>(form.GetBuffer(), form.GetBuffer() + form.GetLength());
    };
    // The sizes of the fixed parts are written out by hand and must follow any change to the
    // format. Before the AI lie 36 bytes and after it 35, the latter only because the busy half
    // has no item spells; the AI's part is measured.
    const size_t beforeAI = 8 * 4 + 4;
    const size_t currentAI = aiForm(CStream::kCurrentVersion).size();
    const size_t afterAI = 4 * 4 + 1 + 1 + 4 + 4 + 4 + 1 + 4;
    const size_t middle = beforeAI + currentAI + afterAI;
    const size_t tail = 4 + 4 + 1 + 16 + 4 + 60;
    // Counted from the end, because the timelines at the front vary in length with their entries.
    const size_t statsAt = saved.size() - tail - middle - CUnitStats::kRecordSize;
    // Builds an older form out of the current one: the same front part, a shorter record of
    // characteristics, the fixed fields, the AI as that version writes it, and those tail fields
    // the version already had.
    auto olderForm = [&](int32_t version) {
        std::vector<uint8_t> bytes(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(statsAt));
        const auto stats = saved.begin() + static_cast<std::ptrdiff_t>(statsAt);
        // An older record is taken as the first bytes of the present one. The source position
        // still moves on by the full kRecordSize, since the saved bytes hold the current form.
        bytes.insert(bytes.end(), stats, stats + CUnitStats::GetSavedSize(version));
        const auto rest = stats + CUnitStats::kRecordSize;
        bytes.insert(bytes.end(), rest, rest + static_cast<std::ptrdiff_t>(beforeAI));
        const std::vector<uint8_t> ai = aiForm(version);
        bytes.insert(bytes.end(), ai.begin(), ai.end());
        const auto afterAIAt = rest + static_cast<std::ptrdiff_t>(beforeAI + currentAI);
        bytes.insert(bytes.end(), afterAIAt, afterAIAt + static_cast<std::ptrdiff_t>(afterAI));
        auto field = rest + static_cast<std::ptrdiff_t>(middle);
        // Each pair is the version that brought a tail field and its size in bytes; the sizes add
        // up to tail, 89. Version 74, for example, keeps 4 + 4 + 1 = 9 bytes of it.
        for (const auto& [since, size] : {std::pair{68, 4}, {72, 4}, {74, 1}, {76, 16}, {84, 4}, {105, 60}}) {
            if (version >= since)
                bytes.insert(bytes.end(), field, field + size);
            // Moves on even when the field was left out, because the source has all of them.
            field += size;
        }
        return bytes;
    };
    // Most of these stand in pairs on both sides of a change, such as 73 and 74 or 104 and 105, so
    // a limit that is off by one version fails.
    for (int32_t version : {72, 73, 74, 75, 76, 79, 80, 83, 84, 104, 105}) {
        CUnitServer& copy = Fresh();
        // Forms before version 80 carry no fixed maximum health, and it is then taken from the
        // unit's vitals. 321 is a value that the stream does not supply.
        copy.unit->GetServerSpecific()->vitals.maxHealth = 321.0f;
        // A stream without the profile leaves the one the unit already had.
        const int16_t profileBefore = copy.defenceProfile[0];
        const std::vector<uint8_t> bytes = olderForm(version);
        CMemoryStream stream = StreamOf(bytes);
        ASSERT_TRUE(copy.ReadVersion(stream, version))
            << "version " << version << " stopped at " << stream.GetPosition();
        // A reader that expects a field too many or too few for the version would stop at the
        // wrong place, even if it reported success.
        EXPECT_EQ(stream.GetPosition(), stream.GetLength()) << "version " << version;
        // The strike refresh tick has been saved since version 68, earlier than any version tried
        // here, so it is expected in all of them.
        EXPECT_EQ(copy.strikeRefreshTick, 70) << "version " << version;
        EXPECT_EQ(copy.postureBlockedAction, version >= 74 ? 1 : 0) << "version " << version;
        EXPECT_EQ(copy.defenceProfile[0], version >= 76 ? 10 : profileBefore) << "version " << version;
        EXPECT_EQ(copy.idleTicks, version >= 84 ? 321 : 0) << "version " << version;
        EXPECT_FLOAT_EQ(copy.hitRecord.damage, version >= 105 ? 12.0f : 0.0f) << "version " << version;
        EXPECT_EQ(copy.enemyPlayerMask, 0x90u) << "version " << version;
        EXPECT_FLOAT_EQ(copy.stats.experience, 1234.5f) << "version " << version;
        if (version < 80)
            EXPECT_FLOAT_EQ(copy.stats.fixedMaxHealth, 321.0f) << "version " << version;
        else
            EXPECT_FLOAT_EQ(copy.stats.fixedMaxHealth, busy.stats.fixedMaxHealth) << "version " << version;
    }
}

TEST_F(UnitServerStateTest, DamagedStateIsRefused) {
    const std::vector<uint8_t> saved = SavedState(Busy());
    // Offsets of two counts in the saved form: the first timeline's entry count
    // (right after the two flag bytes) and the item-spell count.
    struct SRow {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // Cuts the buffer down to its first count bytes; a count beyond the end leaves it whole.
    auto keep = [](std::vector<uint8_t>& bytes, size_t count) {
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes.size())), bytes.end());
    };
    // Stores the lowest byte first, as the stream reads it: 0x10000000 becomes 00 00 00 10.
    auto putU32 = [](std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    };
    // Behind the (empty) item-spell list: blocker flag and key, strike refresh,
    // marker, posture flag, defence profile, idle ticks, hit record.
    const size_t itemCountAt = saved.size() - (1 + 4 + 4 + 4 + 1 + 16 + 4 + 60) - 4;
    // Keeping 10 bytes leaves the two flags, the count and 4 bytes of the first entry. The false
    // counts have to be refused as counts: 0x7FFFFFFF promises more than the stream holds, while
    // 0xFFFFFFFF and 0x80000000 are negative once read as signed numbers.
    const SRow rows[] = {
        {"empty", [&](std::vector<uint8_t>& b) { keep(b, 0); }},
        {"only the flags", [&](std::vector<uint8_t>& b) { keep(b, 2); }},
        {"cut in the timeline", [&](std::vector<uint8_t>& b) { keep(b, 10); }},
        {"cut in the characteristics", [&](std::vector<uint8_t>& b) { keep(b, b.size() / 2); }},
        {"cut in the hit record", [&](std::vector<uint8_t>& b) { keep(b, b.size() - 30); }},
        {"one byte short", [&](std::vector<uint8_t>& b) { keep(b, b.size() - 1); }},
        {"huge timeline count", [&](std::vector<uint8_t>& b) { putU32(b, 2, 0x7FFFFFFFu); }},
        {"negative timeline count", [&](std::vector<uint8_t>& b) { putU32(b, 2, 0xFFFFFFFFu); }},
        {"huge item-spell count", [&](std::vector<uint8_t>& b) { putU32(b, itemCountAt, 0x10000000u); }},
        {"negative item-spell count", [&](std::vector<uint8_t>& b) { putU32(b, itemCountAt, 0x80000000u); }},
    };
    {
        // The offset above must point at the (empty) item-spell count.
        CMemoryStream stream = StreamOf(saved);
        stream.Seek(static_cast<int32_t>(itemCountAt));
        ASSERT_EQ(stream.ReadInt32(), 0);
    }
    for (const SRow& row : rows) {
        // Each row damages a copy of its own and is read into a new half, so neither the damage
        // nor a partly read state reaches the next row.
        std::vector<uint8_t> bytes = saved;
        row.damage(bytes);
        CUnitServer& copy = Fresh();
        CMemoryStream stream = StreamOf(bytes);
        EXPECT_FALSE(copy.Read(stream)) << row.what;
        // The stream must be marked as failed too, so that code reading on from it can tell that
        // the data is no longer usable.
        EXPECT_EQ(stream.good, 0) << row.what;
    }
}

TEST_F(UnitServerStateTest, WholeUnitStateCarriesTheServerHalf) {
    CUnitServer& busy = Busy();
    // Reading a unit packs its characteristics again, which recomputes the profile.
    busy.UpdateDefenceProfile();
    // Goes through the unit's own Write and Read this time, to show that the half travels as part
    // of the unit and is read back into the copy's half.
    CMemoryStream first;
    busy.unit->Write(first);
    CUnit* copy = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CMemoryStream stream = StreamOf(BytesOf(first));
    ASSERT_TRUE(copy->Read(stream));
    EXPECT_EQ(Half(copy).idleTicks, 321);
    EXPECT_EQ(Half(copy).currentAction.target.Get(), target);
    EXPECT_EQ(SavedState(Half(copy)), SavedState(busy));
}

// A special skill takes the largest bonus of the items in the quick slots.
TEST_F(UnitServerTest, QuickItemsLendTheirBestSkillBonus) {
    CUnit* thief = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    // With no items in the quick slots the bonus is 0, which is the starting point for the
    // comparison further down.
    EXPECT_EQ(GetQuickItemSkillBonus(*thief, 0), 0);
    ASSERT_GE(thief->AddQuickItem(MakeItem("healing potion")), 0);
    ASSERT_GE(thief->AddQuickItem(MakeItem("lockpicks")), 0);
    // The potion lends nothing and the lockpicks lend 10, and only for skill 0; the other two
    // skills asked about stay at 0.
    EXPECT_EQ(GetQuickItemSkillBonus(*thief, 0), 10);
    EXPECT_EQ(GetQuickItemSkillBonus(*thief, 1), 0);
    EXPECT_EQ(GetQuickItemSkillBonus(*thief, 3), 0);
    const float plain = Half(thief).stats.GetSpecialSkill(0, true, 0);
    // The bonus is added to the skill as it stands, without scaling: with the lockpicks the result
    // is exactly 10 higher.
    EXPECT_EQ(Half(thief).stats.GetSpecialSkill(0, true, GetQuickItemSkillBonus(*thief, 0)), plain + 10.0f);
}

// A unit gathers every item it carries, and their spells, in slot order.
TEST_F(UnitServerTest, CollectItemsGathersEverySlotAndTheSpells) {
    CUnit* hero = MakeUnit("Aldren", {0.0f, 0.0f, 0.0f}, 0, NameToId("Aldren"));
    CItem* bread = MakeItem("bread");
    hero->AddBackpackItem(bread);
    CItem* wand = MakeItem("wand.oak[heal]");
    ASSERT_GE(hero->AddQuickItem(wand), 0);
    // Both lists start with a null entry, which must be gone afterwards: CollectItems replaces
    // what the lists held and does not append to it.
    std::vector<CItem*> carried{nullptr};
    std::vector<CSpell*> spells{nullptr};
    hero->CollectItems(carried, spells);
    ASSERT_EQ(carried.size(), 6u) << "sword, jacket, boots, wand, spell item, bread";
    EXPECT_EQ(carried.front(), hero->GetWeapon(0));
    // The wand in the quick slot follows the three worn items, so it comes fourth, and the bread
    // from the backpack comes last although it was added before the wand.
    EXPECT_EQ(carried[3], wand);
    EXPECT_EQ(carried.back(), bread);
    // Only two of the six items carry a spell, and items without one leave no null entry in this
    // list.
    EXPECT_EQ(spells, (std::vector<CSpell*>{wand->GetSpell(), hero->GetSpellItem(0)->GetSpell()}));
}

TEST_F(UnitServerTest, ADeadUnitsBodyStaysWhereUnitsCouldStand) {
    struct SCase {
        const char* name;
        float x;
        uint32_t direction;
        float expectedX;
    };
    // Direction 4 lies against the X axis: inside the zone, or off its edge at 0.
    const SCase cases[] = {{"inside the zone", 20.0f, 4, 19.0f}, {"off the edge", 0.3f, 4, 0.3f}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CUnit* wolf = MakeUnit("grey_wolf", {c.x, 10.0f, 0.0f});
        ASSERT_NE(wolf, nullptr);
        wolf->localOrientation = {};
        wolf->bounds.flags |= CBoundingVolume::BoxValid;
        wolf->bounds.boxMin = {-1.0f, -0.5f, -0.5f};
        wolf->bounds.boxMax = {1.0f, 0.5f, 0.5f};
        // The flag is set directly, without going through SetDead, so the unit is otherwise
        // untouched and the position depends only on the values given here.
        wolf->deadFlag = 1;
        wolf->action = 0;
        // The unit gets a database with a single entry, so the direction of the fall can come only
        // from the record filled in below.
        auto database = std::make_unique<CAnimationDatabase>();
        SAnimationEntry death;
        death.code = 7u << 18;
        // The direction lies in the word at byte 24 of the record, from bit 22 upwards.
        bytes::StoreU32(death.record.data() + 24, c.direction << 22);
        database->entries.push_back(death);
        wolf->SetAnimationDatabase(std::move(database));
        CVector3 out;
        wolf->GetPosition(out);
        EXPECT_NEAR(out.x, c.expectedX, 1e-5f);
        // The fall runs along the X axis, so y must stay as it was in both cases.
        EXPECT_NEAR(out.y, 10.0f, 1e-5f);
    }
}
