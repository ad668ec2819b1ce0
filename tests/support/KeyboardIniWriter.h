#pragma once

// Writes "config\keyboard.ini" as the key bindings read it: one
// "<key name> <action name>" line a binding, in the order given.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

using KeyBindingLines = std::vector<std::pair<std::string_view, std::string_view>>;

std::string BuildKeyboardIni(const KeyBindingLines& bindings);

// A layout that binds every action to a key of its own.
const KeyBindingLines& DefaultKeyBindingLines();
