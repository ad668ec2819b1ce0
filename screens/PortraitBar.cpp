/*
 * Builds the battle screen's portrait row, animates it from the units' state and passes clicks on
 * it to the units or, while the host picks, to the session. Rebuild lays out the unit list first
 * and then, in a network game, greyed portraits for players whose hero is not there. Record i, hot
 * spot i and a block of five figures make up portrait i, behind the marker in figure 0. Advance
 * pairs records with the unit list by position, so Rebuild has to follow a change of that list
 * before the next Advance. Selection and animation calls just set targets and timers in the
 * records, which Advance then plays out.
 */
#include "screens/PortraitBar.h"

#include "client/WorldClient.h"
#include "core/IsaacRandom.h"
#include "models/Figure.h"
#include "net/SessionClient.h"
#include "render/TextureManager.h"
#include "render/Visualizator3D.h"
#include "rules/UnitDatabase.h"
#include "screens/BattleScreen.h"
#include "server/session/Game.h"
#include "server/WorldAccess.h"
#include "ui/CursorManager.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "world/Unit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr int32_t kFiguresPerPortrait = 5;
constexpr int32_t kFacesPerTexture = 4;
constexpr int32_t kFaceSide = 128;
constexpr int32_t kTextureSide = 256;
// The first action of the select keys, and the one past the last.
constexpr int32_t kFirstSelectAction = 55;
constexpr int32_t kEndSelectAction = 58;
// Portraits repeat their columns after six.
constexpr int32_t kColumnsPerRow = 6;

// Counted from 1 because figure 0 is the marker. The mana bar of portrait 2 is figure 5 * 2 + 3 =
// 13. AddPortrait has to add its figures in this order.
enum EPart : int32_t { kFace = 1, kHealthBar = 2, kManaBar = 3, kFrame = 4, kFlash = 5 };

CQuaternion Turn(float x, float y, float z, float angle) {
    return CQuaternion::FromAxisAngle({x, y, z}, angle);
}

CQuaternion Product(const CQuaternion& a, const CQuaternion& b) {
    CQuaternion out;
    CQuaternion::Multiply(out, a, b);
    return out;
}

CQuaternion SelectedTilt() {
    // A seventh of a right angle, about 12.9 degrees, against the direction of the base turn.
    return Turn(-1.0f, 0.0f, 0.0f, kPi / 2.0f * 0.14285715f);
}

// A draw of the global generator as a fraction of 2^32.
float RandomFraction() {
    // The largest draws round up to exactly 1.0 as a float, so both ends of the range can occur.
    return static_cast<float>(static_cast<double>(GetIsaacRandom().Next()) / 4294967296.0);
}

// Cuts a bar at the fraction r of its length: its right corners move in, and
// their texture column with them, so the picture is cut off, not squeezed.
void CutBar(CI3DFigure* bar, float r, float top, float bottom) {
    if (bar == nullptr || bar->ownPositions.GetSize() < 1 || bar->ownTexCoords.GetSize() < 4)
        return;
    SPositionBlock& block = bar->ownPositions[0];
    // The quad runs from -0.5 to 0.5 and its artwork from texel 9 to 73. At r = 0.25 the right
    // edge moves to -0.25 and the column to 64 * 0.25 + 9 = 25, so picture and shape are cut at
    // the same place.
    block.x[2] = r - 0.5f;
    block.x[3] = r - 0.5f;
    const float texel = 64.0f * r + 9.0f;
    bar->ownTexCoords[2] = TexelToTexCoord(texel, top);
    bar->ownTexCoords[3] = TexelToTexCoord(texel, bottom);
}

// The format must take two strings and then an integer, in that order; the result is cut at 255
// characters.
std::string Format(const char* format, const std::string& a, const std::string& b, int32_t n) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, a.c_str(), b.c_str(), n);
    return buffer;
}

} // namespace

CPortraitBar::CPortraitBar(CInterface3D& root, CBattleScreen& battleScreen)
    : CInterfaceWindow(root, battleScreen.GetResources()), owner(battleScreen) {
    SetRect(kBarRect);
    MakeMarker();
}

CPortraitBar::~CPortraitBar() = default;

