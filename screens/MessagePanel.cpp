/*
 * Runs a panel at the top of the battle screen that slides up and down and shows one of two texts,
 * a running combat log or a list of loot. Both texts are kept here as strings, while the scroll
 * area that displays them comes from the battle screen and is filled with the current page.
 * Creation has to come first, as it adds the figures and hot spots; updates then advance the slide
 * and move figures, text area and hot spots together. The helpers at the end turn items and money
 * into lines of text.
 */
#include "screens/MessagePanel.h"

#include "core/TextManager.h"
#include "items/Item.h"
#include "models/Figure.h"
#include "render/Visualizator3D.h"
#include "screens/BattleScreen.h"
#include "server/Player.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "ui/InfoPanel.h"
#include "ui/ScrollText.h"

#include "client/WorldClient.h"

#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr float kArrowScale = 0.8f;
constexpr float kArrowDepth = 8.106f;
constexpr float kPanelDepth = 20.0f;
constexpr float kTabDepth = 10.0f;
constexpr float kFrameDepth = 18.0f;
constexpr float kTabBase = 80.0f;
constexpr float kQuadBase = 100.0f;
constexpr uint32_t kBackgroundColour = 0x50000000u;
constexpr uint32_t kStripColour = 0xB4000000u;
constexpr float kCurrentTab = 1.0f;
constexpr float kOtherTab = 0.5f;

constexpr const char* kClickSound = "buttons\\battle\\click.wav";
constexpr const char* kSlingSound = "buttons\\battle\\sling.wav";

// Tooltip texts and the actions whose keys they name.
constexpr int32_t kToggleTip = 10200;
constexpr int32_t kLogTip = 10201;
constexpr int32_t kLootTip = 10202;
constexpr int32_t kLogAction = 50;
constexpr int32_t kLootAction = 51;

// Starts from the key, so that without a text manager the key is shown instead of nothing.
std::string Text(CTextManager* texts, const char* key) {
    std::string text = key;
    if (texts != nullptr)
        texts->GetString(key, text);
    return text;
}

} // namespace

CMessagePanel::CMessagePanel(CInterface3D& root, CBattleScreen& battleScreen)
    : CInterfaceWindow(root, battleScreen.GetResources()), owner(battleScreen) {}

CMessagePanel::~CMessagePanel() = default;

void CMessagePanel::Create(int32_t startPage, bool hidden) {
    SetRect({180, 0, 620, 100});
    slide.Start(kSlideDistance, hidden);

    // The order of the rows fixes the hot spot indices that the input handlers compare with:
    // toggle, log tab, loot tab, then the whole panel, whose area covers the other three. A tip of
    // 0 means no tooltip.
    const struct {
        SRect area;
        int32_t tip;
        int32_t action;
    } spots[kHotSpotCount] = {{{385, 0, 415, 20}, kToggleTip, 0},
                              {{185, 0, 215, 20}, kLogTip, kLogAction},
                              {{215, 0, 245, 20}, kLootTip, kLootAction},
                              {{180, 0, 620, 100}, 0, 0}};
    for (const auto& spot : spots) {
        CHotSpot& hotSpot = AddHotSpot();
        hotSpot.SetRect(spot.area.left, spot.area.top, spot.area.right, spot.area.bottom);
        if (spot.tip != 0)
            hotSpot.SetTooltip(spot.tip, 1, spot.action);
    }

    // Makes an untextured rectangle of one colour across the panel's width. It returns null when
    // no figure could be added, and the placing code passes over such a slot.
    auto shade = [this](float top, float bottom, uint32_t colour) {
        CI3DFigure* figure = AddFigure(nullptr);
        if (figure == nullptr)
            return figure;
        figure->SetQuad(kPanelDepth, kQuadBase, 180.0f, top, 620.0f, bottom, 0.0f, 0.0f, 256.0f, 256.0f);
        figure->SetTexture(nullptr);
        figure->constantDiffuse = colour;
        figure->flags |= CFigure::FlagConstantColours;
        return figure;
    };
    panelFigures[kBackground] = shade(20.0f, 95.0f, kBackgroundColour);
    panelFigures[kTitleStrip] = shade(0.0f, 20.0f, kStripColour);
    panelFigures[kArrow] = AddHudArrow(*this, kArrowScale, kArrowDepth);
    if (CI3DFigure* tab = AddFigure(nullptr)) {
        tab->SetQuad(kTabDepth, kTabBase, 185.0f, 0.0f, 215.0f, 20.0f, 2.0f, 128.0f, 32.0f, 148.0f);
        panelFigures[kLogTab] = tab;
    }
    if (CI3DFigure* tab = AddFigure(nullptr)) {
        tab->SetQuad(kTabDepth, kTabBase, 215.0f, 0.0f, 245.0f, 20.0f, 2.0f, 150.0f, 32.0f, 170.0f);
        panelFigures[kLootTab] = tab;
    }
    if (CI3DFigure* frame = AddFigure(nullptr)) {
        frame->SetFrame(kFrameDepth, kTabBase, 180.0f, -5.0f, 620.0f, 100.0f, 5.0f, 4.0f, 55.0f, 90.0f, 60.0f);
        panelFigures[kFrame] = frame;
    }

    SetPage(startPage);
    ShowPage();
    // The quads above were set for an open panel. Placing them here applies the starting offset,
    // so a panel created hidden does not have to wait for the first slide step.
    PlaceFigures();
    PlaceArrow();
}

