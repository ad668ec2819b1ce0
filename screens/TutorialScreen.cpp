/*
 * Builds a tutorial page out of figures, surfaces and hot spots, and throws them away and builds
 * them again at each page turn. OnActivate loads the section and calls ShowPage, which draws the
 * head, lays out the body, settles the window's bottom and then places the buttons and the foot.
 * Much depends on the order in which things are added: textures, the five fixed figures and the
 * three hot spots are found again by index. Update recolours the rectangles of the current page
 * through borrowed pointers. Once closing is set, clicks and keys no longer turn pages or close
 * the screen.
 */
#include "screens/TutorialScreen.h"

#include "client/WorldClient.h"
#include "core/TextManager.h"
#include "models/Figure.h"
#include "platform/GraphicsDevice.h"
#include "render/TextureManager.h"
#include "render/Visualizator3D.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "ui/I3DSurface.h"
#include "ui/KeyBindings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr float kDepth = 3.0f;
constexpr float kBase = 100.0f;
constexpr float kBorder = 5.0f;
constexpr uint32_t kSurfaceFlags = CI3DSurface::kTransparent | CI3DSurface::kActive;
constexpr uint32_t kHeadColour = 0x82F5FF;
constexpr uint32_t kBodyColour = 0xBBF9FF;
constexpr uint32_t kBodyFormat = 0x50;
constexpr int32_t kHeadHeight = 55;
constexpr int32_t kFootHeight = 55;
// The foot's texts: their font, the room at the window's edges and between them.
constexpr int32_t kFootFont = 0;
constexpr int32_t kFootMargin = 8;
constexpr int32_t kFootGap = 12;
constexpr const char* kEllipsis = "...";
constexpr int32_t kTextLeft = 15;
constexpr int32_t kPictureTextLeft = 90;
constexpr int32_t kTextRightMargin = 30;
constexpr int32_t kMaxItemLines = 100;
constexpr int32_t kPictureItemHeight = 80;
constexpr int32_t kButtonWidth = 50;
constexpr int32_t kButtonHeight = 20;
constexpr float kDimmed = 0.6f;
constexpr float kQueuedFrameShift = 0.02734375f;
constexpr int32_t kCloseTooltip = 30100;
constexpr int32_t kPreviousTooltip = 30101;
constexpr int32_t kNextTooltip = 30102;
constexpr int32_t kKeyEnter = 13;
constexpr int32_t kKeyEscape = 27;
constexpr int32_t kScanMask = 0x1FF;
constexpr uint8_t kActionTutorial = 59;

struct STexels {
    float left, top, right, bottom;
};
constexpr STexels kFramePicture{2, 245, 180, 240};
constexpr STexels kPreviousPicture{2, 51, 52, 71};
constexpr STexels kClosePicture{2, 93, 52, 113};
constexpr STexels kNextPicture{2, 72, 52, 92};

void Untextured(CI3DFigure& figure, uint32_t colour) {
    figure.SetUntextured(colour);
}

void SetQuad(CI3DFigure& figure, const CInterface3D::SRect& at, const STexels& texels) {
    figure.SetQuadOver(kDepth, at, texels);
}

void SetFrame(CI3DFigure& figure, const CInterface3D::SRect& at, const STexels& texels) {
    figure.SetFrame(kDepth, kBase, static_cast<float>(at.left), static_cast<float>(at.top),
                    static_cast<float>(at.right), static_cast<float>(at.bottom), kBorder, texels.left, texels.top,
                    texels.right, texels.bottom);
}

// Clamping comes before rounding, so the result fits the eight bits it is shifted into.
uint32_t Channel(double value) {
    return static_cast<uint32_t>(std::lround(std::clamp(value, 0.0, 255.0)));
}

} // namespace

// The kept page is stored unchecked, since the number of pages isn't known until OnActivate has
// read the section.
CTutorialScreen::CTutorialScreen(CInterface3D& root, std::string sectionName, bool fromQueue, int32_t keptPage,
                                 CWorldClient& world)
    : CInterfaceScreen(root, world), section(std::move(sectionName)), queued(fromQueue), page(keptPage) {}

CTutorialScreen::~CTutorialScreen() = default;

bool CTutorialScreen::HasPages(CWorldClient& world, const std::string& name) {
    CTextManager* texts = world.GetTexts();
    return texts != nullptr && !tutorial::ReadSection(*texts, name).pages.empty();
}

// The renderer's value is in milliseconds: 16 becomes 0.016 seconds.
double CTutorialScreen::FrameTime() const {
    if (frameSeconds)
        return frameSeconds();
    return static_cast<double>(GetVisualizator().GetFrameTime()) / 1000.0;
}

