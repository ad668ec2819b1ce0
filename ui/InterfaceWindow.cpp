/*
 * Holds the parts of one interface element, draws and blits them, and tests points against them.
 * Textures and figures are counted: adding one takes a reference that removal or the destructor
 * gives back. Surfaces, hot spots and menu models are owned outright and are deleted with their
 * list entry. A figure is given the first texture in the list at the moment it is added, so
 * textures go in before figures. Mouse points arrive in screen pixels and pass through the root's
 * ToVirtualPoint before they are compared with the rectangle or a hot spot.
 */
#include "ui/InterfaceWindow.h"

#include "client/WorldClient.h"
#include "models/Figure.h"
#include "models/FigureManager.h"
#include "render/GraphicsLib2D.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MmpImage.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "ui/I3DSurface.h"
#include "ui/MenuModel.h"
#include "ui/ToolTip.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// A registered material of the window's kind in one colour, held once; null
// while the client world has no material manager.
CMaterial* MakeMaterial(CWorldClient& world, float level) {
    CMaterialManager* manager = world.GetMaterials();
    if (manager == nullptr)
        return nullptr;
    CMaterial* material = manager->CreateMaterial(CInterfaceWindow::kMaterialKind);
    if (material == nullptr)
        return nullptr;
    manager->FillMaterial(material, CInterfaceWindow::kMaterialKind);
    // Only the three colour components change; the fourth keeps what FillMaterial gave it.
    for (size_t i = 0; i < 3; ++i)
        material->material.diffuse[i] = level;
    // This is the window's own reference, given back in the destructor.
    ++material->refCount;
    return material;
}

// The largest picture side LoadImageToTexture decodes.
constexpr int32_t kMaxImageSide = 4096;
// In 1-5-5-5 this is the alpha bit plus all fifteen colour bits.
constexpr uint16_t kOpaqueWhite = 0xFFFF;

// A8R8G8B8 to A1R5G5B5: the alpha bit is the alpha byte's top bit.
uint16_t To1555(uint32_t argb) {
    // Each colour keeps its top five bits. For example 0xFF8040C0 gives alpha 0x8000, red 0x4000,
    // green 0x0100 and blue 0x0018, together 0xC118.
    return static_cast<uint16_t>(((argb >> 16) & 0x8000u) | ((argb >> 9) & 0x7C00u) | ((argb >> 6) & 0x03E0u) |
                                 ((argb >> 3) & 0x001Fu));
}

// Lets the removal methods ignore an index outside the list, including -1 and any index into an
// empty list.
template <class T> bool ValidIndex(const std::vector<T>& list, int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < list.size();
}

} // namespace

CInterfaceWindow::CInterfaceWindow(CInterface3D& root, CWorldClient& world) : CInputHandler(&root), resources(&world) {
    figureMaterial = MakeMaterial(world, 0.0f);
    secondMaterial = MakeMaterial(world, 1.0f);
    // Not virtual here: a derived window is not built yet.
    CInterfaceWindow::SetActive(true);
}

CInterfaceWindow::~CInterfaceWindow() {
    // A deleted control must not keep the mouse.
    if (interfaceRoot != nullptr && interfaceRoot->GetCapturedHandler() == this)
        interfaceRoot->SetCapturedHandler(nullptr);
    CBaseObject::ReleaseAndClear(figureMaterial);
    CBaseObject::ReleaseAndClear(secondMaterial);
    CBaseObject::ReleaseAndClear(heldObject);
    // The figures go before the textures, since they were handed texture pointers from this
    // window's list.
    RemoveAllFigures();
    surfaces.clear();
    hotSpots.clear();
    RemoveAllTextures();
    menuModels.clear();
}

// The two directions are not symmetric: switching off touches every surface, switching on only
// those flagged active, so an unflagged surface stays non-resident afterwards.
void CInterfaceWindow::SetActive(bool active) {
    for (const auto& surface : surfaces) {
        if (!active)
            surface->SetResident(false);
        else if ((surface->GetFlags() & CI3DSurface::kActive) != 0)
            surface->SetResident(true);
    }
}

