#pragma once

// The demo data set's main menu and credits: the texts the menu, the
// difficulty question and the credits look up; "outro.res" with
// "credits.scr" (a still page, then two rolling pages under their titles)
// and its pages in RTF; the movies "Intro.bik" (after the difficulty),
// "Exit.bik" (before quitting), "Titles.bik" and "Crdt.bik" (behind the
// credits from the menu and as the outro), short fades for the movie list's
// "fin" and "fout" sections, and those sections' lines.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Entries of "texts.res" (name, body).
std::vector<std::pair<std::string, std::string>> BuildDemoMenuTexts();
// The credits' pages: "credits.scr" first, then each page's entry (name, text).
std::vector<std::pair<std::string, std::string>> BuildDemoCreditsEntries();
// The sections of "config\movie.ini" the credits play before and after their pages.
std::string BuildDemoMenuMovieList();
// "res\outro.res" and the movies under the root folder.
void WriteDemoMenus(const std::filesystem::path& root);
