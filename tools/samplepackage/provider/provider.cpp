// Sample shell thumbnail provider of the sample package. On Windows the real provider registers
// its COM classes in DllRegisterServer; this stand-in only leaves a trace that tests can see:
// one line "registered <library path>" appended to the file named by MIROVA_PROVIDER_TRACE, or,
// without that variable, to "mra_thumbnail_provider.registered" beside the library itself.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string ownPath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&ownPath), &info) == 0 || info.dli_fname == nullptr)
        return {};
    return info.dli_fname;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) long DllRegisterServer()
{
    const std::string library = ownPath();
    std::string trace;
    if (const char *named = std::getenv("MIROVA_PROVIDER_TRACE"); named != nullptr && *named != '\0')
        trace = named;
    else
        trace = library.substr(0, library.find_last_of('/') + 1) + "mra_thumbnail_provider.registered";

    std::FILE *file = std::fopen(trace.c_str(), "a");
    if (file == nullptr)
        return 1;  // SELFREG_E_CLASS-like failure; the installer ignores the result anyway
    std::fprintf(file, "registered %s\n", library.c_str());
    std::fclose(file);
    return 0;  // S_OK
}
