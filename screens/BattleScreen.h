#pragma once

// CBattleScreen: the screen a zone is played on (screen 1). The world view
// fills the display and the HUD controls sit around it. The screen owns the
// list of the player's units the HUD shows (party order in single play, the
// players' heroes in a network game), their selection, the pending HUD
// action (an armed spell, quick item, quest item or skill), the zone-exit
// question and the HUD's messages.
//
// Every order goes to the server as a request through the own client player
// link; the screen never changes the server world itself except through the
// world access layer (pause, sounds, zone exits, party values).
//
// Input: a left press on the world becomes a click (select, move, attack,
// loot, use, or the armed action) or, in single play past the frame
// threshold, a selection frame. The HUD controls get input before the world
// in the order they were added; while the host picks a player to kick or ban
// every mouse event goes to the portrait bar.
//
// Saved state goes through the game's screen-state stream: the selected
// keys, the minimap zoom, the saved pause, the message log (data version 71
// on) and the zone-exit question (98 on).
//
// Main thread only; the interface root owns and deletes it, the screen base
// owns the controls.

#include "screens/BattleScreenState.h"
#include "ui/InterfaceScreen.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

class CBattleClock;
class CBattleUnitInfo;
class CMapObject;
class CMemoryStream;
class CMessagePanel;
class CMiniMap;
class CMoveModeDial;
class CPlayerClient;
class CPortraitBar;
class CQuickItemBar;
class CSkillBar;
class CSpellBar;
class CWeaponBar;
class ScrollText;
struct CVector3;

class CBattleScreen : public CInterfaceScreen {
public:
    // Pending HUD actions (what the next world click does).
    enum EActionMode : int32_t {
        kActionNone = 0,
        kActionSpellAtObject = 1,
        kActionSpellAtPoint = 2,
        kActionItemAtObject = 3,
        kActionItemAtPoint = 4,
        kActionQuestItem = 6,
        kActionFollow = 7,
        kActionScience = 8,
    };
    // The called-shot keys, in the order of the aim flags.
    enum EAimPart : int32_t { kAimHead, kAimBody, kAimLeftHand, kAimRightHand, kAimLeftLeg, kAimRightLeg, kAimCount };
    // The body part of an attack with no aim key held.
    static constexpr int32_t kNoAimedPart = 6;
    // Pick mode: the next portrait click names a player.
    static constexpr int32_t kPickNone = 0;
    static constexpr int32_t kPickKick = 1;
    static constexpr int32_t kPickBan = 2;

    // Object flags the screen reads and writes.
    static constexpr uint32_t kSelectedFlag = 0x10;
    static constexpr uint32_t kHighlightFlag = 0x100;
    static constexpr uint32_t kPickableFlag = 0x400000;

    // Result codes of the boxes it opens.
    static constexpr int32_t kLeaveZoneCode = 0x10000;
    static constexpr int32_t kGameOverCode = 0x20000;
    static constexpr int32_t kEndOfGameCode = static_cast<int32_t>(0xFFFF0000u);

    // First data versions of the saved fields.
    static constexpr int32_t kLogVersion = SBattleScreenState::kLogVersion;
    static constexpr int32_t kLeaveZoneVersion = SBattleScreenState::kLeaveZoneVersion;

    // Say kinds that name the line instead of numbering it.
    static constexpr int32_t kSayKind = 42;
    static constexpr int32_t kSayBlockKind = 43;
    // The slot an automatic save goes to, and the quick save's.
    static constexpr const char* kAutosaveSlot = "savea";
    static constexpr const char* kQuickSaveSlot = "saveq";

    // What an armed quest item offers a target object.
    struct SUseDescriptor {
        int32_t kind = 1;
        int32_t a = 0;
        int32_t b = 0;
    };

