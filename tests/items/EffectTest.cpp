// Effects on their own: the factory, the update each class sends (a fresh
// client copy reads it against reference A, a copy that already knows the
// effect against B), the saved records with their version gates, and the
// per-tick step of each class.

#include "items/EffectAmbientSound.h"
#include "items/EffectLightning.h"
#include "items/EffectManager.h"
#include "items/EffectParticle.h"
#include "items/EffectPointLight.h"
#include "items/EffectSound.h"
#include "items/EffectSoundSeq.h"
#include "items/EffectWall.h"

#include "audio/SoundManager.h"
#include "client/WorldClient.h"
#include "core/MappedResource.h"
#include "net/MemoryStream.h"
#include "platform/OpenALSoundDevice.h"
#include "platform/RecordingSoundDevice.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/WaveWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A world whose ground is a bump of the given height around (50, 0).
class CEffectTestWorld : public CWorldClient {
public:
    // Overrides the ground height so that a test can shape it with one number. The bump is a cone:
    // full height at (50, 0), falling evenly to zero ten units away. With `hill` at 6, the point
    // (45, 0) is 5 units from the centre and gets 6 * (1 - 0.5) = 3.
    float GetSurfaceHeight(float x, float y) override {
        const float d = std::hypot(x - 50.0f, y);
        // The slope reaches zero exactly where the condition stops holding, at d = 10, so the
        // ground has no step there that an emitter could jump at.
        return d < 10.0f ? hill * (1.0f - d / 10.0f) : 0.0f;
    }
    // Zero gives flat ground at height 0, which is what a test gets unless it sets this before
    // stepping its effects.
    float hill = 0.0f;
};

// Positions travel as 16-bit steps of about 1/120 of a unit (z: 1/341).
constexpr float kPositionTolerance = 0.01f;

// Holds two worlds side by side. Tests build an effect in `server`, encode it with Sent and feed
// the bytes to an effect in `client`, so no network connection takes part. Both worlds are of the
// same class; what makes one the server is how the tests use it.
class EffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The client world reads the lightning table from the resources.
        UseServerTestResources();
        server.Create();
        client.Create();
    }
    // The test framework runs this before the fixture's members are destroyed. A derived fixture
    // can therefore own something the client world points at, such as a sound manager, and it
    // still exists while the effects are taken down.
    void TearDown() override {
        client.Destroy();
        server.Destroy();
    }
    // Registers an effect of `kind` in the world's own manager and returns it as the common base
    // class. The default key leaves the choice to the manager; passing the original's key gives a
    // client copy the same identity. A failed creation or cast gives null and a failure that does
    // not stop the test, so callers have to assert on the result before using it.
    static CEffect* Make(CWorld& world, ETypeID kind, int32_t key = -1) {
        auto* effect = dynamic_cast<CEffect*>(world.GetEffectManager()->RegisterInstant(kind, key));
        EXPECT_NE(effect, nullptr) << "kind " << kind;
        return effect;
    }
    // The record a server effect sends: output A (for a player that has never
    // seen it) or output B (the change since it was last encoded).
    static CMemoryStream Sent(CEffect& effect, bool againstB) {
        // Tests often write an effect's fields directly, so the changed mark is set by hand here
        // before encoding. This also means that a record is encoded when no field differs, which
        // the quiet update below relies on.
        effect.SetChanged();
        effect.WriteUpdateForSend();
        // One encoding serves both kinds of reader: the whole state is taken from output1, the
        // change since the previous encoding from output2.
        const CPacketStream& output = againstB ? effect.GetDeltaStream().output2 : effect.GetDeltaStream().output1;
        // The bytes are copied into a separate stream, so a record already taken is not touched by
        // a later encoding of the same effect. The rewind is needed because writing leaves the
        // cursor at the end, where a reader would find nothing.
        CMemoryStream record;
        record.Write(output.GetBuffer(), output.GetLength());
        record.Seek(0);
        return record;
    }
    // Compares the three axes separately with an absolute tolerance. One step of 1/120 is about
    // 0.0083, so a position that lost less than a step on its way still passes at 0.01.
    static void ExpectNear(const CVector3& a, const CVector3& b, float tolerance = kPositionTolerance) {
        EXPECT_NEAR(a.x, b.x, tolerance);
        EXPECT_NEAR(a.y, b.y, tolerance);
        EXPECT_NEAR(a.z, b.z, tolerance);
    }

    // Where the originals live. Tests that step effects without sending them use this world alone,
    // with its `hill` and `tickCounter`.
    CEffectTestWorld server;
    CEffectTestWorld client;
};

} // namespace

// ---- Factory ----------------------------------------------------------------------------

TEST(EffectManagerTest, TheFactoryMakesItsClassesByTheirIdsAndNothingElse) {
    // The ids are character codes and the names are those the objects report about themselves, so
    // a factory entry wired to the wrong class shows up in the name as well as in the id.
    struct SRow {
        ETypeID kind;
        const char* className;
    };
    const SRow made[] = {
        {'H', "CEffectSound"},      {'I', "CEffectAmbientSound"}, {'J', "CEffectParticle"},
        {'K', "CEffectPointLight"}, {'M', "CEffectLightning"},  {'Z', "CEffectWall"},
        {'N', "CEffectArrow"},      {'[', "CEffectArrowFigure"},  {'c', "CEffectSoundSeq"},
        {'d', "CEffectMoshka"},     {'e', "CEffectTornado"}};
    // The manager is used without a world: creating an object by its id does not depend on one
    // here.
    CEffectManager manager;
    for (const SRow& row : made) {
        // CreateInstant hands back a bare object that has not been registered anywhere, so the
        // test takes ownership and deletes it at the end of the pass.
        std::unique_ptr<CBaseObject> effect(manager.CreateInstant(row.kind));
        ASSERT_NE(effect, nullptr) << row.className;
        EXPECT_STREQ(effect->GetClassName(), row.className);
        EXPECT_EQ(static_cast<ETypeID>(effect->GetClassId()), row.kind);
        EXPECT_NE(dynamic_cast<CEffect*>(effect.get()), nullptr) << row.className;
    }
    // The refused ids lie next to the real ones and in the gaps between them: 71 is just below 'H'
    // (72), 'L' (76, given both ways) falls between 'K' and 'M', and 'b' and 'f' enclose 'c' to
    // 'e'. -72 is 'H' negated, which a factory that dropped the sign would accept.
    for (const ETypeID kind : std::initializer_list<ETypeID>{0, 'L', 71, 76, 'b', 'f', 1000, -72})
        EXPECT_EQ(std::unique_ptr<CBaseObject>(manager.CreateInstant(kind)), nullptr) << "kind " << kind;
    EXPECT_STREQ(manager.GetClassName(), "CEffectManager");
    EXPECT_EQ(manager.GetClassId(), EClassId::EffectManager);
}

// ---- Updates ----------------------------------------------------------------------------

struct SUpdateRow {
    // Becomes the last part of the test's name, so it has to be unique within the table and made
    // of letters, digits or underscores.
    const char* name;
    // Used for both the server effect and its client copy. The three functions below take the base
    // class and cast to the class this id creates, so one test body can serve every row.
    ETypeID kind;
    // Gives the server effect its state.
    std::function<void(CEffect&)> set;
    // Changes one field, as a later tick would.
    std::function<void(CEffect&)> change;
    // Compares what the client copy holds with the server's effect.
    std::function<void(const CEffect& client, const CEffect& server)> same;
};

// Joins the two worlds with one row of the update table. The body below runs once for each row
// listed in the instantiation.
class EffectUpdateTest : public EffectTest, public ::testing::WithParamInterface<SUpdateRow> {};

