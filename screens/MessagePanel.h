#pragma once

// CMessagePanel: the panel over the battle screen's message area, top centre:
// two pages, the message log (0) and the party's loot list (1), shown in the
// battle screen's scroll text, and a toggle that slides the panel up out of
// the screen. It writes the combat texts, the log lines for picked-up items
// and money.
//
// Texts from the archives are only ever inserted as text, except the money
// format, of which only the one number conversion is used; names go into the
// log without control bytes (they may come from other players). Owned by the
// battle screen; main thread only.

#include "screens/HudControl.h"
#include "ui/InterfaceWindow.h"

#include <array>
#include <cstdint>
#include <utility>
#include <functional>
#include <span>
#include <string>
#include <string_view>

class CBattleScreen;
class CI3DFigure;
class CItem;
class CTextManager;

class CMessagePanel : public CInterfaceWindow {
public:
    CMessagePanel(CInterface3D& root, CBattleScreen& owner);
    ~CMessagePanel() override;

    static constexpr int32_t kLogPage = 0;
    static constexpr int32_t kLootPage = 1;
    static constexpr int32_t kSlideDistance = 95;

    // Hot spots, in the order HotSpotAt finds them.
    enum EHotSpot : int32_t { kToggleSpot, kLogTabSpot, kLootTabSpot, kPanelSpot, kHotSpotCount };
    // Figures, in the order they are added.
    enum EFigure : int32_t { kBackground, kTitleStrip, kArrow, kLogTab, kLootTab, kFrame, kFigureCount };

    // Page and hidden flag from the interface's saved panel state.
    using CInterfaceWindow::Create;
    void Create(int32_t page, bool hidden);
    // A picked-up item (crippled: the item arrived damaged) and money; a line each in the log.
    void AddItemLine(CItem* item, bool crippled);
    void AddMoneyLine(int32_t amount);
    // The loot page from the own player's items and the party's money.
    void RebuildLoot();
    // Puts the current page's text into the message area.
    void ShowPage();

    void Update() override;
    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnLButtonUp(int32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(int32_t keys, int32_t x, int32_t y) override;
    int OnMouseWheel(int32_t keys, int32_t delta, int32_t x, int32_t y) override;

    int32_t GetPage() const { return page; }
    void SetPage(int32_t newPage) { page = newPage == kLootPage ? kLootPage : kLogPage; }
    bool ShowsLog() const { return page == kLogPage; }
    // +1 hiding or hidden, -1 showing or shown.
    float GetSlideDirection() const { return slide.direction; }
    int32_t GetSlideOffset() const { return slide.offset; }
    // Sets the direction and starts the slide.
    void Slide(float direction);

    // The whole message log, saved with the battle screen's state.
    const std::string& GetLogText() const { return logText; }
    void SetLogText(const std::string& text) { logText = text; }
    void AppendLogText(const std::string& text) { logText += text; }
    const std::string& GetLootText() const { return lootText; }

    CI3DFigure* GetPanelFigure(EFigure which) const { return panelFigures[static_cast<size_t>(which)]; }

    // ---- Combat texts (no window needed) ----
    // The money format with the amount in place of its one number conversion
    // (%d or %i with flags and width; %% gives %); every other conversion
    // stays as literal text, so an archive text can never read arguments that
    // were not passed.
    static std::string FormatMoney(std::string_view format, int32_t amount);
    // The name without bytes below 32 and DEL: a peer's name cannot carry
    // line breaks or text markup into the log.
    static std::string StripControlBytes(std::string_view name);
    // "combat_picked_up" (or "combat_crippled") + " " + the item's list name + "\n".
    static std::string ItemLine(CTextManager* texts, const CItem& item, bool crippled);
    // "combat_picked_up" + " " + the money + "\n"; empty below 1.
    static std::string MoneyLine(CTextManager* texts, int32_t amount);
    // The money line (above 0), then one line per kind of item in the order
    // of first appearance, equal items (CItem::IsEqual) counted together.
    static std::string LootText(CTextManager* texts, std::span<CItem* const> items, int32_t money);

    // Where the frame's seconds come from (the renderer's frame time unless set).
    void SetFrameSeconds(std::function<float()> source) { frameTime.source = std::move(source); }

private:
    void AddLogLine(const std::string& line);
    void PlaceFigures();
    void PlaceArrow();
    float FrameSeconds() const { return frameTime.Seconds(); }

    CBattleScreen& owner;
    SHudFrameTime frameTime;
    int32_t page = kLogPage;
    SHudSlide slide;
    std::string logText;
    std::string lootText;
    std::array<CI3DFigure*, kFigureCount> panelFigures{};
};