// The spot is an index as HotSpotAt returns it, so 0 is a real spot and -1 means the press hit
// nothing.
bool CInterfaceWindow::TakeMouseOnSpot(int32_t spot) {
    if (spot < 0)
        return false;
    handled = 1;
    GetInterface()->SetCapturedHandler(this);
    return true;
}

bool CInterfaceWindow::ReleaseMouse() {
    if (GetInterface()->GetCapturedHandler() != this)
        return false;
    GetInterface()->SetCapturedHandler(nullptr);
    return true;
}

int32_t CInterfaceWindow::ReleaseMouseOnSpot(int32_t spot) {
    // ReleaseMouse has to be tested first: it gives up the capture even when the release lands off
    // every spot. With the tests swapped, a release at -1 would leave the mouse captured by this
    // window.
    if (!ReleaseMouse() || spot < 0)
        return -1;
    handled = 1;
    return spot;
}

int CInterfaceWindow::Draw(CVisualizator3D& renderer) {
    for (CI3DFigure* figure : figures)
        figure->Draw(renderer);
    for (const auto& model : menuModels)
        model->Draw(renderer);
    return 1;
}

CInterface3D::SPoint CInterfaceWindow::TooltipPointer() {
    // The root's last mouse input carries the pointer; between mouse inputs
    // the last one seen stands.
    const CInterface3D::SInput& input = interfaceRoot->GetLastInput();
    // Press, release, move and double-click inputs carry x and y in b and c; a wheel input carries
    // them one field later, in c and d. Any other input, such as a key, leaves lastPointer as it
    // was.
    switch (input.kind) {
    case CInterface3D::EInput::MouseMove:
    case CInterface3D::EInput::LButtonDown:
    case CInterface3D::EInput::LButtonUp:
    case CInterface3D::EInput::LButtonDblClk:
    case CInterface3D::EInput::RButtonDown:
    case CInterface3D::EInput::RButtonUp:
    case CInterface3D::EInput::RButtonDblClk:
        lastPointer = {input.b, input.c};
        break;
    case CInterface3D::EInput::MouseWheel:
        lastPointer = {input.c, input.d};
        break;
    default:
        break;
    }
    // The stored point stays in screen pixels and is converted on each call, so it follows the
    // root's current mapping.
    return interfaceRoot->ToVirtualPoint(lastPointer);
}

void CInterfaceWindow::StepTooltips() {
    if (interfaceRoot == nullptr)
        return;
    const CInterface3D::SPoint point = TooltipPointer();
    for (const auto& spot : hotSpots) {
        CTooltip* tooltip = spot->GetTooltip();
        if (tooltip == nullptr)
            continue;
        const int32_t state = tooltip->GetState();
        const bool waitingOrIdle = state == CTooltip::kIdle || state == CTooltip::kWaiting;
        // Under the pointer only an idle or waiting tooltip is set to waiting, so one already
        // further along is not sent back. Away from the pointer only a tooltip past waiting is set
        // to closing.
        if (spot->Contains(point.x, point.y)) {
            if (waitingOrIdle)
                tooltip->SetState(CTooltip::kWaiting);
        } else if (!waitingOrIdle) {
            tooltip->SetState(CTooltip::kClosing);
        }
        // The step is taken after the state change, so a new state takes effect in the same pass.
        tooltip->Tick(point.x, point.y);
    }
}

void CInterfaceWindow::UpdateTooltips(int32_t /*value*/) {
    StepTooltips();
}

// Surfaces are blitted in the order they were added, so a later one covers an earlier one where
// they overlap.
void CInterfaceWindow::BlitSurfaces() {
    for (const auto& surface : surfaces)
        if ((surface->GetFlags() & CI3DSurface::kActive) != 0)
            surface->Blit();
}

