// The runtime's effect commands: point lights that can glide and vanish,
// particle sources named by the FX table, lightning bolts, one-shot sounds,
// held and randomized sound sources. A command finds its record by id (the
// first with the id, in slot or list order); the tick of Script.cpp moves,
// expires and replays them. Effects are made by the host and always leave
// the update map before the record lets go of them.

#include "script/Script.h"

#include "core/PositionedObject.h"
#include "script/ScriptFxTable.h"
#include "script/ScriptHost.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace {

// Colour arguments run 0..255; lights take 0..1.
constexpr float kColourScale = 1.0f / 255.0f;

// The next automatic id of a kind; the counter stops at the lowest id rather than wrap.
int32_t TakeAutomaticId(int32_t& next) {
    const int32_t id = next;
    if (next != std::numeric_limits<int32_t>::min())
        --next;
    return id;
}

template <class Records> auto FindRecord(Records& records, int32_t id) {
    return std::find_if(records.begin(), records.end(), [id](const auto& record) { return record.id == id; });
}

CVector3 PositionOf(const CObjectPtr& effect) {
    const auto* placed = dynamic_cast<const CPositionedObject*>(effect.Get());
    return placed ? placed->localPosition : CVector3{};
}

// The step that takes `from` to `to` in `ticks` equal moves; none for a move
// without ticks, which the tick ends before it would step.
CVector3 GlideStep(const CVector3& from, const CVector3& to, int32_t ticks) {
    if (ticks <= 0)
        return {};
    const float f = 1.0f / static_cast<float>(ticks);
    return {(to.x - from.x) * f, (to.y - from.y) * f, (to.z - from.z) * f};
}

// Sets a light slot or particle source gliding; the tick moves it.
template <class Record>
void StartGlide(Record& record, const CObjectPtr& effect, const CVector3& target, int32_t ticks, int32_t deleteAtEnd) {
    record.moving = 1;
    record.deleteAtEnd = deleteAtEnd;
    record.remaining = ticks;
    record.step = GlideStep(PositionOf(effect), target, ticks);
}

// The first slot that holds a light of the id.
auto FindLight(std::vector<SScriptLightSlot>& lights, int32_t id) {
    return std::find_if(lights.begin(), lights.end(),
                        [id](const SScriptLightSlot& slot) { return slot.light && slot.id == id; });
}

std::string CutWave(const std::string& wave) {
    return wave.substr(0, std::min(wave.size(), CScript::kMaxWaveLength));
}

} // namespace

void CScript::PlaceEffect(CObjectPtr& holder, CBaseObject* effect) {
    holder.Assign(effect);
    if (effect && host)
        host->AddToUpdate(effect);
}

// ---- Point lights --------------------------------------------------------------------

void CScript::CreatePointLight(int32_t id, const CVector3& position, float radius, const CVector3& colour) {
    const auto slot = std::find_if(lights.begin(), lights.end(), [id](const SScriptLightSlot& candidate) {
        return !candidate.light || candidate.id == id;
    });
    if (slot == lights.end())
        return;
    ReleaseScriptEffect(slot->light, host);
    *slot = SScriptLightSlot();
    slot->id = id;
    if (!host)
        return;
    const CVector3 scaled{colour.x * kColourScale, colour.y * kColourScale, colour.z * kColourScale};
    PlaceEffect(slot->light, host->CreatePointLight(position, radius, scaled));
}

void CScript::MovePointLight(int32_t id, const CVector3& target, int32_t ticks, int32_t deleteAtEnd) {
    const auto slot = FindLight(lights, id);
    if (slot != lights.end())
        StartGlide(*slot, slot->light, target, ticks, deleteAtEnd);
}

void CScript::DeletePointLight(int32_t id) {
    const auto slot = FindLight(lights, id);
    if (slot != lights.end())
        ReleaseScriptEffect(slot->light, host);
}

// ---- Particle sources ----------------------------------------------------------------

