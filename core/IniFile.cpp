/*
 * Parses INI text into sections of entries and answers lookups for keys, strings, lists and
 * numbers from them. Parse copies what it keeps, so the text may go away afterwards. GetNumbers
 * builds on GetList, which builds on GetString, so first match, unquoting and the length cut apply
 * to all three. CIniFile holds a path: each of its getters loads and parses the file anew and asks
 * the temporary document. A file that cannot be read acts as an empty document, so GetString
 * answers the default and the other getters 0.
 */
#include "core/IniFile.h"

#include "core/AsciiCase.h"

#include "platform/FileSystem.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string CutToMaxLength(std::string_view text) {
    return std::string(text.substr(0, CIniDocument::kMaxStringLength));
}

} // namespace

// Skips leading blanks, takes one optional sign and stops at the first non-digit: "12ab" gives 12,
// "abc" gives 0.
int32_t ParseDecimalInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Holding at 2147483648 keeps long digit runs from overflowing int64_t, and its negation
        // is exactly INT32_MIN.
        if (value > int64_t{INT32_MAX} + 1)
            value = int64_t{INT32_MAX} + 1; // stays beyond the range; clamped below
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Lines before the first section are dropped. A ';' starts a comment only at the front of a line,
// so "a=1 ; x" keeps the value "1 ; x". Repeated sections and keys are all stored.
CIniDocument CIniDocument::Parse(std::string_view text) {
    CIniDocument document;
    SSection* current = nullptr;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            line.remove_prefix(1);
            // Without a ']' find gives npos and the whole rest of the line becomes the name.
            line = Trim(line.substr(0, line.find(']')));
            document.sections.push_back({std::string(line), {}});
            // Taken again after each push_back, which may move the sections and leave the old
            // pointer dangling.
            current = &document.sections.back();
            continue;
        }
        if (current == nullptr)
            continue;
        SEntry entry;
        // Only the first '=' splits: "a = b=c" gives key "a" and value "b=c".
        if (const size_t equals = line.find('='); equals != std::string_view::npos) {
            entry.key = std::string(Trim(line.substr(0, equals)));
            entry.value = std::string(Trim(line.substr(equals + 1)));
            entry.hasValue = true;
        } else {
            entry.key = std::string(line);
        }
        current->entries.push_back(std::move(entry));
    }
    return document;
}

// The first section of that name wins; keys in a later one of the same name are not reached.
const CIniDocument::SSection* CIniDocument::FindSection(std::string_view name) const {
    for (const auto& section : sections)
        if (EqualsNoCase(section.name, name))
            return &section;
    return nullptr;
}

int CIniDocument::GetKeys(std::string_view section, std::vector<std::string>& keys) const {
    keys.clear();
    const SSection* found = FindSection(section);
    if (found == nullptr)
        return 0;
    // The system hands the section over as "entry\0entry\0...\0" in a buffer of
    // fixed size; what does not fit is cut off, the last entry possibly midway.
    size_t room = kSectionBufferSize - 1;
    for (const auto& entry : found->entries) {
        std::string text = entry.hasValue ? entry.key + "=" + entry.value : entry.key;
        // An entry costs its length plus a terminator. With room 4, "width=5" needs 8, is cut to
        // "wid" and ends the list; with room 1 or less nothing of it is kept.
        if (text.size() + 1 > room) {
            if (room > 1)
                text.resize(room - 1);
            else
                break;
            room = 0;
        } else {
            room -= text.size() + 1;
        }
        // The cut may have removed the '=', in which case the shortened text itself is the key.
        const size_t equals = text.find('=');
        keys.push_back(equals == std::string::npos ? text
                                                   : std::string(Trim(std::string_view(text).substr(0, equals))));
        if (room == 0)
            break;
    }
    return keys.empty() ? 0 : 1;
}

std::string CIniDocument::GetString(std::string_view section, std::string_view key, std::string_view def) const {
    if (const SSection* found = FindSection(section)) {
        for (const auto& entry : found->entries) {
            if (!EqualsNoCase(entry.key, key))
                continue;
            // An entry without '=' answers an empty string here, not the default. One matching
            // pair of quotes is removed; the size check keeps a lone quote, which is front and
            // back at once.
            std::string_view value = entry.value;
            if (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\''))
                value = value.substr(1, value.size() - 2);
            return CutToMaxLength(value);
        }
    }
    return CutToMaxLength(def);
}

// Pieces are appended without clearing list first. Empty pieces count: "a,,b" yields three and
// "a," yields two.
int CIniDocument::GetList(std::string_view section, std::string_view key, std::vector<std::string>& list,
                          char separator) const {
    const std::string value = GetString(section, key, "");
    if (value.empty())
        return 0;
    std::string_view rest = value;
    while (true) {
        const size_t cut = rest.find(separator);
        list.emplace_back(Trim(rest.substr(0, cut)));
        if (cut == std::string_view::npos)
            break;
        rest.remove_prefix(cut + 1);
    }
    return 1;
}

int CIniDocument::GetNumbers(std::string_view section, std::string_view key, CAlignedArray<int32_t>& numbers) const {
    std::vector<std::string> pieces;
    if (!GetList(section, key, pieces, ','))
        return 0;
    // Reached only with at least one piece, so a missing or empty value leaves numbers untouched.
    // "1,,x" gives 1, 0, 0.
    numbers.SetSize(static_cast<int32_t>(pieces.size()));
    for (size_t i = 0; i < pieces.size(); ++i)
        numbers[static_cast<int32_t>(i)] = ParseDecimalInt(pieces[i]);
    return 1;
}

int CIniFile::SetFile(const std::string& path) {
    file = path;
    return 1;
}

CIniDocument CIniDocument::ReadFile(const std::string& path, platform::EFileStatus* status) {
    // A folder, pipe or device in the file's place reads as a missing file.
    const platform::SFileContent content =
        platform::ReadRegularFile(platform::ResolveDataPath(path), CIniDocument::kMaxFileSize);
    // Lets the caller tell a failed read from an empty file, since both give an empty document.
    if (status != nullptr)
        *status = content.status;
    if (content.status != platform::EFileStatus::Ok)
        return {};
    return Parse(std::string_view(reinterpret_cast<const char*>(content.bytes.data()), content.bytes.size()));
}

// Nothing is cached: a changed file shows at the next getter call, and each call costs a full read
// and parse.
CIniDocument CIniFile::Load() const {
    if (file.empty())
        return {};
    return CIniDocument::ReadFile(file);
}

int CIniFile::GetKeys(std::string_view section, std::vector<std::string>& keys) const {
    return Load().GetKeys(section, keys);
}

std::string CIniFile::GetString(std::string_view section, std::string_view key, std::string_view def) const {
    return Load().GetString(section, key, def);
}

int CIniFile::GetList(std::string_view section, std::string_view key, std::vector<std::string>& list,
                      char separator) const {
    return Load().GetList(section, key, list, separator);
}

int CIniFile::GetNumbers(std::string_view section, std::string_view key, CAlignedArray<int32_t>& numbers) const {
    return Load().GetNumbers(section, key, numbers);
}
