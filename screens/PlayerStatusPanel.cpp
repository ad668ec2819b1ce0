/*
 * Keeps a column of portrait and text for the session's living players and turns clicks on it into
 * exchange offers or host commands. Refresh fills the player list and adds a figure and a hot spot
 * per entry in the same order, so entry k, hot spot k and the k-th column from the right belong
 * together. Update redraws the text from that list, and the mouse handlers use the hot spot number
 * as an index into it. A player who joins or leaves therefore changes the columns at the next
 * Refresh, not in Update.
 */
#include "screens/PlayerStatusPanel.h"

#include "core/TextManager.h"
#include "net/SessionClient.h"
#include "net/SessionMessages.h"
#include "render/TextureManager.h"
#include "rules/UnitDatabase.h"
#include "server/WorldAccess.h"
#include "client/WorldClient.h"
#include "ui/CursorManager.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "ui/I3DSurface.h"
#include "ui/InterfaceScreen.h"

#include <cstdio>
#include <numbers>

namespace {

constexpr uint32_t kSurfaceFlags = 5;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr int32_t kFont = 0;
constexpr uint32_t kCentred = 1;
constexpr int32_t kLineHeight = 15;
// The portrait figure's place, size and turn.
constexpr float kPortraitY = 32.0f;
constexpr float kPortraitDepth = 7.0f;
constexpr float kPortraitScale = 0.3f;
// 1.05 times pi is 189 degrees: half a turn about the x axis and 9 degrees more.
constexpr float kPortraitTurn = std::numbers::pi_v<float> * 1.05f;
constexpr int32_t kPortraitSpotBottom = 80;
constexpr int32_t kFlatPortraitBottom = 60;

std::string GenderLetter(const std::string& modelName) {
    if (modelName == "unhuma")
        return "m";
    if (modelName == "unhufe")
        return "f";
    // Other models get no letter, so face 7 is then looked up as "face07" instead of "facem07".
    return {};
}

} // namespace

CPlayerStatusPanel::CPlayerStatusPanel(CInterface3D& root, CWorldClient& world) : CInterfaceWindow(root, world) {
    rect = kArea;
    // The order matters to Update: 0 to 3 are indexed by player state, 4 marks the own offer and 5
    // an offer from the other side.
    static constexpr const char* kKeys[6] = {"kwd_status_zone",    "kwd_status_base",   "kwd_status_camp",
                                             "kwd_status_connect", "kwd_exch_we_offer", "kwd_exch_they_offer"};
    CTextManager* textManager = world.GetTexts();
    for (size_t i = 0; i < texts.size(); ++i)
        if (textManager == nullptr || !textManager->GetString(kKeys[i], texts[i]))
            texts[i].clear();
    // This becomes surface 0, which Update fetches by number. Refresh removes figures, hot spots
    // and textures but leaves it in place.
    AddSurface(std::make_unique<CI3DSurface>(root, kTextArea.left, kTextArea.top, kTextArea.right, kTextArea.bottom,
                                             kSurfaceFlags, true));
}

CPlayerStatusPanel::~CPlayerStatusPanel() = default;

CSessionClient* CPlayerStatusPanel::Session() const {
    // A given source has the last word: if it returns null, the panel works without a session and
    // does not fall back to the global client.
    return sessionSource ? sessionSource() : GetSessionClient();
}

int32_t CPlayerStatusPanel::PickMode() const {
    if (pickModeSource)
        return pickModeSource();
    return 0;
}

void CPlayerStatusPanel::LeaveForExchange() {
    CWorldAccess::LeaveZone(static_cast<int32_t>(EScreenId::Exchange));
}

