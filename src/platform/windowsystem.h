#pragma once

namespace platform {

// Settles how the window system draws this program's window, before the GUI application object
// connects to the display. The window is painted by the CPU alone (widgets, style sheets,
// pictures; no OpenGL anywhere), yet on Linux Qt's X platform loads the system's OpenGL stack
// when it creates the first window: where no GPU driver is installed, Mesa's software renderer
// with its compiler library, about 50 MiB resident for nothing. Linux tells the X platform to
// leave it out (QT_XCB_GL_INTEGRATION=none), unless the user set that variable: their value is
// kept as it is, even an empty one. Windows loads OpenGL only for windows that draw with it:
// nothing to do.
void prepareWindowSystem();

}  // namespace platform
