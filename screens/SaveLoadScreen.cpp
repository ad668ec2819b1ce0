/*
 * Runs the save and load screen: one list of slots, a picture and details of the selected one, and
 * an editable title when saving. ReadSlots fills the list, and the selection, the first visible
 * row and the typed name decide what DrawList and DrawPreview show, so code that changes them
 * redraws afterwards. Mouse and keys both end in PressOk, AskDelete or Cancel. Overwriting and
 * deleting first push a message box, and the work goes on in OnChildClosed when it is answered.
 * Opened from the menu, the screen first slides its model in and ignores input until that ends.
 */
#include "screens/SaveLoadScreen.h"

#include "app/LogChannel.h"
#include "client/WorldClient.h"
#include "core/Math.h"
#include "core/TextManager.h"
#include "models/Figure.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "render/Visualizator3D.h"
#include "screens/MessageBoxScreen.h"
#include "server/session/Game.h"
#include "server/WorldAccess.h"
#include "ui/CursorManager.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "ui/I3DSurface.h"
#include "ui/MenuModel.h"
#include "ui/ScrollBar.h"
#include "world/Object3D.h"

#include "platform/TextContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <numbers>

namespace {

namespace tf = platform::textformat;

constexpr int32_t kTextureKind = 3;
constexpr float kDepth = 3.0f;
constexpr float kBase = 100.0f;
constexpr int32_t kFont = 1;
constexpr uint32_t kBodyColour = 0xA7D7E4;
constexpr uint32_t kCaretColour = 0x31B3FF;
constexpr uint32_t kBackingColour = 0xA0000000u;
constexpr uint32_t kSelectionColour = 0xC8A06800u;
constexpr int32_t kRowHeight = 24;
constexpr int32_t kCursorWait = 3;
constexpr int32_t kCursorNormal = 0;

// Virtual keys.
constexpr int32_t kKeyBackspace = 8;
constexpr int32_t kKeyTab = 9;
constexpr int32_t kKeyEnter = 13;
constexpr int32_t kKeyEscape = 27;
constexpr int32_t kKeyPageUp = 33;
constexpr int32_t kKeyPageDown = 34;
constexpr int32_t kKeyEnd = 35;
constexpr int32_t kKeyHome = 36;
constexpr int32_t kKeyLeft = 37;
constexpr int32_t kKeyUp = 38;
constexpr int32_t kKeyRight = 39;
constexpr int32_t kKeyDown = 40;
constexpr int32_t kKeyDelete = 46;

using SRect = CInterface3D::SRect;

// A button's place on the screen and the part of the shared texture that shows it.
struct SButton {
    SRect at;
    SRect picture;
};
constexpr SButton kOkButton{{163, 526, 237, 574}, {81, 2, 155, 50}};
constexpr SButton kCancelButton{{563, 526, 637, 574}, {160, 2, 234, 50}};
constexpr SButton kDeleteButton{{363, 526, 437, 574}, {2, 2, 76, 50}};
constexpr int32_t kTooltipSave = 60100;
constexpr int32_t kTooltipLoad = 60101;
constexpr int32_t kTooltipDelete = 60102;
constexpr int32_t kTooltipCancel = 60103;

constexpr SRect kPreviewRect{410, 100, 700, 320};
// Top is 256 and bottom 64, so the quad reads the texture from row 256 back to row 64 and leaves
// the first 64 rows out.
constexpr SRect kPreviewPicture{0, 256, 256, 64};
// Row r lies kRowHeight * r below this one. The rectangle is exactly one row high, 132 - 108 = 24,
// so the rows touch without overlapping.
constexpr SRect kFirstRow{108, 108, 370, 132};
constexpr SRect kFramePicture{2, 254, 180, 249};
constexpr SRect kFrames[] = {{95, 95, 395, 505}, {405, 95, 705, 325}, {405, 335, 705, 505}};
// Each backing lies 5 units inside the frame of the same index: the first frame starts at 95 and
// its backing at 100. The second one is also the preview's rectangle.
constexpr SRect kBackings[] = {{100, 100, 390, 500}, {410, 100, 700, 320}, {410, 340, 700, 500}};
// Spans all three backings, so one surface holds both the list and the details. Text positions
// count from its corner: x 340 on the surface is 440 on the screen.
constexpr SRect kSurfaceRect{100, 100, 700, 500};
constexpr SRect kScrollRect{108, 108, 384, 492};

// The menu model: where it stands once it slid in, how far it slides.
constexpr float kModelX = 400.0f;
constexpr float kModelStartY = 700.0f;
constexpr float kModelDepth = 4.8f;
constexpr float kSaveRise = 80.0f;
constexpr float kLoadRise = 150.0f;

void SetQuad(CI3DFigure& figure, float depth, const SRect& at, const SRect& picture) {
    figure.SetQuadOver(depth, at, picture);
}

void Untextured(CI3DFigure& figure, uint32_t colour) {
    figure.SetUntextured(colour);
}

void ShowFigure(CI3DFigure* figure, bool show) {
    if (figure == nullptr)
        return;
    if (show)
        figure->flags &= ~CFigure::FlagHidden;
    else
        figure->flags |= CFigure::FlagHidden;
}

// Eases in and out over 0..1.
float Ease(float s) {
    // Two parabolas that meet at one half: 0.25 gives 0.125, 0.5 gives 0.5 and 0.75 gives 0.875.
    // The ends stay exactly 0 and 1, so the slide stops where Draw later holds the model.
    return s < 0.5f ? 2.0f * s * s : 1.0f - 2.0f * (1.0f - s) * (1.0f - s);
}

// The save date's column, right-aligned, and the room kept between it and a
// title that would run into it.
constexpr int32_t kDateLeft = 190;
constexpr int32_t kDateRight = 265;
constexpr int32_t kDateGap = 4;

// Local time as day/month and a 24-hour clock, without the year. A time that can't be converted
// gives an empty string, which DrawList treats like a slot with no date.
std::string FormatSaveTime(int32_t saveTime) {
    const std::time_t when = saveTime;
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr)
        return {};
    char text[32] = {};
    std::strftime(text, sizeof text, "%d/%m, %H:%M", &local);
    return text;
}