// Has to be the first figure added after RemoveAllFigures: GetPortraitFigure counts from figure 1,
// and Advance moves figure 0 as the marker.
void CPortraitBar::MakeMarker() {
    if (CI3DFigure* marker = AddFigure(nullptr)) {
        marker->SetTexture(owner.GetHudTexture());
        marker->SetQuad(10.0f, 80.0f, 0.0f, 0.0f, 20.0f, 20.0f, 34.0f, 150.0f, 54.0f, 170.0f);
        marker->visible = 0;
    }
}

bool CPortraitBar::NetworkGame() const {
    return GetGame().IsNetworkGame();
}

std::string CPortraitBar::GenderLetter(const std::string& modelName) {
    if (modelName == "unhuma")
        return "m";
    if (modelName == "unhufe")
        return "f";
    // No face set of its own: the letter stays empty rather than borrowing the previous portrait's.
    return {};
}

// The limits themselves belong to the middle part: exactly 0.2 or 0.8 gives "me".
const char* CPortraitBar::BodyPart(float bodyValue) {
    if (bodyValue < 0.2f)
        return "th";
    if (bodyValue > 0.8f)
        return "fa";
    return "me";
}

// Returns null for a negative index or a place past the last figure, so callers test the result
// instead of checking the portrait count first.
CI3DFigure* CPortraitBar::GetPortraitFigure(int32_t index, int32_t part) const {
    const auto at = static_cast<size_t>(kFiguresPerPortrait * index + part);
    if (index < 0 || at >= GetFigures().size())
        return nullptr;
    return GetFigures()[at];
}

// Null for a greyed portrait, which has no unit behind it. Both lists are checked because the unit
// list can change between a Rebuild and a click.
CUnit* CPortraitBar::PortraitUnit(int32_t index) const {
    const std::vector<CUnit*>& units = owner.GetUnitList();
    if (index < 0 || static_cast<size_t>(index) >= units.size() || static_cast<size_t>(index) >= records.size() ||
        records[static_cast<size_t>(index)].greyed != 0)
        return nullptr;
    return units[static_cast<size_t>(index)];
}

void CPortraitBar::Rebuild(int32_t enlargeFirst) {
    // The figures go before the face textures they are drawn with.
    RemoveAllFigures();
    RemoveAllHotSpots();
    // Only the HUD artwork stays; the face textures go with their portraits.
    for (CTexture* faces : faceTextures)
        RemoveTexture(faces);
    faceTextures.clear();
    MakeMarker();
    portraitCount = 0;
    records.clear();

    const bool networked = NetworkGame();
    const std::vector<CUnit*>& units = owner.GetUnitList();
    for (size_t i = 0; i < units.size(); ++i) {
        CUnit* unit = units[i];
        const float body = unit->morphParams[1];
        const SUnitPrototype* prototype = unit->GetPrototype();
        const int32_t head = prototype != nullptr ? prototype->headNumber : 0;
        const int32_t face = prototype != nullptr ? prototype->faceNumber : 0;
        // Model "unhuma" with body value 0.5 and head 2 gives "infaunhumame3face"; at body value
        // 0.1 the middle becomes "th".
        const std::string figureName = Format("infa%s%s%dface", unit->modelName, BodyPart(body), head + 1);
        char faceName[64];
        std::snprintf(faceName, sizeof faceName, "face%s%02d", GenderLetter(unit->modelName).c_str(), face);
        AddPortrait(figureName, faceName, enlargeFirst, false);
        const auto index = static_cast<int32_t>(i);
        // Needs the record and frame that AddPortrait has just made, so it can't move above that
        // call.
        if ((unit->flags & CBattleScreen::kSelectedFlag) != 0)
            SetSelectedLook(index, true);

        SPortrait& record = records.back();
        record.flash = 0.0f;
        // Starting from the present health keeps the first Advance from taking old wounds for a
        // new hit.
        record.lastHealth = unit->vitals.health;
        record.faceImageName = faceName;
        record.faceType = kFaceBase;
        // The name is kept in two halves around the body part, so Advance can swap that part when
        // the unit's body value changes.
        record.figurePrefix = "infa" + unit->modelName;
        record.figureSuffix = std::to_string(head + 1) + "face";
        record.bodyValue = body;
        record.playerNumber = -1;

        // The first three units get the select actions 55 to 57 on their tooltips. Unit 3 would be
        // action 58, the end mark, and gets 0, as do all units in a network game.
        const int32_t action = kFirstSelectAction + index;
        GetHotSpot(i).SetTooltipText(owner.GetUnitDisplayName(unit), 1,
                                     action < kEndSelectAction && !networked ? action : 0);
    }

    CSessionClient* session = GetSessionClient();
    if (!networked || session == nullptr)
        return;
    for (const CRefPtr<CSessionPlayer>& held : session->GetPlayers()) {
        if (!held || held->IsDead())
            continue;
        const CSessionPlayer& player = *held;
        if (player.status == 0 && player.heroUnitKey >= 0 &&
            GetResources().GetObjectByKey(player.heroUnitKey) != nullptr)
            continue; // that hero is in the unit list
        const CUnitDatabase& database = GetUnitDatabase();
        const SUnitPrototype* prototype = database.FindPrototype(player.figure);
        const SUnitModel* model = prototype != nullptr ? database.GetModel(prototype->modelIndex) : nullptr;
        const std::string modelName = model != nullptr ? model->name : std::string();
        const int32_t head = prototype != nullptr ? prototype->headNumber : 0;
        const int32_t face = prototype != nullptr ? prototype->faceNumber : 0;
        char faceName[64];
        std::snprintf(faceName, sizeof faceName, "face%s%02d", GenderLetter(modelName).c_str(), face);
        // No unit supplies a body value here, so the middle part is fixed. Advance stops at the
        // unit count and leaves these portraits as they are built.
        AddPortrait(Format("infa%s%s%dface", modelName, "me", head + 1), faceName, enlargeFirst, true);
        SPortrait& record = records.back();
        record.flash = 0.0f;
        record.lastHealth = 0;
        record.faceImageName = faceName;
        record.faceType = kFaceBase;
        // PickedPlayer returns this number for a greyed portrait; the portraits of units hold -1
        // and are looked up by hero key.
        record.playerNumber = player.sessionPlayerId;
        GetHotSpot(records.size() - 1).SetTooltipText(player.name, 1, 0);
    }
}

