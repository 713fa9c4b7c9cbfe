#pragma once

#include <string>

namespace event_tracking {

constexpr std::size_t kMaxNameBytes = 100;
constexpr std::size_t kMaxStringBytes = 8192;
constexpr std::size_t kMaxDistinctIdBytes = 255;

// Event and property names: 1 to 100 bytes; an ASCII letter, "_" or "$" first, then ASCII
// letters, digits, "_" or "$".
bool IsValidName(const std::string &name);

// Well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF) in which every
// one-byte character is printable ASCII (32 to 126), tab, line feed or carriage return.
bool IsValidUtf8Text(const std::string &text);

}  // namespace event_tracking