void CPlayerStatusPanel::Refresh() {
    // Everything old goes before the first return, so without a living own player the panel ends
    // up empty.
    RemoveAllFigures();
    RemoveAllHotSpots();
    RemoveAllTextures();
    portraitCount = 0;
    players.clear();
    lines.clear();
    const CSessionClient* session = Session();
    const CSessionPlayer* own = session != nullptr ? session->GetOwnPlayer() : nullptr;
    if (own == nullptr || own->IsDead())
        return;
    for (const CRefPtr<CSessionPlayer>& player : session->GetPlayers()) {
        if (!player || player->IsDead())
            continue;
        // The own player goes to the front wherever the session lists them; OnLButtonDown relies
        // on entry 0 being the own player.
        if (player.Get() == own)
            players.insert(players.begin(), player);
        else
            players.push_back(player);
    }
    const CUnitDatabase& database = GetUnitDatabase();
    for (const CRefPtr<CSessionPlayer>& player : players) {
        const SUnitPrototype* prototype = database.FindPrototype(player->figure);
        const SUnitModel* model = prototype != nullptr ? database.GetModel(prototype->modelIndex) : nullptr;
        const std::string modelName = model != nullptr ? model->name : std::string();
        const int32_t head = prototype != nullptr ? prototype->headNumber : 0;
        const int32_t face = prototype != nullptr ? prototype->faceNumber : 0;
        char faceName[64];
        std::snprintf(faceName, sizeof faceName, "face%s%02d", GenderLetter(modelName).c_str(), face);
        // The head number is counted from one in the name: model "unhuma" with head 2 gives
        // "infaunhumame3face". An unknown prototype falls back to head 0, face 0 and an empty
        // model name.
        AddPortrait("infa" + modelName + "me" + std::to_string(head + 1) + "face", faceName, player->name);
    }
}

void CPlayerStatusPanel::AddPortrait(const std::string& figureName, const std::string& faceName,
                                     const std::string& tooltip) {
    const int32_t i = portraitCount;
    // Columns run leftwards: portrait 0 starts at 744 and portrait 5 at 744 - 280 = 464, the
    // panel's left edge.
    const int32_t column = kFirstColumn - kColumnWidth * i;
    // Four faces share a 256 by 256 texture. Portrait 5 takes corner 1 of the second one, at x
    // 128, y 0.
    const int32_t corner = i % kFacesPerTexture;
    const int32_t cornerX = (corner % 2) * kFaceSide;
    const int32_t cornerY = (corner / 2) * kFaceSide;
    if (corner == 0)
        CreateTexture(256, 256, CTextureManager::kKindBlank1555);
    CTexture* faces = GetTextures().empty() ? nullptr : GetTextures().back();
    if (faces != nullptr)
        LoadImageToTexture(faces, faceName, kFaceSide, kFaceSide, kFaceSide, kFaceSide, cornerX, cornerY);
    CI3DFigure* figure = AddFigure(figureName.c_str());
    if (figure != nullptr) {
        figure->SetScreenPosition(static_cast<float>(column + kColumnWidth / 2), kPortraitY, kPortraitDepth);
        figure->SetScale(kPortraitScale);
        figure->localOrientation = CQuaternion::FromAxisAngle({1.0f, 0.0f, 0.0f}, kPortraitTurn);
    } else {
        // Without a head figure of that name a flat picture fills the column instead, so the
        // player still gets a portrait.
        figure = AddFigure(nullptr);
        if (figure != nullptr)
            figure->SetQuad(kPortraitDepth, 100.0f, static_cast<float>(column), 0.0f,
                            static_cast<float>(column + kColumnWidth), static_cast<float>(kFlatPortraitBottom), 0.0f,
                            0.0f, 128.0f, 128.0f);
    }
    if (figure != nullptr) {
        // The offsets move the figure's texture coordinates to this portrait's corner; corner 3
        // gives U 0.5 and V 1.0.
        figure->textureOffsetU = static_cast<float>(cornerX) / 256.0f;
        figure->textureOffsetV = static_cast<float>(cornerY + kFaceSide) / 256.0f;
        figure->SetTexture(faces);
    }
    ++portraitCount;
    // Added even when no figure could be made, because the hot spot numbers must keep step with
    // the player list.
    CHotSpot& spot = AddHotSpot();
    spot.SetRect(column, 0, column + kColumnWidth, kPortraitSpotBottom);
    spot.SetTooltipText(tooltip, 1, 0);
}

