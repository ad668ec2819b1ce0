#include "world/MapObjectServer.h"

#include "net/Stream.h"
#include "world/MapObject.h"

#include <cmath>

namespace {

// Effect kinds that change the object's size: their end recomputes it.
bool ChangesSize(uint8_t kind) {
    return kind == 29 || kind == 30 || kind == 37 || kind == 38;
}

void WriteText(CStream& stream, const std::string& text) {
    stream.Write(text.c_str(), static_cast<int32_t>(text.size() + 1));
}

} // namespace

int CMapObjectServer::Create() {
    host = nullptr;
    vitals = CUnitVitals{};
    return 1;
}

void CMapObjectServer::Destroy() {
    vitals = CUnitVitals{};
    texts.clear();
    host = nullptr;
}

int CMapObjectServer::Segment() {
    if (!host)
        return 0;
    std::vector<SActiveEffect>& effects = host->effects;
    for (size_t i = 0; i < effects.size();) {
        // Compared before the decrement so a corrupt minimum count cannot overflow.
        if (effects[i].value > 1) {
            --effects[i].value;
            ++i;
            continue;
        }
        const uint8_t endedKind = effects[i].kind;
        effects.erase(effects.begin() + static_cast<std::ptrdiff_t>(i));
        bool redraw = false;
        if (ChangesSize(endedKind)) {
            host->UpdateSpellEffects();
            redraw = true;
        }
        host->SetChanged(3);
        host->RecalculateStats(redraw);
        host->OnEffectsChanged();
        if (!host->HasSpellEffect(25) && !host->HasSpellEffect(28))
            host->SetHeld(false);
        // The hooks above may have changed the list; the walk goes on from the
        // entry that moved into this place.
    }
    return 0;
}

int CMapObjectServer::IsDead() {
    const float rounded = std::nearbyint(vitals.health);
    // Taken as a signed 16-bit value, as clients see it; health beyond the
    // 32-bit range (or not a number) counts as 0.
    const auto asShort = static_cast<int16_t>(
        static_cast<int32_t>(std::isfinite(rounded) && std::fabs(rounded) < 2147483648.0f ? rounded : 0.0f));
    return asShort <= 0 ? 1 : 0;
}

int CMapObjectServer::IsBodyDestroyed() {
    return vitals.health < -5.0f * vitals.maxHealth ? 1 : 0;
}

int CMapObjectServer::ApplyDamage(const CHitRecord& hit) {
    if (!vitals.ApplyPlainDamage(hit))
        return 0;
    if (host) {
        host->SetChanged(0);
        if (IsDead()) {
            host->ClearSpellEffects();
            host->flags |= ObjectFlagDead;
        }
    }
    return 1;
}

void CMapObjectServer::SetVitals(const CUnitVitals& newVitals) {
    vitals = newVitals;
    if (host)
        host->SetChanged(0);
}

void CMapObjectServer::Write(CStream& stream) {
    vitals.Write(stream);
    WriteText(stream, firstText);
    WriteText(stream, secondText);
    stream.WriteInt32(static_cast<int32_t>(texts.size()));
    for (const std::string& text : texts)
        WriteText(stream, text);
}

bool CMapObjectServer::Read(CStream& stream) {
    // Everything is read aside first, so a record cut short changes nothing.
    CUnitVitals readVitals;
    readVitals.Read(stream);
    std::string readFirst = CStream::ReadString(stream);
    std::string readSecond = CStream::ReadString(stream);
    const int32_t count = stream.ReadInt32();
    if (!stream.good)
        return false;
    // Every text takes at least its zero byte, so a count above the bytes left is corrupt.
    const int64_t left = static_cast<int64_t>(stream.GetLength()) - stream.GetPosition();
    if (count < 0 || count > left) {
        stream.good = 0;
        return false;
    }
    std::vector<std::string> readTexts;
    readTexts.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        readTexts.push_back(CStream::ReadString(stream));
        if (!stream.good)
            return false;
    }
    vitals = readVitals;
    firstText = std::move(readFirst);
    secondText = std::move(readSecond);
    for (std::string& text : readTexts)
        texts.push_back(std::move(text));
    return true;
}
