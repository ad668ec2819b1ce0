/*
 * Lets the player spend a party member's experience on skills and perks, and undo it until it is
 * committed. Purchases are written straight into the member's stats, while a snapshot per member
 * keeps the state to return to. Create lays out the controls and takes the snapshots, and
 * SelectMember then chooses whose stats are shown. Rebuild derives the perk lists, the free
 * experience and the drawn text from those stats, so it has to follow each change. A press runs
 * through OnLButtonDown to RaiseSkill or AddPerkByName, and Commit later either renews the
 * snapshots or restores from them.
 */
#include "screens/SkillsPanel.h"

#include "client/WorldClient.h"
#include "core/TextManager.h"
#include "platform/TextContext.h"
#include "render/Visualizator3D.h"
#include "rules/PerkTable.h"
#include "screens/CampRules.h"
#include "screens/InventoryScreen.h"
#include "server/Party.h"
#include "server/PartyMember.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "ui/I3DSurface.h"

#include <algorithm>
#include <cmath>

namespace {

namespace tf = platform::textformat;
using namespace inventory_colours;

constexpr float kBase = 100.0f;
constexpr int32_t kRow = 15;
// One past the six ordinary skills. SkillByte sends this number to specialSkills[0], so it must
// not be used to index stats.skills or kSkillNames.
constexpr int32_t kScience = 6;
const char* const kPerkSound = "buttons\\camp\\perk.wav";
constexpr std::array<const char*, CSkillsPanel::kSkillCount> kSkillNames{"Melee",     "Archery", "Backstab",
                                                                        "Elemental", "Sense",   "Astral"};
// The skill of each skill hot spot (4..9); Backstab is not offered.
constexpr std::array<int32_t, 6> kSkillOfSpot{0, 1, -1, 3, 4, 5};
// The surface row of each skill, science last.
constexpr std::array<int32_t, 7> kSkillRowY{35, 50, -1, 95, 110, 125, 65};

int32_t Trunc(double v) {
    return camp_rules::ClampToInt32(v);
}

} // namespace

CSkillsPanel::CSkillsPanel(CInventoryScreen& screen) : CCampPanel(screen, static_cast<int32_t>(EPanelKind::Worn)) {}

// The order in which hot spots are added is their number, and the press and hint code depends on
// it: arrows 0 to 3, skills 4 to 9, science 10, then the available rows, then the owned rows. A
// spot inserted in between shifts all that follow.
void CSkillsPanel::Create(CParty* shownParty) {
    party = shownParty;
    SetRect({200, 100, 600, 500});
    RemoveAllTextures();
    AddTexture("campinfo", 3);
    RemoveAllHotSpots();
    AddHotSpot().SetRect(360, 320, 380, 330);
    AddHotSpot().SetRect(360, 480, 380, 490);
    AddHotSpot().SetRect(560, 125, 580, 135);
    AddHotSpot().SetRect(560, 480, 580, 490);
    AddHotSpot().SetRect(215, 135, 385, 150);
    AddHotSpot().SetRect(215, 150, 385, 165);
    // An empty rectangle that holds number 6 for Backstab, so that Elemental stays at 7 and
    // kSkillOfSpot still lines up.
    AddHotSpot().SetRect(0, 0, 0, 0);
    AddHotSpot().SetRect(215, 195, 385, 210);
    AddHotSpot().SetRect(215, 210, 385, 225);
    AddHotSpot().SetRect(215, 225, 385, 240);
    // Science is drawn under Archery, yet its spot is added after Astral's, so its number falls
    // outside the run of ordinary skills.
    AddHotSpot().SetRect(215, 165, 385, 180);
    for (int32_t k = 0; k < kAvailableRows; ++k)
        AddHotSpot().SetRect(415, 135 + kRow * k, 585, 150 + kRow * k);
    for (int32_t k = 0; k < kOwnedRows; ++k)
        AddHotSpot().SetRect(215, 330 + kRow * k, 385, 345 + kRow * k);
    RemoveAllFigures();
    const float arrows[4][4] = {{360, 320, 380, 330}, {360, 480, 380, 490}, {560, 125, 580, 135}, {560, 480, 580, 490}};
    for (int32_t i = 0; i < 4; ++i)
        if (CI3DFigure* arrow = AddFigure(nullptr)) {
            // Odd entries are the down arrows. Swapping 3 and 13 turns the same piece of the
            // texture upside down.
            const bool down = i % 2 == 1;
            arrow->SetQuad(6, kBase, arrows[i][0], arrows[i][1], arrows[i][2], arrows[i][3], 130, down ? 13 : 3, 150,
                           down ? 3 : 13);
        }
    RemoveAllSurfaces();
    // The window takes ownership and the member only borrows the pointer, so it is set anew as
    // soon as the old surfaces are removed.
    surface = AddSurface(std::make_unique<CI3DSurface>(*GetInterface(), 200, 100, 600, 500,
                                                       CI3DSurface::kTransparent | CI3DSurface::kActive, true));
    const char* keys[3] = {"skills", "perks", "perks_av"};
    for (size_t i = 0; i < titles.size(); ++i) {
        // The key itself serves as the title when there is no text manager.
        titles[i] = keys[i];
        if (CTextManager* texts = GetResources().GetTexts())
            texts->GetString(keys[i], titles[i]);
    }
    // Each member gets its baseline now, not when selected, because SelectMember takes no
    // snapshot.
    snapshots.assign(party != nullptr ? party->members.size() : 0, {});
    for (size_t i = 0; i < snapshots.size(); ++i)
        TakeSnapshot(static_cast<int32_t>(i));
}

