/*
 * Builds a zone from a map file and a map-object file, closes it again, and writes or restores its
 * running state as one stream. NewZone and LoadSave both get the path graph through LoadAIGraph
 * and pass it to LoadZoneFiles, which reuses a map or object file that is already loaded; the
 * active objects then come from the object file or from the save. The save has no field tags, so
 * SaveWorld and the reading methods must keep the same order, with version tests for older
 * layouts. While the zone is rebuilt, mapReady is 0 and graph updates are off. Items and effects
 * held in the world's lists carry a reference count that the lists must give back.
 */
#include "server/WorldServer.h"
#include "server/SaveFiles.h"

#include "app/LogChannel.h"
#include "core/AsciiCase.h"
#include "core/ChunkFile.h"
#include "core/Descrambler.h"
#include "core/FatalError.h"
#include "core/FormatError.h"
#include "core/Trace.h"
#include "items/EffectManager.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "items/SpellManager.h"
#include "models/FigureManager.h"
#include "net/DeltaStream.h"
#include "net/MemoryStream.h"
#include "server/PlayerServer.h"
#include "platform/FileSystem.h"
#include "rules/UnitDatabase.h"
#include "rules/UnitServer.h"
#include "server/MapList.h"
#include "server/Player.h"
#include "server/PlayerManager.h"
#include "server/SaveBlock.h"
#include "world/MapObjectLoader.h"
#include "world/MapObjectManager.h"
#include "world/MapObjectServer.h"
#include "world/ServerSpecificManager.h"
#include "world/StaticObjects.h"
#include "world/Unit.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

// Zone loading, closing and the world saves.
//
// A save is read in two halves. What comes before the zone's files are
// loaded (names, clock, weather, the graph difference) is read aside and
// checked first, so a save that fails there leaves the world as it was. What
// follows rebuilds the zone in place; a save that fails there (a key that
// names no object or effect, a count larger than the bytes left, a record cut
// short) closes the zone rather than leave half of it standing.

namespace {

// Save versions at which fields appeared.
constexpr int32_t kPlayerGroupVersion = 70;
// Saves below this version, not from it on, carry the extra byte in each player block;
// ReadPlayerBlock reads and drops it. kPlayerGroupVersion works in the same direction.
constexpr int32_t kPlayerExtraByteVersion = 73;
// Before this version the day length was an int32. Both forms take four bytes, so the fields after
// it do not shift; only the conversion differs.
constexpr int32_t kFloatDayLengthVersion = 76;
constexpr int32_t kValueRampsVersion = 78;
// Gates two separate parts of a save: the changed-item list inside each player block and the list
// of item owners after the players.
constexpr int32_t kChangedItemsVersion = 85;
constexpr int32_t kPrototypeNamesVersion = 89;
constexpr int32_t kLoadedFilesVersion = 96;
constexpr int32_t kLootBundlesVersion = 110;

// Loading-progress frames.
constexpr int32_t kProgressStart = 0;
constexpr int32_t kProgressGraph = 1;
constexpr int32_t kProgressBeforeStates = 5;
constexpr int32_t kProgressAfterStates = 6;
constexpr int32_t kProgressDone = 7;

// Keys above this were made while the game ran, not by the map-object file.
constexpr int32_t kRunTimeKeyFloor = 100000000;
// The kind code of magic traps, which stay out of the object grid.
constexpr int32_t kMagicTrapKind = 59;
// Section ids of the script container inside a map-object file.
constexpr int32_t kScriptContainerSection = 0xA000;
// The value lies above the int32 range, so it is written unsigned and cast to keep the same bits
// in a signed id.
constexpr int32_t kPlainScriptSection = static_cast<int32_t>(0xACCEECCAu);
constexpr int32_t kScrambledScriptSection = static_cast<int32_t>(0xACCEECCBu);
// Ends the key lists of a save that carry no count, so no object, effect or item may have -1 as
// its key.
constexpr int32_t kListEnd = -1;

// "maps\demo.mpr" gives "maps\demo.grp": the file name's extension is replaced.
std::string GraphFileOf(const std::string& mapFile) {
    // A dot counts only after the last slash: "maps\v1.2\demo" has no extension and gives
    // "maps\v1.2\demo.grp", not "maps\v1.grp".
    const size_t slash = mapFile.find_last_of("\\/");
    const size_t dot = mapFile.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? mapFile.substr(0, dot) : mapFile) + ".grp";
}

// Reports a loading step through the callback, if one is set; without a callback a zone loads with
// no progress display.
void ShowProgress(int32_t frame) {
    if (CWorldServer::loadingProgress)
        CWorldServer::loadingProgress(frame);
}

// Suppresses the loading movie for its lifetime, also when a load throws.
class CProgressSuppression {
public:
    CProgressSuppression() { Tell(true); }
    ~CProgressSuppression() { Tell(false); }
    // A copy would lift the suppression when it is destroyed, while the first object still stands,
    // so copying is ruled out.
    CProgressSuppression(const CProgressSuppression&) = delete;
    CProgressSuppression& operator=(const CProgressSuppression&) = delete;

private:
    static void Tell(bool suppressed) {
        if (CWorldServer::loadingProgressSuppressed)
            CWorldServer::loadingProgressSuppressed(suppressed);
    }
};

// An empty path answers false at once. That matters because ResolveMapPath returns an empty string
// for a refused name.
bool FileExists(const std::string& path) {
    return !path.empty() && platform::FileSize(platform::ResolveDataPath(path)).has_value();
}

// The length is widened to 64 bits so that CountFits can compare it with a 64-bit product.
int64_t BytesLeft(const CStream& stream) {
    return static_cast<int64_t>(stream.GetLength()) - stream.GetPosition();
}

// A count read from a save: refused (the stream marked failed) when it is
// negative or the records it promises, each at least `unit` bytes, cannot fit.
bool CountFits(CStream& stream, int32_t count, int64_t unit) {
    // The product is formed in 64 bits: a count of 1073741824 with a unit of 4 is 4294967296,
    // which would wrap to 0 in 32 bits and seem to fit. A count of zero passes even when no bytes
    // are left.
    if (!stream.good || count < 0 || static_cast<int64_t>(count) * unit > BytesLeft(stream)) {
        stream.good = 0;
        return false;
    }
    return true;
}

// Writes the text and one zero byte, with no length in front, so an empty string takes one byte.
// ReadZoneTail relies on that as the smallest size of a name.
void WriteString(CStream& stream, const std::string& text) {
    stream.Write(text.data(), static_cast<int32_t>(text.size()));
    stream.WriteUInt8(0);
}

// The fields of a save read before the world changes.
struct SSaveHead {
    std::string objectFile, mapFile, zoneName;
    CVector3 sunDirection;
    float sunLevel = 0.0f;
    float darkness = 0.0f;
    std::array<CWorldServer::SAlarmSlot, CWorldServer::kAlarmSlots> alarms{};
    int32_t tick = 0;
    int32_t precipitationState = 0;
    float precipitationIntensity = 0.0f;
    float hour = 0.0f;
    float dayLength = 0.0f;
    int32_t zoneKind = 0;
};

} // namespace

