/*
 * Lets the player browse the hero files, turn the chosen hero about, rename, delete or redress it,
 * and saves the result. The folder's entries hold the stored heroes, `selected` is an index into
 * them or -1, and the party from GetOwnParty is the working copy whose hero stands in the scene.
 * SelectHero carries an entry into the working party, and SaveSelected carries the party back into
 * the entry and its file. As SwitchMode ends the list mode's set-up with SelectHero, changes in
 * the working party have to be saved before it, which is the order OnChildClosed keeps. OnActivate
 * loads the databases, builds the layout once and reads the folder before it enters the list.
 */
#include "screens/HeroScreen.h"

#include "app/LogChannel.h"
#include "platform/FileSystem.h"
#include "client/WorldClient.h"
#include "core/TextManager.h"
#include "render/Visualizator3D.h"
#include "screens/CampScreen.h"
#include "screens/CampSlotsPanel.h"
#include "screens/EquipmentPanel.h"
#include "screens/HeroInfoPanel.h"
#include "screens/MessageBoxScreen.h"
#include "screens/MultiInventoryPanel.h"
#include "screens/PanelHover.h"
#include "screens/SkillsPanel.h"
#include "screens/SpellBarPanel.h"
#include "server/GameDatabases.h"
#include "server/PartyFolder.h"
#include "server/PartyMember.h"
#include "server/WorldAccess.h"
#include "server/session/Game.h"
#include "ui/EditBox.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "ui/I3DSurface.h"
#include "ui/InfoPanel.h"
#include "ui/ScrollBar.h"
#include "world/Unit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace hero_names {

namespace {

// Strips spaces and tabs from the chosen ends. Text made only of blanks gives an empty string: the
// first loop reaches the end and the second then has nothing left to cut.
std::string Trim(const std::string& text, bool front, bool back) {
    size_t first = 0;
    size_t last = text.size();
    while (front && first < last && (text[first] == ' ' || text[first] == '\t'))
        ++first;
    while (back && last > first && (text[last - 1] == ' ' || text[last - 1] == '\t'))
        --last;
    return text.substr(first, last - first);
}

} // namespace

// Only the first bar divides: "Wolf | Grey" gives "Wolf" and "Grey", while "A|B|C" gives "A" and
// "B|C". Without a bar the whole name is the prefix. Blanks at the end of the suffix are kept.
SSplit Split(const std::string& name) {
    const size_t bar = name.find('|');
    if (bar == std::string::npos)
        return {Trim(name, true, true), {}};
    return {Trim(name.substr(0, bar), true, true), Trim(name.substr(bar + 1), true, false)};
}

// Keeps the prefix and replaces the suffix: "Wolf | Grey" with " Old " becomes "Wolf | Old". A
// blank suffix drops the bar too, leaving "Wolf".
std::string Renamed(const std::string& name, const std::string& suffix) {
    const std::string prefix = Split(name).prefix;
    const std::string tail = Trim(suffix, true, true);
    return tail.empty() ? prefix : prefix + " | " + tail;
}

} // namespace hero_names

namespace {

constexpr int32_t kKeyEnter = 13;
constexpr int32_t kKeyEscape = 27;
constexpr int32_t kKeyPageUp = 33;
constexpr int32_t kKeyPageDown = 34;
constexpr int32_t kKeyUp = 38;
constexpr int32_t kKeyDown = 40;

constexpr uint32_t kSurfaceFlags = 5;
constexpr int32_t kFont = 1;
constexpr uint32_t kBodyColour = 0xA7D7E4;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kTitleColour = 0x31B3FF;
constexpr uint32_t kCentred = 1;
constexpr uint32_t kRightAligned = 2;
constexpr uint32_t kSingleLine = 0x800;
constexpr uint32_t kHighlightColour = 0xC8A06800u;
constexpr uint32_t kPanelBack = 0xA0000000u;
// A dark stand-in for a background picture the data set lacks.
constexpr uint32_t kMissingPicture = 0xFF1A1510u;
// Figures of the layout.
constexpr size_t kHighlightFigure = 2;
constexpr size_t kFirstTile = 3;
// Positions in the layout's quad list; the figures from here to kLastSmallButton are hidden in the
// list mode.
constexpr size_t kFirstSmallButton = 7;
constexpr size_t kLastSmallButton = 9;
// Surfaces: the list, the command texts, the voices, the rename prefix.
constexpr size_t kListSurface = 0;
// Surface numbers follow the order in which BuildLayout adds them, so a new surface belongs at the
// end.
constexpr size_t kCommandSurface = 1;
constexpr size_t kRenameSurface = 3;
// Where the hero figure turns in the list mode.
constexpr float kHeroX = 555.0f;
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

struct SQuad {
    float depth;
    int32_t left, top, right, bottom;
    int32_t texture;
    float u1, v1, u2, v2;
};

} // namespace

