#pragma once

// CExchangeScreen: screen 9, where two players of a network game trade items
// and money. Each side puts items and a sum into its own offer, sees the
// other's, and accepts; when both have accepted the session completes the
// deal and the screen applies it to the party and returns to the zone.
//
// The offers live in the session client (CSessionClient), which shares them
// with the partner: the own offer's items are the client's own exchange
// party, the partner's the partner party it rebuilds. The screen only edits
// the own offer (every change sends it again, which withdraws the own
// acceptance) and shows both.
//
// The deal is applied to the party as it is when the deal completes: the
// partner's items and money are added and the own offered money taken; the
// own offered items already left the party when they were offered. A deal
// with a negative sum, an item this program does not know, or a sum the
// party cannot hold is refused and logged with the partner's name; the own
// items then come back. A partner who leaves gives the own items back too.
//
// The party strip and the trade panel are camp panels that the screen makes
// through CreatePanels. Main thread only; the interface root owns it.

#include "screens/InventoryScreen.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CEditBox;
class CInfoPanel;
class CInventoryPanel;
class CMultiInventoryPanel;
class CSessionClient;
class CTradePanel;

class CExchangeScreen : public CInventoryScreen {
public:
    // Panel kinds of its clicks: the party's strip and the trade panel.
    static constexpr int32_t kPartyStripKind = 1;
    static constexpr int32_t kTradePanelKind = 5;
    // Hot spots.
    static constexpr int32_t kSpotAccept = 0;
    static constexpr int32_t kSpotWithdraw = 1;
    static constexpr int32_t kSpotLeave = 2;
    static constexpr SRect kAcceptRect{12, 450, 52, 490};
    static constexpr SRect kWithdrawRect{148, 450, 188, 490};
    static constexpr SRect kLeaveRect{740, 460, 780, 490};
    static constexpr SRect kMoneyBox{0, 350, 200, 366};
    // Items an offer holds (the session's limit).
    static constexpr int32_t kOfferCapacity = 8;
    static constexpr int32_t kMoneyDigits = 9;
    static constexpr const char* kAcceptSound = "buttons\\camp\\buy.wav";
    static constexpr const char* kRefuseSound = "buttons\\messbox\\cancel.wav";
    static constexpr const char* kLeaveSound = "buttons\\globalmap\\transit.wav";
    static constexpr const char* kPutOnSound = "buttons\\camp\\put_on.wav";
    static constexpr const char* kPutOffSound = "buttons\\camp\\put_off.wav";

    using SessionSource = std::function<CSessionClient*()>;

    explicit CExchangeScreen(CInterface3D& root, CWorldClient& world = GetWorldClient());
    ~CExchangeScreen() override;

    void SetSessionSource(SessionSource source) { sessionSource = std::move(source); }

    void OnActivate() override;
    void OnClose() override;
    void Update() override;
    int Draw(CVisualizator3D& renderer) override;
    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) override;
    void OnItemClicked(CItem* item, int32_t panelKind) override;
    bool CanAccept(CItem* /*item*/, int32_t /*panelKind*/) override { return true; }
    void OnExchange(CParty* partnerOffer, CParty* ownOffer, CParty* party) override;

    // The deal on the party as it is: the partner's items and money in, the
    // own offered money out. False, the party unchanged and `refusal` saying
    // why, for a negative sum, an item this program does not know, or a sum
    // the party cannot hold.
    static bool ApplyDeal(CParty& party, const CParty& partnerOffer, const CParty& ownOffer, std::string& refusal);

    CEditBox* GetMoneyBox() const { return moneyBox; }
    CTradePanel* GetTradePanel() const { return tradePanel; }
    CInventoryPanel* GetPartyStrip() const { return partyStrip; }
    bool HasReturned() const { return returned; }
    // Why the last deal was refused; empty when none was.
    const std::string& GetRefusal() const { return refusal; }

protected:
    // The own party, which the deal changes; null without one.
    virtual CParty* OwnParty();
    // Back to the zone the exchange was opened from.
    virtual void ReturnToZone();
    // The info panel, the party's strip, the (empty) portrait strip and the
    // trade panel over the partner's offer (above) and the own (below).
    virtual void CreatePanels();

private:
    CSessionClient* Session() const;
    // The own offer's items go back to the party.
    void ReturnOwnItems();
    bool OwnAcceptance() const;
    std::string PartnerName() const;
    void Refuse(const std::string& why);
    void Leave();

    // The item or cell under the pointer, for the info panel.
    void ShowHover();

    SessionSource sessionSource;
    CEditBox* moneyBox = nullptr;
    CInfoPanel* infoPanel = nullptr;
    CInventoryPanel* partyStrip = nullptr;
    CMultiInventoryPanel* portraitStrip = nullptr;
    CTradePanel* tradePanel = nullptr;
    // No one fills the portrait strip: the exchange shows no heroes.
    std::vector<std::string> heroNames;
    bool returned = false;
    std::string refusal;
};
