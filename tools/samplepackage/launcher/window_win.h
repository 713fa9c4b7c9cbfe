#pragma once

// The launcher's window on Windows: the product name in large type above two lines of text.

#include <string>

namespace sample {

// Shows the window and runs until it is closed; returns the exit code.
int showLaunchWindow(const std::wstring &title, const std::wstring &firstLine,
                     const std::wstring &secondLine);

}  // namespace sample