// The spare party lives as long as the screen and stands in wherever the world has no party.
CHeroScreen::CHeroScreen(CInterface3D& root, CWorldClient& world) : CInventoryScreen(root, world) {
    spareParty.Create();
}

CHeroScreen::~CHeroScreen() {
    spareParty.Destroy();
}

// ---- Seams ----

CPartyFolder& CHeroScreen::Folder() {
    return GetPartyFolder();
}

// The path has to end in a separator, because DeleteHero appends the file name to it directly.
std::string CHeroScreen::FolderPath() {
    return CWorldAccess::GetWorkPath() + kFolder;
}

CParty* CHeroScreen::WorldParty() {
    return CWorldAccess::GetParty();
}

void CHeroScreen::LeaveMultiplayer() {
    GetGame().ExitMultiplayer();
}

// Puts only the first member into the scene, even if the party has more, and finds the unit by
// that member's key. The party must not be empty; ShowHero checks this.
CUnit* CHeroScreen::AddHeroObject(CParty& party, bool allArmour) {
    GetResources().AddMemberObjects(std::span(party.members.data(), 1), allArmour);
    return ToUnit(GetResources().GetUnitById(party.members.front().unitKey));
}

void CHeroScreen::RemoveHeroObjects(CParty& party) {
    GetResources().RemoveMemberObjects(party.members);
}

// The frame time arrives in milliseconds, so 40 gives 0.04.
float CHeroScreen::FrameSeconds() {
    return static_cast<float>(GetVisualizator().GetFrameTime()) / 1000.0f;
}

// Asks for the world's party on each call, so the answer can change as the world's party comes or
// goes. The result is a reference to the party itself, and changes through it are what
// SaveSelected stores.
CParty& CHeroScreen::GetOwnParty() {
    CParty* party = WorldParty();
    return party != nullptr ? *party : spareParty;
}

CPartyMember* CHeroScreen::GetCurrentMember() {
    CParty& party = GetOwnParty();
    return party.members.empty() ? nullptr : &party.members.front();
}

// An entry without members still gives an empty name, so that positions in this list match those
// in the folder's files; StartRename and DrawHeroList rely on that.
std::vector<std::string> CHeroScreen::GetHeroNames() const {
    std::vector<std::string> names;
    for (const CPartyFile& file : const_cast<CHeroScreen*>(this)->Folder().files)
        names.push_back(file.party.members.empty() ? std::string() : file.party.members.front().name);
    return names;
}

// ---- Activation ----

