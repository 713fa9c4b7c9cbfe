// The load configuration of the installer executable. The loader resolves the import table before
// main() runs, so platform::hardenDllSearch() comes too late for it; DependentLoadFlags gives the
// import table the same System32-only search (Windows 10 1607 and later), so that no library of
// the import table can be taken from the Downloads folder the installer runs in. GNU ld does not
// point the image's load-configuration directory at this structure by itself: the post-link step
// pe_load_config.py does (src/app/windows/windows.cmake).
#include <windows.h>

// External linkage and kept by the linker although nothing in the program refers to it.
extern "C" const IMAGE_LOAD_CONFIG_DIRECTORY64 _load_config_used;
extern "C" __attribute__((used)) const IMAGE_LOAD_CONFIG_DIRECTORY64 _load_config_used = {
    sizeof(IMAGE_LOAD_CONFIG_DIRECTORY64),  // Size
    0, 0, 0,                                // TimeDateStamp, MajorVersion, MinorVersion
    0, 0, 0,                                // GlobalFlagsClear, GlobalFlagsSet, CriticalSectionDefaultTimeout
    0, 0, 0, 0, 0, 0,                       // heap thresholds, lock prefixes, allocation limits, affinity
    0,                                      // ProcessHeapFlags
    0,                                      // CSDVersion
    LOAD_LIBRARY_SEARCH_SYSTEM32,           // DependentLoadFlags (named Reserved1 in older headers)
    0, 0, 0, 0,                             // EditList, SecurityCookie, SEHandlerTable, SEHandlerCount
};