// Appends one record, one hot spot and the figures in the order of EPart. It leaves the name,
// health and player fields of the record for Rebuild to fill in.
void CPortraitBar::AddPortrait(const std::string& figureName, const std::string& faceImageName, int32_t enlargeFirst,
                               bool greyed) {
    const int32_t k = portraitCount;
    const int32_t c = k % kColumnsPerRow;
    const int32_t corner = k % kFacesPerTexture;
    const int32_t cornerX = (corner % 2) * kFaceSide;
    const int32_t cornerY = (corner / 2) * kFaceSide;

    // A new texture starts with portraits 0, 4, 8 and so on, which lets SetFaceImage find it as
    // index / 4.
    if (corner == 0)
        faceTextures.push_back(CreateTexture(kTextureSide, kTextureSide, CTextureManager::kKindBlank1555));
    CTexture* faces = faceTextures.empty() ? nullptr : faceTextures.back();
    if (faces != nullptr)
        LoadImageToTexture(faces, faceImageName, kFaceSide, kFaceSide, kFaceSide, kFaceSide, cornerX, cornerY);

    SPortrait record;
    record.greyed = greyed ? 1 : 0;

    int32_t x = 0;
    int32_t w = 0;
    if (NetworkGame()) {
        const CSessionClient* session = GetSessionClient();
        const auto m = static_cast<int32_t>(session != nullptr ? session->GetPlayers().size() : 0);
        const int32_t w0 = enlargeFirst != 0 ? 56 : 40;
        // Centres the row on x 400 with a first portrait that may be wider. Three players with a
        // 56 wide first one: 400 - (120 + 16) / 2 = 332, then 388 and 428, ending at 468.
        const int32_t x0 = 400 - (40 * m + w0 - 40) / 2;
        x = c == 0 ? x0 : x0 + w0 + 40 * (c - 1);
        w = c == 0 ? w0 : 40;
    } else {
        const auto n = static_cast<int32_t>(owner.GetUnitList().size());
        w = 56;
        // Centres equal columns on x 400: three units start at 316, 372 and 428 and end at 484.
        x = 400 + 56 * c - 28 * n;
    }
    const int32_t r = x + w;
    record.left = x;
    record.right = r;
    const auto fx = static_cast<float>(x);
    const auto fr = static_cast<float>(r);

    CI3DFigure* face = AddFigure(figureName.c_str());
    if (face != nullptr) {
        face->SetScreenPosition((fx + fr) / 2.0f, 548.0f, 7.0f);
        face->SetScale(w >= 50 ? 0.3f : 0.22f);
        // The head figure needs half a turn about x to stand right in the bar. Advance builds tilt
        // and motion on top of this, so it is kept in the record.
        record.baseOrientation = Turn(1.0f, 0.0f, 0.0f, kPi);
        face->localOrientation = record.baseOrientation;
    } else {
        // No head figure in the library: the flat face picture.
        face = AddFigure(nullptr);
        if (face != nullptr)
            face->SetQuad(7.0f, 100.0f, fx, 510.0f, fr, 580.0f, 0.0f, 0.0f, 128.0f, 128.0f);
        // The flat picture is placed as it should appear, so its base is no turn at all.
        record.baseOrientation = CQuaternion{};
    }
    // Starts at rest in the base pose; a tilt set later by SetSelectedLook is then eased in by
    // Advance.
    record.currentOrientation = record.baseOrientation;
    record.headMotion = kHeadIdle;
    if (face != nullptr) {
        if (greyed)
            face->colour[0] = face->colour[1] = face->colour[2] = 0.5f;
        face->textureOffsetU = static_cast<float>(cornerX) / 256.0f;
        face->textureOffsetV = static_cast<float>(cornerY + kFaceSide) / 256.0f;
        face->SetTexture(faces);
    }

    CTexture* hud = owner.GetHudTexture();
    // The bar is inset 3 on both sides, so a 56 wide portrait has a bar of 50. With its own width
    // as the base, the quad's corners lie at -0.5 and 0.5, as CutBar expects.
    const float barBase = fr - fx - 6.0f;
    CI3DFigure* health = AddFigure(nullptr);
    if (health != nullptr) {
        // The texel columns 9 to 73 must agree with CutBar, and the rows 9 to 22 with the call in
        // Advance; the mana bar below does the same with rows 35 to 48.
        health->SetQuad(7.0f, barBase, fx + 3.0f, 587.0f, fr - 3.0f, 592.0f, 9.0f, 9.0f, 73.0f, 22.0f);
        health->SetTexture(hud);
        health->visible = greyed ? 0 : 1;
    }
    CI3DFigure* mana = AddFigure(nullptr);
    if (mana != nullptr) {
        mana->SetQuad(7.0f, barBase, fx + 3.0f, 592.0f, fr - 3.0f, 597.0f, 9.0f, 35.0f, 73.0f, 48.0f);
        mana->SetTexture(hud);
        mana->visible = greyed ? 0 : 1;
    }
    CI3DFigure* frame = AddFigure(nullptr);
    if (frame != nullptr) {
        frame->SetFrame(20.0f, 80.0f, fx, 510.0f, fr, 600.0f, 3.0f, 27.0f, 96.0f, 90.0f, 101.0f);
        frame->SetTexture(hud);
        frame->visible = 0;
    }
    CI3DFigure* flash = AddFigure(nullptr);
    if (flash != nullptr) {
        flash->SetQuad(22.0f, 80.0f, fx, 510.0f, fr, 600.0f, 0.0f, 0.0f, 256.0f, 256.0f);
        // Without a texture and with constant colours, the quad shows just the colour that Advance
        // writes to constantDiffuse.
        flash->SetTexture(nullptr);
        flash->flags |= CFigure::FlagConstantColours;
        flash->visible = 0;
    }

    record.tilt = CQuaternion{};
    records.push_back(record);
    portraitCount = k + 1;
    AddHotSpot().SetRect(x, 510, r, 600);
}

