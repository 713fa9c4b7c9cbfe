/* The Windows Explorer's "open this file" behaviour, for a wine prefix.

   The installer starts the installed launcher as "explorer.exe" with the launcher's path in
   double quotes. Windows Explorer opens (runs) that file; wine's explorer.exe keeps the quotes,
   finds no such folder and opens a folder window instead. This program, put in the prefix as
   C:\windows\explorer.exe (wine's own desktop process runs from system32 and stays untouched),
   appends its command line to the file named by MIROVA_EXPLORER_TRACE and opens its one
   argument, quotes removed, through the shell as Explorer does.

   Build: x86_64-w64-mingw32-gcc -municode -mwindows -O2 -o explorer.exe explorer_shim.c -lshell32 */
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>

static void trace(const wchar_t *commandLine)
{
    wchar_t path[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"MIROVA_EXPLORER_TRACE", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    FILE *file = _wfopen(path, L"ab");
    if (!file)
        return;
    int bytes = WideCharToMultiByte(CP_UTF8, 0, commandLine, -1, NULL, 0, NULL, NULL);
    char *text = bytes > 0 ? (char *)HeapAlloc(GetProcessHeap(), 0, bytes) : NULL;
    if (text && WideCharToMultiByte(CP_UTF8, 0, commandLine, -1, text, bytes, NULL, NULL) > 0)
        fprintf(file, "%s\n", text);
    fclose(file);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR arguments, int show)
{
    (void)instance;
    (void)previous;
    trace(GetCommandLineW());
    int count = 0;
    wchar_t **items = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!items || count != 2)
        return 1;
    HINSTANCE result = ShellExecuteW(NULL, NULL, items[1], NULL, NULL, show ? show : SW_SHOWNORMAL);
    LocalFree(items);
    (void)arguments;
    return (INT_PTR)result > 32 ? 0 : 1;
}
