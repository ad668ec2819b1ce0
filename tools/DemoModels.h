#pragma once

// The demo data set's models, made procedurally from a few lathed solids so
// that the set carries no model from anywhere else:
//   "human"  a humanoid for guards and heroes, with the part names the unit
//            code uses ("hd", "bd", "hp", arms "lh1".."rh3", legs "ll1".."rl3",
//            hair "hr.00" and "hr.01", weapon node "baserh3", the
//            armour figures "<part>.armorNN" of the demo's armour and the
//            figures of the demo's weapons);
//   "wolf"   a quadruped under the same names (forelegs as hands);
//   "tree"   a trunk with a crown ("trunk", "crown");
//   "house"  a watch house standing on a flat deck ("BASE_deck");
//   "torchpost" the post of a torch: a wooden post on crossed feet with an
//            iron fire bowl on top ("post", "feet", "bowl"), whose rim is
//            kDemoTorchPostTop above the ground;
// and the two figures the effects show: "efar1", the arrow of a bow shot
// (texture "arrow01"), and "unmobi", the bird that circles a unit (texture
// "bird00"), whose first animation is its wing beat.
// Each model gets its part, bone and animation archives in "figures.res"
// ("idle", "walk", "strike" and "death" with real keyframes), its animation
// database in "database.res" with the codes the server's timelines ask for,
// and its textures in "textures.res". "menus.reg" with the menu button
// rectangles goes into "menus.res".
//
// Conventions of the geometry: metres, up is +z, a model faces -y, its left
// is +x. Every root stands at the ground point of its object (the rest pose
// puts the root at the object's origin), so the body's parts are modelled at
// their heights above it and a death that rotates the root falls over the
// feet.
//
// Triangles wind counter-clockwise seen from outside the solid (in the
// model's right-handed axes), which the renderer's cull mode keeps as front
// faces.
//
// Morph frames: frame i is the corner (a, b, c) = (i & 1, (i >> 1) & 1,
// i >> 2) of the morph cube; a widens the body (bulk), b stretches it
// upwards (height), c scales it as a whole. Bone offsets scale with their
// frames, so the skeleton keeps its figure together at every blend.

#include "core/Math.h"
#include "tests/support/AnimationDatabaseWriter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class CWorld;

// A value stored once per morph frame.
using SDemoFrames = std::array<CVector3, 8>;

// One node of a model's skeleton with the figure of the part of that name.
struct SDemoPart {
    struct SCorner {
        uint16_t position = 0;
        uint16_t normal = 0; // also the colour entry of the corner
        uint16_t texCoord = 0;
    };
    struct STexCoord {
        float u = 0.0f;
        float v = 0.0f;
    };

    std::string name;
    std::string parent; // empty for the root
    SDemoFrames bone{}; // offset from the parent, per frame
    int32_t materialKey = 0;
    int32_t textureKind = 1;
    std::vector<SDemoFrames> positions;
    std::vector<CVector3> normals;
    std::vector<STexCoord> texCoords;
    std::vector<SCorner> corners;
    std::vector<uint16_t> indices; // three per triangle, into corners
};

// One node's keys; key k belongs to animation time k. Only a root's
// positions are read by the game; other nodes carry rotations only.
struct SDemoTrack {
    std::string node;
    std::vector<CQuaternion> rotations;
    std::vector<CVector3> positions;
};

struct SDemoAnimation {
    std::string name;
    uint32_t length = 0; // in keys; a track holds length + 1 keys
    std::vector<SDemoTrack> tracks;
};

struct SDemoModel {
    std::string name;
    std::vector<SDemoPart> parts; // parents before their children
    std::vector<SDemoAnimation> animations;
    // Its animation database: the records and the speed factors by the
    // third morph parameter (low, base, high).
    std::vector<SAdbEntrySpec> records;
    float speedLow = 0.0f;
    float speedBase = 0.0f;
    float speedHigh = 0.0f;
    // Texture names in "textures.res" (without ".mmp"), primary and
    // secondary ("none" for no secondary).
    std::string primaryTexture;
    std::string secondaryTexture = "none";