// Turns a file name into a path under the maps folder, or returns an empty string when the name is
// empty, too long or refused. Callers must test for the empty result before they open anything. It
// does not look at the disk; whether the file exists is tested separately.
std::string CWorldServer::ResolveMapPath(const std::string& name) {
    if (name.empty() || name.size() > kMaxMapNameLength)
        return {};
    // A name only ever goes down into the maps folder: no root, no drive, no
    // way up, nothing a file system would read as something else.
    if (name.front() == '/' || name.front() == '\\' || name.find(':') != std::string::npos)
        return {};
    // Cuts the name at either kind of slash and compares whole parts, so "sub\..\demo.mpr" is
    // refused while "demo..old.mpr" passes. For a name that ends in a slash, begin reaches
    // name.size(); the last part is then empty and the loop ends there.
    size_t begin = 0;
    while (begin <= name.size()) {
        const size_t end = name.find_first_of("\\/", begin);
        const std::string part = name.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (part == "..")
            return {};
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed, and
    // names with such letters would be refused as control characters.
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20)
            return {};
    return GetMapsPath() + name;
}

// Picks the movie by the island of the zone's record and stores it in loadingMovie as well as
// returning it. A zone with no record, or an island not named here, gets "progres.bik".
std::string CWorldServer::SelectLoadingMovie(const std::string& zoneName) {
    std::string island;
    if (const SZoneRecord* zone = GetMapList().FindZone(zoneName))
        island = zone->island;
    std::string movie = "progres.bik";
    if (EqualsNoCase(island, "ruvev"))
        movie = "progres2.bik";
    else if (EqualsNoCase(island, "vizaz"))
        movie = "progres3.bik";
    else if (EqualsNoCase(island, "vuvavovor"))
        movie = "progres4.bik";
    // Tested after the islands and not as part of their chain, so these two zone names win
    // whatever island they belong to.
    if (EqualsNoCase(zoneName, "gz1g") || EqualsNoCase(zoneName, "bz7g"))
        movie = "progres1.bik";
    loadingMovie = movie;
    return movie;
}

// Checks both files without loading or changing anything and returns one line of text for each
// problem. An empty result means that both names are usable; an empty name counts as no file and
// is skipped.
std::string CWorldServer::DescribeZoneFileProblems(const std::string& mapFile, const std::string& objectFile) {
    std::string problems;
    for (const auto& [kind, name] : {std::pair{"Map file", &mapFile}, std::pair{"Map-object file", &objectFile}}) {
        if (name->empty())
            continue;
        const std::string path = ResolveMapPath(*name);
        if (path.empty())
            problems += std::string(kind) + " \"" + *name + "\" is not a name under the maps folder.\n";
        else if (!FileExists(path))
            problems += std::string(kind) + " \"" + path + "\" is missing or not a regular file.\n";
    }
    return problems;
}

// Builds a zone from its files with fresh active objects. A refused name or a missing file returns
// false while the objects and map of the current zone still stand; only the sky kind and the
// loading movie have been set by then. After those checks, a graph or map that cannot be read is
// reported as a fatal error.
bool CWorldServer::NewZone(const std::string& mapFile, const std::string& objectFile, const std::string& name) {
    skyKind = SkyOpen;
    SelectLoadingMovie(name);
    ShowProgress(kProgressStart);
    for (const std::string* file : {&mapFile, &objectFile}) {
        if (file->empty())
            continue;
        const std::string path = ResolveMapPath(*file);
        if (path.empty()) {
            Log(ELogChannel::Console) << "Zone file \"" << *file << "\" refused: not a name under the maps folder"
                                      << std::endl;
            return false;
        }
        if (!FileExists(path))
            return false;
    }
    CMemoryStream graph;
    if (!LoadAIGraph(mapFile, objectFile, graph))
        ReportFatalError("CWorldServer::LoadMap.\n Can't load AIGraph.\n");
    // LoadMap and TryLoadMap skip any file listed here, so names left from the zone before would
    // keep their objects out of this one.
    loadedObjectFiles.clear();
    // The area update, mapReady and graph updates are switched here and switched back after
    // LoadZoneFiles. A step that needs the finished map belongs after that second group.
    aiMap.BeginAreaUpdate();
    mapReady = 0;
    aiMap.SetGraphUpdate(false);
    alarms = {};
    if (!LoadZoneFiles(mapFile, objectFile, graph, false))
        ReportFatalError("CWorldServer::NewZone()\n Can't load map.\nMap file \"%s\" cannot be read or is damaged.\n",
                         ResolveMapPath(mapFile).c_str());
    ShowProgress(kProgressAfterStates);
    mapReady = 1;
    aiMap.EndAreaUpdate();
    aiMap.SetGraphUpdate(true);
    ShowProgress(kProgressDone);
    // An unnamed zone (the main menu, a map from the command line) must not
    // answer the name of the zone built before it.
    zoneName = name;
    runZoneScript = 0;
    return true;
}

// Fills graph from the graph section of the object file or, if that gives none, from the .grp file
// beside the map. NewZone, SaveWorld and LoadSave all come through here, so a save's graph
// difference is taken from and applied to a graph found in the same way. An empty .grp file counts
// as a failure.
bool CWorldServer::LoadAIGraph(const std::string& mapFile, const std::string& objectFile, CMemoryStream& graph) {
    graph.Clear();
    if (!objectFile.empty()) {
        const std::string path = ResolveMapPath(objectFile);
        CMemoryStream file;
        // Set before the read, so that graphSource names the file last tried and the messages can
        // quote it when the read fails.
        graphSource = path;
        if (!path.empty() && ReadWholeFile(path, file) && file.FindSection(kAIGraphSection, graph))
            return true;
    }
    const std::string mapPath = ResolveMapPath(mapFile);
    if (mapPath.empty())
        return false;
    graphSource = GraphFileOf(mapPath);
    return ReadWholeFile(graphSource, graph) && graph.GetLength() > 0;
}

