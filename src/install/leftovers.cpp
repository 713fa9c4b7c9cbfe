#include "install/leftovers.h"

#include <string>
#include <vector>

#include <glog/logging.h>

#include "install/sevenzip.h"
#include "platform/leftoverfolders.h"
#include "platform/privatefolder.h"

namespace leftovers {

namespace {

void sweep(const std::string &parent, const char *prefix, bool administrators)
{
    std::vector<std::string> failed;
    for (const std::string &folder : platform::removeLeftoverFolders(parent, prefix, administrators, &failed))
        LOG(INFO) << "folder left by a run that did not end, removed: " << folder;
    for (const std::string &folder : failed)
        LOG(INFO) << "folder left by a run that did not end, not removed whole: " << folder;
}

}  // namespace

void removeAfterKilledRuns()
{
    sweep(platform::privateFolderParent(), "mirova-private-", true);
    sweep(sevenzip::toolParentFolder().toStdString(), sevenzip::kToolFolderPrefix, false);
}

}  // namespace leftovers