void CInterfaceWindow::DrawTooltips() {
    StepTooltips();
    for (const auto& spot : hotSpots)
        if (CTooltip* tooltip = spot->GetTooltip())
            tooltip->BlitSurfaces();
}

CTexture* CInterfaceWindow::AttachTexture(CTexture* texture) {
    if (texture == nullptr)
        return nullptr;
    ++texture->refCount;
    // The list is not checked for duplicates: a texture attached twice has two entries and two
    // references, each removed separately.
    textures.push_back(texture);
    return texture;
}

CTexture* CInterfaceWindow::AddTexture(const std::string& name, int32_t textureKind, const char* /*secondName*/) {
    CTextureManager* manager = resources->GetTextures();
    if (manager == nullptr)
        return nullptr;
    CTexture* texture = manager->GetTexture(textureKind, name);
    if (texture == nullptr)
        return nullptr;
    // Held before the load, so a refused load gives the texture back to the manager.
    ++texture->refCount;
    if (manager->LoadTexture(texture) == 0) {
        texture->Release();
        return nullptr;
    }
    // The reference taken before the load already belongs to this list entry; going through
    // AttachTexture here would count it twice.
    textures.push_back(texture);
    return texture;
}

CTexture* CInterfaceWindow::CreateTexture(uint32_t width, uint32_t height, int32_t textureKind) {
    CTextureManager* manager = resources->GetTextures();
    if (manager == nullptr)
        return nullptr;
    CTexture* texture = manager->CreateBlankTexture(width, height, textureKind);
    if (texture == nullptr)
        return nullptr;
    texture->flags |= kMadeTextureFlag;
    // No reference has been taken yet, so AttachTexture takes the only one for this entry.
    return AttachTexture(texture);
}

void CInterfaceWindow::RemoveTexture(CTexture* texture) {
    // Only the first matching entry goes; null or a foreign texture matches nothing and is
    // ignored.
    const auto it = std::find(textures.begin(), textures.end(), texture);
    if (it != textures.end())
        RemoveTextureAt(static_cast<int32_t>(it - textures.begin()));
}

void CInterfaceWindow::RemoveTextureAt(int32_t index) {
    if (!ValidIndex(textures, index))
        return;
    CTexture* texture = textures[static_cast<size_t>(index)];
    // The entry leaves the list before the release, because the release may delete the texture and
    // the list must not keep a dead pointer.
    textures.erase(textures.begin() + index);
    texture->Release();
}

void CInterfaceWindow::RemoveAllTextures() {
    while (!textures.empty())
        RemoveTextureAt(static_cast<int32_t>(textures.size()) - 1);
}

