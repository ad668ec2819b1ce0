/*
 * Drives the server's end of a player link with hand-built request packets and checks the answers,
 * the player's party, the units' orders and the log. A request is written byte by byte, squeezed,
 * sent over a local link pair and read by the server end in the same call, so most tests need no
 * world tick. Records the server writes are read in one of two places: from the end's outgoing
 * stream while they still wait there, or from the client's end of the pair once they were sent.
 * The fixture logs a client in first, and tests then set link state, zone kind or deployment
 * directly before a request. The hero death tests call the server end without a request, and the
 * record tests call its writers one at a time and compare the parsed payloads.
 */
#include "ai/AIParams.h"
#include "ai/PlayerMotivation.h"
#include "core/LzCompressor.h"
#include "net/LinkListener.h"
#include "net/LocalLink.h"
#include "net/PacketSqueeze.h"
#include "server/PlayerServer.h"
#include "server/Player.h"
#include "tests/app/LogCapture.h"
#include "tests/rules/UnitServerFixture.h"
#include "tests/support/RegistryFileWriter.h"
#include "tests/support/ServerRecords.h"
#include "tests/support/StreamBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

// The bytes of a request as a client writes them.
struct SRequest {
    // The writers below append here and return the request itself, so a whole record can be
    // chained in one expression, its id first.
    std::vector<uint8_t> bytes;
    SRequest& U8(uint8_t value) {
        bytes.push_back(value);
        return *this;
    }
    // Writes the low byte first: 258 becomes 2, 1, 0, 0. The shift is done on the unsigned value,
    // so -1 gives four FF bytes.
    SRequest& I32(int32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
        return *this;
    }
    // The float travels as its bit pattern in the same byte order, so 1.0f becomes 00, 00, 80, 3F.
    SRequest& F32(float value) { return I32(std::bit_cast<int32_t>(value)); }
    // The zero byte is the text's end mark and no length is written, so an empty text is a single
    // zero byte.
    SRequest& Text(const std::string& text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return *this;
    }
    // Adds neither a length nor an end mark; the caller's bytes must already have the layout the
    // request needs.
    SRequest& Raw(const std::vector<uint8_t>& raw) {
        bytes.insert(bytes.end(), raw.begin(), raw.end());
        return *this;
    }
};

// A server world with units, a client's end of a local link pair logged in
// as player 0 in single play. Requests reach the server end's receive
// directly; what the server sends is read back from the client's end.
class PlayerRequestsTest : public UnitServerTest {
protected:
    // The order matters: the base fixture makes the world, the game type must be set before a link
    // is admitted, and one world tick then turns the waiting link into a player. A fatal failure
    // here keeps the test body from running with null pointers.
    void SetUp() override {
        UnitServerTest::SetUp();
        SetLogFilter(LogCategoryNet);
        clientSend.Reset();
        clientReceive.Reset();
        world.SetGameType(GameTypeSingle);
        clientEnd = CLocalLink::CreateLocalPair(*world.GetLocalLinkListener());
        world.Segment();
        // The link's player is told from others in the world by servedByLink; the new pair is not
        // tied to a player until the tick above has run.
        for (CPlayer* candidate : world.CollectPlayers())
            if (candidate->servedByLink)
                player = candidate;
        ASSERT_NE(player, nullptr);
        end = player->GetServerEnd();
        // The record without its id: the version in the first four bytes, low byte first, then two
        // name fields of kLoginNameSize bytes each. Filling only the first byte is enough for a
        // version below 256; the zeros left over end both names.
        std::vector<uint8_t> login(kLoginRecordSize, 0);
        login[0] = static_cast<uint8_t>(kProtocolVersion);
        std::copy_n("name", 4, login.begin() + 4);
        std::copy_n("word", 4, login.begin() + 4 + kLoginNameSize);
        ASSERT_EQ(Handle(SRequest().U8(RequestLogin).Raw(login)), 1);
        ASSERT_EQ(end->GetLinkState(), CPlayerServer::kStateInZone);
        // The login's own answers are dropped, so a test that parses the outgoing stream finds
        // only what it caused itself.
        ClearOutgoing(*end);
    }

    // Hands the records to the server end as one packet of the client's end.
    int Handle(const SRequest& request) {
        // The request takes the way of a real packet: raw records, squeezed with the client's
        // compressor, sent from the client's end, then read at once by the server end. The result
        // is that of Receive: 1 when the packet was taken, 0 when a record was refused or the link
        // closed.
        CPacketStream raw;
        raw.Write(request.bytes.data(), static_cast<int32_t>(request.bytes.size()));
        CPacketStream packet;
        EXPECT_TRUE(Squeeze(raw, clientSend, packet));
        EXPECT_TRUE(clientEnd->Send(packet));
        return end->Receive();
    }
    // Every record the server sent to the client so far.
    SServerRecords Received() {
        std::vector<uint8_t> bytes;
        CPacketStream packet;
        // Reading goes on until the link has no packet left, so a second call returns only what
        // was sent in between. Records still waiting in the server end's outgoing stream are not
        // seen here; ParseOutgoing reads those.
        while (clientEnd->Receive(packet)) {
            // The stream is rewound so that unpacking starts at the packet's first byte.
            packet.Seek(0);
            CPacketStream records;
            EXPECT_TRUE(Unsqueeze(packet, clientReceive, records, CPlayerSpecific::kMaxUnpackedPacket));
            const std::vector<uint8_t> more = BytesOf(records);
            bytes.insert(bytes.end(), more.begin(), more.end());
        }
        // The unpacked bytes of all packets are joined first and parsed as one run, so the caller
        // gets the records in the order sent, whatever packet they came in.
        return ParseServerRecords(bytes);
    }
    // The text may stand anywhere within a captured line, so a caller gives just the telling part
    // of it.
    bool Logged(const std::string& line) const {
        return std::any_of(log.received.begin(), log.received.end(),
                           [&](const std::string& text) { return text.find(line) != std::string::npos; });
    }
    // A unit of player 0 that takes orders from its player.
    CUnit* Member(const CVector3& at) {
        // Being made for player 0 is not enough to be led: the unit also needs the player
        // motivation and the link to the player object that SetPlayer makes.
        CUnit* unit = MakeUnit("townsman", at, 0);
        Half(unit).ai.AddMotivation(MakeMotivation<CMotivationPlayer>());
        unit->SetPlayer(player);
        return unit;
    }
    // The unit becomes the party's hero.
    void MakeHero(CUnit* unit) {
        // Clearing first leaves the unit as the party's sole member, so no hero of an earlier row
        // or test step remains in front of it.
        player->party.members.clear();
        player->party.members.emplace_back().unitKey = unit->key;
    }