void CHeroScreen::BuildLayout() {
    // A picture the data set lacks is none: its figures are drawn plain.
    CTexture* const campinfo = AddTexture("campinfo", 3);
    CreateSlotsPanel();
    CTexture* const saveload = AddTexture("saveload", 3);
    CTexture* tiles[4] = {};
    for (int32_t i = 0; i < 4; ++i)
        tiles[i] = AddTexture("campm" + std::to_string(i + 1), 3);
    // Gives null for -1 and for a picture that could not be loaded, so the loop below has to tell
    // the two apart by the number.
    const auto textureOf = [&](int32_t id) -> CTexture* {
        if (id == 0)
            return campinfo;
        if (id == 3)
            return saveload;
        return id >= 4 && id < 8 ? tiles[id - 4] : nullptr;
    };
    // The fixed spots are only reserved here, without a place; SwitchMode positions them. The list
    // rows are added after them, so their numbers start at kFirstRowSpot.
    for (int32_t spot = 0; spot < kFirstRowSpot; ++spot)
        AddHotSpot();

    // Texture numbers: 0 campinfo, 3 saveload, 4..7 the background tiles.
    const SQuad quads[] = {
        {3.0f, 163, 526, 237, 574, 3, 81, 2, 155, 50},
        {3.0f, 563, 526, 637, 574, 3, 160, 2, 234, 50},
        {3.0f, 110, 250, 370, 274, -1, 0, 0, 0, 0},
        {7.0f, 410, 100, 555, 300, 4, 83, 28, 228, 228},
        {7.0f, 555, 100, 700, 300, 5, 28, 28, 173, 228},
        {7.0f, 410, 300, 555, 500, 6, 83, 28, 228, 228},
        {7.0f, 555, 300, 700, 500, 7, 28, 28, 173, 228},
        {3.0f, 680, 430, 720, 470, 0, 84, 152, 124, 192},
        {3.0f, 620, 430, 660, 470, 0, 2, 152, 42, 192},
        {3.0f, 740, 430, 780, 470, 0, 43, 152, 83, 192},
    };
    // The position in this array becomes the figure number: 2 is the highlight, 3 to 6 the
    // background tiles and 7 to 9 the small buttons. New figures have to come after these.
    for (const SQuad& q : quads) {
        CI3DFigure* figure = AddFigure(nullptr);
        if (figure == nullptr)
            continue;
        figure->SetQuad(q.depth, 100.0f, static_cast<float>(q.left), static_cast<float>(q.top),
                        static_cast<float>(q.right), static_cast<float>(q.bottom), q.u1, q.v1, q.u2, q.v2);
        CTexture* texture = textureOf(q.texture);
        // The negative number is tested first; otherwise the highlight, which has no texture on
        // purpose, would be painted as a missing picture.
        if (q.texture < 0)
            figure->SetUntextured(kHighlightColour);
        else if (texture != nullptr)
            figure->SetTexture(texture);
        else
            figure->SetUntextured(kMissingPicture);
    }
    CTexture* frames = saveload;
    // Each frame stands 5 pixels outside the area it surrounds: the list occupies 100..390 by
    // 240..500 and its frame 95..395 by 235..505.
    for (const SRect& at : {SRect{95, 95, 395, 225}, SRect{95, 235, 395, 505}, SRect{405, 95, 705, 505}})
        if (CI3DFigure* figure = AddFigure(nullptr)) {
            figure->SetFrame(2.0f, 100.0f, static_cast<float>(at.left), static_cast<float>(at.top),
                             static_cast<float>(at.right), static_cast<float>(at.bottom), 5.0f, 2.0f, 254.0f, 180.0f,
                             249.0f);
            figure->SetTexture(frames);
        }
    for (const SRect& at : {SRect{100, 100, 390, 220}, SRect{100, 240, 390, 500}})
        if (CI3DFigure* figure = AddFigure(nullptr)) {
            figure->SetQuad(5.0f, 100.0f, static_cast<float>(at.left), static_cast<float>(at.top),
                            static_cast<float>(at.right), static_cast<float>(at.bottom), 0.0f, 0.0f, 256.0f, 256.0f);
            figure->SetUntextured(kPanelBack);
        }
    for (int32_t k = 0; k < 4; ++k)
        if (CI3DFigure* figure = AddFigure(nullptr)) {
            // Button tops at 115, 139, 163 and 187, the same step of 24 as the command hot spots
            // and the command texts.
            const int32_t y = 115 + 24 * k;
            figure->SetQuad(3.0f, 100.0f, 180.0f, static_cast<float>(y), 310.0f, static_cast<float>(y + 19), 122.0f,
                            108.0f, 252.0f, 127.0f);
            figure->SetTexture(frames);
        }

    // The controls are made once and kept as plain pointers. Most start out of sight, because
    // SwitchMode hides the panels before it shows what a mode needs.
    infoPanel = &MakeControl<CInfoPanel>(*this, static_cast<int32_t>(EPanelKind::InfoPanel));
    infoPanel->Create(600, 100);
    heroInfo = &MakeControl<CHeroInfoPanel>(*this);
    heroInfo->Create(&GetOwnParty());
    equipment = &MakeControl<CEquipmentPanel>(*this);
    equipment->Create(false);
    spellBar = &MakeControl<CSpellBarPanel>(*this);
    spellBar->Create(true);
    skills = &MakeControl<CSkillsPanel>(*this);
    skills->Create(&GetOwnParty());
    listScrollBar = &MakeControl<CScrollBar>(*interfaceRoot, 110, 250, 384, 490, 3.0f, 0, 1.0f, GetResources());
    malePortraits = &MakeControl<CMultiInventoryPanel>(*this, static_cast<int32_t>(EPanelKind::PartyItems));
    malePortraits->Create(&maleNames, true, true);
    femalePortraits = &MakeControl<CMultiInventoryPanel>(*this, static_cast<int32_t>(EPanelKind::PartyItems));
    femalePortraits->Create(&femaleNames, false, true);
    renameBox = &MakeControl<CEditBox>(*interfaceRoot, 558, 110, 695, 126, GetResources());
    renameBox->SetStyle(3, false, 1, 10, kBodyColour, kTitleColour);
    // Hidden and inactive until StartRename, since an active box makes this screen ignore mouse
    // presses.
    renameBox->Show(false, true);
    renameBox->SetActive(false);

    AddSurface(std::make_unique<CI3DSurface>(*interfaceRoot, 100, 240, 390, 500, kSurfaceFlags, true));
    CI3DSurface* commands =
        AddSurface(std::make_unique<CI3DSurface>(*interfaceRoot, 100, 100, 390, 220, kSurfaceFlags, true));
    AddSurface(std::make_unique<CI3DSurface>(*interfaceRoot, 0, 300, 200, 500, kSurfaceFlags, true));
    AddSurface(std::make_unique<CI3DSurface>(*interfaceRoot, 425, 110, 555, 126, kSurfaceFlags, true));
    CTextManager* texts = GetResources().GetTexts();
    // Same order from top to bottom as the hot spots for new, rename, delete and redress. The
    // texts are drawn only here, and SwitchMode merely turns their surface on and off.
    const char* const commandKeys[] = {"kwd_pers_new", "kwd_pers_rename", "kwd_pers_delete", "kwd_pers_redress"};
    commands->SetActive(true, true);
    for (int32_t k = 0; k < 4; ++k) {
        std::string text;
        if (texts != nullptr)
            texts->GetString(commandKeys[k], text);
        commands->DrawText(text, {0, 16 + 24 * k, 290, 36 + 24 * k}, kFont, kWhite, kCentred, true);
    }
    built = true;
}

