/* The sample package's stand-in for python.exe of the Python runtime
   (Engine/Binaries/ThirdParty/Python3.zip): a Windows console program that answers --version
   and runs nothing else. */
#include <stdio.h>
#include <string.h>

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--version") == 0 || strcmp(argv[i], "-V") == 0) {
            puts("Python 3.sample (Mirova Render sample runtime)");
            return 0;
        }
    }
    fputs("Mirova Render sample runtime: nothing to run\n", stderr);
    return 0;
}
