/*
 * Turns fixed tables of words into named text entries for the battle screen. BuildDemoHudTexts
 * goes through the tables one after another, puts the kind of entry before the key where the table
 * leaves it out, and closes each body with "#". Tooltips end right after their words, while the
 * other bodies end each of their lines with "\r\n" first. The spell table's fillers come last,
 * with names asked from the demo spells at run time rather than kept in a table here.
 */
#include "tools/DemoHudTexts.h"

#include "tools/DemoSpells.h"

namespace {

// Tooltips by number ("tip N"); the interface adds the key that does the same.
constexpr std::pair<int, const char*> kTips[] = {
    {10100, "Show or hide the unit panel"},
    {10101, "Portrait and health"},
    {10102, "Wounds"},
    {10103, "Characteristics"},
    {10104, "Spells and effects"},
    {10200, "Show or hide the message log"},
    {10201, "Messages"},
    {10202, "Loot"},
    {10300, "Show or hide the minimap"},
    {10301, "Zoom in"},
    {10302, "Zoom out"},
    {10303, "Turn the camera to the north"},
    {10400, "Pause"},
    {10401, "Objectives"},
    {10402, "Slower"},
    {10403, "Faster"},
    {10500, "Swarm: everyone on their own"},
    {10501, "Crawl"},
    {10502, "Sneak"},
    {10503, "Walk"},
    {10504, "Run"},
    {10510, "Follow the leader"},
    {10511, "Use the skill on a target"},
};

// Plain texts by key ("string key").
constexpr std::pair<const char*, const char*> kStrings[] = {
    {"leave_zone", "Leave the zone"},
    {"leave_zone_msg", "Leave this zone with the party?"},
    {"game_over", "Game over"},
    {"game_over_msg", "Your party has fallen. Load a saved game or go back to the main menu?"},
    {"end_of_game", "The end"},
    {"end_of_game_msg", "You have finished the game. Back to the main menu?"},
    {"combat_get_quest", "New quest:"},
    {"combat_complete_quest", "Quest completed:"},
    {"combat_failed_quest", "Quest failed:"},
    {"combat_get_subobj", "New objective:"},
    {"combat_complete_subobj", "Objective completed:"},
    {"combat_failed_subobj", "Objective failed:"},
    {"combat_picked_up", "Picked up:"},
    {"combat_crippled", "Crippled, dropped:"},
    {"format_money", "%d gold"},
    {"consider_more%d", "%d levels above yours"},
    {"consider_less%d", "%d levels below yours"},
    {"camp_current_exp", "Experience:"},
};

// The names of the demo's items and spells, as the tooltips and lists show
// them: entries "weapon <prototype> <material>", "armor ...", "qitem ..." and
// "spell <name>" hold the name on their first line and a description after.
struct SItemText {
    // The whole entry name, its leading "weapon", "armor", "qitem" or "spell" included, because
    // the builder adds no prefix to these rows as it does for the other tables.
    const char* entry;
    // Becomes the first line of the body, so it must not hold a line break, or the rest of it
    // would land where the description belongs.
    const char* name;
    // Follows the name on a line of its own. A "#" in it would look like the mark that closes the
    // body.
    const char* description;
};
// The rows are copied as they stand and are not compared with the demo's items or spells, so a new
// item, or a new material for one, needs its own row here to get a text from this table. The order
// of the rows decides only the order of the entries.
constexpr SItemText kItemTexts[] = {
    {"weapon sword iron", "Iron sword", "A plain soldier's sword."},
    {"weapon sword steel", "Steel sword", "A well-balanced blade of good steel."},
    {"weapon axe iron", "Iron axe", "A heavy axe that bites deep."},
    {"weapon axe steel", "Steel axe", "A heavy axe with a keen steel edge."},
    {"weapon bow oak", "Oak bow", "A hunter's bow."},
    {"weapon short_sword iron", "Iron short sword", "A short blade, quick in close quarters."},
    {"weapon short_sword steel", "Steel short sword", "A short steel blade, quick in close quarters."},
    {"weapon spear oak", "Oak spear", "A long spear that keeps foes at a distance."},
    {"weapon dagger iron", "Iron dagger", "A small blade for a quick strike."},
    {"weapon dagger steel", "Steel dagger", "A small steel blade for a quick strike."},
    {"weapon club oak", "Oak club", "A heavy cudgel."},
    {"weapon crossbow oak", "Oak crossbow", "Slow to load, hard to stop."},
    {"armor leather_jacket leather", "Leather jacket", "Stiff leather over the body."},
    {"armor leather_boots leather", "Leather boots", "Sturdy boots."},
    {"armor chain_mail iron", "Iron chain mail", "Rings of iron over the body."},
    {"armor chain_mail steel", "Steel chain mail", "Rings of steel over the body."},
    {"armor helmet iron", "Iron helmet", "A plain iron helmet."},
    {"armor helmet steel", "Steel helmet", "A steel helmet."},
    {"qitem healing_potion", "Healing potion", "Closes wounds when drunk."},
    {"qitem mana_potion", "Mana potion", "Restores mana when drunk."},
    {"qitem fire_scroll", "Fire scroll", "Read it to loose a fire arrow."},
    {"qitem healing_scroll", "Healing scroll", "Read it to heal."},
    {"qitem wand oak", "Oak wand", "Holds the charges of a spell."},
    {"qitem spell_container", "Spell container", "Holds a spell until it is used."},
    {"qitem bread", "Bread", "A loaf for the road."},
    {"qitem bear_trap", "Bear trap", "Set it where a foe will step."},
    {"qitem lockpicks", "Lockpicks", "For locks without a key."},
    {"spell Fire Arrow", "Fire Arrow", "A bolt of flame flies at the target."},
    {"spell Lightning Strike", "Lightning Strike", "Lightning falls on the target."},
    {"spell Invoke Light", "Invoke Light", "Lightning strikes the ground and light springs from it."},
    {"spell Heal", "Heal", "Closes wounds."},
    {"spell Ward", "Ward", "Guards against harm for a while."},
    {"spell Campfire", "Campfire", "Lights a fire to rest by."},
};

// The kind words shown before an item's name.
constexpr std::pair<const char*, const char*> kItemKinds[] = {
    {"item_weapon", "Weapon"},
    {"item_armor_upper", "Armour"},
    {"item_armor_lower", "Armour"},
    {"item_potion", "Potion"},
    {"item_wand", "Wand"},
    {"item_loot", "Loot"},
    {"item_material", "Material"},
    {"item_quest", "Quest item"},
    {"item_weapon_shape", "Weapon pattern"},
    {"item_armor_shape_upper", "Armour pattern"},
    {"item_armor_shape_lower", "Armour pattern"},
    {"item_wand_shape", "Wand pattern"},
    {"item_prototype", "Spell pattern"},
    {"item_modifier", "Modifier"},
};

} // namespace