void CHeroScreen::LoadRuleDatabases() {
    LoadDatabases(true);
}

// The layout is built on the first activation only, while the folder is read again each time, so
// the selection and scrolling start over.
void CHeroScreen::OnActivate() {
    LoadRuleDatabases();
    if (!built)
        BuildLayout();
    turnAngle = 0.0f;
    turnDirection = 0;
    CPartyFolder& folder = Folder();
    folder.folderPath = FolderPath();
    folder.Enumerate();
    firstRow = 0;
    UpdateListRange();
    // From here on -1 stands for no hero, and the commands test for it.
    selected = folder.files.empty() ? -1 : 0;
    SwitchMode(kModeList);
}

// Fits the scroll bar to the number of files: three more files than rows give a range of 3, and a
// list that fits gives 0 and starts at the top.
void CHeroScreen::UpdateListRange() {
    const auto count = static_cast<int32_t>(Folder().files.size());
    if (count > kRows) {
        listScrollBar->SetRange(count - kRows);
        listScrollBar->SetPosition(firstRow);
    } else {
        listScrollBar->SetRange(0);
        firstRow = 0;
    }
    // Reads the position back from the bar, as Update compares firstRow with the bar and the two
    // have to agree.
    int32_t position = 0;
    if (listScrollBar->GetPosition(position) && count > kRows)
        firstRow = position;
    DrawHeroList();
}

// Removes the old row spots before adding new ones, so that entering the list repeatedly does not
// pile them up.
void CHeroScreen::PlaceListSpots() {
    while (GetHotSpotCount() > static_cast<size_t>(kFirstRowSpot))
        RemoveHotSpot(static_cast<int32_t>(GetHotSpotCount()) - 1);
    for (int32_t k = 0; k < kRows; ++k)
        AddHotSpot().SetRect(110, 250 + kRowHeight * k, 370, 274 + kRowHeight * k);
}

