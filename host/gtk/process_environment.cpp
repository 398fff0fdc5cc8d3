#include "process_environment.hpp"

#include <EGL/egl.h>
#include <optional>
#include <string>
#include <vector>

namespace tarvela::gtk {
namespace {

struct Changed {
    std::string name;
    std::optional<std::string> users_value;
};

std::vector<Changed>& changed_variables() {
    static std::vector<Changed> changed;
    return changed;
}

// Sets a variable for this program and the web processes, remembering the user's value.
void set_for_this_program(const char* name, const char* value) {
    const char* users = g_getenv(name);
    changed_variables().push_back(
        {name, users != nullptr ? std::optional<std::string>(users) : std::nullopt});
    g_setenv(name, value, TRUE);
}

bool accessibility_bus_runs(GDBusConnection* session) {
    GVariant* reply = g_dbus_connection_call_sync(session, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", "org.a11y.Bus"), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (reply == nullptr)
        return true; // cannot tell: leave it as it is
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

} // namespace

void prepare_graphics_environment() {
    if (g_getenv("GDK_GL") == nullptr)
        set_for_this_program("GDK_GL", "disable");
    constexpr const char* egl_vendors = "__EGL_VENDOR_LIBRARY_FILENAMES";
    if (g_getenv(egl_vendors) != nullptr)
        return; // someone chose the EGL drivers on purpose
    // libglvnd reads its list of EGL drivers once, at the first EGL call.
    g_setenv(egl_vendors, "/dev/null", TRUE);
    eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    g_unsetenv(egl_vendors);
}

void prepare_accessibility_environment(GDBusConnection* session) {
    if (g_getenv("AT_SPI_BUS_ADDRESS") != nullptr || g_getenv("WEBKIT_A11Y_BUS_ADDRESS") != nullptr)
        return; // the user chose
    if (session == nullptr || accessibility_bus_runs(session))
        return;
    // GTK's bridge to the bus stays unloaded.
    if (g_getenv("NO_AT_BRIDGE") == nullptr)
        set_for_this_program("NO_AT_BRIDGE", "1");
    // The web process connects to no bus...
    set_for_this_program("WEBKIT_A11Y_BUS_ADDRESS", "");
    // ...and WebKit does not ask the session bus for one (the asking starts it). The address is
    // only read, never connected to, with WebKit's sandbox off.
    set_for_this_program("AT_SPI_BUS_ADDRESS", "unix:path=/dev/null");
}

void give_back_user_environment(GAppLaunchContext* context) {
    for (const Changed& variable : changed_variables()) {
        if (variable.users_value)
            g_app_launch_context_setenv(context, variable.name.c_str(), variable.users_value->c_str());
        else
            g_app_launch_context_unsetenv(context, variable.name.c_str());
    }
}

} // namespace tarvela::gtk
