#pragma once

// CMapPackages: the map packages of network play and the message files the
// text manager holds for them. A package N is the message file N + ".mq" in
// the maps folder (a text archive added to the text manager as a source) and
// the two entries N + "\quest.reg" (its quest and briefings) and
// N + "\map.txt" (its zones) that the text sources hold once it is attached.
// In network play each package is one quest of the same name.
//
// One program-wide object (GetMapPackages) keeps three lists: the package
// list (built once from the maps folder), the message files attached to the
// text manager, and the packages whose quests and zones have been read. The
// quests and zones go into the quest database and the zone list it was made
// with; both only grow. Main thread only.
//
// Package and file names come from peers (the current quest, quest states,
// quest variables), so a name that is not one plain file-name component is
// refused, and a message file is checked as a whole before the text manager
// is given it: a damaged archive there would end the program. Every refusal
// is one line on the network log (netLogStream) naming the file and the fault.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CIsaacRandom;
class CMapList;
class CQuestDatabase;
class CTextManager;

struct SMapPackage {
    std::string fileTitle; // the package name: the file name without ".mq"
    std::string mapName;   // the map file of the package's zone
    int32_t packageClass = 3;
};

// The class of a package by its zone's map name (compared without case):
// 0 the first island's maps, 1 and 2 the next two islands', 3 any other.
int32_t PackageClassOfMap(std::string_view mapName);

class CMapPackages {
public:
    // Told the file name (N + ".mq") and the bytes of every message file
    // loaded while it is set, so a running session server can offer them.
    using ShareFileHook = std::function<void(const std::string& fileName, std::span<const std::byte> bytes)>;

    CMapPackages(CMapList& zoneList, CQuestDatabase& questDatabase) : zones(zoneList), quests(questDatabase) {}

    // Once, while the package list is empty: every "*.mq" of the maps folder
    // is loaded as a package and detached again; those whose name is a zone
    // of the zone list join the package list with that zone's map.
    void BuildPackageList(CTextManager* texts);
    // Adds N + ".mq" of the maps folder to the text manager (once) and offers
    // it through the share hook; false without a text manager, for a refused
    // name, or when the file is missing or damaged.
    bool LoadMessageFile(CTextManager* texts, const std::string& name);
    // Attaches the package's message file and, the first time, reads its
    // quest definition and its zone list; true when the package is loaded.
    bool LoadMapPackage(CTextManager* texts, const std::string& name);
    // Removes every attached message file from the text manager.
    void DetachMessageFiles(CTextManager* texts);
    // Appends to `out` one package of the class for every distinct zone map
    // of the class, drawn at random among the packages of that map; where a
    // map has more than one, the excluded package is not drawn.
    void ChoosePackages(std::vector<std::string>& out, int32_t packageClass, const std::string& excluded,
                        CIsaacRandom& random) const;

    void SetShareFileHook(ShareFileHook hook) { shareFile = std::move(hook); }

    const std::vector<SMapPackage>& GetPackages() const { return packages; }
    const std::vector<std::string>& GetAttachedFiles() const { return attachedFiles; }
    const std::vector<std::string>& GetLoadedPackages() const { return loadedPackages; }
    // Back to the start-up state (the lists empty, no hook); attached files
    // are forgotten, not removed from any text manager.
    void Reset();

private:
    CMapList& zones;
    CQuestDatabase& quests;
    std::vector<SMapPackage> packages;
    std::vector<std::string> attachedFiles; // full game paths
    std::vector<std::string> loadedPackages;
    ShareFileHook shareFile;
};

// The program's map packages, over the global zone list and quest database.
CMapPackages& GetMapPackages();

// The program-wide forms, on the client world's text manager.
void BuildPackageList();
bool LoadMessageFile(const std::string& name);
bool LoadMapPackage(const std::string& name);
void DetachMessageFiles();
// With the program's random generator.
void ChoosePackages(std::vector<std::string>& out, int32_t packageClass, const std::string& excluded);
