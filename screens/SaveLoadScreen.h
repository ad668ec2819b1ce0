#pragma once

// CSaveLoadScreen: the list of save slots to save into, load from or delete.
// Sixteen rows of slots (newest first) with a scroll bar, the preview of the
// selected slot, its island, zone, day and folder, and the buttons OK,
// Delete and Cancel. In save mode the first row is a new slot numbered one
// above the largest, and the selected row's name can be typed over (never
// that of a fixed slot).
//
// Opened from the escape menu, the menu model first slides up for half a
// second, during which the screen takes no input. It closes itself with
// kResultCancelled or kResultSaved (also when the disk is full); a load
// leaves it open until the game replaces the screens. Main thread only; the
// interface root owns and deletes it.

#include "screens/SaveSlots.h"
#include "ui/InterfaceScreen.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CI3DFigure;
class CI3DSurface;
class CMenuModel;
class CScrollBar;
class CTexture;

class CSaveLoadScreen : public CInterfaceScreen {
public:
    static constexpr int32_t kResultCancelled = 0x100001;
    static constexpr int32_t kResultSaved = 0x100002;
    // Codes of the questions the screen asks.
    static constexpr int32_t kAskOverwrite = 0x20000;
    static constexpr int32_t kAskNoRoom = 0x30000;
    static constexpr int32_t kAskDelete = 0x10000;

    static constexpr int32_t kRows = 16;
    static constexpr int32_t kMaxNameLength = 60;
    static constexpr int32_t kMaxNameWidth = 178;
    static constexpr float kSlideSeconds = 0.5f;

    // Hot spots: the buttons, then one per row.
    enum EHotSpot : int32_t { kHotSpotOk = 0, kHotSpotCancel = 1, kHotSpotDelete = 2, kHotSpotFirstRow = 3 };

    static constexpr const char* kSelectSound = "buttons\\save\\select.wav";
    static constexpr const char* kDeleteSound = "buttons\\save\\delete.wav";
    static constexpr const char* kOkSound = "buttons\\messbox\\ok.wav";
    static constexpr const char* kCancelSound = "buttons\\messbox\\cancel.wav";

    // Seconds of the frame just drawn; the renderer's frame time unless a test sets its own.
    using FrameSeconds = std::function<double()>;

    CSaveLoadScreen(CInterface3D& root, bool saveMode, bool fromMenu, CWorldClient& world = GetWorldClient());
    ~CSaveLoadScreen() override;

    void OnActivate() override;
    void OnClose() override;
    int Draw(CVisualizator3D& renderer) override;
    void Update() override;
    void OnChildClosed(int32_t resultCode) override;

    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnLButtonDblClk(int32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) override;
    void OnChar(int32_t character, int32_t repeat, int32_t keyData) override;

    // Lists the slots again (on activation and after a deletion).
    void ReadSlots();

    const std::vector<SSaveSlot>& GetSlots() const { return slots; }
    int32_t GetSelected() const { return selected; }
    int32_t GetFirstVisible() const { return firstVisible; }
    bool IsSaveMode() const { return saveMode != 0; }
    bool IsSliding() const { return sliding; }
    float GetSlide() const { return slide; }
    const std::string& GetTypedName() const { return typedName; }
    bool IsEdited() const { return edited != 0; }
    int32_t GetCaret() const { return caret; }
    CScrollBar* GetScrollBar() const { return scrollBar; }
    CTexture* GetThumbnailTexture() const { return thumbnailTexture; }
    CTexture* GetPreviewTexture() const { return previewTexture; }
    CI3DFigure* GetPreviewFigure() const { return previewFigure; }
    CI3DFigure* GetSelectionBar() const { return selectionBar; }
    CMenuModel* GetMenuModel() const { return menuModel; }
    void SetFrameSeconds(FrameSeconds source) { frameSeconds = std::move(source); }

private:
    void DrawList();
    void DrawPreview();
    void Select(int32_t index);
    void ResetTypedName();
    void PressOk();
    void SaveSelected();
    void AskDelete();
    void DeleteSelected();
    void Cancel();
    bool IsNewSave(int32_t index) const { return saveMode != 0 && index == 0; }
    bool CanEditSelected() const;
    // Empties the name on the first edit of an editable slot; false for a fixed one.
    bool BeginEdit();
    double FrameTime() const;
    void ReleaseThumbnail();
    std::string Text(const std::string& textKey) const;

    std::vector<SSaveSlot> slots;
    SSaveInfo newSave;
    int32_t selected = -1;
    int32_t firstVisible = 0;
    uint8_t saveMode;
    uint8_t fromMenu;
    bool sliding = false;
    float slide = 0.0f;
    CScrollBar* scrollBar = nullptr;
    CTexture* thumbnailTexture = nullptr;
    CTexture* previewTexture = nullptr;
    CI3DFigure* previewFigure = nullptr;
    CI3DFigure* selectionBar = nullptr;
    CI3DSurface* textSurface = nullptr;
    CMenuModel* menuModel = nullptr;
    std::string typedName;
    uint8_t edited = 0;
    int32_t caret = 0;
    FrameSeconds frameSeconds;
};