// The copy made for record 80 reads the whole state against a fresh effect;
// a later record 81 brings the change against what the copy already holds.
TEST_P(EffectUpdateTest, AFreshCopyTakesTheStateAndAKnowingCopyTheChange) {
    const SUpdateRow& row = GetParam();
    CEffect* original = Make(server, row.kind);
    // The copy takes the original's key, as two views of one object in two worlds.
    CEffect* copy = Make(client, row.kind, original->GetKey());
    ASSERT_TRUE(original && copy);
    // Set outside the row because the position belongs to every effect. The row's `set` therefore
    // has to deal with the fields of its own class and, where wanted, the velocity.
    original->SetPosition({12.5f, -3.25f, 4.0f});
    row.set(*original);

    // This first encoding also sets the baseline that the later change is measured from, so it has
    // to come before `change` runs.
    CMemoryStream enters = Sent(*original, false);
    EXPECT_EQ(original->flags & CEffect::kFlagChanged, 0u) << "encoding clears the changed flag";
    // The first argument picks the reference the record is decoded against: 0 for a copy that
    // knows nothing yet, 1 for one that already holds a state. It has to match the output chosen
    // in Sent, or unchanged fields would be filled in from the wrong baseline.
    ASSERT_EQ(copy->ReadUpdateFromStream(0, enters), 1);
    // A reader that skipped a field, or read one with the wrong width, would stop before or after
    // the last byte even if the fields compared below happened to agree.
    EXPECT_EQ(enters.GetPosition(), enters.GetLength()) << "the record is read to its end";
    EXPECT_TRUE(enters.good);
    ExpectNear(copy->GetPosition(), original->GetPosition());
    EXPECT_EQ(copy->IsMoving(), original->IsMoving());
    row.same(*copy, *original);

    // The class's own field and the common position both change (x from 12.5 to 13.0), so the
    // second record carries something in both parts, while the remaining fields have to survive
    // from what the copy already holds.
    row.change(*original);
    original->SetPosition({13.0f, -3.25f, 4.0f});
    // The change is correct only for a copy that has applied the previous record. The order of
    // encoding, reading, changing and encoding again must therefore be kept.
    CMemoryStream update = Sent(*original, true);
    ASSERT_EQ(copy->ReadUpdateFromStream(1, update), 1);
    EXPECT_EQ(update.GetPosition(), update.GetLength());
    ExpectNear(copy->GetPosition(), original->GetPosition());
    row.same(*copy, *original);

    // Nothing changed since: a record of unchanged bits that leaves the copy as it is.
    CMemoryStream quiet = Sent(*original, true);
    // The record still exists, because Sent marks the effect as changed, but it has to be shorter
    // than the one that carried real values. If it were not, unchanged fields would be travelling
    // in full.
    EXPECT_LT(quiet.GetLength(), update.GetLength());
    ASSERT_EQ(copy->ReadUpdateFromStream(1, quiet), 1);
    row.same(*copy, *original);
}

