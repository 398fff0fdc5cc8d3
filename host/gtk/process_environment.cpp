#include "process_environment.hpp"

#include <EGL/egl.h>
#include <glib.h>

namespace tarvela::gtk {

void prepare_graphics_environment() {
    g_setenv("GDK_GL", "disable", FALSE);
    constexpr const char* egl_vendors = "__EGL_VENDOR_LIBRARY_FILENAMES";
    if (g_getenv(egl_vendors) != nullptr)
        return; // someone chose the EGL drivers on purpose
    // libglvnd reads its list of EGL drivers once, at the first EGL call.
    g_setenv(egl_vendors, "/dev/null", TRUE);
    eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    g_unsetenv(egl_vendors);
}

} // namespace tarvela::gtk
