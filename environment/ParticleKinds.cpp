// The particle kinds: one row of set-up values per kind (several kinds may
// share a row), the per-kind differences that the rows cannot hold, the
// starting anchors, and the family of behaviours that moves each kind's
// sprites. Nothing here reads outside data; a kind outside the table is
// refused and Create reports it.

#include "environment/Particle.h"

#include "environment/ParticleFamiliesA.h"
#include "environment/ParticleFamiliesB.h"
#include "render/Light.h"
#include "render/Visualizator3D.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Used in two different columns. As a maximum it belongs to the row of 8199 and 8200; as a minimum
// per tick it belongs to 8198, 8203 and 8205, whose maximum is still 500.
constexpr int32_t kAll = CParticle::kUnlimited;
// Both reset values are also the defaults in SKindRow. The table spells them out because its rows
// are positional and a column cannot be skipped.
constexpr float kResetSpacing = 1000.0f;
constexpr int32_t kResetParam = 10000;

// Flag letters of the table.
constexpr uint32_t C = CParticle::kNeedsCarrier;
// CParticleManager::Update passes over an effect without this flag while paused: its Segment is
// not called, so it neither advances nor gets noted as ended until the pause is over.
constexpr uint32_t P = CParticle::kRunsWhilePaused;
// In the table this flag and a carrier part of 0 or more go together: each row with U names a part
// and also has C, and no row without U names one. Keep the two columns in step when a row changes.
constexpr uint32_t U = CParticle::kUsesCarrierPart;
constexpr uint32_t H = CParticle::kFreezeWhenHidden;
// Not an effect flag: the row's sprites blend additively.
constexpr uint32_t A = 0x80000000u;

// Two opposite corners, copied into emitBoxMin and emitBoxMax. The box need not be centred on the
// origin: the row of 8197 runs from 0.2 to 0.3 in x and from 0.5 to 4.0 in y, with no height.
struct SBox {
    CVector3 min;
    CVector3 max;
};

// Both corners are zero, so the box shrinks to a single point.
constexpr SBox kNoBox{};
// The argument is half the edge, not the edge: Cube(0.2f) reaches from -0.2 to 0.2 on each axis
// and is 0.4 wide.
constexpr SBox Cube(float half) {
    return {{-half, -half, -half}, {half, half, half}};
}

// The rows of kRows fill this aggregate by position, so the order of the fields here is the order
// of the columns there. A field added or moved in the middle shifts each later value in every row,
// and numeric neighbours would often still compile. Add new fields at the end or update all rows
// together.
struct SKindRow {
    // A full list has no closing zero: the row that starts at 8219 uses all twelve places. Readers
    // must therefore check the size as well as the zero. Kind 0 can never be found, since zero
    // means the end.
    std::array<ETypeID, 12> kinds{};       // zero ends the list
    // The order within kinds matters because of this list. In the row {8213, 8214, 8215, 8218},
    // kind 8218 has place 3 and gets "AntiMagic"; swapping two kinds would swap their textures.
    // Unfilled entries are null and end the list.
    std::array<const char*, 4> textures{}; // by the kind's place in the list; the last one repeats
    // Mixes real CParticle flags with the table's own A bit; ApplyKind separates them again.
    uint32_t flags = 0;
    int32_t chance = 100;
    int32_t minimum = 0;
    // Only the rows of 8192, of 8209 and 8270, and of 8210 set a spacing of their own.
    float spacing = kResetSpacing;
    int32_t maximum = 500;
    int32_t frames = 16;
    // The value -2 is reserved for kLightColourParam and is replaced in ApplyKind, so no row can
    // pass a plain -2 to its effect.
    int32_t param = kResetParam;
    // Ends up in spriteLife, but it does not hold the same sort of value for each kind: ApplyKind
    // stores small indices there for 8260 to 8262 and 8268, and packed values for 8266 and 8267.
    int32_t life = -1;
    SBox box{};
    // a, b and c become paramA, paramB and paramC unchanged.
    float a = 1.0f;
    float b = 0.0f;
    float c = 0.0f;
    // Zero is a real part, used by the rows of 8231, 8232 and 8269, which is why "not set" has to
    // be negative.
    int32_t carrierPart = -1; // -1: not set by the row
    // Must cover the highest index that FillAnchors touches directly: at least 2 for the row of
    // 8266 and 8267, and at least 1 for 8202, 8272, 8207, 8250 and 8273. A smaller count would
    // make those writes run past the vector.
    int32_t anchors = 0;
};

