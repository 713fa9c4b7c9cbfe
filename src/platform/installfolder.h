#pragma once

// The install folder of a run with administrator rights: whether nobody but the administrators can
// change it, making its missing folders, and the links below a user's folder. The administrators
// are those of onlyAdministratorsCanChange (platform/privatefolder.h).

#include <string>

namespace platform {

// True when the install folder at `path` ("/" separators, absolute) is one that no account but the
// administrators (as above) can change, so that a run with administrator rights may write, load
// and start what it puts there:
//  - an existing folder: a real folder (not a link or junction) owned by an administrator that
//    grants nobody else a right to add, change, remove or rename anything in it, nor to change
//    its rights (Linux: no write for group or others, the sticky bit does not help here), and
//    every folder above it as for onlyAdministratorsCanChange (Linux: writable by others only
//    with the sticky bit). With `wholeTree`, everything below it too: no link or junction, every
//    folder as the folder itself, every file owned by an administrator and writable by nobody
//    else.
//  - a folder that does not exist yet: its nearest existing folder is one that nobody else can
//    rename or remove things in (the rule for the folders above), reached without a link; the
//    run creates the rest itself with createAdministratorFolder.
// No link is followed on the way (the drive or share a Windows path starts with does not count
// as one). A relative path, or one with "." or "..", is refused. The check stops at the first
// offender; *reason names its path and why ("... is a symbolic link", "... can be written by
// other accounts", "... belongs to another account (uid N)", Windows "... can be changed by SID").
// False with the reason in *reason otherwise, or when the rights cannot be read.
bool onlyAdministratorsCanChangeFolder(const std::string &path, bool wholeTree, std::string *reason);

// Creates the missing folders of `path` down to the install folder itself, each new one made by
// this process (never through a link, never an existing one taken over): Linux mode 0755, owned
// by the effective user; Windows a protected access list with full control for SYSTEM and the
// Administrators group and read and execute for Users. Existing folders are left as they are.
// False with the reason in *error when a folder cannot be made, or when something another
// account made appears in the place of one (the caller then refuses the folder).
bool createAdministratorFolder(const std::string &path, std::string *error);

// The first entry of `path` at or below `base` (both "/" separators, `path` inside `base`) that is
// a symbolic link, a junction or another reparse point, as a full path; empty when there is none.
// The walk ends at the first entry that does not exist: nothing is created or followed. A `path`
// outside `base` is walked from its first name below the root. For the per-user files of a run
// with administrator rights, which the user's own programs can change.
std::string firstLinkBelow(const std::string &base, const std::string &path);

}  // namespace platform
