/*
 * Lays out the text of the inventory screen's description panel: an item, a help entry or a
 * character value. An item's facts are first gathered into a plain record, from which the text
 * manager forms its name, kind and description; the panel then picks one layout by the kind of
 * item. Each page is written through a short-lived writer, which clears the surface and the log of
 * drawn texts when it is made and then moves down line by line. The panel holds one counted
 * reference to the shown item, and both the redraw and the picture of the item depend on it. Help
 * and character pages drop that reference first, so a later redraw clears them instead of
 * repeating them.
 */
#include "ui/InfoPanel.h"

#include "client/WorldClient.h"
#include "core/TextManager.h"
#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemKinds.h"
#include "items/Spell.h"
#include "items/SpellDatabase.h"
#include "rules/PerkTable.h"
#include "rules/UnitStats.h"
#include "screens/InventoryScreen.h"
#include "ui/I3DSurface.h"
#include "ui/ItemIcons.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <numbers>

namespace {

// The sum of CI3DSurface::kTransparent (1) and kActive (4): the surface is colour-keyed and shown
// from the start.
constexpr int32_t kSurfaceFlags = 5;
// Where the owner draws the shown item, relative to the panel.
constexpr float kItemOffsetX = 100.0f;
// Like the horizontal offset it is added to the panel's corner when drawing, so the item follows
// wherever Create puts the panel.
constexpr float kItemOffsetY = 200.0f;
constexpr float kItemDepth = 3.0f;
constexpr float kItemSize = 120.0f;
// Spell durations count ticks of 1/15 second.
constexpr double kTicksPerSecond = 15.0;
// A spell aimed at a point has no area.
constexpr uint32_t kPointTargetFlag = 0x10000000u;
// Quick items of this subtype get DescribeScroll in place of the general layout.
constexpr int32_t kScrollSubtype = 8;
// Quick items of this subtype list weight, capacity and spell as weapons and armour do.
constexpr int32_t kChargedSubtype = 5;
// From this weapon class on a weapon shows its range where others show defence.
constexpr int32_t kFirstRangedClass = 5;
// Six kinds that are compared, plus the last slot, which FormatProtection takes as the base value.
constexpr size_t kDamageKinds = 7;

// Only these two conversions are ever formatted, with constant formats.
std::string Int(double value) {
    // The clamp comes before the cast because converting a double beyond the integer's range is
    // undefined. The fraction is cut off, not rounded: 12.9 gives "12" and -0.5 gives "0".
    return std::to_string(static_cast<int64_t>(std::trunc(std::clamp(value, -2147483648.0, 2147483647.0))));
}

// Cut off like Int, so 104.9 reads "104%".
std::string Percent(double value) {
    return Int(value) + "%";
}

// Rounds where Int cuts off: 7.46 gives "7.5" here and "7" there. snprintf keeps within the buffer
// however long the number is.
std::string OneDecimal(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

// The blank is added even when the value is empty.
std::string Join(const std::string& label, const std::string& value) {
    return label + " " + value;
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 127 have where char is signed.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// Collects what the text manager needs to name an item, so that it need not know the item classes.
// The item's own data goes in first; for a construction part the fields that name the thing it
// teaches are then overwritten, so the order of the two halves matters. Whatever is not found
// leaves its field as it was.
STextItemInfo MakeTextInfo(const CItem& item) {
    STextItemInfo info;
    info.kind = item.GetKind();
    const CItemDatabase& database = GetItemDatabase();
    const SItemPrototype* record = item.GetRecord();
    info.hasRecord = record != nullptr;
    if (record != nullptr) {
        info.prototypeName = record->name;
        info.recordName = record->name;
        info.materialClass = record->materialGroup;
    }
    if (const SItemMaterial* material = database.GetMaterial(item.GetMaterialPosition()))
        info.materialName = material->name;
    info.armourKind = item.GetArmorPosition();
    info.subtype = item.GetSubtype();
    info.stackCount = item.count;
    // The spell counts only when its prototype is known too, since the prototype supplies the
    // name.
    if (const CSpell* spell = item.GetSpell()) {
        if (const SSpellPrototype* prototype = spell->GetPrototype()) {
            info.hasSpell = true;
            info.spellPrototypeName = prototype->name;
        }
    }
    if (const auto* loot = dynamic_cast<const CItemLoot*>(&item)) {
        info.lootClass = loot->lootType;
        info.instructionType = loot->partKind;
        // partKind chooses the table that partIndex points into: 0 weapons, 1 armour, 2 quick
        // items, 3 spells, 4 runes. The same index means something else in each, so the two must
        // be read together.
        if (loot->lootType == SLootPrototype::kConstructionPart) {
            const SItemPrototype* taught = nullptr;
            switch (loot->partKind) {
            case 0:
                taught = database.GetWeapon(loot->partIndex);
                break;
            case 1:
                taught = database.GetArmor(loot->partIndex);
                // The item itself is loot, so the armour position read above is not that of the
                // taught piece; its itemClass replaces it.
                if (taught != nullptr)
                    info.armourKind = taught->itemClass;
                break;
            case 2:
                taught = database.GetQuickItem(loot->partIndex);
                break;
            case 3:
                // Only the name is set: hasSpell still tells whether the item itself carries a
                // spell.
                if (const SSpellPrototype* prototype = GetSpellDatabase().GetPrototype(loot->partIndex))
                    info.spellPrototypeName = prototype->name;
                break;
            case 4:
                // A rune's name replaces recordName, while the other kinds leave the item's own
                // record name in place.
                if (const SSpellRune* rune = GetSpellDatabase().GetRune(loot->partIndex))
                    info.recordName = rune->name;
                break;
            default:
                break;
            }
            // Set only by the weapon, armour and quick item cases, and only when the index was
            // found.
            if (taught != nullptr)
                info.prototypeName = taught->name;
        }
    }
    return info;
}

namespace {

// Null both for an item without a spell and for a spell without a prototype, so callers need a
// single test.
const SSpellPrototype* PrototypeOf(const CItem& item) {
    const CSpell* spell = item.GetSpell();
    return spell != nullptr ? spell->GetPrototype() : nullptr;
}

} // namespace

// Lays a description out in the panel's surface: the title, then lines one
// below the other, then wrapped texts, remembering what it drew.
class CInfoPanel::CWriter {
public:
    // Making a writer erases the previous page, even if nothing is written afterwards. Without a
    // surface the log is still filled, so the layout can be followed without a display.
    CWriter(CI3DSurface* target, std::vector<SDrawnText>& log) : surface(target), drawn(&log) {
        drawn->clear();
        if (surface != nullptr)
            surface->Clear();
    }

    // At most two lines are drawn, from 10 to 25 and from 25 to 40, which is why the next line
    // starts at 40. The coordinates count from the surface's own corner; the panel's position is
    // not added.
    void Title(const std::string& text) {
        Wrapped(text, {15, 10, 185, 25}, 2, kTitleColour, kFormatWrapCentred);
        // Two lines are kept for the title whatever it needs.
        line = {15, 40, 185, 55};
    }
    // Draws in the current line and then moves on. `widen` lengthens this one line to the right
    // and leaves the following ones as they were.
    void Line(const std::string& text, int32_t widen = 0) {
        SRect rect = line;
        rect.right += widen;
        Put(text, rect, kFormatLeft);
        Gap();
    }
    // A value right-aligned in the current line, which stays where it is;
    // `inset` moves the right edge in.
    void RightValue(const std::string& text, int32_t inset) {
        // To share a row with a label this must come before Line, which moves down once it has
        // drawn.
        SRect rect = line;
        rect.right -= inset;
        Put(text, rect, kFormatRight);
    }
    // Both edges move together, so the rectangle keeps its height.
    void Gap() {
        line.top += kLineHeight;
        line.bottom += kLineHeight;
    }
    // Moves down by the lines drawn, not by the lines the text would need: nine lines with a limit
    // of four move it by four. An empty text takes no room.
    void Description(const std::string& text, int32_t maxLines, uint32_t format = kFormatWrapCentred) {
        const int32_t lines = Wrapped(text, line, maxLines, kTextColour, format);
        for (int32_t i = 0; i < std::min(lines, maxLines); ++i)
            Gap();
    }

private:
    // The text is logged before the surface is tested, with a line limit of 1.
    void Put(const std::string& text, const SRect& rect, uint32_t format) {
        drawn->push_back({text, rect, 1, kTextColour, format});
        if (surface != nullptr)
            surface->DrawText(text, rect, 0, kTextColour, format, true);
    }
    // Answers how many lines the text made, which can exceed maxLines; Description cuts that down.
    // With no surface to measure on, a text counts as one line, and an empty one as none in either
    // case.
    int32_t Wrapped(const std::string& text, const SRect& rect, int32_t maxLines, uint32_t colour, uint32_t format) {
        drawn->push_back({text, rect, maxLines, colour, format});
        if (surface == nullptr || text.empty())
            return text.empty() ? 0 : 1;
        return surface->DrawWrappedText(text, rect, maxLines, 0, colour, format, true);
    }

    CI3DSurface* surface;
    std::vector<SDrawnText>* drawn;
    // Where a page without a title would begin; Title moves it below its two lines.
    SRect line{15, 10, 185, 25};
};

CInfoPanel::CInfoPanel(CInventoryScreen& screen, int32_t reportedKind) : CCampPanel(screen, reportedKind) {}

// Gives back the reference taken in SetShownItem.
CInfoPanel::~CInfoPanel() {
    SetShownItem(nullptr);
}

CTextManager* CInfoPanel::Texts() const {
    return GetResources().GetTexts();
}

// The text starts out as the key, so without a text manager the key itself is shown in place of a
// blank.
std::string CInfoPanel::Text(const std::string& textKey) const {
    std::string text = textKey;
    if (CTextManager* texts = Texts())
        texts->GetString(textKey, text);
    return text;
}

namespace {

// Line ends at the end of an entry's body are not part of the text.
void TrimLineEnds(std::string& text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
}

// The title and body of a text entry; false when the entry is missing.
bool ReadEntry(CTextManager* texts, const std::string& entry, std::string& title, std::string& body) {
    // Both results are emptied even when the entry is missing. A fallback must therefore be set
    // after the call, as the callers do with "?" and "Unknown".
    title.clear();
    body.clear();
    if (texts == nullptr)
        return false;
    const bool found = texts->OpenText(entry);
    if (found) {
        texts->ReadLine(title, true);
        texts->ReadBody(body, true);
    }
    // Closed whether or not the entry was found, so the shared text manager is ready for the next
    // entry; the rune list opens several in a row.
    texts->CloseText();
    TrimLineEnds(body);
    return found;
}

// The text of a key, or the fallback when the archives lack it.
std::string TextOr(CTextManager* texts, const std::string& key, const std::string& fallback) {
    // A local string is filled, so nothing a failed lookup may leave in it reaches the caller.
    std::string text;
    if (texts == nullptr || !texts->GetString(key, text))
        return fallback;
    return text;
}

} // namespace

// All three results are empty when there is no text manager. Only the description is trimmed,
// because blank lines at its end would be counted as lines of text.
void CInfoPanel::ItemTexts(const CItem& item, std::string& name, std::string& description,
                           std::string& kindWord) const {
    name.clear();
    description.clear();
    kindWord.clear();
    if (CTextManager* texts = Texts())
        texts->GetItemTexts(MakeTextInfo(item), name, description, kindWord);
    TrimLineEnds(description);
}

// Sets up the panel at an interface position. It has to run before anything can be seen, because
// the surface and the cached labels come from here.
void CInfoPanel::Create(int32_t left, int32_t top) {
    x = left;
    y = top;
    SetRect({left, top, left + kWidth, top + kHeight});
    // Earlier surfaces go first, so a repeated Create leaves a single one, and `surface` is
    // pointed at the new one before the Redraw below draws through it.
    RemoveAllSurfaces();
    surface = AddSurface(
        std::make_unique<CI3DSurface>(*GetInterface(), left, top, left + kWidth, top + kHeight, kSurfaceFlags, true));
    // The labels are looked up once here, not on every redraw; a change of texts shows only after
    // another Create.
    for (size_t i = 0; i < kItemLabelCount; ++i)
        itemLabels[i] = Text("infoitem_" + std::to_string(i));
    for (size_t i = 0; i < kSkillLabelCount; ++i)
        skillLabels[i] = Text("infoskill_" + std::to_string(i));
    // With no item the Redraw that follows just clears the new surface.
    SetShownItem(nullptr);
    Redraw();
}

// The new reference is taken before the old one is given back. If the same item is set again while
// this panel holds its only reference, the count goes 1, 2, 1 and never touches 0. A null item
// just drops the old one.
void CInfoPanel::SetShownItem(CItem* item) {
    if (item != nullptr)
        ++item->refCount;
    CItem* old = shownItem;
    shownItem = item;
    if (old != nullptr)
        old->Release();
}

// An item equal to the shown one changes nothing, and the panel keeps its reference to the earlier
// object. Null always goes on to the redraw, which clears the panel, including a help or character
// page.
void CInfoPanel::ShowItem(CItem* item) {
    if (shownItem != nullptr && item != nullptr && (item == shownItem || item->IsEqual(*shownItem)))
        return;
    SetShownItem(item);
    Redraw();
}

// The item is dropped first, or Draw would go on painting it over the help text. An unknown code
// leaves the panel empty, since the writer has already cleared it.
void CInfoPanel::ShowCampHelp(int32_t code) {
    SetShownItem(nullptr);
    CWriter out(surface, drawn);
    std::string title;
    std::string body;
    if (ReadEntry(Texts(), "camphelp " + std::to_string(code), title, body)) {
        out.Title(title);
        out.Description(body, 16);
    }
}

// Rebuilds the page from the shown item and the present state of Ctrl. The writer is made before
// the test for an item, so with none the panel is cleared.
void CInfoPanel::Redraw() {
    CWriter out(surface, drawn);
    if (shownItem == nullptr)
        return;
    const CItem& item = *shownItem;
    const bool ctrl = GetInterface() != nullptr && GetInterface()->IsCtrlDown();
    // The first match wins, so the order counts. Scrolls are tested before the Ctrl case and keep
    // their own layout while Ctrl is held; any other item reaching that test shows its spell
    // instead of itself, if the spell has a prototype.
    if (IsMaterialItem(&item))
        DescribeMaterial(out, item);
    else if (IsPrototypeItem(&item))
        DescribePrototype(out, item);
    else if (IsRuneItem(&item))
        DescribeRune(out, item);
    else if (IsInstructionItem(&item))
        DescribeInstruction(out, item);
    else if (item.GetKind() == itemkind::kQuickItem && item.GetSubtype() == kScrollSubtype)
        DescribeScroll(out, item);
    else if (IsSpellItem(&item) || (ctrl && PrototypeOf(item) != nullptr))
        DescribeSpell(out, item);
    else
        DescribeGeneral(out, item);
}

// Splits the six damage kinds by how they compare with the base in slot 6. With base 10 and kinds
// 12, 10, 8, 10, 10, 10 the result is "10", kind 0 in `higher` and kind 2 in `lower`. `asIntegers`
// changes only how the base is written; the comparison uses the exact floats, so 10.2 is still
// lower than 10.4.
CInfoPanel::SProtectionTexts CInfoPanel::FormatProtection(CTextManager* texts, const std::array<float, 7>& values,
                                                          bool asIntegers) {
    SProtectionTexts out;
    const float base = values[6];
    out.base = asIntegers ? Int(base) : OneDecimal(base);
    for (size_t i = 0; i < 6; ++i) {
        if (values[i] == base)
            continue;
        // A kind without a text appears under its key.
        const std::string name = TextOr(texts, "dmg_" + std::to_string(i), "dmg_" + std::to_string(i)) + ", ";
        (values[i] > base ? out.higher : out.lower) += name;
    }
    // Each name was added with a comma and a blank behind it; the last pair is taken off here.
    for (std::string* list : {&out.higher, &out.lower})
        while (!list->empty() && (list->back() == ',' || list->back() == ' '))
            list->pop_back();
    return out;
}

// The layout for whatever has no page of its own. Which lines appear depends on the kind: price
// for all but quest items, weight and spell capacity for weapons, armour and charged items,
// condition for weapons and armour, then the fighting values. Description and spell name come
// last.
void CInfoPanel::DescribeGeneral(CWriter& out, const CItem& item) {
    CTextManager* texts = Texts();
    std::string name;
    std::string description;
    std::string kindWord;
    ItemTexts(item, name, description, kindWord);
    const int32_t itemKind = item.GetKind();
    const bool weapon = itemKind == itemkind::kWeapon;
    const bool armour = itemKind == itemkind::kArmor;
    const bool quick = itemKind == itemkind::kQuickItem;
    const bool loot = itemKind == itemkind::kLoot;
    const bool charged = quick && item.GetSubtype() == kChargedSubtype;
    const SItemPrototype* record = item.GetRecord();

    out.Title(name);
    out.Line(Join(L(37), kindWord));
    if ((weapon || armour || quick) && record != nullptr && Lower(record->name) != "none") {
        std::string material;
        if (const SItemMaterial* entry = GetItemDatabase().GetMaterial(item.GetMaterialPosition()))
            material = entry->name;
        // The text keys have blanks where material names have underscores: a material "a_b" is
        // looked up as "matshort a b". Without a match the line reads "Unknown".
        std::replace(material.begin(), material.end(), '_', ' ');
        const std::string shortName = TextOr(texts, "matshort " + Lower(material), "Unknown");
        out.Line(Join(L(1), shortName) + " x " + std::to_string(record->materialUnits));
    }
    if (itemKind != itemkind::kQuestItem)
        out.Line(Join(L(0), Int(item.GetPrice())));
    const CSpell* spell = item.GetSpell();
    if (weapon || armour || charged) {
        out.Line(Join(L(2), Int(item.weight)));
        // The skill the spell asks for over the item's capacity: 12 of 30 reads "12/30", and an
        // item without a spell reads "0/30".
        const int32_t level = spell != nullptr ? spell->requiredSkill : 0;
        out.Line(Join(L(14), std::to_string(level) + "/" + std::to_string(item.spellCapacity)));
    }
    if (weapon || armour)
        out.Line(Join(L(3), Int(std::max(0.0f, item.wear.condition)) + "/" + Int(item.wear.maxCondition)));
    if (weapon) {
        // Used only to name the kind of damage; the amounts come from the piece.
        std::array<float, 7> damage{};
        item.GetWeaponDamage(damage);
        // Shared values come from the prototype, individual ones from the piece itself. Either
        // cast can give null, and the lines then show 0, so the layout keeps its length.
        const auto* shape = dynamic_cast<const SWeaponPrototype*>(record);
        const auto* piece = dynamic_cast<const CItemWeapon*>(&item);
        const float minimum = piece != nullptr ? piece->minDamage : 0.0f;
        const float spread = piece != nullptr ? piece->damageSpread : 0.0f;
        WriteDamage(out, minimum, minimum + spread, damage);
        out.Line(Join(L(20), std::to_string(shape != nullptr ? shape->value21 : 0)));
        out.Line(Join(L(38), Int(shape != nullptr ? shape->attack : 0.0f)));
        if (item.GetWeaponClass() >= kFirstRangedClass)
            out.Line(Join(L(10), Int(piece != nullptr ? piece->range : 0.0f)));
        else
            out.Line(Join(L(39), Int(shape != nullptr ? shape->defence : 0.0f)));
    }
    if (armour) {
        if (const auto* piece = dynamic_cast<const CItemArmor*>(&item)) {
            // The copy takes the whole of mainProtection, which must not hold more than the seven
            // values there is room for.
            std::array<float, kDamageKinds> values{};
            std::copy(piece->mainProtection.begin(), piece->mainProtection.end(), values.begin());
            const SProtectionTexts protection = FormatProtection(texts, values, true);
            out.Line(Join(L(25), protection.base));
            // Only the kinds below the base are listed; `higher` is not shown.
            if (!protection.lower.empty())
                out.Line(Join(L(24), protection.lower));
        }
    }
    out.Gap();
    // Loot gets a further text appended and a limit of seven lines in place of four to make room
    // for it.
    if (loot)
        description += Text("loot_item");
    out.Description(description, loot ? 7 : 4);
    out.Gap();
    out.Gap();
    // Weapons have up to ten lines above the description and armour up to eight, so everything but
    // a weapon gets one more blank line before the spell.
    if (!weapon)
        out.Gap();
    if ((weapon || armour || charged) && spell != nullptr) {
        const SSpellPrototype* prototype = spell->GetPrototype();
        std::string spellName;
        std::string ignored;
        // ReadEntry empties the name on failure, so "Unknown" is set afterwards. The entry's body
        // is read but not shown.
        if (prototype == nullptr || !ReadEntry(texts, "spell " + prototype->name, spellName, ignored))
            spellName = "Unknown";
        out.Line(Join(L(5), spellName));
        out.Line(L(6));
    }
}

// Writes one line such as "4-10" followed by the kind of damage. Both ends are cut to whole
// numbers. The kinds are searched in index order: if 2 and 3 are both non-zero, the text of
// damage_2 is used, whichever is larger.
void CInfoPanel::WriteDamage(CWriter& out, float minimum, float maximum, const std::array<float, 7>& damage) {
    // Named by the first kind it deals; none named when it deals none.
    std::string damageName;
    for (size_t i = 0; i < damage.size(); ++i)
        if (damage[i] != 0.0f) {
            damageName = Text("damage_" + std::to_string(i));
            break;
        }
    out.Line(Join(L(15), Int(minimum) + "-" + Int(maximum) + " " + damageName));
}

void CInfoPanel::WriteSpellCost(CWriter& out, const CSpell& spell) {
    out.Line(Join(L(8), Int(spell.manaCost)));
}

// Turns ticks into seconds with one decimal: 45 ticks read 3.0 and 20 read 1.3. One tick or less
// gets a fixed word instead of a number.
void CInfoPanel::WriteSpellDuration(CWriter& out, int64_t ticks) {
    if (ticks > 1)
        out.Line(Join(L(12), OneDecimal(static_cast<double>(ticks) / kTicksPerSecond) + L(27)));
    else
        out.Line(Join(L(12), L(21)));
}

// Writes title and kind and hands the description back undrawn, because the callers put their
// values between the two.
std::string CInfoPanel::WriteItemHeading(CWriter& out, const CItem& item) const {
    std::string name;
    std::string description;
    std::string kindWord;
    ItemTexts(item, name, description, kindWord);
    out.Title(name);
    out.Line(Join(L(37), kindWord));
    return description;
}

// The blank line belongs to the spell values: without a spell the description follows the kind
// directly.
void CInfoPanel::DescribeScroll(CWriter& out, const CItem& item) {
    const std::string description = WriteItemHeading(out, item);
    if (const CSpell* spell = item.GetSpell()) {
        WriteSpellCost(out, *spell);
        WriteSpellDuration(out, spell->effect.value);
        out.Gap();
    }
    out.Description(description, 8);
}

// Describes the spell an item carries, under the spell's own title and not the item's. Without a
// prototype the title and description are empty and the school falls back to 0; without a spell
// the page ends after the kind.
void CInfoPanel::DescribeSpell(CWriter& out, const CItem& item) {
    const CSpell* spell = item.GetSpell();
    const SSpellPrototype* prototype = PrototypeOf(item);
    std::string title;
    std::string description;
    if (prototype != nullptr)
        ReadEntry(Texts(), "spell " + prototype->name, title, description);
    out.Title(title);
    out.Line(Join(L(37), Text("item_spell")));
    if (spell == nullptr)
        return;
    out.Line(Join(L(7), Int(spell->effect.power)));
    out.Line(Join(L(14), std::to_string(spell->requiredSkill)));
    out.Line(Join(L(18), Text("school_" + std::to_string(prototype != nullptr ? prototype->school : 0))));
    WriteSpellCost(out, *spell);
    if (spell->castingTime >= 1)
        out.Line(Join(L(9), std::to_string(spell->castingTime)));
    else
        out.Line(Join(L(9), L(21)));
    out.Line(Join(L(10), Int(spell->range) + L(26)));
    // The spell stores a radius, so the area is worked out as radius squared times pi: radius 3
    // gives 28.3. The cast makes the whole product a double.
    if ((spell->flags & kPointTargetFlag) != 0)
        out.Line(Join(L(11), L(22)));
    else
        out.Line(Join(L(11),
                      OneDecimal(static_cast<double>(spell->effect.radius) * spell->effect.radius * std::numbers::pi) +
                          L(26)));
    WriteSpellDuration(out, spell->effect.value);
    out.Line(Join(L(13), std::to_string(spell->complexity)));
    out.Gap();
    out.Description(description, 4);
    out.Gap();
    out.Gap();
    const int32_t runes = spell->GetRuneCount();
    if (runes > 0) {
        // Built as one text and wrapped as a whole, so long lists break at blanks.
        std::string list = L(19);
        for (int32_t i = 0; i < runes; ++i) {
            std::string runeName = "?";
            std::string ignored;
            // Rune numbers count from 1 and the database from 0: number 1 is record 0.
            const SSpellRune* rune = GetSpellDatabase().GetRune(static_cast<int32_t>(spell->runeNumbers[i]) - 1);
            if (rune == nullptr || !ReadEntry(Texts(), "modifier " + rune->name, runeName, ignored))
                runeName = "?";
            list += " " + runeName + ",";
        }
        // There is at least one rune here, so the last character is the comma behind the final
        // name; a full stop takes its place.
        list.pop_back();
        list += ".";
        out.Description(list, 3, kFormatWrapLeft);
    }
}

// Shows the database values of the spell that partIndex names, as there is no finished spell to
// ask. An item that is no loot, or an unknown index, gives just the heading and description.
void CInfoPanel::DescribePrototype(CWriter& out, const CItem& item) {
    const std::string description = WriteItemHeading(out, item);
    const auto* loot = dynamic_cast<const CItemLoot*>(&item);
    const SSpellPrototype* prototype = loot != nullptr ? GetSpellDatabase().GetPrototype(loot->partIndex) : nullptr;
    if (prototype != nullptr) {
        out.Line(Join(L(7), Int(prototype->power)));
        out.Line(Join(L(14), std::to_string(prototype->requiredSkill)));
        out.Line(Join(L(18), Text("school_" + std::to_string(prototype->school))));
        out.Line(Join(L(8), Int(prototype->manaCost)));
        if (prototype->castingTime >= 1)
            out.Line(Join(L(9), std::to_string(prototype->castingTime)));
        else
            out.Line(Join(L(9), L(21)));
        out.Line(Join(L(10), Int(prototype->range) + L(26)));
        // The prototype stores the area itself, so no radius is squared here. Anything below 1
        // gets the same word as a spell aimed at a point.
        if (prototype->area >= 1.0f)
            out.Line(Join(L(11), OneDecimal(prototype->area) + L(26)));
        else
            out.Line(Join(L(11), L(22)));
        WriteSpellDuration(out, prototype->duration);
        out.Line(Join(L(13), std::to_string(prototype->complexity)));
    }
    out.Gap();
    out.Description(description, 4);
}

// The rune's two values appear only when partIndex finds it; the heading and description are
// written in any case.
void CInfoPanel::DescribeRune(CWriter& out, const CItem& item) {
    const std::string description = WriteItemHeading(out, item);
    const auto* loot = dynamic_cast<const CItemLoot*>(&item);
    if (const SSpellRune* rune = loot != nullptr ? GetSpellDatabase().GetRune(loot->partIndex) : nullptr) {
        out.Line(Join(L(7), Int(rune->manaCost)));
        out.Line(Join(L(14), std::to_string(rune->requiredSkill)));
    }
    out.Gap();
    out.Description(description, 8);
}

// The values are the material's own factors, not those of a finished piece made from it.
void CInfoPanel::DescribeMaterial(CWriter& out, const CItem& item) {
    const std::string description = WriteItemHeading(out, item);
    if (const SItemMaterial* material = GetItemDatabase().GetMaterial(item.GetMaterialPosition())) {
        out.Line(L(17) + " " + Text("mattype_" + Lower(material->name)));
        out.Line(Join(L(0), Int(material->unitPrice)));
        out.Line(Join(L(2), Int(material->weightFactor)));
        out.Line(Join(L(14), std::to_string(material->capacityBonus)));
        out.Line(Join(L(3), Int(material->durabilityFactor)));
        out.Line(Join(L(15), OneDecimal(material->damageFactor)));
        // Written with one decimal, because a factor such as 0.7 would be cut to 0 as an integer.
        const SProtectionTexts protection = FormatProtection(Texts(), material->protectionFactors, false);
        out.Line(Join(L(4), protection.base));
        if (!protection.lower.empty())
            out.Line(Join(L(24), protection.lower));
    }
    out.Gap();
    out.Description(description, 4);
}

// Describes the thing the instruction teaches, from its prototype. The heading already names it,
// since MakeTextInfo reads the same partKind and partIndex. Kinds other than 0 to 2 have no shape
// and show no values.
void CInfoPanel::DescribeInstruction(CWriter& out, const CItem& item) {
    const std::string description = WriteItemHeading(out, item);
    const auto* loot = dynamic_cast<const CItemLoot*>(&item);
    const CItemDatabase& database = GetItemDatabase();
    const SItemPrototype* shape = nullptr;
    if (loot != nullptr) {
        if (loot->partKind == 0)
            shape = database.GetWeapon(loot->partIndex);
        else if (loot->partKind == 1)
            shape = database.GetArmor(loot->partIndex);
        else if (loot->partKind == 2)
            shape = database.GetQuickItem(loot->partIndex);
    }
    if (shape != nullptr) {
        // A quick item fails both casts and so gets neither durability nor fighting values.
        const auto* weapon = dynamic_cast<const SWeaponPrototype*>(shape);
        const auto* armour = dynamic_cast<const SArmorPrototype*>(shape);
        out.Line(Join(L(1), Text("mattype_" + Lower(shape->materialGroup))) + " x " +
                 std::to_string(shape->materialUnits));
        out.Line(Join(L(0), Int(shape->price)));
        out.Line(Join(L(2), Int(shape->weight)));
        out.Line(Join(L(14), std::to_string(shape->spellCapacity)));
        if (weapon != nullptr || armour != nullptr)
            out.Line(Join(L(3), Int(shape->durability)));
        // With minDamage 0.5 and damageSpread 0.25 the line reads "5-7": the upper end is 7.5, cut
        // to a whole number.
        if (weapon != nullptr) {
            // The shape's damage is per tenth of what a finished piece deals.
            WriteDamage(out, weapon->minDamage * 10.0f, (weapon->minDamage + weapon->damageSpread) * 10.0f,
                        weapon->damageByKind);
            out.Line(Join(L(20), std::to_string(weapon->value21)));
            out.Line(Join(L(38), Int(weapon->attack)));
            if (weapon->itemClass >= kFirstRangedClass && weapon->itemClass <= kFirstRangedClass + 1)
                out.Line(Join(L(10), Int(weapon->range)));
            else
                out.Line(Join(L(39), Int(weapon->defence)));
        }
        if (armour != nullptr) {
            std::array<float, kDamageKinds> values{};
            // Scale 0.5 and value 2 give 10. All seven slots go through the same product, so equal
            // values stay exactly equal, which FormatProtection needs to leave them out.
            for (size_t i = 0; i < kDamageKinds; ++i)
                values[i] = armour->mainProtection.scale * armour->mainProtection.values[i] * 10.0f;
            const SProtectionTexts protection = FormatProtection(Texts(), values, true);
            out.Line(Join(L(4), protection.base));
            if (!protection.lower.empty())
                out.Line(Join(L(24), protection.lower));
        }
    }
    out.Gap();
    out.Description(description, 4);
}

// Shows the page of an attribute, skill, perk group or other character value. The title is written
// first, then the values the kind calls for, then the description in the number of lines the value
// writer answers. Without stats, the kinds that need them show title and description alone.
void CInfoPanel::ShowCharacteristic(const SCharacteristicRequest& request) {
    SetShownItem(nullptr);
    CWriter out(surface, drawn);
    // The writer has already cleared the surface, so a negative kind means an empty panel.
    if (request.kind < 0)
        return;
    std::string title;
    std::string description;
    // These kinds have plain texts under the name and the name with "_desc". A perk entry of that
    // name, read next, takes precedence; the remaining kinds have nothing but that entry.
    if (request.kind >= 4 && request.kind <= 7) {
        title = Text(request.name);
        description = Text(request.name + "_desc");
    }
    std::string perkTitle;
    std::string perkText;
    if (ReadEntry(Texts(), "perk " + request.name, perkTitle, perkText)) {
        title = perkTitle;
        description = perkText;
    }
    out.Title(title);
    // Kinds without value lines leave the description the most room.
    int32_t descriptionLines = 16;
    const CUnitStats* stats = request.stats;
    switch (request.kind) {
    case 0:
        descriptionLines = stats != nullptr ? WriteAttribute(out, request, *stats) : 13;
        break;
    case 1:
        descriptionLines = stats != nullptr ? WriteSkill(out, request, *stats) : 13;
        break;
    case 2:
        descriptionLines = stats != nullptr ? WriteScience(out, request, *stats) : 13;
        break;
    case 3:
        descriptionLines = WritePerkGroup(out, request);
        break;
    case 4: {
        // The caller's values are used as they are when there are no stats or subIndex names no
        // body part.
        std::array<float, 6> armour = request.values;
        // The three layers of the body part, summed per damage kind.
        if (stats != nullptr && request.subIndex >= 0 && request.subIndex < CUnitStats::kBodyParts) {
            const CUnitStats::CBodyPart& part = stats->bodyParts[static_cast<size_t>(request.subIndex)];
            for (size_t i = 0; i < armour.size(); ++i) {
                // The copied value must be reset before the layers are added: layers of 2, 3 and 1
                // give 6.0.
                armour[i] = 0.0f;
                for (const CUnitStats::CArmorLayer& layer : part.layers)
                    armour[i] += layer.protection[i];
            }
        }
        out.Line(L(25));
        // The value is drawn first because Line moves to the next row.
        for (size_t i = 0; i < 6; ++i) {
            out.RightValue(OneDecimal(armour[i]), 0);
            out.Line("     " + Text("damage_" + std::to_string(i)) + ":");
        }
        descriptionLines = 8;
        break;
    }
    case 5:
        descriptionLines = stats != nullptr ? WriteWeaponValue(out, request, *stats) : 9;
        break;
    case 6: {
        // Slot 4 of the values is skipped. The two arrays go together by position, so slot 5 is
        // shown under label 44.
        static constexpr std::array<size_t, 5> kResistances{0, 1, 2, 3, 5};
        static constexpr std::array<size_t, 5> kLabels{40, 41, 42, 43, 44};
        for (size_t i = 0; i < kResistances.size(); ++i) {
            out.RightValue(Int(request.values[kResistances[i]]), 10);
            out.Line("     " + L(kLabels[i]));
        }
        descriptionLines = 9;
        break;
    }
    default:
        break;
    }
    // Follows directly below the last value line, so it has to come after the switch.
    out.Description(description, descriptionLines);
}

// Writes the two values derived from attribute 0, 1 or 2; any other index gives only the blank
// line. The answer is the line limit for the description.
int32_t CInfoPanel::WriteAttribute(CWriter& out, const SCharacteristicRequest& request, const CUnitStats& stats) {
    const CPerkTable& perks = GetPerkTable();
    switch (request.index) {
    case 0:
        out.Line(Join(S(0), Percent(stats.GetStrengthRatio() * 100.0)));
        out.Line(Join(S(1), Int(stats.GetCapacity(perks))));
        break;
    case 1:
        out.Line(Join(S(2), Percent(stats.GetDexterityRatio() * 100.0)));
        out.Line(Join(S(3), Int(stats.GetAttackSpeedForDisplay(perks))));
        break;
    // Intelligence 27 shows 108% (1.04 squared is 1.0816), 25 shows 100% and 20 shows 82%.
    case 2:
        // Experience gains grow by 4 % with every point of intelligence over 25.
        out.Line(Join(S(4), Percent(std::pow(1.04, static_cast<double>(stats.intelligence) - 25.0) * 100.0)));
        out.Line(Join(S(24), Percent(stats.GetBackstabPower(perks) * 100.0)));
        break;
    default:
        break;
    }
    out.Gap();
    return 13;
}

// The trained value comes first for every index; 0 and 1 add the skill as displayed, 2 the
// backstab power. The index reaches the stats unchecked.
int32_t CInfoPanel::WriteSkill(CWriter& out, const SCharacteristicRequest& request, const CUnitStats& stats) {
    const int32_t i = request.index;
    out.Line(Join(S(5), std::to_string(stats.GetSpecialSkillByte(i))));
    if (i >= 0 && i < 2)
        out.Line(Join(S(6), Int(stats.GetSkillForDisplay(i))));
    else if (i == 2)
        out.Line(Join(S(7), Percent(stats.GetBackstabPower(GetPerkTable()) * 100.0)));
    return 13;
}

// Only index 0 has a second line, the skill with its attribute counted in.
int32_t CInfoPanel::WriteScience(CWriter& out, const SCharacteristicRequest& request, const CUnitStats& stats) {
    const int32_t i = request.index;
    out.Line(Join(S(5), std::to_string(stats.GetSkillByte(i))));
    if (i == 0)
        out.Line(Join(S(9), Int(stats.GetSkillWithAttribute(GetPerkTable(), 0))));
    return 13;
}

// Lists every level of a perk group with its effect and, when stats are given, its price. Answers
// 6, the lines left for the description, also when no group is found.
int32_t CInfoPanel::WritePerkGroup(CWriter& out, const SCharacteristicRequest& request) {
    const CPerkTable& perks = GetPerkTable();
    // The group is named by any of its perks: the level digit becomes 1.
    std::string base = request.name;
    // For "foo0" the zero goes and "foo1" is found at once. For "foo2" the first try is "foo21";
    // when that is missing the digit is dropped and "foo1" is tried.
    while (!base.empty() && base.back() == '0')
        base.pop_back();
    int32_t first = perks.FindPerkIndex(base + "1");
    if (first < 0 && !base.empty() && base.back() >= '1' && base.back() <= '3') {
        base.pop_back();
        first = perks.FindPerkIndex(base + "1");
    }
    // Only the first record of a slot starts a group.
    if (first < 0 || first % CPerkTable::kLevelsPerSlot != 0)
        return 6;
    // Records lie slot by slot, so dividing the index gives the group, which also indexes the
    // unit's perkLevels.
    const int32_t group = first / CPerkTable::kLevelsPerSlot;
    const CUnitStats* stats = request.stats;
    for (int32_t level = 1; level <= CPerkTable::kLevelsPerSlot; ++level) {
        // Levels count from 1 while `first` is already the record of level 1.
        const SPerkRecord* perk = perks.GetPerk(first + level - 1);
        if (perk == nullptr)
            break;
        std::string name;
        std::string ignored;
        if (!ReadEntry(Texts(), "perk " + perk->name, name, ignored))
            name = perk->name;
        // Every level up to the one reached is marked, so a unit at level 2 has marks at 1 and 2.
        // The group is checked against kPerkSlots before it is used as an index.
        if (stats != nullptr && group < CUnitStats::kPerkSlots &&
            stats->perkLevels[static_cast<size_t>(group)] >= level)
            out.RightValue(S(21), 0);
        out.Line(name);

        // The stored number means different things by group. Group 15 shows (value + 100) / 2 in
        // whole numbers, so 25 reads 62%; groups 16 to 21 add 100 and group 22 adds 300 before the
        // percent sign; the rest show it unchanged.
        const int32_t value = perk->value;
        std::string line;
        if (group <= 6)
            line = Join(S(10), std::to_string(value));
        else if (group == 15)
            line = Join(S(12), Percent((value + 100) / 2));
        else if (group >= 16 && group <= 21) {
            // Indexed by group minus 16: group 18 takes label 16, and a value of 20 reads 120%.
            static constexpr std::array<size_t, 6> kLabels{14, 15, 16, 17, 3, 1};
            line = Join(S(kLabels[static_cast<size_t>(group - 16)]), Percent(value + 100));
        } else if (group == 22)
            line = Join(S(22), Percent(value + 300));
        else if (group >= 23 && group <= 25)
            line = Join(S(23), std::to_string(value));
        else
            line = Join(S(11), std::to_string(value));
        out.Line("     " + line);
        if (stats != nullptr) {
            // A negative price is shown as the largest 32-bit number, 2147483647, in a row widened
            // to the right.
            int32_t price = stats->GetPerkPrice(perks, *perk);
            if (price < 0)
                price = std::numeric_limits<int32_t>::max();
            out.Line("     " + Join(S(18), std::to_string(price)), kLineHeight);
        }
    }
    return 6;
}

// Breaks a unit's attack or defence with a weapon into attribute, skill, perk and the weapon's own
// share, then writes the sum. The name "defense" selects defence; any other name means attack.
int32_t CInfoPanel::WriteWeaponValue(CWriter& out, const SCharacteristicRequest& request, const CUnitStats& stats) {
    const bool defence = request.name == "defense";
    const CItem* weapon = request.item;
    // -1 stands for no weapon; the perk and the weapon's own share are then 0.
    const int32_t weaponClass = weapon != nullptr ? weapon->GetWeaponClass() : -1;
    const bool shoots = weaponClass == kFirstRangedClass || weaponClass == kFirstRangedClass + 1;
    if (defence && shoots) {
        // A bow or crossbow gives no defence.
        out.Description(L(34), 2);
        out.Gap();
    } else {
        const auto* shape = weapon != nullptr ? dynamic_cast<const SWeaponPrototype*>(weapon->GetRecord()) : nullptr;
        // Counted from 25 and possibly negative: dexterity 31 gives 6 and 20 gives -5.
        const int32_t attribute = static_cast<int32_t>(std::trunc(stats.dexterity - 25.0f));
        const int32_t skill = stats.GetWeaponSkillByte(weaponClass);
        const int32_t perk = weaponClass >= 0 && weaponClass <= 6 ? stats.GetPerkValue(GetPerkTable(), weaponClass) : 0;
        int32_t own = 0;
        if (shape != nullptr) {
            // The second bonus byte is for weapons that shoot, the first for all others. Shooting
            // weapons get here only for attack, as their defence was dealt with above.
            own = shape->bonusBytes[shoots ? 1 : 0] +
                  static_cast<int32_t>(std::trunc(defence ? shape->defence : shape->attack));
        }
        out.RightValue(std::to_string(attribute), 10);
        out.Line("     " + L(29));
        // Pairs of label and value, in the order they are written.
        const std::array<std::pair<size_t, int32_t>, 3> parts{{{30, skill}, {31, perk}, {32, own}}};
        for (const auto& [label, value] : parts) {
            out.RightValue(std::to_string(value), 10);
            out.Line(L(label));
        }
        out.Gap();
        // Adds the whole numbers shown above, so the column always tallies: 6, 12, 5 and 20 give
        // 43. The 64-bit start keeps the sum from overflowing.
        out.RightValue(std::to_string(static_cast<int64_t>(attribute) + skill + perk + own), 10);
        out.Line(L(33));
    }
    out.Gap();
    return 9;
}

// The text is already on the surface, so only the item's picture is drawn here, by the owner. The
// item is passed as a plain pointer, kept alive by the reference the panel holds.
int CInfoPanel::Draw(CVisualizator3D& renderer) {
    if (shownItem != nullptr)
        GetOwner().DrawItem(renderer,
                            {shownItem, static_cast<float>(x) + kItemOffsetX, static_cast<float>(y) + kItemOffsetY,
                             kItemDepth, kItemSize, static_cast<int32_t>(EPanelKind::InfoPanel)});
    return 1;
}

// Rebuilds the page of the shown item; without one the panel ends up empty.
void CInfoPanel::Reset() {
    Redraw();
}

// Ctrl switches an item's page to its spell. Redraw asks the interface for the key's state itself,
// so that state must be up to date by the time this is called. Only a repeat count of 0 redraws,
// and pages without an item are left alone because Redraw would clear them.
void CInfoPanel::OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t /*keyData*/) {
    if (virtualKey == kKeyControl && repeat == 0 && shownItem != nullptr)
        Redraw();
}

// Brings back the item's normal page once Ctrl is up, with the same guard for pages that have no
// item.
void CInfoPanel::OnKeyUp(int32_t virtualKey, int32_t /*repeat*/, int32_t /*keyData*/) {
    if (virtualKey == kKeyControl && shownItem != nullptr)
        Redraw();
}