// Param value that stands for the packed colour taken from the global light.
constexpr int32_t kLightColourParam = -2;

// clang-format off
const SKindRow kRows[] = {
    // kinds                               textures                                                    flags      chance min  spacing        max   frm param life box                                                    A      B       C     part anchors
    {{8192},                               {"FireSmoke"},                                              0,         88,  1,   0.09f,         500,  15, 1,  15,  {{-0.2f, -0.2f, -1.0f}, {0.2f, 0.2f, 0.0f}},            0.8f,  0.0f,   0.94f, -1, 0},
    {{8193, 8195, 8196},                   {"TendriSmoke"},                                            0,         88,  6,   kResetSpacing, 500,  15, 1,  32,  {{-0.2f, -0.2f, 0.0f}, {0.2f, 0.2f, 0.0f}},            0.8f,  0.3f,   0.85f, -1, 0},
    {{8208},                               {"TendriSmoke"},                                            0,         88,  20,  kResetSpacing, 1500, 15, 1,  32,  {{-0.2f, -0.2f, 0.0f}, {0.2f, 0.2f, 0.0f}},            0.8f,  0.3f,   0.85f, -1, 1},
    {{8197},                               {"Vulkan"},                                                 0,         88,  2,   kResetSpacing, 400,  16, 1,  16,  {{0.2f, 0.5f, 0.0f}, {0.3f, 4.0f, 0.0f}},              2.5f,  0.0625f, 0.99f, -1, 0},
    {{8199, 8200},                         {"PoisonCloud"},                                            0,         50,  1,   kResetSpacing, kAll, 15, 1,  3236, kNoBox,                                                1.0f,  0.0f,   0.0f,  -1, 0},
    {{8209, 8270},                         {"FireArrowSmoke", "RikArrowSmoke"},                        0,         100, 1,   0.06f,         500,  15, 1,  15,  Cube(0.2f),                                            0.3f,  0.0f,   1.03f, -1, 0},
    {{8210},                               {"AcidRay"},                                                0,         100, 1,   0.06f,         500,  15, 1,  15,  Cube(1.0f),                                            0.3f,  0.0f,   0.0f,  -1, 0},
    {{8194},                               {"Explosion"},                                              0,         100, 60,  kResetSpacing, 600,  16, 1,  15,  Cube(0.02f),                                           0.6f,  1.0f,   0.8f,  -1, 15},
    {{8201},                               {"Fireworks"},                                              A,         88,  20,  kResetSpacing, 500,  16, 100, -1, {{-0.1f, -0.1f, -0.02f}, {0.1f, 0.1f, 0.02f}},         1.0f,  0.3f,   0.0f,  -1, 3},
    {{8202},                               {"Tornado"},                                                0,         100, 4,   kResetSpacing, 800,  16, kLightColourParam, -1, kNoBox,                               1.0f,  0.2f,   0.0f,  -1, 6},
    {{8272},                               {"Tornado"},                                                C | U,     100, 4,   kResetSpacing, 800,  16, kLightColourParam, -1, kNoBox,                               1.0f,  0.2f,   0.0f,  7,  6},
    {{8204},                               {"AcidRay"},                                                0,         100, 128, kResetSpacing, 400,  16, 1,  -1,  kNoBox,                                                1.0f,  1.0f,   0.0f,  -1, 1},
    {{8206, 8274},                         {"ChangeHero"},                                             0,         100, 10,  kResetSpacing, 4000, 16, 1,  -1,  kNoBox,                                                1.0f,  1.0f,   0.0f,  -1, 0},
    {{8198},                               {"Healing"},                                                C | A,     100, kAll, kResetSpacing, 500, 16, 1,  8,   kNoBox,                                                0.5f,  0.0f,   0.0f,  -1, 0},
    {{8203},                               {"FireSmoke"},                                              C,         100, kAll, kResetSpacing, 500, 16, 1,  -1,  kNoBox,                                                1.0f,  0.0f,   0.0f,  -1, 0},
    {{8205},                               {"Banshee"},                                                C,         100, kAll, kResetSpacing, 500, 16, 1,  -1,  kNoBox,                                                1.0f,  0.0f,   0.0f,  -1, 0},
    {{8211},                               {"Stench"},                                                 C,         80,  5,   kResetSpacing, 500,  15, 3,  45,  Cube(1.0f),                                            1.0f,  0.0f,   0.0f,  -1, 0},
    {{8212},                               {"Link"},                                                   0,         80,  10,  kResetSpacing, 500,  15, 3,  45,  Cube(0.2f),                                            1.0f,  0.0f,   0.0f,  -1, 0},
    {{8213, 8214, 8215, 8218},             {"ProtectionA", "ProtectionE", "ProtectionF", "AntiMagic"}, C | A,     90,  1,   kResetSpacing, 500,  15, 1,  15,  {{-0.2f, -0.2f, -1.0f}, {0.2f, 0.2f, 0.0f}},            1.0f,  0.0f,   0.0f,  -1, 0},
    {{8207, 8241, 8242, 8243},             {"RainSnow"},                                               C | U,     100, 10,  kResetSpacing, 300,  16, 15, 6,   Cube(0.2f),                                            1.0f,  0.0f,   0.0f,  7,  1},
    {{8244, 8245, 8246, 8247},             {"RainSnow"},                                               C | U,     100, 45,  kResetSpacing, 300,  16, 15, 6,   Cube(0.2f),                                            1.0f,  0.0f,   0.0f,  7,  4},
    {{8216},                               {"ClayRing"},                                               A,         100, 80,  kResetSpacing, 500,  16, 2,  15,  kNoBox,                                                1.0f,  0.0f,   0.0f,  -1, 10},
    {{8217},                               {"Teleport"},                                               0,         100, 20,  kResetSpacing, 320,  16, 1,  14,  kNoBox,                                                1.0f,  0.0f,   0.0f,  -1, 1},
    {{8219, 8220, 8221, 8222, 8223, 8224, 8225, 8226, 8227, 8228, 8229, 8230},
                                           {"Stun"},                                                   C,         100, 80,  kResetSpacing, 500,  16, 2,  14,  kNoBox,                                                1.0f,  0.0f,   0.0f,  -1, 0},
    {{8231, 8233},                         {"FireSmoke", "Casting7"},                                  C | U,     100, 20,  kResetSpacing, 500,  16, 5,  5,   kNoBox,                                                1.0f,  0.0f,   0.0f,  0,  0},
    {{8232},                               {"Casting8"},                                               C | U,     100, 20,  kResetSpacing, 500,  16, 1,  5,   kNoBox,                                                1.0f,  0.0f,   0.0f,  0,  0},
    {{8234},                               {"Casting4"},                                               C | U | A, 100, 6,   kResetSpacing, 500,  16, 1,  5,   kNoBox,                                                1.0f,  0.0f,   0.0f,  2,  0},
    {{8235, 8237},                         {"Casting2", "Casting6"},                                   C,         100, 10,  kResetSpacing, 600,  16, 1,  2,   Cube(0.04f),                                           1.0f,  0.0f,   0.0f,  -1, 0},
    {{8236, 8238},                         {"Casting3", "Casting1"},                                   C,         100, 10,  kResetSpacing, 600,  16, 1,  1,   Cube(0.04f),                                           1.0f,  0.0f,   0.0f,  -1, 0},
    {{8239},                               {"Teleport"},                                               C,         100, 25,  kResetSpacing, 500,  16, 1,  14,  kNoBox,                                                1.0f,  0.0f,   0.0f,  -1, 0},
    {{8253},                               {"Casting6"},                                               0,         100, 1,   kResetSpacing, 1,    16, kResetParam, -1, kNoBox,                                       1.0f,  0.0f,   0.0f,  -1, 0},
    {{8255, 8256},                         {"Casting2", "Casting1"},                                   C,         100, 30,  kResetSpacing, 600,  16, 1,  -1,  kNoBox,                                                1.0f,  0.0f,   0.0f,  -1, 2},
    {{8259},                               {"Casting6"},                                               C | U | A, 100, 10,  kResetSpacing, 300,  16, kResetParam, -1, kNoBox,                                       1.0f,  0.0f,   0.0f,  7,  0},
    {{8240},                               {"TendriLight"},                                            A,         88,  250, kResetSpacing, 600,  15, 1,  15,  Cube(0.2f),                                            1.0f,  0.0f,   0.0f,  -1, 0},
    {{8248},                               {"ZoneExit"},                                               H,         100, 10,  kResetSpacing, 600,  16, kResetParam, -1, kNoBox,                                       1.0f,  0.0f,   0.0f,  -1, 0},
    {{8249},                               {"ShapeChange"},                                            P,         100, 2500, kResetSpacing, 2500, 16, kResetParam, -1, kNoBox,                                      1.0f,  0.0f,   0.0f,  -1, 0},
    {{8250, 8251},                         {"ShapeChange"},                                            P,         100, 128, kResetSpacing, 128,  16, kResetParam, -1, kNoBox,                                       1.0f,  0.0f,   0.0f,  -1, 1},
    {{8252},                               {"Bag"},                                                    C,         100, 100, kResetSpacing, 800,  16, kResetParam, -1, kNoBox,                                       1.0f,  0.0f,   0.0f,  -1, 80},
    {{8254},                               {"Teleport"},                                               A,         100, 50,  kResetSpacing, 800,  16, 3,  10,  kNoBox,                                                1.0f,  0.0f,   0.0f,  -1, 1},
    {{8273},                               {"ZoneExit"},                                               C | U,     100, 1,   kResetSpacing, 300,  16, kResetParam, -1, kNoBox,                                       1.0f,  0.0f,   0.0f,  7,  1},
    {{8257, 8258},                         {"FireArrowSmoke", "AcidRay"},                              C | U,     100, 1,   kResetSpacing, 500,  16, kResetParam, 15, kNoBox,                                       1.0f,  0.0f,   0.0f,  7,  0},
    {{8260, 8261, 8262, 8268},             {"Stun"},                                                   C | U | A, 100, 3,   kResetSpacing, 500,  16, kResetParam, 0, kNoBox,                                        1.0f,  0.0f,   0.0f,  2,  0},
    {{8263},                               {"Stun"},                                                   C | U | A, 100, 2,   kResetSpacing, 500,  16, kResetParam, -1, kNoBox,                                       1.0f,  0.0f,   0.0f,  7,  0},
    {{8264},                               {"Stun"},                                                   C | U | A, 100, 4,   kResetSpacing, 300,  16, kResetParam, -1, kNoBox,                                       1.0f,  0.0f,   0.0f,  7,  0},
    {{8265},                               {"Link"},                                                   C | U | A, 100, 5,   kResetSpacing, 300,  16, kResetParam, -1, kNoBox,                                       1.0f,  0.0f,   0.0f,  1,  0},
    {{8266, 8267},                         {"VisionFog"},                                              C | A,     100, 8,   kResetSpacing, 300,  16, kResetParam, 255, kNoBox,                                      1.0f,  0.0f,   0.0f,  -1, 2},
    {{8269},                               {"Stun"},                                                   C | U | A, 100, 1,   kResetSpacing, 300,  16, kResetParam, -1, kNoBox,                                       1.0f,  0.0f,   0.0f,  0,  0},
    {{8271},                               {"Healing"},                                                C | U | A, 100, 8,   kResetSpacing, 300,  16, kResetParam, -1, kNoBox,                                       1.0f,  0.0f,   0.0f,  7,  0},
};
// clang-format on

