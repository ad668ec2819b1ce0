/*
 * Runs a two-sided trade whose offers are held by the session client, while this screen edits the
 * own one and draws both. Clicks move items between the party and the own offer, and the money box
 * is read in Update; either change is sent through UpdateExchangeOffer. The screen ends in one of
 * two ways: OnExchange applies or refuses the completed deal, or Update finds the exchange gone
 * and gives the own items back. Both ways pass through Leave, where the returned flag lets the
 * return to the zone happen once.
 */
#include "screens/ExchangeScreen.h"

#include "app/LogChannel.h"
#include "client/WorldClient.h"
#include "core/TextManager.h"
#include "items/Item.h"
#include "net/SessionClient.h"
#include "net/SessionMessages.h"
#include "screens/CampSlotsPanel.h"
#include "screens/InventoryPanel.h"
#include "screens/PanelHover.h"
#include "screens/MultiInventoryPanel.h"
#include "screens/TradePanel.h"
#include "server/Party.h"
#include "server/WorldAccess.h"
#include "ui/EditBox.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "ui/I3DSurface.h"
#include "ui/InfoPanel.h"

#include <cstdlib>
#include <limits>
#include <memory>

namespace {

constexpr int32_t kKeyBackspace = 8;
constexpr int32_t kKeyEnter = 13;
constexpr int32_t kKeyEscape = 27;

constexpr const char* kTextureName = "campinfo";
constexpr int32_t kTextureKind = 3;
constexpr float kButtonDepth = 3.0f;
constexpr int32_t kTipAccept = 41000;
constexpr int32_t kTipWithdraw = 41001;
constexpr int32_t kTipLeave = 41003;
constexpr int32_t kDividerY = 300;
constexpr uint32_t kSurfaceFlags = 5;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kTitleColour = 0x31B3FF;
constexpr uint32_t kGold = 0x31B3FF;
constexpr int32_t kFont = 1;
constexpr uint32_t kCentred = 1;
constexpr float kGrey = 0.5f;
// The exchange hides the zone it was opened over.
constexpr float kBackdropDepth = 25.0f;
constexpr uint32_t kBackdropColour = 0xFF16120Eu;

// Surfaces: A the party's money and the accept line, B the money offer's
// label, C the partner's money, D the partner's acceptance.
enum ESurface : size_t { kSurfaceA, kSurfaceB, kSurfaceC, kSurfaceD };
// Figures: the three buttons.
enum EFigure : size_t { kFigureAccept, kFigureWithdraw, kFigureLeave };

// A null manager or an unknown key gives an empty string, so a missing text leaves a blank label
// and drawing goes on.
std::string Text(CTextManager* texts, const char* key) {
    std::string text;
    if (texts != nullptr && texts->GetString(key, text))
        return text;
    return {};
}

// Sets the first three colour components and leaves any other as it was.
void Tint(CI3DFigure* figure, float level) {
    if (figure != nullptr)
        figure->colour[0] = figure->colour[1] = figure->colour[2] = level;
}

} // namespace

CExchangeScreen::CExchangeScreen(CInterface3D& root, CWorldClient& world) : CInventoryScreen(root, world) {}

CExchangeScreen::~CExchangeScreen() = default;

// A source set through SetSessionSource wins over the global session. The result may be null, and
// callers ask again each time instead of keeping the pointer.
CSessionClient* CExchangeScreen::Session() const {
    return sessionSource ? sessionSource() : GetSessionClient();
}

CParty* CExchangeScreen::OwnParty() {
    return CWorldAccess::GetParty();
}

void CExchangeScreen::ReturnToZone() {
    CWorldAccess::ReturnToZone();
}

