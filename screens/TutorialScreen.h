#pragma once

// CTutorialScreen: one tutorial section as a small window of pages over the
// current screen: the section's title, the page's heading, lines of text with
// optional pictures, and pulsing red rectangles that point at parts of the
// interface behind it (screens/TutorialText.h has the text format).
//
// The interface root makes and pushes it (CInterface3D::ShowTutorial for the
// top screen's section, ShowQueuedTutorial for the sections scripts queue)
// with the page at which the reader left the section; -1, a section never
// shown, opens the first page and a page past the end the last. Leaving
// writes the page back: a queued tutorial into the root's queued page, any
// other into the root's shown sections, so reopening resumes there. A
// missing section or one without pages asks to close at once. Buttons and
// keys: previous, close and next; Enter turns the page and closes on the
// last one, Esc and the tutorial key close. Main thread only; the root owns
// and deletes it.

#include "screens/TutorialText.h"
#include "ui/InterfaceScreen.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CTutorialScreen : public CInterfaceScreen {
public:
    static constexpr const char* kTexture = "saveload";
    static constexpr int32_t kTextureKind = 3;
    static constexpr int32_t kPictureCells = 16;
    static constexpr int32_t kPictureSide = 64;
    static constexpr const char* kPicturePrefix = "tutorial_";
    static constexpr const char* kNextSound = "buttons\\tutorial\\next.wav";
    static constexpr const char* kOkSound = "buttons\\tutorial\\ok.wav";
    static constexpr uint32_t kQueuedColour = 0xFF282313u;
    static constexpr uint32_t kShownColour = 0xFF211B11u;
    static constexpr uint32_t kRectangleColour = 0x82FF0000u;
    // Hot spots.
    static constexpr int32_t kHotSpotPrevious = 0;
    static constexpr int32_t kHotSpotClose = 1;
    static constexpr int32_t kHotSpotNext = 2;
    // Figures before the page's rectangles and pictures.
    enum EFigure : size_t { kFigureBackground, kFigureFrame, kFigurePrevious, kFigureClose, kFigureNext };

    CTutorialScreen(CInterface3D& root, std::string section, bool queued, int32_t page,
                    CWorldClient& world = GetWorldClient());
    ~CTutorialScreen() override;

    // Whether the section has an entry with at least one page: a screen made
    // for any other would only close again.
    static bool HasPages(CWorldClient& world, const std::string& section);

    void OnActivate() override;
    void OnClose() override;
    void Update() override;
    int Draw(CVisualizator3D& renderer) override;
    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) override;

    const std::string& GetSection() const { return section; }
    bool IsQueued() const { return queued; }
    const std::string& GetTitle() const { return title; }
    const std::vector<std::string>& GetHeadings() const { return headings; }
    int32_t GetPage() const { return page; }
    int32_t GetPageCount() const { return static_cast<int32_t>(headings.size()); }
    const STutorialWindow& GetWindow() const { return window; }
    // The current page's body surface height in interface units.
    int32_t GetBodyHeight() const { return bodyHeight; }
    const std::vector<CI3DFigure*>& GetRectangles() const { return rectangles; }
    const std::vector<CI3DFigure*>& GetPictures() const { return pictures; }
    // Where each item's text starts (x 90 beside a picture, else 15) and its top, on the current page.
    struct SItemPlace {
        int32_t left = 0;
        int32_t top = 0;
        bool picture = false;
        bool operator==(const SItemPlace&) const = default;
    };
    const std::vector<SItemPlace>& GetItemPlaces() const { return itemPlaces; }

    // Seconds of the frame just drawn; the renderer's frame time unless a test sets its own.
    using FrameSeconds = std::function<double()>;
    void SetFrameSeconds(FrameSeconds source) { frameSeconds = std::move(source); }

private:
    void ShowPage();
    void ClearPage();
    // Lays the items out in a body surface (bottom - 55 - (y1 + 55) high); answers the height they take.
    int32_t LayOutBody(const STutorialPage& content, bool makePictures);
    void MakeButtons();
    void DrawHead();
    void DrawFoot();
    // The text as it fits the width in the foot's font, cut short with "..." when it does not.
    std::string FitFootText(const std::string& text, int32_t width) const;
    void TurnTo(int32_t newPage);
    void Leave();
    double FrameTime() const;

    std::string section;
    bool queued;
    int32_t page;
    std::string title;
    std::vector<std::string> headings;
    STutorialSection content;
    STutorialWindow window;
    int32_t bodyHeight = 0;
    std::vector<CI3DFigure*> rectangles;
    std::vector<CI3DFigure*> pictures;
    std::vector<SItemPlace> itemPlaces;
    CI3DSurface* body = nullptr;
    float pulseTime = 0.0f;
    bool closing = false;
    FrameSeconds frameSeconds;
};
