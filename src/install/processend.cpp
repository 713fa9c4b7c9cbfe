/*
 * Does the last clean-up by hand, then ends the process.
 */
#include "install/processend.h"

#include <glog/logging.h>

#include <cstdio>
#include <cstdlib>

#include "install/sevenzip.h"

void endProcess()
{
    google::FlushLogFiles(google::GLOG_INFO);
    sevenzip::removeTool();
    // std::_Exit need not write out buffered stdio output.
    std::fflush(nullptr);
    std::_Exit(0);
}
