#pragma once

// CInterfaceWindow: the base of every interface element, from a single
// control to a panel and, through CInterfaceScreen, every screen. A window is
// a positioned object (at the origin, unturned) and an input handler; its
// rectangle in 800 x 600 interface coordinates routes the mouse to it.
//
// It owns what it shows: the interface figures drawn in the 3D pass (in the
// order they were added, then its menu models), the surfaces blitted in the
// 2D pass, its hot spots and menu models, and one reference on each texture
// and figure it holds. Textures, materials and figures come from the client
// world's managers (the program's client world unless one is given). While
// the window is inactive its surfaces give their device memory back.
//
// Derived windows build their figures and hot spots in Layout or their own
// set-up, and override the drawing, update and input operations; the input
// operations do nothing here, double clicks act as presses. A window that
// holds the mouse (CInterface3D::SetCapturedHandler) lets go of it when it is
// deleted. Main thread only; deleted by its parent.

#include "core/PositionedObject.h"
#include "ui/Interface3D.h"
#include "ui/InputHandler.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CFigure;
class CHotSpot;
class CI3DFigure;
class CI3DSurface;
class CMaterial;
class CMenuModel;
class CTexture;
class CVisualizator3D;
class CWorldClient;

CWorldClient& GetWorldClient();

class CInterfaceWindow : public CPositionedObject, public CInputHandler {
public:
    using SRect = CInterface3D::SRect;

    // The material kind of the window's two materials.
    static constexpr int32_t kMaterialKind = 22;
    // Set on textures the window makes empty.
    static constexpr uint32_t kMadeTextureFlag = 0x40000;