// Whole minutes of a game time in hours; times no clock shows count 0.
int32_t GameMinutes(float hours) {
    // The range is tested before the cast, because converting a NaN or a value too large for
    // int32_t is undefined. 2.0e9 lies just under the int32_t limit of 2147483647.
    const double minutes = static_cast<double>(hours) * 60.0;
    if (!std::isfinite(minutes) || minutes < 0.0 || minutes > 2.0e9)
        return 0;
    return static_cast<int32_t>(minutes);
}

} // namespace

CSaveLoadScreen::CSaveLoadScreen(CInterface3D& root, bool save, bool menu, CWorldClient& world)
    : CInterfaceScreen(root, world), saveMode(save ? 1 : 0), fromMenu(menu ? 1 : 0) {}

// The texture is held by a reference of this screen's own, so it is given back here as well as in
// OnClose.
CSaveLoadScreen::~CSaveLoadScreen() {
    ReleaseThumbnail();
}

std::string CSaveLoadScreen::Text(const std::string& textKey) const {
    // The key itself is the starting value, so without a text manager the key is what shows.
    std::string text = textKey;
    if (CTextManager* texts = GetResources().GetTexts())
        texts->GetString(textKey, text);
    return text;
}

// Seconds since the last frame. A frameSeconds function, when set, replaces the renderer's clock,
// whose milliseconds are divided by 1000.
double CSaveLoadScreen::FrameTime() const {
    if (frameSeconds)
        return frameSeconds();
    return static_cast<double>(GetVisualizator().GetFrameTime()) / 1000.0;
}

