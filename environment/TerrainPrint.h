#pragma once

// Ground prints: short-lived decals on the terrain. Blood pools where units
// bleed (CBloodPrint), footprints where they walk (CFootprint, bloody when
// they step through a fresh pool) and burn marks where fire touches the
// ground (CFirePrint). The client world keeps them by value in three lists,
// fades them every tick, drops those whose time ran out and draws them after
// the objects; no print is ever made of the base kind alone.
//
// A print's decal is clipped from the terrain and the bridge decks under it
// on its first draw and again whenever it grew; everything else is fixed at
// creation. Textures come from the renderer's texture manager and a print
// without one (none loaded, or no manager) draws untextured.
//
// Saved form (little-endian, field by field):
//   x, y, width, length, growth: float; remaining: int16; texture name: the
//   characters and a zero (at most 256 bytes in all); uOrigin, vOrigin,
//   uSize, vSize, uvAngle, angle: float; fog: u8; initialAlpha: float;
//   totalTicks: int32; colour: u32 (ARGB).
//   A blood print adds turn: float, spread: int16, quadrant: int32, tag: u8.
//   A footprint adds radius: float, track: int32.
// `enabled` and alpha are not saved: the flag keeps its value and the next
// fade recomputes the alpha.

#include "core/AlignedArray.h"
#include "core/TransformTypes.h"

#include <cstdint>
#include <string>

class CStream;
class CTerrain;
class CTexture;
class CWorldClient;

class CTerrainPrint {
public:
    // The texture kind under which a print's texture is made when no loaded one has its name.
    static constexpr int32_t kTextureKind = 6;
    // A saved texture name takes at most this many bytes, its terminator included.
    static constexpr int32_t kMaxTextureNameBytes = 256;
    // How far above the ground the decal floats, against depth fighting.
    static constexpr float kLift = 0.01f;
    // How far above the ground the decal is projected from.
    static constexpr float kProjectionHeight = 1.0f;

    CTerrainPrint() = default;
    CTerrainPrint(const CTerrainPrint& other);
    CTerrainPrint& operator=(const CTerrainPrint& other);
    CTerrainPrint(CTerrainPrint&& other) noexcept;
    CTerrainPrint& operator=(CTerrainPrint&& other) noexcept;
    virtual ~CTerrainPrint();

    // One tick: the remaining ticks go down, the print grows and its alpha
    // follows the remaining share of the total ticks. Answers the remaining
    // ticks; the client world drops the print once that is 0 or less.
    virtual int32_t Fade();
    // False when the stream ran out or the texture name has no terminator
    // within its 256 bytes; what was read stays, and the decal is rebuilt
    // on the next draw.
    virtual bool Read(CStream& stream);
    virtual void Write(CStream& stream) const;

    // Builds the decal when needed and draws it through the device's culled
    // draw, diffuse the colour with the alpha as its top byte, specular the
    // border fade. Nothing when not enabled; answers 1.
    int Draw(CWorldClient& world);

    // The decal as the last draw built it: blocks of four vertices, one
    // texture coordinate per vertex, triangle indices.
    const CAlignedArray<SPositionBlock>& GetPositions() const { return positions; }
    const CAlignedArray<STexCoord>& GetTexCoords() const { return texCoords; }
    const CAlignedArray<uint16_t>& GetIndices() const { return indices; }
    int32_t GetVertexCount() const { return vertexCount; }
    const std::string& GetTextureName() const { return textureName; }
    CTexture* GetTexture() const { return texture; }
    // Colour with the top byte replaced by the current alpha.
    uint32_t GetDrawColour() const;

    uint8_t built = 0;
    uint8_t enabled = 1;
    float x = 0.0f;
    float y = 0.0f;
    // Half extents along the print's own x and y axes.
    float width = 0.0f;
    float length = 0.0f;
    // Added to both half extents every tick.
    float growth = 0.0f;
    int16_t remaining = 0;
    // The texture cell: origin and size in texture coordinates.
    float uOrigin = 0.0f;
    float vOrigin = 0.0f;
    float uSize = 0.0f;
    float vSize = 0.0f;
    // Turn of the texture coordinates about the cell centre, and of the quad about its centre.
    float uvAngle = 0.0f;
    float angle = 0.0f;
    // The terrain's border fade at the centre when made (0..255).
    uint8_t fog = 0;
    float alpha = 1.0f;
    float initialAlpha = 1.0f;
    // ARGB; the top byte is replaced by the alpha when drawn.
    uint32_t colour = 0xFFFFFFFFu;
    int32_t totalTicks = 0;

protected:
    // The common part of every kind's creation.
    void Begin(const CTerrain* ground, float atX, float atY, float initial, int32_t lifetime, int32_t total);
    // Holds the loaded texture of that name, else one made under kind 6 and
    // loaded; none without a texture manager.
    void SetTexture(const std::string& name);
    // The fade of footprints and fire prints.
    int32_t FadeBase();
    void ReadBase(CStream& stream, bool& complete);
    void WriteBase(CStream& stream) const;
    static int16_t ClampTicks(int32_t ticks);

private:
    void ReleaseTexture();
    void Build(CWorldClient& world);

    std::string textureName;
    // Counted while held.
    CTexture* texture = nullptr;
    CAlignedArray<SPositionBlock> positions;
    CAlignedArray<STexCoord> texCoords;
    CAlignedArray<uint16_t> indices;
    int32_t vertexCount = 0;
};

// A blood pool: it spreads and turns for its first ticks. Tag 0 pools (a
// body's) lend their quadrant to the footprints of units stepping into them.
class CBloodPrint : public CTerrainPrint {
public:
    // The spread lasts at most this many ticks.
    static constexpr int16_t kMaxSpread = 45;

    // The texture code's low half picks a cell of a 2 x 2 group (bit 0 the
    // column, the rest the row), its high half (the quadrant) the group.
    void CreateBloodprint(const CTerrain* ground, float atX, float atY, float startSize, float finalSize, float initial,
                          int32_t lifetime, int32_t total, int32_t textureCode, uint32_t printColour, uint8_t printTag);
    int32_t Fade() override;
    bool Read(CStream& stream) override;
    void Write(CStream& stream) const override;

    // Radians added to the angle every tick.
    float turn = 0.0f;
    // Ticks left in which the pool grows.
    int16_t spread = 0;
    int32_t quadrant = 0;
    uint8_t tag = 0;
};

// A footprint: its texture code's high half and low three bits pick the
// column, the rest of the low half the row of a 16 x 8 atlas.
class CFootprint : public CTerrainPrint {
public:
    // Texture "footprints" for track -1, else "footprints" + (track + 1).
    void CreateFootprint(const CTerrain* ground, float atX, float atY, float printWidth, float printLength,
                         float printAngle, float initial, int32_t lifetime, int32_t total, int32_t textureCode,
                         float revealRadius, bool revealed, int32_t printTrack);
    bool Read(CStream& stream) override;
    void Write(CStream& stream) const override;

    // Within this distance (scaled by the seer's factor) the print is revealed.
    float radius = 0.0f;
    // The footprint variant, -1 none.
    int32_t track = -1;
};

// A burn mark: one of four cells of its texture, turned to match.
class CFirePrint : public CTerrainPrint {
public:
    void CreateFireprint(const CTerrain* ground, float atX, float atY, float printWidth, float printLength,
                         float printAngle, float initial, int32_t lifetime, int32_t total);
};
