#pragma once

// The libFuzzer entry shared by every target: the input goes through the same check the
// regression tests replay; a broken rule aborts with its description, so the fuzzer keeps the
// input as a crash.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <QByteArray>
#include <glog/logging.h>

#define MIROVA_FUZZ_TARGET(check)                                                          \
    extern "C" int LLVMFuzzerInitialize(int *, char ***)                                   \
    {                                                                                      \
        /* The product's file log and diagnostics would drown the fuzzer's own output. */  \
        FLAGS_minloglevel = google::GLOG_FATAL;                                            \
        std::cerr.setstate(std::ios::badbit);                                              \
        return 0;                                                                          \
    }                                                                                      \
    extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size)    \
    {                                                                                      \
        const QByteArray input(reinterpret_cast<const char *>(data), static_cast<int>(size)); \
        const std::string broken = check(input);                                           \
        if (!broken.empty()) {                                                             \
            std::fprintf(stderr, "RULE BROKEN: %s\n", broken.c_str());                      \
            std::abort();                                                                  \
        }                                                                                  \
        return 0;                                                                          \
    }
