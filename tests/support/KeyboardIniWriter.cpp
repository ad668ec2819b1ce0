/*
 * Turns a list of key and action pairs into text, one line a pair, and supplies a complete layout
 * that can be passed straight to it.
 */
#include "tests/support/KeyboardIniWriter.h"

std::string BuildKeyboardIni(const KeyBindingLines& bindings) {
    std::string text;
    for (const auto& [key, action] : bindings) {
        // Names go in unquoted, so a space inside a key name could not be told from the separator.
        // The pair "F1" and "spell1" becomes "F1 spell1" and a line feed; an empty list gives an
        // empty text.
        text.append(key);
        text += ' ';
        text.append(action);
        text += '\n';
    }
    return text;
}

const KeyBindingLines& DefaultKeyBindingLines() {
    // Built on the first call and shared by later ones. The views point at string literals, which
    // live as long as the program; a list made from temporary strings would dangle. No key appears
    // twice, so a new action needs an unused one: the digits 1 to 8 already go to weapons and
    // items, 9 and 0 to selections.
    static const KeyBindingLines lines = {
        {"SPACE", "pause"},
        {"-", "decel"},
        {"+", "accel"},
        {"O", "obj"},
        {"UP", "camera_up"},
        {"DOWN", "camera_down"},
        {"LEFT", "camera_left"},
        {"RIGHT", "camera_right"},
        {"PGUP", "camera_zoom_in"},
        {"PGDN", "camera_zoom_out"},
        {"T", "camera_track"},
        {"HOME", "camera_norm"},
        {"KP_END", "camera1"},
        {"KP_DOWN", "camera2"},
        {"KP_PGDN", "camera3"},
        {"KP_LEFT", "camera4"},
        {"H", "cs_head"},
        {"J", "cs_body"},
        {"K", "cs_rleg"},
        {"L", "cs_lleg"},
        {";", "cs_rhand"},
        {"'", "cs_lhand"},
        {"C", "crawl"},
        {"X", "sneak"},
        {"Z", "walk"},
        {"R", "run"},
        {"G", "swarm"},
        {"F", "follow"},
        {"U", "use_science"},
        {"F1", "spell1"},
        {"F2", "spell2"},
        {"F3", "spell3"},
        {"F4", "spell4"},
        {"F5", "spell5"},
        {"F6", "spell6"},
        {"F7", "spell7"},
        {"F8", "spell8"},
        {"1", "weapon1"},
        {"2", "weapon2"},
        {"3", "weapon3"},
        {"4", "weapon4"},
        {"5", "item1"},
        {"6", "item2"},
        {"7", "item3"},
        {"8", "item4"},
        {"KP_HOME", "w_info1"},
        {"KP_UP", "w_info2"},
        {"KP_PGUP", "w_info3"},
        {"KP_MINUS", "w_info4"},
        {"N", "w_text1"},
        {"M", "w_text2"},
        {"TAB", "w_minimap"},
        {"F11", "quicksave"},
        {"F12", "quickload"},
        {"9", "select1"},
        {"0", "select2"},
        {"P", "select3"},
        {"A", "select_all"},
        {"KP_STAR", "tutorial_script"},
    };
    return lines;
}
