// Choosing and playing acknowledgement lines: which list each event kind
// reads, the chance threshold and the pick drawn from the program's 0..32767
// sequence, the hero's low-pose kinds, situation lines, the weapon sounds,
// the model fallback and the lines asked by name.

#include "audio/AcksDatabase.h"

#include "client/WorldClient.h"
#include "core/NamedValues.h"
#include "tests/audio/AckLines.h"
#include "tests/client/UnitCompanionFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the acknowledgement database with small in-memory tables and a recording sound manager,
// and checks what a unit says for each event kind. The fixture gives every list one sure line
// named after its row and tag, so the returned sample name shows which list was read. Tests that
// need a choice swap in a list of their own and seed the shared random sequence first. PlayAck
// returns the chosen entry, queues the voice on the unit's companion and starts the sound, so
// tests look at all three.
constexpr int32_t kListCount = 35;

const SAnimationEntry kWalking = MakeAnimationEntry({.kind = CUnitClientSpecific::kKindWalk});
const SAnimationEntry kAttacking = MakeAnimationEntry({.kind = CUnitClientSpecific::kKindAttack});

// A wolf of the companion fixture whose sound prototype has one sure line in
// every list, named after its row and tag ("wolf 10", "model wolf 12").
class AcksPlay : public CUnitCompanionFixture {
protected:
    // The starting state is neutral on purpose: key 17 is no hero, posture 2 counts as standing
    // and the animation is a walk, so kinds are not shifted to the low-pose ones and situation
    // lines are allowed. The "pup" prototype shares the model "wolf" but gets no acknowledgement
    // row, which the fallback and silence tests rely on. Reindex follows the added prototype so
    // that it can be found by name.
    AcksPlay() {
        CUnitDatabase& units = GetUnitDatabase();
        SUnitPrototype pup;
        pup.name = "pup";
        pup.modelName = "wolf";
        units.prototypes.push_back(pup);
        units.Reindex();
        unit.SetSoundPrototype("wolf");
        unit.key = 17;
        unit.posture = 2;
        Play(kWalking);

        SAckPrototypeRecord wolf;
        wolf.name = "wolf";
        // Tags start at 10, so list i carries tag 10 + i: index 0 is "wolf 10" and index 34 is
        // "wolf 44".
        for (int32_t i = 0; i < kListCount; ++i)
            wolf.lists[static_cast<size_t>(i)] = {AckLine("wolf " + std::to_string(10 + i))};
        SAckModelRecord model;
        model.name = "wolf";
        for (int32_t i = 0; i < 5; ++i)
            model.lists[static_cast<size_t>(i)] = {AckLine("model wolf " + std::to_string(10 + i))};
        SAckOrderRecord order;
        order.name = "wolf";
        order.lists = {AckList{AckLine("order wolf 10")}, AckList{AckLine("order wolf 11")}};
        database.SetTables({wolf}, {model}, {order});
        // The database keeps working with the fixture's sound manager. As a member of the derived
        // class it is destroyed before the members of the base fixture.
        database.SetSoundManager(&sounds);
    }

    // Replaces one list of the wolf row, which is row 0 because the constructor sets no other. The
    // tag must lie in 10..44, as the index is tag - 10: tag 11 changes lists[1], the list that
    // kind 1 reads. The other rows and tables are handed back as they were.
    void SetWolfList(int32_t tag, AckList list) {
        auto rows = database.GetPrototypeRecords();
        rows[0].lists[static_cast<size_t>(tag - 10)] = std::move(list);
        database.SetTables(rows, database.GetModelRecords(), database.GetOrderRecords());
    }
    // Runs the whole PlayAck, with its random draws, voices and sounds, and turns a null result
    // into an empty string. An empty answer therefore means that no line was chosen.
    std::string Said(int32_t kind) {
        const SAckEntry* entry = database.PlayAck(&unit, kind);
        return entry ? entry->sampleName : "";
    }

    CAcksDatabase database;
};

// ---- Which list each kind reads -------------------------------------------------------

struct SKindRow {
    int32_t kind;
    // The sample name expected for the kind, or an empty string where the kind has no line.
    const char* said;
};

class AcksKinds : public AcksPlay, public ::testing::WithParamInterface<SKindRow> {};

TEST_P(AcksKinds, EachKindReadsItsList) {
    EXPECT_EQ(Said(GetParam().kind), GetParam().said);
}