void CMessagePanel::Slide(float direction) {
    slide.SetDirection(direction);
}

// The positions are the centres of the rectangles set in Create, moved up by the slide offset. The
// background from 20 to 95 has its centre at 57.5, and an offset of 40 puts it at 17.5. A
// rectangle changed in Create needs its new centre here as well.
void CMessagePanel::PlaceFigures() {
    const auto p = static_cast<float>(slide.offset);
    const struct {
        EFigure figure;
        float x, y, depth;
    } places[] = {{kBackground, 400.0f, 57.5f, kPanelDepth},
                  {kTitleStrip, 400.0f, 10.0f, kPanelDepth},
                  {kLogTab, 200.0f, 10.0f, kTabDepth},
                  {kLootTab, 230.0f, 10.0f, kTabDepth},
                  {kFrame, 400.0f, 47.5f, kFrameDepth}};
    for (const auto& place : places)
        if (CI3DFigure* figure = panelFigures[place.figure])
            figure->SetScreenPosition(place.x, place.y - p, place.depth);
    // The text area is no figure of this panel and has to be moved separately: with an offset of
    // 40 its 25 to 89 become -15 to 49.
    if (ScrollText* area = owner.GetMessageArea())
        area->SetRect({190, 25 - slide.offset, 610, 89 - slide.offset});
    // The toggle comes before the log tab and is left in place, so it can still be clicked when
    // the panel has slid away. The other spots follow their pictures. The count check keeps the
    // loop off spots that have not been added.
    for (int32_t spot = kLogTabSpot; spot < kHotSpotCount && static_cast<size_t>(spot) < GetHotSpotCount(); ++spot)
        GetHotSpot(static_cast<size_t>(spot)).SetOffset(0, -slide.offset);
}

void CMessagePanel::PlaceArrow() {
    CI3DFigure* arrow = panelFigures[kArrow];
    if (arrow == nullptr)
        return;
    // The arrow does not follow the offset. It has two fixed poses half a turn apart, chosen by
    // the sign of the direction, with zero treated as positive.
    if (slide.direction < 0.0f) {
        arrow->SetScreenPosition(400.0f, -52.0f, kArrowDepth);
        TurnFigure(arrow, std::numbers::pi_v<float>);
    } else {
        arrow->SetScreenPosition(400.0f, 83.0f, kArrowDepth);
        TurnFigure(arrow, 0.0f);
    }
}

void CMessagePanel::Update() {
    if (slide.Step(FrameSeconds())) {
        PlaceFigures();
        PlaceArrow();
    }
    // Written on every call and not just while sliding, so that a page change reaches the saved
    // state too.
    SInterfaceSavedState& saved = interfaceRoot->GetSavedState();
    saved.byte2 = slide.IsHidden() ? 1 : 0;
    saved.value2 = page;
}

