/*
 * Shows one hero as rows of text on a single surface with hot spots laid over them, and turns
 * clicks and hovering on those spots into member changes, editor steps and hint requests. SetMode
 * creates the spots of a mode in a fixed order, and GetHint and StepEditor then work purely by
 * spot number, so the three must change together with the Draw method of that mode. Create has to
 * run first, since it throws away all spots and figures and looks up the labels. Redraw reads the
 * values afresh from the screen's current member; only the height is kept here, as a whole
 * percentage that SetMember reads and StepEditor changes.
 */
#include "screens/HeroInfoPanel.h"

#include "client/WorldClient.h"
#include "core/TextManager.h"
#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "platform/TextContext.h"
#include "render/Visualizator3D.h"
#include "rules/PerkTable.h"
#include "screens/InventoryScreen.h"
#include "server/Party.h"
#include "server/PartyMember.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "ui/I3DSurface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

namespace tf = platform::textformat;
using namespace inventory_colours;

constexpr float kBase = 100.0f;
constexpr int32_t kRow = 15;
// Top of the first row on the surface. The surface begins at 100 on the screen, so this row lies
// under the hot spots placed at 165; every row in the Draw methods has to keep that distance of
// 100.
constexpr int32_t kFirstRow = 65;
// The member's height factor is kept among its prototype factors.
constexpr size_t kHeightFactor = 2;
const char* const kHeroSound = "buttons\\camp\\hero.wav";
const char* const kPerkSound = "buttons\\camp\\perk.wav";
// Figures: two arrows, two halves of the name plate, then the editor's buttons.
constexpr size_t kFirstButtonFigure = 4;
// In the order of ETextIndex, which indexes the looked-up texts; a key added or moved here needs
// the same change there and in the size of the texts array.
constexpr std::array<const char*, 8> kTextKeys{"infounit_3",     "infounit_4",     "infounit_9",
                                               "infounit_14",    "infounit_17",    "kwd_points_left",
                                               "kwd_pers_tall",  "magic_skills"};
enum ETextIndex { kAttackText, kDefenceText, kDamageText, kWeaponText, kOverloadText, kPointsText, kTallText, kMagicText };
// The position is also the characteristic index that GetHint passes on. The first three are the
// editor's rows, and DrawLoad writes the last one itself.
constexpr std::array<const char*, 8> kAttributeNames{"Strength", "Dexterity", "Intelligence", "Health",
                                                     "Mana",     "Actions",   "Experience",   "Encumbrance"};
// Body parts of the weapons view with their label names.
constexpr std::array<int32_t, 4> kBodyParts{0, 2, 1, 4};
// Runs parallel to kBodyParts: the second row reads body part 2 and is labelled "arms".
constexpr std::array<const char*, 4> kBodyNames{"skull", "arms", "torso", "legs"};

std::string Number(int64_t n) {
    return std::to_string(n);
}

// Cuts towards zero, so 24.9 shows as 24. A cast of a value outside the integer's range would be
// undefined, so NaN and infinities become 0 and the rest is clamped. The upper bound is the
// largest float below 2^31, because 2147483647 itself would round up to 2^31 as a float and
// overflow.
int32_t Trunc(float v) {
    if (!std::isfinite(v))
        return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0f, 2147483520.0f));
}

// Index 0 is strength, 1 dexterity, and anything else falls to intelligence; callers keep the
// index within 0..2. The result is a reference, so StepEditor writes straight into the member.
float& BaseAttribute(CPartyMember& member, int32_t i) {
    return i == 0 ? member.stats.strengthBase : i == 1 ? member.stats.dexterityBase : member.stats.intelligenceBase;
}
float BaseAttribute(const CPartyMember& member, int32_t i) {
    return i == 0 ? member.stats.strengthBase : i == 1 ? member.stats.dexterityBase : member.stats.intelligenceBase;
}
float& CurrentAttribute(CPartyMember& member, int32_t i) {
    return i == 0 ? member.stats.strength : i == 1 ? member.stats.dexterity : member.stats.intelligence;
}

} // namespace