void CExchangeScreen::OnActivate() {
    returned = false;
    refusal.clear();
    AddTexture(kTextureName, kTextureKind);
    // One table feeds both loops below, so hot spot n and figure n belong to the same button. Its
    // row order must match the kSpot constants and EFigure.
    const struct {
        SRect at;
        int32_t tip;
        float left, top, right, bottom;
    } buttons[] = {
        {kAcceptRect, kTipAccept, 165.0f, 172.0f, 205.0f, 212.0f},
        {kWithdrawRect, kTipWithdraw, 165.0f, 214.0f, 205.0f, 254.0f},
        {kLeaveRect, kTipLeave, 125.0f, 224.0f, 165.0f, 254.0f},
    };
    for (const auto& button : buttons) {
        CHotSpot& spot = AddHotSpot();
        spot.SetRect(button.at.left, button.at.top, button.at.right, button.at.bottom);
        spot.SetTooltip(button.tip, 1, 0);
    }
    for (const auto& button : buttons)
        if (CI3DFigure* figure = AddFigure(nullptr))
            figure->SetQuad(kButtonDepth, 100.0f, static_cast<float>(button.at.left), static_cast<float>(button.at.top),
                            static_cast<float>(button.at.right), static_cast<float>(button.at.bottom), button.left,
                            button.top, button.right, button.bottom);
    // Leave stays grey for good: Draw tints only Accept and Withdraw again.
    Tint(GetFigures().size() > kFigureLeave ? GetFigures()[kFigureLeave] : nullptr, kGrey);
    // The band above the panels, where the empty hero strip leaves the zone showing.
    if (CI3DFigure* backdrop = AddFigure(nullptr)) {
        backdrop->SetQuad(kBackdropDepth, 100.0f, 0, 0, 800, 100, 0, 0, 1, 1);
        backdrop->SetUntextured(kBackdropColour);
    }

    if (CCampSlotsPanel* slots = CreateSlotsPanel())
        slots->PlaceDivider(kDividerY);
    // The own offer is cleared before CreatePanels hands its address to the trade panel and before
    // the player can add to it.
    if (CSessionClient* session = Session())
        session->GetOwnExchangeParty().Clear(false, false);
    CreatePanels();
    moneyBox = &MakeControl<CEditBox>(*interfaceRoot, kMoneyBox.left, kMoneyBox.top, kMoneyBox.right,
                                      kMoneyBox.bottom, GetResources());
    // Nine digits reach at most 999,999,999, which fits in 32 bits, so the conversion in Update
    // cannot overflow.
    moneyBox->SetStyle(CEditBox::kClassDigit, true, 1, kMoneyDigits, kWhite, kTitleColour);
    moneyBox->SetText("");
    // Reset after SetText, so that filling the box here is not taken by the first Update for a sum
    // the player typed.
    moneyBox->changed = 0;

    // The surfaces are added from the bottom of the column upwards, in ESurface order; Draw finds
    // them by that index.
    for (const SRect& at : {SRect{0, 410, 200, 450}, SRect{0, 310, 200, 350}, SRect{0, 210, 200, 270},
                            SRect{0, 110, 200, 170}})
        AddSurface(std::make_unique<CI3DSurface>(*interfaceRoot, at.left, at.top, at.right, at.bottom, kSurfaceFlags,
                                                 true));
}

// The party strip needs a party and the trade panel a session. Without them the pointers stay
// null, while the info panel and portrait strip are made in any case.
void CExchangeScreen::CreatePanels() {
    CSessionClient* session = Session();
    CParty* party = OwnParty();
    infoPanel = &MakeControl<CInfoPanel>(*this, static_cast<int32_t>(EPanelKind::InfoPanel));
    infoPanel->Create(600, 100);
    if (party != nullptr) {
        partyStrip = &MakeControl<CInventoryPanel>(*this, kPartyStripKind);
        partyStrip->Create(party, false);
    }
    portraitStrip = &MakeControl<CMultiInventoryPanel>(*this, kPartyStripKind);
    // The strip gets the address of heroNames, a member of this screen, and not a temporary list.
    portraitStrip->Create(&heroNames, true, false);
    // Nothing fills the hero strip: an empty strip is not shown.
    portraitStrip->Show(!heroNames.empty(), false);
    if (session != nullptr) {
        tradePanel = &MakeControl<CTradePanel>(*this, kTradePanelKind);
        // The partner's party comes first and the own second, which puts the partner's offer
        // above. Both belong to the session, not to the panel or this screen.
        tradePanel->Create(&session->GetPartnerParty(), &session->GetOwnExchangeParty(), false, true);
    }
}

