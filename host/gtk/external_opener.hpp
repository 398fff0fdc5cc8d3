// Opens an address in the user's default browser, as the desktop's settings name it.
#pragma once

#include "external_link.hpp"

namespace tarvela::gtk {

ExternalOpener default_browser_opener();

} // namespace tarvela::gtk
