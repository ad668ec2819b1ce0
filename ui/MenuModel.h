#pragma once

// CMenuModel: an animated 3D object shown inside an interface window (the
// book, the table and the other modelled menus). The object is a client-world
// object registered under a key of its own below the game's key range, so no
// object the server sends can meet it; the menu shows or hides its parts by
// name and plays its animations. The window owns the menu model and draws it
// in its 3D pass after its flat figures.
//
// The menu model holds one reference on its object and gives it back when it
// is destroyed or loads another model. Animation time follows a millisecond
// clock shared by every menu model (the real one unless a test sets its own),
// so two models of the same name move in step. Main thread only.

#include "core/BaseObject.h"

#include <cstdint>
#include <string>

class CFigure;
class CObject3D;
class CVisualizator3D;
class CWorld;
namespace platform {
class CClock;
}

class CMenuModel {
public:
    // The object's kind and its key; a second menu model alive at the same
    // time takes the next free key below.
    static constexpr ETypeID kObjectKind = 51;
    static constexpr int32_t kObjectKey = -2000000000;
    static constexpr int32_t kKeysTried = 1024;
    // Object flags: set on a menu object, and while it draws (no fade at the map border).
    static constexpr uint32_t kFlagMenuObject = 0x4000000;
    static constexpr uint32_t kFlagDrawing = 0x800;
    // The idle animation of menu figures in the model's animation database.
    static constexpr uint32_t kIdleCode = 0x80590000u;
    // Animation time runs at one step per 67 ms.
    static constexpr double kStepsPerMillisecond = 1.0 / 67.0;
    // Where a loaded object stands until it is placed.
    static constexpr float kStartDepth = 3.0f;

    CMenuModel() = default;
    ~CMenuModel();
    CMenuModel(const CMenuModel&) = delete;
    CMenuModel& operator=(const CMenuModel&) = delete;

    // Makes the object in the client world's map-object manager, builds its
    // figures from the model, stops its animation and gives its companion the
    // two texture names (either may be null). False, with no object, when the
    // world has no manager or no key is free.
    bool Load(const std::string& modelName, const char* primaryTexture, const char* secondaryTexture);
    bool Load(CWorld& world, const std::string& modelName, const char* primaryTexture, const char* secondaryTexture);
    // Draws the object in white at its animation's time: the clock's time
    // since the animation was started (since 0 before any); answers 1.
    int Draw(CVisualizator3D& renderer);
    // Places the object at the virtual point (x, y) and depth z.
    void SetScreenPosition(float x, float y, float z);
    // The part figure of that name shown or hidden; null (nothing changed) when the model has none.
    CFigure* ShowPart(const std::string& partName, bool show);
    void ShowAllParts(bool show);
    // Plays the animation of action code n + 1; nothing when the model has none.
    void PlayAnimation(int32_t n);
    // Plays the model's idle animation; nothing when it has none.
    void PlayIdle();

    CObject3D* GetObject() const { return object; }
    // The clock of every menu model's animation; null puts the program's clock back. Not owned.
    static void SetClock(platform::CClock* clock);

private:
    void Release();

    CObject3D* object = nullptr;
    // The clock's time when the playing animation started: an animation
    // plays from its first step, not from wherever the clock stands.
    uint32_t animationStart = 0;
};