void CExchangeScreen::ShowHover() {
    if (infoPanel == nullptr)
        return;
    const CInterface3D::SPoint mouse = interfaceRoot->GetMousePosition();
    // When neither panel has something under the pointer, the info panel is emptied, so the last
    // item does not linger.
    if (!ShowPanelHover(*infoPanel, {partyStrip, tradePanel}, mouse.x, mouse.y))
        infoPanel->ShowItem(nullptr);
}

void CExchangeScreen::OnClose() {
    Reset();
    if (infoPanel != nullptr)
        infoPanel->ShowItem(nullptr);
    CInventoryScreen::OnClose();
}

// False without a session or an own offer. A true answer therefore also proves that there is a
// session, which the Withdraw click relies on.
bool CExchangeScreen::OwnAcceptance() const {
    const CSessionClient* session = Session();
    const CSessionExchangeOffer* own = session != nullptr ? session->GetOwnOffer() : nullptr;
    return own != nullptr && own->accepted != 0;
}

// The partner is found through the own offer's target. The name falls back to "(gone)" when that
// player no longer resolves or is dead, so the refusal log can still be written after a partner
// has left.
std::string CExchangeScreen::PartnerName() const {
    const CSessionClient* session = Session();
    const CSessionExchangeOffer* own = session != nullptr ? session->GetOwnOffer() : nullptr;
    const CSessionPlayer* partner = own != nullptr ? own->to.Get() : nullptr;
    return partner != nullptr && !partner->IsDead() ? partner->name : std::string("(gone)");
}

// As with MoveItem, the destination comes first and the source second. No money needs to go back:
// a typed sum is noted in the offer, and the party's own money changes only in ApplyDeal.
void CExchangeScreen::ReturnOwnItems() {
    CSessionClient* session = Session();
    CParty* party = OwnParty();
    if (session != nullptr && party != nullptr)
        MoveAllItems(*party, session->GetOwnExchangeParty());
}

void CExchangeScreen::Leave() {
    if (returned)
        return;
    // Set before the call, so a further Update or OnExchange during or after the return cannot
    // start it a second time.
    returned = true;
    ReturnToZone();
}

void CExchangeScreen::Update() {
    CInventoryScreen::Update();
    // After a completed deal the exchange may be gone too; this test keeps Update from treating
    // that as a partner who left.
    if (returned)
        return;
    CSessionClient* session = Session();
    if (session != nullptr && session->GetExchange() != nullptr) {
        if (moneyBox != nullptr && moneyBox->changed != 0) {
            moneyBox->changed = 0;
            // An empty box converts to 0, so deleting the sum offers no money.
            session->GetOwnExchangeParty().money = std::atoi(moneyBox->text.c_str());
            session->UpdateExchangeOffer();
        }
        return;
    }
    // The partner is gone: the own offer comes back and the game goes on.
    ReturnOwnItems();
    // The items are back in the party before the zone returns. The Leave button and Escape end
    // here as well, once the ended exchange is no longer reported.
    Leave();
}

