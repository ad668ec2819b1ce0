#pragma once

// CCreditsScreen: the credits. A movie plays in the background while pages
// of formatted text from the archive "outro.res" stand still or roll up over
// it, a rolling page with its title above. It serves twice: as the outro
// after the end of the game (screen 8, tag "Crdt"), which ends the game, and
// as the main menu's "Credits" (tag "Titles"), which closes with
// kResultClosed so that the menu puts back what it took away. The tag names
// the movies before ("fin" section of the movie list), during ("Movies\" +
// tag + ".bik") and after ("fout" section).
//
// The pages are the lines of "credits.scr": "#scroll" and a speed in twips
// per client tick, or any other word and a time in client ticks, then the
// page's entry in the archive and, for a rolling page, its title. A line that
// cannot serve is logged in one line naming the archive, the line and the
// fault and left out; a page whose entry is missing keeps the text before.
// The screen ends when both the movie and the pages are done, or at once on
// a click, Enter, Esc or Space (without the "fout" movies). The text is drawn
// without smoothing: over the movie a blended edge would show the colour key.
// Main thread only; the interface root owns it.

#include "audio/MoviePlayer.h"
#include "ui/InterfaceScreen.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CI3DSurface;
class CMappedResource;
class CRichTextView;

struct SCreditsPageRecord {
    bool rolling = false;
    // Speed (twips per client tick) of a rolling page, time (client ticks) of a still one.
    float number = 0.0f;
    std::string entry;
    std::string title;
};

class CCreditsScreen : public CInterfaceScreen {
public:
    static constexpr int32_t kResultClosed = static_cast<int32_t>(0xCCCCCCCCu);
    static constexpr const char* kArchive = "outro.res";
    static constexpr const char* kScript = "credits.scr";
    static constexpr const char* kRollingWord = "#scroll";
    static constexpr const char* kOutroTag = "Crdt";
    static constexpr const char* kMenuTag = "Titles";
    static constexpr uint32_t kTitleColour = 0xFEFEFE;
    static constexpr int32_t kTitleFont = 2;
    static constexpr SRect kPageRect{10, 150, 790, 450};
    static constexpr SRect kTitleRect{10, 110, 790, 140};

    CCreditsScreen(CInterface3D& root, bool fromMenu, std::string tag, CWorldClient& world = GetWorldClient());
    ~CCreditsScreen() override;

    // The client time in ticks the pages run on; the client world's unless set.
    using ClientTime = std::function<float()>;
    void SetClientTime(ClientTime source) { clientTime = std::move(source); }

    // The pages of a "credits.scr" text; each line left out is one entry of
    // `faults` (when given), naming the line and what is wrong.
    static std::vector<SCreditsPageRecord> ReadScript(std::string_view text, std::vector<std::string>* faults);

    void OnActivate() override;
    void OnClose() override;
    // Takes the next page when it is due, draws the movie's frame and ends the screen when both are done.
    int Draw(CVisualizator3D& renderer) override;
    void OnChildClosed(int32_t resultCode) override;
    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) override;

    bool IsFromMenu() const { return fromMenu; }
    const std::string& GetTag() const { return tag; }
    const std::vector<SCreditsPageRecord>& GetPages() const { return pages; }
    // Pages taken so far.
    size_t GetCurrentPage() const { return currentPage; }
    bool IsFinished() const { return finished; }
    bool IsEnded() const { return ended; }
    float GetNextTime() const { return nextTime; }
    CRichTextView* GetPageView() const { return pageView; }
    CI3DSurface* GetTitleSurface() const { return titleSurface; }
    const std::string& GetShownTitle() const { return shownTitle; }

private:
    void TakePage(float now);
    // Ends the screen once: back to the menu, or the end of the game.
    void End(bool playOutMovies);

    bool fromMenu;
    std::string tag;
    ClientTime clientTime;
    std::unique_ptr<CMappedResource> archive;
    std::vector<SCreditsPageRecord> pages;
    size_t currentPage = 0;
    CBinkVideo movie;
    bool movieOpen = false;
    bool finished = false;
    bool ended = false;
    float nextTime = 0.0f;
    CRichTextView* pageView = nullptr;
    CI3DSurface* titleSurface = nullptr;
    std::string shownTitle;
    uint32_t savedClearColour = 0;
};
