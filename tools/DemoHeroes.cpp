#include "tools/DemoHeroes.h"

#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemManager.h"
#include "items/SpellDatabase.h"
#include "net/MemoryStream.h"
#include "render/MmpFormat.h"
#include "rules/PerkTable.h"
#include "rules/UnitDatabase.h"
#include "server/CampaignProfile.h"
#include "server/SaveBlock.h"
#include "tests/support/MmpWriter.h"
#include "tools/DemoCampStock.h"
#include "tools/DemoColour.h"
#include "tools/DemoDatabases.h"
#include "tools/DemoItems.h"
#include "tools/DemoSpells.h"
#include "tools/DemoSettlement.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

static_assert(kDemoFaceSide == 128);
constexpr int kSide = kDemoFaceSide;

enum class EFaceLook { Base, Talking, Tired, Hurt };

bool InEllipse(int x, int y, int cx, int cy, int rx, int ry) {
    const int dx = x - cx;
    const int dy = y - cy;
    return dx * dx * ry * ry + dy * dy * rx * rx <= rx * rx * ry * ry;
}

// A simple face: hair, a skin oval, two eyes and a mouth; the look changes
// the eyes, the mouth and the tint. Face number 2 has darker hair and skin.
std::vector<uint32_t> Face(int faceNumber, EFaceLook look) {
    const uint32_t hairR = faceNumber == 2 ? 40 : 150, hairG = faceNumber == 2 ? 30 : 100, hairB = 20;
    uint32_t skinR = faceNumber == 2 ? 190 : 235, skinG = faceNumber == 2 ? 140 : 190,
             skinB = faceNumber == 2 ? 100 : 160;
    if (look == EFaceLook::Hurt) {
        skinG -= 60;
        skinB -= 60;
    } else if (look == EFaceLook::Tired) {
        skinR -= 40;
        skinG -= 20;
    }
    std::vector<uint32_t> pixels(kSide * kSide, Argb(255, 30, 36, 48));
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            uint32_t& p = pixels[static_cast<size_t>(y * kSide + x)];
            if (InEllipse(x, y, 64, 58, 44, 50))
                p = Argb(255, hairR, hairG, hairB);
            if (InEllipse(x, y, 64, 70, 36, 46))
                p = Argb(255, skinR, skinG, skinB);
            const int eyeHeight = look == EFaceLook::Tired ? 2 : look == EFaceLook::Hurt ? 1 : 5;
            if (InEllipse(x, y, 50, 62, 6, eyeHeight) || InEllipse(x, y, 78, 62, 6, eyeHeight))
                p = Argb(255, 20, 20, 30);
            const int mouthHeight = look == EFaceLook::Talking ? 7 : 2;
            if (InEllipse(x, y, 64, 94, 12, mouthHeight))
                p = Argb(255, 120, 30, 30);
        }
    return pixels;
}

// The upright picture's marker: a magenta square near its top left corner,
// on the plain background, so a picture of the screen can tell which way up
// a portrait shows.
void AddUprightMarker(std::vector<uint32_t>& pixels) {
    for (int y = kDemoFaceMarker.top; y < kDemoFaceMarker.bottom; ++y)
        for (int x = kDemoFaceMarker.left; x < kDemoFaceMarker.right; ++x)
            pixels[static_cast<size_t>(y * kSide + x)] = kDemoFaceMarker.argb;
}

// Interface textures store their rows bottom up: the upright picture's row y
// is stored as row kSide - 1 - y, the row a portrait quad's top edge reads.
std::vector<std::byte> Picture(std::vector<uint32_t> upright) {
    AddUprightMarker(upright);
    std::vector<uint32_t> stored(upright.size());
    for (int y = 0; y < kSide; ++y)
        std::copy_n(upright.begin() + static_cast<ptrdiff_t>(y * kSide), kSide,
                    stored.begin() + static_cast<ptrdiff_t>((kSide - 1 - y) * kSide));
    SMmpFile file = SMmpFile::ForTag(mmp::kTag8888, kSide, kSide, 1);
    mmp_pixels::Append(file.pixels, mmp_pixels::Pixels32(stored));
    return file.Build();
}

} // namespace

std::vector<SDemoHeroFace> BuildDemoHeroFaces() {
    std::vector<SDemoHeroFace> faces;
    const struct {
        const char* suffix;
        EFaceLook look;
    } variants[] = {{"", EFaceLook::Base}, {"a", EFaceLook::Talking}, {"b", EFaceLook::Tired}, {"c", EFaceLook::Hurt}};
    for (int number : kDemoHeroFaceNumbers)
        for (const auto& variant : variants) {
            char name[32];
            std::snprintf(name, sizeof name, "face%02d%s", number, variant.suffix);
            faces.push_back({name, Picture(Face(number, variant.look))});
        }
    return faces;
}

std::vector<std::byte> BuildDemoStartParty() {
    GetSpellDatabase().LoadFromBytes(BuildDemoSpells());
    GetItemDatabase().LoadFromBytes(BuildDemoItems());
    GetPerkTable().LoadFromBytes(BuildDemoPerks());
    GetUnitDatabase().LoadFromBytes(BuildDemoUnits());

    // The campaign's own default party (its hero, zone, entrance and game
    // time), with its hero named and a second one beside it.
    CHeroRoster roster;
    roster.ResetToDefault();
    CParty& party = roster.entries.back()->party;
    party.members.front().name = kDemoDefaultHeroName;
    CPartyMember* second = party.AddMember(kDemoSecondHeroName, kDemoSecondHeroName, kDemoSecondHeroName);
    const auto give = [&](CPartyMember::ItemList& list, const char* text) {
        CItem* item = party.GetItemManager()->CreateItemFromText(text);
        if (!item)
            throw std::runtime_error(std::string("the demo items make no ") + text);
        ++item->refCount;
        list.push_back(item);
    };
    give(second->weapons, kDemoSecondHeroWeapon);
    // Money, experience and stock for the camp, for both heroes.
    AddDemoCampStock(party);
    for (const char* text : kDemoSecondHeroQuickItems)
        give(second->quickItems, text);
    // The default hero heals and invokes light beside her prototype's fire arrow.
    CPartyMember& leader = party.members.front();
    for (const char* code : {kDemoDefaultHeroSpell, kDemoDefaultHeroPointSpell}) {
        CItem* spell = party.GetItemManager()->CreateSpellContainer(code, party.GetSpellManager());
        if (!spell)
            throw std::runtime_error(std::string("the demo spells make no ") + code);
        ++spell->refCount;
        leader.spellItems.push_back(spell);
    }

    AddDemoSettlementValues(party.values);
    CMemoryStream record;
    party.Write(record, true);
    CMemoryStream block;
    WriteSaveBlock(block, kSaveMagicParty, kSaveVersion, record);
    const auto* bytes = reinterpret_cast<const std::byte*>(block.GetBuffer());
    return {bytes, bytes + block.GetLength()};
}