// The row of the kind and the kind's place in it, or null.
const SKindRow* FindRow(ETypeID kindCode, size_t& place) {
    // A plain scan in table order, so if a kind were listed twice the earlier row would win. The
    // size test comes before the read of kinds[i], which keeps a full list of twelve from being
    // read past its end.
    for (const SKindRow& row : kRows)
        for (size_t i = 0; i < row.kinds.size() && row.kinds[i] != 0; ++i)
            if (row.kinds[i] == kindCode) {
                // Written only on a hit; after a null result the caller's place is unchanged.
                place = i;
                return &row;
            }
    return nullptr;
}

// Steps forward from the first name until it reaches the kind's place, the end of the array or a
// null entry, and keeps the last name seen. Kind 8233 has place 1 and gets "Casting7"; kind 8230
// has place 11 in a row with one name, stops at once and gets "Stun".
const char* TextureOf(const SKindRow& row, size_t place) {
    // Taken without a null check, so each row needs at least one texture.
    const char* name = row.textures[0];
    // The place can be as high as 11 while there are only four names, so the bound on i has to be
    // tested before textures[i] is read.
    for (size_t i = 1; i <= place && i < row.textures.size() && row.textures[i]; ++i)
        name = row.textures[i];
    return name;
}

// Alpha 25 over the global light's colour, taken once when the effect is made.
int32_t LightColourParam() {
    // White is the fallback when the visualizator has no global light.
    std::array<float, 3> colour{1.0f, 1.0f, 1.0f};
    if (const CLight* light = GetVisualizator().GetLight())
        colour = {light->record.diffuse[0], light->record.diffuse[1], light->record.diffuse[2]};
    // Built in an unsigned value so that the shifts and ORs stay clear of the sign bit rules; 0x19
    // is 25.
    uint32_t packed = 0x19u << 24;
    for (int i = 0; i < 3; ++i) {
        // Clamped before the conversion because a negative float cannot be converted to an
        // unsigned integer with a defined result, and a light brighter than 1 would spill past its
        // byte. The fraction is cut off: 0.5 gives 127.5 and is stored as 127.
        const float channel = std::clamp(colour[static_cast<size_t>(i)], 0.0f, 1.0f) * 255.0f;
        // The shifts are 16, 8 and 0, so diffuse[0] lands just below the alpha and diffuse[2] in
        // the lowest byte. White light gives 0x19FFFFFF.
        packed |= (static_cast<uint32_t>(channel) & 0xFFu) << (16 - 8 * i);
    }
    // With alpha 0x19 the top bit is clear, so the signed result is always positive and cannot be
    // mistaken for the negative marker value.
    return static_cast<int32_t>(packed);
}

