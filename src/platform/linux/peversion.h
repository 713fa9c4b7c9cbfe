#pragma once

// Reads the "FileVersion" text of a PE file's version resource without any Windows service:
// DOS and PE headers, the section table, the resource directory (RT_VERSION, first name, first
// language), the VS_VERSIONINFO block, its "VarFileInfo\Translation" language and code page, and
// "StringFileInfo\<language><code page>\FileVersion", converted from UTF-16 to UTF-8.
//
// The file is outside input: every offset and length is checked against the file size and the
// enclosing block, so a truncated or hostile file gives an empty result, never a read outside.

#include <string>

namespace platform {

// The version text, or "" for a file that is not a PE file or has no such value.
std::string peFileVersion(const std::string &path);

// The same reader on bytes held in memory (the whole file).
std::string peFileVersionFromBytes(const std::string &bytes);

}  // namespace platform
