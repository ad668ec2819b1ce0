/*
 * Plays the game from inside a test: a fixture starts the program on its own copy of the data,
 * feeds it mouse and key events and steps its loop. The basic input helpers only push events; the
 * game answers them in later passes, which Frame and RunUntilExit make after moving the stepped
 * clock on. RunUntil builds on Frame and carries the waits, each with a frame limit and a text for
 * the failure. Questions about the outcome go to the global server world, client world and
 * interface, so helpers without fixture state are static. Settings, working folder and desktop
 * size are global too, and outlive a test unless TearDown puts them back.
 */
#include "tests/app/JourneyHarness.h"

#include "app/Application.h"
#include "app/LoopTiming.h"
#include "server/ZoneExit.h"
#include "core/Dib.h"
#include "core/IsaacRandom.h"
#include "core/MsRand.h"
#include "net/Link.h"
#include "platform/Window.h"
#include "models/MenuRects.h"
#include "platform/FileSystem.h"
#include "rules/UnitServer.h"
#include "screens/BattleScreen.h"
#include "screens/EscapeMenu.h"
#include "screens/DifficultyScreen.h"
#include "screens/MainMenuScreen.h"
#include "screens/MessageBoxScreen.h"
#include "screens/MiniMap.h"
#include "screens/PortraitBar.h"
#include "server/session/Game.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "tests/support/SharedDemoDataSet.h"
#include "ui/Interface3D.h"
#include "ui/KeyBindings.h"
#include "world/Unit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <typeinfo>