    CLogCapture log;
    // One compressor for each direction, kept for the whole test: this one packs what the client
    // sends, clientReceive unpacks what the server sent.
    CLzCompressor clientSend;
    CLzCompressor clientReceive;
    CRefPtr<CLocalLink> clientEnd;
    // Both pointers are borrowed from the world and are set in SetUp, after the link has been
    // admitted.
    CPlayer* player = nullptr;
    CPlayerServer* end = nullptr;
};

// ---- Requests bound to the link state ---------------------------------------------------

TEST_F(PlayerRequestsTest, ZoneRequestsAnswerOnlyInTheirLinkState) {
    const struct {
        const char* name;
        // The link state is forced to this value before the request, so a row does not depend on
        // how the row before it ended.
        int32_t state;
        SRequest request;
        bool accepted;
        int32_t stateAfter;
        // The end of the log line, with the ids in hex, so an id of 200 would read c8. As each
        // packet here holds a single record, prevID stays at ff.
        const char* refusal;
    } rows[] = {
        {"leave the zone", CPlayerServer::kStateInZone, SRequest().U8(RequestLeaveZone).I32(3), true,
         CPlayerServer::kStateOutOfZone, ""},
        {"leave the zone again", CPlayerServer::kStateOutOfZone, SRequest().U8(RequestLeaveZone).I32(3), false,
         CPlayerServer::kStateOutOfZone, "prevID=ff curID=4"},
        {"return from outside", CPlayerServer::kStateOutOfZone, SRequest().U8(RequestReturnToZone), true,
         CPlayerServer::kStateInZone, ""},
        {"return while in the zone", CPlayerServer::kStateInZone, SRequest().U8(RequestReturnToZone), false,
         CPlayerServer::kStateInZone, "prevID=ff curID=5"},
        {"zone loaded while loading", CPlayerServer::kStateLoadingZone, SRequest().U8(RequestZoneLoaded), true,
         CPlayerServer::kStateInZone, ""},
        {"zone loaded in the zone", CPlayerServer::kStateInZone, SRequest().U8(RequestZoneLoaded), false,
         CPlayerServer::kStateInZone, "prevID=ff curID=9"},
        {"an exit the zone does not have", CPlayerServer::kStateInZone, SRequest().U8(RequestUseZoneExit).I32(2), false,
         CPlayerServer::kStateInZone, "prevID=ff curID=3"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this a refusal logged by an earlier row could satisfy the check of a later one.
        log.received.clear();
        end->SetLinkState(row.state);
        // A refused request only makes Receive answer 0 here. The world is not ticked between
        // rows, so the same link serves the next one.
        EXPECT_EQ(Handle(row.request), row.accepted ? 1 : 0);
        EXPECT_EQ(end->GetLinkState(), row.stateAfter);
        if (!row.accepted) {
            EXPECT_TRUE(Logged(std::string("Serv error during parsing command ") + row.refusal));
        }
    }
}

// A client of another protocol version hears the message base's text, and
// the link closes.
TEST_F(PlayerRequestsTest, AnotherVersionIsRefusedWithTheMessageBaseText) {
    // A second link beside the fixture's. It too needs a tick before it has a player, and that
    // player is found as the linked one that is not the fixture's.
    CRefPtr<CLocalLink> otherClient = CLocalLink::CreateLocalPair(*world.GetLocalLinkListener());
    world.Segment();
    CPlayer* other = nullptr;
    for (CPlayer* candidate : world.CollectPlayers())
        if (candidate->servedByLink && candidate != player)
            other = candidate;
    ASSERT_NE(other, nullptr);
    std::vector<uint8_t> login(1 + kLoginRecordSize, 0);
    // This buffer includes the request id, so the version starts at byte 1 and the names at byte
    // 5, one further than in SetUp.
    login[0] = RequestLogin;
    login[1] = static_cast<uint8_t>(kProtocolVersion - 1);
    std::copy_n("name", 4, login.begin() + 5);
    std::copy_n("word", 4, login.begin() + 5 + kLoginNameSize);
    CPacketStream raw;
    raw.Write(login.data(), static_cast<int32_t>(login.size()));
    // The other link gets a compressor of its own; clientSend belongs to the fixture's link.
    // Handle cannot be used either, as it sends over clientEnd.
    CLzCompressor otherSend;
    CPacketStream packet;
    ASSERT_TRUE(Squeeze(raw, otherSend, packet));
    ASSERT_TRUE(otherClient->Send(packet));
    CPlayerServer* otherEnd = other->GetServerEnd();
    EXPECT_EQ(otherEnd->Receive(), 0);
    EXPECT_EQ(otherEnd->GetLinkState(), CPlayerServer::kStateClosed);

    // The refusal is read from the outgoing stream of the closed end, and it must be the only
    // record there: a refused login gets no party or other state.
    const SServerRecords sent = ParseOutgoing(*otherEnd);
    ASSERT_EQ(sent.records.size(), 1u);
    EXPECT_EQ(sent.records[0].id, RecordLoginRefused);
    const std::string expected =
        world.GetMessageBase().GetString(CPlayerServer::kRefusalSection, CPlayerServer::kRefusalKey, "");
    // Two empty texts would compare equal, so the message base must really hold the refusal for
    // the next check to mean something.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(sent.records[0].text, expected);
}

// RefusalText is static and takes the message base as its argument, so no world or link is needed.
TEST(RefusalText, ComesFromTheMessageBaseAsItStands) {
    // One less than the buffer size, which leaves room for the end mark. The row with "tail"
    // appended must come back as exactly this text.
    const std::string longest(CPlayerServer::kRefusalTextSize - 1, 'v');
    const struct {
        const char* name;
        const char* section;
        const char* key;
        std::string stored;
        std::string expected;
    } rows[] = {
        {"the stored text", "SrvErrMsg", "WrongClientVersion", "Update your game.", "Update your game."},
        // A text from a file is never a format: its conversions reach the client as written.
        {"conversions stay as written", "SrvErrMsg", "WrongClientVersion", "Need %d.%d %s%n", "Need %d.%d %s%n"},
        {"the longest that fits", "SrvErrMsg", "WrongClientVersion", longest, longest},
        {"a longer text is cut", "SrvErrMsg", "WrongClientVersion", longest + "tail", longest},
        {"no such key", "SrvErrMsg", "OtherMessage", "Update your game.", ""},
        {"no such section", "Other", "WrongClientVersion", "Update your game.", ""},
    };
    for (const auto& row : rows) {
        // Each row builds a small registry holding one section, key and text and opens it from
        // memory, so a missing section or key is tested by storing the text under another name.
        CRegistryFileWriter writer;
        writer.AddString(row.section, row.key, row.stored);
        const std::vector<std::byte> image = writer.Build();
        CFileRegistry messages;
        ASSERT_TRUE(messages.OpenMemory(image)) << row.name;
        EXPECT_EQ(CPlayerServer::RefusalText(messages), row.expected) << row.name;
    }
    EXPECT_EQ(CPlayerServer::RefusalText(CFileRegistry{}), "") << "a base that is not open";
}

// Leaving with mode 3 and returning are checked in turn on the same link, so the second half
// depends on the state the first half left behind.
TEST_F(PlayerRequestsTest, LeavingTellsTheModeAndReturningDeploysUnderTheZoneKind) {
    world.zoneKind = ZoneKindGame;
    // Set by hand, so that the 0 expected after the request shows that leaving took the party out.
    end->deployed = 1;
    // Two flags are pending. The request must use up the zone kind flag and leave the clock flag
    // for its usual sending.
    player->notificationFlags = CPlayer::kNotifyZoneKind | CPlayer::kNotifyClock;
    world.tickCounter = 77;

    ASSERT_EQ(Handle(SRequest().U8(RequestLeaveZone).I32(3)), 1);
    EXPECT_EQ(player->mode, 3);
    EXPECT_EQ(end->deployed, 0);
    EXPECT_EQ(player->notificationFlags, CPlayer::kNotifyClock) << "the mode went out with the request";
    const SServerRecords sent = ParseOutgoing(*end);
    ASSERT_TRUE(sent.complete);
    // The withdrawal's quiet party, then the party and the mode.
    ASSERT_EQ(sent.records.size(), 3u);
    EXPECT_EQ(sent.records[0].id, RecordPartyQuiet);
    EXPECT_EQ(sent.records[1].id, RecordParty);
    EXPECT_EQ(sent.records[2].id, RecordPlayerMode);
    // The requested mode, then the world's tick, which was set to 77 above so that it can be
    // recognised.
    EXPECT_EQ(sent.records[2].ints, (std::vector<int32_t>{3, 77}));

    ASSERT_EQ(Handle(SRequest().U8(RequestReturnToZone)), 1);
    // Returning replaces the mode 3 of the leave request with the kind of the zone, which was set
    // at the top.
    EXPECT_EQ(player->mode, ZoneKindGame);
    EXPECT_EQ(end->deployed, 1) << "a later zone change must take the party out again";
    // Leaving wrote the mode at once and cleared this flag; returning raises it again.
    EXPECT_NE(player->notificationFlags & CPlayer::kNotifyZoneKind, 0);
}

TEST_F(PlayerRequestsTest, TheZoneLoadedRequestDeploysTheParty) {
    // The login ended in the zone state, so the loading state is set by hand; in any other state
    // tried above the request is refused. The party is not yet deployed after SetUp, so the 1
    // below comes from this request.
    end->SetLinkState(CPlayerServer::kStateLoadingZone);
    ASSERT_EQ(Handle(SRequest().U8(RequestZoneLoaded)), 1);
    EXPECT_EQ(end->deployed, 1);
}

// ---- Changing zones -----------------------------------------------------------------------

TEST_F(PlayerRequestsTest, GoingToAZoneClosesTheLinkUnlessTheHeroFellInAGameZone) {
    enum EHero { NoHero, Living, Fallen };
    // As the rows show, a zone of kind none lets the party go without a hero. The game zone lets
    // it go with a living hero but not without one, and the brief zone holds it back when the hero
    // has fallen.
    const struct {
        const char* name;
        int32_t zoneKind;
        EHero hero;
        bool changes;
    } rows[] = {
        {"a zone that asks for no hero", ZoneKindNone, NoHero, true},
        {"a game zone with its hero standing", ZoneKindGame, Living, true},
        {"a brief zone with its hero fallen", ZoneKindBrief, Fallen, false},
        {"a game zone without a hero", ZoneKindGame, NoHero, false},
    };
    // Moved on by 5 for each hero made, so the living one stands at x 25 and the fallen one at x
    // 30.
    float x = 20.0f;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts in the zone with nothing sent.
        end->SetLinkState(CPlayerServer::kStateInZone);
        // A zone name left over from a row that changed zones would make the later check for "gz5"
        // meaningless.
        player->party.zoneName.clear();
        player->party.members.clear();
        ClearOutgoing(*end);
        // The result is thrown away: the call empties the link of packets sent by earlier rows,
        // the closing ones among them.
        Received();
        world.zoneKind = row.zoneKind;
        int32_t heroKey = -1;
        if (row.hero != NoHero) {
            CUnit* hero = MakeUnit("townsman", {x += 5.0f, 20.0f, 0.0f}, 0);
            MakeHero(hero);
            heroKey = hero->key;
            if (row.hero == Fallen)
                Half(hero).SetDead(true);
        }
        // Set in each row, so that a 0 afterwards proves the withdrawal and not just a party that
        // was never taken out.
        end->deployed = 1;

        const int answer = Handle(SRequest().U8(RequestGoToZone).Text("gz5").I32(2));

        // The two outcomes are read in different places. Closing the link sends the waiting
        // records, so they are found at the client's end; when the link stays open they are still
        // in the outgoing stream.
        if (row.changes) {
            EXPECT_EQ(answer, 0) << "the closed link is dropped";
            EXPECT_EQ(end->GetLinkState(), CPlayerServer::kStateClosed);
            EXPECT_EQ(end->deployed, 0);
            EXPECT_EQ(player->party.zoneName, "gz5");
            EXPECT_EQ(player->party.entrance, 2);
            const SServerRecords sent = Received();
            const auto change = sent.WithId(RecordChangeZone);
            ASSERT_EQ(change.size(), 1u);
            EXPECT_EQ(change[0]->text, "gz5");
            EXPECT_EQ(change[0]->ints, std::vector<int32_t>{2});
            EXPECT_TRUE(sent.WithId(RecordHeroDied).empty());
        } else {
            // Holding the party back is an answer and not an error: the packet is accepted and the
            // link stays in the zone.
            EXPECT_EQ(answer, 1);
            EXPECT_EQ(end->GetLinkState(), CPlayerServer::kStateInZone);
            EXPECT_NE(player->party.zoneName, "gz5");
            const SServerRecords sent = ParseOutgoing(*end);
            EXPECT_EQ(sent.WithId(RecordHeroDied).size(), 1u);
            EXPECT_TRUE(sent.WithId(RecordChangeZone).empty());
            const auto events = sent.WithId(RecordUnitEvent);
            if (row.hero == Fallen) {
                ASSERT_EQ(events.size(), 1u);
                // The event names the fallen unit. The row without a hero sends the hero-died
                // record alone, having no key to put in an event.
                EXPECT_EQ(events[0]->ints, (std::vector<int32_t>{heroKey, CPlayerServer::kHeroFellEvent}));
            } else {
                EXPECT_TRUE(events.empty()) << "no hero unit, no event";
            }
        }
    }
}