    // The saved state, as the screen-state stream holds it.
    using SSavedState = SBattleScreenState;
    static void WriteSavedState(CMemoryStream& stream, const SSavedState& state) {
        WriteBattleScreenState(stream, state);
    }
    static bool ReadSavedState(CMemoryStream& stream, int32_t dataVersion, SSavedState& state) {
        return ReadBattleScreenState(stream, dataVersion, state);
    }

    // One player of the network session as the line-up check reads it:
    // state 0 is in the zone; own marks the session's own record.
    struct SLineUpRecord {
        int32_t state = 0;
        int32_t heroKey = -1;
        int32_t playerId = 0;
        bool own = false;
    };
    using LineUpSource = std::function<std::vector<SLineUpRecord>()>;

    explicit CBattleScreen(CInterface3D& root, CWorldClient& world = GetWorldClient());
    ~CBattleScreen() override;

    // ---- Window operations ----
    int Draw(CVisualizator3D& renderer) override;
    void Update() override;

    // ---- Input (BattleScreen_Input.cpp) ----
    void Reset() override;
    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnLButtonUp(int32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(int32_t keys, int32_t x, int32_t y) override;
    void OnLButtonDblClk(int32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) override;
    void OnKeyUp(int32_t virtualKey, int32_t repeat, int32_t keyData) override;
    int OnMouseWheel(int32_t keys, int32_t delta, int32_t x, int32_t y) override;

    // ---- Screen operations ----
    void OnActivate() override;
    void OnClose() override;
    void OnChildClosed(int32_t resultCode) override;
    void OnItemsPickedUp(std::span<CItem* const> items, int32_t money, int32_t flag) override;
    void OnPartyUnitAdded(CUnit* unit) override;
    void OnPartyUnitRemoved(CUnit* unit) override;
    void OnGameOver(int32_t end) override;
    void OnSay(int32_t unitKey, int32_t kind, const char* name) override;
    void OnQuestEvent(const char* questName, float state) override;
    bool TryAutosave() override;
    void SetPlayerPickMode(int32_t mode) override { pickMode = mode; }
    void BeforeSave() override;

    // ---- Used by the HUD controls ----
    // Shows the selection in the HUD and cancels the pending action.
    void RefreshHud();
    // Clears the pending action and unmarks the bars.
    void CancelAction();
    // The name the HUD shows for a unit.
    void GetUnitDisplayName(const CUnit* unit, std::string& name) const;
    std::string GetUnitDisplayName(const CUnit* unit) const;
    // Appends to the message log and, while it shows its log page, to the message area.
    void AppendMessage(const std::string& text);

    const std::vector<CUnit*>& GetUnitList() const { return units; }
    // Index of the unit in the unit list, -1 when absent.
    int32_t FindListUnit(const CUnit* unit) const;
    bool IsListUnitSelected(size_t index) const;
    size_t CountSelected() const;
    // Whether a selected unit of the list still lives (one that could follow).
    bool AnyLivingSelected() const;
    // The first selected unit of the list, null for none.
    CUnit* GetFirstSelected() const;
    std::vector<CUnit*> GetSelectedUnits() const;

    int32_t GetActionMode() const { return actionMode; }
    int32_t GetActionSlot() const { return actionSlot; }
    int32_t GetActionParameter() const { return actionParameter; }
    // Arms an action; the bars call it.
    void SetAction(int32_t mode, int32_t slot, int32_t parameter = -1);
    const std::array<uint8_t, kAimCount>& GetAimFlags() const { return aimFlags; }
    // The body part of an attack: the first held aim key, kNoAimedPart for none.
    int32_t GetAimedBodyPart() const;
    int32_t GetPickMode() const { return pickMode; }
    const SUseDescriptor& GetUseDescriptor() const { return useDescriptor; }
    void SetUseDescriptor(const SUseDescriptor& descriptor) { useDescriptor = descriptor; }
    int32_t GetExitIndex() const { return exitIndex; }
    bool IsLeavePending() const { return leavePending != 0; }
    bool IsDragging() const { return dragging != 0; }
    const SRect& GetDragRect() const { return dragRect; }
    const std::vector<int32_t>& GetReselectKeys() const { return reselectKeys; }
    int32_t GetOwnHeroKey() const { return ownHeroKey; }
    // 0 none, 1 quest, 2 sub-objective complete, 3 quest complete; played and cleared by Update.
    int32_t GetQuestSound() const { return questSound; }

    CWeaponBar* GetWeaponBar() const { return weaponBar; }
    CQuickItemBar* GetQuickItemBar() const { return quickItemBar; }
    CSpellBar* GetSpellBar() const { return spellBar; }
    CSkillBar* GetSkillBar() const { return skillBar; }
    CPortraitBar* GetPortraitBar() const { return portraitBar; }
    CBattleUnitInfo* GetUnitInfo() const { return unitInfo; }
    CMiniMap* GetMiniMap() const { return miniMap; }
    CBattleClock* GetClock() const { return clock; }
    CMoveModeDial* GetMoveModeDial() const { return moveModeDial; }
    ScrollText* GetMessageArea() const { return messageArea; }
    CMessagePanel* GetMessagePanel() const { return messagePanel; }
    // The work texture of weapon and quick item pictures, of spell and skill
    // pictures, and the fixed HUD artwork.
    CTexture* GetItemTexture() const;
    CTexture* GetSpellTexture() const;
    CTexture* GetHudTexture() const;

    // ---- Selection and orders (BattleScreen_Input.cpp) ----
    // Selection by portrait, key or click; single play only.
    void SelectListUnit(int32_t index);
    // The left click on the world with the object under it (may be null).
    void ClickWorld(CMapObject* object, int32_t x, int32_t y);
    // The cursor over the world.
    void UpdateCursor(CMapObject* object, int32_t x, int32_t y);
    // Request 48, or 58 with attack move, for the selected units.
    void MoveSelected(const CVector3& point, bool attackMove, bool doubleClick);
    // Request 49 with the aimed body part.
    void AttackWithSelected(CUnit* target, bool doubleClick);
    // Request 54 for every selected unit on a disabled unit.
    void LootWithSelected(CUnit* target, bool doubleClick);
    // Request 51 per selected unit with the action slot (bit 31 for a quick item).
    void UseSlotOnObject(CMapObject* target, bool item, bool doubleClick);
    // Request 50 per selected unit.
    void UseSlotAtPoint(const CVector3& point, CMapObject* target, bool item);
    // Head nod of the portrait of a list unit (first channel, random delay).
    void NodPortrait(const CUnit* unit);

    // The fixed HUD artwork.
    static constexpr const char* kHudTexture = "battle00";

    // Whether the game is networked; unset, the game session says.
    void SetNetworkGameOverride(std::optional<bool> networked) { networkGameOverride = networked; }
    // Where the network line-up comes from (the session's player records).
    // Where the line-up check reads the players; without one, the session
    // client's player list (its own player's record marks the own one).
    void SetLineUpSource(LineUpSource source) { lineUpSource = std::move(source); }
    static std::vector<SLineUpRecord> SessionLineUp();

protected:
    // What the screen asks of the client world, one place each (tests stand in for them).
    virtual CUnit* UnitNearPoint(int32_t x, int32_t y);
    virtual CMapObject* PickObject(int32_t x, int32_t y);
    virtual CVector3 GroundPoint(int32_t x, int32_t y);
    virtual void CollectInRect(const SRect& area, std::vector<CMapObject*>& found);
    virtual CPlayerClient* PlayerLink() const;
    // The zone exit at a ground point (-1 for none) with the zone it leads to.
    virtual int32_t ExitAt(const CVector3& point, std::string& zone);
    // Whether every living member of the own party stands in the exit.
    virtual bool PartyInExit(int32_t exit);
    // Pushes a question box with OK and Cancel that answers with the code.
    virtual void PushQuestion(const char* title, const char* message, int32_t code);
    // Saves and loads through the game session.
    virtual void SaveToSlot(const std::string& slot);
    virtual void LoadFromSlot(const std::string& slot);

private:
    // Update's parts.
    void CheckLineUp();
    void CheckLeaveZone();
    void PreviewFrame();
    void PlayQuestSound();
    void SetFrameHighlight(CUnit* unit, bool on);
    void ClearLogForNetworkGame();
    std::string SubObjectiveText(const std::string& quest, const std::string& subObjective) const;
    // A start delay in (-0.3, 0] seconds for a portrait's head motion.
    float RandomNodDelay();
    // OnActivate's parts.
    void RestoreSavedState(float& minimapZoom, std::string& messageText);
    void CreateControls(float minimapZoom, const std::string& messageText);
    void ReadPersonNames();
    // Shows or hides a unit in the unit info panel as the current or hovered unit.
    void SetInfoUnit(CUnit* unit, bool hovered);
    // The screens the battle screen opens over itself.
    void PushSaveLoadScreen();
    void PushEscapeMenu();
    void PushObjectivesScreen();
    // Returns to the main menu.
    void CloseGame();

    // Input parts.
    bool NetworkGame() const;
    // A press of the left button on the world: a click, or a frame once it moves.
    void PressOnWorld(int32_t x, int32_t y);
    // The object as a unit that is not disabled; null otherwise.
    static CUnit* Living(CMapObject* object);
    bool ClickListUnit(CMapObject* object, bool doubleClick);
    void ClickByActionMode(CMapObject* object, CUnit* living, int32_t x, int32_t y, bool doubleClick);
    // The zone exit at the point when a move there should ask to leave the zone; -1 otherwise.
    int32_t ExitThatAsks(const CVector3& point);
    int32_t CursorForAction(CMapObject* object, CUnit* living, int32_t x, int32_t y);
    // The point of a place-aimed action: the living object's position or the ground.
    CVector3 ActionPoint(CUnit* living, int32_t x, int32_t y);
    // Whether a picked object takes a use order (and, for a quest item, the use descriptor).
    static bool Usable(CMapObject* object);
    bool AcceptsQuestItem(CMapObject* object) const;
    bool IsScrollInSlot(CUnit* unit, int32_t slot) const;
    void ApplyFrame();
    // The action bound to a key; true when it marks the key handled.
    bool RunKeyAction(int32_t action);
    void SetMoveMode(int32_t mode);
    void ToggleInfoPage(int32_t page);
    void ToggleMessagePage(int32_t page);
    void SelectAll();

    std::vector<CUnit*> units;
    int32_t actionMode = kActionNone;
    int32_t actionSlot = -1;
    int32_t actionParameter = -1;
    int32_t exitIndex = -1;
    uint8_t leavePending = 0;
    std::array<uint8_t, kAimCount> aimFlags{};
    CWeaponBar* weaponBar = nullptr;
    CQuickItemBar* quickItemBar = nullptr;
    CSpellBar* spellBar = nullptr;
    CSkillBar* skillBar = nullptr;
    CPortraitBar* portraitBar = nullptr;
    CBattleUnitInfo* unitInfo = nullptr;
    CMiniMap* miniMap = nullptr;
    CBattleClock* clock = nullptr;
    CMoveModeDial* moveModeDial = nullptr;
    ScrollText* messageArea = nullptr;
    CMessagePanel* messagePanel = nullptr;
    uint8_t buttonDown = 0;
    uint8_t dragging = 0;
    int32_t pressX = 0;
    int32_t pressY = 0;
    SRect dragRect{};
    std::vector<int32_t> reselectKeys;
    std::map<int32_t, std::string> personNames;
    int32_t questSound = 0;
    uint8_t autosavePending = 0;
    std::vector<int32_t> networkHeroKeys;
    int32_t ownHeroKey = -1;
    std::vector<int32_t> absentPlayers;
    SUseDescriptor useDescriptor;
    int32_t pickMode = kPickNone;
    std::optional<bool> networkGameOverride;
    LineUpSource lineUpSource;
};