void CScript::CreateParticleSource(int32_t id, const CVector3& position, float scale, const std::string& name) {
    const SScriptFXRow* row = FindScriptFX(name);
    if (!row)
        return;
    if (id < 0)
        id = TakeAutomaticId(nextAutomaticId);
    auto source = FindRecord(particleSources, id);
    if (source == particleSources.end())
        source = particleSources.emplace(particleSources.end());
    ReleaseScriptEffect(source->effect, host);
    *source = SScriptParticleSource();
    source->id = id;
    source->lifetime = row->lifetime;
    if (host)
        PlaceEffect(source->effect, host->CreateParticle(row->kind, position, scale));
}

void CScript::MoveParticleSource(int32_t id, const CVector3& target, int32_t ticks, int32_t deleteAtEnd) {
    const auto source = FindRecord(particleSources, id);
    if (source != particleSources.end())
        StartGlide(*source, source->effect, target, ticks, deleteAtEnd);
}

void CScript::DeleteParticleSource(int32_t id) {
    const auto source = FindRecord(particleSources, id);
    if (source == particleSources.end())
        return;
    ReleaseScriptEffect(source->effect, host);
    particleSources.erase(source);
}

void CScript::AttachParticleSource(int32_t id, int32_t objectKey) {
    const auto source = FindRecord(particleSources, id);
    if (source != particleSources.end() && source->effect && host)
        host->AttachEffect(source->effect.Get(), objectKey);
}

void CScript::SetParticleSourceSize(int32_t id, float scale) {
    const auto source = FindRecord(particleSources, id);
    if (source != particleSources.end() && source->effect && host)
        host->ScaleEffect(source->effect.Get(), scale);
}

// ---- Lightning -----------------------------------------------------------------------

void CScript::CreateLightning(int32_t id, const CVector3& start, const CVector3& end, float strength) {
    SScriptLightning& bolt = lightning.emplace_back();
    bolt.id = id >= 0 ? id : TakeAutomaticId(nextAutomaticId);
    if (host)
        PlaceEffect(bolt.effect, host->CreateLightning(start, end, strength));
}

void CScript::DeleteLightning(int32_t id) {
    std::erase_if(lightning, [this, id](SScriptLightning& bolt) {
        if (bolt.id != id)
            return false;
        ReleaseScriptEffect(bolt.effect, host);
        return true;
    });
}

// ---- Sounds --------------------------------------------------------------------------

void CScript::CreateFX(const CVector3& position, float minRadius, float maxRadius, const std::string& wave) {
    if (!host)
        return;
    // Held only until the update map has it: the sound ends there by itself.
    CObjectPtr sound;
    PlaceEffect(sound, host->CreateSound(CutWave(wave), position, minRadius, maxRadius, true));
}

void CScript::CreateFXSource(int32_t id, const CVector3& centre, float minRadius, float maxRadius,
                             const std::string& wave, const SRandomFX* random) {
    if (id < 0)
        id = TakeAutomaticId(nextFXAutomaticId);
    auto source = FindRecord(fxSources, id);
    if (source == fxSources.end())
        source = fxSources.emplace(fxSources.end());
    ReleaseScriptEffect(source->effect, host);
    source->id = id;
    source->centre = centre;
    source->minRadius = minRadius;
    source->maxRadius = maxRadius;
    source->wave = CutWave(wave);
    if (!random) {
        source->random = 0;
        if (host)
            PlaceEffect(source->effect, host->CreateSound(source->wave, centre, minRadius, maxRadius, false));
        return;
    }
    source->minDelay = random->minDelay;
    source->maxDelay = random->maxDelay;
    source->spread = random->spread;
    // The first sound plays at the next tick.
    source->countdown = 0;
    source->random = 1;
}

void CScript::DeleteFXSource(int32_t id) {
    const auto source = FindRecord(fxSources, id);
    if (source == fxSources.end())
        return;
    ReleaseScriptEffect(source->effect, host);
    fxSources.erase(source);
}
