// Settings the program makes for itself before GTK starts, while it still has one thread (setting
// the environment later would race with other threads reading it).
#pragma once

namespace tarvela::gtk {

// The window draws without GL (the web view's hardware acceleration is off), so GDK is told not to
// set up GLX, and this process's EGL finds no driver: loading the software driver (and LLVM with it)
// cost about 100 ms of start-up and 25 MiB. The web processes, which need an EGL display, inherit
// the environment untouched.
void prepare_graphics_environment();

} // namespace tarvela::gtk