void CTutorialScreen::OnActivate() {
    AddTexture(kTexture, kTextureKind);
    // This blank sheet has to be the second texture, because LayOutBody takes index 1 to load the
    // items' pictures into.
    CreateTexture(256, 256, CTextureManager::kKindBlank1555);

    CTextManager* texts = GetResources().GetTexts();
    if (texts != nullptr)
        content = tutorial::ReadSection(*texts, section);
    if (!content.found || content.pages.empty()) {
        // Setting closing makes the input handlers ignore whatever arrives before the screen is
        // gone, so the stored page isn't overwritten.
        closing = true;
        interfaceRoot->CloseTopScreen(0);
        return;
    }
    title = tutorial::TextOf(*texts, content.titleKey);
    // GetPageCount counts the headings, so they must be complete before the page is clamped. With
    // five pages, -1 becomes 0 and 9 becomes 4.
    headings.clear();
    for (const STutorialPage& each : content.pages)
        headings.push_back(tutorial::TextOf(*texts, each.headingKey));

    page = std::clamp(page, 0, GetPageCount() - 1);
    pulseTime = 0.0f;
    if (CVisualizator3D* display = interfaceRoot->GetDisplay(); display != nullptr && display->HasDevice())
        display->GetDevice()->Device().SetRenderState(platform::RS_ALPHAREF, 1);
    ShowPage();
}

// The lists and body hold pointers to figures and surfaces that the base class removes here. They
// must be emptied along with them, or Update would write through dangling rectangles.
void CTutorialScreen::ClearPage() {
    rectangles.clear();
    pictures.clear();
    itemPlaces.clear();
    body = nullptr;
    RemoveAllSurfaces();
    RemoveAllHotSpots();
    RemoveAllFigures();
}

void CTutorialScreen::OnClose() {
    ClearPage();
}

void CTutorialScreen::ShowPage() {
    ClearPage();
    const STutorialPage& shown = content.pages[static_cast<size_t>(page)];
    window = tutorial::WindowOf(shown);

    const uint32_t backgroundColour = queued ? kQueuedColour : kShownColour;
    // The fixed figures are added first so that their positions match EFigure; rectangles and
    // pictures follow behind them.
    for (int32_t k = 0; k < 5; ++k)
        AddFigure(nullptr);
    const std::vector<CI3DFigure*>& parts = GetFigures();
    if (parts.size() < 5)
        return;
    Untextured(*parts[kFigureBackground], backgroundColour);
    if (queued)
        parts[kFigureFrame]->textureOffsetV = kQueuedFrameShift;
    parts[kFigurePrevious]->visible = page > 0 ? 1 : 0;
    // The undimmed button is the one Enter stands for: next on the earlier pages, close on the
    // last. Previous is dimmed on each page where it shows.
    for (float& c : parts[kFigurePrevious]->colour)
        c = kDimmed;
    if (page != GetPageCount() - 1)
        for (float& c : parts[kFigureClose]->colour)
            c = kDimmed;
    parts[kFigureNext]->visible = page < GetPageCount() - 1 ? 1 : 0;

    DrawHead();

    for (const STutorialRect& at : shown.rectangles) {
        CI3DFigure* frame = AddFigure(nullptr);
        if (frame == nullptr)
            continue;
        frame->SetFrame(kDepth, kBase, static_cast<float>(at.left), static_cast<float>(at.top),
                        static_cast<float>(at.right), static_cast<float>(at.bottom), kBorder, 0.0f, 0.0f, 256.0f,
                        256.0f);
        Untextured(*frame, kRectangleColour);
        rectangles.push_back(frame);
    }

    if (window.explicitHeight) {
        // With a given height one pass is enough, and it makes the pictures as well.
        LayOutBody(shown, true);
    } else {
        // The first pass measures; the body is laid out again at its own height.
        const int32_t height = LayOutBody(shown, true);
        // The measuring surface is the last one added, which holds as long as the foot is drawn
        // after this step. The second pass makes no pictures: those of the first stay valid, since
        // their places depend on the window's top and the item's offset but not on its bottom.
        RemoveSurfaceAt(static_cast<int32_t>(GetSurfaceCount()) - 1);
        window.bottom = tutorial::MeasuredBottom(window.y1, height);
        LayOutBody(shown, false);
    }

    // The background, frame, buttons and foot all depend on window.bottom, so they are placed once
    // it is final.
    SetQuad(*parts[kFigureBackground], {window.x1, window.y1, window.x2, window.bottom}, {0, 0, 256, 256});
    parts[kFigureBackground]->SetTexture(nullptr);
    SetFrame(*parts[kFigureFrame], {window.x1 - 5, window.y1 - 5, window.x2 + 5, window.bottom + 5}, kFramePicture);
    MakeButtons();
    DrawFoot();
}

