#pragma once

// What runs that were killed (power loss, the task manager) leave in the temporary folders: the
// elevated copy's private folder (with a package-sized copy or download) and the 7-Zip tool
// folder. Nothing of a killed run cleans them up, so the next run does, once it holds the
// machine's run lock: then no other installer can be using them.
namespace leftovers {

// Removes the private folders ("mirova-private-*") directly in the temporary folder
// createPrivateFolder uses and the tool folders ("mirova-7zip-*") directly in the one
// sevenzip::tool uses: only real folders (never through a link) that this process's account owns
// (on Windows the private folders only when an administrator owns them). Logs each removal. Call
// only while holding the run lock, and before the run makes folders of its own.
void removeAfterKilledRuns();

}  // namespace leftovers
