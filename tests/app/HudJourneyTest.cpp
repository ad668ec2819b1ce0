// The HUD of a new game as the player sees it, read from the picture the
// screenshot key writes: the portraits show their faces the right way up
// (the demo faces carry a marker square near the top left corner of the
// upright picture), the minimap marks every party member where it stands,
// and every humanoid shows only its own hair style (the guards, whose
// prototype has none, showed every style of the model sticking out of their
// helmets as a dark blob) and only the weapon in its hand.

#include "tests/app/JourneyHarness.h"

#include "core/Dib.h"
#include "client/UnitClientSpecific.h"
#include "core/StringUtil.h"
#include "items/ItemDatabase.h"
#include "items/ItemNames.h"
#include "models/Figure.h"
#include "client/PlayerClient.h"
#include "rules/UnitDatabase.h"
#include "platform/Window.h"
#include "screens/BattleScreen.h"
#include "screens/MiniMap.h"
#include "screens/PortraitBar.h"
#include "tools/DemoHeroes.h"
#include "ui/HotSpot.h"
#include "ui/Interface3D.h"
#include "world/MapObjectManager.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kScanScrollLock = 0x46;

struct SRgb {
    uint32_t r = 0, g = 0, b = 0;
};

class HudJourneyTest : public JourneyTest {
protected:
    // The picture of the next frame, with the pointer parked where it covers nothing of interest.
    void TakeShot() {
        const SScreenPoint away = ToScreen(400, 300);
        ASSERT_TRUE(platform::PushMouseMotionEvent(away.x, away.y, 0, 0));
        ASSERT_TRUE(Frame());
        Press(kScanScrollLock);
        ASSERT_TRUE(Frame());
        std::ifstream file(game.Path() / "shot0000.bmp", std::ios::binary);
        ASSERT_TRUE(file) << "the shot is written to the game folder";
        ASSERT_EQ(shot.Read(file), 1);
        ASSERT_TRUE(shot.GetInfoHeader().bitCount == 24 || shot.GetInfoHeader().bitCount == 32);
    }

    SRgb Pixel(SScreenPoint at) const {
        const SDibSize size = shot.GetSize();
        const int32_t bytes = shot.GetInfoHeader().bitCount / 8;
        const int64_t stride = (int64_t{size.width} * bytes + 3) / 4 * 4;
        const int64_t row = shot.IsTopDown() ? at.y : size.height - 1 - at.y;
        const size_t offset = static_cast<size_t>(row * stride + int64_t{at.x} * bytes);
        const std::span<const std::byte> bits = shot.GetBits();
        return {std::to_integer<uint32_t>(bits[offset + 2]), std::to_integer<uint32_t>(bits[offset + 1]),
                std::to_integer<uint32_t>(bits[offset])};
    }

    // Whether a pixel within `reach` screen pixels of the point matches.
    bool AnyNear(SScreenPoint at, int32_t reach, const std::function<bool(const SRgb&)>& matches) const {
        const SDibSize size = shot.GetSize();
        for (int32_t dy = -reach; dy <= reach; ++dy)
            for (int32_t dx = -reach; dx <= reach; ++dx) {
                const SScreenPoint p{at.x + dx, at.y + dy};
                if (p.x >= 0 && p.y >= 0 && p.x < size.width && p.y < size.height && matches(Pixel(p)))
                    return true;
            }
        return false;
    }

    CDib shot;
};

bool IsMarkerMagenta(const SRgb& c) {
    return c.r > 180 && c.g < 90 && c.b > 180;
}

// The minimap's colour for the player's own units.
bool IsOwnMarkerGreen(const SRgb& c) {
    return c.g > 200 && c.r < 140 && c.b < 140;
}