// The four surfaces are cleared and written again on every draw, so sums and acceptance follow the
// session without any change tracking.
int CExchangeScreen::Draw(CVisualizator3D& renderer) {
    ShowHover();
    CTextManager* texts = GetResources().GetTexts();
    CSessionClient* session = Session();
    const CParty* party = OwnParty();
    const CSessionExchangeOffer* partner = session != nullptr ? session->FindPartnerOffer() : nullptr;
    // Testing for the last index covers all four surfaces.
    if (GetSurfaceCount() > kSurfaceD) {
        CI3DSurface* a = GetSurface(kSurfaceA);
        a->Clear();
        a->DrawText(Text(texts, "xch_current_money") + " " + std::to_string(party != nullptr ? party->money : 0),
                    {0, 0, 200, 20}, kFont, kWhite, kCentred, true);
        a->DrawText(Text(texts, "xch_accept"), {0, 20, 200, 40}, kFont, kWhite, kCentred, true);
        CI3DSurface* b = GetSurface(kSurfaceB);
        b->Clear();
        b->DrawWrappedText(Text(texts, "xch_money_offer"), {20, 0, 180, 20}, 2, kFont, kWhite, kCentred, true);
        CI3DSurface* c = GetSurface(kSurfaceC);
        CI3DSurface* d = GetSurface(kSurfaceD);
        c->Clear();
        d->Clear();
        // Without a partner's offer both of its surfaces stay blank, since they were cleared just
        // before.
        if (partner != nullptr) {
            c->DrawWrappedText(Text(texts, "xch_money_remote"), {20, 0, 180, 20}, 2, kFont, kWhite, kCentred, true);
            c->DrawText(std::to_string(partner->money), {0, 40, 200, 60}, kFont, kWhite, kCentred, true);
            d->DrawWrappedText(Text(texts, "xch_remote_header"), {20, 0, 180, 20}, 2, kFont, kWhite, kCentred, true);
            d->DrawText(Text(texts, partner->accepted != 0 ? "xch_remote_ok" : "xch_remote_cancel"),
                        {0, 40, 200, 60}, kFont, kGold, kCentred, true);
        }
    }
    const bool accepted = OwnAcceptance();
    const auto& buttons = GetFigures();
    if (buttons.size() > kFigureWithdraw) {
        // The lit button is the one that can act: Accept before the own acceptance, Withdraw after
        // it.
        Tint(buttons[kFigureAccept], accepted ? kGrey : 1.0f);
        Tint(buttons[kFigureWithdraw], accepted ? 1.0f : kGrey);
    }
    return CInventoryScreen::Draw(renderer);
}

void CExchangeScreen::OnLButtonDown(int32_t keys, int32_t x, int32_t y) {
    handled = 0;
    // The base class gets the click first, and one it handles never reaches the buttons.
    CInventoryScreen::OnLButtonDown(keys, x, y);
    if (handled != 0)
        return;
    CSessionClient* session = Session();
    switch (HotSpotAt(x, y)) {
    case kSpotAccept: {
        const CSessionExchangeOffer* own = session != nullptr ? session->GetOwnOffer() : nullptr;
        const CParty* party = OwnParty();
        const int64_t offered = session != nullptr ? session->GetOwnExchangeParty().money : 0;
        // Accepting needs an own offer not yet accepted, a partner's offer, and a sum the party
        // can pay now. With 500 in the party an offer of 600 gets the refusal sound, while exactly
        // 500 passes.
        if (own != nullptr && own->accepted == 0 && party != nullptr && offered >= 0 && party->money >= offered &&
            session->FindPartnerOffer() != nullptr) {
            interfaceRoot->PlayInterfaceSound(kAcceptSound, false);
            session->AcceptExchange(*party);
        } else {
            interfaceRoot->PlayInterfaceSound(kRefuseSound, false);
        }
        break;
    }
    case kSpotWithdraw:
        if (OwnAcceptance()) {
            interfaceRoot->PlayInterfaceSound(kRefuseSound, false);
            session->WithdrawAcceptance();
        }
        break;
    case kSpotLeave:
        // The screen does not close here. The next Update that finds no exchange returns the items
        // and leaves.
        interfaceRoot->PlayInterfaceSound(kLeaveSound, false);
        if (session != nullptr)
            session->EndExchange();
        break;
    default:
        // Returns with handled still 0, so a click outside the buttons is not claimed.
        return;
    }
    handled = 1;
}

void CExchangeScreen::OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) {
    handled = 0;
    CInventoryScreen::OnKeyDown(virtualKey, repeat, keyData);
    if (handled != 0)
        return;
    switch (virtualKey) {
    case kKeyBackspace:
        interfaceRoot->ClearChatLines();
        break;
    case kKeyEnter:
        interfaceRoot->StartChatInput();
        break;
    // Same way out as the Leave button, without its sound.
    case kKeyEscape:
        if (CSessionClient* session = Session())
            session->EndExchange();
        break;
    default:
        return;
    }
    handled = 1;
}