// Kinds and tags do not run in step. Kind 9 reads tag 19, but kind 10 jumps to tag 36 and kind 11
// goes back to tag 20. Kinds 44 and 45 read the order table and 46 to 50 the model table, where
// tags begin at 10 again. The unknown kinds -1, 51 and 254 must give no line.
INSTANTIATE_TEST_SUITE_P(Table, AcksKinds,
                         ::testing::ValuesIn(std::vector<SKindRow>{
                             {0, "wolf 10"},
                             {5, "wolf 15"},
                             {9, "wolf 19"},
                             {10, "wolf 36"},
                             {11, "wolf 20"},
                             {12, "wolf 33"},
                             {13, "wolf 21"},
                             {19, "wolf 27"},
                             {20, "wolf 34"},
                             {21, "wolf 35"},
                             {22, ""},
                             {25, ""},
                             {27, ""},
                             {28, "wolf 28"},
                             {31, "wolf 31"},
                             {32, "wolf 39"},
                             {33, "wolf 40"},
                             {34, "wolf 42"},
                             {35, "wolf 37"},
                             {36, "wolf 38"},
                             {37, ""},
                             {38, ""},
                             {39, "wolf 43"},
                             {40, "wolf 44"},
                             {41, "wolf 32"},
                             {42, ""},
                             {43, ""},
                             {44, "order wolf 10"},
                             {45, "order wolf 11"},
                             {46, "model wolf 10"},
                             {50, "model wolf 14"},
                             {51, ""},
                             {-1, ""},
                             {254, ""},
                         }),
                         [](const auto& rowInfo) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the minus of kind -1 has to go: it is shown as Kind1000.
                             return "Kind" + std::to_string(rowInfo.param.kind < 0 ? 1000 : rowInfo.param.kind);
                         });

// ---- The choice ------------------------------------------------------------------------

// Seed 12345 draws 7584 (threshold 23), then 19164: of the three lines with a
// chance of at least 23 the pick is (3 x 19164 / 32767) % 3 = 1, the second.
TEST_F(AcksPlay, SeededRunPicksFromTheProgramSequence) {
    // A chance equal to the threshold still counts. If "edge" were dropped at 23, two lines would
    // remain and the pick would be (2 x 19164 / 32767) % 2 = 1, which is "high" instead of "mid".
    SetWolfList(11, {AckLine("low", 10), AckLine("edge", 23), AckLine("mid", 50), AckLine("high", 100)});
    CrtRand().Seed(12345);
    EXPECT_EQ(Said(1), "mid");
    // A second generator with the same seed is stepped by hand. Equal states prove the number of
    // draws, which matters because other users of the shared sequence would shift with an extra
    // one.
    CMsRand expected(12345);
    expected.Next();
    expected.Next();
    EXPECT_EQ(CrtRand().GetState(), expected.GetState()) << "one draw for the threshold, one for the pick";
}

// With no candidate only the threshold is drawn.
TEST_F(AcksPlay, NoCandidateDrawsOnlyTheThreshold) {
    // A chance of -1 lies below the lowest threshold, 0, so this line can never become a
    // candidate.
    SetWolfList(11, {AckLine("never", -1)});
    CrtRand().Seed(12345);
    EXPECT_EQ(Said(1), "");
    CMsRand once(12345);
    once.Next();
    EXPECT_EQ(CrtRand().GetState(), once.GetState());
}

// Seed 1 first draws 41 (threshold 0), seed 12345 draws 7584 (threshold 23).
TEST_F(AcksPlay, ChanceHundredIsAlwaysACandidateAndChanceZeroOnlyAtThresholdZero) {
    SetWolfList(11, {AckLine("sure", 100)});
    SetWolfList(12, {AckLine("rare", 0)});
    CrtRand().Seed(1);
    EXPECT_EQ(Said(2), "rare");
    // Each answer moves the sequence on, so the seed is set again to get a known first threshold.
    // At 23 the chance of 0 is too low and the list stays silent.
    CrtRand().Seed(12345);
    EXPECT_EQ(Said(2), "");
    CrtRand().Seed(99);
    for (int32_t i = 0; i < 400; ++i)
        ASSERT_EQ(Said(1), "sure") << "draw " << i;
}

TEST_F(AcksPlay, TheChosenLineIsQueuedOnTheCompanionWithItsKind) {
    const SAckEntry* entry = database.PlayAck(&unit, 28);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(half.GetVoices().size(), 1u);
    EXPECT_EQ(half.GetVoices()[0].kind, 28);
    EXPECT_EQ(half.GetVoices()[0].voice.soundName, "wolf 28");
    EXPECT_EQ(sounds.Names(), std::vector<std::string>{"wolf 28"});
}