// Hides the panels, figures and surfaces and clears the tooltips first, then turns on what the new
// mode uses, so no mode needs to know what was shown before it.
void CHeroScreen::SwitchMode(int32_t newMode) {
    for (CInterfaceWindow* panel : std::initializer_list<CInterfaceWindow*>{
             equipment, spellBar, skills, heroInfo, malePortraits, femalePortraits, listScrollBar, GetSlotsPanel()})
        if (panel != nullptr)
            panel->Show(false, false);
    for (CI3DFigure* figure : GetFigures())
        figure->visible = 0;
    for (size_t i = 0; i < GetSurfaceCount(); ++i)
        GetSurface(i)->SetActive(false, true);
    for (size_t i = 0; i < GetHotSpotCount(); ++i)
        GetHotSpot(i).SetTooltip(0, 0, 0);
    if (newMode == kModeList) {
        listScrollBar->Show(true, true);
        for (CI3DFigure* figure : GetFigures())
            figure->visible = 1;
        // This follows the loop that shows all figures and takes the small buttons out again. The
        // highlight was switched on by that loop as well, and DrawHeroList, reached through
        // SelectHero, decides whether it stays.
        for (size_t i = kFirstSmallButton; i <= kLastSmallButton && i < GetFigures().size(); ++i)
            GetFigures()[i]->visible = 0;
        const struct {
            int32_t spot;
            SRect at;
            int32_t tip;
        } spots[] = {
            {kSpotBack, {563, 526, 637, 574}, 40101}, {kSpotGoOn, {163, 526, 237, 574}, 40100},
            {kSpotTurnLeft, {455, 470, 485, 500}, 0}, {kSpotTurnRight, {625, 470, 655, 500}, 0},
            {kSpotMiddle, {680, 430, 720, 470}, 0},   {kSpotNew, {180, 112, 310, 136}, 40200},
            {kSpotRename, {180, 136, 310, 160}, 40201}, {kSpotDelete, {180, 160, 310, 184}, 40202},
            {kSpotRedress, {180, 184, 310, 208}, 40203},
        };
        for (const auto& s : spots) {
            CHotSpot& spot = GetHotSpot(static_cast<size_t>(s.spot));
            spot.SetRect(s.at.left, s.at.top, s.at.right, s.at.bottom);
            if (s.tip != 0)
                spot.SetTooltip(s.tip, 1, 0);
        }
        GetSurface(kListSurface)->SetActive(true, true);
        GetSurface(kCommandSurface)->SetActive(true, true);
        PlaceListSpots();
        // Fills the working party from the folder entry again, which discards changes in it that
        // were not saved.
        SelectHero(selected);
    }
    infoPanel->ShowItem(nullptr);
    heroInfo->SetMode(newMode);
    mode = newMode;
}

// ---- The list ----

void CHeroScreen::SelectHero(int32_t index) {
    CParty& own = GetOwnParty();
    // Must come before the party is overwritten, because the objects are found through the members
    // it still holds.
    RemoveHeroObjects(own);
    selected = -1;
    CPartyFolder& folder = Folder();
    if (index >= 0 && index < static_cast<int32_t>(folder.files.size())) {
        selected = index;
        own.Assign(folder.files[static_cast<size_t>(index)].party);
        folder.Select(folder.files[static_cast<size_t>(index)]);
    }
    ShowHero(true);
    turnAngle = 0.0f;
    DrawHeroList();
}

void CHeroScreen::ShowHero(bool allArmour) {
    // Cleared at once, since the unit it pointed to belongs to objects that SelectHero has
    // removed; Draw skips the preview while it is null.
    heroUnit = nullptr;
    CParty& own = GetOwnParty();
    if (own.members.empty() || selected < 0)
        return;
    heroUnit = AddHeroObject(own, allArmour);
    if (heroInfo != nullptr)
        heroInfo->SetMember(0, own.members.front().name);
}

// Writes the visible part of the list, from firstRow down to the last row or the last name. It
// returns early while no surface exists.
void CHeroScreen::DrawHeroList() {
    if (GetSurfaceCount() <= kListSurface)
        return;
    CI3DSurface* surface = GetSurface(kListSurface);
    surface->Clear();
    CI3DFigure* highlight = GetFigures().size() > kHighlightFigure ? GetFigures()[kHighlightFigure] : nullptr;
    // Hidden first and shown again only when the loop meets the selected row, so a selection
    // scrolled out of view has no highlight.
    if (highlight != nullptr)
        highlight->visible = 0;
    const std::vector<std::string> names = GetHeroNames();
    for (int32_t k = 0; k < kRows; ++k) {
        const int32_t index = firstRow + k;
        if (index >= static_cast<int32_t>(names.size()))
            break;
        surface->DrawText(names[static_cast<size_t>(index)], {12, 13 + kRowHeight * k, 265, 33 + kRowHeight * k},
                          kFont, kBodyColour, kSingleLine, true);
        if (index == selected && highlight != nullptr && mode == kModeList) {
            highlight->visible = 1;
            // 240 and 262 are the middle of the first row's spot, 110..370 by 250..274; each
            // further row adds the row height.
            highlight->SetScreenPosition(240.0f, static_cast<float>(262 + kRowHeight * k), 3.0f);
        }
    }
}

