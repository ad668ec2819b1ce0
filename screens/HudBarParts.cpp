/*
 * Builds the strings and figure settings that the battle bars put on screen, as free functions
 * that keep no state of their own. Labels and titles come from the client world's text manager,
 * and the caller collects the labels in an SSpellValueLabels before the spell lines are appended
 * to its tooltip. Pictures get their colours and scale set on the figure first, and
 * DrawWithSpecular then draws the window with the specular render state on.
 */
#include "screens/HudBarParts.h"

#include "client/WorldClient.h"
#include "core/TextManager.h"
#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemKinds.h"
#include "items/Spell.h"
#include "items/SpellDatabase.h"
#include "render/DXDirect3DDevice.h"
#include "render/Visualizator3D.h"
#include "ui/I3DFigure.h"
#include "ui/InterfaceWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace hud_bar {
namespace {

// Durations count ticks of 1/15 second.
constexpr double kTicksPerSecond = 15.0;

// Truncated to an integer; values beyond int32 stop at its range.
std::string Int(double value) {
    // NaN would pass through the clamp and its cast to an integer is undefined, so it becomes 0.
    // Infinities give 0 too, not the end of the range. Finite values lose their fraction towards
    // zero: 2.9 gives 2 and -2.9 gives -2.
    if (!std::isfinite(value))
        value = 0.0;
    return std::to_string(static_cast<int64_t>(std::trunc(std::clamp(value, -2147483648.0, 2147483647.0))));
}

// Rounds where Int truncates. A value too long for the buffer is cut off but still terminated.
std::string OneDecimal(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", std::isfinite(value) ? value : 0.0);
    return buffer;
}

} // namespace

std::string Text(CWorldClient& world, const std::string& key) {
    // The key is the starting value, so it is also the result when the world has no text manager.
    std::string text = key;
    if (CTextManager* texts = world.GetTexts())
        texts->GetString(key, text);
    return text;
}

std::vector<std::string> ItemLabels(CWorldClient& world, std::span<const int32_t> numbers) {
    std::vector<std::string> labels;
    labels.reserve(numbers.size());
    for (int32_t number : numbers)
        labels.push_back(Text(world, "infoitem_" + std::to_string(number)));
    return labels;
}

std::string ItemTitle(CWorldClient& world, const CItem& item) {
    STextItemInfo info;
    info.kind = item.GetKind();
    const SItemPrototype* record = item.GetRecord();
    info.hasRecord = record != nullptr;
    if (record != nullptr) {
        info.prototypeName = record->name;
        info.recordName = record->name;
        info.materialClass = record->materialGroup;
    }
    // The material is looked up by the item's own position, so it can be filled in even when the
    // item has no record.
    if (const SItemMaterial* material = GetItemDatabase().GetMaterial(item.GetMaterialPosition()))
        info.materialName = material->name;
    info.armourKind = item.GetArmorPosition();
    info.subtype = item.GetSubtype();
    info.stackCount = item.count;
    // A spell without a prototype leaves hasSpell unset, as if the item carried none.
    if (const CSpell* spell = item.GetSpell())
        if (const SSpellPrototype* prototype = spell->GetPrototype()) {
            info.hasSpell = true;
            info.spellPrototypeName = prototype->name;
        }
    std::string name;
    std::string description;
    std::string kindWord;
    if (CTextManager* texts = world.GetTexts())
        texts->GetItemTexts(info, name, description, kindWord);
    // Empty when the world has no text manager; unlike Text, there is no key to fall back on.
    return name;
}

bool TargetsObject(const CSpell& spell) {
    return (spell.flags & kAtObjectFlag) != 0;
}

void AppendSpellValues(std::string& text, const CSpell& spell, const SSpellValueLabels& labels, bool compact) {
    const SSpellPrototype* prototype = spell.GetPrototype();
    // A prototype that fixes the power shows it; built spells vary.
    const bool fixedPower = prototype != nullptr && prototype->power != 0.0f;
    const std::string valueA = fixedPower ? Int(spell.effect.power) : labels.varies;
    const int32_t duration = spell.effect.value;
    // The divisor is a double, which keeps the tenths: 20 ticks give 1.3 and 2 ticks give 0.1,
    // while 1, 0 or a negative count reads as none.
    const std::string durationText =
        duration < 2 ? labels.none : OneDecimal(duration / kTicksPerSecond) + labels.seconds;
    if (compact) {
        text += labels.valueA + " " + valueA + "\n";
        text += labels.duration + " " + durationText + "\n";
        return;
    }
    // The full form puts two values on a line, parted by two blanks.
    text += labels.valueA + " " + valueA + "  ";
    const float valueB = static_cast<float>(spell.castingTime);
    text += labels.valueB + " " + (valueB < 1.0f ? labels.none : Int(valueB)) + " \n";
    text += labels.valueC + " " + Int(spell.range) + labels.metres + "  ";
    if (TargetsObject(spell)) {
        text += labels.area + " " + labels.oneTarget + " \n";
    } else {
        const double radius = spell.effect.radius;
        // The area of the circle, not its radius: radius 2 shows 12.6.
        text += labels.area + " " + OneDecimal(std::numbers::pi * radius * radius) + labels.metres + " \n";
    }
    text += labels.duration + " " + durationText + "  ";
    text += labels.valueD + " " + std::to_string(spell.complexity) + " \n";
}

void SetFixedColours(CI3DFigure& figure, float offsetX, float offsetY) {
    figure.textureOffsetU = offsetX * kTexelSize;
    figure.textureOffsetV = offsetY * kTexelSize;
    figure.constantDiffuse = kWhite;
    // Added to the flags, so those already set on the figure stay.
    figure.flags |= kFixedColoursFlag;
}

void SetLook(CI3DFigure& figure, float scale, uint32_t specular) {
    figure.SetScale(scale);
    figure.constantSpecular = specular;
}

int32_t SpotBelow(const CInterfaceWindow& window, int32_t x, int32_t y, int32_t count) {
    const int32_t spot = window.HotSpotAt(x, y);
    // With a count of 3, spots 0 to 2 pass and spot 3 gives -1.
    return spot >= 0 && spot < count ? spot : -1;
}

int DrawWithSpecular(CInterfaceWindow& window, CVisualizator3D& renderer) {
    if (!renderer.HasDevice())
        return window.CInterfaceWindow::Draw(renderer);
    // The qualified calls bypass virtual dispatch, so a window's own Draw override can call this
    // function without endless recursion.
    platform::CGraphicsDevice& gfx = renderer.GetDevice()->Device();
    gfx.SetRenderState(platform::RS_SPECULARENABLE, 1);
    const int result = window.CInterfaceWindow::Draw(renderer);
    // Specular is switched off afterwards, not put back to its earlier value.
    gfx.SetRenderState(platform::RS_SPECULARENABLE, 0);
    return result;
}

} // namespace hud_bar