// ---- Other requests -----------------------------------------------------------------------

TEST_F(PlayerRequestsTest, RecordingStartedSendsEverythingAgain) {
    // Cleared first, so that the full set of flags can only come from the request.
    player->notificationFlags = 0;
    ASSERT_EQ(Handle(SRequest().U8(RequestRecordingStarted)), 1);
    EXPECT_EQ(player->notificationFlags, CPlayer::kNotifyAll);
    EXPECT_EQ(ParseOutgoing(*end).WithId(RecordParty).size(), 1u);
}

TEST_F(PlayerRequestsTest, ABriefingCompleteRequestIsAccepted) {
    EXPECT_EQ(Handle(SRequest().U8(RequestBriefingComplete).Text("b.merc1.join")), 1);
    EXPECT_EQ(Handle(SRequest().U8(RequestBriefingComplete).U8('b')), 0) << "a name without its end";
}

// Two uploads follow each other, and the second must leave the values of the first in place, not
// those of a fresh party.
TEST_F(PlayerRequestsTest, APartyUploadReplacesThePartyOnlyWhenItCanBeRead) {
    CParty uploaded;
    uploaded.money = 321;
    uploaded.zoneName = "gz7";
    CMemoryStream record;
    uploaded.Write(record, false);
    CMemoryStream framed;
    // The party record is wrapped as a blob before it goes into the request, the form the server
    // reads it in.
    framed.WriteBlob(record);
    ASSERT_EQ(Handle(SRequest().U8(RequestPartyUpload).Raw(BytesOf(framed))), 1);
    EXPECT_EQ(player->party.money, 321);
    EXPECT_EQ(player->party.zoneName, "gz7");

    // A blob whose party record is cut short leaves the party as it was.
    CMemoryStream cut;
    // Six bytes are too few for a party, but the blob around them is whole. The failure therefore
    // comes from reading the party, not from the framing.
    cut.Write(record.GetBuffer(), 6);
    CMemoryStream cutFramed;
    cutFramed.WriteBlob(cut);
    EXPECT_EQ(Handle(SRequest().U8(RequestPartyUpload).Raw(BytesOf(cutFramed))), 0);
    // Still 321 from the first upload: a party that fails to read half way must not leave some of
    // its fields in the player's party.
    EXPECT_EQ(player->party.money, 321);
    EXPECT_EQ(player->party.zoneName, "gz7");
    EXPECT_TRUE(Logged("Party upload refused"));
}

