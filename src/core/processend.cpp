/*
 * Keeps a list of functions and runs it before flushing and ending the process.
 */
#include "core/processend.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <glog/logging.h>

namespace {

std::vector<void (*)()> &endWork()
{
    static std::vector<void (*)()> work;
    return work;
}

}  // namespace

void runAtProcessEnd(void (*work)())
{
    endWork().push_back(work);
}

void endProcessNow(int exitCode)
{
    for (void (*work)() : endWork())
        work();
    google::FlushLogFiles(google::GLOG_INFO);
    std::fflush(nullptr);
    // _Exit flushes no streams itself, so both flushes must come first.
    std::_Exit(exitCode);
}