// One row per class. Plain numbers are compared exactly because they have to arrive bit for bit,
// while points sent in position steps, such as a particle's target or the ends of a lightning
// bolt, are compared with the tolerance. A new field needs a value in `set` that differs from its
// default and a comparison in `same`; otherwise losing it would go unnoticed.
INSTANTIATE_TEST_SUITE_P(
    Classes, EffectUpdateTest,
    ::testing::Values(SUpdateRow{"Sound", 'H',
                                 [](CEffect& e) {
                                     // A cast to a reference throws when the object is of another
                                     // class, so a row with the wrong id fails at once instead of
                                     // writing into a foreign object.
                                     auto& s = dynamic_cast<CEffectSound&>(e);
                                     s.SetSoundName("magic\\Firearrow\\start.wav");
                                     s.minimumRadius = 2.5f;
                                     s.maximumRadius = 24.0f;
                                     s.loop = 0;
                                     s.highPriority = 1;
                                     // The components differ in size and sign, so a swapped axis
                                     // or a lost sign shows in the comparison.
                                     s.SetVelocity({0.5f, -0.25f, 0.0f});
                                 },
                                 [](CEffect& e) { dynamic_cast<CEffectSound&>(e).maximumRadius = 40.0f; },
                                 [](const CEffect& c, const CEffect& s) {
                                     const auto& copy = dynamic_cast<const CEffectSound&>(c);
                                     const auto& original = dynamic_cast<const CEffectSound&>(s);
                                     EXPECT_EQ(copy.GetSoundName(), original.GetSoundName());
                                     EXPECT_EQ(copy.minimumRadius, original.minimumRadius);
                                     EXPECT_EQ(copy.maximumRadius, original.maximumRadius);
                                     EXPECT_EQ(copy.loop, original.loop);
                                     EXPECT_EQ(copy.highPriority, original.highPriority);
                                     EXPECT_EQ(copy.GetVelocity().x, original.GetVelocity().x);
                                     EXPECT_EQ(copy.GetVelocity().y, original.GetVelocity().y);
                                 }},
                      SUpdateRow{"SoundSeq", 'c',
                                 [](CEffect& e) {
                                     auto& s = dynamic_cast<CEffectSoundSeq&>(e);
                                     s.leadIn = "magic\\Firearrow\\start.wav";
                                     s.fileNames = {"magic\\Firearrow\\circle.wav", "magic\\Firearrow\\end.wav"};
                                     s.minimumRadius = 3.0f;
                                     s.maximumRadius = 28.0f;
                                     s.highPriority = 1;
                                     s.SetVelocity({0.0f, 0.75f, 0.0f});
                                 },
                                 [](CEffect& e) {
                                     auto& s = dynamic_cast<CEffectSoundSeq&>(e);
                                     // The list shrinks from two names to one. A copy that merely
                                     // overwrote the names it received would keep the old second
                                     // one and fail the list comparison.
                                     s.fileNames.pop_back();
                                     s.maximumRadius = 12.0f;
                                 },
                                 [](const CEffect& c, const CEffect& s) {
                                     const auto& copy = dynamic_cast<const CEffectSoundSeq&>(c);
                                     const auto& original = dynamic_cast<const CEffectSoundSeq&>(s);
                                     EXPECT_EQ(copy.leadIn, original.leadIn);
                                     EXPECT_EQ(copy.fileNames, original.fileNames);
                                     EXPECT_EQ(copy.minimumRadius, original.minimumRadius);
                                     EXPECT_EQ(copy.maximumRadius, original.maximumRadius);
                                     EXPECT_EQ(copy.highPriority, original.highPriority);
                                     EXPECT_EQ(copy.GetVelocity().y, original.GetVelocity().y);
                                 }},
                      SUpdateRow{"AmbientSound", 'I',
                                 [](CEffect& e) {
                                     auto& s = dynamic_cast<CEffectAmbientSound&>(e);
                                     s.fileNames = {"nature\\birds1.wav", "nature\\birds2.wav", "nature\\owl.wav"};
                                     s.innerRadius = 8.0f;
                                     s.outerRadius = 30.0f;
                                     s.shortestPause = 1500;
                                     s.longestPause = 3000;
                                 },
                                 [](CEffect& e) {
                                     auto& s = dynamic_cast<CEffectAmbientSound&>(e);
                                     // Three names become two while the shortest pause stays as it
                                     // was, so one record mixes a shorter list, a changed number
                                     // and unchanged numbers.
                                     s.fileNames.pop_back();
                                     s.longestPause = 4500;
                                 },
                                 [](const CEffect& c, const CEffect& s) {
                                     const auto& copy = dynamic_cast<const CEffectAmbientSound&>(c);
                                     const auto& original = dynamic_cast<const CEffectAmbientSound&>(s);
                                     EXPECT_EQ(copy.fileNames, original.fileNames);
                                     EXPECT_EQ(copy.innerRadius, original.innerRadius);
                                     EXPECT_EQ(copy.outerRadius, original.outerRadius);
                                     EXPECT_EQ(copy.shortestPause, original.shortestPause);
                                     EXPECT_EQ(copy.longestPause, original.longestPause);
                                 }},
                      SUpdateRow{"Particle", 'J',
                                 [](CEffect& e) {
                                     auto& p = dynamic_cast<CEffectParticle&>(e);
                                     // Has to be a kind the client can make; the last test of this
                                     // file shows that a record with a kind outside 8192 to 8274
                                     // is refused.
                                     p.particleKind = 8217;
                                     p.startTick = 345;
                                     p.SetScale(1.5f);
                                     p.SetParams(0.75f, 3.0f);
                                     p.AttachToObject(77);
                                     // The target is a point in the world and arrives in coarse
                                     // steps like the position, unlike the scale and the two
                                     // parameters, which must arrive exactly.
                                     p.SetTarget({40.0f, 50.0f, 2.0f});
                                     p.SetVelocity({0.0f, 0.0f, 0.5f});
                                 },
                                 [](CEffect& e) { dynamic_cast<CEffectParticle&>(e).SetParams(0.75f, 6.0f); },
                                 [](const CEffect& c, const CEffect& s) {
                                     const auto& copy = dynamic_cast<const CEffectParticle&>(c);
                                     const auto& original = dynamic_cast<const CEffectParticle&>(s);
                                     EXPECT_EQ(copy.particleKind, original.particleKind);
                                     EXPECT_EQ(copy.startTick, original.startTick);
                                     EXPECT_EQ(copy.scale, original.scale);
                                     EXPECT_EQ(copy.firstParam, original.firstParam);
                                     EXPECT_EQ(copy.secondParam, original.secondParam);
                                     EXPECT_EQ(copy.carrierKey, original.carrierKey);
                                     // The row sets no launcher, so the copy has to hold the value
                                     // for none. Comparing with a constant instead of the original
                                     // also catches both sides being wrong in the same way.
                                     EXPECT_EQ(copy.launcherKey, -1);
                                     EXPECT_NEAR(copy.target.x, original.target.x, kPositionTolerance);
                                     EXPECT_NEAR(copy.target.y, original.target.y, kPositionTolerance);
                                     EXPECT_NEAR(copy.target.z, original.target.z, kPositionTolerance);
                                     EXPECT_EQ(copy.GetVelocity().z, original.GetVelocity().z);
                                 }},
                      SUpdateRow{"PointLight", 'K',
                                 [](CEffect& e) {
                                     auto& l = dynamic_cast<CEffectPointLight&>(e);
                                     l.colour = {1.0f, 0.5f, 0.25f};
                                     // A negative radius is a valid value for a light and has to
                                     // keep its sign on the way. The step test for lights shows
                                     // how it shortens the reach.
                                     l.radius = -3.0f;
                                     // Bits 6 and 11 are set, so flags sent as a single byte would
                                     // lose the upper one.
                                     l.lightFlags = 0x840;
                                 },
                                 [](CEffect& e) { dynamic_cast<CEffectPointLight&>(e).colour.y = 0.75f; },
                                 [](const CEffect& c, const CEffect& s) {
                                     const auto& copy = dynamic_cast<const CEffectPointLight&>(c);
                                     const auto& original = dynamic_cast<const CEffectPointLight&>(s);
                                     EXPECT_EQ(copy.colour.x, original.colour.x);
                                     EXPECT_EQ(copy.colour.y, original.colour.y);
                                     EXPECT_EQ(copy.colour.z, original.colour.z);
                                     EXPECT_EQ(copy.radius, original.radius);
                                     EXPECT_EQ(copy.lightFlags, original.lightFlags);
                                 }},
                      SUpdateRow{"Wall", 'Z',
                                 [](CEffect& e) {
                                     // A wall is also a particle effect, so the row fills the
                                     // inherited fields first and then the vector that the wall
                                     // adds.
                                     auto& w = dynamic_cast<CEffectWall&>(e);
                                     w.particleKind = CEffectWall::kFireLineKind;
                                     w.startTick = 12;
                                     w.SetScale(2.0f);
                                     w.SetParams(1.5f, 0.5f);
                                     // The vector is compared exactly below, so it may not be sent
                                     // in the coarse steps used for positions.
                                     w.SetWallVector({-4.0f, 3.0f, 0.0f});
                                 },
                                 [](CEffect& e) { dynamic_cast<CEffectWall&>(e).SetWallVector({0.0f, 6.5f, 0.25f}); },
                                 [](const CEffect& c, const CEffect& s) {
                                     const auto& copy = dynamic_cast<const CEffectWall&>(c);
                                     const auto& original = dynamic_cast<const CEffectWall&>(s);
                                     EXPECT_EQ(copy.particleKind, original.particleKind);
                                     EXPECT_EQ(copy.startTick, original.startTick);
                                     EXPECT_EQ(copy.scale, original.scale);
                                     EXPECT_EQ(copy.firstParam, original.firstParam);
                                     EXPECT_EQ(copy.secondParam, original.secondParam);
                                     EXPECT_EQ(copy.wallVector.x, original.wallVector.x);
                                     EXPECT_EQ(copy.wallVector.y, original.wallVector.y);
                                     EXPECT_EQ(copy.wallVector.z, original.wallVector.z);
                                 }},
                      SUpdateRow{"Lightning", 'M',
                                 [](CEffect& e) {
                                     auto& l = dynamic_cast<CEffectLightning&>(e);
                                     l.SetEnds({10.0f, 12.0f, 1.0f}, {18.0f, 4.0f, 2.5f}, 0.75f);
                                     // The two keys differ, so a reader that took them in the
                                     // wrong order would be caught.
                                     l.SetObjects(31, 32);
                                     l.SetKind(1);
                                 },
                                 [](CEffect& e) {
                                     auto& l = dynamic_cast<CEffectLightning&>(e);
                                     // Moves the start by one unit and doubles the strength but
                                     // passes the same end point again, so the end has to come
                                     // from the copy's reference.
                                     l.SetEnds({11.0f, 12.0f, 1.0f}, {18.0f, 4.0f, 2.5f}, 1.5f);
                                 },
                                 [](const CEffect& c, const CEffect& s) {
                                     const auto& copy = dynamic_cast<const CEffectLightning&>(c);
                                     const auto& original = dynamic_cast<const CEffectLightning&>(s);
                                     // Both ends go through the same tolerance check. The pairs
                                     // hold copies of the points, so nothing here refers back into
                                     // the effects.
                                     for (const auto& [a, b] : {std::pair{copy.startPoint, original.startPoint},
                                                                std::pair{copy.endPoint, original.endPoint}}) {
                                         EXPECT_NEAR(a.x, b.x, kPositionTolerance);
                                         EXPECT_NEAR(a.y, b.y, kPositionTolerance);
                                         EXPECT_NEAR(a.z, b.z, kPositionTolerance);
                                     }
                                     EXPECT_EQ(copy.strength, original.strength);
                                     EXPECT_EQ(copy.boltKind, original.boltKind);
                                     EXPECT_EQ(copy.sourceKey, original.sourceKey);
                                     EXPECT_EQ(copy.targetKey, original.targetKey);
                                 }}),
    [](const ::testing::TestParamInfo<SUpdateRow>& row) { return std::string(row.param.name); });

// A record that stops short of the state the copy holds is refused: the
// copy keeps what it read but does not take the new position.
TEST_F(EffectTest, AnUpdateThatLeavesPartOfTheReferenceUnreadIsRefused) {
    // The two lights need no common key, since the record is handed straight to the copy and is
    // not looked up by key.
    auto* original = dynamic_cast<CEffectPointLight*>(Make(server, 'K'));
    auto* copy = dynamic_cast<CEffectPointLight*>(Make(client, 'K'));
    ASSERT_TRUE(original && copy);
    original->SetPosition({30.0f, 30.0f, 0.0f});
    original->radius = 6.0f;
    CMemoryStream enters = Sent(*original, false);
    // The copy's baseline holds more than the light's fields.
    copy->GetDeltaStream().referenceA.Seek(copy->GetDeltaStream().referenceA.GetLength());
    // Appends four bytes behind the light's own fields; the seek to the end is needed so that they
    // do not overwrite the start. Decoding the record uses up the reference field by field, and
    // these four bytes are then left over.
    copy->GetDeltaStream().referenceA.WriteInt32(0);
    EXPECT_EQ(copy->ReadUpdateFromStream(0, enters), 0);
    // Zero is where a fresh effect stands, while the record carried 30. The position is taken over
    // only after the whole record has been accepted.
    EXPECT_EQ(copy->GetPosition().x, 0.0f) << "the position is not taken over";
    // The fields are written into the effect while reading, so a refusal does not undo them. Code
    // that handles a refused record cannot assume that the copy is unchanged.
    EXPECT_EQ(copy->radius, 6.0f) << "what was read stays";
}