// Gives null for a missing party or an index outside it, including the -1 of "nobody selected", so
// callers test the pointer and not the index.
CPartyMember* CSkillsPanel::MemberAt(int32_t index) const {
    if (party == nullptr || index < 0 || static_cast<size_t>(index) >= party->members.size())
        return nullptr;
    return &party->members[static_cast<size_t>(index)];
}

CPartyMember* CSkillsPanel::Member() const {
    return MemberAt(memberIndex);
}

// Returns a reference into the member's stats, so writing to it changes the member at once. The
// skill is not checked here and must lie in 0 to 6.
uint8_t& CSkillsPanel::SkillByte(CPartyMember& member, int32_t skill) const {
    return skill == kScience ? member.stats.specialSkills[0] : member.stats.skills[static_cast<size_t>(skill)];
}

// Copies what the purchases on this panel alter and makes it the new state to return to. Anything
// else that a purchase comes to change must be added both here and in Restore, or undo will leave
// it behind.
void CSkillsPanel::TakeSnapshot(int32_t index) {
    CPartyMember* member = MemberAt(index);
    if (member == nullptr)
        return;
    // Covers a party that has grown since Create sized the list.
    if (static_cast<size_t>(index) >= snapshots.size())
        snapshots.resize(static_cast<size_t>(index) + 1);
    SSnapshot& snap = snapshots[static_cast<size_t>(index)];
    for (int32_t s = 0; s < kSkillCount; ++s)
        snap.skills[static_cast<size_t>(s)] = member->stats.skills[static_cast<size_t>(s)];
    snap.science = member->stats.specialSkills[0];
    snap.perks.assign(member->stats.perkLevels.begin(), member->stats.perkLevels.end());
    snap.gained = member->stats.experience;
    snap.extra = member->stats.experienceDebt;
    snap.spent = member->stats.spentExperience;
    snap.changed = false;
}

void CSkillsPanel::Restore(int32_t index) {
    CPartyMember* member = MemberAt(index);
    if (member == nullptr || static_cast<size_t>(index) >= snapshots.size())
        return;
    SSnapshot& snap = snapshots[static_cast<size_t>(index)];
    CUnitStats& stats = member->stats;
    const CPerkTable& perks = GetPerkTable();
    // Maximum and current health are read before the stats are put back; read later, they would
    // describe the restored member and the old share would be lost.
    const float oldMax = stats.GetMaxHealth(perks);
    const float oldHealth = stats.ScaleByCondition(oldMax);
    for (int32_t s = 0; s < kSkillCount; ++s)
        stats.skills[static_cast<size_t>(s)] = snap.skills[static_cast<size_t>(s)];
    stats.specialSkills[0] = snap.science;
    // The smaller of the two sizes bounds the copy, so neither array is overrun if they differ.
    std::copy_n(snap.perks.begin(), std::min(snap.perks.size(), stats.perkLevels.size()), stats.perkLevels.begin());
    stats.experience = snap.gained;
    stats.experienceDebt = snap.extra;
    stats.spentExperience = snap.spent;
    snap.changed = false;
    // With an old maximum of 120, health of 60 and a new maximum of 100, the target is 100 * 60 /
    // 120 = 50, and Heal receives the difference from the present health. Maximums of 1 or less
    // are left out, which also keeps the division away from zero.
    const float newMax = stats.GetMaxHealth(perks);
    // The member keeps the share of its health it had.
    if (oldMax > 1.0f && newMax > 1.0f)
        stats.Heal(newMax, newMax * oldHealth / oldMax - stats.ScaleByCondition(newMax));
}