bool CInterfaceWindow::LoadImageToTexture(CTexture* texture, const std::string& name, int32_t imageWidth,
                                          int32_t imageHeight, int32_t copyWidth, int32_t copyHeight, int32_t x,
                                          int32_t y) {
    CTextureManager* manager = resources->GetTextures();
    if (texture == nullptr || manager == nullptr)
        return false;
    // Clamping turns a negative side into 0, an empty picture, and bounds the buffer at 4096 x
    // 4096 pixels of four bytes, which is 64 MB.
    const int32_t pictureWidth = std::clamp(imageWidth, 0, kMaxImageSide);
    const int32_t pictureHeight = std::clamp(imageHeight, 0, kMaxImageSide);
    std::vector<uint32_t> picture(static_cast<size_t>(pictureWidth) * static_cast<size_t>(pictureHeight), 0);

    const std::string entry = name + ".mmp";
    uint32_t size = 0;
    // The parsed image is decoded while the file is still open, and the file is closed whether or
    // not parsing succeeded.
    const std::byte* data = manager->OpenFile(entry, &size);
    bool found = false;
    if (data != nullptr) {
        // A damaged image counts as a missing one.
        const std::optional<CMmpImage> image = CMmpImage::TryParse({data, size}, entry);
        if (image) {
            GetGraphicsProcessor().DecodePicture(picture, image->PixelData(), static_cast<uint32_t>(picture.size()),
                                                 image->Header().tag == mmp::kTagPnt3);
            found = true;
        }
        manager->CloseFile(data);
    }

    platform::SLockedSurface locked;
    texture->LockSurface(locked);
    int64_t copied = 0;
    // A texture that is not 16 bits deep, or whose lock gave no memory, is left unwritten; copied
    // then stays 0 and the result is false.
    if (texture->pixelFormat.bitCount == 16 && locked.bits != nullptr) {
        // Only what lies in the texture, and in the picture when there is one.
        const int64_t columns = std::min<int64_t>(copyWidth, found ? pictureWidth : copyWidth);
        const int64_t rows = std::min<int64_t>(copyHeight, found ? pictureHeight : copyHeight);
        for (int64_t row = 0; row < rows; ++row) {
            // The sum is made in 64 bits, so a large offset cannot overflow. Texels outside are
            // skipped one by one: with x = -2, columns 0 and 1 are dropped and column 2 lands on
            // texel 0.
            const int64_t ty = static_cast<int64_t>(y) + row;
            if (ty < 0 || ty >= static_cast<int64_t>(locked.height))
                continue;
            for (int64_t column = 0; column < columns; ++column) {
                const int64_t tx = static_cast<int64_t>(x) + column;
                if (tx < 0 || tx >= static_cast<int64_t>(locked.width))
                    continue;
                const uint16_t pixel =
                    found ? To1555(picture[static_cast<size_t>(row * pictureWidth + column)]) : kOpaqueWhite;
                // The pitch counts bytes per texture row and may exceed width times 2, so the row
                // offset uses it and only the column is scaled by the two-byte texel.
                std::memcpy(locked.bits + ty * locked.pitch + tx * 2, &pixel, sizeof pixel);
                ++copied;
            }
        }
    }
    texture->UnlockSurface();
    // A picture that landed nowhere (a texture it cannot be written into, a
    // block outside the texture) is not loaded: callers fall back on another.
    return found && copied > 0;
}

CI3DFigure* CInterfaceWindow::AddFigure(const char* name) {
    CFigureManager* manager = resources->GetFigureManager();
    if (manager == nullptr)
        return nullptr;
    auto* figure = CreateI3DFigure(*manager, name != nullptr ? name : "");
    if (figure == nullptr)
        return nullptr;
    // A figure already in the list gets no second entry or reference, but its material and texture
    // are set again below.
    if (std::find(figures.begin(), figures.end(), figure) == figures.end()) {
        ++figure->refCount;
        figures.push_back(figure);
    }
    figure->SetMaterial(figureMaterial);
    figure->SetTexture(textures.empty() ? nullptr : textures.front());
    return figure;
}

// Every check that can fail comes before the first change, so a null result leaves the old figure
// listed and held.
CI3DFigure* CInterfaceWindow::ReplaceFigure(CI3DFigure* oldFigure, const std::string& name) {
    const auto it = std::find(figures.begin(), figures.end(), oldFigure);
    if (it == figures.end())
        return nullptr;
    CFigureManager* manager = resources->GetFigureManager();
    if (manager == nullptr)
        return nullptr;
    auto* figure = CreateI3DFigure(*manager, name);
    if (figure == nullptr)
        return nullptr;
    // The new figure takes over the old one's slot, which keeps the drawing order, and this
    // reference replaces the one released below.
    ++figure->refCount;
    figure->SetMaterial(figureMaterial);
    figure->SetTexture(oldFigure->GetTexture());
    figure->localPosition = oldFigure->localPosition;
    figure->worldPosition = oldFigure->worldPosition;
    figure->localOrientation = oldFigure->localOrientation;
    figure->worldOrientation = oldFigure->worldOrientation;
    figure->textureOffsetU = oldFigure->textureOffsetU;
    figure->textureOffsetV = oldFigure->textureOffsetV;
    figure->SetScale(oldFigure->GetScale());
    *it = figure;
    // Released last, because its texture, placement and scale are read up to here and this may
    // delete it.
    oldFigure->Release();
    return figure;
}