// Builds the screen's figures, hot spots and controls, then reads the slots and draws the first
// selection. ReadSlots has to follow the scroll bar, whose range it sets, and DrawList and
// DrawPreview need the selection to be settled.
void CSaveLoadScreen::OnActivate() {
    SetRect({0, 0, CInterface3D::kVirtualWidth, CInterface3D::kVirtualHeight});
    AddTexture(CMessageBoxScreen::kTexture, kTextureKind);
    previewTexture = CreateTexture(256, 256, CTextureManager::kKindBlank565);

    // The order here is shared with the tooltips below and must agree with kHotSpotOk,
    // kHotSpotCancel and kHotSpotDelete, by which a click is recognised.
    const SButton* buttons[] = {&kOkButton, &kCancelButton, &kDeleteButton};
    for (const SButton* button : buttons)
        if (CI3DFigure* figure = AddFigure(nullptr))
            SetQuad(*figure, kDepth, button->at, button->picture);
    const int32_t tooltips[] = {saveMode != 0 ? kTooltipSave : kTooltipLoad, kTooltipCancel, kTooltipDelete};
    for (size_t i = 0; i < 3; ++i) {
        CHotSpot& spot = AddHotSpot();
        spot.SetRect(buttons[i]->at.left, buttons[i]->at.top, buttons[i]->at.right, buttons[i]->at.bottom);
        spot.SetTooltip(tooltips[i], 1, 0);
    }

    // Starts hidden and without a texture; DrawPreview gives it one and shows it once there is a
    // picture for the selected slot.
    previewFigure = AddFigure(nullptr);
    if (previewFigure != nullptr) {
        SetQuad(*previewFigure, kDepth, kPreviewRect, kPreviewPicture);
        previewFigure->SetTexture(nullptr);
        ShowFigure(previewFigure, false);
    }
    selectionBar = AddFigure(nullptr);
    if (selectionBar != nullptr) {
        SetQuad(*selectionBar, kDepth, kFirstRow, {0, 0, 256, 256});
        Untextured(*selectionBar, kSelectionColour);
        ShowFigure(selectionBar, false);
    }
    for (const SRect& at : kFrames)
        if (CI3DFigure* frame = AddFigure(nullptr))
            frame->SetFrame(2.0f, kBase, static_cast<float>(at.left), static_cast<float>(at.top),
                            static_cast<float>(at.right), static_cast<float>(at.bottom), 5.0f,
                            static_cast<float>(kFramePicture.left), static_cast<float>(kFramePicture.top),
                            static_cast<float>(kFramePicture.right), static_cast<float>(kFramePicture.bottom));
    for (const SRect& at : kBackings)
        if (CI3DFigure* backing = AddFigure(nullptr)) {
            SetQuad(*backing, 5.0f, at, {0, 0, 256, 256});
            Untextured(*backing, kBackingColour);
        }

    // Added one after another from the top down, because the click handlers get the row by
    // subtracting kHotSpotFirstRow from the hot spot's number.
    for (int32_t r = 0; r < kRows; ++r)
        AddHotSpot().SetRect(kFirstRow.left, kFirstRow.top + kRowHeight * r, kFirstRow.right,
                             kFirstRow.bottom + kRowHeight * r);

    textSurface = AddSurface(std::make_unique<CI3DSurface>(*interfaceRoot, kSurfaceRect.left, kSurfaceRect.top,
                                                           kSurfaceRect.right, kSurfaceRect.bottom,
                                                           CI3DSurface::kTransparent | CI3DSurface::kActive, true));
    scrollBar = &MakeControl<CScrollBar>(*interfaceRoot, kScrollRect.left, kScrollRect.top, kScrollRect.right,
                                         kScrollRect.bottom, 3.0f, 0, 1.0f, GetResources());

    menuModel = &AddMenuModel();
    if (menuModel->Load(GetResources(), "unmoco1", "escMenu00", "escMenu00labels")) {
        if (CObject3D* object = menuModel->GetObject()) {
            // A quarter turn about the x axis. Both orientations are set, so the object doesn't
            // keep a world orientation that differs from its local one.
            object->localOrientation = CQuaternion::FromAxisAngle({1.0f, 0.0f, 0.0f}, std::numbers::pi_v<float> / 2);
            object->worldOrientation = object->localOrientation;
        }
    }
    menuModel->SetScreenPosition(kModelX, kModelStartY, kModelDepth);
    // Hide everything first, then show the one part and the one label that fit the mode; the other
    // order would hide them again.
    menuModel->ShowAllParts(false);
    menuModel->ShowPart(saveMode != 0 ? "save" : "load", true);
    menuModel->ShowPart(saveMode != 0 ? "savelabel" : "loadlabel", true);

    // Only a screen opened from the menu slides; otherwise the first Draw already puts the model
    // at its resting place.
    sliding = fromMenu != 0;
    slide = 0.0f;
    ReadSlots();
    if (saveMode != 0) {
        // In save mode entry 0 is the new save that ReadSlots puts in front, so pressing OK at
        // once never overwrites an older slot.
        selected = 0;
        if (!slots.empty())
            ResetTypedName();
    } else {
        // -1 means no selection. The methods that use the selected slot test for it, so an empty
        // list draws no details and OK does nothing.
        selected = slots.empty() ? -1 : 0;
        if (selected >= 0)
            ResetTypedName();
    }
    DrawList();
    DrawPreview();
}

void CSaveLoadScreen::OnClose() {
    ReleaseThumbnail();
}

// Clearing the pointer lets OnClose, the destructor and ReadSlots all call this without releasing
// the same reference twice.
void CSaveLoadScreen::ReleaseThumbnail() {
    if (thumbnailTexture != nullptr) {
        thumbnailTexture->Release();
        thumbnailTexture = nullptr;
    }
}