// Brings a selection moved by the keys back into the list and scrolls just far enough to show it.
// With firstRow at 0, moving to index kRows makes firstRow 1, so the hero appears in the bottom
// row.
void CHeroScreen::ClampSelection() {
    const auto count = static_cast<int32_t>(Folder().files.size());
    // The inner maximum keeps the upper bound from dropping below 0 for an empty list, where clamp
    // would be undefined; the next line then turns that case into -1.
    selected = std::clamp(selected, 0, std::max(count - 1, 0));
    if (count == 0)
        selected = -1;
    if (selected >= firstRow + kRows)
        firstRow = selected - (kRows - 1);
    else if (selected < firstRow)
        firstRow = std::max(selected, 0);
    listScrollBar->SetPosition(firstRow);
    int32_t position = 0;
    if (listScrollBar->GetPosition(position))
        firstRow = position;
    SelectHero(selected);
}

// ---- Commands ----

void CHeroScreen::NotBuilt(const char* what) {
    Log(ELogChannel::Console) << what << " is not built" << std::endl;
}

// The code identifies the question when it closes: the box's result reaches OnChildClosed, which
// compares it with the code combined with the button's bit.
void CHeroScreen::PushQuestion(const char* title, const char* message, int32_t code, int32_t buttons) {
    interfaceRoot->PushScreen(std::make_unique<CMessageBoxScreen>(*interfaceRoot, title, message, code, buttons,
                                                                  CMessageBoxScreen::kCentred, GetResources()),
                              true, true);
}

void CHeroScreen::Continue() {
    interfaceRoot->PlayInterfaceSound(kOkSound, false);
    // Without a hero only a message with an OK button appears, and nothing is saved.
    if (selected < 0) {
        PushQuestion("kwd_no_pers", "kwd_no_pers_msg", kNoHeroBox, CMessageBoxScreen::kFlagOk);
        return;
    }
    SaveHeroes();
    NotBuilt("the connect screen");
}

// Only the part after the bar can be edited. The prefix is drawn right-aligned up to 555, just
// left of the box at 558, so both read as one name.
void CHeroScreen::StartRename() {
    if (selected < 0)
        return;
    const hero_names::SSplit split = hero_names::Split(GetHeroNames()[static_cast<size_t>(selected)]);
    renameBox->Show(true, true);
    renameBox->SetActive(true);
    renameBox->SetText(split.suffix);
    CI3DSurface* prefix = GetSurface(kRenameSurface);
    prefix->SetActive(true, true);
    prefix->Clear();
    prefix->DrawText(split.prefix + " | ", {0, 0, 130, 16}, kFont, kBodyColour, kRightAligned, true);
}

// Changes the name in the folder entry, not in the working party, and saves it. SelectHero at the
// end brings the new name into the party and onto the panels.
void CHeroScreen::CommitRename() {
    CPartyFolder& folder = Folder();
    if (selected >= 0 && selected < static_cast<int32_t>(folder.files.size())) {
        CPartyFile& file = folder.files[static_cast<size_t>(selected)];
        if (!file.party.members.empty()) {
            std::string& name = file.party.members.front().name;
            name = hero_names::Renamed(name, renameBox->text);
            file.SaveFile(folder.folderPath);
        }
    }
    // Serves here only to put the box and the prefix away; the text was already taken from the box
    // above.
    CancelRename();
    SelectHero(selected);
}

void CHeroScreen::CancelRename() {
    renameBox->SetActive(false);
    renameBox->Show(false, true);
    GetSurface(kRenameSurface)->SetActive(false, true);
    DrawHeroList();
}

// Runs after the question was answered with OK. The name is needed to remove the file, so that
// happens before the entry is erased, which ends the life of the reference `file`.
void CHeroScreen::DeleteHero() {
    CPartyFolder& folder = Folder();
    if (selected < 0 || selected >= static_cast<int32_t>(folder.files.size()))
        return;
    const CPartyFile& file = folder.files[static_cast<size_t>(selected)];
    // The one file this hero had; a file the list skipped is never touched.
    if (CPartyFile::IsNumberedName(file.fileName))
        (void)platform::RemoveFile(folder.folderPath + file.fileName);
    folder.files.erase(folder.files.begin() + selected);
    // The index stays, so the next hero moves into the selection; after deleting the last of three
    // it drops from 2 to 1, and after the only one to -1.
    selected = std::min(selected, static_cast<int32_t>(folder.files.size()) - 1);
    UpdateListRange();
    SelectHero(selected);
}