// Overwrites this portrait's quarter of the shared texture, leaving the other three faces alone.
// Index 5 means texture 1, corner 1.
void CPortraitBar::SetFaceImage(int32_t index, int32_t faceType) {
    if (index < 0 || static_cast<size_t>(index) >= records.size())
        return;
    const auto textureIndex = static_cast<size_t>(index / kFacesPerTexture);
    if (textureIndex >= faceTextures.size() || faceTextures[textureIndex] == nullptr)
        return;
    CTexture* faces = faceTextures[textureIndex];
    const int32_t corner = index % kFacesPerTexture;
    const int32_t cornerX = (corner % 2) * kFaceSide;
    const int32_t cornerY = (corner / 2) * kFaceSide;
    const std::string& base = records[static_cast<size_t>(index)].faceImageName;
    // Types 2 and 3 take "c" and "b", not alphabetical order; other values mean the plain face.
    const char* suffix = faceType == 1 ? "a" : faceType == 2 ? "c" : faceType == 3 ? "b" : "";
    // If the variant can't be loaded the plain face is put back, so the corner doesn't keep the
    // previous expression.
    if (!LoadImageToTexture(faces, base + suffix, kFaceSide, kFaceSide, kFaceSide, kFaceSide, cornerX, cornerY))
        LoadImageToTexture(faces, base, kFaceSide, kFaceSide, kFaceSide, kFaceSide, cornerX, cornerY);
}

