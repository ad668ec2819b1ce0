/*
 * Keeps the marks left on the ground: blood pools that spread, footprints and fire marks. A Create
 * method runs Begin for the common fields, then sets size, texture region and its own extras. Fade
 * takes one tick off and works out size and alpha; Draw rebuilds the decal only while built is 0
 * and otherwise reuses the stored vertices, so a change of shape shows only once that flag is
 * cleared. A print holds its own counted reference to its texture. Write and Read must keep the
 * same field order, base fields first.
 */
#include "environment/TerrainPrint.h"

#include "client/WorldClient.h"
#include "core/BaseObject.h"
#include "core/MsRand.h"
#include "environment/Terrain.h"
#include "net/Stream.h"
#include "render/DXDirect3DDevice.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "render/Visualizator3D.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// A blood pool turns this many degrees over its whole lifetime.
constexpr float kTurnDegrees = 30.0f;
// Angles in thousandths of a radian: one full turn, rounded.
constexpr int32_t kMilliTurn = 6283;

// rand() x n / 32767 taken modulo n: a pick of 0..n-1 from the run-time sequence.
int32_t Pick(int32_t n) {
    // The last modulo matters at the top of the range: a draw of kMax gives kMax * n / kMax = n,
    // which it folds back to 0.
    return CrtRand().Next() * n / CMsRand::kMax % n;
}

} // namespace

// ---- Life of the value ----

CTerrainPrint::CTerrainPrint(const CTerrainPrint& other)
    : built(other.built), enabled(other.enabled), x(other.x), y(other.y), width(other.width), length(other.length),
      growth(other.growth), remaining(other.remaining), uOrigin(other.uOrigin), vOrigin(other.vOrigin),
      uSize(other.uSize), vSize(other.vSize), uvAngle(other.uvAngle), angle(other.angle), fog(other.fog),
      alpha(other.alpha), initialAlpha(other.initialAlpha), colour(other.colour), totalTicks(other.totalTicks),
      textureName(other.textureName), texture(other.texture), positions(other.positions), texCoords(other.texCoords),
      indices(other.indices), vertexCount(other.vertexCount) {
    // Both prints release the shared texture when destroyed, so the copy needs a reference of its
    // own.
    if (texture)
        ++texture->refCount;
}