CHeroInfoPanel::CHeroInfoPanel(CInventoryScreen& screen) : CCampPanel(screen, static_cast<int32_t>(EPanelKind::Worn)) {}

// A missing text manager or an unknown key gives the key itself, so a row never stays blank for
// want of a text.
std::string CHeroInfoPanel::Text(const std::string& textKey) const {
    std::string found;
    if (CTextManager* manager = GetResources().GetTexts(); manager != nullptr && manager->GetString(textKey, found))
        return found;
    return textKey;
}

// Looks the name up with a prefix, "Strength" as "perk Strength", but falls back to the bare name,
// so the prefix does not reach the player.
std::string CHeroInfoPanel::AttributeLabel(const std::string& name) const {
    std::string found;
    if (CTextManager* manager = GetResources().GetTexts(); manager != nullptr && manager->GetString("perk " + name, found))
        return found;
    return name;
}

// Creation order sets the numbers used later. Figures 0 and 1 are the arrows, 2 and 3 the name
// plate, and from kFirstButtonFigure on come the eight editor buttons; hot spots 0 and 1 are the
// arrows.
void CHeroInfoPanel::Create(CParty* shownParty) {
    party = shownParty;
    SetRect({0, 100, 200, 400});
    RemoveAllTextures();
    AddTexture("campinfo", 3);
    RemoveAllHotSpots();
    AddHotSpot().SetRect(0, 125, 30, 145);
    AddHotSpot().SetRect(170, 125, 200, 145);
    RemoveAllFigures();
    if (CI3DFigure* right = AddFigure(nullptr))
        right->SetQuad(5, kBase, 176, 125, 192, 145, 2, 129, 18, 149);
    // The same texture area as the right arrow with its left and right edges exchanged (18 to 2
    // instead of 2 to 18), which mirrors it. The two halves of the name plate are made the same
    // way.
    if (CI3DFigure* left = AddFigure(nullptr))
        left->SetQuad(5, kBase, 8, 125, 24, 145, 18, 129, 2, 149);
    if (CI3DFigure* plate = AddFigure(nullptr))
        plate->SetQuad(6, kBase, 14, 110, 100, 160, 231, 76, 145, 136);
    if (CI3DFigure* plate = AddFigure(nullptr))
        plate->SetQuad(6, kBase, 100, 110, 186, 160, 145, 76, 231, 136);
    // A minus and a plus button for the three attributes and the height. The row at 210 is left
    // out because it shows the points left, which cannot be stepped. The buttons start hidden, and
    // SetMode shows them in the editor.
    for (int32_t y : {165, 180, 195, 240})
        for (int32_t x : {140, 160})
            if (CI3DFigure* button = AddFigure(nullptr)) {
                button->SetQuad(5, kBase, static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + 20),
                                static_cast<float>(y + 15), 144, 177, 164, 192);
                button->visible = 0;
            }
    RemoveAllSurfaces();
    surface = AddSurface(std::make_unique<CI3DSurface>(*GetInterface(), 0, 100, 200, 400,
                                                       CI3DSurface::kTransparent | CI3DSurface::kActive, true));
    for (size_t i = 0; i < kTextKeys.size(); ++i)
        texts[i] = Text(kTextKeys[i]);
}