// Loads what differs from the zone already in memory. A new object file gives static objects and,
// outside a save, active ones; the same object file keeps its static objects and makes only active
// ones; a save with the same object file reads nothing from it. False is returned only when the
// map itself cannot be loaded. The caller must have filled graph already.
bool CWorldServer::LoadZoneFiles(const std::string& mapFile, const std::string& objectFile, CMemoryStream& graph,
                                 bool fromSave) {
    if (!EqualsNoCase(mapFileName, mapFile)) {
        // The objects stand in the grid of the map about to be replaced.
        ClearWorld();
        aiMap.Reset();
        soundWheel.Reset();
        // Begun here because the Reset above comes after the BeginAreaUpdate of NewZone or
        // LoadSave, and the map load below is to run inside an area update.
        aiMap.BeginAreaUpdate();
        // Both names are cleared before the load, so a map that fails to load is not taken for a
        // loaded one by the next call. The empty objectFileName also sends a named object file
        // into the full load below.
        mapFileName.clear();
        objectFileName.clear();
        const std::string path = ResolveMapPath(mapFile);
        if (path.empty() || !aiMap.Load(path))
            return false;
        mapFileName = mapFile;
        // The map's tiles are half a world unit.
        soundWheel.Init(&aiMap, static_cast<float>(aiMap.GetWidth()) * 0.5f,
                        static_cast<float>(aiMap.GetHeight()) * 0.5f);
    }
    // The graph is read even when the map was kept, because it may come from another object file
    // or from a save. An empty one is passed over and the path finder is not asked to read it.
    graph.Seek(0);
    if (graph.GetLength() > 0 && !aiMap.GetPathFinder().Read(graph))
        ReportFatalError("CWorldServer::LoadMap.\n Can't load AIGraph.\nThe graph of \"%s\" is damaged or made for "
                         "another map than \"%s\".\n",
                         graphSource.c_str(), mapFile.c_str());

    // As with the map, the comparison ignores case. ClearWorld runs when the object file changes,
    // since the static objects in place belong to the old file.
    if (!EqualsNoCase(objectFileName, objectFile)) {
        ClearWorld();
        createStaticObjects = 1;
        createActiveObjects = fromSave ? 0 : 1;
    } else {
        // The same object file again: its frozen static objects stay, with
        // their stream; only the active ones are made anew.
        ResetScripts();
        relations.Reset();
        RemoveAllObjects();
        ReleaseSpellVisuals();
        ReleaseAllEffects();
        createActiveObjects = fromSave ? 0 : 1;
        createStaticObjects = 0;
    }

    NotifyPlayers(CPlayer::kNotifyAll);
    zoneLive = 1;
    precipitationState = PrecipitationDry;
    precipitationIntensity = 0.0f;
    NotifyPlayers(NotifyWeather);

    // Both are false when a save names the object file already loaded. The file is then not opened
    // at all: its static objects are still in place and the save brings the rest.
    const bool madeActive = createActiveObjects != 0;
    const bool madeStatic = createStaticObjects != 0;
    if ((madeActive || madeStatic) && !objectFile.empty()) {
        objectFileName = objectFile;
        {
            CProgressSuppression suppression;
            LoadMapObjects(objectFile, !madeActive);
        }
        if (!madeActive) {
            // A save brings its own scripts and relations.
            ResetScripts();
            relations.Reset();
        }
        // Has to come before the removal below: RemoveAllObjects spares only objects whose keys
        // are in frozenStaticObjects, so static objects not yet frozen would be deleted with the
        // others.
        if (madeStatic)
            FreezeStaticObjects();
    }
    // Leaves only the frozen objects, so that ReadZoneState can register the saved objects under
    // their own keys.
    if (fromSave) {
        RemoveAllObjects();
        ReleaseAllEffects();
    }
    // Back to 1 for both, so that the choice made above holds for this load alone.
    createActiveObjects = 1;
    createStaticObjects = 1;
    return true;
}

// Moves the inactive placed objects into frozenStaticObjects and renders their client records once
// into staticObjectsStream. They stay in objectsByKey but leave placedObjects, the table SaveWorld
// writes, so a save does not contain them and LoadZoneFiles has to bring them from the object
// file.
void CWorldServer::FreezeStaticObjects() {
    staticObjectsStream.Clear();
    std::vector<CMapObject*> frozen;
    for (const auto& [objectKey, object] : objectsByKey)
        if (placedObjects.Contains(objectKey) && !object->IsActiveObject())
            frozen.push_back(object);
    for (CMapObject* object : frozen) {
        const int32_t objectKey = object->GetKey();
        frozenStaticObjects.Insert(objectKey, object);
        placedObjects.Erase(objectKey);
        replicatedNonUnits.Erase(objectKey);
    }
    // The records a client needs to build these objects, rendered once: the
    // objects never change again.
    CPlayerServer renderer;
    // This player end only formats records: what it puts in its outgoing stream is copied into
    // staticObjectsStream, so joining clients can be given bytes that are already made.
    renderer.Create();
    for (CMapObject* object : frozen)
        renderer.SendObjectEnters(*object);
    CPacketStream& records = renderer.GetOutgoing();
    if (records.GetLength() > 0)
        staticObjectsStream.Write(records.GetBuffer(), records.GetLength());
    // Rewound, since the position stands at the end after the write.
    staticObjectsStream.Seek(0);
}

// Makes the objects of one file, only the static ones if staticOnly is set. A file that cannot be
// opened or has a bad format goes to ReportFatalError; TryLoadMap is the variant that hands the
// reason back to its caller.
bool CWorldServer::LoadMapObjects(const std::string& path, bool staticOnly) {
    const std::string resolved = ResolveMapPath(path);
    CChunkFile file;
    if (resolved.empty() || !file.Open(resolved, CChunkFile::EOpenMode::Read)) {
        // A file that is there but refused (not a regular file, too large) says why.
        const bool present = !resolved.empty() && file.GetOpenStatus() != platform::EFileStatus::Missing;
        ReportFatalError("CWorldServer::LoadMapObjects()\nUnable to read file \"%s\"\n%s", path.c_str(),
                         present ? (file.GetOpenError() + "\n").c_str() : "");
    }
    try {
        LoadMobFile(file, *this, staticOnly);
    } catch (const CFormatError& error) {
        // Nothing was created: the whole file is read before any object is made.
        ReportFatalError("CWorldServer::LoadMapObjects\nUnable to read file \"%s\"\n%s\n", path.c_str(), error.what());
    }
    file.Close();
    return true;
}

// Adds the objects of one more map-object file to the running zone, once per name. The list is
// compared by exact text, so a name in other letter case counts as another file. A refused name
// returns false; a missing or damaged file is a fatal error.
bool CWorldServer::LoadMap(const std::string& path) {
    if (std::find(loadedObjectFiles.begin(), loadedObjectFiles.end(), path) != loadedObjectFiles.end())
        return true;
    if (ResolveMapPath(path).empty()) {
        Log(ELogChannel::Console) << "Map-object file \"" << path << "\" refused: not a name under the maps folder"
                                  << std::endl;
        return false;
    }
    // Raised while the extra objects are made and lowered again on the way out, including the
    // missing-file path, so that later loads are not taken for additions.
    loadingAdditionalObjects = true;
    const std::string resolved = ResolveMapPath(path);
    if (!FileExists(resolved)) {
        loadingAdditionalObjects = false;
        zoneLive = 0;
        ReportFatalError("CWorldServer::LoadMap.\n Can't load .mob file \"%s\".\n", path.c_str());
    }
    LoadMapObjects(path, false);
    loadingAdditionalObjects = false;
    loadedObjectFiles.push_back(path);
    return true;
}

// Does the work of LoadMap but puts the reason into error and returns false, with zoneLive left as
// it was. A file already listed returns true without being read again, and error is not touched on
// success.
bool CWorldServer::TryLoadMap(const std::string& path, std::string& error) {
    if (std::find(loadedObjectFiles.begin(), loadedObjectFiles.end(), path) != loadedObjectFiles.end())
        return true;
    const std::string resolved = ResolveMapPath(path);
    if (resolved.empty()) {
        error = "map-object file \"" + path + "\" refused: not a name under the maps folder";
        return false;
    }
    CChunkFile file;
    if (!file.Open(resolved, CChunkFile::EOpenMode::Read)) {
        const bool present = file.GetOpenStatus() != platform::EFileStatus::Missing;
        error = "map-object file \"" + path + "\" " + (present ? "cannot be read: " + file.GetOpenError() : "is missing");
        return false;
    }
    // Set only once the file is open, so the early returns above need not clear it. Both the catch
    // block and the normal path do.
    loadingAdditionalObjects = true;
    try {
        // The whole file is read before any object is made: a damaged one adds nothing.
        LoadMobFile(file, *this, false);
    } catch (const CFormatError& failure) {
        loadingAdditionalObjects = false;
        file.Close();
        error = "map-object file \"" + path + "\" is damaged: " + failure.what();
        return false;
    }
    loadingAdditionalObjects = false;
    file.Close();
    loadedObjectFiles.push_back(path);
    return true;
}

