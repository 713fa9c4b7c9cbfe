#pragma once

// Files that the installer makes itself, next to names it must not trust. The Downloads folder
// belongs to the user: whatever lies there under the package's name (a symbolic link, a junction or
// a hard link to one of the user's documents) is never opened for writing. The package is written
// into a file that the run creates new, and only the verified file takes the package's name, by a
// rename that replaces the name itself and never what a link there points to.
//
// Paths are UTF-8 with "/" (or on Windows also "\\") separators. Nothing here reports to the user;
// failures come back as -1 or false with the system's reason.

#include <string>

namespace platform {

// What a path names, looked at without following a link there.
enum class PathKind {
    Missing,         // nothing is there
    PlainFile,       // a regular file with this one name
    HardLinkedFile,  // a regular file that has further names (its link count is above 1)
    Link,            // a symbolic link (dangling or not), a junction or another reparse point
    Folder,          // a real folder (not a link to one)
    Other,           // a device, a named pipe, a socket, or a path that cannot be examined
};

PathKind pathKind(const std::string &path);

// Creates the file at path for writing and returns a C run-time file descriptor of it (binary
// mode, not inherited by programs the installer starts), or -1 with the system's reason in *error.
// Succeeds only when nothing at all is at path: an existing file, folder, symbolic link (even one
// that points nowhere) or junction makes it fail, and a link there is never followed. The caller
// owns the descriptor (QFile::open(int, ..., AutoCloseHandle) takes it over, or closeFile).
int createNewFile(const std::string &path, std::string *error);

// Opens the file at path for writing, keeping its content, and returns a descriptor as
// createNewFile does, or -1 with the reason in *error. Only a plain file of the run's own kind is
// opened: a regular file with this one name. A symbolic link (even one to a plain file), a
// junction, one name of a hard-linked file, a folder, a device or a named pipe is refused, and a
// link is never followed.
int openExistingFile(const std::string &path, std::string *error);

// A second descriptor of the same open file (not inherited by programs the installer starts),
// which the caller closes with closeFile; -1 with the reason in *error.
int duplicateFile(int descriptor, std::string *error);

// Waits until what has been written through descriptor is on the disk itself (fdatasync on
// Linux, FlushFileBuffers on Windows); false with the reason in *error. Blocks for as long as the
// disk needs: callers that serve a window run it on a thread of their own.
bool syncFile(int descriptor, std::string *error);

// Closes a descriptor of createNewFile, openExistingFile or duplicateFile that nothing else took
// over.
void closeFile(int descriptor);

// Gives the file `from` the name `to` in one step; both must be on the same volume (the same
// folder, in practice). A file or a link at `to` (symbolic link, junction, or one name of a hard
// linked file) is replaced as a name: the file a link points to, and the other names of a hard
// linked file, keep their content. A folder at `to` is not replaced. On failure (false, the
// system's reason in *error) both names are left as they were.
bool replaceWith(const std::string &from, const std::string &to, std::string *error);

}  // namespace platform
