#pragma once

// A folder that only the account running the installer can write. The elevated copy of the
// installer runs with administrator rights but starts from the user's own folders (Downloads, the
// user's temporary folder), which any program of that user can change at any moment. Everything
// the elevated copy unpacks or runs is first copied into such a folder, checked there, and used
// only from there.

#include <string>

namespace platform {

// Creates a new folder with a name nobody could have guessed beforehand and returns its path
// ("/" separators), or an empty text with the system's reason in *error.
//  - Linux: below the temporary folder, mode 0700, owned by the process's effective user.
//  - Windows: below the system's own Temp folder (where users may add folders but not remove or
//    rename ours), with a protected access list that grants full control to SYSTEM and the
//    Administrators group only; nothing is inherited from the parent.
// The caller removes it when its work is done.
std::string createPrivateFolder(std::string *error);

}  // namespace platform