// Drops both scripts and the run flag together, so that the flag does not stay set for a script
// that is gone.
void CWorldServer::ResetScripts() {
    zoneScript.Reset();
    worldScript.Reset();
    runZoneScript = 0;
}

// Keeps the text in scriptText whether or not it compiles; a Load result of 0 is the failure. The
// error goes to the console only, and callers are not told.
void CWorldServer::CompileZoneScript(const std::string& text) {
    scriptText = text;
    if (zoneScript.Load(text) == 0) {
        // A modder sees why the zone's scripts do not run.
        const SScriptError& error = zoneScript.GetError();
        Log(ELogChannel::Console) << "Zone script not compiled: " << error.message << ", line " << error.line
                                  << std::endl;
    }
}

// Replaces the zone script with the one in a script file. The running script is left alone until a
// new text has been found, so each false return keeps the old one. True means that the text was
// found, not that it compiled.
bool CWorldServer::LoadZoneScript(const std::string& path) {
    const std::string resolved = ResolveMapPath(path);
    CMemoryStream file;
    if (resolved.empty() || !ReadWholeFile(resolved, file)) {
        Log(ELogChannel::Console) << "Zone script file \"" << path << "\" cannot be read" << std::endl;
        return false;
    }
    CMemoryStream container;
    if (!file.FindSection(kScriptContainerSection, container)) {
        Log(ELogChannel::Console) << "Zone script file \"" << path << "\" has no script section" << std::endl;
        return false;
    }
    CMemoryStream section;
    std::string text;
    // The scrambled section is looked for first, so it wins when a container holds both kinds.
    if (container.FindSection(kScrambledScriptSection, section)) {
        const auto* bytes = reinterpret_cast<const std::byte*>(section.GetBuffer());
        text = DescrambleBuffer({bytes, static_cast<size_t>(section.GetLength())});
    } else if (container.FindSection(kPlainScriptSection, section)) {
        text = CStream::ReadString(section);
    } else {
        Log(ELogChannel::Console) << "Zone script file \"" << path << "\" has no zone script" << std::endl;
        return false;
    }
    zoneScript.Reset();
    CompileZoneScript(text);
    return true;
}

// Prepares the files of another zone and closes it at once. CloseZone keeps the map and the frozen
// static objects, so a later NewZone or LoadSave with the same files finds them in place. Names
// are compared by exact text here; one that differs only in case calls NewZone, but LoadZoneFiles
// then keeps what is loaded.
void CWorldServer::ReloadZoneIfChanged(const std::string& mapFile, const std::string& objectFile) {
    if (mapFile != mapFileName || objectFile != objectFileName) {
        NewZone(mapFile, objectFile);
        CloseZone();
    }
}

// Ends the running zone but not its files: mapFileName, objectFileName and the frozen static
// objects stay, which lets LoadZoneFiles skip them if the same zone is built again. Players are
// released first, while the zone's objects still exist. Since zoneName and zoneKind are cleared, a
// caller that needs them must copy them beforehand.
void CWorldServer::CloseZone() {
    ReleaseAllPlayers();
    zoneLive = 0;
    DestroyLootBundles();
    loadedObjectFiles.clear();
    aiMap.SetGraphUpdate(false);
    ResetScripts();
    relations.Reset();
    RemoveAllObjects();
    ReleaseSpellVisuals();
    ReleaseAllEffects();
    ReleaseNetLinkListener();
    // The exits belong to the zone that closed: a zone built next without
    // exits of its own (the main menu) must not send these in its join data.
    zoneExits.clear();
    gameType = GameTypeNone;
    zoneKind = ZoneKindNone;
    zoneName.clear();
}

void CWorldServer::RemoveAllObjects() {
    // Every object goes, also one a refused save made but never placed;
    // frozen static objects stay with their file. A deleted object lets go of
    // all it holds when its links drop, so the deleted ones need not forget
    // one another: only the kept ones forget them. Walking every object for
    // every deletion made a large zone's teardown quadratic.
    std::vector<CMapObject*> doomed;
    std::vector<CMapObject*> kept;
    if (CMapObjectManager* manager = GetMapObjectManager()) {
        // The walk only collects. Deleting inside it would change the manager while the iterator
        // stands in it.
        CManagerIterator walk;
        for (CBaseObject* object = walk.First(manager); object; object = walk.Next())
            if (auto* mapObject = dynamic_cast<CMapObject*>(object))
                (frozenStaticObjects.Contains(object->GetKey()) ? kept : doomed).push_back(mapObject);
    }
    DeleteObjects(doomed, kept);
    ReleaseSpellVisuals();
    ReleaseTickingItems();
    GetValueRamps().Clear();
}

// Calls ReleaseAll on the object, effect, spell and item managers in that order, skipping a
// manager that is absent. SaveWorld runs it before writing the instance lists; LoadSave runs it
// before registering saved keys and again at the end. The casts only give the list a single
// pointer type.
void CWorldServer::ReleaseUnheldInstances() {
    for (CBaseManager* manager :
         {static_cast<CBaseManager*>(GetMapObjectManager()), static_cast<CBaseManager*>(GetEffectManager()),
          static_cast<CBaseManager*>(GetSpellManager()), static_cast<CBaseManager*>(GetItemManager())})
        if (manager)
            manager->ReleaseAll();
}

void CWorldServer::ReleaseSpellVisuals() {
    // Out of the list first: a visual that goes lets its effects go, which
    // must not find it listed still.
    std::vector<CRefPtr<CSpellVisual>> released;
    released.swap(spellVisuals);
}

// Gives back the count each bundle holds on its items, the one ReadZoneTail takes when bundles are
// loaded. The list is emptied by the swap first, so an item that goes finds no bundle still
// listing it. Bundles may have null item slots.
void CWorldServer::DestroyLootBundles() {
    std::vector<SLootBundle> released;
    released.swap(lootBundles);
    for (SLootBundle& bundle : released)
        for (CItem* item : bundle.items)
            if (item)
                item->Release();
}

void CWorldServer::HealAllUnits() {
    for (const auto& [objectKey, object] : placedObjects) {
        auto* unit = dynamic_cast<CUnit*>(object);
        if (!unit || unit->IsDead())
            continue;
        if (auto* half = ToServerHalf(unit->GetUnitSpecific())) {
            // Setting the stats again restores every part's health and the vitals.
            const CUnitStats stats = half->stats;
            // A copy is passed, since a reference to half->stats would alias the member that the
            // call sets.
            half->SetStats(stats);
            half->Stop();
        }
    }
}

// ---- Saves ----------------------------------------------------------------------------

