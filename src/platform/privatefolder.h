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
//  - Linux: below the temporary folder, mode 0700, owned by the process's effective user. The
//    folder is used by its path afterwards, so the path must stay ours: a temporary folder (or a
//    folder above it) that another account could rename ours out of - writable by others without
//    the sticky bit, or owned by another account - is not used; "/tmp" is tried in its place, and
//    when that is no better either, nothing is created.
//  - Windows: below the system's own Temp folder (where users may add folders but not remove or
//    rename ours), with a protected access list that grants full control to SYSTEM and the
//    Administrators group only; nothing is inherited from the parent.
// The caller removes it when its work is done.
std::string createPrivateFolder(std::string *error);

// True when no account but the administrators can change the file at `path` ("/" separators):
// neither its bytes, nor its name, nor what its folder holds under that name, nor the rights on
// any of them. The administrators are:
//  - Linux: root, and the process's effective user (the same account when elevated). The file is
//    a regular file (not a link) owned by one of them without write for group or others; every
//    folder from "/" down to the file's is owned by one of them, reached without a link, and
//    writable by group or others only with the sticky bit (as /tmp), so that nobody else can
//    rename the file or a folder above it.
//  - Windows: SYSTEM, the Administrators group and TrustedInstaller. The file and its folder are
//    owned by one of them, and their access lists grant nobody else a right to write, append,
//    delete, change the list or take ownership; the folders above grant nobody else a right to
//    delete, rename what they hold, change the list or take ownership.
// False with the reason in *reason otherwise, or when the rights cannot be read.
bool onlyAdministratorsCanChange(const std::string &path, std::string *reason);

// The folder createPrivateFolder makes its folders in ("/" separators, with a trailing "/"), or
// empty text when there is none it would use.
std::string privateFolderParent();

}  // namespace platform