// The stop kind returns null like a kind without a line, but it has an effect: the companion's
// voices are cleared and the one sound that was started is stopped.
TEST_F(AcksPlay, KindStopSilencesTheCompanion) {
    database.PlayAck(&unit, 28);
    ASSERT_FALSE(half.GetVoices().empty());
    EXPECT_EQ(database.PlayAck(&unit, CAcksDatabase::kKindStop), nullptr);
    EXPECT_TRUE(half.GetVoices().empty());
    EXPECT_EQ(sounds.stopped.size(), 1u);
}

TEST_F(AcksPlay, NothingIsSaidWithoutUnitSoundPrototypeOrRow) {
    EXPECT_EQ(database.PlayAck(nullptr, 1), nullptr);
    // The prototype "pup" exists in the unit database, but the acknowledgement tables have no row
    // for it. The next case, index -1, has no prototype at all.
    unit.SetSoundPrototype("pup");
    EXPECT_EQ(Said(1), "") << "no prototype row of that name";
    unit.soundPrototype = -1;
    EXPECT_EQ(Said(1), "");
    // Kind 37 normally plays a weapon sound without needing a line, so it shows that the check for
    // a sound prototype comes before that sound.
    EXPECT_EQ(Said(37), "");
    EXPECT_TRUE(sounds.played.empty()) << "no sound prototype: not even the weapon sound";
}

// ---- The four behaviours ---------------------------------------------------------

TEST_F(AcksPlay, KindThirtySevenPlaysOnlyTheTimeCrashSound) {
    unit.localPosition = CVector3{3.0f, 4.0f, 5.0f};
    // The null result means only that no line was spoken. The sound is played in the world at the
    // unit's position and does not become a voice of the companion.
    EXPECT_EQ(database.PlayAck(&unit, 37), nullptr);
    ASSERT_EQ(sounds.played.size(), 1u);
    const auto& played = sounds.played[0];
    EXPECT_EQ(played.sampleName, "weapons\\timecrash.wav");
    EXPECT_TRUE(played.positional);
    EXPECT_EQ(played.priority, 0);
    EXPECT_FLOAT_EQ(played.minRadius, 8.0f);
    EXPECT_FLOAT_EQ(played.maxRadius, 20.0f);
    EXPECT_FLOAT_EQ(played.position.x, 3.0f);
    EXPECT_FLOAT_EQ(played.position.z, 5.0f);
    EXPECT_TRUE(half.GetVoices().empty());
}

TEST_F(AcksPlay, KindThirtyFivePlaysTheCrashSoundThenALine) {
    EXPECT_EQ(Said(35), "wolf 37");
    // The order counts here: the weapon sound is started before the line is chosen and queued.
    EXPECT_EQ(sounds.Names(), (std::vector<std::string>{"weapons\\crash.wav", "wolf 37"}));
}

TEST_F(AcksPlay, ModelKindsFallBackToTheRowOfTheUnitModel) {
    unit.SetSoundPrototype("pup");
    // The prototype row is left empty, so the line heard next can come only from the model table.
    SAckPrototypeRecord pupRow;
    pupRow.name = "pup";
    auto prototypes = database.GetPrototypeRecords();
    prototypes.push_back(pupRow);
    database.SetTables(prototypes, database.GetModelRecords(), database.GetOrderRecords());
    EXPECT_EQ(Said(46), "model wolf 10") << "pup has no row of its own: its model wolf's";

    SAckModelRecord own;
    own.name = "pup";
    // Only the first list is filled. Kind 47 reads the second, and its silence shows that the
    // fallback works by whole rows: "model wolf 11" is not borrowed.
    own.lists[0] = {AckLine("model pup 10")};
    auto models = database.GetModelRecords();
    models.push_back(own);
    database.SetTables(prototypes, models, database.GetOrderRecords());
    EXPECT_EQ(Said(46), "model pup 10");
    EXPECT_EQ(Said(47), "") << "its own row wins even where it has no line";
}

TEST_F(AcksPlay, ACrouchingHeroAnsweringAMoveUsesTheLowOrderKind) {
    // The key decides whether a unit is a hero, and posture 1 is below standing. Kind 1 becomes
    // 39, which reads tag 43, and the voice is queued under 39, not under the kind that was asked
    // for.
    unit.key = NameToId("Aldren");
    unit.posture = 1;
    EXPECT_EQ(Said(1), "wolf 43");
    ASSERT_EQ(half.GetVoices().size(), 1u);
    EXPECT_EQ(half.GetVoices()[0].kind, 39);
}

