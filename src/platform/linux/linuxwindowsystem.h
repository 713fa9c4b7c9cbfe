#pragma once

#include <string>

namespace platform {

// The environment entry prepareWindowSystem added for this process's own window ("NAME=value"),
// empty when it added none (the user had set the variable). Programs this process starts for the
// user do not inherit it: they get the user's environment.
std::string ownWindowSystemEntry();

}  // namespace platform