void CWorldServer::SaveWorld(CStream& stream) {
    if (zoneKind == ZoneKindGame || zoneKind == ZoneKindBrief)
        AdvanceGameTime(0.0f);
    ReleaseUnheldInstances();

    // The order and widths from here on must match what LoadSave reads, as nothing in the stream
    // names a field. A new field needs a version constant and a test on the reading side, or older
    // saves would be read out of step.
    WriteString(stream, objectFileName);
    WriteString(stream, mapFileName);
    WriteString(stream, zoneName);
    stream.WriteFloat(sunDirection.x);
    stream.WriteFloat(sunDirection.y);
    stream.WriteFloat(sunDirection.z);
    stream.WriteFloat(sunLevel);
    stream.WriteFloat(darkness);
    for (const SAlarmSlot& alarm : alarms) {
        stream.WriteUInt8(alarm.active);
        // Three filler bytes follow the flag, which makes each alarm slot 1 + 3 + 4 + 4 + 4 = 16
        // bytes. LoadSave reads and drops them.
        stream.WriteUInt8(0);
        stream.WriteUInt8(0);
        stream.WriteUInt8(0);
        stream.WriteInt32(alarm.tick);
        stream.WriteFloat(alarm.x);
        stream.WriteFloat(alarm.y);
    }
    stream.WriteInt32(tickCounter);
    stream.WriteInt32(precipitationState);
    stream.WriteFloat(precipitationIntensity);
    float hour = 0.0f;
    float dayLength = 0.0f;
    GetTime(hour, dayLength);
    stream.WriteFloat(hour);
    stream.WriteFloat(dayLength);
    stream.WriteInt32(zoneKind);

    // The graph as it stands against the graph the zone's files give.
    CMemoryStream base;
    CMemoryStream current;
    // The base is read afresh from the zone's files because LoadSave will do the same, and a
    // difference can only be applied to the bytes it was taken from. If those files change between
    // saving and loading, the restored graph changes with them.
    LoadAIGraph(mapFileName, objectFileName, base);
    aiMap.GetPathFinder().Write(current);
    if (current.GetLength() != base.GetLength()) {
        // A difference needs equal lengths; the zone's own graph is restored then.
        Trace("SaveWorld: the graph differs in size from \"%s\"; its file's graph is kept\n", graphSource.c_str());
        current.Clear();
        current.CopyFrom(base);
    }
    stream.WriteDifference(base, current);

    // Only identities are written here; the states follow in WriteObjectStates. ReadZoneState thus
    // registers every object before ReadObjectStates looks one up by key.
    for (const auto& [objectKey, object] : placedObjects) {
        stream.WriteInt32(objectKey);
        stream.WriteInt32(object->GetKind());
        stream.WriteInt32(object->savedValue);
    }
    stream.WriteInt32(kListEnd);

    CBaseManager* effects = GetEffectManager();
    CBaseManager* spells = GetSpellManager();
    CBaseManager* items = GetItemManager();
    // Instance lists go out before the object states and instance states after them, in the order
    // effects, spells, items. ReadZoneState repeats that order in both of its loops.
    for (CBaseManager* manager : {effects, spells, items})
        manager->Write(stream);
    WriteObjectStates(stream);
    for (CBaseManager* manager : {effects, spells, items})
        manager->WriteStates(stream);

    for (const auto& [effectKey, effect] : activeEffects)
        stream.WriteInt32(effectKey);
    stream.WriteInt32(kListEnd);
    for (const CRefPtr<CSpellVisual>& visual : spellVisuals) {
        // Visuals have no key in this list, so a byte of 1 announces each of them and a 0 ends the
        // list in place of kListEnd.
        stream.WriteUInt8(1);
        visual->Save(stream);
    }
    stream.WriteUInt8(0);

    soundWheel.Write(stream);
    zoneScript.Write(stream);
    relations.Write(stream);
    stream.WriteInt32(weatherKind);
    stream.WriteInt32(skyKind);
    GetValueRamps().Write(stream);
    for (const CItem* item : tickingItems)
        stream.WriteInt32(item->GetKey());
    stream.WriteInt32(kListEnd);

    const std::vector<CPlayer*> players = CollectPlayers();
    // The count lets a reader step over blocks of players who are not present when the save is
    // loaded.
    stream.WriteInt32(static_cast<int32_t>(players.size()));
    for (CPlayer* player : players) {
        stream.WriteInt32(player->partyKey);
        player->party.Write(stream, true);
        stream.WriteInt32(player->mode);
        for (const CBaseObject* item : player->GetReceivedItems())
            stream.WriteInt32(item->GetKey());
        stream.WriteInt32(kListEnd);
        stream.WriteUInt8(static_cast<uint8_t>(player->godMode));
        const std::vector<int32_t>& changed = player->GetChangedItems();
        stream.WriteInt32(static_cast<int32_t>(changed.size()));
        for (const int32_t itemKey : changed)
            stream.WriteInt32(itemKey);
    }
    stream.WriteUInt8(paused);

    if (CItemManager* worldItems = GetItemManager()) {
        CManagerIterator walk;
        // Writes a pair of keys for each item that has an owner; the others are left out and so
        // load without one. The pairs come after the item instances, so the reader can find each
        // item.
        for (CBaseObject* object = walk.First(worldItems); object; object = walk.Next()) {
            const auto* item = dynamic_cast<const CItem*>(object);
            if (!item || !item->ownerRef)
                continue;
            stream.WriteInt32(item->GetKey());
            stream.WriteInt32(item->ownerRef->partyItemKey);
        }
    }
    stream.WriteInt32(kListEnd);

    // From here on the data is read by ReadZoneTail, which LoadSave calls only after the zone has
    // been accepted and marked ready.
    stream.WriteInt32(static_cast<int32_t>(loadedObjectFiles.size()));
    for (const std::string& file : loadedObjectFiles)
        WriteString(stream, file);

    stream.WriteInt32(static_cast<int32_t>(lootBundles.size()));
    for (const SLootBundle& bundle : lootBundles) {
        stream.WriteInt32(bundle.unitKey);
        stream.WriteInt32(bundle.owner);
        stream.WriteInt32(bundle.money);
        stream.WriteInt32(static_cast<int32_t>(bundle.items.size()));
        // An empty slot is written as -1 so that the number of keys still equals the item count
        // written before them.
        for (const CItem* item : bundle.items)
            stream.WriteInt32(item ? item->GetKey() : -1);
    }
}

// Writes key, prototype name, state and change mask for each placed object and then the end mark.
// ReadObjectStates must follow any change to this layout.
void CWorldServer::WriteObjectStates(CStream& stream) {
    for (const auto& [objectKey, object] : placedObjects) {
        stream.WriteInt32(objectKey);
        std::string prototypeName = object->modelName;
        // A unit is restored from its prototype, so that name replaces the model name; a unit with
        // no prototype writes "none".
        if (const auto* unit = dynamic_cast<const CUnit*>(object)) {
            const SUnitPrototype* prototype = unit->GetPrototype();
            prototypeName = prototype ? prototype->name : std::string("none");
        }
        WriteString(stream, prototypeName);
        object->Write(stream);
        const CDeltaUpdateBlock& block = object->GetUpdateBlock();
        // Joins the channels changed now with those of the last update, so that neither set is
        // lost: masks 1 and 4 are saved as 5.
        stream.WriteInt32(static_cast<int32_t>(block.changedMask | block.lastMask));
    }
    stream.WriteInt32(kListEnd);
}