// Rebuilds the list from the stored slots and scrolls it to the top. It leaves the selection
// alone, so the caller must bring that back into range and redraw. In save mode it also puts an
// entry for the new save in front and turns the interface's thumbnail into a texture.
void CSaveLoadScreen::ReadSlots() {
    CTextManager* texts = GetResources().GetTexts();
    SSlotListing listing = saveslots::ListSlots(texts);
    slots = std::move(listing.slots);
    if (saveMode != 0) {
        // Kept beyond this call: SaveSelected writes these details into the chosen slot, whether
        // it is new or overwritten.
        newSave = saveslots::CurrentGameInfo();
        SSaveSlot fresh;
        // One above the largest number; past the numbers' bound, or should that
        // name be taken, the first free one, so a new save never replaces a slot.
        int32_t number = listing.largestNumber + 1;
        // With a largest number of 7 the new slot is save8. If the next number reaches
        // kNumberLimit, the search starts over at 1, and with save1 and save2 present it ends at
        // save3.
        if (number >= saveslots::kNumberLimit)
            number = 1;
        const auto taken = [&](int32_t n) {
            const std::string name = "save" + std::to_string(n);
            return std::any_of(slots.begin(), slots.end(), [&](const SSaveSlot& slot) { return slot.folder == name; });
        };
        // Ends because the list is finite, so some number is free. Folder names are compared
        // whole, which means a broken slot also keeps its name.
        while (taken(number))
            ++number;
        fresh.folder = "save" + std::to_string(number);
        fresh.gameTime = newSave.gameTime;
        fresh.zone = newSave.zone;
        fresh.island = newSave.island;
        fresh.title = saveslots::AutomaticTitle(fresh.folder, fresh.zone, texts);
        // Goes in only after the name search, which looks through the stored slots alone. From
        // here on index 0 is the new save and the stored slots start at 1.
        slots.insert(slots.begin(), std::move(fresh));

        ReleaseThumbnail();
        const std::vector<uint16_t>& thumbnail = interfaceRoot->GetSaveThumbnail();
        if (!thumbnail.empty()) {
            if (CTexture* texture = CreateTexture(256, 256, CTextureManager::kKindBlank565)) {
                // The screen's own reference is taken before RemoveTexture, so the texture
                // outlives its removal from the screen's set. ReleaseThumbnail gives this
                // reference back.
                ++texture->refCount;
                RemoveTexture(texture);
                thumbnailTexture = texture;
                std::vector<std::byte> bytes(saveslots::kShotBytes, std::byte{0});
                // Splits each 16-bit pixel low byte first, so 0x1234 becomes 0x34, 0x12. The loop
                // stops at the shorter of the two buffers: a small thumbnail leaves zeros at the
                // end and a large one is cut.
                for (size_t i = 0; i < thumbnail.size() && i * 2 + 1 < bytes.size(); ++i) {
                    bytes[i * 2] = static_cast<std::byte>(thumbnail[i] & 0xFF);
                    bytes[i * 2 + 1] = static_cast<std::byte>(thumbnail[i] >> 8);
                }
                platform::SLockedSurface locked;
                texture->LockSurface(locked);
                saveslots::CopyShotToRows(bytes, locked.bits, locked.pitch, locked.width, locked.height);
                texture->UnlockSurface();
            }
        }
    }
    // The range is the largest first row: ten slots more than kRows give 10, and a list that fits
    // gives 0.
    if (scrollBar != nullptr)
        scrollBar->SetRange(static_cast<int32_t>(slots.size()) > kRows ? static_cast<int32_t>(slots.size()) - kRows
                                                                       : 0);
    firstVisible = 0;
}

int CSaveLoadScreen::Draw(CVisualizator3D& renderer) {
    // During the slide only the model is drawn. The base class's Draw is skipped and the text
    // surface switched off, so neither list nor buttons show before they can be used.
    if (sliding) {
        if (textSurface != nullptr)
            textSurface->SetActive(false, false);
        const float rise = saveMode != 0 ? kSaveRise : kLoadRise;
        if (menuModel != nullptr) {
            // Saving lifts the model from 700 to 620 and loading to 550. A quarter of the way
            // through a save slide Ease gives 0.125, so it stands at 690.
            menuModel->SetScreenPosition(kModelX, kModelStartY - rise * Ease(slide), kModelDepth);
            menuModel->Draw(renderer);
        }
        return 1;
    }
    if (textSurface != nullptr)
        textSurface->SetActive(true, false);
    // Set on each frame, since a screen that never slid still has its model at the starting
    // height.
    if (menuModel != nullptr)
        menuModel->SetScreenPosition(kModelX, kModelStartY - (saveMode != 0 ? kSaveRise : kLoadRise), kModelDepth);
    return CInterfaceScreen::Draw(renderer);
}

void CSaveLoadScreen::Update() {
    CInterfaceScreen::Update();
    if (sliding) {
        // Progress is measured in time, not frames, so the slide takes kSlideSeconds at any frame
        // rate. A step past 1 is cut back to 1 before the slide ends.
        slide += static_cast<float>(FrameTime() / kSlideSeconds);
        if (slide > 1.0f) {
            slide = 1.0f;
            sliding = false;
        }
    }
    int32_t position = 0;
    // The list is redrawn only when the scroll bar hands over a position. Scrolling moves the view
    // alone; the selection and the typed name stay.
    if (scrollBar != nullptr && scrollBar->GetPosition(position)) {
        firstVisible = position;
        DrawList();
    }
}

// Titles can be changed only while saving, and not on a protected slot. DrawList uses the same
// test for the caret, so a caret shows only where typing works.
bool CSaveLoadScreen::CanEditSelected() const {
    return saveMode != 0 && selected >= 0 && selected < static_cast<int32_t>(slots.size()) &&
           !saveslots::IsProtectedSlot(slots[static_cast<size_t>(selected)].folder);
}

