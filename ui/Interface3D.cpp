#include "ui/Interface3D.h"

#include "app/GameSettings.h"
#include "audio/SoundManager.h"
#include "app/LogChannel.h"
#include "core/FatalError.h"
#include "core/TextManager.h"
#include "platform/Window.h"
#include "render/Visualizator3D.h"
#include "ui/InputHandler.h"

#include <cmath>

// The global root goes at exit, after the sink and statistics stores it
// registered with may already be gone; Shutdown is where it detaches.
CInterface3D::~CInterface3D() = default;

void CInterface3D::Create(CVisualizator3D& device) {
    display = &device;
    TakeScreenSize(device);
    SetCodePage(CodePageOfCharSet(GetGameSettings().FontCharSet));
    CreateFonts();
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
    for (auto& font : fonts)
        font.reset();
    created = false;
    closeAllRequested = false;
}

void CInterface3D::Update() {
    ProcessCloseAll();
}

void CInterface3D::Draw() {
    ++drawCount;
    if (display && display->HasDevice())
        fader.Draw(*display);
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
    if (capturedHandler != nullptr)
        capturedHandler->OnMouseMove(keyFlags, x, y);
}
void CInterface3D::OnLButtonDown(int32_t keyFlags, int32_t x, int32_t y) {
    Record(EInput::LButtonDown, keyFlags, x, y);
    if (capturedHandler != nullptr)
        capturedHandler->OnLButtonDown(keyFlags, x, y);
}
void CInterface3D::OnLButtonUp(int32_t keyFlags, int32_t x, int32_t y) {
    Record(EInput::LButtonUp, keyFlags, x, y);
    if (capturedHandler != nullptr)
        capturedHandler->OnLButtonUp(keyFlags, x, y);
}
void CInterface3D::OnLButtonDblClk(int32_t keyFlags, int32_t x, int32_t y) {
    Record(EInput::LButtonDblClk, keyFlags, x, y);
    if (capturedHandler != nullptr)
        capturedHandler->OnLButtonDblClk(keyFlags, x, y);
}
void CInterface3D::OnRButtonDown(int32_t keyFlags, int32_t x, int32_t y) {
    Record(EInput::RButtonDown, keyFlags, x, y);
    if (capturedHandler != nullptr)
        capturedHandler->OnRButtonDown(keyFlags, x, y);
}
void CInterface3D::OnRButtonUp(int32_t keyFlags, int32_t x, int32_t y) {
    Record(EInput::RButtonUp, keyFlags, x, y);
    if (capturedHandler != nullptr)
        capturedHandler->OnRButtonUp(keyFlags, x, y);
}
void CInterface3D::OnRButtonDblClk(int32_t keyFlags, int32_t x, int32_t y) {
    Record(EInput::RButtonDblClk, keyFlags, x, y);
    if (capturedHandler != nullptr)
        capturedHandler->OnRButtonDblClk(keyFlags, x, y);
}
void CInterface3D::OnMouseWheel(int32_t keyFlags, int32_t rotation, int32_t x, int32_t y) {
    Record(EInput::MouseWheel, keyFlags, rotation, x, y);
    if (capturedHandler != nullptr)
        capturedHandler->OnMouseWheel(keyFlags, rotation, x, y);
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
    if (width < 1 || height < 1)
        return;
    screenWidth = width;
    screenHeight = height;
}

void CInterface3D::TakeScreenSize(CVisualizator3D& device) {
    // The frame is drawn into the render surface: its size is the screen's.
    if (const CDXDirect3DDevice* gfx = device.GetDevice(); gfx != nullptr) {
        const SScreenRect& rect = gfx->renderRect;
        if (rect.right - rect.left > 0 && rect.bottom - rect.top > 0) {
            SetScreenSize(rect.right - rect.left, rect.bottom - rect.top);
            return;
        }
    }
    if (const platform::CWindow* window = platform::GetMainWindow(); window != nullptr && window->IsCreated()) {
        int32_t width = 0;
        int32_t height = 0;
        window->GetSize(width, height);
        SetScreenSize(width, height);
    }
}