TEST_F(EffectTest, ASoundNameTooLongForItsFieldArrivesEmpty) {
    auto* original = dynamic_cast<CEffectSound*>(Make(server, 'H'));
    auto* copy = dynamic_cast<CEffectSound*>(Make(client, 'H'));
    ASSERT_TRUE(original && copy);
    // The two lengths lie on either side of the limit: 253 characters arrive whole, 254 arrive as
    // an empty name. The same copy is used for both, so in the second pass it still holds the 253
    // characters, and the empty result proves that the old name was replaced and not merely left
    // alone.
    for (const size_t length : {253u, 254u}) {
        const std::string name(length, 'w');
        original->SetSoundName(name);
        CMemoryStream enters = Sent(*original, false);
        // The overlong name does not make the record fail; the other fields are still taken.
        ASSERT_EQ(copy->ReadUpdateFromStream(0, enters), 1);
        EXPECT_EQ(copy->GetSoundName(), length < 254 ? name : std::string()) << length;
    }
}

// ---- Saved records ----------------------------------------------------------------------

struct SSaveRow {
    // Doubles as the end of the test's name. Where a class has several rows, it also tells the
    // version apart.
    const char* name;
    ETypeID kind;
    // The data version the record is read at and the bytes missing at its
    // end, against a record written now.
    int32_t version;
    // An old record is made by cutting this many bytes from a current one, which works because the
    // fields added later stand at the end. For a sound at version 91 that is the loop (4) and the
    // priority (1), so 5.
    int32_t missing;
    std::function<void(CEffect&)> set;
    // Compares the loaded effect with the saved one at that version.
    std::function<void(const CEffect& loaded, const CEffect& saved)> same;
};

// Joins the two worlds with one row of the save table. The worlds merely keep the saved and the
// loaded effect apart here; nothing is sent between them.
class EffectSaveTest : public EffectTest, public ::testing::WithParamInterface<SSaveRow> {};

TEST_P(EffectSaveTest, TheRecordLoadsIntoAFreshEffect) {
    const SSaveRow& row = GetParam();
    CEffect* saved = Make(server, row.kind);
    CEffect* loaded = Make(client, row.kind);
    ASSERT_TRUE(saved && loaded);
    // These numbers have exact binary forms, and the loaded position is compared without a
    // tolerance: a saved record keeps full floats, unlike an update.
    saved->SetPosition({101.25f, -7.5f, 3.125f});
    row.set(*saved);
    CMemoryStream written;
    saved->Write(written);
    CMemoryStream record;
    // Copies the current record without its last `missing` bytes. With 0 missing this is the
    // record as written.
    record.Write(written.GetBuffer(), written.GetLength() - row.missing);
    record.Seek(0);
    // The reader decides by this number which fields to expect, so it has to be set before Read. A
    // version that did not match the cut would make the reader run past the end or leave bytes
    // behind.
    record.dataVersion = row.version;

    ASSERT_TRUE(loaded->Read(record));
    // Together with the cut, this proves the size of the gated fields: had the reader expected one
    // byte more or less than the row says, the read would fail or stop early.
    EXPECT_EQ(record.GetPosition(), record.GetLength()) << "every byte of the version read";
    EXPECT_EQ(loaded->GetPosition().x, saved->GetPosition().x);
    EXPECT_EQ(loaded->GetPosition().y, saved->GetPosition().y);
    EXPECT_EQ(loaded->GetPosition().z, saved->GetPosition().z);
    EXPECT_EQ(loaded->GetVelocity().x, saved->GetVelocity().x);
    EXPECT_EQ(loaded->IsMoving(), saved->IsMoving()) << "recomputed from the velocity read";
    row.same(*loaded, *saved);

    // Cut inside its fields, the record is refused and the effect keeps its state.
    CMemoryStream cut;
    // Ten bytes are fewer than the three floats of a position need (12), so the record breaks off
    // early for every class in the table.
    cut.Write(written.GetBuffer(), 10);
    cut.Seek(0);
    CEffect* untouched = Make(client, row.kind);
    ASSERT_NE(untouched, nullptr);
    EXPECT_FALSE(untouched->Read(cut));
    // The saved x was 101.25. Finding 0 shows that the beginning of a broken record did not get
    // into the effect.
    EXPECT_EQ(untouched->GetPosition().x, 0.0f);
}

// The two fields that depend on the version get the opposite of their defaults: loop 0 where an
// old record gives 1, priority 1 where it gives 0. A version check in the wrong place therefore
// changes the result.
void SetSound(CEffect& e) {
    auto& s = dynamic_cast<CEffectSound&>(e);
    s.SetSoundName("ambient\\wind.wav");
    s.minimumRadius = 4.0f;
    s.maximumRadius = 18.5f;
    s.loop = 0;
    s.highPriority = 1;
    s.SetVelocity({0.125f, 0.0f, 0.0f});
}

// Gives each field a value different from the reset state, writing most of them directly. It
// serves three users: the particle rows, the wall through SetWall, and the reuse test, which needs
// an effect with nothing left at its default.
void SetParticle(CEffect& e) {
    auto& p = dynamic_cast<CEffectParticle&>(e);
    p.particleKind = 8203;
    p.scale = 0.5f;
    p.carrierKey = 12;
    p.startTick = 900;
    p.target = {5.0f, 6.0f, 7.0f};
    p.launcherKey = 33;
    p.firstParam = 2.0f;
    p.secondParam = 0.25f;
    p.SetVelocity({0.0f, 1.0f, 0.0f});
}

// The flags are the part that old records lack, so they are set to something other than 0, the
// value expected when they are absent.
void SetLight(CEffect& e) {
    auto& l = dynamic_cast<CEffectPointLight&>(e);
    l.colour = {0.1f, 0.2f, 0.3f};
    l.radius = 15.0f;
    l.lightFlags = 0x840;
    l.SetVelocity({0.0f, 0.0f, -0.5f});
}

// Sound: loop (4 bytes) from 92, priority (1 byte) from 109.
void SameSound(const CEffect& loadedEffect, const CEffect& savedEffect, bool hasLoop, bool hasPriority) {
    // The two switches say which later fields the record's version holds. A field that is absent
    // has to end at its default, not at the saved value: a record at version 91 gives loop 1 and
    // priority 0, although 0 and 1 were saved.
    const auto& loaded = dynamic_cast<const CEffectSound&>(loadedEffect);
    const auto& saved = dynamic_cast<const CEffectSound&>(savedEffect);
    EXPECT_EQ(loaded.GetSoundName(), saved.GetSoundName());
    EXPECT_EQ(loaded.minimumRadius, saved.minimumRadius);
    EXPECT_EQ(loaded.maximumRadius, saved.maximumRadius);
    EXPECT_EQ(loaded.loop, hasLoop ? saved.loop : 1);
    EXPECT_EQ(loaded.highPriority, hasPriority ? saved.highPriority : 0);
}

void SetSoundSeq(CEffect& e) {
    auto& s = dynamic_cast<CEffectSoundSeq&>(e);
    s.leadIn = "magic\\Heal\\start.wav";
    // The empty name in the middle has to keep its place. Were it dropped or taken as the end of
    // the list, the third name would move to the second position or vanish.
    s.fileNames = {"magic\\Heal\\circle.wav", "", "magic\\Heal\\end.wav"};
    s.minimumRadius = 2.0f;
    s.maximumRadius = 22.0f;
    s.highPriority = 1;
    s.SetVelocity({0.0f, 0.0f, 0.25f});
}

// Sound sequence: priority (1 byte) from 109.
void SameSoundSeq(const CEffect& loadedEffect, const CEffect& savedEffect, bool hasPriority) {
    // The list comparison covers the number of names and their order, including the empty one.
    const auto& loaded = dynamic_cast<const CEffectSoundSeq&>(loadedEffect);
    const auto& saved = dynamic_cast<const CEffectSoundSeq&>(savedEffect);
    EXPECT_EQ(loaded.leadIn, saved.leadIn);
    EXPECT_EQ(loaded.fileNames, saved.fileNames);
    EXPECT_EQ(loaded.minimumRadius, saved.minimumRadius);
    EXPECT_EQ(loaded.maximumRadius, saved.maximumRadius);
    EXPECT_EQ(loaded.highPriority, hasPriority ? saved.highPriority : 0);
}

