#pragma once

// CCampScreen: where the party rests between fights (screen 5, or pushed by
// the hero screen). The player looks at each hero, changes weapons, armour,
// quick items and spell items, raises skills and perks, and, when the camp
// has a trader, buys and sells spells and items, builds them from parts,
// takes them apart and repairs equipment. Seven modes (ECampMode) choose
// which panels show; accept and cancel carry out or undo what the baskets
// hold, and leaving puts every basket back where its items came from.
//
// The trader is the campaign's camp stage named by the party value
// "constr.current"; a stage value that is not a finite number in range means
// no trader. The party is the own player's (CWorldAccess::GetParty) unless a
// test gives one. The screen owns its seven baskets (parties of their own,
// so each has item and spell managers to build in) and the camp's own
// client-world copies of the human heroes, shown turning in mode 0.
// Main thread only; the server world is paused while the camp is open.

#include "screens/CampRules.h"
#include "screens/InventoryScreen.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CEquipmentPanel;
class CI3DSurface;
class CHeroInfoPanel;
class CInfoPanel;
class CInventoryPanel;
class CItemConstructorPanel;
class CPlayerRecord;
class CRepairPanel;
class CSkillsPanel;
class CSpellBarPanel;
class CSpellConstructorPanel;
class CTradePanel;

class CCampScreen : public CInventoryScreen {
public:
    // Hot spots of the screen itself.
    static constexpr int32_t kAcceptSpot = 0;
    static constexpr int32_t kCancelSpot = 1;
    static constexpr int32_t kTurnLeftSpot = 2;
    static constexpr int32_t kTurnRightSpot = 3;
    static constexpr int32_t kFirstModeSpot = 4;
    static constexpr int32_t kExitSpot = 11;
    // The result a child answers to take the first weapon off the shown member.
    static constexpr int32_t kTakeFirstWeaponOff = 0x10001;
    // The client-world copies of the heroes live this far above the members' keys.
    static constexpr int32_t kHeroKeyOffset = 100000000;

    // The seven baskets.
    enum EBasket : size_t { SpellsToBuy, SpellsToSell, SpellParts, ItemsToBuy, ItemsToSell, ItemParts, ToRepair, kBaskets };

    CCampScreen(CInterface3D& root, bool openedOverHeroScreen, CWorldClient& world = GetWorldClient());
    ~CCampScreen() override;

    // Before activation: the party to show instead of the own player's (not owned).
    void SetPartyOverride(CParty* party) { partyOverride = party; }
    CParty* GetParty() const;

    void OnActivate() override;
    void OnClose() override;
    void OnChildClosed(int32_t resultCode) override;
    int Draw(CVisualizator3D& renderer) override;
    void Update() override;
    const char* GetTutorialSection() override;
    void OnAssortmentCommand() override;
    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnLButtonUp(int32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) override;
    void OnKeyUp(int32_t virtualKey, int32_t repeat, int32_t keyData) override;

    // ---- The inventory screen's questions ----
    void OnItemClicked(CItem* item, int32_t panelKind) override;
    bool CanAccept(CItem* item, int32_t panelKind) override;
    void OnEmptyCellClicked(int32_t cellCode, int32_t panelKind) override;
    void GetPartyMaxima(int32_t school, int32_t& skill, int32_t& mana) override;
    void OnEquipmentChanged() override;
    void OnStatsChanged() override;
    void NextMember() override;
    void PreviousMember() override;
    CUnit* GetMemberUnit(int32_t memberIndex) override;
    CPartyMember* GetCurrentMember() override;
    int32_t GetPrice(CItem* item, int32_t priceKind) override;

    // ---- Modes, totals, accept and cancel ----
    // Switches to the mode (7 leaves); a mode the camp does not offer falls
    // back to the current one.
    void SwitchMode(ECampMode mode);
    ECampMode GetMode() const { return mode; }
    bool IsModeAvailable(ECampMode mode) const;
    // Recomputes the total, what accept and cancel may do and the label.
    void ComputeTotals();
    int64_t GetTotal() const { return total; }
    bool CanAcceptNow() const { return canAccept; }
    bool CanCancelNow() const { return canCancel; }
    bool IsDeconstructing() const { return deconstructing; }
    const std::string& GetActionLabel() const { return actionLabel; }
    // Both check first (and do nothing when they may not).
    void Accept();
    void Cancel();
    // Empties every basket back to its owner and leaves the camp.
    void Exit();
    bool HasLeft() const { return left; }

    // ---- What the camp holds ----
    bool HasSpellTrade() const { return spellTrade; }
    bool HasItemTrade() const { return itemTrade; }
    bool IsConstructionForbidden() const { return noConstruction; }
    CPlayerRecord* GetTrader() const { return trader; }
    CParty* GetBasket(EBasket basket) const { return baskets[basket].get(); }
    CParty* GetItemShop() const;
    CParty* GetSpellShop() const;
    int32_t GetCurrentIndex() const { return currentIndex; }
    CItem* GetBuiltItem() const { return builtItem; }
    CItem* GetBuiltSpell() const { return builtSpell; }
    float GetTurnAngle() const { return turnAngle; }
    // The texts last written on the money surface (top line, label, total).
    const std::vector<std::string>& GetMoneyLines() const { return moneyLines; }