struct SAdjustRow {
    bool hero;
    int32_t posture;
    int32_t kind;
    int32_t answered;
};

// For a hero with posture 0 or 1, the move answers tested here (0, 5, 7, 10) become 39, and 11, 19
// and 29 become 40. Kinds 6, 20, 28 and 41 lie between or beyond them and stay. With posture 2 or
// more, or for a unit that is no hero, the kind comes back unchanged.
TEST_F(AcksPlay, OnlyHeroesBelowStandingUseTheLowPoseKinds) {
    const SAdjustRow rows[] = {
        {true, 0, 0, 39},  {true, 1, 5, 39},  {true, 1, 6, 6},   {true, 1, 7, 39},   {true, 1, 10, 39},
        {true, 0, 11, 40}, {true, 1, 19, 40}, {true, 1, 29, 40}, {true, 1, 20, 20},  {true, 1, 28, 28},
        {true, 2, 1, 1},   {true, 3, 11, 11}, {false, 1, 1, 1},  {false, 0, 11, 11}, {true, 1, 41, 41},
    };
    for (const SAdjustRow& row : rows) {
        unit.key = row.hero ? NameToId("Aldren") : 17;
        unit.posture = row.posture;
        EXPECT_EQ(CAcksDatabase::AdjustKind(unit, row.kind), row.answered)
            << "hero " << row.hero << " posture " << row.posture << " kind " << row.kind;
    }
}

// ---- Situation lines -------------------------------------------------------------------------

TEST_F(AcksPlay, SituationLinesNeedAUnitAtEaseAndEveryContextBit) {
    const uint32_t context = static_cast<uint32_t>(GetWorldClient().GetAcknowledgementFlags(unit));
    ASSERT_NE(context, 0u);
    // Keeps only the lowest set bit: for binary 1100 the negation ends in 0100, and the two have
    // just 0100 in common. The context must not be 0, or there would be no bit to take away from
    // the mask.
    const uint32_t lowest = context & (~context + 1);
    // This mask has every bit but one that the context needs, so a line is refused for a single
    // missing bit, however many others match.
    SetWolfList(SAckPrototypeRecord::kSituationTag, {AckLine("lacks a bit", 100, "", 0xFFFFFFFFu & ~lowest)});
    EXPECT_EQ(Said(41), "");
    SetWolfList(SAckPrototypeRecord::kSituationTag,
                {AckLine("lacks a bit", 100, "", ~lowest), AckLine("exact", 100, "", context)});
    // Only "exact" covers the context, so the answer does not depend on the random pick.
    EXPECT_EQ(Said(41), "exact");

    Play(kAttacking);
    EXPECT_EQ(Said(41), "") << "not while attacking";
    unit.SetAnimationSystem(nullptr);
    EXPECT_EQ(Said(41), "") << "no animation at all";
    unit.SetAnimationSystem(&animation);
}

// ---- Lines asked by name -----------------------------------------------------------------------

TEST_F(AcksPlay, LinesByNameMatchExactlyAndQueueAsTalkingWhenAsked) {
    SetWolfList(
        SAckPrototypeRecord::kNamedTag,
        {AckLine("greeting", 0, "greet"), AckLine("greeting again", 100, "greet"), AckLine("bye", 100, "farewell")});
    // The last argument selects the kind of the queued voice: 42 when false, 43 when true. Asking
    // by name does not weigh the chance, so a line with chance 0 is still played.
    const SAckEntry* entry = database.PlayAckByName(&unit, "greet", false);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->sampleName, "greeting") << "the first of the name, whatever its chance";
    ASSERT_EQ(half.GetVoices().size(), 1u);
    EXPECT_EQ(half.GetVoices()[0].kind, 42);

    // Clears the first voice, so that the next one is again the only entry and can be read at
    // index 0.
    half.StopVoices();
    entry = database.PlayAckByName(&unit, "farewell", true);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(half.GetVoices().size(), 1u);
    EXPECT_EQ(half.GetVoices()[0].kind, 43);

    // Names must match in case and in full length; a beginning such as "gree" is not enough.
    EXPECT_EQ(database.PlayAckByName(&unit, "Greet", false), nullptr);
    EXPECT_EQ(database.PlayAckByName(&unit, "gree", false), nullptr);
    EXPECT_EQ(database.PlayAckByName(nullptr, "greet", false), nullptr);
}

} // namespace
