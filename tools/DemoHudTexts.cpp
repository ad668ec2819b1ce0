#include "tools/DemoHudTexts.h"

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

} // namespace

std::vector<std::pair<std::string, std::string>> BuildDemoHudTexts() {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [number, text] : kTips)
        entries.emplace_back("tip " + std::to_string(number), std::string(text) + "#");
    for (const auto& [key, text] : kStrings)
        entries.emplace_back(std::string("string ") + key, std::string(text) + "\r\n#");
    return entries;
}