void CPortraitBar::SetSelectedLook(int32_t index, bool selected) {
    if (index < 0 || static_cast<size_t>(index) >= records.size())
        return;
    if (CI3DFigure* frame = GetPortraitFigure(index, kFrame))
        frame->visible = selected ? 1 : 0;
    // Sets the target pose; the head turns towards it over the next Advance calls, while the frame
    // changes at once.
    records[static_cast<size_t>(index)].tilt = selected ? SelectedTilt() : CQuaternion{};
}

void CPortraitBar::StartPortraitAnimation(int32_t index, int32_t channel, int32_t animation, float delay) {
    if (index < 0 || static_cast<size_t>(index) >= records.size())
        return;
    SPortrait& record = records[static_cast<size_t>(index)];
    if (channel == kHeadChannel) {
        record.headMotion = animation;
        // The clock starts at the delay and a motion plays from zero on, so -0.5 holds it back
        // half a second. The face channel ignores the delay.
        record.headMotionTime = delay;
    } else if (channel == kFaceChannel) {
        record.faceAnimation = animation;
        record.faceAnimationTime = 0.0f;
    }
}

void CPortraitBar::Update() {
    // Milliseconds become seconds. While paused the step is 0: bars and marker still follow the
    // units, but flashes, timers and head turns stand still.
    const float dt =
        CWorldAccess::IsClientPaused() != 0 ? 0.0f : static_cast<float>(GetVisualizator().GetFrameTime()) / 1000.0f;
    Advance(dt);
}

