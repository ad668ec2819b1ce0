/*
 * Finds the map packages in the maps folder, feeds their quests and zones to the quest database
 * and zone list, and draws packages by class. LoadMapPackage goes through LoadMessageFile, which
 * reads, checks, shares and attaches the archive before the package's entries are opened.
 * BuildPackageList does this for the listed files, detaching after each one, and ChoosePackages
 * draws from the list it leaves. Attached files and loaded packages are tracked apart, so a file
 * can be detached and attached again without its quests being read twice.
 */
#include "server/session/MapPackages.h"

#include "core/AsciiCase.h"
#include "core/FormatError.h"
#include "core/IsaacRandom.h"
#include "core/ResourceDirectory.h"
#include "core/TextManager.h"
#include "net/NetHost.h"
#include "platform/FileSystem.h"
#include "server/MapList.h"
#include "server/QuestDatabase.h"
#include "server/WorldAccess.h"
#include "server/session/MapFiles.h"
#include "world/World.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace {

constexpr const char* kQuestEntry = "\\quest.reg";
constexpr const char* kZoneListEntry = "\\map.txt";

// The maps of each package class but the last, which takes the rest.
constexpr std::string_view kClassMaps[][9] = {
    {"zone2", "zone3", "zone3obr", "zone4", "zone5", "zone6", "zone7", "zone8", "zone9"},
    {"zone12", "zone13"},
    {"zone17", "zone18"},
};
// Serves both as the class of unlisted maps and as the number of kClassMaps rows that
// PackageClassOfMap searches, so a new row needs this raised with it.
constexpr int32_t kOtherMapsClass = 3;

void LogFault(const std::string& what, std::string_view fault) {
    if (netLogStream != nullptr)
        *netLogStream << what << ": " << fault << std::endl;
}

// The directory check of the text manager's archive reader, run on the file's
// bytes beforehand: a message file comes from a peer, and an archive the text
// manager cannot read would end the program.
class CMessageFileCheck : public CResourceDirectory {
public:
    // Throws CFormatError naming the file when the bytes are not a whole archive.
    void Check(std::span<const std::byte> image, const std::string& source) {
        const SResourceHeader fileHeader = ParseHeader(image, source);
        if (fileHeader.magic != kMagic) {
            char text[64];
            std::snprintf(text, sizeof text, "magic 0x%.8X instead of 0x%.8X", static_cast<unsigned>(fileHeader.magic),
                          static_cast<unsigned>(kMagic));
            throw CFormatError(source, 0, text);
        }
        // Has to come before the header's offset and counts are used: subspan and the pointer
        // arithmetic below do not report a range outside the image.
        CheckLayout(fileHeader, image.size(), source);
        const size_t directorySize = size_t{kEntrySize} * static_cast<size_t>(fileHeader.entryCount);
        const std::span<const std::byte> directoryBytes = image.subspan(fileHeader.directoryOffset, directorySize);
        const std::string_view names(reinterpret_cast<const char*>(image.data()) + fileHeader.directoryOffset +
                                         directorySize,
                                     fileHeader.nameTableSize);
        // The directory read here is not used afterwards: LoadMessageFile calls Check on a
        // temporary object, and what counts is whether it throws.
        LoadDirectory(fileHeader, directoryBytes, names, image.size(), source);
    }
};

bool Contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// The open entry of the text manager as bytes. The manager tells only where
// the entry ends, so the end is found by walking to it.
std::span<const std::byte> OpenEntryBytes(const CTextManager& texts) {
    // The span points into the text manager's own text, so it must be used up before CloseText, as
    // LoadMapPackage does.
    const char* begin = texts.GetCursor();
    const char* end = begin;
    while (!texts.AtEnd(end))
        ++end;
    return {reinterpret_cast<const std::byte*>(begin), static_cast<size_t>(end - begin)};
}

} // namespace

// "ZONE12" gives 1 and "zone1" gives 3. Rows with fewer than nine names are padded with empty
// views; without the empty test, an empty map name would match the padding of the second row and
// give 1 instead of 3.
int32_t PackageClassOfMap(std::string_view mapName) {
    for (int32_t packageClass = 0; packageClass < kOtherMapsClass; ++packageClass)
        for (std::string_view map : kClassMaps[packageClass])
            if (!map.empty() && EqualsNoCase(map, mapName))
                return packageClass;
    return kOtherMapsClass;
}

void CMapPackages::BuildPackageList(CTextManager* texts) {
    // A scan that lists nothing leaves the list empty, so the next call scans the folder again.
    if (!packages.empty())
        return;
    for (const std::string& file : platform::ListFiles(CWorld::GetMapsPath(), "*.mq")) {
        if (!IsMapFileName(file)) {
            LogFault("Map file " + QuoteFileName(file), "not a plain \".mq\" file name");
            continue;
        }
        const std::string title = file.substr(0, file.size() - kMapFileExtension.size());
        // The result is not looked at: a title is listed when the zone list knows it. The lookup
        // follows the load because reading the package can add that very zone.
        LoadMapPackage(texts, title);
        DetachMessageFiles(texts);
        if (const SZoneRecord* zone = zones.FindZone(title))
            packages.push_back({title, zone->mapFile, PackageClassOfMap(zone->mapFile)});
    }
}