// The starting anchors that the kinds' behaviours expect.
void FillAnchors(CParticle& effect, ETypeID kindCode) {
    // A reference to the effect's own vector, which ApplyKind has already sized from the row.
    // Nothing here adds anchors; the cases only overwrite slots of zeroed ones.
    std::vector<SParticleAnchor>& anchors = effect.anchors;
    switch (kindCode) {
    case 8202:
    case 8272:
        // With the row's six anchors, slot 2 holds 0, 2.4, 4.8, 7.2, 9.6 and 12.
        for (size_t i = 0; i < anchors.size(); ++i)
            anchors[i].SetFloat(2, 2.4f * static_cast<float>(i));
        // The two kinds share the ladder of slot 2 but not the values in slots 9 to 11, which only
        // the first anchor receives.
        if (kindCode == 8202) {
            anchors[0].SetFloat(9, 12.0f);
            anchors[0].SetFloat(10, 0.5f);
            anchors[0].SetFloat(11, 0.99f);
        } else {
            anchors[0].SetFloat(9, 4.8f);
            anchors[0].SetFloat(10, 0.0f);
            anchors[0].SetFloat(11, 0.997f);
        }
        break;
    case 8194:
        // Debris pieces thrown outward and upward.
        for (SParticleAnchor& anchor : anchors) {
            // Random draws fill a half box with z never negative. A vector too close to zero is
            // drawn again, since the next step divides by its length.
            CVector3 direction;
            do {
                direction = {CParticle::Random(-1.0f, 1.0f), CParticle::Random(-1.0f, 1.0f),
                             CParticle::Random(0.0f, 1.0f)};
            } while (direction.Length() < 0.001f);
            // Normalises and rescales in one step, so the length is drawn independently of the
            // direction. For example (0.6, 0, 0.8) has length 1, and a draw of 0.3 turns it into
            // (0.18, 0, 0.24).
            direction = CVector3::Scale(direction, CParticle::Random(0.2f, 0.5f) / direction.Length());
            anchor.SetFloat(3, direction.x);
            anchor.SetFloat(4, direction.y);
            anchor.SetFloat(5, direction.z);
            anchor.SetFloat(6, 0.0f);
            anchor.SetFloat(7, 0.4f);
            anchor.SetFloat(8, 0.7f);
            // Slots 9 and 10 hold whole numbers stored as floats, unlike slots 12 and 13 in the
            // other cases, which are written with SetInt.
            anchor.SetFloat(9, static_cast<float>(CParticle::RandomBelow(6)));
            anchor.SetFloat(10, static_cast<float>(CParticle::RandomBelow(2)));
        }
        break;
    case 8207:
    case 8241:
    case 8242:
    case 8243:
        anchors[0].SetInt(12, -100);
        // Gives 12 for 8207, then 13, 14 and 15 for 8241, 8242 and 8243. The arithmetic relies on
        // those last three codes being consecutive.
        anchors[0].SetInt(13, kindCode == 8207 ? 12 : 13 + (kindCode - 8241));
        break;
    case 8216:
        for (size_t i = 0; i < anchors.size(); ++i) {
            // The step is a tenth of a full turn in radians, matching the ten anchors in the row
            // of 8216. Changing that count without changing the step would leave a gap or make
            // anchors overlap.
            const float angle = 0.62832f * static_cast<float>(i);
            // Sine goes first, so anchor 0 points to (0, 1) and anchor 5, half a turn on, to about
            // (0, -1).
            anchors[i].SetFloat(6, std::sin(angle));
            anchors[i].SetFloat(7, std::cos(angle));
            anchors[i].SetInt(13, 14);
        }
        break;
    case 8255:
    case 8256:
        for (SParticleAnchor& anchor : anchors)
            anchor.SetInt(13, 100);
        break;
    case 8273:
        anchors[0].SetFloat(7, 1.0f);
        anchors[0].SetInt(13, 30);
        break;
    case 8250:
        // 8250 and 8251 share a row; they part ways in this slot and in the sprite counts that
        // ApplyKind raises for 8251.
        anchors[0].SetInt(12, 0x40FF40);
        break;
    case 8251:
        anchors[0].SetInt(12, 0xFF4040);
        break;
    case 8266:
    case 8267:
        // Both anchors get -1 in slot 12, but only the second gets 1 in slot 13; the first keeps
        // its zero there, which tells the two apart.
        anchors[0].SetInt(12, -1);
        anchors[1].SetInt(12, -1);
        anchors[1].SetInt(13, 1);
        break;
    default:
        break; // every other anchor starts at zero
    }
}

} // namespace

