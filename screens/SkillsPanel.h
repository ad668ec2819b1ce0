#pragma once

// CSkillsPanel: the middle of the camp's spells mode: the shown member's
// skills and science with the experience the next level costs, the perks
// it owns (with their next level) and the perks it may take. A click raises
// a skill or takes a perk when the free experience covers it; a held skill
// row keeps raising. Every change is provisional: the panel keeps each
// member's state as of the last commit, so the screen can commit the
// changes (accept) or put them all back (cancel, leaving the camp).
//
// The member is read through the screen; the snapshots are the panel's own.
// Main thread only; a child of its inventory screen.

#include "screens/CampPanel.h"
#include "ui/InfoPanel.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CI3DSurface;
class CParty;
class CPartyMember;

class CSkillsPanel : public CCampPanel {
public:
    static constexpr int32_t kSkillCount = 6;
    static constexpr int32_t kMaxSkillLevel = 100;
    static constexpr int32_t kAvailableRows = 23;
    static constexpr int32_t kOwnedRows = 10;
    // Hot spots.
    static constexpr int32_t kOwnedUp = 0;
    static constexpr int32_t kOwnedDown = 1;
    static constexpr int32_t kAvailableUp = 2;
    static constexpr int32_t kAvailableDown = 3;
    static constexpr int32_t kFirstSkillSpot = 4;
    static constexpr int32_t kScienceSpot = 10;
    static constexpr int32_t kFirstAvailableSpot = 11;
    static constexpr int32_t kFirstOwnedSpot = 34;

    struct SPerkEntry {
        std::string shownName;
        std::string recordName;
        std::string nextRecordName;
        int32_t price = 0;
        int32_t level = 0;
        bool canTake = false;
    };
    // A member's state at the last commit.
    struct SSnapshot {
        std::array<uint8_t, kSkillCount> skills{};
        uint8_t science = 0;
        std::vector<uint8_t> perks;
        float gained = 0.0f;
        float extra = 0.0f;
        float spent = 0.0f;
        bool changed = false;
    };

    explicit CSkillsPanel(CInventoryScreen& owner);

    // Hot spots, arrows, surface, texts, and a snapshot of every member of the party.
    void Create(CParty* party);
    void SelectMember(int32_t index);
    int32_t GetMemberIndex() const { return memberIndex; }
    void Rebuild();
    // Commit (the changes stay and become the new snapshot) or revert (the
    // snapshot comes back), for every changed member or the current one.
    void Commit(bool commit, bool allMembers);
    bool HasChanges() const;
    int32_t GetSnapshotFreeExperience() const;
    int32_t GetPendingCost() const;
    int32_t GetFreeExperience() const { return freeExperience; }

    // The price of a skill's next level (skills 0..5, 6 science); 0 at the top.
    int32_t GetSkillPrice(int32_t skill) const;
    // Raises a skill (0..5, 6 science) by one when it may and can be paid; true when it did.
    bool RaiseSkill(int32_t skill);
    // Takes the available perk / the owned perk's next level of that row.
    bool TakeAvailablePerk(int32_t row);
    bool TakeNextLevel(int32_t row);

    const std::vector<SPerkEntry>& GetOwnedPerks() const { return owned; }
    const std::vector<SPerkEntry>& GetAvailablePerks() const { return available; }
    CInfoPanel::SCharacteristicRequest GetHint(int32_t x, int32_t y);

    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;

protected:
    bool RepeatStep(int32_t skill) override;

private:
    CPartyMember* Member() const;
    CPartyMember* MemberAt(int32_t index) const;
    void TakeSnapshot(int32_t index);
    void Restore(int32_t index);
    uint8_t& SkillByte(CPartyMember& member, int32_t skill) const;
    bool AddPerkByName(const std::string& recordName, int32_t price);
    std::string PerkName(const std::string& recordName) const;
    void DrawTexts();
    void MarkChanged();
    void Write(const std::string& text, int32_t left, int32_t top, int32_t right, uint32_t colour, uint32_t format);

    CParty* party = nullptr;
    int32_t memberIndex = -1;
    int32_t ownedTop = 0;
    int32_t availableTop = 0;
    int32_t freeExperience = 0;
    std::array<std::string, 3> titles;
    std::vector<SPerkEntry> owned;
    std::vector<SPerkEntry> available;
    std::vector<SSnapshot> snapshots;
    CI3DSurface* surface = nullptr;
};
