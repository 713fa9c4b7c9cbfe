/* The desktop's shell, for a wine prefix.

   An installer with administrator rights starts the installed launcher through the desktop's
   shell, as the signed-in user, and not at all when no shell window stands for that user (it
   would otherwise run the launcher with its own rights). Windows has Explorer's window there;
   wine's desktop registers none. This program registers a window of its own as the shell window
   (SetShellWindow) and keeps it until it is ended, as a signed-in desktop does.

   Build: x86_64-w64-mingw32-gcc -municode -mwindows -O2 -o shell.exe shell_shim.c */
#include <windows.h>

BOOL WINAPI SetShellWindow(HWND window);

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR arguments, int show)
{
    (void)previous;
    (void)arguments;
    (void)show;
    WNDCLASSW kind = {0};
    kind.lpfnWndProc = DefWindowProcW;
    kind.hInstance = instance;
    kind.lpszClassName = L"Progman";
    if (!RegisterClassW(&kind))
        return 1;
    HWND window = CreateWindowExW(0, L"Progman", L"Program Manager", WS_POPUP, 0, 0, 1, 1, NULL, NULL, instance, NULL);
    if (!window || !SetShellWindow(window))
        return 1;
    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}
