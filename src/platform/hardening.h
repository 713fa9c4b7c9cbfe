#pragma once

namespace platform {

// Restricts the libraries this process loads by name to the system folder, so that a library
// planted beside the executable or in the current folder (an installer runs from Downloads) is
// never picked up. Call it first thing in main, before anything loads a library on demand.
// Returns true when the restriction is in force (always true where there is nothing to restrict).
bool hardenDllSearch();

}  // namespace platform