// Scrolling restarts at the top because the offsets belonged to the previous member's lists. That
// member's uncommitted purchases stay in its stats, with the changed flag in its snapshot.
void CSkillsPanel::SelectMember(int32_t index) {
    memberIndex = index;
    ownedTop = 0;
    availableTop = 0;
    Rebuild();
}

// Zero stands for "nothing to buy": no member, an unknown skill or a level already at the maximum.
// Callers must therefore test the level themselves and not read zero as free.
int32_t CSkillsPanel::GetSkillPrice(int32_t skill) const {
    CPartyMember* member = Member();
    if (member == nullptr || skill < 0 || skill > kScience)
        return 0;
    const int32_t level = SkillByte(*member, skill);
    if (level >= kMaxSkillLevel)
        return 0;
    return Trunc(CUnitStats::GetSkillCost(level, level + 1));
}

// Strips the level digits from a record name before looking it up: "Name03" loses the 3 at the
// end, then the 0, and is looked up as "perk Name". If no text is found, the stripped name is
// shown.
std::string CSkillsPanel::PerkName(const std::string& recordName) const {
    std::string trimmed = recordName;
    while (!trimmed.empty() && (trimmed.back() == '1' || trimmed.back() == '2' || trimmed.back() == '3'))
        trimmed.pop_back();
    std::erase(trimmed, '0');
    std::string shown;
    if (CTextManager* texts = GetResources().GetTexts(); texts != nullptr && texts->GetString("perk " + trimmed, shown))
        return shown;
    return trimmed;
}

void CSkillsPanel::Rebuild() {
    owned.clear();
    available.clear();
    CPartyMember* member = Member();
    if (member == nullptr) {
        DrawTexts();
        return;
    }
    CUnitStats& stats = member->stats;
    const CPerkTable& perks = GetPerkTable();
    // Recalculated first, since the perk checks and prices below are read from these stats; the
    // owning screen is told straight afterwards.
    stats.Recalculate(perks, member->GetEncumbrance());
    GetOwner().OnStatsChanged();
    const int32_t levels = CPerkTable::kLevelsPerSlot;
    for (size_t slot = 0; slot < stats.perkLevels.size(); ++slot) {
        const int32_t level = stats.perkLevels[slot];
        if (level <= 0)
            continue;
        // Levels of one slot lie next to each other in the table and count from 1, so slot 2 at
        // level 3 is record 2 * levels + 2, and the next level is the record after it.
        const SPerkRecord* record = perks.GetPerk(levels * static_cast<int32_t>(slot) + level - 1);
        if (record == nullptr)
            continue;
        SPerkEntry entry;
        entry.recordName = record->name;
        entry.level = level;
        entry.shownName = PerkName(record->name);
        // Level 1 is shown by the bare name; only higher levels get a number in brackets.
        if (level >= 2) {
            std::string levelText = "perk_level";
            if (CTextManager* texts = GetResources().GetTexts())
                texts->GetString("perk_level", levelText);
            entry.shownName += " (" + levelText + std::to_string(level) + ")";
        }
        // At the top level, or where the table has no following record, nextRecordName stays
        // empty. That hides the price and "+" in DrawTexts and makes TakeNextLevel refuse the row.
        if (level < levels)
            if (const SPerkRecord* next = perks.GetPerk(levels * static_cast<int32_t>(slot) + level)) {
                entry.nextRecordName = next->name;
                entry.price = stats.GetPerkPrice(perks, *next);
            }
        owned.push_back(std::move(entry));
    }
    // Steps from slot to slot and so looks only at first levels; higher ones are bought from the
    // owned list.
    for (int32_t index = 0; index < perks.GetPerkCount(); index += levels) {
        const SPerkRecord* record = perks.GetPerk(index);
        if (record == nullptr || !stats.CanLearnPerk(perks, *record))
            continue;
        SPerkEntry entry;
        entry.recordName = record->name;
        entry.shownName = PerkName(record->name);
        entry.price = stats.GetPerkPrice(perks, *record);
        entry.canTake = true;
        available.push_back(std::move(entry));
    }
    // For example 1000 gained, 50 extra and 300 spent leave 750. The sum is made in double so that
    // large float amounts lose less before truncation. It must be ready before DrawTexts, which
    // colours prices by it.
    freeExperience = Trunc(static_cast<double>(stats.experience) + stats.experienceDebt - stats.spentExperience);
    // A list shorter than the visible rows makes the upper limit negative, and the outer max
    // brings it back to 0. This also catches the arrows, which step the offset without checking
    // it.
    ownedTop = std::max(std::min(ownedTop, static_cast<int32_t>(owned.size()) - kOwnedRows), 0);
    availableTop = std::max(std::min(availableTop, static_cast<int32_t>(available.size()) - kAvailableRows), 0);
    const auto& shapes = GetFigures();
    // The four arrows are the first figures made in Create: owned up, owned down, available up,
    // available down. Each shows only while there are rows in its direction. The size test covers
    // arrows that could not be created.
    if (shapes.size() >= 4) {
        shapes[0]->visible = ownedTop > 0 ? 1 : 0;
        shapes[1]->visible = ownedTop + kOwnedRows < static_cast<int32_t>(owned.size()) ? 1 : 0;
        shapes[2]->visible = availableTop > 0 ? 1 : 0;
        shapes[3]->visible = availableTop + kAvailableRows < static_cast<int32_t>(available.size()) ? 1 : 0;
    }
    DrawTexts();
}