// An empty path means that no folder has been set, and nothing is written then. The folder is
// created before the files that go into it.
void CHeroScreen::SaveHeroes() {
    CPartyFolder& folder = Folder();
    if (folder.folderPath.empty())
        return;
    platform::CreateFolder(folder.folderPath);
    for (const CPartyFile& file : folder.files)
        file.SaveFile(folder.folderPath);
}

// The way back from the working party to the entry and its file, needed after the camp screen has
// worked on that party.
void CHeroScreen::SaveSelected() {
    CPartyFolder& folder = Folder();
    if (selected < 0 || selected >= static_cast<int32_t>(folder.files.size()))
        return;
    CPartyFile& file = folder.files[static_cast<size_t>(selected)];
    file.party.Assign(GetOwnParty());
    file.SaveFile(folder.folderPath);
}

// ---- Screen operations ----

void CHeroScreen::OnClose() {
    SaveHeroes();
    // The heroes are saved first, then the hero's objects leave the scene, and the base class
    // closes last.
    RemoveHeroObjects(GetOwnParty());
    if (infoPanel != nullptr)
        infoPanel->ShowItem(nullptr);
    heroUnit = nullptr;
    CInventoryScreen::OnClose();
}

// Only the delete question answered with OK deletes. Any other closing, a cancelled question
// included, stores the working party if a hero is selected.
void CHeroScreen::OnChildClosed(int32_t resultCode) {
    if (resultCode == (kDeleteQuestion | kResultOk))
        DeleteHero();
    else if (selected >= 0)
        SaveSelected();
    // Comes after the saving, because it loads the working party from the entry again and would
    // undo what the child screen changed.
    SwitchMode(kModeList);
}

// The first panel with something under the mouse wins: equipment and spell bar, then skills, then
// the hero's values. When none answers, the info panel is emptied, so an old hint does not linger.
void CHeroScreen::ShowHover() {
    if (infoPanel == nullptr)
        return;
    const CInterface3D::SPoint mouse = interfaceRoot->GetMousePosition();
    if (ShowPanelHover(*infoPanel, {equipment, spellBar}, mouse.x, mouse.y))
        return;
    if (skills != nullptr && skills->IsVisible()) {
        const CInfoPanel::SCharacteristicRequest hint = skills->GetHint(mouse.x, mouse.y);
        if (hint.kind >= 0) {
            infoPanel->ShowCharacteristic(hint);
            return;
        }
    }
    if (heroInfo != nullptr && heroInfo->IsVisible()) {
        const CInfoPanel::SCharacteristicRequest hint = heroInfo->GetHint(mouse.x, mouse.y);
        if (hint.kind >= 0) {
            infoPanel->ShowCharacteristic(hint);
            return;
        }
    }
    infoPanel->ShowItem(nullptr);
}

int CHeroScreen::Draw(CVisualizator3D& renderer) {
    ShowHover();
    const int result = CInventoryScreen::Draw(renderer);
    // Drawn after the base class, so the hero appears over the background tiles.
    if (mode == kModeList && selected >= 0 && heroUnit != nullptr)
        DrawUnitPreview(renderer, heroUnit, turnAngle, kHeroX, false);
    return result;
}

void CHeroScreen::Update() {
    CInventoryScreen::Update();
    // Turning is scaled by the frame time, so its speed does not depend on the frame rate.
    if (turnDirection != 0) {
        turnAngle += (turnDirection == 1 ? kTurnRate : -kTurnRate) * FrameSeconds();
        // The remainder keeps the sign of the angle, so a left-over of -0.1 gets a full turn added
        // and becomes about 6.18. This keeps the angle from growing without limit.
        turnAngle = std::fmod(turnAngle, kTwoPi);
        if (turnAngle < 0.0f)
            turnAngle += kTwoPi;
    }
    // The bar is polled each frame; the list is redrawn only when its position has moved away from
    // firstRow.
    int32_t position = 0;
    if (listScrollBar != nullptr && listScrollBar->GetPosition(position) && position != firstRow) {
        firstRow = position;
        DrawHeroList();
    }
}

// ---- Input ----

