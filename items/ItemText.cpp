/*
 * Checks an item text by splitting it at the dots and looking its pieces up in the item database.
 */
#include "items/ItemText.h"

#include "core/AsciiCase.h"
#include "core/StringUtil.h"
#include "items/ItemDatabase.h"
#include "items/ItemManager.h"

#include <algorithm>
#include <string_view>
#include <vector>

bool IsKnownItemText(const std::string& text) {
    std::string_view rest = text;
    // Without a '[' find gives npos, and substr then keeps the whole text.
    rest = rest.substr(0, rest.find('['));
    std::vector<std::string> pieces;
    SplitString(std::string(rest), pieces, '.');
    for (std::string& piece : pieces)
        std::transform(piece.begin(), piece.end(), piece.begin(), LowerAscii);
    if (pieces.empty())
        return false;
    if (pieces[0] == CItemManager::kSpellContainerName)
        return true;
    const CItemDatabase& items = GetItemDatabase();
    const bool shaped = items.FindWeapon(pieces[0]) || items.FindArmor(pieces[0]);
    // A weapon or armour piece named without a material is accepted; pieces after the second are
    // not looked at.
    if (shaped)
        return pieces.size() < 2 || items.FindMaterial(pieces[1]);
    return items.FindQuickItem(pieces[0]) || items.FindQuestItem(pieces[0]) || items.FindLoot(pieces[0]);
}
