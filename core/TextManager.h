#pragma once

// Every text the player sees, by key, from the text archives ("texts.res",
// then "textsKwd.res", then whatever the game flow adds), plus one reader over
// the bytes of an open entry for the structured text files kept there (zone
// list, briefings, message bases, tooltips).
//
// Sources are searched in the order they were added; the first archive that
// holds a name wins, so a later archive can add texts but never override one.
// The manager owns its archives; entries it opens stay in memory until their
// archive is removed. It holds a single reader: GetString, GetItemTexts and
// FormatItemName use it themselves, so a caller walking a text must not ask
// for key texts in between. Removing the archive of the open text closes it.
//
// Text bytes are in the double-byte code page of the "Font CharSet" setting:
// a lead byte and the byte after it are one character, never taken for a
// blank, tab, line end, '#' or comment mark. The character set comes from a
// small table of known code pages; the process locale is never changed.
//
// Item display texts are built from STextItemInfo, a plain record that the
// item classes fill from their databases.

#include "core/BaseObject.h"
#include "core/MappedResource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the text manager needs to know of an item to name it. Names are as the
// item databases store them; an index outside its table gives an empty name.
struct STextItemInfo {
    static constexpr int32_t kWeapon = 0x3004;
    static constexpr int32_t kArmour = 0x3005;
    static constexpr int32_t kQuickItem = 0x3006;
    static constexpr int32_t kLoot = 0x3007;
    static constexpr int32_t kSpellItem = 0x3008;
    static constexpr int32_t kQuestItem = 0x3009;
    static constexpr int32_t kChargedSubtype = 5;

    int32_t kind = 0;
    // Weapon, armour and quick items: their prototype and material. Loot of
    // class 1 uses materialName; loot of class 2 (instructions) with types 0
    // to 2 uses prototypeName for the weapon, armour or quick-item prototype.
    std::string prototypeName;
    std::string materialName;
    // Loot class 0: the loot record; quest items: the quest-item record;
    // instruction type 4: the modifier.
    std::string recordName;
    // Quick items: whether the item has a record, and its material class.
    bool hasRecord = true;
    std::string materialClass;
    // Armour and armour instructions: kinds 0 to 2 are upper-body armour.
    int32_t armourKind = 0;
    int32_t subtype = 0;
    int32_t lootClass = 0;       // 0 loot, 1 material, 2 instruction
    int32_t instructionType = 0; // 0 weapon, 1 armour, 2 quick item, 3 spell, 4 modifier
    // The held spell's prototype record (spell items, charged quick items,
    // spell instructions use spellPrototypeName alone).
    bool hasSpell = false;
    std::string spellPrototypeName;
    int32_t stackCount = 1;
};

// The Windows code page of a "Font CharSet" locale name, compared without
// case: 932, 936, 949 or 950 for the East Asian names, the single-byte page of
// the others; 1252 for a name the table does not know.
uint32_t CodePageOfCharSet(std::string_view name);

class CTextManager : public CBaseObject {
public:
    CTextManager() = default;
    ~CTextManager() override;

    // Takes the character set chosen by SetCharSet; always succeeds.
    int Create() override;
    void Destroy() override;
    const char* GetClassName() const override { return "CTextManager"; }
    EClassId GetClassId() const override { return EClassId::TextManager; }

    // A Windows locale name ("english", "japanese", "korean"...), compared
    // without case. Unknown names are single-byte.
    void SetCharSet(const std::string& name);
    const std::string& GetCharSet() const { return charSet; }
    // 932, 936, 949, 950, or 0 for a single-byte character set.
    int GetCodePage() const { return codePage; }
    bool IsLeadByte(unsigned char byte) const;

    void ClearSources();
    // True when the archive opened or was a source already. Opening an archive
    // that is missing or damaged ends the program (the archive's fatal report).
    bool AddSource(const std::string& path);
    void RemoveSource(const std::string& path);
    // The entry names of every source that match the mask, source by source.
    void ListEntries(std::vector<std::string>& names, std::optional<std::string_view> mask = std::nullopt);

    // Opens the entry from the first source that holds it; true when found and not empty.
    bool OpenText(const std::string& name);
    // Told the name of every entry asked for that no source holds, so a check
    // can list the texts the game looked for and missed; none by default.
    using MissingEntryObserver = std::function<void(const std::string& entryName)>;
    void SetMissingEntryObserver(MissingEntryObserver observer) { missingEntryObserver = std::move(observer); }
    void CloseText();
    const char* GetCursor() const { return cursor; }
    bool AtEnd(const char* position) const;

    // The word at the cursor (blanks and line feeds before it skipped); the
    // cursor stays. A tab or CR before any character gives an empty word.
    bool PeekWord(std::string& word) const;
    // Past the next line feed; false when no text follows.
    bool SkipLine();
    // Past the next line feed and the comment lines after it; false at the end.
    bool NextLine();
    // Up to the next CR or LF; with `advance`, on to the next non-comment line.
    bool ReadLine(std::string& line, bool advance = true);
    // Up to the next '#'; with `advance`, the cursor stops at that '#'.
    bool ReadBody(std::string& body, bool advance = true);
    // The blank- or tab-separated words of the line at the cursor.
    bool ReadLineWords(std::vector<std::string>& words, bool advance = true);
    // Moves to the next line that is a section header (no header given), whose
    // first word equals a one-word header, or whose first words, lower-cased,
    // equal the words of a longer header.
    bool FindSection(std::string_view header = {});

    // The text of a key ("string " + key, up to the first '#', line ends at its
    // end removed); the key itself and false when no source holds it.
    bool GetString(const std::string& textKey, std::string& text);
    // The display name, description and kind word of an item. Always true.
    bool GetItemTexts(const STextItemInfo& item, std::string& name, std::string& description, std::string& kindText);
    // The item's name for lists: "format_item1" (kind, name) for one item,
    // "format_item2" (kind, name, count) for a stack. A format from the
    // archives that does not fit these arguments is not used; the plain
    // "%s %s" or "%s %s (%d)" takes its place. Always true.
    bool FormatItemName(const STextItemInfo& item, std::string& text);

private:
    struct SSource {
        std::string name;
        std::unique_ptr<CMappedResource> archive;
    };

    const char* End() const { return start + length; }
    size_t CharLength(const char* p) const;
    const char* LineEnd(const char* p) const;
    const char* PastNextLineFeed(const char* p) const;
    std::string FirstWordOfLine(const char* p) const;
    const char* SkipCommentLines(const char* p) const;
    void SplitLineWords(const char* p, std::vector<std::string>& words) const;
    std::string LowerCase(std::string_view text) const;
    // Opens an entry and reads its first line and the body after it.
    bool ReadEntryTexts(const std::string& entryName, std::string& firstLine, std::string* body);

    std::vector<SSource> sources;
    const char* cursor = nullptr;
    const char* start = nullptr;
    uint32_t length = 0;
    const CMappedResource* textSource = nullptr; // the archive the open text lives in
    MissingEntryObserver missingEntryObserver;
    std::string charSet = "english";
    int codePage = 0;
};
