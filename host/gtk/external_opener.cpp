#include "external_opener.hpp"

#include <gio/gio.h>

namespace tarvela::gtk {

ExternalOpener default_browser_opener() {
    return [](const std::string& address) -> Result<std::string> {
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error))
            return address;
        Error failed{error != nullptr ? error->message : "the address could not be opened"};
        g_clear_error(&error);
        return failed;
    };
}

} // namespace tarvela::gtk