    const SDemoPart* FindPart(const std::string& partName) const;
    const SDemoAnimation* FindAnimation(const std::string& animationName) const;
};

// A texture picture as 0xAARRGGBB pixels, row by row; `alpha` marks pictures
// whose alpha matters (stored with an alpha channel).
struct SDemoPicture {
    std::string name; // entry name in "textures.res"
    uint32_t width = 0;
    uint32_t height = 0;
    bool alpha = false;
    std::vector<uint32_t> pixels;
};

// Model names, as the units database and the zone name them.
inline constexpr const char* kDemoHumanModel = "human";
inline constexpr const char* kDemoWolfModel = "wolf";
inline constexpr const char* kDemoTreeModel = "tree";
inline constexpr const char* kDemoHouseModel = "house";
inline constexpr const char* kDemoTorchPostModel = "torchpost";
inline constexpr const char* kDemoTorchPostTexture = "torchpost_00";
// Height of the torch post's fire bowl rim, where a torch's flame sits.
inline constexpr float kDemoTorchPostTop = 2.2f;

inline constexpr const char* kDemoArrowModel = "efar1";
inline constexpr const char* kDemoArrowTexture = "arrow01";
inline constexpr const char* kDemoBirdModel = "unmobi";
inline constexpr const char* kDemoBirdTexture = "bird00";

// The five models, built anew on each call.
std::vector<SDemoModel> BuildDemoModels();
// The effects' two figures: no animation database, as no unit plays them.
std::vector<SDemoModel> BuildDemoEffectModels();
// One of them by name (an empty model for a name the set lacks).
SDemoModel BuildDemoModel(const std::string& name);

// "<part>.armorNN": the part a worn armour piece of figure number NN shows
// instead of the bare one; the bare part's name of such a name (a name
// without ".armor" is its own).
std::string DemoArmourPartName(const std::string& part, int32_t figure);
std::string DemoBarePartName(const std::string& part);

// The humanoid's weapon parts and weapon base nodes: the figures the demo's
// weapons show in a unit's hands (named as the items name them) and the
// nodes at their tips. A unit shows them only with the weapon in hand.
std::vector<std::string> DemoWeaponPartNames();

// The part names an object of the model shows: a humanoid's body parts with
// the hair "hr.%.2d" of `hair` (none for -1); every other model's nodes.
std::vector<std::string> DemoModelParts(const SDemoModel& model, int32_t hair = -1);

// "figures.res": per model its ".mod", ".bon" and ".anm".
std::vector<std::byte> BuildDemoFiguresArchive(const std::vector<SDemoModel>& models);
// Writes "figures.res" into the folder and attaches it to the world's figure
// manager: for a world made before the folder existed that loads objects
// naming the demo models (their skeletons are needed to load them).
void AttachDemoModels(CWorld& world, const std::filesystem::path& resourcesFolder);
// A model's ".adb" image.
std::vector<std::byte> BuildDemoAnimationDatabase(const SDemoModel& model);
// The textures the models name.
std::vector<SDemoPicture> BuildDemoModelPictures();
// The HUD's arrow ("in25arrow.fig" at the top of "figures.res"): a flat
// triangle pointing up the screen (-y, the interface's y running down) whose
// whole area lies between kDemoHudArrowNear and kDemoHudArrowFar figure units
// from its origin. The screens place the arrow's origin that far from the
// button it marks and turn it towards the button; drawn at scale 0.8 (80
// interface units a figure unit) it lands 53..67 units away: on a toggle's
// 20-unit button strip 52 units off, or, unturned, on the round minimap's
// northern rim. Its texture coordinates, plus the screens' fixed offset of
// (57, 36) texels into "battle00", fall inside kDemoHudArrowTexels.
inline constexpr const char* kDemoHudArrowFigure = "in25arrow";
inline constexpr float kDemoHudArrowNear = 0.66f;
inline constexpr float kDemoHudArrowFar = 0.84f;
// Its three corners in figure units: tip, left and right of the base.
std::array<CVector3, 3> DemoHudArrowCorners();

// "menus.reg": the eleven menu button rectangles.
std::vector<std::byte> BuildDemoMenuRects();