// Stores the index and name as given, but takes the height from the screen's current member, so
// that member should be switched before this call.
void CHeroInfoPanel::SetMember(int32_t index, const std::string& name) {
    const bool arrows = party != nullptr && party->members.size() >= 2;
    const auto& shapes = GetFigures();
    for (size_t i = 0; i < 2 && i < shapes.size(); ++i)
        shapes[i]->visible = arrows ? 1 : 0;
    for (int32_t spot : {kPreviousHero, kNextHero}) {
        if (static_cast<size_t>(spot) >= GetHotSpotCount())
            continue;
        CHotSpot& hotSpot = GetHotSpot(static_cast<size_t>(spot));
        if (arrows) {
            hotSpot.SetRect(spot == kPreviousHero ? 0 : 170, 125, spot == kPreviousHero ? 30 : 200, 145);
            hotSpot.SetTooltip(20300 + spot, 1, 0);
        } else {
            // The spots are emptied instead of removed. The arrows have to keep numbers 0 and 1,
            // since the spots of each mode are counted from 2.
            hotSpot.SetRect(0, 0, 0, 0);
            hotSpot.SetTooltipText("", 0, 0);
        }
    }
    memberIndex = index;
    memberName = name;
    // The factor as a whole percentage, 0.7 becoming 70. Without a current member the previous
    // value stays.
    if (const CPartyMember* member = GetOwner().GetCurrentMember())
        heightValue = Trunc(member->prototypeFactors[kHeightFactor] * 100.0f);
    Redraw();
}

void CHeroInfoPanel::SetMode(int32_t newMode) {
    mode = newMode;
    // Removes from the end, so the two arrow spots keep their numbers and the new mode's spots
    // start at 2 again.
    while (GetHotSpotCount() > 2)
        RemoveHotSpot(static_cast<int32_t>(GetHotSpotCount()) - 1);
    const auto& shapes = GetFigures();
    for (size_t i = kFirstButtonFigure; i < shapes.size(); ++i)
        shapes[i]->visible = mode == kEditorMode ? 1 : 0;
    auto row = [this](int32_t left, int32_t top, int32_t right) { AddHotSpot().SetRect(left, top, right, top + kRow); };
    // Spots 2 to 5 are the body parts, 6 to 8 the weapon's attack, defence and damage, 9 the load
    // and 10 the magic line. The gaps in between are the weapon heading and the overload row,
    // which have no hint.
    if (mode == kWeaponsMode) {
        for (int32_t y : {180, 195, 210, 225})
            row(20, y, 180);
        for (int32_t y : {270, 285, 300})
            row(20, y, 180);
        row(20, 330, 180);
        row(20, 360, 180);
    } else if (mode == kEditorMode) {
        // Spots 2 to 4 are the attributes and 5 the height, then 6 to 9 the minus and 10 to 13 the
        // plus buttons, both from top to bottom, and 14 the points left. StepEditor gets its row
        // by subtracting 6 or 10, so the groups must stay whole.
        for (int32_t y : {165, 180, 195})
            row(20, y, 140);
        row(20, 240, 140);
        for (int32_t y : {165, 180, 195, 240})
            row(140, y, 160);
        for (int32_t y : {165, 180, 195, 240})
            row(160, y, 180);
        row(20, 210, 180);
    } else {
        // Spots 2 to 9 follow kAttributeNames, so the spot number less 2 is the index there. The
        // jump from 195 to 225 is the blank row DrawAttributes leaves before health.
        for (int32_t y : {165, 180, 195, 225, 240, 255, 270, 285})
            row(20, y, 180);
    }
    Redraw();
}

// Writes one row of fixed height. The text is recorded even without a surface, so GetLines works
// where nothing can be drawn.
void CHeroInfoPanel::Write(const std::string& text, int32_t left, int32_t top, int32_t right, uint32_t colour,
                           uint32_t format) {
    lines.push_back(text);
    if (surface != nullptr)
        surface->DrawText(text, {left, top, right, top + kRow}, 0, colour, format, true);
}

void CHeroInfoPanel::Redraw() {
    lines.clear();
    if (surface != nullptr)
        surface->Clear();
    // The name comes from SetMember rather than from the member, so it is written even when there
    // is no current member.
    Write(memberName, 0, 27, 200, kWhite, tf::kCenter);
    const CPartyMember* member = GetOwner().GetCurrentMember();
    if (member == nullptr)
        return;
    const CPartyMember& shown = *member;
    if (mode == kEditorMode)
        DrawEditor(shown);
    else if (mode == kWeaponsMode)
        DrawWeapons(shown);
    else
        DrawAttributes(shown);
}

