// The village through the game's real window, as a player reaches it: the
// party starts by the east meadow's north exit, walks into it and says yes
// to leaving; in the village the elder greets it with the arrival briefing,
// Enter skips to the end and closes it, and the welcome's reward is in the
// party; then a click on the elder opens its topics and the wolves' topic
// gives the quest; the trader's topic opens the camp of stage 3, and Esc
// there leads back to the village. Pictures of the briefing and of the topic
// box are kept.

#include "tests/app/JourneyHarness.h"

#include "net/MemoryStream.h"
#include "screens/BattleScreen.h"
#include "screens/CampScreen.h"
#include "screens/MessageBoxScreen.h"
#include "screens/SettlementScreen.h"
#include "server/CampaignProfile.h"
#include "server/Party.h"
#include "server/PartyFolder.h"
#include "server/ZoneExit.h"
#include "rules/UnitServer.h"
#include "server/Player.h"
#include "server/SaveBlock.h"
#include "server/WorldServer.h"
#include "platform/Window.h"
#include "ui/HotSpot.h"
#include "ui/I3DSurface.h"
#include "ui/Interface3D.h"
#include "world/Unit.h"
#include "core/Dib.h"
#include "core/NamedValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kMeadow = "gz2g";
constexpr const char* kVillage = "bz1g";
// The meadow's north exit, to the village, and the entrance by it (a party
// file counts entrances from 0).
constexpr size_t kNorthExit = 2;
constexpr int32_t kNorthEntrance = 2;
constexpr const char* kWelcomeValue = "b.bz1g.welcome";
constexpr const char* kWolvesValue = "b.elder.demo_wolves_1";
constexpr int kBriefingFrames = 400;
// The key table's action that selects the whole party.
constexpr uint8_t kSelectAllAction = 58;

class SettlementJourneyTest : public JourneyTest {
protected:
    // The demo's start party, begun in the east meadow by its north exit.
    void StartPartyInTheMeadow() {
        CPartyFile file;
        file.fileName = CCampaignProfile::kStartPartyFile;
        ASSERT_TRUE(file.LoadFile("res\\"));
        file.party.zoneName = kMeadow;
        file.party.entrance = kNorthEntrance;
        CMemoryStream record;
        file.party.Write(record, true);
        CMemoryStream block;
        WriteSaveBlock(block, kSaveMagicParty, kSaveVersion, record);
        const auto* bytes = reinterpret_cast<const std::byte*>(block.GetBuffer());
        game.WriteFile(std::string("res/") + CCampaignProfile::kStartPartyFile,
                       std::span<const std::byte>(bytes, static_cast<size_t>(block.GetLength())));
    }
    // The average brightness (r + g + b) / 3 of a rectangle of the picture
    // and how many of its pixels are text-bright.
    struct SLook {
        double brightness = 0.0;
        int32_t bright = 0;
    };
    static SLook Look(const CDib& picture, const CInterface3D::SRect& area) {
        const SDibSize size = picture.GetSize();
        const int32_t bytes = picture.GetInfoHeader().bitCount / 8;
        const int64_t stride = (int64_t{size.width} * bytes + 3) / 4 * 4;
        const std::span<const std::byte> bits = picture.GetBits();
        SLook look;
        int64_t count = 0;
        for (int32_t y = area.top; y < area.bottom; ++y)
            for (int32_t x = area.left; x < area.right; ++x) {
                const int64_t row = picture.IsTopDown() ? y : size.height - 1 - y;
                const size_t at = static_cast<size_t>(row * stride + int64_t{x} * bytes);
                const int sum = std::to_integer<int>(bits[at]) + std::to_integer<int>(bits[at + 1]) +
                                std::to_integer<int>(bits[at + 2]);
                look.brightness += sum / 3.0;
                look.bright += sum / 3 > 170 ? 1 : 0;
                ++count;
            }
        look.brightness /= static_cast<double>(count);
        return look;
    }
    // The party's members stand in the village on both worlds.
    static bool PartyOnScreenInVillage() {
        for (const int32_t key : PartyKeys())
            if (ServerUnit(key) == nullptr || ClientUnit(key) == nullptr)
                return false;
        return !PartyKeys().empty() && ServerZone() == kVillage;
    }
    static CBaseScreen* Village() { return dynamic_cast<CBaseScreen*>(GetInterface3D().GetTopScreen()); }
    static CParty* Party() {
        CPlayer* player = GetWorldServer().GetPlayer(0);
        return player != nullptr ? &player->party : nullptr;
    }
    static std::string DebugUnit(int32_t key) {
        CUnit* unit = ServerUnit(key);
        CUnitServer* half = unit ? ToServerHalf(unit->GetUnitSpecific()) : nullptr;
        if (!half)
            return "no server half";
        return "action " + std::to_string(half->currentAction.type) + " pending " +
               std::to_string(half->pendingCommand.type);
    }
    static float PartyValue(const char* name) { return Party() != nullptr ? Party()->values.Get(name) : 0.0f; }

