#pragma once

// CKeyBindings: which game action each keyboard key starts. The interface
// root loads the bindings at start-up and saves them at exit; key routing,
// the camera handler and the screens look actions up by scan code; the
// options screen changes the table.
//
// The table is indexed by the 9-bit scan code of a key message (the scan
// code plus 256 for extended keys) and holds an action number, 0 for none.
// Only the keys of the fixed key table can be bound: Escape, Enter, the
// modifiers and the console key never are, so the interface always keeps them.
//
// "config\keyboard.ini" holds one binding a line, "<key name> <action name>",
// both compared without case. A line that does not name a known key and a
// known action changes nothing; a later line for the same key wins. A missing
// or unreadable file leaves every key unbound. Saving writes a temporary file
// and renames it over the old one, so a failed save never loses the bindings
// the player had. Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class CKeyBindings {
public:
    static constexpr size_t kScanCodeCount = 512;
    // Action numbers run from 1; 0 is no action.
    static constexpr uint8_t kActionCount = 60;
    static constexpr size_t kKeyCount = 88;
    // Longest display name of a key.
    static constexpr size_t kMaxDisplayName = 30;
    // A keyboard file longer than this is not a keyboard file.
    static constexpr uint64_t kMaxFileSize = 1u << 20;

    struct SKeyRow {
        uint32_t code;
        const char* name;
    };
    struct SActionRow {
        uint8_t number;
        const char* name;
        // Where the options screen shows the action.
        int32_t group;
        int32_t row;
    };

    // The bindable keys in table order.
    static std::span<const SKeyRow, kKeyCount> KeyTable();
    // The actions by number, row 0 the empty "no action".
    static std::span<const SActionRow, kActionCount> ActionTable();
    // The key table row of a file name (no case), or -1.
    static int32_t FindKeyByName(std::string_view name);
    // The action number of a file name (no case), or 0.
    static uint8_t FindActionByName(std::string_view name);
    // The key table row of a scan code, or -1.
    static int32_t FindKeyByCode(uint32_t scanCode);

    // The file the bindings live in ("config\keyboard.ini" under the work path).
    void SetFile(std::string path) { file = std::move(path); }
    const std::string& GetFile() const { return file; }

    // Fills the display names, clears the table and reads the file.
    void Load();
    // Writes the file anew; false (and logged, naming the file) when it cannot.
    bool Save() const;

    // The bindings of a keyboard file's text, over the present table. Ignored
    // lines are traced with the file name and line number.
    void Parse(std::string_view text);
    // The file's text for the present table: one line per bound key with a
    // key row and a known action, in scan-code order.
    std::string Format() const;

    // The display name of the lowest bound scan code of the action that has a
    // key row; null when there is none.
    const char* FindAction(uint8_t action) const;
    const std::string& GetDisplayName(size_t keyRow) const { return displayNames[keyRow]; }

    // Read directly by the key routing, indexed by scan code.
    std::array<uint8_t, kScanCodeCount> scanCodes{};

private:
    std::string file = "config\\keyboard.ini";
    std::array<std::string, kKeyCount> displayNames;
};

CKeyBindings& GetKeyBindings();
