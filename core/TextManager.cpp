/*
 * Looks up texts in an ordered list of archives and reads the entry that is open through one
 * shared cursor. OpenText points start, length, cursor and textSource into an archive's memory;
 * the readers copy text out and move the cursor; CloseText resets all four. SetCharSet fixes the
 * code page by which CharLength steps, and the line, word and body scans step with it. GetString
 * and ReadEntryTexts open, read and close an entry in one go, and the item functions build their
 * names on those two, so whatever text was open before is gone afterwards.
 */
#include "core/TextManager.h"

#include "core/AsciiCase.h"

#include "core/StringUtil.h"
#include "core/TextFormat.h"

#include <algorithm>
#include <array>

namespace {

struct SCodePage {
    const char* locale;
    int codePage;
};

// The double-byte code pages of the locale names the font setting may hold.
constexpr std::array kDoubleByteLocales = {
    SCodePage{"japanese", 932},
    SCodePage{"chinese", 936},
    SCodePage{"chinese-simplified", 936},
    SCodePage{"chinese-traditional", 950},
    SCodePage{"korean", 949},
};

// The single-byte code pages of locale names other than Western European ones.
constexpr std::array kSingleByteLocales = {
    SCodePage{"polish", 1250},    SCodePage{"czech", 1250},    SCodePage{"hungarian", 1250},
    SCodePage{"slovak", 1250},    SCodePage{"russian", 1251},  SCodePage{"ukrainian", 1251},
    SCodePage{"bulgarian", 1251}, SCodePage{"greek", 1253},    SCodePage{"turkish", 1254},
    SCodePage{"hebrew", 1255},    SCodePage{"arabic", 1256},   SCodePage{"lithuanian", 1257},
    SCodePage{"latvian", 1257},   SCodePage{"estonian", 1257},
};

// Also covers "english", the default setting, which neither table lists.
constexpr uint32_t kWesternCodePage = 1252;

// Database names in entry keys: blanks become '_' and letters lower case.
std::string Normalised(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        c = (c == ' ') ? '_' : LowerAscii(c);
    return out;
}

// Tests a single byte, so callers must stand on the first byte of a character; they step with
// CharLength to keep to that.
bool IsWordEnd(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

// For example "Korean" gives 949 and "greek" gives 1253, while a name in neither table falls
// through to 1252.
uint32_t CodePageOfCharSet(std::string_view name) {
    for (const SCodePage& entry : kDoubleByteLocales)
        if (EqualsNoCase(name, entry.locale))
            return static_cast<uint32_t>(entry.codePage);
    for (const SCodePage& entry : kSingleByteLocales)
        if (EqualsNoCase(name, entry.locale))
            return static_cast<uint32_t>(entry.codePage);
    return kWesternCodePage;
}

CTextManager::~CTextManager() {
    ClearSources();
}

int CTextManager::Create() {
    // Derives codePage from the stored name again, so the default works even when SetCharSet was
    // not called before.
    SetCharSet(charSet);
    return 1;
}

void CTextManager::Destroy() {
    ClearSources();
}

void CTextManager::SetCharSet(const std::string& name) {
    charSet = name;
    const uint32_t page = CodePageOfCharSet(name);
    // 0x81 is a lead byte in all four double-byte pages and in none of the single-byte ones, so it
    // tells the two groups apart: "korean" keeps 949, while "polish" (1250) becomes 0.
    codePage = IsDbcsLeadByte(0x81, page) ? static_cast<int>(page) : 0;
}

bool CTextManager::IsLeadByte(unsigned char byte) const {
    return IsDbcsLeadByte(byte, static_cast<uint32_t>(codePage));
}

void CTextManager::ClearSources() {
    // The cursor points into archive memory, so it is reset before the archives close.
    CloseText();
    for (SSource& source : sources)
        source.archive->CloseResource();
    sources.clear();
}

// Paths are compared exactly. Adding a known path again does not reopen it and leaves its place in
// the search order as it was.
bool CTextManager::AddSource(const std::string& path) {
    for (const SSource& source : sources)
        if (source.name == path)
            return true;
    sources.push_back({path, std::make_unique<CMappedResource>()});
    return sources.back().archive->OpenResource(path, false);
}

void CTextManager::RemoveSource(const std::string& path) {
    for (auto it = sources.begin(); it != sources.end(); ++it) {
        if (it->name == path) {
            if (textSource == it->archive.get())
                CloseText(); // the open text lives in this archive's memory
            it->archive->CloseResource();
            // AddSource lets no path in twice, so this is the only match; returning at once also
            // avoids using the iterator that erase invalidated.
            sources.erase(it);
            return;
        }
    }
}

void CTextManager::ListEntries(std::vector<std::string>& names, std::optional<std::string_view> mask) {
    names.clear();
    std::vector<std::string> found;
    for (const SSource& source : sources) {
        source.archive->FindFiles(found, mask);
        // Nothing removes duplicates here, so a name held by two archives can be listed twice even
        // though OpenText would reach only the first.
        names.insert(names.end(), found.begin(), found.end());
    }
}

bool CTextManager::OpenText(const std::string& name) {
    CloseText();
    for (const SSource& source : sources) {
        uint32_t size = 0;
        if (const std::byte* data = source.archive->OpenFile(name, &size)) {
            start = reinterpret_cast<const char*>(data);
            length = size;
            cursor = start;
            textSource = source.archive.get();
            // An empty entry still ends the search and hides the same name in later archives. The
            // result is false but start stays set, which is how ReadEntryTexts tells an empty
            // entry from a missing one.
            return size > 0;
        }
    }
    // Reached only when no source holds the name; an empty entry is not reported.
    if (missingEntryObserver)
        missingEntryObserver(name);
    return false;
}

void CTextManager::CloseText() {
    start = nullptr;
    cursor = nullptr;
    length = 0;
    textSource = nullptr;
}

// A null position counts as the end, so the readers that test this first fail cleanly while no
// text is open.
bool CTextManager::AtEnd(const char* position) const {
    return position == nullptr || position >= End();
}

// Reads the byte at p, so p must lie before End(). The step never passes End(), which lets the
// scanning loops stop exactly there.
size_t CTextManager::CharLength(const char* p) const {
    // A lead byte in the last place has no partner: it stands alone.
    return (IsLeadByte(static_cast<unsigned char>(*p)) && p + 1 < End()) ? 2 : 1;
}

const char* CTextManager::LineEnd(const char* p) const {
    while (p < End() && *p != '\r' && *p != '\n')
        p += CharLength(p);
    return p;
}

// Only a line feed starts a new line here, while LineEnd also stops at a carriage return. In
// "ab\rcd\nef" the first line reads as "ab" and the next one starts at "ef".
const char* CTextManager::PastNextLineFeed(const char* p) const {
    while (p < End() && *p != '\n')
        p += CharLength(p);
    return p < End() ? p + 1 : End();
}

// Skips blanks but not tabs, so a line that starts with a tab gives an empty word, as does an
// empty line.
std::string CTextManager::FirstWordOfLine(const char* p) const {
    while (p < End() && *p == ' ')
        ++p;
    const char* wordStart = p;
    while (p < End() && !IsWordEnd(*p))
        p += CharLength(p);
    return std::string(wordStart, p);
}

// Expects p at the start of a line. "##note" counts as a comment as well as "## note", and blanks
// before the mark are allowed.
const char* CTextManager::SkipCommentLines(const char* p) const {
    while (p < End() && FirstWordOfLine(p).starts_with("##"))
        p = PastNextLineFeed(p);
    return p;
}

void CTextManager::SplitLineWords(const char* p, std::vector<std::string>& words) const {
    words.clear();
    const char* end = LineEnd(p);
    while (p < end) {
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
        const char* wordStart = p;
        while (p < end && *p != ' ' && *p != '\t')
            p += CharLength(p);
        // Blanks at the end of the line leave p at wordStart, and no empty word is added for them.
        if (p > wordStart)
            words.emplace_back(wordStart, std::min(p, end));
    }
}

std::string CTextManager::LowerCase(std::string_view text) const {
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        // The second byte of a pair can have the value of a capital letter; lowering it would turn
        // the character into another one.
        if (IsLeadByte(static_cast<unsigned char>(out[i])) && i + 1 < out.size())
            ++i; // both bytes of a pair stay as they are
        else
            out[i] = LowerAscii(out[i]);
    }
    return out;
}

bool CTextManager::PeekWord(std::string& word) const {
    word.clear();
    if (AtEnd(cursor))
        return false;
    const char* p = cursor;
    // Line feeds are skipped too, so the word may come from a later line: at "\n\n sword" the
    // result is "sword". When only blanks are left, the word is empty and the result still true.
    while (p < End() && (*p == ' ' || *p == '\n'))
        ++p;
    const char* wordStart = p;
    while (p < End() && !IsWordEnd(*p))
        p += CharLength(p);
    word.assign(wordStart, p);
    return true;
}

bool CTextManager::SkipLine() {
    if (AtEnd(cursor))
        return false;
    // Unlike NextLine, this can stop on a comment line.
    cursor = PastNextLineFeed(cursor);
    return !AtEnd(cursor);
}

bool CTextManager::NextLine() {
    if (AtEnd(cursor))
        return false;
    cursor = SkipCommentLines(PastNextLineFeed(cursor));
    return !AtEnd(cursor);
}

bool CTextManager::ReadLine(std::string& line, bool advance) {
    line.clear();
    if (AtEnd(cursor))
        return false;
    // The line at the cursor is taken as it is, even when it is a comment; comments are skipped
    // only on the way to the next line. An empty line still returns true.
    line.assign(cursor, LineEnd(cursor));
    if (advance)
        cursor = SkipCommentLines(PastNextLineFeed(cursor));
    return true;
}

bool CTextManager::ReadBody(std::string& body, bool advance) {
    body.clear();
    if (AtEnd(cursor))
        return false;
    const char* p = cursor;
    // A '#' in the middle of a line ends the body too, and so does a comment mark. With the cursor
    // already on '#', the body is empty and the cursor does not move, so a caller must step over a
    // header line first.
    while (p < End() && *p != '#')
        p += CharLength(p);
    body.assign(cursor, p);
    if (advance)
        cursor = p;
    return true;
}

bool CTextManager::ReadLineWords(std::vector<std::string>& words, bool advance) {
    words.clear();
    if (AtEnd(cursor))
        return false;
    SplitLineWords(cursor, words);
    if (advance)
        cursor = SkipCommentLines(PastNextLineFeed(cursor));
    return true;
}

// The search starts with the line at the cursor, so a caller looking for the next match must move
// on first or it finds the same line again. When nothing matches, the cursor is left at the end of
// the text.
bool CTextManager::FindSection(std::string_view header) {
    std::vector<std::string> wanted;
    for (size_t i = 0; i < header.size();) {
        size_t blank = header.find(' ', i);
        if (blank == std::string_view::npos)
            blank = header.size();
        // Runs of blanks add no empty words: "a  b" gives "a" and "b".
        if (blank > i)
            wanted.emplace_back(header.substr(i, blank - i));
        i = blank + 1;
    }

    std::vector<std::string> words;
    while (!AtEnd(cursor)) {
        if (wanted.empty()) {
            const std::string word = FirstWordOfLine(cursor);
            // Accepts "#zone" but passes over "##zone", so this branch needs no separate skipping
            // of comments.
            if (word.starts_with("#") && !word.starts_with("##"))
                return true;
            cursor = PastNextLineFeed(cursor);
            continue;
        }
        if (wanted.size() == 1) {
            // A one-word header is compared with its case.
            if (FirstWordOfLine(cursor) == wanted[0])
                return true;
        } else {
            SplitLineWords(cursor, words);
            // The size test must come first, since std::equal reads as many words as the header
            // has. Further words on the line are ignored. Only the line is lower-cased, so the
            // header must be given in lower case: "#item sword" matches "#Item Sword 3".
            if (words.size() >= wanted.size() && std::equal(wanted.begin(), wanted.end(), words.begin(),
                                                            [this](const std::string& want, const std::string& have) {
                                                                return LowerCase(have) == want;
                                                            }))
                return true;
        }
        cursor = SkipCommentLines(PastNextLineFeed(cursor));
    }
    return false;
}

bool CTextManager::GetString(const std::string& textKey, std::string& text) {
    // An empty entry fails here as well and yields the key. It leaves the reader set, hence the
    // CloseText below.
    if (!OpenText("string " + textKey)) {
        CloseText();
        text = textKey;
        return false;
    }
    std::string body;
    // The cursor must stay at the start of the text: the loop below pairs body[i] with the byte at
    // cursor + i.
    ReadBody(body, false);
    // Drop the line ends at the end, but only whole characters: the second
    // byte of a double-byte character is no line end.
    size_t keep = 0;
    for (size_t i = 0; i < body.size();) {
        const size_t width = CharLength(cursor + i);
        // keep ends just past the last character that is no line end, so inner line ends survive:
        // "a\r\nb\r\n" is cut to its first 4 bytes, "a\r\nb".
        if (width == 2 || (body[i] != '\r' && body[i] != '\n'))
            keep = i + width;
        i += width;
    }
    body.resize(std::min(keep, body.size()));
    CloseText();
    text = std::move(body);
    return true;
}

// Returns whether the entry exists, not whether it has text: an empty entry gives true with empty
// results.
bool CTextManager::ReadEntryTexts(const std::string& entryName, std::string& firstLine, std::string* body) {
    firstLine.clear();
    if (body)
        body->clear();
    const bool found = OpenText(entryName);
    if (found) {
        ReadLine(firstLine, true);
        if (body)
            ReadBody(*body, true);
    }
    // Must be read before CloseText, which sets start to null.
    const bool exists = start != nullptr;
    CloseText();
    return exists;
}

// Picks an entry key and a kind word from the item's fields, then reads both texts. A weapon "Long
// Sword" of "Iron" looks up "weapon long_sword iron" and "item_weapon". Where a case sets no key
// or no word, the matching outputs stay empty.
bool CTextManager::GetItemTexts(const STextItemInfo& item, std::string& name, std::string& description,
                                std::string& kindText) {
    name.clear();
    description.clear();
    kindText.clear();
    std::string entryKey;
    std::string kindWord;
    const bool upperArmour = item.armourKind >= 0 && item.armourKind <= 2;

    switch (item.kind) {
    case STextItemInfo::kWeapon:
        entryKey = "weapon " + Normalised(item.prototypeName) + " " + Normalised(item.materialName);
        kindWord = "item_weapon";
        break;
    case STextItemInfo::kArmour:
        entryKey = "armor " + Normalised(item.prototypeName) + " " + Normalised(item.materialName);
        kindWord = upperArmour ? "item_armor_upper" : "item_armor_lower";
        break;
    case STextItemInfo::kQuickItem:
        // Without a material the key ends after the prototype name.
        if (item.hasRecord && EqualsNoCase(item.materialClass, "none")) {
            entryKey = "qitem " + Normalised(item.prototypeName);
            kindWord = "item_potion";
        } else {
            entryKey = "qitem " + Normalised(item.prototypeName) + " " + Normalised(item.materialName);
            // Other quick items with a material get no kind word, so their kindText stays empty.
            if (item.subtype == STextItemInfo::kChargedSubtype)
                kindWord = "item_wand";
        }
        break;
    case STextItemInfo::kLoot:
        if (item.lootClass == 0) {
            entryKey = "litem " + Normalised(item.recordName);
            kindWord = "item_loot";
        } else if (item.lootClass == 1) {
            entryKey = "material " + Normalised(item.materialName);
            kindWord = "item_material";
        } else if (item.lootClass == 2) {
            switch (item.instructionType) {
            case 0:
                entryKey = "instr " + Normalised(item.prototypeName);
                kindWord = "item_weapon_shape";
                break;
            case 1:
                entryKey = "instr " + Normalised(item.prototypeName);
                kindWord = upperArmour ? "item_armor_shape_upper" : "item_armor_shape_lower";
                break;
            case 2:
                entryKey = "instr " + Normalised(item.prototypeName);
                kindWord = "item_wand_shape";
                break;
            case 3:
                // Spell and modifier names go into the key unchanged, with their case and blanks.
                entryKey = "spell " + item.spellPrototypeName;
                kindWord = "item_prototype";
                break;
            case 4:
                entryKey = "modifier " + item.recordName;
                kindWord = "item_modifier";
                break;
            default:
                break;
            }
        }
        break;
    case STextItemInfo::kSpellItem:
        if (item.hasSpell) {
            entryKey = "spell " + item.spellPrototypeName;
            kindWord = "item_spell";
        }
        break;
    case STextItemInfo::kQuestItem:
        entryKey = "questitem " + Normalised(item.recordName);
        kindWord = "item_quest";
        break;
    default:
        break;
    }

    if (!entryKey.empty())
        ReadEntryTexts(entryKey, name, &description);

    if (item.kind == STextItemInfo::kQuickItem && item.subtype == STextItemInfo::kChargedSubtype && item.hasSpell) {
        std::string spellName;
        // "Unknown" stands in only for a missing entry; an empty one leaves nothing after the
        // colon.
        if (!ReadEntryTexts("spell " + item.spellPrototypeName, spellName, nullptr))
            spellName = "Unknown";
        name += ": " + spellName;
    }

    // Runs after the entry texts are copied, as it reuses the reader. If the word has no text,
    // kindText becomes the word itself.
    if (!kindWord.empty())
        GetString(kindWord, kindText);
    return true;
}

bool CTextManager::FormatItemName(const STextItemInfo& item, std::string& text) {
    std::string name, description, kindText;
    GetItemTexts(item, name, description, kindText);

    // A count of zero or below is treated as one item.
    const bool single = item.stackCount < 2;
    std::string format;
    GetString(single ? "format_item1" : "format_item2", format);
    const TextFormatArg args[] = {std::string_view(kindText), std::string_view(name), item.stackCount};
    // The count is left out for a single item, so a format for one item is checked against two
    // arguments.
    const std::span<const TextFormatArg> used(args, single ? 2 : 3);

    auto formatted = FormatTextChecked(format, used);
    if (!formatted)
        formatted = FormatTextChecked(single ? "%s %s" : "%s %s (%d)", used);
    // Empty if the plain format is refused too.
    text = formatted.value_or(std::string());
    return true;
}