TEST_F(PlayerRequestsTest, InSinglePlayAnyPlayerPausesAndResumes) {
    CUnit* hero = MakeUnit("townsman", {20.0f, 20.0f, 0.0f}, 0);
    MakeHero(hero);
    // The order counts: 1 pauses, 0 must undo it, and 7 shows that any byte but zero pauses and is
    // stored as 1.
    for (const uint8_t pause : {uint8_t{1}, uint8_t{0}, uint8_t{7}}) {
        ASSERT_EQ(Handle(SRequest().U8(RequestPause).U8(pause)), 1);
        EXPECT_EQ(world.CWorld::paused, pause != 0 ? 1 : 0) << int{pause};
    }
}

TEST_F(PlayerRequestsTest, AnObjectActionOfSeveralUnitsGoesToTheNearestThatCanReach) {
    const struct {
        const char* name;
        CVector3 target;
        std::vector<CVector3> units; // in the order of the request
        // An index into units. It is 1 in each row, so an order that simply went to the first unit
        // of the request would fail.
        size_t actor;
    } rows[] = {
        {"every unit can reach: the nearest", {30.0f, 30.0f, 0.0f}, {{36.0f, 30.0f, 0.0f}, {33.0f, 30.0f, 0.0f}}, 1},
        {"the nearest stands off the map: the next",
         {1.0f, 60.0f, 0.0f},
         {{-2.0f, 60.0f, 0.0f}, {6.0f, 60.0f, 0.0f}},
         1},
        {"none can reach: the nearest of all", {1030.0f, 90.0f, 0.0f}, {{50.0f, 90.0f, 0.0f}, {60.0f, 90.0f, 0.0f}}, 1},
    };
    // In the first row the units stand 6 and 3 from the target. In the second they stand 3 and 5
    // away, but the nearer one is off the map. In the third they stand 980 and 970 away and
    // neither can reach, so the one 970 away gets the order.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CUnit* target = MakeUnit("grey_wolf", row.target, 2);
        if (!IsOnTheZone(row.target))
            PlaceUnit(target, row.target);
        std::vector<CUnit*> units;
        SRequest request;
        // The number of units comes first and must match the keys that follow it; the action and
        // the target's key come after the last of them.
        request.U8(RequestObjectAction).I32(static_cast<int32_t>(row.units.size()));
        for (const CVector3& at : row.units) {
            // A unit meant to stand off the map is made at a place on it and moved afterwards.
            CUnit* unit = Member(IsOnTheZone(at) ? at : CVector3{1.0f, 1.0f, 0.0f});
            if (!IsOnTheZone(at))
                PlaceUnit(unit, at);
            units.push_back(unit);
            request.I32(unit->key);
        }
        request.I32(0).I32(InteractSteal).I32(0).I32(target->key);

        ASSERT_EQ(Handle(request), 1);

        // Each unit is checked, not just the actor: the order must go to one unit and leave the
        // others without it.
        for (size_t i = 0; i < units.size(); ++i)
            EXPECT_EQ(Half(units[i]).ai.orderMode == CUnitAI::kOrderSkill, i == row.actor) << "unit " << i;
    }
}

