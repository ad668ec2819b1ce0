/*
 * Shows a question box and hands its answer back as a result code. Activation measures the title
 * and message on a text surface, turns the heights into a layout, then draws the texts and adds
 * panel, frame, button pictures and hot spots from that same layout. A click or a key ends in one
 * shared answer step, which copies edited text back for an input box and then closes the box. The
 * constructors just resolve the texts, so the layout and the edit line are not usable before
 * activation.
 */
#include "screens/MessageBoxScreen.h"

#include "app/AppState.h"
#include "audio/MoviePlayer.h"
#include "client/WorldClient.h"
#include "core/TextManager.h"
#include "ui/I3DFigure.h"
#include "server/WorldAccess.h"
#include "ui/EditBox.h"
#include "ui/HotSpot.h"
#include "ui/I3DSurface.h"

#include "platform/TextContext.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace {

namespace tf = platform::textformat;

constexpr int32_t kTitleFont = 2;
constexpr uint32_t kTitleColour = 0x31B3FF;
constexpr uint32_t kBodyColour = 0xA7D7E4;
constexpr uint32_t kPanelColour = 0xA0000000u;
constexpr float kDepth = 3.0f;
constexpr float kBase = 100.0f;

// The text surface, in interface units.
constexpr CInterface3D::SRect kSurfaceRect{200, 50, 600, 500};
// Measure only, centred, word break.
constexpr uint32_t kMeasure = tf::kCalcRect | tf::kWordBreak | tf::kCenter;

// Button pictures in the "saveload" texture.
constexpr CInterface3D::SRect kOkPicture{81, 2, 155, 50};
constexpr CInterface3D::SRect kCancelPicture{160, 2, 234, 50};
constexpr CInterface3D::SRect kFramePicture{2, 254, 180, 249};
// Both button pictures measure 74 by 48 (155 - 81 and 234 - 160 across, 50 - 2 down), so a button
// is drawn at its picture's own size. Changing one without the other would stretch it.
constexpr int32_t kButtonWidth = 74;
constexpr int32_t kButtonHeight = 48;

CInterface3D::SRect Button(int32_t left, int32_t top) {
    return {left, top, left + kButtonWidth, top + kButtonHeight};
}

// A button left out of the layout keeps its default rectangle, which has to count as empty here
// for its picture and hot spot area to be skipped.
bool IsEmptyRect(const CInterface3D::SRect& rect) {
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

void SetQuad(CI3DFigure& figure, const CInterface3D::SRect& at, const CInterface3D::SRect& picture) {
    figure.SetQuadOver(kDepth, at, picture);
}

} // namespace

// Centres the text in a height of 490 and hangs the rest from its top. A title of 30 and a message
// of 60 give a top of (490 - 90) / 2 = 200, a panel from 200 to 350, a frame 5 units larger on
// each side, and buttons from 376 to 424, below the panel.
CMessageBoxScreen::SLayout CMessageBoxScreen::ComputeLayout(int32_t titleHeight, int32_t messageHeight, int32_t flags) {
    SLayout out;
    const int32_t height = titleHeight + messageHeight;
    const int32_t e = (490 - height) / 2;
    out.top = e;
    out.background = {200, e, 600, e + height + 60};
    out.frame = {195, e - 5, 605, e + height + 65};
    const int32_t buttonTop = e + height + 86;
    const bool ok = (flags & kFlagOk) != 0;
    const bool cancel = (flags & kFlagCancel) != 0;
    // Two buttons are centred on x 300 and 500 (263 + 37 and 463 + 37). A lone one at 363 is
    // centred on 400, like the panel.
    if (ok && cancel) {
        out.okButton = Button(263, buttonTop);
        out.cancelButton = Button(463, buttonTop);
    } else if (ok) {
        out.okButton = Button(363, buttonTop);
    } else {
        // A box without buttons would have no way out for the mouse: it shows Cancel.
        out.cancelButton = Button(363, buttonTop);
    }
    // The text surface starts at (200, 50), so its rectangles are shifted by that much from the
    // screen. With heights of 30 and 60 the message starts at 200 + 30 - 20 = 210 on the surface,
    // which is 260 on the screen, level with the top of the input line.
    out.titleText = {15, e - 35, 385, 450};
    out.messageText = {15, e + titleHeight - 20, 385, 450};
    out.inputLine = {215, e + titleHeight + 30, 585, e + height + 30};
    return out;
}