bool CMapPackages::LoadMessageFile(CTextManager* texts, const std::string& name) {
    if (texts == nullptr)
        return false;
    if (!IsBareName(name)) {
        LogFault("Message file " + QuoteFileName(name + std::string(kMapFileExtension)), "not a plain file name");
        return false;
    }
    const std::string fileName = name + std::string(kMapFileExtension);
    const std::string path = CWorld::GetMapsPath() + fileName;
    platform::SFileContent content = platform::ReadRegularFile(platform::ResolveDataPath(path), kMaxMapFileSize);
    // A missing file is an ordinary answer and is not logged, unlike the other failures.
    if (content.status == platform::EFileStatus::Missing)
        return false;
    if (content.status != platform::EFileStatus::Ok) {
        LogFault("Message file " + QuoteFileName(path), platform::DescribeFileStatus(content.status));
        return false;
    }
    try {
        CMessageFileCheck().Check(content.bytes, path);
    } catch (const CFormatError& error) {
        LogFault("Message file refused", error.what());
        return false;
    }
    // Runs on each successful load, even for a path attached before, so a hook set later still
    // gets the bytes. The test below adds the source once per path until the next detach.
    if (shareFile)
        shareFile(fileName, content.bytes);
    if (!Contains(attachedFiles, path)) {
        attachedFiles.push_back(path);
        texts->AddSource(path);
    }
    return true;
}

bool CMapPackages::LoadMapPackage(CTextManager* texts, const std::string& name) {
    // The file is attached before loadedPackages is consulted: after a detach, a loaded package
    // needs its texts back but not its quests and zones read again.
    if (texts == nullptr || !LoadMessageFile(texts, name))
        return false;
    if (Contains(loadedPackages, name))
        return true;
    const std::string questEntry = name + kQuestEntry;
    if (!texts->OpenText(questEntry)) {
        texts->CloseText();
        LogFault("Map package " + QuoteFileName(name), "it has no \"" + questEntry + "\"");
        return false;
    }
    const bool read = quests.AddQuestDefinition(OpenEntryBytes(*texts));
    texts->CloseText();
    // Returning here leaves the zones unread and the name out of loadedPackages, so a later call
    // tries again. The message file stays attached until DetachMessageFiles.
    if (!read) {
        LogFault("Map package " + QuoteFileName(name), "\"" + questEntry + "\" is not a registry file");
        return false;
    }
    zones.ReadZoneList(*texts, name + kZoneListEntry);
    loadedPackages.push_back(name);
    return true;
}

void CMapPackages::DetachMessageFiles(CTextManager* texts) {
    if (texts != nullptr)
        for (const std::string& path : attachedFiles)
            texts->RemoveSource(path);
    // The list is emptied even without a text manager. loadedPackages is kept, since the quests
    // and zones already read stay where they are.
    attachedFiles.clear();
}

void CMapPackages::ChoosePackages(std::vector<std::string>& out, int32_t packageClass, const std::string& excluded,
                                  CIsaacRandom& random) const {
    std::vector<const SMapPackage*> left;
    for (const SMapPackage& package : packages)
        if (package.packageClass == packageClass)
            left.push_back(&package);
    while (!left.empty()) {
        const std::string map = left.front()->mapName;
        std::vector<const SMapPackage*> group;
        // Moves every package of this map from left to group, so each pass handles one map and the
        // loop ends. With A and B on one map, C on another and A excluded, the passes append B,
        // then C.
        std::erase_if(left, [&](const SMapPackage* package) {
            if (package->mapName != map)
                return false;
            group.push_back(package);
            return true;
        });
        // A lone package stays in the draw even when it is the excluded one, so its map is still
        // represented.
        if (group.size() >= 2)
            std::erase_if(group, [&](const SMapPackage* package) { return package->fileTitle == excluded; });
        // Only a group of nothing but the excluded name can be empty here.
        if (group.empty())
            continue;
        // A number is drawn even for a group of one, so the generator advances once for each title
        // appended.
        out.push_back(group[random.Next() % group.size()]->fileTitle);
    }
}

// Afterwards BuildPackageList scans the folder again and LoadMapPackage reads quests and zones
// anew, though the quest database and zone list keep what they hold.
void CMapPackages::Reset() {
    packages.clear();
    attachedFiles.clear();
    loadedPackages.clear();
    shareFile = nullptr;
}

CMapPackages& GetMapPackages() {
    // Built on the first call, holding references to the global zone list and quest database for
    // the rest of the run.
    static CMapPackages mapPackages(GetMapList(), GetQuestDatabase());
    return mapPackages;
}

void BuildPackageList() {
    GetMapPackages().BuildPackageList(CWorldAccess::GetTextManager());
}

bool LoadMessageFile(const std::string& name) {
    return GetMapPackages().LoadMessageFile(CWorldAccess::GetTextManager(), name);
}

bool LoadMapPackage(const std::string& name) {
    return GetMapPackages().LoadMapPackage(CWorldAccess::GetTextManager(), name);
}

void DetachMessageFiles() {
    GetMapPackages().DetachMessageFiles(CWorldAccess::GetTextManager());
}

void ChoosePackages(std::vector<std::string>& out, int32_t packageClass, const std::string& excluded) {
    GetMapPackages().ChoosePackages(out, packageClass, excluded, GetIsaacRandom());
}
