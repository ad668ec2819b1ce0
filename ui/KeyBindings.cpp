/*
 * Ties keyboard scan codes to game actions and turns that map into file text and back. Two fixed
 * tables supply the words of the file, one for keys and one for actions, while the live bindings
 * are the action numbers in scanCodes. Load fetches the display names, clears the bindings and
 * hands the file's text to Parse; Format walks the bindings the other way and Save writes its
 * result. FindAction goes from an action back to a key name to show. All users share the object
 * from GetKeyBindings, which has no key bound until something fills it.
 */
#include "ui/KeyBindings.h"

#include "app/LogChannel.h"
#include "core/AsciiCase.h"
#include "core/Trace.h"
#include "platform/FileSystem.h"
#include "platform/Window.h"

#include <vector>

namespace {

// A row's position is the index the key lookups return and displayNames uses. Extended keys have
// 256 added to their code: 0x47 is KP_HOME and 0x147 is HOME. Each code must stay below
// kScanCodeCount, because Parse uses it as an index without a check, and a name must hold no
// blank, because the file's words are split at blanks.
constexpr std::array<CKeyBindings::SKeyRow, CKeyBindings::kKeyCount> kKeys = {{
    {0x02, "1"},       {0x03, "2"},         {0x04, "3"},           {0x05, "4"},       {0x06, "5"},
    {0x07, "6"},       {0x08, "7"},         {0x09, "8"},           {0x0A, "9"},       {0x0B, "0"},
    {0x0C, "-"},       {0x0D, "+"},         {0x0F, "TAB"},         {0x10, "Q"},       {0x11, "W"},
    {0x12, "E"},       {0x13, "R"},         {0x14, "T"},           {0x15, "Y"},       {0x16, "U"},
    {0x17, "I"},       {0x18, "O"},         {0x19, "P"},           {0x1A, "["},       {0x1B, "]"},
    {0x1E, "A"},       {0x1F, "S"},         {0x20, "D"},           {0x21, "F"},       {0x22, "G"},
    {0x23, "H"},       {0x24, "J"},         {0x25, "K"},           {0x26, "L"},       {0x27, ";"},
    {0x28, "'"},       {0x2B, "\\"},        {0x2C, "Z"},           {0x2D, "X"},       {0x2E, "C"},
    {0x2F, "V"},       {0x30, "B"},         {0x31, "N"},           {0x32, "M"},       {0x33, ","},
    {0x34, "."},       {0x35, "/"},         {0x37, "KP_STAR"},     {0x39, "SPACE"},   {0x3A, "CAPSLOCK"},
    {0x3B, "F1"},      {0x3C, "F2"},        {0x3D, "F3"},          {0x3E, "F4"},      {0x3F, "F5"},
    {0x40, "F6"},      {0x41, "F7"},        {0x42, "F8"},          {0x43, "F9"},      {0x44, "F10"},
    {0x45, "PAUSE"},   {0x47, "KP_HOME"},   {0x48, "KP_UP"},       {0x49, "KP_PGUP"}, {0x4A, "KP_MINUS"},
    {0x4B, "KP_LEFT"}, {0x4C, "KP_CENTER"}, {0x4D, "KP_RIGHT"},    {0x4E, "KP_PLUS"}, {0x4F, "KP_END"},
    {0x50, "KP_DOWN"}, {0x51, "KP_PGDN"},   {0x52, "KP_INS"},      {0x53, "KP_DEL"},  {0x57, "F11"},
    {0x58, "F12"},     {0x135, "KP_SLASH"}, {0x145, "KP_NUMLOCK"}, {0x147, "HOME"},   {0x148, "UP"},
    {0x149, "PGUP"},   {0x14B, "LEFT"},     {0x14D, "RIGHT"},      {0x14F, "END"},    {0x150, "DOWN"},
    {0x151, "PGDN"},   {0x152, "INS"},      {0x153, "DEL"},
}};

// Each row must stand at the position of its number: FindActionByName returns the number, and
// Format uses it as an index into this table. The file stores names, so renaming an action makes
// Parse ignore the lines that players already saved for it.
constexpr std::array<CKeyBindings::SActionRow, CKeyBindings::kActionCount> kActions = {{
    {0, "", 0, 0},
    {1, "pause", 3, 4},
    {2, "decel", 3, 3},
    {3, "accel", 3, 2},
    {4, "obj", 3, 6},
    {5, "camera_up", 6, 1},
    {6, "camera_down", 6, 2},
    {7, "camera_left", 6, 3},
    {8, "camera_right", 6, 4},
    {9, "camera_zoom_in", 6, 5},
    {10, "camera_zoom_out", 6, 6},
    {11, "camera_track", 6, 0},
    {12, "camera_norm", 6, 8},
    {13, "camera1", 6, 9},
    {14, "camera2", 6, 10},
    {15, "camera3", 6, 11},
    {16, "camera4", 6, 12},
    {17, "cs_head", 9, 0},
    {18, "cs_body", 9, 1},
    {19, "cs_rleg", 9, 2},
    {20, "cs_lleg", 9, 3},
    {21, "cs_rhand", 9, 4},
    {22, "cs_lhand", 9, 5},
    {23, "crawl", 5, 7},
    {24, "sneak", 5, 6},
    {25, "walk", 5, 5},
    {26, "run", 5, 4},
    {27, "swarm", 5, 2},
    {28, "follow", 5, 0},
    {29, "use_science", 5, 1},
    {30, "spell1", 8, 0},
    {31, "spell2", 8, 1},
    {32, "spell3", 8, 2},
    {33, "spell4", 8, 3},
    {34, "spell5", 8, 4},
    {35, "spell6", 8, 5},
    {36, "spell7", 8, 6},
    {37, "spell8", 8, 7},
    {38, "weapon1", 7, 0},
    {39, "weapon2", 7, 1},
    {40, "weapon3", 7, 2},
    {41, "weapon4", 7, 3},
    {42, "item1", 7, 5},
    {43, "item2", 7, 6},
    {44, "item3", 7, 7},
    {45, "item4", 7, 8},
    {46, "w_info1", 10, 3},
    {47, "w_info2", 10, 4},
    {48, "w_info3", 10, 5},
    {49, "w_info4", 10, 6},
    {50, "w_text1", 10, 0},
    {51, "w_text2", 10, 1},
    {52, "w_minimap", 10, 8},
    {53, "quicksave", 3, 8},
    {54, "quickload", 3, 9},
    {55, "select1", 4, 0},
    {56, "select2", 4, 1},
    {57, "select3", 4, 2},
    {58, "select_all", 4, 4},
    {59, "tutorial_script", 10, 10},
}};

bool IsBlank(char c) {
    // The carriage return counts as blank, so files with Windows line ends work; otherwise it
    // would stick to the action name and no action would match.
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The first two blank-separated words of a line; fewer when the line has fewer.
size_t SplitWords(std::string_view line, std::string_view (&words)[2]) {
    size_t count = 0;
    size_t at = 0;
    while (count < 2) {
        while (at < line.size() && IsBlank(line[at]))
            ++at;
        // Stopping here keeps trailing blanks from being counted as an empty word.
        if (at >= line.size())
            break;
        const size_t start = at;
        while (at < line.size() && !IsBlank(line[at]))
            ++at;
        // The words are views into the line and live only as long as its text. Anything after the
        // second word is ignored, so "Q pause extra" gives "Q" and "pause".
        words[count++] = line.substr(start, at - start);
    }
    return count;
}

} // namespace

std::span<const CKeyBindings::SKeyRow, CKeyBindings::kKeyCount> CKeyBindings::KeyTable() {
    return kKeys;
}

std::span<const CKeyBindings::SActionRow, CKeyBindings::kActionCount> CKeyBindings::ActionTable() {
    return kActions;
}

int32_t CKeyBindings::FindKeyByName(std::string_view name) {
    for (size_t i = 0; i < kKeys.size(); ++i)
        if (EqualsNoCase(kKeys[i].name, name))
            return static_cast<int32_t>(i);
    return -1;
}

uint8_t CKeyBindings::FindActionByName(std::string_view name) {
    // Row 0's empty name never matches: a word is never empty.
    for (const SActionRow& row : kActions)
        if (row.number != 0 && EqualsNoCase(row.name, name))
            return row.number;
    return 0;
}

int32_t CKeyBindings::FindKeyByCode(uint32_t scanCode) {
    for (size_t i = 0; i < kKeys.size(); ++i)
        if (kKeys[i].code == scanCode)
            return static_cast<int32_t>(i);
    return -1;
}

void CKeyBindings::Load() {
    for (size_t i = 0; i < kKeys.size(); ++i) {
        // These names come from the platform and are for display only; the file uses the fixed
        // names of kKeys. They are fetched before the file is read, so they are there even when it
        // is missing.
        std::string name = platform::GetKeyNameText(kKeys[i].code);
        if (name.size() > kMaxDisplayName)
            name.resize(kMaxDisplayName);
        displayNames[i] = std::move(name);
    }
    // Clearing comes before the read, so both early returns leave no old binding behind and Parse
    // starts from an empty table.
    scanCodes.fill(0);
    const platform::SFileContent content = platform::ReadRegularFile(platform::ResolveDataPath(file), kMaxFileSize);
    // A missing file is an ordinary case and passes without a message; other failures are logged.
    if (content.status == platform::EFileStatus::Missing)
        return;
    if (content.status != platform::EFileStatus::Ok) {
        Log(ELogChannel::Console) << "\"" << file << "\" " << platform::DescribeFileStatus(content.status)
                                  << "; every key stays unbound" << std::endl;
        return;
    }
    Parse(std::string_view(reinterpret_cast<const char*>(content.bytes.data()), content.bytes.size()));
}

void CKeyBindings::Parse(std::string_view text) {
    int32_t lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // Without a line feed the end is npos and substr takes the rest, so a last line that lacks
        // its line end is still read.
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++lineNumber;
        std::string_view words[2];
        // Empty lines and lines of one word are skipped without a trace message.
        if (SplitWords(line, words) < 2)
            continue;
        const int32_t key = FindKeyByName(words[0]);
        const uint8_t action = FindActionByName(words[1]);
        // When both words are unknown the message blames the key. The words are printed with
        // explicit lengths because views do not end in a zero.
        if (key < 0 || action == 0) {
            Trace("%s(%d): \"%.*s %.*s\" names no %s; the line is ignored\n", file.c_str(), lineNumber,
                  static_cast<int>(words[0].size()), words[0].data(), static_cast<int>(words[1].size()),
                  words[1].data(), key < 0 ? "bindable key" : "action");
            continue;
        }
        // "F5 quicksave" stores 53 at index 0x3F. A key holds one action, but nothing stops
        // several keys from holding the same one.
        scanCodes[kKeys[static_cast<size_t>(key)].code] = action;
    }
}

