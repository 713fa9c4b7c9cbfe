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

// The folder createPrivateFolder makes its folders in ("/" separators, with a trailing "/"), or
// empty text when there is none it would use.
std::string privateFolderParent();

}  // namespace platform
