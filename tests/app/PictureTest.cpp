// The pictures a player sees of the battle screen, taken through the game's
// own screenshot key in the real loop on the demo data: at start, after
// selecting a hero, with the escape menu open and with the options open, in
// a window of the game's size and full screen on a desktop of another
// aspect. Each picture is kept in QV_PICTURE_DIR for people to look at and
// checked for coarse facts that a broken picture would lose.
//
// A new fact about every picture is a row of kPictureChecks.

#include "tests/app/JourneyHarness.h"
#include "tests/app/RawKeys.h"
#include "tests/app/SkyColour.h"

#include "core/Dib.h"
#include "models/MenuRects.h"
#include "platform/Window.h"
#include "screens/BattleScreen.h"
#include "screens/EscapeMenu.h"
#include "screens/MiniMap.h"
#include "screens/OptionsScreen.h"
#include "screens/PortraitBar.h"
#include "tools/DemoHeroes.h"
#include "ui/HotSpot.h"
#include "ui/I3DSurface.h"
#include "ui/CursorManager.h"
#include "ui/Interface3D.h"
#include "ui/InterfaceScreen.h"
#include "ui/InterfaceWindow.h"
#include "world/Unit.h"

#include <cstdlib>
#include <set>
#include <string>

namespace {

// One taken picture and what the test knows of it.
struct SShownPicture {
    std::string name;
    const CDib& dib;
    // Where the game's picture lies in the shot (all of it in a window of its own size).
    platform::SPictureFrame frame;
    // The game's picture size, which the interface's 800 x 600 units scale to.
    int32_t gameWidth = 0;
    int32_t gameHeight = 0;