// Restores a zone from a save and returns 1, or 0 if it is refused. A 0 from the first half leaves
// the zone standing; a 0 from ReadZoneState means that the zone has been closed. The stream's
// dataVersion must be set before the call, as the older layouts are chosen by it.
int CWorldServer::LoadSave(CStream& stream, const std::string& mapOverride) {
    const int32_t version = stream.dataVersion;
    // ---- Read aside: nothing of the world changes until the zone's files are found.
    SSaveHead head;
    head.objectFile = CStream::ReadString(stream);
    head.mapFile = CStream::ReadString(stream);
    head.zoneName = CStream::ReadString(stream);
    // The saved name is read first even if it is replaced, to keep the stream in step. The
    // override changes only the map file; the object file still comes from the save.
    if (!mapOverride.empty())
        head.mapFile = mapOverride;
    head.sunDirection.x = stream.ReadFloat();
    head.sunDirection.y = stream.ReadFloat();
    head.sunDirection.z = stream.ReadFloat();
    head.sunLevel = stream.ReadFloat();
    head.darkness = stream.ReadFloat();
    for (SAlarmSlot& alarm : head.alarms) {
        alarm.active = stream.ReadUInt8();
        stream.ReadUInt8();
        stream.ReadUInt8();
        stream.ReadUInt8();
        alarm.tick = stream.ReadInt32();
        alarm.x = stream.ReadFloat();
        alarm.y = stream.ReadFloat();
    }
    head.tick = stream.ReadInt32();
    head.precipitationState = stream.ReadInt32();
    head.precipitationIntensity = stream.ReadFloat();
    head.hour = stream.ReadFloat();
    head.dayLength = version >= kFloatDayLengthVersion ? stream.ReadFloat() : static_cast<float>(stream.ReadInt32());
    head.zoneKind = stream.ReadInt32();
    // One test covers the whole head, because the values went into a local and none has been used
    // yet.
    if (!stream.good) {
        Log(ELogChannel::Console) << "Saved zone refused: its head is cut short" << std::endl;
        return 0;
    }
    if ((!head.mapFile.empty() && ResolveMapPath(head.mapFile).empty()) ||
        (!head.objectFile.empty() && ResolveMapPath(head.objectFile).empty())) {
        Log(ELogChannel::Console) << "Saved zone refused: its files \"" << head.mapFile << "\", \"" << head.objectFile
                                  << "\" are not names under the maps folder" << std::endl;
        return 0;
    }
    CMemoryStream base;
    if (!LoadAIGraph(head.mapFile, head.objectFile, base))
        return 0;
    CMemoryStream graph;
    // Undoes WriteDifference: the graph from the zone's files plus the saved difference gives the
    // graph as it stood when the world was saved. LoadZoneFiles hands it to the path finder.
    const bool graphRead = graph.ReadDifference(base, stream);
    graph.Seek(0);
    if (!graphRead) {
        Log(ELogChannel::Console) << "Saved zone refused: its graph difference is cut short" << std::endl;
        return 0;
    }

    // ---- The world is rebuilt from here on.
    gameType = GameTypeNone;
    runZoneScript = 0;
    // The same list goes to ReadZoneState, which gives saved blocks to players by position. With
    // no player present the game type stays none and the zone script is not set to run.
    const std::vector<CPlayer*> players = CollectPlayers();
    if (!players.empty()) {
        gameType = GameTypeSingle;
        runZoneScript = 1;
        for (CPlayer* player : players)
            player->Reset();
    }
    aiMap.BeginAreaUpdate();
    aiMap.SetGraphUpdate(false);
    mapReady = 0;
    zoneName = head.zoneName;
    SelectLoadingMovie(head.zoneName);
    ShowProgress(kProgressStart);
    NotifyPlayers(CPlayer::kNotifyAll);
    sunDirection = head.sunDirection;
    sunLevel = head.sunLevel;
    darkness = head.darkness;
    alarms = head.alarms;
    tickCounter = head.tick;
    zoneKind = head.zoneKind;
    ShowProgress(kProgressGraph);
    if (!LoadZoneFiles(head.mapFile, head.objectFile, graph, true))
        ReportFatalError("CWorldServer::LoadSave()\n Can't load map.\nMap file \"%s\" cannot be read or is damaged.\n",
                         ResolveMapPath(head.mapFile).c_str());
    // Set only now because LoadZoneFiles resets the weather to dry with intensity 0 and would
    // overwrite the saved values.
    precipitationState = head.precipitationState;
    precipitationIntensity = head.precipitationIntensity;
    // The save registers its own instances under their keys.
    ReleaseUnheldInstances();

    const int result = ReadZoneState(stream, version, players);
    if (result == 0) {
        // Whatever was rebuilt goes: no half-loaded zone is left to tick.
        Log(ELogChannel::Console) << "Saved zone \"" << head.zoneName << "\" refused: " << saveError << std::endl;
        zoneName = head.zoneName;
        CloseZone();
        DestroyLootBundles();
        ReleaseUnheldInstances();
        // Ends the area update begun above, as the normal path does. mapReady stays 0 and graph
        // updates stay off, since no zone stands.
        aiMap.EndAreaUpdate();
        return 0;
    }

    ShowProgress(kProgressDone);
    zoneName = head.zoneName;
    SetDayLength(head.dayLength);
    SetTime(head.hour);
    mapReady = 1;
    aiMap.EndAreaUpdate();
    aiMap.SetGraphUpdate(true);
    MoveUnitsOffInvalidCells();
    ReadZoneTail(stream, version);
    // Follows the tail, so that an item held by nothing but a loot bundle has its count before the
    // managers release instances.
    ReleaseUnheldInstances();
    return 1;
}

// Marks the stream failed, keeps the reason for the message LoadSave logs, and returns false so
// that a reader can fail in a single statement. In ReadZoneState, which returns an int, that false
// becomes 0.
bool CWorldServer::FailSave(CStream& stream, std::string reason) {
    stream.good = 0;
    saveError = std::move(reason);
    return false;
}

