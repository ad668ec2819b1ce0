/*
 * Makes the data of the main menu and the credits: text entries, credits pages with their script,
 * movie list lines, and generated files. The Build functions only return their results;
 * WriteDemoMenus packs the credits entries into an archive, then writes the menu's camera path and
 * the movies. It does not write the menu texts or the movie list, which the caller has to place.
 */
#include "tools/DemoMenus.h"

#include "tests/support/CameraPathWriter.h"
#include "tests/support/CreditsScriptWriter.h"
#include "tests/support/MovieClipWriter.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/RichTextWriter.h"
#include "tools/DemoZone.h"

#include <cmath>
#include <fstream>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

// Page colours (COLORREF): titles gold, names pale, roles a soft blue; never
// the view's transparent white.
constexpr uint32_t kTitleColour = 0x31B3FF;
// A COLORREF keeps red in its low byte, so 0xE4E8F0 is red 240, green 232, blue 228.
constexpr uint32_t kNameColour = 0xE4E8F0;
constexpr uint32_t kRoleColour = 0xE4D7A7;

// The background movies: small pictures the player's "Video" setting centres or stretches.
constexpr uint32_t kMovieWidth = 160;
constexpr uint32_t kMovieHeight = 120;
constexpr uint32_t kMovieRate = 10;

std::pair<std::string, std::string> Text(const std::string& key, const std::string& body) {
    // Adds the key's "string " prefix and the closing line break and '#'. Entries with another
    // prefix, such as the "tip" one, have to spell out both themselves.
    return {"string " + key, body + "\r\n#"};
}

std::string RolesPage(const std::vector<std::pair<const char*, const char*>>& roles) {
    CRichTextWriter page;
    for (const auto& [role, name] : roles) {
        page.Add(SRichTextPara{role, 'c', 22, false, true, kRoleColour});
        page.Add(SRichTextPara{name, 'c', 30, true, false, kNameColour});
        // An empty paragraph separates one pair from the next. An empty role still gets its own
        // paragraph, so the closing thanks stands a line lower.
        page.Add(SRichTextPara{"", 'c', 16, false, false, kNameColour});
    }
    return page.Build();
}

// A slow drift of colours over a dark ground, `seconds` long.
SMovieClip DriftClip(uint32_t seconds, uint32_t hue) {
    SMovieClip clip;
    clip.width = kMovieWidth;
    clip.height = kMovieHeight;
    clip.framesPerSecond = kMovieRate;
    const uint32_t frames = seconds * kMovieRate;
    for (uint32_t frame = 0; frame < frames; ++frame) {
        std::vector<uint32_t> picture(static_cast<size_t>(kMovieWidth) * kMovieHeight);
        // The phase runs from 0 to one step short of a full turn, so the last frame leads back
        // into the first when the clip repeats. With zero seconds the loop never runs and nothing
        // is divided by zero.
        const double phase = 2.0 * 3.14159265358979 * frame / frames;
        for (uint32_t y = 0; y < kMovieHeight; ++y)
            for (uint32_t x = 0; x < kMovieWidth; ++x) {
                const double wave = 0.5 + 0.5 * std::sin(phase + x * 0.04 + y * 0.03);
                // wave lies in 0..1, so level lies in 18..58. At 58 with hue 0 the pixel is red
                // 58, green 35, blue 29; another hue swaps red and blue.
                const auto level = static_cast<uint32_t>(18 + 40 * wave);
                const uint32_t r = hue == 0 ? level : level / 2;
                const uint32_t g = level / 2 + 6;
                const uint32_t b = hue == 0 ? level / 2 : level;
                // Movie pixels keep red in the high byte, the reverse of the page colours above.
                picture[static_cast<size_t>(y) * kMovieWidth + x] = r << 16 | g << 8 | b;
            }
        clip.frames.push_back(std::move(picture));
    }
    return clip;
}

