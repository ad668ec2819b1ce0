#pragma once

// What the battle HUD's item, spell and skill bars share: their draw with the
// fixed specular colours on, the mark and highlight looks of a picture, the
// labels and names they read from the text archives, and the tooltip lines of
// a spell's values. Main thread only.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CI3DFigure;
class CInterfaceWindow;
class CItem;
class CSpell;
class CVisualizator3D;
class CWorldClient;

namespace hud_bar {

// The click of every bar, the weapon change and the refusal of a spell without a target.
inline constexpr const char* kClickSound = "buttons\\battle\\click.wav";
inline constexpr const char* kWeaponSound = "buttons\\battle\\weapon.wav";
inline constexpr const char* kNoMagicSound = "buttons\\battle\\nomagic.wav";

// Spells with this flag are cast at an object; the others at a point.
inline constexpr uint32_t kAtObjectFlag = 0x10000000u;
// Item subtypes that carry a usable spell: charged items and scrolls.
inline constexpr int32_t kChargedSubtype = 5;
inline constexpr int32_t kScrollSubtype = 8;
// Figures drawn with their fixed colours.
inline constexpr uint32_t kFixedColoursFlag = 0x100;
inline constexpr uint32_t kWhite = 0xFFFFFFFFu;
inline constexpr uint32_t kNoSpecular = 0xFF000000u;
inline constexpr uint32_t kMarkSpecular = 0xFF404040u;

// The text of a key, or the key itself when the archives lack it.
std::string Text(CWorldClient& world, const std::string& key);
// "infoitem_<n>" for each number, in order.
std::vector<std::string> ItemLabels(CWorldClient& world, std::span<const int32_t> numbers);
// The item's display name.
std::string ItemTitle(CWorldClient& world, const CItem& item);
// Whether the spell is cast at an object.
bool TargetsObject(const CSpell& spell);

// The labels the spell value lines are written under (indices into a bar's labels).
struct SSpellValueLabels {
    std::string valueA;
    std::string valueB;
    std::string valueC;
    std::string area;
    std::string duration;
    std::string valueD;
    std::string none;      // value B below 1, a duration below 2
    std::string oneTarget; // the area of a spell cast at an object
    std::string metres;
    std::string seconds;
    std::string varies; // value A of a spell whose prototype fixes none
};
// Appends the lines of the spell's values A to D with the area and the
// duration. `compact` gives the quick item's scroll form (value A and the
// duration only, one to a line).
void AppendSpellValues(std::string& text, const CSpell& spell, const SSpellValueLabels& labels, bool compact);

// A picture made from a named figure: turned, textured at the cell, white
// and drawn in its fixed colours. The offset is in texels.
void SetFixedColours(CI3DFigure& figure, float offsetX, float offsetY);
// Scale and specular colour of a marked or resting picture.
void SetLook(CI3DFigure& figure, float scale, uint32_t specular);

// The window's figures with the specular colour on (the bars' draw).
int DrawWithSpecular(CInterfaceWindow& window, CVisualizator3D& renderer);

// The hot spot under the point when it is one of the first `count` (the
// bar's filled places), else -1.
int32_t SpotBelow(const CInterfaceWindow& window, int32_t x, int32_t y, int32_t count);

} // namespace hud_bar
