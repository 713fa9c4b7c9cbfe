#pragma once

// Splitting a Windows parameter text into arguments the way a Windows program's start-up code
// does, so that the elevated copy started through pkexec receives exactly the arguments a
// Windows copy would:
//   - blanks and tabs outside double quotes separate arguments;
//   - a double quote starts or ends a quoted part (the quotes are not kept);
//   - inside a quoted part, two double quotes give one literal double quote;
//   - 2n backslashes before a double quote give n backslashes (the quote acts as above),
//     2n+1 backslashes before a double quote give n backslashes and a literal double quote;
//   - backslashes not followed by a double quote are kept as they are.
// Bytes other than these are copied unchanged, so UTF-8 text passes through.

#include <string>
#include <vector>

namespace platform {

std::vector<std::string> splitWindowsParameters(const std::string &text);

}  // namespace platform