// From black to the drift's first colour, or back.
SMovieClip FadeClip(bool in) {
    std::vector<uint32_t> colours;
    for (uint32_t step = 0; step < 6; ++step) {
        // Fading in, the levels are 0, 8, 16, 24, 32, 40; fading out takes them in reverse.
        const uint32_t level = (in ? step : 5 - step) * 8;
        colours.push_back(level << 16 | level / 2 << 8 | level / 2);
    }
    SMovieClip clip = SolidColourClip(kMovieWidth, kMovieHeight, colours, 6);
    clip.framesPerSecond = kMovieRate;
    return clip;
}

} // namespace

std::vector<std::pair<std::string, std::string>> BuildDemoMenuTexts() {
    return {
        Text("version_name", "Quorvane demo, version 0.5"),
        Text("option_difficulty", "Difficulty"),
        {"tip option_difficulty", "How hard the enemies strike. The options screen \r\nchanges it later.#"},
        Text("reserved_04", "Multiplayer is not part of this demo."),
    };
}

std::vector<std::pair<std::string, std::string>> BuildDemoCreditsEntries() {
    // The file names have to match the entry names returned below, since the script refers to its
    // pages by them.
    const std::vector<SCreditsPage> pages = {
        {false, "60", "page1.rtf", ""},
        {true, "30", "page2.rtf", "Makers"},
        {true, "30", "page3.rtf", "Thanks"},
    };
    CRichTextWriter title;
    title.Add(SRichTextPara{"Quorvane", 'c', 64, true, false, kTitleColour});
    title.Add(SRichTextPara{"", 'c', 24, false, false, kNameColour});
    title.Add(SRichTextPara{"a tactical role-playing game", 'c', 28, false, true, kRoleColour});
    return {
        {"credits.scr", BuildCreditsScript(pages)},
        {"page1.rtf", title.Build()},
        {"page2.rtf", RolesPage({{"Design", "Ada Stonewright"},
                                 {"Programming", "Bram Ferrow, Cilla Marsh"},
                                 {"Pictures and figures", "Dov Hale"},
                                 {"Sound and music", "Essa Lark"},
                                 {"Texts", "Fen Ostrow"}})},
        {"page3.rtf", RolesPage({{"Testing", "the evening shift"},
                                 {"With thanks to", "everybody who played the early builds"},
                                 {"", "Thank you for playing."}})},
    };
}

std::string BuildDemoMenuMovieList() {
    std::string list;
    // Each tag gives two sections, e.g. "[Titlesfin]" playing Fadein.bik and "[Titlesfout]"
    // playing Fadeout.bik; WriteDemoMenus writes the movies under these names.
    for (const char* tag : {"Titles", "Crdt"})
        list += std::string("[") + tag + "fin]\nmovies=Fadein.bik\n[" + tag + "fout]\nmovies=Fadeout.bik\n";
    return list;
}

void WriteDemoMenus(const fs::path& root) {
    CResourceArchiveWriter outro;
    for (const auto& [name, text] : BuildDemoCreditsEntries())
        outro.Add(name, text);
    const std::vector<std::byte> image = outro.Build();
    // The output stream creates no folders, so "res" has to exist before it opens.
    fs::create_directories(root / "res");
    std::ofstream out(root / "res" / "outro.res", std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!out)
        throw std::runtime_error("cannot write " + (root / "res" / "outro.res").string());

    // The menu's view of its zone: from a corner over the flat ground towards the far side.
    const CVector3 eye{6.0f, 8.0f, 7.0f};
    // A single key at time 0 leaves the camera nothing to move towards, so the view stands still.
    const std::vector<SCameraPathKey> view = {{0.0f, eye, LookingAt(eye, {44.0f, 48.0f, 1.0f})}};
    WriteCameraPath(root / "camera" / "MainMenu.cam", view);

    const fs::path movies = root / "Movies";
    WriteMovieClip(movies / "Intro.bik", DriftClip(2, 0));
    WriteMovieClip(movies / "Exit.bik", DriftClip(1, 1));
    // Twelve seconds are 120 frames of 160 x 120 texels, about 9 MB held in memory until the clip
    // is written.
    WriteMovieClip(movies / "Titles.bik", DriftClip(12, 1));
    WriteMovieClip(movies / "Crdt.bik", DriftClip(12, 0));
    WriteMovieClip(movies / "Fadein.bik", FadeClip(true));
    WriteMovieClip(movies / "Fadeout.bik", FadeClip(false));
}
