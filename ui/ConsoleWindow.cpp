#include "ui/ConsoleWindow.h"

// Placeholder bodies: the console window is being written.
CConsoleWindow::CConsoleWindow(CInterface3D&) {}
CConsoleWindow::~CConsoleWindow() = default;
void CConsoleWindow::SetCommandHandler(CommandHandler) {}
void CConsoleWindow::SetRect(const SRect&) {}
void CConsoleWindow::SetMaxLines(int32_t) {}
void CConsoleWindow::Show(bool) {}
bool CConsoleWindow::IsOpen() const {
    return false;
}
void CConsoleWindow::Print(const std::string&) {}
void CConsoleWindow::Blit() {}
void CConsoleWindow::OnKeyDown(int32_t) {}
void CConsoleWindow::OnChar(int32_t) {}
void CConsoleWindow::OnKeyUp(int32_t) {}
