/* The sample package's stand-in for Uninstall.exe: a Windows console program that only says what
   it is. */
#include <stdio.h>

int main(void)
{
    puts("Mirova Render uninstaller (sample)");
    return 0;
}