    explicit CInterfaceWindow(CInterface3D& root, CWorldClient& world = GetWorldClient());
    ~CInterfaceWindow() override;

    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "Sorry, no other way."; }
    EClassId GetClassId() const override { return EClassId::InterfaceWindow; }

    // ---- Window operations ----
    // Builds the figures and hot spots; whoever makes a panel calls it once
    // the panel has its textures.
    virtual void Layout() {}
    // Active: the surfaces whose active flag is set become resident again.
    // Inactive: every surface keeps its pixels in system memory instead.
    virtual void SetActive(bool active);
    // The figures in the order added, then the menu models; answers 1.
    virtual int Draw(CVisualizator3D& renderer);
    // Hover pass of the hot spots' tooltips: a tooltip under the pointer
    // waits to open, one away from it closes, and every one takes its step.
    virtual void UpdateTooltips(int32_t value);
    // Blits every surface whose active flag is set.
    virtual void BlitSurfaces();
    // The hover pass, then the tooltips' surfaces.
    virtual void DrawTooltips();
    // Per-frame work of derived windows.
    virtual void Update() {}

    // ---- Textures ----
    // Appends an existing texture with a reference of its own; null gives null.
    CTexture* AttachTexture(CTexture* texture);
    // The manager's texture of that name and kind, loaded and held; null when
    // it cannot be had or loaded. The second image name is not read yet.
    CTexture* AddTexture(const std::string& name, int32_t textureKind, const char* secondName = nullptr);
    // An empty texture of a blank kind (CTextureManager::kKindBlank*), held; null when it cannot be made.
    CTexture* CreateTexture(uint32_t width, uint32_t height, int32_t textureKind);
    void RemoveTexture(CTexture* texture);
    void RemoveTextureAt(int32_t index);
    void RemoveAllTextures();
    const std::vector<CTexture*>& GetTextures() const { return textures; }
    // Decodes the image name + ".mmp" of the texture archives into an
    // imageWidth x imageHeight picture and writes its copyWidth x copyHeight
    // top-left block into the 16-bit 1-5-5-5 texture at (x, y); the block is
    // opaque white when there is no such image (or it is damaged). The block
    // is clipped to the picture and the texture. True when the image was found
    // and at least one of its pixels was written into the texture.
    bool LoadImageToTexture(CTexture* texture, const std::string& name, int32_t imageWidth, int32_t imageHeight,
                            int32_t copyWidth, int32_t copyHeight, int32_t x, int32_t y);

    // ---- Figures ----
    // An interface figure read from name + ".fig" (empty when the name is
    // null), held once however often it is added; it takes the window's
    // material and its first texture (none without textures). Null when it
    // cannot be made.
    CI3DFigure* AddFigure(const char* name);
    // A figure of that name in the old one's place, with its texture,
    // placement, texture offsets and scale; null (the list unchanged) when the
    // old figure is not the window's or the new one cannot be made.
    CI3DFigure* ReplaceFigure(CI3DFigure* oldFigure, const std::string& name);
    // 1 when the figure was the window's and is released, else 0.
    int RemoveFigure(CI3DFigure* figure);
    void RemoveFigureAt(int32_t index);
    void RemoveAllFigures();
    const std::vector<CI3DFigure*>& GetFigures() const { return figures; }

    // ---- Surfaces (owned) ----
    // Takes the surface over; null is ignored (answered as null).
    CI3DSurface* AddSurface(std::unique_ptr<CI3DSurface> surface);
    void RemoveSurfaceAt(int32_t index);
    void RemoveAllSurfaces();
    size_t GetSurfaceCount() const { return surfaces.size(); }
    CI3DSurface* GetSurface(size_t index) const { return surfaces[index].get(); }

    // ---- Hot spots (owned) ----
    CHotSpot& AddHotSpot();
    void RemoveHotSpot(int32_t index);
    void RemoveAllHotSpots();
    size_t GetHotSpotCount() const { return hotSpots.size(); }
    CHotSpot& GetHotSpot(size_t index) const { return *hotSpots[index]; }
    // The index of the first hot spot under the screen point, -1 for none.
    int32_t HotSpotAt(int32_t x, int32_t y) const;

    // ---- Menu models (owned) ----
    CMenuModel& AddMenuModel();
    size_t GetMenuModelCount() const { return menuModels.size(); }

    // ---- Place and visibility ----
    // Whether the screen point lies in the rectangle (right and bottom edges outside).
    bool ContainsPoint(int32_t x, int32_t y) const;
    void SetRect(const SRect& newRect) { rect = newRect; }
    const SRect& GetRect() const { return rect; }
    // Hidden windows get no input and are not drawn, blitted or updated by
    // their screen; with alsoActivate the window's surfaces follow.
    void Show(bool show, bool alsoActivate);
    bool IsVisible() const { return visible != 0; }

    CMaterial* GetFigureMaterial() const { return figureMaterial; }
    CMaterial* GetSecondMaterial() const { return secondMaterial; }
    // A counted render object a derived window keeps; released with the window.
    void SetHeldObject(CBaseObject* object);
    CBaseObject* GetHeldObject() const { return heldObject; }
    CWorldClient& GetResources() const { return *resources; }

protected:
    // A press on a hot spot (spot 0 or more) is handled here and takes the
    // mouse, so that the release comes here wherever it lands; false (and
    // nothing done) for no spot.
    bool TakeMouseOnSpot(int32_t spot);
    // At a release: lets the mouse go when this window held it; false when
    // it did not, and the release is not this window's.
    bool ReleaseMouse();
    // At a release over a spot (0 or more): when this window held the mouse,
    // lets it go and marks the event handled; the spot then, else -1.
    int32_t ReleaseMouseOnSpot(int32_t spot);

    SRect rect{};
    int32_t visible = 1;

private:
    // The pointer in interface units for the tooltip passes.
    CInterface3D::SPoint TooltipPointer();
    void StepTooltips();

    CWorldClient* resources;
    // Screen pixels of the last mouse input seen by the tooltip passes.
    CInterface3D::SPoint lastPointer{};
    CMaterial* figureMaterial = nullptr;
    CMaterial* secondMaterial = nullptr;
    CBaseObject* heldObject = nullptr;
    std::vector<CTexture*> textures;
    std::vector<CI3DFigure*> figures;
    std::vector<std::unique_ptr<CI3DSurface>> surfaces;
    std::vector<std::unique_ptr<CHotSpot>> hotSpots;
    std::vector<std::unique_ptr<CMenuModel>> menuModels;
};