    // 0xRRGGBB of a shot pixel; rows may be stored either way up.
    uint32_t Pixel(int32_t x, int32_t y) const {
        const SDibSize size = dib.GetSize();
        const int32_t row = dib.IsTopDown() ? y : size.height - 1 - y;
        const size_t at = static_cast<size_t>(row) * dib.GetRowPitch() + static_cast<size_t>(x) * 4;
        const std::span<const std::byte> bits = dib.GetBits();
        return static_cast<uint32_t>(bits[at]) | static_cast<uint32_t>(bits[at + 1]) << 8 |
               static_cast<uint32_t>(bits[at + 2]) << 16;
    }
    // A rectangle of the game's picture (its pixels) in shot pixels.
    CInterface3D::SRect ToShot(const CInterface3D::SRect& rect) const {
        const auto scaleX = [this](int32_t x) {
            return frame.x + static_cast<int32_t>(int64_t{x} * frame.width / gameWidth);
        };
        const auto scaleY = [this](int32_t y) {
            return frame.y + static_cast<int32_t>(int64_t{y} * frame.height / gameHeight);
        };
        return {scaleX(rect.left), scaleY(rect.top), scaleX(rect.right), scaleY(rect.bottom)};
    }
    // A rectangle of the interface's 800 x 600 units in shot pixels.
    CInterface3D::SRect VirtualToShot(const CInterface3D::SRect& rect) const {
        return ToShot(GetInterface3D().ToScreenRect(rect));
    }
    // Whether a pixel of the rectangle (shot pixels) is of the kind asked for.
    bool Any(const CInterface3D::SRect& rect, bool (*matches)(uint32_t rgb)) const {
        for (int32_t y = rect.top; y < rect.bottom; ++y)
            for (int32_t x = rect.left; x < rect.right; ++x)
                if (matches(Pixel(x, y)))
                    return true;
        return false;
    }
    // How many different colours a rectangle of the shot holds, up to the limit.
    size_t Colours(const CInterface3D::SRect& rect, size_t limit) const {
        std::set<uint32_t> seen;
        for (int32_t y = rect.top; y < rect.bottom && seen.size() < limit; y += 2)
            for (int32_t x = rect.left; x < rect.right && seen.size() < limit; x += 2)
                seen.insert(Pixel(x, y));
        return seen.size();
    }
};

struct SPictureCheck {
    const char* fact;
    void (*check)(const SShownPicture& shown);
};

void ShotIsTheWindow(const SShownPicture& shown) {
    int32_t width = 0;
    int32_t height = 0;
    platform::GetMainWindow()->GetSize(width, height);
    EXPECT_EQ(shown.dib.GetSize().width, width);
    EXPECT_EQ(shown.dib.GetSize().height, height);
}

void BarsAreBlack(const SShownPicture& shown) {
    const SDibSize size = shown.dib.GetSize();
    size_t lit = 0;
    for (int32_t y = 0; y < size.height; y += 3)
        for (int32_t x = 0; x < size.width; x += 3) {
            const bool inside = x >= shown.frame.x && x < shown.frame.x + shown.frame.width && y >= shown.frame.y &&
                                y < shown.frame.y + shown.frame.height;
            if (!inside && shown.Pixel(x, y) != 0)
                ++lit;
        }
    EXPECT_EQ(lit, 0u) << "pixels drawn outside the game's picture";
}

void PictureIsDrawnToItsCorners(const SShownPicture& shown) {
    // The world fills the picture: a cut-off picture leaves a corner or an
    // edge of one colour (the clear's).
    const platform::SPictureFrame& f = shown.frame;
    const int32_t band = f.height / 8;
    const CInterface3D::SRect bands[] = {{f.x, f.y, f.x + f.width, f.y + band},
                                         {f.x, f.y + f.height - band, f.x + f.width, f.y + f.height}};
    for (const CInterface3D::SRect& rect : bands)
        EXPECT_GE(shown.Colours(rect, 16), 16u) << "a band at y " << rect.top << " of the picture holds one colour";
}

void PanelsLieInsideThePicture(const SShownPicture&) {
    const CInterface3D& root = GetInterface3D();
    const CInterfaceScreen* top = root.GetTopScreen();
    ASSERT_NE(top, nullptr);
    for (size_t i = 0; i < top->GetControlCount(); ++i) {
        const CInterfaceWindow& control = top->GetControl(i);
        if (!control.IsVisible())
            continue;
        const CInterface3D::SRect& rect = control.GetRect();
        EXPECT_TRUE(rect.left >= 0 && rect.top >= 0 && rect.right <= CInterface3D::kVirtualWidth &&
                    rect.bottom <= CInterface3D::kVirtualHeight)
            << "control " << i << " of the top screen at " << rect.left << ", " << rect.top << ", " << rect.right
            << ", " << rect.bottom;
    }
}

void BattleHudIsDrawn(const SShownPicture& shown) {
    auto* battle = dynamic_cast<CBattleScreen*>(GetInterface3D().GetTopScreen());
    if (battle == nullptr)
        return; // another screen covers it
    const CInterface3D& root = GetInterface3D();
    const std::pair<const char*, const CInterfaceWindow*> panels[] = {
        {"minimap", battle->GetMiniMap()},
        {"portrait bar", battle->GetPortraitBar()},
    };
    for (const auto& [name, panel] : panels) {
        ASSERT_NE(panel, nullptr) << name;
        const CInterface3D::SRect shot = shown.ToShot(root.ToScreenRect(panel->GetRect()));
        EXPECT_GE(shown.Colours(shot, 8), 8u) << "the " << name << " shows as a plain area";
    }
}

// The texts drawn since the last picture, as the interface's surfaces tell
// them (a surface draws its text again only when it changes), and how many
// the whole game drew.
std::vector<std::string> drawnTexts;
size_t drawnTotal = 0;

void NoRawKeyIsDrawn(const SShownPicture&) {
    for (const std::string& text : drawnTexts)
        EXPECT_FALSE(LooksLikeAKey(text)) << "\"" << text << "\" is drawn";
}

bool IsFaceMarker(uint32_t rgb) {
    return (rgb >> 16 & 0xFF) > 180 && (rgb >> 8 & 0xFF) < 90 && (rgb & 0xFF) > 180;
}

void PortraitsStandUpright(const SShownPicture& shown) {
    auto* battle = dynamic_cast<CBattleScreen*>(GetInterface3D().GetTopScreen());
    if (battle == nullptr)
        return; // greyed under a menu
    const CPortraitBar* portraits = battle->GetPortraitBar();
    ASSERT_NE(portraits, nullptr);
    ASSERT_GT(portraits->GetPortraitCount(), 0);
    // A portrait shows the whole 128-texel face in the top 70 units of its
    // spot: the marker square near the picture's top left lies about 7 units
    // in and 9 down, and as far up from the face's bottom when it is upside
    // down.
    static_assert(kDemoFaceMarker.left == 10 && kDemoFaceMarker.top == 10 && kDemoFaceMarker.bottom == 22);
    for (int32_t i = 0; i < portraits->GetPortraitCount(); ++i) {
        SCOPED_TRACE("portrait " + std::to_string(i));
        const CInterface3D::SRect spot = portraits->GetHotSpot(static_cast<size_t>(i)).GetBounds();
        EXPECT_TRUE(
            shown.Any(shown.VirtualToShot({spot.left + 5, spot.top + 7, spot.left + 10, spot.top + 12}), IsFaceMarker))
            << "the marker at the top left";
        EXPECT_FALSE(shown.Any(shown.VirtualToShot({spot.left + 4, spot.top + 57, spot.left + 11, spot.top + 65}),
                               IsFaceMarker))
            << "a marker at the bottom left";
    }
}

void GroundShowsNoSky(const SShownPicture& shown) {
    if (dynamic_cast<CBattleScreen*>(GetInterface3D().GetTopScreen()) == nullptr)
        return; // greyed under a menu
    // The camera looks down on the zone: between the HUD's panels every
    // pixel is ground, water or a unit, never the clear colour of the sky.
    const uint32_t sky = SkyColourOfTheFrame();
    const CInterface3D::SRect view = shown.VirtualToShot({200, 240, 600, 490});
    size_t skyPixels = 0;
    for (int32_t y = view.top; y < view.bottom; ++y)
        for (int32_t x = view.left; x < view.right; ++x)
            skyPixels += shown.Pixel(x, y) == sky ? 1 : 0;
    EXPECT_EQ(skyPixels, 0u) << "pixels of the sky's colour 0x" << std::hex << sky << " on the ground";
}

constexpr SPictureCheck kPictureChecks[] = {
    {"the shot is what the window shows", ShotIsTheWindow},
    {"the bars beside the game's picture are black", BarsAreBlack},
    {"the game's picture is drawn to its edges", PictureIsDrawnToItsCorners},
    {"every shown control lies inside the interface's screen", PanelsLieInsideThePicture},
    {"the battle HUD's panels are drawn", BattleHudIsDrawn},
    {"no text drawn is a raw key", NoRawKeyIsDrawn},
    {"the portraits' faces stand upright", PortraitsStandUpright},
    {"no sky shows through the ground", GroundShowsNoSky},
};

struct SDisplayCase {
    const char* name;
    // A full-screen desktop of this size; 0 for a window of the game's own size.
    int32_t desktopWidth;
    int32_t desktopHeight;
};

// Frames a change of menu screens takes to finish.
constexpr int kScreenChangeFrames = 40;

class PictureTest : public JourneyTest, public ::testing::WithParamInterface<SDisplayCase> {
protected:
    void SetUp() override {
        JourneyTest::SetUp();
        drawnTexts.clear();
        drawnTotal = 0;
        CI3DSurface::SetDrawnTextRecorder([](const CI3DSurface::SDrawnText& text) {
            drawnTexts.push_back(text.text);
            ++drawnTotal;
        });
    }
    void TearDown() override {
        CI3DSurface::SetDrawnTextRecorder({});
        JourneyTest::TearDown();
    }