void CSkillsPanel::Write(const std::string& text, int32_t left, int32_t top, int32_t right, uint32_t colour,
                         uint32_t format) {
    if (surface != nullptr)
        surface->DrawText(text, {left, top, right, top + kRow}, 0, colour, format, true);
}

// Coordinates are relative to the surface at 200, 100, so text at y 35 lies on the hot spot that
// starts at 135. Moving a row means changing both this code and Create.
void CSkillsPanel::DrawTexts() {
    if (surface == nullptr)
        return;
    // The titles are drawn before the member is looked up, so an empty selection still shows the
    // headings.
    surface->Clear();
    Write(titles[0], 0, 10, 200, kWhite, tf::kCenter);
    Write(titles[1], 0, 205, 200, kWhite, tf::kCenter);
    Write(titles[2], 200, 10, 400, kWhite, tf::kCenter);
    CPartyMember* member = Member();
    if (member == nullptr)
        return;
    // Grey marks a price above the free experience, the same comparison by which RaiseSkill and
    // AddPerkByName refuse.
    auto priceColour = [this](int32_t price) { return freeExperience < price ? kGrey : kGold; };
    for (int32_t skill = 0; skill <= kScience; ++skill) {
        // Backstab's row is -1, which leaves it out of the drawing.
        const int32_t y = kSkillRowY[static_cast<size_t>(skill)];
        if (y < 0)
            continue;
        const std::string name = skill == kScience ? "Science" : kSkillNames[static_cast<size_t>(skill)];
        std::string shown;
        CTextManager* texts = GetResources().GetTexts();
        if (texts == nullptr || !texts->GetString("perk " + name, shown))
            shown = name;
        const int32_t level = SkillByte(*member, skill);
        Write(shown, 15, y, 78, kGold, 0);
        Write(std::to_string(level), 80, y, 100, kGold, tf::kRight);
        // At the maximum level neither price nor "+" is drawn, as GetSkillPrice would give a
        // misleading 0.
        if (level < kMaxSkillLevel) {
            const int32_t price = GetSkillPrice(skill);
            Write(camp_rules::FormatAmount(price), 100, y, 140, priceColour(price), tf::kRight);
            Write("+", 150, y, 190, kGold, tf::kCenter);
        }
    }
    for (int32_t k = 0; k < kOwnedRows && ownedTop + k < static_cast<int32_t>(owned.size()); ++k) {
        const SPerkEntry& entry = owned[static_cast<size_t>(ownedTop + k)];
        const int32_t y = 230 + kRow * k;
        Write(entry.shownName, 15, y, 98, kGold, 0);
        if (!entry.nextRecordName.empty()) {
            Write(camp_rules::FormatAmount(entry.price), 100, y, 140, priceColour(entry.price), tf::kRight);
            Write("+", 150, y, 190, kGold, tf::kCenter);
        }
    }
    for (int32_t k = 0; k < kAvailableRows && availableTop + k < static_cast<int32_t>(available.size()); ++k) {
        const SPerkEntry& entry = available[static_cast<size_t>(availableTop + k)];
        const int32_t y = 35 + kRow * k;
        Write(entry.shownName, 215, y, 298, entry.canTake ? kGold : kGrey, 0);
        Write(camp_rules::FormatAmount(entry.price), 300, y, 340, priceColour(entry.price), tf::kRight);
        Write("+", 350, y, 390, kGold, tf::kCenter);
    }
}

