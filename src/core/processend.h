#pragma once

// Ends the installer at once with the given exit code, from anywhere (a slot, a nested event
// loop, the fatal message box).
//
// std::exit would run the static destructors while Qt's network thread may still be working on
// an analytics request, which crashes the process now and then instead of ending it with the
// promised code. This flushes what must reach its destination (the file log, stdout and stderr)
// and ends the process without static destruction.
[[noreturn]] void endProcessNow(int exitCode);

// Work that must happen before the process ends through endProcessNow (the last analytics send
// getting its chance to arrive). Runs in the order added, on the thread that ends the process;
// each must bound its own wait.
void runAtProcessEnd(void (*work)());