TEST_F(HudJourneyTest, UprightPortraitsMinimapMarkersAndOnlyOwnHair) {
    ASSERT_TRUE(StartNewGame());
    ASSERT_TRUE(RunUntil(PartyOnScreen, kWalkFrames, "the party on the screen"));
    const std::vector<int32_t> keys = PartyKeys();
    TakeShot();
    if (HasFatalFailure())
        return;

    // The flat portrait shows the whole face picture in (left, 510)-(right, 580):
    // the marker's middle, 16 texels of 128 in, lies 7 units in from the left
    // and 8.75 down from the top; a face upside down shows it as far up from
    // the bottom.
    CPortraitBar* portraits = Battle()->GetPortraitBar();
    ASSERT_NE(portraits, nullptr);
    ASSERT_EQ(portraits->GetPortraitCount(), static_cast<int32_t>(keys.size()));
    static_assert(kDemoFaceMarker.left == 10 && kDemoFaceMarker.right == 22 && kDemoFaceMarker.top == 10 &&
                  kDemoFaceMarker.bottom == 22);
    for (int32_t i = 0; i < portraits->GetPortraitCount(); ++i) {
        SCOPED_TRACE("portrait " + std::to_string(i));
        const CInterface3D::SRect spot = portraits->GetHotSpot(static_cast<size_t>(i)).GetBounds();
        EXPECT_TRUE(AnyNear(ToScreen(spot.left + 7, 519), 1, IsMarkerMagenta)) << "the marker at the top left";
        EXPECT_FALSE(AnyNear(ToScreen(spot.left + 7, 571), 2, IsMarkerMagenta)) << "no marker at the bottom left";
    }

    // Each member's marker at its point on the minimap: the map shows a
    // world point one map unit (80 virtual units) from its centre per
    // 1 / (zoom x scale) world units.
    CMiniMap* map = Battle()->GetMiniMap();
    ASSERT_NE(map, nullptr);
    const CVector3 centre = map->ClickTarget(700, 80, false);
    const float worldPerMapUnit = map->ClickTarget(780, 80, false).x - centre.x;
    ASSERT_GT(worldPerMapUnit, 0.0f);
    for (const int32_t key : keys) {
        SCOPED_TRACE("member " + std::to_string(key));
        CUnit* unit = ClientUnit(key);
        ASSERT_NE(unit, nullptr);
        CVector3 at{};
        unit->GetPosition(at);
        const auto x = static_cast<int32_t>(700.0f + 80.0f * (at.x - centre.x) / worldPerMapUnit);
        const auto y = static_cast<int32_t>(80.0f - 80.0f * (at.y - centre.y) / worldPerMapUnit);
        ASSERT_TRUE(map->HotSpotAt(x, y) == CMiniMap::kCircleSpot) << "the member stands inside the magnifier";
        EXPECT_TRUE(AnyNear(ToScreen(x, y), 2, IsOwnMarkerGreen));
    }

    // The hair figures of every unit in view: its prototype's style ("hr.NN"
    // for head number NN) or none.
    CPlayerClient* link = GetWorldClient().GetPlayerClient();
    ASSERT_NE(link, nullptr);
    int32_t humanoids = 0;
    for (const int32_t key : link->GetListedUnits()) {
        CUnit* unit = ClientUnit(key);
        const SUnitPrototype* prototype = unit != nullptr ? unit->GetPrototype() : nullptr;
        if (prototype == nullptr || unit->GetKind() != CMapObjectManager::kHumanoidKind)
            continue;
        SCOPED_TRACE(unit->GetName());
        ++humanoids;
        std::vector<std::string> hair;
        for (int32_t i = 0; i < unit->figures.GetSize(); ++i)
            if (unit->figures[i]->name.starts_with("hr."))
                hair.push_back(unit->figures[i]->name);
        const std::vector<std::string> own = prototype->headNumber >= 0
                                                 ? std::vector<std::string>{Printf("hr.%.2d", prototype->headNumber)}
                                                 : std::vector<std::string>{};
        EXPECT_EQ(hair, own);

        // Of the weapons' figures only those of the weapon in its hand.
        std::set<std::string> anyWeapon;
        std::vector<std::string> named;
        for (int32_t w = 0; w < GetItemDatabase().GetWeaponCount(); ++w) {
            GetWeaponFigureParts(w, named);
            anyWeapon.insert(named.begin(), named.end());
        }
        std::set<std::string> held;
        const auto* half = dynamic_cast<const CUnitClientSpecific*>(unit->GetUnitSpecific());
        ASSERT_NE(half, nullptr);
        if (unit->weaponSlot >= 0 && unit->weaponSlot < CUnitClientSpecific::kWeaponSlots) {
            const int32_t weaponKey = half->GetWeapons()[static_cast<size_t>(unit->weaponSlot)];
            named.clear();
            if (weaponKey != -1)
                GetWeaponFigurePartList(weaponKey, named);
            held.insert(named.begin(), named.end());
        }
        std::set<std::string> shownWeapon;
        for (int32_t i = 0; i < unit->figures.GetSize(); ++i)
            if (anyWeapon.contains(unit->figures[i]->name))
                shownWeapon.insert(unit->figures[i]->name);
        EXPECT_TRUE(std::includes(held.begin(), held.end(), shownWeapon.begin(), shownWeapon.end()))
            << "shows " << shownWeapon.size() << " weapon figures, holds a weapon of " << held.size();
        if (!held.empty()) {
            EXPECT_FALSE(shownWeapon.empty()) << "the weapon in hand shows";
        }
    }
    EXPECT_EQ(humanoids, static_cast<int32_t>(keys.size()) + 2) << "the party and the two guards";
}

} // namespace
