#pragma once

// The demo party that a new campaign starts with, and the demo heroes' face
// pictures.
//
// The start party (the resources folder's "start.mp", a party file the
// campaign profile takes in place of its one-hero default): the default
// hero, named, who heals, beside "Aldren", who carries two weapons, a healing
// potion, a fire scroll and a spell; both arrive at the first zone's entrance, by the
// guards the wolves run at.
//
// The face pictures for the battle screen's portraits: for each
// face number the base picture "face%s%02d" (the demo's human model has no
// gender letter, so "face01") and its variants: "a" talking, "b" tired (low
// mana) and "c" hurt. 128 x 128, 8888, one level, for "textures.res", rows
// stored bottom up like every interface texture. Each carries a marker near
// the top left corner of the upright face (kDemoFaceMarker).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SDemoHeroFace {
    std::string name; // without ".mmp"
    std::vector<std::byte> bytes;
};

inline constexpr int kDemoFaceSide = 128;

// The marker square of every face picture, in the rows and columns of the
// upright picture (row 0 at the top, right and bottom exclusive), on the
// plain background. The battle screen's flat portrait shows the whole
// picture in its face rectangle (virtual x from 400 + 56 c - 28 n, y 510 to
// 580, for portrait c of n), so the marker shows magenta in that rectangle's
// top left corner, about 4 to 10 virtual units in from the left and 5 to 12
// down from the top; a face drawn upside down shows it in the bottom left.
struct SDemoFaceMarker {
    int left, top, right, bottom;
    uint32_t argb;
};
inline constexpr SDemoFaceMarker kDemoFaceMarker{10, 10, 22, 22, 0xFFFF00FFu};

// The face numbers the demo heroes' prototypes carry.
inline constexpr int kDemoHeroFaceNumbers[] = {1, 2};

std::vector<SDemoHeroFace> BuildDemoHeroFaces();

// The shown names of the start party's two heroes, in member order.
inline constexpr const char* kDemoDefaultHeroName = "Brenna";
inline constexpr const char* kDemoSecondHeroName = "Aldren";
// The spells the default hero knows besides her prototype's: a heal and an
// invoked light she casts at a point of the ground.
inline constexpr const char* kDemoDefaultHeroSpell = "heal";
inline constexpr const char* kDemoDefaultHeroPointSpell = "invokelight";
// What the second hero carries besides his prototype's sword and spell, as
// item texts: a second weapon and two quick items.
inline constexpr const char* kDemoSecondHeroWeapon = "dagger.iron";
inline constexpr const char* kDemoSecondHeroQuickItems[] = {"healing potion", "fire scroll"};

// The start party file's bytes. The party is made from the demo's record
// databases, which this loads into the program's.
std::vector<std::byte> BuildDemoStartParty();
