/*
 * Builds a message box sized to its texts and stores the chosen level when it is confirmed.
 * OnActivate measures the title, help and labels, passes the sizes to ComputeDifficultyLayout and
 * places drawing, figures and hot spots from that one result. Clicks are told apart by hot spot
 * index, so the order in which OnActivate adds the spots and the cases in OnLButtonDown must
 * agree. A click on a radio changes only this screen's state; the game settings are written in
 * Confirm alone.
 */
#include "screens/DifficultyScreen.h"

#include "app/GameSettings.h"
#include "client/WorldClient.h"
#include "core/TextManager.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "ui/I3DSurface.h"

#include <algorithm>
#include <memory>

namespace {

namespace tf = platform::textformat;

constexpr int32_t kTitleFont = 2;
constexpr int32_t kHelpFont = 1;
constexpr int32_t kLabelFont = 2;
constexpr uint32_t kTitleColour = 0x31B3FF;
constexpr uint32_t kBodyColour = 0xA7D7E4;
constexpr uint32_t kPanelColour = 0xA0000000u;
constexpr float kDepth = 3.0f;
constexpr float kRadioDepth = 2.5f;
constexpr float kBase = 100.0f;
// The text surface; its y plus 100 is the screen's.
constexpr CInterface3D::SRect kSurfaceRect{200, 100, 600, 500};
constexpr int32_t kSurfaceTop = 100;

constexpr CInterface3D::SRect kRadioPicture{209, 55, 230, 76};
constexpr CInterface3D::SRect kOkPicture{81, 2, 155, 50};
constexpr CInterface3D::SRect kCancelPicture{160, 2, 234, 50};
constexpr CInterface3D::SRect kFramePicture{2, 254, 180, 249};
constexpr int32_t kRadioSide = 21;
constexpr int32_t kRowStep = 24;

} // namespace

CDifficultyScreen::SDifficultyLayout CDifficultyScreen::ComputeDifficultyLayout(int32_t titleHeight,
                                                                                int32_t helpHeight, int32_t easyWidth,
                                                                                int32_t hardWidth) {
    SDifficultyLayout out;
    // The panel stays centred on y 275 however long the texts are. Title 40 and help 100 give top
    // 151, height 248 and buttons from 425 to 473. Texts higher than 442 together make the top
    // negative.
    const int32_t e = (442 - helpHeight - titleHeight) / 2;
    const int32_t t = helpHeight + titleHeight + 108;
    out.top = e;
    out.height = t;
    out.okButton = {263, e + t + 26, 337, e + t + 74};
    out.cancelButton = {463, e + t + 26, 537, e + t + 74};
    // Both radios share one column, so the mean label width is used; the 30 covers the radio's 21
    // and a gap of 9. Widths 60 and 80 give 50, which puts the radios' left edge at 350 and
    // centres radio and label on 400.
    const int32_t o = ((easyWidth + hardWidth) / 2 + 30) / 2;
    const int32_t y0 = titleHeight + e + 30;
    out.easyRadio = {400 - o, y0, 400 + kRadioSide - o, y0 + kRadioSide};
    out.hardRadio = {400 - o, y0 + kRowStep, 400 + kRadioSide - o, y0 + kRowStep + kRadioSide};
    return out;
}

CDifficultyScreen::CDifficultyScreen(CInterface3D& root, CWorldClient& world)
    : CMessageBoxScreen(root, kTitle, "", kResultCode, kFlagOk | kFlagCancel, kCentred, world) {}

CDifficultyScreen::~CDifficultyScreen() = default;