TEST_F(PlayerRequestsTest, OrdersForUnitsThePlayerDoesNotLeadAreIgnored) {
    CUnit* target = MakeUnit("grey_wolf", {30.0f, 30.0f, 0.0f}, 2);
    CUnit* stranger = Member({33.0f, 30.0f, 0.0f});
    // The unit keeps its side and its player motivation and loses only the link to the player, so
    // that link alone decides whether orders are taken.
    stranger->SetPlayer(nullptr);
    stranger->playerSetting = 1;

    SRequest action;
    action.U8(RequestObjectAction).I32(1).I32(stranger->key).I32(0).I32(InteractSteal).I32(0).I32(target->key);
    // An order for a unit the player does not lead is passed over, not refused: the answer stays 1
    // and the link is kept.
    ASSERT_EQ(Handle(action), 1);
    SRequest setting;
    setting.U8(RequestUnitSetting).I32(stranger->key).U8(5);
    ASSERT_EQ(Handle(setting), 1);

    EXPECT_NE(Half(stranger).ai.orderMode, CUnitAI::kOrderSkill);
    // The request asked for 5, so the 1 set beforehand shows that it was ignored.
    EXPECT_EQ(stranger->playerSetting, 1);
}

// ---- The movement dial -------------------------------------------------------------------

// Modes 0..3 of the dial are the postures lie, crawl, stand (walk) and run
// the unit is asked to take, acknowledged when it can take them; any other
// byte is not a posture and changes nothing.
TEST_F(PlayerRequestsTest, AMovementModeAsksTheUnitForThatPosture) {
    // The rows build on each other. Modes 4 and 255 come right after the crawl row and expect the
    // crawl to remain, so moving them would change what they have to expect.
    const struct {
        uint8_t mode;
        int32_t wanted;
        bool acknowledged;
    } rows[] = {
        {0, PostureLie, true},    {3, PostureRun, true},      {1, PostureCrawl, true},
        {4, PostureCrawl, false}, {255, PostureCrawl, false}, {2, PostureStand, true},
    };
    CUnit* unit = Member({30.0f, 30.0f, 0.0f});
    for (const auto& row : rows) {
        SCOPED_TRACE(int{row.mode});
        // Acknowledgements of the row before would otherwise be counted again.
        ClearOutgoing(*end);
        ASSERT_EQ(Handle(SRequest().U8(RequestBehaviour).I32(unit->key).U8(row.mode)), 1);
        EXPECT_EQ(unit->desiredPosture, row.wanted);
        const std::vector<int32_t> acks = Acks(player);
        EXPECT_EQ(std::count(acks.begin(), acks.end(), AckPostureAccepted), row.acknowledged ? 1 : 0);
    }
}

