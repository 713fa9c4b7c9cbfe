/*
 * Shows a top-level window with three static text labels and blocks the caller in a message loop.
 * Closing the window leads through DefWindowProcW to WM_DESTROY, where the window procedure posts
 * the quit message that ends the loop. The posted value becomes the return value; failing to
 * register the class or create the window returns 1.
 */
#include "window_win.h"

#include <windows.h>

namespace sample {
namespace {

constexpr wchar_t kClassName[] = L"MirovaSampleLauncher";

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void addLabel(HWND parent, const std::wstring &text, HFONT font, int top, int height)
{
    // SS_NOPREFIX: a "&" in a path is shown, not taken for an accelerator.
    const HWND label = CreateWindowExW(0, L"STATIC", text.c_str(),
                                       WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 16, top, 440,
                                       height, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

}  // namespace

int showLaunchWindow(const std::wstring &title, const std::wstring &firstLine,
                     const std::wstring &secondLine)
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The field takes a system colour index plus one, so that index 0 differs from a null brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    if (RegisterClassExW(&windowClass) == 0)
        return 1;
    const HWND window = CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW,
                                        CW_USEDEFAULT, CW_USEDEFAULT, 480, 200, nullptr, nullptr,
                                        instance, nullptr);
    if (window == nullptr)
        return 1;

    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    const HFONT normal = CreateFontIndirectW(&metrics.lfMessageFont);
    LOGFONTW large = metrics.lfMessageFont;
    // Doubling keeps the sign, which selects character or cell height: -12 becomes -24.
    large.lfHeight *= 2;
    const HFONT big = CreateFontIndirectW(&large);
    addLabel(window, title, big, 12, 44);
    addLabel(window, firstLine, normal, 64, 24);
    addLabel(window, secondLine, normal, 92, 56);

    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    MSG message{};
    // GetMessageW returns 0 for WM_QUIT but -1 on an error, so a plain non-zero test would go on
    // after a failure.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // WM_SETFONT leaves ownership with the sender, so the fonts must last while the labels draw
    // and are freed here.
    DeleteObject(big);
    DeleteObject(normal);
    return static_cast<int>(message.wParam);
}

}  // namespace sample