// Turns the kind code into a configured effect, so kind must be set beforehand, as
// CParticleManager::CreateInstant does. The order matters: row values first, then per-kind
// overrides, then anchors, then the family, which can thus rely on all of these being in place. An
// unknown kind returns false before any member is changed.
bool CParticle::ApplyKind() {
    size_t place = 0;
    const SKindRow* row = FindRow(kind, place);
    if (!row)
        return false;
    // Added to the flags already present, not assigned, so bits set earlier survive. A is masked
    // out because it has meaning only inside the table.
    flags |= row->flags & ~A;
    // CParticleManager::DrawSorted compares this with zero to choose the blend mode for the
    // effect.
    additive = (row->flags & A) != 0 ? 1 : 0;
    emitChance = row->chance;
    minEmitPerTick = row->minimum;
    emitSpacing = row->spacing;
    maxSprites = row->maximum;
    frameCount = row->frames;
    // The light is consulted only for rows holding the marker, here those of 8202 and 8272; the
    // rest copy their number.
    param = row->param == kLightColourParam ? LightColourParam() : row->param;
    spriteLife = row->life;
    emitBoxMin = row->box.min;
    emitBoxMax = row->box.max;
    paramA = row->a;
    paramB = row->b;
    paramC = row->c;
    // When the row has -1, carrierPart keeps whatever value it had before.
    if (row->carrierPart >= 0)
        carrierPart = row->carrierPart;

    // What the kinds of one row do not share.
    switch (kind) {
    // These cases overwrite values copied from the row just above, so they must stay after the
    // copies.
    case 8212:
        target = {-10.0f, 0.0f, 0.0f};
        break;
    case 8218:
        // Replaces the 15 that 8218 would otherwise share with 8213 to 8215.
        spriteLife = 4;
        break;
    case 8248:
        paramD = 5.0f;
        paramE = 5.0f;
        break;
    case 8251:
        // Both limits double from the row's 128 together, so the minimum per tick still equals the
        // maximum number of sprites.
        minEmitPerTick = 256;
        maxSprites = 256;
        break;
    case 8260:
    case 8261:
    case 8262:
        // Gives 0, 1 and 2 for 8260, 8261 and 8262. Kind 8268 belongs to the same row but does not
        // follow on in number, so it gets its 3 in a case of its own.
        spriteLife = kind - 8260;
        break;
    case 8268:
        spriteLife = 3;
        break;
    case 8266:
        // Equal to the 255 already in the row; only 8267 really departs from the shared value.
        spriteLife = 0x0000FF;
        break;
    case 8267:
        spriteLife = 0xFF0000;
        break;
    default:
        break;
    }

    // assign drops any anchors left from before and creates fresh ones. It has to come before
    // FillAnchors, which indexes the vector without checking its size.
    anchors.assign(static_cast<size_t>(row->anchors), SParticleAnchor{});
    FillAnchors(*this, kind);

    // Exactly one family owns each kind of the table and gives it its three
    // callbacks.
    ApplySmokeKind(*this, kind) || ApplyBurstKind(*this, kind) || ApplyAuraKind(*this, kind) ||
        ApplySplashKind(*this, kind) || ApplyRingKind(*this, kind) || ApplyCastingKind(*this, kind) ||
        ApplyFountainKind(*this, kind) || ApplySparkKind(*this, kind);
    // Needs the place found by FindRow, since kinds that share a row may still differ in texture:
    // 8209 takes "FireArrowSmoke" and 8270 "RikArrowSmoke".
    texture.Set(kAtlasTextureKind, TextureOf(*row, place));
    return true;
}