// Nothing here looks for repeated names, so a key must stay unique across the tables that share a
// prefix. The texts are copied into the returned strings, which therefore do not depend on the
// tables.
std::vector<std::pair<std::string, std::string>> BuildDemoHudTexts() {
    std::vector<std::pair<std::string, std::string>> entries;
    // The row for 10400 gives the entry "tip 10400" with the body "Pause#", without a line break
    // before the closing mark.
    for (const auto& [number, text] : kTips)
        entries.emplace_back("tip " + std::to_string(number), std::string(text) + "#");
    // The row "game_over" gives "string game_over" with the body "Game over\r\n#". A "%d" is
    // copied unchanged, in the text as in the key: "format_money" keeps "%d gold", and the entry
    // name "string consider_more%d" really ends in those two characters. No number is filled in
    // here.
    for (const auto& [key, text] : kStrings)
        entries.emplace_back(std::string("string ") + key, std::string(text) + "\r\n#");
    // These share the "string " prefix with the table before. The two do not clash, since the keys
    // here begin with "item_" and none of the others does.
    for (const auto& [key, text] : kItemKinds)
        entries.emplace_back(std::string("string ") + key, std::string(text) + "\r\n#");
    // The row "weapon sword iron" gives the body "Iron sword\r\nA plain soldier's sword.\r\n#".
    // The name is made a std::string first because two plain character pointers cannot be joined
    // with +.
    for (const SItemText& item : kItemTexts)
        entries.emplace_back(item.entry, std::string(item.name) + "\r\n" + item.description + "\r\n#");
    // The spell table's inert fillers: named, should one ever be shown.
    for (int32_t kind = 0; kind < DemoSpellPositions(); ++kind)
        if (const std::string filler = DemoFillerSpellName(kind); !filler.empty())
            entries.emplace_back("spell " + filler, filler + "\r\nA spell no one has learnt.\r\n#");
    // The entries stand in the order built: tooltips, plain strings, item kinds, items and spells,
    // then fillers.
    return entries;
}
