/*
 * Loads the settings file, adds the value 1 for each of four shadow switches it lacks, and saves
 * it again. A second run therefore changes no value.
 */
#include "tools/DemoSettings.h"

#include "platform/SettingsStore.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// The game's settings key and the section of the shadow switches.
constexpr const char* kShadowKey = "Software\\Drumlek\\Quorvane\\Shadow Settings";

} // namespace

void WriteDemoSettings(const std::filesystem::path& root) {
    const std::filesystem::path file = root / "settings" / "HKEY_CURRENT_USER.settings";
    platform::CSettingsStore store;
    if (!store.Load(file))
        throw std::runtime_error("cannot read " + file.string());
    const std::pair<const char*, uint32_t> shadows[] = {
        {"ShadowQuality", 1}, {"UnitShadow", 1}, {"BuildingShadow", 1}, {"FloraShadow", 1}};
    for (const auto& [name, number] : shadows) {
        // Only presence counts: a switch the player has set to 0 is found here and stays 0.
        if (store.Find(kShadowKey, name))
            continue;
        platform::SSettingsValue value;
        value.name = name;
        value.type = platform::ESettingsType::Number;
        value.number = number;
        store.Set(kShadowKey, value);
    }
    // The store is saved even when no switch was added.
    if (!store.Save(file))
        throw std::runtime_error("cannot write " + file.string());
}