void CHeroInfoPanel::DrawEditor(const CPartyMember& member) {
    int32_t y = kFirstRow;
    int32_t sum = 0;
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t value = Trunc(BaseAttribute(member, i));
        sum += value;
        Write(AttributeLabel(kAttributeNames[static_cast<size_t>(i)]), 20, y, 120, kGold, 0);
        Write(Number(value), 100, y, 138, kGold, tf::kRight);
        y += kRow;
    }
    // Points still to be given out: 25, 25 and 25 leave 0, and then each plus is grey until some
    // attribute is lowered.
    const int32_t left = kAttributePoints - sum;
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t value = Trunc(BaseAttribute(member, i));
        const int32_t rowTop = kFirstRow + kRow * i;
        // A grey sign marks a step that StepEditor would refuse; the limits here and there have to
        // stay the same.
        Write("-", 140, rowTop, 160, value > kMinAttribute ? kGold : kGrey, tf::kCenter);
        Write("+", 160, rowTop, 180, value < kMaxAttribute && left > 0 ? kGold : kGrey, tf::kCenter);
    }
    y += kRow;
    Write(texts[kPointsText], 20, y - kRow, 120, kGold, 0);
    Write(Number(left), 100, y - kRow, 138, kGold, tf::kRight);
    // The sixth row, 65 + 75 = 140 on the surface, which lies under the height's spots at 240.
    y = kFirstRow + kRow * 5;
    Write(texts[kTallText], 20, y, 120, kGold, 0);
    Write(Number(heightValue), 100, y, 138, kGold, tf::kRight);
    Write("-", 140, y, 160, heightValue > 0 ? kGold : kGrey, tf::kCenter);
    Write("+", 160, y, 180, heightValue < 100 ? kGold : kGrey, tf::kCenter);
}

// Writes the load as "load/capacity" and moves y on by two rows whether or not the overload
// warning is shown, so what follows stays under its hot spot. In kLoadOverrideMode the screen
// supplies the load in place of the member.
void CHeroInfoPanel::DrawLoad(const CPartyMember& member, int32_t& y) {
    const float load = mode == kLoadOverrideMode ? GetOwner().GetLoadOverride() : member.GetEncumbrance();
    const float capacity = member.stats.GetCapacity(GetPerkTable());
    Write(AttributeLabel("Encumbrance"), 20, y, 120, kGold, 0);
    Write(Number(Trunc(load)) + "/" + Number(Trunc(capacity)), 100, y, 180, kGold, tf::kRight);
    y += kRow;
    if (load > capacity)
        Write(texts[kOverloadText], 20, y, 180, kRed, tf::kRight);
    y += kRow;
}

void CHeroInfoPanel::DrawAttributes(const CPartyMember& member) {
    const CUnitStats& stats = member.stats;
    const CPerkTable& perks = GetPerkTable();
    // Same order as the first seven of kAttributeNames. The experience row shows the experience
    // with its debt added.
    const float values[7] = {stats.strength,
                             stats.dexterity,
                             stats.intelligence,
                             stats.GetMaxHealth(perks),
                             stats.GetMaxMana(perks),
                             stats.GetAttackSpeedForDisplay(perks),
                             stats.experience + stats.experienceDebt};
    int32_t y = kFirstRow;
    for (int32_t i = 0; i < 7; ++i) {
        if (i == 3)
            y += kRow;
        Write(AttributeLabel(kAttributeNames[static_cast<size_t>(i)]), 20, y, 120, kGold, 0);
        Write(Number(Trunc(values[i])), 100, y, 180, kGold, tf::kRight);
        y += kRow;
    }
    DrawLoad(member, y);
}

