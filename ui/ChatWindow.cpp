#include "ui/ChatWindow.h"

// Placeholder bodies: the chat window is being written.
CChatWindow::CChatWindow(CInterface3D& root) : CInterfaceWindow(root) {}
CChatWindow::~CChatWindow() = default;
void CChatWindow::AddMessage(const std::string&, int32_t) {}
void CChatWindow::SetInputOpen(bool) {}
bool CChatWindow::IsInputOpen() const {
    return false;
}
void CChatWindow::ClearLines() {}
void CChatWindow::Update() {}
void CChatWindow::BlitSurfaces() {}
void CChatWindow::OnKeyDown(int32_t, int32_t, int32_t) {}
void CChatWindow::OnChar(int32_t, int32_t, int32_t) {}