CMessageBoxScreen::CMessageBoxScreen(CInterface3D& root, std::string_view titleKey, std::string_view messageKey,
                                     int32_t code, int32_t boxFlags, int32_t format, CWorldClient& world)
    : CInterfaceScreen(root, world), resultCode(code), flags(boxFlags), textFormat(format) {
    title = LookUp(titleKey);
    // An input box asked for without a buffer edits a line nobody reads.
    if (!IsInputBox())
        message = LookUp(messageKey);
}

// The span does not own its characters. The caller's buffer has to outlive the box, since it is
// read at activation and written on OK.
CMessageBoxScreen::CMessageBoxScreen(CInterface3D& root, std::string_view titleKey, std::span<char> buffer,
                                     int32_t code, int32_t boxFlags, int32_t format, CWorldClient& world)
    : CInterfaceScreen(root, world), resultCode(code), flags(boxFlags | kFlagInput), textFormat(format),
      inputBuffer(buffer) {
    title = LookUp(titleKey);
}

CMessageBoxScreen::~CMessageBoxScreen() = default;

// The text starts out as the key, so without a text manager the key itself is returned.
std::string CMessageBoxScreen::LookUp(std::string_view textKey) const {
    std::string text(textKey);
    if (CTextManager* texts = GetResources().GetTexts())
        texts->GetString(std::string(textKey), text);
    return text;
}

int32_t CMessageBoxScreen::GetMessageFont() const {
    return resultCode == kResultQuitGame ? 1 : 2;
}

void CMessageBoxScreen::OnActivate() {
    AddTexture(kTexture, kTextureKind);
    const int32_t messageFont = GetMessageFont();

    CI3DSurface* surface = AddSurface(
        std::make_unique<CI3DSurface>(*interfaceRoot, kSurfaceRect.left, kSurfaceRect.top, kSurfaceRect.right,
                                      kSurfaceRect.bottom, CI3DSurface::kTransparent | CI3DSurface::kActive, true));
    surface->GetDC();
    // Measured at the same width of 370 units as the drawing below, so that lines break alike and
    // the heights fit what is drawn. This has to come before ComputeLayout, which needs both
    // heights.
    const int32_t titleHeight = surface->DrawText(title, {15, 0, 385, 200}, kTitleFont, kTitleColour, kMeasure, false);
    // An input box has no message to measure; the height of one letter in the message font serves
    // for its single line.
    const int32_t messageHeight =
        IsInputBox() ? interfaceRoot->GetTextExtent("A", messageFont).y
                     : surface->DrawText(message, {15, 0, 385, 400}, messageFont, kBodyColour, kMeasure, false);
    layout = ComputeLayout(titleHeight, messageHeight, flags);

    surface->DrawText(title, layout.titleText, kTitleFont, kTitleColour, tf::kCenter | tf::kWordBreak, true);
    if (IsInputBox()) {
        const SRect& line = layout.inputLine;
        editBox = &MakeControl<CEditBox>(*interfaceRoot, line.left, line.top, line.right, line.bottom, GetResources());
        // The length limit of the line is independent of the caller's buffer; the cut to the
        // buffer's size is made in Answer.
        editBox->SetStyle(CEditBox::kAllClasses, false, messageFont, kInputMaxLength, kBodyColour, kTitleColour);
        // The caller's text ends at its first zero or at the end of its buffer.
        const auto end = std::find(inputBuffer.begin(), inputBuffer.end(), '\0');
        editBox->SetText(std::string_view(inputBuffer.data(), static_cast<size_t>(end - inputBuffer.begin())));
    } else {
        // Word break is added whatever format the caller chose, because the height was measured
        // with wrapped lines.
        surface->DrawText(message, layout.messageText, messageFont, kBodyColour,
                          static_cast<uint32_t>(textFormat) | tf::kWordBreak, true);
    }
    surface->ReleaseDC();

    // The dark panel, untextured in its own colour.
    if (CI3DFigure* panel = AddFigure(nullptr)) {
        SetQuad(*panel, layout.background, {0, 0, 256, 256});
        panel->SetTexture(nullptr);
        panel->constantDiffuse = kPanelColour;
        panel->flags |= CFigure::FlagConstantColours;
    }
    if (CI3DFigure* frame = AddFigure(nullptr)) {
        const SRect& at = layout.frame;
        frame->SetFrame(kDepth, kBase, static_cast<float>(at.left), static_cast<float>(at.top),
                        static_cast<float>(at.right), static_cast<float>(at.bottom), 5.0f,
                        static_cast<float>(kFramePicture.left), static_cast<float>(kFramePicture.top),
                        static_cast<float>(kFramePicture.right), static_cast<float>(kFramePicture.bottom));
    }
    const std::pair<SRect, SRect> buttons[] = {{layout.okButton, kOkPicture}, {layout.cancelButton, kCancelPicture}};
    for (const auto& [at, picture] : buttons)
        if (!IsEmptyRect(at))
            if (CI3DFigure* button = AddFigure(nullptr))
                SetQuad(*button, at, picture);

    // Hot spot 0 is OK and 1 Cancel whichever buttons show; one not shown
    // stays empty and answers for no point.
    CHotSpot& ok = AddHotSpot();
    if (!IsEmptyRect(layout.okButton))
        ok.SetRect(layout.okButton.left, layout.okButton.top, layout.okButton.right, layout.okButton.bottom);
    ok.SetTooltip(kOkTooltip, 1, 0);
    // Cancel can be left out when it is not shown, as no later hot spot depends on its index. OK
    // cannot: Cancel would then move to index 0, and a click on it would count as OK.
    if (!IsEmptyRect(layout.cancelButton)) {
        CHotSpot& cancel = AddHotSpot();
        cancel.SetRect(layout.cancelButton.left, layout.cancelButton.top, layout.cancelButton.right,
                       layout.cancelButton.bottom);
        cancel.SetTooltip(kCancelTooltip, 1, 0);
    }
}