std::array<int32_t, CInterface3D::kFontCount> CInterface3D::FontPointSizes(int32_t width) {
    // The text keeps its size relative to the screen width whatever the
    // display's dots per inch: a 75-point probe tells how many pixels a point
    // takes (1.0 at 96 dots per inch), and the sizes are divided by it.
    constexpr int32_t kProbeTenths = 750;
    const double scale = std::abs(static_cast<double>(platform::PointTenthsToPixels(kProbeTenths))) * 0.01;
    constexpr std::array<int32_t, kFontCount> kTenthsAt800 = {104, 112, 144};
    std::array<int32_t, kFontCount> sizes{};
    for (int32_t i = 0; i < kFontCount; ++i)
        sizes[static_cast<size_t>(i)] = static_cast<int32_t>(
            std::trunc(static_cast<double>(width) * kTenthsAt800[static_cast<size_t>(i)] / scale * 0.00125));
    return sizes;
}

void CInterface3D::CreateFonts() {
    const std::array<int32_t, kFontCount> sizes = FontPointSizes(screenWidth);
    for (int32_t i = 0; i < kFontCount; ++i) {
        auto font = std::make_unique<platform::CTextFont>();
        if (!font->OpenPointSize(fontFile, sizes[static_cast<size_t>(i)])) {
            Log(ELogChannel::Console) << font->GetLastError() << std::endl;
            ReportFatalError("CInterface3D::Create.\n Cannot create font.\n");
        }
        fonts[static_cast<size_t>(i)] = std::move(font);
    }
}

void CInterface3D::SetCodePage(uint32_t page) {
    codePage = std::make_unique<platform::CCodePage>(page);
}

const platform::CTextFont* CInterface3D::GetFont(int32_t index) const {
    if (index < 0 || index >= kFontCount)
        return nullptr;
    return fonts[static_cast<size_t>(index)].get();
}

CInterface3D::SPoint CInterface3D::GetTextExtent(std::string_view text, int32_t fontIndex) const {
    const platform::CTextFont* font = GetFont(fontIndex);
    if (font == nullptr)
        return {};
    platform::CTextContext measure;
    measure.SelectFont(font);
    measure.SetCodePage(codePage.get());
    const platform::STextSize size = measure.GetTextExtent(text);
    return ToVirtualPoint({size.cx, size.cy});
}

CInterface3D::SRect CInterface3D::ToScreenRect(const SRect& rect) const {
    const SPoint topLeft = ToScreenPoint({rect.left, rect.top});
    const SPoint bottomRight = ToScreenPoint({rect.right, rect.bottom});
    return {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

CInterface3D::SPoint CInterface3D::ToScreenPoint(const SPoint& point) const {
    return {static_cast<int32_t>(static_cast<int64_t>(point.x) * screenWidth / kVirtualWidth),
            static_cast<int32_t>(static_cast<int64_t>(point.y) * screenHeight / kVirtualHeight)};
}

CInterface3D::SRect CInterface3D::ToVirtualRect(const SRect& rect) const {
    const SPoint topLeft = ToVirtualPoint({rect.left, rect.top});
    const SPoint bottomRight = ToVirtualPoint({rect.right, rect.bottom});
    return {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

CInterface3D::SPoint CInterface3D::ToVirtualPoint(const SPoint& point) const {
    return {static_cast<int32_t>(static_cast<int64_t>(point.x) * kVirtualWidth / screenWidth),
            static_cast<int32_t>(static_cast<int64_t>(point.y) * kVirtualHeight / screenHeight)};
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

void CInterface3D::CloseTopScreen(int32_t resultCode) {
    closeResultCode = resultCode;
    closeTopRequested = true;
}

int32_t CInterface3D::PlayInterfaceSound(const std::string& fileName, bool loop) {
    SSoundParams params;
    params.sampleName = fileName;
    params.priority = 1000;
    params.volume = 100;
    params.pan = 0;
    params.loop = loop;
    return GetSoundManager().PlaySound(params);
}

void CInterface3D::StopInterfaceSound(int32_t handle) {
    if (handle != -1)
        GetSoundManager().StopSound(handle);
}
