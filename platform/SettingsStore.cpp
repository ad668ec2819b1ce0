/*
 * Turns settings text into keys with typed values and back, and moves that text between memory and
 * disk. Load reads a whole file and hands it to Parse, which adds keys and values through AddKey
 * and SetAt, the same two steps that Set takes; Save writes what Serialize returns. Each key has
 * one entry in keys, one in valueSlots at the same index and one in keyIndex under its lower-cased
 * path, so all three must grow together. Lines that cannot be read travel along as raw text and
 * come out again near their old place.
 */
#include "platform/SettingsStore.h"

#include "core/AsciiCase.h"
#include "core/Fnv1a.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace {

// '\r' counts as blank, so files with CRLF line ends read the same; '\n' cannot occur, as Parse
// has already cut there.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

const char kHexDigits[] = "0123456789abcdef";

// Takes both cases, though AppendEscaped and AppendHexByte write lower case only. -1 marks a
// character that is no hex digit, so callers test the sign before they combine digits.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool NeedsEscape(char c) {
    // char may be signed: without the cast a byte from 0x80 up would be negative, pass as a
    // control byte and get escaped, so UTF-8 text would not stay readable.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || c == '\\' || c == '"' || c == '[' || c == ']';
}

// Appends the text with its escapes; runs without any are copied whole, as
// nearly every stored text is.
void AppendEscaped(std::string& out, std::string_view text) {
    // Each round copies the run before the next special byte, writes that byte's escape and drops
    // both from the text. For a]b that is a, then \x5d (0x5D splits into 5 and d), then b.
    while (!text.empty()) {
        size_t plain = 0;
        while (plain < text.size() && !NeedsEscape(text[plain]))
            ++plain;
        out.append(text.data(), plain);
        if (plain == text.size())
            return;
        const char c = text[plain];
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\x";
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 0xF];
        }
        text.remove_prefix(plain + 1);
    }
}

void AppendHexByte(std::string& out, uint8_t byte) {
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0xF];
}