// Must succeed before a change to typedName. The first call after a selection empties the name, so
// typing replaces the old title: "Camp" followed by the key A gives "A". Later calls leave the
// text and caret alone.
bool CSaveLoadScreen::BeginEdit() {
    if (!CanEditSelected())
        return false;
    if (edited == 0) {
        edited = 1;
        typedName.clear();
        caret = 0;
    }
    return true;
}

// Drops what was typed and goes back to the slot's title. With edited at 0 DrawList shows the
// slot's own title; the copy in typedName serves to place the caret at its end.
void CSaveLoadScreen::ResetTypedName() {
    edited = 0;
    if (selected >= 0 && selected < static_cast<int32_t>(slots.size()))
        typedName = slots[static_cast<size_t>(selected)].title;
    else
        typedName.clear();
    caret = static_cast<int32_t>(typedName.size());
}

// Choosing the selected row again keeps the typed name. A double click depends on this: its first
// click selects, and the second must not discard the title.
void CSaveLoadScreen::Select(int32_t index) {
    if (index != selected) {
        selected = index;
        ResetTypedName();
    }
    DrawList();
    DrawPreview();
}

// Redraws the whole text surface: the visible rows, then the selected slot's details. The caret is
// brought into range first, so key handling may step one past either end and leave the correction
// to this call.
void CSaveLoadScreen::DrawList() {
    caret = std::clamp(caret, 0, static_cast<int32_t>(typedName.size()));
    // Hidden until the loop meets the selected row, so the bar disappears when that row is
    // scrolled out of view.
    ShowFigure(selectionBar, false);
    if (textSurface == nullptr)
        return;
    textSurface->Clear();
    const int32_t count = static_cast<int32_t>(slots.size());
    for (int32_t r = 0; r < kRows && firstVisible + r < count; ++r) {
        const int32_t index = firstVisible + r;
        const SSaveSlot& slot = slots[static_cast<size_t>(index)];
        const int32_t top = 11 + kRowHeight * r;
        const int32_t bottom = 32 + kRowHeight * r;
        const bool isSelected = index == selected;
        // The typed name shows only once editing has begun; an untouched slot keeps showing its
        // stored title.
        const std::string& title = isSelected && saveMode != 0 && edited != 0 ? typedName : slot.title;
        // The date keeps its right edge and is never cut: when it is wider than
        // its column it reaches into the title's, and the title ends before it.
        const std::string date = IsNewSave(index) ? std::string() : FormatSaveTime(slot.saveTime);
        // A date 60 wide starts at 190, and the title ends at 186. One 90 wide starts at 265 - 90
        // = 175, and the title ends at 171. With no date the title may run to 190.
        const int32_t dateLeft =
            date.empty() ? kDateRight : std::min(kDateLeft, kDateRight - interfaceRoot->GetTextExtent(date, kFont).x);
        textSurface->DrawText(title, {12, top, std::min(190, dateLeft - kDateGap), bottom}, kFont, kBodyColour,
                              tf::kNoPrefix, true);
        if (isSelected) {
            if (selectionBar != nullptr) {
                ShowFigure(selectionBar, true);
                // The position is the bar's centre: 239 and 120 are the middle of kFirstRow, and
                // each row adds 24.
                selectionBar->SetScreenPosition(239.0f, static_cast<float>(120 + kRowHeight * r), kDepth);
            }
            if (CanEditSelected()) {
                // The caret stands after the text to its left, measured in the font that draws the
                // title; 12 is the title's left edge. Its ends are converted to screen points
                // because it is filled through the device context, one pixel wide.
                const int32_t width =
                    interfaceRoot
                        ->GetTextExtent(std::string_view(typedName).substr(0, static_cast<size_t>(caret)), kFont)
                        .x;
                if (width < kMaxNameWidth) {
                    const CInterface3D::SPoint from = interfaceRoot->ToScreenPoint({12 + width, top});
                    const CInterface3D::SPoint to = interfaceRoot->ToScreenPoint({12 + width, bottom - 3});
                    if (platform::CTextContext* dc = textSurface->GetDC()) {
                        dc->FillRect({from.x, from.y, from.x + 1, to.y}, kCaretColour);
                        textSurface->ReleaseDC();
                    }
                }
            }
        }
        if (!date.empty())
            textSurface->DrawText(date, {dateLeft, top, kDateRight, bottom}, kFont, kBodyColour,
                                  tf::kRight | tf::kNoPrefix, true);
    }

    if (selected < 0 || selected >= count)
        return;
    const SSaveSlot& slot = slots[static_cast<size_t>(selected)];
    // A broken slot keeps its row in the list but gets no details, and DrawPreview shows no
    // picture for it.
    if (slot.broken != 0)
        return;
    CTextManager* texts = GetResources().GetTexts();
    const int32_t minutes = GameMinutes(slot.gameTime);
    char day[64] = {};
    // Days count from 1. A game time of 30.5 hours is 1830 minutes: 1830 / 1440 + 1 is day 2, and
    // the remaining 390 minutes are 6:30.
    std::snprintf(day, sizeof day, "  %d,  %d:%02d", minutes / 1440 + 1, (minutes % 1440) / 60, minutes % 60);
    const std::string lines[] = {saveslots::IslandTitle(slot.island, texts), saveslots::ZoneTitle(slot.zone, texts),
                                 Text("save_day") + day};
    for (int32_t i = 0; i < 3; ++i)
        textSurface->DrawText(lines[i], {340, 260 + kRowHeight * i, 590, 284 + kRowHeight * i}, kFont, kBodyColour,
                              tf::kNoPrefix, true);
    textSurface->DrawText(slot.folder, {340, 360, 580, 385}, kFont, kBodyColour, tf::kRight | tf::kNoPrefix, true);
}