void CDifficultyScreen::OnActivate() {
    AddTexture(kTexture, kTextureKind);
    CTextManager* texts = GetResources().GetTexts();
    const auto lookUp = [texts](const char* textKey, std::string& text) {
        return texts != nullptr && texts->GetString(textKey, text);
    };
    // The help text is the body of its entry (as tooltips are), without its line breaks; none without it.
    std::string help;
    // The entry has to be opened before its body can be read. If either step fails, the else
    // branch drops whatever the read may have left in the string.
    if (texts != nullptr && texts->OpenText(kHelpKey) && texts->ReadBody(help, false))
        help.erase(std::remove_if(help.begin(), help.end(), [](char c) { return c == '\n' || c == '\r'; }),
                   help.end());
    else
        help.clear();
    // The keys serve as the starting texts, so without a text manager the rows show their keys
    // instead of nothing.
    std::string easy = kEasyKey;
    std::string hard = kHardKey;
    lookUp(kEasyKey, easy);
    lookUp(kHardKey, hard);

    CI3DSurface* surface = AddSurface(std::make_unique<CI3DSurface>(
        *interfaceRoot, kSurfaceRect, CI3DSurface::kTransparent | CI3DSurface::kActive));
    surface->GetDC();
    // This pass only measures: kCalcRect returns the height without drawing, as the positions are
    // not known until both heights are.
    const int32_t titleHeight = surface->DrawText(GetTitle(), {15, 0, 385, 200}, kTitleFont, kTitleColour,
                                                  tf::kCalcRect | tf::kWordBreak | tf::kCenter, false);
    const int32_t helpHeight =
        help.empty() ? 0
                     : surface->DrawText(help, {15, 0, 385, 400}, kHelpFont, kBodyColour,
                                         tf::kCalcRect | tf::kWordBreak, false);
    const int32_t easyWidth = interfaceRoot->GetTextExtent(easy, kLabelFont).x;
    const int32_t hardWidth = interfaceRoot->GetTextExtent(hard, kLabelFont).x;
    difficultyLayout = ComputeDifficultyLayout(titleHeight, helpHeight, easyWidth, hardWidth);
    const SDifficultyLayout& at = difficultyLayout;
    const int32_t e = at.top;

    // Surface coordinates: e - 85 lies at screen y e + 15, which is 15 below the panel's top edge.
    surface->DrawText(GetTitle(), {15, e - 85, 385, 450}, kTitleFont, kTitleColour, tf::kCenter | tf::kWordBreak,
                      true);
    if (!help.empty())
        surface->DrawText(help, {15, titleHeight + e - 7, 385, 450}, kHelpFont, kBodyColour, tf::kWordBreak, true);
    // The surface begins at screen x 200, so taking off 170 puts the label 30 to the right of the
    // radio's left edge. A radio at 350 gives 180 here, or 380 on the screen.
    const int32_t labelX = at.easyRadio.left - 170;
    const int32_t y0 = at.easyRadio.top;
    surface->DrawText(easy, {labelX, y0 - kSurfaceTop, 400, y0 - kSurfaceTop + 50}, kLabelFont, kBodyColour,
                      tf::kLeft, true);
    surface->DrawText(hard, {labelX, y0 - kSurfaceTop + kRowStep, 400, y0 - kSurfaceTop + kRowStep + 50}, kLabelFont,
                      kBodyColour, tf::kLeft, true);
    surface->ReleaseDC();

    // Each activation starts again at hard, whatever the settings hold, and the second radio gets
    // the shift to match.
    choice = kHard;
    radios[0] = AddFigure(nullptr);
    radios[1] = AddFigure(nullptr);
    if (radios[0] != nullptr)
        radios[0]->SetQuadOver(kRadioDepth, at.easyRadio, kRadioPicture);
    if (radios[1] != nullptr) {
        radios[1]->SetQuadOver(kRadioDepth, at.hardRadio, kRadioPicture);
        radios[1]->textureOffsetU = kChosenShift;
    }
    if (CI3DFigure* panel = AddFigure(nullptr)) {
        // The panel has no texture; its constant colour is black at alpha 160 of 255, so what lies
        // behind stays visible.
        panel->SetQuadOver(kDepth, SRect{200, e, 600, e + at.height}, SRect{0, 0, 256, 256});
        panel->SetTexture(nullptr);
        panel->constantDiffuse = kPanelColour;
        panel->flags |= CFigure::FlagConstantColours;
    }
    if (CI3DFigure* frame = AddFigure(nullptr))
        frame->SetFrame(kDepth, kBase, 195.0f, static_cast<float>(e - 5), 605.0f, static_cast<float>(e + at.height + 5),
                        5.0f, static_cast<float>(kFramePicture.left), static_cast<float>(kFramePicture.top),
                        static_cast<float>(kFramePicture.right), static_cast<float>(kFramePicture.bottom));
    if (CI3DFigure* ok = AddFigure(nullptr))
        ok->SetQuadOver(kDepth, at.okButton, kOkPicture);
    if (CI3DFigure* cancel = AddFigure(nullptr))
        cancel->SetQuadOver(kDepth, at.cancelButton, kCancelPicture);

    // Starting from an empty list makes the indexes certain: 0 is OK, 1 Cancel, 2 easy and 3 hard.
    RemoveAllHotSpots();
    CHotSpot& okSpot = AddHotSpot();
    okSpot.SetRect(at.okButton.left, at.okButton.top, at.okButton.right, at.okButton.bottom);
    okSpot.SetTooltip(kOkTooltip, 1, 0);
    CHotSpot& cancelSpot = AddHotSpot();
    cancelSpot.SetRect(at.cancelButton.left, at.cancelButton.top, at.cancelButton.right, at.cancelButton.bottom);
    cancelSpot.SetTooltip(kCancelTooltip, 1, 0);
    AddHotSpot().SetRect(at.easyRadio.left, at.easyRadio.top, at.easyRadio.right, at.easyRadio.bottom);
    AddHotSpot().SetRect(at.hardRadio.left, at.hardRadio.top, at.hardRadio.right, at.hardRadio.bottom);
}

void CDifficultyScreen::Choose(int32_t newChoice) {
    choice = newChoice;
    // Both radios are rewritten on each call, so exactly one choice is shown as chosen. AddFigure
    // may have given null, in which case the choice still counts.
    if (radios[0] != nullptr)
        radios[0]->textureOffsetU = newChoice == kEasy ? kChosenShift : 0.0f;
    if (radios[1] != nullptr)
        radios[1]->textureOffsetU = newChoice == kHard ? kChosenShift : 0.0f;
}

void CDifficultyScreen::Confirm() {
    // The level is stored before the answer goes out, so code that reacts to the answer already
    // reads the new one.
    GetGameSettings().CurrentDifficultyLevel = choice;
    Answer(0);
}

void CDifficultyScreen::OnLButtonDown(int32_t keys, int32_t x, int32_t y) {
    // This calls CInterfaceScreen directly and passes over the message box's own click handling,
    // since the hot spots here have their own meanings.
    CInterfaceScreen::OnLButtonDown(keys, x, y);
    switch (HotSpotAt(x, y)) {
    case 0:
        Confirm();
        return;
    case 1:
        Answer(1);
        return;
    case 2:
        Choose(kEasy);
        return;
    case 3:
        Choose(kHard);
        return;
    default:
        return;
    }
}

void CDifficultyScreen::OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) {
    CInterfaceScreen::OnKeyDown(virtualKey, repeat, keyData);
    // A key the base class has already used must not also confirm or cancel the box.
    if (handled != 0)
        return;
    if (virtualKey == kKeyEnter)
        Confirm();
    else if (virtualKey == kKeyEscape)
        Answer(1);
    else
        return;
    handled = 1;
}