// The dial's run reaches the walk: of two members sent the same way, the one
// asked to run gets well ahead.
TEST_F(PlayerRequestsTest, AMemberAskedToRunOutpacesOneThatWalks) {
    constexpr float kStartX = 20.0f;
    CUnit* walker = Member({kStartX, 20.0f, 0.0f});
    // Both start at the same x and 6 apart in y, and each is sent along its own y, so the distance
    // gained in x can be compared directly. The walker gets no posture request.
    CUnit* runner = Member({kStartX, 26.0f, 0.0f});
    ASSERT_EQ(Handle(SRequest().U8(RequestBehaviour).I32(runner->key).U8(PostureRun)), 1);
    // A tick makes the members' Player motivations current, which ends what they did.
    Tick(1);
    // One request for each member: a count of one, the key, a zero, then the goal as three floats,
    // 40 further along x.
    for (CUnit* unit : {walker, runner})
        ASSERT_EQ(Handle(SRequest()
                             .U8(RequestMove)
                             .I32(1)
                             .I32(unit->key)
                             .I32(0)
                             .F32(kStartX + 40.0f)
                             .F32(unit->localPosition.y)
                             .F32(0.0f)),
                  1);
    Tick(60);
    const float walked = walker->localPosition.x - kStartX;
    const float ran = runner->localPosition.x - kStartX;
    // Without this bound a walker that never moved would let nearly any step of the runner pass
    // the next check.
    EXPECT_GT(walked, 1.0f) << "the walker set off";
    // The goal is 40 away, so the 60 ticks must end before the walker catches up: if both had
    // arrived, the distances would be about equal and the check would fail.
    EXPECT_GT(ran, 1.5f * walked);
}

// ---- Hero deaths --------------------------------------------------------------------------

TEST(HeroKey, AFallenHeroMovesUpAMillionUpToTheBoundThenTakesTheNextFreeKey) {
    // 1000000013 is taken and moves up a million to 1001000013. From 1000999999 the same step
    // gives 1001999999; where that and 1002000000 are taken too, the search goes on by one to
    // 1002000001. 1001000000 is past the bound for the big step and goes on by one, and if nobody
    // holds it, it is kept.
    const struct {
        int32_t oldKey;
        std::set<int32_t> taken;
        int32_t newKey;
    } rows[] = {
        {1000000013, {1000000013}, 1001000013},
        {1000999999, {1000999999}, 1001999999},
        {1000999999, {1000999999, 1001999999, 1002000000}, 1002000001},
        {1001000000, {1001000000}, 1001000001},
        {1001000000, {}, 1001000000},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CPlayerServer::NextHeroKey(row.oldKey, [&](int32_t key) { return row.taken.count(key) != 0; }),
                  row.newKey)
            << row.oldKey;
}

// A network game: the hero's fall costs money and experience.
class NetworkHeroTest : public UnitServerTest {};

TEST_F(NetworkHeroTest, ALoneHeroPaysAndStandsUpUnderANewKey) {
    world.SetGameType(GameTypeNetwork);
    CUnit* hero = MakeUnit("townsman", {20.0f, 20.0f, 0.0f}, 0);
    CPlayer* player = GivePlayer(hero, 0);
    CPlayerServer* end = player->GetServerEnd();
    player->party.members.clear();
    CPartyMember& member = player->party.members.emplace_back();
    member.unitKey = hero->key;
    member.prototypeName = "nobody of the database";
    // Losing a tenth of 500 leaves the 450 checked below.
    member.stats.experience = 500.0f;
    // A tenth of 1005 is 100.5, exactly between two whole amounts. Rounding it up would take 101
    // and leave 904 in place of the expected 905.
    player->party.money = 1005;
    // The item is given so that there is something for the death to take away again.
    std::vector<CBaseObject*> loot{MakeItem("sword.iron")};
    player->GiveItems(loot);
    end->SetLinkState(CPlayerServer::kStateInZone);
    // Cleared after the preparations, since the list of ids below must hold only what the death
    // itself writes.
    ClearOutgoing(*end);

    end->OnHeroDied();

    EXPECT_EQ(player->party.money, 1005 - 100) << "100.5 rounds to even";
    EXPECT_TRUE(player->GetReceivedItems().empty());
    const CPartyMember& after = player->party.members.front();
    // The party member moves to the new key while hero still points at the fallen unit with its
    // old one, so the step can be checked against hero->key.
    EXPECT_EQ(after.unitKey, hero->key + CPlayerServer::kHeroKeyStep);
    EXPECT_FLOAT_EQ(after.stats.experience, 450.0f) << "an unknown prototype loses a tenth of the whole total";
    EXPECT_EQ(end->viewPoint.z, CPlayerServer::kHeroDiedViewHeight);
    EXPECT_EQ(end->deployed, 1);
    const SServerRecords sent = ParseOutgoing(*end);
    ASSERT_TRUE(sent.complete);
    std::vector<uint8_t> ids;
    for (const SServerRecord& record : sent.records)
        ids.push_back(record.id);
    // The order is checked too: the fall is told first, then the loss of the items, and the party
    // with its new key and reduced money comes last.
    EXPECT_EQ(ids, (std::vector<uint8_t>{RecordUnitEvent, RecordReceivedItemsCleared, RecordParty}));
    EXPECT_EQ(sent.records[0].ints, (std::vector<int32_t>{hero->key, CPlayerServer::kHeroFellEvent}));
}

// With the whole purse lost, the largest purse empties: its float rounds past
// the integer's range and must not wrap into a gain.
TEST_F(NetworkHeroTest, ALoneHeroWithTheLargestPurseCanLoseAllOfIt) {
    world.SetGameType(GameTypeNetwork);
    CUnit* hero = MakeUnit("townsman", {20.0f, 20.0f, 0.0f}, 0);
    CPlayer* player = GivePlayer(hero, 0);
    CPlayerServer* end = player->GetServerEnd();
    player->party.members.clear();
    player->party.members.emplace_back().unitKey = hero->key;
    // As a float, 2147483647 becomes 2147483648, one more than the purse's type can hold.
    player->party.money = std::numeric_limits<int32_t>::max();
    end->SetLinkState(CPlayerServer::kStateInZone);
    // The parameters are shared by the whole process, so the old share is put back as soon as the
    // call is done, before the check.
    const float savedShare = GetAIParams().lostMoney;
    GetAIParams().lostMoney = 1.0f;

    end->OnHeroDied();

    GetAIParams().lostMoney = savedShare;
    EXPECT_EQ(player->party.money, 0);
}