void CMessagePanel::ShowPage() {
    SetFigureColour(panelFigures[kLogTab], page == kLogPage ? kCurrentTab : kOtherTab);
    SetFigureColour(panelFigures[kLootTab], page == kLootPage ? kCurrentTab : kOtherTab);
    ScrollText* area = owner.GetMessageArea();
    if (area == nullptr)
        return;
    // Loot opens at its top, the log at its end, where the newest lines are. The range is read
    // after SetText so that it belongs to the new text.
    if (page == kLootPage) {
        area->SetText(lootText);
        area->SetPosition(0);
    } else {
        area->SetText(logText);
        area->SetPosition(area->GetRange());
    }
}

// ---- Input ----

void CMessagePanel::OnLButtonDown(int32_t /*keys*/, int32_t x, int32_t y) {
    TakeMouseOnSpot(HotSpotAt(x, y));
}

void CMessagePanel::OnLButtonUp(int32_t /*keys*/, int32_t x, int32_t y) {
    // A release without a press taken by the panel is ignored. After that the spot under the
    // release decides: pressing on one tab and letting go on the other selects the other.
    if (!ReleaseMouse())
        return;
    const int32_t spot = HotSpotAt(x, y);
    switch (spot) {
    case kToggleSpot:
        interfaceRoot->PlayInterfaceSound(kSlingSound, false);
        // Nothing is moved here; Update places the figures and the arrow once Step reports a
        // movement.
        slide.Reverse();
        break;
    case kLogTabSpot:
    case kLootTabSpot:
        page = spot == kLogTabSpot ? kLogPage : kLootPage;
        ShowPage();
        interfaceRoot->PlayInterfaceSound(kClickSound, false);
        break;
    default:
        break;
    }
    if (spot >= 0)
        handled = 1;
}

void CMessagePanel::OnMouseMove(int32_t /*keys*/, int32_t x, int32_t y) {
    if (HotSpotAt(x, y) >= 0)
        handled = 1;
}

int CMessagePanel::OnMouseWheel(int32_t /*keys*/, int32_t /*delta*/, int32_t x, int32_t y) {
    // Over the panel the wheel is claimed by the flag and the result of 1; its direction and
    // amount are not looked at.
    if (HotSpotAt(x, y) < 0)
        return 0;
    handled = 1;
    return 1;
}

// ---- Combat texts ----

void CMessagePanel::AddLogLine(const std::string& line) {
    // MoneyLine returns an empty line for amounts below 1, which ends here.
    if (line.empty())
        return;
    logText += line;
    // While the loot page is up the line is just stored; ShowPage loads the whole log when its tab
    // is chosen.
    if (page == kLogPage)
        if (ScrollText* area = owner.GetMessageArea())
            area->AppendText(line);
}

void CMessagePanel::AddItemLine(CItem* item, bool crippled) {
    if (item != nullptr)
        AddLogLine(ItemLine(GetResources().GetTexts(), *item, crippled));
}

void CMessagePanel::AddMoneyLine(int32_t amount) {
    AddLogLine(MoneyLine(GetResources().GetTexts(), amount));
}

// Builds the list anew instead of adding to it, from the party's money and the received objects
// that are items. Without an own player there is neither, and the loot text becomes empty.
void CMessagePanel::RebuildLoot() {
    std::vector<CItem*> items;
    int32_t money = 0;
    if (CPlayer* player = GetResources().GetOwnPlayer()) {
        money = player->party.money;
        for (CBaseObject* object : player->GetReceivedItems())
            if (auto* item = dynamic_cast<CItem*>(object))
                items.push_back(item);
    }
    lootText = LootText(GetResources().GetTexts(), items, money);
    if (page == kLootPage)
        if (ScrollText* area = owner.GetMessageArea()) {
            area->SetText(lootText);
            area->SetPosition(0);
        }
}

// Line breaks and other control bytes are dropped, not replaced, so that a name cannot split its
// line in the list.
std::string CMessagePanel::StripControlBytes(std::string_view name) {
    std::string clean;
    clean.reserve(name.size());
    for (const char c : name) {
        // The cast matters where char is signed: a letter stored as 0xE9 would be negative there,
        // compare below 0x20 and be lost.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F)
            clean.push_back(c);
    }
    return clean;
}