    // Enter skips the briefing to its end; Enter again closes it.
    void SkipAndClose() {
        Press(kScanEnter);
        ASSERT_TRUE(RunUntil([] { return Village() && Village()->GetMode() == CBaseScreen::kModeFinished; },
                             kLookFrames, "the skipped briefing's end"));
        Press(kScanEnter);
        ASSERT_TRUE(RunUntil([] { return Village() && Village()->GetMode() == CBaseScreen::kModeFree; }, kLookFrames,
                             "the briefing closed"));
    }
};

TEST_F(SettlementJourneyTest, WalkIntoTheVillageHearTheElderAndTakeTheWolvesQuest) {
    StartPartyInTheMeadow();
    ASSERT_TRUE(StartNewGame());
    ASSERT_TRUE(RunUntil([] { return ServerZone() == kMeadow && PartyOnScreen() && ClientSettled(); }, kLoadFrames,
                         "the party in the east meadow"));
    const std::vector<int32_t> keys = PartyKeys();

    {
        SCOPED_TRACE("into the village");
        const std::vector<CZoneExit>& exits = GetWorldClient().GetZoneExits();
        ASSERT_GT(exits.size(), kNorthExit);
        const CZoneExit exit = exits[kNorthExit];
        ASSERT_EQ(exit.target, kVillage);
        const CVector3 centre{exit.GetCenterX(), exit.GetCenterY(), 0.0f};
        // The whole party by the key that selects all: at the north edge a
        // frame may not reach every figure.
        const std::optional<uint32_t> selectAll = KeyOf(kSelectAllAction);
        ASSERT_TRUE(selectAll.has_value());
        Press(*selectAll);
        ASSERT_TRUE(Frame());
        ASSERT_EQ(SelectedKeys().size(), keys.size());
        // The camera over the exit's inner edge, which it reaches at the zone's border.
        LookThroughMinimap({centre.x, exit.y1 + 2.0f, 0.0f});
        if (HasFatalFailure())
            return;
        std::optional<std::pair<SScreenPoint, CVector3>> click;
        ASSERT_TRUE(RunUntil(
            [&] {
                click = FindGround([&](const CVector3& ground) -> std::optional<float> {
                    if (!exit.Contains(ground.x, ground.y))
                        return std::nullopt;
                    return Distance2D(ground, centre);
                });
                return click.has_value();
            },
            kLookFrames, "the exit's ground on the screen"));
        Click(click->first);
        ASSERT_TRUE(RunUntil(
            [] {
                const CMessageBoxScreen* box = TopBox();
                return box != nullptr && box->GetResultCode() == CBattleScreen::kLeaveZoneCode;
            },
            kWalkFrames, "the question to leave the zone", kTicksPerLongFrame))
            << "top screen: " << TopScreenName();
        AnswerBox(true);
        ASSERT_TRUE(RunUntil([] { return ServerZone() == kVillage && Village() != nullptr && ClientSettled(); },
                             kLoadFrames, "the village's screen"))
            << "server zone \"" << ServerZone() << "\", top screen " << TopScreenName();
        EXPECT_EQ(GetWorldServer().zoneKind, ZoneKindBrief);
    }

    const int32_t moneyBefore = Party() != nullptr ? Party()->money : 0;
    {
        SCOPED_TRACE("the arrival briefing");
        ASSERT_TRUE(RunUntil([] { return Village()->GetMode() == CBaseScreen::kModePlaying; }, kLoadFrames,
                             "the elder's greeting"));
        EXPECT_TRUE(Village()->IsArrivalBriefing());
        EXPECT_NE(Village()->GetTranscript().find("Elder Maren"), std::string::npos) << Village()->GetTranscript();
        EXPECT_NE(Village()->GetTranscript().find("Welcome, travellers"), std::string::npos);
        // A few seconds of the greeting, its box on the screen.
        ASSERT_TRUE(Frame(20));
        const std::unique_ptr<CDib> picture = TakePicture("settlement_briefing");
        ASSERT_NE(picture, nullptr);
        EXPECT_GT(Look(*picture, {165, 426, 635, 500}).bright, 50) << "the phrase is written in the briefing box";
        SkipAndClose();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(RunUntil([&] { return PartyValue(kWelcomeValue) == 2.0f; }, kLookFrames,
                             "the greeting completed on the server"));
        EXPECT_EQ(Party()->money, moneyBefore + 100) << "the welcome's reward";
    }

    {
        SCOPED_TRACE("the elder's topic");
        const int32_t elder = NameToId("elder");
        std::optional<SScreenPoint> at;
        ASSERT_TRUE(RunUntil(
            [&] {
                at = PickPointOf(elder);
                return at.has_value();
            },
            kBriefingFrames, "the elder in view"));
        // The pointer over the elder shows the name from the "pers" texts.
        const SScreenPoint window = ToWindow(*at);
        ASSERT_TRUE(platform::PushMouseMotionEvent(window.x, window.y, 0, 0));
        ASSERT_TRUE(Frame());
        ASSERT_TRUE(Frame());
        EXPECT_NE(Village()->GetSurface(1)->GetFlags() & CI3DSurface::kActive, 0u) << "the name label shows";
        {
            const std::unique_ptr<CDib> picture = TakePicture("settlement_names");
            ASSERT_NE(picture, nullptr);
            const SLook label = Look(*picture, {std::max(0, at->x - 125), std::max(0, at->y - 20),
                                                std::min(799, at->x + 125), std::min(599, at->y + 10)});
            EXPECT_GT(label.bright, 20) << "the name is written by the pointer";
        }
        Click(*at);
        ASSERT_TRUE(RunUntil([] { return Village()->GetMode() == CBaseScreen::kModeTopics; }, kLookFrames,
                             "the elder's topics"))
            << DebugUnit(elder) << " at " << at->x << "," << at->y;
        EXPECT_EQ(Village()->GetTopics(), (std::vector<std::string>{"demo_wolves_1", "goodbye"}));
        ASSERT_TRUE(Frame());
        // The topic box: the world darkened under it, and the rows' text.
        const std::unique_ptr<CDib> picture = TakePicture("settlement_topics");
        ASSERT_NE(picture, nullptr);
        const SLook box = Look(*picture, {210, 440, 590, 560});
        const SLook above = Look(*picture, {210, 360, 590, 420});
        EXPECT_LT(box.brightness, above.brightness * 0.75) << "the box's backing darkens the world";
        EXPECT_GT(box.bright, 50) << "the topics' titles are written in the box";
        EXPECT_GT(Look(*picture, {195, 425, 605, 430}).brightness, box.brightness) << "the frame's top edge";
        const CInterface3D::SRect row = Village()->GetHotSpot(0).GetBounds();
        Click(ToScreen((row.left + row.right) / 2, (row.top + row.bottom) / 2));
        ASSERT_TRUE(RunUntil([] { return Village()->GetMode() == CBaseScreen::kModePlaying; }, kBriefingFrames,
                             "the wolves' briefing", kTicksPerLongFrame));
        EXPECT_NE(Village()->GetTranscript().find("den east of the ridge"), std::string::npos);
        SkipAndClose();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(RunUntil([&] { return PartyValue(kWolvesValue) == 2.0f; }, kLookFrames,
                             "the wolves' briefing completed"));
        EXPECT_EQ(PartyValue("demo_wolves"), 1.0f) << "the quest is given";
    }

    {
        SCOPED_TRACE("the trader's topic");
        const int32_t trader = NameToId("trader");
        std::optional<SScreenPoint> at;
        ASSERT_TRUE(RunUntil(
            [&] {
                at = PickPointOf(trader);
                return at.has_value();
            },
            kBriefingFrames, "the trader in view"));
        Click(*at);
        ASSERT_TRUE(RunUntil([] { return Village()->GetMode() == CBaseScreen::kModeTopics; }, kLookFrames,
                             "the trader's topics"));
        EXPECT_EQ(Village()->GetTopics(), (std::vector<std::string>{"constr_3", "goodbye"}));
        const CInterface3D::SRect row = Village()->GetHotSpot(0).GetBounds();
        Click(ToScreen((row.left + row.right) / 2, (row.top + row.bottom) / 2));
        ASSERT_TRUE(RunUntil([] { return dynamic_cast<CCampScreen*>(GetInterface3D().GetTopScreen()) != nullptr; },
                             kLoadFrames, "the camp"))
            << "top screen: " << TopScreenName();
        EXPECT_EQ(PartyValue("constr.current"), 3.0f);
        // Esc leaves the camp for the village again.
        Press(kScanEscape);
        ASSERT_TRUE(RunUntil([] { return Village() != nullptr && PartyOnScreenInVillage(); }, kLoadFrames * 2,
                             "back in the village"))
            << "top screen: " << TopScreenName();
    }
}

} // namespace
