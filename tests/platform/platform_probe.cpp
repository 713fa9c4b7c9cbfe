// A small program the platform tests run as a separate process (also as an unprivileged user):
// it performs one platform operation and prints the result, so that the tests see what another
// process, or another account, gets from the same store and the same system.
//
//   platform_probe args [anything...]       one line per argument, "nullopt" when none
//   platform_probe read KEY NAME            the value text, exit 1 when absent
//   platform_probe write KEY NAME TEXT      exit 0 when the write succeeded, 1 otherwise
//   platform_probe write-many KEY PREFIX N  N writes of PREFIX0..PREFIXn-1; exit 1 at a failure
//   platform_probe lock WAIT [HOLD]          takes the run lock waiting up to WAIT ms: prints
//                                           "acquired" (and, after a tab, what was put right)
//                                           and exits 0; exits 1 when it is held; prints
//                                           "unusable" and the reason and exits 3; with HOLD
//                                           keeps it that many ms (or, for "hold", until killed)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/platform.h"

int main(int argc, char **argv)
{
    platform::Platform &system = platform::systemPlatform();
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "args") {
        const auto items = system.commandLineArguments();
        if (!items) {
            std::puts("nullopt");
            return 0;
        }
        for (const std::string &item : *items)
            std::printf("%s\n", item.c_str());
        return 0;
    }
    if (command == "read" && argc == 4) {
        const auto value = system.readRegistry(argv[2], argv[3]);
        if (!value)
            return 1;
        std::printf("%s\n", value->kind == platform::RegistryValue::Kind::Integer
                                ? std::to_string(value->number).c_str()
                                : value->text.c_str());
        return 0;
    }
    if (command == "write" && argc == 5) {
        platform::RegistryValue value;
        value.text = argv[4];
        return system.writeRegistry(argv[2], argv[3], value) ? 0 : 1;
    }
    if (command == "write-many" && argc == 5) {
        const int count = std::atoi(argv[4]);
        for (int i = 0; i < count; ++i) {
            platform::RegistryValue value;
            value.kind = platform::RegistryValue::Kind::Integer;
            value.number = i;
            if (!system.writeRegistry(argv[2], std::string(argv[3]) + std::to_string(i), value))
                return 1;
        }
        return 0;
    }
    if (command == "lock" && (argc == 3 || argc == 4)) {
        const auto taken = system.acquireRunLock(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
        if (taken.status == platform::RunLockStatus::Held)
            return 1;
        if (taken.status == platform::RunLockStatus::Unusable) {
            std::printf("unusable\t%s\n", taken.detail.c_str());
            return 3;
        }
        if (taken.detail.empty())
            std::puts("acquired");
        else
            std::printf("acquired\t%s\n", taken.detail.c_str());
        std::fflush(stdout);
        const std::string hold = argc == 4 ? argv[3] : "0";
        if (hold == "hold") {
            for (;;)
                std::this_thread::sleep_for(std::chrono::hours(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(hold.c_str())));
        return 0;
    }
    std::fprintf(stderr, "usage: platform_probe args|read|write|write-many|lock ...\n");
    return 2;
}