void CTutorialScreen::DrawHead() {
    CI3DSurface* head = AddSurface(std::make_unique<CI3DSurface>(*interfaceRoot, window.x1, window.y1, window.x2,
                                                                 window.y1 + kHeadHeight, kSurfaceFlags, true));
    const int32_t w = window.x2 - window.x1;
    head->Clear();
    head->DrawText(headings[static_cast<size_t>(page)], {0, 8, w, 30}, 2, kHeadColour, platform::textformat::kCenter,
                   true);
    // Pages count from 0 inside and from 1 on screen: page 1 of five reads " (2/5)".
    char counter[32];
    std::snprintf(counter, sizeof counter, " (%d/%d)", page + 1, GetPageCount());
    head->DrawText(title + counter, {0, 30, w, 50}, 1, kHeadColour, platform::textformat::kCenter, true);
}

// Stacks the items from the top and returns their total height, which may exceed the surface's
// own. Both passes must come to the same places, so makePictures affects the loading and the
// figures but not the layout.
int32_t CTutorialScreen::LayOutBody(const STutorialPage& shown, bool makePictures) {
    const int32_t bodyTop = window.y1 + kHeadHeight;
    body =
        AddSurface(std::make_unique<CI3DSurface>(*interfaceRoot, window.x1, bodyTop, window.x2,
                                                 std::max(window.bottom - kFootHeight, bodyTop), kSurfaceFlags, true));
    body->Clear();
    itemPlaces.clear();
    CTextManager* texts = GetResources().GetTexts();
    const int32_t w = window.x2 - window.x1;
    CTexture* cells = GetTextures().size() > 1 ? GetTextures()[1] : nullptr;
    int32_t y = 0;
    int32_t pictureCount = 0;
    for (const STutorialItem& item : shown.items) {
        // The sheet holds 16 pictures; a further item with a picture is laid out as plain text at
        // the left margin.
        const bool withPicture = !item.picture.empty() && pictureCount < kPictureCells;
        const int32_t left = withPicture ? kPictureTextLeft : kTextLeft;
        const std::string text = texts != nullptr ? tutorial::TextOf(*texts, item.textKey) : item.textKey;
        const int32_t lines = body->DrawWrappedText(text, {left, y, w - kTextRightMargin, y + tutorial::kLineHeight},
                                                    kMaxItemLines, 1, kBodyColour, kBodyFormat, true);
        // The product and the running sum below are formed in 64 bits and capped at 1048576, so a
        // very long text can't overflow y.
        int32_t height = static_cast<int32_t>(std::min<int64_t>(int64_t{lines} * tutorial::kLineHeight, 1 << 20));
        itemPlaces.push_back({left, y, withPicture});
        if (withPicture) {
            // A picture is 64 high and centred in 80, which leaves 8 units above and below it, so
            // the pictures of successive items never touch.
            height = std::max(height, kPictureItemHeight);
            if (makePictures) {
                // Cells fill the sheet column by column. Picture 6 goes to column 1, row 2, at
                // (64, 128), and its figure reads from there through the texture offsets 0.25 and
                // 0.5.
                const int32_t cellX = kPictureSide * (pictureCount / 4);
                const int32_t cellY = kPictureSide * (pictureCount % 4);
                LoadImageToTexture(cells, kPicturePrefix + item.picture, kPictureSide, kPictureSide, kPictureSide,
                                   kPictureSide, cellX, cellY);
                if (CI3DFigure* picture = AddFigure(nullptr)) {
                    // The centre at 47 puts the picture from 15 to 79, flush with the plain text
                    // margin and clear of the text at 90. The 95 is the head's 55 plus half of the
                    // item's 80.
                    const float cx = static_cast<float>(window.x1 + 47);
                    const float cy = static_cast<float>(window.y1 + 95 + y);
                    const float half = kPictureSide / 2.0f;
                    picture->SetQuad(kDepth, kBase, cx - half, cy - half, cx + half, cy + half, 0.0f, 0.0f,
                                     static_cast<float>(kPictureSide), static_cast<float>(kPictureSide));
                    picture->SetTexture(cells);
                    picture->textureOffsetU = static_cast<float>(cellX) / 256.0f;
                    picture->textureOffsetV = static_cast<float>(cellY) / 256.0f;
                    pictures.push_back(picture);
                }
            }
            // Counted even when no pictures are made, so the second pass gives the same items the
            // picture indent.
            ++pictureCount;
        }
        y = static_cast<int32_t>(std::min<int64_t>(int64_t{y} + height, 1 << 20));
    }
    bodyHeight = std::max(window.bottom - kFootHeight, bodyTop) - bodyTop;
    return y;
}