void CSaveLoadScreen::DrawPreview() {
    // Hidden first, so each early return below leaves no picture of the slot selected before.
    ShowFigure(previewFigure, false);
    if (previewFigure == nullptr || selected < 0 || selected >= static_cast<int32_t>(slots.size()))
        return;
    const SSaveSlot& slot = slots[static_cast<size_t>(selected)];
    if (slot.broken != 0)
        return;
    // A stored slot's picture is read from its folder into the one shared preview texture. The new
    // save has no stored picture yet and shows the thumbnail texture instead.
    if (!IsNewSave(selected)) {
        if (previewTexture == nullptr)
            return;
        const std::optional<std::vector<std::byte>> shot = saveslots::ReadShot(slot.folder);
        if (!shot)
            return;
        platform::SLockedSurface locked;
        previewTexture->LockSurface(locked);
        saveslots::CopyShotToRows(*shot, locked.bits, locked.pitch, locked.width, locked.height);
        previewTexture->UnlockSurface();
        previewFigure->SetTexture(previewTexture);
        ShowFigure(previewFigure, true);
    } else if (thumbnailTexture != nullptr) {
        previewFigure->SetTexture(thumbnailTexture);
        ShowFigure(previewFigure, true);
    }
}

// Loading asks for the slot at once and refuses a broken one. Saving goes straight ahead for the
// new entry, but an existing slot waits for the overwrite question, and OnChildClosed then calls
// SaveSelected.
void CSaveLoadScreen::PressOk() {
    if (selected < 0 || selected >= static_cast<int32_t>(slots.size()))
        return;
    const SSaveSlot& slot = slots[static_cast<size_t>(selected)];
    if (saveMode == 0) {
        if (slot.broken != 0)
            return;
        interfaceRoot->ShowNotice(Text("notify_loading"));
        CWorldAccess::StopSounds(true);
        interfaceRoot->PlayInterfaceSound(kOkSound, false);
        GetGame().RequestLoad(slot.folder, false);
        return;
    }
    interfaceRoot->PlayInterfaceSound(kOkSound, false);
    if (IsNewSave(selected)) {
        SaveSelected();
        return;
    }
    interfaceRoot->PushScreen(
        std::make_unique<CMessageBoxScreen>(*interfaceRoot, "overwrite", "overwrite_msg", kAskOverwrite,
                                            CMessageBoxScreen::kFlagOk | CMessageBoxScreen::kFlagCancel,
                                            CMessageBoxScreen::kCentred, GetResources()),
        true, false);
}

