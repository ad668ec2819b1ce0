/*
 * Joins credit pages into script text, then packs that text ahead of the page entries the caller
 * passes. The two lists are not matched against each other.
 */
#include "tests/support/CreditsScriptWriter.h"

#include "tests/support/ResourceArchiveWriter.h"

std::string BuildCreditsScript(std::span<const SCreditsPage> pages) {
    std::string out;
    for (const SCreditsPage& page : pages) {
        out += page.rolling ? "#scroll" : "#still";
        out += " " + page.number + " " + page.entry;
        // An empty title leaves no trailing space: "#still 5 a.rtf".
        if (!page.title.empty())
            out += " " + page.title;
        out += "\r\n";
    }
    return out;
}

std::vector<std::byte> BuildOutroArchive(std::span<const SCreditsPage> pages,
                                         std::span<const std::pair<std::string, std::string>> entries) {
    CResourceArchiveWriter archive;
    archive.Add("credits.scr", BuildCreditsScript(pages));
    for (const auto& [name, text] : entries)
        archive.Add(name, text);
    return archive.Build();
}
