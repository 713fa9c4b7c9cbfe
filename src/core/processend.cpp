#include "core/processend.h"

#include <cstdio>
#include <cstdlib>

#include <glog/logging.h>

void endProcessNow(int exitCode)
{
    google::FlushLogFiles(google::GLOG_INFO);
    std::fflush(nullptr);
    std::_Exit(exitCode);
}
