#pragma once

#include <string>

namespace platform {
namespace win {

// The "FileVersion" text of a file's version resource, read under the first entry of its
// translation table; empty when the file has no version resource or no such text.
std::string fileVersionText(const std::string &path);

}  // namespace win
}  // namespace platform
