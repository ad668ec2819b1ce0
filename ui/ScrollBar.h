#pragma once

// CScrollBar: a vertical scroll bar drawn along the right edge of a rectangle
// that also covers the scrolled content to its left. The position runs over
// 0..range; the arrows scroll while held (16 x speed positions a second), the
// thumb can be dragged, and the wheel scrolls while the pointer is over the
// content. CHorzScrollBar lays the same control along the bottom edge.
//
// The bar takes the mouse (CInterface3D::SetCapturedHandler) between a press
// on its thumb or an arrow and the release, so the release arrives wherever
// the pointer is. Held arrows are time-driven: the fraction of a position not
// yet applied is kept from frame to frame, so no position is lost at any
// frame rate. A bar whose track has no length or whose range is 0 has nothing
// to drag. Owned by its screen; main thread only.

#include "ui/InterfaceWindow.h"

#include <cstdint>
#include <functional>

class CScrollBar : public CInterfaceWindow {
public:
    // Virtual units of the bar's width, of an arrow's length and of the
    // track's inset at either end (the range of the thumb's centre).
    static constexpr int32_t kBarWidth = 10;
    static constexpr int32_t kArrowLength = 12;
    static constexpr int32_t kTrackInset = 26;
    static constexpr int32_t kThumbHalfLength = 14;
    // Positions a second an arrow scrolls at speed 1.
    static constexpr double kArrowRate = 16.0;
    // The wheel's notch.
    static constexpr int32_t kWheelNotch = 120;

    enum EPress : int32_t { kPressNone = 0, kPressThumb = 1, kPressUp = 2, kPressDown = 3 };
    enum EFigure : size_t { kFigureTrack = 0, kFigureThumb = 1, kFigureUp = 2, kFigureDown = 3 };
    enum EHotSpot : int32_t { kHotSpotUp = 0, kHotSpotDown = 1, kHotSpotContent = 2 };

    // Seconds of the frame just drawn; the renderer's frame time unless a test sets its own.
    using FrameSeconds = std::function<double()>;

    CScrollBar(CInterface3D& root, int32_t left, int32_t top, int32_t right, int32_t bottom, float depth, int32_t range,
               float speed, CWorldClient& world = GetWorldClient());

    // A negative count is 0; figures show only for a range above 0. The
    // position is placed again, clamped into the new range.
    void SetRange(int32_t count);
    int32_t GetRange() const { return range; }
    // The position, and whether a placement happened since the last call.
    bool GetPosition(int32_t& out);
    int32_t PeekPosition() const { return position; }

    // Clamped into 0..range; always marks a change, moves the thumb only when
    // the position differs.
    virtual void SetPosition(int32_t newPosition);
    // A new rectangle: bar, track, figures and hot spots follow.
    virtual void SetRect(const SRect& newRect);

    // Applies the held arrow and the wheel's pending positions.
    void Update() override;

    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnLButtonUp(int32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(int32_t keys, int32_t x, int32_t y) override;
    int OnMouseWheel(int32_t keys, int32_t delta, int32_t x, int32_t y) override;

    void SetFrameSeconds(FrameSeconds source) { frameSeconds = std::move(source); }
    int32_t GetPressState() const { return pressState; }
    float GetSpeed() const { return speed; }
    void SetSpeed(float newSpeed) { speed = newSpeed; }
    const SRect& GetThumbRect() const { return thumbRect; }

protected:
    // The figures and hot spots for the present rectangle.
    virtual void LayoutBar();
    // Moves the thumb figure and its hit rectangle to the position.
    virtual void PlaceThumb();
    // The track's ends along the bar (the thumb centre's range) and the pointer's coordinate along it.
    virtual int32_t TrackStart() const { return rect.top + kTrackInset; }
    virtual int32_t TrackEnd() const { return rect.bottom - kTrackInset; }
    virtual int32_t Along(const CInterface3D::SPoint& point) const { return point.y; }
    // The thumb's centre along the bar for the present position.
    int32_t ThumbCentre() const;
    void ShowFigures(bool show);
    CI3DFigure* Figure(size_t index) const;

    float depth;
    int32_t range = 0;
    float speed;
    int32_t position = -1;
    bool changed = false;
    SRect thumbRect{};
    int32_t pressState = kPressNone;
    double stepRemainder = 0.0;
    int32_t grabOffset = 0;

private:
    void Release();
    double FrameTime() const;

    FrameSeconds frameSeconds;
};

class CHorzScrollBar : public CScrollBar {
public:
    // A quarter turn about the depth axis lays the vertical images along the bar.
    static constexpr float kQuarterTurn = 1.5707964f;

    CHorzScrollBar(CInterface3D& root, int32_t left, int32_t top, int32_t right, int32_t bottom, float depth,
                   int32_t range, float speed, CWorldClient& world = GetWorldClient());

protected:
    void LayoutBar() override;
    void PlaceThumb() override;
    int32_t TrackStart() const override { return rect.left + kTrackInset; }
    int32_t TrackEnd() const override { return rect.right - kTrackInset; }
    int32_t Along(const CInterface3D::SPoint& point) const override { return point.x; }
};
