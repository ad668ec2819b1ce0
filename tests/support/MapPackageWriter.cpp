/*
 * Assembles a package's text archive from whichever parts are given, and builds two kinds of text
 * that can go into one. The package name forms the entry names of the quest text, the registry and
 * the zone list, while briefings and further texts bring their own.
 */
#include "tests/support/MapPackageWriter.h"

#include "tests/support/ResourceArchiveWriter.h"

std::vector<std::byte> BuildMapPackage(const SMapPackageContents& contents) {
    CResourceArchiveWriter archive;
    // A quest text that is set but empty still makes an entry, unlike an empty zone list.
    if (contents.questText)
        archive.Add("quest " + contents.name, *contents.questText + "\r\n#");
    for (const auto& [briefing, text] : contents.briefings)
        archive.Add("briefing " + briefing, text);
    if (contents.definition)
        archive.Add(contents.name + "\\quest.reg", BuildQuestRegistry(*contents.definition));
    if (!contents.zoneList.empty())
        archive.Add(contents.name + "\\map.txt", contents.zoneList);
    for (const auto& [name, text] : contents.texts)
        archive.Add(name, text);
    return archive.Build();
}

std::string BuildBriefingText(const std::string& title, const std::vector<std::string>& shownFigures) {
    std::string text = title + "\r\n";
    for (const std::string& figure : shownFigures)
        text += "#show " + figure + "\r\n";
    // The guard is needed because front() on an empty list is undefined. Figures A and B give two
    // show lines, then a phrase by A.
    if (!shownFigures.empty())
        text += "#phrase " + shownFigures.front() + "\r\nWell met.\r\n";
    return text;
}

std::string BuildPackageZoneList(const std::string& zone, const std::string& island, const std::string& mapName,
                                 const std::string& objectName) {
    // Only the four names vary; they are joined by single spaces, so each should be one word.
    return "#zone " + zone + " " + island + " game\r\n" + "#res\r\n" + mapName + " " + objectName + "\r\n" +
           "#maps\r\n"
           "4 4\r\n" +
           mapName + "_map " + mapName + "_map\r\n" +
           "#weather\r\n"
           "rain\r\n"
           "#sky\r\n"
           "day\r\n"
           "#exit\r\n"
           "MPGame1 1\r\n"
           "#deploy\r\n"
           "8 56 16 72\r\n"
           "#remove\r\n"
           "0 56 4 72\r\n"
           "#view\r\n"
           "0\r\n";
}