void CPortraitBar::Advance(float dt) {
    // Hidden first and shown again below if the marked unit is found, so it disappears when that
    // unit leaves the list.
    if (!GetFigures().empty())
        GetFigures()[0]->visible = 0;
    const std::vector<CUnit*>& units = owner.GetUnitList();
    if (units.empty())
        return;
    // Unit portraits come first in the records, so this bound keeps the loop off the greyed ones
    // and off units added since the last Rebuild.
    const size_t count = std::min(units.size(), static_cast<size_t>(portraitCount));
    for (size_t i = 0; i < count; ++i) {
        CUnit* unit = units[i];
        SPortrait& record = records[i];
        const auto index = static_cast<int32_t>(i);
        const CUnitVitalsPacked& vitals = unit->vitals;

        // Health is signed and may drop below zero, which counts as an empty bar; a maximum of
        // zero also gives an empty bar and avoids the division.
        const float health = vitals.maxHealth > 0 ? static_cast<float>(std::max<int16_t>(vitals.health, 0)) /
                                                        static_cast<float>(vitals.maxHealth)
                                                  : 0.0f;
        CutBar(GetPortraitFigure(index, kHealthBar), health, 9.0f, 22.0f);
        // Mana is read as unsigned, so a stored value above 32767 does not turn negative.
        const auto mana = static_cast<uint16_t>(vitals.mana);
        const auto maxMana = static_cast<uint16_t>(vitals.maxMana);
        const float manaShare = maxMana > 0 ? static_cast<float>(mana) / static_cast<float>(maxMana) : 0.0f;
        CutBar(GetPortraitFigure(index, kManaBar), manaShare, 35.0f, 48.0f);

        // A hit: health below what was seen last frame. Every frame's value is
        // kept, so a loss after healing flashes again.
        const int32_t shown = std::max<int32_t>(vitals.health, 0);
        if (record.lastHealth > shown) {
            record.flash = 1.0f;
            record.faceAnimation = kFaceHit;
            record.faceAnimationTime = 0.0f;
        } else if (record.flash > 0.0f) {
            record.flash = std::max(record.flash - dt, 0.0f);
        }
        record.lastHealth = shown;

        if (CI3DFigure* flash = GetPortraitFigure(index, kFlash)) {
            if (record.flash > 0.0f) {
                flash->visible = 1;
                // The top byte is the opacity over plain red: 200 right after a hit, 100 half a
                // second later, and gone after one second.
                flash->constantDiffuse = (static_cast<uint32_t>(record.flash * 200.0f) << 24) | 0xFF0000u;
            } else {
                flash->visible = 0;
            }
        }

        if (record.faceAnimation != 0) {
            record.faceAnimationTime += dt;
            // A hit face lasts 2 seconds and other expressions 4, after which the face follows the
            // mana again.
            const float length = record.faceAnimation == kFaceHit ? 2.0f : 4.0f;
            if (record.faceAnimationTime > length)
                record.faceAnimation = 0;
        }
        // A running animation's number is used directly as the face type, so both sets of
        // constants must share their numbering.
        int32_t faceType = record.faceAnimation;
        // Mana below a quarter looks tired: with a maximum of 100 that is 24 or less. A unit
        // without mana looks tired too.
        if (faceType == 0)
            faceType = maxMana == 0 || mana < maxMana / 4.0f ? kFaceTired : kFaceBase;
        // Loading an image is left to real changes, not repeated on each frame.
        if (faceType != record.faceType) {
            record.faceType = faceType;
            SetFaceImage(index, faceType);
        }

        const float body = unit->morphParams[1];
        // Reacts to any change of the value, even inside one band: from 0.3 to 0.5 the same figure
        // name is asked for again.
        if (body != record.bodyValue) {
            record.bodyValue = body;
            if (CI3DFigure* face = GetPortraitFigure(index, kFace))
                ReplaceFigure(face, record.figurePrefix + BodyPart(body) + record.figureSuffix);
        }

        // The chance is a third of the step, so an idle head glances aside about every three
        // seconds whatever the frame rate. The test of dt comes before the draw, so a pause takes
        // no number from the global generator.
        if (record.headMotion == kHeadIdle && dt > 0.0f && RandomFraction() < dt * 0.33333334f) {
            record.headMotionTime = -0.3f * RandomFraction();
            record.headMotion = kHeadLook;
            // Both angles lie within 7.5 degrees of straight ahead; the start is put off by up to
            // 0.3 seconds and the speed lies between 1 and 3.
            const float a = (2.0f * RandomFraction() - 1.0f) * kPi / 24.0f;
            const float b = (2.0f * RandomFraction() - 1.0f) * kPi / 24.0f;
            record.lookTarget = Product(Turn(1.0f, 0.0f, 0.0f, b), Turn(0.0f, 1.0f, 0.0f, a));
            record.lookSpeed = 1.0f + 2.0f * RandomFraction();
        }

        CQuaternion motion;
        if (record.headMotion != kHeadIdle) {
            record.headMotionTime += dt;
            const float t = record.headMotionTime;
            if (t >= 0.0f) {
                switch (record.headMotion) {
                case kHeadNod:
                    // Half a sine wave: about 0.63 seconds out to 9 degrees and back to zero, so
                    // the head ends where it began.
                    if (t < kPi * 0.2f)
                        motion = Turn(1.0f, 0.0f, 0.0f, std::sin(5.0f * t) * kPi / 20.0f);
                    else
                        record.headMotion = kHeadIdle;
                    break;
                case kHeadShake:
                    // A full wave, about 1.26 seconds, swings to both sides before returning to
                    // zero.
                    if (t < 2.0f * kPi * 0.2f)
                        motion = Turn(0.0f, 1.0f, 0.0f, std::sin(5.0f * t) * kPi / 20.0f);
                    else
                        record.headMotion = kHeadIdle;
                    break;
                case kHeadLook:
                    // The weight goes 0, 1, 0 over one cosine period. At speed 2 the head reaches
                    // the target after 1.57 seconds and is back after 3.14.
                    if (t < 2.0f * kPi / record.lookSpeed)
                        motion = CQuaternion::Slerp(CQuaternion{}, record.lookTarget,
                                                    0.5f - 0.5f * std::cos(t * record.lookSpeed));
                    else
                        record.headMotion = kHeadIdle;
                    break;
                default:
                    record.headMotion = kHeadIdle;
                    break;
                }
            }
        }

        const CQuaternion goal = Product(record.baseOrientation, record.tilt);
        // Covers a share of the remaining way: a step of 0.1 seconds turns a fifth of it. From
        // half a second on the share would reach 1 or more, so the goal is taken directly.
        record.currentOrientation = dt < 0.5f ? CQuaternion::Slerp(record.currentOrientation, goal, 2.0f * dt) : goal;
        // The motion is laid over the eased pose for this frame and not stored, so nods and
        // glances don't add up in currentOrientation.
        if (CI3DFigure* face = GetPortraitFigure(index, kFace))
            face->localOrientation =
                record.headMotion != kHeadIdle ? Product(record.currentOrientation, motion) : record.currentOrientation;

        if (unit->GetKey() == markedKey && !GetFigures().empty()) {
            // The frame serves as the anchor even while hidden, since its position is that of the
            // portrait; the marker sits 60 above it.
            if (CI3DFigure* frame = GetPortraitFigure(index, kFrame)) {
                const CVector3 at = frame->GetScreenPosition();
                GetFigures()[0]->SetScreenPosition(at.x, at.y - 60.0f, 10.0f);
                GetFigures()[0]->visible = 1;
            }
        }
    }
}