    CInventoryPanel* GetPartyStrip() const { return partyStrip; }
    CInventoryPanel* GetShopSpellsStrip() const { return shopSpellsStrip; }
    CInventoryPanel* GetShopItemsStrip() const { return shopItemsStrip; }
    CEquipmentPanel* GetEquipmentPanel() const { return equipmentPanel; }
    CSpellBarPanel* GetSpellBar() const { return spellBar; }
    CSkillsPanel* GetSkillsPanel() const { return skillsPanel; }
    CHeroInfoPanel* GetHeroInfoPanel() const { return heroInfoPanel; }
    CTradePanel* GetSpellTradePanel() const { return spellTradePanel; }
    CTradePanel* GetItemTradePanel() const { return itemTradePanel; }
    CRepairPanel* GetRepairPanel() const { return repairPanel; }
    CSpellConstructorPanel* GetSpellConstructor() const { return spellConstructor; }
    CItemConstructorPanel* GetItemConstructor() const { return itemConstructor; }
    CInfoPanel* GetRightInfoPanel() const { return rightInfo; }
    CInfoPanel* GetLeftInfoPanel() const { return leftInfo; }

private:
    // The trader, trades and factors from the party's values; false when the
    // stage names a record the campaign does not have.
    bool ReadTrader();
    void BuildScreenFigures();
    void BuildPanels();
    void MakeHeroUnits();
    void RestockTrader();
    void StartMusic();
    void ChooseMember(int32_t index);
    // Steps through the members (+1 / -1) to the next human one; false when there is none.
    bool StepMember(int32_t direction);
    bool IsHuman(int32_t index) const;
    // The left info panel's help text of a code, or an item.
    void ShowLeftHelp(int32_t code);
    void ShowLeftItem(CItem* item);
    // What the right info panel shows for the pointer, written only when it changes.
    void ShowRight(const std::string& what, const std::function<void()>& show);
    void ShowModeName();
    void PlaceAcceptCancel();
    void DrawTexts();
    void FindHovered(int32_t x, int32_t y);

    // ---- Moves ----
    CInventoryPanel* StripOf(const CParty* list) const;
    void ShowIn(const CParty* list, CItem* item);
    CItem* Move(CItem* item, CParty& target, CParty& source, int32_t capacity, bool stack, bool mark);
    // Back to the shop it was taken from (when it has the mark and a shop), else to the party.
    void SendBack(CItem* item, CParty& source, CParty* shop);
    void SendAllBack(CParty& source, CParty* shop);
    // Every entry of a basket to one owner (whole stacks); without an owner the entries are dropped.
    void ReturnBasket(CParty& basket, CParty* owner);
    void PutOn(CItem* item);
    void TakeOff(CItem* item);
    void RebuildArmor(CPartyMember& member);
    void EmptyConstructor(CParty& parts, CParty* shop);

    // ---- Building ----
    void ReleaseBuilt();
    void BuildSpell();
    void BuildItem();
    void TakeSpellApart(CItem* spellItem);
    void TakeItemApart(CItem* item);
    void AcceptTrade(CParty& toBuy, CParty& toSell, CParty* shop, bool spells);

    bool openedOverHeroScreen;
    CParty* partyOverride = nullptr;
    ECampMode mode = ECampMode::Weapons;
    std::array<std::string, 8> modeNames;
    CPlayerRecord* trader = nullptr;
    bool spellTrade = false;
    bool itemTrade = false;
    bool noConstruction = false;
    camp_rules::PriceFactors factors{};
    std::array<std::unique_ptr<CParty>, kBaskets> baskets;
    std::vector<CUnit*> heroUnits;
    std::vector<int32_t> heroKeys;
    int32_t currentIndex = -1;
    int64_t total = 0;
    bool canAccept = false;
    bool canCancel = false;
    bool deconstructing = false;
    std::string actionLabel;
    CItem* builtItem = nullptr;
    CItem* builtSpell = nullptr;
    float turnAngle = 0.0f;
    int32_t turnDirection = 0;
    bool left = false;
    int32_t leftHelp = 0;
    std::string rightShown;
    std::vector<std::string> moneyLines;
    CI3DSurface* moneySurface = nullptr;
    CI3DSurface* titleSurface = nullptr;

    CInfoPanel* rightInfo = nullptr;
    CInfoPanel* leftInfo = nullptr;
    CHeroInfoPanel* heroInfoPanel = nullptr;
    CInventoryPanel* partyStrip = nullptr;
    CEquipmentPanel* equipmentPanel = nullptr;
    CSpellBarPanel* spellBar = nullptr;
    CSkillsPanel* skillsPanel = nullptr;
    CInventoryPanel* shopSpellsStrip = nullptr;
    CTradePanel* spellTradePanel = nullptr;
    CSpellConstructorPanel* spellConstructor = nullptr;
    CInventoryPanel* shopItemsStrip = nullptr;
    CTradePanel* itemTradePanel = nullptr;
    CItemConstructorPanel* itemConstructor = nullptr;
    CRepairPanel* repairPanel = nullptr;
};
