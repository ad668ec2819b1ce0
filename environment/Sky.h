#pragma once

// The sky dome of the client world.
//
// CSkyObject is the dome itself: a figure that keeps its own copies of all
// geometry (an owned figure under its own class), made by the figure manager
// under kind 68 once RegisterSkyFigureKind has given it the maker. The
// hour's lighting recolours it per vertex: the sky colour everywhere, and
// towards the sun a glow whose strength depends on how high the vertex sits
// and how squarely its normal faces the sun. The glow factors depend only on
// the geometry and are computed once.
//
// CSky is the client world's small record around the dome: the figure and the
// material (one counted reference each, or none), the sky texture and whether
// the dome turns with the client time. Without a figure it draws nothing.
// Main thread only.

#include "core/Math.h"
#include "models/Figure.h"
#include "render/Texture.h"

#include <cstdint>
#include <string>
#include <vector>

class CBaseObject;
class CVisualizator3D;

class CSkyObject : public COwnedFigure {
public:
    // Glow colour channels are scaled to at most this many of 255.
    static constexpr float kGlowScale = 150.0f;
    // Vertices below this height take no glow and a transparent sky colour.
    static constexpr float kGlowMinimumHeight = 1.0f;

    void Destroy() override;
    const char* GetClassName() const override { return "CSkyObject"; }
    EClassId GetClassId() const override { return EClassId::SkyObject; }

    // Recolours the dome: sky colour (red, green, blue) and glow colour (glow
    // red, green, blue), channels 0..1, towards the sun direction. The sky
    // alpha and the five trailing values are accepted for the callers' sake.
    void SetColours(const CVector3& sunDirection, float red, float green, float blue, float alpha, float glowRed,
                    float glowGreen, float glowBlue, float extra1, float extra2, float extra3, float extra4,
                    float extra5);

    const std::vector<float>& GetGlowFactors() const { return glowFactors; }

private:
    void ComputeGlowFactors(size_t count);

    std::vector<float> glowFactors;
};

// Lets every figure manager make sky domes (kind 68). The client world calls
// it before it makes its sky; calling it again changes nothing.
void RegisterSkyFigureKind();

class CSky {
public:
    // Texture kind of the sky's textures.
    static constexpr int32_t kTextureKind = 61;
    // The dome turns by this many radians per tick of client time.
    static constexpr float kTurnPerTick = 0.00033333333f;
    // The dome's centre sits this far below the eye.
    static constexpr float kDomeDrop = 16.0f;
    static constexpr uint32_t kFogValue = 255;

    CSky();
    CSky(const CSky&) = delete;
    CSky& operator=(const CSky&) = delete;
    ~CSky();

    void SetFigure(CBaseObject* newFigure) { Replace(figure, newFigure); }
    void SetMaterial(CBaseObject* newMaterial) { Replace(material, newMaterial); }
    CBaseObject* GetFigure() const { return figure; }
    CBaseObject* GetMaterial() const { return material; }
    // The dome as its own class, or null when the figure is of another class.
    CSkyObject* GetSkyObject() const;

    // The zone's sky texture and whether the dome turns. The name must be a
    // bare file name (no folder, no drive); any other is ignored, changing nothing.
    bool SetTexture(const std::string& name, bool turning);
    CTexturePtr& GetTexture() { return texture; }

    // Forwarded to the dome when there is one.
    void SetColours(const CVector3& sunDirection, float red, float green, float blue, float alpha, float glowRed,
                    float glowGreen, float glowBlue, float extra1, float extra2, float extra3, float extra4,
                    float extra5);

    // Places the dome under the eye, turned by the client time when it turns,
    // and draws it with the sky texture; nothing without a dome. The client
    // time is in ticks.
    void Draw(CVisualizator3D& renderer, const CVector3& eye, float clientTime);
    // The same with the client world's time.
    void Draw(CVisualizator3D& renderer, const CVector3& eye);

    bool rotate = true;

private:
    static void Replace(CBaseObject*& slot, CBaseObject* value);

    CBaseObject* figure = nullptr;
    CBaseObject* material = nullptr;
    CTexturePtr texture;
};
