// A map package as a peer may send it, through LoadMapPackage. The first
// byte chooses the form: odd, the rest is the whole ".mq" file as it stands;
// even, a little-endian u16 gives the length of the package's "quest.reg",
// which follows, and the bytes after it are its "map.txt" and the text of its
// briefing, packed in a well-formed message file. Bit 1 of the first byte picks the double-byte
// character set. Nothing may crash or end the program; a package that does
// not load leaves exactly one line on the network log and nothing attached,
// one that loads leaves none. The package's briefing then gets its key and
// the package list is built over the same folder.

#include "fuzz/FuzzSupport.h"
#include "core/AsciiCase.h"
#include "core/NamedValues.h"
#include "core/TextManager.h"
#include "net/NetHost.h"
#include "server/MapList.h"
#include "server/QuestDatabase.h"
#include "server/session/Briefings.h"
#include "server/session/MapPackages.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"
#include "world/World.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kPackage = "pkg";

std::vector<std::byte> MessageFileOf(const uint8_t* data, size_t size) {
    if (size > 0 && (data[0] & 1))
        return {reinterpret_cast<const std::byte*>(data) + 1, reinterpret_cast<const std::byte*>(data) + size};
    const std::string rest = size > 3 ? std::string(reinterpret_cast<const char*>(data) + 3, size - 3) : std::string();
    const size_t questLength = size > 2 ? std::min<size_t>(data[1] | (data[2] << 8), rest.size()) : 0;
    const std::string questReg = rest.substr(0, questLength);
    const std::string zoneList = rest.substr(questLength);
    CResourceArchiveWriter archive;
    archive.Add(std::string("quest ") + kPackage, "The fuzzed quest\r\n#");
    archive.Add(std::string(kPackage) + "\\quest.reg", questReg);
    archive.Add(std::string(kPackage) + "\\map.txt", zoneList);
    archive.Add(std::string("briefing ") + kPackage + "_1", zoneList);
    return archive.Build();
}

size_t LineCount(const std::ostringstream& log) {
    const std::string text = log.str();
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    static const CTempDir folder;
    static const std::filesystem::path file = [] {
        std::filesystem::create_directories(folder.Path() / "maps");
        return folder.Path() / "maps" / (std::string(kPackage) + ".mq");
    }();
    {
        const std::vector<std::byte> bytes = MessageFileOf(data, size);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    WorkPath = folder.Path().string() + "/";
    std::ostringstream log;
    netLogStream = &log;

    CTextManager texts;
    texts.SetCharSet(size > 0 && (data[0] & 2) ? "japanese" : "english");
    texts.Create();
    CMapList zones;
    CQuestDatabase quests;
    CMapPackages packages(zones, quests);

    const bool loaded = packages.LoadMapPackage(&texts, kPackage);
    Check(LineCount(log) == (loaded ? 0u : 1u));
    if (loaded) {
        Check(packages.GetLoadedPackages().size() == 1 && packages.GetAttachedFiles().size() == 1);
        Check(quests.quests.size() <= 1);
        for (const SZoneRecord& zone : zones.zones)
            Check(zones.FindZone(zone.name) != nullptr);
    } else {
        Check(packages.GetLoadedPackages().empty());
        std::vector<std::string> entries;
        texts.ListEntries(entries);
        Check(entries.empty() == packages.GetAttachedFiles().empty());
    }

    const std::string briefing = std::string(kPackage) + "_1";
    const std::string speaker = GetBriefingSpeaker(&texts, briefing);
    Check(!EqualsNoCase(speaker, "Hero"));
    CNamedValues values;
    MarkBriefingAvailable(packages, &texts, values, briefing);
    Check(values.Get(GetBriefingKey(&texts, briefing)) == 1.0f);

    packages.DetachMessageFiles(&texts);
    std::vector<std::string> entries;
    texts.ListEntries(entries);
    Check(entries.empty());

    packages.Reset();
    packages.BuildPackageList(&texts);
    Check(packages.GetPackages().size() <= 1);
    Check(packages.GetAttachedFiles().empty());

    netLogStream = nullptr;
    return 0;
}