void CTutorialScreen::MakeButtons() {
    const std::vector<CI3DFigure*>& parts = GetFigures();
    // The width left beside three 50 wide buttons is split into six: one share at each edge and
    // two between neighbours. A 330 wide window gives e = 30 and buttons at 30, 140 and 250.
    const int32_t e = (window.x2 - window.x1 - 150) / 6;
    const int32_t top = window.bottom - 30;
    const SRect places[3] = {
        {window.x1 + e, top, window.x1 + e + kButtonWidth, top + kButtonHeight},
        {window.x1 + 3 * e + 50, top, window.x1 + 3 * e + 50 + kButtonWidth, top + kButtonHeight},
        {window.x1 + 5 * e + 100, top, window.x1 + 5 * e + 100 + kButtonWidth, top + kButtonHeight},
    };
    SetQuad(*parts[kFigurePrevious], places[0], kPreviousPicture);
    SetQuad(*parts[kFigureClose], places[1], kClosePicture);
    SetQuad(*parts[kFigureNext], places[2], kNextPicture);
    // All three hot spots are added on each page, because they are told apart by index. A button
    // without a page to go to gets no tooltip, and the click handler checks the range again.
    for (const SRect& at : places)
        AddHotSpot().SetRect(at.left, at.top, at.right, at.bottom);
    GetHotSpot(kHotSpotClose).SetTooltip(kCloseTooltip, 1, 0);
    if (page >= 1)
        GetHotSpot(kHotSpotPrevious).SetTooltip(kPreviousTooltip, 1, 0);
    if (page < GetPageCount() - 1)
        GetHotSpot(kHotSpotNext).SetTooltip(kNextTooltip, 1, 0);
}

// Grows the prefix one character at a time and keeps the longest that fits together with the
// ellipsis. The result is empty when not even one character and the ellipsis fit.
std::string CTutorialScreen::FitFootText(const std::string& text, int32_t width) const {
    if (interfaceRoot->GetTextExtent(text, kFootFont).x <= width)
        return text;
    // Whole characters only, so a double-byte character is never split.
    const CTextManager* texts = GetResources().GetTexts();
    std::string shortened;
    for (size_t at = 0; at < text.size();) {
        const size_t length =
            texts != nullptr && texts->IsLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
        const std::string longer = text.substr(0, at + length) + kEllipsis;
        if (interfaceRoot->GetTextExtent(longer, kFootFont).x > width)
            break;
        shortened = longer;
        at += length;
    }
    return shortened;
}

void CTutorialScreen::DrawFoot() {
    CI3DSurface* foot = AddSurface(std::make_unique<CI3DSurface>(*interfaceRoot, window.x1, window.bottom - kFootHeight,
                                                                 window.x2, window.bottom, kSurfaceFlags, true));
    foot->Clear();
    const int32_t w = window.x2 - window.x1;
    namespace tf = platform::textformat;
    // The key's line keeps the middle at its own width; the neighbouring
    // pages' headings share what is left, each shortened rather than run
    // into the middle or past the window's edge.
    std::string middle;
    // Without a key bound to the tutorial action the middle stays empty and takes no width.
    if (const char* keyName = GetKeyBindings().FindAction(kActionTutorial)) {
        std::string label = "show_tutorial_key";
        if (CTextManager* texts = GetResources().GetTexts())
            texts->GetString("show_tutorial_key", label);
        middle = label + " " + keyName;
    }
    const int32_t middleWidth = middle.empty() ? 0 : std::min(w, interfaceRoot->GetTextExtent(middle, kFootFont).x);
    const int32_t middleLeft = (w - middleWidth) / 2;
    // In a 400 wide window with a middle of 120, middleLeft is 140 and side 120: the headings span
    // 8 to 128 and 272 to 392, 12 clear of the middle. A middle that fills the window leaves them
    // a width of 0.
    const int32_t side = std::max(0, middleLeft - kFootGap - kFootMargin);
    if (page >= 1)
        foot->DrawText(FitFootText(headings[static_cast<size_t>(page - 1)], side),
                       {kFootMargin, 5, kFootMargin + side, 25}, kFootFont, kHeadColour, tf::kLeft | tf::kSingleLine,
                       true);
    if (!middle.empty())
        foot->DrawText(FitFootText(middle, w), {middleLeft, 5, middleLeft + middleWidth, 25}, kFootFont, kHeadColour,
                       tf::kCenter | tf::kSingleLine, true);
    if (page < GetPageCount() - 1)
        foot->DrawText(FitFootText(headings[static_cast<size_t>(page + 1)], side),
                       {w - kFootMargin - side, 5, w - kFootMargin, 25}, kFootFont, kHeadColour,
                       tf::kRight | tf::kSingleLine, true);
}