// ---- Records ------------------------------------------------------------------------------

class PlayerRecordsTest : public PlayerRequestsTest {};

TEST_F(PlayerRecordsTest, EachWriterLaysItsPayloadOutAsTheClientReadsIt) {
    CItem* item = MakeItem("sword.iron");
    // The item value row expects this number as an integer with the same bits, 418C0000 in hex.
    item->wear.condition = 17.5f;
    CUnit* unit = MakeUnit("townsman", {20.0f, 20.0f, 0.0f}, 0);
    const struct {
        const char* name;
        // Held as a function and run within the loop, after the outgoing stream has been cleared;
        // a direct call in the table would write the records too early.
        std::function<void()> write;
        uint8_t id;
        // The expected payload sorted by type. A column left empty is compared as well, so the
        // record must carry no value of that type.
        std::vector<int32_t> ints;
        std::vector<float> floats;
        std::vector<uint8_t> bytes;
        std::string text;
    } rows[] = {
        {"unit event", [&] { end->SendUnitEvent(7, 255); }, RecordUnitEvent, {7, 255}, {}, {}, ""},
        {"zone music", [&] { end->SendZoneMusic("battle2"); }, RecordZoneMusic, {}, {}, {}, "battle2"},
        {"camera placement",
         [&] {
             end->SendCameraPlacement({1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}, 1);
         },
         RecordCameraPlacement,
         {},
         {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f},
         {1},
         ""},
        {"unit refresh", [&] { end->SendUnitRefresh(unit); }, RecordUnitRefresh, {unit->key}, {}, {}, ""},
        {"weapon removed", [&] { end->SendWeaponRemoved(5, 2); }, RecordWeaponRemoved, {5, 2}, {}, {}, ""},
        {"experience for all", [&] { end->SendExperience(12.5f); }, RecordExperienceAll, {}, {12.5f}, {}, ""},
        {"experience for one", [&] { end->SendUnitExperience(5, 40); }, RecordExperienceOne, {5, 40}, {}, {}, ""},
        {"settlement", [&] { end->SendSettlementEvent(2, 9); }, RecordSettlementSelection, {9}, {}, {2}, ""},
        {"named value", [&] { end->SetNamedValue("q.a", 2.0f); }, RecordNamedValue, {}, {2.0f}, {}, "q.a"},
        {"named value erased", [&] { end->EraseNamedValue("q.a"); }, RecordNamedValueErased, {}, {}, {}, "q.a"},
        {"received items cleared", [&] { end->OnReceivedItemsCleared(); }, RecordReceivedItemsCleared, {}, {}, {}, ""},
        {"received item removed",
         [&] { end->OnReceivedItemRemoved(item); },
         RecordReceivedItemRemoved,
         {item->GetKey()},
         {},
         {},
         ""},
        {"item value",
         [&] { end->OnItemChanged(item); },
         RecordItemValue,
         {item->GetKey(), std::bit_cast<int32_t>(17.5f)},
         {},
         {},
         ""},
        {"player value", [&] { end->SendPlayerValue(-4); }, RecordPlayerValue, {-4}, {}, {0}, ""},
        {"interface command",
         [&] { end->SendInterfaceCommand("show map"); },
         RecordInterfaceCommand,
         {},
         {},
         {},
         "show map"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ClearOutgoing(*end);
        row.write();
        const SServerRecords sent = ParseOutgoing(*end);
        ASSERT_TRUE(sent.complete);
        // Exactly one record, so a writer that adds a second one fails even if the first is right.
        ASSERT_EQ(sent.records.size(), 1u);
        const SServerRecord& record = sent.records[0];
        EXPECT_EQ(record.id, row.id);
        EXPECT_EQ(record.ints, row.ints);
        EXPECT_EQ(record.floats, row.floats);
        EXPECT_EQ(record.bytes, row.bytes);
        EXPECT_EQ(record.text, row.text);
    }
}

TEST_F(PlayerRecordsTest, NamedValuesAreKeptInThePartyAndRaisedOnlyUpward) {
    end->SetNamedValue("zs.gz5", 2.0f);
    EXPECT_EQ(player->party.values.Get("zs.gz5"), 2.0f);
    ClearOutgoing(*end);
    // Lower than the 2 already stored: the value stays and the client is told nothing.
    end->RaiseNamedValue("zs.gz5", 1.0f);
    EXPECT_TRUE(ParseOutgoing(*end).records.empty());
    EXPECT_EQ(player->party.values.Get("zs.gz5"), 2.0f);
    end->RaiseNamedValue("zs.gz5", 3.0f);
    // The stream was last cleared before the refused raise, so this single record belongs to the
    // raise to 3.
    ASSERT_EQ(ParseOutgoing(*end).WithId(RecordNamedValue).size(), 1u);
    EXPECT_EQ(player->party.values.Get("zs.gz5"), 3.0f);
    end->EraseNamedValue("zs.gz5");
    // Reading a name that is no longer stored gives 0, so erasing looks the same as a value of
    // zero to the reader.
    EXPECT_EQ(player->party.values.Get("zs.gz5"), 0.0f);
}

TEST_F(PlayerRecordsTest, TheCameraPlacementMovesTheViewPoint) {
    // The two vectors differ in each coordinate, so taking the view point from the second one
    // would show.
    end->SendCameraPlacement({8.0f, 9.0f, 10.0f}, {0.0f, 0.0f, 0.0f}, 0);
    EXPECT_EQ(end->viewPoint.x, 8.0f);
    EXPECT_EQ(end->viewPoint.y, 9.0f);
    EXPECT_EQ(end->viewPoint.z, 10.0f);
}

TEST_F(PlayerRecordsTest, AnEffectRecordCarriesTheWholeOrderExceptForKindThree) {
    CUnit* unit = MakeUnit("townsman", {20.0f, 20.0f, 0.0f}, 0);
    CMoveOrder order;
    order.startTick = 40;
    order.nodes.PushBack(CPathNode{40, 41, 512, 1});
    order.nodes.PushBack(CPathNode{44, 41, 512, 2});
    order.SetPath(22.25f, 20.75f);
    // Kinds 0 and 2 must carry the move order and kind 3 must leave it out, though the same order
    // is passed in for all three.
    for (const int32_t kind : {0, 2, 3}) {
        SCOPED_TRACE(kind);
        ClearOutgoing(*end);
        end->SendEffectRecord(unit, &order, {11, -12}, kind, 1, 95);
        end->SendUnitEvent(unit->key, 4); // what follows must still parse
        const SServerRecords sent = ParseOutgoing(*end);
        ASSERT_TRUE(sent.complete);
        ASSERT_EQ(sent.records.size(), 2u);
        const SServerRecord& effect = sent.records[0];
        // The payload's order differs from that of the arguments: the kind and the 1 come first,
        // then the pair, the unit's key and the last argument.
        EXPECT_EQ(effect.ints, (std::vector<int32_t>{kind, 1, 11, -12, unit->key, 95}));
        EXPECT_EQ(effect.hasOrder, kind != 3);
        if (effect.hasOrder) {
            EXPECT_EQ(effect.order.startTick, 40);
            EXPECT_EQ(effect.order.nodes.Count(), 2u);
        }
    }
    // The records of the last kind are still waiting and would hide whether the call without a
    // unit wrote anything.
    ClearOutgoing(*end);
    end->SendEffectRecord(nullptr, &order, {0, 0}, 0, 0, 0);
    EXPECT_TRUE(ParseOutgoing(*end).records.empty()) << "no unit, no record";
}

TEST_F(PlayerRecordsTest, GivenItemsGoOutWithTheirStatesAndTheKeysOnlyInTheZone) {
    player->party.money = 60;
    CItem* first = MakeItem("sword.iron");
    CItem* second = MakeItem("healing potion");
    std::vector<CBaseObject*> items{first, second};
    end->OnItemsGiven(items, 1);
    const SServerRecords sent = ParseOutgoing(*end);
    ASSERT_TRUE(sent.complete);
    // The states of the items go out ahead of the keys, so the client already knows an item when
    // its key is named as received.
    ASSERT_EQ(sent.records.size(), 2u);
    EXPECT_EQ(sent.records[0].id, RecordItemsAndSpellsUpdate);
    // Neither item carries a spell: an empty spell list, then both items.
    CMemoryStream body = StreamOf(sent.records[0].body);
    EXPECT_EQ(body.ReadUInt8(), 0) << "no spells";
    EXPECT_EQ(body.ReadUInt8(), 1);
    EXPECT_EQ(body.ReadInt32(), first->GetKey());
    EXPECT_EQ(sent.records[1].id, RecordItemsReceived);
    // The party's whole money comes first, then the keys in the order the items were given. The 1
    // passed to the call arrives as the record's byte.
    EXPECT_EQ(sent.records[1].ints, (std::vector<int32_t>{60, first->GetKey(), second->GetKey()}));
    EXPECT_EQ(sent.records[1].bytes, std::vector<uint8_t>{1});

    ClearOutgoing(*end);
    // The same items are given again, with only the link state changed, so the state alone
    // explains the missing records.
    end->SetLinkState(CPlayerServer::kStateOutOfZone);
    end->OnItemsGiven(items, 0);
    EXPECT_TRUE(ParseOutgoing(*end).records.empty());
}

TEST_F(PlayerRecordsTest, TheQuietPartyAndCopiesOfTheOutgoingRecords) {
    player->party.money = 44;
    end->SendPartyQuiet();
    const SServerRecords sent = ParseOutgoing(*end);
    ASSERT_EQ(sent.WithId(RecordPartyQuiet).size(), 1u);
    CMemoryStream body = StreamOf(sent.WithId(RecordPartyQuiet)[0]->body);
    CParty read;
    // Read back with the same false flag the party upload test writes with, into a fresh party, so
    // the 44 can only come from the record.
    ASSERT_TRUE(read.Read(body, false));
    EXPECT_EQ(read.money, 44);

    CMemoryStream copy;
    // Written before the copy to show that the records are added behind what the stream already
    // holds; the 5 stands in the expected bytes as 5, 0, 0, 0.
    copy.WriteInt32(5);
    end->CopyOutgoing(copy);
    std::vector<uint8_t> expected{5, 0, 0, 0};
    const std::vector<uint8_t> outgoing = BytesOf(end->GetOutgoing());
    expected.insert(expected.end(), outgoing.begin(), outgoing.end());
    EXPECT_EQ(BytesOf(copy), expected);
}

// ---- Leaving and resending ----------------------------------------------------------------

TEST_F(PlayerRequestsTest, LeavingWithdrawsTheDeployedPartyAndClosesOnce) {
    end->deployed = 1;
    end->Leave();
    EXPECT_EQ(end->deployed, 0);
    EXPECT_EQ(end->GetLinkState(), CPlayerServer::kStateClosed);
    // The second call finds the link already closed. The count below is taken at the client's end
    // over both calls, so a repeated closing record would make it 2.
    end->Leave();
    EXPECT_EQ(Received().WithId(RecordLinkClosed).size(), 1u);
}

TEST_F(PlayerRequestsTest, APartyIsResentOnlyWhileItStandsInTheZone) {
    // The login in SetUp does not deploy the party, so this first call must write nothing.
    end->ResendParty();
    EXPECT_TRUE(ParseOutgoing(*end).records.empty());
    end->deployed = 1;
    end->ResendParty();
    EXPECT_EQ(ParseOutgoing(*end).WithId(RecordParty).size(), 1u);
    EXPECT_TRUE(Logged("Resending party of player 0"));
}

} // namespace
