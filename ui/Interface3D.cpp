#include "ui/Interface3D.h"

#include "app/LogChannel.h"
#include "platform/Window.h"
#include "render/Visualizator3D.h"

// The global root goes at exit, after the sink and statistics stores it
// registered with may already be gone; Shutdown is where it detaches.
CInterface3D::~CInterface3D() = default;

void CInterface3D::Create(CVisualizator3D&) {
    if (const platform::CWindow* window = platform::GetMainWindow(); window != nullptr && window->IsCreated()) {
        int32_t width = 0;
        int32_t height = 0;
        window->GetSize(width, height);
        if (width > 0 && height > 0)
            SetScreenSize(width, height);
    }
    created = true;
    drawingEnabled = true;
    GetStatistics().CreateWindow(this);
    SetLogConsoleSink([this](const std::string& text) { ConsolePrint(text); });
}

void CInterface3D::Shutdown() {
    if (!created)
        return;
    SetLogConsoleSink({});
    GetStatistics().DestroyWindow();
    created = false;
    closeAllRequested = false;
}

void CInterface3D::Update() {
    ProcessCloseAll();
}

void CInterface3D::Draw() {
    ++drawCount;
}

void CInterface3D::DrawSurfaces(uint32_t now) {
    ++drawSurfacesCount;
    GetStatistics().Update(now);
}

void CInterface3D::ProcessCloseAll() {
    ++closeAllCount;
    closeAllRequested = false;
}

void CInterface3D::ResetInput() {
    ctrlDown = false;
    shiftDown = false;
    altDown = false;
    ++resetInputCount;
}

void CInterface3D::Record(EInput kind, int32_t a, int32_t b, int32_t c, int32_t d) {
    lastInput = {kind, a, b, c, d};
}

void CInterface3D::TrackModifier(int32_t key, bool down) {
    if (key == static_cast<int32_t>(platform::VK_SHIFT))
        shiftDown = down;
    else if (key == static_cast<int32_t>(platform::VK_CONTROL))
        ctrlDown = down;
    else if (key == static_cast<int32_t>(platform::VK_MENU))
        altDown = down;
}

void CInterface3D::OnKeyDown(int32_t key, int32_t repeat, int32_t flags) {
    TrackModifier(key, true);
    Record(EInput::KeyDown, key, repeat, flags);
}

void CInterface3D::OnKeyUp(int32_t key, int32_t repeat, int32_t flags) {
    TrackModifier(key, false);
    Record(EInput::KeyUp, key, repeat, flags);
}

void CInterface3D::OnChar(int32_t character, int32_t repeat, int32_t flags) {
    constexpr int32_t kBackspace = 8;
    constexpr int32_t kEnter = 13;
    if (character == '`' || character == '~') {
        OpenConsole(!consoleOpen);
        return;
    }
    if (!consoleOpen) {
        Record(EInput::Char, character, repeat, flags);
        return;
    }
    if (character == kBackspace) {
        if (!consoleInput.empty())
            consoleInput.pop_back();
    } else if (character == kEnter) {
        // The handler may print to the console or close it: hand over a copy.
        const std::string line = std::move(consoleInput);
        consoleInput.clear();
        if (consoleHandler && !line.empty())
            consoleHandler(line);
    } else if (character >= 32 && character < 256) {
        consoleInput += static_cast<char>(character);
    }
}

void CInterface3D::OpenConsole(bool open) {
    consoleOpen = open;
    consoleInput.clear();
}

void CInterface3D::OnMouseMove(int32_t keyFlags, int32_t x, int32_t y) {
    Record(EInput::MouseMove, keyFlags, x, y);
}
void CInterface3D::OnLButtonDown(int32_t keyFlags, int32_t x, int32_t y) {
    Record(EInput::LButtonDown, keyFlags, x, y);
}
void CInterface3D::OnLButtonUp(int32_t keyFlags, int32_t x, int32_t y) {
    Record(EInput::LButtonUp, keyFlags, x, y);
}
void CInterface3D::OnLButtonDblClk(int32_t keyFlags, int32_t x, int32_t y) {
    Record(EInput::LButtonDblClk, keyFlags, x, y);
}
void CInterface3D::OnRButtonDown(int32_t keyFlags, int32_t x, int32_t y) {
    Record(EInput::RButtonDown, keyFlags, x, y);
}
void CInterface3D::OnRButtonUp(int32_t keyFlags, int32_t x, int32_t y) {
    Record(EInput::RButtonUp, keyFlags, x, y);
}
void CInterface3D::OnRButtonDblClk(int32_t keyFlags, int32_t x, int32_t y) {
    Record(EInput::RButtonDblClk, keyFlags, x, y);
}
void CInterface3D::OnMouseWheel(int32_t keyFlags, int32_t rotation, int32_t x, int32_t y) {
    Record(EInput::MouseWheel, keyFlags, rotation, x, y);
}

void CInterface3D::ConsolePrint(const std::string& text) {
    size_t start = 0;
    bool first = true;
    for (;;) {
        const size_t end = text.find('\n', start);
        const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (first && !consoleLines.empty())
            consoleLines.back() += piece;
        else
            consoleLines.push_back(piece);
        first = false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    while (consoleLines.size() > consoleDepth)
        consoleLines.pop_front();
}

void CInterface3D::SetConsoleDepth(size_t depth) {
    consoleDepth = depth;
    while (consoleLines.size() > consoleDepth)
        consoleLines.pop_front();
}

void CInterface3D::SetScreenSize(int32_t width, int32_t height) {
    screenWidth = width;
    screenHeight = height;
}

CStatistics::SRect CInterface3D::ToScreenRect(const CStatistics::SRect& rect) const {
    const auto scaleX = [this](int32_t value) {
        return static_cast<int32_t>(static_cast<int64_t>(value) * screenWidth / kVirtualWidth);
    };
    const auto scaleY = [this](int32_t value) {
        return static_cast<int32_t>(static_cast<int64_t>(value) * screenHeight / kVirtualHeight);
    };
    return {scaleX(rect.left), scaleY(rect.top), scaleX(rect.right), scaleY(rect.bottom)};
}

CInterface3D& GetInterface3D() {
    static CInterface3D root;
    return root;
}

void CInterface3D::ExecuteCommand(const std::string& command) {
    executedCommands.push_back(command);
    if (command == "autosave")
        autosaveRequested = true;
}