void CTutorialScreen::Update() {
    CInterfaceScreen::Update();
    // The time runs on across page turns and is reset in OnActivate, so the pulse doesn't jump
    // when a page changes.
    pulseTime += static_cast<float>(FrameTime());
    // a swings between 1 and 0 about every 1.26 seconds. At 1 the colour is 0xFFFF0000, opaque
    // red; at 0 it is 0x50005050, faint and without red.
    const double a = (std::cos(5.0 * pulseTime) + 1.0) / 2.0;
    const uint32_t alpha = Channel(80.0 * (1.0 - a) + 255.0 * a);
    const uint32_t red = Channel(255.0 * a);
    const uint32_t other = Channel(80.0 * (1.0 - a));
    const uint32_t colour = (alpha << 24) | (red << 16) | (other << 8) | other;
    for (CI3DFigure* rectangle : rectangles)
        rectangle->constantDiffuse = colour;
}

int CTutorialScreen::Draw(CVisualizator3D& renderer) {
    if (!renderer.HasDevice())
        return CInterfaceScreen::Draw(renderer);
    platform::CGraphicsDevice& gfx = renderer.GetDevice()->Device();
    uint32_t saved = 0;
    // The alpha reference is device state shared with whatever draws next, so the old value is
    // read first and put back afterwards.
    gfx.GetRenderState(platform::RS_ALPHAREF, saved);
    gfx.SetRenderState(platform::RS_ALPHAREF, 1);
    const int result = CInterfaceScreen::Draw(renderer);
    gfx.SetRenderState(platform::RS_ALPHAREF, saved);
    return result;
}

// newPage must lie between 0 and GetPageCount() - 1: ShowPage uses it as an index without a check,
// so the callers test it.
void CTutorialScreen::TurnTo(int32_t newPage) {
    interfaceRoot->PlayInterfaceSound(kNextSound, false);
    page = newPage;
    ShowPage();
}

void CTutorialScreen::Leave() {
    interfaceRoot->PlayInterfaceSound(kOkSound, false);
    if (!closing) {
        if (queued)
            interfaceRoot->GetSavedState().queuedTutorialPage = page;
        else
            interfaceRoot->SetShownTutorialPage(section, page);
    }
    // Set before the close is requested, so a second click or key can't ask for another one.
    closing = true;
    interfaceRoot->CloseTopScreen(0);
}

void CTutorialScreen::OnLButtonDown(int32_t keys, int32_t x, int32_t y) {
    CInterfaceScreen::OnLButtonDown(keys, x, y);
    // Tested after the base class has had the click, so it still sees clicks that arrive while the
    // screen is closing.
    if (closing)
        return;
    switch (HotSpotAt(x, y)) {
    case kHotSpotPrevious:
        if (page > 0)
            TurnTo(page - 1);
        return;
    case kHotSpotNext:
        if (page < GetPageCount() - 1)
            TurnTo(page + 1);
        return;
    case kHotSpotClose:
        Leave();
        return;
    default:
        return;
    }
}

void CTutorialScreen::OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) {
    CInterfaceScreen::OnKeyDown(virtualKey, repeat, keyData);
    if (closing)
        return;
    // The mask keeps the table index between 0 and 511, whatever the higher bits of keyData hold.
    const bool tutorialKey = GetKeyBindings().scanCodes[static_cast<size_t>(keyData & kScanMask)] == kActionTutorial;
    // On the last page this test fails, and Enter falls through to the branch that leaves.
    if (virtualKey == kKeyEnter && page < GetPageCount() - 1) {
        TurnTo(page + 1);
    } else if (virtualKey == kKeyEnter || virtualKey == kKeyEscape || tutorialKey) {
        Leave();
    } else {
        // Other keys return early, so handled is set just for the keys this screen acts on.
        return;
    }
    handled = 1;
}
