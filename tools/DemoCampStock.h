#pragma once

// What the demo's start party brings to the camp: money to buy with, free
// experience to raise skills with, loot to sell, a worn weapon to repair,
// and the parts to build an item (an instruction and its material) and a
// spell (a prototype and runes). Added to the start party before it is
// written (tools/DemoHeroes.cpp).

#include <cstdint>

class CParty;

inline constexpr int32_t kDemoCampMoney = 500;
inline constexpr float kDemoCampExperience = 2000.0f;
// The condition of the worn weapon, against its maximum.
inline constexpr float kDemoWornCondition = 0.5f;

// Adds the money, the experience (to every member) and the stock to the party.
void AddDemoCampStock(CParty& party);
