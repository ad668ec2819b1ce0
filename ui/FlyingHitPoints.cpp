#include "ui/FlyingHitPoints.h"

#include "app/GameSettings.h"
#include "client/WorldClient.h"
#include "core/FatalError.h"
#include "models/Figure.h"
#include "models/FigureClientSpecific.h"
#include "platform/Clock.h"
#include "render/Texture.h"
#include "core/TransformTypes.h"
#include "render/Visualizator3D.h"
#include "world/Unit.h"
#include "world/World.h"

#include <algorithm>
#include <cstdio>

namespace {

// The unit's flag bits a number needs: drawn in the last frame, not hidden,
// and among the units the server last reported as seen by the local player.
constexpr uint32_t kUnitDrawn = 0x20;
constexpr uint32_t kUnitHidden = 0x40;
constexpr uint32_t kUnitSeen = 0x400000;

// The anchor figures, by name prefix, in the order they are tried: head, body, hips.
constexpr const char* kAnchorPrefixes[] = {"hd", "bd", "hp"};

// Age per millisecond: one three-thousandth.
constexpr float kAgePerMillisecond = 0.00033333333f;
// Drift over the whole life, pixels.
constexpr float kDriftRight = 120.0f;
constexpr float kDriftUp = -100.0f;

// The digit atlas: four columns 0.125 wide, rows 0.15625 high from v = 1 downward.
constexpr int32_t kAtlasColumns = 4;
constexpr float kDigitU = 0.125f;
constexpr float kDigitV = 0.15625f;
// Half a texel of the 256-texel texture, inset on every coordinate.
constexpr float kHalfTexel = 1.0f / 512.0f;

constexpr uint32_t kSpecular = 0xFF000000u;

// Appends one quad: top-left, top-right, bottom-left, bottom-right, as the
// triangles (c, c + 2, c + 1) and (c + 1, c + 2, c + 3).
void AppendQuad(std::vector<STexturedScreenVertex>& vertices, std::vector<uint16_t>& indices, float left, float top,
                float right, float bottom, float u0, float u1, float vTop, float vBottom, uint32_t colour) {
    const auto corner = [&](float x, float y, float u, float v) {
        vertices.push_back({x, y, 1.0f, 1.0f, colour, kSpecular, u + kHalfTexel, v - kHalfTexel});
    };
    const auto c = static_cast<uint16_t>(vertices.size());
    corner(left, top, u0, vTop);
    corner(right, top, u1, vTop);
    corner(left, bottom, u0, vBottom);
    corner(right, bottom, u1, vBottom);
    for (uint16_t index : {c, static_cast<uint16_t>(c + 2), static_cast<uint16_t>(c + 1), static_cast<uint16_t>(c + 1),
                           static_cast<uint16_t>(c + 2), static_cast<uint16_t>(c + 3)})
        indices.push_back(index);
}

// The screen rectangle a number hangs from: the anchor figure's own when it
// was drawn in the last frame, else the unit's.
SScreenRect AnchorRect(const CUnit& unit, const CFigure& figure) {
    if ((figure.flags & CFigure::FlagDrawn) != 0)
        if (const auto* companion = dynamic_cast<const CFigureClientSpecific*>(figure.GetSpecific()))
            return companion->screenRect;
    return unit.screenRect;
}

} // namespace

CFlyingHitPoints::CFlyingHitPoints() = default;

CFlyingHitPoints::~CFlyingHitPoints() {
    CBaseObject::ReleaseAndClear(texture);
}

void CFlyingHitPoints::SetTexture(CTexture* newTexture) {
    if (newTexture)
        ++newTexture->refCount;
    CBaseObject::ReleaseAndClear(texture);
    texture = newTexture;
}

uint32_t CFlyingHitPoints::Now() const {
    return clock != nullptr ? clock->Now() : platform::ProgramClock().Now();
}

CUnit* CFlyingHitPoints::FindUnit(int32_t unitKey) const {
    if (world != nullptr)
        return dynamic_cast<CUnit*>(world->GetUnitById(unitKey));
    return dynamic_cast<CUnit*>(GetWorldClient().GetUnitById(unitKey));
}

void CFlyingHitPoints::Add(int32_t unitKey, int32_t amount, uint32_t flags) {
    if (unitKey == 0 || amount < 0)
        return;
    const uint32_t delay = (flags & kFlagExperience) != 0 ? kExperienceDelay : 0;
    entries.push_back({unitKey, amount, flags, Now() + delay});
}

int32_t CFlyingHitPoints::Draw(CVisualizator3D& renderer) {
    const uint32_t now = Now();
    const SScreenRect display = renderer.HasDevice() ? renderer.GetDevice()->renderRect : SScreenRect{};
    const int32_t screenWidth = display.right - display.left;
    const int32_t screenHeight = display.bottom - display.top;
    if (texture == nullptr)
        return 0;
    if (renderer.SetTexture(0, texture) == 0)
        ReportFatalError("CFlyingHitPoints::Draw.\n SetTexture failed.\n");

    // Expiry runs every frame, shown or not.
    const auto age = [now](const FlyingNumber& entry) { return static_cast<int32_t>(now - entry.startTime); };
    std::erase_if(entries, [&](const FlyingNumber& entry) { return age(entry) > kLifeMilliseconds; });
    if (GetGameSettings().DrawFlyingHP == 0)
        return 1;

    // Oldest first: a later entry makes way for the earlier ones.
    std::vector<SBox> drawn;
    for (const FlyingNumber& entry : entries) {
        const float t = static_cast<float>(age(entry)) * kAgePerMillisecond;
        // An experience entry is not shown before its start.
        if (!(t >= 0.0f && t <= 1.0f))
            continue;
        DrawEntry(renderer, entry, t, screenWidth, screenHeight, drawn);
    }
    return 1;
}

