#pragma once

// CPortraitBar: the row of portraits at the bottom centre of the battle
// screen: one per unit of the battle screen's unit list, in list order, and
// in a network game one greyed portrait per player whose hero is not in the
// zone. A portrait is a small head figure (or a flat face picture when the
// figure library has no head) over a health and a mana bar, with a frame
// while its unit is selected. Heads tilt while selected, nod on orders, shake
// on some speech, look around at random, flash red and change face when hit,
// and show a tired face while mana is low.
//
// Figures: 0 the marker, then five per portrait k: 5k + 1 face, 5k + 2
// health bar, 5k + 3 mana bar, 5k + 4 selection frame, 5k + 5 hit flash.
// Texture 0 is the battle screen's HUD artwork; texture 1 + k / 4 holds the
// face of portrait k in a 128 x 128 corner. Hot spot k covers portrait k.
//
// A click on a unit's portrait is a click on the unit in the world; while
// the host picks a player to kick or ban, a click names that player.
// Main thread only; the battle screen owns it.

#include "core/Math.h"
#include "ui/InterfaceWindow.h"

#include <cstdint>
#include <string>
#include <vector>

class CBattleScreen;
class CUnit;

class CPortraitBar : public CInterfaceWindow {
public:
    CPortraitBar(CInterface3D& root, CBattleScreen& owner);
    ~CPortraitBar() override;

    // Portrait animation channels: head motion (1 nod, 2 shake, 3 look
    // around) and face animation (1, 2 a hit).
    static constexpr int32_t kHeadChannel = 0;
    static constexpr int32_t kFaceChannel = 1;

    // Head motions and face animations.
    static constexpr int32_t kHeadIdle = 0;
    static constexpr int32_t kHeadNod = 1;
    static constexpr int32_t kHeadShake = 2;
    static constexpr int32_t kHeadLook = 3;
    static constexpr int32_t kFaceTalk = 1;
    static constexpr int32_t kFaceHit = 2;

    // Face pictures: the base one and its suffixed variants.
    static constexpr int32_t kFaceBase = 0;
    static constexpr int32_t kFaceTired = 3;

    // Session commands of the host's pick modes.
    static constexpr int32_t kKickCommand = 4;
    static constexpr int32_t kBanCommand = 5;

    // The window's place on the virtual screen.
    static constexpr SRect kBarRect{250, 440, 550, 600};

    struct SPortrait {
        int32_t lastHealth = 0;
        float flash = 0.0f;
        CQuaternion baseOrientation;
        CQuaternion currentOrientation;
        CQuaternion tilt;
        int32_t headMotion = kHeadIdle;
        float headMotionTime = 0.0f;
        std::string faceImageName;
        int32_t faceType = kFaceBase;
        int32_t faceAnimation = 0;
        float faceAnimationTime = 0.0f;
        std::string figurePrefix;
        std::string figureSuffix;
        float bodyValue = 0.0f;
        CQuaternion lookTarget;
        float lookSpeed = 1.0f;
        uint8_t greyed = 0;
        int32_t playerNumber = -1;
        // The portrait's column on the virtual screen.
        int32_t left = 0;
        int32_t right = 0;
    };

    // Rebuilds every portrait from the unit list (and, in a network game,
    // the absent players); enlargeFirst draws the first one wider.
    void Rebuild(int32_t enlargeFirst);
    // One portrait: its face texture corner, figures, column and hot spot.
    void AddPortrait(const std::string& figureName, const std::string& faceImageName, int32_t enlargeFirst,
                     bool greyed);
    // Loads the face picture of a type into the portrait's texture corner;
    // a missing suffixed picture falls back to the base one.
    void SetFaceImage(int32_t index, int32_t faceType);
    // Portrait `index` (= unit list index) selected or at rest.
    void SetSelectedLook(int32_t index, bool selected);
    // Starts an animation of a channel; delay <= 0 seconds before it starts.
    void StartPortraitAnimation(int32_t index, int32_t channel, int32_t animation, float delay);

    // The frame's animation with the frame time (none while the client is paused).
    void Update() override;
    // One animation step of dt seconds; the bars follow the values even at 0.
    void Advance(float dt);

    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnLButtonUp(int32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(int32_t keys, int32_t x, int32_t y) override;

    int32_t GetPortraitCount() const { return portraitCount; }
    size_t GetFaceTextureCount() const { return faceTextures.size(); }
    const SPortrait& GetPortrait(size_t index) const { return records[index]; }
    // The figure of portrait `index`: 1 face, 2 health, 3 mana, 4 frame, 5 flash.
    CI3DFigure* GetPortraitFigure(int32_t index, int32_t part) const;
    // The unit whose portrait carries the marker above it.
    void SetMarkedUnitKey(int32_t unitKey) { markedKey = unitKey; }

    // "m" or "f" for the two human models, empty for any other.
    static std::string GenderLetter(const std::string& modelName);
    // "th", "me" or "fa" for a body value.
    static const char* BodyPart(float bodyValue);

private:
    void MakeMarker();
    bool NetworkGame() const;
    // The player named by a pick on portrait i; -1 when no player owns its unit.
    int32_t PickedPlayer(int32_t index) const;
    // The unit of portrait i, null for an absent player's.
    CUnit* PortraitUnit(int32_t index) const;

    CBattleScreen& owner;
    int32_t portraitCount = 0;
    std::vector<SPortrait> records;
    // The face textures, one per four portraits, in portrait order.
    std::vector<CTexture*> faceTextures;
    int32_t markedKey = -1;
};