// Particle: launcher key (4 bytes) from 67, the two parameters (8 bytes) from 88.
void SameParticle(const CEffect& loadedEffect, const CEffect& savedEffect, bool hasLauncher, bool hasParams) {
    // The launcher key stands before the two parameters in the record, so cutting 8 bytes removes
    // the parameters and cutting 12 removes the key as well. At version 87 the key 33 is still
    // read while both parameters fall back to 1; at version 66 the key falls back to -1 too.
    const auto& loaded = dynamic_cast<const CEffectParticle&>(loadedEffect);
    const auto& saved = dynamic_cast<const CEffectParticle&>(savedEffect);
    EXPECT_EQ(loaded.particleKind, saved.particleKind);
    EXPECT_EQ(loaded.scale, saved.scale);
    EXPECT_EQ(loaded.carrierKey, saved.carrierKey);
    EXPECT_EQ(loaded.startTick, saved.startTick);
    EXPECT_EQ(loaded.target.z, saved.target.z);
    EXPECT_EQ(loaded.launcherKey, hasLauncher ? saved.launcherKey : -1);
    EXPECT_EQ(loaded.firstParam, hasParams ? saved.firstParam : 1.0f);
    EXPECT_EQ(loaded.secondParam, hasParams ? saved.secondParam : 1.0f);
}

// Builds on the particle's values, since a wall can be used as a particle, and adds the one field
// of its own.
void SetWall(CEffect& e) {
    SetParticle(e);
    dynamic_cast<CEffectWall&>(e).wallVector = {2.5f, -1.25f, 0.5f};
}

void SameWall(const CEffect& loadedEffect, const CEffect& savedEffect) {
    // The wall is tested with a current record alone, so both later groups of fields are expected
    // to be present.
    SameParticle(loadedEffect, savedEffect, true, true);
    const auto& loaded = dynamic_cast<const CEffectWall&>(loadedEffect);
    const auto& saved = dynamic_cast<const CEffectWall&>(savedEffect);
    EXPECT_EQ(loaded.wallVector.x, saved.wallVector.x);
    EXPECT_EQ(loaded.wallVector.y, saved.wallVector.y);
    EXPECT_EQ(loaded.wallVector.z, saved.wallVector.z);
}

// Sets the fields one by one instead of through the setters. The keys 17 and 18 differ so that
// source and target cannot be mixed up unnoticed, and the bolt kind 2 differs from the default 0.
void SetLightning(CEffect& e) {
    auto& l = dynamic_cast<CEffectLightning&>(e);
    l.startPoint = {1.0f, 2.0f, 3.0f};
    l.endPoint = {4.0f, 5.0f, 6.0f};
    l.strength = 0.3f;
    l.targetKey = 17;
    l.sourceKey = 18;
    l.boltKind = 2;
}

// Lightning: the bolt kind (1 byte) from 100.
void SameLightning(const CEffect& loadedEffect, const CEffect& savedEffect, bool hasKind) {
    // A record from before the bolt kind existed has to load as kind 0, although 2 was saved.
    const auto& loaded = dynamic_cast<const CEffectLightning&>(loadedEffect);
    const auto& saved = dynamic_cast<const CEffectLightning&>(savedEffect);
    EXPECT_EQ(loaded.startPoint.z, saved.startPoint.z);
    EXPECT_EQ(loaded.endPoint.x, saved.endPoint.x);
    EXPECT_EQ(loaded.strength, saved.strength);
    EXPECT_EQ(loaded.targetKey, saved.targetKey);
    EXPECT_EQ(loaded.sourceKey, saved.sourceKey);
    EXPECT_EQ(loaded.boltKind, hasKind ? saved.boltKind : 0);
}

// The flags take 4 bytes at the end of the record and are absent at version 102, where the loaded
// light has to show 0.
void SameLight(const CEffect& loadedEffect, const CEffect& savedEffect, bool hasFlags) {
    const auto& loaded = dynamic_cast<const CEffectPointLight&>(loadedEffect);
    const auto& saved = dynamic_cast<const CEffectPointLight&>(savedEffect);
    EXPECT_EQ(loaded.colour.y, saved.colour.y);
    EXPECT_EQ(loaded.radius, saved.radius);
    EXPECT_EQ(loaded.lightFlags, hasFlags ? saved.lightFlags : 0);
}

// A class with later fields gets one row for the current version and one for the last version
// before each addition: 108 for a field that came with 109, 91 for one that came with 92. The
// bytes missing add up going back, as for particles: 8 at version 87, then 8 + 4 = 12 at 66. When
// a field is added to a record, the counts of the older rows for that class have to grow by its
// size.
INSTANTIATE_TEST_SUITE_P(
    Classes, EffectSaveTest,
    ::testing::Values(SSaveRow{"SoundNow", 'H', CStream::kCurrentVersion, 0, SetSound,
                               [](const CEffect& l, const CEffect& s) { SameSound(l, s, true, true); }},
                      SSaveRow{"SoundAt108", 'H', 108, 1, SetSound,
                               [](const CEffect& l, const CEffect& s) { SameSound(l, s, true, false); }},
                      SSaveRow{"SoundAt91", 'H', 91, 5, SetSound,
                               [](const CEffect& l, const CEffect& s) { SameSound(l, s, false, false); }},
                      SSaveRow{"SoundSeqNow", 'c', CStream::kCurrentVersion, 0, SetSoundSeq,
                               [](const CEffect& l, const CEffect& s) { SameSoundSeq(l, s, true); }},
                      SSaveRow{"SoundSeqAt108", 'c', 108, 1, SetSoundSeq,
                               [](const CEffect& l, const CEffect& s) { SameSoundSeq(l, s, false); }},
                      SSaveRow{"AmbientSound", 'I', CStream::kCurrentVersion, 0,
                               [](CEffect& e) {
                                   auto& s = dynamic_cast<CEffectAmbientSound&>(e);
                                   // Again with an empty name between two others, to show that it
                                   // counts as an entry of its own.
                                   s.fileNames = {"a.wav", "", "c.wav"};
                                   s.innerRadius = 3.0f;
                                   s.outerRadius = 33.0f;
                                   s.shortestPause = 10;
                                   s.longestPause = 20;
                               },
                               [](const CEffect& l, const CEffect& s) {
                                   const auto& loaded = dynamic_cast<const CEffectAmbientSound&>(l);
                                   const auto& saved = dynamic_cast<const CEffectAmbientSound&>(s);
                                   EXPECT_EQ(loaded.fileNames, saved.fileNames);
                                   EXPECT_EQ(loaded.innerRadius, saved.innerRadius);
                                   EXPECT_EQ(loaded.outerRadius, saved.outerRadius);
                                   EXPECT_EQ(loaded.shortestPause, saved.shortestPause);
                                   EXPECT_EQ(loaded.longestPause, saved.longestPause);
                               }},
                      SSaveRow{"ParticleNow", 'J', CStream::kCurrentVersion, 0, SetParticle,
                               [](const CEffect& l, const CEffect& s) { SameParticle(l, s, true, true); }},
                      SSaveRow{"ParticleAt87", 'J', 87, 8, SetParticle,
                               [](const CEffect& l, const CEffect& s) { SameParticle(l, s, true, false); }},
                      SSaveRow{"ParticleAt66", 'J', 66, 12, SetParticle,
                               [](const CEffect& l, const CEffect& s) { SameParticle(l, s, false, false); }},
                      SSaveRow{"WallNow", 'Z', CStream::kCurrentVersion, 0, SetWall, SameWall},
                      SSaveRow{"LightningNow", 'M', CStream::kCurrentVersion, 0, SetLightning,
                               [](const CEffect& l, const CEffect& s) { SameLightning(l, s, true); }},
                      SSaveRow{"LightningAt99", 'M', 99, 1, SetLightning,
                               [](const CEffect& l, const CEffect& s) { SameLightning(l, s, false); }},
                      SSaveRow{"LightNow", 'K', CStream::kCurrentVersion, 0, SetLight,
                               [](const CEffect& l, const CEffect& s) { SameLight(l, s, true); }},
                      SSaveRow{"LightAt102", 'K', 102, 4, SetLight,
                               [](const CEffect& l, const CEffect& s) { SameLight(l, s, false); }}),
    [](const ::testing::TestParamInfo<SSaveRow>& row) { return std::string(row.param.name); });