void CSkillsPanel::MarkChanged() {
    if (memberIndex < 0)
        return;
    if (static_cast<size_t>(memberIndex) >= snapshots.size())
        snapshots.resize(static_cast<size_t>(memberIndex) + 1);
    // HasChanges reads this flag, and Commit for all members skips those without it.
    snapshots[static_cast<size_t>(memberIndex)].changed = true;
}

// Returns false with the stats untouched if the skill cannot be bought. Skill 2 is Backstab, which
// is refused here as well as being absent from the panel.
bool CSkillsPanel::RaiseSkill(int32_t skill) {
    CPartyMember* member = Member();
    if (member == nullptr || skill < 0 || skill > kScience || skill == 2)
        return false;
    uint8_t& level = SkillByte(*member, skill);
    // The price has to be taken before the level rises, because GetSkillPrice reads the current
    // level.
    const int32_t price = GetSkillPrice(skill);
    // The level test is needed in its own right: at the maximum the price is 0 and would pass the
    // experience test.
    if (level >= kMaxSkillLevel || price > freeExperience)
        return false;
    ++level;
    member->stats.spentExperience += static_cast<float>(price);
    MarkChanged();
    Rebuild();
    return true;
}

// Checks only that the record exists and the price can be paid. Whether the member may learn the
// perk, and at what price, was settled by Rebuild when it filled the lists, so callers should pass
// values from there.
bool CSkillsPanel::AddPerkByName(const std::string& recordName, int32_t price) {
    CPartyMember* member = Member();
    const SPerkRecord* record = GetPerkTable().FindPerk(recordName);
    if (member == nullptr || record == nullptr || price > freeExperience)
        return false;
    member->stats.AddPerk(GetPerkTable(), *record);
    member->stats.spentExperience += static_cast<float>(price);
    MarkChanged();
    Rebuild();
    return true;
}

bool CSkillsPanel::TakeAvailablePerk(int32_t row) {
    if (row < 0 || static_cast<size_t>(row) >= available.size() || !available[static_cast<size_t>(row)].canTake)
        return false;
    // Copied, not referenced: AddPerkByName ends in Rebuild, which clears the list this entry
    // lives in.
    const SPerkEntry entry = available[static_cast<size_t>(row)];
    return AddPerkByName(entry.recordName, entry.price);
}

bool CSkillsPanel::TakeNextLevel(int32_t row) {
    if (row < 0 || static_cast<size_t>(row) >= owned.size() || owned[static_cast<size_t>(row)].nextRecordName.empty())
        return false;
    // A copy for the same reason as in TakeAvailablePerk, since Rebuild also clears the owned
    // list.
    const SPerkEntry entry = owned[static_cast<size_t>(row)];
    return AddPerkByName(entry.nextRecordName, entry.price);
}

// Committing takes a fresh snapshot, and not committing restores the old one. For the selected
// member alone this happens whether or not it is flagged; for all members only the flagged ones
// are touched.
void CSkillsPanel::Commit(bool commit, bool allMembers) {
    for (int32_t i = 0; i < static_cast<int32_t>(snapshots.size()); ++i) {
        if (!allMembers && i != memberIndex)
            continue;
        if (!allMembers || snapshots[static_cast<size_t>(i)].changed) {
            if (commit)
                TakeSnapshot(i);
            else
                Restore(i);
        }
    }
    // The lists, the free experience and the text still reflect the stats from before a restore,
    // so they are derived again.
    if (memberIndex >= 0)
        Rebuild();
}

bool CSkillsPanel::HasChanges() const {
    return memberIndex >= 0 && static_cast<size_t>(memberIndex) < snapshots.size() &&
           snapshots[static_cast<size_t>(memberIndex)].changed;
}

// The free experience as of the last snapshot, by the same formula as Rebuild uses, so purchases
// not yet committed do not lower it.
int32_t CSkillsPanel::GetSnapshotFreeExperience() const {
    if (memberIndex < 0 || static_cast<size_t>(memberIndex) >= snapshots.size())
        return 0;
    const SSnapshot& snap = snapshots[static_cast<size_t>(memberIndex)];
    return Trunc(static_cast<double>(snap.gained) + snap.extra - snap.spent);
}

