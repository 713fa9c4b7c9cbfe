#pragma once

// The sweep of what runs that were killed left behind: the private folders and the tool folders
// that a run removes itself when it ends normally.

#include <string>
#include <vector>

namespace platform {

// Removes what runs that were killed left directly in `parent` ("/" separators): every folder
// named `prefix` followed by at least six letters or digits (the random part mkdtemp,
// QTemporaryDir and createPrivateFolder give), with everything in it. Only a real folder counts
// (a link or junction of that name stays, and so does what it points to; below the folder, links
// are removed themselves, never followed), and only one owned by
//  - Linux: this process's effective user;
//  - Windows: with `administrators`, SYSTEM or the Administrators group (the private folders);
//    otherwise the account this process gives what it creates (its token's default owner).
// Only safe while no other installer can be using such a folder: with the machine's run lock.
// Returns the folders removed; a folder that could not be removed whole goes into *failed.
std::vector<std::string> removeLeftoverFolders(const std::string &parent, const std::string &prefix,
                                               bool administrators, std::vector<std::string> *failed);

}  // namespace platform