std::string CKeyBindings::Format() const {
    std::string text;
    for (uint32_t code = 0; code < kScanCodeCount; ++code) {
        const uint8_t action = scanCodes[code];
        // The table is public and can hold any byte, so a number beyond the action table is
        // dropped here before it serves as an index.
        if (action == 0 || action >= kActionCount)
            continue;
        const int32_t key = FindKeyByCode(code);
        // A code without a key row has no name the file could use, so its binding is not saved.
        if (key < 0)
            continue;
        text += kKeys[static_cast<size_t>(key)].name;
        text += ' ';
        text += kActions[action].name;
        text += '\n';
    }
    return text;
}

bool CKeyBindings::Save() const {
    const std::string text = Format();
    if (platform::WriteWholeFile(file, std::as_bytes(std::span(text.data(), text.size()))))
        return true;
    Log(ELogChannel::Console) << "Can't write the key bindings to \"" << file << "\"" << std::endl;
    return false;
}

const char* CKeyBindings::FindAction(uint8_t action) const {
    // 0 marks an unbound code, so searching for it would answer with a key that does nothing.
    if (action == 0)
        return nullptr;
    for (uint32_t code = 0; code < kScanCodeCount; ++code) {
        if (scanCodes[code] != action)
            continue;
        const int32_t key = FindKeyByCode(code);
        // With an action on both W (0x11) and UP (0x148) the answer is W's name, as the lower code
        // comes first. The text belongs to displayNames, so the pointer must not be kept across
        // another Load.
        if (key >= 0)
            return displayNames[static_cast<size_t>(key)].c_str();
    }
    return nullptr;
}

CKeyBindings& GetKeyBindings() {
    // Built at the first call and kept until the program ends.
    static CKeyBindings bindings;
    return bindings;
}
