/*
 * Opens an address with the desktop's handler for it, the user's own environment restored, and
 * returns either the address or an error with GLib's message.
 */
#include "external_opener.hpp"

#include <gio/gio.h>

#include "gobject.hpp"
#include "process_environment.hpp"

namespace tarvela::gtk {

ExternalOpener default_browser_opener() {
    return [](const std::string& address) -> Result<std::string> {
        GObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
        // The launch takes its variables from this context, so this comes first.
        give_back_user_environment(context.get());
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri(address.c_str(), context.get(), &error))
            return address;
        Error failed{error != nullptr ? error->message : "the address could not be opened"};
        g_clear_error(&error);
        return failed;
    };
}

} // namespace tarvela::gtk
