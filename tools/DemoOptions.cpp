/*
 * Builds the text entries that label the options screen: fixed words, group titles, options and
 * key actions, each as a pair of entry name and body. Two constant tables here hold the wording,
 * while the screen's option table and the key bindings' action table decide which entries come out
 * and in what order. For each row of those, a lookup by name finds the wording, and two small
 * helpers turn it into a "string" entry and a "tip" entry. A row without wording is passed over,
 * and wording that matches no row yields nothing.
 */
#include "tools/DemoOptions.h"

#include "screens/OptionsScreen.h"
#include "ui/KeyBindings.h"

#include <array>
#include <string_view>

namespace {

// What the options screen shows for each option and action, in the player's
// words; a name missing here is a fault the demo texts' test reports.
constexpr std::pair<const char*, const char*> kOptionNames[] = {
    {"volume_sfx", "Sound effects volume"},
    {"volume_stream", "Music volume"},
    {"volume_voice", "Voice volume"},
    {"power_kbd", "Keyboard scroll speed"},
    {"power_mouse", "Mouse scroll speed"},
    {"scroll_border", "Scroll at screen edge"},
    {"rubber_select", "Frame selection"},
    {"shadow_units", "Shadows of units"},
    {"shadow_buildings", "Shadows of buildings"},
    {"shadow_flora", "Shadows of trees"},
    {"marks", "Marks on the ground"},
    {"footprints", "Footprints"},
    {"select_type", "Selection marks"},
    {"show_path", "Show paths"},
    {"brightness", "Brightness"},
    {"contrast", "Contrast"},
    {"gamma", "Gamma"},
    {"show_flying_hp", "Show damage numbers"},
    {"show_tutorial", "Show the tutorial"},
    {"autosave", "Autosave"},
    {"tooltip_time", "Tooltip delay"},
    {"switch_filters", "Texture filtering"},
    {"camera_reverse_x", "Invert camera turn"},
    {"camera_reverse_y", "Invert camera tilt"},
    {"reverse_stereo", "Swap left and right speakers"},
    {"difficulty", "Difficulty"},
};

// Rows are found by name, so their order is free. The wording serves twice, as the action's label
// and as the end of its tip's sentence, so it has to read well in both places.
constexpr std::pair<const char*, const char*> kActionNames[] = {
    {"pause", "Pause"},
    {"decel", "Slow down time"},
    {"accel", "Speed up time"},
    {"obj", "Objectives"},
    {"camera_up", "Move the camera forward"},
    {"camera_down", "Move the camera back"},
    {"camera_left", "Move the camera left"},
    {"camera_right", "Move the camera right"},
    {"camera_zoom_in", "Zoom in"},
    {"camera_zoom_out", "Zoom out"},
    {"camera_track", "Follow the selected unit"},
    {"camera_norm", "Camera facing north"},
    {"camera1", "Camera place 1"},
    {"camera2", "Camera place 2"},
    {"camera3", "Camera place 3"},
    {"camera4", "Camera place 4"},
    {"cs_head", "Aim at the head"},
    {"cs_body", "Aim at the body"},
    {"cs_rleg", "Aim at the right leg"},
    {"cs_lleg", "Aim at the left leg"},
    {"cs_rhand", "Aim at the right arm"},
    {"cs_lhand", "Aim at the left arm"},
    {"crawl", "Crawl"},
    {"sneak", "Sneak"},
    {"walk", "Walk"},
    {"run", "Run"},
    {"swarm", "Swarm"},
    {"follow", "Follow"},
    {"use_science", "Use a skill"},
    {"spell1", "Spell 1"},
    {"spell2", "Spell 2"},
    {"spell3", "Spell 3"},
    {"spell4", "Spell 4"},
    {"spell5", "Spell 5"},
    {"spell6", "Spell 6"},
    {"spell7", "Spell 7"},
    {"spell8", "Spell 8"},
    {"weapon1", "Weapon 1"},
    {"weapon2", "Weapon 2"},
    {"weapon3", "Weapon 3"},
    {"weapon4", "Weapon 4"},
    {"item1", "Item 1"},
    {"item2", "Item 2"},
    {"item3", "Item 3"},
    {"item4", "Item 4"},
    {"w_info1", "Unit panel: portrait"},
    {"w_info2", "Unit panel: wounds"},
    {"w_info3", "Unit panel: characteristics"},
    {"w_info4", "Unit panel: effects"},
    {"w_text1", "Message log"},
    {"w_text2", "Loot list"},
    {"w_minimap", "Minimap"},
    {"quicksave", "Quick save"},
    {"quickload", "Quick load"},
    {"select1", "Select hero 1"},
    {"select2", "Select hero 2"},
    {"select3", "Select hero 3"},
    {"select_all", "Select all heroes"},
    {"tutorial_script", "Tutorial"},
};

// Searches from the front and returns the first match, so a second row with the same name would
// never be seen. N is deduced from the array, which lets tables of different lengths share the
// search. The result points at a string literal and stays valid for the whole run.
template <size_t N> const char* Shown(const std::pair<const char*, const char*> (&names)[N], std::string_view name) {
    // The key is a plain pointer, but comparing it with a string_view compares characters, not
    // addresses.
    for (const auto& [key, shown] : names)
        if (name == key)
            return shown;
    // Callers must test for null before they pass the result on, as neither a string nor a
    // string_view can be made from it.
    return nullptr;
}

// The body is copied into the returned pair, so a view of a temporary string is fine as an
// argument. Text("option_off", "Off") gives "string option_off" with the body "Off\r\n#".
std::pair<std::string, std::string> Text(const std::string& key, std::string_view body) {
    return {"string " + key, std::string(body) + "\r\n#"};
}

// Unlike a "string" entry, a tip has its closing "#" directly after the words, with no line break
// before it.
std::pair<std::string, std::string> Tip(const std::string& key, std::string_view body) {
    return {"tip " + key, std::string(body) + "#"};
}

} // namespace

