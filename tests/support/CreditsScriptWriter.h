#pragma once

// Builds "credits.scr", the list of credit pages (one line a page: "#scroll"
// or another word, a number, the page's entry and, for a rolling page, its
// title), and the archive "outro.res" that holds it beside its pages.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

struct SCreditsPage {
    bool rolling = false;
    // Twips per client tick when rolling, client ticks on screen when still.
    std::string number;
    std::string entry;
    std::string title;
};

// Lines end with CR LF, as the game's files do.
std::string BuildCreditsScript(std::span<const SCreditsPage> pages);
// "credits.scr" and the named pages (entry name, RTF text).
std::vector<std::byte> BuildOutroArchive(std::span<const SCreditsPage> pages,
                                         std::span<const std::pair<std::string, std::string>> entries);
