// Settings the program makes for itself before GTK starts. Programs it opens get the user's own
// values back.
#pragma once

#include <gio/gio.h>

namespace tarvela::gtk {

// The window draws without GL (the web view's hardware acceleration is off), so GDK is told not to
// set up GLX, and this process's EGL finds no driver: loading the software driver (and LLVM with it)
// cost about 100 ms of start-up and 25 MiB. The web processes, which need an EGL display, inherit
// the environment untouched. Call it while the program has one thread (setting variables races with
// threads reading them).
void prepare_graphics_environment();

// Assistive technology (a screen reader) meets programs on the accessibility bus, which the session
// runs once something asked for it: a screen reader, or a desktop that starts it at login. Where none
// runs, GTK and WebKit would start it and its registry at every start, for nobody to listen (about
// 100 ms, and three daemons that outlive the program); so they are told there is none. Where one
// runs, or the user chose an address, nothing changes. `session` may be null (no session bus, so no
// accessibility bus either). Call it before GTK starts, while the only other thread is the bus
// connection's, which reads no variables once connected.
void prepare_accessibility_environment(GDBusConnection* session);

// What the program changed for itself is undone for a program it opens (the default browser).
void give_back_user_environment(GAppLaunchContext* context);

} // namespace tarvela::gtk