// Writes the game into the selected slot, then its details and picture, and closes the screen. The
// details and picture come after SaveGame because that call replaces the folder and would take
// them with it.
void CSaveLoadScreen::SaveSelected() {
    if (selected < 0 || selected >= static_cast<int32_t>(slots.size()))
        return;
    // Tested before anything is written, so a full disc leaves the chosen slot as it was.
    if (!saveslots::HasRoomForSave()) {
        interfaceRoot->PushScreen(std::make_unique<CMessageBoxScreen>(
                                      *interfaceRoot, "no_disc_space", "no_disc_space_msg", kAskNoRoom,
                                      CMessageBoxScreen::kFlagOk, CMessageBoxScreen::kCentred, GetResources()),
                                  true, false);
        return;
    }
    const SSaveSlot slot = slots[static_cast<size_t>(selected)];
    interfaceRoot->ShowNotice(Text("notify_saving"));
    GetCursorManager().SelectCursor(kCursorWait);
    // The game replaces the whole folder: an old picture is kept by hand when there is no new one.
    std::optional<std::vector<std::byte>> oldShot;
    if (thumbnailTexture == nullptr && !IsNewSave(selected))
        oldShot = saveslots::ReadShot(slot.folder);

    if (GetGame().SaveGame(slot.folder) != 0) {
        // Starts from the running game's details, so an overwritten slot gets the current zone and
        // game time; only the save time and the title are filled in here.
        SSaveInfo info = newSave;
        info.saveTime = static_cast<int32_t>(std::time(nullptr));
        // A typed name wins, even an empty one. Without typing, an intact slot keeps its title,
        // while a new or broken one is stored with an empty title.
        if (edited != 0)
            info.title = typedName;
        else if (!IsNewSave(selected) && slot.broken == 0)
            info.title = slot.title;
        else
            info.title.clear();
        // A failure here is only logged; the game itself is already saved, and the picture is
        // still written.
        if (!saveslots::WriteSaveInfo(slot.folder, info))
            Log(ELogChannel::Console) << "Can't write " << saveslots::kInfoFile << " of save \"" << slot.folder << "\""
                                      << std::endl;

        if (thumbnailTexture != nullptr) {
            std::vector<std::byte> bytes(saveslots::kShotBytes, std::byte{0});
            platform::SLockedSurface locked;
            thumbnailTexture->LockSurface(locked);
            if (locked.bits != nullptr && locked.pitch > 0) {
                // A locked row may be longer or shorter than a stored one, so each row is copied
                // by itself: the source advances by the pitch, the target by kShotRowBytes. Taking
                // the smaller size keeps both sides within their buffers.
                const size_t rowBytes = std::min<size_t>(saveslots::kShotRowBytes, static_cast<size_t>(locked.pitch));
                const uint32_t rows = std::min<uint32_t>(locked.height, saveslots::kShotHeight);
                for (uint32_t row = 0; row < rows; ++row)
                    std::memcpy(bytes.data() + row * saveslots::kShotRowBytes,
                                locked.bits + static_cast<size_t>(row) * static_cast<size_t>(locked.pitch), rowBytes);
            }
            thumbnailTexture->UnlockSurface();
            saveslots::WriteShotBytes(slot.folder, bytes);
        } else if (oldShot) {
            saveslots::WriteShotBytes(slot.folder, *oldShot);
        }
    }
    GetCursorManager().SelectCursor(kCursorNormal);
    interfaceRoot->CloseTopScreen(kResultSaved);
}

// The new save has no folder yet, so there is nothing to delete and no question is asked.
void CSaveLoadScreen::AskDelete() {
    if (selected < 0 || selected >= static_cast<int32_t>(slots.size()) || IsNewSave(selected))
        return;
    interfaceRoot->PlayInterfaceSound(kDeleteSound, false);
    interfaceRoot->PushScreen(
        std::make_unique<CMessageBoxScreen>(*interfaceRoot, "delete", "delete_msg", kAskDelete,
                                            CMessageBoxScreen::kFlagOk | CMessageBoxScreen::kFlagCancel,
                                            CMessageBoxScreen::kCentred, GetResources()),
        true, false);
}

// Runs after the question is answered and tests the selection again for itself. ReadSlots rebuilds
// the list, in save mode with a newly numbered entry in front.
void CSaveLoadScreen::DeleteSelected() {
    if (selected < 0 || selected >= static_cast<int32_t>(slots.size()) || IsNewSave(selected))
        return;
    saveslots::DeleteSlot(slots[static_cast<size_t>(selected)].folder);
    ReadSlots();
    // The next slot moves up into the selection. Deleting the last of three stored slots while
    // loading turns index 2 into 1; deleting the only one gives -1, no selection.
    selected = std::min(selected, static_cast<int32_t>(slots.size()) - 1);
    ResetTypedName();
    DrawList();
    DrawPreview();
}

void CSaveLoadScreen::Cancel() {
    interfaceRoot->PlayInterfaceSound(kCancelSound, false);
    interfaceRoot->CloseTopScreen(kResultCancelled);
}

// Each code joins the question's number with kResultOk, so one handler serves all the message
// boxes. Other codes change nothing here, and a refused question leaves the selection and the
// typed name in place.
void CSaveLoadScreen::OnChildClosed(int32_t resultCode) {
    if (resultCode == (kAskOverwrite | kResultOk))
        SaveSelected();
    else if (resultCode == (kAskNoRoom | kResultOk))
        interfaceRoot->CloseTopScreen(kResultSaved);
    else if (resultCode == (kAskDelete | kResultOk))
        DeleteSelected();
}

void CSaveLoadScreen::OnLButtonDown(int32_t keys, int32_t x, int32_t y) {
    if (sliding)
        return;
    CInterfaceScreen::OnLButtonDown(keys, x, y);
    const int32_t spot = HotSpotAt(x, y);
    if (spot == kHotSpotOk) {
        PressOk();
    } else if (spot == kHotSpotCancel) {
        Cancel();
    } else if (spot == kHotSpotDelete) {
        AskDelete();
    } else if (spot >= kHotSpotFirstRow && spot < kHotSpotFirstRow + kRows) {
        // With the list scrolled to 3, a click on the third row gives index 3 + 2 = 5. Rows below
        // the end of a short list fall outside the slots and are ignored.
        const int32_t index = firstVisible + spot - kHotSpotFirstRow;
        if (index < static_cast<int32_t>(slots.size())) {
            interfaceRoot->PlayInterfaceSound(kSelectSound, false);
            Select(index);
        }
    }
}

