#pragma once

// CHeroScreen: the multiplayer hero manager, pushed by the main menu's
// multiplayer button. The player keeps any number of heroes, each a
// one-member party in a numbered file ("17.mp") of the folder "mp\" under
// the work path (the party folder, CPartyFolder), picks one, renames or
// deletes heroes, re-equips the picked one at the camp and goes on to the
// connect screen with it. Creating a hero (modes 10 and 11) and the connect
// screen come with their own screens; until then "new" and "go on" tell the
// console so.
//
// The picked hero's party is copied into the own party (the one the camp
// edits); every return from a screen pushed over this one writes it back to
// its file. Files are only ever written, or deleted when the player deletes
// that hero: a file the list could not read stays on disk. Names are "name"
// or "name | suffix"; renaming edits the suffix.
//
// Main thread only; the interface root owns it.

#include "screens/InventoryScreen.h"
#include "server/Party.h"

#include <cstdint>
#include <string>
#include <vector>

class CEditBox;
class CEquipmentPanel;
class CHeroInfoPanel;
class CInfoPanel;
class CMultiInventoryPanel;
class CPartyFolder;
class CScrollBar;
class CSkillsPanel;
class CSpellBarPanel;
class CUnit;

namespace hero_names {
// The part before the first '|' without blanks at its ends, and the part
// after it without leading blanks (empty without a '|').
struct SSplit {
    std::string prefix;
    std::string suffix;
};
SSplit Split(const std::string& name);
// The name after a rename with that suffix: the prefix, then " | " and the
// suffix (without blanks at its ends) when it is not empty.
std::string Renamed(const std::string& name, const std::string& suffix);
} // namespace hero_names

class CHeroScreen : public CInventoryScreen {
public:
    enum EMode : int32_t { kModeList = 9, kModeCreate1 = 10, kModeCreate2 = 11 };
    enum EHotSpot : int32_t {
        kSpotBack = 0,
        kSpotGoOn = 1,
        kSpotTurnLeft = 2,
        kSpotTurnRight = 3,
        kSpotMiddle = 4,
        kSpotNew = 5,
        kSpotRename = 6,
        kSpotDelete = 7,
        kSpotRedress = 8,
        kFirstRowSpot = 9,
    };
    static constexpr int32_t kRows = 10;
    static constexpr int32_t kRowHeight = 24;
    static constexpr int32_t kDeleteQuestion = 0x10000;
    static constexpr int32_t kNoHeroBox = 0x20000;
    static constexpr const char* kFolder = "mp\\";
    static constexpr const char* kSelectSound = "buttons\\save\\select.wav";
    static constexpr const char* kOkSound = "buttons\\messbox\\ok.wav";
    static constexpr const char* kCancelSound = "buttons\\messbox\\cancel.wav";
    static constexpr const char* kTurnSound = "buttons\\camp\\move.wav";
    // The hero figure turns this many radians a second while a turn button is held.
    static constexpr float kTurnRate = 2.0f;

    explicit CHeroScreen(CInterface3D& root, CWorldClient& world = GetWorldClient());
    ~CHeroScreen() override;

    void OnActivate() override;
    void OnClose() override;
    void OnChildClosed(int32_t resultCode) override;
    int Draw(CVisualizator3D& renderer) override;
    void Update() override;
    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnLButtonUp(int32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) override;
    CPartyMember* GetCurrentMember() override;

    // The picked hero becomes the own party and the folder's current one.
    void SelectHero(int32_t index);
    void ShowHero(bool allArmour);
    void DrawHeroList();
    // Keeps the picked hero in [0, count - 1] and in view.
    void ClampSelection();
    void StartRename();
    void CommitRename();
    void CancelRename();
    void DeleteHero();
    void Continue();
    void SwitchMode(int32_t newMode);

    int32_t GetMode() const { return mode; }
    int32_t GetSelected() const { return selected; }
    int32_t GetFirstRow() const { return firstRow; }
    CScrollBar* GetListScrollBar() const { return listScrollBar; }
    CEditBox* GetRenameBox() const { return renameBox; }
    float GetTurnAngle() const { return turnAngle; }
    CParty& GetOwnParty();
    // The hero names the list shows, in its order.
    std::vector<std::string> GetHeroNames() const;

protected:
    // The hero list (the program's party folder unless a test gives its own).
    virtual CPartyFolder& Folder();
    // The folder path of the hero files.
    virtual std::string FolderPath();
    // The party the camp edits for the picked hero.
    virtual CParty* WorldParty();
    virtual void LeaveMultiplayer();
    // The rule databases of network play.
    virtual void LoadRuleDatabases();
    // The hero's unit in the client world, shown turning beside the list; and gone again.
    virtual CUnit* AddHeroObject(CParty& party, bool allArmour);
    virtual void RemoveHeroObjects(CParty& party);
    // Frame time for the turning figure.
    virtual float FrameSeconds();

private:
    void BuildLayout();
    void PlaceListSpots();
    // Every listed hero written to its file; nothing is deleted.
    void SaveHeroes();
    void SaveSelected();
    void PushQuestion(const char* title, const char* message, int32_t code, int32_t buttons);
    void NotBuilt(const char* what);
    void ShowHover();
    void UpdateListRange();

    int32_t mode = kModeList;
    int32_t selected = -1;
    int32_t firstRow = 0;
    int32_t turnDirection = 0;
    float turnAngle = 0.0f;
    CUnit* heroUnit = nullptr;
    CScrollBar* listScrollBar = nullptr;
    CEditBox* renameBox = nullptr;
    CInfoPanel* infoPanel = nullptr;
    CHeroInfoPanel* heroInfo = nullptr;
    CEquipmentPanel* equipment = nullptr;
    CSpellBarPanel* spellBar = nullptr;
    CSkillsPanel* skills = nullptr;
    CMultiInventoryPanel* malePortraits = nullptr;
    CMultiInventoryPanel* femalePortraits = nullptr;
    std::vector<std::string> maleNames;
    std::vector<std::string> femaleNames;
    // The own party when the client world has none (the menus' own).
    CParty spareParty;
    bool built = false;
};