CTerrainPrint& CTerrainPrint::operator=(const CTerrainPrint& other) {
    if (this != &other) {
        // The copy is complete before this print is touched, so an exception while copying leaves
        // it as it was.
        CTerrainPrint copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Takes over the texture reference without changing the count and leaves null behind, so one
// reference is not released by two prints. With vertexCount at 0, a source that was already built
// draws nothing.
CTerrainPrint::CTerrainPrint(CTerrainPrint&& other) noexcept
    : built(other.built), enabled(other.enabled), x(other.x), y(other.y), width(other.width), length(other.length),
      growth(other.growth), remaining(other.remaining), uOrigin(other.uOrigin), vOrigin(other.vOrigin),
      uSize(other.uSize), vSize(other.vSize), uvAngle(other.uvAngle), angle(other.angle), fog(other.fog),
      alpha(other.alpha), initialAlpha(other.initialAlpha), colour(other.colour), totalTicks(other.totalTicks),
      textureName(std::move(other.textureName)), texture(std::exchange(other.texture, nullptr)),
      positions(std::move(other.positions)), texCoords(std::move(other.texCoords)), indices(std::move(other.indices)),
      vertexCount(std::exchange(other.vertexCount, 0)) {}

CTerrainPrint& CTerrainPrint::operator=(CTerrainPrint&& other) noexcept {
    if (this == &other)
        return *this;
    // Must run before texture is overwritten, or the reference held until now would be lost.
    ReleaseTexture();
    built = other.built;
    enabled = other.enabled;
    x = other.x;
    y = other.y;
    width = other.width;
    length = other.length;
    growth = other.growth;
    remaining = other.remaining;
    uOrigin = other.uOrigin;
    vOrigin = other.vOrigin;
    uSize = other.uSize;
    vSize = other.vSize;
    uvAngle = other.uvAngle;
    angle = other.angle;
    fog = other.fog;
    alpha = other.alpha;
    initialAlpha = other.initialAlpha;
    colour = other.colour;
    totalTicks = other.totalTicks;
    textureName = std::move(other.textureName);
    texture = std::exchange(other.texture, nullptr);
    positions = std::move(other.positions);
    texCoords = std::move(other.texCoords);
    indices = std::move(other.indices);
    vertexCount = std::exchange(other.vertexCount, 0);
    return *this;
}

CTerrainPrint::~CTerrainPrint() {
    ReleaseTexture();
}

void CTerrainPrint::ReleaseTexture() {
    CBaseObject::ReleaseAndClear(texture);
}

// ---- Creation ----

int16_t CTerrainPrint::ClampTicks(int32_t ticks) {
    // The saved form keeps the ticks in 16 bits: a longer life would wrap into a negative count.
    return static_cast<int16_t>(
        std::clamp<int32_t>(ticks, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// Create methods must call this first: it resets colour and growth, which they may set afterwards,
// and it sets remaining, from which a blood pool derives its spread and turn.
void CTerrainPrint::Begin(const CTerrain* ground, float atX, float atY, float initial, int32_t lifetime,
                          int32_t total) {
    built = 0;
    alpha = 1.0f;
    x = atX;
    y = atY;
    fog = ground ? static_cast<uint8_t>(std::clamp(ground->GetBorderFade(atX, atY), 0, 255)) : 0;
    initialAlpha = initial;
    remaining = ClampTicks(lifetime);
    totalTicks = total;
    colour = 0xFFFFFFFFu;
    growth = 0.0f;
}

void CTerrainPrint::SetTexture(const std::string& name) {
    ReleaseTexture();
    // Stored before the lookup, so the name can still be saved when there is no manager or no
    // texture is found.
    textureName = name;
    CTextureManager* manager = GetTextureManager();
    if (!manager)
        return;
    CTexture* found = manager->FindTexture(name);
    if (!found) {
        found = manager->GetTexture(kTextureKind, name);
        if (found)
            manager->LoadTexture(found);
    }
    if (found) {
        ++found->refCount;
        texture = found;
    }
}

void CBloodPrint::CreateBloodprint(const CTerrain* ground, float atX, float atY, float startSize, float finalSize,
                                   float initial, int32_t lifetime, int32_t total, int32_t textureCode,
                                   uint32_t printColour, uint8_t printTag) {
    Begin(ground, atX, atY, initial, lifetime, total);
    enabled = 1;
    colour = printColour;
    tag = printTag;
    width = length = startSize;
    SetTexture("bloodprints");
    uSize = vSize = 0.25f;
    // Bit 0 adds a quarter and bit 16 a half; v does the same with bits 1 to 15 and the bits from
    // 17 up. Code 0x10003 gives u = 0.25 + 0.5 = 0.75 and v = 0.25.
    uOrigin = static_cast<float>(textureCode & 1) * 0.25f + static_cast<float>((textureCode >> 16) & 1) * 0.5f;
    vOrigin = static_cast<float>((textureCode >> 1) & 0x7FFF) * 0.25f + static_cast<float>(textureCode >> 17) * 0.5f;
    quadrant = textureCode >> 16;
    uvAngle = kPi / 2.0f * static_cast<float>(Pick(4));
    angle = static_cast<float>(CrtRand().Next() * kMilliTurn / CMsRand::kMax % kMilliTurn) * 0.001f;
    // Half the life goes to spreading, up to kMaxSpread ticks. Fade stops the growth once spread
    // drops below 0, so growth is added exactly spread times: from size 1 to 3 over 2 ticks it is
    // 1 per tick.
    spread = std::min<int16_t>(static_cast<int16_t>(remaining / 2), kMaxSpread);
    // A pool too short-lived to spread does not grow.
    growth = spread > 0 ? (finalSize - startSize) / static_cast<float>(spread) : 0.0f;
    // Radians per tick: with 300 ticks left it is 0.1 degrees, about 0.00175. The test avoids
    // dividing by zero.
    turn = remaining > 0 ? kTurnDegrees / static_cast<float>(remaining) * kPi / 180.0f : 0.0f;
}

void CFootprint::CreateFootprint(const CTerrain* ground, float atX, float atY, float printWidth, float printLength,
                                 float printAngle, float initial, int32_t lifetime, int32_t total, int32_t textureCode,
                                 float revealRadius, bool revealed, int32_t printTrack) {
    Begin(ground, atX, atY, initial, lifetime, total);
    // A print that is not revealed still ages through Fade, but Draw skips it.
    enabled = revealed ? 1 : 0;
    width = printWidth;
    length = printLength;
    angle = printAngle;
    radius = revealRadius;
    track = printTrack;
    uSize = 0.0625f;
    vSize = 0.125f;
    // The upper half of the code steps by one print width, the low three bits by two, and the
    // other low bits choose the row. Code 0x1000A gives u = 0.0625 + 2 * 0.125 = 0.3125 and v =
    // 0.125.
    uOrigin = static_cast<float>(textureCode >> 16) * 0.0625f + static_cast<float>(textureCode & 7) * 0.125f;
    vOrigin = static_cast<float>((textureCode & 0xFFFF) >> 3) * 0.125f;
    uvAngle = 0.0f;
    // Track 0 gives footprints1. The sum is done in 64 bits because the largest track plus 1 would
    // overflow 32.
    SetTexture(track == -1 ? std::string("footprints") : "footprints" + std::to_string(int64_t{track} + 1));
}

void CFirePrint::CreateFireprint(const CTerrain* ground, float atX, float atY, float printWidth, float printLength,
                                 float printAngle, float initial, int32_t lifetime, int32_t total) {
    Begin(ground, atX, atY, initial, lifetime, total);
    enabled = 1;
    width = printWidth;
    length = printLength;
    angle = printAngle;
    // One pick sets both the quarter of the texture and its turn: cell 3 is u 0.5, v 0.5, turned
    // by 270 degrees.
    const int32_t cell = Pick(4);
    uSize = vSize = 0.5f;
    uOrigin = static_cast<float>(cell & 1) * 0.5f;
    vOrigin = static_cast<float>(cell / 2) * 0.5f;
    uvAngle = static_cast<float>(cell) * kPi / 2.0f;
    SetTexture("fireprints");
}

// ---- Ticks ----

int32_t CTerrainPrint::FadeBase() {
    // A count already at its lowest stays there: wrapping would bring a spent print back to life.
    remaining = ClampTicks(remaining - 1);
    width += growth;
    length += growth;
    if (totalTicks > 0) {
        // In 64 bits: a saved total near the top of its range less a negative count leaves 32 bits.
        const int64_t used = static_cast<int64_t>(totalTicks) - remaining;
        // With a total of 100 and 25 left, 0.75 is gone and alpha is a quarter of initialAlpha. If
        // more is left than the total, the share is negative and raised to 0, so the print stays
        // at full strength until the count falls below the total.
        const float gone = static_cast<float>(used) / static_cast<float>(totalTicks);
        alpha = (1.0f - std::max(0.0f, gone)) * initialAlpha;
    } else {
        alpha = initialAlpha;
    }
    return remaining;
}

int32_t CTerrainPrint::Fade() {
    return FadeBase();
}

int32_t CBloodPrint::Fade() {
    spread = ClampTicks(spread - 1);
    if (spread < 0)
        growth = 0.0f;
    else
        built = 0; // the decal follows the growth
    angle += turn;
    return FadeBase();
}

// ---- Drawing ----

uint32_t CTerrainPrint::GetDrawColour() const {
    // A count below 0 makes alpha negative for a positive initialAlpha, which the clamp brings to
    // 0. NaN would pass through the clamp, and its conversion to an integer is undefined, so it
    // counts as 0 too.
    const float level = std::isfinite(alpha) ? std::clamp(alpha * 255.0f, 0.0f, 255.0f) : 0.0f;
    return (colour & 0x00FFFFFFu) | (static_cast<uint32_t>(std::nearbyint(level)) << 24);
}

// width and length reach from the centre to the sides, so the mark is twice that across. At angle
// 0 with both at 1 the corners are (x+1, y-1), (x-1, y-1), (x-1, y+1) and (x+1, y+1), all at the
// centre's height.
void CTerrainPrint::Build(CWorldClient& world) {
    const float z = world.GetWalkHeight(x, y);
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float w = width;
    const float l = length;
    const std::array<CVector3, 4> corners = {CVector3{x + c * w + s * l, y + s * w - c * l, z},
                                             {x - c * w + s * l, y - s * w - c * l, z},
                                             {x - c * w - s * l, y - s * w + c * l, z},
                                             {x + c * w - s * l, y + s * w + c * l, z}};
    // Column 3 is the texture's origin, 2 the end of its u edge, 0 the end of its v edge.
    CMatrix4 box;
    for (int32_t i = 0; i < 4; ++i) {
        box.m[0][i] = corners[static_cast<size_t>(i)].x;
        box.m[1][i] = corners[static_cast<size_t>(i)].y;
        box.m[2][i] = corners[static_cast<size_t>(i)].z;
        box.m[3][i] = 1.0f;
    }
    vertexCount = world.BuildDecal({0.0f, 0.0f, -1.0f}, {x, y, z + kProjectionHeight}, 0.0f, box, positions, texCoords,
                                   indices, true);

    // The turn is made about the middle of the unit square and before scaling; after the shift it
    // would swing into neighbouring pictures. With a quarter turn, (1, 0.5) becomes (0.5, 1), and
    // a region of size 0.25 at (0.75, 0.25) maps that to (0.875, 0.5).
    const float uc = std::cos(uvAngle);
    const float us = std::sin(uvAngle);
    for (int32_t i = 0; i < texCoords.GetSize(); ++i) {
        STexCoord& uv = texCoords[i];
        const float du = uv.u - 0.5f;
        const float dv = uv.v - 0.5f;
        const float u = uc * du - us * dv + 0.5f;
        const float v = uc * dv + us * du + 0.5f;
        uv.u = u * uSize + uOrigin;
        uv.v = v * vSize + vOrigin;
    }
    for (int32_t b = 0; b < positions.GetSize(); ++b)
        for (float& height : positions[b].z)
            height += kLift;
    // Set even when the decal came out empty, so that Draw does not build it again on each call.
    built = 1;
}

int CTerrainPrint::Draw(CWorldClient& world) {
    if (!enabled)
        return 1;
    if (!built)
        Build(world);
    if (vertexCount <= 0)
        return 1;
    CVisualizator3D& renderer = GetVisualizator();
    CDXDirect3DDevice* device = renderer.GetDevice();
    if (!device)
        return 1;
    renderer.SetTexture(0, texture);
    device->DrawCulled(positions.GetData(), texCoords.GetData(), static_cast<uint32_t>(positions.GetSize()),
                       indices.GetData(), static_cast<uint32_t>(indices.GetSize()), GetDrawColour(),
                       static_cast<uint32_t>(fog) << 24, nullptr, 1.0f);
    return 1;
}

// ---- Saved form ----

void CTerrainPrint::WriteBase(CStream& stream) const {
    // The order and widths here must match ReadBase. alpha is not stored: the next Fade works it
    // out from the ticks and initialAlpha.
    stream.WriteFloat(x);
    stream.WriteFloat(y);
    stream.WriteFloat(width);
    stream.WriteFloat(length);
    stream.WriteFloat(growth);
    // The cast keeps the bits, so a negative count survives: -1 is written as 65535 and read back
    // as -1.
    stream.WriteUInt16(static_cast<uint16_t>(remaining));
    // A longer name could not be read back.
    const size_t nameBytes = std::min(textureName.find('\0'), size_t{kMaxTextureNameBytes - 1});
    const std::string name = textureName.substr(0, nameBytes);
    stream.Write(name.c_str(), static_cast<int32_t>(name.size() + 1));
    stream.WriteFloat(uOrigin);
    stream.WriteFloat(vOrigin);
    stream.WriteFloat(uSize);
    stream.WriteFloat(vSize);
    stream.WriteFloat(uvAngle);
    stream.WriteFloat(angle);
    stream.WriteUInt8(fog);
    stream.WriteFloat(initialAlpha);
    stream.WriteInt32(totalTicks);
    stream.WriteUInt32(colour);
}

void CTerrainPrint::ReadBase(CStream& stream, bool& complete) {
    // The flag is set to 1 for this read, so that afterwards it tells whether these fields failed.
    // The end combines it with the old value, so an earlier failure is not forgotten.
    const uint8_t wasGood = stream.good;
    stream.good = 1;
    x = stream.ReadFloat();
    y = stream.ReadFloat();
    width = stream.ReadFloat();
    length = stream.ReadFloat();
    growth = stream.ReadFloat();
    remaining = static_cast<int16_t>(stream.ReadUInt16());
    std::string name;
    bool terminated = false;
    // The limit includes the closing zero, so a damaged stream cannot make the name grow without
    // end. A name without that zero leaves complete false, though the remaining fields are still
    // read.
    for (int32_t i = 0; i < kMaxTextureNameBytes; ++i) {
        char ch = 0;
        if (stream.Read(&ch, 1) != 1)
            break;
        if (ch == '\0') {
            terminated = true;
            break;
        }
        name.push_back(ch);
    }
    uOrigin = stream.ReadFloat();
    vOrigin = stream.ReadFloat();
    uSize = stream.ReadFloat();
    vSize = stream.ReadFloat();
    uvAngle = stream.ReadFloat();
    angle = stream.ReadFloat();
    fog = stream.ReadUInt8();
    initialAlpha = stream.ReadFloat();
    totalTicks = stream.ReadInt32();
    colour = stream.ReadUInt32();
    SetTexture(name);
    // The vertices are not saved, so the next Draw of an enabled print has to build them.
    built = 0;
    complete = terminated && stream.good != 0;
    stream.good = stream.good && wasGood;
}

void CTerrainPrint::Write(CStream& stream) const {
    WriteBase(stream);
}

bool CTerrainPrint::Read(CStream& stream) {
    bool complete = false;
    ReadBase(stream, complete);
    return complete;
}

void CBloodPrint::Write(CStream& stream) const {
    WriteBase(stream);
    stream.WriteFloat(turn);
    // Saved with growth from the base part, so a pool that is still spreading carries on after
    // loading.
    stream.WriteUInt16(static_cast<uint16_t>(spread));
    stream.WriteInt32(quadrant);
    stream.WriteUInt8(tag);
}

bool CBloodPrint::Read(CStream& stream) {
    bool complete = false;
    ReadBase(stream, complete);
    // ReadBase may have put back a 0 from an earlier failure, so the flag is saved and set again
    // here. complete needs both parts to succeed.
    const uint8_t wasGood = stream.good;
    stream.good = 1;
    turn = stream.ReadFloat();
    spread = static_cast<int16_t>(stream.ReadUInt16());
    quadrant = stream.ReadInt32();
    tag = stream.ReadUInt8();
    complete = complete && stream.good != 0;
    stream.good = stream.good && wasGood;
    return complete;
}

void CFootprint::Write(CStream& stream) const {
    WriteBase(stream);
    stream.WriteFloat(radius);
    stream.WriteInt32(track);
}

bool CFootprint::Read(CStream& stream) {
    bool complete = false;
    ReadBase(stream, complete);
    const uint8_t wasGood = stream.good;
    stream.good = 1;
    radius = stream.ReadFloat();
    // Does not choose the texture: ReadBase has already set it from the saved name.
    track = stream.ReadInt32();
    complete = complete && stream.good != 0;
    stream.good = stream.good && wasGood;
    return complete;
}