// The index must already be checked against the portrait count, as the record is read without a
// test. Returns -1 if no living player owns the unit.
int32_t CPortraitBar::PickedPlayer(int32_t index) const {
    const SPortrait& record = records[static_cast<size_t>(index)];
    if (record.greyed != 0)
        return record.playerNumber;
    const CUnit* unit = PortraitUnit(index);
    const CSessionClient* session = GetSessionClient();
    if (unit == nullptr || session == nullptr)
        return -1;
    for (const CRefPtr<CSessionPlayer>& player : session->GetPlayers())
        if (player && !player->IsDead() && player->heroUnitKey == unit->GetKey())
            return player->sessionPlayerId;
    return -1;
}

void CPortraitBar::OnLButtonDown(int32_t /*keys*/, int32_t x, int32_t y) {
    const int32_t spot = HotSpotAt(x, y);
    const int32_t pickMode = owner.GetPickMode();
    if (pickMode != CBattleScreen::kPickNone) {
        // A click beside the portraits leaves the pick mode on, so the host can try again.
        if (spot < 0 || spot >= portraitCount)
            return;
        // A unit no player owns names nobody: the host's command would carry -1.
        const int32_t player = PickedPlayer(spot);
        CSessionClient* session = GetSessionClient();
        if (player < 0 || session == nullptr)
            return;
        session->SendCommand(pickMode == CBattleScreen::kPickKick ? kKickCommand : kBanCommand, std::to_string(player));
        owner.SetPlayerPickMode(CBattleScreen::kPickNone);
        return;
    }
    if (spot < 0)
        return;
    handled = 1;
    // A unit portrait captures the mouse so that the release comes back here; the click itself
    // happens in OnLButtonUp. Greyed portraits take the press and do nothing more.
    if (PortraitUnit(spot) != nullptr)
        interfaceRoot->SetCapturedHandler(this);
}

void CPortraitBar::OnLButtonUp(int32_t /*keys*/, int32_t x, int32_t y) {
    if (owner.GetPickMode() != CBattleScreen::kPickNone || interfaceRoot->GetCapturedHandler() != this)
        return;
    // Released before the hot spot is tested, so letting go outside the bar doesn't leave the
    // mouse captured.
    interfaceRoot->SetCapturedHandler(nullptr);
    const int32_t spot = HotSpotAt(x, y);
    if (spot < 0)
        return;
    handled = 1;
    // The unit under the release counts, which may be another one than the unit pressed.
    if (CUnit* unit = PortraitUnit(spot))
        owner.ClickWorld(unit, 0, 0);
}

void CPortraitBar::OnMouseMove(int32_t /*keys*/, int32_t x, int32_t y) {
    const int32_t spot = HotSpotAt(x, y);
    if (owner.GetPickMode() != CBattleScreen::kPickNone) {
        if (spot >= 0 && spot < portraitCount)
            GetCursorManager().SelectCursor(0);
        return;
    }
    if (spot < 0)
        return;
    handled = 1;
    // Pointing at a portrait picks the cursor as if the pointer were on the unit itself.
    if (CUnit* unit = PortraitUnit(spot))
        owner.UpdateCursor(unit, 0, 0);
}