int32_t CSkillsPanel::GetPendingCost() const {
    const CPartyMember* member = Member();
    if (member == nullptr || static_cast<size_t>(memberIndex) >= snapshots.size())
        return 0;
    // Spent now less spent at the snapshot: 450 against 300 gives 150 pending. The index is not
    // negative here, because Member returned a member.
    return Trunc(static_cast<double>(member->stats.spentExperience) - snapshots[static_cast<size_t>(memberIndex)].spent);
}

// The request names what lies under the cursor: kind 1 is a skill, 2 is science and 3 is a perk.
// Over an arrow, an empty row or Backstab's spot the kind and name keep their defaults, though the
// stats pointer is already set.
CInfoPanel::SCharacteristicRequest CSkillsPanel::GetHint(int32_t x, int32_t y) {
    CInfoPanel::SCharacteristicRequest request;
    CPartyMember* member = Member();
    if (!IsVisible() || member == nullptr)
        return request;
    request.stats = &member->stats;
    const int32_t spot = HotSpotAt(x, y);
    if (spot >= kFirstSkillSpot && spot < kScienceSpot) {
        const int32_t skill = kSkillOfSpot[static_cast<size_t>(spot - kFirstSkillSpot)];
        if (skill >= 0) {
            request.kind = 1;
            request.index = skill;
            request.name = kSkillNames[static_cast<size_t>(skill)];
        }
    } else if (spot == kScienceSpot) {
        request.kind = 2;
        request.name = "Science";
    } else if (spot >= kFirstAvailableSpot && spot < kFirstOwnedSpot) {
        const int32_t row = availableTop + spot - kFirstAvailableSpot;
        if (row < static_cast<int32_t>(available.size())) {
            request.kind = 3;
            request.subIndex = 0;
            // The digits are stripped as in PerkName, but the request carries the bare name, not
            // the translated text.
            std::string trimmed = available[static_cast<size_t>(row)].recordName;
            while (!trimmed.empty() && (trimmed.back() == '1' || trimmed.back() == '2' || trimmed.back() == '3'))
                trimmed.pop_back();
            std::erase(trimmed, '0');
            request.name = trimmed;
        }
    } else if (spot >= kFirstOwnedSpot) {
        const int32_t row = ownedTop + spot - kFirstOwnedSpot;
        if (row < static_cast<int32_t>(owned.size())) {
            request.kind = 3;
            // An owned perk passes its level, while an available one passes 0, which tells the two
            // apart.
            request.subIndex = owned[static_cast<size_t>(row)].level;
            std::string trimmed = owned[static_cast<size_t>(row)].recordName;
            while (!trimmed.empty() && (trimmed.back() == '1' || trimmed.back() == '2' || trimmed.back() == '3'))
                trimmed.pop_back();
            std::erase(trimmed, '0');
            request.name = trimmed;
        }
    }
    return request;
}

void CSkillsPanel::OnLButtonDown(int32_t /*keys*/, int32_t x, int32_t y) {
    const int32_t spot = PressedSpot(x, y);
    if (spot < 0)
        return;
    // The arrows have the lowest spot numbers, so one comparison separates them from the rest.
    // Offsets may step out of range here; Rebuild brings them back before anything is drawn.
    if (spot <= kAvailableDown) {
        if (spot == kOwnedUp)
            --ownedTop;
        else if (spot == kOwnedDown)
            ++ownedTop;
        else if (spot == kAvailableUp)
            --availableTop;
        else
            ++availableTop;
        Rebuild();
        return;
    }
    // Played for a press on any spot other than an arrow, before it is known whether the purchase
    // succeeds.
    GetInterface()->PlayInterfaceSound(kPerkSound, false);
    if (spot < kScienceSpot || spot == kScienceSpot) {
        // Science needs its own case because its spot lies one past the six entries of
        // kSkillOfSpot.
        const int32_t skill = spot == kScienceSpot ? kScience : kSkillOfSpot[static_cast<size_t>(spot - kFirstSkillSpot)];
        // The button is held for repeating only after a first raise that worked, with the skill
        // number that RepeatStep takes.
        if (skill >= 0 && RaiseSkill(skill))
            HoldButton(spot, skill);
        return;
    }
    // The row may lie past the end of a short list; both functions check it and do nothing then.
    if (spot < kFirstOwnedSpot)
        TakeAvailablePerk(availableTop + spot - kFirstAvailableSpot);
    else
        TakeNextLevel(ownedTop + spot - kFirstOwnedSpot);
}

// Each repeat is a full purchase with its own price, and false means that the experience or the
// levels have run out.
bool CSkillsPanel::RepeatStep(int32_t skill) {
    return RaiseSkill(skill);
}