TEST_F(EffectTest, AnAmbientSetWhoseCountPromisesMoreNamesThanTheRecordHoldsIsRefused) {
    CMemoryStream record;
    for (int i = 0; i < 3; ++i)
        record.WriteFloat(1.0f);
    // The count claims a million names, yet the whole record is 22 bytes: three floats, this
    // number and a single name. The reader has to notice this instead of making room for the
    // promised amount.
    record.WriteInt32(1000000);
    // Six bytes for five characters: the closing zero is written too.
    record.Write("a.wav", 6);
    record.Seek(0);
    auto* loaded = dynamic_cast<CEffectAmbientSound*>(Make(client, 'I'));
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(loaded->Read(record));
    // The refusal leaves no half-filled list behind, not even the one name that was present.
    EXPECT_TRUE(loaded->fileNames.empty());
}

// The client's sound manager outlives the client world's effects.
class EffectSoundTest : public EffectTest {
protected:
    // The base part has to run first because it creates the client world, which Open then connects
    // to the sound manager. The recording device needs no sound hardware, and 22050 frames at a
    // rate of 22050 make each tone one second long.
    void SetUp() override {
        EffectTest::SetUp();
        Open(std::make_unique<platform::CRecordingSoundDevice>(), 22050, 22050);
    }
    // The client world plays through `device`, with the samples the sound
    // effects below play: tones of `frames` frames at `rate`.
    void Open(std::unique_ptr<platform::CSoundDevice> device, uint32_t rate, uint32_t frames) {
        // Ownership of the device passes to the sound manager. A failed assertion leaves just this
        // helper; since both fixtures call it as the last step of SetUp, the test body is then
        // skipped.
        ASSERT_TRUE(sound.OpenDriver(std::move(device), false));
        CResourceArchiveWriter writer;
        // These two names are all that the archive holds. A test that expects a sample to start
        // has to use one of them.
        for (const char* name : {"magic\\Firearrow\\start.wav", "magic\\Firearrow\\circle.wav"})
            writer.Add(name, WavePcm16Bytes(ToneSamples(frames, 1, rate, 440.0, 16000), 1, rate));
        // The archive's bytes are kept in a member, so they last as long as the fixture, beyond
        // the end of this function.
        samples = writer.Build();
        auto archive = std::make_unique<CMappedResource>();
        ASSERT_TRUE(archive->AttachMemory(samples, "sfx.res"));
        ASSERT_TRUE(sound.AttachArchive(std::move(archive)));
        // The listener stands where the effects below sound: a one-shot
        // sample out of hearing is never started.
        sound.SetListener({14.0f, 70.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
        // The client world alone is given a sound manager, by pointer. The fixture keeps the
        // manager alive until after TearDown has destroyed the world.
        client.SetSoundManager(&sound);
    }
    // Declared before `sound` so that it is destroyed after it: members go in reverse order, and
    // the manager holds the archive that was attached to these bytes.
    std::vector<std::byte> samples;
    CSoundManager sound;
};

// The client copy takes an ambient slot when it arrives, keeps it through
// later records and gives it back when removed; the server's copy never plays.
TEST_F(EffectSoundTest, AClientAmbientSetHoldsOneSoundSlotFromArrivalToReset) {
    auto* original = dynamic_cast<CEffectAmbientSound*>(Make(server, 'I'));
    ASSERT_NE(original, nullptr);
    auto* copy = dynamic_cast<CEffectAmbientSound*>(Make(client, 'I', original->GetKey()));
    ASSERT_NE(copy, nullptr);
    original->SetPosition({14.0f, 70.0f, 2.0f});
    original->fileNames = {"nature\\birds1.wav", "nature\\birds2.wav"};
    original->innerRadius = 8.0f;
    original->outerRadius = 30.0f;
    original->shortestPause = 1500;
    original->longestPause = 3000;

    CMemoryStream enters = Sent(*original, false);
    // Arrival is the moment the sound starts: until this call the copy knows neither its names nor
    // its place.
    ASSERT_EQ(copy->ReadUpdateFromStream(0, enters), 1);
    // Slot 0 is the first one, so the value for none has to be -1 and not 0. Code that tests the
    // slot as true or false would get this wrong.
    EXPECT_EQ(copy->ambientSlot, 0);
    EXPECT_TRUE(sound.IsAmbientInUse(0));
    EXPECT_EQ(original->ambientSlot, -1);

    original->SetPosition({20.0f, 70.0f, 2.0f});
    CMemoryStream moves = Sent(*original, true);
    ASSERT_EQ(copy->ReadUpdateFromStream(1, moves), 1);
    EXPECT_EQ(copy->ambientSlot, 0);
    EXPECT_FALSE(sound.IsAmbientInUse(1)) << "a later record takes no second slot";

    copy->Reset();
    // Forgetting the slot and freeing it belong together. A slot kept in the effect after it was
    // freed could later belong to another sound.
    EXPECT_EQ(copy->ambientSlot, -1);
    EXPECT_FALSE(sound.IsAmbientInUse(0));
}

// ---- Steps ------------------------------------------------------------------------------

// A one-shot sound lives two steps, moving on both; a looping one goes on.
TEST_F(EffectTest, AOneShotSoundStepsTwiceAndALoopingOneKeepsGoing) {
    auto* once = dynamic_cast<CEffectSound*>(Make(server, 'H'));
    auto* looping = dynamic_cast<CEffectSound*>(Make(server, 'H'));
    ASSERT_TRUE(once && looping);
    // Only this sound is changed; the other one relies on looping being the default.
    once->loop = 0;
    once->SetVelocity({1.0f, 0.0f, 0.0f});
    EXPECT_EQ(once->Segment(), 1);
    EXPECT_EQ(once->GetPosition().x, 1.0f);
    // The second step reports the end and still moves the sound, from 1 to 2. The result 0 means
    // that the effect is finished after this step, not that the step was left out.
    EXPECT_EQ(once->Segment(), 0);
    EXPECT_EQ(once->GetPosition().x, 2.0f);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(looping->Segment(), 1);
}

TEST_F(EffectTest, AnEmitterOfALimitedKindBurnsOutAfterItsLifetime) {
    struct SRow {
        int32_t kind;
        // Counted in ticks from `startTick`.
        int32_t lifetime; // 0: until removed
    };
    const SRow rows[] = {{8217, 120}, {8194, 60}, {8205, 60}, {8230, 60}, {8259, 60}, {8200, 0}, {8218, 0}};
    for (const SRow& row : rows) {
        auto* emitter = dynamic_cast<CEffectParticle*>(Make(server, 'J'));
        ASSERT_NE(emitter, nullptr);
        emitter->particleKind = row.kind;
        emitter->startTick = 1000;
        // Puts the clock on the last tick of the emitter's life. For kind 8217 that is 1000 + 120
        // = 1120, where a step still returns 1; at 1121 it returns 0. Kinds without a limit are
        // looked at 5000 ticks on and one tick later, and go on both times.
        server.tickCounter = 1000 + (row.lifetime > 0 ? row.lifetime : 5000);
        EXPECT_EQ(emitter->Segment(), 1) << row.kind;
        ++server.tickCounter;
        EXPECT_EQ(emitter->Segment(), row.lifetime > 0 ? 0 : 1) << row.kind;
    }
}

// Every step forgets the launcher: it only counts in the update that set it.
TEST_F(EffectTest, AStepClearsTheLauncher) {
    auto* emitter = dynamic_cast<CEffectParticle*>(Make(server, 'J'));
    ASSERT_NE(emitter, nullptr);
    emitter->launcherKey = 9;
    emitter->Segment();
    EXPECT_EQ(emitter->launcherKey, -1);
}

TEST_F(EffectTest, AFlyingEmitterClimbsOverAHillAndLandsOnItsTarget) {
    // The peak lies at x = 50, halfway along the flight from 30 to 70, so a straight line at
    // height 1 would run through the hill.
    server.hill = 6.0f;
    auto* emitter = dynamic_cast<CEffectParticle*>(Make(server, 'J'));
    ASSERT_NE(emitter, nullptr);
    emitter->SetPosition({30.0f, 0.0f, 1.0f});
    emitter->SetTarget({70.0f, 0.0f, 1.0f});
    emitter->SetVelocity({0.0f, 3.0f, 0.0f}); // only its length counts
    float highest = 0.0f;
    int steps = 0;
    // The exact comparison works because the last step sets the emitter on the target instead of
    // adding up to it. The limit of 40 keeps a flight that misses its target from looping for
    // good.
    for (; steps < 40 && emitter->GetPosition().x != 70.0f; ++steps) {
        const float before = emitter->GetPosition().x;
        EXPECT_EQ(emitter->Segment(), 1);
        const CVector3& at = emitter->GetPosition();
        // A step covers the speed of 3 or what is left of the way, whichever is less. The climb
        // does not slow it down, since the distance is measured along the ground.
        EXPECT_NEAR(at.x - before, std::min(3.0f, 70.0f - before), 1e-4f) << "step " << steps;
        // The emitter starts 1 above flat ground and has to keep at least that distance above the
        // hill. At x = 48 the ground is 6 * 0.8 = 4.8 high, so it must be at 5.8 or more.
        EXPECT_GE(at.z, server.GetSurfaceHeight(at.x, at.y) + 1.0f - 1e-4f) << "step " << steps;
        highest = std::max(highest, at.z);
    }
    // The way is 40 long: 13 steps of 3 bring the emitter to x = 69, and a 14th covers the last
    // unit.
    EXPECT_EQ(steps, 14);
    // The seventh step ends at x = 51, where the ground is 5.4 high; with the distance of 1 kept,
    // that is 6.4, above the peak itself.
    EXPECT_GT(highest, 6.0f) << "it went over the top";
    EXPECT_EQ(emitter->GetPosition().x, 70.0f) << "the last step lands on the target";
    EXPECT_EQ(emitter->GetPosition().y, 0.0f);
    EXPECT_EQ(emitter->GetPosition().z, 1.0f);
}

TEST_F(EffectTest, ALightMovesAlongItsVelocityAndNeverEnds) {
    auto* light = dynamic_cast<CEffectPointLight*>(Make(server, 'K'));
    ASSERT_NE(light, nullptr);
    light->SetPosition({10.0f, 10.0f, 2.0f});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(light->Segment(), 1);
    // With no velocity set, a step changes nothing but still asks to be kept, as the result 1
    // above shows.
    EXPECT_EQ(light->GetPosition().x, 10.0f) << "standing still";
    light->SetVelocity({0.5f, -1.0f, 0.0f});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(light->Segment(), 1);
    // Four steps of (0.5, -1) from (10, 10) give 12 and 6. Both numbers are exact in binary, so no
    // tolerance is needed.
    EXPECT_EQ(light->GetPosition().x, 12.0f);
    EXPECT_EQ(light->GetPosition().y, 6.0f);
    // The world position has to follow the effect's own position at every move, or code that reads
    // it would find the light at its old place.
    EXPECT_EQ(light->worldPosition.y, 6.0f);
    EXPECT_EQ(light->GetViewRadius(), 100.0f);
    light->radius = -3.0f;
    // The radius is added to the view radius: 100 + (-3) = 97. A negative radius therefore brings
    // the light's reach in and does not count as an error.
    EXPECT_EQ(light->GetLightReach(), 97.0f);
}

// Returned to its pool and made again, an effect starts from the reset state.
TEST_F(EffectTest, AReusedEffectStartsFromTheResetState) {
    CEffectManager& effects = *server.GetEffectManager();
    auto* first = dynamic_cast<CEffectParticle*>(Make(server, 'J'));
    ASSERT_NE(first, nullptr);
    SetParticle(*first);
    // Sets a flag as well, so that the check for empty flags at the end has something that the
    // reset must clear.
    first->SetChanged();
    // From here on `first` is used just as an address to compare with; the object belongs to the
    // pool until Make hands it out again.
    effects.ReleaseInstance(first);
    auto* again = dynamic_cast<CEffectParticle*>(Make(server, 'J'));
    // Has to hold before the other checks mean anything: a newly built object would pass them
    // without any reset having taken place.
    ASSERT_EQ(again, first) << "pooled by kind";
    EXPECT_EQ(again->particleKind, 0);
    EXPECT_EQ(again->scale, 1.0f);
    EXPECT_EQ(again->carrierKey, -1);
    EXPECT_EQ(again->launcherKey, -1);
    EXPECT_EQ(again->startTick, 0);
    EXPECT_EQ(again->updateStamp, -1);
    EXPECT_EQ(again->IsMoving(), 0);
    EXPECT_EQ(again->flags, 0u);
}

// ---- Sounds on the client ---------------------------------------------------------------

// A sample starts with the copy's arrival and follows the effect; Reset stops
// a looping sample and lets a one-shot one play out.
TEST_F(EffectSoundTest, AClientSoundPlaysFromArrivalAndOnlyALoopIsStoppedAtReset) {
    // Runs the looping case first and the one-shot second, with new effects in each pass. The one
    // difference that is expected lies in the last line.
    for (const int32_t loop : {1, 0}) {
        SCOPED_TRACE(loop != 0 ? "looping" : "one-shot");
        auto* original = dynamic_cast<CEffectSound*>(Make(server, 'H'));
        ASSERT_NE(original, nullptr);
        auto* copy = dynamic_cast<CEffectSound*>(Make(client, 'H', original->GetKey()));
        ASSERT_NE(copy, nullptr);
        original->SetPosition({14.0f, 70.0f, 2.0f});
        original->SetSoundName("magic\\Firearrow\\circle.wav");
        original->maximumRadius = 30.0f;
        original->loop = loop;
        CMemoryStream enters = Sent(*original, false);
        ASSERT_EQ(copy->ReadUpdateFromStream(0, enters), 1);
        // Kept in a local variable because Reset clears the copy's own handle, and the manager has
        // to be asked about this sample afterwards.
        const int32_t handle = copy->soundHandle;
        ASSERT_NE(handle, -1);
        EXPECT_TRUE(sound.IsSoundPlaying(handle));
        EXPECT_EQ(original->soundHandle, -1) << "the server's copy never plays";

        original->SetPosition({20.0f, 70.0f, 2.0f});
        CMemoryStream moves = Sent(*original, true);
        ASSERT_EQ(copy->ReadUpdateFromStream(1, moves), 1);
        // A changed handle would mean that the sound was started anew on every move, heard as a
        // stutter.
        EXPECT_EQ(copy->soundHandle, handle) << "a later record moves the same sample";

        copy->Reset();
        EXPECT_EQ(copy->soundHandle, -1);
        // The looping sample has to be silent by now, since nothing else would end it. The
        // one-shot one is still playing: it lasts a second, and no time has passed on the
        // recording device.
        EXPECT_EQ(sound.IsSoundPlaying(handle), loop == 0);
    }
}

TEST_F(EffectSoundTest, AClientSequenceHoldsOneSequenceFromArrivalToReset) {
    auto* original = dynamic_cast<CEffectSoundSeq*>(Make(server, 'c'));
    ASSERT_NE(original, nullptr);
    auto* copy = dynamic_cast<CEffectSoundSeq*>(Make(client, 'c', original->GetKey()));
    ASSERT_NE(copy, nullptr);
    original->SetPosition({14.0f, 70.0f, 2.0f});
    original->leadIn = "magic\\Firearrow\\start.wav";
    original->fileNames = {"magic\\Firearrow\\circle.wav"};
    original->maximumRadius = 30.0f;
    CMemoryStream enters = Sent(*original, false);
    ASSERT_EQ(copy->ReadUpdateFromStream(0, enters), 1);
    const int32_t handle = copy->sequenceHandle;
    // The handle is separate from that of a single sound: a sequence is asked about through
    // IsSequencePlaying, not IsSoundPlaying.
    ASSERT_NE(handle, -1);
    EXPECT_TRUE(sound.IsSequencePlaying(handle));
    // The lead-in comes first and the files follow, so with a lead-in, sample 1 is `fileNames[0]`.
    // The answers of the chooser tested below count in this order.
    EXPECT_EQ(copy->GetSamples(), (std::vector<std::string>{original->leadIn, original->fileNames[0]}));

    copy->Reset();
    EXPECT_EQ(copy->sequenceHandle, -1);
    // Unlike a one-shot sound, a sequence is ended by Reset whatever it is playing.
    EXPECT_FALSE(sound.IsSequencePlaying(handle));
}

// What a sequence plays next, asked with the number of samples played so far.
TEST(EffectSoundSeqTest, TheChooserPlaysTheLeadInOnceThenItsFilesOrLoopsOneSample) {
    // A flag joined to the sample number: `kLoop | 1` loops sample 1, while `kLoop` by itself
    // loops sample 0.
    constexpr int32_t kLoop = CPositionalSoundPlayer::kLoopSample;
    struct SRow {
        const char* what;
        bool leadIn;
        size_t files;
        // With a lead-in, sample 0 is the lead-in and the files start at 1; without one they start
        // at 0. The row with three files and a lead-in therefore gives 0, then 1 + 7 % 3 = 2, 1 +
        // 8 % 3 = 3 and 1 + 9 % 3 = 1.
        std::vector<int32_t> answers; // for 0, 1, 2 and 3 samples played; draws are 7, 8, 9, ...
    };
    const SRow rows[] = {
        {"lead-in and one file: the lead-in, then the file looping", true, 1, {0, kLoop | 1, kLoop | 1, kLoop | 1}},
        {"lead-in and three files: the lead-in, then a random file", true, 3, {0, 1 + 7 % 3, 1 + 8 % 3, 1 + 9 % 3}},
        {"lead-in and six files: the lead-in looping", true, 6, {kLoop, kLoop, kLoop, kLoop}},
        {"lead-in alone: the lead-in looping", true, 0, {kLoop, kLoop, kLoop, kLoop}},
        {"three files: a random one each time", false, 3, {7 % 3, 8 % 3, 9 % 3, 10 % 3}},
        {"one file: the file looping", false, 1, {kLoop, kLoop, kLoop, kLoop}},
        {"six files: the first looping", false, 6, {kLoop, kLoop, kLoop, kLoop}},
    };
    for (const SRow& row : rows) {
        // Starts again for each row so that the expected draws hold. The lead-in must not use one
        // up: in the row above, the draw of 7 belongs to the second answer.
        uint32_t next = 7;
        // The chooser keeps a reference to `next`, so it may be used just within this pass.
        // Passing the draws in from outside makes the random choice predictable here.
        const CPositionalSoundPlayer::SampleChooser chooser =
            CEffectSoundSeq::MakeChooser(row.leadIn, row.files, [&next] { return next++; });
        std::vector<int32_t> answers;
        for (int32_t played = 0; played < 4; ++played)
            answers.push_back(chooser(played));
        EXPECT_EQ(answers, row.answers) << row.what;
    }
}

// The real sound output (OpenAL Soft rendering on demand): a looping sound
// effect's client copy is heard from its arrival and falls silent once
// removed. A coarse look at the rendered samples.
class EffectLoopbackTest : public EffectSoundTest {
protected:
    static constexpr uint32_t kRate = 44100;

    // Calls the base fixture directly and passes over the one in between, which would open the
    // recording device first.
    void SetUp() override {
        EffectTest::SetUp();
        auto loopback =
            std::make_unique<platform::COpenALSoundDevice>(platform::COpenALSoundDevice::SLoopback{}, kRate);
        // Has to come before the device is handed on. Skipping leaves SetUp at once and the test
        // body does not run, so `device` staying null does no harm.
        if (!loopback->IsOpen())
            GTEST_SKIP() << "the sound library offers no loopback device";
        // Taken before the move below, which leaves `loopback` empty.
        device = loopback.get();
        // A tenth of a second: a sample heard half a second on loops.
        Open(std::move(loopback), kRate, kRate / 10);
    }
    // The loudest sample of the next stretch of output.
    int32_t Loudest(uint32_t frames) {
        // Two values per frame, one for each side of the stereo output.
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
        // Rendering moves the output on by `frames`, so a call also serves to let time pass. The
        // order and length of the calls in the test are its clock.
        device->RenderFrames(out);
        int32_t loudest = 0;
        // The value is widened before its sign is dropped, because -32768 has no positive
        // counterpart in 16 bits.
        for (const int16_t value : out)
            loudest = std::max(loudest, std::abs(static_cast<int32_t>(value)));
        return loudest;
    }

    // Not owned. It stays valid as long as `sound` keeps the device it was given.
    platform::COpenALSoundDevice* device = nullptr;
};

TEST_F(EffectLoopbackTest, ALoopingSoundIsHeardFromItsArrivalUntilItsCopyIsRemoved) {
    auto* original = dynamic_cast<CEffectSound*>(Make(server, 'H'));
    ASSERT_NE(original, nullptr);
    auto* copy = dynamic_cast<CEffectSound*>(Make(client, 'H', original->GetKey()));
    ASSERT_NE(copy, nullptr);
    // Two units from the listener at (14, 70, 0), well inside the minimum radius of 5, so that
    // distance does not push the tone towards the silence limit.
    original->SetPosition({14.0f, 72.0f, 0.0f});
    original->SetSoundName("magic\\Firearrow\\circle.wav");
    original->minimumRadius = 5.0f;
    original->maximumRadius = 30.0f;
    // The limit of 8 instead of 0 leaves room for slight noise from the mixer. Played tones have
    // to pass 100, so the two results lie far apart.
    EXPECT_LE(Loudest(kRate / 10), 8) << "nothing plays before the effect arrives";

    CMemoryStream enters = Sent(*original, false);
    ASSERT_EQ(copy->ReadUpdateFromStream(0, enters), 1);
    // The tone is a tenth of a second long: heard half a second on, it loops.
    EXPECT_GT(Loudest(kRate / 2), 100);
    // Covers the time from 0.5 to 0.7 seconds after arrival. A tone of a tenth of a second played
    // once would have ended long before.
    EXPECT_GT(Loudest(kRate / 5), 100);

    copy->Reset();
    // The result is dropped on purpose: this twentieth of a second lets what was already being
    // mixed die away before silence is checked.
    Loudest(kRate / 20);
    EXPECT_LE(Loudest(kRate / 5), 8) << "silent once the copy is removed";
}

// A particle kind the client cannot make fails its record (an update or a
// saved record), not the program; none (0) and the ends of the range pass.
TEST_F(EffectTest, AParticleRecordOfAnUnknownKindIsRefused) {
    struct SRow {
        int32_t kind;
        bool accepted;
    };
    // Both ends of the range, 8192 and 8274, with their neighbours just outside, the 0 for none,
    // and a negative number whose size alone would fit.
    const SRow rows[] = {{0, true}, {8192, true}, {8274, true}, {8191, false}, {8275, false}, {-8200, false}};
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.kind);
        auto* original = dynamic_cast<CEffectParticle*>(Make(server, 'J'));
        ASSERT_NE(original, nullptr);
        // Set directly, so the server effect takes a kind that the client cannot make. Neither
        // encoding nor saving checks it; the refusal happens on reading.
        original->particleKind = row.kind;

        auto* copy = dynamic_cast<CEffectParticle*>(Make(client, 'J', original->GetKey()));
        ASSERT_NE(copy, nullptr);
        CMemoryStream enters = Sent(*original, false);
        EXPECT_EQ(copy->ReadUpdateFromStream(0, enters), row.accepted ? 1 : 0);
        // The copy is new in each pass, so 0 is the value it had before the record came. The kind
        // is checked before it is stored.
        EXPECT_EQ(copy->particleKind, row.accepted ? row.kind : 0) << "a refused record leaves the kind alone";

        CMemoryStream saved;
        original->Write(saved);
        saved.Seek(0);
        // Loaded on the server: a fresh key there never meets a later copy's.
        auto* loaded = dynamic_cast<CEffectParticle*>(Make(server, 'J'));
        ASSERT_NE(loaded, nullptr);
        // The saved record goes through the same rule as the update but answers with true or false
        // instead of 1 or 0.
        EXPECT_EQ(loaded->Read(saved), row.accepted);
        EXPECT_EQ(loaded->particleKind, row.accepted ? row.kind : 0);
    }
}