// Puts the amount into a format text without handing the whole text to snprintf; just the first
// integer conversion is filled in. With 7, "%d of %d" gives "7 of %d", "%%" gives one percent
// sign, and "%s" stays "%s".
std::string CMessagePanel::FormatMoney(std::string_view format, int32_t amount) {
    std::string out;
    bool used = false;
    size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c != '%') {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out.push_back('%');
            i += 2;
            continue;
        }
        // Flags and a width of at most two digits, then the conversion letter.
        size_t j = i + 1;
        // Up to five flags are taken. Zero is a flag, so the width in "%05d" is just the 5. A
        // third width digit, or a length letter as in "%ld", fails the letter test below, and the
        // conversion is copied as text.
        while (j < format.size() && std::string_view("-+ 0#").find(format[j]) != std::string_view::npos && j < i + 6)
            ++j;
        const size_t widthStart = j;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9' && j < widthStart + 2)
            ++j;
        if (!used && j < format.size() && (format[j] == 'd' || format[j] == 'i')) {
            // Flags and width are kept and the letter becomes d, which fits the amount: "%5i" with
            // 42 turns into "%5d" and prints three spaces and 42.
            std::string conversion(format.substr(i, j - i));
            conversion.push_back('d');
            char buffer[64];
            // snprintf returns the full length even when it had to cut. "%99d" returns 99 with 63
            // characters in the buffer, hence the limit on what is appended.
            const int written = std::snprintf(buffer, sizeof buffer, conversion.c_str(), amount);
            if (written > 0)
                out.append(buffer, static_cast<size_t>(std::min<int>(written, sizeof buffer - 1)));
            used = true;
            i = j + 1;
            continue;
        }
        // Any other conversion is shown as written.
        out.push_back('%');
        // Steps past the percent sign alone; the characters after it are copied in the next
        // rounds.
        ++i;
    }
    return out;
}

std::string CMessagePanel::ItemLine(CTextManager* texts, const CItem& item, bool crippled) {
    std::string name;
    if (texts != nullptr)
        texts->FormatItemName(MakeTextInfo(item), name);
    // The line brings its own line break, because AddLogLine joins lines without a separator.
    return Text(texts, crippled ? "combat_crippled" : "combat_picked_up") + " " + StripControlBytes(name) + "\n";
}

std::string CMessagePanel::MoneyLine(CTextManager* texts, int32_t amount) {
    if (amount < 1)
        return {};
    return Text(texts, "combat_picked_up") + " " + FormatMoney(Text(texts, "format_money"), amount) + "\n";
}

// Money comes first, then one line per kind of item in the order the kinds first appear. Counts of
// 3, 1 and 2, where the first and third items are equal, give lines for 5 and 1. Null items are
// skipped.
std::string CMessagePanel::LootText(CTextManager* texts, std::span<CItem* const> items, int32_t money) {
    std::string text;
    if (money > 0)
        text = FormatMoney(Text(texts, "format_money"), money) + "\n";
    struct SKind {
        const CItem* item;
        // Wider than the 32-bit stackCount, so that adding up large stacks does not overflow; the
        // sum is limited to INT32_MAX when the name is formatted.
        int64_t count;
    };
    std::vector<SKind> kinds;
    for (const CItem* item : items) {
        if (item == nullptr)
            continue;
        auto same =
            std::find_if(kinds.begin(), kinds.end(), [item](const SKind& kind) { return kind.item->IsEqual(*item); });
        if (same != kinds.end())
            same->count += item->count;
        else
            kinds.push_back({item, item->count});
    }
    for (const SKind& kind : kinds) {
        STextItemInfo info = MakeTextInfo(*kind.item);
        info.stackCount = static_cast<int32_t>(std::min<int64_t>(kind.count, INT32_MAX));
        std::string name;
        if (texts != nullptr)
            texts->FormatItemName(info, name);
        text += StripControlBytes(name) + "\n";
    }
    return text;
}