int CInterfaceWindow::RemoveFigure(CI3DFigure* figure) {
    const auto it = std::find(figures.begin(), figures.end(), figure);
    if (it == figures.end())
        return 0;
    RemoveFigureAt(static_cast<int32_t>(it - figures.begin()));
    return 1;
}

void CInterfaceWindow::RemoveFigureAt(int32_t index) {
    if (!ValidIndex(figures, index))
        return;
    CI3DFigure* figure = figures[static_cast<size_t>(index)];
    figures.erase(figures.begin() + index);
    figure->Release();
}

void CInterfaceWindow::RemoveAllFigures() {
    // Removing from the back means no remaining entry has to be shifted.
    while (!figures.empty())
        RemoveFigureAt(static_cast<int32_t>(figures.size()) - 1);
}

CI3DSurface* CInterfaceWindow::AddSurface(std::unique_ptr<CI3DSurface> surface) {
    if (!surface)
        return nullptr;
    surfaces.push_back(std::move(surface));
    // The pointer is for use only; it stays good while the list grows, since the list moves its
    // owners and not the surfaces, and ends when the surface is removed.
    return surfaces.back().get();
}

void CInterfaceWindow::RemoveSurfaceAt(int32_t index) {
    if (ValidIndex(surfaces, index))
        surfaces.erase(surfaces.begin() + index);
}

void CInterfaceWindow::RemoveAllSurfaces() {
    surfaces.clear();
}

CHotSpot& CInterfaceWindow::AddHotSpot() {
    // The spot's index is its place in the list, so removing an earlier spot shifts the indices of
    // those after it.
    hotSpots.push_back(std::make_unique<CHotSpot>(interfaceRoot));
    return *hotSpots.back();
}

void CInterfaceWindow::RemoveHotSpot(int32_t index) {
    if (ValidIndex(hotSpots, index))
        hotSpots.erase(hotSpots.begin() + index);
}

void CInterfaceWindow::RemoveAllHotSpots() {
    hotSpots.clear();
}

int32_t CInterfaceWindow::HotSpotAt(int32_t x, int32_t y) const {
    // The point is converted once, then tested in list order: where spots overlap, the one added
    // first wins.
    const CInterface3D::SPoint point = interfaceRoot->ToVirtualPoint({x, y});
    for (size_t i = 0; i < hotSpots.size(); ++i)
        if (hotSpots[i]->Contains(point.x, point.y))
            return static_cast<int32_t>(i);
    return -1;
}

CMenuModel& CInterfaceWindow::AddMenuModel() {
    menuModels.push_back(std::make_unique<CMenuModel>());
    return *menuModels.back();
}

bool CInterfaceWindow::ContainsPoint(int32_t x, int32_t y) const {
    const CInterface3D::SPoint point = interfaceRoot->ToVirtualPoint({x, y});
    // Left and top are inside, right and bottom outside: with left 100 and right 200, x from 100
    // to 199 counts. Neighbours sharing an edge therefore do not both claim it, and an empty
    // rectangle contains nothing.
    return point.x >= rect.left && point.y >= rect.top && point.x < rect.right && point.y < rect.bottom;
}

void CInterfaceWindow::Show(bool show, bool alsoActivate) {
    visible = show ? 1 : 0;
    // Without this the surfaces keep their present residency, even when the window is hidden. The
    // call is virtual, so a derived window's own SetActive runs.
    if (alsoActivate)
        SetActive(show);
}

void CInterfaceWindow::SetHeldObject(CBaseObject* object) {
    // Setting the same object again changes nothing, its count included.
    if (object == heldObject)
        return;
    // The new object is counted before the old one is released, so it survives even if the old one
    // held the last reference to it. Null simply drops the old object.
    if (object != nullptr)
        ++object->refCount;
    CBaseObject::ReleaseAndClear(heldObject);
    heldObject = object;
}