void CMessageBoxScreen::OnClose() {
    RemoveAllFigures();
    RemoveAllSurfaces();
}

// Common end of mouse and keyboard input. Index + 1 becomes the low bits of the result: with the
// code 0x7A0000, OK closes with 0x7A0001 and Cancel with 0x7A0002. A caller's code has to leave
// its two lowest bits clear, or they would mix with the answer.
void CMessageBoxScreen::Answer(int32_t index) {
    if (index == 0) {
        if (resultCode == kResultQuitGame) {
            // The end of the game: the exit movie, then the program ends; the box stays.
            PlayMovie(CWorldAccess::GetDataPath() + "Movies\\Exit.bik", false, true, true);
            RequestQuit(0);
            return;
        }
        interfaceRoot->PlayInterfaceSound(kOkSound, false);
        // The test for an empty buffer also protects the subtraction below, where a size of 0
        // minus 1 would wrap to a huge number. A buffer of 16 takes at most 15 bytes and the zero
        // after them.
        if (IsInputBox() && editBox != nullptr && !inputBuffer.empty()) {
            // Never more than the caller's buffer holds, and always terminated.
            const size_t count = std::min(editBox->text.size(), inputBuffer.size() - 1);
            std::memcpy(inputBuffer.data(), editBox->text.data(), count);
            inputBuffer[count] = '\0';
        }
    } else {
        interfaceRoot->PlayInterfaceSound(kCancelSound, false);
    }
    // Comes last, so that the text is already in the caller's buffer when the asking screen learns
    // the result.
    interfaceRoot->CloseTopScreen(resultCode | (index + 1));
}

void CMessageBoxScreen::OnLButtonDown(int32_t keys, int32_t x, int32_t y) {
    CInterfaceScreen::OnLButtonDown(keys, x, y);
    // The press answers, not the release. A point outside both buttons leaves the box open.
    const int32_t index = HotSpotAt(x, y);
    if (index == 0 || index == 1)
        Answer(index);
}

void CMessageBoxScreen::OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) {
    CInterfaceScreen::OnKeyDown(virtualKey, repeat, keyData);
    // The base class sees the key first, and a key it marks as handled does not answer the box.
    if (handled != 0)
        return;
    if (virtualKey == kKeyEnter)
        Answer(0);
    else if (virtualKey == kKeyEscape)
        Answer(1);
    else
        return;
    handled = 1;
}