void CPlayerStatusPanel::Update() {
    CSessionClient* session = Session();
    if (session != nullptr && session->GetExchange() != nullptr) {
        // The flag makes this a single request while the exchange lasts, although Update runs
        // again and again. It is cleared once the exchange is gone, so the next one can ask anew.
        if (!leftForExchange) {
            leftForExchange = true;
            LeaveForExchange();
        }
        return;
    }
    leftForExchange = false;
    CI3DSurface* surface = GetSurface(0);
    surface->Clear();
    lines.assign(players.size(), {});
    const CSessionExchangeOffer* ownOffer = session != nullptr ? session->GetOwnOffer() : nullptr;
    for (size_t k = 0; k < players.size(); ++k) {
        const CSessionPlayer* player = players[k].Get();
        // A player who died since the last Refresh leaves a blank column; the others keep their
        // places and still match their portraits.
        if (player == nullptr || player->IsDead())
            continue;
        // Measured inside the surface, which is 336 wide: k = 0 gives 280, which is 744 on the
        // screen, right under the first portrait.
        const int32_t x = (kTextArea.right - kTextArea.left) - kColumnWidth - kColumnWidth * static_cast<int32_t>(k);
        const int32_t state = player->status;
        // States 3 and 4 share the fourth text; a state outside 0 to 4 leaves the line empty.
        if (state >= 0 && state < kStateCount)
            lines[k][0] = texts[static_cast<size_t>(std::min(state, 3))];
        if (ownOffer != nullptr && ownOffer->to.Get() == player)
            lines[k][1] = texts[4];
        // Runs after the own offer's check and writes the same line, so an offer from this player
        // replaces the text of an offer to them.
        if (session != nullptr)
            for (const CRefPtr<CSessionExchangeOffer>& offer : session->GetOffers())
                if (offer && !offer->IsDead() && offer->from.Get() == player)
                    lines[k][1] = texts[5];
        if (!lines[k][0].empty())
            surface->DrawText(lines[k][0], {x, 0, x + kColumnWidth, kLineHeight}, kFont, kWhite, kCentred, true);
        if (!lines[k][1].empty())
            surface->DrawText(lines[k][1], {x, kLineHeight, x + kColumnWidth, 2 * kLineHeight}, kFont, kWhite,
                              kCentred, true);
    }
}

void CPlayerStatusPanel::OnLButtonDown(int32_t /*keys*/, int32_t x, int32_t y) {
    const int32_t spot = HotSpotAt(x, y);
    if (spot < 0 || spot >= static_cast<int32_t>(players.size()))
        return;
    handled = 1;
    CSessionClient* session = Session();
    CSessionPlayer* player = players[static_cast<size_t>(spot)].Get();
    if (session == nullptr || player == nullptr || player->IsDead())
        return;
    const int32_t pick = PickMode();
    if (pick == 1 || pick == 2) {
        // The command carries the session's player id as decimal text, not the portrait's number.
        // The reset afterwards ends the pick, so one pick sends one command.
        session->SendCommand(pick == 1 ? kCommandKick : kCommandBan, std::to_string(player->sessionPlayerId));
        if (pickModeReset)
            pickModeReset();
        return;
    }
    interfaceRoot->PlayInterfaceSound(kClickSound, false);
    // The own portrait clicks audibly but starts nothing, as there is no exchange with oneself.
    if (spot == 0)
        return;
    const CSessionExchangeOffer* ownOffer = session->GetOwnOffer();
    // A second click on the same player withdraws the offer. An open offer to somebody else does
    // not count here and leads to StartExchange.
    if (ownOffer != nullptr && ownOffer->to.Get() == player)
        session->EndExchange();
    else
        session->StartExchange(player);
}

void CPlayerStatusPanel::OnMouseMove(int32_t /*keys*/, int32_t x, int32_t y) {
    if (PickMode() != 0 && HotSpotAt(x, y) >= 0)
        GetCursorManager().SelectCursor(static_cast<int32_t>(ECursorId::Default));
}
