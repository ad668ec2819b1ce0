/*
 * Turns the effect name a script gives into the particle kind and lifetime that
 * CScript::CreateParticleSource uses. The lookup is a plain walk over one constant array, and the
 * other function shows the same array whole. Nothing has to be set up first, and a returned row
 * pointer stays valid for the whole run because the array has static storage.
 */
#include "script/ScriptFxTable.h"

#include "core/AsciiCase.h"

#include <iterator>

namespace {

// The other lifetimes in the table are positive, so -1 cannot be mistaken for a tick count.
constexpr int32_t kForever = -1;

constexpr SScriptFXRow kRows[] = {
    {"AcidRay", 8210, kForever},
    {"FireArrow", 8209, kForever},
    {"FireBall", 8192, kForever},
    {"CampFire", 8193, kForever},
    {"FireBlast", 8194, 200},
    {"LightningBlast", 8240, 200},
    {"Fire", 8195, kForever},
    {"Smoke", 8196, kForever},
    {"VulcanSmoke", 8197, kForever},
    {"Healing", 8198, 200},
    {"PoisonFog", 8199, kForever},
    {"Geyser", 8201, kForever},
    {"Tornado", 8202, kForever},
    {"Casting", 8203, 200},
    {"Nuke", 8204, 200},
    {"Mushroom", 8206, 200},
    {"Link", 8212, kForever},
    {"BlueGas", 8211, kForever},
    {"SphereAcid", 8213, kForever},
    {"SphereElectricity", 8214, kForever},
    {"SphereFire", 8215, kForever},
    {"ClayRing", 8216, 200},
    {"Teleport", 8217, 200},
    {"Modifier1", 8219, 200},
    {"Modifier2", 8220, 200},
    {"Modifier3", 8221, 200},
    {"Modifier4", 8222, 200},
    {"Modifier5", 8223, 200},
    {"Modifier6", 8224, 200},
    {"Modifier7", 8225, 200},
    {"Modifier8", 8226, 200},
    {"Modifier9", 8227, 200},
    {"Modifier10", 8228, 200},
    {"Modifier11", 8229, 200},
    {"Modifier12", 8230, 200},
    {"Antimagic", 8218, kForever},
    {"CastingFire", 8231, kForever},
    {"CastingElectricity", 8232, kForever},
    {"CastingAcid", 8233, kForever},
    {"CastingDivination", 8234, kForever},
    {"CastingIllusion", 8235, kForever},
    {"CastingDomination", 8236, kForever},
    {"CastingEnchantment", 8237, kForever},
    {"CastingHealing", 8238, kForever},
    {"ZoneExit", 8248, kForever},
    {"Portal", 8254, kForever},
    {"PortalStar", 8253, kForever},
    {"Cylinder1", 8255, 200},
    {"Cylinder2", 8256, 200},
    {"FireStar", 8257, 20},
    {"AcidStar", 8258, 20},
    {"Sparks", 8259, 60},
    {"VisionStar1", 8260, kForever},
    {"VisionStar2", 8261, kForever},
    {"VisionStar3", 8262, kForever},
    {"Regeneration", 8263, kForever},
    {"Silence", 8264, kForever},
    {"FeebleMind", 8265, kForever},
    {"FeetCloud1", 8266, kForever},
    {"FeetCloud2", 8267, kForever},
    {"CurseStars", 8271, kForever},
    {"CurseHolder", 8272, kForever},
    {"StartTrans", 8273, 200},
    {"Transform", 8274, 200},
};

// Adding or removing a row stops the build until this count is changed; the 64 named in the header
// has to follow it.
static_assert(std::size(kRows) == 64);

} // namespace

std::span<const SScriptFXRow> GetScriptFXTable() {
    return kRows;
}

// The first match wins. "fireball" finds FireBall with kind 8192, while "Fire" passes FireArrow
// and FireBall and stops at its own row, 8195. CreateParticleSource takes null as nothing to
// create.
const SScriptFXRow* FindScriptFX(std::string_view name) {
    for (const SScriptFXRow& row : kRows)
        if (EqualsNoCase(row.name, name))
            return &row;
    return nullptr;
}