bool CFlyingHitPoints::DrawEntry(CVisualizator3D& renderer, const FlyingNumber& entry, float t, int32_t screenWidth,
                                 int32_t screenHeight, std::vector<SBox>& drawn) {
    CUnit* unit = FindUnit(entry.unitKey);
    if (unit == nullptr || (unit->flags & kUnitDrawn) == 0 || (unit->flags & kUnitHidden) != 0 ||
        (unit->flags & kUnitSeen) == 0)
        return false;
    CFigure* anchor = nullptr;
    for (const char* prefix : kAnchorPrefixes)
        if ((anchor = unit->FindFigureByPrefix(prefix)) != nullptr)
            break;
    if (anchor == nullptr)
        return false;

    const SScreenRect rect = AnchorRect(*unit, *anchor);
    // Sums in 64 bits: a far-off rectangle cannot wrap.
    const auto cx = static_cast<int32_t>((int64_t{rect.left} + rect.right) / 2) + static_cast<int32_t>(t * kDriftRight);
    const auto cy = static_cast<int32_t>((int64_t{rect.top} + rect.bottom) / 2) + static_cast<int32_t>(t * kDriftUp);

    char text[16];
    const int n = std::snprintf(text, sizeof text, "%d", entry.amount);
    if (n <= 0)
        return false;

    int32_t w = kDigitWidth * n;
    int32_t h = kDigitHeight;
    for (const SLabelRow& row : kLabelRows)
        if ((entry.flags & row.flag) != 0) {
            w = std::max(w, kLabelWidth);
            h += kLabelHeight;
        }

    const float x0 = static_cast<float>(cx) - static_cast<float>(w) * 0.5f;
    float y0 = static_cast<float>(cy) - static_cast<float>(h) * 0.5f;
    // Below every earlier box it would overlap; each move settles below one
    // more box, so as many passes as there are boxes find the place.
    const auto overlaps = [&](const SBox& box) {
        return x0 < box.left + box.width && box.left < x0 + static_cast<float>(w) && y0 < box.top + box.height &&
               box.top < y0 + static_cast<float>(h);
    };
    for (size_t pass = 0; pass < drawn.size(); ++pass) {
        const auto blocking = std::find_if(drawn.begin(), drawn.end(), overlaps);
        if (blocking == drawn.end())
            break;
        y0 = blocking->top + blocking->height;
    }
    // A box that would cross the screen edge is left out, not clipped.
    if (!(x0 >= 0.0f && x0 + static_cast<float>(w) <= static_cast<float>(screenWidth) && y0 >= 0.0f &&
          y0 + static_cast<float>(h) <= static_cast<float>(screenHeight)))
        return false;

    const uint32_t alpha = static_cast<uint32_t>(static_cast<int32_t>(255.0f * (1.0f - t))) & 0xFFu;
    uint32_t rgb = kColourOtherUnit;
    if ((entry.flags & kFlagExperience) != 0)
        rgb = kColourExperience;
    else if (unit->GetPlayer() != nullptr)
        rgb = kColourPlayerUnit;
    const uint32_t colour = (alpha << 24) | rgb;

    std::vector<STexturedScreenVertex> vertices;
    std::vector<uint16_t> indices;
    vertices.reserve(kMaxQuads * 4);
    indices.reserve(kMaxQuads * 6);

    const float xs = x0 + static_cast<float>(w - kDigitWidth * n) * 0.5f;
    for (int i = 0; i < n; ++i) {
        const int digit = text[i] - '0';
        const float left = xs + static_cast<float>(kDigitWidth * i);
        const float u0 = static_cast<float>(digit % kAtlasColumns) * kDigitU;
        const float vTop = 1.0f - static_cast<float>(digit / kAtlasColumns) * kDigitV;
        AppendQuad(vertices, indices, left, y0, left + static_cast<float>(kDigitWidth), y0 + kDigitHeight, u0,
                   u0 + kDigitU, vTop, vTop - kDigitV, colour);
    }
    float y = y0 + kDigitHeight;
    const float labelLeft = x0 + static_cast<float>(w - kLabelWidth) * 0.5f;
    for (const SLabelRow& row : kLabelRows)
        if ((entry.flags & row.flag) != 0) {
            AppendQuad(vertices, indices, labelLeft, y, labelLeft + kLabelWidth, y + kLabelHeight, 0.0f, 1.0f, row.vTop,
                       row.vBottom, colour);
            y += kLabelHeight;
        }

    renderer.DrawTriangles(vertices.data(), static_cast<uint32_t>(vertices.size()), indices.data(),
                           static_cast<uint32_t>(indices.size()));
    drawn.push_back({x0, y0, static_cast<float>(w), static_cast<float>(h)});
    return true;
}
