#pragma once

// CInputHandler: what receives the interface's input. Every window and screen
// is one, and so are the extra handlers a screen puts in front of its
// children (camera and world input). The arguments are those of the window
// messages: key flags and the cursor position in screen pixels for the
// mouse, the virtual key (or character), repeat count and key data (scan code
// with the extended bit in bits 0-8, bit 14 set for a key already down) for
// the keyboard. A handler that consumed an event sets `handled`, which stops
// the dispatch; whoever dispatches clears it first.
//
// Header only: the interface root keeps a pointer to the handler that holds
// the mouse without depending on the windows' library.

#include <cstdint>

class CInterface3D;

class CInputHandler {
public:
    explicit CInputHandler(CInterface3D* owner) : interfaceRoot(owner) {}
    virtual ~CInputHandler() = default;
    CInputHandler(const CInputHandler&) = delete;
    CInputHandler& operator=(const CInputHandler&) = delete;

    // Drops any input state (a drag, a pressed button).
    virtual void Reset() {}
    virtual void OnLButtonDown(int32_t /*keys*/, int32_t /*x*/, int32_t /*y*/) {}
    virtual void OnLButtonUp(int32_t /*keys*/, int32_t /*x*/, int32_t /*y*/) {}
    virtual void OnMouseMove(int32_t /*keys*/, int32_t /*x*/, int32_t /*y*/) {}
    virtual void OnRButtonDown(int32_t /*keys*/, int32_t /*x*/, int32_t /*y*/) {}
    virtual void OnRButtonUp(int32_t /*keys*/, int32_t /*x*/, int32_t /*y*/) {}
    // A double click acts as a press unless a handler says otherwise.
    virtual void OnLButtonDblClk(int32_t keys, int32_t x, int32_t y) { OnLButtonDown(keys, x, y); }
    virtual void OnRButtonDblClk(int32_t keys, int32_t x, int32_t y) { OnRButtonDown(keys, x, y); }
    virtual void OnKeyDown(int32_t /*virtualKey*/, int32_t /*repeat*/, int32_t /*keyData*/) {}
    virtual void OnChar(int32_t /*character*/, int32_t /*repeat*/, int32_t /*keyData*/) {}
    virtual void OnKeyUp(int32_t /*virtualKey*/, int32_t /*repeat*/, int32_t /*keyData*/) {}
    // The delta is the wheel message's unsigned 16-bit word (a signed multiple of 120).
    virtual int OnMouseWheel(int32_t /*keys*/, int32_t /*delta*/, int32_t /*x*/, int32_t /*y*/) { return 0; }

    CInterface3D* GetInterface() const { return interfaceRoot; }

    // Set by a handler that consumed the event.
    uint8_t handled = 0;

protected:
    CInterface3D* interfaceRoot;
};