void CHeroInfoPanel::DrawWeapons(const CPartyMember& member) {
    int32_t y = kFirstRow;
    Write(Text("infoitem_25"), 20, y, 180, kGold, 0);
    y += kRow;
    for (size_t i = 0; i < kBodyParts.size(); ++i) {
        const auto& part = member.stats.bodyParts[static_cast<size_t>(kBodyParts[i])];
        float best = 0.0f;
        // Protection adds up over the layers separately for each of six damage kinds, and the
        // highest sum is shown. Layers giving 2 and 3 against one kind and 4 and 0 against another
        // make 5 and 4, so the row reads 5.0. Starting from 0 keeps a negative sum from showing.
        for (size_t damage = 0; damage < 6; ++damage) {
            float sum = 0.0f;
            for (const auto& layer : part.layers)
                sum += layer.protection[damage];
            best = std::max(best, sum);
        }
        char value[32];
        std::snprintf(value, sizeof value, "%.1f", static_cast<double>(best));
        Write("     " + Text(std::string("hl_") + kBodyNames[i]), 20, y, 140, kGold, 0);
        Write(value, 100, y, 180, kGold, tf::kRight);
        y += kRow;
    }
    y += kRow;
    // A choice outside the weapon list counts as no weapon, and the weapon rows then stay blank.
    const int32_t selected = member.weaponChoice;
    const CItem* weapon = selected >= 0 && static_cast<size_t>(selected) < member.weapons.size()
                              ? member.weapons[static_cast<size_t>(selected)]
                              : nullptr;
    if (weapon != nullptr) {
        const int32_t word = weapon->GetRecordWord();
        Write(texts[kWeaponText], 20, y, 180, kGold, 0);
        Write("     " + texts[kAttackText], 20, y + kRow, 140, kGold, 0);
        Write(Number(Trunc(GetWeaponAttack(word))), 100, y + kRow, 180, kGold, tf::kRight);
        Write("     " + texts[kDefenceText], 20, y + 2 * kRow, 140, kGold, 0);
        Write(Number(Trunc(GetWeaponDefence(word))), 100, y + 2 * kRow, 180, kGold, tf::kRight);
        const int32_t damageKind = GetWeaponDamageKind(word);
        const std::string kindText = damageKind < 7 ? Text("damage_" + std::to_string(damageKind)) : std::string();
        Write("     " + texts[kDamageText] + " " + kindText, 20, y + 3 * kRow, 140, kGold, 0);
        Write(Number(Trunc(GetWeaponMinDamage(word))) + "-" + Number(Trunc(GetWeaponMaxDamage(word))), 100,
              y + 3 * kRow, 180, kGold, tf::kRight);
    }
    // Passes the heading, the three value rows and a blank one, with or without a weapon, so the
    // load stays at 230 on the surface, under its spot at 330.
    y += 5 * kRow;
    DrawLoad(member, y);
    Write(texts[kMagicText], 20, y, 180, kGold, 0);
}

// Translates the spot under the point into a request. A hidden panel, a missing member, the arrows
// and the editor buttons all leave the kind at none. The request holds pointers to the member's
// stats and weapon, so it is only good while these exist.
CInfoPanel::SCharacteristicRequest CHeroInfoPanel::GetHint(int32_t x, int32_t y) {
    CInfoPanel::SCharacteristicRequest request;
    CPartyMember* member = GetOwner().GetCurrentMember();
    if (!IsVisible() || member == nullptr)
        return request;
    request.stats = &member->stats;
    const int32_t spot = HotSpotAt(x, y);
    if (spot < 2)
        return request;
    if (mode == kWeaponsMode) {
        if (spot <= 5) {
            request.kind = 4;
            request.index = kBodyParts[static_cast<size_t>(spot - 2)];
            request.name = std::string("hl_") + kBodyNames[static_cast<size_t>(spot - 2)];
        } else if (spot <= 7) {
            // Attack and defence describe the chosen weapon, so without a valid choice the request
            // stays without a kind.
            const int32_t selected = member->weaponChoice;
            if (selected >= 0 && static_cast<size_t>(selected) < member->weapons.size()) {
                request.kind = 5;
                request.item = member->weapons[static_cast<size_t>(selected)];
                request.name = spot == 6 ? "attack" : "defense";
            }
        } else if (spot == 8) {
            request.kind = 7;
            request.name = "camp_damage";
        } else if (spot == 9) {
            request.kind = 0;
            request.index = 7;
            request.name = "Encumbrance";
        } else if (spot == 10) {
            request.kind = 6;
            request.name = "magic_skills";
        }
    } else if (mode == kEditorMode) {
        if (spot <= 4) {
            request.kind = 0;
            request.index = spot - 2;
            request.name = kAttributeNames[static_cast<size_t>(spot - 2)];
        } else if (spot == 5) {
            request.kind = 7;
            request.name = "kwd_pers_tall";
        } else if (spot == 14) {
            request.kind = 7;
            request.name = "kwd_points_left";
        }
    } else if (spot <= 9) {
        request.kind = 0;
        request.index = spot - 2;
        request.name = kAttributeNames[static_cast<size_t>(spot - 2)];
    }
    return request;
}