void CHeroScreen::OnLButtonDown(int32_t keys, int32_t x, int32_t y) {
    if (renameBox != nullptr && renameBox->IsInputActive())
        return;
    // Cleared before the base class runs, so that afterwards it tells whether this press was taken
    // there and not by an earlier event.
    handled = 0;
    CInventoryScreen::OnLButtonDown(keys, x, y);
    if (handled != 0 || mode != kModeList)
        return;
    const int32_t spot = HotSpotAt(x, y);
    switch (spot) {
    case kSpotBack:
        interfaceRoot->ShowNotice("reserved_04");
        interfaceRoot->PlayInterfaceSound(kCancelSound, false);
        LeaveMultiplayer();
        interfaceRoot->CloseTopScreen(0);
        break;
    case kSpotGoOn:
        Continue();
        break;
    case kSpotTurnLeft:
    case kSpotTurnRight:
        interfaceRoot->PlayInterfaceSound(kTurnSound, false);
        turnDirection = spot == kSpotTurnLeft ? 1 : 2;
        // The mouse is held so that the turning lasts until OnLButtonUp, which releases it and
        // stops the hero wherever the pointer is by then.
        TakeMouseOnSpot(spot);
        break;
    case kSpotNew:
        interfaceRoot->PlayInterfaceSound(kSelectSound, false);
        NotBuilt("hero creation");
        break;
    case kSpotRename:
        interfaceRoot->PlayInterfaceSound(kSelectSound, false);
        StartRename();
        break;
    case kSpotDelete:
        interfaceRoot->PlayInterfaceSound(kSelectSound, false);
        // Only asks; the deleting is done in OnChildClosed once the box has been answered.
        if (selected >= 0)
            PushQuestion("kwd_deletepers", "kwd_deletepers_msg", kDeleteQuestion,
                         CMessageBoxScreen::kFlagOk | CMessageBoxScreen::kFlagCancel);
        break;
    case kSpotRedress:
        interfaceRoot->PlayInterfaceSound(kSelectSound, false);
        if (selected >= 0) {
            auto camp = std::make_unique<CCampScreen>(*interfaceRoot, true, GetResources());
            // The camp screen gets a pointer to the working party itself, so its changes land
            // there directly, and OnChildClosed writes them to the hero's file.
            camp->SetPartyOverride(&GetOwnParty());
            interfaceRoot->PushScreen(std::move(camp), false, true);
        }
        break;
    default:
        if (spot >= kFirstRowSpot && spot < kFirstRowSpot + kRows) {
            // The row's place plus the scroll position: the third row with firstRow 5 is hero 7.
            // Rows below the last hero have spots too, hence the check of the index.
            const int32_t index = firstRow + spot - kFirstRowSpot;
            if (index < static_cast<int32_t>(Folder().files.size())) {
                interfaceRoot->PlayInterfaceSound(kSelectSound, false);
                SelectHero(index);
            }
        }
        return;
    }
    handled = 1;
}

void CHeroScreen::OnLButtonUp(int32_t keys, int32_t x, int32_t y) {
    CInventoryScreen::OnLButtonUp(keys, x, y);
    ReleaseMouse();
    turnDirection = 0;
}

void CHeroScreen::OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) {
    const bool renaming = renameBox != nullptr && renameBox->IsInputActive();
    // Enter and Escape belong to the rename box while it is active. They are taken before the base
    // class and the list, where they would continue with the hero or leave the screen.
    if (renaming && (virtualKey == kKeyEnter || virtualKey == kKeyEscape)) {
        if (virtualKey == kKeyEnter)
            CommitRename();
        else
            CancelRename();
        handled = 1;
        return;
    }
    handled = 0;
    CInventoryScreen::OnKeyDown(virtualKey, repeat, keyData);
    if (handled != 0 || mode != kModeList)
        return;
    int32_t step = 0;
    switch (virtualKey) {
    case kKeyEnter:
        Continue();
        handled = 1;
        return;
    // Leaves in the same way as the back button, so a change to one belongs in the other.
    case kKeyEscape:
        interfaceRoot->ShowNotice("reserved_04");
        interfaceRoot->PlayInterfaceSound(kCancelSound, false);
        LeaveMultiplayer();
        interfaceRoot->CloseTopScreen(0);
        handled = 1;
        return;
    case kKeyPageUp:
        step = -kRows;
        break;
    case kKeyPageDown:
        step = kRows;
        break;
    case kKeyUp:
        step = -1;
        break;
    case kKeyDown:
        step = 1;
        break;
    default:
        return;
    }
    interfaceRoot->PlayInterfaceSound(kSelectSound, false);
    // May leave the list for a moment: page up from index 2 gives a negative number, which
    // ClampSelection turns into 0 before anything uses it.
    selected += step;
    ClampSelection();
    handled = 1;
}