    void Look(const std::string& stage) {
        const std::string name = std::string(GetParam().name) + "_" + stage;
        const std::unique_ptr<CDib> dib = TakePicture(name);
        ASSERT_NE(dib, nullptr);
        const platform::CWindow* window = platform::GetMainWindow();
        ASSERT_NE(window, nullptr);
        const CInterface3D& root = GetInterface3D();
        const SShownPicture shown{name, *dib, window->GetPictureFrame(), root.GetScreenWidth(), root.GetScreenHeight()};
        for (const SPictureCheck& check : kPictureChecks) {
            SCOPED_TRACE(name + ": " + check.fact);
            check.check(shown);
        }
        drawnTexts.clear();
    }
};

TEST_P(PictureTest, TheBattleScreenAsThePlayerSeesIt) {
    if (GetParam().desktopWidth > 0)
        UseFullScreen(GetParam().desktopWidth, GetParam().desktopHeight);
    ASSERT_TRUE(StartNewGame());
    if (GetParam().desktopWidth > 0) {
        int32_t width = 0;
        int32_t height = 0;
        platform::GetMainWindow()->GetSize(width, height);
        EXPECT_EQ(width, GetParam().desktopWidth) << "full screen covers the desktop";
        EXPECT_EQ(height, GetParam().desktopHeight);
    }

    // The cursor stays where the player left it on the difficulty question's
    // OK, clear of the edges that scroll the camera, and the camera is on
    // the party's leader.
    int32_t cursorX = 0;
    int32_t cursorY = 0;
    GetCursorManager().GetLastPosition(cursorX, cursorY);
    const int32_t screenWidth = GetInterface3D().GetScreenWidth();
    const int32_t screenHeight = GetInterface3D().GetScreenHeight();
    EXPECT_TRUE(cursorX > screenWidth / 8 && cursorX < screenWidth * 7 / 8) << "cursor x " << cursorX;
    EXPECT_TRUE(cursorY > screenHeight / 8 && cursorY < screenHeight * 7 / 8) << "cursor y " << cursorY;
    const std::vector<int32_t> keys = PartyKeys();
    ASSERT_FALSE(keys.empty());
    const std::optional<SScreenRect> leader = DrawnRect(keys.front());
    ASSERT_TRUE(leader.has_value());
    const int32_t leaderX = (leader->left + leader->right) / 2;
    const int32_t width = GetInterface3D().GetScreenWidth();
    EXPECT_TRUE(leaderX > width / 4 && leaderX < width * 3 / 4) << "the leader is drawn at x " << leaderX;
    Look("start");

    const std::optional<SScreenPoint> hero = PickPointOf(keys.front());
    ASSERT_TRUE(hero.has_value()) << "the leader can be picked";
    Click(*hero);
    ASSERT_TRUE(Frame());
    ASSERT_EQ(SelectedKeys(), std::vector<int32_t>{keys.front()}) << "a click on the leader selects it";
    Look("hero_selected");

    Press(kScanEscape);
    ASSERT_TRUE(RunUntil([] { return dynamic_cast<CEscMenuScreen*>(GetInterface3D().GetTopScreen()) != nullptr; },
                         kAnswerFrames, "the escape menu"));
    Look("escape_menu");

    const SMenuRect& options = GetMenuRects()[MenuRectEscOptions];
    Click(ToScreen((options.left + options.right) / 2, (options.top + options.bottom) / 2));
    ASSERT_TRUE(RunUntil([] { return dynamic_cast<COptionsScreen*>(GetInterface3D().GetTopScreen()) != nullptr; },
                         kAnswerFrames, "the options"));
    // The menu's boards go before the options show: a picture at once would
    // catch the change between the two screens.
    for (int i = 0; i < kScreenChangeFrames; ++i)
        ASSERT_TRUE(Frame());
    Look("options");
    EXPECT_GT(drawnTotal, 0u) << "the text layer tells what it draws";
}

INSTANTIATE_TEST_SUITE_P(Displays, PictureTest,
                         ::testing::Values(SDisplayCase{"window_800x600", 0, 0},
                                           SDisplayCase{"fullscreen_1280x720", 1280, 720}),
                         [](const ::testing::TestParamInfo<SDisplayCase>& param) { return param.param.name; });

} // namespace
