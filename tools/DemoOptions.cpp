#include "tools/DemoOptions.h"

#include "screens/OptionsScreen.h"
#include "ui/KeyBindings.h"

#include <array>
#include <cctype>
#include <string_view>

namespace {

// "camera_zoom_in" shows as "Camera zoom in".
std::string Readable(std::string_view name) {
    std::string text(name);
    for (char& c : text)
        if (c == '_')
            c = ' ';
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

std::pair<std::string, std::string> Text(const std::string& key, std::string_view body) {
    return {"string " + key, std::string(body) + "\r\n#"};
}

std::pair<std::string, std::string> Tip(const std::string& key, std::string_view body) {
    return {"tip " + key, std::string(body) + "#"};
}

} // namespace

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
        "Video",  "Sound",       "Sensitivity", "Game", "Selection", "Orders", "Camera", "Weapons and items",
        "Spells", "Aimed blows", "Windows"};
    for (size_t g = 0; g < kTitles.size(); ++g) {
        const std::string name = std::string("option_group_") + COptionsScreen::kGroupNames[g];
        entries.push_back(Text(name, kTitles[g]));
        entries.push_back(Tip(name, std::string(kTitles[g]) + " options"));
    }
    for (const COptionsScreen::SOptionDef& option : COptionsScreen::OptionTable()) {
        const std::string shown = Readable(option.name);
        entries.push_back(Text(std::string("option_") + option.name, shown));
        entries.push_back(Tip(std::string("option_") + option.name, shown));
    }
    for (const CKeyBindings::SActionRow& action : CKeyBindings::ActionTable()) {
        if (action.number == 0)
            continue;
        const std::string shown = Readable(action.name);
        entries.push_back(Text(std::string("action_") + action.name, shown));
        entries.push_back(Tip(std::string("action_") + action.name, "Double click, then press the key for: " + shown));
    }
    return entries;
}