// Reads everything between the graph difference and the zone tail into the live world and returns
// 1, or 0 at the first damage. It does not undo what it has built; LoadSave closes the zone on 0.
// Objects and instances must be registered before the lists that look them up by key.
int CWorldServer::ReadZoneState(CStream& stream, int32_t version, const std::vector<CPlayer*>& players) {
    saveError.clear();
    CMapObjectManager* objects = GetMapObjectManager();
    // Placed objects: key, kind code, saved value (12 bytes each).
    for (;;) {
        const int32_t objectKey = stream.ReadInt32();
        // Tested before the key is looked at, since the result of a failed read could pass for a
        // key or for the end mark. The other lists follow the same order.
        if (!stream.good)
            return FailSave(stream, "the placed objects are cut short");
        if (objectKey == kListEnd)
            break;
        const int32_t kindCode = stream.ReadInt32();
        const int32_t value = stream.ReadInt32();
        if (!stream.good)
            return FailSave(stream, "the placed objects are cut short");
        // Makes the object under its saved key but does not place it yet; the tables and the grid
        // get it in ReadObjectStates.
        CBaseObject* made = objects->RegisterInstant(kindCode, objectKey);
        if (!made)
            return FailSave(stream, "object " + std::to_string(objectKey) + " of kind " + std::to_string(kindCode) +
                                        " cannot be made");
        made->savedValue = value;
    }

    CBaseManager* effects = GetEffectManager();
    CBaseManager* spells = GetSpellManager();
    CBaseManager* items = GetItemManager();
    for (CBaseManager* manager : {effects, spells, items})
        if (!manager->Read(stream))
            return FailSave(stream, "an instance list is damaged: " + manager->GetReadError());
    ShowProgress(kProgressBeforeStates);
    if (!ReadObjectStates(stream, version))
        return 0;
    for (CBaseManager* manager : {effects, spells, items})
        if (!manager->ReadStates(stream))
            return FailSave(stream, "instance states are damaged: " + manager->GetReadError());
    ShowProgress(kProgressAfterStates);

    for (;;) {
        const int32_t effectKey = stream.ReadInt32();
        if (!stream.good)
            return FailSave(stream, "the active effects are cut short");
        if (effectKey == kListEnd)
            break;
        CBaseObject* effect = effects->FindInstant(effectKey);
        if (!effect)
            return FailSave(stream, "active effect " + std::to_string(effectKey) + " does not exist");
        // An effect listed twice must not take a second count, as activeEffects holds it only
        // once.
        if (activeEffects.Contains(effectKey))
            continue;
        ++effect->refCount;
        // Marked changed so that players are sent the restored state, not a fresh effect's.
        effect->flags |= ObjectFlagChanged;
        activeEffects.Insert(effectKey, effect);
    }
    for (;;) {
        const uint8_t more = stream.ReadUInt8();
        if (!stream.good)
            return FailSave(stream, "the spell visuals are cut short");
        // Any byte other than 1 ends the list, not just the 0 that SaveWorld writes.
        if (more != 1)
            break;
        // Held by a reference pointer from the start, so a visual that is refused goes away on
        // return. The message counts from one: with two visuals loaded, the refused one is number
        // 3.
        CRefPtr<CSpellVisual> visual(new CSpellVisual);
        if (!visual->Load(stream, this))
            return FailSave(stream, "spell visual " + std::to_string(spellVisuals.size() + 1) + " is refused: " +
                                        visual->GetLoadError());
        spellVisuals.push_back(std::move(visual));
    }

    if (!soundWheel.Read(stream))
        return FailSave(stream, "the sound events are damaged");
    if (!zoneScript.Read(stream))
        return FailSave(stream, "the zone script is damaged: " + zoneScript.GetReadError());
    if (!relations.Read(stream))
        return FailSave(stream, "the relation table is cut short");
    weatherKind = stream.ReadInt32();
    skyKind = stream.ReadInt32();
    if (version >= kValueRampsVersion && !GetValueRamps().Read(stream))
        return FailSave(stream, "the value ramps are damaged: " + GetValueRamps().GetReadError());
    for (;;) {
        const int32_t itemKey = stream.ReadInt32();
        if (!stream.good)
            return FailSave(stream, "the ticking items are cut short");
        // Any negative key ends this list, where the others look for kListEnd itself.
        if (itemKey < 0)
            break;
        // A key with no item is skipped and the save goes on. An item already in the list is not
        // added again, so each entry stands for exactly one count.
        if (CItem* item = FindItem(itemKey);
            item && std::find(tickingItems.begin(), tickingItems.end(), item) == tickingItems.end()) {
            ++item->refCount;
            tickingItems.push_back(item);
        }
    }

    // Players: from the counted version on, every block the save holds is
    // read, those beyond the players present into a scratch player that is dropped.
    size_t blocks = players.size();
    if (version >= kSavePlayerCountVersion) {
        const int32_t count = stream.ReadInt32();
        // The smallest block size bounds the count before the loop starts, so a damaged count
        // cannot set off a long run of failing reads.
        if (!CountFits(stream, count, kMinPlayerBlockSize))
            return FailSave(stream, "the player count does not fit the save");
        blocks = static_cast<size_t>(count);
    }
    // Blocks are matched to players by position. With three blocks and two players the third is
    // read with a null player; with one block the second player gets nothing from the save. Older
    // saves have no count and are taken to hold one block for each player present.
    for (size_t i = 0; i < blocks; ++i) {
        CPlayer* player = i < players.size() ? players[i] : nullptr;
        if (!ReadPlayerBlock(stream, version, player))
            return 0;
    }
    paused = stream.ReadUInt8();

    if (version >= kChangedItemsVersion) {
        for (;;) {
            const int32_t itemKey = stream.ReadInt32();
            if (!stream.good)
                return FailSave(stream, "the item owners are cut short");
            if (itemKey == kListEnd)
                break;
            const int32_t partyItemKey = stream.ReadInt32();
            // Both keys are read before the lookup, so a pair whose item is gone is passed over
            // without upsetting the next one.
            if (CItem* item = FindItem(itemKey))
                item->ownerRef = CItemOwnerRef{partyItemKey};
        }
    }
    // Catches a cut in the fields that were not tested one by one, such as the weather kind, the
    // sky kind and the pause flag.
    if (!stream.good)
        return FailSave(stream, "the save is cut short");
    return 1;
}

// Reads one player's block into locals and touches the player only when the whole block is good,
// so a damaged block does not leave a player half restored. The received items are counted while
// they wait; each early return gives those counts back.
bool CWorldServer::ReadPlayerBlock(CStream& stream, int32_t version, CPlayer* player) {
    // A block of a player no longer present is read aside and dropped.
    const int32_t partyKey = stream.ReadInt32();
    CParty party;
    if (!party.Read(stream, true))
        return FailSave(stream, "a player's party is damaged: " + party.GetReadError());
    const int32_t mode = stream.ReadInt32();
    std::vector<CBaseObject*> received;
    for (;;) {
        const int32_t itemKey = stream.ReadInt32();
        if (!stream.good) {
            for (CBaseObject* item : received)
                item->Release();
            return FailSave(stream, "a player's received items are cut short");
        }
        if (itemKey == kListEnd)
            break;
        if (CItem* item = FindItem(itemKey)) {
            // Holds the item while the rest of the block is read. A new way out of this method
            // must release the list too, unless the list has gone to GiveItems.
            ++item->refCount;
            received.push_back(item);
        }
    }
    const uint8_t godMode = stream.ReadUInt8();
    std::vector<int32_t> changed;
    if (version >= kChangedItemsVersion) {
        const int32_t count = stream.ReadInt32();
        if (!CountFits(stream, count, 4)) {
            for (CBaseObject* item : received)
                item->Release();
            return FailSave(stream, "a player's changed-item count does not fit the save");
        }
        changed.resize(static_cast<size_t>(count));
        for (int32_t& itemKey : changed)
            itemKey = stream.ReadInt32();
    }
    if (version < kPlayerExtraByteVersion)
        stream.ReadUInt8();
    if (version < kPlayerGroupVersion) {
        // The player's old object group: a count and that many keys, dropped.
        const int32_t count = stream.ReadInt32();
        // A count that does not fit marks the stream failed, and the test just below then refuses
        // the block and releases the items.
        if (CountFits(stream, count, 4))
            for (int32_t i = 0; i < count; ++i)
                stream.ReadInt32();
    }
    if (!stream.good) {
        for (CBaseObject* item : received)
            item->Release();
        return FailSave(stream, "a player block is cut short");
    }
    if (!player) {
        for (CBaseObject* item : received)
            item->Release();
        return true;
    }
    CPlayer& target = *player;
    target.partyKey = partyKey;
    target.SetParty(party);
    // Starts from the restored tick, which LoadSave has already put into tickCounter, and not from
    // the tick of the game before the load.
    target.lastGameTimeTick = tickCounter;
    target.mode = mode;
    if (!received.empty())
        target.GiveItems(received);
    target.godMode = godMode;
    // Must follow SetParty: the saved keys are looked up in the item manager of the party just
    // set, not in the world's.
    if (CItemManager* partyItems = target.party.GetItemManager())
        for (const int32_t itemKey : changed)
            target.MarkItemChanged(partyItems->FindInstant(itemKey));
    if (CPlayerServer* end = target.GetServerEnd()) {
        end->SendParty();
        // The saved party stands in the zone already: the client's
        // zone-loaded request must not deploy it afresh at the entrance.
        end->deployed = 1;
    }
    return true;
}