// Takes one step down (spots 6 to 9) or up (10 to 13): spot 8 lowers row 2, intelligence, and spot
// 13 raises row 3, the height. It neither redraws nor tells the screen; both callers do that.
bool CHeroInfoPanel::StepEditor(int32_t spot) {
    CPartyMember* member = GetOwner().GetCurrentMember();
    if (member == nullptr || spot < 6 || spot > 13)
        return false;
    const bool plus = spot >= 10;
    const int32_t row = plus ? spot - 10 : spot - 6;
    bool changed = false;
    if (row == 3) {
        if (!plus && heightValue > 0) {
            --heightValue;
            changed = true;
        } else if (plus && heightValue < 100) {
            ++heightValue;
            changed = true;
        }
        member->prototypeFactors[kHeightFactor] = static_cast<float>(heightValue) * 0.01f;
    } else {
        float& base = BaseAttribute(*member, row);
        float& current = CurrentAttribute(*member, row);
        // Taken before the step, so a plus needs the sum to be under 75 already. From 25, 25, 25
        // one attribute must go down before another can go up, and the sum of whole values cannot
        // pass 75.
        const float sum = member->stats.strengthBase + member->stats.dexterityBase + member->stats.intelligenceBase;
        if (!plus && base > static_cast<float>(kMinAttribute)) {
            // Base and current value move together, which keeps the difference between them.
            base -= 1.0f;
            current -= 1.0f;
            changed = true;
        } else if (plus && base < static_cast<float>(kMaxAttribute) && Trunc(sum) < kAttributePoints) {
            base += 1.0f;
            current += 1.0f;
            changed = true;
        }
    }
    return changed;
}

void CHeroInfoPanel::OnLButtonDown(int32_t /*keys*/, int32_t x, int32_t y) {
    const int32_t spot = PressedSpot(x, y);
    if (spot < 0)
        return;
    // Outside the editor only the arrows react; inside it they do nothing, so the hero being made
    // cannot be switched away from.
    if (mode != kEditorMode) {
        if (spot == kPreviousHero || spot == kNextHero) {
            GetInterface()->PlayInterfaceSound(kHeroSound, false);
            if (spot == kPreviousHero)
                GetOwner().PreviousMember();
            else
                GetOwner().NextMember();
        }
        return;
    }
    if (spot < 6 || spot > 13)
        return;
    // Sound and refresh come even when a limit refuses the step, but the button is held for
    // repeating only after a step that changed something.
    const bool changed = StepEditor(spot);
    GetInterface()->PlayInterfaceSound(kPerkSound, false);
    GetOwner().OnStatsChanged();
    Redraw();
    if (changed)
        HoldButton(spot, spot);
}

// The repeated step of a held button, without the click sound. At a limit it returns false and
// leaves the screen as it is.
bool CHeroInfoPanel::RepeatStep(int32_t spot) {
    if (!StepEditor(spot))
        return false;
    GetOwner().OnStatsChanged();
    Redraw();
    return true;
}
