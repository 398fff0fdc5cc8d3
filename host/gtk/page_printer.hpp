// Printing the main window's page through WebKit's print operation and the system print dialog.
#pragma once

#include <webkit2/webkit2.h>

#include "print_page.hpp"

namespace tarvela::gtk {

// A printer for the view that `view()` gives when the command arrives (none: an error). The dialog
// opens from the main loop right after the command has answered, so the page is not held while
// the dialog shows.
PagePrinter page_printer(std::function<WebKitWebView*()> view);

} // namespace tarvela::gtk