// Decodes escapes up to the end of `text` or, when `quoted`, up to the first
// unescaped '"' (the rest is handed back in `text`). Nothing on a bad escape.
std::optional<std::string> Unescape(std::string_view& text, bool quoted) {
    // Most texts hold no escape: up to the closing quote (or the end) in one piece.
    size_t plain = 0;
    // Stops at the first byte that needs a decision: a backslash, a quote, or a raw control byte
    // other than tab. The two returns below cover texts where that byte is the closing quote, or
    // where there is none.
    while (plain < text.size() && text[plain] != '\\' && text[plain] != '"' &&
           !((static_cast<unsigned char>(text[plain]) < 0x20 && text[plain] != '\t') || text[plain] == 0x7F))
        ++plain;
    if (quoted && plain < text.size() && text[plain] == '"') {
        std::string out(text.substr(0, plain));
        text.remove_prefix(plain + 1);
        return out;
    }
    if (!quoted && plain == text.size()) {
        std::string out(text);
        text = {};
        return out;
    }
    // The slow path keeps the plain prefix and decodes from there byte by byte. An unquoted text
    // can get here with a bare quote in it, which is then copied like any other character.
    std::string out(text.substr(0, plain));
    size_t i = plain;
    while (i < text.size()) {
        const char c = text[i++];
        if (quoted && c == '"') {
            // i is already past the quote, so the caller sees what follows it, such as the '='
            // after a name. When decoding fails, text is left as it came in.
            text.remove_prefix(i);
            return out;
        }
        if (c != '\\') {
            // Control bytes are always written escaped; a raw one means a damaged line.
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
                return std::nullopt;
            out += c;
            continue;
        }
        if (i >= text.size())
            return std::nullopt;
        const char e = text[i++];
        switch (e) {
        case '\\':
            out += '\\';
            break;
        case '"':
            out += '"';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'x': {
            if (i + 2 > text.size())
                return std::nullopt;
            const int high = HexValue(text[i]);
            const int low = HexValue(text[i + 1]);
            if (high < 0 || low < 0)
                return std::nullopt;
            // \x1f gives 1 * 16 + 15 = 31. Two digits reach at most 255, so the result fits one
            // byte.
            out += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    if (quoted)
        return std::nullopt; // no closing quote
    text = {};
    return out;
}

// Eight hex digits fill 32 bits exactly, so the length check is also the overflow check. Shorter
// numbers are accepted: "320" runs through 3, 50 and 800.
std::optional<uint32_t> ParseDWord(std::string_view digits) {
    if (digits.empty() || digits.size() > 8)
        return std::nullopt;
    uint32_t value = 0;
    for (char c : digits) {
        const int v = HexValue(c);
        if (v < 0)
            return std::nullopt;
        value = value * 16 + static_cast<uint32_t>(v);
    }
    return value;
}

std::optional<std::array<uint8_t, 4>> ParseBinary(std::string_view text) {
    // Exactly "HH,HH,HH,HH".
    if (text.size() != 11)
        return std::nullopt;
    std::array<uint8_t, 4> bytes{};
    for (size_t b = 0; b < 4; ++b) {
        // Every byte takes three places, two digits and a comma, so the pairs start at 0, 3, 6 and
        // 9 and the commas sit at 2, 5 and 8. The length check above keeps all these reads inside
        // the text.
        const size_t at = b * 3;
        if (b > 0 && text[at - 1] != ',')
            return std::nullopt;
        const int high = HexValue(text[at]);
        const int low = HexValue(text[at + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[b] = static_cast<uint8_t>(high * 16 + low);
    }
    return bytes;
}

// One value line: "name"=<value>. Nothing when it does not read.
std::optional<SSettingsValue> ParseValueLine(std::string_view line) {
    if (line.empty() || line.front() != '"')
        return std::nullopt;
    line.remove_prefix(1);
    SSettingsValue value;
    // Unescape moves line past the closing quote, so the next character must be '='; a blank on
    // either side of it makes the line unreadable.
    auto name = Unescape(line, true);
    if (!name || line.empty() || line.front() != '=')
        return std::nullopt;
    value.name = std::move(*name);
    line.remove_prefix(1);
    if (!line.empty() && line.front() == '"') {
        line.remove_prefix(1);
        auto text = Unescape(line, true);
        // Nothing may follow the closing quote. Accepting the line anyway would drop the extra
        // text at the next save, while a refused line is kept whole.
        if (!text || !line.empty())
            return std::nullopt;
        value.type = ESettingsType::Text;
        value.text = std::move(*text);
        return value;
    }
    if (line.starts_with("dword:")) {
        const auto number = ParseDWord(line.substr(6));
        if (!number)
            return std::nullopt;
        value.type = ESettingsType::Number;
        value.number = *number;
        return value;
    }
    if (line.starts_with("hex:")) {
        const auto binary = ParseBinary(line.substr(4));
        if (!binary)
            return std::nullopt;
        value.type = ESettingsType::Binary;
        value.binary = *binary;
        return value;
    }
    return std::nullopt;
}

// Makes the lookup form of a path for keyIndex; the spelling to be written back is kept in
// SKey::path.
std::string LowerKey(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = LowerAscii(c);
    return lower;
}

// FNV-1a over the name's bytes with 'A'..'Z' folded, the way names compare.
uint64_t NameHash(std::string_view name) {
    // The folding here has to match EqualsNoCase: if two names compare equal but hash apart,
    // FindValueAt starts at the wrong slot and SetAt can store a duplicate.
    CFnv1a hash;
    for (char c : name)
        hash.MixByte(static_cast<unsigned char>(LowerAscii(c)));
    return hash.Value();
}

// Puts value `at` into the first free slot of its probe sequence.
void PlaceSlot(std::vector<uint32_t>& slots, uint64_t hash, size_t at) {
    // The mask replaces a modulo and works only for a power-of-two size. The loop has no other
    // exit than a free slot, so the table must never be full; SetAt sees to both.
    const size_t mask = slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        if (slots[i] == 0) {
            slots[i] = static_cast<uint32_t>(at + 1);
            return;
        }
    }
}

// Shared by all stores in the process, and atomic so that stores used on different threads can
// count at once.
std::atomic<uint64_t> fileReads{0};
std::atomic<uint64_t> fileWrites{0};

// write may take only part of the text, so the loop goes on with the rest, and a call interrupted
// by a signal is repeated. On false, errno still holds the cause for Save to report.
bool WriteAll(int handle, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(handle, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

} // namespace

std::string CSettingsStore::NormalizeKeyPath(std::string_view path) {
    std::string out;
    while (!path.empty()) {
        const size_t cut = path.find('\\');
        const std::string_view part = path.substr(0, cut);
        if (!part.empty()) {
            if (!out.empty())
                out += '\\';
            out += part;
        }
        if (cut == std::string_view::npos)
            break;
        path.remove_prefix(cut + 1);
    }
    return out;
}

CSettingsStore CSettingsStore::Parse(std::string_view text) {
    CSettingsStore store;
    // Values go to `current`; lines that do not read stay with the last key
    // that did (or before every key), so they are written back near where they were.
    constexpr size_t kNoKey = SIZE_MAX;
    size_t current = kNoKey;
    // Points into the store being built. Adding a key may move the elements of keys, so the
    // pointer is taken anew after each AddKey; between headers no key is added and it stays valid.
    std::vector<std::string>* kept = &store.leadingLines;
    uint32_t lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        // Reading works on the trimmed line, but the untrimmed one is what gets kept, so an
        // unreadable line returns with its indentation.
        const std::string_view line = Trim(raw);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;

        // Blank lines and comments are dropped without being reported. This also takes out the
        // header line that Serialize writes, so it does not pile up from save to save.
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        bool understood = false;
        if (line.front() == '[') {
            // Reset before the header is read: values below a damaged header must not land in the
            // previous key. They count as unread and are kept with that key, since kept does not
            // change here.
            current = kNoKey;
            if (line.size() >= 2 && line.back() == ']') {
                std::string_view inner = line.substr(1, line.size() - 2);
                if (const auto path = Unescape(inner, false)) {
                    current = store.AddKey(*path);
                    kept = &store.keys[current].keptLines;
                    understood = true;
                    // Room for the lines up to the next header, so a large key is not moved as it grows.
                    const size_t section = std::min(text.find("\n["), text.size());
                    auto& values = store.keys[current].values;
                    // Counts the line ends before the next header, plus one for the last line.
                    // With "a\nb\n[K]" left, the search stops at 3, one line end lies before it,
                    // and room is made for 2 values. Comments are counted too, so this is an upper
                    // estimate.
                    const size_t needed =
                        values.size() + static_cast<size_t>(std::count(text.begin(), text.begin() + section, '\n')) + 1;
                    // Still growing by doubling, so a key repeated many times is not copied each time.
                    if (needed > values.capacity())
                        values.reserve(std::max(needed, values.capacity() * 2));
                }
            }
        } else if (current != kNoKey) {
            if (auto value = ParseValueLine(line)) {
                // Set, not push: a repeated name replaces the earlier value.
                store.SetAt(current, std::move(*value));
                understood = true;
            }
        }
        if (!understood) {
            kept->emplace_back(raw);
            store.unreadLines.push_back(lineNumber);
        }
    }
    return store;
}

std::string CSettingsStore::Serialize() const {
    static constexpr std::string_view kHeader = "# Quorvane settings\n";
    // One pass to size the text, so that a large store is not copied on every growth.
    size_t size = kHeader.size();
    for (const std::string& line : leadingLines)
        size += line.size() + 1;
    for (const auto& key : keys) {
        // The 4 are the line end and '[' before the path and the ']' and line end after it. The 24
        // below cover the fixed parts of a value line; the longest, the hex form, needs 19.
        size += key.path.size() + 4;
        for (const auto& value : key.values)
            size += value.name.size() + value.text.size() + 24;
        for (const std::string& line : key.keptLines)
            size += line.size() + 1;
    }
    std::string out;
    // The extra eighth leaves room for escapes, which the sizing pass does not count. Text with
    // more of them still comes out right, at the cost of another growth.
    out.reserve(size + size / 8);
    out += kHeader;
    for (const std::string& line : leadingLines) {
        out += line;
        out += '\n';
    }
    for (const auto& key : keys) {
        out += "\n[";
        AppendEscaped(out, key.path);
        out += "]\n";
        for (const auto& value : key.values) {
            out += '"';
            AppendEscaped(out, value.name);
            out += "\"=";
            switch (value.type) {
            case ESettingsType::Text:
                out += '"';
                AppendEscaped(out, value.text);
                out += '"';
                break;
            case ESettingsType::Number:
                out += "dword:";
                // Highest byte first, always eight digits: 800 gives 00, 00, 03, 20 and is written
                // as dword:00000320.
                for (int shift = 24; shift >= 0; shift -= 8)
                    AppendHexByte(out, static_cast<uint8_t>(value.number >> shift));
                break;
            case ESettingsType::Binary:
                out += "hex:";
                for (size_t b = 0; b < value.binary.size(); ++b) {
                    if (b > 0)
                        out += ',';
                    AppendHexByte(out, value.binary[b]);
                }
                break;
            }
            out += '\n';
        }
        // Written before the next header, so that Parse finds these lines under the same key
        // again.
        for (const std::string& line : key.keptLines) {
            out += line;
            out += '\n';
        }
    }
    return out;
}

// The variables are asked in order of precedence. A relative XDG_CONFIG_HOME is ignored, as the
// XDG specification demands, and HOME is tried next.
std::filesystem::path CSettingsStore::Folder() {
    if (const char* dir = std::getenv("QV_SETTINGS_DIR"); dir != nullptr && dir[0] != '\0')
        return dir;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
        return std::filesystem::path(config) / "quorvane";
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        return std::filesystem::path(home) / ".config" / "quorvane";
    return {};
}

std::filesystem::path CSettingsStore::FileOf(std::string_view rootName) {
    // Root names come from a fixed list, but never let one reach outside the folder.
    if (rootName.empty())
        return {};
    // With only letters, digits and '_' allowed, neither a slash nor ".." can get into the file
    // name.
    for (char c : rootName)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return {};
    const auto folder = Folder();
    if (folder.empty())
        return {};
    return folder / (std::string(rootName) + ".settings");
}

// The old content goes first, so after a failed load the store is empty and not a mix of old and
// new. An error from the existence check itself counts as failure, not as a missing file.
bool CSettingsStore::Load(const std::filesystem::path& file) {
    *this = CSettingsStore();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return !ec;
    // Only a regular file: a pipe or a device in its place could block or never end.
    if (!std::filesystem::is_regular_file(file, ec))
        return false;
    ++fileReads;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::string text;
    // The size only serves to reserve memory. The loop below reads to the real end, so a size that
    // cannot be had or has changed since does no harm.
    if (const auto size = std::filesystem::file_size(file, ec); !ec)
        text.reserve(size);
    char block[65536];
    // The last block is usually short: read then fails, but gcount still tells how many bytes
    // arrived, and they must be appended too.
    while (in.read(block, sizeof block) || in.gcount() > 0)
        text.append(block, static_cast<size_t>(in.gcount()));
    if (in.bad())
        return false;
    *this = Parse(text);
    return true;
}

bool CSettingsStore::Save(const std::filesystem::path& file, std::error_code* failure) const {
    std::error_code ignored;
    std::error_code& error = failure != nullptr ? *failure : ignored;
    error.clear();
    if (file.empty()) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return false;
    }
    // A bare file name has no parent, and create_directories would be given an empty path.
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), error);
    if (error)
        return false;

    // Counted before the file is opened, so attempts that fail from here on are included.
    ++fileWrites;
    // The temporary file lies in the same folder because rename replaces a file atomically only
    // within one file system. The process id keeps two processes from writing into the same
    // temporary.
    const std::filesystem::path temporary = file.string() + ".tmp." + std::to_string(::getpid());
    const int handle = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (handle < 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
    // The data is forced to disk before the rename; otherwise a crash could leave the final name
    // on a file whose content was never written.
    bool done = WriteAll(handle, Serialize()) && ::fsync(handle) == 0;
    if (!done)
        error.assign(errno, std::generic_category());
    // close runs in every case, and it can report a late write error. Its error is taken only if
    // all went well before, so that the first cause is the one reported.
    if (::close(handle) != 0 && done) {
        error.assign(errno, std::generic_category());
        done = false;
    }
    if (done && ::rename(temporary.c_str(), file.c_str()) != 0) {
        error.assign(errno, std::generic_category());
        done = false;
    }
    if (!done)
        ::unlink(temporary.c_str());
    return done;
}

uint64_t CSettingsStore::FileReadCount() {
    return fileReads;
}

uint64_t CSettingsStore::FileWriteCount() {
    return fileWrites;
}

// The pointer leads into keys and holds only until a key is added.
CSettingsStore::SKey* CSettingsStore::FindKey(std::string_view path) {
    const auto found = keyIndex.find(LowerKey(NormalizeKeyPath(path)));
    return found == keyIndex.end() ? nullptr : &keys[found->second];
}

const CSettingsStore::SKey* CSettingsStore::FindKey(std::string_view path) const {
    // The cast does no harm, as the lookup changes nothing.
    return const_cast<CSettingsStore*>(this)->FindKey(path);
}

size_t CSettingsStore::AddKey(std::string_view path) {
    std::string normal = NormalizeKeyPath(path);
    // try_emplace leaves an existing entry alone, so the first spelling of a path stays. A new key
    // gets keys.size() as its index, which is right only because the push follows at once.
    const auto [at, added] = keyIndex.try_emplace(LowerKey(normal), keys.size());
    if (added) {
        keys.push_back({std::move(normal), {}, {}});
        valueSlots.emplace_back();
    }
    return at->second;
}

bool CSettingsStore::HasKey(std::string_view path) const {
    return FindKey(path) != nullptr;
}

void CSettingsStore::CreateKey(std::string_view path) {
    AddKey(path);
}

ptrdiff_t CSettingsStore::FindValueAt(size_t keyAt, std::string_view name) const {
    const std::vector<uint32_t>& slots = valueSlots[keyAt];
    if (slots.empty())
        return -1;
    const std::vector<SSettingsValue>& values = keys[keyAt].values;
    const size_t mask = slots.size() - 1;
    // Ends at the first free slot, since PlaceSlot would have put the name there at the latest.
    // The loop relies on such a slot existing, which the half-full limit in SetAt ensures. Slots
    // hold index + 1, hence the - 1.
    for (size_t i = NameHash(name) & mask; slots[i] != 0; i = (i + 1) & mask)
        if (EqualsNoCase(values[slots[i] - 1].name, name))
            return static_cast<ptrdiff_t>(slots[i] - 1);
    return -1;
}

// The result points into the store and may dangle once a key or value is added; null stands for a
// missing key as well as a missing value.
const SSettingsValue* CSettingsStore::Find(std::string_view path, std::string_view name) const {
    const auto key = keyIndex.find(LowerKey(NormalizeKeyPath(path)));
    if (key == keyIndex.end())
        return nullptr;
    const ptrdiff_t at = FindValueAt(key->second, name);
    return at < 0 ? nullptr : &keys[key->second].values[static_cast<size_t>(at)];
}

void CSettingsStore::Set(std::string_view path, const SSettingsValue& value) {
    SetAt(AddKey(path), value);
}

void CSettingsStore::SetAt(size_t keyAt, SSettingsValue value) {
    std::vector<SSettingsValue>& values = keys[keyAt].values;
    if (const ptrdiff_t at = FindValueAt(keyAt, value.name); at >= 0) {
        // The name keeps the spelling it was first stored with.
        SSettingsValue& existing = values[static_cast<size_t>(at)];
        // The old name is saved into the new value before that replaces the whole entry. Storing
        // "WIDTH" over "Width" thus keeps "Width", its place in the file and its slot, whose hash
        // is unchanged.
        value.name = std::move(existing.name);
        existing = std::move(value);
        return;
    }
    std::vector<uint32_t>& slots = valueSlots[keyAt];
    values.push_back(std::move(value));
    // Kept at most half full, so probe sequences stay short.
    if (values.size() * 2 > slots.size()) {
        // The first value gets 16 slots, the ninth (18 > 16) makes it 32. Doubling from 16 keeps
        // the size a power of two. A new size changes the mask, so all values are placed again,
        // the one just pushed included.
        slots.assign(std::max<size_t>(16, slots.size() * 2), 0);
        for (size_t i = 0; i < values.size(); ++i)
            PlaceSlot(slots, NameHash(values[i].name), i);
        return;
    }
    PlaceSlot(slots, NameHash(values.back().name), values.size() - 1);
}

} // namespace platform
