// regdump: prints every value of the registry store that the platform layer keeps, one per line:
// the key path from its root, a tab, the value name ("." for the default value), a tab, the data.
// Integer values print in decimal. Control characters in names or data print as \xHH so that
// every value stays on one line.
#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace {

std::string printable(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

int main()
{
    const char *const roots[] = {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"};
    for (const char *root : roots) {
        for (const platform::RegistryEntry &entry : platform::instance().listRegistry(root)) {
            const std::string data = entry.value.kind == platform::RegistryValue::Kind::Integer
                                         ? std::to_string(entry.value.number)
                                         : entry.value.text;
            std::printf("%s\t%s\t%s\n", printable(entry.keyPath).c_str(),
                        printable(entry.valueName).c_str(), printable(data).c_str());
        }
    }
    return 0;
}