// The panel kind tells the direction: a click in the party strip offers the item, one in the trade
// panel takes it back.
void CExchangeScreen::OnItemClicked(CItem* item, int32_t panelKind) {
    CSessionClient* session = Session();
    CParty* party = OwnParty();
    if (item == nullptr || session == nullptr || party == nullptr)
        return;
    CParty& offer = session->GetOwnExchangeParty();
    if (panelKind == kPartyStripKind) {
        // The offer holds up to kOfferCapacity items. A null result means no move, so neither a
        // sound nor an update follows.
        if (MoveItem(item, offer, *party, kOfferCapacity, true, false) == nullptr)
            return;
        interfaceRoot->PlayInterfaceSound(kPutOnSound, false);
    } else if (panelKind == kTradePanelKind) {
        // Only the own offer's items come back; the partner's cannot be taken.
        if (std::find(offer.items.begin(), offer.items.end(), item) == offer.items.end())
            return;
        if (MoveItem(item, *party, offer, 0, true, false) == nullptr)
            return;
        interfaceRoot->PlayInterfaceSound(kPutOffSound, false);
    } else {
        return;
    }
    // Reached only after a successful move, so the partner is sent the offer as it now stands.
    session->UpdateExchangeOffer();
}

// The reason is kept for GetRefusal, and the offered items return because the deal did not take
// place. Leaving is left to OnExchange.
void CExchangeScreen::Refuse(const std::string& why) {
    refusal = why;
    Log(ELogChannel::Net) << "ERROR: Exchange with " << PartnerName() << " refused: " << why << std::endl;
    ReturnOwnItems();
}

// Every check comes before the first change, so a refused deal leaves the party as it was. The own
// offer counts here by its money alone, its items having left the party earlier.
bool CExchangeScreen::ApplyDeal(CParty& party, const CParty& partnerOffer, const CParty& ownOffer,
                                std::string& refusal) {
    refusal.clear();
    if (partnerOffer.money < 0 || ownOffer.money < 0) {
        refusal = "a negative sum";
        return false;
    }
    // A spell item has no record of its own but its spell.
    if (std::any_of(partnerOffer.items.begin(), partnerOffer.items.end(), [](const CItem* item) {
            return item == nullptr || (item->GetRecord() == nullptr && item->GetSpell() == nullptr);
        })) {
        refusal = "an item this game does not know";
        return false;
    }
    // Summed in 64 bits so that the range test sees the true value. A party with 2,000,000,000
    // that gets 500,000,000 and pays 100,000,000 would hold 2,400,000,000, above the limit of
    // 2,147,483,647, and is refused; 100 in hand with 300 offered gives -200 and is refused too.
    const int64_t money = static_cast<int64_t>(party.money) + partnerOffer.money - ownOffer.money;
    if (money < 0 || money > std::numeric_limits<int32_t>::max()) {
        refusal = "a sum the party cannot hold";
        return false;
    }
    party.money = static_cast<int32_t>(money);
    for (CItem* item : partnerOffer.items)
        party.AddItem(item, true, false);
    return true;
}

// The party passed in is ignored: the deal goes onto OwnParty as it stands now, so changes made
// since the acceptance are kept.
void CExchangeScreen::OnExchange(CParty* partnerOffer, CParty* ownOffer, CParty* /*partyAtAcceptance*/) {
    CParty* party = OwnParty();
    CSessionClient* session = Session();
    if (partnerOffer != nullptr && ownOffer != nullptr && party != nullptr) {
        std::string why;
        if (ApplyDeal(*party, *partnerOffer, *ownOffer, why)) {
            refusal.clear();
            // The own offered items now belong to the partner.
            if (session != nullptr)
                session->GetOwnExchangeParty().RemoveAllItems();
        } else {
            Refuse(why);
        }
    }
    // Applied or refused, the exchange is over and the screen leaves.
    Leave();
}