// Height is left out on purpose of the result: targets are often built with z = 0 while units
// carry their own z. Points (0, 0, 0) and (3, 4, 9) are 5 apart.
float Distance2D(const CVector3& a, const CVector3& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

namespace {} // namespace

JourneyTest::JourneyTest() = default;
JourneyTest::~JourneyTest() = default;

// The order matters: settings are saved before they are changed, the data is copied before the
// working folder moves into it, and the run is made last, when folder, settings and seeds are in
// place.
void JourneyTest::SetUp() {
    // A window of the game's own size: screen points are window pixels.
    savedSettings = GetGameSettings();
    // SetUp runs before the test's body, so a later UseFullScreen overrides this value.
    GetGameSettings().FullScreen = 0;
    // Each journey plays on a copy of its own.
    std::filesystem::copy(SharedDemoDataSet(), game.Path(), std::filesystem::copy_options::recursive);
    // The start movie plays in real time and shows nothing a journey looks at.
    game.WriteFile("config/movie.ini", "[Start]\nmovies=\n");
    // Kept for TearDown, which must leave the temporary folder again.
    previous = std::filesystem::current_path();
    std::filesystem::current_path(game.Path());
    // Fixed seeds: a journey plays the same game on every run.
    GetIsaacRandom().InitWithSeed(1u);
    CrtRand().Seed(1);
    // The run is given the fixture's stepped clock, so game time follows the frames a test runs
    // and not the speed of the machine.
    run = std::make_unique<CApplicationRun>(clock);
}

// Undoes SetUp from the inside out. The run goes first, while its folder and settings still stand;
// the working folder is left before the fixture's temporary folder member is destroyed, since some
// platforms refuse to delete a current folder. The desktop size is reset even when UseFullScreen
// was not called.
void JourneyTest::TearDown() {
    run.reset();
    std::filesystem::current_path(previous);
    GetGameSettings() = savedSettings;
    platform::SetHeadlessDesktopSize(0, 0);
}

void JourneyTest::UseFullScreen(int32_t desktopWidth, int32_t desktopHeight) {
    platform::SetHeadlessDesktopSize(desktopWidth, desktopHeight);
    GetGameSettings().FullScreen = 1;
}

// ---- The loop ----

bool JourneyTest::Start(const std::string& commandLine) {
    // A value here means the program ended during start-up, which counts as a failure even with
    // code 0. An empty result means the loop can be run.
    if (const std::optional<int> code = run->Start(commandLine)) {
        ADD_FAILURE() << "start-up ended the program with code " << *code;
        return false;
    }
    return true;
}

// Each stage returns at the first failure, so a broken start is reported where it happened and not
// again by the waits after it.
bool JourneyTest::StartNewGame() {
    if (!Start(""))
        return false;
    if (!ChooseNewGame())
        return false;
    if (!RunUntil(PartyOnScreen, kStartFrames, "the new game's party on the battle screen")) {
        // RunUntil has already reported the timeout; this adds which screen was in the way.
        ADD_FAILURE() << "top screen: " << TopScreenName();
        return false;
    }
    return true;
}

bool JourneyTest::MainMenuUp() {
    return GetWorldServer().zoneKind == ZoneKindMainMenu && GetWorldClient().IsLoggedIn() &&
           dynamic_cast<CMainMenuScreen*>(GetInterface3D().GetTopScreen()) != nullptr;
}

bool JourneyTest::ChooseNewGame() {
    if (!RunUntil(MainMenuUp, kStartFrames, "the main menu over its zone")) {
        ADD_FAILURE() << "top screen: " << TopScreenName();
        return false;
    }
    // The menu rectangles are in interface units, so the middle is taken first and then converted
    // by ToScreen. A button from 300 to 500 is clicked at 400.
    const SMenuRect& item = GetMenuRects()[MenuRectNewGame];
    Click(ToScreen((item.left + item.right) / 2, (item.top + item.bottom) / 2));
    if (!RunUntil([] { return dynamic_cast<CDifficultyScreen*>(GetInterface3D().GetTopScreen()) != nullptr; },
                  kAnswerFrames, "the difficulty question")) {
        ADD_FAILURE() << "top screen: " << TopScreenName();
        return false;
    }
    // Not null: the wait above has just seen this screen on top, and no frame has run since.
    const auto* question = dynamic_cast<CDifficultyScreen*>(GetInterface3D().GetTopScreen());
    const CInterface3D::SRect ok = question->GetDifficultyLayout().okButton;
    Click(ToScreen((ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2));
    // True means that the click on OK was sent, not that the game has begun; the caller has to
    // wait for the party itself.
    return true;
}

// The clock moves before the pass, so the pass finds the new time. With ticks of 55 ms, Frame(5)
// puts 275 ms between two passes. The frame is counted even when the program ends in it.
bool JourneyTest::Frame(int ticks) {
    clock.Advance(TickLength * static_cast<uint32_t>(ticks));
    ++frames;
    if (const std::optional<int> code = run->Pass()) {
        ADD_FAILURE() << "the game ended with code " << *code;
        return false;
    }
    return true;
}

// The condition is tested before each frame, so one that already holds costs no frame and moves no
// time. It runs once between two frames, which lets callers keep state in it, as WaitUntilStill
// does.
bool JourneyTest::RunUntil(const std::function<bool()>& done, int limit, const std::string& what, int ticksPerFrame) {
    for (int frame = 0; frame < limit; ++frame) {
        if (done())
            return true;
        if (!Frame(ticksPerFrame))
            return false;
    }
    // Looks once more at what the last frame brought: a limit of 20 allows 20 frames and 21 tests.
    if (done())
        return true;
    ADD_FAILURE() << what << " did not happen within " << limit << " frames";
    return false;
}

// Calls Pass directly because Frame reports an ended program as a failure, while here the end is
// what the caller waits for.
std::optional<int> JourneyTest::RunUntilExit(int limit) {
    for (int frame = 0; frame < limit; ++frame) {
        clock.Advance(TickLength);
        ++frames;
        if (const std::optional<int> code = run->Pass())
            return code;
    }
    ADD_FAILURE() << "the program did not end within " << limit << " frames; top screen: " << TopScreenName();
    return std::nullopt;
}

// ---- What the worlds and the interface hold ----

CBattleScreen* JourneyTest::Battle() {
    // Null also while a menu or message box lies over the battle screen, since just the top screen
    // is looked at.
    return dynamic_cast<CBattleScreen*>(GetInterface3D().GetTopScreen());
}

CMessageBoxScreen* JourneyTest::TopBox() {
    return dynamic_cast<CMessageBoxScreen*>(GetInterface3D().GetTopScreen());
}

// The dereferenced pointer yields the name of the screen's actual class. Its spelling depends on
// the compiler, so it suits messages, not comparisons.
std::string JourneyTest::TopScreenName() {
    const CInterfaceScreen* top = GetInterface3D().GetTopScreen();
    return top != nullptr ? typeid(*top).name() : "no screen";
}

// Empty when the server has no player 0; PartyOnScreen takes that as not ready.
std::vector<int32_t> JourneyTest::PartyKeys() {
    std::vector<int32_t> keys;
    if (CPlayer* player = GetWorldServer().GetPlayer(0))
        for (const CPartyMember& member : player->party.members)
            keys.push_back(member.unitKey);
    return keys;
}

CUnit* JourneyTest::ServerUnit(int32_t key) {
    return dynamic_cast<CUnit*>(GetWorldServer().GetUnitById(key));
}

CUnit* JourneyTest::ClientUnit(int32_t key) {
    return dynamic_cast<CUnit*>(GetWorldClient().GetUnitById(key));
}

// A key without a unit gives the initial position and no failure, so a caller that must tell the
// two apart checks ServerUnit first.
CVector3 JourneyTest::ServerPosition(int32_t key) {
    CVector3 position{};
    if (CUnit* unit = ServerUnit(key))
        unit->GetPosition(position);
    return position;
}

// Equal counts rule out a list still short of a member or holding extra units; the drawn rectangle
// then makes sure that a frame has shown each member, which SelectParty relies on.
bool JourneyTest::PartyOnScreen() {
    const std::vector<int32_t> keys = PartyKeys();
    CBattleScreen* screen = Battle();
    if (keys.empty() || screen == nullptr || screen->GetUnitList().size() != keys.size())
        return false;
    for (const int32_t key : keys)
        if (ServerUnit(key) == nullptr || ClientUnit(key) == nullptr || !DrawnRect(key))
            return false;
    return true;
}

std::vector<int32_t> JourneyTest::SelectedKeys() {
    std::vector<int32_t> keys;
    if (CBattleScreen* screen = Battle())
        for (const CUnit* unit : screen->GetSelectedUnits())
            keys.push_back(unit->GetKey());
    // Sorted, so that a comparison does not depend on the order in which units were selected.
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::string JourneyTest::ServerZone() {
    return GetWorldServer().GetZoneName();
}

// Keeps the order of the exits and repeats a target that several exits share: two exits to one
// zone give its name twice.
std::vector<std::string> JourneyTest::ClientExitTargets() {
    std::vector<std::string> targets;
    for (const CZoneExit& exit : GetWorldClient().GetZoneExits())
        targets.push_back(exit.target);
    return targets;
}

bool JourneyTest::ClientSettled() {
    const CWorldClient& client = GetWorldClient();
    return client.IsLoggedIn() && !client.GetObjects().empty();
}

// ---- The screen ----

std::optional<SScreenRect> JourneyTest::DrawnRect(int32_t key) {
    // Records with an empty rectangle are passed over, so a unit that is listed but covers no
    // pixels counts as not drawn.
    for (const SDrawRecord& record : GetWorldClient().GetDrawRecords())
        if (record.key == key && record.rect.right > record.rect.left && record.rect.bottom > record.rect.top)
            return record.rect;
    return std::nullopt;
}

// The margin widens the rectangle on all sides and the edges count as inside: with left 100, right
// 140 and margin 12, x from 88 to 152 is a hit.
bool JourneyTest::InsideDrawnObject(int32_t x, int32_t y, int32_t margin) {
    for (const SDrawRecord& record : GetWorldClient().GetDrawRecords())
        if (x >= record.rect.left - margin && x <= record.rect.right + margin && y >= record.rect.top - margin &&
            y <= record.rect.bottom + margin)
            return true;
    return false;
}

// Tries a grid of points 10 pixels apart on the current view. The rating returns nothing to refuse
// a point, else a score. The result holds for the present camera and units, so it should be used
// before further frames move them.
std::optional<std::pair<SScreenPoint, CVector3>> JourneyTest::FindGround(const GroundRating& rate) {
    CWorldClient& client = GetWorldClient();
    CInterface3D& root = GetInterface3D();
    const int32_t width = root.GetScreenWidth();
    // The portrait bar's top edge, converted to screen pixels, less 40 pixels of distance.
    const int32_t bottom = root.ToScreenPoint({0, CPortraitBar::kBarRect.top}).y - 40;
    std::optional<std::pair<SScreenPoint, CVector3>> best;
    float bestScore = 0.0f;
    for (int32_t y = 60; y < bottom; y += 10)
        for (int32_t x = 60; x < width - 60; x += 10) {
            // The drawn rectangles alone are not enough: the client's own picks are asked too, so
            // that a click lands on ground and not on an object or unit.
            if (InsideDrawnObject(x, y, 12) || client.PickObjects(x, y) != nullptr ||
                client.GetUnitNearPoint(x, y) != nullptr)
                continue;
            const CVector3 ground = client.ScreenToWorld(static_cast<float>(x), static_cast<float>(y));
            if (ground.x == 0.0f && ground.y == 0.0f)
                continue;
            const std::optional<float> score = rate(ground);
            // Strictly smaller, so equal scores keep the point found first, the upper one and then
            // the left one.
            if (score && (!best || *score < bestScore)) {
                best = {{x, y}, ground};
                bestScore = *score;
            }
        }
    return best;
}

SScreenPoint JourneyTest::ToScreen(int32_t x, int32_t y) {
    const CInterface3D::SPoint at = GetInterface3D().ToScreenPoint({x, y});
    return {at.x, at.y};
}

std::optional<SScreenPoint> JourneyTest::PickPointOf(int32_t key) {
    const std::optional<SScreenRect> rect = DrawnRect(key);
    if (!rect)
        return std::nullopt;
    const int32_t midX = (rect->left + rect->right) / 2;
    const int32_t midY = (rect->top + rect->bottom) / 2;
    // Searches outward from the middle in a cross, 2 pixels further each round. The key is
    // compared because another unit standing close may be the one picked.
    for (int32_t step = 0; step < 40; step += 2)
        for (const SScreenPoint point : {SScreenPoint{midX, midY + step}, SScreenPoint{midX, midY - step},
                                         SScreenPoint{midX + step, midY}, SScreenPoint{midX - step, midY}}) {
            CUnit* unit = GetWorldClient().GetUnitNearPoint(point.x, point.y);
            if (unit != nullptr && unit->GetKey() == key)
                return point;
        }
    return std::nullopt;
}

// ---- Input ----

SScreenPoint JourneyTest::ToWindow(SScreenPoint point) {
    // The point is a copy that is converted in place; without a main window it is returned
    // unchanged.
    if (const platform::CWindow* window = platform::GetMainWindow())
        window->PictureToWindow(point.x, point.y);
    return point;
}

// The motion comes first so that the pointer is at the place when the button goes down. A failed
// assertion leaves just this function; callers go on unless they check HasFatalFailure.
void JourneyTest::Click(SScreenPoint point) {
    const SScreenPoint at = ToWindow(point);
    ASSERT_TRUE(platform::PushMouseMotionEvent(at.x, at.y, 0, 0));
    ASSERT_TRUE(platform::PushMouseButtonEvent(1, true, at.x, at.y));
    ASSERT_TRUE(platform::PushMouseButtonEvent(1, false, at.x, at.y));
}

// The three steps are queued in this order so that the key is down for the whole click. It is
// released even if an assertion inside Click fails, so it does not stay held.
void JourneyTest::ClickWith(uint32_t scanCode, SScreenPoint point) {
    ASSERT_TRUE(platform::PushKeyEvent(scanCode, true));
    Click(point);
    ASSERT_TRUE(platform::PushKeyEvent(scanCode, false));
}

void JourneyTest::Drag(SScreenPoint pictureFrom, SScreenPoint pictureTo) {
    const SScreenPoint from = ToWindow(pictureFrom);
    const SScreenPoint to = ToWindow(pictureTo);
    ASSERT_TRUE(platform::PushMouseMotionEvent(from.x, from.y, 0, 0));
    ASSERT_TRUE(platform::PushMouseButtonEvent(1, true, from.x, from.y));
    // The way is split in two so that the drag has motion between press and release. The second
    // step is measured from the middle, so rounding is not lost: from 100 to 201 gives steps of 50
    // and 51.
    const SScreenPoint middle{(from.x + to.x) / 2, (from.y + to.y) / 2};
    ASSERT_TRUE(platform::PushMouseMotionEvent(middle.x, middle.y, middle.x - from.x, middle.y - from.y));
    ASSERT_TRUE(platform::PushMouseMotionEvent(to.x, to.y, to.x - middle.x, to.y - middle.y));
    ASSERT_TRUE(platform::PushMouseButtonEvent(1, false, to.x, to.y));
}

void JourneyTest::Press(uint32_t scanCode) {
    ASSERT_TRUE(platform::PushKeyEvent(scanCode, true));
    ASSERT_TRUE(platform::PushKeyEvent(scanCode, false));
}

// The table is indexed by scan code and holds actions, so this searches it backwards. If several
// keys share the action, the lowest code wins.
std::optional<uint32_t> JourneyTest::KeyOf(uint8_t action) {
    const auto& codes = GetKeyBindings().scanCodes;
    for (size_t code = 0; code < codes.size(); ++code)
        if (codes[code] == action)
            return static_cast<uint32_t>(code);
    return std::nullopt;
}

// Works the minimap backwards: it asks the map where a click on each candidate point would lead
// and keeps the nearest to the wanted place. The camera can move only in later frames, so callers
// wait before they use the view.
void JourneyTest::LookThroughMinimap(const CVector3& point) {
    CBattleScreen* screen = Battle();
    ASSERT_NE(screen, nullptr) << "the minimap is the battle screen's";
    CMiniMap* map = screen->GetMiniMap();
    ASSERT_NE(map, nullptr);
    std::optional<CInterface3D::SPoint> best;
    float bestDistance = 0.0f;
    // Interface units, not pixels: the upper right part of the screen in steps of 2. HotSpotAt
    // drops the points outside the circle.
    for (int32_t y = 0; y < 200; y += 2)
        for (int32_t x = 580; x < CInterface3D::kVirtualWidth; x += 2) {
            if (map->HotSpotAt(x, y) != CMiniMap::kCircleSpot)
                continue;
            const float distance = Distance2D(map->ClickTarget(x, y, false), point);
            if (!best || distance < bestDistance) {
                best = CInterface3D::SPoint{x, y};
                bestDistance = distance;
            }
        }
    ASSERT_TRUE(best.has_value()) << "the minimap's circle takes clicks";
    // The nearest point may still be far off if the circle does not reach the place; 3 world units
    // is the most that is accepted.
    ASSERT_LT(bestDistance, 3.0f) << "the minimap reaches the point";
    Click(ToScreen(best->x, best->y));
}

void JourneyTest::SelectParty(const std::vector<int32_t>& keys) {
    ASSERT_FALSE(keys.empty());
    std::optional<SScreenRect> around;
    for (const int32_t key : keys) {
        const std::optional<SScreenRect> rect = DrawnRect(key);
        ASSERT_TRUE(rect.has_value()) << "member " << key << " is not on the screen";
        // Grows to the smallest rectangle around all members. Members drawn at x 100 to 140 and
        // 160 to 200 give 100 to 200, and the drag then runs from 70 to 230.
        around = around ? SScreenRect{std::min(around->left, rect->left), std::min(around->top, rect->top),
                                      std::max(around->right, rect->right), std::max(around->bottom, rect->bottom)}
                        : *rect;
    }
    Drag({around->left - 30, around->top - 30}, {around->right + 30, around->bottom + 30});
    ASSERT_TRUE(Frame());
    // The keys come in party order and SelectedKeys is sorted, so a sorted copy is compared.
    // Equality also fails when a unit outside the party was caught.
    std::vector<int32_t> all = keys;
    std::sort(all.begin(), all.end());
    ASSERT_EQ(SelectedKeys(), all) << "the frame selects the whole party";
}

// The party must already be selected, and click and target must name the same spot, as the pair
// from FindGround does.
void JourneyTest::WalkPartyTo(const std::vector<int32_t>& keys, SScreenPoint click, const CVector3& target) {
    Click(click);
    ASSERT_TRUE(RunUntil(
        [&] {
            // All members must be near in the same frame. The limit of 600 frames of 5 ticks
            // allows 165 seconds of game time.
            return std::all_of(keys.begin(), keys.end(),
                               [&](int32_t key) { return Distance2D(ServerPosition(key), target) <= kArrivedWithin; });
        },
        kWalkFrames, "the party's walk to the clicked ground", kTicksPerLongFrame));
}

void JourneyTest::WaitUntilStill(const std::vector<int32_t>& keys) {
    // Lives outside the condition so that each test can compare with the positions of the one
    // before. At the first test it is empty, so a party with members needs at least one frame to
    // count as still.
    std::vector<CVector3> last;
    ASSERT_TRUE(RunUntil(
        [&] {
            std::vector<CVector3> now;
            for (const int32_t key : keys)
                now.push_back(ServerPosition(key));
            const bool still = now.size() == last.size() && std::equal(now.begin(), now.end(), last.begin(),
                                                                       [](const CVector3& a, const CVector3& b) {
                                                                           return Distance2D(a, b) < kStandingStill;
                                                                       });
            // Replaced at each test, moving or not; otherwise positions would be measured against
            // an old place and a party that had walked would not come to rest.
            last = std::move(now);
            // A member that strikes stands still too, but goes on when it has
            // struck: the party rests only when none of them acts.
            const bool idle = std::all_of(keys.begin(), keys.end(), [](int32_t key) {
                // A member whose unit or server half is missing counts as busy, so the wait runs
                // into its limit instead of passing.
                const CUnitServer* half = CUnitServer::ServerHalf(ServerUnit(key));
                return half != nullptr && half->currentAction.type == CommandStop;
            });
            return still && idle;
        },
        kWalkFrames, "the party standing still", kTicksPerLongFrame));
}

void JourneyTest::AnswerBox(bool ok) {
    CMessageBoxScreen* box = TopBox();
    ASSERT_NE(box, nullptr) << "no message box on top but " << TopScreenName();
    const CMessageBoxScreen::SLayout& layout = box->GetLayout();
    const auto& button = ok ? layout.okButton : layout.cancelButton;
    // A button without width is taken as not shown, such as Cancel on a box that offers OK alone.
    ASSERT_GT(button.right, button.left) << "the box shows that button";
    Click(ToScreen((button.left + button.right) / 2, (button.top + button.bottom) / 2));
}

void JourneyTest::ExitToMainMenu() {
    Press(kScanEscape);
    ASSERT_TRUE(RunUntil([] { return dynamic_cast<CEscMenuScreen*>(GetInterface3D().GetTopScreen()) != nullptr; },
                         kAnswerFrames, "the escape menu"));
    const SMenuRect& item = GetMenuRects()[MenuRectEscExitToMainMenu];
    Click(ToScreen((item.left + item.right) / 2, (item.top + item.bottom) / 2));
    ASSERT_TRUE(RunUntil(
        [] {
            // The result code tells this question from other message boxes that could be on top.
            const CMessageBoxScreen* box = TopBox();
            return box != nullptr && box->GetResultCode() == CEscMenuScreen::kAskQuit;
        },
        kAnswerFrames, "the question to leave the game"));
    // An assertion that fails in here does not stop this function; the wait below would then
    // report that the menu did not come.
    AnswerBox(true);
    ASSERT_TRUE(RunUntil(MainMenuUp, kLoadFrames, "the main menu")) << "top screen: " << TopScreenName();
}

void JourneyTest::QuickSave() {
    const std::optional<uint32_t> key = KeyOf(kQuickSaveAction);
    ASSERT_TRUE(key.has_value()) << "the key table binds the quick save";
    Press(*key);
    ASSERT_TRUE(Frame());
    // A missing file counts as size 0, so it fails in the same way as an empty one.
    ASSERT_GT(platform::FileSize(platform::ResolveDataPath("saves/saveq/scenario.sav")).value_or(0), 0u)
        << "the quick save's slot holds the game";
}

// Only sends the key: no frame runs here, so the old game is still in place on return.
void JourneyTest::QuickLoad() {
    const std::optional<uint32_t> key = KeyOf(kQuickLoadAction);
    ASSERT_TRUE(key.has_value()) << "the key table binds the quick load";
    Press(*key);
}

void JourneyTest::WaitForLoadedGame() {
    // The pending request is tested as well because the old game's party may still be on the
    // screen while the load waits to be carried out.
    ASSERT_TRUE(RunUntil([] { return GetGame().GetPendingRequest() == CGame::RequestNone && PartyOnScreen(); },
                         kLoadFrames, "the loaded game on the battle screen"))
        << "top screen: " << TopScreenName();
    for (int frame = 0; frame < kSettleFrames; ++frame)
        ASSERT_TRUE(Frame());
}

// ---- Pictures ----

std::unique_ptr<CDib> JourneyTest::TakePicture(const std::string& name) {
    // The game picks the file's name, so the new picture is found by comparing the folder before
    // and after the frame.
    std::set<std::filesystem::path> before;
    for (const auto& entry : std::filesystem::directory_iterator(game.Path()))
        before.insert(entry.path());
    Press(kScanScrollLock);
    if (!Frame())
        return nullptr;
    std::optional<std::filesystem::path> written;
    for (const auto& entry : std::filesystem::directory_iterator(game.Path()))
        if (entry.path().extension() == ".bmp" && !before.contains(entry.path()))
            written = entry.path();
    if (!written) {
        ADD_FAILURE() << "the screenshot key wrote no picture for " << name;
        return nullptr;
    }
    auto dib = std::make_unique<CDib>();
    std::ifstream file(*written, std::ios::binary);
    // Read answers 1 when the picture was read.
    if (!file || dib->Read(file) != 1) {
        ADD_FAILURE() << "the picture " << written->string() << " cannot be read";
        return nullptr;
    }
    if (const char* folder = std::getenv("QV_PICTURE_DIR"); folder != nullptr && *folder != '\0') {
        // With an error code the file calls report trouble instead of throwing. A copy that cannot
        // be kept fails the test but the picture is still returned.
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        std::filesystem::copy_file(*written, std::filesystem::path(folder) / (name + ".bmp"),
                                   std::filesystem::copy_options::overwrite_existing, error);
        if (error)
            ADD_FAILURE() << "the picture " << name << " cannot be kept in " << folder << ": " << error.message();
    }
    return dib;
}