// Fills the objects registered by ReadZoneState with their saved state and enters them into the
// world's tables and the grid. A key that names no object, or one already entered, refuses the
// save. The loop ends at kListEnd.
bool CWorldServer::ReadObjectStates(CStream& stream, int32_t version) {
    CMapObjectManager* objects = GetMapObjectManager();
    for (;;) {
        const int32_t objectKey = stream.ReadInt32();
        if (!stream.good)
            return FailSave(stream, "the object states are cut short");
        if (objectKey == kListEnd)
            break;
        auto* object = dynamic_cast<CMapObject*>(objects->FindInstant(objectKey));
        if (!object)
            return FailSave(stream, "object state " + std::to_string(objectKey) + " names no object");
        // Objects enter objectsByKey further down in this loop, so a key found here has been
        // handled already. Going on would take a second count and add the object to the grid
        // twice.
        if (objectsByKey.Contains(objectKey))
            return FailSave(stream, "object " + std::to_string(objectKey) + " has two states");
        std::string prototypeName;
        if (version >= kPrototypeNamesVersion) {
            prototypeName = CStream::ReadString(stream);
            // The prototype goes on before the state is read, so that the saved values are laid
            // over it and not replaced by it.
            object->ApplyPrototype(prototypeName);
        }
        object->StoreUpdateReference();
        if (!object->Read(stream) || !stream.good)
            return FailSave(stream, "the state of object " + std::to_string(objectKey) + " is damaged");
        const int32_t mask = stream.ReadInt32();
        if (!stream.good)
            return FailSave(stream, "the state of object " + std::to_string(objectKey) + " is cut short");

        // One count is taken for the object as a whole, not one for each of the tables it enters
        // below.
        ++object->refCount;
        object->SetChanged(-1);
        auto* unit = dynamic_cast<CUnit*>(object);
        if (object->GetKind() != kMagicTrapKind) {
            if (!object->modelName.empty() && object->modelName != "none")
                object->LoadParts(object->modelName);
            // Entering the grid marks the object as just placed; a unit clears
            // that mark every tick, so the state keeps the mark it was saved with.
            const uint32_t savedMark = object->flags & CObjectGrid::kPlacedFlag;
            GetObjectGrid().Add(object);
            object->flags = (object->flags & ~CObjectGrid::kPlacedFlag) | savedMark;
        }
        objectsByKey.Insert(objectKey, object);
        placedObjects.Insert(objectKey, object);
        if (!unit)
            replicatedNonUnits.Insert(objectKey, object);
        if (!object->name.empty())
            namedObjects.Insert(objectKey, object);
        // Marks the channels whose bits were saved, so a mask of 5 marks channels 0 and 2. Bits
        // from 16 up are ignored.
        for (int32_t channel = 0; channel < 16; ++channel)
            if ((mask & (1 << channel)) != 0)
                object->SetChanged(channel);
        // The AI gets its unit before ActivateUnitAI is called. Objects that are not units, and
        // units without a server half, skip this step.
        if (CUnitServer* half = unit ? ToServerHalf(unit->GetUnitSpecific()) : nullptr)
            half->ai.SetUnit(unit);
        ActivateUnitAI(object);
    }
    return true;
}

// Deals with restored units that stand where the map no longer lets them. It collects them first,
// because DeleteObject takes entries out of the tables the first loop walks.
void CWorldServer::MoveUnitsOffInvalidCells() {
    std::vector<CUnit*> misplaced;
    for (const auto& [objectKey, object] : objectsByKey)
        if (auto* unit = dynamic_cast<CUnit*>(object); unit && !aiMap.IsPositionValid(*unit))
            misplaced.push_back(unit);
    for (CUnit* unit : misplaced) {
        const int32_t unitKey = unit->GetKey();
        // The limit itself counts as a map key: unit 100000001 is moved, while units 100000000 and
        // 42 are deleted.
        if (unitKey > kRunTimeKeyFloor) {
            // Made while the game ran: it has nowhere else to be, so it moves.
            CObjectGrid& grid = GetObjectGrid();
            // The unit leaves the grid before its position changes and returns afterwards, so that
            // it is taken out at the place where it was entered.
            grid.Remove(unit);
            CVector3 free = unit->localPosition;
            // If no free place is found, the unit keeps its old position and goes back into the
            // grid there.
            if (aiMap.FindFreePosition(*unit, unit->localPosition, free)) {
                unit->localPosition = free;
                unit->worldPosition = free;
            }
            grid.Add(unit);
            if (auto* half = ToServerHalf(unit->GetUnitSpecific()))
                half->Stop();
        } else {
            DeleteObject(unitKey);
        }
    }
}

// Reads the loaded object files and the loot bundles once the zone has been accepted. The file
// names are only recorded, not loaded, since their objects came with the save; the list keeps
// LoadMap from adding them again. A cut in this part shortens the lists, and LoadSave still
// returns 1.
void CWorldServer::ReadZoneTail(CStream& stream, int32_t version) {
    loadedObjectFiles.clear();
    if (version >= kLoadedFilesVersion) {
        const int32_t count = stream.ReadInt32();
        // A name takes at least its zero byte, so three names need three bytes or more.
        if (CountFits(stream, count, 1))
            for (int32_t i = 0; i < count && stream.good; ++i)
                loadedObjectFiles.push_back(CStream::ReadString(stream));
    }
    // Runs for every version, so bundles left from the zone before go even when the save has none
    // of its own.
    DestroyLootBundles();
    if (version >= kLootBundlesVersion) {
        // unit key, owner, money, item count: 16 bytes at least.
        const int32_t count = stream.ReadInt32();
        if (!CountFits(stream, count, 16))
            return;
        for (int32_t i = 0; i < count && stream.good; ++i) {
            SLootBundle bundle;
            bundle.unitKey = stream.ReadInt32();
            bundle.owner = stream.ReadInt32();
            bundle.money = stream.ReadInt32();
            const int32_t itemCount = stream.ReadInt32();
            // Tested before any item of this bundle is counted, so leaving here drops a bundle
            // that holds nothing.
            if (!CountFits(stream, itemCount, 4))
                break;
            for (int32_t j = 0; j < itemCount; ++j)
                if (CItem* item = FindItem(stream.ReadInt32())) {
                    // The bundle's own count on the item, given back by DestroyLootBundles. Keys
                    // that name no item are left out, so a loaded bundle may hold fewer items than
                    // its saved count.
                    ++item->refCount;
                    bundle.items.push_back(item);
                }
            lootBundles.push_back(std::move(bundle));
        }
    }
}