void CSaveLoadScreen::OnLButtonDblClk(int32_t keys, int32_t x, int32_t y) {
    if (sliding)
        return;
    CInterfaceScreen::OnLButtonDblClk(keys, x, y);
    const int32_t spot = HotSpotAt(x, y);
    if (spot < kHotSpotFirstRow || spot >= kHotSpotFirstRow + kRows)
        return;
    const int32_t index = firstVisible + spot - kHotSpotFirstRow;
    if (index >= static_cast<int32_t>(slots.size()))
        return;
    Select(index);
    // Same path as the OK button, so a double click on an existing slot still asks before
    // overwriting.
    PressOk();
}

// Enter, Escape and the keys that move the selection work in both modes. The editing keys come
// last and need a title that can be edited. Keys the base class has already handled are left
// alone.
void CSaveLoadScreen::OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) {
    if (sliding)
        return;
    CInterfaceScreen::OnKeyDown(virtualKey, repeat, keyData);
    if (handled != 0)
        return;
    int32_t step = 0;
    switch (virtualKey) {
    case kKeyEnter:
        handled = 1;
        PressOk();
        return;
    case kKeyEscape:
        handled = 1;
        Cancel();
        return;
    case kKeyUp:
        step = -1;
        break;
    case kKeyDown:
        step = 1;
        break;
    case kKeyPageUp:
        step = -kRows;
        break;
    case kKeyPageDown:
        step = kRows;
        break;
    default:
        break;
    }
    if (step != 0) {
        handled = 1;
        interfaceRoot->PlayInterfaceSound(kSelectSound, false);
        const int32_t count = static_cast<int32_t>(slots.size());
        if (count == 0)
            return;
        // Steps stop at the ends of the list and don't wrap. Page Up from index 2 lands on 0 when
        // a page is longer than two rows.
        selected = std::clamp(selected + step, 0, count - 1);
        // Scrolls just far enough to show the selection: one above the view becomes the first row,
        // one below it the last.
        if (selected < firstVisible)
            firstVisible = selected;
        else if (selected >= firstVisible + kRows)
            firstVisible = selected - kRows + 1;
        // The bar is told of the new first row, so its position agrees with a list that was
        // scrolled by keys.
        if (scrollBar != nullptr)
            scrollBar->SetPosition(firstVisible);
        ResetTypedName();
        DrawList();
        DrawPreview();
        return;
    }

    const bool editingKey = virtualKey == kKeyBackspace || virtualKey == kKeyDelete || virtualKey == kKeyHome ||
                            virtualKey == kKeyEnd || virtualKey == kKeyLeft || virtualKey == kKeyRight;
    // On an untouched title the first editing key empties the name through BeginEdit, so Backspace
    // then clears it whole instead of removing one letter.
    if (!editingKey || !BeginEdit())
        return;
    const int32_t length = static_cast<int32_t>(typedName.size());
    caret = std::clamp(caret, 0, length);
    switch (virtualKey) {
    case kKeyBackspace:
        if (caret > 0) {
            typedName.erase(static_cast<size_t>(caret - 1), 1);
            --caret;
        }
        break;
    case kKeyDelete:
        if (caret < length)
            typedName.erase(static_cast<size_t>(caret), 1);
        break;
    case kKeyHome:
        caret = 0;
        break;
    case kKeyEnd:
        caret = length;
        break;
    case kKeyLeft:
        // Neither this step nor the one to the right checks the ends; DrawList below clamps the
        // caret.
        --caret;
        break;
    case kKeyRight:
        ++caret;
        break;
    default:
        break;
    }
    DrawList();
    handled = 1;
}

void CSaveLoadScreen::OnChar(int32_t character, int32_t repeat, int32_t keyData) {
    if (sliding)
        return;
    CInterfaceScreen::OnChar(character, repeat, keyData);
    if (handled != 0 || saveMode == 0)
        return;
    // These keys also arrive as characters, but OnKeyDown deals with them.
    if (character == kKeyBackspace || character == kKeyTab || character == kKeyEnter || character == kKeyEscape)
        return;
    // Control bytes would end or break the stored title.
    if (character < 0x20 || character > 0xFF || interfaceRoot->IsCtrlDown())
        return;
    if (!BeginEdit())
        return;
    handled = 1;
    // Inserting past the end of a std::string throws, so the caret is brought into range first.
    caret = std::clamp(caret, 0, static_cast<int32_t>(typedName.size()));
    if (static_cast<int32_t>(typedName.size()) < kMaxNameLength) {
        // The longer name is tried on a copy. If it would be too wide on the screen, the name and
        // the caret stay as they were; the length and the width limit both have to hold.
        std::string candidate = typedName;
        candidate.insert(static_cast<size_t>(caret), 1, static_cast<char>(character));
        if (interfaceRoot->GetTextExtent(candidate, kFont).x < kMaxNameWidth) {
            typedName = std::move(candidate);
            ++caret;
        }
    }
    DrawList();
}