// Nothing checks for repeated entry names. An option called "off" or "on" would produce the same
// "string" name as one of the fixed entries.
std::vector<std::pair<std::string, std::string>> BuildDemoOptionsTexts() {
    std::vector<std::pair<std::string, std::string>> entries{
        {"tip 70100", "Keep the changes#"},
        {"tip 70101", "Forget the changes#"},
        Text("option_off", "Off"),
        Text("option_on", "On"),
        Text("difficulty_hard", "Hard"),
        Text("difficulty_easy", "Easy"),
        Text("key_already_mapped", "Key already in use"),
        Text("key_already_mapped_msg", "The key %s already serves \"%s\". Use it here instead?"),
    };
    // Titles in the screen's group order.
    constexpr std::array<const char*, COptionsScreen::kGroupCount> kTitles = {
        "Video",  "Sound",          "Sensitivity", "Game",        "Selection", "Orders",
        "Camera", "Arms and items", "Spells",      "Aimed blows", "Windows"};
    // Titles and group names are paired by index, so a new or moved group needs its title at the
    // same place. With fewer titles than groups the last elements would be null, which the string
    // conversions below can't take.
    for (size_t g = 0; g < kTitles.size(); ++g) {
        const std::string name = std::string("option_group_") + COptionsScreen::kGroupNames[g];
        entries.push_back(Text(name, kTitles[g]));
        entries.push_back(Tip(name, std::string(kTitles[g]) + " options"));
    }
    // Walking the screen's table instead of the wording keeps the entries in step with the options
    // that exist.
    for (const COptionsScreen::SOptionDef& option : COptionsScreen::OptionTable()) {
        const char* shown = Shown(kOptionNames, option.name);
        if (shown == nullptr)
            continue;
        entries.push_back(Text(std::string("option_") + option.name, shown));
        // The tip repeats the label: "volume_sfx" gives "Sound effects volume" in both entries,
        // differing only in how the body ends.
        entries.push_back(Tip(std::string("option_") + option.name, shown));
    }
    for (const CKeyBindings::SActionRow& action : CKeyBindings::ActionTable()) {
        // Rows numbered 0 get no entries, even if their name has wording above.
        if (action.number == 0)
            continue;
        const char* shown = Shown(kActionNames, action.name);
        if (shown == nullptr)
            continue;
        entries.push_back(Text(std::string("action_") + action.name, shown));
        // For "camera1" the tip reads "Double click, then press the key for: Camera place 1",
        // while the label is just "Camera place 1".
        entries.push_back(
            Tip(std::string("action_") + action.name, std::string("Double click, then press the key for: ") + shown));
    }
    return entries;
}
